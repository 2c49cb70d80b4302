// The media open dialog and the paths of an open dialog's selection: the
// older form's name buffer, the item dialog's results, the first folder and
// the older form's filter of items by the chosen entry.
#include <gtest/gtest.h>

#include <fstream>

#include "dialogs/OpenFileDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/com/objbase.h"
#include "platform/comdlg/tests/DialogDriver.h"
#include "platform/fs/pathmap.h"

namespace {

using namespace qmv::dialogs_test;

class OpenFileDlgTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  }
  void TearDown() override {
    CoUninitialize();
    DialogTest::TearDown();
  }
  std::filesystem::path MakeFile(const std::string& name) {
    const auto path = folder / name;
    std::ofstream(path) << "media";
    return path;
  }
  static CString Windows(const std::filesystem::path& path) {
    return qmv::platform::PosixPathToWindows(path.string()).c_str();
  }
};

// A name buffer from its strings, each ended by a null.
std::vector<wchar_t> Buffer(std::initializer_list<std::wstring> strings, size_t capacity = 0) {
  std::vector<wchar_t> buffer;
  for (const std::wstring& s : strings) {
    buffer.insert(buffer.end(), s.begin(), s.end());
    buffer.push_back(0);
  }
  if (capacity) buffer.resize(capacity, 0);
  return buffer;
}

