/*
 * Turns a manifest file's bytes into checked rows, and a range text into the addresses a unit may
 * be given. LoadUnitManifest reads at most one byte past the size limit and passes the bytes to
 * ParseUnitManifest. ParseUnitManifest hashes the bytes, strips a byte-order mark, converts text
 * that is not UTF-8 from Windows-1250, and picks the separator from the header line. It then pulls
 * records through TCsvReader and checks each row's values with CheckValues against one
 * TFieldAssigner over the base records. Only after every row is in place do byMac, free and byKey
 * take pointers into rows. ParseAddressRange treats addresses as 32-bit integers and sorts each
 * one into the usable list or into a run of skipped ones.
 */
#include "tools/cli/station/unit_manifest.h"

#include <algorithm>
#include <set>

#include "config/editor_values.h"
#include "config/file_io.h"
#include "config/utf8_path.h"
#include "protocol/hex_text.h"
#include "protocol/utf8.h"
#include "protocol/windows1250.h"
#include "tools/cli/field_edit.h"
#include "tools/cli/file_fields.h"
#include "tools/cli/messages.h"
#include "tools/cli/station/manifest_rows.h"
#include "tools/cli/station/sha256.h"
#include "tools/cli/window_view.h"

namespace ethconf::station {
namespace {

// Accepts either case and returns -1 for anything else, which ParseMac tests before it combines
// two digits into a byte.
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

// Only spaces and tabs are stripped, at both ends; text made of nothing else becomes empty, and "
// a b\t" becomes "a b".
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// The text's records one at a time, as RFC 4180 writes them: a quoted field may hold the
// separator, line ends and doubled quotes. Each record keeps the line it starts on. A record is
// refused as soon as it holds more fields than allowed, so no line, however long, is split
// into more than that.
struct TCsvRecord {
  // Counted from 1, the reader's first line, and used in every error message about the record.
  int line = 0;
  std::vector<std::string> fields;
};

// The position and line count persist between calls, so each Next resumes where the last stopped.
// m_name is held by reference, so the string passed in must outlive the reader.
class TCsvReader {
 public:
  TCsvReader(std::string_view text, char separator, const std::string& name)
      : m_text(text), m_separator(separator), m_name(name) {}

  // The next record that holds a value, or false at the end of the text.
  bool Next(TCsvRecord& record, std::size_t maxFields) {
    // A blank line yields one empty field and is skipped, as is a line of bare separators such as
    // ";;". maxFields still applies to such lines, so an overlong blank line throws.
    while (m_pos < m_text.size()) {
      ReadRecord(record, maxFields);
      const bool blank = std::all_of(record.fields.begin(), record.fields.end(),
                                     [](const std::string& field) { return field.empty(); });
      if (!blank) {
        return true;
      }
    }
    return false;
  }

 private:
  // Reads from m_pos up to and including the first newline that is outside quotes. endField throws
  // when a field would be one more than maxFields, and reports it as 1-based column maxFields+1;
  // with maxFields 3, a fourth value gives "column 4: more values than the 3 columns".
  void ReadRecord(TCsvRecord& record, std::size_t maxFields) {
    record.line = m_line;
    record.fields.clear();
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    const auto endField = [&] {
      if (record.fields.size() == maxFields) {
        throw TManifestError(m_name + ": " +
                             cli::Tr("line {1}, column {2}: more values than the {3} columns",
                                     {std::to_string(record.line), std::to_string(maxFields + 1),
                                      std::to_string(maxFields)}));
      }
      // Quoted values keep their inner spaces; unquoted ones are trimmed.
      record.fields.push_back(wasQuoted ? std::move(field) : Trimmed(field));
      field.clear();
      wasQuoted = false;
    };
    for (; m_pos < m_text.size(); ++m_pos) {
      const char c = m_text[m_pos];
      if (quoted) {
        // A doubled quote inside quotes is one literal quote, and both characters are consumed.
        if (c == '"' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '"') {
          field += '"';
          ++m_pos;
        } else if (c == '"') {
          quoted = false;
        } else {
          // Newlines inside quotes still advance the line count, so later records report the line
          // they really start on.
          m_line += c == '\n' ? 1 : 0;
          field += c;
        }
      } else if (c == '"' && Trimmed(field).empty()) {
        quoted = true;
        wasQuoted = true;
        field.clear();
      } else if (c == m_separator) {
        endField();
      } else if (c == '\n') {
        ++m_line;
        ++m_pos;
        break;
      } else if (c != '\r') {
        field += c;
      }
    }
    // The text ended inside quotes; the error names the line the record began on.
    if (quoted) {
      throw TManifestError(
          m_name + ": " +
          cli::Tr("line {1}: a quoted value is not closed", {std::to_string(record.line)}));
    }
    // The last field is always closed, so a trailing separator adds one empty field.
    endField();
  }

