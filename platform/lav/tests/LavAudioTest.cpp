// The audio decoder behind the splitter source, found by intelligent
// connection: samples bit for bit what ffmpeg decodes from the same file,
// bitstreaming as libavformat's S/PDIF muxer packs it, and its settings.
#include <gtest/gtest.h>

#include "LavTestMedia.h"
#include "SwitchTables.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/filesource.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/pathmap.h"
#include "platform/lav/lavfilters.h"
#include "platform/modules/libloaderapi.h"

namespace qmv::lav::test {
namespace {

struct DecodeCase {
  const char* name;
  const char* encode;
  const char* decodeInput;  // ffmpeg options before -i
  const char* pcm;          // ffmpeg's raw format of the same samples
  WORD bits;
  bool isFloat;
  WORD channels;
  // The container says how long the sound is (a gapless header, pre-skip
  // and granule, an edit list, a sample count): exactly the 4 s encoded come
  // out. Otherwise (raw AC-3, DTS) as many as ffmpeg decodes.
  bool exactLength;
};

// Our audio decoder, set up by `configure` before it joins a graph.
CComPtr<IBaseFilter> ConfiguredAudioDecoder(const std::function<void(ILAVAudioSettings*)>& configure) {
  CComPtr<IBaseFilter> decoder = CreateFromLibrary("LAVAudio.ax", CLSID_LAVAudio);
  CComQIPtr<ILAVAudioSettings> settings(decoder);
  configure(settings);
  return decoder;
}

class LavAudioDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LavAudioDecoding, SamplesEqualFfmpegsDecode) {
  const DecodeCase& c = GetParam();
  ASSERT_TRUE(RegisterLibrary("LAVAudio.ax"));
  const auto file = Make(c.name, std::string("-f lavfi -i sine=f=997:d=4:sample_rate=48000 ") + c.encode);
  // Only decoded PCM reaches the sink: the graph must find the decoder.
  DecoderChain chain(file, L"Audio", MEDIATYPE_Audio, kPcmSubtypes);
  ASSERT_TRUE(SUCCEEDED(chain.connected));
  ASSERT_TRUE(chain.g.RunToCompletion());
  chain.g.control->Stop();

  const CMediaType type = chain.sink->Type();
  ASSERT_TRUE(IsEqualGUID(type.formattype, FORMAT_WaveFormatEx));
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  EXPECT_EQ(c.bits, wf->wBitsPerSample) << c.name;
  EXPECT_EQ(c.channels, wf->nChannels) << c.name;
  EXPECT_TRUE(IsEqualGUID(c.isFloat ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM, type.subtype)) << c.name;
  if (c.channels > 2) {
    ASSERT_EQ(sizeof(WAVEFORMATEXTENSIBLE), type.cbFormat);
    EXPECT_EQ(0x60Fu, reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(type.pbFormat)->dwChannelMask);
  }
  const auto expected = Capture(std::string("ffmpeg -nostdin -loglevel error ") + c.decodeInput + " -i " + Quote(file) +
                                " -map 0:a:0 -f " + c.pcm + " -");
  const auto got = chain.sink->AllBytes();
  ASSERT_FALSE(expected.empty());
  // The same samples as ffmpeg's from the first, and the codec's priming at
  // the start and its padding at the end cut, so that the tracks of a gapless
  // album meet without the encoder's silence between them. (ffmpeg keeps an
  // MP4's padding after its edit list's end; the decoder cuts it there.)
  const std::size_t frameBytes = static_cast<std::size_t>(c.channels) * c.bits / 8;
  const std::size_t common = std::min(expected.size(), got.size());
  EXPECT_EQ(c.exactLength ? std::size_t{4 * 48000} : expected.size() / frameBytes, got.size() / frameBytes) << c.name;
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(common), got.begin()))
      << c.name << ": first difference at byte "
      << (std::mismatch(expected.begin(), expected.end(), got.begin(), got.end()).first - expected.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Files, LavAudioDecoding,
    ::testing::Values(DecodeCase{"d.mp3", "-c:a libmp3lame -b:a 160k", "", "f32le", 32, true, 1, true},
                      DecodeCase{"d16.flac", "-c:a flac -sample_fmt s16 -ac 2", "", "s16le", 16, false, 2, true},
                      DecodeCase{"d24.flac", "-c:a flac -sample_fmt s32 -bits_per_raw_sample 24 -ac 2", "", "s24le", 24,
                                 false, 2, true},
                      DecodeCase{"d.ogg", "-c:a libvorbis -ac 2", "", "f32le", 32, true, 2, true},
                      DecodeCase{"d.opus", "-c:a libopus -ac 2", "", "f32le", 32, true, 2, true},
                      DecodeCase{"d.ac3", "-c:a ac3 -ac 6", "-drc_scale 0", "f32le", 32, true, 6, false},
                      DecodeCase{"d.dts", "-strict -2 -c:a dca -ac 2", "", "f32le", 32, true, 2, false},
                      DecodeCase{"d.webm", "-c:a libopus -ac 2", "", "f32le", 32, true, 2, true},
                      DecodeCase{"d.mka", "-c:a libvorbis -ac 2", "", "f32le", 32, true, 2, true},
                      DecodeCase{"dts.mkv", "-strict -2 -c:a dca -ac 2", "", "f32le", 32, true, 2, false},
                      DecodeCase{"d.m4a", "-c:a aac -ac 2", "", "f32le", 32, true, 2, true},
                      DecodeCase{"d.wav", "-c:a pcm_s24le -ac 2", "", "s24le", 24, false, 2, true},
                      DecodeCase{"alac.mov", "-c:a alac -sample_fmt s16p -ac 2", "", "s16le", 16, false, 2, true},
                      DecodeCase{"twos.mov", "-c:a pcm_s16be -ac 2", "", "s16le", 16, false, 2, true}),
    [](const auto& info) {
      std::string n = info.param.name;
      std::replace(n.begin(), n.end(), '.', '_');
      return n;
    });

