/*
 * Keeps GUID-keyed PROPVARIANT values and offers them through IMFAttributes. Setters build a
 * PROPVARIANT that owns its memory or reference and pass it to Store, which replaces the value
 * under that key or appends a new one. Getters look the key up with Find or Typed and hand out
 * copies or, for interfaces, a new reference, so callers do not hold pointers into the list.
 * Access to the list runs under one recursive lock. Compare and CopyAllItems work on copies,
 * because they call into another attribute object that may have a lock of its own.
 */
#include "platform/mf/Attributes.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "platform/com/ComObject.h"
#include "platform/mf/mfapi.h"

namespace qmv::platform::mf {

namespace {

// Gate for SetItem, the one setter whose type comes from the caller. A type added here also needs
// a case in PropVariantsEqual, which otherwise reports two such values as different.
bool Allowed(VARTYPE vt) {
  switch (vt) {
    case VT_UI4: case VT_UI8: case VT_R8: case VT_CLSID: case VT_LPWSTR: case VT_VECTOR | VT_UI1: case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

// A snapshot of an attribute store's items, taken through its interface.
HRESULT ItemsOf(IMFAttributes* attributes, std::vector<std::pair<GUID, PROPVARIANT>>* items) {
  // On failure the items read so far stay in the list, so the caller must run ClearItems whatever
  // the result. The count is read once: if an AttributeStore shrinks during the loop,
  // GetItemByIndex returns E_INVALIDARG and that error ends the snapshot.
  UINT32 count = 0;
  HRESULT hr = attributes->GetCount(&count);
  for (UINT32 i = 0; SUCCEEDED(hr) && i < count; ++i) {
    std::pair<GUID, PROPVARIANT> item{};
    PropVariantInit(&item.second);
    hr = attributes->GetItemByIndex(i, &item.first, &item.second);
    // The push copies the PROPVARIANT bit by bit, so the string, blob or reference now belongs to
    // the list and the local must not be cleared.
    if (SUCCEEDED(hr)) items->push_back(item);
  }
  return hr;
}

// Frees what each value owns before dropping the entries. Clearing the vector alone would leak
// strings, blobs and references, since PROPVARIANT has no destructor.
void ClearItems(std::vector<std::pair<GUID, PROPVARIANT>>& items) {
  for (auto& item : items) PropVariantClear(&item.second);
  items.clear();
}

// The pointer aims into the vector and is good until the list is changed or cleared.
const PROPVARIANT* Lookup(const std::vector<std::pair<GUID, PROPVARIANT>>& items, REFGUID key) {
  for (const auto& item : items)
    if (item.first == key) return &item.second;
  return nullptr;
}

// Every item of `a` is in `b` with an equal value.
bool Contained(const std::vector<std::pair<GUID, PROPVARIANT>>& a,
               const std::vector<std::pair<GUID, PROPVARIANT>>& b) {
  // An empty `a` is contained in anything, so the loop falls through to true. Order does not
  // matter, because each key is looked up in `b`.
  for (const auto& item : a) {
    const PROPVARIANT* other = Lookup(b, item.first);
    if (!other || !PropVariantsEqual(item.second, *other)) return false;
  }
  return true;
}

}  // namespace

// Compares by content for GUIDs, strings and blobs, where the pointers differ between copies, but
// by pointer identity for interfaces. Both sides must have the same type: a VT_UI4 of 5 does not
// equal a VT_UI8 of 5.
bool PropVariantsEqual(const PROPVARIANT& a, const PROPVARIANT& b) {
  if (a.vt != b.vt) return false;
  switch (a.vt) {
    case VT_UI4: return a.ulVal == b.ulVal;
    case VT_UI8: return a.uhVal.QuadPart == b.uhVal.QuadPart;
    case VT_R8: return a.dblVal == b.dblVal;
    // Null pointers are compared as pointers, so two nulls are equal and a null never equals a
    // value. Strings below follow the same pattern, with a case-sensitive comparison.
    case VT_CLSID: return a.puuid && b.puuid ? *a.puuid == *b.puuid : a.puuid == b.puuid;
    case VT_LPWSTR:
      return a.pwszVal && b.pwszVal ? std::wcscmp(a.pwszVal, b.pwszVal) == 0 : a.pwszVal == b.pwszVal;
    case VT_VECTOR | VT_UI1:
      // The sizes are compared first, which bounds the memcmp; empty blobs skip it, since their
      // pointers may be null.
      return a.caub.cElems == b.caub.cElems &&
             (a.caub.cElems == 0 || std::memcmp(a.caub.pElems, b.caub.pElems, a.caub.cElems) == 0);
    case VT_UNKNOWN: return a.punkVal == b.punkVal;
    // Types outside the seven are unequal even to themselves, so two VT_EMPTY values give false.
    default: return false;
  }
}

AttributeStore::~AttributeStore() { ClearItems(m_items); }

PROPVARIANT* AttributeStore::Find(REFGUID key) {
  for (auto& item : m_items)
    if (item.first == key) return &item.second;
  return nullptr;
}

// Lookup for the typed getters, called with m_lock held. No conversion takes place: asking for
// VT_UI8 where a VT_UI4 is stored gives MF_E_INVALIDTYPE. On that error `item` still points at the
// entry, so callers go by the result and not by the pointer.
HRESULT AttributeStore::Typed(REFGUID key, VARTYPE vt, PROPVARIANT** item) {
  *item = Find(key);
  if (!*item) return MF_E_ATTRIBUTENOTFOUND;
  if ((*item)->vt != vt) return MF_E_INVALIDTYPE;
  return S_OK;
}

// Common end of the setters. The value is moved in by a plain struct copy, and a replaced key
// keeps its position, so an index changes through deletion but not through overwriting.
HRESULT AttributeStore::Store(REFGUID key, PROPVARIANT& owned) {
  std::lock_guard guard(m_lock);
  if (PROPVARIANT* existing = Find(key)) {
    // The old value has to be released before the overwrite, or its memory or reference would be
    // lost.
    PropVariantClear(existing);
    *existing = owned;
  } else {
    m_items.emplace_back(key, owned);
  }
  // Empties the caller's variable without freeing, as the payload now belongs to the list. Two
  // owners would lead to a double free.
  PropVariantInit(&owned);
  return S_OK;
}

// The value comes back as a deep copy that the caller releases with PropVariantClear.
HRESULT AttributeStore::GetItem(REFGUID key, PROPVARIANT* value) {
  std::lock_guard guard(m_lock);
  const PROPVARIANT* item = Find(key);
  if (!item) return MF_E_ATTRIBUTENOTFOUND;
  // Without a place for the value the call only says whether the item exists.
  return value ? PropVariantCopy(value, item) : S_OK;
}

// The cast works because the MF_ATTRIBUTE_TYPE constants have the same numbers as the matching
// VARTYPEs.
HRESULT AttributeStore::GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type) {
  if (!type) return E_POINTER;
  std::lock_guard guard(m_lock);
  const PROPVARIANT* item = Find(key);
  if (!item) return MF_E_ATTRIBUTENOTFOUND;
  *type = static_cast<MF_ATTRIBUTE_TYPE>(item->vt);
  return S_OK;
}

// A missing key is not an error here: the result is FALSE and the call returns S_OK.
HRESULT AttributeStore::CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result) {
  if (!result) return E_POINTER;
  std::lock_guard guard(m_lock);
  const PROPVARIANT* item = Find(key);
  *result = item && PropVariantsEqual(*item, value);
  return S_OK;
}

// Reads both sides through their interfaces, so `theirs` may be another implementation of
// IMFAttributes. `self` is the object that owns this store.
HRESULT AttributeStore::Compare(IMFAttributes* self, IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE match,
                                BOOL* result) {
  if (!theirs || !result) return E_POINTER;
  *result = FALSE;
  // Both sides are read as snapshots, so that no store is locked while the
  // other is asked (two comparisons in opposite directions cannot block).
  std::vector<std::pair<GUID, PROPVARIANT>> ours, other;
  HRESULT hr = ItemsOf(self, &ours);
  if (SUCCEEDED(hr)) hr = ItemsOf(theirs, &other);
  if (SUCCEEDED(hr)) {
    switch (match) {
      case MF_ATTRIBUTES_MATCH_OUR_ITEMS: *result = Contained(ours, other); break;
      case MF_ATTRIBUTES_MATCH_THEIR_ITEMS: *result = Contained(other, ours); break;
      // Equal sizes plus containment one way are enough, because keys are unique within a store.
      // With 3 items each and all of ours found in theirs, nothing extra can be left over.
      case MF_ATTRIBUTES_MATCH_ALL_ITEMS:
        *result = ours.size() == other.size() && Contained(ours, other);
        break;
      // Looks at the shared keys only. Two stores without a common key therefore match.
      case MF_ATTRIBUTES_MATCH_INTERSECTION: {
        bool equal = true;
        for (const auto& item : ours) {
          const PROPVARIANT* value = Lookup(other, item.first);
          if (value && !PropVariantsEqual(item.second, *value)) equal = false;
        }
        *result = equal;
        break;
      }
      // Checks the side with fewer items against the other; with equal counts ours is the one
      // looked up.
      case MF_ATTRIBUTES_MATCH_SMALLER:
        *result = ours.size() <= other.size() ? Contained(ours, other) : Contained(other, ours);
        break;
      default: hr = E_INVALIDARG;
    }
  }
  // Reached on success and on failure alike, so partly filled snapshots are released too.
  ClearItems(ours);
  ClearItems(other);
  return hr;
}

HRESULT AttributeStore::GetUINT32(REFGUID key, UINT32* value) {
  if (!value) return E_POINTER;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_UI4, &item);
  if (SUCCEEDED(hr)) *value = item->ulVal;
  return hr;
}

