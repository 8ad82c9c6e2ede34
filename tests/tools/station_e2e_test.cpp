// The provisioning station as a production line runs it: the built ethconf-cli provision against
// simulated units on pseudo-terminals, its record in a SQLite file or the test server's
// PostgreSQL, and ethconf-cli report over that record.

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "config/eth_file.h"
#include "tests/tools/tool_processes.h"
#include "tools/cli/station/station_database.h"
#include "tools/cli/station/station_view.h"
#include "tools/sim/sim_module.h"
#include "tools/sim/sim_state_file.h"

namespace ethconf::station {
namespace {

using namespace std::chrono_literals;
using tests::ReadText;
using tests::TBackground;
using tests::TSilentServer;
using tests::TSim;
using tests::WriteText;
namespace fs = std::filesystem;

struct TRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string PostgresUrl() {
  const char* file = std::getenv("ETHCONF_TEST_POSTGRES");
  if (file == nullptr) {
    return {};
  }
  std::string url = ReadText(file);
  while (!url.empty() && url.back() == '\n') {
    url.pop_back();
  }
  return url;
}

// The outcome events of a JSON-lines run, by MAC.
std::multimap<std::string, cli::TJsonOutput> Outcomes(const std::string& lines) {
  std::multimap<std::string, cli::TJsonOutput> outcomes;
  std::size_t start = 0;
  while (start < lines.size()) {
    const std::size_t end = lines.find('\n', start);
    const std::string line = lines.substr(start, end - start);
    start = end == std::string::npos ? lines.size() : end + 1;
    const auto event = cli::TJsonOutput::parse(line, nullptr, false);
    if (event.is_object() && event.value("event", "") == "outcome") {
      outcomes.emplace(event["mac"].is_string() ? event["mac"].get<std::string>() : "", event);
    }
  }
  return outcomes;
}

// The processes of a PostgreSQL server: its postmaster, by the first line of the data folder's
// postmaster.pid, and every process the postmaster started, the one serving the station among
// them.
std::vector<pid_t> ServerProcesses(const fs::path& data) {
  const pid_t postmaster = std::atoi(ReadText(data / "postmaster.pid").c_str());
  std::vector<pid_t> pids = {postmaster};
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const std::string stat = ReadText(entry.path() / "stat");
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) {
      continue;
    }
    // ") S 1234 ...": the state, then the parent.
    if (std::atoi(stat.c_str() + end + 4) == postmaster) {
      pids.push_back(std::atoi(name.c_str()));
    }
  }
  return pids;
}

class Station : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ethconf-station-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // A silent module ends a chain after five tenth-of-a-second ticks.
    setenv("ETHCONF_REPLY_TICK_MS", "100", 1);
    TDeviceRecords profile = sim::FactoryDefaults();
    profile.FEthREST.Address1.bytes.fill(0);
    for (std::size_t i = 0; i < 12; ++i) {
      profile.FEthREST.Address1.bytes[i] = static_cast<std::uint8_t>("site.example"[i]);
    }
    profile.FEthPeriod.DataInterval = 30;
    // The site's network holds every range the tests give out.
    profile.FEthConfig.Mask = {255, 0, 0, 0};
    profile.FEthConfig.Gateway = {10, 0, 0, 1};
    ASSERT_TRUE(SaveEthFile(Path("site.eth"), profile).ok());
    WriteText(Path("pw"), "s3cret\n");
    m_db = "sqlite:" + Path("station.db").string();
  }
  void TearDown() override {
    m_sims.clear();
    for (const pid_t pid : m_frozen) {
      kill(pid, SIGCONT);
    }
    if (!m_serverState.empty()) {
      Server("stop");
    }
    fs::remove_all(m_dir);
  }

  fs::path Path(const std::string& name) const { return m_dir / name; }

  // A server of the test's own, which it may stop and stop answering without harming others';
  // its URL becomes the station's record. Stopped when the test ends.
  void StartPrivateServer() {
    m_serverState = Path("private-postgres").string();
    ASSERT_EQ(Server("start"), 0) << ReadText(Path("pg.err"));
    m_db = ReadText(Path("private-postgres/url"));
    m_db.pop_back();  // the line end
  }
  int Server(const char* action) {
    TBackground script(ETHCONF_POSTGRES_SCRIPT, {action, m_serverState}, Path("pg.out"),
                       Path("pg.err"));
    return script.Wait();
  }
  fs::path ServerData() {
    std::string folder = ReadText(Path("private-postgres/folder"));
    folder.pop_back();
    return fs::path(folder) / "data";
  }
  // Every process of the private server stopped, as a machine that hangs: nothing answers, and
  // no connection is closed.
  void FreezeServer() {
    m_frozen = ServerProcesses(ServerData());
    for (const pid_t pid : m_frozen) {
      kill(pid, SIGSTOP);
    }
  }

  TSim& StartSim(std::vector<std::string> args) {
    m_sims.push_back(std::make_unique<TSim>(m_dir, std::move(args)));
    EXPECT_TRUE(m_sims.back()->Ready()) << "the simulator did not start";
    return *m_sims.back();
  }

  std::vector<std::string> Provision(const std::vector<std::string>& ports,
                                     std::vector<std::string> more = {}) const {
    std::vector<std::string> args = {
        "provision", "--profile",       Path("site.eth").string(), "--db",
        m_db,        "--password-file", Path("pw").string(),       "--format",
        "jsonl"};
    for (const std::string& port : ports) {
      args.insert(args.end(), {"--port", port});
    }
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // One unit that stays on its port whatever is done to it, kept in a state file.
  TSim& StartUnit(int number, std::vector<std::string> args = {}) {
    TDeviceRecords records = sim::FactoryDefaults();
    records.FEthStatus.MAC = sim::UnitMac(number);
    const std::string state = Path("unit-" + std::to_string(number) + ".state").string();
    WriteText(state, sim::StateText(records));
    args.insert(args.begin(), {"--state", state});
    return StartSim(std::move(args));
  }

  TRun Cli(const std::vector<std::string>& args) {
    TBackground tool(ETHCONF_CLI_PATH, args, Path("cli.out"), Path("cli.err"));
    const int status = tool.Wait();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, tool.Out(), tool.Err()};
  }

  std::vector<TAttemptRow> Report(bool history = false) {
    return OpenStationDatabase(m_db)->Report(history);
  }

  // Looks at the state every 20 ms until it satisfies the condition; the generous limit only
  // bounds a failing test.
  static bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) {
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Waits until the record satisfies the condition.
  bool WaitForRecord(const std::function<bool(const std::vector<TAttemptRow>&)>& done,
                     std::chrono::seconds limit = 120s) {
    return WaitUntil(
        [&] {
          try {
            return done(Report(true));
          } catch (const TDatabaseError&) {
            return false;  // not made yet
          }
        },
        limit);
  }

  fs::path m_dir;
  std::string m_db;
  std::vector<std::unique_ptr<TSim>> m_sims;
  std::string m_serverState;
  std::vector<pid_t> m_frozen;
};

