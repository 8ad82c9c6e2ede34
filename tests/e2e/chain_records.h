#pragma once
// Records as the end-to-end chains write and read them.

#include <vector>

#include "protocol/device_records.h"
#include "protocol/machine_state.h"
#include "tools/sim/sim_module.h"

namespace ethconf::e2e {

inline const std::vector<TMachineState> kAllWriteSteps = {msWriteConfig, msWriteREST, msWriteNTP,
                                                          msWritePeriod, msWriteLoginPassword};

// What a write of every record does before its chain runs, as the window's command does: the
// writable records take the new values and every write step is queued.
inline void TakeAllWritable(const TDeviceRecords& values, TDeviceRecords& records,
                            std::vector<TMachineState>& states) {
  records.FEthConfig = values.FEthConfig;
  records.FEthREST = values.FEthREST;
  records.FEthNTP = values.FEthNTP;
  records.FEthPeriod = values.FEthPeriod;
  records.FEthPassword = values.FEthPassword;
  states.insert(states.end(), kAllWriteSteps.begin(), kAllWriteSteps.end());
}

// What a read of a module holding these records yields: the status carries the address the
// module reports, which follows its configuration.
inline TDeviceRecords AsRead(TDeviceRecords records) {
  records.FEthStatus.IP =
      records.FEthConfig.DHCP == 1 ? sim::kDhcpLeaseAddress : records.FEthConfig.IP;
  return records;
}

}  // namespace ethconf::e2e