HRESULT AttributeStore::GetUINT64(REFGUID key, UINT64* value) {
  if (!value) return E_POINTER;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_UI8, &item);
  if (SUCCEEDED(hr)) *value = item->uhVal.QuadPart;
  return hr;
}

HRESULT AttributeStore::GetDouble(REFGUID key, double* value) {
  if (!value) return E_POINTER;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_R8, &item);
  if (SUCCEEDED(hr)) *value = item->dblVal;
  return hr;
}

HRESULT AttributeStore::GetGUID(REFGUID key, GUID* value) {
  if (!value) return E_POINTER;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_CLSID, &item);
  if (SUCCEEDED(hr)) *value = *item->puuid;
  return hr;
}

HRESULT AttributeStore::GetStringLength(REFGUID key, UINT32* length) {
  if (!length) return E_POINTER;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_LPWSTR, &item);
  // The length leaves out the terminating null; GetString needs room for one character more.
  if (SUCCEEDED(hr)) *length = static_cast<UINT32>(std::wcslen(item->pwszVal));
  return hr;
}

HRESULT AttributeStore::GetString(REFGUID key, LPWSTR buffer, UINT32 size, UINT32* length) {
  if (!buffer) return E_POINTER;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_LPWSTR, &item);
  if (FAILED(hr)) return hr;
  const std::size_t chars = std::wcslen(item->pwszVal);
  // Set before the size check, so a caller whose buffer was too small learns the length to retry
  // with.
  if (length) *length = static_cast<UINT32>(chars);
  // `size` counts characters. "abc" needs 4: with 3 the call fails and the buffer is left
  // untouched.
  if (size < chars + 1) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::wmemcpy(buffer, item->pwszVal, chars + 1);
  return S_OK;
}

