#include "tools/cli/language.h"

#include <string_view>

namespace ethconf::cli {

TLanguage LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value != nullptr && *value != '\0') {
      const std::string_view name(value);
      // "pl" alone, or followed by a territory, a code set or a modifier.
      const bool polish = name.starts_with("pl") &&
                          (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
      return polish ? TLanguage::Polish : TLanguage::English;
    }
  }
  return TLanguage::English;
}

}  // namespace ethconf::cli
