// The audio compressors against ffmpeg: PCM pushed through a compressor into
// the AVI Mux comes out as the stream ffmpeg's own encoder makes of the same
// samples (the laws, IMA ADPCM, GSM 6.10) or, for MPEG Layer-3, as a stream
// ffmpeg decodes back to the tones that went in; the output pin offers and
// takes the formats Windows' codecs offer, and the category lists them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/capture/AudioCompressors.h"
#include "platform/capture/CaptureDevices.h"
#include "platform/capture/tests/CaptureTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/control.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/FilterPins.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::capture {
namespace {

using ATL::CComPtr;

// The CMediaType takes its own copy of the format block, so the block allocated by
// CreateAudioMediaType is freed here.
CMediaType WaveType(const WAVEFORMATEX* wfx) {
  AM_MEDIA_TYPE made{};
  EXPECT_EQ(S_OK, CreateAudioMediaType(wfx, &made, TRUE));
  CMediaType mt(made);
  FreeMediaType(made);
  return mt;
}

// The derived fields follow from the arguments: 44100 Hz, 2 channels and 16 bits give a block of 4
// bytes and 176400 bytes a second. Nothing is checked, so the tests can also build types that a
// compressor must refuse.
CMediaType PcmType(DWORD rate, WORD channels, WORD bits = 16) {
  const WORD block = static_cast<WORD>(channels * bits / 8);
  const WAVEFORMATEX wfx{WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
  return WaveType(&wfx);
}

// A failing command is recorded without ending the test, so a caller still gets whatever output
// there was.
std::string Shell(const std::string& command) {
  int status = 0;
  std::string out = qmv::testing::RunAndCapture(command, &status);
  EXPECT_EQ(0, status) << command;
  return out;
}

// `seconds` of 16-bit PCM made by ffmpeg: 440 Hz on the first channel, 660 Hz on the second.
std::vector<BYTE> MakeTones(const std::filesystem::path& raw, DWORD rate, WORD channels, double seconds) {
  // aevalsrc separates the channels' expressions with '|'. A different tone on each channel lets
  // the test notice swapped or mixed channels.
  const std::string exprs = channels == 1 ? "0.5*sin(2*PI*440*t)" : "0.5*sin(2*PI*440*t)|0.4*sin(2*PI*660*t)";
  Shell("ffmpeg -v error -f lavfi -i \"aevalsrc=exprs='" + exprs + "':s=" + std::to_string(rate) + "\" -t " +
        std::to_string(seconds) + " -f s16le -y '" + raw.string() + "' 2>&1");
  std::ifstream in(raw, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How much of a channel's power is at `hz` (Goertzel over the whole signal).
double ToneShare(const std::string& pcm, int channels, int channel, double rate, double hz) {
  const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
  const std::size_t frames = pcm.size() / (2 * channels);
  const double w = 2 * M_PI * hz / rate;
  double s1 = 0, s2 = 0, energy = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = s[i * channels + channel];
    energy += x * x;
    // The Goertzel recurrence, a resonator tuned to `hz`; the last two states are enough to get
    // the power at that frequency.
    const double s0 = x + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
  // Scaled so that a pure tone gives about 1: a sine of amplitude A over N frames has power (A x N
  // / 2)^2 and energy N x A^2 / 2, and twice the first over N times the second is 1. Silence gives
  // 0 instead of a division by zero.
  return energy > 0 ? 2 * power / (static_cast<double>(frames) * energy) : 0;
}

struct Case {
  const GUID* clsid;
  DWORD rate;
  WORD channels;
  DWORD kbps;             // the format chosen: its byte rate x 8 / 1000
  const char* codec;      // ffprobe's name
  const char* reference;  // ffmpeg's encoder arguments for the same stream, or none
};

class AudioCompressorFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_FALSE, returned when COM is already initialized on this thread, is accepted too; it also
    // needs its CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
  }
  // Runs after the test body's local pointers are gone, so the COM objects they hold are released
  // before COM shuts down.
  void TearDown() override { CoUninitialize(); }
};

// A derived fixture, so that the parameters multiply only the recording test and the format tests
// run once each.
class AudioCompressorsTest : public AudioCompressorFormatsTest, public ::testing::WithParamInterface<Case> {};

// Builds a graph of source, compressor and AVI Mux for one codec, runs it to the end, and then
// judges the file from outside with ffprobe and ffmpeg. The steps depend on each other: the input
// is connected first, then a format is chosen, and only then is the output connected.
TEST_P(AudioCompressorsTest, PcmRecordedThroughTheCompressorIsTheCodecsStreamOfTheSameSound) {
  const Case& c = GetParam();
  const auto dir = qmv::testing::MakeTestDir("audio_compressor");
  const std::filesystem::path raw = dir / "tones.raw", avi = dir / "out.avi";
  // 1.03 s: the last frame of each codec is only partly filled.
  const std::vector<BYTE> pcm = MakeTones(raw, c.rate, c.channels, 1.03);
  ASSERT_FALSE(pcm.empty());

  test::CaptureGraph made;
  ASSERT_EQ(S_OK, made.Make());
  CComPtr<IBaseFilter> compressor, mux;
  ASSERT_EQ(S_OK, CreateAudioCompressor(*c.clsid, &compressor));
  // Bytes in 50 ms of sound, matching the 500000 units of 100 ns given to the source. For 8000 Hz
  // mono that is 400 samples or 800 bytes, so the 16480 bytes of 1.03 s make 20 whole buffers and
  // a rest of 480 bytes.
  const std::size_t buffer = c.rate / 20 * 2 * c.channels;
  std::vector<std::vector<BYTE>> buffers = test::SplitFrames(pcm, buffer);
  // The rest after the last whole buffer goes too.
  buffers.emplace_back(pcm.begin() + static_cast<std::ptrdiff_t>(buffers.size() * buffer), pcm.end());
  CComPtr<IBaseFilter> source(new test::CFramesSource(PcmType(c.rate, c.channels), std::move(buffers), 500000));
  ASSERT_EQ(S_OK, made.graph->AddFilter(source, L"Sound"));
  ASSERT_EQ(S_OK, made.graph->AddFilter(compressor, L"Compressor"));
  CComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(S_OK, made.builder->SetOutputFileName(&MEDIASUBTYPE_Avi, avi.wstring().c_str(), &mux, &sink));
  // Must come before the capabilities are read, because the output's list depends on the type
  // connected here.
  ASSERT_EQ(S_OK, made.graph->ConnectDirect(qmv::testing::FirstPin(source, PINDIR_OUTPUT),
                                            qmv::testing::FirstPin(compressor, PINDIR_INPUT), nullptr));

  // The output offers this input's formats only; the chosen one is what connects.
  CComPtr<IPin> out = qmv::testing::FirstPin(compressor, PINDIR_OUTPUT);
  CComPtr<IAMStreamConfig> config;
  ASSERT_EQ(S_OK, out->QueryInterface(&config));
  int count = 0, size = 0;
  ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
  EXPECT_EQ(static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)), size);
  // The pin must offer as many formats as the compressor's table holds for this rate and channel
  // count.
  ASSERT_EQ(AudioCompressorFormats(*c.clsid, c.rate, c.channels).size(), static_cast<std::size_t>(count));
  AM_MEDIA_TYPE* chosen = nullptr;
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(S_OK, config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)));
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
    EXPECT_EQ(c.rate, caps.MinimumSampleFrequency);
    EXPECT_EQ(c.rate, wfx->nSamplesPerSec);
    EXPECT_EQ(c.channels, wfx->nChannels);
    // Integer division cuts the fraction: 22050 bytes a second of stereo u-law are 176400 bit/s
    // and match 176. GetStreamCaps hands each type to the caller, so the first match is kept until
    // the pins are connected and the others are freed at once.
    if (!chosen && wfx->nAvgBytesPerSec * 8 / 1000 == c.kbps)
      chosen = mt;
    else
      DeleteMediaType(mt);
  }
  ASSERT_NE(nullptr, chosen) << "no format of " << c.kbps << " kbit/s";
  // Set before connecting, so that the connection to the mux is negotiated with this format.
  ASSERT_EQ(S_OK, config->SetFormat(chosen));
  ASSERT_EQ(S_OK, made.graph->Connect(out, qmv::testing::FirstPin(mux, PINDIR_INPUT)));
  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(S_OK, out->ConnectionMediaType(&connected));
  // Compares the whole type with its format block, not just the rate, to show that the connection
  // did not settle on another offered format.
  EXPECT_TRUE(CMediaType(connected) == CMediaType(*chosen));
  FreeMediaType(connected);
  DeleteMediaType(chosen);
  config.Release();
  out.Release();

  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  ASSERT_EQ(S_OK, made.graph->QueryInterface(&control));
  ASSERT_EQ(S_OK, made.graph->QueryInterface(&events));
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  // Waits at most 20 seconds. S_OK alone is not enough, since the wait also returns it when the
  // graph aborts on an error; the event code tells the two apart.
  EXPECT_EQ(S_OK, events->WaitForCompletion(20000, &code));
  EXPECT_EQ(EC_COMPLETE, code);
  control->Stop();
  control.Release();
  events.Release();
  sink.Release();
  mux.Release();
  compressor.Release();
  source.Release();
  // With the local pointers released, giving up the graph as well lets the filters go before
  // ffprobe and ffmpeg open the file.
  made = test::CaptureGraph();

  const std::string file = "'" + avi.string() + "'";
  // With p=0 the csv line has no section name, so the A-law case reads "pcm_alaw,8000,1".
  EXPECT_EQ(
      std::string(c.codec) + "," + std::to_string(c.rate) + "," + std::to_string(c.channels) + "\n",
      Shell("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
            file));
  // The MP3 cases have no reference, as two encoders may code the same sound differently; they are
  // judged only by the decoded sound below.
  if (c.reference) {
    // Byte for byte the stream ffmpeg codes from the same samples (the last frame padded alike).
    const std::string ours = Shell("ffmpeg -v error -i " + file + " -map 0:a -c copy -f data -");
    const std::string theirs =
        Shell("ffmpeg -v error -f s16le -ar " + std::to_string(c.rate) + " -ac " + std::to_string(c.channels) +
              " -i '" + raw.string() + "' -map 0:a " + c.reference + " -f data -");
    ASSERT_FALSE(ours.empty());
    // The sizes are compared on their own for a readable message; EXPECT_TRUE on the contents
    // keeps a mismatch from printing two binary streams.
    EXPECT_EQ(theirs.size(), ours.size());
    EXPECT_TRUE(theirs == ours);
  }
  // Decoded, the sound is the tones that went in, as long as they were (up
  // to the codec's delay and its last frame).
  const std::string decoded = Shell("ffmpeg -v error -i " + file + " -map 0:a -f s16le -acodec pcm_s16le -");
  const double seconds = static_cast<double>(decoded.size()) / (2.0 * c.channels * c.rate);
  // The sound may come out longer because the last block is filled up: a GSM block of 320 samples
  // is 40 ms at 8000 Hz. At the lower end only 1 ms is allowed, so a lost last block would show.
  EXPECT_GE(seconds, 1.03 - 0.001);
  EXPECT_LE(seconds, 1.03 + 0.15);
  // A pure tone would give 1; the margin down to 0.8 leaves room for coding noise and for the
  // padding at the end.
  EXPECT_GT(ToneShare(decoded, c.channels, 0, c.rate, 440), 0.8);
  if (c.channels == 2) {
    EXPECT_GT(ToneShare(decoded, c.channels, 1, c.rate, 660), 0.8);
  }
}

