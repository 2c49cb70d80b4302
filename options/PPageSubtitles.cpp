/*
 * Loads the subtitle settings into the page's members and controls, greys out controls that have
 * no effect while the page is open, and writes the values back on Apply. DoDataExchange moves
 * numbers and check boxes between members and controls in either direction. The texture limit
 * bypasses it: the list's selection is an index into kTextureSizes, and SubtitleTextureEntry must
 * return indexes in that same order. The OnUpdate handlers read the controls directly, so they
 * work on what the user sees before Apply. Settings that move the subtitles are compared before
 * they are stored, so the frame's hook runs only after a real change.
 */
#include "options/PPageSubtitles.h"

#include <algorithm>
#include <cwchar>
#include <iterator>

#include "app/VendrakeApp.h"
#include "common/WindowHelpers.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeHotkey.h"

IMPLEMENT_DYNAMIC(CPPageSubtitles, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageSubtitles, CQMVThemePPageBase)
ON_UPDATE_COMMAND_UI(IDC_SUBS_HOR_POS, &CPPageSubtitles::OnUpdatePlacement)
ON_UPDATE_COMMAND_UI(IDC_SUBS_HOR_SPIN, &CPPageSubtitles::OnUpdatePlacement)
ON_UPDATE_COMMAND_UI(IDC_SUBS_VER_POS, &CPPageSubtitles::OnUpdatePlacement)
ON_UPDATE_COMMAND_UI(IDC_SUBS_VER_SPIN, &CPPageSubtitles::OnUpdatePlacement)
ON_UPDATE_COMMAND_UI(IDC_SUBS_HOR_LABEL, &CPPageSubtitles::OnUpdatePlacement)
ON_UPDATE_COMMAND_UI(IDC_SUBS_HOR_PERCENT, &CPPageSubtitles::OnUpdatePlacement)
ON_UPDATE_COMMAND_UI(IDC_SUBS_VER_LABEL, &CPPageSubtitles::OnUpdatePlacement)
ON_UPDATE_COMMAND_UI(IDC_SUBS_VER_PERCENT, &CPPageSubtitles::OnUpdatePlacement)
ON_UPDATE_COMMAND_UI(IDC_SUBS_RENDER_AT_LABEL, &CPPageSubtitles::OnUpdateRenderAt)
ON_UPDATE_COMMAND_UI(IDC_SUBS_RENDER_AT, &CPPageSubtitles::OnUpdateRenderAt)
ON_UPDATE_COMMAND_UI(IDC_SUBS_RENDER_AT_SPIN, &CPPageSubtitles::OnUpdateRenderAt)
ON_UPDATE_COMMAND_UI(IDC_SUBS_RENDER_AT_UNIT, &CPPageSubtitles::OnUpdateRenderAt)
ON_UPDATE_COMMAND_UI(IDC_SUBS_ANIMATE_LABEL, &CPPageSubtitles::OnUpdateAnimationRate)
ON_UPDATE_COMMAND_UI(IDC_SUBS_ANIMATE_RATE, &CPPageSubtitles::OnUpdateAnimationRate)
ON_UPDATE_COMMAND_UI(IDC_SUBS_ANIMATE_SPIN, &CPPageSubtitles::OnUpdateAnimationRate)
ON_UPDATE_COMMAND_UI(IDC_SUBS_ANIMATE_UNIT, &CPPageSubtitles::OnUpdateAnimationRate)
ON_UPDATE_COMMAND_UI(IDC_SUBS_ALLOW_DROPPING, &CPPageSubtitles::OnUpdateAllowDropping)
ON_EN_CHANGE(IDC_SUBS_DELAY_STEP, &CPPageSubtitles::OnDelayStepChange)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CPPageSubtitles::OnToolTipNotify)
END_MESSAGE_MAP()

