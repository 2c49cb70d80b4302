/*
 * Turns a compiled shader blob into a Vulkan module that can be paired with another stage. Create
 * reads the blob, maps the varyings between the stages to locations by their semantics, patches a
 * copy of the SPIR-V words with Relocate, makes the module from that copy, and has VolumeBindings
 * note which bindings want a 3D view. The binary and blob kept beside the module stay unpatched.
 * The only state shared between shaders here is the id counter, which is atomic.
 */
#include "platform/d3d9/Shader.h"

#include <cctype>
#include <map>

namespace qmv::platform::d3d9 {
namespace {

// Opcodes, decorations and storage classes by their SPIR-V numbers. An instruction's first word
// holds its length in words in the high half and its opcode in the low half, and the first
// instruction follows a header of five words.
constexpr std::uint32_t kOpTypeImage = 25;
constexpr std::uint32_t kOpTypeSampledImage = 27;
constexpr std::uint32_t kOpTypePointer = 32;
constexpr std::uint32_t kOpVariable = 59;
constexpr std::uint32_t kOpDecorate = 71;
constexpr std::uint32_t kDecorationLocation = 30;
constexpr std::uint32_t kDecorationBinding = 33;
constexpr std::uint32_t kDecorationBuiltIn = 11;
constexpr std::uint32_t kBuiltInPosition = 0;
constexpr std::uint32_t kStorageUniformConstant = 0;
constexpr std::uint32_t kStorageInput = 1;
constexpr std::uint32_t kStorageOutput = 3;
constexpr std::uint32_t kHeaderWords = 5;
constexpr std::uint32_t kDim3D = 2;

std::atomic<std::uint64_t> g_nextId{1};

// Rewrites the module's Location decorations of the variables of one storage
// class by `moves` (old location → new), and for a vertex shader the
// constant block's binding and the output at `position` (a Direct3D 9
// POSITION output, which the front end leaves a plain varying), which
// becomes the built-in position. False for a module whose instructions do
// not add up.
bool Relocate(std::vector<std::uint32_t>& words, std::uint32_t storage,
              const std::map<std::uint32_t, std::uint32_t>& moves, bool vertex, int position) {
  // SPIR-V puts decorations ahead of the variables they name, so a first pass learns each
  // variable's storage class and a second does the rewriting.
  std::map<std::uint32_t, std::uint32_t> storageOf;
  for (std::size_t at = kHeaderWords; at < words.size();) {
    const std::uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
    // A zero length would loop for ever and one past the end would read outside the module; the
    // second pass relies on this check and doesn't repeat it.
    if (count == 0 || at + count > words.size()) return false;
    if (op == kOpVariable && count >= 4) storageOf[words[at + 2]] = words[at + 3];
    at += count;
  }
  for (std::size_t at = kHeaderWords; at < words.size();) {
    const std::uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
    if (op == kOpDecorate && count >= 4) {
      const auto kind = storageOf.find(words[at + 1]);
      if (words[at + 2] == kDecorationLocation && kind != storageOf.end() && kind->second == storage) {
        const auto move = moves.find(words[at + 3]);
        // The position is tested before moves, since Create enters it there too. Location n and
        // BuiltIn Position both take one decoration word and one operand, so the instruction is
        // rewritten in place.
        if (vertex && position >= 0 && words[at + 3] == static_cast<std::uint32_t>(position)) {
          words[at + 2] = kDecorationBuiltIn;
          words[at + 3] = kBuiltInPosition;
        } else if (move != moves.end()) {
          words[at + 3] = move->second;
        }
      } else if (vertex && words[at + 2] == kDecorationBinding && words[at + 3] == kPixelConstantBinding) {
        // Moving the vertex stage's constants from binding 16 to 17 lets the blocks of both stages
        // sit in one descriptor set.
        words[at + 3] = kVertexConstantBinding;
      }
    }
    at += count;
  }
  return true;
}

// The bindings (below 32) whose variables are 3D images or samplers of
// them: a draw must give those a 3D view.
std::uint32_t VolumeBindings(const std::vector<std::uint32_t>& words) {
  std::map<std::uint32_t, bool> volumeTypes;  // image and sampled-image type ids: 3D or not
  std::map<std::uint32_t, std::uint32_t> pointee, bindings;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> variables;  // id, pointer type
  // Types, variables and decorations are only gathered here and joined after the loop, because a
  // binding is met before its variable's type is known.
  for (std::size_t at = kHeaderWords; at < words.size();) {
    const std::uint32_t count = words[at] >> 16, op = words[at] & 0xFFFF;
    if (count == 0 || at + count > words.size()) return 0;
    if (op == kOpTypeImage && count >= 4) volumeTypes[words[at + 1]] = words[at + 3] == kDim3D;
    if (op == kOpTypeSampledImage && count >= 3) {
      const auto image = volumeTypes.find(words[at + 2]);
      volumeTypes[words[at + 1]] = image != volumeTypes.end() && image->second;
    }
    if (op == kOpTypePointer && count >= 4 && words[at + 2] == kStorageUniformConstant)
      pointee[words[at + 1]] = words[at + 3];
    if (op == kOpVariable && count >= 4 && words[at + 3] == kStorageUniformConstant)
      variables.emplace_back(words[at + 2], words[at + 1]);
    if (op == kOpDecorate && count >= 4 && words[at + 2] == kDecorationBinding) bindings[words[at + 1]] = words[at + 3];
    at += count;
  }
  std::uint32_t mask = 0;
  // Follows variable to pointer to type; for example, a 3D sampler at binding 2 sets bit 2, adding
  // 4 to the mask.
  for (const auto& [id, pointer] : variables) {
    const auto binding = bindings.find(id);
    const auto type = pointee.find(pointer);
    if (binding == bindings.end() || type == pointee.end() || binding->second >= 32) continue;
    const auto volume = volumeTypes.find(type->second);
    if (volume != volumeTypes.end() && volume->second) mask |= 1u << binding->second;
  }
  return mask;
}

}  // namespace

// "TEXCOORD3" gives 3 and "COLOR1" gives 9, while "TEXCOORD8" and a bare "TEXCOORD" have no fixed
// place and get the fallback.
std::uint32_t VaryingLocation(const std::string& semantic, std::uint32_t fallback) {
  const auto indexAfter = [&](const char* prefix) -> int {
    const std::size_t length = std::char_traits<char>::length(prefix);
    if (semantic.size() <= length || semantic.compare(0, length, prefix) != 0) return -1;
    int index = 0;
    for (std::size_t i = length; i < semantic.size(); ++i) {
      // Stopping once index passes 100 keeps the product below from overflowing on a long run of
      // digits.
      if (!std::isdigit(static_cast<unsigned char>(semantic[i])) || index > 100) return -1;
      index = index * 10 + (semantic[i] - '0');
    }
    return index;
  };
  const int texture = indexAfter("TEXCOORD");
  if (texture >= 0 && texture < 8) return static_cast<std::uint32_t>(texture);
  const int color = indexAfter("COLOR");
  if (color >= 0 && color < 2) return 8 + static_cast<std::uint32_t>(color);
  return fallback;
}

std::shared_ptr<CShaderCode> CShaderCode::Create(std::shared_ptr<CVulkanDevice> gpu, const void* blob, std::size_t size,
                                                 shader::Stage stage) {
  std::shared_ptr<CShaderCode> result(new CShaderCode);
  if (!shader::ReadShaderBinary(blob, size, &result->m_binary) || result->m_binary.stage != stage) return nullptr;
  result->m_gpu = gpu;
  result->m_blob.assign(static_cast<const std::uint8_t*>(blob), static_cast<const std::uint8_t*>(blob) + size);
  const bool vertex = stage == shader::Stage::Vertex;
  // A pixel shader's inputs and a vertex shader's outputs move to their
  // semantic's place; others keep theirs past the semantic places.
  const std::uint32_t moved = vertex ? 1u : 0u;
  std::map<std::uint32_t, std::uint32_t> moves;
  int position = -1;
  for (const shader::Varying& varying : result->m_binary.varyings) {
    if (varying.direction != moved) continue;
    if (vertex && (varying.semantic == "POSITION0" || varying.semantic == "POSITION"))
      position = static_cast<int>(varying.location);
    // A semantic without a fixed place goes to 10 or above: location 2 becomes 12, and the cap at
    // 5 keeps the result within 15.
    moves[varying.location] = VaryingLocation(varying.semantic, 10 + std::min<std::uint32_t>(varying.location, 5));
  }
  std::vector<std::uint32_t> words = result->m_binary.spirv;
  if (!Relocate(words, vertex ? kStorageOutput : kStorageInput, moves, vertex, position)) return nullptr;
  VkShaderModuleCreateInfo create{};
  create.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  create.codeSize = words.size() * 4;
  create.pCode = words.data();
  if (vkCreateShaderModule(gpu->Device(), &create, nullptr, &result->m_module) != VK_SUCCESS) {
    // Keeps the destructor from destroying a handle that was never made.
    result->m_module = VK_NULL_HANDLE;
    return nullptr;
  }
  result->m_volumes = VolumeBindings(words);
  result->m_id = g_nextId++;
  return result;
}

CShaderCode::~CShaderCode() {
  if (m_module != VK_NULL_HANDLE) vkDestroyShaderModule(m_gpu->Device(), m_module, nullptr);
}

}  // namespace qmv::platform::d3d9
