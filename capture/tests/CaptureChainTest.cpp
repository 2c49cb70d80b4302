// The capture graph's chains with the test-pattern camera and the WAV
// microphone: Smart Tees for preview and capture, the record branch into a
// Matroska file through the MJPEG compressor, the buffer sizes, the messages
// of what cannot be built, and the clean-up of filters left unconnected.
#include <gtest/gtest.h>

#include "capture/CaptureChain.h"
#include "capture/CaptureRecording.h"
#include "platform/capture/CaptureDevices.h"
#include "platform/capture/DvFrames.h"
#include "platform/capture/MjpegCompressor.h"
#include "platform/capture/TestPattern.h"
#include "platform/capture/VirtualCapture.h"
#include "platform/capture/tests/CaptureTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "platform/testing/FilterPins.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using ATL::CComPtr;
using namespace qmv::platform::capture;

// Gives each test a fresh graph that holds a camera and a microphone, both still unconnected, so
// that the test decides which chain is built behind them.
class CaptureChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
    ASSERT_EQ(S_OK, m_capture.Make());
    m_dir = qmv::testing::MakeTestDir("capture_chain");
    // 4000 stereo samples at 8000 Hz last half a second and take 16000 bytes, exactly one
    // recording buffer. The largest value, 3999 * 3 = 11997, fits 16 bits.
    test::WriteTestWav(m_dir / "mic.wav", 4000, 8000,
                       [](int i, int ch) { return static_cast<int16_t>(i * 3 - ch * 100); });
    CameraDescription camera;
    // With a single size, rate and format there is nothing to negotiate. At 25 frames a second a
    // frame lasts 400000 units of 100 ns, the step by which the tests move their clock.
    ASSERT_TRUE(ParseCameraDescription(L"sizes=320x240;rates=25;formats=YUY2", camera));
    MicrophoneDescription mic;
    mic.file = (m_dir / "mic.wav").wstring();
    ASSERT_EQ(S_OK, CreateTestPatternCamera(camera, &m_camera));
    ASSERT_EQ(S_OK, CreateWavMicrophone(mic, &m_microphone));
    ASSERT_EQ(S_OK, m_capture.graph->AddFilter(m_camera, L"Camera"));
    ASSERT_EQ(S_OK, m_capture.graph->AddFilter(m_microphone, L"Microphone"));
  }
  // Filters and graph have to be released before CoUninitialize. Left to the members' destructors,
  // they would go only after COM is closed.
  void TearDown() override {
    m_camera.Release();
    m_microphone.Release();
    m_capture = {};
    CoUninitialize();
  }
  // FindFilterByName hands out a reference; the local pointer gives it back on return, so asking
  // doesn't keep a filter alive.
  bool Has(LPCWSTR name) {
    CComPtr<IBaseFilter> filter;
    return m_capture.graph->FindFilterByName(name, &filter) == S_OK;
  }

  test::CaptureGraph m_capture;
  std::filesystem::path m_dir;
  CComPtr<IBaseFilter> m_camera, m_microphone;
};

