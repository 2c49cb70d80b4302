// The Shaders page over a "Shaders" folder beside the test program and
// shader files elsewhere: the names the lists show, which files may leave
// the list, the chains and presets Apply stores, and the renderers told.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/PathUtils.h"
#include "options/OptionsIds.h"
#include "options/PPageShaders.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::options_test;
namespace fs = std::filesystem;

// Stands in for the file dialog: `files` is what the user would have picked, so a click on the add
// button runs the page's own code without a modal window. An empty `files` answers false, like a
// cancelled choice.
class TestShadersPage : public CPPageShaders {
 public:
  std::vector<CString> files;

 protected:
  bool ChooseShaderFiles(std::vector<CString>& paths) override {
    paths = files;
    return !files.empty();
  }
};

// The settings and lists hold Windows paths while std::filesystem works on host paths, so each
// expected path goes through this conversion before it is compared.
CString ShaderWinPath(const fs::path& path) { return qmv::platform::PosixPathToWindows(path.string()).c_str(); }

class PPageShadersTest : public PageTest<TestShadersPage> {
 protected:
  // The Shaders folder lies outside the test's own directory and may hold other files, so what is
  // written there carries a prefix made from the running test's name, and TearDown finds it again
  // by that prefix. The base SetUp runs first.
  void SetUp() override {
    PageTest::SetUp();
    std::string posix;
    ASSERT_TRUE(qmv::platform::WindowsPathToPosix(std::wstring(ShadersFolder().GetString()), posix));
    folder = posix;
    prefix = std::string("test-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    // The three pass files form one set, which the list shows as "(3P)"; Grey is a shader of a
    // single file.
    for (const char* name : {"-Sharpen_pass1.hlsl", "-Sharpen_pass2.hlsl", "-Sharpen_pass3.hlsl", "-Grey.hlsl"})
      Write(folder / (prefix + name));
    outside = qmv::testing::MakeTestDir("shaders-" + prefix);
    Write(outside / "Mine.hlsl");
    // Events pile up in `events` for the whole test and are not cleared between two presses of
    // Apply.
    GetAppEventRouter().Subscribe(listener, {QmvEvent::ShaderListChanged, QmvEvent::ShaderSelectionChanged},
                                  [this](QmvEvent e) { events.push_back(e); });
  }
  void TearDown() override {
    PageTest::TearDown();
    // rfind with position 0 matches only at the start of the name, so files without this test's
    // prefix stay in the folder.
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) fs::remove(entry.path());
  }
  static void Write(const fs::path& file) { std::ofstream(file) << "float4 main() : COLOR { return 0; }\n"; }
  CString InFolder(const char* name) { return ShaderWinPath(folder / (prefix + name)); }
  // Gives -1 for a path the list lacks. Letter case is ignored, as Windows paths differing only in
  // case name the same file.
  int Row(CShaderListBox& list, const CString& path) {
    for (size_t i = 0; i < list.Paths().size(); ++i)
      if (list.Paths()[i].CompareNoCase(path) == 0) return static_cast<int>(i);
    return -1;
  }
  void SelectIn(CShaderListBox& list, int row) {
    // Selecting a row from code sends no selection notification, so the idle pass is what brings
    // the buttons up to date before a test looks at them.
    list.SetCurSel(row);
    Idle(page);
  }

  fs::path folder, outside;
  std::string prefix;
  EventSubscriber listener;
  std::vector<QmvEvent> events;
};

TEST_F(PPageShadersTest, TheNamesTheListsShow) {
  const CString blur = ShaderWinPath(outside / "Blur_pass1.hlsl");
  Write(outside / "Blur_pass1.hlsl");
  // A lone first pass keeps its plain name. Once the second pass is on disk the same path reads
  // "Blur (2P)", so the text depends on the files present at the time of the call.
  EXPECT_EQ(CShaderListBox::GetDisplayText(blur), CString(L"Blur_pass1"));
  Write(outside / "Blur_pass2.hlsl");
  EXPECT_EQ(CShaderListBox::GetDisplayText(blur), CString(L"Blur (2P)"));
  // Grain.hlsl is never written, which is what brings out the marker.
  EXPECT_EQ(CShaderListBox::GetDisplayText(ShaderWinPath(outside / "Grain.hlsl")), CString(L"Grain <not found!>"));

  settings().Extra = ShaderWinPath(outside / "Mine.hlsl");
  Open();
  // A multi-pass set is one entry of the folder's shaders.
  EXPECT_GE(Row(page.m_shadersList, InFolder("-Sharpen_pass1.hlsl")), 0);
  EXPECT_EQ(Row(page.m_shadersList, InFolder("-Sharpen_pass2.hlsl")), -1);
  CString text;
  page.m_shadersList.GetText(Row(page.m_shadersList, InFolder("-Sharpen_pass1.hlsl")), text);
  EXPECT_EQ(text, CString(prefix.c_str()) + L"-Sharpen (3P)");
  EXPECT_GE(Row(page.m_shadersList, ShaderWinPath(outside / "Mine.hlsl")), 0);
}

