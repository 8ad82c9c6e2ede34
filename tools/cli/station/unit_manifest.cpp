#include "tools/cli/station/unit_manifest.h"

#include <cstdio>
#include <set>

#include "config/file_io.h"
#include "config/utf8_path.h"
#include "protocol/hex_text.h"
#include "tools/cli/file_fields.h"
#include "tools/cli/messages.h"
#include "tools/cli/station/manifest_rows.h"
#include "tools/cli/station/sha256.h"

namespace ethconf::station {
namespace {

// A manifest is a few hundred lines; anything far larger is no manifest.
constexpr std::size_t kMaxManifestBytes = 16 * 1024 * 1024;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Splits the text into records of fields, as RFC 4180 writes them: a quoted field may hold
// commas, line ends and doubled quotes. Each record keeps the line it starts on.
struct TCsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};

std::vector<TCsvRecord> SplitCsv(std::string_view text, const std::string& name) {
  std::vector<TCsvRecord> records;
  TCsvRecord record{1, {}};
  std::string field;
  bool quoted = false;
  bool wasQuoted = false;
  int line = 1;
  const auto endField = [&] {
    record.fields.push_back(wasQuoted ? field : Trimmed(field));
    field.clear();
    wasQuoted = false;
  };
  const auto endRecord = [&] {
    endField();
    // Blank lines carry nothing.
    if (!(record.fields.size() == 1 && record.fields[0].empty())) {
      records.push_back(std::move(record));
    }
    record = TCsvRecord{line, {}};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        line += c == '\n' ? 1 : 0;
        field += c;
      }
    } else if (c == '"' && Trimmed(field).empty()) {
      quoted = true;
      wasQuoted = true;
      field.clear();
    } else if (c == ',') {
      endField();
    } else if (c == '\n') {
      ++line;
      endRecord();
    } else if (c != '\r') {
      field += c;
    }
  }
  if (quoted) {
    throw TManifestError(
        name + ": " +
        cli::Tr("line {1}: a quoted value is not closed", {std::to_string(record.line)}));
  }
  if (!field.empty() || wasQuoted || !record.fields.empty()) {
    endRecord();
  }
  return records;
}

bool IsMacColumn(const std::string& column) {
  return column == "MAC" || column == "mac" || column == "Mac";
}

// The dotted quad as the records keep it, or nothing.
std::optional<std::uint32_t> ParseAddress(std::string_view text) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
      return std::nullopt;
    }
    unsigned part = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      part = part * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
      ++digits;
    }
    if (part > 255 || digits > 3) {
      return std::nullopt;
    }
    value = (value << 8) | part;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') {
        return std::nullopt;
      }
      ++i;
    }
  }
  if (i != text.size()) {
    return std::nullopt;
  }
  return value;
}

std::string AddressText(std::uint32_t value) {
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
         std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

}  // namespace

std::string MacText(const TMacAddress& mac) {
  return HexText(ByteView(mac), ":");
}

std::optional<TMacAddress> ParseMac(std::string_view text) {
  TMacAddress mac{};
  std::size_t i = 0;
  for (std::size_t b = 0; b < mac.size(); ++b) {
    if (b > 0 && i < text.size() && (text[i] == ':' || text[i] == '-')) {
      ++i;
    }
    if (i + 2 > text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0) {
      return std::nullopt;
    }
    mac[b] = static_cast<std::uint8_t>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
    i += 2;
  }
  if (i != text.size()) {
    return std::nullopt;
  }
  return mac;
}

