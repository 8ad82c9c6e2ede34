/*
 * Keeps a profile file as the list of its lines, plus its line ending and byte order mark, so Text
 * gives back the parsed bytes apart from a uniform line ending and a line end after the last line.
 * Every lookup scans the lines afresh: FindSection finds the body range of the first matching
 * section, FindKey the first matching key inside a range, and Read, Write, Delete and Entries
 * build on the two. LoadIniFile and SaveIniFile connect a profile to disk through ReadFileHead and
 * CreateReplacementFile.
 */
#include "config/ini_file.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <system_error>
#include <utility>

#include "config/file_io.h"

namespace ethconf {

namespace {

// The UTF-8 byte order mark; it is held apart from the lines and written back only when the parsed
// text began with it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// The name of a section line "[name]", or nothing for another line.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view text = Trimmed(line);
  if (text.empty() || text.front() != '[')
    return std::nullopt;
  const std::string_view inner = text.substr(1);
  // Without a closing bracket the name runs to the line's end, so "[abc" still opens section
  // "abc"; text after "]" is ignored.
  return Trimmed(inner.substr(0, inner.find(']')));
}

// The key of a line "key=value", or nothing for another line.
std::optional<std::string_view> KeyName(std::string_view line) {
  // A section line is never a key, even when it holds "=", as "[a=b]" does.
  if (SectionName(line))
    return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos)
    return std::nullopt;
  const std::string_view key = Trimmed(line.substr(0, equals));
  if (key.empty())
    return std::nullopt;
  return key;
}

std::string ValueOf(std::string_view line) {
  // Called only for key lines; the value is everything after the first "=", so "k = a=b" gives
  // "a=b".
  std::string_view value = Trimmed(line.substr(line.find('=') + 1));
  // Only a matching pair is stripped: "'x'" gives x, while "'x" and "'x\"" stay as they are.
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

std::string KeyLine(std::string_view key, std::string_view value) {
  std::string line(key);
  line += '=';
  line += value;
  return line;
}

}  // namespace

TIniFile::TIniFile() : m_newline(NativeLineEnd()) {}

TIniFile TIniFile::Parse(std::string_view content) {
  TIniFile profile;
  // Any non-empty text starts with "\n" and switches to "\r\n" once any line ends in a carriage
  // return.
  if (!content.empty()) {
    profile.m_newline = "\n";
  }
  if (content.starts_with(kByteOrderMark)) {
    profile.m_byteOrderMark = true;
    content.remove_prefix(kByteOrderMark.size());
  }
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // A last line without a line end is still kept, and a text ending in "\n" yields no empty
    // final line.
    content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
      profile.m_newline = "\r\n";
    }
    profile.m_lines.emplace_back(line);
  }
  return profile;
}

std::string TIniFile::Text() const {
  // Every line, the last included, is followed by the line end, so "a" parses and writes back as
  // "a\n".
  std::string text = m_byteOrderMark ? std::string(kByteOrderMark) : std::string();
  for (const std::string& line : m_lines) {
    text += line;
    text += m_newline;
  }
  return text;
}

