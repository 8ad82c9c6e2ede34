/*
 * Turns the system's port report, the network port URLs and the current list state into port list
 * entries and a rebuild decision, with TextToInteger as the one number conversion throughout.
 * DetectedPortList strips "COM" from each report value and converts the rest. WithNetworkPorts and
 * KeepVanishedSelection insert into the sorted list by the number that EntryNumber reads back from
 * a "COM <n>" text. DecidePortListUpdate compares entry texts only. No state is kept between
 * calls.
 */
#include "serial/port_discovery.h"

#include <algorithm>
#include <utility>

#include "serial/network_address.h"

namespace ethconf {

namespace {

// FixedPortList lists COM 1 to COM 16; kLowestPort and kHighestPort bound what PortNumberOfEntry
// accepts.
constexpr int kFixedPortCount = 16;
constexpr std::int32_t kLowestPort = 1;
constexpr std::int32_t kHighestPort = 65535;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The length of the hexadecimal prefix at the start of the text, 0 when there is none.
std::size_t HexPrefixLength(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X"))
    return 2;
  // A single marker also starts hexadecimal, so "x1F" and "$1F" both read as 31.
  if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X'))
    return 1;
  return 0;
}

// The number of an entry "COM <n>", the way the list sorts it; 0 for a text that is no entry.
std::int32_t EntryNumber(std::string_view text) {
  if (!text.starts_with("COM "))
    return 0;
  // A text whose number does not convert sorts as 0, ahead of COM 1.
  return TextToInteger(text.substr(4)).value_or(0);
}

// Before the first entry with a higher number, so a sorted list stays sorted.
void InsertInNumericOrder(std::vector<TPortEntry>& list, TPortEntry entry) {
  const std::int32_t number = EntryNumber(entry.Text);
  // Only a strictly higher number stops the search, so a new entry goes after any with an equal
  // number: COM 5 joins COM 3, COM 5, COM 9 just before COM 9.
  const auto after = std::find_if(
      list.begin(), list.end(), [&](const TPortEntry& e) { return EntryNumber(e.Text) > number; });
  list.insert(after, std::move(entry));
}

}  // namespace

std::optional<std::int32_t> TextToInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view rest = text.substr(i);

  if (const std::size_t prefix = HexPrefixLength(rest); prefix != 0) {
    const std::string_view digits = rest.substr(prefix);
    // More than eight digits would not fit the 32-bit pattern; a bare "$" or "0x" is refused.
    if (digits.empty() || digits.size() > 8)
      return std::nullopt;
    std::uint32_t pattern = 0;
    for (const char c : digits) {
      const int value = HexDigitValue(c);
      if (value < 0)
        return std::nullopt;
      pattern = (pattern << 4) | static_cast<std::uint32_t>(value);
    }
    // The digits are a 32-bit pattern: $FFFFFFFF is -1. The sign negates modulo 2^32.
    if (negative)
      pattern = 0U - pattern;
    return static_cast<std::int32_t>(pattern);
  }

  if (rest.empty())
    return std::nullopt;
  std::int64_t magnitude = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9')
      return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Checked digit by digit, so magnitude never overflows int64; 2^31 itself is let through so
    // that "-2147483648" converts, while "+2147483648" fails the range check below.
    if (magnitude > std::int64_t{1} << 31)
      return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX || value < INT32_MIN)
    return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string PortEntryText(std::int32_t number) {
  std::string text = "COM ";
  text += std::to_string(number);
  return text;
}

std::vector<TPortEntry> FixedPortList() {
  std::vector<TPortEntry> entries;
  for (int n = 1; n <= kFixedPortCount; ++n)
    entries.push_back({PortEntryText(n), {}});
  return entries;
}

