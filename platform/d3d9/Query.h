// Queries: the event query, which tells when the work issued before it is
// done. Every operation of the device is waited for before it returns, so an
// issued event has always been reached.
#pragma once

#include <atomic>
#include <memory>

#include "platform/d3d9/VulkanDevice.h"
#include "platform/d3d9/d3d9.h"

namespace qmv::platform::d3d9 {

class CEventQuery final : public IDirect3DQuery9 {
 public:
  // The query holds a count on `device`.
  CEventQuery(IDirect3DDevice9* device, std::shared_ptr<CVulkanDevice> gpu);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override;
  STDMETHODIMP_(D3DQUERYTYPE) GetType() override { return D3DQUERYTYPE_EVENT; }
  STDMETHODIMP_(DWORD) GetDataSize() override { return sizeof(BOOL); }
  STDMETHODIMP Issue(DWORD dwIssueFlags) override;
  STDMETHODIMP GetData(void* pData, DWORD dwSize, DWORD dwGetDataFlags) override;

 private:
  ~CEventQuery();
  IDirect3DDevice9* m_device;
  std::shared_ptr<CVulkanDevice> m_gpu;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace qmv::platform::d3d9
