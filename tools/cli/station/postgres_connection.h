#pragma once
// A PostgreSQL database as the station's record, shared by stations on several machines. The
// URL is libpq's, and so are the ways to give the password (PGPASSWORD, ~/.pgpass).

#include <memory>
#include <string>

#include "tools/cli/station/sql_connection.h"

namespace ethconf::station {

// Connects, waiting at most a few seconds. Throws TDatabaseError.
std::unique_ptr<ISqlConnection> OpenPostgres(const std::string& url);

}  // namespace ethconf::station
