// The settings model against a real profile: a registry key or an INI file,
// written by the save and read back by the load as the next start would.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/tests/ProfileTestFiles.h"
#include "app/tests/TestStrings.h"
#include "common/PathTextHelpers.h"
#include "filters/audio/placid/Settings.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

using namespace profile_test;

namespace {

using qmv_app_test::Str;

// The frequency follows the index, 474000 for 0 and 482000 for 1, so two channels differ in more
// than their names.
DigitalChannel Channel(LPCWSTR name, int index) {
  DigitalChannel channel;
  channel.name = name;
  channel.index = index;
  channel.frequency = 474000 + 8000 * static_cast<ULONG>(index);
  return channel;
}

// Channels are compared through their stored text form, which also makes a mismatch readable in
// the test output.
std::vector<std::wstring> Lines(const std::vector<DigitalChannel>& channels) {
  std::vector<std::wstring> lines;
  for (const auto& channel : channels) lines.push_back(Str(channel.ToString()));
  return lines;
}
// RECT has no comparison operator of its own; as a vector its sides can be compared and printed by
// the test framework.
std::vector<LONG> Sides(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

enum class Mode { Registry, Ini };

// Installs a fresh store of the given mode as the application's profile.
class Profile {
 public:
  // The registry store also starts from an INI path and is then switched over. Clear comes after
  // the switch, so that it empties the place the test will really use. Clearing also matters for
  // tests that build a Profile of the same name in a loop: values left by an earlier round would
  // otherwise be read by the next.
  explicit Profile(Mode mode, const std::string& name) {
    if (mode == Mode::Ini) {
      m_store = std::make_unique<ProfileStore>(Wide(ScratchFile("settings-" + name)));
      m_store->Clear();
    } else {
      m_store = std::make_unique<ProfileStore>(Wide(ScratchFile("settings-reg-" + name, "none.ini")));
      m_store->ChangeLocation(false, false);
      m_store->Clear();
    }
    SetAppProfileStore(m_store.get());
  }
  // The store is emptied and detached before the member is destroyed, so the application is not
  // left with a pointer to a dead store.
  ~Profile() {
    m_store->Clear();
    SetAppProfileStore(nullptr);
  }
  // The reference is good until Reopen, which may replace the store.
  ProfileStore& store() { return *m_store; }
  // The next start reads what is on disk, not what the store caches.
  void Reopen() {
    // A registry store stays as it is; the rest of this method deals with the INI file.
    if (m_store->IsRegistry()) return;
    // Pending changes have to reach the file before the new store reads it.
    m_store->Flush(true);
    const CString path = m_store->GetIniPath();
    // Detached first, because the assignment below destroys the old store while the application
    // would still point to it. The path was copied out beforehand for the same reason.
    SetAppProfileStore(nullptr);
    m_store = std::make_unique<ProfileStore>(path);
    SetAppProfileStore(m_store.get());
  }

 private:
  std::unique_ptr<ProfileStore> m_store;
};

// Reads whichever store is installed at the time of the call, so a Profile must be alive. The
// values are copied into the model, and later changes to the store do not show in it.
std::unique_ptr<CAppSettings> Loaded() {
  auto s = std::make_unique<CAppSettings>();
  s->LoadSettings();
  return s;
}

// A value off each default that every load rule keeps.
void Mutate(bool& value) { value = !value; }
// One step from the default keeps a number close to it, where a larger jump could leave the
// accepted range and be replaced by the load.
void Mutate(int& value) { value += 1; }
// The sum is an int by promotion, hence the cast back.
void Mutate(WORD& value) { value = static_cast<WORD>(value + 1); }
// The prefix carries an accented letter and a character beyond the 16-bit range, so the round trip
// also covers the text encoding of the store.
void Mutate(CString& value) { value = CString(L"v\u00fc\U0001F600-") + value + L"-x"; }

// Values the load sets whatever the profile holds.
const std::set<std::wstring> kForced = {L"RememberWindowPos",    L"RememberWindowSize",    L"D3DFullScreen",
                                        L"CinemaOutput",         L"CinemaExclusiveAudio",  L"EnableCoverArt",
                                        L"RenderSSAUsingLibass", L"PreSizeShadersEnabled", L"PostSizeShadersEnabled",
                                        L"UpdaterAutoCheck"};

// The parameter picks the kind of store, so each test of this suite runs once against the registry
// and once against an INI file.
class SettingsRoundTrip : public ::testing::TestWithParam<Mode> {};

TEST_P(SettingsRoundTrip, EveryValueOffItsDefaultReloadsEqual) {
  Profile profile(GetParam(), "roundtrip");
  // Loaded from the still empty profile and left untouched, this copy supplies the expected result
  // for the values in kForced.
  const auto base = Loaded();
  auto first = Loaded();
  CAppSettings& a = *first;
#define QMV_KIND_B bool
// The included list expands this macro once per value, so a value added to the list is mutated
// here and checked below without an edit to this test. The macro must be undefined after each
// pass, because the second pass gives it another body.
#define QMV_VALUE(kind, name, section, def) Mutate(a.name);
#include "app/AppSettingsValues.h"
#undef QMV_VALUE
// The renderer list uses two macros: one for values held in m_rendererSettings, the other for
// values held directly in the settings model.
#define QMV_RECORD_VALUE(kind, name, def) Mutate(a.m_rendererSettings.name);
#define QMV_MODEL_VALUE(kind, name, def) Mutate(a.name);
#include "app/AppRendererValues.h"
#undef QMV_RECORD_VALUE
#undef QMV_MODEL_VALUE
// The digital TV list gets the same treatment, with its values held directly in the model.
#define QMV_DVB_VALUE(kind, name, def) Mutate(a.name);
#include "app/AppDvbValues.h"
#undef QMV_DVB_VALUE
  // The hand-set values come after the generic passes, so they win over any mutation of the same
  // member. The pair 33 and 90 is in order and inside the limits of 25 and 100 that the load
  // applies, so it must come back unchanged.
  a.AutoFitFactorMin = 33;
  a.AutoFitFactorMax = 90;
  a.DefaultToolbarSize = 32;
  a.RememberWindowPos = true;  // the rectangle is written only while remembered
  // 800 by 600 is large enough for the load to accept; a rectangle 249 wide is refused in
  // FormsOfTheirOwn.
  a.LastWindowRect = CRect(10, 20, 810, 620);
  a.OSDFont = L"Noto Sans";
  a.AudioRendererType = L"@device:ds:{ABC}";
  a.SnapshotPath = L"/pictures/\u00e9t\u00e9";
  a.OpenTypeLangHint = "deu";
  // A single changed cell is enough, since the whole matrix is compared after the reload.
  a.SpeakerToChannelMapping[5][7] = 0x1234;
  a.ButtonLeft = 830;
  // Zero is a valid command and must come back as zero, not as the default command of the button.
  a.ButtonRight = 0;
  a.WheelLeft = {1, 2, 3, 4};
  a.m_rendererSettings.CycleDelta = 0.25;
  a.m_rendererSettings.ControlLimit = -3.5;
  a.m_pnspresets = {L"One,0.5,0.5,1.0,1.0", L"Two,0.1,0.2,0.3,0.4"};
  a.m_DVBChannels = {Channel(L"channel zero", 0), Channel(L"channel one", 1)};
  // Every switch is flipped from its loaded state, so the later comparison is made against this
  // model and not against a constant.
  for (bool& on : a.SrcFilters) on = !on;
  a.TraFilters[53] = false;
  a.m_pPlacidSettings->SetCrossfeedEnabled(TRUE);
  // The save writes because this model has been loaded before; an unloaded one writes nothing, as
  // the next test shows.
  a.SaveSettings(false);

  // For an INI file this drops the cached store, so the second load depends on what the save
  // really put into the file.
  profile.Reopen();
  auto second = Loaded();
  const CAppSettings& b = *second;
// This second body compares instead of mutating. A name in kForced must equal the untouched base
// although a changed value was saved; the others must equal the saved model. The name is turned
// into a wide string for the lookup, so the entries of kForced must be spelled exactly like the
// members.
#define QMV_VALUE(kind, name, section, def)                              \
  if (kForced.count(L## #name)) {                                        \
    EXPECT_TRUE(b.name == base->name) << "forced value " #name " moved"; \
  } else {                                                               \
    EXPECT_TRUE(b.name == a.name) << #name;                              \
  }
#include "app/AppSettingsValues.h"
#undef QMV_VALUE
#define QMV_RECORD_VALUE(kind, name, def) EXPECT_TRUE(b.m_rendererSettings.name == a.m_rendererSettings.name) << #name;
#define QMV_MODEL_VALUE(kind, name, def) EXPECT_TRUE(b.name == a.name) << #name;
#include "app/AppRendererValues.h"
#undef QMV_RECORD_VALUE
#undef QMV_MODEL_VALUE
#define QMV_DVB_VALUE(kind, name, def) EXPECT_TRUE(b.name == a.name) << #name;
#include "app/AppDvbValues.h"
#undef QMV_DVB_VALUE
  EXPECT_EQ(b.AutoFitFactorMin, 33);
  EXPECT_EQ(b.AutoFitFactorMax, 90);
  EXPECT_EQ(b.DefaultToolbarSize, 32);
  EXPECT_EQ(Sides(b.LastWindowRect), (std::vector<LONG>{10, 20, 810, 620}));
  // The load sets this flag when it accepts a stored rectangle; it stays false for an empty
  // profile or a rectangle that is too small.
  EXPECT_TRUE(b.LastWindowRectStored);
  EXPECT_EQ(Str(b.OSDFont), L"Noto Sans");
  EXPECT_EQ(Str(b.AudioRendererType), L"@device:ds:{ABC}");
  EXPECT_EQ(Str(b.SnapshotPath), L"/pictures/\u00e9t\u00e9");
  EXPECT_STREQ(b.OpenTypeLangHint.GetString(), "deu");
  // Compared byte by byte, so the untouched cells must survive along with the changed one.
  EXPECT_EQ(std::memcmp(b.SpeakerToChannelMapping, a.SpeakerToChannelMapping, sizeof(a.SpeakerToChannelMapping)), 0);
  EXPECT_EQ(b.ButtonLeft, 830u);
  EXPECT_EQ(b.ButtonRight, 0u);
  EXPECT_EQ(b.WheelLeft, (MouseCommands{1, 2, 3, 4}));
  EXPECT_EQ(b.m_rendererSettings.CycleDelta, 0.25);
  EXPECT_EQ(b.m_rendererSettings.ControlLimit, -3.5);
  EXPECT_EQ(b.m_pnspresets, a.m_pnspresets);
  EXPECT_EQ(Lines(b.m_DVBChannels), Lines(a.m_DVBChannels));
  for (size_t i = 0; i < kSourceFilterCount; ++i) EXPECT_EQ(b.SrcFilters[i], a.SrcFilters[i]) << i;
  EXPECT_FALSE(b.TraFilters[53]);
  EXPECT_TRUE(b.m_pPlacidSettings->GetCrossfeedEnabled());
  // The load settles on 11 here, as it also does for a stored 3 or 4 in other tests.
  EXPECT_EQ(b.DSVidRen, 11);
}

// No LoadSettings call is made, so the save must not put the model's unread values over the user's
// profile. The section list proves that nothing at all was written, not merely that Volume is
// missing.
TEST_P(SettingsRoundTrip, ASaveBeforeTheLoadWritesNothing) {
  Profile profile(GetParam(), "unloaded");
  CAppSettings settings;
  settings.Volume = 3;
  settings.SaveSettings(false);
  std::vector<CString> sections;
  profile.store().ListSections(&sections);
  EXPECT_TRUE(sections.empty());
  EXPECT_FALSE(AppProfileValueExists(L"Settings", L"Volume"));
}

INSTANTIATE_TEST_SUITE_P(BothStores, SettingsRoundTrip, ::testing::Values(Mode::Registry, Mode::Ini));

// These literals pin what the load yields when no value is stored. A default changed on purpose
// has to be changed here too.
TEST(SettingsLoad, AnEmptyProfileGivesTheLoadDefaults) {
  Profile profile(Mode::Ini, "defaults");
  auto s = Loaded();
  EXPECT_EQ(s->OSDSize, 18);
  EXPECT_TRUE(s->UseSearchInFolder);
  EXPECT_FALSE(s->DisableInternalSubtitles);
  EXPECT_EQ(s->SPCSize2, 0);
  EXPECT_EQ(s->RebuildFilterGraph, 2);
  EXPECT_EQ(s->StopFilterGraph, 2);
  EXPECT_EQ(s->AutoFitFactorMin, 40);
  EXPECT_EQ(s->AutoFitFactorMax, 80);
  EXPECT_EQ(s->Priority, 32768);
  EXPECT_EQ(s->InterfaceLanguage, 0);
  EXPECT_TRUE(s->WebServerLocalhostOnly);
  EXPECT_EQ(Str(s->VidDispName), L"dummy");
  EXPECT_EQ(Str(s->AudDispName), L"dummy");
  EXPECT_EQ(Str(s->SubtitlePaths), L".;.\\subtitles;.\\subs");
  EXPECT_EQ(Str(s->SubtitlesProviders), L"<|OpenSubtitles2|||0|0|><|podnapisi|||0|0|>");
  EXPECT_EQ(Str(s->WinLircAddr), L"127.0.0.1:8765");
  EXPECT_EQ(Str(s->AudioRendererType), L"QMV Audio Renderer");
  EXPECT_EQ(s->WheelUp, (MouseCommands{907, 904, 0, 904}));
  EXPECT_EQ(s->WheelDown, (MouseCommands{908, 903, 0, 903}));
  // The fallback rectangle is 800 wide and 720 high.
  EXPECT_EQ(Sides(s->LastWindowRect), (std::vector<LONG>{100, 100, 900, 820}));
  EXPECT_FALSE(s->LastWindowRectStored) << "a new profile remembers no size";
  EXPECT_EQ(s->DefaultToolbarSize, 24);
  EXPECT_EQ(s->m_pnspresets.size(), 5u);
  EXPECT_EQ(Str(s->m_pnspresets[0]), L"Scale to 16:9 TV,0.500,0.500,1.000,1.333");
  EXPECT_EQ(Str(s->m_pnspresets[4]), L"3D TB  > 2D,0.5,1.0,1.0,2.0");
  EXPECT_FALSE(s->SrcFilters[1]);   // SRC_ASF
  EXPECT_FALSE(s->TraFilters[47]);  // TRA_V210_V410
  EXPECT_TRUE(s->TraFilters[53]);
  // The first comparison ties the load to the builder; the cells below then pin the builder
  // itself, as both could otherwise change together unnoticed.
  SpeakerToChannelMatrix builtIn;
  CAppSettings::BuildDefaultSpeakerMatrix(builtIn);
  EXPECT_EQ(std::memcmp(s->SpeakerToChannelMapping, builtIn, sizeof(builtIn)), 0);
  // The sampled cells fit one pattern: a cell holds the bit of its first index when the second
  // index is at least as large, and 0 otherwise. So [4][5] is 1 shifted by 4, which is 16, and
  // [4][3] is 0.
  EXPECT_EQ(builtIn[0][0], 1u);
  EXPECT_EQ(builtIn[0][1], 1u);
  EXPECT_EQ(builtIn[4][5], 16u);
  EXPECT_EQ(builtIn[4][3], 0u);
  EXPECT_EQ(builtIn[17][17], 1u << 17);
  EXPECT_TRUE(s->IsInitialised());
}

TEST(SettingsLoad, TheStoredInterfaceLanguageIsKept) {
  Profile profile(Mode::Ini, "language");
  // A value other than the default of 0 shows that the stored language is really read.
  AppWriteProfileInt(L"Settings", L"InterfaceLanguage", 0x0407);
  EXPECT_EQ(Loaded()->InterfaceLanguage, 0x0407);
}

// The stored pair, followed by the pair the load should make of it.
struct FitCase {
  int min, max, wantMin, wantMax;
};

TEST(SettingsLoad, FitFactorsAreClampedAsAPair) {
  // For 90 and 50 the minimum is pulled down to the maximum, and 10 and 10 are both raised to 25.
  // For 150 and 200 the maximum is cut to 100 while the minimum stays 150, so the loaded minimum
  // can exceed the loaded maximum.
  const FitCase cases[] = {{90, 50, 50, 50}, {10, 10, 25, 25}, {150, 200, 150, 100}, {30, 70, 30, 70}};
  for (const FitCase& c : cases) {
    Profile profile(Mode::Ini, "fit");
    AppWriteProfileInt(L"Settings", L"AutoFitFactorMin", c.min);
    AppWriteProfileInt(L"Settings", L"AutoFitFactorMax", c.max);
    auto s = Loaded();
    EXPECT_EQ(s->AutoFitFactorMin, c.wantMin) << c.min << "," << c.max;
    EXPECT_EQ(s->AutoFitFactorMax, c.wantMax) << c.min << "," << c.max;
  }
}

// Just the older single value is stored, so 60 serves as minimum and maximum alike. The save
// removes it, and from then on the two newer values stand alone.
TEST(SettingsLoad, TheOlderFitFactorIsTheDefaultOfBothAndGoesAtTheSave) {
  Profile profile(Mode::Ini, "fit-legacy");
  AppWriteProfileInt(L"Settings", L"AutoFitFactor", 60);
  auto s = Loaded();
  EXPECT_EQ(s->AutoFitFactorMin, 60);
  EXPECT_EQ(s->AutoFitFactorMax, 60);
  s->SaveSettings(false);
  EXPECT_FALSE(AppProfileValueExists(L"Settings", L"AutoFitFactor"));
}

// One stored value and what the load makes of it.
struct RuleCase {
  LPCWSTR section;
  LPCWSTR name;
  LPCWSTR text;  // stored as a string when set
  int number;    // stored as an integer otherwise
  // A pointer to member lets one loop check many fields, provided they are plain ints.
  int CAppSettings::*member;
  int want;
};

TEST(SettingsLoad, ValuesOutsideTheirRangeTakeTheirFallback) {
  // The rules come in two kinds. Some values fall back to a default, such as a seek bar height of
  // 65 becoming 16 while 8 is kept. Others go to the nearest limit: a preamp of -40 becomes -15,
  // and preview sizes of 2 and 90 become 5 and 40.
  const RuleCase cases[] = {
      {L"Settings", L"SpeedStep", nullptr, -1, &CAppSettings::SpeedStep, 75},
      {L"Settings", L"TimeOnSeekBar", nullptr, 3, &CAppSettings::TimeOnSeekBar, 0},
      {L"Settings", L"CustomPresetControlState", nullptr, 0x3F, &CAppSettings::CustomPresetControlState, 0x1F},
      {L"Settings", L"CustomPresetCaption", nullptr, 4, &CAppSettings::CustomPresetCaption, 1},
      {L"Settings", L"StartupPreset", nullptr, 5, &CAppSettings::StartupPreset, 0},
      {L"Settings", L"SecondarySubVerPos", nullptr, 101, &CAppSettings::SecondarySubVerPos, 8},
      {L"Settings", L"SubDelayInterval", nullptr, 9, &CAppSettings::SubDelayInterval, 500},
      {L"Settings", L"ModernSeekbarHeight", nullptr, 65, &CAppSettings::ModernSeekbarHeight, 16},
      {L"Settings", L"ModernSeekbarHeight", nullptr, 8, &CAppSettings::ModernSeekbarHeight, 8},
      {L"Settings", L"ModernThemeStyle", nullptr, 3, &CAppSettings::ModernThemeStyle, 0},
      {L"Settings", L"FullscreenDelay", nullptr, 501, &CAppSettings::FullscreenDelay, 0},
      {L"Settings", L"VerticalAlignVideo", nullptr, 3, &CAppSettings::VerticalAlignVideo, 0},
      {L"Settings", L"ReplayGainMode", nullptr, 7, &CAppSettings::ReplayGainMode, 2},
      {L"Settings", L"ReplayGainPreamp", nullptr, -40, &CAppSettings::ReplayGainPreamp, -15},
      {L"Settings", L"SeekPreviewSize", nullptr, 2, &CAppSettings::SeekPreviewSize, 5},
      {L"Settings", L"SeekPreviewSize", nullptr, 90, &CAppSettings::SeekPreviewSize, 40},
      {L"Settings", L"RememberPosForLongerThan", nullptr, -1, &CAppSettings::RememberPosForLongerThan, 5},
      {L"Settings", L"UpdaterDelay", nullptr, 0, &CAppSettings::UpdaterDelay, 1},
      {L"Settings", L"JpegQuality", nullptr, 19, &CAppSettings::JpegQuality, 90},
      {L"Settings", L"RecentFilesNumber", nullptr, -4, &CAppSettings::RecentFilesNumber, 0},
      {L"Settings", L"SubtitleRenderer", nullptr, 3, &CAppSettings::SubtitleRenderer, 0},
      {L"Settings", L"DSVidRen", nullptr, 4, &CAppSettings::DSVidRen, 11},
      {L"Settings", L"SPCMaxResX", nullptr, 599, &CAppSettings::SPCMaxResX, 2560},
      {L"Toolbars\\PlayerToolBar", L"DefaultToolbarSize", nullptr, 12, &CAppSettings::DefaultToolbarSize, 24},
  };
  for (const RuleCase& c : cases) {
    // A new profile for each row clears the value of the row before, so one rule cannot influence
    // the next.
    Profile profile(Mode::Ini, "rules");
    // The rows above leave the text null and so store their number.
    if (c.text) {
      AppWriteProfileString(c.section, c.name, c.text);
    } else {
      AppWriteProfileInt(c.section, c.name, c.number);
    }
    auto s = Loaded();
    EXPECT_EQ((*s).*(c.member), c.want) << Str(CString(c.name)) << " " << c.number;
  }
}

TEST(SettingsLoad, FormsOfTheirOwn) {
  Profile profile(Mode::Ini, "forms");
  // At 249 by 600 the width is too small, so the whole rectangle is dropped in favour of the
  // default one.
  const RECT small = {0, 0, 249, 600};
  AppWriteProfileBinary(L"Settings", L"LastWindowRect", reinterpret_cast<const BYTE*>(&small), sizeof(small));
  const double shortDelta = 5;
  // Just 4 of the 8 bytes of the double are stored. The load must not build a number from half a
  // value, and takes 0.0012 instead.
  AppWriteProfileBinary(L"Settings", L"CycleDelta", reinterpret_cast<const BYTE*>(&shortDelta), 4);
  // The bytes are all 0xFF, so even a partial copy of this block would show as a difference from
  // the built-in matrix.
  std::vector<BYTE> matrix(1292, 0xFF);
  AppWriteProfileBinary(L"Settings", L"SpeakerToChannelMapping", matrix.data(), 1292);
  // The load does not keep 909 and returns 889.
  AppWriteProfileString(L"Mouse", L"ButtonLeft", L"909");
  // The last part is not a number, and the valid 1 and 2 before it are dropped as well: the button
  // gets its full default set.
  AppWriteProfileString(L"Mouse", L"ButtonX1", L"1;2;x");
  AppWriteProfileString(L"Settings", L"OSDFont", L"abcdefghijklmnopqrstuvwxyz012345");
  AppWriteProfileString(L"Settings", L"AudioRendererType", L"@DEVICE:DS:{X}");
  AppWriteProfileInt(L"Settings", L"SubtitleRenderer", 3);
  auto s = Loaded();
  EXPECT_EQ(Sides(s->LastWindowRect), (std::vector<LONG>{100, 100, 900, 820}));
  EXPECT_FALSE(s->LastWindowRectStored) << "a rectangle too small is no remembered size";
  EXPECT_EQ(s->m_rendererSettings.CycleDelta, 0.0012);
  SpeakerToChannelMatrix builtIn;
  CAppSettings::BuildDefaultSpeakerMatrix(builtIn);
  EXPECT_EQ(std::memcmp(s->SpeakerToChannelMapping, builtIn, sizeof(builtIn)), 0);
  EXPECT_EQ(s->ButtonLeft, 889u);
  EXPECT_EQ(s->ButtonX1, (MouseCommands{921, 0, 0, 0}));
  // The stored name has 26 letters and 6 digits, 32 characters in all, and must not be kept. The
  // check looks at the length alone, so it does not depend on which font is taken instead.
  EXPECT_NE(s->OSDFont.GetLength(), 32);
  // The upper-case spelling comes back as it was stored.
  EXPECT_EQ(Str(s->AudioRendererType), L"@DEVICE:DS:{X}");
  EXPECT_TRUE(s->RenderSSAUsingLibass);
}

// Whatever zoom was stored, the model ends at 1.0 in both directions, and the next save removes
// the stored value as well.
TEST(SettingsLoad, APanAndScanZoomIsNeverKeptPastTheLoad) {
  for (LPCWSTR zoom : {L"0.195,1.0", L"1.5,2.0"}) {
    Profile profile(Mode::Ini, "zoom");
    AppWriteProfileString(L"Settings", L"PanScanZoom", zoom);
    auto s = Loaded();
    EXPECT_FALSE(s->bRememberZoomLevel);
    EXPECT_EQ(s->dZoomX, 1.0);
    EXPECT_EQ(s->dZoomY, 1.0);
    s->SaveSettings(false);
    EXPECT_FALSE(AppProfileValueExists(L"Settings", L"PanScanZoom"));
  }
}

// The video presenters read the subtitle buffer and animation values the load
// found (the run-time values they hold themselves are left alone), and again
// when a changed model is applied.
TEST(SettingsLoad, SubtitleBufferValuesReachThePresenters) {
  struct Stored {
    LPCWSTR name;
    int value;
  };
  struct Case {
    // Integers written to the profile before the load; values left out take the load's defaults.
    std::vector<Stored> stored;
    // Filled by position in the cases: size, maximum width and height, animation disabled, render
    // point without animation, animation rate, dropping allowed.
    SubPicQueueSettings queue;
    bool srtUsingLibass;
    int evrOutputRange;
  };
  // The cases go from nothing stored, through the size alone, to every listed value away from its
  // default, so a value that is not passed on shows up in the last one.
  const Case cases[] = {
      {{}, {0, 2560, 1440, false, 50, 100, true}, false, 0},
      {{{L"SPCSize2", 7}}, {7, 2560, 1440, false, 50, 100, true}, false, 0},
      {{{L"SPCSize2", 3},
        {L"SPCMaxResX", 1920},
        {L"SPCMaxResY", 1080},
        {L"DisableSubtitleAnimation", 1},
        {L"RenderAtWhenSubtitleAnimationIsDisabled", 30},
        {L"SubtitleAnimationRate", 60},
        {L"AllowDroppingSubpic", 0},
        {L"RenderSRTUsingLibass", 1},
        {L"EVROutputRange", 1}},
       {3, 1920, 1080, true, 30, 60, false},
       true,
       1},
  };
  // The presenter settings belong to the whole process, so they are put back at the end. The loop
  // uses just EXPECT checks, which do not leave the test early, so the restore is reached after a
  // failed check too.
  const SubPicPresenterSettings before = GetSubPicPresenterSettings();
  for (const Case& c : cases) {
    SubPicPresenterSettings running;
    // A queue size of 99 must be replaced by the load, whereas the offset of 12 and the version
    // text must survive it.
    running.queue.nSize = 99;
    running.verticalSubtitleOffset = 12;
    running.versionText = L"9.9";
    SetSubPicPresenterSettings(running);
    Profile profile(Mode::Ini, "presenter");
    for (const Stored& v : c.stored) AppWriteProfileInt(L"Settings", v.name, v.value);
    auto s = Loaded();
    const SubPicPresenterSettings got = GetSubPicPresenterSettings();
    EXPECT_EQ(got.queue.nSize, c.queue.nSize);
    EXPECT_EQ(got.queue.nMaxResX, c.queue.nMaxResX);
    EXPECT_EQ(got.queue.nMaxResY, c.queue.nMaxResY);
    EXPECT_EQ(got.queue.bDisableSubtitleAnimation, c.queue.bDisableSubtitleAnimation);
    EXPECT_EQ(got.queue.nRenderAtWhenAnimationIsDisabled, c.queue.nRenderAtWhenAnimationIsDisabled);
    EXPECT_EQ(got.queue.nAnimationRate, c.queue.nAnimationRate);
    EXPECT_EQ(got.queue.bAllowDroppingSubpic, c.queue.bAllowDroppingSubpic);
    EXPECT_TRUE(got.renderSSAUsingLibass);  // this edition always renders SSA through libass
    EXPECT_EQ(got.renderSRTUsingLibass, c.srtUsingLibass);
    EXPECT_EQ(got.evrOutputRange, c.evrOutputRange);
    EXPECT_EQ(got.verticalSubtitleOffset, 12);
    EXPECT_EQ(got.versionText, L"9.9");

    // The model is changed without a save or a new load, so the new numbers can reach the
    // presenters just through the apply call. Adding 5 guarantees a size that differs from the one
    // already there.
    s->SPCSize2 = c.queue.nSize + 5;
    s->SubtitleAnimationRate = 25;
    s->ApplySubPicPresenterSettings();
    EXPECT_EQ(GetSubPicPresenterSettings().queue.nSize, c.queue.nSize + 5);
    EXPECT_EQ(GetSubPicPresenterSettings().queue.nAnimationRate, 25);
  }
  SetSubPicPresenterSettings(before);
}

TEST(SettingsSave, TheWindowRectangleStaysWhenNeitherPositionNorSizeIsRemembered) {
  Profile profile(Mode::Ini, "rect");
  // Large enough to be accepted by the load, and different from the rectangle set on the model
  // below, so an unwanted write would show.
  const RECT stored = {1, 2, 801, 602};
  AppWriteProfileBinary(L"Settings", L"LastWindowRect", reinterpret_cast<const BYTE*>(&stored), sizeof(stored));
  auto s = Loaded();
  s->RememberWindowPos = false;
  s->RememberWindowSize = false;
  s->LastWindowRect = CRect(5, 5, 905, 705);
  s->SaveSettings(false);
  // The read hands over an array that the caller must release with delete[].
  BYTE* data = nullptr;
  UINT bytes = 0;
  // These two stop the test on failure, because the comparison below needs a valid buffer of 16
  // bytes, four sides of 4 bytes each.
  ASSERT_TRUE(AppGetProfileBinary(L"Settings", L"LastWindowRect", &data, &bytes));
  ASSERT_EQ(bytes, 16u);
  EXPECT_EQ(std::memcmp(data, &stored, 16), 0);
  delete[] data;
}

TEST(SettingsSave, ListSectionsHoldExactlyTheCurrentLists) {
  Profile profile(Mode::Ini, "lists");
  // Four old channels are stored and two are saved later, so the entries 2 and 3 must disappear
  // and not merely 0 and 1 be overwritten.
  for (int i = 0; i < 4; ++i) AppWriteProfileString(L"DVBConfiguration2", CString(std::to_wstring(i).c_str()), L"old");
  // A name that is no channel number shows that the section is cleared as a whole.
  AppWriteProfileString(L"DVBConfiguration2", L"Stray", L"x");
  AppWriteProfileString(L"Settings\\PnSPresets", L"Preset7", L"old");
  auto s = Loaded();
  s->m_DVBChannels = {Channel(L"a", 0), Channel(L"b", 1)};
  s->m_pnspresets = {L"p"};
  // Added in the order b, a, c on purpose: the save must number the presets by name, a, b, c.
  s->m_Shaders[L"b"] = {L"b-pre", L"b-post"};
  s->m_Shaders[L"a"] = {L"a-pre", L"a-post"};
  s->m_Shaders[L"c"] = {L"c-pre", L"c-post"};
  s->SaveSettings(false);

  std::vector<CString> names;
  profile.store().EnumValues(L"DVBConfiguration2", &names);
  EXPECT_EQ(names.size(), 12u + 2u);  // the twelve tuner values and two channels
  EXPECT_FALSE(AppProfileValueExists(L"DVBConfiguration2", L"Stray"));
  EXPECT_FALSE(AppProfileValueExists(L"DVBConfiguration2", L"2"));
  // Entry 1 held old text before the save, so this also shows that a reused number is overwritten.
  EXPECT_EQ(Str(AppGetProfileString(L"DVBConfiguration2", L"1", L"")), Str(Channel(L"b", 1).ToString()));
  EXPECT_FALSE(AppProfileValueExists(L"Settings\\PnSPresets", L"Preset7"));
  EXPECT_EQ(Str(AppGetProfileString(L"Settings\\PnSPresets", L"Preset0", L"")), L"p");
  const wchar_t* order[] = {L"a", L"b", L"c"};
  for (int i = 0; i < 3; ++i) {
    const CString index(std::to_wstring(i).c_str());
    EXPECT_EQ(Str(AppGetProfileString(L"Shaders\\Presets", index, L"")), order[i]);
    // Named as the loader reads them back: "PreResize0", not "0PreResize".
    EXPECT_EQ(Str(AppGetProfileString(L"Shaders\\Presets", L"PreResize" + index, L"")),
              std::wstring(order[i]) + L"-pre");
    EXPECT_EQ(Str(AppGetProfileString(L"Shaders\\Presets", L"PostResize" + index, L"")),
              std::wstring(order[i]) + L"-post");
  }
}

// The last preset is looked up by name among the stored ones. As night exists, its own shaders
// replace the separately stored other.hlsl.
TEST(SettingsSave, ALastPresetThatExistsBecomesCurrent) {
  Profile profile(Mode::Ini, "preset");
  AppWriteProfileString(L"Shaders\\Presets", L"0", L"night");
  AppWriteProfileString(L"Shaders\\Presets", L"PreResize0", L"pre.hlsl");
  AppWriteProfileString(L"Shaders\\Presets", L"PostResize0", L"post.hlsl");
  AppWriteProfileString(L"Shaders", L"LastPreset", L"night");
  AppWriteProfileString(L"Shaders", L"PreResize", L"other.hlsl");
  auto s = Loaded();
  EXPECT_EQ(Str(s->LastPreset), L"night");
  EXPECT_EQ(Str(s->PreResize), L"pre.hlsl");
  EXPECT_EQ(Str(s->PostResize), L"post.hlsl");
}

// Full-screen display-mode rules.
TEST(DisplayModes, RulesRoundTripWithRatesInMillionths) {
  Profile profile(Mode::Ini, "modes");
  auto s = Loaded();
  AutoChangeMode rule;
  rule.bChecked = true;
  rule.dFrameRateStart = 23.976;
  rule.dFrameRateStop = 24.0;
  rule.msAudioDelay = -40;
  rule.dm = {true, 32, 24, 3840, 2160, 2};
  // The default rule takes Mode0, so the rule under test is written as Mode1.
  s->autoChangeFSMode.modes = {AutoChangeMode{}, rule};
  s->autoChangeFSMode.uDelay = 3;
  s->SaveSettingsAutoChangeFullScreenMode();
  // Rates are stored as whole millionths, because the profile holds integers: 23.976 becomes
  // 23976000.
  EXPECT_EQ(AppGetProfileInt(L"Settings\\FullscreenAutoChangeMode\\Mode1", L"FrameRateStart", 0), 23976000);
  EXPECT_EQ(AppGetProfileInt(L"Settings\\FullscreenAutoChangeMode\\Mode1", L"FrameRateStop", 0), 24000000);
  EXPECT_EQ(AppGetProfileInt(L"Settings\\FullscreenAutoChangeMode", L"Delay", 0), 3);

  // Fewer rules later leave no stale subsection behind.
  s->autoChangeFSMode.modes.resize(1);
  s->SaveSettingsAutoChangeFullScreenMode();
  EXPECT_FALSE(AppProfileValueExists(L"Settings\\FullscreenAutoChangeMode\\Mode1", L"Checked"));

  // Saved alone, the rule now becomes Mode0, and the reload compares all its fields at once.
  s->autoChangeFSMode.modes = {rule};
  s->SaveSettingsAutoChangeFullScreenMode();
  auto again = Loaded();
  ASSERT_EQ(again->autoChangeFSMode.modes.size(), 1u);
  EXPECT_EQ(again->autoChangeFSMode.modes[0], rule);
  EXPECT_EQ(again->autoChangeFSMode.uDelay, 3);
  EXPECT_FALSE(again->autoChangeFSMode.bEnabled);  // forced off
}

// External filter overrides.
TEST(FilterOverrides, WritingRemovesEveryOldSectionAndNumbersWithoutGaps) {
  Profile profile(Mode::Ini, "overrides");
  // The numbering skips 0002 so that 0003 lies behind a gap.
  for (LPCWSTR section : {L"Filters\\x64\\0000", L"Filters\\x64\\0001", L"Filters\\x64\\0003"}) {
    AppWriteProfileInt(section, L"SourceType", 1);
    AppWriteProfileInt(section, L"Enabled", 1);
    AppWriteProfileString(section, L"Path", section);
    AppWriteProfileInt(section, L"LoadType", 0);
  }
  // Overrides are read and written through a list passed in, so this works without LoadSettings.
  CAppSettings s;
  std::vector<std::unique_ptr<FilterOverride>> list;
  s.LoadExternalFilters(list);
  // Reading stops at the first missing number, so 0003 is not loaded.
  ASSERT_EQ(list.size(), 2u);

  auto temporary = std::make_unique<FilterOverride>();
  temporary->fTemporary = true;
  // Placed between the two loaded entries, the temporary one tests that the save skips it without
  // using up a number. The former second entry moves to index 2 and must still be written as 0001.
  list.insert(list.begin() + 1, std::move(temporary));
  list[2]->guids = {GUID{1, 2, 3, {4}}, GUID{5, 6, 7, {8}}};
  s.SaveExternalFilters(list);

  EXPECT_EQ(AppGetProfileSubsections(L"Filters\\x64").size(), 2u);
  // This section was never in the list, so it can go just because the save removes all the old
  // sections before it writes.
  EXPECT_FALSE(AppProfileValueExists(L"Filters\\x64\\0003", L"SourceType"));
  EXPECT_EQ(Str(AppGetProfileString(L"Filters\\x64\\0001", L"Path", L"")), L"Filters\\x64\\0001");
  // The modified identifiers are numbered from zero, so mod0001 is the second one. Its byte 8
  // opens the fourth group as 08, followed by zeros.
  EXPECT_EQ(Str(AppGetProfileString(L"Filters\\x64\\0001", L"mod0001", L"")),
            L"{00000005-0006-0007-0800-000000000000}");

  std::vector<std::unique_ptr<FilterOverride>> reread;
  s.LoadExternalFilters(reread);
  ASSERT_EQ(reread.size(), 2u);
  EXPECT_EQ(reread[1]->guids.size(), 2u);
  EXPECT_TRUE(IsEqualGUID(reread[1]->guids[1], GUID{5, 6, 7, {8}}));
}

TEST(FilterOverrides, ARegisteredFilterTakesItsClassFromAFullDisplayName) {
  const CString clsid = L"{12345678-1234-1234-1234-123456789ABC}";
  struct Case {
    int padding;
    // The class is recognised at one total length: the sign, 49 fillers and 38 characters of
    // identifier make 88. One filler fewer or more gives 87 or 89, and the class is not taken.
    bool found;
  } cases[] = {{49, true}, {48, false}, {50, false}};
  for (const Case& c : cases) {
    Profile profile(Mode::Ini, "dispname");
    CString name = L"@";
    for (int i = 0; i < c.padding; ++i) name += L"x";
    name += clsid;
    AppWriteProfileInt(L"Filters\\x64\\0000", L"SourceType", 0);
    AppWriteProfileString(L"Filters\\x64\\0000", L"DisplayName", name);
    AppWriteProfileInt(L"Filters\\x64\\0000", L"LoadType", 1);
    CAppSettings s;
    std::vector<std::unique_ptr<FilterOverride>> list;
    s.LoadExternalFilters(list);
    ASSERT_EQ(list.size(), 1u);
    const GUID want = GuidFromString(clsid);
    EXPECT_EQ(IsEqualGUID(list[0]->clsid, want), c.found) << name.GetLength();
    // No merit is stored, so this is the value the load supplies.
    EXPECT_EQ(list[0]->dwMerit, 0x200001u);
  }
}

// Upgrades and the version stamp.
TEST(SettingsUpgrade, AFreshProfileEndsStampedWithEveryInternalFilterOn) {
  Profile profile(Mode::Ini, "fresh");
  CAppSettings s;
  s.UpgradeSettings();
  s.LoadSettings();
  s.StoreSettingsVersion();
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"SettingsVersion", 0), 9);
  // The odd fallback of -7 tells a stored 0 apart from a missing value.
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"AudioBoost", -7), 0);
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"SubtitleRenderer", -7), 0);
  for (bool on : s.SrcFilters) EXPECT_TRUE(on);
  for (bool on : s.TraFilters) EXPECT_TRUE(on);
}

