// The read, write and factory-reset chains end to end: the device session (the sequencer, the
// real serial link with its threads and the reply timer), the headless event loop and the
// simulated module on a pseudo-terminal.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "chain_records.h"
#include "protocol/constants.h"
#include "protocol/texts.h"
#include "recording_ui.h"
#include "serial/headless_event_loop.h"
#include "serial/link_texts.h"
#include "serial/port_names.h"
#include "serial/serial_link.h"
#include "session/device_session.h"
#include "tools/sim/sim_in_process.h"

namespace ethconf::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::FactoryDefaults;
using sim::TSimInProcess;
using sim::TSimOptions;

// A private port folder, so the tests neither see nor disturb the user's ports.
class TTempPortFolder {
 public:
  // mkdtemp creates a unique folder from the XXXXXX pattern and writes the chosen name back into
  // pattern. The roots pair a ports folder under it with /nonexistent-dev and are passed to
  // PortFolder.
  TTempPortFolder() {
    std::string pattern = (fs::temp_directory_path() / "ethconf-e2e-XXXXXX").string();
    m_root = mkdtemp(pattern.data());
    m_roots = {m_root / "ports", "/nonexistent-dev"};
    PortFolder(m_roots);
  }
  ~TTempPortFolder() { fs::remove_all(m_root); }
  const TPortRoots& Roots() const { return m_roots; }

 private:
  fs::path m_root;
  TPortRoots m_roots;
};

class Chains : public ::testing::Test {
 protected:
  void StartSim(const TSimOptions& options = {},
                const TDeviceRecords& records = FactoryDefaults()) {
    // emplace builds the simulator in place in the private ports folder. A second StartSim in the
    // same test replaces the earlier simulator.
    m_sim.emplace(m_folder.Roots().PortFolder, options, records);
  }

  // Runs the loop until the operation's port has closed (or failed to open).
  void Finish() {
    // Fails the test if the session is still busy after 60 seconds. ASSERT inside a helper returns
    // only from Finish, so the caller keeps running.
    ASSERT_TRUE(m_loop.RunUntil([this] { return !m_session.Busy(); }, 60s));
  }
  void ReadFrom(int port) {
    // Clearing the recorded UI calls means each check sees only this chain's messages.
    m_ui.Clear();
    m_session.Read(port);
    Finish();
  }
  void Read() { ReadFrom(m_sim->PortNumber()); }
  void Write(const TDeviceRecords& values) {
    m_ui.Clear();
    // The editor callback copies every writable field of values into m_records and the machine
    // states. values is captured by reference and stays alive until Finish returns.
    m_session.Write(m_sim->PortNumber(), [&](std::vector<TMachineState>& states) {
      TakeAllWritable(values, m_records, states);
    });
    Finish();
  }
  void FactoryReset() {
    m_ui.Clear();
    m_session.FactoryReset(m_sim->PortNumber());
    Finish();
  }

  bool Logged(const std::string& entry) const {
    return std::find(m_ui.Log().begin(), m_ui.Log().end(), entry) != m_ui.Log().end();
  }
  // When the entry is missing, the index equals the log's size, so an order check against it
  // compares with the end of the log.
  std::ptrdiff_t LogIndex(const std::string& entry) const {
    return std::find(m_ui.Log().begin(), m_ui.Log().end(), entry) - m_ui.Log().begin();
  }

  // Members are built in declaration order, so the folder, loop, UI, records and tick count all
  // exist before m_session, which is given references to them.
  TTempPortFolder m_folder;
  std::optional<TSimInProcess> m_sim;
  THeadlessEventLoop m_loop;
  TRecordingUi m_ui{m_loop};
  TDeviceRecords m_records;
  // The reply timer's ticks so far: a chain waits for its reply five ticks long.
  int m_ticks = 0;
  TDeviceSession m_session{m_records, m_loop, CountedTicks(HeadlessReplyTimers(m_loop)), m_ui,
                           TSessionSettings{.deviceName = [this](std::uint16_t port) {
                             return DevicePathForPort(port, m_folder.Roots());
                           }}};

