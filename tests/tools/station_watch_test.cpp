// The station in watch mode on simulated units in this process: how a waiting port finds its
// unit, and how a done unit's port tells the same unit from the next one. Every wait is for the
// station's events or the line's requests; the limits only end a run that has gone wrong.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/headless_event_loop.h"
#include "tools/cli/station/provisioning_station.h"
#include "tools/cli/station/station_database.h"
#include "tools/cli/station/unit_manifest.h"
#include "tools/sim/sim_in_process.h"

namespace ethconf::station {
namespace {

namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::seconds(20);

class StationWatch : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ethconf-watch-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    fs::create_directories(m_dir / "ports");
    m_database = OpenStationDatabase("sqlite:" + (m_dir / "record.db").string());
  }
  void TearDown() override {
    m_station.reset();
    m_sim.reset();
    m_database.reset();
    fs::remove_all(m_dir);
  }

  // A line on one port: count units one after another (0: one module that never leaves), the
  // next answering as soon as the last has left.
  void StartSim(int count) {
    sim::TSimOptions options;
    options.units.count = count;
    options.units.first = 1;
    options.units.gap = std::chrono::milliseconds(0);
    m_sim = std::make_unique<sim::TSimInProcess>(m_dir / "ports", options, sim::FactoryDefaults(),
                                                 [this](const sim::TLineEvent& e) {
                                                   if (e.kind == sim::TLineEvent::TKind::Request) {
                                                     ++m_requests;
                                                   }
                                                 });
  }

  // The station on the device at path, which need not exist yet.
  void StartStation(const std::string& path) {
    TStationPlan plan;
    plan.profile = sim::FactoryDefaults();
    plan.password = "watch";
    plan.addresses = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    plan.station = "W";
    plan.watch = true;
    plan.probePeriod = std::chrono::milliseconds(10);
    cli::TPortTarget target;
    target.label = "line";
    target.number = static_cast<std::uint16_t>(m_sim->PortNumber());
    target.devicePath = path;
    m_station = std::make_unique<TProvisioningStation>(
        m_loop, *m_database, plan, std::vector<cli::TPortTarget>{target}, cli::TSessionOptions{},
        [this](const TUnitEvent& event) {
          m_events.push_back(event);
          m_requestsAt.push_back(m_requests);
        });
    m_loop.Post([this] { m_station->Start(); });
  }

  // Runs the loop until an event satisfies found, or after the events seen so far.
  bool RunUntilEvent(const std::function<bool(const TUnitEvent&)>& found) {
    std::size_t next = m_events.size();
    return m_loop.RunUntil(
        [&] {
          for (; next < m_events.size(); ++next) {
            if (found(m_events[next])) {
              return true;
            }
          }
          return false;
        },
        kLimit);
  }

  // The steps seen so far, for a failure's message: "waiting reading(02:7D:...) ...".
  std::string Steps() const {
    std::string steps;
    for (const TUnitEvent& e : m_events) {
      steps += std::string(UnitStepText(e.step)) + (e.mac.empty() ? "" : "(" + e.mac + ")") +
               (e.detail.empty() ? "" : "[" + e.detail + "]") + " ";
    }
    return steps;
  }

  static bool DoneWith(const TUnitEvent& e, const std::string& mac) {
    return e.step == TUnitStep::Done && e.mac == mac;
  }

  // The index of the first event at or after from that satisfies found; the events' size if none.
  std::size_t Find(std::size_t from, const std::function<bool(const TUnitEvent&)>& found) const {
    for (std::size_t i = from; i < m_events.size(); ++i) {
      if (found(m_events[i])) {
        return i;
      }
    }
    return m_events.size();
  }

  fs::path m_dir;
  std::unique_ptr<IStationDatabase> m_database;
  std::unique_ptr<sim::TSimInProcess> m_sim;
  THeadlessEventLoop m_loop;
  std::unique_ptr<TProvisioningStation> m_station;
  std::vector<TUnitEvent> m_events;
  std::atomic<int> m_requests{0};
  std::vector<int> m_requestsAt;  // the line's requests so far, at each event
};