std::optional<std::vector<TPortEntry>> DetectedPortList(const TPortReport& report) {
  if (!report.Found || report.Values.empty())
    return std::nullopt;

  std::vector<std::pair<std::int32_t, std::string>> ports;
  for (const TPortReportValue& value : report.Values) {
    if (!value.IsText)
      throw TPortReportError("Invalid data type for '" + value.Name + "'");
    std::string text = value.Data;
    // Only the first "COM" is removed, wherever it stands: "COM3" leaves "3". A value without
    // "COM" is skipped and does not cause a fallback.
    const std::size_t com = text.find("COM");
    if (com == std::string::npos)
      continue;
    text.erase(com, 3);
    const std::optional<std::int32_t> number = TextToInteger(text);
    // One value that does not convert drops the whole detected list, even after earlier values
    // converted.
    if (!number)
      return std::nullopt;
    ports.emplace_back(*number, value.Name);
  }

  // Stable, so values with equal numbers keep the order of the report.
  std::stable_sort(ports.begin(), ports.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TPortEntry> entries;
  entries.reserve(ports.size());
  for (auto& [number, device] : ports)
    entries.push_back({PortEntryText(number), std::move(device)});
  return entries;
}

std::vector<TPortEntry> WithNetworkPorts(std::vector<TPortEntry> list,
                                         const std::map<std::uint16_t, std::string>& urls) {
  for (const auto& [port, url] : urls) {
    // A URL that does not parse is skipped and leaves any entry with its number untouched.
    if (!ParseNetworkAddress(url))
      continue;
    const std::int32_t number = port;
    // Every entry with this number goes first, so the network port replaces them and carries its
    // URL as the device.
    std::erase_if(list, [&](const TPortEntry& e) { return EntryNumber(e.Text) == number; });
    InsertInNumericOrder(list, {PortEntryText(number), url});
  }
  return list;
}

bool KeepVanishedSelection(std::vector<TPortEntry>& list, const std::string& selectedText) {
  if (selectedText.empty())
    return false;
  if (std::any_of(list.begin(), list.end(),
                  [&](const TPortEntry& e) { return e.Text == selectedText; }))
    return false;
  InsertInNumericOrder(list, {selectedText, {}});
  return true;
}

TPortListUpdate DecidePortListUpdate(const std::vector<std::string>& currentTexts,
                                     int currentSelected, std::vector<TPortEntry> newList,
                                     bool detect) {
  std::string previous;
  // With an out-of-range selection such as -1, previous stays empty and matches only an entry
  // whose text is empty.
  if (currentTexts.empty()) {
    previous = PortEntryText(1);
  } else if (currentSelected >= 0 && currentSelected < static_cast<int>(currentTexts.size())) {
    previous = currentTexts[static_cast<std::size_t>(currentSelected)];
  }

  // The four-iterator form also compares lengths; devices are ignored, so a change of tooltip
  // alone does not replace the list.
  const bool same =
      std::equal(currentTexts.begin(), currentTexts.end(), newList.begin(), newList.end(),
                 [](const std::string& text, const TPortEntry& e) { return text == e.Text; });
  TPortListUpdate update;
  if (same)
    return update;

  update.Replace = true;
  const auto match = std::find_if(newList.begin(), newList.end(),
                                  [&](const TPortEntry& e) { return e.Text == previous; });
  if (match != newList.end()) {
    update.Selected = static_cast<int>(match - newList.begin());
  } else if (!newList.empty()) {
    // An empty new list leaves Selected at -1.
    update.Selected = 0;
  }
  update.Entries = std::move(newList);
  update.RunDropDown = detect;
  return update;
}

std::int32_t PortNumberOfEntry(std::string_view entryText) {
  std::string_view text = entryText;
  // The first four characters are dropped wherever "COM " stands; texts from PortEntryText always
  // start with it, so "COM 7" gives 7.
  if (text.find("COM ") != std::string_view::npos)
    text.remove_prefix(4);
  const std::optional<std::int32_t> number = TextToInteger(text);
  // "COM 0", a negative number or "COM 70000" all give -1.
  if (number && *number >= kLowestPort && *number <= kHighestPort)
    return *number;
  return -1;
}

}  // namespace ethconf
