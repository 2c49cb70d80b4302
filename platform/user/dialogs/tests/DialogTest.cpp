// The dialog manager: dialogs from resources and memory, dialog units, the
// procedure's messages and answers, keyboard navigation, the modal loop,
// child dialogs and the item helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/base/winbase.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/InputInjector.h"
#include "platform/user/dialogs/tests/DialogTestUtil.h"
#include "platform/user/dialogs/tests/resource.h"

using qmv::platform::user::InjectKey;
using qmv::platform::user::PressKey;
using qmv::testing::DialogRecord;
using qmv::testing::PumpDialog;
using qmv::testing::TemplateBuilder;

namespace {

// Gives the child's rectangle in its parent's client coordinates, the space in which a template
// places its controls. MapWindowPoints takes the rectangle as two points, hence the count of 2,
// and null as the source stands for the screen.
RECT ChildRect(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Creates, shows and pumps the dialog of IDD_SETTINGS, or returns null, which the callers assert
// against. The record must be current before the create call, because WM_SETFONT and WM_INITDIALOG
// arrive inside it, and it must outlive the dialog, whose last messages come from DestroyWindow.
// The parameter reaches the procedure as the lParam of WM_INITDIALOG.
HWND SettingsDialog(DialogRecord& record, LPARAM param = 0) {
  DialogRecord::current = &record;
  HWND dialog =
      CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS), nullptr, DialogRecord::Proc, param);
  if (dialog) {
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
    PumpDialog(dialog);
  }
  return dialog;
}

TEST(Dialogs, ControlsSitWhereTheFontsDialogUnitsPutThem) {
  DialogRecord record;
  // TRUE for WM_INITDIALOG leaves the choice of the focus to the dialog manager; the focus check
  // at the end of this test depends on it.
  record.handler = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; };
  HWND dialog = SettingsDialog(record, 1234);
  ASSERT_TRUE(dialog);
  wchar_t cls[16];
  GetClassNameW(dialog, cls, 16);
  EXPECT_STREQ(cls, L"#32770");
  EXPECT_EQ(GetClassLongPtrW(dialog, GCW_ATOM), static_cast<ULONG_PTR>(WC_DIALOG));

  // The base units of the template's font, measured the documented way.
  auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
  ASSERT_TRUE(font);
  LOGFONTW lf{};
  ASSERT_TRUE(GetObjectW(font, sizeof lf, &lf));
  EXPECT_STREQ(lf.lfFaceName, L"Segoe UI");
  // A negative height asks for the height of the characters without internal leading. Nine points
  // at 96 DPI are 9 * 96 / 72 = 12 pixels, so lfHeight is -12.
  EXPECT_EQ(lf.lfHeight, -MulDiv(9, static_cast<int>(GetDpiForSystem()), 72));
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_TRUE(lf.lfItalic);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE letters{};
  GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // The earlier font goes back before the DC is released. The dialog font belongs to the dialog,
  // so the test does not delete it.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Half of the width per letter pair, rounded up: letters 365 pixels wide give 365 / 26 = 14,
  // then (14 + 1) / 2 = 7.
  const int baseX = (letters.cx / 26 + 1) / 2, baseY = tm.tmHeight;
  // A dialog unit is a quarter of the base width and an eighth of the base height, so mapping 4
  // and 8 gives back the base units themselves.
  RECT units{4, 8, 4, 8};
  ASSERT_TRUE(MapDialogRect(dialog, &units));
  EXPECT_EQ(units.left, baseX);
  EXPECT_EQ(units.top, baseY);

  struct Place {
    int id;
    int x, y, cx, cy;
  };
  for (const Place& p :
       {Place{IDC_NAME_LABEL, 7, 9, 40, 8}, Place{IDC_RADIO_B, 14, 62, 60, 10}, Place{IDC_APPLY, 144, 100, 50, 14}}) {
    SCOPED_TRACE(p.id);
    HWND item = GetDlgItem(dialog, p.id);
    ASSERT_TRUE(item);
    RECT r = ChildRect(item);
    EXPECT_EQ(r.left, MulDiv(p.x, baseX, 4));
    EXPECT_EQ(r.top, MulDiv(p.y, baseY, 8));
    // The far edges are mapped from the sum, not from position and size apart, because MulDiv
    // rounds. With a base height of 17, Apply's bottom is 114 * 17 / 8 = 242, while 100 and 14
    // mapped apart would give 213 + 30 = 243.
    EXPECT_EQ(r.right, MulDiv(p.x + p.cx, baseX, 4));
    EXPECT_EQ(r.bottom, MulDiv(p.y + p.cy, baseY, 8));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(item, WM_GETFONT, 0, 0)), font);
  }
  RECT client;
  GetClientRect(dialog, &client);
  // The template's 200 by 120 units measure the client area; the frame and caption lie outside it.
  EXPECT_EQ(client.right, MulDiv(200, baseX, 4));
  EXPECT_EQ(client.bottom, MulDiv(120, baseY, 8));
  EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);

  // The procedure heard the font before WM_INITDIALOG, and the focus went to
  // the first tab stop (the label takes none).
  auto at = [&](UINT m) {
    // The position of the first such message, or the size of the list when it was not heard.
    return std::find(record.messages.begin(), record.messages.end(), m) - record.messages.begin();
  };
  EXPECT_LT(at(WM_SETFONT), at(WM_INITDIALOG));
  // Without this check a missing WM_INITDIALOG would pass the comparison above, since its position
  // would be the size of the list.
  EXPECT_LT(at(WM_INITDIALOG), static_cast<long>(record.messages.size()));
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_OPTION));
  DestroyWindow(dialog);
}

