#pragma once
// What a write of every record does before its chain runs, as the window's command does.

#include <vector>

#include "protocol/device_records.h"
#include "protocol/machine_state.h"

namespace ethconf::testing {

// The write steps of a full write, in the order the chain sends them.
inline const std::vector<TMachineState> kAllWriteSteps = {msWriteConfig, msWriteREST, msWriteNTP,
                                                          msWritePeriod, msWriteLoginPassword};

// The writable records take the new values and every write step is queued.
inline void TakeAllWritable(const TDeviceRecords& values, TDeviceRecords& records,
                            std::vector<TMachineState>& states) {
  records.FEthConfig = values.FEthConfig;
  records.FEthREST = values.FEthREST;
  records.FEthNTP = values.FEthNTP;
  records.FEthPeriod = values.FEthPeriod;
  records.FEthPassword = values.FEthPassword;
  states.insert(states.end(), kAllWriteSteps.begin(), kAllWriteSteps.end());
}

}  // namespace ethconf::testing
