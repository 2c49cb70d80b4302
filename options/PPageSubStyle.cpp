/*
 * Edits one subtitle style by turning its fields into control values and, on Apply, turning them
 * back. The constructor takes the style from the settings, OnInitDialog() spreads it over the
 * controls and remembers in m_shown what they show, and OnApply() writes fields the controls may
 * round only where they differ from that. Fonts and colours take another path: their dialogs
 * change `style` at once, while the settings still wait for Apply. The stored default style is
 * replaced only when editsDefaultStyle is set; the language hint and the libass choice do not
 * depend on it.
 */
#include "options/PPageSubStyle.h"

#include <cstring>
#include <iterator>

#include "app/VendrakeApp.h"
#include "common/LanguageCodes.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/comdlg/commdlg.h"
#include "platform/mfc/afxdlgs.h"
#include "subtitles/text/StyleString.h"

IMPLEMENT_DYNAMIC(CPPageSubStyle, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageSubStyle, CQMVThemePPageBase)
ON_BN_CLICKED(IDC_SS_FONT, &CPPageSubStyle::OnChooseFont)
ON_CONTROL_RANGE(BN_CLICKED, IDC_SS_COLOR_PRIMARY, IDC_SS_COLOR_SHADOW, &CPPageSubStyle::OnChooseColor)
ON_BN_CLICKED(IDC_SS_LINK_ALPHA, &CPPageSubStyle::OnLinkAlphaClicked)
ON_WM_HSCROLL()
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CPPageSubStyle::OnToolTipNotify)
END_MESSAGE_MAP()

namespace {

// `value` is the number that both the style's charSet and LOGFONT's lfCharSet carry. It travels as
// the combo item's data, so the order of the table has no meaning to the rest of the page.
struct SubtitleCharSet {
  const wchar_t* name;
  BYTE value;
};
constexpr SubtitleCharSet kSubtitleCharSets[] = {
    {L"ANSI", 0},     {L"DEFAULT", 1},       {L"SHIFTJIS", 128}, {L"HANGUL", 129},
    {L"GB2312", 134}, {L"CHINESEBIG5", 136}, {L"JOHAB", 130},    {L"HEBREW", 177},
    {L"ARABIC", 178}, {L"GREEK", 161},       {L"TURKISH", 162},  {L"VIETNAMESE", 163},
    {L"THAI", 222},   {L"EASTEUROPE", 238},  {L"RUSSIAN", 204},  {L"BALTIC", 186},
};

// Each code must stay two letters long: the match with the stored hint compares three characters,
// the last being the terminator.
constexpr const char* kLanguageCodes[] = {
    "aa", "ab", "af", "ak", "am", "an", "ar", "as", "av", "ay", "az", "ba", "be", "bg", "bi", "bm", "bn", "bo", "br",
    "bs", "ca", "ce", "ch", "co", "cr", "cs", "cu", "cv", "cy", "da", "de", "dv", "dz", "ee", "el", "en", "eo", "es",
    "et", "eu", "fa", "ff", "fi", "fj", "fo", "fr", "fy", "ga", "gd", "gl", "gn", "gu", "gv", "ha", "he", "hi", "ho",
    "hr", "ht", "hu", "hy", "hz", "ia", "id", "ie", "ig", "ii", "ik", "io", "is", "it", "iu", "ja", "jv", "ka", "kg",
    "ki", "kj", "kk", "kl", "km", "kn", "ko", "kr", "ks", "ku", "kv", "kw", "ky", "la", "lb", "lg", "li", "ln", "lo",
    "lt", "lu", "lv", "mg", "mh", "mi", "mk", "ml", "mn", "mr", "ms", "mt", "my", "na", "nb", "nd", "ne", "ng", "nl",
    "nn", "no", "nr", "nv", "ny", "oc", "oj", "om", "or", "os", "pa", "pi", "pl", "ps", "pt", "qu", "rm", "rn", "ro",
    "ru", "rw", "sa", "sc", "sd", "se", "sg", "si", "sk", "sl", "sm", "sn", "so", "sq", "sr", "ss", "st", "su", "sv",
    "sw", "ta", "te", "tg", "th", "ti", "tk", "tl", "tn", "to", "tr", "ts", "tt", "tw", "ty", "ug", "uk", "ur", "uz",
    "ve", "vi", "vo", "wa", "wo", "xh", "yi", "yo", "za", "zh", "zu",
};

constexpr UINT kMarginSpins = 4;

// The language's English name: the three-letter code's first name, from the
// first row that carries the two-letter code as a language (the table also
// uses "hi" for subtitles for the hearing impaired).
CString OpenTypeLanguageName(const char* code) {
  for (const LanguageCodeRow& row : Iso639LanguageTable) {
    if (std::strcmp(row.iso6391, code) != 0 || std::strcmp(row.iso6392, "sdh") == 0) continue;
    return LanguageNameFromIso6392(row.iso6392);
  }
  // A code the table lacks is shown as its own name, so the list never has a blank entry.
  return CString(code);
}

// The settings' default style; without a stored one its rendering target is
// left to each subtitle.
STSStyle DefaultStyleOf(const CAppSettings& s) {
  // The 2 ends up in m_iRelativeTo, where DDX_Check treats it as the indeterminate state, next to
  // 0 for clear and 1 for checked.
  STSStyle style;
  StyleFromString(style, s.SPDefaultStyle);
  if (s.SPDefaultStyle.IsEmpty()) style.relativeTo = 2;
  return style;
}

// Edits are detected by comparing text with text. Comparing the parsed number with the style would
// take mere rounding for a change by the user.
CString FloatFieldText(CWnd& field) {
  CString text;
  field.GetWindowText(text);
  return text;
}

}  // namespace

