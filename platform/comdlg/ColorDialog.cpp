// ChooseColorW: the answer script's colour, or a dialog of basic and custom
// colour swatches with red, green and blue fields.
#include <algorithm>
#include <cwctype>
#include <string>

#include "platform/comdlg/CommonDialogs.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"
#include "platform/user/dialogs/answers.h"

namespace qmv::platform::comdlg {
namespace {

// Swatch identifiers run without gaps, 720 to 767 and 800 to 815, so subtracting the first one
// gives the index into the colour arrays.
constexpr int kBasicFirst = 720;   // 48 basic swatches
constexpr int kCustomFirst = 800;  // 16 custom swatches
constexpr int kRed = 706, kGreen = 707, kBlue = 708, kPreview = 709;

const COLORREF kBasic[48] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128),   RGB(128, 255, 255),
    RGB(0, 128, 255),   RGB(255, 128, 192), RGB(255, 128, 255), RGB(255, 0, 0),     RGB(255, 255, 0),
    RGB(128, 255, 0),   RGB(0, 255, 64),    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192),
    RGB(255, 0, 255),   RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128),
    RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),   RGB(128, 0, 0),
    RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),    RGB(0, 0, 255),     RGB(0, 0, 160),
    RGB(128, 0, 128),   RGB(128, 0, 255),   RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),
    RGB(0, 64, 64),     RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128),
    RGB(192, 192, 192), RGB(64, 0, 64),     RGB(255, 255, 255),
};

// Lives on ChooseColorW's stack while the modal dialog runs; the dialog keeps a pointer to it in
// DWLP_USER. `current` is the working choice and reaches the caller's structure only on OK.
struct Picker {
  CHOOSECOLORW* cc;
  COLORREF current;
  // Set while the program itself fills the number fields, so that PickerProc ignores the EN_CHANGE
  // messages this causes.
  bool updating = false;
};

// Maps a control to its colour: 722 gives kBasic[2], 803 the caller's fourth custom colour, or
// white if the caller gave no array. Other identifiers, the preview among them, get the current
// choice.
COLORREF SwatchColor(const Picker& p, int id) {
  if (id >= kBasicFirst && id < kBasicFirst + 48) return kBasic[id - kBasicFirst];
  if (id >= kCustomFirst && id < kCustomFirst + 16)
    return p.cc->lpCustColors ? p.cc->lpCustColors[id - kCustomFirst] : RGB(255, 255, 255);
  return p.current;
}

void ShowCurrent(HWND dialog, Picker& p) {
  // SetDlgItemInt raises EN_CHANGE before it returns. Without the flag, the first field set would
  // make PickerProc rebuild `current` from one new and two old values.
  p.updating = true;
  SetDlgItemInt(dialog, kRed, GetRValue(p.current), FALSE);
  SetDlgItemInt(dialog, kGreen, GetGValue(p.current), FALSE);
  SetDlgItemInt(dialog, kBlue, GetBValue(p.current), FALSE);
  p.updating = false;
  InvalidateRect(GetDlgItem(dialog, kPreview), nullptr, FALSE);
}

