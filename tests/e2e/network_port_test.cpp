// Network ports end to end: the device session's chains reach the simulated module through
// Debian's ser2net, once through a telnet(rfc2217) accepter and once through a raw tcp accepter;
// and the failures a network brings: a refused connection, an unknown host, a server killed in
// the middle of a chain and a server that never negotiates.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "chain_records.h"
#include "flooding_server.h"
#include "protocol/texts.h"
#include "recording_ui.h"
#include "serial/headless_event_loop.h"
#include "serial/link_texts.h"
#include "serial/name_lookup.h"
#include "serial/network_socket.h"
#include "serial/port_names.h"
#include "serial/serial_device.h"
#include "serial/telnet_codes.h"
#include "session/device_session.h"
#include "tools/sim/ser2net_server.h"
#include "tools/sim/sim_in_process.h"

namespace ethconf::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::FactoryDefaults;
using sim::TSer2netServer;
using sim::TSimInProcess;
using sim::TSimOptions;
using TClock = std::chrono::steady_clock;

enum class TKind { Rfc2217, RawTcp };

std::string KindName(const ::testing::TestParamInfo<TKind>& info) {
  return info.param == TKind::Rfc2217 ? "Rfc2217" : "RawTcp";
}

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (fs::temp_directory_path() / "ethconf-net-XXXXXX").string();
    m_root = mkdtemp(pattern.data());
    PortFolder({m_root / "ports", "/nonexistent-dev"});
  }
  ~TTempFolder() { fs::remove_all(m_root); }
  const fs::path& Root() const { return m_root; }

 private:
  fs::path m_root;
};

TDeviceRecords ChangedSettings() {
  TDeviceRecords r = FactoryDefaults();
  r.FEthConfig.DHCP = 0;
  r.FEthConfig.IP = {192, 168, 111, 111};
  r.FEthConfig.Port = 0x7EFF;
  r.FEthREST.Address1.bytes = {'d', 'a', 't', 'a', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e'};
  r.FEthREST.Port1 = 5056;
  r.FEthNTP.SyncHour = 12;
  r.FEthPeriod.DataInterval = 5;
  r.FEthPassword.Password.bytes = {'\r', '\n', 0, '\r', 0xFF, 0xFF};
  return r;
}

// Every field the module stores, as far as it takes them, made of 0xFF bytes: the requests are
// then mostly 0xFF, the very byte Telnet escapes.
TDeviceRecords AllOnes() {
  TDeviceRecords r = FactoryDefaults();
  r.FEthConfig.IP = {255, 255, 255, 255};
  r.FEthConfig.Mask = {255, 255, 255, 255};
  r.FEthConfig.Gateway = {255, 255, 255, 255};
  r.FEthConfig.DNS = {255, 255, 255, 255};
  r.FEthConfig.Port = 0xFFFF;
  r.FEthConfig.DHCP = 0;
  r.FEthREST.Address1.bytes.fill(0xFF);
  r.FEthREST.Address2.bytes.fill(0xFF);
  r.FEthREST.SELAddress.bytes.fill(0xFF);
  r.FEthREST.Key.bytes.fill(0xFF);
  r.FEthREST.Port1 = 0xFFFF;
  r.FEthREST.Port2 = 0xFFFF;
  r.FEthNTP.Address.bytes.fill(0xFF);
  r.FEthNTP.Port = 0xFFFF;
  r.FEthPeriod.DataInterval = 0xFFFF;
  r.FEthPeriod.RESTInterval = 0xFFFF;
  r.FEthPassword.Password.bytes.fill(0xFF);
  return r;
}

// The tool's side of a chain: a device session on a headless loop, opening the port named m_url.
class TChainRig {
 protected:
  TChainRig() {
    m_session.SetOnLinkFailure([this](const std::string& text) { m_ui.LinkFailure(text); });
  }

  // Runs the loop until the operation's port has closed (or failed to open).
  void Finish() {
    ASSERT_TRUE(m_loop.RunUntil([this] { return !m_session.Busy(); }, 30s));
  }
  void Read() {
    m_ui.Clear();
    m_session.Read(1);
    Finish();
  }
  void Write(const TDeviceRecords& values) {
    m_ui.Clear();
    m_session.Write(
        1, [&](std::vector<TMachineState>& states) { TakeAllWritable(values, m_records, states); });
    Finish();
  }

  std::string m_url;
  THeadlessEventLoop m_loop;
  TRecordingUi m_ui{m_loop};
  TDeviceRecords m_records;
  TDeviceSession m_session{m_records, m_loop, HeadlessReplyTimers(m_loop), m_ui,
                           TSessionSettings{.deviceName = [this](std::uint16_t) { return m_url; }}};
};

// The module behind ser2net, and the tool's chain reaching it by URL.
class NetworkPort : public ::testing::TestWithParam<TKind>, protected TChainRig {
 protected:
  // Starts the simulator and ser2net in front of it. The RFC 2217 accepter starts the line at
  // 9600 bit/s, 7 data bits and even parity, so only the tool's own settings make it work.
  void Start(const TSimOptions& options = {}, const TDeviceRecords& records = FactoryDefaults()) {
    m_sim.emplace(m_folder.Root() / "ports", options, records);
    const bool rfc2217 = GetParam() == TKind::Rfc2217;
    m_server.emplace(m_folder.Root(),
                     std::vector<sim::TSer2netConnection>{
                         {rfc2217, m_sim->DeviceName(), rfc2217 ? "9600e71" : "115200n81"}});
    m_url = m_server->Url(0);
  }

  // Writes the values, checks the module stored them, reads them back.
  void WriteAndVerify(const TDeviceRecords& values) {
    Write(values);
    EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
    EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kWriteDone});
    EXPECT_EQ(m_sim->Module().Records(), values);
    m_records = {};
    Read();
    EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
    EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
    EXPECT_EQ(m_records, AsRead(values));
  }

  TTempFolder m_folder;
  std::optional<TSimInProcess> m_sim;
  std::optional<TSer2netServer> m_server;
};

