// Audio CD TOC text, hash and track paths, and the per-user store of modes:
// round trips, clearing, hash collisions and pruning to 99 discs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "platform/registry/winreg.h"
#include "routing/AudioCdStore.h"

namespace {

// The disc most tests share. Starts and lead-out are sector numbers at 75 per second, so track 2
// begins at 15000 / 75 = 200 seconds. Changing a number here also changes the TOC text and the
// hash literal expected in the tests below.
CdToc TwoTracks() {
  CdToc toc;
  toc.trackStarts = {0, 15000};
  toc.leadOut = 30000;
  toc.firstTrack = 1;
  return toc;
}

TEST(CdToc, TextHashAndValidity) {
  // After the tag come the first track, 1, then a 2 that is both the track count and the last
  // track number on this disc, then the starts 0 and 15000 and the lead-out 30000.
  EXPECT_EQ("CDTOC1:1:2:0:15000:30000", CdTocText(TwoTracks()));
  // The hash names the disc's registry key, so it is pinned as a literal: a different result would
  // leave modes that are already stored under a name no longer looked up.
  EXPECT_EQ(CStringW(L"AD7BED133238A23B"), AudioCdDiscHash(TwoTracks()));

  struct {
    const char* what;
    std::vector<LONG> starts;
    LONG leadOut;
    UINT first;
    bool valid;
  } const cases[] = {
      {"two tracks", {0, 15000}, 30000, 1, true},
      {"no tracks", {}, 30000, 1, false},
      {"first track 0", {0}, 30000, 0, false},
      {"beyond track 99", {0, 10}, 30000, 99, false},
      {"track 99 alone", {0}, 30000, 99, true},
      {"starts not increasing", {0, 0}, 30000, 1, false},
      {"start at the lead-out", {0, 30000}, 30000, 1, false},
      {"negative start", {-1}, 30000, 1, false},
      {"no lead-out", {0}, 0, 1, false},
  };
  // Numbering counts up from the first track: two starts with first track 99 would make tracks 99
  // and 100, which is refused, while a single start there is accepted.
  for (const auto& c : cases) {
    CdToc toc;
    toc.trackStarts = c.starts;
    toc.leadOut = c.leadOut;
    toc.firstTrack = c.first;
    EXPECT_EQ(c.valid, toc.IsValid()) << c.what;
    if (!c.valid) {
      // An invalid TOC must throw instead of giving text, so no signature can be built from it.
      EXPECT_THROW(CdTocText(toc), std::invalid_argument) << c.what;
    }
  }
}

// The letter comes back in upper case and the extension matches in either case. "Track0003" is
// refused although its value is 3, so the number of digits counts as well as the value, while
// "3.cda" shows that the word "Track" may be absent.
TEST(CdToc, TrackPaths) {
  struct {
    const wchar_t* path;
    bool ok;
    WCHAR letter;
    UINT track;
  } const cases[] = {
      {L"D:\\Track03.cda", true, L'D', 3}, {L"e:\\Track12.CDA", true, L'E', 12}, {L"D:\\Track100.cda", false, 0, 0},
      {L"D:\\Track00.cda", false, 0, 0},   {L"D:\\Track0003.cda", false, 0, 0},  {L"D:\\Track.cda", false, 0, 0},
      {L"D:/Track03.cda", false, 0, 0},    {L"1:\\Track03.cda", false, 0, 0},    {L"D:\\Track03.cdaa", false, 0, 0},
      {L"D:\\3.cda", true, L'D', 3},       {L"D:\\.cda", false, 0, 0},
  };
  for (const auto& c : cases) {
    WCHAR letter = 0;
    UINT track = 0;
    EXPECT_EQ(c.ok, ParseCdaTrackPath(c.path, letter, track)) << CStringA(c.path).GetString();
    // Letter and track are compared only after a success; what a refused path leaves in them is
    // not fixed here.
    if (c.ok) {
      EXPECT_EQ(c.letter, letter);
      EXPECT_EQ(c.track, track);
    }
  }
}

// Gives each test an empty store under HKEY_CURRENT_USER. The key is the real store key of the
// current user, so modes saved there are deleted by running these tests.
class AudioCdStoreTest : public ::testing::Test {
 protected:
  // Clearing before the test as well as after it removes what an aborted run left behind. The
  // result is ignored because a missing key is the normal case.
  void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, kAudioCdStoreKey); }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, kAudioCdStoreKey); }

  static CStringW DiscKey(const CdToc& toc) { return CStringW(kAudioCdStoreKey) + L"\\" + AudioCdDiscHash(toc); }
  // Reads a string value, or gives "<missing>" when the value is absent, is not REG_SZ or does not
  // fit 512 characters with its terminator, so a failed comparison shows a readable text.
  static CStringW Text(const CStringW& key, LPCWSTR value) {
    WCHAR text[512] = {};
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
      return L"<missing>";
    return text;
  }
  // True for a key that can be opened, even one without values; the handle is closed at once so
  // that it cannot get in the way of a later deletion.
  static bool Exists(const CStringW& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
  }
};

