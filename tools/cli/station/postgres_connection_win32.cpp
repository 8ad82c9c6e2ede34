#include "tools/cli/messages.h"
#include "tools/cli/station/postgres_connection.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::station {

// The Windows build carries SQLite only: a station that shares its record runs on Linux.
std::unique_ptr<ISqlConnection> OpenPostgres(const std::string&, TRecordUse) {
  throw TDatabaseError(TDatabaseFault::Unreachable,
                       cli::Tr("this build of ethconf-cli has no PostgreSQL; use a SQLite file"));
}

}  // namespace ethconf::station
