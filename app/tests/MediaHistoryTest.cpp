// The media history in the profile, the favourites, the recent dub list and
// the effective choices the settings model makes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/AudioRendererList.h"
#include "app/tests/ProfileTestFiles.h"
#include "app/tests/TestStrings.h"
#include "common/PathTextHelpers.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/shell/shellapi.h"

using namespace profile_test;

namespace {

using qmv_app_test::Str;

// The key as Python's hashlib and base64 make it.
std::wstring PythonKey(const std::wstring& path) {
  const std::string utf8 = qmv::platform::WideToUtf8(path);
  // The path travels to the shell as hexadecimal digits, so quotes, backslashes and letters
  // outside ASCII need no escaping.
  std::string hex;
  for (unsigned char c : utf8) {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", c);
    hex += two;
  }
  // Lowers A to Z alone, hashes the UTF-16 little-endian bytes with SHA-1 and keeps the first 12
  // characters of the base64 text. The "x" before the digits keeps the argument from vanishing for
  // an empty path; the script cuts it off again.
  const std::string command =
      "python3 -c \"import hashlib,base64,sys; p=bytes.fromhex(sys.argv[1][1:]).decode('utf-8');"
      "p=''.join(chr(ord(c)+32) if 'A'<=c<='Z' else c for c in p);"
      "print(base64.b64encode(hashlib.sha1(p.encode('utf-16-le')).digest()).decode()[:12])\" x" +
      hex;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return L"";
  char line[64] = {};
  // The line is read before pclose, which ends the pipe. No output leaves an empty key, which the
  // caller's length check reports.
  const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
  pclose(pipe);
  std::string text = read ? line : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return qmv::platform::Utf8ToWide(text);
}

// Runs each test on an emptied scratch profile with a freshly constructed settings object.
// LoadSettings is not called, so a test reads stored history by asking for it, and a second
// CAppSettings on the same profile plays another instance of the player.
class History : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<ProfileStore>(Wide(ScratchFile("media-history")));
    store->Clear();
    SetAppProfileStore(store.get());
    settings = std::make_unique<CAppSettings>();
  }
  void TearDown() override {
    // The settings go first, while the profile they work on is still installed, and the store is
    // freed last.
    settings.reset();
    SetAppProfileStore(nullptr);
  }

  // An entry with a single file name, which is enough for the history to derive its key.
  MediaHistoryEntry Entry(const wchar_t* path) {
    MediaHistoryEntry entry;
    entry.fileNames = {path};
    return entry;
  }

  // Reads the keys from the profile, not from the list in memory, and sorts them so that a
  // comparison does not depend on the store's order.
  std::vector<std::wstring> StoredKeys(LPCWSTR parent) {
    std::vector<std::wstring> keys;
    for (const CString& key : AppGetProfileSubsections(parent)) keys.push_back(Str(key));
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  std::unique_ptr<ProfileStore> store;
  std::unique_ptr<CAppSettings> settings;
};

// Checks the keys against an independent implementation. The samples cover capitals, a URL,
// accented letters with a character that needs two UTF-16 units, and the empty path.
TEST_F(History, KeysAgreeWithPythonsHashlib) {
  const wchar_t* paths[] = {L"C:\\Music\\Song.MP3", L"https://example.org/a?b=c", L"D:\\\u00c9t\u00e9\\\U0001F3B5.flac",
                            L""};
  for (const wchar_t* path : paths) {
    const std::wstring expected = PythonKey(path);
    // Separates a Python that did not run from a key that is wrong.
    ASSERT_EQ(expected.size(), 12u) << "python3 gave no key";
    EXPECT_EQ(Str(GetHistoryKeyForPath(path)), expected);
  }
  EXPECT_EQ(Str(GetHistoryKeyForPath(L"C:\\Music\\Song.MP3")), Str(GetHistoryKeyForPath(L"c:\\music\\song.mp3")));
  // Only A to Z fold: other capitals keep their case.
  EXPECT_NE(Str(GetHistoryKeyForPath(L"C:\\\u00c9.mkv")), Str(GetHistoryKeyForPath(L"C:\\\u00e9.mkv")));
  EXPECT_EQ(Str(GetHistoryKeyForDvd(42)), L"DVD42");
}

