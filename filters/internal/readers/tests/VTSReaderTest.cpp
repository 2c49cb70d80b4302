// The DVD title-set reader on a title set that dvdauthor made from an MPEG-2
// program stream that ffmpeg made.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "filters/internal/readers/VTSReader.h"
#include "filters/internal/testing/AvTestMedia.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestFiles.h"

namespace {

namespace fs = std::filesystem;

using qmv::testing::ReadBytes;

// The title set is made once and shared by the tests of the suite, which only read it. Each test
// asserts `made_` first, so a failing tool shows up there and not as a reader error.
class VTSReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(qmv::testing::MakeTestDir("vts"));
    fs::path clip = *dir_ / "clip.mpg";
    made_ = qmvtest::MakeWithFfmpeg(
        "-f lavfi -i testsrc=size=352x288:rate=25:duration=4 -f lavfi -i sine=duration=4 -target pal-dvd "
        "-s 352x288 -b:v 500k",
        clip);
    // Returning here leaves `made_` false, and dvdauthor is not run on a missing clip.
    if (!made_) return;
    std::string out = (*dir_ / "dvd").string();
    int code = -1;
    // Writes the title set with chapters at 0, 1 and 2.5 seconds and one English AC-3 track; the
    // chapter and track tests expect these values.
    qmvtest::RunProgram(
        "VIDEO_FORMAT=PAL dvdauthor -o '" + out + "' -t --chapters=0,1,2.5 -a ac3+en '" + clip.string() + "' 2>&1",
        &code);
    made_ = code == 0;
    // The second run writes the table of contents, VIDEO_TS.IFO, which the refusal test loads.
    // Both runs must exit with 0.
    qmvtest::RunProgram("VIDEO_FORMAT=PAL dvdauthor -o '" + out + "' -T 2>&1", &code);
    made_ = made_ && code == 0;
  }
  // Frees the path object allocated in SetUpTestSuite.
  static void TearDownTestSuite() { delete dir_; }

  // The reader is given the IFO file; the bytes it must present are those of the VOB file returned
  // by Title.
  static std::wstring Ifo() { return (*dir_ / "dvd" / "VIDEO_TS" / "VTS_01_0.IFO").wstring(); }
  static std::vector<BYTE> Title() { return ReadBytes(*dir_ / "dvd" / "VIDEO_TS" / "VTS_01_1.VOB"); }

  static fs::path* dir_;
  static bool made_;
};
fs::path* VTSReaderTest::dir_ = nullptr;
bool VTSReaderTest::made_ = false;

TEST_F(VTSReaderTest, TitleIsOneProgramStreamWithChaptersAndTrackNames) {
  ASSERT_TRUE(made_);
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter = new CVTSReader(nullptr, &hr);
  CComQIPtr<IFileSourceFilter> source(filter);
  ASSERT_EQ(source->Load(Ifo().c_str(), nullptr), S_OK);
  auto* reader = static_cast<CVTSReader*>(filter.p);
  EXPECT_EQ(reader->LoadType()->subtype, MEDIASUBTYPE_MPEG2_PROGRAM);

  std::vector<BYTE> title = Title();
  ASSERT_EQ(reader->Stream().Size(), static_cast<LONGLONG>(title.size()));
  // Through the pin's synchronous reads, in pieces that do not follow the
  // sectors.
  CComPtr<IPin> pin;
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(&pins), S_OK);
  ASSERT_EQ(pins->Next(1, &pin, nullptr), S_OK);
  CComQIPtr<IAsyncReader> async(pin);
  ASSERT_TRUE(async);
  std::vector<BYTE> all(title.size());
  LONGLONG pos = 0;
  // The piece sizes run 1000, 3001, 1085, 3256 and so on, between 1 and 7919, so borders fall all
  // over the sectors. The minimum cuts the last piece to what is left.
  for (LONG piece = 1000; pos < static_cast<LONGLONG>(all.size()); piece = piece * 3 % 7919 + 1) {
    LONG n = static_cast<LONG>(std::min<LONGLONG>(piece, static_cast<LONGLONG>(all.size()) - pos));
    ASSERT_EQ(async->SyncRead(pos, n, all.data() + pos), S_OK) << pos;
    pos += n;
  }
  EXPECT_TRUE(all == title);

  CComQIPtr<IDSMChapterBag> chapters(filter);
  ASSERT_TRUE(chapters);
  ASSERT_EQ(chapters->GetChapterCount(), 3u);
  // Times are in units of 100 ns: 0, 1 and 2.5 seconds. The tolerance below is half a second, half
  // the smallest gap between two chapters.
  const REFERENCE_TIME expected[] = {0, 10000000, 25000000};
  for (DWORD i = 0; i < 3; ++i) {
    REFERENCE_TIME rt = -1;
    CComBSTR name;
    ASSERT_EQ(chapters->GetChapter(i, &rt, &name), S_OK);
    EXPECT_NEAR(static_cast<double>(rt), static_cast<double>(expected[i]), 5000000.0) << i;
    EXPECT_EQ(std::wstring(name), L"Chapter " + std::to_wstring(i + 1));
  }

  CComQIPtr<ITrackInfo> tracks(filter);
  ASSERT_TRUE(tracks);
  // 0x80 is the stream id of the first AC-3 track on a DVD. The caller owns the string and frees
  // it.
  BSTR english = tracks->GetTrackName(0x80);
  EXPECT_STREQ(english, L"English");
  SysFreeString(english);
  BSTR none = tracks->GetTrackName(0x81);
  // A null BSTR also has length 0, so the pointer is checked apart: an unknown track gives an
  // empty string, not null.
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(SysStringLen(none), 0u);
  SysFreeString(none);
  // The count is 0 although names can be looked up by id.
  EXPECT_EQ(tracks->GetTrackCount(), 0u);
}

