// The three sources in real graphs: each file plays into a recording renderer
// and the recorded 5.1 floats equal the engine's output on the decoded input,
// bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "SourceGraphFixture.h"
#include "SourceTestMedia.h"
#include "matrix/codecs/IngressDecoder.h"
#include "matrix/codecs/Mp4AlacParser.h"
#include "matrix/codecs/tests/CodecTestMedia.h"
#include "matrix/engine/Hdcd.h"
#include "matrix/engine/tests/HdcdTestSignals.h"
#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/sources/QuorMatrixAlacSource.h"
#include "matrix/filters/sources/QuorMatrixFlacSource.h"
#include "matrix/filters/sources/QuorMatrixWavSource.h"
#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/graph/FilterGraph.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/processenv.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace quormatrix {
namespace {

using namespace sourcetest;

// One file to play and the mode it should play in. With both hostMode and registryMode null the
// source is expected to run in bypass. flacBlock matters to the FLAC cases alone.
struct PlayCase {
  const char* name;
  Kind kind;
  unsigned bits, rate;
  std::size_t frames;
  const wchar_t* hostMode;      // through IQuorMatrixModeControl, or null
  const wchar_t* registryMode;  // `Mode`, or null
  DWORD music;                  // MusicOutputEnabled; 0: not written
  std::uint8_t expectedMode;
  unsigned flacBlock = 4096;
};

// Plays each case through a real graph and compares the result at several levels: the floats
// themselves, the sample times, the negotiated buffers, the stream's counters and the text of the
// logs. The expected floats come from ReferenceOutput, fed with the same PCM and the same packet
// sizes as the file, so that packet borders fall alike on both sides.
TEST_F(SourceGraphTest, EachSourcePlaysTheEngineOutputBitForBit) {
  const PlayCase cases[] = {
      {"flac 16 bit with the HDCD path, pl2", Kind::Flac, 16, 44100, 30000, L"PL2", nullptr, 0, MatrixModePl2},
      {"flac 24 bit, registry surround, music", Kind::Flac, 24, 48000, 20000, nullptr, L"dolby-surround", 1,
       MatrixModeSurround},
      {"wav 16 bit, sq", Kind::Wav, 16, 44100, 10000, L"sq", nullptr, 0, MatrixModeSq},
      {"wav 24 bit bypass", Kind::Wav, 24, 96000, 9000, nullptr, nullptr, 0, MatrixModeBypass},
      {"alac 16 bit, pl1", Kind::Alac, 16, 44100, 12000, L"pl1", nullptr, 1, MatrixModePl1},
      {"flac with 32768-sample blocks (block-size code 15)", Kind::Flac, 16, 44100, 70000, L"qs", nullptr, 0,
       MatrixModeQs, 32768},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is rebuilt by hand because gtest does so per test and not per case. The recorder
    // must start empty, and the `Mode` string of the second case must be gone by the fourth, which
    // expects bypass.
    TearDown();
    SetUp();
    const TestFile file = c.kind == Kind::Flac  ? MakeFlac(dir, c.bits, c.rate, c.frames, c.flacBlock)
                          : c.kind == Kind::Wav ? MakeWav(dir, c.bits, c.rate, c.frames)
                                                : MakeAlac(dir, c.bits, c.rate, c.frames);
    ASSERT_FALSE(file.packets.empty());
    const wchar_t* segmentLog = c.kind == Kind::Flac  ? L"Quor-Matrix-FLAC.log"
                                : c.kind == Kind::Wav ? L"Quor-Matrix-WAV.log"
                                                      : L"Quor-Matrix-ALAC.log";
    // The logs are compared as whole files below, so text left by an earlier case or run would
    // break the comparison.
    DeleteFileW(TempFile(segmentLog).c_str());
    DeleteFileW(TempFile(L"Quor-Matrix-ALAC-Timing.log").c_str());
    if (c.registryMode) SetString(L"Mode", c.registryMode);
    if (c.music) SetDword(L"MusicOutputEnabled", c.music);
    CComPtr<IBaseFilter> source = CreateSource(c.kind);
    ASSERT_TRUE(source);
    CComQIPtr<IQuorMatrixModeControl> modes(source);
    ASSERT_TRUE(modes);
    // The mode has to be set before Load, which captures it; a later SetMode would wait for the
    // next Load and this case would play in the wrong mode.
    if (c.hostMode) {
      ASSERT_EQ(S_OK, modes->SetMode(c.hostMode));
    }
    CComQIPtr<IFileSourceFilter> load(source);
    ASSERT_EQ(S_OK, load->Load(file.path.c_str(), nullptr));
    Build(source);
    ALLOCATOR_PROPERTIES buffers{};
    {
      // The allocator is agreed on while the pins connect, so its properties can be read only
      // after Build. The block releases both interfaces again before the graph runs.
      CComQIPtr<IMemInputPin> input(recorder->In());
      CComPtr<IMemAllocator> allocator;
      ASSERT_EQ(S_OK, input->GetAllocator(&allocator));
      allocator->GetProperties(&buffers);
    }
    RunToCompletion();

    ReferenceSettings settings;
    settings.mode = c.expectedMode;
    settings.musicOn = c.music == 1;
    const std::vector<float> expected =
        sourcetest::ReferenceOutput(file.pcm, file.bits, file.rate, file.packets, settings);
    const std::vector<float> recorded = recorder->AllFloats();
    // Six floats go out for each input frame, so 30000 frames must give 180000 values.
    EXPECT_EQ(file.Frames() * 6, recorded.size());
    EXPECT_TRUE(SameBits(expected, recorded));

    // One packet per sample, timed from the file's start.
    const auto samples = recorder->Samples();
    ASSERT_EQ(file.packets.size(), samples.size());
    // The running position is kept in frames and converted afresh each time, so rounding does not
    // add up. At 44100 Hz one packet of 4096 frames lasts 928798 units of 100 ns, cut down; six
    // packets end at 5572789, whereas six cut-down lengths would add up to 5572788.
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      EXPECT_EQ(static_cast<REFERENCE_TIME>(at * 10000000 / file.rate), samples[i].start) << i;
      at += file.packets[i];
      EXPECT_EQ(static_cast<REFERENCE_TIME>(at * 10000000 / file.rate), samples[i].stop) << i;
      EXPECT_EQ(i == 0, samples[i].discontinuity);
    }
    // The casts step down the class chain from the interface to the concrete source. They are not
    // checked at run time and hold only because CreateSource made one of the three matrix sources.
    auto* filter = static_cast<QuorMatrixSource*>(static_cast<CSource*>(static_cast<CBaseFilter*>(source.p)));
    const auto counters = filter->Stream()->GetCounters();
    // A frame takes 24 bytes, six floats of four bytes. WAV and FLAC buffers fit the largest
    // packet of the file, so blocks of 32768 frames need 786432 bytes; ALAC buffers are expected
    // to have room for 65536 frames whatever the packets hold.
    EXPECT_EQ(static_cast<LONG>(
                  c.kind == Kind::Alac ? 65536 * 24 : *std::max_element(file.packets.begin(), file.packets.end()) * 24),
              buffers.cbBuffer);
    EXPECT_EQ(4, buffers.cBuffers);
    EXPECT_EQ(file.Frames(), counters.framesDelivered);
    EXPECT_EQ(c.expectedMode, counters.mode);
    EXPECT_EQ(c.bits == 16 && c.rate == 44100, counters.hdcdEligible);
    // The expected line is built with the carriage return and line feed, as the log is compared
    // byte for byte. The test signals carry no HDCD packets, so detection stays at no even where
    // the format is eligible.
    char segment[200];
    std::snprintf(segment, sizeof segment,
                  "INTEGRATED SEGMENT: frames=%llu nonfinite=0 hdcd-eligible=%s detected=no packets=0 errors=0 "
                  "peak-samples=0\r\n",
                  static_cast<unsigned long long>(file.Frames()), counters.hdcdEligible ? "yes" : "no");
    EXPECT_EQ(segment, ReadText(TempFile(segmentLog)));
    // With no mismatch the three first- fields stay 0. The test with the altered time table
    // further down covers the line with those fields filled in.
    if (c.kind == Kind::Alac) {
      EXPECT_EQ(
          "ALAC_TIMING mismatches=0 first-packet=0 first-decoded-frames=0 first-stts-ticks=0 rate=44100 "
          "timescale=44100\r\n",
          ReadText(TempFile(L"Quor-Matrix-ALAC-Timing.log")));
    }
  }
}

