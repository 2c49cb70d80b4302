// The deinterlacer: which video it takes, and the frames it delivers in a
// real graph, checked byte for byte against the line blend worked out here.
#include "graph/DeinterlacerFilter.h"
#include "graph/tests/SampleRecorder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"

namespace {

using namespace qmv::graph::testing;

// Not one of the format types tested for in VideoType, so it gets a VIDEOINFOHEADER2 block there,
// and the filter must read it as one.
const GUID kVideoInfo2Alike = {0xD2667A7E, 0x4055, 0x4244, {0xA6, 0x5F, 0xDD, 0xDD, 0xF2, 0xB7, 0x4B, 0xD7}};

// A video type with the bitmap header where the format type puts it.
CMediaType VideoType(const GUID& subtype, const GUID& formatType, LONG width, LONG height, WORD bits,
                     DWORD interlaceFlags = AMINTERLACE_IsInterlaced) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.formattype = formatType;
  BITMAPINFOHEADER* bih = nullptr;
  // An MPEG-1 block begins with a VIDEOINFOHEADER, and an MPEG-2 block with a VIDEOINFOHEADER2, so
  // two layouts are enough to place the bitmap header for the types used here.
  if (formatType == FORMAT_VideoInfo || formatType == FORMAT_MPEGVideo) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    // Clears the block, so the fields not set below are zero and two types built alike compare
    // equal.
    memset(vih, 0, sizeof(VIDEOINFOHEADER));
    bih = &vih->bmiHeader;
  } else {
    auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    memset(vih2, 0, sizeof(VIDEOINFOHEADER2));
    vih2->dwInterlaceFlags = interlaceFlags;
    bih = &vih2->bmiHeader;
  }
  bih->biSize = sizeof(BITMAPINFOHEADER);
  bih->biWidth = width;
  bih->biHeight = height;
  bih->biPlanes = 1;
  bih->biBitCount = bits;
  // For the YUV subtypes the first field of the GUID is the FOURCC code, which is what
  // biCompression holds. This is not so for RGB32, which the filter refuses anyway.
  bih->biCompression = subtype.Data1;
  // Bits, not bytes, are multiplied first so that 12-bit formats come out whole: 24 x 292 x 12 / 8
  // = 10512. The absolute value covers top-down pictures, whose height is negative.
  bih->biSizeImage = static_cast<DWORD>(width * std::abs(height) * bits / 8);
  // The frame tests size their buffers from this value.
  mt.SetSampleSize(bih->biSizeImage);
  return mt;
}

// The line blend as the filter must do it, one byte column at a time.
std::vector<BYTE> BlendReference(const std::vector<BYTE>& in, size_t row, size_t lines) {
  std::vector<BYTE> out(row * lines);
  for (size_t x = 0; x < row; ++x) {
    // Widened to unsigned, because the weighted sum reaches 255 + 510 + 255 + 2 = 1022 and does
    // not fit a byte.
    auto L = [&](size_t y) { return static_cast<unsigned>(in[y * row + x]); };
    out[x] = static_cast<BYTE>((L(0) + L(1) + 1) / 2);
    for (size_t y = 1; y + 1 < lines; ++y) out[y * row + x] = static_cast<BYTE>((L(y - 1) + 2 * L(y) + L(y + 1) + 2) / 4);
    out[(lines - 1) * row + x] = static_cast<BYTE>((L(lines - 2) + L(lines - 1) + 1) / 2);
  }
  return out;
}

