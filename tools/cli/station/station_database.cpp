#include "tools/cli/station/station_database.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>

#include "tools/cli/messages.h"
#include "tools/cli/station/database_schema.h"
#include "tools/cli/station/manifest_rows.h"
#include "tools/cli/station/postgres_connection.h"
#include "tools/cli/station/sqlite_connection.h"
#include "tools/cli/station/unit_outcome.h"

namespace ethconf::station {
namespace {

std::string Text(const std::optional<std::string>& column) {
  return column.value_or("");
}

// A transaction that is rolled back unless it was committed, whatever leaves the scope.
class TWriteTransaction {
 public:
  explicit TWriteTransaction(ISqlConnection& db) : m_db(db) { m_db.BeginWrite(); }
  ~TWriteTransaction() {
    if (!m_committed) {
      m_db.Rollback();
    }
  }
  TWriteTransaction(const TWriteTransaction&) = delete;
  TWriteTransaction& operator=(const TWriteTransaction&) = delete;
  void Commit() {
    m_db.Commit();
    m_committed = true;
  }

 private:
  ISqlConnection& m_db;
  bool m_committed = false;
};

// The record's version as its table holds it: a plain number, or the record is damaged.
int SchemaVersion(ISqlConnection& db) {
  const auto rows = db.Run("SELECT version FROM ethconf_schema");
  if (rows.size() != 1 || !rows[0][0]) {
    throw TDatabaseError(TDatabaseFault::Damaged,
                         cli::Tr("the table ethconf_schema does not hold one version"));
  }
  const std::string& text = *rows[0][0];
  const bool plain = !text.empty() && text.size() <= 9 &&
                     text.find_first_not_of("0123456789") == std::string::npos;
  if (!plain) {
    throw TDatabaseError(
        TDatabaseFault::Damaged,
        cli::Tr("its schema version \"{1}\" is not a plain number", {text.substr(0, 40)}));
  }
  return std::stoi(text);
}

void RefuseNewer(int version) {
  if (version > kSchemaVersion) {
    throw TDatabaseError(TDatabaseFault::NewerSchema,
                         cli::Tr("its records are of version {1}, made by a newer ethconf-cli; "
                                 "this one knows up to version {2}",
                                 {std::to_string(version), std::to_string(kSchemaVersion)}));
  }
}

// A record of version 1 bound rows by their line and kept no values with them: each unit keeps
// the values its latest attempt was given, and the address and REST key among them are bound to
// it, so no row of a manifest hands them to another unit.
void BindRecordedValues(ISqlConnection& db) {
  const auto units = db.Run(
      "SELECT mac, assigned FROM attempts WHERE id IN (SELECT MAX(id) FROM attempts"
      " WHERE mac IS NOT NULL AND assigned <> '{}' GROUP BY mac)");
  const std::string now = RecordTime();
  for (const TSqlRow& unit : units) {
    const std::string mac = Text(unit[0]);
    const std::string values = Text(unit[1]);
    db.Run("UPDATE allocations SET vals = ? WHERE kind = 'row' AND mac = ?", {values, mac});
    for (const auto& [field, kind] : UniqueFields()) {
      if (const auto value = BoundValue(values, field)) {
        db.Run(
            "INSERT INTO allocations (kind, item, mac, bound) VALUES (?, ?, ?, ?)"
            " ON CONFLICT DO NOTHING",
            {kind, *value, mac, now});
      }
    }
  }
  db.Run("UPDATE allocations SET vals = '{}' WHERE kind = 'row' AND vals IS NULL");
}

// Creates the schema, or brings an older one up to this build's version, in one transaction;
// refuses a record of a newer version.
void PrepareSchema(ISqlConnection& db) {
  TWriteTransaction transaction(db);
  db.LockSchema();
  int version = 0;
  if (db.HasTable("ethconf_schema")) {
    version = SchemaVersion(db);
  } else {
    db.Run("CREATE TABLE ethconf_schema (version INTEGER NOT NULL)");
    db.Run("INSERT INTO ethconf_schema (version) VALUES (0)");
  }
  RefuseNewer(version);
  const auto steps = SchemaSteps(db.AutoKeyType(), db.BytesType());
  for (int v = version + 1; v <= kSchemaVersion; ++v) {
    for (const std::string& statement : steps[static_cast<std::size_t>(v - 1)]) {
      db.Run(statement);
    }
    if (v == 2 && version > 0) {
      BindRecordedValues(db);
    }
  }
  if (version != kSchemaVersion) {
    db.Run("UPDATE ethconf_schema SET version = ?", {std::int64_t{kSchemaVersion}});
  }
  transaction.Commit();
}

// A report changes nothing: the record must already be one of this build's version.
void CheckSchema(ISqlConnection& db) {
  if (!db.HasTable("ethconf_schema")) {
    throw TDatabaseError(TDatabaseFault::NotARecord,
                         cli::Tr("it holds no station record (no table ethconf_schema)"));
  }
  const int version = SchemaVersion(db);
  RefuseNewer(version);
  if (version < kSchemaVersion) {
    throw TDatabaseError(
        TDatabaseFault::NotARecord,
        cli::Tr("its records are of version {1}; a provision run brings them up to version {2}",
                {std::to_string(version), std::to_string(kSchemaVersion)}));
  }
}

// Binds to the unit the first item of candidates that no unit holds, or finds the one it holds.
// Items another station takes meanwhile are passed over: the key's uniqueness settles the race.
std::optional<std::string> Bind(ISqlConnection& db, const std::string& kind, const std::string& mac,
                                const std::vector<std::string>& candidates) {
  const auto held = db.Run("SELECT item FROM allocations WHERE kind = ? AND mac = ?", {kind, mac});
  if (!held.empty()) {
    return held[0][0];
  }
  std::set<std::string> taken;
  for (const TSqlRow& row : db.Run("SELECT item FROM allocations WHERE kind = ?", {kind})) {
    taken.insert(Text(row[0]));
  }
  for (const std::string& item : candidates) {
    if (taken.contains(item)) {
      continue;
    }
    std::int64_t inserted = 0;
    db.Run(
        "INSERT INTO allocations (kind, item, mac, bound) VALUES (?, ?, ?, ?)"
        " ON CONFLICT DO NOTHING",
        {kind, item, mac, RecordTime()}, &inserted);
    if (inserted == 1) {
      return item;
    }
  }
  return std::nullopt;
}

class TSqlStationDatabase final : public IStationDatabase {
 public:
  TSqlStationDatabase(std::unique_ptr<ISqlConnection> db, TRecordUse use) : m_db(std::move(db)) {
    if (use == TRecordUse::Write) {
      PrepareSchema(*m_db);
    } else {
      CheckSchema(*m_db);
    }
  }

