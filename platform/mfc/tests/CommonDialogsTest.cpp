// The common dialogs through the framework: the chosen files and colour come
// back in the framework's terms (answered by the answer script).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/comdlg/tests/DialogDriver.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/mfc/afxole.h"
#include "platform/shell/shobjidl.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// Runs the file, folder and colour dialogs without a user and checks what the dialog objects
// report afterwards. An Answers object puts a rule in the QMV_ANSWERS environment variable for as
// long as it lives, so it has to be in scope while DoModal runs. Some rules name the result
// outright, while "open -> show" is paired with a Driver whose steps work the dialog's controls.
// The subclasses record what their overrides saw, and the tests compare those records once the
// dialog has ended. The variable belongs to the whole process, so one rule string is in force at a
// time.
struct Answers {
  explicit Answers(const char* rules) { ::setenv("QMV_ANSWERS", rules, 1); }
  ~Answers() { ::unsetenv("QMV_ANSWERS"); }
};

// The name part of a path in the dialog's form (drive letters and
// backslashes).
CString NameOf(const CString& path) {
  // ReverseFind gives -1 when the character is missing, so a bare name has slash = -1 and Mid(0)
  // returns it whole. For C:\x\a.mkv the last separator is at 4 and Mid(5) is a.mkv. An empty path
  // stays empty, which the cancelled folder case relies on.
  int slash = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
  return path.Mid(slash + 1);
}

TEST(CommonDialogs, OneFileComesBackAsPathNameTitleAndExtension) {
  std::filesystem::path dir = qmv::testing::MakeTestDir("films");
  std::ofstream((dir / "First Film.mkv").string()) << "x";
  std::string rule = "open -> " + (dir / "First Film.mkv").string();
  Answers answers(rule.c_str());
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, L"Video|*.mkv;*.mp4|All files|*.*||");
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetFileName(), L"First Film.mkv");
  EXPECT_EQ(dlg.GetFileTitle(), L"First Film");
  EXPECT_EQ(dlg.GetFileExt(), L"mkv");
  CString path = dlg.GetPathName();
  // Compares the folder with the same number of leading characters of the path, so the test need
  // not know which drive form the directory is given.
  EXPECT_EQ(path.Left(dlg.GetFolderPath().GetLength()), dlg.GetFolderPath());
  EXPECT_EQ(NameOf(path), L"First Film.mkv");
  EXPECT_EQ(NameOf(dlg.GetFolderPath()), L"films");
  // The framework's '|' separators reached comdlg32 as pairs.
  EXPECT_STREQ(dlg.m_ofn.lpstrFilter, L"Video");
  // "Video" takes five characters and its terminating null a sixth, so the pattern of the first
  // pair starts at offset 6.
  EXPECT_STREQ(dlg.m_ofn.lpstrFilter + 6, L"*.mkv;*.mp4");
}

TEST(CommonDialogs, SeveralFilesComeBackOneByOne) {
  std::filesystem::path dir = qmv::testing::MakeTestDir("several");
  std::string rule = "open -> ";
  for (const char* name : {"a.mkv", "b.mkv", "c.mkv"}) {
    std::ofstream((dir / name).string()) << "x";
    // Joins the paths with '|' and leaves it off after the last one, which is recognised by its
    // first letter: a.mkv|b.mkv|c.mkv, each with its directory in front.
    rule += (dir / name).string() + (name[0] == 'c' ? "" : "|");
  }
  Answers answers(rule.c_str());
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY);
  // The caller supplies the buffer for a multiple selection. It has to stay alive past DoModal,
  // because the path names are read out of it afterwards.
  std::vector<wchar_t> buffer(4096);
  dlg.m_ofn.lpstrFile = buffer.data();
  // nMaxFile counts characters, not bytes, so the element count of the vector is the right value.
  dlg.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  std::vector<CString> files;
  // GetNextPathName moves pos on and makes it null after the last file, which is why the loop
  // header has no step of its own.
  for (POSITION pos = dlg.GetStartPosition(); pos;) files.push_back(NameOf(dlg.GetNextPathName(pos)));
  EXPECT_EQ(files, (std::vector<CString>{L"a.mkv", L"b.mkv", L"c.mkv"}));
  EXPECT_EQ(NameOf(dlg.GetPathName()), L"a.mkv");
}