// Writes registry values, loads, changes some of them again and plays. Each case is checked twice:
// the floats show which settings really ran, and the STAGE_SETTINGS line shows what was logged for
// them.
TEST_F(SourceGraphTest, RegistrySettingsAreCapturedAtLoadWithTheirLimits) {
  const TestFile file = MakeWav(dir, 16, 44100, 6000);
  struct Value {
    const wchar_t* name;
    // Negative settings are stored as the two's complement of a DWORD: 0xFFFFFFF3 is -13,
    // 0xFFFFFFFA is -6 and 0xFFFFFFFE is -2.
    DWORD value;
  };
  struct Case {
    const char* name;
    std::vector<Value> values;
    ReferenceSettings expected;
    const char* settingsLine;  // the STAGE_SETTINGS line up to its process identifier
  };
  // Builds the expected settings by position, with the mode fixed at PL2 to match the SetMode call
  // in the loop and the mode=2 of the log line. Rows that do not write a value pass what the
  // source should use without it, such as crossover 120, rear gain 3 and headroom on.
  auto settings = [](bool bass, std::uint16_t crossover, float trim, bool music, int rear, bool headroom) {
    ReferenceSettings r;
    r.mode = MatrixModePl2;
    r.bassEnabled = bass;
    r.crossover = crossover;
    r.trimDb = trim;
    r.musicOn = music;
    r.rearGainDb = rear;
    r.headroomOn = headroom;
    return r;
  };
  // The log treats out-of-range values in two ways. Crossover and trim appear as stored even when
  // another value runs, so 90 is logged while 120 plays; a rear gain of 4 is already logged as the
  // 3 that plays. The music rows show that the older DolbySurroundMusic counts only while
  // MusicOutputEnabled is absent, and that a MusicOutputEnabled of 2 means off.
  const Case cases[] = {
      {"crossover 90 runs at 120",
       {{L"SubwooferEnabled", 1}, {L"SubwooferCrossoverHz", 90}},
       settings(true, 120, 0, false, 3, true),
       "bass=1 crossover=90 sub-trim=0 hdcd=1 music=0 rear-gain=3 headroom=1"},
      {"trim -13 runs at 0",
       {{L"SubwooferEnabled", 1}, {L"SubwooferCrossoverHz", 80}, {L"SubwooferTrimDb", 0xFFFFFFF3}},
       settings(true, 80, 0, false, 3, true),
       "bass=1 crossover=80 sub-trim=-13 hdcd=1 music=0 rear-gain=3 headroom=1"},
      {"trim -6 kept",
       {{L"SubwooferEnabled", 1}, {L"SubwooferTrimDb", 0xFFFFFFFA}},
       settings(true, 120, -6, false, 3, true),
       "bass=1 crossover=120 sub-trim=-6 hdcd=1 music=0 rear-gain=3 headroom=1"},
      {"rear gain 4 runs at 3",
       {{L"MusicOutputEnabled", 1}, {L"RearGainDb", 4}},
       settings(false, 120, 0, true, 3, true),
       "bass=0 crossover=120 sub-trim=0 hdcd=1 music=1 rear-gain=3 headroom=1"},
      {"rear gain -2 kept, no headroom",
       {{L"MusicOutputEnabled", 1}, {L"RearGainDb", 0xFFFFFFFE}, {L"DefaultHeadroomEnabled", 0}},
       settings(false, 120, 0, true, -2, false),
       "bass=0 crossover=120 sub-trim=0 hdcd=1 music=1 rear-gain=-2 headroom=0"},
      {"music 2 wins over the old value",
       {{L"MusicOutputEnabled", 2}, {L"DolbySurroundMusic", 1}},
       settings(false, 120, 0, false, 3, true),
       "bass=0 crossover=120 sub-trim=0 hdcd=1 music=0 rear-gain=3 headroom=1"},
      {"the old value alone",
       {{L"DolbySurroundMusic", 1}},
       settings(false, 120, 0, true, 3, true),
       "bass=0 crossover=120 sub-trim=0 hdcd=1 music=1 rear-gain=3 headroom=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The values must be in the registry before Load, the moment at which they are captured.
    for (const Value& v : c.values) SetDword(v.name, v.value);
    DeleteFileW(TempFile(L"Quor-Matrix-Stage-Settings.log").c_str());
    CComPtr<IBaseFilter> source = CreateSource(Kind::Wav);
    CComQIPtr<IQuorMatrixModeControl>(source)->SetMode(L"pl2");
    ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(file.path.c_str(), nullptr));
    // Later changes wait for the next Load.
    SetDword(L"SubwooferCrossoverHz", 100);
    // If the source read this value again while playing, the cases that expect music on would no
    // longer match their reference output.
    SetDword(L"MusicOutputEnabled", 0);
    Build(source);
    RunToCompletion();
    EXPECT_TRUE(
        SameBits(sourcetest::ReferenceOutput(file.pcm, 16, 44100, file.packets, c.expected), recorder->AllFloats()));
    // The process identifier is known only at run time, so the line is put together here. The
    // steering and gate fields are constant because no case writes a setting for them.
    char line[256];
    std::snprintf(line, sizeof line,
                  "STAGE_SETTINGS path=wav rate=44100 bits=16 mode=2 %s pl1-steering=1 pl2-gate=0 pid=%lu\r\n",
                  c.settingsLine, static_cast<unsigned long>(GetCurrentProcessId()));
    EXPECT_EQ(line, ReadText(TempFile(L"Quor-Matrix-Stage-Settings.log")));
  }
}

