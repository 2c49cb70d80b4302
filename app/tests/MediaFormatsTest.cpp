// The media format table: searches by extension, the user's extensions in the
// profile, the open dialogs' filters and the engine of a path.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/Edition.h"
#include "app/MediaFormats.h"
#include "app/ProfileStore.h"
#include "app/tests/ProfileTestFiles.h"
#include "app/tests/TestStrings.h"
#include "platform/registry/winreg.h"

using namespace profile_test;

namespace {

using qmv_app_test::Str;

// Turns the strings into std::wstring, so that whole lists can be compared with a literal vector.
std::vector<std::wstring> Strs(const std::vector<CString>& list) {
  std::vector<std::wstring> out;
  for (const CString& item : list) out.push_back(Str(item));
  return out;
}

// Each test starts from the built-in table, because it is built while an empty scratch profile is
// installed. Tests with extensions of the user's write the profile first and build the table
// again.
class MediaFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<ProfileStore>(Wide(ScratchFile("media-formats")));
    store->Clear();
    SetAppProfileStore(store.get());
    // Has to follow SetAppProfileStore, since building the table reads the user's extensions from
    // the profile.
    formats.BuildTable(false);
  }
  void TearDown() override {
    SetAppProfileStore(nullptr);
    // Removes the HideFileExt value written by the filter test, which would change the headings of
    // later filters.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced");
  }
  // Puts "(none)" in place of a null category, so that hits and misses fit in one table of
  // expected labels.
  std::wstring LabelFor(const wchar_t* ext, bool audioOnly = false) {
    const CMediaFormatCategory* category = formats.FindCategoryByExt(ext, audioOnly);
    return category ? Str(category->label) : L"(none)";
  }
  std::unique_ptr<ProfileStore> store;
  CMediaFormats formats;
};

TEST_F(MediaFormats, TheBuiltInTableListsEveryExtensionOnce) {
  ASSERT_EQ(52, formats.GetCount());
  std::set<std::wstring> seen;
  for (INT_PTR i = 0; i < formats.GetCount(); ++i) {
    for (const CString& ext : formats[i].extensions) {
      EXPECT_FALSE(ext.IsEmpty()) << Str(formats[i].label);
      // insert() reports false for an extension already seen in any category. A duplicate would
      // leave it to the order of the rows which category a search finds.
      EXPECT_TRUE(seen.insert(Str(ext)).second) << Str(ext);
    }
  }
  EXPECT_EQ(Str(formats[1].label), L"mpeg");
  EXPECT_EQ(Str(formats[1].GetDottedExtensions()), L".mpg .mpeg .mpe .m1v .m2v .mpv2 .mp2v .pva .evo .m2p");
  EXPECT_EQ(Str(formats[33].label), L"mp3");
  EXPECT_TRUE(formats[33].audioOnly);
  EXPECT_EQ(Str(formats[30].description), L"Tracker audio (Quor-MOD)");
  EXPECT_EQ(Str(formats[51].label), L"avs");
  // The avs row exists but is not associable; the search test below shows that looking up "avs"
  // does not find it either.
  EXPECT_FALSE(formats[51].associable);
}

// QMV-ZUreda's table is the main player's without the tracker modules'
// category: 51 rows in the same order, a save and a load give them back, and
// a module's extension belongs to no category.
TEST_F(MediaFormats, TheSecondEditionsTableHasNoTrackerModules) {
  // The selected edition is shared by the whole process. The destructor puts the main one back
  // even when an ASSERT leaves the test early.
  struct EditionBack {
    ~EditionBack() { SelectEdition(MainEdition()); }
  } back;
  // The expected labels are taken from the main table before the edition changes: 52 rows less
  // quormod give 51.
  std::vector<std::wstring> mainLabels;
  for (INT_PTR i = 0; i < formats.GetCount(); ++i)
    if (Str(formats[i].label) != L"quormod") mainLabels.push_back(Str(formats[i].label));
  SelectEdition(SecondEdition());
  // The first round builds the table from an empty profile; the second saves it and then loads
  // what was saved.
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved);
    if (saved) formats.BuildTable(true);
    formats.BuildTable(false);
    ASSERT_EQ(51, formats.GetCount());
    std::vector<std::wstring> labels;
    for (INT_PTR i = 0; i < formats.GetCount(); ++i) labels.push_back(Str(formats[i].label));
    EXPECT_EQ(labels, mainLabels);
    EXPECT_EQ(Str(formats[29].label), L"m4a");
    // In the main table the tracker modules hold row 30, so without them midi moves up into that
    // place.
    EXPECT_EQ(Str(formats[30].label), L"midi");
    for (const wchar_t* ext : {L"xm", L"mod", L"it", L"s3m"}) EXPECT_EQ(LabelFor(ext), L"(none)") << Str(ext);
    EXPECT_EQ(LabelFor(L"flac"), L"flac");
  }
}