HRESULT AttributeStore::GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length) {
  if (!value || !length) return E_POINTER;
  *value = nullptr;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_LPWSTR, &item);
  if (FAILED(hr)) return hr;
  const std::size_t chars = std::wcslen(item->pwszVal);
  // Allocated with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree. The outputs are set
  // after the copy succeeds.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((chars + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::wmemcpy(copy, item->pwszVal, chars + 1);
  *value = copy;
  *length = static_cast<UINT32>(chars);
  return S_OK;
}

HRESULT AttributeStore::GetBlobSize(REFGUID key, UINT32* size) {
  if (!size) return E_POINTER;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_VECTOR | VT_UI1, &item);
  if (SUCCEEDED(hr)) *size = item->caub.cElems;
  return hr;
}

HRESULT AttributeStore::GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* blobSize) {
  if (!buffer) return E_POINTER;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_VECTOR | VT_UI1, &item);
  if (FAILED(hr)) return hr;
  // As in GetString, the needed size is reported even when the buffer turns out too small.
  if (blobSize) *blobSize = item->caub.cElems;
  if (size < item->caub.cElems) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  if (item->caub.cElems) std::memcpy(buffer, item->caub.pElems, item->caub.cElems);
  return S_OK;
}

HRESULT AttributeStore::GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size) {
  if (!buffer || !size) return E_POINTER;
  *buffer = nullptr;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_VECTOR | VT_UI1, &item);
  if (FAILED(hr)) return hr;
  // An empty blob still gets a one-byte block, so success hands back a non-null pointer with size
  // 0.
  auto* copy = static_cast<UINT8*>(CoTaskMemAlloc(item->caub.cElems ? item->caub.cElems : 1));
  if (!copy) return E_OUTOFMEMORY;
  if (item->caub.cElems) std::memcpy(copy, item->caub.pElems, item->caub.cElems);
  *buffer = copy;
  *size = item->caub.cElems;
  return S_OK;
}

