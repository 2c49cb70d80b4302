/*
 * Drives the muxer inside a real filter graph and checks its tracks and the bytes it writes. Mux()
 * connects a scripted source to the muxer and the muxer to a sink over a memory stream, runs until
 * the end of the stream or an abort, and returns the bytes with the abort result. A Reader then
 * parses them, and Blocks() turns the clusters into a flat list with absolute times. Gated streams
 * hold back until Mux() opens their gates, after its callback has returned, so a test can watch
 * the muxer while one input is silent. Two tests go no further than connecting pins and inspect
 * the track entries.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include "common/MediaTypeNames.h"
#include "common/SubtitleInfo.h"
#include "filters/internal/matroska/MatroskaMuxer.h"
#include "filters/internal/matroska/tests/EbmlReader.h"
#include "filters/internal/testing/MemoryStream.h"
#include "filters/internal/testing/SampleSink.h"
#include "filters/internal/testing/ScriptSource.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"

namespace {

using ebmltest::Element;
using ebmltest::Reader;
using qmvtest::CScriptSource;
using qmvtest::ScriptSample;
using qmvtest::TestGraph;

constexpr GUID kMediaTypeSubtitle = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
constexpr GUID kFormatSubtitleInfo = {0xA33D2F7D, 0x96BC, 0x4337, {0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9}};
constexpr GUID kSubtypeUtf8 = {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
constexpr GUID kSubtypeVorbis2 = {0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}};
constexpr GUID kFormatVorbis2 = {0xB36E107F, 0xA938, 0x4387, {0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73}};

// The standard subtype for a wave format: the tag goes into the first field of a fixed GUID, so
// 0x55 gives 00000055-0000-0010-8000-00AA00389B71.
GUID Tag(WORD tag) { return {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}}; }

// Builds 16-bit stereo: 4 bytes per sample frame, so 48000 Hz gives 192000 bytes per second. The
// extra bytes follow the structure, and cbSize counts them.
CMediaType WaveType(WORD tag, std::vector<BYTE> extra = {}, DWORD rate = 48000, size_t cut = 0) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = Tag(tag);
  mt.formattype = FORMAT_WaveFormatEx;
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extra.size());
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(block.data());
  *wfe = {tag, 2, rate, rate * 4, 4, 16, static_cast<WORD>(extra.size())};
  if (!extra.empty()) std::memcpy(block.data() + sizeof(WAVEFORMATEX), extra.data(), extra.size());
  // Shortens the block after cbSize was filled in, so it claims more than it holds: 18 + 2 extra
  // bytes with a cut of 1 leave 19.
  block.resize(block.size() - cut);
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

CMediaType PcmType() { return WaveType(WAVE_FORMAT_PCM); }

// The size must cover at least the chosen header, 88 or 112 bytes, because the fields are written
// straight into the block. Anything beyond stays zero and stands for codec data: 100 bytes leave
// 12 after a VIDEOINFOHEADER.
CMediaType VideoType(const GUID& subtype, const GUID& format, size_t size) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.formattype = format;
  std::vector<BYTE> block(size);
  if (format == FORMAT_VideoInfo) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
    // In units of 100 ns: 40 ms per frame, or 25 frames per second.
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader.biWidth = 320;
    // A negative height marks a top-down picture. The track must still report 240, which the pin
    // test checks.
    vih->bmiHeader.biHeight = -240;
  } else {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(block.data());
    vih->AvgTimePerFrame = 400000;
    vih->bmiHeader.biWidth = 320;
    vih->bmiHeader.biHeight = 240;
    vih->dwPictAspectRatioX = 16;
    vih->dwPictAspectRatioY = 9;
  }
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

CMediaType SubtitleType(const GUID& subtype, const std::string& header = "") {
  CMediaType mt;
  mt.majortype = kMediaTypeSubtitle;
  mt.subtype = subtype;
  mt.formattype = kFormatSubtitleInfo;
  std::vector<BYTE> block(sizeof(SUBTITLEINFO) + header.size());
  // An offset of 0 says that there is no header text; otherwise the text starts right after the
  // structure.
  reinterpret_cast<SUBTITLEINFO*>(block.data())->dwOffset = header.empty() ? 0 : sizeof(SUBTITLEINFO);
  std::memcpy(block.data() + sizeof(SUBTITLEINFO), header.data(), header.size());
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

// Takes milliseconds and converts them to the 100 ns units of DirectShow, so 500 becomes 5000000.
// The payload is 16 equal bytes.
ScriptSample At(REFERENCE_TIME startMs, REFERENCE_TIME stopMs, bool sync = true, BYTE fill = 1) {
  ScriptSample s;
  s.start = startMs * 10000;
  s.stop = stopMs * 10000;
  s.syncPoint = sync;
  s.data.assign(16, fill);
  return s;
}

struct Stream {
  CMediaType mt;
  std::vector<ScriptSample> samples;
  // The sample at which the source waits for its gate; the default -1 matches no sample.
  int gateAt = -1;
};

// The abort code has meaning only when aborted is set. A run that merely hits the deadline in
// Mux() comes back with aborted false.
struct MuxRun {
  std::vector<BYTE> bytes;
  bool aborted = false;
  HRESULT abortCode = S_OK;
};

// Runs streams through a Matroska muxer into a memory stream.
MuxRun Mux(std::vector<Stream> streams, REFERENCE_TIME duration = 0, LONGLONG failBeyond = -1,
           std::function<void(CMatroskaMuxerFilter*, qmvtest::CStreamSinkFilter*)> whileRunning = nullptr) {
  MuxRun run;
  TestGraph g;
  auto* source = new CScriptSource;
  // These references keep the filters alive for the whole function; the sink's stream is read
  // after the graph has stopped.
  CComPtr<IBaseFilter> sourceRef(static_cast<IBaseFilter*>(source));
  source->duration = duration;
  std::vector<qmvtest::CScriptStream*> pins;
  for (Stream& s : streams) {
    pins.push_back(source->AddStream(s.mt, s.samples));
    pins.back()->gateAt = s.gateAt;
  }
  HRESULT hr = S_OK;
  auto* muxer = new CMatroskaMuxerFilter(nullptr, &hr);
  CComPtr<IBaseFilter> muxerRef(static_cast<IBaseFilter*>(muxer));
  auto* sink = new qmvtest::CStreamSinkFilter;
  CComPtr<IBaseFilter> sinkRef(sink);
  // Has to be in place before the graph runs; -1 sets no limit.
  sink->Stream().failBeyond = failBeyond;
  g.graph->AddFilter(source, L"source");
  g.graph->AddFilter(muxer, L"muxer");
  g.graph->AddFilter(sink, L"sink");
  // The order matters: the muxer offers a new input only once the previous one is connected, so
  // pin i does not exist before pin i - 1 is in use.
  for (size_t i = 0; i < streams.size(); ++i)
    EXPECT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(static_cast<int>(i)), muxer->GetPin(static_cast<int>(i)),
                                           nullptr));
  // The output is the last pin, behind the inputs and the one input still free. Its index
  // therefore changes with each connection and has to be computed after the loop.
  EXPECT_EQ(S_OK, g.graph->ConnectDirect(muxer->GetPin(muxer->GetPinCount() - 1), sink->Pin(), nullptr));
  g.control->Run();
  // Runs while the gates are still closed, so whatever the callback sees was written without the
  // gated samples.
  if (whileRunning) whileRunning(muxer, sink);
  // Without this a gated stream would not finish and the loop below would run into its deadline.
  for (auto* pin : pins) pin->gate.Set();
  // A graph that aborts never reaches the end of its stream: stop waiting at
  // whichever comes first.
  LONG_PTR code = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (sink->EndOfStreamCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    // The short wait for the abort event also paces the loop.
    if (g.WaitForEvent(EC_ERRORABORT, 1, &code)) {
      run.aborted = true;
      break;
    }
  }
  // An abort may be posted just as the stream ends or time runs out, after the loop's last look,
  // so ask once more.
  if (!run.aborted) run.aborted = g.WaitForEvent(EC_ERRORABORT, 1, &code);
  run.abortCode = static_cast<HRESULT>(code);
  // Stopped before the bytes are taken, so they belong to a finished run.
  g.control->Stop();
  run.bytes = sink->Stream().Bytes();
  return run;
}

// One block as a player would see it: timeMs is absolute, already added to the time of its
// cluster.
struct Block {
  UINT64 track;
  INT64 timeMs;
  INT64 clusterMs;
  bool hasReference;
};

// Lists the blocks in file order, not time order; a late subtitle shows up where it was written.
// It expects a TimeCode in each cluster and a Block in each group.
std::vector<Block> Blocks(const Reader& r) {
  std::vector<Block> blocks;
  for (const Element& top : r.SegmentChildren()) {
    if (top.id != 0x1F43B675) continue;
    INT64 clusterTime = static_cast<INT64>(r.UInt(*r.Child(top, 0xE7)));
    for (const Element& group : r.Children(top)) {
      if (group.id != 0xA0) continue;
      Element block = *r.Child(group, 0xA1);
      const BYTE* p = r.Bytes().data() + block.dataOffset;
      // Removes the length marker: 0x81 is track 1. One byte is enough for the few tracks used
      // here.
      UINT64 track = p[0] & 0x7F;
      // Big-endian and signed; without the cast a block before its cluster would land far behind
      // it. The bytes 0xFE 0x0C give -500, not 65036.
      auto rel = static_cast<int16_t>((p[1] << 8) | p[2]);
      blocks.push_back({track, clusterTime + rel, clusterTime, r.Child(group, 0xFB).has_value()});
    }
  }
  return blocks;
}

// Checks the growth of the pin list and the track entry each connection fills in.
TEST(MatroskaMuxer, APinIsAddedForEveryConnectedTrack) {
  TestGraph g;
  HRESULT hr = S_OK;
  auto* muxer = new CMatroskaMuxerFilter(nullptr, &hr);
  CComPtr<IBaseFilter> muxerRef(static_cast<IBaseFilter*>(muxer));
  // A fresh muxer has one free input and the output.
  ASSERT_EQ(2, muxer->GetPinCount());
  EXPECT_STREQ(L"Track 1", muxer->GetPin(0)->Name());
  EXPECT_STREQ(L"Output", muxer->GetPin(1)->Name());

  auto* source = new CScriptSource;
  CComPtr<IBaseFilter> sourceRef(static_cast<IBaseFilter*>(source));
  source->AddStream(SubtitleType({0x12345678, 0, 0, {}}), {});  // a subtitle type outside the table
  source->AddStream(PcmType(), {});
  source->AddStream(WaveType(WAVE_FORMAT_PCM), {});
  source->AddStream(VideoType(FourCCGuid("H264"), FORMAT_VideoInfo, 88), {});
  g.graph->AddFilter(source, L"source");
  g.graph->AddFilter(muxer, L"muxer");
  // A refused type must leave the pin list as it was, so the count stays at 2 and pin 0 can be
  // used by the next stream.
  EXPECT_TRUE(FAILED(g.graph->ConnectDirect(source->GetPin(0), muxer->GetPin(0), nullptr)));
  EXPECT_EQ(2, muxer->GetPinCount());
  for (int i = 1; i < 4; ++i) ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(i), muxer->GetPin(i - 1), nullptr));
  // Three connected inputs, one free input and the output.
  ASSERT_EQ(5, muxer->GetPinCount());
  EXPECT_STREQ(L"Track 4", muxer->GetPin(3)->Name());

  // Track numbers follow the pins; track UIDs are random, non-zero and apart.
  std::set<UINT64> uids;
  for (int i = 0; i < 3; ++i) {
    auto* pin = static_cast<CMatroskaMuxerInputPin*>(muxer->GetPin(i));
    EXPECT_EQ(static_cast<UINT64>(i + 1), pin->GetTrackEntry()->TrackNumber.Value());
    EXPECT_NE(0u, pin->TrackUid());
    uids.insert(pin->TrackUid());
  }
  EXPECT_EQ(3u, uids.size());
  auto* video = static_cast<CMatroskaMuxerInputPin*>(muxer->GetPin(2))->GetTrackEntry();
  // The explicit length of 16 takes in the zero byte that is stored with the codec ID.
  EXPECT_EQ(std::string("V_MS/VFW/FOURCC", 16), std::string(video->CodecID.m_data.begin(), video->CodecID.m_data.end()));
  // The bare BITMAPINFOHEADER: 88 bytes of format block less the 48 in front of it.
  EXPECT_EQ(40u, video->CodecPrivate.m_data.size());
  EXPECT_EQ(240u, video->v.PixelHeight.Value());
  // 400000 units of 100 ns are 40000000 ns, and 10000000 / 400000 gives the 25 frames per second
  // below.
  EXPECT_EQ(40000000u, video->DefaultDuration.Value());
  EXPECT_FLOAT_EQ(25.0f, video->v.FramePerSec.Value());
}

// Drops the stored terminating zero so that the ID compares with a plain string. The ID must not
// be empty, since the end is moved back by one.
std::string CodecOf(const MatroskaWriter::TrackEntry* te) {
  return std::string(te->CodecID.m_data.begin(), te->CodecID.m_data.end() - 1);
}

// Connects one type per row and looks at the track entry; no sample flows.
TEST(MatroskaMuxer, MediaTypesMapToCodecIdsAndPrivateData) {
  struct Case {
    const char* what;
    CMediaType mt;
    std::string codec;
    size_t privateSize;
  };
  // The format block starts with six 32-bit values: 2 channels, 44100 Hz, 16 bits and the sizes of
  // three Vorbis headers, 255, 20 and 3000. The headers themselves follow from byte 24 on, filled
  // with 7.
  std::vector<BYTE> vorbis2(24);
  reinterpret_cast<UINT32*>(vorbis2.data())[0] = 2;
  reinterpret_cast<UINT32*>(vorbis2.data())[1] = 44100;
  reinterpret_cast<UINT32*>(vorbis2.data())[2] = 16;
  reinterpret_cast<UINT32*>(vorbis2.data())[3] = 255;
  reinterpret_cast<UINT32*>(vorbis2.data())[4] = 20;
  reinterpret_cast<UINT32*>(vorbis2.data())[5] = 3000;
  vorbis2.resize(24 + 255 + 20 + 3000, 7);
  CMediaType vorbis;
  vorbis.majortype = MEDIATYPE_Audio;
  vorbis.subtype = kSubtypeVorbis2;
  vorbis.formattype = kFormatVorbis2;
  vorbis.SetFormat(vorbis2.data(), static_cast<ULONG>(vorbis2.size()));

  // Rows come in contrasting pairs. A complete AAC block gets its own codec ID and no private
  // data, while one cut short falls back to A_MS/ACM and keeps its 19 bytes whole. RV10 gets a
  // RealVideo ID only in a VIDEOINFOHEADER; in a VIDEOINFOHEADER2 it is stored as a FOURCC track
  // with the 40-byte bitmap header. RV40's 12 bytes are 100 - 88, and SSA's 13 are the length of
  // its header text.
  std::vector<Case> cases = {
      {"AAC LC", WaveType(0xFF, {0x12, 0x10}), "A_AAC/MPEG2/LC", 0},
      {"AAC main", WaveType(0xFF, {0x0A, 0x10}), "A_AAC/MPEG2/MAIN", 0},
      {"AAC with SBR", WaveType(0xFF, {0x13, 0x10, 0x56, 0xE5, 0x98}), "A_AAC/MPEG4/LC/SBR", 0},
      {"AAC block too short", WaveType(0xFF, {0x12, 0x10}, 48000, 1), "A_MS/ACM", 19},
      {"AC-3", WaveType(0x2000), "A_AC3", 0},
      {"FLAC", WaveType(0xF1AC, {'f', 'L', 'a', 'C'}), "A_FLAC", 4},
      {"MP3", WaveType(0x55), "A_MS/ACM", 18},
      {"RV10 in VIDEOINFOHEADER2", VideoType(FourCCGuid("RV10"), FORMAT_VideoInfo2, 112), "V_MS/VFW/FOURCC", 40},
      {"RV10 in VIDEOINFOHEADER", VideoType(FourCCGuid("RV10"), FORMAT_VideoInfo, 88), "V_REAL/RV10", 0},
      {"RV40 with data", VideoType(FourCCGuid("RV40"), FORMAT_VideoInfo, 100), "V_REAL/RV40", 12},
      {"Vorbis headers", vorbis, "A_VORBIS", 1 + 2 + 1 + 255 + 20 + 3000},
      {"SubRip", SubtitleType(kSubtypeUtf8), "S_TEXT/UTF8", 0},
      {"SSA with header", SubtitleType({0x3020560F, 0x255A, 0x4DDC, {0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A}},
                                       "[Script Info]"),
       "S_TEXT/SSA", 13},
  };
  for (Case& c : cases) {
    // A new graph and muxer for each row, because a connection changes the muxer's pins.
    TestGraph g;
    HRESULT hr = S_OK;
    auto* muxer = new CMatroskaMuxerFilter(nullptr, &hr);
    CComPtr<IBaseFilter> muxerRef(static_cast<IBaseFilter*>(muxer));
    auto* source = new CScriptSource;
    CComPtr<IBaseFilter> sourceRef(static_cast<IBaseFilter*>(source));
    source->AddStream(c.mt, {});
    g.graph->AddFilter(source, L"source");
    g.graph->AddFilter(muxer, L"muxer");
    ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(0), muxer->GetPin(0), nullptr)) << c.what;
    auto* te = static_cast<CMatroskaMuxerInputPin*>(muxer->GetPin(0))->GetTrackEntry();
    EXPECT_EQ(c.codec, CodecOf(te)) << c.what;
    EXPECT_EQ(c.privateSize, te->CodecPrivate.m_data.size()) << c.what;
    // With SBR the core is coded at half the rate that is played, so the two frequencies differ.
    if (std::string(c.what) == "AAC with SBR") {
      EXPECT_FLOAT_EQ(24000.0f, te->a.SamplingFrequency.Value());
      EXPECT_FLOAT_EQ(48000.0f, te->a.OutputSamplingFrequency.Value());
    }
    if (std::string(c.what) == "Vorbis headers") {
      const auto& p = te->CodecPrivate.m_data;
      // Xiph lacing: the packet count minus one, then the sizes of all packets but the last. A
      // size is a run of 255s closed by a smaller byte, so 255 itself needs 255 and 0, while 20 is
      // one byte. The size of the third header follows from what is left.
      EXPECT_EQ((std::vector<BYTE>{2, 255, 0, 20}), std::vector<BYTE>(p.begin(), p.begin() + 4));
      EXPECT_EQ(2u, te->a.Channels.Value());
      EXPECT_EQ(16u, te->a.BitDepth.Value());
    }
  }
}

// Checks the order of the elements, the space reserved for the seek index, the cluster boundaries,
// the duration and the cues, once without and once with an expected duration.
TEST(MatroskaMuxer, TheFileLayoutFillsTheReserveExactly) {
  struct Case {
    REFERENCE_TIME duration;
    UINT64 reservePayload, reserveTotal;
  };
  // The reserve has 20 bytes per entry, one entry per second and 5 more. A minute gives 65 * 20 =
  // 1300, plus 1 ID byte and 2 length bytes, 1303. A duration of 0 is treated as a day: 86405 * 20
  // = 1728100, plus 1 and 3, 1728104.
  for (const Case& c : {Case{0, 1728100, 1728104}, Case{600000000, 1300, 1303}}) {
    MuxRun run = Mux({{PcmType(), {At(0, 100), At(500, 600), At(1000, 1100), At(1001, 1100), At(7000, 7100)}}},
                     c.duration);
    Reader r(run.bytes);
    UINT64 dataStart = 0;
    auto top = r.SegmentChildren(&dataStart);
    ASSERT_GE(top.size(), 6u);
    // The 24-byte EBML header, then the Segment of unknown size.
    EXPECT_EQ((std::vector<BYTE>{0x1A, 0x45, 0xDF, 0xA3, 0x93, 0x42, 0x82, 0x88}),
              std::vector<BYTE>(run.bytes.begin(), run.bytes.begin() + 8));
    // 24 bytes of EBML header, 4 of Segment ID and 8 of length.
    EXPECT_EQ(36u, dataStart);
    EXPECT_EQ(0x114D9B74u, top[0].id);
    // The rest of the reserve is a Void element. If the index filled the reserve by itself there
    // would be none, and its own end counts.
    UINT64 afterIndex = top[1].id == 0xEC ? top[1].End() : top[0].End();
    EXPECT_EQ(dataStart + c.reserveTotal, afterIndex) << c.duration;
    size_t infoIndex = top[1].id == 0xEC ? 2 : 1;
    EXPECT_EQ(0x1549A966u, top[infoIndex].id);
    EXPECT_EQ(0x1654AE6Bu, top[infoIndex + 1].id);
    EXPECT_EQ(0x1254C367u, top.back().id);

    // Seek entries point at the elements.
    for (const Element& seek : r.Children(top[0])) {
      // Positions count from the Segment's payload, so dataStart is added before the jump.
      UINT64 pos = r.UInt(*r.Child(seek, 0x53AC));
      Element target = *r.At(dataStart + pos);
      Element idElement = *r.Child(seek, 0x53AB);
      EXPECT_EQ(r.UInt(idElement), target.id);
    }

    // Blocks at 0, 500 and 1000 ms share cluster 0; 1001 opens cluster 1000;
    // the silence up to 7000 leaves no empty clusters.
    auto blocks = Blocks(r);
    ASSERT_EQ(5u, blocks.size());
    std::vector<INT64> clusters, times;
    for (const Block& b : blocks) {
      clusters.push_back(b.clusterMs);
      times.push_back(b.timeMs);
    }
    // The block at 7000 belongs to cluster 6000, not 7000: a cluster still takes a block exactly
    // 1000 ms after its start, and 7000 - 6000 is just that.
    EXPECT_EQ((std::vector<INT64>{0, 0, 0, 1000, 6000}), clusters);
    EXPECT_EQ((std::vector<INT64>{0, 500, 1000, 1001, 7000}), times);
    int clusterCount = 0;
    for (const Element& e : top) clusterCount += e.id == 0x1F43B675;
    EXPECT_EQ(3, clusterCount);

    // Audio only: the cues follow track 1, one per cluster, without a block
    // number for a cluster's first block.
    Element info = top[infoIndex];
    float duration = r.Float(*r.Child(info, 0x4489));
    // With an expected minute the recording ends far earlier: the duration
    // becomes the last block's start + 1 ms.
    EXPECT_FLOAT_EQ(c.duration ? 7001.0f : 7100.0f, duration);
    for (const Element& e : top) {
      if (e.id != 0x1C53BB6B) continue;
      auto points = r.Children(e);
      ASSERT_EQ(3u, points.size());
      Element ctp = *r.Child(points[0], 0xB7);
      EXPECT_EQ(1u, r.UInt(*r.Child(ctp, 0xF7)));
      EXPECT_FALSE(r.Child(ctp, 0x5387).has_value());
    }
  }
}

// A stream that starts before zero is moved as a whole, so -200 and -100 become 0 and 100. A late
// start is kept: 3000 stays 3000 and the gap before it is not closed.
TEST(MatroskaMuxer, FirstBlockOffsets) {
  auto firstTimes = [](REFERENCE_TIME firstMs) {
    MuxRun run = Mux({{PcmType(), {At(firstMs, firstMs + 100), At(firstMs + 100, firstMs + 200)}}});
    std::vector<INT64> times;
    for (const Block& b : Blocks(Reader(run.bytes))) times.push_back(b.timeMs);
    return times;
  };
  EXPECT_EQ((std::vector<INT64>{0, 100}), firstTimes(-200));
  EXPECT_EQ((std::vector<INT64>{3000, 3100}), firstTimes(3000));
}

// The subtitle stream is connected but silent. The muxer has to write audio clusters without
// waiting for it and still store the subtitle at its own time later.
TEST(MatroskaMuxer, ALateSubtitleNeverDelaysAudio) {
  std::vector<ScriptSample> audio;
  for (int i = 0; i < 100; ++i) audio.push_back(At(i * 100, i * 100 + 100));
  ScriptSample subtitle = At(500, 2000);
  subtitle.data.assign({'h', 'i'});
  bool clustersWhileSilent = false;
  MuxRun run = Mux({{PcmType(), audio}, {SubtitleType(kSubtypeUtf8), {subtitle}, 0}}, 0, -1,
                   [&](CMatroskaMuxerFilter*, qmvtest::CStreamSinkFilter* sink) {
                     // Polls for up to about 20 seconds. The gate opens only after this callback
                     // returns, so a cluster found here proves that the audio did not wait.
                     for (int i = 0; i < 2000 && !clustersWhileSilent; ++i) {
                       auto bytes = sink->Stream().Bytes();
                       // The file is still growing. The Segment's unknown size and Range's stop at
                       // an incomplete element make it readable anyway.
                       Reader r(bytes);
                       for (const Element& e : r.SegmentChildren()) clustersWhileSilent |= e.id == 0x1F43B675;
                       if (!clustersWhileSilent) Sleep(10);
                     }
                   });
  EXPECT_TRUE(clustersWhileSilent);
  auto blocks = Blocks(Reader(run.bytes));
  // The subtitle is the second stream, hence track 2.
  auto sub = std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.track == 2; });
  ASSERT_NE(blocks.end(), sub);
  EXPECT_EQ(500, sub->timeMs);
}

// A block's offset is a signed 16-bit number, so a block more than 32768 ms before its cluster
// cannot be expressed. A subtitle at 1000 ms that comes when the clusters are past 40 seconds
// therefore needs a cluster with its own time.
TEST(MatroskaMuxer, ASubtitleFarBehindItsClusterGetsAClusterOfItsOwn) {
  std::vector<ScriptSample> audio;
  for (int i = 0; i < 50; ++i) audio.push_back(At(i * 1000, i * 1000 + 1000));
  ScriptSample subtitle = At(1000, 3000);
  // Gated until all audio is queued: it reaches the muxer 40 s late.
  MuxRun run = Mux({{PcmType(), audio}, {SubtitleType(kSubtypeUtf8), {subtitle}, 0}}, 0, -1,
                   [&](CMatroskaMuxerFilter* muxer, qmvtest::CStreamSinkFilter*) {
                     LONGLONG pos = 0;
                     // Holds the gate shut until the muxer's position has reached 45 seconds, or
                     // for about 10 seconds at most.
                     for (int i = 0; i < 2000 && pos < 45 * 10000000LL; ++i) {
                       static_cast<IMediaSeeking*>(muxer)->GetCurrentPosition(&pos);
                       Sleep(5);
                     }
                   });
  auto blocks = Blocks(Reader(run.bytes));
  auto sub = std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.track == 2; });
  ASSERT_NE(blocks.end(), sub);
  EXPECT_EQ(1000, sub->timeMs);
  EXPECT_EQ(1000, sub->clusterMs);
  // 50 audio blocks and the subtitle: nothing was dropped on either side.
  EXPECT_EQ(51u, blocks.size());
}

// The same delay with a start below zero. The cluster cannot take the subtitle's own time, because
// cluster times are unsigned, so it sits at 0 and the block carries a negative offset.
TEST(MatroskaMuxer, ASubtitleBeforeZeroFarBehindItsClusterGetsAClusterAtZero) {
  std::vector<ScriptSample> audio;
  for (int i = 0; i < 50; ++i) audio.push_back(At(i * 1000, i * 1000 + 1000));
  ScriptSample subtitle = At(-500, 1500);
  MuxRun run = Mux({{PcmType(), audio}, {SubtitleType(kSubtypeUtf8), {subtitle}, 0}}, 0, -1,
                   [&](CMatroskaMuxerFilter* muxer, qmvtest::CStreamSinkFilter*) {
                     LONGLONG pos = 0;
                     for (int i = 0; i < 2000 && pos < 45 * 10000000LL; ++i) {
                       static_cast<IMediaSeeking*>(muxer)->GetCurrentPosition(&pos);
                       Sleep(5);
                     }
                   });
  auto blocks = Blocks(Reader(run.bytes));
  auto sub = std::find_if(blocks.begin(), blocks.end(), [](const Block& b) { return b.track == 2; });
  ASSERT_NE(blocks.end(), sub);
  // The cluster is held at 0 while the block goes before it: (-5000000 + 5000) / 10000 is -499.5,
  // cut to -499.
  EXPECT_EQ(0, sub->clusterMs);
  // Milliseconds are (start + 5000) / 10000, truncated toward zero.
  EXPECT_EQ((-500 * 10000LL + 5000) / 10000, sub->timeMs);
  for (const Block& b : blocks) EXPECT_GE(b.clusterMs, 0);
}

// An expected duration that is far too short must not cost entries or damage what follows the
// reserve.
TEST(MatroskaMuxer, MoreClustersThanTheReserveHoldsKeepTheFileValid) {
  std::vector<ScriptSample> audio;
  for (int i = 0; i < 60; ++i) audio.push_back(At(i * 1000, i * 1000 + 1000));
  // An expected second reserves room for 6 entries; 60 clusters follow.
  MuxRun run = Mux({{PcmType(), audio}}, 10000000);
  Reader r(run.bytes);
  UINT64 dataStart = 0;
  auto top = r.SegmentChildren(&dataStart);
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(0x114D9B74u, top[0].id);
  // One ID byte, one length byte and 6 entries of 20 bytes: the reserve is 122 bytes long.
  UINT64 reserveEnd = dataStart + 1 + 1 + (1 + 5) * 20;
  // However many clusters follow, the first index and its filler must end exactly here, since the
  // next element starts at this byte.
  EXPECT_EQ(reserveEnd, (top[1].id == 0xEC ? top[1] : top[0]).End());
  // The reserve's index points at a second one at the end, listing every
  // cluster.
  std::optional<Element> second;
  for (const Element& seek : r.Children(top[0])) {
    // An entry with the seek index's own ID is the link to the second index.
    if (r.UInt(*r.Child(seek, 0x53AB)) == 0x114D9B74) second = r.At(dataStart + r.UInt(*r.Child(seek, 0x53AC)));
  }
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(0x114D9B74u, second->id);
  // A cluster spans up to 1000 ms of block times: the blocks at 0 and 1000
  // share the first, every later block opens its own.
  int clusterEntries = 0;
  for (const Element& seek : r.Children(*second)) clusterEntries += r.UInt(*r.Child(seek, 0x53AB)) == 0x1F43B675;
  EXPECT_EQ(59, clusterEntries);
  // Checked apart from the index: the blocks themselves are complete too.
  EXPECT_EQ(60u, Blocks(r).size());
}

TEST(MatroskaMuxer, AFailingWriteAbortsWithItsResult) {
  std::vector<ScriptSample> audio;
  for (int i = 0; i < 50; ++i) audio.push_back(At(i * 1000, i * 1000 + 1000));
  // The limit lies 60 bytes past the reserve, which ends at 36 + 1728104 = 1728140, so writing
  // fails soon after it.
  MuxRun run = Mux({{PcmType(), audio}}, 0, 1728200);
  EXPECT_TRUE(run.aborted);
  // The stream's own error has to arrive as the abort code, not a general failure.
  EXPECT_EQ(STG_E_MEDIUMFULL, run.abortCode);
}

// A block's place in a cluster comes from its start time, so a sample without times cannot be
// stored and ends the run with an error.
TEST(MatroskaMuxer, SamplesWithoutTimesAbortTheGraph) {
  ScriptSample untimed = At(0, 100);
  // Takes the times away while the rest of the sample stays ordinary, so the missing times alone
  // cause the abort.
  untimed.times = ScriptSample::kNone;
  MuxRun run = Mux({{PcmType(), {untimed}}});
  EXPECT_TRUE(run.aborted);
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, run.abortCode);
}

}  // namespace
