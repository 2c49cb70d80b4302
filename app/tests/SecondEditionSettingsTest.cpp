// The second edition's settings: the registry key they always live in, its
// per-user folder, and the settings model's load and save where they differ
// from the main player's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/ProfileStore.h"
#include "app/VendrakeApp.h"
#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"
#include "platform/threads/processthreadsapi.h"

namespace {

namespace fs = std::filesystem;

// Turning the rectangle into a vector lets one EXPECT_EQ compare the four sides and print them on
// failure. The order is left, top, right, bottom, so {100, 100, 500, 400} is a window 400 wide and
// 300 high.
std::vector<LONG> EditionRectSides(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A value stored under the second edition's key, as another program reads it.
bool StoredEditionValue(LPCWSTR section, LPCWSTR name, DWORD* type = nullptr, std::vector<BYTE>* data = nullptr) {
  // Goes through the registry functions and not through ProfileStore, so a test can tell what was
  // really stored from what the store reports. A missing section key and a missing value both give
  // false.
  HKEY key = nullptr;
  CString path = CString(L"Software\\QMV-ZUreda\\QMV-ZUreda\\") + section;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD size = 0, kind = 0;
  // The first query passes no buffer and only learns the type and the size in bytes; the second,
  // made when the caller wants the data, fills a vector of that size. When the value is missing,
  // data is left as it was.
  const bool found = RegQueryValueExW(key, name, nullptr, &kind, nullptr, &size) == ERROR_SUCCESS;
  if (found && data) {
    data->resize(size);
    RegQueryValueExW(key, name, nullptr, &kind, data->data(), &size);
  }
  if (type) *type = kind;
  RegCloseKey(key);
  return found;
}

// Each test runs with the second edition selected and a store of its own installed as the one the
// AppWriteProfile functions and the settings model use.
class SecondEditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The edition comes first: the store's constructor is not told which edition it serves, and
    // its key path has to be this edition's.
    SelectEdition(SecondEdition());
    m_store = std::make_unique<ProfileStore>();
    SetAppProfileStore(m_store.get());
  }
  void TearDown() override {
    // The shared pointer is cleared before the store is destroyed, so it never points at a dead
    // object. The main edition is put back for later tests in the same process.
    SetAppProfileStore(nullptr);
    m_store.reset();
    SelectEdition(MainEdition());
  }
  // Gives a fresh model each time, so what a test sees in it comes from the constructor and the
  // load, not from an earlier load. Profile values must be written before this call.
  std::unique_ptr<CAppSettings> Loaded() {
    auto settings = std::make_unique<CAppSettings>();
    settings->LoadSettings();
    return settings;
  }
  std::unique_ptr<ProfileStore> m_store;
};

TEST_F(SecondEditionTest, SettingsLiveInTheRegistryKeyOfTheEditionAndNeverMoveToAnIniFile) {
  EXPECT_TRUE(m_store->IsRegistry());
  EXPECT_STREQ(m_store->GetRegistryKeyPath().GetString(), L"Software\\QMV-ZUreda\\QMV-ZUreda");
  // The key exists as soon as the store is made.
  HKEY key = nullptr;
  // Opened directly and before anything is written, so the key cannot be a side effect of storing
  // a value.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-ZUreda\\QMV-ZUreda", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);

  ASSERT_TRUE(m_store->WriteString(L"Settings", L"Probe", L"kept"));
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(StoredEditionValue(L"Settings", L"Probe", &type, &data));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_STREQ(reinterpret_cast<const wchar_t*>(data.data()), L"kept");

  // A refused move must also leave the store usable: it is still the registry and the probe value
  // can still be read.
  EXPECT_FALSE(m_store->ChangeLocation(true, true));
  EXPECT_TRUE(m_store->IsRegistry());
  CString value;
  ASSERT_TRUE(m_store->GetString(L"Settings", L"Probe", &value));
  EXPECT_STREQ(value.GetString(), L"kept");

  // Nothing of it reaches the main player's key.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ\\Settings", 0, KEY_READ, &key), ERROR_SUCCESS);
}

