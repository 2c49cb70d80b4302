/*
 * Shows the media format categories as a list with drawn check marks and turns the user's choices
 * into file associations, folder verbs and AutoPlay handlers. FillCategoryList copies the
 * application's format table into m_mf and reads the present registration into the row images and
 * boxes; each row's item data is its index in m_mf, and its image is the only record of its check.
 * Clicks, the space key and the group buttons change just those images and boxes, while Set and
 * Default edit m_mf. OnApply then registers the result and copies m_mf back to the settings.
 * Without the rights to register, OnInitDialog sets m_bNeedsElevation, which makes ToggleRow
 * refuse and OnApply write nothing.
 */
#include "options/PPageFormats.h"

#include <algorithm>

#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "dialogs/FileAssoc.h"
#include "options/OptionsIds.h"
#include "platform/base/winbase.h"
#include "platform/com/objbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/versionhelpers.h"
#include "platform/registry/winreg.h"
#include "platform/shell/shellapi.h"
#include "theme/MessageBoxDialog.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageFormats, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageFormats, CQMVThemePPageBase)
ON_NOTIFY(NM_CLICK, IDC_FMT_LIST, &CPPageFormats::OnListClick)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_FMT_LIST, &CPPageFormats::OnListItemChanged)
ON_BN_CLICKED(IDC_FMT_ASSOC_ALL, &CPPageFormats::OnAssociateAll)
ON_BN_CLICKED(IDC_FMT_ASSOC_VIDEO, &CPPageFormats::OnAssociateVideo)
ON_BN_CLICKED(IDC_FMT_ASSOC_AUDIO, &CPPageFormats::OnAssociateAudio)
ON_BN_CLICKED(IDC_FMT_CLEAR_ALL, &CPPageFormats::OnClearAll)
ON_BN_CLICKED(IDC_FMT_SET, &CPPageFormats::OnSet)
ON_BN_CLICKED(IDC_FMT_DEFAULT, &CPPageFormats::OnDefault)
ON_BN_CLICKED(IDC_FMT_PLAYLIST, &CPPageFormats::OnListOptionChanged)
ON_BN_CLICKED(IDC_FMT_ICONS, &CPPageFormats::OnListOptionChanged)
ON_BN_CLICKED(IDC_FMT_ELEVATE, &CPPageFormats::OnRunElevated)
ON_BN_CLICKED(IDC_FMT_DEFAULT_PROGRAM, &CPPageFormats::OnSetDefaultProgram)
ON_UPDATE_COMMAND_UI(IDC_FMT_DEFAULT, &CPPageFormats::OnUpdateDefault)
ON_UPDATE_COMMAND_UI(IDC_FMT_SET, &CPPageFormats::OnUpdateSet)
ON_UPDATE_COMMAND_UI(IDC_FMT_DEFAULT_PROGRAM, &CPPageFormats::OnUpdateDefaultProgram)
END_MESSAGE_MAP()

