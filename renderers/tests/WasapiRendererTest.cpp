// The renderers in real graphs on virtual WASAPI endpoints: what reaches the
// endpoint, the format ladder, DoP, the fall-back and compatibility modes,
// completion, errors and the two state mends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "RendererTestSupport.h"
#include "platform/audio/audioclient.h"
#include "platform/base/handles.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/process/processenv.h"
#include "platform/threads/memoryapi.h"

using namespace quortest;
namespace audio = qmv::platform::audio;

namespace {

// Serves as the endpoint's id, as the device id in the settings and as the value name under
// DoPDevices, so the three have to stay equal.
const wchar_t* kDac = L"dac";

// The input's samples moved to the device's container: zero low bytes added
// or dropped, values unchanged.
std::vector<uint8_t> Repack(const std::vector<uint8_t>& in, unsigned inBytes, unsigned outBytes) {
  std::vector<uint8_t> out;
  // The input must hold whole containers; a partial one at the end would be read past its last
  // byte.
  for (size_t at = 0; at < in.size(); at += inBytes) {
    for (unsigned b = 0; b < outBytes; ++b) {
      // Lines up the most significant bytes of little-endian samples. From 2 to 4 bytes, output
      // bytes 0 and 1 get from = -2 and -1 and become zero, while 2 and 3 take input bytes 0 and
      // 1. From 4 to 3 bytes, output byte 0 takes input byte 1, so the low byte is dropped.
      const int from = static_cast<int>(b) + static_cast<int>(inBytes) - static_cast<int>(outBytes);
      out.push_back(from >= 0 ? in[at + from] : 0);
    }
  }
  return out;
}

// A configured DAC (bit-perfect) named by the settings of both channel groups.
void UseDac(bool lossy = false) {
  // Starts from empty settings, so a test that wants another value has to set it after this call.
  ClearSettings(lossy);
  SetString(lossy, L"StereoDeviceId", kDac);
  SetString(lossy, L"MultichannelDeviceId", kDac);
  SetDword(lossy, L"StereoBitPerfect", 1);
  SetDword(lossy, L"MultichannelBitPerfect", 1);
}

// Each case offers one stream format to an endpoint that takes a single exclusive format, and
// expects the bytes to change in nothing but the container. The two 5.1 cases also swap the back
// and side speaker masks, 0x3F and 0x60F, which leaves the channel order and so the data alone.
TEST(WasapiRenderer, BitPerfectAcrossTheFormatLadder) {
  struct Case {
    const char* what;
    WORD channels;
    DWORD rate;
    WORD bits, valid;
    DWORD mask;
    const char* exclusive;  // what the endpoint takes
    const char* endpointMask;
    WORD deviceBits, deviceValid;
    DWORD deviceMask;
  } cases[] = {
      {"16 as it is", 2, 44100, 16, 16, 3, "pcm16", "3", 16, 16, 3},
      {"16 into 32/16", 2, 44100, 16, 16, 3, "pcm16in32", "3", 32, 16, 3},
      {"16 into 32/32", 2, 44100, 16, 16, 3, "pcm32", "3", 32, 32, 3},
      {"16 into 24/24", 2, 44100, 16, 16, 3, "pcm24", "3", 24, 24, 3},
      {"24 into 32/24", 2, 96000, 24, 24, 3, "pcm24in32", "3", 32, 24, 3},
      {"24-in-32 into 24/24", 2, 96000, 32, 24, 3, "pcm24", "3", 24, 24, 3},
      {"mono 24-in-32 into 32/32", 1, 48000, 32, 24, 4, "pcm32", "4", 32, 32, 4},
      {"5.1 back as side", 6, 48000, 32, 24, 0x3F, "pcm24in32", "0x60F", 32, 24, 0x60F},
      {"5.1 side as back", 6, 48000, 24, 24, 0x60F, "pcm24", "0x3F", 24, 24, 0x3F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseEndpoints(Endpoint("dac", c.exclusive, std::to_string(c.rate), c.channels,
                          std::string("clock = fast\nmask = ") + c.endpointMask + "\n"));
    UseDac();
    const auto input = TestPcm(4000, c.channels, c.bits / 8, c.valid, c.channels);
    // Samples of 997 frames do not divide the 4000 evenly: four full ones make 3988, and the last
    // carries only 12 frames. This covers a short final sample as well.
    Playback play(PcmType(Extensible(c.channels, c.rate, c.bits, c.valid, c.mask)), input,
                  997 * c.channels * c.bits / 8);
    ASSERT_EQ(play.connected, S_OK);
    ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
    const auto recording = Recording(kDac);
    EXPECT_EQ(recording.format.Format.wBitsPerSample, c.deviceBits);
    EXPECT_EQ(recording.format.Samples.wValidBitsPerSample, c.deviceValid);
    EXPECT_EQ(recording.format.dwChannelMask, c.deviceMask);
    EXPECT_EQ(recording.format.Format.nSamplesPerSec, c.rate);
    EXPECT_TRUE(recording.data == Repack(input, c.bits / 8, c.deviceBits / 8)) << "the samples, bit for bit";
    const std::wstring status = StatusText(play.renderer);
    EXPECT_NE(status.find(L"Connection: WASAPI exclusive\r\n"), std::wstring::npos);
    EXPECT_NE(status.find(L"Renderer resampling: none"), std::wstring::npos);
    EXPECT_NE(status.find(L"bypassed - use hardware volume"), std::wstring::npos);
    // Compares two truth values: the alias line must be there when the masks differ and must be
    // missing when they agree.
    EXPECT_EQ(status.find(L"Speaker layout: surround side/back compatibility alias.") != std::wstring::npos,
              c.mask != c.deviceMask);
  }
}

// Compares the whole text, so the order of the lines and the breaks between them are fixed too.
// The graph is connected but never run, hence "stopped". Going from a 16-bit to a 32-bit container
// does not count as resampling.
TEST(WasapiRenderer, StatusOfA16BitStreamInA32BitContainer) {
  UseEndpoints(Endpoint("dac", "pcm16in32", "44100"));
  UseDac();
  Playback play(PcmType(Extensible(2, 44100, 16, 16, 3)), TestPcm(100, 2, 2, 16, 1), 400);
  ASSERT_EQ(play.connected, S_OK);
  const std::wstring status = StatusText(play.renderer);
  const std::wstring expected =
      L"Connection: WASAPI exclusive\r\n"
      L"Device: dac Speakers\r\n"
      L"Endpoint ID: dac\r\n"
      L"Renderer input: PCM - 44100 Hz, 2 channels, 16 valid bits in 16-bit container\r\n"
      L"PCM output payload: 44100 Hz, 2 channels, 16 valid bits in 32-bit container\r\n"
      L"Renderer resampling: none\r\n"
      L"\r\nPlayback: stopped"
      L"\r\nPlayer volume, balance and mute: bypassed - use hardware volume"
      L"\r\nTransport format is reported by the driver; DAC processing is outside this status.";
  EXPECT_EQ(status, expected);
}

// First a renderer outside any graph, whose text and page list must work without a connection,
// then one whose upstream filter has a text of its own.
TEST(WasapiRenderer, NeverConnectedAndUpstreamTexts) {
  CComPtr<IBaseFilter> renderer = CreateRenderer(false);
  EXPECT_EQ(
      StatusText(renderer),
      L"No stream connected.\r\nPlayback: stopped\r\nPlayer volume, balance and mute: enabled (volume 0 / balance "
      L"0 hundredths of dB)\r\nTransport format is reported by the driver; DAC processing is outside this "
      L"status.");
  CComQIPtr<ISpecifyPropertyPages> pages(renderer);
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
  CAUUID uuids{};
  ASSERT_EQ(pages->GetPages(&uuids), S_OK);
  ASSERT_EQ(uuids.cElems, 1u);
  EXPECT_EQ(uuids.pElems[0], kLosslessPageClsid);
  // The identifiers come from the task allocator and belong to the caller.
  CoTaskMemFree(uuids.pElems);

  // A decoder upstream that describes itself comes first.
  UseEndpoints(Endpoint("dac", "pcm16", "44100"));
  UseDac();
  Playback play(PcmType(Extensible(2, 44100, 16, 16, 3)), TestPcm(100, 2, 2, 16, 1), 400);
  // Set after the connection was made, so the renderer has to ask upstream when its text is
  // requested and cannot rely on what it saw while connecting.
  play.source->statusText = L"Decoder: FLAC";
  ASSERT_EQ(play.connected, S_OK);
  const std::wstring status = StatusText(play.renderer);
  EXPECT_EQ(status.rfind(L"Decoder: FLAC\r\n\r\nConnection: WASAPI exclusive", 0), 0u);
}

TEST(WasapiRenderer, CompatibilityModeResamplesToTheDefaultEndpoint) {
  // No device id: the default endpoint at 44.1 kHz, 24 bits, or 16 when it must.
  for (const char* exclusive : {"pcm24", "pcm16"}) {
    SCOPED_TRACE(exclusive);
    // Marked as the default, because the cleared settings name no device and the renderer has to
    // find this one by itself.
    UseEndpoints(Endpoint("speakers", exclusive, "44100", 2, "clock = fast\ndefault = 1\n"));
    ClearSettings(false);
    SetDword(false, L"StereoBitPerfect", 1);  // no effect on the system default
    // 9600 frames at 96 kHz last 100 ms, which is exactly 4410 frames at 44.1 kHz, so no rounding
    // blurs the count checked below.
    const auto input = TestPcm(9600, 2, 3, 24, 5);
    Playback play(PcmType(Extensible(2, 96000, 24, 24, 3)), input, 3000);
    ASSERT_EQ(play.connected, S_OK);
    ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
    const auto recording = Recording(L"speakers");
    EXPECT_EQ(recording.format.Format.nSamplesPerSec, 44100u);
    const WORD bits = std::string(exclusive) == "pcm24" ? 24 : 16;
    EXPECT_EQ(recording.format.Format.wBitsPerSample, bits);
    // The whole stream, tail included: ceil(9600 * 44100 / 96000) frames.
    EXPECT_EQ(recording.frames, 4410u);
    const std::wstring status = StatusText(play.renderer);
    EXPECT_NE(status.find(L"Selection: system default / 44.1 kHz compatibility.\r\n"), std::wstring::npos);
    EXPECT_NE(status.find(L"Renderer resampling: active"), std::wstring::npos);
    EXPECT_NE(status.find(L"Player volume, balance and mute: enabled"), std::wstring::npos);
  }
}

// Both cases must end on the default endpoint in shared mode, with the result of the failed first
// attempt in the status. The first names a back end that is refused as an invalid argument
// (0x80070057). The second names a device that takes only 16 bits at 48 kHz and answers a 192 kHz
// stream with an unsupported format (0x88890008).
TEST(WasapiRenderer, SharedFallBackAfterAFailedPreferredOpen) {
  struct Case {
    const char* what;
    std::function<void()> settings;
    const wchar_t* failure;
  } cases[] = {
      {"unknown back end", [] { SetDword(false, L"StereoBackend", 2); }, L"0x80070057"},
      {"a DAC that takes nothing of it", [] { UseDac(); }, L"0x88890008"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseEndpoints(Endpoint("dac", "pcm16", "48000") +
                 "[endpoint]\nid = windows\nname = Windows\ndefault = 1\nmix = float32 48000\nclock = fast\n");
    ClearSettings(false);
    // Runs after ClearSettings, so nothing from the previous case is left. The first case sets no
    // device id at all.
    c.settings();
    const auto input = TestPcm(1000, 2, 3, 24, 9);
    Playback play(PcmType(Extensible(2, 192000, 24, 24, 3)), input, 600);
    ASSERT_EQ(play.connected, S_OK);
    ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
    // Shared streams are recorded in their own format.
    EXPECT_TRUE(Recording(L"windows").data == input);
    const std::wstring status = StatusText(play.renderer);
    EXPECT_NE(status.find(L"Connection: WASAPI shared\r\n"), std::wstring::npos);
    EXPECT_NE(status.find(L"Windows mix: 48000 Hz, 2 channels, 32-bit container\r\n"), std::wstring::npos);
    EXPECT_NE(status.find(std::wstring(L"Preferred output could not open: ") + c.failure), std::wstring::npos);
    EXPECT_NE(status.find(L"Player volume, balance and mute: enabled"), std::wstring::npos);
  }
}

// DoP frames: two DSD bytes and the marker, both channels alike, markers alternating.
std::vector<uint8_t> DopFrames(size_t frames, int firstMarker) {
  // Each frame has six bytes, three per channel, with the marker as the top byte of a
  // little-endian 24-bit sample. Starting with 0x05, frame 2 is 6, 10, 05 on the first channel and
  // 7, 11, 05 on the second. The data bytes wrap at 256.
  std::vector<uint8_t> out;
  int marker = firstMarker;
  for (size_t f = 0; f < frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      out.push_back(static_cast<uint8_t>(f * 3 + c));
      out.push_back(static_cast<uint8_t>(f * 5 + c));
      out.push_back(static_cast<uint8_t>(marker));
    }
    marker = marker == 0x05 ? 0xFA : 0x05;
  }
  return out;
}

TEST(WasapiRenderer, DoPGoesOnlyToConfirmedDevicesAndEndsWithDopSilence) {
  // Realtime, so that the device still holds music when the stream ends, and
  // ten times slower than the system's clock: the renderer queues the tail
  // only while music is still playing, and a busy machine may keep its
  // thread waiting longer than the 50 ms buffer lasts at the real pace.
  UseEndpoints(Endpoint("dac", "pcm24", "176400", 2, "clock = realtime\nperiod = 100000\nspeed = 0.1\n"));
  UseDac();
  // The tail check depends on this count being even: markers that start with 0x05 then end with
  // 0xFA, so the silence has to begin with 0x05.
  const auto input = DopFrames(8820, 0x05);  // 50 ms
  {
    // Kept in its own scope so that this graph is gone before the second one opens the same
    // endpoint.
    Playback unconfirmed(DopType(176400), input, 6 * 1000);
    EXPECT_TRUE(FAILED(unconfirmed.connected)) << "no DoPDevices entry, and no fall-back";
    const std::wstring status = StatusText(unconfirmed.renderer);
    EXPECT_NE(status.find(L"No output device open.\r\n"), std::wstring::npos);
    // The code is VFW_E_TYPE_NOT_ACCEPTED: the type is refused during connection, before any
    // sample flows.
    EXPECT_NE(status.find(L"Playback error: 0x8004022A"), std::wstring::npos);
  }
  // The device id is the name of the value, so the confirmation belongs to this one device.
  SetDword(false, kDac, 1, L"DoPDevices");
  Playback play(DopType(176400), input, 6 * 1000);
  ASSERT_EQ(play.connected, S_OK);
  CComQIPtr<IBasicAudio> volume(play.renderer);
  // Scaling would change the DSD bits and the markers alike, and a DAC would then no longer see
  // DoP.
  EXPECT_EQ(volume->put_Volume(-600), E_NOTIMPL) << "DoP passes untouched";
  ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
  // The device goes on playing the tail queued behind the music.
  auto recording = Recording(kDac);
  // Waits for at least ten frames of tail, 60 bytes, with up to 2000 pauses of a millisecond.
  // Running out of tries is reported by the ASSERT after the loop, which also protects the
  // comparison from reading past the recording.
  for (int i = 0; i < 2000 && recording.data.size() < input.size() + 60; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recording = Recording(kDac);
  }
  ASSERT_GE(recording.data.size(), input.size() + 60);
  EXPECT_TRUE(std::equal(input.begin(), input.end(), recording.data.begin()));
  // After the music: DoP silence whose markers go on alternating.
  int marker = 0x05;  // the last music frame carried 0xFA
  // Goes frame by frame and leaves out an incomplete last one, as the recording may be caught in
  // the middle of a write.
  for (size_t at = input.size(); at + 6 <= recording.data.size(); at += 6) {
    const uint8_t* f = recording.data.data() + at;
    ASSERT_EQ(f[0], 0x96);
    ASSERT_EQ(f[1], 0x96);
    ASSERT_EQ(f[2], marker) << "frame " << (at - input.size()) / 6 << " of the tail";
    ASSERT_EQ(f[5], marker);
    marker = marker == 0x05 ? 0xFA : 0x05;
  }
  const std::wstring status = StatusText(play.renderer);
  // Each carrier frame holds 16 DSD bits per channel, so 176400 * 16 gives the 2822400 bits/s in
  // the text.
  EXPECT_NE(status.find(L"Output: DoP DSD64 (2822400 bits/s per channel)\r\nDoP carrier: 176400 Hz, 2 channels, 24 "
                        L"valid bits in 24-bit container"),
            std::wstring::npos);
}

// Samples of 30 bytes hold five frames, so the ten frames of each case arrive as two samples and
// the border between them lies after frame 4. This shows that the expected marker is carried from
// one sample to the next and is forgotten only at a discontinuity.
TEST(WasapiRenderer, DoPMarkersMustAlternate) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> frames;
    bool secondIsDiscontinuity;
    HRESULT result;
  } cases[] = {
      {"05 FA 05 across samples", [] { return DopFrames(10, 0x05); }, false, S_OK},
      {"05 twice across samples",
       [] {
         // Five frames from 0x05 end on 0x05 again, so the repeated marker falls exactly on the
         // border between the two samples.
         auto a = DopFrames(5, 0x05), b = DopFrames(5, 0x05);  // ... 05 | 05 ...
         a.insert(a.end(), b.begin(), b.end());
         return a;
       },
       false, VFW_E_INVALIDMEDIATYPE},
      {"the same after a discontinuity",
       [] {
         auto a = DopFrames(5, 0x05), b = DopFrames(5, 0x05);
         a.insert(a.end(), b.begin(), b.end());
         return a;
       },
       true, S_OK},
      {"channels with different markers",
       [] {
         auto a = DopFrames(10, 0x05);
         // Byte 23 is the marker of the second channel in frame 3, which begins at byte 18. Only
         // the two channels disagree here; the first one still alternates.
         a[6 * 3 + 5] = 0x05;  // frame 3 carries 0xFA on its first channel
         return a;
       },
       false, VFW_E_INVALIDMEDIATYPE},
      {"a marker that is none",
       [] {
         auto a = DopFrames(10, 0x05);
         // Both channels of frame 0 get the same wrong value, so the refusal cannot come from
         // channels that differ.
         a[2] = a[5] = 0x06;
         return a;
       },
       false, VFW_E_INVALIDMEDIATYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseEndpoints(Endpoint("dac", "pcm24", "176400"));
    UseDac();
    SetDword(false, kDac, 1, L"DoPDevices");
    Playback play(DopType(176400), c.frames(), 30);
    const bool discontinuity = c.secondIsDiscontinuity;
    play.source->onSample = [discontinuity](size_t n, IMediaSample* s) {
      // Samples are counted from zero, so 1 is the second sample, the one that starts at the
      // possible break.
      if (n == 1) s->SetDiscontinuity(discontinuity);
    };
    ASSERT_EQ(play.connected, S_OK);
    EXPECT_EQ(play.graph.PlayToEnd(), c.result);
  }
}

// A bad sample must stop the graph with its own error code, and the same code must stay readable
// in the status text afterwards. Connecting succeeds in each case, since the fault lies in the
// samples and not in the agreed format.
TEST(WasapiRenderer, SampleErrorsEndPlaybackWithTheirResult) {
  struct Case {
    const char* what;
    const char* exclusive;
    WAVEFORMATEXTENSIBLE format;
    std::vector<uint8_t> bytes;
    std::function<void(size_t, IMediaSample*)> change;
    HRESULT result;
  } cases[] = {
      {"a partial frame", "pcm16", Extensible(2, 48000, 16, 16, 3), TestPcm(100, 2, 2, 16, 1),
       [](size_t n, IMediaSample* s) {
         // All 400 bytes travel in one sample. Taking off 2 leaves 398, which is no multiple of
         // the 4-byte frame.
         if (n == 0) s->SetActualDataLength(s->GetActualDataLength() - 2);
       },
       VFW_E_INVALIDMEDIATYPE},
      {"16 valid bits with a set low byte, device of 32", "pcm32", Extensible(2, 48000, 24, 16, 3),
       Samples({0x123401, 0x123400}, 3), nullptr, VFW_E_INVALIDMEDIATYPE},
      {"a type on a sample of the lossless build", "pcm16", Extensible(2, 48000, 16, 16, 3), TestPcm(100, 2, 2, 16, 1),
       [](size_t n, IMediaSample* s) {
         if (n == 0) {
           // This equals the type already agreed on, so it is the presence of a type that the
           // lossless build refuses, not a change of format.
           CMediaType type = PcmType(Extensible(2, 48000, 16, 16, 3));
           s->SetMediaType(&type);
         }
       },
       VFW_E_INVALIDMEDIATYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseEndpoints(Endpoint("dac", c.exclusive, "48000"));
    UseDac();
    Playback play(PcmType(c.format), c.bytes, 400);
    play.source->onSample = c.change;
    ASSERT_EQ(play.connected, S_OK);
    EXPECT_EQ(play.graph.PlayToEnd(), c.result);
    const std::wstring status = StatusText(play.renderer);
    wchar_t line[64];
    // Going through uint32_t keeps the code at eight digits: where long has 64 bits, a negative
    // HRESULT would otherwise be printed with leading Fs. The pattern runs on into "Transport", so
    // it also fixes the place of the error line.
    std::swprintf(line, 64, L"\r\nPlayback error: 0x%08lX\r\nTransport",
                  static_cast<unsigned long>(static_cast<uint32_t>(c.result)));
    EXPECT_NE(status.find(line), std::wstring::npos);
  }
  // The same samples pass when the device carries exactly 16 valid bits.
  UseEndpoints(Endpoint("dac", "pcm16in32", "48000"));
  UseDac();
  const auto input = Samples({0x123401, 0x123400}, 3);
  Playback play(PcmType(Extensible(2, 48000, 24, 16, 3)), input, 400);
  ASSERT_EQ(play.connected, S_OK);
  EXPECT_EQ(play.graph.PlayToEnd(), S_OK);
  // The low byte travels along unchanged: 0x123401 arrives as 0x12340100.
  EXPECT_TRUE(Recording(kDac).data == Repack(input, 3, 4));
}

TEST(WasapiRenderer, VolumeApplesOnlyWhereTheSettingsAllow) {
  UseEndpoints(Endpoint("dac", "pcm16", "48000"));
  UseDac();
  // Has to follow UseDac, which switches bit-perfect output on. With it on, the volume would be
  // bypassed.
  SetDword(false, L"StereoBitPerfect", 0);
  const auto input = Samples({16384, 16384, -16384, 1000}, 2);
  Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), input, 400);
  ASSERT_EQ(play.connected, S_OK);
  CComQIPtr<IBasicAudio> volume(play.renderer);
  ASSERT_TRUE(volume);
  // In hundredths of a decibel, so this is -6 dB, a factor of about 0.5012: 16384 becomes 8211.45
  // and is stored as 8211.
  ASSERT_EQ(volume->put_Volume(-600), S_OK);
  // A negative balance lowers the right channel, here by another 100 dB, which leaves 16384 at
  // about 0.08 and so at 0.
  ASSERT_EQ(volume->put_Balance(-10000), S_OK);
  ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
  // Left: 16384 * 10^-0.3; right: further down by 10^-5.
  EXPECT_TRUE(Recording(kDac).data == Samples({8211, 0, -8211, 0}, 2));
  EXPECT_NE(StatusText(play.renderer).find(L"enabled (volume -600 / balance -10000 hundredths of dB)"),
            std::wstring::npos);
  play.graph.control->Stop();
  // The lowest value IBasicAudio knows, and the status reports it as muted instead of giving a
  // number.
  ASSERT_EQ(volume->put_Volume(-10000), S_OK);
  EXPECT_NE(StatusText(play.renderer).find(L"enabled (muted)"), std::wstring::npos);
}

