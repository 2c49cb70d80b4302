/*
 * Lets the user choose the logo, either one of the built-in pictures or an image file, and
 * previews it. Both sources load into the same m_logo and m_author, and Show then passes the
 * bitmap to the preview control. The click handlers load first and then write the members back to
 * the controls, while OnApply moves the choice to the settings.
 */
#include "options/PPageLogo.h"

#include "app/VendrakeApp.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "panels/MonitorColorProfile.h"
#include "platform/comctl/commctrl.h"
#include "platform/mfc/afxdlgs.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageLogo, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageLogo, CQMVThemePPageBase)
ON_BN_CLICKED(IDC_LOGO_INTERNAL, &CPPageLogo::OnBnClickedInternal)
ON_BN_CLICKED(IDC_LOGO_EXTERNAL, &CPPageLogo::OnBnClickedExternal)
ON_BN_CLICKED(IDC_LOGO_COLOR_PROFILE, &CPPageLogo::OnBnClickedColorProfile)
ON_BN_CLICKED(IDC_LOGO_BROWSE, &CPPageLogo::OnBnClickedBrowse)
ON_NOTIFY(UDN_DELTAPOS, IDC_LOGO_SPIN, &CPPageLogo::OnDeltaposSpin)
END_MESSAGE_MAP()

namespace {

// The built-in entry without a picture: GetDataFromRes loads nothing for it, leaving preview and
// author empty.
constexpr UINT kNoLogo = 206;

}  // namespace

CPPageLogo::CPPageLogo() : CQMVThemePPageBase(IDD_PPAGELOGO, IDD_PPAGELOGO), m_logoids{206, 207, 208, 209, 24050} {}

void CPPageLogo::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Radio(dx, IDC_LOGO_INTERNAL, m_intext);
  DDX_Text(dx, IDC_LOGO_FILE, m_logofn);
  DDX_Text(dx, IDC_LOGO_AUTHOR, m_author);
  DDX_Control(dx, IDC_LOGO_PREVIEW, m_logopreview);
  DDX_Check(dx, IDC_LOGO_COLOR_PROFILE, m_bLogoColorProfile);
}

BOOL CPPageLogo::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  CAppSettings* s = AfxGetAppSettings();
  bool external = false;
  UINT wanted = kNoLogo;
  if (s) {
    external = s->LogoExt;
    m_logofn = s->LogoFile;
    m_bLogoColorProfile = s->LogoColorProfile != 0;
    // A stored -1 means no explicit choice, so the default depends on whether themed drawing is
    // on.
    wanted = s->LogoID2 == -1 ? (IsThemedDrawingOn() ? 24050u : 209u) : static_cast<UINT>(s->LogoID2);
  }
  // The stored path must be in the edit box before OnBnClickedExternal runs, because
  // GetDataFromFile reads it back from there.
  UpdateData(FALSE);
  // An id that is not in the list falls back to position 0, the entry without a logo.
  m_logoidpos = 0;
  for (size_t i = 0; i < m_logoids.size(); ++i)
    if (m_logoids[i] == wanted) m_logoidpos = i;
  if (external)
    OnBnClickedExternal();
  else
    OnBnClickedInternal();
  return TRUE;
}

void CPPageLogo::Show() {
  if (m_bLogoColorProfile && !m_logo.IsNull()) ApplyMonitorIcmProfile(m_hWnd, m_logo);
  m_logopreview.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(static_cast<HBITMAP>(m_logo)));
}

void CPPageLogo::GetDataFromRes() {
  m_author.Empty();
  m_logo.Destroy();
  const UINT id = CurrentLogoId();
  if (id != kNoLogo) {
    m_logo.LoadFromResource(id);
    // The author's text is a string resource with the same id as the picture.
    m_author = LoadPageString(id);
    if (m_author.IsEmpty()) m_author = LoadPageString(IDS_LOGO_AUTHOR_UNKNOWN);
  }
  Show();
}

void CPPageLogo::GetDataFromFile() {
  // Picks up a path typed into the edit box.
  UpdateData(TRUE);
  m_author.Empty();
  m_logo.Destroy();
  m_logo.LoadFromFile(m_logofn);
  Show();
}

void CPPageLogo::OnBnClickedInternal() {
  GetDataFromRes();
  Invalidate();
  m_intext = 0;
  UpdateData(FALSE);
  SetModified();
}

void CPPageLogo::OnBnClickedExternal() {
  GetDataFromFile();
  Invalidate();
  // Set after loading, since GetDataFromFile refreshes m_intext from the radio buttons, which may
  // still show the internal choice.
  m_intext = 1;
  UpdateData(FALSE);
  SetModified();
}

// Steps through the ids and wraps at both ends. With 5 ids, position 4 goes on to (4 + 1) % 5 = 0,
// and position 0 goes back to (0 + 5 - 1) % 5 = 4; adding the size first keeps the unsigned value
// from underflowing.
void CPPageLogo::OnDeltaposSpin(NMHDR* header, LRESULT* result) {
  const auto* delta = reinterpret_cast<const NMUPDOWN*>(header);
  if (delta->iDelta < 0)
    m_logoidpos = (m_logoidpos + 1) % m_logoids.size();
  else
    m_logoidpos = (m_logoidpos + m_logoids.size() - 1) % m_logoids.size();
  GetDataFromRes();
  UpdateData(FALSE);
  SetModified();
  *result = 0;
}

// Reloads the picture instead of only showing it again, so clearing the box starts from an image
// without the profile applied.
void CPPageLogo::OnBnClickedColorProfile() {
  UpdateData(TRUE);
  if (m_intext == 1)
    GetDataFromFile();
  else
    GetDataFromRes();
  UpdateData(FALSE);
  SetModified();
}

void CPPageLogo::OnBnClickedBrowse() {
  UpdateData(TRUE);
  CFileDialog dialog(TRUE, nullptr, m_logofn, OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_ENABLESIZING,
                     L"Images (*.bmp;*.gif;*.jpg;*.png)|*.bmp;*.gif;*.jpg;*.png|All files (*.*)|*.*||", this);
  if (dialog.DoModal() != IDOK) return;
  m_logofn = dialog.GetPathName();
  // Puts the chosen path into the edit box, from which the external handler loads it.
  UpdateData(FALSE);
  OnBnClickedExternal();
}

BOOL CPPageLogo::OnApply() {
  UpdateData(TRUE);
  if (CAppSettings* s = AfxGetAppSettings()) {
    const bool external = m_intext == 1;
    // Settings are written, and the frame is notified, only if something differs.
    if (s->LogoExt != external || s->LogoFile != m_logofn || s->LogoID2 != static_cast<int>(CurrentLogoId()) ||
        (s->LogoColorProfile != 0) != (m_bLogoColorProfile != FALSE)) {
      s->LogoExt = external;
      s->LogoFile = m_logofn;
      s->LogoID2 = static_cast<int>(CurrentLogoId());
      s->LogoColorProfile = m_bLogoColorProfile ? 1 : 0;
      if (auto& update = GetOptionsFrameHooks().updateControlState) update(1);
    }
  }
  return CQMVThemePPageBase::OnApply();
}
