/*
 * Converts device records to and from the JSON form. ConfigFromJson checks "format" and "version"
 * and refuses unknown members at the top level and in each section. It then walks each file
 * record's fields through ForEachFileRecord and R::Fields, parsing every one with the
 * FieldFromJson overload for its type, into a copy that replaces the records only if the whole
 * document passes. Each refusal is a TConfigFormError whose message starts with the section or
 * section.field path it concerns. The path-taking FieldFromJson sets one field by its two names,
 * and ConfigFromJsonText adds BOM stripping and JSON parsing in front of ConfigFromJson.
 */
#include "tools/cli/config_json.h"

#include <set>

#include "protocol/ansi_codepage.h"
#include "protocol/hex_text.h"
#include "tools/cli/file_fields.h"
#include "tools/cli/messages.h"

namespace ethconf::cli {
namespace {

[[noreturn]] void Reject(const std::string& path, const std::string& why) {
  throw TConfigFormError(path + ": " + why);
}

// Accepts only 0..max. A float is refused even when whole (3.0), an unsigned value is compared as
// uint64 so a huge one cannot wrap, and a signed one must be non-negative. With max 0xFFFF, 65535
// passes while 65536 and -1 are refused.
std::int64_t Integer(const TJsonDocument& value, const std::string& path, std::int64_t max) {
  if (!value.is_number()) {
    Reject(path, Tr("expected a whole number, found {1}", {JsonKindName(value)}));
  }
  if (value.is_number_float()) {
    Reject(path,
           Tr("{1} is not a whole number in range 0..{2}", {value.dump(), std::to_string(max)}));
  }
  const bool inRange = value.is_number_unsigned()
                           ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)
                           : value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= max;
  if (!inRange) {
    Reject(path, Tr("{1} is outside 0..{2}", {value.dump(), std::to_string(max)}));
  }
  return value.get<std::int64_t>();
}

void FieldFromJson(const TJsonDocument& value, std::uint8_t& field, const std::string& path) {
  field = static_cast<std::uint8_t>(Integer(value, path, 0xFF));
}

void FieldFromJson(const TJsonDocument& value, std::uint16_t& field, const std::string& path) {
  field = static_cast<std::uint16_t>(Integer(value, path, 0xFFFF));
}

// Four decimal octets 0-255 separated by dots; no signs, blanks or leading zeros.
void FieldFromJson(const TJsonDocument& value, TIpv4& field, const std::string& path) {
  if (!value.is_string()) {
    Reject(path,
           Tr("expected an address such as \"192.168.1.10\", found {1}", {JsonKindName(value)}));
  }
  const std::string& text = value.get_ref<const std::string&>();
  // Made only for a refusal: a manifest's addresses come here by the hundred thousand.
  const auto bad = [&text] {
    return Tr("{1} is not an address of four numbers 0-255 (a.b.c.d)", {JsonQuote(text)});
  };
  TIpv4 parsed{};
  std::size_t pos = 0;
  for (std::size_t octet = 0; octet < 4; ++octet) {
    if (octet > 0) {
      if (pos >= text.size() || text[pos] != '.') {
        Reject(path, bad());
      }
      ++pos;
    }
    const std::size_t start = pos;
    unsigned number = 0;
    // At most three digits are read per octet, so "1234.0.0.0" stops after 123 and is refused for
    // lack of a dot. "010" fails the leading-zero test, "256" fails number > 255, and trailing
    // text such as "1.2.3.4.5" fails the check after the loop.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3) {
      number = number * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
    }
    const std::size_t digits = pos - start;
    if (digits == 0 || number > 255 || (digits > 1 && text[start] == '0')) {
      Reject(path, bad());
    }
    parsed[octet] = static_cast<std::uint8_t>(number);
  }
  if (pos != text.size()) {
    Reject(path, bad());
  }
  // The field is assigned only after all four octets pass, so a refusal leaves it as it was.
  field = parsed;
}

