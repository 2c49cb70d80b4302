/*
 * An event query that is answered on demand: Issue records nothing, and GetData submits the
 * device's batch through Flush and then reports the event as reached. The query holds a count on
 * its Direct3D device from constructor to destructor and starts with one count of its own, so the
 * last Release gives up both.
 */
#include "platform/d3d9/Query.h"

#include <cstring>

namespace qmv::platform::d3d9 {

CEventQuery::CEventQuery(IDirect3DDevice9* device, std::shared_ptr<CVulkanDevice> gpu)
    : m_device(device), m_gpu(std::move(gpu)) {
  m_device->AddRef();
}

CEventQuery::~CEventQuery() { m_device->Release(); }

STDMETHODIMP CEventQuery::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IUnknown || riid == __uuidof(IDirect3DQuery9)) {
    *ppv = static_cast<IDirect3DQuery9*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEventQuery::Release() {
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP CEventQuery::GetDevice(IDirect3DDevice9** ppDevice) {
  if (!ppDevice) return D3DERR_INVALIDCALL;
  *ppDevice = m_device;
  m_device->AddRef();
  return D3D_OK;
}

STDMETHODIMP CEventQuery::Issue(DWORD dwIssueFlags) {
  // An event has an end only.
  if (dwIssueFlags != D3DISSUE_END) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// Never answers S_FALSE, so a program polling in a loop leaves it at the first call. pData may be
// null, which still flushes.
STDMETHODIMP CEventQuery::GetData(void* pData, DWORD dwSize, DWORD dwGetDataFlags) {
  if (dwGetDataFlags & ~static_cast<DWORD>(D3DGETDATA_FLUSH)) return D3DERR_INVALIDCALL;
  if (pData && dwSize < sizeof(BOOL)) return D3DERR_INVALIDCALL;
  // The work issued before has run once what is recorded is submitted.
  if (!m_gpu->Flush() || m_gpu->Lost()) return D3DERR_DEVICELOST;
  if (pData) {
    const BOOL reached = TRUE;
    std::memcpy(pData, &reached, sizeof reached);
  }
  return S_OK;
}

}  // namespace qmv::platform::d3d9
