#pragma once
// The records as the window's initial editor contents make them, the usual starting point of
// the tool's tests.

#include <vector>

#include "config/editor_values.h"
#include "protocol/device_records.h"

namespace ethconf::cli {

inline TDeviceRecords WindowInitialRecords() {
  TDeviceRecords records;
  std::vector<TMachineState> states;
  EditorToRecords(TEditorValues{}, records, states);
  return records;
}

}  // namespace ethconf::cli