TEST_F(History, TimestampsAreIsoUtcText) {
  // The input counts milliseconds since 1970, so its last three digits become the fraction; the
  // micro variant below keeps six.
  EXPECT_EQ(Str(FormatIsoTimestamp(1714566896789)), L"2024-05-01T12:34:56.789Z");
  EXPECT_EQ(Str(FormatIsoTimestampMicro(1714566896789012)), L"2024-05-01T12:34:56.789012Z");
  EXPECT_EQ(Str(FormatIsoTimestamp(0)), L"1970-01-01T00:00:00.000Z");
}

TEST_F(History, StoredValuesReadBackInTheirUnits) {
  const struct {
    LPCWSTR name;
    LPCWSTR text;
    int number;
    bool isText;
  } values[] = {{L"Filename", L"C:\\a.mkv", 0, true},
                {L"FilePosition", nullptr, 5400000, false},
                {L"DVDPosition", L"0102030405060708090a0b0c0d0e0f10", 0, true},
                {L"abRepeat.positionA", nullptr, -1, false}};
  for (const auto& v : values) {
    if (v.isText) {
      AppWriteProfileString(L"MediaHistory\\k1", v.name, v.text);
    } else {
      AppWriteProfileInt(L"MediaHistory\\k1", v.name, v.number);
    }
  }
  MediaHistoryEntry entry;
  ASSERT_TRUE(settings->m_mediaHistory.ReadEntry(L"k1", entry));
  // Positions are stored in milliseconds and held in units of 100 nanoseconds: 5400000 * 10000 =
  // 54000000000.
  EXPECT_EQ(entry.filePosition, 54000000000LL);
  // The stored number is read as unsigned, so -1 becomes 4294967295 milliseconds and not a
  // negative position.
  EXPECT_EQ(entry.abRepeat.positionA, 4294967295LL * 10000);
  // The 32 digits are 16 bytes: eight for the disc and four for the title, both low byte first,
  // then four for the time code. The bytes 01 to 08 therefore read as 0x0807060504030201, and the
  // time code is 13 to 16.
  EXPECT_EQ(entry.dvdPosition.discId, 0x0807060504030201ull);
  EXPECT_EQ(entry.dvdPosition.title, 0x0c0b0a09u);
  EXPECT_EQ(entry.dvdPosition.timeCode[0], 13);
  EXPECT_EQ(entry.dvdPosition.timeCode[3], 16);
  // One text has 31 digits, the other 34. A wrong length drops the DVD position but not the entry,
  // which still reads successfully.
  for (LPCWSTR bad : {L"0102030405060708090a0b0c0d0e0f1", L"0102030405060708090a0b0c0d0e0f1011"}) {
    AppWriteProfileString(L"MediaHistory\\k1", L"DVDPosition", bad);
    MediaHistoryEntry other;
    ASSERT_TRUE(settings->m_mediaHistory.ReadEntry(L"k1", other));
    EXPECT_EQ(other.dvdPosition.discId, 0u);
  }
  MediaHistoryEntry none;
  EXPECT_FALSE(settings->m_mediaHistory.ReadEntry(L"missing", none));
}

