// The load and save commands on a real window: the dialogs' set-up, the overwrite question, the
// extension rule, short and long files, and the failures that end in a box or in the
// application-wide error handler, with the controls unlocked and the cursor restored.

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/editor/config_editor.h"
#include "app/editor/config_group.h"
#include "app/guarded_application.h"
#include "app/main_form.h"
#include "config/eth_file.h"
#include "tests/app/box_answerer.h"
#include "tests/app/platform_test_support.h"
#include "tests/app/read_only_folder.h"

namespace ethconf::test {

namespace {

// Exact text of the box that ends a load whose contents are rejected; tests compare it whole,
// through U.
constexpr const char* kLoadError = "Nie można wczytać pliku z konfiguracją!";
// Exact text of the question asked before an existing file is replaced; tests compare it whole.
constexpr const char* kOverwrite = "Plik o podanej nazwie już istnieje. Czy nadpisać?";

// The expected texts sit in this source as UTF-8, so decoding them as UTF-8 keeps their non-ASCII
// letters equal to the texts the window shows.
QString U(const char* text) {
  return QString::fromUtf8(text);
}

// The bytes a save is expected to write for the given records, built by EthFileImage and cut to
// exactly kEthFileSize, so comparisons with file contents are length-exact.
QByteArray Image(const TDeviceRecords& records) {
  const TEthFileImage image = EthFileImage(records);
  return QByteArray(reinterpret_cast<const char*>(image.data()), kEthFileSize);
}

// An unreadable or missing file yields the marker "<no file>" rather than an empty array, so a
// QCOMPARE against expected bytes fails with a readable difference.
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Truncate makes shorter bytes fully replace a longer existing file. A failed QVERIFY or QCOMPARE
// here only leaves this helper; the calling test runs on, but the failure is still reported.
void Store(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

// What the command had set on its dialog, and the window's state while it was up.
struct TDialogSeen {
  QString directory;
  QString defaultSuffix;
  QStringList nameFilters;
  QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
  // Stored as the negation of DontConfirmOverwrite, so false means the dialog itself will not ask
  // before replacing a file.
  bool confirmsOverwrite = true;
  // True when the commands group was disabled while the dialog was up.
  bool commandsLocked = false;
  // True when an override cursor was set while the dialog was up; the tests expect none.
  bool busyCursor = false;
};

}  // namespace

// Before each test, init builds a temporary folder, a shown window and a box answerer. No file
// dialog is ever shown: the window's dialog hook records the dialog's set-up and returns m_choice
// in its place.
class MainFormFilesTest : public QObject {
  Q_OBJECT

 private:
  // ExecutablePath points into this folder, so its "Konfiguracje" subfolder is the configuration
  // folder beside the program.
  std::unique_ptr<QTemporaryDir> m_folder;
  std::unique_ptr<TMainForm> m_form;
  // Created only once the window is up, and destroyed before the window in cleanup.
  std::optional<TBoxAnswerer> m_boxes;
  QString m_choice;  // what the user picks in the next dialog; empty cancels
  // One entry per dialog run, in order; tests index it, so its order matters.
  std::vector<TDialogSeen> m_dialogs;

  QString Path(const QString& name) const { return m_folder->filePath(name); }
  QPushButton* Button(const char* name) const {
    return m_form->findChild<QPushButton*>(QString::fromLatin1(name));
  }
  // Every file test ends by checking this, success or failure. It is true only when both group
  // boxes and the editor's configuration box are enabled again and no override cursor remains.
  bool Idle() const {
    return m_form->findChild<QGroupBox*>(QStringLiteral("gbCommands"))->isEnabled() &&
           m_form->findChild<QGroupBox*>(QStringLiteral("gbConnection"))->isEnabled() &&
           m_form->Editor().jvgbConfig()->isEnabled() &&
           QGuiApplication::overrideCursor() == nullptr;
  }
  // m_choice must be set before the click, because the hook reads it when the command opens its
  // dialog, during the click itself.
  void Save(const QString& choice) {
    m_choice = choice;
    QTest::mouseClick(Button("btnSaveFile"), Qt::LeftButton);
  }
  void Load(const QString& choice) {
    m_choice = choice;
    QTest::mouseClick(Button("btnLoadFile"), Qt::LeftButton);
  }