const std::string kUnit1 = MacText(sim::UnitMac(1));
const std::string kUnit2 = MacText(sim::UnitMac(2));

// A port waits with no device behind it; once the unit's line is there, the probe hears it and
// the unit is read whole, written and verified.
TEST_F(StationWatch, AUnitAppearingOnAWaitingPortIsRead) {
  StartSim(1);
  const fs::path line = m_dir / "line";
  StartStation(line.string());
  ASSERT_TRUE(RunUntilEvent([](const TUnitEvent& e) { return e.step == TUnitStep::Waiting; }));
  fs::create_symlink(m_sim->DeviceName(), line);

  ASSERT_TRUE(RunUntilEvent([](const TUnitEvent& e) { return DoneWith(e, kUnit1); })) << Steps();
  const TUnitEvent& done = m_events.back();
  ASSERT_TRUE(done.outcome.has_value());
  EXPECT_EQ(*done.outcome, TUnitCode::Provisioned);
  EXPECT_TRUE(done.verified);
  const std::size_t read =
      Find(0, [](const TUnitEvent& e) { return e.step == TUnitStep::Reading && e.mac == kUnit1; });
  ASSERT_LT(read, m_events.size());
  EXPECT_EQ(m_events[read].token, sim::UnitToken(1));
  // The unit has left the line: the port waits again.
  ASSERT_TRUE(RunUntilEvent([](const TUnitEvent& e) { return e.step == TUnitStep::Waiting; }));
}

// The line puts the next unit in the moment the station lets go of the last: the first probe
// after the outcome, the version and the status alone, finds another MAC, and that unit is read
// without the port ever waiting.
TEST_F(StationWatch, AnotherMacAfterADoneUnitIsTakenAtOnce) {
  StartSim(2);
  StartStation(m_sim->DeviceName());
  ASSERT_TRUE(RunUntilEvent([](const TUnitEvent& e) { return DoneWith(e, kUnit2); })) << Steps();

  const std::size_t first = Find(0, [](const TUnitEvent& e) { return DoneWith(e, kUnit1); });
  ASSERT_LT(first, m_events.size());
  EXPECT_EQ(*m_events[first].outcome, TUnitCode::Provisioned);
  const std::size_t next = Find(first + 1, [](const TUnitEvent& e) {
    return e.step != TUnitStep::Done && e.step != TUnitStep::Removal;
  });
  ASSERT_LT(next, m_events.size());
  EXPECT_EQ(m_events[next].step, TUnitStep::Reading);
  EXPECT_TRUE(m_events[next].mac.empty());  // its whole read begins
  EXPECT_EQ(m_requestsAt[next] - m_requestsAt[first], 2) << "one probe: version and status";
  EXPECT_EQ(*m_events.back().outcome, TUnitCode::Provisioned);
}

// One module that never leaves: after its outcome every probe finds its MAC again, and the port
// stays in removal without reading it a second time.
TEST_F(StationWatch, TheSameMacStaysInRemoval) {
  StartSim(0);
  StartStation(m_sim->DeviceName());
  ASSERT_TRUE(RunUntilEvent([](const TUnitEvent& e) { return e.step == TUnitStep::Done; }))
      << Steps();
  const std::size_t done = m_events.size() - 1;
  EXPECT_EQ(*m_events[done].outcome, TUnitCode::Provisioned);
  const int after = m_requests;
  // Five probes of two requests each.
  ASSERT_TRUE(m_loop.RunUntil([&] { return m_requests >= after + 10; }, kLimit));
  EXPECT_EQ(m_events.size(), done + 1) << "no step after the outcome";
  const std::vector<TUnitEvent> states = m_station->PortStates();
  ASSERT_EQ(states.size(), 1U);
  EXPECT_EQ(states.front().step, TUnitStep::Removal);
  EXPECT_EQ(m_station->Totals().done, 1);
}

}  // namespace
}  // namespace ethconf::station