namespace {

// The position in this array is the handler number given to IsAutoPlayRegistered and
// RegisterAutoPlay, so the order must follow the handlers of CFileAssoc.
constexpr int kAutoPlayBoxes[CFileAssoc::kAutoPlayHandlerCount] = {IDC_FMT_AUTOPLAY_VIDEO, IDC_FMT_AUTOPLAY_MUSIC,
                                                                   IDC_FMT_AUTOPLAY_CDAUDIO, IDC_FMT_AUTOPLAY_DVD};
// OnInitDialog disables these when associations can't be changed. The category list is not among
// them, so its rows can still be browsed; ToggleRow answers an attempt to check one with a
// message.
constexpr int kAssociationControls[] = {IDC_FMT_EXTENSIONS,     IDC_FMT_ASSOC_ALL,        IDC_FMT_ASSOC_AUDIO,
                                        IDC_FMT_ASSOC_VIDEO,    IDC_FMT_CLEAR_ALL,        IDC_FMT_AUTOPLAY_VIDEO,
                                        IDC_FMT_AUTOPLAY_MUSIC, IDC_FMT_AUTOPLAY_CDAUDIO, IDC_FMT_AUTOPLAY_DVD,
                                        IDC_FMT_DIRECTORY,      IDC_FMT_PLAYLIST,         IDC_FMT_ICONS};

// The system's default-programs window, declared from its documentation; a
// desktop without it answers the creation with an error and the button does
// nothing.
const CLSID kClsidAssociationRegistrationUI = {
    0x1968106d, 0xf3b5, 0x44cf, {0x89, 0x0e, 0x11, 0x6f, 0xcb, 0x9e, 0xce, 0xf1}};
const IID kIidAssociationRegistrationUI = {
    0x1f76a169, 0xf994, 0x40ac, {0x8f, 0xc8, 0x09, 0x59, 0xe8, 0x87, 0x47, 0x10}};
// COM calls go by position in the vtable, so this method has to stay the first after those of
// IUnknown, with this signature and calling convention.
struct IAssociationRegistrationUI : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE LaunchAdvancedAssociationUI(LPCWSTR appRegistryName) = 0;
};

// The three check images (unchecked, checked, some checked), 12 pixels
// square at 96 DPI, on white, which the list takes as transparent.
void BuildFormatCheckImages(CImageList& images, UINT dpi) {
  // Every coordinate is scaled from a 12-unit grid. At 144 DPI kSide is 18, so the tick runs from
  // (4, 9) through (7, 12) to (13, 4), fractions dropped, with a pen 3 pixels wide.
  const int kSide = ::MulDiv(12, static_cast<int>(dpi), 96);
  images.Create(kSide, kSide, ILC_COLOR32 | ILC_MASK, 3, 3);
  CClientDC screen(nullptr);
  CDC dc;
  dc.CreateCompatibleDC(&screen);
  // The loop number becomes the image index: 0 is the empty frame, 1 a black tick, 2 a grey one.
  // kUnchecked, kChecked and kSomeChecked have to match this order, because rows store the index
  // itself.
  for (int image = 0; image < 3; ++image) {
    CBitmap bitmap;
    bitmap.CreateCompatibleBitmap(&screen, kSide, kSide);
    CBitmap* old = dc.SelectObject(&bitmap);
    dc.FillSolidRect(0, 0, kSide, kSide, RGB(255, 255, 255));
    CBrush frame(RGB(96, 96, 96));
    CRect box(1, 1, kSide - 1, kSide - 1);
    dc.FrameRect(&box, &frame);
    if (image != 0) {
      const auto at = [kSide](int v) { return v * kSide / 12; };
      CPen pen(PS_SOLID, std::max(2, at(2)), image == 1 ? RGB(0, 0, 0) : RGB(150, 150, 150));
      CPen* oldPen = dc.SelectObject(&pen);
      dc.MoveTo(at(3), at(6));
      dc.LineTo(at(5), at(8));
      dc.LineTo(at(9), at(3));
      dc.SelectObject(oldPen);
    }
    // The bitmap must be out of the DC before the image list reads it, and before its destructor
    // deletes it at the end of the pass.
    dc.SelectObject(old);
    images.Add(&bitmap, RGB(255, 255, 255));
  }
}

// Gives -1 when no row carries the mark, so callers check the range before they use it as a row.
int FormatsSelectionMark(CListCtrl& list) { return static_cast<int>(list.SendMessage(LVM_GETSELECTIONMARK)); }

int FormatImageOfState(CFileAssoc::AssocState state) {
  switch (state) {
    case CFileAssoc::AssocState::All:
      return CPPageFormats::kChecked;
    case CFileAssoc::AssocState::Some:
      return CPPageFormats::kSomeChecked;
    case CFileAssoc::AssocState::None:
      break;
  }
  return CPPageFormats::kUnchecked;
}

CString FormatRowText(const CMediaFormatCategory& category) {
  CString text;
  text.Format(L"%s (%s)", category.description.GetString(), JoinList(category.extensions, L' ').GetString());
  return text;
}