TEST(Dialogs, InitDialogCarriesTheParameterAndTheFirstTabStop) {
  DialogRecord record;
  WPARAM focusGiven = 0;
  LPARAM param = 0;
  record.handler = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) -> INT_PTR {
    if (msg != WM_INITDIALOG) return FALSE;
    // The wParam names the control the dialog manager means to focus. It is noted before SetFocus,
    // so the test can tell the proposal from the control the procedure picks.
    focusGiven = wParam;
    param = lParam;
    SetFocus(GetDlgItem(hwnd, IDC_APPLY));
    return FALSE;  // the procedure set the focus itself
  };
  HWND dialog = SettingsDialog(record, 0x5150);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(param, 0x5150);
  EXPECT_EQ(reinterpret_cast<HWND>(focusGiven), GetDlgItem(dialog, IDC_OPTION));
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_APPLY));
  DestroyWindow(dialog);
}

TEST(Dialogs, ProcedureAnswersThroughMsgResultOrDirectly) {
  DialogRecord record;
  // The procedure hands this brush out whenever the dialog asks for its background, so it has to
  // live until the dialog is destroyed.
  auto red = CreateSolidBrush(RGB(255, 0, 0));
  record.handler = [&](HWND hwnd, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg == WM_USER + 5) {
      // For an ordinary message the procedure's return value just says whether it handled it. The
      // result for the sender goes into DWLP_MSGRESULT, which counts when TRUE is returned.
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 42);
      return TRUE;
    }
    // The colour messages are an exception: the return value is itself the result, here the brush.
    if (msg == WM_CTLCOLORDLG) return reinterpret_cast<INT_PTR>(red);
    return FALSE;
  };
  HWND dialog = SettingsDialog(record);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(SendMessageW(dialog, WM_USER + 5, 0, 0), 42);
  // The handler returns FALSE for this message, so the default dialog procedure answers, with 0
  // for a message it does not know.
  EXPECT_EQ(SendMessageW(dialog, WM_USER + 6, 0, 0), 0);
  EXPECT_EQ(SendMessageW(dialog, WM_CTLCOLORDLG, 0, 0), reinterpret_cast<LRESULT>(red));
  EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_DLGPROC), reinterpret_cast<LONG_PTR>(&DialogRecord::Proc));
  SetWindowLongPtrW(dialog, DWLP_USER, 99);
  EXPECT_EQ(GetWindowLongPtrW(dialog, DWLP_USER), 99);
  // The background takes the procedure's brush.
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT client;
  GetClientRect(dialog, &client);
  // A red pixel has one channel at 255, and DarkPixels counts a pixel when its three channels are
  // below the limit, so the red corner counts 0. A failed capture gives -1 and fails the check
  // too.
  EXPECT_EQ(qmv::testing::DarkPixels(dialog, RECT{client.right - 3, client.bottom - 3, client.right, client.bottom}),
            0);
  DestroyWindow(dialog);
  DeleteObject(red);
}

