// Bind contexts, item monikers, the running object table and
// MkParseDisplayName. Everything is in process: the table is one per process
// and holds a strong reference to every registered object, which is what
// ROTFLAGS_REGISTRATIONKEEPSALIVE asks for and what any in-process table does.
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/atlbase.h"
#include "platform/dshow/mapper/ComObject.h"
#include "platform/dshow/mapper/DeviceMoniker.h"
#include "platform/dshow/mapper/MonikerBase.h"
#include "platform/dshow/mapper/monikers.h"

namespace qmv::platform::dshow {

namespace {

// The display name of any moniker, or empty text when it has none.
std::wstring DisplayNameOf(IMoniker* moniker) {
  // The null start value lets the free below run on every path, since CoTaskMemFree accepts null.
  LPOLESTR name = nullptr;
  std::wstring text;
  if (moniker && SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name)) && name) text = name;
  CoTaskMemFree(name);
  return text;
}

// Maps a cookie to each registration. Changes go by cookie and look-ups by moniker, all under
// m_lock; an entry's smart pointers keep both object and name alive until Revoke.
class CRunningObjectTable final : public ComObject<CRunningObjectTable, IRunningObjectTable> {
 public:
  IUnknown* Lookup(REFIID riid) {
    return riid == __uuidof(IRunningObjectTable) ? static_cast<IRunningObjectTable*>(this) : nullptr;
  }

  STDMETHODIMP Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) override {
    if (!punkObject || !pmkObjectName || !pdwRegister) return E_INVALIDARG;
    *pdwRegister = 0;
    // Either of the two known flags is accepted but changes nothing here; any other bit is refused
    // before the table is touched.
    if (grfFlags & ~DWORD(ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    // Must be looked up before the insertion, or the new entry would find itself. A duplicate is
    // still added under its own cookie, so a name registered twice needs two calls to Revoke.
    const bool duplicate = FindLocked(pmkObjectName) != m_entries.end();
    DWORD cookie = ++m_lastCookie;
    if (cookie == 0) cookie = ++m_lastCookie;  // 0 is never a valid cookie
    Entry entry;
    entry.object = punkObject;
    entry.name = pmkObjectName;
    m_entries.emplace(cookie, std::move(entry));
    *pdwRegister = cookie;
    return duplicate ? MK_S_MONIKERALREADYREGISTERED : S_OK;
  }

  STDMETHODIMP Revoke(DWORD dwRegister) override {
    // Declared outside the locked block so that it outlives the lock.
    Entry gone;
    {
      std::lock_guard lock(m_lock);
      auto found = m_entries.find(dwRegister);
      if (found == m_entries.end()) return E_INVALIDARG;
      gone = std::move(found->second);
      m_entries.erase(found);
    }
    // `gone` releases the object here, outside the lock: its destructor may
    // well revoke other registrations.
    return S_OK;
  }

  // Registration alone counts as running; the object itself is not asked.
  STDMETHODIMP IsRunning(IMoniker* pmkObjectName) override {
    if (!pmkObjectName) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    return FindLocked(pmkObjectName) != m_entries.end() ? S_OK : S_FALSE;
  }

  STDMETHODIMP GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) override {
    if (!ppunkObject) return E_POINTER;
    *ppunkObject = nullptr;
    if (!pmkObjectName) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    // The map is ordered by cookie, so among duplicates the lowest cookie wins, and the next one
    // shows once that is revoked.
    auto found = FindLocked(pmkObjectName);
    if (found == m_entries.end()) return MK_E_UNAVAILABLE;
    // The caller's reference is taken while the lock is held, so a Revoke on another thread cannot
    // free the object in between.
    return found->second.object.CopyTo(ppunkObject);
  }

  STDMETHODIMP NoteChangeTime(DWORD dwRegister, FILETIME* pfiletime) override {
    if (!pfiletime) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    auto found = m_entries.find(dwRegister);
    if (found == m_entries.end()) return E_INVALIDARG;
    found->second.changed = *pfiletime;
    // Tells a time that was never noted from one that is all zero.
    found->second.hasChangeTime = true;
    return S_OK;
  }

  STDMETHODIMP GetTimeOfLastChange(IMoniker* pmkObjectName, FILETIME* pfiletime) override {
    if (!pmkObjectName || !pfiletime) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    auto found = FindLocked(pmkObjectName);
    if (found == m_entries.end() || !found->second.hasChangeTime) return MK_E_UNAVAILABLE;
    *pfiletime = found->second.changed;
    return S_OK;
  }

  STDMETHODIMP EnumRunning(IEnumMoniker** ppenumMoniker) override {
    if (!ppenumMoniker) return E_POINTER;
    // A snapshot: the copies hold references of their own, so the enumerator is built and used
    // without the lock and does not see later changes. A name registered twice appears twice.
    std::vector<ATL::CComPtr<IMoniker>> names;
    {
      std::lock_guard lock(m_lock);
      for (auto& [cookie, entry] : m_entries) names.push_back(entry.name);
    }
    return CreateMonikerEnumerator(std::move(names), ppenumMoniker);
  }

  // The table lives as long as the process; its references do not end it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

 private:
  struct Entry {
    ATL::CComPtr<IUnknown> object;
    ATL::CComPtr<IMoniker> name;
    FILETIME changed{};
    bool hasChangeTime = false;
  };
  using Entries = std::map<DWORD, Entry>;

  // Call with m_lock held. The search is linear because monikers can be compared only through
  // IsEqual. That call runs under a mutex that is not recursive, so a moniker's IsEqual must not
  // call back into the table.
  Entries::iterator FindLocked(IMoniker* name) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
      if (it->second.name->IsEqual(name) == S_OK) return it;
    return m_entries.end();
  }

  std::mutex m_lock;
  Entries m_entries;
  DWORD m_lastCookie = 0;
};

