// The matrix chain across its libraries: a file made by the test plays
// through a matrix source library and Quor-Matrix-Renderer into a virtual
// endpoint, and what the endpoint played equals the matrix engine's output
// on the same input: bit for bit on a float endpoint, and through the
// renderer's quantisation on an integer one. A seek through the graph
// resumes the stream from the packet holding the target, in the same mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "RendererTestSupport.h"
#include "SourceTestMedia.h"
#include "matrix/codecs/Mp4AlacParser.h"
#include "matrix/codecs/tests/CodecTestMedia.h"
#include "matrix/engine/MatrixEngine.h"
#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "matrix/filters/renderer/SampleConversion.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/registry/winreg.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"

using namespace qmv::matrixtest;
using qmv::matrix::RendererConversion;
namespace sourcetest = quormatrix::sourcetest;

namespace {

using qmv::testing::kGenerousMs;

enum class Kind { Flac, Wav, Alac };

// `pcm` holds the interleaved stereo samples as decoded, and `packets` the frame count of each
// packet, which add up to Frames(). An empty `packets` means that the file could not be made.
struct ChainFile {
  std::wstring path;
  std::vector<std::uint8_t> pcm;
  unsigned bits, rate;
  std::vector<std::uint32_t> packets;
  size_t Frames() const { return pcm.size() / (2 * (bits / 8)); }
};

// The PCM is taken from the samples before they are encoded, so no decoder has a part in the
// expected output. The packet lengths are kept because ReferenceOutput makes one engine call per
// packet.
ChainFile MakeFile(Kind kind, unsigned bits, unsigned rate, size_t frames) {
  const auto samples = quormatrix::testing::MakeTestSignal(frames, 2, bits, 3);
  const auto dir = qmv::testing::MakeTestDir("chain");
  ChainFile file{{}, sourcetest::PcmBytes(samples, bits), bits, rate, {}};
  if (kind == Kind::Flac) {
    const auto flac = sourcetest::MakeFlacFile(samples, bits, rate, 4096);
    const auto path = dir / "music.flac";
    quormatrix::testing::WriteFileBytes(path.string(), flac.bytes);
    file.path = qmv::platform::Utf8ToWide(path.string());
    file.packets = flac.blockSizes;
  } else if (kind == Kind::Alac) {
    // ALAC is lossless: the decoded input is the signal itself, in the
    // packets the container lists.
    quormatrix::testing::M4aTrack track;
    track.bits = bits;
    track.rate = rate;
    track.frames = frames;
    const auto path = dir / "music.m4a";
    // An early return leaves `packets` empty, which is how a caller can tell that this failed.
    if (!quormatrix::testing::WriteM4a(path.string(), {track}, 3)) return file;
    file.path = qmv::platform::Utf8ToWide(path.string());
    quormatrix::Mp4AlacParser parser;
    std::string error;
    if (!parser.Parse(file.path.c_str(), error)) return file;
    for (const auto& packet : parser.Packets()) file.packets.push_back(packet.duration);
  } else {
    const auto path = dir / "music.wav";
    quormatrix::testing::WriteFileBytes(path.string(), sourcetest::MakeWavFile({2, bits, rate}, samples));
    file.path = qmv::platform::Utf8ToWide(path.string());
    // Repeats the WAV parser's cut into 4096 frames with a shorter last packet: 10000 frames give
    // 4096, 4096 and 1808.
    for (size_t at = 0; at < frames; at += 4096) {
      file.packets.push_back(static_cast<std::uint32_t>(std::min<size_t>(4096, frames - at)));
    }
  }
  return file;
}

// Registers the library so that COM can find its class, creates the source, then sets the mode
// before loading the file, so that the mode is in place before any data flows. Failures are
// reported with EXPECT, as ASSERT needs a function returning void; the result is null when the
// object could not be created.
CComPtr<IBaseFilter> CreateSource(Kind kind, const wchar_t* mode, const std::wstring& path) {
  const char* library = kind == Kind::Flac  ? QMV_MATRIX_FLAC_AX
                        : kind == Kind::Alac ? QMV_MATRIX_ALAC_AX
                                             : QMV_MATRIX_WAV_AX;
  const CLSID& clsid = kind == Kind::Flac  ? CLSID_QuorMatrixFlac
                       : kind == Kind::Alac ? CLSID_QuorMatrixAlac
                                            : CLSID_QuorMatrixWav;
  EXPECT_EQ(CallLibraryExport(library, "DllRegisterServer"), S_OK);
  CComPtr<IBaseFilter> source;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source)), S_OK);
  if (!source) return nullptr;
  CComQIPtr<IQuorMatrixModeControl> modes(source);
  EXPECT_TRUE(modes);
  if (modes) {
    EXPECT_EQ(modes->SetMode(mode), S_OK);
  }
  CComQIPtr<IFileSourceFilter> load(source);
  EXPECT_EQ(load->Load(path.c_str(), nullptr), S_OK);
  return source;
}

