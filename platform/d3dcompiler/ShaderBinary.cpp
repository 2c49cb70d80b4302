/*
 * Turns a ShaderBinary into the flat little-endian blob and back, and works out a blob's length
 * from its own counts. The writer and the reader must take the fields in the same order; the
 * measuring walk follows that layout too, but checks only the magic word and the counts. The
 * reader moves one cursor forward, stops at the first field that does not fit or is out of range,
 * and replaces the caller's object only once the whole blob has passed.
 */
#include "platform/d3dcompiler/ShaderBinary.h"

#include <cstring>

#include "platform/d3dcompiler/PutWord.h"

namespace qmv::platform::shader {
namespace {

// Padding goes by the length of the whole buffer, which works because only whole words precede a
// text. "TEXCOORD0" takes 4 + 9 + 3 = 16 bytes.
void PutText(std::vector<std::uint8_t>& out, const std::string& text) {
  PutWord(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
  while (out.size() % 4 != 0) out.push_back(0);
}

// m_at never passes m_size, so m_size - m_at cannot wrap; the bounds checks rely on that.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  bool Word(std::uint32_t* value) {
    if (m_size - m_at < 4) return false;
    *value = static_cast<std::uint32_t>(m_data[m_at]) | static_cast<std::uint32_t>(m_data[m_at + 1]) << 8 |
             static_cast<std::uint32_t>(m_data[m_at + 2]) << 16 | static_cast<std::uint32_t>(m_data[m_at + 3]) << 24;
    m_at += 4;
    return true;
  }
  bool Text(std::string* text) {
    std::uint32_t length = 0;
    if (!Word(&length) || length > m_size - m_at) return false;
    // Rounds up to whole words, 9 to 12. The second check is needed because a text may fit where
    // its padding does not.
    const std::size_t padded = (static_cast<std::size_t>(length) + 3) & ~static_cast<std::size_t>(3);
    if (padded > m_size - m_at) return false;
    text->assign(reinterpret_cast<const char*>(m_data + m_at), length);
    if (text->find('\0') != std::string::npos) return false;
    m_at += padded;
    return true;
  }
  std::size_t Left() const { return m_size - m_at; }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

}  // namespace

std::vector<std::uint8_t> WriteShaderBinary(const ShaderBinary& binary) {
  std::vector<std::uint8_t> out;
  PutWord(out, binary.versionToken);
  PutWord(out, kMagic);
  PutWord(out, kFormat);
  PutWord(out, static_cast<std::uint32_t>(binary.stage));
  PutWord(out, binary.samplerMask);
  PutWord(out, binary.constantBytes);
  PutText(out, binary.entryPoint);
  PutWord(out, static_cast<std::uint32_t>(binary.varyings.size()));
  for (const Varying& varying : binary.varyings) {
    PutWord(out, varying.direction);
    PutWord(out, varying.location);
    PutText(out, varying.semantic);
  }
  PutWord(out, static_cast<std::uint32_t>(binary.spirv.size()));
  for (std::uint32_t word : binary.spirv) PutWord(out, word);
  return out;
}

bool ReadShaderBinary(const void* data, std::size_t size, ShaderBinary* binary) {
  if (!data || !binary) return false;
  Reader in(static_cast<const std::uint8_t*>(data), size);
  ShaderBinary result;
  std::uint32_t magic = 0, format = 0, stage = 0, count = 0;
  if (!in.Word(&result.versionToken) || !in.Word(&magic) || magic != kMagic || !in.Word(&format) || format != kFormat ||
      !in.Word(&stage) || stage > 1)
    return false;
  result.stage = static_cast<Stage>(stage);
  // The token's high half must agree with the stage: 0xFFFF0300 gives 0xFFFF for pixel, 0xFFFE0200
  // gives 0xFFFE for vertex.
  const std::uint32_t kind = result.versionToken >> 16;
  if (kind != (result.stage == Stage::Pixel ? 0xFFFFu : 0xFFFEu)) return false;
  if (!in.Word(&result.samplerMask) || result.samplerMask >> kMaxSamplers != 0) return false;
  // 4096 float4 registers is the most a cbuffer holds.
  if (!in.Word(&result.constantBytes) || result.constantBytes > 4096 * 16) return false;
  if (!in.Text(&result.entryPoint) || result.entryPoint.empty()) return false;
  // Each varying takes at least three words.
  if (!in.Word(&count) || count > in.Left() / 12) return false;
  // The count was held against the bytes left first, so a damaged one cannot ask for a huge
  // allocation.
  result.varyings.resize(count);
  for (Varying& varying : result.varyings) {
    if (!in.Word(&varying.direction) || varying.direction > 1 || !in.Word(&varying.location) ||
        varying.location >= 32 || !in.Text(&varying.semantic))
      return false;
  }
  // A SPIR-V module has at least its five header words and starts with the magic number.
  if (!in.Word(&count) || count < 5 || count != in.Left() / 4 || in.Left() % 4 != 0) return false;
  result.spirv.resize(count);
  // The results need no check, as count is exactly the number of words left.
  for (std::uint32_t& word : result.spirv) in.Word(&word);
  if (result.spirv[0] != 0x07230203u) return false;
  *binary = std::move(result);
  return true;
}

std::size_t MeasureShaderBinary(const std::uint32_t* words, std::size_t limit) {
  if (!words) return 0;
  // Words are read one at a time, never past `limit`, and every count is
  // bounded by what is left, so a damaged blob ends the walk early.
  std::size_t at = 0;
  const auto next = [&](std::uint32_t* word) {
    if (at >= limit) return false;
    *word = words[at++];
    return true;
  };
  const auto skipText = [&]() {
    std::uint32_t length = 0;
    if (!next(&length) || length > 4096) return false;
    // The cap of 4096 above keeps length + 3 from overflowing.
    const std::size_t skip = (length + 3) / 4;
    if (skip > limit - at) return false;
    at += skip;
    return true;
  };
  std::uint32_t word = 0, count = 0;
  if (!next(&word) || !next(&word) || word != kMagic) return 0;
  // Steps over format, stage, sampler mask and constant bytes without judging them.
  for (int i = 0; i < 4; ++i)
    if (!next(&word)) return 0;
  if (!skipText() || !next(&count) || count > 4096) return 0;
  for (std::uint32_t i = 0; i < count; ++i)
    if (!next(&word) || !next(&word) || !skipText()) return 0;
  if (!next(&count) || count > limit - at) return 0;
  // `at` counts words and stands just past the SPIR-V count. With entry point "main", no varyings
  // and 5 SPIR-V words it is 10, so the blob has (10 + 5) * 4 = 60 bytes.
  return (at + count) * 4;
}

}  // namespace qmv::platform::shader