TEST_F(AudioCdStoreTest, TrackModesRoundTripAndClearingRemovesTheDisc) {
  const CdToc toc = TwoTracks();
  const CStringW key = DiscKey(toc);
  EXPECT_TRUE(LoadAudioCdSettings(toc).trackModes.empty());
  // Track 2 is set before track 1, so neither the stored values nor the loaded map may depend on
  // the order of the calls.
  EXPECT_TRUE(SetAudioCdTrackMode(toc, 2, AudioCdProLogic2));
  EXPECT_TRUE(SetAudioCdTrackMode(toc, 1, AudioCdDolbySurround));
  EXPECT_EQ(CStringW(L"CDTOC1:1:2:0:15000:30000"), Text(key, L"TocSignature"));
  EXPECT_EQ(CStringW(L"pl2"), Text(key, L"Track02"));
  EXPECT_EQ(CStringW(L"ds"), Text(key, L"Track01"));
  // The time must be a nonzero QWORD: the pruning test shows that discs are ranked by this value.
  UINT64 lastUsed = 0;
  DWORD size = sizeof lastUsed;
  EXPECT_EQ(ERROR_SUCCESS,
            RegGetValueW(HKEY_CURRENT_USER, key, L"LastUsed", RRF_RT_REG_QWORD, nullptr, &lastUsed, &size));
  EXPECT_NE(0u, lastUsed);

  AudioCdSettings settings = LoadAudioCdSettings(toc);
  // Setting track modes leaves the mode of the whole disc at its default.
  EXPECT_EQ(AudioCdAuto, settings.discMode);
  EXPECT_EQ((std::map<UINT, AudioCdMatrixMode>{{1, AudioCdDolbySurround}, {2, AudioCdProLogic2}}), settings.trackModes);

  // Words written by hand: "surround" reads as Dolby Surround, unknown words
  // are no track mode.
  RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Track01", REG_SZ, L"surround", sizeof L"surround");
  // "Mode" holds the mode of the whole disc. The size is in bytes and includes the terminator, as
  // REG_SZ data requires.
  RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Mode", REG_SZ, L"sq", sizeof L"sq");
  settings = LoadAudioCdSettings(toc);
  EXPECT_EQ(AudioCdSQ, settings.discMode);
  EXPECT_EQ(AudioCdDolbySurround, settings.trackModes[1]);
  HKEY disc = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &disc));
  // Takes the handwritten disc mode away again, so that track modes are the only settings left
  // when the clearing checks below begin.
  RegDeleteValueW(disc, L"Mode");
  RegCloseKey(disc);

  EXPECT_FALSE(SetAudioCdTrackMode(toc, 3, AudioCdSQ));  // no such track
  // Auto removes a track's entry. The key stays while track 1 still has a mode and goes with the
  // last one, although the signature and the time were stored in it too.
  EXPECT_TRUE(SetAudioCdTrackMode(toc, 2, AudioCdAuto));
  EXPECT_TRUE(Exists(key));
  EXPECT_TRUE(SetAudioCdTrackMode(toc, 1, AudioCdAuto));
  EXPECT_FALSE(Exists(key));
  EXPECT_TRUE(SetAudioCdTrackMode(toc, 1, AudioCdAuto));  // nothing left to clear
}

