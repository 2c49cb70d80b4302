// IUnknown, IClassFactory and the words COM code is written with.
//
// Declaring an interface. Every interface is declared once, with its IID, by
//
//   DECLARE_INTERFACE_IID_(IFoo, IUnknown, "6E1F3B3A-5D1C-4C8A-9F0E-0123456789AB")
//   {
//     STDMETHOD(Frob)(THIS_ LONG amount) PURE;
//     STDMETHOD_(ULONG, Count)(THIS) PURE;
//   };
//
// which declares `struct IFoo : public IUnknown` and ties the IID to the type, so
// that `__uuidof(IFoo)`, `IID_PPV_ARGS(&p)`, `CComPtr<IFoo>` and
// `QueryInterface(&p)` all find it. The macro may be used in any namespace. A
// class (a coclass such as CLSID_Foo's object) or an interface declared some other
// way is given its GUID with `QMV_DEFINE_UUIDOF(Type, "...")`, in the namespace of
// the type. Code that also wants the `IID_IFoo` constant defines it with
// DEFINE_GUID, as it would on Windows; `__uuidof` does not need it.
//
// GCC has no __uuidof: here it is a macro over qmv::UuidOf<T>; it takes a type
// (`__uuidof(IFoo)`), not an expression, found through an
// overload of qmv_uuidof(qmv::UuidTag<T>) that the macros above declare next to the
// type. Asking for the IID of a type that has none is a compile error, as on
// Windows.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <type_traits>

#include "platform/base/errors.h"
#include "platform/base/guid.h"
#include "platform/base/types.h"

#define interface struct
#define PURE = 0
#define THIS_
#define THIS void
#define DECLSPEC_NOVTABLE
#define DECLSPEC_UUID(x)

#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODV(method) virtual HRESULT STDMETHODVCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define STDMETHODVCALLTYPE
#define IFACEMETHOD(method) STDMETHOD(method)
#define IFACEMETHOD_(type, method) STDMETHOD_(type, method)
#define IFACEMETHODIMP STDMETHODIMP
#define IFACEMETHODIMP_(type) STDMETHODIMP_(type)
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE
#define STDAPIV extern "C" HRESULT STDAPIVCALLTYPE
#define STDAPIVCALLTYPE
#define STDAPIIMP HRESULT STDAPICALLTYPE

namespace qmv {

template <class T>
struct UuidTag {};

// Parses the 36 characters of a GUID's registry form without braces
// ("6E1F3B3A-5D1C-4C8A-9F0E-0123456789AB") starting at `text`; false when they
// are not hex digits with dashes at 8, 13, 18 and 23. Nothing past the 36th
// character is read.
template <class Ch>
constexpr bool TryParseGuid36(const Ch* text, GUID& guid) {
  bool ok = true;
  std::size_t at = 0;
  auto take = [&](int digits) {
    unsigned long long value = 0;
    for (int i = 0; i < digits; ++i) {
      Ch c = text[at++];
      unsigned d = 0;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
      else ok = false;
      value = (value << 4) | d;
      if (!ok) break;
    }
    return value;
  };
  auto dash = [&] { ok = ok && text[at++] == '-'; };
  GUID parsed{};
  parsed.Data1 = static_cast<DWORD>(take(8));
  if (ok) dash();
  if (ok) parsed.Data2 = static_cast<WORD>(take(4));
  if (ok) dash();
  if (ok) parsed.Data3 = static_cast<WORD>(take(4));
  if (ok) dash();
  for (int i = 0; i < 8 && ok; ++i) {
    if (i == 2) dash();
    if (ok) parsed.Data4[i] = static_cast<BYTE>(take(2));
  }
  if (ok) guid = parsed;
  return ok;
}

// The same at compile time for the interface-declaring macros: bad text does
// not compile.
constexpr GUID ParseGuidText(const char* text) {
  std::size_t length = 0;
  while (length <= 36 && text[length]) ++length;
  GUID guid{};
  if (length != 36 || !TryParseGuid36(text, guid)) throw std::invalid_argument("not a GUID's text");
  return guid;
}

template <class T>
struct UuidOf {
  static constexpr GUID value = qmv_uuidof(UuidTag<T>{});
};

}  // namespace qmv

#define QMV_DEFINE_UUIDOF(type, text) \
  constexpr GUID qmv_uuidof(::qmv::UuidTag<type>) { return ::qmv::ParseGuidText(text); }

#define __uuidof(type) (::qmv::UuidOf<std::remove_cv_t<std::remove_reference_t<type>>>::value)

#define DECLARE_INTERFACE(iface) struct DECLSPEC_NOVTABLE iface
#define DECLARE_INTERFACE_(iface, baseiface) struct DECLSPEC_NOVTABLE iface : public baseiface
#define DECLARE_INTERFACE_IID(iface, iid) \
  struct iface;                           \
  QMV_DEFINE_UUIDOF(iface, iid)           \
  struct DECLSPEC_NOVTABLE iface
#define DECLARE_INTERFACE_IID_(iface, baseiface, iid) \
  struct iface;                                      \
  QMV_DEFINE_UUIDOF(iface, iid)                      \
  struct DECLSPEC_NOVTABLE iface : public baseiface

DECLARE_INTERFACE_IID(IUnknown, "00000000-0000-0000-C000-000000000046") {
  STDMETHOD(QueryInterface)(REFIID riid, void** ppvObject) PURE;
  STDMETHOD_(ULONG, AddRef)() PURE;
  STDMETHOD_(ULONG, Release)() PURE;

  template <class Q>
  HRESULT STDMETHODCALLTYPE QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

 protected:
  // Objects are destroyed by their own Release, never through an interface.
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

DECLARE_INTERFACE_IID_(IClassFactory, IUnknown, "00000001-0000-0000-C000-000000000046") {
  STDMETHOD(CreateInstance)(IUnknown * pUnkOuter, REFIID riid, void** ppvObject) PURE;
  STDMETHOD(LockServer)(BOOL fLock) PURE;

 protected:
  ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;

DECLARE_INTERFACE_IID_(IPersist, IUnknown, "0000010C-0000-0000-C000-000000000046") {
  STDMETHOD(GetClassID)(CLSID * pClassID) PURE;

 protected:
  ~IPersist() = default;
};

DECLARE_INTERFACE_IID_(IMalloc, IUnknown, "00000002-0000-0000-C000-000000000046") {
  STDMETHOD_(void*, Alloc)(SIZE_T cb) PURE;
  STDMETHOD_(void*, Realloc)(void* pv, SIZE_T cb) PURE;
  STDMETHOD_(void, Free)(void* pv) PURE;
  STDMETHOD_(SIZE_T, GetSize)(void* pv) PURE;
  STDMETHOD_(int, DidAlloc)(void* pv) PURE;
  STDMETHOD_(void, HeapMinimize)() PURE;

 protected:
  ~IMalloc() = default;
};
using LPMALLOC = IMalloc*;

DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IPersist, 0x0000010C, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// The interface pointer argument pair of QueryInterface-shaped calls.
template <class T>
void** IID_PPV_ARGS_Helper(T** pp) {
  (void)static_cast<IUnknown*>(*pp);  // only interface pointers
  return reinterpret_cast<void**>(pp);
}
#define IID_PPV_ARGS(ppType) __uuidof(decltype(**(ppType))), IID_PPV_ARGS_Helper(ppType)
