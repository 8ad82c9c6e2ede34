// The settings reader and the section "Main": whatever a settings file holds, reading it, storing
// the window's state at close and reading it again gives the stored values back, keeps what the
// file said about everything else, and keeps every other section's values.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "config/ini_file.h"
#include "config/settings.h"
#include "fuzz/fuzz_input.h"

using namespace ethconf;
using namespace ethconf::fuzz;

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Every (section, key) the text seems to name, found by a plain scan of its lines; the profile
// answers for each of them, and a name that is no key simply reads as missing on both sides.
std::set<std::pair<std::string, std::string>> NamedKeys(std::string_view text) {
  std::set<std::pair<std::string, std::string>> keys;
  std::string section;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.starts_with('[')) {
      const std::size_t close = line.find(']');
      section = std::string(
          Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
    } else if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
      keys.emplace(section, std::string(Trim(line.substr(0, equals))));
    }
  }
  return keys;
}

bool IsWrittenAtClose(const std::pair<std::string, std::string>& key) {
  const std::string section = Lower(Trim(key.first));
  const std::string name = Lower(Trim(key.second));
  return section == "main" && (name == "comport" || name == "detectcom");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(ByteView(data, size));
  // The window's state at close: detection, and the selected entry's text (a port list entry is
  // one line of text).
  const std::uint8_t choice = input.Byte();
  const bool detect = (choice & 1U) != 0;
  std::string entry = (choice & 2U) != 0 ? "COM " + std::to_string(choice >> 2) : "";
  if ((choice & 0x80U) != 0) {
    entry = input.Text(input.Pick(24));
    std::erase_if(entry, [](char c) { return c == '\n' || c == '\r'; });
  }
  const ByteView rest = input.Rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

  const TIniFile read = TIniFile::Parse(text);
  Check(TIniFile::Parse(read.Text()).Text() == read.Text(), "a profile's text is stable");
  const TStartupSettings first = StartupSettings(read);

  TIniFile written = read;
  StoreClosingSettings(written, entry, detect);
  const TIniFile reread = TIniFile::Parse(written.Text());
  const TStartupSettings second = StartupSettings(reread);

  const std::string expectedEntry = entry.starts_with("COM ") ? entry : "COM 1";
  Check(second.SelectEntry == expectedEntry, "the stored port entry reads back");
  Check(second.UntickDetection == !detect, "the stored detection switch reads back");
  Check(second.WithDebug == first.WithDebug, "a value the window never writes reads the same");

  for (const auto& key : NamedKeys(text)) {
    if (IsWrittenAtClose(key)) {
      continue;
    }
    Check(reread.Read(key.first, key.second) == read.Read(key.first, key.second),
          "every other key keeps its value");
  }
  return 0;
}