namespace {

// Command ids that CommandKeyText looks up among the key bindings, for the tooltip of the delay
// step field.
constexpr UINT kCommandSubDelayDown = 24000;
constexpr UINT kCommandSubDelayUp = 24001;

struct TextureSize {
  int width, height;
  const wchar_t* text;
};
// The order matters: SubtitleTextureEntry returns indexes into this table, and OnApply uses the
// list's selection as one. A new size needs a matching change in that function's numbers and in
// the fallback entry that OnInitDialog selects.
constexpr TextureSize kTextureSizes[] = {
    {640, 480, L"640x480"},     {800, 600, L"800x600"},     {1280, 720, L"1280x720"},
    {1600, 900, L"1600x900"},   {1920, 1080, L"1920x1080"}, {1920, 1200, L"1920x1200"},
    {2560, 1440, L"2560x1440"}, {2560, 1600, L"2560x1600"}, {3840, 2160, L"3840x2160"},
};

// The key bound to the command, as its tooltip names it; empty without one.
CString CommandKeyText(UINT command) {
  CString text;
  if (CAppSettings* s = AfxGetAppSettings()) {
    for (const wmcmd& binding : s->wmcmds) {
      // The first binding of the command decides. If it has no key the text stays empty, and the
      // search does not go on to a later binding.
      if (binding.cmd != command) continue;
      if (binding.key) FormatHotkeyText(binding.key, binding.fVirt, text);
      break;
    }
  }
  return text;
}

}  // namespace

// The width picks the entry, rounding down to a listed width; the height only separates the two
// sizes of 1920 and of 2560. So 1700x1000 gives 3, and Apply then stores 1600x900, while 2560x1440
// gives 6 and 2560x1600 gives 7. A width under 640, zero included, gives 4, which is 1920x1080.
int SubtitleTextureEntry(int width, int height) {
  if (width >= 3840) return 8;
  if (width >= 2560) return height >= 1600 ? 7 : 6;
  if (width >= 1920) return height >= 1200 ? 5 : 4;
  if (width >= 1600) return 3;
  if (width >= 1280) return 2;
  if (width >= 800) return 1;
  if (width >= 640) return 0;
  return 4;
}

CPPageSubtitles::CPPageSubtitles() : CQMVThemePPageBase(IDD_PPAGESUBTITLES, IDD_PPAGESUBTITLES) {}

// The first pass, made by the base class's OnInitDialog, attaches the control members, so they
// cannot be used before it. The resolution list is only attached here; its selection is set in
// OnInitDialog and read in OnApply.
void CPPageSubtitles::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Check(dx, IDC_SUBS_OVERRIDE, m_bOverridePlacement);
  DDX_Text(dx, IDC_SUBS_HOR_POS, m_nHorPos);
  DDX_Control(dx, IDC_SUBS_HOR_SPIN, m_horPosCtrl);
  DDX_Text(dx, IDC_SUBS_VER_POS, m_nVerPos);
  DDX_Control(dx, IDC_SUBS_VER_SPIN, m_verPosCtrl);
  DDX_Text(dx, IDC_SUBS_BUFFERS, m_nBuffers);
  DDX_Control(dx, IDC_SUBS_BUFFERS_SPIN, m_bufferCtrl);
  DDX_Control(dx, IDC_SUBS_MAX_RES, m_maxResCtrl);
  DDX_Check(dx, IDC_SUBS_DISABLE_ANIMATION, m_bDisableAnimation);
  DDX_Text(dx, IDC_SUBS_RENDER_AT, m_nRenderAt);
  DDX_Control(dx, IDC_SUBS_RENDER_AT_SPIN, m_renderAtCtrl);
  DDX_Text(dx, IDC_SUBS_ANIMATE_RATE, m_nAnimationRate);
  DDX_Control(dx, IDC_SUBS_ANIMATE_SPIN, m_animationRateCtrl);
  DDX_Check(dx, IDC_SUBS_ALLOW_DROPPING, m_bAllowDropping);
  DDX_Text(dx, IDC_SUBS_DELAY_STEP, m_nSubDelayInterval);
  DDX_Check(dx, IDC_SUBS_AR_COMPENSATION, m_bARCompensation);
}

