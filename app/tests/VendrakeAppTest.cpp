// The application object: machine-wide settings, the settings location and
// its switch, idle flushing, console messages and colour ranges.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "app/AppHooks.h"
#include "app/AppProfile.h"
#include "app/FileAssociations.h"
#include "app/LavPageSets.h"
#include "app/PlaylistRestore.h"
#include "app/ShellDropTargets.h"
#include "app/VendrakeApp.h"
#include "app/tests/ProfileTestFiles.h"
#include "app/tests/TestStrings.h"
#include "common/PlayerLog.h"
#include "common/ProgramPath.h"
#include "graph/FakeFilterMapper.h"
#include "graph/tests/modules/RegistrationModule.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/PumpUntil.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "theme/MessageBoxDialog.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

using namespace profile_test;

namespace {

using qmv_app_test::Str;

// The host path of a path on the layer's drive Z:, which is the root.
std::string HostPath(const CString& path) {
  // Only the Z: prefix is cut, in either case, since that drive stands for the host's root:
  // Z:\tmp\a.ini becomes /tmp/a.ini. A path on another drive would keep its letter and name no
  // host file.
  std::string text = qmv::platform::WideToUtf8(Str(path));
  if (text.size() >= 2 && (text[0] == 'Z' || text[0] == 'z') && text[1] == ':') text.erase(0, 2);
  // Replacing single bytes is sound after the conversion to UTF-8, where the byte of a backslash
  // does not occur inside a longer character.
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

// Reads a file as little-endian UTF-16. The first two bytes are skipped whether or not they are
// the mark FF FE, so a caller must look at bom before trusting the text. The bytes FF FE 41 00
// give "A" with bom true.
std::u16string ReadUtf16(const std::string& path, bool* bom) {
  const std::string bytes = ReadBytes(path);
  *bom =
      bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE;
  std::u16string text;
  // The bound i + 1 drops an odd last byte and yields empty text for a file of fewer than four
  // bytes.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
  return text;
}

std::string RunCommand(const std::string& command, int* status) { return qmv::testing::RunAndCapture(command, status); }

// Writes one value under HKEY_LOCAL_MACHINE, creating the key if needed. The size is in bytes, and
// for a string it must count the terminating null. A failed ASSERT here returns from this helper
// alone: the test is marked failed but runs on.
void SetMachineValue(LPCWSTR subKey, LPCWSTR name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetMachineDword(LPCWSTR subKey, LPCWSTR name, DWORD value) {
  SetMachineValue(subKey, name, REG_DWORD, &value, sizeof(value));
}

// Gives each test a fresh application object on an empty registry store. The store and the
// machine-wide key outlive the object, so both are wiped afterwards, or one test's values would
// reach the next.
class App : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both this check and the IsRegistry one come before Clear, which empties whatever store the
    // object has chosen. A settings file already at the INI path stops the test here.
    ASSERT_TRUE(ProfileStore::IniFilePath().IsEmpty() ||
                GetFileAttributesW(ProfileStore::IniFilePath()) == INVALID_FILE_ATTRIBUTES);
    app = std::make_unique<CVendrakeApp>();
    ASSERT_TRUE(app->m_mainStore.IsRegistry());
    app->m_mainStore.Clear();
  }
  // The store is cleared through the application object, so app must not be null at this point. A
  // test that destroys the object has to make another before it ends.
  void TearDown() override {
    app->m_mainStore.Clear();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\QMV-SENQ");
    app.reset();
  }
  std::unique_ptr<CVendrakeApp> app;
};

// Walks one store through four calls of ApplyMachineSettings. The reset number and the timestamp
// lie at the root of the machine key, and the values to import lie in a subkey named after the
// section. What was applied is remembered in the user's store under HKLMState, which is what makes
// a second call harmless.
TEST_F(App, AMachineResetAppliesOnceAndAStampImportsWithoutClearing) {
  app->WriteProfileInt(L"Settings", L"Volume", 10);
  app->WriteProfileInt(L"Settings", L"Other", 5);
  SetMachineDword(L"Software\\QMV-SENQ", L"SettingsReset", 7);
  SetMachineDword(L"Software\\QMV-SENQ\\Settings", L"Volume", 33);
  // Twelve characters and the terminating null make 13, multiplied by the size of wchar_t to give
  // the byte count the registry expects.
  const std::wstring expand = L"%HOME%/snaps";
  SetMachineValue(L"Software\\QMV-SENQ\\Settings", L"SnapshotPath", REG_EXPAND_SZ, expand.c_str(),
                  static_cast<DWORD>((expand.size() + 1) * sizeof(wchar_t)));

  // Reset 7 has not been applied yet, so the user's store is cleared first: Other disappears,
  // Volume goes from 10 to 33, and 7 is recorded.
  app->ApplyMachineSettings();
  EXPECT_EQ(app->GetProfileInt(L"Settings", L"Volume", 0), 33u);
  EXPECT_FALSE(AppProfileValueExists(L"Settings", L"Other"));
  EXPECT_EQ(app->GetProfileInt(L"HKLMState", L"AppliedReset", 0), 7u);
  // The reset number steers the import and must not itself be copied into the root of the user's
  // settings.
  EXPECT_FALSE(AppProfileValueExists(L"", L"SettingsReset"));
  // The REG_EXPAND_SZ value reads back with the variable already replaced by its content.
  const CString home(qmv::platform::Utf8ToWide(std::getenv("HOME")).c_str());
  EXPECT_EQ(Str(app->GetProfileString(L"Settings", L"SnapshotPath", L"")), Str(home + L"/snaps"));

  // The same reset does nothing the second time.
  app->WriteProfileInt(L"Settings", L"Volume", 50);
  // The machine key still offers Volume 33, so the surviving 50 shows that nothing was imported.
  app->ApplyMachineSettings();
  EXPECT_EQ(app->GetProfileInt(L"Settings", L"Volume", 0), 50u);

  // A higher stamp imports over the user's values, keeping the rest.
  app->WriteProfileInt(L"Settings", L"Other", 6);
  // No timestamp has been applied so far, so 1000 counts as newer. Reset 7 is still in the machine
  // key but already recorded, hence Other keeps its 6 while Volume goes from 50 back to 33.
  const ULONGLONG stamp = 1000;
  SetMachineValue(L"Software\\QMV-SENQ", L"SettingsTimestamp", REG_QWORD, &stamp, sizeof(stamp));
  app->ApplyMachineSettings();
  EXPECT_EQ(app->GetProfileInt(L"Settings", L"Volume", 0), 33u);
  EXPECT_EQ(app->GetProfileInt(L"Settings", L"Other", 0), 6u);
  // The applied stamp is kept as decimal text, unlike the applied reset, which is read back as an
  // integer.
  EXPECT_EQ(Str(app->GetProfileString(L"HKLMState", L"AppliedTimestamp", L"")), L"1000");

  // A lower one does nothing.
  app->WriteProfileInt(L"Settings", L"Volume", 51);
  // 999 is below the recorded 1000, so Volume stays at 51 and the machine's 33 is not taken.
  const ULONGLONG lower = 999;
  SetMachineValue(L"Software\\QMV-SENQ", L"SettingsTimestamp", REG_QWORD, &lower, sizeof(lower));
  app->ApplyMachineSettings();
  EXPECT_EQ(app->GetProfileInt(L"Settings", L"Volume", 0), 51u);
}

// With no reset recorded, a machine value of 0 equals what reading the missing record with default
// 0 gives. It must therefore count as nothing to do: Volume stays 10 and is neither cleared nor
// replaced by 33.
TEST_F(App, AResetOfZeroNeverAppliedDoesNothing) {
  app->WriteProfileInt(L"Settings", L"Volume", 10);
  SetMachineDword(L"Software\\QMV-SENQ", L"SettingsReset", 0);
  SetMachineDword(L"Software\\QMV-SENQ\\Settings", L"Volume", 33);
  app->ApplyMachineSettings();
  EXPECT_EQ(app->GetProfileInt(L"Settings", L"Volume", 0), 10u);
}

// In console mode nobody can press a button, so each box takes its declining answer: Cancel where
// there is one, otherwise No or Abort, and OK when that is the only button. The last row adds an
// icon flag to show that it does not disturb the choice by buttons.
TEST_F(App, ConsoleMessagesAnswerWithoutAWindowAndSetTheExitCode) {
  app->m_bConsoleMessages = true;
  const struct {
    UINT type;
    int answer;
  } cases[] = {{MB_OK, IDOK},
               {MB_OKCANCEL, IDCANCEL},
               {MB_YESNO, IDNO},
               {MB_ABORTRETRYIGNORE, IDABORT},
               {MB_RETRYCANCEL, IDCANCEL},
               {MB_YESNOCANCEL | MB_ICONERROR, IDCANCEL}};
  for (const auto& c : cases) EXPECT_EQ(app->DoMessageBox(L"hello", c.type, 0), c.answer) << c.type;
  // Checked once after all the boxes, so it tells that the run ends with code 1 but not which box
  // set it.
  EXPECT_EQ(app->m_exitCode, 1);
}

// Records what the association switches ask of the desktop integration.
class RecordingAssociations : public IFileAssociations {
 public:
  // What GetIconLibVersion returns. The version is set to 7 even when this is false, so a caller
  // that ignored the result would store 7 and be noticed.
  bool iconLibrary = true;
  int appRegistrations = 0;
  int dropTargetRemovals = 0;
  // One entry for each RegisterFormat call: the category's label, whether it is registered or
  // removed, the context menu flag and the icon flag.
  std::vector<std::tuple<std::wstring, bool, bool, bool>> formats;
  std::vector<CString> reassociated;
  // The comma operator counts the call and then yields true.
  bool RegisterApp() override { return ++appRegistrations, true; }
  bool GetIconLibVersion(UINT* version) override {
    *version = 7;
    return iconLibrary;
  }
  bool RegisterFormat(const CMediaFormatCategory& category, bool reg, bool contextMenu, bool icon) override {
    formats.emplace_back(category.label.GetString(), reg, contextMenu, icon);
    return true;
  }
  void UnregisterShellDropTargets() override { ++dropTargetRemovals; }
  void GetAssociatedExtensions(const CMediaFormats&, std::vector<CString>& extensions) override {
    extensions = {L".mkv", L".flac"};
  }
  // Replaces the earlier list, so the field shows what the last call passed.
  void ReAssocIcons(const std::vector<CString>& extensions) override { reassociated = extensions; }
  // Collects the labels and checks each recorded call on the way: all must go in the direction
  // reg, without a context menu, and with an icon exactly when registering. The result is a set,
  // so a category registered twice does not show.
  std::set<std::wstring> Labels(bool reg) const {
    std::set<std::wstring> labels;
    for (const auto& [label, r, contextMenu, icon] : formats) {
      EXPECT_EQ(r, reg);
      EXPECT_FALSE(contextMenu);
      EXPECT_EQ(icon, reg);
      labels.insert(label);
    }
    return labels;
  }
};

// Runs the switches against a recorder in place of the desktop integration. RunAssociationSwitches
// returns true when the program's work is done and false when start-up should continue. The rows
// name sample categories rather than full lists; cue, for example, comes with /regvid but with
// neither /regaud nor /regpl.
TEST_F(App, AssociationSwitchesRegisterTheChosenCategoriesAndEnd) {
  app->m_pSettings = std::make_unique<CAppSettings>();
  const struct {
    const char* what;
    ULONGLONG flags;
    std::vector<std::wstring> registered;  // among them
    std::vector<std::wstring> notRegistered;
  } cases[] = {
      {"/regvid", CLF_REGVID, {L"avi", L"mkv", L"bdpls", L"cue", L"swf"}, {L"flac", L"mp3", L"pls"}},
      {"/regaud", CLF_REGAUD, {L"flac", L"mp3", L"wav", L"audiocd"}, {L"avi", L"pls", L"cue"}},
      {"/regpl", CLF_REGPL, {L"pls"}, {L"avi", L"flac", L"cue"}},
      {"/regvid /regpl", CLF_REGVID | CLF_REGPL, {L"avi", L"pls"}, {L"flac"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingAssociations fake;
    // The recorder is a local object known to the application by its address, so it is withdrawn
    // again before it goes out of scope at the end of the row.
    SetFileAssociations(&fake);
    // Without this, the icon library version stored by the row before would satisfy the check
    // below.
    app->m_mainStore.Clear();
    EXPECT_TRUE(app->RunAssociationSwitches(c.flags));
    SetFileAssociations(nullptr);
    EXPECT_EQ(fake.appRegistrations, 1);
    const std::set<std::wstring> labels = fake.Labels(true);
    for (const auto& label : c.registered) EXPECT_TRUE(labels.count(label)) << label;
    for (const auto& label : c.notRegistered) EXPECT_FALSE(labels.count(label)) << label;
    int stored = 0;
    EXPECT_TRUE(app->m_mainStore.GetInt(L"Settings", L"IconLibVersion", &stored));
    EXPECT_EQ(stored, 7);
  }

  // Without the icon library no version is stored.
  RecordingAssociations noIcons;
  noIcons.iconLibrary = false;
  SetFileAssociations(&noIcons);
  // The rows above left version 7 in the store, which would make the check for a missing value
  // fail.
  app->m_mainStore.Clear();
  EXPECT_TRUE(app->RunAssociationSwitches(CLF_REGVID));
  int stored = 0;
  EXPECT_FALSE(app->m_mainStore.GetInt(L"Settings", L"IconLibVersion", &stored));

  // Unregistering takes every category of the table, then the drop targets.
  RecordingAssociations removal;
  SetFileAssociations(&removal);
  EXPECT_TRUE(app->RunAssociationSwitches(CLF_UNREGALL));
  std::set<std::wstring> all;
  // The expected set is built from the settings' own table, so a category added there is covered
  // without a change here. The three named labels checked afterwards keep an empty table from
  // passing as a match.
  for (INT_PTR i = 0; i < app->m_pSettings->m_Formats.GetCount(); ++i)
    all.insert(app->m_pSettings->m_Formats[i].label.GetString());
  EXPECT_EQ(removal.Labels(false), all);
  EXPECT_TRUE(all.count(L"pls") && all.count(L"flac") && all.count(L"avi"));
  EXPECT_EQ(removal.dropTargetRemovals, 1);
  EXPECT_EQ(removal.appRegistrations, 0);

  // The icons of the associated extensions are set again.
  RecordingAssociations icons;
  SetFileAssociations(&icons);
  EXPECT_TRUE(app->RunAssociationSwitches(CLF_ICONSASSOC));
  // The list the recorder gave out as associated must come back unchanged and in the same order,
  // with no format registered or removed on the way.
  EXPECT_EQ(icons.reassociated, (std::vector<CString>{L".mkv", L".flac"}));
  EXPECT_TRUE(icons.formats.empty());

  // Other switches leave the associations alone and start-up goes on.
  RecordingAssociations untouched;
  SetFileAssociations(&untouched);
  EXPECT_FALSE(app->RunAssociationSwitches(CLF_CLOSE | CLF_ADD));
  EXPECT_EQ(untouched.appRegistrations, 0);
  EXPECT_TRUE(untouched.formats.empty());
  SetFileAssociations(nullptr);
}

// Tells whether a key can be opened for reading under HKEY_CLASSES_ROOT. Any failure to open
// counts as absent.
bool ClassKeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// After start-up's hook step an outside filter library registers into the
// player's capturing mapper: its filters land in the mapper's list, and
// neither the system's filter list nor the library's own COM key reach the
// registry.
std::vector<LavPageSet> g_openedLavPages;

// Stands in for the opener of the real property pages. It is installed as a plain function pointer
// and has no object to write to, so it leaves its record in the global list, which each row clears
// first.
void RecordLavPages(LavPageSet set, HWND parent) {
  EXPECT_EQ(parent, nullptr);
  // The settings are loaded before any page shows.
  EXPECT_TRUE(AfxGetAppSettings() && AfxGetAppSettings()->IsInitialised());
  g_openedLavPages.push_back(set);
}

// The pages must come in the fixed order splitter, audio, video, whatever order the switches were
// typed in. The first row names video before splitter and still expects splitter first. With no
// such switch nothing opens and the call returns false, so start-up continues.
TEST_F(App, LavSwitchesShowTheChosenFiltersPagesInTheirOrderAndEnd) {
  using enum LavPageSet;
  const struct {
    const char* what;
    ULONGLONG flags;
    std::vector<LavPageSet> opened;
    bool ends;
  } cases[] = {
      {"/configlavvideo /configlavsplitter", CLF_CONFIGLAVVIDEO | CLF_CONFIGLAVSPLITTER, {Splitter, Video}, true},
      {"all three", CLF_CONFIGLAVSPLITTER | CLF_CONFIGLAVAUDIO | CLF_CONFIGLAVVIDEO, {Splitter, Audio, Video}, true},
      {"/configlavaudio", CLF_CONFIGLAVAUDIO, {Audio}, true},
      {"none", 0, {}, false},
  };
  SetLavPageSetOpener(&RecordLavPages);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The settings are replaced without being loaded, so RunOneJobSwitches has to load them itself
    // before it opens a page; the recorder checks that. The flags are set on the new object, as
    // the old one's go with it.
    app->m_pSettings = std::make_unique<CAppSettings>();
    app->m_pSettings->commandLineFlags = c.flags;
    g_openedLavPages.clear();
    EXPECT_EQ(app->RunOneJobSwitches(), c.ends);
    EXPECT_EQ(g_openedLavPages, c.opened);
  }
  SetLavPageSetOpener(nullptr);
}

// A drop-target factory as the desktop integration makes one.
class TestDropFactory : public IClassFactory {
 public:
  // The count of one that refs starts with belongs to whoever called new. g_live counts objects
  // rather than references, so the test can see when the last holder has let go.
  TestDropFactory(HWND frame, bool add) : frame(frame), addToPlaylist(add) { ++g_live; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // The out pointer is nulled for an unknown interface, as COM asks, and the reference handed
    // out on success is the caller's to release.
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied because refs is gone once the object has deleted itself, yet the new
    // value must still be returned.
    const ULONG left = --refs;
    if (!left) {
      --g_live;
      delete this;
    }
    return left;
  }
  // Registration and lookup are what is tested here, so the factory makes no drop target.
  STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  HWND frame;
  bool addToPlaylist;
  ULONG refs = 1;
  static inline int g_live = 0;
};

// When false, MakeDropFactory returns null for the add-to-playlist target, which plays the failure
// of one factory out of two.
bool g_makeAddFactory = true;

IClassFactory* MakeDropFactory(HWND frame, bool addToPlaylist) {
  if (addToPlaylist && !g_makeAddFactory) return nullptr;
  return new TestDropFactory(frame, addToPlaylist);
}

// The factory registered for a class, or null.
TestDropFactory* RegisteredFactory(REFCLSID clsid) {
  // Returns a borrowed pointer: the reference from CoGetClassObject is released at once, so that
  // the lookup does not keep the factory alive past ExitInstance. The pointer holds only while the
  // class stays registered. The cast relies on MakeDropFactory having made whatever is registered
  // for these classes.
  IClassFactory* factory = nullptr;
  if (FAILED(
          CoGetClassObject(clsid, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    return nullptr;
  auto* ours = static_cast<TestDropFactory*>(factory);
  factory->Release();
  return ours;
}

// Registers the two factories, finds them through COM as another program would, and checks that
// ExitInstance takes them back. The second row shows that a missing add factory leaves its cookie
// at 0 without stopping the play target from being registered.
TEST_F(App, TheShellDropTargetsServeTheMainWindowUntilExit) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HWND window = CreateWindowExW(0, L"STATIC", L"frame", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  CWnd frame;
  // The window is attached rather than created by frame, so it is detached before being destroyed
  // by hand; otherwise both frame's destructor and DestroyWindow would go for the same handle.
  frame.Attach(window);
  SetShellDropTargetFactoryMaker(&MakeDropFactory);
  const struct {
    const char* what;
    bool makeAdd;
  } cases[] = {{"both", true}, {"the add factory fails", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_makeAddFactory = c.makeAdd;
    app->m_pMainWnd = &frame;
    app->RegisterShellDropTargets();
    EXPECT_NE(app->m_shellDropCookies[0], 0u);
    // A cookie of 0 means not registered, which is also what both must be again after exit.
    EXPECT_EQ(app->m_shellDropCookies[1] != 0, c.makeAdd);
    TestDropFactory* play = RegisteredFactory(CLSID_ShellDropTargetPlay);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->frame, window);
    EXPECT_FALSE(play->addToPlaylist);
    TestDropFactory* add = RegisteredFactory(CLSID_ShellDropTargetAdd);
    ASSERT_EQ(add != nullptr, c.makeAdd);
    if (add) {
      EXPECT_EQ(add->frame, window);
      EXPECT_TRUE(add->addToPlaylist);
    }
    // Only COM holds them now; exit takes them back.
    EXPECT_EQ(TestDropFactory::g_live, c.makeAdd ? 2 : 1);
    app->m_pMainWnd = nullptr;
    app->ExitInstance();
    // The lookup now fails for both classes, and the live count of 0 below shows that no reference
    // was left behind.
    EXPECT_EQ(RegisteredFactory(CLSID_ShellDropTargetPlay), nullptr);
    EXPECT_EQ(RegisteredFactory(CLSID_ShellDropTargetAdd), nullptr);
    EXPECT_EQ(app->m_shellDropCookies[0], 0u);
    EXPECT_EQ(app->m_shellDropCookies[1], 0u);
    EXPECT_EQ(TestDropFactory::g_live, 0);
  }
  SetShellDropTargetFactoryMaker(nullptr);
  frame.Detach();
  DestroyWindow(window);
  // Each successful CoInitializeEx needs its own CoUninitialize, including one that reports COM as
  // already running on this thread. A failed one must not be paired.
  if (SUCCEEDED(com)) CoUninitialize();
}

// Builds a history entry that has file names and leaves its other members at their defaults.
MediaHistoryEntry EntryOf(std::vector<CString> fileNames) {
  MediaHistoryEntry entry;
  entry.fileNames = std::move(fileNames);
  return entry;
}

// The list is read from the front, where the newest entry stands. An entry is passed over when it
// has no names or when its first name is empty, even if a second follows: second.ac3 is not taken.
// From the entry found only the first name is returned, so b.srt does not appear.
TEST(PlaylistRestore, TheFirstEntryWithAFirstFileNameIsTheLastRemembered) {
  const struct {
    const char* what;
    std::vector<MediaHistoryEntry> entries;
    const wchar_t* expected;
  } cases[] = {
      {"no entries", {}, L""},
      {"entries without names are passed over",
       {EntryOf({}), EntryOf({L"", L"C:\\second.ac3"}), EntryOf({L"C:\\b.mkv", L"C:\\b.srt"}), EntryOf({L"C:\\c.mkv"})},
       L"C:\\b.mkv"},
      {"the newest", {EntryOf({L"C:\\a.mkv"}), EntryOf({L"C:\\b.mkv"})}, L"C:\\a.mkv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(LastRememberedFile(c.entries)), c.expected) << c.what;
  }
}

std::vector<std::wstring> g_restoredWith;

void RecordRestore(const CString& file) { g_restoredWith.push_back(Str(file)); }

TEST_F(App, StartUpHandsTheLastRememberedFileToThePlaylistRestore) {
  // The entry is added through one settings object, which is then thrown away. A second one loads
  // from the store, so the name, with its non-ASCII letter, must have been written there to reach
  // the recorder.
  app->m_pSettings = std::make_unique<CAppSettings>();
  app->m_pSettings->LoadSettings();
  app->m_pSettings->m_mediaHistory.Add(EntryOf({L"C:\\M\u00fcsic\\newest.flac"}), false);
  // What start-up knows comes from the store.
  app->m_pSettings = std::make_unique<CAppSettings>();
  app->m_pSettings->LoadSettings();
  SetPlaylistStartupRestore(&RecordRestore);
  g_restoredWith.clear();
  app->RestorePlaylist();
  SetPlaylistStartupRestore(nullptr);
  // Comparing the whole list also shows that the restore was called exactly once.
  EXPECT_EQ(g_restoredWith, std::vector<std::wstring>{L"C:\\M\u00fcsic\\newest.flac"});
}

TEST_F(App, AfterStartUpsHooksAFilterLibraryRegistersIntoThePlayerAlone) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  // The three identifiers differ in their last byte. The two key paths below spell out filterA,
  // ending in B1, and must be changed along with it, or the checks for absent keys would look in
  // the wrong place and pass.
  const GUID filterA = {0x7B2F1D02, 0x2C3D, 0x4E4F, {0x90, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA6, 0xB1}};
  const GUID filterB = {0x7B2F1D02, 0x2C3D, 0x4E4F, {0x90, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA6, 0xB2}};
  const GUID filterC = {0x7B2F1D02, 0x2C3D, 0x4E4F, {0x90, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA6, 0xB3}};
  const std::wstring ownKey = L"CLSID\\{7B2F1D02-2C3D-4E4F-9051-62738495A6B1}";
  const std::wstring instanceKey =
      L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{7B2F1D02-2C3D-4E4F-9051-62738495A6B1}";
  const CString path = qmv::platform::PosixPathToWindows(QMV_REGISTRATION_MODULE).c_str();
  // Held for the whole test, so that the plan is still there when the
  // capture loads the library again.
  HMODULE module = LoadLibraryW(path);
  ASSERT_NE(module, nullptr);
  auto setPlan = reinterpret_cast<RegistrationModuleSetPlanFn>(GetProcAddress(module, "QmvRegistrationModuleSetPlan"));
  ASSERT_NE(setPlan, nullptr);
  RegistrationModulePlan plan;
  plan.filterA = filterA;
  plan.filterB = filterB;
  plan.filterC = filterC;
  // Only the third name is given here; the names expected for A and B come from the library.
  plan.nameC = L"Capture Test C";
  // The library is told to write filterA's own class key, and to delete and read a key ending in
  // BF, which belongs to none of the three filters. The write is the one that would leave a trace
  // if it got through to the registry.
  plan.keyToWrite = ownKey.c_str();
  plan.keyToDelete = L"CLSID\\{7B2F1D02-2C3D-4E4F-9051-62738495A6BF}";
  plan.keyToRead = plan.keyToDelete;
  setPlan(&plan);

  app->InstallHooks();
  EXPECT_NE(app->m_hNtDll, nullptr);
  std::vector<std::pair<CLSID, CString>> captured;
  {
    CFilterMapper2 mapper;  // cannot be made unless start-up prepared the capture
    mapper.RegisterFilterModule(path);
    for (const auto& f : mapper.m_filters) {
      // Class and name are copied out because the mapper and its filters are gone at the end of
      // this block, before they are compared.
      captured.emplace_back(f->clsid, f->name);
      EXPECT_EQ(f->type, static_cast<int>(FilterOverride::EXTERNAL));
      EXPECT_EQ(Str(f->path), Str(path));
    }
  }
  // The mapper has been destroyed by now. The hooks go next, then the library this test held, then
  // COM, undoing the set-up in reverse.
  RemoveAppHooks();
  FreeLibrary(module);
  CoUninitialize();

  const std::vector<std::pair<CLSID, CString>> expected = {
      {filterA, L"Capture Test A"}, {filterB, L"Capture Test B"}, {filterC, L"Capture Test C"}};
  EXPECT_EQ(captured, expected);
  // Looked up after RemoveAppHooks, so the answer comes from the registry without the player's
  // hooks in between.
  EXPECT_FALSE(ClassKeyExists(instanceKey));
  EXPECT_FALSE(ClassKeyExists(ownKey));
}

// Answers the themed box this thread shows next with a button (looked for
// from a thread timer, which the box's modal loop runs).
struct ThemedBoxAnswer {
  // These three are static because the timer and enumeration callbacks receive no object. Two
  // answers alive at once would therefore overwrite each other, so each one is kept in a block of
  // its own.
  static inline int button = 0;
  // Serves both as the result the test reads and as a latch: once a box has been answered, later
  // timer ticks leave the windows alone.
  static inline bool themed = false;
  static inline HWND owner = nullptr;
  UINT_PTR timer;
  explicit ThemedBoxAnswer(int answer) {
    button = answer;
    themed = false;
    owner = nullptr;
    // With no window given, the call returns a new timer id, which the destructor needs to stop
    // it. The box is modal, so the timer has to be running before DoMessageBox is called.
    timer = SetTimer(nullptr, 0, 20, &Look);
  }
  ~ThemedBoxAnswer() { KillTimer(nullptr, timer); }
  // Looks at one top-level window of the thread. TRUE moves the enumeration on to the next window,
  // and FALSE ends it once the box is found.
  static BOOL CALLBACK Answer(HWND window, LPARAM) {
    // The permanent map yields the object the program itself created for the window, whose class
    // can be tested. A temporary wrapper would be a plain CWnd and would not match.
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (!object || !object->IsKindOf(RUNTIME_CLASS(CQMVThemeMsgBox)) || themed) return TRUE;
    themed = true;
    owner = GetWindow(window, GW_OWNER);
    // Posted rather than sent, so that the box handles the click in its own modal loop after this
    // callback has returned.
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    return FALSE;
  }
  static void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), &Answer, 0); }
};

// Shows the same question twice. With the theme on, a real box appears and is answered No by
// ThemedBoxAnswer. In console mode the prepared answer is Yes but No comes back, so the result
// cannot have come from a box.
TEST_F(App, WithThemedDrawingTheMessageBoxIsTheThemedOneOwnedByTheMainWindow) {
  qmv::theme_test::ApplyPalette(0, 2);
  ASSERT_TRUE(IsThemedDrawingOn());
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), L"main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr));
  app->m_pMainWnd = &main;
  {
    ThemedBoxAnswer answer(IDNO);
    EXPECT_EQ(app->DoMessageBox(L"Really?", MB_YESNO | MB_ICONQUESTION, 0), IDNO);
    EXPECT_TRUE(ThemedBoxAnswer::themed);
    EXPECT_EQ(ThemedBoxAnswer::owner, main.GetSafeHwnd());
  }
  // In console mode no box is made at all.
  app->m_bConsoleMessages = true;
  {
    ThemedBoxAnswer answer(IDYES);
    EXPECT_EQ(app->DoMessageBox(L"Really?", MB_YESNO, 0), IDNO);
    EXPECT_FALSE(ThemedBoxAnswer::themed);
  }
  // The application must let go of main before this local window is destroyed.
  app->m_pMainWnd = nullptr;
  main.DestroyWindow();
  // The theme settings are shared by the whole process, so the palette set above is switched off
  // for the tests that follow.
  ThemeApp().modernTheme = 0;
}

// The value is set to 1 and then to 0, so the second round shows that an existing value is
// overwritten. It lies under a key of its own outside the application's store, which TearDown does
// not reach, hence the removal at the end.
TEST_F(App, TheOutsideRendererTakesItsDirect3D11Choice) {
  for (const DWORD value : {1u, 0u}) {
    ASSERT_TRUE(app->SetOutsideVideoRendererD3D11(value));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-BE Filters\\QMV Video Renderer", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    // 99 is neither of the two choices, so a read that fills in nothing cannot pass for a stored
    // value.
    DWORD stored = 99, type = 0, size = sizeof stored;
    EXPECT_EQ(RegQueryValueExW(key, L"UseD3D11", nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(stored, value);
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QMV-BE Filters");
}

TEST_F(App, RunningAProgramElevatedWaitsForItsEnd) {
  const auto dir = std::filesystem::canonical(qmv::testing::MakeTestDir("run-elevated"));
  const auto script = dir / "helper.sh";
  // The script writes its first two arguments, parted by a bar, beside itself. The temporary
  // stream closes at the end of this statement, so the script is complete before it is run.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > \"$(dirname \"$0\")/ran.txt\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  // A result left by an earlier run would otherwise satisfy the check even if the program had not
  // finished.
  std::filesystem::remove(dir / "ran.txt");
  // The quotes hold "C:\a b" together as one argument and are removed on the way, while its
  // backslash survives; /x arrives as the second argument.
  app->RunElevated(qmv::platform::PosixPathToWindows(script.string()).c_str(), L"\"C:\\a b\" /x");
  // Written before the call returns: it waited for the program's end.
  EXPECT_EQ(ReadBytes(dir / "ran.txt"), "C:\\a b|/x");
}

// A mouse move that counts as an idle message sets m_bIdleMouseHeld, and further moves are refused
// while it is set. Other messages are not held back.
TEST_F(App, MouseMovesRestartIdleProcessingAtMostOncePerPause) {
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, AfxRegisterWndClass(0), L"main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr));
  app->m_pMainWnd = &main;
  // The framework's own check refuses a move to the point of the last one, so each call uses a new
  // x. That leaves the pause as the reason for a refusal.
  auto move = [&](int x) {
    MSG msg{main.GetSafeHwnd(), WM_MOUSEMOVE, 0, 0, 0, POINT{x, 10}};
    return app->IsIdleMessage(&msg);
  };
  EXPECT_TRUE(move(1));
  EXPECT_FALSE(move(2));  // held: the next moves do not count
  EXPECT_FALSE(move(3));
  MSG key{main.GetSafeHwnd(), WM_KEYDOWN, 'A', 0, 0, POINT{}};
  EXPECT_TRUE(app->IsIdleMessage(&key));  // other messages still do
  // Once the pause has passed, a move counts again.
  EXPECT_TRUE(qmv::testing::PumpUntil([&] { return !app->m_bIdleMouseHeld; }));
  EXPECT_TRUE(move(4));
  app->m_pMainWnd = nullptr;
  main.DestroyWindow();
}

// Both renderers' ranges end up as whole numbers in the same m_colorControl. Contrast and
// saturation are factors around 1 and are shown as percent away from it, so 0 becomes -100, 1
// becomes 0 and 2 becomes 100. Brightness is carried over as whole numbers and held within 100
// either way.
TEST_F(App, ColourRangesFromTheRenderers) {
  // VMR-9: a contrast of 0.1 to 10 that the renderer reports as 6553/65536.
  app->m_vmr9ColorControl[0] = {24, 1, -100.4f, 100.6f, 0, 1};
  // The values are size, property, minimum, maximum, default and step. The maximum 10 would be 900
  // percent above 1 and is held to 100. The minimum scales to about -90, and the expected lower
  // end lies one step inside it, at -89.
  app->m_vmr9ColorControl[1] = {24, 2, 0.0999908447265625f, 10, 1, 0.01f};
  app->m_vmr9ColorControl[2] = {24, 4, -180, 180, 0, 1};
  // Hue is filled in to complete the set; no check below looks at its result.
  app->m_vmr9ColorControl[3] = {24, 8, 1, 1, 1, 0.01f};  // a fixed saturation
  app->UpdateColorControlRanges(false);
  EXPECT_EQ(app->m_colorControl[0].minimum, -100);
  EXPECT_EQ(app->m_colorControl[0].maximum, 100);
  EXPECT_EQ(app->m_colorControl[1].minimum, -89);
  EXPECT_EQ(app->m_colorControl[1].maximum, 100);
  EXPECT_EQ(app->m_colorControl[1].step, 1);
  // With minimum, maximum and default all 1, each turns into 0, which leaves a range with nothing
  // to adjust.
  EXPECT_EQ(app->m_colorControl[3].minimum, 0);
  EXPECT_EQ(app->m_colorControl[3].maximum, 0);
  EXPECT_EQ(app->m_colorControl[3].defaultValue, 0);

  // EVR: contrast 0 to 2 with default 1 and step 0.01 in 16.16.
  app->m_evrColorControl[1] = {{0, 0}, {0, 2}, {0, 1}, {655, 0}};
  // The maximum is 99 and 0x8000/65536, that is 99.5, which rounds up to the 100 expected below.
  app->m_evrColorControl[0] = {{0, -100}, {0x8000, 99}, {0, 0}, {0, 1}};
  app->UpdateColorControlRanges(true);
  EXPECT_EQ(app->m_colorControl[1].minimum, -100);
  EXPECT_EQ(app->m_colorControl[1].maximum, 100);
  EXPECT_EQ(app->m_colorControl[1].defaultValue, 0);
  EXPECT_EQ(app->m_colorControl[1].step, 1);
  EXPECT_EQ(app->m_colorControl[0].maximum, 100);
}

// The fixture keeps the settings in the registry, and in that mode the settings folder is the
// application data folder. The last 9 characters are the backslash and the eight of the program's
// name.
TEST_F(App, TheSettingsFolderFollowsTheStore) {
  CString folder;
  ASSERT_TRUE(app->GetSettingsFolder(folder));
  CString appData;
  ASSERT_TRUE(GetAppDataFolder(appData));
  EXPECT_EQ(Str(folder), Str(appData));
  EXPECT_EQ(Str(appData.Right(9)), L"\\QMV-SENQ");
}

// Exports the whole key, then one section, then to a folder that does not exist. The logins and
// keys stored here must be blanked in the written script while the store itself keeps them.
TEST_F(App, ARegistryExportIsAUtf16ScriptOfTheKeyOrOfOneSection) {
  app->WriteProfileInt(L"Settings", L"Volume", 33);
  app->WriteProfileString(L"Commands2", L"CommandMod0", L"889 3 20 \"\" 5");
  const std::wstring kProviders = L"<|OpenSubtitles2|zo\u00eb|U0VBTEVE|1|0|><|podnapisi|||0|0|>";
  app->WriteProfileString(L"Settings", L"SubtitlesProviders", kProviders.c_str());
  app->WriteProfileString(L"Settings", L"OpenSubtitlesApiKey", L"S0VZU0VBTEVE");
  app->WriteProfileString(L"Settings", L"WebServerSecret", L"V0VCU0VBTEVE");
  const auto dir = qmv::testing::MakeTestDir("export");
  const CString full = Wide(dir / "all.reg");
  ASSERT_TRUE(app->ExportSettings(full, L""));
  bool bom = false;
  const std::u16string text = ReadUtf16((dir / "all.reg").string(), &bom);
  EXPECT_TRUE(bom);
  // rfind with position 0 matches at the very start and nowhere else, so this checks how the
  // script begins.
  EXPECT_EQ(text.rfind(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\QMV-SENQ]", 0), 0u);
  EXPECT_NE(text.find(u"[HKEY_CURRENT_USER\\Software\\QMV-SENQ\\Settings]\r\n"), std::u16string::npos);
  // The script writes numbers in hexadecimal: 33 is 0x21.
  EXPECT_NE(text.find(u"\"Volume\"=dword:00000021"), std::u16string::npos);
  // The subtitle services' logins stay behind; their names and switches travel.
  EXPECT_NE(text.find(u"\"SubtitlesProviders\"=\"<|OpenSubtitles2|zo\u00eb||1|0|><|podnapisi|||0|0|>\""),
            std::u16string::npos);
  EXPECT_EQ(text.find(u"U0VBTEVE"), std::u16string::npos);
  EXPECT_NE(text.find(u"\"OpenSubtitlesApiKey\"=\"\""), std::u16string::npos);
  EXPECT_EQ(text.find(u"S0VZU0VBTEVE"), std::u16string::npos);
  EXPECT_NE(text.find(u"\"WebServerSecret\"=\"\""), std::u16string::npos);
  EXPECT_EQ(text.find(u"V0VCU0VBTEVE"), std::u16string::npos);
  // Blanking applies to the exported text; the stored string must be the same as before the
  // export.
  EXPECT_EQ(Str(app->GetProfileString(L"Settings", L"SubtitlesProviders", L"")), kProviders);

  const CString keys = Wide(dir / "keys.reg");
  ASSERT_TRUE(app->ExportSettings(keys, L"Commands2"));
  const std::u16string part = ReadUtf16((dir / "keys.reg").string(), &bom);
  EXPECT_NE(part.find(u"[HKEY_CURRENT_USER\\Software\\QMV-SENQ\\Commands2]"), std::u16string::npos);
  // Volume belongs to the Settings section, so its absence shows that the export was limited to
  // Commands2.
  EXPECT_EQ(part.find(u"Volume"), std::u16string::npos);

  // A target that cannot be written fails and leaves nothing.
  EXPECT_FALSE(app->ExportSettings(Wide(dir / "missing" / "x.reg"), L""));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing" / "x.reg"));
}

// Counts the runs of CountApc. It is global because the queued call gets no more than a number as
// its argument.
int g_apcRuns = 0;
void CALLBACK CountApc(ULONG_PTR) { ++g_apcRuns; }

TEST_F(App, TheMessagePumpRunsQueuedCallsBetweenMessages) {
  g_apcRuns = 0;
  MSG msg;
  // Peeking makes the system create this thread's message queue, without which the message posted
  // by the helper thread could be lost.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  ASSERT_NE(QueueUserAPC(CountApc, GetCurrentThread(), 0), 0u);
  // A pump that did not wait alertably would sleep until this message came.
  const DWORD self = GetCurrentThreadId();
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Keeps the test from hanging. If the pump is still asleep after 10 seconds, an empty message
  // wakes it, and a pump that did not wait alertably is then caught by the count of 0.
  std::thread waker([&] {
    if (WaitForSingleObject(done, 10000) == WAIT_TIMEOUT) PostThreadMessageW(self, WM_NULL, 0, 0);
  });
  EXPECT_TRUE(app->PumpMessage());
  EXPECT_EQ(g_apcRuns, 1);
  // Ends the helper's wait early. The thread is joined before the handle it waits on is closed.
  SetEvent(done);
  waker.join();
  CloseHandle(done);
  // Empties the queue, so that the quit posted next is what PumpMessage meets.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  // A posted quit ends the loop as the framework's pump does.
  PostQuitMessage(3);
  EXPECT_FALSE(app->PumpMessage());
  // A call still queued when the object goes runs first.
  ASSERT_NE(QueueUserAPC(CountApc, GetCurrentThread(), 0), 0u);
  // Destroying the application object must itself run the waiting call, as no pump follows; the
  // count goes from 1 to 2.
  app.reset();
  EXPECT_EQ(g_apcRuns, 2);
  // TearDown works through app, so it needs an object again.
  app = std::make_unique<CVendrakeApp>();
}

TEST_F(App, IdleFlushesTheHistoryStore) {
  const auto path = ScratchFile("idle-history", "history.ini");
  // The application owns the store, and SetAppHistoryStore gets its address. From then on the
  // write under MediaHistory goes to this file rather than to the main store.
  app->m_pHistoryStore = CVendrakeApp::CreateIniProfileStore(Wide(path));
  SetAppHistoryStore(app->m_pHistoryStore.get());
  app->WriteProfileString(L"MediaHistory\\k", L"Filename", L"C:\\a.mkv");
  // OnIdle is called with a rising count for as long as it asks for more, as the message loop
  // does. The limit of 100 turns endless idle work into a failure instead of a hang.
  LONG count = 0;
  while (app->OnIdle(count) && count < 100) ++count;
  ASSERT_LT(count, 100);
  // Read straight from the disk while the store is still open, so the text must have been written
  // during idle time and not on closing.
  EXPECT_NE(ReadBytes(path).find("Filename=C:\\a.mkv"), std::string::npos);
}

// The location switch runs in a child process started from a link to this
// program in a scratch folder, so that the INI file beside it is its own.
// The player's log follows the loaded settings: bit 0 of DebugLogMask, in the
// settings folder. It opens once per process, so each case writes in a child.
TEST_F(App, ThePlayerLogFollowsTheLoadedSettings) {
  // Bit 0 alone decides: 5 is binary 101 and logs, 6 is 110 and does not. The third row has the
  // bit set, but a line is written before LoadSettings, and the log then stays shut for the rest
  // of that process.
  struct Case {
    const char* label;
    int mask;
    bool writeBeforeLoad;
    bool logged;
  };
  const Case cases[] = {
      {"bit 0 set", 5, false, true},
      {"bit 0 clear", 6, false, false},
      {"first write before the settings were loaded", 1, true, false},
  };
  CString folder;
  ASSERT_TRUE(app->GetSettingsFolder(folder));
  // The C++ file functions need the host's form of the path.
  const std::string log = HostPath(folder + L"\\player.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove(log);
    // Written by the parent before the child starts; the child picks the mask up through
    // LoadSettings.
    app->WriteProfileInt(L"Settings", L"DebugLogMask", c.mask);
    EXPECT_EXIT(
        {
          app->m_pSettings = std::make_unique<CAppSettings>();
          if (c.writeBeforeLoad) WritePlayerLog(L"early");
          app->m_pSettings->LoadSettings();
          WritePlayerLog(L"opened %s #%d", L"caf\u00e9.mkv", 7);
          // Written out, then gone without the exit handlers: the leak check
          // among them would take what only the parent's threads (absent from
          // this fork) hold for lost.
          std::fflush(nullptr);
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // An unwanted log must not even exist as an empty file.
    if (!c.logged) {
      EXPECT_FALSE(std::filesystem::exists(log));
      continue;
    }
    // The whole file has to match, so it holds exactly one line: time, message, and CR LF, with
    // the accented letter as the two UTF-8 bytes C3 A9.
    const std::string text = ReadBytes(log);
    EXPECT_TRUE(
        std::regex_match(text, std::regex("\\d\\d:[0-5]\\d:[0-5]\\d\\.\\d{3}: opened caf\xC3\xA9\\.mkv #7\r\n")))
        << text;
  }
}

TEST(SettingsLocation, SwitchingBothWaysLosesNothing) {
  const auto dir = qmv::testing::MakeTestDir("location-switch");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto copy = dir / std::filesystem::path(self).filename();
  // A link cannot be created over an existing name, so the copy of an earlier run goes first.
  std::filesystem::remove(copy);
  std::error_code error;
  // A hard link gives the child its own program path, whereas /proc/self/exe would follow a
  // symbolic link back to this program. Where linking fails, as across file systems, the file is
  // copied.
  std::filesystem::create_hard_link(self, copy, error);
  if (error) std::filesystem::copy_file(self, copy);
  // The child's test carries the DISABLED_ prefix, so an ordinary run passes over it and only this
  // command line starts it.
  const std::string command =
      "'" + copy.string() + "' --gtest_also_run_disabled_tests --gtest_filter=SettingsLocationChild.* 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  // A filter that matches no test also ends with code 0, so the summary must say that one test
  // ran.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The question of the switch to the INI file, answered by the answer script
// in a copy of this program (the file lies beside the program): the settings
// reach the file either way, and the registry keeps its copy on Yes only.
TEST(SettingsLocation, TheKeepACopyAnswerDecidesWhetherTheRegistryKeepsTheSettings) {
  const auto dir = qmv::testing::MakeTestDir("keep-question");
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const auto copy = dir / self.filename();
  std::error_code error;
  std::filesystem::create_hard_link(self, copy, error);
  if (error) std::filesystem::copy_file(self, copy);
  const std::string log = (dir / "answers.log").string();
  // The child inherits the environment, which is how the log path and the answer rule reach it.
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  for (const std::string answer : {"yes", "no"}) {
    SCOPED_TRACE(answer);
    // With a settings file left by the first answer, the child would not start on the registry,
    // which it demands before anything else.
    for (const char* file : {".ini", ".history.ini"}) std::filesystem::remove(copy.string() + file);
    std::filesystem::remove(log);
    setenv("QMV_ANSWERS", ("messagebox text=\"Keep a copy of the settings in the Registry?*\" -> " + answer).c_str(), 1);
    int status = 0;
    const std::string output = RunCommand(
        "'" + copy.string() + "' --gtest_also_run_disabled_tests --gtest_filter=SettingsQuestionChild.DISABLED_ToIni 2>&1",
        &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // The log must consist of this single line: the question was asked once, with this exact text,
    // and answered by the rule.
    EXPECT_EQ(ReadBytes(log),
              "messagebox\tQMV-SENQ\tKeep a copy of the settings in the Registry? This is useful as backup, and "
              "recommended if you want to use multiple copies of QMV-SENQ.\t" + answer + "\trule\n");
    EXPECT_NE(ReadBytes(copy.string() + ".ini").find("Volume=33"), std::string::npos);
    // The copy's registry is its own test's: it says what it holds.
    EXPECT_NE(output.find(answer == "yes" ? "registry: Volume=33\n" : "registry: none\n"), std::string::npos)
        << output;
  }
}

// Leaves m_askKeepRegistryCopy as it is, so the question goes to the message box that the parent's
// answer rule covers. ToIni is run by the parent test, which reads the printed registry line from
// its output.
TEST(SettingsQuestionChild, DISABLED_ToIni) {
  CVendrakeApp app;
  ASSERT_TRUE(app.m_mainStore.IsRegistry());
  ASSERT_TRUE(app.m_mainStore.WriteInt(L"Settings", L"Volume", 33));
  // Puts the value into the registry before the switch, so that its later absence is the work of
  // the switch.
  ASSERT_TRUE(app.m_mainStore.Flush(true));
  ASSERT_TRUE(app.ChangeSettingsLocation(true));
  EXPECT_FALSE(app.m_mainStore.IsRegistry());
  HKEY key = nullptr;
  DWORD volume = 0, size = sizeof volume;
  // Asks the registry directly, because the application's own store is the INI file by now. The
  // printed wording is compared by the parent and must stay in step with it.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ\\Settings", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    RegQueryValueExW(key, L"Volume", nullptr, nullptr, reinterpret_cast<BYTE*>(&volume), &size);
    RegCloseKey(key);
    std::printf("registry: Volume=%u\n", static_cast<unsigned>(volume));
  } else {
    std::printf("registry: none\n");
  }
}

// Takes one application object from the registry to the INI file and back, with exports in
// between. The steps build on one another: the volume, history entry and favourite stored at the
// start are looked for after each switch.
TEST(SettingsLocationChild, DISABLED_Switch) {
  CVendrakeApp app;
  bool keep = false;
  // A static variable can be used in the lambda without being captured. The answer stays No
  // throughout, so the registry copy must go.
  static bool* answer = &keep;
  app.m_askKeepRegistryCopy = [] { return *answer; };
  ASSERT_TRUE(app.m_mainStore.IsRegistry());
  app.m_pSettings = std::make_unique<CAppSettings>();
  app.m_pSettings->LoadSettings();
  app.m_pSettings->Volume = 33;
  app.m_pSettings->SaveSettings(false);
  MediaHistoryEntry entry;
  entry.fileNames = {L"C:\\movie.mkv"};
  app.m_pSettings->m_mediaHistory.Add(entry, false);
  app.m_pSettings->AddFavorite(0, L"fav;0;0;C:\\movie.mkv");
  const CString key = GetHistoryKeyForPath(L"C:\\movie.mkv");

  // A switch that cannot write the file fails and keeps everything.
  const CString ini = ProfileStore::IniFilePath();
  // A folder with the name of the INI file makes it impossible to write that file. It is removed
  // before the real switch.
  ASSERT_TRUE(CreateDirectoryW(ini, nullptr));
  EXPECT_FALSE(app.ChangeSettingsLocation(true));
  RemoveDirectoryW(ini);
  EXPECT_TRUE(app.m_mainStore.IsRegistry());
  EXPECT_EQ(app.GetProfileInt(L"Settings", L"Volume", 0), 33u);

  // Registry -> INI without a registry copy.
  ASSERT_TRUE(app.ChangeSettingsLocation(true));
  EXPECT_FALSE(app.m_mainStore.IsRegistry());
  ASSERT_TRUE(app.m_pHistoryStore);
  HKEY probe = nullptr;
  // Not just the values but the whole key must be gone, as no copy was wanted.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ", 0, KEY_READ, &probe), ERROR_SUCCESS);
  const std::string iniText = ReadBytes(HostPath(ini));
  EXPECT_NE(iniText.find("Volume=33"), std::string::npos);
  EXPECT_NE(iniText.find("HistorySplit=1"), std::string::npos);
  // The history moves to a file of its own, beside the settings file.
  const std::string historyText = ReadBytes(HostPath(app.m_pHistoryStore->GetIniPath()));
  EXPECT_NE(historyText.find("C:\\movie.mkv"), std::string::npos);
  std::vector<CString> favorites;
  app.m_pSettings->ReadFavorites(0, favorites);
  EXPECT_EQ(favorites.size(), 1u);

  // A full export in INI mode is a .zip of the two INI files, without the
  // subtitle services' passwords.
  app.m_pSettings->SubtitlesProviders = L"<|OpenSubtitles2|me|U0VBTEVE|1|0|><|podnapisi|||0|0|>";
  const auto exportDir = qmv::testing::MakeTestDir("zip-export");
  ASSERT_TRUE(app.ExportSettings(Wide(exportDir / "settings.zip"), L""));
  // Read after the export and expected to hold the provider string assigned above, which makes it
  // the source for the blanked text compared below.
  const std::string iniWithPassword = ReadBytes(HostPath(ini));
  ASSERT_NE(iniWithPassword.find("SubtitlesProviders=<|OpenSubtitles2|me|U0VBTEVE|1|0|>"), std::string::npos);
  std::string iniWithout = iniWithPassword;
  // The 13 characters are the two letters, the eight of the password and three bars. What remains
  // keeps all the field separators, so the string can still be split into the same fields.
  iniWithout.replace(iniWithout.find("|me|U0VBTEVE|"), 13, "|me||");
  int status = 0;
  const std::string tested = RunCommand("unzip -t '" + (exportDir / "settings.zip").string() + "' 2>&1", &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tested;
  // Lists bare names one per line, which checks both the number of files in the archive and their
  // order.
  const std::string listed = RunCommand("unzip -Z1 '" + (exportDir / "settings.zip").string() + "' 2>&1", &status);
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(listed, program + ".ini\n" + program + ".history.ini\n");
  const std::string zipped =
      RunCommand("unzip -p '" + (exportDir / "settings.zip").string() + "' " + program + ".ini", &status);
  EXPECT_EQ(zipped, iniWithout);
  // A section export copies the whole INI file, also without them.
  ASSERT_TRUE(app.ExportSettings(Wide(exportDir / "copy.ini"), L"Commands2"));
  // In INI mode the section name does not narrow the export: the copy has the same content as the
  // file in the archive. The live file must still hold the password.
  EXPECT_EQ(ReadBytes(exportDir / "copy.ini"), iniWithout);
  EXPECT_EQ(ReadBytes(HostPath(ini)), iniWithPassword);

  // INI -> registry: the files go once the registry holds everything.
  const CString historyPath = app.m_pHistoryStore->GetIniPath();
  ASSERT_TRUE(app.ChangeSettingsLocation(false));
  EXPECT_TRUE(app.m_mainStore.IsRegistry());
  EXPECT_EQ(GetFileAttributesW(ini), INVALID_FILE_ATTRIBUTES);
  // No file with the added ending .switching may be left beside the INI file either.
  EXPECT_EQ(GetFileAttributesW(ini + L".switching"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(historyPath), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(app.GetProfileInt(L"Settings", L"Volume", 0), 33u);
  EXPECT_EQ(Str(app.GetProfileString(CString(L"MediaHistory\\") + key, L"Filename", L"")), L"C:\\movie.mkv");
  // The vector still holds the favourite from the first reading, so a size of 1 also shows that
  // ReadFavorites replaces the content instead of adding to it.
  app.m_pSettings->ReadFavorites(0, favorites);
  EXPECT_EQ(favorites.size(), 1u);
}

}  // namespace
