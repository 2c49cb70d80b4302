// The file properties: the details and clip pages on files the test makes,
// the stream list's order, and the MediaInfo page's report of a video made
// with ffmpeg, read by name or through the source's reader, and saved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "dialogs/PPageFileInfoSheet.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/PumpUntil.h"
#include "platform/threads/timezoneapi.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace {

using namespace qmv::dialogs_test;
namespace fs = std::filesystem;

// Binary mode keeps each byte as saved, which the check of the byte order mark relies on. A file
// that can't be opened gives an empty string, not an error, so callers check the size first.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A splitter without pins that tells its streams through IAMStreamSelect.
class StreamsFilter : public CBaseFilter, public IAMStreamSelect {
 public:
  // The base is built before m_lock, so it is handed an address to keep, not yet a lock it could
  // take.
  StreamsFilter() : CBaseFilter(L"Streams", nullptr, &m_lock, GUID_NULL) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The base class doesn't know this interface, so it has to be answered here. The cast picks
    // the right one of the two base subobjects.
    if (riid == IID_IAMStreamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  // Without pins, IAMStreamSelect is the only way this filter can tell of its streams.
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }

  struct Stream {
    CMediaType type;
    std::wstring name;
  };
  // The position here is the index that Info takes, so the order of insertion is the order in
  // which a reader of the interface meets the streams.
  std::vector<Stream> streams;

  STDMETHODIMP Count(DWORD* count) override {
    *count = static_cast<DWORD>(streams.size());
    return S_OK;
  }
  // The index runs from 0 to Count() - 1. The type and the name are fresh copies that the caller
  // must free, and either pointer may be null when the caller doesn't want that part.
  STDMETHODIMP Info(LONG index, AM_MEDIA_TYPE** type, DWORD*, LCID*, DWORD*, WCHAR** name, IUnknown**,
                    IUnknown**) override {
    const Stream& s = streams[static_cast<size_t>(index)];
    if (type) *type = CreateMediaType(&s.type);
    if (name) {
      // Counted in bytes with room for the terminator: "Angle 2" has 7 characters, so 8 *
      // sizeof(wchar_t). A stream without a name yields an empty string, not a null pointer.
      const size_t bytes = (s.name.size() + 1) * sizeof(wchar_t);
      *name = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
      memcpy(*name, s.name.c_str(), bytes);
    }
    return S_OK;
  }
  STDMETHODIMP Enable(LONG, DWORD) override { return E_NOTIMPL; }

 private:
  CCritSec m_lock;
};

// Builds an H.264 type whose format block carries the picture size. The block belongs to the
// CMediaType and is copied or freed with it.
CMediaType VideoType(LONG width, LONG height) {
  CMediaType type;
  type.SetType(&MEDIATYPE_Video);
  type.SetSubtype(&MEDIASUBTYPE_H264);
  type.SetFormatType(&FORMAT_VideoInfo);
  // The new block isn't cleared by the allocation, so the whole header is zeroed before the few
  // fields that matter are set.
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  *info = VIDEOINFOHEADER{};
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
  return type;
}

