// Writes the seed corpus of every fuzz target: small valid inputs of each
// format (made with the tests' own writers and the reference encoders, so
// that the fuzzers start from files that reach deep into the parsers), and the
// inputs fuzzing once found faults with, kept as regressions.
//
// qmv_fuzz_seeds <corpus folder>: one folder per target below it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/tests/IfoTestWriter.h"
#include "common/tests/MplsTestWriter.h"
#include "filters/internal/dsm/tests/DsmTestWriter.h"
#include "filters/internal/rar/tests/RarTestWriter.h"
#include "matrix/codecs/tests/CodecTestMedia.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/mapper/FilterData.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/shell/tests/ShellLinkFiles.h"
#include "subtitles/bitmap/tests/DvbOracle.h"
#include "subtitles/bitmap/tests/PgsStream.h"

namespace {

namespace fs = std::filesystem;
using Data = std::vector<std::uint8_t>;

// Set once by main before the first seed function runs. Put builds each target's folder from it,
// and AlacSeeds keeps its scratch file directly in it.
fs::path g_root;

// Writes one seed as a file named by the caller, in a folder named after the target. Names must be
// unique within a target: a second seed of the same name replaces the first without notice. A
// failure ends the whole program, so a half-written corpus gives a non-zero exit instead of
// passing for a complete one.
void Put(const char* target, const std::string& name, const Data& bytes) {
  const fs::path dir = g_root / target;
  // A folder that is already there is fine, so each call can ask for it and no seed function has
  // to prepare its target first.
  fs::create_directories(dir);
  // Truncation makes a second run over the same corpus replace its files. Files whose names are no
  // longer written stay where they are.
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in the same failed state as a failed write, and the write then
  // does nothing, so this one test covers the open as well.
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", target, name.c_str());
    std::exit(1);
  }
}

// Copies by iterator and not by C string, so zero bytes inside the text survive. The companion-ini
// seed that starts with a zero byte depends on it.
void PutText(const char* target, const std::string& name, const std::string& text) {
  Put(target, name, Data(text.begin(), text.end()));
}

