#pragma once
// How the station's work on one unit ended, as a value, and its stable code in the report, the
// JSON lines and the record.

#include <optional>
#include <string_view>

#include "session/session_outcome.h"

namespace ethconf::station {

enum class TUnitCode {
  Provisioned,  // written, read back and found as written
  Unchanged,    // held exactly its values already; nothing written
  Mismatch,     // read back other values than were written
  Refused,      // the module refused a record, or the database refused to record the attempt
  Timeout,      // the module stopped answering
  Port,         // the port failed: it did not open, or it went away mid-chain
  Exhausted,    // no manifest row or address was left for the unit
  Invalid,      // the unit's values break a field's rule; nothing written
  Interrupted,  // the station was stopped during the unit
  Skipped,      // failed in an earlier run and not taken again without --retry-failed
  Identity,     // its MAC or token is not that of one unit: nothing written
};

// "provisioned", "unchanged", "mismatch", "refused", "timeout", "port", "exhausted", "invalid",
// "interrupted", "skipped", "identity".
std::string_view UnitCodeText(TUnitCode code);
std::optional<TUnitCode> UnitCodeFromText(std::string_view text);

// Provisioned and unchanged units are done; every other code is a failure.
bool IsProvisioned(TUnitCode code);

// The unit's code for a chain that did not succeed.
TUnitCode UnitCodeOf(const TSessionOutcome& outcome);

}  // namespace ethconf::station