// Presses a key with its modifiers held: they go down before it and come up after it in reverse
// order, told apart by the third argument of InjectKey. A modifier left down would change the keys
// that follow. Callers pump the dialog afterwards so that the keys take effect.
void Key(UINT vk, bool shift = false, bool alt = false) {
  if (shift) InjectKey(VK_SHIFT, 0, false, false, true, 0, 0);
  if (alt) InjectKey(VK_MENU, 0, false, false, true, 0, 0);
  PressKey(vk);
  if (alt) InjectKey(VK_MENU, 0, true, false, true, 0, 0);
  if (shift) InjectKey(VK_SHIFT, 0, true, false, true, 0, 0);
}

TEST(Dialogs, KeyboardUseShowsTheCuesTheDialogHid) {
  DialogRecord record;
  record.handler = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; };
  HWND dialog = SettingsDialog(record);
  ASSERT_TRUE(dialog);
  HWND ok = GetDlgItem(dialog, IDOK), cancel = GetDlgItem(dialog, IDCANCEL);
  // A set bit in the answer means the cue is hidden, so 0 means that focus rectangles and mnemonic
  // underlines both show.
  auto cues = [](HWND h) { return static_cast<UINT>(SendMessageW(h, WM_QUERYUISTATE, 0, 0)); };
  // The dotted focus rectangle's top edge, three pixels inside the button.
  auto focusDots = [](HWND button) {
    RECT client;
    GetClientRect(button, &client);
    // Paints what is still pending, so that the capture shows the present focus state.
    UpdateWindow(button);
    // One row of pixels, y = 3, with eight pixels left out at either end to keep clear of the
    // button's corners.
    return qmv::testing::DarkPixels(button, RECT{8, 3, client.right - 8, 4});
  };
  // The low word is the action and the high word the cues it applies to. Sent to the dialog, the
  // change is passed down to its controls, which is why the buttons report it below.
  SendMessageW(dialog, WM_UPDATEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  SetFocus(ok);
  PumpDialog(dialog);
  EXPECT_EQ(cues(ok), static_cast<UINT>(UISF_HIDEFOCUS | UISF_HIDEACCEL));
  // OK has the focus here but draws no rectangle: focus set by the program does not bring the cues
  // out.
  EXPECT_EQ(focusDots(ok), 0);

  Key(VK_TAB);
  PumpDialog(dialog);
  ASSERT_EQ(GetFocus(), cancel);
  // Tab uncovers the focus rectangle alone; the mnemonic underlines stay hidden until Alt is used.
  for (HWND h : {dialog, ok, cancel}) EXPECT_EQ(cues(h), static_cast<UINT>(UISF_HIDEACCEL));
  // The number of dots depends on the button's width, so the check asks for a lower bound and not
  // for an exact count.
  EXPECT_GT(focusDots(cancel), 4);

  Key('Z', false, true);  // Alt with a letter no control has
  PumpDialog(dialog);
  // The letter matches no mnemonic, so the change comes from the use of Alt and not from a click
  // or a move of the focus.
  for (HWND h : {dialog, ok, cancel}) EXPECT_EQ(cues(h), 0u);
  DestroyWindow(dialog);
}

