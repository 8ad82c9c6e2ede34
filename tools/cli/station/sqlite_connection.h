#pragma once
// A SQLite file as the station's record: WAL mode, so several stations on one machine read and
// write it at once; a wait for the lock of a few seconds; every commit on the disk before it
// returns.

#include <memory>
#include <string>

#include "tools/cli/station/sql_connection.h"

namespace ethconf::station {

// Opens or creates the file. Throws TDatabaseError when it cannot be opened or takes no writes.
std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path);

}  // namespace ethconf::station
