/*
 * Edits the video renderer's options: surface, resizer, buffer count, display adapter and the
 * three ways of synchronising. OnInitDialog fills the lists before UpdateData selects in them, and
 * m_rendererKind decides which controls can be used. The sync check boxes exclude each other
 * through members that ShowSyncModes writes back to the boxes. Reset changes just the page and
 * sets m_bResetRequested; OnApply then restores defaults first and stores the page's own values
 * over them. m_adapterIds runs parallel to the adapter list and supplies the id to store.
 */
#include "options/PPageVideoRenderer.h"

#include <cerrno>
#include <cwchar>

#include "app/VendrakeApp.h"
#include "common/ComboBoxHelpers.h"
#include "options/OptionsIds.h"
#include "platform/base/guid.h"
#include "platform/d3d9/d3d9.h"
#include "theme/MessageBoxDialog.h"

IMPLEMENT_DYNAMIC(CPPageVideoRenderer, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageVideoRenderer, CQMVThemePPageBase)
ON_CBN_SELCHANGE(IDC_VR_SURFACE, &CPPageVideoRenderer::OnSurfaceChange)
ON_BN_CLICKED(IDC_VR_SELECT_DEVICE, &CPPageVideoRenderer::OnSelectDeviceClicked)
ON_BN_CLICKED(IDC_VR_FULLSCREEN, &CPPageVideoRenderer::OnFullscreenClicked)
ON_BN_CLICKED(IDC_VR_SYNC_VIDEO, &CPPageVideoRenderer::OnSyncVideoClicked)
ON_BN_CLICKED(IDC_VR_SYNC_DISPLAY, &CPPageVideoRenderer::OnSyncDisplayClicked)
ON_BN_CLICKED(IDC_VR_SYNC_NEAREST, &CPPageVideoRenderer::OnSyncNearestClicked)
ON_BN_CLICKED(IDC_VR_RESET, &CPPageVideoRenderer::OnResetClicked)
ON_UPDATE_COMMAND_UI(IDC_VR_CYCLE_LABEL, &CPPageVideoRenderer::OnUpdateSyncVideo)
ON_UPDATE_COMMAND_UI(IDC_VR_CYCLE_DELTA, &CPPageVideoRenderer::OnUpdateSyncVideo)
ON_UPDATE_COMMAND_UI(IDC_VR_LINES_LABEL, &CPPageVideoRenderer::OnUpdateSyncDisplay)
ON_UPDATE_COMMAND_UI(IDC_VR_LINE_DELTA, &CPPageVideoRenderer::OnUpdateSyncDisplay)
ON_UPDATE_COMMAND_UI(IDC_VR_LINES, &CPPageVideoRenderer::OnUpdateSyncDisplay)
ON_UPDATE_COMMAND_UI(IDC_VR_COLUMN_DELTA, &CPPageVideoRenderer::OnUpdateSyncDisplay)
ON_UPDATE_COMMAND_UI(IDC_VR_COLUMNS, &CPPageVideoRenderer::OnUpdateSyncDisplay)
END_MESSAGE_MAP()