// Builds both branches, moves them along by a hand-set clock and then reads the recorded file
// back, so the file is checked as well as the connections.
TEST_F(CaptureChainTest, PreviewAndRecordBranchesAreBuiltBehindTheDevices) {
  // Audio recorded: half a second a buffer (8000 Hz stereo 16-bit: 16000 bytes).
  WAVEFORMATEX wfx{};
  wfx.nAvgBytesPerSec = 32000;
  // A buffer size is only a suggestion that takes effect when the pins agree on an allocator, so
  // it has to be made before the chain connects the microphone.
  SuggestCaptureBuffers(m_microphone, CaptureAudioBufferBytes(wfx, true));

  CapturePreviewPins pins;
  CaptureChainError error;
  ASSERT_TRUE(BuildCapturePreviewChain(m_capture.graph, m_capture.builder, m_camera, m_microphone, pins, error));
  EXPECT_EQ(0u, error.textId);
  EXPECT_TRUE(Has(L"Smart Tee (video)"));
  EXPECT_TRUE(Has(L"Smart Tee (audio)"));
  // videoPreview holds the reference that keeps the recorder alive. The plain pointer is there for
  // WaitFor and may be used only while that reference exists.
  auto* videoSink = new test::CRecorder();
  CComPtr<IBaseFilter> videoPreview(videoSink);
  ASSERT_EQ(S_OK, m_capture.graph->AddFilter(videoPreview, L"Preview"));
  ASSERT_EQ(S_OK, m_capture.graph->ConnectDirect(pins.videoPreview, qmv::testing::FirstPin(videoPreview, PINDIR_INPUT),
                                                 nullptr));

  CComPtr<IBaseFilter> encoder, mux, writer;
  ASSERT_EQ(S_OK, CreateMjpegCompressor(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&encoder)));
  ASSERT_EQ(S_OK, CreateCaptureMultiplexer(2, mux));
  const std::filesystem::path file = m_dir / "chain.mkv";
  ASSERT_EQ(S_OK, OpenCaptureSink(mux, CString(file.wstring().c_str()), writer));
  ASSERT_EQ(S_OK, BuildCaptureEncoderChain(m_capture.graph, pins.videoCapture, nullptr, encoder, mux, MEDIATYPE_Video,
                                           nullptr, error));
  // Without an encoder the sound goes to the multiplexer as it is, which is why the file is later
  // expected to hold the same 16000 bytes.
  ASSERT_EQ(S_OK, BuildCaptureEncoderChain(m_capture.graph, pins.audioCapture, nullptr, nullptr, mux, MEDIATYPE_Audio,
                                           nullptr, error));
  ASSERT_EQ(S_OK, ConnectCaptureFileWriter(m_capture.graph, mux, writer, L"File Writer V/A"));
  for (LPCWSTR name : {L"Video Encoder", L"Multiplexer", L"File Writer V/A"}) EXPECT_TRUE(Has(name)) << name;
  // The audio preview pin is left unconnected; the clean-up keeps the tee, which has connections.
  RemoveUnusedCaptureFilters(m_capture.graph, m_camera, m_microphone);
  EXPECT_TRUE(Has(L"Smart Tee (audio)"));

  CComPtr<IAMBufferNegotiation> negotiation;
  // Asked after connecting, so the answer is the size really agreed on: 32000 bytes a second for
  // half a second is 16000.
  ASSERT_EQ(S_OK, qmv::testing::FirstPin(m_microphone, PINDIR_OUTPUT)->QueryInterface(&negotiation));
  ALLOCATOR_PROPERTIES actual{};
  ASSERT_EQ(S_OK, negotiation->GetAllocatorProperties(&actual));
  EXPECT_EQ(16000, actual.cbBuffer);

  test::ClockedRun run;
  ASSERT_TRUE(SUCCEEDED(run.Start(m_capture.graph)));
  test::ManualClock& clock = run.clock;
  CComPtr<IMediaFilter>& mediaFilter = run.media;
  CComPtr<IMediaControl>& control = run.control;
  CComPtr<IAMDroppedFrames> buffers;
  ASSERT_EQ(S_OK, m_microphone->QueryInterface(&buffers));
  // The clock moves on only after the frame due has arrived, so a slow machine can't make frames
  // late. The last step stands at 13 * 40 = 520 ms, past the half second that the first sound
  // buffer needs.
  for (long n = 0; n < 14; ++n) {
    clock.Set(400000LL * n);
    ASSERT_TRUE(videoSink->WaitFor(static_cast<std::size_t>(n) + 1));
  }
  bool heard = false;
  // The sound is delivered independently of the pictures, so its first buffer is polled for, with
  // a limit of 20000 waits of 1 ms. Stopping earlier could leave the file without sound.
  for (int i = 0; i < 20000 && !heard; ++i) {
    long n = 0;
    buffers->GetNumNotDropped(&n);
    heard = n >= 1;
    if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(heard);
  control->Stop();
  mediaFilter->SetSyncSource(nullptr);
  // Everything that refers to the recording filters is let go before the file is read, so that it
  // is finished and closed by then.
  mux.Release();
  writer.Release();
  encoder.Release();
  pins = CapturePreviewPins();
  m_capture = {};

  // 14 frames previewed (up to 520 ms), the file holds them (the last perhaps
  // not yet) and the first half second of sound.
  const test::Recorded recorded = test::ReadRecording(file, 320, 240);
  EXPECT_GE(recorded.frames.size(), 13u);
  // Each picture carries its frame number, so equality with the position shows that none was lost,
  // repeated or swapped.
  for (std::size_t i = 0; i < recorded.frames.size(); ++i) EXPECT_EQ(i, recorded.frames[i]);
  EXPECT_EQ(16000u, recorded.sound.size());
}

