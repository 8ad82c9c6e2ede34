/*
 * Turns unit events into what an operator sees: in text form a finished unit's outcome line plus a
 * live block of one line per port with totals, or in JSON-lines form one JSON object per event and
 * one for the totals. TStationView keeps the ports in the order it first met them, with each
 * port's last outcome at the same index in m_last, and that is how Refresh pairs outcomes with
 * ports. In text form with a live stream, each outcome clears the block, prints its line and draws
 * the block again, and Refresh rebuilds the block from the ports' current state. ClearBlock relies
 * on m_drawn, which only DrawBlock sets, so the two always go as a pair.
 */
#include "tools/cli/station/station_view.h"

#include <cstdio>

#include "tools/cli/json_text.h"
#include "tools/cli/messages.h"
#include "tools/cli/progress_line.h"
#include "tools/cli/report_format.h"
#include "tools/cli/terminal.h"

namespace ethconf::station {

using cli::TJsonOutput;
namespace {

std::string Seconds(std::chrono::milliseconds elapsed) {
  char text[32];
  // Milliseconds to tenths of a second: 1234 ms gives "1.2 s".
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(elapsed.count()) / 1000.0);
  return text;
}

// "Config.IP=10.0.0.10, REST.Key=..." from the values' JSON object.
std::string ValuesText(const std::string& values) {
  // No values, or values that do not parse as a JSON object, give empty text, so callers can leave
  // out the parentheses.
  if (values.empty()) {
    return {};
  }
  std::string text;
  const TJsonOutput document = ValuesObject(values);
  for (const auto& [name, value] : document.items()) {
    if (!text.empty()) {
      text += ", ";
    }
    text += name + "=" + (value.is_string() ? value.get<std::string>() : value.dump());
  }
  return text;
}

std::string StepWords(TUnitStep step) {
  switch (step) {
    case TUnitStep::Waiting:
      return cli::Tr("waiting for a unit");
    case TUnitStep::Reading:
      return cli::Tr("reading");
    case TUnitStep::Writing:
      return cli::Tr("writing");
    case TUnitStep::Verifying:
      return cli::Tr("verifying");
    case TUnitStep::Done:
      return cli::Tr("done");
    case TUnitStep::Removal:
      return cli::Tr("done, waiting for the unit to be taken away");
    case TUnitStep::Gone:
      return cli::Tr("the port has gone");
  }
  return {};
}

}  // namespace

TJsonOutput ValuesObject(const std::string& values) {
  // Parsing does not throw; anything that is not an object, including unparseable text, becomes an
  // empty object, so callers can always iterate it.
  TJsonOutput object = TJsonOutput::parse(values, nullptr, false);
  return object.is_object() ? object : TJsonOutput::object();
}

std::string OutcomeLine(const TUnitEvent& event) {
  std::string line = event.port + ": ";
  line += event.mac.empty() ? cli::Tr("no unit") : event.mac;
  line += ' ';
  // An event with no outcome is shown as Refused rather than left blank.
  line += UnitCodeText(event.outcome.value_or(TUnitCode::Refused));
  const std::string values = ValuesText(event.values);
  if (!values.empty()) {
    line += " (" + values + ")";
  }
  if (!event.detail.empty()) {
    line += ": " + event.detail;
  }
  return cli::TerminalSafe(line);
}

std::string EventJson(const TUnitEvent& event) {
  TJsonOutput document = {
      {"event", event.outcome ? "outcome" : "step"},
      {"time", RecordTime()},
      {"port", event.port},
      {"mac", event.mac.empty() ? TJsonOutput(nullptr) : TJsonOutput(event.mac)},
      {"step", std::string(UnitStepText(event.step))}};
  if (!event.token.empty()) {
    document["token"] = event.token;
  }
  if (event.outcome) {
    document["outcome"] = std::string(UnitCodeText(*event.outcome));
    document["ok"] = IsProvisioned(*event.outcome);
    document["verified"] = event.verified;
    document["values"] = ValuesObject(event.values);
    document["elapsedMs"] = event.elapsed.count();
    if (!event.detail.empty()) {
      document["detail"] = event.detail;
    }
  }
  return cli::WriteJson(document, -1);
}

std::vector<std::string> LiveLines(const std::vector<TUnitEvent>& ports,
                                   const std::vector<std::optional<TUnitCode>>& lastOutcomes,
                                   const TBatchTotals& totals, bool withTimes) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const TUnitEvent& port = ports[i];
    // Seventeen dashes are as wide as a MAC such as "02:7D:45:54:7E:01", so the step words stay in
    // one column with or without a unit.
    std::string line = port.port + "  " + (port.mac.empty() ? std::string(17, '-') : port.mac) +
                       "  " + StepWords(port.step);
    // Times are only shown for the steps that are under way, never while waiting or once done.
    if (withTimes && (port.step == TUnitStep::Reading || port.step == TUnitStep::Writing ||
                      port.step == TUnitStep::Verifying)) {
      line += "  " + Seconds(port.elapsed);
    }
    if (i < lastOutcomes.size() && lastOutcomes[i]) {
      line += "  " + cli::Tr("last: {1}", {std::string(UnitCodeText(*lastOutcomes[i]))});
    }
    lines.push_back(cli::TerminalSafe(line));
  }
  // The "left" count is only shown when the totals know it.
  lines.push_back(totals.left ? cli::Tr("done {1}, failed {2}, left {3}",
                                        {std::to_string(totals.done), std::to_string(totals.failed),
                                         std::to_string(*totals.left)})
                              : cli::Tr("done {1}, failed {2}", {std::to_string(totals.done),
                                                                 std::to_string(totals.failed)}));
  return lines;
}

