#pragma once
// What a manifest row is known by in the record. A row is bound to a unit by its content, never
// by where it stands in the file: its MAC when it has one, else the values no two units may
// share (its address, its REST key), else all its values. Rows added, removed or moved
// therefore never hand one unit's values to another.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/cli/station/unit_manifest.h"

namespace ethconf::station {

// The per-unit fields no two units may hold alike, with the kind the record binds each under:
// Config.IP as "ip", REST.Key as "key".
const std::vector<std::pair<std::string, std::string>>& UniqueFields();

// Sets each row's values (a JSON object by field name) and its key.
void KeyManifestRows(TUnitManifest& manifest);

// The row's unique values as the record binds them: ("ip", "10.0.0.10"), ("key", "...").
std::vector<std::pair<std::string, std::string>> UniqueItems(const TManifestRow& row);

// The fields a row offered now gives otherwise than the values bound with it (both JSON objects
// by field name); empty when the row is as it was bound.
std::vector<std::string> ChangedFields(const std::string& offered, const std::string& bound);

// The value a JSON object of values gives a field, if any.
std::optional<std::string> BoundValue(const std::string& values, const std::string& field);

}  // namespace ethconf::station
