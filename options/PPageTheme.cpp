/*
 * Fills the page from the settings, keeps dependent controls in step with their check boxes, and
 * on Apply stores the values and tells the rest of the program about them. The click handlers read
 * the check boxes directly; most members catch up when OnApply calls UpdateData. Combo boxes other
 * than the theme mode are handled outside DoDataExchange, by selection index or item data. Changes
 * travel outward in two ways: theme and language as events fired through m_events, the others
 * through the optional hooks of the options frame. Each event is fired after its settings are
 * stored, so that receivers can read the new values.
 */
#include "options/PPageTheme.h"

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <vector>

#include "app/VendrakeApp.h"
#include "common/ComboBoxHelpers.h"
#include "common/LanguageResources.h"
#include "common/WindowHelpers.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/comctl/commctrl.h"

IMPLEMENT_DYNAMIC(CPPageTheme, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageTheme, CQMVThemePPageBase)
ON_BN_CLICKED(IDC_UI_MODERN_THEME, &CPPageTheme::OnModernThemeClicked)
ON_BN_CLICKED(IDC_UI_SEEK_PREVIEW, &CPPageTheme::OnSeekPreviewClicked)
ON_BN_CLICKED(IDC_UI_TIME_TOOLTIP, &CPPageTheme::OnTimeTooltipClicked)
ON_CBN_SELCHANGE(IDC_UI_OSD_FONT, &CPPageTheme::OnOSDFontChanged)
ON_CBN_SELCHANGE(IDC_UI_OSD_SIZE, &CPPageTheme::OnOSDFontChanged)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CPPageTheme::OnToolTipNotify)
END_MESSAGE_MAP()

namespace {

// The size list holds each whole size in this range in order, so a list index plus kOsdSizeMin is
// the size: index 8 stands for 18. OnInitDialog and OnOSDFontChanged both depend on this.
constexpr int kOsdSizeMin = 10;
constexpr int kOsdSizeMax = 50;
// The longest face name a font record holds, less its terminator.
constexpr int kFaceNameMax = 31;
// Primary languages laid out right to left.
constexpr int kLangArabic = 0x01;
constexpr int kLangHebrew = 0x0d;

struct FontNames {
  std::vector<CString> names;
};

// Called by GDI for each font found; param carries the FontNames to fill. Fonts without the
// TrueType flag are passed over, and the nonzero return value keeps the enumeration going. The
// full name collected here can be longer than kFaceNameMax, which is why OnApply cuts it.
int CALLBACK CollectTrueTypeFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM param) {
  if (type & TRUETYPE_FONTTYPE) {
    auto* names = reinterpret_cast<FontNames*>(param);
    names->names.emplace_back(reinterpret_cast<const ENUMLOGFONTEXW*>(font)->elfFullName);
  }
  return 1;
}

// Returns the index it was given, or CB_ERR with text untouched when nothing is selected, so
// callers can tell "no selection" from a real entry.
int ComboText(CComboBox& combo, int index, CString& text) {
  if (index < 0) return CB_ERR;
  combo.GetLBText(index, text);
  return index;
}

}  // namespace

CPPageTheme::CPPageTheme() : CQMVThemePPageBase(IDD_PPAGETHEME, IDD_PPAGETHEME) {
  // Declares which events this page sends; OnApply fires both. The destructor disconnects m_events
  // again.
  GetAppEventRouter().RegisterSender(m_events, {QmvEvent::LanguageChanged, QmvEvent::ThemeChanged});
}

CPPageTheme::~CPPageTheme() { m_events.DisconnectAll(); }

