// ATL's smart pointers and wrappers: CComPtr, CComQIPtr, CComBSTR, CComVariant
// and CComHeapPtr, with ATL's documented semantics (taking the address of a
// non-empty CComPtr is a programming error and asserts; Attach takes over a
// reference, Detach hands it back).
#pragma once

#include <cassert>
#include <cwchar>
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"

#ifndef ATLASSERT
// Defined only if the includer has not supplied its own. With NDEBUG assert expands to nothing, so
// expressions passed here must have no side effects, and a method that has to survive a null in
// release builds tests for it again, as CopyTo does.
#define ATLASSERT(expr) assert(expr)
#endif

namespace ATL {

// Owns one reference to a COM object, or none when p is null. A raw pointer passed to the
// constructor or to assignment gains a reference of its own, while Attach and Detach move an
// existing reference without touching the count.
template <class T>
class CComPtr {
 public:
  CComPtr() noexcept : p(nullptr) {}
  CComPtr(std::nullptr_t) noexcept : p(nullptr) {}
  CComPtr(T* lp) noexcept : p(lp) {
    if (p) p->AddRef();
  }
  CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
  // Takes over the reference and empties the source, so the count stays the same and the source's
  // destructor has nothing to release.
  CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
  ~CComPtr() {
    if (p) p->Release();
  }

  T* operator=(T* lp) noexcept {
    // The temporary adds a reference to lp before the swap, then releases the old object as it is
    // destroyed. With this order the new object survives even if only the old one was keeping it
    // alive.
    if (lp != p) CComPtr(lp).Swap(*this);
    return p;
  }
  T* operator=(const CComPtr& other) noexcept { return *this = other.p; }
  T* operator=(CComPtr&& other) noexcept {
    // Moving through a temporary releases the old object at the end of the statement and leaves
    // the source empty. The address test keeps a self-move from disturbing the pointer.
    if (this != std::addressof(other)) CComPtr(std::move(other)).Swap(*this);
    return p;
  }
  // Assigning a pointer to another interface asks the object for ours.
  template <class Q, std::enable_if_t<!std::is_same_v<Q, T>, int> = 0>
  T* operator=(const CComPtr<Q>& other) noexcept {
    // The query result arrives already counted, so it goes straight into fresh.p and is not
    // AddRef'd again. If other is null or the object lacks the interface, fresh stays null and
    // this pointer ends up empty instead of keeping its old value.
    CComPtr fresh;
    if (other) other->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&fresh.p));
    fresh.Swap(*this);
    return p;
  }

  operator T*() const noexcept { return p; }
  T& operator*() const {
    ATLASSERT(p != nullptr);
    return *p;
  }
  T* operator->() const noexcept {
    ATLASSERT(p != nullptr);
    return p;
  }
  // For out-parameters: the pointer must be empty, or its reference would leak.
  T** operator&() noexcept {
    ATLASSERT(p == nullptr);
    return &p;
  }
  bool operator!() const noexcept { return p == nullptr; }
  bool operator==(T* other) const noexcept { return p == other; }
  bool operator!=(T* other) const noexcept { return p != other; }
  bool operator<(T* other) const noexcept { return p < other; }

  void Release() noexcept {
    T* old = p;
    if (old) {
      // Cleared before the call because the last Release may run a destructor that reaches back to
      // this pointer; it then finds it empty and cannot release the same reference twice.
      p = nullptr;
      old->Release();
    }
  }
  // Takes p2 with the reference the caller already owns, so there is no AddRef. The object held
  // before is released first.
  void Attach(T* p2) noexcept {
    if (p) {
      ATLASSERT(p != p2);
      p->Release();
    }
    p = p2;
  }
  T* Detach() noexcept {
    T* old = p;
    p = nullptr;
    return old;
  }
  HRESULT CopyTo(T** ppT) const noexcept {
    ATLASSERT(ppT != nullptr);
    if (!ppT) return E_POINTER;
    *ppT = p;
    // The copy handed out carries its own reference, which the receiver must release. An empty
    // pointer is copied as null and still gives S_OK.
    if (p) p->AddRef();
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) const noexcept {
    ATLASSERT(pp != nullptr);
    if (!p) return E_POINTER;
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }
  // True when both point to one object, judged by their IUnknown identities.
  bool IsEqualObject(IUnknown* other) const noexcept {
    if (!p && !other) return true;
    if (!p || !other) return false;
    // COM lets an object return different pointers for its other interfaces, but a query for
    // IUnknown must give the same one each time, so only these two can be compared. Both
    // references are dropped on return.
    CComPtr<IUnknown> mine, theirs;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&mine.p));
    other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs.p));
    // The test on mine.p keeps two failed queries, null against null, from counting as equal.
    return mine.p && mine.p == theirs.p;
  }
  HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    ATLASSERT(p == nullptr);
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T), reinterpret_cast<void**>(&p));
  }
  // Looks the ProgID up first and then uses the CLSID overload above; if the lookup fails, its
  // HRESULT is returned and p is left alone.
  HRESULT CoCreateInstance(LPCOLESTR szProgID, LPUNKNOWN pUnkOuter = nullptr,
                           DWORD dwClsContext = CLSCTX_ALL) noexcept {
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(szProgID, &clsid);
    return SUCCEEDED(hr) ? CoCreateInstance(clsid, pUnkOuter, dwClsContext) : hr;
  }

  void Swap(CComPtr& other) noexcept { std::swap(p, other.p); }

  // Public so that code here can pass &x.p as an out-parameter, which skips the emptiness
  // assertion in operator&. Whatever is written there must already carry a reference.
  T* p;
};

