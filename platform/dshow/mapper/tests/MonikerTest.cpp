// Device and item monikers, display names, binding, bind contexts and the
// running object table.
#include <atomic>
#include <cwctype>

#include "platform/com/comclasses.h"
#include "platform/dshow/mapper/tests/MapperTestSupport.h"

namespace qmv::platform::dshow::testing {
namespace {

// Checks device and item monikers, bind contexts and the running object table. The fixture
// registers a built-in class for each test and removes it afterwards, so binding a registered
// entry can create a TestFilter that loads the entry's property bag. Parse turns text into a
// moniker and checks how much of the text was consumed. Probe and Revoker are small counted
// objects that write to the test's variables when their last reference goes, which makes the
// release of an object visible.
DEFINE_GUID(kMonikerCategory, 0xE0000001, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(kTestFilterClass, 0xE0000002, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
// Has a registry entry in one test but no class behind it, so binding gets past the entry and
// fails at creation.
DEFINE_GUID(kUnregisteredClass, 0xE0000003, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);

// A stand-in filter: it reports its class and keeps the friendly name that the
// moniker's bag gave it.
class TestFilter final : public IPersistPropertyBag {
 public:
  // IPersist is answered with the same pointer as IPersistPropertyBag, its derived interface. The
  // binding test relies on this when it casts back to TestFilter.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == __uuidof(IPersistPropertyBag)) {
      *ppv = static_cast<IPersistPropertyBag*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the member is gone after delete.
    ULONG left = --m_refs;
    if (!left) delete this;
    return left;
  }
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = kTestFilterClass;
    return S_OK;
  }
  STDMETHODIMP InitNew() override { return S_OK; }
  // Reads the name from the bag that binding passes in. On failure the error goes back to the
  // caller and loadedName stays empty.
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override {
    VARIANT name;
    VariantInit(&name);
    HRESULT hr = bag->Read(L"FriendlyName", &name, nullptr);
    if (SUCCEEDED(hr)) loadedName = std::wstring(name.bstrVal, SysStringLen(name.bstrVal));
    VariantClear(&name);
    return hr;
  }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

  std::wstring loadedName;

 private:
  // Starts at 1 for the creator, which hands that reference back after QueryInterface.
  std::atomic<ULONG> m_refs{1};
};

class MonikerTest : public MapperTest {
 protected:
  // The base part comes first because it starts COM and clears the registry; TearDown undoes the
  // two steps in reverse order.
  void SetUp() override {
    MapperTest::SetUp();
    RegisterBuiltinClass(kTestFilterClass, [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
      if (outer) return CLASS_E_NOAGGREGATION;
      // The new filter has one reference. A successful QueryInterface makes it two and Release
      // leaves one for the caller; a failed one lets Release drop it to zero, which deletes the
      // filter.
      auto* filter = new TestFilter();
      HRESULT hr = filter->QueryInterface(riid, ppv);
      filter->Release();
      return hr;
    });
  }
  void TearDown() override {
    UnregisterBuiltinClass(kTestFilterClass);
    MapperTest::TearDown();
  }

