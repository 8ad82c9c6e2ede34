/*
 * Drives TExchangeSequencer through whole read, write and factory-reset chains against scripted
 * fakes. The fake link records sent frames and feeds replies back, the manual timer is ticked by
 * hand, and the UI logs every cursor, panel, lock, editor and box call as a line of text. Each
 * test builds a fresh TRig, starts a chain with a Prepare call and then OpenLink, and answers or
 * withholds replies. A reply fed to the link reaches the sequencer at once, so the next request is
 * visible right after each Reply. Tests then compare the sent payloads, the records, the UI log,
 * the chain reports, and the timer and port state.
 */
#include "protocol/exchange_sequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/constants.h"
#include "protocol/frame_codec.h"
#include "protocol/texts.h"
#include "sequencer_fakes.h"
#include "writable_records.h"

namespace ethconf {
namespace {

using testing::TManualTimer;
using testing::TRecordingUi;
using testing::TScriptedLink;
using Log = std::vector<std::string>;

// Copies text into the front of an N-byte field. The text must not be longer than N.
template <std::size_t N>
TCharField<N> Chars(std::string_view text) {
  TCharField<N> field;
  std::copy(text.begin(), text.end(), field.bytes.begin());
  return field;
}

// What the module holds. The status text is padded with a space and CR LF and uses the code
// page's ł (0xB3) and ą (0xB9); the REST record holds the flag and escape bytes, so its frames
// need stuffing.
TDeviceRecords ModuleRecords() {
  TDeviceRecords m;
  m.FEthVersion = {1, 5, Chars<12>("Jan 15 2018"), Chars<9>("12:34:56")};
  m.FEthStatus = {3,
                  Chars<32>(" Po\xB3\xB9"
                            "czony\r\n"),
                  {192, 168, 1, 20},
                  {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
  m.FEthConfig = {
      0, {192, 168, 111, 111}, {255, 255, 255, 0}, {192, 168, 111, 1}, {192, 168, 111, 1}, 2222};
  m.FEthREST = {Chars<65>("data~}.example.com"), 0x7E7D,
                Chars<65>("backup.example.com"), 5056,
                Chars<65>("sel.example.com"),    Chars<41>("3c8e5b21-7f04")};
  m.FEthNTP = {Chars<65>("pool.ntp.org"), 123, 3, 30};
  m.FEthPeriod = {5, 15};
  m.FEthPassword = {Chars<21>("secret")};
  m.FEthToken = {Chars<16>("ABCDEF0123456789")};
  return m;
}

// The records a write takes from the editor.
TDeviceRecords EditedRecords() {
  // Each change lands in a record the write sends, so every write request differs from what the
  // read would have stored. Version, status and token stay as the module holds them.
  TDeviceRecords e = ModuleRecords();
  e.FEthConfig.DHCP = 1;
  e.FEthREST.Port1 = 8080;
  e.FEthNTP.SyncHour = 23;
  e.FEthPeriod = {60, 0};
  e.FEthPassword = {Chars<21>("n3w-pass")};
  return e;
}

// Lays out reply or request code, object id, then the record's image. This is the shape of both a
// read reply and a write request, so expected frames are built the same way.
template <class R>
ByteString Payload(std::uint8_t code, std::uint8_t objectId, const R& record) {
  const auto image = ToImage(record);
  ByteString payload{code, objectId};
  payload.insert(payload.end(), image.begin(), image.end());
  return payload;
}

// The module's answer to a read request.
ByteString ReadReply(const TDeviceRecords& m, std::uint8_t objectId) {
  ByteString payload;
  // VisitRecord picks the record for the id. An unknown id fails the test and leaves the payload
  // empty.
  if (!VisitRecord(m, objectId,
                   [&](const auto& record) { payload = Payload(CmdReply, objectId, record); })) {
    ADD_FAILURE() << "no such object " << int{objectId};
  }
  return payload;
}

// The sequencer with its surroundings, fresh for every case.
struct TRig {
  // Members are initialised in declaration order, so seq, which takes the other four by reference,
  // must stay last.
  TDeviceRecords records;
  TScriptedLink link;
  TManualTimer timer;
  TRecordingUi ui;
  TExchangeSequencer seq{records, link, timer, ui};

  // Port 3 is the number the fake link records as comNumber.
  void StartRead() {
    seq.PrepareRead();
    seq.OpenLink(3);
  }

  // Takes the edited records in and queues the five write steps, as the editor does.
  void StartWrite() {
    seq.PrepareWrite([this](std::vector<TMachineState>& states) {
      testing::TakeAllWritable(EditedRecords(), records, states);
    });
    seq.OpenLink(3);
  }

  void Reply(const ByteString& payload) { link.Receive(EncodeFrame(payload)); }

  // The payload of the newest frame sent, which is the request the sequencer is waiting on.
  ByteString LastRequest() const { return link.SentPayloads().back(); }

  // Answers the outstanding read requests from the module's records, count times.
  void AnswerReads(const TDeviceRecords& module, int count) {
    // Each pass answers the request that the previous reply provoked. The size and code checks
    // stop the loop if the chain has moved on to something other than a read.
    for (int i = 0; i < count; ++i) {
      const ByteString request = LastRequest();
      ASSERT_EQ(request.size(), 2U);
      ASSERT_EQ(request[0], CmdRead);
      Reply(ReadReply(module, request[1]));
    }
  }

  void Ticks(int count) {
    for (int i = 0; i < count; ++i) {
      // Each tick stands for one timer period passing with nothing received.
      timer.Tick(seq);
    }
  }
};

// These match the fake UI's log format for a box: kind, a space, then the text.
std::string Error(std::string_view text) {
  return "error " + std::string(text);
}
std::string Info(std::string_view text) {
  return "info " + std::string(text);
}

TEST(ExchangeSequencer, CompleteReadFillsTheRecordsShowsThePanelsAndReports) {
  TRig rig;
  const TDeviceRecords module = ModuleRecords();
  rig.StartRead();
  EXPECT_TRUE(rig.seq.Busy());
  EXPECT_EQ(rig.link.comNumber, 3);
  // One request per step: before the step's answer exactly step + 1 frames have gone out, and the
  // timer has been started once per request.
  for (int step = 0; step < 8; ++step) {
    ASSERT_EQ(rig.link.sent.size(), static_cast<std::size_t>(step + 1));
    EXPECT_TRUE(rig.timer.Enabled());
    EXPECT_EQ(rig.timer.starts, step + 1);  // every request waits a fresh period
    rig.AnswerReads(module, 1);
  }

  // The ids are not sent in ascending order, and this list fixes the order in which the read chain
  // walks the records.
  EXPECT_EQ(rig.link.SentPayloads(), (std::vector<ByteString>{{0x02, 0x00},
                                                              {0x02, 0x01},
                                                              {0x02, 0x02},
                                                              {0x02, 0x04},
                                                              {0x02, 0x06},
                                                              {0x02, 0x05},
                                                              {0x02, 0x07},
                                                              {0x02, 0x03}}));
  EXPECT_EQ(rig.records, module);
  // The controls lock only after the port reports connected and unlock before the cursor is
  // restored. The editor is loaded and the done box shown only after the port has closed.
  EXPECT_EQ(rig.ui.log, (Log{
                            "busy cursor",
                            "panel4 Łączenie...",
                            "pending",
                            "panel4 Połączony.",
                            "lock",
                            "panel0 Wersja firmware: 01.05, Jan 15 2018 12:34:56",
                            "panel1 Status połączenia: Połączony.",
                            "panel2 IP: 192.168.1.20",
                            "panel3 MAC: 00:1A:2B:3C:4D:5E",
                            "panel4 Rozłączanie...",
                            "panel4 Rozłączony.",
                            "unlock",
                            "restore cursor",
                            "editor",
                            Info(texts::kReadDone),
                        }));
  // After the chain nothing is left over: no state, no open port, no running timer and no buffered
  // bytes.
  EXPECT_EQ(rig.seq.State(), msNone);
  EXPECT_FALSE(rig.seq.Busy());
  EXPECT_FALSE(rig.link.Open());
  EXPECT_FALSE(rig.timer.Enabled());
  EXPECT_TRUE(rig.seq.Buffer().empty());
}

// A station looks for a unit with the start of the read chain alone: the chain ends after the
// reply it was prepared to stop at, closes the port and reports a done read, without sending the
// next request or loading the editor; the next read prepared whole reads all eight records again.
TEST(ExchangeSequencer, ReadPreparedToStopEarlyEndsAfterThatReply) {
  const struct {
    TMachineState last;
    std::vector<ByteString> requests;
  } cases[] = {
      {msReadVersion, {{CmdRead, ObjVersion}}},
      {msReadStatus, {{CmdRead, ObjVersion}, {CmdRead, ObjStatus}}},
  };
  const TDeviceRecords module = ModuleRecords();
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.last));
    TRig rig;
    std::vector<TChainReport> reports;
    rig.seq.SetOnChainEnd([&](const TChainReport& report) { reports.push_back(report); });
    rig.seq.PrepareRead(c.last);
    rig.seq.OpenLink(3);
    rig.AnswerReads(module, static_cast<int>(c.requests.size()));

    EXPECT_EQ(rig.link.SentPayloads(), c.requests);
    EXPECT_FALSE(rig.link.Open());
    EXPECT_FALSE(rig.seq.Busy());
    EXPECT_FALSE(rig.timer.Enabled());
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports.front().end, TChainEnd::ReadDone);
    EXPECT_EQ(reports.front().lastRequest, c.last);
    EXPECT_EQ(rig.records.FEthVersion, module.FEthVersion);
    // Status is filled only when the chain went as far as status. Configuration is never read, so
    // it keeps its default.
    EXPECT_EQ(rig.records.FEthStatus == module.FEthStatus, c.last == msReadStatus);
    EXPECT_NE(rig.records.FEthConfig, module.FEthConfig);
    EXPECT_EQ(std::count(rig.ui.log.begin(), rig.ui.log.end(), "editor"), 0);