// The first argument is taken by value, so the caller's buffer is left as it was and joining a
// buffer to itself works. To extend a buffer in place the result has to be assigned back, as Wav
// does with its body.
Data Cat(Data a, const Data& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Appends the low 16 bits, low byte first: 0xFFFE becomes FE FF. Higher bits are dropped without
// notice, so a character above U+FFFF passed in here would lose its upper part.
void Le16(Data& b, unsigned v) {
  b.push_back(std::uint8_t(v));
  b.push_back(std::uint8_t(v >> 8));
}

// Low half first, each half low byte first: 48000 is 0xBB80 and comes out as 80 BB 00 00.
void Le32(Data& b, std::uint32_t v) {
  Le16(b, v & 0xFFFF);
  Le16(b, v >> 16);
}

// The object's memory as it lies, with the padding and byte order of the machine that runs this. T
// must be trivially copyable, and its layout must be the one the target expects; the GUIDs and
// media format structures used below are of that kind.
template <typename T>
Data BytesOf(const T& value) {
  Data out(sizeof(T));
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

// The audio format the media-type seeds describe: 16-bit stereo PCM at 48 kHz.
WAVEFORMATEX Pcm16Stereo48k() {
  // Zeroed first, so cbSize stays 0 and announces no extra bytes behind the structure. The last
  // two fields follow from the others and must change with them: 2 channels * 16 bits / 8 = 4
  // bytes a frame, and 4 * 48000 = 192000 bytes a second.
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = 1;
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = 48000;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = 4;
  wfx.nAvgBytesPerSec = 192000;
  return wfx;
}

// Length-prefixed packets after a configuration block, as the packet
// decoders' targets read them.
Data Framed(const Data& config, const std::vector<Data>& packets) {
  // The configuration carries no length of its own: the packet decoders' target takes a fixed
  // number of bytes for it, so the caller must pass exactly that many. An empty configuration, as
  // the PGS and DVB seeds pass, makes the output start with the first packet's length.
  Data out = config;
  for (const Data& p : packets) {
    // Two bytes can state at most 65535, so a longer packet is cut to that. Length and data then
    // still agree, and the packets behind it are found where they should be.
    const std::size_t n = std::min<std::size_t>(p.size(), 0xFFFF);
    // High byte first, the order the target reads: a packet of 300 bytes is led by 01 2C.
    out.push_back(std::uint8_t(n >> 8));
    out.push_back(std::uint8_t(n));
    out.insert(out.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

// ------------------------------------------------------------ audio

void FlacSeeds() {
  using namespace quormatrix::testing;
  // One encoding to make. The block is the encoder's block size, and the signal is three blocks
  // long, so that each stream has more than one packet.
  struct Case {
    unsigned channels, bits, rate, block;
  };
  // Stereo, mono and six channels, 16 and 24 bits, each with its own block size. The blocks shrink
  // where channels or sample width grow, which keeps the files small.
  for (const Case& c : {Case{2, 16, 44100, 1152}, Case{1, 24, 96000, 576}, Case{6, 16, 48000, 192}}) {
    const EncodedStream s = EncodeFlac(MakeTestSignal(c.block * 3, c.channels, c.bits, 7), c.channels, c.bits,
                                       c.rate, c.block);
    // Channels and bits alone make the name, for example 2ch16. Two cases that differ only in rate
    // or block would overwrite each other.
    const std::string name = std::to_string(c.channels) + "ch" + std::to_string(c.bits);
    // The target takes the first 34 bytes as STREAMINFO and reads a packet length right after
    // them, so the encoder's configuration must be exactly that long.
    Put("fuzz_flac_packet", name, Framed(s.config, s.packets));
    // The stream marker, then a metadata block header: 0x80 is the last-block flag with type 0
    // (STREAMINFO), and the next three bytes give the length 34. With no other metadata announced,
    // the audio frames follow the configuration directly.
    Data file{'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    file = Cat(file, s.config);
    // Here the frames stand back to back with no lengths between them, as in a real file, so their
    // boundaries have to be found from the frames themselves.
    for (const Data& p : s.packets) file = Cat(file, p);
    Put("fuzz_flac_scanner", name + ".flac", file);
    // The same behind an ID3v2 tag of 10 bytes of padding.
    Data tagged{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10};
    // The size an ID3v2 header states leaves out the header's own 10 bytes, so 10 of header and 10
    // of zero padding make 20, and the FLAC marker stands at offset 20.
    tagged.resize(20, 0);
    Put("fuzz_flac_scanner", name + "-id3.flac", Cat(tagged, file));
  }
}

// The same two bit depths go to two targets: bare packets behind the cookie for the packet
// decoder, and a complete M4A file for the container reader.
void AlacSeeds() {
  using namespace quormatrix::testing;
  for (unsigned bits : {16u, 24u}) {
    const EncodedStream s = EncodeAlac(MakeTestSignal(4096 * 2, 2, bits, 3), 2, bits, 44100);
    Data config = s.config;
    // The ALAC build of the packet target takes 36 bytes as the cookie before it reads the first
    // length. Padding or cutting to that size keeps the length prefixes where it looks for them.
    config.resize(36, 0);
    // Small packets keep the seed small: the first two.
    std::vector<Data> packets(s.packets.begin(), s.packets.begin() + std::min<std::size_t>(2, s.packets.size()));
    Put("fuzz_alac_packet", std::to_string(bits), Framed(config, packets));
  }
  // WriteM4a writes to a path and returns no bytes, so each file goes through a scratch file in
  // the corpus root and is read back for Put. Both depths use the same path in turn.
  const std::string path = (g_root / "seed.m4a").string();
  for (unsigned bits : {16u, 24u}) {
    M4aTrack track;
    track.bits = bits;
    track.frames = 4096 * 2;
    // A track that cannot be written only leaves its seed out; unlike a failure in Put, it does
    // not end the run.
    if (WriteM4a(path, {track})) Put("fuzz_mp4_alac", std::to_string(bits) + ".m4a", ReadFileBytes(path));
  }
  // The root should hold only target folders, so the scratch file goes once both depths are done.
  // Removing a file that was never created is no error.
  fs::remove(path);
}

// Builds a WAV file from the inside out, format block and samples first, then the chunks and last
// the RIFF head, because each head states the size of what it encloses. With extensible set, the
// format tag moves into a GUID at the end of a longer format block.
Data Wav(unsigned tag, unsigned channels, unsigned bits, unsigned frames, bool extensible) {
  Data fmt;
  // 0xFFFE is the tag for the extensible format, telling a reader to take the real one from the
  // GUID further on.
  Le16(fmt, extensible ? 0xFFFE : tag);
  Le16(fmt, channels);
  Le32(fmt, 48000);
  // Bytes per second, then bytes per frame. Six channels of 24 bits give 48000 * 6 * 24 / 8 =
  // 864000 and 18.
  Le32(fmt, 48000 * channels * bits / 8);
  Le16(fmt, channels * bits / 8);
  Le16(fmt, bits);
  if (extensible) {
    // The size of the extension: 2 bytes of valid bits, 4 of speaker mask and 16 of GUID make 22.
    // The whole format block is then 40 bytes instead of 16.
    Le16(fmt, 22);
    Le16(fmt, bits);
    // The speaker mask needs one bit for each channel: 3 has two bits and 0x3F has six. Only two
    // and six channels therefore match their mask; another count needs a mask of its own.
    Le32(fmt, channels == 2 ? 3 : 0x3F);
    // Tag 3 is IEEE float. Any other tag is written as PCM here, so a further format needs its own
    // GUID.
    const GUID& sub = tag == 3 ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM;
    fmt = Cat(fmt, BytesOf(sub));
  }
  // The chunks are written without the pad byte RIFF wants after an odd-sized one. The callers'
  // sizes are even (1200, 1800 and 800 bytes), and new ones should be too.
  Data samples(std::size_t(frames) * channels * bits / 8);
  // A fixed pattern, so that each run writes the same file. As 37 is odd, the low byte takes all
  // 256 values before it repeats.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint8_t(i * 37);
  Data body{'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Le32(body, std::uint32_t(fmt.size()));
  body = Cat(body, fmt);
  // A list chunk with its type and no entries, put between format and samples, so that a reader
  // has to step over a chunk to reach the data.
  body.insert(body.end(), {'L', 'I', 'S', 'T'});
  Le32(body, 4);
  body.insert(body.end(), {'I', 'N', 'F', 'O'});
  body.insert(body.end(), {'d', 'a', 't', 'a'});
  Le32(body, std::uint32_t(samples.size()));
  body = Cat(body, samples);
  Data out{'R', 'I', 'F', 'F'};
  // The RIFF size counts from "WAVE" on and leaves out the 8 bytes of the RIFF head itself. For
  // pcm16.wav the body is 48 + 1200 = 1248 bytes and the file 1256.
  Le32(out, std::uint32_t(body.size()));
  return Cat(out, body);
}

void WavSeeds() {
  Put("fuzz_wav", "pcm16.wav", Wav(1, 2, 16, 300, false));
  // Between them the three files cover the plain format block, the extensible one with six
  // channels, and the extensible one with the float GUID.
  Put("fuzz_wav", "pcm24-ext.wav", Wav(1, 6, 24, 100, true));
  Put("fuzz_wav", "float32-ext.wav", Wav(3, 2, 32, 100, true));
}

// ------------------------------------------------------------ platform

void FilterDataSeeds() {
  using namespace qmv::platform::dshow;
  // One record for each version, with the same two pins; the branch below fills in what the two
  // versions are given differently.
  for (DWORD version : {1u, 2u}) {
    FilterRecord record;
    record.version = version;
    record.merit = 0x00600000;
    FilterPin in;
    in.types.push_back({MEDIATYPE_Audio, MEDIASUBTYPE_PCM});
    // A media type with a major type and no subtype, next to a complete one, so that both forms
    // are serialised.
    in.types.push_back({MEDIATYPE_Audio, std::nullopt});
    FilterPin out;
    out.flags = REG_PINFLAG_B_OUTPUT;
    out.instances = 1;
    out.types.push_back({MEDIATYPE_Video, MEDIASUBTYPE_H264});
    // Version 1 pins get names and the pin they connect to; version 2 pins get a medium and a
    // category instead.
    if (version == 1) {
      in.name = L"Input";
      out.name = L"Output";
      out.connectsToPin = L"In";
    } else {
      REGPINMEDIUM medium{};
      medium.clsMedium = MEDIATYPE_Stream;
      medium.dw1 = 7;
      out.mediums.push_back(medium);
      out.category = MEDIATYPE_Video;
    }
    // The pins are copied into the record, so they must be complete by now. A later change to
    // either would not reach the seed.
    record.pins = {in, out};
    Put("fuzz_filter_data", "v" + std::to_string(version), SerializeFilterRecord(record));
  }
}

// A key's record as the registry writes it, less the checksum the fuzz target
// appends.
void RegistrySeeds() {
  // The count is in characters, not bytes, and each character takes four bytes: "FUZZ" is the
  // number 4 and 16 bytes. An empty text is the zero count alone.
  auto text = [](Data& b, const std::wstring& t) {
    Le32(b, std::uint32_t(t.size()));
    for (wchar_t c : t) Le32(b, std::uint32_t(c));
  };
  // Low half first, so that all eight bytes lie in little-endian order like the smaller numbers.
  auto u64 = [](Data& b, std::uint64_t v) {
    Le32(b, std::uint32_t(v));
    Le32(b, std::uint32_t(v >> 32));
  };
  Data r{'Q', 'M', 'V', 'K'};
  Le32(r, 1);
  // These two numbers fill bytes 8 to 23 of the record, the span RegistryJournalFuzz copies out as
  // the record's id and generation. Anything inserted before them would shift that span.
  u64(r, 0x1122334455667788ull);
  u64(r, 0x99AABBCCDDEEFF00ull);
  Le32(r, 0);
  Le32(r, 0);
  u64(r, 133000000000000000ull);
  r.resize(r.size() + 16, 0);
  text(r, L"FUZZ");
  text(r, L"");
  // Four values follow: the default one, Path, List and Volume. Adding or removing one means
  // changing this number too.
  Le32(r, 4);
  // name, type, then the data as UTF-16 text (terminated) or a DWORD.
  auto textValue = [&](const std::wstring& name, std::uint32_t type, const std::wstring& value) {
    text(r, name);
    Le32(r, type);
    // The size of the data is in bytes and includes the terminator: "text" is (4 + 1) * 2 = 10.
    // Unlike the name, whose characters take four bytes each, the data is in 16-bit units.
    Le32(r, std::uint32_t((value.size() + 1) * 2));
    for (wchar_t c : value) Le16(r, unsigned(c));
    Le16(r, 0);
  };
  textValue(L"", 1, L"text");                                // REG_SZ
  textValue(L"Path", 2, L"%A%");                             // REG_EXPAND_SZ
  // The explicit length 4 keeps the zeros inside the list, where construction from the bare
  // literal would stop after the first letter. The terminator textValue adds supplies the second
  // zero that ends a multi-string, for 10 bytes in all.
  textValue(L"List", 7, std::wstring(L"a\0b\0", 4));       // REG_MULTI_SZ
  // Written out by hand because textValue only makes strings: name, type, a size of 4 bytes, then
  // the number itself.
  text(r, L"Volume");
  Le32(r, 4);  // REG_DWORD
  Le32(r, 4);
  Le32(r, 80);
  Put("fuzz_registry", "record", r);
}

void ProfileSeeds() {
  // Besides ordinary keys, it holds a value in quotes, blanks around an equals sign, a line with
  // no key before the sign and a line with no sign at all.
  const std::string ini =
      "; settings\r\n[Settings]\r\nVolume=80\r\nName = \"quoted\"\r\n\r\n[Recent File List]\r\nFile1=C:\\a.mkv\r\n"
      "[Empty]\r\n=nokey\r\nnovalue\r\n";
  PutText("fuzz_profile", "utf8.ini", ini);
  // The byte order mark for little-endian UTF-16, then the same text one unit per character.
  // Widening byte by byte is correct only while the text stays plain ASCII.
  Data utf16{0xFF, 0xFE};
  for (char c : ini) Le16(utf16, std::uint8_t(c));
  Put("fuzz_profile", "utf16.ini", utf16);
  // A hex escape in a literal swallows every hex digit that follows it. These stop at a bracket, a
  // t or another escape; new text that goes on with a digit or a letter from a to f needs the
  // literal split.
  PutText("fuzz_profile", "bom-utf8.ini", "\xEF\xBB\xBF[S]\nk=\xC3\xA9t\xC3\xA9\n");
  // Regression: an integer of more digits than 64 bits hold overflowed the
  // reading of GetPrivateProfileInt.
  Put("fuzz_profile", "huge-integer.ini", Data{
      0x3b, 0x20, 0x73, 0x5f, 0x74, 0x74, 0x69, 0x6e, 0x67, 0x73, 0x0d, 0x0a, 0x5b, 0x53, 0x65, 0x74,
      0x74, 0x69, 0x6e, 0x67, 0x73, 0x5d, 0x0d, 0x0a, 0x56, 0x6f, 0x6c, 0x75, 0x2b, 0x6d, 0x65, 0x3d,
      0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37, 0x37,
      0x37, 0x37, 0x37, 0x37, 0x37, 0x38, 0x30, 0x0d, 0x0a, 0x4e, 0x61, 0x6d, 0x65, 0x20, 0x3d, 0x20,
      0x22, 0x71, 0x75, 0x6f, 0x74, 0x65, 0x79, 0x0d, 0xf6, 0x8c, 0x80, 0x00, 0x00, 0x00, 0x72, 0x76,
      0x61, 0x6c, 0x75, 0x65, 0x0d, 0x0a,
  });
}

void ScanfSeeds() {
  // The first four items fit the target's first format, %d %i %x %lld: 42, then -0x1F as -31, then
  // 7fff without a prefix, then a number too large for 32 bits. The floating-point forms come
  // after them.
  PutText("fuzz_scanf", "numbers", "42 -0x1F 7fff 123456789012 3.5 1e10 -2.5e-3 abc");
  PutText("fuzz_scanf", "utf8", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x8E\xB5 word,rest");
  Data wide;
  // One 16-bit unit per character, which the target joins again from byte pairs. It works because
  // each character here lies below U+10000; a higher one would need a surrogate pair.
  for (wchar_t c : std::wstring(L"7 x \u00e9\u20ac\u00fc text;more 12")) Le16(wide, unsigned(c));
  Put("fuzz_scanf", "utf16", wide);
}

void MediaTypeSeeds() {
  // The three GUIDs take 48 bytes, and the format structure, if there is one, starts right behind
  // them. FORMAT_VideoInfo and its like must name the structure that is really appended.
  auto head = [](const GUID& major, const GUID& sub, const GUID& format) {
    return Cat(Cat(BytesOf(major), BytesOf(sub)), BytesOf(format));
  };
  VIDEOINFOHEADER vih{};
  // Frame times count in units of 100 ns: 400000 is 40 ms, or 25 frames a second. The 333667 of
  // the second header is about 29.97.
  vih.AvgTimePerFrame = 400000;
  vih.dwBitRate = 8000000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 1920;
  vih.bmiHeader.biHeight = 1080;
  // The four letters H264 as a little-endian number: its bytes in memory are 48 32 36 34.
  vih.bmiHeader.biCompression = 0x34363248;
  Put("fuzz_media_type", "video", Cat(head(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo), BytesOf(vih)));
  VIDEOINFOHEADER2 vih2{};
  vih2.AvgTimePerFrame = 333667;
  vih2.dwPictAspectRatioX = 16;
  vih2.dwPictAspectRatioY = 9;
  vih2.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih2.bmiHeader.biWidth = 1280;
  vih2.bmiHeader.biHeight = 720;
  Put("fuzz_media_type", "video2",
      Cat(head(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2), BytesOf(vih2)));
  const WAVEFORMATEX wfx = Pcm16Stereo48k();
  Put("fuzz_media_type", "audio", Cat(head(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx), BytesOf(wfx)));
  // No format block at all: the input ends with the third GUID.
  Put("fuzz_media_type", "text", head(MEDIATYPE_Text, GUID_NULL, FORMAT_None));
}

void ShellLinkSeeds() {
  using namespace qmv::testing::shelllink;
  LinkSpec local;
  // The target path is given in two parts, which join to C:\Videos\film.mkv.
  local.localBase = "C:\\Videos\\";
  local.suffix = "film.mkv";
  local.name = L"A film";
  local.relativePath = L"..\\Videos\\film.mkv";
  local.workingDir = L"C:\\Videos";
  local.arguments = L"/play";
  local.idList = {0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                  0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
  Put("fuzz_lnk", "local.lnk", LinkFile(local));
  LinkSpec unicode;
  // The path goes into the wide fields while the flag for wide strings is turned off further down,
  // so one link mixes both kinds of text. It has a network share and an environment target too,
  // which the first link does not set.
  unicode.localBaseUnicode = L"C:\\M\u00fcsik\\";
  unicode.suffixUnicode = L"song.flac";
  unicode.share = "\\\\server\\share";
  unicode.environmentTarget = L"%USERPROFILE%\\Music\\song.flac";
  unicode.unicodeStrings = false;
  unicode.name = L"ansi strings";
  Put("fuzz_lnk", "unicode.lnk", LinkFile(unicode));
}

// ------------------------------------------------------------ subtitles

void TextSubtitleSeeds() {
  // The second cue has coordinates behind its times and an ASS-style override in its text, two
  // extensions found in SubRip files.
  PutText("fuzz_subtitle_srt", "a.srt",
          "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i> <font color=\"#ff0000\">world</font>\r\n\r\n"
          "2\r\n00:00:03,000 --> 00:00:04,000 X1:10 X2:20 Y1:5 Y2:9\r\n{\\an8}Two\r\nlines\r\n");
  const std::string ssa =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 640\nPlayResY: 480\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n"
      "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "Dialogue: 0,0:00:01.00,0:00:03.00,Default,,0,0,0,,{\\b1\\pos(10,20)\\fad(100,200)}Bold{\\b0} "
      "\\Nnext {\\p1}m 0 0 l 10 0 10 10{\\p0}\n"
      "Comment: 0,0:00:02.00,0:00:04.00,Default,,0,0,0,,note\n";
  PutText("fuzz_subtitle_ass", "a.ass", ssa);
  // The older layout differs from the ASS seed in more than its version: colours are decimal, the
  // styles have a tertiary colour and an alpha level, and events begin with a Marked field in
  // place of a layer.
  PutText("fuzz_subtitle_ssa", "a.ssa",
          "[Script Info]\nScriptType: v4.00\n\n[V4 Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, "
          "SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, Shadow, Alignment, "
          "MarginL, MarginR, MarginV, AlphaLevel, Encoding\nStyle: Default,Arial,18,16777215,65535,65535,0,-1,0,1,"
          "2,0,2,30,30,10,0,0\n\n[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, "
          "Effect, Text\nDialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0000,0000,0000,Karaoke,{\\k20}Ka{\\k30}"
          "ra\n");
  // The two subtitles state their times in different ways, one by clock times for start and stop,
  // the other by plain seconds and a duration.
  PutText("fuzz_subtitle_usf", "a.usf",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<USFSubtitles version=\"1.0\">\n<metadata><title>T</title>"
          "<language code=\"eng\">English</language></metadata>\n<styles><style name=\"Default\"><fontstyle "
          "face=\"Arial\" size=\"24\" color=\"#FFFFFF\" italic=\"yes\"/><position alignment=\"BottomCenter\" "
          "vertical-margin=\"20\"/></style></styles>\n<subtitles><subtitle start=\"00:00:01.000\" "
          "stop=\"00:00:02.000\"><text style=\"Default\">Hello <font color=\"#FF0000\">red</font><br/>next"
          "</text></subtitle><subtitle start=\"3.5\" duration=\"1\"><karaoke><k t=\"100\">ka</k></karaoke>"
          "</subtitle></subtitles>\n</USFSubtitles>\n");
  // The second cue leaves out the hours and has a time inside its text, so both the short time
  // form and timed text are reached.
  PutText("fuzz_subtitle_vtt", "a.vtt",
          "WEBVTT\n\nSTYLE\n::cue(.yellow) { color: yellow; }\n\nNOTE a comment\n\n1\n00:00:01.000 --> "
          "00:00:02.000 line:10% position:20% align:start\n<c.yellow>Hello</c> <b>bold</b> <v Bob>voice</v>\n\n"
          "00:03.000 --> 00:04.000\n<00:03.500>timed <ruby>x<rt>y</rt></ruby>\n");
  // The second SYNC holds only a blank, the usual way in SAMI to take the preceding text off the
  // screen.
  PutText("fuzz_subtitle_smi", "a.smi",
          "<SAMI>\n<HEAD><TITLE>t</TITLE><STYLE TYPE=\"text/css\"><!--\nP { font-family: Arial; color: white }\n"
          ".ENCC { Name: English; lang: en-US; }\n--></STYLE></HEAD>\n<BODY>\n<SYNC Start=1000><P Class=ENCC>Hello"
          "<br>world <font color=\"#00ff00\">green</font>\n<SYNC Start=2000><P Class=ENCC>&nbsp;\n</BODY>\n</SAMI>\n");
  // The opening {1}{1} line gives the frame rate, as MicroDVD files do. The last line has an empty
  // end frame, the open-ended case that a regression further down takes to the largest frame
  // number.
  PutText("fuzz_subtitle_sub", "a.sub",
          "{1}{1}23.976\n{24}{48}{y:i}Hello|{c:$0000FF}world\n{60}{90}{Y:b,u}{f:Arial}{s:20}Text\n"
          "{100}{}No end\n");
  // MPL2 goes to the same target, though its times are in brackets and count tenths of a second:
  // [10][25] is 1.0 to 2.5 seconds.
  PutText("fuzz_subtitle_sub", "mpl2.sub", "[10][25]/Italic|line\n[30][40]plain\n");
  // Regressions: a play resolution beyond an int (its other side overflowed),
  // and a cue hour beyond any time (the time overflowed).
  Put("fuzz_subtitle_ass", "huge-playres.ass", Data{
      0x5b, 0x53, 0x63, 0x72, 0x69, 0x70, 0x74, 0x20, 0x49, 0x6e, 0x66, 0x6f, 0x5d, 0x61, 0x6f, 0x5d,
      0x0a, 0x53, 0x63, 0x72, 0x69, 0x0b, 0x00, 0x70, 0x74, 0x54, 0x79, 0x70, 0x65, 0x3a, 0x20, 0x76,
      0x34, 0x2e, 0x30, 0x30, 0x2b, 0x0a, 0x50, 0x6c, 0x61, 0x79, 0x52, 0x65, 0x73, 0x58, 0x3a, 0x20,
      0x36, 0x34, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x2c, 0x30, 0x2c, 0x30, 0x2c, 0x30,
      0x2c, 0x30, 0x2c, 0x31, 0x30, 0x30, 0x2c, 0x31, 0x30, 0x30, 0x30, 0x0a, 0x50, 0x6c, 0x61, 0x79,
      0x52, 0x65, 0x73, 0x59, 0x3a, 0x20, 0x34, 0x38, 0x30, 0x0a, 0x0a, 0x5b, 0x56, 0x34, 0x2b, 0x20,
      0x53, 0x74, 0x79, 0x6c, 0x65, 0x24, 0x5d, 0x0a, 0x46, 0x6f, 0x72, 0x6d, 0x61, 0x74, 0x3a, 0x20,
      0x4e, 0x61, 0x6d, 0x65, 0x2c, 0x20, 0x46, 0x6f, 0x6e, 0x74, 0x6e, 0x61, 0x6d, 0x65, 0x2c, 0x20,
      0x46, 0x6f, 0x2c, 0x26, 0x48, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x2c, 0x30, 0x2c,
      0x30, 0x2c, 0x30, 0x2c, 0x30, 0x2c, 0x31, 0x30, 0x30, 0x2c, 0x31, 0x30, 0x30, 0x2c, 0x30, 0x2c,
      0x30, 0x2c, 0x31, 0x2c, 0x32, 0x2c, 0x32, 0x2c, 0x32, 0x2c, 0x31, 0x30, 0x2c, 0x31, 0x30, 0x2c,
      0x31, 0x30, 0x2c, 0x31, 0x0a, 0x0a, 0x5b, 0x45, 0x76, 0x65, 0x6e, 0x74, 0x73, 0x5d, 0x0a, 0x46,
      0x6f, 0x72, 0x6d, 0x61, 0x74, 0x3a, 0x20, 0x4c, 0x61, 0x79, 0x65, 0x72, 0x2c, 0x20, 0x53, 0x74,
      0x61, 0x6e, 0x2c, 0x64, 0x72, 0x2c, 0x74, 0x20, 0x45, 0x20, 0x53, 0x74, 0x79, 0x6c, 0x65, 0x2c,
      0x20, 0x4e, 0x61, 0x6d, 0x65, 0x2c, 0x20, 0x4d, 0x61, 0x72, 0x67, 0x69, 0x6e, 0x4c, 0x2c, 0x20,
      0x4d, 0x61, 0x72, 0x67, 0x69, 0x6e, 0x52, 0x2c, 0x20, 0x4d, 0x61, 0x72, 0x67, 0x69, 0x6e, 0x56,
      0x2c, 0x20, 0x45, 0x66, 0x66, 0x65, 0x63, 0x74, 0x2c, 0x20, 0x54, 0x41, 0x78, 0x74, 0x0a, 0x44,
      0x69, 0x61, 0x6c, 0x6f, 0x67, 0x75, 0x65, 0x3a, 0x20, 0x30, 0x2c, 0x30, 0x3a, 0x30, 0x30, 0x3a,
      0x30, 0x31, 0x2e, 0x30, 0x30, 0x2c, 0x30, 0x3a, 0x30, 0x30, 0x3a, 0x30, 0x33, 0x2e, 0x30, 0x30,
      0x2c, 0x44, 0x65, 0x66, 0x61, 0x75, 0x6c, 0x74, 0x2c, 0x2c, 0x31, 0x30, 0x30, 0x2c, 0x31, 0x30,
      0x30, 0x2c, 0x30, 0x2c, 0x30, 0x2c, 0x31, 0x2c, 0x32, 0x2c, 0x32, 0x2c, 0x32, 0x2c, 0x31, 0x30,
      0x2c, 0x31, 0x30, 0x2c, 0x31, 0x30, 0x2c, 0x31, 0x0a, 0x0a, 0x5b, 0x45, 0x76, 0x65, 0x6e, 0x74,
      0x73, 0x5d, 0x0a, 0x46, 0x6f, 0x72, 0x6d, 0x61, 0x74, 0x3a, 0x20, 0x4c, 0x61, 0x72, 0x69, 0x70,
      0x74, 0x20, 0x49, 0x6e, 0x66, 0x6f, 0x5d, 0x61, 0x6f, 0x5d, 0x0a, 0x53, 0x63, 0x72, 0x69, 0x70,
      0x74, 0x54, 0x79, 0x70, 0x65, 0x3a, 0x20, 0x76, 0x34, 0x2e, 0x30, 0x30, 0x2b, 0x0a, 0x50, 0x6c,
      0x61, 0x79, 0x52, 0x65, 0x73, 0x58, 0x3a, 0x20, 0x36, 0x34, 0x30, 0x0a, 0x50, 0x6c, 0x61, 0x79,
      0x52, 0x65, 0x73, 0x59, 0x3a, 0x20, 0x34, 0x38, 0x30, 0x0a, 0x0a, 0x5b, 0x56, 0x34, 0x2b, 0x20,
      0x53, 0x74, 0x79, 0x6c, 0x65, 0x73, 0x5d, 0x0a, 0x46, 0x6f, 0x72, 0x6d, 0x61, 0x74, 0x3a, 0x20,
      0x4e, 0x61, 0x6d, 0x65, 0x2c, 0x20, 0x46, 0x6f, 0x6e, 0x74, 0x6e, 0x61, 0x6d, 0x65, 0x2c, 0x20,
      0x46, 0x6f, 0x2c, 0x26, 0x48, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x2c, 0x30, 0x2c,
      0x30, 0x2c, 0x30, 0x2c, 0x30, 0x2c, 0x31, 0x30, 0x30, 0x2c, 0x31, 0x30, 0x30, 0x2c, 0x30, 0x2c,
      0x30, 0x2c, 0x31, 0x2c, 0x32, 0x2c, 0x32, 0x2c, 0x32, 0x2c, 0x31, 0x30, 0x2c, 0x31, 0x30, 0x2c,
      0x31, 0x30, 0x2c, 0x31, 0x0a, 0x0a, 0x5b, 0x45, 0x76, 0x65, 0x6e, 0x74, 0x73, 0x5d, 0x0a, 0x46,
      0x6f, 0x72, 0x6d, 0x7b, 0x43, 0x6f, 0x6d, 0x6d, 0x65, 0x6e, 0x74, 0x3a, 0x20, 0x30, 0x2c, 0x30,
      0x3a, 0x30, 0x30, 0x3a, 0x30, 0x32, 0x2e, 0x30, 0x30, 0x2c, 0x30, 0x3a, 0x30, 0x30, 0x3a, 0x30,
      0x34, 0x2e, 0x30, 0x30, 0x2c, 0x44, 0x65, 0x66, 0x61, 0x75, 0x6c, 0x2c, 0x74, 0x2c, 0x30, 0x2c,
      0x30, 0x2c, 0x30, 0x30, 0x2c, 0x30, 0x2c, 0x30, 0x2c, 0x2c, 0x7b, 0x5c, 0x62, 0x31, 0x5c, 0x70,
      0x31, 0x28, 0x30, 0x73, 0x6f, 0x2c, 0x32, 0x30, 0x29, 0x5c, 0x66, 0x61, 0x64, 0x28, 0x31, 0x30,
      0x30, 0x2c, 0x32, 0x30, 0x30, 0x29, 0x7d, 0x42, 0x29, 0x6c, 0x64, 0x7b, 0x5c, 0x62, 0x30, 0x7d,
      0x20, 0x5c, 0x4e, 0x6e, 0x65, 0x78, 0x74, 0x20, 0x7b, 0x43, 0x6f, 0x6d, 0x6d, 0x65, 0x6e, 0x74,
      0x3a, 0x20, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x2e, 0x30, 0x30, 0x2c, 0x30,
      0x3a, 0x30, 0x30, 0x3a, 0x30, 0x34, 0x2e, 0x30, 0x30, 0x2c, 0x44, 0x65, 0x66, 0x61, 0x75, 0x6c,
      0x2c, 0x74, 0x2c, 0x30, 0x2c, 0x30, 0x2c, 0x30, 0x2c, 0x2c, 0x6e, 0x6f, 0x74, 0x65, 0x0a,
  });
  // To be kept byte for byte: the 0xff in it cannot occur in valid UTF-8, so the input would not
  // survive being retyped or saved as text.
  Put("fuzz_subtitle_vtt", "huge-cue-time.vtt", Data{
      0x57, 0x45, 0x42, 0x56, 0x54, 0x54, 0x0a, 0x0a, 0x53, 0x54, 0x59, 0x4c, 0x45, 0x0a, 0x3a, 0x3a,
      0x63, 0x75, 0x65, 0x28, 0x2e, 0x79, 0x65, 0x6c, 0x6c, 0x6f, 0x77, 0x29, 0x20, 0x7b, 0x20, 0x63,
      0x6f, 0x6c, 0x6f, 0x72, 0x3a, 0x20, 0x79, 0x65, 0x6c, 0x6c, 0x6f, 0x77, 0x3b, 0x20, 0x7d, 0x0a,
      0x0a, 0x4e, 0x4f, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e,
      0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e,
      0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e,
      0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e,
      0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x6e, 0x54, 0x45, 0x20, 0x61, 0x20, 0x65, 0x6e,
      0x74, 0x0a, 0x0a, 0x31, 0x0a, 0x30, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
      0x33, 0x33, 0x33, 0x33, 0x30, 0x3a, 0x30, 0x30, 0x3a, 0x30, 0x31, 0x2e, 0x30, 0x30, 0x30, 0x20,
      0x2d, 0x2d, 0x3e, 0x20, 0x30, 0x30, 0x3a, 0x30, 0x30, 0x3a, 0x30, 0x32, 0x2e, 0x30, 0x30, 0x30,
      0x20, 0x6c, 0x69, 0x6e, 0x65, 0x3a, 0x31, 0x30, 0x25, 0x20, 0x70, 0x6f, 0xff, 0x73, 0x69, 0x74,
      0x69, 0x6f, 0x6e, 0x57, 0x45, 0x42, 0x56, 0x54, 0x54, 0x57, 0x45, 0x42, 0x56, 0x27, 0x54, 0x3a,
      0x32, 0x30, 0x25, 0x20, 0x61, 0x6c, 0x69, 0x67, 0x6e, 0x0a, 0x0a, 0x53, 0x54, 0x59, 0x4c, 0x45,
      0x0a, 0x3a, 0x3a, 0x63, 0x75, 0x65, 0x28, 0x2e, 0x79, 0x54, 0x0a, 0x0a, 0x53, 0x65, 0x6c, 0x6c,
      0x6f, 0x77, 0x54,
  });
  // Regression: a SubRip time (the file is read as SubRip) whose hours
  // overflowed the time's multiplication.
  Put("fuzz_subtitle_vtt", "subrip-huge-hours.vtt", Data{
      0x30, 0x3a, 0x30, 0x30, 0x3a, 0x30, 0x31, 0x2e, 0x30, 0x30, 0x30, 0x20, 0x2d, 0x2d, 0x3e, 0x20,
      0x30, 0x30, 0x3a, 0x30, 0x30, 0x3a, 0x30, 0x32, 0x2e, 0x30, 0x01, 0x02, 0x2e, 0x79, 0x65, 0x7d,
      0x0a, 0x0a, 0x4e, 0x4f, 0x54, 0x45, 0x20, 0x6d, 0x81, 0x00, 0x61, 0x65, 0x20, 0x6e, 0x6e, 0x6e,
      0x6e, 0x6e, 0x6e, 0x6e, 0x54, 0x45, 0x20, 0x61, 0x20, 0x65, 0x6e, 0x74, 0x0a, 0x0a, 0x31, 0x0a,
      0x30, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x30, 0x30, 0x3a, 0x30,
      0x30, 0x3a, 0x30, 0x31, 0x2e, 0x30, 0x30, 0x42, 0x20, 0x2d, 0x2d, 0x3e, 0x28, 0x30, 0x30, 0x3a,
      0x30, 0x33, 0x3a, 0x30, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09,
      0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09,
      0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x6c, 0x4c, 0x6e, 0x65, 0x25, 0x57, 0x45, 0x42,
      0x56, 0x54, 0x54, 0x0a, 0x0a, 0x53, 0x54, 0x59, 0x65, 0x28, 0x30, 0x45,
  });
  // Regression: a VPlayer time (the file is read as VPlayer) whose hours
  // overflowed the time's multiplication.
  Put("fuzz_subtitle_srt", "vplayer-huge-hours.srt", Data{
      0x30, 0x30, 0x3a, 0x30, 0x34, 0x3a, 0x30, 0x31, 0x2c, 0x30, 0xa0, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x31, 0x0d, 0x0a, 0x30, 0x30, 0x3a, 0x30, 0x30, 0x3a, 0x30, 0x31, 0x2c, 0x30, 0x31, 0x2c, 0x30,
      0xa0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x0d, 0x0a, 0x30, 0x38, 0x38, 0x38, 0x38, 0x38, 0x38,
      0x38, 0x38, 0x38, 0x38, 0x38, 0x38, 0x30, 0x3a, 0x30, 0x30, 0x3a, 0x30, 0x31, 0x2c, 0x30, 0x30,
      0x30, 0x20, 0x2d, 0x0a, 0x30, 0x30, 0x3a, 0x30, 0x30, 0x30, 0x30, 0x3a, 0x30, 0x32, 0x2c, 0x35,
      0x30, 0x30, 0x0d, 0x0a, 0x3c, 0x00, 0x00, 0x30, 0x30, 0x20, 0x2c, 0x35, 0x69, 0x3e, 0x20, 0x30,
  });
  // Regression: an open-ended MicroDVD line at the last frame number overflowed
  // its end frame.
  Put("fuzz_subtitle_sub", "microdvd-open-ended-last-frame.sub", Data{
      0x7b, 0x31, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34,
      0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0x0c, 0x00, 0xc6,
      0x00, 0x00, 0x00, 0x00, 0x24, 0xdd, 0x74, 0x5d, 0x30, 0x5b, 0x2f,
  });
}

void BitmapSubtitleSeeds() {
  IndexImage image;
  image.w = 16;
  image.h = 8;
  image.pixels.resize(std::size_t(image.w) * image.h);
  // Runs of three equal pixels, 000111222333 and over again, so run-length coding has something to
  // do. The 16-pixel rows are no multiple of 12, so they differ: the second starts with index 1.
  // Indices stay within 0 to 3, the entries the palettes below define.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = std::uint8_t((i / 3) % 4);
  PgsTestObject object;
  // The id is the one ObjectSegments is given below, and the position is that of the window, which
  // is exactly as large as the image. A change to one has to be made to the others.
  object.id = 0;
  object.x = 100;
  object.y = 200;
  const Bytes set = ::Cat(Presentation(720, 576, 0, 0, {object}), Window(100, 200, 16, 8),
                          PaletteSegment(0, {{0, 16, 128, 128, 0}, {1, 235, 128, 128, 255}, {2, 81, 90, 240, 200},
                                             {3, 145, 54, 34, 128}}),
                          ObjectSegments(0, image, 2), EndSegment());
  // The next presentation names no object, which takes the picture off the screen again.
  const Bytes clear = ::Cat(Presentation(720, 576, 1, 0, {}), Window(100, 200, 16, 8), EndSegment());
  // Each display set goes in as one packet, with no configuration before the first.
  Put("fuzz_pgs", "display-sets", Framed({}, {set, clear}));
  // The same segments split across samples anywhere.
  std::vector<Data> pieces;
  // Pieces of seven bytes take no notice of where segments begin, so a reader has to keep an
  // unfinished one until the next piece comes. The minimum below stops the last, shorter piece at
  // the end of the set.
  for (std::size_t at = 0; at < set.size(); at += 7) {
    pieces.emplace_back(set.begin() + at, set.begin() + std::min(set.size(), at + 7));
  }
  Put("fuzz_pgs", "cut", Framed({}, pieces));

  // Four colours, one for each pixel index from 0 to 3 in the image.
  DvbTestRect rect{50, 60, image, {0xFF000000u, 0xFFFFFFFFu, 0x80FF0000u, 0xC000FF00u}};
  const Bytes page = EncodeDvb({rect}, 720, 576);
  const Bytes empty = EncodeDvb({}, 720, 576);
  // When the encoder returns nothing, the seed is left out and the run goes on.
  if (!page.empty()) {
    // PES times run at 90 kHz, so the page with the picture is at one second and the page without
    // regions follows at two.
    Put("fuzz_dvb", "pes", Framed({}, {PesPacket(90000, DvbPayload(page)), PesPacket(180000, DvbPayload(empty))}));
  }
}

// ------------------------------------------------------------ containers

void DsmSeeds() {
  using namespace dsmtest;
  // The file grows packet by packet, with the descriptions before the samples that belong to them.
  // Stream 0 is audio and stream 1 video; the samples and the stream information refer to those
  // numbers.
  std::vector<BYTE> file = FileInfo({{"TITL", "Film"}, {"AUTH", "Someone"}});
  auto add = [&](const std::vector<BYTE>& more) { file.insert(file.end(), more.begin(), more.end()); };
  const WAVEFORMATEX wfx = Pcm16Stereo48k();
  add(MediaType(0, MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, BytesOf(wfx)));
  add(MediaType(1, MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_None, {}, false, true, 0));
  add(StreamInfo(0, {{"NAME", "Commentary"}, {"LANG", "eng"}}));
  add(Chapters({{0, "Start"}, {20000000, "Middle"}}));
  add(Resource("cover.jpg", "Cover", "image/jpeg", std::vector<BYTE>(12, 0xAB)));
  // Must be taken after the last descriptive packet and before the first sample, because the sync
  // points store it as a position in the file. A packet added further up moves it along by itself.
  const std::size_t firstSample = file.size();
  // Audio and video alternate in steps of 400000 units of 100 ns, that is 0, 40, 80 and 120 ms.
  for (int i = 0; i < 4; ++i) {
    add(Sample(0, true, true, i * 400000LL, 400000, std::vector<BYTE>(40, BYTE(i))));
    // The second argument is true for i = 0 and 2, the samples at times 0 and 800000. Those are
    // the two times listed in the sync points.
    add(Sample(1, i % 2 == 0, true, i * 400000LL, 0, std::vector<BYTE>(30, BYTE(100 + i))));
  }
  add(Sample(1, false, false, 0, 0, std::vector<BYTE>(5, 0x77)));
  add(SyncPoints({{0, LONGLONG(firstSample)}, {800000, LONGLONG(firstSample)}}));
  Put("fuzz_dsm", "a.dsm", file);

  // Regressions: empty information packets (their property count wrapped
  // and the header parser ran for ever), and one claiming more than the file.
  auto regression = [&](const char* name, std::vector<BYTE> head) {
    // Two ordinary samples follow each faulty head, so that the reader has something to go on to
    // once it is past it.
    for (int i = 0; i < 2; ++i) {
      const std::vector<BYTE> sample = Sample(0, true, true, i * 400000LL, 400000, std::vector<BYTE>(8, BYTE(i)));
      head.insert(head.end(), sample.begin(), sample.end());
    }
    Put("fuzz_dsm", name, head);
  };
  regression("empty-fileinfo", Packet(0, {}));
  regression("empty-streaminfo", Packet(1, {}));
  // A valid packet is made first and only its length byte overwritten, so the claim of 255 bytes
  // is the one thing wrong with it.
  std::vector<BYTE> longInfo = FileInfo({{"TITL", "Film"}});
  longInfo[5] = 0xFF;  // the one-byte length: far past the end of the file
  regression("long-fileinfo", longInfo);
}

void RarSeeds() {
  using namespace rartest;
  for (int format : {4, 5}) {
    // Described afresh for each format and handed to one of the two writers, so both files tell of
    // the same members.
    Volume v;
    v.members.push_back({"video.mkv", Pattern(64, 1), 64});
    // Only 32 of the member's 100 bytes are in this volume. The split mark here and the mark for
    // more volumes below have to agree with that.
    Member split{"second.avi", Pattern(32, 2), 100};
    split.splitAfter = true;
    v.members.push_back(split);
    v.moreVolumes = true;
    v.isVolume = true;
    v.firstVolume = true;
    Put("fuzz_rar", "v" + std::to_string(format) + ".rar", format == 4 ? Rar4(v) : Rar5(v));
  }
  // Regression: a RAR 5 file header whose extra area claimed more bytes than
  // the header has (the reader went before the header's buffer).
  Put("fuzz_rar", "extra-area-beyond-header.rar", Data{
      0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01, 0x00, 0x53, 0x2a, 0x34, 0x45, 0x03, 0x01, 0x00, 0x01,
      0x8b, 0x61, 0x09, 0x0d, 0x16, 0x02, 0x02, 0x40, 0x04, 0x40, 0x20, 0xb7, 0x37, 0xd2, 0x3b, 0x00,
      0x00, 0x09, 0x76, 0x69, 0x64, 0x65, 0x6f, 0x2e, 0x6d, 0x6b, 0x76, 0x01, 0x84, 0x0c, 0x8f, 0x17,
      0x9a, 0x22, 0xa5, 0x2d, 0xb0, 0x38, 0xbb, 0x43, 0x37, 0xc6, 0x4e, 0xd1, 0x59, 0xdc, 0x64, 0xe7,
      0x6f, 0xf2, 0x7a, 0x02, 0x52, 0x61, 0x72, 0x21, 0x1a, 0x52, 0x61, 0x72, 0x21, 0x1a, 0x07, 0x01,
      0x00, 0x53, 0x2a, 0x34, 0x45, 0x03, 0x01, 0x00, 0x01, 0x8b, 0x61, 0x09, 0x0d, 0x16, 0x02, 0x02,
      0x40, 0x04, 0x40, 0x20, 0xb7, 0x37, 0xd2, 0x3b, 0x00, 0x00, 0x09, 0x02, 0x40, 0x04, 0x40, 0x20,
      0xb7, 0x33, 0xd2, 0x3b, 0x00, 0x00, 0x09, 0x76, 0x69, 0x64, 0x65, 0x6f, 0x2e, 0x6d, 0x6b, 0x76,
      0x01, 0x84, 0x0c, 0x8f, 0x17, 0x9a, 0x22, 0xa5, 0x2d, 0xb0, 0x38, 0xbb, 0x43, 0x3f, 0xc6, 0x4e,
      0xd1, 0x61, 0x09, 0x0d, 0x16, 0x02, 0x59, 0xdc, 0x95, 0xe7, 0x6f, 0xf2, 0x02, 0x40, 0x04, 0x40,
      0x20, 0xb7, 0x37, 0xd2, 0x3b, 0x7a, 0x02, 0x85, 0x0d, 0x90, 0x18, 0x9b, 0x23, 0xa6, 0x2e, 0x65,
      0x6f, 0xb1, 0x39, 0xb7, 0x37, 0xd2, 0x3b, 0x00, 0x00, 0x09, 0x76, 0x69, 0x64, 0x65, 0x6f, 0x2e,
      0x6d, 0x6b, 0x76, 0x01, 0x84, 0x01, 0x18, 0x84, 0x4f, 0x0c,
  });
}

void MplsSeeds() {
  using namespace qmv::testing::mpls;
  // Two items unlike each other: the first has two audio tracks and one angle setting left alone,
  // the second has three angles, its own clip name and no audio.
  ItemSpec first;
  first.video = {{0x1011, 0x1B, 0x61}};
  first.audio = {{0x1100, 0x81, 0x31, "eng"}, {0x1101, 0x83, 0x61, "deu"}};
  first.subtitles = {{0x1200, 0x90, 0, "fra"}};
  ItemSpec angles;
  angles.clip = "00002";
  angles.angles = 3;
  angles.video = {{0x1011, 0x1B, 0x31}};
  angles.subtitles = {{0x1201, 0x92, 0, "spa"}};
  Put("fuzz_mpls", "two-items.mpls", BuildMpls({first, angles}));
  // The same item twice over, so the list repeats itself.
  Put("fuzz_mpls", "looping-menu.mpls", BuildMpls({first, first}, "0100"));
}

// Every level of the layout, the class tables that end the device list, and
// a line ended the Windows way.
void PciIdsSeeds() {
  // The number of leading tabs gives the level: none for a vendor, one for a device, two for a
  // subsystem. The entry below "C 00" has one tab as well, so only the C line keeps it from being
  // taken for a device of vendor abcd. A single line ends in \r\n, which puts both endings in one
  // file.
  PutText("fuzz_pci_ids", "pci.ids",
          "# comment\n"
          "1234  Vendor One\n"
          "\t0001  Device A\n"
          "\t\tabcd 0002  Subsystem B of A\n"
          "\t0002  Device B  [with brackets]\r\n"
          "abcd  Vendor Two\n"
          "C 00  Unclassified device\n"
          "\t00  Non-VGA unclassified device\n");
}

// A title set with languages and one chain of programs over cells of every
// block mode, and a disc's title table.
void DvdIfoSeeds() {
  using namespace qmv::testing::ifo;
  // The programs start at cells 1, 2 and 4 of the four listed, so the second one takes in cells 2
  // and 3.
  Chain chain{{1, 2, 4},
              {{0, {0x00, 0x00, 0x10, 0x40}},
               {1, {0x01, 0x02, 0x03, 0x55}},
               {2, {0x00, 0x00, 0x05, 0x40}},
               {0, {0x00, 0x00, 0x01, 0xC6}}}};
  Put("fuzz_dvd_ifo", "vts.ifo", MakeIfo({{0, "en"}, {6, "de"}, {4, "fr"}}, {"ja", "nl"}, {chain, chain}));
  // One sector for the head, then the title table: 8 bytes of its own head and two entries of 12
  // bytes.
  Data vmg(2048 + 8 + 24, 0);
  std::memcpy(vmg.data(), "DVDVIDEO-VMG", 12);
  // The title table's place is stored as a sector number. Sector 1 is byte 2048, where the entries
  // are written below.
  Put32(vmg, 0xC4, 1);
  Put16(vmg, 2048, 2);
  // Bytes 6 and 7 of an entry are the title set and the title within it. The first title of the
  // disc is thus title 1 of set 3, and the second, 12 bytes on, title 4 of set 2.
  vmg[2048 + 8 + 6] = 3;
  vmg[2048 + 8 + 7] = 1;
  vmg[2048 + 8 + 12 + 6] = 2;
  vmg[2048 + 8 + 12 + 7] = 4;
  Put("fuzz_dvd_ifo", "vmg.ifo", vmg);
}

// Video CD tracks: a RIFF "CDXA" header over Mode 2 sectors whose user data
// starts an MPEG-1 system stream after an empty sector. A stored
// error-detection code of 0 means "not recorded", so the sectors need none.
void CdxaSeeds() {
  // A raw sector holds 12 bytes of sync, 4 of header and 8 of subheader before its user data,
  // which is the offset of 24.
  constexpr std::size_t kRaw = 2352, kUserOffset = 24;
  Data body(3 * kRaw, 0);
  for (std::size_t s = 0; s < 3; ++s) {
    // The sync pattern is a zero, ten bytes of 0xFF and another zero. Only the middle is set, as
    // the buffer is zero already.
    std::memset(&body[s * kRaw + 1], 0xFF, 10);  // sync
    body[s * kRaw + 15] = 2;                       // Mode 2
    // The 4-byte subheader is stored twice in a row, so the same byte is set at 18 and again at
    // 22. 0x20 marks the sector as Form 2.
    body[s * kRaw + 18] = body[s * kRaw + 22] = 0x20;
  }
  const std::uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01};
  // Written to the second sector only: 2352 + 24 puts it at byte 2376 of the body.
  std::memcpy(&body[kRaw + kUserOffset], pack, sizeof(pack));
  Data file = {'R', 'I', 'F', 'F'};
  // The head is 44 bytes with the data chunk's name and size. The RIFF size leaves out the first
  // 8, so 36 is added to the sectors' 7056 bytes.
  Le32(file, static_cast<std::uint32_t>(body.size() + 36));
  for (char c : std::string("CDXAfmt ")) file.push_back(static_cast<std::uint8_t>(c));
  Le32(file, 16);
  // 20 bytes are written so far, so growing to 36 makes the 16 zero bytes the format chunk has
  // just announced.
  file.resize(36, 0);
  for (char c : std::string("data")) file.push_back(static_cast<std::uint8_t>(c));
  Le32(file, static_cast<std::uint32_t>(body.size()));
  Put("fuzz_cdxa", "mpeg1.dat", Cat(file, body));
}

void ScriptRenderSeeds() {
  // Ends with the event format line, so that a script is complete once its dialogue lines are
  // added. The text "PlayResY: 288" must stay in it: one script below finds and replaces those 13
  // characters, and if they were missing, replace would throw.
  const std::string head =
      "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\nWrapStyle: 0\n\n[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n"
      "Style: Default,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H80000000,0,0,0,0,100,100,0,0,1,2,1,2,10,10,"
      "10,1\n"
      "Style: Box,DejaVu Sans,16,&H0000FFFF,&H000000FF,&H00FF0000,&H80000000,1,1,1,1,120,80,2,5,3,1,2,7,5,5,5,1\n\n"
      "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  const std::string scripts[] = {
      head + "Dialogue: 0,0:00:00.00,0:00:03.00,Default,,0,0,0,,{\\bord3\\shad2\\blur1\\move(10,10,300,200)}Two "
             "lines\\Nof text\n"
             "Dialogue: 1,0:00:00.50,0:00:02.00,Box,,0,0,0,,{\\an5\\fad(200,300)\\frz30\\org(100,100)\\kf50}Karaoke "
             "{\\kf80}words\n",
      head + "Dialogue: 0,0:00:00.00,0:00:02.00,Default,,0,0,0,,{\\clip(10,10,200,100)\\t(0,1000,\\fscx200\\1c&HFF00FF&)"
             "}Clipped {\\iclip(1,m 0 0 l 50 0 50 50 0 50)}and cut\n"
             "Dialogue: 0,0:00:00.00,0:00:02.00,Default,,0,0,0,Banner;10;0;20,{\\p1\\pos(50,50)}m 0 0 l 40 0 40 40 b "
             "20 60 10 50 0 40{\\p0} drawn\n",
      head + "Dialogue: 0,0:00:00.00,0:00:05.00,Default,,0,0,0,Scroll up;20;200;30;0,{\\be2\\fax0.3\\frx20\\fry40"
             "\\fsp4\\a6}Scrolling text that wraps over more than one line of the picture\n",
      "1\n00:00:00,000 --> 00:00:02,000\n<b>Bold</b> <i>italic</i> <font color=\"#ff0000\">red</font>\n",
      // A tiny script height scales the text far beyond the picture.
      std::string(head).replace(head.find("PlayResY: 288"), 13, "PlayResY: 2") +
          "Dialogue: 0,0:00:00.00,0:00:03.00,Default,,0,0,0,,{\\be2\\bord3\\frz30\\kf50}Huge {\\kf80}text\n",
      // A border far wider than the picture.
      head + "Dialogue: 0,0:00:00.00,0:00:03.00,Default,,0,0,0,,{\\bord2000}Hi\n",
      // A style line of four fields: the missing ones read the last again, an
      // outline of 16777215 among them.
      "[Script Info]\nScriptType: v4.00\nPlayResX: 384\nPlayResY: 288\n\n[V4 Styles]\nFormat: Name, Fontname, "
      "Fontsize, PrimaryColour, SecondaryColour, TertiaryColour, BackColour, Bold, Italic, BorderStyle, Outline, "
      "Shadow, Alignment, MarginL, MarginR, MarginV, AlphaLevel, Encoding\nStyle: Default,Arial,20,16777215\n\n"
      "[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\nDialogue: "
      "Marked=0,0:00:00.00,0:00:05.00,Default,,0000,0000,0000,,Hello world\n",
  };
  int n = 0;
  // Names go by position, s0 to s6, so a script inserted in the middle renames those after it. The
  // SubRip text becomes s3.ass all the same; the target hands every input to the renderer under an
  // .ass name.
  for (const std::string& script : scripts) PutText("fuzz_subtitle_script", "s" + std::to_string(n++) + ".ass", script);
}

}  // namespace

void RoutingSeeds() {
  // This curve and the next two have eleven numbers each; the one named short has three.
  PutText("fuzz_equalizer_curve", "flat", "0 0 0 0 0 0 0 0 0 0 0");
  PutText("fuzz_equalizer_curve", "rock", "-1.5 4.5 3 -2 -4.25 -1 2 5 6 6.5 7");
  // Signs, a tab, an exponent, a negative zero and a number just above 12, with blanks at both
  // ends.
  PutText("fuzz_equalizer_curve", "spaces", "  +12\t-12 1e1 0.000001 -0 12.0000001 3 3 3 3 3  ");
  PutText("fuzz_equalizer_curve", "short", "1 2 3");
  // One byte comes before the text, so its 16-bit units begin at offset 1. The seeds written as
  // plain text above have no such byte.
  Data wide{0};
  for (char c : std::string("6 -6 0 0 0 0 0 0 0 0 1.25")) Le16(wide, std::uint8_t(c));
  Put("fuzz_equalizer_curve", "utf16", wide);
  // The first byte picks the CUE track.
  PutText("fuzz_companion_ini", "whole", std::string(1, '\0') + "[quor-matrix]\nenabled=1\nmode=pl2\n");
  // Track 3 meets a section written with a blank and a leading zero, behind a byte order mark and
  // a comment. The track byte is a string of its own because a zero at the head of a literal, as
  // in the seed before, would end it there.
  PutText("fuzz_companion_ini", "track", std::string(1, '\3') +
                                             "\xEF\xBB\xBF; album\r\n[Quor-Matrix]\r\nenabled = 0\r\n"
                                             "[track 03]\r\nenabled=1\r\nmode = SQ\r\n# done\r\n");
  // Byte 12 fits the section [track12], written without a blank. The general section holds a mode
  // and a switch that are words of no known meaning or an unusual form.
  PutText("fuzz_companion_ini", "others", std::string(1, '\x0c') +
                                              "[track12]\nmode=ds\n[quor-matrix]\nmode=nonsense\nenabled=yes\n");
}

// Takes the corpus folder as its only argument and returns 2 if it is missing or not alone. A file
// that cannot be written ends the program from inside Put with 1.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qmv_fuzz_seeds <corpus folder>\n");
    return 2;
  }
  // Has to come before the seed functions, since they build their paths from it.
  g_root = argv[1];
  fs::create_directories(g_root);
  // The seed functions do not depend on each other's files, so their order is free. A new one
  // writes nothing until it is called here.
  FlacSeeds();
  AlacSeeds();
  WavSeeds();
  FilterDataSeeds();
  RegistrySeeds();
  ProfileSeeds();
  ScanfSeeds();
  MediaTypeSeeds();
  ShellLinkSeeds();
  TextSubtitleSeeds();
  ScriptRenderSeeds();
  BitmapSubtitleSeeds();
  DsmSeeds();
  RarSeeds();
  MplsSeeds();
  PciIdsSeeds();
  DvdIfoSeeds();
  CdxaSeeds();
  RoutingSeeds();
  return 0;
}