HRESULT AttributeStore::GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::lock_guard guard(m_lock);
  PROPVARIANT* item = nullptr;
  HRESULT hr = Typed(key, VT_UNKNOWN, &item);
  if (FAILED(hr)) return hr;
  // SetUnknown accepts null, so a stored item may have no object to query.
  if (!item->punkVal) return E_NOINTERFACE;
  return item->punkVal->QueryInterface(riid, ppv);
}

// Copies before taking the lock. A failed copy leaves the old value under the key in place.
HRESULT AttributeStore::SetItem(REFGUID key, REFPROPVARIANT value) {
  if (!Allowed(value.vt)) return MF_E_INVALIDTYPE;
  PROPVARIANT copy;
  PropVariantInit(&copy);
  HRESULT hr = PropVariantCopy(&copy, &value);
  if (FAILED(hr)) return hr;
  return Store(key, copy);
}

// Deleting a missing key succeeds. Later items move down by one index.
HRESULT AttributeStore::DeleteItem(REFGUID key) {
  std::lock_guard guard(m_lock);
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->first == key) {
      PropVariantClear(&it->second);
      m_items.erase(it);
      break;
    }
  }
  return S_OK;
}

HRESULT AttributeStore::DeleteAllItems() {
  std::lock_guard guard(m_lock);
  ClearItems(m_items);
  return S_OK;
}

HRESULT AttributeStore::SetUINT32(REFGUID key, UINT32 value) {
  PROPVARIANT item;
  PropVariantInit(&item);
  item.vt = VT_UI4;
  item.ulVal = value;
  return Store(key, item);
}

HRESULT AttributeStore::SetUINT64(REFGUID key, UINT64 value) {
  PROPVARIANT item;
  PropVariantInit(&item);
  item.vt = VT_UI8;
  item.uhVal.QuadPart = value;
  return Store(key, item);
}

HRESULT AttributeStore::SetDouble(REFGUID key, double value) {
  PROPVARIANT item;
  PropVariantInit(&item);
  item.vt = VT_R8;
  item.dblVal = value;
  return Store(key, item);
}

HRESULT AttributeStore::SetGUID(REFGUID key, REFGUID value) {
  PROPVARIANT item;
  PropVariantInit(&item);
  // The type is set after the allocation has succeeded, so a failed call leaves the item VT_EMPTY
  // with nothing to free.
  item.puuid = static_cast<CLSID*>(CoTaskMemAlloc(sizeof(CLSID)));
  if (!item.puuid) return E_OUTOFMEMORY;
  *item.puuid = value;
  item.vt = VT_CLSID;
  return Store(key, item);
}