// A version above the 9 that this code stamps must not be lowered, and no upgrade step may touch
// the stored values. DSVidRen therefore stays 3 in the profile.
TEST(SettingsUpgrade, ANewerProfileIsLeftAlone) {
  Profile profile(Mode::Ini, "newer");
  AppWriteProfileInt(L"Settings", L"SettingsVersion", 12);
  AppWriteProfileInt(L"Internal Filters", L"SRC_AVI", 0);
  AppWriteProfileInt(L"Settings", L"DSVidRen", 3);
  CAppSettings s;
  s.UpgradeSettings();
  s.LoadSettings();
  s.StoreSettingsVersion();
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"SettingsVersion", 0), 12);
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"DSVidRen", 0), 3);
  // The stored SRC_AVI of 0 arrives as entry 2 of the source filters.
  EXPECT_FALSE(s.SrcFilters[2]);
}

TEST(SettingsUpgrade, AudioBoostInDecibelsBecomesAPercentage) {
  const struct {
    LPCWSTR text;
    // The percentage is the gain above normal, 100 * (10^(dB/20) - 1), rounded. 6 gives 99.5 and
    // so 100, and 10 gives 216.2 and so 216. 20 would give 900, which is not kept and becomes 0.
    int want;
  } cases[] = {{L"6", 100}, {L"20", 0}, {L"0", 0}, {L"10", 216}};
  for (const auto& c : cases) {
    // The registry keeps the older text apart from an integer.
    Profile profile(Mode::Registry, "boost");
    AppWriteProfileString(L"Settings", L"AudioBoost", c.text);
    // A temporary model is enough, since the upgrade leaves its result in the profile.
    CAppSettings().UpgradeSettings();
    EXPECT_EQ(AppGetProfileInt(L"Settings", L"AudioBoost", -7), c.want) << Str(CString(c.text));
  }
}

