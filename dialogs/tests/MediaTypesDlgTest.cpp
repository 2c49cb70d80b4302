// "Warning": a graph's unrendered pins listed by the last step of their path,
// the first one selected and detailed with its path and numbered media-type
// dumps, the answer script answering it unseen, and an abort from the main
// window's thread ending it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/MediaTypeDescription.h"
#include "dialogs/MediaTypesDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/dshow/uuids.h"
#include "platform/testing/PumpUntil.h"

namespace {

using namespace qmv::dialogs_test;

// Hands the dialog a fixed set of dead ends through a small COM object and checks what it lists,
// details and reports. Tests either drive the dialog's controls from a script that runs inside
// DoModal, or preset an answer and go through ShowDeadEnds. The expected details are built from
// the same media types with the same dump class, so these tests check the dialog's layout and not
// the dump's wording.
class FakeDeadEnds : public IGraphBuilderDeadEnd {
 public:
  struct DeadEnd {
    std::vector<CStringW> path;
    std::vector<CMediaType> types;
  };
  std::vector<DeadEnd> ends;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown) return E_NOINTERFACE;
    *ppv = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Only counts and doesn't delete, as the object belongs to the fixture or to a test's stack.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP_(size_t) GetDeadEndCount() override { return ends.size(); }
  STDMETHODIMP GetDeadEnd(int index, std::vector<CStringW>& path, std::vector<CMediaType>& types) override {
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= ends.size()) return E_FAIL;
    path = ends[static_cast<size_t>(index)].path;
    types = ends[static_cast<size_t>(index)].types;
    return S_OK;
  }
  // Starts at 1 for the owner, so a balanced dialog leaves it at 1.
  ULONG refs = 1;
};

CMediaType TypeOf(const GUID& major, const GUID& subtype) {
  CMediaType mt;
  mt.majortype = major;
  mt.subtype = subtype;
  return mt;
}

class MediaTypesDlgTest : public PlayerDialogTest {
 protected:
  void SetUp() override {
    PlayerDialogTest::SetUp();
    // The second entry has neither path nor types. It makes the dialog's rows differ from the
    // graph's indexes: row 1 is entry 2.
    deadEnds.ends = {
        {{L"film.mkv (Source)::Output", L"Splitter::Video"},
         {TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_YUY2), TypeOf(MEDIATYPE_Video, MEDIASUBTYPE_RGB32)}},
        {{}, {}},
        {{L"film.mkv (Source)::Output", L"Splitter::Subtitle"}, {TypeOf(MEDIATYPE_Text, GUID_NULL)}},
    };
  }
  static std::wstring DumpOf(const CMediaType& mt) {
    std::vector<CString> lines;
    CMediaTypeDescription(mt).Dump(lines);
    std::wstring text;
    for (const CString& line : lines) text += std::wstring(line.GetString()) + L"\n";
    // The box shows each line feed as a Windows line end.
    std::wstring shown;
    // Turns "a\n" into "a\r\n".
    for (wchar_t c : text) shown += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
    return shown;
  }
  FakeDeadEnds deadEnds;
};

TEST_F(MediaTypesDlgTest, EveryUnrenderedPinIsListedAndTheFirstDetailed) {
  auto dialog = std::make_unique<Scripted<CMediaTypesDlg>>(&deadEnds, nullptr);
  std::vector<std::wstring> pins;
  std::wstring first, second;
  dialog->script = [&](CMediaTypesDlg& shown) {
    for (int i = 0; i < shown.m_pins.GetCount(); ++i) {
      CString text;
      shown.m_pins.GetLBText(i, text);
      pins.emplace_back(text.GetString());
    }
    EXPECT_EQ(shown.m_pins.GetCurSel(), 0);
    first = Text(shown, IDC_MEDIATYPES_DETAILS);
    shown.m_pins.SetCurSel(1);
    // SetCurSel doesn't notify the parent, so the test sends the selection change that a user's
    // choice would cause.
    shown.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MEDIATYPES_PINS, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(shown.m_pins.m_hWnd));
    second = Text(shown, IDC_MEDIATYPES_DETAILS);
    Click(shown, IDOK);
  };
  EXPECT_EQ(dialog->DoModal(), IDOK);
  // Destroyed before the reference count is checked, so a reference held until then is given back.
  dialog.reset();
  // A dead end without a path is not listed.
  EXPECT_EQ(pins, (std::vector<std::wstring>{L"Splitter::Video", L"Splitter::Subtitle"}));
  const std::wstring hyphens = L"--------------------------\r\n";
  // The path's steps come one to a line, then a blank line, then for each type its number, the
  // hyphens, its dump and another blank line.
  EXPECT_EQ(first, L"film.mkv (Source)::Output\r\nSplitter::Video\r\n\r\nMedia Type 0:\r\n" + hyphens +
                       DumpOf(deadEnds.ends[0].types[0]) + L"\r\nMedia Type 1:\r\n" + hyphens +
                       DumpOf(deadEnds.ends[0].types[1]) + L"\r\n");
  EXPECT_EQ(second, L"film.mkv (Source)::Output\r\nSplitter::Subtitle\r\n\r\nMedia Type 0:\r\n" + hyphens +
                        DumpOf(deadEnds.ends[2].types[0]) + L"\r\n");
  EXPECT_EQ(deadEnds.refs, 1u);
}

TEST_F(MediaTypesDlgTest, TheAnswerScriptAnswersItWithThePinsAndNoDeadEndShowsNothing) {
  Answer("messagebox title=Warning -> ok");
  CMediaTypesDlg::ShowDeadEnds(&deadEnds, nullptr);
  ASSERT_FALSE(MessageBoxes().empty());
  // Each name is followed by a space, the last one too.
  EXPECT_EQ(MessageBoxes().back(), L"Splitter::Video Splitter::Subtitle ");
  const size_t asked = MessageBoxes().size();
  FakeDeadEnds none;
  CMediaTypesDlg::ShowDeadEnds(&none, nullptr);
  // Comparing the count shows that no second box came up; the last entry alone would still be the
  // earlier one.
  EXPECT_EQ(MessageBoxes().size(), asked);
}

TEST_F(MediaTypesDlgTest, AnAbortFromAnotherThreadEndsIt) {
  // The dialog really has to open here, or there would be nothing to abort.
  Answer("messagebox title=Warning -> show");
  std::atomic<bool> done{false}, finished{false};
  // An abort sent before the dialog is up has nothing to end, so the thread repeats it until
  // ShowDeadEnds has returned.
  std::thread aborter([&] {
    while (!done) {
      CMediaTypesDlg::AbortShown();
      std::this_thread::yield();
    }
    finished = true;
  });
  CMediaTypesDlg::ShowDeadEnds(&deadEnds, nullptr);
  done = true;
  // Pumps messages before joining, so an AbortShown call still under way can finish even if it
  // needs this thread to handle a message.
  EXPECT_TRUE(qmv::testing::PumpUntil([&] { return finished.load(); }));
  aborter.join();
}

TEST_F(MediaTypesDlgTest, Looks) {
  SaveModalLooks("mediatypes", [&](const std::function<void(HWND)>& shoot) {
    // A new dialog for each call, since ShootAndEnd closes it.
    Scripted<CMediaTypesDlg> dialog(&deadEnds, nullptr);
    dialog.script = [&](CMediaTypesDlg& up) { ShootAndEnd(up, shoot); };
    dialog.DoModal();
  });
}

}  // namespace