    // Clearing only the sent log and starting a whole read on the same rig shows that the earlier
    // stop point does not carry over.
    rig.link.sent.clear();
    rig.StartRead();
    rig.AnswerReads(module, 8);
    EXPECT_EQ(rig.link.sent.size(), 8U);
    EXPECT_EQ(rig.records, module);
    ASSERT_EQ(reports.size(), 2U);
    EXPECT_EQ(reports.back().end, TChainEnd::ReadDone);
  }
}

// An empty port: the version request goes unanswered and the chain times out on its fifth
// silent tick, as the whole read does, having sent that one request.
TEST(ExchangeSequencer, VersionOnlyReadOfASilentPortTimesOut) {
  TRig rig;
  std::vector<TChainReport> reports;
  rig.seq.SetOnChainEnd([&](const TChainReport& report) { reports.push_back(report); });
  rig.seq.PrepareRead(msReadVersion);
  rig.seq.OpenLink(3);
  // Four ticks leave the chain waiting, and the fifth ends it.
  rig.Ticks(4);
  EXPECT_TRUE(reports.empty());
  rig.Ticks(1);
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_EQ(reports.front().end, TChainEnd::TimeOut);
  EXPECT_EQ(reports.front().lastRequest, msReadVersion);
  EXPECT_EQ(rig.link.SentPayloads(), (std::vector<ByteString>{{CmdRead, ObjVersion}}));
  EXPECT_FALSE(rig.seq.Busy());
}

