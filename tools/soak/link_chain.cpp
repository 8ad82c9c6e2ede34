#include "tools/soak/link_chain.h"

#include <string_view>
#include <vector>

#include "protocol/quiet_sequencer_ui.h"
#include "protocol/texts.h"

namespace ethconf::soak {

// Keeps the boxes the user would have seen; a box never waits here.
class TLinkRig::TUi final : public TQuietSequencerUi {
 public:
  std::vector<std::string> information;
  std::vector<std::string> errors;

  void ShowError(std::string_view text) override { errors.emplace_back(text); }
  void ShowInformation(std::string_view text) override { information.emplace_back(text); }
};

TLinkRig::TLinkRig(std::chrono::milliseconds tick)
    : m_tick(tick),
      m_link(m_loop, [this](std::uint16_t) { return m_device; }),
      m_ui(std::make_unique<TUi>()),
      m_timer(
          m_loop, [this] { m_sequencer.tmMainTimer(); }, tick),
      m_sequencer(m_records, m_link, m_timer, *m_ui) {
  m_link.SetOnFailure([this](const std::string& text) { m_linkFailure = text; });
}

TLinkRig::~TLinkRig() {
  if (m_link.Open()) {
    m_sequencer.CloseLink();
  }
}

TLinkObservation TLinkRig::Read() {
  m_records = TDeviceRecords{};
  m_sequencer.PrepareRead();
  return Run();
}

TLinkObservation TLinkRig::Write(const TEditorValues& values) {
  m_sequencer.PrepareWrite(
      [&](std::vector<TMachineState>& states) { EditorToRecords(values, m_records, states); });
  return Run();
}

TLinkObservation TLinkRig::Reset() {
  m_sequencer.PrepareFactoryReset();
  return Run();
}

TLinkObservation TLinkRig::Run() {
  m_ui->information.clear();
  m_ui->errors.clear();
  m_linkFailure.clear();
  TLinkObservation seen;
  m_sequencer.OpenLink(1);
  // Five silent ticks end any chain; the rest of the bound is room for a loaded machine.
  const auto bound = 5 * m_tick + std::chrono::seconds(30);
  if (!m_loop.RunUntil([this] { return !m_sequencer.Busy(); },
                       std::chrono::duration_cast<std::chrono::milliseconds>(bound))) {
    seen.hung = true;
    m_sequencer.CloseLink();
  }
  for (const std::string& error : m_ui->errors) {
    if (error == texts::kFrameSize || error == texts::kFrameFormat ||
        error == texts::kFrameChecksum) {
      ++seen.frameErrors;
    }
  }
  seen.linkFailure = m_linkFailure;
  const auto shown = [&](std::string_view text) {
    for (const std::string& error : m_ui->errors) {
      if (error.starts_with(text)) {
        return true;
      }
    }
    return false;
  };
  if (!m_ui->information.empty()) {
    seen.outcome = TOutcome::Success;
  } else if (shown(texts::kPortOpenError)) {
    seen.outcome = TOutcome::PortError;
  } else if (shown(texts::kWriteError)) {
    seen.outcome = TOutcome::Refused;
  } else if (shown(texts::kNoResponse)) {
    seen.outcome = !seen.linkFailure.empty() ? TOutcome::Unplug
                   : seen.frameErrors > 0    ? TOutcome::FrameErrorTimeOut
                                             : TOutcome::TimeOut;
  }
  return seen;
}

}  // namespace ethconf::soak
