// SAFEARRAY over one allocation for the descriptor (with its element type kept
// just before it, as FADF_HAVEVARTYPE arrays do) and one for the data.
//
// Bounds are stored in the descriptor in the reverse of the order given to
// SafeArrayCreate, as Windows stores them; an index vector names the
// descriptor's dimension 0 first, and that dimension varies fastest in memory.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/oleauto.h"
#include "platform/com/unknwn.h"

namespace {

// The single allocation behind a descriptor. Callers hold a pointer to `array`, and the element
// type sits at a fixed distance before it.
struct ArrayBlock {
  VARTYPE vt;
  WORD pad[7];  // keeps the descriptor 16-byte aligned
  SAFEARRAY array;
};

// Steps back from the descriptor to the start of its allocation. This holds only for descriptors
// made by SafeArrayCreate; any other pointer would lead to memory that is not an ArrayBlock.
ArrayBlock* BlockOf(SAFEARRAY* psa) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(psa) - offsetof(ArrayBlock, array));
}

// Element size and feature flag of each element type; 0 when unsupported.
ULONG ElementSize(VARTYPE vt, USHORT& features) {
  // Types that own something add one more flag, and ClearElements and CopyElement choose their
  // work by that flag, not by the element type.
  features = FADF_HAVEVARTYPE;
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_BSTR: features |= FADF_BSTR; return sizeof(BSTR);
    case VT_UNKNOWN: features |= FADF_UNKNOWN; return sizeof(IUnknown*);
    case VT_DISPATCH: features |= FADF_DISPATCH; return sizeof(IDispatch*);
    case VT_VARIANT: features |= FADF_VARIANT; return sizeof(VARIANT);
    default: return 0;
  }
}

// The product fits 32 bits because SafeArrayCreate caps the data at 0x7FFFFFFF bytes. One
// dimension of zero elements makes the whole count 0.
ULONG ElementCount(const SAFEARRAY* psa) {
  unsigned long long count = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) count *= psa->rgsabound[d].cElements;
  return static_cast<ULONG>(count);
}

// Releases what elements own (strings, interfaces, variants) and zeroes them.
void ClearElements(SAFEARRAY* psa) {
  const ULONG count = ElementCount(psa);
  // An array without elements has no data block.
  if (!psa->pvData) return;
  for (ULONG i = 0; i < count; ++i) {
    char* element = static_cast<char*>(psa->pvData) + static_cast<std::size_t>(i) * psa->cbElements;
    if (psa->fFeatures & FADF_BSTR) {
      SysFreeString(*reinterpret_cast<BSTR*>(element));
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      if (auto* unknown = *reinterpret_cast<IUnknown**>(element)) unknown->Release();
    } else if (psa->fFeatures & FADF_VARIANT) {
      VariantClear(reinterpret_cast<VARIANT*>(element));
    }
  }
  // All-zero bytes are a null string, a null interface or a VT_EMPTY variant, so clearing the
  // elements again releases nothing twice.
  std::memset(psa->pvData, 0, static_cast<std::size_t>(count) * psa->cbElements);
}