// A CComPtr that asks for its interface whenever it is given another one.
template <class T, const IID* piid = &__uuidof(T)>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept = default;
  CComQIPtr(std::nullptr_t) noexcept {}
  // Copies within the same interface need no query; the base constructor just adds a reference.
  CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
  template <class U>
  CComQIPtr(U* lp) noexcept {
    Assign(lp);
  }
  template <class U>
  CComQIPtr(const CComPtr<U>& other) noexcept {
    Assign(other.p);
  }

  T* operator=(const CComQIPtr& other) noexcept {
    Assign(other.p);
    return this->p;
  }
  template <class U>
  T* operator=(U* lp) noexcept {
    Assign(lp);
    return this->p;
  }
  template <class U>
  T* operator=(const CComPtr<U>& other) noexcept {
    Assign(other.p);
    return this->p;
  }

 private:
  // Shared by the converting constructors and assignments. When U* converts to T* at compile time
  // the pointer is simply cast and AddRef'd, and piid is not consulted; otherwise the object is
  // asked for *piid. The new reference is held in fresh before the old one goes, so assigning a
  // pointer to itself is harmless.
  template <class U>
  void Assign(U* lp) noexcept {
    CComPtr<T> fresh;
    if constexpr (std::is_convertible_v<U*, T*>) {
      fresh = static_cast<T*>(lp);
    } else if (lp) {
      lp->QueryInterface(*piid, reinterpret_cast<void**>(&fresh.p));
    }
    fresh.Swap(*this);
  }
};

// Owns one BSTR, a string whose length is stored in front of its characters, so it may contain
// embedded nulls. A null m_str counts as an empty string of length 0.
class CComBSTR {
 public:
  CComBSTR() noexcept : m_str(nullptr) {}
  CComBSTR(std::nullptr_t) noexcept : m_str(nullptr) {}
  CComBSTR(LPCOLESTR text) : m_str(::SysAllocString(text)) {}
  // A negative length is treated as 0. With a null text the buffer is allocated but its characters
  // are not set, so the caller has to fill them in.
  CComBSTR(int length, LPCOLESTR text = nullptr)
      : m_str(::SysAllocStringLen(text, static_cast<UINT>(length < 0 ? 0 : length))) {}
  CComBSTR(const CComBSTR& other) : m_str(other.Copy()) {}
  CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
  ~CComBSTR() { ::SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& other) {
    if (this != std::addressof(other)) Replace(other.Copy());
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& other) noexcept {
    if (this != std::addressof(other)) Replace(other.Detach());
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR text) {
    // The copy is made before Replace frees the old string, so text may point into the middle of
    // the current one. Passing m_str itself changes nothing.
    if (text != m_str) Replace(::SysAllocString(text));
    return *this;
  }

  operator BSTR() const noexcept { return m_str; }
  BSTR* operator&() noexcept { return &m_str; }
  bool operator!() const noexcept { return m_str == nullptr; }
  bool operator==(const CComBSTR& other) const noexcept {
    // Compares bytes, embedded nulls included. Null and allocated empty strings are equal here,
    // and memcmp is not reached with a null pointer.
    return ByteLength() == other.ByteLength() &&
           (ByteLength() == 0 || std::memcmp(m_str, other.m_str, ByteLength()) == 0);
  }
  bool operator==(LPCOLESTR text) const noexcept {
    if (!text) return m_str == nullptr;
    // Length counts embedded nulls but wcslen stops at the first, so a three-character string a,
    // null, b differs from the text "a". Unlike the comparison above, a null m_str does not equal
    // an empty text.
    return m_str && Length() == std::wcslen(text) && std::wmemcmp(m_str, text, Length()) == 0;
  }
  bool operator!=(LPCOLESTR text) const noexcept { return !(*this == text); }