INT_PTR CALLBACK PickerProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer, so the messages that use it check it first.
  auto* p = reinterpret_cast<Picker*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      p = reinterpret_cast<Picker*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      for (int id : {kRed, kGreen, kBlue}) SendDlgItemMessageW(dialog, id, EM_LIMITTEXT, 3, 0);
      ShowCurrent(dialog, *p);
      return TRUE;
    case WM_DRAWITEM: {
      if (!p) return FALSE;
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      COLORREF color = SwatchColor(*p, static_cast<int>(dis->CtlID));
      HBRUSH brush = CreateSolidBrush(color);
      RECT r = dis->rcItem;
      // Paints from the outside in: face colour, a one-pixel frame, then the swatch. An item of 20
      // by 16 pixels gets an 18 by 14 frame around a 16 by 12 fill.
      FillRect(dis->hDC, &r, GetSysColorBrush(COLOR_3DFACE));
      InflateRect(&r, -1, -1);
      // Chosen is decided by colour and not by identifier, so swatches of the same colour are
      // highlighted together. The preview shows the current colour by definition and is left out.
      bool chosen = color == p->current && dis->CtlID != kPreview;
      FrameRect(dis->hDC, &r, GetSysColorBrush(chosen ? COLOR_HIGHLIGHT : COLOR_3DSHADOW));
      InflateRect(&r, -1, -1);
      FillRect(dis->hDC, &r, brush);
      DeleteObject(brush);
      if (dis->itemState & ODS_FOCUS) DrawFocusRect(dis->hDC, &dis->rcItem);
      // A dialog procedure hands the message's own result back through DWLP_MSGRESULT; returning
      // TRUE says the message was handled.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!p) return FALSE;
      int id = LOWORD(wParam);
      if (id == IDOK) {
        // Stored before EndDialog, because ChooseColorW reads rgbResult for the record once the
        // dialog returns. Cancel leaves the caller's value alone.
        p->cc->rgbResult = p->current;
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (HIWORD(wParam) == BN_CLICKED &&
          ((id >= kBasicFirst && id < kBasicFirst + 48) || (id >= kCustomFirst && id < kCustomFirst + 16))) {
        p->current = SwatchColor(*p, id);
        ShowCurrent(dialog, *p);
        // The highlight may move from any swatch to any other, so both groups are redrawn.
        for (int i = 0; i < 48; ++i) InvalidateRect(GetDlgItem(dialog, kBasicFirst + i), nullptr, FALSE);
        for (int i = 0; i < 16; ++i) InvalidateRect(GetDlgItem(dialog, kCustomFirst + i), nullptr, FALSE);
        return TRUE;
      }
      if ((id == kRed || id == kGreen || id == kBlue) && HIWORD(wParam) == EN_CHANGE && !p->updating) {
        auto part = [&](int field) {
          // Three digits allow up to 999, which is brought down to 255. An empty field reads as 0.
          return static_cast<BYTE>(std::min<UINT>(255, GetDlgItemInt(dialog, field, nullptr, FALSE)));
        };
        p->current = RGB(part(kRed), part(kGreen), part(kBlue));
        InvalidateRect(GetDlgItem(dialog, kPreview), nullptr, FALSE);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// "#RRGGBB" or "RRGGBB"; false for anything else.
bool ParseColor(std::wstring text, COLORREF* color) {
  // Works on its own copy of the text, so dropping the mark does not touch the caller's string.
  // The mark is optional, but exactly six hex digits must remain.
  if (!text.empty() && text[0] == L'#') text.erase(0, 1);
  if (text.size() != 6) return false;
  unsigned value = 0;
  for (wchar_t c : text) {
    if (!std::iswxdigit(static_cast<wint_t>(c))) return false;
    // Builds the number digit by digit, so "FF8000" becomes 0xFF8000 and splits into red 255,
    // green 128 and blue 0. `color` is written only when the whole text is valid.
    value = value * 16 +
            static_cast<unsigned>(std::iswdigit(static_cast<wint_t>(c)) ? c - L'0' : std::towlower(c) - L'a' + 10);
  }
  *color = RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  return true;
}

// Writes red first, as ParseColor reads it, although a COLORREF keeps red in its low byte. The 8
// characters hold the mark, six digits and the terminator.
std::wstring ColorText(COLORREF c) {
  wchar_t text[8];
  swprintf(text, 8, L"#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

}  // namespace
}  // namespace qmv::platform::comdlg

using namespace qmv::platform::comdlg;

// Tries an answer rule first, then cancels if nobody can be asked, and shows the dialog otherwise.
// Each of these three outcomes is recorded; a structure of the wrong size returns before that.
BOOL ChooseColorW(LPCHOOSECOLORW cc) {
  if (!HasDocumentedSize(cc)) return FALSE;
  COLORREF initial = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0);
  using qmv::platform::user::AnswerKind;
  qmv::platform::user::AnswerQuery query{AnswerKind::kColor, L"Color", ColorText(initial)};
  qmv::platform::user::Answer answer = qmv::platform::user::FindAnswer(query);
  if (answer.found && !answer.show) {
    COLORREF chosen;
    // The word "cancel" needs no test of its own to fail: it has six letters, but "n" is not a hex
    // digit. Only the record tells it from a malformed colour, and both return FALSE with error 0.
    if (!ParseColor(answer.value, &chosen)) {
      qmv::platform::user::RecordAnswer(
          query, answer.value == L"cancel" ? L"cancel" : answer.value + L" (refused: not #RRGGBB)", "rule");
      SetExtendedError(0);
      return FALSE;
    }
    cc->rgbResult = chosen;
    qmv::platform::user::RecordAnswer(query, ColorText(chosen), "rule");
    SetExtendedError(0);
    return TRUE;
  }
  // A rule that was found but asks for the dialog passes by here and shows it.
  if (!answer.found && qmv::platform::user::NobodyToAsk()) {
    qmv::platform::user::RecordAnswer(query, L"cancel", "default");
    SetExtendedError(0);
    return FALSE;
  }
  Picker picker{cc, initial};
  qmv::platform::user::dialogs::DialogTemplateWriter t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER,
                                                       0, 0, 226, 178, L"Color");
  t.Add(0x82, L"&Basic colors:", -1, SS_LEFT, 7, 5, 100, 8);
  // Eight swatches to a row: number 10 is in column 2 of row 1, at x = 7 + 28 = 35 and y = 15 + 11
  // = 26. Only the first of a group is a tab stop and starts the group, so the arrow keys move
  // within it.
  for (int i = 0; i < 48; ++i)
    t.Add(0x80, L"", static_cast<DWORD>(kBasicFirst + i), BS_OWNERDRAW | (i == 0 ? WS_TABSTOP | WS_GROUP : 0),
          static_cast<short>(7 + (i % 8) * 14), static_cast<short>(15 + (i / 8) * 11), 12, 9);
  t.Add(0x82, L"&Custom colors:", -1, SS_LEFT, 7, 84, 100, 8);
  for (int i = 0; i < 16; ++i)
    t.Add(0x80, L"", static_cast<DWORD>(kCustomFirst + i), BS_OWNERDRAW | (i == 0 ? WS_TABSTOP | WS_GROUP : 0),
          static_cast<short>(7 + (i % 8) * 14), static_cast<short>(94 + (i / 8) * 11), 12, 9);
  // The preview is disabled because it only displays; it is owner-drawn so that WM_DRAWITEM can
  // fill it.
  t.Add(0x80, L"", kPreview, BS_OWNERDRAW | WS_DISABLED, 130, 15, 89, 40)
      .Add(0x82, L"&Red:", -1, SS_RIGHT, 130, 62, 40, 8)
      .Add(0x81, L"", kRed, ES_NUMBER | WS_TABSTOP, 174, 60, 45, 12, WS_EX_CLIENTEDGE)
      .Add(0x82, L"&Green:", -1, SS_RIGHT, 130, 78, 40, 8)
      .Add(0x81, L"", kGreen, ES_NUMBER | WS_TABSTOP, 174, 76, 45, 12, WS_EX_CLIENTEDGE)
      .Add(0x82, L"Bl&ue:", -1, SS_RIGHT, 130, 94, 40, 8)
      .Add(0x81, L"", kBlue, ES_NUMBER | WS_TABSTOP, 174, 92, 45, 12, WS_EX_CLIENTEDGE)
      .Add(0x80, L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 110, 157, 53, 14)
      .Add(0x80, L"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 166, 157, 53, 14);
  INT_PTR result =
      DialogBoxIndirectParamW(nullptr, t.Get(), cc->hwndOwner, PickerProc, reinterpret_cast<LPARAM>(&picker));
  // -1 means that the dialog could not be run, which CommDlgExtendedError must tell apart from the
  // user's cancel, where the error is 0.
  if (result == -1) {
    SetExtendedError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  SetExtendedError(0);
  qmv::platform::user::RecordAnswer(query, result == IDOK ? ColorText(cc->rgbResult) : L"cancel", "user");
  return result == IDOK;
}
