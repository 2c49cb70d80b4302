// The CD-track and CUE+WAV PCM sources: which WAVE files they take, and the
// bytes they deliver in a graph from a seek position to a stop, against
// libsndfile's reading of the same file and the disc image's own sectors.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "routing/PcmSources.h"
#include "routing/tests/PcmTestGraph.h"
#include "routing/tests/TempFolderTest.h"

namespace {

using routingtest::ByteRecorder;
using routingtest::TestGraph;

// Checks which hand-built WAVE files the CUE source takes, then plays a file written by libsndfile
// and a small disc image through the two sources and compares the bytes that arrive. The string
// helpers nest: a format body goes into a chunk and the chunks into a RIFF file, so a case can
// break one field at a time. The graph tests share one path: load, connect the source's output pin
// straight to a recorder, set the positions, run, stop, compare. Positions go in as truncated 100
// ns units, so a source has to recover the exact sample from a slightly early time.
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// The braces build the string from a list of characters, so zero bytes are kept: Le16(1) is the
// two bytes 01 00.
std::string Le16(uint16_t v) { return {char(v), char(v >> 8)}; }

// UINT32_MAX as the claimed size stands for the payload's real size; another value writes a header
// that lies about it, as the case claiming 8000 bytes for 4000 does.
std::string Chunk(const std::string& id, const std::string& payload, uint32_t claimed = UINT32_MAX) {
  std::string c = id + Le32(claimed == UINT32_MAX ? uint32_t(payload.size()) : claimed) + payload;
  // RIFF chunks start at even offsets. The fill byte is not counted in the size field, so "abc"
  // claims 3 but takes 12 bytes with its header.
  if (payload.size() & 1) c += '\0';
  return c;
}

// The defaults give the 16-byte body of CD audio: block align 2 * 16 / 8 = 4 and 44100 * 4 =
// 176400 bytes a second. Both are derived from the arguments, so a 24-bit or mono case stays
// consistent and differs from CD audio by its real format.
std::string Fmt(uint16_t tag = 1, uint16_t channels = 2, uint32_t rate = 44100, uint16_t bits = 16) {
  const uint16_t align = uint16_t(channels * bits / 8);
  std::string f = Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits);
  // The extensible tag needs a size field of 22 and that many bytes after it, which makes a body
  // of 40 bytes.
  if (tag == 0xFFFE) f += Le16(22) + std::string(22, '\x01');
  return f;
}

// The RIFF size counts the word WAVE and the chunks but not the eight bytes before them: the
// canonical case gives 4 + 24 + 4008 = 4036.
std::string Riff(const std::string& chunks) { return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks; }

using PcmSourceTest = TempFolderTest;

