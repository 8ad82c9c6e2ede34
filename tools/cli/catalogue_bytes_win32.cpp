#include <windows.h>

#include "tools/cli/catalogue_bytes.h"

namespace ethconf::cli {
namespace {

// The number tools/cli/ethconf-cli.rc.in gives the catalogue.
constexpr WORD kPolishCatalogueResource = 100;

}  // namespace

std::optional<std::string> PolishCatalogueBytes() {
  // The catalogue travels inside ethconf-cli.exe, so the one file runs alone wherever it is
  // copied. A resource stays mapped for the life of the process; it needs no freeing.
  HRSRC found = ::FindResourceA(nullptr, MAKEINTRESOURCEA(kPolishCatalogueResource), RT_RCDATA);
  if (found == nullptr) {
    return std::nullopt;
  }
  HGLOBAL loaded = ::LoadResource(nullptr, found);
  const DWORD size = ::SizeofResource(nullptr, found);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr) {
    return std::nullopt;
  }
  return std::string(static_cast<const char*>(bytes), size);
}

}  // namespace ethconf::cli
