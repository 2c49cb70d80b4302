/*
 * Checks which sample formats an audio endpoint accepts, what it offers in place of one it
 * refuses, and how large a buffer it opens. A test first hands a text description to
 * UseDescription and then asks for a client by an id from that text, so the expected results
 * follow from its keys. Exclusive mode is held to the listed formats, rates and masks, shared mode
 * to the mix format unless conversion is requested. Durations and periods count units of 100 ns,
 * so 500000 is 50 ms.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/audio/tests/AudioTestSupport.h"

using ATL::CComPtr;
using namespace qmv::audiotest;

namespace {

// The case table below depends on these keys: 44100 Hz and mask 0x3F pass because they are listed
// here, while 96000 Hz and mask 0x63F fail because they are not.
const char kFormatEndpoints[] = R"(
[endpoint]
id = {surround}
channels = 6
mask = 0x60F
masks = 0x3F
mix = float32 48000
exclusive = pcm24in32, pcm16, ac3spdif
rates = 44100, 48000
period = 100000
min_period = 30000
)";

// Derives the last two fields so that they agree with the others: 2 channels of 16 bits give a
// block of 4 bytes, and at 48000 Hz that makes 192000 bytes a second. cbSize stays zero from the
// initializer, since no extension follows.
WAVEFORMATEX Plain(WORD tag, WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

TEST(AudioFormats, ExclusiveModeTakesOnlyTheEndpointsFormats) {
  UseDescription(kFormatEndpoints);
  auto client = Client(L"{surround}");
  WAVEFORMATEXTENSIBLE ac3 = Format(false, 2, 48000, 16, 16, 0x3);
  ac3.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
  // Six channels in 32-bit containers make 24 bytes a frame and 1152000 bytes a second, so one
  // byte more contradicts the other fields.
  WAVEFORMATEXTENSIBLE inconsistent = Format(false, 6, 48000, 32, 24, 0x60F);
  inconsistent.Format.nAvgBytesPerSec += 1;
  // An extensible format carries 22 bytes after the WAVEFORMATEX part, so a cbSize of 10 announces
  // a structure cut short.
  WAVEFORMATEXTENSIBLE shortExtensible = Format(false, 6, 48000, 32, 24, 0x60F);
  shortExtensible.Format.cbSize = 10;
  struct Case {
    const char* what;
    WAVEFORMATEXTENSIBLE format;
    HRESULT expected;
  } cases[] = {
      {"24-in-32 at 48 kHz", Format(false, 6, 48000, 32, 24, 0x60F), S_OK},
      {"24-in-32 with the back mask", Format(false, 6, 44100, 32, 24, 0x3F), S_OK},
      {"16 bit", Format(false, 6, 48000, 16, 16, 0x60F), S_OK},
      {"float is not taken", Format(true, 6, 48000, 32, 32, 0x60F), AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"32/32 is not 24-in-32", Format(false, 6, 48000, 32, 32, 0x60F), AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"packed 24", Format(false, 6, 48000, 24, 24, 0x60F), AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"96 kHz", Format(false, 6, 96000, 32, 24, 0x60F), AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"stereo", Format(false, 2, 48000, 32, 24, 0x3), AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"other mask", Format(false, 6, 48000, 32, 24, 0x63F), AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"IEC 61937 AC-3", ac3, S_OK},
      {"inconsistent byte rate", inconsistent, AUDCLNT_E_UNSUPPORTED_FORMAT},
      {"extensible too short", shortExtensible, AUDCLNT_E_UNSUPPORTED_FORMAT},
  };
  for (const Case& c : cases) {
    // The non-null start value proves that the call itself clears the pointer, on success and on
    // refusal alike: exclusive mode suggests no closest match.
    WAVEFORMATEX* closest = reinterpret_cast<WAVEFORMATEX*>(0x1);
    EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &c.format.Format, &closest), c.expected) << c.what;
    EXPECT_EQ(closest, nullptr) << c.what;
    EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &c.format.Format, nullptr), c.expected) << c.what;
  }
  // The AC-3 tag of a plain WAVEFORMATEX is the same burst stream.
  WAVEFORMATEX spdif = Plain(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16);
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &spdif, nullptr), S_OK);
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, nullptr, nullptr), E_POINTER);

  // The burst stream opens as an exclusive push stream of 64 ms.
  ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 640000, 640000, &ac3.Format, nullptr), S_OK);
  UINT32 frames = 0;
  ASSERT_EQ(client->GetBufferSize(&frames), S_OK);
  // 64 ms at 48000 Hz is 3072 frames.
  EXPECT_EQ(frames, 3072u);
}

TEST(AudioFormats, ExclusiveModeCanBeForbidden) {
  UseDescription("[endpoint]\nid = {locked}\nexclusive = float32\nexclusive_allowed = 0\nevent_driven = 0\n");
  const WAVEFORMATEXTENSIBLE stereo = Format(true, 2, 48000, 32, 32, 0x3);
  auto client = Client(L"{locked}");
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, &stereo.Format, nullptr),
            AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, 500000, 500000, &stereo.Format, nullptr),
            AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED);
  // The ban covers exclusive use only, so the same client can still open a shared stream after
  // both refusals.
  EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 500000, 0, &stereo.Format, nullptr), S_OK);
  ATL::CComPtr<IPropertyStore> store;
  ASSERT_EQ(Device(L"{locked}")->OpenPropertyStore(STGM_READ, &store), S_OK);
  PROPVARIANT value;
  ASSERT_EQ(store->GetValue(PKEY_AudioEndpoint_Supports_EventDriven_Mode, &value), S_OK);
  ASSERT_EQ(value.vt, VT_UI4);
  EXPECT_EQ(value.ulVal, 0u);
}

TEST(AudioFormats, SharedModeOffersTheMixFormatAsClosestMatch) {
  UseDescription(kFormatEndpoints);
  auto client = Client(L"{surround}");
  // The mix format is allocated by the call and owned by the test, which frees it only after its
  // last use as an argument.
  WAVEFORMATEX* mix = nullptr;
  ASSERT_EQ(client->GetMixFormat(&mix), S_OK);
  ASSERT_EQ(mix->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
  const auto* mixExt = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mix);
  EXPECT_EQ(mix->nChannels, 6);
  EXPECT_EQ(mix->nSamplesPerSec, 48000u);
  EXPECT_EQ(mix->wBitsPerSample, 32);
  EXPECT_EQ(mixExt->dwChannelMask, 0x60Fu);
  EXPECT_EQ(mixExt->SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);

  WAVEFORMATEX* closest = nullptr;
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, mix, &closest), S_OK);
  EXPECT_EQ(closest, nullptr);

  WAVEFORMATEXTENSIBLE stereo16 = Format(false, 2, 44100, 16, 16, 0x3);
  // S_FALSE means refused but with a suggestion, which is a separate allocation that the test must
  // free as well.
  ASSERT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &stereo16.Format, &closest), S_FALSE);
  ASSERT_NE(closest, nullptr);
  EXPECT_EQ(std::memcmp(closest, mix, sizeof(WAVEFORMATEXTENSIBLE)), 0);
  CoTaskMemFree(closest);
  // Cleared after the free, so that the null check after the AC-3 query speaks about that query
  // and not about the old pointer.
  closest = nullptr;

  WAVEFORMATEXTENSIBLE ac3 = Format(false, 2, 48000, 16, 16, 0x3);
  ac3.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &ac3.Format, &closest), AUDCLNT_E_UNSUPPORTED_FORMAT);
  EXPECT_EQ(closest, nullptr);
  // Shared mode insists on a place for its suggestion, unlike exclusive mode, which accepts a null
  // pointer here.
  EXPECT_EQ(client->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, mix, nullptr), E_POINTER);
  CoTaskMemFree(mix);

  REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
  ASSERT_EQ(client->GetDevicePeriod(&defaultPeriod, &minimumPeriod), S_OK);
  EXPECT_EQ(defaultPeriod, 100000);
  EXPECT_EQ(minimumPeriod, 30000);
  EXPECT_EQ(client->GetDevicePeriod(nullptr, nullptr), E_POINTER);
}

TEST(AudioFormats, SharedInitializeConvertsOnlyWhenAsked) {
  UseDescription(kFormatEndpoints);
  WAVEFORMATEXTENSIBLE stereo16 = Format(false, 2, 44100, 16, 16, 0x3);
  // The same 16-bit stereo format goes to two clients of a six-channel float endpoint, so the
  // stream flags alone decide between refusal and success.
  auto strict = Client(L"{surround}");
  EXPECT_EQ(strict->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 500000, 0, &stereo16.Format, nullptr),
            AUDCLNT_E_UNSUPPORTED_FORMAT);
  auto converting = Client(L"{surround}");
  EXPECT_EQ(converting->Initialize(AUDCLNT_SHAREMODE_SHARED,
                                   AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY, 500000,
                                   0, &stereo16.Format, nullptr),
            S_OK);
  UINT32 frames = 0;
  ASSERT_EQ(converting->GetBufferSize(&frames), S_OK);
  EXPECT_EQ(frames, 2205u);  // 50 ms at the stream's own rate
}

}  // namespace
