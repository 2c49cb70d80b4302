// The renderer's formats and its float-to-integer conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "matrix/filters/renderer/SampleConversion.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"

using namespace qmv::matrix;

namespace {

// The sizes must agree with each other: 6 channels of 4 bytes make a 24-byte block, and 48000 Hz
// makes 1152000 bytes a second. The 22 is the size of the extension after the basic structure.
WAVEFORMATEXTENSIBLE MatrixFormat(DWORD rate) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = 6;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = 32;
  f.Format.nBlockAlign = 24;
  f.Format.nAvgBytesPerSec = rate * 24;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = 32;
  // Six bits for six channels: the four front and low-frequency positions (0x0F) and the two side
  // ones (0x600).
  f.dwChannelMask = 0x60F;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return f;
}

// Converts one value (placed in the first channel of a frame of silence)
// and answers the first channel's bytes.
std::vector<BYTE> ConvertOne(float value, RendererConversion conversion) {
  float frame[6] = {value, 0, 0, 0, 0, 0};
  // Sized for the widest frame, 24 bytes. The 0xEE filler makes a byte the conversion failed to
  // write differ from the zeros of silence.
  std::vector<BYTE> out(24, 0xEE);
  ConvertMatrixFrames(frame, 1, conversion, out.data());
  // The block covers six channels, so the widths are 24 / 6 = 4, 18 / 6 = 3 and 12 / 6 = 2 bytes.
  const size_t width = RendererConversionBlockAlign(conversion) / 6;
  return std::vector<BYTE>(out.begin(), out.begin() + static_cast<long>(width));
}

// The expected bytes stand in memory order, lowest first, and their number checks the sample width
// as well.
struct ConversionCase {
  const char* name;
  float value;
  RendererConversion conversion;
  std::vector<BYTE> bytes;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

}  // namespace

