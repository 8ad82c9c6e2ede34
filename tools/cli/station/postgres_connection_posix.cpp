#include <libpq-fe.h>

#include <cstring>

#include "tools/cli/station/postgres_connection.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::station {
namespace {

// How long a connection attempt and a wait for another station's lock may take.
constexpr const char* kConnectSeconds = "5";
constexpr const char* kLockWait = "SET lock_timeout = '5s'";

TDatabaseFault FaultOf(const char* state) {
  if (state == nullptr) {
    return TDatabaseFault::Unreachable;  // no answer from the server at all
  }
  const std::string code(state);
  if (code == "25006") {
    return TDatabaseFault::ReadOnly;
  }
  if (code == "53100") {
    return TDatabaseFault::Full;
  }
  if (code == "55P03" || code == "40P01" || code == "57014") {
    return TDatabaseFault::Locked;
  }
  if (code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0) {
    return TDatabaseFault::Unreachable;
  }
  return TDatabaseFault::Refused;
}

// The database's text on one line, without libpq's trailing line end.
std::string OneLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
    line.pop_back();
  }
  for (char& c : line) {
    if (c == '\n') {
      c = ' ';
    }
  }
  return line;
}

// Notices (an object that already exists, and the like) are not for the technician's screen.
void IgnoreNotice(void*, const char*) {}

class TPostgresConnection final : public ISqlConnection {
 public:
  TPostgresConnection(PGconn* connection, std::string name)
      : m_connection(connection), m_name(std::move(name)) {}
  ~TPostgresConnection() override { PQfinish(m_connection); }
  TPostgresConnection(const TPostgresConnection&) = delete;
  TPostgresConnection& operator=(const TPostgresConnection&) = delete;

  std::string Name() const override { return m_name; }

  std::vector<TSqlRow> Run(const std::string& sql, const std::vector<TSqlValue>& params,
                           std::int64_t* changed) override {
    // libpq numbers its parameters; the station's statements mark them with "?" and hold no
    // question mark otherwise.
    std::string numbered;
    int next = 0;
    for (char c : sql) {
      if (c == '?') {
        numbered += '$';
        numbered += std::to_string(++next);
      } else {
        numbered += c;
      }
    }
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0);
    std::vector<int> formats(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (const auto* text = std::get_if<std::string>(&params[i])) {
        values[i] = text->c_str();
      } else if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
        texts[i] = std::to_string(*number);
        values[i] = texts[i].c_str();
      } else if (const auto* bytes = std::get_if<ByteString>(&params[i])) {
        values[i] = reinterpret_cast<const char*>(bytes->data());
        lengths[i] = static_cast<int>(bytes->size());
        formats[i] = 1;  // binary: a bytea parameter goes as it is
      }
    }
    PGresult* result = PQexecParams(m_connection, numbered.c_str(), static_cast<int>(params.size()),
                                    nullptr, values.data(), lengths.data(), formats.data(), 0);
    const std::unique_ptr<PGresult, void (*)(PGresult*)> owner(result, PQclear);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* state =
          result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
      const char* text = result != nullptr ? PQresultErrorMessage(result) : nullptr;
      throw TDatabaseError(
          FaultOf(state),
          OneLine(text != nullptr && *text != '\0' ? text : PQerrorMessage(m_connection)));
    }
    std::vector<TSqlRow> rows;
    for (int r = 0; r < PQntuples(result); ++r) {
      TSqlRow row;
      for (int c = 0; c < PQnfields(result); ++c) {
        if (PQgetisnull(result, r, c) != 0) {
          row.emplace_back();
        } else {
          row.emplace_back(std::string(PQgetvalue(result, r, c),
                                       static_cast<std::size_t>(PQgetlength(result, r, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    if (changed != nullptr) {
      const char* tuples = PQcmdTuples(result);
      *changed = tuples != nullptr && *tuples != '\0' ? std::stoll(tuples) : 0;
    }
    return rows;
  }

  void BeginWrite() override { Run("BEGIN", {}, nullptr); }
  void Commit() override { Run("COMMIT", {}, nullptr); }
  void Rollback() noexcept override {
    if (PQtransactionStatus(m_connection) != PQTRANS_IDLE) {
      PQclear(PQexec(m_connection, "ROLLBACK"));
    }
  }
  // A lock of the transaction's own, by a number that stands for ethconf's schema.
  void LockSchema() override { Run("SELECT pg_advisory_xact_lock(74686563)", {}, nullptr); }
  bool HasTable(const std::string& name) override {
    return !Run("SELECT 1 FROM pg_catalog.pg_tables WHERE schemaname = current_schema()"
                " AND tablename = ?",
                {name}, nullptr)
                .empty();
  }
  std::string AutoKeyType() const override { return "BIGSERIAL PRIMARY KEY"; }
  std::string BytesType() const override { return "BYTEA"; }

 private:
  PGconn* m_connection;
  std::string m_name;
};

// The URL for messages: libpq's own view of where it connected, with no password in it.
std::string NameOf(PGconn* connection) {
  std::string name = "postgresql://";
  const char* user = PQuser(connection);
  const char* host = PQhost(connection);
  const char* port = PQport(connection);
  const char* db = PQdb(connection);
  if (user != nullptr && *user != '\0') {
    name += std::string(user) + "@";
  }
  name += host != nullptr ? host : "";
  if (port != nullptr && *port != '\0') {
    name += std::string(":") + port;
  }
  return name + "/" + (db != nullptr ? db : "");
}

}  // namespace

std::unique_ptr<ISqlConnection> OpenPostgres(const std::string& url) {
  // The URL comes last, so a connect_timeout it names wins over the station's default.
  const char* keys[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
  const char* values[] = {kConnectSeconds, "ethconf-cli", url.c_str(), nullptr};
  PGconn* connection = PQconnectdbParams(keys, values, 1);
  if (connection == nullptr) {
    throw TDatabaseError(TDatabaseFault::Unreachable, "out of memory");
  }
  if (PQstatus(connection) != CONNECTION_OK) {
    const std::string text = OneLine(PQerrorMessage(connection));
    PQfinish(connection);
    throw TDatabaseError(TDatabaseFault::Unreachable, text);
  }
  PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
  auto owned = std::make_unique<TPostgresConnection>(connection, NameOf(connection));
  owned->Run(kLockWait, {}, nullptr);
  return owned;
}

}  // namespace ethconf::station
