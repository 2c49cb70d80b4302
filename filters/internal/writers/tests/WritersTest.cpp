// The WAV writer (audio into a WAV file through the File Writer, read back
// by libsndfile) and the stream drive-through filter (a pull source copied
// into a stream).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "filters/internal/testing/MemoryReader.h"
#include "filters/internal/testing/MemoryStream.h"
#include "filters/internal/testing/SampleSink.h"
#include "filters/internal/testing/ScriptSource.h"
#include "filters/internal/writers/StreamDriveThru.h"
#include "filters/internal/writers/WavDestFilter.h"
#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"

namespace {

namespace fs = std::filesystem;
using qmvtest::ScriptSample;
using qmvtest::TestGraph;

// A file that cannot be opened gives an empty vector, so a missing output shows up as a wrong size
// in the tests.
std::vector<BYTE> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The top byte is cast before its shift, because a byte is promoted to int and a value from 0x80
// up would reach the sign bit.
UINT32 Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<UINT32>(p[3]) << 24); }

// 16-bit stereo PCM at 48 kHz, with a format block of `cbFormat` bytes (16:
// the plain PCM structure, 18: WAVEFORMATEX).
CMediaType PcmType(ULONG cbFormat) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  // Zeroed first, so cbSize is 0 when 18 bytes are taken. With 16 the copy ends just before
  // cbSize.
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = 48000;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = 4;
  wfx.nAvgBytesPerSec = 192000;
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfx), cbFormat);
  return mt;
}

// Builds samples of `frames` stereo frames, 4 bytes each, and appends the same bytes to `all`,
// which the tests use as the expected data. The times step by 10 ms whatever `frames` is; 480
// frames match that at 48 kHz.
std::vector<ScriptSample> PcmScript(int samples, int frames, std::vector<BYTE>* all) {
  std::vector<ScriptSample> script;
  for (int i = 0; i < samples; ++i) {
    ScriptSample s;
    s.start = i * 100000LL;
    s.stop = s.start + 100000;
    s.data.resize(static_cast<size_t>(frames) * 4);
    auto* pcm = reinterpret_cast<INT16*>(s.data.data());
    // The values differ from sample to sample, so lost or swapped data shows. They stay within 16
    // bits for the sizes used here: 20 samples of 480 frames run from -7000 to 14877.
    for (int k = 0; k < frames * 2; ++k) pcm[k] = static_cast<INT16>(i * 1000 + k * 3 - 7000);
    all->insert(all->end(), s.data.begin(), s.data.end());
    script.push_back(std::move(s));
  }
  return script;
}

// Source -> WAV writer -> File Writer, run to the end and stopped.
void WriteWav(const CMediaType& mt, std::vector<ScriptSample> script, const fs::path& out) {
  // The ASSERT macros return only from this function, which is why it is void. The calling test
  // goes on after a failure here and then stops at its own check of the file size.
  TestGraph g;
  auto* source = new qmvtest::CScriptSource;
  // Takes a reference at once, so the raw pointer stays valid until the end of the function,
  // whatever the graph does with its own.
  CComPtr<IBaseFilter> sourceRef(source);
  source->AddStream(mt, std::move(script));
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> wav(new CWavDestFilter(nullptr, &hr));
  CComPtr<IBaseFilter> writer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)));
  ASSERT_EQ(S_OK, CComQIPtr<IFileSinkFilter>(writer)->SetFileName(out.wstring().c_str(), nullptr));
  ASSERT_EQ(S_OK, g.graph->AddFilter(source, L"source"));
  ASSERT_EQ(S_OK, g.graph->AddFilter(wav, L"wav"));
  ASSERT_EQ(S_OK, g.graph->AddFilter(writer, L"writer"));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(qmvtest::FindPin(sourceRef, PINDIR_OUTPUT),
                                         qmvtest::FindPin(wav, PINDIR_INPUT), nullptr));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(qmvtest::FindPin(wav, PINDIR_OUTPUT),
                                         qmvtest::FindPin(writer, PINDIR_INPUT), nullptr));
  ASSERT_EQ(S_OK, g.control->Run());
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE));
  // The WAV filter writes its header while it stops, so the file has its final sizes only after
  // this call. Reading it after EC_COMPLETE alone would be too early.
  ASSERT_EQ(S_OK, g.control->Stop());
  for (IBaseFilter* f : {sourceRef.p, wav.p, writer.p}) g.graph->RemoveFilter(f);
}

class WavDestTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qmv::testing::MakeTestDir("wavdest"); }
  fs::path dir_;
};

// Checks the file twice, first by its bytes and then through libsndfile, for both lengths of the
// PCM format block. The audio is 20 * 480 * 4 = 38400 bytes, so with a block of 16 the file has
// 38444 bytes and its RIFF size is 38436.
TEST_F(WavDestTest, PcmBecomesAWaveFileLibsndfileReads) {
  for (ULONG cbFormat : {16u, 18u}) {
    SCOPED_TRACE(cbFormat);
    std::vector<BYTE> all;
    fs::path out = dir_ / "pcm.wav";
    // Both rounds use the same name. Without this, a second round that wrote nothing could leave
    // the first file to be read.
    fs::remove(out);
    WriteWav(PcmType(cbFormat), PcmScript(20, 480, &all), out);
    std::vector<BYTE> file = ReadFileBytes(out);
    ULONG header = cbFormat + 28;
    ASSERT_EQ(file.size(), header + all.size());
    EXPECT_EQ(Le32(&file[4]), header + all.size() - 8);
    EXPECT_EQ(Le32(&file[16]), cbFormat);
    // The data size is the last field of the header, at 40 for a block of 16 bytes and at 42 for
    // 18.
    EXPECT_EQ(Le32(&file[header - 4]), all.size());
    EXPECT_TRUE(std::equal(all.begin(), all.end(), file.begin() + header));

    SF_INFO info{};
    SNDFILE* snd = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(snd, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(info.frames, static_cast<sf_count_t>(all.size() / 4));
    // Sized in single values, two per frame, while sf_readf_short counts frames: 9600 frames need
    // room for 19200 values.
    std::vector<INT16> pcm(all.size() / 2);
    EXPECT_EQ(sf_readf_short(snd, pcm.data(), info.frames), info.frames);
    sf_close(snd);
    EXPECT_EQ(std::memcmp(pcm.data(), all.data(), all.size()), 0);
  }
}

// A compressed type keeps its own format block in the "fmt " chunk.
TEST_F(WavDestTest, CompressedAudioKeepsItsFormatBlock) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_MPEG1AudioPayload;
  mt.formattype = FORMAT_WaveFormatEx;
  // 18 bytes of WAVEFORMATEX and the 12 extra bytes that cbSize announces. The rising fill makes a
  // shifted or cut block visible in the comparison.
  std::vector<BYTE> format(30);
  for (size_t i = 0; i < format.size(); ++i) format[i] = static_cast<BYTE>(0x50 + i);
  format[0] = 0x55;  // MPEG layer 3
  format[1] = 0;
  format[16] = 12;  // cbSize
  format[17] = 0;
  mt.SetFormat(format.data(), static_cast<ULONG>(format.size()));
  std::vector<ScriptSample> script(3);
  std::vector<BYTE> all;
  for (int i = 0; i < 3; ++i) {
    script[static_cast<size_t>(i)].start = i * 260000LL;
    script[static_cast<size_t>(i)].stop = (i + 1) * 260000LL;
    // Each sample is filled with its own number, 1 to 3, so that a wrong order in the file would
    // be noticed.
    script[static_cast<size_t>(i)].data.assign(417, static_cast<BYTE>(i + 1));
    all.insert(all.end(), 417, static_cast<BYTE>(i + 1));
  }
  fs::path out = dir_ / "mp3.wav";
  fs::remove(out);
  WriteWav(mt, script, out);
  std::vector<BYTE> file = ReadFileBytes(out);
  // The header is 30 + 28 = 58 bytes: the format block at 20, the data tag at 50, its size at 54
  // and then 3 * 417 = 1251 bytes of audio.
  ASSERT_EQ(file.size(), 58 + all.size());
  EXPECT_TRUE(std::equal(format.begin(), format.end(), file.begin() + 20));
  EXPECT_EQ(std::memcmp(&file[50], "data", 4), 0);
  EXPECT_TRUE(std::equal(all.begin(), all.end(), file.begin() + 58));
}

