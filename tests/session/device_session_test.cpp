// The device session against the simulated module: how each operation ends, as a value, and for
// a write that ends early which records the module took. The reply timer ticks every 20 ms, so
// a silent module ends a chain in a tenth of a second.

#include "session/device_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "protocol/constants.h"
#include "protocol/forwarding_port.h"
#include "protocol/quiet_sequencer_ui.h"
#include "protocol/texts.h"
#include "serial/headless_event_loop.h"
#include "serial/link_texts.h"
#include "serial/port_names.h"
#include "tests/protocol/writable_records.h"
#include "tools/sim/ser2net_server.h"
#include "tools/sim/sim_in_process.h"

namespace ethconf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kTick = 20ms;

// Keeps the order of the calls the owner's side hears, boxes as their texts.
class TLogUi final : public TQuietSequencerUi {
 public:
  std::vector<std::string> log;
  void ShowError(std::string_view text) override { log.push_back("error: " + std::string(text)); }
  void ShowInformation(std::string_view text) override {
    log.push_back("info: " + std::string(text));
  }
  void ChainEnding(TChainEnd) override { log.emplace_back("ending"); }
  // Run once, inside the next pass over pending events (the one before the port opens).
  std::function<void()> insideNextPending;
  void ProcessPendingEvents() override {
    if (insideNextPending) {
      std::exchange(insideNextPending, nullptr)();
    }
  }
};

class DeviceSession : public ::testing::Test {
 protected:
  DeviceSession() {
    std::string pattern = (fs::temp_directory_path() / "ethconf-session-XXXXXX").string();
    m_root = mkdtemp(pattern.data());
    m_roots = {m_root / "ports", "/nonexistent-dev"};
    PortFolder(m_roots);
    m_session.SetOnEnd([this](const TSessionOutcome& outcome) { m_ends.push_back(outcome); });
  }
  ~DeviceSession() override { fs::remove_all(m_root); }

  void StartSim(const sim::TSimOptions& options = {}) {
    m_sim.emplace(m_roots.PortFolder, options, sim::FactoryDefaults());
  }

  // Runs the loop until the end has been posted.
  const TSessionOutcome& Finish() {
    EXPECT_TRUE(m_loop.RunUntil([this] { return !m_ends.empty(); }, 30s));
    EXPECT_FALSE(m_session.Busy());
    return m_session.Outcome();
  }
  void StartWrite() {
    m_session.Write(m_sim->PortNumber(), [this](std::vector<TMachineState>& states) {
      testing::TakeAllWritable(m_values, m_records, states);
    });
  }

  fs::path m_root;
  TPortRoots m_roots;
  std::optional<sim::TSimInProcess> m_sim;
  THeadlessEventLoop m_loop;
  TLogUi m_ui;
  TDeviceRecords m_records;
  TDeviceRecords m_values = sim::FactoryDefaults();
  TDeviceSession m_session{m_records, m_loop, HeadlessReplyTimers(m_loop), m_ui,
                           TSessionSettings{.tick = kTick, .deviceName = [this](std::uint16_t n) {
                                              return DevicePathForPort(n, m_roots);
                                            }}};
  std::vector<TSessionOutcome> m_ends;
};

const std::vector<TMachineState> kWriteSteps = {msWriteConfig, msWriteREST, msWriteNTP,
                                                msWritePeriod, msWriteLoginPassword};
const std::uint8_t kWriteObjects[] = {ObjConfig, ObjREST, ObjNTP, ObjPeriod, ObjPassword};

std::vector<TMachineState> Steps(std::size_t from, std::size_t to) {
  return {kWriteSteps.begin() + static_cast<std::ptrdiff_t>(from),
          kWriteSteps.begin() + static_cast<std::ptrdiff_t>(to)};
}

