// A filter library's template table: the class factory, the entry points and
// registration into the registry and (when one exists) the filter mapper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFilters.h"
#include "platform/com/objbase.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"

using namespace dshowtest;

namespace {

// Aggregation is refused before anything is built, and phr is written only if the caller gave one.
// On success phr is left as it was, so the caller must have set it to a success code beforehand.
CUnknown* WINAPI CreateRecorder(LPUNKNOWN pUnk, HRESULT* phr) {
  if (pUnk) {
    if (phr) *phr = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  return new RecordingRenderer();
}

// These tables are joined by pointers, filter to pin to media type, so they need static lifetime.
// The 1 in kPins and the 1 in kSetup are element counts and must grow with the arrays they
// describe.
const AMOVIESETUP_MEDIATYPE kPinTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const AMOVIESETUP_PIN kPins[] = {{const_cast<LPWSTR>(L"In"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kPinTypes}};
const AMOVIESETUP_FILTER kSetup = {&CLSID_TestRenderer, L"Test Recorder", MERIT_DO_NOT_USE, 1, kPins};

}  // namespace

// The base classes look up these two names at link time, so they stand outside the unnamed
// namespace. g_cTemplates must equal the number of entries, because the library walks the table by
// that count.
CFactoryTemplate g_Templates[] = {{L"Test Recorder", &CLSID_TestRenderer, CreateRecorder, nullptr, &kSetup}};
int g_cTemplates = 1;

namespace {

// A null value name reads the key's default value. A missing key, a value that is not a string and
// one too long for the buffer all come back as the same marker, which keeps failure distinct from
// an empty string.
std::wstring ReadString(const std::wstring& subkey, LPCWSTR value) {
  WCHAR buffer[1024] = {};
  // RegGetValueW takes the size in bytes, not characters, and overwrites it with the size it
  // found.
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return buffer;
}

// Records what a filter library asks of the mapper.
struct RecordingMapper : IFilterMapper2, IClassFactory {
  // GUIDs and the name are held by value, so the test can inspect them after the registering call
  // has returned and its pointers have gone.
  struct Registration {
    CLSID clsid;
    std::wstring name;
    CLSID category;
    DWORD merit;
    ULONG pins;
    CLSID pinMajor;
  };
  std::vector<Registration> registered;
  std::vector<CLSID> unregistered;

  // Both bases derive from IUnknown, so identity needs one fixed choice, here the IClassFactory
  // side. No reference is counted, because the object lives on the test's stack.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IFilterMapper2)) {
      *ppv = static_cast<IFilterMapper2*>(this);
    } else if (riid == __uuidof(IClassFactory) || riid == __uuidof(IUnknown)) {
      *ppv = static_cast<IClassFactory*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The mapper serves as its own class factory and hands out itself, so what the library registers
  // on its "new" mapper lands in the vectors the test reads.
  STDMETHODIMP CreateInstance(IUnknown*, REFIID riid, void** ppv) override { return QueryInterface(riid, ppv); }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
  STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterFilter(const CLSID*, LPCOLESTR, REFCLSID filter) override {
    unregistered.push_back(filter);
    return S_OK;
  }
  STDMETHODIMP RegisterFilter(REFCLSID clsid, LPCWSTR name, IMoniker**, const CLSID* category, LPCOLESTR,
                              const REGFILTER2* rf2) override {
    // Only the first media type of the first pin is noted. The category, the pin array and its
    // type array must therefore be present, as they are for kSetup.
    registered.push_back({clsid, name, *category, rf2->dwMerit, rf2->cPins, *rf2->rgPins[0].lpMediaType->clsMajorType});
    return S_OK;
  }
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker**, DWORD, BOOL, DWORD, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                                   const CLSID*, BOOL, BOOL, DWORD, const GUID*, const REGPINMEDIUM*,
                                   const CLSID*) override {
    return E_NOTIMPL;
  }
};

// This is the text form of CLSID_TestRenderer and must change together with that GUID.
const std::wstring kKey = L"CLSID\\{1A2B3C4D-0004-4000-8000-000000000004}";

// A failing mapper does not fail registration: the call still returns S_OK, and the mapper's own
// result is kept apart for LastFilterMapperResult.
TEST(Registration, WritesTheClassEntriesEvenWithoutAMapper) {
  ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);
  EXPECT_TRUE(FAILED(qmv::dshow::LastFilterMapperResult())) << "no mapper is linked into this test";
  EXPECT_EQ(ReadString(kKey, nullptr), L"Test Recorder");
  EXPECT_EQ(ReadString(kKey + L"\\InprocServer32", L"ThreadingModel"), L"Both");
  // The templates live in this test program, so it is the library here.
  WCHAR self[1024] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, 1024), 0u);
  EXPECT_EQ(ReadString(kKey + L"\\InprocServer32", nullptr), std::wstring(self));

  // Removing the entries is checked, and it also leaves the registry without them for the next
  // test.
  ASSERT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
  EXPECT_EQ(ReadString(kKey, nullptr), L"<missing>");
}

