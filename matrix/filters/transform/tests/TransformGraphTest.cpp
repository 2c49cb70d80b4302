// The transform in real graphs behind a source of the tests' own: output equal
// to the engine run directly, settings and host overrides, a mode change while
// playing, and what the stream writes to its log.
#include <gtest/gtest.h>

#include "TransformTestSupport.h"
#include "matrix/filters/common/CompareLog.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "matrix/filters/transform/QuorMatrixFilter.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"

using namespace transformtest;

namespace {

// Old logs are removed before each test because the checks search the whole text, and a line left
// from an earlier run would satisfy them.
class TransformGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ClearMatrixSettings();
    RemoveTempFile("Quor-Matrix-DirectShow.log");
    RemoveTempFile("Quor-Matrix-PCM-Compare.log");
  }
  void TearDown() override { CoUninitialize(); }

  // Returns a filter nobody holds a reference to yet; the caller has to hand it to a graph. The
  // casts go through the concrete class because the IBaseFilter part may lie at another address
  // than the CUnknown part.
  static IBaseFilter* NewTransform() {
    HRESULT hr = S_OK;
    CUnknown* object = QuorMatrixFilter::CreateInstance(nullptr, &hr);
    return static_cast<QuorMatrixFilter*>(object);
  }
};

// One stream to play and what it should report. When both modes are given the host's wins, so
// "pl1" in the registry with host mode 3 expects mode 3.
struct FormatCase {
  const char* name;
  WORD tag;
  WORD bits;
  DWORD rate;
  bool extensible;
  const wchar_t* registryMode;  // nullptr: none
  int hostMode;                 // -1: none
  std::uint8_t expectedMode;
  bool musicOn;
  bool bassOn;
  const char* modeLine;  // the report's mode-specific line, when the mode has one
};

