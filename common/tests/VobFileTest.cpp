// The DVD title-set reader on IFO and VOB files built byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "common/VobFile.h"
#include "common/tests/IfoTestWriter.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using namespace qmv::testing::ifo;

void WriteBytes(const fs::path& path, const std::vector<BYTE>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A VOB part of `sectors` sectors; each sector starts with its part number
// and its index in the part.
void WriteVob(const fs::path& path, int part, int sectors, size_t extra = 0) {
  std::vector<BYTE> bytes(static_cast<size_t>(sectors) * 2048 + extra, 0);
  for (int s = 0; s < sectors; ++s) {
    bytes[static_cast<size_t>(s) * 2048] = static_cast<BYTE>(part);
    Put16(bytes, static_cast<size_t>(s) * 2048 + 1, static_cast<unsigned>(s));
  }
  WriteBytes(path, bytes);
}

class VobFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qmv::testing::MakeTestDir("vobfile");
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Chain chain{{1, 2, 4},
                {{0, {0x00, 0x00, 0x10, 0x40}},    // 10 s, 25 fps
                 {1, {0x01, 0x02, 0x03, 0x55}},    // 1 h 2 min 3 s 15 frames at 25 fps: +600 ms
                 {2, {0x00, 0x00, 0x05, 0x40}},    // other angle: not counted
                 {0, {0x00, 0x00, 0x01, 0xC6}}}};  // 1 s 6 frames at 30/1.001
    WriteBytes(dir_ / "VTS_01_0.IFO", MakeIfo({{0, "en"}, {6, "de"}, {4, "fr"}, {2, "it"}}, {"ja", "nl"}, {chain}));
  }
  fs::path Ifo() const { return dir_ / "VTS_01_0.IFO"; }
  fs::path dir_;
};

TEST_F(VobFileTest, ChaptersAndLanguagesComeFromTheIfo) {
  WriteVob(dir_ / "VTS_01_1.VOB", 1, 4);
  CVobFile vob;
  std::vector<CString> parts;
  ASSERT_TRUE(vob.Open(CString(Ifo().c_str()), parts));
  ASSERT_EQ(vob.GetChaptersCount(), 3);
  const REFERENCE_TIME second = 10000000;
  EXPECT_EQ(vob.GetChapterStart(0), 0);
  EXPECT_EQ(vob.GetChapterStart(1), 10 * second);
  EXPECT_EQ(vob.GetChapterStart(2), 10 * second + (3723 * second + 6000000));
  EXPECT_EQ(vob.GetChapterStart(200), 0);
  struct Name {
    UINT id;
    const wchar_t* name;
  } names[] = {{0x80, L"English"}, {0x89, L"German"},   {0xA2, L"French"}, {0x83, L""},
               {0x8B, L""},        {0x20, L"Japanese"}, {0x21, L"Dutch"},  {0x22, L""}};
  for (const Name& n : names) EXPECT_EQ(vob.GetTrackName(n.id), CString(n.name)) << n.id;
  // A program chain the IFO does not have.
  CVobFile other;
  EXPECT_FALSE(other.Open(CString(Ifo().c_str()), parts, 2));
}

