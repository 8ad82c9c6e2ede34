/*
 * Tests how the port list is built and kept. TextToInteger reads decimal and hexadecimal text.
 * DetectedPortList uses it to turn each report value of the form "COM<number>" into a "COM n"
 * entry that carries its device name, sorted by number; one malformed value makes the scan give
 * up, and the fixed "COM 1" to "COM 16" list is used instead. DecidePortListUpdate then compares
 * the new entries with the list the window shows and picks the selection to keep. The TList helper
 * replays this the way the window would. The remaining tests cover merging network URLs by port
 * number, keeping a selected port that has gone, and choosing the first port that can be opened.
 */
#include "serial/port_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace ethconf {
namespace {

// Keeps only the shown texts and drops the device names, so most tests compare what the user would
// see.
std::vector<std::string> Texts(const std::vector<TPortEntry>& entries) {
  std::vector<std::string> texts;
  for (const TPortEntry& e : entries)
    texts.push_back(e.Text);
  return texts;
}

// The fallback list, "COM 1" to "COM 16", with the same space between "COM" and the number that
// detected entries get.
std::vector<std::string> FixedTexts() {
  std::vector<std::string> texts;
  for (int n = 1; n <= 16; ++n)
    texts.push_back("COM " + std::to_string(n));
  return texts;
}

// Each value gets the device "\Device\Serial<index>" in input order and is marked as text. For
// example, {"COM9", "COM2"} gives Serial0 to COM9 and Serial1 to COM2, which is why the entries
// test expects "COM 2" to name Serial1 after sorting.
TPortReport Report(const std::vector<std::string>& data) {
  TPortReport report{true, {}};
  int index = 0;
  for (const std::string& text : data) {
    report.Values.push_back({"\\Device\\Serial" + std::to_string(index++), text, true});
  }
  return report;
}

// What a rebuild puts up with detection on.
std::vector<std::string> Rebuilt(const TPortReport& report) {
  // The report comes through a callback, so with detection off NewPortList can skip reading it, as
  // the DetectionOff test checks.
  return Texts(NewPortList(true, [&] { return report; }));
}

TEST(TextToInteger, ConvertsDecimalAndHexadecimalForms) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;
  };
  // Leading blanks and a sign are accepted. A hexadecimal form is read as 32 bits, so "$FFFFFFFF"
  // wraps to -1, while a decimal value past INT32_MAX is refused.
  const Case cases[] = {
      {"10", 10},
      {"03", 3},
      {"  7", 7},
      {"\t7", 7},
      {"+5", 5},
      {"-3", -3},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"$10", 16},
      {"x1f", 31},
      {"X1F", 31},
      {"0x10", 16},
      {"0XfF", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", INT32_MAX},
      {"00000000012", 12},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextToInteger(c.text), c.expected) << c.text;
}

TEST(TextToInteger, RejectsEverythingElse) {
  // Among these: trailing blanks, a sign after a prefix, nine hexadecimal digits, a decimal value
  // one past either int32 limit, a binary prefix, and a non-ASCII digit.
  for (const char* text :
       {"",           " ",  "+",    "-",   "$",          "0x",          "x",
        "3X",         "3A", "3 ",   "1.5", "2147483648", "-2147483649", "99999999999999999999",
        "$123456789", "$G", "0x-1", "- 3", "++3",        "3-",          "COM3",
        "0b1",        "٣"}) {
    EXPECT_EQ(TextToInteger(text), std::nullopt) << '"' << text << '"';
  }
}

TEST(DetectedPortList, SortsNumericallyNotAsText) {
  // Sorting by text would put COM10 before COM3.
  EXPECT_EQ(Rebuilt(Report({"COM10", "COM3", "COM4"})),
            (std::vector<std::string>{"COM 3", "COM 4", "COM 10"}));
}

TEST(DetectedPortList, KeepsDuplicatesAndDropsLeadingZeros) {
  // COM03 and COM3 both become "COM 3". Both are kept, so the list can hold equal texts.
  EXPECT_EQ(Rebuilt(Report({"COM3", "COM03", "COM1"})),
            (std::vector<std::string>{"COM 1", "COM 3", "COM 3"}));
}

TEST(DetectedPortList, ConvertsWhatFollowsTheFirstComAsAWhole) {
  // "$A" reads as 10 and " -2" keeps its sign, because leading blanks are allowed. The numeric
  // order is therefore -2, 5, 10.
  EXPECT_EQ(Rebuilt(Report({"COM$A", "COM -2", "COM 5"})),
            (std::vector<std::string>{"COM -2", "COM 5", "COM 10"}));
}