TEST_F(PcmSourceTest, WaveFilesTheCueSourceTakes) {
  // 4000 bytes are 1000 stereo 16-bit samples, the number the duration check below starts from.
  const std::string pcm(4000, '\x11');
  struct {
    const char* what;
    // The refused files are built to fail for one reason: the 24-bit data is 800 whole blocks of 6
    // bytes, 10 bytes is no multiple of the 4-byte block, and the empty data chunk is followed by
    // 40 bytes so that the file is not merely short. A RIFF size of 100 ends at byte 108, while
    // the data runs from byte 44 to 4044.
    std::string bytes;
    bool accepted;
  } const cases[] = {
      {"canonical", Riff(Chunk("fmt ", Fmt()) + Chunk("data", pcm)), true},
      {"format after the data", Riff(Chunk("data", pcm) + Chunk("fmt ", Fmt())), true},
      {"odd-sized chunk with its fill byte", Riff(Chunk("LIST", "abc") + Chunk("fmt ", Fmt()) + Chunk("data", pcm)),
       true},
      {"longer format chunk", Riff(Chunk("fmt ", Fmt() + Le16(0)) + Chunk("data", pcm)), true},
      {"24-bit", Riff(Chunk("fmt ", Fmt(1, 2, 44100, 24)) + Chunk("data", std::string(4800, '\0'))), false},
      {"mono", Riff(Chunk("fmt ", Fmt(1, 1)) + Chunk("data", pcm)), false},
      {"48 kHz", Riff(Chunk("fmt ", Fmt(1, 2, 48000)) + Chunk("data", pcm)), false},
      {"extensible", Riff(Chunk("fmt ", Fmt(0xFFFE)) + Chunk("data", pcm)), false},
      {"data claiming more than the file holds", Riff(Chunk("fmt ", Fmt()) + Chunk("data", pcm, 8000)), false},
      {"data size 10", Riff(Chunk("fmt ", Fmt()) + Chunk("data", std::string(10, '\0'))), false},
      {"empty data", Riff(Chunk("fmt ", Fmt()) + Chunk("data", "") + std::string(40, '\0')), false},
      {"no data", Riff(Chunk("fmt ", Fmt()) + Chunk("junk", pcm)), false},
      {"no format", Riff(Chunk("data", pcm)), false},
      {"short format chunk", Riff(Chunk("fmt ", Fmt().substr(0, 14)) + Chunk("data", pcm)), false},
      {"RIFF size ending inside the data", "RIFF" + Le32(100) + "WAVE" + Chunk("fmt ", Fmt()) + Chunk("data", pcm),
       false},
      {"not RIFF", "RIFX" + Riff(Chunk("fmt ", Fmt()) + Chunk("data", pcm)).substr(4), false},
      {"43 bytes", Riff(Chunk("fmt ", Fmt()) + Chunk("data", "")).substr(0, 43), false},
  };
  for (const auto& c : cases) {
    const CStringW path = Write("album.wav", c.bytes);
    // A source takes one Load in its life, so each case needs a new object. The reference taken
    // here is given back at the end of the loop body.
    auto* source = new QuorCueWavPcmSource();
    source->AddRef();
    EXPECT_EQ(c.accepted ? S_OK : VFW_E_INVALID_FILE_FORMAT, source->Load(path, nullptr)) << c.what;
    LPOLESTR name = nullptr;
    ASSERT_EQ(S_OK, source->GetCurFile(&name, nullptr)) << c.what;
    // A refused file leaves no name behind, yet GetCurFile still succeeds. The returned string
    // belongs to the caller, who frees it with CoTaskMemFree.
    EXPECT_EQ(c.accepted ? path : CStringW(), CStringW(name)) << c.what;
    CoTaskMemFree(name);
    // The second Load is turned away even when the first one failed.
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, source->Load(path, nullptr)) << c.what;
    if (c.accepted) {
      // Seeking is asked of the output pin, not of the filter. The pointer's scope ends before the
      // Release below, so it does not outlive the source.
      ATL::CComQIPtr<IMediaSeeking> seeking(TestGraph::FirstPin(source, PINDIR_OUTPUT));
      LONGLONG duration = 0;
      ASSERT_TRUE(seeking) << c.what;
      EXPECT_EQ(S_OK, seeking->GetDuration(&duration));
      // 1000 samples last 226757 units of 100 ns, the fraction cut off.
      EXPECT_EQ(1000LL * 10000000 / 44100, duration) << c.what;
    }
    source->Release();
  }

  auto* source = new QuorCueWavPcmSource();
  source->AddRef();
  // A file that cannot be found gives the same error as a malformed one.
  EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, source->Load(PathOf("missing.wav"), nullptr));
  ATL::CComPtr<IAMFilterMiscFlags> flags;
  ASSERT_EQ(S_OK, source->QueryInterface(__uuidof(IAMFilterMiscFlags), reinterpret_cast<void**>(&flags)));
  EXPECT_EQ(ULONG(AM_FILTER_MISC_FLAGS_IS_SOURCE), flags->GetMiscFlags());
  CLSID clsid{};
  source->GetClassID(&clsid);
  EXPECT_EQ(CLSID_QuorCueWavPcmSource, clsid);
  EXPECT_EQ(E_POINTER, source->GetCurFile(nullptr, nullptr));
  // The flags pointer still holds a reference to the source here, so the object lasts until that
  // pointer goes at the end of the test.
  source->Release();

  // The graph manager's internal descriptors make both sources.
  CFGFilterInternal<QuorCueWavPcmSource> cueDescriptor(L"Quor-CUE WAV PCM Source");
  CFGFilterInternal<QuorCddaPcmSource> cdDescriptor(L"Quor-CDDA PCM Source");
  // The list holds base-class pointers, so both descriptors are called through the interface that
  // the rest of the program's descriptors share.
  for (CFGFilter* descriptor : std::initializer_list<CFGFilter*>{&cueDescriptor, &cdDescriptor}) {
    ExtraInterfaces extra;
    ATL::CComPtr<IBaseFilter> made;
    ASSERT_EQ(S_OK, descriptor->Create(&made, extra));
    made->GetClassID(&clsid);
    EXPECT_EQ(descriptor->GetCLSID(), clsid);
    ATL::CComQIPtr<IFileSourceFilter> loadable(made);
    EXPECT_TRUE(loadable);
  }
  // The loop only shows that descriptor and filter agree with each other; this ties the CD
  // descriptor to its constant, as the GetClassID check above does for the CUE source.
  EXPECT_EQ(CLSID_QuorCddaPcmSource, cdDescriptor.GetCLSID());
}