// A camcorder alone: its DV stream is split and decoded in front of the
// tees; the pictures go on showing the tape's frame numbers, the sound as
// the tape holds it.
TEST_F(CaptureChainTest, ACamcordersDvStreamIsSplitAndDecodedInFrontOfTheTees) {
  // The values stay between -15000 and 14999, and the second channel runs 9000 ahead of the first
  // before the remainder is taken, so exchanged channels would show in the comparison.
  const std::vector<BYTE> pcm = test::WriteTestWav(m_dir / "tape.wav", 48000, 48000, [](int i, int ch) {
    return static_cast<int16_t>((i * 37 + ch * 9000) % 30000 - 15000);
  });
  // Eight frames are on the tape and six are played, so the tape doesn't run out during the test.
  ASSERT_EQ(8 * kDv625FrameBytes, test::MakeTestPatternDv(m_dir / "tape.dv", true, 8, m_dir / "tape.wav").size());
  CameraDescription tape;
  ASSERT_TRUE(ParseCameraDescription(L"name=Tape;file=" + (m_dir / "tape.dv").wstring(), tape));
  CComPtr<IBaseFilter> camcorder;
  ASSERT_EQ(S_OK, CreateDvCamcorder(tape, &camcorder));
  ASSERT_EQ(S_OK, m_capture.graph->AddFilter(camcorder, L"Camcorder"));

  CapturePreviewPins pins;
  CaptureChainError error;
  // No microphone is given: the audio pins come from the sound inside the camcorder's own stream.
  ASSERT_TRUE(BuildCapturePreviewChain(m_capture.graph, m_capture.builder, camcorder, nullptr, pins, error));
  EXPECT_EQ(0u, error.textId);
  for (LPCWSTR name : {L"DV Splitter", L"DV Video Decoder", L"Smart Tee (video)", L"Smart Tee (audio)"})
    EXPECT_TRUE(Has(name)) << CStringA(name).GetString();
  auto* pictures = new test::CRecorder();
  auto* sound = new test::CRecorder();
  CComPtr<IBaseFilter> pictureSink(pictures), soundSink(sound);
  ASSERT_EQ(S_OK, m_capture.graph->AddFilter(pictureSink, L"Pictures"));
  ASSERT_EQ(S_OK, m_capture.graph->AddFilter(soundSink, L"Sound"));
  ASSERT_EQ(S_OK, m_capture.graph->ConnectDirect(pins.videoCapture, qmv::testing::FirstPin(pictureSink, PINDIR_INPUT),
                                                 nullptr));
  ASSERT_EQ(S_OK, m_capture.graph->ConnectDirect(pins.audioCapture, qmv::testing::FirstPin(soundSink, PINDIR_INPUT),
                                                 nullptr));

  test::ClockedRun run;
  ASSERT_TRUE(SUCCEEDED(run.Start(m_capture.graph)));
  test::ManualClock& clock = run.clock;
  CComPtr<IMediaFilter>& mediaFilter = run.media;
  CComPtr<IMediaControl>& control = run.control;
  constexpr std::size_t kFrames = 6;
  for (std::size_t n = 0; n < kFrames; ++n) {
    clock.Set(400000LL * static_cast<LONGLONG>(n));
    ASSERT_TRUE(pictures->WaitFor(n + 1));
  }
  // The sound has no frame numbers to wait for, so as many buffers as pictures are awaited before
  // the graph stops.
  ASSERT_TRUE(sound->WaitFor(kFrames));
  control->Stop();
  mediaFilter->SetSyncSource(nullptr);

  const auto shown = pictures->Samples();
  ASSERT_EQ(kFrames, shown.size());
  for (std::size_t n = 0; n < kFrames; ++n) {
    // 720 * 576 pixels at two bytes each make 829440 bytes, a whole decoded frame.
    ASSERT_EQ(720u * 576 * 2, shown[n].bytes.size());
    EXPECT_EQ(400000LL * static_cast<LONGLONG>(n), shown[n].start);
    EXPECT_EQ(n, ReadTestPatternNumber(shown[n].bytes.data(), 720, 576, 720 * 2, 2)) << n;
  }
  std::vector<BYTE> heard;
  // The buffers are joined first, so the comparison doesn't depend on where the stream was cut.
  // Six frames need 6 * 1920 * 4 = 46080 bytes.
  for (const test::Taken& t : sound->Samples()) heard.insert(heard.end(), t.bytes.begin(), t.bytes.end());
  // Every 625-line frame holds 1920 samples of 48 kHz sound.
  ASSERT_GE(heard.size(), kFrames * 1920 * 4);
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + kFrames * 1920 * 4, pcm.begin()));
}

