// ethconf-bench-provision: the provisioning station against simulated units paced at
// 115200 bit/s on 1, 4, 8 and 16 ports at once, each port a production line whose next unit
// answers as soon as the last has been verified. Prints units per minute against the line's
// bound (the bytes of a unit's read, write and verification chains on the line, times the
// ports) and the database's share of a unit's time. A figure, not a test.
//
// Usage: ethconf-bench-provision [--units N] [--db URL]   (default 8 units a port, SQLite)

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serial/headless_event_loop.h"
#include "serial/port_names.h"
#include "tools/cli/station/provisioning_station.h"
#include "tools/sim/sim_in_process.h"

namespace ethconf::bench {
namespace {

namespace fs = std::filesystem;
using TClock = std::chrono::steady_clock;

constexpr unsigned kBaud = 115200;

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
  double SpentMs() const { return std::chrono::duration<double, std::milli>(m_spent).count(); }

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

struct TFigures {
  double unitsPerMinute = 0;
  double boundPerMinute = 0;
  double dbMsPerUnit = 0;
  double unitMsOnPort = 0;
  int failed = 0;
};

TFigures Run(int ports, int unitsPerPort, const std::string& url, const fs::path& folder,
             int firstUnit) {
  const fs::path portFolder = folder / "ports";
  fs::create_directories(portFolder);
  std::mutex mutex;
  std::size_t lineBytes = 0;
  std::vector<std::unique_ptr<sim::TSimInProcess>> sims;
  std::vector<cli::TPortTarget> targets;
  for (int p = 0; p < ports; ++p) {
    sim::TSimOptions options;
    options.timing.baud = kBaud;
    options.units.count = unitsPerPort;
    options.units.first = firstUnit + p * unitsPerPort;
    options.units.gap = std::chrono::milliseconds(0);
    sims.push_back(std::make_unique<sim::TSimInProcess>(
        portFolder, options, sim::FactoryDefaults(), [&](const sim::TLineEvent& e) {
          if (e.kind != sim::TLineEvent::TKind::HungUp) {
            const std::lock_guard lock(mutex);
            lineBytes += e.bytes;
          }
        }));
    cli::TPortTarget target;
    target.label = "COM " + std::to_string(sims.back()->PortNumber());
    target.number = static_cast<std::uint16_t>(sims.back()->PortNumber());
    target.devicePath = sims.back()->DeviceName();
    targets.push_back(target);
  }

  station::TStationPlan plan;
  plan.profile = sim::FactoryDefaults();
  plan.profile.FEthPeriod.DataInterval = 30;
  plan.password = "bench";
  // Addresses of this run's own, so runs against one PostgreSQL record never run out.
  for (int n = firstUnit; n < firstUnit + ports * unitsPerPort; ++n) {
    plan.addresses.push_back("10." + std::to_string((n >> 16) & 0xFF) + "." +
                             std::to_string((n >> 8) & 0xFF) + "." + std::to_string(n & 0xFF));
  }
  plan.station = "bench";
  plan.watch = true;
  // The next unit answers at once: the station looks for it without a pause.
  plan.probePeriod = std::chrono::milliseconds(0);

  TTimedDatabase database(station::OpenStationDatabase(url));
  THeadlessEventLoop loop;
  int done = 0;
  int failed = 0;
  // The sessions as ethconf-cli provision sets them up: each port opens on its own.
  cli::TSessionOptions sessions;
  sessions.openInBackground = true;
  station::TProvisioningStation provisioning(
      loop, database, plan, targets, sessions, [&](const station::TUnitEvent& event) {
        if (event.outcome) {
          ++(station::IsProvisioned(*event.outcome) ? done : failed);
        }
      });
  const int total = ports * unitsPerPort;
  const auto start = TClock::now();
  loop.Post([&] { provisioning.Start(); });
  loop.RunUntil([&] { return done + failed >= total; }, std::chrono::minutes(10));
  const double elapsedMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  provisioning.Interrupt();

  TFigures figures;
  figures.failed = failed + (total - done - failed);
  figures.unitsPerMinute = total * 60000.0 / elapsedMs;
  double bytesPerUnit = 0;
  {
    const std::lock_guard lock(mutex);
    bytesPerUnit = static_cast<double>(lineBytes) / total;
  }
  const double unitLineMs = bytesPerUnit * 10.0 * 1000.0 / kBaud;
  figures.boundPerMinute = ports * 60000.0 / unitLineMs;
  figures.dbMsPerUnit = database.SpentMs() / total;
  figures.unitMsOnPort = elapsedMs / unitsPerPort;
  return figures;
}

}  // namespace
}  // namespace ethconf::bench

int main(int argc, char** argv) {
  using namespace ethconf::bench;
  int units = 8;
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
  std::printf("units a port: %d, paced at %u bit/s, record: %s\n", units, kBaud,
              url.empty() ? "SQLite (WAL, synchronous=FULL)" : url.c_str());
  std::printf("%5s  %10s  %10s  %6s  %12s  %9s  %6s\n", "ports", "units/min", "bound/min", "ratio",
              "db ms/unit", "db share", "failed");
  int status = 0;
  int first = 1;
  for (int ports : {1, 4, 8, 16}) {
    try {
      const std::string db =
          url.empty() ? "sqlite:" + (folder / ("bench-" + std::to_string(ports) + ".db")).string()
                      : url;
      const TFigures f = Run(ports, units, db, folder, first);
      first += ports * units;
      std::printf("%5d  %10.1f  %10.1f  %6.3f  %12.2f  %8.2f%%  %6d\n", ports, f.unitsPerMinute,
                  f.boundPerMinute, f.unitsPerMinute / f.boundPerMinute, f.dbMsPerUnit,
                  100.0 * f.dbMsPerUnit / f.unitMsOnPort, f.failed);
      status = f.failed > 0 ? 1 : status;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ethconf-bench-provision: %d ports: %s\n", ports, e.what());
      status = 1;
    }
  }
  fs::remove_all(folder);
  return status;
}
