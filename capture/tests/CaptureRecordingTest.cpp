// Recording the test-pattern camera and the WAV microphone through the MJPEG
// compressor into each container the capture settings offer: the file holds
// the camera's frames in order and the microphone's sound as it was, or as
// the audio compressor chosen codes it.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>

#include "capture/CaptureChain.h"
#include "capture/CaptureRecording.h"
#include "platform/capture/AudioCompressors.h"
#include "platform/capture/CaptureDevices.h"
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

// Each test initialises COM and registers the capture filters before it makes any. The filters are
// held by locals of the test body, so they are released before TearDown closes COM.
class CaptureRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
  }
  void TearDown() override { CoUninitialize(); }
};

// Polls the filter's delivered count up to 20000 times with a pause of 1 ms, so a stalled graph
// gives false after some 20 seconds instead of hanging the test. The count is a running total, so
// callers pass the total wanted and not an increase.
bool WaitForDelivered(IAMDroppedFrames* counts, long wanted) {
  for (int i = 0; i < 20000; ++i) {
    long n = 0;
    counts->GetNumNotDropped(&n);
    if (n >= wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The sample packets of a DSM file per track: a sample packet's type is 4
// and its first byte is its track.
std::map<int, int> DsmSamplesPerTrack(const std::string& bytes) {
  std::map<int, int> tracks;
  // The condition keeps the four marker bytes and the type byte inside the file. A place without
  // the marker ends the walk, and the counts gathered so far are returned.
  for (std::size_t pos = 0; pos + 5 <= bytes.size();) {
    if (bytes.compare(pos, 4, "DSMS") != 0) break;
    // The byte's upper five bits are the packet's type and its lower three the number of length
    // bytes less one. For example 0x21 is type 4 with two length bytes; if these are 01 00, the
    // length is 256 and the next packet starts 5 + 2 + 256 = 263 bytes on.
    const BYTE b = static_cast<BYTE>(bytes[pos + 4]);
    const std::size_t n = (b & 7) + 1;
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i) length = (length << 8) | static_cast<BYTE>(bytes[pos + 5 + i]);
    if ((b >> 3) == 4 && pos + 5 + n < bytes.size()) ++tracks[static_cast<BYTE>(bytes[pos + 5 + n])];
    pos += 5 + n + length;
  }
  return tracks;
}

TEST_F(CaptureRecordingTest, EachContainerHoldsTheCamerasFramesAndTheMicrophonesSound) {
  const auto dir = qmv::testing::MakeTestDir("capture_containers");
  // The 3000 stereo samples last 375 ms and take 12000 bytes, which is seven and a half of the
  // microphone's 50 ms buffers. The recording therefore runs past the file's end and also shows
  // that the sound starts over without a gap.
  const std::vector<BYTE> pcm = test::WriteTestWav(dir / "mic.wav", 3000, 8000, [](int i, int ch) {
    return static_cast<int16_t>((i * 29 + ch * 7000) % 32000 - 16000);
  });
  struct Case {
    int format;
    const char* name;
  };
  for (const Case& c : {Case{0, "out.avi"}, Case{2, "out.mkv"}, Case{3, "out.dsm"}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir / c.name;
    test::CaptureGraph capture;
    ASSERT_EQ(S_OK, capture.Make());
    CameraDescription cameraDescription;
    ASSERT_TRUE(ParseCameraDescription(L"sizes=320x240;rates=25;formats=I420", cameraDescription));
    MicrophoneDescription micDescription;
    micDescription.file = (dir / "mic.wav").wstring();
    CComPtr<IBaseFilter> camera, microphone, encoder, mux, sink;
    ASSERT_EQ(S_OK, CreateTestPatternCamera(cameraDescription, &camera));
    ASSERT_EQ(S_OK, CreateWavMicrophone(micDescription, &microphone));
    ASSERT_EQ(S_OK, CreateMjpegCompressor(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&encoder)));
    ASSERT_EQ(S_OK, capture.graph->AddFilter(camera, L"Camera"));
    ASSERT_EQ(S_OK, capture.graph->AddFilter(microphone, L"Microphone"));
    ASSERT_EQ(S_OK, CreateCaptureMultiplexer(c.format, mux));
    ASSERT_EQ(S_OK, OpenCaptureSink(mux, CString(file.wstring().c_str()), sink));
    ASSERT_EQ(S_OK, capture.graph->AddFilter(mux, L"Multiplexer"));
    ASSERT_EQ(S_OK, capture.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera, encoder, mux));
    ASSERT_EQ(S_OK, capture.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone, nullptr, mux));
    // The sink can be the multiplexer itself, which is already in the graph and has its inputs
    // connected. Only a separate writer is added and joined to the multiplexer's output.
    if (sink != mux) {
      ASSERT_EQ(S_OK, capture.graph->AddFilter(sink, L"File Writer V/A"));
      ASSERT_EQ(S_OK, capture.graph->ConnectDirect(qmv::testing::FirstPin(mux, PINDIR_OUTPUT),
                                                   qmv::testing::FirstPin(sink, PINDIR_INPUT), nullptr));
    }

    // The graph runs on a clock that the test moves by hand, so what is due depends on the test's
    // steps and not on the machine's speed.
    test::ClockedRun run;
    ASSERT_TRUE(SUCCEEDED(run.Start(capture.graph)));
    test::ManualClock& clock = run.clock;
    CComPtr<IMediaFilter>& mediaFilter = run.media;
    CComPtr<IMediaControl>& control = run.control;
    CComPtr<IAMDroppedFrames> frames, buffers;
    ASSERT_EQ(S_OK, camera->QueryInterface(&frames));
    ASSERT_EQ(S_OK, microphone->QueryInterface(&buffers));
    constexpr long kFrames = 12;
    for (long n = 0; n < kFrames; ++n) {
      // Times are in units of 100 ns, so 400000 is 40 ms, one frame at 25 per second. Waiting for
      // each frame before moving on keeps the camera from falling behind and dropping one. The
      // last step stands at 440 ms, after the eighth sound buffer is due at 400 ms and before a
      // ninth would be at 450 ms.
      clock.Set(400000LL * n);
      ASSERT_TRUE(WaitForDelivered(frames, n + 1));
    }
    ASSERT_TRUE(WaitForDelivered(buffers, 8));  // 50 ms each, the eighth due at 400 ms
    // A graph accepts a change of its clock only while stopped, so Stop comes first. Clearing the
    // clock then ends the graph's use of the one that belongs to run.
    control->Stop();
    mediaFilter->SetSyncSource(nullptr);
    // The test gives up its graph, multiplexer and sink before it reads the file, so that it does
    // not itself keep the writing side in use.
    capture = {};
    mux.Release();
    sink.Release();

    if (c.format == 3) {
      // ffmpeg has no DSM reader: the file's sample packets are counted per track.
      const auto tracks = DsmSamplesPerTrack(qmv::testing::ReadFileBytes(file));
      ASSERT_EQ(2u, tracks.size());
      int video = 0, audio = 0;
      // The tracks' numbers are not assumed. A track with 11 or 12 packets is taken as the video
      // and the other as the sound, which has about eight, so the two ranges must stay apart if
      // the frame count or the running time is changed.
      for (const auto& [track, count] : tracks) (count <= kFrames && count >= kFrames - 1 ? video : audio) = count;
      EXPECT_GE(video, kFrames - 1);
      EXPECT_GE(audio, 7);
      continue;
    }
    const test::Recorded recorded = test::ReadRecording(file, 320, 240);
    // The last frame may still be on its way when the graph stops, so one fewer is accepted.
    EXPECT_GE(recorded.frames.size(), static_cast<std::size_t>(kFrames - 1));
    EXPECT_LE(recorded.frames.size(), static_cast<std::size_t>(kFrames));
    EXPECT_EQ("mjpeg," + std::to_string(recorded.frames.size()) + "\n", recorded.probe);
    // A frame's number must equal its place in the file, so a lost, doubled or swapped frame fails
    // here even when the total is right.
    for (std::size_t i = 0; i < recorded.frames.size(); ++i) EXPECT_EQ(i, recorded.frames[i]);
    // A 50 ms buffer is 400 samples of two 16-bit channels, 1600 bytes. Seven of the eight must
    // have arrived whole.
    ASSERT_GE(recorded.sound.size(), 7u * 1600);
    // The index wraps because the microphone plays its file in a loop: byte 12000 of the recording
    // is byte 0 of the file again.
    for (std::size_t i = 0; i < recorded.sound.size(); ++i)
      ASSERT_EQ(pcm[i % pcm.size()], static_cast<BYTE>(recorded.sound[i])) << i;
  }
}