// The typed text is taken by value, so trimming leaves the caller's string alone. Outer spaces and
// case don't count: " .MKV " equals ".mkv". Spacing between extensions does count as a difference.
bool SameExtensionsText(CString typed, const CString& current) {
  typed.Trim();
  return typed.CompareNoCase(current) == 0;
}

}  // namespace

CPPageFormats::CPPageFormats() : CQMVThemePPageBase(IDD_PPAGEFORMATS, IDD_PPAGEFORMATS) {}

CPPageFormats::~CPPageFormats() = default;

// An m_assoc that has been set wins. Otherwise one object is made on the first call and kept for
// the page's life, so the history setting is passed on only once, at that moment.
CFileAssoc& CPPageFormats::FileAssoc() {
  if (m_assoc) return *m_assoc;
  if (!m_ownAssoc) {
    m_ownAssoc = std::make_unique<CFileAssoc>();
    if (const CAppSettings* s = AfxGetAppSettings()) m_ownAssoc->SetNoRecentDocs(!s->KeepHistory, false);
  }
  return *m_ownAssoc;
}

// Tries the real operation instead of judging by the account: a user who is no administrator but
// may write to the machine-wide classes key passes too. The key is opened only for the test and
// closed at once.
bool CPPageFormats::CanChangeAssociations() const {
  if (IsUserAnAdmin()) return true;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// The page's own dialog ID goes on the command line, which tells the new instance which options
// page is meant.
void CPPageFormats::RunElevatedInstance() {
  CString parameters;
  parameters.Format(L"/adminoption %d", IDD_PPAGEFORMATS);
  if (CVendrakeApp* app = AfxGetVendrakeApp()) app->RunElevated(GetModuleFilePath(), parameters);
}

void CPPageFormats::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_FMT_LIST, m_list);
  DDX_Text(dx, IDC_FMT_EXTENSIONS, m_exts);
}

// The base call comes first because its data exchange attaches m_list to the control; every list
// call below needs that. The column and the check images are set up before FillCategoryList adds
// rows that use them.
BOOL CPPageFormats::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  if (IsThemedDrawingOn()) m_list.m_fullRowHighlight = true;
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_list.InsertColumn(0, LoadPageString(IDS_FMT_CATEGORY), LVCFMT_LEFT,
                      ::MulDiv(350, static_cast<int>(GetDpiForWindow(m_hWnd)), 96));
  LVCOLUMNW column{};
  column.mask = LVCF_MINWIDTH;
  column.cxMin = 20;
  m_list.SendMessage(LVM_SETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_COLUMNSNAPPOINTS);
  BuildFormatCheckImages(m_checkImages, GetDpiForWindow(m_hWnd));
  m_list.SetImageList(&m_checkImages, LVSIL_SMALL);
  m_list.m_checkGlyphImages = true;

  FillCategoryList();
  CreateToolTips();
  CRect button;
  GetDlgItem(IDC_FMT_ASSOC_ALL)->GetClientRect(&button);
  // The icons take seven tenths of the button's height: a button 30 pixels high gets 21-pixel
  // icons.
  const int size = button.Height() * 7 / 10;
  SetButtonIcon(IDC_FMT_ASSOC_ALL, ButtonImageDescriptor{IDR_FMT_ALL, size, 0}, 1);
  SetButtonIcon(IDC_FMT_ASSOC_AUDIO, ButtonImageDescriptor{IDR_FMT_AUDIO, size, 0}, 1);
  SetButtonIcon(IDC_FMT_ASSOC_VIDEO, ButtonImageDescriptor{IDR_FMT_VIDEO, size, 0}, 1);
  SetButtonIcon(IDC_FMT_CLEAR_ALL, ButtonImageDescriptor{IDR_FMT_CLEAR, size, 0}, 1);

  if (CanChangeAssociations()) {
    GetDlgItem(IDC_FMT_ELEVATE)->EnableWindow(FALSE);
  } else {
    for (int id : kAssociationControls) GetDlgItem(id)->EnableWindow(FALSE);
    GetDlgItem(IDC_FMT_ELEVATE)->SendMessage(BCM_SETSHIELD, 0, TRUE);
    GetDlgItem(IDC_FMT_ELEVATE)->ShowWindow(SW_SHOW);
    m_bNeedsElevation = true;
  }
  GetDlgItem(IDC_FMT_DEFAULT_PROGRAM)->ShowWindow(IsWindows8OrGreater() ? SW_SHOW : SW_HIDE);
  UpdateData(FALSE);
  return TRUE;
}

