// The attribute store shared by the layer's Media Foundation objects (plain
// attribute stores, media types, samples): items kept in the order they were
// first set, each a PROPVARIANT of one of the seven attribute types.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/mf/mfobjects.h"

namespace qmv::platform::mf {

// The items and their rules, without COM: the objects forward to it.
class AttributeStore {
 public:
  AttributeStore() = default;
  ~AttributeStore();
  // Copying is ruled out because the items own memory and references. A memberwise copy would make
  // two stores free the same payloads.
  AttributeStore(const AttributeStore&) = delete;
  AttributeStore& operator=(const AttributeStore&) = delete;

  // The caller owns the copy placed in `value`. Its previous content is overwritten, not released,
  // so pass an empty PROPVARIANT.
  HRESULT GetItem(REFGUID key, PROPVARIANT* value);
  HRESULT GetItemType(REFGUID key, MF_ATTRIBUTE_TYPE* type);
  HRESULT CompareItem(REFGUID key, REFPROPVARIANT value, BOOL* result);
  // The store has no COM identity of its own, so the forwarding macro passes the outer object as
  // `self`. Do not hold LockStore around this call: the lock-free reading of the other side relies
  // on it.
  HRESULT Compare(IMFAttributes* self, IMFAttributes* theirs, MF_ATTRIBUTES_MATCH_TYPE match, BOOL* result);
  // The typed getters tell a missing key (MF_E_ATTRIBUTENOTFOUND) from a key of another type
  // (MF_E_INVALIDTYPE). On either error the numeric and GUID getters leave the output unchanged,
  // so a default set beforehand survives.
  HRESULT GetUINT32(REFGUID key, UINT32* value);
  HRESULT GetUINT64(REFGUID key, UINT64* value);
  HRESULT GetDouble(REFGUID key, double* value);
  HRESULT GetGUID(REFGUID key, GUID* value);
  HRESULT GetStringLength(REFGUID key, UINT32* length);
  // Pass the result of GetStringLength plus one as `size`. `length` may be null.
  HRESULT GetString(REFGUID key, LPWSTR buffer, UINT32 size, UINT32* length);
  HRESULT GetAllocatedString(REFGUID key, LPWSTR* value, UINT32* length);
  HRESULT GetBlobSize(REFGUID key, UINT32* size);
  // `size` is in bytes and `blobSize` may be null; a blob has no terminator to allow for.
  HRESULT GetBlob(REFGUID key, UINT8* buffer, UINT32 size, UINT32* blobSize);
  HRESULT GetAllocatedBlob(REFGUID key, UINT8** buffer, UINT32* size);
  // The returned pointer carries its own reference, which the caller releases.
  HRESULT GetUnknown(REFGUID key, REFIID riid, LPVOID* ppv);
  // Accepts the seven attribute types and refuses the rest, VT_EMPTY included, with
  // MF_E_INVALIDTYPE. To remove a value use DeleteItem.
  HRESULT SetItem(REFGUID key, REFPROPVARIANT value);
  HRESULT DeleteItem(REFGUID key);
  HRESULT DeleteAllItems();
  // Setting an existing key may change its type: SetUINT32 over a string frees the string, and
  // GetString then fails for that key.
  HRESULT SetUINT32(REFGUID key, UINT32 value);
  HRESULT SetUINT64(REFGUID key, UINT64 value);
  HRESULT SetDouble(REFGUID key, double value);
  HRESULT SetGUID(REFGUID key, REFGUID value);
  HRESULT SetString(REFGUID key, LPCWSTR value);
  HRESULT SetBlob(REFGUID key, const UINT8* buffer, UINT32 size);
  HRESULT SetUnknown(REFGUID key, IUnknown* value);
  // Holds the lock across several calls, for example GetCount followed by a GetItemByIndex loop
  // that must see an unchanging list. Pair each call with one UnlockStore on the same thread.
  HRESULT LockStore();
  HRESULT UnlockStore();
  HRESULT GetCount(UINT32* count);
  HRESULT GetItemByIndex(UINT32 index, GUID* key, PROPVARIANT* value);
  HRESULT CopyAllItems(IMFAttributes* dest);

 private:
  // Call with m_lock held and drop the pointer before releasing it: an append may move the
  // vector's storage and a delete shifts its entries.
  PROPVARIANT* Find(REFGUID key);
  HRESULT Typed(REFGUID key, VARTYPE vt, PROPVARIANT** item);
  HRESULT Store(REFGUID key, PROPVARIANT& owned);  // takes what `owned` holds