TEST_F(PPageShadersTest, OnlyFilesFromElsewhereLeaveTheListAndApplyKeepsTheRest) {
  const CString mine = ShaderWinPath(outside / "Mine.hlsl");
  settings().Extra = mine;
  Write(outside / "Other.hlsl");
  Open();
  // Grey lies in the Shaders folder: it can join a chain but cannot be removed from the list.
  SelectIn(page.m_shadersList, Row(page.m_shadersList, InFolder("-Grey.hlsl")));
  EXPECT_FALSE(Enabled(page, IDC_SH_REMOVE_FILE));
  EXPECT_TRUE(Enabled(page, IDC_SH_ADD_PRE));
  // The one already listed is not added twice, whatever its letter case.
  page.files = {CString(mine).MakeUpper(), ShaderWinPath(outside / "Other.hlsl")};
  Click(page, IDC_SH_ADD_FILE);
  EXPECT_EQ(Row(page.m_shadersList, ShaderWinPath(outside / "Other.hlsl")),
            static_cast<int>(page.m_shadersList.Paths().size()) - 1);
  SelectIn(page.m_shadersList, Row(page.m_shadersList, mine));
  EXPECT_TRUE(Enabled(page, IDC_SH_REMOVE_FILE));
  Click(page, IDC_SH_REMOVE_FILE);
  Press(sheet, PSBTN_APPLYNOW);
  // This also proves the duplicate was refused. Had the upper-case path been added as a second
  // entry, removing one row would have left the other, and Extra would name two files.
  EXPECT_EQ(Reloaded()->Extra, ShaderWinPath(outside / "Other.hlsl"));
  EXPECT_NE(std::find(events.begin(), events.end(), QmvEvent::ShaderListChanged), events.end());
}

TEST_F(PPageShadersTest, TheChainsAreStoredWithTheFoldersShadersRelative) {
  settings().Extra = ShaderWinPath(outside / "Mine.hlsl");
  Open();
  SelectIn(page.m_shadersList, Row(page.m_shadersList, InFolder("-Grey.hlsl")));
  Click(page, IDC_SH_ADD_PRE);
  SelectIn(page.m_shadersList, Row(page.m_shadersList, ShaderWinPath(outside / "Mine.hlsl")));
  Click(page, IDC_SH_ADD_PRE);
  // The list's selection is still on Mine, so both clicks add it: the first chain is now Grey,
  // Mine and the second only Mine.
  Click(page, IDC_SH_ADD_POST);
  // Row 1 is the last of two, so it can only go up; the move turns Grey, Mine into Mine, Grey.
  SelectIn(page.m_preResize, 1);
  EXPECT_FALSE(Enabled(page, IDC_SH_PRE_DOWN));
  EXPECT_TRUE(Enabled(page, IDC_SH_PRE_UP));
  Click(page, IDC_SH_PRE_UP);
  Press(sheet, PSBTN_APPLYNOW);
  auto reloaded = Reloaded();
  // ParseShaderList gives full paths again, so this comparison checks the order but cannot tell
  // how the text was stored; the search in the raw text below does that.
  EXPECT_EQ(ParseShaderList(reloaded->PreResize),
            (ShaderPathList{ShaderWinPath(outside / "Mine.hlsl"), InFolder("-Grey.hlsl")}));
  // The folder's own shader is stored relative to it.
  EXPECT_LT(reloaded->PreResize.Find(ShadersFolder()), 0);
  EXPECT_EQ(reloaded->PostResize, ShaderWinPath(outside / "Mine.hlsl"));
  EXPECT_NE(std::find(events.begin(), events.end(), QmvEvent::ShaderSelectionChanged), events.end());
  // A second Apply on the same open sheet has to store an emptied chain as empty text, not leave
  // the earlier one in place.
  SelectIn(page.m_postResize, 0);
  Click(page, IDC_SH_POST_REMOVE);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_TRUE(Reloaded()->PostResize.IsEmpty());
}