  unsigned int Length() const noexcept { return ::SysStringLen(m_str); }
  unsigned int ByteLength() const noexcept { return ::SysStringByteLen(m_str); }
  BSTR Copy() const {
    if (!m_str) return nullptr;
    // Copies by byte count, which keeps embedded nulls and an odd trailing byte that a copy by
    // characters would lose.
    return ::SysAllocStringByteLen(reinterpret_cast<LPCSTR>(m_str), ByteLength());
  }
  HRESULT CopyTo(BSTR* pbstr) const {
    if (!pbstr) return E_POINTER;
    *pbstr = Copy();
    // A null result is a failure only if there was a string to copy.
    return (*pbstr || !m_str) ? S_OK : E_OUTOFMEMORY;
  }
  void Attach(BSTR src) noexcept {
    if (m_str != src) Replace(src);
  }
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() noexcept { Replace(nullptr); }

  HRESULT Append(LPCOLESTR text, int length) {
    if (length < 0) return E_INVALIDARG;
    // Tested before the null check so that appending an empty CComBSTR, whose m_str may be null,
    // succeeds.
    if (length == 0) return S_OK;
    if (!text) return E_INVALIDARG;
    unsigned int have = Length();
    // With 3 characters held and 2 to add, 5 are allocated; the old ones go to positions 0 to 2
    // and the new ones to 3 and 4. The old string is freed only after both copies, so text may be
    // this very string, and a failed allocation leaves it unchanged.
    BSTR joined = ::SysAllocStringLen(nullptr, have + static_cast<UINT>(length));
    if (!joined) return E_OUTOFMEMORY;
    if (have) std::wmemcpy(joined, m_str, have);
    std::wmemcpy(joined + have, text, static_cast<size_t>(length));
    Replace(joined);
    return S_OK;
  }
  HRESULT Append(LPCOLESTR text) { return text ? Append(text, static_cast<int>(std::wcslen(text))) : S_OK; }
  HRESULT Append(const CComBSTR& other) { return Append(other.m_str, static_cast<int>(other.Length())); }
  CComBSTR& operator+=(const CComBSTR& other) {
    Append(other);
    return *this;
  }
  CComBSTR& operator+=(LPCOLESTR text) {
    Append(text);
    return *this;
  }

  BSTR m_str;

 private:
  void Replace(BSTR fresh) noexcept {
    ::SysFreeString(m_str);
    m_str = fresh;
  }
};