 private slots:
  void init() {
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    // The folder the dialogs are expected to start in while it exists and can take files.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("Konfiguracje")));
    m_dialogs.clear();
    TMainFormServices services = SystemServices();
    // An empty port report replaces the system's one.
    services.ReadPortReport = [] { return TPortReport{}; };
    services.ExecutablePath = Path(QStringLiteral("ethconf"));
    // Records the dialog's directory, suffix, filters, mode and overwrite option, plus the
    // window's lock and cursor state at that moment, then returns m_choice; an empty string acts
    // as a cancel.
    services.RunFileDialog = [this](QFileDialog& dialog) {
      m_dialogs.push_back(
          {dialog.directory().absolutePath(), dialog.defaultSuffix(), dialog.nameFilters(),
           dialog.acceptMode(), !dialog.testOption(QFileDialog::DontConfirmOverwrite),
           !m_form->findChild<QGroupBox*>(QStringLiteral("gbCommands"))->isEnabled(),
           QGuiApplication::overrideCursor() != nullptr});
      return m_choice;
    };
    m_form = std::make_unique<TMainForm>(nullptr, std::move(services));
    m_form->show();
    // Clicks are sent only after the window has been exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_boxes.emplace();
  }

  // The answerer goes first, then the window, and the folder last, so the window is gone before
  // the files it used are deleted.
  void cleanup() {
    m_boxes.reset();
    m_form.reset();
    m_folder.reset();
  }

  void savingTheInitialContentsWritesTheDefaultImage() {
    Save(Path(QStringLiteral("Konfiguracje/first.eth")));
    const QByteArray bytes = Contents(Path(QStringLiteral("Konfiguracje/first.eth")));
    // The default records make a 332-byte file.
    QCOMPARE(bytes.size(), 332);
    // These fixed leading bytes, and the 8 at offset 324, pin the default image on their own; the
    // next comparison also ties the file to Image of the records.
    QCOMPARE(bytes.left(19).toHex(' '), QByteArray("01 c0 a8 6f 6f ff ff ff 00 c0 a8 6f 01 c0 "
                                                   "a8 6f 01 ae 08"));
    QCOMPARE(bytes.mid(324).toHex(' '), QByteArray("7b 00 0c 00 05 00 00 00"));
    QCOMPARE(bytes, Image(m_form->Records()));
    // The save leaves the sequencer with five states, the same count the cancel test checks.
    QCOMPARE(m_form->Sequencer().States().size(), std::size_t{5});
    QVERIFY(m_boxes->Boxes().empty());
    QVERIFY(Idle());

    QCOMPARE(m_dialogs.size(), std::size_t{1});
    const TDialogSeen& seen = m_dialogs.front();
    QCOMPARE(seen.directory, Path(QStringLiteral("Konfiguracje")));
    QCOMPARE(seen.defaultSuffix, QStringLiteral("eth"));
    QCOMPARE(seen.nameFilters,
             QStringList{QStringLiteral("Pliki konfiguracyjne MV-7/ETH (*.eth)")});
    QCOMPARE(seen.acceptMode, QFileDialog::AcceptSave);
    // The dialog does not ask about overwriting; the window asks in its own box, as the overwrite
    // tests show.
    QVERIFY(!seen.confirmsOverwrite);
    QVERIFY(seen.commandsLocked);
    QVERIFY(!seen.busyCursor);
  }

  // FEthConfig is cleared first. After a cancelled save the image's first byte is 1 again, so the
  // editor's contents were copied into the records even though nothing was written.
  void cancellingTheSaveStillTakesTheEditorIntoTheRecords() {
    m_form->Records().FEthConfig = {};
    Save(QString());
    QCOMPARE(m_form->Sequencer().States().size(), std::size_t{5});
    QCOMPARE(Image(m_form->Records()).left(1), QByteArray("\x01"));
    QCOMPARE(QDir(Path(QStringLiteral("Konfiguracje"))).entryList(QDir::Files).size(), 0);
    QVERIFY(Idle());
  }