TEST_F(DeviceSession, EachOperationThatRunsThroughEndsAsSuccessWithItsBoxText) {
  StartSim();
  m_session.Read(m_sim->PortNumber());
  TSessionOutcome outcome = Finish();
  EXPECT_EQ(outcome.kind, TOutcomeKind::Success);
  EXPECT_EQ(outcome.operation, TOperation::Read);
  EXPECT_EQ(OutcomeCode(outcome), "ok");
  EXPECT_EQ(outcome.text, texts::kReadDone);
  EXPECT_EQ(m_ui.log,
            (std::vector<std::string>{"ending", std::string("info: ") + texts::kReadDone}));

  m_ends.clear();
  StartWrite();
  outcome = Finish();
  EXPECT_TRUE(outcome.Ok());
  EXPECT_EQ(outcome.text, texts::kWriteDone);
  EXPECT_FALSE(outcome.PartialWrite());

  m_ends.clear();
  m_session.FactoryReset(m_sim->PortNumber());
  outcome = Finish();
  EXPECT_TRUE(outcome.Ok());
  EXPECT_EQ(outcome.operation, TOperation::FactoryReset);
  EXPECT_EQ(outcome.text, texts::kFactoryDone);
  EXPECT_EQ(m_ends.size(), 1U);
}

TEST_F(DeviceSession, ARefusalAtEachWriteStepNamesTheRecordsTakenAndThoseNot) {
  for (std::size_t refused = 0; refused < kWriteSteps.size(); ++refused) {
    SCOPED_TRACE("refused step " + std::to_string(refused + 1));
    sim::TSimOptions options;
    options.behaviour.refuse = {kWriteObjects[refused]};
    StartSim(options);
    m_ends.clear();
    StartWrite();
    const TSessionOutcome& outcome = Finish();
    EXPECT_EQ(outcome.kind, TOutcomeKind::Refused);
    EXPECT_EQ(OutcomeCode(outcome), "refused");
    EXPECT_EQ(outcome.text, texts::kWriteError);
    EXPECT_EQ(outcome.step, kWriteSteps[refused]);
    EXPECT_EQ(outcome.written, Steps(0, refused));
    EXPECT_TRUE(outcome.unconfirmed.empty());
    EXPECT_EQ(outcome.notWritten, Steps(refused, kWriteSteps.size()));
    EXPECT_TRUE(outcome.PartialWrite());
    m_sim.reset();
  }
}

TEST_F(DeviceSession, AnInterruptAfterEachAcknowledgedStepNamesWhatTheModuleTook) {
  for (std::size_t acknowledged = 0; acknowledged < kWriteSteps.size(); ++acknowledged) {
    SCOPED_TRACE(std::to_string(acknowledged) + " steps acknowledged");
    sim::TSimOptions options;
    options.faults.silentAfter = acknowledged;
    StartSim(options);
    m_ends.clear();
    StartWrite();
    // The module stays silent on the next step; the interrupt comes while it is awaited.
    ASSERT_TRUE(
        m_loop.RunUntil([&] { return m_session.Step() == kWriteSteps[acknowledged]; }, 10s));
    m_session.Interrupt();
    // The outcome is known when the call returns.
    EXPECT_FALSE(m_session.Busy());
    const TSessionOutcome outcome = m_session.Outcome();
    EXPECT_EQ(outcome.kind, TOutcomeKind::Interrupted);
    EXPECT_EQ(OutcomeCode(outcome), "interrupted");
    EXPECT_EQ(outcome.step, kWriteSteps[acknowledged]);
    EXPECT_EQ(outcome.written, Steps(0, acknowledged));
    EXPECT_EQ(outcome.unconfirmed, Steps(acknowledged, acknowledged + 1));
    EXPECT_EQ(outcome.notWritten, Steps(acknowledged + 1, kWriteSteps.size()));
    EXPECT_EQ(Finish().kind, TOutcomeKind::Interrupted);
    EXPECT_EQ(m_ends.size(), 1U);
    m_sim.reset();
  }
}

