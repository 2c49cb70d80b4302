/*
 * Draws Direct3D vertices with Vulkan, one DrawRequest at a time. Draw checks the request, clips
 * it, gets render pass, pipeline and samplers from caches keyed by their state, copies vertices
 * and constants into the current batch's DrawFrame, writes a descriptor set and records a render
 * pass. Once a batch has run, Recycle rewinds its frame and TakeFrame hands it out again, so
 * buffers and pools are reused. Where the request has no shader, built-in stages step in with
 * constants that Draw computes. m_lock guards drawing, m_framesLock the free frames.
 */
#include "platform/d3d9/Drawing.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/d3d9/BuiltinShaders.h"

namespace qmv::platform::d3d9 {
namespace {

// A combined image sampler for each slot, plus the uniform buffers of the pixel and the vertex
// constants.
constexpr std::uint32_t kBindingCount = kSamplerCount + 2;
// In the separate layout the textures take the bindings from 0 and the samplers those from 32, so
// kSamplerCount must not grow past 32 or the two ranges would meet.
constexpr std::uint32_t kSeparateSamplerBinding = 32;

// Whether the draw's shaders read textures and sampler states apart.
int Separate(const DrawRequest& request) {
  // The result is used as an index: 0 picks the combined entry of m_setLayouts and m_layouts, 1
  // the separate one. The pixel shader alone decides, and the built-in pixel stage counts as
  // combined.
  return request.pixelShader && request.pixelShader->Binary().Major() >= 4 ? 1 : 0;
}

template <class T>
void Append(std::string& key, const T& value) {
  // Keys are the raw bytes of the values, so T must be a plain type without pointers to the real
  // data. Padding bytes would become part of the key too.
  key.append(reinterpret_cast<const char*>(&value), sizeof value);
}

VkBlendFactor BlendFactor(DWORD blend) {
  switch (blend) {
    case D3DBLEND_ZERO:
      return VK_BLEND_FACTOR_ZERO;
    case D3DBLEND_SRCCOLOR:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
    // The two BOTH values give only their source half here; BlendFactors sets the destination half
    // that goes with them.
    case D3DBLEND_BOTHSRCALPHA:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return VK_BLEND_FACTOR_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
      return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
      return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
      return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    default:
      // D3DBLEND_ONE ends here together with any value that is not a known factor.
      return VK_BLEND_FACTOR_ONE;
  }
}

// The source factor BOTHSRCALPHA and BOTHINVSRCALPHA also set the destination's.
void BlendFactors(DWORD source, DWORD dest, VkBlendFactor* from, VkBlendFactor* to) {
  *from = BlendFactor(source);
  *to = BlendFactor(dest);
  // Overrides whatever the program set as its destination factor: D3DBLEND_BOTHSRCALPHA is source
  // alpha and its inverse as a pair, and the line below is the mirror image.
  if (source == D3DBLEND_BOTHSRCALPHA) *to = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  if (source == D3DBLEND_BOTHINVSRCALPHA) *to = VK_BLEND_FACTOR_SRC_ALPHA;
}

VkBlendOp BlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT:
      return VK_BLEND_OP_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
      return VK_BLEND_OP_MIN;
    case D3DBLENDOP_MAX:
      return VK_BLEND_OP_MAX;
    default:
      return VK_BLEND_OP_ADD;
  }
}

VkSamplerAddressMode Address(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_MIRROR:
    // Vulkan's core modes have no mirror-once, so it shares the repeating mirror. The two agree
    // for coordinates from -1 to 1 and differ beyond.
    case D3DTADDRESS_MIRRORONCE:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    default:
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
  }
}

// Vulkan has three border colours without an extension: a transparent
// border is transparent black, an opaque one black or white, whichever is
// nearer.
VkBorderColor Border(D3DCOLOR color) {
  // Alpha decides first: 0x7F is still transparent and 0x80 already opaque.
  if ((color >> 24) < 0x80) return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  // The sum of the three channels is compared with 384. 0xFFFF8000 adds up to 255 + 128 + 0 = 383
  // and turns black; one more step in any channel makes it white.
  const unsigned sum = ((color >> 16) & 0xFF) + ((color >> 8) & 0xFF) + (color & 0xFF);
  return sum >= 3 * 0x80 ? VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE : VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
}

// The weights the fixed-function pixel stage takes (see FixedPixel.hlsl).
void StageWeights(DWORD op, DWORD arg1, DWORD arg2, float* opWeights, float* arg1Weights, float* arg2Weights) {
  // Slot 0 weighs the diffuse colour, slot 1 the texture and slot 2 the texture factor. The mask
  // drops modifier bits such as complement. Only ones are written, so the caller must pass arrays
  // that are already zero.
  const auto argument = [](DWORD arg, float* weights) {
    // On the first stage the current colour is the diffuse one.
    switch (arg & D3DTA_SELECTMASK) {
      case D3DTA_TEXTURE:
        weights[1] = 1.0f;
        break;
      case D3DTA_TFACTOR:
        weights[2] = 1.0f;
        break;
      default:
        weights[0] = 1.0f;
        break;
    }
  };
  switch (op) {
    case D3DTOP_DISABLE:
      // A disabled first stage passes the diffuse colour on.
      opWeights[0] = 1.0f;
      // Returns before the arguments are read: the first argument is forced to the diffuse colour
      // and the second keeps zero weights.
      arg1Weights[0] = 1.0f;
      return;
    case D3DTOP_SELECTARG1:
      // Operation slot 0 is the first argument alone, slot 1 the second alone and slot 2 their
      // product. D3DTOP_ADD sets slots 0 and 1, and D3DTOP_MODULATE2X puts a 2 in slot 2.
      opWeights[0] = 1.0f;
      break;
    case D3DTOP_SELECTARG2:
      opWeights[1] = 1.0f;
      break;
    case D3DTOP_MODULATE2X:
      opWeights[2] = 2.0f;
      break;
    case D3DTOP_MODULATE4X:
      opWeights[2] = 4.0f;
      break;
    case D3DTOP_ADD:
      opWeights[0] = opWeights[1] = 1.0f;
      break;
    default:
      // Operations without a case of their own are drawn as a plain modulate as well.
      opWeights[2] = 1.0f;  // modulate
      break;
  }
  argument(arg1, arg1Weights);
  argument(arg2, arg2Weights);
}

}  // namespace