void CPPageTheme::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_UI_THEME_MODE, m_themeModeCtrl);
  DDX_Control(dx, IDC_UI_LANGUAGE, m_langCtrl);
  DDX_Control(dx, IDC_UI_HOVER_POSITION, m_hoverPositionCtrl);
  DDX_Control(dx, IDC_UI_TIME_ON_SEEKBAR, m_timeOnSeekBarCtrl);
  DDX_Control(dx, IDC_UI_OSD_FONT, m_fontCtrl);
  DDX_Control(dx, IDC_UI_OSD_SIZE, m_fontSizeCtrl);
  DDX_Control(dx, IDC_UI_SEEKBAR_HEIGHT_SPIN, m_seekbarHeightCtrl);
  DDX_Control(dx, IDC_UI_PREVIEW_SIZE_SPIN, m_previewSizeCtrl);
  DDX_Check(dx, IDC_UI_MODERN_THEME, m_bUseModernTheme);
  DDX_Check(dx, IDC_UI_CHAPTERS, m_bShowChapters);
  DDX_Check(dx, IDC_UI_SHOW_OSD, m_bShowOSD);
  DDX_Check(dx, IDC_UI_OSD_TIME, m_bShowCurrentTimeInOSD);
  DDX_Check(dx, IDC_UI_STATUS_VIDEO, m_bShowVideoInfoInStatusbar);
  DDX_Check(dx, IDC_UI_STATUS_AUDIO, m_bShowAudioFormatInStatusbar);
  DDX_Check(dx, IDC_UI_STATUS_LANG, m_bShowLangInStatusbar);
  DDX_Check(dx, IDC_UI_STATUS_FPS, m_bShowFPSInStatusbar);
  DDX_Check(dx, IDC_UI_STATUS_AB, m_bShowABMarksInStatusbar);
  DDX_Check(dx, IDC_UI_SEEK_PREVIEW, m_bSeekPreview);
  DDX_Check(dx, IDC_UI_TIME_TOOLTIP, m_bTimeTooltip);
  DDX_Check(dx, IDC_UI_LIMIT_PROPORTIONS, m_bLimitWindowProportions);
  DDX_Check(dx, IDC_UI_SNAP, m_bSnapToDesktopEdges);
  DDX_Check(dx, IDC_UI_HIDE_CONTROLS, m_bHideWindowedControls);
  DDX_Check(dx, IDC_UI_TASKBAR, m_bUseWin7TaskBar);
  DDX_Check(dx, IDC_UI_SMTC, m_bUseSMTC);
  DDX_Check(dx, IDC_UI_PRESET_MENU, m_bPresetMenu);
  DDX_Check(dx, IDC_UI_PRESET_SEEKBAR, m_bPresetSeekBar);
  DDX_Check(dx, IDC_UI_PRESET_CONTROLS, m_bPresetControls);
  DDX_Check(dx, IDC_UI_PRESET_INFORMATION, m_bPresetInformation);
  DDX_Check(dx, IDC_UI_PRESET_STATISTICS, m_bPresetStatistics);
  DDX_Check(dx, IDC_UI_PRESET_STATUS, m_bPresetStatus);
  DDX_Text(dx, IDC_UI_SEEKBAR_HEIGHT, m_iModernSeekbarHeight);
  // The range check must directly follow its field's exchange, because on failure MFC puts the
  // focus on the control exchanged last. Its limits match the spin button's range set in
  // OnInitDialog. The preview size has no such check and is clamped in OnApply instead.
  DDV_MinMaxInt(dx, m_iModernSeekbarHeight, 8, 64);
  DDX_Text(dx, IDC_UI_PREVIEW_SIZE, m_nSeekPreviewSize);
  // The mode is the list index itself, so the order of the strings added in OnInitDialog is the
  // meaning of the stored number. The list must be filled before UpdateData(FALSE) can select an
  // entry.
  DDX_CBIndex(dx, IDC_UI_THEME_MODE, m_iModernThemeMode);
}