TEST_P(NetworkPort, ReadWriteAndResetMatchTheModuleByteForByte) {
  Start({}, ChangedSettings());
  Read();
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kReadDone});
  EXPECT_EQ(m_records, AsRead(ChangedSettings()));
  EXPECT_EQ(m_sim->RepliesSent(), 8U);

  TDeviceRecords values = FactoryDefaults();
  values.FEthNTP.SyncMinute = 45;
  values.FEthREST.Key.bytes.fill(0x7E);
  WriteAndVerify(values);

  m_ui.Clear();
  m_session.FactoryReset(1);
  Finish();
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{texts::kFactoryDone});
  EXPECT_EQ(m_sim->Module().Records(), FactoryDefaults());
  EXPECT_EQ(m_ui.Failures(), std::vector<std::string>{});
  EXPECT_FALSE(m_session.Link().Open());
}

TEST_P(NetworkPort, FramesFullOf0xFFArriveWhole) {
  Start();
  WriteAndVerify(AllOnes());
  WriteAndVerify(ChangedSettings());
}

TEST_P(NetworkPort, TheLineCarriesTheToolsSettings) {
  Start();
  std::unique_ptr<ISerialDevice> device = OpenDevice(m_url, TLineSettings{});
  // The simulator keeps the terminal open; its settings are those ser2net applied last. The
  // RFC 2217 open returns once the server has confirmed them; a raw accepter gives no sign of
  // when it has set the line up, so that one is watched for a while.
  termios line{};
  const auto deadline = TClock::now() + 5s;
  for (;;) {
    const int fd = ::open(m_sim->DeviceName().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::tcgetattr(fd, &line), 0);
    ::close(fd);
    if (GetParam() == TKind::Rfc2217 || ::cfgetospeed(&line) == B115200 ||
        TClock::now() > deadline) {
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(::cfgetospeed(&line), B115200);
  EXPECT_EQ(::cfgetispeed(&line), B115200);
  EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
  EXPECT_EQ(line.c_iflag & (IXON | IXOFF), 0U);
}

TEST_P(NetworkPort, AServerKilledMidChainEndsItAtOnceAsAnUnplugDoes) {
  TSimOptions options;
  options.timing.turnaround = 100ms;
  Start(options);
  m_ui.Clear();
  m_session.Read(1);
  ASSERT_TRUE(m_loop.RunUntil([this] { return m_sim->RepliesSent() >= 2; }, 20s));
  m_server->Kill();
  const auto killed = TClock::now();
  Finish();
  // Five silent ticks would take five seconds.
  EXPECT_LT(TClock::now() - killed, 3s);
  // The end of the stream, or a reset when the server died with our bytes unread.
  ASSERT_EQ(m_ui.Failures().size(), 1u);
  const std::string& failure = m_ui.Failures().front();
  EXPECT_TRUE(failure ==
                  std::string(link_texts::kReadError) + " (the server closed the connection)" ||
              failure == std::string(link_texts::kReadError) +
                             " (the connection failed: Connection reset by peer)")
      << failure;
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{texts::kNoResponse});
  EXPECT_EQ(m_ui.Infos(), std::vector<std::string>{});
  EXPECT_EQ(m_ui.Panel(0), "Wersja firmware: 02.07, Mar 14 2025 10:42:07");
  EXPECT_EQ(m_session.Outcome().kind, TOutcomeKind::Unplugged);
  EXPECT_FALSE(m_session.Link().Open());
  const auto& log = m_ui.Log();
  EXPECT_LT(std::find(log.begin(), log.end(), "failure: " + failure),
            std::find(log.begin(), log.end(), "unlock"));
}

INSTANTIATE_TEST_SUITE_P(Ser2net, NetworkPort, ::testing::Values(TKind::Rfc2217, TKind::RawTcp),
                         KindName);

// How an open failed, for a name the tool was given; the text "opened" when it did not fail.
TLinkFailure OpenFailure(const std::string& url, const TLineSettings& settings = {}) {
  try {
    OpenDevice(url, settings);
  } catch (const TLinkError& error) {
    return error.Failure();
  }
  return {TLinkErrorKind::Other, "opened", {}};
}

std::string OpenError(const std::string& url) {
  return OpenFailure(url).text;
}

TEST(NetworkPortFailures, ARefusedConnectionNamesTheCause) {
  const std::uint16_t port = sim::FreeLoopbackPort();
  for (const char* scheme : {"rfc2217", "tcp"}) {
    const std::string url = std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    const TLinkFailure failure = OpenFailure(url);
    EXPECT_EQ(failure.kind, TLinkErrorKind::Refused);
    EXPECT_EQ(failure.text, "ie_Open - cannot connect to " + url + ": Connection refused");
    EXPECT_EQ(failure.reason, "Connection refused");
  }
}

TEST(NetworkPortFailures, AnUnknownHostIsNamed) {
  const TLinkFailure failure = OpenFailure("rfc2217://no-such-host.invalid:4001");
  EXPECT_EQ(failure.kind, TLinkErrorKind::UnknownHost);
  EXPECT_TRUE(
      failure.text.starts_with("ie_Open - cannot connect to rfc2217://no-such-host.invalid:4001: "
                               "unknown host no-such-host.invalid"))
      << failure.text;
}

TEST(NetworkPortFailures, AMalformedNameIsNoPort) {
  for (const char* url : {"rfc2217://host", "telnet://host:23"}) {
    const TLinkFailure failure = OpenFailure(url);
    EXPECT_EQ(failure.kind, TLinkErrorKind::Missing) << url;
    EXPECT_TRUE(failure.text.starts_with(link_texts::kBadId)) << url;
  }
}

// The server's words are quoted beside the kind; they do not choose it: a server that says it
// refused us and closes has closed the connection. (A raw TCP port waits for no word of the
// server's while it opens.)
TEST(NetworkPortFailures, AServerThatSpeaksAndClosesHasClosedTheConnection) {
  const sim::TSpeakingServer server("Connection refused: unknown host\r\n");
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(server.Port());
  const TLinkFailure failure = OpenFailure(url);
  EXPECT_EQ(failure.kind, TLinkErrorKind::ClosedByPeer) << failure.text;
  EXPECT_EQ(failure.reason, "the server closed the connection");
  EXPECT_EQ(failure.peerText, "Connection refused: unknown host");
  EXPECT_EQ(failure.text, "ie_Open - " + url +
                              ": the server closed the connection (\"Connection refused: unknown "
                              "host\")");
}

TEST(NetworkPortFailures, AServerThatNeverNegotiatesEndsTheOpenInTime) {
  const struct {
    std::chrono::milliseconds limit;
    const char* within;
  } cases[] = {{TLineSettings{}.NegotiationLimit, "3 s"}, {250ms, "250 ms"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.within);
    // The kernel completes the connection from the listen queue; nobody ever answers on it.
    const sim::TLoopbackListener server;
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(server.Port());
    TLineSettings settings;
    settings.NegotiationLimit = c.limit;
    const auto start = TClock::now();
    const TLinkFailure failure = OpenFailure(url, settings);
    EXPECT_EQ(failure.kind, TLinkErrorKind::NoComPortOption);
    EXPECT_EQ(failure.text, "ie_Open - " + url +
                                ": the server did not take up the COM port option (RFC 2217) "
                                "within " +
                                c.within + "; is it a Telnet RFC 2217 port?");
    EXPECT_LT(TClock::now() - start, c.limit + 5s);
  }
}

// Hostile servers that finish what they must and then send one stream without end: each chain
// still ends within the time the tool promises, and with the cause named.
class NetworkPortFlood : public ::testing::Test, protected TChainRig {
 protected:
  // Runs a read chain against the server; returns how long it took.
  TClock::duration ReadFrom(const TFloodingServer& server, const char* scheme) {
    m_url = server.Url(scheme);
    const auto start = TClock::now();
    Read();
    EXPECT_FALSE(m_session.Link().Open());
    return TClock::now() - start;
  }

  // The flood stops by itself after this long; a chain that waits for it has failed the test.
  static constexpr std::chrono::milliseconds kFloodLimit = 15s;
  // The reply time-out (five silent ticks) and a wide margin.
  static constexpr std::chrono::milliseconds kChainLimit = 12s;
};

TEST_F(NetworkPortFlood, TelnetCommandsWithoutDataEndTheChainAtTheTimeOut) {
  const std::uint8_t nop[] = {telnet::kIac, 0xF1};
  const TFloodingServer server(
      {.negotiate = true, .block = Repeated(nop, 8192), .duration = kFloodLimit});
  const auto took = ReadFrom(server, "rfc2217");
  EXPECT_LT(took, kChainLimit);
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{texts::kNoResponse});
  EXPECT_EQ(m_ui.Failures(), std::vector<std::string>{});
  EXPECT_GT(server.Sent(), 0U);
}

