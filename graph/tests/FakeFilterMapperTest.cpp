// The fake filter mapper: a test library's registration captured into external
// filter overrides while the registry stays as it was, and only on the
// capturing thread.
#include <thread>

#include "graph/FakeFilterMapper.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/modules/RegistrationModule.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"

namespace qmv::graph::testing {
namespace {

// Drives CFilterMapper2 against a real library whose registration follows a plan handed to it
// beforehand and whose own view of the calls is read back afterwards. The capture tests set the
// plan, call RegisterFilterModule, then compare the mapper's list with what the registry holds.
// The plan has to be set first, because the library acts on it while it is being captured. The
// last test skips the capture and uses the same class as an ordinary mapper, whose registrations
// do reach the registry.
DEFINE_GUID(CLSID_CaptureA, 0x6A1E0C01, 0x1B2C, 0x4D3E, 0x8F, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA1);
DEFINE_GUID(CLSID_CaptureB, 0x6A1E0C01, 0x1B2C, 0x4D3E, 0x8F, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA2);
DEFINE_GUID(CLSID_CaptureC, 0x6A1E0C01, 0x1B2C, 0x4D3E, 0x8F, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA3);
DEFINE_GUID(CLSID_OtherThread, 0x6A1E0C01, 0x1B2C, 0x4D3E, 0x8F, 0x40, 0x51, 0x62, 0x73, 0x84, 0x95, 0xA4);

// The keys repeat the GUIDs above as text and must change with them: the A1 ending is
// CLSID_CaptureA and A4 is CLSID_OtherThread. B0 belongs to none of the four, so that key exists
// only because SetUp writes it.
constexpr const wchar_t* kKeyA = L"CLSID\\{6A1E0C01-1B2C-4D3E-8F40-5162738495A1}";
constexpr const wchar_t* kExistingKey = L"CLSID\\{6A1E0C01-1B2C-4D3E-8F40-5162738495B0}";
constexpr const wchar_t* kOtherThreadKey = L"CLSID\\{6A1E0C01-1B2C-4D3E-8F40-5162738495A4}";

std::wstring InstanceKey(REFCLSID clsid) {
  // A GUID in braces takes 38 characters (32 digits, 4 hyphens, 2 braces), and the terminator
  // makes 39.
  WCHAR text[39];
  StringFromGUID2(clsid, text, 39);
  return std::wstring(L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\") + text;
}

// A key that fails to open for whatever reason counts as absent.
bool KeyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::wstring DefaultValue(const std::wstring& path) {
  WCHAR text[64] = {};
  DWORD size = sizeof text;
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return L"<none>";
  return text;
}

// ASSERT_EQ needs a void function and leaves only this helper: a failed write marks the test as
// failed, but the caller carries on. The size is in bytes and includes the terminator.
void SetDefaultValue(const std::wstring& path, const wchar_t* text) {
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, path.c_str(), nullptr, REG_SZ, text,
                                           static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR))));
}

// Another thread registers a filter through the system mapper and writes its
// COM key while the capture runs on the test's thread.
void RegisterOnAnotherThread() {
  std::thread other([] {
    // COM is initialised per thread, so the test's own initialisation does not serve this one.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    {
      // The inner scope releases the mapper before CoUninitialize runs.
      ATL::CComPtr<IFilterMapper2> mapper;
      if (SUCCEEDED(mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER))) {
        REGFILTER2 rf2{};
        rf2.dwVersion = 2;
        rf2.dwMerit = MERIT_NORMAL;
        mapper->RegisterFilter(CLSID_OtherThread, L"Other Thread", nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                               &rf2);
      }
      SetDefaultValue(kOtherThreadKey, L"Other Thread");
    }
    CoUninitialize();
  });
  // Joining here means the other thread's writes are finished before the callback returns to the
  // registration that called it.
  other.join();
}

class FakeFilterMapperTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    InstallFilterMapperHooks();
    m_path = platform::PosixPathToWindows(QMV_REGISTRATION_MODULE).c_str();
    // Held for the whole test, so the plan set here is still there when the
    // capture loads the library again.
    m_module = LoadLibraryW(m_path);
    // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, which is
    // why it checks m_module for null.
    ASSERT_NE(nullptr, m_module);
    m_setPlan = reinterpret_cast<RegistrationModuleSetPlanFn>(GetProcAddress(m_module, "QmvRegistrationModuleSetPlan"));
    m_seen = reinterpret_cast<RegistrationModuleSeenFn>(GetProcAddress(m_module, "QmvRegistrationModuleSeen"));
    ASSERT_TRUE(m_setPlan && m_seen);
    // Has to follow the base SetUp, which deletes the whole CLSID tree. The plan below both
    // deletes and reads this key, so a deletion that got through would show.
    SetDefaultValue(kExistingKey, L"Existing Filter");
    m_plan.filterA = CLSID_CaptureA;
    m_plan.filterB = CLSID_CaptureB;
    m_plan.filterC = CLSID_CaptureC;
    m_plan.keyToWrite = kKeyA;
    m_plan.keyToDelete = kExistingKey;
    m_plan.keyToRead = kExistingKey;
  }
  void TearDown() override {
    if (m_module) FreeLibrary(m_module);
    RegistryTest::TearDown();
  }

  RegistrationModuleSeen Seen() {
    RegistrationModuleSeen seen;
    m_seen(&seen);
    return seen;
  }
  // Keeps the list's order, so comparing the result also checks the order of registration.
  static std::vector<CLSID> Classes(const CFilterMapper2& mapper) {
    std::vector<CLSID> classes;
    for (const auto& f : mapper.m_filters) classes.push_back(f->clsid);
    return classes;
  }

  CString m_path;
  HMODULE m_module = nullptr;
  RegistrationModuleSetPlanFn m_setPlan = nullptr;
  RegistrationModuleSeenFn m_seen = nullptr;
  // The library is given this object's address; as a fixture member it outlives every capture in
  // the test.
  RegistrationModulePlan m_plan;
};

