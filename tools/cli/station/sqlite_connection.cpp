#include "tools/cli/station/sqlite_connection.h"

#include <sqlite3.h>

#include "tools/cli/messages.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::station {
namespace {

// How long a statement waits for another station's write lock before it gives up.
constexpr int kBusyWaitMs = 5000;

TDatabaseFault FaultOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return TDatabaseFault::Locked;
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return TDatabaseFault::ReadOnly;
    case SQLITE_FULL:
      return TDatabaseFault::Full;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
      return TDatabaseFault::Unreachable;
    default:
      return TDatabaseFault::Refused;
  }
}

class TSqliteConnection final : public ISqlConnection {
 public:
  TSqliteConnection(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
  ~TSqliteConnection() override { sqlite3_close_v2(m_db); }
  TSqliteConnection(const TSqliteConnection&) = delete;
  TSqliteConnection& operator=(const TSqliteConnection&) = delete;

  std::string Name() const override { return m_path; }

  std::vector<TSqlRow> Run(const std::string& sql, const std::vector<TSqlValue>& params,
                           std::int64_t* changed) override {
    sqlite3_stmt* raw = nullptr;
    Check(sqlite3_prepare_v2(m_db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    for (std::size_t i = 0; i < params.size(); ++i) {
      Bind(raw, static_cast<int>(i + 1), params[i]);
    }
    std::vector<TSqlRow> rows;
    for (;;) {
      const int step = sqlite3_step(raw);
      if (step == SQLITE_DONE) {
        break;
      }
      if (step != SQLITE_ROW) {
        Check(step);
      }
      TSqlRow row;
      for (int c = 0; c < sqlite3_column_count(raw); ++c) {
        const auto* text = sqlite3_column_text(raw, c);
        if (text == nullptr) {
          row.emplace_back();
        } else {
          row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(raw, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    if (changed != nullptr) {
      *changed = sqlite3_changes(m_db);
    }
    return rows;
  }

  void BeginWrite() override { Run("BEGIN IMMEDIATE", {}, nullptr); }
  void Commit() override { Run("COMMIT", {}, nullptr); }
  void Rollback() noexcept override {
    if (sqlite3_get_autocommit(m_db) == 0) {
      sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  // BEGIN IMMEDIATE has taken the file's write lock already.
  void LockSchema() override {}
  bool HasTable(const std::string& name) override {
    return !Run("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {name}, nullptr)
                .empty();
  }
  std::string AutoKeyType() const override { return "INTEGER PRIMARY KEY AUTOINCREMENT"; }
  std::string BytesType() const override { return "BLOB"; }

 private:
  void Bind(sqlite3_stmt* statement, int index, const TSqlValue& value) {
    int code = SQLITE_OK;
    if (const auto* text = std::get_if<std::string>(&value)) {
      code = sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                               SQLITE_TRANSIENT);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
      code = sqlite3_bind_int64(statement, index, *number);
    } else if (const auto* bytes = std::get_if<ByteString>(&value)) {
      code = sqlite3_bind_blob(statement, index, bytes->data(), static_cast<int>(bytes->size()),
                               SQLITE_TRANSIENT);
    } else {
      code = sqlite3_bind_null(statement, index);
    }
    Check(code);
  }

  void Check(int code) const {
    if (code != SQLITE_OK) {
      throw TDatabaseError(FaultOf(code), sqlite3_errmsg(m_db));
    }
  }

  sqlite3* m_db;
  std::string m_path;
};

}  // namespace

std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  const int code =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (code != SQLITE_OK) {
    const std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close_v2(db);
    throw TDatabaseError(FaultOf(code), text);
  }
  auto connection = std::make_unique<TSqliteConnection>(db, path);
  // A file this user may only read opens read-only without an error; say so before any unit.
  if (sqlite3_db_readonly(db, "main") == 1) {
    throw TDatabaseError(TDatabaseFault::ReadOnly, cli::Tr("the file takes no writes"));
  }
  sqlite3_busy_timeout(db, kBusyWaitMs);
  // WAL lets stations on this machine read while one writes; FULL puts every commit on the disk
  // before it returns, so a record the station went on from survives a power loss.
  ISqlConnection& pragmas = *connection;
  const auto mode = pragmas.Run("PRAGMA journal_mode = WAL");
  if (mode.empty() || !mode[0][0] || *mode[0][0] != "wal") {
    throw TDatabaseError(TDatabaseFault::Refused, cli::Tr("the file cannot be put in WAL mode"));
  }
  pragmas.Run("PRAGMA synchronous = FULL");
  pragmas.Run("PRAGMA foreign_keys = ON");
  return connection;
}

}  // namespace ethconf::station
