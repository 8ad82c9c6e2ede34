#pragma once
// The window's way of running chains, without the window: one serial link for the whole soak,
// the exchange sequencer and a reply timer on the headless event loop, and a user side that
// keeps everything the user would have been shown.

#include <chrono>
#include <cstdint>
#include <string>

#include "config/editor_values.h"
#include "protocol/device_records.h"
#include "protocol/exchange_sequencer.h"
#include "serial/headless_event_loop.h"
#include "serial/headless_reply_timer.h"
#include "serial/serial_link.h"
#include "tools/soak/soak_plan.h"

namespace ethconf::soak {

// What one operation showed: its outcome and whatever the link and the decoder reported.
struct TLinkObservation {
  TOutcome outcome = TOutcome::None;
  std::size_t frameErrors = 0;
  std::string linkFailure;
  bool hung = false;  // not ended within its bound
};

class TLinkRig {
 public:
  // The reply timer ticks every tick; five silent ticks end a chain.
  explicit TLinkRig(std::chrono::milliseconds tick);
  ~TLinkRig();
  TLinkRig(const TLinkRig&) = delete;
  TLinkRig& operator=(const TLinkRig&) = delete;

  // The device the next operations open.
  void SetDevice(std::string device) { m_device = std::move(device); }

  // Each runs one operation to its end (or its bound). Read clears the records first, so what
  // they hold afterwards came from the module.
  TLinkObservation Read();
  TLinkObservation Write(const TEditorValues& values);
  TLinkObservation Reset();

  const TDeviceRecords& Records() const { return m_records; }

 private:
  class TUi;
  TLinkObservation Run();

  std::chrono::milliseconds m_tick;
  std::string m_device;
  THeadlessEventLoop m_loop;
  TSerialLink m_link;
  TDeviceRecords m_records;
  std::unique_ptr<TUi> m_ui;
  THeadlessReplyTimer m_timer;
  TExchangeSequencer m_sequencer;
  std::string m_linkFailure;
};

}  // namespace ethconf::soak
