/*
 * Picks the start folder of the file dialogs by trying candidates in a fixed order, with the
 * documents folder as the last resort.
 */
#include "app/file_dialog_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace ethconf {

QString FileDialogFolder(const TFileDialogPlaces& places) {
  // An empty name counts as absent, so QDir is never asked about the current folder.
  const auto there = [](const QString& folder) {
    return !folder.isEmpty() && QDir(folder).exists();
  };
  if (there(places.handedFileFolder)) {
    return places.handedFileFolder;
  }
  // Taken on its flag alone, without the existence check.
  if (places.configurationFolderUsable) {
    return places.configurationFolder;
  }
  if (there(places.lastFolder)) {
    return places.lastFolder;
  }
  return places.documentsFolder;
}

QString DocumentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

}  // namespace ethconf