// Eligibility is decided by Load, so the counters can be read at once, without a graph and without
// playing. Both the format and the HDCDEnabled value have to allow it.
TEST_F(SourceGraphTest, HdcdEligibilityNeeds16BitsAt44100) {
  struct Case {
    unsigned bits, rate;
    DWORD hdcdEnabled;  // 0xFFFF: not written
    bool eligible;
  };
  // The rows vary one condition at a time from the eligible first one. The last shows that a
  // nonzero value other than 1 also counts as enabled.
  const Case cases[] = {{16, 44100, 0xFFFF, true},
                        {16, 44100, 0, false},
                        {24, 44100, 0xFFFF, false},
                        {16, 48000, 0xFFFF, false},
                        {16, 44100, 7, true}};
  for (const Case& c : cases) {
    // Without this the 0 written by the second row would still be there for the third and fourth.
    // They would then come out as not eligible because of the switch, and say nothing about 24
    // bits or 48000 Hz.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quor-Matrix");
    if (c.hdcdEnabled != 0xFFFF) SetDword(L"HDCDEnabled", c.hdcdEnabled);
    const TestFile file = MakeWav(dir, c.bits, c.rate, 100);
    CComPtr<IBaseFilter> source = CreateSource(Kind::Wav);
    ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(file.path.c_str(), nullptr));
    auto* filter = static_cast<QuorMatrixSource*>(static_cast<CSource*>(static_cast<CBaseFilter*>(source.p)));
    EXPECT_EQ(c.eligible, filter->Stream()->GetCounters().hdcdEligible) << c.bits << " " << c.rate;
  }
}

TEST_F(SourceGraphTest, BypassWithMusicOffStillKeepsPeaksBelowFullScale) {
  // Full-scale square waves: in bypass the stereo pair reaches the outputs as
  // it is, just above the output stage's ceiling.
  std::vector<std::int32_t> samples(2 * 8192);
  // The index runs over interleaved values, so the sign changes every 200 values, which is every
  // 100 frames, and left and right stay equal. Values 0 to 199 are -32768, exactly -1.0 as a
  // float, and the next 200 are 32767.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = ((i / 200) % 2) ? 32767 : -32768;
  const auto path = dir / "square.wav";
  testing::WriteFileBytes(path.string(), sourcetest::MakeWavFile({2, 16, 48000}, samples));
  CComPtr<IBaseFilter> source = CreateSource(Kind::Wav);
  ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(Wide(path).c_str(), nullptr));
  Build(source);
  RunToCompletion();
  const auto out = recorder->AllFloats();
  ASSERT_EQ(8192u * 6, out.size());
  float peak = 0;
  for (float x : out) peak = std::max(peak, std::fabs(x));
  // The lower bound shows that the loud signal really arrived, as silence would also pass the
  // upper one. The small allowance on the ceiling covers the rounding from double to float.
  EXPECT_GT(peak, 0.99f);
  EXPECT_LE(peak, static_cast<float>(MusicOutputStage::kCeiling) + 1e-6f);
}

// Seeks on the output pin before playing and expects whole packets from the one that holds the
// start. The 20000 frames make five packets: four of 4096 and a last one of 3616, numbered 0 to 4.
TEST_F(SourceGraphTest, SeeksLandOnThePacketAskedForAndResumeTheMode) {
  const TestFile file = MakeWav(dir, 16, 44100, 20000);
  struct Case {
    // Frames are turned into 100 ns times below. endPacket is exclusive: a stop at frame 10000
    // lies in packet 2, which begins at 8192, so endPacket is 3.
    std::uint64_t startFrame, stopFrame;  // stop 0: to the end
    std::size_t firstPacket, endPacket;
    bool whilePaused;
  };
  const Case cases[] = {
      {5000, 0, 1, 5, false},      // into the middle of a packet: that packet whole
      {4096, 10000, 1, 3, false},  // the stop's packet is delivered whole
      {8192, 12288, 2, 3, true},   // a stop on a boundary excludes the packet there
      {20000, 0, 5, 5, false},     // at the end: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startFrame);
    TearDown();
    SetUp();
    CComPtr<IBaseFilter> source = CreateSource(Kind::Wav);
    CComQIPtr<IQuorMatrixModeControl>(source)->SetMode(L"pl2");
    ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(file.path.c_str(), nullptr));
    Build(source);
    // Seeking is asked of the source's output pin, not of the graph, so that the source's own
    // answers are tested.
    CComQIPtr<IMediaSeeking> seeking(OutputPin(source));
    ASSERT_TRUE(seeking);
    DWORD caps = 0;
    EXPECT_EQ(S_OK, seeking->GetCapabilities(&caps));
    EXPECT_EQ(0x37u, caps);  // absolute, forwards, backwards, stop position, duration
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_EQ(static_cast<LONGLONG>(20000ull * 10000000 / 44100), duration);
    // Only normal speed is accepted; another rate is refused and not rounded to the nearest
    // possible one.
    EXPECT_EQ(E_INVALIDARG, seeking->SetRate(2.0));
    EXPECT_EQ(S_OK, seeking->SetRate(1.0));
    // The division cuts down, so the time can fall just before the frame meant. Frame 8192 becomes
    // 1857596, which converts back to about 8191.998; a source that cut this down again would
    // start at frame 8191 and deliver packet 1 as well.
    LONGLONG start = static_cast<LONGLONG>(c.startFrame * 10000000 / 44100);
    LONGLONG stop = static_cast<LONGLONG>(c.stopFrame * 10000000 / 44100);
    if (c.whilePaused) {
      // Paused, the worker has delivered and waits on the renderer: the seek
      // flushes, stops and restarts it.
      ASSERT_TRUE(SUCCEEDED(control->Pause()));
      // GetState waits until the pause is complete, which for a renderer means that it holds a
      // sample. Seeking earlier could miss the situation this case is about. The held sample must
      // be discarded by the seek, since the recorder is expected to begin with packet 2.
      OAFilterState state = 0;
      ASSERT_EQ(S_OK, control->GetState(kGenerousMs, &state));
    }
    // A stopFrame of 0 leaves the stop position untouched, at the end of the file, instead of
    // moving it to time 0.
    ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, c.stopFrame ? &stop : nullptr,
                                          c.stopFrame ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning));
    RunToCompletion();

    // The expected output is that of an engine started anew at the first packet delivered. The
    // match therefore also proves that a seek carries no filter or delay state over from what was
    // processed before it.
    std::vector<std::uint32_t> packets(file.packets.begin() + c.firstPacket, file.packets.begin() + c.endPacket);
    const std::size_t frameBytes = 4;
    // The last case starts at packet 5, whose nominal offset of 81920 bytes lies beyond the 80000
    // bytes of PCM. The limit keeps the iterator below within the vector and leaves an empty
    // input.
    const std::size_t from = std::min(file.pcm.size(), c.firstPacket * 4096 * frameBytes);
    std::vector<std::uint8_t> pcm(file.pcm.begin() + static_cast<std::ptrdiff_t>(from), file.pcm.end());
    ReferenceSettings settings;
    settings.mode = MatrixModePl2;
    const auto expected = sourcetest::ReferenceOutput(pcm, 16, 44100, packets, settings);
    EXPECT_TRUE(SameBits(expected, recorder->AllFloats()));
    const auto samples = recorder->Samples();
    ASSERT_EQ(packets.size(), samples.size());
    // Times count from the seek position, so the first sample starts at 0 again and is marked as a
    // discontinuity. The case that starts at the end of the file delivers no sample to look at.
    if (!samples.empty()) {
      EXPECT_EQ(0, samples[0].start);
      EXPECT_TRUE(samples[0].discontinuity);
    }
  }
}