  void theOverwriteQuestionDecides() {
    const QString file = Path(QStringLiteral("old.eth"));
    // 400 bytes, longer than the 332 a save writes, so a partial overwrite would leave old bytes
    // behind.
    const QByteArray old(400, '\x5A');
    Store(file, old);

    // No keeps the file as it was; the same file is then saved again with Yes.
    m_boxes->Script({QMessageBox::No});
    Save(file);
    QCOMPARE(Contents(file), old);
    QCOMPARE(m_boxes->Boxes().size(), std::size_t{1});
    QCOMPARE(m_boxes->Boxes()[0].text, U(kOverwrite));
    QCOMPARE(m_boxes->Boxes()[0].icon, QMessageBox::Warning);
    QCOMPARE(m_boxes->Boxes()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(Idle());

    m_boxes->Script({QMessageBox::Yes});
    Save(file);
    QCOMPARE(m_boxes->Boxes().size(), std::size_t{2});
    // Replaced whole: no byte of the longer old file is left.
    QCOMPARE(Contents(file), Image(m_form->Records()));
    QVERIFY(Idle());
  }

  void aNameWithoutExtensionGetsEth() {
    // The folder name holds a dot, so the rule must look only at the file name: "conf" still gets
    // .eth.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("x.d")));
    Save(Path(QStringLiteral("x.d/conf")));
    QCOMPARE(Contents(Path(QStringLiteral("x.d/conf.eth"))).size(), 332);
    QVERIFY(!QFile::exists(Path(QStringLiteral("x.d/conf"))));

    // A name ending in a dot is written as given, with no ".eth" added.
    Save(Path(QStringLiteral("dot.")));
    QCOMPARE(Contents(Path(QStringLiteral("dot."))).size(), 332);
    QVERIFY(!QFile::exists(Path(QStringLiteral("dot..eth"))));
  }

  // Choosing "conf" asks about "conf.eth", the file that would really be written; answering No
  // keeps its old bytes.
  void theQuestionIsAboutTheNameThatWillBeWritten() {
    const QByteArray old("keep me");
    Store(Path(QStringLiteral("conf.eth")), old);
    m_boxes->Script({QMessageBox::No});
    Save(Path(QStringLiteral("conf")));
    QCOMPARE(m_boxes->Boxes().size(), std::size_t{1});
    QCOMPARE(Contents(Path(QStringLiteral("conf.eth"))), old);
  }

  void aFileThatCannotBeCreatedGoesToTheApplicationWideHandler() {
    const QString file = Path(QStringLiteral("missing/c.eth"));
    m_choice = file;
    // Calling the slot directly lets the exception reach the test. Idle afterwards shows the
    // controls are unlocked and the cursor restored even though the command threw.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_form->btnSaveFileClick());
    QVERIFY(Idle());

    Save(file);
    // Through a click, the exception goes to the application-wide handler; QTRY polls the event
    // loop until its critical box appears.
    QTRY_COMPARE(m_boxes->Boxes().size(), std::size_t{1});
    // The name as the system writes it: with backslashes on Windows.
    QVERIFY(m_boxes->Boxes()[0].text.contains(QDir::toNativeSeparators(file)));
    QCOMPARE(m_boxes->Boxes()[0].icon, QMessageBox::Critical);
    QVERIFY(Idle());
  }

  void aFailedSaveLeavesThePreviousFile() {
    const QString folder = Path(QStringLiteral("locked"));
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("locked")));
    const QString file = folder + QStringLiteral("/prev.eth");
    const QByteArray old(332, '\x11');
    Store(file, old);
    // Held for the rest of the test, so the save cannot create or rename files in the folder.
    const TReadOnlyFolder locked(folder);
    // Where the folder cannot be made read-only, the failure cannot be provoked, so the test is
    // skipped.
    if (!locked.IsReadOnly())
      QSKIP("cannot make a folder read-only here");

    m_boxes->Script({QMessageBox::Yes});
    Save(file);
    QTRY_COMPARE(m_boxes->Boxes().size(), std::size_t{2});
    QCOMPARE(m_boxes->Boxes()[1].icon, QMessageBox::Critical);
    QCOMPARE(Contents(file), old);
    // Counting hidden files too, exactly one file remains, so the failed save left no extra file
    // in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QVERIFY(Idle());
  }

  void loadingRestoresTheRecordsByteForByte() {
    const QString file = Path(QStringLiteral("a.eth"));
    Save(file);
    const QByteArray saved = Contents(file);

    // An all-zero file must load as an all-zero image, so the following load of a.eth is shown to
    // restore every byte.
    Store(Path(QStringLiteral("zero.eth")), QByteArray(332, '\0'));
    Load(Path(QStringLiteral("zero.eth")));
    QCOMPARE(Image(m_form->Records()), QByteArray(332, '\0'));

    Load(file);
    QCOMPARE(Image(m_form->Records()), saved);
    Save(Path(QStringLiteral("b.eth")));
    // The editor shows what was loaded.
    QCOMPARE(Contents(Path(QStringLiteral("b.eth"))), saved);
    QVERIFY(m_boxes->Boxes().empty());
    QVERIFY(Idle());

    // Index 0 was the dialog of the save of a.eth, so index 1 is the first load dialog.
    const TDialogSeen& open = m_dialogs[1];
    QCOMPARE(open.acceptMode, QFileDialog::AcceptOpen);
    QCOMPARE(open.directory, Path(QStringLiteral("Konfiguracje")));
    QCOMPARE(open.defaultSuffix, QStringLiteral("eth"));
    QVERIFY(open.commandsLocked);
  }

