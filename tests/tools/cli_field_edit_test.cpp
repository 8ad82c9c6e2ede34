// One field of a configuration file read and changed through the JSON form's checks, and the
// other small parts of the tool's input and output: the password sources and the progress line.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/editor_values.h"
#include "tests/tools/window_initial_records.h"
#include "tools/cli/field_edit.h"
#include "tools/cli/password_source.h"
#include "tools/cli/progress_line.h"

namespace ethconf::cli {
namespace {

// The seven assignments cover an address, a port of 0, a text, an empty key, a plain number and
// one field set twice. GetField returns addresses and texts quoted as JSON strings and numbers
// bare.
TEST(FieldEdit, SetsEachKindOfFieldAndGetsItBack) {
  TDeviceRecords records = WindowInitialRecords();
  SetFields(records, {"Config.IP=10.0.0.5", "Config.Port=0", "NTP.Address=czas.gov.pl",
                      "REST.Key=", "Period.DataInterval=255", "NTP.Port=7", "NTP.Port=123"});
  EXPECT_EQ(records.FEthConfig.IP, (TIpv4{10, 0, 0, 5}));
  EXPECT_EQ(records.FEthConfig.Port, 0);
  EXPECT_EQ(records.FEthNTP.Port, 123);  // the last assignment of a field holds
  EXPECT_EQ(GetField(records, "Config.IP"), "\"10.0.0.5\"");
  EXPECT_EQ(GetField(records, "NTP.Address"), "\"czas.gov.pl\"");
  EXPECT_EQ(GetField(records, "REST.Key"), "\"\"");
  EXPECT_EQ(GetField(records, "Period.DataInterval"), "255");

  // The "hex" member holds 82 digits, which is 41 bytes: 0x41 and then forty zero bytes. The key
  // therefore reads back as the one-character text "A", because the zero bytes after it add
  // nothing.
  const std::string hex = "{\"hex\": \"41" + std::string(80, '0') + "\"}";
  SetFields(records, {"REST.Key=" + hex});
  EXPECT_EQ(records.FEthREST.Key.bytes[0], 'A');
  EXPECT_EQ(GetField(records, "REST.Key"), "\"A\"");
}

// Each case starts from fresh records and a copy of them. After the throw the two must still be
// equal, so a refused call leaves even its valid earlier assignments unapplied, as in the
// Config.IP then Config.Nothing case.
TEST(FieldEdit, RefusesWithTheFieldNamedAndChangesNothing) {
  struct TCase {
    std::vector<std::string> assignments;
    const char* message;
  };
  // Each message is only the start of the expected what(), matched with find, so wording after it
  // may change freely.
  const TCase cases[] = {
      {{"Config.Port=65536"}, "Config.Port: 65536 is outside"},
      {{"Config.Port=2e3"}, "Config.Port"},
      {{"Config.Port=abc"}, "Config.Port: expected a whole number"},
      {{"Config.IP=10.0.0"}, "Config.IP: \"10.0.0\" is not an address"},
      {{"NTP.Address=" + std::string(70, 'x')}, "NTP.Address: text of 70"},
      {{"REST.Key={\"hex\": \"00\"}"}, "REST.Key: \"hex\" must hold"},
      {{"REST.Key={broken"}, "REST.Key"},
      {{"Config.IP=10.0.0.5", "Config.Nothing=1"}, "unknown field 'Config.Nothing'"},
      {{"format=x"}, "unknown field 'format'"},
      {{"Config"}, "expected FIELD=VALUE"},
  };
  for (const TCase& c : cases) {
    TDeviceRecords records = WindowInitialRecords();
    const TDeviceRecords before = records;
    try {
      SetFields(records, c.assignments);
      // This is reached only if SetFields returned. An exception of another type escapes the try
      // and fails the test.
      ADD_FAILURE() << c.assignments.front() << " was accepted";
    } catch (const TFieldEditError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_EQ(records, before) << c.assignments.front();
  }
  // GetField also refuses a name without its part after the dot.
  EXPECT_THROW(GetField(WindowInitialRecords(), "Config"), TFieldEditError);
}

// This is the deleter of TFile. It closes the temporary stream, and std::tmpfile removes the file
// on close.
struct TFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// The rewind is needed because the reader must start at the first byte, not after the text just
// written.
TFile StreamWith(const std::string& text) {
  TFile file(std::tmpfile());
  std::fputs(text.c_str(), file.get());
  std::rewind(file.get());
  return file;
}

TEST(PasswordSource, TakesTheFirstLineWithoutItsLineEnd) {
  TCommandLine line;
  line.passwordStdin = true;
  line.allowEmptyPassword = true;  // the reading alone; the refusal has its own test
  // Reading stops at the first line end and drops both the \r and the \n. An empty stream yields
  // "" here only because allowEmptyPassword is set.
  EXPECT_EQ(ResolvePassword(line, StreamWith("hasło\r\nnext\n").get()), "hasło");
  EXPECT_EQ(ResolvePassword(line, StreamWith("no line end").get()), "no line end");
  EXPECT_EQ(ResolvePassword(line, StreamWith("").get()), "");
  // With the stdin source off, the password given on the line comes back as is, spaces included,
  // and the stream's "ignored" is not returned.
  line.passwordStdin = false;
  line.password = " given ";
  EXPECT_EQ(ResolvePassword(line, StreamWith("ignored\n").get()), " given ");
  line.password.reset();
  // No readable file exists at this path, so ResolvePassword must throw TPasswordSourceError.
  line.passwordFile = "/no/such/password/file";
  EXPECT_THROW(ResolvePassword(line, nullptr), TPasswordSourceError);
}

// Drawn rewinds first, so it returns everything written so far whatever the stream's current
// position.
std::string Drawn(const TFile& file) {
  std::string text;
  std::rewind(file.get());
  for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get())) {
    text += static_cast<char>(c);
  }
  return text;
}

TEST(ProgressLine, RedrawsInPlaceAndClearsWhatItDrew) {
  const TFile file(std::tmpfile());
  {
    TProgressLine progress(file.get());
    progress.Show("COM 5: " + StepText(msReadNTP));
    progress.Show("COM 5: " + StepText(msReadNTP));  // unchanged: not drawn again
    progress.Show("COM 5: x");
  }
  // "COM 5: reading NTP (5/8)" is 24 characters. The repeated text draws nothing. "COM 5: x" is 8
  // characters, so 16 spaces cover the rest of the old line, and a second \r and redraw leave the
  // cursor after the text. The destructor then blanks those 8 characters and returns to column 0.
  EXPECT_EQ(Drawn(file), "\rCOM 5: reading NTP (5/8)\rCOM 5: x" + std::string(16, ' ') +
                             "\rCOM 5: x\r" + std::string(8, ' ') + "\r");

  const TFile wide(std::tmpfile());
  TProgressLine progress(wide.get());
  // Cut after 79 characters, a two-byte one counted as one and kept whole.
  progress.Show(std::string(78, 'a') + "żż");
  // 78 'a' plus "żż" is 80 characters. The cut keeps 79: the first ż whole as its two bytes, and
  // no byte of the second.
  EXPECT_EQ(Drawn(wide), "\r" + std::string(78, 'a') + "ż");
  // A line with no stream takes Show without drawing anything; the test only needs the call to
  // return.
  TProgressLine silent(nullptr);
  silent.Show("nothing to draw on");
}

}  // namespace
}  // namespace ethconf::cli
