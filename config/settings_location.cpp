/*
 * Chooses where the settings file lives: beside the executable and named after it, unless the
 * executable's folder lies under one of the system folders or takesFiles refuses that folder, in
 * which case a fixed file under the user's folder is used.
 */
#include "config/settings_location.h"

#include <algorithm>

#include "config/settings.h"

namespace ethconf {

namespace {

// Windows names files in any letter case; POSIX systems do not.
constexpr bool kNamesIgnoreCase = std::filesystem::path::preferred_separator == L'\\';

bool SameName(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (!kNamesIgnoreCase)
    return a == b;
  // Only ASCII letters are folded; the lambda works on the native character type of either
  // platform.
  const auto fold = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
  const auto& x = a.native();
  const auto& y = b.native();
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [&](auto l, auto r) { return fold(l) == fold(r); });
}

bool IsBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  if (folder.empty())
    return false;
  const std::filesystem::path normalFolder = folder.lexically_normal();
  // Paths compare element by element rather than as strings, so "/usr/lib" is not below "/usr/li".
  const auto folderEnd =
      std::mismatch(normalFolder.begin(), normalFolder.end(), path.begin(), path.end(), SameName)
          .first;
  // A trailing separator leaves an empty last element in the folder ("/usr/" ends in "").
  return folderEnd == normalFolder.end() ||
         (std::next(folderEnd) == normalFolder.end() && folderEnd->empty());
}

}  // namespace

std::filesystem::path SettingsFilePath(const TSettingsPlaces& places,
                                       bool (*takesFiles)(const std::filesystem::path& folder)) {
  // Normalised so "." and ".." elements cannot hide a system folder from IsBelow, which expects a
  // normal path.
  const std::filesystem::path folder = places.executableFolder.lexically_normal();
  const bool installed = std::any_of(places.systemFolders.begin(), places.systemFolders.end(),
                                     [&](const auto& system) { return IsBelow(folder, system); });
  if (!installed && takesFiles(folder))
    return folder / SettingsFileName(places.executableName);
  // The fallback is the same file whatever the executable's name.
  return places.userFolder / "ethconf" / "ethconf.ini";
}

}  // namespace ethconf