TEST(ExchangeSequencer, CompleteWriteSendsEachRecordOnlyAfterThePreviousAck) {
  TRig rig;
  rig.seq.States() = {msReadStatus};  // left over from an earlier save; the write drops it
  rig.StartWrite();
  EXPECT_EQ(rig.seq.States(), testing::kAllWriteSteps);

  const TDeviceRecords edited = EditedRecords();
  const std::vector<ByteString> expected = {
      Payload(CmdWrite, ObjConfig, edited.FEthConfig),
      Payload(CmdWrite, ObjREST, edited.FEthREST),
      Payload(CmdWrite, ObjNTP, edited.FEthNTP),
      Payload(CmdWrite, ObjPeriod, edited.FEthPeriod),
      Payload(CmdWrite, ObjPassword, edited.FEthPassword),
  };
  // Image sizes, traced from the record fields: configuration 1 + 4 x 4 + 2 = 19, REST 65 + 2 + 65
  // + 2 + 65 + 41 = 240, NTP 65 + 2 + 1 + 1 = 69, period two 2-byte values = 4, password 21.
  const std::size_t sizes[] = {19, 240, 69, 4, 21};
  for (std::size_t step = 0; step < expected.size(); ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(rig.link.sent.size(), step + 1);
    EXPECT_EQ(rig.seq.State(), testing::kAllWriteSteps[step]);
    EXPECT_EQ(rig.LastRequest(), expected[step]);
    EXPECT_EQ(rig.LastRequest().size(), 2 + sizes[step]);
    EXPECT_EQ(rig.timer.starts, static_cast<int>(step + 1));
    // Result byte 1 accepts the step, and only then does the next record's request go out.
    rig.Reply({CmdReply, expected[step][1], 0x01});
  }

  EXPECT_EQ(rig.link.sent.size(), 5U);
  EXPECT_EQ(rig.ui.Lines("info"), Log{Info(texts::kWriteDone)});
  EXPECT_TRUE(rig.ui.Lines("error").empty());
  EXPECT_TRUE(rig.ui.Lines("panel0").empty());  // a write leaves the read panels alone
  EXPECT_TRUE(rig.seq.States().empty());
  EXPECT_EQ(rig.seq.State(), msNone);
  EXPECT_FALSE(rig.seq.Busy());
}

TEST(ExchangeSequencer, RefusedWriteEndsTheChainWithAWriteError) {
  const struct {
    const char* name;
    std::size_t refusedStep;
    ByteString ack;
  } cases[] = {
      {"configuration acknowledged without a result byte", 0, {0x04, 0x02}},
      {"NTP refused with result 0", 2, {0x04, 0x06, 0x00}},
      {"password refused with result 2", 4, {0x04, 0x07, 0x02}},
  };
  // Only result 1 accepts a step. A missing result byte, 0 and 2 each end the chain at the step
  // they answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig rig;
    rig.StartWrite();
    // Earlier steps are accepted first so that the refusal lands on the intended record.
    for (std::size_t step = 0; step < c.refusedStep; ++step) {
      rig.Reply({CmdReply, rig.LastRequest()[1], 0x01});
    }
    rig.Reply(c.ack);

    EXPECT_EQ(rig.link.sent.size(), c.refusedStep + 1);  // nothing after the refused step
    EXPECT_EQ(rig.ui.Lines("error"), Log{Error(texts::kWriteError)});
    EXPECT_TRUE(rig.ui.Lines("info").empty());
    EXPECT_EQ(rig.seq.State(), msNone);
    EXPECT_FALSE(rig.link.Open());
    EXPECT_FALSE(rig.timer.Enabled());
    EXPECT_TRUE(rig.seq.Buffer().empty());
  }
}

