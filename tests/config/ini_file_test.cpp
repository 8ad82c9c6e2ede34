/*
 * Tests the INI profile. Section and key names match without regard to case or surrounding blanks,
 * and a value loses its blanks and one matching pair of quotes. Parse builds a profile; Read,
 * HasSection and SectionHasKeys query it; Write and Delete change it; and Text returns the text.
 * Edits touch only the lines they must and keep every other line, the file's line ending and its
 * byte order mark.
 */
#include "config/ini_file.h"

#include <gtest/gtest.h>

#include "config/file_io.h"

namespace ethconf {
namespace {

#ifdef _WIN32
// This decides which line ending a profile without lines of its own must use.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

TEST(IniFile, ReadsNamesWithoutRegardToCaseAndBlanks) {
  const TIniFile profile = TIniFile::Parse(
      "[Other]\nComPort=wrong\n"
      "  [ main ]  \n"
      "  comport =  'COM 3'  \n"
      "DetectCOM= \"0\"\n"
      "Quoted='a\"\n"
      "Inner=a 'b' c\n"
      "Single='\n"
      "Empty=\n"
      "NoValue\n"
      "Equals=a=b\n");
  EXPECT_EQ(profile.Read("MAIN", "COMPORT"), "COM 3");
  EXPECT_EQ(profile.Read("Main", "DetectCOM"), "0");
  EXPECT_EQ(profile.Read("Main", "Quoted"), "'a\"") << "quotes must pair";
  EXPECT_EQ(profile.Read("Main", "Inner"), "a 'b' c");
  // A lone quote is both the first and the last character, yet it is not taken as a pair.
  EXPECT_EQ(profile.Read("Main", "Single"), "'");
  EXPECT_EQ(profile.Read("Main", "Empty"), "");
  // A line without '=' yields no key, unlike "Empty=", which yields an empty value.
  EXPECT_EQ(profile.Read("Main", "NoValue"), std::nullopt);
  // Only the first '=' separates the name from the value.
  EXPECT_EQ(profile.Read("Main", "Equals"), "a=b");
  EXPECT_EQ(profile.Read("Main", "Missing"), std::nullopt);
  // The same key in another section keeps its own value.
  EXPECT_EQ(profile.Read("Other", "ComPort"), "wrong");
  EXPECT_EQ(profile.Read("None", "ComPort"), std::nullopt);
}

TEST(IniFile, TellsAnEmptySectionFromOneWithKeys) {
  // Neither a blank line nor a ';' comment line counts as a key.
  const TIniFile profile = TIniFile::Parse("[Main]\n\n; note\n[Other]\nx=1\n");
  EXPECT_TRUE(profile.HasSection("main"));
  EXPECT_FALSE(profile.SectionHasKeys("Main"));
  EXPECT_TRUE(profile.SectionHasKeys("other"));
  EXPECT_FALSE(profile.SectionHasKeys("none"));
}

TEST(IniFile, WriteReplacesTheKeysLineAndKeepsEveryOtherLine) {
  TIniFile profile = TIniFile::Parse(
      "; settings\n[Main]\nWithDebug=1\n  comport = 'COM 2'\nOther=x\n\n[Next]\nComPort=y\n");
  // The matched line is rewritten in place, in the caller's spelling "ComPort" and without its
  // indentation.
  profile.Write("MAIN", "ComPort", "'COM 3'");
  EXPECT_EQ(profile.Text(),
            "; settings\n[Main]\nWithDebug=1\nComPort='COM 3'\nOther=x\n\n[Next]\nComPort=y\n");
}

TEST(IniFile, WriteAddsTheKeyAtTheEndOfItsSection) {
  TIniFile profile = TIniFile::Parse("[Main]\nA=1\n\n[Next]\nB=2\n");
  profile.Write("Main", "DetectCOM", "0");
  // The new key goes after the section's last key, before the blank line that precedes the next
  // section.
  EXPECT_EQ(profile.Text(), "[Main]\nA=1\nDetectCOM=0\n\n[Next]\nB=2\n");
}

TEST(IniFile, WriteCreatesTheSectionAndKeepsTheLineEnding) {
  // A new file's lines end as the system's text files do: CRLF on Windows.
  const std::string end(NativeLineEnd());
  EXPECT_EQ(end, kWindows ? "\r\n" : "\n");
  // Neither a default-constructed profile nor one parsed from empty text has a line ending to
  // copy, so both take the native one.
  for (TIniFile empty : {TIniFile(), TIniFile::Parse("")}) {
    empty.Write("Main", "ComPort", "''");
    EXPECT_EQ(empty.Text(), "[Main]" + end + "ComPort=''" + end);
  }

  TIniFile unix = TIniFile::Parse("[Other]\nX=1\n");
  unix.Write("Main", "ComPort", "'COM 1'");
  // A file written with \n keeps \n on the added lines, on every platform.
  EXPECT_EQ(unix.Text(), "[Other]\nX=1\n[Main]\nComPort='COM 1'\n");

  // The leading byte order mark stays in front, and the file's CRLF is copied onto the new section
  // and key.
  TIniFile windows = TIniFile::Parse("\xEF\xBB\xBF[Other]\r\nX=1\r\n");
  windows.Write("Main", "ComPort", "'COM 1'");
  EXPECT_EQ(windows.Text(), "\xEF\xBB\xBF[Other]\r\nX=1\r\n[Main]\r\nComPort='COM 1'\r\n");
}

TEST(IniFile, DeleteRemovesOnlyTheKeysLine) {
  TIniFile profile =
      TIniFile::Parse("[Main]\nComPort='COM 1'\n detectcom = 0 \n[Next]\nDetectCOM=0\n");
  // Names match regardless of case and blanks, and the Next section's own DetectCOM stays.
  EXPECT_TRUE(profile.Delete("main", "DETECTCOM"));
  EXPECT_EQ(profile.Text(), "[Main]\nComPort='COM 1'\n[Next]\nDetectCOM=0\n");
  // Delete returns false when nothing was removed, whether the key is already gone or the section
  // does not exist.
  EXPECT_FALSE(profile.Delete("Main", "DetectCOM"));
  EXPECT_FALSE(profile.Delete("None", "DetectCOM"));
}

TEST(IniFile, DeleteRemovesAKeyListedTwiceSoNoOldValueComesBack) {
  // Removing only the first DetectCOM= would let Read find DETECTCOM=0 afterwards, so every
  // matching line goes.
  TIniFile profile = TIniFile::Parse("[Main]\nDetectCOM=\nComPort='COM 2'\nDETECTCOM=0\n[Next]\n");
  EXPECT_TRUE(profile.Delete("Main", "DetectCOM"));
  EXPECT_EQ(profile.Read("Main", "DetectCOM"), std::nullopt);
  EXPECT_EQ(profile.Text(), "[Main]\nComPort='COM 2'\n[Next]\n");
}

TEST(IniFile, AFileWithoutFinalNewlineOrWithStrayLinesRoundTrips) {
  const std::string text = "garbage line\n[Main]\nComPort='COM 4'";
  // Text adds the missing final newline and keeps the stray line that stands before any section.
  EXPECT_EQ(TIniFile::Parse(text).Text(), text + "\n");
  EXPECT_EQ(TIniFile::Parse(text).Read("Main", "ComPort"), "COM 4");
}

}  // namespace
}  // namespace ethconf
