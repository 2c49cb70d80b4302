// The LAV descriptors with real copies laid out beside the test program:
// which file each kind takes, what a created filter is told, and what the
// property-page callback shows and stores.
#include "graph/FGFilterLAV.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/AppProfile.h"
#include "app/Edition.h"
#include "common/ComModules.h"
#include "common/PathUtils.h"
#include "graph/LavSettings.h"
#include "platform/com/objbase.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Per-user COM registration of the two classes. Register writes the default value, the server's
// path, and ForgetRegistrations deletes the class key one level above InprocServer32.
const wchar_t kVideoServerKey[] = L"Software\\Classes\\CLSID\\{EE30215D-164F-4A92-A4EB-9D4C13390F9F}\\InprocServer32";
const wchar_t kSplitterServerKey[] =
    L"Software\\Classes\\CLSID\\{171252A0-8820-4AFE-9DF8-5C92B2D66B04}\\InprocServer32";

// The builds a case can lay out or register. By the case names below, Old is 0.76, Newer 0.78 and
// Current 0.79, so Newer is newer than Old but older than Current.
enum class Copy { None, Current, Old, Newer };

// Only Current is a folder with several files, so the file name matters for it alone. Old and
// Newer are one fixed path each, and asking for a different name gives the same file. None gives
// an empty path; Place and Register return before they would use it.
fs::path CopyFile(Copy copy, const wchar_t* file) {
  switch (copy) {
    case Copy::Current: return fs::path(QMV_LAV_DIR) / file;
    case Copy::Old: return QMV_LAV_OLD;
    case Copy::Newer: return QMV_LAV_078;
    case Copy::None: break;
  }
  return {};
}

// Gives each test an empty LAVFilters folder beside the program, no per-user registration of the
// two classes and a profile store of its own, so that what a descriptor finds is just what the
// test placed or registered.
class LavDescriptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // The folder as this file system names it, and as the player names it.
    const fs::path programFolder = fs::read_symlink("/proc/self/exe").parent_path();
    m_folder = programFolder / "LAVFilters";
    // Each test runs in a process of its own, but they share this folder:
    // one at a time lays it out.
    m_lock = ::open((programFolder / "LAVFilters.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(m_lock, 0);
    // Waits until the process holding the lock closes its descriptor. The kernel also drops the
    // lock when a process dies, so a crashed test does not block the next one.
    ASSERT_EQ(::flock(m_lock, LOCK_EX), 0);
    // Expected paths are compared as text, so they must start from the player's spelling of the
    // folder and not from m_folder.
    m_playerFolder = CombinePath(GetExecutablePath(false), L"LAVFilters");
    // Has to come after the lock: another test may still be using the folder until then. Clearing
    // it here also removes what a test that died before TearDown left behind.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    ForgetRegistrations();
    // The lock covers one program folder only, while the temporary folder is shared more widely,
    // so the process id keeps the ini files apart.
    m_ini = fs::temp_directory_path() / ("qmv-lav-descriptors-" + std::to_string(::getpid()) + ".ini");
    fs::remove(m_ini);
    m_store = std::make_unique<ProfileStore>(m_ini.wstring().c_str());
    SetAppProfileStore(m_store.get());
    CFGFilterLAV::ClearInternalInstances();
  }
  // gtest calls this even when an ASSERT stopped SetUp halfway, so each step has to cope with
  // things that were not set up yet.
  void TearDown() override {
    SetLavPropertySheetHost(nullptr);
    SetLavGpuDeviceIndex(kLavNoGpuDevice);
    // The global pointer is cleared before reset destroys the store, otherwise it would dangle in
    // between.
    SetAppProfileStore(nullptr);
    m_store.reset();
    fs::remove(m_ini);
    ForgetRegistrations();
    CoUninitialize();
    // Modules loaded from the folder stay mapped; the files can go.
    fs::remove_all(m_folder);
    // Still -1 if SetUp stopped before opening the lock file. Closing comes last because it
    // releases the lock, and the folder must be gone by then.
    if (m_lock >= 0) ::close(m_lock);  // and the next test may begin
  }
  // Cuts each key at its last backslash, which drops InprocServer32, so the whole class key goes
  // with its subkeys. The result is not checked because the key is often absent.
  static void ForgetRegistrations() {
    for (const wchar_t* key : {kVideoServerKey, kSplitterServerKey}) {
      CStringW clsidKey(key);
      clsidKey = clsidKey.Left(clsidKey.ReverseFind(L'\\'));
      RegDeleteTreeW(HKEY_CURRENT_USER, clsidKey);
    }
  }
  // Replaces a file of the same name placed earlier. A failed copy throws, which fails the test.
  void Place(Copy copy, const wchar_t* file) {
    if (copy == Copy::None) return;
    fs::copy_file(CopyFile(copy, file), m_folder / file, fs::copy_options::overwrite_existing);
  }
  static void Register(const wchar_t* key, Copy copy, const wchar_t* file) {
    if (copy == Copy::None) return;
    std::wstring path = CopyFile(copy, file).wstring();
    // A null value name means the key's default value. The size is in bytes and counts the
    // terminating null, as REG_SZ data requires.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, key, nullptr, REG_SZ, path.c_str(),
                                             static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))));
  }
  CStringW PlayerPath(const wchar_t* file) const { return CombinePath(m_playerFolder, file); }
  // The folder in the form used for file operations; PlayerPath gives the form used in
  // comparisons.
  fs::path m_folder, m_ini;
  CStringW m_playerFolder;
  int m_lock = -1;
  std::unique_ptr<ProfileStore> m_store;
};