  // Parses and checks the outcome in one place. It returns a null moniker when parsing fails, so a
  // caller that expects success must test the pointer before using it.
  static ATL::CComPtr<IMoniker> Parse(const std::wstring& text, HRESULT expected = S_OK) {
    ATL::CComPtr<IBindCtx> context;
    EXPECT_EQ(S_OK, CreateBindCtx(0, &context));
    // A value no test text has as its length, so the check below shows that the count is written
    // on failure too.
    ULONG eaten = 12345;
    ATL::CComPtr<IMoniker> moniker;
    EXPECT_EQ(expected, MkParseDisplayName(context, text.c_str(), &eaten, &moniker)) << std::string(text.begin(), text.end());
    // Success must consume the whole text and failure none of it.
    EXPECT_EQ(expected == S_OK ? text.size() : 0u, eaten);
    return moniker;
  }
};

// The third case parses a category in lower case and expects upper case back: the GUID is read as
// a value and printed anew, while the device name keeps its spelling.
TEST_F(MonikerTest, DisplayNamesRoundTripThroughParsing) {
  const std::wstring category = BracedText(kMonikerCategory);
  std::wstring lower = category;
  for (auto& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  struct Case {
    std::wstring parsed;
    std::wstring shown;
  };
  const Case cases[] = {
      {L"@device:sw:" + category + L"\\" + BracedText(kTestFilterClass),
       L"@device:sw:" + category + L"\\" + BracedText(kTestFilterClass)},
      {L"@device:cm:" + category + L"\\Default DirectSound Device",
       L"@device:cm:" + category + L"\\Default DirectSound Device"},
      {L"@device:cm:" + lower + L"\\Speakers (USB)", L"@device:cm:" + category + L"\\Speakers (USB)"},
  };
  for (const Case& c : cases) {
    ATL::CComPtr<IMoniker> moniker = Parse(c.parsed);
    ASSERT_NE(nullptr, moniker.p);
    EXPECT_EQ(c.shown, DisplayName(moniker));
    CLSID clsid{};
    EXPECT_EQ(S_OK, moniker->GetClassID(&clsid));
    EXPECT_EQ(CLSID_CDeviceMoniker, clsid);
  }
}

TEST_F(MonikerTest, NamesThatAreNotDeviceNamesAreSyntaxErrors) {
  const std::wstring category = BracedText(kMonikerCategory);
  // Each entry breaks one part of the form: prefix, kind, separator, name or GUID. A name may not
  // be empty or contain a backslash, and the GUID needs its braces and hex digits only.
  const std::wstring bad[] = {
      L"",
      L"@device:",
      L"@device:xx:" + category + L"\\name",
      L"@device:sw:" + category,
      L"@device:sw:" + category + L"\\",
      L"@device:sw:" + category + L"\\a\\b",
      L"@device:sw:{E0000001-0000-0000-0000-00000000000Z}\\name",
      L"@device:sw:E0000001-0000-0000-0000-000000000001\\name",
      L"C:\\media\\clip.avi",
  };
  // Parse also checks for every entry that no characters were reported as consumed.
  for (const std::wstring& text : bad) EXPECT_EQ(nullptr, Parse(text, MK_E_SYNTAX).p);

  ULONG eaten = 0;
  IMoniker* moniker = nullptr;
  // The text is malformed as well, so E_INVALIDARG instead of a syntax error shows that the
  // missing context is noticed first.
  EXPECT_EQ(E_INVALIDARG, MkParseDisplayName(nullptr, L"@device:cm:x", &eaten, &moniker));
}

// Equality takes in the kind (sw or cm), the category and the name; only the letter case of the
// name is ignored.
TEST_F(MonikerTest, EqualityIgnoresTheCaseOfNamesButNotTheirKind) {
  const std::wstring category = BracedText(kMonikerCategory);
  auto a = Parse(L"@device:cm:" + category + L"\\Speakers");
  auto same = Parse(L"@device:cm:" + category + L"\\SPEAKERS");
  auto software = Parse(L"@device:sw:" + category + L"\\Speakers");
  auto other = Parse(L"@device:cm:" + category + L"\\Headphones");
  ATL::CComPtr<IMoniker> item;
  // Has the same name text as the device moniker, so only the type of moniker tells them apart.
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"Speakers", &item));
  EXPECT_EQ(S_OK, a->IsEqual(same));
  EXPECT_EQ(S_FALSE, a->IsEqual(software));
  EXPECT_EQ(S_FALSE, a->IsEqual(other));
  EXPECT_EQ(S_FALSE, a->IsEqual(item));
  EXPECT_EQ(S_FALSE, a->IsEqual(nullptr));
  // The start values differ, so the hashes cannot come out equal just because Hash wrote nothing.
  // Monikers that compare equal must hash alike.
  DWORD hashA = 0, hashSame = 1;
  EXPECT_EQ(S_OK, a->Hash(&hashA));
  EXPECT_EQ(S_OK, same->Hash(&hashSame));
  EXPECT_EQ(hashA, hashSame);
}

TEST_F(MonikerTest, BindToObjectCreatesTheRegisteredClassAndLoadsItsBag) {
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  ATL::CComPtr<IMoniker> registered;
  ASSERT_EQ(S_OK, Mapper()->RegisterFilter(kTestFilterClass, L"Test Filter", &registered, &kMonikerCategory, nullptr, &rf2));

  // Bound through a parsed name, as a caller holding only the text would.
  auto moniker = Parse(DisplayName(registered));
  ATL::CComPtr<IPersist> object;
  // Binding looks up the entry, creates the class through the factory registered in SetUp and has
  // it load the entry's bag.
  ASSERT_EQ(S_OK, moniker->BindToObject(nullptr, nullptr, IID_IPersist, reinterpret_cast<void**>(&object)));
  CLSID clsid{};
  ASSERT_EQ(S_OK, object->GetClassID(&clsid));
  EXPECT_EQ(kTestFilterClass, clsid);
  // The casts hold because the factory returns the TestFilter itself and its interfaces form a
  // single inheritance chain.
  EXPECT_EQ(L"Test Filter", static_cast<TestFilter*>(static_cast<IPersistPropertyBag*>(object.p))->loadedName);

  void* none = reinterpret_cast<void*>(1);
  // The class is created, but it does not offer this interface. The next line fails for another
  // reason: storage is not available as IPersist, only as a property bag.
  EXPECT_EQ(E_NOINTERFACE, moniker->BindToObject(nullptr, nullptr, __uuidof(IBindCtx), &none));
  EXPECT_EQ(MK_E_NOSTORAGE, moniker->BindToStorage(nullptr, nullptr, IID_IPersist, &none));
}

TEST_F(MonikerTest, BindToObjectReportsMissingEntriesAndClasses) {
  // Parsing checks the form of the name and not the registry, so a moniker for a missing entry can
  // be made.
  auto missing = Parse(L"@device:sw:" + BracedText(kMonikerCategory) + L"\\nothing here");
  // Starts as a non-null value, so the null check below proves that the failed call cleared it.
  void* object = reinterpret_cast<void*>(1);
  // The two binds report the same missing entry differently: as no object here, and as the
  // registry's error for storage.
  EXPECT_EQ(MK_E_NOOBJECT, missing->BindToObject(nullptr, nullptr, IID_IUnknown, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            missing->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), &object));

  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  ATL::CComPtr<IMoniker> unregistered;
  // The entry is complete, so the failure now comes from creating its class.
  ASSERT_EQ(S_OK, Mapper()->RegisterFilter(kUnregisteredClass, L"Ghost", &unregistered, &kMonikerCategory, nullptr, &rf2));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, unregistered->BindToObject(nullptr, nullptr, IID_IUnknown, &object));
}