  void shortAndLongFilesLoadWhatTheyHold() {
    // A 19-byte file replaces only the first 19 bytes; the rest keep the image from before the
    // load.
    const QByteArray before = Image(m_form->Records());
    QByteArray config(19, '\0');
    config[0] = 1;
    config[1] = 10;
    Store(Path(QStringLiteral("short.eth")), config);
    Load(Path(QStringLiteral("short.eth")));
    QCOMPARE(Image(m_form->Records()), config + before.mid(19));

    // 332 zero bytes plus 68 bytes of 0x7F makes 400; only the first 332 are loaded, and the extra
    // 68 are ignored.
    QByteArray longer = QByteArray(332, '\0') + QByteArray(68, '\x7F');
    longer[0] = 1;
    Store(Path(QStringLiteral("long.eth")), longer);
    Load(Path(QStringLiteral("long.eth")));
    QCOMPARE(Image(m_form->Records()), longer.left(332));

    // An empty file changes nothing and shows no box: the image stays the one from the long file.
    Store(Path(QStringLiteral("empty.eth")), QByteArray());
    Load(Path(QStringLiteral("empty.eth")));
    QCOMPARE(Image(m_form->Records()), longer.left(332));
    QVERIFY(m_boxes->Boxes().empty());
    QVERIFY(Idle());
  }

  void aSynchronisationHourOutOfRangeLoadsAndReports() {
    QByteArray bytes(332, '\0');
    // 24 at offset 326 must still load byte for byte, yet the load-error box follows.
    bytes[326] = 24;
    Store(Path(QStringLiteral("hour.eth")), bytes);
    Load(Path(QStringLiteral("hour.eth")));
    QCOMPARE(Image(m_form->Records()), bytes);
    QCOMPARE(m_boxes->Boxes().size(), std::size_t{1});
    QCOMPARE(m_boxes->Boxes()[0].text, U(kLoadError));
    QCOMPARE(m_boxes->Boxes()[0].icon, QMessageBox::Critical);
    QVERIFY(Idle());
  }

  // A file handed to the program (by a file manager or on its command line) loads as the load
  // command loads it, with the same box for bad contents and the same error for a missing file.
  void aFileHandedToTheProgramLoadsAsTheLoadCommandLoadsIt() {
    QByteArray bytes(332, '\x01');
    bytes[326] = 24;
    Store(Path(QStringLiteral("handed.eth")), bytes);
    const QString relative = QDir::current().relativeFilePath(Path(QStringLiteral("handed.eth")));
    m_form->OpenFile(relative);
    QCOMPARE(Image(m_form->Records()), bytes);
    QCOMPARE(m_boxes->Boxes().size(), std::size_t{1});
    QCOMPARE(m_boxes->Boxes()[0].text, U(kLoadError));
    // Opening a handed file runs no dialog.
    QVERIFY(m_dialogs.empty());
    QVERIFY(Idle());

    // A missing file makes OpenFile throw straight to the caller, leaving the records as they
    // were.
    try {
      m_form->OpenFile(QStringLiteral("no-such-dir/none.eth"));
      QFAIL("a missing file loaded");
    } catch (const std::runtime_error& e) {
      QVERIFY2(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(
                   QDir::current().absoluteFilePath(QStringLiteral("no-such-dir/none.eth")))),
               e.what());
    }
    QCOMPARE(Image(m_form->Records()), bytes);
    QVERIFY(Idle());
  }