// The endpoint runs at the real pace, so a completion sent when the last sample was merely
// delivered would come well before the 200 ms of music are over.
TEST(WasapiRenderer, CompletionWaitsForTheLastFrameToPlay) {
  UseEndpoints(Endpoint("dac", "pcm16", "48000", 2, "clock = realtime\nperiod = 100000\n"));
  UseDac();
  const auto input = TestPcm(9600, 2, 2, 16, 3);  // 200 ms
  Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), input, 4000);
  ASSERT_EQ(play.connected, S_OK);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
  const auto recording = Recording(kDac);
  EXPECT_GE(recording.data.size(), input.size()) << "every frame had been played when EC_COMPLETE came";
  EXPECT_TRUE(std::equal(input.begin(), input.end(), recording.data.begin()));
  // Allows 10 ms less than the length of the music for clocks that do not agree exactly.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(190));
  int completions = 0;
  // The comparison adds 1 for each EC_COMPLETE among the events seen, so a second one would show.
  for (LONG code : play.graph.seen) completions += code == EC_COMPLETE;
  EXPECT_EQ(completions, 1);
}

TEST(WasapiRenderer, PauseDuringTheDrainThenRunDrainsAgainAndCompletesOnce) {
  UseEndpoints(Endpoint("dac", "pcm16", "48000", 2, "clock = realtime\nperiod = 100000\n"));
  UseDac();
  // 4800 frames of 4 bytes make 19200, the sample size, so the whole 100 ms go out in a single
  // sample and the end of the stream follows at once.
  const auto input = TestPcm(4800, 2, 2, 16, 4);
  Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), input, 19200);
  ASSERT_EQ(play.connected, S_OK);
  // Paused from the source's thread as soon as the last sample went out: the
  // renderer is then draining (or about to).
  std::atomic<bool> paused{false};
  // Joins on each way out of the test, including a failed ASSERT, because destroying a thread that
  // is still joinable ends the process. Declared after the Playback, it is destroyed first, so the
  // graph is still there while Pause runs.
  struct Joined {
    std::thread thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } pauser;
  play.source->beforeEnd = [&] {
    // Pause gets a thread of its own, so the source's thread can go on to deliver the end of the
    // stream while the graph is changing state.
    pauser.thread = std::thread([&] {
      play.graph.control->Pause();
      paused = true;
    });
  };
  ASSERT_TRUE(SUCCEEDED(play.graph.control->Run()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!paused && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(paused);
  OAFilterState state = 0;
  // Pause may return before the change is complete; GetState waits up to five seconds for it, so
  // the checks below begin in a settled state.
  ASSERT_EQ(play.graph.control->GetState(5000, &state), S_OK);
  ASSERT_EQ(state, State_Paused);
  LONG_PTR result = 0;
  // Longer than the 100 ms of music, so a drain that carried on through the pause would complete
  // within this wait.
  EXPECT_FALSE(play.graph.WaitFor(EC_COMPLETE, 300, &result)) << "no completion while paused";
  ASSERT_TRUE(SUCCEEDED(play.graph.control->Run()));
  ASSERT_TRUE(play.graph.WaitFor(EC_COMPLETE, 10000));
  EXPECT_FALSE(play.graph.WaitFor(EC_COMPLETE, 200)) << "once";
  const auto recording = Recording(kDac);
  // Compares only the beginning, as the device may have recorded more after the music.
  EXPECT_TRUE(recording.data.size() >= input.size() && std::equal(input.begin(), input.end(), recording.data.begin()));
}

TEST(WasapiRenderer, AnUpstreamFlushWhileRunningDoesNotHoldTheOutput) {
  UseEndpoints(Endpoint("dac", "pcm16", "48000"));
  UseDac();
  const auto input = TestPcm(4000, 2, 2, 16, 8);
  Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), input, 800);
  ASSERT_EQ(play.connected, S_OK);
  // The source flushes on its own after the second sample, as a splitter
  // seeking by itself would: no Run follows.
  CComPtr<IPin> rendererPin;
  ASSERT_EQ(play.renderer->FindPin(L"In", &rendererPin), S_OK);
  play.source->onSample = [&](size_t n, IMediaSample*) {
    // The call for index 2 comes before the third sample goes out, so at most the first two can be
    // lost.
    if (n == 2) {
      // Called on the pin directly and from the source's thread, so the graph knows nothing of the
      // flush and its state stays running.
      rendererPin->BeginFlush();
      rendererPin->EndFlush();
    }
  };
  ASSERT_EQ(play.graph.PlayToEnd(5000), S_OK) << "the stream goes on and completes";
  // What the flush dropped is gone; everything after it played.
  const auto recording = Recording(kDac);
  // Two samples of 800 bytes may be gone, which leaves 14400 of the 16000 bytes that must have
  // played.
  const size_t after = input.size() - 2 * 800;
  ASSERT_GE(recording.data.size(), after);
  // Aligned at the end, because how much of the first two samples reached the device before the
  // flush depends on timing.
  EXPECT_TRUE(std::equal(input.end() - static_cast<ptrdiff_t>(after), input.end(),
                         recording.data.end() - static_cast<ptrdiff_t>(after)));
}