HRESULT AttributeStore::SetString(REFGUID key, LPCWSTR value) {
  if (!value) return E_POINTER;
  const std::size_t chars = std::wcslen(value);
  PROPVARIANT item;
  PropVariantInit(&item);
  item.pwszVal = static_cast<LPWSTR>(CoTaskMemAlloc((chars + 1) * sizeof(WCHAR)));
  if (!item.pwszVal) return E_OUTOFMEMORY;
  std::wmemcpy(item.pwszVal, value, chars + 1);
  item.vt = VT_LPWSTR;
  return Store(key, item);
}

HRESULT AttributeStore::SetBlob(REFGUID key, const UINT8* buffer, UINT32 size) {
  // A null buffer is accepted with size 0, which stores an empty blob with a null element pointer.
  if (!buffer && size) return E_POINTER;
  PROPVARIANT item;
  PropVariantInit(&item);
  if (size) {
    item.caub.pElems = static_cast<UCHAR*>(CoTaskMemAlloc(size));
    if (!item.caub.pElems) return E_OUTOFMEMORY;
    std::memcpy(item.caub.pElems, buffer, size);
  }
  item.caub.cElems = size;
  item.vt = VT_VECTOR | VT_UI1;
  return Store(key, item);
}

HRESULT AttributeStore::SetUnknown(REFGUID key, IUnknown* value) {
  PROPVARIANT item;
  PropVariantInit(&item);
  item.vt = VT_UNKNOWN;
  item.punkVal = value;
  // The store keeps its own reference, which PropVariantClear gives back when the item is replaced
  // or removed.
  if (value) value->AddRef();
  return Store(key, item);
}

HRESULT AttributeStore::LockStore() {
  m_lock.lock();
  return S_OK;
}

HRESULT AttributeStore::UnlockStore() {
  m_lock.unlock();
  return S_OK;
}

HRESULT AttributeStore::GetCount(UINT32* count) {
  if (!count) return E_POINTER;
  std::lock_guard guard(m_lock);
  *count = static_cast<UINT32>(m_items.size());
  return S_OK;
}

// The index follows insertion order. A null `value` fetches the key alone.
HRESULT AttributeStore::GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value) {
  if (!key) return E_POINTER;
  std::lock_guard guard(m_lock);
  if (index >= m_items.size()) return E_INVALIDARG;
  *key = m_items[index].first;
  return value ? PropVariantCopy(value, &m_items[index].second) : S_OK;
}

// Makes `dest` an exact copy by emptying it first. The items are duplicated under the lock and
// written after it is released, so `dest` may even be this same object. If a write fails, `dest`
// keeps what was set up to then.
HRESULT AttributeStore::CopyAllItems(IMFAttributes* dest) {
  if (!dest) return E_POINTER;
  std::vector<std::pair<GUID, PROPVARIANT>> items;
  {
    std::lock_guard guard(m_lock);
    for (const auto& item : m_items) {
      std::pair<GUID, PROPVARIANT> copy{item.first, {}};
      PropVariantInit(&copy.second);
      HRESULT hr = PropVariantCopy(&copy.second, &item.second);
      if (FAILED(hr)) {
        ClearItems(items);
        return hr;
      }
      items.push_back(copy);
    }
  }
  HRESULT hr = dest->DeleteAllItems();
  for (std::size_t i = 0; SUCCEEDED(hr) && i < items.size(); ++i) hr = dest->SetItem(items[i].first, items[i].second);
  ClearItems(items);
  return hr;
}

namespace {

// A plain attribute object: reference counting comes from ComObject and the behaviour from the
// store.
class CAttributes final : public ComObject<IMFAttributes> {
 public:
  QMV_MF_FORWARD_ATTRIBUTES(m_store)

 private:
  AttributeStore m_store;
};

}  // namespace

}  // namespace qmv::platform::mf

// The second parameter, a size hint, is ignored because the vector grows as needed.
extern "C" HRESULT WINAPI MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32) {
  if (!ppMFAttributes) return E_POINTER;
  *ppMFAttributes = new (std::nothrow) qmv::platform::mf::CAttributes();
  return *ppMFAttributes ? S_OK : E_OUTOFMEMORY;
}