TEST_F(TransformGraph, UpmixEqualsTheEngineRunDirectlyBitForBit) {
  // The registry names vary in case and spelling on purpose: "ProLogic2" must give mode 2 and "QS"
  // mode 4. The 11025 in two of the report lines is the frame count of a quarter second at 44100
  // Hz.
  const FormatCase cases[] = {
      {"16-bit 44.1 kHz, prologic2 from the registry", WAVE_FORMAT_PCM, 16, 44100, false, L"ProLogic2", -1, 2, false,
       false, "PLII baseline (LAV-derived, read-only): frames=11025, L/R corr avg/min/max="},
      {"24-bit 48 kHz, host mode over the registry", WAVE_FORMAT_PCM, 24, 48000, false, L"pl1", 3, 3, false, false,
       "SQ rear correction=0.0 dB (before common music trim and linked limiter)\r\n"},
      {"float 96 kHz extensible, surround with music", WAVE_FORMAT_IEEE_FLOAT, 32, 96000, true, L"surround", -1, 5,
       true, false, "  common rear gain=-2 dB; default headroom=ON (-3 dB)\r\n"},
      {"16-bit 48 kHz extensible, qs with bass management", WAVE_FORMAT_PCM, 16, 48000, true, L"QS", -1, 4, false, true,
       nullptr},
      {"float 44.1 kHz, prologic1 with music", WAVE_FORMAT_IEEE_FLOAT, 32, 44100, false, L"prologic1", -1, 1, true,
       false, "PL1 steering: enabled=yes, analysed-frames=11025, active-frames="},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp clears the settings once for the whole test, so each case must clear them again or
    // inherit the music and bass values of the one before.
    ClearMatrixSettings();
    if (c.registryMode) SetMatrixString(L"Mode", c.registryMode);
    ReferenceSettings reference;
    reference.mode = c.expectedMode;
    if (c.musicOn) {
      SetMatrixDword(L"MusicOutputEnabled", 1);
      // The registry value is unsigned, so -2 is stored as 0xFFFFFFFE and the filter has to read
      // it back as signed. The subwoofer trim of -6 below is stored the same way.
      SetMatrixDword(L"RearGainDb", static_cast<DWORD>(-2));
      reference.musicOn = true;
      reference.rearGainDb = -2;
    }
    if (c.bassOn) {
      SetMatrixDword(L"SubwooferEnabled", 1);
      SetMatrixDword(L"SubwooferCrossoverHz", 80);
      SetMatrixDword(L"SubwooferTrimDb", static_cast<DWORD>(-6));
      reference.bass.enabled = true;
      reference.bass.crossover = 80;
      reference.bass.trimDb = -6.0f;
    }
    const std::size_t frames = c.rate / 4;
    auto chunks = Encode(TestSignal(frames, c.rate), c.tag, c.bits, 1000);
    // The reference gets the same chunks as the source, with the same boundaries, so the engine is
    // fed alike on both sides and an exact comparison is fair.
    const ReferenceRun expected = RunReference(chunks, c.tag, c.bits, c.rate, reference);

    auto* source = new StereoSource(StereoType(c.tag, c.bits, c.rate, c.extensible), chunks);
    auto* recorder = new FloatRecorder();
    IBaseFilter* transform = NewTransform();
    {
      // This scope takes the graph down before the log is read.
      GraphRun run;
      ASSERT_TRUE(run.Build(source, transform, recorder));
      // Set after the graph is built but before it runs, so the very first sample is already
      // processed in the host's mode.
      if (c.hostMode >= 0) {
        CComQIPtr<IQuorMatrixControl> control(transform);
        ASSERT_TRUE(control);
        EXPECT_EQ(S_OK, control->SetMode(static_cast<UINT>(c.hostMode)));
      }
      ASSERT_EQ(EC_COMPLETE, run.RunToEnd());
      const std::vector<float> output = recorder->Samples();
      // Six output channels for each input frame: 11025 frames give 66150 floats.
      ASSERT_EQ(output.size(), frames * 6);
      EXPECT_TRUE(BitEqual(output, expected.output));
      // Times pass through: each output sample starts where its input did.
      const std::vector<REFERENCE_TIME> starts = recorder->StartTimes();
      ASSERT_EQ(starts.size(), chunks.size());
      // Chunks hold 1000 frames and times count 100 ns units, so at 48000 Hz the second sample
      // starts at 1000 * 10000000 / 48000 = 208333, rounded down.
      EXPECT_EQ(starts[1], 1000 * UNITS / c.rate);
      run.control->Stop();
    }

    const std::string log = ReadTempFile("Quor-Matrix-DirectShow.log");
    // The line names where the mode came from: the control interface if the host set one,
    // otherwise the registry value.
    std::string start = std::string("STREAM START: requested=") + quormatrix::MatrixModeName(c.expectedMode) +
                        ", source=" + (c.hostMode >= 0 ? "IQuorMatrixControl" : "HKCU\\Software\\Quor-Matrix\\Mode") +
                        ", input=" + std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) +
                        "-bit stereo; output=5.1 side / float32 / mask=0x0000060F\r\n";
    EXPECT_NE(log.find(start), std::string::npos) << log;
    char stop[256];
    // Only the front of the line is compared; it goes on with headroom and limiter figures. The
    // modes actually used come from the reference run, and 0.25 s follows from frames being a
    // quarter of the rate.
    std::snprintf(
        stop, sizeof(stop),
        "STREAM STOP: requested=%s, actual-first=%s, actual-last=%s, frames=%zu, duration=%.2fs, nonfinite=0, music=%s",
        quormatrix::MatrixModeName(c.expectedMode), quormatrix::MatrixModeName(expected.firstMode),
        quormatrix::MatrixModeName(expected.lastMode), frames, 0.25, c.musicOn ? "rear trim (common)" : "off");
    EXPECT_NE(log.find(stop), std::string::npos) << log;
    // With bass management off the line still prints the default crossover of 120 Hz and trim of 0
    // dB.
    EXPECT_NE(log.find(std::string("Bass management=") +
                       (c.bassOn ? "ON, crossover=80 Hz, sub trim=-6 dB" : "OFF, crossover=120 Hz, sub trim=0 dB") +
                       ", source=HKCU settings (front/surround small; LFE output)\r\n"),
              std::string::npos)
        << log;
    if (c.modeLine) {
      EXPECT_NE(log.find(c.modeLine), std::string::npos) << log;
    }
    // Keeps the next case from finding its text in this case's log.
    RemoveTempFile("Quor-Matrix-DirectShow.log");
  }
}

