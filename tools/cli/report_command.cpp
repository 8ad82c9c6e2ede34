#include "tools/cli/report_command.h"

#include <algorithm>

#include "tools/cli/config_files.h"
#include "tools/cli/exit_codes.h"
#include "tools/cli/json_text.h"
#include "tools/cli/messages.h"
#include "tools/cli/report_format.h"
#include "tools/cli/station/station_database.h"
#include "tools/cli/station/station_view.h"
#include "tools/cli/station/unit_outcome.h"

namespace ethconf::cli {
namespace {

const std::vector<std::string> kColumns = {"mac",  "token",   "firmware", "station", "port",
                                           "time", "outcome", "verified", "detail"};

// One cell: its control characters written out as the tool shows them on a terminal, and quoted
// when it holds the separator, a quote or a line end. A cell that a spreadsheet would take as a
// formula (a token a module chose, say "=HYPERLINK(...)" or "-1+2") gets a leading apostrophe,
// which spreadsheets show as text.
std::string Cell(const std::string& text, char separator) {
  std::string cell;
  const std::string shown = TerminalSafe(text);
  if (!shown.empty() && std::string_view("=+-@\t\r").find(shown[0]) != std::string_view::npos) {
    cell += '\'';
  }
  cell += shown;
  if (cell.find_first_of(std::string(1, separator) + "\"\r\n") == std::string::npos) {
    return cell;
  }
  std::string quoted = "\"";
  for (char c : cell) {
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

// The values' field names in the order they first appear.
std::vector<std::string> ValueColumns(const std::vector<station::TAttemptRow>& rows) {
  std::vector<std::string> names;
  for (const station::TAttemptRow& row : rows) {
    const TJsonOutput values = station::ValuesObject(row.values);
    for (const auto& [name, value] : values.items()) {
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
      }
    }
  }
  return names;
}

TJsonOutput RowObject(const station::TAttemptRow& row) {
  TJsonOutput object = {
      {"mac", row.mac},         {"token", row.token},       {"firmware", row.firmware},
      {"station", row.station}, {"port", row.port},         {"time", row.time},
      {"outcome", row.outcome}, {"verified", row.verified}, {"detail", row.detail}};
  const TJsonOutput values = station::ValuesObject(row.values);
  for (const auto& [name, value] : values.items()) {
    object[name] = value;
  }
  return object;
}

}  // namespace

std::string ReportTable(const std::vector<station::TAttemptRow>& rows, TReportTable table) {
  const char separator = table == TReportTable::Excel ? ';' : ',';
  const std::vector<std::string> values = ValueColumns(rows);
  // Excel takes a file for UTF-8 by its byte-order mark; without one it reads the ANSI code page.
  std::string text = table == TReportTable::Excel ? "\xEF\xBB\xBF" : "";
  bool first = true;
  for (const auto& names : {kColumns, values}) {
    for (const std::string& name : names) {
      if (!first) {
        text += separator;
      }
      text += Cell(name, separator);
      first = false;
    }
  }
  text += "\r\n";
  for (const station::TAttemptRow& row : rows) {
    const TJsonOutput object = RowObject(row);
    first = true;
    for (const auto& names : {kColumns, values}) {
      for (const std::string& name : names) {
        std::string cell;
        if (object.contains(name)) {
          const TJsonOutput& value = object[name];
          cell = value.is_string() ? value.get<std::string>() : value.dump();
        }
        if (!first) {
          text += separator;
        }
        text += Cell(cell, separator);
        first = false;
      }
    }
    text += "\r\n";
  }
  return text;
}

std::string ReportJson(const std::vector<station::TAttemptRow>& rows) {
  TJsonOutput array = TJsonOutput::array();
  for (const station::TAttemptRow& row : rows) {
    array.push_back(RowObject(row));
  }
  return WriteJson(array, 2);
}

int RunReport(const TCommandLine& line, const TConsole& console) {
  // A report only reads: a mistyped file name makes no new, empty record, and nothing in the
  // record changes. What the record says may hold a module's or a server's bytes: shown, not
  // obeyed.
  const auto fail = [&](const std::string& why) {
    console.Error(TerminalSafe(station::DatabaseName(line.db) + ": " +
                               Tr("cannot read the record: {1}", {why})));
    return kExitFile;
  };
  std::vector<station::TAttemptRow> rows;
  try {
    rows = station::OpenStationDatabase(line.db, station::TRecordUse::Read)->Report(line.history);
  } catch (const station::TDatabaseError& e) {
    return fail(e.what());
  }
  if (line.failedOnly) {
    std::erase_if(rows, [](const station::TAttemptRow& row) {
      const auto code = station::UnitCodeFromText(row.outcome);
      return code && station::IsProvisioned(*code);
    });
  }
  const std::string text = line.format == TReadFormat::Json ? ReportJson(rows)
                           : line.format == TReadFormat::Excel
                               ? ReportTable(rows, TReportTable::Excel)
                               : ReportTable(rows, TReportTable::Csv);
  if (!line.out.empty()) {
    try {
      SaveWholeFile(line.out,
                    ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    } catch (const TConfigFileError& e) {
      console.Error(TerminalSafe(e.what()));
      return kExitFile;
    }
    return kExitOk;
  }
  console.Print(text);
  return kExitOk;
}

}  // namespace ethconf::cli