struct BitstreamCase {
  const char* label;
  const char* name;
  const char* encode;
  LAVBitstreamCodec codec;
  BOOL dtsHdFraming;
  const char* muxerOptions;  // the S/PDIF muxer's for the same bursts
  const GUID* subtype;
  WORD rate;                 // in kHz
  WORD channels;
};

class LavAudioBitstreaming : public ::testing::TestWithParam<BitstreamCase> {};

// A DTS stream with no extensions to a DTS-HD receiver goes out in the plain
// DTS framing, unless the settings ask for the DTS-HD framing: then in IEC
// 61937's DTS-HD bursts at the high rate, on eight channels at 192 kHz.
TEST_P(LavAudioBitstreaming, BurstsEqualTheSpdifMuxersOutput) {
  const BitstreamCase& c = GetParam();
  const auto file = Make(c.name, std::string("-f lavfi -i sine=f=440:d=3:sample_rate=48000 ") + c.encode);
  DecoderChain chain(file, L"Audio", MEDIATYPE_Audio, GUID_NULL, ConfiguredAudioDecoder([&](ILAVAudioSettings* s) {
                       ASSERT_EQ(S_OK, s->SetBitstreamConfig(c.codec, TRUE));
                       ASSERT_EQ(S_OK, s->SetDTSHDFraming(c.dtsHdFraming));
                     }));
  ASSERT_EQ(S_OK, chain.connected);
  const CMediaType type = chain.sink->Type();
  EXPECT_TRUE(IsEqualGUID(*c.subtype, type.subtype));
  ASSERT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, type.formattype));
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  EXPECT_EQ(c.rate * 1000u, wf->nSamplesPerSec);
  EXPECT_EQ(c.channels, wf->nChannels);
  ASSERT_TRUE(chain.g.RunToCompletion());
  chain.g.control->Stop();
  const auto expected = Capture("ffmpeg -nostdin -loglevel error -i " + Quote(file) + " -c copy -f spdif " +
                                c.muxerOptions + " -");
  ASSERT_FALSE(expected.empty());
  EXPECT_TRUE(expected == chain.sink->AllBytes()) << chain.sink->AllBytes().size() << " bytes, ffmpeg's "
                                                  << expected.size();
}

