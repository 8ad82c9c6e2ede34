#include "tools/cli/report_command.h"

#include <algorithm>

#include "tools/cli/exit_codes.h"
#include "tools/cli/json_text.h"
#include "tools/cli/messages.h"
#include "tools/cli/station/station_database.h"
#include "tools/cli/station/station_view.h"
#include "tools/cli/station/unit_outcome.h"

namespace ethconf::cli {
namespace {

const std::vector<std::string> kColumns = {"mac",  "token", "firmware", "station",
                                           "port", "time",  "outcome",  "verified"};

// One CSV cell: quoted when it holds a comma, a quote or a line end. A cell that a spreadsheet
// would take as a formula (a token a module chose, say "=HYPERLINK(...)") gets a leading
// apostrophe, which spreadsheets show as text.
std::string CsvCell(const std::string& text) {
  std::string cell;
  if (!text.empty() &&
      (text[0] == '=' || text[0] == '+' || text[0] == '@' || text[0] == '\t' || text[0] == '\r')) {
    cell += '\'';
  }
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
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
  TJsonOutput object = {{"mac", row.mac},           {"token", row.token},
                        {"firmware", row.firmware}, {"station", row.station},
                        {"port", row.port},         {"time", row.time},
                        {"outcome", row.outcome},   {"verified", row.verified}};
  const TJsonOutput values = station::ValuesObject(row.values);
  for (const auto& [name, value] : values.items()) {
    object[name] = value;
  }
  return object;
}

}  // namespace

std::string ReportCsv(const std::vector<station::TAttemptRow>& rows) {
  const std::vector<std::string> values = ValueColumns(rows);
  std::string text;
  for (const auto& names : {kColumns, values}) {
    for (const std::string& name : names) {
      if (!text.empty()) {
        text += ',';
      }
      text += CsvCell(name);
    }
  }
  text += "\r\n";
  for (const station::TAttemptRow& row : rows) {
    const TJsonOutput object = RowObject(row);
    std::string line;
    bool first = true;
    for (const auto& names : {kColumns, values}) {
      for (const std::string& name : names) {
        std::string cell;
        if (object.contains(name)) {
          const TJsonOutput& value = object[name];
          cell = value.is_string() ? value.get<std::string>() : value.dump();
        }
        if (!first) {
          line += ',';
        }
        line += CsvCell(cell);
        first = false;
      }
    }
    text += line + "\r\n";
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
  // record changes.
  std::vector<station::TAttemptRow> rows;
  try {
    rows = station::OpenStationDatabase(line.db, station::TRecordUse::Read)->Report(line.history);
  } catch (const station::TDatabaseError& e) {
    console.Error(station::DatabaseName(line.db) + ": " +
                  Tr("cannot read the record: {1}", {e.what()}));
    return kExitFile;
  }
  if (line.failedOnly) {
    std::erase_if(rows, [](const station::TAttemptRow& row) {
      const auto code = station::UnitCodeFromText(row.outcome);
      return code && station::IsProvisioned(*code);
    });
  }
  console.Print(line.format == TReadFormat::Json ? ReportJson(rows) : ReportCsv(rows));
  return kExitOk;
}

}  // namespace ethconf::cli