const std::vector<CPPageSubStyle::Language>& CPPageSubStyle::Languages() {
  // Built on the first call and then kept unchanged. The combo items store indexes into this list,
  // so its order must not change while a page is open.
  static const std::vector<Language> languages = [] {
    std::vector<Language> list;
    for (const char* code : kLanguageCodes) list.push_back({code, OpenTypeLanguageName(code)});
    return list;
  }();
  return languages;
}

CPPageSubStyle::CPPageSubStyle(bool hide)
    : CQMVThemePPageBase(IDD_PPAGESUBSTYLE, IDD_PPAGESUBSTYLE), hideLibassOptions(hide) {
  if (const CAppSettings* s = AfxGetAppSettings()) style = DefaultStyleOf(*s);
  // Wide limits hold until OnInitDialog() sets the real ones: -100 to 100 for spacing, 0 to 100
  // for outline and shadow.
  for (CQMVThemeFloatEdit* field : {&m_spacing, &m_outlineWidth, &m_shadowDepth}) {
    field->m_minimum = -1e9f;
    field->m_maximum = 1e9f;
  }
}

void CPPageSubStyle::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_CBIndex(dx, IDC_SS_CHARSET, m_iCharset);
  DDX_Control(dx, IDC_SS_CHARSET, m_charSetCtrl);
  DDX_CBIndex(dx, IDC_SS_LANGUAGE, m_iLanguage);
  DDX_Control(dx, IDC_SS_LANGUAGE, m_langCtrl);
  DDX_Control(dx, IDC_SS_SPACING, m_spacing);
  DDX_Text(dx, IDC_SS_ANGLE, m_angle);
  DDX_Control(dx, IDC_SS_ANGLE_SPIN, m_angleSpin);
  DDX_Text(dx, IDC_SS_SCALE_X, m_scaleX);
  DDX_Control(dx, IDC_SS_SCALE_X_SPIN, m_scaleXSpin);
  DDX_Text(dx, IDC_SS_SCALE_Y, m_scaleY);
  DDX_Control(dx, IDC_SS_SCALE_Y_SPIN, m_scaleYSpin);
  DDX_Radio(dx, IDC_SS_OUTLINE, m_borderStyle);
  DDX_Control(dx, IDC_SS_BORDER, m_outlineWidth);
  DDX_Control(dx, IDC_SS_SHADOW, m_shadowDepth);
  DDX_Radio(dx, IDC_SS_ALIGN_FIRST, m_screenAlignment);
  // m_margin follows the rectangle's order of left, top, right, bottom, so the right margin is
  // index 2 and the top margin index 1, unlike the order of these lines.
  DDX_Text(dx, IDC_SS_MARGIN_LEFT, m_margin[0]);
  DDX_Control(dx, IDC_SS_MARGIN_LEFT_SPIN, m_marginLeftSpin);
  DDX_Text(dx, IDC_SS_MARGIN_RIGHT, m_margin[2]);
  DDX_Control(dx, IDC_SS_MARGIN_RIGHT_SPIN, m_marginRightSpin);
  DDX_Text(dx, IDC_SS_MARGIN_TOP, m_margin[1]);
  DDX_Control(dx, IDC_SS_MARGIN_TOP_SPIN, m_marginTopSpin);
  DDX_Text(dx, IDC_SS_MARGIN_BOTTOM, m_margin[3]);
  DDX_Control(dx, IDC_SS_MARGIN_BOTTOM_SPIN, m_marginBottomSpin);
  // The four colour controls need consecutive ids in the order of style.colors. The alpha sliders
  // below need the same for style.alpha.
  for (int i = 0; i < 4; ++i) DDX_Control(dx, IDC_SS_COLOR_PRIMARY + i, m_color[i]);
  for (int i = 0; i < 4; ++i) {
    DDX_Control(dx, IDC_SS_ALPHA_PRIMARY + i, m_alphaSliders[i]);
    if (dx->m_bSaveAndValidate)
      m_alpha[i] = m_alphaSliders[i].GetPos();
    else
      m_alphaSliders[i].SetPos(m_alpha[i]);
  }
  DDX_Check(dx, IDC_SS_LINK_ALPHA, m_bLinkAlphaSliders);
  DDX_Check(dx, IDC_SS_RELATIVE, m_iRelativeTo);
  DDX_Check(dx, IDC_SS_LIBASS, m_bUseLibass);
}

