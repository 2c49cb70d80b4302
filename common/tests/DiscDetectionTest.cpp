// Disc detection on the layer's virtual drives: disc folders, CUE sheets and
// ISO images made here, named by QMV_CDROM_<X>.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/DiscDetection.h"
#include "platform/base/utf.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// An output stream does not create folders, so the parents are made first.
void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// A CUE sheet over a blank image, one line per track: 'A' audio, 'D' data.
fs::path MakeCue(const fs::path& dir, const std::string& tracks) {
  fs::create_directories(dir);
  {
    // The inner scope closes the image, and so flushes it, before the sheet that names it is
    // written.
    std::ofstream bin(dir / "disc.bin", std::ios::binary);
    // One raw sector of 2,352 zero bytes per track plus a spare one: "DAA" gives 4 x 2,352 = 9,408
    // bytes.
    std::vector<char> blank(2352 * (tracks.size() + 1));
    bin.write(blank.data(), static_cast<std::streamsize>(blank.size()));
  }
  std::ofstream cue(dir / "disc.cue");
  cue << "FILE \"disc.bin\" BINARY\n";
  // Tracks start one frame apart: for "DAA" the data track is at frame 0 and the audio tracks,
  // numbered 2 and 3, are at frames 1 and 2.
  for (size_t t = 0; t < tracks.size(); ++t)
    cue << "  TRACK " << t + 1 << (tracks[t] == 'A' ? " AUDIO\n" : " MODE1/2352\n") << "    INDEX 01 00:00:" << t
        << "\n";
  return dir / "disc.cue";
}

// Keeps the list's order, so comparing the result checks the order as well as the names. UTF-8
// text is also readable in a failure message.
std::vector<std::string> Names(const std::list<CString>& files) {
  std::vector<std::string> names;
  for (const CString& f : files) names.push_back(qmv::platform::WideToUtf8(f.GetString()));
  return names;
}

// The virtual drives are described by environment variables, which belong to the whole process.
// The fixture remembers each one a test sets, so that no drive is left behind for the next test.
class DiscDetectionTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too. A name that the test has already unset does no harm here.
  void TearDown() override {
    for (const std::string& v : set_) unsetenv(v.c_str());
  }
  // Replaces any earlier target of the same letter. The target need not exist: a missing folder
  // stands for a drive with no disc in it.
  void Mount(char letter, const fs::path& target) {
    std::string name = std::string("QMV_CDROM_") + letter;
    setenv(name.c_str(), target.c_str(), 1);
    set_.push_back(name);
  }
  // Names of the variables to unset. A test that calls setenv itself has to add the name here.
  std::vector<std::string> set_;
};