// Starts the page afresh from the settings and the present registration. Edits in m_mf and checks
// not yet applied are lost, so call it only when that is wanted, as OnInitDialog and OnRunElevated
// do.
void CPPageFormats::FillCategoryList() {
  m_bListChanged = false;
  m_bAnyAssociated = false;
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return;
  CFileAssoc& assoc = FileAssoc();
  m_mf.Copy(s->m_Formats);
  m_list.DeleteAllItems();
  bool contextMenu = false;
  for (INT_PTR i = 0; i < m_mf.GetCount(); ++i) {
    const CMediaFormatCategory& category = m_mf[i];
    // Skipped categories make row numbers and m_mf indexes drift apart: if category 2 is skipped,
    // row 2 shows category 3. Hence the index in the item data, which must be used for every
    // lookup.
    if (!category.associable) continue;
    const int item = m_list.InsertItem(m_list.GetItemCount(), FormatRowText(category));
    m_list.SetItemData(item, static_cast<DWORD_PTR>(i));
    const CFileAssoc::AssocState state = assoc.GetFormatRegistrationState(category);
    SetRowImage(item, FormatImageOfState(state));
    if (state != CFileAssoc::AssocState::None) m_bAnyAssociated = true;
    if (!contextMenu) contextMenu = assoc.GetFormatContextMenuState(category) != CFileAssoc::AssocState::None;
  }
  if (m_list.GetItemCount() > 0) {
    // Set, Default and the space key work on the selection mark, not on the selected state.
    // Placing it here lets them act on the first row before the user has clicked anything.
    m_list.SendMessage(LVM_SETSELECTIONMARK, 0, 0);
    m_list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    m_exts = m_mf[static_cast<INT_PTR>(m_list.GetItemData(0))].GetDottedExtensions();
  } else {
    m_exts.Empty();
  }
  // The box is checked if at least one listed category has the context menu entries, and also when
  // nothing is associated yet, so that a first association includes them. With associations but no
  // entries it starts unchecked.
  CheckDlgButton(IDC_FMT_PLAYLIST, contextMenu || !m_bAnyAssociated ? BST_CHECKED : BST_UNCHECKED);
  for (int i = 0; i < CFileAssoc::kAutoPlayHandlerCount; ++i)
    CheckDlgButton(kAutoPlayBoxes[i], assoc.IsAutoPlayRegistered(i) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_FMT_DIRECTORY, assoc.HasFolderVerbs() ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_FMT_ICONS, s->AssociatedWithIcon ? BST_CHECKED : BST_UNCHECKED);
  UpdateData(FALSE);
}

int CPPageFormats::RowImageOf(int item) const {
  LVITEMW info{};
  info.mask = LVIF_IMAGE;
  info.iItem = item;
  if (!const_cast<CPlayerListCtrl&>(m_list).GetItem(&info)) return -1;
  return info.iImage;
}

// Returns -1 for an unknown label and also for a category that exists but has no row because it
// isn't associable.
int CPPageFormats::RowOfLabel(const wchar_t* label) const {
  for (int item = 0; item < m_list.GetItemCount(); ++item)
    if (m_mf[static_cast<INT_PTR>(m_list.GetItemData(item))].label == label) return item;
  return -1;
}

void CPPageFormats::SetRowImage(int item, int image) {
  LVITEMW info{};
  info.mask = LVIF_IMAGE;
  info.iItem = item;
  info.iImage = image;
  m_list.SetItem(&info);
}