// The last argument puts video into the graph. The audio connection itself still succeeds, and the
// refusal comes only from Run.
TEST(WasapiRenderer, RunRefusesAGraphWithVideo) {
  UseEndpoints(Endpoint("dac", "pcm16", "48000"));
  UseDac();
  Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), TestPcm(100, 2, 2, 16, 1), 400, false, true);
  ASSERT_EQ(play.connected, S_OK);
  EXPECT_EQ(play.graph.control->Run(), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(WasapiRenderer, LossyFloatBecomesIntegersOfTheDevicePrecision) {
  UseEndpoints(Endpoint("dac", "pcm24in32", "48000"));
  UseDac(true);
  // Floats that came from 16-bit samples convert exactly.
  std::vector<float> floats;
  // Dividing by 32768 is exact in a float, so no rounding enters here. The loop gives 572 values,
  // an even number, and so 286 whole stereo frames.
  for (int k = -2000; k < 2000; k += 7) floats.push_back(static_cast<float>(k) / 32768);
  std::vector<uint8_t> bytes(floats.size() * 4);
  std::memcpy(bytes.data(), floats.data(), bytes.size());
  WAVEFORMATEXTENSIBLE f = Extensible(2, 48000, 32, 32, 3);
  f.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  Playback play(PrivateType(f, true), bytes, 256, true);
  ASSERT_EQ(play.connected, S_OK);
  ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
  const auto recording = Recording(kDac);
  ASSERT_EQ(recording.data.size(), bytes.size());
  for (size_t i = 0; i < floats.size(); ++i) {
    int32_t v;
    std::memcpy(&v, recording.data.data() + 4 * i, 4);
    // The 16-bit value belongs in the upper half of the 32-bit container: k = -2000 must arrive as
    // -131072000. Multiplying instead of shifting avoids a left shift of a negative number.
    ASSERT_EQ(v, static_cast<int32_t>(std::lround(floats[i] * 32768)) * 65536) << i;
  }
  EXPECT_NE(StatusText(play.renderer).find(L"Renderer input: floating-point PCM - 48000 Hz, 2 channels, 32 valid bits"),
            std::wstring::npos);
}

}  // namespace