TEST(CommonDialogs, CancelAndColour) {
  {
    // The inner block ends this rule before the colour rule is set, as both use the same variable.
    Answers answers("save -> cancel");
    CFileDialog dlg(FALSE, L"mpcpl", L"playlist");
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  Answers answers("color -> #102030");
  // The starting colour differs from the scripted one, so the check below fails if the dialog
  // merely hands back what it was given.
  CColorDialog dlg(RGB(1, 2, 3), CC_FULLOPEN);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetColor(), RGB(0x10, 0x20, 0x30));
}

TEST(CommonDialogs, AFolderIsPickedOrTheChoiceCancelled) {
  // The folder picker is built on a COM object, so OLE has to be initialised before the dialog is
  // created.
  ASSERT_TRUE(AfxOleInit());
  std::filesystem::path dir = qmv::testing::MakeTestDir("pick");
  std::filesystem::create_directories(dir / "Season 1");
  struct Case {
    std::string rule;
    INT_PTR result;
    const wchar_t* name;
  } cases[] = {
      {"folder -> " + (dir / "Season 1").string(), IDOK, L"Season 1"},
      {"folder -> cancel", IDCANCEL, L""},
  };
  for (const Case& c : cases) {
    Answers answers(c.rule.c_str());
    CFolderPickerDialog dlg(CString(dir.wstring().c_str()));
    dlg.SetTitle(L"Select Directory");
    EXPECT_EQ(dlg.DoModal(), c.result) << c.rule;
    // After a cancel the path is empty and NameOf passes it through, so the expected name is the
    // empty string.
    EXPECT_EQ(NameOf(dlg.GetPathName()), c.name) << c.rule;
  }
}

// A folder picker with the player's added check box, and a save dialog that
// reads its own edit box when the name is confirmed (and may refuse it).
constexpr DWORD kSubfolders = 33210, kQuality = 11060;

class PickerWithSubfolders : public CFolderPickerDialog {
 public:
  explicit PickerWithSubfolders(LPCTSTR folder) : CFolderPickerDialog(folder) {
    // The check box starts ticked, and it has to be added before DoModal builds the dialog. The
    // result is kept because a constructor cannot return it.
    added = AddCheckButton(kSubfolders, L"Include subdirectories", TRUE);
  }
  // Starts as a failure, so S_OK can only come from AddCheckButton. Member initialisers run before
  // the constructor body and do not overwrite its result.
  HRESULT added = E_FAIL;
};

class SaveWithQuality : public CFileDialog {
 public:
  // vista chooses between the newer dialog, which can carry added controls, and the older form,
  // which cannot.
  SaveWithQuality(LPCTSTR folder, BOOL vista)
      : CFileDialog(FALSE, L"jpg", nullptr, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, L"BMP|*.bmp|JPG|*.jpg||", nullptr,
                    0, vista) {
    // m_ofn keeps just the pointer, so the caller's folder string has to outlive the dialog
    // object.
    m_ofn.lpstrInitialDir = folder;
    // Filter indexes count from 1, so 2 is the JPG entry.
    m_ofn.nFilterIndex = 2;
    StartVisualGroup(57417, L"Quality (%):");
    // The text 90 is what the program reads back when the answer leaves the edit box alone.
    AddEditBox(kQuality, L"90");
    EndVisualGroup();
  }
  BOOL OnFileNameOK() override {
    CString text;
    // Where the text cannot be fetched, as in the older form, quality keeps its -1. Otherwise the
    // digits are read as decimal, so "75" becomes 75.
    if (SUCCEEDED(GetEditBoxText(kQuality, text))) quality = static_cast<int>(std::wcstol(text, nullptr, 10));
    nameAtOk = GetFileName();
    indexAtOk = m_ofn.nFilterIndex;
    // A nonzero result refuses the name and keeps the dialog from closing with it; zero accepts
    // it.
    return refuse;
  }
  int quality = -1;
  CString nameAtOk;
  DWORD indexAtOk = 0;
  BOOL refuse = FALSE;
};

