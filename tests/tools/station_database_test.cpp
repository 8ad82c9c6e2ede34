// The station's record, against a real SQLite file and a real PostgreSQL server (the one the
// test command starts): the schema and its version, allocation bound once per unit and never
// twice, racing stations, resume of an attempt left writing, and the faults a technician meets.

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "tools/cli/station/database_schema.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::station {
namespace {

namespace fs = std::filesystem;

// The URL of the test server's database, from the file the test command's fixture wrote; empty
// when the test runs outside ctest.
std::string PostgresBaseUrl() {
  const char* file = std::getenv("ETHCONF_TEST_POSTGRES");
  if (file == nullptr) {
    return {};
  }
  std::ifstream in(file);
  std::string url;
  std::getline(in, url);
  return url;
}

// Runs one statement on the test server as its superuser.
void Administer(const std::string& url, const std::string& sql) {
  PGconn* connection = PQconnectdb(url.c_str());
  ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
  PGresult* result = PQexec(connection, sql.c_str());
  EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(connection);
  PQclear(result);
  PQfinish(connection);
}

// Each test has a record of its own: a new SQLite file, or a new schema on the server.
class StationDatabase : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ethconf-db-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    if (GetParam() == "sqlite") {
      m_url = "sqlite:" + (m_dir / "station.db").string();
      return;
    }
    const std::string base = PostgresBaseUrl();
    if (base.empty()) {
      GTEST_SKIP() << "no PostgreSQL server: run the tests through ctest, which starts one";
    }
    static std::atomic<int> count{0};
    m_schema = "t" + std::to_string(getpid()) + "_" + std::to_string(++count);
    Administer(base, "CREATE SCHEMA " + m_schema);
    m_url = base + "&options=-csearch_path%3D" + m_schema;
    m_admin = base;
  }
  void TearDown() override {
    if (!m_schema.empty()) {
      Administer(m_admin, "DROP SCHEMA " + m_schema + " CASCADE");
    }
    fs::remove_all(m_dir);
  }

  std::unique_ptr<IStationDatabase> Open() { return OpenStationDatabase(m_url); }

  static TUnitIdentity Unit(int n) {
    char mac[24];
    std::snprintf(mac, sizeof mac, "02:7D:45:54:%02X:%02X", (n >> 8) & 0xFF, n & 0xFF);
    return {mac, "UNIT" + std::to_string(n), "2.7"};
  }

  static TAllocationOffer Addresses(int count) {
    TAllocationOffer offer;
    for (int i = 0; i < count; ++i) {
      offer.addresses.push_back("10.0.0." + std::to_string(10 + i));
    }
    return offer;
  }

  fs::path m_dir;
  std::string m_url;
  std::string m_schema;
  std::string m_admin;
};

const ByteString kBackup(332, 0x5A);

TEST_P(StationDatabase, AUnitKeepsItsAddressAndNoAddressGoesTwice) {
  auto db = Open();
  const auto first = db->Begin(Unit(1), "A", "COM 5", Addresses(3), kBackup);
  const auto second = db->Begin(Unit(2), "A", "COM 6", Addresses(3), kBackup);
  ASSERT_EQ(first.allocation.address, "10.0.0.10");
  ASSERT_EQ(second.allocation.address, "10.0.0.11");
  db->End(first.attempt, "provisioned", true, R"({"Config.IP":"10.0.0.10"})", "");
  // Seen again, by another station even: the same address, never a second one.
  auto other = Open();
  const auto again = other->Begin(Unit(1), "B", "COM 9", Addresses(3), kBackup);
  EXPECT_EQ(again.allocation.address, "10.0.0.10");
  ASSERT_TRUE(again.earlier);
  EXPECT_EQ(again.earlier->outcome, "provisioned");
  const auto third = other->Begin(Unit(3), "B", "COM 9", Addresses(3), kBackup);
  EXPECT_EQ(third.allocation.address, "10.0.0.12");
  const auto fourth = other->Begin(Unit(4), "B", "COM 9", Addresses(3), kBackup);
  EXPECT_TRUE(fourth.allocation.exhausted);
  EXPECT_FALSE(fourth.allocation.address);
  EXPECT_EQ(other->BoundCount("ip"), 3);
}