CRunningObjectTable& TheRunningObjectTable() {
  // Initialisation of a local static is thread-safe, so concurrent first callers get the same
  // table.
  static CRunningObjectTable* table = new CRunningObjectTable();  // never destroyed: see AddRef
  return *table;
}

// A name made of delimiter and item, both fixed at construction. Joined, they form the display
// name, which is also what IsEqual compares; whether it runs is left to the running object table.
class CItemMoniker final : public SimpleMoniker<CItemMoniker> {
 public:
  CItemMoniker(std::wstring delimiter, std::wstring item) : m_delimiter(std::move(delimiter)), m_item(std::move(item)) {}

  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_ItemMoniker;
    return S_OK;
  }
  // An item only means something inside the object its left moniker names;
  // composites are not supported here, so there is never such an object.
  STDMETHODIMP BindToObject(IBindCtx*, IMoniker* pmkToLeft, REFIID, void** ppvResult) override {
    if (!ppvResult) return E_POINTER;
    *ppvResult = nullptr;
    // A missing left moniker is the caller's error; a given one asks for the composite binding
    // that is not implemented.
    return pmkToLeft ? E_NOTIMPL : E_INVALIDARG;
  }
  STDMETHODIMP BindToStorage(IBindCtx*, IMoniker* pmkToLeft, REFIID, void** ppvObj) override {
    if (!ppvObj) return E_POINTER;
    *ppvObj = nullptr;
    return pmkToLeft ? E_NOTIMPL : E_INVALIDARG;
  }
  // Items compare without regard to case.
  STDMETHODIMP IsEqual(IMoniker* pmkOtherMoniker) override {
    // The kind is checked first because a moniker of another class could show the same text. With
    // delimiter "!", the items "clip" and "CLIP" are equal.
    DWORD kind = MKSYS_NONE;
    if (!pmkOtherMoniker || pmkOtherMoniker->IsSystemMoniker(&kind) != S_OK || kind != MKSYS_ITEMMONIKER)
      return S_FALSE;
    return FoldCase(DisplayNameOf(pmkOtherMoniker)) == FoldCase(m_delimiter + m_item) ? S_OK : S_FALSE;
  }
  STDMETHODIMP Hash(DWORD* pdwHash) override {
    if (!pdwHash) return E_POINTER;
    *pdwHash = static_cast<DWORD>(std::hash<std::wstring>()(FoldCase(m_item)));
    return S_OK;
  }
  STDMETHODIMP IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) override {
    if (pmkToLeft) return E_NOTIMPL;
    // With a newly running moniker given, the question is only whether it is this one, so the
    // table is not consulted.
    if (pmkNewlyRunning) return IsEqual(pmkNewlyRunning);
    // The table calls IsEqual on its stored monikers with this one as argument, so another item
    // moniker with an equal name also finds the registration.
    return TheRunningObjectTable().IsRunning(this);
  }
  STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker* pmkToLeft, FILETIME* pFileTime) override {
    if (!pFileTime) return E_POINTER;
    if (pmkToLeft) return E_NOTIMPL;
    return TheRunningObjectTable().GetTimeOfLastChange(this, pFileTime);
  }
  STDMETHODIMP Inverse(IMoniker** ppmk) override {
    if (ppmk) *ppmk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
    if (!ppszDisplayName) return E_POINTER;
    *ppszDisplayName = nullptr;
    // Delimiter "!" and item "clip" give "!clip", in task memory that the caller frees.
    return CopyToTaskMemory(m_delimiter + m_item, ppszDisplayName);
  }
  STDMETHODIMP IsSystemMoniker(DWORD* pdwMksys) override {
    if (!pdwMksys) return E_POINTER;
    *pdwMksys = MKSYS_ITEMMONIKER;
    return S_OK;
  }

 private:
  std::wstring m_delimiter;
  std::wstring m_item;
};

