// The edit-list editor: the clip rules, the list file's bytes (one byte a
// character, CR LF, five tab-separated fields) written and read back, clips
// with a point still unset kept, the list file's name kept to one component
// in the lists' folder, the pick lists read from the settings folder, the
// new-clip, delete and drag steps, and the panel's look.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/tests/PackLanguage.h"
#include "dialogs/EditListEditor.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/MediaTimes.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::dialogs_test;
namespace fs = std::filesystem;

using qmv::testing::kSecond;
constexpr REFERENCE_TIME kUnset = CClip::kUnset;

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EditListEditorTest : public PlayerDialogTest {
 protected:
  void SetUp() override {
    PlayerDialogTest::SetUp();
    m_dir = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    m_folder = CString(qmv::platform::PosixPathToWindows(m_dir.string()).c_str());
  }
  void TearDown() override {
    m_editor.reset();
    if (m_frame) m_frame->DestroyWindow();
    PlayerDialogTest::TearDown();
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
  }
  // The panel floating beside a plain frame, made after the pick lists are written.
  void Make() {
    m_frame = new CFrameWnd;
    m_frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr);
    // Docked and floating in the themed frames, as the main window has them.
    ASSERT_TRUE(EnableThemedDocking(m_frame, CBRS_ALIGN_ANY));
    m_editor = std::make_unique<CEditListEditor>();
    ASSERT_TRUE(m_editor->OnCreate(m_frame, m_folder));
    m_editor->EnableDocking(CBRS_ALIGN_ANY);
    m_frame->FloatControlBar(m_editor.get(), CPoint(100, 100));
    Pump();
  }
  std::vector<CString> ComboTexts(CComboBox& box) {
    std::vector<CString> texts;
    for (int i = 0; i < box.GetCount(); ++i) {
      CString text;
      box.GetLBText(i, text);
      texts.push_back(text);
    }
    return texts;
  }
  std::vector<CString> Names() {
    std::vector<CString> names;
    for (const CClip& clip : m_editor->Clips()) names.push_back(clip.m_name);
    return names;
  }
  fs::path ListFile(const std::string& name) { return m_dir / "EditLists" / (name + ".edl"); }

  fs::path m_dir;
  CString m_folder;
  CFrameWnd* m_frame = nullptr;
  std::unique_ptr<CEditListEditor> m_editor;
};

TEST(EditListClip, ThePointsUnsetEachOtherWhenTheyCross) {
  const struct {
    REFERENCE_TIME in, out;  // set in this order (kUnset: not set)
    bool outFirst;
    REFERENCE_TIME wantIn, wantOut;
  } cases[] = {
      {10, kUnset, false, 10, kUnset}, {kUnset, 10, true, kUnset, 10}, {10, 20, false, 10, 20},
      {30, 20, false, kUnset, 20},     {30, 20, true, 30, kUnset},
  };
  for (const auto& c : cases) {
    CClip clip;
    if (c.outFirst) {
      if (c.out != kUnset) clip.SetOut(c.out);
      if (c.in != kUnset) clip.SetIn(c.in);
    } else {
      if (c.in != kUnset) clip.SetIn(c.in);
      if (c.out != kUnset) clip.SetOut(c.out);
    }
    EXPECT_EQ(clip.m_in, c.wantIn) << c.in << " " << c.out << " " << c.outFirst;
    EXPECT_EQ(clip.m_out, c.wantOut) << c.in << " " << c.out << " " << c.outFirst;
  }
  CClip clip;
  clip.SetIn(3723 * kSecond + 4567890);
  EXPECT_EQ(clip.GetIn(), L"01:02:03,456");
  EXPECT_EQ(clip.GetOut(), L"");
}