namespace {

TEST(WasapiRenderer, LossyFollowsAFormatAnnouncedOnASample) {
  UseEndpoints(Endpoint("dac", "pcm16, pcm24", "48000"));
  UseDac(true);
  // The first part has 1500 * 4 = 6000 bytes and the second 2000 * 6 = 12000, so the change of
  // format falls exactly on a sample border. The third sample carries no type and has to be read
  // in the format announced before it.
  const auto first = TestPcm(1500, 2, 2, 16, 1), second = TestPcm(2000, 2, 3, 24, 2);
  std::vector<uint8_t> bytes = first;
  bytes.insert(bytes.end(), second.begin(), second.end());
  // Samples of 6000 bytes: the first is 16-bit, the next ones 24-bit from
  // the type the second one carries.
  Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), bytes, 6000, true);
  play.source->onSample = [](size_t n, IMediaSample* s) {
    if (n == 1) {
      CMediaType type = PcmType(Extensible(2, 48000, 24, 24, 3));
      s->SetMediaType(&type);
    }
  };
  ASSERT_EQ(play.connected, S_OK);
  ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
  const auto recording = Recording(kDac);
  EXPECT_EQ(recording.format.Format.wBitsPerSample, 24) << "the device was opened again for the new format";
  // After the reopening the recording holds the 24-bit part alone; the 16-bit sample went to the
  // earlier stream.
  EXPECT_TRUE(recording.data == second);
}

