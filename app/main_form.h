#pragma once
// The program's one window: the port choice, the five commands, the configuration editor and the
// status bar. It owns the device records and the device session (serial link, reply timer and
// exchange sequencer), and gives the sequencer its user's side (status bar, busy state, message
// boxes).

#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_form_services.h"
#include "ethconf_version.h"
#include "protocol/device_records.h"
#include "protocol/exchange_sequencer.h"
#include "protocol/sequencer_ports.h"
#include "session/device_session.h"
#include "session/progress_watch.h"

class QCheckBox;
class QCloseEvent;
class QShowEvent;
class QFileDialog;
class QGroupBox;
class QLabel;
class QPushButton;
class QStatusBar;
class QTimer;

namespace ethconf {

class TConfigEditor;
class TDropDownComboBox;
class TQtMainThreadQueue;
class TPortWatcher;
struct TPortEntry;
struct TPortListUpdate;
class TTracePane;

// The window caption before start-up appends the version, and the program's version.
inline constexpr const char* kFormCaption = "Konfigurator modułów ETH";
inline constexpr double kAppVersion = kEthconfVersionNumber;

// "Konfigurator modułów ETH v. 1.00": the caption with the version, always with a period.
QString VersionedCaption();

// The program's icon in every size it is drawn in, for the title bar and the task bar.
QIcon ProgramIcon();

class TMainForm : public QWidget, public ISequencerUi {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 841;
  static constexpr int kClientHeight = 404;
  static constexpr int kPanelCount = 5;
  // The panel that shows the state of the serial port.
  static constexpr int kPortPanel = 4;

  // The services default to the system's; FormCreate already uses them.
  explicit TMainForm(QWidget* parent = nullptr, TMainFormServices services = SystemServices());
  ~TMainForm() override;

  // The creation handler: runs once at the end of the constructor, before the window is shown.
  // Sets the versioned caption and the application title, reads the settings file, builds the
  // port list once, and sets the port panel's first text.
  void FormCreate();
  // The close handler: closes the serial port if it is open, through the sequencer, so the
  // closed-event handling (status, unlock, outcome box) runs first, or calls off a port that is
  // still opening, which then fails without a box; then writes the settings.
  void FormClose();

  // The busy state and the user's side of the sequencer.
  void LockControls() override;
  void UnlockControls() override;
  void ShowBusyCursor() override;
  void RestoreCursor() override;
  void ResetCursor() override;
  void SetStatusText(int panel, std::string_view text) override;
  QString StatusText(int panel) const;
  void RecordsToEditor() override;
  void ProcessPendingEvents() override;

