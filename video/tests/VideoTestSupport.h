// Shared pieces of the presenters' tests: the application settings they
// read, the D3DX library where the system has none (only what the presenters
// call of it), textures of known pixels and reading targets back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/d3d9/d3d9.h"
#include "platform/modules/libloaderapi.h"

namespace video_test {

inline uint16_t ToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = (bits >> 16) & 0x8000;
  const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
  uint32_t mantissa = bits & 0x7FFFFF;
  if (exponent <= 0) return static_cast<uint16_t>(sign);
  if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7C00);
  // Round to nearest.
  mantissa += 0x1000;
  if (mantissa & 0x800000) {
    mantissa = 0;
    if (exponent + 1 >= 31) return static_cast<uint16_t>(sign | 0x7C00);
    return static_cast<uint16_t>(sign | ((exponent + 1) << 10));
  }
  return static_cast<uint16_t>(sign | (exponent << 10) | (mantissa >> 13));
}

inline void* WINAPI TestFloat32To16Array(void* out, const float* in, UINT count) {
  auto* halves = static_cast<uint16_t*>(out);
  for (UINT i = 0; i < count; ++i) halves[i] = ToHalf(in[i]);
  return out;
}

// Makes "d3dx9_43.dll" loadable when the system has none.
inline void EnsureD3DX() {
  static const bool done = [] {
    HMODULE module = LoadLibraryW(L"d3dx9_43.dll");
    if (module) return true;
    qmv::platform::RegisterBuiltinModule(
        L"d3dx9_43.dll", {{"D3DXFloat32To16Array", reinterpret_cast<FARPROC>(&TestFloat32To16Array)}});
    return true;
  }();
  (void)done;
}

// The application object with fresh settings, as the presenters read them.
class AppWithSettings {
 public:
  AppWithSettings() { m_app.m_pSettings = std::make_unique<CAppSettings>(); }
  ~AppWithSettings() { m_app.m_pSettings.reset(); }
  CAppSettings& Settings() { return *m_app.m_pSettings; }
  CVendrakeApp& App() { return m_app; }

 private:
  CVendrakeApp m_app;
};

inline int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// The pixels of a 32-bit target, row after row.
inline std::vector<uint32_t> ReadPixels(IDirect3DDevice9* device, IDirect3DSurface9* target) {
  D3DSURFACE_DESC desc{};
  target->GetDesc(&desc);
  std::vector<uint32_t> pixels;
  IDirect3DSurface9* copy = nullptr;
  if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                 nullptr)))
    return pixels;
  if (SUCCEEDED(device->GetRenderTargetData(target, copy))) {
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
        pixels.insert(pixels.end(), row, row + desc.Width);
      }
      copy->UnlockRect();
    }
  }
  copy->Release();
  return pixels;
}

}  // namespace video_test