TEST(Dialogs, KeyboardWalksTabStopsGroupsAndDefaults) {
  DialogRecord record;
  record.handler = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; };
  HWND dialog = SettingsDialog(record);
  ASSERT_TRUE(dialog);
  auto item = [&](int id) { return GetDlgItem(dialog, id); };
  auto checked = [&](int id) { return IsDlgButtonChecked(dialog, id); };
  // The button type is a number in the low style bits, not a flag, so it is masked and compared
  // whole. BS_AUTOCHECKBOX is 3 and shares a bit with BS_DEFPUSHBUTTON, which is 1; a plain bit
  // test would take the check box for a default button.
  auto isDefault = [&](int id) { return (GetWindowLongW(item(id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON; };
  ASSERT_EQ(GetFocus(), item(IDC_OPTION));
  // The focus is on the check box, which is no push button, so OK keeps the default look.
  EXPECT_TRUE(isDefault(IDOK));

  // Tab to the radio group, arrows through it (choosing as they go, wrapping
  // inside the group), Tab on to OK and Shift+Tab back to the chosen radio.
  struct Step {
    UINT vk;
    bool shift;
    int focus;
    int chosen;  // the checked radio button, 0 for none
  };
  // The steps build on one another, so their order matters. Tab reaches radio A without checking
  // it, which is why the first row expects 0, while the arrows check what they reach: B, C, round
  // to A, and Up back to C. Shift+Tab from OK then enters the group at the checked C, not at A,
  // and the last step wraps from the check box back to Apply.
  const Step steps[] = {
      {VK_TAB, false, IDC_RADIO_A, 0},
      {VK_DOWN, false, IDC_RADIO_B, IDC_RADIO_B},
      {VK_DOWN, false, IDC_RADIO_C, IDC_RADIO_C},
      {VK_DOWN, false, IDC_RADIO_A, IDC_RADIO_A},
      {VK_UP, false, IDC_RADIO_C, IDC_RADIO_C},
      {VK_TAB, false, IDOK, IDC_RADIO_C},
      {VK_TAB, false, IDCANCEL, IDC_RADIO_C},
      {VK_TAB, true, IDOK, IDC_RADIO_C},
      {VK_TAB, true, IDC_RADIO_C, IDC_RADIO_C},
      {VK_TAB, true, IDC_OPTION, IDC_RADIO_C},
      {VK_TAB, true, IDC_APPLY, IDC_RADIO_C},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "to " << s.focus);
    Key(s.vk, s.shift);
    PumpDialog(dialog);
    EXPECT_EQ(GetFocus(), item(s.focus));
    // Checks the whole group, so that a newly chosen button must also have cleared the one before
    // it.
    for (int id : {IDC_RADIO_A, IDC_RADIO_B, IDC_RADIO_C})
      EXPECT_EQ(checked(id), id == s.chosen ? BST_CHECKED : BST_UNCHECKED) << id;
  }
  // A focused push button is the default; elsewhere the dialog's default is.
  EXPECT_TRUE(isDefault(IDC_APPLY));
  // The walk ended on Apply, which takes the default look from OK while it has the focus.
  EXPECT_FALSE(isDefault(IDOK));

  // Enter and Esc: the focused push button, the default button, Cancel.
  record.commands.clear();
  Key(VK_RETURN);
  PumpDialog(dialog);
  // Apply is the last tab stop, so Tab wraps round to the check box and the default look returns
  // to OK.
  Key(VK_TAB);  // to the check box
  PumpDialog(dialog);
  EXPECT_TRUE(isDefault(IDOK));
  Key(VK_RETURN);
  Key(VK_ESCAPE);
  PumpDialog(dialog);
  ASSERT_EQ(record.commands.size(), 3u);
  // The low word is the control's id and the high word the notification code. The three commands
  // follow the keys: Enter on Apply, Enter on the check box, which chooses OK, and Esc.
  EXPECT_EQ(record.commands[0].first, MAKEWPARAM(IDC_APPLY, BN_CLICKED));
  EXPECT_EQ(record.commands[1].first, MAKEWPARAM(IDOK, BN_CLICKED));
  EXPECT_EQ(record.commands[1].second, reinterpret_cast<LPARAM>(item(IDOK)));
  EXPECT_EQ(record.commands[2].first, MAKEWPARAM(IDCANCEL, BN_CLICKED));

  // DM_SETDEFID moves the default that Enter chooses.
  SendMessageW(dialog, DM_SETDEFID, IDC_APPLY, 0);
  // The low word of the answer is the id; DC_HASDEFID in the high word says that there is a
  // default at all.
  EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELRESULT(IDC_APPLY, DC_HASDEFID));
  record.commands.clear();
  // The focus is still on the check box, so Enter goes to the default id, now Apply.
  Key(VK_RETURN);
  PumpDialog(dialog);
  ASSERT_EQ(record.commands.size(), 1u);
  EXPECT_EQ(LOWORD(record.commands[0].first), IDC_APPLY);
  DestroyWindow(dialog);
}