TEST_F(CaptureChainTest, WhatCannotBeBuiltIsNamedAndUnusedFiltersGo) {
  CapturePreviewPins pins;
  CaptureChainError error;
  // The microphone has no video capture pin.
  EXPECT_FALSE(BuildCapturePreviewChain(m_capture.graph, m_capture.builder, m_microphone, nullptr, pins, error));
  EXPECT_EQ(41289u, error.textId);
  EXPECT_EQ(L"No video capture pin was found.", std::wstring(error.Message()));
  // A missing video device is no error by itself, so the call gets as far as the sound and fails
  // because the camera has no audio pin.
  EXPECT_FALSE(BuildCapturePreviewChain(m_capture.graph, m_capture.builder, nullptr, m_camera, pins, error));
  EXPECT_EQ(L"No audio capture pin was found.", std::wstring(error.Message()));

  // A video compressor cannot take sound.
  CComPtr<IBaseFilter> encoder, mux;
  ASSERT_EQ(S_OK, CreateMjpegCompressor(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&encoder)));
  ASSERT_EQ(S_OK, CreateCaptureMultiplexer(2, mux));
  CComPtr<IPin> micPin = qmv::testing::FirstPin(m_microphone, PINDIR_OUTPUT);
  EXPECT_TRUE(FAILED(
      BuildCaptureEncoderChain(m_capture.graph, micPin, nullptr, encoder, mux, MEDIATYPE_Audio, nullptr, error)));
  EXPECT_EQ(41286u, error.textId);
  EXPECT_EQ(L"Can't connect the audio encoder filter to the graph.", std::wstring(error.Message()));
  // Without a multiplexer there is nothing to connect to, and the call reports plain failure.
  EXPECT_EQ(E_FAIL, BuildCaptureEncoderChain(m_capture.graph, micPin, nullptr, nullptr, nullptr, MEDIATYPE_Audio,
                                             nullptr, error));

  // Left without connections, the encoder and the multiplexer go; the devices stay.
  RemoveUnusedCaptureFilters(m_capture.graph, m_camera, m_microphone);
  // The compressor was passed for MEDIATYPE_Audio, so it is looked for under the audio name
  // although it compresses video.
  EXPECT_FALSE(Has(L"Audio Encoder"));
  EXPECT_FALSE(Has(L"Multiplexer"));
  // The camera has no connections either; it stays because it is passed to the clean-up as a
  // device in use.
  EXPECT_TRUE(Has(L"Camera"));
  EXPECT_TRUE(Has(L"Microphone"));
}

// 48000 Hz at 4 bytes a sample is 192000 bytes a second: half of that is 96000, and 60 ms of it is
// 11520.
TEST(CaptureBufferTest, RecordedSoundGetsHalfASecondAPreviewSixtyMilliseconds) {
  WAVEFORMATEX wfx{};
  wfx.nAvgBytesPerSec = 48000 * 4;
  EXPECT_EQ(96000, CaptureAudioBufferBytes(wfx, true));
  EXPECT_EQ(11520, CaptureAudioBufferBytes(wfx, false));
}

}  // namespace
