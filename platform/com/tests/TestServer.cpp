// A small in-process COM server: one aggregatable class, one that refuses
// aggregation, and the exports every in-process server has.
#include <atomic>
#include <new>

#include "platform/com/tests/TestServerApi.h"

namespace {

// Counts living values and factories alike. Together with g_locks it decides whether the server
// may be unloaded.
std::atomic<LONG> g_objects{0};
std::atomic<LONG> g_locks{0};

// The object's own IUnknown, which controls its lifetime; when aggregated the
// interfaces delegate to the outer object instead.
class CTestValue final : public ITestValue {
 public:
  // outer is stored without AddRef, as COM aggregation requires: the outer object owns this one,
  // and a counted reference back would keep both alive forever. Without an outer object, the
  // delegating methods end up at m_inner.
  explicit CTestValue(IUnknown* outer) : m_inner(this), m_outer(outer ? outer : &m_inner) { ++g_objects; }

  IUnknown* InnerUnknown() { return &m_inner; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_outer->QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return m_outer->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return m_outer->Release(); }
  STDMETHODIMP SetValue(LONG value) override {
    m_value = value;
    return S_OK;
  }
  STDMETHODIMP GetValue(LONG* value) override {
    if (!value) return E_POINTER;
    *value = m_value;
    return S_OK;
  }

 private:
  // The non-delegating IUnknown. Its count is the one that decides when the CTestValue is deleted,
  // whether or not the object is aggregated.
  struct Inner final : IUnknown {
    explicit Inner(CTestValue* owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      if (riid == __uuidof(IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
      } else if (riid == __uuidof(ITestValue)) {
        *ppv = static_cast<ITestValue*>(m_owner);
      } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
      }
      // The reference is added through the pointer being returned. For ITestValue it therefore
      // goes to m_outer, so an aggregated object's interface counts on the outer object, while
      // IUnknown counts here.
      static_cast<IUnknown*>(*ppv)->AddRef();
      return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
      ULONG refs = --m_refs;
      // Inner is a member of its owner, so this delete destroys it as well; only the local refs
      // may be used afterwards.
      if (refs == 0) delete m_owner;
      return refs;
    }
    CTestValue* m_owner;
    std::atomic<ULONG> m_refs{1};
  };

  ~CTestValue() { --g_objects; }

  Inner m_inner;
  IUnknown* m_outer;
  LONG m_value = 0;
};

class CFactory final : public IClassFactory {
 public:
  // A living factory counts as an object too, so holding one keeps DllCanUnloadNow at S_FALSE.
  explicit CFactory(bool aggregatable) : m_aggregatable(aggregatable) { ++g_objects; }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG refs = --m_refs;
    if (refs == 0) delete this;
    return refs;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An outer object must ask for IUnknown, because that is the only way it can obtain the
    // non-delegating one. Asking for ITestValue with an outer object fails even for the
    // aggregatable class.
    if (outer && (!m_aggregatable || riid != __uuidof(IUnknown))) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) CTestValue(outer);
    if (!object) return E_OUTOFMEMORY;
    IUnknown* inner = object->InnerUnknown();
    // Queried on the inner unknown so that an outer object receives the pointer that controls this
    // object's lifetime.
    HRESULT hr = inner->QueryInterface(riid, ppv);
    // Drops the initial reference. After a successful unaggregated query the count goes from 2 to
    // 1; after a failed query it goes from 1 to 0 and the object is deleted.
    inner->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    // Locks are counted across all factories, so they outlive the factory that took them.
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }

 private:
  ~CFactory() { --g_objects; }
  bool m_aggregatable;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // One factory class serves both identifiers and differs only in this flag. Any other identifier
  // is refused before anything is allocated.
  bool aggregatable = rclsid == CLSID_QmvTestValue;
  if (!aggregatable && rclsid != CLSID_QmvTestSolitary) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) CFactory(aggregatable);
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  // The same handover as in CreateInstance: an unsupported riid leaves no reference behind, so the
  // factory deletes itself here.
  factory->Release();
  return hr;
}

STDAPI DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

// Lets a test see the exact sum, where DllCanUnloadNow tells only zero from nonzero.
extern "C" LONG QmvTestServerUsage() { return g_objects + g_locks; }
