#pragma once
// The station's manifest: the per-unit values of a CSV file, and the address range units are
// given addresses from.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"

namespace ethconf::station {

// A manifest or range that cannot be used; the message names the line and what is wrong.
class TManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "02:7D:45:54:7E:01", as the window shows a MAC.
std::string MacText(const TMacAddress& mac);
// A MAC in any case, with colons, dashes or nothing between its bytes.
std::optional<TMacAddress> ParseMac(std::string_view text);

// One data line of the CSV: the unit it is for (none: the next new unit) and its fields as
// "Field=value" assignments, in the columns' order.
struct TManifestRow {
  // What binds it to a unit: its MAC, its unique values or all its values (manifest_rows.h);
  // never where it stands.
  std::string key;
  int line = 0;
  std::optional<std::string> mac;
  std::vector<std::string> assignments;
  // The address the row sets itself (Config.IP), if it does.
  std::optional<std::string> address;
  // Its values as a JSON object by field name, as the record keeps them once bound.
  std::string values;
};

struct TUnitManifest {
  // The file's name as given, and the SHA-256 of its text, kept with every attempt.
  std::string name;
  std::string digest;
  std::vector<TManifestRow> rows;
  // The rows written for one MAC, by that MAC.
  std::map<std::string, const TManifestRow*> byMac;
  // The rows without a MAC, in file order.
  std::vector<const TManifestRow*> free;
  std::map<std::string, const TManifestRow*> byKey;
};

// Reads a CSV manifest: the first line names the columns, an optional "MAC" and any fields by
// the names set uses. Quoted values may hold commas and doubled quotes. Refuses an unknown
// column, a bad MAC, a MAC or an address given twice, and a line with the wrong number of
// values. The field values themselves are checked per unit, when they are applied.
TUnitManifest ParseUnitManifest(std::string_view text, const std::string& name);
TUnitManifest LoadUnitManifest(const std::string& path);

// "10.0.0.10-10.0.0.49": every address from the first to the last, in order.
std::vector<std::string> ParseAddressRange(std::string_view text);

}  // namespace ethconf::station