BOOL CPPageSubtitles::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  CAppSettings* s = AfxGetAppSettings();
  // Libass draws each subtitle as it comes: a queue of pictures made ahead is
  // of no use to it.
  if (s && s->SPCSize2 > 0 && (s->RenderSSAUsingLibass || s->RenderSRTUsingLibass)) s->SPCSize2 = 0;

  if (s) {
    m_bOverridePlacement = s->SPOverridePlacement;
    m_nHorPos = s->SPHorPos;
    m_nVerPos = s->SPVerPos;
    m_nSubDelayInterval = s->SubDelayInterval;
    m_nBuffers = s->SPCSize2;
    m_bDisableAnimation = s->DisableSubtitleAnimation;
    m_nRenderAt = s->RenderAtWhenSubtitleAnimationIsDisabled;
    m_nAnimationRate = s->SubtitleAnimationRate;
    m_bAllowDropping = s->AllowDroppingSubpic;
    m_bARCompensation = s->SubtitleARCompensation;
  }
  m_horPosCtrl.SetRange32(-40, 140);
  // The limits are given in reverse on purpose: with the upper limit below the lower one, the up
  // arrow decreases the number and the down arrow increases it.
  m_verPosCtrl.SetRange32(140, -40);
  m_bufferCtrl.SetRange32(0, 120);
  m_renderAtCtrl.SetRange32(0, 100);
  m_animationRateCtrl.SetRange32(10, 100);
  // Holding an arrow steps by 5 at first, by 10 after two seconds and by 20 after five.
  UDACCEL steps[] = {{0, 5}, {2, 10}, {5, 20}};
  m_animationRateCtrl.SetAccel(static_cast<int>(std::size(steps)), steps);

  m_maxResCtrl.ResetContent();
  for (const TextureSize& size : kTextureSizes) m_maxResCtrl.AddString(size.text);
  // Without settings entry 6 is selected, 2560x1440, the same size OnApply falls back to when
  // nothing is selected.
  m_maxResCtrl.SetCurSel(s ? SubtitleTextureEntry(s->SPCMaxResX, s->SPCMaxResY) : 6);

  FitCheckBoxWidthToText(GetDlgItem(IDC_SUBS_OVERRIDE)->GetSafeHwnd());
  UpdateData(FALSE);
  // Set only after UpdateData has filled the fields; before that, OnDelayStepChange would take the
  // page's own writing for an edit and mark the page modified.
  m_bInitialized = true;
  AlignControls();
  CreateDialogToolTips(this);
  CreateToolTips();
  return TRUE;
}

void CPPageSubtitles::AlignControls() {
  AlignPageControls(this, {{IDC_SUBS_BUFFERS_LABEL, IDC_SUBS_BUFFERS}}, false);
  AlignPageControls(this, {{IDC_SUBS_MAX_RES_LABEL, IDC_SUBS_MAX_RES}}, false);
  AlignPageControls(this, {{IDC_SUBS_HOR_LABEL, IDC_SUBS_HOR_POS}}, false);
  AlignPageControls(this, {{IDC_SUBS_VER_LABEL, IDC_SUBS_VER_POS}}, false);
}

BOOL CPPageSubtitles::OnApply() {
  // Values that do not read keep what the page held; the rest still applies.
  UpdateData(TRUE);
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return CQMVThemePPageBase::OnApply();
  // A step under 10 is replaced by the default instead of being raised to the minimum: 9 becomes
  // 500, while 10 is kept.
  if (m_nSubDelayInterval < 10) m_nSubDelayInterval = 500;
  s->SPCSize2 = m_nBuffers;
  s->SubDelayInterval = m_nSubDelayInterval;
  const int entry = m_maxResCtrl.GetCurSel();
  s->SPCMaxResX = entry >= 0 ? kTextureSizes[entry].width : 2560;
  s->SPCMaxResY = entry >= 0 ? kTextureSizes[entry].height : 1440;
  s->DisableSubtitleAnimation = m_bDisableAnimation != FALSE;
  // The spin ranges limit only the arrows, so a typed number can lie outside them and is clamped
  // here to the same limits.
  s->RenderAtWhenSubtitleAnimationIsDisabled = std::clamp(m_nRenderAt, 0, 100);
  s->SubtitleAnimationRate = std::clamp(m_nAnimationRate, 10, 100);
  s->AllowDroppingSubpic = m_bAllowDropping != FALSE;

  bool layoutChanged = false;
  if (s->SubtitleARCompensation != (m_bARCompensation != FALSE)) {
    s->SubtitleARCompensation = m_bARCompensation != FALSE;
    layoutChanged = true;
  }
  // The position is stored even while the override is off, so it is still there when the user
  // turns the override on again.
  if (s->SPOverridePlacement != (m_bOverridePlacement != FALSE) || s->SPHorPos != m_nHorPos ||
      s->SPVerPos != m_nVerPos) {
    s->SPOverridePlacement = m_bOverridePlacement != FALSE;
    s->SPHorPos = m_nHorPos;
    s->SPVerPos = m_nVerPos;
    layoutChanged = true;
  }
  // One call covers both kinds of change, and it comes after the new values are stored. The hook
  // may be unset.
  if (layoutChanged) {
    if (auto& reapply = GetOptionsFrameHooks().reapplySubtitleLayout) reapply();
  }
  return CQMVThemePPageBase::OnApply();
}

