/*
 * Scales PCM samples in place, supplies sample sizes and default speaker masks, and manages the
 * memory of queued audio packets. The gain functions compute in double and clip before storing.
 * The packet methods turn allocation failures into return values, so no such exception reaches the
 * caller.
 */
#include "filters/audio/tools/AudioTools.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/com/objbase.h"

int PcmBitsPerSample(int code) {
  // Indexed by the sample-format code, so the order must follow PcmSampleFormat.
  static const int kBits[] = {8, 16, 32, 32, 64, 8, 16, 32, 32, 64, 64, 64, 24};
  return code >= 0 && code <= SAMPLE_FMT_S24 ? kBits[code] : 0;
}

namespace {

template <class T>
T ClipTruncate(double value, double low, double high) {
  // Clipping has to come before the cast, since converting an out-of-range double to an integer is
  // undefined.
  value = std::clamp(value, low, high);
  return static_cast<T>(value);  // toward zero
}

double ClipFloat(double value) {
  if (value < -10.0) return -10.0;
  return std::min(value, 5.0);
}

}  // namespace

// Unsigned samples rest at 128, so the gain acts on the distance from it: 200 at gain 2 gives 144,
// clipped to 127 and stored as 255.
void ApplyGainU8(double gain, uint64_t count, uint8_t* data) {
  for (uint64_t i = 0; i < count; ++i)
    data[i] = static_cast<uint8_t>(ClipTruncate<int>((data[i] - 128) * gain, -128.0, 127.0) + 128);
}

void ApplyGainS16(double gain, uint64_t count, int16_t* data) {
  for (uint64_t i = 0; i < count; ++i) data[i] = ClipTruncate<int16_t>(data[i] * gain, -32768.0, 32767.0);
}

void ApplyGainS24(double gain, uint64_t count, uint8_t* data) {
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* p = data + i * 3;
    // With the sample in the top three bytes, the 32-bit limits serve as the 24-bit ones: 0x400000
    // at gain 2 ends as 0x7FFFFF.
    const int32_t value = static_cast<int32_t>(
        (static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) | (static_cast<uint32_t>(p[2]) << 24));
    const int32_t result = ClipTruncate<int32_t>(value * gain, -2147483648.0, 2147483647.0);
    p[0] = static_cast<uint8_t>(result >> 8);
    p[1] = static_cast<uint8_t>(result >> 16);
    p[2] = static_cast<uint8_t>(result >> 24);
  }
}

void ApplyGainS32(double gain, uint64_t count, int32_t* data) {
  for (uint64_t i = 0; i < count; ++i) data[i] = ClipTruncate<int32_t>(data[i] * gain, -2147483648.0, 2147483647.0);
}

void ApplyGainFloat(double gain, uint64_t count, float* data) {
  for (uint64_t i = 0; i < count; ++i) data[i] = static_cast<float>(ClipFloat(static_cast<double>(data[i]) * gain));
}

void ApplyGainDouble(double gain, uint64_t count, double* data) {
  for (uint64_t i = 0; i < count; ++i) data[i] = ClipFloat(data[i] * gain);
}

// Each mask has as many bits set as there are channels, so counting its bits gives the count back.
// Counts such as 9 and 11 have no entry.
DWORD GetDefaultChannelMask(WORD channels) {
  switch (channels) {
    case 1:
      return 0x4;
    case 2:
      return 0x3;
    case 3:
      return 0xB;
    case 4:
      return 0x33;
    case 5:
      return 0x37;
    case 6:
      return 0x60F;
    case 7:
      return 0x70F;
    case 8:
      return 0x63F;
    case 10:
      return 0x563F;
    case 12:
      return 0x2D0FF;
    default:
      return 0;
  }
}

void AudioMediaTypeDeleter::operator()(AM_MEDIA_TYPE* type) const {
  if (!type) return;
  if (type->pbFormat) CoTaskMemFree(type->pbFormat);
  if (type->pUnk) type->pUnk->Release();
  CoTaskMemFree(type);
}

bool AudioPacket::Resize(uint64_t size) {
  try {
    // Checked at 64 bits, before the cast to size_t could shorten the value.
    if (size > data.max_size()) return false;
    data.resize(static_cast<size_t>(size));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

HRESULT AudioPacket::SetData(const void* source, uint64_t size) {
  // The packet is filled on the streaming thread: running out of memory there
  // must drop the sample, not end the thread.
  try {
    if (size > data.max_size()) return E_OUTOFMEMORY;
    // Filling a separate vector and swapping it in keeps the old data on failure, and lets the
    // source lie inside the present data.
    std::vector<BYTE> copy(static_cast<size_t>(size));
    if (size) std::memcpy(copy.data(), source, static_cast<size_t>(size));
    data.swap(copy);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::length_error&) {
    return E_OUTOFMEMORY;
  }
}