// The text asked for loses its leading dots and its capitals before the search, so "..mp3" and
// "M2TS" are found, while "..." leaves nothing to look for. With audioOnly set, a video extension
// such as avi has no category.
TEST_F(MediaFormats, SearchesByExtension) {
  const struct {
    const wchar_t* ext;
    bool audioOnly;
    const wchar_t* label;
  } cases[] = {
      {L".MP3", false, L"mp3"},   {L"mp3", false, L"mp3"},         {L"..mp3", false, L"mp3"},
      {L"mp3", true, L"mp3"},     {L"avi", true, L"(none)"},       {L"avi", false, L"avi"},
      {L"rar", false, L"(none)"}, {L"avs", false, L"(none)"},      {L"", false, L"(none)"},
      {L"...", false, L"(none)"}, {L"M2TS", false, L"mpegts"},     {L"cda", true, L"audiocd"},
      {L"qmvpl", false, L"pls"},  {L"eac3", true, L"other_audio"}, {L"mkv", false, L"mkv"},
  };
  for (const auto& c : cases) EXPECT_EQ(LabelFor(c.ext, c.audioOnly), c.label) << Str(c.ext);
  // A table that was never built answers null instead of failing.
  CMediaFormats empty;
  EXPECT_EQ(empty.FindCategoryByExt(L"mp3"), nullptr);
}

TEST_F(MediaFormats, TheUsersExtensionsComeFromTheProfile) {
  // Values are split at blanks and lose their leading dots, but keep their capitals: this one
  // gives "mp3" and "MP2".
  AppWriteProfileString(L"FileFormats2", L"mp3", L"mp3 .MP2");
  AppWriteProfileString(L"FileFormats2", L"avi", L"   ");
  // The user's list replaces the built-in one: mkv gains xyz and loses mk3d, as the last two
  // checks show.
  AppWriteProfileString(L"FileFormats2", L"mkv", L" .mkv  ..xyz ");
  formats.BuildTable(false);
  const CMediaFormatCategory* mp3 = formats.FindCategoryByExt(L"mp3");
  ASSERT_NE(mp3, nullptr);
  EXPECT_EQ(Strs(mp3->extensions), (std::vector<std::wstring>{L"mp3", L"MP2"}));
  // The defaults stay beside the user's list, so the built-in extensions can still be restored.
  EXPECT_EQ(Strs(mp3->defaultExtensions), (std::vector<std::wstring>{L"mp3"}));
  EXPECT_EQ(Str(mp3->GetDottedDefaultExtensions()), L".mp3");
  // Searches lower-case only what they are asked: a stored capital never matches.
  EXPECT_EQ(LabelFor(L"mp2"), L"mpa");
  // The question is lowered to "mp2", which the mpa category lists, so the "MP2" stored under mp3
  // is passed by.
  EXPECT_EQ(LabelFor(L"MP2"), L"mpa");
  // A blank value leaves one empty extension.
  EXPECT_EQ(Strs(formats[0].extensions), (std::vector<std::wstring>{L""}));
  EXPECT_EQ(Str(formats[0].GetFilterPattern()), L"*.");
  EXPECT_EQ(LabelFor(L"avi"), L"(none)");
  EXPECT_EQ(LabelFor(L"xyz"), L"mkv");
  EXPECT_EQ(LabelFor(L"mk3d"), L"(none)");
}

TEST_F(MediaFormats, ASaveRewritesTheWholeSection) {
  // An entry that no category owns shows that the section is emptied before it is written.
  AppWriteProfileString(L"FileFormats2", L"gone", L"old");
  // Row 4 is mkv. The list is set with dots, but the profile stores it without them.
  formats[4].SetDottedExtensions(L".mkv .mka2");
  formats.BuildTable(true);
  EXPECT_EQ(Str(AppGetProfileString(L"FileFormats2", L"gone", L"(missing)")), L"(missing)");
  EXPECT_EQ(Str(AppGetProfileString(L"FileFormats2", L"mpeg", L"")), L"mpg mpeg mpe m1v m2v mpv2 mp2v pva evo m2p");
  EXPECT_EQ(Str(AppGetProfileString(L"FileFormats2", L"mkv", L"")), L"mkv mka2");
  EXPECT_EQ(Str(AppGetProfileString(L"FileFormats2", L"avs", L"")), L"avs");
  CMediaFormats reloaded;
  reloaded.BuildTable(false);
  EXPECT_EQ(Str(reloaded[4].GetDottedExtensions()), L".mkv .mka2");
  // A saved change does not touch the built-in defaults.
  EXPECT_EQ(Str(reloaded[4].GetDottedDefaultExtensions()), L".mkv .mk3d");
}