TEST_F(TransformGraph, ModeChangeWhilePlayingCrossfadesAtTheNextSample) {
  const DWORD rate = 48000;
  // 24000 frames in chunks of 4800 make five chunks, numbered 0 to 4.
  auto chunks = Encode(TestSignal(rate / 2, rate), WAVE_FORMAT_PCM, 16, 4800);
  ReferenceSettings steady;  // bypass throughout
  ReferenceSettings switched;
  // Chunks count from zero here and in HoldBefore below. Both must name the same one, or the
  // reference would switch at another sample than the filter.
  switched.switchAtChunk = 3;
  switched.switchTo = 2;
  const ReferenceRun plain = RunReference(chunks, WAVE_FORMAT_PCM, 16, rate, steady);
  const ReferenceRun expected = RunReference(chunks, WAVE_FORMAT_PCM, 16, rate, switched);

  auto* source = new StereoSource(StereoType(WAVE_FORMAT_PCM, 16, rate), chunks);
  auto* recorder = new FloatRecorder();
  IBaseFilter* transform = NewTransform();
  GraphRun run;
  ASSERT_TRUE(run.Build(source, transform, recorder));
  // The hold has to be in place before Run; otherwise the source could send the fourth chunk
  // before the mode is changed.
  source->HoldBefore(3);
  ASSERT_TRUE(SUCCEEDED(run.control->Run()));
  // Three recorded samples prove that chunks 0 to 2 were processed in the old mode. Without this
  // wait SetMode could take effect on an earlier chunk and the bit comparison would fail from run
  // to run.
  ASSERT_TRUE(recorder->WaitForSamples(3));
  CComQIPtr<IQuorMatrixControl> control(transform);
  ASSERT_TRUE(control);
  EXPECT_EQ(S_OK, control->SetMode(2));
  // Bass management cannot change under a running stream.
  EXPECT_EQ(VFW_E_WRONG_STATE, control->SetBassManagement(TRUE, 100, -3.0f, TRUE, TRUE));
  // Released only after SetMode has returned, so chunk 3 is the first to see the new mode.
  source->Unhold();
  ASSERT_EQ(EC_COMPLETE, run.WaitForEnd());
  const std::vector<float> output = recorder->Samples();
  EXPECT_TRUE(BitEqual(output, expected.output));
  // Before the change the output is bypass; from the change on it moves away.
  const std::size_t changeAt = 3 * 4800 * 6;
  ASSERT_EQ(output.size(), plain.output.size());
  // The first 3 * 4800 * 6 = 86400 floats must match the run that stays in bypass, bit for bit.
  // The remaining 57600 must differ somewhere, or the mode change had no effect.
  EXPECT_EQ(0, std::memcmp(output.data(), plain.output.data(), changeAt * sizeof(float)));
  EXPECT_NE(0, std::memcmp(output.data() + changeAt, plain.output.data() + changeAt,
                           (output.size() - changeAt) * sizeof(float)));
  run.control->Stop();
  const std::string log = ReadTempFile("Quor-Matrix-DirectShow.log");
  // The stop line gives the mode requested last, pl2, beside the mode the stream really began
  // with, bypass.
  EXPECT_NE(log.find(std::string("STREAM STOP: requested=pl2, actual-first=bypass, actual-last=") +
                     quormatrix::MatrixModeName(expected.lastMode)),
            std::string::npos)
      << log;
  // After the change 9600 frames remain, 0.2 s at 48000 Hz, and the crossfade has to fit into
  // them.
  EXPECT_EQ(expected.lastMode, 2) << "the crossfade is over before the stream ends";
}

