// Per-thread COM initialisation counts and the process's multithreaded
// apartment, which threads that never initialised COM join implicitly.
#include <atomic>

#include "platform/com/ComRuntime.h"
#include "platform/com/objbase.h"

namespace qmv::platform {
namespace {

// Counts threads, not calls: a thread adds one at its first multithreaded initialisation and takes
// it back at its last uninitialisation or when it ends.
std::atomic<long> g_mtaThreads{0};

// model matters only while count is above zero. A successful OleInitialize raises both count and
// oleCount.
struct ThreadApartment {
  ULONG count = 0;
  DWORD model = COINIT_MULTITHREADED;
  ULONG oleCount = 0;
  ~ThreadApartment() {
    // A thread that ends without uninitialising still leaves the apartment.
    if (count > 0 && model == COINIT_MULTITHREADED) --g_mtaThreads;
  }
};

thread_local ThreadApartment t_apartment;

}  // namespace

bool IsComUsableOnThisThread() { return t_apartment.count > 0 || g_mtaThreads.load() > 0; }

bool IsSingleThreadedApartment() { return t_apartment.count > 0 && t_apartment.model == COINIT_APARTMENTTHREADED; }

bool IsOleInitializedOnThisThread() { return t_apartment.oleCount > 0; }

}  // namespace qmv::platform

using qmv::platform::t_apartment;

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  const DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  if (pvReserved || (dwCoInit & ~known)) return E_INVALIDARG;
  // COINIT_MULTITHREADED is zero, so the mask leaves 2 for an apartment-threaded request and 0 for
  // a multithreaded one.
  const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  auto& apartment = t_apartment;
  if (apartment.count == 0) {
    apartment.model = model;
    apartment.count = 1;
    if (model == COINIT_MULTITHREADED) ++qmv::platform::g_mtaThreads;
    return S_OK;
  }
  // The model is fixed until count is back at zero. This failure adds no count, so it must not be
  // paired with CoUninitialize.
  if (apartment.model != model) return RPC_E_CHANGED_MODE;
  ++apartment.count;
  // S_FALSE is still a success and needs its own CoUninitialize.
  return S_FALSE;
}

void CoUninitialize() {
  auto& apartment = t_apartment;
  if (apartment.count == 0) return;
  if (--apartment.count == 0 && apartment.model == COINIT_MULTITHREADED) --qmv::platform::g_mtaThreads;
}

HRESULT OleInitialize(LPVOID pvReserved) {
  if (pvReserved) return E_INVALIDARG;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(hr)) ++t_apartment.oleCount;
  return hr;
}

void OleUninitialize() {
  auto& apartment = t_apartment;
  // Keeps a surplus call from using up a count that CoInitializeEx took.
  if (apartment.oleCount == 0) return;
  --apartment.oleCount;
  CoUninitialize();
}