// Asks the filter about types before it is in a graph, then runs it into a sink that records the
// samples, to see the stamps themselves and not only the finished file.
TEST_F(WavDestTest, TypesAndByteRangesOfTheSamples) {
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> ref(new CWavDestFilter(nullptr, &hr));
  // A plain view of the object that `ref` keeps alive, needed for the methods that IBaseFilter
  // does not have.
  auto* wav = static_cast<CWavDestFilter*>(ref.p);
  CMediaType pcm = PcmType(18);
  EXPECT_EQ(wav->CheckInputType(&pcm), S_OK);
  CMediaType video;
  video.majortype = MEDIATYPE_Video;
  video.formattype = FORMAT_VideoInfo;
  EXPECT_EQ(wav->CheckInputType(&video), S_FALSE);
  CMediaType out;
  ASSERT_EQ(wav->GetMediaType(0, &out), S_OK);
  EXPECT_EQ(out.majortype, MEDIATYPE_Stream);
  EXPECT_EQ(out.subtype, MEDIASUBTYPE_WAVE);
  EXPECT_EQ(wav->GetMediaType(1, &out), VFW_S_NO_MORE_ITEMS);

  // Through a recording sink: samples carry their byte range in the file;
  // one the sink refuses does not count.
  TestGraph g;
  auto* source = new qmvtest::CScriptSource;
  CComPtr<IBaseFilter> sourceRef(source);
  std::vector<BYTE> all;
  source->AddStream(pcm, PcmScript(4, 100, &all));
  auto* sink = new qmvtest::CSampleSinkFilter([](const CMediaType& mt) { return mt.majortype == MEDIATYPE_Stream; });
  CComPtr<IBaseFilter> sinkRef(sink);
  g.graph->AddFilter(source, L"source");
  g.graph->AddFilter(wav, L"wav");
  g.graph->AddFilter(sink, L"sink");
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(qmvtest::FindPin(sourceRef, PINDIR_OUTPUT), wav->GetPin(0), nullptr));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(wav->GetPin(1), sink->Pin(), nullptr));
  ASSERT_EQ(S_OK, g.control->Run());
  // The end of the stream comes after the last sample, so the list and the byte count are complete
  // from here on.
  ASSERT_TRUE(sink->WaitForEndOfStream());
  auto samples = sink->Samples();
  ASSERT_EQ(samples.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    // The format block has 18 bytes, so the header takes 46, and 100 frames make 400 bytes. The
    // ranges touch without a gap: 46 to 446 for the first sample, 1246 to 1646 for the last.
    EXPECT_EQ(samples[static_cast<size_t>(i)].start, 46 + 400 * i);
    EXPECT_EQ(samples[static_cast<size_t>(i)].stop, 46 + 400 * (i + 1));
  }
  EXPECT_EQ(wav->DataBytes(), 1600u);
  g.control->Stop();
}

// The gate fixes the order of events: the first sample arrives, the sink is told to fail, and only
// then is the second one let through.
TEST_F(WavDestTest, ARefusedSampleDoesNotCount) {
  TestGraph g;
  auto* source = new qmvtest::CScriptSource;
  CComPtr<IBaseFilter> sourceRef(source);
  std::vector<BYTE> all;
  qmvtest::CScriptStream* stream = source->AddStream(PcmType(16), PcmScript(3, 100, &all));
  stream->gateAt = 1;  // the second sample waits for the gate
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> ref(new CWavDestFilter(nullptr, &hr));
  auto* wav = static_cast<CWavDestFilter*>(ref.p);
  auto* sink = new qmvtest::CSampleSinkFilter([](const CMediaType& mt) { return mt.majortype == MEDIATYPE_Stream; });
  CComPtr<IBaseFilter> sinkRef(sink);
  g.graph->AddFilter(source, L"source");
  g.graph->AddFilter(wav, L"wav");
  g.graph->AddFilter(sink, L"sink");
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(qmvtest::FindPin(sourceRef, PINDIR_OUTPUT), wav->GetPin(0), nullptr));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(wav->GetPin(1), sink->Pin(), nullptr));
  ASSERT_EQ(S_OK, g.control->Run());
  // Without this wait the sink could be set to fail before the first sample arrived, and nothing
  // would be counted.
  ASSERT_TRUE(sink->WaitForSamples(1));
  // The second sample is refused downstream.
  sink->FailWith(E_FAIL);
  stream->gate.Set();
  // Polls for up to 2000 * 5 ms, about 10 seconds. The source counts a refused delivery as well,
  // so 2 means that the refusal has happened.
  for (int i = 0; i < 2000 && stream->delivered < 2; ++i) Sleep(5);
  ASSERT_EQ(stream->delivered, 2);
  g.control->Stop();  // the streaming thread has finished that delivery
  // Transform had raised the count to 800 for the second sample, and Receive put it back to 400
  // when the delivery failed.
  EXPECT_EQ(wav->DataBytes(), 400u);
  EXPECT_EQ(sink->Samples().size(), 1u);
}

