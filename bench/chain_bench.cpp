// ethconf-bench-chains: how close the read, write and factory-reset chains come to what the line
// itself allows. Runs each chain through the device session against the simulated module paced
// at 115200 bit/s with a 1 ms turnaround, and prints the median wall time, the lower bound (every
// byte on the wire both ways at 86.8 us, plus one turnaround per reply) and where the time above
// the bound goes. The module is served on a thread of the benchmark, or, with --port, by
// ethconf-sim in a process of its own behind that port (on Windows a COM port mapped to it).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/chain_module.h"
#include "bench/cpu_time.h"
#include "protocol/forwarding_port.h"
#include "protocol/texts.h"
#include "serial/headless_event_loop.h"
#include "session/device_session.h"
#include "tools/sim/sim_module.h"

namespace {

using namespace ethconf;
using namespace ethconf::bench;
using namespace std::chrono_literals;
using TMs = std::chrono::duration<double, std::milli>;

constexpr const char* kTool = "ethconf-bench-chains";
constexpr const char* kUsage = "[--runs N] [--port NAME]";
constexpr unsigned kBaud = 115200;
constexpr auto kTurnaround = 1ms;
constexpr int kWarmUpRuns = 2;

// The port as the sequencer uses it, outside the link: counts the data notifications and marks
// the chain as the tool sees it, each request when it is queued and each reply when the
// sequencer takes its last byte (the last byte taken before the next request or the close).
class TCountingPort final : public TForwardingPort {
 public:
  using TForwardingPort::TForwardingPort;

  void SetEvents(TLinkEvents events) override {
    if (events.OnTriggerAvail) {
      events.OnTriggerAvail = [this,
                               handler = std::move(events.OnTriggerAvail)](std::uint16_t count) {
        ++m_notifications;
        handler(count);
      };
    }
    TForwardingPort::SetEvents(std::move(events));
  }
  void SetOpen(bool open) override {
    if (!open) {
      EndReply();
    }
    TForwardingPort::SetOpen(open);
  }
  std::uint8_t GetChar() override {
    const std::uint8_t byte = TForwardingPort::GetChar();
    ++m_replyBytes;
    m_lastTaken = TClock::now();
    return byte;
  }
  void PutString(ByteView data) override {
    EndReply();
    m_marks.push_back({TLineMark::TKind::Request, data.size(), TClock::now()});
    TForwardingPort::PutString(data);
  }

  void Clear() {
    m_notifications = 0;
    m_marks.clear();
    m_replyBytes = 0;
  }
  std::size_t Notifications() const { return m_notifications; }
  const std::vector<TLineMark>& Marks() const { return m_marks; }

 private:
  void EndReply() {
    if (m_replyBytes > 0) {
      m_marks.push_back({TLineMark::TKind::ReplyDone, m_replyBytes, m_lastTaken});
      m_replyBytes = 0;
    }
  }

  std::size_t m_notifications = 0;
  std::vector<TLineMark> m_marks;
  std::size_t m_replyBytes = 0;
  TClock::time_point m_lastTaken;
};

// One run of a chain, split where the time went.
struct TRun {
  double wall = 0;        // from the start of the operation to the closed event
  double lowerBound = 0;  // the line's own time
  double open = 0;        // from the start to the opened event: device and threads
  double send = 0;        // from the opened event until the first request reached the module
  double toolTurns = 0;   // from each reply's last byte until the next request reached the module
  double lineLate = 0;    // the module's replies beyond their wire time and turnaround
  double receive = 0;     // from the last reply's last byte until the sequencer closes the link
  double close = 0;       // from CloseLink to the closed event
  std::size_t bytes = 0;
  std::size_t exchanges = 0;
  std::size_t notifications = 0;  // data notifications the sequencer handled
  double cpu = 0;                 // CPU time of the tool's side: link, sequencer and loop
  bool toolSide = false;          // the parts are timed at the tool's side of the line
};

struct TChain {
  const char* name;
  std::function<void(TDeviceSession& session, int port)> start;
};

class TBench {
 public:
  explicit TBench(IChainModule& module) : m_module(module) {}

  // Runs one chain and measures it; an empty result after a failed chain.
  std::optional<TRun> Run(const TChain& chain) {
    m_module.BeginRun();
    m_ui.outcome.clear();
    m_port->Clear();
    const double cpuStart = ProcessCpuMs();
    const auto start = TClock::now();
    chain.start(m_session, m_module.PortNumber());
    m_loop.RunUntil([this] { return !m_session.Busy(); }, 30s);
    const double processCpu = ProcessCpuMs() - cpuStart;
    if (!m_session.Outcome().Ok()) {
      std::fprintf(stderr, "%s chain failed: %s\n", chain.name, m_ui.outcome.c_str());
      return std::nullopt;
    }
    const TModuleRun moduleRun = m_module.EndRun();
    const std::vector<TLineMark>& marks =
        moduleRun.marks.empty() ? m_port->Marks() : moduleRun.marks;
    TRun run;
    run.toolSide = moduleRun.marks.empty();
    run.cpu = processCpu - moduleRun.cpuMs;
    run.notifications = m_port->Notifications();
    run.wall = TMs(m_ui.closedAt - start).count();
    run.open = TMs(m_ui.openedAt - start).count();
    auto previous = m_ui.openedAt;
    TLineMark request{};
    for (const TLineMark& mark : marks) {
      run.bytes += mark.bytes;
      if (mark.kind == TLineMark::TKind::Request) {
        (run.exchanges == 0 ? run.send : run.toolTurns) += TMs(mark.at - previous).count();
        request = mark;
      } else {
        ++run.exchanges;
        // The reply could not end before the request's and its own wire time and the turnaround.
        run.lineLate += TMs(mark.at - request.at).count() -
                        WireMs(request.bytes + mark.bytes, kBaud) - TMs(kTurnaround).count();
        previous = mark.at;
      }
    }
    run.receive = TMs(m_ui.closingAt - previous).count();
    run.close = TMs(m_ui.closedAt - m_ui.closingAt).count();
    run.lowerBound =
        WireMs(run.bytes, kBaud) + static_cast<double>(run.exchanges) * TMs(kTurnaround).count();
    return run;
  }

