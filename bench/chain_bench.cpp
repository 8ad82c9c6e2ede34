// ethconf-bench-chains: how close the read, write and factory-reset chains come to what the line
// itself allows. Runs each chain through the real serial link against the simulated module on a
// pseudo-terminal paced at 115200 bit/s with a 1 ms turnaround, and prints the median wall time,
// the lower bound (every byte on the wire both ways at 86.8 us, plus one turnaround per reply)
// and where the time above the bound goes.

#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/exchange_sequencer.h"
#include "protocol/texts.h"
#include "serial/headless_event_loop.h"
#include "serial/headless_reply_timer.h"
#include "serial/port_names.h"
#include "serial/serial_link.h"
#include "tools/sim/sim_in_process.h"

namespace {

using namespace ethconf;
using namespace ethconf::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TMs = std::chrono::duration<double, std::milli>;

constexpr unsigned kBaud = 115200;
constexpr auto kTurnaround = 1ms;
constexpr int kWarmUpRuns = 2;

// The serial link as the sequencer sees it, counting the data notifications on their way.
class TCountingPort final : public ISerialPort {
 public:
  explicit TCountingPort(ISerialPort& port) : m_port(port) {}
  void SetEvents(TLinkEvents events) override {
    if (events.OnTriggerAvail) {
      events.OnTriggerAvail = [this, handler = events.OnTriggerAvail](std::uint16_t count) {
        ++notifications;
        handler(count);
      };
    }
    m_port.SetEvents(std::move(events));
  }
  void SetComNumber(std::uint16_t port) override { m_port.SetComNumber(port); }
  void SetOpen(bool open) override { m_port.SetOpen(open); }
  bool Open() const override { return m_port.Open(); }
  bool CharReady() override { return m_port.CharReady(); }
  std::uint8_t GetChar() override { return m_port.GetChar(); }
  void PutString(ByteView data) override { m_port.PutString(data); }

  std::size_t notifications = 0;

 private:
  ISerialPort& m_port;
};

// One run of a chain, split where the time went.
struct TRun {
  double wall = 0;        // from OpenLink to the closed event
  double lowerBound = 0;  // the line's own time
  double open = 0;        // from OpenLink to the opened event: device and threads
  double send = 0;        // from the opened event until the first request reached the module
  double toolTurns = 0;   // from each reply's last byte until the next request reached the module
  double lineLate = 0;    // the module's replies beyond their wire time and turnaround
  double receive = 0;     // from the last reply's last byte until the sequencer closes the link
  double close = 0;       // from CloseLink to the closed event
  std::size_t bytes = 0;
  std::size_t exchanges = 0;
  std::size_t notifications = 0;  // data notifications the sequencer handled
  double cpu = 0;                 // CPU time of the tool's side: link, sequencer and loop
};

// CPU time the process has used so far, user and system, in milliseconds.
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// CPU time the calling thread has used so far, in milliseconds.
double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

class TBench {
 public:
  explicit TBench(const fs::path& portFolder)
      : m_sim(portFolder, Options(), sim::FactoryDefaults(),
              [this](const sim::TLineEvent& e) {
                // The observer runs on the simulator's thread: its CPU time so far is noted, so
                // that the simulator's share can be taken out of the process's.
                const double simCpu = ThreadCpuMs();
                const std::lock_guard lock(m_eventsMutex);
                m_events.push_back(e);
                m_simCpu = simCpu;
              }),
        m_link(m_loop, [portFolder](std::uint16_t port) {
          return DevicePathForPort(port, {portFolder, "/nonexistent-dev"});
        }) {}

