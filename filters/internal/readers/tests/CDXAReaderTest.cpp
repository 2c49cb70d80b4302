// The CD-XA reader on RIFF/CDXA files made by the test from MPEG program
// streams and Matroska files that ffmpeg wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "filters/internal/readers/CDXAReader.h"
#include "filters/internal/testing/AvTestMedia.h"
#include "platform/base/debugapi.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestFiles.h"

namespace {

namespace fs = std::filesystem;
// A form 2 sector has 24 bytes of sync, header and sub-header before the user data and 4 bytes of
// code after it: 24 + 2324 + 4 = 2352.
constexpr size_t kRaw = 2352, kUser = 2324;

using qmv::testing::ReadBytes;

// Shifting out one byte at a time gives little-endian order whatever the byte order of the host.
void PutLE32(BYTE* p, UINT32 v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// A Mode 2 sector around `user` (2324 bytes), with its error-detection code.
std::vector<BYTE> Sector(const BYTE* user, size_t lba) {
  std::vector<BYTE> s(kRaw, 0);
  // The sync pattern is ten 0xFF bytes between two zeros; bytes 0 and 11 keep the zero of the
  // initial fill.
  std::memset(s.data() + 1, 0xFF, 10);
  // Disc addresses start two seconds in, at 75 frames a second, so sector 0 is frame 150 and gets
  // the address 00:02:00.
  size_t frames = lba + 150;
  // Packs two decimal digits into one byte: 59 becomes 0x59. It holds for values up to 99.
  auto bcd = [](size_t v) { return static_cast<BYTE>((v / 10) << 4 | (v % 10)); };
  s[12] = bcd(frames / 4500);
  s[13] = bcd(frames / 75 % 60);
  s[14] = bcd(frames % 75);
  s[15] = 2;
  s[18] = s[22] = 0x20;  // form 2 sub-header, twice
  std::memcpy(s.data() + 24, user, kUser);
  // The code covers the 8 sub-header bytes and the 2324 user bytes, 2332 from offset 16, so it
  // must be computed after both are in place. It fills the last four bytes of the sector.
  PutLE32(s.data() + 2348, CdRomEdc(s.data() + 16, 2332));
  return s;
}

// A CDXA file: `lead` empty sectors, then the payload cut into sectors (the
// last one padded with zeros), then `tail` bytes of a partial sector.
fs::path WriteCdxa(const fs::path& path, const std::vector<BYTE>& payload, size_t lead, size_t tail = 0) {
  std::vector<BYTE> body;
  std::vector<BYTE> empty(kUser, 0);
  // The address runs on from the lead into the payload, so the sectors are numbered without a gap.
  size_t lba = 0;
  for (size_t i = 0; i < lead; ++i, ++lba) {
    auto s = Sector(empty.data(), lba);
    body.insert(body.end(), s.begin(), s.end());
  }
  for (size_t pos = 0; pos < payload.size(); pos += kUser, ++lba) {
    std::vector<BYTE> user(kUser, 0);
    // The last piece may be shorter than a sector; the minimum keeps the copy inside the payload
    // and leaves the zeros behind it as padding.
    std::memcpy(user.data(), payload.data() + pos, std::min(kUser, payload.size() - pos));
    auto s = Sector(user.data(), lba);
    body.insert(body.end(), s.begin(), s.end());
  }
  // The tail counts in both size fields below but makes no whole sector, so the expected stream
  // sizes leave it out.
  body.insert(body.end(), tail, 0x11);
  BYTE header[44] = {};
  std::memcpy(header, "RIFF", 4);
  // A RIFF size leaves out its own 8 bytes of id and size: 44 header bytes plus the body, minus 8,
  // is the body plus 36.
  PutLE32(header + 4, static_cast<UINT32>(body.size() + 36));
  std::memcpy(header + 8, "CDXAfmt ", 8);
  // The format chunk has 16 bytes, left zero here, so the data chunk starts at 20 + 16 = 36.
  PutLE32(header + 16, 16);
  std::memcpy(header + 36, "data", 4);
  PutLE32(header + 40, static_cast<UINT32>(body.size()));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header), 44);
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  return path;
}

// Collects the stream from position 0 to its end, setting the position before each read rather
// than relying on the one the last read left. A read that returns OLE_S_FIRST is noted in
// `flagged` if the caller passed one, and its bytes are kept like the others.
std::vector<BYTE> ReadAll(CCDXAStream& stream, DWORD chunk, HRESULT* flagged = nullptr) {
  std::vector<BYTE> out, buffer(chunk);
  LONGLONG pos = 0;
  while (stream.SetPointer(pos) == S_OK) {
    DWORD read = 0;
    HRESULT hr = stream.Read(buffer.data(), chunk, FALSE, &read);
    if (hr == OLE_S_FIRST && flagged) *flagged = hr;
    out.insert(out.end(), buffer.begin(), buffer.begin() + read);
    pos += read;
    // Without this a read that delivers nothing would repeat at the same position for ever.
    if (read == 0) break;
  }
  return out;
}

class CDXAReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qmv::testing::MakeTestDir("cdxa"); }
  fs::path dir_;
};

TEST(CdRomEdcTest, MatchesTheKnownCheckValue) {
  // The CRC of "123456789" with this polynomial, reflected, no inversion.
  const char* text = "123456789";
  // The length 9 leaves out the terminating zero of the literal, which would change the code.
  EXPECT_EQ(CdRomEdc(reinterpret_cast<const BYTE*>(text), 9), 0x6EC2EDC4u);
}

// Five empty sectors in front and 100 stray bytes behind must both vanish: the stream has to begin
// with the first payload byte and end with the last whole sector.
TEST_F(CDXAReaderTest, MpegProgramStreamStartsAtItsFirstPack) {
  fs::path mpg = dir_ / "clip.mpg";
  ASSERT_TRUE(
      qmvtest::MakeWithFfmpeg("-f lavfi -i testsrc=size=176x144:rate=25:duration=1 -c:v mpeg2video -f vob", mpg));
  std::vector<BYTE> payload = ReadBytes(mpg);
  WriteCdxa(dir_ / "AVSEQ01.DAT", payload, 5, 100);

  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter = new CCDXAReader(nullptr, &hr);
  ASSERT_EQ(CComQIPtr<IFileSourceFilter>(filter)->Load((dir_ / "AVSEQ01.DAT").wstring().c_str(), nullptr), S_OK);
  auto* reader = static_cast<CCDXAReader*>(filter.p);
  EXPECT_EQ(reader->LoadType()->majortype, MEDIATYPE_Stream);
  EXPECT_EQ(reader->LoadType()->subtype, MEDIASUBTYPE_MPEG2_PROGRAM);
  // Rounds up to whole sectors. A payload of 5000 bytes would take (5000 + 2323) / 2324 = 3
  // sectors, so 6972 bytes are presented, padding included.
  size_t sectors = (payload.size() + kUser - 1) / kUser;
  EXPECT_EQ(reader->Stream().Size(), static_cast<LONGLONG>(sectors * kUser));
  // 5000 is no multiple of 2324, so the reads begin and end inside sectors and cross their
  // borders.
  std::vector<BYTE> all = ReadAll(reader->Stream(), 5000);
  ASSERT_EQ(all.size(), sectors * kUser);
  // Compares the payload's length only; the zeros that pad the last sector come after it.
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), all.begin()));
  // The size itself is no valid position, and this S_FALSE is also what ends the loop in ReadAll.
  EXPECT_EQ(reader->Stream().SetPointer(reader->Stream().Size()), S_FALSE);

  // The presented stream is the program stream libavformat reads.
  fs::path copy = dir_ / "copy.mpg";
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // libavformat opens it.
  std::ofstream(copy, std::ios::binary)
      .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  qmvtest::AvFileInfo info = qmvtest::ReadWithAvformat(copy);
  ASSERT_TRUE(info.opened);
  ASSERT_EQ(info.streams.size(), 1u);
  EXPECT_EQ(info.streams[0].codec, "mpeg2video");
}