  std::string Name() const override { return m_db->Name(); }

  TAttemptStart Begin(const TUnitIdentity& unit, const std::string& station,
                      const std::string& port, const TAllocationOffer& offer, ByteView backup,
                      const TWritePlan& plan) override {
    TWriteTransaction transaction(*m_db);
    const std::string now = RecordTime();
    TAttemptStart start;
    // A MAC is one unit with one token: another token under it is another unit claiming it.
    const auto known = m_db->Run("SELECT token FROM units WHERE mac = ?", {unit.mac});
    // A unit met before only by its MAC (its read ended before its token) takes its token now.
    if (!known.empty() && !Text(known[0][0]).empty() && Text(known[0][0]) != unit.token) {
      start.recordedToken = Text(known[0][0]);
      return start;  // the transaction is rolled back: nothing of this unit changes
    }
    m_db->Run(
        "INSERT INTO units (mac, token, firmware, first_seen) VALUES (?, ?, ?, ?)"
        " ON CONFLICT (mac) DO UPDATE SET firmware = excluded.firmware,"
        " token = CASE WHEN units.token = '' THEN excluded.token ELSE units.token END",
        {unit.mac, unit.token, unit.firmware, now});
    const auto latest = m_db->Run(
        "SELECT state, outcome, station FROM attempts WHERE mac = ? ORDER BY id DESC LIMIT 1",
        {unit.mac});
    if (!latest.empty()) {
      const bool ended = Text(latest[0][0]) == "ended";
      start.earlier =
          TEarlierAttempt{ended ? Text(latest[0][1]) : Text(latest[0][0]), Text(latest[0][2])};
      const auto code = UnitCodeFromText(start.earlier->outcome);
      // A unit refused for its identity was another unit using its MAC: it is no failure of
      // this one.
      if (ended && !offer.retryFailed && code && !IsProvisioned(*code) &&
          *code != TUnitCode::Interrupted && *code != TUnitCode::Identity) {
        start.skipped = true;
        return start;  // the transaction is rolled back: nothing of this unit changes
      }
    }
    // An attempt whose station stopped before it ended is over: this one takes its place.
    m_db->Run(
        "UPDATE attempts SET state = 'ended', outcome = 'interrupted', ended = ?,"
        " detail = 'its station stopped before the attempt ended' WHERE mac = ? AND"
        " state <> 'ended'",
        {now, unit.mac});

    BindUnit(unit.mac, offer, start.allocation, now);
    const TUnitAllocation& allocation = start.allocation;
    const std::optional<std::string> values =
        plan && allocation.conflict.empty() ? plan(allocation) : std::nullopt;
    start.writing = values.has_value();
    const auto id = m_db->Run(
        "INSERT INTO attempts (mac, token, firmware, station, port, started, state, assigned,"
        " backup, manifest, manifest_digest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " RETURNING id",
        {unit.mac, unit.token, unit.firmware, station, port, now,
         std::string(values ? "writing" : "begun"), values.value_or("{}"),
         ByteString(backup.begin(), backup.end()), offer.manifest, offer.manifestDigest});
    start.attempt = std::stoll(Text(id.at(0).at(0)));
    transaction.Commit();
    return start;
  }