// Checks the decoding in three ways: against the reference engine, against values worked out here
// from the gain and peak tables, and through the detection counts in the segment log.
TEST_F(SourceGraphTest, AWavCarryingHdcdPlaysTheDecodedValuesAndLogsDetection) {
  // A loud 16-bit 44.1 kHz sine whose least significant bits carry a type B
  // packet (peak extend, gain code 2: -1 dB) on both channels every 2000
  // frames.
  const std::size_t kFrames = 50000;
  std::vector<std::int32_t> audio(2 * kFrames);
  for (std::size_t f = 0; f < kFrames; ++f) {
    // The amplitude of 26000 lies above 22913, where peak extension sets in, so the sine passes
    // through both the plain and the extended range. The right channel is the left one inverted.
    audio[2 * f] = static_cast<std::int32_t>(std::lround(26000.0 * std::sin(0.1 * static_cast<double>(f))));
    audio[2 * f + 1] = -audio[2 * f];
  }
  LsbWriter writer;
  std::vector<std::uint32_t> bits;
  std::size_t packets = 0;
  // Each round adds 1952 idle bits and a packet of 48, one bit per frame. Packets thus end at
  // frames 1999, 3999 and so on, and 50000 frames hold 25 of them.
  while (bits.size() + 2000 <= kFrames) {
    writer.Idle(2000 - 48, bits);
    writer.PacketB(0x12, bits);
    ++packets;
  }
  // Both channels get the same bits, which is why the log is expected to count twice the number of
  // packets written, 50.
  const std::vector<std::int32_t> samples = WithLsbs(audio, bits, bits);
  const auto path = dir / "hdcd.wav";
  testing::WriteFileBytes(path.string(), MakeWavFile({2, 16, 44100}, samples));
  DeleteFileW(TempFile(L"Quor-Matrix-WAV.log").c_str());

  CComPtr<IBaseFilter> source = CreateSource(Kind::Wav);
  ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(Wide(path).c_str(), nullptr));
  Build(source);
  RunToCompletion();
  const std::vector<float> out = recorder->AllFloats();
  ASSERT_EQ(kFrames * 6, out.size());
  const std::vector<std::uint8_t> pcm = PcmBytes(samples, 16);
  std::vector<std::uint32_t> chunks;
  // The reference needs the packet sizes the source uses for WAV: twelve of 4096 frames and a last
  // one of 848.
  for (std::size_t m = 0; m < kFrames; m += 4096)
    chunks.push_back(static_cast<std::uint32_t>(std::min<std::size_t>(4096, kFrames - m)));
  EXPECT_TRUE(SameBits(ReferenceOutput(pcm, 16, 44100, chunks, {}), out));

  // In bypass FL is the left input 255 frames late: the plain 16-bit value
  // until the frame that completes the first packet (frame 1999), the decoded
  // value from there on (peak extension on the 2^31 scale, then the gain of
  // code 2 once the gain has ramped to it).
  const std::size_t firstPacketEnd = 2000;
  // All three frames lie before the one that completes the first packet; the last is frame 1998.
  // The factor of 6 picks FL, the first of the six outputs, and 255 is the delay in frames.
  for (std::size_t f : {std::size_t{10}, std::size_t{1000}, firstPacketEnd - 2}) {
    EXPECT_EQ(static_cast<float>(samples[2 * f]) / 32768.0f, out[(f + 255) * 6]) << f;
  }
  int checked = 0;
  // Starting 300 frames after the packet leaves the gain time to finish its ramp. Steps of 37
  // frames meet the sine at varying phases, and the limit of kFrames - 255 keeps the delayed index
  // inside the output.
  for (std::size_t f = firstPacketEnd + 300; f < kFrames - 255 && checked < 50; f += 37) {
    const std::int32_t x = samples[2 * f];
    // Magnitudes below 22913 are only scaled; from there on the table gives the value and the sign
    // is put back afterwards. A magnitude of 26000 reads entry 3087. The limit of 9855 is the
    // entry for 32768, the largest magnitude a 16-bit value can have.
    const std::int64_t extended =
        std::abs(x) < 22913
            ? static_cast<std::int64_t>(x) * 32768
            : (x < 0 ? -1 : 1) * static_cast<std::int64_t>(HdcdPeakTable()[std::min(std::abs(x) - 22913, 9855)]);
    // The gain is a fixed-point factor with 23 fractional bits. The product is formed in 64 bits,
    // as it would not fit into 32 before the shift.
    const std::int64_t decoded = (extended * HdcdGainTable()[256]) >> 23;
    ASSERT_EQ(static_cast<float>(decoded) * kHdcdToFloat, out[(f + 255) * 6]) << f;
    ++checked;
  }

  // A detector run directly on the samples supplies the number of extended samples for the log
  // line. It gets a writable copy, because Process takes the buffer for decoding. The final check
  // that the number is above 0 keeps two zeros from passing as agreement.
  HdcdDetector detector;
  detector.Initialise(44100);
  std::vector<std::int32_t> decoded = samples;
  detector.Process(decoded.data(), kFrames);
  char line[200];
  std::snprintf(line, sizeof line,
                "INTEGRATED SEGMENT: frames=%zu nonfinite=0 hdcd-eligible=yes detected=yes packets=%zu errors=0 "
                "peak-samples=%llu\r\n",
                kFrames, 2 * packets, static_cast<unsigned long long>(detector.PeakExtendedSamples()));
  EXPECT_EQ(line, ReadText(TempFile(L"Quor-Matrix-WAV.log")));
  EXPECT_GT(detector.PeakExtendedSamples(), 0u);
}