TEST_F(History, AddingMovesToTheFrontAndWritesAtOnce) {
  auto& history = settings->m_mediaHistory;
  for (const wchar_t* path : {L"C:\\a.mkv", L"C:\\b.mkv", L"C:\\c.mkv"}) history.Add(Entry(path), false);
  // Keys ignore the case of A to Z, so this is the first file again: it moves to the front and the
  // history stays at three entries.
  MediaHistoryEntry again = Entry(L"C:\\A.MKV");
  again.title = L"Title A";
  // 123450000 units of 100 nanoseconds are written as 12345 milliseconds, which the check on
  // FilePosition expects.
  again.filePosition = 123450000;
  history.Add(again, true);
  ASSERT_EQ(history.entries.size(), 3u);
  EXPECT_EQ(Str(history.entries[0].title), L"Title A");
  EXPECT_EQ(Str(history.currentKey), Str(GetHistoryKeyForPath(L"c:\\a.mkv")));
  const CString section = CString(L"MediaHistory\\") + history.currentKey;
  EXPECT_EQ(AppGetProfileInt(section, L"FilePosition", 0), 12345);
  EXPECT_EQ(Str(AppGetProfileString(section, L"Title", L"")), L"Title A");
  EXPECT_EQ(StoredKeys(L"MediaHistory").size(), 3u);
  EXPECT_GT(AppGetProfileInt(L"MediaHistory", L"LastAdded", 0), 1);

  // A second instance sees the same history, newest first.
  CAppSettings other;
  other.m_mediaHistory.ReadMediaHistory();
  ASSERT_EQ(other.m_mediaHistory.entries.size(), 3u);
  EXPECT_EQ(Str(other.m_mediaHistory.entries[0].title), L"Title A");
}

// A maximum of zero must leave neither an entry in memory nor a section in the profile.
TEST_F(History, WithNoRoomAnAddedEntryLeavesNothing) {
  auto& history = settings->m_mediaHistory;
  history.maxSize = 0;
  history.Add(Entry(L"C:\\a.mkv"), false);
  EXPECT_TRUE(history.entries.empty());
  EXPECT_TRUE(StoredKeys(L"MediaHistory").empty());
}

TEST_F(History, CaptureDevicesAndExcludedPathsAreNeverAdded) {
  // The filter is split at semicolons, blanks around a word are dropped and the empty piece is
  // skipped; an empty word would otherwise match every path. Words are found anywhere in the path
  // without regard to case, so "D:\PRIVATE.mkv" is excluded by its file name.
  settings->HistoryExcludeFilter = L" Private ;;tmp";
  const struct {
    const wchar_t* path;
    bool excluded;
  } cases[] = {{L"C:\\Users\\a\\private\\x.mkv", true},
               {L"D:\\TMP\\y.mp4", true},
               {L"D:\\PRIVATE.mkv", true},
               {L"D:\\movies\\z.mkv", false},
               {L"@DEVICE:pnp:\\\\?\\usb#cam", true}};
  for (const auto& c : cases) {
    settings->m_mediaHistory.Add(Entry(c.path), true);
    MediaHistoryEntry entry;
    // Asks the profile, not the list in memory, whether the entry was written. The device path
    // holds neither filter word, so it is kept out for being a capture device.
    EXPECT_EQ(settings->m_mediaHistory.ReadEntry(GetHistoryKeyForPath(c.path), entry), !c.excluded) << c.path;
  }
  EXPECT_TRUE(settings->IsExcludedFromHistory(L"C:\\x\\tmpfile"));
  // An empty filter excludes nothing.
  settings->HistoryExcludeFilter.Empty();
  EXPECT_FALSE(settings->IsExcludedFromHistory(L"C:\\x\\tmpfile"));
}

TEST_F(History, PruningKeepsTheNewest) {
  // ISO timestamps sort as text in order of time. The fifth entry has none and counts as older
  // than the dated ones, so pruning to two leaves k2 (5 January) and k0 (3 January).
  const wchar_t* times[] = {L"2024-01-03T00:00:00.000Z", L"2024-01-01T00:00:00.000Z", L"2024-01-05T00:00:00.000Z",
                            L"2024-01-02T00:00:00.000Z", nullptr};
  for (int i = 0; i < 5; ++i) {
    const CString section = CString(L"MediaHistory\\k") + CString(std::to_wstring(i).c_str());
    AppWriteProfileString(section, L"Filename", L"f");
    if (times[i]) AppWriteProfileString(section, L"LastOpened", times[i]);
  }
  settings->PruneMediaHistory(2);
  EXPECT_EQ(StoredKeys(L"MediaHistory"), (std::vector<std::wstring>{L"k0", L"k2"}));
}

