// Direct3D 11 devices over the Vulkan drawing Direct3D 9 devices use: a
// texture is a Direct3D 9 surface of the device's own, buffers keep their
// bytes in memory, and each Draw is one draw request of the states bound
// on the immediate context.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "platform/d3d9/Drawing.h"
#include "platform/d3d9/Surface.h"
#include "platform/d3d9/VulkanDevice.h"
#include "platform/modules/libloaderapi.h"

namespace qmv::platform::d3d11 {
namespace {

using d3d9::CSurface;
using d3d9::CVulkanDevice;

// Views, samplers and vertex buffers have this many slots each. A binding call that runs past the
// last slot binds what fits and ignores the rest.
constexpr UINT kSlots = 16;

// Every object of the device: its interface, its counts, its device.
// The device's own context holds what is bound with a count of its own, that
// keeps the object but not the device: otherwise an object the program let go
// of while it was still bound would keep the device, and the device its
// context and the object, for ever. The device is held while the program
// (or anything outside the device) holds the object.
template <class Interface>
class CChild : public Interface {
 public:
  // Every interface answered shares one pointer, and the count taken for it is an outside one. An
  // interface not answered leaves null in the caller's pointer.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(Interface) || Answers(riid)) {
      *ppv = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Only the step of the outside count from 0 to 1 takes a count on the device, and only the step
  // back to 0 in Release returns it. However many outside counts an object has, it holds the
  // device once.
  STDMETHODIMP_(ULONG) AddRef() override {
    const std::uint64_t now = m_counts.fetch_add(1) + 1;
    // Handed out again from the context after the program let go of it.
    if ((now & kHeld) == 1) m_device->AddRef();
    return static_cast<ULONG>(now & kHeld);
  }
  // An object created and then bound stands at 0x100000001. The program's Release leaves
  // 0x100000000: the low half is zero, so the device's count goes back, but the whole word is not,
  // so the object lives on for the binding. ReleaseBound then brings the word to zero and deletes
  // it.
  STDMETHODIMP_(ULONG) Release() override {
    const std::uint64_t now = m_counts.fetch_sub(1) - 1;
    if ((now & kHeld) != 0) return static_cast<ULONG>(now & kHeld);
    // Copied to a local because the object may be deleted on the next line, while the device must
    // still be released after it.
    ID3D11Device* device = m_device;
    if (now == 0) delete this;
    // The device may go now, and let go of what its context still binds.
    device->Release();
    return 0;
  }
  // The count the device's context holds what it binds with.
  void AddBound() { m_counts.fetch_add(kBound); }
  // Tests the whole word, so an object the program still holds survives. The device's count is not
  // touched here: it went back when the outside count reached zero.
  void ReleaseBound() {
    if (m_counts.fetch_sub(kBound) - kBound == 0) delete this;
  }
  STDMETHODIMP_(void) GetDevice(ID3D11Device** ppDevice) override {
    if (!ppDevice) return;
    *ppDevice = m_device;
    m_device->AddRef();
  }
  // CDevice::Texture and CDevice::Buffer ask this to turn away resources that another device made.
  bool IsOwnedBy(ID3D11Device* device) const { return m_device == device; }

 protected:
  // The object is born with an outside count of 1, so AddRef never sees that first step and the
  // device's count has to be taken here.
  explicit CChild(ID3D11Device* device) : m_device(device) { m_device->AddRef(); }
  // Virtual because Release and ReleaseBound delete through this base, and the derived destructors
  // let go of surfaces and textures.
  virtual ~CChild() = default;
  // Interfaces between the child and Interface (ID3D11Resource, ID3D11View).
  virtual bool Answers(REFIID) const { return false; }
  ID3D11Device* const m_device;

 private:
  // The outside count in the low half, the bound count in the high half: one
  // word, so that the last of either to go sees both at zero.
  static constexpr std::uint64_t kHeld = 0xFFFFFFFFu;
  static constexpr std::uint64_t kBound = std::uint64_t{1} << 32;
  // The 1 belongs to the creator: the Create methods hand out the new pointer without another
  // AddRef.
  std::atomic<std::uint64_t> m_counts{1};
};

// The contents are a plain byte vector, sized once from ByteWidth and zero at first. Map hands out
// its address and Draw reads from it, so the vector must keep its size for as long as the buffer
// lives.
class CBuffer final : public CChild<ID3D11Buffer> {
 public:
  CBuffer(ID3D11Device* device, const D3D11_BUFFER_DESC& desc)
      : CChild(device), m_desc(desc), m_bytes(desc.ByteWidth) {}
  STDMETHODIMP_(void) GetType(D3D11_RESOURCE_DIMENSION* pDimension) override {
    if (pDimension) *pDimension = D3D11_RESOURCE_DIMENSION_BUFFER;
  }
  STDMETHODIMP_(void) GetDesc(D3D11_BUFFER_DESC* pDesc) override {
    if (pDesc) *pDesc = m_desc;
  }
  std::vector<std::uint8_t>& Bytes() { return m_bytes; }
  const D3D11_BUFFER_DESC& Desc() const { return m_desc; }

 private:
  bool Answers(REFIID riid) const override { return riid == __uuidof(ID3D11Resource); }
  D3D11_BUFFER_DESC m_desc;
  std::vector<std::uint8_t> m_bytes;
};

// DXGI names list the channels in the order of their bytes in memory, Direct3D 9 names from the
// top bits of a little-endian word down, so B8G8R8A8 and A8R8G8B8 are the same layout.
// D3DFMT_UNKNOWN makes CreateTexture2D refuse the format.
D3DFORMAT TextureFormat(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return D3DFMT_A8R8G8B8;
    case DXGI_FORMAT_B8G8R8X8_UNORM:
      return D3DFMT_X8R8G8B8;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return D3DFMT_A8B8G8R8;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      return D3DFMT_A32B32G32R32F;
    default:
      return D3DFMT_UNKNOWN;
  }
}

// Takes over the surface it is given and releases it in its destructor. The description is the one
// CreateTexture2D settled on, with the number of levels filled in.
class CTexture2D final : public CChild<ID3D11Texture2D> {
 public:
  CTexture2D(ID3D11Device* device, const D3D11_TEXTURE2D_DESC& desc, CSurface* surface)
      : CChild(device), m_desc(desc), m_surface(surface) {}
  STDMETHODIMP_(void) GetType(D3D11_RESOURCE_DIMENSION* pDimension) override {
    if (pDimension) *pDimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  }
  STDMETHODIMP_(void) GetDesc(D3D11_TEXTURE2D_DESC* pDesc) override {
    if (pDesc) *pDesc = m_desc;
  }
  CSurface* Surface() const { return m_surface; }
  const D3D11_TEXTURE2D_DESC& Desc() const { return m_desc; }
  // The rows a Map hands out, written back at Unmap.
  std::vector<std::uint8_t> mapped;
  // Has a meaning only while the rows above are not empty, which is also the mark of a mapped
  // texture. Unmap writes the rows back unless this is D3D11_MAP_READ.
  D3D11_MAP mapType = D3D11_MAP_READ;

