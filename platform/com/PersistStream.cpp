// Objects saved into and created from streams: the class identifier first,
// so that a reader knows which class to create, then the object's own data.
#include <cstring>

#include "platform/com/ole2.h"

// The identifier goes out as the raw bytes of the CLSID, the same layout ReadClassStm reads back.
HRESULT WriteClassStm(LPSTREAM pStm, REFCLSID rclsid) {
  if (!pStm) return E_INVALIDARG;
  ULONG written = 0;
  const HRESULT hr = pStm->Write(&rclsid, sizeof(CLSID), &written);
  if (FAILED(hr)) return hr;
  // A stream may report success after taking only part of the data; a truncated identifier still
  // counts as failure.
  return written == sizeof(CLSID) ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadClassStm(LPSTREAM pStm, CLSID* pclsid) {
  if (!pStm || !pclsid) return E_INVALIDARG;
  // Read into a local first, so an error or a short read leaves the caller's identifier unchanged.
  CLSID clsid{};
  ULONG read = 0;
  const HRESULT hr = pStm->Read(&clsid, sizeof(CLSID), &read);
  if (FAILED(hr)) return hr;
  if (read != sizeof(CLSID)) return STG_E_READFAULT;
  *pclsid = clsid;
  return S_OK;
}

HRESULT OleSaveToStream(IPersistStream* pPStm, LPSTREAM pStm) {
  if (!pPStm || !pStm) return E_INVALIDARG;
  CLSID clsid{};
  // Asked for before anything is written, so an object that cannot name its class leaves the
  // stream untouched.
  HRESULT hr = pPStm->GetClassID(&clsid);
  if (FAILED(hr)) return hr;
  hr = WriteClassStm(pStm, clsid);
  if (FAILED(hr)) return hr;
  return pPStm->Save(pStm, TRUE);
}

HRESULT OleLoadFromStream(LPSTREAM pStm, REFIID iidInterface, LPVOID* ppvObj) {
  if (!ppvObj) return E_POINTER;
  *ppvObj = nullptr;
  if (!pStm) return E_INVALIDARG;
  CLSID clsid{};
  HRESULT hr = ReadClassStm(pStm, &clsid);
  if (FAILED(hr)) return hr;
  IPersistStream* persist = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                        __uuidof(IPersistStream), reinterpret_cast<void**>(&persist));
  if (FAILED(hr)) return hr;
  // ReadClassStm has left the stream just past the identifier, where the object's own data begins.
  hr = persist->Load(pStm);
  if (SUCCEEDED(hr)) hr = persist->QueryInterface(iidInterface, ppvObj);
  // A successful QueryInterface holds its own reference, so this drops just the temporary one.
  persist->Release();
  if (FAILED(hr)) *ppvObj = nullptr;
  return hr;
}
