#include "config/file_io.h"
#include "tools/cli/catalogue_bytes.h"
#include "tools/cli/executable_folder.h"

namespace ethconf::cli {
namespace {

// Larger than any catalogue of this tool by far; a bigger file is not taken at all.
constexpr std::size_t kMaxCatalogueBytes = 4 * 1024 * 1024;

}  // namespace

std::optional<std::string> CatalogueBytesAt(const std::filesystem::path& path) {
  // A regular file only, opened without waiting (a FIFO put there would hold the start-up), and
  // read no further than the limit (a link to /dev/zero would never end).
  ByteString bytes;
  if (!ReadFileHead(path, kMaxCatalogueBytes + 1, bytes).ok() ||
      bytes.size() > kMaxCatalogueBytes) {
    return std::nullopt;
  }
  return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> PolishCatalogueBytes() {
  const std::filesystem::path folder = ExecutableFolder();
  if (folder.empty()) {
    return std::nullopt;
  }
  // /usr/bin/ethconf-cli finds /usr/share/locale; the build tree lays the catalogue out the
  // same way beside its tools' folder, so the built program speaks Polish before it is
  // installed.
  return CatalogueBytesAt(folder.parent_path() / "share/locale/pl/LC_MESSAGES/ethconf-cli.mo");
}

}  // namespace ethconf::cli