TEST_F(CaptureRecordingTest, TheMicrophonesSoundGoesIntoEachContainerAsTheChosenAudioCompressorCodesIt) {
  const auto dir = qmv::testing::MakeTestDir("capture_audio_encoders");
  struct Case {
    int format;
    const char* name;
    const GUID* compressor;
    uint32_t rate;
    DWORD bytesPerSecond;  // of the format chosen
    const char* codec;     // ffprobe's, none for DSM
  };
  for (const Case& c : {Case{0, "alaw.avi", &CLSID_QmvALawCompressor, 8000, 16000, "pcm_alaw"},
                        Case{2, "alaw.mkv", &CLSID_QmvALawCompressor, 8000, 16000, "pcm_alaw"},
                        Case{2, "mp3.mkv", &CLSID_QmvMp3Compressor, 22050, 8000, "mp3"},
                        Case{3, "mp3.dsm", &CLSID_QmvMp3Compressor, 22050, 8000, nullptr}}) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path wav = dir / (std::string(c.name) + ".wav"), file = dir / c.name;
    // One second holds 440 whole periods on one channel and 660 on the other, so the tone has no
    // jump where the file starts over.
    test::WriteTestWav(wav, static_cast<int>(c.rate), c.rate, [&c](int i, int ch) {
      return static_cast<int16_t>(12000 * std::sin(2 * M_PI * (ch ? 660 : 440) * i / c.rate));
    });
    test::CaptureGraph capture;
    ASSERT_EQ(S_OK, capture.Make());
    MicrophoneDescription micDescription;
    micDescription.file = wav.wstring();
    CComPtr<IBaseFilter> microphone, encoder, mux, sink;
    ASSERT_EQ(S_OK, CreateWavMicrophone(micDescription, &microphone));
    ASSERT_EQ(S_OK, CreateAudioCompressor(*c.compressor, &encoder));
    ASSERT_EQ(S_OK, capture.graph->AddFilter(microphone, L"Microphone"));
    ASSERT_EQ(S_OK, CreateCaptureMultiplexer(c.format, mux));
    ASSERT_EQ(S_OK, OpenCaptureSink(mux, CString(file.wstring().c_str()), sink));
    // The format the settings chose for the compressor, as its list offered it.
    std::vector<BYTE> block;
    // The byte rate picks the format from the compressor's list: 16000 is two A-law channels of
    // 8000 one-byte samples, and 8000 is MP3 at 64 kbit/s. If the list offers no such rate, the
    // block stays empty and the test stops below.
    for (const auto& b : AudioCompressorFormats(*c.compressor, c.rate, 2))
      if (reinterpret_cast<const WAVEFORMATEX*>(b.data())->nAvgBytesPerSec == c.bytesPerSecond) block = b;
    ASSERT_FALSE(block.empty());
    AM_MEDIA_TYPE offered{};
    ASSERT_EQ(S_OK, CreateAudioMediaType(reinterpret_cast<const WAVEFORMATEX*>(block.data()), &offered, TRUE));
    // The copy has a format block of its own, so the offered type can be freed at once while the
    // chosen one lives on through the connection.
    const CMediaType chosen(offered);
    FreeMediaType(offered);
    CComPtr<IPin> pin;
    ASSERT_EQ(S_OK, capture.builder->FindPin(microphone, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, TRUE,
                                             0, &pin));
    CaptureChainError error;
    ASSERT_EQ(S_OK,
              BuildCaptureEncoderChain(capture.graph, pin, nullptr, encoder, mux, MEDIATYPE_Audio, &chosen, error));
    ASSERT_EQ(S_OK, ConnectCaptureFileWriter(capture.graph, mux, sink, L"File Writer A"));
    AM_MEDIA_TYPE coded{};
    // The type is read from the finished connection, since the encoder could have agreed on
    // another of its formats. The call hands out a format block that the caller has to free.
    ASSERT_EQ(S_OK, qmv::testing::FirstPin(encoder, PINDIR_OUTPUT)->ConnectionMediaType(&coded));
    EXPECT_TRUE(CMediaType(coded) == chosen);
    FreeMediaType(coded);
    pin.Release();

    test::ClockedRun run;
    ASSERT_TRUE(SUCCEEDED(run.Start(capture.graph)));
    CComPtr<IAMDroppedFrames> buffers;
    ASSERT_EQ(S_OK, microphone->QueryInterface(&buffers));
    // One jump to 400 ms makes all eight buffers due. No camera has to be kept in step here, so
    // the clock need not move in small steps.
    run.clock.Set(4000000);
    ASSERT_TRUE(WaitForDelivered(buffers, 8));  // 50 ms each, the eighth due at 400 ms
    run.control->Stop();
    run.media->SetSyncSource(nullptr);
    // These two are interfaces of the graph and would keep it alive after capture is emptied. They
    // go first, then the graph, then the filters, so that the recording is finished before the
    // file is read.
    run.media.Release();
    run.control.Release();
    capture = {};
    microphone.Release();
    encoder.Release();
    mux.Release();
    sink.Release();

    // A case without a codec name is the DSM file, which can only be checked by counting its
    // packets.
    if (!c.codec) {
      const auto tracks = DsmSamplesPerTrack(qmv::testing::ReadFileBytes(file));
      ASSERT_EQ(1u, tracks.size());
      // 400 ms at 22.05 kHz hold 15 frames of 576 samples.
      EXPECT_GE(tracks.begin()->second, 14);
      continue;
    }
    int status = 0;
    EXPECT_EQ(std::string(c.codec) + "," + std::to_string(c.rate) + ",2\n",
              qmv::testing::RunAndCapture("ffprobe -v error -select_streams a:0 -show_entries "
                                          "stream=codec_name,sample_rate,channels -of csv=p=0 '" +
                                              file.string() + "'",
                                          &status));
    const std::string sound = qmv::testing::RunAndCapture(
        "ffmpeg -v error -i '" + file.string() + "' -map 0:a -f s16le -acodec pcm_s16le -", &status);
    EXPECT_EQ(0, status);
    // Decoded sound has four bytes per stereo sample, 32000 a second at 8 kHz. The 35 hundredths
    // asked for below are then 11200 bytes, exactly seven buffers of 1600.
    const std::size_t second = static_cast<std::size_t>(c.rate) * 4;
    EXPECT_GE(sound.size(), second * 35 / 100);
    if (c.compressor == &CLSID_QmvALawCompressor) {
      // The file's sound is the microphone's as ffmpeg codes and decodes it in A-law, from the first sample.
      const std::string law =
          qmv::testing::RunAndCapture("ffmpeg -v error -i '" + wav.string() +
                                          "' -f alaw - | ffmpeg -v error -f alaw -ar 8000 -ac 2 -i - -f s16le -",
                                      &status);
      // The reference is the whole WAV file, one second long. The recording is shorter and must
      // consist of whole 50 ms buffers.
      ASSERT_EQ(second, law.size());
      EXPECT_EQ(0u, sound.size() % 1600);
      for (std::size_t i = 0; i < sound.size(); ++i) ASSERT_EQ(law[i % law.size()], sound[i]) << i;
    }
    // The packets are timed from the start, a frame after another: 400
    // samples of the law, 576 of MPEG Layer-3 at half rate.
    const double frame = c.compressor == &CLSID_QmvALawCompressor ? 0.05 : 576.0 / 22050;
    const std::string times = qmv::testing::RunAndCapture(
        "ffprobe -v error -select_streams a:0 -show_entries packet=pts_time -of csv=p=0 '" + file.string() + "'",
        &status);
    std::istringstream lines(times);
    std::vector<double> starts;
    for (std::string line; std::getline(lines, line);) starts.push_back(std::stod(line));
    // With fewer packets the timing check below would prove little, and with none starts[0] would
    // not exist.
    ASSERT_GE(starts.size(), 7u);
    EXPECT_NEAR(0.0, starts[0], 0.001);
    // Each time is compared with its distance from the start and not with the packet before, so
    // small errors cannot add up unseen. At 22.05 kHz packet 2 is due at 52.24 ms; stored as 52 ms
    // it is still within the 1.5 ms allowed.
    for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(frame * i, starts[i], 0.0015) << i;
  }
}