// Each WILL of an option we do not know asks for a DONT, which this server never reads.
TFloodPlan UnreadRepliesFlood(std::chrono::milliseconds duration) {
  const std::uint8_t will[] = {telnet::kIac, telnet::kWill, 99};
  return {.negotiate = true,
          .readsDuringFlood = false,
          .block = Repeated(will, 8192),
          .duration = duration};
}

constexpr const char* kRepliesNotTaken =
    "the server does not take our Telnet replies: more than 4096 bytes wait";

TEST_F(NetworkPortFlood, AServerThatTakesNoneOfOurRepliesEndsTheChainInTime) {
  const TFloodingServer server(UnreadRepliesFlood(kFloodLimit));
  const auto took = ReadFrom(server, "rfc2217");
  EXPECT_LT(took, kChainLimit);
  EXPECT_EQ(m_ui.Errors(), std::vector<std::string>{texts::kNoResponse});
  // The socket buffers take some megabytes of replies first; on a slow machine the reply
  // time-out may come before they are full.
  for (const std::string& failure : m_ui.Failures()) {
    EXPECT_EQ(failure, std::string(link_texts::kReadError) + " (" + kRepliesNotTaken + ")");
  }
}

TEST(NetworkPortFailures, AServerThatTakesNoneOfOurRepliesFailsTheRead) {
  const TFloodingServer server(UnreadRepliesFlood(15s));
  std::unique_ptr<ISerialDevice> device = OpenDevice(server.Url("rfc2217"), TLineSettings{});
  // The link's reader, until a read fails: when the replies no longer fit, not when the server
  // gives up.
  std::uint8_t chunk[256];
  ISerialDevice::TTransfer read;
  while (!read.Failed && device->WaitForInput() == ISerialDevice::TWait::Ready) {
    read = device->Read(chunk);
    EXPECT_EQ(read.Count, 0U);
  }
  EXPECT_TRUE(read.Failed);
  EXPECT_EQ(device->FailureCause().text, kRepliesNotTaken);
  EXPECT_EQ(device->FailureCause().kind, TLinkErrorKind::TakesNoData);
}

