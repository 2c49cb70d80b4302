// The compiled-shader blob that D3DCompile produces and the Direct3D
// runtimes take: SPIR-V with what a Direct3D 9 device needs to bind it.
// It starts with the Direct3D 9 version token (0xFFFF0300 for ps_3_0,
// 0xFFFE0200 for vs_2_0, and for the 4.0 profiles the same form with their
// numbers), so code that reads a shader's version from its first word
// still can. All integers are little-endian 32-bit words:
//   version token, "QSPV", format (1), stage (0 pixel, 1 vertex),
//   sampler mask (bit n: sampler register sn is read), constant bytes
//   (size of the c-register block), entry point (length, bytes padded to
//   a word), count of varyings then each as direction (0 in, 1 out),
//   location, semantic (length, bytes padded), count of SPIR-V words
//   then the words. Nothing may follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qmv::platform::shader {

enum class Stage : std::uint32_t { Pixel = 0, Vertex = 1 };

struct Varying {
  std::uint32_t direction = 0;  // 0 input, 1 output
  std::uint32_t location = 0;
  std::string semantic;  // upper case, with its index: "TEXCOORD0", "COLOR0", "SV_TARGET0"
};

struct ShaderBinary {
  std::uint32_t versionToken = 0;
  Stage stage = Stage::Pixel;
  std::uint32_t samplerMask = 0;
  std::uint32_t constantBytes = 0;
  std::string entryPoint;
  std::vector<Varying> varyings;
  std::vector<std::uint32_t> spirv;

  unsigned Major() const { return (versionToken >> 8) & 0xFF; }
  unsigned Minor() const { return versionToken & 0xFF; }
};

// Descriptor bindings the compiler gives: sampler register sn is binding n
// (also for a 4.0 profile's texture tn), the c-register block (or cbuffer
// b0) is binding kConstantBinding of set 0.
constexpr std::uint32_t kMaxSamplers = 16;
constexpr std::uint32_t kConstantBinding = 16;
constexpr std::uint32_t kMagic = 0x56505351;  // "QSPV"
constexpr std::uint32_t kFormat = 1;

std::vector<std::uint8_t> WriteShaderBinary(const ShaderBinary& binary);
// False for anything not exactly a well-formed blob: cache files and blobs
// handed in by callers are outside input.
bool ReadShaderBinary(const void* data, std::size_t size, ShaderBinary* binary);
// The size in bytes of the blob that starts at `words`, read from its own
// counts (Direct3D 9 takes shaders without their size), looking at no more
// than `limit` words; 0 when it is not such a blob.
std::size_t MeasureShaderBinary(const std::uint32_t* words, std::size_t limit);

}  // namespace qmv::platform::shader