// Sets the image from the registration, which overwrites a check the user has made on this row but
// not applied. A row out of range, such as -1 from a missing mark, is ignored.
void CPPageFormats::RefreshCategoryState(int item) {
  if (item < 0 || item >= m_list.GetItemCount()) return;
  const CMediaFormatCategory& category = m_mf[static_cast<INT_PTR>(m_list.GetItemData(item))];
  SetRowImage(item, FormatImageOfState(FileAssoc().GetFormatRegistrationState(category)));
}

// The result points into m_mf, so don't keep it across FillCategoryList, which refills that table.
// Null means there is no marked row.
CMediaFormatCategory* CPPageFormats::CategoryAtMark() {
  const int item = FormatsSelectionMark(m_list);
  if (item < 0 || item >= m_list.GetItemCount()) return nullptr;
  return &m_mf[static_cast<INT_PTR>(m_list.GetItemData(item))];
}

void CPPageFormats::SetTextOfRow(int item) {
  m_list.SetItemText(item, 0, FormatRowText(m_mf[static_cast<INT_PTR>(m_list.GetItemData(item))]));
}

void CPPageFormats::ChangeList() {
  m_bListChanged = true;
  SetModified();
}

// A partly associated row becomes checked on the first toggle and unchecked on the next. Toggling
// never brings the grey state back; it comes only from reading the registration.
void CPPageFormats::ToggleRow(int item) {
  if (item < 0 || item >= m_list.GetItemCount()) return;
  if (m_bNeedsElevation) {
    ThemedMessageBox(this, LoadPageString(IDS_FMT_NO_PRIVILEGES), nullptr, MB_OK);
    return;
  }
  SetRowImage(item, RowImageOf(item) == kChecked ? kUnchecked : kChecked);
  ChangeList();
}

void CPPageFormats::OnListClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(header);
  const int item = activate->iItem;
  if (item < 0) return;
  CRect icon;
  // Only a click on the check image toggles. A click on the text just selects the row, so the user
  // can look at its extensions without changing its association.
  if (!m_list.GetItemRect(item, &icon, LVIR_ICON) || !icon.PtInRect(activate->ptAction)) return;
  ToggleRow(item);
}

BOOL CPPageFormats::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN && message->wParam == VK_SPACE && message->hwnd == m_list.GetSafeHwnd()) {
    // The key is consumed after the toggle, so the list control doesn't handle the same space
    // press as well.
    ToggleRow(FormatsSelectionMark(m_list));
    return TRUE;
  }
  return CQMVThemePPageBase::PreTranslateMessage(message);
}

void CPPageFormats::OnListItemChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  if (change->iItem < 0 || !(change->uChanged & LVIF_STATE)) return;
  // A move of the selection reports both the row that loses it and the row that gains it; only the
  // gain passes. The edit box is then overwritten, so text typed for the former row without
  // pressing Set is dropped.
  if (!(change->uNewState & LVIS_SELECTED) || (change->uOldState & LVIS_SELECTED)) return;
  m_exts = m_mf[static_cast<INT_PTR>(m_list.GetItemData(change->iItem))].GetDottedExtensions();
  UpdateData(FALSE);
}

void CPPageFormats::OnAssociateAll() {
  for (int item = 0; item < m_list.GetItemCount(); ++item) SetRowImage(item, kChecked);
  for (int box : kAutoPlayBoxes) CheckDlgButton(box, BST_CHECKED);
  ChangeList();
}

void CPPageFormats::OnClearAll() {
  for (int item = 0; item < m_list.GetItemCount(); ++item) SetRowImage(item, kUnchecked);
  for (int box : kAutoPlayBoxes) CheckDlgButton(box, BST_UNCHECKED);
  ChangeList();
}

