// Drawing primitives on the Vulkan device: the pipelines Direct3D 9's
// states make, built when first needed and kept; each draw is recorded into
// the device's batch and runs when the batch is submitted.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/VulkanDevice.h"
#include "platform/d3d9/d3d9.h"

namespace qmv::platform::d3d9 {

struct SamplerState {
  DWORD addressU = D3DTADDRESS_WRAP;
  DWORD addressV = D3DTADDRESS_WRAP;
  DWORD addressW = D3DTADDRESS_WRAP;
  DWORD border = 0;
  DWORD mag = D3DTEXF_POINT;
  DWORD min = D3DTEXF_POINT;
  DWORD mip = D3DTEXF_NONE;
};

// The first texture stage, which is all the fixed-function pixel stage
// draws with.
struct TextureStage {
  DWORD colorOp = D3DTOP_MODULATE;
  DWORD colorArg1 = D3DTA_TEXTURE;
  DWORD colorArg2 = D3DTA_CURRENT;
  DWORD alphaOp = D3DTOP_SELECTARG1;
  DWORD alphaArg1 = D3DTA_TEXTURE;
  DWORD alphaArg2 = D3DTA_CURRENT;
};

struct BlendState {
  bool enable = false;
  DWORD source = D3DBLEND_ONE, dest = D3DBLEND_ZERO, op = D3DBLENDOP_ADD;
  bool separateAlpha = false;
  DWORD sourceAlpha = D3DBLEND_ONE, destAlpha = D3DBLEND_ZERO, opAlpha = D3DBLENDOP_ADD;
  DWORD writeMask = 0xF;
  D3DCOLOR factor = 0xFFFFFFFF;
};

struct AlphaTest {
  bool enable = false;
  DWORD func = D3DCMP_ALWAYS;
  DWORD reference = 0;
};

struct DrawImage {
  VkImageView view = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  UINT width = 0, height = 0;
  bool volume = false;  // a 3D image
};

struct DrawRequest {
  DrawImage target;  // its attachment view
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  UINT vertexCount = 0;
  const std::uint8_t* vertices = nullptr;
  UINT stride = 0;
  VertexFormat format;                        // its fields, all in the one stream
  const CShaderCode* vertexShader = nullptr;  // null: the stage for transformed vertices
  const CShaderCode* pixelShader = nullptr;   // null: the fixed-function stage
  const float* vertexConstants = nullptr;     // kVertexConstantRegisters float4s
  const float* pixelConstants = nullptr;      // kPixelConstantRegisters float4s
  DrawImage textures[kSamplerCount];          // their sampling views; none: unset
  SamplerState samplers[kSamplerCount];
  TextureStage stage;
  D3DCOLOR textureFactor = 0xFFFFFFFF;
  BlendState blend;
  AlphaTest alphaTest;
  DWORD cull = D3DCULL_CCW;
  D3DVIEWPORT9 viewport{};
  bool scissorTest = false;
  RECT scissor{};
  // Direct3D 9 puts pixel centres on whole coordinates; Direct3D 11 as
  // Vulkan does, half a pixel further.
  bool wholePixelCentres = true;
};

// What the draws of one batch read from host memory (vertices, constants),
// their descriptor sets and framebuffers: kept until the batch has run,
// then made ready for another.
struct DrawFrame {
  std::vector<std::unique_ptr<CHostBuffer>> chunks;
  std::size_t chunk = 0;
  VkDeviceSize used = 0;
  std::vector<VkDescriptorPool> pools;
  std::size_t pool = 0;
  std::vector<VkFramebuffer> framebuffers;
};

class CDrawing {
 public:
  static std::unique_ptr<CDrawing> Create(std::shared_ptr<CVulkanDevice> gpu);
  ~CDrawing();
  CDrawing(const CDrawing&) = delete;
  CDrawing& operator=(const CDrawing&) = delete;

  // D3DERR_INVALIDCALL for what the device cannot draw (an untransformed
  // vertex without a vertex shader, a target format it cannot draw into).
  HRESULT Draw(const DrawRequest& request);
  // The pass converting video frames to RGB (shaders/YuvPixel.hlsl).
  const CShaderCode* VideoShader() const { return m_videoPixel.get(); }

 private:
  CDrawing() = default;
  bool Setup();
  VkRenderPass RenderPass(VkFormat format);
  VkSampler Sampler(const SamplerState& state, bool linearAllowed);
  VkPipeline Pipeline(const DrawRequest& request, VkRenderPass pass);
  bool MakeImage(std::uint32_t color, bool volume, VkImage* image, VkDeviceMemory* memory, VkImageView* view);
  struct Slice {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    std::uint8_t* bytes = nullptr;
  };
  std::shared_ptr<DrawFrame> TakeFrame();
  void Recycle(const std::shared_ptr<DrawFrame>& frame);
  bool Take(DrawFrame& frame, VkDeviceSize bytes, Slice* slice);
  VkDescriptorSet AllocateSet(DrawFrame& frame, int separate);

  std::shared_ptr<CVulkanDevice> m_gpu;
  std::mutex m_lock;
  std::shared_ptr<CShaderCode> m_fixedVertex, m_fixedPixel, m_videoPixel;
  // [0]: textures and samplers combined, as Direct3D 9 shaders read them;
  // [1]: apart, as 4.0 profiles read them.
  VkDescriptorSetLayout m_setLayouts[2] = {};
  VkPipelineLayout m_layouts[2] = {};
  // Unset textures: white for the fixed-function stage, opaque black for
  // shaders (a volume of it for their 3D samplers).
  VkImage m_white = VK_NULL_HANDLE, m_black = VK_NULL_HANDLE, m_blackVolume = VK_NULL_HANDLE;
  VkDeviceMemory m_whiteMemory = VK_NULL_HANDLE, m_blackMemory = VK_NULL_HANDLE, m_blackVolumeMemory = VK_NULL_HANDLE;
  VkImageView m_whiteView = VK_NULL_HANDLE, m_blackView = VK_NULL_HANDLE, m_blackVolumeView = VK_NULL_HANDLE;
  std::unique_ptr<CHostBuffer> m_defaults;
  // The frame of the batch being recorded (with the device held), and
  // frames whose batches have run.
  std::shared_ptr<DrawFrame> m_frame;
  std::uint64_t m_frameBatch = 0;
  std::mutex m_framesLock;
  std::vector<std::shared_ptr<DrawFrame>> m_freeFrames;
  std::map<VkFormat, VkRenderPass> m_passes;
  std::map<std::string, VkPipeline> m_pipelines;
  std::map<std::string, VkSampler> m_samplers;
};

}  // namespace qmv::platform::d3d9
