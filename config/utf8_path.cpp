/*
 * Moves UTF-8 text between std::string and std::filesystem::path through std::u8string, so no
 * narrow code page converts it.
 */
#include "config/utf8_path.h"

namespace ethconf {

std::filesystem::path Utf8Path(std::string_view name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string PathUtf8(const std::filesystem::path& path) {
  // u8string() converts the native form, wide on Windows, to UTF-8.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace ethconf
