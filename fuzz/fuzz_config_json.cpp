// The configuration's JSON form, as the command-line tool reads and writes it: a document that
// is refused changes no record; a document that is accepted, written out and read back gives
// the same 332 bytes; and any 332 bytes survive the trip through JSON.

#include <cstdint>
#include <string>
#include <string_view>

#include "config/eth_file.h"
#include "fuzz/fuzz_input.h"
#include "tools/cli/config_json.h"

using namespace ethconf;
using namespace ethconf::fuzz;

namespace {

// Records that differ from anything a document is likely to hold, in all eight records.
TDeviceRecords Marked(std::uint8_t mark) {
  TDeviceRecords records;
  TEthFileImage image;
  image.fill(mark);
  ApplyEthFileBytes(image, records);
  records.FEthPassword.Password.bytes.fill(mark);
  records.FEthToken.Token.bytes.fill(mark);
  records.FEthVersion.Major = mark;
  records.FEthStatus.Status = mark;
  return records;
}

// The document read back must be accepted and hold exactly the records it was written from.
void CheckRoundTrip(const TDeviceRecords& records) {
  const std::string text = cli::ConfigToJsonText(records);
  TDeviceRecords back = Marked(0xA5);
  const TDeviceRecords untouched = back;
  cli::ConfigFromJsonText(text, back);
  Check(EthFileImage(back) == EthFileImage(records), "written JSON reads back to the same bytes");
  Check(back.FEthPassword == untouched.FEthPassword && back.FEthToken == untouched.FEthToken &&
            back.FEthVersion == untouched.FEthVersion && back.FEthStatus == untouched.FEthStatus,
        "JSON touches only the four file records");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzInput input(ByteView(data, size));
  if ((input.Byte() & 1U) != 0) {
    // Any 332 bytes as a configuration.
    TDeviceRecords records;
    ApplyEthFileBytes(input.Rest(), records);
    CheckRoundTrip(records);
    return 0;
  }

  const ByteView rest = input.Rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  TDeviceRecords records = Marked(0x5A);
  const TDeviceRecords before = records;
  try {
    cli::ConfigFromJsonText(text, records);
  } catch (const cli::TConfigFormError&) {
    Check(records == before, "a refused document changes nothing");
    return 0;
  }
  CheckRoundTrip(records);
  return 0;
}