// An object whose destruction the test can see.
class Probe final : public IUnknown {
 public:
  // The flag is written from the last Release, so it must outlive the object.
  explicit Probe(bool* destroyed) : m_destroyed(destroyed) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (!left) {
      *m_destroyed = true;
      delete this;
    }
    return left;
  }

 private:
  bool* m_destroyed;
  std::atomic<ULONG> m_refs{1};
};

// Follows one object through the table: registered, found under an equal name, listed, joined by a
// second registration and finally revoked.
TEST_F(MonikerTest, RunningObjectTableKeepsObjectsUntilRevoked) {
  ATL::CComPtr<IRunningObjectTable> table;
  ASSERT_EQ(S_OK, GetRunningObjectTable(0, &table));
  ATL::CComPtr<IMoniker> name;
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"FilterGraph 0000abcd pid 00000042 (QMV-SENQ)", &name));
  EXPECT_EQ(L"!FilterGraph 0000abcd pid 00000042 (QMV-SENQ)", DisplayName(name));

  bool destroyed = false;
  auto* probe = new Probe(&destroyed);
  DWORD cookie = 0;
  // The flag makes the table hold a strong reference. When the test gives up its own two lines on,
  // the table's is the last one and the object stays alive.
  ASSERT_EQ(S_OK, table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, probe, name, &cookie));
  EXPECT_NE(0u, cookie);
  probe->Release();
  EXPECT_FALSE(destroyed);

  ATL::CComPtr<IMoniker> sameName;
  // Differs from the first name only in letter case, so the lookups below show that the table
  // compares monikers by equality, not by address or exact text.
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"filtergraph 0000ABCD pid 00000042 (qmv-senq)", &sameName));
  EXPECT_EQ(S_OK, table->IsRunning(sameName));
  EXPECT_EQ(S_OK, sameName->IsRunning(nullptr, nullptr, nullptr));
  ATL::CComPtr<IUnknown> found;
  ASSERT_EQ(S_OK, table->GetObject(sameName, &found));
  EXPECT_EQ(static_cast<IUnknown*>(probe), found.p);
  // Gives the reference back now; if it were kept, revoking the cookie would not destroy the
  // object.
  found.Release();

  ATL::CComPtr<IEnumMoniker> running;
  ASSERT_EQ(S_OK, table->EnumRunning(&running));
  ATL::CComPtr<IMoniker> listed;
  // The first entry must be this one, so the test counts on earlier tests in the process having
  // revoked theirs.
  ASSERT_EQ(S_OK, running->Next(1, &listed, nullptr));
  EXPECT_EQ(DisplayName(name), DisplayName(listed));

  DWORD second = 0;
  bool secondDestroyed = false;
  auto* other = new Probe(&secondDestroyed);
  // An equal name is no error: the result is a success code that differs from S_OK, and the
  // registration gets a cookie of its own.
  EXPECT_EQ(MK_S_MONIKERALREADYREGISTERED, table->Register(0, other, sameName, &second));
  other->Release();
  EXPECT_NE(cookie, second);
  EXPECT_EQ(S_OK, table->Revoke(second));
  EXPECT_TRUE(secondDestroyed);

  // Once this last registration for the name is gone, the object is destroyed and the name no
  // longer runs.
  EXPECT_EQ(S_OK, table->Revoke(cookie));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(S_FALSE, table->IsRunning(name));
  IUnknown* gone = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(MK_E_UNAVAILABLE, table->GetObject(name, &gone));
  EXPECT_EQ(nullptr, gone);
  // A cookie is good for one Revoke; after that it is unknown.
  EXPECT_EQ(E_INVALIDARG, table->Revoke(cookie));
}

