// Our Matroska files against the outside tools: streams demuxed by
// libavformat from files that ffmpeg and mkvmerge made are muxed by our
// filter; ffprobe, mkvmerge and libavformat then read the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/MediaTypeNames.h"
#include "common/SubtitleInfo.h"
#include "filters/internal/matroska/MatroskaMuxer.h"
#include "filters/internal/testing/AvTestMedia.h"
#include "filters/internal/testing/SampleSink.h"
#include "filters/internal/testing/ScriptSource.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"

namespace {

namespace fs = std::filesystem;
using qmvtest::AvFileInfo;
using qmvtest::AvStreamInfo;
using qmvtest::ScriptSample;

// These five values are matched against the muxer's own type checks, so SrtType and VorbisType
// depend on them digit for digit.
constexpr GUID kOracleMediaTypeSubtitle = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
constexpr GUID kOracleFormatSubtitleInfo = {0xA33D2F7D, 0x96BC, 0x4337, {0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9}};
constexpr GUID kOracleSubtypeUtf8 = {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
constexpr GUID kOracleSubtypeVorbis2 = {0x8D2FD10B, 0x5841, 0x4A6B, {0x89, 0x05, 0x58, 0x8F, 0xEC, 0x1A, 0xDE, 0xD9}};
constexpr GUID kOracleFormatVorbis2 = {0xB36E107F, 0xA938, 0x4387, {0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73}};

// The path is the same on every run, and nothing in this file deletes what is written there.
fs::path Temp(const char* name) { return fs::temp_directory_path() / name; }

// A stream to mux: its DirectShow type and its packets as samples.
struct Input {
  std::string codec;  // what ffprobe must call it
  CMediaType mt;
  std::vector<ScriptSample> samples;
};

// Turns time-base ticks into 100 ns units. Multiplying before dividing keeps the fraction of a
// tick: 3600 ticks of 1/90000 s give 36000000000 / 90000 = 400000, which is 40 ms. The division
// truncates toward zero, for negative times too.
REFERENCE_TIME ToUnits(int64_t ts, const AvStreamInfo& s) {
  return ts * 10000000LL * s.timeBaseNum / s.timeBaseDen;
}

// Keeps the packets of one stream in the order the demuxer gave them. The final comparison relies
// on that order, since it pairs sample i with packet i of the file read back.
std::vector<ScriptSample> Samples(const AvFileInfo& in, int stream) {
  std::vector<ScriptSample> out;
  const AvStreamInfo& s = in.streams[static_cast<size_t>(stream)];
  for (const auto& p : in.packets) {
    if (p.stream != stream) continue;
    ScriptSample x;
    // Every stream starts at 0, so that no stream's first time moves the others.
    x.start = ToUnits(p.pts - (s.startTime != INT64_MIN ? s.startTime : 0), s);
    // A packet without a duration still gets a stop one unit after its start, so no sample has an
    // empty time span.
    x.stop = x.start + std::max<REFERENCE_TIME>(ToUnits(p.duration, s), 1);
    x.syncPoint = p.key;
    x.data = p.data;
    out.push_back(x);
  }
  return out;
}

// Builds a WAVEFORMATEX with the codec's private bytes directly behind it, which is where cbSize
// says they are.
CMediaType WaveType(WORD tag, const AvStreamInfo& s, const std::vector<BYTE>& extra) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  // A wave subtype is the format tag placed in the first field of a fixed GUID, so tag 0x2000
  // gives 00002000-0000-0010-8000-00AA00389B71.
  mt.subtype = {tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  mt.formattype = FORMAT_WaveFormatEx;
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extra.size());
  WORD bits = static_cast<WORD>(tag == WAVE_FORMAT_PCM ? 16 : 0);
  // Byte rate and block size are worked out as for 16-bit samples whatever the tag is: 44100 Hz in
  // stereo gives 176400 and 4.
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(block.data());
  *wfe = {tag, static_cast<WORD>(s.channels), static_cast<DWORD>(s.sampleRate),
          static_cast<DWORD>(s.sampleRate * s.channels * 2), static_cast<WORD>(s.channels * 2), bits,
          static_cast<WORD>(extra.size())};
  if (!extra.empty()) std::memcpy(block.data() + sizeof(WAVEFORMATEX), extra.data(), extra.size());
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  // CBaseMuxerInputPin::Receive treats each sample of uncompressed audio as a sync point, while
  // for compressed audio it goes by the sample's own flag.
  mt.bTemporalCompression = tag != WAVE_FORMAT_PCM;
  return mt;
}

// Xiph-laced Vorbis headers into the second Vorbis format block.
CMediaType VorbisType(const AvStreamInfo& s) {
  const auto& x = s.extradata;
  std::vector<size_t> sizes;
  // Byte 0 holds the number of headers less one, and the laced sizes start right after it.
  size_t pos = 1;
  for (int i = 0; i < 2; ++i) {
    // A laced size is the sum of the bytes up to and including the first one below 255: 255, 45 is
    // 300, and 255, 0 is exactly 255.
    size_t n = 0;
    while (x[pos] == 255) n += x[pos++];
    n += x[pos++];
    sizes.push_back(n);
  }
  // Only two sizes are stored. The third header takes what is left once pos has passed the sizes
  // and the first two headers are counted off.
  sizes.push_back(x.size() - pos - sizes[0] - sizes[1]);
  // Six 32-bit fields: channels, sample rate, bits per sample and the three header sizes. The
  // headers themselves follow without lacing, in their original order.
  std::vector<BYTE> block(24);
  auto* v = reinterpret_cast<UINT32*>(block.data());
  v[0] = static_cast<UINT32>(s.channels);
  v[1] = static_cast<UINT32>(s.sampleRate);
  v[2] = 16;
  for (int i = 0; i < 3; ++i) v[3 + i] = static_cast<UINT32>(sizes[static_cast<size_t>(i)]);
  block.insert(block.end(), x.begin() + static_cast<long>(pos), x.end());
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = kOracleSubtypeVorbis2;
  mt.formattype = kOracleFormatVorbis2;
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

// A plain VIDEOINFOHEADER has no place for the parameter sets, so they reach the muxer only inside
// the samples, with their start codes. This type is also why the test expects the V_MS/VFW/FOURCC
// codec ID.
CMediaType H264Type(const AvStreamInfo& s) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = FourCCGuid("H264");
  mt.formattype = FORMAT_VideoInfo;
  VIDEOINFOHEADER vih{};
  // 400000 units of 100 ns are 40 ms, the frame time of the 25 fps clip the test makes.
  vih.AvgTimePerFrame = 400000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = s.width;
  vih.bmiHeader.biHeight = s.height;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
  mt.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
  mt.bTemporalCompression = TRUE;
  return mt;
}

CMediaType SrtType() {
  CMediaType mt;
  mt.majortype = kOracleMediaTypeSubtitle;
  mt.subtype = kOracleSubtypeUtf8;
  mt.formattype = kOracleFormatSubtitleInfo;
  SUBTITLEINFO si{};
  mt.SetFormat(reinterpret_cast<BYTE*>(&si), sizeof(si));
  return mt;
}

// Runs source, muxer and file writer as one graph until the writer has finished. An ASSERT in here
// leaves only this function: the calling test goes on and then fails on the file it reads.
void MuxToFile(std::vector<Input>& inputs, const fs::path& out) {
  qmvtest::TestGraph g;
  auto* source = new qmvtest::CScriptSource;
  // The raw pointer is kept for calls that IBaseFilter does not have, while the smart pointer
  // holds the reference that keeps the filter alive.
  CComPtr<IBaseFilter> sourceRef(static_cast<IBaseFilter*>(source));
  // Streams are added in input order, so source pin i carries inputs[i].
  for (Input& in : inputs) source->AddStream(in.mt, in.samples);
  HRESULT hr = S_OK;
  auto* muxer = new CMatroskaMuxerFilter(nullptr, &hr);
  CComPtr<IBaseFilter> muxerRef(static_cast<IBaseFilter*>(muxer));
  CComPtr<IBaseFilter> writer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)));
  CComQIPtr<IFileSinkFilter> sink(writer);
  ASSERT_EQ(S_OK, sink->SetFileName(out.wstring().c_str(), nullptr));
  g.graph->AddFilter(source, L"source");
  g.graph->AddFilter(muxer, L"muxer");
  g.graph->AddFilter(writer, L"writer");
  // Pin i of the muxer is looked up only after pin i - 1 is connected, because a muxer built like
  // CBaseMuxerFilter adds a free input only when the last free one is taken. ConnectDirect keeps
  // other filters from being put in between.
  for (size_t i = 0; i < inputs.size(); ++i)
    ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(static_cast<int>(i)), muxer->GetPin(static_cast<int>(i)),
                                           nullptr))
        << inputs[i].codec;
  // The index is worked out after the inputs are connected, since the pin count grows with them.
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(muxer->GetPin(muxer->GetPinCount() - 1),
                                         qmvtest::FindPin(writer, PINDIR_INPUT), nullptr));
  ASSERT_EQ(S_OK, g.control->Run());
  // Completion has to arrive before Stop, so that the whole file is written by the normal end of
  // the streams and not by a stop in the middle.
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE, 60000));
  g.control->Stop();
}