  void End(std::int64_t attempt, const std::string& outcome, bool verified,
           const std::string& values, const std::string& detail) override {
    m_db->Run(
        "UPDATE attempts SET state = 'ended', outcome = ?, verified = ?, assigned = ?,"
        " detail = ?, ended = ? WHERE id = ?",
        {outcome, std::int64_t{verified ? 1 : 0}, values, detail, RecordTime(), attempt});
  }

  void Note(const std::optional<TUnitIdentity>& unit, const std::string& station,
            const std::string& port, const std::string& outcome,
            const std::string& detail) override {
    const std::string now = RecordTime();
    TSqlValue mac;
    if (unit) {
      m_db->Run(
          "INSERT INTO units (mac, token, firmware, first_seen) VALUES (?, ?, ?, ?)"
          " ON CONFLICT (mac) DO NOTHING",
          {unit->mac, unit->token, unit->firmware, now});
      mac = unit->mac;
    }
    m_db->Run(
        "INSERT INTO attempts (mac, token, firmware, station, port, started, ended, state,"
        " outcome, detail) VALUES (?, ?, ?, ?, ?, ?, ?, 'ended', ?, ?)",
        {mac, unit ? unit->token : std::string(), unit ? unit->firmware : std::string(), station,
         port, now, now, outcome, detail});
  }

  int BoundCount(const std::string& kind) override {
    const auto rows = m_db->Run("SELECT COUNT(*) FROM allocations WHERE kind = ?", {kind});
    return rows.empty() ? 0 : std::stoi(Text(rows[0][0]));
  }

  std::vector<TBinding> Bindings() override {
    std::vector<TBinding> bindings;
    for (const TSqlRow& row :
         m_db->Run("SELECT kind, item, mac, COALESCE(vals, '') FROM allocations ORDER BY bound")) {
      bindings.push_back({Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3])});
    }
    return bindings;
  }