TEST(SettingsUpgrade, OlderRendererChoicesAreRewrittenByVersion) {
  const struct {
    int version;
    // A stored 3 survives from versions 1, 5 and 8 and is reset to 0 from the others, so the
    // rewrite depends on the starting version and not just on the value.
    int want;
  } cases[] = {{0, 0}, {1, 3}, {2, 0}, {3, 0}, {4, 0}, {5, 3}, {6, 0}, {7, 0}, {8, 3}};
  for (const auto& c : cases) {
    Profile profile(Mode::Ini, "vidren");
    // Version 0 stands for a profile without any version value, so nothing is written for it.
    if (c.version) AppWriteProfileInt(L"Settings", L"SettingsVersion", c.version);
    AppWriteProfileInt(L"Settings", L"DSVidRen", 3);
    CAppSettings s;
    s.UpgradeSettings();
    EXPECT_EQ(AppGetProfileInt(L"Settings", L"DSVidRen", -1), c.want) << c.version;
    // The upgrade alone ends at 8; the final 9 comes from StoreSettingsVersion, which is not
    // called here.
    EXPECT_EQ(AppGetProfileInt(L"Settings", L"SettingsVersion", -1), 8) << c.version;
    s.LoadSettings();
    EXPECT_EQ(s.DSVidRen, 11);
  }
}