class DeinterlacerTest : public ::testing::Test {
 protected:
  // A new filter graph for each test; COM must be initialised before it can be created.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGraphBuilder),
                                     reinterpret_cast<void**>(&m_graph)));
  }
  void TearDown() override {
    // The graph has to go before CoUninitialize, since releasing it afterwards would call into a
    // COM library already shut down.
    m_graph.Release();
    CoUninitialize();
  }

  // Plays `frames` of type `mt` through source -> deinterlacer -> recorder and
  // gives what the recorder received; the filters leave the graph again.
  void PlayThroughDeinterlacer(const CMediaType& mt, const std::vector<std::vector<BYTE>>& frames,
                               std::vector<std::vector<BYTE>>& received) {
    // The held filters are locals, so they live until the samples have been copied out and the
    // graph has let go of them.
    HeldFilter<FrameSource> source(new FrameSource(mt, frames, kFrameSourceClsid));
    HRESULT hr = S_OK;
    HeldFilter<CDeinterlacerFilter> deinterlacer(new CDeinterlacerFilter(nullptr, &hr));
    HeldFilter<SampleRecorder> recorder(new SampleRecorder(MEDIATYPE_Video));
    ASSERT_EQ(S_OK, m_graph->AddFilter(source.filter(), L"Frames"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(deinterlacer.filter(), L"Deinterlacer"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(recorder.filter(), L"Recorder"));
    // The upstream side is connected first: the deinterlacer offers its input type on its output,
    // and without an input connection it has nothing to offer.
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(source.filter(), PINDIR_OUTPUT),
                                           FirstPin(deinterlacer.filter(), PINDIR_INPUT), nullptr));
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(deinterlacer.filter(), PINDIR_OUTPUT),
                                           FirstPin(recorder.filter(), PINDIR_INPUT), nullptr));
    // A failed ASSERT leaves this helper but not the test that called it, so callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(RunToCompletion(m_graph));
    received = recorder->Samples();
    // Emptying the graph lets one test call this helper again with another type on the same
    // m_graph.
    for (IBaseFilter* f : {source.filter(), deinterlacer.filter(), recorder.filter()}) m_graph->RemoveFilter(f);
  }

  ATL::CComPtr<IGraphBuilder> m_graph;
};

TEST(DeinterlacerTypes, TakesTallInterlacedYuvOnly) {
  struct Case {
    const char* name;
    CMediaType mt;
    HRESULT expected;
  };
  // Apart from the major type this is a picture the filter would take, so the refusal can come
  // from the major type alone.
  CMediaType audio = VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 720, 576, 16);
  audio.majortype = MEDIATYPE_Audio;
  // The format type still says FORMAT_VideoInfo, but there is no block behind it.
  CMediaType noFormat = VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 720, 576, 16);
  noFormat.ResetFormatBuffer();
  // Cut 8 bytes into the bitmap header: biSize and biWidth are still there, biHeight is not.
  // Reading the height would run past the end of the block.
  CMediaType shortFormat = VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, 720, 576, 16);
  shortFormat.ReallocFormatBuffer(offsetof(VIDEOINFOHEADER2, bmiHeader) + 8);
  // Most rows change one thing from an accepted type. 288 lines against 289 fixes the height
  // limit. The interlace flags count for FORMAT_VideoInfo2 alone: with flags of 0 that type is
  // refused, while the MPEG-2 block and the look-alike block are accepted. A negative height is
  // refused even though the picture is 576 lines tall.
  const Case cases[] = {
      {"YUY2 of 288 lines", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 720, 288, 16), E_FAIL},
      {"YUY2 of 289 lines", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 720, 289, 16), S_OK},
      {"UYVY", VideoType(MEDIASUBTYPE_UYVY, FORMAT_VideoInfo, 720, 576, 16), S_OK},
      {"I420", VideoType(MEDIASUBTYPE_I420, FORMAT_VideoInfo, 720, 576, 12), S_OK},
      {"YV12", VideoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo, 720, 576, 12), S_OK},
      {"IYUV", VideoType(MEDIASUBTYPE_IYUV, FORMAT_VideoInfo, 720, 576, 12), S_OK},
      {"NV12", VideoType(MEDIASUBTYPE_NV12, FORMAT_VideoInfo, 720, 576, 12), E_FAIL},
      {"RGB32", VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 720, 576, 32), E_FAIL},
      {"interlaced VIDEOINFOHEADER2", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, 720, 576, 16), S_OK},
      {"progressive VIDEOINFOHEADER2", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo2, 720, 576, 16, 0), E_FAIL},
      {"MPEG-2 video block, flags not asked", VideoType(MEDIASUBTYPE_YV12, FORMAT_MPEG2Video, 720, 576, 12, 0), S_OK},
      {"MPEG-1 video block", VideoType(MEDIASUBTYPE_YUY2, FORMAT_MPEGVideo, 720, 576, 16), S_OK},
      {"the other VIDEOINFOHEADER2 block", VideoType(MEDIASUBTYPE_UYVY, kVideoInfo2Alike, 720, 480, 16, 0), S_OK},
      {"top-down", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 720, -576, 16), E_FAIL},
      {"no width", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 0, 576, 16), E_FAIL},
      {"audio", audio, E_FAIL},
      {"no format block", noFormat, E_FAIL},
      {"block too short for its header", shortFormat, E_FAIL},
  };
  HRESULT hr = S_OK;
  // The filter stands alone here, without graph or connections; the type checks are called on it
  // directly.
  HeldFilter<CDeinterlacerFilter> filter(new CDeinterlacerFilter(nullptr, &hr));
  ASSERT_EQ(hr, S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter->CheckInputType(&c.mt), c.expected);
  }
  CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 720, 576, 16);
  CMediaType uyvy = VideoType(MEDIASUBTYPE_UYVY, FORMAT_VideoInfo, 1920, 1080, 16);
  EXPECT_EQ(filter->CheckTransform(&yuy2, &yuy2), S_OK);
  // Two YUV pictures above the height limit, but of different subtype and size: the filter blends
  // lines and converts nothing, so input and output must match.
  EXPECT_EQ(filter->CheckTransform(&yuy2, &uyvy), E_FAIL);
  // Unconnected, it has nothing to offer yet.
  CMediaType offered;
  EXPECT_EQ(filter->GetMediaType(0, &offered), E_UNEXPECTED);
}