TEST_F(VobFileTest, TheMenuPartIsSkippedAndSeeksClamp) {
  WriteVob(dir_ / "VTS_01_0.VOB", 0, 10);
  WriteVob(dir_ / "VTS_01_1.VOB", 1, 60);
  WriteVob(dir_ / "VTS_01_2.VOB", 2, 40);
  CVobFile vob;
  std::vector<CString> parts;
  ASSERT_TRUE(vob.Open(CString(Ifo().c_str()), parts));
  EXPECT_EQ(parts.size(), 3u);
  EXPECT_EQ(vob.GetLength(), 100);
  BYTE sector[2048];
  struct Seek {
    int to, lands, part, index;
  } seeks[] = {{0, 0, 1, 0}, {150, 99, 2, 39}, {-5, 0, 1, 0}, {59, 59, 1, 59}, {60, 60, 2, 0}};
  for (const Seek& s : seeks) {
    SCOPED_TRACE(s.to);
    EXPECT_EQ(vob.SeekSector(s.to), s.lands);
    ASSERT_TRUE(vob.ReadSector(sector));
    EXPECT_EQ(sector[0], s.part);
    EXPECT_EQ((sector[1] << 8) | sector[2], s.index);
  }
  // The last sector of part 1 and then the first of part 2 without a seek.
  ASSERT_EQ(vob.SeekSector(59), 59);
  ASSERT_TRUE(vob.ReadSector(sector));
  ASSERT_TRUE(vob.ReadSector(sector));
  EXPECT_EQ(sector[0], 2);
  EXPECT_EQ(vob.GetPosition(), 61);
  // The end of the title.
  ASSERT_EQ(vob.SeekSector(99), 99);
  ASSERT_TRUE(vob.ReadSector(sector));
  EXPECT_FALSE(vob.ReadSector(sector));
}

TEST_F(VobFileTest, PartsFoundOrRefused) {
  CVobFile vob;
  std::vector<CString> parts;
  // No parts at all.
  EXPECT_FALSE(vob.Open(CString(Ifo().c_str()), parts));
  // Only the menu part: served whole.
  WriteVob(dir_ / "VTS_01_0.VOB", 0, 5);
  ASSERT_TRUE(vob.Open(CString(Ifo().c_str()), parts));
  EXPECT_EQ(vob.GetLength(), 5);
  // Without the menu part the title starts at part 1.
  fs::remove(dir_ / "VTS_01_0.VOB");
  WriteVob(dir_ / "VTS_01_1.VOB", 1, 7);
  ASSERT_TRUE(vob.Open(CString(Ifo().c_str()), parts));
  EXPECT_EQ(vob.GetLength(), 7);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0], CString((dir_ / "VTS_01_1.VOB").c_str()));
  // A part that is not whole sectors fails the open.
  WriteVob(dir_ / "VTS_01_2.VOB", 2, 1, 1);
  EXPECT_FALSE(vob.Open(CString(Ifo().c_str()), parts));
  // Not a title set.
  std::vector<BYTE> bytes(2048, 0);
  std::memcpy(bytes.data(), "DVDVIDEO-VMG", 12);
  WriteBytes(dir_ / "VIDEO_TS.IFO", bytes);
  EXPECT_FALSE(vob.Open(CString((dir_ / "VIDEO_TS.IFO").c_str()), parts));
}

TEST_F(VobFileTest, TitleSetOfATitle) {
  std::vector<BYTE> vmg(2048 * 2, 0);
  std::memcpy(vmg.data(), "DVDVIDEO-VMG", 12);
  Put32(vmg, 0xC4, 1);
  Put16(vmg, 2048, 2);
  vmg[2048 + 8 + 6] = 3;  // title 1: title set 3, title 1 in it
  vmg[2048 + 8 + 7] = 1;
  vmg[2048 + 8 + 12 + 6] = 2;  // title 2: title set 2, title 4 in it
  vmg[2048 + 8 + 12 + 7] = 4;
  vmg.resize(2048 + 8 + 24);
  WriteBytes(dir_ / "VIDEO_TS.IFO", vmg);
  std::wstring path = (dir_ / "VIDEO_TS.IFO").wstring();
  unsigned set = 0, title = 0;
  ASSERT_TRUE(ReadDvdTitleSetOfTitle(path.c_str(), 2, set, title));
  EXPECT_EQ(set, 2u);
  EXPECT_EQ(title, 4u);
  ASSERT_TRUE(ReadDvdTitleSetOfTitle(path.c_str(), 1, set, title));
  EXPECT_EQ(set, 3u);
  EXPECT_FALSE(ReadDvdTitleSetOfTitle(path.c_str(), 0, set, title));
  EXPECT_FALSE(ReadDvdTitleSetOfTitle(path.c_str(), 3, set, title));
  EXPECT_FALSE(ReadDvdTitleSetOfTitle(Ifo().wstring().c_str(), 1, set, title));
}

}  // namespace