TEST_F(NetworkPortFlood, ARawStreamWithoutEndFailsTheLinkAsAFlood) {
  ByteString noise;
  for (int byte = 0; byte < 256; ++byte) {
    noise.push_back(static_cast<std::uint8_t>(byte));
  }
  const TFloodingServer server({.block = Repeated(noise, 256), .duration = kFloodLimit});
  const auto took = ReadFrom(server, "tcp");
  EXPECT_LT(took, kChainLimit);
  // The noise shows as bad frames until the link gives up.
  ASSERT_FALSE(m_ui.Errors().empty());
  EXPECT_EQ(m_ui.Errors().back(), texts::kNoResponse);
  EXPECT_EQ(m_ui.Failures(),
            std::vector<std::string>{std::string(link_texts::kReadError) +
                                     " (the port sends more than the tool can take: "
                                     "1 MiB of received bytes wait)"});
}

TEST(NetworkPortFailures, DataWithoutEndDoesNotStretchTheNegotiationLimit) {
  // Plain text, the kind a server prints when it turns a client away, and never a Telnet command.
  const std::string line = "port busy, try later\r\n";
  const TFloodingServer server(
      {.block = Repeated(ByteView(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
                         4096),
       .duration = 15s});
  const std::string url = server.Url("rfc2217");
  const auto start = TClock::now();
  const std::string error = OpenError(url);
  EXPECT_LT(TClock::now() - start, 8s);
  EXPECT_EQ(error, "ie_Open - " + url +
                       ": the server did not take up the COM port option (RFC 2217) within 3 s; "
                       "is it a Telnet RFC 2217 port?");
}

// A name service that stays silent until the test lets it answer, or for 10 s: then it names the
// loopback address. Its state outlives it, since a look-up given up on may still be waiting.
class TSilentNameService {
 public:
  ~TSilentNameService() { Answer(); }

  TNameLookup Lookup() const {
    return [state = m_state](const std::string&, std::uint16_t port) {
      {
        std::unique_lock lock(state->mutex);
        state->asked = true;
        state->changed.notify_all();
        state->changed.wait_for(lock, 10s, [&] { return state->answer; });
      }
      return SystemNameLookup("127.0.0.1", port);
    };
  }
  void WaitUntilAsked() const {
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->asked; });
  }
  void Answer() const {
    std::lock_guard lock(m_state->mutex);
    m_state->answer = true;
    m_state->changed.notify_all();
  }

 private:
  struct TState {
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    bool answer = false;
  };
  std::shared_ptr<TState> m_state = std::make_shared<TState>();
};

