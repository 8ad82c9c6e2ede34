/*
 * Maps each TUnitCode to fixed lowercase text and back through one table, and gives a code for a
 * session outcome that did not succeed. A lookup is a linear scan of the table's 11 entries.
 */
#include "tools/cli/station/unit_outcome.h"

#include <array>
#include <utility>

namespace ethconf::station {
namespace {

// The texts must stay distinct for UnitCodeFromText to give back the code they came from.
constexpr std::array<std::pair<TUnitCode, std::string_view>, 11> kCodes{{
    {TUnitCode::Provisioned, "provisioned"},
    {TUnitCode::Unchanged, "unchanged"},
    {TUnitCode::Mismatch, "mismatch"},
    {TUnitCode::Refused, "refused"},
    {TUnitCode::Timeout, "timeout"},
    {TUnitCode::Port, "port"},
    {TUnitCode::Exhausted, "exhausted"},
    {TUnitCode::Invalid, "invalid"},
    {TUnitCode::Interrupted, "interrupted"},
    {TUnitCode::Skipped, "skipped"},
    {TUnitCode::Identity, "identity"},
}};

}  // namespace

// A value missing from the table reads as "refused".
std::string_view UnitCodeText(TUnitCode code) {
  for (const auto& [c, text] : kCodes) {
    if (c == code) {
      return text;
    }
  }
  return "refused";
}

// Matching is exact and case-sensitive; unknown text gives nothing.
std::optional<TUnitCode> UnitCodeFromText(std::string_view text) {
  for (const auto& [c, t] : kCodes) {
    if (t == text) {
      return c;
    }
  }
  return std::nullopt;
}

bool IsProvisioned(TUnitCode code) {
  return code == TUnitCode::Provisioned || code == TUnitCode::Unchanged;
}

// Success gives Refused, since the function is for chains that did not succeed.
TUnitCode UnitCodeOf(const TSessionOutcome& outcome) {
  switch (outcome.kind) {
    case TOutcomeKind::Refused:
      return TUnitCode::Refused;
    case TOutcomeKind::TimeOut:
      return TUnitCode::Timeout;
    case TOutcomeKind::Interrupted:
      return TUnitCode::Interrupted;
    case TOutcomeKind::Unplugged:
    case TOutcomeKind::PortError:
    case TOutcomeKind::CloseError:
      return TUnitCode::Port;
    case TOutcomeKind::Success:
      break;
  }
  return TUnitCode::Refused;
}

}  // namespace ethconf::station
