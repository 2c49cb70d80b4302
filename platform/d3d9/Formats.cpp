/*
 * Plain lookups on a format code, with no state: one turns a Direct3D format into the Vulkan
 * format that can hold its bits, and the other two test a code against short lists. Direct3D names
 * channels from the high bits of a little-endian word, while Vulkan's unpacked names follow the
 * bytes in memory, so A8R8G8B8, stored as B, G, R, A, becomes B8G8R8A8. Where several Direct3D
 * formats share one Vulkan format, the swizzle that SamplingComponents picks tells them apart when
 * they are sampled.
 */
#include "platform/d3d9/Formats.h"

namespace qmv::platform::d3d9 {

// Tries the enumerated formats first, then the FOURCC codes, which are compared as plain DWORDs; a
// code found in neither comes back as FormatKind::Unknown with VK_FORMAT_UNDEFINED.
FormatInfo DescribeFormat(D3DFORMAT format) {
  const DWORD code = static_cast<DWORD>(format);
  switch (code) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return {FormatKind::Color, VK_FORMAT_B8G8R8A8_UNORM};
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
      return {FormatKind::Color, VK_FORMAT_R8G8B8A8_UNORM};
    case D3DFMT_R5G6B5:
      return {FormatKind::Color, VK_FORMAT_R5G6B5_UNORM_PACK16};
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return {FormatKind::Color, VK_FORMAT_A1R5G5B5_UNORM_PACK16};
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      // The 16-bit four-channel format drivers have keeps blue at the top
      // where Direct3D keeps alpha; the bits stay as Direct3D lays them out.
      return {FormatKind::Color, VK_FORMAT_B4G4R4A4_UNORM_PACK16, VK_FORMAT_UNDEFINED, true};
    case D3DFMT_A2R10G10B10:
      return {FormatKind::Color, VK_FORMAT_A2R10G10B10_UNORM_PACK32};
    case D3DFMT_A2B10G10R10:
      return {FormatKind::Color, VK_FORMAT_A2B10G10R10_UNORM_PACK32};
    case D3DFMT_G16R16:
      return {FormatKind::Color, VK_FORMAT_R16G16_UNORM};
    case D3DFMT_A16B16G16R16:
      return {FormatKind::Color, VK_FORMAT_R16G16B16A16_UNORM};
    // Both are one byte per pixel, so L8 and A8 share a format; only the view's swizzle tells
    // luminance from alpha.
    case D3DFMT_L8:
    case D3DFMT_A8:
      return {FormatKind::Color, VK_FORMAT_R8_UNORM};
    case D3DFMT_A8L8:
      return {FormatKind::Color, VK_FORMAT_R8G8_UNORM};
    case D3DFMT_L16:
      return {FormatKind::Color, VK_FORMAT_R16_UNORM};
    case D3DFMT_R16F:
      return {FormatKind::Color, VK_FORMAT_R16_SFLOAT};
    case D3DFMT_G16R16F:
      return {FormatKind::Color, VK_FORMAT_R16G16_SFLOAT};
    case D3DFMT_A16B16G16R16F:
      return {FormatKind::Color, VK_FORMAT_R16G16B16A16_SFLOAT};
    case D3DFMT_R32F:
      return {FormatKind::Color, VK_FORMAT_R32_SFLOAT};
    case D3DFMT_G32R32F:
      return {FormatKind::Color, VK_FORMAT_R32G32_SFLOAT};
    case D3DFMT_A32B32G32R32F:
      return {FormatKind::Color, VK_FORMAT_R32G32B32A32_SFLOAT};
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
      return {FormatKind::Depth, VK_FORMAT_D16_UNORM};
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
      return {FormatKind::Depth, VK_FORMAT_D24_UNORM_S8_UINT};
    case D3DFMT_D32F_LOCKABLE:
      return {FormatKind::Depth, VK_FORMAT_D32_SFLOAT};
    default:
      break;
  }
  // Video formats keep their planes as they are laid out in memory; the
  // device converts them when it reads them.
  if (code == MAKEFOURCC('Y', 'U', 'Y', '2') || code == MAKEFOURCC('U', 'Y', 'V', 'Y'))
    return {FormatKind::Video, VK_FORMAT_R8G8_UNORM};
  // AYUV lies in memory as V, U, Y, A, so a texel reads V as blue, U as green and Y as red.
  if (code == MAKEFOURCC('A', 'Y', 'U', 'V')) return {FormatKind::Video, VK_FORMAT_B8G8R8A8_UNORM};
  if (code == MAKEFOURCC('N', 'V', '1', '2')) return {FormatKind::Video, VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8_UNORM};
  // V and U are separate planes here, so chroma has one channel where NV12's interleaved pairs
  // have two.
  if (code == MAKEFOURCC('Y', 'V', '1', '2')) return {FormatKind::Video, VK_FORMAT_R8_UNORM, VK_FORMAT_R8_UNORM};
  if (code == MAKEFOURCC('P', '0', '1', '0') || code == MAKEFOURCC('P', '0', '1', '6'))
    return {FormatKind::Video, VK_FORMAT_R16_UNORM, VK_FORMAT_R16G16_UNORM};
  return {};
}

bool IsDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5 ||
         format == D3DFMT_A2R10G10B10;
}

// Unlike a display mode, a back buffer may also carry alpha, hence A8R8G8B8 and A1R5G5B5.
bool IsBackBufferFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5 ||
         format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5 || format == D3DFMT_A2R10G10B10;
}

}  // namespace qmv::platform::d3d9
