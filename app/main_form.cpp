#include "app/main_form.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "app/accessible_window.h"
#include "app/editor/config_editor.h"
#include "app/group_frame_style.h"
#include "app/open_failure_text.h"
#include "app/qt_main_thread_queue.h"
#include "app/qt_reply_timer.h"
#include "app/trace_pane.h"
#include "protocol/texts.h"
#include "serial/port_watcher.h"

namespace ethconf {

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/ethconf-%1.png").arg(size), QSize(size, size));
  return icon;
}

QString VersionedCaption() {
  // QString::number formats in the C locale: the decimal separator is a period everywhere.
  return QString::fromUtf8(kFormCaption) + QStringLiteral(" v. ") +
         QString::number(kAppVersion, 'f', 2);
}

TMainForm::TMainForm(QWidget* parent, TMainFormServices services)
    : QWidget(parent), FServices(std::move(services)) {
  InstallWindowAccessibility();
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QString::fromUtf8(kFormCaption));
  setWindowIcon(ProgramIcon());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
  font.setPixelSize(11);
  setFont(font);

  CreateConnectionGroup();
  CreateCommandGroup();
  CreateEditor();
  CreateStatusBar();
  SetTabOrder();
  // Every group box of the window, the editor's among them, draws its frame on this thread.
  if (TGroupFrameStyle* style = TGroupFrameStyle::Shared()) {
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
      box->setStyle(style);
    }
  }
  CreateComponents();
  CenterOnScreen();
  FormCreate();
}

TMainForm::~TMainForm() {
  // The port watch stops first, so no rebuild of the list runs on a window being destroyed. The
  // session goes next: its sequencer unbinds the link's events, so a port still open is closed
  // by the link's destructor without running the window's handlers.
  FPortWatcher.reset();
  FSession.reset();
}

void TMainForm::CreateComponents() {
  FMainThread = std::make_unique<TQtMainThreadQueue>();
  CreateTrace();
  const auto timers = [](std::chrono::milliseconds period, std::function<void()> onTick) {
    auto timer = std::make_unique<TQtReplyTimer>(period);
    timer->SetOnTick(std::move(onTick));
    return std::unique_ptr<IReplyTimer>(std::move(timer));
  };
  // A number the settings file maps to a network port opens that port; any other follows the
  // port map. The trace names the port after the number each command opens: "COM 5".
  FSession = std::make_unique<TDeviceSession>(
      FRecords, *FMainThread, timers, *this,
      TSessionSettings{.deviceName =
                           [this](std::uint16_t port) {
                             const auto network = FNetworkPorts.find(port);
                             return network != FNetworkPorts.end() ? network->second
                                                                   : DeviceNameForPort(port);
                           },
                       .trace = FTracePane,
                       .openInBackground = true});
  // A failure of the device while the port is open (a read or write error on the link's
  // threads) ends the exchange at once, as a time-out would, and the outcome box names the
  // cause. A failure that found no exchange waiting is shown on its own.
  FSession->SetOnIdleFailure([this](const TLinkFailure& failure) { ShowError(failure.text); });
  FStallTimer = new QTimer(this);
  FStallTimer->setInterval(std::clamp(FServices.StallLimit / 10, std::chrono::milliseconds(20),
                                      std::chrono::milliseconds(1000)));
  connect(FStallTimer, &QTimer::timeout, this, &TMainForm::CheckForStall);
  FSession->SetOnEnd([this](const TSessionOutcome&) {
    if (!FStallGivenUp) {
      FStallTimer->stop();
    }
    FollowDeferredPorts();
  });
  CreatePortWatch();
}

void TMainForm::CenterOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return;
  }
  move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::FormCreate() {
  const QString caption = VersionedCaption();
  setWindowTitle(caption);
  QGuiApplication::setApplicationDisplayName(caption);
  ReadSettings();
  SetStatusText(kPortPanel, texts::kPanelPortClosed);
}

void TMainForm::FormClose() {
  // An open port is closed through the sequencer; a port still opening is called off, and its
  // open fails soon after, without a box.
  FSession->Interrupt();
  WriteSettings();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
}