TEST(Dialogs, MnemonicsClickButtonsAndLabelsGiveTheFocusOn) {
  DialogRecord record;
  record.handler = [](HWND, UINT msg, WPARAM, LPARAM) -> INT_PTR { return msg == WM_INITDIALOG; };
  HWND dialog = SettingsDialog(record);
  ASSERT_TRUE(dialog);
  // With TRUE as lParam, the wParam is the handle of the control to focus. Starting on Apply lets
  // the first mnemonic show that it moves the focus.
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDC_APPLY)), TRUE);
  // Drops what creation and the focus change may have sent, so that the list compared at the end
  // holds just the mnemonics' clicks.
  record.commands.clear();
  Key('O', false, true);  // Alt+O: the check box, checked and focused
  PumpDialog(dialog);
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_OPTION), BST_CHECKED);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_OPTION));
  Key('B');  // a plain letter on a button that takes no characters
  PumpDialog(dialog);
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_RADIO_B), BST_CHECKED);
  Key('P', false, true);  // Apply, a push button: clicked, focus stays
  PumpDialog(dialog);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_RADIO_B));
  Key('N', false, true);  // the label gives the focus to the control after it
  PumpDialog(dialog);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IDC_OPTION));
  std::vector<WPARAM> clicked;
  for (auto& c : record.commands) clicked.push_back(c.first);
  // Three clicks for four keys: Alt+N moves the focus from a label and clicks nothing.
  EXPECT_EQ(clicked, (std::vector<WPARAM>{MAKEWPARAM(IDC_OPTION, BN_CLICKED), MAKEWPARAM(IDC_RADIO_B, BN_CLICKED),
                                          MAKEWPARAM(IDC_APPLY, BN_CLICKED)}));
  DestroyWindow(dialog);
}

