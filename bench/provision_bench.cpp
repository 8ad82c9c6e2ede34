// ethconf-bench-provision: ethconf-cli provision --watch, through the command's own station run
// and with its defaults, against simulated units paced at 115200 bit/s with a 1 ms turnaround,
// on 1, 4 and 8 ports at once. Each port is a production line that swaps its unit the moment the
// station lets go of it. Prints units per minute against the line's bound (a unit's read, write
// and verification chains on the line: their bytes and one turnaround a request, times the
// ports), where a unit's time goes, the station's CPU time a unit, and how long a unit that
// starts answering waits until it has been read. A figure, not a test.
//
// Usage: ethconf-bench-provision [--units N] [--db URL]   (default 10 units a port, SQLite)

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bench/cpu_time.h"
#include "tools/cli/command_line.h"
#include "tools/cli/console.h"
#include "tools/cli/provision_command.h"
#include "tools/cli/station/provisioning_station.h"
#include "tools/sim/sim_in_process.h"

namespace ethconf::bench {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;
using TMs = std::chrono::duration<double, std::milli>;

constexpr unsigned kBaud = 115200;
constexpr auto kTurnaround = std::chrono::milliseconds(1);
// The pause before the next unit answers in the run that measures how soon a unit is read; not
// a multiple of the probe period, so a unit comes at every point of it.
constexpr auto kArrivalGap = std::chrono::milliseconds(237);

// The record, timed: how long the station spent inside it.
class TTimedDatabase final : public station::IStationDatabase {
 public:
  explicit TTimedDatabase(std::unique_ptr<station::IStationDatabase> db) : m_db(std::move(db)) {}
  std::string Name() const override { return m_db->Name(); }
  station::TAttemptStart Begin(const station::TUnitIdentity& unit, const std::string& s,
                               const std::string& port, const station::TAllocationOffer& offer,
                               ByteView backup, const TWritePlan& plan) override {
    const TTimer timer(m_spent);
    return m_db->Begin(unit, s, port, offer, backup, plan);
  }
  void End(std::int64_t attempt, const std::string& outcome, bool verified,
           const std::string& values, const std::string& detail) override {
    const TTimer timer(m_spent);
    m_db->End(attempt, outcome, verified, values, detail);
  }
  void Note(const std::optional<station::TUnitIdentity>& unit, const std::string& s,
            const std::string& port, const std::string& outcome,
            const std::string& detail) override {
    const TTimer timer(m_spent);
    m_db->Note(unit, s, port, outcome, detail);
  }
  int BoundCount(const std::string& kind) override { return m_db->BoundCount(kind); }
  std::vector<station::TBinding> Bindings() override { return m_db->Bindings(); }
  std::vector<station::TAttemptRow> Report(bool history) override { return m_db->Report(history); }
  double SpentMs() const { return TMs(m_spent).count(); }

 private:
  struct TTimer {
    explicit TTimer(TClock::duration& total) : m_total(total), m_start(TClock::now()) {}
    ~TTimer() { m_total += TClock::now() - m_start; }
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;
    TClock::duration& m_total;
    TClock::time_point m_start;
  };
  std::unique_ptr<station::IStationDatabase> m_db;
  TClock::duration m_spent{};
};

// The threads of this process by id.
std::set<std::string> ThreadIds() {
  std::set<std::string> ids;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    ids.insert(entry.path().filename().string());
  }
  return ids;
}

// The CPU time the given threads have used so far, in milliseconds.
double ThreadsCpuMs(const std::set<std::string>& ids) {
  double ns = 0;
  for (const std::string& id : ids) {
    std::ifstream stat("/proc/self/task/" + id + "/schedstat");
    double onCpu = 0;
    if (stat >> onCpu) {
      ns += onCpu;
    }
  }
  return ns / 1e6;
}

// What the lines carried, port by port: bytes and requests, and when each port's last request
// came.
struct TLines {
  std::mutex mutex;
  std::size_t bytes = 0;
  int requests = 0;
  std::map<std::string, TClock::time_point> lastRequest;
};

struct TRun {
  int ports = 1;
  int unitsPerPort = 1;
  bool watch = true;
  std::chrono::milliseconds gap{0};
};

struct TOutcome {
  double elapsedMs = 0;
  int done = 0;
  int failed = 0;
  std::size_t bytes = 0;
  int requests = 0;
  double dbMs = 0;
  double stationCpuMs = 0;
  // From the moment a unit could answer until the station began reading it whole, and until it
  // had read it whole.
  std::vector<double> toProbed;
  std::vector<double> toRead;
};

