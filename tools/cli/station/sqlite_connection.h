#pragma once
// A SQLite file as the station's record: WAL mode, so several stations on one machine read and
// write it at once; a wait for the lock of a few seconds; every commit on the disk before it
// returns.

#include <memory>
#include <string>

#include "tools/cli/station/sql_connection.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::station {

// Opens or creates the file for writing, or opens it read-only for reading, changing nothing in
// it. A link to it (or to its -wal, -shm or -journal file) planted by another user in a folder
// every user may write to is refused before SQLite opens anything. Throws TDatabaseError when it
// cannot be opened or, for writing, takes no writes.
std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path, TRecordUse use);

}  // namespace ethconf::station