// The owner of a modal dialog: it records WM_ENTERIDLE and closes the dialog
// the first time it is idle.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ENTERIDLE) {
    // MSGF_DIALOGBOX is 0, and a window without the property also reads as null. Storing wParam +
    // 1 makes an idle message from a dialog read as 1, distinct from none.
    SetPropW(hwnd, L"idle", reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(wParam + 1)));
    // The lParam is the dialog's handle. The default dialog procedure turns WM_CLOSE into the
    // command of the Cancel button, which the test's handler answers with EndDialog.
    SendMessageW(reinterpret_cast<HWND>(lParam), WM_CLOSE, 0, 0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST(Dialogs, ModalLoopDisablesTheOwnerUntilEndDialog) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = OwnerProc;
  wc.lpszClassName = L"QmvDialogOwner";
  RegisterClassW(&wc);
  HWND owner = CreateWindowExW(0, L"QmvDialogOwner", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  DialogRecord record;
  BOOL ownerEnabledDuring = TRUE;
  HWND seenOwner = nullptr;
  HWND dialogSeen = nullptr;
  record.handler = [&](HWND hwnd, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
    if (msg == WM_INITDIALOG) {
      dialogSeen = hwnd;
      // Read inside WM_INITDIALOG, because the owner is enabled again by the time the modal call
      // returns.
      ownerEnabledDuring = IsWindowEnabled(owner);
      seenOwner = GetWindow(hwnd, GW_OWNER);
      return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
      // EndDialog leaves the window in place until the modal loop sees the mark and ends; 77 then
      // becomes the result of the modal call.
      EndDialog(hwnd, 77);
      return TRUE;
    }
    return FALSE;
  };
  // This test does not go through SettingsDialog, so it makes its record current itself, before
  // the call that sends the first messages.
  DialogRecord::current = &record;
  TemplateBuilder t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 100, 60, L"Modal");
  // The Cancel button is needed for more than looks: WM_CLOSE is turned into its command, and that
  // command ends the loop. 0x80 is the template format's number for the Button class.
  t.Add(0x80, L"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 10, 10, 50, 14);
  // Blocks until EndDialog. No key or click comes from the test; the way out is the idle message
  // to OwnerProc, its WM_CLOSE and the handler's answer to IDCANCEL.
  INT_PTR result = DialogBoxIndirectParamW(nullptr, t.Get(), owner, DialogRecord::Proc, 0);
  EXPECT_EQ(result, 77);
  EXPECT_FALSE(ownerEnabledDuring);
  EXPECT_EQ(seenOwner, owner);
  // The owner heard WM_ENTERIDLE with MSGF_DIALOGBOX, stored as 0 + 1.
  EXPECT_EQ(GetPropW(owner, L"idle"), reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(MSGF_DIALOGBOX + 1)));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_FALSE(IsWindow(dialogSeen));
  // Properties are to be removed before their window goes away.
  RemovePropW(owner, L"idle");
  DestroyWindow(owner);
}

TEST(Dialogs, BadTemplatesAndMissingResourcesFail) {
  // The modal call reports a failure as -1 and the modeless one as null, so callers must test them
  // differently.
  EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(4242), nullptr, DialogRecord::Proc, 0), -1);
  EXPECT_EQ(CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(4242), nullptr, DialogRecord::Proc, 0),
            nullptr);
  // A control of a class nobody registered fails the dialog, unless the
  // template asks to carry on without it.
  TemplateBuilder bad(WS_POPUP, 0, 0, 50, 50);
  // The unknown class comes before OK, so in the tolerant dialog below the presence of OK shows
  // that creation went on past the failed control.
  bad.Add(L"NoSuchClass", L"", 5, 0, 0, 0, 10, 10).Add(0x80, L"OK", IDOK, 0, 0, 20, 10, 10);
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, bad.Get(), nullptr, nullptr, 0), nullptr);
  TemplateBuilder tolerant(WS_POPUP | DS_NOFAILCREATE, 0, 0, 50, 50);
  tolerant.Add(L"NoSuchClass", L"", 5, 0, 0, 0, 10, 10).Add(0x80, L"OK", IDOK, 0, 0, 20, 10, 10);
  HWND dialog = CreateDialogIndirectParamW(nullptr, tolerant.Get(), nullptr, nullptr, 0);
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(GetDlgItem(dialog, 5));
  EXPECT_TRUE(GetDlgItem(dialog, IDOK));
  DestroyWindow(dialog);
  RECT r{};
  // The desktop window is no dialog, so it has neither dialog units to map with nor a modal loop
  // to end.
  EXPECT_FALSE(MapDialogRect(GetDesktopWindow(), &r));
  EXPECT_FALSE(EndDialog(GetDesktopWindow(), 0));
}

