#pragma once
// The little the station's record needs from a database connection: statements with bound
// parameters, rows of text back, and transactions. SQLite and PostgreSQL each implement it; the
// record's logic is written once above it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/byte_string.h"

namespace ethconf::station {

// A bound parameter: SQL NULL, text, a whole number or bytes. Never pasted into the statement.
using TSqlValue = std::variant<std::monostate, std::string, std::int64_t, ByteString>;
// A result row, each column as text (NULL as nothing).
using TSqlRow = std::vector<std::optional<std::string>>;

class ISqlConnection {
 public:
  virtual ~ISqlConnection() = default;
  // The database's name for messages, without any password.
  virtual std::string Name() const = 0;
  // Runs one statement, "?" marking each parameter in order. Returns its rows, and the number of
  // rows it changed in changed when given. Throws TDatabaseError.
  virtual std::vector<TSqlRow> Run(const std::string& sql,
                                   const std::vector<TSqlValue>& params = {},
                                   std::int64_t* changed = nullptr) = 0;
  // A transaction that takes the write lock at once, so two stations cannot both read the same
  // "next free" item and then both take it.
  virtual void BeginWrite() = 0;
  virtual void Commit() = 0;
  // Never throws: it runs while another error is on its way.
  virtual void Rollback() noexcept = 0;
  // Inside a write transaction: keeps every other station out of schema changes until it ends,
  // so stations that start at once on an empty database do not all create the tables.
  virtual void LockSchema() = 0;
  // Whether a table of that name exists.
  virtual bool HasTable(const std::string& name) = 0;
  // The dialect's auto-numbered key column and byte-string type, for the schema.
  virtual std::string AutoKeyType() const = 0;
  virtual std::string BytesType() const = 0;
};

}  // namespace ethconf::station
