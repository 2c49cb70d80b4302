// The common dialogs through the framework: the chosen files and colour come
// back in the framework's terms (answered by the answer script).
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
