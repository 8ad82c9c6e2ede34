#pragma once
// What the station shows while it works: on a terminal a block of lines redrawn in place, one a
// port and the batch's totals, above which each unit's outcome stays as a line of its own; on a
// console that shows escape sequences as text, each of those lines again only when it changed;
// in a file or pipe only the outcomes; or, for machines, one JSON object a unit event.

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/cli/json_text.h"
#include "tools/cli/station/provisioning_station.h"

namespace ethconf::station {

enum class TViewFormat { Text, JsonLines };

// How the live block reaches the terminal: redrawn in place with escape sequences, or, where
// the terminal does not interpret them, as plain lines, each printed again only when it changed
// (without the running time, which changes at every refresh).
enum class TLiveDrawing { Redraw, ChangedLines };

struct TBatchTotals {
  int done = 0;
  int failed = 0;
  std::optional<int> left;  // the rows or addresses no unit holds yet, when there is a limit
};

// The values a unit was given, as kept in the record: a JSON object by field name; an empty
// object for anything else.
cli::TJsonOutput ValuesObject(const std::string& values);

// One unit's outcome as a line for people: "COM 5: 02:7D:45:54:7E:01 provisioned
// (Config.IP=10.0.0.10)", or with the reason it failed.
std::string OutcomeLine(const TUnitEvent& event);
// One event for machines, on one line: {"event": "step" or "outcome", "time" (UTC, as the record
// writes it), "port", "mac", ...}.
std::string EventJson(const TUnitEvent& event);
// The live block: a line a port (port, MAC, step, time unless left out, last outcome) and the
// totals.
std::vector<std::string> LiveLines(const std::vector<TUnitEvent>& ports,
                                   const std::vector<std::optional<TUnitCode>>& lastOutcomes,
                                   const TBatchTotals& totals, bool withTimes = true);

class TStationView {
 public:
  // live: the terminal the block is drawn on, or null for none.
  TStationView(TViewFormat format, std::FILE* out, std::FILE* live,
               TLiveDrawing drawing = TLiveDrawing::Redraw);

  void OnEvent(const TUnitEvent& event);
  // A warning, shown as the block's last line until the next one (on a terminal).
  void Warning(const std::string& text);
  // Redraws the block (on a terminal), at least once a second.
  void Refresh(const std::vector<TUnitEvent>& ports, const TBatchTotals& totals);
  // Takes the block away and prints the totals for good.
  void Close(const TBatchTotals& totals);

 private:
  void ClearBlock();
  void DrawBlock();

  TViewFormat m_format;
  std::FILE* m_out;
  std::FILE* m_live;
  TLiveDrawing m_drawing;
  std::vector<std::string> m_block;
  // ChangedLines: each line of the block as last printed.
  std::vector<std::string> m_printed;
  std::size_t m_drawn = 0;
  std::vector<std::string> m_ports;
  std::vector<std::optional<TUnitCode>> m_last;
  std::string m_warning;
};

}  // namespace ethconf::station
