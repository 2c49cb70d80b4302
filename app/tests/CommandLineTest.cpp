// The command-line parser: switches, values, positions and the file list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/AudioRendererList.h"
#include "app/tests/ProfileTestFiles.h"
#include "app/tests/TestStrings.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/filters/filesource.h"
#include "platform/fs/fileapi.h"

using namespace profile_test;

namespace {

// Each pointer becomes a CString before the call returns, so a caller may pass the c_str() of a
// temporary, as the renderer tests do with std::to_wstring.
std::vector<CString> Args(std::initializer_list<const wchar_t*> list) {
  std::vector<CString> out;
  for (const wchar_t* a : list) out.emplace_back(a);
  return out;
}

using qmv_app_test::Str;

struct FlagCase {
  std::vector<const wchar_t*> args;
  // The whole expected flag word, not a mask: a stray extra bit fails the case as surely as a
  // missing one. A switch that is understood but whose value is dropped, such as a dvbscan range
  // running backwards, expects 0.
  ULONGLONG flags;
};

TEST(CommandLine, SwitchesSetTheirFlags) {
  const FlagCase cases[] = {
      {{L"/PLAY"}, CLF_PLAY},
      {{L"-play"}, CLF_PLAY},
      {{L"/regall"}, CLF_REGVID | CLF_REGAUD | CLF_REGPL},
      {{L"/unregaud"}, CLF_UNREGALL},
      {{L"/thumbnails"}, CLF_THUMBNAILS | CLF_NEW},
      {{L"/?"}, CLF_HELP},
      {{L"/nocrashreporter"}, 0},
      {{L"/bogus"}, CLF_HELP | CLF_UNRECOGNIZEDSWITCH},
      {{L"/dub"}, CLF_HELP | CLF_UNRECOGNIZEDSWITCH},  // its value is missing
      {{L"/volume", L"150"}, CLF_UNRECOGNIZEDSWITCH},
      {{L"/volume", L"-1"}, CLF_UNRECOGNIZEDSWITCH},
      {{L"/volume", L"0"}, CLF_VOLUME},
      {{L"/viewpreset", L"4"}, CLF_VIEWPRESET_CUSTOM},
      {{L"/viewpreset", L"5"}, CLF_UNRECOGNIZEDSWITCH},
      {{L"/fixedsize", L"0,480"}, 0},
      {{L"/dvbscan", L"858000-474000"}, 0},
      {{L"/dvbscan", L"-474000"}, 0},
      {{L"/dvbscan", L"474000-858000"}, CLF_DVBSCAN},
      {{L"/slave", L"12345"}, 0},  // no such window
      {{L"/start", L"5000"}, CLF_STARTVALID},
  };
  for (const FlagCase& c : cases) {
    // Flags can outlive a parse (see the after-playback test), so each case starts from fresh
    // settings.
    CAppSettings s;
    std::vector<CString> args;
    for (const wchar_t* a : c.args) args.emplace_back(a);
    s.ParseCommandLine(args);
    EXPECT_EQ(s.commandLineFlags, c.flags) << Str(args[0]);
  }
}

// All the switches share one command line, so each must take exactly its own arguments. One that
// took too few or too many would shift everything behind it and spoil the later checks.
TEST(CommandLine, ValuesLandInTheirMembers) {
  CAppSettings s;
  s.ParseCommandLine(Args({L"/volume", L"0", L"/start", L"5000", L"/fixedsize", L" 640 , 480 ", L"/monitor", L"2",
                           L"/dvdpos", L"2#01:02:03.04", L"/dvbscan", L"474000-858000", L"/webport", L"70000",
                           L"/filter", L"rel\\x.ax", L"/pns", L"Zoom", L"-", L"/"}));
  EXPECT_EQ(s.commandLineVolume, 0);
  // The switch takes milliseconds and the member holds 100 ns units: 5000 * 10000 = 50000000.
  EXPECT_EQ(s.commandLineStart, 50000000);
  EXPECT_EQ(s.commandLineFixedWidth, 640);
  EXPECT_EQ(s.commandLineFixedHeight, 480);
  // INT_MIN means that no position was given; the size switch had only a width and a height here.
  EXPECT_EQ(s.commandLineFixedX, INT_MIN);
  EXPECT_TRUE(s.commandLineFlags & CLF_FIXEDSIZE);
  EXPECT_EQ(s.commandLineMonitor, 2);
  EXPECT_EQ(s.commandLineDvdTitle, 2u);
  EXPECT_EQ(s.commandLineDvdTime.hours, 1);
  EXPECT_EQ(s.commandLineDvdTime.minutes, 2);
  EXPECT_EQ(s.commandLineDvdTime.seconds, 3);
  EXPECT_EQ(s.commandLineDvdTime.frames, 4);
  EXPECT_EQ(s.commandLineDvbScanStart, 474000u);
  EXPECT_EQ(s.commandLineDvbScanEnd, 858000u);
  // 70000 is above 65535, the highest TCP port, so the member stays at -1.
  EXPECT_EQ(s.commandLineWebPort, -1);
  EXPECT_EQ(s.commandLineHwGpu, -1);  // not given: the decoder picks its GPU itself
  ASSERT_EQ(s.commandLineFilters.size(), 1u);
  EXPECT_EQ(Str(s.commandLineFilters[0]), L"rel\\x.ax");
  EXPECT_EQ(Str(s.commandLinePnSPreset), L"Zoom");
  ASSERT_EQ(s.commandLineFiles.size(), 2u);
  // A lone dash is neither a switch nor a file name: it stands for standard input and takes its
  // place in the file list.
  EXPECT_EQ(Str(s.commandLineFiles[0]), L"pipe://stdin");
  EXPECT_EQ(Str(s.commandLineFiles[1]), Str(ResolveCommandLinePath(L"/")));  // a file name, not a switch
}

// GPU 0 is a real choice and must stay distinct from -1, which means none was given. The second
// parse uses the same object and must replace the 0 with 3.
TEST(CommandLine, TheFirstGpuCanBeNamed) {
  CAppSettings s;
  s.ParseCommandLine(Args({L"/hwgpu", L"0"}));
  EXPECT_EQ(s.commandLineHwGpu, 0);
  s.ParseCommandLine(Args({L"/hwgpu", L"3"}));
  EXPECT_EQ(s.commandLineHwGpu, 3);
}

TEST(CommandLine, DvdPositions) {
  const struct {
    const wchar_t* text;
    ULONG title, chapter;
    // After the '#', a number without a colon is a chapter and a full h:mm:ss is a time, so "2#5"
    // gives chapter 5 and "2#1:02:03" leaves the chapter at 0. An incomplete time such as ":05" is
    // dropped but the title before it is kept.
    BYTE h, m, sec, f;
  } cases[] = {{L"2#5", 2, 5, 0, 0, 0, 0},
               {L"2#1:02:03", 2, 0, 1, 2, 3, 0},
               {L"2#:05", 2, 0, 0, 0, 0, 0},
               {L"##7", 7, 0, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    CAppSettings s;
    s.ParseCommandLine(Args({L"/dvdpos", c.text}));
    EXPECT_EQ(s.commandLineDvdTitle, c.title) << c.text;
    EXPECT_EQ(s.commandLineDvdChapter, c.chapter) << c.text;
    EXPECT_EQ(s.commandLineDvdTime.hours, c.h) << c.text;
    EXPECT_EQ(s.commandLineDvdTime.minutes, c.m) << c.text;
    EXPECT_EQ(s.commandLineDvdTime.seconds, c.sec) << c.text;
    EXPECT_EQ(s.commandLineDvdTime.frames, c.f) << c.text;
  }
}

TEST(CommandLine, TimeTexts) {
  const struct {
    const wchar_t* text;
    // A text needs at least one colon to count as a time: "90" gives 0, while "1:30" gives 60000 +
    // 30000 = 90000. The fraction is a decimal part of a second, so ".5" is 500 ms. Unreadable
    // text also gives 0.
    LONGLONG ms;
  } cases[] = {{L"90", 0},         {L"59", 0},           {L"0:59", 59000},  {L"1:30", 90000},
               {L"1:02.5", 62500}, {L"1:00:00.250", 3600250}, {L"1:x0", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseTimeToMilliseconds(c.text), c.ms) << c.text;
}

TEST(CommandLine, ABPositions) {
  {
    CAppSettings s;
    // The end lies before the start, so both positions are dropped and playback gets no start
    // position either.
    s.ParseCommandLine(Args({L"/ab_start", L"1:00", L"/ab_end", L"0:30"}));
    EXPECT_EQ(s.commandLineABStart, 0);
    EXPECT_EQ(s.commandLineABEnd, 0);
    EXPECT_FALSE(s.commandLineFlags & CLF_STARTVALID);
  }
  {
    CAppSettings s;
    s.ParseCommandLine(Args({L"/ab_start", L"1:00"}));
    // A start without an end also becomes the playback start: 60 s * 10000000 = 600000000 in 100
    // ns units.
    EXPECT_EQ(s.commandLineStart, 600000000);
    EXPECT_TRUE(s.commandLineFlags & CLF_STARTVALID);
  }
}

TEST(CommandLine, AnAfterPlaybackActionSurvivesALaterCommandLineWithoutOne) {
  CAppSettings s;
  s.ParseCommandLine(Args({L"/shutdown"}));
  s.ParseCommandLine(Args({L"movie.mkv"}));
  EXPECT_TRUE(s.commandLineFlags & CLF_SHUTDOWN);
  s.ParseCommandLine(Args({L"/close"}));
  // Comparing under the mask proves that the new action replaced the shutdown bit instead of being
  // added to it.
  EXPECT_EQ(s.commandLineFlags & CLF_AFTERPLAYBACK_MASK, CLF_CLOSE);
}

TEST(CommandLine, DubDelayComesFromTheFileName) {
  CAppSettings s;
  s.ParseCommandLine(Args({L"/dubdelay", L"audio DELAY -250ms.ac3", L"/dubdelay", L"other.ac3"}));
  EXPECT_EQ(s.commandLineDubs.size(), 2u);
  // -250 ms * 10000 = -2500000 in 100 ns units. The second name carries no delay and must not
  // reset the one already found.
  EXPECT_EQ(s.commandLineDubDelay, -2500000);
}

TEST(CommandLine, FilesExistingRelativeBecomeAbsoluteOthersStayAsTyped) {
  const auto dir = qmv::testing::MakeTestDir("command-line-files");
  std::ofstream(dir / "clip.mkv") << "x";
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  CAppSettings s;
  s.ParseCommandLine(Args({L"clip.mkv", L"missing.mkv", L"/sub", L"clip.mkv"}));
  // The current folder belongs to the whole process, so it is put back before the first ASSERT,
  // which could leave the test early and strand later tests in this folder.
  std::filesystem::current_path(old);
  ASSERT_EQ(s.commandLineFiles.size(), 2u);
  const std::wstring absolute = Str(s.commandLineFiles[0]);
  EXPECT_NE(absolute, L"clip.mkv");
  EXPECT_NE(GetFileAttributesW(absolute.c_str()), INVALID_FILE_ATTRIBUTES);
  // The expected ending is 28 characters long; change the folder or file name and this number must
  // change too.
  EXPECT_EQ(absolute.substr(absolute.size() - 28), L"\\command-line-files\\clip.mkv");
  EXPECT_EQ(Str(s.commandLineFiles[1]), L"missing.mkv");
  ASSERT_EQ(s.commandLineSubtitles.size(), 1u);
  EXPECT_EQ(Str(s.commandLineSubtitles[0]), Str(s.commandLineFiles[0]));
}

TEST(CommandLine, ArgumentsMadeAbsoluteStillNameTheirFilesFromAnotherFolder) {
  const auto dir = qmv::testing::MakeTestDir("command-line-absolute");
  std::ofstream(dir / "clip.mkv") << "x";
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::vector<CString> args = Args({L"clip.mkv", L"/sub", L"clip.mkv", L"missing.mkv", L"-", L"/play"});
  // The arguments are rewritten in place while the relative names can still be resolved. Values of
  // file switches such as /sub are included; missing files, the dash and plain switches keep their
  // text.
  AbsoluteCommandLineFiles(args);
  // The folder moves, as start-up moves it to the program's, before the parse.
  std::filesystem::current_path(old);
  CAppSettings s;
  s.ParseCommandLine(args);
  ASSERT_EQ(s.commandLineFiles.size(), 3u);
  const std::wstring absolute = Str(s.commandLineFiles[0]);
  EXPECT_EQ(absolute.substr(absolute.size() - 31), L"\\command-line-absolute\\clip.mkv");
  EXPECT_NE(GetFileAttributesW(absolute.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(s.commandLineSubtitles.size(), 1u);
  EXPECT_EQ(Str(s.commandLineSubtitles[0]), absolute);
  EXPECT_EQ(Str(s.commandLineFiles[1]), L"missing.mkv");
  EXPECT_EQ(Str(s.commandLineFiles[2]), L"pipe://stdin");
  EXPECT_EQ(Str(args[5]), L"/play");
}

// Two speakers whose names sort against their order of creation.
class AudioRenderers : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM is started before the filters are registered and the devices are listed, and TearDown
    // ends it last.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    qmv::platform::dshow::RegisterSystemFilters();
    ASSERT_EQ(S_OK, qmv::platform::audio::AddVirtualEndpoints(R"(
[endpoint]
id = {zulu}
name = Zulu Speakers
default = 1
channels = 2

[endpoint]
id = {alpha}
name = Alpha Speakers
channels = 2
)"));
  }
  void TearDown() override {
    for (const wchar_t* id : {L"{zulu}", L"{alpha}"}) qmv::platform::audio::RemoveVirtualEndpoint(id);
    // Later tests of this process choose their own apartment.
    CoUninitialize();
  }
};

TEST_F(AudioRenderers, TheSwitchPicksFromTheNumberedList) {
  const size_t devices = EnumerateAudioRenderers()->size();
  // The two speakers plus the DirectSound default entry.
  ASSERT_GE(devices, 3u);
  const struct {
    int position;
    std::wstring want;
  } cases[] = {{1, L""},
               {2, L"Internal Audio Renderer"},
               {3, L"QMV Audio Renderer"},
               {static_cast<int>(devices) + 4, L"Null Audio Renderer (Any)"},
               {static_cast<int>(devices) + 5, L"Null Audio Renderer (Uncompressed)"},
               {static_cast<int>(devices) + 6, L""},
               {0, L""}};
  for (const auto& c : cases) {
    // The override is shared by the whole process. The stale text shows that even an empty result
    // is written, not merely left over.
    AudioRendererOverride() = L"stale";
    CAppSettings s;
    s.ParseCommandLine(Args({L"/audiorenderer", std::to_wstring(c.position).c_str()}));
    EXPECT_EQ(Str(AudioRendererOverride()), c.want) << c.position;
  }
  // Devices follow their shown names: Alpha before Zulu.
  auto map = EnumerateAudioRenderers();
  int alpha = 0, zulu = 0, position = 4;
  for (const auto& [shown, display] : *map) {
    if (shown.Find(L"Alpha Speakers") >= 0) alpha = position;
    if (shown.Find(L"Zulu Speakers") >= 0) zulu = position;
    ++position;
  }
  // Zero means not found. Without this check a missing Alpha would still pass the comparison
  // below.
  ASSERT_GT(alpha, 0);
  EXPECT_LT(alpha, zulu);
  CAppSettings s;
  s.ParseCommandLine(Args({L"/audiorenderer", std::to_wstring(alpha).c_str()}));
  EXPECT_NE(Str(AudioRendererOverride()).find(L"@device:"), std::wstring::npos);
}

TEST_F(AudioRenderers, TheSystemDevicesAreListedByShownName) {
  auto map = EnumerateAudioRenderers();
  ASSERT_TRUE(map->count(L"DirectSound: Default Device"));
  EXPECT_EQ(Str(map->at(L"DirectSound: Default Device")),
            L"@device:cm:{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}\\Default DirectSound Device");
  Utf16OrdinalLess less;
  // Ordinal order ignores language and case rules: 'Z' is 0x5A and 'a' is 0x61.
  EXPECT_TRUE(less(L"Zebra", L"apple"));
  // The first unit of the pair is 0xD83D, below 0xFFFD, though the code point U+1F600 is above it.
  // Comparing whole wchar_t values, 32 bits wide on Linux, would give the opposite order.
  EXPECT_TRUE(less(L"\uFFFD", L"\U0001F600") == false);  // a surrogate pair sorts below U+FFFD
}

}  // namespace
