#include "tools/cli/station/database_schema.h"

namespace ethconf::station {

std::vector<std::vector<std::string>> SchemaSteps(const std::string& autoKey,
                                                  const std::string& bytes) {
  return {
      // Version 1: the units, what is bound to each, and every attempt on them. An attempt is
      // "begun" once the unit was read, "writing" from just before the first byte of its write
      // and "ended" with its outcome; one left "writing" belongs to a station that stopped.
      {
          "CREATE TABLE units (mac TEXT PRIMARY KEY, token TEXT NOT NULL, firmware TEXT NOT NULL,"
          " first_seen TEXT NOT NULL)",
          // A row or an address goes to one unit, and a unit holds one of each.
          "CREATE TABLE allocations (kind TEXT NOT NULL, item TEXT NOT NULL,"
          " mac TEXT NOT NULL REFERENCES units (mac), bound TEXT NOT NULL,"
          " PRIMARY KEY (kind, item), UNIQUE (kind, mac))",
          "CREATE TABLE attempts (id " + autoKey +
              ", mac TEXT REFERENCES units (mac),"
              " token TEXT NOT NULL, firmware TEXT NOT NULL, station TEXT NOT NULL,"
              " port TEXT NOT NULL, started TEXT NOT NULL, ended TEXT,"
              " state TEXT NOT NULL CHECK (state IN ('begun', 'writing', 'ended')),"
              " outcome TEXT, verified INTEGER NOT NULL DEFAULT 0,"
              " assigned TEXT NOT NULL DEFAULT '{}', backup " +
              bytes + ", detail TEXT NOT NULL DEFAULT '')",
          "CREATE INDEX attempts_by_unit ON attempts (mac, id)",
      },
      // Version 2: a row is bound by its content, and the record keeps the values it was bound
      // with; the addresses and REST keys rows give are bound as "ip" and "key" like those of a
      // range; every attempt keeps the manifest it was made with. The values of rows bound
      // before are taken from their units' attempts as the record is opened.
      {
          "ALTER TABLE allocations ADD COLUMN vals TEXT",
          "ALTER TABLE attempts ADD COLUMN manifest TEXT NOT NULL DEFAULT ''",
          "ALTER TABLE attempts ADD COLUMN manifest_digest TEXT NOT NULL DEFAULT ''",
      },
  };
}

}  // namespace ethconf::station