 private:
  ~CTexture2D() override { m_surface->Release(); }
  bool Answers(REFIID riid) const override { return riid == __uuidof(ID3D11Resource); }
  D3D11_TEXTURE2D_DESC m_desc;
  CSurface* m_surface;
};

// A view holds its texture.
template <class Interface, class Desc>
class CView final : public CChild<Interface> {
 public:
  CView(ID3D11Device* device, CTexture2D* texture, const Desc& desc)
      : CChild<Interface>(device), m_texture(texture), m_desc(desc) {
    // As a binding does: a view bound after the program let go of it and of
    // its texture must not keep the device.
    m_texture->AddBound();
  }
  STDMETHODIMP_(void) GetResource(ID3D11Resource** ppResource) override {
    if (!ppResource) return;
    *ppResource = m_texture;
    // The program may have let go of the texture while the view kept it. This is then its first
    // outside count again, and AddRef takes the device's count with it.
    m_texture->AddRef();
  }
  STDMETHODIMP_(void) GetDesc(Desc* pDesc) override {
    if (pDesc) *pDesc = m_desc;
  }
  CTexture2D* Texture() const { return m_texture; }

 private:
  // Returns the count the constructor took. If the view was the last to hold the texture, the
  // texture and its surface go here.
  ~CView() override { m_texture->ReleaseBound(); }
  bool Answers(REFIID riid) const override { return riid == __uuidof(ID3D11View); }
  CTexture2D* m_texture;
  Desc m_desc;
};
using CShaderResourceView = CView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using CRenderTargetView = CView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;

// Keeps a description that the device has already checked and never changes it, so GetDesc returns
// what was passed at creation and Draw reads the same values through Get.
template <class Interface, class Desc>
class CState final : public CChild<Interface> {
 public:
  CState(ID3D11Device* device, const Desc& desc) : CChild<Interface>(device), m_desc(desc) {}
  STDMETHODIMP_(void) GetDesc(Desc* pDesc) override {
    if (pDesc) *pDesc = m_desc;
  }
  const Desc& Get() const { return m_desc; }

 private:
  Desc m_desc;
};
using CBlendState = CState<ID3D11BlendState, D3D11_BLEND_DESC>;
using CSamplerState = CState<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

// Holds the elements and the byte size that CreateInputLayout worked out. Draw uses that size to
// tell whether the last vertex fits in the buffer.
class CInputLayout final : public CChild<ID3D11InputLayout> {
 public:
  CInputLayout(ID3D11Device* device, d3d9::VertexFormat format) : CChild(device), m_format(std::move(format)) {}
  const d3d9::VertexFormat& Format() const { return m_format; }

 private:
  d3d9::VertexFormat m_format;
};

// Shares ownership of the shader code. Draw passes on the bare pointer from Code, which stays good
// because the context holds the bound shader and keeps its lock during the draw.
template <class Interface>
class CShader final : public CChild<Interface> {
 public:
  CShader(ID3D11Device* device, std::shared_ptr<d3d9::CShaderCode> code)
      : CChild<Interface>(device), m_code(std::move(code)) {}
  const d3d9::CShaderCode* Code() const { return m_code.get(); }

 private:
  std::shared_ptr<d3d9::CShaderCode> m_code;
};
using CVertexShader = CShader<ID3D11VertexShader>;
using CPixelShader = CShader<ID3D11PixelShader>;

// The vertex element formats an input layout may use. VK_FORMAT_UNDEFINED is the answer for the
// rest and makes CreateInputLayout fail.
VkFormat ElementFormat(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R32_FLOAT:
      return VK_FORMAT_R32_SFLOAT;
    case DXGI_FORMAT_R32G32_FLOAT:
      return VK_FORMAT_R32G32_SFLOAT;
    case DXGI_FORMAT_R32G32B32_FLOAT:
      return VK_FORMAT_R32G32B32_SFLOAT;
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      return VK_FORMAT_B8G8R8A8_UNORM;
    default:
      return VK_FORMAT_UNDEFINED;
  }
}

// What the context binds, held with the bound count (see CChild).
template <class T>
void Hold(T*& slot, T* object) {
  // The new object is counted before the old one is let go. When both are the same object and the
  // slot has its last count, the other order would delete it and then store a dangling pointer.
  if (object) object->AddBound();
  if (slot) slot->ReleaseBound();
  slot = object;
}

// The device contains the context by value and the context calls the device, so the device is only
// declared here and the context methods that need its members are defined after it.
class CDevice;

