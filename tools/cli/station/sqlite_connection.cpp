#include "tools/cli/station/sqlite_connection.h"

#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <string_view>

#include "config/file_io.h"
#include "config/utf8_path.h"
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

// SQLite's cause in the run's language; SQLite's own English text for the rare rest.
std::string CauseOf(int code, sqlite3* db) {
  switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return cli::Tr("another writer holds the file");
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return cli::Tr("the file takes no writes");
    case SQLITE_FULL:
      return cli::Tr("the disk is full");
    case SQLITE_CANTOPEN:
      return cli::Tr("the file cannot be opened");
    case SQLITE_NOTADB:
      return cli::Tr("the file is not a SQLite database");
    case SQLITE_CORRUPT:
      return cli::Tr("the file is damaged");
    case SQLITE_IOERR:
      return cli::Tr("the file cannot be read or written");
    default:
      return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  }
}

class TSqliteConnection final : public ISqlConnection {
 public:
  TSqliteConnection(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
  ~TSqliteConnection() override { sqlite3_close_v2(m_db); }
  TSqliteConnection(const TSqliteConnection&) = delete;
  TSqliteConnection& operator=(const TSqliteConnection&) = delete;

  std::string Name() const override { return m_path; }
  sqlite3* Handle() const { return m_db; }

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
      throw TDatabaseError(FaultOf(code), CauseOf(code, m_db));
    }
  }

  sqlite3* m_db;
  std::string m_path;
};

// SQLite follows a link to the file, and names its other files after the name it was given:
// each is checked by the rule a save of a configuration file keeps.
void RefusePlantedLinks(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::string name = path + suffix;
    std::string cause;
    if (!LinksMayBeFollowed(Utf8Path(name), cause)) {
      throw TDatabaseError(TDatabaseFault::Unreachable,
                           cli::Tr("{1} is a link in a folder every user may write to and "
                                   "belongs to another user; it is not followed",
                                   {name}));
    }
  }
}

// Why the file did not open, in words: a missing folder is the usual cause.
std::string OpenCause(int code, sqlite3* db, const std::string& path) {
  std::error_code error;
  const std::filesystem::path folder = Utf8Path(path).parent_path();
  if ((code & 0xFF) == SQLITE_CANTOPEN && !folder.empty() &&
      !std::filesystem::is_directory(folder, error)) {
    return cli::Tr("its folder does not exist");
  }
  if ((code & 0xFF) == SQLITE_CANTOPEN && !std::filesystem::exists(Utf8Path(path), error)) {
    return cli::Tr("no such file");
  }
  return CauseOf(code, db);
}

// Opens the file by its path, or by a URI naming it when one is given.
std::unique_ptr<TSqliteConnection> Opened(const std::string& path, int flags,
                                          const std::string& uri = {}) {
  RefusePlantedLinks(path);
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(uri.empty() ? path.c_str() : uri.c_str(), &db,
                                   uri.empty() ? flags : flags | SQLITE_OPEN_URI, nullptr);
  if (code != SQLITE_OK) {
    const std::string text = OpenCause(code, db, path);
    sqlite3_close_v2(db);
    throw TDatabaseError(FaultOf(code), text);
  }
  sqlite3_busy_timeout(db, kBusyWaitMs);
  return std::make_unique<TSqliteConnection>(db, path);
}

// The path as a SQLite URI asking for the file as it stands, with no locks and no -shm.
std::string ImmutableUri(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const unsigned char c : path) {
    if (std::isalnum(c) != 0 ||
        std::string_view("/-._~").find(static_cast<char>(c)) != std::string_view::npos) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri + "?immutable=1";
}

// A report's reading: nothing is written, not even the journal mode.
std::unique_ptr<ISqlConnection> OpenForReading(const std::string& path) {
  auto connection = Opened(path, SQLITE_OPEN_READONLY);
  try {
    static_cast<ISqlConnection&>(*connection).Run("SELECT COUNT(*) FROM sqlite_master");
    return connection;
  } catch (const TDatabaseError& e) {
    // SQLite says so as a file it cannot open, or as one that takes no writes.
    if (e.Fault() != TDatabaseFault::Unreachable && e.Fault() != TDatabaseFault::ReadOnly) {
      throw;
    }
  }
  // A record in WAL mode is read through its -shm file, which a user who may only read cannot
  // create. With neither it nor a -wal file beside it no station has the record open and every
  // commit is in the file itself: it is read as it stands.
  std::error_code error;
  if (!std::filesystem::exists(Utf8Path(path + "-wal"), error) &&
      !std::filesystem::exists(Utf8Path(path + "-shm"), error)) {
    auto standing = Opened(path, SQLITE_OPEN_READONLY, ImmutableUri(path));
    static_cast<ISqlConnection&>(*standing).Run("SELECT COUNT(*) FROM sqlite_master");
    return standing;
  }
  throw TDatabaseError(
      TDatabaseFault::Unreachable,
      cli::Tr("the record's -wal file is read through its -shm file, which a user who may only "
              "read cannot create: read it while a station has it open, or as a user who may "
              "write to its folder"));
}

}  // namespace

std::unique_ptr<ISqlConnection> OpenSqlite(const std::string& path, TRecordUse use) {
  if (use == TRecordUse::Read) {
    return OpenForReading(path);
  }
  auto connection = Opened(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // A file this user may only read opens read-only without an error; say so before any unit.
  if (sqlite3_db_readonly(connection->Handle(), "main") == 1) {
    throw TDatabaseError(TDatabaseFault::ReadOnly, cli::Tr("the file takes no writes"));
  }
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