TEST_F(TransformGraph, HostOverridesWinOverTheRegistryForEveryLaterStream) {
  // Each registry value contradicts the host call made later: pl1 against pl2, bass off against
  // on, 80 Hz against 100. Any setting taken from the registry would therefore change the output
  // or the log.
  SetMatrixString(L"Mode", L"pl1");
  SetMatrixDword(L"SubwooferEnabled", 0);
  SetMatrixDword(L"SubwooferCrossoverHz", 80);
  const DWORD rate = 48000;
  auto chunks = Encode(TestSignal(rate / 4, rate), WAVE_FORMAT_PCM, 16, 1200);
  ReferenceSettings settings;
  settings.mode = 2;
  settings.widthReduction = true;
  settings.bass.enabled = true;
  settings.bass.crossover = 100;
  settings.bass.trimDb = -4.0f;
  settings.bass.redirectSurrounds = false;
  const ReferenceRun expected = RunReference(chunks, WAVE_FORMAT_PCM, 16, rate, settings);
  // Guards the test itself: if width reduction made no difference to this signal, the comparison
  // below would pass even with the engine flag ignored. The expected output was computed before
  // the setting is turned off and keeps it on.
  settings.widthReduction = false;
  EXPECT_FALSE(BitEqual(expected.output, RunReference(chunks, WAVE_FORMAT_PCM, 16, rate, settings).output))
      << "width reduction changes the pl2 output";

  auto* source = new StereoSource(StereoType(WAVE_FORMAT_PCM, 16, rate), chunks);
  auto* recorder = new FloatRecorder();
  IBaseFilter* transform = NewTransform();
  GraphRun run;
  ASSERT_TRUE(run.Build(source, transform, recorder));
  CComQIPtr<IQuorMatrixControl> control(transform);
  ASSERT_TRUE(control);
  // All three calls are made before the graph runs, as bass management is refused with
  // VFW_E_WRONG_STATE once it does. The values must mirror the reference settings above; the final
  // FALSE stands for redirectSurrounds.
  EXPECT_EQ(S_OK, control->SetMode(2));
  EXPECT_EQ(S_OK, control->SetEngineFlag(TRUE));
  EXPECT_EQ(S_OK, control->SetBassManagement(TRUE, 100, -4.0f, TRUE, FALSE));
  ASSERT_EQ(EC_COMPLETE, run.RunToEnd());
  EXPECT_TRUE(BitEqual(recorder->Samples(), expected.output));
  // Stopping ends the first stream, so the next run opens a new one with its own start lines in
  // the log.
  ASSERT_TRUE(SUCCEEDED(run.control->Stop()));
  // A second stream (the source has nothing left) starts from the overrides again.
  ASSERT_EQ(EC_COMPLETE, run.RunToEnd());
  ASSERT_TRUE(SUCCEEDED(run.control->Stop()));

  const std::string log = ReadTempFile("Quor-Matrix-DirectShow.log");
  const std::string start = "STREAM START: requested=pl2, source=IQuorMatrixControl, input=48000 Hz, 16-bit stereo";
  const std::size_t first = log.find(start);
  ASSERT_NE(first, std::string::npos) << log;
  // Searching from one past the first match finds the second stream's line, which shows that the
  // override outlives a stop.
  EXPECT_NE(log.find(start, first + 1), std::string::npos) << log;
  const std::string bass =
      "Bass management=ON, crossover=100 Hz, sub trim=-4 dB, source=host control (front/surround small; LFE "
      "output)\r\n";
  const std::size_t firstBass = log.find(bass);
  ASSERT_NE(firstBass, std::string::npos) << log;
  EXPECT_NE(log.find(bass, firstBass + 1), std::string::npos) << log;
  // The registry's mode must not turn up for either stream.
  EXPECT_EQ(log.find("requested=pl1"), std::string::npos);
}