// Two discs can share a hash, so the stored signature decides whose modes a key holds. With
// another signature, loading gives no modes, and setting one fails without touching the stored
// value.
TEST_F(AudioCdStoreTest, AnotherDiscUnderTheSameNameIsLeftAlone) {
  const CdToc toc = TwoTracks();
  const CStringW key = DiscKey(toc);
  // Puts a one-track disc's signature under the key name of the two-track disc, which imitates a
  // collision without having to find a real one.
  RegSetKeyValueW(HKEY_CURRENT_USER, key, L"TocSignature", REG_SZ, L"CDTOC1:1:1:0:99", sizeof L"CDTOC1:1:1:0:99");
  RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Track02", REG_SZ, L"qs", sizeof L"qs");
  EXPECT_TRUE(LoadAudioCdSettings(toc).trackModes.empty());
  EXPECT_FALSE(SetAudioCdTrackMode(toc, 2, AudioCdSQ));
  EXPECT_EQ(CStringW(L"qs"), Text(key, L"Track02"));
}

TEST_F(AudioCdStoreTest, PruningKeepsTheNinetyNineMostRecentDiscs) {
  // 100 discs used at times 1..100, and two keys that are no disc names.
  for (UINT64 i = 1; i <= 100; ++i) {
    CStringW key;
    // Names follow the form of a disc hash, 16 upper-case hex digits: disc 1 becomes
    // 0000000000001001 and disc 100 becomes 0000000000001064.
    key.Format(L"%s\\%016llX", kAudioCdStoreKey, static_cast<unsigned long long>(0x1000 + i));
    RegSetKeyValueW(HKEY_CURRENT_USER, key, L"LastUsed", REG_QWORD, &i, sizeof i);
  }
  // Neither name has the form of a disc hash, the second because of its lower-case letters. Such
  // keys must survive pruning and must not count towards the limit, and their "LastUsed" is not
  // even a number.
  for (LPCWSTR other : {L"\\not a disc", L"\\00000000000010aa"})
    RegSetKeyValueW(HKEY_CURRENT_USER, CStringW(kAudioCdStoreKey) + other, L"LastUsed", REG_SZ, L"x", sizeof L"x");

  // The new disc is the most recent: the two oldest go.
  ASSERT_TRUE(SetAudioCdTrackMode(TwoTracks(), 1, AudioCdQS));
  // Builds the same names as the loop above; the two formats must stay alike, or the checks would
  // look for keys that were never written.
  auto discKey = [](UINT64 i) {
    CStringW key;
    key.Format(L"%s\\%016llX", kAudioCdStoreKey, static_cast<unsigned long long>(0x1000 + i));
    return key;
  };
  // 100 old discs and the new one make 101, two over the limit of 99, so the discs with times 1
  // and 2 go and the one with time 3 is the oldest left.
  EXPECT_FALSE(Exists(discKey(1)));
  EXPECT_FALSE(Exists(discKey(2)));
  EXPECT_TRUE(Exists(discKey(3)));
  EXPECT_TRUE(Exists(discKey(100)));
  EXPECT_TRUE(Exists(DiscKey(TwoTracks())));
  EXPECT_TRUE(Exists(CStringW(kAudioCdStoreKey) + L"\\not a disc"));
  EXPECT_TRUE(Exists(CStringW(kAudioCdStoreKey) + L"\\00000000000010aa"));
}

