#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "common/ComModules.h"
#include "platform/com/atlbase.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// The classes of the test library (tests/ComModuleTestLibrary.cpp).
constexpr GUID kFilterClsid = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x01}};
constexpr GUID kPageClsid = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x02}};
constexpr GUID kUnknownClsid = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0xFF}};

std::wstring WinPath(const fs::path& p) { return qmv::platform::PosixPathToWindows(p.string()); }

// A private copy of a test library, so that every test has a module of its
// own that no other test has loaded.
fs::path CopyLibrary(const char* built, const std::string& dirName, const std::string& fileName) {
  fs::path dir = qmv::testing::MakeTestDir(dirName);
  fs::path target = dir / fileName;
  fs::copy_file(built, target, fs::copy_options::overwrite_existing);
  return target;
}

bool IsLoaded(const fs::path& library) { return GetModuleHandleW(WinPath(library).c_str()) != nullptr; }

long CallCounter(const fs::path& library, const char* name) {
  HMODULE module = GetModuleHandleW(WinPath(library).c_str());
  if (module == nullptr) return -1;
  auto fn = reinterpret_cast<long (*)()>(GetProcAddress(module, name));
  return fn ? fn() : -1;
}

// Sweeps until the library is gone (at most a few sweeps), so that a test
// leaves the process-wide list as it found it.
void SweepAway() {
  for (int i = 0; i < 3; ++i) UnloadUnusedComModules();
}

TEST(ComModules, CreatesThroughTheClassFactoryWithoutRegistration) {
  fs::path library = CopyLibrary(QMV_COMTEST_LIB, "create", "filter.ax");
  ASSERT_FALSE(IsClsidRegistered(kFilterClsid));
  CComPtr<IPersist> filter;
  // The library's DllGetClassObject refuses IPersist itself: the factory makes
  // it.
  ASSERT_EQ(LoadComObjectFromFile(WinPath(library).c_str(), kFilterClsid, &filter), S_OK);
  ASSERT_NE(filter, nullptr);
  CLSID clsid = GUID_NULL;
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, kFilterClsid);
  EXPECT_EQ(CallCounter(library, "QmvComTestLiveObjects"), 1);
  filter.Release();
  SweepAway();
  EXPECT_FALSE(IsLoaded(library));
}

TEST(ComModules, TwoSweepsFindingTheLibraryIdleFreeIt) {
  fs::path library = CopyLibrary(QMV_COMTEST_LIB, "two-sweeps", "filter.ax");
  const std::wstring path = WinPath(library);
  CComPtr<IPersist> filter;
  ASSERT_EQ(LoadComObjectFromFile(path.c_str(), kFilterClsid, &filter), S_OK);

  // Busy: never marked.
  EXPECT_FALSE(UnloadUnusedComModules());
  EXPECT_FALSE(UnloadUnusedComModules());
  EXPECT_TRUE(IsLoaded(library));
  filter.Release();

  // Idle once: marked, still loaded.
  EXPECT_FALSE(UnloadUnusedComModules());
  EXPECT_TRUE(IsLoaded(library));

  // A creation in between clears the mark, so the next idle sweep only marks.
  CComPtr<IPersist> again;
  ASSERT_EQ(LoadComObjectFromFile(path.c_str(), kFilterClsid, &again), S_OK);
  again.Release();
  EXPECT_FALSE(UnloadUnusedComModules());
  EXPECT_TRUE(IsLoaded(library));

  // Idle twice in a row: freed, and the list is empty.
  EXPECT_TRUE(UnloadUnusedComModules());
  EXPECT_FALSE(IsLoaded(library));
}