TEST_F(PPageShadersTest, PresetsReachTheSettingsOnApply) {
  const CString grey = CString(prefix.c_str()) + L"-Grey.hlsl";
  // The preset names its shader relative to the folder, and its second chain is empty. Loading it
  // must show the full path.
  settings().m_Shaders[L"Film"] = {grey, L""};
  Open();
  page.m_presets.SetCurSel(page.m_presets.FindStringExact(-1, L"Film"));
  Idle(page);
  Click(page, IDC_SH_LOAD);
  EXPECT_EQ(page.m_preResize.Paths(), (ShaderPathList{InFolder("-Grey.hlsl")}));
  // An edited chain with the preset still selected is not that preset.
  SelectIn(page.m_shadersList, Row(page.m_shadersList, InFolder("-Grey.hlsl")));
  Click(page, IDC_SH_ADD_POST);
  Press(sheet, PSBTN_APPLYNOW);
  // Both chains now hold Grey while the stored Film has an empty second one, so no preset counts
  // as the last used.
  EXPECT_TRUE(settings().LastPreset.IsEmpty());
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_SH_SAVE));
  // Saving under the selected name replaces Film's chains with the page's; page and preset agree
  // again, and the next Apply records Film as the last preset.
  Click(page, IDC_SH_SAVE);
  Press(sheet, PSBTN_APPLYNOW);
  auto reloaded = Reloaded();
  EXPECT_EQ(reloaded->LastPreset, CString(L"Film"));
  EXPECT_EQ(ParseShaderList(reloaded->m_Shaders[L"Film"].postResize), (ShaderPathList{InFolder("-Grey.hlsl")}));

  // A new name is added selected, and reaches the settings only on Apply.
  // Typed into the box's edit.
  COMBOBOXINFO parts{};
  // GetComboBoxInfo fails unless cbSize is set beforehand. The hwndItem it returns is the edit
  // inside the combo box.
  parts.cbSize = sizeof parts;
  ASSERT_TRUE(::GetComboBoxInfo(page.m_presets.m_hWnd, &parts));
  ::SetWindowTextW(parts.hwndItem, L"Night");
  Pump();
  Idle(page);
  Click(page, IDC_SH_SAVE);
  EXPECT_EQ(page.m_presets.GetCurSel(), page.m_presets.FindStringExact(-1, L"Night"));
  // Save changed only the page's own presets so far; the live settings get them with Apply.
  EXPECT_EQ(settings().m_Shaders.count(L"Night"), 0u);
  Idle(page);
  Click(page, IDC_SH_DELETE);
  EXPECT_EQ(page.m_presets.GetCurSel(), -1);
  Press(sheet, PSBTN_APPLYNOW);
  // Night was saved and deleted between two Applies, so nothing of it may reach the profile, while
  // Film must survive.
  EXPECT_EQ(Reloaded()->m_Shaders.count(L"Night"), 0u);
  EXPECT_EQ(Reloaded()->m_Shaders.count(L"Film"), 1u);
}

TEST_F(PPageShadersTest, TheNoteShowsOnlyForTheOutsideRenderer) {
  for (int renderer : {14, 11}) {
    settings().DSVidRen = renderer;
    // Each renderer gets a new page and sheet, made after the setting is changed. The sheet is
    // declared after the page so that it is destroyed first, as it keeps a pointer to the page.
    TestShadersPage shown;
    ButtonSheet own;
    own.AddPage(&shown);
    ASSERT_TRUE(own.Create());
    Pump();
    EXPECT_EQ(Shown(shown, IDC_SH_NOTE), renderer == 14) << renderer;
    own.DestroyWindow();
  }
}

TEST_F(PPageShadersTest, PicturesOfThePage) {
  // Renderer 14 makes the note visible in the pictures, and the chain and the preset give the
  // lists something to show.
  settings().DSVidRen = 14;
  settings().PreResize = CString(prefix.c_str()) + L"-Grey.hlsl";
  settings().m_Shaders[L"Film"] = {};
  PicturesOfPage([] { return std::make_unique<CPPageShaders>(); }, "shaders");
}

}  // namespace
