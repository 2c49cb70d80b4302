/*
 * Ties four sliders to the colour values in the application settings. A moved slider writes its
 * value there, and ApplyValues passes it to the callback, which may alter it in place before the
 * label is written. Showing the window or resetting goes the other way, with UpdateControls
 * loading sliders and labels from the settings. One index from 0 to 3 serves the slider table,
 * ColorValue, the flag bits and the application's defaults, so their orders must agree.
 */
#include "dialogs/ColorControlsDlg.h"

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CColorControlsDlg, CModelessDialog)

BEGIN_MESSAGE_MAP(CColorControlsDlg, CModelessDialog)
ON_WM_SHOWWINDOW()
ON_WM_HSCROLL()
ON_BN_CLICKED(IDC_COLOR_RESET, &CColorControlsDlg::OnReset)
END_MESSAGE_MAP()

namespace {

constexpr LPCWSTR kColorControlsSection = L"Dialogs\\ColorControls";

// The four controls in the order of their flags.
struct ColorSlider {
  UINT slider, value;
  int minimum, maximum, page;
};
constexpr ColorSlider kColorSliders[4] = {
    {IDC_COLOR_BRIGHTNESS, IDC_COLOR_BRIGHTNESS_VALUE, -100, 100, 5},
    {IDC_COLOR_CONTRAST, IDC_COLOR_CONTRAST_VALUE, -100, 100, 5},
    {IDC_COLOR_HUE, IDC_COLOR_HUE_VALUE, -180, 180, 10},
    {IDC_COLOR_SATURATION, IDC_COLOR_SATURATION_VALUE, -100, 100, 5},
};

// Gives the address inside the settings, so callers can write through it as well as read. An index
// other than 0, 1 or 2 means saturation.
int* ColorValue(CAppSettings& settings, int index) {
  switch (index) {
    case 0:
      return &settings.VideoBrightness;
    case 1:
      return &settings.VideoContrast;
    case 2:
      return &settings.VideoHue;
    default:
      return &settings.VideoSaturation;
  }
}

}  // namespace

CString FormatColorValue(int value) {
  CString text;
  // Zero has its own format because "%+d" would show it as "+0".
  text.Format(value ? L"%+d" : L"%d", value);
  return text;
}

CColorControlsDlg::CColorControlsDlg(CWnd* owner, Apply apply)
    : CModelessDialog(IDD_COLOR_CONTROLS, owner), m_apply(std::move(apply)) {
  // m_apply is already set here, before window messages can arrive during creation.
  Create(IDD_COLOR_CONTROLS, owner);
}

void CColorControlsDlg::DoDataExchange(CDataExchange* dx) {
  CModelessDialog::DoDataExchange(dx);
  for (int i = 0; i < 4; ++i) {
    DDX_Control(dx, static_cast<int>(kColorSliders[i].slider), m_sliders[i]);
    DDX_Text(dx, static_cast<int>(kColorSliders[i].value), m_labels[i]);
  }
}

BOOL CColorControlsDlg::OnInitDialog() {
  EnablePlacementPersistence(kColorControlsSection);
  CModelessDialog::OnInitDialog();
  InitLayout();
  for (int i = 0; i < 4; ++i) {
    CSliderCtrl& slider = m_sliders[i];
    slider.SetRange(kColorSliders[i].minimum, kColorSliders[i].maximum);
    slider.SetTic(0);
    slider.SetPageSize(kColorSliders[i].page);
    slider.EnableWindow(TRUE);
  }
  UpdateControls();
  if (IsThemedDrawingOn()) ThemeChildControls(this, kThemeOrdinary);
  return TRUE;
}

void CColorControlsDlg::InitLayout() {
  for (const ColorSlider& row : kColorSliders) AddAnchor(row.slider, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_COLOR_RESET, BOTTOM_RIGHT);
  AddAnchor(IDCANCEL, BOTTOM_RIGHT);
}

void CColorControlsDlg::UpdateControls() {
  CAppSettings* settings = AfxGetAppSettings();
  // Without a window there are no controls to set, so the call does nothing.
  if (!settings || !m_hWnd) return;
  for (int i = 0; i < 4; ++i) {
    const int value = *ColorValue(*settings, i);
    m_sliders[i].SetPos(value);
    m_labels[i] = FormatColorValue(value);
  }
  UpdateData(FALSE);
}

void CColorControlsDlg::ApplyValues(DWORD flags) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !m_apply) return;
  // All four values are passed by reference whatever the flags say, so a value the callback
  // changes is changed in the settings themselves.
  m_apply(flags, settings->VideoBrightness, settings->VideoContrast, settings->VideoHue, settings->VideoSaturation);
}

void CColorControlsDlg::OnShowWindow(BOOL show, UINT status) {
  CModelessDialog::OnShowWindow(show, status);
  // Values change elsewhere too: the colour commands, the options.
  if (show) UpdateControls();
}

void CColorControlsDlg::OnHScroll(UINT code, UINT position, CScrollBar* bar) {
  CAppSettings* settings = AfxGetAppSettings();
  for (int i = 0; settings && bar && i < 4; ++i) {
    // The bar identifies the slider that moved; a scroll from another control matches none and
    // changes no value.
    if (bar->m_hWnd != m_sliders[i].m_hWnd) continue;
    int& value = *ColorValue(*settings, i);
    value = m_sliders[i].GetPos();
    // The bit follows from the index: hue is at 2, and 1 << 2 is 4, which is kHue.
    ApplyValues(DWORD{1} << i);
    // The label shows what the renderer took.
    m_labels[i] = FormatColorValue(value);
    break;
  }
  UpdateData(FALSE);
  CModelessDialog::OnHScroll(code, position, bar);
}

void CColorControlsDlg::OnReset() {
  CAppSettings* settings = AfxGetAppSettings();
  const CVendrakeApp* app = AfxGetVendrakeApp();
  if (!settings || !app) return;
  // The four defaults are stored first, so that a single call applies them together.
  // UpdateControls comes last and shows them as the callback left them.
  for (int i = 0; i < 4; ++i) *ColorValue(*settings, i) = app->m_colorControl[i].defaultValue;
  ApplyValues(kAll);
  UpdateControls();
}