// Adds no data members to VARIANT, so it can be passed wherever a VARIANT is expected. It owns its
// contents: the destructor clears them, freeing a string or releasing an interface.
class CComVariant : public tagVARIANT {
 public:
  CComVariant() noexcept { ::VariantInit(this); }
  CComVariant(const VARIANT& source) {
    ::VariantInit(this);
    ::VariantCopy(this, &source);
  }
  CComVariant(const CComVariant& source) : CComVariant(static_cast<const VARIANT&>(source)) {}
  CComVariant(LPCOLESTR text) {
    vt = VT_BSTR;
    bstrVal = ::SysAllocString(text);
  }
  CComVariant(const CComBSTR& text) {
    vt = VT_BSTR;
    bstrVal = text.Copy();
  }
  CComVariant(bool value) noexcept {
    vt = VT_BOOL;
    // Automation's true is -1, not 1, so the bool cannot be stored directly.
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  CComVariant(int value, VARTYPE type = VT_I4) noexcept {
    ATLASSERT(type == VT_I4 || type == VT_INT);
    vt = type;
    lVal = value;
  }
  CComVariant(unsigned int value, VARTYPE type = VT_UI4) noexcept {
    ATLASSERT(type == VT_UI4 || type == VT_UINT);
    vt = type;
    ulVal = value;
  }
  CComVariant(BYTE value) noexcept {
    vt = VT_UI1;
    bVal = value;
  }
  CComVariant(short value) noexcept {
    vt = VT_I2;
    iVal = value;
  }
  CComVariant(LONGLONG value) noexcept {
    vt = VT_I8;
    llVal = value;
  }
  CComVariant(ULONGLONG value) noexcept {
    vt = VT_UI8;
    ullVal = value;
  }
  CComVariant(float value) noexcept {
    vt = VT_R4;
    fltVal = value;
  }
  CComVariant(double value, VARTYPE type = VT_R8) noexcept {
    // A DATE is a double too, so the type only changes how the same eight bytes are read.
    ATLASSERT(type == VT_R8 || type == VT_DATE);
    vt = type;
    dblVal = value;
  }
  CComVariant(IUnknown* unknown) noexcept {
    vt = VT_UNKNOWN;
    punkVal = unknown;
    if (punkVal) punkVal->AddRef();
  }
  ~CComVariant() { Clear(); }

  CComVariant& operator=(const CComVariant& source) {
    Copy(&source);
    return *this;
  }
  CComVariant& operator=(const VARIANT& source) {
    Copy(&source);
    return *this;
  }
  template <class V>
  CComVariant& operator=(V value) {
    // The new value is built completely, then swapped in; the old contents leave with fresh and
    // are cleared by its destructor.
    CComVariant fresh(value);
    std::swap(static_cast<VARIANT&>(*this), static_cast<VARIANT&>(fresh));
    return *this;
  }

  bool operator==(const VARIANT& other) const noexcept {
    // No conversion is tried: a VT_I2 of 5 and a VT_I4 of 5 are unequal.
    if (vt != other.vt) return false;
    switch (vt) {
      case VT_EMPTY: case VT_NULL: return true;
      case VT_BSTR:
        return SysStringByteLen(bstrVal) == SysStringByteLen(other.bstrVal) &&
               (SysStringByteLen(bstrVal) == 0 || std::memcmp(bstrVal, other.bstrVal, SysStringByteLen(bstrVal)) == 0);
      case VT_BOOL: return boolVal == other.boolVal;
      case VT_I1: case VT_UI1: return bVal == other.bVal;
      case VT_I2: case VT_UI2: return iVal == other.iVal;
      case VT_R4: return fltVal == other.fltVal;
      case VT_R8: case VT_DATE: return dblVal == other.dblVal;
      case VT_I8: case VT_UI8: case VT_CY: return llVal == other.llVal;
      default: return lVal == other.lVal && (vt != VT_UNKNOWN || punkVal == other.punkVal);
    }
  }
  bool operator!=(const VARIANT& other) const noexcept { return !(*this == other); }

  HRESULT Clear() { return ::VariantClear(this); }
  HRESULT Copy(const VARIANT* source) { return ::VariantCopy(this, const_cast<VARIANT*>(source)); }
  HRESULT CopyTo(BSTR* pstrDest) const {
    if (!pstrDest) return E_POINTER;
    *pstrDest = nullptr;
    if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    *pstrDest = ::SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bstrVal), ::SysStringByteLen(bstrVal));
    return (*pstrDest || !bstrVal) ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT Attach(VARIANT* source) {
    if (!source) return E_INVALIDARG;
    HRESULT hr = Clear();
    if (FAILED(hr)) return hr;
    *static_cast<VARIANT*>(this) = *source;
    // The structure was copied bit for bit, so both variants now name the same string or
    // interface. Marking the source empty leaves one owner, and its later clearing frees nothing.
    source->vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT Detach(VARIANT* dest) {
    if (!dest) return E_POINTER;
    // Frees what dest holds, so dest must be an initialized VARIANT, not raw memory.
    HRESULT hr = ::VariantClear(dest);
    if (FAILED(hr)) return hr;
    *dest = *static_cast<VARIANT*>(this);
    vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT ChangeType(VARTYPE type, const VARIANT* source = nullptr) {
    // Without a source the variant is converted in place.
    return ::VariantChangeType(this, source ? source : this, 0, type);
  }
};

// Memory from CoTaskMemAlloc, freed with CoTaskMemFree.
template <class T>
class CComHeapPtr {
 public:
  CComHeapPtr() noexcept : m_pData(nullptr) {}
  explicit CComHeapPtr(T* data) noexcept : m_pData(data) {}
  CComHeapPtr(const CComHeapPtr&) = delete;
  CComHeapPtr& operator=(const CComHeapPtr&) = delete;
  ~CComHeapPtr() { Free(); }

  bool Allocate(size_t elements = 1) noexcept {
    ATLASSERT(m_pData == nullptr);
    // Rejects counts whose byte size would wrap: with 8-byte elements and a 64-bit size_t, 2^61
    // elements would multiply to 0 bytes. The memory is raw; no constructors run.
    if (elements > static_cast<size_t>(-1) / sizeof(T)) return false;
    m_pData = static_cast<T*>(::CoTaskMemAlloc(elements * sizeof(T)));
    return m_pData != nullptr;
  }
  bool Reallocate(size_t elements) noexcept {
    if (elements > static_cast<size_t>(-1) / sizeof(T)) return false;
    T* fresh = static_cast<T*>(::CoTaskMemRealloc(m_pData, elements * sizeof(T)));
    // On failure the old block is still valid and still owned. A null result for 0 elements is not
    // a failure, since the block has then been freed.
    if (!fresh && elements) return false;
    m_pData = fresh;
    return true;
  }
  void Free() noexcept {
    ::CoTaskMemFree(m_pData);
    m_pData = nullptr;
  }
  void Attach(T* data) noexcept {
    Free();
    m_pData = data;
  }
  T* Detach() noexcept {
    T* data = m_pData;
    m_pData = nullptr;
    return data;
  }
  operator T*() const noexcept { return m_pData; }
  T* operator->() const noexcept { return m_pData; }
  T** operator&() noexcept {
    ATLASSERT(m_pData == nullptr);
    return &m_pData;
  }

  T* m_pData;
};

}  // namespace ATL

using namespace ATL;
