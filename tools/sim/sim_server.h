#pragma once
// Serves the simulated module on a pseudo-terminal: cuts requests out of the byte stream, has
// the module answer them and sends the replies on the simulated line's schedule.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "tools/sim/pty_endpoint.h"
#include "tools/sim/reply_wire.h"
#include "tools/sim/request_receiver.h"
#include "tools/sim/sim_module.h"
#include "tools/sim/sim_trace.h"

namespace ethconf::sim {

class TLockLookup;

// Faults of the line as a whole.
struct TLineFaults {
  TWireFaults wire;
  // After this many replies the module answers nothing more.
  std::optional<std::size_t> silentAfter;
  // After this many reply bytes the module hangs up the line and the server ends.
  std::optional<std::size_t> hangUpAfterBytes;
};

// What the line carried, for measurements: a request as its closing flag arrived, a reply as
// its last byte was written, and the hang-up fault once the line has gone.
struct TLineEvent {
  enum class TKind { Request, ReplyDone, HungUp };
  TKind kind;
  std::size_t bytes;  // the frame's length on the wire
  std::chrono::steady_clock::time_point at;
};
using TLineObserver = std::function<void(const TLineEvent&)>;

class TSimServer {
 public:
  enum class TEnd { Stopped, HungUp };

  // The observer, when given, is called on the serving thread.
  TSimServer(TSimulatedModule& module, TWireTiming timing, TLineFaults faults, TSimTrace& trace,
             TLineObserver observer = {});
  ~TSimServer();
  TSimServer(const TSimServer&) = delete;
  TSimServer& operator=(const TSimServer&) = delete;

  // Serves until Stop is called or the hang-up fault strikes. Throws std::runtime_error with the
  // system's text when the pseudo-terminal fails.
  TEnd Run(TPtyEndpoint& pty);

  // Ends Run. Safe from any thread and from a signal handler; a Stop before Run ends the next Run
  // at once.
  void Stop();

  std::size_t RepliesSent() const { return m_replies.load(); }

 private:
  struct TLineState;  // what one Run keeps between wake-ups

  // Reads what the tool sent and schedules the replies to the requests it completes.
  // The first request of a session has the lookup find out who the client is.
  void ReadRequests(TLineState& line, TPtyEndpoint& pty, TLockLookup& lookup);
  void Answer(TLineState& line, const TReceivedFrame& frame);
  // After a client closed the port, given who holds the lock now: drops what was owed to a client
  // that has gone, and clears the exclusive mode once nobody holds the lock. True when nothing is
  // left to wait for.
  bool AfterSessionEnd(TLineState& line, TPtyEndpoint& pty, const std::vector<int>& holders);
  // Writes the reply bytes that are due; false once the hang-up fault has struck.
  bool SendDue(TLineState& line, TPtyEndpoint& pty);

  TSimulatedModule& m_module;
  TWireTiming m_timing;
  TLineFaults m_faults;
  TSimTrace& m_trace;
  TLineObserver m_observer;
  int m_stopRead = -1;
  int m_stopWrite = -1;
  std::atomic<std::size_t> m_replies{0};
};

}  // namespace ethconf::sim