  // Wraps every timer the factory makes so that each tick increments m_ticks before the original
  // handler runs.
  TReplyTimerFactory CountedTicks(TReplyTimerFactory timers) {
    return [this, timers = std::move(timers)](std::chrono::milliseconds period,
                                              std::function<void()> onTick) {
      return timers(period, [this, onTick = std::move(onTick)] {
        ++m_ticks;
        onTick();
      });
    };
  }

  void SetUp() override {
    // Link failures are passed on to the recording UI, so tests can check them among its recorded
    // failures.
    m_session.SetOnLinkFailure([this](const std::string& text) { m_ui.LinkFailure(text); });
  }
};

// Differs from the factory defaults in the config, REST, NTP, period and password records. Static
// addressing makes a read report the configured IP rather than the lease address.
TDeviceRecords ChangedSettings() {
  TDeviceRecords r = FactoryDefaults();
  r.FEthConfig.DHCP = 0;
  r.FEthConfig.IP = {192, 168, 111, 111};
  r.FEthConfig.Port = 0x7E7D;  // both bytes need escaping
  r.FEthREST.Address1.bytes = {'d', 'a', 't', 'a', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'};
  r.FEthREST.Port1 = 5056;
  // A key made of 0x7E bytes with a zero at the end needs escaping as well.
  r.FEthREST.Key.bytes.fill(0x7E);
  r.FEthREST.Key.bytes.back() = 0;
  r.FEthNTP.SyncHour = 12;
  r.FEthNTP.SyncMinute = 30;
  r.FEthPeriod.DataInterval = 5;
  r.FEthPeriod.RESTInterval = 15;
  r.FEthPassword.Password.bytes = {'v', 'o', 'k', 'r', 'e'};
  return r;
}

TEST_F(Chains, ReadFillsEveryRecordShowsThePanelsAndReportsSuccess) {
  StartSim();
  Read();
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
  // AsRead puts the address the simulator reports into the status record, so the comparison holds
  // with the default DHCP setting.
  EXPECT_EQ(m_records, AsRead(FactoryDefaults()));
  EXPECT_EQ(m_ui.Panel(0), "Wersja firmware: 02.07, Mar 14 2025 10:42:07");
  EXPECT_EQ(m_ui.Panel(1), "Status połączenia: Połączony z siecią.");
  EXPECT_EQ(m_ui.Panel(2), "IP: 192.168.1.57");
  EXPECT_EQ(m_ui.Panel(3), "MAC: 02:7D:45:54:7E:01");
  EXPECT_EQ(m_ui.Panel4History(),
            (std::vector<std::string>{texts::kPanelConnecting, texts::kPanelConnected,
                                      texts::kPanelDisconnecting, texts::kPanelDisconnected}));
  // The log records the UI calls in order and must match this sequence exactly, with the success
  // message last.
  EXPECT_EQ(m_ui.Log(), (std::vector<std::string>{"busy", "lock", "unlock", "restore", "editor",
                                                  std::string("info: ") + texts::kReadDone}));
  EXPECT_EQ(m_sim->RepliesSent(), 8U);
  // The port is closed again once the chain has ended.
  EXPECT_FALSE(m_session.Link().Open());
  EXPECT_EQ(m_session.Outcome().kind, TOutcomeKind::Success);
}

TEST_F(Chains, WriteStoresEveryObjectAndAReadBringsItBack) {
  StartSim();
  const TDeviceRecords values = ChangedSettings();
  Write(values);
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kWriteDone});
  EXPECT_EQ(m_sim->Module().Records(), values);

  // Clearing the records first shows that the read fills them from the module rather than leaving
  // the written values in place.
  m_records = {};
  Read();
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
  EXPECT_EQ(m_records, AsRead(values));
  EXPECT_EQ(m_ui.Panel(2), "IP: 192.168.111.111");  // static now
}