TEST(CommonDialogs, TheProgramsOwnControlsComeBackAsTheAnswerLeftThem) {
  ASSERT_TRUE(AfxOleInit());
  std::filesystem::path dir = qmv::testing::MakeTestDir("custom-picker");
  std::filesystem::create_directories(dir / "Season 1");
  // The braces in a rule set an added control by its id, here kSubfolders. Without them the check
  // box keeps the TRUE it was added with.
  struct Case {
    const char* rule;
    BOOL subfolders;
  } cases[] = {
      {"folder -> Season 1 {33210=off}", FALSE},
      {"folder -> Season 1", TRUE},
  };
  for (const Case& c : cases) {
    Answers answers(c.rule);
    PickerWithSubfolders dlg(CString(dir.wstring().c_str()));
    ASSERT_EQ(dlg.added, S_OK);
    dlg.SetTitle(L"Select Directory");
    ASSERT_EQ(dlg.DoModal(), IDOK) << c.rule;
    EXPECT_EQ(NameOf(dlg.GetPathName()), L"Season 1") << c.rule;
    // -1 is neither TRUE nor FALSE, so a call that leaves the variable untouched fails the
    // comparison below.
    BOOL on = -1;
    EXPECT_EQ(dlg.GetCheckButtonState(kSubfolders, on), S_OK);
    EXPECT_EQ(on, c.subfolders) << c.rule;
  }
}

TEST(CommonDialogs, ConfirmingTheNameLetsTheProgramReadItsControlsAndRefuse) {
  ASSERT_TRUE(AfxOleInit());
  std::filesystem::path dir = qmv::testing::MakeTestDir("custom-save");
  CString folder(dir.wstring().c_str());
  // In the refused case the script has no second name to offer and the run ends as a cancel. The
  // quality is still 75, because OnFileNameOK reads the edit box before it refuses.
  struct Case {
    const char* rule;
    BOOL refuse;
    INT_PTR result;
    int quality;
  } cases[] = {
      {"save -> shot {11060=75}", FALSE, IDOK, 75},
      {"save -> shot", FALSE, IDOK, 90},
      {"save -> shot {11060=75}", TRUE, IDCANCEL, 75},
  };
  for (const Case& c : cases) {
    Answers answers(c.rule);
    SaveWithQuality dlg(folder, TRUE);
    dlg.refuse = c.refuse;
    EXPECT_EQ(dlg.DoModal(), c.result) << c.rule;
    EXPECT_EQ(dlg.quality, c.quality) << c.rule;
    // While deciding, m_ofn already held the choice and its file type.
    EXPECT_EQ(dlg.nameAtOk, L"shot.jpg") << c.rule;
    EXPECT_EQ(dlg.indexAtOk, 2u) << c.rule;
  }
  // The older form has no such controls, and the program never hears of them.
  Answers answers("save -> shot");
  // The constructor makes the same calls to add controls, but with vista FALSE there is no
  // customisation interface behind them.
  SaveWithQuality old(folder, FALSE);
  BOOL on = FALSE;
  EXPECT_EQ(old.GetCheckButtonState(kQuality, on), E_UNEXPECTED);
  EXPECT_EQ(old.GetIFileDialogCustomize(), nullptr);
  EXPECT_EQ(old.DoModal(), IDOK);
  // Still the initial value: no edit box text was read, although the dialog itself ended with OK.
  EXPECT_EQ(old.quality, -1);
  EXPECT_EQ(NameOf(old.GetPathName()), L"shot.jpg");
}