TEST_F(History, WithoutKeepHistoryReadingEmptiesBothStores) {
  settings->m_mediaHistory.Add(Entry(L"C:\\a.mkv"), false);
  settings->WritePlaylistPosition(L"C:\\list.m3u", 7);
  EXPECT_EQ(settings->ReadPlaylistPosition(L"C:\\list.m3u"), 7);
  // A playlist with no stored position starts at 0.
  EXPECT_EQ(settings->ReadPlaylistPosition(L"C:\\never.m3u"), 0);
  CAppSettings other;
  // Reading with KeepHistory off is what deletes: the entries and playlist positions written by
  // the first object must be gone from the profile afterwards.
  other.KeepHistory = false;
  other.m_mediaHistory.ReadMediaHistory();
  EXPECT_TRUE(other.m_mediaHistory.entries.empty());
  EXPECT_TRUE(StoredKeys(L"MediaHistory").empty());
  EXPECT_TRUE(StoredKeys(L"PlaylistHistory").empty());
}

// A writer that no longer exists leaves its data in the profile, while the settings under test
// never read it. Clearing must therefore work on the stored sections and not just on the entries
// in memory.
TEST_F(History, ClearingEmptiesTheStoresEvenWhenThisInstanceHoldsNothing) {
  {
    CAppSettings writer;
    writer.m_mediaHistory.Add(Entry(L"C:\\a.mkv"), false);
    writer.WritePlaylistPosition(L"C:\\list.m3u", 3);
  }
  ASSERT_TRUE(settings->m_mediaHistory.entries.empty());
  settings->MRUDub.Add(L"C:\\dub.ac3");
  SHAddToRecentDocs(SHARD_PATHW, L"Z:\\gone\\a.mkv");
  // Makes sure there is a recent document to remove; otherwise the last check would pass without
  // proof.
  ASSERT_FALSE(qmv::platform::shell::RecentDocuments().empty());
  // The player runs with COM started (the application's start-up does it).
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  settings->ClearRecentFiles();
  CoUninitialize();
  EXPECT_TRUE(StoredKeys(L"MediaHistory").empty());
  EXPECT_TRUE(StoredKeys(L"PlaylistHistory").empty());
  EXPECT_TRUE(settings->MRUDub[0].IsEmpty());
  // The taskbar's jump list goes too.
  EXPECT_TRUE(qmv::platform::shell::RecentDocuments().empty());
}