TEST(ExchangeSequencer, FactoryResetReportsTheModulesResult) {
  const struct {
    std::uint8_t result;
    std::string report;
  } cases[] = {
      {1, Info(texts::kFactoryDone)},
      {0, Error(texts::kWriteError)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int{c.result});
    TRig rig;
    // Write steps queued by an earlier edit must be dropped by PrepareFactoryReset, or they would
    // follow the reset.
    rig.seq.States() = testing::kAllWriteSteps;
    rig.seq.PrepareFactoryReset();
    EXPECT_TRUE(rig.seq.States().empty());
    rig.seq.OpenLink(3);
    EXPECT_EQ(rig.link.SentPayloads(), std::vector<ByteString>{ByteString({0x03, 0x08})});
    rig.Reply({CmdReply, ObjFactorySettings, c.result});

    EXPECT_EQ(rig.ui.log.back(), c.report);
    // Exactly one box is shown: info on result 1, error on result 0.
    EXPECT_EQ(rig.ui.Lines("error").size() + rig.ui.Lines("info").size(), 1U);
    EXPECT_EQ(rig.seq.State(), msNone);
    EXPECT_FALSE(rig.link.Open());
  }
}

TEST(ExchangeSequencer, FifthSilentTickEndsTheExchangeWithATimeOut) {
  TRig rig;
  rig.StartRead();
  // Each silent tick restarts the timer and raises Wait by one while the port stays open.
  for (int tick = 1; tick <= 4; ++tick) {
    rig.timer.Tick(rig.seq);
    EXPECT_TRUE(rig.timer.Enabled());
    EXPECT_EQ(rig.timer.starts, 1 + tick);
    EXPECT_EQ(rig.seq.Wait(), tick);
    EXPECT_TRUE(rig.link.Open());
  }
  const std::size_t before = rig.ui.log.size();
  // The fifth tick closes the port and reports no response. The expected log starts with the
  // cursor reset.
  rig.timer.Tick(rig.seq);

  const Log after(rig.ui.log.begin() + static_cast<std::ptrdiff_t>(before), rig.ui.log.end());
  EXPECT_EQ(after, (Log{"reset cursor", "panel4 Rozłączanie...", "panel4 Rozłączony.", "unlock",
                        "restore cursor", Error(texts::kNoResponse)}));
  EXPECT_EQ(rig.link.sent.size(), 1U);
  EXPECT_FALSE(rig.timer.Enabled());
  EXPECT_FALSE(rig.link.Open());
  EXPECT_EQ(rig.seq.Wait(), 0);
  EXPECT_EQ(rig.seq.State(), msNone);
  EXPECT_FALSE(rig.seq.Busy());
}

TEST(ExchangeSequencer, TicksWhileThePortClosesDoNotReplaceTheOutcome) {
  TRig rig;
  rig.StartRead();
  rig.AnswerReads(ModuleRecords(), 7);
  // After the token reply the timer still runs until the closed event.
  rig.link.whileClosing = [&] {
    rig.Ticks(2);
    EXPECT_EQ(rig.seq.Wait(), 2);
  };
  rig.AnswerReads(ModuleRecords(), 1);

  EXPECT_EQ(rig.ui.log.back(), Info(texts::kReadDone));
  EXPECT_TRUE(rig.ui.Lines("error").empty());
  EXPECT_EQ(rig.seq.Wait(), 0);
  EXPECT_FALSE(rig.timer.Enabled());
}

// The last step's state is current from its request on; the window closing before the module
// answered it must not be taken for a finished chain.
TEST(ExchangeSequencer, WindowClosingBeforeTheLastAnswerReportsNoSuccess) {
  // Each chain is left with its last request sent and unanswered and the port still open.
  const std::vector<std::pair<std::string, std::function<void(TRig&)>>> chains = {
      {"read",
       [](TRig& rig) {
         rig.StartRead();
         rig.AnswerReads(ModuleRecords(), 7);
       }},
      {"write",
       [](TRig& rig) {
         rig.StartWrite();
         for (std::uint8_t id : {ObjConfig, ObjREST, ObjNTP, ObjPeriod}) {
           rig.Reply({CmdReply, id, 1});
         }
       }},
      {"factory reset",
       [](TRig& rig) {
         rig.seq.PrepareFactoryReset();
         rig.seq.OpenLink(3);
       }},
  };
  for (const auto& [name, runAllButTheLastAnswer] : chains) {
    SCOPED_TRACE(name);
    TRig rig;
    runAllButTheLastAnswer(rig);
    ASSERT_TRUE(rig.link.Open());

    // Closing the window mid-chain ends it quietly: no info or error box, and the cursor is
    // restored last.
    rig.seq.CloseLink();

    EXPECT_TRUE(rig.ui.Lines("info").empty());
    EXPECT_TRUE(rig.ui.Lines("error").empty());
    EXPECT_EQ(rig.ui.log.back(), "restore cursor");
    EXPECT_EQ(rig.seq.State(), msNone);
    EXPECT_FALSE(rig.seq.Busy());
    EXPECT_FALSE(rig.timer.Enabled());
  }
}