// Replaces the whole selection instead of adding to it: rows that don't count as video are
// unchecked. The playlist, cue sheet and swf categories are excluded by label, since the audioOnly
// flag alone would let them through.
void CPPageFormats::OnAssociateVideo() {
  for (int item = 0; item < m_list.GetItemCount(); ++item) {
    const CMediaFormatCategory& category = m_mf[static_cast<INT_PTR>(m_list.GetItemData(item))];
    const bool video =
        !category.audioOnly && category.label != L"pls" && category.label != L"cue" && category.label != L"swf";
    SetRowImage(item, video ? kChecked : kUnchecked);
  }
  CheckDlgButton(IDC_FMT_AUTOPLAY_VIDEO, BST_CHECKED);
  CheckDlgButton(IDC_FMT_AUTOPLAY_DVD, BST_CHECKED);
  CheckDlgButton(IDC_FMT_AUTOPLAY_MUSIC, BST_UNCHECKED);
  CheckDlgButton(IDC_FMT_AUTOPLAY_CDAUDIO, BST_UNCHECKED);
  ChangeList();
}

void CPPageFormats::OnAssociateAudio() {
  for (int item = 0; item < m_list.GetItemCount(); ++item)
    SetRowImage(item, m_mf[static_cast<INT_PTR>(m_list.GetItemData(item))].audioOnly ? kChecked : kUnchecked);
  CheckDlgButton(IDC_FMT_AUTOPLAY_MUSIC, BST_CHECKED);
  CheckDlgButton(IDC_FMT_AUTOPLAY_CDAUDIO, BST_CHECKED);
  CheckDlgButton(IDC_FMT_AUTOPLAY_VIDEO, BST_UNCHECKED);
  CheckDlgButton(IDC_FMT_AUTOPLAY_DVD, BST_UNCHECKED);
  ChangeList();
}

// Writes m_exts into the marked category and reads it back, so m_exts ends up in the form the
// category keeps. With refreshRow false, the row and m_bListChanged stay untouched and showing the
// text is left to the caller.
void CPPageFormats::TakeEditedExtensions(bool refreshRow) {
  CMediaFormatCategory* category = CategoryAtMark();
  if (!category) return;
  category->SetDottedExtensions(m_exts);
  m_exts = category->GetDottedExtensions();
  if (!refreshRow) return;
  const int item = FormatsSelectionMark(m_list);
  SetTextOfRow(item);
  RefreshCategoryState(item);
  UpdateData(FALSE);
  ChangeList();
}

void CPPageFormats::OnSet() {
  UpdateData(TRUE);
  TakeEditedExtensions(true);
}

void CPPageFormats::OnDefault() {
  CMediaFormatCategory* category = CategoryAtMark();
  if (!category) return;
  // There is no UpdateData(TRUE) before this, as there is in OnSet: it would replace the defaults
  // in m_exts with what the edit box holds.
  m_exts = category->GetDottedDefaultExtensions();
  TakeEditedExtensions(true);
}

void CPPageFormats::OnListOptionChanged() { ChangeList(); }

void CPPageFormats::OnRunElevated() {
  RunElevatedInstance();
  if (CAppSettings* s = AfxGetAppSettings()) {
    // The elevated instance works on its own copy of the settings, so the table and the icon
    // option are loaded again before the page is refilled from them.
    s->m_Formats.BuildTable(false);
    s->AssociatedWithIcon = AfxGetApp()->GetProfileInt(L"Settings", L"AssociatedWithIcon", TRUE) != 0;
  }
  FillCategoryList();
}

void CPPageFormats::OnSetDefaultProgram() {
  IAssociationRegistrationUI* ui = nullptr;
  if (FAILED(CoCreateInstance(kClsidAssociationRegistrationUI, nullptr, CLSCTX_INPROC_SERVER,
                              kIidAssociationRegistrationUI, reinterpret_cast<void**>(&ui))) ||
      !ui)
    return;
  // The argument is the name under which the application is registered with the system's default
  // programs, not a display title, so it has to match that registration exactly.
  ui->LaunchAdvancedAssociationUI(L"QMV-SENQ");
  ui->Release();
}

