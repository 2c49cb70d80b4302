// The video decoder behind the splitter source: pictures equal to ffmpeg's
// decode of the same file in the same pixel format, exact seeking, and its
// settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LavTestMedia.h"
#include "SwitchTables.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/filesource.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/pathmap.h"
#include "platform/lav/lavfilters.h"
#include "platform/modules/libloaderapi.h"

namespace qmv::lav::test {
namespace {

constexpr int kWidth = 320, kHeight = 240;

std::filesystem::path MakeVideo(const char* name, const char* codec) {
  return Make(name, std::string("-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v ") + codec +
                        " -g 25 -keyint_min 25 -sc_threshold 0 -bf 2 -pix_fmt yuv420p");
}

std::vector<std::uint8_t> FfmpegPictures(const std::filesystem::path& file, const char* pixfmt) {
  return Capture("ffmpeg -nostdin -loglevel error -i " + Quote(file) + " -map 0:v -f rawvideo -pix_fmt " + pixfmt +
                 " -");
}

// Source, decoder (ours, set up by `configure`, or found by the graph when
// `intelligent`) and a sink that takes one subtype.
CComPtr<IBaseFilter> ConfiguredVideoDecoder(const std::function<void(ILAVVideoSettings*)>& configure) {
  CComPtr<IBaseFilter> decoder = CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
  CComQIPtr<ILAVVideoSettings> settings(decoder);
  if (configure) configure(settings);
  return decoder;
}

struct Chain : DecoderChain {
  Chain(const std::filesystem::path& file, const GUID& subtype, bool intelligent,
        const std::function<void(ILAVVideoSettings*)>& configure = {})
      : DecoderChain(file, L"Video", MEDIATYPE_Video, subtype,
                     intelligent ? nullptr : ConfiguredVideoDecoder(configure)) {
    if (intelligent)
      EXPECT_TRUE(SUCCEEDED(connected));
    else
      EXPECT_EQ(S_OK, connected);
  }
};

TEST(LavVideo, H264PicturesEqualFfmpegsNv12Decode) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file = MakeVideo("h264.mkv", "libx264 -preset ultrafast");
  Chain chain(file, MEDIASUBTYPE_NV12, true);
  ASSERT_TRUE(chain.g.RunToCompletion());
  const CMediaType type = chain.sink->Type();
  ASSERT_TRUE(IsEqualGUID(FORMAT_VideoInfo2, type.formattype));
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
  EXPECT_EQ(kWidth, vih->bmiHeader.biWidth);
  EXPECT_EQ(4u, vih->dwPictAspectRatioX);
  EXPECT_EQ(3u, vih->dwPictAspectRatioY);
  EXPECT_EQ(400000, vih->AvgTimePerFrame);
  EXPECT_NE(0u, vih->dwControlFlags & AMCONTROL_COLORINFO_PRESENT);
  const auto samples = chain.sink->Samples();
  ASSERT_EQ(100u, samples.size());
  for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_EQ(samples[i - 1].stop, samples[i].start) << i;
  EXPECT_EQ(FfmpegPictures(file, "nv12"), chain.sink->AllBytes());
}

TEST(LavVideo, HevcInMp4PicturesEqualFfmpegsDecode) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file = MakeVideo("hevc.mp4", "libx265 -preset ultrafast -x265-params log-level=none");
  Chain chain(file, MEDIASUBTYPE_NV12, true);
  ASSERT_TRUE(chain.g.RunToCompletion());
  EXPECT_EQ(100u, chain.sink->Samples().size());
  EXPECT_EQ(FfmpegPictures(file, "nv12"), chain.sink->AllBytes());
}

// A camera's MJPEG is full range (0-255); the NV12 the decoder gives is
// announced in the usual video range, so its values are converted to it, as
// ffmpeg converts them, rather than a renderer showing 0-255 as 16-235 and
// clipping the whites and blacks.
TEST(LavVideo, FullRangeMjpegComesOutConvertedToTheVideoRange) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file = Make("camera.avi",
                         "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v mjpeg -q:v 3 "
                         "-pix_fmt yuvj422p");
  Chain chain(file, MEDIASUBTYPE_NV12, true);
  ASSERT_TRUE(chain.g.RunToCompletion());
  const auto got = chain.sink->AllBytes();
  ASSERT_EQ(25u, chain.sink->Samples().size());
  EXPECT_TRUE(FfmpegPictures(file, "nv12") == got);
  // The picture's darkest full-range values (4) would stay below the video
  // range's black (16) had they not been converted.
  EXPECT_GE(*std::min_element(got.begin(), got.begin() + kWidth * kHeight), 16);
}

// RGB out at the levels the settings ask for: full (0-255, the default),
// the video levels (16-235: each colour value v of the full
// picture becomes 16 + v * 219 / 255), or the picture's own, which for a
// film in the video range are the video levels.
TEST(LavVideo, RgbComesOutAtTheLevelsTheSettingsAskFor) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file = MakeVideo("levels.mkv", "libx264 -preset ultrafast");
  auto decode = [&](DWORD range) {
    Chain chain(file, MEDIASUBTYPE_RGB32, false,
                [&](ILAVVideoSettings* s) { ASSERT_EQ(S_OK, s->SetRGBOutputRange(range)); });
    EXPECT_TRUE(chain.g.RunToCompletion());
    return chain.sink->AllBytes();
  };
  const auto full = decode(2), video = decode(1), own = decode(0);
  ASSERT_EQ(std::size_t{100} * kWidth * kHeight * 4, full.size());
  ASSERT_EQ(full.size(), video.size());
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < full.size(); ++i)
    if (i % 4 != 3 && video[i] != 16 + (full[i] * 219 + 127) / 255) ++wrong;
  EXPECT_EQ(0u, wrong);
  EXPECT_TRUE(own == video);
}