TEST(SettingsUpgrade, OlderNamesAndFullScreenControlsMove) {
  Profile profile(Mode::Ini, "names");
  AppWriteProfileInt(L"Settings", L"Remember File Pos", 1);
  AppWriteProfileString(L"Settings", L"OSD_Font", L"Old Font");
  AppWriteProfileInt(L"Settings", L"FullScreenCtrls", 1);
  // The older timeout of 3 is multiplied by 1000 to give the delay of 3000 checked below.
  AppWriteProfileInt(L"Settings", L"FullScreenCtrlsTimeOut", 3);
  AppWriteProfileString(L"DVB configuration", L"BDATuner", L"tuner");
  AppWriteProfileString(L"DVB configuration", L"0", L"0|Zero|474000|0|0|1|2|3|4|5|6|1|0|0");
  AppWriteProfileString(L"DVB configuration", L"1", L"0|One|482000|1|0|1|2|3|4|5|6|1|0|0");
  // The meaning is reversed in the newer name: animation not allowed, 0, becomes animation
  // disabled, 1.
  AppWriteProfileInt(L"Settings", L"SPCAllowAnimationWhenBuffering", 0);
  CAppSettings().UpgradeSettings();
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"RememberFilePos", 0), 1);
  EXPECT_EQ(Str(AppGetProfileString(L"Settings", L"OSDFont", L"")), L"Old Font");
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"HideFullscreenControlsPolicy", 0), 2);
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"HideFullscreenControlsDelay", 0), 3000);
  EXPECT_EQ(Str(AppGetProfileString(L"DVBConfiguration", L"BDATuner", L"")), L"tuner");
  EXPECT_EQ(Str(AppGetProfileString(L"DVBConfiguration", L"1", L"")), L"0|One|482000|1|0|1|2|3|4|5|6|1|0|0");
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"DisableSubtitleAnimation", 0), 1);
  // The older digital TV section serves while the newer one has no symbol rate.
  auto s = Loaded();
  EXPECT_EQ(Str(s->BDATuner), L"tuner");
  ASSERT_EQ(s->m_DVBChannels.size(), 2u);
  EXPECT_EQ(Str(s->m_DVBChannels[1].name), L"One");
}