TEST_F(DeinterlacerTest, FramesComeOutBlendedLineByLine) {
  struct Case {
    const char* name;
    GUID subtype;
    LONG width, height;
    WORD bits;
  };
  const Case cases[] = {
      // 2 bytes a pixel; 40 bytes a row: not a multiple of 16.
      {"YUY2, odd row length", MEDIASUBTYPE_YUY2, 20, 290, 16},
      {"UYVY, vector-aligned rows", MEDIASUBTYPE_UYVY, 32, 300, 16},
      {"I420, three planes", MEDIASUBTYPE_I420, 24, 292, 12},
      {"YV12, three planes", MEDIASUBTYPE_YV12, 64, 296, 12},
      // 42-byte packed rows and 26/13-byte planar rows end inside a unit of
      // the vector blend.
      {"YUY2, rows ending mid-unit", MEDIASUBTYPE_YUY2, 21, 290, 16},
      {"I420, rows ending mid-unit", MEDIASUBTYPE_I420, 26, 290, 12},
  };
  // A fixed seed gives the same pictures on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool planar = c.bits == 12;
    // Bytes in a row of the first plane. Packed formats hold two bytes a pixel, so 21 pixels make
    // 42 bytes; planar luma holds one, so 26 pixels make 26 bytes, and 13 in each chroma row.
    const size_t row = static_cast<size_t>(c.width) * (planar ? 1 : c.bits / 8);
    const size_t lines = static_cast<size_t>(c.height);
    CMediaType mt = VideoType(c.subtype, FORMAT_VideoInfo, c.width, c.height, c.bits);
    // Two different frames also show that the result of one does not depend on the other.
    std::vector<std::vector<BYTE>> frames(2);
    for (auto& frame : frames) {
      frame.resize(mt.GetSampleSize());
      for (BYTE& b : frame) b = static_cast<BYTE>(random());
    }
    // Planes as the filter sees them: luma, then two chroma planes of half
    // the row length and half the lines.
    auto expect = [&](const std::vector<BYTE>& in) {
      // A packed frame is a single plane. Blending by byte column works because the byte above and
      // the byte below belong to the same component.
      if (!planar) return BlendReference(in, row, lines);
      std::vector<BYTE> luma(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(row * lines));
      std::vector<BYTE> out = BlendReference(luma, row, lines);
      // For 24 x 292 the luma takes 7008 bytes and each chroma plane 12 x 146 = 1752, together
      // 10512, the whole sample.
      size_t chroma = row / 2 * (lines / 2);
      for (int plane = 0; plane < 2; ++plane) {
        auto begin = in.begin() + static_cast<std::ptrdiff_t>(row * lines + plane * chroma);
        std::vector<BYTE> part(begin, begin + static_cast<std::ptrdiff_t>(chroma));
        // Each chroma plane is blended on its own, with its own first and last line. Blending
        // across the border would mix the last line of one plane into the first of the next.
        std::vector<BYTE> blended = BlendReference(part, row / 2, lines / 2);
        // Planes are appended in the order they were read, so the same code serves I420 and YV12,
        // which differ in which chroma plane comes first.
        out.insert(out.end(), blended.begin(), blended.end());
      }
      return out;
    };

    std::vector<std::vector<BYTE>> got;
    ASSERT_NO_FATAL_FAILURE(PlayThroughDeinterlacer(mt, frames, got));
    ASSERT_EQ(got.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      std::vector<BYTE> want = expect(frames[i]);
      ASSERT_EQ(got[i].size(), want.size());
      // Compared inside EXPECT_TRUE, so a mismatch reports the frame number and does not print
      // thousands of bytes.
      EXPECT_TRUE(got[i] == want) << "frame " << i;
    }
  }
}

