// ChooseFontW: the answer script's font, or a dialog listing the font
// families the font engine knows (fontconfig's), their styles and sizes, with
// effects, a sample and the script.
#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/base/winbase.h"
#include "platform/comdlg/CommonDialogs.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"
#include "platform/user/dialogs/answers.h"

namespace qmv::platform::comdlg {
namespace {

// Sizes offered in the list, in whole points. CF_LIMITSIZE can hide some of them, and a size that
// is not listed, such as 13 or 10.5, can still be typed.
constexpr int kFontSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// The colours of the effects' colour list, as the system's font dialog names them.
const struct {
  // InitFontControls adds the colours in table order and ReadFontControls turns the chosen row
  // back into a colour by index, so the combo box must not sort them.
  COLORREF color;
  const wchar_t* name;
} kFontColors[] = {
    {RGB(0, 0, 0), L"Black"},       {RGB(128, 0, 0), L"Maroon"},    {RGB(0, 128, 0), L"Green"},
    {RGB(128, 128, 0), L"Olive"},   {RGB(0, 0, 128), L"Navy"},      {RGB(128, 0, 128), L"Purple"},
    {RGB(0, 128, 128), L"Teal"},    {RGB(128, 128, 128), L"Gray"},  {RGB(192, 192, 192), L"Silver"},
    {RGB(255, 0, 0), L"Red"},       {RGB(0, 255, 0), L"Lime"},      {RGB(255, 255, 0), L"Yellow"},
    {RGB(0, 0, 255), L"Blue"},      {RGB(255, 0, 255), L"Fuchsia"}, {RGB(0, 255, 255), L"Aqua"},
    {RGB(255, 255, 255), L"White"},
};

// The index is 2 for bold plus 1 for italic, so bold italic is 3. The style functions below share
// this numbering, and changing the order here would change what they mean.
const wchar_t* const kFontStyleNames[4] = {L"Regular", L"Italic", L"Bold", L"Bold Italic"};

std::wstring LowerFaceText(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return s;
}

std::wstring TrimFontText(const std::wstring& s) {
  const size_t a = s.find_first_not_of(L" \t");
  // Text of nothing but blanks and tabs has no first character to keep. Without this return,
  // substr would throw for a start beyond the end.
  if (a == std::wstring::npos) return L"";
  return s.substr(a, s.find_last_not_of(L" \t") - a + 1);
}

// What the dialog shows and returns.
struct FontChoice {
  std::wstring face;
  int tenths = 0;  // 0: no size
  bool bold = false, italic = false, underline = false, strikeOut = false;
  COLORREF color = RGB(0, 0, 0);
  BYTE charSet = DEFAULT_CHARSET;
};

// Carried through the enumeration by its LPARAM: the caller's flags go in, the names of the
// families come out.
struct FontFamilyList {
  DWORD flags = 0;
  std::vector<std::wstring> names;
};

int CALLBACK CollectFontFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM param) {
  auto* list = reinterpret_cast<FontFamilyList*>(param);
  // The low two bits of lfPitchAndFamily hold the pitch. A family that is skipped returns 1 like
  // the others, because 0 would stop the enumeration.
  if ((list->flags & CF_FIXEDPITCHONLY) && (lf->lfPitchAndFamily & 3) != FIXED_PITCH) return 1;
  list->names.emplace_back(lf->lfFaceName);
  return 1;
}

// Lists the families once each, in alphabetical order without regard to case. The enumeration can
// report one name several times, for example once for each character set.
std::vector<std::wstring> ListFontFamilies(HDC dc, DWORD flags) {
  FontFamilyList list{flags, {}};
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &all, CollectFontFamily, reinterpret_cast<LPARAM>(&list), 0);
  std::sort(list.names.begin(), list.names.end(),
            [](const std::wstring& a, const std::wstring& b) { return LowerFaceText(a) < LowerFaceText(b); });
  // std::unique removes only neighbours, so it has to use the same folded comparison as the sort.
  // "Arial" and "arial" end up side by side and leave one entry.
  list.names.erase(
      std::unique(list.names.begin(), list.names.end(),
                  [](const std::wstring& a, const std::wstring& b) { return LowerFaceText(a) == LowerFaceText(b); }),
      list.names.end());
  return list.names;
}