  std::vector<TAttemptRow> Report(bool history) override {
    const std::string columns =
        "SELECT COALESCE(mac, ''), token, firmware, station, port, COALESCE(ended, started),"
        " CASE WHEN state = 'ended' THEN outcome ELSE state END, verified, assigned,"
        " COALESCE(detail, '') FROM attempts";
    const std::string sql =
        history ? columns + " ORDER BY id"
                : columns +
                      " WHERE id IN (SELECT MAX(id) FROM attempts WHERE mac IS NOT NULL"
                      " GROUP BY mac) ORDER BY id";
    std::vector<TAttemptRow> rows;
    for (const TSqlRow& row : m_db->Run(sql)) {
      rows.push_back({Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3]), Text(row[4]),
                      Text(row[5]), Text(row[6]), Text(row[7]) == "1", Text(row[8]), Text(row[9])});
    }
    return rows;
  }

 private:
  // The unit holding the item of that kind, if one does.
  std::optional<std::string> Holder(const std::string& kind, const std::string& item) {
    const auto rows =
        m_db->Run("SELECT mac FROM allocations WHERE kind = ? AND item = ?", {kind, item});
    return rows.empty() ? std::nullopt : rows[0][0];
  }
  // The item of that kind the unit holds, if it holds one.
  std::optional<std::string> Held(const std::string& kind, const std::string& mac) {
    const auto rows =
        m_db->Run("SELECT item FROM allocations WHERE kind = ? AND mac = ?", {kind, mac});
    return rows.empty() ? std::nullopt : rows[0][0];
  }

  // Why the row's unique values cannot go to the unit: one is bound to another unit, or the
  // unit holds another of its kind. Empty when they can.
  std::string UniqueConflict(const std::string& mac, const TOfferedRow& row) {
    for (const auto& [kind, item] : row.unique) {
      const std::string field = FieldOfKind(kind);
      if (const auto holder = Holder(kind, item); holder && *holder != mac) {
        return cli::Tr("{1}: {2} {3} is bound to the unit {4}", {row.where, field, item, *holder});
      }
      if (const auto held = Held(kind, mac); held && *held != item) {
        return cli::Tr("{1}: the unit holds {2} {3} already, not {4}",
                       {row.where, field, *held, item});
      }
    }
    return {};
  }

  static std::string FieldOfKind(const std::string& kind) {
    for (const auto& [field, k] : UniqueFields()) {
      if (k == kind) {
        return field;
      }
    }
    return kind;
  }

  // Binds the row and its unique values to the unit, inside Begin's transaction.
  void BindRow(const std::string& mac, const TOfferedRow& row, const std::string& now) {
    m_db->Run("INSERT INTO allocations (kind, item, mac, bound, vals) VALUES ('row', ?, ?, ?, ?)",
              {row.key, mac, now, row.values});
    for (const auto& [kind, item] : row.unique) {
      m_db->Run(
          "INSERT INTO allocations (kind, item, mac, bound) VALUES (?, ?, ?, ?)"
          " ON CONFLICT DO NOTHING",
          {kind, item, mac, now});
    }
  }

  // The unit's row and address: those it holds, or the first offered that no unit holds.
  void BindUnit(const std::string& mac, const TAllocationOffer& offer, TUnitAllocation& allocation,
                const std::string& now) {
    const auto held = m_db->Run(
        "SELECT item, COALESCE(vals, '{}') FROM allocations WHERE kind = 'row' AND mac = ?", {mac});
    if (!held.empty()) {
      // A unit keeps the values it was bound with; a row that says otherwise now is refused.
      allocation.row = Text(held[0][0]);
      allocation.rowValues = Text(held[0][1]);
      std::vector<const TOfferedRow*> offered;
      if (offer.ownRow) {
        offered.push_back(&*offer.ownRow);
      }
      for (const TOfferedRow& row : offer.freeRows) {
        if (row.key == *allocation.row) {
          offered.push_back(&row);
        }
      }
      for (const TOfferedRow* row : offered) {
        const auto changed = ChangedFields(row->values, *allocation.rowValues);
        if (!changed.empty()) {
          std::string fields;
          for (const std::string& field : changed) {
            fields += (fields.empty() ? "" : ", ") + field;
          }
          allocation.conflict =
              cli::Tr("{1} changed since it was bound to this unit ({2}); the unit keeps {3}",
                      {row->where, fields, *allocation.rowValues});
          return;
        }
      }
    } else if (offer.ownRow) {
      allocation.conflict = UniqueConflict(mac, *offer.ownRow);
      if (!allocation.conflict.empty()) {
        return;
      }
      BindRow(mac, *offer.ownRow, now);
      allocation.row = offer.ownRow->key;
      allocation.rowValues = offer.ownRow->values;
    } else if (offer.rowsRequired) {
      // A row another unit holds, or whose unique values another unit holds, is passed over.
      for (const TOfferedRow& row : offer.freeRows) {
        if (Holder("row", row.key) || !UniqueConflict(mac, row).empty()) {
          continue;
        }
        BindRow(mac, row, now);
        allocation.row = row.key;
        allocation.rowValues = row.values;
        break;
      }
      if (!allocation.row) {
        allocation.exhausted = true;
        return;
      }
    }
    // A row that sets the address itself takes none from the range.
    const bool ownAddress =
        allocation.rowValues && BoundValue(*allocation.rowValues, "Config.IP").has_value();
    if (!ownAddress && !offer.addresses.empty()) {
      allocation.address = Bind(*m_db, "ip", mac, offer.addresses);
      allocation.exhausted = !allocation.address;
    }
  }

  std::unique_ptr<ISqlConnection> m_db;
};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

