// The ".eth" loader and the editor mapping: any bytes loaded from a file land in the records
// exactly as they stand, and once the editor has shown a configuration and taken it back, a
// second round through the editor changes no byte.

#include <cstdint>
#include <vector>

#include "config/editor_values.h"
#include "config/eth_file.h"
#include "fuzz/fuzz_input.h"

using namespace ethconf;
using namespace ethconf::fuzz;

namespace {

// The editor's rules on what it shows: every spin field within its limits.
bool WithinLimits(int value, const TSpinLimits& limits) {
  return value >= limits.min && value <= limits.max;
}

// Shows the records in the editor and takes them back, as a loaded file followed by a save
// does. False when the editor refuses the records (a synchronisation time that is no time).
bool EditorRound(TDeviceRecords& records, TEditorValues& values) {
  try {
    RecordsToEditor(records, values);
  } catch (const TConversionError&) {
    return false;
  }
  Check(WithinLimits(values.port, kPortLimits) && WithinLimits(values.port1, kPortLimits) &&
            WithinLimits(values.port2, kPortLimits) && WithinLimits(values.ntpPort, kPortLimits) &&
            WithinLimits(values.dataInterval, kDataIntervalLimits) &&
            WithinLimits(values.restInterval, kRestIntervalLimits),
        "the editor shows every number within its field's limits");
  std::vector<TMachineState> states;
  EditorToRecords(values, records, states);
  Check(states == std::vector<TMachineState>{msWriteConfig, msWriteREST, msWriteNTP, msWritePeriod,
                                             msWriteLoginPassword},
        "taking the editor queues the five write steps");
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(ByteView(data, size));
  // What the records held before the load: a previous file of the fuzzer's choice.
  TDeviceRecords records;
  const std::uint8_t fill = input.Byte();
  TEthFileImage previous;
  previous.fill(fill);
  ApplyEthFileBytes(previous, records);
  Check(EthFileImage(records) == previous, "a whole file image fills the four records");

  const ByteView file = input.Rest();
  ApplyEthFileBytes(file, records);
  const TEthFileImage loaded = EthFileImage(records);
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    Check(loaded[i] == (i < file.size() ? file[i] : fill),
          "a file's bytes replace the records' first bytes; a short file leaves the rest");
  }

  TEditorValues values;
  const TEditorValues defaults = values;
  if (!EditorRound(records, values)) {
    // Refused: what was shown before the time stays, everything behind the time is untouched.
    Check(values.syncHour == defaults.syncHour && values.syncMinute == defaults.syncMinute &&
              values.dataInterval == defaults.dataInterval &&
              values.restEnabled == defaults.restEnabled &&
              values.loginPassword == defaults.loginPassword && values.token == defaults.token,
          "a refused time leaves the fields behind it as they were");
    return 0;
  }
  const TEthFileImage once = EthFileImage(records);
  const TEditorValues shownOnce = values;

  // The saved file, loaded again and shown again, is stable.
  TDeviceRecords again;
  ApplyEthFileBytes(once, again);
  again.FEthPassword = records.FEthPassword;
  again.FEthToken = records.FEthToken;
  Check(EditorRound(again, values), "what the editor wrote it can show again");
  Check(EthFileImage(again) == once,
        "a configuration is stable after one round through the editor");
  Check(values == shownOnce, "the editor shows the same values the second time");
  Check(again.FEthPassword == records.FEthPassword, "the password is stable as well");
  return 0;
}