TEST(Registration, RegistersEachFilterWithTheMapper) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  RecordingMapper mapper;
  DWORD cookie = 0;
  // Registering the class object makes COM resolve CLSID_FilterMapper2 to the local recorder when
  // the library asks for a mapper.
  ASSERT_EQ(CoRegisterClassObject(CLSID_FilterMapper2, static_cast<IClassFactory*>(&mapper), CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  ASSERT_EQ(AMovieDllRegisterServer2(TRUE), S_OK);
  EXPECT_EQ(qmv::dshow::LastFilterMapperResult(), S_OK);
  ASSERT_EQ(mapper.registered.size(), 1u);
  EXPECT_EQ(mapper.registered[0].clsid, CLSID_TestRenderer);
  EXPECT_EQ(mapper.registered[0].name, L"Test Recorder");
  EXPECT_EQ(mapper.registered[0].category, CLSID_LegacyAmFilterCategory);
  EXPECT_EQ(mapper.registered[0].merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
  EXPECT_EQ(mapper.registered[0].pins, 1u);
  EXPECT_EQ(mapper.registered[0].pinMajor, MEDIATYPE_Audio);

  ASSERT_EQ(AMovieDllRegisterServer2(FALSE), S_OK);
  EXPECT_EQ(mapper.unregistered.size(), 2u) << "once before registering, once to remove";
  // COM holds a pointer to the stack object until the class is revoked, so this must come before
  // the mapper goes out of scope and before COM is shut down.
  CoRevokeClassObject(cookie);
  CoUninitialize();
}

TEST(Registration, ClassFactoryCreatesAndRefusesAsDocumented) {
  IClassFactory* factory = nullptr;
  // CLSID_TestGain is a real filter of these tests but has no entry in g_Templates, so no factory
  // exists for it.
  EXPECT_EQ(DllGetClassObject(CLSID_TestGain, __uuidof(IClassFactory), reinterpret_cast<void**>(&factory)),
            CLASS_E_CLASSNOTAVAILABLE);
  ASSERT_EQ(DllGetClassObject(CLSID_TestRenderer, __uuidof(IClassFactory), reinterpret_cast<void**>(&factory)), S_OK);

  IBaseFilter* filter = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&filter)), S_OK);
  CLSID clsid{};
  filter->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_TestRenderer);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a filter is alive";

  RecordingMapper outer;
  void* none = nullptr;
  // An aggregated object may be asked only for IUnknown at creation, so the first request fails on
  // the interface. The second gets past that check and yields the code that CreateRecorder stores.
  EXPECT_EQ(factory->CreateInstance(static_cast<IClassFactory*>(&outer), __uuidof(IBaseFilter), &none), E_NOINTERFACE);
  EXPECT_EQ(factory->CreateInstance(static_cast<IClassFactory*>(&outer), __uuidof(IUnknown), &none),
            CLASS_E_NOAGGREGATION);

  filter->Release();
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "locked";
  IClassFactory* again = nullptr;
  // The lock belongs to the module, not to the factory that took it: a second factory can undo it
  // after the first has been released.
  ASSERT_EQ(DllGetClassObject(CLSID_TestRenderer, __uuidof(IClassFactory), reinterpret_cast<void**>(&again)), S_OK);
  again->LockServer(FALSE);
  again->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
