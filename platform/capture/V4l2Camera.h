// Real cameras through Video4Linux2: the /dev/video* devices that capture
// video, listed in the video input category, and their filter, whose capture
// pin offers what the driver lists (YUYV, UYVY, YU12, NV12, BGR24 and MJPEG,
// each size at its fastest rate) and streams through memory-mapped buffers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/streamconfig.h"

namespace qmv::platform::capture {

// {C5F2A8C1-3E47-4B9D-9A0E-5D1C7B2E6F31}
DEFINE_GUID(CLSID_QmvV4l2Camera, 0xC5F2A8C1, 0x3E47, 0x4B9D, 0x9A, 0x0E, 0x5D, 0x1C, 0x7B, 0x2E, 0x6F, 0x31);

// The bag value of a real device's moniker: its path (/dev/video0) or, for a
// microphone, its ALSA name (plughw:1,0).
inline constexpr wchar_t kDevicePathValue[] = L"DevicePath";

// One frame format the driver lists: a pixel format at a size, with one of
// its frame intervals (seconds as numerator / denominator).
struct V4l2FrameFormat {
  uint32_t pixelFormat = 0;
  uint32_t width = 0, height = 0;
  uint32_t intervalNumerator = 0, intervalDenominator = 0;
};

// One capability of the pin: the media type (at the fastest interval of its
// size) and its caps (the size's fastest and slowest intervals).
struct V4l2Capability {
  CMediaType mt;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  uint32_t pixelFormat = 0;
};

// The capabilities of a driver's formats, one per pixel format and size, in
// the driver's order; formats the player cannot take are left out.
std::vector<V4l2Capability> V4l2Capabilities(const std::vector<V4l2FrameFormat>& formats);

// The media subtype of a V4L2 pixel format; GUID_NULL when there is none.
GUID V4l2Subtype(uint32_t pixelFormat);

struct V4l2Device {
  std::wstring path;
  std::wstring name;  // the driver's card name
};

// The devices of /dev/video0 to /dev/video63 that capture video.
std::vector<V4l2Device> ListV4l2Cameras();

HRESULT CreateV4l2CameraObject(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace qmv::platform::capture