TEST(ComModules, PathsDifferingOnlyInLetterCaseAreTwoLibraries) {
  // Two files on a case-sensitive disk: each is loaded and listed on its own.
  fs::path lower = CopyLibrary(QMV_COMTEST_LIB, "letter-case", "filter.ax");
  fs::path upper = CopyLibrary(QMV_COMTEST_LIB, "letter-case", "FILTER.AX");
  CComPtr<IPersist> first, second;
  ASSERT_EQ(LoadComObjectFromFile(WinPath(lower).c_str(), kFilterClsid, &first), S_OK);
  ASSERT_EQ(LoadComObjectFromFile(WinPath(upper).c_str(), kFilterClsid, &second), S_OK);
  EXPECT_NE(GetModuleHandleW(WinPath(lower).c_str()), GetModuleHandleW(WinPath(upper).c_str()));
  EXPECT_EQ(CallCounter(lower, "QmvComTestLiveObjects"), 1);
  EXPECT_EQ(CallCounter(upper, "QmvComTestLiveObjects"), 1);
  first.Release();
  second.Release();
  EXPECT_FALSE(UnloadUnusedComModules());
  EXPECT_EQ(CallCounter(lower, "QmvComTestCanUnloadCalls"), 1);
  EXPECT_EQ(CallCounter(upper, "QmvComTestCanUnloadCalls"), 1);
  EXPECT_TRUE(UnloadUnusedComModules());
  EXPECT_FALSE(IsLoaded(lower));
  EXPECT_FALSE(IsLoaded(upper));
}

TEST(ComModules, OneFileNamedInTwoSpellingsIsListedOnce) {
  // The drive form and the POSIX form of one path name the same file.
  fs::path library = CopyLibrary(QMV_COMTEST_LIB, "spellings", "filter.ax");
  const std::wstring drive = WinPath(library);
  std::wstring posix = library.wstring();
  ASSERT_NE(drive, posix);
  CComPtr<IPersist> first, second;
  ASSERT_EQ(LoadComObjectFromFile(drive.c_str(), kFilterClsid, &first), S_OK);
  ASSERT_EQ(LoadComObjectFromFile(posix.c_str(), kFilterClsid, &second), S_OK);
  first.Release();
  second.Release();
  // One entry: one DllCanUnloadNow call per sweep.
  EXPECT_FALSE(UnloadUnusedComModules());
  EXPECT_EQ(CallCounter(library, "QmvComTestCanUnloadCalls"), 1);
  EXPECT_TRUE(UnloadUnusedComModules());
  EXPECT_FALSE(IsLoaded(library));
}