TEST_F(Chains, FactoryResetRestoresTheDefaults) {
  StartSim({}, ChangedSettings());
  FactoryReset();
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kFactoryDone});
  EXPECT_EQ(m_sim->Module().Records(), FactoryDefaults());
  // A factory reset takes a single request and reply.
  EXPECT_EQ(m_sim->RepliesSent(), 1U);
}

TEST_F(Chains, ChainsFollowEachOtherOnTheSamePort) {
  StartSim();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Read();
    EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
    FactoryReset();
    EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kFactoryDone});
  }
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
  // Three rounds of a read (8 replies) and a reset (1 reply) give 3 × 9 = 27, so nothing is
  // repeated between chains.
  EXPECT_EQ(m_sim->RepliesSent(), 27U);
}

TEST_F(Chains, ARefusedWriteEndsTheChainAndKeepsWhatWasAcknowledged) {
  TSimOptions options;
  // The simulator refuses NTP, the third object written after config and REST.
  options.behaviour.refuse = {ObjNTP};
  StartSim(options);
  const TDeviceRecords values = ChangedSettings();
  Write(values);
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{texts::kWriteError});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{});
  const TDeviceRecords stored = m_sim->Module().Records();
  EXPECT_EQ(stored.FEthConfig, values.FEthConfig);
  EXPECT_EQ(stored.FEthREST, values.FEthREST);
  // Objects acknowledged before the refusal stay stored. The refused object and those after it
  // keep their factory values.
  EXPECT_EQ(stored.FEthNTP, FactoryDefaults().FEthNTP);
  EXPECT_EQ(stored.FEthPeriod, FactoryDefaults().FEthPeriod);
  EXPECT_EQ(stored.FEthPassword, FactoryDefaults().FEthPassword);
  EXPECT_EQ(m_sim->RepliesSent(), 3U);  // period and password were never sent
  EXPECT_EQ(m_session.Outcome().kind, TOutcomeKind::Refused);
  EXPECT_EQ(m_session.Outcome().step, msWriteNTP);
}

TEST_F(Chains, AnAcknowledgementWithoutResultIsARefusal) {
  TSimOptions options;
  options.behaviour.ackWithoutResult = true;
  StartSim(options, ChangedSettings());
  FactoryReset();
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{texts::kWriteError});
  // A reset acknowledged without a result counts as refused, and the module keeps its changed
  // settings.
  EXPECT_EQ(m_sim->Module().Records(), ChangedSettings());
}

TEST_F(Chains, RepliesInPiecesOnAPacedLineShowNoErrorBox) {
  TSimOptions options;
  // The simulator paces its replies at 115200 baud and sends them 7 bytes at a time with 3 ms
  // gaps, so each reply reaches the session over several reads.
  options.timing.baud = 115200;
  options.timing.turnaround = 1ms;
  options.timing.chunk = 7;
  options.timing.gap = 3ms;
  StartSim(options);
  Read();
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
  EXPECT_EQ(m_records, AsRead(FactoryDefaults()));
}

TEST_F(Chains, AModuleThatFallsSilentEndsInATimeOut) {
  TSimOptions options;
  // The simulator stops answering after two replies, so the version and status replies arrive and
  // the config reply never does.
  options.faults.silentAfter = 2;
  StartSim(options);
  Read();
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{texts::kNoResponse});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{});
  // Without a complete read the editor is not opened.
  EXPECT_FALSE(Logged("editor"));
  EXPECT_EQ(m_ui.Panel(0), "Wersja firmware: 02.07, Mar 14 2025 10:42:07");
  EXPECT_EQ(m_ui.Panel(3), "MAC: 02:7D:45:54:7E:01");
  EXPECT_EQ(m_records.FEthConfig, TEthConfig{});  // never came
  // Five ticks after the unanswered request; the answered ones took less than a tick or two.
  EXPECT_GE(m_ticks, 5);
  EXPECT_LE(m_ticks, 7);
  EXPECT_EQ(m_session.Outcome().kind, TOutcomeKind::TimeOut);
}