TEST(ParseMultiSelectBuffer, ReadsOnePathOrAFolderWithItsNames) {
  struct Case {
    const char* what;
    std::vector<wchar_t> buffer;
    std::vector<CString> paths;
  } cases[] = {
      {"one path", Buffer({L"C:\\Videos\\a.mkv", L""}), {L"C:\\Videos\\a.mkv"}},
      {"three names", Buffer({L"C:\\Videos", L"a.mkv", L"b.mkv", L"c.mkv", L""}),
       {L"C:\\Videos\\a.mkv", L"C:\\Videos\\b.mkv", L"C:\\Videos\\c.mkv"}},
      {"a drive root", Buffer({L"D:\\", L"a.mkv", L"b.mkv", L""}), {L"D:\\a.mkv", L"D:\\b.mkv"}},
      {"empty", Buffer({L"", L""}), {}},
      {"a first string without its end", std::vector<wchar_t>(8, L'x'), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CString> paths;
    ParseMultiSelectBuffer(c.buffer.data(), static_cast<DWORD>(c.buffer.size()), paths);
    EXPECT_EQ(paths, c.paths);
  }
  std::vector<CString> paths;
  ParseMultiSelectBuffer(nullptr, 10, paths);
  EXPECT_TRUE(paths.empty());
}

TEST(ParseMultiSelectBuffer, ANameCutAtTheEndOfAFullBufferIsLeftOut) {
  std::vector<wchar_t> buffer = Buffer({L"C:\\Videos", L"a.mkv"});
  // The last name runs to the end of the buffer without its null.
  const std::wstring cut(COpenFileDlg::kNameBufferSize - buffer.size(), L'n');
  buffer.insert(buffer.end(), cut.begin(), cut.end());
  ASSERT_EQ(buffer.size(), COpenFileDlg::kNameBufferSize);
  std::vector<CString> paths;
  ParseMultiSelectBuffer(buffer.data(), static_cast<DWORD>(buffer.size()), paths);
  EXPECT_EQ(paths, std::vector<CString>{L"C:\\Videos\\a.mkv"});
}

TEST_F(OpenFileDlgTest, ShowsOnlyTheFilesOfTheChosenEntry) {
  std::vector<CString> masks = {L"*.mp3;*.flac", L"*.*"};
  COpenFileDlg dialog(masks, false, nullptr, nullptr, OFN_EXPLORER, L"Audio|*.mp3;*.flac|All|*.*||");
  struct Case {
    const wchar_t* mask;  // of the first entry
    DWORD entry;
    const wchar_t* path;
    BOOL decided;
    bool include;
  } cases[] = {
      {L"*.mp3;*.flac", 1, L"C:\\Music\\SONG.MP3", TRUE, true},
      {L"*.mp3;*.flac", 1, L"C:\\Music\\song.flac", TRUE, true},
      {L"*.mp3;*.flac", 1, L"C:\\Music\\cover.jpg", TRUE, false},
      // "*.mp3" must not let ".mp" through.
      {L"*.mp3;*.flac", 1, L"C:\\Music\\clip.mp", TRUE, false},
      {L"*.mp3;*.flac", 2, L"C:\\Music\\cover.jpg", TRUE, true},
      // Left to the dialog: no extension, or a dot in a folder's name only.
      {L"*.mp3;*.flac", 1, L"C:\\Music\\README", FALSE, false},
      {L"*.mp3;*.flac", 1, L"C:\\Music\\v1.0\\README", FALSE, false},
      // The mask's text decides: an extension ending a longer pattern counts,
      // and a changed mask is read again.
      {L"*.part.mkv;*.avi", 1, L"C:\\Videos\\clip.MKV", TRUE, true},
      {L"*.part.mkv;*.avi", 1, L"C:\\Videos\\clip.part", TRUE, false},
      {L"*.part.mkv;*.avi", 1, L"C:\\Videos\\song.flac", TRUE, false},
      {L"*.mp3;*.flac", 1, L"C:\\Videos\\clip.avi", TRUE, false},
      {L"*.mp3;*.*", 1, L"C:\\Videos\\clip.avi", TRUE, true},
      {L"", 1, L"C:\\Videos\\clip.avi", TRUE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CStringA(c.mask + CString(L" ") + c.path).GetString());
    masks[0] = c.mask;
    dialog.m_ofn.nFilterIndex = c.entry;
    bool include = false;
    EXPECT_EQ(dialog.FilterIncludeItem(c.path, include), c.decided);
    if (c.decided) {
      EXPECT_EQ(include, c.include);
    }
  }
}

// Shown in the older form (a thread without COM has no item dialog), the
// dialog lists only the files of the chosen entry's extensions, though the
// filter's own pattern lets every file through; a file without extension is
// left to that pattern. A new entry lists by its own extensions at once.
TEST_F(OpenFileDlgTest, TheShownOlderFormListsOnlyTheFilesOfTheChosenEntry) {
  for (const char* name : {"SONG.MP3", "song.flac", "cover.jpg", "README"}) MakeFile(name);
  std::filesystem::create_directories(folder / "v1.0");
  std::vector<CString> masks = {L"*.mp3;*.flac", L"*.*"};
  CoUninitialize();
  COpenFileDlg dialog(masks, false, nullptr, Windows(folder / "x"), OFN_EXPLORER | OFN_ENABLEINCLUDENOTIFY,
                      L"Audio|*.*|All|*.*||");
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ASSERT_EQ(dialog.GetIFileOpenDialog(), nullptr);
  Answer("open -> show");
  auto listed = [](HWND d) {
    std::vector<std::wstring> items;
    for (LRESULT i = 0, n = SendDlgItemMessageW(d, lst1, LB_GETCOUNT, 0, 0); i < n; ++i) {
      wchar_t text[260] = {};
      SendDlgItemMessageW(d, lst1, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.emplace_back(text);
    }
    return items;
  };
  std::vector<std::wstring> audio, all;
  qmv::testing::Driver driver;
  driver.title = L"Open";
  driver.steps = {[&](HWND d) {
    audio = listed(d);
    HWND types = GetDlgItem(d, cmb1);
    SendMessageW(types, CB_SETCURSEL, 1, 0);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
    all = listed(d);
    SendDlgItemMessageW(d, IDCANCEL, BM_CLICK, 0, 0);
  }};
  EXPECT_EQ(driver.Run([&] { return dialog.DoModal(); }), IDCANCEL);
  EXPECT_EQ(audio, (std::vector<std::wstring>{L"[..]", L"[v1.0]", L"README", L"song.flac", L"SONG.MP3"}));
  EXPECT_EQ(all, (std::vector<std::wstring>{L"[..]", L"[v1.0]", L"cover.jpg", L"README", L"song.flac", L"SONG.MP3"}));
}

TEST_F(OpenFileDlgTest, StartsInTheFolderOfTheProposedNameWhenItExists) {
  std::vector<CString> masks;
  const CString existing = Windows(folder / "film.mkv");
  COpenFileDlg there(masks, false, nullptr, existing, OFN_EXPLORER);
  ASSERT_NE(there.m_ofn.lpstrInitialDir, nullptr);
  EXPECT_EQ(CString(there.m_ofn.lpstrInitialDir), Windows(folder));
  EXPECT_EQ(CString(there.m_ofn.lpstrFile), existing);
  EXPECT_EQ(there.m_ofn.nMaxFile, COpenFileDlg::kNameBufferSize);
  EXPECT_TRUE(there.m_ofn.Flags & OFN_NOVALIDATE);
  COpenFileDlg nowhere(masks, false, nullptr, Windows(folder / "missing" / "film.mkv"), OFN_EXPLORER);
  EXPECT_EQ(nowhere.m_ofn.lpstrInitialDir, nullptr);
}

TEST_F(OpenFileDlgTest, GivesTheChosenPathsOfEitherForm) {
  const auto a = MakeFile("a.mkv"), b = MakeFile("b.mkv");
  Answer("open -> " + a.string() + "|" + b.string());
  const std::vector<CString> both = {Windows(a), Windows(b)};
  {
    SCOPED_TRACE("item dialog");
    std::vector<CString> masks = {L"*.*"};
    COpenFileDlg dialog(masks, true, nullptr, nullptr, OFN_EXPLORER | OFN_ALLOWMULTISELECT, L"All|*.*||");
    ASSERT_EQ(dialog.DoModal(), IDOK);
    std::vector<CString> paths;
    EXPECT_TRUE(GetFileDialogResultPaths(dialog, paths));
    EXPECT_EQ(paths, both);
    EXPECT_EQ(GetFileDialogFirstPath(dialog), both.front());
  }
  {
    SCOPED_TRACE("older form");
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_ALLOWMULTISELECT, L"All|*.*||", nullptr, 0, FALSE);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    std::vector<CString> paths;
    EXPECT_TRUE(GetFileDialogResultPaths(dialog, paths));
    EXPECT_EQ(paths, both);
  }
  {
    SCOPED_TRACE("nothing chosen");
    Answer("open -> cancel");
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER, L"All|*.*||", nullptr, 0, FALSE);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(GetFileDialogFirstPath(dialog), L"");
  }
}

TEST(OpenFileDlg, TheVersionTestAnswersWindows8OrLater) { EXPECT_TRUE(IsWindows8OrLater()); }

}  // namespace