 private:
  IChainModule& m_module;
  THeadlessEventLoop m_loop;
  TTimingUi m_ui{m_loop};
  TDeviceRecords m_records = sim::FactoryDefaults();
  TCountingPort* m_port = nullptr;  // the session's, made by the decorator below
  TDeviceSession m_session{
      m_records, m_loop, HeadlessReplyTimers(m_loop), m_ui,
      TSessionSettings{
          .deviceName = [this](std::uint16_t port) { return m_module.DeviceName(port); },
          .decoratePort =
              [this](ISerialPort& port) {
                auto counting = std::make_unique<TCountingPort>(port);
                m_port = counting.get();
                return counting;
              }}};
};

int Bench(int runs, IChainModule& module) {
  TBench bench(module);
  const TChain chains[] = {
      {"read", [](TDeviceSession& s, int port) { s.Read(port); }},
      {"write",
       [](TDeviceSession& s, int port) {
         s.Write(port, [](std::vector<TMachineState>& states) { states = WriteStepOrder(); });
       }},
      {"factory reset", [](TDeviceSession& s, int port) { s.FactoryReset(port); }},
  };
  std::printf("Chains at %u bit/s, %lld ms turnaround, median of %d runs (times in ms)\n", kBaud,
              static_cast<long long>(kTurnaround.count()), runs);
  std::printf("Module: %s\n\n", module.Description().c_str());
  std::printf("%-14s %5s %5s %7s %7s %6s %6s | %5s %5s %6s %6s %6s %5s %6s %6s\n", "chain", "exch.",
              "bytes", "median", "bound", "ratio", "best", "open", "send", "turns", "late", "recv",
              "close", "notif.", "cpu");
  int status = 0;
  bool toolSide = false;
  for (const TChain& chain : chains) {
    std::vector<TRun> measured;
    for (int i = 0; i < kWarmUpRuns + runs; ++i) {
      const std::optional<TRun> run = bench.Run(chain);
      if (!run) {
        status = 1;
        break;
      }
      if (i >= kWarmUpRuns) {
        measured.push_back(*run);
      }
    }
    if (measured.empty()) {
      continue;
    }
    std::sort(measured.begin(), measured.end(),
              [](const TRun& a, const TRun& b) { return a.wall < b.wall; });
    std::vector<double> walls;
    std::vector<double> cpus;
    for (const TRun& r : measured) {
      walls.push_back(r.wall);
      cpus.push_back(r.cpu);
    }
    const double wall = Median(walls);
    const double bound = measured.front().lowerBound;
    // The parts of one middle run add up to its wall time; medians of parts would not.
    const TRun& middle = measured[measured.size() / 2];
    toolSide = toolSide || middle.toolSide;
    std::printf(
        "%-14s %5zu %5zu %7.2f %7.2f %6.3f %6.3f | %5.2f %5.2f %6.2f %6.2f %6.2f %5.2f %6zu "
        "%6.2f\n",
        chain.name, middle.exchanges, middle.bytes, wall, bound, wall / bound,
        measured.front().wall / bound, middle.open, middle.send, middle.toolTurns, middle.lineLate,
        middle.receive, middle.close, middle.notifications, Median(cpus));
  }
  std::printf(
      "\nbound: bytes both ways x %.1f us + one turnaround per exchange; ratio: median / bound;\n"
      "best: fastest run / bound. Parts of the middle run: open: the start to the opened event;\n"
      "send: opened event until the first request reached the module; turns: each reply's last\n"
      "byte until the next request reached the module; late: the module's replies beyond their\n"
      "own schedule; recv: the last reply's last byte until CloseLink; close: CloseLink to the\n"
      "closed event; notif.: data notifications the sequencer handled; cpu: median CPU time\n"
      "per chain of the tool's side (the process's, less the simulator thread's).\n",
      WireMs(1, kBaud) * 1000.0);
  if (toolSide) {
    std::printf(
        "A module in another process keeps no record for us, so the parts are timed at the\n"
        "tool's side: a request when it is queued, a reply when the sequencer takes its last\n"
        "byte; late then also holds the time the bytes took from the module to the sequencer,\n"
        "and cpu is the whole process's.\n");
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // --port NAME is taken out here; RunBenchmark reads what remains.
  std::optional<std::string> port;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  return RunBenchmark(
      static_cast<int>(rest.size()), rest.data(), kTool, 20,
      [&port](int runs) {
        const std::unique_ptr<IChainModule> module =
            port ? ModuleBehindPort(*port) : StartInProcessModule(kBaud, kTurnaround);
        return Bench(runs, *module);
      },
      kUsage);
}