TEST_F(MediaFormats, OpenFiltersPairEveryDescriptionWithItsPatterns) {
  // Explorer's HideFileExt setting decides whether the heading lists sample patterns. The rest of
  // the filter must be the same in both rounds.
  for (const bool hiding : {false, true}) {
    SCOPED_TRACE(hiding);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                              nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    const DWORD value = hiding ? 1 : 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(key, L"HideFileExt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)));
    RegCloseKey(key);
    EXPECT_EQ(IsExplorerHidingExtensions(), hiding);

    CString filter;
    std::vector<CString> masks;
    formats.BuildAudioOpenFilter(filter, masks);
    std::vector<std::wstring> parts;
    std::wstring text = Str(filter);
    // Splits at each bar and keeps empty pieces. The loop allows start to equal the length, so
    // that a text ending in a bar still yields its last empty piece: "a||" gives "a", "" and "".
    for (size_t start = 0; start <= text.size();) {
      const size_t bar = text.find(L'|', start);
      parts.push_back(text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start));
      if (bar == std::wstring::npos) break;
      start = bar + 1;
    }
    // heading, all patterns, 28 pairs, "All files", "*.*", then the two empty
    // texts around the final "||".
    ASSERT_EQ(parts.size(), 2u + 2 * 28 + 2 + 2);
    EXPECT_EQ(parts[0], hiding ? L"Audio files (all types)" : L"Audio files (all types) (*.mp3;*.aac;*.wav;...)");
    EXPECT_EQ(parts[1].substr(0, 19), L"*.3ga;*.ac3;*.dts;*");
    EXPECT_EQ(parts[1].substr(parts[1].size() - 12), L"*.dsf;*.eac3");
    EXPECT_EQ(parts[2], L"3GA");
    EXPECT_EQ(parts[3], L"*.3ga");
    // The 28th and last pair starts at 2 + 2 * 27 = 56.
    EXPECT_EQ(parts[56], L"Other Audio");
    EXPECT_EQ(parts[58], L"All files (*.*)");
    EXPECT_EQ(parts[59], L"*.*");
    EXPECT_EQ(text.substr(text.size() - 2), L"||");
    // One mask per entry of the dialog: all patterns together, 28 categories and "*.*".
    ASSERT_EQ(masks.size(), 30u);
    EXPECT_EQ(Str(masks[0]), parts[1]);
    EXPECT_EQ(Str(masks[1]), L"*.3ga");
    EXPECT_EQ(Str(masks[29]), L"*.*");
  }
  CString filter;
  std::vector<CString> masks;
  formats.BuildOpenFilter(filter, masks);
  // All 52 categories are in this filter, avs included, between the combined entry and "All
  // files".
  EXPECT_EQ(masks.size(), 54u);
  EXPECT_EQ(Str(filter).find(L"Media files (all types)|*.avi;*.mpg;"), 0u);
  EXPECT_NE(Str(filter).find(L"|AviSynth Script|*.avs|All files (*.*)|*.*||"), std::wstring::npos);
}

// Engine 3 is chosen for the extension swf, with capitals and a trailing blank ignored. A folder
// named a.swf must not count, and any other path here, even an empty one, gets engine 0.
TEST_F(MediaFormats, TheEngineFollowsTheFileNamesExtension) {
  const struct {
    const wchar_t* path;
    int engine;
  } cases[] = {
      {L"C:\\a\\movie.SWF ", 3}, {L"C:\\a.swf\\movie.mp4", 0}, {L"C:\\a.swf\\movie", 0}, {L"movie.swf", 3}, {L"", 0}};
  for (const auto& c : cases) EXPECT_EQ(CMediaFormats::GetEngineForPath(c.path), c.engine) << Str(c.path);
}

TEST(JoinList, PutsTheSeparatorBetweenTexts) {
  EXPECT_EQ(Str(JoinList({}, L';')), L"");
  EXPECT_EQ(Str(JoinList({CString(L"a")}, L';')), L"a");
  // An empty text in the middle keeps its place, so two separators stand next to each other.
  EXPECT_EQ(Str(JoinList({CString(L"a"), CString(L""), CString(L"c")}, L';')), L"a;;c");
}

}  // namespace
