// Direct3D 9 subpictures: drawn into a static texture, copied into a dynamic
// one and blended over a target, they give what the memory subpicture gives
// over the same pixels where the subtitle is opaque or absent, and the
// premultiplied blend where it is partly transparent; dynamic surfaces are reused until the device or the
// size changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/d3d9/tests/DeviceFixture.h"
#include "subtitles/subpic/DX9SubPic.h"
#include "subtitles/subpic/MemSubPic.h"

namespace {

constexpr int kW = 48, kH = 32;

// The subtitle: premultiplied colour, alpha 255 = transparent (the inverted
// alpha of the rasterizer). An opaque red box, a half-transparent green one,
// and around them nothing.
uint32_t SubtitlePixel(int x, int y) {
  if (x >= 4 && x < 20 && y >= 4 && y < 20) return 0x00FF0000u;
  if (x >= 24 && x < 44 && y >= 8 && y < 28) return 0x80006000u;  // alpha 0x80 keeps half the video; colour premultiplied (at most 0x7F)
  return 0xFF000000u;
}
uint32_t VideoPixel(int x, int y) { return 0xFF000000u | ((x * 5) << 16) | ((y * 7) << 8) | 0xC0; }

void Draw(SubPicDesc& spd) {
  for (int y = 0; y < kH; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(spd.bits + y * spd.pitch);
    for (int x = 0; x < kW; ++x) row[x] = SubtitlePixel(x, y);
  }
}

class DX9SubPicTest : public D3D9DeviceFixture {
 protected:
  void TearDown() override {
    m_allocator.Release();
    D3D9DeviceFixture::TearDown();
  }
  void MakeAllocator(SIZE size = SIZE{kW, kH}) {
    m_allocator = new CDX9SubPicAllocator(m_device, size, false);
    m_allocator->SetCurSize(size);
    m_allocator->SetCurVidRect(RECT{0, 0, size.cx, size.cy});
  }
  CDX9SubPicAllocator* Allocator() { return static_cast<CDX9SubPicAllocator*>(m_allocator.p); }
  CComPtr<ISubPicAllocator> m_allocator;
};

TEST_F(DX9SubPicTest, BlendedSubtitlesEqualTheMemoryPath) {
  MakeAllocator();
  // The Direct3D path: static (system memory) -> dynamic (video memory) -> blend.
  CComPtr<ISubPic> still, moving;
  ASSERT_EQ(m_allocator->GetStatic(&still), S_OK);
  ASSERT_EQ(m_allocator->AllocDynamic(&moving), S_OK);
  still->SetSize(SIZE{kW, kH}, RECT{0, 0, kW, kH});
  SubPicDesc spd;
  ASSERT_EQ(still->Lock(spd), S_OK);
  EXPECT_EQ(spd.bpp, 32);
  EXPECT_EQ(spd.w, kW);
  Draw(spd);
  RECT dirty{0, 0, kW, kH};
  ASSERT_EQ(still->Unlock(&dirty), S_OK);
  ASSERT_EQ(still->CopyTo(moving), S_OK);

  CComPtr<IDirect3DSurface9> target;
  ASSERT_EQ(m_device->CreateRenderTarget(kW, kH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr),
            D3D_OK);
  {
    D3DLOCKED_RECT locked{};
    CComPtr<IDirect3DSurface9> upload;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kW, kH, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &upload, nullptr),
              D3D_OK);
    ASSERT_EQ(upload->LockRect(&locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = VideoPixel(x, y);
    upload->UnlockRect();
    ASSERT_EQ(m_device->UpdateSurface(upload, nullptr, target, nullptr), D3D_OK);
  }
  ASSERT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
  RECT source{0, 0, kW, kH}, dest{0, 0, kW, kH};
  ASSERT_EQ(moving->AlphaBlt(&source, &dest, nullptr), S_OK);
  CComPtr<IDirect3DSurface9> readBack;
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kW, kH, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readBack, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->GetRenderTargetData(target, readBack), D3D_OK);

  // The memory path over the same video.
  CComPtr<ISubPicAllocator> memory = new CMemSubPicAllocator(MSP_RGB32, SIZE{kW, kH});
  memory->SetCurSize(SIZE{kW, kH});
  memory->SetCurVidRect(RECT{0, 0, kW, kH});
  CComPtr<ISubPic> memStill;
  ASSERT_EQ(memory->GetStatic(&memStill), S_OK);
  // The allocator's cached static picture holds the allocator: its users (the
  // queues) give the cache back, or neither would ever be freed.
  memory->FreeStatic();
  memStill->SetSize(SIZE{kW, kH}, RECT{0, 0, kW, kH});
  SubPicDesc memSpd;
  ASSERT_EQ(memStill->Lock(memSpd), S_OK);
  Draw(memSpd);
  ASSERT_EQ(memStill->Unlock(&dirty), S_OK);
  std::vector<uint32_t> frame(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) frame[y * kW + x] = VideoPixel(x, y);
  SubPicDesc targetDesc;
  targetDesc.type = MSP_RGB32;
  targetDesc.w = kW;
  targetDesc.h = kH;
  targetDesc.bpp = 32;
  targetDesc.pitch = kW * 4;
  targetDesc.bits = reinterpret_cast<BYTE*>(frame.data());
  ASSERT_EQ(memStill->AlphaBlt(&source, &dest, &targetDesc), S_OK);