// The block sizes in the reference arguments have to equal those the compressor uses for that rate
// and channel count, or the streams differ: 1024 bytes is two channels of 512 for IMA ADPCM at
// 22050 Hz. The kbit/s are cut to whole numbers, as in the search for the chosen format.
INSTANTIATE_TEST_SUITE_P(
    Codecs, AudioCompressorsTest,
    ::testing::Values(Case{&CLSID_QmvMp3Compressor, 44100, 2, 96, "mp3", nullptr},
                      Case{&CLSID_QmvMp3Compressor, 22050, 1, 32, "mp3", nullptr},
                      Case{&CLSID_QmvImaAdpcmCompressor, 22050, 2, 177, "adpcm_ima_wav",
                           "-c:a adpcm_ima_wav -block_size 1024"},
                      Case{&CLSID_QmvMsAdpcmCompressor, 11025, 1, 45, "adpcm_ms", "-c:a adpcm_ms -block_size 256"},
                      Case{&CLSID_QmvALawCompressor, 8000, 1, 64, "pcm_alaw", "-c:a pcm_alaw"},
                      Case{&CLSID_QmvMuLawCompressor, 11025, 2, 176, "pcm_mulaw", "-c:a pcm_mulaw"},
                      Case{&CLSID_QmvGsmCompressor, 8000, 1, 13, "gsm_ms", "-c:a libgsm_ms"}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // GoogleTest needs unique names made of letters, digits and underscores; the rate and the
      // channel count keep the two MP3 cases apart.
      return std::string(info.param.codec) + "_" + std::to_string(info.param.rate) + "_" +
             std::to_string(info.param.channels);
    });