TEST_F(DeinterlacerTest, OffersItsInputTypeOnceAndIsNeverChainedToItself) {
  CMediaType mt = VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 16, 300, 16);
  // A block with bytes after its header is offered at its standard size.
  CMediaType padded = mt;
  padded.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER) + 24);
  // No frames are needed, as this test negotiates types and never runs the graph.
  HeldFilter<FrameSource> source(new FrameSource(padded, {}, kFrameSourceClsid));
  HRESULT hr = S_OK;
  HeldFilter<CDeinterlacerFilter> first(new CDeinterlacerFilter(nullptr, &hr));
  HeldFilter<CDeinterlacerFilter> second(new CDeinterlacerFilter(nullptr, &hr));
  ASSERT_EQ(S_OK, m_graph->AddFilter(source.filter(), L"Frames"));
  ASSERT_EQ(S_OK, m_graph->AddFilter(first.filter(), L"Deinterlacer"));
  ASSERT_EQ(S_OK, m_graph->AddFilter(second.filter(), L"Deinterlacer 2"));
  ASSERT_EQ(S_OK, m_graph->ConnectDirect(FirstPin(source.filter(), PINDIR_OUTPUT), FirstPin(first.filter(), PINDIR_INPUT),
                                         nullptr));
  CMediaType offered;
  ASSERT_EQ(first->GetMediaType(0, &offered), S_OK);
  EXPECT_EQ(offered.cbFormat, sizeof(VIDEOINFOHEADER));
  // The 24 extra bytes are gone and the rest is unchanged: the offer equals the type as it was
  // before padding.
  EXPECT_TRUE(offered == mt);
  // Position 0 is the single offer. Going past it gives a success code that ends enumeration,
  // while a negative position is an error.
  EXPECT_EQ(first->GetMediaType(1, &offered), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(first->GetMediaType(-1, &offered), E_INVALIDARG);
  // The type cannot be the reason for this refusal: YUY2 of 300 lines has just been taken by the
  // first filter's input. What is refused is a second deinterlacer behind the first.
  EXPECT_TRUE(FAILED(m_graph->ConnectDirect(FirstPin(first.filter(), PINDIR_OUTPUT), FirstPin(second.filter(), PINDIR_INPUT),
                                            nullptr)));
  ATL::CComPtr<IPin> connected;
  // The failed attempt must not leave the second filter half connected.
  EXPECT_EQ(FirstPin(second.filter(), PINDIR_INPUT)->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
}

TEST_F(DeinterlacerTest, AFrameShorterThanItsPlanesIsDroppedNotReadPastItsEnd) {
  CMediaType mt = VideoType(MEDIASUBTYPE_I420, FORMAT_VideoInfo, 24, 292, 12);
  // The short frame has 5256 bytes, less than the 7008 of the luma plane alone. Its value differs
  // from that of the full frame, so any of it reaching the output would show.
  std::vector<BYTE> full(mt.GetSampleSize(), 0x40), shortFrame(mt.GetSampleSize() / 2, 0x80);
  std::vector<std::vector<BYTE>> got;
  // Short frames before and after the whole one: a dropped frame must neither stop the stream nor
  // make it fail.
  ASSERT_NO_FATAL_FAILURE(PlayThroughDeinterlacer(mt, {shortFrame, full, shortFrame}, got));
  // Only the whole frame comes through (a flat picture blends to itself).
  ASSERT_EQ(got.size(), 1u);
  // With 0x40 = 64 everywhere, inner lines give (4 x 64 + 2) / 4 = 64 and the outer ones (64 + 64
  // + 1) / 2 = 64.
  EXPECT_EQ(got[0], full);
}

TEST(DeinterlacerDescriptor, MakesTheFilterUnderItsOwnClass) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    // The inner block ends the lives of the descriptor and the filter before CoUninitialize is
    // called.
    CFGFilterInternal<CDeinterlacerFilter> descriptor(L"Deinterlacer");
    EXPECT_EQ(descriptor.GetCLSID(), CLSID_QmvDeinterlacer);
    ATL::CComPtr<IBaseFilter> filter;
    ExtraInterfaces extra;
    ASSERT_EQ(S_OK, descriptor.Create(&filter, extra));
    CLSID clsid = GUID_NULL;
    // The filter itself must report the class id that its descriptor is listed under.
    ASSERT_EQ(S_OK, filter->GetClassID(&clsid));
    EXPECT_EQ(clsid, CLSID_QmvDeinterlacer);
    EXPECT_TRUE(extra.empty());
  }
  CoUninitialize();
}

}  // namespace
