#pragma once
// The station's record of every unit it met: which MAC got which manifest row and address, and
// every attempt with its backup, values and outcome. One interface, two databases: SQLite for a
// station alone, PostgreSQL for several stations sharing one record.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "protocol/byte_string.h"

namespace ethconf::station {

// Why the database failed, so the station can say it in words and decide whether to go on.
enum class TDatabaseFault {
  Unreachable,  // the file or server cannot be opened or reached
  ReadOnly,     // the file or server takes no writes
  Full,         // no room left for the record
  Locked,       // another writer held it past the wait
  NewerSchema,  // written by a newer ethconf, whose records this one cannot read
  NotARecord,   // an empty file, or another program's database: no station record in it
  Damaged,      // a station record whose own tables no longer hold what ethconf wrote
  Refused,      // any other refusal, with the database's own text
};

class TDatabaseError : public std::runtime_error {
 public:
  TDatabaseError(TDatabaseFault fault, const std::string& what)
      : std::runtime_error(what), m_fault(fault) {}
  TDatabaseFault Fault() const { return m_fault; }

 private:
  TDatabaseFault m_fault;
};

// A unit as its status and token replies name it.
struct TUnitIdentity {
  std::string mac;  // "02:7D:45:54:7E:01"
  std::string token;
  std::string firmware;  // "2.7"
};

// A manifest row offered to a unit: the key it is bound by, its values, and the values of it no
// two units may share, each bound to the unit with the row.
struct TOfferedRow {
  std::string key;
  std::string values;                                       // a JSON object by field name
  std::vector<std::pair<std::string, std::string>> unique;  // ("ip", "10.0.0.10"), ("key", ...)
  std::string where;                                        // "units.csv line 7", for messages
};

// What may be handed to a unit that has nothing bound yet.
struct TAllocationOffer {
  // The manifest row written for this MAC; bound to it unless it holds a row already.
  std::optional<TOfferedRow> ownRow;
  // The rows without a MAC, in file order; the first one no unit holds, whose unique values no
  // other unit holds, is bound.
  std::vector<TOfferedRow> freeRows;
  // The addresses a unit may be given, in order; the first one no unit holds is bound. Asked
  // for only when the unit's row does not set the address itself.
  std::vector<std::string> addresses;
  // The station was given rows (a manifest): a unit that gets none is refused as exhausted.
  bool rowsRequired = false;
  // A unit whose latest attempt failed is taken again; otherwise it is skipped, untouched.
  bool retryFailed = false;
  // The manifest's name and SHA-256, kept with the attempt; empty without one.
  std::string manifest;
  std::string manifestDigest;
};

// The allocation a unit holds after Begin: its row's key and values, and its address from the
// range, each bound once.
struct TUnitAllocation {
  std::optional<std::string> row;
  // The row's values as they were bound: what the unit gets, whatever the manifest says now.
  std::optional<std::string> rowValues;
  std::optional<std::string> address;
  // No row or no address was left for a unit that needed one.
  bool exhausted = false;
  // Why the unit may not have what it was offered (its row changed since it was bound, or a
  // value of it is bound to another unit); nothing is bound then and nothing may be written.
  std::string conflict;
};

// How the unit's latest attempt before this one ended.
struct TEarlierAttempt {
  std::string outcome;  // a code, or "writing" for an attempt its station never finished
  std::string station;
};

struct TAttemptStart {
  // The MAC is recorded with another token: this is not the unit the record knows. Nothing was
  // recorded or bound; the token the record holds.
  std::optional<std::string> recordedToken;
  // The unit failed before and is not taken again: no attempt was opened, nothing was bound.
  bool skipped = false;
  // The attempt is recorded as writing: the plan gave values.
  bool writing = false;
  std::int64_t attempt = 0;
  TUnitAllocation allocation;
  std::optional<TEarlierAttempt> earlier;
};

// One row of the report: an attempt, and the unit it was made on.
struct TAttemptRow {
  std::string mac;
  std::string token;
  std::string firmware;
  std::string station;
  std::string port;
  std::string time;     // when it ended, or began if it never ended; UTC, ISO 8601
  std::string outcome;  // a code, or "writing" for an attempt its station never finished
  bool verified = false;
  std::string values;  // the values given, as a JSON object of field names
  std::string detail;  // why it failed, in the language of the run that recorded it
};

// A row, address or REST key bound to a unit.
struct TBinding {
  std::string kind;  // "row", "ip", "key"
  std::string item;
  std::string mac;
  std::string values;  // a row's values as bound; empty for the others
};

class IStationDatabase {
 public:
  virtual ~IStationDatabase() = default;

  // The database's name for messages: its path or its URL without the password.
  virtual std::string Name() const = 0;

  // Decides, inside Begin's transaction once the allocation is known, whether the unit will be
  // written: the values it will be written with (a JSON object by field name), or nothing.
  using TWritePlan = std::function<std::optional<std::string>(const TUnitAllocation& allocation)>;

  // Opens an attempt on the unit, in one transaction: records the unit, ends an attempt an
  // earlier station left unfinished as "interrupted", binds the allocation (or finds the one it
  // already holds), keeps the backup read from it and, when the plan gives values, records that
  // the write with them starts. Returns once the record is durable, so a write may follow.
  virtual TAttemptStart Begin(const TUnitIdentity& unit, const std::string& station,
                              const std::string& port, const TAllocationOffer& offer,
                              ByteView backup, const TWritePlan& plan = {}) = 0;
  virtual void End(std::int64_t attempt, const std::string& outcome, bool verified,
                   const std::string& values, const std::string& detail) = 0;
  // Records a unit that the station could not start on (its port failed, it was skipped).
  virtual void Note(const std::optional<TUnitIdentity>& unit, const std::string& station,
                    const std::string& port, const std::string& outcome,
                    const std::string& detail) = 0;

  // How many rows ("row") or addresses ("ip") are bound to units.
  virtual int BoundCount(const std::string& kind) = 0;
  // Everything bound to units: rows by key with their values, addresses ("ip"), REST keys.
  virtual std::vector<TBinding> Bindings() = 0;

  // The latest attempt of every unit, or every attempt (history), oldest first.
  virtual std::vector<TAttemptRow> Report(bool history) = 0;
};

// What the record is opened for: a station writes it, a report only reads it.
enum class TRecordUse { Write, Read };

// Opens the database a --db argument names: "sqlite:PATH" or a path ending in ".db" (in any
// case) for SQLite, "postgresql://..." (or "postgres://...") for PostgreSQL. For writing it
// creates or upgrades its schema; for reading it changes nothing and refuses a database that
// holds no station record. Throws TDatabaseError.
std::unique_ptr<IStationDatabase> OpenStationDatabase(const std::string& url,
                                                      TRecordUse use = TRecordUse::Write);

// The name messages give the database a --db argument names: the file's path, or the URL with
// any password taken out.
std::string DatabaseName(const std::string& url);

// The time now as the records keep it: "2026-12-13T08:15:02.123Z".
std::string RecordTime();

}  // namespace ethconf::station
