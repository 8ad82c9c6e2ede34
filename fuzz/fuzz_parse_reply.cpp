// ParseReply on every record and on the one-byte acknowledgement: for any payload and any
// previous contents, the destination is either filled exactly as the search rule says or left
// untouched, and the answer says which.

#include <cstdint>
#include <span>

#include "fuzz/fuzz_input.h"
#include "protocol/constants.h"
#include "protocol/device_records.h"
#include "protocol/parse_reply.h"

using namespace ethconf;
using namespace ethconf::fuzz;

namespace {

// The rule, written out by positions: the first reply code, the first object id behind it, and
// everything behind that id copied over the destination's first bytes.
ByteString Expected(std::uint8_t code, std::uint8_t id, ByteView before, ByteView payload,
                    bool& found) {
  found = false;
  ByteString after(before.begin(), before.end());
  std::size_t codeAt = 0;
  while (codeAt < payload.size() && payload[codeAt] != code) {
    ++codeAt;
  }
  std::size_t idAt = codeAt + 1;
  while (idAt < payload.size() && payload[idAt] != id) {
    ++idAt;
  }
  if (codeAt >= payload.size() || idAt >= payload.size()) {
    return after;
  }
  found = true;
  for (std::size_t i = 0; i < after.size() && idAt + 1 + i < payload.size(); ++i) {
    after[i] = payload[idAt + 1 + i];
  }
  return after;
}

template <class R>
void CheckRecord(std::uint8_t code, std::uint8_t id, ByteView previous, ByteView payload) {
  TImage<R> image{};
  std::copy_n(previous.begin(), std::min(previous.size(), image.size()), image.begin());
  R record = RecordFromImage<R>(image);
  Check(ToImage(record) == image, "a record's image survives the trip into the record and back");

  bool found = false;
  const ByteString expected = Expected(code, id, image, payload, found);
  const bool accepted = ParseReply(code, id, record, payload);
  Check(accepted == found, "a reply is accepted exactly when the code and the id are found");
  const TImage<R> after = ToImage(record);
  Check(ByteString(after.begin(), after.end()) == expected,
        "an accepted reply is copied as the rule says, a refused one changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(ByteView(data, size));
  // Mostly the sequencer's own call (the reply code, a known object); sometimes any two bytes.
  const std::uint8_t selector = input.Byte();
  const std::uint8_t code = (selector & 0x80U) != 0 ? input.Byte() : CmdReply;
  const std::uint8_t id = (selector & 0x40U) != 0 ? input.Byte() : (selector & 0x0FU);
  const ByteView previous = input.Bytes(input.Pick(TEthREST::kSize));
  const ByteView payload = input.Rest();

  CheckRecord<TEthVersion>(code, id, previous, payload);
  CheckRecord<TEthStatus>(code, id, previous, payload);
  CheckRecord<TEthConfig>(code, id, previous, payload);
  CheckRecord<TEthToken>(code, id, previous, payload);
  CheckRecord<TEthREST>(code, id, previous, payload);
  CheckRecord<TEthPeriod>(code, id, previous, payload);
  CheckRecord<TEthNTP>(code, id, previous, payload);
  CheckRecord<TEthPassword>(code, id, previous, payload);

  // The acknowledgement's result byte, 0 before the call as the sequencer holds it.
  std::uint8_t result = 0;
  bool found = false;
  const std::uint8_t zero[] = {0};
  const ByteString expected = Expected(code, id, zero, payload, found);
  const bool accepted = ParseReply(code, id, std::span<std::uint8_t>(&result, 1), payload);
  Check(accepted == found && result == expected[0], "an acknowledgement's result byte");
  return 0;
}