BOOL CPPageFormats::OnApply() {
  m_bAnyAssociated = false;
  if (!m_bNeedsElevation) {
    UpdateData(TRUE);
    // Takes in extensions that were typed without pressing Set, before anything is registered or
    // saved from m_mf.
    TakeEditedExtensions(false);
    UpdateData(FALSE);
    CFileAssoc& assoc = FileAssoc();
    assoc.RegisterApp();
    const bool contextMenu = IsDlgButtonChecked(IDC_FMT_PLAYLIST) == BST_CHECKED;
    const bool icons = IsDlgButtonChecked(IDC_FMT_ICONS) == BST_CHECKED;
    if (m_bListChanged) {
      std::shared_ptr<const CFileAssoc::IconLib> library = assoc.GetIconLib();
      bool warned = false;
      for (int item = 0; item < m_list.GetItemCount(); ++item) {
        const int image = RowImageOf(item);
        // The warning appears at most once per Apply, and only if a checked row would need the
        // missing icon library. Registration goes on after it.
        if (icons && image == kChecked && !library && !warned) {
          warned = true;
          AfxMessageBox(LoadPageString(IDS_FMT_ICONLIB_MISSING), MB_ICONWARNING | MB_OK);
        }
        // A grey row means some of its extensions are associated and others not. Registering or
        // unregistering the category would wipe out that mix, so it is left as it is.
        if (image == kSomeChecked) continue;
        assoc.RegisterFormat(m_mf[static_cast<INT_PTR>(m_list.GetItemData(item))], image == kChecked, contextMenu,
                             icons);
      }
      m_bListChanged = false;
    }
    assoc.RegisterFolderVerbs(IsDlgButtonChecked(IDC_FMT_DIRECTORY) == BST_CHECKED);
    RefreshCategoryState(FormatsSelectionMark(m_list));
    // Unchecked boxes are passed on as well, so clearing one takes the handler's registration
    // away.
    for (int i = 0; i < CFileAssoc::kAutoPlayHandlerCount; ++i)
      assoc.RegisterAutoPlay(i, IsDlgButtonChecked(kAutoPlayBoxes[i]) == BST_CHECKED);
    if (CAppSettings* s = AfxGetAppSettings()) {
      s->m_Formats.Copy(m_mf);
      s->AssociatedWithIcon = icons;
    }
    // Tells the shell that associations changed, so that Explorer refreshes its icons and verbs.
    // It is sent on each Apply that has the rights, even if no row changed.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  }
  // What the rows show now, not only what this Apply changed: an Apply that
  // left the checks alone keeps the default-program button for the
  // categories associated before.
  for (int item = 0; item < m_list.GetItemCount() && !m_bAnyAssociated; ++item)
    m_bAnyAssociated = RowImageOf(item) != kUnchecked;
  return CQMVThemePPageBase::OnApply();
}

void CPPageFormats::OnUpdateDefault(CCmdUI* ui) {
  const CMediaFormatCategory* category = CategoryAtMark();
  CString typed;
  // Reads the control directly, because m_exts holds only the text of the last data exchange and
  // would miss what is being typed.
  GetDlgItemText(IDC_FMT_EXTENSIONS, typed);
  ui->Enable(category && !SameExtensionsText(typed, category->GetDottedDefaultExtensions()));
}

// Enabled only while the box differs from what the category already holds. After OnSet the box
// shows the category's own text, so the button goes grey again.
void CPPageFormats::OnUpdateSet(CCmdUI* ui) {
  const CMediaFormatCategory* category = CategoryAtMark();
  CString typed;
  GetDlgItemText(IDC_FMT_EXTENSIONS, typed);
  ui->Enable(category && !SameExtensionsText(typed, category->GetDottedExtensions()));
}

// The flag is set by FillCategoryList and OnApply, not by toggling, so a fresh check doesn't
// enable the button until it is applied.
void CPPageFormats::OnUpdateDefaultProgram(CCmdUI* ui) { ui->Enable(m_bAnyAssociated); }