// The older form's dialog, heard through the framework: what reached each
// virtual operation, with what m_ofn held then; it drops the MP3 files it is
// asked about when told to, and refuses the first choice.
class HeardDialog : public CFileDialog {
 public:
  HeardDialog(LPCTSTR folder, DWORD flags)
      : CFileDialog(TRUE, nullptr, nullptr, flags, L"Audio|*.flac;*.mp3|Text|*.txt||", nullptr, 0, FALSE) {
    m_ofn.lpstrInitialDir = folder;
    // The Driver in the test is given this same title to find the dialog by.
    m_ofn.lpstrTitle = L"Heard";
  }
  std::vector<std::wstring> heard;
  std::vector<std::wstring> asked;  // CDN_INCLUDEITEM's items, in the folder's own order
  bool dropMp3 = false;
  int refusals = 1;

 protected:
  BOOL OnInitDialog() override {
    // This object's window is the hook's dialog, a child of the file dialog.
    wchar_t cls[32] = {};
    ::GetClassNameW(::GetParent(m_hWnd), cls, 32);
    // Recording the parent's window class shows that the dialog object sits inside the system
    // dialog, whose class is #32770.
    heard.push_back(std::wstring(L"init in ") + cls);
    return CFileDialog::OnInitDialog();
  }
  void OnInitDone() override { heard.push_back(L"init done"); }
  // The folder is asked of the parent, since CDM_ messages are answered by the file dialog and not
  // by the hook's child window. No step of the test opens another folder, so a folder entry in
  // heard would fail its comparison.
  void OnFolderChange() override {
    wchar_t folder[MAX_PATH] = {};
    ::SendMessageW(::GetParent(m_hWnd), CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    heard.push_back(L"folder " + std::wstring(NameOf(folder)));
  }
  // m_ofn already holds the new type here. The index counts from 1, so choosing the second combo
  // box entry records "type 2".
  void OnTypeChange() override { heard.push_back(L"type " + std::to_wstring(m_ofn.nFilterIndex)); }
  void OnFileNameChange() override { heard.push_back(L"selection"); }
  BOOL OnFileNameOK() override {
    heard.push_back(L"ok " + std::wstring(NameOf(m_ofn.lpstrFile)));
    // With refusals at 1 the first call compares 1 > 0 and refuses, leaving 0; the second compares
    // 0 > 0 and accepts.
    return refusals-- > 0;
  }
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
    // The base class goes first because it turns the notifications into the virtual calls above.
    // What it leaves unhandled is looked at here.
    if (CFileDialog::OnNotify(wParam, lParam, pResult)) return TRUE;
    const auto* notify = reinterpret_cast<const OFNOTIFYEXW*>(lParam);
    // The code is checked before pidl is used. Reading hdr is valid for other notifications too,
    // because they also begin with that header.
    if (notify->hdr.code != CDN_INCLUDEITEM) return FALSE;
    wchar_t path[MAX_PATH] = {};
    ::SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(notify->pidl), path);
    // Recorded before the decision, so dropped and undecided items both count as asked about.
    asked.push_back(std::wstring(NameOf(path)));
    // Lower-casing a copy lets one comparison match both b.mp3 and C.MP3.
    CString lower(path);
    lower.MakeLower();
    if (!dropMp3 || lower.Right(4) != L".mp3") return FALSE;  // undecided
    *pResult = FALSE;
    // TRUE says the notification was answered, and the zero in *pResult is the answer that leaves
    // the item out.
    return TRUE;
  }
};

