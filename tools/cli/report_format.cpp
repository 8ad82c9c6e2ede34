/*
 * Turns the four file records into text for people: a padded listing with one field a line, the
 * fields that differ between two records, the module's status panels, and what a verify found.
 * ConfigText, DiffLines and VerifyMismatches all work from the field lines FileFieldLines gives,
 * and the last two pair those lines by position. TerminalSafe escapes control bytes in any text
 * that may come from a module, and ModuleText passes its status lines and the token through it
 * before they reach a terminal.
 */
#include "tools/cli/report_format.h"

#include <algorithm>
#include <cstdio>

#include "config/char_field.h"
#include "protocol/status_texts.h"
#include "tools/cli/file_fields.h"
#include "tools/cli/messages.h"
#include "tools/cli/outcome_texts.h"

namespace ethconf::cli {

std::string TerminalSafe(std::string_view utf8) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string safe;
  safe.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // C1 controls (U+0080 to U+009F) are two bytes in UTF-8, C2 80 to C2 9F; some terminals act
    // on them as on ESC sequences.
    const bool c1 = byte == 0xC2 && i + 1 < utf8.size() &&
                    static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(utf8[i + 1]) <= 0x9F;
    if (c1) {
      // The pre-increment consumes the second byte, so it is not looked at again as a byte of its
      // own.
      const auto code = static_cast<unsigned char>(utf8[++i]);
      safe += "\\u00";
      safe += kDigits[code >> 4];
      safe += kDigits[code & 0xF];
    } else if (byte < 0x20 || byte == 0x7F) {
      safe += "\\x";
      safe += kDigits[byte >> 4];
      safe += kDigits[byte & 0xF];
    } else {
      safe += static_cast<char>(byte);
    }
  }
  return safe;
}

std::string ConfigText(const TDeviceRecords& records) {
  const std::vector<TFieldLine> lines = FileFieldLines(records);
  std::size_t width = 0;
  for (const TFieldLine& line : lines) {
    width = std::max(width, line.path.size());
  }
  std::string text;
  for (const TFieldLine& line : lines) {
    text += line.path;
    // The padding is width + 2, so even the longest path gets two spaces. With the paths "A" and
    // "REST.Port1" (10 characters), "A" gets 11 spaces.
    text.append(width + 2 - line.path.size(), ' ');
    text += line.value;
    text += '\n';
  }
  return text;
}

std::vector<std::string> DiffLines(const TDeviceRecords& from, const TDeviceRecords& to) {
  const std::vector<TFieldLine> a = FileFieldLines(from);
  const std::vector<TFieldLine> b = FileFieldLines(to);
  std::vector<std::string> lines;
  // Lines are paired by index, so b must have at least as many lines as a, in the same field
  // order. Each line is named by a's path.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].value != b[i].value) {
      lines.push_back(a[i].path + ": " + a[i].value + " -> " + b[i].value);
    }
  }
  return lines;
}

std::string ModuleText(const TDeviceRecords& records) {
  const TEthVersion& version = records.FEthVersion;
  char number[16];
  // "%2.2u" zero-pads to two digits, so Major 1 and Minor 5 give "01.05". Sixteen bytes hold any
  // two unsigned bytes with the dot.
  std::snprintf(number, sizeof number, "%2.2u.%2.2u", unsigned{version.Major},
                unsigned{version.Minor});
  const std::string built =
      CharFieldText(version.CompilationDate) + " " + CharFieldText(version.CompilationTime);
  const auto& password = records.FEthPassword.Password.bytes;
  // The length is the number of bytes before the first zero, or the whole array when there is no
  // zero. Only this count is shown, as stars, never the bytes themselves.
  const auto length =
      std::find(password.begin(), password.end(), std::uint8_t{0}) - password.begin();
  // The window's status panels, which the Polish catalogue gives word for word. The module's own
  // texts go to a terminal: its control characters are shown, not obeyed.
  std::string text;
  text += TerminalSafe(Tr("Firmware version: {1}, {2}", {number, built})) + "\n";
  text += TerminalSafe(Tr("Link status: {1}.",
                          {ModuleStatusText(ByteView(records.FEthStatus.StatusTxt.bytes))})) +
          "\n";
  text += IpPanelText(records.FEthStatus) + "\n";
  text += MacPanelText(records.FEthStatus) + "\n";
  text += Tr("Token: {1}", {TerminalSafe(CharFieldText(records.FEthToken.Token))}) + "\n";
  text += Tr("Login password: {1}", {std::string(static_cast<std::size_t>(length), '*')}) + "\n";
  return text;
}

std::vector<std::string> VerifyMismatches(const TDeviceRecords& written,
                                          const TDeviceRecords& returned) {
  const std::vector<TFieldLine> a = FileFieldLines(written);
  const std::vector<TFieldLine> b = FileFieldLines(returned);
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].value != b[i].value) {
      lines.push_back(a[i].path + ": " +
                      Tr("wrote {1}, the module returned {2}", {a[i].value, b[i].value}));
    }
  }
  // The password is compared as a whole record rather than through field lines, and its bytes
  // never go into the message.
  if (written.FEthPassword != returned.FEthPassword) {
    lines.push_back("Password: " + Tr("the module returned another password than the one written"));
  }
  return lines;
}

}  // namespace ethconf::cli