BOOL CPPageSubStyle::OnInitDialog() {
  // The base call runs the first data exchange, which attaches the control members. Nothing below
  // may touch m_charSetCtrl, m_langCtrl or the sliders before it.
  CQMVThemePPageBase::OnInitDialog();
  if (hideLibassOptions) {
    GetDlgItem(IDC_SS_LIBASS_GROUP)->ShowWindow(SW_HIDE);
    GetDlgItem(IDC_SS_LIBASS)->ShowWindow(SW_HIDE);
  }
  ::SetClassLongPtr(m_charSetCtrl.m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(::LoadCursor(nullptr, IDC_HAND)));
  SetDlgItemText(IDC_SS_FONT, style.fontName);

  // Stays -1 when the style's charset is not in the table. No item is then selected, and OnApply()
  // leaves the style's value alone.
  m_iCharset = -1;
  for (const SubtitleCharSet& set : kSubtitleCharSets) {
    CString text;
    text.Format(L"%s (%u)", set.name, static_cast<unsigned>(set.value));
    const int item = m_charSetCtrl.AddString(text);
    m_charSetCtrl.SetItemData(item, set.value);
    if (m_iCharset < 0 && style.charSet == set.value) m_iCharset = item;
  }

  CAppSettings* s = AfxGetAppSettings();
  m_iLanguage = -1;
  const std::vector<Language>& languages = Languages();
  for (size_t i = 0; i < languages.size(); ++i) {
    CString text;
    text.Format(L"%ls (%hs)", languages[i].name.GetString(), languages[i].code);
    const int item = m_langCtrl.AddString(text);
    // The item carries the index into Languages(), from which OnApply() gets the code back
    // whatever position the item has in the combo.
    m_langCtrl.SetItemData(item, i);
    // The code with its end: "en" is not "eng".
    if (s && std::strncmp(languages[i].code, s->OpenTypeLangHint.GetString(), 3) == 0) m_iLanguage = item;
  }
  m_bUseLibass = s && s->RenderSSAUsingLibass;

  m_spacing.m_minimum = -100;
  m_spacing.m_maximum = 100;
  m_spacing.SetValue(style.fontSpacing);
  // Brings the angle into the spin's 0 to 359 and drops the fraction: -30 becomes 330, and 725.5
  // becomes 5. The style keeps its own angle unless the field is edited.
  double angle = style.angleZ;
  while (angle < 0) angle += 360;
  m_angle = static_cast<int>(std::fmod(angle, 360.0));
  m_angleSpin.SetRange32(0, 359);
  m_scaleX = static_cast<int>(style.fontScaleX);
  m_scaleY = static_cast<int>(style.fontScaleY);
  m_scaleXSpin.SetRange32(-10000, 10000);
  m_scaleYSpin.SetRange32(-10000, 10000);
  m_borderStyle = style.borderStyle;
  m_outlineWidth.m_minimum = 0;
  m_outlineWidth.m_maximum = 100;
  // One field stands for two widths and shows the smaller. With 2 across and 3 down it shows 2;
  // left alone, both survive Apply, but typing 4 sets both to 4. The shadow depth works the same
  // way.
  m_outlineWidth.SetValue(std::min(style.outlineWidthX, style.outlineWidthY));
  m_shadowDepth.m_minimum = 0;
  m_shadowDepth.m_maximum = 100;
  m_shadowDepth.SetValue(std::min(style.shadowDepthX, style.shadowDepthY));
  // Radio buttons count from 0 and alignments from 1, so alignment 2 selects button 1. OnApply()
  // adds the 1 back.
  m_screenAlignment = style.alignment - 1;
  m_margin[0] = style.marginRect.left;
  m_margin[1] = style.marginRect.top;
  m_margin[2] = style.marginRect.right;
  m_margin[3] = style.marginRect.bottom;
  for (CQMVThemeSpinButtonCtrl* spin : {&m_marginLeftSpin, &m_marginRightSpin, &m_marginTopSpin, &m_marginBottomSpin})
    spin->SetRange32(-10000, 10000);
  m_iRelativeTo = style.relativeTo;
  for (int i = 0; i < 4; ++i) {
    if (m_color[i].m_color != style.colors[i]) {
      m_color[i].m_color = style.colors[i];
      m_color[i].Invalidate();
    }
    // The range must be set before UpdateData() below positions the sliders, since a trackbar's
    // default range ends at 100 and would cut larger values.
    m_alphaSliders[i].SetRange(0, 255);
    // The sliders run opposite to the style: a style alpha of 0 puts the slider at 255, and 55
    // puts it at 200.
    m_alpha[i] = 255 - style.alpha[i];
  }
  m_bLinkAlphaSliders = FALSE;
  UpdateData(FALSE);
  // Taken after UpdateData() and the SetValue() calls, so it holds the text as the fields really
  // format it.
  m_shown = {FloatFieldText(m_spacing),
             FloatFieldText(m_outlineWidth),
             FloatFieldText(m_shadowDepth),
             m_angle,
             m_scaleX,
             m_scaleY};
  AlignControls();
  CreateDialogToolTips(this);
  CreateToolTips();
  // Comes after CreateToolTips() because it replaces the text of a tip that must already exist.
  if (editsDefaultStyle)
    m_wndToolTip.UpdateTipText(LoadPageString(IDS_SS_RELATIVE_DEFAULT_TIP), GetDlgItem(IDC_SS_RELATIVE));
  return TRUE;
}

