// A filter library in miniature, built several ways for the tests of creating
// objects from library files:
//   (default)                 a filter class and its property page, with
//                             DllGetClassObject and DllCanUnloadNow;
//   QMV_COMTEST_NO_UNLOAD     the same without DllCanUnloadNow;
//   QMV_COMTEST_NO_FACTORY    no DllGetClassObject at all;
//   QMV_COMTEST_NEEDS_GONE    the default, also needing a library that is
//                             kept out of every search path;
//   QMV_COMTEST_GONE          only that needed library.
// It links nothing of the platform layer: a server needs only declarations.
#include <atomic>

#include "common/ComModules.h"
#include "platform/com/unknwn.h"

#define QMV_EXPORT extern "C" __attribute__((visibility("default")))

#if defined(QMV_COMTEST_GONE)

QMV_EXPORT int QmvComTestGoneValue() { return 5; }

#else

#if defined(QMV_COMTEST_NEEDS_GONE)
extern "C" int QmvComTestGoneValue();
QMV_EXPORT int QmvComTestNeedsGone() { return QmvComTestGoneValue(); }
#endif

namespace {

// {6B1D0C0E-3A55-4E8B-9B7E-2F6A91C0D101} and its page {...D102}.
constexpr GUID kFilterClsid = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x01}};
constexpr GUID kPageClsid = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x02}};

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
std::atomic<long> g_canUnloadCalls{0};
// Called at the start of every creation: lets a test act from inside the
// library while an object is being made.
std::atomic<void (*)()> g_createHook{nullptr};

// IUnknown for an object with one interface. Filters and pages count as live
// objects of the library; factories do not.
template <class Interface, bool kCounted>
class ComObject : public Interface {
 public:
  ComObject() {
    if (kCounted) ++g_objects;
  }
  virtual ~ComObject() {
    if (kCounted) --g_objects;
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(Interface)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG ref = --m_ref;
    if (ref == 0) delete this;
    return ref;
  }

 private:
  std::atomic<ULONG> m_ref{0};
};

class Filter : public ComObject<IPersist, true> {
 public:
  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    *pClassID = kFilterClsid;
    return S_OK;
  }
};

class Page : public ComObject<IPropertyPage, true> {
 public:
  STDMETHODIMP SetPageSite(IPropertyPageSite*) override { return E_NOTIMPL; }
  STDMETHODIMP Activate(HWND, LPCRECT, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP Deactivate() override { return E_NOTIMPL; }
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override {
    if (info == nullptr) return E_POINTER;
    info->dwHelpContext = 0x7E57;
    return S_OK;
  }
  STDMETHODIMP SetObjects(ULONG, IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP Show(UINT) override { return E_NOTIMPL; }
  STDMETHODIMP Move(LPCRECT) override { return E_NOTIMPL; }
  STDMETHODIMP IsPageDirty() override { return S_FALSE; }
  STDMETHODIMP Apply() override { return E_NOTIMPL; }
  STDMETHODIMP Help(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP TranslateAccelerator(tagMSG*) override { return E_NOTIMPL; }
};

class Factory : public ComObject<IClassFactory, false> {
 public:
  explicit Factory(const GUID& clsid) : m_clsid(clsid) {}
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (auto hook = g_createHook.load()) hook();
    IUnknown* object = nullptr;
    if (m_clsid == kFilterClsid) {
      object = static_cast<IPersist*>(new Filter);
    } else {
      object = static_cast<IPropertyPage*>(new Page);
    }
    object->AddRef();
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    lock ? ++g_locks : --g_locks;
    return S_OK;
  }

 private:
  GUID m_clsid;
};

}  // namespace

#if !defined(QMV_COMTEST_NO_FACTORY)
// Only the class factory is handed out, so that callers asking for the
// object's own interface must go through the factory.
QMV_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (clsid != kFilterClsid && clsid != kPageClsid) return CLASS_E_CLASSNOTAVAILABLE;
  if (riid != __uuidof(IClassFactory) && riid != __uuidof(IUnknown)) return E_NOINTERFACE;
  auto* factory = new Factory(clsid);
  factory->AddRef();
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}
#endif

#if !defined(QMV_COMTEST_NO_UNLOAD)
QMV_EXPORT HRESULT DllCanUnloadNow() {
  ++g_canUnloadCalls;
  return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}
#endif

QMV_EXPORT long QmvComTestCanUnloadCalls() { return g_canUnloadCalls; }
QMV_EXPORT long QmvComTestLiveObjects() { return g_objects; }
QMV_EXPORT void QmvComTestSetCreateHook(void (*hook)()) { g_createHook = hook; }

#endif
