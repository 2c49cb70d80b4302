// The companion INI: grammar, sections, precedence and which file is used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "routing/MatrixCompanionIni.h"
#include "routing/tests/TempFolderTest.h"

namespace {

namespace fs = std::filesystem;

using MatrixCompanionIniTest = TempFolderTest;

// One INI text, the track asked for and the settings it must yield. Track 0 stands for a plain
// file, for which track sections don't count.
struct ParseCase {
  const char* what;
  std::string text;
  int track;
  // The braces give enabled, enabledSet, mode and modeSet in that order, so enabled=0 is {false,
  // true, 0, false}. Modes are numbered stereo 0, sq 1, qs 2, ds 3, pl1 4 and pl2 5.
  MatrixCompanionSettings expected;
};

// Values merge one by one: with enabled=1 and mode=sq in the general section and mode=pl1 for
// track 2, that track gets enabled and mode 4. 4294967298 is 2^32 + 2 and would pass for track 2
// if it wrapped at 32 bits. A refused header leaves the section before it open, so the mode=qs
// below "[track 1] ; one" still counts as general.
TEST_F(MatrixCompanionIniTest, GrammarAndSections) {
  const ParseCase cases[] = {
      {"capitals accepted", "[QUOR-MATRIX]\r\nMODE = PL2\r\nEnabled=1\r\n", 0, {true, true, 5, true}},
      {"byte-order mark on the first line", "\xEF\xBB\xBF[quor-matrix]\nmode=sq\n", 0, {false, false, 1, true}},
      {"byte-order mark on a later line hides the header", "\n\xEF\xBB\xBF[quor-matrix]\nmode=sq\n", 0, {}},
      {"lines before any header count nowhere", "enabled=1\nmode=qs\n", 0, {}},
      {"comments and lines without =",
       "[quor-matrix]\n;enabled=1\n#mode=sq\nenabled\nenabled=0\n",
       0,
       {false, true, 0, false}},
      {"unknown values change nothing", "[quor-matrix]\nenabled=yes\nmode=bypass\nmode=surround\nmode=pl\n", 0, {}},
      {"later lines override",
       "[quor-matrix]\nmode=sq\nenabled=1\n[other]\nmode=qs\n[quor-matrix]\nmode=ds\n",
       0,
       {true, true, 3, true}},
      {"track section wins per value",
       "[quor-matrix]\nenabled=1\nmode=sq\n[track 2]\nmode=pl1\n",
       2,
       {true, true, 4, true}},
      {"track 02 and trailing words match track 2",
       "[track 02]\nmode=pl1\n[Track 2 the second]\nenabled=1\n",
       2,
       {true, true, 4, true}},
      {"track without the space never matches", "[track2]\nmode=pl1\n", 2, {}},
      {"no digits", "[track x]\nmode=pl1\n", 2, {}},
      {"number out of range", "[track 4294967298]\nmode=pl1\n", 2, {}},
      {"plain file ignores track sections", "[track 3]\nmode=pl2\nenabled=1\n", 0, {}},
      {"header with a trailing comment is no header",
       "[quor-matrix]\n[track 1] ; one\nmode=qs\n",
       1,
       {false, false, 2, true}},
      {"stereo is a mode", "[quor-matrix]\nmode= Stereo \n", 0, {false, false, 0, true}},
  };
  for (const ParseCase& c : cases) {
    const CStringW ini = Write("a.flac.ini", c.text);
    const MatrixCompanionSettings got = ParseMatrixCompanionIni(ini, c.track);
    EXPECT_EQ(c.expected.enabledSet, got.enabledSet) << c.what;
    EXPECT_EQ(c.expected.modeSet, got.modeSet) << c.what;
    // A value is compared only when its flag is set, so the expected value beside a false flag is
    // mere filler.
    if (got.enabledSet) {
      EXPECT_EQ(c.expected.enabled, got.enabled) << c.what;
    }
    if (got.modeSet) {
      EXPECT_EQ(c.expected.mode, got.mode) << c.what;
    }
  }
  // A file that doesn't exist is no error: it reads as one that sets nothing.
  const MatrixCompanionSettings missing = ParseMatrixCompanionIni(PathOf("none.ini"), 1);
  EXPECT_FALSE(missing.enabledSet || missing.modeSet);
}

// Each INI path is the sheet's or media file's full name with ".ini" added. Neither Album.cue nor
// Album.flac is written, as the lookup works from their names.
TEST_F(MatrixCompanionIniTest, TheAlbumSheetsCompanionComesFirstWhenItSetsSomething) {
  const CStringW sheet = PathOf("Album.cue");
  const CStringW media = PathOf("Album.flac");
  Write("Album.flac.ini", "[quor-matrix]\nenabled=1\nmode=pl2\n");

  // A sheet INI for another track only: the media file's own INI answers.
  Write("Album.cue.ini", "[track 3]\nmode=sq\n");
  MatrixCompanionLookup found = FindMatrixCompanionIni(sheet, media, 1);
  EXPECT_EQ(PathOf("Album.flac.ini"), found.iniPath);
  EXPECT_TRUE(found.enabled && found.enabledSet);
  EXPECT_EQ(MatrixRouteProLogic2, found.mode);

  // Setting only the mode is enough to win; enabled then stays unset.
  found = FindMatrixCompanionIni(sheet, media, 3);
  EXPECT_EQ(PathOf("Album.cue.ini"), found.iniPath);
  // The two files are never mixed: enabled=1 in the media file's INI doesn't fill the gap left by
  // the sheet's.
  EXPECT_FALSE(found.enabledSet);
  EXPECT_TRUE(found.modeSet);
  EXPECT_EQ(MatrixRouteSQ, found.mode);

  // An empty first path is skipped; a directory named like the INI is no file.
  found = FindMatrixCompanionIni(L"", media, 0);
  EXPECT_EQ(PathOf("Album.flac.ini"), found.iniPath);
  fs::create_directories(m_dir / "Dir.flac.ini");
  // With the second path empty, the directory is the only candidate left, so nothing may be found.
  found = FindMatrixCompanionIni(PathOf("Dir.flac"), L"", 0);
  EXPECT_TRUE(found.iniPath.IsEmpty());
  EXPECT_FALSE(found.enabledSet || found.modeSet);
}

// Words match in any case once blanks, tabs and line ends around them are trimmed. "pl" without
// its number is no mode.
TEST(CompanionModeWord, WordsAndTrimming) {
  struct {
    const wchar_t* text;
    std::optional<MatrixRouteMode> expected;
  } const cases[] = {
      {L"stereo", MatrixRouteStereo},
      {L" SQ\t", MatrixRouteSQ},
      {L"qs", MatrixRouteQS},
      {L"Ds", MatrixRouteDolbySurround},
      {L"pl1\r\n", MatrixRouteProLogic},
      {L"PL2", MatrixRouteProLogic2},
      {L"pl", std::nullopt},
      {L"surround", std::nullopt},
      {L"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, ParseCompanionModeWord(c.text)) << CStringA(c.text).GetString();
  // Trimming touches the two ends only; the blank between the letters stays.
  EXPECT_EQ(CStringW(L"a b"), TrimIniText(L" \t\r\na b\n\r\t "));
}

}  // namespace
