/*
 * Drives read, write and factory-reset chains through one device session on a headless event loop,
 * and maps each session outcome onto the soak's outcome. Run starts an operation, spins the loop
 * until the session's end callback fires or a bound passes, and measures an unplug from the link's
 * failure report to the moment the user side saw the chain end.
 */
#include "tools/soak/link_chain.h"

#include "protocol/quiet_sequencer_ui.h"

namespace ethconf::soak {

// Notes when the sequencer settled the outcome; a box never waits here.
class TLinkRig::TUi final : public TQuietSequencerUi {
 public:
  std::chrono::steady_clock::time_point endedAt;
  void ChainEnding(TChainEnd) override { endedAt = std::chrono::steady_clock::now(); }
};

// m_loop, m_records and m_ui are declared before m_session, so they exist when the session takes
// them; the device name is read at each open, so SetDevice affects the next operation.
TLinkRig::TLinkRig(std::chrono::milliseconds tick)
    : m_tick(tick),
      m_ui(std::make_unique<TUi>()),
      m_session(m_records, m_loop, HeadlessReplyTimers(m_loop), *m_ui,
                TSessionSettings{.tick = tick,
                                 .deviceName = [this](std::uint16_t) { return m_device; }}) {
  m_session.SetOnEnd([this](const TSessionOutcome&) { m_ended = true; });
}

TLinkRig::~TLinkRig() {
  m_session.Interrupt();
}

TLinkObservation TLinkRig::Read() {
  m_records = TDeviceRecords{};
  return Run([this] { m_session.Read(1); });
}

TLinkObservation TLinkRig::Write(const TEditorValues& values) {
  return Run([&] {
    m_session.Write(
        1, [&](std::vector<TMachineState>& states) { EditorToRecords(values, m_records, states); });
  });
}

TLinkObservation TLinkRig::Reset() {
  return Run([this] { m_session.FactoryReset(1); });
}

TLinkObservation TLinkRig::Run(const std::function<void()>& start) {
  TLinkObservation seen;
  m_ended = false;
  std::optional<std::chrono::steady_clock::time_point> failedAt;
  m_session.SetOnLinkFailure(
      [&failedAt](const std::string&) { failedAt = std::chrono::steady_clock::now(); });
  start();
  // Five silent ticks end any chain; the rest of the bound is room for a loaded machine.
  const auto bound = 5 * m_tick + std::chrono::seconds(30);
  if (!m_loop.RunUntil([this] { return m_ended; },
                       std::chrono::duration_cast<std::chrono::milliseconds>(bound))) {
    seen.hung = true;
    m_session.Interrupt();
  }
  // The callback captured failedAt by reference, so it is removed before Run's frame ends.
  m_session.SetOnLinkFailure(nullptr);
  const TSessionOutcome& outcome = m_session.Outcome();
  seen.frameErrors = outcome.frameErrors;
  switch (outcome.kind) {
    case TOutcomeKind::Success:
      seen.outcome = TOutcome::Success;
      break;
    case TOutcomeKind::Refused:
      seen.outcome = TOutcome::Refused;
      break;
    case TOutcomeKind::TimeOut:
      // A time-out that followed frame errors is told apart from one where the module stayed
      // silent.
      seen.outcome = outcome.frameErrors > 0 ? TOutcome::FrameErrorTimeOut : TOutcome::TimeOut;
      break;
    case TOutcomeKind::Unplugged:
      seen.outcome = TOutcome::Unplug;
      seen.linkFailure = outcome.cause;
      if (failedAt) {
        seen.unplugToOutcome = m_ui->endedAt - *failedAt;
      }
      break;
    case TOutcomeKind::PortError:
      seen.outcome = TOutcome::PortError;
      break;
    case TOutcomeKind::CloseError:
    case TOutcomeKind::Interrupted:
      seen.outcome = TOutcome::None;
      break;
  }
  return seen;
}

}  // namespace ethconf::soak