  std::string_view m_text;
  char m_separator;
  const std::string& m_name;
  std::size_t m_pos = 0;
  int m_line = 1;
};

// The separator the header line uses: ";" where a spreadsheet set for a decimal comma wrote
// the file, "," otherwise.
char SeparatorOf(std::string_view text) {
  // Counts only the first line, ignoring characters between quotes; a quoted newline does not end
  // the scan. A tie, including no separator at all, gives ','; "MAC;Config.IP" has one semicolon
  // and no comma, so it gives ';'.
  std::size_t commas = 0;
  std::size_t semicolons = 0;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == '\n') {
      break;
    } else if (!quoted) {
      commas += c == ',' ? 1 : 0;
      semicolons += c == ';' ? 1 : 0;
    }
  }
  return semicolons > commas ? ';' : ',';
}

// Empty text counts as UTF-8; the result is false at the first sequence that utf8::Next reports
// invalid.
bool IsUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (utf8::Next(text, pos) == utf8::kInvalid) {
      return false;
    }
  }
  return true;
}

// Only these three spellings match; "mAC" is checked as a field name instead, and is refused as an
// unknown column.
bool IsMacColumn(const std::string& column) {
  return column == "MAC" || column == "mac" || column == "Mac";
}

// The row's values by set's rules, over the base's file records: all of them at once, and when
// that fails each alone, for the column that breaks a rule. A synchronisation time the window
// could not show is refused here too, rather than when a unit takes the row.
template <class MakeError>
void CheckValues(const TManifestRow& row, const std::vector<std::size_t>& columns,
                 const cli::TFieldAssigner& base, const MakeError& makeError) {
  // columns[i] is the header index of row.assignments[i]. When the whole set fails, each
  // assignment is tried alone to find the cell to blame. If each passes alone and only the
  // combination fails, the first assigned column is blamed, or column 0 when none was assigned.
  TDeviceRecords records;
  try {
    records = base.Apply(row.assignments);
  } catch (const cli::TFieldEditError& whole) {
    for (std::size_t i = 0; i < row.assignments.size(); ++i) {
      try {
        base.Apply({row.assignments[i]});
      } catch (const cli::TFieldEditError& e) {
        throw makeError(columns[i], e.what());
      }
    }
    throw makeError(columns.empty() ? 0 : columns.front(), whole.what());
  }
  // The first NTP.Sync assignment triggers a single EditorForWrite over the full records, and that
  // settles the row.
  for (std::size_t i = 0; i < row.assignments.size(); ++i) {
    if (row.assignments[i].starts_with("NTP.Sync")) {
      try {
        cli::EditorForWrite(records, {});
      } catch (const TConversionError&) {
        throw makeError(columns[i], cli::SyncTimeRefusal(records.FEthNTP));
      }
      return;
    }
  }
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

// The first byte is the most significant, as in ParseAddress, so integer order matches address
// order.
std::uint32_t Quad(const TIpv4& address) {
  return (std::uint32_t{address[0]} << 24) | (std::uint32_t{address[1]} << 16) |
         (std::uint32_t{address[2]} << 8) | std::uint32_t{address[3]};
}

std::string AddressText(std::uint32_t value) {
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xFF) + "." +
         std::to_string((value >> 8) & 0xFF) + "." + std::to_string(value & 0xFF);
}

}  // namespace

// Joins the six bytes with ':', giving every MAC one form, whatever form it was written in.
std::string MacText(const TMacAddress& mac) {
  return HexText(ByteView(mac), ":");
}

// Each byte needs two hex digits, and before every byte after the first a single ':' or '-' is
// optional, so "027D45547E01" and "02-7D:45-54:7E-01" both parse. Anything left over refuses the
// text.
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