TEST_F(DiscDetectionTest, EachKindOfDiscIsToldFromItsMarkers) {
  fs::path root = qmv::testing::MakeTestDir("discs");
  // A DVD that also carries a Blu-ray folder: the DVD marker counts first.
  Touch(root / "dvd" / "VIDEO_TS" / "VIDEO_TS.IFO");
  Touch(root / "dvd" / "VIDEO_TS" / "VTS_01_0.IFO");
  Touch(root / "dvd" / "BDMV" / "index.bdmv");
  Touch(root / "bluray" / "BDMV" / "index.bdmv");
  Touch(root / "bluray" / "BDMV" / "PLAYLIST" / "00000.mpls");
  // A Super Video CD with files in both folders: mpegav's come first, then
  // the patterns' order (avseq before music).
  Touch(root / "svcd" / "MPEG2" / "AVSEQ01.MPG");
  Touch(root / "svcd" / "MPEGAV" / "AVSEQ02.DAT");
  Touch(root / "svcd" / "MPEGAV" / "AVSEQ01.DAT");
  Touch(root / "svcd" / "MPEGAV" / "MUSIC01.DAT");
  // Three digits after AVSEQ: the expected list for G leaves this file out, while the names with
  // two digits are in it.
  Touch(root / "svcd" / "MPEGAV" / "AVSEQ123.DAT");
  Touch(root / "data" / "photos" / "a.jpg");
  fs::path iso = root / "data.iso";
  {
    std::ofstream out(iso, std::ios::binary);
    // Twenty blank sectors of 2,048 bytes, 40,960 in all: an image is present but has nothing to
    // recognize, so DiscOther is expected and not DiscNone.
    std::vector<char> blank(2048 * 20);
    out.write(blank.data(), static_cast<std::streamsize>(blank.size()));
  }
  fs::create_directories(root / "plain");
  Touch(root / "plain" / "VIDEO_TS" / "VIDEO_TS.IFO");
  // P holds the same DVD marker as E but is set up as a fixed drive. DiscNone is expected, so the
  // marker alone is not enough.
  setenv("QMV_DRIVE_P", (root / "plain").c_str(), 1);
  set_.push_back("QMV_DRIVE_P");

  Mount('E', root / "dvd");
  Mount('F', root / "bluray");
  Mount('G', root / "svcd");
  Mount('H', root / "data");
  // The data track counts in the numbering, so the two audio tracks are expected as track02 and
  // track03.
  Mount('I', MakeCue(root / "mixed", "DAA"));
  Mount('J', MakeCue(root / "audio", "AAA"));
  // This folder is not created anywhere in the test.
  Mount('K', root / "not-inserted");
  Mount('L', iso);
  Mount('M', MakeCue(root / "data-cd", "D"));

  struct Case {
    wchar_t letter;
    DiscType type;
    std::vector<std::string> files;
  } cases[] = {
      {L'E', DiscDvdVideo, {"E:\\VIDEO_TS\\VIDEO_TS.IFO"}},
      {L'F', DiscBluray, {"F:\\BDMV\\index.bdmv"}},
      {L'G',
       DiscVideoCd,
       {"G:\\mpegav\\AVSEQ01.DAT", "G:\\mpegav\\AVSEQ02.DAT", "G:\\mpeg2\\AVSEQ01.MPG", "G:\\mpegav\\MUSIC01.DAT"}},
      {L'H', DiscOther, {}},
      {L'I', DiscAudioCd, {"I:\\track02.cda", "I:\\track03.cda"}},
      {L'J', DiscAudioCd, {"J:\\track01.cda", "J:\\track02.cda", "J:\\track03.cda"}},
      {L'K', DiscNone, {}},
      {L'L', DiscOther, {}},
      {L'M', DiscOther, {}},
      {L'P', DiscNone, {}},  // a fixed drive
      {L'W', DiscNone, {}},  // no drive at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.letter));
    // The leftover entry is in none of the expected lists, so detection has to clear the caller's
    // list, even when it finds no disc.
    std::list<CString> files{L"left over"};
    EXPECT_EQ(DetectDiscType(c.letter, files), c.type);
    EXPECT_EQ(Names(files), c.files);
  }
}

// A sheet naming 120 tracks makes a disc of the 99 a CD holds: each of
// those is listed, and nothing past the table of contents is read.
TEST_F(DiscDetectionTest, ACdSheetOfMoreTracksThanADiscHoldsListsThe99ItHolds) {
  fs::path root = qmv::testing::MakeTestDir("many-tracks");
  Mount('N', MakeCue(root, std::string(120, 'A')));
  std::list<CString> files;
  EXPECT_EQ(DetectDiscType(L'N', files), DiscAudioCd);
  // Stops the test here on a wrong count, because front() and back() must not be called on an
  // empty list.
  ASSERT_EQ(files.size(), 99u);
  EXPECT_EQ(files.front(), CString(L"N:\\track01.cda"));
  EXPECT_EQ(files.back(), CString(L"N:\\track99.cda"));
}

// Unlike DetectDiscType, collecting appends: the entry "kept" stays in front. The folder a2 is
// listed by its own name, and its content is not searched.
TEST_F(DiscDetectionTest, CollectingListsFoldersToo) {
  fs::path root = qmv::testing::MakeTestDir("collect");
  Touch(root / "a1.txt");
  Touch(root / "a2" / "inner.txt");
  Touch(root / "b1.txt");
  std::list<CString> files{L"kept"};
  CString folder(qmv::platform::Utf8ToWide(root.string()).c_str());
  CString pattern = folder + L"/a*";
  CollectMatchingFiles(pattern, files);
  CString windowsFolder = folder;
  // The pattern is given with forward slashes, but the collected paths are expected with
  // backslashes.
  windowsFolder.Replace(L'/', L'\\');
  EXPECT_EQ(Names(files),
            (std::vector<std::string>{"kept", qmv::platform::WideToUtf8((windowsFolder + L"\\a1.txt").GetString()),
                                      qmv::platform::WideToUtf8((windowsFolder + L"\\a2").GetString())}));
  files.clear();
  CollectMatchingFiles(folder + L"/nothing*", files);
  EXPECT_TRUE(files.empty());
}