// A row offered with its key and values; the address and REST key among them are unique.
TOfferedRow Row(const std::string& ip, const std::string& key) {
  TOfferedRow row;
  row.key = !ip.empty() ? "Config.IP=" + ip : "REST.Key=" + key;
  row.values = "{";
  if (!ip.empty()) {
    row.values += R"("Config.IP":")" + ip + "\"";
    row.unique.emplace_back("ip", ip);
  }
  if (!key.empty()) {
    row.values += std::string(ip.empty() ? "" : ",") + R"("REST.Key":")" + key + "\"";
    row.unique.emplace_back("key", key);
  }
  row.values += "}";
  row.where = "units.csv line 9";
  return row;
}

TEST_P(StationDatabase, RowsGoInFileOrderAndARowForTheMacWins) {
  auto db = Open();
  TAllocationOffer offer;
  offer.rowsRequired = true;
  offer.freeRows = {Row("", "k2"), Row("", "k3")};
  EXPECT_EQ(db->Begin(Unit(1), "A", "p", offer, kBackup).allocation.row, "REST.Key=k2");
  TAllocationOffer own = offer;
  own.ownRow = Row("", "k9");
  own.ownRow->key = "MAC " + Unit(2).mac;
  const auto owner = db->Begin(Unit(2), "A", "p", own, kBackup);
  EXPECT_EQ(owner.allocation.row, "MAC " + Unit(2).mac);
  EXPECT_EQ(owner.allocation.rowValues, R"({"REST.Key":"k9"})");
  EXPECT_EQ(db->Begin(Unit(3), "A", "p", offer, kBackup).allocation.row, "REST.Key=k3");
  const auto none = db->Begin(Unit(4), "A", "p", offer, kBackup);
  EXPECT_TRUE(none.allocation.exhausted);
  // The unit that came first keeps its row.
  EXPECT_EQ(db->Begin(Unit(1), "A", "p", offer, kBackup).allocation.row, "REST.Key=k2");
}

// Rows added above, removed or moved, or another station's manifest: a unit bound keeps the
// values it was bound with, and no unit is given another's.
TEST_P(StationDatabase, AUnitKeepsItsBoundValuesWhateverTheManifestNowSays) {
  auto db = Open();
  TAllocationOffer first;
  first.rowsRequired = true;
  first.manifest = "first.csv";
  first.manifestDigest = std::string(64, 'a');
  first.freeRows = {Row("10.0.0.10", "k1"), Row("10.0.0.11", "k2")};
  const auto one = db->Begin(Unit(1), "A", "p", first, kBackup);
  ASSERT_EQ(one.allocation.rowValues, R"({"Config.IP":"10.0.0.10","REST.Key":"k1"})");
  db->End(one.attempt, "provisioned", true, *one.allocation.rowValues, "");
  // A row added at the top: unit 1 keeps its own, the new unit gets the new row.
  TAllocationOffer inserted = first;
  inserted.freeRows.insert(inserted.freeRows.begin(), Row("10.0.0.9", "k0"));
  EXPECT_EQ(db->Begin(Unit(1), "A", "p", inserted, kBackup).allocation.rowValues,
            one.allocation.rowValues);
  EXPECT_EQ(db->Begin(Unit(2), "A", "p", inserted, kBackup).allocation.row, "Config.IP=10.0.0.9");
  // Another station's manifest that never had unit 1's row: unit 1 still keeps its values.
  auto other = Open();
  TAllocationOffer second;
  second.rowsRequired = true;
  second.freeRows = {Row("10.0.0.30", "s1")};
  const auto moved = other->Begin(Unit(1), "B", "q", second, kBackup);
  EXPECT_EQ(moved.allocation.rowValues, one.allocation.rowValues);
  EXPECT_TRUE(moved.allocation.conflict.empty());
  EXPECT_EQ(other->Begin(Unit(3), "B", "q", second, kBackup).allocation.row, "Config.IP=10.0.0.30");
  // Every bound row keeps its values in the record.
  int rows = 0;
  for (const TBinding& binding : other->Bindings()) {
    if (binding.kind == "row") {
      ++rows;
      EXPECT_FALSE(binding.values.empty()) << binding.item;
    }
  }
  EXPECT_EQ(rows, 3);
}

