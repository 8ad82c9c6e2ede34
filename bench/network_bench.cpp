// ethconf-bench-network: the read and write chains through Debian's ser2net against the chains
// on the local port, on the same simulated module (paced at 115200 bit/s with a 1 ms
// turnaround). The module's pseudo-terminal is reached three ways in turn: directly, through a
// telnet(rfc2217) accepter and through a raw tcp accepter on the loopback address. Prints the
// median wall time of each (from OpenLink to the closed event, the open and the negotiation
// included), its ratio to the local chain, and the median time of the open alone.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/texts.h"
#include "serial/headless_event_loop.h"
#include "serial/port_names.h"
#include "session/device_session.h"
#include "tools/sim/ser2net_server.h"
#include "tools/sim/sim_in_process.h"

namespace {

using namespace ethconf;
using namespace ethconf::bench;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using TMs = std::chrono::duration<double, std::milli>;

// ser2net releases the device a moment after a connection ends; the next way in waits for it
// outside the measured time.
constexpr auto kSettle = 50ms;

struct TWay {
  const char* name;
  std::string device;  // what the link opens
  std::vector<double> read;
  std::vector<double> write;
  std::vector<double> open;
};

class TBench {
 public:
  explicit TBench(const fs::path& portFolder) : m_sim(portFolder, Options()) {}

  const std::string& PtyName() const { return m_sim.DeviceName(); }
  // From OpenLink to the opened event in the last chain: connection and negotiation.
  double lastOpen = 0;

  // One chain on the device; its wall time, or a negative number after a failure.
  double Run(const std::string& device, bool write) {
    m_device = device;
    m_ui.outcome.clear();
    const auto start = TClock::now();
    if (write) {
      m_session.Write(1, [](std::vector<TMachineState>& states) { states = WriteStepOrder(); });
    } else {
      m_session.Read(1);
    }
    m_loop.RunUntil([this] { return !m_session.Busy(); }, 30s);
    if (!m_session.Outcome().Ok()) {
      std::fprintf(stderr, "%s chain through %s failed: %s\n", write ? "write" : "read",
                   device.c_str(), m_ui.outcome.c_str());
      return -1;
    }
    lastOpen = TMs(m_ui.openedAt - start).count();
    return TMs(m_ui.closedAt - start).count();
  }

 private:
  static sim::TSimOptions Options() {
    sim::TSimOptions options;
    options.timing.baud = 115200;
    options.timing.turnaround = 1ms;
    return options;
  }

  sim::TSimInProcess m_sim;
  std::string m_device;
  THeadlessEventLoop m_loop;
  TTimingUi m_ui{m_loop};
  TDeviceRecords m_records = sim::FactoryDefaults();
  TDeviceSession m_session{
      m_records, m_loop, HeadlessReplyTimers(m_loop), m_ui,
      TSessionSettings{.deviceName = [this](std::uint16_t) { return m_device; }}};
};

int Bench(int runs) {
  std::string pattern = (fs::temp_directory_path() / "ethconf-bench-net-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path root = pattern;
  int status = 0;
  {
    TBench bench(PortFolder({root / "ports", "/nonexistent-dev"}));
    const sim::TSer2netServer server(
        root, {{true, bench.PtyName(), "115200n81"}, {false, bench.PtyName(), "115200n81"}});
    std::vector<TWay> ways = {{"local", bench.PtyName(), {}, {}, {}},
                              {"rfc2217", server.Url(0), {}, {}, {}},
                              {"raw tcp", server.Url(1), {}, {}, {}}};
    // The ways take turns, so a change of load weighs on all of them; the first round warms up.
    for (int round = 0; round <= runs && status == 0; ++round) {
      for (TWay& way : ways) {
        for (const bool write : {false, true}) {
          const double ms = bench.Run(way.device, write);
          std::this_thread::sleep_for(kSettle);
          if (ms < 0) {
            status = 1;
          } else if (round > 0) {
            (write ? way.write : way.read).push_back(ms);
            way.open.push_back(bench.lastOpen);
          }
        }
      }
    }
    if (status == 0) {
      std::printf(
          "Chains through ser2net 4 on 127.0.0.1 against the local port, median of %d runs\n"
          "(ms from OpenLink to the closed event; module paced at 115200 bit/s, 1 ms "
          "turnaround)\n\n",
          runs);
      std::printf("%-9s %9s %7s %9s %7s %7s\n", "way", "read", "ratio", "write", "ratio", "open");
      const double localRead = Median(ways[0].read);
      const double localWrite = Median(ways[0].write);
      for (const TWay& way : ways) {
        const double read = Median(way.read);
        const double write = Median(way.write);
        std::printf("%-9s %9.2f %7.3f %9.2f %7.3f %7.2f\n", way.name, read, read / localRead, write,
                    write / localWrite, Median(way.open));
      }
    }
  }
  fs::remove_all(root);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return ethconf::bench::RunBenchmark(argc, argv, "ethconf-bench-network", 20, Bench);
}