// The cause ConnectSocket gives, or "connected"; a failure of a kind other than expected says
// so.
std::string ConnectError(const std::string& host, std::uint16_t port,
                         std::chrono::milliseconds limit, const TNameLookup& lookup,
                         TLinkErrorKind expected) {
  try {
    ConnectSocket(host, port, limit, lookup);
  } catch (const TLinkError& error) {
    return error.Kind() == expected ? error.what() : "another kind: " + std::string(error.what());
  }
  return "connected";
}

TEST(NetworkPortFailures, ASilentNameServiceCountsAgainstTheConnectLimit) {
  const sim::TLoopbackListener server;
  const TSilentNameService names;
  const auto start = TClock::now();
  EXPECT_EQ(
      ConnectError("slow.example", server.Port(), 1s, names.Lookup(), TLinkErrorKind::UnknownHost),
      "the name service did not answer for slow.example within 1 s");
  EXPECT_LT(TClock::now() - start, 5s);
}

TEST(NetworkPortFailures, ASilentNameServiceIsGivenUpOnWhenTheProgramIsAskedToEnd) {
  const sim::TLoopbackListener server;
  const TSilentNameService names;
  std::thread interrupter([&names] {
    names.WaitUntilAsked();
    InterruptNameLookups();
  });
  const auto start = TClock::now();
  EXPECT_EQ(
      ConnectError("slow.example", server.Port(), 60s, names.Lookup(), TLinkErrorKind::Interrupted),
      "the look-up of slow.example was interrupted");
  EXPECT_LT(TClock::now() - start, 5s);
  interrupter.join();
}

TEST(NetworkPortFailures, ANameServiceThatAnswersInTimeLeadsToTheServer) {
  const sim::TLoopbackListener server;
  const TSilentNameService names;
  names.Answer();
  EXPECT_EQ(ConnectError("slow.example", server.Port(), 5s, names.Lookup(), TLinkErrorKind::Other),
            "connected");
}

}  // namespace
}  // namespace ethconf::e2e