TUnitManifest ParseUnitManifest(std::string_view bytes, const std::string& name,
                                const TDeviceRecords& base) {
  TUnitManifest manifest;
  manifest.name = name;
  // The digest is of the file as it was given, so a re-saved copy in another encoding is
  // another manifest.
  manifest.digest = Sha256Hex(bytes);
  // A spreadsheet's export may start with a byte-order mark.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
  }
  std::string converted;
  // The whole text is converted when any part of it fails UTF-8. converted owns the bytes that the
  // view points at from here on.
  if (!IsUtf8(bytes)) {
    converted = Windows1250ToUtf8(
        ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    bytes = converted;
    manifest.notes.push_back(name + ": " +
                             cli::Tr("not UTF-8: read as Windows-1250 and converted to UTF-8"));
  }
  const auto error = [&name](int line, const std::string& what) {
    return TManifestError(name + ": " + cli::Tr("line {1}: {2}", {std::to_string(line), what}));
  };
  // Column indices are 0-based inside the parser and shown 1-based.
  const auto cellError = [&name](int line, std::size_t column, const std::string& what) {
    return TManifestError(name + ": " +
                          cli::Tr("line {1}, column {2}: {3}",
                                  {std::to_string(line), std::to_string(column + 1), what}));
  };
  // Only the four file records' fields may be given per unit.
  std::set<std::string> known;
  for (const cli::TFieldLine& field : cli::FileFieldLines(TDeviceRecords{})) {
    known.insert(field.path);
  }
  TCsvReader reader(bytes, SeparatorOf(bytes), name);
  TCsvRecord header;
  // No field is named twice, and MAC once: a longer header names a column it cannot.
  if (!reader.Next(header, known.size() + 1)) {
    return manifest;
  }
  const std::vector<std::string>& columns = header.fields;
  std::optional<std::size_t> macColumn;
  std::optional<std::size_t> addressColumn;
  std::set<std::string> seenColumns;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // The name set is checked first, so "MAC" given twice is refused as named twice, not as two
    // MAC columns.
    if (!seenColumns.insert(columns[c]).second) {
      throw cellError(header.line, c, cli::Tr("the column {1} is named twice", {columns[c]}));
    }
    if (IsMacColumn(columns[c])) {
      macColumn = c;
    } else if (!known.contains(columns[c])) {
      throw cellError(header.line, c,
                      cli::Tr("unknown column {1}: name MAC or a field as set names it, such as "
                              "Config.IP",
                              {columns[c]}));
    } else if (columns[c] == "Config.IP") {
      addressColumn = c;
    }
  }
  std::set<std::string> addresses;
  const cli::TFieldAssigner assigner(base);
  // Room for every line at once, within the bound: the rows are never moved as they come.
  manifest.rows.reserve(std::min<std::size_t>(
      static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')), kMaxManifestRows));
  TCsvRecord record;
  // Passing the column count as the limit makes the reader refuse extra values. Fewer values are
  // caught below, blaming the first missing column: 2 values for 3 columns names column 3.
  while (reader.Next(record, columns.size())) {
    if (record.fields.size() != columns.size()) {
      throw cellError(record.line, record.fields.size(),
                      cli::Tr("{1} values for {2} columns", {std::to_string(record.fields.size()),
                                                             std::to_string(columns.size())}));
    }
    // Checked before the row is built, so only row kMaxManifestRows+1 is refused.
    if (manifest.rows.size() == kMaxManifestRows) {
      throw error(record.line, cli::Tr("more than {1} rows, which is more than a manifest may hold",
                                       {std::to_string(kMaxManifestRows)}));
    }
    TManifestRow row;
    row.line = record.line;
    std::vector<std::size_t> assigned;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::string& value = record.fields[c];
      // This is false for every column when the header has no MAC column. An empty MAC cell leaves
      // the row for the next new unit.
      if (macColumn == c) {
        if (value.empty()) {
          continue;
        }
        const auto mac = ParseMac(value);
        if (!mac) {
          throw cellError(record.line, c, cli::Tr("{1} is no MAC address", {value}));
        }
        // Stored in MacText's form, so two spellings of one MAC collide in byMac.
        row.mac = MacText(*mac);
      } else if (!value.empty()) {
        row.assignments.push_back(columns[c] + "=" + value);
        assigned.push_back(c);
        if (addressColumn == c) {
          row.address = value;
          // Addresses are compared as the cell's text.
          if (!addresses.insert(value).second) {
            throw cellError(record.line, c,
                            cli::Tr("the address {1} is given to two units", {value}));
          }
        }
      }
    }
    CheckValues(row, assigned, assigner, [&](std::size_t c, const std::string& what) {
      return cellError(record.line, c, what);
    });
    manifest.rows.push_back(std::move(row));
  }
  KeyManifestRows(manifest);
  // Pointers into rows are taken only here, after the last push_back, so rows must not change
  // after this loop.
  for (const TManifestRow& row : manifest.rows) {
    if (!row.mac) {
      manifest.free.push_back(&row);
    } else if (!manifest.byMac.emplace(*row.mac, &row).second) {
      // *macColumn is set here: a row only has a MAC when the header named a MAC column.
      throw cellError(row.line, *macColumn, cli::Tr("the MAC {1} has a row already", {*row.mac}));
    }
    // Two rows known by the same unique value would bind it to two units.
    if (!manifest.byKey.emplace(row.key, &row).second) {
      throw error(row.line, cli::Tr("{1} is given to two units", {row.key}));
    }
  }
  return manifest;
}