// A 10-bit film to a renderer that takes P010 keeps its ten bits: the
// pictures equal ffmpeg's P010 of the same film, sample for sample.
TEST(LavVideo, TenBitPicturesGoOutAsP010WhereTheRendererTakesIt) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file = Make("ten.mkv",
                         "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx265 -preset ultrafast "
                         "-x265-params log-level=none -pix_fmt yuv420p10le");
  Chain chain(file, MEDIASUBTYPE_P010, true);
  ASSERT_TRUE(chain.g.RunToCompletion());
  ASSERT_TRUE(IsEqualGUID(MEDIASUBTYPE_P010, chain.sink->Type().subtype));
  EXPECT_EQ(25u, chain.sink->Samples().size());
  const auto got = chain.sink->AllBytes();
  EXPECT_TRUE(FfmpegPictures(file, "p010le") == got) << got.size() << " bytes";
}

// A flat 10-bit picture whose every sample lies halfway between two 8-bit
// levels (514 = 128.5 x 4) to a renderer of 8-bit NV12: both modes show it
// as an even mix of 128 and 129. Ordered is libswscale's fixed pattern, the
// same in every picture (ffmpeg's own conversion); random is noise that
// changes from picture to picture.
TEST(LavVideo, DeepPicturesAreDitheredToEightBitsInTheChosenMode) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  // Rows of 72 and 36 samples: whole runs of eight and a shorter rest.
  const auto file = Make("grey10.mkv",
                         "-f lavfi -i nullsrc=s=72x64:r=25:d=0.2,format=yuv420p10le,geq=lum=514:cb=514:cr=514 "
                         "-c:v ffv1 -pix_fmt yuv420p10le");
  const std::size_t luma = 72 * 64, picture = luma * 3 / 2;
  for (const LAVDitherMode mode : {LAVDither_Ordered, LAVDither_Random}) {
    Chain chain(file, MEDIASUBTYPE_NV12, false, [&](ILAVVideoSettings* s) { ASSERT_EQ(S_OK, s->SetDitherMode(mode)); });
    ASSERT_TRUE(chain.g.RunToCompletion());
    const auto samples = chain.sink->Samples();
    ASSERT_EQ(5u, samples.size()) << mode;
    for (const auto& sample : samples) {
      ASSERT_EQ(picture, sample.data.size());
      for (const auto [from, to] : {std::pair{std::size_t{0}, luma}, std::pair{luma, picture}}) {
        std::size_t high = 0;
        for (std::size_t i = from; i < to; ++i) {
          ASSERT_TRUE(sample.data[i] == 128 || sample.data[i] == 129)
              << mode << ": " << int(sample.data[i]) << " at " << i;
          high += sample.data[i] == 129;
        }
        // Half the samples high: exactly for the pattern, within the
        // noise's spread (about 34 of 4608) for the random mode.
        EXPECT_NEAR((to - from) / 2.0, static_cast<double>(high), (to - from) / 20.0) << mode << " from " << from;
      }
    }
    const bool samePattern = samples[0].data == samples[1].data;
    if (mode == LAVDither_Ordered) {
      EXPECT_TRUE(samePattern);
      EXPECT_TRUE(FfmpegPictures(file, "nv12") == chain.sink->AllBytes());
    } else {
      EXPECT_FALSE(samePattern);
    }
  }
}

