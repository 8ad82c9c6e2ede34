/*
 * Turns the records' fields into JSON values and one-line displays. Numbers stay numbers and
 * addresses become text. A character field becomes text only when that text converts back to its
 * exact bytes; otherwise it becomes an object holding all of its bytes in hex.
 */
#include "tools/cli/file_fields.h"

#include <algorithm>

#include "protocol/ansi_codepage.h"
#include "protocol/hex_text.h"

namespace ethconf::cli {

bool IsCleanText(ByteView field) {
  // With no 0x00 the terminator is end() and the empty tail passes, so "ABCD" and "AB\0\0" are
  // clean while "A\0C" is not.
  const auto terminator = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::all_of(terminator, field.end(), [](std::uint8_t b) { return b == 0; });
}

TJsonOutput FieldToJson(std::uint8_t value) {
  return value;
}

TJsonOutput FieldToJson(std::uint16_t value) {
  return value;
}

TJsonOutput FieldToJson(const TIpv4& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

TJsonOutput FieldToJson(const TMacAddress& address) {
  return HexText(ByteView(address), ":");
}

TJsonOutput CharFieldToJson(ByteView field) {
  if (IsCleanText(field)) {
    const auto terminator = std::find(field.begin(), field.end(), std::uint8_t{0});
    const ByteView text = field.first(static_cast<std::size_t>(terminator - field.begin()));
    std::string utf8 = AnsiToUtf8(text);
    // Only a text that converts back to the same bytes may stand for them.
    if (Utf8ToAnsi(utf8) == ByteString(text.begin(), text.end())) {
      return utf8;
    }
  }
  // A field that fails either test is given whole, bytes after its terminator included.
  return TJsonOutput{{"hex", HexText(field)}};
}

std::vector<TFieldLine> FileFieldLines(const TDeviceRecords& records) {
  std::vector<TFieldLine> lines;
  ForEachFileField(records, [&](std::string path, const auto& field) {
    lines.push_back({std::move(path), FieldDisplay(field)});
  });
  return lines;
}

}  // namespace ethconf::cli