TUnitManifest ParseUnitManifest(std::string_view text, const std::string& name) {
  std::vector<TCsvRecord> records = SplitCsv(text, name);
  const auto error = [&name](int line, const std::string& what) {
    return TManifestError(name + ": " + cli::Tr("line {1}: {2}", {std::to_string(line), what}));
  };
  TUnitManifest manifest;
  manifest.name = name;
  manifest.digest = Sha256Hex(text);
  if (records.empty()) {
    return manifest;
  }
  // Only the four file records' fields may be given per unit.
  std::set<std::string> known;
  for (const cli::TFieldLine& field : cli::FileFieldLines(TDeviceRecords{})) {
    known.insert(field.path);
  }
  const std::vector<std::string>& columns = records[0].fields;
  std::optional<std::size_t> macColumn;
  std::optional<std::size_t> addressColumn;
  std::set<std::string> seenColumns;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (!seenColumns.insert(columns[c]).second) {
      throw error(records[0].line, cli::Tr("the column {1} is named twice", {columns[c]}));
    }
    if (IsMacColumn(columns[c])) {
      macColumn = c;
    } else if (!known.contains(columns[c])) {
      throw error(records[0].line,
                  cli::Tr("unknown column {1}: name MAC or a field as set names it, such as "
                          "Config.IP",
                          {columns[c]}));
    } else if (columns[c] == "Config.IP") {
      addressColumn = c;
    }
  }
  std::set<std::string> addresses;
  manifest.rows.reserve(records.size() - 1);
  for (std::size_t r = 1; r < records.size(); ++r) {
    const TCsvRecord& record = records[r];
    if (record.fields.size() != columns.size()) {
      throw error(record.line,
                  cli::Tr("{1} values for {2} columns",
                          {std::to_string(record.fields.size()), std::to_string(columns.size())}));
    }
    TManifestRow row;
    row.line = record.line;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string& value = record.fields[c];
      if (macColumn == c) {
        if (value.empty()) {
          continue;
        }
        const auto mac = ParseMac(value);
        if (!mac) {
          throw error(record.line, cli::Tr("{1} is no MAC address", {value}));
        }
        row.mac = MacText(*mac);
      } else if (!value.empty()) {
        row.assignments.push_back(columns[c] + "=" + value);
        if (addressColumn == c) {
          row.address = value;
          if (!addresses.insert(value).second) {
            throw error(record.line, cli::Tr("the address {1} is given to two units", {value}));
          }
        }
      }
    }
    manifest.rows.push_back(std::move(row));
  }
  KeyManifestRows(manifest);
  for (const TManifestRow& row : manifest.rows) {
    if (!row.mac) {
      manifest.free.push_back(&row);
    } else if (!manifest.byMac.emplace(*row.mac, &row).second) {
      throw error(row.line, cli::Tr("the MAC {1} has a row already", {*row.mac}));
    }
    // Two rows known by the same unique value would bind it to two units.
    if (!manifest.byKey.emplace(row.key, &row).second) {
      throw error(row.line, cli::Tr("{1} is given to two units", {row.key}));
    }
  }
  return manifest;
}

TUnitManifest LoadUnitManifest(const std::string& path) {
  ByteString bytes;
  const TFileResult read = ReadFileHead(Utf8Path(path), kMaxManifestBytes + 1, bytes);
  if (!read.ok()) {
    throw TManifestError(path + ": " + cli::Tr("cannot read the file: {1}", {read.cause}));
  }
  if (bytes.size() > kMaxManifestBytes) {
    throw TManifestError(path + ": " + cli::Tr("larger than a manifest may be (16 MiB)"));
  }
  std::string text(bytes.begin(), bytes.end());
  // A spreadsheet's export may start with a byte-order mark.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
    text.erase(0, 3);
  }
  return ParseUnitManifest(text, path);
}

std::vector<std::string> ParseAddressRange(std::string_view text) {
  const std::size_t dash = text.find('-');
  const auto first = ParseAddress(text.substr(0, dash));
  const auto last =
      dash == std::string_view::npos ? std::nullopt : ParseAddress(text.substr(dash + 1));
  if (!first || !last) {
    throw TManifestError(
        cli::Tr("'{1}' is no address range such as 10.0.0.10-10.0.0.49", {std::string(text)}));
  }
  if (*last < *first) {
    throw TManifestError(cli::Tr("the range {1} ends before it begins", {std::string(text)}));
  }
  // A range larger than any site is a typing error, not a plan.
  if (*last - *first >= 65536) {
    throw TManifestError(
        cli::Tr("the range {1} holds more than 65536 addresses", {std::string(text)}));
  }
  std::vector<std::string> addresses;
  for (std::uint64_t a = *first; a <= *last; ++a) {
    addresses.push_back(AddressText(static_cast<std::uint32_t>(a)));
  }
  return addresses;
}

}  // namespace ethconf::station