TEST(DetectedPortList, FallsBackToTheFixedList) {
  // Each case gives the whole fixed list. A single bad value among good ones never yields a
  // shortened detected list.
  EXPECT_EQ(Rebuilt(TPortReport{false, {}}), FixedTexts()) << "no report";
  EXPECT_EQ(Rebuilt(TPortReport{true, {}}), FixedTexts()) << "no values";
  EXPECT_EQ(Rebuilt(Report({"COM5", "COM3X", "COM7"})), FixedTexts()) << "not a partial list";
  EXPECT_EQ(Rebuilt(Report({"COM"})), FixedTexts()) << "no digits";
  EXPECT_EQ(Rebuilt(Report({"COM3COM"})), FixedTexts()) << "only the first COM is deleted";
  EXPECT_EQ(Rebuilt(Report({"ACOM5"})), FixedTexts()) << "the text around COM is kept";
}

TEST(DetectedPortList, ValuesWithoutComGiveAnEmptyListNotTheFixedOne) {
  // Values without "COM", including an empty one and lower-case "com4", are skipped rather than
  // treated as failures. If all are skipped, the result is empty, not the fixed list.
  EXPECT_EQ(Rebuilt(Report({"CNCA0", "CNCB0", "", "com4"})), std::vector<std::string>{});
  EXPECT_EQ(Rebuilt(Report({"CNCA0", "COM2"})), std::vector<std::string>{"COM 2"});
}

TEST(DetectedPortList, EntriesNameTheirDevice) {
  // The result is optional; sorting moves each device name along with its text.
  const auto list = DetectedPortList(Report({"COM9", "COM2"}));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<TPortEntry>{{"COM 2", "\\Device\\Serial1"},
                                            {"COM 9", "\\Device\\Serial0"}}));
}

TEST(DetectedPortList, AValueThatIsNotTextFailsWithItsName) {
  TPortReport report = Report({"COM1", "COM2"});
  // Values are read in order, so COM1 passes and the second value, which is not text, raises the
  // error that names it.
  report.Values[1] = {"\\Device\\VCP0", "", false};
  try {
    DetectedPortList(report);
    FAIL() << "no error";
  } catch (const TPortReportError& error) {
    EXPECT_STREQ(error.what(), "Invalid data type for '\\Device\\VCP0'");
  }
  // A scan that has fallen back stops before the value.
  report.Values[0].Data = "COM1Z";
  // Now the first value breaks the pattern, so the scan returns nothing before it ever reaches the
  // value that is not text.
  EXPECT_EQ(DetectedPortList(report), std::nullopt);
}

TEST(NewPortList, DetectionOffNeverReadsTheReport) {
  bool read = false;
  const auto list = NewPortList(false, [&] {
    read = true;
    return Report({"COM3"});
  });
  EXPECT_FALSE(read);
  EXPECT_EQ(Texts(list), FixedTexts());
}

// The list as the window holds it.
struct TList {
  std::vector<std::string> texts;
  // -1 means no entry is selected.
  int selected = -1;

  // The texts and the selection change only when the update says Replace, which is how the window
  // applies it.
  TPortListUpdate Rebuild(const std::vector<std::string>& newTexts, bool detect) {
    std::vector<TPortEntry> entries;
    for (const auto& t : newTexts)
      entries.push_back({t, {}});
    TPortListUpdate update = DecidePortListUpdate(texts, selected, entries, detect);
    if (update.Replace) {
      texts = Texts(update.Entries);
      selected = update.Selected;
    }
    return update;
  }
  std::string SelectedText() const { return selected < 0 ? "" : texts[selected]; }
};

TEST(WithNetworkPorts, JoinInNumericOrderAndTakeThePlaceOfTheirNumber) {
  // Keys are port numbers. "not a port" at 8 is not a valid URL and adds nothing. The URL at 3
  // takes the place of both detected COM3 entries, and 120 is added even though no device has that
  // number.
  const std::map<std::uint16_t, std::string> urls = {
      {3, "tcp://10.0.0.5:4001"}, {8, "not a port"}, {120, "rfc2217://[::1]:7"}};
  const std::vector<TPortEntry> joined =
      WithNetworkPorts(*DetectedPortList(Report({"COM3", "COM10", "COM3", "COM2"})), urls);
  EXPECT_EQ(joined, (std::vector<TPortEntry>{{"COM 2", "\\Device\\Serial3"},
                                             {"COM 3", "tcp://10.0.0.5:4001"},
                                             {"COM 10", "\\Device\\Serial1"},
                                             {"COM 120", "rfc2217://[::1]:7"}}));
  // With no detected ports, only the valid URLs remain, still in numeric order.
  EXPECT_EQ(Texts(WithNetworkPorts({}, urls)), (std::vector<std::string>{"COM 3", "COM 120"}));
  EXPECT_EQ(Texts(WithNetworkPorts(FixedPortList(), {})), FixedTexts());
}