TEST(ExchangeSequencer, ModuleSilentPartWayKeepsThePanelsAndLeavesTheEditorAlone) {
  TRig rig;
  const TDeviceRecords module = ModuleRecords();
  rig.StartRead();
  rig.AnswerReads(module, 3);  // version, status, configuration
  rig.Ticks(2);
  // The first bytes of the REST reply reset the count; the rest never comes.
  rig.link.Receive(ByteView(EncodeFrame(ReadReply(module, ObjREST))).first(20));
  EXPECT_EQ(rig.seq.Wait(), 0);
  // The count restarted at the partial reply, so four more ticks keep the port open and the fifth
  // times out.
  rig.Ticks(4);
  EXPECT_TRUE(rig.link.Open());
  rig.Ticks(1);

  EXPECT_EQ(rig.ui.Lines("error"), Log{Error(texts::kNoResponse)});
  // Panels shown from the version and status replies stay. Configuration was stored; REST never
  // completed, so it keeps its default. The editor is not loaded.
  EXPECT_EQ(rig.ui.panels[0], "Wersja firmware: 01.05, Jan 15 2018 12:34:56");
  EXPECT_EQ(rig.ui.panels[3], "MAC: 00:1A:2B:3C:4D:5E");
  EXPECT_TRUE(rig.ui.Lines("editor").empty());
  EXPECT_EQ(rig.records.FEthConfig, module.FEthConfig);
  EXPECT_EQ(rig.records.FEthREST, TEthREST{});
}

TEST(ExchangeSequencer, ReplySplitOverTwoEventsIsTakenWithoutABox) {
  TRig rig;
  rig.StartRead();
  const ByteString frame = EncodeFrame(ReadReply(ModuleRecords(), ObjVersion));
  // Five bytes that start with the flag read as a reply still arriving: they are buffered, no box
  // opens and the state is unchanged.
  rig.link.Receive(ByteView(frame).first(5));
  EXPECT_EQ(rig.seq.Buffer().size(), 5U);
  EXPECT_EQ(rig.seq.State(), msReadVersion);
  // The remainder completes the frame, which is taken. The buffer is emptied and the status
  // request goes out.
  rig.link.Receive(ByteView(frame).subspan(5));

  EXPECT_TRUE(rig.ui.Lines("error").empty());
  EXPECT_EQ(rig.seq.State(), msReadStatus);
  EXPECT_EQ(rig.LastRequest(), (ByteString{0x02, 0x01}));
  EXPECT_TRUE(rig.seq.Buffer().empty());
}

