#pragma once
// A compiled message catalogue (the .mo form msgfmt writes): the translation of each English
// text. The bytes may come from a damaged or hostile file; every count and offset is checked.

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ethconf::cli {

class TMessageCatalogue {
 public:
  // The catalogue the bytes hold, or nullopt (with the reason in problem, if given) when they
  // are no catalogue: a wrong magic number, a table or string outside the bytes, a string
  // without its terminating 0x00.
  static std::optional<TMessageCatalogue> Parse(std::string_view bytes,
                                                std::string* problem = nullptr);

  // The translation of the English text; null when the catalogue has none, or an empty one.
  const std::string* Find(std::string_view english) const;
  std::size_t Size() const { return m_translations.size(); }

 private:
  std::map<std::string, std::string, std::less<>> m_translations;
};

}  // namespace ethconf::cli