std::unique_ptr<CDrawing> CDrawing::Create(std::shared_ptr<CVulkanDevice> gpu) {
  std::unique_ptr<CDrawing> result(new CDrawing);
  result->m_gpu = std::move(gpu);
  // When Setup fails, the unique_ptr destroys the half-built object, which is why the destructor
  // tests the handles that Setup makes.
  if (!result->Setup()) return nullptr;
  return result;
}

// Makes a one-texel image of a single colour, to be bound where a draw has no texture. Each handle
// is written to its output as soon as it exists, so after a failure the destructor can still free
// what was made.
bool CDrawing::MakeImage(std::uint32_t color, bool volume, VkImage* image, VkDeviceMemory* memory, VkImageView* view) {
  VkDevice device = m_gpu->Device();
  VkImageCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  create.imageType = volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
  create.format = VK_FORMAT_R8G8B8A8_UNORM;
  create.extent = {1, 1, 1};
  create.mipLevels = 1;
  create.arrayLayers = 1;
  create.samples = VK_SAMPLE_COUNT_1_BIT;
  create.tiling = VK_IMAGE_TILING_OPTIMAL;
  create.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  create.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(device, &create, nullptr, image) != VK_SUCCESS) return false;
  VkMemoryRequirements needs{};
  vkGetImageMemoryRequirements(device, *image, &needs);
  int type = m_gpu->MemoryType(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Device-local memory is preferred, but any type the image accepts will do. If there is none,
  // `type` stays negative and the test before the allocation stops the call; the cast value is not
  // used then.
  if (type < 0) type = m_gpu->MemoryType(needs.memoryTypeBits, 0);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = static_cast<std::uint32_t>(type);
  if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, memory) != VK_SUCCESS) return false;
  if (vkBindImageMemory(device, *image, *memory, 0) != VK_SUCCESS) return false;
  VkImageViewCreateInfo viewInfo{};
  viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  viewInfo.image = *image;
  viewInfo.viewType = volume ? VK_IMAGE_VIEW_TYPE_3D : VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = create.format;
  viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (vkCreateImageView(device, &viewInfo, nullptr, view) != VK_SUCCESS) return false;
  VkClearColorValue value{};
  // The lowest byte is red and the highest alpha, following the image's R8G8B8A8 order and unlike
  // a D3DCOLOR. 0xFF000000 is thus opaque black: 0, 0, 0 and 255 / 255 = 1.
  for (int i = 0; i < 4; ++i) value.float32[i] = static_cast<float>((color >> (8 * i)) & 0xFF) / 255.0f;
  return m_gpu->ClearNewImage(*image, value);
}

