/*
 * Tests ParseReply, which searches a decoded payload for the reply code and then the object id,
 * and copies the bytes after the id into a span or record. It also tests MisplacedObjectId, which
 * names the byte right after the reply code when the id was found only further on. Cases cover
 * refusals, short and over-long data, an id equal to the reply code, and bytes ahead of the code.
 */
#include "protocol/parse_reply.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "protocol/constants.h"

namespace ethconf {
namespace {

TEST(ParseReply, AcknowledgementResultByte) {
  const struct {
    ByteString payload;
    bool found;
    std::uint8_t result;
  } cases[] = {
      {{0x04, 0x02, 0x01}, true, 1},  {{0x04, 0x02, 0x00}, true, 0},
      {{0x04, 0x02}, true, 0},  // no result byte: the destination keeps its 0, a refusal
      {{0x04, 0x03, 0x01}, false, 0}, {{}, false, 0},
  };
  for (const auto& c : cases) {
    // Reset to zero each round, so a refusal or a missing result byte reads as 0.
    std::uint8_t result = 0;
    EXPECT_EQ(ParseReply(CmdReply, ObjConfig, std::span<std::uint8_t>(&result, 1), c.payload),
              c.found);
    EXPECT_EQ(result, c.result);
  }
}

TEST(ParseReply, FindsCodeAndIdBySearchNotByPosition) {
  std::array<std::uint8_t, 4> dest = {9, 9, 9, 9};
  // Status id 0x01 is found after the reply code, behind the 02; data starts after it.
  EXPECT_TRUE(ParseReply(CmdReply, ObjStatus, std::span<std::uint8_t>(dest),
                         ByteString{0x00, 0x04, 0x02, 0x01, 0xC0, 0xA8}));
  // Two data bytes land in a four-byte destination; the last two keep their 9s, so short data
  // fills from the front only.
  EXPECT_EQ(dest, (std::array<std::uint8_t, 4>{0xC0, 0xA8, 9, 9}));
}

TEST(ParseReply, RefusalLeavesTheDestinationUntouched) {
  std::array<std::uint8_t, 4> dest = {9, 9, 9, 9};
  // No 0x01 follows the reply code, so the search fails.
  EXPECT_FALSE(ParseReply(CmdReply, ObjStatus, std::span<std::uint8_t>(dest),
                          ByteString{0x04, 0x02, 0x02, 0x02}));
  EXPECT_FALSE(ParseReply(CmdReply, ObjStatus, std::span<std::uint8_t>(dest),
                          ByteString{0x01, 0x02, 0x02, 0x02}));  // the id before any reply code
  EXPECT_EQ(dest, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
}

TEST(ParseReply, RestIdEqualsTheReplyCode) {
  TEthREST rest;
  // Code and id share a value here, so the id must be looked for after the code, not taken from
  // it. Otherwise the copy would start one byte early and Address1 would begin with 0x04.
  ByteString payload = {CmdReply, ObjREST, 'a', 'b'};
  ASSERT_TRUE(ParseReply(CmdReply, ObjREST, rest, payload));
  EXPECT_EQ(rest.Address1.bytes[0], 'a');
  EXPECT_EQ(rest.Address1.bytes[1], 'b');
}

TEST(ParseReply, ShortDataFillsTheFrontAndLongDataIsCutAtTheRecordSize) {
  TEthPeriod period;
  period.DataInterval = 0x1111;
  period.RESTInterval = 0x2222;
  // One data byte replaces only DataInterval's low byte in the record image: 0x1111 becomes
  // 0x1105, and RESTInterval keeps 0x2222.
  ASSERT_TRUE(ParseReply(CmdReply, ObjPeriod, period, ByteString{0x04, 0x05, 0x05}));
  EXPECT_EQ(period.DataInterval, 0x1105);
  EXPECT_EQ(period.RESTInterval, 0x2222);

  // 05 00 and 0F 00 fill both intervals as 5 and 15; the trailing EE EE lies past the record and
  // is ignored.
  ASSERT_TRUE(ParseReply(CmdReply, ObjPeriod, period,
                         ByteString{0x04, 0x05, 0x05, 0x00, 0x0F, 0x00, 0xEE, 0xEE}));
  EXPECT_EQ(period.DataInterval, 5);
  EXPECT_EQ(period.RESTInterval, 15);
}

TEST(MisplacedObjectId, NamesTheByteAfterTheCodeWhenTheIdWasFoundFurtherOn) {
  const struct {
    const char* name;
    ByteString payload;
    std::optional<std::uint8_t> misplaced;
  } cases[] = {
      {"the id in its place", {0x04, 0x01, 0x41}, std::nullopt},
      {"the data server's id equals the reply code", {0x04, 0x04, 0x41}, std::nullopt},
      {"another object's record holding the id further on", {0x04, 0x02, 0x07, 0x01}, 0x02},
      {"a byte before the reply code does not count", {0x01, 0x04, 0x03, 0x01}, 0x03},
      {"not accepted: the id is missing", {0x04, 0x02, 0x07}, std::nullopt},
      {"not accepted: no reply code", {0x02, 0x01}, std::nullopt},
  };
  // In the fourth case, the 0x01 ahead of the code is skipped, the id is found at the end, and the
  // byte after the code is 0x03.
  for (const auto& c : cases) {
    EXPECT_EQ(MisplacedObjectId(CmdReply, ObjStatus, c.payload), c.misplaced) << c.name;
  }
}

}  // namespace
}  // namespace ethconf
