#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/cli/interrupts.h"
#include "tools/cli/messages.h"
#include "tools/cli/station/postgres_connection.h"
#include "tools/cli/station/station_database.h"

namespace ethconf::station {
namespace {

using std::chrono::milliseconds;
using TClock = std::chrono::steady_clock;

// The station's defaults for the settings a URL may give itself. A server that stops answering
// is given up on after these, so the station never waits for good: a connection attempt, one
// statement (the server ends it itself; the station waits a little longer for that answer) and
// the network, whose keepalives and unacknowledged data tell a dead peer on TCP.
constexpr int kConnectSeconds = 10;
constexpr int kStatementMs = 10000;
constexpr milliseconds kAnswerMargin{2000};
constexpr const char* kKeepalivesIdle = "5";
constexpr const char* kKeepalivesInterval = "2";
constexpr const char* kKeepalivesCount = "3";
constexpr const char* kTcpUserTimeoutMs = "10000";
// After Ctrl+C or SIGTERM a statement already sent is given this long for its answer, so a
// server that answers still gets every outcome; a server that does not is not waited for.
constexpr milliseconds kAfterInterrupt{1000};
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

// The parts of a URL that prove who connects: the password after "user:" and any password=.
std::vector<std::string> Secrets(const std::string& url) {
  std::vector<std::string> secrets;
  const std::size_t start = url.find("://");
  if (start != std::string::npos) {
    const std::size_t end = url.find_first_of("/?", start + 3);
    const std::string authority = url.substr(start + 3, end - (start + 3));
    const std::size_t at = authority.rfind('@');
    const std::size_t colon = authority.find(':');
    if (at != std::string::npos && colon < at) {
      secrets.push_back(authority.substr(colon + 1, at - colon - 1));
    }
  }
  for (std::size_t key = url.find("password="); key != std::string::npos;
       key = url.find("password=", key + 1)) {
    const std::size_t value = key + 9;
    secrets.push_back(url.substr(value, url.find('&', value) - value));
  }
  secrets.push_back(url);
  return secrets;
}

// libpq's text on one line, without its trailing line end, and without any piece of the URL that
// proves who connects: a message may quote the part of the URL it could not read.
std::string OneLine(const char* text, const std::string& url) {
  std::string line = text != nullptr ? text : "";
  for (const std::string& secret : Secrets(url)) {
    for (std::size_t at = secret.empty() ? std::string::npos : line.find(secret);
         at != std::string::npos; at = line.find(secret, at + 3)) {
      line.replace(at, secret.size(), "***");
    }
  }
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

// The time one exchange with the server may take, cut short by Ctrl+C or SIGTERM.
class TDeadline {
 public:
  TDeadline(milliseconds limit, milliseconds afterInterrupt)
      : m_limit(limit), m_end(TClock::now() + limit), m_afterInterrupt(afterInterrupt) {
    if (cli::InterruptSignal() != 0) {
      Interrupted();
    }
  }

  // Waits until the socket is ready for the events; false once the deadline has passed.
  bool Wait(int socket, short events) {
    for (;;) {
      const auto left = std::chrono::ceil<milliseconds>(m_end - TClock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd fds[2] = {{socket, events, 0}, {cli::InterruptDescriptor(), POLLIN, 0}};
      const nfds_t count = m_interrupted || fds[1].fd < 0 ? 1 : 2;
      const int ready = ::poll(fds, count, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
        return false;
      }
      if (count == 2 && (fds[1].revents & POLLIN) != 0) {
        Interrupted();
      } else if (ready > 0 && fds[0].revents != 0) {
        return true;
      }
    }
  }

  // Why the wait ended without an answer.
  std::string Cause() const {
    if (m_interrupted) {
      return cli::Tr("the server did not answer before the station stopped");
    }
    return cli::Tr("the server did not answer within {1} s",
                   {std::to_string((m_limit.count() + 999) / 1000)});
  }

 private:
  void Interrupted() {
    m_interrupted = true;
    m_end = std::min(m_end, TClock::now() + m_afterInterrupt);
  }

  milliseconds m_limit;
  TClock::time_point m_end;
  milliseconds m_afterInterrupt;
  bool m_interrupted = false;
};

class TPostgresConnection final : public ISqlConnection {
 public:
  TPostgresConnection(PGconn* connection, std::string name, std::string url)
      : m_connection(connection), m_name(std::move(name)), m_url(std::move(url)) {}
  ~TPostgresConnection() override { PQfinish(m_connection); }
  TPostgresConnection(const TPostgresConnection&) = delete;
  TPostgresConnection& operator=(const TPostgresConnection&) = delete;

  std::string Name() const override { return m_name; }

  // How long the station waits for a statement's answer: the server's own limit, and a margin
  // for its answer to arrive.
  void SetStatementLimit(milliseconds limit) { m_statementWait = limit + kAnswerMargin; }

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
    const std::unique_ptr<PGresult, void (*)(PGresult*)> owner(
        Exchange(numbered, static_cast<int>(params.size()), values.data(), lengths.data(),
                 formats.data()),
        PQclear);
    PGresult* result = owner.get();
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* state =
          result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
      const char* text = result != nullptr ? PQresultErrorMessage(result) : nullptr;
      throw TDatabaseError(
          FaultOf(state),
          OneLine(text != nullptr && *text != '\0' ? text : PQerrorMessage(m_connection), m_url));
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
    if (!m_lost.empty() || PQtransactionStatus(m_connection) == PQTRANS_IDLE) {
      return;
    }
    try {
      Run("ROLLBACK", {}, nullptr);
    } catch (const std::exception&) {
      // The server ends the transaction itself when the connection goes.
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
  // Sends one statement and waits for its answer without ever blocking past the deadline. A
  // connection whose answer did not come is not used again: the server may still be in the
  // middle of the statement.
  PGresult* Exchange(const std::string& sql, int count, const char* const* values,
                     const int* lengths, const int* formats) {
    if (!m_lost.empty()) {
      throw TDatabaseError(TDatabaseFault::Unreachable, m_lost);
    }
    if (PQsendQueryParams(m_connection, sql.c_str(), count, nullptr, values, lengths, formats, 0) ==
        0) {
      Lose(OneLine(PQerrorMessage(m_connection), m_url));
    }
    TDeadline deadline(m_statementWait, kAfterInterrupt);
    for (;;) {
      const int flushed = PQflush(m_connection);
      if (flushed == 0) {
        break;
      }
      if (flushed < 0 || !deadline.Wait(PQsocket(m_connection), POLLIN | POLLOUT)) {
        Lose(flushed < 0 ? OneLine(PQerrorMessage(m_connection), m_url) : deadline.Cause());
      }
      PQconsumeInput(m_connection);
    }
    PGresult* first = nullptr;
    for (;;) {
      while (PQisBusy(m_connection) != 0) {
        if (!deadline.Wait(PQsocket(m_connection), POLLIN)) {
          PQclear(first);
          Lose(deadline.Cause());
        }
        if (PQconsumeInput(m_connection) == 0) {
          PQclear(first);
          Lose(OneLine(PQerrorMessage(m_connection), m_url));
        }
      }
      PGresult* result = PQgetResult(m_connection);
      if (result == nullptr) {
        return first;
      }
      if (first == nullptr) {
        first = result;
      } else {
        PQclear(result);
      }
    }
  }

  [[noreturn]] void Lose(const std::string& cause) {
    m_lost = cause;
    throw TDatabaseError(TDatabaseFault::Unreachable, cause);
  }

  PGconn* m_connection;
  std::string m_name;
  std::string m_url;
  milliseconds m_statementWait = milliseconds(kStatementMs) + kAnswerMargin;
  // Why the connection can no longer be used; empty while it can.
  std::string m_lost;
};

// The name for messages: libpq's own view of where it connected, with no password in it.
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

// A password in the URL would stand in the process list (ps) and in shell histories for every
// user of the machine to read: libpq takes it from PGPASSWORD or ~/.pgpass instead.
void RefusePassword(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    const std::string text = OneLine(error, url);
    PQfreemem(error);
    throw TDatabaseError(TDatabaseFault::Unreachable, text);
  }
  bool password = false;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    password = password || (std::strcmp(option->keyword, "password") == 0 &&
                            option->val != nullptr && *option->val != '\0');
  }
  PQconninfoFree(options);
  if (password) {
    throw TDatabaseError(TDatabaseFault::Unreachable,
                         cli::Tr("the URL holds a password, which every user of this machine "
                                 "could read in the list of processes; give it in PGPASSWORD "
                                 "or ~/.pgpass instead"));
  }
}

// The connect_timeout the connection goes by: the URL's, or the station's.
int ConnectSeconds(PGconn* connection) {
  int seconds = 0;
  PQconninfoOption* options = PQconninfo(connection);
  for (const PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
       ++option) {
    if (std::strcmp(option->keyword, "connect_timeout") == 0 && option->val != nullptr) {
      seconds = std::atoi(option->val);
    }
  }
  PQconninfoFree(options);
  return seconds > 0 ? seconds : kConnectSeconds;
}

// Connects without blocking past the connect timeout, and ends at once on Ctrl+C or SIGTERM.
PGconn* Connect(const std::string& url) {
  const std::string connectSeconds = std::to_string(kConnectSeconds);
  // The URL comes last, so a setting it names wins over the station's default.
  const char* keys[] = {"connect_timeout",           "keepalives",       "keepalives_idle",
                        "keepalives_interval",       "keepalives_count", "tcp_user_timeout",
                        "fallback_application_name", "dbname",           nullptr};
  const char* values[] = {connectSeconds.c_str(),
                          "1",
                          kKeepalivesIdle,
                          kKeepalivesInterval,
                          kKeepalivesCount,
                          kTcpUserTimeoutMs,
                          "ethconf-cli",
                          url.c_str(),
                          nullptr};
  PGconn* connection = PQconnectStartParams(keys, values, 1);
  if (connection == nullptr) {
    throw TDatabaseError(TDatabaseFault::Unreachable, "out of memory");
  }
  const auto fail = [&](const std::string& text) {
    PQfinish(connection);
    throw TDatabaseError(TDatabaseFault::Unreachable, text);
  };
  TDeadline deadline(std::chrono::seconds(ConnectSeconds(connection)), milliseconds(0));
  PostgresPollingStatusType polling =
      PQstatus(connection) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (polling != PGRES_POLLING_OK) {
    if (polling == PGRES_POLLING_FAILED) {
      fail(OneLine(PQerrorMessage(connection), url));
    }
    if (!deadline.Wait(PQsocket(connection), polling == PGRES_POLLING_READING ? POLLIN : POLLOUT)) {
      fail(deadline.Cause());
    }
    polling = PQconnectPoll(connection);
  }
  if (PQsetnonblocking(connection, 1) != 0) {
    fail(OneLine(PQerrorMessage(connection), url));
  }
  return connection;
}

}  // namespace

std::unique_ptr<ISqlConnection> OpenPostgres(const std::string& url, TRecordUse use) {
  RefusePassword(url);
  PGconn* connection = Connect(url);
  PQsetNoticeProcessor(connection, IgnoreNotice, nullptr);
  auto owned = std::make_unique<TPostgresConnection>(connection, NameOf(connection), url);
  ISqlConnection& session = *owned;
  session.Run(kLockWait);
  // The server ends a statement past its statement_timeout; none set (0) gets the station's.
  const auto limit =
      session.Run("SELECT setting FROM pg_catalog.pg_settings WHERE name = 'statement_timeout'");
  int statementMs = limit.empty() || !limit[0][0] ? 0 : std::atoi(limit[0][0]->c_str());
  if (statementMs <= 0) {
    statementMs = kStatementMs;
    session.Run("SET statement_timeout = " + std::to_string(statementMs));
  }
  owned->SetStatementLimit(milliseconds(statementMs));
  if (use == TRecordUse::Read) {
    // A report reads: the server refuses any write this connection might make.
    session.Run("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  }
  return owned;
}

}  // namespace ethconf::station