// Alters the time table of a good file and checks that times and duration follow the table while
// the audio follows the decoder.
TEST_F(SourceGraphTest, AlacPacketsTimedOtherwiseThanTheyDecodePlayWithTheTablesTimes) {
  TestFile file = MakeAlac(dir, 16, 44100, 30000);
  ASSERT_GT(file.packets.size(), 3u);
  // The first time-to-sample entry gets a delta of 4000 ticks where its
  // packets decode to 4096 frames.
  std::vector<std::uint8_t> bytes = testing::ReadFileBytes(qmv::platform::WideToUtf8(file.path));
  const std::string box = "stts";
  auto at = std::search(bytes.begin(), bytes.end(), box.begin(), box.end());
  ASSERT_NE(bytes.end(), at);
  // The search stops at the box type. After its 4 bytes come 4 of version and flags, 4 of entry
  // count and 4 of the first entry's sample count; then follows the delta, big-endian. The
  // assertion on 4096 below makes sure that the right bytes were found.
  const std::size_t delta = static_cast<std::size_t>(at - bytes.begin()) + 4 + 4 + 4 + 4;
  ASSERT_EQ(4096u, (bytes[delta] << 24) | (bytes[delta + 1] << 16) | (bytes[delta + 2] << 8) | bytes[delta + 3]);
  // 4000 is 0x0FA0 and 4096 is 0x1000, so the upper two bytes are 0 in both and only the lower two
  // change.
  bytes[delta + 2] = 0x0F;
  bytes[delta + 3] = 0xA0;
  testing::WriteFileBytes(qmv::platform::WideToUtf8(file.path), bytes);
  Mp4AlacParser table;
  std::string error;
  ASSERT_TRUE(table.Parse(file.path.c_str(), error)) << error;
  std::uint64_t mismatches = 0;
  // The comparison adds 1 for each packet whose table duration differs from its decoded length.
  // The total is used again for the expected log line.
  for (std::size_t i = 0; i < table.Packets().size(); ++i) mismatches += table.Packets()[i].duration != file.packets[i];
  ASSERT_GT(mismatches, 0u);
  ASSERT_EQ(4000u, table.Packets()[0].duration);

  DeleteFileW(TempFile(L"Quor-Matrix-ALAC-Timing.log").c_str());
  CComPtr<IBaseFilter> source = CreateSource(Kind::Alac);
  ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(file.path.c_str(), nullptr));
  LONGLONG duration = 0;
  // The duration is already available after Load, before the pin is connected, and comes from the
  // table's ticks. The timescale equals the sample rate here, so ticks convert like frames.
  ASSERT_EQ(S_OK, CComQIPtr<IMediaSeeking>(OutputPin(source))->GetDuration(&duration));
  EXPECT_EQ(static_cast<LONGLONG>(table.TotalLength() * 10000000 / 44100), duration);
  Build(source);
  RunToCompletion();

  // Every decoded frame plays; the times are the table's.
  EXPECT_TRUE(SameBits(ReferenceOutput(file.pcm, 16, 44100, file.packets, {}), recorder->AllFloats()));
  const auto samples = recorder->Samples();
  ASSERT_EQ(table.Packets().size(), samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const PacketEntry& p = table.Packets()[i];
    // Times and data disagree on purpose. The first packet's 4000 ticks last 907029 units, not the
    // 928798 of 4096 frames, yet its sample still holds all 4096 frames, or 24576 floats.
    EXPECT_EQ(static_cast<REFERENCE_TIME>(p.startTick * 10000000 / 44100), samples[i].start) << i;
    EXPECT_EQ(static_cast<REFERENCE_TIME>((p.startTick + p.duration) * 10000000 / 44100), samples[i].stop) << i;
    EXPECT_EQ(file.packets[i] * 6, samples[i].data.size()) << i;
  }
  // The first- fields describe the first packet that disagrees, here packet 0 with 4096 decoded
  // frames against 4000 ticks.
  char line[200];
  std::snprintf(line, sizeof line,
                "ALAC_TIMING mismatches=%llu first-packet=0 first-decoded-frames=4096 first-stts-ticks=4000 "
                "rate=44100 timescale=44100\r\n",
                static_cast<unsigned long long>(mismatches));
  EXPECT_EQ(line, ReadText(TempFile(L"Quor-Matrix-ALAC-Timing.log")));
}

TEST_F(SourceGraphTest, FlacFilesPlayFromTheFirstFramesWhateverTheirSize) {
  // More than 1 GiB: the file is never copied, and its frames are read as
  // they are played.
  const auto samples = testing::MakeTestSignal(100000, 2, 24, 4);
  const FlacFile flac = MakeFlacFile(samples, 24, 96000, 4096);
  const auto path = dir / "huge.flac";
  // Fails at once if the file is not above 1 GiB, since the test would then show nothing about
  // large files. The expected output is made from the samples in memory and does not depend on
  // reading the file back.
  ASSERT_GT(WriteSparseFlac(path.string(), flac, 65), 1ull << 30);
  CComPtr<IBaseFilter> source = CreateSource(Kind::Flac);
  ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(Wide(path).c_str(), nullptr));
  Build(source);
  RunToCompletion();
  EXPECT_TRUE(SameBits(ReferenceOutput(PcmBytes(samples, 24), 24, 96000, flac.blockSizes, {}), recorder->AllFloats()));
}

TEST_F(SourceGraphTest, FlacSeeksAndTheDurationWaitForTheIndex) {
  // Load returns once the first frame is indexed; a seek near the end and a
  // question about the duration made at once wait for the rest (or find it
  // done, on a fast machine: the outcome is the same).
  const TestFile file = MakeFlac(dir, 16, 44100, 44100 * 60, 4096, 8);
  const std::size_t lastPackets = 3;
  std::uint64_t startFrame = 0;
  // One minute is 2646000 frames, or 646 blocks of which the last has 4080. Adding up all but
  // three gives frame 2633728, the start of packet 643.
  for (std::size_t i = 0; i + lastPackets < file.packets.size(); ++i) startFrame += file.packets[i];
  // The two rounds differ in which call comes first after Load and so may have to wait for the
  // index: the seek or the question about the duration.
  for (bool durationFirst : {false, true}) {
    SCOPED_TRACE(durationFirst);
    TearDown();
    SetUp();
    CComPtr<IBaseFilter> source = CreateSource(Kind::Flac);
    ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(file.path.c_str(), nullptr));
    CComQIPtr<IMediaSeeking> seeking(OutputPin(source));
    LONGLONG duration = 0;
    if (durationFirst) {
      ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
    }
    // Ten frames into the packet, so that the seek must go back to the packet's start. It is made
    // before the pins connect and must survive Build.
    LONGLONG start = static_cast<LONGLONG>((startFrame + 10) * 10000000 / 44100);
    ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    Build(source);
    RunToCompletion();
    ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
    EXPECT_EQ(static_cast<LONGLONG>(file.Frames() * 10000000 / 44100), duration);
    LONGLONG stop = 0;
    // No stop was given, so the stop position must be the end of the whole file, known only once
    // the index is complete.
    ASSERT_EQ(S_OK, seeking->GetStopPosition(&stop));
    EXPECT_EQ(duration, stop);
    const std::vector<std::uint32_t> packets(file.packets.end() - lastPackets, file.packets.end());
    // A frame is four bytes of 16-bit stereo, so the reference starts at the same packet border as
    // the source.
    const std::vector<std::uint8_t> pcm(file.pcm.begin() + static_cast<std::ptrdiff_t>(startFrame * 4), file.pcm.end());
    ReferenceSettings settings;
    EXPECT_TRUE(SameBits(ReferenceOutput(pcm, 16, 44100, packets, settings), recorder->AllFloats()));
  }
}

