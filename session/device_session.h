#pragma once
// One device session: the serial link, the reply timer, the exchange sequencer, the protocol
// trace when asked and the hand-off of the link's failures, wired together once for every front
// end (the window, the command-line tool, the soak and the benchmarks).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/device_records.h"
#include "protocol/exchange_sequencer.h"
#include "protocol/sequencer_ports.h"
#include "protocol/tracing_port.h"
#include "serial/main_thread_queue.h"
#include "serial/serial_link.h"
#include "session/session_outcome.h"

namespace ethconf {

class THeadlessEventLoop;

// Builds the reply timer on the owner's loop; its ticks call onTick on the main thread.
using TReplyTimerFactory = std::function<std::unique_ptr<IReplyTimer>(
    std::chrono::milliseconds period, std::function<void()> onTick)>;
// Reply timers on the headless event loop.
TReplyTimerFactory HeadlessReplyTimers(THeadlessEventLoop& loop);

struct TSessionSettings {
  // The reply timer's period; five silent periods end a chain. Tests give a short one.
  std::chrono::milliseconds tick = kReplyTimerPeriod;
  // Names the device for a port number; empty for the platform's port map.
  TSerialLink::TDeviceNamer deviceName{};
  // Where the protocol trace goes; none without an observer. An empty name takes the number of
  // the port each operation opens ("COM 5").
  ITraceObserver* trace = nullptr;
  std::string traceName{};
  std::chrono::steady_clock::time_point traceStart = std::chrono::steady_clock::now();
  // Wraps the port the sequencer talks through (the link, or the trace decorator when there is
  // one) in a decorator of the owner's, such as a benchmark's counter of bytes and
  // notifications; called once, while the session is built. None by default.
  std::function<std::unique_ptr<ISerialPort>(ISerialPort& port)> decoratePort{};
  // The port opens on a thread of its own while the main thread keeps running its pending work
  // (TSerialLink::SetOpenInBackground): a window stays painted and can be closed while a network
  // port connects. A tool without a window waits for the open.
  bool openInBackground = false;
};

// Runs one operation at a time on the main thread and tells its outcome as a value. The user's
// side (status bar, busy state, boxes, editor) is the owner's and sees exactly what the
// sequencer gives it, in the same order.
class TDeviceSession final {
 public:
  using TEndHandler = std::function<void(const TSessionOutcome& outcome)>;

  // The records, queue and user side are lent and must outlive the session.
  TDeviceSession(TDeviceRecords& records, IMainThreadQueue& mainThread,
                 const TReplyTimerFactory& timers, ISequencerUi& ui, TSessionSettings settings);
  ~TDeviceSession();
  TDeviceSession(const TDeviceSession&) = delete;
  TDeviceSession& operator=(const TDeviceSession&) = delete;

  // Each prepares its chain and opens the port; the chain then runs on the main thread. The
  // caller checks Busy() first. Read reads the records up to last, the whole chain by default
  // (TExchangeSequencer::PrepareRead). Write lets fill take the editor into the records and
  // queue the write steps (EditorToRecords); a fill that queues nothing starts nothing.
  void Read(int port, TMachineState last = msReadToken);
  void Write(int port, const std::function<void(std::vector<TMachineState>& states)>& fill);
  void FactoryReset(int port);

  // Calls the running operation off through the sequencer. An open port closes and its
  // closed-event handling runs; the outcome is known when the call returns (Interrupted unless
  // the chain had already ended otherwise). Called while the operation's port is still opening
  // (from work that runs while it opens in the background, or before it begins), it calls the
  // open off: the open fails soon, without the open-failure box, and the operation ends
  // Interrupted once the open call has returned. Nothing happens while no operation runs.
  void Interrupt() { m_sequencer.CallOff(); }

  // True from the start of an operation until its port has closed (or failed to open).
  bool Busy() const { return m_sequencer.Busy(); }
  // The exchange the running operation is at; msNone before the first request.
  TMachineState Step() const { return m_sequencer.State(); }
  // How the last operation ended; valid once Busy() is false after an operation, and already
  // when the user side's ChainEnding is told, before the box.
  const TSessionOutcome& Outcome() const { return m_outcome; }

  // Runs on the main thread, posted once the operation's port has closed or failed to open.
  void SetOnEnd(TEndHandler handler) { m_onEnd = std::move(handler); }
  // Hears of every failure of the link in the background, with its text, before it is handed
  // on.
  void SetOnLinkFailure(std::function<void(const std::string& text)> observer) {
    m_onLinkFailure = std::move(observer);
  }
  // The link failed while no module was awaited.
  void SetOnIdleFailure(std::function<void(const TLinkFailure& failure)> handler) {
    m_onIdleFailure = std::move(handler);
  }
  // Received bytes that formed no frame, with what was wrong with them, before the error box.
  void SetOnFrameError(std::function<void(ByteView bytes, TFrameCheck check)> handler) {
    m_onFrameError = std::move(handler);
  }
  void SetReplyObserver(TExchangeSequencer::TReplyObserver observer) {
    m_sequencer.SetReplyObserver(std::move(observer));
  }

  TSerialLink& Link() { return m_link; }
  const TSerialLink& Link() const { return m_link; }
  TExchangeSequencer& Sequencer() { return m_sequencer; }
  IReplyTimer& Timer() { return *m_timer; }
  // The trace decorator; null without a trace.
  TTracingPort* Tracing() { return m_tracing ? &*m_tracing : nullptr; }
  // The device the link last opened for the port number; empty before the first open.
  const std::string& OpenedDevice() const { return m_openedDevice; }

 private:
  // The link, or the trace decorator around it when there is one.
  ISerialPort& TracedPort();
  void Start(TOperation operation, int port);
  void OnChainEnd(const TChainReport& report);
  void FillWriteLists(const TChainReport& report);
  void PostEnd();
  void OnLinkFailure(const TLinkFailure& failure);

  TDeviceRecords& m_records;
  IMainThreadQueue& m_mainThread;
  TSerialLink::TDeviceNamer m_deviceName;
  std::string m_openedDevice;
  TSerialLink m_link;
  std::optional<TTracingPort> m_tracing;
  std::unique_ptr<ISerialPort> m_decorated;  // the owner's decorator; null without one
  std::unique_ptr<IReplyTimer> m_timer;
  TExchangeSequencer m_sequencer;

  TEndHandler m_onEnd;
  std::function<void(const std::string&)> m_onLinkFailure;
  std::function<void(const TLinkFailure&)> m_onIdleFailure;
  std::function<void(ByteView, TFrameCheck)> m_onFrameError;

  TSessionOutcome m_outcome;
  // Lets a posted end see that the session has gone.
  std::shared_ptr<TDeviceSession*> m_self;
};

}  // namespace ethconf