TEST_P(StationDatabase, ARowChangedSinceItWasBoundIsRefusedAndBindsNothing) {
  auto db = Open();
  TAllocationOffer offer;
  offer.rowsRequired = true;
  offer.freeRows = {Row("10.0.0.10", "k1")};
  db->Begin(Unit(1), "A", "p", offer, kBackup);
  offer.freeRows = {Row("10.0.0.10", "changed")};
  bool planned = false;
  const auto again = db->Begin(Unit(1), "A", "p", offer, kBackup, [&](const TUnitAllocation&) {
    planned = true;
    return std::optional<std::string>("{}");
  });
  EXPECT_FALSE(planned) << "a unit whose row changed was to be written";
  EXPECT_FALSE(again.writing);
  EXPECT_NE(again.allocation.conflict.find("REST.Key"), std::string::npos)
      << again.allocation.conflict;
  EXPECT_EQ(again.allocation.rowValues, R"({"Config.IP":"10.0.0.10","REST.Key":"k1"})");
  EXPECT_EQ(db->BoundCount("key"), 1);
}

// An address is bound to one MAC, whether a range, a row or another station's manifest gave it;
// a REST key likewise.
TEST_P(StationDatabase, AUniqueValueIsNeverBoundToTwoUnits) {
  auto db = Open();
  EXPECT_EQ(db->Begin(Unit(1), "A", "p", Addresses(1), kBackup).allocation.address, "10.0.0.10");
  TAllocationOffer own;
  own.rowsRequired = true;
  own.ownRow = Row("10.0.0.10", "k1");
  own.ownRow->key = "MAC " + Unit(2).mac;
  const auto refused = db->Begin(Unit(2), "A", "p", own, kBackup);
  EXPECT_NE(refused.allocation.conflict.find(Unit(1).mac), std::string::npos)
      << refused.allocation.conflict;
  EXPECT_FALSE(refused.allocation.row);
  // A row without a MAC whose address another unit holds is passed over.
  TAllocationOffer free;
  free.rowsRequired = true;
  free.freeRows = {Row("10.0.0.10", "k2"), Row("10.0.0.12", "k1")};
  const auto next = db->Begin(Unit(3), "A", "p", free, kBackup);
  EXPECT_EQ(next.allocation.row, "Config.IP=10.0.0.12");
  // ... as is one whose REST key another unit holds.
  free.freeRows = {Row("10.0.0.13", "k1")};
  EXPECT_TRUE(db->Begin(Unit(4), "A", "p", free, kBackup).allocation.exhausted);
  // A range never hands out an address a row bound.
  TAllocationOffer range;
  range.addresses = {"10.0.0.12", "10.0.0.14"};
  EXPECT_EQ(db->Begin(Unit(5), "A", "p", range, kBackup).allocation.address, "10.0.0.14");
  std::set<std::string> addresses;
  for (const TBinding& binding : db->Bindings()) {
    if (binding.kind == "ip") {
      EXPECT_TRUE(addresses.insert(binding.item).second) << binding.item;
    }
  }
  EXPECT_EQ(addresses, (std::set<std::string>{"10.0.0.10", "10.0.0.12", "10.0.0.14"}));
}

// A row that sets its address takes none from the range.
TEST_P(StationDatabase, ARowWithItsOwnAddressTakesNoneFromTheRange) {
  auto db = Open();
  TAllocationOffer offer = Addresses(3);
  offer.rowsRequired = true;
  offer.freeRows = {Row("10.0.0.50", "k1"), Row("", "k2")};
  const auto own = db->Begin(Unit(1), "A", "p", offer, kBackup);
  EXPECT_FALSE(own.allocation.address);
  const auto ranged = db->Begin(Unit(2), "A", "p", offer, kBackup);
  EXPECT_EQ(ranged.allocation.address, "10.0.0.10");
  EXPECT_EQ(db->BoundCount("ip"), 2);
}