TEST_F(DeviceSession, ASilentModuleTimesOutAfterFiveShortTicks) {
  sim::TSimOptions options;
  options.faults.silentAfter = 2;
  StartSim(options);
  StartWrite();
  const TSessionOutcome& outcome = Finish();
  EXPECT_EQ(outcome.kind, TOutcomeKind::TimeOut);
  EXPECT_EQ(OutcomeCode(outcome), "timeout");
  EXPECT_EQ(outcome.text, texts::kNoResponse);
  EXPECT_EQ(outcome.written, Steps(0, 2));
  EXPECT_EQ(outcome.unconfirmed, Steps(2, 3));
  EXPECT_EQ(outcome.notWritten, Steps(3, 5));
  EXPECT_EQ(PartialWriteText(outcome),
            "Zapisane w urządzeniu: Połączenie, Serwer danych.\n"
            "Bez potwierdzenia: Serwer NTP.\n"
            "Niezapisane: Odczyt danych, Hasło logowania.");
}

TEST_F(DeviceSession, AnUnpluggedModuleEndsTheChainAtOnceWithTheLinksCause) {
  sim::TSimOptions options;
  options.faults.hangUpAfterBytes = 40;
  StartSim(options);
  m_session.Read(m_sim->PortNumber());
  const TSessionOutcome& outcome = Finish();
  EXPECT_EQ(outcome.kind, TOutcomeKind::Unplugged);
  EXPECT_EQ(OutcomeCode(outcome), "unplugged");
  EXPECT_EQ(outcome.text, texts::kNoResponse);
  EXPECT_EQ(outcome.cause, link_texts::kReadError);
  EXPECT_EQ(outcome.step, msReadStatus);
  EXPECT_FALSE(outcome.PartialWrite());
}

TEST_F(DeviceSession, APortWithoutDeviceIsAMissingPort) {
  m_session.Read(4242);
  const TSessionOutcome& outcome = Finish();
  EXPECT_EQ(outcome.kind, TOutcomeKind::PortError);
  EXPECT_EQ(outcome.portError, TPortErrorKind::Missing);
  EXPECT_EQ(OutcomeCode(outcome), "port-missing");
  EXPECT_EQ(outcome.text, texts::kPortOpenError);
  EXPECT_EQ(outcome.cause, link_texts::kBadId);
  EXPECT_EQ(m_ui.log,
            (std::vector<std::string>{"ending", std::string("error: ") + texts::kPortOpenError}));
}

// A write whose port did not open left nothing in the module, and its box says no more than
// before.
TEST_F(DeviceSession, AWriteWhosePortDoesNotOpenNamesNoRecords) {
  m_session.Write(4242, [this](std::vector<TMachineState>& states) {
    testing::TakeAllWritable(m_values, m_records, states);
  });
  const TSessionOutcome& outcome = Finish();
  EXPECT_EQ(outcome.kind, TOutcomeKind::PortError);
  EXPECT_FALSE(outcome.PartialWrite());
  EXPECT_EQ(FailureDetailText(outcome), "");
}

// A window that closes while a write's port is about to open calls the open off before it
// begins: nothing was asked of the module, so the write names no records, and no box shows.
TEST_F(DeviceSession, AWriteCalledOffBeforeItsPortOpensNamesNoRecordsAndShowsNoBox) {
  StartSim();
  m_ui.insideNextPending = [this] { m_session.Interrupt(); };
  StartWrite();
  const TSessionOutcome& outcome = Finish();
  EXPECT_EQ(outcome.kind, TOutcomeKind::Interrupted);
  EXPECT_EQ(outcome.step, msNone);
  EXPECT_FALSE(outcome.PartialWrite());
  EXPECT_TRUE(outcome.notWritten.empty());
  EXPECT_TRUE(m_ui.log.empty());
  EXPECT_EQ(m_sim->RepliesSent(), 0U);
  EXPECT_EQ(m_ends.size(), 1U);
}

