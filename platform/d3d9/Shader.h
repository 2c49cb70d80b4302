// Shaders the device runs: the compiler's blobs turned into Vulkan shader
// modules. Varyings are moved to fixed places by their semantics
// (TEXCOORDn at n, COLORn at 8 + n), so any vertex stage meets any pixel
// stage, and a vertex shader's constants get a binding of their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/VulkanDevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3dcompiler/ShaderBinary.h"

namespace qmv::platform::d3d9 {

// Descriptor bindings of set 0 that every drawing pipeline has.
constexpr std::uint32_t kPixelConstantBinding = shader::kConstantBinding;  // 16
constexpr std::uint32_t kVertexConstantBinding = 17;
constexpr std::uint32_t kSamplerCount = 16;
constexpr std::uint32_t kPixelConstantRegisters = 224;
constexpr std::uint32_t kVertexConstantRegisters = 256;

class CShaderCode {
 public:
  // Null when the blob is not a shader of `stage` or the device refuses it.
  static std::shared_ptr<CShaderCode> Create(std::shared_ptr<CVulkanDevice> gpu, const void* blob, std::size_t size,
                                             shader::Stage stage);
  ~CShaderCode();
  CShaderCode(const CShaderCode&) = delete;
  CShaderCode& operator=(const CShaderCode&) = delete;

  VkShaderModule Module() const { return m_module; }
  const shader::ShaderBinary& Binary() const { return m_binary; }
  const std::vector<std::uint8_t>& Blob() const { return m_blob; }
  std::uint64_t Id() const { return m_id; }
  // Whether the shader reads sampler (or texture) register n as a volume.
  bool ReadsVolume(std::uint32_t binding) const { return binding < 32 && (m_volumes >> binding & 1u) != 0; }

 private:
  CShaderCode() = default;
  std::shared_ptr<CVulkanDevice> m_gpu;
  shader::ShaderBinary m_binary;
  std::vector<std::uint8_t> m_blob;
  VkShaderModule m_module = VK_NULL_HANDLE;
  std::uint64_t m_id = 0;
  std::uint32_t m_volumes = 0;  // bit n: binding n is a 3D image
};

// The place a varying with this semantic ("TEXCOORD0", "COLOR1") takes
// between the stages; `fallback` for others.
std::uint32_t VaryingLocation(const std::string& semantic, std::uint32_t fallback);

// The COM objects CreateVertexShader and CreatePixelShader hand out.
template <class Interface>
class CShaderObject final : public Interface {
 public:
  CShaderObject(IDirect3DDevice9* owner, std::shared_ptr<CShaderCode> code) : m_owner(owner), m_code(std::move(code)) {
    m_owner->AddRef();
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(Interface)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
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
    *ppDevice = m_owner;
    m_owner->AddRef();
    return D3D_OK;
  }
  // The blob as it was given; with no buffer, its size.
  STDMETHODIMP GetFunction(void* pData, UINT* pSizeOfData) override {
    if (!pSizeOfData) return D3DERR_INVALIDCALL;
    const UINT size = static_cast<UINT>(m_code->Blob().size());
    if (!pData) {
      *pSizeOfData = size;
      return D3D_OK;
    }
    if (*pSizeOfData < size) return D3DERR_INVALIDCALL;
    std::copy(m_code->Blob().begin(), m_code->Blob().end(), static_cast<std::uint8_t*>(pData));
    *pSizeOfData = size;
    return D3D_OK;
  }

  const std::shared_ptr<CShaderCode>& Code() const { return m_code; }
  bool IsOwnedBy(IDirect3DDevice9* device) const { return m_owner == device; }

 private:
  ~CShaderObject() { m_owner->Release(); }
  IDirect3DDevice9* m_owner;
  std::shared_ptr<CShaderCode> m_code;
  std::atomic<ULONG> m_refs{1};
};

using CVertexShader = CShaderObject<IDirect3DVertexShader9>;
using CPixelShader = CShaderObject<IDirect3DPixelShader9>;

}  // namespace qmv::platform::d3d9