// A MAC is one unit with one token: another token under it is refused, and nothing of it is
// recorded or bound.
TEST_P(StationDatabase, AMacRecordedWithAnotherTokenIsRefusedUntouched) {
  auto db = Open();
  const auto first = db->Begin(Unit(1), "A", "p", Addresses(2), kBackup);
  db->End(first.attempt, "provisioned", true, "{}", "");
  TUnitIdentity impostor = Unit(1);
  impostor.token = "ANOTHER";
  const auto refused = db->Begin(impostor, "A", "q", Addresses(2), kBackup);
  ASSERT_EQ(refused.recordedToken, Unit(1).token);
  EXPECT_EQ(db->Report(true).size(), 1U);
  EXPECT_EQ(db->BoundCount("ip"), 1);
  // A unit first met only by its MAC (its read ended before its token) takes its token later.
  db->Note(TUnitIdentity{Unit(2).mac, "", "2.7"}, "A", "p", "timeout", "");
  TAllocationOffer retry = Addresses(2);
  retry.retryFailed = true;
  const auto learnt = db->Begin(Unit(2), "A", "p", retry, kBackup);
  EXPECT_FALSE(learnt.recordedToken);
  EXPECT_FALSE(learnt.skipped);
  TUnitIdentity late = Unit(2);
  late.token = "OTHER";
  EXPECT_EQ(db->Begin(late, "A", "p", Addresses(2), kBackup).recordedToken, Unit(2).token);
}

TEST_P(StationDatabase, AnAttemptLeftWritingIsEndedInterruptedWhenItsUnitComesBack) {
  {
    auto db = Open();
    std::optional<std::string> planned;
    const auto start =
        db->Begin(Unit(7), "A", "COM 5", Addresses(2), kBackup, [&](const TUnitAllocation& a) {
          planned = R"({"Config.IP":")" + a.address.value_or("") + R"("})";
          return planned;
        });
    EXPECT_TRUE(start.writing);
    EXPECT_EQ(planned, R"({"Config.IP":"10.0.0.10"})");
    // The station dies here: nothing more is recorded.
  }
  auto db = Open();
  auto rows = db->Report(false);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].outcome, "writing");
  const auto again = db->Begin(Unit(7), "A", "COM 5", Addresses(2), kBackup);
  ASSERT_TRUE(again.earlier);
  EXPECT_EQ(again.earlier->outcome, "writing");
  EXPECT_FALSE(again.skipped);
  EXPECT_EQ(again.allocation.address, "10.0.0.10");
  db->End(again.attempt, "provisioned", true, R"({"Config.IP":"10.0.0.10"})", "");
  const auto history = db->Report(true);
  ASSERT_EQ(history.size(), 2U);
  EXPECT_EQ(history[0].outcome, "interrupted");
  EXPECT_EQ(history[1].outcome, "provisioned");
  rows = db->Report(false);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].outcome, "provisioned");
  EXPECT_TRUE(rows[0].verified);
  EXPECT_EQ(rows[0].values, R"({"Config.IP":"10.0.0.10"})");
}

TEST_P(StationDatabase, AFailedUnitIsSkippedUnlessRetriedAndSkippingChangesNothing) {
  auto db = Open();
  const auto start = db->Begin(Unit(3), "A", "COM 5", Addresses(2), kBackup);
  db->End(start.attempt, "mismatch", false, "{}", "Config.Port");
  const auto skipped = db->Begin(Unit(3), "A", "COM 5", Addresses(2), kBackup);
  EXPECT_TRUE(skipped.skipped);
  EXPECT_EQ(db->Report(true).size(), 1U);
  TAllocationOffer retry = Addresses(2);
  retry.retryFailed = true;
  const auto retried = db->Begin(Unit(3), "A", "COM 5", retry, kBackup);
  EXPECT_FALSE(retried.skipped);
  EXPECT_EQ(retried.allocation.address, "10.0.0.10");
}

TEST_P(StationDatabase, NotesWithoutAUnitAppearInTheHistoryOnly) {
  auto db = Open();
  db->Note(std::nullopt, "A", "COM 5", "timeout", "The device does not respond!");
  db->Note(Unit(2), "A", "COM 6", "exhausted", "");
  EXPECT_EQ(db->Report(true).size(), 2U);
  const auto latest = db->Report(false);
  ASSERT_EQ(latest.size(), 1U);
  EXPECT_EQ(latest[0].mac, Unit(2).mac);
}