BOOL CPPageTheme::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  CAppSettings* s = AfxGetAppSettings();

  if (s) {
    m_bUseModernTheme = s->QMVTheme;
    m_iModernSeekbarHeight = s->ModernSeekbarHeight;
    m_iModernThemeMode = s->ModernThemeMode;
  }
  m_themeModeCtrl.EnableWindow(m_bUseModernTheme);
  GetDlgItem(IDC_UI_SEEKBAR_HEIGHT)->EnableWindow(m_bUseModernTheme);
  m_seekbarHeightCtrl.EnableWindow(m_bUseModernTheme);
  m_seekbarHeightCtrl.SetBuddy(GetDlgItem(IDC_UI_SEEKBAR_HEIGHT));
  m_seekbarHeightCtrl.SetRange32(8, 64);
  FillComboStrings(m_themeModeCtrl, {IDS_UI_DARK, IDS_UI_LIGHT, IDS_UI_WINDOWS_DEFAULT});

  m_langCtrl.ResetContent();
  for (const LanguageResource& language : ListAvailableTranslations()) {
    const int item = m_langCtrl.AddString(language.name);
    // The locale id travels with the entry, so OnApply gets the language from the item and not
    // from its place in the list.
    m_langCtrl.SetItemData(item, language.localeID);
    if (s && language.localeID == s->InterfaceLanguage) m_langCtrl.SetCurSel(item);
  }

  FillComboStrings(m_hoverPositionCtrl, {IDS_UI_HOVER_ABOVE, IDS_UI_HOVER_BELOW});
  if (s) m_hoverPositionCtrl.SetCurSel(s->TimeTooltipPosition);
  FillComboStrings(m_timeOnSeekBarCtrl, {IDS_UI_TIME_NEVER, IDS_UI_TIME_ALWAYS, IDS_UI_TIME_NO_STATUSBAR});
  if (s) m_timeOnSeekBarCtrl.SetCurSel(s->TimeOnSeekBar);
  FitComboDropDownWidth(m_timeOnSeekBarCtrl.GetSafeHwnd());

  if (s) {
    m_nOSDSize = s->OSDSize;
    m_strOSDFont = s->OSDFont;
    m_bTimeTooltip = s->UseTimeTooltip;
    // A preview needs the time tooltip, so a stored preview with the tooltip off is shown as off.
    m_bSeekPreview = s->UseSeekPreview && s->UseTimeTooltip;
    m_nSeekPreviewSize = s->SeekPreviewSize;
    m_bShowChapters = s->ShowChapters;
  }
  // This must precede EnablePreviewControls, which enables the hover position when the preview is
  // on but leaves it as it is when off.
  m_hoverPositionCtrl.EnableWindow(m_bTimeTooltip);
  EnablePreviewControls(m_bSeekPreview != FALSE);
  m_previewSizeCtrl.SetBuddy(GetDlgItem(IDC_UI_PREVIEW_SIZE));
  m_previewSizeCtrl.SetRange32(5, 40);

  FillFonts();
  m_fontSizeCtrl.ResetContent();
  for (int size = kOsdSizeMin; size <= kOsdSizeMax; ++size) {
    CString text;
    text.Format(L"%d", size);
    m_fontSizeCtrl.AddString(text);
  }
  // A stored size outside the list, such as 60, leaves the list without a selection. m_nOSDSize
  // still holds it, so Apply keeps 60 unless the user picks a size.
  m_fontSizeCtrl.SetCurSel(m_nOSDSize >= kOsdSizeMin && m_nOSDSize <= kOsdSizeMax ? m_nOSDSize - kOsdSizeMin : -1);

  if (s) {
    m_bShowOSD = s->ShowOSD;
    m_bShowCurrentTimeInOSD = s->ShowCurrentTimeInOSD;
    m_bShowLangInStatusbar = s->ShowLangInStatusbar;
    m_bShowVideoInfoInStatusbar = s->ShowVideoInfoInStatusbar;
    m_bShowAudioFormatInStatusbar = s->ShowAudioFormatInStatusbar;
    m_bShowFPSInStatusbar = s->ShowFPSInStatusbar;
    m_bShowABMarksInStatusbar = s->ShowABMarksInStatusbar;
    m_bLimitWindowProportions = s->LimitWindowProportions;
    m_bSnapToDesktopEdges = s->SnapToDesktopEdges;
    m_bHideWindowedControls = s->HideWindowedControls;
    m_bUseWin7TaskBar = s->UseWin7TaskBar;
    m_bUseSMTC = s->UseSMTC;
    // The caption value is inverted: 0 means the menu box is ticked. The other boxes are bits of
    // one number, so a state of 3 ticks the seek bar and the controls. OnApply builds both values
    // the same way.
    m_bPresetMenu = s->CustomPresetCaption == 0;
    const int state = s->CustomPresetControlState;
    m_bPresetSeekBar = (state & 1) != 0;
    m_bPresetControls = (state & 2) != 0;
    m_bPresetInformation = (state & 4) != 0;
    m_bPresetStatistics = (state & 8) != 0;
    m_bPresetStatus = (state & 16) != 0;
  }

  AlignControls();
  CreateToolTips();
  CreateDialogToolTips(this);
  // The earlier exchange in the base class ran with the members' defaults. This one shows the
  // loaded settings, and needs the theme list filled above.
  UpdateData(FALSE);
  return TRUE;
}