// Uses the conversion from the renderer's SampleConversion.h, so the expected bytes carry the
// renderer's rounding. A frame has 6 floats: 180000 floats are 30000 frames, or 720000 bytes as
// Float32.
std::vector<BYTE> Converted(const std::vector<float>& frames, RendererConversion conversion) {
  std::vector<BYTE> out(frames.size() / 6 * qmv::matrix::RendererConversionBlockAlign(conversion));
  qmv::matrix::ConvertMatrixFrames(frames.data(), frames.size() / 6, conversion, out.data());
  return out;
}

// `mode` goes to the source and `engineMode` to the reference run, so both must mean the same
// mode. `conversion` must be the format the renderer ends up using among those that `endpoint`
// accepts.
struct ChainCase {
  const char* name;
  Kind kind;
  unsigned bits, rate;
  size_t frames;
  const wchar_t* mode;
  std::uint8_t engineMode;
  const char* endpoint;  // what the endpoint accepts
  RendererConversion conversion;
};

}  // namespace

TEST(MatrixChain, FilesPlayAsTheEngineComputesThem) {
  const ChainCase cases[] = {
      {"flac 16 bit pl2 on a float endpoint", Kind::Flac, 16, 44100, 30000, L"PL2", quormatrix::MatrixModePl2,
       "exclusive = float32\nrates = 44100", RendererConversion::Float32},
      {"flac 24 bit surround on a 24-in-32 endpoint", Kind::Flac, 24, 48000, 20000, L"surround",
       quormatrix::MatrixModeSurround, "exclusive = pcm24in32 pcm16\nrates = 48000", RendererConversion::Pcm24In32},
      {"flac 16 bit sq on a 16-bit endpoint", Kind::Flac, 16, 48000, 15000, L"sq", quormatrix::MatrixModeSq,
       "exclusive = pcm16\nrates = 48000", RendererConversion::Pcm16},
      {"flac 16 bit qs shared", Kind::Flac, 16, 44100, 12000, L"qs", quormatrix::MatrixModeQs,
       "exclusive =\nmix = float32 48000", RendererConversion::Float32},
      {"wav 24 bit pl1 on a packed-24 endpoint", Kind::Wav, 24, 96000, 10000, L"pl1", quormatrix::MatrixModePl1,
       "exclusive = pcm24\nrates = 96000", RendererConversion::PcmPacked24},
      {"alac 16 bit pl2 on a float endpoint", Kind::Alac, 16, 44100, 20000, L"pl2", quormatrix::MatrixModePl2,
       "exclusive = float32\nrates = 44100", RendererConversion::Float32},
      {"alac 24 bit ds on a float endpoint", Kind::Alac, 24, 48000, 15000, L"ds", quormatrix::MatrixModeSurround,
       "exclusive = float32\nrates = 48000", RendererConversion::Float32},
      {"alac 16 bit sq on a 16-bit endpoint", Kind::Alac, 16, 48000, 9000, L"sq", quormatrix::MatrixModeSq,
       "exclusive = pcm16\nrates = 48000", RendererConversion::Pcm16},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    UseEndpoints(FastEndpoint("chain", c.endpoint));
    const ChainFile file = MakeFile(c.kind, c.bits, c.rate, c.frames);
    ASSERT_FALSE(file.packets.empty());
    CComPtr<IBaseFilter> source = CreateSource(c.kind, c.mode, file.path);
    ASSERT_TRUE(source);
    auto renderer = CreateRenderer();
    TestGraph g;
    ASSERT_TRUE(SUCCEEDED(g.Start(source, renderer)));
    ASSERT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
    g.control->Stop();

    // Only the mode is set, as CreateSource sets nothing else. The other fields keep their
    // defaults (rear gain 3 dB, headroom and HDCD on, music off), which must equal what the source
    // libraries start with, or the bytes differ.
    sourcetest::ReferenceSettings settings;
    settings.mode = c.engineMode;
    const auto expected = sourcetest::ReferenceOutput(file.pcm, file.bits, file.rate, file.packets, settings);
    ASSERT_EQ(expected.size(), file.Frames() * 6);
    const auto rec = Recording(L"chain");
    EXPECT_EQ(rec.frames, file.Frames());
    // This holds in shared mode too: that endpoint mixes at 48000 Hz, yet the recording must have
    // the file's 44100 Hz and its own frame count.
    EXPECT_EQ(rec.format.Format.nSamplesPerSec, c.rate);
    EXPECT_TRUE(rec.data == Converted(expected, c.conversion)) << "the endpoint played other bytes";
  }
}