TEST_F(CaptureRecordingTest, TheOutputSinkAndTheMultiplexersFailAsTheyShould) {
  CComPtr<IBaseFilter> mux, sink;
  // The Ogg multiplexer is an outside filter, not registered here.
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CreateCaptureMultiplexer(1, mux));
  EXPECT_EQ(nullptr, mux.p);
  // The container numbers end at 3, so 4 is an invalid argument, while 1 is a known container
  // whose filter cannot be created.
  EXPECT_EQ(E_INVALIDARG, CreateCaptureMultiplexer(4, mux));
  ASSERT_EQ(S_OK, CreateCaptureMultiplexer(2, mux));
  EXPECT_EQ(E_POINTER, OpenCaptureSink(nullptr, L"x.mkv", sink));
  // The writer takes the name; it is opened when the graph starts.
  ASSERT_EQ(S_OK, OpenCaptureSink(mux, L"/tmp/x.mkv", sink));
  CComPtr<IFileSinkFilter2> writer;
  ASSERT_EQ(S_OK, sink->QueryInterface(&writer));
  DWORD mode = 0;
  EXPECT_EQ(S_OK, writer->GetMode(&mode));
  // Overwrite mode makes a new recording replace an existing file of the same name instead of
  // writing into its old contents.
  EXPECT_EQ(static_cast<DWORD>(AM_FILE_OVERWRITE), mode);

  const auto dir = qmv::testing::MakeTestDir("capture_space");
  const CString name((dir / "x.avi").wstring().c_str());
  // The file does not exist yet, so the answer has to come from its folder. One byte is less than
  // the disk has free, and the largest 64-bit number is more than any disk has.
  EXPECT_FALSE(CaptureDiskNearlyFull(name, 1));
  EXPECT_TRUE(CaptureDiskNearlyFull(name, ~0ULL));
  // A folder that is not there cannot be asked: no stop on a guess.
  EXPECT_FALSE(CaptureDiskNearlyFull(L"/no/such/folder/x.avi", ~0ULL));
}

}  // namespace
