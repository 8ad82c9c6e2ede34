#include <windows.h>

#include "tools/cli/language.h"

namespace ethconf::cli {

TLanguage UserLanguage() {
  // The language the user chose for Windows' own texts, not the formats of the region.
  return PRIMARYLANGID(::GetUserDefaultUILanguage()) == LANG_POLISH ? TLanguage::Polish
                                                                    : TLanguage::English;
}

}  // namespace ethconf::cli