// An object that, when it goes, revokes another registration: the table must
// not hold its lock while it releases objects.
class Revoker final : public IUnknown {
 public:
  // Keeps the table as a plain pointer without a reference, so the table must outlive this object.
  // The cookie must belong to another registration.
  Revoker(IRunningObjectTable* table, DWORD cookie, HRESULT* result) : m_table(table), m_cookie(cookie), m_result(result) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // The nested Revoke has to come before delete, since it reads the table and the cookie from this
  // object.
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (!left) {
      *m_result = m_table->Revoke(m_cookie);
      delete this;
    }
    return left;
  }

 private:
  IRunningObjectTable* m_table;
  DWORD m_cookie;
  HRESULT* m_result;
  std::atomic<ULONG> m_refs{1};
};

TEST_F(MonikerTest, RevokingAnObjectThatRevokesAnotherDoesNotDeadlock) {
  ATL::CComPtr<IRunningObjectTable> table;
  ASSERT_EQ(S_OK, GetRunningObjectTable(0, &table));
  ATL::CComPtr<IMoniker> first, second;
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"first", &first));
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"second", &second));
  bool destroyed = false;
  auto* probe = new Probe(&destroyed);
  DWORD probeCookie = 0, revokerCookie = 0;
  // The probe is registered first because the Revoker needs its cookie when it is built.
  ASSERT_EQ(S_OK, table->Register(0, probe, first, &probeCookie));
  probe->Release();
  // Starts as a failure, so S_OK afterwards proves that the nested Revoke ran and succeeded.
  HRESULT inner = E_FAIL;
  auto* revoker = new Revoker(table, probeCookie, &inner);
  ASSERT_EQ(S_OK, table->Register(0, revoker, second, &revokerCookie));
  revoker->Release();

  // This call releases the Revoker, whose end calls Revoke on the same table before the outer call
  // has returned. A non-recursive lock held across the release would hang here.
  EXPECT_EQ(S_OK, table->Revoke(revokerCookie));
  EXPECT_EQ(S_OK, inner);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(S_FALSE, table->IsRunning(first));
}

TEST_F(MonikerTest, RunningObjectTableRecordsChangeTimes) {
  ATL::CComPtr<IRunningObjectTable> table;
  ASSERT_EQ(S_OK, GetRunningObjectTable(0, &table));
  ATL::CComPtr<IMoniker> name;
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"timed", &name));
  // Declared before the smart pointer, so it is still there when the pointer releases the probe at
  // the end of the test.
  bool destroyed = false;
  ATL::CComPtr<IUnknown> probe;
  // Attach takes over the reference that the new object starts with; assigning it would add a
  // second one.
  probe.Attach(new Probe(&destroyed));
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, table->Register(0, probe, name, &cookie));
  FILETIME when{};
  // Registering alone records no time, so there is nothing to report until NoteChangeTime is
  // called.
  EXPECT_EQ(MK_E_UNAVAILABLE, table->GetTimeOfLastChange(name, &when));
  // The halves differ, so swapping or dropping one would show up.
  FILETIME noted{0x11223344, 0x55667788};
  EXPECT_EQ(S_OK, table->NoteChangeTime(cookie, &noted));
  ASSERT_EQ(S_OK, table->GetTimeOfLastChange(name, &when));
  EXPECT_EQ(noted.dwLowDateTime, when.dwLowDateTime);
  EXPECT_EQ(noted.dwHighDateTime, when.dwHighDateTime);
  EXPECT_EQ(S_OK, table->Revoke(cookie));
  EXPECT_EQ(E_INVALIDARG, table->NoteChangeTime(cookie, &noted));
  IRunningObjectTable* refused = nullptr;
  // The reserved argument must be 0, and the refusal leaves the pointer null.
  EXPECT_EQ(E_INVALIDARG, GetRunningObjectTable(1, &refused));
  EXPECT_EQ(nullptr, refused);
}