TEST(ComModules, LibraryWithoutCanUnloadNowStaysLoaded) {
  // In a child process: the library stays listed for the life of the process.
  EXPECT_EXIT(
      {
        fs::path library = CopyLibrary(QMV_COMTEST_NOUNLOAD, "no-unload", "keep.ax");
        CComPtr<IPersist> filter;
        bool ok = LoadComObjectFromFile(WinPath(library).c_str(), kFilterClsid, &filter) == S_OK;
        filter.Release();
        for (int i = 0; i < 3; ++i) ok = ok && !UnloadUnusedComModules();
        ok = ok && IsLoaded(library);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ComModules, FailuresAreToldApart) {
  fs::path dir = qmv::testing::MakeTestDir("failures");
  {
    std::ofstream text(dir / "notes.ax");
    text << "not a library";
  }
  fs::path noFactory = CopyLibrary(QMV_COMTEST_NOFACTORY, "failures", "nofactory.ax");
  fs::path plain = CopyLibrary(QMV_COMTEST_LIB, "failures", "plain.ax");
  struct Case {
    std::wstring path;
    GUID clsid;
    HRESULT expected;
  } cases[] = {
      {WinPath(dir / "absent.ax"), kFilterClsid, E_FAIL},
      {WinPath(dir / "notes.ax"), kFilterClsid, E_FAIL},
      {WinPath(noFactory), kFilterClsid, E_FAIL},
      // The file is there; a library it needs is not.
      {WinPath(QMV_COMTEST_NEEDSGONE), kFilterClsid, E_ACCESSDENIED},
      // The library's own answer for a class it does not have.
      {WinPath(plain), kUnknownClsid, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(LoadComObjectFromFile(c.path.c_str(), c.clsid, IID_IUnknown, reinterpret_cast<void**>(&object)),
              c.expected)
        << qmv::platform::WideToUtf8(c.path);
    EXPECT_EQ(object, nullptr);
  }
  // Failed creations do not keep the libraries they loaded.
  EXPECT_FALSE(IsLoaded(noFactory));
  EXPECT_FALSE(IsLoaded(plain));
  EXPECT_EQ(LoadComObjectFromFile(WinPath(plain).c_str(), kFilterClsid, IID_IUnknown, nullptr), E_POINTER);
}

TEST(ComModules, RelativePathsAreTakenFromTheProgramFolder) {
  // The current folder holds a library of the same name that cannot create
  // anything; the program's folder holds the real one.
  fs::path decoy = CopyLibrary(QMV_COMTEST_NOFACTORY, "relative-cwd", fs::path(QMV_COMTEST_LIB).filename().string());
  fs::path previous = fs::current_path();
  fs::current_path(decoy.parent_path());
  CComPtr<IPersist> filter;
  HRESULT hr = LoadComObjectFromFile(fs::path(QMV_COMTEST_LIB).filename().wstring().c_str(), kFilterClsid, &filter);
  fs::current_path(previous);
  EXPECT_EQ(hr, S_OK);
  EXPECT_NE(filter, nullptr);
  EXPECT_TRUE(IsLoaded(QMV_COMTEST_LIB));
  filter.Release();
  SweepAway();
}

// What the creation hook below does: from another thread, use the list while
// the first creation is still running inside the library.
std::wstring g_otherLibrary;
HRESULT g_otherResult = E_UNEXPECTED;

void UseTheListFromAnotherThread() {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread other([&done] {
    UnloadUnusedComModules();
    IUnknown* object = nullptr;
    g_otherResult =
        LoadComObjectFromFile(g_otherLibrary.c_str(), kFilterClsid, IID_IUnknown, reinterpret_cast<void**>(&object));
    if (object != nullptr) object->Release();
    done.set_value();
  });
  // A list locked across the library's code would never let the other
  // thread finish: fail loudly instead of hanging.
  if (finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready) std::abort();
  other.join();
}

TEST(ComModules, CodeInsideALibraryMayWaitForAnotherThreadUsingTheList) {
  fs::path library = CopyLibrary(QMV_COMTEST_LIB, "reentry", "waits.ax");
  fs::path otherLibrary = CopyLibrary(QMV_COMTEST_LIB, "reentry", "other.ax");
  g_otherLibrary = WinPath(otherLibrary);
  HMODULE own = LoadLibraryW(WinPath(library).c_str());
  ASSERT_NE(own, nullptr);
  auto setHook = reinterpret_cast<void (*)(void (*)())>(GetProcAddress(own, "QmvComTestSetCreateHook"));
  ASSERT_NE(setHook, nullptr);
  setHook(&UseTheListFromAnotherThread);

  CComPtr<IPersist> filter;
  EXPECT_EQ(LoadComObjectFromFile(WinPath(library).c_str(), kFilterClsid, &filter), S_OK);
  EXPECT_EQ(g_otherResult, S_OK);
  EXPECT_TRUE(IsLoaded(otherLibrary));
  setHook(nullptr);
  filter.Release();
  FreeLibrary(own);
  SweepAway();
  EXPECT_FALSE(IsLoaded(library));
  EXPECT_FALSE(IsLoaded(otherLibrary));
}

class ForeignObject : public IPersist {
 public:
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = kUnknownClsid;
    return S_OK;
  }
};

TEST(ComModules, PropertyPagesComeFromTheFilterLibrary) {
  fs::path library = CopyLibrary(QMV_COMTEST_LIB, "pages", "filter.ax");
  CComPtr<IPersist> filter;
  ASSERT_EQ(LoadComObjectFromFile(WinPath(library).c_str(), kFilterClsid, &filter), S_OK);
  CComPtr<IPropertyPage> page;
  ASSERT_EQ(LoadExternalPropertyPage(filter, kPageClsid, &page), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(info.dwHelpContext, 0x7E57u);
  EXPECT_EQ(CallCounter(library, "QmvComTestLiveObjects"), 2);

  ForeignObject foreign;
  IPropertyPage* none = nullptr;
  EXPECT_EQ(LoadExternalPropertyPage(&foreign, kPageClsid, &none), E_FAIL);
  EXPECT_EQ(none, nullptr);
  page.Release();
  filter.Release();
  SweepAway();
  EXPECT_FALSE(IsLoaded(library));
}

// ---------------------------------------------------------------- registration

void WriteClassKey(const std::wstring& subKey) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + subKey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void WriteDefaultValue(const std::wstring& subKey, DWORD type, const void* data, DWORD bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (L"Software\\Classes\\" + subKey).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(key);
}

const std::wstring kInstances = L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";

TEST(ComModulesRegistry, ClassesRegisteredAsClassOrAsFilterInstance) {
  const std::wstring asClass = L"{11111111-2222-3333-4444-555555555501}";
  const std::wstring asFilter = L"{11111111-2222-3333-4444-555555555502}";
  WriteClassKey(L"CLSID\\" + asClass);
  WriteClassKey(kInstances + asFilter);
  struct Case {
    std::wstring text;
    bool registered;
  } cases[] = {
      {asClass, true},
      {asFilter, true},
      {L"{11111111-2222-3333-4444-555555555503}", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsClsidTextRegistered(c.text.c_str()), c.registered) << qmv::platform::WideToUtf8(c.text);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(c.text.c_str(), &clsid), S_OK);
    EXPECT_EQ(IsClsidRegistered(clsid), c.registered) << qmv::platform::WideToUtf8(c.text);
  }
}

TEST(ComModulesRegistry, ServerPathsOnlyFromWellFormedTexts) {
  struct Case {
    std::wstring clsid;
    bool asFilterInstance;
    DWORD type;
    std::wstring value;
    DWORD bytes;  // 0: the whole value with its terminator
    std::wstring expected;
  };
  const std::wstring good = L"C:\\Filters\\decoder.ax";
  const Case cases[] = {
      {L"{11111111-2222-3333-4444-555555555511}", false, REG_SZ, good, 0, good},
      {L"{11111111-2222-3333-4444-555555555512}", true, REG_SZ, good, 0, good},
      {L"{11111111-2222-3333-4444-555555555513}", false, REG_EXPAND_SZ, L"%ProgramFiles%\\x.ax", 0,
       L"%ProgramFiles%\\x.ax"},
      {L"{11111111-2222-3333-4444-555555555514}", false, REG_BINARY, good, 0, L""},
      // No terminator stored.
      {L"{11111111-2222-3333-4444-555555555515}", false, REG_SZ, good, static_cast<DWORD>(good.size() * sizeof(WCHAR)),
       L""},
      // Not a whole number of characters.
      {L"{11111111-2222-3333-4444-555555555516}", false, REG_SZ, good,
       static_cast<DWORD>((good.size() + 1) * sizeof(WCHAR) - 2), L""},
  };
  for (const Case& c : cases) {
    const std::wstring key = (c.asFilterInstance ? kInstances : L"CLSID\\") + c.clsid + L"\\InprocServer32";
    DWORD bytes = c.bytes ? c.bytes : static_cast<DWORD>((c.value.size() + 1) * sizeof(WCHAR));
    WriteDefaultValue(key, c.type, c.value.c_str(), bytes);
    EXPECT_EQ(std::wstring(GetClsidTextServerPath(c.clsid.c_str()).GetString()), c.expected)
        << qmv::platform::WideToUtf8(c.clsid);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(c.clsid.c_str(), &clsid), S_OK);
    EXPECT_EQ(std::wstring(GetClsidServerPath(clsid).GetString()), c.expected);
  }
  EXPECT_TRUE(GetClsidTextServerPath(L"{11111111-2222-3333-4444-555555555599}").IsEmpty());
}

}  // namespace