  // Recursive, so that a thread inside LockStore can still call the other methods, which lock
  // again. A plain mutex would hang there.
  std::recursive_mutex m_lock;
  // Each key appears at most once, which Store ensures by searching before it appends. Lookups are
  // linear.
  std::vector<std::pair<GUID, PROPVARIANT>> m_items;
};

// Two attribute values are equal when their types and values are.
bool PropVariantsEqual(const PROPVARIANT& a, const PROPVARIANT& b);

// IMFAttributes answered by an AttributeStore, for a class deriving from an
// interface based on IMFAttributes.
#define QMV_MF_FORWARD_ATTRIBUTES(store)                                                                     \
  STDMETHODIMP GetItem(REFGUID k, PROPVARIANT* v) override { return store.GetItem(k, v); }                   \
  STDMETHODIMP GetItemType(REFGUID k, MF_ATTRIBUTE_TYPE* t) override { return store.GetItemType(k, t); }     \
  STDMETHODIMP CompareItem(REFGUID k, REFPROPVARIANT v, BOOL* r) override { return store.CompareItem(k, v, r); } \
  STDMETHODIMP Compare(IMFAttributes* t, MF_ATTRIBUTES_MATCH_TYPE m, BOOL* r) override {                     \
    return store.Compare(this, t, m, r);                                                                     \
  }                                                                                                          \
  STDMETHODIMP GetUINT32(REFGUID k, UINT32* v) override { return store.GetUINT32(k, v); }                    \
  STDMETHODIMP GetUINT64(REFGUID k, UINT64* v) override { return store.GetUINT64(k, v); }                    \
  STDMETHODIMP GetDouble(REFGUID k, double* v) override { return store.GetDouble(k, v); }                    \
  STDMETHODIMP GetGUID(REFGUID k, GUID* v) override { return store.GetGUID(k, v); }                          \
  STDMETHODIMP GetStringLength(REFGUID k, UINT32* l) override { return store.GetStringLength(k, l); }        \
  STDMETHODIMP GetString(REFGUID k, LPWSTR b, UINT32 s, UINT32* l) override { return store.GetString(k, b, s, l); } \
  STDMETHODIMP GetAllocatedString(REFGUID k, LPWSTR* v, UINT32* l) override {                               \
    return store.GetAllocatedString(k, v, l);                                                                \
  }                                                                                                          \
  STDMETHODIMP GetBlobSize(REFGUID k, UINT32* s) override { return store.GetBlobSize(k, s); }                \
  STDMETHODIMP GetBlob(REFGUID k, UINT8* b, UINT32 s, UINT32* l) override { return store.GetBlob(k, b, s, l); } \
  STDMETHODIMP GetAllocatedBlob(REFGUID k, UINT8** b, UINT32* s) override { return store.GetAllocatedBlob(k, b, s); } \
  STDMETHODIMP GetUnknown(REFGUID k, REFIID i, LPVOID* p) override { return store.GetUnknown(k, i, p); }      \
  STDMETHODIMP SetItem(REFGUID k, REFPROPVARIANT v) override { return store.SetItem(k, v); }                 \
  STDMETHODIMP DeleteItem(REFGUID k) override { return store.DeleteItem(k); }                                \
  STDMETHODIMP DeleteAllItems() override { return store.DeleteAllItems(); }                                  \
  STDMETHODIMP SetUINT32(REFGUID k, UINT32 v) override { return store.SetUINT32(k, v); }                     \
  STDMETHODIMP SetUINT64(REFGUID k, UINT64 v) override { return store.SetUINT64(k, v); }                     \
  STDMETHODIMP SetDouble(REFGUID k, double v) override { return store.SetDouble(k, v); }                     \
  STDMETHODIMP SetGUID(REFGUID k, REFGUID v) override { return store.SetGUID(k, v); }                        \
  STDMETHODIMP SetString(REFGUID k, LPCWSTR v) override { return store.SetString(k, v); }                    \
  STDMETHODIMP SetBlob(REFGUID k, const UINT8* b, UINT32 s) override { return store.SetBlob(k, b, s); }      \
  STDMETHODIMP SetUnknown(REFGUID k, IUnknown* v) override { return store.SetUnknown(k, v); }                \
  STDMETHODIMP LockStore() override { return store.LockStore(); }                                            \
  STDMETHODIMP UnlockStore() override { return store.UnlockStore(); }                                        \
  STDMETHODIMP GetCount(UINT32* c) override { return store.GetCount(c); }                                    \
  STDMETHODIMP GetItemByIndex(UINT32 i, GUID* k, PROPVARIANT* v) override { return store.GetItemByIndex(i, k, v); } \
  STDMETHODIMP CopyAllItems(IMFAttributes* d) override { return store.CopyAllItems(d); }

}  // namespace qmv::platform::mf