// Returns what the tool prints, JSON or not: the ffprobe call asks for CSV. Error output is
// dropped so that messages cannot mix with the text being searched.
std::string Json(const std::string& command) { return qmvtest::RunProgram(command + " 2>/dev/null"); }

TEST(MatroskaOracle, FilesFromFfmpegAndMkvmergeReadBackWithTheirPacketsAndTimes) {
  // Inputs: H.264 in MPEG-TS (start codes), AAC in MP4, AC-3, FLAC, PCM,
  // Vorbis, and SubRip from a file mkvmerge made.
  fs::path ts = Temp("video.ts"), m4a = Temp("aac.m4a"), ac3 = Temp("audio.ac3"), flac = Temp("audio.flac"),
           wav = Temp("audio.wav"), ogg = Temp("audio.ogg"), srt = Temp("subs.srt"), mkv = Temp("subs.mkv");
  // At 25 fps, -g 25 puts key frames at most one second apart, which the seek checks at the end
  // rely on. With -bf 0 there are no B-frames, so decoding and presentation order agree and
  // decoding times can stand in for presentation times.
  ASSERT_TRUE(qmvtest::MakeWithFfmpeg(
      "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p", ts));
  const char* tone = "-f lavfi -i sine=frequency=440:duration=4 -ac 2 ";
  ASSERT_TRUE(qmvtest::MakeWithFfmpeg(std::string(tone) + "-c:a aac", m4a));
  ASSERT_TRUE(qmvtest::MakeWithFfmpeg(std::string(tone) + "-c:a ac3", ac3));
  ASSERT_TRUE(qmvtest::MakeWithFfmpeg(std::string(tone) + "-c:a flac", flac));
  ASSERT_TRUE(qmvtest::MakeWithFfmpeg(std::string(tone) + "-c:a pcm_s16le", wav));
  ASSERT_TRUE(qmvtest::MakeWithFfmpeg(std::string(tone) + "-c:a libvorbis", ogg));
  {
    // The inner scope closes the file, so its text is flushed before mkvmerge opens it. The second
    // cue has two lines, to see that a line break within a cue survives.
    std::ofstream out(srt);
    out << "1\n00:00:00,500 --> 00:00:01,500\nFirst line\n\n2\n00:00:02,000 --> 00:00:03,250\nSecond\nline\n";
  }
  int code = -1;
  qmvtest::RunProgram("mkvmerge -q -o '" + mkv.string() + "' '" + srt.string() + "' 2>&1", &code);
  // mkvmerge exits with 2 on an error and with 1 on mere warnings, so warnings are let through.
  ASSERT_NE(2, code);

  // The order here becomes the stream order of the output. The checks pair both by index, and the
  // seek test takes stream 0 to be the video.
  std::vector<Input> inputs;
  AvFileInfo video = qmvtest::ReadWithAvformat(ts);
  ASSERT_TRUE(video.opened);
  inputs.push_back({"h264", H264Type(video.streams[0]), Samples(video, 0)});
  AvFileInfo aac = qmvtest::ReadWithAvformat(m4a);
  inputs.push_back({"aac", WaveType(WAVE_FORMAT_RAW_AAC1, aac.streams[0], aac.streams[0].extradata), Samples(aac, 0)});
  AvFileInfo a3 = qmvtest::ReadWithAvformat(ac3);
  inputs.push_back({"ac3", WaveType(0x2000, a3.streams[0], {}), Samples(a3, 0)});
  AvFileInfo fl = qmvtest::ReadWithAvformat(flac);
  // The FLAC private data is the stream marker, then a metadata block header: 0x80 flags the last
  // block with type 0, STREAMINFO, and 0, 0, 34 is its length. The demuxer's extradata supplies
  // the 34 bytes themselves.
  std::vector<BYTE> flacPrivate = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  flacPrivate.insert(flacPrivate.end(), fl.streams[0].extradata.begin(), fl.streams[0].extradata.end());
  inputs.push_back({"flac", WaveType(0xF1AC, fl.streams[0], flacPrivate), Samples(fl, 0)});
  AvFileInfo pcm = qmvtest::ReadWithAvformat(wav);
  inputs.push_back({"pcm_s16le", WaveType(WAVE_FORMAT_PCM, pcm.streams[0], {}), Samples(pcm, 0)});
  AvFileInfo vorbis = qmvtest::ReadWithAvformat(ogg);
  inputs.push_back({"vorbis", VorbisType(vorbis.streams[0]), Samples(vorbis, 0)});
  AvFileInfo subs = qmvtest::ReadWithAvformat(mkv);
  ASSERT_TRUE(subs.opened);
  inputs.push_back({"subrip", SrtType(), Samples(subs, 0)});
  // An empty stream would pass the packet loop without checking anything, and samples[0] is read
  // further down.
  for (Input& in : inputs) ASSERT_FALSE(in.samples.empty()) << in.codec;

  fs::path out = Temp("ours.mkv");
  MuxToFile(inputs, out);

  // ffprobe: the codecs and the duration.
  std::string probe = Json("ffprobe -v error -show_entries stream=codec_name:format=duration -of csv=p=0 '" +
                           out.string() + "'");
  // The names are looked for anywhere in the output, so this shows that each codec is present but
  // not on which stream.
  for (Input& in : inputs) EXPECT_NE(std::string::npos, probe.find(in.codec)) << in.codec << "\n" << probe;
  // mkvmerge identifies every track.
  std::string ident = Json("mkvmerge -J '" + out.string() + "'");
  // The searched strings include mkvmerge's spacing after the colon.
  EXPECT_NE(std::string::npos, ident.find("\"recognized\": true")) << ident;
  for (const char* codec : {"A_AAC", "A_AC3", "A_FLAC", "A_PCM/INT/LIT", "A_VORBIS", "S_TEXT/UTF8", "V_MS/VFW/FOURCC"})
    EXPECT_NE(std::string::npos, ident.find(codec)) << codec;
  EXPECT_NE(std::string::npos, ident.find("\"errors\": []")) << ident;

  // libavformat: every packet's bytes and its time to the millisecond.
  AvFileInfo back = qmvtest::ReadWithAvformat(out);
  ASSERT_TRUE(back.opened);
  ASSERT_EQ(inputs.size(), back.streams.size());
  // The first block written (the earliest, AAC's priming at -22 ms) moves
  // every time so that the file starts at 0.
  int64_t offset = 0;
  // Starting from 0 means that only a negative first time shifts the file. A start of -232199
  // gives (-232199 + 5000) / 10000 = -22, as the division drops the fraction of -22.7.
  for (Input& in : inputs) offset = std::min<int64_t>(offset, (in.samples[0].start + 5000) / 10000);
  EXPECT_EQ(-22, offset);
  for (size_t s = 0; s < inputs.size(); ++s) {
    std::vector<const qmvtest::AvPacketInfo*> packets;
    for (const auto& p : back.packets)
      if (p.stream == static_cast<int>(s)) packets.push_back(&p);
    // The loop below indexes both lists with the same i, so a differing count has to end the test
    // here.
    ASSERT_EQ(inputs[s].samples.size(), packets.size()) << inputs[s].codec;
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(inputs[s].samples[i].data, packets[i]->data) << inputs[s].codec << " " << i;
      // A track in VfW compatibility mode has decoding times only.
      int64_t time = packets[i]->pts != INT64_MIN ? packets[i]->pts : packets[i]->dts;
      // Subtracting the negative offset moves times later: a sample at 0 is expected at 0 + 22 =
      // 22 ms.
      int64_t start = inputs[s].samples[i].start;
      // Milliseconds are (start + 5000) / 10000, truncated toward zero.
      EXPECT_EQ((start + 5000) / 10000 - offset, time)
          << inputs[s].codec << " " << i;
    }
  }
  // The duration: the latest end of a block.
  REFERENCE_TIME end = 0;
  for (Input& in : inputs)
    for (const ScriptSample& x : in.samples) end = std::max(end, (x.stop + 5000) / 10000 - offset);
  // The left side is in milliseconds and libavformat's duration in microseconds, so both are
  // brought to seconds. The tolerance of 0.002 is 2 ms.
  EXPECT_NEAR(static_cast<double>(end) / 1000, static_cast<double>(back.duration) / 1e6, 0.002);

  // Seeking by the cues lands on a key frame of the video at or before the
  // target.
  for (int64_t target : {1500, 3100}) {
    // The target is in the file's own milliseconds, after the shift by the offset.
    auto seek = qmvtest::SeekAndRead(out, 0, target);
    ASSERT_TRUE(seek.found) << target;
    EXPECT_TRUE(seek.key);
    EXPECT_LE(seek.pts, target);
    // Key frames are at most 1000 ms apart, and 100 ms are added as slack. For the target 1500 a
    // key frame at 1022 ms passes, being above 400, whereas one from a whole interval earlier, at
    // 22 ms, fails.
    EXPECT_GT(seek.pts, target - 1100);
  }
}

}  // namespace
