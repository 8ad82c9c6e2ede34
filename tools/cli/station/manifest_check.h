#pragma once
// A manifest held against the record before any unit is touched: rows that changed since they
// were bound, and values of rows that are bound to another unit, are faults the station refuses
// to start with; and how many rows and addresses no unit holds yet.

#include <optional>
#include <string>
#include <vector>

#include "tools/cli/station/station_database.h"
#include "tools/cli/station/unit_manifest.h"

namespace ethconf::station {

// Each fault names the file and the line: "units.csv line 4: ...".
std::vector<std::string> ManifestFaults(const TUnitManifest& manifest,
                                        const std::vector<TBinding>& bindings);

// The units the station can still give values to: the rows without a MAC that no unit holds
// (and whose values no other unit holds), as far as the range has addresses for those that set
// none; without a manifest, the addresses of the range no unit holds. Nothing without a limit.
std::optional<int> LeftToGive(const TUnitManifest* manifest,
                              const std::vector<std::string>& addresses,
                              const std::vector<TBinding>& bindings);

}  // namespace ethconf::station