constexpr const char* kDts = "-strict -2 -c:a dca -ac 2";
INSTANTIATE_TEST_SUITE_P(
    Files, LavAudioBitstreaming,
    ::testing::Values(
        BitstreamCase{"ac3", "b.ac3", "-c:a ac3 -ac 6", Bitstream_AC3, FALSE, "", &MEDIASUBTYPE_DOLBY_AC3_SPDIF, 48, 2},
        BitstreamCase{"dts", "b.dts", kDts, Bitstream_DTS, FALSE, "", &MEDIASUBTYPE_DOLBY_AC3_SPDIF, 48, 2},
        BitstreamCase{"dts_framing_without_hd", "b.dts", kDts, Bitstream_DTS, TRUE, "", &MEDIASUBTYPE_DOLBY_AC3_SPDIF,
                      48, 2},
        BitstreamCase{"dtshd", "b.dts", kDts, Bitstream_DTSHD, FALSE, "", &MEDIASUBTYPE_DOLBY_AC3_SPDIF, 48, 2},
        BitstreamCase{"dtshd_framing", "b.dts", kDts, Bitstream_DTSHD, TRUE, "-dtshd_rate 768000",
                      &KSDATAFORMAT_SUBTYPE_IEC61937_DTS_HD, 192, 8}),
    [](const auto& info) { return std::string(info.param.label); });

// Raw DTS has no duration of its own: libavformat guesses one from the
// bitrate, short of the data's end for a long file. The guess is the seek
// bar's length; the sound plays to where the data ends.
TEST(LavAudio, AStreamWhoseLengthIsGuessedPlaysToTheEndOfItsData) {
  ASSERT_TRUE(RegisterLibrary("LAVAudio.ax"));
  const auto file = Make("long.dts", "-f lavfi -i sine=f=997:d=20:sample_rate=48000 -strict -2 -c:a dca -ac 2");
  DecoderChain chain(file, L"Audio", MEDIATYPE_Audio, kPcmSubtypes);
  ASSERT_TRUE(SUCCEEDED(chain.connected));
  ASSERT_TRUE(chain.g.RunToCompletion());
  chain.g.control->Stop();
  const auto expected = Capture("ffmpeg -nostdin -loglevel error -i " + Quote(file) + " -map 0:a:0 -f f32le -");
  ASSERT_GE(expected.size(), std::size_t{20 * 48000 * 8});
  EXPECT_EQ(expected.size(), chain.sink->AllBytes().size());
}

// A recording that lost a second of sound: its packets after the gap are
// stamped a second later. With the automatic A/V sync (the default) the sound
// after the gap keeps its stamps, so it stays with its pictures; without it
// the decoder's times run on from the sound before, a second early.
TEST(LavAudio, TheAutomaticAvSyncFollowsAGapInTheStream) {
  const auto file = Make("gap.mkv",
                         "-f lavfi -i sine=f=440:d=2:sample_rate=48000 -af 'asetpts=PTS+if(gte(T\\,1)\\,1/TB\\,0)' "
                         "-c:a flac");
  for (const BOOL sync : {TRUE, FALSE}) {
    DecoderChain chain(file, L"Audio", MEDIATYPE_Audio, GUID_NULL,
                       ConfiguredAudioDecoder([&](ILAVAudioSettings* s) { ASSERT_EQ(S_OK, s->SetAutoAVSync(sync)); }));
    ASSERT_EQ(S_OK, chain.connected);
    ASSERT_TRUE(chain.g.RunToCompletion());
    const auto samples = chain.sink->Samples();
    ASSERT_FALSE(samples.empty());
    REFERENCE_TIME widest = 0, last = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) widest = std::max(widest, samples[i].start - samples[i - 1].stop);
    last = samples.back().stop;
    if (sync) {
      EXPECT_NEAR(10000000, static_cast<double>(widest), 20000.0);  // the second lost
      EXPECT_NEAR(30000000, static_cast<double>(last), 20000.0);
    } else {
      EXPECT_EQ(0, widest);
      EXPECT_NEAR(20000000, static_cast<double>(last), 20000.0);
    }
  }
}

// Bitstreaming AC-3 to a renderer that takes only PCM: with the fallback on
// the decoder offers the decoded sound beside the bitstream and, connected
// with it, decodes (ffmpeg's samples); with it off there is nothing else to
// connect with.
TEST(LavAudio, ABitstreamARendererRefusesFallsBackToTheDecodedSound) {
  const auto file = Make("fallback.ac3", "-f lavfi -i sine=f=440:d=2:sample_rate=48000 -c:a ac3 -ac 2");
  for (const BOOL fallback : {TRUE, FALSE}) {
    DecoderChain chain(file, L"Audio", MEDIATYPE_Audio, kPcmSubtypes, ConfiguredAudioDecoder([&](ILAVAudioSettings* s) {
                         ASSERT_EQ(S_OK, s->SetBitstreamConfig(Bitstream_AC3, TRUE));
                         ASSERT_EQ(S_OK, s->SetBitstreamingFallback(fallback));
                         ASSERT_EQ(S_OK, s->SetSampleFormat(SampleFormat_FP32, TRUE));
                       }));
    if (!fallback) {
      EXPECT_TRUE(FAILED(chain.connected));
      continue;
    }
    ASSERT_EQ(S_OK, chain.connected);
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_IEEE_FLOAT, chain.sink->Type().subtype));
    ASSERT_TRUE(chain.g.RunToCompletion());
    chain.g.control->Stop();
    const auto expected = Capture("ffmpeg -nostdin -loglevel error -i " + Quote(file) + " -map 0:a:0 -f f32le -");
    ASSERT_FALSE(expected.empty());
    const auto got = chain.sink->AllBytes();
    EXPECT_TRUE(expected == got) << expected.size() << " bytes from ffmpeg, " << got.size();
  }
}

