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

#include "protocol/device_records.h"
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
  // What the check found worth saying about a manifest it took: the encoding it was read in.
  std::vector<std::string> notes;
  // The rows written for one MAC, by that MAC.
  std::map<std::string, const TManifestRow*> byMac;
  // The rows without a MAC, in file order.
  std::vector<const TManifestRow*> free;
  std::map<std::string, const TManifestRow*> byKey;
};

// A manifest is a few hundred lines, as a spreadsheet exports them; a file far larger is no
// manifest, and is refused before it is read further.
inline constexpr std::size_t kMaxManifestBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxManifestRows = 100000;

// Reads a CSV manifest, whole, before any unit is met: UTF-8 with or without a byte-order mark,
// or, when it is no valid UTF-8, Windows-1250 (a Polish spreadsheet's export), converted and
// noted. The first line names the columns, an optional "MAC" and any fields by the names set
// uses, separated by "," or ";" as that line shows. Quoted values may hold separators and doubled
// quotes; rows whose values are all empty are no units. Every value must pass set's rules over
// the base's file records. Refuses, naming the file, line and column: an unknown column, a bad
// MAC or value, a MAC or an address given twice, a line with more or fewer values than columns,
// and more rows than kMaxManifestRows, as soon as it meets them.
TUnitManifest ParseUnitManifest(std::string_view bytes, const std::string& name,
                                const TDeviceRecords& base = {});
// Refuses a file larger than kMaxManifestBytes without reading past the limit.
TUnitManifest LoadUnitManifest(const std::string& path, const TDeviceRecords& base = {});

// Addresses of a range the site's network cannot give a unit, one run of them for one reason.
struct TSkippedAddresses {
  std::string first;
  std::string last;
  std::string why;  // in the run's language: "the gateway", "outside 10.0.0.0/24", ...
};

struct TAddressRange {
  std::vector<std::string> addresses;  // in order
  std::vector<TSkippedAddresses> skipped;
};

// "10.0.0.10-10.0.0.49": every address from the first to the last, in order, but for the
// network's own address, its broadcast address, its gateway and any address outside it, by the
// site's Config.Mask and Config.Gateway (its Config.IP when it gives no gateway). Refuses a range
// of which no address fits.
TAddressRange ParseAddressRange(std::string_view text, const TEthConfig& site);

}  // namespace ethconf::station
