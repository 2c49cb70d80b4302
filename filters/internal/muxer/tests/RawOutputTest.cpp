/*
 * Checks the files that come out of a muxer's raw outputs, one format at a time. Each test builds
 * a media type whose format block carries what the file header needs, scripts the samples, and has
 * RunRaw push them through a muxer into the system's file writer. The result is compared byte by
 * byte where the layout is fixed, and most formats are also opened with libavformat or libsndfile,
 * so that an independent reader has to agree. The files live in the temporary directory under
 * fixed names.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/SubtitleInfo.h"
#include "filters/internal/muxer/BaseMuxer.h"
#include "filters/internal/testing/AvTestMedia.h"
#include "filters/internal/testing/SampleSink.h"
#include "filters/internal/testing/ScriptSource.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"

namespace {

namespace fs = std::filesystem;
using qmvtest::AvFileInfo;
using qmvtest::CScriptSource;
using qmvtest::ScriptSample;
using qmvtest::TestGraph;

DEFINE_GUID(CLSID_PlainMuxer, 0x7E57AEAD, 0x0011, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x11);
constexpr GUID kRawMediaTypeSubtitle = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
constexpr GUID kSubtypeUtf8 = {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
constexpr GUID kSubtypeAss = {0x326444F7, 0x686F, 0x47FF, {0xA4, 0xB2, 0xC8, 0xC9, 0x63, 0x07, 0xB4, 0xC2}};
constexpr GUID kSubtypeSsa = {0x3020560F, 0x255A, 0x4DDC, {0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A}};
constexpr GUID kSubtypeVobSub = {0xF7239E31, 0x9599, 0x4E43, {0x8D, 0xD5, 0xFB, 0xAF, 0x75, 0xCF, 0x37, 0xF1}};
constexpr GUID kSubtypeDvdLpcm = {0xE06D8032, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};

class PlainMuxer : public CBaseMuxerFilter {
 public:
  PlainMuxer() : CBaseMuxerFilter(nullptr, &m_hr, CLSID_PlainMuxer) {}
  void InitMuxing() override {}
  HRESULT m_hr = S_OK;
};

// Binary mode keeps the carriage returns, which the tests compare. A file that cannot be opened
// reads as an empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Times are in units of 100 ns: 10000000 is one second.
ScriptSample Text(REFERENCE_TIME start, REFERENCE_TIME stop, const std::string& text) {
  ScriptSample s;
  s.start = start;
  s.stop = stop;
  s.data.assign(text.begin(), text.end());
  return s;
}

// Lays out the format block as a SUBTITLEINFO followed directly by the header text, with dwOffset
// pointing at that text. The vector starts zeroed, which terminates the language and the track
// name. lang needs at least three characters, and name must fit TrackName with its terminator.
CMediaType SubtitleType(const GUID& subtype, const std::string& header, const char* lang = "eng",
                        const char16_t* name = u"") {
  CMediaType mt;
  mt.majortype = kRawMediaTypeSubtitle;
  mt.subtype = subtype;
  mt.formattype = GUID_NULL;
  std::vector<BYTE> block(sizeof(SUBTITLEINFO) + header.size());
  auto* si = reinterpret_cast<SUBTITLEINFO*>(block.data());
  si->dwOffset = sizeof(SUBTITLEINFO);
  std::memcpy(si->IsoLang, lang, 3);
  for (int i = 0; name[i]; ++i) si->TrackName[i] = name[i];
  std::memcpy(block.data() + sizeof(SUBTITLEINFO), header.data(), header.size());
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return mt;
}

// Runs one stream through a muxer and writes its raw output to `path`.
void RunRaw(const CMediaType& mt, std::vector<ScriptSample> script, const fs::path& path) {
  TestGraph g;
  auto* source = new CScriptSource;
  CComPtr<IBaseFilter> sourceRef(source);
  source->AddStream(mt, std::move(script));
  auto* muxer = new PlainMuxer;
  CComPtr<IBaseFilter> muxerRef(muxer);
  CComPtr<IBaseFilter> writer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)));
  CComQIPtr<IFileSinkFilter> sink(writer);
  ASSERT_EQ(S_OK, sink->SetFileName(path.wstring().c_str(), nullptr));
  ASSERT_EQ(S_OK, g.graph->AddFilter(source, L"source"));
  ASSERT_EQ(S_OK, g.graph->AddFilter(muxer, L"muxer"));
  ASSERT_EQ(S_OK, g.graph->AddFilter(writer, L"writer"));
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(source->GetPin(0), muxer->GetPin(0), nullptr));
  // Connecting the first input has added a second pair, so the pins are two inputs, the main
  // output, and then the raw output of input 1 at index 3. The main output stays unconnected.
  ASSERT_STREQ(L"~Output 1", muxer->GetPin(3)->Name());
  ASSERT_EQ(S_OK, g.graph->ConnectDirect(muxer->GetPin(3), qmvtest::FindPin(writer, PINDIR_INPUT), nullptr));
  ASSERT_EQ(S_OK, g.control->Run());
  // The file writer is the only renderer here, so completion means it has seen the end of the
  // stream. The graph is stopped before the caller opens the file.
  ASSERT_TRUE(g.WaitForEvent(EC_COMPLETE));
  g.control->Stop();
}

TEST(RawOutput, SubRipEntriesAreNumberedByPacketIndex) {
  fs::path path = fs::temp_directory_path() / "out.srt";
  // The blank second text is trimmed to nothing and gets no entry, yet it uses up its number, so
  // the third text is numbered 3. Trimming touches only the ends: the line break inside the first
  // text stays. 36000000000 units are 3600 s, shown as 01:00:00,000.
  RunRaw(SubtitleType(kSubtypeUtf8, ""),
         {Text(10000000, 25000000, " Hello\r\nworld "), Text(30000000, 31000000, " \t "),
          Text(36000000000LL, 36010000000LL, "Third")},
         path);
  EXPECT_EQ(
      "\xEF\xBB\xBF"
      "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nworld\r\n\r\n"
      "3\r\n01:00:00,000 --> 01:00:01,000\r\nThird\r\n\r\n",
      ReadAll(path));
  AvFileInfo info = qmvtest::ReadWithAvformat(path);
  ASSERT_TRUE(info.opened);
  EXPECT_EQ("srt", info.format);
  ASSERT_EQ(2u, info.packets.size());
  EXPECT_EQ(1000, info.packets[0].pts);  // milliseconds
  EXPECT_EQ(3600000, info.packets[1].pts);

  // A plain text stream gets the same entries without the byte-order mark.
  CMediaType text;
  text.majortype = MEDIATYPE_Text;
  text.subtype = GUID_NULL;
  text.formattype = FORMAT_None;
  // Writes over the longer file of the first run; the comparison of the whole content also shows
  // that nothing of it is left behind.
  RunRaw(text, {Text(0, 5000000, "plain")}, path);
  EXPECT_EQ("1\r\n00:00:00,000 --> 00:00:00,500\r\nplain\r\n\r\n", ReadAll(path));
}

TEST(RawOutput, SubStationAlphaScriptsGetDialogueLines) {
  const std::string header =
      "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
      "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
      "MarginL, MarginR, MarginV, Encoding\n"
      "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\n";
  fs::path path = fs::temp_directory_path() / "out.ass";
  // The first field of a packet, 7, is dropped and the second, the layer, is trimmed to 1. The
  // times go in after the layer, in hundredths: 12300000 units become 0:00:01.23. The comma in the
  // last field belongs to the text and stays. The second packet has too few fields and yields no
  // line.
  RunRaw(SubtitleType(kSubtypeAss, header),
         {Text(12300000, 45600000, "7, 1 ,Default,Bob,0,0,0,,Hello, world"), Text(50000000, 60000000, "1,0,too,few")},
         path);
  std::string expectedHeader = header;
  // Stepping by two moves past the pair just inserted; stepping by less would find the same line
  // feed again and never end.
  for (size_t pos = 0; (pos = expectedHeader.find('\n', pos)) != std::string::npos; pos += 2)
    expectedHeader.replace(pos, 1, "\r\n");
  // This header has no events section, so the muxer adds the section line itself, after blank
  // lines and without a Format line.
  EXPECT_EQ("\xEF\xBB\xBF" + expectedHeader + "\r\n\r\n\r\n[Events]\r\n" +
                "Dialogue: 1,0:00:01.23,0:00:04.56,Default,Bob,0,0,0,,Hello, world\r\n",
            ReadAll(path));

  // A header that has its events section gets no second one; SSA marks the
  // layer.
  std::string withEvents = "[Script Info]\n\n[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, "
                           "MarginV, Effect, Text\n";
  RunRaw(SubtitleType(kSubtypeSsa, withEvents), {Text(0, 10000000, "0,0,Default,,0,0,0,,Hi")}, path);
  std::string out = ReadAll(path);
  // Searches again from just behind the first match, so a second section line would be found.
  EXPECT_EQ(std::string::npos, out.find("[Events]", out.find("[Events]") + 1));
  EXPECT_NE(std::string::npos, out.find("Dialogue: Marked=0,0:00:00.00,0:00:01.00,Default,,0,0,0,,Hi\r\n"));
  AvFileInfo info = qmvtest::ReadWithAvformat(path);
  ASSERT_TRUE(info.opened);
  EXPECT_EQ("ass", info.format);
  EXPECT_EQ(1u, info.packets.size());
}

TEST(RawOutput, VobSubPacksAndItsIndexFile) {
  std::string header = "size: 720x480\norg: 0, 0\nscale: 100%, 100%\nalpha: 100%\nsmooth: OFF\nfadein/out: 50, 50\n"
                       "align: OFF at LEFT TOP\ntime offset: 0\nforced subs: OFF\n"
                       "palette: 000000, 828282, 828282, 828282, 828282, 828282, 828282, ffffff, 828282, bababa, "
                       "828282, 828282, 828282, 828282, 828282, 828282\n";
  fs::path path = fs::temp_directory_path() / "subs.sub";
  // A pack is 2048 bytes, of which 29 are headers, leaving 2019 for data. The first sample fills
  // one pack exactly; the second is a single byte too long and spills into another.
  ScriptSample one = Text(20000000, 30000000, std::string(2019, 'a'));
  ScriptSample two = Text(36600000000LL, 36610000000LL, std::string(2020, 'b'));
  RunRaw(SubtitleType(kSubtypeVobSub, header, "eng", u"Main"), {one, two}, path);

  std::string sub = ReadAll(path);
  ASSERT_EQ(3u * 2048, sub.size());  // 2019 bytes fill a pack; 2020 need two
  // The length is passed explicitly because the literal starts with zero bytes, which would
  // otherwise end the string at once.
  EXPECT_EQ(std::string("\x00\x00\x01\xBA", 4), sub.substr(0, 4));
  EXPECT_EQ(std::string(2019, 'a'), sub.substr(29, 2019));   // 14 + 6 + 9 bytes of headers
  EXPECT_EQ(std::string(2019, 'b'), sub.substr(2048 + 29, 2019));
  // A continuation pack has no time stamp, so its headers are 5 bytes shorter and the data starts
  // at 24 instead of 29. The padding packet begins right behind the one byte left over.
  EXPECT_EQ(std::string("b\x00\x00\x01\xBE", 5), sub.substr(2 * 2048 + 24, 5));  // the last byte, then padding

  // Only the .sub path was given to the writer; the muxer puts the index beside it under the same
  // base name.
  std::string idx = ReadAll(fs::temp_directory_path() / "subs.idx");
  EXPECT_EQ(0u, idx.find("# VobSub index file, v7 (do not modify this line!)\r\nsize: 720x480\r\n"));
  // The three-letter language becomes its two-letter code, and the track name becomes the alt
  // line.
  EXPECT_NE(std::string::npos, idx.find("\r\nlangidx: 0\r\n\r\nid: en, index: 0\r\nalt: Main\r\n"));
  EXPECT_NE(std::string::npos, idx.find("timestamp: 00:00:02:000, filepos: 000000000\r\n"));
  // 36600000000 units are 3660 s, or 01:01:00. The file position is in hexadecimal: 800 is 2048,
  // the start of the second pack.
  EXPECT_NE(std::string::npos, idx.find("timestamp: 01:01:00:000, filepos: 000000800\r\n"));

  // The reader is given the index and finds the packs through it. The second packet has to come
  // back as 2020 bytes, joined from its two packs.
  AvFileInfo info = qmvtest::ReadWithAvformat(fs::temp_directory_path() / "subs.idx");
  ASSERT_TRUE(info.opened);
  EXPECT_EQ("vobsub", info.format);
  ASSERT_EQ(2u, info.packets.size());
  EXPECT_EQ(std::vector<BYTE>(2019, 'a'), info.packets[0].data);
  EXPECT_EQ(std::vector<BYTE>(2020, 'b'), info.packets[1].data);
}

// For 16 bits a frame is 2 * 16 / 8 = 4 bytes, which gives 176400 bytes per second. The tag stays
// PCM whatever the subtype, so the subtype alone tells DVD LPCM apart.
CMediaType WaveType(const GUID& subtype, WORD bits) {
  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = subtype;
  mt.formattype = FORMAT_WaveFormatEx;
  WAVEFORMATEX wfe{WAVE_FORMAT_PCM, 2, 44100, 44100u * 2 * bits / 8, static_cast<WORD>(2 * bits / 8), bits, 0};
  mt.SetFormat(reinterpret_cast<BYTE*>(&wfe), sizeof(wfe));
  return mt;
}

// sf_readf_short counts frames, not single values, so the buffer holds frames times channels. A
// file that does not open gives an empty vector, which cannot equal the expected samples.
std::vector<short> ReadWithSndfile(const fs::path& path, SF_INFO& info) {
  info = {};
  SNDFILE* f = sf_open(path.string().c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<short> frames(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(f, frames.data(), info.frames);
  sf_close(f);
  return frames;
}

TEST(RawOutput, WaveFilesReadBackAsTheirSamples) {
  std::vector<short> pcm(4000);
  // The arithmetic wraps in size_t and the cast keeps the low 16 bits, so pcm[0] is 15536 and the
  // series runs through positive and negative values whose two bytes differ, which makes a wrong
  // byte order show.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<short>(i * 37 - 50000);
  std::vector<ScriptSample> script;
  // Four samples of 1000 values, or 2000 bytes each. The starts of 0, 1000, 2000 and 3000 units
  // only serve to keep them in order.
  for (size_t off = 0; off < pcm.size(); off += 1000) {
    ScriptSample s;
    s.start = static_cast<REFERENCE_TIME>(off);
    s.stop = s.start + 1;
    s.data.assign(reinterpret_cast<BYTE*>(pcm.data() + off), reinterpret_cast<BYTE*>(pcm.data() + off + 1000));
    script.push_back(s);
  }
  fs::path path = fs::temp_directory_path() / "out.wav";
  RunRaw(WaveType(MEDIASUBTYPE_PCM, 16), script, path);
  SF_INFO info;
  EXPECT_EQ(pcm, ReadWithSndfile(path, info));
  EXPECT_EQ(44100, info.samplerate);
  EXPECT_EQ(2, info.channels);
  std::string bytes = ReadAll(path);
  // The header holds the whole format block (a WAVEFORMATEX of 18 bytes).
  DWORD riff = 0, data = 0;
  std::memcpy(&riff, bytes.data() + 4, 4);
  // The data chunk starts at 12 bytes of RIFF header, 8 of chunk header and 18 of format, which is
  // 38. Its own 8 header bytes bring the sound to offset 46. With 8000 bytes of samples the file
  // has 8046, the RIFF size is 8038 and the data size 8000.
  ASSERT_EQ("data", bytes.substr(38, 4));
  std::memcpy(&data, bytes.data() + 42, 4);
  EXPECT_EQ(bytes.size() - 8, riff);
  EXPECT_EQ(bytes.size() - 46, data);

  // DVD LPCM arrives big-endian and is written little-endian.
  for (ScriptSample& s : script)
    for (size_t i = 0; i + 1 < s.data.size(); i += 2) std::swap(s.data[i], s.data[i + 1]);
  // The samples were swapped in place above, so the same pcm values come back only if the muxer
  // swaps each pair again.
  RunRaw(WaveType(kSubtypeDvdLpcm, 16), script, path);
  EXPECT_EQ(pcm, ReadWithSndfile(path, info));
}

TEST(RawOutput, AacFramesGetAdtsHeadersAndNothingAtTheEnd) {
  fs::path m4a = fs::temp_directory_path() / "tone.m4a";
  ASSERT_TRUE(qmvtest::MakeWithFfmpeg("-f lavfi -i sine=frequency=440:duration=1 -ac 2 -c:a aac -b:a 96k", m4a));
  AvFileInfo in = qmvtest::ReadWithAvformat(m4a);
  ASSERT_TRUE(in.opened);
  // The decoder configuration takes at least two bytes; it is what the format block below hands to
  // the muxer.
  ASSERT_GE(in.streams[0].extradata.size(), 2u);

  CMediaType mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = {0x000000FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  mt.formattype = FORMAT_WaveFormatEx;
  // The configuration follows the WAVEFORMATEX directly, and cbSize gives its length.
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + in.streams[0].extradata.size());
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(block.data());
  *wfe = {WAVE_FORMAT_RAW_AAC1, 2, static_cast<DWORD>(in.streams[0].sampleRate), 0, 0, 0,
          static_cast<WORD>(in.streams[0].extradata.size())};
  std::memcpy(block.data() + sizeof(WAVEFORMATEX), in.streams[0].extradata.data(), in.streams[0].extradata.size());
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  std::vector<ScriptSample> script;
  size_t payload = 0;
  for (size_t i = 0; i < in.packets.size(); ++i) {
    ScriptSample s;
    // The spacing only has to rise, because ADTS frames carry no times.
    s.start = static_cast<REFERENCE_TIME>(i) * 213333;
    s.stop = s.start + 213333;
    s.data = in.packets[i].data;
    payload += s.data.size();
    script.push_back(s);
  }
  fs::path adts = fs::temp_directory_path() / "out.aac";
  RunRaw(mt, script, adts);
  // Seven bytes per frame and nothing more: a trailer or a doubled header would change the size.
  EXPECT_EQ(payload + 7 * in.packets.size(), fs::file_size(adts));
  AvFileInfo out = qmvtest::ReadWithAvformat(adts);
  ASSERT_TRUE(out.opened);
  EXPECT_EQ("aac", out.format);
  EXPECT_EQ(in.streams[0].sampleRate, out.streams[0].sampleRate);
  EXPECT_EQ(2, out.streams[0].channels);
  ASSERT_EQ(in.packets.size(), out.packets.size());
  // The raw AAC demuxer hands out whole ADTS frames: a 7-byte header whose
  // frame length counts itself, then the packet as it came in.
  for (size_t i = 0; i < in.packets.size(); ++i) {
    const std::vector<BYTE>& frame = out.packets[i].data;
    ASSERT_EQ(in.packets[i].data.size() + 7, frame.size()) << i;
    // The sync word, the layer and the bit that says no checksum follows must match. The mask
    // leaves out the MPEG version bit, so both 0xFFF1 and 0xFFF9 pass.
    EXPECT_EQ(0xFFF1, (frame[0] << 8 | frame[1]) & 0xFFF7) << i;
    // The 13-bit length is spread over three bytes: 2 bits, 8 bits and 3 bits. A frame of 300
    // bytes has 0, 37 and 4 there, as 37 * 8 + 4 = 300.
    EXPECT_EQ(frame.size(), static_cast<size_t>(((frame[3] & 3) << 11) | (frame[4] << 3) | (frame[5] >> 5))) << i;
    EXPECT_TRUE(std::equal(in.packets[i].data.begin(), in.packets[i].data.end(), frame.begin() + 7)) << i;
  }
}

TEST(RawOutput, AvcUnitsGetStartCodes) {
  fs::path mp4 = fs::temp_directory_path() / "clip.mp4";
  ASSERT_TRUE(qmvtest::MakeWithFfmpeg("-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -c:v libx264 -g 5", mp4));
  AvFileInfo in = qmvtest::ReadWithAvformat(mp4);
  ASSERT_TRUE(in.opened);
  const std::vector<BYTE>& avcc = in.streams[0].extradata;
  ASSERT_GT(avcc.size(), 8u);
  // The low two bits hold the length size minus one. The packet walk below and the dwFlags value
  // both rely on 4.
  ASSERT_EQ(3, avcc[4] & 3);  // 4-byte unit lengths

  // The avcC record's parameter sets, each with its 16-bit length.
  std::vector<BYTE> sequence;
  // The expected file, built alongside the input: every unit with its length replaced by a
  // four-byte start code.
  std::vector<BYTE> annexB;
  size_t pos = 5;
  for (int list = 0; list < 2; ++list) {
    // The first list holds the sequence parameter sets, counted in the low five bits; the second
    // holds the picture parameter sets, counted in a whole byte.
    int count = list == 0 ? (avcc[pos] & 31) : avcc[pos];
    ++pos;
    for (int i = 0; i < count; ++i) {
      size_t len = (static_cast<size_t>(avcc[pos]) << 8) | avcc[pos + 1];
      // Copies the set together with its 16-bit length, the form the format block needs; annexB
      // takes it without the length.
      sequence.insert(sequence.end(), avcc.begin() + static_cast<long>(pos), avcc.begin() + static_cast<long>(pos + 2 + len));
      annexB.insert(annexB.end(), {0, 0, 0, 1});
      annexB.insert(annexB.end(), avcc.begin() + static_cast<long>(pos + 2), avcc.begin() + static_cast<long>(pos + 2 + len));
      pos += 2 + len;
    }
  }
  // The structure ends in a one-element array that the parameter sets overlay, so the size is
  // counted from its offset and not with sizeof.
  std::vector<BYTE> block(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size());
  auto* vih = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  vih->hdr.bmiHeader.biWidth = 160;
  vih->hdr.bmiHeader.biHeight = 120;
  vih->cbSequenceHeader = static_cast<DWORD>(sequence.size());
  // For this subtype the field gives the size of the unit lengths in bytes.
  vih->dwFlags = 4;
  std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequence.data(), sequence.size());
  CMediaType mt;
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = {0x31435641, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};  // "AVC1"
  mt.formattype = FORMAT_MPEG2Video;
  mt.SetFormat(block.data(), static_cast<ULONG>(block.size()));

  std::vector<ScriptSample> script;
  for (size_t i = 0; i < in.packets.size(); ++i) {
    ScriptSample s;
    s.start = static_cast<REFERENCE_TIME>(i) * 1000000;
    s.stop = s.start + 1000000;
    s.syncPoint = in.packets[i].key;
    s.data = in.packets[i].data;
    script.push_back(s);
    // One packet can hold several units, so the walk moves by each unit's length plus its 4 length
    // bytes until the packet is used up. The parameter sets are expected once, at the start of the
    // file, and are not repeated before key frames.
    for (size_t p = 0; p < s.data.size();) {
      size_t len = (static_cast<size_t>(s.data[p]) << 24) | (s.data[p + 1] << 16) | (s.data[p + 2] << 8) | s.data[p + 3];
      annexB.insert(annexB.end(), {0, 0, 0, 1});
      annexB.insert(annexB.end(), s.data.begin() + static_cast<long>(p + 4), s.data.begin() + static_cast<long>(p + 4 + len));
      p += 4 + len;
    }
  }
  // One packet already in start-code form goes out unchanged.
  ScriptSample startCoded;
  startCoded.start = 20000000;
  startCoded.stop = 21000000;
  // Read as a length, 00 00 00 01 would mean a one-byte unit and leave 0xF0 over, so the muxer has
  // to recognise the start code before it converts. The start of 2 s puts this sample behind the
  // clip, which lasts one second.
  startCoded.data = {0, 0, 0, 1, 0x09, 0xF0};
  script.push_back(startCoded);
  annexB.insert(annexB.end(), startCoded.data.begin(), startCoded.data.end());

  fs::path h264 = fs::temp_directory_path() / "out.h264";
  RunRaw(mt, script, h264);
  std::string written = ReadAll(h264);
  EXPECT_EQ(std::string(annexB.begin(), annexB.end()), written);
  AvFileInfo out = qmvtest::ReadWithAvformat(h264);
  ASSERT_TRUE(out.opened);
  EXPECT_EQ("h264", out.format);
  EXPECT_EQ(160, out.streams[0].width);
  EXPECT_EQ(120, out.streams[0].height);
}

}  // namespace
