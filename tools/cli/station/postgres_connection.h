#pragma once
// A PostgreSQL database as the station's record, shared by stations on several machines. The
// URL is libpq's; the password is never in it, but in PGPASSWORD or ~/.pgpass.

#include <memory>
#include <string>

#include "tools/cli/station/sql_connection.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::station {

// Connects, within the URL's connect_timeout or the station's. Every statement then has a
// deadline, and a wait ends early on Ctrl+C or SIGTERM. For reading, every transaction of the
// connection is read-only. A URL that holds a password is refused. Throws TDatabaseError.
std::unique_ptr<ISqlConnection> OpenPostgres(const std::string& url, TRecordUse use);

}  // namespace ethconf::station
