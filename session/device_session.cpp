#include "session/device_session.h"

#include <algorithm>
#include <exception>

#include "protocol/forwarding_port.h"
#include "serial/headless_event_loop.h"
#include "serial/headless_reply_timer.h"
#include "serial/link_texts.h"
#include "serial/port_names.h"

namespace ethconf {

// The port as the sequencer sees it: keeps the link's text when an open or close fails, notes
// the state each request is sent in, and tells the session once a close has been handled (after
// the closed event's handler, also when that handler failed) or has failed.
class TDeviceSession::TWatchedPort final : public TForwardingPort {
 public:
  TWatchedPort(ISerialPort& inner, TDeviceSession& session)
      : TForwardingPort(inner), m_session(session) {}

  void SetEvents(TLinkEvents events) override {
    if (events.OnPortClose) {
      events.OnPortClose = [this, onClose = std::move(events.OnPortClose)] {
        struct TAfter {
          TDeviceSession& session;
          ~TAfter() { session.OnClosed(); }
        } after{m_session};
        onClose();
      };
    }
    TForwardingPort::SetEvents(std::move(events));
  }

  void SetOpen(bool open) override {
    try {
      // An operation called off before its port began to open opens nothing.
      if (open && m_session.m_openCalledOff) {
        throw TLinkError(TLinkErrorKind::Interrupted, link_texts::kOpenInterrupted);
      }
      TForwardingPort::SetOpen(open);
    } catch (const TLinkError& e) {
      m_session.m_cause = {e.Kind(), e.what(), e.Reason(), e.PeerText()};
      if (!open) {
        m_session.OnClosed();
      }
      throw;
    } catch (const std::exception& e) {
      m_session.m_cause = {TLinkErrorKind::Other, e.what(), e.what(), {}};
      if (!open) {
        m_session.OnClosed();
      }
      throw;
    }
  }

  void PutString(ByteView data) override {
    m_session.m_lastRequest = m_session.m_sequencer.State();
    TForwardingPort::PutString(data);
  }