TEST_F(SourceGraphTest, ModeControlWordsAndBuffers) {
  CComPtr<IBaseFilter> source = CreateSource(Kind::Flac);
  CComQIPtr<IQuorMatrixModeControl> modes(source);
  ASSERT_TRUE(modes);
  WCHAR buffer[16];
  ASSERT_EQ(S_OK, modes->GetMode(buffer, 16));
  EXPECT_STREQ(L"bypass", buffer);

  struct Word {
    const wchar_t* word;
    HRESULT hr;
    const wchar_t* name;
  };
  // The rows run in order on one source, and name is the mode after the call: a refused word
  // leaves the mode of the row before. Case does not matter. The words prologic2 and
  // dolby-surround are refused here although the registry accepts them.
  const Word words[] = {{L"PL2", S_OK, L"pl2"},
                        {L"prologic2", E_INVALIDARG, L"pl2"},
                        {L"ds", S_OK, L"surround"},
                        {L"Stereo", S_OK, L"bypass"},
                        {L"sQ", S_OK, L"sq"},
                        {L"qs", S_OK, L"qs"},
                        {L"dolby-surround", E_INVALIDARG, L"qs"},
                        {L"pl1", S_OK, L"pl1"},
                        {nullptr, E_INVALIDARG, L"pl1"}};
  for (const Word& w : words) {
    EXPECT_EQ(w.hr, modes->SetMode(w.word)) << (w.word ? qmv::platform::WideToUtf8(w.word) : "null");
    ASSERT_EQ(S_OK, modes->GetMode(buffer, 16));
    EXPECT_STREQ(w.name, buffer);
  }
  ASSERT_EQ(S_OK, modes->SetMode(L"surround"));
  // The marker text shows that a failed GetMode writes nothing. "surround" has eight characters
  // and needs nine with its terminator, so a count of 8 fails and 9 succeeds.
  wcscpy(buffer, L"untouched");
  EXPECT_EQ(STRSAFE_E_INSUFFICIENT_BUFFER, modes->GetMode(buffer, 8));
  EXPECT_STREQ(L"untouched", buffer);
  EXPECT_EQ(S_OK, modes->GetMode(buffer, 9));
  EXPECT_STREQ(L"surround", buffer);
  EXPECT_EQ(E_POINTER, modes->GetMode(nullptr, 9));
  EXPECT_EQ(E_POINTER, modes->GetMode(buffer, 0));
}

// One source without a loaded file answers for each word in turn, so GetMode must read the
// registry again each time and not keep an earlier answer.
TEST_F(SourceGraphTest, RegistryModeWordsAreReadAtEachQuestion) {
  CComPtr<IBaseFilter> source = CreateSource(Kind::Wav);
  CComQIPtr<IQuorMatrixModeControl> modes(source);
  // The registry has its own vocabulary: ds means surround in SetMode but is unknown here.
  // Unknown, empty and overlong words all give bypass, not an error and not the mode of the word
  // before.
  const std::pair<std::wstring, const wchar_t*> words[] = {{L"prologic2", L"pl2"},
                                                           {L"PROLOGIC1", L"pl1"},
                                                           {L"ds", L"bypass"},
                                                           {L"Dolby-Surround", L"surround"},
                                                           {L"qs", L"qs"},
                                                           {L"stereo", L"bypass"},
                                                           {std::wstring(64, L'q'), L"bypass"},
                                                           {L"", L"bypass"}};
  WCHAR buffer[16];
  for (const auto& [word, name] : words) {
    SetString(L"Mode", word);
    ASSERT_EQ(S_OK, modes->GetMode(buffer, 16));
    EXPECT_STREQ(name, buffer) << qmv::platform::WideToUtf8(word);
  }
  SetDword(L"Mode", 2);  // another type: bypass
  ASSERT_EQ(S_OK, modes->GetMode(buffer, 16));
  EXPECT_STREQ(L"bypass", buffer);
}

TEST_F(SourceGraphTest, AModeSetAfterLoadWaitsForTheNextLoad) {
  const TestFile file = MakeWav(dir, 16, 44100, 5000);
  CComPtr<IBaseFilter> source = CreateSource(Kind::Wav);
  CComQIPtr<IQuorMatrixModeControl> modes(source);
  CComQIPtr<IFileSourceFilter> load(source);
  ASSERT_EQ(S_OK, modes->SetMode(L"sq"));
  ASSERT_EQ(S_OK, load->Load(file.path.c_str(), nullptr));
  ASSERT_EQ(S_OK, modes->SetMode(L"qs"));
  // The counters show the mode captured by Load, whereas the qs set afterwards is only remembered.
  auto* filter = static_cast<QuorMatrixSource*>(static_cast<CSource*>(static_cast<CBaseFilter*>(source.p)));
  EXPECT_EQ(MatrixModeSq, filter->Stream()->GetCounters().mode);
  Build(source);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  // While the filter is paused both calls are refused. The refused pl2 must leave no trace, which
  // is why the last check expects qs.
  EXPECT_EQ(VFW_E_NOT_STOPPED, modes->SetMode(L"pl2"));
  EXPECT_EQ(VFW_E_NOT_STOPPED, load->Load(file.path.c_str(), nullptr));
  // Load succeeds only on a stopped filter. Removing it from the graph also breaks its connection
  // before the new file is loaded.
  control->Stop();
  graph->RemoveFilter(source);
  ASSERT_EQ(S_OK, load->Load(file.path.c_str(), nullptr));
  EXPECT_EQ(MatrixModeQs, filter->Stream()->GetCounters().mode);
}

