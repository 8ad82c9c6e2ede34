#pragma once
// The folder the ".eth" file dialogs start in. The configuration folder beside the executable
// (Program Files\ethconf\Konfiguracje once installed) may not exist or may be closed to the user,
// and a dialog given such a folder starts on the desktop instead.

#include <QString>

namespace ethconf {

struct TFileDialogPlaces {
  // The configuration folder beside the executable, and whether it exists and takes files.
  QString configurationFolder;
  bool configurationFolderUsable = false;
  // The folder of the file the program was handed (by the file association or its command
  // line), until a dialog chooses a file; empty when there is none.
  QString handedFileFolder;
  // The folder of the last file chosen in a dialog; empty before the first.
  QString lastFolder;
  // The user's documents folder.
  QString documentsFolder;
};

// The folder of the file handed to the program; otherwise the configuration folder when it
// can be used; otherwise the folder last chosen in; otherwise the user's documents. A folder
// that no longer exists is passed over.
QString FileDialogFolder(const TFileDialogPlaces& places);

// The user's documents folder, or the home folder where there is none.
QString DocumentsFolder();

}  // namespace ethconf