// Lists the TrueType fonts and selects the best match for m_strOSDFont: the exact name, then a
// name starting with it, then the system's message font, then the first entry. The member is not
// changed by a fallback, but OnApply stores whatever is selected, so the fallback replaces the
// stored font on Apply. If no font was found, nothing is selected.
void CPPageTheme::FillFonts() {
  FontNames found;
  if (HDC dc = ::GetDC(nullptr)) {
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    ::EnumFontFamiliesExW(dc, &query, CollectTrueTypeFamily, reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, dc);
  }
  m_fontCtrl.ResetContent();
  const CString* previous = nullptr;
  for (const CString& name : found.names) {
    // The enumeration names a family once per character set, one after another.
    if (!previous || *previous != name) m_fontCtrl.AddString(name);
    // Comparing with the preceding name alone is enough because repeats are adjacent. The pointer
    // stays valid since found.names no longer grows.
    previous = &name;
  }
  int item = m_fontCtrl.FindStringExact(-1, m_strOSDFont);
  // OnApply cuts names to 31 characters, so a longer one no longer matches its list entry exactly;
  // the search by beginning finds it again.
  if (item == CB_ERR && !m_strOSDFont.IsEmpty()) item = m_fontCtrl.FindString(-1, m_strOSDFont);
  if (item == CB_ERR) {
    LOGFONTW messageFont{};
    GetMessageFont(&messageFont);
    if (messageFont.lfFaceName[0]) item = m_fontCtrl.FindStringExact(-1, messageFont.lfFaceName);
  }
  if (item == CB_ERR && m_fontCtrl.GetCount() > 0) item = 0;
  m_fontCtrl.SetCurSel(item);
}

void CPPageTheme::AlignControls() {
  AlignPageControls(this, {{IDC_UI_THEME_MODE_LABEL, IDC_UI_THEME_MODE}}, false);
  AlignPageControls(this, {{IDC_UI_SEEKBAR_HEIGHT_LABEL, IDC_UI_SEEKBAR_HEIGHT}}, false);
  AlignPageControls(this,
                    {{IDC_UI_TIME_ON_SEEKBAR_LABEL, IDC_UI_TIME_ON_SEEKBAR},
                     {IDC_UI_HOVER_POSITION_LABEL, IDC_UI_HOVER_POSITION},
                     {IDC_UI_PREVIEW_SIZE_LABEL, IDC_UI_PREVIEW_SIZE}},
                    false);
  AlignPageControls(this, {{IDC_UI_LANGUAGE_LABEL, IDC_UI_LANGUAGE}}, false);
  AlignPageControls(this, {{IDC_UI_OSD_FONT_LABEL, IDC_UI_OSD_FONT}}, true);
  AlignPageControls(this, {{IDC_UI_OSD_SIZE_LABEL, IDC_UI_OSD_SIZE}}, false);
}