// Copies one element into `dest` (which holds nothing to release) the way
// SafeArrayGetElement documents: strings duplicated, interfaces AddRef'd,
// variants copied.
HRESULT CopyElement(const SAFEARRAY* psa, const void* source, void* dest) {
  if (psa->fFeatures & FADF_BSTR) {
    BSTR text = *static_cast<const BSTR*>(source);
    // A null string stays null, which is why the failure test below looks at both pointers.
    BSTR copy = text ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text), SysStringByteLen(text)) : nullptr;
    if (text && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(dest) = copy;
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unknown = *static_cast<IUnknown* const*>(source);
    if (unknown) unknown->AddRef();
    *static_cast<IUnknown**>(dest) = unknown;
  } else if (psa->fFeatures & FADF_VARIANT) {
    // VariantCopy clears its destination first, so `dest` needs a valid type before the call.
    VariantInit(static_cast<VARIANT*>(dest));
    return VariantCopy(static_cast<VARIANT*>(dest), static_cast<const VARIANT*>(source));
  } else {
    std::memcpy(dest, source, psa->cbElements);
  }
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  USHORT features = 0;
  const ULONG size = ElementSize(vt, features);
  if (size == 0 || cDims == 0 || cDims > 0xFFFF || !rgsabound) return nullptr;
  unsigned long long count = 1;
  for (UINT d = 0; d < cDims; ++d) {
    count *= rgsabound[d].cElements;
    // Checked after each dimension, so the next multiplication cannot overflow 64 bits: a count
    // below 2^31 times a 32-bit element count, times the size already allowed for, stays below
    // 2^63.
    if (count * size > 0x7FFFFFFFull) return nullptr;
  }
  // Measured up to rgsabound plus one bound per dimension, so the block is as long as cDims
  // requires.
  const std::size_t bytes = offsetof(ArrayBlock, array) + offsetof(SAFEARRAY, rgsabound) + cDims * sizeof(SAFEARRAYBOUND);
  // Zeroed memory also sets the lock count to 0 and the data pointer to null.
  auto* block = static_cast<ArrayBlock*>(std::calloc(1, bytes));
  if (!block) return nullptr;
  block->vt = vt;
  SAFEARRAY* psa = &block->array;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = features;
  psa->cbElements = size;
  // Bounds given as {2 elements, 3 elements} are stored as {3, 2}, so the last one given becomes
  // dimension 0.
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[cDims - 1 - d] = rgsabound[d];
  if (count > 0) {
    // Zeroed so that every element starts out as a valid empty value that can be cleared or
    // replaced.
    psa->pvData = std::calloc(static_cast<std::size_t>(count), size);
    if (!psa->pvData) {
      std::free(block);
      return nullptr;
    }
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  // A locked array may have its data pointer in use, so it is kept whole and the caller must
  // unlock it first.
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  // Must come before the data is freed, since the strings and references are found through it.
  ClearElements(psa);
  std::free(psa->pvData);
  std::free(BlockOf(psa));
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  VARTYPE vt = BlockOf(psa)->vt;
  SAFEARRAYBOUND bounds[64];
  if (psa->cDims > 64) return E_INVALIDARG;
  // Undoes the stored order, because SafeArrayCreate reverses the bounds again. Stored {3, 2} is
  // passed as {2, 3} and ends up as {3, 2}, so both arrays share one memory layout and elements
  // can be copied by flat offset.
  for (USHORT d = 0; d < psa->cDims; ++d) bounds[d] = psa->rgsabound[psa->cDims - 1 - d];
  SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
  if (!copy) return E_OUTOFMEMORY;
  const ULONG count = ElementCount(psa);
  for (ULONG i = 0; i < count; ++i) {
    const std::size_t offset = static_cast<std::size_t>(i) * psa->cbElements;
    HRESULT hr = CopyElement(psa, static_cast<char*>(psa->pvData) + offset, static_cast<char*>(copy->pvData) + offset);
    if (FAILED(hr)) {
      // Elements not reached yet are still zero, so destroying a half-filled copy releases just
      // what was copied.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  // Dimensions count from 1 in the order given to SafeArrayCreate, so nDim 1 reads the last stored
  // bound.
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The upper bound is inclusive: lower bound 1 with 3 elements gives 3, and lower bound 0 with no
  // elements gives -1.
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(bound.lLbound + static_cast<LONG>(bound.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  *pvt = BlockOf(psa)->vt;
  return S_OK;
}

// Locks are counted, and each needs its own SafeArrayUnlock. While the count is above 0,
// SafeArrayDestroy refuses the array, and so does VariantClear on a variant that owns it.
HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // One more would wrap the 16-bit count to 0 and make the array look unlocked.
  if (psa->cLocks == 0xFFFF) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Success leaves the array locked until SafeArrayUnaccessData; the pointer handed out is null for
// an array without elements.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (SUCCEEDED(hr)) *ppvData = psa->pvData;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// Turns an index vector into an element address without taking a lock. With stored bounds of 3
// elements from 0 and 2 elements from 1, indices {2, 2} give 2 * 1 + 1 * 3 = element 5, which is
// byte 20 for a 4-byte type.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  std::size_t offset = 0;
  std::size_t stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[d];
    // Widened to 64 bits so that subtracting a negative lower bound cannot overflow.
    const long long index = static_cast<long long>(rgIndices[d]) - bound.lLbound;
    if (index < 0 || index >= static_cast<long long>(bound.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<std::size_t>(index) * stride;
    stride *= bound.cElements;
  }
  *ppvData = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!pv) return E_INVALIDARG;
  void* element = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
  // The caller owns the result and must release it; whatever `pv` held before is overwritten
  // without being freed.
  return FAILED(hr) ? hr : CopyElement(psa, element, pv);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  void* element = nullptr;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
  if (FAILED(hr)) return hr;
  // The new value is copied first, so a failure leaves the old one in place.
  alignas(VARIANT) unsigned char staged[sizeof(VARIANT)];
  if (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)) {
    if (psa->fFeatures & FADF_BSTR) {
      // A BSTR element is given as the string itself, not a pointer to it.
      BSTR text = static_cast<BSTR>(pv);
      BSTR copy = text ? SysAllocStringByteLen(reinterpret_cast<LPCSTR>(text), SysStringByteLen(text)) : nullptr;
      if (text && !copy) return E_OUTOFMEMORY;
      // Freed only after the copy exists, so storing an element's own string back into it works.
      SysFreeString(*static_cast<BSTR*>(element));
      *static_cast<BSTR*>(element) = copy;
      return S_OK;
    }
    if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      auto* unknown = static_cast<IUnknown*>(pv);
      // The new reference is taken before the old one is dropped, or storing the same object again
      // could destroy it.
      if (unknown) unknown->AddRef();
      if (auto* old = *static_cast<IUnknown**>(element)) old->Release();
      *static_cast<IUnknown**>(element) = unknown;
      return S_OK;
    }
    hr = CopyElement(psa, pv, staged);
    if (FAILED(hr)) return hr;
    VariantClear(static_cast<VARIANT*>(element));
    // The bytes move into the element along with what they own, so `staged` must not be cleared
    // afterwards.
    std::memcpy(element, staged, sizeof(VARIANT));
    return S_OK;
  }
  // Null is an error for plain values, whereas for strings and interfaces it stores a null
  // element.
  if (!pv) return E_INVALIDARG;
  std::memcpy(element, pv, psa->cbElements);
  return S_OK;
}