TEST_F(History, OlderRecentFilesAreConvertedOnce) {
  // In the old layout File1 is the first file of entry 1, "File1,2" its second file and "Sub1,1"
  // its first subtitle. The result is one entry with two file names and one subtitle.
  AppWriteProfileString(L"Recent File List", L"File1", L"C:\\one.mkv");
  AppWriteProfileString(L"Recent File List", L"Title1", L"One");
  AppWriteProfileString(L"Recent File List", L"File1,2", L"C:\\one-dub.ac3");
  AppWriteProfileString(L"Recent File List", L"Sub1,1", L"C:\\one.srt");
  AppWriteProfileString(L"Recent File List", L"File2", L"E:\\VIDEO_TS");
  AppWriteProfileString(L"Recent File List", L"File3", L"C:\\three.mkv");
  // Reading stops at the missing File4, which is why three entries come out and not four.
  AppWriteProfileString(L"Recent File List", L"File5", L"C:\\five.mkv");  // behind a gap
  // The same byte layout as DVDPosition: 2a in the first byte gives disc 42, and 01 in the ninth
  // gives title 1. It ends up with the VIDEO_TS entry.
  AppWriteProfileString(L"Settings", L"DVD Position 0", L"2a000000000000000100000001020304");
  // Old positions are joined to entries by file name. The one for gone.mkv has no entry to go to,
  // and its values are removed all the same.
  AppWriteProfileString(L"Settings", L"File Name 0", L"C:\\three.mkv");
  AppWriteProfileString(L"Settings", L"File Position 0", L"50000000");
  AppWriteProfileString(L"Settings", L"File Name 1", L"C:\\gone.mkv");
  AppWriteProfileString(L"Settings", L"File Position 1", L"1");

  auto& history = settings->m_mediaHistory;
  history.ReadMediaHistory();
  ASSERT_EQ(history.entries.size(), 3u);
  // The old values have to disappear, or the next reading would convert them again. The old DVD
  // position is left in place.
  EXPECT_FALSE(AppProfileValueExists(L"Recent File List", L"File1"));
  EXPECT_FALSE(AppProfileValueExists(L"Settings", L"File Name 1"));
  EXPECT_TRUE(AppProfileValueExists(L"Settings", L"DVD Position 0"));
  MediaHistoryEntry one, dvd, three;
  ASSERT_TRUE(history.ReadEntry(GetHistoryKeyForPath(L"C:\\one.mkv"), one));
  EXPECT_EQ(Str(one.title), L"One");
  EXPECT_EQ(one.fileNames.size(), 2u);
  EXPECT_EQ(one.subtitles.size(), 1u);
  // Converted entries are stored under the key of their first file name.
  ASSERT_TRUE(history.ReadEntry(GetHistoryKeyForPath(L"E:\\VIDEO_TS"), dvd));
  EXPECT_EQ(dvd.dvdPosition.discId, 42u);
  EXPECT_EQ(dvd.dvdPosition.title, 1u);
  ASSERT_TRUE(history.ReadEntry(GetHistoryKeyForPath(L"C:\\three.mkv"), three));
  // Old positions were already in units of 100 nanoseconds: 50000000 is saved as 5000 milliseconds
  // and read back without loss.
  EXPECT_EQ(three.filePosition, 50000000);
}