TEST(ExchangeSequencer, BufferThatIsNotOneFrameShowsItsBoxAndIsKept) {
  const ByteString frame = EncodeFrame(ReadReply(ModuleRecords(), ObjVersion));
  ByteString stray = {0x00};
  stray.insert(stray.end(), frame.begin(), frame.end());
  ByteString trailing = frame;
  trailing.push_back(0x01);
  ByteString corrupt = frame;
  // Index 6 lies in the payload, so the test expects only the checksum to fail.
  corrupt[6] ^= 0x01;
  ByteString unfinished = {FrameFlag};
  // A flag plus kMaxFrameLength - 1 bytes is exactly the longest frame's length and could still be
  // arriving. One byte more can no longer be a frame.
  unfinished.resize(kMaxFrameLength, 0x01);
  ByteString overlong = unfinished;
  overlong.push_back(0x01);

  const struct {
    const char* name;
    ByteString bytes;
    const char* box;  // nullptr: the reply may still be arriving, no box
  } cases[] = {
      {"stray byte before the reply", stray, texts::kFrameFormat},
      {"byte after a complete reply", trailing, texts::kFrameFormat},
      {"bit flipped in the payload", corrupt, texts::kFrameChecksum},
      {"nothing between two flags", {FrameFlag, FrameFlag}, texts::kFrameSize},
      {"short input without a flag", {0x41, 0x42}, texts::kFrameSize},
      {"opening flag, longest reply's length", unfinished, nullptr},
      {"opening flag, longer than any reply", overlong, texts::kFrameSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig rig;
    rig.StartRead();
    rig.link.Receive(c.bytes);
    EXPECT_EQ(rig.ui.Lines("error"), c.box ? Log{Error(c.box)} : Log{});
    // In every case the bytes stay buffered, the state stays at the version read, no further
    // request goes out and the timer keeps running, so only a time-out can end the chain.
    EXPECT_EQ(rig.seq.Buffer(), c.bytes);
    EXPECT_EQ(rig.seq.State(), msReadVersion);
    EXPECT_EQ(rig.link.sent.size(), 1U);
    EXPECT_TRUE(rig.timer.Enabled());
  }
}

TEST(ExchangeSequencer, StrayByteSpoilsEveryLaterEventUntilTheTimeOut) {
  TRig rig;
  rig.StartRead();
  // A lone byte without a flag shows the size box. The valid reply appended after it shows the
  // format box, and because the buffer is never cleared, the five ticks end in no response.
  rig.link.Receive(ByteString{0x00});
  rig.Reply(ReadReply(ModuleRecords(), ObjVersion));
  rig.Ticks(5);

  EXPECT_EQ(rig.ui.Lines("error"),
            (Log{Error(texts::kFrameSize), Error(texts::kFrameFormat), Error(texts::kNoResponse)}));
  EXPECT_EQ(rig.link.sent.size(), 1U);
  EXPECT_EQ(rig.records.FEthVersion, TEthVersion{});
}

TEST(ExchangeSequencer, ReplyWithoutTheAwaitedObjectIsIgnoredAndKept) {
  const struct {
    const char* name;
    ByteString payload;
  } cases[] = {
      {"status reply without a 0x00 while the version is awaited", {0x04, 0x01, 0x41, 0x42}},
      {"no reply code at all", {0x02, 0x00, 0x01}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig rig;
    rig.StartRead();
    rig.Reply(c.payload);
    // A frame that decodes but does not answer the awaited object is kept without a box, and the
    // records stay untouched.
    EXPECT_TRUE(rig.ui.Lines("error").empty());
    EXPECT_EQ(rig.seq.Buffer(), EncodeFrame(c.payload));
    EXPECT_EQ(rig.seq.State(), msReadVersion);
    EXPECT_TRUE(rig.timer.Enabled());
    EXPECT_EQ(rig.records, TDeviceRecords{});

    // The kept frame spoils the next one appended to it.
    rig.Reply(ReadReply(ModuleRecords(), ObjVersion));
    EXPECT_EQ(rig.ui.Lines("error"), Log{Error(texts::kFrameChecksum)});
    EXPECT_EQ(rig.seq.State(), msReadVersion);
  }
}

TEST(ExchangeSequencer, TheReplyObserverSeesEachAcceptedReplyOnly) {
  // The version's record, found only behind another object's id; then a reply without the id.
  const ByteString accepted = {0x04, 0x02, 0x00, 0x01, 0x02};
  const ByteString ignored = {0x04, 0x01, 0x41};
  for (const ByteString& reply : {accepted, ignored}) {
    TRig rig;
    std::vector<std::pair<std::uint8_t, ByteString>> seen;
    // The observer receives the awaited object's id and the whole decoded payload.
    rig.seq.SetReplyObserver([&](std::uint8_t objectId, ByteView payload) {
      seen.emplace_back(objectId, ByteString(payload.begin(), payload.end()));
    });
    rig.StartRead();
    rig.Reply(reply);
    if (reply == ignored) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, ObjVersion);
    EXPECT_EQ(seen[0].second, reply);
    EXPECT_EQ(rig.seq.State(), msReadStatus) << "the acceptance itself is unchanged";
  }
}

TEST(ExchangeSequencer, DataWithoutAnExchangeIsDecodedButNotActedOn) {
  TRig rig;
  // With no chain prepared, a valid reply is decoded but logs nothing, fills no record and changes
  // no state.
  rig.Reply(ReadReply(ModuleRecords(), ObjVersion));
  EXPECT_TRUE(rig.ui.log.empty());
  EXPECT_EQ(rig.records, TDeviceRecords{});
  EXPECT_EQ(rig.seq.State(), msNone);

  // A malformed byte still opens a format box, even with no exchange running.
  rig.link.Receive(ByteString{0x00});
  EXPECT_EQ(rig.ui.log, Log{Error(texts::kFrameFormat)});
  EXPECT_TRUE(rig.link.sent.empty());
  EXPECT_EQ(rig.seq.State(), msNone);
}

// Noise that goes on while a frame error's box is up is heard, but stacks no second box on it;
// the box after it, once the first is closed, opens as before.
TEST(ExchangeSequencer, DataEventInsideAFrameErrorBoxRunsToCompletionWithoutABoxOfItsOwn) {
  TRig rig;
  std::vector<ByteString> heard;
  // The frame-error observer is called on every data event, nested or not, with the buffer as it
  // stands, so it sees the bytes pile up.
  rig.seq.SetOnFrameError(
      [&heard](ByteView bytes, TFrameCheck) { heard.emplace_back(bytes.begin(), bytes.end()); });
  rig.StartRead();
  // insideNextError runs while the first box is open. The two receives inside it grow the buffer
  // but add no box.
  rig.ui.insideNextError = [&] {
    rig.link.Receive(ByteString{0x02});
    rig.link.Receive(ByteString{0x03});
  };
  rig.link.Receive(ByteString{0x01});

  EXPECT_EQ(rig.ui.Lines("error"), Log{Error(texts::kFrameSize)});
  EXPECT_EQ(heard, (std::vector<ByteString>{{0x01}, {0x01, 0x02}, {0x01, 0x02, 0x03}}));
  EXPECT_EQ(rig.seq.Buffer(), (ByteString{0x01, 0x02, 0x03}));
  EXPECT_EQ(rig.seq.State(), msReadVersion);
  EXPECT_EQ(rig.link.sent.size(), 1U);

  // Once the box is closed, the next bad byte opens a box again.
  rig.link.Receive(ByteString{0x04});
  EXPECT_EQ(rig.ui.Lines("error"), (Log{Error(texts::kFrameSize), Error(texts::kFrameSize)}));
}

TEST(ExchangeSequencer, TimeOutInsideAnErrorBoxLeavesNothingForTheOuterEvent) {
  TRig rig;
  rig.StartRead();
  // The time-out raised while the frame-size box is open ends the chain from inside it. The outer
  // data event then finds the chain over and does nothing more, so the port is closed only once.
  rig.ui.insideNextError = [&] { rig.Ticks(5); };
  rig.link.Receive(ByteString{0x01});

  EXPECT_EQ(rig.ui.Lines("error"), (Log{Error(texts::kFrameSize), Error(texts::kNoResponse)}));
  EXPECT_EQ(rig.ui.log.back(), Error(texts::kNoResponse));
  EXPECT_EQ(rig.seq.State(), msNone);
  EXPECT_TRUE(rig.seq.Buffer().empty());
  EXPECT_FALSE(rig.seq.Busy());
  EXPECT_EQ(rig.link.closes, 1);
}

TEST(ExchangeSequencer, FailedOpenReportsAndLeavesNothingRunning) {
  const struct {
    const char* name;
    int port;
    bool failOpen;
    bool failSend;
    Log log;
  } cases[] = {
      {"port refused",
       3,
       true,
       false,
       {"busy cursor", "panel4 Łączenie...", "pending", "restore cursor", "panel4 Port zamknięty.",
        Error(texts::kPortOpenError)}},
      {"port number out of range",
       65536,
       false,
       false,
       {"busy cursor", "panel4 Łączenie...", "pending", "restore cursor", "panel4 Port zamknięty.",
        Error(texts::kPortOpenError)}},
      // The link undoes an open whose opened event failed, without a closed event; the locked
      // controls must come back.
      {"first request cannot be queued",
       3,
       false,
       true,
       {"busy cursor", "panel4 Łączenie...", "pending", "panel4 Połączony.", "lock", "unlock",
        "restore cursor", "panel4 Port zamknięty.", Error(texts::kPortOpenError)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig rig;
    rig.link.failOpen = c.failOpen;
    rig.link.failSend = c.failSend;
    rig.seq.PrepareRead();
    // In every case the port is shut again and no request has gone out. The state stays at the
    // prepared first step rather than returning to msNone.
    rig.seq.OpenLink(c.port);

    EXPECT_EQ(rig.ui.log, c.log);
    EXPECT_TRUE(rig.link.sent.empty());
    EXPECT_FALSE(rig.link.Open());
    EXPECT_FALSE(rig.timer.Enabled());
    EXPECT_FALSE(rig.seq.Busy());
    EXPECT_EQ(rig.seq.State(), msReadVersion);
  }
}

TEST(ExchangeSequencer, FailedCloseKeepsTheWindowBusyUntilAClosedEvent) {
  TRig rig;
  rig.seq.PrepareFactoryReset();
  rig.seq.OpenLink(3);
  // The failed close shows the close error after the cursor is restored. The chain stays busy with
  // the port open, and the factory-reset outcome is held back until a closed event arrives.
  rig.link.failClose = true;
  rig.Reply({CmdReply, ObjFactorySettings, 0x01});

  EXPECT_EQ(rig.ui.log.back(), Error(texts::kPortCloseError));
  EXPECT_EQ(rig.ui.log.end()[-2], "restore cursor");
  EXPECT_TRUE(rig.ui.Lines("info").empty());
  EXPECT_TRUE(rig.seq.Busy());
  EXPECT_TRUE(rig.link.Open());

  // Closing the window closes the port once more; now the closed event reports.
  rig.link.failClose = false;
  rig.seq.CloseLink();
  EXPECT_EQ(rig.ui.log.back(), Info(texts::kFactoryDone));
  EXPECT_FALSE(rig.seq.Busy());
  EXPECT_EQ(rig.seq.State(), msNone);
}

TEST(ExchangeSequencer, EditorRefusingTheRecordsEndsTheReadAsAFailedClose) {
  TRig rig;
  // editorThrows makes loading the editor fail. The sequencer then restores the cursor again and
  // shows a close error in place of the read-done box, leaving the state at the last read step.
  rig.ui.editorThrows = true;
  rig.StartRead();
  rig.AnswerReads(ModuleRecords(), 8);

  // The last seven log entries: the usual disconnect, then the failing editor and its box.
  const Log tail(rig.ui.log.end() - 7, rig.ui.log.end());
  EXPECT_EQ(tail, (Log{"panel4 Rozłączanie...", "panel4 Rozłączony.", "unlock", "restore cursor",
                       "editor", "restore cursor", Error(texts::kPortCloseError)}));
  EXPECT_TRUE(rig.ui.Lines("info").empty());
  EXPECT_EQ(rig.seq.State(), msReadToken);
  EXPECT_FALSE(rig.timer.Enabled());
  EXPECT_TRUE(rig.seq.Buffer().empty());
  EXPECT_FALSE(rig.link.Open());
  EXPECT_FALSE(rig.seq.Busy());
}

// The owner hears each chain's end as one report, just before the box, and then once that the
// chain is over; a chain called off has no box.
TEST(ExchangeSequencer, EveryChainEndsWithOneReportBeforeItsBoxAndIsOverOnce) {
  const std::vector<TMachineState> all = testing::kAllWriteSteps;
  // from(i) is the write steps from the i-th on, the part not yet accepted when a chain stops at
  // that step.
  const auto from = [&all](std::size_t first) {
    return std::vector<TMachineState>(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  };
  const struct {
    const char* name;
    std::function<void(TRig&)> run;
    TChainEnd end;
    TMachineState lastRequest;
    std::optional<TLinkErrorKind> failure;
    std::vector<TMachineState> taken;
    std::vector<TMachineState> pending;
    Log afterReport;
  } cases[] = {
      {"read to the end",
       [](TRig& rig) {
         rig.StartRead();
         rig.AnswerReads(ModuleRecords(), 8);
       },
       TChainEnd::ReadDone,
       msReadToken,
       std::nullopt,
       {},
       {},
       {"editor", Info(texts::kReadDone)}},
      {"write refused at NTP",
       [](TRig& rig) {
         rig.StartWrite();
         rig.Reply({CmdReply, ObjConfig, 1});
         rig.Reply({CmdReply, ObjREST, 1});
         rig.Reply({CmdReply, ObjNTP, 0});
       },
       TChainEnd::Refused,
       msWriteNTP,
       std::nullopt,
       {msWriteConfig, msWriteREST},
       from(2),
       {Error(texts::kWriteError)}},
      {"write silent at REST",
       [](TRig& rig) {
         rig.StartWrite();
         rig.Reply({CmdReply, ObjConfig, 1});
         rig.Ticks(5);
       },
       TChainEnd::TimeOut,
       msWriteREST,
       std::nullopt,
       {msWriteConfig},
       from(1),
       {Error(texts::kNoResponse)}},
      {"device lost during a read",
       [](TRig& rig) {
         rig.StartRead();
         rig.AnswerReads(ModuleRecords(), 1);
         // acpCOMPortFailure reports a hung-up device. The chain ends as a time-out with the link
         // failure attached to its report.
         EXPECT_TRUE(rig.seq.acpCOMPortFailure(
             {TLinkErrorKind::HungUp, "ie_Read - device error", "the adapter was pulled"}));
       },
       TChainEnd::TimeOut,
       msReadStatus,
       TLinkErrorKind::HungUp,
       {},
       {},
       {Error(texts::kNoResponse)}},
      {"port missing",
       [](TRig& rig) {
         rig.link.failOpen = true;
         rig.StartRead();
       },
       TChainEnd::OpenFailed,
       msNone,
       TLinkErrorKind::Missing,
       {},
       {},
       {Error(texts::kPortOpenError)}},
      {"called off part-way through a write",
       [](TRig& rig) {
         rig.StartWrite();
         rig.Reply({CmdReply, ObjConfig, 1});
         rig.seq.CallOff();
       },
       TChainEnd::Interrupted,
       msWriteREST,
       std::nullopt,
       {msWriteConfig},
       from(1),
       {}},
      {"called off before the port began to open",
       [](TRig& rig) {
         // The hook fires at the pending entry, before the port is asked to open, so comNumber
         // stays 0.
         rig.ui.insideNextPending = [&rig] { rig.seq.CallOff(); };
         rig.StartRead();
         EXPECT_EQ(rig.link.comNumber, 0);  // the port was never asked to open
       },
       TChainEnd::Interrupted,
       msNone,
       std::nullopt,
       {},
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig rig;
    std::vector<TChainReport> reports;
    std::size_t reportedAt = 0;
    int overs = 0;
    // reportedAt marks the log length at the report, so afterReport holds only what the UI got
    // after it: the box, or nothing when the chain was called off.
    rig.seq.SetOnChainEnd([&](const TChainReport& report) {
      reports.push_back(report);
      reportedAt = rig.ui.log.size();
    });
    // The over callback must fire exactly once, after the sequencer has stopped being busy.
    rig.seq.SetOnChainOver([&] {
      EXPECT_FALSE(rig.seq.Busy());
      ++overs;
    });
    c.run(rig);

    ASSERT_EQ(reports.size(), 1U);
    const TChainReport& report = reports.front();
    EXPECT_EQ(report.end, c.end);
    EXPECT_EQ(report.lastRequest, c.lastRequest);
    ASSERT_EQ(report.linkFailure.has_value(), c.failure.has_value());
    if (c.failure) {
      EXPECT_EQ(report.linkFailure->kind, *c.failure);
      EXPECT_FALSE(report.linkFailure->text.empty());
    }
    EXPECT_EQ(report.taken, c.taken);
    EXPECT_EQ(report.pending, c.pending);
    EXPECT_EQ(Log(rig.ui.log.begin() + static_cast<std::ptrdiff_t>(reportedAt), rig.ui.log.end()),
              c.afterReport);
    EXPECT_EQ(overs, 1);
    EXPECT_FALSE(rig.seq.Busy());
    EXPECT_FALSE(rig.link.Open());
  }
}

TEST(ExchangeSequencer, WriteWithNothingQueuedDoesNotOpenThePort) {
  TRig rig;
  // A filler that queues no step leaves nothing to send. OpenLink then neither opens the port nor
  // logs anything.
  rig.seq.PrepareWrite([](std::vector<TMachineState>&) {});
  EXPECT_EQ(rig.seq.State(), msNone);
  rig.seq.OpenLink(3);
  EXPECT_TRUE(rig.ui.log.empty());
  EXPECT_EQ(rig.link.comNumber, 0);
  EXPECT_FALSE(rig.seq.Busy());
}

TEST(ExchangeSequencer, RequestOnAClosedPortEntersTheStateButSendsNothing) {
  TRig rig;
  // SendRequest moves to the given state even with no port open, but it sends nothing and starts
  // no timer.
  rig.seq.SendRequest(msReadStatus, CmdRead, ObjStatus);
  EXPECT_EQ(rig.seq.State(), msReadStatus);
  EXPECT_TRUE(rig.link.sent.empty());
  EXPECT_FALSE(rig.timer.Enabled());
}

}  // namespace
}  // namespace ethconf
