#pragma once
// One port's device operations for the command-line tool: a device session on the shared
// headless event loop, with the tool's warnings and its trace.

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "config/editor_values.h"
#include "protocol/device_records.h"
#include "protocol/quiet_sequencer_ui.h"
#include "protocol/tracing_port.h"
#include "serial/headless_event_loop.h"
#include "session/device_session.h"
#include "tools/cli/port_argument.h"

namespace ethconf::cli {

// How one read, write or reset ended.
struct TOperationResult {
  TSessionOutcome outcome;
  // The system's outcome text, followed by the link's cause where it reported one.
  std::string message;
  bool Ok() const { return outcome.Ok(); }
};

// "the module took the network settings and the data server; no answer came for NTP; it did not
// take the intervals and the password": the records of a write that ended early.
std::string PartialWriteSentence(const TSessionOutcome& outcome);

struct TSessionOptions {
  // Where --trace lines go; null for none.
  std::FILE* trace = nullptr;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // Frame decode failures, with the port's name.
  std::function<void(const std::string& warning)> warn;
  // The reply timer's period; five silent periods end a chain.
  std::chrono::milliseconds tick = kReplyTimerPeriod;
  // Each port opens on a thread of its own while the loop goes on (TSessionSettings), so the
  // ports of one run open at the same time and an open can be called off.
  bool openInBackground = false;
};

// Runs one operation at a time on its port. Everything runs on the loop's thread; an operation
// ends with its callback, posted to the loop once the port has closed (or failed to open).
class TPortRunner {
 public:
  using TDone = std::function<void(const TOperationResult&)>;

  TPortRunner(THeadlessEventLoop& loop, TPortTarget target, const TSessionOptions& options);
  TPortRunner(const TPortRunner&) = delete;
  TPortRunner& operator=(const TPortRunner&) = delete;

  const TPortTarget& Target() const { return m_target; }
  // "COM 5 (/dev/pts/3)", or the device path given.
  std::string Name() const;

  void StartRead(TDone done);
  // Reads the records up to last alone: the version tells that a module answers, the status
  // which one it is (its MAC).
  void StartReadUpTo(TMachineState last, TDone done);
  // Writes what the editor would hold: the five steps of the window's write command.
  void StartWrite(const TEditorValues& values, TDone done);
  void StartFactoryReset(TDone done);

  // Ends the running operation at once: closes the port if it is open. The operation's callback
  // is not called; the result is returned instead, unless no operation was running (nullopt).
  std::optional<TOperationResult> Interrupt();

  // True while the running operation's port is still opening.
  bool Opening() const { return m_session.Link().Opening(); }
  // Calls the open off: it fails soon, and the operation ends as interrupted, its callback
  // called once the open has returned.
  void CallOffOpen() { m_session.Interrupt(); }

  // The records as the last operation left them; after a write, what was sent.
  const TDeviceRecords& Records() const { return m_records; }
  // The exchange the running operation is at; msNone before the first request.
  TMachineState Step() const { return m_session.Step(); }

 private:
  void WarnOfMisplacedId(std::uint8_t objectId, ByteView payload);
  void Warn(std::string_view text) const;
  TOperationResult Result(const TSessionOutcome& outcome) const;

  TPortTarget m_target;
  std::function<void(const std::string&)> m_warn;
  TDeviceRecords m_records;
  TFileTraceObserver m_traceFile;
  TQuietSequencerUi m_ui;
  // The device the link last opened, followed through links at the time.
  std::string m_openedDevice;
  TDeviceSession m_session;
  TDone m_done;
};

}  // namespace ethconf::cli