TEST_F(AudioCompressorFormatsTest, TheFormatBlocksAreThoseOfWindowsCodecs) {
  // 44.1 kHz stereo at 128 kbit/s: a frame of 1152 samples is 417 bytes (418 padded).
  std::vector<BYTE> mp3;
  // 16000 bytes a second is 128 kbit/s. If no format matches, the block stays empty and the size
  // check below fails.
  for (const auto& block : AudioCompressorFormats(CLSID_QmvMp3Compressor, 44100, 2))
    if (reinterpret_cast<const WAVEFORMATEX*>(block.data())->nAvgBytesPerSec == 16000) mp3 = block;
  ASSERT_EQ(sizeof(MPEGLAYER3WAVEFORMAT), mp3.size());
  MPEGLAYER3WAVEFORMAT m{};
  std::memcpy(&m, mp3.data(), sizeof(m));
  EXPECT_EQ(WAVE_FORMAT_MPEGLAYER3, m.wfx.wFormatTag);
  EXPECT_EQ(1, m.wfx.nBlockAlign);
  EXPECT_EQ(MPEGLAYER3_WFX_EXTRA_BYTES, m.wfx.cbSize);
  EXPECT_EQ(MPEGLAYER3_ID_MPEG, m.wID);
  // 144 x 128000 / 44100 is 417.96, and the fraction is dropped.
  EXPECT_EQ(417, m.nBlockSize);
  EXPECT_EQ(1, m.nFramesPerBlock);

  // IMA ADPCM blocks of 256 bytes a channel at 11025 Hz and below, doubled per doubling of the rate.
  struct Ima {
    DWORD rate;
    WORD channels;
    // Each channel's part of a block has a 4-byte header that holds one sample, then two samples a
    // byte: (256 - 4) x 2 + 1 = 505. The byte rate is the sample rate times the block size over
    // the samples, cut to a whole number: 8000 x 256 / 505 gives 4055.
    WORD blockAlign, samplesPerBlock;
    DWORD bytesPerSecond;
  };
  for (const Ima& want : {Ima{8000, 1, 256, 505, 4055}, Ima{11025, 2, 512, 505, 11177}, Ima{22050, 1, 512, 1017, 11100},
                          Ima{44100, 2, 2048, 2041, 44251}}) {
    const auto blocks = AudioCompressorFormats(CLSID_QmvImaAdpcmCompressor, want.rate, want.channels);
    ASSERT_EQ(1u, blocks.size()) << want.rate;
    IMAADPCMWAVEFORMAT ima{};
    ASSERT_EQ(sizeof(ima), blocks[0].size());
    std::memcpy(&ima, blocks[0].data(), sizeof(ima));
    EXPECT_EQ(want.blockAlign, ima.wfx.nBlockAlign) << want.rate;
    EXPECT_EQ(want.samplesPerBlock, ima.wSamplesPerBlock) << want.rate;
    EXPECT_EQ(want.bytesPerSecond, ima.wfx.nAvgBytesPerSec) << want.rate;
    EXPECT_EQ(4, ima.wfx.wBitsPerSample);
    EXPECT_EQ(2, ima.wfx.cbSize);
  }

  // Microsoft ADPCM: the same blocks, 7 bytes of header a channel, the seven predictor pairs.
  const auto ms = AudioCompressorFormats(CLSID_QmvMsAdpcmCompressor, 22050, 2);
  ASSERT_EQ(1u, ms.size());
  // The coefficient pairs follow the fixed part of the structure, so the block is longer than
  // sizeof(ADPCMWAVEFORMAT) by seven pairs.
  ASSERT_EQ(sizeof(ADPCMWAVEFORMAT) + 7 * sizeof(ADPCMCOEFSET), ms[0].size());
  const auto* adpcm = reinterpret_cast<const ADPCMWAVEFORMAT*>(ms[0].data());
  EXPECT_EQ(WAVE_FORMAT_ADPCM, adpcm->wfx.wFormatTag);
  EXPECT_EQ(1024, adpcm->wfx.nBlockAlign);
  // The two channels' headers take 14 of the 1024 bytes and hold two samples a channel; the other
  // 1010 bytes give one sample a channel each, which makes 1012. The byte rate is then 22050 x
  // 1024 / 1012, cut to 22311.
  EXPECT_EQ(1012, adpcm->wSamplesPerBlock);
  EXPECT_EQ(22311u, adpcm->wfx.nAvgBytesPerSec);
  // Two bytes each for the samples per block and the number of pairs, and 7 x 4 bytes for the
  // pairs.
  EXPECT_EQ(32, adpcm->wfx.cbSize);
  ASSERT_EQ(7, adpcm->wNumCoef);
  // The order matters as well as the values, because a block names its predictor by its index in
  // this list.
  const short pairs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(pairs[i][0], adpcm->aCoef[i].iCoef1) << i;
    EXPECT_EQ(pairs[i][1], adpcm->aCoef[i].iCoef2) << i;
  }

  // GSM 6.10: the telephone rate alone, 65-byte blocks of 320 samples.
  const auto gsm = AudioCompressorFormats(CLSID_QmvGsmCompressor);
  ASSERT_EQ(1u, gsm.size());
  GSM610WAVEFORMAT g{};
  std::memcpy(&g, gsm[0].data(), sizeof(g));
  EXPECT_EQ(8000u, g.wfx.nSamplesPerSec);
  EXPECT_EQ(1, g.wfx.nChannels);
  EXPECT_EQ(65, g.wfx.nBlockAlign);
  // 8000 samples a second in blocks of 320 are 25 blocks of 65 bytes.
  EXPECT_EQ(1625u, g.wfx.nAvgBytesPerSec);
  EXPECT_EQ(320, g.wSamplesPerBlock);
}