TOutcome Run(const TRun& run, const std::string& url, const fs::path& folder, int& firstUnit) {
  const fs::path portFolder = folder / "ports";
  fs::create_directories(portFolder);
  TLines lines;
  const std::set<std::string> before = ThreadIds();
  std::vector<std::unique_ptr<sim::TSimInProcess>> sims;
  cli::TCommandLine line;
  line.kind = cli::TCommandKind::Provision;
  line.watch = run.watch;
  line.quiet = true;
  line.station = "bench";
  for (int p = 0; p < run.ports; ++p) {
    sim::TSimOptions options;
    options.timing.baud = kBaud;
    options.timing.turnaround = kTurnaround;
    options.units.count = run.unitsPerPort;
    options.units.first = firstUnit + p * run.unitsPerPort;
    options.units.gap = run.gap;
    const std::string label = "line " + std::to_string(p + 1);
    sims.push_back(std::make_unique<sim::TSimInProcess>(
        portFolder, options, sim::FactoryDefaults(), [&lines, label](const sim::TLineEvent& e) {
          if (e.kind == sim::TLineEvent::TKind::HungUp) {
            return;
          }
          const std::lock_guard lock(lines.mutex);
          lines.bytes += e.bytes;
          if (e.kind == sim::TLineEvent::TKind::Request) {
            ++lines.requests;
            lines.lastRequest[label] = e.at;
          }
        }));
    cli::TPortTarget target;
    target.label = label;
    target.number = static_cast<std::uint16_t>(sims.back()->PortNumber());
    target.devicePath = sims.back()->DeviceName();
    line.ports.push_back(target);
  }
  std::set<std::string> simThreads;
  for (const std::string& id : ThreadIds()) {
    if (!before.contains(id)) {
      simThreads.insert(id);
    }
  }

  station::TStationPlan plan;
  plan.profile = sim::FactoryDefaults();
  plan.profile.FEthPeriod.DataInterval = 30;
  plan.password = "bench";
  // Addresses of this run's own, so runs against one PostgreSQL record never run out.
  const int total = run.ports * run.unitsPerPort;
  for (int n = firstUnit; n < firstUnit + total; ++n) {
    plan.addresses.push_back("10." + std::to_string((n >> 16) & 0xFF) + "." +
                             std::to_string((n >> 8) & 0xFF) + "." + std::to_string(n & 0xFF));
  }
  plan.station = line.station;
  plan.watch = line.watch;
  firstUnit += total;

  TTimedDatabase database(station::OpenStationDatabase(url));
  std::FILE* devNull = std::fopen("/dev/null", "w");
  cli::TConsole console;
  console.out = devNull;
  console.quiet = true;

  TOutcome outcome;
  // When each port's unit could first answer: the start, or its last unit's last request and
  // the gap.
  std::map<std::string, TClock::time_point> arrival;
  const auto start = TClock::now();
  for (const cli::TPortTarget& target : line.ports) {
    arrival[target.label] = start;
  }
  cli::TStationHooks hooks;
  hooks.observer = [&](const station::TUnitEvent& event) {
    const auto now = TClock::now();
    if (event.step == station::TUnitStep::Reading) {
      auto& samples = event.mac.empty() ? outcome.toProbed : outcome.toRead;
      samples.push_back(TMs(now - arrival[event.port]).count());
    }
    if (event.outcome) {
      ++(station::IsProvisioned(*event.outcome) ? outcome.done : outcome.failed);
      const std::lock_guard lock(lines.mutex);
      arrival[event.port] = lines.lastRequest[event.port] + run.gap;
    }
  };
  hooks.stop = [&] { return outcome.done + outcome.failed >= total; };
  const double cpuBefore = ProcessCpuMs() - ThreadsCpuMs(simThreads);
  cli::RunStation(line, console, plan, database, hooks);
  outcome.elapsedMs = TMs(TClock::now() - start).count();
  outcome.stationCpuMs = ProcessCpuMs() - ThreadsCpuMs(simThreads) - cpuBefore;
  outcome.failed += total - outcome.done - outcome.failed;
  outcome.dbMs = database.SpentMs();
  {
    const std::lock_guard lock(lines.mutex);
    outcome.bytes = lines.bytes;
    outcome.requests = lines.requests;
  }
  std::fclose(devNull);
  return outcome;
}

double LineMs(double bytes, double requests) {
  return bytes * 10.0 * 1000.0 / kBaud + requests * TMs(kTurnaround).count();
}

double Percentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) {
    return 0;
  }
  std::sort(samples.begin(), samples.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return samples[at];
}