TEST_F(FakeFilterMapperTest, ALibrarysRegistrationBecomesExternalFiltersAndLeavesTheRegistryAlone) {
  m_setPlan(&m_plan);
  CFilterMapper2 mapper;
  mapper.RegisterFilterModule(m_path);

  const RegistrationModuleSeen seen = Seen();
  EXPECT_EQ(S_OK, seen.firstMapper);
  EXPECT_EQ(S_OK, seen.secondMapper);
  EXPECT_TRUE(seen.sameMapper);
  EXPECT_EQ(S_OK, seen.unregister);
  EXPECT_EQ(S_OK, seen.createCategory);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, seen.oldMapper);
  // The library is told that its create, write and delete succeeded, while the checks further down
  // find key A absent and the existing key intact.
  EXPECT_EQ(ERROR_SUCCESS, seen.createKey);
  EXPECT_EQ(ERROR_SUCCESS, seen.setValue);
  EXPECT_EQ(ERROR_SUCCESS, seen.deleteKey);
  EXPECT_EQ(ERROR_SUCCESS, seen.openForReading);
  EXPECT_STREQ(L"Existing Filter", seen.readText);  // reading reached the registry

  struct Expected {
    CLSID clsid;
    const wchar_t* name;
    DWORD merit;
    std::vector<GUID> guids;
  };
  // The GUIDs are a flat run of major type and subtype pairs, so A's six entries are three media
  // types. C covers the bare case: no name and no types.
  const Expected expected[] = {
      {CLSID_CaptureA, L"Capture Test A", 0x00600010,
       {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT, MEDIATYPE_Stream,
        MEDIASUBTYPE_WAVE}},
      {CLSID_CaptureB, L"Capture Test B", MERIT_NORMAL, {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}},
      {CLSID_CaptureC, L"", MERIT_DO_NOT_USE, {}},
  };
  // Must be fatal, as the loop below advances the iterator once per expected entry without
  // checking for the end.
  ASSERT_EQ(std::size(expected), mapper.m_filters.size());
  auto it = mapper.m_filters.begin();
  for (const Expected& e : expected) {
    const FilterOverride& f = **it++;
    SCOPED_TRACE(::testing::Message() << CStringA(CString(e.name)).GetString());
    EXPECT_EQ(e.clsid, f.clsid);
    EXPECT_EQ(CString(e.name), f.name);
    EXPECT_EQ(e.merit, f.dwMerit);
    EXPECT_EQ(e.guids, f.guids);
    EXPECT_EQ(e.guids, f.backup);
    EXPECT_EQ(m_path, f.path);
    EXPECT_EQ(FilterOverride::EXTERNAL, f.type);
    EXPECT_EQ(2, f.iLoadType);
    EXPECT_FALSE(f.fDisabled);
    EXPECT_FALSE(f.fTemporary);
  }

  EXPECT_FALSE(KeyExists(kKeyA));
  EXPECT_EQ(L"Existing Filter", DefaultValue(kExistingKey));
  for (const CLSID& clsid : {CLSID_CaptureA, CLSID_CaptureB, CLSID_CaptureC}) EXPECT_FALSE(KeyExists(InstanceKey(clsid)));

  // The caller takes the items from the front.
  std::unique_ptr<FilterOverride> first = std::move(mapper.m_filters.front());
  // The move left a null pointer at the front; popping removes that, while `first` keeps the
  // filter.
  mapper.m_filters.pop_front();
  EXPECT_EQ(CLSID_CaptureA, first->clsid);
}

