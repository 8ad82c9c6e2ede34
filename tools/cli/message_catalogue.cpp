#include "tools/cli/message_catalogue.h"

#include <cstdint>

namespace ethconf::cli {
namespace {

// The first word of the file, as written on a little-endian machine; a big-endian one writes
// the same number with its bytes reversed.
constexpr std::uint32_t kMagic = 0x950412DEU;
constexpr std::uint32_t kMagicSwapped = 0xDE120495U;

// The header: magic, revision, count, offset of the original texts' table, offset of the
// translations' table (hash table size and offset follow; the catalogue is read without them).
constexpr std::size_t kHeaderSize = 20;
// A table entry: a text's length (without its 0x00) and its offset.
constexpr std::size_t kEntrySize = 8;
// The texts a catalogue may yield in all. Entries may share their bytes (one long text, many
// suffixes of it), so a small file could otherwise cost far more memory than its own size; this
// tool's catalogue yields well under a megabyte.
constexpr std::size_t kMaxTextBytes = 4 * 1024 * 1024;

// The translation without control characters, which a crafted catalogue could use to steer the
// terminal: C0 controls but the line end and the tab, DEL, and the C1 controls (U+0080 to
// U+009F, 0xC2 0x80..0x9F in UTF-8).
std::string WithoutControls(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) {
      continue;
    }
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      ++i;
      continue;
    }
    kept += text[i];
  }
  return kept;
}

class TReader {
 public:
  TReader(std::string_view bytes, bool swapped) : m_bytes(bytes), m_swapped(swapped) {}

  std::uint32_t Word(std::size_t offset) const {
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(m_bytes[offset + i]));
    };
    return m_swapped ? byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3)
                     : byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0);
  }

  // Entry index of the table at tableOffset; the caller has checked the table lies inside.
  std::optional<std::string_view> Text(std::size_t tableOffset, std::size_t index) const {
    const std::size_t entry = tableOffset + index * kEntrySize;
    const std::size_t length = Word(entry);
    const std::size_t offset = Word(entry + 4);
    // Compared without adding, so no sum can wrap around.
    if (offset > m_bytes.size() || length >= m_bytes.size() - offset ||
        m_bytes[offset + length] != '\0') {
      return std::nullopt;
    }
    return m_bytes.substr(offset, length);
  }

 private:
  std::string_view m_bytes;
  bool m_swapped;
};

std::optional<TMessageCatalogue> Refuse(std::string* problem, const char* why) {
  if (problem != nullptr) {
    *problem = why;
  }
  return std::nullopt;
}

bool TableFits(std::size_t size, std::size_t offset, std::size_t count) {
  return offset <= size && count <= (size - offset) / kEntrySize;
}

}  // namespace

std::optional<TMessageCatalogue> TMessageCatalogue::Parse(std::string_view bytes,
                                                          std::string* problem) {
  if (bytes.size() < kHeaderSize) {
    return Refuse(problem, "shorter than the header");
  }
  const TReader probe(bytes, false);
  const std::uint32_t magic = probe.Word(0);
  if (magic != kMagic && magic != kMagicSwapped) {
    return Refuse(problem, "no message catalogue (wrong magic number)");
  }
  const TReader reader(bytes, magic == kMagicSwapped);
  // Revisions 0 and 1 share the tables read here; a later major revision may not.
  if ((reader.Word(4) >> 16) > 1) {
    return Refuse(problem, "a revision this reader does not know");
  }
  const std::size_t count = reader.Word(8);
  const std::size_t originals = reader.Word(12);
  const std::size_t translations = reader.Word(16);
  if (!TableFits(bytes.size(), originals, count) || !TableFits(bytes.size(), translations, count)) {
    return Refuse(problem, "a table lies outside the file");
  }
  TMessageCatalogue catalogue;
  std::size_t yielded = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::string_view> english = reader.Text(originals, i);
    const std::optional<std::string_view> translation = reader.Text(translations, i);
    if (!english || !translation) {
      return Refuse(problem, "a text lies outside the file or lacks its terminating 0x00");
    }
    // The entry with the empty text is the catalogue's header, and plural forms hold further
    // texts after a 0x00: only the first (singular) one is taken.
    const std::string_view singular = translation->substr(0, translation->find('\0'));
    if (!english->empty() && !singular.empty()) {
      const std::string_view key = english->substr(0, english->find('\0'));
      yielded += key.size() + singular.size();
      if (yielded > kMaxTextBytes) {
        return Refuse(problem, "its texts add up to more than any catalogue of this tool holds");
      }
      catalogue.m_translations.insert_or_assign(std::string(key), WithoutControls(singular));
    }
  }
  return catalogue;
}

const std::string* TMessageCatalogue::Find(std::string_view english) const {
  const auto found = m_translations.find(english);
  return found == m_translations.end() ? nullptr : &found->second;
}

}  // namespace ethconf::cli