// Each way a unit can fail ends in its own code, in the JSON lines, the exit status and the
// record; a refused unit is left untouched.
TEST_F(Station, EachFailureEndsInItsOwnCode) {
  WriteText(Path("other.csv"), "MAC,REST.Key\n02:00:00:00:00:99,k\n");
  struct TCase {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> station;
    const char* code;
    int status;
  } cases[] = {
      {"sound", {}, {}, "provisioned", 0},
      {"refused", {"--refuse", "ntp"}, {}, "refused", 1},
      {"mismatch", {"--store-differently", "period"}, {}, "mismatch", 1},
      {"timeout", {"--silent-after", "10"}, {}, "timeout", 1},
      {"port", {"--hangup-after-bytes", "520"}, {}, "port", 1},
      {"exhausted", {}, {"--units", Path("other.csv").string()}, "exhausted", 1},
  };
  int unit = 1;
  for (TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TDeviceRecords before = sim::FactoryDefaults();
    std::vector<std::string> simArgs = {
        "--units",      "1",
        "--first-unit", std::to_string(unit),
        "--state",      Path(std::string(c.name) + ".state").string()};
    simArgs.insert(simArgs.end(), c.sim.begin(), c.sim.end());
    TSim& sim = StartSim(simArgs);
    const TRun run = Cli(Provision({sim.Port()}, c.station));
    EXPECT_EQ(run.status, c.status) << run.err;
    const auto outcomes = Outcomes(run.out);
    ASSERT_EQ(outcomes.size(), 1U) << run.out;
    const cli::TJsonOutput& event = outcomes.begin()->second;
    EXPECT_EQ(event["outcome"], c.code) << run.out;
    EXPECT_EQ(event["mac"], MacText(sim::UnitMac(unit)));
    const auto rows = Report();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().mac, MacText(sim::UnitMac(unit)));
    EXPECT_EQ(rows.back().outcome, c.code);
    EXPECT_EQ(rows.back().verified, std::string(c.code) == "provisioned");
    if (std::string(c.code) == "exhausted") {
      EXPECT_EQ(event["detail"].get<std::string>().empty(), false);
      TDeviceRecords now;
      std::string error;
      // The state file holds only what was written: the unit's factory settings stayed.
      ASSERT_TRUE(sim::LoadStateFile(Path(std::string(c.name) + ".state").string(), now, error));
      EXPECT_EQ(EthFileImage(now), EthFileImage(before));
    }
    ++unit;
  }
}

// A manifest with a value that breaks a field's rule is refused, naming its line and column,
// before any port opens: the unit is not touched and the record holds nothing of it.
TEST_F(Station, AManifestWithABadValueIsRefusedBeforeAnyPortOpens) {
  WriteText(Path("invalid.csv"), "Config.IP;NTP.Port\r\n10.0.0.40;99999\r\n");
  TSim& sim = StartUnit(21);
  const TRun run = Cli(Provision({sim.Port()}, {"--units", Path("invalid.csv").string()}));
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_TRUE(Outcomes(run.out).empty()) << run.out;
  EXPECT_NE(run.err.find("invalid.csv: line 2, column 2: NTP.Port"), std::string::npos) << run.err;
  EXPECT_TRUE(Report(true).empty());
}