// A CUE album's track boundaries are CD frames of 588 samples. Played from
// one index point to another, the source delivers exactly those samples.
TEST_F(PcmSourceTest, CueTracksStartAndStopAtTheirIndexPoints) {
  // 132300 samples are 225 CD frames, and the extra 123 make the file end inside a frame, so
  // playing to the end cannot be confused with stopping at a frame boundary.
  constexpr int kSamples = 44100 * 3 + 123;
  std::vector<short> pattern(size_t(kSamples) * 2);
  // The value depends on the index, so audio that starts a sample early or late, or has its
  // channels swapped, does not match.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = short((i * 7919u) ^ (i >> 3));
  const std::string path = (m_dir / "album.wav").string();
  {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(sf_count_t(kSamples), sf_writef_short(file, pattern.data(), kSamples));
    // Closing completes the header's sizes, so it has to happen before the file is read again.
    sf_close(file);
  }
  // The expected bytes are taken from what libsndfile reads back, not from the pattern.
  std::vector<short> reference(size_t(kSamples) * 2);
  {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(sf_count_t(kSamples), sf_readf_short(file, reference.data(), kSamples));
    sf_close(file);
  }

  struct {
    const char* what;
    long startFrame, stopFrame;  // CD frames; -1: to the end
  } const cases[] = {
      {"first track", 0, 112},
      {"a track inside", 37, 187},
      {"a short track", 75, 76},
      {"last track to the end", 151, -1},
  };
  for (const auto& c : cases) {
    TestGraph graph;
    ATL::CComPtr<IBaseFilter> source;
    // Attach takes no reference and the new object starts with none, so the AddRef on the next
    // line supplies the one that the smart pointer later releases.
    source.Attach(new QuorCueWavPcmSource());
    source.p->AddRef();
    ATL::CComPtr<IBaseFilter> recorderHolder;
    auto* recorder = new ByteRecorder();
    // The holder keeps the recorder alive, while the raw pointer gives access to In, Bytes and
    // SampleLengths, which IBaseFilter lacks.
    recorderHolder = recorder;
    ASSERT_EQ(S_OK, graph.builder->AddFilter(source, L"source")) << c.what;
    ASSERT_EQ(S_OK, graph.builder->AddFilter(recorder, L"recorder")) << c.what;
    ATL::CComQIPtr<IFileSourceFilter> file(source);
    ASSERT_EQ(S_OK, file->Load(CStringW(path.c_str()), nullptr)) << c.what;
    IPin* out = TestGraph::FirstPin(source, PINDIR_OUTPUT);
    ASSERT_EQ(S_OK, graph.builder->ConnectDirect(out, recorder->In(), nullptr)) << c.what;

    // The times a player works out from the sheet: samples x 10^7 / 44100.
    const LONGLONG firstSample = c.startFrame * 588;
    const LONGLONG endSample = c.stopFrame < 0 ? kSamples : c.stopFrame * 588;
    // Frame 37 is sample 21756, and the division gives 4933333. Turned back by plain truncation
    // this is sample 21755, so the source has to round to start on the right one.
    LONGLONG start = firstSample * 10000000 / 44100;
    LONGLONG stop = endSample * 10000000 / 44100;
    ATL::CComQIPtr<IMediaSeeking> seeking(out);
    // A null stop with NoPositioning leaves the stop where it is, at the end of the file. The
    // positions are set before the graph runs.
    ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, c.stopFrame < 0 ? nullptr : &stop,
                                          c.stopFrame < 0 ? AM_SEEKING_NoPositioning : AM_SEEKING_AbsolutePositioning))
        << c.what;
    ASSERT_TRUE(graph.RunToCompletion()) << c.what;
    graph.control->Stop();

    const std::vector<BYTE> bytes = recorder->Bytes();
    // Two steps of different size: the reference counts shorts, two to a sample, while the
    // expected length counts bytes, four to a sample. Frames 37 to 187 come to 88200 samples, or
    // 352800 bytes.
    const auto* first = reinterpret_cast<const BYTE*>(reference.data() + firstSample * 2);
    const std::vector<BYTE> expected(first, first + (endSample - firstSample) * 4);
    EXPECT_EQ(expected.size(), bytes.size()) << c.what;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole of both buffers.
    EXPECT_TRUE(expected == bytes) << c.what;
    for (long length : recorder->SampleLengths()) EXPECT_LE(length, kPcmSourceSampleBytes) << c.what;
  }
}