TEST_F(MonikerTest, BindContextKeepsParametersAndOptions) {
  ATL::CComPtr<IBindCtx> context;
  ASSERT_EQ(S_OK, CreateBindCtx(0, &context));
  IBindCtx* refused = nullptr;
  EXPECT_EQ(E_INVALIDARG, CreateBindCtx(1, &refused));

  bool destroyed = false;
  auto* probe = new Probe(&destroyed);
  WCHAR key[] = L"Key";
  // The context keeps its own reference: after the test's release the probe lives on until the key
  // is revoked.
  ASSERT_EQ(S_OK, context->RegisterObjectParam(key, probe));
  probe->Release();
  ATL::CComPtr<IUnknown> found;
  ASSERT_EQ(S_OK, context->GetObjectParam(key, &found));
  EXPECT_EQ(static_cast<IUnknown*>(probe), found.p);
  // The extra reference from GetObjectParam has to go first, or revoking the key would not destroy
  // the probe.
  found.Release();
  EXPECT_EQ(S_OK, context->RevokeObjectParam(key));
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(E_FAIL, context->GetObjectParam(key, &found));

  BIND_OPTS options{sizeof(BIND_OPTS), 1, 0x10, 5000};
  ASSERT_EQ(S_OK, context->SetBindOptions(&options));
  // The caller states the size of its struct before reading as well; the other fields start at
  // zero to show that they get filled.
  BIND_OPTS read{sizeof(BIND_OPTS), 0, 0, 0};
  ASSERT_EQ(S_OK, context->GetBindOptions(&read));
  EXPECT_EQ(1u, read.grfFlags);
  EXPECT_EQ(0x10u, read.grfMode);
  EXPECT_EQ(5000u, read.dwTickCountDeadline);
  // A size of 4 covers only the size field itself, which is too small to return any option.
  BIND_OPTS small{4, 0, 0, 0};
  EXPECT_EQ(E_INVALIDARG, context->GetBindOptions(&small));

  ATL::CComPtr<IRunningObjectTable> fromContext, direct;
  ASSERT_EQ(S_OK, context->GetRunningObjectTable(&fromContext));
  ASSERT_EQ(S_OK, GetRunningObjectTable(0, &direct));
  // The context hands out the same table as the global function, so a registration made through
  // one is seen through the other.
  EXPECT_EQ(direct.p, fromContext.p);
}

TEST_F(MonikerTest, ItemMonikersCompareTheirTextWithoutCase) {
  ATL::CComPtr<IMoniker> a, b, c;
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"Graph", &a));
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"GRAPH", &b));
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"Graph 2", &c));
  EXPECT_EQ(S_OK, a->IsEqual(b));
  EXPECT_EQ(S_FALSE, a->IsEqual(c));
  DWORD kind = 0;
  EXPECT_EQ(S_OK, a->IsSystemMoniker(&kind));
  EXPECT_EQ(DWORD(MKSYS_ITEMMONIKER), kind);
  CLSID clsid{};
  EXPECT_EQ(S_OK, a->GetClassID(&clsid));
  EXPECT_EQ(CLSID_ItemMoniker, clsid);
  void* object = nullptr;
  // Device monikers above bind without a context or a left moniker; an item moniker refuses the
  // same arguments.
  EXPECT_EQ(E_INVALIDARG, a->BindToObject(nullptr, nullptr, IID_IUnknown, &object));
  IMoniker* none = nullptr;
  EXPECT_EQ(E_INVALIDARG, CreateItemMoniker(L"!", nullptr, &none));
  EXPECT_EQ(nullptr, none);
}

}  // namespace
}  // namespace qmv::platform::dshow::testing
