// The serial link on Windows against the module simulator. The test run (scripts/wine-tests.sh)
// maps COM ports to simulators on pseudo-terminals and names them in the environment:
// ETHCONF_SIM_PORT answers like the module; ETHCONF_HANGUP_PORT hangs up in the middle of its
// first reply, as an unplugged adapter does.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "protocol/exchange_sequencer.h"
#include "protocol/texts.h"
#include "serial/headless_event_loop.h"
#include "serial/headless_reply_timer.h"
#include "serial/link_texts.h"
#include "serial/serial_link.h"
#include "tests/e2e/recording_ui.h"

namespace ethconf {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A COM number no simulator answers on: nothing maps it.
constexpr std::uint16_t kUnmappedPort = 250;

std::optional<std::uint16_t> PortFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(std::stoi(value));
}

class SerialLinkWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto port = PortFromEnvironment("ETHCONF_SIM_PORT");
    ASSERT_TRUE(port)
        << "ETHCONF_SIM_PORT names no COM port; run this through scripts/wine-tests.sh";
    m_port = *port;
    m_link.SetOnFailure([this](const TLinkFailure& failure) { m_ui.LinkFailure(failure.text); });
  }

  // Runs the prepared chain on the port until its closed event has been handled.
  void RunOn(std::uint16_t port) {
    m_ui.Clear();
    m_sequencer.OpenLink(port);
    ASSERT_TRUE(m_loop.RunUntil([this] { return !m_sequencer.Busy(); }, 60s));
  }
  void Read(std::uint16_t port) {
    m_sequencer.PrepareRead();
    RunOn(port);
  }

  std::uint16_t m_port = 0;
  THeadlessEventLoop m_loop;
  TSerialLink m_link{m_loop};
  e2e::TRecordingUi m_ui{m_loop};
  THeadlessReplyTimer m_timer{m_loop, [this] { m_sequencer.tmMainTimer(); }};
  TDeviceRecords m_records;
  TExchangeSequencer m_sequencer{m_records, m_link, m_timer, m_ui};
};

// Every reply arrives in time only if a read returns as soon as any byte is there: a read that
// waited for its buffer to fill would leave each request to the five-tick time-out.
TEST_F(SerialLinkWin32, ReadChainFillsTheRecords) {
  Read(m_port);
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
  EXPECT_EQ(m_ui.Failures(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Panel(0).rfind("Wersja firmware: ", 0), 0U) << m_ui.Panel(0);
  EXPECT_NE(m_records.FEthStatus.MAC, TEthStatus{}.MAC);
}

TEST_F(SerialLinkWin32, WrittenConfigurationReadsBack) {
  Read(m_port);
  ASSERT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
  TDeviceRecords wanted = m_records;
  wanted.FEthConfig.DHCP = 0;
  wanted.FEthConfig.IP = {10, 126, 125, 17};  // 0x7E and 0x7D must be escaped on the line
  wanted.FEthConfig.Port = 0x7E7D;
  wanted.FEthNTP.SyncHour = 6;
  wanted.FEthNTP.SyncMinute = 45;
  wanted.FEthPassword.Password.bytes = {'w', 'i', 'n', 'e'};
  m_sequencer.PrepareWrite([&](std::vector<TMachineState>& states) {
    m_records = wanted;
    states = {msWriteConfig, msWriteREST, msWriteNTP, msWritePeriod, msWriteLoginPassword};
  });
  RunOn(m_port);
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kWriteDone});

  m_records = TDeviceRecords{};
  Read(m_port);
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
  EXPECT_EQ(m_records.FEthConfig, wanted.FEthConfig);
  EXPECT_EQ(m_records.FEthNTP, wanted.FEthNTP);
  EXPECT_EQ(m_records.FEthPassword, wanted.FEthPassword);
}

TEST_F(SerialLinkWin32, MissingPortIsReportedByItsOwnText) {
  m_link.SetComNumber(kUnmappedPort);
  try {
    m_link.SetOpen(true);
    FAIL() << "COM" << kUnmappedPort << " opened";
  } catch (const TLinkError& error) {
    EXPECT_STREQ(error.what(), link_texts::kBadId);
  }
  EXPECT_FALSE(m_link.Open());
}

TEST_F(SerialLinkWin32, PortHeldByAnotherLinkIsBusy) {
  m_link.SetComNumber(m_port);
  m_link.SetOpen(true);
  TSerialLink second(m_loop);
  second.SetComNumber(m_port);
  try {
    second.SetOpen(true);
    FAIL() << "the port opened twice";
  } catch (const TLinkError& error) {
    EXPECT_STREQ(error.what(), link_texts::kAlreadyOpen);
  }
  EXPECT_FALSE(second.Open());
  m_link.SetOpen(false);
  // Released by the close: the other link gets it now.
  second.SetOpen(true);
  EXPECT_TRUE(second.Open());
  second.SetOpen(false);
}

// The close ends the device-event wait, the reader, the writer and the dispatcher through
// events; none of them may hold it for one of its own periods, let alone the hand-over limit.
TEST_F(SerialLinkWin32, CloseEndsEveryThreadAtOnce) {
  bool closed = false;
  m_link.SetEvents({.OnPortOpen = {}, .OnPortClose = [&] { closed = true; }, .OnTriggerAvail = {}});
  m_link.SetComNumber(m_port);
  for (int round = 0; round < 3; ++round) {
    m_link.SetOpen(true);
    const auto start = TClock::now();
    m_link.SetOpen(false);
    EXPECT_LT(TClock::now() - start, 1500ms) << "round " << round;
    EXPECT_TRUE(closed);
    closed = false;
  }
}

TEST_F(SerialLinkWin32, DeviceThatHangsUpMidChainIsADeviceReadError) {
  const auto port = PortFromEnvironment("ETHCONF_HANGUP_PORT");
  ASSERT_TRUE(port) << "ETHCONF_HANGUP_PORT names no COM port";
  Read(*port);
  EXPECT_EQ(m_ui.Failures(), std::vector<std::string>{link_texts::kReadError});
  EXPECT_TRUE(m_ui.Infos().empty());
}

}  // namespace
}  // namespace ethconf