TEST(LavAudio, RefusesACodecSwitchedOff) {
  const auto file = Make("off.mp3", "-f lavfi -i sine=d=1 -c:a libmp3lame");
  auto source = LoadedSource(file);
  auto decoder = CreateFromLibrary("LAVAudio.ax", CLSID_LAVAudio);
  CComQIPtr<ILAVAudioSettings> settings(decoder);
  ASSERT_EQ(S_OK, settings->SetFormatConfiguration(Codec_MP3, FALSE));
  Graph g;
  ASSERT_EQ(S_OK, g.builder->AddFilter(source, L"source"));
  ASSERT_EQ(S_OK, g.builder->AddFilter(decoder, L"decoder"));
  EXPECT_TRUE(FAILED(g.builder->ConnectDirect(g.PinNamed(source, L"Audio"), g.Pin(decoder, PINDIR_INPUT), nullptr)));
  ASSERT_EQ(S_OK, settings->SetFormatConfiguration(Codec_MP3, TRUE));
  EXPECT_EQ(S_OK, g.builder->ConnectDirect(g.PinNamed(source, L"Audio"), g.Pin(decoder, PINDIR_INPUT), nullptr));
}

TEST(LavAudio, MixesToTheChosenLayoutInTheChosenFormat) {
  const auto file = Make("mix.ac3", "-f lavfi -i sine=f=500:d=2:sample_rate=48000 -c:a ac3 -ac 6");
  DecoderChain chain(file, L"Audio", MEDIATYPE_Audio, GUID_NULL, ConfiguredAudioDecoder([](ILAVAudioSettings* s) {
                       ASSERT_EQ(S_OK, s->SetMixingEnabled(TRUE));
                       ASSERT_EQ(S_OK, s->SetMixingLayout(0x3));
                       ASSERT_EQ(S_OK, s->SetSampleFormat(SampleFormat_FP32, FALSE));
                       ASSERT_EQ(S_OK, s->SetSampleFormat(SampleFormat_32, FALSE));
                       ASSERT_EQ(S_OK, s->SetSampleFormat(SampleFormat_24, FALSE));
                     }));
  ASSERT_EQ(S_OK, chain.connected);
  ASSERT_TRUE(chain.g.RunToCompletion());
  const CMediaType type = chain.sink->Type();
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  EXPECT_EQ(2, wf->nChannels);
  EXPECT_EQ(16, wf->wBitsPerSample);
  const auto bytes = chain.sink->AllBytes();
  // Two seconds of stereo 16-bit sound that is not silence.
  EXPECT_NEAR(2.0 * 48000 * 4, static_cast<double>(bytes.size()), 48000 * 4 * 0.05);
  int loud = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    if (std::abs(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8)) > 1000) ++loud;
  EXPECT_GT(loud, 1000);
}