TEST_F(TransformGraph, CompareLogHashesTheDeliveredFrames) {
  SetMatrixDword(L"PCMCompareEnabled", 1);
  SetMatrixString(L"Mode", L"sq");
  const DWORD rate = 8000;
  // 8000 * 5 / 2 = 20000 frames, or 2.5 s. Chunks of 700 do not divide a second of 8000 frames, so
  // the hashed windows begin and end inside samples.
  auto chunks = Encode(TestSignal(rate * 5 / 2, rate), WAVE_FORMAT_PCM, 24, 700);
  ReferenceSettings settings;
  settings.mode = 3;
  const ReferenceRun expected = RunReference(chunks, WAVE_FORMAT_PCM, 24, rate, settings);
  quormatrix::CompareLog hashes;
  hashes.Reset(rate, 0, true);
  // The hashes are taken from the reference output, so a match ties the log to the frames that
  // should be delivered. The count is in frames, hence the division by six channels.
  hashes.AddFloatFrames(expected.output.data(), 6, expected.output.size() / 6);
  // Only full seconds count: 2.5 s gives two windows and the last half second gets no hash.
  ASSERT_EQ(hashes.CompletedWindows(), 2u);

  auto* source = new StereoSource(StereoType(WAVE_FORMAT_PCM, 24, rate), chunks);
  auto* recorder = new FloatRecorder();
  {
    GraphRun run;
    ASSERT_TRUE(run.Build(source, NewTransform(), recorder));
    ASSERT_EQ(EC_COMPLETE, run.RunToEnd());
    run.control->Stop();
  }
  const std::string log = ReadTempFile("Quor-Matrix-PCM-Compare.log");
  char line[128];
  // The text ends at "pid=" because the process id differs on each run.
  EXPECT_NE(log.find("PCM_COMPARE BEGIN path=reference sample-rate=8000 completed-windows=2 pid="), std::string::npos);
  for (std::uint32_t i = 0; i < 2; ++i) {
    // The hash is padded to 16 hex digits, so leading zeros count in the match. The cast fits the
    // value to %llx whatever type Hash returns.
    std::snprintf(line, sizeof(line), "PCM_COMPARE path=reference second=%u hash=%016llx\r\n", i,
                  static_cast<unsigned long long>(hashes.Hash(i)));
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  EXPECT_NE(log.find("PCM_COMPARE END path=reference\r\n"), std::string::npos);
  const std::string report = ReadTempFile("Quor-Matrix-DirectShow.log");
  EXPECT_NE(report.find("SQ rear correction=0.0 dB (before common music trim and linked limiter)\r\n"),
            std::string::npos)
      << report;
}

TEST_F(TransformGraph, AStreamWithoutSamplesReportsNoPcm) {
  SetMatrixString(L"Mode", L"stereo");
  // With no chunks the source delivers nothing, yet the stream still has to start, reach its end
  // and write a full report.
  auto* source = new StereoSource(StereoType(WAVE_FORMAT_IEEE_FLOAT, 32, 44100), {});
  auto* recorder = new FloatRecorder();
  {
    GraphRun run;
    ASSERT_TRUE(run.Build(source, NewTransform(), recorder));
    ASSERT_EQ(EC_COMPLETE, run.RunToEnd());
    run.control->Stop();
  }
  const std::string log = ReadTempFile("Quor-Matrix-DirectShow.log");
  EXPECT_NE(log.find("STREAM START: requested=bypass, source=HKCU\\Software\\Quor-Matrix\\Mode, input=44100 Hz, "
                     "32-bit stereo"),
            std::string::npos)
      << log;
  // Without samples there is no mode to report as used, and the figures must come out as zeros
  // rather than as the result of a division by no frames.
  EXPECT_NE(log.find("STREAM STOP: requested=bypass, actual-first=none (no PCM processed), actual-last=none (no PCM "
                     "processed), frames=0, duration=0.00s, nonfinite=0, music=off, fixed-headroom=0.0 dB, "
                     "limited-frames=0, max-safety-attenuation=0.00 dB\r\n"),
            std::string::npos)
      << log;
  // Silence is zero on the linear scale, and its logarithm is minus infinity.
  EXPECT_NE(log.find("  FL  RMS=    -inf dBFS, peak=    -inf dBFS, peak-linear=0.000000\r\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("HDCD: enabled=yes eligible=no detected=no frames=0 packets=0 (L=0 R=0 type=none errors=0)\r\n"),
            std::string::npos)
      << log;
  // PCMCompareEnabled was not set, so no compare log may be created at all.
  EXPECT_FALSE(std::filesystem::exists(TempFolder() / "Quor-Matrix-PCM-Compare.log"));
}

TEST_F(TransformGraph, SampleLengthsMustHoldWholeFrames) {
  struct Case {
    const char* name;
    std::size_t bytes;  // of the first chunk (24-bit stereo: 6 bytes a frame)
    HRESULT expected;
    std::size_t delivered;
  };
  // 599 bytes are 99 frames of 6 bytes and 5 bytes over, so the sample is refused whole instead of
  // being cut to 99 frames. Zero bytes hold no broken frame, so an empty sample passes and is
  // delivered.
  const Case cases[] = {
      {"cut frame", 599, VFW_E_INVALIDMEDIATYPE, 0},
      {"empty sample", 0, S_OK, 1},
      {"whole frames", 600, S_OK, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto chunks = Encode(TestSignal(100, 44100), WAVE_FORMAT_PCM, 24, 100);
    // 100 frames of 24-bit stereo encode to 600 bytes; resizing the buffer gives the length under
    // test.
    chunks[0].resize(c.bytes);
    auto* source = new StereoSource(StereoType(WAVE_FORMAT_PCM, 24, 44100), {chunks[0]});
    auto* recorder = new FloatRecorder();
    GraphRun run;
    ASSERT_TRUE(run.Build(source, NewTransform(), recorder));
    ASSERT_TRUE(SUCCEEDED(run.control->Run()));
    // A failure goes back to the source as Receive's answer and nothing is delivered.
    const std::vector<HRESULT> results = source->Stream()->DeliveryResults();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], c.expected);
    // Waiting makes sense only where a sample is due; in the refused case none will come.
    if (c.delivered) {
      ASSERT_TRUE(recorder->WaitForSamples(c.delivered));
    }
    EXPECT_EQ(recorder->SampleCount(), c.delivered);
    // The first 6 is the bytes in an input frame, the second the output channels. 600 bytes give
    // 100 frames and 600 floats, while the refused 599 are multiplied by zero.
    EXPECT_EQ(recorder->Samples().size(), c.bytes / 6 * 6 * (c.delivered ? 1 : 0));
  }
}

}  // namespace
