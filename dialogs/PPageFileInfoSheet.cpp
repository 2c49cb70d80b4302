/*
 * Gathers the property pages about the playing media into one tabbed dialog and adapts the
 * standard sheet buttons to it. The constructor builds the four pages as members and adds those
 * that have something to show; OnInitDialog rearranges the bottom row once the windows exist. The
 * Save As button is created here, but the MediaInfo page finds it by its id and shows, hides and
 * enables it.
 */
#include "dialogs/PPageFileInfoSheet.h"

#include "dialogs/MediaInfoLibrary.h"
#include "dialogs/ResourceText.h"
#include "platform/comctl/PropertySheet.h"
#include "platform/mfc/afxcmn.h"

namespace {

constexpr UINT IDS_PROPSHEET_PROPERTIES = 14186;
constexpr UINT IDS_CLOSE = 32830;
constexpr UINT IDS_SAVE_AS = 32881;

}  // namespace

IMPLEMENT_DYNAMIC(CPPageFileInfoSheet, CQMVThemeResizablePropertySheet)

BEGIN_MESSAGE_MAP(CPPageFileInfoSheet, CQMVThemeResizablePropertySheet)
ON_BN_CLICKED(IDC_FILEINFO_SAVE_AS, &CPPageFileInfoSheet::OnSaveAs)
END_MESSAGE_MAP()

CPPageFileInfoSheet::CPPageFileInfoSheet(const CString& path, const CString& streamSource,
                                         const FileInfoSources& sources, CWnd* parent)
    : CQMVThemeResizablePropertySheet(LoadText(IDS_PROPSHEET_PROPERTIES), parent, 0),
      m_clip(path, streamSource, sources.fileSource, sources.dvdInfo),
      m_details(path, streamSource, sources.graph, sources.presenter, sources.fileSource, sources.dvdInfo),
      m_res(path, sources.graph, sources.fileSource),
      m_mediaInfo(path, sources.fileSource, sources.dvdInfo, sources.player) {
  AddPage(&m_details);
  AddPage(&m_clip);
  if (m_res.HasResources()) AddPage(&m_res);
  // m_mediaInfo is already built by now, whatever the answer; the test only decides on its tab.
  m_hasMediaInfo = ProbeMediaInfo();
  if (m_hasMediaInfo) AddPage(&m_mediaInfo);
}

CPPageFileInfoSheet::~CPPageFileInfoSheet() = default;

BOOL CPPageFileInfoSheet::OnInitDialog() {
  CQMVThemeResizablePropertySheet::OnInitDialog();
  // Apply is hidden, not destroyed: its rectangle still gives the row and height for the buttons
  // placed below.
  for (int id : {IDCANCEL, ID_APPLY_NOW}) {
    if (CWnd* button = GetDlgItem(id)) button->ShowWindow(SW_HIDE);
  }
  CWnd* ok = GetDlgItem(IDOK);
  CWnd* apply = GetDlgItem(ID_APPLY_NOW);
  CPropertyPage* page = GetActivePage();
  if (ok && apply && page) {
    ok->SetWindowText(LoadText(IDS_CLOSE));
    CRect pageRect, applyRect, okRect;
    page->GetWindowRect(&pageRect);
    ScreenToClient(&pageRect);
    apply->GetWindowRect(&applyRect);
    ScreenToClient(&applyRect);
    // Only the width of okRect is used, so it can stay in screen coordinates.
    ok->GetWindowRect(&okRect);
    // Close in Apply's row at the page's right edge, Save As at its left.
    ok->MoveWindow(pageRect.right - okRect.Width(), applyRect.top, okRect.Width(), applyRect.Height());
    AddAnchor(IDOK, BOTTOM_RIGHT);
    const CRect saveRect(pageRect.left, applyRect.top, pageRect.left + applyRect.Width() + 24, applyRect.bottom);
    if (m_saveAs.Create(LoadText(IDS_SAVE_AS), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, saveRect, this,
                        IDC_FILEINFO_SAVE_AS)) {
      m_saveAs.SetFont(GetFont());
      // Stays hidden until the MediaInfo page is shown; that page's OnShowWindow switches it.
      m_saveAs.ShowWindow(SW_HIDE);
      AddAnchor(IDC_FILEINFO_SAVE_AS, BOTTOM_LEFT);
    }
  }
  if (CWnd* tabs = GetTabControl()) tabs->SetFocus();
  EnableDarkFrame(this);
  // FALSE because the focus was set by hand; TRUE would let the dialog manager move it.
  return FALSE;
}

void CPPageFileInfoSheet::OnSaveAs() { m_mediaInfo.SaveReport(); }