CMediaType AudioType() {
  CMediaType type;
  type.SetType(&MEDIATYPE_Audio);
  type.SetSubtype(&MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  // The fields have to agree with each other: 2 channels of 16 bits make 4 bytes a block, and
  // 48000 blocks a second make 192000 bytes a second. The last 0 says that no extra format bytes
  // follow.
  auto* wave = reinterpret_cast<WAVEFORMATEX*>(type.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  *wave = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
  return type;
}

// Splits at each CR LF and keeps empty pieces: "a\r\nb" gives two lines, "a\r\n" gives "a" and an
// empty one, and an empty text gives a single empty line. A count of the lines therefore also
// shows a stray break at the end.
std::vector<std::wstring> Lines(const CString& text) {
  std::vector<std::wstring> lines;
  std::wstring all(text.GetString());
  for (size_t start = 0;;) {
    const size_t end = all.find(L"\r\n", start);
    lines.push_back(all.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) break;
    start = end + 2;
  }
  return lines;
}

// The helpers put their files in the folder of the base fixture and return the full path. Show is
// the way most tests here reach a living sheet.
class FileInfoSheetTest : public PlayerDialogTest {
 protected:
  fs::path MakeVideo(const std::string& name) {
    const fs::path file = folder / name;
    // One second of a 320x240 pattern, which is where the width of 320 in the reports comes from.
    // The quotes keep a name with a space in one argument, the extension picks the container, and
    // the redirected input stops ffmpeg from reading the test's own terminal.
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 -c:v mpeg4 '" +
                                file.string() + "' </dev/null";
    // ASSERT_EQ would not compile here, because it returns without a value from a function that
    // has to return a path.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return file;
  }
  fs::path MakeFile(const std::string& name, size_t size) {
    const fs::path file = folder / name;
    // The temporary stream is closed at the end of this statement, so the file has its full size
    // before the path is returned.
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
    return file;
  }
  // Shows the sheet modally and runs the steps in its loop, then closes it.
  void Show(CPPageFileInfoSheet*& out, const CString& path, const FileInfoSources& sources,
            const std::function<void(CPPageFileInfoSheet&)>& steps, const CString& streamSource = L"") {
    Scripted<CPPageFileInfoSheet> sheet(path, streamSource, sources, nullptr);
    // The caller's pointer is valid only while DoModal runs. It is cleared afterwards, since the
    // sheet is destroyed when this function returns.
    out = &sheet;
    sheet.script = [&](CPPageFileInfoSheet& shown) {
      shown.ShowWindow(SW_SHOW);
      Pump();
      // A failed ASSERT in the steps leaves only that lambda, so EndDialog below still runs and
      // the modal loop ends.
      steps(shown);
      shown.EndDialog(IDOK);
    };
    sheet.DoModal();
    out = nullptr;
  }
};

TEST_F(FileInfoSheetTest, TheDetailsOfALocalFileGiveItsSizeTypeAndCreationTime) {
  struct Case {
    const char* name;
    // 1572864 is 1.5 * 1024 * 1024, hence "1.50 MB". 1000 is under 1024 and stays in bytes, so the
    // number appears twice, with the thousands separator only in the brackets.
    size_t size;
    const wchar_t* sizeText;
  } cases[] = {
      {"holiday.mkv", 1572864, L"1.50 MB (1,572,864 bytes)"},
      {"README", 1000, L"1000 bytes (1,000 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = MakeFile(c.name, c.size);
    CPPageFileInfoDetails details(file.wstring().c_str(), L"", nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::wstring(details.m_size), c.sizeText);
    // The time depends on when the test runs, so it is only checked that one was found.
    EXPECT_NE(details.m_created, L"Not known");
    // Nothing plays: no length, no video size, no streams.
    EXPECT_EQ(details.m_length, L"Not known");
    EXPECT_EQ(details.m_videoSize, L"Not known");
    EXPECT_TRUE(details.m_streams.IsEmpty());
  }
  // A name that is nowhere keeps every text unknown.
  CPPageFileInfoDetails missing(L"C:\\nowhere\\gone.avi", L"", nullptr, nullptr, nullptr, nullptr);
  // The constructor has to cope with a missing file and leave its default texts in place.
  EXPECT_EQ(missing.m_size, L"Not known");
  EXPECT_EQ(missing.m_created, L"Not known");
}

// A DVD's .ifo, an audio CD's track and a type the desktop has no icon for
// show the program's own pictures of them: each its band's colour.
TEST_F(FileInfoSheetTest, TheDetailsShowTheProgramsIconOfTypesWithoutOne) {
  struct Case {
    // The three files have the same content and size, so only the extension can make the
    // difference between the icons.
    const char* name;
    COLORREF band;
  } cases[] = {
      {"VTS_01_0.IFO", RGB(179, 142, 68)},
      {"Track01.cda", RGB(169, 68, 179)},
      {"notes.qmvunknown", RGB(179, 68, 68)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = MakeFile(c.name, 100);
    FileInfoSources sources;
    CPPageFileInfoSheet* sheet = nullptr;
    Show(sheet, file.wstring().c_str(), sources, [&](CPPageFileInfoSheet& shown) {
      // The control is a child of the details page, not of the sheet, so the page's window is
      // asked for it.
      HWND icon = ::GetDlgItem(shown.m_details.m_hWnd, IDC_FILEINFO_ICON);
      ASSERT_NE(icon, nullptr);
      ASSERT_NE(::SendMessageW(icon, STM_GETICON, 0, 0), 0);
      Pump();
      auto picture = qmv::platform::user::CaptureWindow(icon, true);
      ASSERT_NE(picture, nullptr);
      // The colour may be anywhere in the picture, so the check doesn't depend on where the band
      // is drawn.
      EXPECT_TRUE(qmv::theme_test::HasInkNear(*picture, CRect(0, 0, picture->Width(), picture->Height()), c.band, 6));
    });
  }
}

TEST_F(FileInfoSheetTest, TheSystemTimeReadsAsTheLongDateAndTheTime) {
  // The third number is the day of the week and the fourth the day of the month: 6 is Saturday,
  // then the 19th, at 15:04:05.
  SYSTEMTIME t{2026, 12, 6, 19, 15, 4, 5, 0};
  FILETIME utc{}, local{};
  ASSERT_TRUE(SystemTimeToFileTime(&t, &local));
  // The formatter is given UTC and writes local time. Starting from a local time and converting it
  // first makes the expected text the same in whichever time zone the test runs.
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  EXPECT_EQ(std::wstring(FormatFileTimeLong(utc)), L"Saturday, December 19, 2026 3:04:05 PM");
}

TEST_F(FileInfoSheetTest, TheStreamListPutsEveryVideoLineBeforeTheOthers) {
  // The inner block makes the COM pointers release their objects before CoUninitialize is called.
  CoInitialize(nullptr);
  {
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    // A new filter has no references yet. The CComPtr on the next line takes the first and so owns
    // it, while the raw pointer stays usable for filling the streams.
    auto* splitter = new StreamsFilter;
    CComPtr<IBaseFilter> filter(splitter);
    // Audio and video alternate, so the expected order can't come from the insertion order alone.
    // Within each kind that order is kept: the unnamed video before "Angle 2", "English" before
    // "Commentary".
    splitter->streams.push_back({AudioType(), L"English"});
    splitter->streams.push_back({VideoType(1920, 1080), L""});
    splitter->streams.push_back({AudioType(), L"Commentary"});
    splitter->streams.push_back({VideoType(720, 576), L"Angle 2"});
    ASSERT_EQ(graph->AddFilter(filter, L"Streams"), S_OK);
    const std::vector<std::wstring> lines = Lines(CPPageFileInfoDetails::BuildStreamList(graph));
    // A line break after the last stream would show up as a fifth, empty line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, 6), L"Video:");
    EXPECT_EQ(lines[1].substr(0, 6), L"Video:");
    // The tail is compared by its length: a space, two brackets and the 7 letters of the name make
    // 10. "Commentary" has 10 letters, hence the 13 further down.
    EXPECT_EQ(lines[1].substr(lines[1].size() - 10), L" [Angle 2]");
    EXPECT_EQ(lines[2].substr(0, 6), L"Audio:");
    EXPECT_EQ(lines[2].substr(lines[2].size() - 10), L" [English]");
    EXPECT_EQ(lines[3].substr(lines[3].size() - 13), L" [Commentary]");
    EXPECT_EQ(lines[0].find(L'['), std::wstring::npos);  // a stream without a name has no brackets
  }
  CoUninitialize();
}

TEST_F(FileInfoSheetTest, TheClipPageShowsTheNameAndItsFolder) {
  // The root of a drive keeps its backslash, and a slash at the end is dropped before the last
  // name is taken. A URL shows its decoded last part on top but stays whole and encoded as the
  // location. A stream source, when given, takes the top line, and the location remains the real
  // address.
  struct Case {
    const wchar_t* path;
    const wchar_t* streamSource;
    const wchar_t* topLine;
    const wchar_t* location;
  } cases[] = {
      {L"C:\\Music\\Album\\song.flac", L"", L"song.flac", L"C:\\Music\\Album"},
      {L"D:\\song.flac", L"", L"song.flac", L"D:\\"},
      {L"C:\\Music\\Album/", L"", L"Album", L"C:\\Music"},
      {L"http://example.com/live/track%201.mp3", L"", L"track 1.mp3", L"http://example.com/live/track%201.mp3"},
      {L"http://cdn.example.com/v/abc.mp4", L"https://video.example.com/watch?v=abc",
       L"https://video.example.com/watch?v=abc", L"http://cdn.example.com/v/abc.mp4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CPPageFileInfoClip clip(c.path, c.streamSource, nullptr, nullptr);
    EXPECT_EQ(clip.m_title, L"None");
    EXPECT_TRUE(clip.m_description.IsEmpty());
    // The texts are checked only after the sheet is created, because the page needs its window for
    // them. The sheet holds a pointer to the page, so the page is declared first and outlives it.
    CPropertySheet sheet(L"Properties");
    sheet.AddPage(&clip);
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(std::wstring(clip.m_topLine), c.topLine);
    EXPECT_EQ(std::wstring(clip.m_locationText), c.location);
    EXPECT_EQ(Text(clip, IDC_FILEINFO_TOPLINE), c.topLine);
    // The windows go before the page and sheet objects that they belong to.
    sheet.DestroyWindow();
  }
}

TEST_F(FileInfoSheetTest, TheMediaInfoPageShowsTheReportAndSavesItAsUtf16) {
  const fs::path video = MakeVideo("clip.mp4");
  FileInfoSources sources;
  CPPageFileInfoSheet* sheet = nullptr;
  Show(sheet, video.wstring().c_str(), sources, [&](CPPageFileInfoSheet& shown) {
    ASSERT_TRUE(shown.HasMediaInfoPage());
    // One button besides Save As: Close.
    EXPECT_FALSE(shown.GetDlgItem(IDCANCEL)->IsWindowVisible());
    EXPECT_FALSE(shown.GetDlgItem(ID_APPLY_NOW)->IsWindowVisible());
    EXPECT_EQ(Text(shown, IDOK), L"Close");
    CWnd* saveAs = shown.GetDlgItem(IDC_FILEINFO_SAVE_AS);
    ASSERT_NE(saveAs, nullptr);
    // The sheet opens on the details page, which has nothing to save.
    EXPECT_FALSE(saveAs->IsWindowVisible());

    shown.SetActivePage(&shown.m_mediaInfo);
    Pump();
    EXPECT_TRUE(saveAs->IsWindowVisible());
    // This one text is the reference for both the edit control and the saved file below.
    const CString report = shown.m_mediaInfo.Report();
    // The report reaches the page as a posted message from the analysis thread,
    // which a loaded machine may post long after the first pump.
    ASSERT_TRUE(qmv::testing::PumpUntil([&] { return saveAs->IsWindowEnabled(); }));
    EXPECT_EQ(Text(shown.m_mediaInfo, IDC_FILEINFO_MEDIAINFO), std::wstring(report));
    // The names' column is 30 wide.
    bool width = false;
    for (const std::wstring& line : Lines(report)) {
      // Searching backwards from position 0 can match only at the start of the line, so this is a
      // test for a prefix.
      if (line.rfind(L"Width", 0) == 0) {
        EXPECT_EQ(line.substr(30), L" : 320 pixels");
        width = true;
      }
    }
    // Without this flag a report that has no width row would pass, since the loop would simply
    // find nothing to compare.
    EXPECT_TRUE(width) << report.GetString();

    const fs::path saved = folder / "report.txt";
    // The answer has to be in place before the click, because the file dialog is opened while the
    // command is handled.
    Answer("save -> " + saved.string());
    // SendMessage returns only when the command has been handled, so the file can be read right
    // after it.
    shown.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_FILEINFO_SAVE_AS, BN_CLICKED), 0);
    const std::string bytes = ReadAll(saved);
    // Also keeps the subtraction of 2 below from wrapping around on an empty file.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // The two bytes of the mark are skipped and the rest is taken in pairs: a file of 10 bytes
    // holds 4 units.
    std::u16string text(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(qmv::platform::Utf16ToWide(text), std::wstring(report));
    // The dialog opened in the media's folder, under the media's name.
    ASSERT_EQ(Asked("save").size(), 1u);
    EXPECT_EQ(fs::path(Asked("save")[0]).filename(), L"clip.mp4.MediaInfo.txt");

    shown.SetActivePage(&shown.m_details);
    Pump();
    EXPECT_FALSE(saveAs->IsWindowVisible());
  });
}

// The player names local files the Windows way (Z:\...), as its command line
// and the Open dialog give them; the report is the same for either name.
TEST_F(FileInfoSheetTest, TheReportOfAFileNamedEitherWay) {
  const fs::path video = MakeVideo("named.mp4");
  // The same file twice, first by its POSIX path and then in the Windows form.
  const CString names[] = {video.wstring().c_str(), qmv::platform::PosixPathToWindows(video.string()).c_str()};
  for (const CString& name : names) {
    SCOPED_TRACE(CStringA(name).GetString());
    MediaInfoRequest request;
    request.path = name;
    // Runs the analysis directly, with no page or window, and takes the report as the return
    // value.
    const CString report = RunMediaInfoAnalysis(request);
    EXPECT_NE(report.Find(L" : 320 pixels"), -1) << report.GetString();
    EXPECT_NE(report.Find(L"named.mp4"), -1);
  }
}

TEST_F(FileInfoSheetTest, AReportOfNothingCannotBeSaved) {
  // A name that opens nothing.
  FileInfoSources sources;
  CPPageFileInfoSheet* sheet = nullptr;
  Show(sheet, (folder / "gone.mkv").wstring().c_str(), sources, [&](CPPageFileInfoSheet& shown) {
    shown.SetActivePage(&shown.m_mediaInfo);
    EXPECT_EQ(std::wstring(shown.m_mediaInfo.Report()), L"No information available");
    // Waiting for the text first matters: before the report arrives, a disabled button would prove
    // nothing about an empty report.
    ASSERT_TRUE(qmv::testing::PumpUntil(
        [&] { return Text(shown.m_mediaInfo, IDC_FILEINFO_MEDIAINFO) == L"No information available"; }));
    EXPECT_FALSE(Enabled(shown, IDC_FILEINFO_SAVE_AS));
    // Ctrl+A in the report selects all of it.
    CWnd* edit = shown.m_mediaInfo.GetDlgItem(IDC_FILEINFO_MEDIAINFO);
    // Starts from an empty selection, so that the range read back can only come from the key.
    edit->SendMessage(EM_SETSEL, 0, 0);
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // The key message carries just the letter, so Ctrl has to be down in the thread's keyboard
    // state, where the high bit marks a pressed key. It is released again afterwards so that later
    // input isn't taken for a shortcut.
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    MSG message{edit->m_hWnd, WM_KEYDOWN, 'A', 0, 0, {}};
    // TRUE means that the page used the key itself and the loop must not dispatch it.
    EXPECT_TRUE(shown.m_mediaInfo.PreTranslateMessage(&message));
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    DWORD start = 0, end = 0;
    edit->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, static_cast<DWORD>(Text(shown.m_mediaInfo, IDC_FILEINFO_MEDIAINFO).size()));
  });
}

TEST_F(FileInfoSheetTest, MediaInAnArchiveIsReadThroughItsSource) {
  CoInitialize(nullptr);
  {
    const fs::path video = MakeVideo("inner.mkv");
    CComPtr<IBaseFilter> reader;
    ASSERT_EQ(reader.CoCreateInstance(CLSID_AsyncReader), S_OK);
    CComQIPtr<IFileSourceFilter> source(reader);
    // The reader opens the real file, so the page can get at the bytes although the path it is
    // given names none.
    ASSERT_EQ(source->Load(video.wstring().c_str(), nullptr), S_OK);
    // The archive's name: no file to open by it.
    const CString path = L"C:\\Videos\\holiday.rar:inner.mkv";
    CPPageFileMediaInfo page(path, source, nullptr, FileInfoPlayer{});
    EXPECT_TRUE(page.HasReader());
    const CString report = page.Report();
    EXPECT_NE(report.Find(L"320 pixels"), -1) << report.GetString();
    // The name of the container comes from the content, which shows that the bytes were read
    // through the source.
    EXPECT_NE(report.Find(L"Matroska"), -1);
    // Its saved name is the source's.
    EXPECT_EQ(page.FileName(), CString(video.wstring().c_str()));
    EXPECT_EQ(page.FilePath(), path);
  }
  CoUninitialize();
}

TEST_F(FileInfoSheetTest, ANetworkStreamIsNamedOnlineStream) {
  // The .invalid domain never resolves, so there is no stream to analyse and the result doesn't
  // depend on a network.
  CPPageFileMediaInfo page(L"http://example.invalid/live.ts", nullptr, nullptr, FileInfoPlayer{});
  EXPECT_EQ(std::wstring(page.Report()), L"No information available");
  // The suggested name is recorded although the dialog is cancelled, so nothing has to be written
  // to check it.
  Answer("save -> cancel");
  page.SaveReport();
  EXPECT_EQ(Asked("save"), (std::vector<std::wstring>{L"online_stream.MediaInfo.txt"}));
}

TEST_F(FileInfoSheetTest, Looks) {
  const fs::path video = MakeVideo("Holiday 2026.mp4");
  // 0 is the details page, which is active from the start, and 1 the MediaInfo page.
  for (int page : {0, 1}) {
    SaveModalLooks(page ? "fileinfo-mediainfo" : "fileinfo-details", [&](const std::function<void(HWND)>& shoot) {
      FileInfoSources sources;
      Scripted<CPPageFileInfoSheet> sheet(video.wstring().c_str(), L"", sources, nullptr);
      sheet.script = [&](CPPageFileInfoSheet& shown) {
        shown.ShowWindow(SW_SHOW);
        if (page) shown.SetActivePage(&shown.m_mediaInfo);
        if (page) {
          // The picture is taken only once the control holds the final report, otherwise it could
          // differ from run to run.
          const std::wstring report(shown.m_mediaInfo.Report().GetString());
          ASSERT_TRUE(
              qmv::testing::PumpUntil([&] { return Text(shown.m_mediaInfo, IDC_FILEINFO_MEDIAINFO) == report; }));
        }
        Pump();
        shoot(shown.m_hWnd);
        shown.EndDialog(IDOK);
      };
      sheet.DoModal();
    });
  }
}

}  // namespace
