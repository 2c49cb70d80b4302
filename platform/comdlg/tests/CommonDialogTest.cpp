// The file and colour dialogs: answered by the answer script (and refused
// answers cancelled), results written as Windows lays them out, and the
// dialogs themselves browsing folders when shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/base/winbase.h"
#include "platform/comdlg/commdlg.h"
#include "platform/comdlg/tests/DialogDriver.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/shobjidl.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/dialogs/tests/DialogTestUtil.h"

namespace {

using qmv::testing::Driver;
namespace fs = std::filesystem;

// A small music folder for the tests: two tracks, a text file that an audio filter should leave
// out, and a subfolder with one more track. The root is made by its member initializer, so it
// exists before the constructor body fills it.
struct Folder {
  fs::path root = qmv::testing::MakeTestDir("music");
  Folder() {
    for (const char* name : {"a.flac", "b.flac", "notes.txt", "sub/c.flac"}) {
      // For "a.flac" the parent is the root itself; for "sub/c.flac" it is root/sub. An ofstream
      // does not create missing folders, so without this step c.flac would quietly not be written.
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name) << "x";
    }
  }
  // The Windows form of a path here, as the dialogs give it.
  std::wstring Win(const std::string& relative = "") const {
    // Joining an empty path would leave a trailing separator on the folder. The callers count on
    // its absence: they expect the first file name at dir.size() + 1.
    fs::path p = relative.empty() ? root : root / relative;
    wchar_t buffer[1024];
    // On success the call returns the length without the terminator, which is what the string
    // constructor below needs. This holds for paths shorter than the 1024 characters of the
    // buffer.
    DWORD n = GetFullPathNameW(p.wstring().c_str(), 1024, buffer, nullptr);
    return std::wstring(buffer, n);
  }
};

// Writes the rules to a script file, points QMV_ANSWERS at it and QMV_ANSWERS_LOG at a log beside
// it, and returns the log's path. The settings belong to the process, so a later call replaces
// them for the dialogs opened after it. The log is not emptied here; a test that compares the
// whole log after repeated calls removes it first.
std::filesystem::path UseAnswers(const std::wstring& rules) {
  auto dir = qmv::testing::MakeTestDir("answers");
  auto script = dir / "answers.txt";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before a
  // dialog can read the script.
  std::wofstream(script) << rules;
  setenv("QMV_ANSWERS", script.c_str(), 1);
  auto log = dir / "answers.log";
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  return log;
}

// Gives the whole file, byte for byte. A file that cannot be opened yields an empty string, so a
// missing log shows up as a failed comparison.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// An OPENFILENAMEW together with the buffers it points to. The pointers lead back into this same
// object, so it must stay where it was built: a copy would still have its results written into the
// original's buffers.
struct Ofn {
  OPENFILENAMEW ofn{};
  wchar_t file[1024] = L"";
  wchar_t title[64] = L"";
  explicit Ofn(DWORD flags, const std::wstring& dir = L"") {
    ofn.lStructSize = sizeof ofn;
    // Pairs of label and patterns, each ended by a null, with an empty string closing the list.
    // The literal's own terminator supplies that last null after the written one. The index below
    // counts from one, so 1 selects "Audio".
    ofn.lpstrFilter = L"Audio\0*.flac;*.wav\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 1024;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 64;
    // OFN_EXPLORER makes a multiple selection come back separated by nulls, which the layout
    // checks rely on. OFN_NOCHANGEDIR keeps browsing from moving the process's current directory,
    // which other tests share.
    ofn.Flags = flags | OFN_EXPLORER | OFN_NOCHANGEDIR;
    // The structure keeps only a bare pointer, so the text is copied into a member first. Callers
    // pass temporaries such as music.Win(), which are gone once the declaration ends.
    initialDir = dir;
    ofn.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
  }
  std::wstring initialDir;
};

TEST(FileDialogs, TheScriptChoosesAFileAndTheResultIsLaidOutAsOnWindows) {
  Folder music;
  // The rule applies to a dialog by its title and gives a full path, so this test needs no initial
  // folder.
  auto log = UseAnswers(L"open title=\"Open a track\" -> " + music.Win("a.flac") + L"\n");
  Ofn o(OFN_FILEMUSTEXIST | OFN_HIDEREADONLY);
  o.ofn.lpstrTitle = L"Open a track";
  ASSERT_TRUE(GetOpenFileNameW(&o.ofn));
  EXPECT_EQ(std::wstring(o.file), music.Win("a.flac"));
  // Both offsets count characters from the start of the buffer. For a path ending in "a.flac" the
  // extension starts two after the name, past the "a" and the dot.
  EXPECT_STREQ(o.file + o.ofn.nFileOffset, L"a.flac");
  EXPECT_STREQ(o.file + o.ofn.nFileExtension, L"flac");
  EXPECT_STREQ(o.title, L"a.flac");
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  std::string logged = ReadAll(log);
  // A log line holds, separated by tabs, the kind of dialog, its title, its starting text, the
  // answer and where the answer came from. The two tabs in a row are the empty starting text, as
  // no file name was set beforehand.
  EXPECT_NE(logged.find("open\tOpen a track\t\t"), std::string::npos) << logged;
  EXPECT_NE(logged.find("a.flac\trule\n"), std::string::npos) << logged;
}

