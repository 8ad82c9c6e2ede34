/*
 * Turns the profile's section "Main" into start-up choices, writes the window's state back at
 * close, and reads the port list from the section "Ports". Values go through TIniFile::Read, which
 * strips one pair of quotes, so the quoted ComPort written by StoreClosingSettings reads back as
 * the plain entry text. SaveClosingSettings loads, changes and saves the whole file in that order,
 * so lines it does not touch survive.
 */
#include "config/settings.h"

#include <algorithm>
#include <cctype>

namespace ethconf {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool SameWord(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A decimal number: sign, digits with an optional fraction after "." or ",", an optional
// exponent. Tells whether its value is zero.
std::optional<bool> NumberIsZero(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  bool anyDigit = false;
  bool nonZero = false;
  const auto digits = [&] {
    while (i < text.size() && IsDigit(text[i])) {
      anyDigit = true;
      // A number is zero only when every digit of its mantissa is 0; the exponent never changes
      // that, so "-0,00e5" is zero and "0.01" is not.
      nonZero = nonZero || text[i] != '0';
      ++i;
    }
  };
  digits();
  // Digits may stand on one side of the separator only, so ".5" and "5." are numbers while "."
  // alone is not.
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    digits();
  }
  if (!anyDigit)
    return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    const std::size_t exponentStart = i;
    while (i < text.size() && IsDigit(text[i]))
      ++i;
    // An "e" must be followed by at least one digit: "1e" and "1e+" are not numbers.
    if (i == exponentStart)
      return std::nullopt;
  }
  // Any trailing character, a blank included, makes the whole text no number.
  if (i != text.size())
    return std::nullopt;
  return !nonZero;
}

}  // namespace

std::optional<bool> ReadBoolean(std::string_view value) {
  // Numbers are tried first, so "1" and "-2" are true, "0" and "0.0" false.
  if (const auto zero = NumberIsZero(value))
    return !*zero;
  if (SameWord(value, "True"))
    return true;
  if (SameWord(value, "False"))
    return false;
  return std::nullopt;
}

std::string SettingsFileName(std::string_view appName) {
  std::string lower(appName);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string name(appName);
  // Matched on a lowered copy but replaced in the original, so letters outside the extension keep
  // their case.
  if (const std::size_t at = lower.find(".exe"); at != std::string::npos) {
    return name.replace(at, 4, ".ini");
  }
  return name + ".ini";
}

std::map<std::uint16_t, std::string> PortUrls(const TIniFile& profile) {
  std::map<std::uint16_t, std::string> urls;
  for (const auto& [key, value] : profile.Entries(kPortsSection)) {
    // "COM" plus at least one more character; a shorter key cannot carry a number.
    if (key.size() < 4 || !SameWord(std::string_view(key).substr(0, 3), "COM"))
      continue;
    std::string_view digits = std::string_view(key).substr(3);
    // At most one blank after "COM" is allowed: "COM  5" leaves " 5", which fails the digit check.
    if (digits.front() == ' ')
      digits.remove_prefix(1);
    // Five digits bound the number before conversion, and the leading-zero test rejects "COM0" and
    // "COM05".
    if (digits.empty() || digits.size() > 5 || digits.front() == '0' ||
        !std::all_of(digits.begin(), digits.end(), IsDigit))
      continue;
    const unsigned long number = std::stoul(std::string(digits));
    if (number > 65535)
      continue;
    // emplace keeps an existing entry, so the first key naming a number wins.
    urls.emplace(static_cast<std::uint16_t>(number), value);
  }
  return urls;
}

TStartupSettings StartupSettings(const TIniFile& profile) {
  TStartupSettings settings;
  // With no keys in "Main" all defaults stand: detection stays ticked and nothing is selected.
  if (!profile.SectionHasKeys(kSettingsSection))
    return settings;

  bool detect = true;
  if (const auto value = profile.Read(kSettingsSection, kDetectComKey)) {
    // A value that is no boolean leaves detection on.
    detect = ReadBoolean(*value).value_or(true);
  }
  settings.UntickDetection = !detect;
  if (auto port = profile.Read(kSettingsSection, kComPortKey)) {
    // Read has already stripped the quotes, so "'COM 3'" gives "COM 3"; any other text, the empty
    // value written when nothing was selected included, becomes "COM 1".
    if (!port->starts_with("COM "))
      port = "COM 1";
    settings.SelectEntry = std::move(port);
  }
  if (const auto value = profile.Read(kSettingsSection, kWithDebugKey)) {
    settings.WithDebug = ReadBoolean(*value);
  }
  return settings;
}

void StoreClosingSettings(TIniFile& profile, std::string_view selectedEntry, bool detect) {
  // The quotes keep blanks at the ends of the entry text, which Read would otherwise trim away.
  std::string quoted = "'";
  quoted += selectedEntry;
  quoted += '\'';
  profile.Write(kSettingsSection, kComPortKey, quoted);
  if (!detect) {
    profile.Write(kSettingsSection, kDetectComKey, "0");
  } else {
    // Deleting rather than writing "1" lets the default, detection on, apply at the next start.
    profile.Delete(kSettingsSection, kDetectComKey);
  }
}

TIniFileResult SaveClosingSettings(const std::filesystem::path& path,
                                   std::string_view selectedEntry, bool detect) {
  TIniFile profile;
  bool found = false;
  // A read failure returns before anything is saved; a missing file gives an empty profile and so
  // a new file.
  if (TIniFileResult read = LoadIniFile(path, profile, found); !read.Ok)
    return read;
  StoreClosingSettings(profile, selectedEntry, detect);
  return SaveIniFile(path, profile);
}

}  // namespace ethconf