TEST(Dialogs, ChildDialogIsAPageTheParentTabsInto) {
  TemplateBuilder outer(WS_POPUP | WS_VISIBLE | DS_CENTER | WS_CAPTION, 0, 0, 200, 120, L"Sheet");
  outer.Add(0x80, L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 100, 50, 14);
  HWND sheet = CreateDialogIndirectParamW(nullptr, outer.Get(), nullptr, nullptr, 0);
  ASSERT_TRUE(sheet);
  // The template asks for a caption and a system menu on purpose: DS_CONTROL makes the dialog a
  // page of its parent, which drops the caption and adds WS_EX_CONTROLPARENT. That extended style
  // is what lets the parent's tab order go into the page.
  TemplateBuilder inner(DS_CONTROL | WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 5, 5, 150, 80);
  inner.Add(0x80, L"One", 11, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 5, 60, 10)
      .Add(0x80, L"Two", 12, BS_AUTOCHECKBOX | WS_TABSTOP, 5, 20, 60, 10);
  HWND page = CreateDialogIndirectParamW(nullptr, inner.Get(), sheet, nullptr, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(GetParent(page), sheet);
  EXPECT_FALSE(GetWindowLongW(page, GWL_STYLE) & WS_CAPTION);
  EXPECT_TRUE(GetWindowLongW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
  HWND ok = GetDlgItem(sheet, IDOK);
  HWND one = GetDlgItem(page, 11), two = GetDlgItem(page, 12);
  // The order is OK, One, Two and back to OK. The page was created after OK and so follows it; the
  // page itself is not a stop.
  EXPECT_EQ(GetNextDlgTabItem(sheet, ok, FALSE), one);
  EXPECT_EQ(GetNextDlgTabItem(sheet, one, FALSE), two);
  EXPECT_EQ(GetNextDlgTabItem(sheet, two, FALSE), ok);
  // TRUE asks for the previous stop: going back from OK enters the page at its last control.
  EXPECT_EQ(GetNextDlgTabItem(sheet, ok, TRUE), two);
  // DS_CENTER puts the dialog in the middle of the work area.
  RECT window, work;
  GetWindowRect(sheet, &window);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Halving an odd size or an odd remainder can shift the middle by a pixel, hence the tolerance
  // of 1.
  EXPECT_NEAR((window.left + window.right) / 2, (work.left + work.right) / 2, 1);
  EXPECT_NEAR((window.top + window.bottom) / 2, (work.top + work.bottom) / 2, 1);
  DestroyWindow(sheet);
  // A child window is destroyed with its parent, so the page needs no call of its own.
  EXPECT_FALSE(IsWindow(page));
}

TEST(Dialogs, ItemHelpersReadAndWriteNumbersTextAndChecks) {
  TemplateBuilder t(WS_POPUP, 0, 0, 100, 100);
  t.Add(0x82, L"", 1, SS_LEFT, 0, 0, 50, 10)
      .Add(0x80, L"a", 2, BS_AUTORADIOBUTTON, 0, 10, 50, 10)
      .Add(0x80, L"b", 3, BS_AUTORADIOBUTTON, 0, 20, 50, 10)
      .Add(0x80, L"c", 4, BS_AUTORADIOBUTTON, 0, 30, 50, 10)
      .Add(0x80, L"x", 5, BS_AUTO3STATE, 0, 40, 50, 10);
  HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, nullptr, 0);
  ASSERT_TRUE(dialog);
  struct Case {
    const wchar_t* text;
    BOOL isSigned;
    BOOL translated;
    UINT value;
  };
  // Blanks before the number are skipped and reading stops at the first character that is no
  // digit, so "12a" gives 12, while "x1" has no number at all. The limits are those of the type
  // asked for: 4294967295 fits unsigned and one more fails; 2147483648 fails as signed, while
  // -2147483648 fits and comes back as 0x80000000.
  for (const Case& c : {Case{L"123", FALSE, TRUE, 123}, Case{L"  -45 ", TRUE, TRUE, static_cast<UINT>(-45)},
                        Case{L"12a", FALSE, TRUE, 12}, Case{L"x1", FALSE, FALSE, 0}, Case{L"", FALSE, FALSE, 0},
                        Case{L"4294967295", FALSE, TRUE, 4294967295u}, Case{L"4294967296", FALSE, FALSE, 0},
                        Case{L"2147483648", TRUE, FALSE, 0}, Case{L"-2147483648", TRUE, TRUE, 0x80000000u}}) {
    SCOPED_TRACE(testing::Message() << "\"" << c.text << "\"");
    SetDlgItemTextW(dialog, 1, c.text);
    // 7 is neither TRUE nor FALSE, so the check below also proves that the call wrote its verdict.
    BOOL ok = 7;
    EXPECT_EQ(GetDlgItemInt(dialog, 1, &ok, c.isSigned), c.value);
    EXPECT_EQ(ok, c.translated);
  }
  // The value passes through as unsigned 4294967289; the last argument, TRUE, has it written as
  // -7.
  EXPECT_TRUE(SetDlgItemInt(dialog, 1, static_cast<UINT>(-7), TRUE));
  wchar_t text[16];
  // The count leaves out the terminating null: two characters for "-7".
  EXPECT_EQ(GetDlgItemTextW(dialog, 1, text, 16), 2u);
  EXPECT_STREQ(text, L"-7");
  EXPECT_EQ(GetDlgItemTextW(dialog, 99, text, 16), 0u);
  // For a missing item the buffer is emptied, so the "-7" from the call before does not stay in
  // it.
  EXPECT_STREQ(text, L"");

  // The arguments are the first and last id of the group and the one to check; the others in that
  // range are cleared.
  EXPECT_TRUE(CheckRadioButton(dialog, 2, 4, 3));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 2), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 3), BST_CHECKED);
  EXPECT_TRUE(CheckRadioButton(dialog, 2, 4, 4));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 3), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dialog, 4), BST_CHECKED);
  EXPECT_TRUE(CheckDlgButton(dialog, 5, BST_INDETERMINATE));
  EXPECT_EQ(IsDlgButtonChecked(dialog, 5), BST_INDETERMINATE);
  EXPECT_EQ(SendDlgItemMessageW(dialog, 5, BM_GETCHECK, 0, 0), BST_INDETERMINATE);
  EXPECT_FALSE(CheckDlgButton(dialog, 99, BST_CHECKED));
  DestroyWindow(dialog);
}

}  // namespace