// 10-bit 4:4:4 and 4:2:2 to renderers that take the packed 10- and 16-bit
// formats: every sample is ffmpeg's, in the place the format's layout gives
// it. v210 is checked against ffmpeg's own v210 writer, byte for byte, at a
// width that ends in a short group of pixels.
// The packed formats' subtypes: their four characters in the usual base.
constexpr GUID FourccType(char a, char b, char c, char d) {
  return GUID{static_cast<unsigned long>(static_cast<unsigned char>(a) | static_cast<unsigned char>(b) << 8 |
                                         static_cast<unsigned char>(c) << 16 |
                                         static_cast<unsigned long>(static_cast<unsigned char>(d)) << 24),
              0x0000,
              0x0010,
              {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
const GUID MEDIASUBTYPE_Y410 = FourccType('Y', '4', '1', '0'), MEDIASUBTYPE_Y416 = FourccType('Y', '4', '1', '6'),
           MEDIASUBTYPE_v410 = FourccType('v', '4', '1', '0'), MEDIASUBTYPE_v210 = FourccType('v', '2', '1', '0');

TEST(LavVideo, DeepPicturesGoOutPackedAsY410Y416V410AndV210) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file444 = Make("ten444.mkv",
                            "-f lavfi -i testsrc2=size=320x240:rate=25:duration=0.2 -c:v libx265 "
                            "-preset ultrafast -x265-params log-level=none -pix_fmt yuv444p10le");
  const auto planes = FfmpegPictures(file444, "yuv444p16le");  // 10 bits and 16 bits alike, as 16-bit words
  const auto tenBit = FfmpegPictures(file444, "yuv444p10le");
  const std::size_t pixels = std::size_t{kWidth} * kHeight;
  ASSERT_EQ(5 * pixels * 6, planes.size());
  auto word16 = [](const std::vector<std::uint8_t>& b, std::size_t i) {
    return static_cast<unsigned>(b[2 * i] | b[2 * i + 1] << 8);
  };
  struct Case {
    const GUID* subtype;
    std::size_t bytesPerPixel;
  };
  for (const Case& c : {Case{&MEDIASUBTYPE_Y410, 4}, Case{&MEDIASUBTYPE_Y416, 8}, Case{&MEDIASUBTYPE_v410, 4}}) {
    Chain chain(file444, *c.subtype, true);
    ASSERT_TRUE(chain.g.RunToCompletion());
    const auto got = chain.sink->AllBytes();
    ASSERT_EQ(5 * pixels * c.bytesPerPixel, got.size());
    std::size_t wrong = 0;
    for (std::size_t f = 0; f < 5; ++f)
      for (std::size_t i = 0; i < pixels; ++i) {
        const std::size_t at = (f * pixels + i) * c.bytesPerPixel;
        unsigned y, u, v, a;
        if (c.bytesPerPixel == 8) {
          u = got[at] | got[at + 1] << 8;
          y = got[at + 2] | got[at + 3] << 8;
          v = got[at + 4] | got[at + 5] << 8;
          a = got[at + 6] | got[at + 7] << 8;
        } else {
          const unsigned w = got[at] | got[at + 1] << 8 | got[at + 2] << 16 | static_cast<unsigned>(got[at + 3]) << 24;
          const bool y410 = c.subtype == &MEDIASUBTYPE_Y410;
          u = (w >> (y410 ? 0 : 2)) & 0x3FF;
          y = (w >> (y410 ? 10 : 12)) & 0x3FF;
          v = (w >> (y410 ? 20 : 22)) & 0x3FF;
          a = y410 ? w >> 30 : 0;
        }
        const auto& source = c.bytesPerPixel == 8 ? planes : tenBit;
        const std::size_t plane = f * pixels * 3;
        if (y != word16(source, plane + i) || u != word16(source, plane + pixels + i) ||
            v != word16(source, plane + 2 * pixels + i) ||
            a != (c.bytesPerPixel == 8              ? 0xFFFFu
                  : c.subtype == &MEDIASUBTYPE_Y410 ? 3u
                                                    : 0u))
          ++wrong;
      }
    EXPECT_EQ(0u, wrong) << (c.bytesPerPixel == 8 ? "Y416" : c.subtype == &MEDIASUBTYPE_Y410 ? "Y410" : "v410");
  }

  const auto file422 = Make("ten422.mkv",
                            "-f lavfi -i testsrc2=size=320x240:rate=25:duration=0.2 -c:v libx265 "
                            "-preset ultrafast -x265-params log-level=none -pix_fmt yuv422p10le");
  Chain chain(file422, MEDIASUBTYPE_v210, true);
  ASSERT_TRUE(chain.g.RunToCompletion());
  const auto expected =
      Capture("ffmpeg -nostdin -loglevel error -i " + Quote(file422) + " -map 0:v -c:v v210 -f rawvideo -");
  ASSERT_EQ(std::size_t{5} * 7 * 128 * kHeight, expected.size());  // 320 pixels: seven 128-byte blocks a row
  EXPECT_TRUE(expected == chain.sink->AllBytes()) << chain.sink->AllBytes().size() << " bytes";
}

const GUID MEDIASUBTYPE_RGB48LE = FourccType('R', 'G', 'B', '0');

// To a renderer that takes RGB48 (red, green and blue in 16 bits each, rows
// top-down), deep RGB keeps its sixteen bits and deep YUV is converted
// without losing its depth: the pictures equal ffmpeg's rgb48le of the same
// film; asked for the video levels, each value v of the full picture becomes
// 4096 + v * 56064 / 65535 (16-235 in 16 bits).
TEST(LavVideo, DeepPicturesGoOutAsRgb48WhereTheRendererTakesIt) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  // 12-bit RGB, scaled up in 16 bits so that the values are not 8-bit ones widened.
  const auto deepRgb = Make("rgb12.mkv",
                            "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -vf "
                            "format=gbrp16le,scale=320:240:flags=bicubic -c:v libx265 -preset ultrafast "
                            "-x265-params log-level=none -pix_fmt gbrp12le");
  const auto tenBit = Make("ten-rgb.mkv",
                           "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v libx265 -preset ultrafast "
                           "-x265-params log-level=none -pix_fmt yuv420p10le");
  const std::size_t picture = std::size_t{kWidth} * kHeight * 6;
  for (const auto& file : {deepRgb, tenBit}) {
    SCOPED_TRACE(file.filename().string());
    auto decode = [&](DWORD range) {
      Chain chain(file, MEDIASUBTYPE_RGB48LE, false,
                  [&](ILAVVideoSettings* s) { ASSERT_EQ(S_OK, s->SetRGBOutputRange(range)); });
      const CMediaType type = chain.sink->Type();
      EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB48LE, type.subtype));
      const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
      if (IsEqualGUID(FORMAT_VideoInfo2, type.formattype)) {
        EXPECT_EQ(48, vih->bmiHeader.biBitCount);
        EXPECT_EQ(picture, vih->bmiHeader.biSizeImage);
      }
      EXPECT_TRUE(chain.g.RunToCompletion());
      EXPECT_EQ(25u, chain.sink->Samples().size());
      return chain.sink->AllBytes();
    };
    const auto full = decode(2);
    ASSERT_EQ(25 * picture, full.size());
    EXPECT_TRUE(FfmpegPictures(file, "rgb48le") == full);
    std::size_t deep = 0;
    for (std::size_t i = 0; i + 1 < full.size(); i += 2)
      if ((full[i] | full[i + 1] << 8) % 257 != 0) ++deep;
    EXPECT_GT(deep, full.size() / 8);
    if (file == tenBit) {
      const auto video = decode(1);
      ASSERT_EQ(full.size(), video.size());
      std::size_t wrong = 0;
      for (std::size_t i = 0; i + 1 < full.size(); i += 2) {
        const unsigned v = full[i] | full[i + 1] << 8, tv = video[i] | video[i + 1] << 8;
        if (tv != 4096 + (v * 56064 + 32767) / 65535) ++wrong;
      }
      EXPECT_EQ(0u, wrong);
    }
  }
}