void CPPageSubStyle::AlignControls() {
  const ControlPair pairs[] = {
      {IDC_SS_SPACING_LABEL, IDC_SS_SPACING},         {IDC_SS_ANGLE_LABEL, IDC_SS_ANGLE},
      {IDC_SS_SCALE_X_LABEL, IDC_SS_SCALE_X},         {IDC_SS_SCALE_Y_LABEL, IDC_SS_SCALE_Y},
      {IDC_SS_BORDER_LABEL, IDC_SS_BORDER},           {IDC_SS_SHADOW_LABEL, IDC_SS_SHADOW},
      {IDC_SS_MARGIN_LEFT_LABEL, IDC_SS_MARGIN_LEFT}, {IDC_SS_MARGIN_RIGHT_LABEL, IDC_SS_MARGIN_RIGHT},
      {IDC_SS_MARGIN_TOP_LABEL, IDC_SS_MARGIN_TOP},   {IDC_SS_MARGIN_BOTTOM_LABEL, IDC_SS_MARGIN_BOTTOM},
  };
  // Each pair is passed alone, so a label is lined up with its own field and not with the other
  // rows.
  for (const ControlPair& pair : pairs) AlignPageControls(this, {pair}, false);
}

BOOL CPPageSubStyle::OnApply() {
  // Values that fail validation stop here, before the style or the settings have been touched.
  if (!UpdateData(TRUE)) return FALSE;
  CAppSettings* s = AfxGetAppSettings();
  if (m_iCharset >= 0) style.charSet = static_cast<int>(m_charSetCtrl.GetItemData(m_iCharset));
  if (s && m_iLanguage >= 0) s->OpenTypeLangHint = Languages()[m_langCtrl.GetItemData(m_iLanguage)].code;
  if (s) s->RenderSSAUsingLibass = m_bUseLibass != FALSE;

  // A field still showing what the page put in keeps the style's own value,
  // which the field may show rounded.
  if (FloatFieldText(m_spacing) != m_shown.spacing) style.fontSpacing = m_spacing.GetValue();
  style.borderStyle = m_borderStyle;
  if (m_angle != m_shown.angle) style.angleZ = m_angle;
  if (m_scaleX != m_shown.scaleX) style.fontScaleX = m_scaleX;
  if (m_scaleY != m_shown.scaleY) style.fontScaleY = m_scaleY;
  if (FloatFieldText(m_outlineWidth) != m_shown.outline)
    style.outlineWidthX = style.outlineWidthY = m_outlineWidth.GetValue();
  if (FloatFieldText(m_shadowDepth) != m_shown.shadow)
    style.shadowDepthX = style.shadowDepthY = m_shadowDepth.GetValue();
  style.alignment = m_screenAlignment + 1;
  style.relativeTo = m_iRelativeTo;
  style.marginRect = CRect(m_margin[0], m_margin[1], m_margin[2], m_margin[3]);
  for (int i = 0; i < 4; ++i) style.alpha[i] = static_cast<BYTE>(255 - m_alpha[i]);
  // Taken again so that a second Apply compares with what was just saved, and does not count the
  // same edit twice.
  m_shown = {FloatFieldText(m_spacing),
             FloatFieldText(m_outlineWidth),
             FloatFieldText(m_shadowDepth),
             m_angle,
             m_scaleX,
             m_scaleY};

  // Comparing with the parsed settings avoids a needless write and redraw. It also leaves an empty
  // stored style empty when nothing was changed, because DefaultStyleOf() gives both sides the
  // same rendering target.
  if (editsDefaultStyle && s && style != DefaultStyleOf(*s)) {
    s->SPDefaultStyle = StyleToString(style);
    if (auto& reapply = GetOptionsFrameHooks().reapplySubtitleStyles) reapply();
  }
  return CQMVThemePPageBase::OnApply();
}