// Follows one compressor through both states: first unconnected, with its full list, then
// connected, with the list narrowed to the input. The checks of the first state must therefore
// come before ConnectDirect.
TEST_F(AudioCompressorFormatsTest, AnUnconnectedCompressorOffersEveryFormatAndTakesOnlyThoseFittingItsInput) {
  CComPtr<IBaseFilter> compressor;
  ASSERT_EQ(S_OK, CreateAudioCompressor(CLSID_QmvMp3Compressor, &compressor));
  CComPtr<IAMStreamConfig> config;
  ASSERT_EQ(S_OK, qmv::testing::FirstPin(compressor, PINDIR_OUTPUT)->QueryInterface(&config));
  int count = 0, size = 0;
  ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
  EXPECT_EQ(AudioCompressorFormats(CLSID_QmvMp3Compressor).size(), static_cast<std::size_t>(count));
  // Until an input says otherwise, the format is CD-rate stereo at 128 kbit/s.
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(S_OK, config->GetFormat(&mt));
  const auto* first = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
  EXPECT_EQ(44100u, first->nSamplesPerSec);
  EXPECT_EQ(2, first->nChannels);
  EXPECT_EQ(16000u, first->nAvgBytesPerSec);
  DeleteMediaType(mt);

  // What its input takes: 16-bit PCM at a rate and channel count it codes.
  CComPtr<IPin> in = qmv::testing::FirstPin(compressor, PINDIR_INPUT);
  struct Input {
    DWORD rate;
    WORD channels, bits;
    HRESULT accepted;
  };
  // Each refused input departs from an accepted one in a single respect: the sample size, the rate
  // or the number of channels. The results are compared exactly because S_FALSE, the refusal, is
  // itself a success code.
  for (const Input& i : {Input{44100, 2, 16, S_OK}, Input{16000, 1, 16, S_OK}, Input{44100, 2, 8, S_FALSE},
                         Input{12345, 2, 16, S_FALSE}, Input{44100, 6, 16, S_FALSE}}) {
    CMediaType type = PcmType(i.rate, i.channels, i.bits);
    EXPECT_EQ(i.accepted, in->QueryAccept(&type)) << i.rate << " " << i.channels << " " << i.bits;
  }
  CComPtr<IBaseFilter> gsm;
  ASSERT_EQ(S_OK, CreateAudioCompressor(CLSID_QmvGsmCompressor, &gsm));
  // The rate is the one GSM codes, so only the second channel can be the reason for the refusal.
  CMediaType stereo = PcmType(8000, 2);
  EXPECT_EQ(S_FALSE, qmv::testing::FirstPin(gsm, PINDIR_INPUT)->QueryAccept(&stereo));

  // Once its input is 44.1 kHz stereo, a 48 kHz format is refused and a 44.1 kHz one taken.
  test::CaptureGraph made;
  ASSERT_EQ(S_OK, made.Make());
  // The source has no frames, as the graph is never run; only its media type is needed.
  CComPtr<IBaseFilter> source(new test::CFramesSource(PcmType(44100, 2), {}, 500000));
  ASSERT_EQ(S_OK, made.graph->AddFilter(source, L"Sound"));
  ASSERT_EQ(S_OK, made.graph->AddFilter(compressor, L"Compressor"));
  ASSERT_EQ(S_OK, made.graph->ConnectDirect(qmv::testing::FirstPin(source, PINDIR_OUTPUT), in, nullptr));
  CMediaType at48, at44;
  const auto blocks48 = AudioCompressorFormats(CLSID_QmvMp3Compressor, 48000, 2);
  const auto blocks44 = AudioCompressorFormats(CLSID_QmvMp3Compressor, 44100, 2);
  ASSERT_FALSE(blocks48.empty());
  // At least two are needed so that the last format, chosen below, is not also the first one.
  ASSERT_GT(blocks44.size(), 1u);
  auto typeOf = [](const std::vector<BYTE>& block) {
    return WaveType(reinterpret_cast<const WAVEFORMATEX*>(block.data()));
  };
  at48 = typeOf(blocks48[0]);
  at44 = typeOf(blocks44.back());
  EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, config->SetFormat(&at48));
  // Read again after the refusal to show that a refused format leaves the current one in place.
  ASSERT_EQ(S_OK, config->GetFormat(&mt));
  EXPECT_EQ(16000u, reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat)->nAvgBytesPerSec);  // 128 kbit/s first
  DeleteMediaType(mt);
  ASSERT_EQ(S_OK, config->SetFormat(&at44));
  ASSERT_EQ(S_OK, config->GetFormat(&mt));
  EXPECT_TRUE(CMediaType(*mt) == at44);
  DeleteMediaType(mt);
  // Choosing a format does not shorten the list: all formats for 44.1 kHz stereo are still
  // offered.
  ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
  EXPECT_EQ(blocks44.size(), static_cast<std::size_t>(count));
  config.Release();
  in.Release();
  source.Release();
  compressor.Release();
  made = test::CaptureGraph();
}

