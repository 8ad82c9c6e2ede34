#pragma once
// Records as the end-to-end chains write and read them.

#include "protocol/device_records.h"
#include "tests/protocol/writable_records.h"
#include "tools/sim/sim_module.h"

namespace ethconf::e2e {

using testing::TakeAllWritable;

// What a read of a module holding these records yields: the status carries the address the
// module reports, which follows its configuration.
inline TDeviceRecords AsRead(TDeviceRecords records) {
  records.FEthStatus.IP =
      records.FEthConfig.DHCP == 1 ? sim::kDhcpLeaseAddress : records.FEthConfig.IP;
  return records;
}

}  // namespace ethconf::e2e