void CharFieldFromHex(const TJsonDocument& value, std::span<std::uint8_t> field,
                      const std::string& path) {
  const auto member = value.find("hex");
  if (value.size() != 1 || member == value.end() || !member->is_string()) {
    Reject(path, Tr("expected text, or an object with the one member \"hex\" holding a string"));
  }
  const std::string& hex = member->get_ref<const std::string&>();
  // Two digits make a byte, so a 4-byte field needs exactly 8 digits.
  if (hex.size() != field.size() * 2) {
    Reject(path, Tr("\"hex\" must hold exactly {1} hexadecimal digits ({2} bytes), found {3} "
                    "characters",
                    {std::to_string(field.size() * 2), std::to_string(field.size()),
                     std::to_string(hex.size())}));
  }
  ByteString bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigitValue(hex[i]);
    const int low = HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) {
      // Positions are counted from 1: at i = 2, a bad high digit reports position 3 and a bad low
      // digit position 4.
      Reject(path, Tr("\"hex\" holds a character that is no hexadecimal digit at position {1}",
                      {std::to_string(i + (high < 0 ? 1 : 2))}));
    }
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  std::copy(bytes.begin(), bytes.end(), field.begin());
}

void CharFieldFromText(const std::string& text, std::span<std::uint8_t> field,
                       const std::string& path) {
  if (text.find('\0') != std::string::npos) {
    Reject(path, Tr("text holds the character U+0000; bytes behind a terminator go in the "
                    "{\"hex\": ...} form"));
  }
  // A round trip through the code page exposes characters it cannot store: if converting back
  // gives different text, one of them was replaced or lost.
  const ByteString bytes = Utf8ToAnsi(text);
  if (AnsiToUtf8(bytes) != text) {
    Reject(path, Tr("text holds a character the module's code page ({1}) cannot store",
                    {AnsiCodePageName()}));
  }
  // The length is counted in code-page bytes after conversion, not in UTF-8 bytes of the input.
  if (bytes.size() > field.size()) {
    Reject(path, Tr("text of {1} characters is longer than the {2} the field holds",
                    {std::to_string(bytes.size()), std::to_string(field.size())}));
  }
  // Zeroing first pads shorter text with zero bytes; text exactly as long as the field leaves no
  // zero byte.
  std::fill(field.begin(), field.end(), std::uint8_t{0});
  std::copy(bytes.begin(), bytes.end(), field.begin());
}

template <std::size_t N>
void FieldFromJson(const TJsonDocument& value, TCharField<N>& field, const std::string& path) {
  // Parsing goes into a fresh field that is assigned only on success, so a refusal leaves the
  // caller's field unchanged.
  TCharField<N> parsed;
  if (value.is_string()) {
    CharFieldFromText(value.get_ref<const std::string&>(), parsed.bytes, path);
  } else if (value.is_object()) {
    CharFieldFromHex(value, parsed.bytes, path);
  } else {
    Reject(path, Tr("expected text or {\"hex\": ...}, found {1}", {JsonKindName(value)}));
  }
  field = parsed;
}

void RejectUnknownMembers(const TJsonDocument& object, const std::set<std::string>& known,
                          const std::string& prefix) {
  // The first unknown key met in the object's iteration is the one reported. prefix gives it its
  // section, or nothing at the top level.
  for (const auto& [key, value] : object.items()) {
    if (known.count(key) == 0) {
      Reject(prefix + key, Tr("unknown member"));
    }
  }
}

}  // namespace