TEST(EditListTime, PointsReadWithAnyHourCount) {
  const struct {
    const wchar_t* text;
    REFERENCE_TIME want;
  } cases[] = {
      {L"00:00:10,000", 10 * kSecond},
      {L"00:00:20,500", 205 * kSecond / 10},
      {L"01:02:03,456", 3723 * kSecond + 4560000},
      {L"123:00:00,001", 123LL * 3600 * kSecond + 10000},
      {L"", kUnset},
      {L"soon", 0},
      {L"00:00", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadEditListTime(c.text), c.want) << CStringA(c.text).GetString();
  // A point of more than 99 hours reads back as written.
  EXPECT_EQ(ReadEditListTime(FormatTimeWithMilliseconds(150LL * 3600 * kSecond)), 150LL * 3600 * kSecond);
}

TEST(EditListFile, TheNameIsOneComponentInTheListsFolder) {
  const struct {
    const wchar_t* title;
    const wchar_t* want;
  } cases[] = {
      {L"Z:\\films\\Film.mkv", L"C:\\settings\\EditLists\\Film.mkv.edl"},
      {L"..\\..\\..\\home\\u\\.bashrc", L"C:\\settings\\EditLists\\.bashrc.edl"},
      {L"A title: part 1/2", L"C:\\settings\\EditLists\\2.edl"},
      {L"Talk: \"now\"", L"C:\\settings\\EditLists\\Talk_ _now_.edl"},
      {L"..", L""},
      {L"", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EditListFileName(L"C:\\settings", c.title), CString(c.want)) << CStringA(c.title).GetString();
  EXPECT_EQ(EditListFileName(L"", L"Film.mkv"), CString());
}

// A new interface language gives the panel its title in that language, and
// the program's own language its own title again.
TEST_F(EditListEditorTest, ALanguageChangeGivesThePanelItsTitleInTheNewLanguage) {
  qmv::testing::PackLanguage language(QMV_LANGPACK_DE);
  Make();
  auto title = [&] {
    CString text;
    m_editor->GetWindowText(text);
    return std::wstring(text.GetString());
  };
  EXPECT_EQ(L"Edit List Editor", title());
  language.Pack();
  EXPECT_EQ(L"Schnittlisten-Editor", title());
  language.BuiltIn();
  EXPECT_EQ(L"Edit List Editor", title());
}

TEST_F(EditListEditorTest, AListIsReadSelectsItsUserAndFolderAndIsWrittenBackByteForByte) {
  Write("Users.txt", "Anna\r\nBob\nCl\xE9mence");
  Write("HotFolders.txt", "D:\\Hot\r\nE:\\Cold\r\n");
  Write("EditListNames.txt", "Intro\r\nOutro\r\n");
  const std::string list =
      "00:00:10,000\t00:00:20,500\tIntro\tAnna\tD:\\Hot\r\n"
      "00:01:00,000\t00:01:30,250\tOutro\tAnna\tD:\\Hot\r\n";
  fs::create_directories(m_dir / "EditLists");
  std::ofstream(ListFile("Film.mkv"), std::ios::binary) << list;
  Make();
  EXPECT_EQ(ComboTexts(m_editor->m_users), (std::vector<CString>{L"Anna", L"Bob", L"Cl\u00E9mence"}));
  EXPECT_EQ(ComboTexts(m_editor->m_hotFolders), (std::vector<CString>{L"", L"D:\\Hot", L"E:\\Cold"}));
  EXPECT_EQ(m_editor->m_users.GetCurSel(), CB_ERR);

  m_editor->OpenFile(L"Z:\\films\\Film.mkv");
  EXPECT_TRUE(m_editor->FileOpened());
  ASSERT_EQ(m_editor->Clips().size(), 2u);
  const CClip& first = m_editor->Clips().front();
  EXPECT_EQ(first.m_in, 10 * kSecond);
  EXPECT_EQ(first.m_out, 205 * kSecond / 10);
  EXPECT_EQ(first.m_name, L"Intro");
  EXPECT_EQ(m_editor->m_users.GetCurSel(), 0);
  EXPECT_EQ(m_editor->m_hotFolders.GetCurSel(), 1);
  EXPECT_EQ(m_editor->Names(), (std::vector<CString>{L"Intro", L"Outro"}));
  EXPECT_EQ(m_editor->m_list.GetItemCount(), 2);

  m_editor->CloseFile();
  EXPECT_EQ(ReadBytes(ListFile("Film.mkv")), list);
  EXPECT_TRUE(m_editor->Clips().empty());
  EXPECT_EQ(m_editor->m_hotFolders.GetCurSel(), 0);
}

TEST_F(EditListEditorTest, NewClipsAreKeptWithTheirUnsetPointsAndAMediaWithoutClipsLeavesNoFile) {
  Make();
  // No hot-folder list: the box stays empty and the fifth field too.
  EXPECT_EQ(m_editor->m_hotFolders.GetCount(), 0);
  m_editor->OpenFile(L"Z:\\films\\Empty.mkv");
  m_editor->CloseFile();
  EXPECT_FALSE(fs::exists(ListFile("Empty.mkv")));

  m_editor->OpenFile(L"Z:\\films\\Film.mkv");
  EXPECT_FALSE(m_editor->FileOpened());
  m_editor->NewClip(10 * kSecond);
  m_editor->NewClip(20 * kSecond);
  ASSERT_EQ(m_editor->Clips().size(), 2u);
  EXPECT_EQ(m_editor->Clips().front().m_out, 20 * kSecond);
  EXPECT_EQ(m_editor->Clips().back().m_in, 20 * kSecond);
  EXPECT_EQ(m_editor->Clips().back().m_out, kUnset);
  EXPECT_EQ(m_editor->CurrentRow(), 1);
  // A new clip ends the one that has only its in point; then out before in:
  // the in point goes.
  m_editor->NewClip(40 * kSecond);
  EXPECT_EQ(std::next(m_editor->Clips().begin())->m_out, 40 * kSecond);
  m_editor->SetOut(30 * kSecond);
  EXPECT_EQ(m_editor->Clips().back().m_in, kUnset);
  EXPECT_EQ(m_editor->Clips().back().m_out, 30 * kSecond);
  m_editor->CloseFile();
  EXPECT_EQ(ReadBytes(ListFile("Film.mkv")),
            "00:00:10,000\t00:00:20,000\t\t\t\r\n00:00:20,000\t00:00:40,000\t\t\t\r\n\t00:00:30,000\t\t\t\r\n");

  // The half-set clip comes back as it was.
  m_editor->OpenFile(L"Z:\\films\\Film.mkv");
  ASSERT_EQ(m_editor->Clips().size(), 3u);
  EXPECT_EQ(m_editor->Clips().back().m_in, kUnset);
  EXPECT_EQ(m_editor->Clips().back().m_out, 30 * kSecond);
}

TEST_F(EditListEditorTest, ADraggedClipLandsAfterTheDropRowsClipAndDeleteTakesTheSelectedOne) {
  Make();
  const struct {
    int dragged, drop;  // rows counted from 1
    std::vector<CString> want;
  } moves[] = {
      {3, 1, {L"A", L"C", L"B", L"D", L"E"}},
      {1, 3, {L"B", L"C", L"A", L"D", L"E"}},
      {2, 2, {L"A", L"B", L"C", L"D", L"E"}},
      {5, 0, {L"A", L"B", L"C", L"D", L"E"}},
  };
  int round = 0;
  for (const auto& move : moves) {
    m_editor->CloseFile();
    m_editor->OpenFile(L"Round" + CString(std::to_wstring(++round).c_str()) + L".mkv");
    for (const wchar_t* name : {L"A", L"B", L"C", L"D", L"E"}) {
      CClip clip;
      clip.m_name = name;
      m_editor->InsertClipAtEnd(clip);
    }
    m_editor->MoveClip(move.dragged - 1, move.drop - 1);
    EXPECT_EQ(Names(), move.want) << move.dragged << " to " << move.drop;
  }

  const auto pressDelete = [&] {
    NMLVKEYDOWN key{};
    key.hdr.hwndFrom = m_editor->m_list.m_hWnd;
    key.hdr.idFrom = kEditListListId;
    key.hdr.code = LVN_KEYDOWN;
    key.wVKey = VK_DELETE;
    m_editor->SendMessage(WM_NOTIFY, kEditListListId, reinterpret_cast<LPARAM>(&key));
  };
  for (int row = 0; row < 5; ++row) m_editor->m_list.SetItemState(row, 0, LVIS_SELECTED);
  pressDelete();
  EXPECT_EQ(Names().size(), 5u);
  m_editor->m_list.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
  pressDelete();
  EXPECT_EQ(Names(), (std::vector<CString>{L"A", L"B", L"C", L"D"}));
  // The row before takes the selection and its clip is current.
  EXPECT_EQ(m_editor->CurrentRow(), 3);
  m_editor->CloseFile();
}

// In the dark look the labels sit on the panel's own dark background, in
// the look's text colour, with no light strip behind them.
TEST_F(EditListEditorTest, TheLabelsSitOnThePanelsBackgroundInTheDarkLook) {
  qmv::theme_test::ApplyPalette(0, 2);
  Make();
  const HWND bar = m_editor->GetSafeHwnd();
  ::RedrawWindow(bar, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  auto pixels = qmv::platform::user::CaptureWindow(bar, true);
  ASSERT_TRUE(pixels);
  const auto rgb = [](COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); };
  const std::uint32_t background = rgb(ThemeColors.WindowBackground);
  CRect label;
  m_editor->m_userLabel.GetWindowRect(&label);
  m_editor->ScreenToClient(&label);
  // Inside the label above its text (its right end lies under the pick
  // list), and in the gap below it.
  EXPECT_EQ(pixels->Pixel(label.left + 1, label.top) & 0xFFFFFF, background);
  EXPECT_EQ(pixels->Pixel(label.left + 2, label.bottom + 2) & 0xFFFFFF, background);
  bool lightText = false;
  for (int y = label.top; y < label.bottom; ++y)
    for (int x = label.left; x < label.right; ++x) lightText |= (pixels->Pixel(x, y) & 0xFF) > 0xC0;
  EXPECT_TRUE(lightText) << "the label's text is drawn light";
  m_editor->CloseFile();
}

// Floating in the dark look, the panel's frame has the dark caption, and the
// list's header row is dark up to the list's own border (the list's frame
// is painted beside its header, which is wider than the list).
TEST_F(EditListEditorTest, TheFloatingPanelIsDarkFromItsCaptionToTheHeadersEnd) {
  qmv::theme_test::ApplyPalette(0, 2);
  Make();
  CFrameWnd* floating = m_editor->GetParentFrame();
  ASSERT_NE(floating, nullptr);
  ASSERT_NE(floating, m_frame) << "the panel floats";
  EXPECT_TRUE(floating->IsKindOf(RUNTIME_CLASS(CQMVThemeMiniDockFrameWnd)));
  ::RedrawWindow(floating->GetSafeHwnd(), nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  auto whole = qmv::platform::user::CaptureWindow(floating->GetSafeHwnd());
  ASSERT_TRUE(whole);
  CRect window, client;
  floating->GetWindowRect(&window);
  floating->GetClientRect(&client);
  floating->ClientToScreen(&client);
  const auto brightness = [](std::uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); };
  // The caption band between the frame's top edge and its client area.
  const int captionY = (client.top - window.top) / 2;
  EXPECT_LT(brightness(whole->Pixel(window.Width() / 4, captionY)), 3 * 0x60) << "a dark caption";

  const HWND list = m_editor->m_list.GetSafeHwnd();
  auto pixels = qmv::platform::user::CaptureWindow(list);
  ASSERT_TRUE(pixels);
  CRect listWindow, listClient, header;
  m_editor->m_list.GetWindowRect(&listWindow);
  m_editor->m_list.GetClientRect(&listClient);
  m_editor->m_list.ClientToScreen(&listClient);
  m_editor->m_list.GetHeaderCtrl()->GetWindowRect(&header);
  const int y = header.CenterPoint().y - listWindow.top;
  for (int x = listClient.right - listWindow.left; x < listWindow.Width(); ++x)
    EXPECT_LT(brightness(pixels->Pixel(x, y)), 3 * 0x80) << "the list's frame beside the header, x " << x;
}

TEST_F(EditListEditorTest, Looks) {
  Write("Users.txt", "Anna\r\n");
  std::unique_ptr<CEditListEditor> kept;
  SaveLooks(
      "editlist",
      [&] {
        Make();
        m_editor->OpenFile(L"Film.mkv");
        m_editor->NewClip(10 * kSecond);
        m_editor->SetOut(25 * kSecond);
        m_editor->NewClip(42 * kSecond);
        m_editor->m_users.SetCurSel(0);
        return m_editor->GetParentFrame()->GetSafeHwnd();
      },
      [&] {
        m_editor->CloseFile();
        m_editor.reset();
        m_frame->DestroyWindow();
        m_frame = nullptr;
        fs::remove_all(m_dir / "EditLists");
      });
}

}  // namespace