  // Runs one chain and measures it; an empty result after a failed chain.
  std::optional<TRun> Run(const std::function<void(TExchangeSequencer&)>& prepare,
                          const char* expectedOutcome) {
    double simCpuStart = 0;
    {
      const std::lock_guard lock(m_eventsMutex);
      m_events.clear();
      simCpuStart = m_simCpu;
    }
    m_ui.outcome.clear();
    m_port.notifications = 0;
    prepare(m_sequencer);
    const double cpuStart = ProcessCpuMs();
    const auto start = TClock::now();
    m_sequencer.OpenLink(m_sim.PortNumber());
    m_loop.RunUntil([this] { return !m_sequencer.Busy(); }, 30s);
    const double processCpu = ProcessCpuMs() - cpuStart;
    if (m_ui.outcome != expectedOutcome) {
      std::fprintf(stderr, "chain failed: %s\n", m_ui.outcome.c_str());
      return std::nullopt;
    }
    // The tool may close the link before the simulator's write of the last reply has returned
    // and been recorded: the run ends once every request has its reply on record, so nothing of
    // it lands in the next run.
    std::vector<sim::TLineEvent> events;
    double simCpu = 0;
    for (const auto deadline = TClock::now() + 2s;;) {
      {
        const std::lock_guard lock(m_eventsMutex);
        events = m_events;
        simCpu = m_simCpu - simCpuStart;
      }
      const auto replies = std::count_if(events.begin(), events.end(), [](const auto& e) {
        return e.kind == sim::TLineEvent::TKind::ReplyDone;
      });
      if (static_cast<std::size_t>(replies) * 2 >= events.size() || TClock::now() >= deadline) {
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    TRun run;
    run.cpu = processCpu - simCpu;
    run.notifications = m_port.notifications;
    run.wall = TMs(m_ui.closedAt - start).count();
    run.open = TMs(m_ui.openedAt - start).count();
    auto previous = m_ui.openedAt;
    sim::TLineEvent request{};
    for (const sim::TLineEvent& e : events) {
      run.bytes += e.bytes;
      if (e.kind == sim::TLineEvent::TKind::Request) {
        (run.exchanges == 0 ? run.send : run.toolTurns) += TMs(e.at - previous).count();
        request = e;
      } else if (e.kind == sim::TLineEvent::TKind::ReplyDone) {
        ++run.exchanges;
        // The reply could not end before the request's and its own wire time and the turnaround.
        run.lineLate += TMs(e.at - request.at).count() - WireMs(request.bytes + e.bytes, kBaud) -
                        TMs(kTurnaround).count();
        previous = e.at;
      }
    }
    run.receive = TMs(m_ui.closingAt - previous).count();
    run.close = TMs(m_ui.closedAt - m_ui.closingAt).count();
    run.lowerBound =
        WireMs(run.bytes, kBaud) + static_cast<double>(run.exchanges) * TMs(kTurnaround).count();
    return run;
  }

  TDeviceRecords& Records() { return m_records; }

 private:
  static sim::TSimOptions Options() {
    sim::TSimOptions options;
    options.timing.baud = kBaud;
    options.timing.turnaround = kTurnaround;
    return options;
  }

  std::mutex m_eventsMutex;
  std::vector<sim::TLineEvent> m_events;
  double m_simCpu = 0;  // the simulator thread's CPU time at its last event
  sim::TSimInProcess m_sim;
  THeadlessEventLoop m_loop;
  TSerialLink m_link;
  TCountingPort m_port{m_link};
  TTimingUi m_ui{m_loop};
  THeadlessReplyTimer m_timer{m_loop, [this] { m_sequencer.tmMainTimer(); }};
  TDeviceRecords m_records = sim::FactoryDefaults();
  TExchangeSequencer m_sequencer{m_records, m_port, m_timer, m_ui};
};

struct TChain {
  const char* name;
  std::function<void(TExchangeSequencer&)> prepare;
  const char* outcome;
};

int Bench(int runs) {
  std::string pattern = (fs::temp_directory_path() / "ethconf-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  const fs::path folder = PortFolder({root / "ports", "/nonexistent-dev"});
  int status = 0;
  {
    TBench bench(folder);
    const TChain chains[] = {
        {"read", [](TExchangeSequencer& s) { s.PrepareRead(); }, texts::kReadDone},
        {"write",
         [](TExchangeSequencer& s) {
           s.PrepareWrite([](std::vector<TMachineState>& states) {
             states = {msWriteConfig, msWriteREST, msWriteNTP, msWritePeriod, msWriteLoginPassword};
           });
         },
         texts::kWriteDone},
        {"factory reset", [](TExchangeSequencer& s) { s.PrepareFactoryReset(); },
         texts::kFactoryDone},
    };
    std::printf("Chains at %u bit/s, %lld ms turnaround, median of %d runs (times in ms)\n\n",
                kBaud, static_cast<long long>(kTurnaround.count()), runs);
    std::printf("%-14s %5s %5s %7s %7s %6s %6s | %5s %5s %6s %6s %6s %5s %6s %6s\n", "chain",
                "exch.", "bytes", "median", "bound", "ratio", "best", "open", "send", "turns",
                "late", "recv", "close", "notif.", "cpu");
    for (const TChain& chain : chains) {
      std::vector<TRun> measured;
      for (int i = 0; i < kWarmUpRuns + runs; ++i) {
        const std::optional<TRun> run = bench.Run(chain.prepare, chain.outcome);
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
      std::printf(
          "%-14s %5zu %5zu %7.2f %7.2f %6.3f %6.3f | %5.2f %5.2f %6.2f %6.2f %6.2f %5.2f %6zu "
          "%6.2f\n",
          chain.name, middle.exchanges, middle.bytes, wall, bound, wall / bound,
          measured.front().wall / bound, middle.open, middle.send, middle.toolTurns,
          middle.lineLate, middle.receive, middle.close, middle.notifications, Median(cpus));
    }
    std::printf(
        "\nbound: bytes both ways x %.1f us + one turnaround per exchange; ratio: median / bound;\n"
        "best: fastest run / bound. Parts of the middle run: open: OpenLink to the opened event;\n"
        "send: opened event until the first request reached the module; turns: each reply's last\n"
        "byte until the next request reached the module; late: the module's replies beyond their\n"
        "own schedule; recv: the last reply's last byte until CloseLink; close: CloseLink to the\n"
        "closed event; notif.: data notifications the sequencer handled; cpu: median CPU time\n"
        "per chain of the tool's side (the process's, less the simulator thread's).\n",
        WireMs(1, kBaud) * 1000.0);
  }
  fs::remove_all(root);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return ethconf::bench::RunBenchmark(argc, argv, "ethconf-bench-chains", 20, Bench);
}