// A port that names no device fails as a port, and the record keeps the failure without a unit.
TEST_F(Station, APortThatDoesNotOpenIsRecordedWithoutAUnit) {
  const TRun run = Cli(Provision({"COM 250", "usb-serial:NO-SUCH-ADAPTER"}));
  EXPECT_EQ(run.status, 1) << run.err;
  const auto outcomes = Outcomes(run.out);
  ASSERT_EQ(outcomes.size(), 2U);
  for (const auto& [mac, event] : outcomes) {
    EXPECT_EQ(event["outcome"], "port") << event.dump();
    EXPECT_NE(event["detail"].get<std::string>().find(event["port"].get<std::string>()),
              std::string::npos)
        << event.dump();
  }
  EXPECT_TRUE(Report(false).empty());
  const auto history = Report(true);
  ASSERT_EQ(history.size(), 2U);
  EXPECT_EQ(history[0].outcome, "port");
}

// The record's server goes away mid-batch: the station stops taking units, says so, and writes
// nothing to a unit whose attempt it could not record.
TEST_F(Station, ARecordLostMidBatchStopsTheStationWithNothingWrittenUnrecorded) {
  const std::string state = Path("private-postgres").string();
  const auto server = [&](const char* action) {
    TBackground script(ETHCONF_POSTGRES_SCRIPT, {action, state}, Path("pg.out"), Path("pg.err"));
    return script.Wait();
  };
  ASSERT_EQ(server("start"), 0) << ReadText(Path("pg.err"));
  // Stopped however the test ends: a second stop does nothing.
  const std::unique_ptr<void, std::function<void(void*)>> stopAtEnd(
      this, [&server](void*) { server("stop"); });
  m_db = ReadText(Path("private-postgres/url"));
  m_db.pop_back();  // the line end
  TSim& sim = StartSim({"--units", "3", "--first-unit", "50", "--unit-gap-ms", "300", "--state",
                        Path("line.state").string()});
  TBackground station(ETHCONF_CLI_PATH,
                      Provision({sim.Port()}, {"--watch", "--ip-range", "10.0.0.10-10.0.0.19"}),
                      Path("lost.out"), Path("lost.err"));
  ASSERT_TRUE(WaitForRecord([](const auto& rows) {
    return !rows.empty() && rows.back().outcome == "provisioned";
  })) << station.Err();
  ASSERT_EQ(server("stop"), 0);
  const int status = station.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << station.Err();
  EXPECT_NE(station.Err().find("the station stopped taking units"), std::string::npos)
      << station.Err();
  const auto outcomes = Outcomes(station.Out());
  ASSERT_EQ(outcomes.size(), 2U) << station.Out();
  const auto& second = outcomes.find(MacText(sim::UnitMac(51)))->second;
  EXPECT_EQ(second["outcome"], "refused");
  // The state file holds what was last written: the first unit's values, never the second's.
  TDeviceRecords written;
  std::string error;
  ASSERT_TRUE(sim::LoadStateFile(Path("line.state").string(), written, error)) << error;
  EXPECT_EQ(written.FEthConfig.IP, (TIpv4{10, 0, 0, 10}));
}