// A read from inside a sector takes the rest of it and the next one's start,
// and leaves the position inside the second sector, which is read again.
TEST_F(VTSReaderTest, ReadsThatDoNotFollowSectorsContinueWhereTheyStopped) {
  ASSERT_TRUE(made_);
  CVTSStream stream;
  ASSERT_TRUE(stream.Load(Ifo().c_str()));
  std::vector<BYTE> title = Title();
  std::vector<BYTE> buffer(3000);
  DWORD read = 0;
  // Sector 4 has 2048 - 1000 = 1048 bytes left, so 3000 bytes reach 1952 bytes into sector 5.
  ASSERT_EQ(stream.SetPointer(2048 * 4 + 1000), S_OK);
  ASSERT_EQ(stream.Read(buffer.data(), 3000, FALSE, &read), S_OK);
  ASSERT_EQ(read, 3000u);
  EXPECT_EQ(std::memcmp(buffer.data(), title.data() + 2048 * 4 + 1000, 3000), 0);
  // No new position is set: this read must go on by itself, with the last 96 bytes of sector 5 and
  // the first 4 of sector 6.
  ASSERT_EQ(stream.Read(buffer.data(), 100, FALSE, &read), S_OK);
  EXPECT_EQ(std::memcmp(buffer.data(), title.data() + 2048 * 5 + 1952, 100), 0);

  // At the end: nothing.
  LONGLONG size = stream.Size();
  EXPECT_EQ(size % 2048, 0);
  EXPECT_EQ(stream.SetPointer(size), S_FALSE);
  ASSERT_EQ(stream.SetPointer(size - 10), S_OK);
  // Asking for more than is left is no error: the result is S_OK and the count tells how much
  // came.
  ASSERT_EQ(stream.Read(buffer.data(), 100, FALSE, &read), S_OK);
  EXPECT_EQ(read, 10u);
}

// The disc's own VIDEO_TS.IFO is a well-formed IFO file but describes no title set, so it must be
// refused like a null name.
TEST_F(VTSReaderTest, RefusesWhatIsNoTitleSet) {
  ASSERT_TRUE(made_);
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter = new CVTSReader(nullptr, &hr);
  CComQIPtr<IFileSourceFilter> source(filter);
  std::wstring vmg = (*dir_ / "dvd" / "VIDEO_TS" / "VIDEO_TS.IFO").wstring();
  EXPECT_EQ(source->Load(vmg.c_str(), nullptr), E_FAIL);
  EXPECT_EQ(source->Load(nullptr, nullptr), E_FAIL);
  LPOLESTR name = nullptr;
  // After failed loads the name is an empty string that the caller still has to free.
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_STREQ(name, L"");
  CoTaskMemFree(name);
  EXPECT_EQ(source->GetCurFile(nullptr, nullptr), E_POINTER);
  FILTER_INFO info{};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"QMV-KX VTS Reader");
}

}  // namespace