// Asked for an INI file, the edition neither asks whether to keep a copy in
// the registry (the answer script would answer No) nor moves anything.
TEST_F(SecondEditionTest, TheApplicationKeepsTheRegistryWhenAskedForAnIniFile) {
  // The application brings its own store, m_mainStore, so the fixture's store is taken out of use
  // first.
  SetAppProfileStore(nullptr);
  const std::string log = (fs::path(std::getenv("HOME")) / "answers.log").string();
  // Both variables are set before the application is made. The log is the evidence: if it does not
  // exist afterwards, no question was answered.
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  setenv("QMV_ANSWERS", "messagebox -> no", 1);
  CVendrakeApp app(SecondEdition());
  EXPECT_TRUE(app.m_mainStore.IsRegistry());
  app.m_mainStore.WriteInt(L"Settings", L"Volume", 40);
  EXPECT_FALSE(app.ChangeSettingsLocation(true));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_TRUE(app.m_mainStore.IsRegistry());
  // Invalid attributes mean that there is no file at the INI path, so the refusal left no partial
  // copy behind.
  EXPECT_EQ(GetFileAttributesW(ProfileStore::IniFilePath()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(StoredEditionValue(L"Settings", L"Volume"));
  EXPECT_TRUE(app.ChangeSettingsLocation(false));  // already there
  CString folder;
  ASSERT_TRUE(app.GetSettingsFolder(folder));
  EXPECT_EQ(folder.Right(11), L"\\QMV-ZUreda");
}

TEST_F(SecondEditionTest, ThePerUserFolderIsMadeWithItsParentsOnFirstUse) {
  // Two missing levels below the configured folder, so creating just the last folder would not be
  // enough.
  const fs::path config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "deeper" / "still";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ASSERT_FALSE(fs::exists(config));
  CString folder;
  ASSERT_TRUE(GetAppDataFolder(folder));
  EXPECT_TRUE(fs::is_directory(config / "QMV-ZUreda"));
  CString again;
  // The second call meets a folder that already exists; it must succeed and give the same path.
  EXPECT_TRUE(GetAppDataFolder(again));
  EXPECT_STREQ(again.GetString(), folder.GetString());

  // The main player names its own folder and leaves it to its callers.
  SelectEdition(MainEdition());
  // The same call succeeds for the main player and returns a path, but the directory must not
  // appear on disk.
  CString main;
  ASSERT_TRUE(GetAppDataFolder(main));
  EXPECT_EQ(main.Right(9), L"\\QMV-SENQ");
  EXPECT_FALSE(fs::exists(config / "QMV-SENQ"));
}

TEST_F(SecondEditionTest, TheLoadFixesTheRenderersSubtitlesLogoAndHistoryPlace) {
  // The stored values differ from the expected ones, so a load that simply took them would fail:
  // 11 must become 6, subtitle renderer 2 must become 0, and logo 206 must become 24050.
  AppWriteProfileInt(L"Settings", L"DSVidRen", 11);
  AppWriteProfileInt(L"Settings", L"SubtitleRenderer", 2);
  AppWriteProfileString(L"Settings", L"AudioRendererType", L"@device:ds:{00000000-0000-0000-0000-000000000001}");
  AppWriteProfileInt(L"Settings", L"EnableAudioSwitcher", 1);
  AppWriteProfileInt(L"Settings", L"UseTimeTooltip", 1);
  AppWriteProfileInt(L"Settings", L"LogoExt", 1);
  AppWriteProfileString(L"Settings", L"LogoFile", L"/tmp/logo.png");
  AppWriteProfileInt(L"Settings", L"LogoID2", 206);
  AppWriteProfileInt(L"Settings", L"HistoryInAppData", 0);
  // Values the main player fixes and this edition takes as stored.
  AppWriteProfileInt(L"Settings", L"EnableCoverArt", 0);
  AppWriteProfileInt(L"Settings", L"RenderSSAUsingLibass", 0);
  AppWriteProfileInt(L"Settings", L"RememberWindowPos", 1);
  AppWriteProfileInt(L"Settings", L"PreSizeShadersEnabled", 1);

  const auto s = Loaded();
  EXPECT_EQ(s->DSVidRen, 6);
  EXPECT_EQ(s->SubtitleRenderer, 0);
  EXPECT_TRUE(s->AudioRendererType.IsEmpty());
  EXPECT_TRUE(s->GetEffectiveAudioRenderer().IsEmpty());
  EXPECT_FALSE(s->EnableAudioSwitcher);
  EXPECT_FALSE(s->UseTimeTooltip);
  EXPECT_EQ(s->LogoID2, 24050);
  EXPECT_FALSE(s->LogoExt);
  EXPECT_TRUE(s->LogoFile.IsEmpty());
  EXPECT_TRUE(s->HistoryInAppData);
  EXPECT_EQ(s->UpdaterAutoCheck, 0);
  EXPECT_FALSE(s->EnableCoverArt);
  EXPECT_FALSE(s->RenderSSAUsingLibass);
  EXPECT_TRUE(s->RememberWindowPos);
  EXPECT_TRUE(s->PreSizeShadersEnabled);
}

TEST_F(SecondEditionTest, CinemaValuesAndTheSuitesAudioFiltersAreNeitherReadNorWritten) {
  // Values that would show in the model if the load read them: the switches are on and the strings
  // are not empty.
  AppWriteProfileInt(L"Settings", L"CinemaOutput", 1);
  AppWriteProfileInt(L"Settings", L"CinemaExclusiveAudio", 1);
  AppWriteProfileString(L"Settings", L"CinemaMonitorID", L"\\\\.\\DISPLAY2");
  AppWriteProfileString(L"Settings", L"CinemaMonitorDevice", L"device");
  AppWriteProfileString(L"Settings", L"CinemaAudioDeviceID", L"{0.0.0.00000000}.{x}");
  AppWriteProfileString(L"Settings", L"CinemaAudioDeviceName", L"Receiver");
  for (LPCWSTR name : {L"SRC_QUORMOD", L"SRC_QUORAPE", L"SRC_QUORDSD", L"TRA_QUORLOSSLESS", L"TRA_QUORLOSSY"})
    AppWriteProfileInt(L"Internal Filters", name, 0);
  // The control case: this switch belongs to the edition, so its stored 0 must be honoured. It
  // sits at index 10 of the source filter table, which is why the loop below expects false there
  // whatever its default.
  AppWriteProfileInt(L"Internal Filters", L"SRC_MATROSKA", 0);

  auto s = Loaded();
  EXPECT_FALSE(s->CinemaOutput);
  EXPECT_FALSE(s->CinemaExclusiveAudio);
  EXPECT_TRUE(s->CinemaMonitorID.IsEmpty());
  EXPECT_TRUE(s->CinemaAudioDeviceName.IsEmpty());
  // Every switch but SRC_MATROSKA keeps its default: the five the edition
  // has not ignore what the profile holds.
  for (size_t i = 0; i < kSourceFilterCount; ++i)
    EXPECT_EQ(s->SrcFilters[i], i != 10 && kSourceFilterKeys[i].defaultOn) << i;
  for (size_t i = 0; i < kDecoderFilterCount; ++i) EXPECT_EQ(s->TraFilters[i], kDecoderFilterKeys[i].defaultOn) << i;

  // Emptied before saving, so whatever is found afterwards was written by SaveSettings and not by
  // the lines above.
  m_store->Clear();
  s->SaveSettings(true);
  for (LPCWSTR name : {L"CinemaOutput", L"CinemaExclusiveAudio", L"CinemaMonitorID", L"CinemaMonitorDevice",
                       L"CinemaAudioDeviceID", L"CinemaAudioDeviceName"})
    EXPECT_FALSE(StoredEditionValue(L"Settings", name)) << qmv::platform::WideToUtf8(name);
  std::vector<CString> switches;
  m_store->EnumValues(L"Internal Filters", &switches);
  // The section was cleared, so the count is exact: 82 names, none of them containing QUOR.
  EXPECT_EQ(switches.size(), 30u + 52u);
  for (const CString& name : switches) EXPECT_EQ(name.Find(L"QUOR"), -1) << qmv::platform::WideToUtf8(name.GetString());
  // Starts at 1 so that the 0 expected below has to come from the store.
  int matroska = 1;
  ASSERT_TRUE(m_store->GetInt(L"Internal Filters", L"SRC_MATROSKA", &matroska));
  EXPECT_EQ(matroska, 0);
  // A value that must be saved shows that the save did reach the Settings section, which gives the
  // missing cinema values their meaning.
  EXPECT_TRUE(StoredEditionValue(L"Settings", L"HistoryInAppData"));
}

TEST_F(SecondEditionTest, AnEmptyProfileGivesTheEditionsWindowAndPriorityDefaults) {
  // The process is raised to high priority first; otherwise the last check would pass even if the
  // load never applied the priority to the process.
  SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  const auto s = Loaded();
  EXPECT_EQ(EditionRectSides(s->LastWindowRect), (std::vector<LONG>{100, 100, 500, 400}));
  EXPECT_FALSE(s->RememberWindowPos);
  EXPECT_FALSE(s->RememberWindowSize);
  EXPECT_EQ(s->Priority, NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

TEST_F(SecondEditionTest, AStoredWindowRectangleIsKeptOnlyWhenWholeAndLargeEnough) {
  // The cases sit on both sides of the limits: 249 is too narrow and 79 too low, while exactly 250
  // by 80 is kept. Three values make 12 bytes where a whole rectangle takes 16, so the default is
  // used.
  struct Case {
    std::vector<INT32> rect;
    std::vector<LONG> loaded;
  } const cases[] = {
      {{0, 0, 249, 600}, {100, 100, 500, 400}},
      {{0, 0, 250, 79}, {100, 100, 500, 400}},
      {{0, 0, 250, 80}, {0, 0, 250, 80}},
      {{10, 20, 30}, {100, 100, 500, 400}},  // 12 bytes
  };
  for (const Case& c : cases) {
    // Each round overwrites the same value, and the size passed follows the number of sides, which
    // is how the incomplete rectangle gets stored.
    AppWriteProfileBinary(L"Settings", L"LastWindowRect", reinterpret_cast<const BYTE*>(c.rect.data()),
                          static_cast<UINT>(c.rect.size() * sizeof(INT32)));
    EXPECT_EQ(EditionRectSides(Loaded()->LastWindowRect), c.loaded) << c.rect.size() << " values";
  }
}

}  // namespace