TEST(LavAudioSettings, EveryOperationRoundTrips) {
  auto decoder = CreateFromLibrary("LAVAudio.ax", CLSID_LAVAudio);
  CComQIPtr<ILAVAudioSettings> s(decoder);
  ASSERT_TRUE(s);
  ASSERT_EQ(S_OK, s->SetRuntimeConfig(TRUE));
  struct Flag {
    HRESULT (STDMETHODCALLTYPE ILAVAudioSettings::*set)(BOOL);
    BOOL (STDMETHODCALLTYPE ILAVAudioSettings::*get)();
  };
  const Flag flags[] = {
      {&ILAVAudioSettings::SetTrayIcon, &ILAVAudioSettings::GetTrayIcon},
      {&ILAVAudioSettings::SetDTSHDFraming, &ILAVAudioSettings::GetDTSHDFraming},
      {&ILAVAudioSettings::SetBitstreamingFallback, &ILAVAudioSettings::GetBitstreamingFallback},
      {&ILAVAudioSettings::SetAutoAVSync, &ILAVAudioSettings::GetAutoAVSync},
      {&ILAVAudioSettings::SetExpandMono, &ILAVAudioSettings::GetExpandMono},
      {&ILAVAudioSettings::SetExpand61, &ILAVAudioSettings::GetExpand61},
      {&ILAVAudioSettings::SetOutputStandardLayout, &ILAVAudioSettings::GetOutputStandardLayout},
      {&ILAVAudioSettings::SetOutput51LegacyLayout, &ILAVAudioSettings::GetOutput51LegacyLayout},
      {&ILAVAudioSettings::SetMixingEnabled, &ILAVAudioSettings::GetMixingEnabled},
      {&ILAVAudioSettings::SetSampleConvertDithering, &ILAVAudioSettings::GetSampleConvertDithering},
  };
  for (const auto& f : flags)
    for (BOOL v : {TRUE, FALSE, TRUE}) {
      ASSERT_EQ(S_OK, (s.p->*f.set)(v));
      EXPECT_EQ(v, (s.p->*f.get)());
    }
  BOOL on = FALSE;
  int level = 0;
  ASSERT_EQ(S_OK, s->SetDRC(TRUE, 75));
  ASSERT_EQ(S_OK, s->GetDRC(&on, &level));
  EXPECT_TRUE(on);
  EXPECT_EQ(75, level);
  EXPECT_EQ(E_INVALIDARG, s->SetDRC(TRUE, 101));
  ASSERT_EQ(S_OK, s->SetMixingLayout(0x63F));
  EXPECT_EQ(0x63Fu, s->GetMixingLayout());
  ASSERT_EQ(S_OK, s->SetMixingFlags(3));
  EXPECT_EQ(3u, s->GetMixingFlags());
  ASSERT_EQ(S_OK, s->SetMixingMode(MatrixEncoding_DPLII));
  EXPECT_EQ(MatrixEncoding_DPLII, s->GetMixingMode());
  DWORD c = 0, sur = 0, lfe = 0;
  ASSERT_EQ(S_OK, s->SetMixingLevels(5000, 6000, 7000));
  ASSERT_EQ(S_OK, s->GetMixingLevels(&c, &sur, &lfe));
  EXPECT_EQ(5000u, c);
  EXPECT_EQ(6000u, sur);
  EXPECT_EQ(7000u, lfe);
  int delay = 0;
  ASSERT_EQ(S_OK, s->SetAudioDelay(TRUE, -120));
  ASSERT_EQ(S_OK, s->GetAudioDelay(&on, &delay));
  EXPECT_EQ(-120, delay);
  for (int n = 0; n < Bitstream_NB; ++n) {
    ASSERT_EQ(S_OK, s->SetBitstreamConfig(static_cast<LAVBitstreamCodec>(n), n % 2));
    EXPECT_EQ(n % 2, s->GetBitstreamConfig(static_cast<LAVBitstreamCodec>(n)));
  }
  for (int n = 0; n < 5; ++n) {
    ASSERT_EQ(S_OK, s->SetSampleFormat(static_cast<LAVAudioSampleFormat>(n), n % 2));
    EXPECT_EQ(n % 2, s->GetSampleFormat(static_cast<LAVAudioSampleFormat>(n)));
  }
  for (int codec : {13, 14, 17}) {
    ASSERT_EQ(S_OK, s->SetFormatConfiguration(static_cast<LAVAudioCodec>(codec), FALSE));
    EXPECT_FALSE(s->GetFormatConfiguration(static_cast<LAVAudioCodec>(codec)));
    ASSERT_EQ(S_OK, s->SetFormatConfiguration(static_cast<LAVAudioCodec>(codec), TRUE));
    EXPECT_TRUE(s->GetFormatConfiguration(static_cast<LAVAudioCodec>(codec)));
  }
  EXPECT_EQ(E_INVALIDARG, s->SetFormatConfiguration(Codec_AudioNB, TRUE));
  CComQIPtr<ILAVAudioHostCallback> host(decoder);
  EXPECT_TRUE(host);
}