// Stations racing for the next address, each through its own connection: every unit gets one,
// and no address goes to two units.
TEST_P(StationDatabase, RacingStationsNeverShareAnAddress) {
  Open();  // the schema, made once before the race
  constexpr int kStations = 4;
  constexpr int kUnits = 15;
  std::vector<std::vector<std::string>> got(kStations);
  std::vector<std::thread> stations;
  std::atomic<int> failures{0};
  for (int s = 0; s < kStations; ++s) {
    stations.emplace_back([&, s] {
      try {
        auto db = Open();
        for (int u = 0; u < kUnits; ++u) {
          const auto start =
              db->Begin(Unit(s * 100 + u), "S" + std::to_string(s), "p", Addresses(80), kBackup);
          got[static_cast<std::size_t>(s)].push_back(start.allocation.address.value_or(""));
          db->End(start.attempt, "provisioned", true, "{}", "");
        }
      } catch (const TDatabaseError& e) {
        ++failures;
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (std::thread& station : stations) {
    station.join();
  }
  ASSERT_EQ(failures.load(), 0);
  std::set<std::string> all;
  for (const auto& station : got) {
    for (const std::string& address : station) {
      EXPECT_FALSE(address.empty());
      EXPECT_TRUE(all.insert(address).second) << address << " went to two units";
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kStations * kUnits));
  EXPECT_EQ(Open()->Report(false).size(), static_cast<std::size_t>(kStations * kUnits));
}

TEST_P(StationDatabase, ARecordOfANewerVersionIsRefusedBeforeAnyUnit) {
  Open();
  if (GetParam() == "sqlite") {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((m_dir / "station.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(raw, "UPDATE ethconf_schema SET version = 99", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(raw);
  } else {
    Administer(m_admin, "UPDATE " + m_schema + ".ethconf_schema SET version = 99");
  }
  try {
    Open();
    FAIL() << "a newer record was opened";
  } catch (const TDatabaseError& e) {
    EXPECT_EQ(e.Fault(), TDatabaseFault::NewerSchema);
    EXPECT_NE(std::string(e.what()).find("99"), std::string::npos) << e.what();
  }
}

// A version that is not a plain number is a damaged record, said as such, never read in part.
TEST_P(StationDatabase, ASchemaVersionThatIsNotAPlainNumberIsADamagedRecord) {
  Open();
  if (GetParam() == "postgresql") {
    Administer(m_admin,
               "ALTER TABLE " + m_schema + ".ethconf_schema ALTER COLUMN version TYPE TEXT");
  }
  for (const char* version : {"abc", "99999999999", "1x", "-1", ""}) {
    SCOPED_TRACE(version);
    const std::string update = std::string("UPDATE ethconf_schema SET version = '") + version + "'";
    if (GetParam() == "sqlite") {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open((m_dir / "station.db").c_str(), &raw), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(raw, update.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(raw);
    } else {
      Administer(m_admin, "SET search_path = " + m_schema + "; " + update);
    }
    for (const TRecordUse use : {TRecordUse::Write, TRecordUse::Read}) {
      try {
        OpenStationDatabase(m_url, use);
        ADD_FAILURE() << "a record of version \"" << version << "\" was opened";
      } catch (const TDatabaseError& e) {
        EXPECT_EQ(e.Fault(), TDatabaseFault::Damaged) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::string("\"") + version + "\""), std::string::npos)
            << e.what();
      }
    }
  }
}

// A report reads a station record and changes nothing; a database without one is refused
// before anything is written to it.
TEST_P(StationDatabase, AReadingChangesNothingAndRefusesADatabaseWithoutARecord) {
  try {
    OpenStationDatabase(m_url, TRecordUse::Read);
    ADD_FAILURE() << "an empty database was read as a record";
  } catch (const TDatabaseError& e) {
    // A file that is not there is not made; a schema without the tables gets none.
    EXPECT_EQ(e.Fault(),
              GetParam() == "sqlite" ? TDatabaseFault::Unreachable : TDatabaseFault::NotARecord)
        << e.what();
  }
  if (GetParam() == "sqlite") {
    EXPECT_FALSE(fs::exists(m_dir / "station.db")) << "reading made a file";
  } else {
    PGconn* admin = PQconnectdb(m_admin.c_str());
    PGresult* tables =
        PQexec(admin, ("SELECT 1 FROM pg_tables WHERE schemaname = '" + m_schema + "'").c_str());
    EXPECT_EQ(PQntuples(tables), 0) << "reading made tables";
    PQclear(tables);
    PQfinish(admin);
  }
  Open()->Note(std::nullopt, "A", "COM 5", "port", "");
  EXPECT_EQ(OpenStationDatabase(m_url, TRecordUse::Read)->Report(true).size(), 1U);
  // A reading connection takes no writes, whatever it is asked.
  try {
    OpenStationDatabase(m_url, TRecordUse::Read)->Note(std::nullopt, "A", "COM 5", "port", "");
    ADD_FAILURE() << "a reading wrote";
  } catch (const TDatabaseError& e) {
    EXPECT_EQ(e.Fault(), TDatabaseFault::ReadOnly) << e.what();
  }
  EXPECT_EQ(Open()->Report(true).size(), 1U);
}

// A record written by a version that bound rows by their line: each unit keeps the values its
// latest attempt was given, and the address and REST key among them stay its own.
TEST_P(StationDatabase, ARecordOfVersionOneIsBroughtUpWithItsUnitsValues) {
  const bool sqlite = GetParam() == "sqlite";
  std::vector<std::string> sql =
      SchemaSteps(sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY",
                  sqlite ? "BLOB" : "BYTEA")[0];
  const std::string mac = Unit(1).mac;
  const std::string given = R"({"REST.Key":"k1","Config.IP":"10.0.0.10","Config.DHCP":0})";
  sql.insert(
      sql.end(),
      {"CREATE TABLE ethconf_schema (version INTEGER NOT NULL)",
       "INSERT INTO ethconf_schema (version) VALUES (1)",
       "INSERT INTO units VALUES ('" + mac + "', 'UNIT1', '2.7', 'then')",
       "INSERT INTO allocations VALUES ('row', 'line 2', '" + mac + "', 'then')",
       "INSERT INTO attempts (mac, token, firmware, station, port, started, ended, state,"
       " outcome, verified, assigned) VALUES ('" +
           mac + "', 'UNIT1', '2.7', 'A', 'p', 'then', 'then', 'ended', 'provisioned', 1, '" +
           given + "')"});
  std::string script;
  for (const std::string& statement : sql) {
    script += statement + ";\n";
  }
  if (sqlite) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((m_dir / "station.db").c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  } else {
    Administer(m_admin, "SET search_path TO " + m_schema + ";\n" + script);
  }
  auto db = Open();
  std::map<std::pair<std::string, std::string>, TBinding> bound;
  for (const TBinding& binding : db->Bindings()) {
    bound[{binding.kind, binding.item}] = binding;
  }
  ASSERT_EQ(bound.size(), 3U);
  EXPECT_EQ(bound.at({"row", "line 2"}).values, given);
  EXPECT_EQ(bound.at({"ip", "10.0.0.10"}).mac, mac);
  EXPECT_EQ(bound.at({"key", "k1"}).mac, mac);
  TAllocationOffer offer;
  offer.rowsRequired = true;
  offer.freeRows = {Row("10.0.0.10", "k1")};
  EXPECT_TRUE(db->Begin(Unit(2), "A", "p", offer, kBackup).allocation.exhausted);
  const auto again = db->Begin({mac, "UNIT1", "2.7"}, "A", "p", offer, kBackup);
  EXPECT_EQ(again.allocation.rowValues, given);
  EXPECT_TRUE(again.allocation.conflict.empty()) << again.allocation.conflict;
}

INSTANTIATE_TEST_SUITE_P(Both, StationDatabase, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return param.param; });

// Faults of the SQLite file a technician can meet, each named before any unit is touched.
TEST(StationSqlite, FaultsAreNamedWithTheirKind) {
  std::string pattern = (fs::temp_directory_path() / "ethconf-db-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  { std::ofstream(dir / "garbage.db") << std::string(4096, 'x'); }
  struct TCase {
    std::string url;
    TDatabaseFault fault;
  } cases[] = {
      {"sqlite:" + (dir / "garbage.db").string(), TDatabaseFault::Unreachable},
      {"sqlite:" + (dir / "no-such-folder" / "a.db").string(), TDatabaseFault::Unreachable},
      {"mysql://example", TDatabaseFault::Unreachable},
  };
  for (const TCase& c : cases) {
    try {
      OpenStationDatabase(c.url);
      ADD_FAILURE() << c.url << " opened";
    } catch (const TDatabaseError& e) {
      EXPECT_EQ(e.Fault(), c.fault) << c.url << ": " << e.what();
    }
  }
  // A record this user may only read (root may write anything, so the test makes it so by the
  // file system's own read-only flag only where it can).
  OpenStationDatabase((dir / "ro.db").string());
  fs::permissions(dir / "ro.db", fs::perms::owner_read | fs::perms::group_read);
  if (geteuid() != 0) {
    try {
      OpenStationDatabase((dir / "ro.db").string());
      ADD_FAILURE() << "a read-only record opened";
    } catch (const TDatabaseError& e) {
      EXPECT_EQ(e.Fault(), TDatabaseFault::ReadOnly) << e.what();
    }
  }
  fs::remove_all(dir);
}

// A writer that holds the lock past the wait: the station says so instead of hanging.
TEST(StationSqlite, ALockHeldPastTheWaitIsReported) {
  std::string pattern = (fs::temp_directory_path() / "ethconf-db-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path file = fs::path(pattern) / "locked.db";
  auto db = OpenStationDatabase(file.string());
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    TAllocationOffer offer;
    db->Begin({"02:00:00:00:00:01", "T", "2.7"}, "A", "p", offer, kBackup);
    ADD_FAILURE() << "the record was written past another writer's lock";
  } catch (const TDatabaseError& e) {
    EXPECT_EQ(e.Fault(), TDatabaseFault::Locked) << e.what();
  }
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace ethconf::station

namespace ethconf::station {
namespace {

fs::path TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "ethconf-db-XXXXXX").string();
  EXPECT_NE(mkdtemp(pattern.data()), nullptr);
  return pattern;
}

std::vector<std::string> Tables(const fs::path& file, std::string* journal) {
  sqlite3* raw = nullptr;
  std::vector<std::string> names;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_master ORDER BY name", -1, &statement, nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
  }
  sqlite3_finalize(statement);
  sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &statement, nullptr);
  if (sqlite3_step(statement) == SQLITE_ROW) {
    *journal = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(raw);
  return names;
}

// Another program's SQLite file and an empty file are no station records: a reading refuses
// them by name, and leaves their tables and journal mode as they were.
TEST(StationSqlite, AReadingLeavesAnotherProgramsFileAsItWas) {
  const fs::path dir = TempFolder();
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "other.db").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE invoices (id INTEGER)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  { std::ofstream(dir / "empty.db"); }
  for (const char* name : {"other.db", "empty.db"}) {
    SCOPED_TRACE(name);
    std::string journalBefore;
    const auto before = Tables(dir / name, &journalBefore);
    try {
      OpenStationDatabase((dir / name).string(), TRecordUse::Read);
      ADD_FAILURE() << "read as a station record";
    } catch (const TDatabaseError& e) {
      EXPECT_EQ(e.Fault(), TDatabaseFault::NotARecord) << e.what();
    }
    std::string journalAfter;
    EXPECT_EQ(Tables(dir / name, &journalAfter), before);
    EXPECT_EQ(journalAfter, journalBefore);
  }
  EXPECT_EQ(fs::file_size(dir / "empty.db"), 0U);
  fs::remove_all(dir);
}

// Windows names ignore case: BAZA.DB is a SQLite file as baza.db is.
TEST(StationSqlite, TheDbSuffixIsTakenInAnyCase) {
  const fs::path dir = TempFolder();
  for (const char* name : {"BAZA.DB", "Baza.Db", "baza2.db"}) {
    EXPECT_NO_THROW(OpenStationDatabase((dir / name).string())) << name;
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
  fs::remove_all(dir);
}

// Another user's link in a folder every user may write to (mode 1777, as /tmp) is not followed,
// to the record or to any of SQLite's files beside it: nothing is written where it points.
TEST(StationSqlite, ALinkPlantedInAStickyFolderIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting another user's link needs root";
  }
  const fs::path dir = TempFolder();
  fs::create_directory(dir / "sticky");
  ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
  fs::create_directory(dir / "private");
  ASSERT_EQ(chmod((dir / "private").c_str(), 0700), 0);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    SCOPED_TRACE(std::string("station.db") + suffix);
    const fs::path link = dir / "sticky" / (std::string("station.db") + suffix);
    const fs::path target = dir / "private" / (std::string("target.db") + suffix);
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0);  // nobody's
    try {
      OpenStationDatabase((dir / "sticky" / "station.db").string());
      ADD_FAILURE() << "the link was followed";
    } catch (const TDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(link.string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(dir / "private" / "target.db"));
    fs::remove(link);
  }
  // The same link made by the user who runs the station is followed.
  fs::create_symlink(dir / "private" / "target.db", dir / "sticky" / "station.db");
  EXPECT_NO_THROW(OpenStationDatabase((dir / "sticky" / "station.db").string()));
  EXPECT_TRUE(fs::exists(dir / "private" / "target.db"));
  fs::remove_all(dir);
}

// A password never stands in a URL: it is refused, and neither the refusal nor the record's
// name repeats it, whether libpq could read the URL or not.
TEST(StationPostgres, AUrlWithAPasswordIsRefusedWithoutShowingIt) {
  const std::string host = "?host=/nonexistent-folder";
  for (const std::string& url :
       {"postgresql://station:Tajne-Haslo-77@/nosuchdb" + host,
        "postgresql:///nosuchdb" + host + "&password=Tajne-Haslo-77&user=station",
        std::string("postgres://station:Tajne-Haslo-77@localhost:5432/nosuchdb"),
        std::string("postgresql://station:Tajne%zzHaslo-77@/nosuchdb") + host,
        std::string("postgresql:///nosuchdb") + host + "&password=Tajne%zzHaslo-77"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(DatabaseName(url).find("Tajne"), std::string::npos) << DatabaseName(url);
    EXPECT_EQ(DatabaseName(url).find("Haslo"), std::string::npos) << DatabaseName(url);
    for (const TRecordUse use : {TRecordUse::Write, TRecordUse::Read}) {
      try {
        OpenStationDatabase(url, use);
        ADD_FAILURE() << "opened";
      } catch (const TDatabaseError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.find("Tajne"), std::string::npos) << what;
        EXPECT_EQ(what.find("Haslo"), std::string::npos) << what;
        if (url.find('%') == std::string::npos) {
          EXPECT_NE(what.find("PGPASSWORD"), std::string::npos) << what;
          EXPECT_NE(what.find(".pgpass"), std::string::npos) << what;
        }
      }
    }
  }
  EXPECT_EQ(DatabaseName("postgresql://station:Tajne-Haslo-77@db.example:5433/line?host=/run/pg"
                         "&password=x&sslmode=require"),
            "postgresql://station@db.example:5433/line?host=/run/pg");
}

// The server stops answering (its process serving the station stopped with SIGSTOP): the call
// ends with the cause once the statement's deadline passes, and the connection is not used
// again, so every later call fails at once rather than waiting again.
TEST(StationPostgres, AServerThatStopsAnsweringIsGivenUpOnAtTheStatementDeadline) {
  const std::string base = PostgresBaseUrl();
  if (base.empty()) {
    GTEST_SKIP() << "no PostgreSQL server: run the tests through ctest, which starts one";
  }
  const std::string schema = "stop" + std::to_string(getpid());
  Administer(base, "CREATE SCHEMA " + schema);
  const std::string name = "ethconf-stopped-" + std::to_string(getpid());
  auto db = OpenStationDatabase(base + "&application_name=" + name + "&options=-csearch_path%3D" +
                                schema + "%20-cstatement_timeout%3D500");
  PGconn* admin = PQconnectdb(base.c_str());
  PGresult* found = PQexec(
      admin, ("SELECT pid FROM pg_stat_activity WHERE application_name = '" + name + "'").c_str());
  ASSERT_EQ(PQntuples(found), 1) << PQerrorMessage(admin);
  const pid_t backend = std::atoi(PQgetvalue(found, 0, 0));
  PQclear(found);
  ASSERT_EQ(kill(backend, SIGSTOP), 0);
  try {
    db->Begin({"02:00:00:00:00:01", "T", "2.7"}, "A", "p", TAllocationOffer{}, kBackup);
    ADD_FAILURE() << "a stopped server answered";
  } catch (const TDatabaseError& e) {
    EXPECT_EQ(e.Fault(), TDatabaseFault::Unreachable) << e.what();
    EXPECT_NE(std::string(e.what()).find("did not answer within 3 s"), std::string::npos)
        << e.what();
  }
  try {
    db->Report(true);
    ADD_FAILURE() << "the lost connection was used again";
  } catch (const TDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("did not answer within 3 s"), std::string::npos)
        << e.what();
  }
  kill(backend, SIGCONT);
  db.reset();
  PQclear(PQexec(admin, ("SELECT pg_terminate_backend(" + std::to_string(backend) + ")").c_str()));
  PQclear(PQexec(admin, ("DROP SCHEMA " + schema + " CASCADE").c_str()));
  PQfinish(admin);
}

}  // namespace
}  // namespace ethconf::station