// Each mode must survive being written as its word and read back, since the words are what the
// registry holds.
TEST(AudioCdModeWords, WrittenAndRead) {
  struct {
    AudioCdMatrixMode mode;
    const char* word;
  } const cases[] = {{AudioCdAuto, "auto"},     {AudioCdStereo, "stereo"},    {AudioCdSQ, "sq"},
                     {AudioCdQS, "qs"},         {AudioCdDolbySurround, "ds"}, {AudioCdProLogic, "pl1"},
                     {AudioCdProLogic2, "pl2"}, {AudioCdOff, "off"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(c.word, AudioCdModeWord(c.mode));
    EXPECT_EQ(c.mode, AudioCdModeFromWord(CStringW(c.word)));
    EXPECT_TRUE(IsAudioCdModeWord(CStringW(c.word)));
  }
  // "surround" is accepted on reading but never comes back on writing, which gives "ds" for the
  // same mode.
  EXPECT_EQ(AudioCdDolbySurround, AudioCdModeFromWord(L"surround"));
  // An unknown word reads as auto, just as "auto" itself does, so only IsAudioCdModeWord can tell
  // the two apart. That check is case-sensitive, as "PL2" shows.
  EXPECT_EQ(AudioCdAuto, AudioCdModeFromWord(L"bypass"));
  EXPECT_FALSE(IsAudioCdModeWord(L"bypass"));
  EXPECT_FALSE(IsAudioCdModeWord(L"PL2"));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A virtual drive Q: holding a three-track audio disc (starts 0, 150 and 300,
// lead-out 450) and R: holding the same with its last track as data.
class AudioCdDriveTest : public AudioCdStoreTest {
 protected:
  void SetUp() override {
    // The base fixture empties the store first, so modes from another test cannot reach the
    // drive's disc.
    AudioCdStoreTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's folder.
    m_dir = fs::temp_directory_path() / ("qmv_audiocd_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
    // 450 raw sectors of 2352 bytes; the length of the image is what puts the lead-out at 450. The
    // temporary stream closes at the end of the statement, so the file is complete before a drive
    // reads it.
    std::ofstream(m_dir / "disc.bin", std::ios::binary) << std::string(450 * 2352, '\0');
    // CUE times are minutes:seconds:frames with 75 frames per second, so 00:02:00 is sector 150
    // and 00:04:00 is sector 300.
    const std::string tracks =
        "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 01 00:02:00\n";
    std::ofstream(m_dir / "audio.cue") << tracks << "  TRACK 03 AUDIO\n    INDEX 01 00:04:00\n";
    // MODE1/2352 keeps the raw sector size, so the same image fits and the track positions do not
    // move.
    std::ofstream(m_dir / "mixed.cue") << tracks << "  TRACK 03 MODE1/2352\n    INDEX 01 00:04:00\n";
    // The last letter of the variable is the drive letter and its value is the sheet to mount.
    setenv("QMV_CDROM_Q", (m_dir / "audio.cue").c_str(), 1);
    setenv("QMV_CDROM_R", (m_dir / "mixed.cue").c_str(), 1);
  }
  void TearDown() override {
    // The variables belong to the whole process, so they are removed here, before the files they
    // name, and no later test finds a drive without its disc.
    unsetenv("QMV_CDROM_Q");
    unsetenv("QMV_CDROM_R");
    fs::remove_all(m_dir);
    AudioCdStoreTest::TearDown();
  }
  fs::path m_dir;
};

TEST_F(AudioCdDriveTest, TheDrivesTocDecidesTheStoredModes) {
  // The drive letter is accepted in lower case too.
  const DriveCdToc drive = ReadDriveCdToc(L'q');
  ASSERT_TRUE(drive.valid) << CStringA(drive.message).GetString();
  EXPECT_EQ((std::vector<LONG>{0, 150, 300}), drive.toc.trackStarts);
  EXPECT_EQ(450, drive.toc.leadOut);
  EXPECT_EQ(1u, drive.toc.firstTrack);
  EXPECT_FALSE(drive.hasDataTrack);
  const DriveCdToc mixed = ReadDriveCdToc(L'R');
  EXPECT_TRUE(mixed.valid);
  EXPECT_TRUE(mixed.hasDataTrack);
  // W has no sheet set, which is a failure to open, while "1" is refused as a letter; the two
  // messages keep the causes apart.
  EXPECT_EQ(CStringW(L"Cannot open optical drive"), ReadDriveCdToc(L'W').message);
  EXPECT_EQ(CStringW(L"Invalid drive letter"), ReadDriveCdToc(L'1').message);

  // Only track 2 gets a mode. Track 1 has nothing before it to inherit and stays on auto with the
  // matrix off, while track 3 takes over Pro Logic II from track 2.
  ASSERT_TRUE(SetAudioCdTrackMode(drive.toc, 2, AudioCdProLogic2));
  struct {
    const wchar_t* path;
    bool resolved, matrixOn;
    UINT track;
    AudioCdMatrixMode mode;
  } const cases[] = {
      {L"Q:\\Track01.cda", true, false, 1, AudioCdAuto},     {L"Q:\\Track02.cda", true, true, 2, AudioCdProLogic2},
      {L"Q:\\Track03.cda", true, true, 3, AudioCdProLogic2},  // the nearest earlier track's mode
      {L"Q:\\Track04.cda", false, false, 4, AudioCdAuto},     // no such track
      {L"R:\\Track02.cda", false, false, 2, AudioCdAuto},     // a data track on the disc
      {L"Q:\\song.flac", false, false, 0, AudioCdAuto},
  };
  for (const auto& c : cases) {
    const AudioCdTrackRoute route = ResolveAudioCdMatrixMode(c.path);
    EXPECT_EQ(c.resolved, route.resolved) << CStringA(c.path).GetString();
    EXPECT_EQ(c.matrixOn, route.matrixOn) << CStringA(c.path).GetString();
    // The track number from the path is reported even when the route is not resolved: 4 for the
    // missing track and 2 on the disc with data, but 0 for a path that names no CD track.
    EXPECT_EQ(c.track, route.track) << CStringA(c.path).GetString();
    EXPECT_EQ(c.mode, route.mode) << CStringA(c.path).GetString();
  }
  // Off on track 3 turns the matrix off from there.
  ASSERT_TRUE(SetAudioCdTrackMode(drive.toc, 3, AudioCdOff));
  const AudioCdTrackRoute off = ResolveAudioCdMatrixMode(L"Q:\\Track03.cda");
  EXPECT_TRUE(off.resolved);
  EXPECT_FALSE(off.matrixOn);
  EXPECT_EQ(AudioCdOff, off.mode);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// What `cd-info` (libcdio) reads from a CUE sheet: the first track number,
// each track's logical start, whether any track is data, and the lead-out.
struct CdInfoToc {
  UINT firstTrack = 0;
  std::vector<LONG> starts;
  bool hasData = false;
  // Stays -1 until a lead-out line is read, so output without one cannot pass for a real position.
  LONG leadOut = -1;
};

// Runs the tool through the shell and keeps the lines that match the track pattern. If the tool
// cannot be started, the shell's message matches nothing and the starts stay empty, which the
// caller has to check.
CdInfoToc ReadWithCdInfo(const fs::path& cue) {
  CdInfoToc toc;
  const std::string command =
      "cd-info --no-header --no-device-info --no-disc-mode --no-analyze --quiet --cue-file='" + cue.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return toc;
  // Track lines read "  2: 00:14:05  000905 audio ...", the lead-out "170: ... leadout".
  const std::regex line(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+) (audio|data|leadout))");
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::cmatch m;
    if (!std::regex_search(buffer, m, line)) continue;
    // Base 10 is the default of stol, so the leading zeros of "000905" do not make it octal. The
    // time printed beside it is 150 frames ahead: 00:14:05 is 14 * 75 + 5 = 1055, and 1055 - 150 =
    // 905.
    const LONG lsn = std::stol(m[2].str());
    // The lead-out line carries a number in the track column too, so it is handled first and must
    // not be added to the starts.
    if (m[3] == "leadout") {
      toc.leadOut = lsn;
      continue;
    }
    // Only the first track line sets this; a disc may begin with a number other than 1, as the
    // "fromthree" sheet does.
    if (toc.starts.empty()) toc.firstTrack = static_cast<UINT>(std::stoul(m[1].str()));
    toc.starts.push_back(lsn);
    toc.hasData = toc.hasData || m[3] == "data";
  }
  ::pclose(pipe);
  return toc;
}

// A disc image on a virtual drive reads the same table of contents as
// libcdio's cd-info reads from the same CUE sheet.
class CdTocAgainstCdInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qmv_cdinfo_" + std::to_string(::getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    unsetenv("QMV_CDROM_V");
    fs::remove_all(m_dir);
  }
  fs::path m_dir;
};

TEST_F(CdTocAgainstCdInfoTest, AVirtualDriveReadsTheTocCdInfoReads) {
  // cd-info opens the image named like the sheet, so each sheet names its own.
  struct {
    const char* name;
    long binBytes;
    const char* tracks;
  } const cases[] = {
      {"one", 3000L * 2352, "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"},
      {"pregaps", 3000L * 2352,
       "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 00 00:10:00\n    INDEX 01 00:12:05\n"
       "  TRACK 03 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:30:00\n"},
      {"enhanced", 3000L * 2352,
       "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 MODE1/2352\n    INDEX 01 00:20:00\n"},
      {"datafirst", 3000L * 2352,
       "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    INDEX 00 00:18:00\n    INDEX 01 00:20:00\n"},
      {"fromthree", 3000L * 2352, "  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n  TRACK 04 AUDIO\n    INDEX 01 00:20:00\n"},
      // A long disc: starts past the first minute, frames on every digit.
      {"long", 70000L * 2352,
       "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 04:33:74\n"
       "  TRACK 03 AUDIO\n    INDEX 01 09:59:01\n  TRACK 04 AUDIO\n    INDEX 01 13:20:00\n"},
      // An image that ends part-way into a sector.
      {"ragged", 3000L * 2352 + 1000,
       "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:07:00\n"},
  };
  // Each sheet is mounted in turn and read by both sides. In "pregaps" track 2 has INDEX 01 at
  // 00:12:05, sector 12 * 75 + 5 = 905; in "long" 04:33:74 is 273 * 75 + 74 = 20549.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bin = m_dir / (std::string(c.name) + ".bin");
    const fs::path cue = m_dir / (std::string(c.name) + ".cue");
    // Creates the file empty so that resize_file can extend it with zeros, without building the
    // 164,640,000 bytes of the "long" image in memory.
    std::ofstream{bin, std::ios::binary};
    fs::resize_file(bin, c.binBytes);
    // The sheet names its image without a folder, so both files must lie side by side.
    std::ofstream(cue) << "FILE \"" << bin.filename().string() << "\" BINARY\n" << c.tracks;
    // The final 1 overwrites the previous case's sheet, so one drive letter serves all the cases.
    setenv("QMV_CDROM_V", cue.c_str(), 1);

    const CdInfoToc reference = ReadWithCdInfo(cue);
    // Stops the test when the tool is absent or its output has changed, since an empty reference
    // would prove nothing.
    ASSERT_FALSE(reference.starts.empty()) << "cd-info read no tracks";
    const DriveCdToc drive = ReadDriveCdToc(L'V');
    ASSERT_TRUE(drive.valid) << CStringA(drive.message).GetString();
    EXPECT_EQ(reference.firstTrack, drive.toc.firstTrack);
    EXPECT_EQ(reference.starts, drive.toc.trackStarts);
    EXPECT_EQ(reference.leadOut, drive.toc.leadOut);
    EXPECT_EQ(reference.hasData, drive.hasDataTrack);
  }
}

}  // namespace