TEST(LavAudioSettings, SwitchesOutsideTheirTablesAreRefused) {
  auto decoder = CreateFromLibrary("LAVAudio.ax", CLSID_LAVAudio);
  CComQIPtr<ILAVAudioSettings> s(decoder);
  ASSERT_TRUE(s);
  const SwitchTable<ILAVAudioSettings> tables[] = {
      {"bitstreaming", Bitstream_NB,
       [](ILAVAudioSettings* a, int k) { return a->GetBitstreamConfig(static_cast<LAVBitstreamCodec>(k)); },
       [](ILAVAudioSettings* a, int k, BOOL on) {
         return a->SetBitstreamConfig(static_cast<LAVBitstreamCodec>(k), on);
       }},
      {"sample formats", SampleFormat_NB,
       [](ILAVAudioSettings* a, int k) { return a->GetSampleFormat(static_cast<LAVAudioSampleFormat>(k)); },
       [](ILAVAudioSettings* a, int k, BOOL on) {
         return a->SetSampleFormat(static_cast<LAVAudioSampleFormat>(k), on);
       }},
      {"codecs", Codec_AudioNB,
       [](ILAVAudioSettings* a, int k) { return a->GetFormatConfiguration(static_cast<LAVAudioCodec>(k)); },
       [](ILAVAudioSettings* a, int k, BOOL on) {
         return a->SetFormatConfiguration(static_cast<LAVAudioCodec>(k), on);
       }},
  };
  ExpectSwitchTablesKeepToTheirKinds(s.p, tables);
}

#ifdef QMV_TEST_DVD_DIR
bool WaitForGraphEvent(IMediaEventEx* events, LONG wanted) {
  for (int i = 0; i < 300; ++i) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 100) != S_OK) continue;
    events->FreeEventParams(code, p1, p2);
    if (code == wanted) return true;
  }
  return false;
}

// The DVD Navigator's sound pin, cut from the disc's packs, decodes into
// whole frames: the second title's two seconds of sound come out whole.
TEST(LavAudio, DecodesTheDvdNavigatorsSound) {
  ASSERT_TRUE(RegisterLibrary("LAVAudio.ax"));
  qmv::platform::dshow::RegisterSystemFilters();
  Graph g;
  CComPtr<IBaseFilter> navigator;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&navigator)));
  ASSERT_EQ(S_OK, g.builder->AddFilter(navigator, L"navigator"));
  CComQIPtr<IDvdControl2> control(navigator);
  ASSERT_EQ(S_OK, control->SetDVDDirectory(qmv::platform::PosixPathToWindows(QMV_TEST_DVD_DIR "/VIDEO_TS").c_str()));
  CComPtr<IBaseFilter> decoder = CreateFromLibrary("LAVAudio.ax", CLSID_LAVAudio);
  ASSERT_TRUE(decoder);
  ASSERT_EQ(S_OK, g.builder->AddFilter(decoder, L"decoder"));
  CComPtr<IBaseFilter> holder;
  RecordingSink* sink = MakeSink(holder, MEDIATYPE_Audio);
  ASSERT_EQ(S_OK, g.builder->AddFilter(holder, L"sink"));
  ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.PinNamed(navigator, L"AC3"), g.Pin(decoder, PINDIR_INPUT), nullptr));
  ASSERT_EQ(S_OK, g.builder->ConnectDirect(g.Pin(decoder, PINDIR_OUTPUT), sink->In(), nullptr));
  if (CComQIPtr<IMediaFilter> timing(g.builder); timing) timing->SetSyncSource(nullptr);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_TRUE(WaitForGraphEvent(g.events, EC_DVD_STILL_ON));
  sink->Clear();

  ASSERT_EQ(S_OK, control->SelectAndActivateButton(2));
  ASSERT_TRUE(WaitForGraphEvent(g.events, EC_COMPLETE));
  const CMediaType type = sink->Type();
  ASSERT_TRUE(IsEqualGUID(FORMAT_WaveFormatEx, type.formattype));
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
  ASSERT_GT(wfx->nBlockAlign, 0);
  EXPECT_EQ(48000u, wfx->nSamplesPerSec);
  const double seconds =
      static_cast<double>(sink->AllBytes().size()) / wfx->nBlockAlign / static_cast<double>(wfx->nSamplesPerSec);
  // AC-3 frames are 32 ms: the title's sound ends within a frame of its
  // pictures' end.
  EXPECT_NEAR(2.0, seconds, 0.064);
  g.control->Stop();
}
#endif

}  // namespace
}  // namespace qmv::lav::test