// An owner's port decorator that counts what passes through it.
class TCountingDecorator final : public TForwardingPort {
 public:
  explicit TCountingDecorator(ISerialPort& inner) : TForwardingPort(inner), wrapped(inner) {}
  void SetOpen(bool open) override {
    ++(open ? opens : closes);
    TForwardingPort::SetOpen(open);
  }
  std::uint8_t GetChar() override {
    ++taken;
    return TForwardingPort::GetChar();
  }
  void PutString(ByteView data) override {
    ++requests;
    sent += data.size();
    TForwardingPort::PutString(data);
  }

  ISerialPort& wrapped;
  int opens = 0;
  int closes = 0;
  std::size_t requests = 0;
  std::size_t sent = 0;
  std::size_t taken = 0;
};

class TTraceLines final : public ITraceObserver {
 public:
  void TraceLine(const std::string& line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

// The decorator sits outside the trace and sees every byte the module received and sent, while
// the session still learns how the chain ended.
TEST_F(DeviceSession, AnOwnersPortDecoratorSeesEveryByteOutsideTheTrace) {
  std::mutex mutex;
  std::size_t requestBytes = 0;
  std::size_t replyBytes = 0;
  std::size_t replies = 0;
  m_sim.emplace(m_roots.PortFolder, sim::TSimOptions{}, sim::FactoryDefaults(),
                [&](const sim::TLineEvent& e) {
                  const std::lock_guard lock(mutex);
                  if (e.kind == sim::TLineEvent::TKind::Request) {
                    requestBytes += e.bytes;
                  } else if (e.kind == sim::TLineEvent::TKind::ReplyDone) {
                    replyBytes += e.bytes;
                    ++replies;
                  }
                });
  TTraceLines trace;
  TCountingDecorator* counter = nullptr;
  int built = 0;
  TDeviceSession session(
      m_records, m_loop, HeadlessReplyTimers(m_loop), m_ui,
      TSessionSettings{
          .tick = kTick,
          .deviceName = [this](std::uint16_t n) { return DevicePathForPort(n, m_roots); },
          .trace = &trace,
          .decoratePort =
              [&](ISerialPort& port) {
                ++built;
                auto decorator = std::make_unique<TCountingDecorator>(port);
                counter = decorator.get();
                return decorator;
              }});
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(&counter->wrapped, session.Tracing());
  bool ended = false;
  session.SetOnEnd([&](const TSessionOutcome&) { ended = true; });

  session.Read(m_sim->PortNumber());
  ASSERT_TRUE(m_loop.RunUntil([&] { return ended; }, 30s));
  EXPECT_EQ(session.Outcome().kind, TOutcomeKind::Success);
  // The last reply is on record once the simulator's write of it has returned.
  ASSERT_TRUE(m_loop.RunUntil(
      [&] {
        const std::lock_guard lock(mutex);
        return replies == 8;
      },
      5s));
  EXPECT_EQ(counter->opens, 1);
  EXPECT_EQ(counter->closes, 1);
  EXPECT_EQ(counter->requests, 8U);
  const std::lock_guard lock(mutex);
  EXPECT_EQ(counter->sent, requestBytes);
  EXPECT_EQ(counter->taken, replyBytes);
  // Opening, eight requests and their replies, closing and closed.
  EXPECT_EQ(trace.lines.size(), 19U);
}

// A session whose port opens in the background and leads to a server on the loopback address
// that takes the connection into its backlog and never answers the Telnet negotiation: the open
// waits 3 s unless it is called off.
class DeviceSessionOpen : public ::testing::Test {
 protected:
  const sim::TLoopbackListener m_server;
  const std::string m_url = "rfc2217://127.0.0.1:" + std::to_string(m_server.Port());
  THeadlessEventLoop m_loop;
  TLogUi m_ui;
  TDeviceRecords m_records;
  TDeviceSession m_session{m_records, m_loop, HeadlessReplyTimers(m_loop), m_ui,
                           TSessionSettings{.tick = kTick,
                                            .deviceName = [this](std::uint16_t) { return m_url; },
                                            .openInBackground = true}};
};

// The loop keeps running its timers while the server holds the open, and an interrupt from the
// loop calls the open off. The operation ends as interrupted, with no open-failure box and no
// outcome report to the owner.
TEST_F(DeviceSessionOpen, AnOpenCalledOffWhileTheServerIsSilentEndsWithoutABox) {
  std::vector<TSessionOutcome> ends;
  m_session.SetOnEnd([&ends](const TSessionOutcome& outcome) { ends.push_back(outcome); });
  int ticks = 0;
  bool openingWhenCalledOff = false;
  m_loop.AddTimer(20ms, [&] {
    if (++ticks == 5) {
      openingWhenCalledOff = m_session.Link().Opening();
      m_session.Interrupt();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  m_session.Read(7);
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_TRUE(openingWhenCalledOff);
  EXPECT_GE(ticks, 5);
  EXPECT_LT(took, 2s);
  EXPECT_FALSE(m_session.Busy());
  EXPECT_FALSE(m_session.Link().Open());
  EXPECT_FALSE(m_session.Link().Opening());
  ASSERT_TRUE(m_loop.RunUntil([&ends] { return !ends.empty(); }, 10s));
  EXPECT_EQ(ends.front().kind, TOutcomeKind::Interrupted);
  EXPECT_EQ(OutcomeCode(ends.front()), "interrupted");
  EXPECT_EQ(ends.front().cause, link_texts::kOpenInterrupted);
  EXPECT_TRUE(ends.front().text.empty());
  EXPECT_TRUE(m_ui.log.empty()) << m_ui.log.front();
}

// The same open left to run shows what calling it off spared: the server's silence ends it
// with the open-failure box, while the loop ran its timers throughout.
TEST_F(DeviceSessionOpen, AnOpenInTheBackgroundLetsTheLoopRunUntilItFails) {
  int ticks = 0;
  m_loop.AddTimer(100ms, [&ticks] { ++ticks; });
  m_session.Read(7);
  EXPECT_GE(ticks, 10);
  EXPECT_EQ(m_session.Outcome().kind, TOutcomeKind::PortError);
  EXPECT_EQ(m_session.Outcome().portError, TPortErrorKind::Network);
  EXPECT_EQ(m_ui.log,
            (std::vector<std::string>{"ending", std::string("error: ") + texts::kPortOpenError}));
}

TEST(SessionOutcome, PortErrorsAreClassifiedByTheLinksKindAndThePortsKind) {
  struct TCase {
    const char* device;
    TLinkErrorKind linkError;
    TPortErrorKind kind;
    const char* code;
  };
  const TCase cases[] = {
      {"/dev/ttyUSB0", TLinkErrorKind::Missing, TPortErrorKind::Missing, "port-missing"},
      {"tcp://host:1", TLinkErrorKind::Missing, TPortErrorKind::Missing, "port-missing"},
      {"/dev/ttyUSB0", TLinkErrorKind::Busy, TPortErrorKind::Busy, "port-busy"},
      {"/dev/ttyUSB0", TLinkErrorKind::NoPermission, TPortErrorKind::NoPermission, "no-permission"},
      {"rfc2217://127.0.0.1:4001", TLinkErrorKind::Refused, TPortErrorKind::Network, "network"},
      {"rfc2217://127.0.0.1:4001", TLinkErrorKind::ClosedByPeer, TPortErrorKind::Network,
       "network"},
      {"rfc2217://127.0.0.1:4001", TLinkErrorKind::Other, TPortErrorKind::Network, "network"},
      {"/dev/ttyUSB0", TLinkErrorKind::Other, TPortErrorKind::Other, "port-error"},
      {"/dev/ttyUSB0", TLinkErrorKind::NotSerial, TPortErrorKind::Other, "port-error"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + std::to_string(static_cast<int>(c.linkError)));
    TSessionOutcome outcome;
    outcome.kind = TOutcomeKind::PortError;
    outcome.portError = PortErrorKindOf(c.device, c.linkError);
    EXPECT_EQ(outcome.portError, c.kind);
    EXPECT_EQ(OutcomeCode(outcome), c.code);
  }
}

}  // namespace
}  // namespace ethconf