TEST(LavVideo, GivesTheFormatsTheSettingsLeave) {
  const auto file = MakeVideo("f.mkv", "libx264 -preset ultrafast");
  // NV12 switched off: YV12, whose planes are Y, V, U.
  {
    Chain chain(file, MEDIASUBTYPE_YV12, false, [](ILAVVideoSettings* s) {
      s->SetPixelFormat(LAVOutPixFmt_NV12, FALSE);
      s->SetNumThreads(2);
    });
    ASSERT_TRUE(chain.g.RunToCompletion());
    auto expected = FfmpegPictures(file, "yuv420p");
    const std::size_t luma = kWidth * kHeight, chroma = luma / 4, picture = luma + 2 * chroma;
    ASSERT_EQ(0u, expected.size() % picture);
    for (std::size_t p = 0; p < expected.size(); p += picture)
      std::swap_ranges(expected.begin() + p + luma, expected.begin() + p + luma + chroma,
                       expected.begin() + p + luma + chroma);
    EXPECT_EQ(expected, chain.sink->AllBytes());
  }
  // Only RGB32: bottom-up rows of blue, green, red and a spare byte.
  {
    Chain chain(file, MEDIASUBTYPE_RGB32, false, [](ILAVVideoSettings* s) {
      for (int n = 0; n < LAVOutPixFmt_NB; ++n)
        s->SetPixelFormat(static_cast<LAVOutPixFmts>(n), n == LAVOutPixFmt_RGB32);
    });
    ASSERT_TRUE(chain.g.RunToCompletion());
    const auto got = chain.sink->AllBytes();
    const auto topDown = FfmpegPictures(file, "bgr0");
    ASSERT_EQ(topDown.size(), got.size());
    const std::size_t row = kWidth * 4, picture = row * kHeight;
    std::size_t mismatched = 0;
    for (std::size_t p = 0; p < got.size(); p += picture)
      for (std::size_t y = 0; y < kHeight; ++y)
        for (std::size_t x = 0; x < row; x += 4)
          for (int c = 0; c < 3; ++c)
            if (got[p + (kHeight - 1 - y) * row + x + c] != topDown[p + y * row + x + c]) ++mismatched;
    EXPECT_EQ(0u, mismatched);
  }
}

// An interlaced MPEG-2 (top field first) through each software deinterlacer
// the settings offer: the pictures are libavfilter's, as ffmpeg gives them
// with the same filter, a picture per field at twice the rate or one per
// frame; a forced field order is the one used; switched off, the fields stay
// woven as decoded.
TEST(LavVideo, SoftwareDeinterlacingGivesFfmpegsFilteredPictures) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file =
      Make("interlaced.mkv",
           "-f lavfi -i testsrc2=size=320x240:rate=50:duration=2 -vf tinterlace=interleave_top,setfield=tff "
           "-c:v mpeg2video -flags +ildct+ilme -top 1 -b:v 4M -g 12");
  struct Case {
    LAVSWDeintModes filter;
    LAVDeintMode mode;
    LAVDeintFieldOrder order;
    LAVDeintOutput output;
    const char* ffmpegFilter;  // null: no filter
    std::size_t pictures;
    REFERENCE_TIME each;
  };
  const Case cases[] = {
      {SWDeintMode_BWDIF, DeintMode_Auto, DeintFieldOrder_Auto, DeintOutput_FramePerField,
       "bwdif=mode=send_field:parity=auto:deint=interlaced", 100, 200000},
      {SWDeintMode_YADIF, DeintMode_Auto, DeintFieldOrder_Auto, DeintOutput_FramePer2Field,
       "yadif=mode=send_frame:parity=auto:deint=interlaced", 50, 400000},
      {SWDeintMode_BWDIF, DeintMode_Force, DeintFieldOrder_BottomFieldFirst, DeintOutput_FramePerField,
       "bwdif=mode=send_field:parity=bff:deint=all", 100, 200000},
      {SWDeintMode_W3FDIF_Complex, DeintMode_Auto, DeintFieldOrder_Auto, DeintOutput_FramePerField,
       "w3fdif=filter=complex:deint=interlaced", 100, 200000},
      {SWDeintMode_BWDIF, DeintMode_Disable, DeintFieldOrder_Auto, DeintOutput_FramePerField, nullptr, 50, 400000},
  };
  std::vector<std::uint8_t> previous;
  for (const Case& c : cases) {
    const std::string name = c.ffmpegFilter ? c.ffmpegFilter : "off";
    Chain chain(file, MEDIASUBTYPE_NV12, false, [&](ILAVVideoSettings* s) {
      ASSERT_EQ(S_OK, s->SetSWDeintMode(c.filter));
      ASSERT_EQ(S_OK, s->SetDeinterlacingMode(c.mode));
      ASSERT_EQ(S_OK, s->SetDeintFieldOrder(c.order));
      ASSERT_EQ(S_OK, s->SetSWDeintOutput(c.output));
    });
    ASSERT_TRUE(chain.g.RunToCompletion()) << name;
    const CMediaType type = chain.sink->Type();
    ASSERT_TRUE(IsEqualGUID(FORMAT_VideoInfo2, type.formattype)) << name;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    EXPECT_EQ(c.each, vih->AvgTimePerFrame) << name;
    EXPECT_EQ(c.ffmpegFilter ? 0u : 1u, vih->dwInterlaceFlags & AMINTERLACE_IsInterlaced) << name;
    const auto samples = chain.sink->Samples();
    ASSERT_EQ(c.pictures, samples.size()) << name;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * c.each, samples[i].start) << name << " picture " << i;
      EXPECT_EQ(samples[i].start + c.each, samples[i].stop) << name << " picture " << i;
    }
    const std::string filter = c.ffmpegFilter ? std::string(" -vf ") + c.ffmpegFilter : std::string();
    const auto expected = Capture("ffmpeg -nostdin -loglevel error -i " + Quote(file) + " -map 0:v" + filter +
                                  " -vsync 0 -f rawvideo -pix_fmt nv12 -");
    const auto got = chain.sink->AllBytes();
    EXPECT_TRUE(expected == got) << name << ": " << expected.size() << " bytes from ffmpeg, " << got.size();
    // Each choice gives pictures of its own: none of them is the one before
    // it unchanged.
    EXPECT_NE(previous, got) << name;
    previous = got;
  }
}

