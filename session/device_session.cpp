/*
 * Builds one session from the link, an optional trace decorator, an optional owner decorator, the
 * reply timer and the exchange sequencer, then turns the sequencer's chain reports into a
 * TSessionOutcome. Read, Write and FactoryReset prepare a chain and open the port; link failures
 * are routed to the sequencer first and to the idle handler only when no module was awaited. The
 * end is posted to the main thread through a weak pointer, so a session destroyed before the post
 * runs is not touched.
 */
#include "session/device_session.h"

#include "serial/headless_event_loop.h"
#include "serial/headless_reply_timer.h"
#include "serial/port_names.h"

namespace ethconf {

// The loop is captured by reference and must outlive every timer the factory makes.
TReplyTimerFactory HeadlessReplyTimers(THeadlessEventLoop& loop) {
  return [&loop](std::chrono::milliseconds period, std::function<void()> onTick) {
    return std::make_unique<THeadlessReplyTimer>(loop, std::move(onTick), period);
  };
}

// Members are built in declaration order and each later one uses an earlier one: the trace wraps
// the link, the owner's decorator wraps the traced port, the sequencer talks through either; the
// timer's tick names the sequencer before it exists, which holds only because ticks come after
// construction.
TDeviceSession::TDeviceSession(TDeviceRecords& records, IMainThreadQueue& mainThread,
                               const TReplyTimerFactory& timers, ISequencerUi& ui,
                               TSessionSettings settings)
    : m_records(records),
      m_mainThread(mainThread),
      m_deviceName(settings.deviceName ? std::move(settings.deviceName)
                                       : TSerialLink::TDeviceNamer(DeviceNameForPort)),
      m_link(mainThread,
             [this](std::uint16_t port) {
               // Remembering the device named at open lets PortErrorKindOf and OpenedDevice see
               // what was actually tried.
               m_openedDevice = m_deviceName(port);
               return m_openedDevice;
             }),
      m_tracing(settings.trace != nullptr
                    ? std::optional<TTracingPort>(std::in_place, m_link, settings.traceName,
                                                  settings.traceStart, *settings.trace)
                    : std::nullopt),
      m_decorated(settings.decoratePort ? settings.decoratePort(TracedPort()) : nullptr),
      m_timer(timers(settings.tick, [this] { m_sequencer.tmMainTimer(); })),
      m_sequencer(m_records, m_decorated ? *m_decorated : TracedPort(), *m_timer, ui),
      m_self(std::make_shared<TDeviceSession*>(this)) {
  m_link.SetOpenInBackground(settings.openInBackground);
  // A failure of the device while a module is awaited ends the chain at once, the way the fifth
  // silent tick ends it, and the outcome names the cause.
  m_link.SetOnFailure([this](const TLinkFailure& failure) { OnLinkFailure(failure); });
  m_sequencer.SetOnChainEnd([this](const TChainReport& report) { OnChainEnd(report); });
  m_sequencer.SetOnChainOver([this] { PostEnd(); });
  // Every rejected frame is counted in the outcome and traced before the owner's handler sees it.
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

// Clearing the shared pointer makes any end already posted find null and skip the handler.
TDeviceSession::~TDeviceSession() {
  *m_self = nullptr;
}

ISerialPort& TDeviceSession::TracedPort() {
  // The cast gives both branches of the conditional the same type, the interface.
  return m_tracing ? static_cast<ISerialPort&>(*m_tracing) : m_link;
}

void TDeviceSession::Read(int port, TMachineState last) {
  m_sequencer.PrepareRead(last);
  Start(TOperation::Read, port);
}

void TDeviceSession::Write(int port,
                           const std::function<void(std::vector<TMachineState>& states)>& fill) {
  m_sequencer.PrepareWrite(fill);
  Start(TOperation::Write, port);
}

void TDeviceSession::FactoryReset(int port) {
  m_sequencer.PrepareFactoryReset();
  Start(TOperation::FactoryReset, port);
}

void TDeviceSession::Start(TOperation operation, int port) {
  // The outcome is reset at each start, so it always describes only the latest operation.
  m_outcome = TSessionOutcome{};
  m_outcome.operation = operation;
  // A write whose fill queued nothing is not prepared: no port opens and the end is posted with
  // the fresh outcome.
  if (!m_sequencer.Prepared()) {
    PostEnd();  // nothing to open the port for; no chain runs
    return;
  }
  m_sequencer.OpenLink(port);
}

void TDeviceSession::OnLinkFailure(const TLinkFailure& failure) {
  if (m_onLinkFailure) {
    m_onLinkFailure(failure.text);
  }
  if (m_tracing) {
    m_tracing->Note("link failure: " + failure.text);
  }
  // acpCOMPortFailure returning false means no module was awaited, which is the only case the idle
  // handler hears of.
  if (!m_sequencer.acpCOMPortFailure(failure) && m_onIdleFailure) {
    m_onIdleFailure(failure);
  }
}

namespace {

TOutcomeKind OutcomeKindOf(const TChainReport& report) {
  switch (report.end) {
    case TChainEnd::ReadDone:
    case TChainEnd::WriteDone:
    case TChainEnd::FactoryDone:
      return TOutcomeKind::Success;
    case TChainEnd::Refused:
      return TOutcomeKind::Refused;
    case TChainEnd::TimeOut:
      // A silent module, or a device that failed while the module was awaited.
      return report.linkFailure ? TOutcomeKind::Unplugged : TOutcomeKind::TimeOut;
    case TChainEnd::OpenFailed:
      return TOutcomeKind::PortError;
    case TChainEnd::CloseFailed:
      return TOutcomeKind::CloseError;
    case TChainEnd::Interrupted:
      // Interrupted leaves the switch and shares the final return with any value the cases do not
      // name.
      break;
  }
  return TOutcomeKind::Interrupted;
}

}  // namespace

void TDeviceSession::OnChainEnd(const TChainReport& report) {
  m_outcome.kind = OutcomeKindOf(report);
  m_outcome.end =
      report.end == TChainEnd::Interrupted ? std::nullopt : std::optional<TChainEnd>(report.end);
  m_outcome.text = ChainEndText(report.end);
  // Only these kinds stop a chain partway, so only they record which request was last; success and
  // port errors leave step at msNone.
  const bool early =
      m_outcome.kind == TOutcomeKind::Refused || m_outcome.kind == TOutcomeKind::TimeOut ||
      m_outcome.kind == TOutcomeKind::Unplugged || m_outcome.kind == TOutcomeKind::Interrupted;
  m_outcome.step = early ? report.lastRequest : msNone;
  // Without a link failure the default one leaves the error fields at their empty values.
  const TLinkFailure failure = report.linkFailure.value_or(TLinkFailure{});
  m_outcome.linkError = failure.kind;
  m_outcome.cause = failure.text;
  m_outcome.reason = failure.reason;
  m_outcome.peerText = failure.peerText;
  m_outcome.portError = m_outcome.kind == TOutcomeKind::PortError
                            ? PortErrorKindOf(m_openedDevice, failure.kind)
                            : TPortErrorKind::None;
  m_outcome.written.clear();
  m_outcome.unconfirmed.clear();
  m_outcome.notWritten.clear();
  // Only a write that ended early after asking the module something left part of itself in
  // it: not one that did not open, nor one whose port failed to close after its end.
  if (m_outcome.operation == TOperation::Write && early && report.lastRequest != msNone) {
    FillWriteLists(report);
  }
}

// With pending {A, B, C}, lastRequest B and a timeout, B becomes unconfirmed and A and C not
// written; after a refusal all three are not written.
void TDeviceSession::FillWriteLists(const TChainReport& report) {
  m_outcome.written = report.taken;
  // The request that went out last without an answer may or may not have been taken; one the
  // module refused was not.
  const bool refused = report.end == TChainEnd::Refused;
  for (TMachineState step : report.pending) {
    if (!refused && m_outcome.unconfirmed.empty() && step == report.lastRequest) {
      m_outcome.unconfirmed.push_back(step);
    } else {
      m_outcome.notWritten.push_back(step);
    }
  }
}

void TDeviceSession::PostEnd() {
  // The lambda holds only a weak pointer, so the queued end neither keeps the session alive nor
  // runs on a destroyed one.
  m_mainThread.Post([self = std::weak_ptr<TDeviceSession*>(m_self)] {
    const auto alive = self.lock();
    if (alive && *alive != nullptr && (*alive)->m_onEnd) {
      (*alive)->m_onEnd((*alive)->m_outcome);
    }
  });
}

}  // namespace ethconf