// The immediate context: its counts are the device's, whose part it is.
class CContext final : public ID3D11DeviceContext {
 public:
  // Only stores the pointer: the device is still being constructed when this runs, so none of its
  // members may be used yet.
  explicit CContext(CDevice* device) : m_device(device) {}
  // The device's destructor has already called Unbind by now, so this pass finds empty slots and
  // does nothing.
  ~CContext() { Unbind(); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(ID3D11DeviceChild) || riid == __uuidof(ID3D11DeviceContext)) {
      *ppv = static_cast<ID3D11DeviceContext*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP_(void) GetDevice(ID3D11Device** ppDevice) override;

  STDMETHODIMP_(void)
  PSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView* const* ppViews) override {
    std::lock_guard guard(m_lock);
    // A null array empties the whole range, a null entry just its own slot. Starting at slot 14
    // with four views sets 14 and 15 and ignores the other two.
    for (UINT i = 0; i < NumViews && StartSlot + i < kSlots; ++i)
      Hold(m_views[StartSlot + i], ppViews ? static_cast<CShaderResourceView*>(ppViews[i]) : nullptr);
  }
  STDMETHODIMP_(void) PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const*, UINT) override {
    std::lock_guard guard(m_lock);
    // Null unbinds the shader. Unlike a missing vertex shader, that does not stop Draw, which
    // passes a null pixel shader on.
    Hold(m_pixel, static_cast<CPixelShader*>(pPixelShader));
  }
  STDMETHODIMP_(void) PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState* const* ppSamplers) override {
    std::lock_guard guard(m_lock);
    // A slot emptied here is sampled with the default state that Draw fills in, linear and
    // clamped.
    for (UINT i = 0; i < NumSamplers && StartSlot + i < kSlots; ++i)
      Hold(m_samplers[StartSlot + i], ppSamplers ? static_cast<CSamplerState*>(ppSamplers[i]) : nullptr);
  }
  STDMETHODIMP_(void) VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const*, UINT) override {
    std::lock_guard guard(m_lock);
    // With null bound here, Draw returns without drawing.
    Hold(m_vertex, static_cast<CVertexShader*>(pVertexShader));
  }
  STDMETHODIMP_(void) Draw(UINT VertexCount, UINT StartVertexLocation) override;
  STDMETHODIMP Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT,
                   D3D11_MAPPED_SUBRESOURCE* pMapped) override;
  STDMETHODIMP_(void) Unmap(ID3D11Resource* pResource, UINT Subresource) override;
  STDMETHODIMP_(void) IASetInputLayout(ID3D11InputLayout* pInputLayout) override {
    std::lock_guard guard(m_lock);
    Hold(m_layout, static_cast<CInputLayout*>(pInputLayout));
  }
  STDMETHODIMP_(void)
  IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                     const UINT* pOffsets) override {
    std::lock_guard guard(m_lock);
    // All the slots are stored, but Draw takes its vertices from slot 0 alone, in step with
    // CreateInputLayout, which refuses elements of other slots.
    for (UINT i = 0; i < NumBuffers && StartSlot + i < kSlots; ++i) {
      Stream& stream = m_streams[StartSlot + i];
      Hold(stream.buffer, ppVertexBuffers ? static_cast<CBuffer*>(ppVertexBuffers[i]) : nullptr);
      // Without strides the stride becomes 0, and Draw skips a stream whose stride is 0.
      stream.stride = pStrides ? pStrides[i] : 0;
      stream.offset = pOffsets ? pOffsets[i] : 0;
    }
  }
  STDMETHODIMP_(void) IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override {
    std::lock_guard guard(m_lock);
    // Stored unchecked. Draw decides which topologies it can translate and draws nothing for the
    // others.
    m_topology = Topology;
  }
  STDMETHODIMP_(void) OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppViews, void*) override {
    std::lock_guard guard(m_lock);
    // One target is kept, the first of the array. A count of zero or a null array unbinds it, and
    // draws are then skipped.
    Hold(m_target, NumViews > 0 && ppViews ? static_cast<CRenderTargetView*>(ppViews[0]) : nullptr);
  }
  STDMETHODIMP_(void)
  OMSetBlendState(ID3D11BlendState* pBlendState, const FLOAT BlendFactor[4], UINT SampleMask) override {
    std::lock_guard guard(m_lock);
    Hold(m_blend, static_cast<CBlendState*>(pBlendState));
    // A null factor stands for 1 in all four channels, as Direct3D 11 defines it.
    for (int i = 0; i < 4; ++i) m_blendFactor[i] = BlendFactor ? BlendFactor[i] : 1.0f;
    m_sampleMask = SampleMask;
  }
  STDMETHODIMP_(void)
  OMGetBlendState(ID3D11BlendState** ppBlendState, FLOAT BlendFactor[4], UINT* pSampleMask) override {
    std::lock_guard guard(m_lock);
    if (ppBlendState) {
      *ppBlendState = m_blend;
      // The caller gets an outside count to release, beside the bound count the context keeps for
      // its slot.
      if (m_blend) m_blend->AddRef();
    }
    if (BlendFactor) std::copy(m_blendFactor, m_blendFactor + 4, BlendFactor);
    if (pSampleMask) *pSampleMask = m_sampleMask;
  }
  STDMETHODIMP_(void) RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) override {
    std::lock_guard guard(m_lock);
    // The first viewport is the one used. A call with none leaves the context without a viewport,
    // and Draw then returns early.
    m_hasViewport = NumViewports > 0 && pViewports;
    if (m_hasViewport) m_viewport = pViewports[0];
  }
  STDMETHODIMP_(void) CopyResource(ID3D11Resource* pDst, ID3D11Resource* pSrc) override;
  STDMETHODIMP_(void)
  UpdateSubresource(ID3D11Resource* pDst, UINT DstSubresource, const D3D11_BOX* pDstBox, const void* pSrcData,
                    UINT SrcRowPitch, UINT) override;
  STDMETHODIMP_(void) ClearRenderTargetView(ID3D11RenderTargetView* pView, const FLOAT ColorRGBA[4]) override;
  // Unbinds everything and puts the states back as a new context has them.
  STDMETHODIMP_(void) ClearState() override {
    std::lock_guard guard(m_lock);
    // Must come before the streams are reset: it returns the buffers' counts, and overwriting the
    // pointers first would leave those counts held for good.
    Unbind();
    for (Stream& stream : m_streams) stream = {};
    std::fill(m_blendFactor, m_blendFactor + 4, 1.0f);
    m_sampleMask = 0xFFFFFFFF;
    m_topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    m_hasViewport = false;
  }
  // Every call is done when it returns.
  STDMETHODIMP_(void) Flush() override {}

  // Takes no lock: ClearState already has it, and the destructors run when nobody holds the device
  // any more. A second call does no harm, since Hold passes over empty slots. The casts are needed
  // because the template deduces its type from both arguments and a bare nullptr has none.
  void Unbind() {
    for (auto*& view : m_views) Hold(view, static_cast<CShaderResourceView*>(nullptr));
    for (auto*& sampler : m_samplers) Hold(sampler, static_cast<CSamplerState*>(nullptr));
    for (Stream& stream : m_streams) Hold(stream.buffer, static_cast<CBuffer*>(nullptr));
    Hold(m_pixel, static_cast<CPixelShader*>(nullptr));
    Hold(m_vertex, static_cast<CVertexShader*>(nullptr));
    Hold(m_layout, static_cast<CInputLayout*>(nullptr));
    Hold(m_target, static_cast<CRenderTargetView*>(nullptr));
    Hold(m_blend, static_cast<CBlendState*>(nullptr));
  }

 private:
  // One vertex buffer slot. The buffer is held with the bound count; stride and offset are in
  // bytes.
  struct Stream {
    CBuffer* buffer = nullptr;
    UINT stride = 0, offset = 0;
  };
  // Not counted: the context is a member of the device, and a count of its own would keep the
  // device alive for ever.
  CDevice* m_device;
  // Guards the bindings and states below, and also the rows of mapped textures and the bytes of
  // buffers while a context method works on them.
  std::recursive_mutex m_lock;
  CShaderResourceView* m_views[kSlots] = {};
  CSamplerState* m_samplers[kSlots] = {};
  Stream m_streams[kSlots];
  CPixelShader* m_pixel = nullptr;
  CVertexShader* m_vertex = nullptr;
  CInputLayout* m_layout = nullptr;
  CRenderTargetView* m_target = nullptr;
  CBlendState* m_blend = nullptr;
  FLOAT m_blendFactor[4] = {1, 1, 1, 1};
  UINT m_sampleMask = 0xFFFFFFFF;
  D3D11_PRIMITIVE_TOPOLOGY m_topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  D3D11_VIEWPORT m_viewport{};
  bool m_hasViewport = false;
};

// Owns the Vulkan device, the drawing and the immediate context, and makes all the objects. Each
// Create method checks the description first, answers S_FALSE if it is valid but no output pointer
// was given, and otherwise returns an object with a count of 1. Objects hold the device while the
// program holds them, so its destructor runs only after the last of those is let go.
class CDevice final : public ID3D11Device, public IDXGIDevice {
 public:
  explicit CDevice(std::shared_ptr<CVulkanDevice> gpu) : m_gpu(std::move(gpu)), m_context(this) {}

