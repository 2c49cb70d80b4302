// The CD drives: a virtual drive made of a CUE sheet and its BINARY file,
// read through CreateFileW("\\.\X:") and DeviceIoControl, listed by
// GetDriveTypeW and FindFirstFileW.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/base/handles.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/findfile.h"
#include "platform/fs/ntddcdrm.h"
#include "platform/fs/winioctl.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// Bytes of a raw sector, more than the 2048 of user data in a data sector. It divides by 4 without
// a rest, giving 588 words.
constexpr size_t kSector = 2352;

// Sector s of the image holds s in every 32-bit word, so that a read shows
// which sectors it got.
void WriteImage(const std::filesystem::path& bin, UINT32 sectors) {
  std::ofstream out(bin, std::ios::binary | std::ios::trunc);
  std::vector<UINT32> words(kSector / 4);
  for (UINT32 s = 0; s < sectors; ++s) {
    std::fill(words.begin(), words.end(), s);
    out.write(reinterpret_cast<const char*>(words.data()), kSector);
  }
}

// Gives each test a drive M: with a disc of 600 sectors. The disc is described to the code under
// test by environment variables alone, so a test can change or remove it while it runs.
class CdromTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qmv::testing::MakeTestDir("cdrom");
    WriteImage(dir_ / "disc.bin", 600);
    std::ofstream cue(dir_ / "disc.cue");
    // Index times are minutes, seconds and frames, with 75 frames to a second: 00:02:10 is sector
    // 160 and 00:06:00 is sector 450. Track 2 also has an INDEX 00, at sector 150, which must not
    // be taken for its start.
    cue << "TITLE \"Disc\"\nPERFORMER \"Band\"\nFILE \"disc.bin\" BINARY\n"
        << "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
        << "  TRACK 02 AUDIO\n    FLAGS DCP PRE\n    INDEX 00 00:02:00\n    INDEX 01 00:02:10\n"
        << "  TRACK 03 MODE1/2352\n    INDEX 01 00:06:00\n";
    // Closing writes out the buffered text, which must be on disk before a test opens the drive.
    cue.close();
    setenv("QMV_CDROM_M", (dir_ / "disc.cue").c_str(), 1);
    // Marks sector 160 and the range 170 to 171, both ends included, as unreadable.
    setenv("QMV_CDROM_M_BAD", "160,170-171", 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the drive would otherwise still exist in
    // later tests.
    unsetenv("QMV_CDROM_M");
    unsetenv("QMV_CDROM_M_BAD");
  }

  HANDLE OpenDrive() {
    // The "\\.\" prefix opens the drive itself, which answers device controls, and not its root
    // folder.
    return CreateFileW(L"\\\\.\\M:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  std::filesystem::path dir_;
};

// Turns the minutes, seconds and frames in address bytes 1 to 3 into a sector number. Disc
// addresses start two seconds, or 150 frames, before sector 0: 00:04:10 is 4 * 75 + 10 = 310, less
// 150 gives 160.
UINT32 Lba(const TRACK_DATA& t) { return (t.Address[1] * 60u + t.Address[2]) * 75u + t.Address[3] - 150u; }

TEST_F(CdromTest, TableOfContentsFollowsTheCueSheet) {
  HANDLE drive = OpenDrive();
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  CDROM_TOC toc{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof(toc), &returned, nullptr));
  // Four header bytes and four entries of 8 bytes, three tracks and the lead-out, make 36. The
  // count covers what is filled in, not the whole structure.
  EXPECT_EQ(returned, 4u + 4 * 8);
  EXPECT_EQ(toc.FirstTrack, 1);
  EXPECT_EQ(toc.LastTrack, 3);
  // Control 3 joins the pre-emphasis and copy-permitted bits that PRE and DCP set, and 4 marks a
  // data track. Number 0xAA is the lead-out, which starts where the 600 sectors end.
  struct Expect {
    int number, control;
    UINT32 lba;
  } expected[] = {{1, 0, 0}, {2, 3, 160}, {3, 4, 450}, {0xAA, 0, 600}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(toc.TrackData[i].TrackNumber, expected[i].number);
    EXPECT_EQ(toc.TrackData[i].Control, expected[i].control);
    EXPECT_EQ(toc.TrackData[i].Adr, 1);
    EXPECT_EQ(Lba(toc.TrackData[i]), expected[i].lba);
  }
  // A buffer smaller than the whole structure is refused.
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, 100, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  CloseHandle(drive);
}