  D3DLOCKED_RECT locked{};
  ASSERT_EQ(readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  int worst = 0, worstX = 0, worstY = 0;
  uint32_t worstD3d = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t d3d = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x];
      const uint32_t sub = SubtitlePixel(x, y), alpha = sub >> 24;
      for (int shift : {0, 8, 16}) {
        // Where the subtitle is opaque or absent both paths agree exactly;
        // where it is partly transparent the memory path takes the colour as
        // straight (it multiplies it by the opacity again), while the
        // texture blend keeps it premultiplied: video * alpha + colour.
        const int want = alpha == 0 || alpha == 255
                             ? static_cast<int>((frame[y * kW + x] >> shift) & 0xFF)
                             : static_cast<int>(((VideoPixel(x, y) >> shift) & 0xFF) * alpha / 255 + ((sub >> shift) & 0xFF));
        const int diff = std::abs(static_cast<int>((d3d >> shift) & 0xFF) - want);
        if (diff > worst) {
          worst = diff;
          worstX = x;
          worstY = y;
          worstD3d = d3d;
        }
      }
    }
  const uint32_t red = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + 10 * locked.Pitch)[10];
  const uint32_t outside = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + 30 * locked.Pitch)[2];
  readBack->UnlockRect();
  EXPECT_LE(worst, 2) << "at " << worstX << "," << worstY << std::hex << ": " << worstD3d;
  EXPECT_EQ(red & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(outside & 0xFFFFFF, VideoPixel(2, 30) & 0xFFFFFF);
}

TEST_F(DX9SubPicTest, DynamicSurfacesAreReusedUntilTheSizeChanges) {
  MakeAllocator();
  void* firstTexture = nullptr;
  {
    CComPtr<ISubPic> moving;
    ASSERT_EQ(m_allocator->AllocDynamic(&moving), S_OK);
    firstTexture = moving->GetObject();
    ASSERT_NE(firstTexture, nullptr);
  }
  EXPECT_EQ(Allocator()->FreeSurfaceCount(), 1u);
  {
    CComPtr<ISubPic> again;
    ASSERT_EQ(m_allocator->AllocDynamic(&again), S_OK);
    EXPECT_EQ(again->GetObject(), firstTexture);
    EXPECT_EQ(Allocator()->FreeSurfaceCount(), 0u);
    // A new size lets every live subpicture go: this one dies without
    // giving its surface back.
    ASSERT_EQ(m_allocator->SetMaxTextureSize(SIZE{kW * 2, kH}), S_OK);
  }
  EXPECT_EQ(Allocator()->FreeSurfaceCount(), 0u);
  CComPtr<ISubPic> wider;
  ASSERT_EQ(m_allocator->AllocDynamic(&wider), S_OK);
  SIZE size{};
  ASSERT_EQ(wider->GetMaxSize(&size), S_OK);
  EXPECT_EQ(size.cx, kW * 2);
  // The allocator may go first; the subpicture then keeps its own surface.
  m_allocator.Release();
  wider.Release();
}

TEST_F(DX9SubPicTest, ChangingTheDeviceNeedsADeviceAndTheSameOneChangesNothing) {
  MakeAllocator();
  CComPtr<ISubPic> moving;
  ASSERT_EQ(m_allocator->AllocDynamic(&moving), S_OK);
  EXPECT_EQ(m_allocator->ChangeDevice(m_device), S_FALSE);
  CComPtr<ISubPicAllocator> other = new CMemSubPicAllocator(MSP_RGB32, SIZE{8, 8});
  EXPECT_EQ(m_allocator->ChangeDevice(other), E_NOINTERFACE);
  moving.Release();
  EXPECT_EQ(Allocator()->FreeSurfaceCount(), 1u);
}

TEST_F(DX9SubPicTest, ClearingFillsTheDirtyPartWithTransparency) {
  MakeAllocator();
  CComPtr<ISubPic> still;
  ASSERT_EQ(m_allocator->GetStatic(&still), S_OK);
  still->SetSize(SIZE{kW, kH}, RECT{0, 0, kW, kH});
  SubPicDesc spd;
  ASSERT_EQ(still->Lock(spd), S_OK);
  Draw(spd);
  RECT dirty{2, 2, 22, 22};
  ASSERT_EQ(still->Unlock(&dirty), S_OK);
  ASSERT_EQ(still->ClearDirtyRect(), S_OK);
  EXPECT_EQ(still->ClearDirtyRect(), S_FALSE);
  ASSERT_EQ(still->Lock(spd), S_OK);
  auto pixel = [&](int x, int y) { return reinterpret_cast<uint32_t*>(spd.bits + y * spd.pitch)[x]; };
  EXPECT_EQ(pixel(10, 10), 0xFF000000u);  // was the red box
  EXPECT_EQ(pixel(30, 10), 0x80006000u);  // outside the dirty part
  still->Unlock(nullptr);
}

}  // namespace
