#pragma once
// The station's record as a table for labels and inventory: one row a unit (its latest
// attempt), or every attempt, as CSV or one JSON array.

#include <string>
#include <vector>

#include "tools/cli/command_line.h"
#include "tools/cli/console.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::cli {

// CSV as RFC 4180 writes it (UTF-8, "," and CRLF), or as a Polish Excel opens it in columns with
// its letters intact (UTF-8 with a byte-order mark, ";" and CRLF).
enum class TReportTable { Csv, Excel };

// The rows as a table: mac, token, firmware, station, port, time, outcome, verified, detail (why
// it failed, in the language of the run that recorded it), then each value a unit was given
// under its field's name, in the order they first appear.
std::string ReportTable(const std::vector<station::TAttemptRow>& rows, TReportTable table);
// The rows as one JSON array of objects with the same keys.
std::string ReportJson(const std::vector<station::TAttemptRow>& rows);

// Prints the report, or with --out writes it to the file, replaced whole or not at all; 0, or 4
// when the database cannot be read or the file written.
int RunReport(const TCommandLine& line, const TConsole& console);

}  // namespace ethconf::cli