// ------------------------------------------------------------ CD tracks

constexpr size_t kSector = 2352;

// Gives each test a two-track disc image, its CUE sheet and the environment variable through which
// the source finds them. The image also stays in memory as the expected data.
class CdPcmSourceTest : public TempFolderTest {
 protected:
  void SetUp() override {
    // The base class goes first because the files below are written into its folder.
    TempFolderTest::SetUp();
    // Track 1: 20 sectors, track 2: 40 sectors and a half-second pause in
    // front of nothing: each sample's bytes name their own position.
    m_disc.resize(60 * kSector);
    for (size_t i = 0; i < m_disc.size(); i += 4) {
      // The multiplier is odd, so the product modulo 2^32 differs for every one of the 35280
      // samples, and a wrong position cannot match by chance.
      const uint32_t v = uint32_t(i / 4) * 2654435761u;
      std::memcpy(&m_disc[i], &v, 4);
    }
    // The temporary stream closes at the end of the statement, so the image is complete on disk
    // before a source opens it.
    std::ofstream(m_dir / "disc.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(m_disc.data()), std::streamsize(m_disc.size()));
    // CUE times are minutes, seconds and frames of 1/75 second: 00:00:20 puts track 2 at sector
    // 20, leaving it sectors 20 to 59.
    std::ofstream(m_dir / "disc.cue") << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                         "  TRACK 02 AUDIO\n    INDEX 01 00:00:20\n";
    // This has to be in place before Load is called with a path on P:. No such variable is set
    // here for W:, whose track is refused below.
    setenv("QMV_CDROM_P", (m_dir / "disc.cue").c_str(), 1);
    unsetenv("QMV_CDROM_P_BAD");
  }
  void TearDown() override {
    // The environment belongs to the process, so a value left here would reach later tests.
    unsetenv("QMV_CDROM_P");
    TempFolderTest::TearDown();
  }
  // The disc's bytes of track 2 from `from` to `to` (bytes within the track).
  std::vector<BYTE> Track2(size_t from, size_t to) const {
    // The end is exclusive, and both offsets are moved past the 20 sectors of track 1.
    return std::vector<BYTE>(m_disc.begin() + long(20 * kSector + from), m_disc.begin() + long(20 * kSector + to));
  }
  std::vector<BYTE> m_disc;
};

TEST_F(CdPcmSourceTest, SeeksLandOnSectorsAndPlayToTheStop) {
  constexpr size_t kTrack = 40 * kSector;
  struct {
    const char* what;
    LONGLONG startSample, stopSample;  // -1: the track's end
    // The start goes down to its sector while the stop is exact to the sample: 4416 samples start
    // at byte 7 * 2352 = 16464, but a stop at sample 11777 ends at byte 47108.
    size_t expectedFrom, expectedTo;   // bytes within the track
  } const cases[] = {
      {"whole track", 0, -1, 0, kTrack},
      {"a sector's exact start", 7 * 588, -1, 7 * kSector, kTrack},
      {"inside a sector: from its start", 7 * 588 + 300, -1, 7 * kSector, kTrack},
      {"stop inside the track", 3 * 588, 20 * 588 + 17, 3 * kSector, (20 * 588 + 17) * 4},
  };
  for (const auto& c : cases) {
    TestGraph graph;
    ATL::CComPtr<IBaseFilter> source;
    source.Attach(new QuorCddaPcmSource());
    source.p->AddRef();
    auto* recorder = new ByteRecorder();
    ATL::CComPtr<IBaseFilter> recorderHolder(recorder);
    ASSERT_EQ(S_OK, graph.builder->AddFilter(source, L"source"));
    ASSERT_EQ(S_OK, graph.builder->AddFilter(recorder, L"recorder"));
    ATL::CComQIPtr<IFileSourceFilter> file(source);
    ASSERT_EQ(S_OK, file->Load(L"P:\\Track02.cda", nullptr)) << c.what;
    IPin* out = TestGraph::FirstPin(source, PINDIR_OUTPUT);
    ASSERT_EQ(S_OK, graph.builder->ConnectDirect(out, recorder->In(), nullptr));
    ATL::CComQIPtr<IMediaSeeking> seeking(out);
    LONGLONG duration = 0;
    seeking->GetDuration(&duration);
    // 94080 bytes are 23520 samples, which gives 5333333 units.
    EXPECT_EQ(LONGLONG(kTrack / 4) * 10000000 / 44100, duration);
    // Sample 4116, the start of sector 7, becomes 933333 units. Truncating on the way back gives
    // 4115, in sector 6, so the source has to round before it picks the sector.
    LONGLONG start = c.startSample * 10000000 / 44100;
    // For -1 this gives a meaningless negative time, which is not passed on: the call below hands
    // over a null pointer instead.
    LONGLONG stop = c.stopSample * 10000000 / 44100;
    ASSERT_EQ(S_OK,
              seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, c.stopSample < 0 ? nullptr : &stop,
                                    c.stopSample < 0 ? AM_SEEKING_NoPositioning : AM_SEEKING_AbsolutePositioning));
    ASSERT_TRUE(graph.RunToCompletion()) << c.what;
    graph.control->Stop();
    const std::vector<BYTE> bytes = recorder->Bytes();
    EXPECT_EQ(c.expectedTo - c.expectedFrom, bytes.size()) << c.what;
    EXPECT_TRUE(Track2(c.expectedFrom, c.expectedTo) == bytes) << c.what;
    const std::vector<long> lengths = recorder->SampleLengths();
    ASSERT_FALSE(lengths.empty());
    // Buffers before the last must be full; the last carries the remainder and may be shorter. The
    // check for an empty list above keeps back() valid.
    for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(kPcmSourceSampleBytes, lengths[i]) << c.what;
    EXPECT_LE(lengths.back(), kPcmSourceSampleBytes) << c.what;
  }

  struct {
    const wchar_t* path;
    // The refusals are a track number the sheet does not have, a drive without a disc, and a name
    // that is not a CD track.
    HRESULT expected;
  } const loads[] = {
      {L"P:\\Track01.cda", S_OK},
      {L"P:\\Track03.cda", VFW_E_INVALID_FILE_FORMAT},
      {L"W:\\Track01.cda", VFW_E_INVALID_FILE_FORMAT},
      {L"P:\\song.wav", VFW_E_INVALID_FILE_FORMAT},
  };
  for (const auto& l : loads) {
    auto* source = new QuorCddaPcmSource();
    source->AddRef();
    EXPECT_EQ(l.expected, source->Load(l.path, nullptr)) << CStringA(l.path);
    EXPECT_EQ(VFW_E_ALREADY_CONNECTED, source->Load(l.path, nullptr)) << CStringA(l.path);
    source->Release();
  }
}

}  // namespace