std::vector<std::wstring> Listed(HWND dialog) {
  std::vector<std::wstring> items;
  // The count is taken once, before the loop. If the dialog has no such list the message returns 0
  // and the result is empty.
  for (LRESULT i = 0, n = ::SendDlgItemMessageW(dialog, lst1, LB_GETCOUNT, 0, 0); i < n; ++i) {
    wchar_t text[260] = {};
    ::SendDlgItemMessageW(dialog, lst1, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// index counts from 0, one less than the nFilterIndex that results. CB_SETCURSEL sends no
// notification by itself, so the WM_COMMAND a user's choice would cause is sent as well.
void ChooseType(HWND dialog, int index) {
  HWND types = ::GetDlgItem(dialog, cmb1);
  ::SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
}

void SelectListed(HWND dialog, const wchar_t* text) {
  HWND list = ::GetDlgItem(dialog, lst1);
  // Starting at -1 searches the whole list. A text that is not found gives LB_ERR, also -1, and
  // setting that as the selection clears it.
  const LRESULT at = ::SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
  ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(lst1, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

TEST(CommonDialogs, TheOlderFormsNotificationsReachTheDialogObject) {
  const std::filesystem::path dir = qmv::testing::MakeTestDir("heard");
  // C.MP3 tries the upper-case extension, and sub/d.flac is there to make a subfolder, which is
  // why parent directories are created first.
  for (const char* name : {"a.flac", "b.mp3", "C.MP3", "notes.txt", "sub/d.flac"}) {
    std::filesystem::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << "x";
  }
  const CString folder(dir.wstring().c_str());
  struct Case {
    DWORD flags;
    bool dropMp3;
    std::vector<std::wstring> listed;
    std::vector<std::wstring> asked;
  };
  // The order follows the driver's steps: second type, first type, the selection of a.flac, then
  // one "ok" for the refused click and one for the accepted click.
  const std::vector<std::wstring> events{L"init in #32770", L"init done", L"type 2",   L"type 1",
                                         L"selection",      L"ok a.flac", L"ok a.flac"};
  // Each item of the three listings (the first, the text files, the audio
  // files again), folders too.
  const std::vector<std::wstring> everyItem{L"C.MP3", L"C.MP3",     L"a.flac", L"a.flac", L"b.mp3",
                                            L"b.mp3", L"notes.txt", L"sub",    L"sub",    L"sub"};
  const Case cases[] = {
      // The MP3 files are dropped; folders stay whatever the answer.
      {OFN_ENABLEINCLUDENOTIFY, true, {L"[..]", L"[sub]", L"a.flac"}, everyItem},
      // Undecided items stay, as the file type lists them.
      {OFN_ENABLEINCLUDENOTIFY, false, {L"[..]", L"[sub]", L"a.flac", L"b.mp3", L"C.MP3"}, everyItem},
      // Without the flag nobody is asked.
      {0, true, {L"[..]", L"[sub]", L"a.flac", L"b.mp3", L"C.MP3"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "include notify " << (c.flags != 0) << ", drop " << c.dropMp3);
    Answers answers("open -> show");
    HeardDialog dialog(folder, c.flags);
    dialog.dropMp3 = c.dropMp3;
    std::vector<std::wstring> listed, typed;
    qmv::testing::Driver driver;
    driver.title = L"Heard";
    // The lambdas fill listed and typed by reference while the dialog runs. The first click is
    // refused, so the second step finds the same dialog still open and clicks again.
    driver.steps = {[&](HWND d) {
                      listed = Listed(d);
                      ChooseType(d, 1);
                      typed = Listed(d);
                      ChooseType(d, 0);
                      SelectListed(d, L"a.flac");
                      ::SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0);  // refused: the dialog stays
                    },
                    [&](HWND d) { ::SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0); }};
    ASSERT_EQ(driver.Run([&] { return dialog.DoModal(); }), IDOK);
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(typed, (std::vector<std::wstring>{L"[..]", L"[sub]", L"notes.txt"}));
    EXPECT_EQ(dialog.heard, events);
    // The folder's own order is not fixed, so the names are sorted before comparing. With the flag
    // set there are 4 + 2 + 4 = 10: three audio files and sub, notes.txt and sub, then the first
    // four again.
    std::sort(dialog.asked.begin(), dialog.asked.end());
    EXPECT_EQ(dialog.asked, c.asked);
    EXPECT_EQ(std::wstring(dialog.GetFileName()), L"a.flac");
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 1u);
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);  // the hook's window went with the dialog
  }
}

}  // namespace

namespace {

// The older form's dialog that answers a file in use as told, hearing which.
class ShareDialog : public CFileDialog {
 public:
  ShareDialog(LPCTSTR folder, DWORD flags, UINT answer)
      : CFileDialog(TRUE, nullptr, nullptr, flags, L"Audio|*.flac||", nullptr, 0, FALSE), m_answer(answer) {
    m_ofn.lpstrInitialDir = folder;
    m_ofn.lpstrTitle = L"Shared";
  }
  std::vector<std::wstring> inUse;

 protected:
  UINT OnShareViolation(LPCTSTR path) override {
    // Records the name before answering, so the test can tell being asked once from not being
    // asked at all.
    inUse.emplace_back(NameOf(path));
    return m_answer;
  }

 private:
  UINT m_answer;
};

}  // namespace

// A chosen file that another handle holds without sharing it is in use: the
// dialog object decides (OnShareViolation, from CDN_SHAREVIOLATION): warned
// and kept open, kept open quietly, or taken as it is; a program that copes
// (OFN_SHAREAWARE) and a file nobody holds are never asked about.
TEST(CommonDialogs, AChosenFileInUseIsTheDialogObjectsToDecide) {
  const std::filesystem::path dir = qmv::testing::MakeTestDir("shared");
  for (const char* name : {"a.flac", "busy.flac"}) std::ofstream(dir / name) << "x";
  const CString folder(dir.wstring().c_str());
  // The warning box is answered by the script and leaves its trace in this log, which is how the
  // test learns that it appeared.
  const std::filesystem::path log = dir / "answers.log";
  ::setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  struct Case {
    const char* name;
    DWORD flags;
    UINT answer;
    bool held;
    std::vector<std::wstring> asked;
    bool warned;
    const wchar_t* chosen;
  };
  const Case cases[] = {
      {"warned", 0, OFN_SHAREWARN, true, {L"busy.flac"}, true, L"a.flac"},
      {"kept quietly", 0, OFN_SHARENOWARN, true, {L"busy.flac"}, false, L"a.flac"},
      {"taken", 0, OFN_SHAREFALLTHROUGH, true, {L"busy.flac"}, false, L"busy.flac"},
      {"share aware", OFN_SHAREAWARE, OFN_SHAREWARN, true, {}, false, L"busy.flac"},
      {"nobody holds it", 0, OFN_SHAREWARN, false, {}, false, L"busy.flac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A warning logged by the previous case would otherwise be found again in this one.
    std::filesystem::remove(log);
    // Share mode 0 denies every other open while the handle lives, which puts the file in use. The
    // handle is closed after the dialog has ended.
    HANDLE holder = c.held ? CreateFileW((dir / "busy.flac").wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)
                           : INVALID_HANDLE_VALUE;
    // Makes sure the file really is held in the cases that need it, as a failed open would test
    // nothing.
    ASSERT_EQ(holder != INVALID_HANDLE_VALUE, c.held);
    // Two rules, one per line: the file dialog is left to the driver, and the warning box is
    // answered with OK.
    Answers answers("open -> show\nmessagebox -> ok");
    ShareDialog dialog(folder, c.flags, c.answer);
    qmv::testing::Driver driver;
    driver.title = L"Shared";
    // The first step tries busy.flac. Where that is accepted the dialog ends with it; where it is
    // kept open, the second step chooses a.flac, so the final name shows which way it went.
    driver.steps = {[&](HWND d) {
                      SelectListed(d, L"busy.flac");
                      ::SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0);
                    },
                    [&](HWND d) {
                      SelectListed(d, L"a.flac");
                      ::SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0);
                    }};
    ASSERT_EQ(driver.Run([&] { return dialog.DoModal(); }), IDOK);
    if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    EXPECT_EQ(dialog.inUse, c.asked);
    EXPECT_EQ(std::wstring(dialog.GetFileName()), c.chosen);
    std::ifstream in(log);
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares in both directions: the text has to be there when a warning is expected and absent
    // when it is not. A log that was never written reads as empty.
    EXPECT_EQ(logged.find("This file is in use") != std::string::npos, c.warned) << logged;
  }
  ::unsetenv("QMV_ANSWERS_LOG");
}
