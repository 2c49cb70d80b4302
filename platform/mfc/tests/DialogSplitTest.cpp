// The walk over a dialog template's items, in both template forms: every
// item is found in order with its id and its rectangle in dialog units.
#include <gtest/gtest.h>

#include <vector>

#include "platform/atl/atlwin.h"
#include "platform/mfc/tests/TestTemplate.h"
#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"

namespace {

using qmv::mfc::testing::Template;

struct Found {
  DWORD id;
  RECT rect;
  bool operator==(const Found& o) const {
    return id == o.id && o.rect.left == rect.left && o.rect.top == rect.top && o.rect.right == rect.right &&
           o.rect.bottom == rect.bottom;
  }
};

std::vector<Found> Walk(const DLGTEMPLATE* tmpl) {
  using Helper = ATL::_DialogSplitHelper;
  std::vector<Found> found;
  const BOOL ex = Helper::IsDialogEx(tmpl);
  const DLGITEMTEMPLATE* item = Helper::FindFirstDlgItem(tmpl);
  for (int i = 0; i < Helper::DlgTemplateItemCount(tmpl); ++i) {
    found.push_back({Helper::ItemId(item, ex), Helper::ItemRect(item, ex)});
    item = Helper::FindNextDlgItem(item, ex);
  }
  return found;
}

TEST(DialogSplitHelper, ItemsOfAClassicTemplateInOrder) {
  // Texts of odd and even lengths move the next item to different boundaries.
  Template t(L"Odd title", 200, 100);
  t.Item(0x80, 11, 0, L"OK", 10, 20, 50, 14);
  t.Item(0x82, 0xFFFF, 0, L"A label of some length", 5, 6, 70, 8);
  t.Item(0x81, 13, 0, L"", 1, 2, 3, 4);
  EXPECT_FALSE(ATL::_DialogSplitHelper::IsDialogEx(t.Get()));
  EXPECT_EQ(Walk(t.Get()), (std::vector<Found>{{11, {10, 20, 60, 34}}, {0xFFFF, {5, 6, 75, 14}}, {13, {1, 2, 4, 6}}}));
}

TEST(DialogSplitHelper, ItemsOfAnExtendedTemplateFromResources) {
  // The dialog bar's template of the tests' resources (a DIALOGEX with a font).
  HINSTANCE module = ::GetModuleHandleW(nullptr);
  HRSRC res = ::FindResourceW(module, MAKEINTRESOURCEW(701), RT_DIALOG);
  ASSERT_NE(res, nullptr);
  auto* tmpl = static_cast<const DLGTEMPLATE*>(::LockResource(::LoadResource(module, res)));
  ASSERT_NE(tmpl, nullptr);
  EXPECT_TRUE(ATL::_DialogSplitHelper::IsDialogEx(tmpl));
  EXPECT_EQ(Walk(tmpl), (std::vector<Found>{{0xFFFFFFFFu, {4, 6, 44, 16}}, {400, {150, 4, 190, 18}}}));
}

}  // namespace
