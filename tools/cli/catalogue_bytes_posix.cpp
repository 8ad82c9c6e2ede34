#include <fstream>
#include <sstream>

#include "tools/cli/catalogue_bytes.h"
#include "tools/cli/executable_folder.h"

namespace ethconf::cli {
namespace {

// Larger than any catalogue of this tool by far; a bigger file is not read at all.
constexpr std::streamoff kMaxCatalogueBytes = 4 * 1024 * 1024;

}  // namespace

std::optional<std::string> PolishCatalogueBytes() {
  const std::filesystem::path folder = ExecutableFolder();
  if (folder.empty()) {
    return std::nullopt;
  }
  // /usr/bin/ethconf-cli finds /usr/share/locale; the build tree lays the catalogue out the
  // same way beside its tools' folder, so the built program speaks Polish before it is
  // installed.
  const std::filesystem::path path =
      folder.parent_path() / "share/locale/pl/LC_MESSAGES/ethconf-cli.mo";
  std::ifstream file(path, std::ios::binary);
  if (!file || !file.seekg(0, std::ios::end) || file.tellg() > kMaxCatalogueBytes ||
      !file.seekg(0)) {
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (!file) {
    return std::nullopt;
  }
  return bytes.str();
}

}  // namespace ethconf::cli