// Both libraries in one process write one section, each with its own name.
// Each library reads the switch once, when it first traces; the scenario
// runs in a fresh copy of this program so that renderers made by earlier
// tests of the same process cannot have read it while it was off.
void PlayBothWithTheGapTraceOn() {
  // Must come before the first renderer is made, since a library that has already read the switch
  // would not look again.
  setenv("QMV_SENQ_GAP_TRACE", "1", 1);
  UseEndpoints(Endpoint("dac", "pcm16", "48000"));
  UseDac(false);
  UseDac(true);
  for (bool lossy : {false, true}) {
    Playback play(PcmType(Extensible(2, 48000, 16, 16, 3)), TestPcm(1000, 2, 2, 16, 3), 1000, lossy);
    // A failed ASSERT only leaves this function. The caller finds it through HasFailure and turns
    // it into the exit code.
    ASSERT_EQ(play.connected, S_OK);
    ASSERT_EQ(play.graph.PlayToEnd(), S_OK);
  }
  // The process id in the name keeps the sections of different processes apart.
  const std::wstring name = L"Local\\QMVSENQGapTrace-v1-" + std::to_wstring(GetCurrentProcessId());
  HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  ASSERT_NE(section, nullptr);
  auto* view = static_cast<const uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // The event count is the 32-bit value at offset 32. The records start at offset 40 and take 184
  // bytes each, so record 2 begins at 408.
  const uint32_t events = *reinterpret_cast<const uint32_t*>(view + 32);
  std::map<std::string, std::set<std::string>> bySource;
  // The count is capped at 2048 records, so a larger one does not lead the loop beyond them.
  for (uint32_t n = 0; n < std::min<uint32_t>(events, 2048); ++n) {
    const uint8_t* record = view + 40 + 184 * n;
    // Reads little-endian 16-bit characters up to a zero or the full field length, because a name
    // that fills its field has no terminator. The cast to char suits only the plain ASCII names
    // compared below.
    auto text = [](const uint8_t* field, int length) {
      std::string s;
      for (int i = 0; i < length; ++i) {
        const uint16_t c = static_cast<uint16_t>(field[2 * i] | field[2 * i + 1] << 8);
        if (!c) break;
        s += static_cast<char>(c);
      }
      return s;
    };
    // The source takes 24 characters from offset 40 and ends at 88, where the event's 48
    // characters begin and run to 184, the end of the record. Repeated events fall together in the
    // set, so a count of 1 below means "at least once".
    bySource[text(record + 40, 24)].insert(text(record + 88, 48));
  }
  for (const char* source : {"Quor-Lossless", "Quor-Lossy"}) {
    SCOPED_TRACE(source);
    for (const char* event : {"input.format", "device.open.result", "renderer.run.begin", "renderer.run.end",
                              "sample.first", "wasapi.first_submit", "input.eos", "drain.begin", "music.drained",
                              "eos.notify.end", "device.open.begin", "device.open.end"}) {
      EXPECT_EQ(bySource[source].count(event), 1u) << event;
    }
  }
  EXPECT_EQ(bySource["Quor-Lossless"].count("device.preferred.end"), 1u) << "the lossless build only";
  EXPECT_EQ(bySource["Quor-Lossy"].count("device.preferred.end"), 0u);
  UnmapViewOfFile(view);
  CloseHandle(section);
}

TEST(WasapiRenderer, BothRenderersShareTheGapTrace) {
  // This style starts the program again for the death test instead of only forking, which gives
  // the scenario a process where neither library has traced yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PlayBothWithTheGapTraceOn();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
