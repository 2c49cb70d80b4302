// The system's dialogs the player opens from its options, as the player
// shows them: the font dialog and the credential prompt, in each look.
#include <gtest/gtest.h>

#include "dialogs/CredentialPrompt.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/comdlg/tests/DialogDriver.h"
#include "platform/mfc/afxdlgs.h"

namespace {

using namespace qmv::dialogs_test;
using qmv::testing::Driver;

class SystemDialogLooksTest : public DialogTest {};

// Shows the dialog `show` opens, titled `title`, to the shooter and cancels it.
void ShootAndCancel(const std::function<void(HWND)>& shoot, const wchar_t* title, const std::function<void()>& show) {
  Driver driver;
  driver.title = title;
  driver.steps = {[&](HWND d) {
    shoot(d);
    SendDlgItemMessageW(d, IDCANCEL, BM_CLICK, 0, 0);
  }};
  driver.Run([&] {
    show();
    return 0;
  });
}

TEST_F(SystemDialogLooksTest, TheFontDialogAndTheCredentialPrompt) {
  Answer("font -> show\ncredentials -> show");
  SaveModalLooks("font", [&](const std::function<void(HWND)>& shoot) {
    LOGFONTW font{};
    wcscpy(font.lfFaceName, L"Liberation Sans");
    font.lfHeight = -24;
    CFontDialog dialog(&font, CF_SCREENFONTS | CF_FORCEFONTEXIST | CF_SCALABLEONLY | CF_INITTOLOGFONTSTRUCT);
    ShootAndCancel(shoot, L"Font", [&] { dialog.DoModal(); });
  });
  SaveModalLooks("credentials", [&](const std::function<void(HWND)>& shoot) {
    CString domain, user = L"alice", password = L"pw";
    ShootAndCancel(shoot, L"Enter website credentials", [&] {
      PromptForCredentials(nullptr, L"Enter website credentials",
                           L"Enter your credentials to connect to: https://www.opensubtitles.com", domain, user,
                           password);
    });
  });
}

}  // namespace
