/*
 * Passes LC_ALL, LC_MESSAGES and LANG, null when unset, to LanguageOfLocale.
 */
#include <cstdlib>

#include "tools/cli/language.h"

namespace ethconf::cli {

TLanguage UserLanguage() {
  return LanguageOfLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace ethconf::cli