TEST_F(SourceGraphTest, LoadRefusesWhatItCannotPlay) {
  const TestFile good = MakeFlac(dir, 16, 44100, 5000);
  const std::wstring wavAsFlac = MakeWav(dir, 16, 44100, 100).path;
  // A single high surrogate without its partner has no UTF-8 form, so the name cannot be converted
  // and the file system is never asked for it.
  const std::wstring lone = Wide(dir) + L"/x" + std::wstring(1, static_cast<wchar_t>(0xD800)) + L".flac";

  // The optional type passed to Load names what the caller wants to receive. The sources deliver
  // float, so PCM is refused even for a good file.
  AM_MEDIA_TYPE pcmType{};
  pcmType.majortype = MEDIATYPE_Audio;
  pcmType.subtype = MEDIASUBTYPE_PCM;
  AM_MEDIA_TYPE floatType{};
  floatType.majortype = MEDIATYPE_Audio;
  floatType.subtype = MEDIASUBTYPE_IEEE_FLOAT;

  struct Case {
    Kind kind;
    const wchar_t* name;
    const AM_MEDIA_TYPE* type;
    HRESULT hr;
  };
  const Case cases[] = {
      {Kind::Flac, nullptr, nullptr, E_INVALIDARG},
      {Kind::Flac, L"", nullptr, E_INVALIDARG},
      {Kind::Flac, good.path.c_str(), &pcmType, VFW_E_TYPE_NOT_ACCEPTED},
      {Kind::Flac, good.path.c_str(), &floatType, S_OK},
      {Kind::Flac, wavAsFlac.c_str(), nullptr, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
      {Kind::Flac, lone.c_str(), nullptr, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)},
      {Kind::Wav, lone.c_str(), nullptr, HRESULT_FROM_WIN32(ERROR_NO_UNICODE_TRANSLATION)},
      {Kind::Wav, good.path.c_str(), nullptr, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
      {Kind::Alac, good.path.c_str(), nullptr, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
  };
  // Each case gets a new source, so no result depends on a file that an earlier case loaded.
  for (const Case& c : cases) {
    CComPtr<IBaseFilter> source = CreateSource(c.kind);
    CComQIPtr<IFileSourceFilter> load(source);
    EXPECT_EQ(c.hr, load->Load(c.name, c.type)) << (c.name ? qmv::platform::WideToUtf8(c.name) : "null");
  }

  // A file that fails to parse leaves the previous one loaded.
  CComPtr<IBaseFilter> source = CreateSource(Kind::Flac);
  CComQIPtr<IFileSourceFilter> load(source);
  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE type{};
  // Before the first Load the call succeeds with an empty name and already reports the float type.
  // The name is allocated for the caller, who has to free it with CoTaskMemFree.
  ASSERT_EQ(S_OK, load->GetCurFile(&name, &type));
  EXPECT_STREQ(L"", name);
  CoTaskMemFree(name);
  EXPECT_EQ(MEDIASUBTYPE_IEEE_FLOAT, type.subtype);
  EXPECT_EQ(0u, type.cbFormat);
  // Nothing loaded: the pin offers no type and cannot connect.
  {
    // A base-class filter starts with a reference count of 0, and the query gives held the first
    // reference. The raw pointer is kept only to reach In() and is valid as long as held or the
    // graph owns the recorder.
    FloatRecorder* unloadedRecorder = new FloatRecorder();
    CComPtr<IBaseFilter> held;
    unloadedRecorder->NonDelegatingQueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&held));
    ASSERT_EQ(S_OK, graph->AddFilter(source, L"Unloaded"));
    ASSERT_EQ(S_OK, graph->AddFilter(held, L"Recorder"));
    EXPECT_TRUE(FAILED(graph->ConnectDirect(OutputPin(source), unloadedRecorder->In(), nullptr)));
    graph->RemoveFilter(source);
    graph->RemoveFilter(held);
  }
  ASSERT_EQ(S_OK, load->Load(good.path.c_str(), nullptr));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), load->Load(wavAsFlac.c_str(), nullptr));
  // The type pointer may be null, but the name pointer may not, as the E_POINTER check below
  // shows.
  ASSERT_EQ(S_OK, load->GetCurFile(&name, nullptr));
  EXPECT_EQ(good.path, name);
  CoTaskMemFree(name);
  EXPECT_EQ(E_POINTER, load->GetCurFile(nullptr, nullptr));

  HRESULT hr = S_OK;
  // Any non-null outer object will do to ask for aggregation; the graph is simply at hand.
  CComPtr<IUnknown> outer;
  graph->QueryInterface(IID_PPV_ARGS(&outer));
  EXPECT_EQ(nullptr, QuorMatrixFlacSource::CreateInstance(outer, &hr));
  EXPECT_EQ(CLASS_E_NOAGGREGATION, hr);
}

TEST_F(SourceGraphTest, AFrameThatDoesNotDecodeAbortsTheStream) {
  // STREAMINFO claims 24 bits while the frames carry 16: the file indexes,
  // but its frames do not decode to what the stream announced.
  const TestFile good = MakeFlac(dir, 16, 44100, 9000);
  std::vector<std::uint8_t> bytes = testing::ReadFileBytes(qmv::platform::WideToUtf8(good.path));
  // STREAMINFO starts at byte 8, after the marker and the block header, and stores the sample size
  // minus one in five bits. For 24 that is 23, binary 10111: the top bit is the lowest of byte 12,
  // and 0111 is the upper half of byte 13. The lower half belongs to the frame count and is kept.
  bytes[8 + 12] |= 0x01;
  bytes[8 + 13] = static_cast<std::uint8_t>((bytes[8 + 13] & 0x0F) | 0x70);
  const std::wstring path = Wide(dir / "claims24.flac");
  testing::WriteFileBytes(qmv::platform::WideToUtf8(path), bytes);
  CComPtr<IBaseFilter> source = CreateSource(Kind::Flac);
  ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(path.c_str(), nullptr));
  Build(source);
  // RunToCompletion is not used, as this stream is expected to end in an error. The loop reads
  // events until the abort arrives; the timeout ends it if none does. Each event's parameters are
  // freed, whatever its code.
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  bool aborted = false;
  while (!aborted && events->GetEvent(&code, &p1, &p2, kGenerousMs) == S_OK) {
    if (code == EC_ERRORABORT) {
      aborted = true;
      EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, static_cast<HRESULT>(p1));
    }
    events->FreeEventParams(code, p1, p2);
  }
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(recorder->Samples().empty());
}

