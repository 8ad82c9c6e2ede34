/*
 * Checks the serial-line simulator's pieces against the protocol's frame codec. A request receiver
 * cuts frames out of timed byte pieces. The reply builder can add a stray prefix or a broken
 * checksum. Timing helpers turn a baud rate, piece size, gap and delivery period into per-byte
 * arrival offsets and a reply start time. A trace helper renders frames as text. Each test stands
 * alone, and kT0, the simulator clock's zero time point, is the origin for every timestamp.
 */
#include <gtest/gtest.h>

#include "protocol/hex_text.h"

#include "protocol/constants.h"
#include "protocol/frame_codec.h"
#include "tools/sim/reply_wire.h"
#include "tools/sim/request_receiver.h"
#include "tools/sim/sim_trace.h"

namespace ethconf::sim {
namespace {

using namespace std::chrono_literals;

const TSimClock::time_point kT0{};

// Arguments left out keep piece size 0, no gap and no delivery period, so bytes are neither
// grouped nor held back.
TWireTiming Timing(std::chrono::microseconds turnaround, unsigned baud, std::size_t chunk = 0,
                   std::chrono::microseconds gap = 0ms, std::chrono::microseconds delivery = 0ms) {
  TWireTiming timing;
  timing.turnaround = turnaround;
  timing.baud = baud;
  timing.chunk = chunk;
  timing.gap = gap;
  timing.delivery = delivery;
  return timing;
}

TWireFaults Faults(bool stray, bool badFcs) {
  TWireFaults faults;
  faults.stray = stray;
  faults.badFcs = badFcs;
  return faults;
}

// The read frame is cut after its fourth byte, so the first Feed yields nothing and only the two
// noise bytes count as discarded. The frame's firstByte is the time its opening flag arrived, and
// its lastByte is the time of the second piece.
TEST(RequestReceiver, CutsFramesAcrossPiecesAndDropsNoise) {
  TRequestReceiver receiver;
  const ByteString read = EncodeFrame(ByteString{CmdRead, ObjVersion});
  const ByteString reset = EncodeFrame(ByteString{CmdWrite, ObjFactorySettings});

  ByteString first{0x11, 0x22};  // noise ahead of the frame
  first.insert(first.end(), read.begin(), read.begin() + 4);
  EXPECT_TRUE(receiver.Feed(first, kT0).empty());
  EXPECT_EQ(receiver.TakeDiscarded(), 2U);

  ByteString second(read.begin() + 4, read.end());
  second.push_back(FrameFlag);  // a repeated flag opens the next frame
  second.insert(second.end(), reset.begin(), reset.end());
  const auto frames = receiver.Feed(second, kT0 + 5ms);
  ASSERT_EQ(frames.size(), 2U);
  EXPECT_EQ(frames[0].bytes, read);
  EXPECT_EQ(frames[0].firstByte, kT0);
  EXPECT_EQ(frames[0].lastByte, kT0 + 5ms);
  EXPECT_EQ(frames[1].bytes, reset);
  EXPECT_EQ(frames[1].firstByte, kT0 + 5ms);
  EXPECT_EQ(receiver.TakeDiscarded(), 1U);  // the extra flag
}

// A flag followed by kMaxFrameLength + 9 more bytes cannot be a frame, so every byte of the run
// counts as discarded, and the frame fed next is cut as usual.
TEST(RequestReceiver, GivesUpOnAFrameLongerThanAnyAndResynchronises) {
  TRequestReceiver receiver;
  ByteString junk(1, FrameFlag);
  junk.resize(kMaxFrameLength + 10, 0x55);
  EXPECT_TRUE(receiver.Feed(junk, kT0).empty());
  EXPECT_EQ(receiver.TakeDiscarded(), junk.size());
  const ByteString read = EncodeFrame(ByteString{CmdRead, ObjToken});
  const auto frames = receiver.Feed(read, kT0);
  ASSERT_EQ(frames.size(), 1U);
  EXPECT_EQ(frames[0].bytes, read);
}

TEST(ReplyWire, CarriesThePayloadOrTheChosenFault) {
  // A payload with both bytes that need escaping, so the faults must keep the stuffing right.
  const ByteString payload{CmdReply, ObjPeriod, FrameFlag, 0x00, FrameEscape, 0x01};
  ByteString decoded;

  const ByteString plain = ReplyWire(payload, {});
  EXPECT_EQ(plain, EncodeFrame(payload));

  // The stray fault only prepends bytes: the whole fails CheckFrame as BadFormat, while its tail
  // is still the plain frame byte for byte.
  const ByteString stray = ReplyWire(payload, Faults(true, false));
  ASSERT_GT(stray.size(), plain.size());
  EXPECT_EQ(CheckFrame(stray, decoded), TFrameCheck::BadFormat);
  EXPECT_EQ(ByteString(stray.end() - static_cast<long>(plain.size()), stray.end()), plain);

  // The spoiled checksum still leaves only the opening and closing flags, so the payload's flag
  // and escape bytes stay stuffed.
  const ByteString bad = ReplyWire(payload, Faults(false, true));
  EXPECT_EQ(CheckFrame(bad, decoded), TFrameCheck::BadChecksum);
  EXPECT_EQ(std::count(bad.begin(), bad.end(), FrameFlag), 2);
  EXPECT_EQ(bad.front(), FrameFlag);
  EXPECT_EQ(bad.back(), FrameFlag);
}

// Ten bits divided by the rate, truncated to whole nanoseconds: 10 x 1e9 / 115200 = 86805.5 gives
// 86805. A rate of 0 means no pacing.
TEST(ReplyWire, ByteTimeIsTenBitsAtTheRate) {
  EXPECT_EQ(ByteTime(0), 0ns);
  EXPECT_EQ(ByteTime(115200), 86805ns);
  EXPECT_EQ(ByteTime(9600), 1041666ns);
}

TEST(ReplyWire, SchedulesPiecesAtTheLinesPace) {
  using Offsets = std::vector<std::chrono::nanoseconds>;
  EXPECT_EQ(ArrivalOffsets(3, {}), (Offsets{0ns, 0ns, 0ns}));
  // Rate 0 with pieces of 2: bytes 0-1 land at 0, bytes 2-3 after one 10 ms gap, and byte 4 after
  // two gaps.
  EXPECT_EQ(ArrivalOffsets(5, Timing(0ms, 0, 2, 10ms)), (Offsets{0ns, 0ns, 10ms, 10ms, 20ms}));
  const auto byte = ByteTime(9600);
  EXPECT_EQ(ArrivalOffsets(3, Timing(0ms, 9600)), (Offsets{byte, 2 * byte, 3 * byte}));
  // The gap falls before the third byte, which also takes its own byte time after the gap.
  EXPECT_EQ(ArrivalOffsets(3, Timing(0ms, 9600, 2, 10ms)),
            (Offsets{byte, 2 * byte, 2 * byte + 10ms + byte}));
  EXPECT_TRUE(ArrivalOffsets(0, Timing(0ms, 0, 2)).empty());
}

TEST(ReplyWire, ADeliveryPeriodHoldsEachByteUntilThePeriodEnds) {
  using Offsets = std::vector<std::chrono::nanoseconds>;
  // At 115200 bit/s eleven bytes arrive within the first millisecond, the twelfth after it.
  const Offsets usb = ArrivalOffsets(13, Timing(0ms, 115200, 0, 0ms, 1ms));
  // Each offset is rounded up to a whole delivery period: 11 x 86805 = 954855 ns becomes 1 ms, and
  // 12 x 86805 = 1041660 ns becomes 2 ms.
  EXPECT_EQ(usb, (Offsets{1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 1ms, 2ms, 2ms}));
  // What arrives just as a period ends goes with that period.
  EXPECT_EQ(ArrivalOffsets(5, Timing(0ms, 0, 2, 10ms, 5ms)), (Offsets{0ns, 0ns, 10ms, 10ms, 20ms}));
}

// ReplyStart takes the later of two times, the first byte plus the request's wire time or the last
// byte, and adds the turnaround. Rate 0 has no wire time, so the last case is 2 ms + 3 ms.
TEST(ReplyWire, AReplyStartsAfterTheRequestsWireTimeAndTheTurnaround) {
  const TWireTiming paced = Timing(1ms, 9600);
  // The request's 10 bytes take 10 byte times from its first byte on.
  EXPECT_EQ(ReplyStart(kT0, kT0, 10, paced), kT0 + 10 * ByteTime(9600) + 1ms);
  // A request that came in slower than the line counts from its last byte.
  EXPECT_EQ(ReplyStart(kT0, kT0 + 50ms, 10, paced), kT0 + 51ms);
  EXPECT_EQ(ReplyStart(kT0, kT0 + 2ms, 10, Timing(3ms, 0)), kT0 + 5ms);
}

TEST(SimTrace, DescribesFramesReadably) {
  // The last two frames are written out by hand so that they can carry a bad checksum or an empty
  // body, which DescribeFrame reports as no frame.
  const struct {
    ByteString frame;
    const char* text;
  } cases[] = {
      {EncodeFrame(ByteString{CmdRead, ObjREST}), "read rest"},
      {EncodeFrame(ByteString{CmdWrite, ObjPeriod, 5, 0, 15, 0}), "write period, 4 data bytes"},
      {EncodeFrame(ByteString{CmdWrite, ObjFactorySettings}), "factory reset"},
      {EncodeFrame(ByteString{CmdReply, ObjConfig, 1}), "ack config: accepted"},
      {EncodeFrame(ByteString{CmdReply, ObjNTP, 0}), "ack ntp: refused"},
      {EncodeFrame(ByteString{CmdReply, ObjNTP}), "ack ntp without result"},
      {EncodeFrame(ByteString{CmdReply, ObjPeriod, 5, 0, 15, 0}), "reply period, 4 data bytes"},
      {ByteString{0x7E, 0xFF, 0x03, 0x12, 0x02, 0x00, 0x00, 0x00, 0x7E}, "no frame: bad checksum"},
      {ByteString{0x7E, 0x7E}, "no frame: bad size"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DescribeFrame(c.frame), c.text);
  }
  EXPECT_EQ(HexText(ByteString{0x7E, 0x0A}, " "), "7E 0A");
}

}  // namespace
}  // namespace ethconf::sim
