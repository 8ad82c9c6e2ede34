#pragma once
// A user side that shows nothing.

#include <string_view>

#include "protocol/sequencer_ports.h"

namespace ethconf {

// Every call does nothing and returns at once: no panels, no cursor, no boxes, no editor. The
// command-line tool, the fault soak, the fuzz target and the benchmarks build on it and keep
// only the calls they care about.
class TQuietSequencerUi : public ISequencerUi {
 public:
  void SetStatusText(int, std::string_view) override {}
  void LockControls() override {}
  void UnlockControls() override {}
  void ShowBusyCursor() override {}
  void RestoreCursor() override {}
  void ResetCursor() override {}
  void ShowError(std::string_view) override {}
  void ShowInformation(std::string_view) override {}
  void RecordsToEditor() override {}
  void ProcessPendingEvents() override {}
};

}  // namespace ethconf