TEST_F(CdromTest, RawReadsGiveTheSectorsAndFailOnBadOnes) {
  HANDLE drive = OpenDrive();
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  // Room for three sectors, the most that a request in this test asks for.
  std::vector<BYTE> data(3 * kSector);
  RAW_READ_INFO info{};
  // The offset counts 2048 bytes for each sector even though 2352 come back, so sector 150 is
  // asked for as 150 * 2048.
  info.DiskOffset.QuadPart = 150LL * 2048;
  info.SectorCount = 3;
  info.TrackMode = CDDA;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_RAW_READ, &info, sizeof(info), data.data(),
                              static_cast<DWORD>(data.size()), &returned, nullptr));
  EXPECT_EQ(returned, 3 * kSector);
  for (UINT32 s = 0; s < 3; ++s) {
    UINT32 word;
    // Offset 100 is a multiple of 4, so the copy takes one whole word, and that word holds the
    // number of the sector.
    std::memcpy(&word, data.data() + s * kSector + 100, 4);
    EXPECT_EQ(word, 150 + s);
  }
  // The cases sit on the edges. 159 is the last good sector before 160, and 158 with a count of 3
  // runs into it. 170 and 171 are the two ends of the bad range and 172 follows it. 599 is the
  // last sector and 600 lies past the end.
  struct Case {
    UINT32 lba, count;
    bool ok;
  } cases[] = {{159, 1, true}, {158, 3, false}, {170, 1, false}, {171, 1, false},
               {172, 1, true}, {599, 1, true},  {600, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lba);
    info.DiskOffset.QuadPart = static_cast<LONGLONG>(c.lba) * 2048;
    info.SectorCount = c.count;
    BOOL ok = DeviceIoControl(drive, IOCTL_CDROM_RAW_READ, &info, sizeof(info), data.data(),
                              static_cast<DWORD>(data.size()), &returned, nullptr);
    EXPECT_EQ(ok != FALSE, c.ok);
    if (!ok) {
      // A read past the end of the disc must report the same error as a damaged sector.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CRC));
    }
  }
  // A handle that is no drive answers no device control.
  HANDLE file = CreateFileW((dir_ / "disc.cue").wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeviceIoControl(file, IOCTL_CDROM_RAW_READ, &info, sizeof(info), data.data(),
                               static_cast<DWORD>(data.size()), &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(file);
  CloseHandle(drive);
}

// CD-TEXT: packs of 18 bytes with a CRC over the first 16; the texts of the
// disc and tracks, each ending with a zero, run on across packs.
TEST_F(CdromTest, CdTextPacksCarryTitlesAndPerformers) {
  HANDLE drive = OpenDrive();
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  CDROM_READ_TOC_EX request{};
  request.Format = CDROM_READ_TOC_EX_FORMAT_CDTEXT;
  // The first call has room for the header alone and serves to learn the size for the second.
  BYTE head[4] = {};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_READ_TOC_EX, &request, sizeof(request), head, sizeof(head), &returned,
                              nullptr));
  // The length is stored high byte first and leaves out its own two bytes. Three packs would make
  // 4 + 54 = 58 bytes and a stored length of 56.
  size_t size = static_cast<size_t>((head[0] << 8) | head[1]) + 2;
  ASSERT_EQ((size - 4) % 18, 0u);
  std::vector<BYTE> data(size);
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_READ_TOC_EX, &request, sizeof(request), data.data(),
                              static_cast<DWORD>(size), &returned, nullptr));
  EXPECT_EQ(returned, size);
  std::string titles[4], performers[4];
  for (size_t pos = 4; pos < size; pos += 18) {
    const BYTE* pack = data.data() + pos;
    // The checksum starts at 0, shifts in the high bit first with the polynomial 0x1021, and is
    // stored inverted with its high byte first.
    UINT16 crc = 0;
    for (int i = 0; i < 16; ++i) {
      crc ^= static_cast<UINT16>(pack[i] << 8);
      for (int b = 0; b < 8; ++b) crc = static_cast<UINT16>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    EXPECT_EQ(static_cast<UINT16>(~crc), (pack[16] << 8) | pack[17]);
    // The first byte of a pack gives the kind of text, 0x80 for titles and 0x81 for performers.
    // Any other kind fails the test.
    std::string* texts = pack[0] == 0x80 ? titles : pack[0] == 0x81 ? performers : nullptr;
    ASSERT_NE(texts, nullptr);
    // The second byte names the track to which the first character of the pack belongs, with 0 for
    // the disc itself.
    int track = pack[1];
    // The text lies in bytes 4 to 15. A zero ends one text, and what follows belongs to the next
    // track, so "Disc", 0, "One", 0 fills the entries 0 and 1.
    for (int i = 4; i < 16; ++i) {
      // Keeps the index within the four strings: zeros that pad the last pack would otherwise
      // carry it past track 3.
      if (track > 3) break;
      if (pack[i] == 0)
        ++track;
      else
        texts[track] += static_cast<char>(pack[i]);
    }
  }
  EXPECT_EQ(titles[0], "Disc");
  EXPECT_EQ(titles[1], "One");
  // Track 2 has no title in the sheet, yet its empty text must still be there to keep the
  // following tracks in step.
  EXPECT_EQ(titles[2], "");
  EXPECT_EQ(performers[0], "Band");
  CloseHandle(drive);
}

