/*
 * Checks subpictures kept in plain memory: the colour conversion done by Unlock, the dirty
 * rectangle, the blend of AlphaBlt into a caller's frame, and the recycling of buffers. A picture
 * is drawn as 32-bit BGRA with inverted alpha, where 0 is opaque and 255 transparent, and Unlock
 * converts it to the type its allocator was made for. The converted picture keeps four bytes per
 * pixel; planar layouts appear only in the target frame. Expected YUV values come from libswscale,
 * with one level of tolerance for rounding.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "subtitles/subpic/MemSubPic.h"

namespace {

struct Rgb {
  int r, g, b;
};
struct Yuv {
  int y, u, v;
};

// libswscale's BT.601 limited-range answer for each colour.
std::vector<Yuv> ReferenceYuv(const std::vector<Rgb>& colours) {
  const int w = static_cast<int>(colours.size());
  std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w) * 4);
  for (int i = 0; i < w; ++i) {
    bgra[i * 4 + 0] = static_cast<std::uint8_t>(colours[i].b);
    bgra[i * 4 + 1] = static_cast<std::uint8_t>(colours[i].g);
    bgra[i * 4 + 2] = static_cast<std::uint8_t>(colours[i].r);
    bgra[i * 4 + 3] = 255;
  }
  std::vector<std::uint8_t> y(w), u(w), v(w);
  // The colours form a picture one row high. Source and target have the same size and 4:4:4 keeps
  // chroma for each pixel, so neighbouring colours do not mix and entry i answers for colour i.
  SwsContext* sws = sws_getContext(w, 1, AV_PIX_FMT_BGRA, w, 1, AV_PIX_FMT_YUV444P,
                                   SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
  const std::uint8_t* src[1] = {bgra.data()};
  const int srcStride[1] = {w * 4};
  std::uint8_t* dst[3] = {y.data(), u.data(), v.data()};
  const int dstStride[3] = {w, w, w};
  sws_scale(sws, src, srcStride, 0, 1, dst, dstStride);
  sws_freeContext(sws);
  std::vector<Yuv> out;
  for (int i = 0; i < w; ++i) out.push_back({y[i], u[i], v[i]});
  return out;
}

// Five levels for each of three channels give 125 colours, with black, white and the pure
// primaries among them.
std::vector<Rgb> ColourGrid() {
  std::vector<Rgb> colours;
  const int levels[] = {0, 37, 128, 200, 255};
  for (int r : levels)
    for (int g : levels)
      for (int b : levels) colours.push_back({r, g, b});
  return colours;
}

// A picture of one pixel row per colour (or pair of equal pixels when
// `pairs`), opaque, drawn and unlocked for `type`.
CComPtr<ISubPic> Converted(int type, const std::vector<Rgb>& colours, bool pairs, CComPtr<ISubPicAllocator>& keep) {
  // With `pairs` every colour fills two neighbouring pixels. Formats that share chroma between two
  // pixels then average equal values, and the result can be compared with a single reference
  // colour.
  const int w = static_cast<int>(colours.size()) * (pairs ? 2 : 1);
  // The allocator is handed back through `keep`, so that it lives as long as the caller needs the
  // picture.
  keep = new CMemSubPicAllocator(type, SIZE{w, 1});
  CComPtr<ISubPic> pic;
  EXPECT_EQ(keep->AllocDynamic(&pic), S_OK);
  SubPicDesc spd;
  pic->Lock(spd);
  for (int x = 0; x < w; ++x) {
    const Rgb& c = colours[pairs ? x / 2 : x];
    BYTE* p = spd.bits + x * 4;
    p[0] = static_cast<BYTE>(c.b);
    p[1] = static_cast<BYTE>(c.g);
    p[2] = static_cast<BYTE>(c.r);
    p[3] = 0;
  }
  // The conversion happens here; null stands for the whole picture.
  EXPECT_EQ(pic->Unlock(nullptr), S_OK);
  return pic;
}

// Draws `fill` into every pixel of a w x h picture; `opaqueColumns` columns
// from the left are opaque `colour`, the rest transparent.
CComPtr<ISubPic> HalfOpaque(CComPtr<ISubPicAllocator>& keep, int type, int w, int h, int opaqueColumns, Rgb colour) {
  keep = new CMemSubPicAllocator(type, SIZE{w, h});
  CComPtr<ISubPic> pic;
  EXPECT_EQ(keep->AllocDynamic(&pic), S_OK);
  SubPicDesc spd;
  pic->Lock(spd);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      BYTE* p = spd.bits + y * spd.pitch + x * 4;
      const bool opaque = x < opaqueColumns;
      p[0] = opaque ? static_cast<BYTE>(colour.b) : 0;
      p[1] = opaque ? static_cast<BYTE>(colour.g) : 0;
      p[2] = opaque ? static_cast<BYTE>(colour.r) : 0;
      p[3] = opaque ? 0 : 255;
    }
  }
  EXPECT_EQ(pic->Unlock(nullptr), S_OK);
  return pic;
}

// The descriptor only points at the caller's memory, which must outlive the blend. A negative h
// describes a frame stored bottom row first.
SubPicDesc Target(int type, int w, int h, int bpp, int pitch, void* bits) {
  SubPicDesc target;
  target.type = type;
  target.w = w;
  target.h = h;
  target.bpp = bpp;
  target.pitch = pitch;
  target.bits = static_cast<BYTE*>(bits);
  return target;
}

// For the planar types this is the depth of the luma plane alone, so w * Bpp / 8 gives the luma
// pitch. The default covers RGB32, RGBA and AYUV.
int Bpp(int type) {
  switch (type) {
    case MSP_RGB24:
      return 24;
    case MSP_RGB16:
    case MSP_RGB15:
    case MSP_YUY2:
      return 16;
    case MSP_YV12:
    case MSP_IYUV:
      return 8;
    default:
      return 32;
  }
}

}  // namespace

TEST(MemSubPic, AyuvConversionMatchesSwscaleWithinOneLevel) {
  const auto colours = ColourGrid();
  const auto reference = ReferenceYuv(colours);
  CComPtr<ISubPicAllocator> allocator;
  auto pic = Converted(MSP_AYUV, colours, false, allocator);
  SubPicDesc spd;
  pic->GetDesc(spd);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const BYTE* p = spd.bits + i * 4;
    // In memory a converted pixel is V, U, Y, alpha.
    EXPECT_NEAR(p[2], reference[i].y, 1) << i;
    EXPECT_NEAR(p[1], reference[i].u, 1) << i;
    EXPECT_NEAR(p[0], reference[i].v, 1) << i;
    EXPECT_EQ(p[3], 0) << "alpha stays";
  }
  // Opaque white is 235 with neutral chroma.
  std::vector<Rgb> white{{255, 255, 255}};
  auto w = Converted(MSP_AYUV, white, false, allocator);
  w->GetDesc(spd);
  // Limited range puts white at 16 + 219 = 235, and a grey has both chroma values at 128.
  EXPECT_EQ(spd.bits[2], 235);
  EXPECT_EQ(spd.bits[1], 128);
  EXPECT_EQ(spd.bits[0], 128);
}

TEST(MemSubPic, PackedAndPlanarConversionsMatchSwscaleWithinOneLevel) {
  const auto colours = ColourGrid();
  const auto reference = ReferenceYuv(colours);
  for (int type : {MSP_YUY2, MSP_YV12, MSP_IYUV}) {
    CComPtr<ISubPicAllocator> allocator;
    auto pic = Converted(type, colours, true, allocator);
    SubPicDesc spd;
    pic->GetDesc(spd);
    for (std::size_t i = 0; i < colours.size(); ++i) {
      // Two pixels take eight bytes. The first holds U at byte 0 and the second V at byte 4, while
      // bytes 1 and 5 hold each pixel's own luma. The planar types use the same layout at this
      // stage.
      const BYTE* p = spd.bits + i * 8;
      EXPECT_NEAR(p[1], reference[i].y, 1) << type << " " << i;
      EXPECT_NEAR(p[5], reference[i].y, 1) << type << " " << i;
      EXPECT_NEAR(p[0], reference[i].u, 1) << type << " " << i;
      EXPECT_NEAR(p[4], reference[i].v, 1) << type << " " << i;
    }
  }
}

TEST(MemSubPic, TransparentPairsBecomeBlackWithTheirAlphaKept) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_YUY2, SIZE{2, 1}));
  CComPtr<ISubPic> pic;
  allocator->AllocDynamic(&pic);
  SubPicDesc spd;
  pic->Lock(spd);
  const BYTE drawn[8] = {9, 9, 9, 255, 9, 9, 9, 255};
  std::memcpy(spd.bits, drawn, 8);
  pic->Unlock(nullptr);
  // Luma becomes 16 and both chroma bytes 128, which is black in limited range. Byte 2 of each
  // pixel is not written and keeps its 9, and the alpha stays 255.
  const BYTE expected[8] = {128, 16, 9, 255, 128, 16, 9, 255};
  EXPECT_EQ(std::memcmp(spd.bits, expected, 8), 0);
}

TEST(MemSubPic, UnlockOfAnUnscaledRgbPictureConvertsNothingAndMarksItAllDirty) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{3, 2}));
  CComPtr<ISubPic> pic;
  allocator->AllocDynamic(&pic);
  SubPicDesc spd;
  pic->Lock(spd);
  for (int i = 0; i < 24; ++i) spd.bits[i] = static_cast<BYTE>(i * 7);
  RECT none{};
  // The dirty area is emptied first, so the full size found below must come from Unlock(nullptr).
  pic->SetDirtyRect(&none);
  ASSERT_EQ(pic->Unlock(nullptr), S_OK);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(spd.bits[i], static_cast<BYTE>(i * 7));
  RECT dirty;
  pic->GetDirtyRect(&dirty);
  EXPECT_EQ(dirty.right, 3);
  EXPECT_EQ(dirty.bottom, 2);
}

TEST(MemSubPic, PlanarUnlockWidensTheDirtyAreaToWholeChromaBlocks) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_YV12, SIZE{8, 8}));
  CComPtr<ISubPic> pic;
  allocator->AllocDynamic(&pic);
  // Chroma is shared by blocks of 2 x 2 pixels, so the edges move outwards to even numbers: 3 goes
  // down to 2, and 5 goes up to 6.
  RECT area{3, 3, 5, 5};
  pic->Unlock(&area);
  RECT dirty;
  pic->GetDirtyRect(&dirty);
  EXPECT_EQ(dirty.left, 2);
  EXPECT_EQ(dirty.top, 2);
  EXPECT_EQ(dirty.right, 6);
  EXPECT_EQ(dirty.bottom, 6);
}

TEST(MemSubPic, ClearDirtyRectFillsTransparentBlackOnlyInsideTheRectangle) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{4, 1}));
  CComPtr<ISubPic> pic;
  allocator->AllocDynamic(&pic);
  SubPicDesc spd;
  pic->Lock(spd);
  auto* px = reinterpret_cast<std::uint32_t*>(spd.bits);
  std::fill_n(px, 4, 0x11223344u);
  // Left equals right, so the rectangle holds no pixel: the call returns S_FALSE and writes
  // nothing.
  RECT empty{2, 0, 2, 1};
  pic->SetDirtyRect(&empty);
  EXPECT_EQ(pic->ClearDirtyRect(), S_FALSE);
  EXPECT_EQ(px[2], 0x11223344u);
  // Covers columns 1 and 2; the right edge is exclusive, so column 3 must survive.
  RECT middle{1, 0, 3, 1};
  pic->SetDirtyRect(&middle);
  EXPECT_EQ(pic->ClearDirtyRect(), S_OK);
  EXPECT_EQ(px[0], 0x11223344u);
  EXPECT_EQ(px[1], 0xFF000000u);
  EXPECT_EQ(px[2], 0xFF000000u);
  EXPECT_EQ(px[3], 0x11223344u);
}

// An opaque block replaces the frame with the picture's colour in the frame's
// format; transparent pixels leave it alone, on every pixel type.
TEST(MemSubPic, BlendingOpaqueAndTransparentPixelsOnEveryType) {
  // The opaque part ends at an even column, so no shared chroma sample straddles the border
  // between opaque and transparent.
  const int w = 8, h = 4, opaque = 4;
  const Rgb colour{200, 100, 50};
  const Yuv yuv = ReferenceYuv({colour})[0];
  for (int type : {MSP_RGB32, MSP_RGB24, MSP_RGB16, MSP_RGB15, MSP_YUY2, MSP_YV12, MSP_IYUV, MSP_AYUV, MSP_RGBA}) {
    CComPtr<ISubPicAllocator> allocator;
    auto pic = HalfOpaque(allocator, type, w, h, opaque, colour);
    const int pitch = w * Bpp(type) / 8;
    const bool planar = type == MSP_YV12 || type == MSP_IYUV;
    // 0x5A marks bytes that were not written. A planar frame needs 32 bytes of luma and twice 8 of
    // chroma, 48 in all; the vector's 64 bytes cover that.
    std::vector<BYTE> frame(static_cast<std::size_t>(pitch) * h * (planar ? 2 : 1), 0x5A);
    const std::vector<BYTE> before = frame;
    SubPicDesc target = Target(type, w, h, Bpp(type), pitch, frame.data());
    RECT rc{0, 0, w, h};
    ASSERT_EQ(pic->AlphaBlt(&rc, &rc, &target), S_OK) << type;
    for (int y = 0; y < h; ++y) {
      const BYTE* row = frame.data() + y * pitch;
      const BYTE* old = before.data() + y * pitch;
      for (int x = opaque; x < w; ++x) {
        // For planar types this compares luma alone; their chroma planes are checked after the
        // rows.
        const int bytes = planar ? 1 : Bpp(type) / 8;
        EXPECT_EQ(std::memcmp(row + x * bytes, old + x * bytes, bytes), 0) << type << " transparent " << x;
      }
      for (int x = 0; x < opaque; ++x) {
        switch (type) {
          case MSP_RGB32:
          case MSP_RGBA:
            EXPECT_EQ(row[x * 4 + 0], colour.b);
            EXPECT_EQ(row[x * 4 + 1], colour.g);
            EXPECT_EQ(row[x * 4 + 2], colour.r);
            // An opaque pixel leaves different alpha bytes in the frame: 255 for RGBA, 0 for
            // RGB32.
            EXPECT_EQ(row[x * 4 + 3], type == MSP_RGBA ? 255 : 0);
            break;
          case MSP_RGB24:
            EXPECT_EQ(row[x * 3 + 0], colour.b);
            EXPECT_EQ(row[x * 3 + 1], colour.g);
            EXPECT_EQ(row[x * 3 + 2], colour.r);
            break;
          case MSP_RGB16: {
            const int word = row[x * 2] | row[x * 2 + 1] << 8;
            // Five, six and five bits: 200 >> 3 = 25, 100 >> 2 = 25 and 50 >> 3 = 6 give 51200 +
            // 800 + 6 = 52006.
            EXPECT_EQ(word, (colour.r >> 3) << 11 | (colour.g >> 2) << 5 | colour.b >> 3);
            break;
          }
          case MSP_RGB15: {
            const int word = row[x * 2] | row[x * 2 + 1] << 8;
            // Five bits per channel; the top bit carries no colour and is masked off before the
            // comparison.
            EXPECT_EQ(word & 0x7FFF, (colour.r >> 3) << 10 | (colour.g >> 3) << 5 | colour.b >> 3);
            break;
          }
          case MSP_YUY2:
            EXPECT_NEAR(row[x * 2], yuv.y, 1);
            // Every pixel has its own luma in the first byte. The second byte is U for even
            // columns and V for odd ones.
            EXPECT_NEAR(row[x * 2 + 1], (x & 1) ? yuv.v : yuv.u, 1);
            break;
          case MSP_AYUV:
            EXPECT_NEAR(row[x * 4 + 0], yuv.v, 1);
            EXPECT_NEAR(row[x * 4 + 1], yuv.u, 1);
            EXPECT_NEAR(row[x * 4 + 2], yuv.y, 1);
            EXPECT_EQ(row[x * 4 + 3], 0);
            break;
          case MSP_YV12:
          case MSP_IYUV:
            EXPECT_NEAR(row[x], yuv.y, 1);
            break;
        }
      }
    }
    if (planar) {
      // The chroma planes follow the luma directly, each with half its width and height. YV12
      // stores V first and IYUV stores U first, so here the planes begin at bytes 32 and 40.
      const BYTE* first = frame.data() + w * h;
      const BYTE* second = first + (w / 2) * (h / 2);
      const BYTE* u = type == MSP_IYUV ? first : second;
      const BYTE* v = type == MSP_IYUV ? second : first;
      for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
          const int at = y * (w / 2) + x;
          // Four opaque columns of luma correspond to two columns of chroma.
          if (x < opaque / 2) {
            EXPECT_NEAR(u[at], yuv.u, 1) << type;
            EXPECT_NEAR(v[at], yuv.v, 1) << type;
          } else {
            EXPECT_EQ(u[at], 0x5A) << type;
            EXPECT_EQ(v[at], 0x5A) << type;
          }
        }
      }
    }
  }
}

TEST(MemSubPic, HalfTransparentPixelsFollowEachTypesBlend) {
  // A pixel of opacity 127/255 (alpha byte 128) whose premultiplied colour is 100.
  for (int type : {MSP_RGB32, MSP_RGB24}) {
    CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(type, SIZE{1, 1}));
    CComPtr<ISubPic> pic;
    allocator->AllocDynamic(&pic);
    SubPicDesc spd;
    pic->Lock(spd);
    const BYTE drawn[4] = {100, 100, 100, 128};
    std::memcpy(spd.bits, drawn, 4);
    pic->Unlock(nullptr);
    BYTE frame[4] = {200, 200, 200, 77};
    SubPicDesc target = Target(type, 1, 1, type == MSP_RGB32 ? 32 : 24, 4, frame);
    RECT rc{0, 0, 1, 1};
    ASSERT_EQ(pic->AlphaBlt(&rc, &rc, &target), S_OK);
    // RGB32 scales the premultiplied source by the opacity again; RGB24 adds it.
    const int expected = type == MSP_RGB32 ? (200 * 128 >> 8) + (100 * 128 >> 8) : (200 * 128 >> 8) + 100;
    // The frame's share is 200 * 128 >> 8 = 100. RGB32 adds 100 * 128 >> 8 = 50 and gets 150,
    // while RGB24 adds the full 100 and gets 200.
    EXPECT_EQ(frame[0], expected) << type;
    EXPECT_EQ(frame[2], expected) << type;
    // The frame's own alpha of 77 is not kept: the blend writes 0.
    if (type == MSP_RGB32) { EXPECT_EQ(frame[3], 0); }
  }
}

TEST(MemSubPic, BottomUpTargetsGetTheTopRowLast) {
  const int w = 4, h = 100;
  // RGB32: each source row its own grey.
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{w, h}));
  CComPtr<ISubPic> pic;
  allocator->AllocDynamic(&pic);
  SubPicDesc spd;
  pic->Lock(spd);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      BYTE* p = spd.bits + y * spd.pitch + x * 4;
      // With 100 rows the row number fits in a byte, so a stored grey tells which source row it
      // came from.
      p[0] = p[1] = p[2] = static_cast<BYTE>(y);
      p[3] = 0;
    }
  pic->Unlock(nullptr);
  std::vector<BYTE> frame(w * 4 * h, 0xEE);
  // The negative height marks the frame as bottom-up, while `bits` still points at the start of
  // the buffer and the pitch stays positive.
  SubPicDesc target = Target(MSP_RGB32, w, -h, 32, w * 4, frame.data());
  RECT rc{0, 0, w, h};
  ASSERT_EQ(pic->AlphaBlt(&rc, &rc, &target), S_OK);
  for (int y = 0; y < h; ++y) EXPECT_EQ(frame[(h - 1 - y) * w * 4], y) << y;

  // YV12: an opaque top half lands in the bottom stored half, chroma included.
  CComPtr<ISubPicAllocator> yuvAllocator;
  auto top = HalfOpaque(yuvAllocator, MSP_YV12, 4, 4, 4, Rgb{255, 255, 255});
  // Make the lower two rows transparent again after conversion.
  SubPicDesc yd;
  top->GetDesc(yd);
  // Changing the alpha bytes alone is enough to keep these rows from being drawn. It happens after
  // Unlock, so the colours have already been converted.
  for (int y = 2; y < 4; ++y)
    for (int x = 0; x < 4; ++x) yd.bits[y * yd.pitch + x * 4 + 3] = 255;
  // 16 bytes of luma, then 4 of V and 4 of U. A chroma row has 2 bytes, so the second row of V
  // begins at 16 + 2.
  std::vector<BYTE> planes(4 * 4 + 2 * 2 * 2, 0x50);
  SubPicDesc yv12 = Target(MSP_YV12, 4, -4, 8, 4, planes.data());
  RECT r4{0, 0, 4, 4};
  ASSERT_EQ(top->AlphaBlt(&r4, &r4, &yv12), S_OK);
  EXPECT_EQ(planes[0], 0x50);           // stored row 0 is the picture's bottom row
  EXPECT_NEAR(planes[3 * 4], 235, 1);   // stored row 3 is its top row
  EXPECT_EQ(planes[16], 0x50);          // V plane, stored chroma row 0
  EXPECT_NEAR(planes[16 + 2], 128, 1);  // V plane, stored chroma row 1
}

TEST(MemSubPic, AlphaBltRefusesMismatchesAndMirroredRgba) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGBA, SIZE{2, 2}));
  CComPtr<ISubPic> pic;
  allocator->AllocDynamic(&pic);
  pic->Unlock(nullptr);
  BYTE frame[16] = {};
  SubPicDesc target = Target(MSP_RGBA, 2, -2, 32, 8, frame);
  RECT rc{0, 0, 2, 2};
  // RGBA is refused for a bottom-up frame, although the type and the size match.
  EXPECT_EQ(pic->AlphaBlt(&rc, &rc, &target), E_NOTIMPL);
  // The height is made positive again so that the wrong type is the one remaining reason for the
  // next refusal.
  target.h = 2;
  target.type = MSP_RGB32;
  EXPECT_EQ(pic->AlphaBlt(&rc, &rc, &target), E_INVALIDARG);
  target.type = MSP_RGBA;
  RECT wider{0, 0, 3, 2};
  // The destination is 3 wide and the source 2: AlphaBlt does not stretch here, it rejects the
  // call.
  EXPECT_EQ(pic->AlphaBlt(&rc, &wider, &target), E_INVALIDARG);
  EXPECT_EQ(pic->AlphaBlt(&rc, &rc, nullptr), E_POINTER);
}

TEST(MemSubPic, UnlockRescalesToAVideoRectangleOfAnotherSize) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{64, 32}));
  // Set before the picture is allocated, so the picture is made with a video rectangle of half its
  // own size and Unlock has something to rescale.
  allocator->SetCurVidRect(RECT{0, 0, 32, 16});
  CComPtr<ISubPic> pic;
  allocator->AllocDynamic(&pic);
  SubPicDesc spd;
  pic->Lock(spd);
  for (int i = 0; i < 64 * 32; ++i) reinterpret_cast<std::uint32_t*>(spd.bits)[i] = 0x00306090u;  // opaque
  ASSERT_EQ(pic->Unlock(nullptr), S_OK);
  // Blending uses the 32 x 16 copy whatever rectangles are asked for.
  std::vector<std::uint32_t> frame(32 * 16, 0);
  SubPicDesc target = Target(MSP_RGB32, 32, 16, 32, 32 * 4, reinterpret_cast<BYTE*>(frame.data()));
  // This is the size of the drawn picture and twice that of the frame in both directions. It is
  // accepted because the blend goes by the rescaled copy.
  RECT rc{0, 0, 64, 32};
  ASSERT_EQ(pic->AlphaBlt(&rc, &rc, &target), S_OK);
  // A uniform colour comes through any averaging unchanged, so the check does not depend on the
  // scaling filter.
  for (std::uint32_t px : frame) EXPECT_EQ(px, 0x00306090u);
}

TEST(MemSubPic, BuffersAreRecycledByExactSize) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{16, 16}));
  BYTE* first;
  {
    CComPtr<ISubPic> pic;
    allocator->AllocDynamic(&pic);
    SubPicDesc spd;
    pic->GetDesc(spd);
    // Kept just for comparison: the picture is gone after this block, and the address must not be
    // read through.
    first = spd.bits;
  }
  CComPtr<ISubPic> again;
  allocator->AllocDynamic(&again);
  SubPicDesc spd;
  again->GetDesc(spd);
  // The size is unchanged, so the new picture receives the buffer the first one gave back.
  EXPECT_EQ(spd.bits, first);
  // A changed maximum frees the pool; 0 x 0 changes nothing.
  EXPECT_EQ(allocator->SetMaxTextureSize(SIZE{0, 0}), S_OK);
  // Allocated while `again` is still alive. Its width shows that the maximum of 16 survived the
  // call with 0 x 0.
  CComPtr<ISubPic> same;
  allocator->AllocDynamic(&same);
  SubPicDesc sd;
  same->GetDesc(sd);
  EXPECT_EQ(sd.w, 16);
}