void CPPageTheme::EnablePreviewControls(bool preview) {
  if (preview) {
    m_hoverPositionCtrl.EnableWindow(TRUE);
    GetDlgItem(IDC_UI_TIME_TOOLTIP)->EnableWindow(FALSE);
    // The box and the member are set together: OnInitDialog calls this before its final
    // UpdateData(FALSE), which would otherwise untick the box from an old member value.
    CheckDlgButton(IDC_UI_TIME_TOOLTIP, BST_CHECKED);
    m_bTimeTooltip = TRUE;
  } else {
    GetDlgItem(IDC_UI_TIME_TOOLTIP)->EnableWindow(TRUE);
  }
  GetDlgItem(IDC_UI_PREVIEW_SIZE)->EnableWindow(preview);
  m_previewSizeCtrl.EnableWindow(preview);
}

// Reads only this box, as a full UpdateData would also check the seek-bar height and could
// interrupt the user with a message about it.
void CPPageTheme::OnModernThemeClicked() {
  const BOOL on = IsDlgButtonChecked(IDC_UI_MODERN_THEME) == BST_CHECKED;
  m_themeModeCtrl.EnableWindow(on);
  GetDlgItem(IDC_UI_SEEKBAR_HEIGHT)->EnableWindow(on);
  m_seekbarHeightCtrl.EnableWindow(on);
  SetModified();
}

void CPPageTheme::OnSeekPreviewClicked() {
  EnablePreviewControls(IsDlgButtonChecked(IDC_UI_SEEK_PREVIEW) == BST_CHECKED);
  SetModified();
}

void CPPageTheme::OnTimeTooltipClicked() {
  m_hoverPositionCtrl.EnableWindow(IsDlgButtonChecked(IDC_UI_TIME_TOOLTIP) == BST_CHECKED);
  SetModified();
}

// Shows a test message in the chosen font and size at once, without touching the settings. The
// size is kept in m_nOSDSize for Apply, while the face is read again from the list there. With no
// size selected, the previous size is used.
void CPPageTheme::OnOSDFontChanged() {
  const int size = m_fontSizeCtrl.GetCurSel();
  if (size >= 0) m_nOSDSize = size + kOsdSizeMin;
  CString face;
  ComboText(m_fontCtrl, m_fontCtrl.GetCurSel(), face);
  if (auto& show = GetOptionsFrameHooks().showOsdMessage) show(LoadPageString(IDS_UI_OSD_TEST), 2000, m_nOSDSize, face);
  SetModified();
}

