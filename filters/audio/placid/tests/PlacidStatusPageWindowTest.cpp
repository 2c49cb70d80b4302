// The PlacidAR "Status" page as a window: made from its template in the
// given parent and rectangle, the rows as the snapshot reads, the size the
// page reports, and a look at 100% and 200%.
#include "platform/comctl/tests/ControlTestSupport.h"
// (after the user headers)
#include <gtest/gtest.h>

#include "filters/audio/placid/StatusPage.h"

using namespace PlacidAudioRenderer;

namespace {

// Drives one property page through a real window and measures the result. Named supplies a fixed
// snapshot, a template is built from it and wrapped in a page, and the page is activated inside a
// test parent. The first test follows the page from activation through showing to deactivation and
// compares the child windows' texts with the snapshot's rows; the second saves a picture at each
// scale. ChildTexts relies on sibling order, so it checks the order of the rows too.
std::vector<std::wstring> ChildTexts(HWND window) {
  std::vector<std::wstring> texts;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t text[256] = {};
    GetWindowTextW(child, text, 256);
    texts.push_back(text);
  }
  return texts;
}

StatusSnapshot Named() {
  StatusSnapshot snapshot;
  snapshot.backend = std::make_shared<AudioDeviceBackend>();
  snapshot.backend->adapterName = std::make_shared<std::wstring>(L"Realtek Audio");
  snapshot.backend->endpointName = std::make_shared<std::wstring>(L"Speakers");
  snapshot.backend->bufferDuration = 200;
  return snapshot;
}

TEST(PlacidStatusPageWindowTest, TheDialogShowsTheRowsWhereTheSheetPutsIt) {
  qmv::comctl_test::Parent parent(500, 400);
  const StatusSnapshot snapshot = Named();
  CComPtr<IPropertyPage> page(new MyPropertyPage(BuildStatusTemplate(snapshot, true)));
  RECT rect{7, 9, 407, 309};
  // The refused call must leave the page inactive, because the next activation has to succeed.
  EXPECT_EQ(page->Activate(parent.hwnd, nullptr, TRUE), E_POINTER);
  ASSERT_EQ(page->Activate(parent.hwnd, &rect, TRUE), S_OK);
  EXPECT_EQ(page->Activate(parent.hwnd, &rect, TRUE), E_UNEXPECTED);
  HWND window = GetWindow(parent.hwnd, GW_CHILD);
  ASSERT_TRUE(window);
  RECT placed{};
  GetWindowRect(window, &placed);
  // GetWindowRect answers in screen coordinates; mapping both corners makes them comparable with
  // the rectangle given in the parent's.
  MapWindowPoints(nullptr, parent.hwnd, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 7);
  EXPECT_EQ(placed.top, 9);
  EXPECT_EQ(placed.right, 407);
  EXPECT_FALSE(IsWindowVisible(window));
  ASSERT_EQ(page->Show(SW_SHOW), S_OK);
  EXPECT_TRUE(IsWindowVisible(window));

  // The group, then each row's label and value.
  std::vector<std::wstring> expected{L"Renderer Status"};
  for (const auto& [label, value] : StatusRows(snapshot)) {
    expected.push_back(label);
    expected.push_back(value);
  }
  EXPECT_EQ(ChildTexts(window), expected);
  // Index 0 is the group, so row r, counted from 0, has its label at 1 + 2r and its value at 2 +
  // 2r: 2 is the first row's value, 8 the fourth's.
  EXPECT_EQ(expected[2], L"Realtek Audio");
  EXPECT_EQ(expected[8], L"200ms");

  // The page's size is the dialog's: (130 + 80) by 160 dialog units.
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  CoTaskMemFree(info.pszTitle);
  RECT units{0, 0, 210, 160};
  // The conversion depends on the dialog's font, so it needs the live window and must come before
  // Deactivate.
  MapDialogRect(window, &units);
  EXPECT_EQ(info.size.cx, units.right);
  EXPECT_EQ(info.size.cy, units.bottom);

  ASSERT_EQ(page->Deactivate(), S_OK);
  EXPECT_FALSE(IsWindow(window));
  ASSERT_EQ(page->Activate(parent.hwnd, &rect, TRUE), S_OK);  // again after deactivation
  page->Deactivate();
}

TEST(PlacidStatusPageWindowTest, Look) {
  qmv::comctl_test::RestoreSessionDpi restore;
  for (int scale : {1, 2}) {
    // The DPI is set before the page is made and measured, since the parent takes its size from
    // GetPageInfo.
    qmv::comctl_test::UseSessionDpi(96 * scale);
    CComPtr<IPropertyPage> page(new MyPropertyPage(BuildStatusTemplate(Named(), true)));
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    CoTaskMemFree(info.pszTitle);
    qmv::comctl_test::Parent parent(info.size.cx, info.size.cy);
    RECT rect{0, 0, info.size.cx, info.size.cy};
    ASSERT_EQ(page->Activate(parent.hwnd, &rect, TRUE), S_OK);
    page->Show(SW_SHOW);
    parent.Save("placid-status-" + std::to_string(96 * scale) + ".png");
    page->Deactivate();
  }
}

}  // namespace