  // The dialogs start in the configuration folder beside the program only while it exists and
  // takes files; otherwise in the user's documents and then where the last file was chosen. A
  // file handed to the program makes them start beside it.
  void theDialogsStartWhereAFileCanBeKept() {
    const QString configurations = Path(QStringLiteral("Konfiguracje"));
    const QString elsewhere = Path(QStringLiteral("elsewhere"));
    const QString handed = Path(QStringLiteral("handed"));
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("elsewhere")));
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("handed")));
    // The expected documents folder falls back to home when the standard location is empty or
    // missing.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QDir(documents).exists())
      documents = QDir::homePath();
    // The directory of the most recent dialog; entries from the earlier window stay in m_dialogs.
    const auto startedIn = [this] { return m_dialogs.back().directory; };

    Save(Path(QStringLiteral("elsewhere/one.eth")));
    QCOMPARE(startedIn(), configurations);
    Load(QString());
    // The last chosen file was in "elsewhere", yet the configuration folder wins while it is
    // usable.
    QCOMPARE(startedIn(), configurations);  // still usable: the last folder does not win

    {
      // Checked only where the folder really becomes read-only; leaving the block restores it
      // before it is removed.
      TReadOnlyFolder readOnly(configurations);
      if (readOnly.IsReadOnly()) {
        Load(QString());
        QCOMPARE(startedIn(), elsewhere);
      }
    }
    // With the configuration folder gone, the dialog starts where the last file was chosen.
    QVERIFY(QDir(configurations).removeRecursively());
    Load(QString());
    QCOMPARE(startedIn(), elsewhere);

    // A new window, which has chosen no file yet: the user's documents.
    m_form.reset();
    // A new window; this hook records only the dialog's directory.
    TMainFormServices services = SystemServices();
    services.ReadPortReport = [] { return TPortReport{}; };
    services.ExecutablePath = Path(QStringLiteral("ethconf"));
    services.RunFileDialog = [this](QFileDialog& dialog) {
      TDialogSeen seen;
      seen.directory = dialog.directory().absolutePath();
      m_dialogs.push_back(seen);
      return m_choice;
    };
    m_form = std::make_unique<TMainForm>(nullptr, std::move(services));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    Save(QString());
    QCOMPARE(startedIn(), QDir(documents).absolutePath());

    // A file opened from the file manager: beside it, even with the configuration folder there,
    // until a dialog chooses another file.
    QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("Konfiguracje")));
    // Written with the current records, so the opened file is valid and shows no box.
    Store(Path(QStringLiteral("handed/site.eth")), Image(m_form->Records()));
    m_form->OpenFile(Path(QStringLiteral("handed/site.eth")));
    // The first dialog after the handed file starts beside it. Once a dialog has chosen two.eth,
    // the recreated configuration folder wins again.
    Save(Path(QStringLiteral("elsewhere/two.eth")));
    QCOMPARE(startedIn(), handed);
    Save(QString());
    QCOMPARE(startedIn(), configurations);
    QVERIFY(m_boxes->Boxes().empty());
  }

  void aMissingFileGoesToTheApplicationWideHandler() {
    const QByteArray before = Image(m_form->Records());
    const QString file = Path(QStringLiteral("none.eth"));
    m_choice = file;
    // As in the save case, the exception escapes a direct call, yet the window ends idle.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, m_form->btnLoadFileClick());
    QVERIFY(Idle());

    Load(file);
    QTRY_COMPARE(m_boxes->Boxes().size(), std::size_t{1});
    // The name as the system writes it: with backslashes on Windows.
    QVERIFY(m_boxes->Boxes()[0].text.contains(QDir::toNativeSeparators(file)));
    // The failed load leaves the records untouched.
    QCOMPARE(Image(m_form->Records()), before);
    QVERIFY(Idle());
  }

  // An empty choice cancels: the records stay the same, and no box is shown.
  void cancellingTheLoadChangesNothing() {
    const QByteArray before = Image(m_form->Records());
    Load(QString());
    QCOMPARE(Image(m_form->Records()), before);
    QVERIFY(m_boxes->Boxes().empty());
    QVERIFY(Idle());
  }

  void aFifoIsNeitherReplacedNorRead() {
    const QString fifo = Path(QStringLiteral("pipe.eth"));
    // A path that exists but is not a regular file.
    QVERIFY(MakeNonRegularFile(fifo));

    // Yes answers the overwrite question the existing path raises; the second box is the failure,
    // naming the path and its cause.
    m_boxes->Script({QMessageBox::Yes});
    Save(fifo);
    QTRY_COMPARE(m_boxes->Boxes().size(), std::size_t{2});
    QVERIFY(m_boxes->Boxes()[1].text.contains(QDir::toNativeSeparators(fifo)));
    QVERIFY2(m_boxes->Boxes()[1].text.contains(NonRegularFileCause()),
             qPrintable(m_boxes->Boxes()[1].text));
    // The path is still there, and still not a regular file.
    QVERIFY(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    QVERIFY(Idle());

    // Without a writer, reading would wait for good.
    const QByteArray before = Image(m_form->Records());
    Load(fifo);
    // Loading it fails with a third box, naming the path, and leaves the records as before.
    QTRY_COMPARE(m_boxes->Boxes().size(), std::size_t{3});
    QVERIFY(m_boxes->Boxes()[2].text.contains(QDir::toNativeSeparators(fifo)));
    QCOMPARE(Image(m_form->Records()), before);
    QVERIFY(Idle());
  }
};

}  // namespace ethconf::test

// QTest::qExec runs inside a TGuardedApplication, so exceptions escaping a click reach its
// application-wide handler, as the failure tests expect.
int main(int argc, char** argv) {
  // The application-wide error handler is part of what is tested.
  ethconf::TGuardedApplication app(argc, argv);
  ethconf::test::MainFormFilesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_form_files_test.moc"