void ConfigFromJson(const TJsonDocument& document, TDeviceRecords& records) {
  if (!document.is_object()) {
    throw TConfigFormError(
        Tr("the document must be a JSON object, found {1}", {JsonKindName(document)}));
  }
  const auto format = document.find("format");
  if (format == document.end() || *format != kConfigFormatName) {
    Reject("format", Tr("expected \"{1}\"", {kConfigFormatName}));
  }
  const auto version = document.find("version");
  if (version == document.end() || !version->is_number_integer() ||
      *version != kConfigFormatVersion) {
    Reject("version", Tr("expected {1} (this tool reads version {1} only)",
                         {std::to_string(kConfigFormatVersion)}));
  }
  // The allowed top-level members are "format", "version" and one per file record section, taken
  // from ForEachFileRecord so the set follows the records. Unknown members are refused before any
  // section is read, so a misspelt section name is reported as unknown before the real one is
  // reported as missing.
  std::set<std::string> sections{"format", "version"};
  ForEachFileRecord(records, [&](const char* section, const auto&) { sections.insert(section); });
  RejectUnknownMembers(document, sections, "");

  // Working on a copy means records changes only if every section and field passes. Records that
  // ForEachFileRecord does not visit keep whatever values the caller passed in.
  TDeviceRecords parsed = records;
  ForEachFileRecord(parsed, [&](const char* section, auto& record) {
    using R = std::remove_cvref_t<decltype(record)>;
    const auto object = document.find(section);
    if (object == document.end()) {
      Reject(section, Tr("missing"));
    }
    if (!object->is_object()) {
      Reject(section, Tr("expected an object, found {1}", {JsonKindName(*object)}));
    }
    std::set<std::string> names;
    // Every field named by R::Fields must be present. names collects them, so that any other
    // member of the section is refused afterwards.
    R::Fields(record, [&](const char* name, auto& field, std::size_t) {
      const std::string path = std::string(section) + "." + name;
      names.insert(name);
      const auto value = object->find(name);
      if (value == object->end()) {
        Reject(path, Tr("missing"));
      }
      FieldFromJson(*value, field, path);
    });
    RejectUnknownMembers(*object, names, std::string(section) + ".");
  });
  records = parsed;
}

TJsonOutput ConfigToJson(const TDeviceRecords& records) {
  TJsonOutput document = TJsonOutput::object();
  document["format"] = kConfigFormatName;
  document["version"] = kConfigFormatVersion;
  ForEachFileRecord(records, [&](const char* section, const auto& record) {
    document[section] = RecordToJson(record);
  });
  return document;
}

std::string ConfigToJsonText(const TDeviceRecords& records) {
  return WriteJson(ConfigToJson(records));
}

// Returns false when the path has no dot or names no field of the file records; a value of the
// wrong kind still throws TConfigFormError. Everything after the first dot is the field name, so
// "a.b.c" looks in section "a" for a field named "b.c". Only the named field changes, and only if
// its value passes.
bool FieldFromJson(const TJsonDocument& value, std::string_view path, TDeviceRecords& records) {
  // Compared by its two names, without a path made for every field: a manifest's rows come here
  // by the hundred thousand.
  const std::size_t dot = path.find('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  const std::string_view sectionName = path.substr(0, dot);
  const std::string_view fieldName = path.substr(dot + 1);
  bool found = false;
  ForEachFileRecord(records, [&](const char* section, auto& record) {
    using R = std::remove_cvref_t<decltype(record)>;
    if (sectionName != section) {
      return;
    }
    R::Fields(record, [&](const char* name, auto& field, std::size_t) {
      if (fieldName == name) {
        FieldFromJson(value, field, std::string(path));
        found = true;
      }
    });
  });
  return found;
}

void ConfigFromJsonText(std::string_view text, TDeviceRecords& records) {
  // Editors on Windows like to start UTF-8 files with a byte order mark; it carries nothing.
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  TJsonDocument document;
  try {
    document = ParseJson(text);
  } catch (const TJsonSyntaxError& e) {
    // Syntax errors are rethrown as TConfigFormError so that callers such as LoadConfigFile catch
    // one type for both bad syntax and bad content.
    throw TConfigFormError(Tr("malformed JSON: {1}", {e.what()}));
  }
  ConfigFromJson(document, records);
}

}  // namespace ethconf::cli
