// PROPVARIANT: the VARIANT of property stores, with the members callers use.
#pragma once

#include <cstring>

#include "platform/com/oaidl.h"

typedef struct tagBLOB {
  ULONG cbSize;
  BYTE* pBlobData;
} BLOB, *LPBLOB;

// A counted array of bytes (VT_VECTOR | VT_UI1), as Media Foundation hands out
// its blob attributes.
typedef struct tagCAUB {
  ULONG cElems;
  UCHAR* pElems;
} CAUB;

typedef struct tagPROPVARIANT PROPVARIANT;
struct tagPROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    CHAR cVal;
    UCHAR bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    LARGE_INTEGER hVal;
    ULARGE_INTEGER uhVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    FILETIME filetime;
    CLSID* puuid;
    BLOB blob;
    CAUB caub;
    BSTR bstrVal;
    LPSTR pszVal;
    LPWSTR pwszVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
  };
};
using LPPROPVARIANT = PROPVARIANT*;
using REFPROPVARIANT = const PROPVARIANT&;
static_assert(sizeof(PROPVARIANT) == (sizeof(void*) == 8 ? 24 : 16));

inline void PropVariantInit(PROPVARIANT* pvar) { std::memset(pvar, 0, sizeof(PROPVARIANT)); }
// Frees what the value owns (strings and blobs from CoTaskMemAlloc, BSTRs,
// interface references) and leaves it VT_EMPTY; DISP_E_BADVARTYPE for kinds it
// does not know, leaving them untouched.
HRESULT PropVariantClear(PROPVARIANT* pvar);
HRESULT PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc);

// A property's name: its property set and its number in that set, as device
// and endpoint stores and the shell's item interfaces name properties.
typedef struct _tagpropertykey {
  GUID fmtid;
  DWORD pid;
} PROPERTYKEY;
using REFPROPERTYKEY = const PROPERTYKEY&;
static_assert(sizeof(PROPERTYKEY) == 20);

inline bool operator==(REFPROPERTYKEY a, REFPROPERTYKEY b) { return a.fmtid == b.fmtid && a.pid == b.pid; }
inline bool operator!=(REFPROPERTYKEY a, REFPROPERTYKEY b) { return !(a == b); }

#define DEFINE_PROPERTYKEY(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8, pid) \
  inline constexpr PROPERTYKEY name = {{l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}, pid}