namespace {

constexpr int kDefaultEvrBuffers = 5;
// Indexed by the surface choice, so users of the table first check that it lies between 0 and 2.
constexpr UINT kSurfaceTips[] = {IDS_VR_SURFACE_TIP_0, IDS_VR_SURFACE_TIP_1, IDS_VR_SURFACE_TIP_2};

// A whole signed decimal number and nothing else.
bool ParseCount(const CString& text, int& value) {
  if (text.IsEmpty()) return false;
  wchar_t* end = nullptr;
  // wcstol sets errno on overflow but does not clear it, so an old error would otherwise reject a
  // good number.
  errno = 0;
  const long parsed = std::wcstol(text.GetString(), &end, 10);
  // "12" passes, while "12a" stops before the end and "abc" has no digits. The int limits matter
  // where long is wider than int. On failure value is left alone.
  if (errno != 0 || end == text.GetString() || *end != 0 || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

CPPageVideoRenderer::CPPageVideoRenderer() : CQMVThemePPageBase(IDD_PPAGEVIDEORENDERER, IDS_VR_CAPTION) {
  m_bNotRemembered = true;
}

void CPPageVideoRenderer::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_VR_ADAPTER, m_adapterCtrl);
  DDX_Control(dx, IDC_VR_SURFACE, m_surfaceCtrl);
  DDX_Control(dx, IDC_VR_RESIZER, m_resizerCtrl);
  DDX_Control(dx, IDC_VR_EVR_BUFFERS, m_evrBuffersCtrl);
  // These exchanges work by list index, with -1 for no selection, so the lists must be filled
  // before members are sent to the controls.
  DDX_CBIndex(dx, IDC_VR_SURFACE, m_iSurface);
  DDX_CBIndex(dx, IDC_VR_RESIZER, m_iResizer);
  DDX_CBIndex(dx, IDC_VR_ADAPTER, m_iAdapter);
  DDX_Check(dx, IDC_VR_SELECT_DEVICE, m_bSelectDevice);
  DDX_Check(dx, IDC_VR_RESET_DEVICE, m_bResetDevice);
  DDX_Check(dx, IDC_VR_CACHE_SHADERS, m_bCacheShaders);
  DDX_Check(dx, IDC_VR_FULLSCREEN, m_bFullscreen);
  DDX_Check(dx, IDC_VR_MIXER_MODE, m_bMixerMode);
  DDX_Check(dx, IDC_VR_SYNC_VIDEO, m_bSyncVideo);
  DDX_Check(dx, IDC_VR_SYNC_DISPLAY, m_bSyncDisplay);
  DDX_Check(dx, IDC_VR_SYNC_NEAREST, m_bSyncNearest);
  // The buffer count is chosen by its whole text: a stored count that is not
  // in the list selects nothing rather than an entry it only begins.
  DDX_CBStringExact(dx, IDC_VR_EVR_BUFFERS, m_evrBuffers);
  DDX_Text(dx, IDC_VR_CYCLE_DELTA, m_cycleDelta);
  DDX_Text(dx, IDC_VR_TARGET_OFFSET, m_targetSyncOffset);
  DDX_Text(dx, IDC_VR_CONTROL_LIMIT, m_controlLimit);
  DDX_Text(dx, IDC_VR_LINE_DELTA, m_lineDelta);
  DDX_Text(dx, IDC_VR_COLUMN_DELTA, m_columnDelta);
}

BOOL CPPageVideoRenderer::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  CAppSettings* s = AfxGetAppSettings();

  FillComboStrings(m_surfaceCtrl, {IDS_VR_SURFACE_0, IDS_VR_SURFACE_1, IDS_VR_SURFACE_2});
  FitComboDropDownWidth(m_surfaceCtrl.GetSafeHwnd());
  FillComboStrings(m_resizerCtrl,
                   {IDS_VR_RESIZER_0, IDS_VR_RESIZER_1, IDS_VR_RESIZER_2, IDS_VR_RESIZER_3, IDS_VR_RESIZER_4,
                    IDS_VR_RESIZER_5});
  m_evrBuffersCtrl.ResetContent();
  // Gives 4 to 20 in steps of one, then 25 to 60 in steps of five: at 19 the step is still 1, at
  // 20 it becomes 5.
  for (int count = 4; count <= 60; count += count < 20 ? 1 : 5) {
    CString text;
    text.Format(L"%d", count);
    m_evrBuffersCtrl.AddString(text);
  }
  if (s) {
    m_iSurface = s->APSurfaceUsage;
    m_iResizer = s->DX9Resizer;
    m_bMixerMode = s->VMR9MixerMode;
    m_bFullscreen = s->D3DFullScreen;
    m_bResetDevice = s->ResetDevice;
    m_bCacheShaders = s->m_rendererSettings.CacheShaders;
    m_evrBuffers.Format(L"%d", s->EVRBuffers);
  }

  FillAdapters();
  FitComboDropDownWidth(m_adapterCtrl.GetSafeHwnd());
  // The box is ticked only if FillAdapters found the stored adapter among those present now.
  m_bSelectDevice = m_iAdapter != -1;

  if (s) {
    const VideoRendererSettings& r = s->m_rendererSettings;
    m_bSyncVideo = r.SynchronizeClock;
    m_bSyncDisplay = r.SynchronizeDisplay;
    m_bSyncNearest = r.SynchronizeNearest;
    m_lineDelta = r.LineDelta;
    m_columnDelta = r.ColumnDelta;
    m_cycleDelta = r.CycleDelta;
    m_targetSyncOffset = r.TargetSyncOffset;
    m_controlLimit = r.ControlLimit;
  }
  UpdateData(FALSE);

