/*
 * These tests drive COM activation end to end: CoCreateInstance and CoGetClassObject are asked for
 * classes from a server library named in the registry, from built-in factories, from registered
 * class objects and through a per-thread detour. The fixture opens a multithreaded apartment and
 * writes the server's registry entries before each test, then sweeps idle libraries and closes the
 * apartment afterwards. Server lifetime is observed from outside, through the module handle and a
 * usage count the library exports. Built-in classes, class objects and detours outlive the call
 * that installs them, so each test that adds one also removes it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/com/atlbase.h"
#include "platform/com/cocapture.h"
#include "platform/com/comclasses.h"
#include "platform/com/objbase.h"
#include "platform/com/tests/CountedObject.h"
#include "platform/com/tests/TestServerApi.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// The identifiers differ only in their last byte. CLSID_Nowhere gets no registry entry in these
// tests, while the next three are given entries whose libraries cannot serve them.
DEFINE_GUID(CLSID_Nowhere, 0x0D0E0F10, 0x2222, 0x4333, 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x01);
DEFINE_GUID(CLSID_MissingFile, 0x0D0E0F10, 0x2222, 0x4333, 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x02);
DEFINE_GUID(CLSID_JunkFile, 0x0D0E0F10, 0x2222, 0x4333, 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x03);
DEFINE_GUID(CLSID_NotAServer, 0x0D0E0F10, 0x2222, 0x4333, 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x04);
DEFINE_GUID(CLSID_Builtin, 0x0D0E0F10, 0x2222, 0x4333, 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x10);
DEFINE_GUID(CLSID_Registered, 0x0D0E0F10, 0x2222, 0x4333, 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x20);
DEFINE_GUID(CLSID_Suspended, 0x0D0E0F10, 0x2222, 0x4333, 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x21);

std::wstring ClsidText(REFCLSID clsid) {
  // A GUID in braces takes 38 characters (32 digits, four hyphens, two braces), and the terminator
  // makes 39.
  WCHAR text[39];
  StringFromGUID2(clsid, text, 39);
  return text;
}

// An ASSERT here leaves only this helper, so the caller carries on after recording the failure.
void SetDefaultValue(const std::wstring& subKey, const std::wstring& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and includes the terminator: a three-character value is written as (3 +
  // 1) * sizeof(WCHAR) bytes. The null value name selects the key's default value.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// Activation finds an in-process server through the default value of this key, so writing it again
// for the same CLSID replaces the library.
void RegisterInproc(REFCLSID clsid, const std::wstring& library) {
  SetDefaultValue(L"CLSID\\" + ClsidText(clsid) + L"\\InprocServer32", library);
}

std::wstring ServerPath() { return qmv::platform::PosixPathToWindows(QMV_COM_TEST_SERVER); }

// GetModuleHandleW takes no reference on the module, so asking does not itself keep the server
// loaded.
bool ServerLoaded() { return GetModuleHandleW(ServerPath().c_str()) != nullptr; }

// Returns -1 when the server is not loaded, which keeps that state apart from a loaded server with
// nothing in use. A check for 0 therefore also proves that the library is still there.
LONG ServerUsage() {
  HMODULE server = GetModuleHandleW(ServerPath().c_str());
  if (!server) return -1;
  return reinterpret_cast<QmvTestServerUsageFn>(GetProcAddress(server, "QmvTestServerUsage"))();
}

class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK, rather than S_FALSE, also shows that no earlier test left this thread initialised.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    RegisterInproc(CLSID_QmvTestValue, ServerPath());
    RegisterInproc(CLSID_QmvTestSolitary, ServerPath());
    RegisterInproc(CLSID_QmvTestUnserved, ServerPath());
  }
  void TearDown() override {
    // The test body's smart pointers are gone by now, so a sweep with zero delay can drop servers
    // that are idle. It runs while the thread is still initialised.
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
  }
};

TEST_F(ActivationTest, CreatesAnInprocServerObjectRegisteredUnderHkcr) {
  // CLSCTX_ALL includes the in-process context, so both rounds must reach the same library. The
  // DWORD braces give the list elements one common type.
  for (DWORD context : {DWORD{CLSCTX_INPROC_SERVER}, DWORD{CLSCTX_ALL}}) {
    CComPtr<ITestValue> value;
    ASSERT_EQ(CoCreateInstance(CLSID_QmvTestValue, nullptr, context, IID_PPV_ARGS(&value)), S_OK);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->SetValue(17), S_OK);
    LONG read = 0;
    EXPECT_EQ(value->GetValue(&read), S_OK);
    EXPECT_EQ(read, 17);
  }
  EXPECT_TRUE(ServerLoaded());
}

TEST_F(ActivationTest, FailuresCarryTheDocumentedCodes) {
  auto dir = qmv::testing::MakeTestDir("activation");
  {
    // The inner block closes the stream, so the text is on disk before anything tries to load the
    // file.
    std::ofstream junk(dir / "junk.dll");
    junk << "not a library";
  }
  RegisterInproc(CLSID_MissingFile, qmv::platform::PosixPathToWindows((dir / "absent.dll").string()));
  RegisterInproc(CLSID_JunkFile, qmv::platform::PosixPathToWindows((dir / "junk.dll").string()));
  RegisterInproc(CLSID_NotAServer, L"libm.so.6");  // a real library without DllGetClassObject
  // This object only plays the controlling unknown in the aggregation cases. It keeps its
  // creator's reference until the end of the test.
  auto* counted = new CCounted;
  IUnknown* outer = static_cast<ICounted*>(counted);
  struct Case {
    const char* name;
    CLSID clsid;
    IUnknown* outer;
    DWORD context;
    IID iid;
    HRESULT expected;
  } cases[] = {
      {"unregistered", CLSID_Nowhere, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"library missing", CLSID_MissingFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, CO_E_DLLNOTFOUND},
      {"not an image", CLSID_JunkFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, CO_E_ERRORINDLL},
      {"no DllGetClassObject", CLSID_NotAServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, CO_E_ERRORINDLL},
      {"not served", CLSID_QmvTestUnserved, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
      {"local server only", CLSID_QmvTestValue, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"no such interface", CLSID_QmvTestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist, E_NOINTERFACE},
      {"aggregate asks for more", CLSID_QmvTestValue, outer, CLSCTX_INPROC_SERVER, __uuidof(ITestValue),
       CLASS_E_NOAGGREGATION},
      {"class refuses aggregation", CLSID_QmvTestSolitary, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
       CLASS_E_NOAGGREGATION},
  };
  for (const auto& c : cases) {
    // The pointer starts out non-null, so finding it null afterwards proves that the failing call
    // cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &object), c.expected) << c.name;
    EXPECT_EQ(object, nullptr) << c.name;
  }
  EXPECT_EQ(CoCreateInstance(CLSID_QmvTestValue, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
  // The refused aggregations must not leave a reference behind on the outer object.
  EXPECT_EQ(counted->Refs(), 1u);
  counted->Release();
}

// The controlling object of an aggregate: it exposes the inner object's
// ITestValue as its own and keeps its own identity and IPersist.
class COuter final : public IPersist {
 public:
  // An aggregate may be created only through IID_IUnknown; asking for ITestValue here would give
  // CLASS_E_NOAGGREGATION, as the failure table expects. The pointer received is the inner
  // object's own IUnknown, which does not forward to this object.
  HRESULT Init() {
    return CoCreateInstance(CLSID_QmvTestValue, this, CLSCTX_INPROC_SERVER, IID_IUnknown,
                            reinterpret_cast<void**>(&m_inner));
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IPersist) {
      *ppv = static_cast<IPersist*>(this);
      AddRef();
      return S_OK;
    }
    // The inner object adds the reference for its answer, and that reference lands on this
    // object's count because the inner ITestValue forwards AddRef to its outer. Another AddRef
    // here would leak one.
    if (riid == __uuidof(ITestValue) && m_inner) return m_inner->QueryInterface(riid, ppv);
    *ppv = nullptr;
    // Requests for other interfaces end here without consulting the inner object, so it cannot
    // expose more than ITestValue.
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG refs = --m_refs;
    if (refs == 0) {
      m_refs = 1;  // guards against re-entry while the inner object goes
      // While the count stands at 1, an AddRef and Release pair coming from the inner object moves
      // it 1, 2, 1. Starting from 0 it would go 0, 1, 0 and delete this object a second time.
      if (m_inner) m_inner->Release();
      delete this;
    }
    // The result comes from the local copy because the members may already be destroyed.
    return refs;
  }
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = CLSID_QmvTestValue;
    return S_OK;
  }
  // Reads the count by raising and lowering it: with two references held, AddRef makes 3 and
  // Release returns 2. The caller must hold a reference, or the Release would destroy the object.
  ULONG Refs() {
    AddRef();
    return Release();
  }

 private:
  // Being private, the destructor can be reached only through Release, which also rules out
  // instances on the stack.
  ~COuter() = default;
  IUnknown* m_inner = nullptr;
  ULONG m_refs = 1;
};

// The reference behind `value` belongs to the outer object, so the final releases take its count
// from 2 to 1 and then to 0, where the inner object is let go.
TEST_F(ActivationTest, AggregatedObjectDelegatesToTheOuterObject) {
  auto* outer = new COuter;
  ASSERT_EQ(outer->Init(), S_OK);
  ITestValue* value = nullptr;
  ASSERT_EQ(outer->QueryInterface(__uuidof(ITestValue), reinterpret_cast<void**>(&value)), S_OK);
  // The reference taken for `value` is the outer object's.
  EXPECT_EQ(outer->Refs(), 2u);
  EXPECT_EQ(value->SetValue(99), S_OK);

  // Through the inner interface the object's identity and other interfaces are the outer's.
  IUnknown* identity = nullptr;
  // The inner ITestValue forwards this query to COuter::QueryInterface, which is why the answer
  // can be compared with `outer` itself.
  ASSERT_EQ(value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(outer));
  identity->Release();
  IPersist* persist = nullptr;
  ASSERT_EQ(value->QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
  EXPECT_EQ(persist, static_cast<IPersist*>(outer));
  persist->Release();

  // Only a positive count is required, so the test does not depend on how many units the server
  // counts for one object.
  EXPECT_GT(ServerUsage(), 0);
  value->Release();
  outer->Release();  // the last reference: the inner object goes with it
  EXPECT_EQ(ServerUsage(), 0);
}

// Walks through what holds a server in memory, one reason at a time: a live object, then a server
// lock, then the unload delay. Each sweep runs with only that reason left.
TEST_F(ActivationTest, IdleServersAreUnloadedWhenDllCanUnloadNowAgrees) {
  CComPtr<ITestValue> value;
  ASSERT_EQ(value.CoCreateInstance(CLSID_QmvTestValue, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_TRUE(ServerLoaded()) << "an object is alive";

  CComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_QmvTestValue, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
  // The lock belongs to the server and not to this factory pointer, so it survives the release
  // that follows.
  factory->LockServer(TRUE);
  // Release also empties the smart pointer. That matters because its address is taken again below,
  // and CComPtr asserts when that happens while it holds something.
  factory.Release();
  value.Release();
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_TRUE(ServerLoaded()) << "the server is locked";

  ASSERT_EQ(CoGetClassObject(CLSID_QmvTestValue, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&factory)), S_OK);
  // A newly fetched factory can undo the lock taken through the earlier one.
  factory->LockServer(FALSE);
  factory.Release();
  // The default delay is minutes long: an immediate sweep keeps the server.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());
  CoFreeUnusedLibrariesEx(0, 0);
  // With no object, factory or lock left, a sweep with zero delay must unload the library at once.
  EXPECT_FALSE(ServerLoaded());

  // And it comes back on demand.
  ASSERT_EQ(value.CoCreateInstance(CLSID_QmvTestValue, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  EXPECT_TRUE(ServerLoaded());
}

TEST_F(ActivationTest, BuiltinClassesComeBeforeTheRegistry) {
  // Starting from a non-null value makes the later null check meaningful: it shows that the
  // factory ran and was given no outer object.
  IUnknown* seenOuter = reinterpret_cast<IUnknown*>(1);
  // The lambda writes to a local through a reference, so the class has to be unregistered before
  // this test returns.
  qmv::platform::RegisterBuiltinClass(CLSID_Builtin, [&](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    seenOuter = outer;
    auto* object = new CCounted(31);
    HRESULT hr = object->QueryInterface(riid, ppv);
    // A new CCounted starts with one reference and a successful query adds the caller's. Dropping
    // the first leaves the caller with exactly one, or destroys the object if the query failed.
    object->Release();
    return hr;
  });
  CComPtr<ICounted> counted;
  ASSERT_EQ(counted.CoCreateInstance(CLSID_Builtin, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  EXPECT_EQ(counted->Id(), 31);
  EXPECT_EQ(seenOuter, nullptr);

  auto* outer = new CCounted;
  IUnknown* inner = nullptr;
  // The factory only records the outer pointer and returns an ordinary object. What is checked is
  // that activation hands the pointer on unchanged.
  EXPECT_EQ(CoCreateInstance(CLSID_Builtin, static_cast<ICounted*>(outer), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            S_OK);
  EXPECT_EQ(seenOuter, static_cast<ICounted*>(outer));
  if (inner) inner->Release();
  outer->Release();

  // A built-in class wins over a registry entry for the same CLSID.
  RegisterInproc(CLSID_Builtin, ServerPath());
  counted.Release();
  // Success identifies the source: the registered test server does not serve this CLSID, and would
  // have answered CLASS_E_CLASSNOTAVAILABLE.
  ASSERT_EQ(counted.CoCreateInstance(CLSID_Builtin, nullptr, CLSCTX_INPROC_SERVER), S_OK);

  // The first removal finds the entry and the second does not, so the result tells whether
  // anything was removed.
  EXPECT_TRUE(qmv::platform::UnregisterBuiltinClass(CLSID_Builtin));
  EXPECT_FALSE(qmv::platform::UnregisterBuiltinClass(CLSID_Builtin));
  CComPtr<ITestValue> value;
  // Now the registry entry is what remains, and it names a server that does not serve it.
  EXPECT_EQ(value.CoCreateInstance(CLSID_Builtin, nullptr, CLSCTX_INPROC_SERVER), CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ActivationTest, RegisteredClassObjectsServeUntilRevoked) {
  // `context` and `flags` describe the registration and `askContext` the request. `first` and
  // `second` are the results of two identical requests made in a row.
  struct Case {
    const char* name;
    DWORD context;
    DWORD flags;
    DWORD askContext;
    HRESULT first;
    HRESULT second;
  } cases[] = {
      {"multiple use", CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER, S_OK, S_OK},
      {"local multiple use serves in process", CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, CLSCTX_INPROC_SERVER, S_OK,
       S_OK},
      {"single use serves once", CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, CLSCTX_LOCAL_SERVER, S_OK,
       REGDB_E_CLASSNOTREG},
      {"local single use is not in process", CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, CLSCTX_INPROC_SERVER,
       REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    bool destroyed = false;
    auto* object = new CCounted(5, &destroyed);
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Registered, static_cast<ICounted*>(object), c.context, c.flags, &cookie),
              S_OK);
    object->Release();  // the registration holds it now
    EXPECT_NE(cookie, 0u);
    for (HRESULT expected : {c.first, c.second}) {
      // Declared inside the loop so that each answer is released before the next request.
      // Otherwise it would keep the object alive and spoil the check that revoking destroys it.
      CComPtr<ICounted> found;
      EXPECT_EQ(CoGetClassObject(CLSID_Registered, c.askContext, nullptr, IID_PPV_ARGS(&found)), expected) << c.name;
      if (found) {
        EXPECT_EQ(found->Id(), 5);
      }
    }
    EXPECT_FALSE(destroyed);
    // Revoking succeeds in every case, including the single-use one that has already served its
    // request: the cookie stays valid until this call.
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_TRUE(destroyed) << c.name;
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  }
}

TEST_F(ActivationTest, SuspendedRegistrationsWaitForResume) {
  // Unlike the test above, the creator's reference is kept here, so the count can still be read
  // once the registration is gone.
  auto* object = new CCounted(8);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_Suspended, static_cast<ICounted*>(object), CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE | REGCLS_SUSPENDED, &cookie),
            S_OK);
  CComPtr<ICounted> found;
  EXPECT_EQ(CoGetClassObject(CLSID_Suspended, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&found)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoResumeClassObjects(), S_OK);
  EXPECT_EQ(CoGetClassObject(CLSID_Suspended, CLSCTX_INPROC_SERVER, nullptr, IID_PPV_ARGS(&found)), S_OK);
  found.Release();
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // Only the creator's reference remains, which shows that both the registration and the lookup
  // returned theirs.
  EXPECT_EQ(object->Refs(), 1u);
  object->Release();
}

}  // namespace

namespace {

DEFINE_GUID(CLSID_Detoured, 0x0D0E0F10, 0x2222, 0x4333, 0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x30);

// Answers CLSID_Detoured with an object of id 99 and passes the rest on.
HRESULT DetouredCreate(void* context, REFCLSID rclsid, LPUNKNOWN outer, DWORD clsctx, REFIID riid, LPVOID* ppv) {
  // Counts every request that reaches the detour, including the ones it passes on.
  ++*static_cast<int*>(context);
  // Passing the request on needs the undetoured entry point, since CoCreateInstance on this thread
  // would lead straight back here.
  if (rclsid != CLSID_Detoured) return CoCreateInstanceUndetoured(rclsid, outer, clsctx, riid, ppv);
  auto* object = new CCounted(99);
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// Returns the id of a newly created object, or -1 if activation fails. The ids used here are 31
// and 99, so -1 cannot be mistaken for one.
LONG CreatedId(REFCLSID clsid) {
  CComPtr<ICounted> counted;
  if (FAILED(counted.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER))) return -1;
  return counted->Id();
}

}  // namespace

TEST_F(ActivationTest, ADetourServesOnlyTheThreadThatInstalledIt) {
  qmv::platform::RegisterBuiltinClass(CLSID_Builtin, [](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
    auto* object = new CCounted(31);
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  });
  int calls = 0;
  // Installing a detour returns the one it replaces, which is kept so that it can be put back.
  // `calls` must live for as long as this detour is installed.
  const CoCreateInstanceDetour none = CoSetThreadCreateInstanceDetour({DetouredCreate, &calls});
  EXPECT_EQ(nullptr, none.create);

  EXPECT_EQ(99, CreatedId(CLSID_Detoured));
  EXPECT_EQ(31, CreatedId(CLSID_Builtin));  // passed on to normal activation
  EXPECT_EQ(2, calls);
  LONG otherThread[2] = {};
  std::thread other([&] {
    // Leaving early keeps both results at 0, which matches neither expected value, so a failed
    // initialisation still fails the test.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    otherThread[0] = CreatedId(CLSID_Detoured);
    otherThread[1] = CreatedId(CLSID_Builtin);
    CoUninitialize();
  });
  other.join();
  // Without the detour nothing provides this CLSID, while the built-in class is found from either
  // thread. The join above makes the results ready to read.
  EXPECT_EQ(-1, otherThread[0]);
  EXPECT_EQ(31, otherThread[1]);
  EXPECT_EQ(2, calls);

  // Putting back the empty detour uninstalls this one, and the returned value must carry both the
  // function and the context set earlier.
  const CoCreateInstanceDetour mine = CoSetThreadCreateInstanceDetour(none);
  EXPECT_EQ(&DetouredCreate, mine.create);
  EXPECT_EQ(&calls, mine.context);
  EXPECT_EQ(-1, CreatedId(CLSID_Detoured));
  EXPECT_EQ(2, calls);
  qmv::platform::UnregisterBuiltinClass(CLSID_Builtin);
}
