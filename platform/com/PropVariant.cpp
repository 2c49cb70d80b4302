/*
 * Frees and duplicates PROPVARIANT values according to their type tag. Scalars live inside the
 * structure and need no more than a bitwise copy, while strings, identifiers, blobs and byte
 * vectors own a separate allocation, and interfaces own a reference. PropVariantClear and
 * PropVariantCopy switch over the same set of types, so a type added to one has to be added to the
 * other.
 */
#include <cstring>
#include <cwchar>

#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/com/propidl.h"

namespace {

bool IsScalar(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL: case VT_ERROR:
    case VT_CY: case VT_DATE: case VT_FILETIME:
      return true;
    default:
      return false;
  }
}

// Null means the allocation failed. A zero-byte copy still yields a block, because CoTaskMemAlloc
// rounds 0 up to 1, so an empty blob is not mistaken for lack of memory.
void* TaskCopy(const void* source, size_t bytes) {
  void* copy = CoTaskMemAlloc(bytes);
  if (copy && bytes) std::memcpy(copy, source, bytes);
  return copy;
}

}  // namespace

HRESULT PropVariantClear(PROPVARIANT* pvar) {
  if (!pvar) return S_OK;
  switch (pvar->vt) {
    case VT_BSTR: SysFreeString(pvar->bstrVal); break;
    case VT_LPSTR: CoTaskMemFree(pvar->pszVal); break;
    case VT_LPWSTR: CoTaskMemFree(pvar->pwszVal); break;
    case VT_CLSID: CoTaskMemFree(pvar->puuid); break;
    case VT_BLOB: CoTaskMemFree(pvar->blob.pBlobData); break;
    case VT_VECTOR | VT_UI1: CoTaskMemFree(pvar->caub.pElems); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvar->punkVal) pvar->punkVal->Release();
      break;
    default:
      // An unknown type is refused with the value left as it was, since what it owns cannot be
      // told.
      if (!IsScalar(pvar->vt)) return DISP_E_BADVARTYPE;
  }
  PropVariantInit(pvar);
  return S_OK;
}

// The destination is overwritten without being released, so whatever it owned must be cleared
// beforehand.
HRESULT PropVariantCopy(PROPVARIANT* pvarDest, const PROPVARIANT* pvarSrc) {
  if (!pvarDest || !pvarSrc) return E_INVALIDARG;
  // Starts as a bitwise copy; each owning case then replaces the shared pointer with one of its
  // own.
  PROPVARIANT copy = *pvarSrc;
  bool copied = true;
  switch (copy.vt) {
    case VT_BSTR:
      if (copy.bstrVal) {
        // Copied by byte length, which keeps embedded nulls.
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvarSrc->bstrVal),
                                             SysStringByteLen(pvarSrc->bstrVal));
        copied = copy.bstrVal != nullptr;
      }
      break;
    case VT_LPSTR:
      if (copy.pszVal) {
        copy.pszVal = static_cast<LPSTR>(TaskCopy(pvarSrc->pszVal, std::strlen(pvarSrc->pszVal) + 1));
        copied = copy.pszVal != nullptr;
      }
      break;
    case VT_LPWSTR:
      if (copy.pwszVal) {
        copy.pwszVal = static_cast<LPWSTR>(
            TaskCopy(pvarSrc->pwszVal, (std::wcslen(pvarSrc->pwszVal) + 1) * sizeof(WCHAR)));
        copied = copy.pwszVal != nullptr;
      }
      break;
    case VT_CLSID:
      if (copy.puuid) {
        copy.puuid = static_cast<CLSID*>(TaskCopy(pvarSrc->puuid, sizeof(CLSID)));
        copied = copy.puuid != nullptr;
      }
      break;
    case VT_BLOB:
      if (copy.blob.pBlobData) {
        copy.blob.pBlobData = static_cast<BYTE*>(TaskCopy(pvarSrc->blob.pBlobData, pvarSrc->blob.cbSize));
        copied = copy.blob.pBlobData != nullptr;
      }
      break;
    case VT_VECTOR | VT_UI1:
      if (copy.caub.pElems) {
        copy.caub.pElems = static_cast<UCHAR*>(TaskCopy(pvarSrc->caub.pElems, pvarSrc->caub.cElems));
        copied = copy.caub.pElems != nullptr;
      }
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (copy.punkVal) copy.punkVal->AddRef();
      break;
    default:
      if (!IsScalar(copy.vt)) return DISP_E_BADVARTYPE;
  }
  if (!copied) return E_OUTOFMEMORY;
  *pvarDest = copy;
  return S_OK;
}