  // Told before the box that reports how a chain ended, once the session knows the outcome:
  // keeps what that box shows below its text.
  void ChainEnding(TChainEnd end) override;
  // Message boxes: modal, owned by this window, captioned with the application title.
  void ShowError(std::string_view text) override;
  void ShowInformation(std::string_view text) override;
  // A question with Yes and No and the warning icon; true only when answered Yes. A question whose
  // Yes would destroy something has No as its default button, so Enter keeps things as they are.
  bool AskQuestion(std::string_view text,
                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

  // The number of the port named by the selected entry of cbCOMPort, 1 to 65535, or -1.
  int SelectedPortNumber() const;
  // btnReadDevice is enabled exactly when cbCOMPort has a selected entry; btnWriteDevice and
  // btnFactorySettings follow it. Applied only by cbCOMPortChange and cbCOMPortDropDown.
  void ApplyDeviceCommandAvailability();

  // True from the start of a device command's port opening until its port has closed; a
  // command that arrives meanwhile (for instance a click queued while the port was opening)
  // does nothing.
  bool DeviceCommandRunning() const;
  // True while a change of the system's ports waits for the command in progress to end.
  bool PortsChangeDeferred() const { return FPortsChangeDeferred; }

  // Rebuilds the port list from the system's ports (detection on) or the fixed sixteen; keeps
  // the selected entry when it is still there.
  void RefreshPortList();
  // The system's ports may have changed: with detection on and no command running, the list is
  // rebuilt as when the user opens it; a command in progress defers the rebuild to its end.
  void PortsChanged();
  // The settings file beside the executable when its folder is writable, otherwise
  // $XDG_CONFIG_HOME/ethconf/ethconf.ini.
  QString SettingsPath() const;
  TMainFormServices& Services() { return FServices; }

  // The executable's folder with a trailing separator, and its file name; set by FormCreate.
  QString AppPath;
  QString AppName;
  // Set from the settings file; nothing depends on it.
  bool WithDebug = false;

  TDeviceRecords& Records() { return FRecords; }
  TExchangeSequencer& Sequencer() { return FSession->Sequencer(); }
  TConfigEditor& Editor() { return *FEditor; }
  TSerialLink& Link() { return FSession->Link(); }
  TDeviceSession& Session() { return *FSession; }
  // The protocol trace, hidden until Ctrl+T or a settings file with WithDebug true opens it.
  TTracePane& TracePane() { return *FTracePane; }

 public slots:
  void btnReadDeviceClick();
  void btnWriteDeviceClick();
  void btnFactorySettingsClick();
  // The user picked an entry of the port list.
  void cbCOMPortChange();
  // The user opens the port list.
  void cbCOMPortDropDown();
  // The detection check box was clicked (or unticked at start-up).
  void chbDetectCOMsClick();
  // The file commands; a file that cannot be opened or created throws, after the cursor is
  // restored and the controls unlocked, to the application-wide error handler.
  void btnLoadFileClick();
  void btnSaveFileClick();
  // Loads the file as btnLoadFileClick loads the one chosen in its dialog, with the same
  // messages and the same error for a file that cannot be opened: the file a file manager or
  // the command line hands to the program.
  void OpenFile(const QString& path);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Tab and Shift+Tab run round the window's closed cycle of controls.
  bool focusNextPrevChild(bool next) override;

 private:
  // Steps of the load command from the busy cursor on, for a file already chosen.
  void LoadChosenFile(const QString& chosen);
  void CreateConnectionGroup();
  void CreateCommandGroup();
  void CreateEditor();
  void CreateStatusBar();
  void SetTabOrder();
  void CreateComponents();
  // The trace pane, which the device session's trace feeds.
  void CreateTrace();
  void CreatePortWatch();
  // Puts a rebuild's entries into the port list with their tooltips and selects its entry.
  void ShowPortEntries(const TPortListUpdate& update);
  void SetPortTooltips(const std::vector<TPortEntry>& entries);
  // The rebuild the hardware starts: the list follows the system's ports and the selection
  // stays, on an entry whose device has gone if need be.
  void FollowPorts();
  // A command has ended: a change of the ports that came meanwhile is followed now.
  void FollowDeferredPorts();
  // Tells in the port panel that the selected port's device has gone (gone: its entry), or,
  // with an empty gone, that a port noted missing is back.
  void ShowMissingPort(const QString& gone);
  void CenterOnScreen();
  // The ten controls of the busy state, in locking order.
  std::array<QWidget*, 10> BusyControls() const;
  void ReadSettings();
  void WriteSettings();
  // The folder, default extension and filter of dlgOpen1 and dlgSave1.
  void PrepareFileDialog(QFileDialog& dialog) const;
  // A dialog chose the file: the next dialog starts in its folder unless the configuration
  // folder can be used.
  void NoteChosenFile(const QString& chosen);
  // The cursor operations' pass over the pending events: everything runs except the window's
  // repaint, which the pass that follows (the status text's, a message box's loop or the main
  // loop) does together with what changed meanwhile.
  void ProcessPendingEventsPaintingLater();
  // A detail given goes below the text.
  QMessageBox::StandardButton ShowMessageBox(
      QMessageBox::Icon icon, std::string_view text, QMessageBox::StandardButtons buttons,
      QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
      std::string_view detail = {});
  // The watch over a running device command's chain: started once its port is open, it ends
  // the command when the chain has stayed at one step for FServices.StallLimit.
  void WatchForStall();
  void CheckForStall();
  void ShowStallBox();

  // Controls.
  QGroupBox* gbConnection = nullptr;
  QLabel* lblCOMPort = nullptr;
  TDropDownComboBox* cbCOMPort = nullptr;
  QCheckBox* chbDetectCOMs = nullptr;
  QGroupBox* gbCommands = nullptr;
  QPushButton* btnLoadFile = nullptr;
  QPushButton* btnSaveFile = nullptr;
  QPushButton* btnReadDevice = nullptr;
  QPushButton* btnWriteDevice = nullptr;
  QPushButton* btnFactorySettings = nullptr;
  QStatusBar* stbStatus = nullptr;
  std::array<QLabel*, kPanelCount> FPanels{};
  // The controls Tab stops at, in order; the cycle closes from the last to the first.
  std::vector<QWidget*> FTabStops;

  TMainFormServices FServices;
  // Port numbers that lead to network ports, from the settings file's section "Ports".
  std::map<std::uint16_t, std::string> FNetworkPorts;
  // Where the file dialogs start: the folder of the file handed to the program, until a dialog
  // chooses one, and the folder of the last file a dialog chose.
  QString FHandedFileFolder;
  QString FLastFileFolder;
  // Components and state, declared so that the session goes before the queue it posts to.
  TDeviceRecords FRecords;
  std::unique_ptr<TConfigEditor> FEditor;
  std::unique_ptr<TQtMainThreadQueue> FMainThread;
  TTracePane* FTracePane = nullptr;
  // The serial link acpCOMPort, the reply timer tmMain and the sequencer, wired together.
  std::unique_ptr<TDeviceSession> FSession;
  std::unique_ptr<TPortWatcher> FPortWatcher;
  // The ports changed while a command was in progress; its end rebuilds the list.
  bool FPortsChangeDeferred = false;
  // The port number the last device command opened; its failure box names it.
  int FCommandPort = 0;
  // Below the text of the box that reports how the chain ended: why the port did not open, what
  // the link gave as the cause of a lost device, which records a write that ended early left in
  // the module. Taken by that box.
  std::string FEndDetail;
  QTimer* FStallTimer = nullptr;
  TProgressWatch FStallWatch{kStallLimit, TProgressWatch::TClock::now()};
  // The chain was given up; its box is still to be shown.
  bool FStallGivenUp = false;
  // The entry whose device went missing, while the port panel says so.
  QString FMissingPort;
  // The application-wide cursor in force before the busy cursor; empty for none.
  std::optional<Qt::CursorShape> FCursor;
};

}  // namespace ethconf
