#pragma once
// Where the window keeps its settings file: beside the executable for a copy the user keeps in a
// folder of their own (a build folder, a stick), and in the user's own settings folder for an
// installed copy, whose folder belongs to the system even when the user may write there (root on
// /usr/bin, an administrator on Program Files).

#include <filesystem>
#include <string>
#include <vector>

namespace ethconf {

struct TSettingsPlaces {
  std::filesystem::path executableFolder;
  std::string executableName;
  // The folders programs are installed in; an executable below one of them is installed.
  std::vector<std::filesystem::path> systemFolders;
  // The user's own folder for the settings of programs ($XDG_CONFIG_HOME, %APPDATA%).
  std::filesystem::path userFolder;
};

// The settings file for these places. takesFiles tells whether a file can be created in the
// executable's folder; it is asked only for a folder outside the system folders.
std::filesystem::path SettingsFilePath(const TSettingsPlaces& places,
                                       bool (*takesFiles)(const std::filesystem::path& folder));

// The running system's install folders, the user's settings folder, and whether a file can be
// created in a folder (found out by creating and removing one of a fresh name: on Windows the
// folder's attributes say nothing of the rights its access list gives), one implementation per
// platform.
std::vector<std::filesystem::path> SystemProgramFolders();
std::filesystem::path UserSettingsFolder();
bool FolderTakesFiles(const std::filesystem::path& folder);

}  // namespace ethconf