// Compares without regard to case or outer blanks and returns an index into families, which is
// also the row in the font list, or -1 when the face is not there.
int FindFontFamily(const std::vector<std::wstring>& families, const std::wstring& face) {
  const std::wstring wanted = LowerFaceText(TrimFontText(face));
  for (size_t i = 0; i < families.size(); ++i)
    if (LowerFaceText(families[i]) == wanted) return static_cast<int>(i);
  return -1;
}

int CALLBACK CollectFontStyle(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM param) {
  auto* present = reinterpret_cast<bool*>(param);
  // Weights from FW_SEMIBOLD up count as bold, so a face of weight 700 with the italic flag marks
  // index 3. Several weights can mark the same entry.
  present[(lf->lfWeight >= FW_SEMIBOLD ? 2 : 0) + (lf->lfItalic ? 1 : 0)] = true;
  return 1;
}

// The styles the face offers (index 0 regular, 1 italic, 2 bold, 3 bold
// italic); the ones the engine makes up from another style unless the
// caller forbids simulations.
std::vector<int> ListFontStyles(HDC dc, const std::wstring& face, DWORD flags) {
  bool present[4] = {};
  LOGFONTW one{};
  one.lfCharSet = DEFAULT_CHARSET;
  // The structure was zeroed and one character is left over, so the name is ended by a null even
  // when a longer one is cut.
  std::wcsncpy(one.lfFaceName, face.c_str(), LF_FACESIZE - 1);
  EnumFontFamiliesExW(dc, &one, CollectFontStyle, reinterpret_cast<LPARAM>(present), 0);
  std::vector<int> styles;
  // When simulations are allowed, one real style is enough to offer all four. A face with only a
  // regular style then gives 0 to 3, but just 0 with CF_NOSIMULATIONS. A face the enumeration does
  // not know gives none in either case.
  const bool any = present[0] || present[1] || present[2] || present[3];
  for (int i = 0; i < 4; ++i)
    if (present[i] || (!(flags & CF_NOSIMULATIONS) && any)) styles.push_back(i);
  return styles;
}

// Falls back to 96 without a device context or with a useless answer. The result must be positive,
// because InitialFontChoice divides by it.
int FontDpi(HDC dc) {
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : 96;
}

// Turns 120 into "12" and 105 into "10.5", the forms ParseFontSize reads back.
std::wstring FontSizeText(int tenths) {
  wchar_t text[16];
  if (tenths % 10)
    swprintf(text, 16, L"%d.%d", tenths / 10, tenths % 10);
  else
    swprintf(text, 16, L"%d", tenths / 10);
  return text;
}

// "12", "10.5": tenths of a point; 0 for anything else.
int ParseFontSize(const std::wstring& raw) {
  const std::wstring text = TrimFontText(raw);
  // The limit of six characters also keeps the arithmetic in range: 999999 times 10 still fits an
  // int.
  if (text.empty() || text.size() > 6) return 0;
  int whole = 0, tenth = 0;
  size_t i = 0;
  // For "10.5" the digits give 10 and stop at the dot, exactly one digit must follow, and the
  // result is 105. "10.", ".5" and "10.55" give 0, which the callers take as no valid size.
  for (; i < text.size() && std::iswdigit(static_cast<wint_t>(text[i])); ++i) whole = whole * 10 + (text[i] - L'0');
  if (i == 0) return 0;
  if (i < text.size()) {
    if (text[i] != L'.' || i + 2 != text.size() || !std::iswdigit(static_cast<wint_t>(text[i + 1]))) return 0;
    tenth = text[i + 1] - L'0';
  }
  return whole * 10 + tenth;
}

// Writes the choice in the form ParseFontAnswer reads, such as "Arial, 12, bold". It serves as the
// query's text and as the recorded answer.
std::wstring DescribeFont(const FontChoice& c) {
  std::wstring text = c.face + L", " + (c.tenths ? FontSizeText(c.tenths) : L"");
  if (c.bold) text += L", bold";
  if (c.italic) text += L", italic";
  if (c.underline) text += L", underline";
  if (c.strikeOut) text += L", strikeout";
  return text;
}

