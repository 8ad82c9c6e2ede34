#pragma once
// The station's record as a table for labels and inventory: one row a unit (its latest
// attempt), or every attempt, as CSV or one JSON array.

#include <string>
#include <vector>

#include "tools/cli/command_line.h"
#include "tools/cli/console.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::cli {

// The rows as CSV: mac, token, firmware, station, port, time, outcome, verified, then each value
// a unit was given under its field's name, in the order they first appear.
std::string ReportCsv(const std::vector<station::TAttemptRow>& rows);
// The rows as one JSON array of objects with the same keys.
std::string ReportJson(const std::vector<station::TAttemptRow>& rows);

// 0, or 4 when the database cannot be read.
int RunReport(const TCommandLine& line, const TConsole& console);

}  // namespace ethconf::cli