// Reads each entry's name and creates its filter, so that a name listed with the wrong
// compressor's class is noticed too.
TEST_F(AudioCompressorFormatsTest, TheCategoryListsTheCompressorsUnderTheirNames) {
  CComPtr<ICreateDevEnum> devenum;
  ASSERT_EQ(S_OK, devenum.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER));
  CComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, devenum->CreateClassEnumerator(CLSID_AudioCompressorCategory, &monikers, 0));
  std::vector<std::pair<std::wstring, GUID>> found;
  // The moniker is released at the end of each turn because Next writes a new pointer straight
  // into it; the old reference would otherwise be lost.
  for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
    CComPtr<IPropertyBag> bag;
    ASSERT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag)));
    VARIANT name;
    // An empty VARIANT leaves the type of the value to the property bag.
    VariantInit(&name);
    ASSERT_EQ(S_OK, bag->Read(L"FriendlyName", &name, nullptr));
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, moniker->BindToObject(nullptr, nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&filter)));
    CLSID clsid{};
    filter->GetClassID(&clsid);
    // The string is copied into the pair before VariantClear frees the BSTR.
    found.emplace_back(name.bstrVal, clsid);
    VariantClear(&name);
  }
  const std::vector<std::pair<std::wstring, GUID>> expected{
      {L"MPEG Layer-3", CLSID_QmvMp3Compressor},        {L"IMA ADPCM", CLSID_QmvImaAdpcmCompressor},
      {L"Microsoft ADPCM", CLSID_QmvMsAdpcmCompressor}, {L"CCITT A-Law", CLSID_QmvALawCompressor},
      {L"CCITT u-Law", CLSID_QmvMuLawCompressor},       {L"GSM 6.10", CLSID_QmvGsmCompressor}};
  // Looks up each expected pair instead of comparing the lists, so the order and further entries
  // in the category do not matter.
  for (const auto& e : expected)
    EXPECT_NE(found.end(), std::find(found.begin(), found.end(), e)) << std::string(e.first.begin(), e.first.end());
}

}  // namespace
}  // namespace qmv::platform::capture