TEST(DecidePortListUpdate, FirstRebuildSelectsCom1WhenPresentElseTheFirst) {
  TList list;
  // "COM 1" wins over the first entry, "COM 0".
  EXPECT_TRUE(list.Rebuild({"COM 0", "COM 1", "COM 2"}, true).Replace);
  EXPECT_EQ(list.SelectedText(), "COM 1");

  TList other;
  other.Rebuild({"COM 3", "COM 4"}, true);
  EXPECT_EQ(other.SelectedText(), "COM 3");
}

TEST(DecidePortListUpdate, KeepsTheSelectedEntryOrMovesToTheFirst) {
  // Index 1 is "COM 5", which is still in the new list and so stays selected.
  TList list{{"COM 1", "COM 5", "COM 7"}, 1};
  auto update = list.Rebuild({"COM 2", "COM 5"}, true);
  EXPECT_TRUE(update.Replace);
  EXPECT_TRUE(update.RunDropDown);
  EXPECT_EQ(list.SelectedText(), "COM 5");

  // "COM 5" has gone, so the selection moves to the first entry.
  list.Rebuild({"COM 2", "COM 9"}, true);
  EXPECT_EQ(list.SelectedText(), "COM 2");
}

TEST(DecidePortListUpdate, AnUnchangedListChangesNothing) {
  TList list{{"COM 3", "COM 4"}, 1};
  const auto update = list.Rebuild({"COM 3", "COM 4"}, true);
  EXPECT_FALSE(update.Replace);
  EXPECT_FALSE(update.RunDropDown);
  EXPECT_EQ(list.selected, 1);

  // A list with no selection that is rebuilt unchanged stays without one.
  TList none{{"COM 3"}, -1};
  EXPECT_FALSE(none.Rebuild({"COM 3"}, true).Replace);
  EXPECT_EQ(none.selected, -1) << "no selection is not made up";

  // Only the letter case differs, and that still counts as a change.
  TList letterCase{{"com 3"}, 0};
  EXPECT_TRUE(letterCase.Rebuild({"COM 3"}, true).Replace) << "texts compare exactly";
}

TEST(DecidePortListUpdate, NoSelectionBeforeAChangeSelectsTheFirst) {
  TList list{{"COM 1", "COM 2"}, -1};
  list.Rebuild({"COM 1", "COM 3"}, true);
  EXPECT_EQ(list.SelectedText(), "COM 1");
}

TEST(DecidePortListUpdate, AnEmptyNewListSelectsNothingAndAsksForTheDropDown) {
  // With nothing left to select, the selection becomes -1.
  TList list{{"COM 1", "COM 2"}, 0};
  const auto update = list.Rebuild({}, true);
  EXPECT_TRUE(update.Replace);
  EXPECT_TRUE(update.RunDropDown);
  EXPECT_EQ(list.selected, -1);
}

TEST(DecidePortListUpdate, DetectionOffKeepsPortsOneToSixteenElseCom1) {
  // "COM 12" lies within the fixed 1 to 16 and stays selected. In the second list "COM 40" does
  // not, so "COM 1" is chosen.
  TList kept{{"COM 3", "COM 12", "COM 40"}, 1};
  const auto update = kept.Rebuild(Texts(FixedPortList()), false);
  EXPECT_TRUE(update.Replace);
  EXPECT_FALSE(update.RunDropDown) << "the availability rule is not applied with detection off";
  EXPECT_EQ(kept.SelectedText(), "COM 12");

  TList moved{{"COM 3", "COM 40"}, 1};
  moved.Rebuild(Texts(FixedPortList()), false);
  EXPECT_EQ(moved.SelectedText(), "COM 1");
}

