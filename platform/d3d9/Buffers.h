// Vertex and index buffers and vertex declarations. Buffers keep their bytes
// in the processor's memory: a draw copies the vertices it reads into the
// drawing's own buffer, as a draw from memory does.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/PrivateData.h"
#include "platform/d3d9/d3d9.h"

namespace qmv::platform::d3d9 {

// A field of a vertex as the drawing reads it: its semantic as shaders name
// it ("POSITION0", "COLOR1", "TEXCOORD3", ...), its format and its place.
struct VertexElement {
  std::string semantic;
  VkFormat format = VK_FORMAT_UNDEFINED;
  std::uint32_t stream = 0;
  std::uint32_t offset = 0;
};

// The fields of a vertex. `transformed`: its position is already in window
// pixels (D3DFVF_XYZRHW, D3DDECLUSAGE_POSITIONT).
struct VertexFormat {
  std::vector<VertexElement> elements;
  bool transformed = false;
  UINT size = 0;  // of a flexible format's vertex
};

// The fields a flexible vertex format gives; false for one that cannot be drawn.
bool FormatFromFvf(DWORD fvf, VertexFormat* format);
// The fields a declaration gives (up to its end mark); false for one that
// is not valid or cannot be drawn.
bool FormatFromDeclaration(const D3DVERTEXELEMENT9* elements, VertexFormat* format, UINT* count);
// Bytes of a field of the format; 0 for one vertices do not use.
UINT VertexFormatBytes(VkFormat format);

template <class Interface, class Desc>
class CBuffer : public Interface {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(IDirect3DResource9) || riid == __uuidof(Interface)) {
      *ppv = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override {
    if (!ppDevice) return D3DERR_INVALIDCALL;
    *ppDevice = m_device;
    m_device->AddRef();
    return D3D_OK;
  }
  STDMETHODIMP SetPrivateData(REFGUID guid, const void* pData, DWORD SizeOfData, DWORD Flags) override {
    return m_private.Set(guid, pData, SizeOfData, Flags);
  }
  STDMETHODIMP GetPrivateData(REFGUID guid, void* pData, DWORD* pSizeOfData) override {
    return m_private.Get(guid, pData, pSizeOfData);
  }
  STDMETHODIMP FreePrivateData(REFGUID guid) override { return m_private.Free(guid); }
  STDMETHODIMP_(DWORD) SetPriority(DWORD priority) override { return m_priority.exchange(priority); }
  STDMETHODIMP_(DWORD) GetPriority() override { return m_priority; }
  STDMETHODIMP_(void) PreLoad() override {}
  STDMETHODIMP_(D3DRESOURCETYPE) GetType() override { return m_desc.Type; }
  // Locks may nest; a size of 0 locks from the offset to the end.
  STDMETHODIMP Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD) override {
    if (!ppbData) return D3DERR_INVALIDCALL;
    *ppbData = nullptr;
    if (OffsetToLock > m_bytes.size() || SizeToLock > m_bytes.size() - OffsetToLock) return D3DERR_INVALIDCALL;
    ++m_locks;
    *ppbData = m_bytes.data() + OffsetToLock;
    return D3D_OK;
  }
  STDMETHODIMP Unlock() override {
    for (;;) {
      int locks = m_locks;
      if (locks == 0) return D3DERR_INVALIDCALL;
      if (m_locks.compare_exchange_weak(locks, locks - 1)) return D3D_OK;
    }
  }
  STDMETHODIMP GetDesc(Desc* pDesc) override {
    if (!pDesc) return D3DERR_INVALIDCALL;
    *pDesc = m_desc;
    return D3D_OK;
  }

  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
  bool IsOwnedBy(IDirect3DDevice9* device) const { return m_device == device; }

 protected:
  // The buffer holds a count on `device`.
  CBuffer(IDirect3DDevice9* device, const Desc& desc) : m_device(device), m_desc(desc), m_bytes(desc.Size) {
    m_device->AddRef();
  }
  virtual ~CBuffer() { m_device->Release(); }

 private:
  IDirect3DDevice9* m_device;
  Desc m_desc;
  std::vector<std::uint8_t> m_bytes;
  CPrivateData m_private;
  std::atomic<int> m_locks{0};
  std::atomic<ULONG> m_refs{1};
  std::atomic<DWORD> m_priority{0};
};

class CVertexBuffer final : public CBuffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC> {
 public:
  // D3DERR_INVALIDCALL for a length, pool or format a vertex buffer cannot have.
  static HRESULT Create(IDirect3DDevice9* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                        IDirect3DVertexBuffer9** buffer);

 private:
  using CBuffer::CBuffer;
};

class CIndexBuffer final : public CBuffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC> {
 public:
  static HRESULT Create(IDirect3DDevice9* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DIndexBuffer9** buffer);

 private:
  using CBuffer::CBuffer;
};

class CVertexDeclaration final : public IDirect3DVertexDeclaration9 {
 public:
  static HRESULT Create(IDirect3DDevice9* device, const D3DVERTEXELEMENT9* elements,
                        IDirect3DVertexDeclaration9** declaration);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override;
  STDMETHODIMP GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;

  const VertexFormat& Format() const { return m_format; }
  bool IsOwnedBy(IDirect3DDevice9* device) const { return m_device == device; }

 private:
  CVertexDeclaration() = default;
  ~CVertexDeclaration();
  IDirect3DDevice9* m_device = nullptr;
  std::vector<D3DVERTEXELEMENT9> m_elements;  // with the end mark
  VertexFormat m_format;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace qmv::platform::d3d9
