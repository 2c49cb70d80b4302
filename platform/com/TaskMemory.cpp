// Task memory is the C heap, so that memory from malloc (as the shell functions
// hand out) and from CoTaskMemAlloc may be freed by either.
#include <malloc.h>

#include <cstdlib>

#include "platform/com/objbase.h"

namespace {

class CTaskAllocator final : public IMalloc {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMalloc) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // One object for the process that is never destroyed.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP_(void*) Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  STDMETHODIMP_(void*) Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
  STDMETHODIMP_(void) Free(void* pv) override { CoTaskMemFree(pv); }
  // The heap knows the usable size of a block, which may exceed what was asked.
  STDMETHODIMP_(SIZE_T) GetSize(void* pv) override {
    return pv ? static_cast<SIZE_T>(malloc_usable_size(pv)) : static_cast<SIZE_T>(-1);
  }
  STDMETHODIMP_(int) DidAlloc(void* pv) override { return pv ? -1 : 0; }
  STDMETHODIMP_(void) HeapMinimize() override { malloc_trim(0); }
};

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (!pv) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

HRESULT CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc) {
  if (!ppMalloc) return E_INVALIDARG;
  *ppMalloc = nullptr;
  constexpr DWORD MEMCTX_TASK = 1;
  if (dwMemContext != MEMCTX_TASK) return E_INVALIDARG;
  static CTaskAllocator allocator;
  *ppMalloc = &allocator;
  return S_OK;
}