  // Kind 6 gets the mixer mode but no buffer count, -1 gets both, and other kinds get the buffer
  // count alone.
  GetDlgItem(IDC_VR_MIXER_MODE)->EnableWindow(m_rendererKind == -1 || m_rendererKind == 6);
  GetDlgItem(IDC_VR_EVR_BUFFERS_LABEL)->EnableWindow(m_rendererKind != 6);
  m_evrBuffersCtrl.EnableWindow(m_rendererKind != 6);
  // With fewer than two adapters there is nothing to choose, so the check box and the list are
  // hidden.
  const bool choice = m_adapterCtrl.GetCount() >= 2;
  GetDlgItem(IDC_VR_SELECT_DEVICE)->ShowWindow(choice ? SW_SHOW : SW_HIDE);
  m_adapterCtrl.ShowWindow(choice ? SW_SHOW : SW_HIDE);
  GetDlgItem(IDC_VR_SELECT_DEVICE)->EnableWindow(choice && m_rendererKind != 13);
  // The list also needs the check box ticked, a state OnSelectDeviceClicked keeps up to date
  // afterwards.
  m_adapterCtrl.EnableWindow(choice && m_rendererKind != 13 && m_bSelectDevice);
  // Turning the group off here is not enough for the controls that have update handlers; those
  // test SyncGroupEnabled too, or they would be enabled again.
  if (!SyncGroupEnabled()) {
    for (UINT id : {IDC_VR_SYNC_GROUP, IDC_VR_SYNC_VIDEO, IDC_VR_SYNC_DISPLAY, IDC_VR_SYNC_NEAREST, IDC_VR_CYCLE_DELTA,
                    IDC_VR_LINE_DELTA, IDC_VR_COLUMN_DELTA, IDC_VR_TARGET_OFFSET, IDC_VR_CONTROL_LIMIT,
                    IDC_VR_CYCLE_LABEL, IDC_VR_LINES_LABEL, IDC_VR_LINES, IDC_VR_COLUMNS, IDC_VR_TARGET_LABEL,
                    IDC_VR_TARGET_MS, IDC_VR_LIMIT_LABEL, IDC_VR_LIMIT_PLUSMINUS, IDC_VR_LIMIT_MS, IDC_VR_RESTART_NOTE})
      GetDlgItem(id)->EnableWindow(FALSE);
  }

  CreateToolTips();
  // Adds the tool with its first text. SetSurfaceToolTip later only replaces that text, so it
  // relies on this step.
  if (m_iSurface >= 0 && m_iSurface <= 2 && m_wndToolTip.GetSafeHwnd())
    m_wndToolTip.AddTool(&m_surfaceCtrl, LoadPageString(kSurfaceTips[m_iSurface]));
  return TRUE;
}

// Lists each adapter and leaves m_iAdapter at the stored one, or at -1 when it is not found or
// Direct3D cannot be created. Adapters whose identifier cannot be read are skipped.
void CPPageVideoRenderer::FillAdapters() {
  m_adapterCtrl.ResetContent();
  m_adapterIds.clear();
  m_iAdapter = -1;
  IDirect3D9* d3d = ::Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return;
  const CString stored = AfxGetAppSettings() ? AfxGetAppSettings()->D3D9RenderDevice : CString();
  for (UINT adapter = 0; adapter < d3d->GetAdapterCount(); ++adapter) {
    D3DADAPTER_IDENTIFIER9 identifier{};
    if (FAILED(d3d->GetAdapterIdentifier(adapter, 0, &identifier))) continue;
    // A GUID in text form takes 38 characters and a terminator, which fits in 40.
    wchar_t guidText[40] = {};
    if (::StringFromGUID2(identifier.DeviceIdentifier, guidText, 40) == 0) continue;
    const CString id = guidText;
    // An adapter with several outputs is listed once, under its first number.
    bool listed = false;
    for (const CString& known : m_adapterIds) listed = listed || known == id;
    if (listed) continue;
    const CString text = CString(identifier.Description) + L" - " + CString(identifier.DeviceName);
    const int item = m_adapterCtrl.AddString(text);
    // Has to stay in step with AddString above: OnApply uses the list index to look up the id, so
    // the combo box must keep the order of insertion.
    m_adapterIds.push_back(id);
    if (id == stored) m_iAdapter = item;
  }
  // Balances the successful create; the early return above happens before there is anything to
  // release.
  d3d->Release();
}