// Without CF_INITTOLOGFONTSTRUCT the dialog starts with no face and no size, so OK is refused
// until both are given. The colour is taken from the caller only with CF_EFFECTS.
FontChoice InitialFontChoice(const CHOOSEFONTW& cf, int dpi) {
  FontChoice c;
  if (cf.Flags & CF_EFFECTS) c.color = cf.rgbColors;
  if (!(cf.Flags & CF_INITTOLOGFONTSTRUCT) || !cf.lpLogFont) return c;
  const LOGFONTW& lf = *cf.lpLogFont;
  // The length is bounded because a face name that fills the whole array may have no null at its
  // end.
  c.face = std::wstring(lf.lfFaceName, wcsnlen(lf.lfFaceName, LF_FACESIZE));
  // A height of 0 leaves the choice without a size. Negative and positive heights are converted
  // alike, by their magnitude.
  if (lf.lfHeight != 0) {
    // Whole points, as the size list offers them.
    const int tenths = MulDiv(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight, 720, dpi);
    // 720 is 72 points to the inch, in tenths. A height of -16 at 96 dpi gives 120, or 12 points;
    // -13 gives 98, which is rounded to 100, or 10 points. The smallest result is one point.
    c.tenths = std::max(10, (tenths + 5) / 10 * 10);
  }
  c.bold = lf.lfWeight >= FW_SEMIBOLD;
  c.italic = lf.lfItalic != 0;
  c.underline = lf.lfUnderline != 0;
  c.strikeOut = lf.lfStrikeOut != 0;
  c.charSet = lf.lfCharSet;
  return c;
}

void ChoiceToLogFont(const FontChoice& c, int dpi, LOGFONTW& lf) {
  // The whole structure is replaced, so nothing of the caller's earlier font remains. The zeroes
  // also end the face name copied at the bottom.
  lf = LOGFONTW{};
  // A negative height asks for the height of the characters without their internal leading. 12
  // points at 96 dpi give 120 * 96 / 720 = 16, stored as -16.
  lf.lfHeight = -MulDiv(c.tenths, dpi, 720);
  lf.lfWeight = c.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = c.italic ? 1 : 0;
  lf.lfUnderline = c.underline ? 1 : 0;
  lf.lfStrikeOut = c.strikeOut ? 1 : 0;
  // A character set the caller passed in is kept; the unspecific default is replaced by a definite
  // one.
  lf.lfCharSet = c.charSet == DEFAULT_CHARSET ? ANSI_CHARSET : c.charSet;
  lf.lfOutPrecision = OUT_STROKE_PRECIS;
  lf.lfClipPrecision = CLIP_STROKE_PRECIS;
  lf.lfQuality = DRAFT_QUALITY;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  std::wcsncpy(lf.lfFaceName, c.face.c_str(), LF_FACESIZE - 1);
}

// Writes the choice where the caller asked for it.
void DeliverFont(CHOOSEFONTW& cf, const FontChoice& c, int dpi) {
  // Called only after FontRefusal has accepted the choice. lpLogFont was tested by ChooseFontW, so
  // it can be written through here.
  ChoiceToLogFont(c, dpi, *cf.lpLogFont);
  // iPointSize is in tenths of a point, the unit tenths already has, so 12 points are stored as
  // 120.
  cf.iPointSize = c.tenths;
  cf.nFontType = static_cast<WORD>(SCREEN_FONTTYPE | (c.bold ? BOLD_FONTTYPE : REGULAR_FONTTYPE) |
                                   (c.italic ? ITALIC_FONTTYPE : 0));
  if (cf.Flags & CF_EFFECTS) cf.rgbColors = c.color;
  if ((cf.Flags & CF_USESTYLE) && cf.lpszStyle) {
    // The caller's buffer holds LF_FACESIZE characters.
    std::wcsncpy(cf.lpszStyle, kFontStyleNames[(c.bold ? 2 : 0) + (c.italic ? 1 : 0)], LF_FACESIZE - 1);
    cf.lpszStyle[LF_FACESIZE - 1] = 0;
  }
}

