// Recording the test-pattern camera and the WAV microphone to an AVI file
// through the capture graph builder, the MJPEG compressor and the AVI Mux:
// ffprobe and ffmpeg read back the frames, in order, and the sound.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/capture/CaptureDevices.h"
#include "platform/capture/MjpegCompressor.h"
#include "platform/capture/TestPattern.h"
#include "platform/capture/VirtualCapture.h"
#include "platform/capture/tests/CaptureTestSupport.h"
#include "platform/com/objbase.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::capture {
namespace {

using ATL::CComPtr;
using test::ManualClock;

class CaptureRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(CaptureRecordingTest, CameraAndMicrophoneRecordToAnAviFileThatHoldsEveryFrameAndTheSound) {
  const auto dir = qmv::testing::MakeTestDir("capture_avi");
  const std::vector<BYTE> pcm = test::WriteTestWav(dir / "mic.wav", 3000, 8000, [](int i, int ch) {
    return static_cast<int16_t>((i * 13 + ch * 5000) % 30000 - 15000);
  });
  const std::filesystem::path avi = dir / "out.avi";

  test::CaptureGraph capture;
  ASSERT_EQ(S_OK, capture.Make());
  CComPtr<IGraphBuilder> graph = capture.graph;
  CComPtr<ICaptureGraphBuilder2> builder = capture.builder;
  capture = {};
  CameraDescription cameraDescription;
  ASSERT_TRUE(ParseCameraDescription(L"sizes=320x240;rates=30;formats=YUY2", cameraDescription));
  MicrophoneDescription micDescription;
  micDescription.file = (dir / "mic.wav").wstring();
  CComPtr<IBaseFilter> camera, microphone, encoder, mux;
  ASSERT_EQ(S_OK, CreateTestPatternCamera(cameraDescription, &camera));
  ASSERT_EQ(S_OK, CreateWavMicrophone(micDescription, &microphone));
  ASSERT_EQ(S_OK, CreateMjpegCompressor(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&encoder)));
  ASSERT_EQ(S_OK, graph->AddFilter(camera, L"Camera"));
  ASSERT_EQ(S_OK, graph->AddFilter(microphone, L"Microphone"));
  CComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(S_OK, builder->SetOutputFileName(&MEDIASUBTYPE_Avi, avi.wstring().c_str(), &mux, &sink));
  ASSERT_EQ(S_OK, builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, encoder, mux));
  ASSERT_EQ(S_OK, builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone, nullptr, mux));

  test::ClockedRun run;
  ASSERT_TRUE(SUCCEEDED(run.Start(graph)));
  test::ManualClock& clock = run.clock;
  CComPtr<IMediaFilter>& mediaFilter = run.media;
  CComPtr<IMediaControl>& control = run.control;
  CComPtr<IAMDroppedFrames> frames, buffers;
  ASSERT_EQ(S_OK, camera->QueryInterface(&frames));
  ASSERT_EQ(S_OK, microphone->QueryInterface(&buffers));
  auto waitFor = [](IAMDroppedFrames* counts, long wanted) {
    for (int i = 0; i < 20000; ++i) {
      long n = 0;
      counts->GetNumNotDropped(&n);
      if (n >= wanted) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  constexpr long kFrames = 15;
  for (long n = 0; n < kFrames; ++n) {
    clock.Set(333333LL * n);
    ASSERT_TRUE(waitFor(frames, n + 1));
  }
  ASSERT_TRUE(waitFor(buffers, 9));  // 50 ms each, the ninth due at 450 ms
  control->Pause();
  control->Stop();
  mediaFilter->SetSyncSource(nullptr);
  long dropped = -1;
  frames->GetNumDropped(&dropped);
  EXPECT_EQ(0, dropped);
  // The mux tells how far the file got: the end of the last frame written
  // (the sound's last buffer ends before it).
  CComPtr<IMediaSeeking> progress;
  ASSERT_EQ(S_OK, mux->QueryInterface(&progress));
  LONGLONG written = -1, length = -1;
  ASSERT_EQ(S_OK, progress->GetCurrentPosition(&written));
  ASSERT_EQ(S_OK, progress->GetDuration(&length));
  EXPECT_EQ(written, length);
  DWORD can = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetCurrentPos;
  EXPECT_EQ(S_FALSE, progress->CheckCapabilities(&can));
  EXPECT_EQ(static_cast<DWORD>(AM_SEEKING_CanGetCurrentPos), can);
  progress.Release();
  graph.Release();
  builder.Release();
  mux.Release();
  sink.Release();

  // The frames the recording holds are the camera's, numbered without a gap
  // (the last one may still have been on its way when the graph stopped).
  const test::Recorded recorded = test::ReadRecording(avi, 320, 240);
  EXPECT_GE(recorded.frames.size(), static_cast<std::size_t>(kFrames - 1));
  EXPECT_LE(recorded.frames.size(), static_cast<std::size_t>(kFrames));
  EXPECT_EQ("mjpeg," + std::to_string(recorded.frames.size()) + "\n", recorded.probe);
  for (std::size_t i = 0; i < recorded.frames.size(); ++i) EXPECT_EQ(i, recorded.frames[i]);
  EXPECT_EQ(static_cast<LONGLONG>(recorded.frames.size()) * 333333, written);
  // The sound is the file's, byte for byte, in whole buffers.
  ASSERT_GE(recorded.sound.size(), 8u * 1600);
  EXPECT_EQ(0u, recorded.sound.size() % 1600);
  for (std::size_t i = 0; i < recorded.sound.size(); ++i)
    ASSERT_EQ(pcm[i % pcm.size()], static_cast<BYTE>(recorded.sound[i])) << i;
}

}  // namespace
}  // namespace qmv::platform::capture
