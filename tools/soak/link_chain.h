#pragma once
// The window's way of running chains, without the window: one device session for the whole
// soak on the headless event loop, and a user side that shows nothing. The outcome is the
// session's typed one.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/editor_values.h"
#include "protocol/device_records.h"
#include "serial/headless_event_loop.h"
#include "session/device_session.h"
#include "tools/soak/soak_plan.h"

namespace ethconf::soak {

// What one operation showed: its outcome and whatever the link and the decoder reported.
struct TLinkObservation {
  TOutcome outcome = TOutcome::None;
  std::size_t frameErrors = 0;
  std::string linkFailure;
  // For an unplug: from the link's report of the failure to the outcome.
  std::optional<std::chrono::steady_clock::duration> unplugToOutcome;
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
  TLinkObservation Run(const std::function<void()>& start);

  std::chrono::milliseconds m_tick;
  std::string m_device;
  THeadlessEventLoop m_loop;
  TDeviceRecords m_records;
  std::unique_ptr<TUi> m_ui;
  TDeviceSession m_session;
  bool m_ended = false;
};

}  // namespace ethconf::soak