double Mean(const std::vector<double>& samples) {
  double sum = 0;
  for (double s : samples) {
    sum += s;
  }
  return samples.empty() ? 0 : sum / static_cast<double>(samples.size());
}

}  // namespace
}  // namespace ethconf::bench

int main(int argc, char** argv) {
  using namespace ethconf::bench;
  int units = 10;
  std::string url;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--units") == 0 && i + 1 < argc) {
      units = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
      url = argv[++i];
    } else {
      std::fprintf(stderr, "Usage: ethconf-bench-provision [--units N] [--db URL]\n");
      return 2;
    }
  }
  if (units < 1) {
    std::fprintf(stderr, "ethconf-bench-provision: --units needs a number from 1 up\n");
    return 2;
  }
  std::string pattern = (fs::temp_directory_path() / "ethconf-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("ethconf-bench-provision");
    return 1;
  }
  const fs::path folder = pattern;
  int status = 0;
  int first = 1;
  int dbNumber = 0;
  const auto database = [&] {
    return url.empty()
               ? "sqlite:" + (folder / ("bench-" + std::to_string(++dbNumber) + ".db")).string()
               : url;
  };
  try {
    // The line's bound: one unit provisioned without watch, so its chains alone are on the line.
    const TOutcome alone = Run({1, 1, false, {}}, database(), folder, first);
    if (alone.done != 1) {
      std::fprintf(stderr, "ethconf-bench-provision: the unit alone was not provisioned\n");
      return 1;
    }
    const double unitLineMs =
        LineMs(static_cast<double>(alone.bytes), static_cast<double>(alone.requests));
    const ethconf::station::TStationPlan defaults;
    std::printf(
        "units a port: %d, paced at %u bit/s, turnaround %lld ms, probe every %lld ms, record: "
        "%s\n",
        units, kBaud, static_cast<long long>(kTurnaround.count()),
        static_cast<long long>(defaults.probePeriod.count()),
        url.empty() ? "SQLite (WAL, synchronous=FULL)" : url.c_str());
    std::printf("a unit's chains: %zu bytes, %d requests: %.1f ms on the line\n\n", alone.bytes,
                alone.requests, unitLineMs);
    std::printf("%5s  %9s  %9s  %6s  %8s  %8s  %8s  %6s  %7s  %7s  %6s\n", "ports", "units/min",
                "bound/min", "ratio", "ms/unit", "line ms", "probe ms", "db ms", "cpu ms",
                "wait ms", "failed");
    for (int ports : {1, 4, 8}) {
      const TOutcome o = Run({ports, units, true, {}}, database(), folder, first);
      const int total = ports * units;
      const double perPortMs = o.elapsedMs / units;
      const double probeMs = LineMs(static_cast<double>(o.bytes) - total * alone.bytes,
                                    o.requests - total * alone.requests) /
                             total;
      const double dbMs = o.dbMs / total;
      const double cpuMs = o.stationCpuMs / total;
      const double unitsPerMinute = total * 60000.0 / o.elapsedMs;
      const double boundPerMinute = ports * 60000.0 / unitLineMs;
      std::printf("%5d  %9.1f  %9.1f  %6.3f  %8.1f  %8.1f  %8.1f  %6.2f  %7.2f  %7.1f  %6d\n",
                  ports, unitsPerMinute, boundPerMinute, unitsPerMinute / boundPerMinute, perPortMs,
                  unitLineMs, probeMs, dbMs, cpuMs, perPortMs - unitLineMs - probeMs - dbMs - cpuMs,
                  o.failed);
      status = o.failed > 0 ? 1 : status;
    }
    std::printf(
        "\nms/unit: a unit's time on its port; line: its chains on the line; probe: the probes' "
        "share of the line;\ndb: inside the record; cpu: the station's CPU time (all its threads); "
        "wait: the rest.\n\n");

    const TOutcome arrivals = Run({1, units, true, kArrivalGap}, database(), folder, first);
    std::printf(
        "a unit that starts answering on a waiting port (1 port, the next unit %lld ms after "
        "the last left):\n",
        static_cast<long long>(kArrivalGap.count()));
    std::printf("  probe answered after  mean %6.1f ms, median %6.1f, max %6.1f\n",
                Mean(arrivals.toProbed), Percentile(arrivals.toProbed, 0.5),
                Percentile(arrivals.toProbed, 1.0));
    std::printf("  read whole after      mean %6.1f ms, median %6.1f, max %6.1f\n",
                Mean(arrivals.toRead), Percentile(arrivals.toRead, 0.5),
                Percentile(arrivals.toRead, 1.0));
    status = arrivals.failed > 0 ? 1 : status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ethconf-bench-provision: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(folder);
  return status;
}