void CPPageVideoRenderer::SetSurfaceToolTip(int surface) {
  if (surface < 0 || surface > 2 || !m_wndToolTip.GetSafeHwnd()) return;
  m_wndToolTip.UpdateTipText(LoadPageString(kSurfaceTips[surface]), &m_surfaceCtrl);
}

BOOL CPPageVideoRenderer::OnApply() {
  // A number that does not read has been prompted for; the rest still applies.
  UpdateData(TRUE);
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return CQMVThemePPageBase::OnApply();
  VideoRendererSettings& r = s->m_rendererSettings;
  // Must come before the page's values are stored. Many of these settings have no control here and
  // get their default in this block alone, while those with a control are overwritten below. If
  // the user resets and then types a control limit of 3.0, the block writes 2.0 and the later line
  // stores 3.0.
  if (m_bResetRequested) {
    r.VMRAlternateVSync = false;
    r.VMRVSyncOffset = 0;
    r.VMRVSyncAccurate2 = false;
    r.VMRFullscreenGUISupport = false;
    r.VMRVSync = false;
    r.VMRFullFloatingPointProcessing2 = false;
    r.VMRHalfFloatingPointProcessing = false;
    r.VMRColorManagementEnable = false;
    r.VMRColorManagementInput = 0;
    r.VMRColorManagementAmbientLight = 0;
    r.VMRColorManagementIntent = 0;
    r.VMRDisableDesktopComposition = false;
    r.VMRFlushGPUBeforeVSync = true;
    r.VMRFlushGPUAfterPresent = true;
    r.VMRFlushGPUWait = false;
    r.DesktopSizeBackBuffer = false;
    r.EVRHighColorRes = false;
    r.EVRForceInputHighColorRes = false;
    r.EVREnableFrameTimeCorrection = false;
    r.EVROutputRange = 0;
    r.SynchronizeClock = false;
    r.SynchronizeDisplay = false;
    r.SynchronizeNearest = true;
    r.LineDelta = 0;
    r.ColumnDelta = 0;
    r.CycleDelta = 0.0012;
    r.TargetSyncOffset = 12.0;
    r.ControlLimit = 2.0;
    r.CacheShaders = false;
    r.ConvertHLGToSDR = true;
    // Cleared so that a second Apply does not restore the defaults again over values changed
    // since.
    m_bResetRequested = false;
  }
  s->D3DFullScreen = m_bFullscreen != FALSE;
  s->APSurfaceUsage = m_iSurface;
  s->DX9Resizer = m_iResizer;
  s->VMR9MixerMode = m_bMixerMode != FALSE;
  s->ResetDevice = m_bResetDevice != FALSE;
  r.CacheShaders = m_bCacheShaders != FALSE;
  // Only a count chosen in the list replaces the stored one.
  if (int count = 0; m_evrBuffersCtrl.GetCurSel() >= 0 && ParseCount(m_evrBuffers, count)) s->EVRBuffers = count;
  // Stores the adapter's GUID text, which FillAdapters compares on the next opening. An unticked
  // box or an index outside the ids stores an empty string.
  s->D3D9RenderDevice = (m_bSelectDevice && m_iAdapter >= 0 && m_iAdapter < static_cast<int>(m_adapterIds.size()))
                            ? m_adapterIds[static_cast<size_t>(m_iAdapter)]
                            : CString();
  r.SynchronizeClock = m_bSyncVideo != FALSE;
  r.SynchronizeDisplay = m_bSyncDisplay != FALSE;
  r.SynchronizeNearest = m_bSyncNearest != FALSE;
  r.LineDelta = m_lineDelta;
  r.ColumnDelta = m_columnDelta;
  r.CycleDelta = m_cycleDelta;
  r.TargetSyncOffset = m_targetSyncOffset;
  r.ControlLimit = m_controlLimit;
  return CQMVThemePPageBase::OnApply();
}