TEST(FileDialogs, SeveralFilesComeAsTheFolderThenTheNames) {
  Folder music;
  // The rule gives bare names, divided by a bar; they are taken relative to the dialog's initial
  // folder.
  UseAnswers(L"open -> a.flac|b.flac\n");
  Ofn o(OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT, music.Win());
  ASSERT_TRUE(GetOpenFileNameW(&o.ofn));
  std::wstring dir = music.Win();
  EXPECT_EQ(std::wstring(o.file), dir);
  // The offset skips the folder and the null after it, so it points at the first name instead of
  // at a last path component.
  EXPECT_EQ(o.ofn.nFileOffset, dir.size() + 1);
  EXPECT_STREQ(o.file + dir.size() + 1, L"a.flac");
  // "a.flac" takes six characters and a null, so the second name starts 7 further on. After two
  // such names, at 14, stands the extra null that ends the list.
  EXPECT_STREQ(o.file + dir.size() + 1 + 7, L"b.flac");
  EXPECT_EQ(o.file[dir.size() + 1 + 14], L'\0');
}

TEST(FileDialogs, AnswersTheDialogWouldRefuseCancelIt) {
  Folder music;
  // Each rule names a title, so one script can serve the several dialogs of this test without
  // their order mattering.
  auto log =
      UseAnswers(L"open title=Missing -> missing.flac\nopen title=Small -> a.flac\nopen title=Nobody -> cancel\n");
  Ofn missing(OFN_FILEMUSTEXIST, music.Win());
  missing.ofn.lpstrTitle = L"Missing";
  EXPECT_FALSE(GetOpenFileNameW(&missing.ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);  // as when the user cancels
  EXPECT_NE(ReadAll(log).find("missing.flac (refused: no such file)\trule"), std::string::npos);

  // A buffer too small says how much it needs.
  Ofn small(0, music.Win());
  small.ofn.lpstrTitle = L"Small";
  // The real buffer still has 1024 characters; only the size told to the dialog is small. The path
  // of a.flac cannot fit in 5.
  small.ofn.nMaxFile = 5;
  EXPECT_FALSE(GetOpenFileNameW(&small.ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  // The needed size comes back in the first character of the buffer and counts the terminator,
  // hence the one added to the path's length: a path of 20 characters would report 21.
  EXPECT_EQ(static_cast<size_t>(small.file[0]), music.Win("a.flac").size() + 1);

  Ofn cancelled(0);
  cancelled.ofn.lpstrTitle = L"Nobody";
  EXPECT_FALSE(GetOpenFileNameW(&cancelled.ofn));
  Ofn bad(0);
  // A wrong structure size also returns FALSE, but leaves an error code, whereas a cancelled
  // dialog leaves zero. Callers tell the two apart by that code.
  bad.ofn.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameW(&bad.ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

TEST(FileDialogs, SavingAddsTheDefaultExtensionAndAsksBeforeReplacing) {
  Folder music;
  // The overwrite question is a message box titled "Confirm " and the save dialog's own title. The
  // last rule therefore answers it for "Replace" and leaves "Keep" without an answer.
  auto log = UseAnswers(
      L"save title=New -> playlist\nsave title=Replace -> a.flac\nsave title=Keep -> b.flac\n"
      L"messagebox title=\"Confirm Replace\" -> yes\n");
  Ofn fresh(OFN_OVERWRITEPROMPT, music.Win());
  fresh.ofn.lpstrTitle = L"New";
  // The extension is given without its dot. "playlist" has none of its own, so it becomes
  // playlist.m3u, and as the folder holds no such file there is nothing to confirm.
  fresh.ofn.lpstrDefExt = L"m3u";
  ASSERT_TRUE(GetSaveFileNameW(&fresh.ofn));
  EXPECT_EQ(std::wstring(fresh.file), music.Win("playlist.m3u"));
  Ofn replace(OFN_OVERWRITEPROMPT, music.Win());
  replace.ofn.lpstrTitle = L"Replace";
  // The dialog only settles the name; a.flac itself is not written here. The answer "yes" lets the
  // existing name through.
  EXPECT_TRUE(GetSaveFileNameW(&replace.ofn));
  // Nobody said yes here: the prompt's default is No, and the save is cancelled.
  Ofn keep(OFN_OVERWRITEPROMPT, music.Win());
  keep.ofn.lpstrTitle = L"Keep";
  EXPECT_FALSE(GetSaveFileNameW(&keep.ofn));
  std::string logged = ReadAll(log);
  EXPECT_NE(logged.find("messagebox\tConfirm Replace\ta.flac already exists. Do you want to replace it?\tyes\trule"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("messagebox\tConfirm Keep\tb.flac already exists. Do you want to replace it?\tno\tdefault"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("b.flac (refused: not replaced)"), std::string::npos) << logged;
}

TEST(FileDialogs, NobodyToAskCancels) {
  // With no script set and nobody at the screen, the dialogs fall back to cancelling, and the log
  // gives "default" as the source in place of "rule".
  unsetenv("QMV_ANSWERS");
  auto log = qmv::testing::MakeTestDir("answers") / "answers.log";
  // Earlier tests in the same process may have logged there.
  std::filesystem::remove(log);
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  Ofn o(0);
  EXPECT_FALSE(GetOpenFileNameW(&o.ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  EXPECT_FALSE(ChooseColorW(&cc));
  // The log is compared as a whole, which is why it was removed above. The colour dialog's
  // starting text is black because the structure was zeroed and CC_RGBINIT is not set.
  EXPECT_EQ(ReadAll(log), "open\tOpen\t\tcancel\tdefault\ncolor\tColor\t#000000\tcancel\tdefault\n");
}

TEST(ColorDialogs, TheScriptChoosesAColour) {
  // The first rule applies to a dialog that starts at #102030, the second to other starting
  // colours. The text is in red, green, blue order, so #FF8000 reads back as RGB(255, 128, 0).
  UseAnswers(L"color text=#102030 -> #FF8000\ncolor -> purple\n");
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.rgbResult = RGB(0x10, 0x20, 0x30);
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  ASSERT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(255, 128, 0));
  cc.Flags = CC_FULLOPEN;           // without CC_RGBINIT it starts black
  EXPECT_FALSE(ChooseColorW(&cc));  // "purple" is no colour
  // The structure check must report its own error even after a call that was merely cancelled.
  cc.lStructSize = 4;
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_STRUCTSIZE));
}

// --- Fonts ---

struct Font {
  // The structure below points at this LOGFONTW and at the style buffer, so an object of this type
  // must not be copied or moved while a dialog uses it.
  LOGFONTW lf{};
  wchar_t style[LF_FACESIZE] = {};
  CHOOSEFONTW cf{};
  // With a face, the dialog starts from that face, size and weight; without one,
  // CF_INITTOLOGFONTSTRUCT stays off and the contents of lf are not taken as a starting font.
  // Points and bold have no effect unless a face is given.
  explicit Font(DWORD flags, const wchar_t* face = nullptr, int points = 0, bool bold = false) {
    cf.lStructSize = sizeof cf;
    cf.lpLogFont = &lf;
    cf.lpszStyle = style;
    cf.Flags = flags;
    if (face) {
      // One character less than the array is copied, so the zero that lf{} put in the last place
      // remains as terminator even for a name that is too long.
      std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
      // A negative height asks for the character height in pixels instead of the cell height. At
      // 96 DPI, 12 points give -(12 * 96 / 72) = -16.
      lf.lfHeight = -MulDiv(points, ScreenDpi(), 72);
      lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
      cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
  }
  // Asks the screen itself, so the expected heights follow whatever monitor the process has at
  // that moment and are not tied to 96 DPI.
  static int ScreenDpi() {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi;
  }
};

TEST(FontDialogs, TheScriptChoosesAFontTheEngineHas) {
  // The rule matches on the starting font written as "face, points, styles". Its answer is in
  // lower case on purpose: the result must carry the name the font engine uses.
  auto log = UseAnswers(L"font text=\"Liberation Sans, 12, bold\" -> liberation serif, 14, italic, underline\n");
  Font f(CF_SCREENFONTS | CF_FORCEFONTEXIST | CF_SCALABLEONLY | CF_EFFECTS | CF_USESTYLE, L"Liberation Sans", 12, true);
  f.cf.rgbColors = RGB(0, 0, 128);
  ASSERT_TRUE(ChooseFontW(&f.cf));
  // The face as the font engine names it, the size in the screen's pixels.
  EXPECT_EQ(std::wstring(f.lf.lfFaceName), L"Liberation Serif");
  EXPECT_EQ(f.lf.lfHeight, -MulDiv(14, Font::ScreenDpi(), 72));
  // The styles in an answer replace the starting ones and are not added to them. The dialog began
  // bold and the answer does not say bold, so the weight falls back to normal.
  EXPECT_EQ(f.lf.lfWeight, FW_NORMAL);
  EXPECT_EQ(f.lf.lfItalic, 1);
  EXPECT_EQ(f.lf.lfUnderline, 1);
  EXPECT_EQ(f.lf.lfStrikeOut, 0);
  EXPECT_EQ(f.lf.lfCharSet, ANSI_CHARSET);
  // Counted in tenths of a point, so 14 points give 140.
  EXPECT_EQ(f.cf.iPointSize, 140);
  EXPECT_EQ(f.cf.nFontType, SCREEN_FONTTYPE | REGULAR_FONTTYPE | ITALIC_FONTTYPE);
  // The answer names no colour, so the caller's colour must survive the call.
  EXPECT_EQ(f.cf.rgbColors, RGB(0, 0, 128));
  EXPECT_EQ(std::wstring(f.style), L"Italic");
  EXPECT_EQ(ReadAll(log), "font\tFont\tLiberation Sans, 12, bold\tLiberation Serif, 14, italic, underline\trule\n");
}

TEST(FontDialogs, AnswersTheDialogWouldRefuseCancelIt) {
  // Each row gives the scripted answer, a flag to add, whether the dialog accepts it, and the
  // answer as the log shows it. The first two rows differ just in CF_FORCEFONTEXIST: the same
  // unknown face is refused with it and accepted without it.
  const struct {
    const wchar_t* answer;
    DWORD flags;
    bool chosen;
    const char* logged;
  } cases[] = {
      {L"No Such Face, 12", CF_FORCEFONTEXIST, false, "No Such Face, 12 (refused: There is no font with that name.)"},
      {L"No Such Face, 12", 0, true, "No Such Face, 12"},
      {L"DejaVu Sans, 80", CF_LIMITSIZE, false, "DejaVu Sans, 80 (refused: Size must be between 8 and 72 points.)"},
      {L"DejaVu Sans, big", 0, false, "DejaVu Sans, big (refused: not \"Face, points\")"},
      {L"DejaVu Sans", 0, false, "DejaVu Sans (refused: Size must be a number.)"},
      {L"cancel", 0, false, "cancel"},
  };
  for (const auto& c : cases) {
    auto log = UseAnswers(std::wstring(L"font -> ") + c.answer + L"\n");
    // The log is compared whole for each case, so the lines of the case before must go.
    std::filesystem::remove(log);
    Font f(CF_SCREENFONTS | c.flags);
    // These limits are given in all the cases, but matter where CF_LIMITSIZE is set: 80 points lie
    // outside 8 to 72 and are refused.
    f.cf.nSizeMin = 8;
    f.cf.nSizeMax = 72;
    // A marker to show that a refused answer leaves the caller's font alone.
    // CF_INITTOLOGFONTSTRUCT is off, so the dialog does not take it for a starting face, as the
    // bare comma in the log line below confirms.
    std::wcscpy(f.lf.lfFaceName, L"untouched");
    EXPECT_EQ(ChooseFontW(&f.cf) != FALSE, c.chosen) << c.logged;
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    // The one accepted row names "No Such Face", so that name is written out here. A new accepted
    // row with another face would need its own expected name.
    EXPECT_EQ(std::wstring(f.lf.lfFaceName), c.chosen ? L"No Such Face" : L"untouched") << c.logged;
    EXPECT_EQ(ReadAll(log), std::string("font\tFont\t, \t") + c.logged + "\trule\n");
  }
}

TEST(FontDialogs, CallsItCannotServeFailWithTheirErrors) {
  // This answer would be accepted, so the failures below come from the structures and not from the
  // script. The valid call at the end proves it.
  UseAnswers(L"font -> DejaVu Sans, 10\n");
  const struct {
    DWORD size;
    bool logFont;
    DWORD flags;
    int min, max;
    DWORD error;
  } cases[] = {
      {4, true, 0, 0, 0, CDERR_STRUCTSIZE},
      {sizeof(CHOOSEFONTW), false, 0, 0, 0, CDERR_INITIALIZATION},
      {sizeof(CHOOSEFONTW), true, CF_LIMITSIZE, 20, 10, CFERR_MAXLESSTHANMIN},
      {sizeof(CHOOSEFONTW), true, CF_ENABLETEMPLATE, 0, 0, CDERR_NOTEMPLATE},
  };
  for (const auto& c : cases) {
    Font f(CF_SCREENFONTS | c.flags);
    // Applied after the constructor, which has filled in a correct size and font pointer; each
    // case then spoils one thing. In the third row the smallest size, 20, is above the largest,
    // 10.
    f.cf.lStructSize = c.size;
    if (!c.logFont) f.cf.lpLogFont = nullptr;
    f.cf.nSizeMin = c.min;
    f.cf.nSizeMax = c.max;
    EXPECT_FALSE(ChooseFontW(&f.cf));
    EXPECT_EQ(CommDlgExtendedError(), c.error);
  }
  Font ok(CF_SCREENFONTS);
  EXPECT_TRUE(ChooseFontW(&ok.cf));
}

// Reads a combo box's list from top to bottom. A missing control or one that is not a combo box
// gives no positive count, so the result is empty. The text message takes no buffer size, so the
// items must stay shorter than the 64 characters reserved for them.
std::vector<std::wstring> ComboItems(HWND dialog, int id) {
  std::vector<std::wstring> items;
  const LRESULT n = SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    wchar_t text[LF_FACESIZE * 2] = {};
    SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

// For a combo box with an edit field this is the text in that field, whether typed or chosen.
// Anything beyond 259 characters is cut off.
std::wstring ItemText(HWND dialog, int id) {
  wchar_t text[260] = {};
  GetDlgItemTextW(dialog, id, text, 260);
  return text;
}

// Selecting by message does not notify the dialog, so the notification a user's choice would cause
// is sent by hand; without it the dialog would not learn of the change. The search starts at the
// top and takes the first item that begins with the given text.
void Choose(HWND dialog, int id, const wchar_t* item) {
  SendDlgItemMessageW(dialog, id, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(item));
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

struct FontHookRecord {
  LPARAM initParam = 0;
  std::wstring currentFace;
  LONG currentWeight = 0;
};
// The hook is a plain function without a context argument, so it reaches the test's record through
// this pointer. It must be set before the dialog opens and is cleared once the dialog has
// returned.
FontHookRecord* g_fontHook = nullptr;

UINT_PTR CALLBACK FontHook(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) g_fontHook->initParam = lParam;
  if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
    LOGFONTW lf{};
    // The hook sees the click on OK before the dialog acts on it, so the dialog is still there to
    // report its current font. The zero returned below lets the dialog go on and handle the click
    // itself.
    SendMessageW(dialog, WM_CHOOSEFONT_GETLOGFONT, 0, reinterpret_cast<LPARAM>(&lf));
    g_fontHook->currentFace = lf.lfFaceName;
    g_fontHook->currentWeight = lf.lfWeight;
  }
  return 0;
}

TEST(FontDialogs, TheShownDialogListsTheEnginesFamiliesAndTakesAChoice) {
  UseAnswers(L"font -> show\n");
  Font f(CF_SCREENFONTS | CF_FORCEFONTEXIST | CF_SCALABLEONLY | CF_EFFECTS | CF_ENABLEHOOK, L"liberation sans", 12,
         true);
  FontHookRecord hook;
  g_fontHook = &hook;
  f.cf.lpfnHook = FontHook;
  std::vector<std::wstring> families, styles;
  std::wstring face, size, style;
  Driver driver;
  driver.title = L"Font";
  // The starting state is read first, since the choices made further down in the same step change
  // those very controls.
  driver.steps = {[&](HWND d) {
    families = ComboItems(d, cmb1);
    face = ItemText(d, cmb1);
    size = ItemText(d, cmb3);
    styles = ComboItems(d, cmb2);
    // The selection is an index, or -1 when there is none; the check before using it turns that
    // into an empty style, which then fails the comparison instead of reading outside the list.
    const LRESULT at = SendDlgItemMessageW(d, cmb2, CB_GETCURSEL, 0, 0);
    style = at >= 0 && static_cast<size_t>(at) < styles.size() ? styles[static_cast<size_t>(at)] : L"";
    Choose(d, cmb1, L"DejaVu Serif");
    Choose(d, cmb2, L"Regular");
    SetDlgItemTextW(d, cmb3, L"20");
    CheckDlgButton(d, chx2, BST_CHECKED);
    SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0);
  }};
  ASSERT_TRUE(driver.Run([&] { return ChooseFontW(&f.cf); }));
  g_fontHook = nullptr;
  // Every family fontconfig has, once, in order, the initial one selected
  // under its own name.
  int status = 0;
  // Takes the first family name of each installed font. Sorting with LC_ALL=C gives plain byte
  // order independent of the user's language, and -u drops the repeats that several styles of one
  // family produce.
  std::string listed = qmv::testing::RunAndCapture("fc-list --format '%{family[0]}\\n' | LC_ALL=C sort -u", &status);
  for (const char* expected : {"DejaVu Sans", "DejaVu Serif", "Liberation Mono", "Liberation Sans"})
    EXPECT_NE(listed.find(std::string(expected) + "\n"), std::string::npos) << expected;
  size_t from = 0;
  // The output is split at the newlines and each byte widened to one character, which is right for
  // family names in ASCII.
  std::vector<std::wstring> fc;
  for (size_t nl; (nl = listed.find('\n', from)) != std::string::npos; from = nl + 1)
    fc.emplace_back(listed.begin() + static_cast<long>(from), listed.begin() + static_cast<long>(nl));
  EXPECT_EQ(families, fc);
  EXPECT_EQ(face, L"Liberation Sans");
  EXPECT_EQ(size, L"12");
  EXPECT_EQ(style, L"Bold");
  EXPECT_EQ(styles, (std::vector<std::wstring>{L"Regular", L"Italic", L"Bold", L"Bold Italic"}));
  // The hook heard the caller's structure and read the font being shown.
  EXPECT_EQ(hook.initParam, reinterpret_cast<LPARAM>(&f.cf));
  EXPECT_EQ(hook.currentFace, L"DejaVu Serif");
  EXPECT_EQ(std::wstring(f.lf.lfFaceName), L"DejaVu Serif");
  EXPECT_EQ(f.lf.lfHeight, -MulDiv(20, Font::ScreenDpi(), 72));
  EXPECT_EQ(f.lf.lfWeight, FW_NORMAL);
  EXPECT_EQ(f.lf.lfUnderline, 1);
  EXPECT_EQ(f.cf.iPointSize, 200);
}

TEST(FontDialogs, TheShownDialogRefusesAFaceItDoesNotHave) {
  // The second rule answers the error box that the refusal opens. Left to be shown, that box would
  // wait for a user while the step is still running.
  auto log = UseAnswers(L"font -> show\nmessagebox title=Font -> ok\n");
  Font f(CF_SCREENFONTS | CF_FORCEFONTEXIST, L"DejaVu Sans", 10);
  bool stillOpen = false;
  Driver driver;
  driver.title = L"Font";
  driver.steps = {[&](HWND d) {
                    SetDlgItemTextW(d, cmb1, L"Nowhere Sans");
                    SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0);
                    // The click is sent, not posted, so by this line the dialog has already dealt
                    // with it. A dialog that had accepted the face would be gone or hidden. The
                    // next step then cancels it.
                    stillOpen = IsWindow(d) && IsWindowVisible(d);
                  },
                  [&](HWND d) { SendDlgItemMessageW(d, IDCANCEL, BM_CLICK, 0, 0); }};
  EXPECT_FALSE(driver.Run([&] { return ChooseFontW(&f.cf); }));
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(std::wstring(f.lf.lfFaceName), L"DejaVu Sans");
  EXPECT_NE(ReadAll(log).find("messagebox\tFont\tThere is no font with that name. Choose a font from the list of "
                              "fonts.\tok\trule"),
            std::string::npos)
      << ReadAll(log);
}

// Gives the rows as the list shows them, with folders in brackets. The message has no buffer size
// either, so names must fit in 260 characters with their terminator.
std::vector<std::wstring> ListItems(HWND dialog) {
  std::vector<std::wstring> items;
  HWND list = GetDlgItem(dialog, lst1);
  LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    wchar_t text[260];
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.push_back(text);
  }
  return items;
}

TEST(FileDialogs, ShownDialogListsTheFolderAndBrowsesIntoSubfolders) {
  Folder music;
  UseAnswers(L"open -> show\n");
  Ofn o(OFN_FILEMUSTEXIST, music.Win());
  o.ofn.lpstrTitle = L"Open a track";
  std::vector<std::wstring> first, inside;
  Driver driver;
  driver.title = L"Open a track";
  driver.steps = {
      [&](HWND d) {
        first = ListItems(d);
        SetDlgItemTextW(d, edt1, L"sub");  // a folder's name opens the folder
        // The key goes through the dialog's input, so the new listing is read in the next step,
        // after the modal loop has had time to handle it.
        qmv::platform::user::PressKey(VK_RETURN);
      },
      [&](HWND d) {
        inside = ListItems(d);
        SetDlgItemTextW(d, edt1, L"c.flac");
        qmv::platform::user::PressKey(VK_RETURN);
      },
  };
  ASSERT_TRUE(driver.Run([&] { return GetOpenFileNameW(&o.ofn); }));
  // The parent folder comes first, then the subfolders, then the files that pass the "Audio"
  // patterns.
  EXPECT_EQ(first, (std::vector<std::wstring>{L"[..]", L"[sub]", L"a.flac", L"b.flac"}));  // no notes.txt
  EXPECT_EQ(inside, (std::vector<std::wstring>{L"[..]", L"c.flac"}));
  EXPECT_EQ(std::wstring(o.file), music.Win("sub/c.flac"));
}

// The type filter's patterns ignore case. "*.ext" patterns match a name that
// ends so from any of its dots; the others are matched as a whole.
TEST(FileDialogs, TheTypeFilterMatchesNamesIgnoringCase) {
  const fs::path root = qmv::testing::MakeTestDir("patterns");
  for (const char* name : {"A.FLAC", "b.flac", "b.flac.bak", "flac", "x.tar.gz", "x.gz", "Track7.mp3", "trck.mp3",
                           "take7.mp3", "notes.txt"})
    std::ofstream(root / name) << "x";
  UseAnswers(L"open -> show\n");
  Ofn o(0, qmv::platform::PosixPathToWindows(root.string()));
  o.ofn.lpstrFilter = L"Mixed\0*.Flac;*.tar.gz;tr?ck*.MP3\0";
  o.ofn.lpstrTitle = L"Patterns";
  std::vector<std::wstring> listed;
  Driver driver;
  driver.title = L"Patterns";
  driver.steps = {[&](HWND d) {
    listed = ListItems(d);
    SendDlgItemMessageW(d, IDCANCEL, BM_CLICK, 0, 0);
  }};
  EXPECT_FALSE(driver.Run([&] { return GetOpenFileNameW(&o.ofn); }));
  // "b.flac.bak" ends in another extension, "flac" has no dot, and "x.gz" lacks ".tar". For
  // "tr?ck*.MP3" the "?" must stand for exactly one character: the "a" of "Track7.mp3" fits,
  // "trck.mp3" has none to spare, and "take7.mp3" already differs at its second letter.
  EXPECT_EQ(listed, (std::vector<std::wstring>{L"[..]", L"A.FLAC", L"b.flac", L"Track7.mp3", L"x.tar.gz"}));
}

// An Explorer-style hook: what it heard, and a first CDN_FILEOK it refuses.
struct HookRecord {
  LPARAM initParam = 0;
  std::vector<UINT> codes;
  std::wstring folderAtFileOk;
  int refusals = 1;
};
// The way from the hook function to the running test's record; set before the dialog opens and
// cleared after it.
HookRecord* g_hook = nullptr;

UINT_PTR CALLBACK Hook(HWND hook, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    g_hook->initParam = lParam;
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  // The notification structures begin with the same header, so the code can be read through this
  // type before it is known which notification arrived.
  auto* notify = reinterpret_cast<OFNOTIFYW*>(lParam);
  g_hook->codes.push_back(notify->hdr.code);
  if (notify->hdr.code == CDN_INITDONE) {
    // The hook names the file through the dialog.
    SendMessageW(GetParent(hook), CDM_SETCONTROLTEXT, cmb13, reinterpret_cast<LPARAM>(L"b.flac"));
  }
  if (notify->hdr.code == CDN_FILEOK) {
    wchar_t folder[1024];
    // The hook gets its own child window inside the dialog, so requests to the dialog go to the
    // parent. The size passed is in characters.
    SendMessageW(GetParent(hook), CDM_GETFOLDERPATH, 1024, reinterpret_cast<LPARAM>(folder));
    g_hook->folderAtFileOk = folder;
    // The count is compared before it is lowered: the first time 1 > 0 gives 1, which refuses the
    // file, and the second time 0 gives 0, which accepts it. Returning TRUE makes the dialog look
    // at this result.
    SetWindowLongPtrW(hook, DWLP_MSGRESULT, g_hook->refusals-- > 0 ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}

TEST(FileDialogs, ExplorerHookHearsTheDialogAndMayRefuseTheChoice) {
  Folder music;
  UseAnswers(L"open -> show\n");
  Ofn o(OFN_FILEMUSTEXIST | OFN_ENABLEHOOK, music.Win());
  o.ofn.lpfnHook = Hook;
  o.ofn.lpstrTitle = L"Hooked";
  HookRecord record;
  g_hook = &record;
  Driver driver;
  driver.title = L"Hooked";
  auto ok = [](HWND d) { SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0); };
  // Two clicks on OK, because the hook refuses the first. The dialog must still be open for the
  // second step to find it.
  driver.steps = {ok, ok};
  ASSERT_TRUE(driver.Run([&] { return GetOpenFileNameW(&o.ofn); }));
  g_hook = nullptr;
  EXPECT_EQ(record.initParam, reinterpret_cast<LPARAM>(&o.ofn));
  // The list is compared exactly, so a further notification, or a missing second CDN_FILEOK, would
  // fail the test.
  EXPECT_EQ(record.codes, (std::vector<UINT>{CDN_INITDONE, CDN_FILEOK, CDN_FILEOK}));
  EXPECT_EQ(record.folderAtFileOk, music.Win());
  EXPECT_EQ(std::wstring(o.file), music.Win("b.flac"));
}

// A hook that filters the listing (OFN_ENABLEINCLUDENOTIFY): it is asked of
// each folder and file the type filter lets through, by the item's path, and
// hides the files it answers 0 for; folders stay browsable whatever it says.
std::vector<std::wstring>* g_asked = nullptr;
UINT_PTR CALLBACK IncludeHook(HWND hook, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->code != CDN_INCLUDEITEM) return FALSE;
  const auto* notify = reinterpret_cast<OFNOTIFYEXW*>(lParam);
  wchar_t path[MAX_PATH] = L"";
  // The item arrives as a shell ID list, which is turned back into a path. The buffer starts out
  // empty, so a failed conversion would be recorded as an empty entry and spoil the comparison.
  SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(notify->pidl), path);
  g_asked->push_back(path);
  const std::wstring name = path;
  // The hook says no to one file and to one folder. The file must vanish from the list while
  // "[sub]" stays, which shows that the answer for a folder has no effect.
  const bool hidden = name.ends_with(L"\\a.flac") || name.ends_with(L"\\sub");
  SetWindowLongPtrW(hook, DWLP_MSGRESULT, hidden ? 0 : 1);
  return TRUE;
}

TEST(FileDialogs, AnIncludeHookChoosesTheListedFiles) {
  Folder music;
  UseAnswers(L"open -> show\n");
  struct Case {
    DWORD flags;
    std::vector<std::wstring> listed, asked;
  };
  const Case cases[] = {
      {OFN_ENABLEHOOK | OFN_ENABLEINCLUDENOTIFY,
       {L"[..]", L"[sub]", L"b.flac"},
       {music.Win("a.flac"), music.Win("b.flac"), music.Win("sub")}},
      // Without the flag the hook is not asked.
      {OFN_ENABLEHOOK, {L"[..]", L"[sub]", L"a.flac", L"b.flac"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Ofn o(c.flags, music.Win());
    o.ofn.lpfnHook = IncludeHook;
    o.ofn.lpstrTitle = L"Filtered";
    std::vector<std::wstring> asked, listed;
    g_asked = &asked;
    Driver driver;
    driver.title = L"Filtered";
    driver.steps = {[&](HWND d) {
      listed = ListItems(d);
      SendDlgItemMessageW(d, IDCANCEL, BM_CLICK, 0, 0);
    }};
    EXPECT_FALSE(driver.Run([&] { return GetOpenFileNameW(&o.ofn); }));
    g_asked = nullptr;
    // The test does not care in which order the items were asked about, so they are sorted to
    // match the expected list. notes.txt is missing there because the type filter drops it before
    // the hook is asked.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(ColorDialogs, ShownDialogChoosesASwatch) {
  UseAnswers(L"color -> show\n");
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  // The dialog expects room for 16 custom colours behind this pointer, and the array has to
  // outlive the call.
  COLORREF custom[16] = {};
  cc.lpCustColors = custom;
  Driver driver;
  driver.title = L"Color";
  WPARAM red = 0;
  driver.steps = {[&](HWND d) {
    SendDlgItemMessageW(d, 728, BM_CLICK, 0, 0);  // the basic red swatch
    // Read right after the click, to show that choosing a swatch also updates the number field for
    // red before OK is pressed.
    red = GetDlgItemInt(d, 706, nullptr, FALSE);
    SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0);
  }};
  ASSERT_TRUE(driver.Run([&] { return ChooseColorW(&cc); }));
  EXPECT_EQ(red, 255u);
  EXPECT_EQ(cc.rgbResult, RGB(255, 0, 0));
}

// One monitor of 1600 x 1000 at 100% scaled to `dpi`, in place of the
// current ones (the description file is read once per process).
void UseMonitorAt(int dpi) {
  // The pixel size grows with the DPI, so the room for a dialog stays the same in its own units:
  // at 192 DPI the monitor is 3200 x 2000. The change holds for the whole process, so tests that
  // care save and restore the monitors around it.
  std::vector<qmv::platform::user::MonitorDesc> monitors;
  qmv::platform::user::ParseMonitorDescription("monitor x=0 y=0 width=" + std::to_string(1600 * dpi / 96) +
                                                   " height=" + std::to_string(1000 * dpi / 96) +
                                                   " dpi=" + std::to_string(dpi) + " primary\n",
                                               monitors, nullptr);
  qmv::platform::user::SetMonitors(monitors);
}

// The sample is drawn at the size the chosen points have on the dialog's own
// monitor: at 200% twice as tall as at 100%.
TEST(FontDialogs, TheSampleIsDrawnAtTheDialogsScale) {
  // The monitors are saved when this object is built, before the loop changes them, and put back
  // by the destructor on whichever way the test ends.
  struct Restore {
    std::vector<qmv::platform::user::MonitorDesc> saved = qmv::platform::user::Monitors();
    ~Restore() { qmv::platform::user::SetMonitors(saved); }
  } restore;
  UseAnswers(L"font -> show\n");
  for (int dpi : {96, 192}) {
    UseMonitorAt(dpi);
    Font f(CF_SCREENFONTS | CF_SCALABLEONLY, L"liberation sans", 12);
    LONG height = 0;
    Driver driver;
    driver.title = L"Font";
    driver.steps = {[&](HWND d) {
      LOGFONTW shown{};
      // Asks the sample control for the font it draws with. If it has none, the height stays 0 and
      // the check fails. For 12 points the heights are -16 at 96 DPI and -32 at 192.
      HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageW(d, stc5, WM_GETFONT, 0, 0));
      if (font && GetObjectW(font, sizeof shown, &shown)) height = shown.lfHeight;
      SendDlgItemMessageW(d, IDCANCEL, BM_CLICK, 0, 0);
    }};
    EXPECT_FALSE(driver.Run([&] { return ChooseFontW(&f.cf); }));
    EXPECT_EQ(height, -MulDiv(12, dpi, 72)) << dpi;
  }
}

// The dialogs at 100% and 200%, saved to look at (and to
// /tmp/qmv-file-<dpi>.png and /tmp/qmv-color-<dpi>.png with QMV_LOOK_DPI);
// each is drawn at the monitor's scale: at 200% twice the size it has at 100%.
class CommonDialogLook : public testing::TestWithParam<int> {};

TEST_P(CommonDialogLook, DialogsDraw) {
  qmv::testing::UseOneMonitor(GetParam());
  // The monitors the process had come back afterwards.
  struct Restore {
    std::vector<qmv::platform::user::MonitorDesc> saved = qmv::platform::user::Monitors();
    ~Restore() { qmv::platform::user::SetMonitors(saved); }
  } restore;
  Folder music;
  bool look = std::getenv("QMV_LOOK_DPI") != nullptr;
  // The three dialogs' window sizes, with a picture of each when a name is given.
  const auto draw = [&](int dpi, bool save) {
    // Opens the file, colour and font dialogs one after another at the given DPI and returns their
    // sizes in that order, so the same index means the same dialog in both runs.
    UseMonitorAt(dpi);
    std::vector<SIZE> sizes;
    const auto step = [&](HWND dialog) {
      RECT r{};
      GetWindowRect(dialog, &r);
      // The size is noted while the window exists, and Escape then closes it. That is why the
      // dialog calls below are expected to return FALSE.
      sizes.push_back(SIZE{r.right - r.left, r.bottom - r.top});
      qmv::platform::user::PressKey(VK_ESCAPE);
    };
    const auto png = [&](const std::string& kind) {
      // The driver takes no picture when the name is empty, so the run that only measures leaves
      // no files behind.
      if (!save) return std::string();
      return look ? "/tmp/qmv-" + kind + "-" + std::to_string(dpi) + ".png"
                  : (qmv::testing::MakeTestDir("look") / (kind + ".png")).string();
    };
    UseAnswers(L"open -> show\ncolor -> show\n");
    Ofn o(0, music.Win());
    Driver files;
    files.title = L"Open";
    files.png = png("file");
    files.steps = {step};
    EXPECT_FALSE(files.Run([&] { return GetOpenFileNameW(&o.ofn); }));
    if (save) EXPECT_TRUE(std::ifstream(files.png).good());
    CHOOSECOLORW cc{};
    cc.lStructSize = sizeof cc;
    cc.rgbResult = RGB(0, 120, 215);
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    Driver colors;
    colors.title = L"Color";
    colors.png = png("color");
    colors.steps = {step};
    EXPECT_FALSE(colors.Run([&] { return ChooseColorW(&cc); }));
    if (save) EXPECT_TRUE(std::ifstream(colors.png).good());
    // The font rule comes in a script of its own, which replaces the earlier one; by now both of
    // its dialogs have been shown.
    UseAnswers(L"font -> show\n");
    Font f(CF_SCREENFONTS | CF_EFFECTS, L"Liberation Sans", 12);
    Driver fonts;
    fonts.title = L"Font";
    fonts.png = png("font");
    fonts.steps = {step};
    EXPECT_FALSE(fonts.Run([&] { return ChooseFontW(&f.cf); }));
    if (save) EXPECT_TRUE(std::ifstream(fonts.png).good());
    return sizes;
  };
  // The 96 DPI run is the yardstick for the other. With the parameter at 96 the two should simply
  // agree.
  const std::vector<SIZE> base = draw(96, false), scaled = draw(GetParam(), true);
  // Checked as fatal, since the loop below indexes both lists; a dialog that was never shown would
  // leave one of them short.
  ASSERT_EQ(base.size(), 3u);
  ASSERT_EQ(scaled.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // The frame and the font round on their own: within a twentieth.
    const LONG wantX = base[i].cx * GetParam() / 96, wantY = base[i].cy * GetParam() / 96;
    // A dialog 400 wide at 96 DPI should be 800 wide at 192, give or take 40.
    EXPECT_NEAR(scaled[i].cx, wantX, wantX / 20) << "dialog " << i;
    EXPECT_NEAR(scaled[i].cy, wantY, wantY / 20) << "dialog " << i;
  }
}

// Covers the tests of this fixture wherever they stand in the file, so the scroll bar test below
// also runs at both values.
INSTANTIATE_TEST_SUITE_P(Dpi, CommonDialogLook, testing::Values(96, 192));

// A file list long enough to scroll keeps its scroll bar inside its border at
// every DPI, also when the dialog is made at the desktop's 96 DPI and shown on
// a monitor of another: the bar as wide as the DPI's metric, the client beside
// it, and the border's own pixels still drawn to the right of the bar.
TEST_P(CommonDialogLook, TheFileListsScrollBarFitsInsideItsBorder) {
  const UINT dpi = static_cast<UINT>(GetParam());
  qmv::testing::UseOneMonitor(96);
  GetDpiForWindow(GetDesktopWindow());  // the desktop starts at 96 DPI
  UseMonitorAt(static_cast<int>(dpi));
  Folder music;
  // Forty tracks on top of the folder's own entries, to make the list taller than its window.
  for (int i = 0; i < 40; ++i) std::ofstream(music.root / ("track" + std::to_string(i) + ".flac")) << "x";
  UseAnswers(L"open -> show\n");
  Ofn o(0, music.Win());
  Driver files;
  files.title = L"Open";
  RECT window{}, client{}, bar{};
  COLORREF rightOfBar = 0, border = 0;
  bool scrolls = false;
  files.steps = {[&](HWND dialog) {
    HWND list = GetDlgItem(dialog, lst1);
    // The style bit tells whether the list has its vertical bar at this moment. It is asserted
    // before the measurements, which would mean nothing without a bar.
    scrolls = (GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0;
    GetWindowRect(list, &window);
    GetClientRect(list, &client);
    SCROLLBARINFO info{};
    info.cbSize = sizeof info;
    GetScrollBarInfo(list, OBJID_VSCROLL, &info);
    bar = info.rcScrollBar;
    // Forces pending painting to happen now, since the pixels are read back just below.
    UpdateWindow(dialog);
    // This device context covers the whole window, borders and scroll bar included, with its
    // origin at the window's corner. So x = 0 is the left border and w - 1 the right one, both
    // taken at half height.
    HDC dc = GetWindowDC(list);
    int w = window.right - window.left;
    rightOfBar = GetPixel(dc, w - 1, (window.bottom - window.top) / 2);
    border = GetPixel(dc, 0, (window.bottom - window.top) / 2);
    ReleaseDC(list, dc);
    qmv::platform::user::PressKey(VK_ESCAPE);
  }};
  EXPECT_FALSE(files.Run([&] { return GetOpenFileNameW(&o.ofn); }));
  ASSERT_TRUE(scrolls);
  int edge = GetSystemMetricsForDpi(SM_CXEDGE, dpi), width = GetSystemMetricsForDpi(SM_CXVSCROLL, dpi);
  EXPECT_EQ(bar.right - bar.left, width);
  EXPECT_EQ(bar.right, window.right - edge);
  // The client loses an edge on both sides and the bar's width. For a list 300 wide with edges of
  // 2 and a bar of 17, that leaves 279.
  EXPECT_EQ(client.right, window.right - window.left - 2 * edge - width);
  EXPECT_EQ(rightOfBar, border);  // the client edge, not the bar
}

}  // namespace