TEST_F(CDXAReaderTest, SignaturesChooseTheSubtype) {
  fs::path mkv = dir_ / "clip.mkv";
  ASSERT_TRUE(qmvtest::MakeWithFfmpeg("-f lavfi -i sine=duration=0.2 -c:a pcm_s16le -f matroska", mkv));
  // After the start code an MPEG-1 pack has the bits 0010 and an MPEG-2 pack the bits 01. 0x21 is
  // 0010 0001, so this one is MPEG-1; the 0x00 in the next array fits neither.
  BYTE mpeg1Pack[12] = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1};
  BYTE oddPack[12] = {0, 0, 1, 0xBA, 0x00};
  std::vector<BYTE> riffAvi(64, 0);
  std::memcpy(riffAvi.data(), "RIFF", 4);
  // Size 3000 plus the 8 bytes of id and size field gives the 3008 expected in the table.
  PutLE32(riffAvi.data() + 4, 3000);
  std::memcpy(riffAvi.data() + 8, "AVI ", 4);
  std::vector<BYTE> mp4(64, 0);
  // The major brand "isom" lands at offset 8 and the compatible brand at 16. The two ftyp payloads
  // differ only at 16, so it is that field which decides their cases.
  std::memcpy(mp4.data() + 4, "ftypisom", 8);
  std::memcpy(mp4.data() + 16, "mp41", 4);
  std::vector<BYTE> otherBrand = mp4;
  std::memcpy(otherBrand.data() + 16, "avc1", 4);
  struct Case {
    const char* name;
    std::vector<BYTE> payload;
    size_t lead;
    bool loads;
    GUID subtype;
    LONGLONG length;  // -1: all sectors after the lead
  } cases[] = {
      {"mkv", ReadBytes(mkv), 2, true, MEDIASUBTYPE_Matroska, -1},
      {"mpeg1", std::vector<BYTE>(mpeg1Pack, mpeg1Pack + 12), 0, true, MEDIASUBTYPE_MPEG1System, -1},
      {"ogg", std::vector<BYTE>{'O', 'g', 'g', 'S'}, 1, true, MEDIASUBTYPE_Ogg, -1},
      {"rm", std::vector<BYTE>{'.', 'R', 'M', 'F'}, 0, true, MEDIASUBTYPE_RealMedia, -1},
      // AVI: the RIFF size bounds the length and the lead is not taken off.
      {"avi", riffAvi, 3, true, MEDIASUBTYPE_Avi, 3008},
      {"mp4", mp4, 0, true, MEDIASUBTYPE_QTMovie, -1},
      // A pack header fitting neither MPEG rule fails at once.
      {"odd pack", std::vector<BYTE>(oddPack, oddPack + 12), 0, false, GUID_NULL, 0},
      // An ftyp of another brand goes on; nothing else matches.
      {"other brand", otherBrand, 0, false, GUID_NULL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file name serves each case: the file is truncated on writing, and the stream of the
    // case before is already destroyed.
    fs::path file = WriteCdxa(dir_ / "case.dat", c.payload, c.lead);
    CCDXAStream stream;
    ASSERT_EQ(stream.Load(file.wstring().c_str()), c.loads);
    if (!c.loads) {
      // A failed load must leave no length behind.
      EXPECT_EQ(stream.Size(), 0);
      continue;
    }
    EXPECT_EQ(stream.GetSubType(), c.subtype);
    LONGLONG sectors = static_cast<LONGLONG>((c.payload.size() + kUser - 1) / kUser);
    EXPECT_EQ(stream.Size(), c.length >= 0 ? c.length : sectors * static_cast<LONGLONG>(kUser));
    BYTE first[4];
    DWORD read = 0;
    // Position 0 must be the signature itself, also in the cases that have empty sectors in front.
    ASSERT_EQ(stream.SetPointer(0), S_OK);
    ASSERT_EQ(stream.Read(first, 4, FALSE, &read), S_OK);
    EXPECT_EQ(std::memcmp(first, c.payload.data(), 4), 0);
  }
}

// Starts from a good file and changes one byte per case, so that each refusal has a single cause.
TEST_F(CDXAReaderTest, RefusesFilesThatAreNotCdxa) {
  std::vector<BYTE> pack = {0, 0, 1, 0xBA, 0x44};
  fs::path good = WriteCdxa(dir_ / "good.dat", pack, 0);
  std::vector<BYTE> bytes = ReadBytes(good);
  struct Case {
    const char* name;
    // Offset 4 is the low byte of the RIFF size. One sector gives 2352 + 36 = 2388, or 0x0954;
    // clearing the byte makes it 0x0900, which is 2304 and no longer fits the file.
    size_t offset;
    BYTE value;
  } cases[] = {{"not RIFF", 0, 'X'}, {"not CDXA", 9, 'X'}, {"RIFF size off", 4, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> broken = bytes;
    broken[c.offset] = c.value;
    fs::path path = dir_ / "broken.dat";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(broken.data()), static_cast<std::streamsize>(broken.size()));
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> filter = new CCDXAReader(nullptr, &hr);
    EXPECT_EQ(CComQIPtr<IFileSourceFilter>(filter)->Load(path.wstring().c_str(), nullptr), E_FAIL);
    // Starting from a value that is neither null nor a real string shows that GetCurFile sets the
    // pointer even when no file is loaded. The string is empty but still allocated, so it is freed
    // below.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    ASSERT_EQ(CComQIPtr<IFileSourceFilter>(filter)->GetCurFile(&name, nullptr), S_OK);
    EXPECT_STREQ(name, L"");
    CoTaskMemFree(name);
  }
}

