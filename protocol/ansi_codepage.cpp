// Conversion between text and the 8-bit code page, over the table of the platform's code page.

#include "protocol/ansi_codepage.h"

#include "protocol/ansi_high_half.h"
#include "protocol/utf8.h"

namespace ethconf {
namespace {

// Code points below 0x80 pass through unchanged. Any other is searched for in the 128-entry table,
// and entry i gives byte 0x80 + i, so the first match wins.
std::uint8_t ToByte(char32_t cp) {
  const TAnsiHighHalf& highHalf = AnsiHighHalf();
  if (cp < 0x80) {
    return static_cast<std::uint8_t>(cp);
  }
  for (std::size_t i = 0; i < highHalf.size(); ++i) {
    if (highHalf[i] == cp) {
      return static_cast<std::uint8_t>(0x80 + i);
    }
  }
  return kAnsiReplacement;
}

}  // namespace

std::string AnsiToUtf8(ByteView bytes) {
  std::string out;
  out.reserve(bytes.size());
  const TAnsiHighHalf& highHalf = AnsiHighHalf();
  for (const std::uint8_t b : bytes) {
    // A byte of 0x80 or above reads table entry b - 0x80, so 0xA5 reads entry 0x25.
    utf8::Append(out, b < 0x80 ? char32_t{b} : char32_t{highHalf[b - 0x80U]});
  }
  return out;
}

ByteString Utf8ToAnsi(std::string_view text, std::size_t maxUtf16Units) {
  ByteString out;
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t cp = utf8::Next(text, pos);
    units += (cp != utf8::kInvalid && cp > 0xFFFF) ? 2 : 1;
    // A character that would pass the limit is dropped whole: with a limit of 3, "ab" plus one
    // astral character counts 2, then 4, so only "ab" comes out.
    if (units > maxUtf16Units) {
      break;
    }
    out.push_back(cp == utf8::kInvalid ? kAnsiReplacement : ToByte(cp));
  }
  return out;
}

}  // namespace ethconf