// Favourites.
TEST_F(History, FavouritesAreWholeListsWithoutDuplicates) {
  AppWriteProfileString(L"Favorites\\Files", L"Name0", L"a");
  AppWriteProfileString(L"Favorites\\Files", L"Name1", L"b");
  // Name2 is missing, so the reading ends before this one and finds two favourites.
  AppWriteProfileString(L"Favorites\\Files", L"Name3", L"d");
  std::vector<CString> list;
  settings->ReadFavorites(0, list);
  EXPECT_EQ(list.size(), 2u);
  // "b" is already there and is not added again, while "B" on the next line counts as a different
  // favourite.
  settings->AddFavorite(0, L"b");
  settings->AddFavorite(0, L"B");
  settings->ReadFavorites(0, list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(Str(list[2]), L"B");
  // Adding rewrites the whole section, which also removes the value left behind the gap.
  EXPECT_FALSE(AppProfileValueExists(L"Favorites\\Files", L"Name3"));
  // There is no list 3: adding to it stores nothing that can be read, and reading it empties the
  // caller's vector, which still held three items.
  settings->AddFavorite(3, L"x");
  settings->ReadFavorites(3, list);
  EXPECT_TRUE(list.empty());
  // Semicolons and backslashes inside a favourite must come back untouched.
  settings->WriteFavorites(1, {L"dvd;\\;part"});
  settings->ReadFavorites(1, list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(Str(list[0]), L"dvd;\\;part");
}

// The recent dub list.
TEST_F(History, RecentDubsMoveToTheFrontAndTakeTheProgramsFolder) {
  auto& dubs = settings->MRUDub;
  // The list holds 20 files, so the 21st pushes out the oldest, dub0.
  for (int i = 0; i < 21; ++i) dubs.Add(CString((L"C:\\dub" + std::to_wstring(i) + L".ac3").c_str()));
  EXPECT_EQ(Str(dubs[0]), L"C:\\dub20.ac3");
  EXPECT_EQ(Str(dubs[19]), L"C:\\dub1.ac3");  // dub0 fell out
  // Matches dub15 without regard to case. The file moves to the front in its new spelling, and
  // those that stood before it shift down by one, so index 6 now holds dub14.
  dubs.Add(L"c:\\DUB15.AC3");
  EXPECT_EQ(Str(dubs[0]), L"c:\\DUB15.AC3");
  EXPECT_EQ(Str(dubs[1]), L"C:\\dub20.ac3");
  EXPECT_EQ(Str(dubs[6]), L"C:\\dub14.ac3");
  dubs.Add(L"dub.ac3");
  // A bare file name is stored with the program's folder in front.
  EXPECT_EQ(Str(dubs[0]), Str(ResolveProgramRelativePath(L"dub.ac3")));
  EXPECT_NE(Str(dubs[0]), L"dub.ac3");
  // A device path and a path matching the exclusion filter are both refused, so dub.ac3 stays at
  // the front.
  dubs.Add(L"@Device:cm:{x}");
  settings->HistoryExcludeFilter = L"secret";
  dubs.Add(L"C:\\Secret\\a.ac3");
  EXPECT_EQ(Str(dubs[0]), Str(ResolveProgramRelativePath(L"dub.ac3")));
}

// Effective choices.
TEST_F(History, SubtitleRendererChoicesFollowTheVideoRenderer) {
  // A choice that the video renderer cannot serve falls back to 1: choice 2 with renderer 7 gives
  // 1, but with renderer 11 it stays 2.
  const struct {
    int choice, video, effective;
  } cases[] = {{0, 10, 1}, {0, 7, 0}, {2, 7, 1}, {2, 11, 2}, {4, 0, 4}, {1, 11, 1}};
  for (const auto& c : cases) {
    settings->SubtitleRenderer = c.choice;
    settings->DSVidRen = c.video;
    EXPECT_EQ(settings->GetEffectiveSubtitleRenderer(), c.effective) << c.choice << "/" << c.video;
  }
  EXPECT_TRUE(CAppSettings::SubtitleRendererSupportsVideoRenderer(0, 14));
  EXPECT_FALSE(CAppSettings::SubtitleRendererSupportsVideoRenderer(2, 7));
  EXPECT_FALSE(CAppSettings::SubtitleRendererSupportsVideoRenderer(3, 6));
  // Choice 1, the fallback, is accepted even with a video renderer number as unlikely as 99.
  EXPECT_TRUE(CAppSettings::SubtitleRendererSupportsVideoRenderer(1, 99));
  EXPECT_FALSE(CAppSettings::IsVideoRendererAvailable(2));
  for (int always : {0, 4, 6, 8, 9}) EXPECT_TRUE(CAppSettings::IsVideoRendererAvailable(always)) << always;
}

TEST_F(History, TheCommandLineOverrideComesBeforeTheConfiguredAudioRenderer) {
  settings->AudioRendererType = L"@device:ds:{x}";
  settings->CinemaAudioDeviceID = L"{cinema}";
  // The override is one text shared by the process and returned by reference. It has to be emptied
  // again below, both to show the configured renderer and to keep it out of later tests.
  AudioRendererOverride() = L"Null Audio Renderer (Any)";
  EXPECT_EQ(Str(settings->GetEffectiveAudioRenderer()), L"Null Audio Renderer (Any)");
  AudioRendererOverride().Empty();
  EXPECT_EQ(Str(settings->GetEffectiveAudioRenderer()), L"@device:ds:{x}");
}

}  // namespace