bool CDrawing::Setup() {
  VkDevice device = m_gpu->Device();
  m_fixedVertex = CShaderCode::Create(m_gpu, kFixedVertexShader, sizeof kFixedVertexShader, shader::Stage::Vertex);
  m_fixedPixel = CShaderCode::Create(m_gpu, kFixedPixelShader, sizeof kFixedPixelShader, shader::Stage::Pixel);
  m_videoPixel = CShaderCode::Create(m_gpu, kYuvPixelShader, sizeof kYuvPixelShader, shader::Stage::Pixel);
  if (!m_fixedVertex || !m_fixedPixel || !m_videoPixel) return false;

  // Layout 0, for the built-in pixel stage and for pixel shaders below 4.0. The sampler bindings
  // run without gaps and look the same, which Draw relies on to fill them with one write.
  VkDescriptorSetLayoutBinding bindings[kBindingCount]{};
  for (std::uint32_t i = 0; i < kSamplerCount; ++i) {
    bindings[i].binding = i;
    bindings[i].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    bindings[i].descriptorCount = 1;
    bindings[i].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  }
  bindings[kSamplerCount] = {kPixelConstantBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                             nullptr};
  bindings[kSamplerCount + 1] = {kVertexConstantBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1,
                                 VK_SHADER_STAGE_VERTEX_BIT, nullptr};
  VkDescriptorSetLayoutCreateInfo setInfo{};
  setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  setInfo.bindingCount = kBindingCount;
  setInfo.pBindings = bindings;
  if (vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &m_setLayouts[0]) != VK_SUCCESS) return false;
  // 4.0 profiles read textures tn and sampler states sn apart (see ShaderBinary.h).
  VkDescriptorSetLayoutBinding separate[2 * kSamplerCount + 2]{};
  for (std::uint32_t i = 0; i < kSamplerCount; ++i) {
    separate[i] = {i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    separate[kSamplerCount + i] = {kSeparateSamplerBinding + i, VK_DESCRIPTOR_TYPE_SAMPLER, 1,
                                   VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
  }
  // The constant buffers keep the same bindings in both layouts, so Draw can write them without
  // caring which one is in use.
  separate[2 * kSamplerCount] = bindings[kSamplerCount];
  separate[2 * kSamplerCount + 1] = bindings[kSamplerCount + 1];
  setInfo.bindingCount = 2 * kSamplerCount + 2;
  setInfo.pBindings = separate;
  if (vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &m_setLayouts[1]) != VK_SUCCESS) return false;
  // The index matches the one Separate returns, so a set and a pipeline picked by the same value
  // fit together.
  for (int i = 0; i < 2; ++i) {
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &m_setLayouts[i];
    if (vkCreatePipelineLayout(device, &layoutInfo, nullptr, &m_layouts[i]) != VK_SUCCESS) return false;
  }
  // White stands in for a missing texture of the built-in pixel stage, black for one of a
  // program's shader. Black also exists as a volume, because a view must have the dimension the
  // shader's sampler declares.
  if (!MakeImage(0xFFFFFFFF, false, &m_white, &m_whiteMemory, &m_whiteView) ||
      !MakeImage(0xFF000000, false, &m_black, &m_blackMemory, &m_blackView) ||
      !MakeImage(0xFF000000, true, &m_blackVolume, &m_blackVolumeMemory, &m_blackVolumeView))
    return false;
  m_defaults = CHostBuffer::Create(m_gpu, 32, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  if (!m_defaults) return false;
  // What a vertex without a field reads: a white diffuse colour, a black
  // specular one, and (0, 0, 0, 1) for anything else.
  std::uint8_t defaults[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  const float one = 1.0f;
  // The vector for other fields starts at byte 8, so its fourth float is at 8 + 3 * 4 = 20; its
  // first three stay zero.
  std::memcpy(defaults + 20, &one, 4);
  std::memcpy(m_defaults->Bytes(), defaults, sizeof defaults);
  return true;
}

CDrawing::~CDrawing() {
  VkDevice device = m_gpu->Device();
  // What was drawn runs, and its frames come back, before all goes.
  m_gpu->Flush();
  // Vulkan forbids destroying objects that pending commands still use, so the wait comes before
  // everything below.
  vkDeviceWaitIdle(device);
  // Drops the member's share only. The frame itself is in m_freeFrames once its batch's callback
  // has run Recycle.
  m_frame.reset();
  for (const std::shared_ptr<DrawFrame>& frame : m_freeFrames) {
    // Pools are plain handles and need an explicit destroy. Framebuffers were destroyed by
    // Recycle, and the buffer chunks go with the frames in the clear() below.
    for (VkDescriptorPool pool : frame->pools) vkDestroyDescriptorPool(device, pool, nullptr);
  }
  m_freeFrames.clear();
  // The caches hold only handles whose creation succeeded, so these loops need no null test.
  for (auto& [key, pipeline] : m_pipelines) vkDestroyPipeline(device, pipeline, nullptr);
  for (auto& [key, sampler] : m_samplers) vkDestroySampler(device, sampler, nullptr);
  for (auto& [format, pass] : m_passes) vkDestroyRenderPass(device, pass, nullptr);
  for (VkPipelineLayout layout : m_layouts)
    if (layout) vkDestroyPipelineLayout(device, layout, nullptr);
  for (VkDescriptorSetLayout layout : m_setLayouts)
    if (layout) vkDestroyDescriptorSetLayout(device, layout, nullptr);
  // Views go before their images, and images before the memory they are bound to.
  for (VkImageView view : {m_whiteView, m_blackView, m_blackVolumeView})
    if (view) vkDestroyImageView(device, view, nullptr);
  for (VkImage image : {m_white, m_black, m_blackVolume})
    if (image) vkDestroyImage(device, image, nullptr);
  for (VkDeviceMemory memory : {m_whiteMemory, m_blackMemory, m_blackVolumeMemory})
    if (memory) vkFreeMemory(device, memory, nullptr);
}

// One render pass per target format, made on first use and kept until the destructor. The caller
// must hold m_lock, since the map is changed here.
VkRenderPass CDrawing::RenderPass(VkFormat format) {
  const auto found = m_passes.find(format);
  if (found != m_passes.end()) return found->second;
  // Images stay in the general layout; what the target holds is kept.
  VkAttachmentDescription attachment{};
  attachment.format = format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Equal layouts at start and end mean the pass does no transition: the target must already be in
  // the general layout when it is drawn to.
  attachment.initialLayout = VK_IMAGE_LAYOUT_GENERAL;
  attachment.finalLayout = VK_IMAGE_LAYOUT_GENERAL;
  VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_GENERAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  VkRenderPassCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  create.attachmentCount = 1;
  create.pAttachments = &attachment;
  create.subpassCount = 1;
  create.pSubpasses = &subpass;
  VkRenderPass pass = VK_NULL_HANDLE;
  // A failure is returned but not cached, so the next draw with this format tries again.
  if (vkCreateRenderPass(m_gpu->Device(), &create, nullptr, &pass) != VK_SUCCESS) return VK_NULL_HANDLE;
  m_passes[format] = pass;
  return pass;
}

VkSampler CDrawing::Sampler(const SamplerState& state, bool linearAllowed) {
  std::string key;
  Append(key, state);
  // The same sampler state gives different Vulkan samplers for formats with and without linear
  // filtering, so the flag has to be part of the key.
  Append(key, linearAllowed);
  const auto found = m_samplers.find(key);
  if (found != m_samplers.end()) return found->second;
  // None and point become nearest and the other filters, anisotropic included, become linear. A
  // format that cannot be filtered linearly falls back to nearest, since asking for more would be
  // invalid in Vulkan.
  const auto filter = [&](DWORD value) {
    return value == D3DTEXF_NONE || value == D3DTEXF_POINT || !linearAllowed ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
  };
  VkSamplerCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  create.magFilter = filter(state.mag);
  create.minFilter = filter(state.min);
  create.mipmapMode = state.mip == D3DTEXF_LINEAR ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  create.addressModeU = Address(state.addressU);
  create.addressModeV = Address(state.addressV);
  create.addressModeW = Address(state.addressW);
  create.borderColor = Border(state.border);
  // Vulkan has no "no mipmaps" filter, so D3DTEXF_NONE is expressed by clamping the level to 0;
  // otherwise the upper end is left open.
  create.maxLod = state.mip == D3DTEXF_NONE ? 0.0f : VK_LOD_CLAMP_NONE;
  VkSampler sampler = VK_NULL_HANDLE;
  if (vkCreateSampler(m_gpu->Device(), &create, nullptr, &sampler) != VK_SUCCESS) return VK_NULL_HANDLE;
  m_samplers[key] = sampler;
  return sampler;
}

// Finds or builds the pipeline for a request. Everything that is baked into it must also go into
// the key, or a draw would get a pipeline made for other state. The layout needs no entry because
// it follows from the pixel shader, and the render pass follows from the target format. Viewport,
// scissor and blend constants are set while recording and stay out.
VkPipeline CDrawing::Pipeline(const DrawRequest& request, VkRenderPass pass) {
  const CShaderCode* vertex = request.vertexShader ? request.vertexShader : m_fixedVertex.get();
  const CShaderCode* pixel = request.pixelShader ? request.pixelShader : m_fixedPixel.get();
  VkFormatFeatureFlags features = m_gpu->Instance().OptimalFeatures(request.target.format);
  // On a target format that cannot blend, blending is dropped and the draw goes through opaque,
  // where Vulkan would not allow such a pipeline.
  const bool blend = request.blend.enable && (features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT);
  std::string key;
  // Ids identify the shaders in the key, so two different shaders must never share one, or the
  // first one's pipeline would serve both.
  Append(key, vertex->Id());
  Append(key, pixel->Id());
  Append(key, request.target.format);
  Append(key, request.topology);
  for (const VertexElement& element : request.format.elements) {
    // Semantics vary in length; the zero byte marks where one ends, so a longer name cannot be
    // mistaken for a shorter one followed by format bytes.
    key.append(element.semantic).push_back('\0');
    Append(key, element.format);
    Append(key, element.offset);
  }
  Append(key, request.stride);
  Append(key, request.cull);
  Append(key, blend);
  // The factors are keyed only while blending is on. Draws that differ just in unused blend
  // settings share one pipeline.
  if (blend) {
    const BlendState& b = request.blend;
    for (DWORD value :
         {b.source, b.dest, b.op, static_cast<DWORD>(b.separateAlpha), b.sourceAlpha, b.destAlpha, b.opAlpha})
      Append(key, value);
  }
  Append(key, request.blend.writeMask);
  const auto found = m_pipelines.find(key);
  if (found != m_pipelines.end()) return found->second;

  // Each input of the vertex stage reads the field of its semantic, or the
  // defaults when the vertex has no such field: a white diffuse colour, a
  // black specular one, (0, 0, 0, 1) for anything else.
  std::vector<VkVertexInputAttributeDescription> attributes;
  for (const shader::Varying& varying : vertex->Binary().varyings) {
    // Only varyings of direction 0 are vertex inputs; the others need no attribute.
    if (varying.direction != 0) continue;
    // Starts from the default at byte 8 of binding 1. The lines below replace it, first by the
    // colour defaults and then by a real field if the vertex has one; with two fields of the same
    // semantic the later one counts.
    VkVertexInputAttributeDescription attribute{varying.location, 1, VK_FORMAT_R32G32B32A32_SFLOAT, 8};
    if (varying.semantic == "COLOR0") attribute = {varying.location, 1, VK_FORMAT_B8G8R8A8_UNORM, 0};
    if (varying.semantic == "COLOR1") attribute = {varying.location, 1, VK_FORMAT_B8G8R8A8_UNORM, 4};
    for (const VertexElement& element : request.format.elements) {
      if (element.semantic == varying.semantic) attribute = {varying.location, 0, element.format, element.offset};
    }
    attributes.push_back(attribute);
  }
  // Binding 1 has a stride of 0, so each vertex reads the same few bytes of m_defaults however
  // many vertices are drawn.
  const VkVertexInputBindingDescription bindings[2] = {{0, request.stride, VK_VERTEX_INPUT_RATE_VERTEX},
                                                       {1, 0, VK_VERTEX_INPUT_RATE_VERTEX}};
  VkPipelineVertexInputStateCreateInfo input{};
  input.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  input.vertexBindingDescriptionCount = 2;
  input.pVertexBindingDescriptions = bindings;
  input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  input.pVertexAttributeDescriptions = attributes.data();
  VkPipelineInputAssemblyStateCreateInfo assembly{};
  assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  assembly.topology = request.topology;
  VkPipelineViewportStateCreateInfo viewport{};
  viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  // Only the counts are given; the rectangles themselves are dynamic and come from Draw.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo raster{};
  raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  // Direct3D's front faces are clockwise on the screen, and its default
  // culls the counter-clockwise ones.
  raster.frontFace = VK_FRONT_FACE_CLOCKWISE;
  raster.cullMode = request.cull == D3DCULL_CCW  ? VK_CULL_MODE_BACK_BIT
                    : request.cull == D3DCULL_CW ? VK_CULL_MODE_FRONT_BIT
                                                 : VK_CULL_MODE_NONE;
  raster.lineWidth = 1.0f;
  VkPipelineMultisampleStateCreateInfo multisample{};
  multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState attachment{};
  // Direct3D's write mask has red, green, blue and alpha in the bits 1, 2, 4 and 8, the same as
  // Vulkan's, so it passes through without a table.
  attachment.colorWriteMask = request.blend.writeMask & 0xF;
  if (blend) {
    attachment.blendEnable = VK_TRUE;
    BlendFactors(request.blend.source, request.blend.dest, &attachment.srcColorBlendFactor,
                 &attachment.dstColorBlendFactor);
    attachment.colorBlendOp = BlendOp(request.blend.op);
    if (request.blend.separateAlpha) {
      BlendFactors(request.blend.sourceAlpha, request.blend.destAlpha, &attachment.srcAlphaBlendFactor,
                   &attachment.dstAlphaBlendFactor);
      attachment.alphaBlendOp = BlendOp(request.blend.opAlpha);
    } else {
      // Vulkan has separate alpha factors in any case, so without D3D's separate alpha blending
      // the colour settings are repeated for it.
      attachment.srcAlphaBlendFactor = attachment.srcColorBlendFactor;
      attachment.dstAlphaBlendFactor = attachment.dstColorBlendFactor;
      attachment.alphaBlendOp = attachment.colorBlendOp;
    }
  }
  VkPipelineColorBlendStateCreateInfo blending{};
  blending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  blending.attachmentCount = 1;
  blending.pAttachments = &attachment;
  const VkDynamicState dynamics[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                      VK_DYNAMIC_STATE_BLEND_CONSTANTS};
  VkPipelineDynamicStateCreateInfo dynamic{};
  dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamic.dynamicStateCount = 3;
  dynamic.pDynamicStates = dynamics;
  VkPipelineShaderStageCreateInfo stages[2]{};
  stages[0].sType = stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = vertex->Module();
  // The name pointers lead into strings owned by the shader objects, which therefore have to live
  // until the pipeline is created.
  stages[0].pName = vertex->Binary().entryPoint.c_str();
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = pixel->Module();
  stages[1].pName = pixel->Binary().entryPoint.c_str();
  VkGraphicsPipelineCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  create.stageCount = 2;
  create.pStages = stages;
  create.pVertexInputState = &input;
  create.pInputAssemblyState = &assembly;
  create.pViewportState = &viewport;
  create.pRasterizationState = &raster;
  create.pMultisampleState = &multisample;
  create.pColorBlendState = &blending;
  create.pDynamicState = &dynamic;
  // Must come from the same Separate value as the descriptor set that Draw binds, since a set is
  // only compatible with the layout it was made for.
  create.layout = m_layouts[Separate(request)];
  create.renderPass = pass;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (vkCreateGraphicsPipelines(m_gpu->Device(), VK_NULL_HANDLE, 1, &create, nullptr, &pipeline) != VK_SUCCESS)
    return VK_NULL_HANDLE;
  m_pipelines[key] = pipeline;
  return pipeline;
}

// Runs in an order that matters. Cheap checks and clipping come first and take no lock; then the
// cached objects are found, the batch is opened, and only after that is frame memory taken,
// because the frame belongs to the batch. Recording is last, when everything it refers to exists.
HRESULT CDrawing::Draw(const DrawRequest& request) {
  // Comes before the pointer checks, so an empty draw succeeds even with no vertices or target.
  if (request.vertexCount == 0) return D3D_OK;
  if (!request.vertices || request.stride == 0 || !request.target.view) return D3DERR_INVALIDCALL;
  const VertexFormat& format = request.format;
  // The stride may exceed the vertex size, which leaves padding between vertices, but it may not
  // be smaller.
  if (format.size > request.stride) return D3DERR_INVALIDCALL;
  for (const VertexElement& element : format.elements)
    if (element.stream != 0) return D3DERR_INVALIDCALL;  // streams are joined before
  // Without a vertex shader only vertices already in window pixels are drawn.
  if (!request.vertexShader && !format.transformed) return D3DERR_INVALIDCALL;
  // The device's own pixel stage reads its texture as a flat one.
  if (!request.pixelShader && request.textures[0].volume) return D3DERR_NOTAVAILABLE;
  // The alpha test is a step of the device's own pixel stage.
  if (request.pixelShader && request.alphaTest.enable && request.alphaTest.func != D3DCMP_ALWAYS)
    return D3DERR_NOTAVAILABLE;
  const VkFormatFeatureFlags targetFeatures = m_gpu->Instance().OptimalFeatures(request.target.format);
  if (!(targetFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)) return D3DERR_INVALIDCALL;

  // The viewport, within the target; drawing stays inside it and inside
  // the scissor rectangle when that test is on.
  const D3DVIEWPORT9& port = request.viewport;
  const LONG width = static_cast<LONG>(request.target.width), height = static_cast<LONG>(request.target.height);
  RECT clip{static_cast<LONG>(port.X), static_cast<LONG>(port.Y), static_cast<LONG>(port.X + port.Width),
            static_cast<LONG>(port.Y + port.Height)};
  // For a 640 pixel wide target, a viewport at X = 600 with width 100 gives 600 to 700, cut to 640
  // here; a scissor from 0 to 620 then leaves 600 to 620. Left and top need no clamp at zero, as
  // they start from unsigned values and the scissor can only raise them.
  clip.right = std::min(clip.right, width);
  clip.bottom = std::min(clip.bottom, height);
  if (request.scissorTest) {
    clip.left = std::max(clip.left, request.scissor.left);
    clip.top = std::max(clip.top, request.scissor.top);
    clip.right = std::min(clip.right, request.scissor.right);
    clip.bottom = std::min(clip.bottom, request.scissor.bottom);
  }
  // Nothing visible is a success, not an error. The test also keeps the later code valid: the
  // scissor extents are cast to unsigned, and the viewport size is a divisor in the built-in
  // stage's constants.
  if (clip.left >= clip.right || clip.top >= clip.bottom || port.Width == 0 || port.Height == 0) return D3D_OK;

  // Held to the end of the draw: it covers the caches, m_frame and the positions within the frame.
  std::lock_guard guard(m_lock);
  VkDevice device = m_gpu->Device();
  VkRenderPass pass = RenderPass(request.target.format);
  if (!pass) return D3DERR_DRIVERINTERNALERROR;
  VkPipeline pipeline = Pipeline(request, pass);
  if (!pipeline) return D3DERR_DRIVERINTERNALERROR;

  // What the draw reads lives in the batch's frame until the batch has run.
  const auto gpuHold = m_gpu->Hold();
  const std::uint64_t batch = m_gpu->OpenBatch();
  if (!batch) return D3DERR_DRIVERINTERNALERROR;
  // The first draw of a batch gets a fresh frame. m_frame may still point to the previous batch's
  // frame after Recycle has put it on the free list, so the batch number, not the pointer, tells
  // whether it can be used.
  if (!m_frame || m_frameBatch != batch) {
    m_frame = TakeFrame();
    m_frameBatch = batch;
    // The callback holds its own share of the frame, which keeps it alive after m_frame moves on.
    // It also captures `this`, so it has to run before the object is gone; the destructor flushes
    // and waits for that.
    m_gpu->AfterBatch(batch, [this, frame = m_frame] { Recycle(frame); });
  }
  DrawFrame& frame = *m_frame;
  // Widened before multiplying, because count times stride can exceed 32 bits.
  const VkDeviceSize bytes = static_cast<VkDeviceSize>(request.vertexCount) * request.stride;
  Slice vertices, pixelConstants, vertexConstants;
  // A constant register is four floats, hence 16 bytes. What was taken when a later step fails is
  // not returned; it comes back when the frame is recycled.
  if (!Take(frame, bytes, &vertices) || !Take(frame, kPixelConstantRegisters * 16, &pixelConstants) ||
      !Take(frame, kVertexConstantRegisters * 16, &vertexConstants))
    return D3DERR_OUTOFVIDEOMEMORY;
  // The vertices are copied, so the caller may change or free its own memory as soon as Draw
  // returns.
  std::memcpy(vertices.bytes, request.vertices, static_cast<std::size_t>(bytes));

  // Constants: the program's for its shaders; the device's own stages take
  // the viewport and the texture stage's weights.
  if (request.vertexShader) {
    std::memcpy(vertexConstants.bytes, request.vertexConstants, kVertexConstantRegisters * 16);
  } else {
    // Factors to turn window pixels into clip space, which spans 2 units. In a viewport 640 wide
    // at X = 0 the first is 2 / 640 = 0.003125, and pixel 320 times that is 1, the middle of the
    // span.
    const float viewport[4] = {2.0f / static_cast<float>(port.Width), 2.0f / static_cast<float>(port.Height),
                               static_cast<float>(port.X), static_cast<float>(port.Y)};
    std::memcpy(vertexConstants.bytes, viewport, sizeof viewport);
  }
  if (request.pixelShader) {
    std::memcpy(pixelConstants.bytes, request.pixelConstants, kPixelConstantRegisters * 16);
  } else {
    // Row 0 holds the colour operation and row 1 the alpha one, rows 2 and 3 the colour arguments,
    // 4 and 5 the alpha arguments, 6 the texture factor and 7 the alpha test. The order is a
    // contract with the built-in pixel shader.
    float weights[8][4] = {};
    TextureStage stage = request.stage;
    // A disabled colour operation disables the alpha one too.
    if (stage.colorOp == D3DTOP_DISABLE) stage.alphaOp = D3DTOP_DISABLE;
    if (!request.textures[0].view) {
      // Without a texture the stage leaves the texture out: an operation
      // on the texture and another argument gives that argument, one on the
      // texture alone the diffuse colour (so an untextured shape keeps the
      // colour and the translucency its vertices give).
      const auto untextured = [](DWORD* op, DWORD* arg1, DWORD* arg2) {
        const bool first = (*arg1 & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
        const bool second = (*arg2 & D3DTA_SELECTMASK) == D3DTA_TEXTURE;
        // An operation that is off or does not name the texture stays as it is.
        if (*op == D3DTOP_DISABLE || (!first && !second)) return;
        // True when the result would rest on the texture alone: the selected argument is the
        // texture, or both arguments of a two-argument operation are. Modulating texture and
        // diffuse fails this test and becomes D3DTOP_SELECTARG2, the diffuse argument. A select
        // whose unused argument is the texture is left unchanged.
        if (*op == D3DTOP_SELECTARG1 ? first : *op == D3DTOP_SELECTARG2 ? second : first && second) {
          *op = D3DTOP_SELECTARG1;
          *arg1 = D3DTA_DIFFUSE;
        } else if (*op != D3DTOP_SELECTARG1 && *op != D3DTOP_SELECTARG2) {
          *op = first ? D3DTOP_SELECTARG2 : D3DTOP_SELECTARG1;
        }
      };
      untextured(&stage.colorOp, &stage.colorArg1, &stage.colorArg2);
      untextured(&stage.alphaOp, &stage.alphaArg1, &stage.alphaArg2);
    }
    StageWeights(stage.colorOp, stage.colorArg1, stage.colorArg2, weights[0], weights[2], weights[3]);
    StageWeights(stage.alphaOp, stage.alphaArg1, stage.alphaArg2, weights[1], weights[4], weights[5]);
    const D3DCOLOR factor = request.textureFactor;
    // A D3DCOLOR has alpha in its top byte, while the shader takes red first: 0x80FF0000 becomes
    // 1, 0, 0 and about 0.5.
    weights[6][0] = static_cast<float>((factor >> 16) & 0xFF) / 255.0f;
    weights[6][1] = static_cast<float>((factor >> 8) & 0xFF) / 255.0f;
    weights[6][2] = static_cast<float>(factor & 0xFF) / 255.0f;
    weights[6][3] = static_cast<float>(factor >> 24) / 255.0f;
    // The alpha test as the comparisons that pass: less, equal, greater.
    const DWORD func = request.alphaTest.enable ? request.alphaTest.func : static_cast<DWORD>(D3DCMP_ALWAYS);
    // D3DCMP_GREATEREQUAL yields 0, 1, 1 for less, equal and greater, and D3DCMP_NEVER three
    // zeros. A value outside the eight comparisons passes everything, just as D3DCMP_ALWAYS does.
    const bool less = func == D3DCMP_LESS || func == D3DCMP_LESSEQUAL || func == D3DCMP_NOTEQUAL ||
                      func == D3DCMP_ALWAYS || func < D3DCMP_NEVER || func > D3DCMP_ALWAYS;
    const bool equal = func == D3DCMP_EQUAL || func == D3DCMP_LESSEQUAL || func == D3DCMP_GREATEREQUAL ||
                       func == D3DCMP_ALWAYS || func < D3DCMP_NEVER || func > D3DCMP_ALWAYS;
    const bool greater = func == D3DCMP_GREATER || func == D3DCMP_GREATEREQUAL || func == D3DCMP_NOTEQUAL ||
                         func == D3DCMP_ALWAYS || func < D3DCMP_NEVER || func > D3DCMP_ALWAYS;
    weights[7][0] = less ? 1.0f : 0.0f;
    weights[7][1] = equal ? 1.0f : 0.0f;
    weights[7][2] = greater ? 1.0f : 0.0f;
    // Stays on the 0 to 255 scale, unlike the colours above, which are divided by 255.
    weights[7][3] = static_cast<float>(request.alphaTest.reference & 0xFF);
    std::memcpy(pixelConstants.bytes, weights, sizeof weights);
  }

  const int separate = Separate(request);
  const VkDescriptorSet set = AllocateSet(frame, separate);
  if (!set) return D3DERR_DRIVERINTERNALERROR;
  VkDescriptorImageInfo images[kSamplerCount]{};
  // Each slot is filled, including those the shader does not read, because the single write below
  // covers the whole range and needs a valid view and sampler in every entry.
  for (std::uint32_t i = 0; i < kSamplerCount; ++i) {
    // A texture of another shape than the shader's sampler reads as unset.
    const bool volume = request.pixelShader && request.pixelShader->ReadsVolume(i);
    // The built-in stage expects flat textures, so `volume` is false without a pixel shader. A
    // mismatch is replaced by an empty image and takes the placeholder path.
    const DrawImage texture = request.textures[i].volume == volume ? request.textures[i] : DrawImage{};
    const bool linear = texture.view && (m_gpu->Instance().OptimalFeatures(texture.format) &
                                         VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT);
    // The placeholders have a format that filters linearly, so an empty slot does not force the
    // sampler down to nearest.
    images[i].sampler = Sampler(request.samplers[i], linear || !texture.view);
    images[i].imageView = texture.view          ? texture.view
                          : volume              ? m_blackVolumeView
                          : request.pixelShader ? m_blackView
                                                : m_whiteView;
    images[i].imageLayout = VK_IMAGE_LAYOUT_GENERAL;
    if (!images[i].sampler) return D3DERR_DRIVERINTERNALERROR;
  }
  const VkDescriptorBufferInfo constants[2] = {
      {pixelConstants.buffer, pixelConstants.offset, kPixelConstantRegisters * 16},
      {vertexConstants.buffer, vertexConstants.offset, kVertexConstantRegisters * 16}};
  VkWriteDescriptorSet writes[4]{};
  for (VkWriteDescriptorSet& write : writes) {
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  }
  VkWriteDescriptorSet& samplers = writes[3];
  samplers = writes[0];
  writes[0].dstBinding = 0;
  // The write starts at binding 0 with a count above that binding's own size of 1; Vulkan carries
  // the rest on to the next bindings. This works only while they are consecutive and share type
  // and stage.
  writes[0].descriptorCount = kSamplerCount;
  writes[0].descriptorType = separate ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  // The same array serves both layouts. A combined write reads sampler and view from it; in the
  // separate layout this write uses the views and the fourth one the samplers.
  writes[0].pImageInfo = images;
  writes[1].dstBinding = kPixelConstantBinding;
  writes[1].pBufferInfo = &constants[0];
  writes[2].dstBinding = kVertexConstantBinding;
  writes[2].pBufferInfo = &constants[1];
  samplers.dstBinding = kSeparateSamplerBinding;
  samplers.descriptorCount = kSamplerCount;
  samplers.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
  samplers.pImageInfo = images;
  // The combined layout has no separate sampler bindings, so the fourth write is left out for it.
  vkUpdateDescriptorSets(device, separate ? 4 : 3, writes, 0, nullptr);

  VkFramebufferCreateInfo framebufferInfo{};
  framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  framebufferInfo.renderPass = pass;
  framebufferInfo.attachmentCount = 1;
  framebufferInfo.pAttachments = &request.target.view;
  framebufferInfo.width = request.target.width;
  framebufferInfo.height = request.target.height;
  framebufferInfo.layers = 1;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  if (vkCreateFramebuffer(device, &framebufferInfo, nullptr, &framebuffer) != VK_SUCCESS)
    return D3DERR_OUTOFVIDEOMEMORY;
  // Handed to the frame before recording, so Recycle destroys it after the batch has run, whether
  // or not Record succeeds.
  frame.framebuffers.push_back(framebuffer);

  // The lambda refers to locals of this call, so it must be finished when Record returns.
  const bool ran = m_gpu->Record([&](VkCommandBuffer commands) {
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    // Covers the whole target; the scissor rectangle is what limits the pixels drawn.
    begin.renderArea = {{0, 0}, {request.target.width, request.target.height}};
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    // Direct3D 9 puts pixel centres on whole coordinates, Vulkan (and
    // Direct3D 11) half a pixel further: the viewport moves by that half.
    const float shift = request.wholePixelCentres ? 0.5f : 0.0f;
    VkViewport view{static_cast<float>(port.X) + shift, static_cast<float>(port.Y) + shift,
                    static_cast<float>(port.Width),     static_cast<float>(port.Height),
                    std::clamp(port.MinZ, 0.0f, 1.0f),  std::clamp(port.MaxZ, 0.0f, 1.0f)};
    // A program's vertex stage gives Direct3D's clip space, whose y points
    // up, where Vulkan's points down: the viewport turns it over.
    if (request.vertexShader) {
      // A negative height turns the picture over, and the origin moves to the bottom edge to
      // match. A viewport at y = 0.5 with height 480 becomes y = 480.5 with height -480.
      view.y += view.height;
      view.height = -view.height;
    }
    vkCmdSetViewport(commands, 0, 1, &view);
    // Uses the clipped rectangle in whole pixels, without the half-pixel shift, so drawing keeps
    // to the viewport's own pixels.
    const VkRect2D scissor{
        {clip.left, clip.top},
        {static_cast<std::uint32_t>(clip.right - clip.left), static_cast<std::uint32_t>(clip.bottom - clip.top)}};
    vkCmdSetScissor(commands, 0, 1, &scissor);
    const D3DCOLOR f = request.blend.factor;
    const float constantsColor[4] = {static_cast<float>((f >> 16) & 0xFF) / 255.0f,
                                     static_cast<float>((f >> 8) & 0xFF) / 255.0f,
                                     static_cast<float>(f & 0xFF) / 255.0f, static_cast<float>(f >> 24) / 255.0f};
    vkCmdSetBlendConstants(commands, constantsColor);
    // The order matches the pipeline's bindings: 0 for the program's vertices, 1 for the defaults
    // of missing fields.
    const VkBuffer buffers[2] = {vertices.buffer, m_defaults->Buffer()};
    const VkDeviceSize offsets[2] = {vertices.offset, 0};
    vkCmdBindVertexBuffers(commands, 0, 2, buffers, offsets);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, m_layouts[separate], 0, 1, &set, 0, nullptr);
    vkCmdDraw(commands, request.vertexCount, 1, 0, 0);
    vkCmdEndRenderPass(commands);
  });
  return ran ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

// Takes the frame returned last, or makes an empty one that gains chunks and pools as draws need
// them. Called with m_lock held, so the order is m_lock first, then m_framesLock.
std::shared_ptr<DrawFrame> CDrawing::TakeFrame() {
  std::lock_guard guard(m_framesLock);
  if (m_freeFrames.empty()) return std::make_shared<DrawFrame>();
  std::shared_ptr<DrawFrame> frame = std::move(m_freeFrames.back());
  m_freeFrames.pop_back();
  return frame;
}

// May run only once the GPU is done with the batch, because it destroys framebuffers and resets
// pools that the commands used. It takes m_framesLock and never m_lock, so it does not have to
// wait for a draw in progress.
void CDrawing::Recycle(const std::shared_ptr<DrawFrame>& frame) {
  VkDevice device = m_gpu->Device();
  for (VkFramebuffer framebuffer : frame->framebuffers) vkDestroyFramebuffer(device, framebuffer, nullptr);
  frame->framebuffers.clear();
  // A reset gives back the pool's sets in one go. The handles kept from earlier draws are invalid
  // from here on, while pool and memory remain for reuse.
  for (VkDescriptorPool pool : frame->pools) vkResetDescriptorPool(device, pool, 0);
  // Rewinding the positions is what makes the chunks free again; their old contents are simply
  // overwritten.
  frame->pool = 0;
  frame->chunk = 0;
  frame->used = 0;
  // Locked only for the list, and after the cleaning, so another thread can never pick up a frame
  // that is half reset.
  std::lock_guard guard(m_framesLock);
  m_freeFrames.push_back(frame);
}

bool CDrawing::Take(DrawFrame& frame, VkDeviceSize bytes, Slice* slice) {
  // Uniform buffers are bound at offsets of this alignment.
  constexpr VkDeviceSize kAlign = 256;
  constexpr VkDeviceSize kChunk = 4u << 20;
  // Rounds up to the next multiple of 256, with 256 as the least: 100 gives 256, 300 gives 512 and
  // 0 gives 256. Since each size is a multiple, the offsets after it stay aligned.
  bytes = std::max<VkDeviceSize>((bytes + kAlign - 1) & ~(kAlign - 1), kAlign);
  // Moves on when the rest of a chunk is too small. What is left there is not used until the frame
  // is recycled, as the position only goes forward.
  while (frame.chunk < frame.chunks.size() && frame.used + bytes > frame.chunks[frame.chunk]->Size()) {
    ++frame.chunk;
    frame.used = 0;
  }
  if (frame.chunk == frame.chunks.size()) {
    // A request above 4 MiB gets a chunk of its own size, so one large draw does not fail. The
    // chunk stays with the frame afterwards.
    std::unique_ptr<CHostBuffer> chunk = CHostBuffer::Create(
        m_gpu, std::max(bytes, kChunk), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
    if (!chunk) return false;
    frame.chunks.push_back(std::move(chunk));
    frame.used = 0;
  }
  CHostBuffer& chunk = *frame.chunks[frame.chunk];
  *slice = {chunk.Buffer(), frame.used, chunk.Bytes() + frame.used};
  frame.used += bytes;
  return true;
}

// Tries the frame's current pool, and when it is full goes on to the next, adding one at the end
// of the list. frame.pool stays where it succeeded, so full pools are not tried again before
// Recycle.
VkDescriptorSet CDrawing::AllocateSet(DrawFrame& frame, int separate) {
  constexpr std::uint32_t kSets = 64;
  VkDevice device = m_gpu->Device();
  for (;; ++frame.pool) {
    if (frame.pool == frame.pools.size()) {
      // Room for 64 sets of either layout: a set takes kSamplerCount combined entries, or as many
      // images and as many samplers, and two uniform buffers in both cases. Draws of the two kinds
      // can thus mix in one pool.
      const VkDescriptorPoolSize sizes[4] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kSamplerCount * kSets},
                                             {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kSamplerCount * kSets},
                                             {VK_DESCRIPTOR_TYPE_SAMPLER, kSamplerCount * kSets},
                                             {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2 * kSets}};
      VkDescriptorPoolCreateInfo poolInfo{};
      poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
      poolInfo.maxSets = kSets;
      poolInfo.poolSizeCount = 4;
      poolInfo.pPoolSizes = sizes;
      VkDescriptorPool pool = VK_NULL_HANDLE;
      if (vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
      frame.pools.push_back(pool);
    }
    VkDescriptorSetAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocate.descriptorPool = frame.pools[frame.pool];
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &m_setLayouts[separate];
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VkResult result = vkAllocateDescriptorSets(device, &allocate, &set);
    if (result == VK_SUCCESS) return set;
    // Only an exhausted or fragmented pool is worth another try with the next one. Any other
    // error, such as a lost device, would repeat, so it ends the search.
    if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) return VK_NULL_HANDLE;
  }
}

}  // namespace qmv::platform::d3d9