TEST(LavVideo, ExactSeeksShowThePictureAtTheTarget) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file = MakeVideo("s.mkv", "libx264 -preset ultrafast");
  const auto all = FfmpegPictures(file, "nv12");
  const std::size_t picture = kWidth * kHeight * 3 / 2;
  ASSERT_EQ(100 * picture, all.size());
  const REFERENCE_TIME first =
      std::stoll(CaptureText("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 "
                             "-read_intervals %+#1 " +
                             Quote(file))) *
      10000;
  Chain chain(file, MEDIASUBTYPE_NV12, true);
  ASSERT_TRUE(SUCCEEDED(chain.g.control->Run()));
  for (int i = 0; i < 20; ++i) {
    const REFERENCE_TIME target = first + 1000 + (i * 7919LL % 97) * 400000 + (i % 3) * 130000;
    LONGLONG position = target;
    const int before = chain.sink->Flushes();
    ASSERT_EQ(S_OK, chain.g.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                                  AM_SEEKING_NoPositioning));
    RecordingSink::Sample shown;
    ASSERT_TRUE(WaitUntil([&] {
      for (const auto& s : chain.sink->Samples())
        if (s.generation > before) {
          shown = s;
          return true;
        }
      return false;
    })) << i;
    // The first picture after the seek is the one on screen at the target.
    EXPECT_LE(shown.start, 0) << i;
    EXPECT_GT(shown.stop, 0) << i;
    const std::size_t index = static_cast<std::size_t>((target - first) / 400000);
    ASSERT_EQ(picture, shown.data.size());
    EXPECT_TRUE(
        std::equal(shown.data.begin(), shown.data.end(), all.begin() + static_cast<std::ptrdiff_t>(index * picture)))
        << "seek " << i << " to picture " << index;
  }
  chain.g.control->Stop();
}

// The colour at (x, y) from the top of a bottom-up RGB32 picture of `width`
// by `height`, as 0xRRGGBB.
std::uint32_t ColourAt(const std::uint8_t* bits, int width, int height, int x, int y) {
  const std::uint8_t* p = bits + (static_cast<std::size_t>(height - 1 - y) * width + x) * 4;
  return std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
const std::vector<ColourSpot> kSmallSpots = TwoSizeSpots(160);
const std::vector<ColourSpot> kLargeSpots = TwoSizeSpots(320);
::testing::AssertionResult Shows(const std::uint8_t* bits, int width, int height,
                                 const std::vector<ColourSpot>& spots) {
  for (const ColourSpot& s : spots)
    if (const std::uint32_t got = ColourAt(bits, width, height, s.x, s.y); !NearColour(got, s.colour))
      return ::testing::AssertionFailure()
             << std::hex << "0x" << got << " at " << std::dec << s.x << "," << s.y << " of " << width << "x" << height;
  return ::testing::AssertionSuccess();
}

// The decoder offers the new size downstream and the first picture of it
// carries the new type; every picture fills the type it goes out in.
TEST(LavVideo, APictureOfANewSizeCarriesItsTypeDownstream) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file = MakeTwoSizeStream();
  Chain chain(file, MEDIASUBTYPE_RGB32, false);
  ASSERT_TRUE(chain.g.RunToCompletion());
  const auto samples = chain.sink->Samples();
  int width = 160, height = 120, changes = 0, small = 0, large = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].typeChanged) {
      ++changes;
      width = 320;
      height = 240;
    }
    ASSERT_EQ(std::size_t(width) * height * 4, samples[i].data.size()) << i;
    EXPECT_TRUE(Shows(samples[i].data.data(), width, height, width == 160 ? kSmallSpots : kLargeSpots)) << i;
    ++(width == 160 ? small : large);
  }
  EXPECT_EQ(1, changes);
  // A second of each (the stream's first picture may be lost to its cut).
  EXPECT_GE(small, 24);
  EXPECT_EQ(25, large);
  const CMediaType type = chain.sink->Type();
  ASSERT_TRUE(IsEqualGUID(FORMAT_VideoInfo2, type.formattype));
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
  EXPECT_EQ(320, vih->bmiHeader.biWidth);
  EXPECT_EQ(240, vih->bmiHeader.biHeight);
  EXPECT_EQ(320 * 240 * 4u, vih->bmiHeader.biSizeImage);
  EXPECT_EQ(4u, vih->dwPictAspectRatioX);
  EXPECT_EQ(3u, vih->dwPictAspectRatioY);
  EXPECT_EQ(320, vih->rcSource.right);
  EXPECT_EQ(240, vih->rcSource.bottom);
}