// Why the dialog would refuse the choice; empty when it takes it.
std::wstring FontRefusal(const CHOOSEFONTW& cf, const std::vector<std::wstring>& families, const FontChoice& c) {
  // Without CF_FORCEFONTEXIST any name that is not empty is accepted, listed or not.
  if (c.face.empty() || ((cf.Flags & CF_FORCEFONTEXIST) && FindFontFamily(families, c.face) < 0))
    return L"There is no font with that name.\nChoose a font from the list of fonts.";
  // The dialog puts the focus on the size field when the reason starts with "Size", so the reasons
  // about the size must keep that first word.
  if (c.tenths <= 0) return L"Size must be a number.";
  // The limits are in whole points and the choice in tenths. With a maximum of 10, a size of 10.5
  // is compared as 105 against 100 and refused.
  if ((cf.Flags & CF_LIMITSIZE) && (c.tenths < cf.nSizeMin * 10 || c.tenths > cf.nSizeMax * 10)) {
    wchar_t text[64];
    swprintf(text, 64, L"Size must be between %d and %d points.", cf.nSizeMin, cf.nSizeMax);
    return text;
  }
  return L"";
}

// "Face, 12, bold, italic": false for an answer that names no font.
// Without CF_EFFECTS the effects stay as the caller gave them.
bool ParseFontAnswer(const std::wstring& answer, DWORD flags, const std::vector<std::wstring>& families,
                     FontChoice& c) {
  std::vector<std::wstring> parts;
  size_t from = 0;
  for (;;) {
    // Cuts at every comma and trims each part: "Arial, 12, bold" gives "Arial", "12" and "bold".
    // The last part has no comma behind it, which ends the loop.
    const size_t comma = answer.find(L',', from);
    parts.push_back(TrimFontText(answer.substr(from, comma == std::wstring::npos ? std::wstring::npos : comma - from)));
    if (comma == std::wstring::npos) break;
    from = comma + 1;
  }
  if (parts.empty() || parts[0].empty()) return false;
  const int listed = FindFontFamily(families, parts[0]);
  // A listed face takes the spelling of the list. An unknown one is kept as written and left to
  // FontRefusal, which knows whether the caller insists on existing fonts.
  c.face = listed >= 0 ? families[static_cast<size_t>(listed)] : parts[0];
  // Bold and italic start from nothing, so an answer that does not name them turns them off. The
  // size is not reset: "Arial" alone keeps the size the caller started with.
  c.bold = c.italic = false;
  const bool effects = (flags & CF_EFFECTS) != 0;
  if (effects) c.underline = c.strikeOut = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::wstring word = LowerFaceText(parts[i]);
    if (word == L"bold") {
      c.bold = true;
    } else if (word == L"italic") {
      c.italic = true;
    } else if (word == L"underline") {
      // Without CF_EFFECTS the word is accepted but changes nothing, so one rule can serve callers
      // with and without effects.
      c.underline = c.underline || effects;
    } else if (word == L"strikeout") {
      c.strikeOut = c.strikeOut || effects;
    } else if (word != L"regular") {
      // Any word not known above has to be a size; otherwise the whole answer is rejected. c may
      // be partly changed by then, which does no harm because ChooseFontW passes a copy.
      c.tenths = ParseFontSize(word);
      if (c.tenths <= 0) return false;
    }
  }
  return true;
}

// --- The shown dialog ---

struct FontPicker {
  CHOOSEFONTW* cf;
  // Borrowed from ChooseFontW, which keeps it until the dialog has closed. The styles of each
  // newly chosen face are enumerated with it.
  HDC dc;
  int dpi;
  std::vector<std::wstring> families;
  // Maps a row of the style list to a style number. With only regular and bold present it holds 0
  // and 2, so row 1 means bold.
  std::vector<int> styles;  // of the chosen face
  FontChoice choice;
  // Owned by the dialog: the font the sample control draws with, deleted when another replaces it
  // and when the dialog is destroyed.
  HFONT sample = nullptr;
  // True while the dialog changes its own controls. The notifications this causes are then kept
  // from the hook and from the handlers for the lists.
  bool filling = false;
};

// Returns 0 when there is no hook, the same as a hook that leaves the message to the dialog.
UINT_PTR CallFontHook(const FontPicker& p, HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!(p.cf->Flags & CF_ENABLEHOOK) || !p.cf->lpfnHook) return 0;
  return p.cf->lpfnHook(dialog, msg, wParam, lParam);
}

std::wstring FontItemText(HWND dialog, int id) {
  wchar_t text[LF_FACESIZE * 2] = {};
  GetDlgItemTextW(dialog, id, text, static_cast<int>(std::size(text)));
  return text;
}