// The 24-bit rows imply a factor of 8388608 with clamping: -1.0 gives 0x800000, while 1.0 would be
// one step too high and stops at 0x7FFFFF. In the 32-bit container that value sits in the upper
// three bytes, so the lowest byte is zero. The 16-bit rows scale by 32767 but clamp at -32768,
// which takes -2.0 to reach. NaN and both infinities become silence and are not clamped.
TEST(SampleConversion, ValuesBecomeTheDocumentedBytes) {
  const ConversionCase cases[] = {
      {"24-in-32 full scale", 1.0f, RendererConversion::Pcm24In32, {0x00, 0xFF, 0xFF, 0x7F}},
      {"24-in-32 negative full scale", -1.0f, RendererConversion::Pcm24In32, {0x00, 0x00, 0x00, 0x80}},
      {"24-in-32 half", 0.5f, RendererConversion::Pcm24In32, {0x00, 0x00, 0x00, 0x40}},
      {"packed-24 full scale", 1.0f, RendererConversion::PcmPacked24, {0xFF, 0xFF, 0x7F}},
      {"packed-24 negative full scale", -1.0f, RendererConversion::PcmPacked24, {0x00, 0x00, 0x80}},
      {"packed-24 above full scale", 3.0f, RendererConversion::PcmPacked24, {0xFF, 0xFF, 0x7F}},
      {"packed-24 small negative", -1.0f / 8388608.0f, RendererConversion::PcmPacked24, {0xFF, 0xFF, 0xFF}},
      {"16 half rounds away from zero", 0.5f, RendererConversion::Pcm16, {0x00, 0x40}},  // 16383.5 -> 16384
      {"16 negative half", -0.5f, RendererConversion::Pcm16, {0x00, 0xC0}},              // -16384
      {"16 NaN is silence", kNaN, RendererConversion::Pcm16, {0x00, 0x00}},
      {"16 infinity is silence", kInf, RendererConversion::Pcm16, {0x00, 0x00}},
      {"16 negative infinity is silence", -kInf, RendererConversion::Pcm16, {0x00, 0x00}},
      {"16 clamps above", 2.0f, RendererConversion::Pcm16, {0xFF, 0x7F}},
      {"16 clamps below", -2.0f, RendererConversion::Pcm16, {0x00, 0x80}},
      {"16 zero", 0.0f, RendererConversion::Pcm16, {0x00, 0x00}},
      {"16 just under a half step", 0.4f / 32767.0f, RendererConversion::Pcm16, {0x00, 0x00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertOne(c.value, c.conversion), c.bytes) << c.name;
  }
}

TEST(SampleConversion, FloatPathCopiesEveryBitPattern) {
  // Values beyond full scale, NaN and infinities are included because this path must neither clamp
  // nor silence them.
  const float in[12] = {1.5f, -2.0f, kNaN, kInf, 0.25f, -0.0f, 1e-30f, -1.0f, 0.999f, 7.0f, -kInf, 0.0f};
  std::vector<BYTE> out(48);
  ConvertMatrixFrames(in, 2, RendererConversion::Float32, out.data());
  // Bytes are compared because a float comparison would call NaN unequal to itself and would not
  // notice -0.0 turning into 0.0.
  EXPECT_EQ(std::memcmp(out.data(), in, sizeof(in)), 0);
}

TEST(SampleConversion, ChannelsKeepTheirOrder) {
  const float in[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  BYTE out[12];
  ConvertMatrixFrames(in, 1, RendererConversion::Pcm16, out);
  for (int ch = 0; ch < 6; ++ch) {
    // Puts the little-endian pair together, low byte first.
    const int16_t value = static_cast<int16_t>(out[2 * ch] | (out[2 * ch + 1] << 8));
    // The last channel tells the factors apart: 0.6 * 32767 = 19660.2 rounds to 19660, while 32768
    // would give 19661.
    EXPECT_EQ(value, static_cast<int16_t>(std::lround(in[ch] * 32767.0))) << "channel " << ch;
  }
}

// Container size and valid bits are separate columns, since 24-in-32 carries 24 valid bits in 32.
// The block follows the container: 6 * 24 / 8 = 18 bytes for packed 24-bit.
TEST(SampleConversion, EndpointFormatsFollowTheTable) {
  const struct {
    RendererConversion conversion;
    WORD bits, valid, align;
    bool isFloat;
    const wchar_t* name;
  } cases[] = {
      {RendererConversion::Float32, 32, 32, 24, true, L"float32"},
      {RendererConversion::Pcm24In32, 32, 24, 24, false, L"PCM 24-in-32"},
      {RendererConversion::PcmPacked24, 24, 24, 18, false, L"PCM packed-24"},
      {RendererConversion::Pcm16, 16, 16, 12, false, L"PCM 16"},
  };
  const WAVEFORMATEXTENSIBLE input = MatrixFormat(44100);
  for (const auto& c : cases) {
    // Both masks name six channels, side or back surrounds, so the mask must pass through without
    // touching any other field.
    for (DWORD mask : {0x60Fu, 0x3Fu}) {
      const WAVEFORMATEXTENSIBLE f = BuildEndpointFormat(input, c.conversion, mask);
      EXPECT_EQ(f.Format.wBitsPerSample, c.bits);
      EXPECT_EQ(f.Samples.wValidBitsPerSample, c.valid);
      EXPECT_EQ(f.Format.nBlockAlign, c.align);
      // For packed 24-bit this is 44100 * 18 = 793800, so a byte rate copied from the 24-byte
      // input block would fail.
      EXPECT_EQ(f.Format.nAvgBytesPerSec, 44100u * c.align);
      EXPECT_EQ(f.Format.nSamplesPerSec, 44100u);
      EXPECT_EQ(f.Format.nChannels, 6);
      EXPECT_EQ(f.dwChannelMask, mask);
      EXPECT_TRUE(IsEqualGUID(f.SubFormat, c.isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM));
    }
    EXPECT_STREQ(RendererConversionName(static_cast<int>(c.conversion)), c.name);
  }
  // The lookup takes a plain int, so a number outside the table must still give a printable name.
  EXPECT_STREQ(RendererConversionName(4), L"unknown");
  // A mask of zero must not reach the endpoint format; the result carries 0x60F, which is also the
  // input's mask.
  EXPECT_EQ(BuildEndpointFormat(input, RendererConversion::Pcm16, 0).dwChannelMask, 0x60Fu);
}

// Both rate limits are inclusive, 8000 and 384000. The rate cases change the byte rate along with
// the rate, so that a refusal comes from the limit and not from a byte rate that no longer
// matches.
TEST(SampleConversion, OnlyTheMatrixFormatIsAccepted) {
  const struct {
    const char* name;
    void (*change)(WAVEFORMATEXTENSIBLE&);
    bool accepted;
  } cases[] = {
      {"as delivered", [](WAVEFORMATEXTENSIBLE&) {}, true},
      {"lowest rate",
       [](WAVEFORMATEXTENSIBLE& f) { f.Format.nSamplesPerSec = 8000, f.Format.nAvgBytesPerSec = 8000 * 24; }, true},
      {"highest rate",
       [](WAVEFORMATEXTENSIBLE& f) { f.Format.nSamplesPerSec = 384000, f.Format.nAvgBytesPerSec = 384000 * 24; }, true},
      {"rate too low",
       [](WAVEFORMATEXTENSIBLE& f) { f.Format.nSamplesPerSec = 7999, f.Format.nAvgBytesPerSec = 7999 * 24; }, false},
      {"rate too high",
       [](WAVEFORMATEXTENSIBLE& f) { f.Format.nSamplesPerSec = 384001, f.Format.nAvgBytesPerSec = 384001 * 24; },
       false},
      {"back mask", [](WAVEFORMATEXTENSIBLE& f) { f.dwChannelMask = 0x3F; }, false},
      {"stereo", [](WAVEFORMATEXTENSIBLE& f) { f.Format.nChannels = 2; }, false},
      {"PCM sub-format", [](WAVEFORMATEXTENSIBLE& f) { f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM; }, false},
      {"short extension", [](WAVEFORMATEXTENSIBLE& f) { f.Format.cbSize = 21; }, false},
      {"24 valid bits", [](WAVEFORMATEXTENSIBLE& f) { f.Samples.wValidBitsPerSample = 24; }, false},
      {"wrong byte rate", [](WAVEFORMATEXTENSIBLE& f) { f.Format.nAvgBytesPerSec += 1; }, false},
      {"plain float tag", [](WAVEFORMATEXTENSIBLE& f) { f.Format.wFormatTag = 3; }, false},
  };
  for (const auto& c : cases) {
    // A fresh valid format for each case keeps one case's change from leaking into the next.
    WAVEFORMATEXTENSIBLE f = MatrixFormat(48000);
    c.change(f);
    EXPECT_EQ(IsMatrixInputFormat(f), c.accepted) << c.name;
  }
}