TUnitManifest LoadUnitManifest(const std::string& path, const TDeviceRecords& base) {
  ByteString bytes;
  // Reading one byte past the limit is enough to tell an oversized file from one exactly at the
  // limit.
  const TFileResult read = ReadFileHead(Utf8Path(path), kMaxManifestBytes + 1, bytes);
  if (!read.ok()) {
    throw TManifestError(path + ": " + cli::Tr("cannot read the file: {1}", {read.cause}));
  }
  if (bytes.size() > kMaxManifestBytes) {
    throw TManifestError(path + ": " +
                         cli::Tr("larger than a manifest may be ({1} MiB)",
                                 {std::to_string(kMaxManifestBytes / (1024 * 1024))}));
  }
  return ParseUnitManifest(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, base);
}

TAddressRange ParseAddressRange(std::string_view text, const TEthConfig& site) {
  // Without a dash, last stays empty and the text is refused. No spaces are allowed around the
  // dash.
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
  const std::uint32_t mask = Quad(site.Mask);
  // A mask is ones, then zeros; anything else names no network.
  if (mask != 0 && ((~mask + 1) & ~mask) != 0) {
    throw TManifestError(
        cli::Tr("the profile's Config.Mask {1} is no network mask, so the range "
                "{2} cannot be checked against the site's network",
                {AddressText(mask), std::string(text)}));
  }
  const std::uint32_t gateway = Quad(site.Gateway);
  const std::uint32_t network = (gateway != 0 ? gateway : Quad(site.IP)) & mask;
  const std::uint32_t broadcast = network | ~mask;
  int prefix = 0;
  for (std::uint32_t bits = mask; bits != 0; bits <<= 1) {
    ++prefix;
  }
  const std::string outside = cli::Tr("outside the site's network {1}",
                                      {AddressText(network) + "/" + std::to_string(prefix)});
  // The network's own and broadcast addresses exist only in networks of more than two.
  const bool ends = mask != 0 && prefix < 31;
  TAddressRange range;
  for (std::uint64_t a = *first; a <= *last; ++a) {
    const auto address = static_cast<std::uint32_t>(a);
    std::string why;
    // The order of these tests decides which single reason an address gets.
    if (mask != 0 && (address & mask) != network) {
      why = outside;
    } else if (ends && address == network) {
      why = cli::Tr("the network's own address");
    } else if (ends && address == broadcast) {
      why = cli::Tr("the network's broadcast address");
    } else if (gateway != 0 && address == gateway) {
      why = cli::Tr("the site's gateway");
    }
    if (why.empty()) {
      range.addresses.push_back(AddressText(address));
    } else if (!range.skipped.empty() && range.skipped.back().why == why &&
               ParseAddress(range.skipped.back().last) == address - 1) {
      range.skipped.back().last = AddressText(address);
    } else {
      range.skipped.push_back({AddressText(address), AddressText(address), why});
    }
  }
  if (range.addresses.empty()) {
    throw TManifestError(
        cli::Tr("no address of the range {1} can be given in the site's network "
                "{2}",
                {std::string(text), AddressText(network) + "/" + std::to_string(prefix)}));
  }
  return range;
}

}  // namespace ethconf::station