void CPPageVideoRenderer::OnSurfaceChange() {
  // Brings m_iSurface up to the new selection, which the tool tip on the next line needs.
  UpdateData(TRUE);
  SetSurfaceToolTip(m_iSurface);
  SetModified();
}

void CPPageVideoRenderer::OnSelectDeviceClicked() {
  UpdateData(TRUE);
  m_adapterCtrl.EnableWindow(m_bSelectDevice);
  SetModified();
}

void CPPageVideoRenderer::OnFullscreenClicked() {
  UpdateData(TRUE);
  // Asks only when full screen is being turned on, with No as the default answer. Refusing puts
  // back both the member and the box and leaves the page unmarked.
  if (m_bFullscreen &&
      ThemedMessageBox(this, LoadPageString(IDS_VR_FULLSCREEN_QUESTION), nullptr,
                       MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    m_bFullscreen = FALSE;
    CheckDlgButton(IDC_VR_FULLSCREEN, BST_UNCHECKED);
    return;
  }
  SetModified();
}

// Writes just the three boxes. A full UpdateData(FALSE) would also replace numbers the user has
// typed but not applied with the members' older values.
void CPPageVideoRenderer::ShowSyncModes() {
  CheckDlgButton(IDC_VR_SYNC_VIDEO, m_bSyncVideo ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_VR_SYNC_DISPLAY, m_bSyncDisplay ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_VR_SYNC_NEAREST, m_bSyncNearest ? BST_CHECKED : BST_UNCHECKED);
  SetModified();
}

void CPPageVideoRenderer::OnSyncVideoClicked() {
  // Toggles the member instead of reading the box. With display sync on, a click here turns video
  // sync on and the other two off; a second click leaves all three off.
  m_bSyncVideo = !m_bSyncVideo;
  if (m_bSyncVideo) m_bSyncDisplay = m_bSyncNearest = FALSE;
  ShowSyncModes();
}

void CPPageVideoRenderer::OnSyncDisplayClicked() {
  m_bSyncDisplay = !m_bSyncDisplay;
  if (m_bSyncDisplay) m_bSyncVideo = m_bSyncNearest = FALSE;
  ShowSyncModes();
}

void CPPageVideoRenderer::OnSyncNearestClicked() {
  m_bSyncNearest = !m_bSyncNearest;
  if (m_bSyncNearest) m_bSyncVideo = m_bSyncDisplay = FALSE;
  ShowSyncModes();
}

void CPPageVideoRenderer::OnResetClicked() {
  m_iSurface = 2;
  m_iResizer = 1;
  m_bMixerMode = TRUE;
  m_bFullscreen = FALSE;
  m_bResetDevice = FALSE;
  m_bCacheShaders = FALSE;
  // The exchange selects this by its text, so the default must be one of the counts listed in
  // OnInitDialog; 5 is.
  m_evrBuffers.Format(L"%d", kDefaultEvrBuffers);
  m_bSelectDevice = FALSE;
  m_iAdapter = -1;
  m_bSyncVideo = FALSE;
  m_bSyncDisplay = FALSE;
  m_bSyncNearest = TRUE;
  m_lineDelta = 0;
  m_columnDelta = 0;
  m_cycleDelta = 0.0012;
  m_targetSyncOffset = 12.0;
  m_controlLimit = 2.0;
  // Tells OnApply to restore the settings without a control here as well. Until then the stored
  // settings are unchanged.
  m_bResetRequested = true;
  UpdateData(FALSE);
  // UpdateData clears the check box but does not touch the enabled state, so the list is disabled
  // by hand.
  m_adapterCtrl.EnableWindow(FALSE);
  SetSurfaceToolTip(2);
  SetModified();
}

void CPPageVideoRenderer::OnUpdateSyncVideo(CCmdUI* ui) {
  // Reads the box directly, so the cycle fields follow a click at once, and tests the group so
  // that a disabled group stays disabled.
  ui->Enable(IsDlgButtonChecked(IDC_VR_SYNC_VIDEO) == BST_CHECKED && SyncGroupEnabled());
}

void CPPageVideoRenderer::OnUpdateSyncDisplay(CCmdUI* ui) {
  ui->Enable(IsDlgButtonChecked(IDC_VR_SYNC_DISPLAY) == BST_CHECKED && SyncGroupEnabled());
}