void TMainForm::SetStatusText(int panel, std::string_view text) {
  FPanels.at(static_cast<std::size_t>(panel))
      ->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

QString TMainForm::StatusText(int panel) const {
  return FPanels.at(static_cast<std::size_t>(panel))->text();
}

void TMainForm::ProcessPendingEvents() {
  QCoreApplication::processEvents();
}

namespace {

// Makes the application-wide cursor the given one (none: the widgets' own cursors).
void SetApplicationCursor(std::optional<Qt::CursorShape> shape) {
  if (!shape) {
    while (QGuiApplication::overrideCursor() != nullptr) {
      QGuiApplication::restoreOverrideCursor();
    }
  } else if (QGuiApplication::overrideCursor() != nullptr) {
    QGuiApplication::changeOverrideCursor(QCursor(*shape));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(*shape));
  }
}

std::optional<Qt::CursorShape> ApplicationCursor() {
  const QCursor* cursor = QGuiApplication::overrideCursor();
  if (cursor == nullptr) {
    return std::nullopt;
  }
  return cursor->shape();
}

}  // namespace

void TMainForm::ProcessPendingEventsPaintingLater() {
  // The window's repaint request is taken out of the queue for the pass and queued again after
  // it. Until then the window asks for no other, so the next pass paints once what changed in
  // both. Should the pass wait for events itself (a message box's own loop), the request goes
  // back at once and the window is painted under the box.
  QCoreApplication::removePostedEvents(this, QEvent::UpdateRequest);
  struct TRepaintLater {
    QWidget* Window;
    QMetaObject::Connection Waiting;
    bool Queued = false;
    void Queue() {
      if (!Queued) {
        Queued = true;
        QCoreApplication::postEvent(Window, new QEvent(QEvent::UpdateRequest),
                                    Qt::LowEventPriority);
      }
    }
    ~TRepaintLater() {
      QObject::disconnect(Waiting);
      Queue();
    }
  } repaint{this, {}};
  repaint.Waiting =
      connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
              [&repaint] { repaint.Queue(); });
  QCoreApplication::processEvents();
}

void TMainForm::ShowBusyCursor() {
  FCursor = ApplicationCursor();
  SetApplicationCursor(Qt::WaitCursor);
  ProcessPendingEventsPaintingLater();
}

void TMainForm::RestoreCursor() {
  SetApplicationCursor(FCursor);
  ProcessPendingEventsPaintingLater();
}

void TMainForm::ResetCursor() {
  SetApplicationCursor(FCursor);
}

QMessageBox::StandardButton TMainForm::ShowMessageBox(QMessageBox::Icon icon, std::string_view text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton,
                                                      std::string_view detail) {
  QMessageBox box(icon, QGuiApplication::applicationDisplayName(),
                  QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), buttons,
                  this);
  if (defaultButton != QMessageBox::NoButton) {
    box.setDefaultButton(defaultButton);
  }
  if (!detail.empty()) {
    box.setInformativeText(QString::fromUtf8(detail.data(), static_cast<qsizetype>(detail.size())));
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TMainForm::ChainEnding(TChainEnd /*end*/) {
  const TSessionOutcome& outcome = FSession->Outcome();
  FEndDetail = outcome.kind == TOutcomeKind::PortError
                   ? OpenFailureText(outcome, FCommandPort, ShownDevice(FSession->OpenedDevice()))
                   : FailureDetailText(outcome);
}

void TMainForm::ShowError(std::string_view text) {
  ShowMessageBox(QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::NoButton,
                 std::exchange(FEndDetail, {}));
}

void TMainForm::ShowInformation(std::string_view text) {
  FEndDetail.clear();
  ShowMessageBox(QMessageBox::Information, text, QMessageBox::Ok);
}

bool TMainForm::AskQuestion(std::string_view text, QMessageBox::StandardButton defaultButton) {
  return ShowMessageBox(QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No,
                        defaultButton) == QMessageBox::Yes;
}

}  // namespace ethconf