// The dialog manager scales a dialog moved onto a monitor of another DPI: it
// takes the rectangle the change suggests, where a plain window would not.
TEST(Dialogs, ADialogMovedToAMonitorOfAnotherDpiTakesTheSuggestedRectangle) {
  // The description of the displays is read once per process, so this test needs a process that
  // has not read it yet, and sets QMV_DISPLAYS before its first window.
  QMV_TEST_IN_OWN_PROCESS();
  const auto displays = qmv::testing::MakeTestDir("displays") / "displays.txt";
  std::ofstream(displays) << "monitor x=0 y=0 width=1600 height=1000 dpi=96 primary\n"
                             "monitor x=1600 y=0 width=3200 height=2000 dpi=192\n";
  setenv("QMV_DISPLAYS", displays.c_str(), 1);
  TemplateBuilder t(WS_POPUP, 0, 0, 100, 50);
  t.Add(0x80, L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 30, 40, 14);
  HWND dialog = CreateDialogIndirectParamW(nullptr, t.Get(), nullptr, nullptr, 0);
  ASSERT_TRUE(dialog);
  RECT before{};
  GetWindowRect(dialog, &before);
  // The dialog must start on the 96 DPI monitor, whose right edge is at 1600, or the move would
  // not change its DPI.
  ASSERT_LT(before.right, 1600);
  // x = 1700 lies on the second monitor. SWP_NOSIZE asks for no new size, so the growth checked
  // below comes from the change of DPI.
  SetWindowPos(dialog, nullptr, 1700, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT after{};
  GetWindowRect(dialog, &after);
  EXPECT_EQ(after.left, 1700);
  EXPECT_EQ(after.top, 100);
  // 192 / 96 = 2, so width and height double while the corner stays where the move put it.
  EXPECT_EQ(after.right - after.left, 2 * (before.right - before.left));
  EXPECT_EQ(after.bottom - after.top, 2 * (before.bottom - before.top));
  DestroyWindow(dialog);
}