// Through the system's video renderer, paused where each size plays: the
// picture it holds has that size and shows that part, growing and
// shrinking again; and played from the small part to the end, through the
// change, the last picture is the large part's. (Matroska's index makes the
// seeks land where asked.)
TEST(LavVideo, TheVideoRendererShowsEachSizeOfTheStream) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  const auto file = MakeTwoSizeStream("mkv");
  Graph g;
  CComPtr<IBaseFilter> source = LoadedSource(file);
  CComPtr<IBaseFilter> decoder = CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
  CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)));
  ASSERT_EQ(S_OK, g.builder->AddFilter(source, L"source"));
  ASSERT_EQ(S_OK, g.builder->AddFilter(decoder, L"decoder"));
  ASSERT_EQ(S_OK, g.builder->AddFilter(renderer, L"renderer"));
  ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.PinNamed(source, L"Video"), g.Pin(decoder, PINDIR_INPUT), nullptr));
  ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.Pin(decoder, PINDIR_OUTPUT), g.Pin(renderer, PINDIR_INPUT), nullptr));
  CComQIPtr<IBasicVideo> video(renderer);
  ASSERT_TRUE(video);
  auto imageAt = [&](REFERENCE_TIME at, LONG width, std::vector<std::uint8_t>& image) {
    LONGLONG position = at;
    EXPECT_EQ(S_OK,
              g.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    EXPECT_TRUE(WaitUntil([&] {
      LONG w = 0, h = 0, size = 0;
      if (video->GetVideoSize(&w, &h) != S_OK || w != width || video->GetCurrentImage(&size, nullptr) != S_OK)
        return false;
      image.assign(static_cast<std::size_t>(size), 0);
      return video->GetCurrentImage(&size, reinterpret_cast<LONG*>(image.data())) == S_OK;
    })) << "no picture "
        << width << " wide at " << at << [&] {
             LONG w = 0, h = 0, size = 0;
             HRESULT a = video->GetVideoSize(&w, &h), b = video->GetCurrentImage(&size, nullptr);
             return " (" + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(a) + " " +
                    std::to_string(b) + ")";
           }();
  };
  ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
  for (const auto& [at, width] :
       std::vector<std::pair<REFERENCE_TIME, LONG>>{{3000000, 160}, {15000000, 320}, {7000000, 160}}) {
    std::vector<std::uint8_t> image;
    imageAt(at, width, image);
    ASSERT_GE(image.size(), sizeof(BITMAPINFOHEADER));
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(image.data());
    const int height = width == 160 ? 120 : 240;
    ASSERT_EQ(width, header->biWidth);
    ASSERT_EQ(height, header->biHeight);
    ASSERT_EQ(sizeof(BITMAPINFOHEADER) + std::size_t(width) * height * 4, image.size());
    EXPECT_TRUE(Shows(image.data() + sizeof(BITMAPINFOHEADER), width, height, width == 160 ? kSmallSpots : kLargeSpots))
        << "at " << at;
  }
  ASSERT_TRUE(g.RunToCompletion()) << "played to the end";
  // The renderer gives its picture while paused.
  ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
  OAFilterState state = 0;
  ASSERT_EQ(S_OK, g.control->GetState(20000, &state));
  LONG w = 0, h = 0, size = 0;
  ASSERT_EQ(S_OK, video->GetVideoSize(&w, &h));
  EXPECT_EQ(320, w);
  EXPECT_EQ(240, h);
  ASSERT_EQ(S_OK, video->GetCurrentImage(&size, nullptr));
  std::vector<std::uint8_t> last(static_cast<std::size_t>(size), 0);
  ASSERT_EQ(S_OK, video->GetCurrentImage(&size, reinterpret_cast<LONG*>(last.data())));
  ASSERT_EQ(sizeof(BITMAPINFOHEADER) + std::size_t(320) * 240 * 4, last.size());
  EXPECT_TRUE(Shows(last.data() + sizeof(BITMAPINFOHEADER), 320, 240, kLargeSpots)) << "the last picture";
  g.control->Stop();
}

