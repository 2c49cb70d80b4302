/*
 * Holds the text properties, embedded resources and chapters of a media object and serves them
 * through COM interfaces. Properties live in two parallel lists that the property bag searches by
 * key. Resources enter themselves in a process-wide, locked registry when constructed and leave it
 * when destroyed, so outside readers can fetch a copy by token instead of by address. Chapters
 * carry a sorted flag that changes clear and SortChapters sets; it decides how LookupChapter
 * searches, while the previous and next lookups rely on the list order itself. Texts and data
 * handed out are copies that the caller must free.
 */
#include "common/DsmBags.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <random>
#include <unordered_map>

#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"

namespace {

// A copy of `text` for the caller, or null when it cannot be allocated.
BSTR CopyToBstr(const CStringW& text) {
  // An empty text still gives a real, zero-length BSTR, so callers can take null to mean out of
  // memory.
  return SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
}

}  // namespace

// ---------------------------------------------------------------- property map

int CDSMPropertyMap::FindKey(const CStringW& key) const {
  // The search is linear and exact, letter case included; among equal keys the first one wins.
  for (size_t i = 0; i < m_keys.size(); ++i) {
    if (m_keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

bool CDSMPropertyMap::Add(const CStringW& key, const CStringW& value) {
  // No check for an existing key: a second entry with the same key stays hidden behind the first.
  // Both lists must grow together, because an index into one is used for the other.
  m_keys.push_back(key);
  m_values.push_back(value);
  return true;
}

bool CDSMPropertyMap::SetAt(const CStringW& key, const CStringW& value) {
  int index = FindKey(key);
  // Replacing in place keeps the entry's index, so the order of enumeration does not change.
  if (index < 0) return Add(key, value);
  m_values[static_cast<size_t>(index)] = value;
  return true;
}

void CDSMPropertyMap::RemoveAt(int index) {
  // The index is not checked; callers pass one that FindKey or a bounds test has confirmed. Later
  // entries move down by one.
  m_keys.erase(m_keys.begin() + index);
  m_values.erase(m_values.begin() + index);
}

void CDSMPropertyMap::RemoveAll() {
  m_keys.clear();
  m_values.clear();
}

// ---------------------------------------------------------------- property bag

IDSMPropertyBagImpl::~IDSMPropertyBagImpl() { RemoveAll(); }

HRESULT IDSMPropertyBagImpl::QueryPropertyBagInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // One pointer answers both identifiers, so IDSMPropertyBag has to remain an extension of
  // IPropertyBag2. IPropertyBag is a separate base with its own pointer.
  if (riid == __uuidof(IDSMPropertyBag) || riid == __uuidof(IPropertyBag2)) {
    *ppv = static_cast<IDSMPropertyBag*>(this);
  } else if (riid == __uuidof(IPropertyBag)) {
    *ppv = static_cast<IPropertyBag*>(this);
  } else {
    return E_NOINTERFACE;
  }
  static_cast<IUnknown*>(*ppv)->AddRef();
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Read(ULONG cProperties, PROPBAG2* pPropBag, IErrorLog* /*pErrLog*/,
                                       VARIANT* pvarValue, HRESULT* phrError) {
  if (pPropBag == nullptr || pvarValue == nullptr || phrError == nullptr) return E_POINTER;
  // An unknown or null name is no error here: it yields an empty text and S_OK, whereas the
  // single-property Read fails. VariantClear frees what the variant held, so the caller must pass
  // initialised variants.
  for (ULONG i = 0; i < cProperties; ++i) {
    VariantClear(&pvarValue[i]);
    CStringW value;
    if (pPropBag[i].pstrName != nullptr) {
      int index = FindKey(pPropBag[i].pstrName);
      if (index >= 0) value = GetValueAt(index);
    }
    BSTR copy = CopyToBstr(value);
    // Entries before this one keep their texts, which the caller still has to clear.
    if (copy == nullptr) return E_OUTOFMEMORY;
    pvarValue[i].vt = VT_BSTR;
    pvarValue[i].bstrVal = copy;
    phrError[i] = S_OK;
  }
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Write(ULONG cProperties, PROPBAG2* pPropBag, VARIANT* pvarValue) {
  if (pPropBag == nullptr || pvarValue == nullptr) return E_POINTER;
  // The result of each entry is not passed on: one with a null name or a type other than VT_BSTR
  // is passed over, and the rest are still stored.
  for (ULONG i = 0; i < cProperties; ++i) SetPropertyVariant(pPropBag[i].pstrName, &pvarValue[i]);
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::CountProperties(ULONG* pcProperties) {
  if (pcProperties == nullptr) return E_POINTER;
  *pcProperties = static_cast<ULONG>(GetSize());
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::GetPropertyInfo(ULONG iProperty, ULONG cProperties, PROPBAG2* pPropBag,
                                                  ULONG* pcProperties) {
  if (pPropBag == nullptr || pcProperties == nullptr) return E_POINTER;
  for (ULONG i = 0; i < cProperties; ++i) {
    ULONG entry = iProperty + i;
    // The first half catches a sum that wraps past the largest ULONG. With 5 properties, asking
    // for 4 from index 3 fills entries 3 and 4, then returns E_BOUNDS.
    if (entry < iProperty || entry >= static_cast<ULONG>(GetSize())) return E_BOUNDS;
    const CStringW& key = GetKeyAt(static_cast<int>(entry));
    // The ending zero is copied too: a key of 3 characters takes room for 4. The caller frees each
    // name with CoTaskMemFree.
    size_t bytes = (static_cast<size_t>(key.GetLength()) + 1) * sizeof(WCHAR);
    auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (name == nullptr) return E_FAIL;
    std::memcpy(name, key.GetString(), bytes);
    pPropBag[i].pstrName = name;
    ++*pcProperties;
  }
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::LoadObject(LPCOLESTR, DWORD, IUnknown*, IErrorLog*) { return E_NOTIMPL; }

STDMETHODIMP IDSMPropertyBagImpl::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* /*pErrorLog*/) {
  if (pVar == nullptr) return E_POINTER;
  // The variant must arrive empty; it is not cleared here, so whatever it held would leak if
  // overwritten.
  if (pVar->vt != VT_EMPTY) return E_INVALIDARG;
  if (pszPropName == nullptr) return E_FAIL;
  int index = FindKey(pszPropName);
  // A property with an empty value is reported as absent, unlike in GetPropertyText, which returns
  // the empty text.
  if (index < 0 || GetValueAt(index).IsEmpty()) return E_FAIL;
  BSTR copy = CopyToBstr(GetValueAt(index));
  if (copy == nullptr) return E_OUTOFMEMORY;
  pVar->vt = VT_BSTR;
  pVar->bstrVal = copy;
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::Write(LPCOLESTR pszPropName, VARIANT* pVar) {
  return SetPropertyVariant(pszPropName, pVar);
}

// Both Write methods end here. Only VT_BSTR is taken; numbers and other types are refused, not
// converted.
STDMETHODIMP IDSMPropertyBagImpl::SetPropertyVariant(LPCWSTR key, VARIANT* var) {
  if (key == nullptr || var == nullptr) return E_POINTER;
  if (var->vt != VT_BSTR) return E_INVALIDARG;
  // A null BSTR is the empty text.
  return SetPropertyText(key, var->bstrVal != nullptr ? var->bstrVal : L"");
}

STDMETHODIMP IDSMPropertyBagImpl::SetPropertyText(LPCWSTR key, LPCWSTR value) {
  if (key == nullptr || value == nullptr) return E_POINTER;
  SetAt(key, value);
  return S_OK;
}

// The key decides success, not the value: a missing key gives E_FAIL, an empty value an empty BSTR
// that the caller frees.
STDMETHODIMP IDSMPropertyBagImpl::GetPropertyText(LPCWSTR key, BSTR* value) {
  if (key == nullptr || value == nullptr) return E_POINTER;
  int index = FindKey(key);
  if (index < 0) return E_FAIL;
  *value = CopyToBstr(GetValueAt(index));
  return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP IDSMPropertyBagImpl::RemoveAllProperties() {
  RemoveAll();
  return S_OK;
}

STDMETHODIMP IDSMPropertyBagImpl::RemoveProperty(LPCWSTR key) {
  // S_FALSE is a success code, so callers using SUCCEEDED cannot tell a removal from a key that
  // was not there.
  if (key == nullptr) return S_FALSE;
  int index = FindKey(key);
  if (index < 0) return S_FALSE;
  RemoveAt(index);
  return S_OK;
}

// ---------------------------------------------------------------- resource
// registry

namespace {

// Each live resource with the token that names it to outside readers. The
// token is random, so a page address never reaches a browser and a client
// cannot walk the records by guessing.
struct ResourceSet {
  std::mutex lock;
  // The two maps mirror each other: every address in one has its token in the other. Both change
  // under the same lock, or a token could lead to a destroyed resource.
  std::unordered_map<const void*, unsigned long long> live;
  std::unordered_map<unsigned long long, const CDSMResource*> byToken;
  std::random_device random;

  // Call with the lock held, since it reads byToken. Two 32-bit draws form the 64-bit token; zero
  // is skipped because TokenOf uses it for "not registered".
  unsigned long long NewToken() {
    for (;;) {
      const unsigned long long token = (static_cast<unsigned long long>(random()) << 32) | random();
      if (token != 0 && byToken.count(token) == 0) return token;
    }
  }
};

// Never destroyed: resources held by static objects may die after any other
// static, and must still find the set.
ResourceSet& Resources() {
  static ResourceSet* set = new ResourceSet;
  return *set;
}

}  // namespace

// The token belongs to the address, not to the content. When a vector grows and moves its
// resources, each one is constructed anew and gets a new token.
void DSMResourceRegistry::Add(CDSMResource* resource) {
  ResourceSet& set = Resources();
  std::lock_guard guard(set.lock);
  const unsigned long long token = set.NewToken();
  set.live[resource] = token;
  set.byToken[token] = resource;
}

void DSMResourceRegistry::Remove(CDSMResource* resource) {
  ResourceSet& set = Resources();
  std::lock_guard guard(set.lock);
  const auto found = set.live.find(resource);
  // An address that is not registered is ignored, so a repeated call does nothing.
  if (found == set.live.end()) return;
  set.byToken.erase(found->second);
  set.live.erase(found);
}

// The address is only compared, never followed, so any pointer value may be passed, even one to a
// resource already gone.
bool DSMResourceRegistry::IsLive(const void* address) {
  ResourceSet& set = Resources();
  std::lock_guard guard(set.lock);
  return set.live.count(address) != 0;
}

unsigned long long DSMResourceRegistry::TokenOf(const CDSMResource* resource) {
  ResourceSet& set = Resources();
  std::lock_guard guard(set.lock);
  const auto found = set.live.find(resource);
  return found == set.live.end() ? 0 : found->second;
}

bool DSMResourceRegistry::CopyResource(unsigned long long token, std::vector<BYTE>* data, CStringW* mime) {
  ResourceSet& set = Resources();
  // The lock is held during the copying, so a resource being destroyed on another thread waits in
  // Remove until its data has been copied. Either output may be null when it is not wanted.
  std::lock_guard guard(set.lock);
  const auto found = set.byToken.find(token);
  if (token == 0 || found == set.byToken.end()) return false;
  if (data != nullptr) *data = found->second->data;
  if (mime != nullptr) *mime = found->second->mime;
  return true;
}

bool DSMResourceRegistry::CopyResourceByText(LPCWSTR hexToken, std::vector<BYTE>* data, CStringW* mime) {
  if (hexToken == nullptr || *hexToken == L'\0') return false;
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(hexToken, &end, 16);
  // The whole text must be a number: "1F" gives 31, while "1Fz" stops at the "z" and is refused.
  if (end == nullptr || *end != L'\0') return false;
  return CopyResource(value, data, mime);
}

// ---------------------------------------------------------------- resource

CDSMResource::CDSMResource() : mime(L"application/octet-stream") { DSMResourceRegistry::Add(this); }

// The copy registers under its own address and gets its own token; sharing the source's token
// would leave it dangling once the source dies.
CDSMResource::CDSMResource(const CDSMResource& other)
    : tag(other.tag), name(other.name), desc(other.desc), mime(other.mime), data(other.data) {
  DSMResourceRegistry::Add(this);
}

// Only the data block is really moved. The source remains registered, with its texts intact, until
// its own destructor runs.
CDSMResource::CDSMResource(CDSMResource&& other) noexcept
    : tag(other.tag), name(other.name), desc(other.desc), mime(other.mime), data(std::move(other.data)) {
  DSMResourceRegistry::Add(this);
}

CDSMResource::CDSMResource(LPCWSTR name_, LPCWSTR desc_, LPCWSTR mime_, const BYTE* pData, int len, DWORD_PTR tag_)
    : tag(tag_), name(name_ ? name_ : L""), desc(desc_ ? desc_ : L""), mime(mime_ ? mime_ : L"") {
  // A null pointer or a length of zero or less leaves the data empty.
  if (pData != nullptr && len > 0) data.assign(pData, pData + len);
  DSMResourceRegistry::Add(this);
}

// Unregistering happens in the destructor's body, before the members are destroyed, so
// CopyResource cannot meet a half-destroyed resource.
CDSMResource::~CDSMResource() { DSMResourceRegistry::Remove(this); }

// Assignment leaves the registry alone: the address stays the same, so its token stays valid and
// now leads to the new content.
CDSMResource& CDSMResource::operator=(const CDSMResource& other) {
  if (this != &other) {
    tag = other.tag;
    name = other.name;
    desc = other.desc;
    mime = other.mime;
    data = other.data;
  }
  return *this;
}

CDSMResource& CDSMResource::operator=(CDSMResource&& other) noexcept {
  if (this != &other) {
    tag = other.tag;
    name = other.name;
    desc = other.desc;
    mime = other.mime;
    data = std::move(other.data);
  }
  return *this;
}

// ---------------------------------------------------------------- resource bag

STDMETHODIMP_(DWORD) IDSMResourceBagImpl::GetResourceCount() { return static_cast<DWORD>(m_resources.size()); }

STDMETHODIMP IDSMResourceBagImpl::GetResource(DWORD iIndex, BSTR* ppName, BSTR* ppDesc, BSTR* ppMime, BYTE** ppData,
                                              DWORD* pDataLen, DWORD_PTR* pTag) {
  // Data without a length would be useless to the caller, so this pair is checked before anything
  // is allocated. All other outputs are optional.
  if (ppData != nullptr && pDataLen == nullptr) return E_POINTER;
  if (iIndex >= m_resources.size()) return E_INVALIDARG;
  const CDSMResource& r = m_resources[iIndex];

  // Everything is allocated first, so that a failure hands out nothing.
  BSTR name = nullptr, desc = nullptr, mime = nullptr;
  BYTE* data = nullptr;
  bool ok = true;
  // Once one allocation fails, the && chain skips the remaining ones, and their pointers stay
  // null, which the freeing functions below accept.
  if (ppName != nullptr) ok = ok && (name = CopyToBstr(r.name)) != nullptr;
  if (ppDesc != nullptr) ok = ok && (desc = CopyToBstr(r.desc)) != nullptr;
  if (ppMime != nullptr) ok = ok && (mime = CopyToBstr(r.mime)) != nullptr;
  if (ppData != nullptr && ok) {
    // At least one byte is requested, so an empty resource still gives a non-null block, with
    // length 0.
    data = static_cast<BYTE*>(CoTaskMemAlloc(std::max<size_t>(r.data.size(), 1)));
    ok = data != nullptr;
    if (ok && !r.data.empty()) std::memcpy(data, r.data.data(), r.data.size());
  }
  if (!ok) {
    SysFreeString(name);
    SysFreeString(desc);
    SysFreeString(mime);
    CoTaskMemFree(data);
    return E_OUTOFMEMORY;
  }
  if (ppName != nullptr) *ppName = name;
  if (ppDesc != nullptr) *ppDesc = desc;
  if (ppMime != nullptr) *ppMime = mime;
  if (ppData != nullptr) {
    *ppData = data;
    *pDataLen = static_cast<DWORD>(r.data.size());
  }
  if (pTag != nullptr) *pTag = r.tag;
  return S_OK;
}

STDMETHODIMP IDSMResourceBagImpl::SetResource(DWORD iIndex, LPCWSTR pName, LPCWSTR pDesc, LPCWSTR pMime,
                                              const BYTE* pData, DWORD len, DWORD_PTR tag) {
  if (iIndex >= m_resources.size()) return E_INVALIDARG;
  CDSMResource& r = m_resources[iIndex];
  // A null text means "keep the present one"; an empty text clears it. The tag is always
  // overwritten.
  if (pName != nullptr) r.name = pName;
  if (pDesc != nullptr) r.desc = pDesc;
  if (pMime != nullptr) r.mime = pMime;
  // Null data with length 0 clears the block; null data with any other length keeps it, so the
  // texts can be changed alone.
  if (pData != nullptr) {
    r.data.assign(pData, pData + len);
  } else if (len == 0) {
    r.data.clear();
  }
  r.tag = tag;
  return S_OK;
}

STDMETHODIMP IDSMResourceBagImpl::AppendResource(LPCWSTR pName, LPCWSTR pDesc, LPCWSTR pMime, const BYTE* pData,
                                                 DWORD len, DWORD_PTR tag) {
  // The new entry starts with the default MIME type, which stays when pMime is null. SetResource
  // cannot fail on the index, because the entry was just added.
  m_resources.push_back(CDSMResource());
  return SetResource(static_cast<DWORD>(m_resources.size() - 1), pName, pDesc, pMime, pData, len, tag);
}

STDMETHODIMP IDSMResourceBagImpl::RemoveResourceAt(DWORD iIndex) {
  if (iIndex >= m_resources.size()) return E_INVALIDARG;
  m_resources.erase(m_resources.begin() + iIndex);
  return S_OK;
}

STDMETHODIMP IDSMResourceBagImpl::RemoveAllResources(DWORD_PTR tag) {
  // Tag 0 stands for all resources, so those stored with tag 0 cannot be removed as a group of
  // their own.
  if (tag == 0) {
    m_resources.clear();
    return S_OK;
  }
  // Going backwards, an erase shifts only entries already checked. With 3 resources the indices
  // are 2, 1, 0; the test comes before the decrement, so the unsigned index never wraps inside the
  // loop.
  for (size_t i = m_resources.size(); i-- > 0;) {
    if (m_resources[i].tag == tag) m_resources.erase(m_resources.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return S_OK;
}

// ---------------------------------------------------------------- chapters

namespace {
// Chapters are appended from any streaming thread of any splitter, so the
// counter is atomic: two bags must never hand out the same number.
std::atomic<int> g_chapterOrder{0};
}  // namespace

// Relaxed order is enough: the numbers only have to differ, and no other data is published through
// the counter.
DSMChapterEntry::DSMChapterEntry() : order(g_chapterOrder.fetch_add(1, std::memory_order_relaxed)) {}

DSMChapterEntry::DSMChapterEntry(REFERENCE_TIME start, const CStringW& text) : DSMChapterEntry() {
  rt = start;
  name = text;
}

STDMETHODIMP_(DWORD) IDSMChapterBagImpl::GetChapterCount() { return static_cast<DWORD>(m_chapters.size()); }

STDMETHODIMP IDSMChapterBagImpl::GetChapter(DWORD iIndex, REFERENCE_TIME* prt, BSTR* ppName) {
  if (iIndex >= m_chapters.size()) return E_INVALIDARG;
  const DSMChapterEntry& c = m_chapters[iIndex];
  if (ppName != nullptr) {
    // The name is allocated before any output is written, so a failure leaves both outputs as they
    // were.
    BSTR name = CopyToBstr(c.name);
    if (name == nullptr) return E_OUTOFMEMORY;
    *ppName = name;
  }
  if (prt != nullptr) *prt = c.rt;
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::SetChapter(DWORD iIndex, REFERENCE_TIME rt, LPCWSTR pName) {
  if (iIndex >= m_chapters.size()) return E_INVALIDARG;
  DSMChapterEntry& c = m_chapters[iIndex];
  c.rt = rt;
  if (pName != nullptr) c.name = pName;
  // The new start may break the order, and the binary search in LookupChapter would then miss
  // chapters. AppendChapter clears the flag through this call too.
  m_fSorted = false;
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::AppendChapter(REFERENCE_TIME rt, LPCWSTR pName) {
  m_chapters.emplace_back();
  return SetChapter(static_cast<DWORD>(m_chapters.size() - 1), rt, pName);
}

STDMETHODIMP IDSMChapterBagImpl::RemoveChapterAt(DWORD iIndex) {
  if (iIndex >= m_chapters.size()) return E_INVALIDARG;
  // The sorted flag can stay: taking an entry out of a sorted list leaves it sorted.
  m_chapters.erase(m_chapters.begin() + iIndex);
  return S_OK;
}

STDMETHODIMP IDSMChapterBagImpl::RemoveAllChapters() {
  m_chapters.clear();
  m_fSorted = false;
  return S_OK;
}

namespace {

// Hands back the found chapter's start and name; -1 passes through untouched.
LONG ReportChapter(const std::vector<DSMChapterEntry>& chapters, LONG index, REFERENCE_TIME* prt, BSTR* ppName) {
  if (index < 0) return index;
  const DSMChapterEntry& c = chapters[static_cast<size_t>(index)];
  *prt = c.rt;
  // A failed allocation leaves a null name, but the index and start are still reported.
  if (ppName != nullptr) *ppName = CopyToBstr(c.name);
  return index;
}

}  // namespace

// Finds the chapter playing at *prt: the last one starting at or before it. *prt is both input and
// output and becomes that chapter's start; when the time lies before every chapter, the result is
// -1 and *prt keeps its value.
STDMETHODIMP_(LONG)
IDSMChapterBagImpl::LookupChapter(REFERENCE_TIME* prt, BSTR* ppName) {
  if (prt == nullptr || m_chapters.empty()) return -1;
  const REFERENCE_TIME t = *prt;
  const LONG count = static_cast<LONG>(m_chapters.size());
  LONG found = -1;
  if (m_fSorted) {
    if (t >= m_chapters.back().rt) {
      found = count - 1;
    } else {
      LONG lo = 0, hi = count - 1;
      while (lo <= hi) {
        LONG mid = lo + (hi - lo) / 2;
        REFERENCE_TIME start = m_chapters[static_cast<size_t>(mid)].rt;
        if (start == t) {
          found = mid;
          break;
        }
        // This chapter is the best so far, but a later one may still fit. With starts 0, 10, 20
        // and time 15: 10 is noted, 20 is too late, so index 1 remains.
        if (start < t) {
          found = mid;
          lo = mid + 1;
        } else {
          hi = mid - 1;
        }
      }
    }
  } else {
    REFERENCE_TIME best = 0;
    for (LONG i = 0; i < count; ++i) {
      REFERENCE_TIME start = m_chapters[static_cast<size_t>(i)].rt;
      // The list may be in any order, so every start is compared. With 20, 0, 10 and time 15,
      // index 1 is taken first, then index 2. Among equal starts the last one wins.
      if (start <= t && (found < 0 || start >= best)) {
        found = i;
        best = start;
      }
    }
  }
  return ReportChapter(m_chapters, found, prt, ppName);
}

// Needs a sorted list, since front() is taken as the earliest start; call SortChapters first.
STDMETHODIMP_(LONG)
IDSMChapterBagImpl::LookupPreviousChapter(REFERENCE_TIME* prt, BSTR* ppName) {
  if (prt == nullptr || m_chapters.empty()) return -1;
  const REFERENCE_TIME t = *prt;
  if (t < 0 || t < m_chapters.front().rt) return -1;
  const LONG count = static_cast<LONG>(m_chapters.size());
  LONG found = count - 1;
  for (LONG i = 1; i < count; ++i) {
    // The first chapter at or after the time ends the search, and the one before it is the answer.
    // With starts 0, 10, 20, time 10 gives index 0 and time 15 gives index 1; time 25 finds none
    // and keeps the last, index 2.
    if (m_chapters[static_cast<size_t>(i)].rt >= t) {
      found = i - 1;
      break;
    }
  }
  return ReportChapter(m_chapters, found, prt, ppName);
}

// Also needs sorted chapters, as back() is taken as the latest start. A chapter starting exactly
// at the time does not count: with 0, 10, 20, time 10 gives index 2 and time 20 gives -1.
STDMETHODIMP_(LONG)
IDSMChapterBagImpl::LookupNextChapter(REFERENCE_TIME* prt, BSTR* ppName) {
  if (prt == nullptr || m_chapters.empty()) return -1;
  const REFERENCE_TIME t = *prt;
  if (t >= m_chapters.back().rt) return -1;
  const LONG count = static_cast<LONG>(m_chapters.size());
  for (LONG i = 0; i < count; ++i) {
    if (m_chapters[static_cast<size_t>(i)].rt > t) return ReportChapter(m_chapters, i, prt, ppName);
  }
  return -1;
}

STDMETHODIMP IDSMChapterBagImpl::SortChapters() {
  // S_FALSE means that nothing had to be done. An actual sort can move chapters, so indices
  // obtained earlier may no longer fit.
  if (m_fSorted) return S_FALSE;
  std::sort(m_chapters.begin(), m_chapters.end());
  m_fSorted = true;
  return S_OK;
}

// ---------------------------------------------------------------- stand-alone
// chapter bag

CDSMChapterBag::CDSMChapterBag(LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(L"CDSMChapterBag", pUnk, phr) {}

STDMETHODIMP CDSMChapterBag::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (riid == __uuidof(IDSMChapterBag)) return GetInterface(static_cast<IDSMChapterBag*>(this), ppv);
  // IUnknown must be answered with the non-delegating one: inside an aggregate, the ordinary one
  // forwards to the outer object, and the two would call each other without end.
  if (riid == __uuidof(IUnknown)) return GetInterface(AsUnknown(static_cast<INonDelegatingUnknown*>(this)), ppv);
  return E_NOINTERFACE;
}