// On a real-time endpoint: a pause in the middle and the resume leave the
// played stream whole.
TEST(MatrixChain, PauseAndResumeKeepTheStreamWhole) {
  UseEndpoints(FastEndpoint("live", "exclusive = float32\nrates = 44100\nclock = realtime"));
  const ChainFile file = MakeFile(Kind::Flac, 16, 44100, 33075);  // 0.75 s
  CComPtr<IBaseFilter> source = CreateSource(Kind::Flac, L"PL2", file.path);
  ASSERT_TRUE(source);
  auto renderer = CreateRenderer();
  TestGraph g;
  ASSERT_TRUE(SUCCEEDED(g.Start(source, renderer)));
  const UINT64 atPause = g.PauseOnceItPlays(L"live", kGenerousMs);
  // The pause has to fall before the end of the stream, or the resume would have nothing left to
  // play.
  EXPECT_LT(atPause, file.Frames());
  // At 44100 Hz a running endpoint would play 4410 frames in these 100 ms, so an unchanged count
  // shows that it stands still.
  Sleep(100);
  EXPECT_EQ(Recording(L"live").frames, atPause);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
  g.control->Stop();

  sourcetest::ReferenceSettings settings;
  settings.mode = quormatrix::MatrixModePl2;
  const auto expected = sourcetest::ReferenceOutput(file.pcm, file.bits, file.rate, file.packets, settings);
  const auto rec = Recording(L"live");
  EXPECT_EQ(rec.frames, file.Frames());
  EXPECT_TRUE(rec.data == Converted(expected, RendererConversion::Float32));
}

// The endpoint disappears mid-stream: the renderer tries the same endpoint
// once, and the graph is aborted with the device error.
TEST(MatrixChain, EndpointRemovedMidStreamAbortsTheGraph) {
  // The endpoint goes away after 8000 frames, inside the second packet (frames 4096 to 8191).
  UseEndpoints(FastEndpoint("gone", "exclusive = float32\nrates = 44100\nremove_after = 8000"));
  const ChainFile file = MakeFile(Kind::Flac, 16, 44100, 30000);
  CComPtr<IBaseFilter> source = CreateSource(Kind::Flac, L"PL2", file.path);
  ASSERT_TRUE(source);
  auto renderer = CreateRenderer();
  TestGraph g;
  ASSERT_TRUE(SUCCEEDED(g.Start(source, renderer)));
  // EC_ERRORABORT carries the HRESULT in its first parameter.
  LONG_PTR error = 0;
  ASSERT_TRUE(g.WaitFor(EC_ERRORABORT, kGenerousMs, &error));
  EXPECT_EQ(static_cast<HRESULT>(error), AUDCLNT_E_DEVICE_INVALIDATED);
  EXPECT_EQ(g.control->Stop(), S_OK);
  // Exactly 8000: the second try at the endpoint must not add frames to the recording.
  EXPECT_EQ(Recording(L"gone").frames, 8000u);
}

namespace {

// `targetFrame` must lie behind the first packet and below `frames`; the search for its packet has
// no other bound.
struct SeekCase {
  const char* name;
  bool playing;  // seek a playing chain on a real-time endpoint, else a paused one
  unsigned bits, rate;
  size_t frames, targetFrame;
  const wchar_t* mode;
  std::uint8_t engineMode;
};

}  // namespace