TEST_F(CdromTest, DriveTypeAndRootListing) {
  EXPECT_EQ(GetDriveTypeW(L"M:\\"), static_cast<UINT>(DRIVE_CDROM));
  // Without its variable the letter must stop being a CD drive at once, so the setting may not be
  // remembered from the call before.
  unsetenv("QMV_CDROM_M");
  EXPECT_NE(GetDriveTypeW(L"M:\\"), static_cast<UINT>(DRIVE_CDROM));
  setenv("QMV_CDROM_M", (dir_ / "disc.cue").c_str(), 1);

  std::set<std::wstring> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(L"M:\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    names.insert(data.cFileName);
    // The size applies to each entry, so a folder entry such as "." would fail here as well as in
    // the comparison of names.
    EXPECT_EQ(data.nFileSizeLow, 44u);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // The data track is no .cda file.
  EXPECT_EQ(names, (std::set<std::wstring>{L"Track01.cda", L"Track02.cda"}));
  // The pattern must be applied to the made-up names too, and leaves just the second track.
  find = FindFirstFileW(L"M:\\*2.cda", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, L"Track02.cda");
  FindClose(find);
}

TEST_F(CdromTest, AnIsoImageIsOneDataTrackAndAMissingTargetIsAnEmptyDrive) {
  {
    std::ofstream iso(dir_ / "data.iso", std::ios::binary);
    // Forty sectors of 2048 bytes, the size an ISO image uses, which puts the lead-out at sector
    // 40.
    std::vector<char> image(2048 * 40);
    // Primary volume descriptor at sector 16: type 1, "CD001", the volume
    // identifier at byte 40, padded with blanks.
    char* pvd = image.data() + 16 * 2048;
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    std::memset(pvd + 40, ' ', 32);
    // Overwrites 12 of the 32 blanks. The label expected below has no trailing blanks, so the
    // padding must be removed on reading.
    std::memcpy(pvd + 40, "HOLIDAY_2019", 12);
    iso.write(image.data(), static_cast<std::streamsize>(image.size()));
  }
  setenv("QMV_CDROM_N", (dir_ / "data.iso").c_str(), 1);
  HANDLE drive = CreateFileW(L"\\\\.\\N:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  CDROM_TOC toc{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof(toc), &returned, nullptr));
  EXPECT_EQ(toc.LastTrack, 1);
  EXPECT_EQ(toc.TrackData[0].Control, 4);
  // With a single track, entry 1 is the lead-out, and its address shows the length of the disc.
  EXPECT_EQ(Lba(toc.TrackData[1]), 40u);
  EXPECT_TRUE(DeviceIoControl(drive, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0, &returned, nullptr));
  CloseHandle(drive);
  // Both buffers start with a mark, so a call that returns TRUE without filling them would be
  // noticed.
  wchar_t label[MAX_PATH] = L"?", fileSystem[MAX_PATH] = L"?";
  ASSERT_TRUE(GetVolumeInformationW(L"N:\\", label, MAX_PATH, nullptr, nullptr, nullptr, fileSystem, MAX_PATH));
  EXPECT_STREQ(label, L"HOLIDAY_2019");
  EXPECT_STREQ(fileSystem, L"CDFS");
  unsetenv("QMV_CDROM_N");

  // A drive without a medium opens, but every question about the disc fails.
  setenv("QMV_CDROM_O", (dir_ / "missing.cue").c_str(), 1);
  EXPECT_EQ(GetDriveTypeW(L"O:\\"), static_cast<UINT>(DRIVE_CDROM));
  // Asks for attributes only, which is enough to question the drive and does not require a medium.
  drive = CreateFileW(L"\\\\.\\O:", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  // Clears the error left by earlier calls, so that ERROR_NOT_READY must come from the next one.
  SetLastError(0);
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof(toc), &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  CloseHandle(drive);
  // The volume query fails in the same way, although the drive type above was still reported.
  EXPECT_FALSE(GetVolumeInformationW(L"O:\\", label, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  unsetenv("QMV_CDROM_O");
}

}  // namespace

namespace {

// A disc given as a folder: names are found whatever their case, as on a
// disc's file system under Windows, and the folder's label names the volume.
TEST(CdromFolderTest, AFolderIsADiscReadWithoutRegardToCase) {
  // The last part of the path matters, since it is expected back as the volume label.
  auto dir = qmv::testing::MakeTestDir("cdrom-folder") / "MY_MOVIE";
  std::filesystem::create_directories(dir / "VIDEO_TS");
  std::ofstream(dir / "VIDEO_TS" / "VIDEO_TS.IFO") << "DVDVIDEO-VMG";
  std::ofstream(dir / "VIDEO_TS" / "VTS_01_1.VOB") << "x";
  setenv("QMV_CDROM_Q", dir.c_str(), 1);

  EXPECT_EQ(GetDriveTypeW(L"Q:\\"), static_cast<UINT>(DRIVE_CDROM));
  // Patterns are written in another case than the names on disk, and the names must come back as
  // they are on disk. No case expects more than one match, so the order of the listing plays no
  // part.
  struct Case {
    const wchar_t* pattern;
    std::vector<std::wstring> names;
  } cases[] = {
      {L"Q:\\VIDEO_TS\\video_ts.ifo", {L"VIDEO_TS.IFO"}},
      {L"Q:\\video_ts\\*.vob", {L"VTS_01_1.VOB"}},
      {L"Q:\\Video_Ts\\vts_??_1.*", {L"VTS_01_1.VOB"}},
      {L"Q:\\*", {L"VIDEO_TS"}},
      {L"Q:\\VIDEO_TS\\*.bup", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::filesystem::path(c.pattern).string());
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(c.pattern, &data);
    // A pattern without matches gives no handle. The list then stays empty, which is what the last
    // case expects.
    if (find != INVALID_HANDLE_VALUE) {
      do found.push_back(data.cFileName);
      while (FindNextFileW(find, &data));
      FindClose(find);
    }
    EXPECT_EQ(found, c.names);
  }
  HANDLE file = CreateFileW(L"Q:\\video_ts\\Video_Ts.Ifo", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char text[16] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, text, sizeof(text), &read, nullptr));
  // The string is cut at the count read, which must be the 12 bytes of the file although 16 were
  // asked for.
  EXPECT_EQ(std::string(text, read), "DVDVIDEO-VMG");
  CloseHandle(file);

  wchar_t label[MAX_PATH] = L"?", fileSystem[MAX_PATH] = L"?";
  DWORD flags = 0;
  ASSERT_TRUE(GetVolumeInformationW(L"Q:\\", label, MAX_PATH, nullptr, nullptr, &flags, fileSystem, MAX_PATH));
  EXPECT_STREQ(label, L"MY_MOVIE");
  EXPECT_STREQ(fileSystem, L"UDF");
  EXPECT_TRUE(flags & FILE_READ_ONLY_VOLUME);
  // A label given by its own variable takes precedence over the name of the folder.
  setenv("QMV_CDROM_Q_LABEL", "Summer Holiday", 1);
  ASSERT_TRUE(GetVolumeInformationW(L"Q:\\", label, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_STREQ(label, L"Summer Holiday");

  HANDLE drive = CreateFileW(L"\\\\.\\Q:", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  // A folder counts as an inserted medium as long as it exists, which is the state that the rename
  // below ends.
  EXPECT_TRUE(DeviceIoControl(drive, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0, &returned, nullptr));
  CloseHandle(drive);
  // The disc is taken out: the drive stays, empty.
  std::filesystem::rename(dir, dir.parent_path() / "shelf");
  EXPECT_EQ(GetDriveTypeW(L"Q:\\"), static_cast<UINT>(DRIVE_CDROM));
  drive = CreateFileW(L"\\\\.\\Q:", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  // The variable still names the old path, so the drive opens as before but has no disc to report
  // on.
  EXPECT_FALSE(DeviceIoControl(drive, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  CloseHandle(drive);
  unsetenv("QMV_CDROM_Q");
  unsetenv("QMV_CDROM_Q_LABEL");
}

// A disc holds 99 tracks at most: a sheet naming more keeps its first 99,
// so that the table has room for every track and the lead-out, its last
// number is an entry it holds, and the root lists each track once.
TEST(CdromFolderTest, ASheetOfMoreTracksThanADiscHoldsKeepsTheFirst99) {
  auto dir = qmv::testing::MakeTestDir("cdrom-many");
  WriteImage(dir / "many.bin", 130);
  {
    std::ofstream cue(dir / "many.cue");
    cue << "FILE \"many.bin\" BINARY\n";
    // The numbers rise by one from 1 to 120, so the tracks above 99 must be left out because of
    // their number and not because of a break in the sequence.
    for (int t = 1; t <= 120; ++t) cue << "  TRACK " << t << " AUDIO\n    INDEX 01 00:00:" << t << "\n";
  }
  setenv("QMV_CDROM_R", (dir / "many.cue").c_str(), 1);
  HANDLE drive = CreateFileW(L"\\\\.\\R:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  // The guard bytes stand directly behind the table, where an entry too many would be written.
  struct {
    CDROM_TOC toc;
    BYTE guard[64];
  } out;
  // Fills the table and the guard with a known byte, so a write past the table changes the pattern
  // checked at the end.
  std::memset(&out, 0x5A, sizeof(out));
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &out.toc, sizeof(out.toc), &returned, nullptr));
  CloseHandle(drive);
  EXPECT_EQ(out.toc.FirstTrack, 1);
  EXPECT_EQ(out.toc.LastTrack, 99);
  EXPECT_EQ(out.toc.TrackData[98].TrackNumber, 99);
  // Entry 99 is the last of the 100 in the table: 99 tracks and the lead-out use it up completely.
  EXPECT_EQ(out.toc.TrackData[99].TrackNumber, 0xAA) << "the lead-out follows the last track";
  // The lead-out comes from the 130 sectors of the image and is not moved by the tracks left out.
  EXPECT_EQ(Lba(out.toc.TrackData[99]), 130u);
  // Here the table is full, 4 + 100 * 8 = 804 bytes, so the count equals the size of the
  // structure.
  EXPECT_EQ(returned, sizeof(CDROM_TOC));
  for (BYTE b : out.guard) EXPECT_EQ(b, 0x5A);

  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(L"R:\\*", &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    if (std::wcscmp(found.cFileName, L".") && std::wcscmp(found.cFileName, L"..")) names.push_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  // Checked with ASSERT because front and back below need a list that is not empty.
  ASSERT_EQ(names.size(), 99u);
  EXPECT_EQ(names.front(), L"Track01.cda");
  EXPECT_EQ(names.back(), L"Track99.cda");
  unsetenv("QMV_CDROM_R");
}

// Numbers a sheet can hold that no disc has: times past what a sector number
// reaches, seconds or frames out of range, track numbers too long to read,
// outside 1-99 or not above the one before, an empty file name. Those lines
// are ignored; the rest of the sheet stands.
TEST(CdromFolderTest, OutOfRangeNumbersInASheetAreIgnored) {
  auto dir = qmv::testing::MakeTestDir("cdrom-hostile");
  WriteImage(dir / "disc.bin", 600);
  {
    std::ofstream cue(dir / "disc.cue");
    // Tracks 2 and 3 are valid but each of their times is not. The later TRACK lines up to the
    // second 02 are invalid themselves, though the time below each of them is a good one. Track 4
    // shows that reading goes on afterwards.
    cue << "FILE \"disc.bin\" BINARY\n"
        << "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        << "  TRACK 02 AUDIO\n    INDEX 01 99999999:00:00\n    INDEX 01 2147483647:59:74\n"
        << "  TRACK 03 AUDIO\n    INDEX 01 00:60:00\n    INDEX 01 00:00:75\n    INDEX 01 -1:00:00\n"
        << "  TRACK 99999999999999999999 AUDIO\n    INDEX 01 00:01:00\n"
        << "  TRACK 00 AUDIO\n    INDEX 01 00:01:00\n"
        << "  TRACK 100 AUDIO\n    INDEX 01 00:01:00\n"
        << "  TRACK 255 AUDIO\n    INDEX 01 00:01:00\n"
        << "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n"
        << "  TRACK 04 AUDIO\n    INDEX 01 00:02:00\n"
        << "FILE \"\" BINARY\n";
  }
  setenv("QMV_CDROM_S", (dir / "disc.cue").c_str(), 1);
  HANDLE drive = CreateFileW(L"\\\\.\\S:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(drive, INVALID_HANDLE_VALUE);
  CDROM_TOC toc{};
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof(toc), &returned, nullptr));
  CloseHandle(drive);
  unsetenv("QMV_CDROM_S");
  EXPECT_EQ(toc.FirstTrack, 1);
  EXPECT_EQ(toc.LastTrack, 4);
  // Tracks 2 and 3 stay at sector 0 because none of their times is accepted. If a time below a
  // refused TRACK line were given to the track before it, track 3 would start at 75. Track 4
  // starts at two seconds, 2 * 75 = 150.
  const struct {
    int number;
    UINT32 lba;
  } expected[] = {{1, 0}, {2, 0}, {3, 0}, {4, 150}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(toc.TrackData[i].TrackNumber, expected[i].number);
    EXPECT_EQ(Lba(toc.TrackData[i]), expected[i].lba);
  }
}

}  // namespace