TEST(LavVideoSettings, EveryOperationRoundTrips) {
  auto decoder = CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
  CComQIPtr<ILAVVideoSettings> s(decoder);
  ASSERT_TRUE(s);
  ASSERT_EQ(S_OK, s->SetRuntimeConfig(TRUE));
  for (BOOL v : {TRUE, FALSE}) {
    ASSERT_EQ(S_OK, s->SetTrayIcon(v));
    EXPECT_EQ(v, s->GetTrayIcon());
    ASSERT_EQ(S_OK, s->SetHWAccelDeintHQ(v));
    EXPECT_EQ(v, s->GetHWAccelDeintHQ());
  }
  struct Value {
    HRESULT (STDMETHODCALLTYPE ILAVVideoSettings::*set)(DWORD);
    DWORD (STDMETHODCALLTYPE ILAVVideoSettings::*get)();
    DWORD value;
  };
  const Value values[] = {
      {&ILAVVideoSettings::SetStreamAR, &ILAVVideoSettings::GetStreamAR, 1},
      {&ILAVVideoSettings::SetNumThreads, &ILAVVideoSettings::GetNumThreads, 4},
      {&ILAVVideoSettings::SetRGBOutputRange, &ILAVVideoSettings::GetRGBOutputRange, 1},
      {&ILAVVideoSettings::SetHWAccelResolutionFlags, &ILAVVideoSettings::GetHWAccelResolutionFlags, 3}};
  for (const auto& v : values) {
    ASSERT_EQ(S_OK, (s.p->*v.set)(v.value));
    EXPECT_EQ(v.value, (s.p->*v.get)());
  }
  ASSERT_EQ(S_OK, s->SetDeintFieldOrder(DeintFieldOrder_BottomFieldFirst));
  EXPECT_EQ(DeintFieldOrder_BottomFieldFirst, s->GetDeintFieldOrder());
  ASSERT_EQ(S_OK, s->SetDeinterlacingMode(DeintMode_Force));
  EXPECT_EQ(DeintMode_Force, s->GetDeinterlacingMode());
  ASSERT_EQ(S_OK, s->SetSWDeintMode(SWDeintMode_BWDIF));
  EXPECT_EQ(SWDeintMode_BWDIF, s->GetSWDeintMode());
  ASSERT_EQ(S_OK, s->SetSWDeintOutput(DeintOutput_FramePer2Field));
  EXPECT_EQ(DeintOutput_FramePer2Field, s->GetSWDeintOutput());
  ASSERT_EQ(S_OK, s->SetDitherMode(LAVDither_Ordered));
  EXPECT_EQ(LAVDither_Ordered, s->GetDitherMode());
  for (int n = 0; n < LAVOutPixFmt_NB; ++n) {
    ASSERT_EQ(S_OK, s->SetPixelFormat(static_cast<LAVOutPixFmts>(n), n % 3 == 0));
    EXPECT_EQ(n % 3 == 0, s->GetPixelFormat(static_cast<LAVOutPixFmts>(n)));
  }
  ASSERT_EQ(S_OK, s->SetHWAccel(HWAccel_DXVA2Native));
  EXPECT_EQ(HWAccel_DXVA2Native, s->GetHWAccel());
  for (int n = 0; n < HWCodec_NB; ++n) {
    ASSERT_EQ(S_OK, s->SetHWAccelCodec(static_cast<LAVHWCodec>(n), n % 2));
    EXPECT_EQ(n % 2, s->GetHWAccelCodec(static_cast<LAVHWCodec>(n)));
  }
  ASSERT_EQ(S_OK, s->SetHWAccelDeintMode(DeintMode_Disable));
  EXPECT_EQ(DeintMode_Disable, s->GetHWAccelDeintMode());
  ASSERT_EQ(S_OK, s->SetHWAccelDeintOutput(DeintOutput_FramePer2Field));
  EXPECT_EQ(DeintOutput_FramePer2Field, s->GetHWAccelDeintOutput());
  DWORD id = 0;
  ASSERT_EQ(S_OK, s->SetHWAccelDeviceIndex(HWAccel_DXVA2CopyBack, 1, 0x1234));
  ASSERT_EQ(S_OK, s->SetHWAccelDeviceIndex(HWAccel_D3D11, 2, 0x5678));
  EXPECT_EQ(1u, s->GetHWAccelDeviceIndex(HWAccel_DXVA2CopyBack, &id));
  EXPECT_EQ(0x1234u, id);
  EXPECT_EQ(2u, s->GetHWAccelDeviceIndex(HWAccel_D3D11, &id));
  EXPECT_EQ(0x5678u, id);
  for (int codec : {24, 45, 27, 29}) {
    ASSERT_EQ(S_OK, s->SetFormatConfiguration(static_cast<LAVVideoCodec>(codec), FALSE));
    EXPECT_FALSE(s->GetFormatConfiguration(static_cast<LAVVideoCodec>(codec)));
    ASSERT_EQ(S_OK, s->SetFormatConfiguration(static_cast<LAVVideoCodec>(codec), TRUE));
    EXPECT_TRUE(s->GetFormatConfiguration(static_cast<LAVVideoCodec>(codec)));
  }
  ASSERT_EQ(S_OK, s->SetGPUDeviceIndex(1));
  // No acceleration here: every kind answers that it is not available.
  for (int kind = HWAccel_CUDA; kind < HWAccel_NB; ++kind) {
    EXPECT_EQ(0u, s->CheckHWAccelSupport(static_cast<LAVHWAccel>(kind)));
    EXPECT_EQ(0u, s->GetHWAccelNumDevices(static_cast<LAVHWAccel>(kind)));
  }
  CComQIPtr<ILAVVideoStatus> status(decoder);
  ASSERT_TRUE(status);
  EXPECT_STREQ(L"avcodec", status->GetActiveDecoderName());
}

TEST(LavVideoSettings, SwitchesOutsideTheirTablesAreRefused) {
  auto decoder = CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
  CComQIPtr<ILAVVideoSettings> s(decoder);
  ASSERT_TRUE(s);
  const SwitchTable<ILAVVideoSettings> tables[] = {
      {"pixel formats", LAVOutPixFmt_NB,
       [](ILAVVideoSettings* v, int k) { return v->GetPixelFormat(static_cast<LAVOutPixFmts>(k)); },
       [](ILAVVideoSettings* v, int k, BOOL on) { return v->SetPixelFormat(static_cast<LAVOutPixFmts>(k), on); }},
      {"hardware codecs", HWCodec_NB,
       [](ILAVVideoSettings* v, int k) { return v->GetHWAccelCodec(static_cast<LAVHWCodec>(k)); },
       [](ILAVVideoSettings* v, int k, BOOL on) { return v->SetHWAccelCodec(static_cast<LAVHWCodec>(k), on); }},
      {"codecs", Codec_VideoNB,
       [](ILAVVideoSettings* v, int k) { return v->GetFormatConfiguration(static_cast<LAVVideoCodec>(k)); },
       [](ILAVVideoSettings* v, int k, BOOL on) {
         return v->SetFormatConfiguration(static_cast<LAVVideoCodec>(k), on);
       }},
  };
  ExpectSwitchTablesKeepToTheirKinds(s.p, tables);
}

#ifdef QMV_TEST_DVD_DIR
// Waits for one event of the graph, keeping none of the others.
bool WaitForEvent(IMediaEventEx* events, LONG wanted) {
  for (int i = 0; i < 300; ++i) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
    events->FreeEventParams(code, p1, p2);
    if (code == wanted) return true;
  }
  return false;
}