TEST(KeepVanishedSelection, TheSelectedEntryStaysInNumericOrderWithoutADevice) {
  struct Case {
    std::vector<std::string> fresh;
    std::string selected;
    bool kept;
    std::vector<std::string> after;
  };
  // A selected text missing from the fresh list is inserted at its numeric place with no device,
  // and the call returns true. An empty selection, or one already present, leaves the list as it
  // is and returns false.
  const Case cases[] = {
      {{"COM 1", "COM 41"}, "COM 42", true, {"COM 1", "COM 41", "COM 42"}},
      {{"COM 1", "COM 100"}, "COM 42", true, {"COM 1", "COM 42", "COM 100"}},
      {{"COM 100"}, "COM 42", true, {"COM 42", "COM 100"}},
      {{}, "COM 7", true, {"COM 7"}},
      {{"COM 1", "COM 42"}, "COM 42", false, {"COM 1", "COM 42"}},
      {{"COM 1", "COM 41"}, "", false, {"COM 1", "COM 41"}},
  };
  for (const Case& c : cases) {
    std::vector<TPortEntry> list;
    for (const std::string& text : c.fresh)
      list.push_back({text, "/dev/fake"});
    EXPECT_EQ(KeepVanishedSelection(list, c.selected), c.kept) << c.selected;
    EXPECT_EQ(Texts(list), c.after) << c.selected;
    for (const TPortEntry& entry : list) {
      EXPECT_EQ(entry.Device.empty(), c.kept && entry.Text == c.selected)
          << "only the kept entry has no device";
    }
  }
}

TEST(KeepVanishedSelection, ARebuildThenKeepsTheSelection) {
  // Index 2 is "COM 42". Once it is kept, the fresh texts equal the shown list, so no Replace is
  // needed.
  TList list{{"COM 1", "COM 41", "COM 42"}, 2};
  std::vector<TPortEntry> fresh{{"COM 1", "/dev/ttyS0"}, {"COM 41", "/dev/a"}};
  ASSERT_TRUE(KeepVanishedSelection(fresh, list.SelectedText()));
  std::vector<std::string> texts = Texts(fresh);
  EXPECT_FALSE(list.Rebuild(texts, true).Replace) << "the list is the one shown";
  EXPECT_EQ(list.SelectedText(), "COM 42");

  fresh = {{"COM 1", "/dev/ttyS0"}};
  ASSERT_TRUE(KeepVanishedSelection(fresh, list.SelectedText()));
  EXPECT_TRUE(list.Rebuild(Texts(fresh), true).Replace);
  EXPECT_EQ(list.SelectedText(), "COM 42");
}

TEST(FirstOpenableEntry, SkipsWhatCannotBeOpenedAndNumbersOutOfRange) {
  // "COM -3", "COM 0" and "COM 70000" lie outside 1 to 65535 and are never passed to the callback.
  // The result is an index into texts: 2 for COM 1, 3 for COM 5, 5 for COM 9.
  const std::vector<std::string> texts{"COM -3", "COM 0", "COM 1", "COM 5", "COM 70000", "COM 9"};
  std::vector<std::uint16_t> asked;
  const auto only = [&](std::vector<std::uint16_t> openable) {
    asked.clear();
    return FirstOpenableEntry(texts, [&](std::uint16_t port) {
      asked.push_back(port);
      return std::find(openable.begin(), openable.end(), port) != openable.end();
    });
  };
  EXPECT_EQ(only({1, 5, 9}), 2);
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{1})) << "the first that may be opened wins";
  EXPECT_EQ(only({5, 9}), 3);
  EXPECT_EQ(only({9}), 5);
  EXPECT_EQ(only({}), -1);
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{1, 5, 9})) << "only numbers 1 to 65535 are asked";
  EXPECT_EQ(FirstOpenableEntry({}, [](std::uint16_t) { return true; }), -1);
}

TEST(PortNumberOfEntry, GivesOneToSixtyFiveThousandFiveHundredThirtyFiveOrMinusOne) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  // "COM $FFFFFFFF" reads as -1, so it is out of range. "COM 7 " fails because trailing blanks are
  // refused.
  const Case cases[] = {
      {"COM 16", 16},   {"COM 1", 1},      {"COM 65535", 65535},  {"COM 0", -1},
      {"COM -3", -1},   {"COM 70000", -1}, {"COM 65536", -1},     {"", -1},
      {"COM $10", 16},  {"COM 0x1F", 31},  {"COM  7", 7},         {"COM 7 ", -1},
      {"COM3", -1},     {"xCOM 5", 5},     {"COM $FFFFFFFF", -1}, {"COM x", -1},
      {"ab COM 5", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PortNumberOfEntry(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace ethconf
