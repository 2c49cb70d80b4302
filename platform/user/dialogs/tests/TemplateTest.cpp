// Dialog templates compiled by our resource compiler read back field by field,
// and templates cut short are refused rather than read past their end.
#include <gtest/gtest.h>

#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"
#include "platform/user/dialogs/DialogTemplate.h"
#include "platform/user/dialogs/tests/resource.h"

using qmv::platform::user::dialogs::DialogTemplate;
using qmv::platform::user::dialogs::ParseDialogTemplate;

namespace {

// Looks the dialog up in the running test program's own module. A missing id gives null and size
// 0, so each caller asserts on the pointer before it parses.
std::pair<const void*, DWORD> Resource(int id) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!res) return {nullptr, 0};
  return {LockResource(LoadResource(module, res)), SizeofResource(module, res)};
}

TEST(DialogTemplates, ExtendedTemplateReadsBackFieldByField) {
  auto [data, size] = Resource(IDD_SETTINGS);
  ASSERT_TRUE(data);
  DialogTemplate t;
  ASSERT_TRUE(ParseDialogTemplate(data, size, t));
  EXPECT_TRUE(t.extended);
  EXPECT_EQ(t.helpId, 77u);
  // WS_VISIBLE is masked out of the comparison, so the check holds whether or not that bit is set
  // in the compiled template.
  EXPECT_EQ(t.style & ~static_cast<DWORD>(WS_VISIBLE),
            static_cast<DWORD>(DS_SHELLFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU));
  EXPECT_EQ(t.exStyle, static_cast<DWORD>(WS_EX_TOOLWINDOW));
  EXPECT_EQ(t.x, 10);
  EXPECT_EQ(t.y, 20);
  EXPECT_EQ(t.cx, 200);
  EXPECT_EQ(t.cy, 120);
  EXPECT_EQ(t.title, L"Settings – ünïcode");
  EXPECT_TRUE(t.hasFont);
  EXPECT_EQ(t.pointSize, 9);
  EXPECT_EQ(t.weight, 700);
  EXPECT_EQ(t.italic, 1);
  EXPECT_EQ(t.charset, 1);
  EXPECT_EQ(t.face, L"Segoe UI");
  // Fatal on purpose: the loop below indexes the ten-entry table by the parsed count, and later
  // checks read items 3, 4 and 6 directly.
  ASSERT_EQ(t.items.size(), 10u);

  struct Expected {
    WORD classOrdinal;  // 0x80 Button, 0x82 Static
    const wchar_t* text;
    DWORD id;
    // The low style bits of a button or static hold one number, not separate flags, so they are
    // compared whole under typeMask. SS_LEFT, for example, is 0 and could not be found by testing
    // a bit.
    DWORD typeBits;
    DWORD typeMask;
    short x, y, cx, cy;
  };
  const Expected items[] = {
      {0x82, L"&Name:", IDC_NAME_LABEL, SS_LEFT, SS_TYPEMASK, 7, 9, 40, 8},
      {0x80, L"&Option", IDC_OPTION, BS_AUTOCHECKBOX, BS_TYPEMASK, 7, 24, 80, 10},
      {0x80, L"Choice", IDC_GROUP, BS_GROUPBOX, BS_TYPEMASK, 7, 38, 90, 52},
      {0x80, L"&Alpha", IDC_RADIO_A, BS_AUTORADIOBUTTON, BS_TYPEMASK, 14, 50, 60, 10},
      {0x80, L"&Beta", IDC_RADIO_B, BS_AUTORADIOBUTTON, BS_TYPEMASK, 14, 62, 60, 10},
      {0x80, L"&Gamma", IDC_RADIO_C, BS_AUTORADIOBUTTON, BS_TYPEMASK, 14, 74, 60, 10},
      // The compiler writes the predefined class names as their ordinals.
      {0x82, L"Data", IDC_DATA, SS_LEFT, SS_TYPEMASK, 110, 40, 40, 10},
      {0x80, L"OK", IDOK, BS_DEFPUSHBUTTON, BS_TYPEMASK, 36, 100, 50, 14},
      {0x80, L"Cancel", IDCANCEL, BS_PUSHBUTTON, BS_TYPEMASK, 90, 100, 50, 14},
      {0x80, L"A&pply", IDC_APPLY, BS_PUSHBUTTON, BS_TYPEMASK, 144, 100, 50, 14},
  };
  for (size_t i = 0; i < t.items.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& item = t.items[i];
    const auto& want = items[i];
    EXPECT_EQ(item.cls.ordinal, want.classOrdinal);
    EXPECT_EQ(item.text.text, want.text);
    EXPECT_EQ(item.id, want.id);
    EXPECT_EQ(item.style & want.typeMask, want.typeBits);
    EXPECT_TRUE(item.style & WS_CHILD);
    EXPECT_EQ(item.x, want.x);
    EXPECT_EQ(item.y, want.y);
    EXPECT_EQ(item.cx, want.cx);
    EXPECT_EQ(item.cy, want.cy);
  }
  // WS_GROUP marks where a group starts. Alpha (item 3) opens the radio group, Beta (item 4)
  // continues it, and the Data label (item 6) starts the next group and so ends it after Gamma.
  EXPECT_TRUE(t.items[3].style & WS_GROUP);
  EXPECT_FALSE(t.items[4].style & WS_GROUP);
  EXPECT_TRUE(t.items[6].style & WS_GROUP);
  // Creation data is compared as raw bytes: read as little-endian words these are 0x1234 and
  // 0x5678. An item without such data must give an empty vector, as item 0 does.
  const std::vector<BYTE> data6{0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(t.items[6].data, data6);
  EXPECT_TRUE(t.items[0].data.empty());
}

TEST(DialogTemplates, ClassicTemplateReadsBack) {
  auto [data, size] = Resource(IDD_CLASSIC);
  ASSERT_TRUE(data);
  DialogTemplate t;
  ASSERT_TRUE(ParseDialogTemplate(data, size, t));
  EXPECT_FALSE(t.extended);
  EXPECT_EQ(t.x, 5);
  EXPECT_EQ(t.y, 6);
  EXPECT_EQ(t.title, L"Classic");
  EXPECT_EQ(t.pointSize, 8);
  EXPECT_EQ(t.face, L"MS Shell Dlg");
  ASSERT_EQ(t.items.size(), 2u);
  // The 16-bit id has to be widened without its sign; sign extension would give 0xFFFFFFFF here.
  EXPECT_EQ(t.items[0].id, 0xFFFFu);  // IDC_STATIC, in a WORD
  EXPECT_EQ(t.items[0].style & SS_TYPEMASK, static_cast<DWORD>(SS_RIGHT));
  EXPECT_EQ(t.items[1].id, 42u);
  EXPECT_TRUE(t.items[1].style & WS_DISABLED);
}

TEST(DialogTemplates, TemplatesCutShortAreRefused) {
  for (int id : {IDD_SETTINGS, IDD_CLASSIC}) {
    auto [data, size] = Resource(id);
    ASSERT_TRUE(data);
    // The last item may end in alignment padding the reader never needs.
    DialogTemplate t;
    ASSERT_TRUE(ParseDialogTemplate(data, size, t));
    // Shrinks the length one byte at a time while the template still parses, which leaves the
    // shortest length of that unbroken run.
    size_t needed = size;
    while (needed > 0 && ParseDialogTemplate(data, needed - 1, t)) --needed;
    // At most four trailing bytes may be dispensable: with a size of 200, needed may be 196 but
    // not 195.
    EXPECT_GE(needed + 4, size);
    // The loop above stops at the first refusal, so this one goes on to prove that no shorter
    // length, down to 0, is accepted either.
    for (size_t cut = 0; cut < needed; ++cut) {
      EXPECT_FALSE(ParseDialogTemplate(data, cut, t)) << "cut at " << cut << " of " << size;
    }
  }
  // A null pointer must be refused even with a nonzero size. The temporary template lives until
  // the end of the full expression, so the reference stays valid during the call.
  EXPECT_FALSE(ParseDialogTemplate(nullptr, 100, *std::make_unique<DialogTemplate>()));
}

}  // namespace