// The DVD Navigator's video pin, cut from the disc's packs, decodes into
// whole pictures: the second title of the test disc is two seconds of
// 29.97 pictures a second.
TEST(LavVideo, DecodesTheDvdNavigatorsPictures) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  qmv::platform::dshow::RegisterSystemFilters();
  Graph g;
  CComPtr<IBaseFilter> navigator;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&navigator)));
  ASSERT_EQ(S_OK, g.builder->AddFilter(navigator, L"navigator"));
  CComQIPtr<IDvdControl2> control(navigator);
  ASSERT_EQ(S_OK, control->SetDVDDirectory(qmv::platform::PosixPathToWindows(QMV_TEST_DVD_DIR "/VIDEO_TS").c_str()));
  CComPtr<IBaseFilter> decoder = CreateFromLibrary("LAVVideo.ax", CLSID_LAVVideo);
  ASSERT_TRUE(decoder);
  ASSERT_EQ(S_OK, g.builder->AddFilter(decoder, L"decoder"));
  CComPtr<IBaseFilter> holder;
  RecordingSink* sink = MakeSink(holder, MEDIATYPE_Video, MEDIASUBTYPE_NV12);
  ASSERT_EQ(S_OK, g.builder->AddFilter(holder, L"sink"));
  ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.PinNamed(navigator, L"Video"), g.Pin(decoder, PINDIR_INPUT), nullptr));
  ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.Pin(decoder, PINDIR_OUTPUT), sink->In(), nullptr));
  if (CComQIPtr<IMediaFilter> timing(g.builder); timing) timing->SetSyncSource(nullptr);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_TRUE(WaitForEvent(g.events, EC_DVD_STILL_ON));
  // The menu's background was decoded.
  EXPECT_TRUE(WaitUntil([&] { return !sink->Samples().empty(); }));
  sink->Clear();

  ASSERT_EQ(S_OK, control->SelectAndActivateButton(2));
  ASSERT_TRUE(WaitForEvent(g.events, EC_COMPLETE));
  const auto samples = sink->Samples();
  EXPECT_EQ(60u, samples.size());
  const CMediaType type = sink->Type();
  ASSERT_TRUE(IsEqualGUID(FORMAT_VideoInfo2, type.formattype));
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
  EXPECT_EQ(720, vih->bmiHeader.biWidth);
  EXPECT_EQ(480, std::abs(vih->bmiHeader.biHeight));
  for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_LT(samples[i - 1].start, samples[i].start) << i;
  g.control->Stop();
}

// A disc's pictures coded as fields: the navigator's type tells their size
// and shape but neither their field order nor, for a deinterlacer making a
// picture of each field, their rate. Both are learnt at the first picture
// and change nothing a renderer lays out by, so no sample carries a new
// type, deinterlaced or not, and every picture fills the type it went out in.
TEST(LavVideo, ADiscsFieldPicturesGoOutInTheTypeTheyConnectedWith) {
  ASSERT_TRUE(RegisterLibrary("LAVVideo.ax"));
  qmv::platform::dshow::RegisterSystemFilters();
  const auto title = Make("fields.mpg",
                          "-f lavfi -i testsrc=s=720x480:r=30000/1001:d=1 -f lavfi -i sine=f=440:r=48000:d=1 "
                          "-target ntsc-dvd -b:v 2000k -flags +ilme+ildct -top 1");
  const auto disc = title.parent_path() / "fields-disc";
  if (!std::filesystem::exists(disc / "VIDEO_TS" / "VIDEO_TS.IFO")) {
    std::ofstream(title.parent_path() / "fields.xml")
        << "<dvdauthor dest=\"" << disc.string()
        << "\"><vmgm/><titleset><titles><video format=\"ntsc\"/><pgc><vob file=\"" << title.string()
        << "\"/></pgc></titles></titleset></dvdauthor>";
    ASSERT_TRUE(qmv::lav::test::Run("VIDEO_FORMAT=NTSC dvdauthor -x " + Quote(title.parent_path() / "fields.xml") +
                                    " >/dev/null 2>&1"));
  }
  ASSERT_EQ("tt\n", CaptureText("ffprobe -v error -select_streams v -show_entries stream=field_order "
                                "-of default=nw=1:nk=1 " +
                                Quote(disc / "VIDEO_TS" / "VTS_01_1.VOB")))
      << "the disc's pictures are fields, top first";
  struct Case {
    const char* name;
    LAVSWDeintModes filter;
    std::size_t pictures;  // of the second's 30 frames
  };
  for (const Case& c : {Case{"as they come", SWDeintMode_None, 30}, Case{"a picture a field", SWDeintMode_YADIF, 60}}) {
    SCOPED_TRACE(c.name);
    Graph g;
    CComPtr<IBaseFilter> navigator;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&navigator)));
    ASSERT_EQ(S_OK, g.builder->AddFilter(navigator, L"navigator"));
    CComQIPtr<IDvdControl2> control(navigator);
    ASSERT_EQ(S_OK, control->SetDVDDirectory(qmv::platform::PosixPathToWindows((disc / "VIDEO_TS").string()).c_str()));
    CComPtr<IBaseFilter> decoder = ConfiguredVideoDecoder([&](ILAVVideoSettings* s) {
      s->SetSWDeintMode(c.filter);
      s->SetSWDeintOutput(DeintOutput_FramePerField);
    });
    ASSERT_EQ(S_OK, g.builder->AddFilter(decoder, L"decoder"));
    CComPtr<IBaseFilter> holder;
    RecordingSink* sink = MakeSink(holder, MEDIATYPE_Video, MEDIASUBTYPE_NV12);
    ASSERT_EQ(S_OK, g.builder->AddFilter(holder, L"sink"));
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.PinNamed(navigator, L"Video"), g.Pin(decoder, PINDIR_INPUT), nullptr));
    ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.Pin(decoder, PINDIR_OUTPUT), sink->In(), nullptr));
    if (CComQIPtr<IMediaFilter> timing(g.builder); timing) timing->SetSyncSource(nullptr);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitForEvent(g.events, EC_COMPLETE));
    g.control->Stop();
    const auto samples = sink->Samples();
    EXPECT_EQ(c.pictures, samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      EXPECT_FALSE(samples[i].typeChanged) << i;
      EXPECT_EQ(720u * 480u * 3 / 2, samples[i].data.size()) << i;
    }
    const CMediaType type = sink->Type();
    ASSERT_TRUE(IsEqualGUID(FORMAT_VideoInfo2, type.formattype));
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    EXPECT_EQ(720, vih->bmiHeader.biWidth);
    EXPECT_EQ(480, std::abs(vih->bmiHeader.biHeight));
    EXPECT_EQ(4u, vih->dwPictAspectRatioX);
    EXPECT_EQ(3u, vih->dwPictAspectRatioY);
  }
}
#endif

}  // namespace
}  // namespace qmv::lav::test