TEST_F(SourceGraphTest, CompareLogsHashTheDeliveredSamples) {
  for (const wchar_t* name : {L"Quor-Matrix-PCM-Compare.log", L"Quor-Matrix-Input-Compare.log", L"Quor-Matrix-WAV.log"})
    DeleteFileW(TempFile(name).c_str());
  // Off first: nothing is written to the compare files.
  const TestFile file = MakeWav(dir, 16, 8000, 20000);  // 2.5 seconds
  {
    CComPtr<IBaseFilter> source = CreateSource(Kind::Wav);
    // A value of 2 does not switch the comparison on. The inner block also takes the source and
    // the recorder out of the graph, so that Build can add a recorder again for the second run.
    SetDword(L"PCMCompareEnabled", 2);
    ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(file.path.c_str(), nullptr));
    Build(source);
    RunToCompletion();
    graph->RemoveFilter(source);
    graph->RemoveFilter(recorderFilter);
  }
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(TempFile(L"Quor-Matrix-PCM-Compare.log").c_str()));

  SetDword(L"PCMCompareEnabled", 1);
  CComPtr<IBaseFilter> source = CreateSource(Kind::Wav);
  ASSERT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(source)->Load(file.path.c_str(), nullptr));
  Build(source);
  RunToCompletion();

  const auto expected = sourcetest::ReferenceOutput(file.pcm, 16, 8000, file.packets, {});
  // The 64-bit FNV-1a hash, byte by byte: exclusive or first, then multiply. The other order would
  // give different hashes from those in the log.
  auto fnv = [](const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
  };
  const unsigned long pid = GetCurrentProcessId();
  char line[160];
  std::string pcmLog = "", inputLog = "";
  std::snprintf(line, sizeof line, "PCM_COMPARE BEGIN path=wav sample-rate=8000 completed-windows=2 pid=%lu\r\n", pid);
  pcmLog += line;
  std::snprintf(line, sizeof line,
                "INPUT_COMPARE BEGIN path=wav sample-rate=8000 bits=16 completed-windows=2 pid=%lu\r\n", pid);
  inputLog += line;
  // Only complete seconds get a line, so the last 4000 of the 20000 frames appear in none. One
  // second is 8000 frames: 192000 bytes of output at 24 per frame, and 32000 bytes of input at 4.
  for (unsigned second = 0; second < 2; ++second) {
    const auto* out = reinterpret_cast<const std::uint8_t*>(expected.data()) + second * 8000 * 24;
    std::snprintf(line, sizeof line, "PCM_COMPARE path=wav second=%u hash=%016llx\r\n", second,
                  static_cast<unsigned long long>(fnv(out, 8000 * 24)));
    pcmLog += line;
    std::snprintf(line, sizeof line, "INPUT_COMPARE path=wav second=%u hash=%016llx\r\n", second,
                  static_cast<unsigned long long>(fnv(file.pcm.data() + second * 8000 * 4, 8000 * 4)));
    inputLog += line;
  }
  pcmLog += "PCM_COMPARE END path=wav\r\n";
  inputLog += "INPUT_COMPARE END path=wav\r\n";
  EXPECT_EQ(pcmLog, ReadText(TempFile(L"Quor-Matrix-PCM-Compare.log")));
  EXPECT_EQ(inputLog, ReadText(TempFile(L"Quor-Matrix-Input-Compare.log")));
  // This log is searched and not compared as a whole, since two runs of the test have played by
  // now.
  const std::string segments = ReadText(TempFile(L"Quor-Matrix-WAV.log"));
  EXPECT_NE(std::string::npos,
            segments.find("INTEGRATED SEGMENT: frames=20000 nonfinite=0 hdcd-eligible=no detected=no"))
      << segments;
}

// Takes each library through its whole life: load, register, create through COM, unregister and
// unload. The order matters, because CoCreateInstance finds the class only between the two
// registration calls.
TEST_F(SourceGraphTest, LibrariesRegisterAndCreateByClassIdentifier) {
  struct Library {
    const char* path;
    const CLSID* clsid;
  };
  const Library libraries[] = {{QMV_MATRIX_ALAC_AX, &CLSID_QuorMatrixAlac},
                               {QMV_MATRIX_FLAC_AX, &CLSID_QuorMatrixFlac},
                               {QMV_MATRIX_WAV_AX, &CLSID_QuorMatrixWav}};
  const TestFile file = MakeWav(dir, 16, 44100, 3000);
  for (const Library& lib : libraries) {
    SCOPED_TRACE(lib.path);
    const std::wstring path = qmv::platform::Utf8ToWide(lib.path);
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, module);
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    auto unreg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(S_OK, reg());

    WCHAR clsidText[64];
    StringFromGUID2(*lib.clsid, clsidText, 64);
    const std::wstring key = std::wstring(L"CLSID\\") + clsidText + L"\\InprocServer32";
    WCHAR server[1024] = {};
    DWORD size = sizeof server;
    ASSERT_EQ(ERROR_SUCCESS,
              RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, server, &size));
    const std::wstring registered = server;
    // Only the file names are compared, because the registered path may use other separators or
    // another form of the directory.
    EXPECT_EQ(path.substr(path.rfind(L'/') + 1), registered.substr(registered.find_last_of(L"\\/") + 1));

    // The filter mapper's entry in the DirectShow filter category.
    const std::wstring mapperEntry =
        std::wstring(L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\") + clsidText;
    WCHAR friendly[128] = {};
    // RegGetValueW overwrote size with the bytes it returned for the server path, so it must be
    // set again for the new buffer.
    size = sizeof friendly;
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, mapperEntry.c_str(), L"FriendlyName", RRF_RT_REG_SZ,
                                          nullptr, friendly, &size));

    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, CoCreateInstance(*lib.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    CLSID got{};
    filter->GetClassID(&got);
    EXPECT_EQ(*lib.clsid, got);
    CComQIPtr<IQuorMatrixModeControl> modes(filter);
    ASSERT_TRUE(modes);
    EXPECT_EQ(S_OK, modes->SetMode(L"pl2"));
    // Playing once, with the WAV source, is enough to show that a filter created from its library
    // works in a graph; the other two are only created and given a mode.
    if (*lib.clsid == CLSID_QuorMatrixWav) {
      EXPECT_EQ(S_OK, CComQIPtr<IFileSourceFilter>(filter)->Load(file.path.c_str(), nullptr));
      Build(filter);
      RunToCompletion();
      // The graph holds references of its own. They must go before the library is unloaded, or the
      // graph would later release an object whose code is no longer in memory.
      graph->RemoveFilter(filter);
      ReferenceSettings settings;
      settings.mode = MatrixModePl2;
      EXPECT_TRUE(
          SameBits(sourcetest::ReferenceOutput(file.pcm, 16, 44100, file.packets, settings), recorder->AllFloats()));
    }
    // This was the test's own reference. It must be dropped before FreeLibrary for the same
    // reason, and the pointer has to be empty for the creation attempt below.
    filter.Release();

    ASSERT_EQ(S_OK, unreg());
    HKEY gone = nullptr;
    EXPECT_NE(ERROR_SUCCESS,
              RegOpenKeyExW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + clsidText).c_str(), 0, KEY_READ, &gone));
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, mapperEntry.c_str(), 0, KEY_READ, &gone));
    // After unregistering, the class must not be found although the library is still loaded in
    // this process.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(*lib.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    FreeLibrary(module);
  }
}

}  // namespace
}  // namespace quormatrix