TEST_F(FakeFilterMapperTest, ANameGivenAsAStringResourceIsLoadedFromTheProgram) {
  struct Case {
    const char* what;
    const wchar_t* name;
    CString expected;
  };
  // A pointer value that fits in 16 bits, such as 41701, stands for a resource number instead of
  // an address. A number without a resource gives an empty name, and the filter is still recorded.
  const Case cases[] = {
      {"resource number", reinterpret_cast<const wchar_t*>(static_cast<ULONG_PTR>(41701)), L"Capture Test Resource"},
      {"missing resource", reinterpret_cast<const wchar_t*>(static_cast<ULONG_PTR>(41702)), L""},
      {"text", L"Capture Test C", L"Capture Test C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m_plan.nameC = c.name;
    m_setPlan(&m_plan);
    // A new mapper for each case keeps the count at three; nameC belongs to the last filter, hence
    // back().
    CFilterMapper2 mapper;
    mapper.RegisterFilterModule(m_path);
    ASSERT_EQ(3u, mapper.m_filters.size());
    EXPECT_EQ(c.expected, mapper.m_filters.back()->name);
  }
}

TEST_F(FakeFilterMapperTest, OtherThreadsRegisterForRealWhileTheCaptureRuns) {
  m_plan.midway = RegisterOnAnotherThread;
  m_setPlan(&m_plan);
  CFilterMapper2 mapper;
  mapper.RegisterFilterModule(m_path);

  // The two threads must come out as opposites: the capturing one in the list and not in the
  // registry, the other in the registry and not in the list.
  EXPECT_EQ((std::vector<CLSID>{CLSID_CaptureA, CLSID_CaptureB, CLSID_CaptureC}), Classes(mapper));
  EXPECT_TRUE(KeyExists(InstanceKey(CLSID_OtherThread)));
  EXPECT_EQ(L"Other Thread", DefaultValue(kOtherThreadKey));
  EXPECT_FALSE(KeyExists(InstanceKey(CLSID_CaptureA)));
  EXPECT_FALSE(KeyExists(kKeyA));
}

TEST_F(FakeFilterMapperTest, LibrariesThatCannotBeCapturedRecordWhatTheyRegisteredBefore) {
  struct Case {
    const char* what;
    CString path;
    bool failAfterFirstFilter;
    std::vector<CLSID> recorded;
  };
  // The first two cases never get as far as a filter, so their lists are empty; the third shows
  // that a failure part way keeps what was already recorded.
  const Case cases[] = {
      {"missing file", m_path + L".missing", false, {}},
      {"no DllRegisterServer", CString(platform::PosixPathToWindows(QMV_NO_REGISTER_MODULE).c_str()), false, {}},
      {"fails after its first filter", m_path, true, {CLSID_CaptureA}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // m_plan is shared by the cases, so the flag is set each time.
    m_plan.failAfterFirstFilter = c.failAfterFirstFilter;
    m_setPlan(&m_plan);
    CFilterMapper2 mapper;
    mapper.RegisterFilterModule(c.path);
    EXPECT_EQ(c.recorded, Classes(mapper));
  }
  EXPECT_FALSE(KeyExists(InstanceKey(CLSID_CaptureA)));
}

TEST_F(FakeFilterMapperTest, OutsideACaptureTheMapperIsTheSystems) {
  CFilterMapper2 mapper;
  IFilterMapper2* self = &mapper;
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_NORMAL;
  EXPECT_EQ(S_OK, self->RegisterFilter(CLSID_CaptureB, L"Registered", nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                       &rf2));
  EXPECT_TRUE(mapper.m_filters.empty());
  EXPECT_TRUE(KeyExists(InstanceKey(CLSID_CaptureB)));
  // Unregistering is swallowed in every case.
  EXPECT_EQ(S_OK, self->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, CLSID_CaptureB));
  EXPECT_TRUE(KeyExists(InstanceKey(CLSID_CaptureB)));

  // Interfaces: its own mapper interface and identity, the system mapper's others.
  IUnknown* unknown = nullptr;
  IFilterMapper2* fm2 = nullptr;
  IAMFilterData* data = nullptr;
  // Starts as a non-null dummy so that the check below proves a refused query clears the pointer.
  IPersist* persist = reinterpret_cast<IPersist*>(1);
  ASSERT_EQ(S_OK, self->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  ASSERT_EQ(S_OK, unknown->QueryInterface(__uuidof(IFilterMapper2), reinterpret_cast<void**>(&fm2)));
  EXPECT_EQ(self, fm2);
  EXPECT_EQ(S_OK, fm2->QueryInterface(__uuidof(IAMFilterData), reinterpret_cast<void**>(&data)));
  ASSERT_NE(nullptr, data);
  IUnknown* back = nullptr;
  ASSERT_EQ(S_OK, data->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)));
  EXPECT_EQ(unknown, back);  // the aggregated mapper answers for this object
  EXPECT_EQ(E_NOINTERFACE, self->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)));
  EXPECT_EQ(nullptr, persist);
  EXPECT_EQ(E_POINTER, self->QueryInterface(IID_IUnknown, nullptr));
  // One release for each of the four successful queries. The mapper lives on the stack, so
  // dropping these references must not delete it.
  for (IUnknown* p : {static_cast<IUnknown*>(data), back, static_cast<IUnknown*>(fm2), unknown}) p->Release();
  // The references given back never destroyed it: it still works.
  EXPECT_EQ(S_OK, self->RegisterFilter(CLSID_CaptureC, L"Registered C", nullptr, &CLSID_LegacyAmFilterCategory,
                                       nullptr, &rf2));
  EXPECT_TRUE(KeyExists(InstanceKey(CLSID_CaptureC)));
}

}  // namespace
}  // namespace qmv::graph::testing