TEST_F(DiscDetectionTest, TheLabelComesFromTheVolumeOfAnyPathOnIt) {
  fs::path root = qmv::testing::MakeTestDir("labels");
  Touch(root / "MOVIE_NIGHT" / "movies" / "a.mkv");
  // With no label variable for the drive, the label expected is the name of the mounted folder.
  Mount('E', root / "MOVIE_NIGHT");
  Mount('K', root / "not-inserted");
  // S shows the same folder as E, so the different result can only come from this variable, which
  // takes precedence over the folder name.
  setenv("QMV_CDROM_S_LABEL", "Family Trip", 1);
  set_.push_back("QMV_CDROM_S_LABEL");
  Mount('S', root / "MOVIE_NIGHT");
  struct Case {
    const wchar_t* path;
    const wchar_t* label;
  } cases[] = {
      {L"E:\\movies\\a.mkv", L"MOVIE_NIGHT"},
      {L"E:\\", L"MOVIE_NIGHT"},
      {L"S:\\movies", L"Family Trip"},
      {L"K:\\", L""},
      {L"W:\\x", L""},
  };
  // An empty drive (K) and a letter without a drive (W) both give an empty label.
  for (const Case& c : cases)
    EXPECT_EQ(GetDriveVolumeLabel(c.path), CString(c.label)) << qmv::platform::WideToUtf8(c.path);
}

// Stores the text as raw UTF-16 without a terminator. char16_t keeps the units at two bytes
// whatever the size of wchar_t. A failed ASSERT leaves only this helper: the calling test goes on.
void WriteMountedDevice(const wchar_t* name, const std::u16string& device) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\MountedDevices", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(device.data()),
                           static_cast<DWORD>(device.size() * 2)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// E and F are drives of the layer itself and count as virtual without a record written here. T, U
// and V are judged by the device names stored below, and V's describes a physical drive although
// it begins like the others.
TEST_F(DiscDetectionTest, MountedImagesAreToldByTheirDeviceNames) {
  fs::path root = qmv::testing::MakeTestDir("virtual");
  Touch(root / "disc" / "a.txt");
  Mount('E', root / "disc");
  Mount('F', MakeCue(root / "cd", "A"));
  // Records the mount manager keeps for drives of other makers.
  WriteMountedDevice(
      L"\\DosDevices\\T:",
      u"\\??\\SCSI#CdRom&Ven_Elby&Prod_CloneDrive#1&2afd7d61&0&000000#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
  WriteMountedDevice(
      L"\\DosDevices\\U:",
      u"\\??\\SCSI#CdRom&Ven_Discsoft&Prod_Virtual_DVD-ROM#1&2afd7d61&0&000001#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
  WriteMountedDevice(
      L"\\DosDevices\\V:",
      u"\\??\\SCSI#CdRom&Ven_HL-DT-ST&Prod_DVDRAM_GH24NSD1#4&1f4c7b5&0&010000#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
  // 1,524 units make 3,048 bytes. The end of the text would match a virtual drive, so the result
  // false shows that an oversized record is not used.
  WriteMountedDevice(L"\\DosDevices\\X:", std::u16string(1500, u'A') + u"VEN_ELBY&PROD_CLONEDRIVE");
  struct Case {
    const wchar_t* drive;
    bool isVirtual;
  } cases[] = {
      {L"E", true},    {L"E:\\movies", true}, {L"e:", true}, {L"F", true},  {L"T", true},
      {L"U:\\", true}, {L"V", false},         {L"W", false}, {L"X", false},  // longer than the 2,046 bytes asked for:
                                                                             // not read
  };
  // A bare letter, a lower-case one with a colon and a full path are all accepted.
  for (const Case& c : cases) EXPECT_EQ(IsVirtualDiscDrive(c.drive), c.isVirtual) << qmv::platform::WideToUtf8(c.drive);

  // The record follows the drives: a drive that goes is no longer virtual,
  // the other makers' records stay.
  unsetenv("QMV_CDROM_E");
  EXPECT_FALSE(IsVirtualDiscDrive(L"E"));
  EXPECT_TRUE(IsVirtualDiscDrive(L"T"));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\MountedDevices", 0, KEY_READ, &key), ERROR_SUCCESS);
  BYTE data[512] = {};
  DWORD size = sizeof(data), type = 0;
  // The test wrote no record for F: the layer supplies it for a mounted drive, and E's is gone
  // along with its variable.
  ASSERT_EQ(RegQueryValueExW(key, L"\\DosDevices\\F:", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, L"\\DosDevices\\E:", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  // The size is in bytes and the data has no terminator, so the length is passed explicitly as
  // half the size.
  std::u16string text(reinterpret_cast<const char16_t*>(data), size / 2);
  EXPECT_EQ(text.find(u"\\??\\SCSI#CdRom&Ven_Msft&Prod_Virtual_DVD-ROM#"), 0u);
}

}  // namespace