BOOL CPPageTheme::OnApply() {
  // A field that fails to read, or a seek-bar height outside 8 to 64, stops Apply before any
  // setting is changed.
  if (!UpdateData(TRUE)) return FALSE;
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return CQMVThemePPageBase::OnApply();

  // The comparison has to be made before the three values are overwritten below.
  const bool themeChanged = s->QMVTheme != (m_bUseModernTheme != FALSE) ||
                            s->ModernSeekbarHeight != m_iModernSeekbarHeight ||
                            s->ModernThemeMode != m_iModernThemeMode;
  s->QMVTheme = m_bUseModernTheme != FALSE;
  s->ModernSeekbarHeight = m_iModernSeekbarHeight;
  s->ModernThemeMode = m_iModernThemeMode;
  if (themeChanged) m_events.Fire(QmvEvent::ThemeChanged);

  if (const int item = m_langCtrl.GetCurSel(); item >= 0) {
    const auto language = static_cast<LANGID>(m_langCtrl.GetItemData(item));
    if (language != s->InterfaceLanguage) {
      // The low ten bits of a language id are the primary language, so each regional variant is
      // caught: 0x0401 and 0x0801 both give 0x01, Arabic.
      const int primary = language & 0x3ff;
      if (primary == kLangArabic || primary == kLangHebrew)
        AfxMessageBox(LoadPageString(IDS_UI_RTL_RESTART), MB_ICONINFORMATION);
      s->InterfaceLanguage = language;
      m_events.Fire(QmvEvent::LanguageChanged);
    }
  }

  // With nothing selected the index is negative, and the stored value is left alone.
  if (const int item = m_hoverPositionCtrl.GetCurSel(); item >= 0) s->TimeTooltipPosition = item;
  if (const int item = m_timeOnSeekBarCtrl.GetCurSel(); item >= 0) s->TimeOnSeekBar = item;
  s->OSDSize = m_nOSDSize;
  if (CString face; ComboText(m_fontCtrl, m_fontCtrl.GetCurSel(), face) != CB_ERR) {
    m_strOSDFont = face.Left(kFaceNameMax);
    s->OSDFont = m_strOSDFont;
  }

  s->ShowChapters = m_bShowChapters != FALSE;
  s->UseSeekPreview = m_bSeekPreview != FALSE;
  s->UseTimeTooltip = m_bTimeTooltip != FALSE;
  // A typed size can lie outside the spin button's range: 3 becomes 5 and 90 becomes 40. The
  // comparison uses the clamped value, so the hook runs only if the size to store differs.
  m_nSeekPreviewSize = std::clamp(m_nSeekPreviewSize, 5, 40);
  if (m_nSeekPreviewSize != s->SeekPreviewSize) {
    s->SeekPreviewSize = m_nSeekPreviewSize;
    if (auto& set = GetOptionsFrameHooks().setSeekPreviewSize) set(m_nSeekPreviewSize);
  }

  s->ShowAudioFormatInStatusbar = m_bShowAudioFormatInStatusbar != FALSE;
  OptionsFrameHooks& frame = GetOptionsFrameHooks();
  if (frame.updateControlState) frame.updateControlState(3);
  if (frame.refreshBars) frame.refreshBars();

  s->ShowOSD = m_bShowOSD != FALSE;
  s->ShowCurrentTimeInOSD = m_bShowCurrentTimeInOSD != FALSE;
  s->ShowVideoInfoInStatusbar = m_bShowVideoInfoInStatusbar != FALSE;
  s->ShowLangInStatusbar = m_bShowLangInStatusbar != FALSE;
  s->ShowFPSInStatusbar = m_bShowFPSInStatusbar != FALSE;
  s->ShowABMarksInStatusbar = m_bShowABMarksInStatusbar != FALSE;
  s->SnapToDesktopEdges = m_bSnapToDesktopEdges != FALSE;
  s->LimitWindowProportions = m_bLimitWindowProportions != FALSE;
  s->HideWindowedControls = m_bHideWindowedControls != FALSE;

  // The hook runs only when the setting changes, and after it is stored.
  if (s->UseWin7TaskBar != (m_bUseWin7TaskBar != FALSE)) {
    s->UseWin7TaskBar = m_bUseWin7TaskBar != FALSE;
    if (frame.thumbnailToolbar) frame.thumbnailToolbar(s->UseWin7TaskBar);
  }

  s->UseSMTC = m_bUseSMTC != FALSE;
  // The state is rebuilt from the five boxes alone, so other bits in the stored number are
  // dropped. Seek bar, controls and status together give 1 + 2 + 16 = 19. The preset is then
  // reapplied on each Apply, changed or not, once both values are in place.
  s->CustomPresetCaption = m_bPresetMenu ? 0 : 1;
  s->CustomPresetControlState = (m_bPresetSeekBar ? 1 : 0) | (m_bPresetControls ? 2 : 0) |
                                (m_bPresetInformation ? 4 : 0) | (m_bPresetStatistics ? 8 : 0) |
                                (m_bPresetStatus ? 16 : 0);
  if (frame.reapplyCustomViewPreset) frame.reapplyCustomViewPreset();

  return CQMVThemePPageBase::OnApply();
}

BOOL CPPageTheme::OnToolTipNotify(UINT, NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(header);
  const UINT_PTR id = ToolTipControlId(header);
  bool filled = false;
  if (id == IDC_UI_HOVER_POSITION)
    filled = FillComboToolTip(m_hoverPositionCtrl, tip);
  else if (id == IDC_UI_OSD_FONT)
    filled = FillComboToolTip(m_fontCtrl, tip);
  // For other controls, or when the helper supplies no text, FALSE lets the notification go on to
  // other handlers.
  if (!filled) return FALSE;
  *result = 0;
  return TRUE;
}
