// The control classes exist without InitCommonControls, yet loading the
// library decides nothing about the desktop session: a test process keeps the
// private desktop folder its main gives it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/comctl/commctrl.h"
#include "platform/user/Desktop.h"
#include "platform/user/winuser.h"

namespace {

TEST(ControlClasses, LoadingTheLibraryLeavesTheDesktopFolderToTheProgram) {
  const char* own = std::getenv("QMV_DESKTOP_DIR");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(qmv::platform::user::DesktopFolder(), std::string(own));
}

TEST(ControlClasses, ExistOnFirstLookUpWithoutInitCommonControls) {
  const wchar_t* names[] = {WC_LISTVIEWW,      WC_TREEVIEWW,   WC_HEADERW,     WC_TABCONTROLW,
                            PROGRESS_CLASSW,   TRACKBAR_CLASSW, UPDOWN_CLASSW,  STATUSCLASSNAMEW,
                            TOOLBARCLASSNAMEW, TOOLTIPS_CLASSW, HOTKEY_CLASSW,  WC_LINK};
  for (const wchar_t* name : names) {
    SCOPED_TRACE(testing::Message() << name);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    ATOM atom = static_cast<ATOM>(GetClassInfoExW(nullptr, name, &wc));
    ASSERT_GE(atom, 0xC000);
    EXPECT_TRUE(wc.style & CS_GLOBALCLASS);
    // The class's number names it in the session's table.
    EXPECT_EQ(qmv::platform::user::SharedAtomName(atom), std::wstring(name));
  }
}

}  // namespace
