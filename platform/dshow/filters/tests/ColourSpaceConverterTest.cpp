// The Color Space Converter between RGB layouts, made by its class
// identifier as the second player makes it: pictures of known pixels pass
// through it to a sink that takes one layout only.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/dshow/amvideo.h"
#include "platform/dshow/filters/tests/PictureSource.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/lav/tests/LavTestMedia.h"

namespace {

using qmv::lav::test::Graph;
using qmv::lav::test::RecordingSink;
using qmv::platform::dshow::test::Frame;
using qmv::platform::dshow::test::PictureSource;

constexpr LONG kCscWidth = 3, kCscHeight = 2;  // rows of 3 pixels are padded to whole DWORDs

CMediaType RgbType(const GUID& subtype, WORD bits, LONG height) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  std::memset(vih, 0, sizeof *vih);
  vih->AvgTimePerFrame = 400000;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = kCscWidth;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = bits;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = DWORD((kCscWidth * bits + 31) / 32 * 4 * std::labs(height));
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  return mt;
}

struct Case {
  const char* name;
  const GUID* inType;
  WORD inBits;
  std::vector<BYTE> in;  // two rows, padded
  const GUID* outType;
  std::vector<BYTE> out;
};

// Source -> converter -> a sink of one subtype; the bytes the sink got.
std::vector<BYTE> Convert(const Case& c, HRESULT* connected) {
  Graph graph;
  CComPtr<IBaseFilter> converter;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Colour, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&converter)));
  auto* source = new PictureSource(RgbType(*c.inType, c.inBits, kCscHeight), {Frame{c.in, 0, 400000}});
  CComPtr<IBaseFilter> sourceFilter(source);
  CComPtr<IBaseFilter> sinkFilter;
  RecordingSink* sink = qmv::lav::test::MakeSink(sinkFilter, MEDIATYPE_Video, *c.outType);
  graph.builder->AddFilter(sourceFilter, L"source");
  graph.builder->AddFilter(converter, L"Color Space Converter");
  graph.builder->AddFilter(sinkFilter, L"sink");
  *connected =
      graph.builder->ConnectDirect(graph.Pin(sourceFilter, PINDIR_OUTPUT), graph.Pin(converter, PINDIR_INPUT), nullptr);
  if (FAILED(*connected)) return {};
  *connected = graph.builder->ConnectDirect(graph.Pin(converter, PINDIR_OUTPUT), sink->In(), nullptr);
  if (FAILED(*connected)) return {};
  EXPECT_TRUE(graph.RunToCompletion());
  graph.control->Stop();
  return sink->AllBytes();
}

TEST(ColourSpaceConverterTest, ConvertsBetweenRgbLayoutsPixelForPixel) {
  const Case cases[] = {
      // 24-bit BGR rows of 9 bytes padded to 12, to 32-bit BGRX.
      {"RGB24 to RGB32",
       &MEDIASUBTYPE_RGB24,
       24,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0},
       &MEDIASUBTYPE_RGB32,
       {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0}},
      // 5:6:5 white, pure red and pure blue; its five and six bits widened.
      {"RGB565 to RGB24",
       &MEDIASUBTYPE_RGB565,
       16,
       {0xFF, 0xFF, 0x00, 0xF8, 0x1F, 0x00, 0, 0, 0xE0, 0x07, 0x10, 0x84, 0x00, 0x00, 0, 0},
       &MEDIASUBTYPE_RGB24,
       {255, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 255, 0, 132, 130, 132, 0, 0, 0, 0, 0, 0}},
      // 5:5:5 green.
      {"RGB555 to RGB32",
       &MEDIASUBTYPE_RGB555,
       16,
       {0xE0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       &MEDIASUBTYPE_RGB32,
       {0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    HRESULT connected = E_FAIL;
    EXPECT_EQ(c.out, Convert(c, &connected)) << c.name;
    EXPECT_EQ(S_OK, connected) << c.name;
  }
}

TEST(ColourSpaceConverterTest, TakesNoYuvAndGivesNoSixteenBitRgb) {
  // YUY2 in: refused at the input.
  const Case yuv{"YUY2", &MEDIASUBTYPE_YUY2, 16, std::vector<BYTE>(16), &MEDIASUBTYPE_RGB32, {}};
  HRESULT connected = S_OK;
  EXPECT_TRUE(Convert(yuv, &connected).empty());
  EXPECT_TRUE(FAILED(connected));
  // 16-bit out: nothing to offer the sink.
  const Case sixteen{"to RGB565", &MEDIASUBTYPE_RGB32, 32, std::vector<BYTE>(24), &MEDIASUBTYPE_RGB565, {}};
  EXPECT_TRUE(Convert(sixteen, &connected).empty());
  EXPECT_TRUE(FAILED(connected));
}

}  // namespace