// `font` is both the starting choice and the result. It changes only on OK, so a cancelled dialog
// leaves the caller's copy as it was.
bool CPPageSubStyle::PickFont(LOGFONTW& font) {
  // Subtitles are drawn by the font engine at any size: scalable screen
  // fonts it has, nothing typed that it lacks.
  CFontDialog dialog(&font, CF_SCREENFONTS | CF_FORCEFONTEXIST | CF_SCALABLEONLY | CF_INITTOLOGFONTSTRUCT, nullptr,
                     this);
  if (dialog.DoModal() != IDOK) return false;
  font = dialog.m_lf;
  return true;
}

bool CPPageSubStyle::PickColor(COLORREF& color) {
  CColorDialog dialog(color, CC_FULLOPEN, this);
  if (dialog.DoModal() != IDOK) return false;
  color = dialog.GetColor();
  return true;
}

void CPPageSubStyle::OnChooseFont() {
  // Fetches the current combo selection, since the charset may have been changed there without
  // Apply.
  UpdateData(TRUE);
  LOGFONTW font{};
  StyleToLogFont(font, style);
  const int before = m_iCharset >= 0 ? static_cast<int>(m_charSetCtrl.GetItemData(m_iCharset)) : style.charSet;
  font.lfCharSet = static_cast<BYTE>(before);
  if (!PickFont(font)) return;
  CString face = font.lfFaceName;
  // Only the button's text is shortened: a name of 16 characters is shown whole, one of 17 as its
  // first 14 and three dots. The style gets the full name below.
  SetDlgItemText(IDC_SS_FONT, face.GetLength() > 16 ? face.Left(14) + L"..." : face);
  int charSet = font.lfCharSet;
  // An ANSI answer from the dialog does not override another charset chosen before: 128 stays 128
  // when 0 comes back. An answer other than ANSI is taken, so 0 followed by 204 gives 204.
  if (charSet == ANSI_CHARSET && before != ANSI_CHARSET) charSet = before;
  for (int item = 0; item < m_charSetCtrl.GetCount(); ++item) {
    if (static_cast<int>(m_charSetCtrl.GetItemData(item)) != charSet) continue;
    m_iCharset = item;
    m_charSetCtrl.SetCurSel(item);
    m_charSetCtrl.RedrawWindow();
    break;
  }
  style.charSet = charSet;
  style.fontName = face;
  CClientDC screen(nullptr);
  // LOGFONT gives character height as negative pixels, the style keeps points. At 96 pixels per
  // inch, -32 becomes 24.
  style.fontSize = -::MulDiv(font.lfHeight, 72, screen.GetDeviceCaps(LOGPIXELSY));
  style.fontWeight = font.lfWeight;
  style.italic = font.lfItalic;
  style.underline = font.lfUnderline;
  style.strikeOut = font.lfStrikeOut;
  SetModified();
}