// Streams the signatures do not know are found through the registered byte
// patterns of stream sources.
TEST_F(CDXAReaderTest, RegisteredPatternsFindOtherStreams) {
  // The key names the major type, here that of streams, and then the subtype that a match must
  // report.
  const wchar_t* key = L"Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}\\{12345678-0000-0010-8000-00aa00389b71}";
  // The size passed counts bytes and includes the terminating zero. A failed assertion leaves only
  // this lambda, not the test.
  auto set = [&](const wchar_t* name, const wchar_t* value) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CLASSES_ROOT, key, name, REG_SZ, value,
                              static_cast<DWORD>((std::wcslen(value) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  };
  // 3000 bytes fill two sectors, so the stream is 4648 bytes long and byte 2999 lies 4648 - 2999 =
  // 1649 from its end.
  std::vector<BYTE> payload(3000, 0);
  std::memcpy(payload.data(), "QMVX", 4);
  payload[2999] = 0x7E;
  fs::path file = WriteCdxa(dir_ / "custom.dat", payload, 0);
  struct Case {
    // A pattern is made of groups of offset, byte count, mask and value, the last two in
    // hexadecimal; an empty mask compares all bits. 514D5658 is "QMVX". With the mask FFF0 the
    // first two bytes 514D become 5140, which is why the fourth case matches.
    const wchar_t* value0;
    const wchar_t* value1;  // null: none
    bool found;
  } cases[] = {
      {L"0,4,,514D5658", nullptr, true},
      // Two groups: both must match. The second counts from the end of the
      // stream (the last sector is padded, so byte 2999 is 1649 from the end).
      {L"0,4,,514D5658,-1649,1,,7E", nullptr, true},
      {L"0,4,,514D5658,-1649,1,,7F", nullptr, false},
      // A value whose byte count differs from its count fails; the next value
      // is still tried.
      {L"0,3,,514D5658", L"0,2,FFF0,5140", true},
      {L"0,3,,514D5658", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value0);
    // Clears what the case before registered. Otherwise the matching value 1 of the fourth case
    // would still be there in the fifth, which must find nothing.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Media Type");
    set(L"0", c.value0);
    if (c.value1) set(L"1", c.value1);
    CCDXAStream stream;
    EXPECT_EQ(stream.Load(file.wstring().c_str()), c.found);
    if (c.found) {
      EXPECT_EQ(stream.GetSubType(), (GUID{0x12345678, 0, 0x10, {0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}}));
    }
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"Media Type");
}

// A sector whose code does not check is delivered as read, but marked and
// logged; a sector whose stored code is 0 is taken unchecked.
TEST_F(CDXAReaderTest, DamagedSectorsAreMarkedAndLogged) {
  std::vector<BYTE> payload(6 * kUser);
  // The pattern repeats every 256 bytes, and a sector is 9 * 256 + 20 bytes, so neighbouring
  // sectors start at different values (sector 1 at 140, sector 2 at 24). Data from the wrong
  // sector would show.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<BYTE>(i * 7);
  // An MPEG-2 pack start lets Load recognise the stream. The length is given because the literal
  // contains zeros.
  std::memcpy(payload.data(), "\x00\x00\x01\xBA\x44", 5);
  fs::path path = WriteCdxa(dir_ / "damaged.dat", payload, 0);
  std::vector<BYTE> bytes = ReadBytes(path);
  // Byte 500 of the raw sector is user byte 500 - 24 = 476, the one changed again in the expected
  // data below.
  bytes[44 + 2 * kRaw + 500] ^= 0x40;  // sector 2: code no longer checks
  bytes[44 + 4 * kRaw + 600] ^= 0x40;  // sector 4: code cleared
  std::memset(bytes.data() + 44 + 4 * kRaw + 2348, 0, 4);
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  std::vector<std::wstring> lines;
  // The hook refers to `lines`, so it must be taken off before that vector goes out of scope.
  qmv::platform::SetDebugOutputHook([&](const wchar_t* text) { lines.push_back(text); });
  CCDXAStream stream;
  ASSERT_TRUE(stream.Load(path.wstring().c_str()));
  // Drops what Load may have logged, so that the count at the end covers only the reads below.
  lines.clear();
  struct Case {
    size_t sector;
    HRESULT hr;
  } cases[] = {{1, S_OK}, {2, OLE_S_FIRST}, {3, S_OK}, {4, S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sector);
    std::vector<BYTE> user(kUser);
    DWORD read = 0;
    ASSERT_EQ(stream.SetPointer(static_cast<LONGLONG>(c.sector * kUser)), S_OK);
    // A read of one sector's length from a sector border touches that sector alone, so the result
    // belongs to it and does not carry over from the one before.
    EXPECT_EQ(stream.Read(user.data(), kUser, FALSE, &read), c.hr);
    EXPECT_EQ(read, kUser);
    std::vector<BYTE> expected(payload.begin() + static_cast<long>(c.sector * kUser),
                               payload.begin() + static_cast<long>((c.sector + 1) * kUser));
    if (c.sector == 2) expected[500 - 24] ^= 0x40;
    if (c.sector == 4) expected[600 - 24] ^= 0x40;
    EXPECT_EQ(user, expected);
  }
  qmv::platform::SetDebugOutputHook(nullptr);
  // Four reads but one line: neither the sound sectors nor the one with a cleared code may log.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L"sector 2"), std::wstring::npos);
}

}  // namespace