// Whatever the endpoint played before the seek is the start of the stream;
// after it, the endpoint gets the stream from the first frame of the packet
// holding the target, as a source freshly positioned there runs it, to the
// end.
TEST(MatrixChain, SeekResumesFromThePacketHoldingTheTargetInTheSameMode) {
  const SeekCase cases[] = {
      {"paused, inside a packet", false, 16, 44100, 30000, 13230, L"surround", quormatrix::MatrixModeSurround},
      {"paused, 24 bit on a packet's first frame", false, 24, 48000, 20000, 8192, L"sq", quormatrix::MatrixModeSq},
      {"playing", true, 16, 44100, 33075, 17640, L"PL2", quormatrix::MatrixModePl2},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string clock = c.playing ? "\nclock = realtime" : "";
    UseEndpoints(FastEndpoint("seek", "exclusive = float32\nrates = " + std::to_string(c.rate) + clock));
    const ChainFile file = MakeFile(Kind::Flac, c.bits, c.rate, c.frames);
    ASSERT_FALSE(file.packets.empty());
    // Finds the packet holding the target. For 13230 the starts run 0, 4096, 8192, 12288, and the
    // next, 16384, is past it: packet 3 from frame 12288. A target of 8192 gives packet 2, as `<=`
    // steps over a packet that ends right at the target.
    size_t packet = 0, packetStart = 0;
    while (packetStart + file.packets[packet] <= c.targetFrame) packetStart += file.packets[packet++];
    // In the first packet the expected tail would be the whole stream, and a seek that did nothing
    // could pass.
    ASSERT_GT(packetStart, 0u);

    CComPtr<IBaseFilter> source = CreateSource(Kind::Flac, c.mode, file.path);
    ASSERT_TRUE(source);
    auto renderer = CreateRenderer();
    TestGraph g;
    ASSERT_EQ(g.Connect(source, renderer), S_OK);
    CComQIPtr<IMediaSeeking> seeking(g.graph);
    ASSERT_TRUE(seeking);
    if (c.playing) {
      ASSERT_TRUE(SUCCEEDED(g.control->Run()));
      // The seek must meet a stream that is already sounding, so wait for the first recorded
      // frames, but not for ever.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
      while (Recording(L"seek").frames == 0 && std::chrono::steady_clock::now() < deadline) Sleep(2);
      ASSERT_GT(Recording(L"seek").frames, 0u);
    } else {
      ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
      // Pause may return before the change is complete; GetState waits for it, so the seek does
      // not race with the graph still getting ready.
      OAFilterState state = 0;
      ASSERT_EQ(g.control->GetState(kGenerousMs, &state), S_OK);
      ASSERT_EQ(state, State_Paused);
    }
    // Positions are in units of 100 ns, and the division rounds down. Frame 13230 at 44100 Hz
    // gives exactly 3000000, but frame 8192 at 48000 Hz gives 1706666, a fraction before that
    // frame. The source still has to resume at 8192 there, not in the packet that ends with 8191.
    LONGLONG target = static_cast<LONGLONG>(c.targetFrame) * 10000000 / c.rate;
    ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    if (!c.playing) {
      ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    }
    ASSERT_TRUE(g.WaitFor(EC_COMPLETE, kGenerousMs));
    g.control->Stop();

    sourcetest::ReferenceSettings settings;
    settings.mode = c.engineMode;
    const size_t frameBytes = 2 * (c.bits / 8);
    const std::vector<std::uint8_t> tailPcm(file.pcm.begin() + static_cast<std::ptrdiff_t>(packetStart * frameBytes),
                                            file.pcm.end());
    const std::vector<std::uint32_t> tailPackets(file.packets.begin() + static_cast<std::ptrdiff_t>(packet),
                                                 file.packets.end());
    const auto whole = Converted(sourcetest::ReferenceOutput(file.pcm, c.bits, c.rate, file.packets, settings),
                                 RendererConversion::Float32);
    // The tail is run on its own and not cut out of `whole`, so that the engine starts at the
    // packet with no state from earlier samples.
    const auto tail = Converted(sourcetest::ReferenceOutput(tailPcm, c.bits, c.rate, tailPackets, settings),
                                RendererConversion::Float32);
    ASSERT_EQ(tail.size(), (file.Frames() - packetStart) * 6 * sizeof(float));

    const auto rec = Recording(L"seek");
    ASSERT_GE(rec.data.size(), tail.size());
    // How much played before the seek is not known in advance, so the split is counted from the
    // end: the last tail.size() bytes must be the resumed stream. The check above keeps this
    // subtraction from wrapping.
    const size_t before = rec.data.size() - tail.size();
    if (c.playing) {
      EXPECT_GT(before, 0u) << "what played before the seek is missing";
    }
    // Keeps the comparison below from reading past the end of `whole`.
    ASSERT_LE(before, whole.size());
    EXPECT_TRUE(std::equal(rec.data.begin(), rec.data.begin() + static_cast<std::ptrdiff_t>(before), whole.begin()))
        << "before the seek the endpoint played other bytes";
    EXPECT_TRUE(std::equal(rec.data.begin() + static_cast<std::ptrdiff_t>(before), rec.data.end(), tail.begin()))
        << "after the seek the endpoint played other bytes";
  }
}