void ShowFontSample(HWND dialog, FontPicker& p) {
  LOGFONTW lf;
  // Works on a copy, so that the 10 points shown while no valid size is entered do not become the
  // user's choice.
  FontChoice shown = p.choice;
  if (shown.tenths <= 0) shown.tenths = 100;
  // The sample shows the points on the dialog's own monitor; the choice the
  // caller gets stays in the units of its device.
  const UINT windowDpi = GetDpiForWindow(dialog);
  ChoiceToLogFont(shown, windowDpi ? static_cast<int>(windowDpi) : p.dpi, lf);
  HFONT font = CreateFontIndirectW(&lf);
  // The control gets the new font before the old one is deleted, because it draws with the handle
  // it was given and does not own it.
  SendDlgItemMessageW(dialog, stc5, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (p.sample) DeleteObject(p.sample);
  p.sample = font;
}

// Lists the styles of the chosen face and selects the wanted one again if the face has it.
// Otherwise nothing is selected, and bold and italic stay in the choice, so the style returns with
// a face that offers it.
void FillFontStyles(HWND dialog, FontPicker& p) {
  p.styles = ListFontStyles(p.dc, p.choice.face, p.cf->Flags);
  SendDlgItemMessageW(dialog, cmb2, CB_RESETCONTENT, 0, 0);
  int selected = -1;
  const int wanted = (p.choice.bold ? 2 : 0) + (p.choice.italic ? 1 : 0);
  for (size_t i = 0; i < p.styles.size(); ++i) {
    SendDlgItemMessageW(dialog, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kFontStyleNames[p.styles[i]]));
    if (p.styles[i] == wanted) selected = static_cast<int>(i);
  }
  SendDlgItemMessageW(dialog, cmb2, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

void FillFontSizes(HWND dialog, const FontPicker& p) {
  SendDlgItemMessageW(dialog, cmb3, CB_RESETCONTENT, 0, 0);
  for (int size : kFontSizes) {
    if ((p.cf->Flags & CF_LIMITSIZE) && (size < p.cf->nSizeMin || size > p.cf->nSizeMax)) continue;
    SendDlgItemMessageW(dialog, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FontSizeText(size * 10).c_str()));
  }
}

// The controls into the choice (the face and size as typed).
void ReadFontControls(HWND dialog, FontPicker& p) {
  // An invalid size is read as 0 and reported only on OK, so half-typed text does not bring up a
  // message.
  p.choice.face = TrimFontText(FontItemText(dialog, cmb1));
  p.choice.tenths = ParseFontSize(FontItemText(dialog, cmb3));
  const LRESULT style = SendDlgItemMessageW(dialog, cmb2, CB_GETCURSEL, 0, 0);
  // With no style selected, bold and italic keep their values. So does the colour below, which
  // lets a caller's colour that is not in the table pass through unchanged.
  if (style >= 0 && static_cast<size_t>(style) < p.styles.size()) {
    // Undoes the numbering of the styles: 3 is bold and italic, 2 is bold, 1 is italic, 0 is
    // neither.
    p.choice.bold = p.styles[static_cast<size_t>(style)] >= 2;
    p.choice.italic = p.styles[static_cast<size_t>(style)] % 2 == 1;
  }
  if (p.cf->Flags & CF_EFFECTS) {
    p.choice.underline = IsDlgButtonChecked(dialog, chx2) == BST_CHECKED;
    p.choice.strikeOut = IsDlgButtonChecked(dialog, chx1) == BST_CHECKED;
    const LRESULT color = SendDlgItemMessageW(dialog, cmb4, CB_GETCURSEL, 0, 0);
    if (color >= 0 && static_cast<size_t>(color) < std::size(kFontColors))
      p.choice.color = kFontColors[static_cast<size_t>(color)].color;
  }
}

void InitFontControls(HWND dialog, FontPicker& p) {
  p.filling = true;
  for (const auto& name : p.families)
    SendDlgItemMessageW(dialog, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  const int family = FindFontFamily(p.families, p.choice.face);
  if (family >= 0) p.choice.face = p.families[static_cast<size_t>(family)];
  if (!(p.cf->Flags & CF_NOFACESEL)) {
    // For a face that is not listed this selects row -1, which also empties the edit field. The
    // text therefore has to be set afterwards.
    SendDlgItemMessageW(dialog, cmb1, CB_SETCURSEL, static_cast<WPARAM>(family), 0);
    SetDlgItemTextW(dialog, cmb1, p.choice.face.c_str());
  }
  FillFontStyles(dialog, p);
  // Has to follow FillFontStyles, which has just selected a style.
  if (p.cf->Flags & CF_NOSTYLESEL) SendDlgItemMessageW(dialog, cmb2, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  FillFontSizes(dialog, p);
  if (!(p.cf->Flags & CF_NOSIZESEL) && p.choice.tenths > 0) {
    const std::wstring size = FontSizeText(p.choice.tenths);
    const LRESULT at = SendDlgItemMessageW(dialog, cmb3, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                           reinterpret_cast<LPARAM>(size.c_str()));
    // A size that is not in the list, such as 13, clears the selection and is then shown by the
    // text set on the next line.
    SendDlgItemMessageW(dialog, cmb3, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    SetDlgItemTextW(dialog, cmb3, size.c_str());
  }
  if (p.cf->Flags & CF_EFFECTS) {
    CheckDlgButton(dialog, chx1, p.choice.strikeOut ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, chx2, p.choice.underline ? BST_CHECKED : BST_UNCHECKED);
    int selected = -1;
    for (size_t i = 0; i < std::size(kFontColors); ++i) {
      SendDlgItemMessageW(dialog, cmb4, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kFontColors[i].name));
      if (kFontColors[i].color == p.choice.color) selected = static_cast<int>(i);
    }
    SendDlgItemMessageW(dialog, cmb4, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  }
  // The font engine names every face's script Western.
  SendDlgItemMessageW(dialog, cmb5, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Western"));
  SendDlgItemMessageW(dialog, cmb5, CB_SETCURSEL, 0, 0);
  if (p.cf->Flags & CF_NOSCRIPTSEL) EnableWindow(GetDlgItem(dialog, cmb5), FALSE);
  p.filling = false;
  ShowFontSample(dialog, p);
}

INT_PTR CALLBACK FontPickerProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored the pointer; messages that arrive before that are left to
  // the default handling.
  auto* p = reinterpret_cast<FontPicker*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    p = reinterpret_cast<FontPicker*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    InitFontControls(dialog, *p);
    // The hook hears WM_INITDIALOG with the caller's structure, and its
    // answer decides the focus.
    if ((p->cf->Flags & CF_ENABLEHOOK) && p->cf->lpfnHook)
      return static_cast<INT_PTR>(p->cf->lpfnHook(dialog, msg, wParam, reinterpret_cast<LPARAM>(p->cf)));
    return TRUE;
  }
  if (!p) return FALSE;
  // Comes before the call to the hook, so the font is freed even if the hook handles WM_DESTROY.
  // The control lets go of it before it is deleted.
  if (msg == WM_DESTROY && p->sample) {
    SendDlgItemMessageW(dialog, stc5, WM_SETFONT, 0, FALSE);
    DeleteObject(p->sample);
    p->sample = nullptr;
  }
  // The hook hears the dialog once it is set up, before the dialog itself.
  if (!p->filling)
    if (UINT_PTR handled = CallFontHook(*p, dialog, msg, wParam, lParam)) return static_cast<INT_PTR>(handled);
  // Reached only when the hook returned 0 or was not called. A hook can thus take over any message
  // that gets this far, the OK button included.
  switch (msg) {
    case WM_CHOOSEFONT_GETLOGFONT: {
      // Reads the controls into a copy, so that a question from the hook does not change the
      // dialog's own choice. The height comes out in the caller's device units, not the monitor's.
      FontPicker shown = *p;
      shown.sample = nullptr;
      ReadFontControls(dialog, shown);
      if (lParam) ChoiceToLogFont(shown.choice, p->dpi, *reinterpret_cast<LOGFONTW*>(lParam));
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      if (id == IDOK) {
        ReadFontControls(dialog, *p);
        // A name typed in another case is replaced by its spelling in the list before it is
        // checked and returned.
        const int family = FindFontFamily(p->families, p->choice.face);
        if (family >= 0) p->choice.face = p->families[static_cast<size_t>(family)];
        const std::wstring refusal = FontRefusal(*p->cf, p->families, p->choice);
        if (!refusal.empty()) {
          MessageBoxW(dialog, refusal.c_str(), L"Font", MB_OK | MB_ICONWARNING);
          SetFocus(GetDlgItem(dialog, refusal.find(L"Size") == 0 ? cmb3 : cmb1));
          return TRUE;
        }
        // The caller's structure is written here alone, after the checks, so Cancel leaves it as
        // it was.
        DeliverFont(*p->cf, p->choice, p->dpi);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      if (p->filling) return FALSE;
      if (id == cmb1 && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        // On CBN_SELCHANGE the edit field may still hold the previous text, so the face is taken
        // from the list by its row. For typing, the text of the field counts.
        const LRESULT at = SendDlgItemMessageW(dialog, cmb1, CB_GETCURSEL, 0, 0);
        std::wstring face = FontItemText(dialog, cmb1);
        if (code == CBN_SELCHANGE && at >= 0 && static_cast<size_t>(at) < p->families.size())
          face = p->families[static_cast<size_t>(at)];
        // The controls are read before the styles are refilled, since the selected style row still
        // refers to the old face's entries in p->styles.
        ReadFontControls(dialog, *p);
        p->choice.face = TrimFontText(face);
        p->filling = true;
        FillFontStyles(dialog, *p);
        p->filling = false;
        ShowFontSample(dialog, *p);
        return TRUE;
      }
      if (((id == cmb2 || id == cmb3 || id == cmb4) && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) ||
          ((id == chx1 || id == chx2) && code == BN_CLICKED)) {
        // The new size is copied into the edit field by hand, because ReadFontControls reads that
        // text and it may not yet show the chosen row.
        if (id == cmb3 && code == CBN_SELCHANGE) {
          const LRESULT at = SendDlgItemMessageW(dialog, cmb3, CB_GETCURSEL, 0, 0);
          wchar_t size[16] = {};
          if (at >= 0)
            SendDlgItemMessageW(dialog, cmb3, CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(size));
          SetDlgItemTextW(dialog, cmb3, size);
        }
        ReadFontControls(dialog, *p);
        ShowFontSample(dialog, *p);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

const DLGTEMPLATE* BuildFontTemplate(qmv::platform::user::dialogs::DialogTemplateWriter& t, DWORD flags) {
  // CBS_SORT is left out on purpose of the code that uses these lists: rows are read back as
  // indexes into families and styles.
  const DWORD list = CBS_SIMPLE | CBS_AUTOHSCROLL | CBS_DISABLENOSCROLL | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
  t.Add(0x82, L"&Font:", stc1, SS_LEFT, 7, 7, 98, 9)
      .Add(0x85, L"", cmb1, list | WS_GROUP, 7, 17, 98, 76)
      .Add(0x82, L"Font st&yle:", stc2, SS_LEFT, 110, 7, 74, 9)
      .Add(0x85, L"", cmb2, list, 110, 17, 74, 76)
      .Add(0x82, L"&Size:", stc3, SS_LEFT, 189, 7, 36, 9)
      .Add(0x85, L"", cmb3, list, 189, 17, 36, 76)
      .Add(0x80, L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 231, 17, 50, 14)
      .Add(0x80, L"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 231, 34, 50, 14);
  if (flags & CF_APPLY) t.Add(0x80, L"&Apply", psh3, BS_PUSHBUTTON | WS_TABSTOP, 231, 51, 50, 14);
  // The colour list and both check boxes exist only with CF_EFFECTS, so the functions that touch
  // them test the same flag.
  if (flags & CF_EFFECTS) {
    t.Add(0x80, L"Effects", grp1, BS_GROUPBOX | WS_GROUP, 7, 97, 98, 72)
        .Add(0x80, L"Stri&keout", chx1, BS_AUTOCHECKBOX | WS_TABSTOP, 13, 109, 80, 10)
        .Add(0x80, L"&Underline", chx2, BS_AUTOCHECKBOX | WS_TABSTOP, 13, 122, 80, 10)
        .Add(0x82, L"&Color:", stc4, SS_LEFT, 13, 136, 80, 9)
        .Add(0x85, L"", cmb4, CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, 13, 147, 82, 100);
  }
  t.Add(0x80, L"Sample", grp2, BS_GROUPBOX | WS_GROUP, 110, 97, 115, 43)
      .Add(0x82, L"AaBbYyZz", stc5, SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 116, 106, 103, 30)
      .Add(0x82, L"Sc&ript:", stc7, SS_LEFT, 110, 147, 115, 9)
      .Add(0x85, L"", cmb5, CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, 110, 157, 115, 30);
  return t.Get();
}

}  // namespace
}  // namespace qmv::platform::comdlg

using namespace qmv::platform::comdlg;

BOOL ChooseFontW(LPCHOOSEFONTW cf) {
  if (!HasDocumentedSize(cf)) return FALSE;
  if (!cf->lpLogFont) {
    SetExtendedError(CDERR_INITIALIZATION);
    return FALSE;
  }
  if (cf->Flags & (CF_ENABLETEMPLATE | CF_ENABLETEMPLATEHANDLE)) {
    // Templates of the caller's own are not laid out here.
    SetExtendedError(CDERR_NOTEMPLATE);
    return FALSE;
  }
  // The checks on the structure come before a device context is fetched, so these returns have
  // nothing to release.
  if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin) {
    SetExtendedError(CFERR_MAXLESSTHANMIN);
    return FALSE;
  }
  // Only printer fonts with a context supplied use the caller's device, whose resolution then sets
  // the units of lfHeight. In all other cases the screen's is used.
  const bool printer = (cf->Flags & CF_PRINTERFONTS) && cf->hDC;
  HDC dc = printer ? cf->hDC : GetDC(nullptr);
  struct ScreenDc {
    HDC dc;
    bool own;
    // Releases the screen's context on every return below, and leaves a printer context to the
    // caller it belongs to.
    ~ScreenDc() {
      if (own && dc) ReleaseDC(nullptr, dc);
    }
  } screen{dc, !printer};
  const int dpi = FontDpi(dc);
  const std::vector<std::wstring> families = ListFontFamilies(dc, cf->Flags);
  if (families.empty()) {
    SetExtendedError(CFERR_NOFONTS);
    return FALSE;
  }
  FontChoice initial = InitialFontChoice(*cf, dpi);

  using qmv::platform::user::AnswerKind;
  qmv::platform::user::AnswerQuery query{AnswerKind::kFont, L"Font", DescribeFont(initial)};
  qmv::platform::user::Answer answer = qmv::platform::user::FindAnswer(query);
  if (answer.found && !answer.show) {
    FontChoice chosen = initial;
    if (answer.value == L"cancel") {
      qmv::platform::user::RecordAnswer(query, L"cancel", "rule");
      SetExtendedError(0);
      return FALSE;
    }
    // Starts as the reason for an answer that cannot be read. Once it has been parsed,
    // FontRefusal's verdict takes its place, and an empty string means accepted.
    std::wstring refusal = L"not \"Face, points\"";
    if (ParseFontAnswer(answer.value, cf->Flags, families, chosen)) refusal = FontRefusal(*cf, families, chosen);
    if (!refusal.empty()) {
      // Only the first line of a reason goes into the record. A reason without a line break gives
      // npos, and substr then takes all of it.
      const size_t line = refusal.find(L'\n');
      qmv::platform::user::RecordAnswer(query, answer.value + L" (refused: " + refusal.substr(0, line) + L")", "rule");
      SetExtendedError(0);
      return FALSE;
    }
    DeliverFont(*cf, chosen, dpi);
    qmv::platform::user::RecordAnswer(query, DescribeFont(chosen), "rule");
    SetExtendedError(0);
    return TRUE;
  }
  if (!answer.found && qmv::platform::user::NobodyToAsk()) {
    qmv::platform::user::RecordAnswer(query, L"cancel", "default");
    SetExtendedError(0);
    return FALSE;
  }
  // The values follow the order of FontPicker's members; sample and filling keep their defaults.
  // The picker stays on this stack frame while the modal dialog uses it.
  FontPicker picker{cf, dc, dpi, families, {}, initial};
  qmv::platform::user::dialogs::DialogTemplateWriter t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER,
                                                       0, 0, 288, 176, L"Font");
  const INT_PTR result = DialogBoxIndirectParamW(nullptr, BuildFontTemplate(t, cf->Flags), cf->hwndOwner,
                                                 FontPickerProc, reinterpret_cast<LPARAM>(&picker));
  if (result == -1) {
    SetExtendedError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  SetExtendedError(0);
  // On OK the picker's choice is the one just delivered, read from the controls and with the
  // listed spelling of the face.
  qmv::platform::user::RecordAnswer(query, result == IDOK ? DescribeFont(picker.choice) : L"cancel", "user");
  return result == IDOK;
}
