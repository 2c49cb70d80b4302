// The common dialogs through the framework: the chosen files and colour come
// back in the framework's terms (answered by the answer script).
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/mfc/afxdlgs.h"
#include "platform/mfc/afxole.h"
#include "platform/testing/TestEnvironment.h"

namespace {

struct Answers {
  explicit Answers(const char* rules) { ::setenv("QMV_ANSWERS", rules, 1); }
  ~Answers() { ::unsetenv("QMV_ANSWERS"); }
};

// The name part of a path in the dialog's form (drive letters and
// backslashes).
CString NameOf(const CString& path) {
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
  EXPECT_EQ(path.Left(dlg.GetFolderPath().GetLength()), dlg.GetFolderPath());
  EXPECT_EQ(NameOf(path), L"First Film.mkv");
  EXPECT_EQ(NameOf(dlg.GetFolderPath()), L"films");
  // The framework's '|' separators reached comdlg32 as pairs.
  EXPECT_STREQ(dlg.m_ofn.lpstrFilter, L"Video");
  EXPECT_STREQ(dlg.m_ofn.lpstrFilter + 6, L"*.mkv;*.mp4");
}

TEST(CommonDialogs, SeveralFilesComeBackOneByOne) {
  std::filesystem::path dir = qmv::testing::MakeTestDir("several");
  std::string rule = "open -> ";
  for (const char* name : {"a.mkv", "b.mkv", "c.mkv"}) {
    std::ofstream((dir / name).string()) << "x";
    rule += (dir / name).string() + (name[0] == 'c' ? "" : "|");
  }
  Answers answers(rule.c_str());
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY);
  std::vector<wchar_t> buffer(4096);
  dlg.m_ofn.lpstrFile = buffer.data();
  dlg.m_ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  std::vector<CString> files;
  for (POSITION pos = dlg.GetStartPosition(); pos;) files.push_back(NameOf(dlg.GetNextPathName(pos)));
  EXPECT_EQ(files, (std::vector<CString>{L"a.mkv", L"b.mkv", L"c.mkv"}));
  EXPECT_EQ(NameOf(dlg.GetPathName()), L"a.mkv");
}

TEST(CommonDialogs, CancelAndColour) {
  {
    Answers answers("save -> cancel");
    CFileDialog dlg(FALSE, L"mpcpl", L"playlist");
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  Answers answers("color -> #102030");
  CColorDialog dlg(RGB(1, 2, 3), CC_FULLOPEN);
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetColor(), RGB(0x10, 0x20, 0x30));
}

TEST(CommonDialogs, AFolderIsPickedOrTheChoiceCancelled) {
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
    EXPECT_EQ(NameOf(dlg.GetPathName()), c.name) << c.rule;
  }
}

// A folder picker with the player's added check box, and a save dialog that
// reads its own edit box when the name is confirmed (and may refuse it).
constexpr DWORD kSubfolders = 33210, kQuality = 11060;

class PickerWithSubfolders : public CFolderPickerDialog {
 public:
  explicit PickerWithSubfolders(LPCTSTR folder) : CFolderPickerDialog(folder) {
    added = AddCheckButton(kSubfolders, L"Include subdirectories", TRUE);
  }
  HRESULT added = E_FAIL;
};

class SaveWithQuality : public CFileDialog {
 public:
  SaveWithQuality(LPCTSTR folder, BOOL vista)
      : CFileDialog(FALSE, L"jpg", nullptr, OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST, L"BMP|*.bmp|JPG|*.jpg||", nullptr,
                    0, vista) {
    m_ofn.lpstrInitialDir = folder;
    m_ofn.nFilterIndex = 2;
    StartVisualGroup(57417, L"Quality (%):");
    AddEditBox(kQuality, L"90");
    EndVisualGroup();
  }
  BOOL OnFileNameOK() override {
    CString text;
    if (SUCCEEDED(GetEditBoxText(kQuality, text))) quality = static_cast<int>(std::wcstol(text, nullptr, 10));
    nameAtOk = GetFileName();
    indexAtOk = m_ofn.nFilterIndex;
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
    BOOL on = -1;
    EXPECT_EQ(dlg.GetCheckButtonState(kSubfolders, on), S_OK);
    EXPECT_EQ(on, c.subfolders) << c.rule;
  }
}

TEST(CommonDialogs, ConfirmingTheNameLetsTheProgramReadItsControlsAndRefuse) {
  ASSERT_TRUE(AfxOleInit());
  std::filesystem::path dir = qmv::testing::MakeTestDir("custom-save");
  CString folder(dir.wstring().c_str());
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
  SaveWithQuality old(folder, FALSE);
  BOOL on = FALSE;
  EXPECT_EQ(old.GetCheckButtonState(kQuality, on), E_UNEXPECTED);
  EXPECT_EQ(old.GetIFileDialogCustomize(), nullptr);
  EXPECT_EQ(old.DoModal(), IDOK);
  EXPECT_EQ(old.quality, -1);
  EXPECT_EQ(NameOf(old.GetPathName()), L"shot.jpg");
}

}  // namespace