// Carries what a binding operation shares: bound objects kept alive, options, and parameters by
// name. One mutex guards all three, and the smart pointers release what is left when the context
// is destroyed.
class CBindCtx final : public ComObject<CBindCtx, IBindCtx> {
 public:
  CBindCtx() {
    m_options.cbStruct = sizeof(BIND_OPTS);
    m_options.grfMode = 0x00000002;  // STGM_READWRITE
  }

  IUnknown* Lookup(REFIID riid) { return riid == __uuidof(IBindCtx) ? static_cast<IBindCtx*>(this) : nullptr; }

  STDMETHODIMP RegisterObjectBound(IUnknown* punk) override {
    if (!punk) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    // The same object may be added more than once; each entry holds a reference and needs its own
    // revoke.
    m_bound.emplace_back(punk);
    return S_OK;
  }
  STDMETHODIMP RevokeObjectBound(IUnknown* punk) override {
    // Declared before the lock guard and so destroyed after it: the object's last release, which
    // may run foreign code, happens with the mutex free.
    ATL::CComPtr<IUnknown> gone;
    std::lock_guard lock(m_lock);
    for (auto it = m_bound.begin(); it != m_bound.end(); ++it) {
      // Compares raw pointers, so the caller must pass the same IUnknown pointer it registered.
      if (*it == punk) {
        gone = *it;
        m_bound.erase(it);
        return S_OK;
      }
    }
    return MK_E_NOTBOUND;
  }
  STDMETHODIMP ReleaseBoundObjects() override {
    std::vector<ATL::CComPtr<IUnknown>> gone;
    {
      std::lock_guard lock(m_lock);
      // Swapping empties the list at once, and the releases follow outside the lock when gone is
      // destroyed.
      gone.swap(m_bound);
    }
    return S_OK;
  }
  STDMETHODIMP SetBindOptions(BIND_OPTS* pbindopts) override {
    if (!pbindopts) return E_POINTER;
    if (pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    m_options = *pbindopts;
    // A larger structure is accepted, but only its BIND_OPTS part is copied, so the stored size
    // must say so.
    m_options.cbStruct = sizeof(BIND_OPTS);
    return S_OK;
  }
  STDMETHODIMP GetBindOptions(BIND_OPTS* pbindopts) override {
    if (!pbindopts) return E_POINTER;
    if (pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    // The copy overwrites the size, so the caller's own is put back; fields beyond BIND_OPTS in a
    // larger structure stay untouched.
    const DWORD callerSize = pbindopts->cbStruct;
    *pbindopts = m_options;
    pbindopts->cbStruct = callerSize;
    return S_OK;
  }
  STDMETHODIMP GetRunningObjectTable(IRunningObjectTable** pprot) override {
    // The qualifier selects the global function; without it the name would mean this method.
    return ::GetRunningObjectTable(0, pprot);
  }
  STDMETHODIMP RegisterObjectParam(LPOLESTR pszKey, IUnknown* punk) override {
    if (!pszKey || !punk) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    // An existing key gets the new object in place of the old. Keys are compared exactly, case
    // included.
    m_params[pszKey] = punk;
    return S_OK;
  }
  STDMETHODIMP GetObjectParam(LPOLESTR pszKey, IUnknown** ppunk) override {
    if (!ppunk) return E_POINTER;
    *ppunk = nullptr;
    if (!pszKey) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    auto found = m_params.find(pszKey);
    // An unknown key is an error here, whereas RevokeObjectParam answers it with S_FALSE.
    if (found == m_params.end()) return E_FAIL;
    return found->second.CopyTo(ppunk);
  }
  STDMETHODIMP EnumObjectParam(IEnumString** ppenum) override {
    if (ppenum) *ppenum = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP RevokeObjectParam(LPOLESTR pszKey) override {
    if (!pszKey) return E_INVALIDARG;
    // Outlives the lock guard, as in RevokeObjectBound.
    ATL::CComPtr<IUnknown> gone;
    std::lock_guard lock(m_lock);
    auto found = m_params.find(pszKey);
    if (found == m_params.end()) return S_FALSE;
    gone = found->second;
    m_params.erase(found);
    return S_OK;
  }

 private:
  std::mutex m_lock;
  BIND_OPTS m_options{};
  std::vector<ATL::CComPtr<IUnknown>> m_bound;
  std::map<std::wstring, ATL::CComPtr<IUnknown>> m_params;
};

}  // namespace

}  // namespace qmv::platform::dshow

using namespace qmv::platform::dshow;

HRESULT CreateBindCtx(DWORD reserved, LPBC* ppbc) {
  if (!ppbc) return E_INVALIDARG;
  *ppbc = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *ppbc = new (std::nothrow) CBindCtx();
  return *ppbc ? S_OK : E_OUTOFMEMORY;
}

// Parses device names only, and as a whole or not at all. The context must be given although
// nothing is read from it.
HRESULT MkParseDisplayName(LPBC pbc, LPCOLESTR szUserName, ULONG* pchEaten, LPMONIKER* ppmk) {
  if (!szUserName || !pchEaten || !ppmk) return E_INVALIDARG;
  *pchEaten = 0;
  *ppmk = nullptr;
  if (!pbc) return E_INVALIDARG;
  DeviceName name;
  const std::wstring_view text(szUserName);
  if (!ParseDeviceDisplayName(text, name)) return MK_E_SYNTAX;
  HRESULT hr = CreateDeviceMoniker(name, ppmk);
  // The count is set only once the moniker exists, so after a failure the caller sees 0 characters
  // eaten.
  if (SUCCEEDED(hr)) *pchEaten = static_cast<ULONG>(text.size());
  return hr;
}

HRESULT CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk) {
  if (!ppmk) return E_INVALIDARG;
  *ppmk = nullptr;
  if (!lpszItem) return E_INVALIDARG;
  *ppmk = new (std::nothrow) CItemMoniker(lpszDelim ? lpszDelim : L"", lpszItem);
  return *ppmk ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* pprot) {
  if (!pprot) return E_INVALIDARG;
  *pprot = nullptr;
  // The pointer is handed out without AddRef because the table's reference counts are constants
  // and nothing ends it.
  if (reserved != 0) return E_INVALIDARG;
  *pprot = &TheRunningObjectTable();
  return S_OK;
}
