// Direct3D 9 formats and the Vulkan formats that hold them.
#pragma once

#include <vulkan/vulkan.h>

#include "platform/d3d9/d3d9types.h"

namespace qmv::platform::d3d9 {

enum class FormatKind { Unknown, Color, Depth, Video };

struct FormatInfo {
  FormatKind kind = FormatKind::Unknown;
  // The image format; for a video (YUV) format, that of its luma plane.
  VkFormat vulkan = VK_FORMAT_UNDEFINED;
  // For a video format with a chroma plane of its own, that plane's format.
  VkFormat chroma = VK_FORMAT_UNDEFINED;
  // The image holds the channels in another order than its format names
  // them: it is sampled through a swizzle and never drawn into.
  bool reordered = false;
};

FormatInfo DescribeFormat(D3DFORMAT format);
// The formats a display mode and a back buffer may have.
bool IsDisplayFormat(D3DFORMAT format);
bool IsBackBufferFormat(D3DFORMAT format);

}  // namespace qmv::platform::d3d9
