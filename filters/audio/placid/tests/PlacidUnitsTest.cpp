// The PlacidAR renderer's settings object and its sample chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "app/AppProfile.h"
#include "filters/audio/placid/SampleChunk.h"
#include "filters/audio/placid/Settings.h"
#include "filters/audio/testing/AudioTestEndpoints.h"

using namespace PlacidAudioRenderer;
using qmv::audiotest::UseFreshProfile;

namespace {

// Exercises the settings object through its COM interface and the sample chunks through their raw
// bytes. The settings tests look at the defaults, at the change counter with its range checks, and
// at a round trip through the profile, each starting from a new object. The chunk tests build
// small buffers with known samples, convert or edit them in place, and read single samples back
// with At or Pcm24At. A missing ISettings comes back from this helper as a null pointer, which the
// caller has to check.
CComPtr<ISettings> NewSettingsObject() {
  CComPtr<IUnknown> unknown;
  EXPECT_EQ(NewSettings(&unknown), S_OK);
  CComQIPtr<ISettings> settings = unknown.p;
  return CComPtr<ISettings>(settings.p);
}

std::wstring DeviceId(ISettings* settings, BOOL* exclusive = nullptr, UINT32* buffer = nullptr) {
  LPWSTR id = nullptr;
  EXPECT_EQ(settings->GetOutputDevice(&id, exclusive, buffer), S_OK);
  // A null id reads as "?", so it can't pass for the empty id of the default device. The text is
  // copied before the task memory is freed.
  std::wstring text = id ? id : L"?";
  CoTaskMemFree(id);
  return text;
}

TEST(PlacidSettingsTest, ANewObjectHoldsTheDefaults) {
  EXPECT_EQ(NewSettings(nullptr), E_POINTER);
  auto settings = NewSettingsObject();
  ASSERT_TRUE(settings);
  // The outputs start at values other than the expected defaults, so a getter that writes nothing
  // fails the checks.
  BOOL exclusive = TRUE;
  UINT32 buffer = 0, cutoff = 0, level = 0, method = 9;
  EXPECT_EQ(DeviceId(settings, &exclusive, &buffer), L"");
  EXPECT_FALSE(exclusive);
  EXPECT_EQ(buffer, 200u);
  EXPECT_FALSE(settings->GetCrossfeedEnabled());
  settings->GetCrossfeedSettings(&cutoff, &level);
  EXPECT_EQ(cutoff, 700u);
  EXPECT_EQ(level, 60u);
  EXPECT_TRUE(settings->GetIgnoreSystemChannelMixer());
  settings->GetTimestretchMethod(&method);
  EXPECT_EQ(method, 0u);
  EXPECT_EQ(settings->GetSerial(), 0u);
  // Only ISettings and IUnknown.
  CComPtr<IPersist> persist;
  EXPECT_EQ(settings->QueryInterface(IID_PPV_ARGS(&persist)), E_NOINTERFACE);
}

TEST(PlacidSettingsTest, TheCounterMovesByOneForEachRealChange) {
  auto settings = NewSettingsObject();
  // The steps share one object and their order matters: each starts from the state the one before
  // it left, and serialAfter is the running total, not the step's own increase. A new step in the
  // middle that changes something shifts all the totals after it.
  struct Step {
    const char* what;
    // A callable, so that setters used without a result can sit in the same table by returning
    // S_OK themselves.
    std::function<HRESULT(ISettings*)> call;
    HRESULT result;
    UINT32 serialAfter;
  } steps[] = {
      {"a NULL id over the empty one", [](ISettings* s) { return s->SetOutputDevice(nullptr, FALSE, 200); }, S_OK, 0},
      {"59 ms", [](ISettings* s) { return s->SetOutputDevice(L"{x}", TRUE, 59); }, E_INVALIDARG, 0},
      {"1001 ms", [](ISettings* s) { return s->SetOutputDevice(L"{x}", TRUE, 1001); }, E_INVALIDARG, 0},
      {"60 ms", [](ISettings* s) { return s->SetOutputDevice(nullptr, FALSE, 60); }, S_OK, 1},
      {"1000 ms and an id", [](ISettings* s) { return s->SetOutputDevice(L"{x}", FALSE, 1000); }, S_OK, 2},
      {"the same again", [](ISettings* s) { return s->SetOutputDevice(L"{x}", FALSE, 1000); }, S_OK, 2},
      {"exclusive", [](ISettings* s) { return s->SetOutputDevice(L"{x}", TRUE, 1000); }, S_OK, 3},
      {"crossfeed on",
       [](ISettings* s) {
         s->SetCrossfeedEnabled(TRUE);
         return S_OK;
       },
       S_OK, 4},
      {"crossfeed on again",
       [](ISettings* s) {
         s->SetCrossfeedEnabled(TRUE);
         return S_OK;
       },
       S_OK, 4},
      {"cutoff 299", [](ISettings* s) { return s->SetCrossfeedSettings(299, 60); }, E_INVALIDARG, 4},
      {"level 151", [](ISettings* s) { return s->SetCrossfeedSettings(700, 151); }, E_INVALIDARG, 4},
      {"cutoff and level at their limits", [](ISettings* s) { return s->SetCrossfeedSettings(2000, 10); }, S_OK, 5},
      {"mixer no longer ignored",
       [](ISettings* s) {
         s->SetIgnoreSystemChannelMixer(FALSE);
         return S_OK;
       },
       S_OK, 6},
      {"method 1", [](ISettings* s) { return s->SetTimestretchMethod(1); }, E_NOTIMPL, 6},
      {"method 2", [](ISettings* s) { return s->SetTimestretchMethod(2); }, E_INVALIDARG, 6},
      {"method 0 as it is", [](ISettings* s) { return s->SetTimestretchMethod(0); }, S_OK, 6},
  };
  // A call counts once however many values it changes: the step to the limits moves both cutoff
  // and level, from 700 and 60 to 2000 and 10, yet the counter goes only from 4 to 5. Refused
  // calls and repeated values leave it alone.
  for (const Step& step : steps) {
    EXPECT_EQ(step.call(settings), step.result) << step.what;
    EXPECT_EQ(settings->GetSerial(), step.serialAfter) << step.what;
  }
  BOOL exclusive = FALSE;
  UINT32 buffer = 0, cutoff = 0, level = 0;
  EXPECT_EQ(DeviceId(settings, &exclusive, &buffer), L"{x}");
  EXPECT_TRUE(exclusive);
  EXPECT_EQ(buffer, 1000u);
  settings->GetCrossfeedSettings(&cutoff, &level);
  EXPECT_EQ(cutoff, 2000u);
  EXPECT_EQ(level, 10u);
}

TEST(PlacidSettingsTest, TheSevenProfileKeysLoadAndSave) {
  UseFreshProfile();
  constexpr wchar_t kSection[] = L"Internal Filters\\Audio Renderer";
  // Six of the seven keys are written; IgnoreSystemChannelMixer is left out on purpose to see what
  // a missing key does.
  AppWriteProfileString(kSection, L"DeviceId", L"{dac}");
  AppWriteProfileInt(kSection, L"DeviceExclusive", 1);
  AppWriteProfileInt(kSection, L"DeviceBufferDuration", 5000);  // out of range: kept at 200
  AppWriteProfileInt(kSection, L"CrossfeedEnabled", 1);
  AppWriteProfileInt(kSection, L"CrossfeedCutoffFrequency", 650);
  AppWriteProfileInt(kSection, L"CrossfeedLevel", 45);
  auto settings = NewSettingsObject();
  LoadSettingsFromProfile(settings);
  BOOL exclusive = FALSE;
  UINT32 buffer = 0, cutoff = 0, level = 0;
  // The duration of 5000 is above the limit of 1000, and the id {dac} is lost with it, while the
  // crossfeed values still load.
  EXPECT_EQ(DeviceId(settings, &exclusive, &buffer), L"");  // refused with its buffer
  EXPECT_EQ(buffer, 200u);
  EXPECT_TRUE(settings->GetCrossfeedEnabled());
  settings->GetCrossfeedSettings(&cutoff, &level);
  EXPECT_EQ(cutoff, 650u);
  EXPECT_EQ(level, 45u);
  // A new object starts with TRUE here, so loading from a profile without the key changes the
  // value instead of keeping the default.
  EXPECT_FALSE(settings->GetIgnoreSystemChannelMixer());  // the missing key reads 0

  ASSERT_EQ(settings->SetOutputDevice(L"{speakers}", TRUE, 300), S_OK);
  SaveSettingsToProfile(settings);
  EXPECT_EQ(AppGetProfileString(kSection, L"DeviceId", L""), CString(L"{speakers}"));
  EXPECT_EQ(AppGetProfileInt(kSection, L"DeviceExclusive", -1), 1);
  EXPECT_EQ(AppGetProfileInt(kSection, L"DeviceBufferDuration", -1), 300);
  EXPECT_EQ(AppGetProfileInt(kSection, L"CrossfeedEnabled", -1), 1);
  EXPECT_EQ(AppGetProfileInt(kSection, L"CrossfeedCutoffFrequency", -1), 650);
  EXPECT_EQ(AppGetProfileInt(kSection, L"CrossfeedLevel", -1), 45);
  // Nothing wrote this key before the save, so reading 0 and not the fallback -1 proves that the
  // save stored it.
  EXPECT_EQ(AppGetProfileInt(kSection, L"IgnoreSystemChannelMixer", -1), 0);
}

// ------------------------------------------------------------ chunks

template <class T>
SampleChunk ChunkOf(SampleFormat format, uint32_t channels, const std::vector<T>& samples) {
  // The sample count must be a multiple of the channels, since the division gives the frames but
  // the copy takes every sample: 100 samples in 2 channels make 50 frames.
  SampleChunk chunk(format, channels, samples.size() / channels, 48000);
  std::memcpy(chunk.Data(), samples.data(), samples.size() * sizeof(T));
  return chunk;
}

SampleChunk Pcm24Chunk(const std::vector<int32_t>& values) {
  SampleChunk chunk(SampleFormat::Pcm24, 1, values.size(), 48000);
  // On a little-endian machine the first three bytes of the int32_t are its low 24 bits, which
  // hold the value in two's complement, negative ones included.
  for (size_t i = 0; i < values.size(); ++i) std::memcpy(chunk.Data() + 3 * i, &values[i], 3);
  return chunk;
}

// The index counts samples, not frames: in a stereo chunk frame f starts at 2f. Copying the bytes
// out avoids any demand on their alignment.
template <class T>
T At(const SampleChunk& chunk, size_t i) {
  T value;
  std::memcpy(&value, chunk.Data() + i * sizeof(T), sizeof(T));
  return value;
}

int32_t Pcm24At(const SampleChunk& chunk, size_t i) {
  int32_t value = 0;
  std::memcpy(&value, chunk.Data() + 3 * i, 3);
  // Extends the sign from bit 23: 0x800000 shifted up is 0x80000000, and the arithmetic shift back
  // gives -0x800000.
  return (value << 8) >> 8;
}

TEST(PlacidChunkTest, ConversionsFollowTheTable) {
  // Pcm8 0 and 255.
  SampleChunk u8 = ChunkOf<uint8_t>(SampleFormat::Pcm8, 1, {0, 255, 128});
  // Conversions replace the chunk's own contents, so each target format needs a fresh copy of the
  // input.
  SampleChunk copy8 = ChunkOf<uint8_t>(SampleFormat::Pcm8, 1, {0, 255, 128});
  u8.ToPcm16();
  EXPECT_EQ(At<int16_t>(u8, 0), -32768);
  // Pcm8 is unsigned with its zero at 128: 255 becomes (255 - 128) x 256 = 32512, and 0 becomes
  // -128 x 256 = -32768.
  EXPECT_EQ(At<int16_t>(u8, 1), 127 * 256);
  copy8.ToFloat();
  EXPECT_EQ(At<float>(copy8, 0), -1.0f);
  EXPECT_EQ(At<float>(copy8, 2), 0.0f);

  // The largest Pcm24 value.
  SampleChunk p24 = Pcm24Chunk({0x7FFFFF, -0x800000});
  p24.ToPcm32();
  // Widening multiplies by 256 and leaves the low byte zero, so the largest Pcm24 value stays a
  // little below INT32_MAX while the smallest lands exactly on INT32_MIN.
  EXPECT_EQ(At<int32_t>(p24, 0), 0x7FFFFF00);
  EXPECT_EQ(At<int32_t>(p24, 1), INT32_MIN);
  SampleChunk f24 = Pcm24Chunk({0x7FFFFF});
  f24.ToFloat();
  // 8388607 / 8388608: the divisor is 2^23, so positive full scale stays just under 1.
  EXPECT_FLOAT_EQ(At<float>(f24, 0), 0.99999988f);

  // Float full scale into 16 and 24 bits.
  SampleChunk f16 = ChunkOf<float>(SampleFormat::Float, 1, {1.0f, -1.0f, 0.5f});
  f16.ToPcm16();
  EXPECT_EQ(At<int16_t>(f16, 0), 32767);
  // The scale is 32767, so -1.0 does not reach -32768; 0.5 gives 16383.5 before the truncation.
  EXPECT_EQ(At<int16_t>(f16, 1), -32767);
  EXPECT_EQ(At<int16_t>(f16, 2), 16383);  // truncated toward zero
  SampleChunk to24 = ChunkOf<float>(SampleFormat::Float, 1, {1.0f, -1.0f});
  to24.ToPcm24();
  EXPECT_EQ(Pcm24At(to24, 0), 0x7FFFFF);
  // Unlike the 16-bit case, -1.0 reaches the lowest value. The mask drops the extended sign so
  // that the 24 stored bits are compared.
  EXPECT_EQ(Pcm24At(to24, 1) & 0xFFFFFF, 0x800000);

  // Pcm32 and Double.
  SampleChunk s32 = ChunkOf<int32_t>(SampleFormat::Pcm32, 1, {0x12345678, -0x40000000});
  s32.ToPcm16();
  // Narrowing keeps the upper 16 bits: 0x12345678 becomes 0x1234.
  EXPECT_EQ(At<int16_t>(s32, 0), 0x1234);
  EXPECT_EQ(At<int16_t>(s32, 1), -0x4000);
  SampleChunk d = ChunkOf<double>(SampleFormat::Double, 1, {0.25, -1.0});
  d.ToPcm32();
  EXPECT_EQ(At<int32_t>(d, 0), 536870911);  // trunc(0.25 x 2147483647)
  EXPECT_EQ(At<int32_t>(d, 1), -2147483647);
  SampleChunk s16 = ChunkOf<int16_t>(SampleFormat::Pcm16, 1, {-32768, 1});
  s16.ToDouble();
  // Integers are divided by 32768 on the way to floating point, though floats are multiplied by
  // 32767 on the way to Pcm16, so a round trip need not be exact.
  EXPECT_EQ(At<double>(s16, 0), -1.0);
  EXPECT_EQ(At<double>(s16, 1), 1.0 / 32768);
}

TEST(PlacidChunkTest, HeadCutsPaddingAppendAndCrossfade) {
  std::vector<int16_t> samples(100);
  // Each sample is its index plus one, so a value read back tells where it came from.
  for (int i = 0; i < 100; ++i) samples[i] = static_cast<int16_t>(i + 1);
  SampleChunk chunk = ChunkOf<int16_t>(SampleFormat::Pcm16, 2, samples);
  const BYTE* original = chunk.Data();
  chunk.CutHead(10);
  EXPECT_EQ(chunk.Frames(), 40u);
  // Ten stereo frames are 20 samples, so the first one left is number 21.
  EXPECT_EQ(At<int16_t>(chunk, 0), 21);
  // Ten frames fit in the bytes the cut freed: the buffer stays.
  chunk.PadHead(10);
  EXPECT_EQ(chunk.Data(), original);
  EXPECT_EQ(At<int16_t>(chunk, 0), 0);
  EXPECT_EQ(At<int16_t>(chunk, 20), 21);
  // More than that takes a new buffer.
  chunk.PadHead(1);
  EXPECT_NE(chunk.Data(), original);
  EXPECT_EQ(chunk.Frames(), 51u);
  // Eleven frames of silence, 22 samples, now stand before the old data.
  EXPECT_EQ(At<int16_t>(chunk, 22), 21);

  // A Pcm16 chunk appended to a Float one is made Float first.
  SampleChunk floats = ChunkOf<float>(SampleFormat::Float, 1, {0.5f});
  SampleChunk ints = ChunkOf<int16_t>(SampleFormat::Pcm16, 1, {16384});
  floats.Append(ints);
  // Append empties its source, so the appended chunk has nothing left to use afterwards.
  EXPECT_TRUE(ints.IsEmpty());
  ASSERT_EQ(floats.Frames(), 2u);
  EXPECT_EQ(floats.Format(), SampleFormat::Float);
  // 16384 / 32768 = 0.5.
  EXPECT_EQ(At<float>(floats, 1), 0.5f);

  // A crossfade over 48 frames: the first frame is all the other chunk, the
  // last 48/49 of this one.
  SampleChunk next = ChunkOf<float>(SampleFormat::Float, 1, std::vector<float>(64, 1.0f));
  SampleChunk previous = ChunkOf<float>(SampleFormat::Float, 1, std::vector<float>(64, 0.0f));
  next.CrossfadeFrom(previous, 48);
  EXPECT_EQ(At<float>(next, 0), 0.0f);
  // With ones in this chunk and zeros in the other, a sample reads directly as this chunk's
  // weight: i / 49 inside the fade, and 1 from frame 48 on.
  EXPECT_FLOAT_EQ(At<float>(next, 47), 47.0f / 49.0f);
  EXPECT_EQ(At<float>(next, 48), 1.0f);
}

}  // namespace