// Looks up the video decoder for five mixes of placed and registered copies. The folder is tried
// before the registration, and a copy that is too old is passed over without ending the search:
// 0.76 in the folder with 0.79 registered gives the registered path. Being newer does not help a
// registered copy, since 0.78 in the folder still wins over it.
TEST_F(LavDescriptorTest, EachKindTakesTheFirstCopyThatIsRecentEnough) {
  struct Case {
    const char* name;
    Copy inFolder;
    Copy registered;
    const char* expected;  // "folder", "registered" or "none"
  };
  const Case cases[] = {
      {"current copy beside the program", Copy::Current, Copy::None, "folder"},
      {"0.76 beside the program, 0.79 registered", Copy::Old, Copy::Current, "registered"},
      {"0.78 beside the program wins over a registered one", Copy::Newer, Copy::Current, "folder"},
      {"both older than 0.77", Copy::Old, Copy::Old, "none"},
      {"none anywhere", Copy::None, Copy::None, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset the copy or the registration of the case before would be found again.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    ForgetRegistrations();
    Place(c.inFolder, L"LAVVideo.ax");
    Register(kVideoServerKey, c.registered, L"LAVVideo.ax");
    std::string expected = c.expected;
    // An empty string stands for "none", because that is what GetFilterPath returns when no copy
    // qualifies.
    std::wstring want = expected == "folder"       ? std::wstring(PlayerPath(L"LAVVideo.ax").GetString())
                        : expected == "registered" ? CopyFile(c.registered, L"LAVVideo.ax").wstring()
                                                   : std::wstring();
    EXPECT_EQ(std::wstring(CFGFilterLAV::GetFilterPath(LavFilterKind::VideoDecoder).GetString()), want);

    // The descriptor exists whatever was found; without a usable copy it
    // makes nothing.
    std::unique_ptr<CFGFilterLAV> descriptor(CFGFilterLAV::CreateFilter(LavFilterKind::VideoDecoder, 0x600000, true));
    ASSERT_NE(descriptor, nullptr);
    // Name and class do not depend on the lookup; they are the same in the cases where no copy was
    // found.
    EXPECT_EQ(descriptor->GetName(), L"LAV Video Decoder (internal) (low merit)");
    EXPECT_EQ(descriptor->GetCLSID(), CLSID_LAVVideo);
    EXPECT_EQ(std::wstring(descriptor->GetPath().GetString()), want);
    if (want.empty()) {
      ATL::CComPtr<IBaseFilter> filter;
      ExtraInterfaces extra;
      EXPECT_TRUE(FAILED(descriptor->Create(&filter, extra)));
      EXPECT_EQ(filter, nullptr);
    }
  }
  // A number that names no kind gives no descriptor at all, unlike a known kind without a copy,
  // which gives one whose Create fails.
  EXPECT_EQ(CFGFilterLAV::CreateFilter(static_cast<LavFilterKind>(4)), nullptr);
}

TEST_F(LavDescriptorTest, TheVersionTextSpansTheCopiesInUse) {
  Place(Copy::Current, L"LAVSplitter.ax");
  Place(Copy::Newer, L"LAVVideo.ax");
  Place(Copy::Newer, L"LAVAudio.ax");
  EXPECT_EQ(CFGFilterLAV::GetVersionText(), L"0.78.0.0 - 0.79.2.0");
  EXPECT_EQ(CFGFilterLAV::GetVersionText(static_cast<int>(LavFilterKind::SplitterSource)), L"0.79.2.0");
  EXPECT_EQ(CFGFilterLAV::GetVersionText(static_cast<int>(LavFilterKind::AudioDecoder)), L"0.78.0.0");
  fs::remove_all(m_folder);
  EXPECT_EQ(CFGFilterLAV::GetVersionText(), L"");
}

// The profile stores four threads and HWAccel 2. Playback takes the four threads, while a preview
// decoder gets two and has pixel format 5 turned off. The stored HWAccel value reaches neither of
// them: both report 0.
TEST_F(LavDescriptorTest, ACreatedVideoDecoderRunsOnTheProfileWithoutHardwareAcceleration) {
  Place(Copy::Current, L"LAVVideo.ax");
  AppWriteProfileInt(L"Internal Filters\\LAVVideo", L"NumThreads", 4);
  AppWriteProfileInt(L"Internal Filters\\LAVVideo\\HWAccel", L"HWAccel", 2);
  struct Case {
    const char* name;
    bool preview;
    DWORD threads;
    BOOL p010;
  };
  for (const Case& c : {Case{"playback", false, 4, TRUE}, Case{"preview", true, 2, FALSE}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CFGFilterLAV> descriptor(CFGFilterLAV::CreateFilter(LavFilterKind::VideoDecoder, MERIT64_DO_USE,
                                                                        false, c.preview));
    ATL::CComPtr<IBaseFilter> filter;
    ExtraInterfaces extra;
    ASSERT_EQ(S_OK, descriptor->Create(&filter, extra));
    ATL::CComQIPtr<ILAVVideoSettings> settings = filter.p;
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->GetNumThreads(), c.threads);
    EXPECT_EQ(settings->GetPixelFormat(static_cast<LAVOutPixFmts>(5)), c.p010);
    EXPECT_EQ(settings->GetHWAccel(), static_cast<LAVHWAccel>(0));
    // Starts with a number that is no kind, so a call that returned true without writing it would
    // show.
    int kind = 99;
    EXPECT_TRUE(CFGFilterLAV::IsLoadedInternally(filter, &kind));
    EXPECT_EQ(kind, static_cast<int>(LavFilterKind::VideoDecoder));
  }
  CFGFilterLAV::ClearInternalInstances();
  ATL::CComPtr<IBaseFilter> stranger;
  // Same file and same class, but loaded without a descriptor. It must not count as the player's
  // own, which shows that the answer depends on how a filter was made and not on its class id.
  ASSERT_EQ(S_OK, LoadComObjectFromFile(PlayerPath(L"LAVVideo.ax"), CLSID_LAVVideo, &stranger));
  EXPECT_FALSE(CFGFilterLAV::IsLoadedInternally(stranger));
  EXPECT_FALSE(CFGFilterLAV::IsLoadedInternally(nullptr));
}

// The second edition's LAV descriptors fail without loading their library:
// no filter is made and then dropped.
// For a test that needs the filter libraries never loaded into its process:
// it runs in a child of its own, before the folder's lock is taken.
class LavDescriptorFreshProcessTest : public LavDescriptorTest {
 protected:
  void SetUp() override {
    // Comes before the base SetUp because a parent that held the folder's lock while waiting for
    // its child would block the child on that same lock.
    QMV_TEST_IN_OWN_PROCESS();
    m_setUp = true;
    LavDescriptorTest::SetUp();
  }
  void TearDown() override {
    // Where SetUp did not get past the macro, the base TearDown must not run: it would delete the
    // folder without holding the lock and call CoUninitialize with no matching initialisation.
    if (m_setUp) LavDescriptorTest::TearDown();
  }
  bool m_setUp = false;
};

// Usable copies of both libraries are in place, so the E_FAIL can only come from the selected
// edition. Creating the video decoder again under the main edition succeeds, which confirms that
// the copy itself was fine.
TEST_F(LavDescriptorFreshProcessTest, TheSecondEditionsDescriptorsFailWithoutLoadingAFilter) {
  // Needed here as well, since returning early from SetUp does not stop gtest from running the
  // test body.
  QMV_TEST_IN_OWN_PROCESS();
  Place(Copy::Current, L"LAVVideo.ax");
  Place(Copy::Current, L"LAVSplitter.ax");
  SelectEdition(SecondEdition());
  for (LavFilterKind kind : {LavFilterKind::VideoDecoder, LavFilterKind::Splitter}) {
    std::unique_ptr<CFGFilterLAV> descriptor(CFGFilterLAV::CreateFilter(kind, MERIT64_DO_USE));
    // A non-null marker shows that Create clears the pointer when it fails. It is a raw pointer on
    // purpose: a CComPtr would call Release on the marker if it were left in place.
    IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(0x1);
    ExtraInterfaces extra;
    EXPECT_EQ(descriptor->Create(&filter, extra), E_FAIL);
    EXPECT_EQ(filter, nullptr);
    // GetModuleHandleW looks up a loaded module without loading it, so null means nothing in this
    // process has mapped the library. An earlier test in the same process would spoil this check.
    EXPECT_EQ(GetModuleHandleW(CFGFilterLAV::GetFilterPath(kind)), nullptr) << "the library was never loaded";
  }
  SelectEdition(MainEdition());
  std::unique_ptr<CFGFilterLAV> main(CFGFilterLAV::CreateFilter(LavFilterKind::VideoDecoder, MERIT64_DO_USE));
  ATL::CComPtr<IBaseFilter> filter;
  ExtraInterfaces extra;
  EXPECT_EQ(main->Create(&filter, extra), S_OK);
}

// The enabled list is applied first and the disabled list takes away from it: ogg is in both lists
// of the second case and ends up off. An asterisk keeps the splitter's own choice, whereas an
// empty enabled list turns the formats off and does not mean a default.
TEST_F(LavDescriptorTest, SplitterFormatsFollowTheDescriptorsLists) {
  Place(Copy::Current, L"LAVSplitter.ax");
  struct Case {
    const char* name;
    std::vector<CStringA> enabled, disabled;
    std::vector<std::pair<const char*, BOOL>> expected;
  };
  const Case cases[] = {
      {"own choice but one", {"*"}, {"mp3"}, {{"mp3", FALSE}, {"flac", TRUE}, {"matroska", TRUE}}},
      {"only those listed", {"flac", "ogg"}, {"ogg"}, {{"mp3", FALSE}, {"flac", TRUE}, {"ogg", FALSE}, {"matroska", FALSE}}},
      {"none listed", {}, {}, {{"mp3", FALSE}, {"flac", FALSE}, {"matroska", FALSE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CFGFilterLAV> descriptor(CFGFilterLAV::CreateFilter(LavFilterKind::SplitterSource));
    // The cast relies on a SplitterSource descriptor being a CFGFilterLAVSplitterBase. The lists
    // must be set before Create, which passes them to the new filter.
    auto* splitter = static_cast<CFGFilterLAVSplitterBase*>(descriptor.get());
    splitter->m_enabledFormats = c.enabled;
    splitter->m_disabledFormats = c.disabled;
    ATL::CComPtr<IBaseFilter> filter;
    ExtraInterfaces extra;
    ASSERT_EQ(S_OK, descriptor->Create(&filter, extra));
    ATL::CComQIPtr<ILAVFSettings> settings = filter.p;
    ASSERT_TRUE(settings);
    for (const auto& [format, enabled] : c.expected) EXPECT_EQ(settings->IsFormatEnabled(format), enabled) << format;
  }
}

TEST_F(LavDescriptorTest, ThePageCallbackShowsOnlyThePlayersOwnFiltersAndStoresTheirSettings) {
  Place(Copy::Current, L"LAVAudio.ax");
  std::vector<std::pair<UINT, bool>> shown;
  // Plays the part of the property sheet: it records its arguments and reports that the sheet was
  // shown. It holds shown by reference, so the host is replaced below and removed in TearDown.
  SetLavPropertySheetHost([&](IUnknown*, HWND, UINT leaveOut, bool pinInfo) {
    shown.emplace_back(leaveOut, pinInfo);
    return true;
  });
  EXPECT_EQ(CFGFilterLAV::PropertyPageCallback(nullptr), E_POINTER);

  ATL::CComPtr<IBaseFilter> stranger;
  ASSERT_EQ(S_OK, LoadComObjectFromFile(PlayerPath(L"LAVAudio.ax"), CLSID_LAVAudio, &stranger));
  // A filter of the right class that no descriptor made is refused before the host is called, so
  // shown stays empty.
  EXPECT_EQ(CFGFilterLAV::PropertyPageCallback(stranger), E_UNEXPECTED);
  EXPECT_TRUE(shown.empty());

  std::unique_ptr<CFGFilterLAV> descriptor(CFGFilterLAV::CreateFilter(LavFilterKind::AudioDecoder));
  ATL::CComPtr<IBaseFilter> filter;
  ExtraInterfaces extra;
  ASSERT_EQ(S_OK, descriptor->Create(&filter, extra));
  ATL::CComQIPtr<ILAVAudioSettings> settings = filter.p;
  ASSERT_TRUE(settings);
  // What the user changes on the pages is what gets stored.
  settings->SetBitstreamConfig(static_cast<LAVBitstreamCodec>(0), TRUE);
  // Changing the filter does not write the profile by itself; the value appears only after the
  // callback has run.
  EXPECT_FALSE(AppProfileValueExists(L"Internal Filters\\LAVAudio", L"Bitstreaming_ac3"));
  EXPECT_EQ(CFGFilterLAV::PropertyPageCallback(filter), S_OK);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].first, 0xFFFFFFFFu);
  EXPECT_TRUE(shown[0].second);
  // The default of -1 tells a missing value from a stored 0.
  EXPECT_EQ(AppGetProfileInt(L"Internal Filters\\LAVAudio", L"Bitstreaming_ac3", -1), 1);

  // The next decoder the player makes is told to bitstream AC-3.
  std::unique_ptr<CFGFilterLAV> next(CFGFilterLAV::CreateFilter(LavFilterKind::AudioDecoder));
  ATL::CComPtr<IBaseFilter> nextFilter;
  ASSERT_EQ(S_OK, next->Create(&nextFilter, extra));
  ATL::CComQIPtr<ILAVAudioSettings> nextSettings = nextFilter.p;
  EXPECT_EQ(nextSettings->GetBitstreamConfig(static_cast<LAVBitstreamCodec>(0)), TRUE);

  // A sheet that was not shown stores nothing.
  SetLavPropertySheetHost([](IUnknown*, HWND, UINT, bool) { return false; });
  nextSettings->SetBitstreamConfig(static_cast<LAVBitstreamCodec>(0), FALSE);
  // The result is S_OK even though the sheet was not shown, so the caller cannot tell the two
  // apart. The filter now says FALSE while the stored value stays 1.
  EXPECT_EQ(CFGFilterLAV::PropertyPageCallback(nextFilter), S_OK);
  EXPECT_EQ(AppGetProfileInt(L"Internal Filters\\LAVAudio", L"Bitstreaming_ac3", -1), 1);
}

// Clang is recognised before the toolchain is looked at, so a clang-cl build with an msvc
// toolchain counts as Clang. The match is case-sensitive, and a plain gcc build for Linux gives no
// text, as does a null configuration.
TEST_F(LavDescriptorTest, TheCompilerTextComesFromTheOwnCopysLibavutil) {
  struct Case {
    const char* configuration;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {"--cc='clang-cl' --toolchain=msvc", L"Clang (Visual Studio)"},
      {"--cc=clang --arch=x86_64", L"Clang (Visual Studio)"},
      {"--toolchain=msvc --arch=x86", L"Visual C++"},
      {"--target-os=mingw32", L"MinGW-w64 GCC"},
      {"--cc=gcc --target-os=linux", L""},
      {"--CC=CLANG", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(CFGFilterLAV::CompilerFromAvutilConfiguration(c.configuration), c.expected);
  EXPECT_EQ(CFGFilterLAV::CompilerFromAvutilConfiguration(nullptr), L"");

  // Empty while the folder has no libavutil, then filled once the file is there, so a failed
  // lookup is not remembered.
  EXPECT_EQ(CFGFilterLAV::GetAvutilConfiguration(), L"");
  fs::copy_file(QMV_LAV_AVUTIL, m_folder / "avutil-lav-59.dll");
  EXPECT_EQ(CFGFilterLAV::GetAvutilConfiguration(), L"MinGW-w64 GCC");
}

}  // namespace