// ------------------------------------------------------------ drive-through

struct DriveThru {
  // Declared first and so destroyed last, after the references below have been released.
  TestGraph g;
  CComPtr<IBaseFilter> readerRef, filterRef, sinkRef;
  // The three raw pointers own nothing. They are valid as long as the references above, and give
  // the tests access to the concrete classes.
  qmvtest::CMemoryAsyncReader* reader = nullptr;
  CStreamDriveThruFilter* filter = nullptr;
  qmvtest::CStreamSinkFilter* sink = nullptr;

  // Connects reader, filter and sink but does not run them, so a test can set up a failure first.
  // The checks are EXPECT because a constructor cannot use the ASSERT macros.
  explicit DriveThru(std::vector<BYTE> data) {
    reader = new qmvtest::CMemoryAsyncReader(std::move(data), GUID_NULL);
    readerRef = reader;
    HRESULT hr = S_OK;
    filter = new CStreamDriveThruFilter(nullptr, &hr);
    filterRef = static_cast<IBaseFilter*>(filter);
    sink = new qmvtest::CStreamSinkFilter;
    sinkRef = sink;
    g.graph->AddFilter(reader, L"reader");
    g.graph->AddFilter(filter, L"StreamDriveThru");
    g.graph->AddFilter(sink, L"sink");
    EXPECT_EQ(S_OK, g.graph->ConnectDirect(reader->GetPin(0), filter->GetPin(0), nullptr));
    EXPECT_EQ(S_OK, g.graph->ConnectDirect(filter->GetPin(1), sink->Pin(), nullptr));
  }
  LONGLONG Position() {
    // No position is negative, so a call that leaves the value alone cannot pass for a copy that
    // stands at 0.
    LONGLONG pos = -1;
    CComQIPtr<IMediaSeeking>(filterRef)->GetCurrentPosition(&pos);
    return pos;
  }
  // `eos` is the total since the sink was made, not the number in the current run, so a test that
  // runs twice waits for 1 and then for 2. Gives up after about 10 seconds.
  bool WaitForEnd(int eos) {
    for (int i = 0; i < 2000 && sink->EndOfStreamCount() < eos; ++i) Sleep(5);
    return sink->EndOfStreamCount() >= eos;
  }
};

std::vector<BYTE> Pattern(size_t n) {
  std::vector<BYTE> data(n);
  // i * 7 alone would repeat every 256 bytes, and all blocks of 65536 would be equal. The added i
  // / 251 makes them differ: the first block starts with 0, the second with 5, the third with 10.
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<BYTE>(i * 7 + i / 251);
  return data;
}

TEST(StreamDriveThruTest, CopiesTheWholeSourceInBlocks) {
  // The sizes lie around the block of 65536 bytes: nothing, a single byte, exactly one block, one
  // byte more, and four blocks with a rest of 37856.
  for (size_t size : {size_t{0}, size_t{1}, size_t{65536}, size_t{65537}, size_t{300000}}) {
    SCOPED_TRACE(size);
    std::vector<BYTE> data = Pattern(size);
    DriveThru d(data);
    LONGLONG duration = -1;
    ASSERT_EQ(CComQIPtr<IMediaSeeking>(d.filterRef)->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, static_cast<LONGLONG>(size));
    ASSERT_EQ(S_OK, d.g.control->Run());
    ASSERT_TRUE(d.WaitForEnd(1));
    EXPECT_EQ(d.sink->Stream().Bytes(), data);
    // The position counts bytes like the duration, so both equal the size of the source once the
    // copy has ended.
    EXPECT_EQ(d.Position(), static_cast<LONGLONG>(size));
    d.g.control->Stop();
  }
}

