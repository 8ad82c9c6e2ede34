/*
 * Gives each manifest row the JSON text of its values and the key the record binds it by, and
 * reads such JSON texts back. KeyManifestRows sets both. UniqueItems takes the Config.IP and
 * REST.Key values from a row's assignments. ChangedFields and BoundValue parse stored values,
 * where text that is not a JSON object counts as an empty object.
 */
#include "tools/cli/station/manifest_rows.h"

#include <map>

#include "tools/cli/json_text.h"

namespace ethconf::station {
namespace {

using cli::TJsonDocument;

TJsonDocument ValuesDocument(const std::string& values) {
  // Parsing without exceptions gives a discarded value for bad text. That value is not an object,
  // so it becomes {}.
  TJsonDocument document = TJsonDocument::parse(values, nullptr, false);
  return document.is_object() ? document : TJsonDocument::object();
}

// Strings are compared without their quotes, and any other value as its JSON text.
std::string ValueText(const TJsonDocument& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& UniqueFields() {
  static const std::vector<std::pair<std::string, std::string>> fields{{"Config.IP", "ip"},
                                                                       {"REST.Key", "key"}};
  return fields;
}

void KeyManifestRows(TUnitManifest& manifest) {
  // Rows alike in every value are told apart by their count among their like, which no row of
  // another content moves.
  std::map<std::string, int> alike;
  for (TManifestRow& row : manifest.rows) {
    TJsonDocument values = TJsonDocument::object();
    for (const std::string& assignment : row.assignments) {
      // The assignment is split at its first '=', so the value may itself hold '='. A later
      // assignment to the same field overwrites an earlier one.
      const std::size_t equals = assignment.find('=');
      values[assignment.substr(0, equals)] = assignment.substr(equals + 1);
    }
    // A byte the JSON text cannot hold stands as U+FFFD here; the unit's own check of the value
    // refuses it when the row is applied.
    row.values = values.dump(-1, ' ', false, TJsonDocument::error_handler_t::replace);
    if (row.mac) {
      row.key = "MAC " + *row.mac;
      continue;
    }
    const auto unique = UniqueItems(row);
    if (!unique.empty()) {
      for (const auto& [field, kind] : UniqueFields()) {
        if (kind == unique.front().first) {
          row.key = field + "=" + unique.front().second;
        }
      }
      continue;
    }
    // Three rows with identical values V are keyed "V", "V #2" and "V #3".
    const int count = ++alike[row.values];
    row.key = row.values + (count > 1 ? " #" + std::to_string(count) : std::string());
  }
}

std::vector<std::pair<std::string, std::string>> UniqueItems(const TManifestRow& row) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& [field, kind] : UniqueFields()) {
    for (const std::string& assignment : row.assignments) {
      // The '=' must follow the field name directly, so a longer field name that starts with
      // "Config.IP" does not match.
      if (assignment.size() > field.size() && assignment.compare(0, field.size(), field) == 0 &&
          assignment[field.size()] == '=') {
        items.emplace_back(kind, assignment.substr(field.size() + 1));
      }
    }
  }
  return items;
}

std::vector<std::string> ChangedFields(const std::string& offered, const std::string& bound) {
  const TJsonDocument now = ValuesDocument(offered);
  const TJsonDocument then = ValuesDocument(bound);
  std::vector<std::string> changed;
  // Only the fields offered now are checked, so a field dropped from the row does not count as
  // changed.
  for (const auto& [field, value] : now.items()) {
    if (!then.contains(field) || ValueText(then[field]) != ValueText(value)) {
      changed.push_back(field);
    }
  }
  return changed;
}

std::optional<std::string> BoundValue(const std::string& values, const std::string& field) {
  const TJsonDocument document = ValuesDocument(values);
  if (!document.contains(field)) {
    return std::nullopt;
  }
  return ValueText(document[field]);
}

}  // namespace ethconf::station