 private:
  TDeviceSession& m_session;
};

TReplyTimerFactory HeadlessReplyTimers(THeadlessEventLoop& loop) {
  return [&loop](std::chrono::milliseconds period, std::function<void()> onTick) {
    return std::make_unique<THeadlessReplyTimer>(loop, std::move(onTick), period);
  };
}

TDeviceSession::TDeviceSession(TDeviceRecords& records, IMainThreadQueue& mainThread,
                               const TReplyTimerFactory& timers, ISequencerUi& ui,
                               TSessionSettings settings)
    : m_records(records),
      m_mainThread(mainThread),
      m_ui(ui),
      m_deviceName(settings.deviceName ? std::move(settings.deviceName)
                                       : TSerialLink::TDeviceNamer(DeviceNameForPort)),
      m_link(mainThread,
             [this](std::uint16_t port) {
               m_openedDevice = m_deviceName(port);
               return m_openedDevice;
             }),
      m_tracing(settings.trace != nullptr
                    ? std::optional<TTracingPort>(std::in_place, m_link, settings.traceName,
                                                  settings.traceStart, *settings.trace)
                    : std::nullopt),
      m_decorated(settings.decoratePort ? settings.decoratePort(TracedPort()) : nullptr),
      m_port(std::make_unique<TWatchedPort>(m_decorated ? *m_decorated : TracedPort(), *this)),
      m_timer(timers(settings.tick, [this] { m_sequencer.tmMainTimer(); })),
      m_sequencer(m_records, *m_port, *m_timer, *this),
      m_self(std::make_shared<TDeviceSession*>(this)) {
  m_link.SetOpenInBackground(settings.openInBackground);
  // A failure of the device while a module is awaited ends the chain at once, the way the fifth
  // silent tick ends it, and the outcome names the cause.
  m_link.SetOnFailure([this](const TLinkFailure& failure) { OnLinkFailure(failure); });
  m_sequencer.SetOnFrameError([this](ByteView bytes, TFrameCheck check) {
    ++m_outcome.frameErrors;
    if (m_tracing) {
      m_tracing->TraceRejected(bytes, FrameCheckText(check));
    }
    if (m_onFrameError) {
      m_onFrameError(bytes, check);
    }
  });
}

TDeviceSession::~TDeviceSession() {
  *m_self = nullptr;
}

ISerialPort& TDeviceSession::TracedPort() {
  return m_tracing ? static_cast<ISerialPort&>(*m_tracing) : m_link;
}

void TDeviceSession::Read(int port) {
  m_sequencer.PrepareRead();
  Start(TOperation::Read, port);
}

void TDeviceSession::Write(int port,
                           const std::function<void(std::vector<TMachineState>& states)>& fill) {
  m_sequencer.PrepareWrite(fill);
  m_queued = m_sequencer.States();
  Start(TOperation::Write, port);
}

void TDeviceSession::FactoryReset(int port) {
  m_sequencer.PrepareFactoryReset();
  Start(TOperation::FactoryReset, port);
}

void TDeviceSession::Start(TOperation operation, int port) {
  BeginOutcome(operation);
  m_sequencer.OpenLink(port);
  if (!m_sequencer.Busy()) {
    PostEnd();  // the port did not open (or nothing was prepared); no closed event follows
  }
}

void TDeviceSession::BeginOutcome(TOperation operation) {
  m_outcome = TSessionOutcome{};
  m_outcome.operation = operation;
  if (operation != TOperation::Write) {
    m_queued.clear();
  }
  m_lastRequest = msNone;
  m_cause = {};
  m_ended = false;
  m_reporting = false;
  m_endPosted = false;
  m_openCalledOff = false;
  m_boxSkipped = false;
}

void TDeviceSession::Interrupt() {
  if (m_link.Open()) {
    m_sequencer.CloseLink();
  } else if (m_sequencer.Busy() && !m_ended) {
    m_openCalledOff = true;
    m_link.InterruptOpen();
  }
}

void TDeviceSession::OnLinkFailure(const TLinkFailure& failure) {
  const std::string& text = failure.text;
  if (m_onLinkFailure) {
    m_onLinkFailure(text);
  }
  if (m_tracing) {
    m_tracing->Note("link failure: " + text);
  }
  m_cause = {failure.kind, text, failure.reason, {}};
  m_failing = true;
  const bool ended = m_sequencer.acpCOMPortFailure();
  m_failing = false;
  if (!ended && m_onIdleFailure) {
    m_onIdleFailure(failure);
  }
}

void TDeviceSession::FillWriteLists(bool refused) {
  m_outcome.written.clear();
  m_outcome.unconfirmed.clear();
  m_outcome.notWritten.clear();
  // Only a write that ended early left part of itself in the module: not one that did not open,
  // nor one whose port failed to close after its end.
  const TOutcomeKind kind = m_outcome.kind;
  const bool early = kind == TOutcomeKind::Refused || kind == TOutcomeKind::TimeOut ||
                     kind == TOutcomeKind::Unplugged || kind == TOutcomeKind::Interrupted;
  if (m_outcome.operation != TOperation::Write || !early) {
    return;
  }
  // FStates keeps the steps not yet acknowledged, the refused or awaited one first.
  const std::vector<TMachineState>& pending = m_sequencer.States();
  for (TMachineState step : m_queued) {
    if (std::find(pending.begin(), pending.end(), step) == pending.end()) {
      m_outcome.written.push_back(step);
    } else if (!refused && m_outcome.unconfirmed.empty() && step == m_lastRequest) {
      m_outcome.unconfirmed.push_back(step);
    } else {
      m_outcome.notWritten.push_back(step);
    }
  }
}

void TDeviceSession::ChainEnding(TChainEnd end) {
  m_ended = true;
  if (end == TChainEnd::OpenFailed && m_openCalledOff) {
    // The owner called the open off (a window that closes): nothing is reported.
    m_outcome.kind = TOutcomeKind::Interrupted;
    TakeCause();
    m_boxSkipped = true;
    return;
  }
  m_outcome.end = end;
  m_outcome.step = msNone;
  m_outcome.cause.clear();
  m_outcome.reason.clear();
  m_outcome.peerText.clear();
  m_outcome.linkError = TLinkErrorKind::Other;
  switch (end) {
    case TChainEnd::ReadDone:
    case TChainEnd::WriteDone:
    case TChainEnd::FactoryDone:
      m_outcome.kind = TOutcomeKind::Success;
      break;
    case TChainEnd::Refused:
      m_outcome.kind = TOutcomeKind::Refused;
      m_outcome.step = m_lastRequest;
      break;
    case TChainEnd::TimeOut:
      m_outcome.kind = m_failing ? TOutcomeKind::Unplugged : TOutcomeKind::TimeOut;
      m_outcome.step = m_lastRequest;
      if (m_failing) {
        TakeCause();
      }
      break;
    case TChainEnd::OpenFailed:
      m_outcome.kind = TOutcomeKind::PortError;
      TakeCause();
      m_outcome.portError = PortErrorKindOf(m_openedDevice, m_cause.kind);
      break;
    case TChainEnd::CloseFailed:
      m_outcome.kind = TOutcomeKind::CloseError;
      TakeCause();
      break;
  }
  FillWriteLists(end == TChainEnd::Refused);
  m_reporting = true;
  m_ui.ChainEnding(end);
}

void TDeviceSession::TakeCause() {
  m_outcome.linkError = m_cause.kind;
  m_outcome.cause = m_cause.text;
  m_outcome.reason = m_cause.reason;
  m_outcome.peerText = m_cause.peerText;
}

void TDeviceSession::OnClosed() {
  if (!m_ended) {
    // The port closed before the chain ended by itself: an interrupt, or the window closing.
    m_ended = true;
    m_outcome.kind = TOutcomeKind::Interrupted;
    m_outcome.step = m_lastRequest;
    m_outcome.text.clear();
    FillWriteLists(false);
  }
  m_reporting = false;
  PostEnd();
}

void TDeviceSession::PostEnd() {
  if (m_endPosted) {
    return;
  }
  m_endPosted = true;
  m_mainThread.Post([self = std::weak_ptr<TDeviceSession*>(m_self)] {
    const auto alive = self.lock();
    if (alive && *alive != nullptr && (*alive)->m_onEnd) {
      (*alive)->m_onEnd((*alive)->m_outcome);
    }
  });
}

void TDeviceSession::SetStatusText(int panel, std::string_view text) {
  m_ui.SetStatusText(panel, text);
}

void TDeviceSession::LockControls() {
  m_ui.LockControls();
}

void TDeviceSession::UnlockControls() {
  m_ui.UnlockControls();
}

void TDeviceSession::ShowBusyCursor() {
  m_ui.ShowBusyCursor();
}

void TDeviceSession::RestoreCursor() {
  m_ui.RestoreCursor();
}

void TDeviceSession::ResetCursor() {
  m_ui.ResetCursor();
}

void TDeviceSession::ShowError(std::string_view text) {
  if (m_boxSkipped) {
    m_boxSkipped = false;
    return;
  }
  if (m_reporting) {
    m_outcome.text = std::string(text);
  }
  m_ui.ShowError(text);
  m_reporting = false;
}

void TDeviceSession::ShowInformation(std::string_view text) {
  if (m_reporting) {
    m_outcome.text = std::string(text);
  }
  m_ui.ShowInformation(text);
  m_reporting = false;
}

void TDeviceSession::RecordsToEditor() {
  m_ui.RecordsToEditor();
}

void TDeviceSession::ProcessPendingEvents() {
  m_ui.ProcessPendingEvents();
}

}  // namespace ethconf