TEST(StreamDriveThruTest, RunningAgainStartsAFreshCopy) {
  std::vector<BYTE> data = Pattern(200000);
  DriveThru d(data);
  ASSERT_EQ(S_OK, d.g.control->Run());
  ASSERT_TRUE(d.WaitForEnd(1));
  ASSERT_EQ(S_OK, d.g.control->Stop());
  // Something left in the target is emptied first.
  ULONG written = 0;
  // Makes the target differ from the source between the runs. A second copy that only added to it
  // or wrote nothing would fail the comparison below.
  d.sink->Stream().Write("junk", 4, &written);
  ASSERT_EQ(S_OK, d.g.control->Run());
  ASSERT_TRUE(d.WaitForEnd(2));
  EXPECT_EQ(d.sink->Stream().Bytes(), data);
  d.g.control->Stop();
}

// A read that fails ends the copy with the bytes copied so far, the end of
// the stream downstream and an error for the graph.
TEST(StreamDriveThruTest, AFailedReadAbortsWithAnError) {
  std::vector<BYTE> data = Pattern(300000);
  DriveThru d(data);
  d.reader->Stream().failFrom = 150000;
  ASSERT_EQ(S_OK, d.g.control->Run());
  ASSERT_TRUE(d.WaitForEnd(1));
  LONG_PTR p1 = 0;
  EXPECT_TRUE(d.g.WaitForEvent(EC_ERRORABORT, 20000, &p1));
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(p1)));
  std::vector<BYTE> copied = d.sink->Stream().Bytes();
  // Blocks of 65536 are copied whole or not at all. The third covers 131072 to 196608 and so meets
  // the failure at 150000, which leaves two blocks.
  EXPECT_EQ(copied.size(), 131072u);
  EXPECT_TRUE(std::equal(copied.begin(), copied.end(), data.begin()));
  EXPECT_EQ(d.Position(), 131072);
  d.g.control->Stop();
}

// The counterpart on the writing side: the error of the target stream itself has to reach the
// graph as the first parameter of the event.
TEST(StreamDriveThruTest, AFailedWriteAbortsWithAnError) {
  std::vector<BYTE> data = Pattern(300000);
  DriveThru d(data);
  d.sink->Stream().failBeyond = 100000;
  ASSERT_EQ(S_OK, d.g.control->Run());
  ASSERT_TRUE(d.WaitForEnd(1));
  LONG_PTR p1 = 0;
  EXPECT_TRUE(d.g.WaitForEvent(EC_ERRORABORT, 20000, &p1));
  EXPECT_EQ(static_cast<HRESULT>(p1), STG_E_MEDIUMFULL);
  // The first block fits below the limit of 100000. The second would end at 131072 and is refused
  // as a whole, so nothing of it is in the target.
  EXPECT_EQ(d.sink->Stream().Bytes().size(), 65536u);
  d.g.control->Stop();
}

TEST(StreamDriveThruTest, SeekingReportsBytes) {
  DriveThru d(Pattern(10));
  CComQIPtr<IMediaSeeking> seeking(d.filterRef);
  DWORD caps = 0;
  ASSERT_EQ(seeking->GetCapabilities(&caps), S_OK);
  // The sum of the flags for reading the current position (0x8), the stop position (0x10) and the
  // duration (0x20). No seeking flag is among them.
  EXPECT_EQ(caps, 0x38u);
  DWORD ask = AM_SEEKING_CanGetDuration | AM_SEEKING_CanSeekAbsolute;
  // Only one of the two flags asked for is there, which gives S_FALSE. With none of them there, as
  // in the next question, the answer is E_FAIL.
  EXPECT_EQ(seeking->CheckCapabilities(&ask), S_FALSE);
  ask = AM_SEEKING_CanSeekAbsolute;
  EXPECT_EQ(seeking->CheckCapabilities(&ask), E_FAIL);
  EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_BYTE), E_INVALIDARG);
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  LONGLONG pos = 0;
  EXPECT_EQ(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_NOTIMPL);

  HRESULT hr = S_OK;
  // A filter without a source has no length to report, so the call must give an error and not a
  // duration of 0.
  CComPtr<IBaseFilter> lone(static_cast<IBaseFilter*>(new CStreamDriveThruFilter(nullptr, &hr)));
  LONGLONG duration = 0;
  EXPECT_EQ(CComQIPtr<IMediaSeeking>(lone)->GetDuration(&duration), VFW_E_NOT_CONNECTED);
}

}  // namespace
