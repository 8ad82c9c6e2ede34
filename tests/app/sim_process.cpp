/*
 * Reads the simulated module's records by loading the simulator's state file into a copy of the
 * factory defaults, and throws with the loader's message when the file cannot be read.
 */
#include "tests/app/sim_process.h"

#include <stdexcept>
#include <string>

#include "tools/sim/sim_module.h"
#include "tools/sim/sim_state_file.h"

namespace ethconf::test {

TDeviceRecords TSimProcess::Records() const {
  TDeviceRecords records = sim::FactoryDefaults();
  std::string error;
  if (!sim::LoadStateFile(m_stateFile.toStdString(), records, error)) {
    throw std::runtime_error("the simulator's state file cannot be read: " + error);
  }
  return records;
}

}  // namespace ethconf::test