// Entry 1 is skipped as unreadable and reading goes on to entry 2. Entry 3 does not exist, which
// ends the list, so the valid entry 4 is not loaded and two channels remain.
TEST(SettingsLoad, ADigitalChannelLineThatCannotBeReadIsLeftOutAndTheOthersLoad) {
  Profile profile(Mode::Ini, "dvblines");
  AppWriteProfileInt(L"DVBConfiguration2", L"BDASymbolRate", 6900);
  // The setting is multiplied by 1000 when a channel takes it over, so 7 becomes 7000.
  AppWriteProfileInt(L"DVBConfiguration2", L"BDABandWidth", 7);
  AppWriteProfileString(L"DVBConfiguration2", L"0", Channel(L"First", 0).ToString());
  AppWriteProfileString(L"DVBConfiguration2", L"1", L"8|From a newer version|1|2|3");
  AppWriteProfileString(L"DVBConfiguration2", L"2", L"0|Old|474000|2|0|1|2|3|4|5|6|1|0|0");
  AppWriteProfileString(L"DVBConfiguration2", L"4", Channel(L"After a gap", 4).ToString());
  auto s = Loaded();
  ASSERT_EQ(s->m_DVBChannels.size(), 2u);
  EXPECT_EQ(Str(s->m_DVBChannels[0].name), L"First");
  // An old line takes the bandwidth and symbol rate of the settings.
  EXPECT_EQ(Str(s->m_DVBChannels[1].name), L"Old");
  EXPECT_EQ(s->m_DVBChannels[1].bandwidth, 7000u);
  EXPECT_EQ(s->m_DVBChannels[1].symbolRate, 6900u);
}