TStationView::TStationView(TViewFormat format, std::FILE* out, std::FILE* live,
                           TLiveDrawing drawing)
    : m_format(format), m_out(out), m_live(live), m_drawing(drawing) {}

void TStationView::OnEvent(const TUnitEvent& event) {
  std::size_t index = 0;
  // Ports are found by name, in the order they were first met; a new port gets an empty last
  // outcome at the same index.
  while (index < m_ports.size() && m_ports[index] != event.port) {
    ++index;
  }
  if (index == m_ports.size()) {
    m_ports.push_back(event.port);
    m_last.emplace_back();
  }
  // JSON lines write every event, steps included, and return without recording its outcome or
  // touching the live block.
  if (m_format == TViewFormat::JsonLines) {
    cli::WriteText(m_out, EventJson(event));
    std::fflush(m_out);
    return;
  }
  if (!event.outcome) {
    return;
  }
  m_last[index] = event.outcome;
  // When both streams reach one terminal, the block is cleared first so the outcome line takes its
  // place, and the block is then drawn again below it.
  ClearBlock();
  cli::WriteText(m_out, OutcomeLine(event) + "\n");
  std::fflush(m_out);
  DrawBlock();
}

void TStationView::Warning(const std::string& text) {
  // The warning is only shown at the next Refresh, as the block's last line.
  m_warning = text;
}

void TStationView::Refresh(const std::vector<TUnitEvent>& ports, const TBatchTotals& totals) {
  if (m_live == nullptr || m_format != TViewFormat::Text) {
    return;
  }
  std::vector<std::optional<TUnitCode>> last;
  for (const TUnitEvent& port : ports) {
    std::optional<TUnitCode> outcome;
    for (std::size_t i = 0; i < m_ports.size(); ++i) {
      if (m_ports[i] == port.port) {
        outcome = m_last[i];
      }
    }
    last.push_back(outcome);
  }
  // Elapsed times are only added in Redraw mode, since in ChangedLines mode a ticking time would
  // print the line again at every refresh.
  m_block = LiveLines(ports, last, totals, m_drawing == TLiveDrawing::Redraw);
  if (!m_warning.empty()) {
    m_block.push_back(cli::TerminalSafe(cli::Tr("warning: {1}", {m_warning})));
  }
  // Each line is cut to the terminal's width, so it never wraps and the block stays in place.
  const std::size_t columns = cli::TerminalColumns(m_live);
  for (std::string& line : m_block) {
    // The last column is left free; with an unknown width of 0 or 1, 79 characters are kept.
    line = cli::FirstCharacters(line, columns > 1 ? columns - 1 : 79);
  }
  ClearBlock();
  DrawBlock();
}

void TStationView::Close(const TBatchTotals& totals) {
  ClearBlock();
  // With the block emptied, any later DrawBlock draws nothing, so the totals stay the last thing
  // shown.
  m_block.clear();
  if (m_format == TViewFormat::JsonLines) {
    TJsonOutput document = {{"event", "totals"},
                            {"time", RecordTime()},
                            {"done", totals.done},
                            {"failed", totals.failed}};
    cli::WriteText(m_out, cli::WriteJson(document, -1));
  } else {
    cli::WriteText(m_out, cli::Tr("Units provisioned: {1}, failed: {2}.",
                                  {std::to_string(totals.done), std::to_string(totals.failed)}) +
                              "\n");
  }
  std::fflush(m_out);
}

void TStationView::ClearBlock() {
  // Nothing is cleared when nothing was drawn, or in ChangedLines mode, which never moves the
  // cursor back.
  if (m_live == nullptr || m_drawn == 0 || m_drawing == TLiveDrawing::ChangedLines) {
    return;
  }
  // Up to the block's first line, and everything from there down erased.
  cli::WriteText(m_live, "\r\x1b[" + std::to_string(m_drawn) + "A\x1b[J");
  m_drawn = 0;
  std::fflush(m_live);
}

void TStationView::DrawBlock() {
  if (m_live == nullptr || m_block.empty()) {
    return;
  }
  std::string text;
  if (m_drawing == TLiveDrawing::ChangedLines) {
    // Nothing can be taken back from such a console: only what is new goes below the rest.
    m_printed.resize(m_block.size());
    for (std::size_t i = 0; i < m_block.size(); ++i) {
      if (m_block[i] != m_printed[i]) {
        text += m_block[i] + "\n";
        m_printed[i] = m_block[i];
      }
    }
    if (!text.empty()) {
      cli::WriteText(m_live, text);
      std::fflush(m_live);
    }
    return;
  }
  for (const std::string& line : m_block) {
    text += line + "\n";
  }
  cli::WriteText(m_live, text);
  // Remembers the height so the next ClearBlock moves up exactly this many lines.
  m_drawn = m_block.size();
  std::fflush(m_live);
}

}  // namespace ethconf::station