  // Kept apart from the constructor because it can fail. It has to succeed before the device is
  // handed out, since Drawing dereferences the pointer without a check.
  bool Open() {
    m_drawing = d3d9::CDrawing::Create(m_gpu);
    return m_drawing != nullptr;
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Both base interfaces contain an IUnknown. COM tells objects apart by that pointer, so the
    // question is answered with the same base whichever interface it is asked through.
    if (riid == IID_IUnknown || riid == __uuidof(ID3D11Device)) {
      *ppv = static_cast<ID3D11Device*>(this);
    } else if (riid == __uuidof(IDXGIDevice) || riid == __uuidof(IDXGIObject)) {
      *ppv = static_cast<IDXGIDevice*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The result of this very decrement is kept in a local, because after the delete the member is
    // gone.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // IDXGIObject, IDXGIDevice
  STDMETHODIMP SetPrivateData(REFGUID, UINT, const void*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPrivateDataInterface(REFGUID, const IUnknown*) override { return E_NOTIMPL; }
  // The two setters store nothing, so there is never anything to find.
  STDMETHODIMP GetPrivateData(REFGUID, UINT*, void*) override { return DXGI_ERROR_NOT_FOUND; }
  STDMETHODIMP GetParent(REFIID riid, void** ppParent) override {
    IDXGIAdapter* adapter = nullptr;
    const HRESULT hr = GetAdapter(&adapter);
    if (FAILED(hr)) return hr;
    const HRESULT asked = adapter->QueryInterface(riid, ppParent);
    // QueryInterface took a count for the caller if it succeeded; the one from GetAdapter goes
    // back either way.
    adapter->Release();
    return asked;
  }
  // The first adapter DXGI lists: the one the Vulkan device was chosen on.
  STDMETHODIMP GetAdapter(IDXGIAdapter** pAdapter) override {
    if (!pAdapter) return E_INVALIDARG;
    *pAdapter = nullptr;
    IDXGIFactory1* factory = nullptr;
    HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->EnumAdapters(0, pAdapter);
    factory->Release();
    return hr;
  }

  // ID3D11Device
  STDMETHODIMP CreateBuffer(const D3D11_BUFFER_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                            ID3D11Buffer** ppBuffer) override {
    // Sizes run from 1 byte to 1 GiB (1 << 30), both included.
    if (!pDesc || pDesc->ByteWidth == 0 || pDesc->ByteWidth > (1u << 30)) return E_INVALIDARG;
    if (pDesc->Usage == D3D11_USAGE_IMMUTABLE && !pInitialData) return E_INVALIDARG;
    // The processor fills a dynamic resource through Map, which asks for write access.
    if (pDesc->Usage == D3D11_USAGE_DYNAMIC && !(pDesc->CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)) return E_INVALIDARG;
    if (!ppBuffer) return S_FALSE;  // the description is valid
    *ppBuffer = nullptr;
    CBuffer* buffer = new (std::nothrow) CBuffer(this, *pDesc);
    if (!buffer) return E_OUTOFMEMORY;
    // Exactly ByteWidth bytes are read, so the caller's memory must hold that many. Without
    // initial data the buffer stays zero.
    if (pInitialData && pInitialData->pSysMem)
      std::memcpy(buffer->Bytes().data(), pInitialData->pSysMem, pDesc->ByteWidth);
    *ppBuffer = buffer;
    return S_OK;
  }
  STDMETHODIMP CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc, const D3D11_SUBRESOURCE_DATA* pInitialData,
                               ID3D11Texture2D** ppTexture2D) override {
    if (!pDesc) return E_INVALIDARG;
    const D3DFORMAT format = TextureFormat(pDesc->Format);
    // One level, one slice, one sample: what drawing quads of pictures uses.
    if (format == D3DFMT_UNKNOWN || pDesc->MipLevels > 1 || pDesc->ArraySize != 1 || pDesc->SampleDesc.Count != 1 ||
        pDesc->Width == 0 || pDesc->Height == 0)
      return E_INVALIDARG;
    if (pDesc->Usage == D3D11_USAGE_DYNAMIC && !(pDesc->CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)) return E_INVALIDARG;
    // A staging texture serves transfers to and from the processor: it may not be bound, and it
    // needs some processor access.
    if (pDesc->Usage == D3D11_USAGE_STAGING && (pDesc->BindFlags != 0 || pDesc->CPUAccessFlags == 0))
      return E_INVALIDARG;
    if (pDesc->Usage == D3D11_USAGE_IMMUTABLE && !pInitialData) return E_INVALIDARG;
    if (!ppTexture2D) return S_FALSE;
    *ppTexture2D = nullptr;
    CSurface* surface = nullptr;
    HRESULT hr = CSurface::Create(nullptr, m_gpu, pDesc->Width, pDesc->Height, format, D3DPOOL_DEFAULT,
                                  (pDesc->BindFlags & D3D11_BIND_RENDER_TARGET) ? D3DUSAGE_RENDERTARGET : 0, true,
                                  &surface, false);
    // Whatever the reason the surface could not be made, the caller is told that the description
    // cannot be served.
    if (FAILED(hr)) return E_INVALIDARG;
    D3D11_TEXTURE2D_DESC desc = *pDesc;
    // A MipLevels of 0 passes the check above as well. The stored description says 1, which is
    // what the surface has.
    desc.MipLevels = 1;
    CTexture2D* texture = new (std::nothrow) CTexture2D(this, desc, surface);
    if (!texture) {
      // No texture owns the surface yet, so it has to be destroyed by hand here. From the next
      // step on the texture's destructor does it.
      CSurface::Destroy(surface);
      return E_OUTOFMEMORY;
    }
    if (pInitialData && pInitialData->pSysMem) {
      hr = WriteRows(surface, RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)},
                     pInitialData->pSysMem, pInitialData->SysMemPitch);
      if (FAILED(hr)) {
        // Drops the only count, which deletes the texture, releases its surface and returns the
        // count on the device.
        texture->Release();
        return hr;
      }
    }
    *ppTexture2D = texture;
    return S_OK;
  }
  STDMETHODIMP CreateShaderResourceView(ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                        ID3D11ShaderResourceView** ppView) override {
    CTexture2D* texture = Texture(pResource);
    // The texture must be this device's, must have been created for use by shaders, and its
    // surface must have a view to sample from.
    if (!texture || !(texture->Desc().BindFlags & D3D11_BIND_SHADER_RESOURCE) || !texture->Surface()->SampleView())
      return E_INVALIDARG;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = texture->Desc().Format;
    desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // Level 0 and one level: the whole of a texture here, used when the caller gives no
    // description.
    desc.Texture2D = {0, 1};
    if (pDesc) {
      // A view cannot reinterpret the texture: its format is the texture's own or
      // DXGI_FORMAT_UNKNOWN, which stands for the same. Of a B8G8R8A8 texture, a view as R8G8B8A8
      // is refused.
      if (pDesc->ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D || pDesc->Texture2D.MostDetailedMip != 0 ||
          (pDesc->Format != DXGI_FORMAT_UNKNOWN && pDesc->Format != desc.Format))
        return E_INVALIDARG;
      // Only the number of levels is taken over from the caller. The format stays the texture's,
      // so GetDesc reports a real one even if DXGI_FORMAT_UNKNOWN was asked for.
      desc.Texture2D.MipLevels = pDesc->Texture2D.MipLevels;
    }
    if (!ppView) return S_FALSE;
    *ppView = new (std::nothrow) CShaderResourceView(this, texture, desc);
    return *ppView ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP CreateRenderTargetView(ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                      ID3D11RenderTargetView** ppView) override {
    CTexture2D* texture = Texture(pResource);
    // As for shader views, but the texture must have been created as a render target and its
    // surface must have a target view, which Draw uses.
    if (!texture || !(texture->Desc().BindFlags & D3D11_BIND_RENDER_TARGET) || !texture->Surface()->TargetView())
      return E_INVALIDARG;
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    desc.Format = texture->Desc().Format;
    desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (pDesc && (pDesc->ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D || pDesc->Texture2D.MipSlice != 0 ||
                  (pDesc->Format != DXGI_FORMAT_UNKNOWN && pDesc->Format != desc.Format)))
      return E_INVALIDARG;
    if (!ppView) return S_FALSE;
    *ppView = new (std::nothrow) CRenderTargetView(this, texture, desc);
    return *ppView ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pElements, UINT NumElements, const void*, SIZE_T,
                                 ID3D11InputLayout** ppInputLayout) override {
    if (!pElements || NumElements == 0 || NumElements > 32) return E_INVALIDARG;
    d3d9::VertexFormat format;
    format.transformed = false;
    // The byte after the element handled last, where one with D3D11_APPEND_ALIGNED_ELEMENT goes.
    UINT next = 0;
    for (UINT i = 0; i < NumElements; ++i) {
      const D3D11_INPUT_ELEMENT_DESC& e = pElements[i];
      const VkFormat vulkan = ElementFormat(e.Format);
      // Vertices come from the first slot, once each.
      if (!e.SemanticName || vulkan == VK_FORMAT_UNDEFINED || e.InputSlot != 0 ||
          e.InputSlotClass != D3D11_INPUT_PER_VERTEX_DATA)
        return E_INVALIDARG;
      std::string semantic = e.SemanticName;
      // Semantic names do not depend on case, so they are stored in upper case with the index
      // appended: "texcoord" with index 1 becomes "TEXCOORD1". The lambda takes an unsigned char
      // because toupper is undefined for negative values.
      std::transform(semantic.begin(), semantic.end(), semantic.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      // With two appended elements, three floats and then two floats, the offsets are 0 and 12 and
      // the format ends at 20 bytes.
      const UINT offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? next : e.AlignedByteOffset;
      next = offset + d3d9::VertexFormatBytes(vulkan);
      // The largest end of any element, not the last one's, since explicit offsets may come in any
      // order.
      format.size = std::max(format.size, next);
      format.elements.push_back({semantic + std::to_string(e.SemanticIndex), vulkan, 0, offset});
    }
    if (!ppInputLayout) return S_FALSE;
    *ppInputLayout = new (std::nothrow) CInputLayout(this, std::move(format));
    return *ppInputLayout ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP CreateVertexShader(const void* pBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                  ID3D11VertexShader** ppShader) override {
    return MakeShader<CVertexShader>(pBytecode, BytecodeLength, shader::Stage::Vertex, ppShader);
  }
  STDMETHODIMP CreatePixelShader(const void* pBytecode, SIZE_T BytecodeLength, ID3D11ClassLinkage*,
                                 ID3D11PixelShader** ppShader) override {
    return MakeShader<CPixelShader>(pBytecode, BytecodeLength, shader::Stage::Pixel, ppShader);
  }
  STDMETHODIMP CreateBlendState(const D3D11_BLEND_DESC* pDesc, ID3D11BlendState** ppState) override {
    if (!pDesc) return E_INVALIDARG;
    // Only the first target's blending is checked, as the context binds a single render target.
    const D3D11_RENDER_TARGET_BLEND_DESC& b = pDesc->RenderTarget[0];
    const auto factor = [](D3D11_BLEND value) {
      // The enumeration has no values 12 and 13. The range ends before the factors that read a
      // second colour from the pixel shader, so those are refused.
      return value >= D3D11_BLEND_ZERO && value <= D3D11_BLEND_INV_BLEND_FACTOR && value != 12 && value != 13;
    };
    const auto op = [](D3D11_BLEND_OP value) { return value >= D3D11_BLEND_OP_ADD && value <= D3D11_BLEND_OP_MAX; };
    // Factors and operations count only when blending is on, so a disabled description may leave
    // them at zero.
    if (b.BlendEnable && (!factor(b.SrcBlend) || !factor(b.DestBlend) || !factor(b.SrcBlendAlpha) ||
                          !factor(b.DestBlendAlpha) || !op(b.BlendOp) || !op(b.BlendOpAlpha)))
      return E_INVALIDARG;
    if (!ppState) return S_FALSE;
    *ppState = new (std::nothrow) CBlendState(this, *pDesc);
    return *ppState ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP CreateSamplerState(const D3D11_SAMPLER_DESC* pDesc, ID3D11SamplerState** ppState) override {
    if (!pDesc) return E_INVALIDARG;
    for (D3D11_TEXTURE_ADDRESS_MODE mode : {pDesc->AddressU, pDesc->AddressV, pDesc->AddressW})
      if (mode < D3D11_TEXTURE_ADDRESS_WRAP || mode > D3D11_TEXTURE_ADDRESS_MIRROR_ONCE) return E_INVALIDARG;
    if (!ppState) return S_FALSE;
    *ppState = new (std::nothrow) CSamplerState(this, *pDesc);
    return *ppState ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP_(D3D_FEATURE_LEVEL) GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  STDMETHODIMP_(void) GetImmediateContext(ID3D11DeviceContext** ppContext) override {
    if (!ppContext) return;
    *ppContext = &m_context;
    // The context shares the device's count, so the pointer handed out is paid for with a count on
    // the device.
    AddRef();
  }

  const std::shared_ptr<CVulkanDevice>& Gpu() const { return m_gpu; }
  // To be used only after Open has succeeded.
  d3d9::CDrawing& Drawing() { return *m_drawing; }
  // The one way from a caller's resource to a texture. Null, a buffer and a texture of another
  // device all give null, so the context methods can ask for a buffer first, then for a texture,
  // and need no other check.
  CTexture2D* Texture(ID3D11Resource* resource) {
    auto* texture = dynamic_cast<CTexture2D*>(resource);
    return texture && texture->IsOwnedBy(this) ? texture : nullptr;
  }
  CBuffer* Buffer(ID3D11Resource* resource) {
    auto* buffer = dynamic_cast<CBuffer*>(resource);
    return buffer && buffer->IsOwnedBy(this) ? buffer : nullptr;
  }
  // Rows of `pitch` bytes into the rectangle of the surface.
  static HRESULT WriteRows(CSurface* surface, const RECT& rect, const void* data, UINT pitch) {
    // The bytes of one row that carry pixels. The caller's pitch may be larger, never smaller, or
    // the copy would run from one row into the next.
    const std::size_t row = static_cast<std::size_t>(rect.right - rect.left) * surface->BytesPerSample();
    if (pitch < row) return E_INVALIDARG;
    // The surface takes rows without gaps, so they are packed first. For 2 pixels of 4 bytes and a
    // pitch of 256, 8 bytes are copied from source offsets 0, 256, 512 to 0, 8, 16.
    std::vector<std::uint8_t> tight(row * static_cast<std::size_t>(rect.bottom - rect.top));
    for (LONG y = 0; y < rect.bottom - rect.top; ++y)
      std::memcpy(tight.data() + y * row, static_cast<const std::uint8_t*>(data) + y * pitch, row);
    return surface->Write(rect, tight.data()) ? S_OK : DXGI_ERROR_DEVICE_REMOVED;
  }

 private:
  ~CDevice() {
    // The bound objects go first, while the drawing and the Vulkan device their surfaces came from
    // still exist; then the drawing, and the Vulkan device last.
    m_context.Unbind();
    m_drawing.reset();
    // What is left to run (and to let go of after it) runs now: it holds the
    // Vulkan device.
    m_gpu->Flush();
  }

  template <class Object, class Interface>
  HRESULT MakeShader(const void* bytecode, SIZE_T length, shader::Stage stage, Interface** shader) {
    if (!bytecode || length == 0) return E_INVALIDARG;
    std::shared_ptr<d3d9::CShaderCode> code = d3d9::CShaderCode::Create(m_gpu, bytecode, length, stage);
    // The code is built before the output pointer is looked at, so a call without one still tells
    // whether the bytecode is usable.
    if (!code) return E_INVALIDARG;
    if (!shader) return S_FALSE;
    *shader = new (std::nothrow) Object(this, std::move(code));
    return *shader ? S_OK : E_OUTOFMEMORY;
  }

  // Declared first so that it is destroyed last, after the context and the drawing that use it.
  std::shared_ptr<CVulkanDevice> m_gpu;
  std::unique_ptr<d3d9::CDrawing> m_drawing;
  CContext m_context;
  // The first count belongs to the creator; D3D11CreateDevice hands it to the caller or releases
  // it.
  std::atomic<ULONG> m_refs{1};
};

// A count on the context is a count on the device, so a program that keeps only the context keeps
// the whole device.
STDMETHODIMP_(ULONG) CContext::AddRef() { return m_device->AddRef(); }
STDMETHODIMP_(ULONG) CContext::Release() { return static_cast<ID3D11Device*>(m_device)->Release(); }
STDMETHODIMP_(void) CContext::GetDevice(ID3D11Device** ppDevice) {
  if (!ppDevice) return;
  *ppDevice = m_device;
  m_device->AddRef();
}

DWORD Address(D3D11_TEXTURE_ADDRESS_MODE mode) { return static_cast<DWORD>(mode); }  // the same numbers

// Packs four floats into the Direct3D 9 order, alpha in the top byte, then red, green and blue.
// Each is clamped to 0..1 and rounded: red 1, green 0.5, blue 0, alpha 1 gives 255, 128, 0, 255,
// which is 0xFFFF8000.
D3DCOLOR Color(const FLOAT rgba[4]) {
  const auto channel = [](float v) { return static_cast<D3DCOLOR>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return channel(rgba[3]) << 24 | channel(rgba[0]) << 16 | channel(rgba[1]) << 8 | channel(rgba[2]);
}

STDMETHODIMP_(void) CContext::Draw(UINT VertexCount, UINT StartVertexLocation) {
  // Held to the end of the draw, so no other thread can change or release a binding between the
  // checks and the use.
  std::lock_guard guard(m_lock);
  // What cannot be drawn is left out, as Direct3D 11 drops a draw it cannot do.
  if (VertexCount == 0 || !m_target || !m_vertex || !m_layout || !m_hasViewport) return;
  const Stream& stream = m_streams[0];
  if (!stream.buffer || stream.stride == 0) return;
  const std::vector<std::uint8_t>& bytes = stream.buffer->Bytes();
  // Computed in 64 bits, so that large counts, strides and start positions cannot wrap round and
  // pass the check below.
  const std::uint64_t first = stream.offset + static_cast<std::uint64_t>(StartVertexLocation) * stream.stride;
  // The last vertex needs only the bytes its format reads, not a full stride. With stride and
  // format size 20, start 4 and count 4, the range runs from 80 to 80 + 60 + 20 = 160, so a buffer
  // of 160 bytes is just enough. VertexCount is at least 1 here, so the subtraction cannot wrap.
  const std::uint64_t end =
      first + static_cast<std::uint64_t>(VertexCount - 1) * stream.stride + m_layout->Format().size;
  if (end > bytes.size()) return;  // beyond the buffer
  d3d9::DrawRequest request;
  switch (m_topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
      request.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
      break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
      request.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
      break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
      request.topology = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
      break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
      request.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
      break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
      request.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
      break;
    default:
      // An unset topology, or one without an entry above, draws nothing.
      return;
  }
  CSurface* target = m_target->Texture()->Surface();
  request.target = {target->TargetView(), target->Info().vulkan, target->Width(), target->Height()};
  request.vertexCount = VertexCount;
  // Points into the buffer's own bytes, already moved on to the first vertex. The lock keeps
  // CopyResource and UpdateSubresource away from them meanwhile.
  request.vertices = bytes.data() + first;
  request.stride = stream.stride;
  request.format = m_layout->Format();
  request.vertexShader = m_vertex->Code();
  request.pixelShader = m_pixel ? m_pixel->Code() : nullptr;
  // The context has no call that sets shader constants, so both stages are given registers full of
  // zeros. Static, so the array is made once and its address stays valid.
  static const float kNoConstants[d3d9::kVertexConstantRegisters * 4] = {};
  request.vertexConstants = kNoConstants;
  request.pixelConstants = kNoConstants;
  // Stops at the smaller of the two limits: the slots the context has and the samplers a request
  // has room for.
  for (UINT i = 0; i < kSlots && i < d3d9::kSamplerCount; ++i) {
    if (m_views[i]) {
      CSurface* surface = m_views[i]->Texture()->Surface();
      request.textures[i] = {surface->SampleView(), surface->Info().vulkan, surface->Width(), surface->Height()};
    }
    // An unset sampler state is the default one: linear, clamped.
    D3D11_SAMPLER_DESC s{};
    s.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    if (m_samplers[i]) s = m_samplers[i]->Get();
    // Direct3D 11 packs the filter into bits: 0x1 for linear between levels, 0x4 for magnifying,
    // 0x10 for minifying. The default, D3D11_FILTER_MIN_MAG_MIP_LINEAR, is 0x15 and sets all
    // three; 0x14 is linear with the nearest level.
    const DWORD mag = (s.Filter & 0x4) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    const DWORD min = (s.Filter & 0x10) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    const DWORD mip = (s.Filter & 0x1) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    request.samplers[i] = {
        Address(s.AddressU), Address(s.AddressV), Address(s.AddressW), Color(s.BorderColor), mag, min, mip};
  }
  // Without a blend state the request keeps its own defaults for everything in this block.
  if (m_blend) {
    const D3D11_RENDER_TARGET_BLEND_DESC& b = m_blend->Get().RenderTarget[0];
    request.blend.enable = b.BlendEnable != FALSE;
    // Factors and operations are passed on as numbers: those CreateBlendState accepts have the
    // same values in Direct3D 9.
    request.blend.source = b.SrcBlend;
    request.blend.dest = b.DestBlend;
    request.blend.op = b.BlendOp;
    // Direct3D 11 always describes alpha apart from colour, so the separate alpha values are
    // always used.
    request.blend.separateAlpha = true;
    request.blend.sourceAlpha = b.SrcBlendAlpha;
    request.blend.destAlpha = b.DestBlendAlpha;
    request.blend.opAlpha = b.BlendOpAlpha;
    request.blend.writeMask = b.RenderTargetWriteMask;
  }
  // Set outside the block above because the factor belongs to the context, not to the blend state
  // object.
  request.blend.factor = Color(m_blendFactor);
  // The default rasterizer: counter-clockwise triangles are their backs.
  request.cull = D3DCULL_CCW;
  const float left = std::max(0.0f, m_viewport.TopLeftX), top = std::max(0.0f, m_viewport.TopLeftY);
  // The viewport is cut to the target: on a target 640 wide, a viewport at 100 with width 600 gets
  // 540.
  const float width = std::min(m_viewport.Width, static_cast<float>(target->Width()) - left);
  const float height = std::min(m_viewport.Height, static_cast<float>(target->Height()) - top);
  // Written as negated comparisons so that a width or height that is not a number is turned away
  // too. What passes is at least 1, so the conversion to whole pixels below cannot give zero or a
  // negative size.
  if (!(width >= 1.0f) || !(height >= 1.0f)) return;
  request.viewport = {static_cast<DWORD>(left),   static_cast<DWORD>(top), static_cast<DWORD>(width),
                      static_cast<DWORD>(height), m_viewport.MinDepth,     m_viewport.MaxDepth};
  // Direct3D 11 has its pixel centres at half coordinates, Direct3D 9 at whole ones; the shared
  // drawing code is told which applies.
  request.wholePixelCentres = false;
  m_device->Drawing().Draw(request);
}

STDMETHODIMP CContext::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT,
                           D3D11_MAPPED_SUBRESOURCE* pMapped) {
  if (!pMapped || Subresource != 0) return E_INVALIDARG;
  *pMapped = {};
  std::lock_guard guard(m_lock);
  // A buffer is mapped in place: the caller writes straight into the bytes Draw reads, so there is
  // nothing to write back and Unmap does nothing for buffers.
  if (CBuffer* buffer = m_device->Buffer(pResource)) {
    const D3D11_BUFFER_DESC& desc = buffer->Desc();
    const bool writes = MapType != D3D11_MAP_READ;
    if ((writes && !(desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)) ||
        (MapType != D3D11_MAP_WRITE_DISCARD && MapType != D3D11_MAP_WRITE_NO_OVERWRITE &&
         !(desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ)))
      return E_INVALIDARG;
    pMapped->pData = buffer->Bytes().data();
    pMapped->RowPitch = pMapped->DepthPitch = desc.ByteWidth;
    return S_OK;
  }
  CTexture2D* texture = m_device->Texture(pResource);
  if (!texture) return E_INVALIDARG;
  const D3D11_TEXTURE2D_DESC& desc = texture->Desc();
  const bool reads = MapType == D3D11_MAP_READ || MapType == D3D11_MAP_READ_WRITE;
  const bool writes = MapType != D3D11_MAP_READ;
  // Besides the access flags, this refuses a second Map before Unmap, which would overwrite the
  // rows the caller is still using.
  if ((reads && !(desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
      (writes && !(desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)) || !texture->mapped.empty())
    return E_INVALIDARG;
  CSurface* surface = texture->Surface();
  const UINT pitch = surface->Width() * surface->BytesPerSample();
  // Unmap writes the whole surface back, so a plain write has to start from the present contents,
  // or the pixels the caller leaves alone would be lost.
  if (reads || MapType == D3D11_MAP_WRITE) {
    if (!surface->Read(&texture->mapped)) return DXGI_ERROR_DEVICE_REMOVED;
  } else {
    // Discarded contents need no reading back. The rows start as zeros, and a size above zero
    // marks the texture as mapped.
    texture->mapped.assign(static_cast<std::size_t>(pitch) * surface->Height(), 0);
  }
  texture->mapType = MapType;
  pMapped->pData = texture->mapped.data();
  // The rows have no padding, which is how the surface takes them back at Unmap. A texture of 640
  // by 480 with 4 bytes a pixel has a row pitch of 2560 and a depth pitch of 1228800.
  pMapped->RowPitch = pitch;
  pMapped->DepthPitch = pitch * surface->Height();
  return S_OK;
}

STDMETHODIMP_(void) CContext::Unmap(ID3D11Resource* pResource, UINT) {
  std::lock_guard guard(m_lock);
  CTexture2D* texture = m_device->Texture(pResource);
  // Buffers, other devices' resources and textures that are not mapped end here.
  if (!texture || texture->mapped.empty()) return;
  CSurface* surface = texture->Surface();
  // Rows mapped only for reading are dropped, so changes made to them never reach the surface.
  if (texture->mapType != D3D11_MAP_READ)
    surface->Write(RECT{0, 0, static_cast<LONG>(surface->Width()), static_cast<LONG>(surface->Height())},
                   texture->mapped.data());
  // Emptying the rows is what lets the texture be mapped again; the next line asks for the memory
  // back as well.
  texture->mapped.clear();
  texture->mapped.shrink_to_fit();
}

STDMETHODIMP_(void) CContext::CopyResource(ID3D11Resource* pDst, ID3D11Resource* pSrc) {
  std::lock_guard guard(m_lock);
  if (CBuffer* to = m_device->Buffer(pDst)) {
    CBuffer* from = m_device->Buffer(pSrc);
    // Buffers of different sizes are left alone. With equal sizes the target keeps the size its
    // description gives.
    if (from && from != to && from->Bytes().size() == to->Bytes().size()) to->Bytes() = from->Bytes();
    return;
  }
  CTexture2D* to = m_device->Texture(pDst);
  CTexture2D* from = m_device->Texture(pSrc);
  // Covers a copy onto itself, a buffer paired with a texture, and resources of another device.
  if (!to || !from || to == from) return;
  CSurface* target = to->Surface();
  CSurface* source = from->Surface();
  // An image copy neither scales nor converts, so size and Vulkan format must both agree.
  if (target->Width() != source->Width() || target->Height() != source->Height() ||
      target->Info().vulkan != source->Info().vulkan)
    return;
  const VkImage a = source->Image(), b = target->Image();
  const VkExtent3D extent{source->Width(), source->Height(), 1};
  // The copy is recorded as a command on the Vulkan device, without passing through the
  // processor's memory. It names both images in the general layout, so surfaces have to be in that
  // layout when it runs.
  m_device->Gpu()->Record([&](VkCommandBuffer commands) {
    VkImageCopy region{};
    region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = extent;
    vkCmdCopyImage(commands, a, VK_IMAGE_LAYOUT_GENERAL, b, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  });
}

STDMETHODIMP_(void)
CContext::UpdateSubresource(ID3D11Resource* pDst, UINT DstSubresource, const D3D11_BOX* pDstBox, const void* pSrcData,
                            UINT SrcRowPitch, UINT) {
  if (!pSrcData || DstSubresource != 0) return;
  std::lock_guard guard(m_lock);
  if (CBuffer* buffer = m_device->Buffer(pDst)) {
    const std::size_t size = buffer->Bytes().size();
    // For a buffer the box counts bytes along its left and right: 16 to 32 replaces 16 bytes from
    // offset 16, read from the start of the source data. Without a box the whole buffer is
    // replaced.
    const std::size_t from = pDstBox ? pDstBox->left : 0, to = pDstBox ? pDstBox->right : size;
    // An empty or reversed range, or one ending past the buffer, copies nothing.
    if (from < to && to <= size) std::memcpy(buffer->Bytes().data() + from, pSrcData, to - from);
    return;
  }
  CTexture2D* texture = m_device->Texture(pDst);
  if (!texture) return;
  CSurface* surface = texture->Surface();
  RECT rect{0, 0, static_cast<LONG>(surface->Width()), static_cast<LONG>(surface->Height())};
  if (pDstBox) {
    // A box outside the texture or empty writes nothing.
    if (pDstBox->left >= pDstBox->right || pDstBox->top >= pDstBox->bottom || pDstBox->right > surface->Width() ||
        pDstBox->bottom > surface->Height())
      return;
    rect = {static_cast<LONG>(pDstBox->left), static_cast<LONG>(pDstBox->top), static_cast<LONG>(pDstBox->right),
            static_cast<LONG>(pDstBox->bottom)};
  }
  // The source data starts with the box's top left pixel, not the texture's. The method returns
  // nothing, so a failure such as a pitch shorter than a row just leaves the texture unchanged.
  CDevice::WriteRows(surface, rect, pSrcData, SrcRowPitch);
}

STDMETHODIMP_(void) CContext::ClearRenderTargetView(ID3D11RenderTargetView* pView, const FLOAT ColorRGBA[4]) {
  if (!pView || !ColorRGBA) return;
  std::lock_guard guard(m_lock);
  CSurface* surface = static_cast<CRenderTargetView*>(pView)->Texture()->Surface();
  // Room for the largest pixel a texture can have here, four 32-bit floats.
  std::uint8_t sample[16];
  // A format the colour cannot be packed for leaves the target as it was.
  if (!d3d9::PackColor(surface->Info().vulkan, Color(ColorRGBA), sample)) return;
  const UINT bytes = surface->BytesPerSample();
  // The clear is an ordinary write: one packed pixel is repeated over a full-size picture in
  // memory. The size is a multiple of the pixel's, so the loop ends exactly at the end.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(surface->Width()) * surface->Height() * bytes);
  for (std::size_t i = 0; i < pixels.size(); i += bytes) std::memcpy(pixels.data() + i, sample, bytes);
  surface->Write(RECT{0, 0, static_cast<LONG>(surface->Width()), static_cast<LONG>(surface->Height())}, pixels.data());
}

}  // namespace
}  // namespace qmv::platform::d3d11

extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE, UINT,
                                            const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                            UINT SDKVersion, ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
                                            ID3D11DeviceContext** ppImmediateContext) {
  using namespace qmv::platform;
  // Cleared before any check, so the caller finds null after every failure.
  if (ppDevice) *ppDevice = nullptr;
  if (ppImmediateContext) *ppImmediateContext = nullptr;
  if (SDKVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
  // An adapter comes with the unknown driver type; without one a hardware device is asked for.
  if (pAdapter ? DriverType != D3D_DRIVER_TYPE_UNKNOWN : DriverType != D3D_DRIVER_TYPE_HARDWARE) return E_INVALIDARG;
  // Level 11_0 is the device's: it is given when asked for, or nothing is.
  D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  if (pFeatureLevels && FeatureLevels > 0) {
    const D3D_FEATURE_LEVEL* end = pFeatureLevels + FeatureLevels;
    // Takes the first level in the caller's order that is not above 11_0. A list of 11_1, 11_0
    // skips the first and gives 11_0; a list with only higher levels fails.
    const D3D_FEATURE_LEVEL* found =
        std::find_if(pFeatureLevels, end, [](D3D_FEATURE_LEVEL l) { return l <= D3D_FEATURE_LEVEL_11_0; });
    if (found == end) return E_INVALIDARG;
    level = *found;
  }
  // Written before the device is made, so a caller that passes no other output pointer can still
  // ask which level it would get.
  if (pFeatureLevel) *pFeatureLevel = level;
  // Returns before Vulkan is opened: with nowhere to put a device, only the arguments are checked.
  if (!ppDevice && !ppImmediateContext) return S_FALSE;
  std::shared_ptr<d3d9::CVulkanInstance> vulkan = d3d9::CVulkanInstance::Open();
  std::shared_ptr<d3d9::CVulkanDevice> gpu = vulkan ? d3d9::CVulkanDevice::Create(vulkan) : nullptr;
  if (!gpu) return DXGI_ERROR_UNSUPPORTED;
  auto* device = new (std::nothrow) d3d11::CDevice(std::move(gpu));
  if (!device) return E_OUTOFMEMORY;
  if (!device->Open()) {
    // Release deletes the device, whose destructor copes with a drawing that was never made.
    static_cast<ID3D11Device*>(device)->Release();
    return DXGI_ERROR_UNSUPPORTED;
  }
  // Has to come before the release below. If only the context is wanted, the count goes from 1 to
  // 2 and back to 1, and the context alone keeps the device; the other order would delete it
  // first. With both wanted it stays at 2, one for each pointer.
  if (ppImmediateContext) device->GetImmediateContext(ppImmediateContext);
  if (ppDevice) {
    *ppDevice = device;
  } else {
    static_cast<ID3D11Device*>(device)->Release();
  }
  return S_OK;
}

namespace {

// Initialized when the program's static objects are, which enters the function under the module
// name d3d11.dll without any call from elsewhere.
const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(L"d3d11.dll",
                                       {{"D3D11CreateDevice", reinterpret_cast<FARPROC>(&D3D11CreateDevice)}});
  return true;
}();

}  // namespace