// A unit that holds its values is not written again; a failed one is taken again only when
// asked, with the values it was given before.
TEST_F(Station, AUnitSeenAgainKeepsItsValues) {
  TSim& sim = StartUnit(5, {"--store-differently", "rest"});
  TRun run = Cli(Provision({sim.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Outcomes(run.out).begin()->second["outcome"], "mismatch");
  run = Cli(Provision({sim.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Outcomes(run.out).begin()->second["outcome"], "skipped") << run.out;
  EXPECT_EQ(Report(true).size(), 1U);

  TSim& sound = StartUnit(6);
  run = Cli(Provision({sound.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Outcomes(run.out).begin()->second["values"]["Config.IP"], "10.0.0.11");
  run = Cli(Provision({sound.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  EXPECT_EQ(run.status, 0) << run.err;
  const auto again = Outcomes(run.out);
  EXPECT_EQ(again.begin()->second["outcome"], "unchanged") << run.out;
  EXPECT_EQ(again.begin()->second["values"]["Config.IP"], "10.0.0.11");

  // A mistyped record is refused, not made anew.
  run = Cli({"report", "--db", Path("mistyped.db").string()});
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.err.find("no such file"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Path("mistyped.db")));

  run = Cli({"report", "--db", m_db, "--failed"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("02:7D:45:54:00:05,K7Q2M9X4T6B1F3A8,02.07,"), std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("02:7D:45:54:00:06"), std::string::npos) << run.out;
}

// A row added above the others, then a re-run: the unit bound keeps its own values, and the new
// row goes to a new unit. A row that sets its address takes none from the range and turns DHCP
// off.
TEST_F(Station, ARowAddedAboveNeverMovesValuesBetweenUnits) {
  WriteText(Path("units.csv"), "Config.IP,REST.Key\n10.0.0.21,key-1\n10.0.0.22,key-2\n");
  TSim& first = StartUnit(1);
  const std::vector<std::string> range = {"--units", Path("units.csv").string(), "--ip-range",
                                          "10.0.0.10-10.0.0.19"};
  TRun run = Cli(Provision({first.Port()}, range));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto values = Outcomes(run.out).begin()->second["values"];
  EXPECT_EQ(values["Config.IP"], "10.0.0.21");
  EXPECT_EQ(values["REST.Key"], "key-1");
  EXPECT_EQ(values["Config.DHCP"], 0) << values.dump();
  WriteText(Path("units.csv"),
            "Config.IP,REST.Key\n10.0.0.20,key-0\n10.0.0.21,key-1\n10.0.0.22,key-2\n");
  run = Cli(Provision({first.Port()}, range));
  ASSERT_EQ(run.status, 0) << run.err;
  const auto again = Outcomes(run.out).begin()->second;
  EXPECT_EQ(again["outcome"], "unchanged") << run.out;
  EXPECT_EQ(again["values"]["REST.Key"], "key-1");
  TSim& second = StartUnit(2);
  run = Cli(Provision({second.Port()}, range));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Outcomes(run.out).begin()->second["values"]["REST.Key"], "key-0") << run.out;
  // Only the rows' own addresses are bound; the range gave none.
  std::set<std::string> addresses;
  for (const TBinding& binding : OpenStationDatabase(m_db)->Bindings()) {
    if (binding.kind == "ip") {
      addresses.insert(binding.item);
    }
  }
  EXPECT_EQ(addresses, (std::set<std::string>{"10.0.0.20", "10.0.0.21"}));
}

// An address a range gave one unit is never given to another by a row: the station refuses the
// manifest before any port is opened, naming the line and the unit that holds it.
TEST_F(Station, AnAddressBoundToAUnitIsNeverGivenToAnother) {
  TSim& first = StartUnit(1);
  TRun run = Cli(Provision({first.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  ASSERT_EQ(run.status, 0) << run.err;
  WriteText(Path("units.csv"), "Config.IP,REST.Key\n10.0.0.30,a\n10.0.0.10,b\n");
  const std::string state = Path("unit-2.state").string();
  TSim& second = StartUnit(2);
  const std::string before = ReadText(state);
  run = Cli(Provision({second.Port()}, {"--units", Path("units.csv").string()}));
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_NE(run.err.find("units.csv line 3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(MacText(sim::UnitMac(1))), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadText(state), before);
  EXPECT_EQ(Report(true).size(), 1U);
}

// A MAC the record holds with another token is another unit claiming it: refused as identity,
// nothing written, both tokens named; the unit the record knows is taken as before.
TEST_F(Station, AMacRecordedWithAnotherTokenIsRefusedAsIdentity) {
  TSim& genuine = StartUnit(5);
  TRun run = Cli(Provision({genuine.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  ASSERT_EQ(run.status, 0) << run.err;
  TDeviceRecords impostor = sim::FactoryDefaults();
  impostor.FEthStatus.MAC = sim::UnitMac(5);
  impostor.FEthToken.Token.bytes.fill('Z');
  const std::string state = Path("impostor.state").string();
  WriteText(state, sim::StateText(impostor));
  TSim& other = StartSim({"--state", state});
  run = Cli(Provision({other.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  EXPECT_EQ(run.status, 1) << run.err;
  const auto event = Outcomes(run.out).begin()->second;
  EXPECT_EQ(event["outcome"], "identity") << run.out;
  EXPECT_NE(event["detail"].get<std::string>().find("ZZZZZZZZZZZZZZZZ"), std::string::npos);
  EXPECT_NE(event["detail"].get<std::string>().find("K7Q2M9X4T6B1F3A8"), std::string::npos);
  EXPECT_EQ(ReadText(state), sim::StateText(impostor));
  const auto latest = Report(false);
  ASSERT_EQ(latest.size(), 1U);
  EXPECT_EQ(latest[0].outcome, "provisioned");
  run = Cli(Provision({genuine.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Outcomes(run.out).begin()->second["outcome"], "unchanged") << run.out;
}

// A manifest that is not UTF-8 (a Polish spreadsheet's plain CSV) is read as Windows-1250: no
// byte of it ends the station mid-batch, and every unit gets its outcome with the value as meant.
TEST_F(Station, AManifestInWindows1250GivesEveryUnitItsValueAsMeant) {
  WriteText(Path("units.csv"), "REST.Key\nklucz-\x9A\nplain\n");
  TSim& line = StartSim({"--units", "2", "--first-unit", "30", "--unit-gap-ms", "200"});
  TBackground station(ETHCONF_CLI_PATH,
                      Provision({line.Port()}, {"--watch", "--units", Path("units.csv").string()}),
                      Path("bytes.out"), Path("bytes.err"));
  ASSERT_TRUE(WaitForRecord([](const auto& rows) {
    return rows.size() >= 2 && rows.back().outcome == "provisioned";
  })) << station.Err();
  const int status = station.Signal(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << station.Err();
  const auto outcomes = Outcomes(station.Out());
  ASSERT_EQ(outcomes.count(MacText(sim::UnitMac(30))), 1U) << station.Out();
  const auto& first = outcomes.find(MacText(sim::UnitMac(30)))->second;
  EXPECT_EQ(first["outcome"], "provisioned") << station.Out();
  EXPECT_EQ(first["values"]["REST.Key"], "klucz-\u0161") << station.Out();
  EXPECT_EQ(outcomes.find(MacText(sim::UnitMac(31)))->second["outcome"], "provisioned");
}

// After --stop-after failures in a row the station takes no more units and says why; the totals
// count each unit once.
TEST_F(Station, FailuresInARowStopTheLine) {
  TSim& faulty = StartSim(
      {"--units", "4", "--first-unit", "40", "--unit-gap-ms", "200", "--store-differently", "ntp"});
  TBackground station(ETHCONF_CLI_PATH,
                      Provision({faulty.Port()}, {"--watch", "--stop-after", "2", "--ip-range",
                                                  "10.0.0.10-10.0.0.19"}),
                      Path("stop.out"), Path("stop.err"));
  const int status = station.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << station.Err();
  EXPECT_NE(station.Err().find("2 units failed in a row (--stop-after 2)"), std::string::npos)
      << station.Err();
  EXPECT_EQ(Outcomes(station.Out()).size(), 2U) << station.Out();
  const std::string out = station.Out();
  const std::size_t totals = out.find(R"({"event":"totals")");
  ASSERT_NE(totals, std::string::npos) << out;
  EXPECT_NE(out.find(R"("done":0,"failed":2})", totals), std::string::npos) << out;
}

// Watch mode: each unit is taken once, as it is plugged in, and the next only after it has been
// taken away; a unit that fails does not stop the line.
TEST_F(Station, WatchModeTakesEachUnitOnceAsItComes) {
  TSim& good = StartSim({"--units", "3", "--first-unit", "1", "--unit-gap-ms", "200"});
  TSim& faulty = StartSim(
      {"--units", "3", "--first-unit", "11", "--unit-gap-ms", "200", "--store-differently", "ntp"});
  TBackground station(ETHCONF_CLI_PATH,
                      Provision({good.Port(), faulty.Port()},
                                {"--watch", "--ip-range", "10.0.0.10-10.0.0.99", "--station", "W"}),
                      Path("watch.out"), Path("watch.err"));
  ASSERT_TRUE(WaitForRecord([](const auto& rows) {
    int ended = 0;
    for (const TAttemptRow& row : rows) {
      ended += row.outcome != "writing" && row.outcome != "begun" ? 1 : 0;
    }
    return ended >= 6;
  })) << station.Err();
  const int status = station.Signal(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << station.Err();
  const auto outcomes = Outcomes(station.Out());
  EXPECT_EQ(outcomes.size(), 6U) << station.Out();
  std::set<std::string> addresses;
  for (int unit : {1, 2, 3, 11, 12, 13}) {
    const std::string mac = MacText(sim::UnitMac(unit));
    ASSERT_EQ(outcomes.count(mac), 1U) << mac << " taken " << outcomes.count(mac) << " times";
    const auto& event = outcomes.find(mac)->second;
    EXPECT_EQ(event["outcome"], unit < 10 ? "provisioned" : "mismatch");
    addresses.insert(event["values"]["Config.IP"].get<std::string>());
  }
  EXPECT_EQ(addresses.size(), 6U);
}

// A port whose server does not answer holds up no other port: the simulated unit is provisioned
// while the other port still waits for its server.
TEST_F(Station, APortWhoseServerDoesNotAnswerHoldsUpNoOther) {
  TSilentServer silent;
  TSim& sim = StartSim({"--units", "1", "--first-unit", "70"});
  TBackground station(ETHCONF_CLI_PATH, Provision({silent.Url(), sim.Port()}), Path("parallel.out"),
                      Path("parallel.err"));
  ASSERT_TRUE(silent.Accept(1));
  ASSERT_TRUE(WaitForRecord([](const auto& rows) {
    return !rows.empty() && rows.back().outcome == "provisioned";
  })) << station.Err();
  // The silent port has not ended yet: its outcome is not in the record.
  EXPECT_EQ(Report(true).size(), 1U);
  const int status = station.Signal(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << station.Err();
  const auto outcomes = Outcomes(station.Out());
  EXPECT_EQ(outcomes.find(MacText(sim::UnitMac(70)))->second["outcome"], "provisioned");
}

// With --all-ports the station follows the port list: a port that appears (an adapter plugged
// in) gets its unit provisioned, and one that vanishes is left alone until it is back.
TEST_F(Station, AllPortsFollowsAdaptersPluggedInAndOut) {
  TBackground station(
      ETHCONF_CLI_PATH,
      Provision({}, {"--watch", "--all-ports", "--ip-range", "10.0.0.10-10.0.0.19"}),
      Path("follow.out"), Path("follow.err"));
  std::optional<TSim> plugged;
  plugged.emplace(m_dir, std::vector<std::string>{"--units", "1", "--first-unit", "60"});
  ASSERT_TRUE(plugged->Ready());
  const std::string port = "COM " + plugged->Port().substr(3);
  ASSERT_TRUE(WaitForRecord([](const auto& rows) {
    return !rows.empty() && rows.back().outcome == "provisioned";
  })) << station.Err();
  EXPECT_EQ(Report(false).back().port, port);
  plugged.reset();  // the adapter is pulled out: its port link goes
  plugged.emplace(m_dir,
                  std::vector<std::string>{"--units", "1", "--first-unit", "61", "--port", "199"});
  ASSERT_TRUE(WaitForRecord([](const auto& rows) {
    return rows.size() == 2 && rows.back().outcome == "provisioned";
  })) << station.Err();
  const int status = station.Signal(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << station.Err();
  const std::string out = station.Out();
  EXPECT_NE(out.find("\"port\":\"" + port + "\",\"mac\":null,\"step\":\"gone\""), std::string::npos)
      << out;
  EXPECT_NE(out.find("\"port\":\"COM 199\",\"mac\":\"02:7D:45:54:00:3D\""), std::string::npos)
      << out;
}

// Ctrl+C mid-write: the port is closed, the unit recorded as interrupted with the values it was
// being given, and the next run redoes it with the same values.
TEST_F(Station, CtrlCMidWriteRecordsTheUnitInterrupted) {
  TSim& sim = StartSim({"--units", "1", "--first-unit", "8", "--turnaround-ms", "150"});
  TBackground station(ETHCONF_CLI_PATH,
                      Provision({sim.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}),
                      Path("ctrlc.out"), Path("ctrlc.err"));
  ASSERT_TRUE(WaitForRecord([](const auto& rows) {
    return !rows.empty() && rows.back().outcome == "writing";
  })) << station.Err();
  const int status = station.Signal(SIGINT);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << station.Err();
  const auto outcomes = Outcomes(station.Out());
  ASSERT_EQ(outcomes.size(), 1U) << station.Out();
  EXPECT_EQ(outcomes.begin()->second["outcome"], "interrupted");
  auto rows = Report(true);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].outcome, "interrupted");
  EXPECT_EQ(ValuesObject(rows[0].values)["Config.IP"], "10.0.0.10");
  const TRun again = Cli(Provision({sim.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Outcomes(again.out).begin()->second["values"]["Config.IP"], "10.0.0.10");
}

// A station killed with SIGKILL mid-write loses nothing: its next run redoes the unit with the
// same address, and the record holds the interrupted attempt and the finished one.
TEST_F(Station, AStationKilledMidWriteLeavesTheUnitToBeRedone) {
  TSim& sim = StartSim({"--units", "1", "--first-unit", "7", "--turnaround-ms", "150"});
  {
    TBackground station(ETHCONF_CLI_PATH,
                        Provision({sim.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}),
                        Path("killed.out"), Path("killed.err"));
    ASSERT_TRUE(WaitForRecord([](const auto& rows) {
      return !rows.empty() && rows.back().outcome == "writing";
    })) << station.Err();
    station.Signal(SIGKILL);
  }
  const TRun run = Cli(Provision({sim.Port()}, {"--ip-range", "10.0.0.10-10.0.0.19"}));
  EXPECT_EQ(run.status, 0) << run.err;
  const auto history = Report(true);
  ASSERT_EQ(history.size(), 2U);
  EXPECT_EQ(history[0].outcome, "interrupted");
  EXPECT_EQ(history[1].outcome, "provisioned");
  EXPECT_TRUE(history[1].verified);
  EXPECT_EQ(ValuesObject(history[0].values)["Config.IP"], "10.0.0.10");
  EXPECT_EQ(ValuesObject(history[1].values)["Config.IP"], "10.0.0.10");
  EXPECT_EQ(OpenStationDatabase(m_db)->BoundCount("ip"), 1);
}

// A record that cannot be used stops the station before any module is touched.
TEST_F(Station, AnUnusableRecordStopsTheStationBeforeAnyModule) {
  WriteText(Path("garbage.db"), std::string(8192, 'x'));
  TSim& sim = StartSim({"--units", "1", "--state", Path("untouched.state").string()});
  for (const std::string& db :
       {"sqlite:" + Path("garbage.db").string(),
        std::string("postgresql:///none?host=") + Path("no-server").string()}) {
    m_db = db;
    const TRun run = Cli(Provision({sim.Port()}));
    EXPECT_EQ(run.status, 4) << db;
    EXPECT_NE(run.err.find("the record's database cannot be opened"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << run.out;
  }
}

// The record's server stops answering mid-batch (every process of it stopped with SIGSTOP): the
// station gives up at the statement's deadline and stops as for a server that died, naming the
// record and the cause.
TEST_F(Station, AServerThatStopsAnsweringMidBatchStopsTheStationWithItsNameAndCause) {
  StartPrivateServer();
  m_db += "&options=-cstatement_timeout%3D1000";
  TSim& sim = StartSim({"--units", "3", "--first-unit", "70", "--unit-gap-ms", "300", "--state",
                        Path("line.state").string()});
  TBackground station(ETHCONF_CLI_PATH,
                      Provision({sim.Port()}, {"--watch", "--ip-range", "10.0.0.10-10.0.0.19"}),
                      Path("frozen.out"), Path("frozen.err"));
  ASSERT_TRUE(WaitForRecord([](const auto& rows) {
    return !rows.empty() && rows.back().outcome == "provisioned";
  })) << station.Err();
  FreezeServer();
  const int status = station.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << station.Err();
  const std::string err = station.Err();
  EXPECT_NE(err.find("the station stopped taking units"), std::string::npos) << err;
  EXPECT_NE(err.find("the server did not answer within 3 s"), std::string::npos) << err;
  EXPECT_NE(err.find("/ethconf_tests"), std::string::npos) << err;
  const auto outcomes = Outcomes(station.Out());
  ASSERT_EQ(outcomes.size(), 2U) << station.Out();
  EXPECT_EQ(outcomes.find(MacText(sim::UnitMac(71)))->second["outcome"], "refused");
}

// SIGTERM while the station waits for a server that does not answer ends it at once, though the
// server's statement limit (ten minutes here) is far off.
TEST_F(Station, SigtermWhileTheServerDoesNotAnswerEndsTheStationAtOnce) {
  StartPrivateServer();
  m_db += "&options=-cstatement_timeout%3D600000";
  TSim& sim = StartSim({"--units", "3", "--first-unit", "80", "--unit-gap-ms", "300"});
  TBackground station(ETHCONF_CLI_PATH,
                      Provision({sim.Port()}, {"--watch", "--ip-range", "10.0.0.10-10.0.0.19"}),
                      Path("term.out"), Path("term.err"));
  ASSERT_TRUE(WaitForRecord([](const auto& rows) {
    return !rows.empty() && rows.back().outcome == "provisioned";
  })) << station.Err();
  FreezeServer();
  // The second unit is read: its attempt is the next thing the station asks the server for.
  const std::string reading = "\"mac\":\"" + MacText(sim::UnitMac(81)) + "\",\"step\":\"reading\"";
  ASSERT_TRUE(WaitUntil([&] { return station.Out().find(reading) != std::string::npos; }))
      << station.Out();
  const int status = station.Signal(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << station.Err();
  EXPECT_NE(station.Err().find("interrupted by SIGTERM"), std::string::npos) << station.Err();
  for (const pid_t pid : m_frozen) {
    kill(pid, SIGCONT);
  }
  m_frozen.clear();
  for (const TAttemptRow& row : Report(true)) {
    EXPECT_NE(row.outcome, "writing") << row.mac;
  }
}

// The reader of the station's output goes away ("| head -1"): the station stops as for SIGTERM,
// exit status 141, and no unit is left writing in the record.
TEST_F(Station, AReaderThatGoesAwayEndsTheStationAsSigtermDoes) {
  TSim& sim = StartSim(
      {"--units", "3", "--first-unit", "90", "--unit-gap-ms", "300", "--turnaround-ms", "50"});
  std::vector<std::string> args = {"-c", "set -o pipefail; \"$0\" \"$@\" | head -1",
                                   ETHCONF_CLI_PATH};
  for (const std::string& arg :
       Provision({sim.Port()}, {"--watch", "--ip-range", "10.0.0.10-10.0.0.19"})) {
    args.push_back(arg);
  }
  TBackground pipeline("/bin/bash", args, Path("pipe.out"), Path("pipe.err"));
  const int status = pipeline.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 141) << pipeline.Err();
  EXPECT_NE(pipeline.Err().find("interrupted by SIGPIPE"), std::string::npos) << pipeline.Err();
  for (const TAttemptRow& row : Report(true)) {
    EXPECT_NE(row.outcome, "writing") << row.mac;
  }
}

// A password never stands on the command line, where ps shows it to every user: a URL with one
// is refused by provision and report alike, pointing to PGPASSWORD and ~/.pgpass, and no message
// repeats it, not even libpq's own about a URL it cannot read.
TEST_F(Station, AUrlWithAPasswordIsRefusedAndNeverPrinted) {
  const std::string host = "?host=" + Path("no-server").string();
  for (const std::string& url : {"postgresql://station:Tajne-Haslo-77@/nosuchdb" + host,
                                 "postgresql://station:Tajne%zz-Haslo-77@/nosuchdb" + host,
                                 "postgresql:///nosuchdb" + host + "&password=Tajne-Haslo-77"}) {
    m_db = url;
    for (const std::vector<std::string>& args :
         {Provision({"COM 250"}), std::vector<std::string>{"report", "--db", url}}) {
      SCOPED_TRACE(args[0] + " " + url);
      const TRun run = Cli(args);
      EXPECT_EQ(run.status, 4) << run.err;
      EXPECT_EQ((run.out + run.err).find("Tajne"), std::string::npos) << run.err;
      EXPECT_EQ((run.out + run.err).find("Haslo"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("/nosuchdb?host="), std::string::npos) << run.err;
      if (url.find('%') == std::string::npos) {
        EXPECT_NE(run.err.find("PGPASSWORD"), std::string::npos) << run.err;
      }
    }
  }
}

// A report only reads: an empty file and a missing one are refused by name, the one left empty
// and the other not made, and a user who may only read the record reports it.
TEST_F(Station, AReportOnlyReadsTheRecord) {
  WriteText(Path("empty.db"), "");
  for (const char* name : {"empty.db", "nothing-here.db"}) {
    const TRun run = Cli({"report", "--db", Path(name).string()});
    EXPECT_EQ(run.status, 4) << name;
    EXPECT_NE(run.err.find(Path(name).string() + ": "), std::string::npos) << run.err;
  }
  EXPECT_EQ(fs::file_size(Path("empty.db")), 0U);
  EXPECT_FALSE(fs::exists(Path("nothing-here.db")));
  // The record, readable by everyone and writable by its owner only, in a folder no one else
  // may write to; read as another user where the test is root (who may write anything).
  fs::create_directory(Path("shelf"));
  m_db = "sqlite:" + Path("shelf/station.db").string();
  OpenStationDatabase(m_db)->Note(std::nullopt, "S", "COM 5", "port", "");
  const auto everyone = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(Path("shelf/station.db"), everyone);
  fs::permissions(Path("shelf"),
                  everyone | fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(m_dir, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
  std::vector<std::string> report = {"report", "--history", "--db",
                                     Path("shelf/station.db").string()};
  std::string program = ETHCONF_CLI_PATH;
  if (geteuid() == 0) {
    report.insert(report.begin(), {"-u", "nobody", "--", ETHCONF_CLI_PATH});
    program = "/usr/sbin/runuser";
  }
  TBackground reader(program, report, Path("ro.out"), Path("ro.err"));
  const int status = reader.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << reader.Err();
  EXPECT_NE(reader.Out().find("COM 5"), std::string::npos) << reader.Out() << reader.Err();
  EXPECT_FALSE(fs::exists(Path("shelf/station.db-shm")));
}

// A record the station cannot open is named with its cause in the run's language.
TEST_F(Station, TheCauseOfAnUnopenedRecordIsInTheRunsLanguage) {
  setenv("LANG", "pl_PL.UTF-8", 1);
  const std::string missing = Path("brak/BAZA.DB").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"report", "--db", missing},
        std::vector<std::string>{"provision", "--profile", Path("site.eth").string(), "--db",
                                 missing, "--password-file", Path("pw").string(), "--port",
                                 "COM 250"}}) {
    SCOPED_TRACE(args[0]);
    const TRun run = Cli(args);
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.err.find(missing + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("jego folder nie istnieje"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("unable to open"), std::string::npos) << run.err;
  }
}

// Three stations, four ports each, five units a port: every unit provisioned once, no address
// twice, every record whole, through one SQLite file or one PostgreSQL database.
class ThreeStations : public Station, public ::testing::WithParamInterface<std::string> {};

TEST_P(ThreeStations, ShareOneRecordWithoutAnAddressTwice) {
  if (GetParam() == "postgresql") {
    const std::string url = PostgresUrl();
    if (url.empty()) {
      GTEST_SKIP() << "no PostgreSQL server: run the tests through ctest, which starts one";
    }
    // A schema of this test's own, so nothing of another test's record is counted.
    const std::string schema = "three" + std::to_string(getpid());
    PGconn* admin = PQconnectdb(url.c_str());
    ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
    PQclear(PQexec(admin, ("DROP SCHEMA IF EXISTS " + schema + " CASCADE").c_str()));
    PGresult* made = PQexec(admin, ("CREATE SCHEMA " + schema).c_str());
    EXPECT_EQ(PQresultStatus(made), PGRES_COMMAND_OK) << PQerrorMessage(admin);
    PQclear(made);
    PQfinish(admin);
    m_db = url + "&options=-csearch_path%3D" + schema;
  }
  std::vector<std::unique_ptr<TBackground>> stations;
  int first = 1;
  for (int s = 0; s < 3; ++s) {
    std::vector<std::string> ports;
    for (int p = 0; p < 4; ++p) {
      ports.push_back(
          StartSim({"--units", "5", "--first-unit", std::to_string(first), "--unit-gap-ms", "100"})
              .Port());
      first += 5;
    }
    const std::string name = "S" + std::to_string(s + 1);
    stations.push_back(std::make_unique<TBackground>(
        ETHCONF_CLI_PATH,
        Provision(ports, {"--watch", "--ip-range", "10.1.0.1-10.1.0.250", "--station", name}),
        Path(name + ".out"), Path(name + ".err")));
  }
  const bool all = WaitForRecord(
      [](const auto& rows) {
        int done = 0;
        for (const TAttemptRow& row : rows) {
          done += row.outcome == "provisioned" ? 1 : 0;
        }
        return done >= 60;
      },
      240s);
  for (auto& station : stations) {
    const int status = station->Signal(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << station->Err();
  }
  ASSERT_TRUE(all);
  const auto history = Report(true);
  EXPECT_EQ(history.size(), 60U) << "a unit was taken twice";
  const auto latest = Report(false);
  ASSERT_EQ(latest.size(), 60U);
  std::set<std::string> addresses;
  std::set<std::string> stationsSeen;
  for (const TAttemptRow& row : latest) {
    EXPECT_EQ(row.outcome, "provisioned") << row.mac;
    EXPECT_TRUE(row.verified) << row.mac;
    EXPECT_FALSE(row.token.empty());
    EXPECT_FALSE(row.port.empty());
    EXPECT_EQ(row.firmware, "02.07");
    const auto values = ValuesObject(row.values);
    ASSERT_TRUE(values.contains("Config.IP")) << row.values;
    EXPECT_TRUE(addresses.insert(values["Config.IP"].get<std::string>()).second)
        << values["Config.IP"] << " went to two units";
    stationsSeen.insert(row.station);
  }
  EXPECT_EQ(stationsSeen, (std::set<std::string>{"S1", "S2", "S3"}));
  EXPECT_EQ(OpenStationDatabase(m_db)->BoundCount("ip"), 60);
}

INSTANTIATE_TEST_SUITE_P(Both, ThreeStations, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& param) { return param.param; });

}  // namespace
}  // namespace ethconf::station