bool IsPostgresUrl(const std::string& url) {
  return StartsWith(url, "postgresql://") || StartsWith(url, "postgres://");
}

// The SQLite file a --db argument names, or nothing. Windows names ignore case, so ".DB" is as
// good as ".db" everywhere.
std::optional<std::string> SqlitePath(const std::string& url) {
  if (StartsWith(url, "sqlite:")) {
    return url.substr(7);
  }
  std::string suffix = url.size() > 3 ? url.substr(url.size() - 3) : std::string();
  for (char& c : suffix) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (suffix == ".db") {
    return url;
  }
  return std::nullopt;
}

// The URL's query parameters that may be shown: where and as whom, never what proves it.
bool ShownParameter(const std::string& parameter) {
  for (const char* key : {"host=", "hostaddr=", "port=", "user=", "dbname="}) {
    if (StartsWith(parameter, key)) {
      return true;
    }
  }
  return false;
}

std::string UrlWithoutPassword(const std::string& url) {
  const std::size_t start = url.find("://") + 3;
  const std::size_t query = url.find('?', start);
  std::string name = url.substr(0, query);
  const std::size_t at = name.rfind('@');
  const std::size_t colon = name.find(':', start);
  if (at != std::string::npos && at > start && colon != std::string::npos && colon < at) {
    name.erase(colon, at - colon);
  }
  if (query == std::string::npos) {
    return name;
  }
  std::string kept;
  std::size_t from = query + 1;
  while (from <= url.size()) {
    std::size_t end = url.find('&', from);
    if (end == std::string::npos) {
      end = url.size();
    }
    const std::string parameter = url.substr(from, end - from);
    if (ShownParameter(parameter)) {
      kept += (kept.empty() ? "?" : "&") + parameter;
    }
    from = end + 1;
  }
  return name + kept;
}

}  // namespace

std::unique_ptr<IStationDatabase> OpenStationDatabase(const std::string& url, TRecordUse use) {
  if (IsPostgresUrl(url)) {
    return std::make_unique<TSqlStationDatabase>(OpenPostgres(url, use), use);
  }
  if (const auto path = SqlitePath(url)) {
    return std::make_unique<TSqlStationDatabase>(OpenSqlite(*path, use), use);
  }
  throw TDatabaseError(TDatabaseFault::Unreachable,
                       cli::Tr("not a database: give sqlite:PATH, a path ending in .db or a "
                               "postgresql:// URL"));
}

std::string DatabaseName(const std::string& url) {
  if (IsPostgresUrl(url)) {
    return UrlWithoutPassword(url);
  }
  return SqlitePath(url).value_or(url);
}

std::string RecordTime() {
  using namespace std::chrono;
  const auto now = time_point_cast<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[40];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ld.%03ldZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
      static_cast<long>(time.seconds().count()), static_cast<long>(time.subseconds().count()));
  return text;
}

}  // namespace ethconf::station