// Called for each placement control in the message map. It also refreshes m_bOverridePlacement, so
// the member follows the box between full reads.
void CPPageSubtitles::OnUpdatePlacement(CCmdUI* ui) {
  // Only the box is read here: a whole read at idle time would prompt for a
  // number half typed elsewhere over and over.
  m_bOverridePlacement = IsDlgButtonChecked(IDC_SUBS_OVERRIDE) == BST_CHECKED;
  ui->Enable(m_bOverridePlacement);
}

void CPPageSubtitles::OnUpdateRenderAt(CCmdUI* ui) {
  ui->Enable(IsDlgButtonChecked(IDC_SUBS_DISABLE_ANIMATION) == BST_CHECKED);
}

void CPPageSubtitles::OnUpdateAnimationRate(CCmdUI* ui) {
  ui->Enable(IsDlgButtonChecked(IDC_SUBS_DISABLE_ANIMATION) != BST_CHECKED);
}

// Dropping applies only with a queue, so the box is enabled for a nonzero buffer count. An empty
// or unreadable field counts as no queue and disables it.
void CPPageSubtitles::OnUpdateAllowDropping(CCmdUI* ui) {
  BOOL read = FALSE;
  const int buffers = static_cast<int>(GetDlgItemInt(IDC_SUBS_BUFFERS, &read, TRUE));
  ui->Enable(read && buffers != 0);
}

void CPPageSubtitles::OnDelayStepChange() {
  if (!m_bInitialized) return;
  // If any field on the page fails to read, the members are written back to the controls, which
  // removes the entry that could not be read.
  if (!UpdateData(TRUE)) UpdateData(FALSE);
  SetModified();
}

// Supplies the delay step field's text on request, so it shows the keys bound at that moment. For
// other controls it returns FALSE, which lets the notification go on to other handlers. The width
// limit of 320 makes the tooltip wrap and allows line breaks in the text.
BOOL CPPageSubtitles::OnToolTipNotify(UINT, NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<TOOLTIPTEXTW*>(header);
  const UINT_PTR id = ToolTipControlId(header);
  if (id != IDC_SUBS_DELAY_STEP) return FALSE;
  ::SendMessageW(header->hwndFrom, TTM_SETMAXTIPWIDTH, 0, 320);
  const CString undefined = LoadPageString(IDS_SUBS_KEY_UNDEFINED);
  CString decrease = CommandKeyText(kCommandSubDelayDown), increase = CommandKeyText(kCommandSubDelayUp);
  if (decrease.IsEmpty()) decrease = undefined;
  if (increase.IsEmpty()) increase = undefined;
  // The tooltip keeps a pointer to the text, so it outlives the request.
  static CString text;
  text.Format(LoadPageString(IDS_SUBS_DELAY_TIP), decrease.GetString(), increase.GetString());
  tip->lpszText = const_cast<LPWSTR>(text.GetString());
  // With no module given, lpszText is taken as a pointer to text and not as a string resource id.
  tip->hinst = nullptr;
  *result = 0;
  CenterToolTipBelowControl(IDC_SUBS_DELAY_STEP);
  return TRUE;
}