TEST_F(Chains, UnpluggingMidChainEndsItAtOnceAsATimeOutWould) {
  const struct {
    const char* what;
    std::size_t hangUpAfterBytes;
    bool write;
  } cases[] = {
      {"read: the version reply and part of the status reply", 40, false},
      {"write: two acknowledgements and part of the third", 20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TSimOptions options;
    // The simulator hangs up after this many bytes, part-way through a reply.
    options.faults.hangUpAfterBytes = c.hangUpAfterBytes;
    StartSim(options);
    // The fixture's records and tick count carry over between cases, so both are reset here.
    m_records = {};
    m_ticks = 0;
    if (c.write) {
      Write(ChangedSettings());
    } else {
      Read();
    }
    // Not the time-out's five silent ticks: the hang-up ends the wait.
    EXPECT_LT(m_ticks, 5);
    // The simulator has to finish within 5 seconds after the hang-up.
    EXPECT_TRUE(m_sim->WaitEnded(5s));
    // The link reports its read error once, and the user sees the same no-response message a
    // time-out gives.
    EXPECT_EQ(m_ui.Failures(), std::vector<std::string>{link_texts::kReadError});
    EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{texts::kNoResponse});
    EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{});
    EXPECT_FALSE(Logged("editor"));
    // The failure is heard while the chain waits; it ends the chain the time-out's way.
    EXPECT_LT(LogIndex("failure: " + std::string(link_texts::kReadError)), LogIndex("reset"));
    EXPECT_LT(LogIndex("reset"), LogIndex("unlock"));
    // The session returns to msNone. The outcome is Unplugged rather than TimeOut and keeps the
    // link's read error as its cause.
    EXPECT_EQ(m_session.Step(), msNone);
    EXPECT_EQ(m_session.Outcome().kind, TOutcomeKind::Unplugged);
    EXPECT_EQ(m_session.Outcome().cause, link_texts::kReadError);
    EXPECT_FALSE(m_session.Link().Open());
    if (!c.write) {
      EXPECT_EQ(m_ui.Panel(0), "Wersja firmware: 02.07, Mar 14 2025 10:42:07");
      EXPECT_EQ(m_records.FEthConfig, TEthConfig{});  // never came
    }
  }
}

TEST_F(Chains, APortHeldByAnotherProgramIsReported) {
  StartSim();
  // A second TSerialLink opens the simulator's port first and keeps it open during the read.
  TSerialLink holder(
      m_loop, [this](std::uint16_t port) { return DevicePathForPort(port, m_folder.Roots()); });
  holder.SetComNumber(static_cast<std::uint16_t>(m_sim->PortNumber()));
  holder.SetOpen(true);
  Read();
  // Because the open fails, the UI is never locked, no request reaches the simulator, and the
  // error is classed as Busy.
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{texts::kPortOpenError});
  EXPECT_EQ(m_ui.Panel(4), texts::kPanelPortClosed);
  EXPECT_FALSE(Logged("lock"));
  EXPECT_EQ(m_sim->RepliesSent(), 0U);
  EXPECT_EQ(m_session.Outcome().portError, TPortErrorKind::Busy);

  // Once the holder closes the port, the same session reads normally, so a failed open leaves no
  // state behind.
  holder.SetOpen(false);
  Read();
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
}

TEST_F(Chains, AMissingPortIsReported) {
  StartSim();
  // The next port number has no device in the private folder, so the open fails as Missing.
  ReadFrom(m_sim->PortNumber() + 1);
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{texts::kPortOpenError});
  EXPECT_EQ(m_ui.Panel4History(),
            (std::vector<std::string>{texts::kPanelConnecting, texts::kPanelPortClosed}));
  EXPECT_FALSE(Logged("lock"));
  EXPECT_EQ(m_sim->RepliesSent(), 0U);
  EXPECT_EQ(m_session.Outcome().portError, TPortErrorKind::Missing);
}

}  // namespace
}  // namespace ethconf::e2e
