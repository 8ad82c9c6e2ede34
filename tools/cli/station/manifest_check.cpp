/*
 * Checks a manifest against the record's bindings before the station starts. Index splits the
 * bindings into row bindings, found by the row's key or by its MAC, and item bindings ("ip",
 * "key"), found by the item or by the unit that holds it. ManifestFaults looks each row up,
 * reports a bound row whose values changed, and checks the rest with UniqueFault. LeftToGive uses
 * the same index to count the free rows and range addresses that no unit holds yet.
 */
#include "tools/cli/station/manifest_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "tools/cli/messages.h"
#include "tools/cli/station/manifest_rows.h"

namespace ethconf::station {
namespace {

using TItem = std::pair<std::string, std::string>;  // kind, item

struct TBound {
  // Both row maps point into the bindings vector passed to Index, so a TBound must not outlive
  // that vector. Here each one is built and used within a single call.
  std::map<std::string, const TBinding*> rowByKey;
  std::map<std::string, const TBinding*> rowByMac;
  // Maps (kind, item) to the MAC of the unit that holds it.
  std::map<TItem, std::string> holder;
  std::map<TItem, std::string> heldByMac;  // (kind, mac) -> item
};

TBound Index(const std::vector<TBinding>& bindings) {
  TBound bound;
  // When two bindings share a key, the later one overwrites the earlier one in each map.
  for (const TBinding& binding : bindings) {
    if (binding.kind == "row") {
      bound.rowByKey[binding.item] = &binding;
      bound.rowByMac[binding.mac] = &binding;
    } else {
      bound.holder[{binding.kind, binding.item}] = binding.mac;
      bound.heldByMac[{binding.kind, binding.mac}] = binding.item;
    }
  }
  return bound;
}

// Maps a record kind back to its manifest field for messages, so "ip" becomes "Config.IP". A kind
// that is not listed is shown as it is.
std::string FieldOf(const std::string& kind) {
  for (const auto& [field, k] : UniqueFields()) {
    if (k == kind) {
      return field;
    }
  }
  return kind;
}

// Why the row's unique values cannot go to the unit owner (none: any new unit); empty if they can.
std::string UniqueFault(const TManifestRow& row, const std::optional<std::string>& owner,
                        const TBound& bound) {
  for (const auto& [kind, item] : UniqueItems(row)) {
    const auto holder = bound.holder.find({kind, item});
    if (holder != bound.holder.end() && holder->second != owner) {
      return cli::Tr("{1} {2} is bound to the unit {3}", {FieldOf(kind), item, holder->second});
    }
    if (owner) {
      const auto held = bound.heldByMac.find({kind, *owner});
      if (held != bound.heldByMac.end() && held->second != item) {
        return cli::Tr("the unit {1} holds {2} {3} already", {*owner, FieldOf(kind), held->second});
      }
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> ManifestFaults(const TUnitManifest& manifest,
                                        const std::vector<TBinding>& bindings) {
  const TBound bound = Index(bindings);
  std::vector<std::string> faults;
  for (const TManifestRow& row : manifest.rows) {
    const std::string where = cli::Tr("{1} line {2}", {manifest.name, std::to_string(row.line)});
    // A row with a MAC is looked up by that MAC among the row bindings; any other row is looked up
    // by its key.
    const auto& index = row.mac ? bound.rowByMac : bound.rowByKey;
    const auto found = index.find(row.mac ? *row.mac : row.key);
    const TBinding* binding = found == index.end() ? nullptr : found->second;
    if (binding) {
      // A bound row whose values changed is reported once, and the continue skips its unique
      // check. Only unchanged or unbound rows go on to that check.
      const auto changed = ChangedFields(row.values, binding->values);
      if (!changed.empty()) {
        std::string fields;
        for (const std::string& field : changed) {
          fields += (fields.empty() ? "" : ", ") + field;
        }
        faults.push_back(where + ": " +
                         cli::Tr("changed since it was bound to the unit {1} ({2}); the record "
                                 "keeps {3}",
                                 {binding->mac, fields, binding->values}));
        continue;
      }
    }
    // The owner is the row's MAC when it has one, else the unit it is bound to. An unbound row
    // without a MAC has no owner.
    const std::optional<std::string> owner =
        row.mac ? row.mac : (binding ? std::optional<std::string>(binding->mac) : std::nullopt);
    if (const std::string fault = UniqueFault(row, owner, bound); !fault.empty()) {
      faults.push_back(where + ": " + fault);
    }
  }
  return faults;
}

std::optional<int> LeftToGive(const TUnitManifest* manifest,
                              const std::vector<std::string>& addresses,
                              const std::vector<TBinding>& bindings) {
  const TBound bound = Index(bindings);
  // Addresses that any unit holds as "ip" are not left. An address listed twice in the range is
  // counted twice.
  const int addressesLeft = static_cast<int>(
      std::count_if(addresses.begin(), addresses.end(), [&bound](const std::string& address) {
        return !bound.holder.contains({"ip", address});
      }));
  if (manifest == nullptr) {
    // Without a manifest, an empty range means no limit (nullopt); otherwise the count of unheld
    // addresses is returned, which may be 0.
    return addresses.empty() ? std::nullopt : std::optional<int>(addressesLeft);
  }
  int rows = 0;
  int needAddress = 0;
  for (const TManifestRow* row : manifest->free) {
    // A row is skipped when it is already bound by its key, or when some unit holds one of its
    // unique values.
    if (bound.rowByKey.contains(row->key) || !UniqueFault(*row, std::nullopt, bound).empty()) {
      continue;
    }
    ++rows;
    needAddress += row->address ? 0 : 1;
  }
  // Each free row without an address of its own takes one from the range, and each missing address
  // removes one row. Example: 5 rows, 3 needing an address and 1 address left give 5 - 2 = 3. An
  // empty range cuts nothing.
  if (!addresses.empty() && needAddress > addressesLeft) {
    rows -= needAddress - addressesLeft;
  }
  return rows;
}

}  // namespace ethconf::station