void CPPageSubStyle::OnChooseColor(UINT id) {
  // The button's distance from the first colour id is the index into both style.colors and
  // m_color.
  const int i = static_cast<int>(id - IDC_SS_COLOR_PRIMARY);
  COLORREF color = style.colors[i];
  if (!PickColor(color)) return;
  style.colors[i] = color;
  if (m_color[i].m_color != color) {
    m_color[i].m_color = color;
    m_color[i].Invalidate();
  }
  SetModified();
}

void CPPageSubStyle::OnLinkAlphaClicked() {
  UpdateData(TRUE);
  if (m_bLinkAlphaSliders) {
    // Linking starts all four sliders from their average, rounded down: 255, 255, 255 and 128 give
    // 223. Unlinking leaves the positions as they are.
    const int average = (m_alpha[0] + m_alpha[1] + m_alpha[2] + m_alpha[3]) / 4;
    for (int& alpha : m_alpha) alpha = average;
    UpdateData(FALSE);
  }
  SetModified();
}

void CPPageSubStyle::OnHScroll(UINT code, UINT position, CScrollBar* bar) {
  auto* slider = reinterpret_cast<CSliderCtrl*>(bar);
  // `bar` is null when the scroll comes from the window's own scroll bar. The id 0 then fails the
  // range test, so `slider` is not used.
  const int id = bar ? bar->GetDlgCtrlID() : 0;
  if (id >= IDC_SS_ALPHA_PRIMARY && id <= IDC_SS_ALPHA_SHADOW) {
    if (IsDlgButtonChecked(IDC_SS_LINK_ALPHA) == BST_CHECKED)
      for (CQMVThemeSliderCtrl& other : m_alphaSliders) other.SetPos(slider->GetPos());
    // m_alpha must be read back before the tip is refreshed, because OnToolTipNotify() computes
    // its percentage from m_alpha and not from the slider.
    UpdateData(TRUE);
    RefreshDialogToolTip();
    SetModified();
  }
  CQMVThemePPageBase::OnHScroll(code, position, bar);
}

BOOL CPPageSubStyle::OnToolTipNotify(UINT, NMHDR* header, LRESULT* result) {
  const UINT_PTR id = ToolTipControlId(header);
  // FALSE passes the request on, so tips of other controls get their text elsewhere.
  if (id < IDC_SS_ALPHA_PRIMARY || id > IDC_SS_ALPHA_SHADOW) return FALSE;
  auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(header);
  CString text;
  // The slider's 0 to 255 is shown as a whole percentage with the fraction dropped: 128 gives 50,
  // 255 gives 100.
  text.Format(LoadPageString(IDS_PB_VOLUME_TIP),
              static_cast<int>(static_cast<float>(m_alpha[id - IDC_SS_ALPHA_PRIMARY]) * 100 / 255));
  // The text is cut to one character less than the buffer, which leaves room for the terminator.
  // Copying into the structure's own buffer keeps the text valid after `text` is destroyed on
  // return.
  wcsncpy(tip->szText, text.Left(static_cast<int>(std::size(tip->szText)) - 1), std::size(tip->szText));
  tip->lpszText = tip->szText;
  CenterToolTipBelowControl(static_cast<UINT>(id));
  *result = 0;
  return TRUE;
}