#pragma pack(push, 1)
// The packing removes all padding: two doubles, two bytes, five 4-byte integers and one byte make
// 39, the step used by LegacyModes. Any change to the fields or the packing breaks that layout.
struct LegacyRuleBytes {
  double start, stop;
  BYTE checked, valid;
  INT32 width, height, bpp, freq, flags;
  BYTE inUse;
};
#pragma pack(pop)

std::vector<BYTE> LegacyModes(const std::vector<LegacyRuleBytes>& rules) {
  // One leading byte, 30 slots of 39 bytes and one closing byte make 1172. Unused slots stay zero,
  // and callers must pass no more than 30 rules.
  std::vector<BYTE> data(1172, 0);
  data[0] = 1;
  data[1171] = 1;
  // Rule i starts at 1 + 39 * i, so the second one begins at byte 40.
  for (size_t i = 0; i < rules.size(); ++i) std::memcpy(&data[1 + 39 * i], &rules[i], 39);
  return data;
}

TEST(SettingsUpgrade, OlderDisplayModeRulesConvertOnlyBehindACatchAllRule) {
  // Both rates are 0, which makes this the rule for any frame rate; the conversion needs it in
  // first place.
  const LegacyRuleBytes catchAll{0, 0, 1, 1, 1920, 1080, 32, 60, 0, 1};
  const LegacyRuleBytes film{23.976, 24, 1, 1, 1920, 1080, 32, 24, 3, 1};
  // Its colour depth of 16 gets the rule dropped, while the rules around it are kept.
  const LegacyRuleBytes badDepth{25, 25, 1, 1, 1920, 1080, 16, 50, 0, 1};
  {
    Profile profile(Mode::Ini, "legacy-modes");
    const auto data = LegacyModes({catchAll, badDepth, film});
    AppWriteProfileBinary(L"Settings", L"FullscreenRes", data.data(), static_cast<UINT>(data.size()));
    CAppSettings s;
    s.UpgradeSettings();
    // The middle rule is left out without a gap, so film moves up to Mode1.
    ASSERT_EQ(s.autoChangeFSMode.modes.size(), 2u);
    EXPECT_TRUE(s.autoChangeFSMode.bEnabled);
    // The stored flags of 3 arrive as 2.
    EXPECT_EQ(s.autoChangeFSMode.modes[1].dm.dwDisplayFlags, 2u);
    EXPECT_EQ(AppGetProfileInt(L"Settings\\FullscreenAutoChangeMode\\Mode1", L"FrameRateStart", 0), 23976000);
    EXPECT_EQ(AppGetProfileInt(L"Settings\\FullscreenAutoChangeMode", L"Enable", 0), 1);
  }
  {
    Profile profile(Mode::Ini, "legacy-modes-dropped");
    // The same film rule now comes first, so nothing is converted, although a catch-all rule
    // follows it.
    const auto data = LegacyModes({film, catchAll});
    AppWriteProfileBinary(L"Settings", L"FullscreenRes", data.data(), static_cast<UINT>(data.size()));
    CAppSettings s;
    s.UpgradeSettings();
    EXPECT_TRUE(s.autoChangeFSMode.modes.empty());
    // The fallback of 1 shows that a 0 was really stored and the feature was switched off
    // explicitly.
    EXPECT_EQ(AppGetProfileInt(L"Settings\\FullscreenAutoChangeMode", L"Enable", 1), 0);
    EXPECT_FALSE(AppProfileValueExists(L"Settings\\FullscreenAutoChangeMode\\Mode0", L"Checked"));
  }
}

// Both accepted forms are recognised from the text alone. The prefix needs its closing colon, so a
// bare @device:ds does not count.
TEST(EffectiveChoices, DirectSoundNamesIgnoreCase) {
  EXPECT_TRUE(IsDirectSoundRendererName(L"@DEVICE:DS:{1}"));
  EXPECT_TRUE(
      IsDirectSoundRendererName(L"@device:cm:{e0f158e1-cb04-11d0-bd4e-00a0c911ce86}\\default directsound device"));
  EXPECT_FALSE(IsDirectSoundRendererName(L"@device:ds"));
  EXPECT_FALSE(IsDirectSoundRendererName(L"QMV Audio Renderer"));
}

}  // namespace