std::optional<TIniFile::TRange> TIniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < m_lines.size(); ++i) {
    const auto name = SectionName(m_lines[i]);
    // The section argument is trimmed as the file's names are, so " main " finds "[Main]".
    if (!name || !SameName(*name, Trimmed(section)))
      continue;
    std::size_t end = i + 1;
    // The body ends at the next section line or the end of the file; a later section of the same
    // name is never reached.
    while (end < m_lines.size() && !SectionName(m_lines[end]))
      ++end;
    return TRange{i + 1, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> TIniFile::FindKey(const TRange& range, std::string_view key) const {
  for (std::size_t i = range.Begin; i < range.End; ++i) {
    const auto name = KeyName(m_lines[i]);
    if (name && SameName(*name, Trimmed(key)))
      return i;
  }
  return std::nullopt;
}

bool TIniFile::HasSection(std::string_view section) const {
  return FindSection(section).has_value();
}

bool TIniFile::SectionHasKeys(std::string_view section) const {
  const auto range = FindSection(section);
  if (!range)
    return false;
  for (std::size_t i = range->Begin; i < range->End; ++i) {
    if (KeyName(m_lines[i]))
      return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> TIniFile::Entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> entries;
  const auto range = FindSection(section);
  if (!range)
    return entries;
  for (std::size_t i = range->Begin; i < range->End; ++i) {
    if (const auto name = KeyName(m_lines[i]))
      entries.emplace_back(std::string(*name), ValueOf(m_lines[i]));
  }
  return entries;
}

std::optional<std::string> TIniFile::Read(std::string_view section, std::string_view key) const {
  const auto range = FindSection(section);
  if (!range)
    return std::nullopt;
  const auto line = FindKey(*range, key);
  if (!line)
    return std::nullopt;
  return ValueOf(m_lines[*line]);
}

void TIniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  // The key is stored trimmed and the value exactly as given, so quotes the caller adds are kept
  // on disk.
  const std::string line = KeyLine(Trimmed(key), value);
  const auto range = FindSection(section);
  // A missing section is appended at the end of the file as its header followed by the one key.
  if (!range) {
    std::string header = "[";
    header += Trimmed(section);
    header += ']';
    m_lines.push_back(std::move(header));
    m_lines.push_back(line);
    return;
  }
  if (const auto existing = FindKey(*range, key)) {
    m_lines[*existing] = line;
    return;
  }
  // After the section's last line that is not blank, so blank lines before the next section
  // stay where they are.
  std::size_t at = range->End;
  while (at > range->Begin && Trimmed(m_lines[at - 1]).empty())
    --at;
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), line);
}

bool TIniFile::Delete(std::string_view section, std::string_view key) {
  const auto range = FindSection(section);
  if (!range)
    return false;
  // Every line of the key goes: a hand-edited file may list it twice, and a second line left
  // behind would be read in place of the one deleted.
  bool deleted = false;
  TRange rest = *range;
  while (const auto line = FindKey(rest, key)) {
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*line));
    // Erasing shifts the later lines up by one, so the search resumes at the erased index and the
    // range end moves back by one.
    rest = {*line, rest.End - 1};
    deleted = true;
  }
  return deleted;
}

TIniFileResult LoadIniFile(const std::filesystem::path& path, TIniFile& profile, bool& found) {
  profile = TIniFile();
  found = false;
  std::error_code error;
  // Only a failure to check the path is an error; a path that is simply absent leaves found false
  // and the profile empty.
  if (!std::filesystem::exists(path, error)) {
    if (error)
      return {false, error.message()};
    return {};
  }
  found = true;
  ByteString bytes;
  // One byte past the limit is asked for, so a file of exactly the limit is accepted while any
  // larger file shows itself by the extra byte.
  if (const TFileResult read = ReadFileHead(path, kMaxIniFileBytes + 1, bytes); !read.ok())
    return {false, read.cause};
  if (bytes.size() > kMaxIniFileBytes)
    return {false, "larger than " + std::to_string(kMaxIniFileBytes / 1024) +
                       " KiB, which no settings file of ours reaches"};
  // The bytes are parsed as they are, without any check of their text encoding.
  profile = TIniFile::Parse(std::string(bytes.begin(), bytes.end()));
  return {};
}

TIniFileResult SaveIniFile(const std::filesystem::path& path, const TIniFile& profile) {
  std::string cause;
  // Nothing is written when the replacement cannot be created, and a failure in Write or Commit
  // leaves the old file as it was.
  const std::unique_ptr<IReplacementFile> file = CreateReplacementFile(path, cause);
  if (!file)
    return {false, cause};
  const std::string text = profile.Text();
  const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (!file->Write(bytes, cause) || !file->Commit(cause))
    return {false, cause};
  return {};
}

}  // namespace ethconf
