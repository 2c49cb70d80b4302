/*
 * Lets the user pick a DirectShow filter and turns the pick into FilterOverride records.
 * ListFilters walks the device categories, and AddMonikerToList keeps a moniker for each accepted
 * filter and stores its index in the list row, from which OnOK builds the record. Browsing takes
 * another path: the library's filters are captured into the same m_filters and the dialog ends
 * with IDOK. Choose then moves the records to its caller; when a scripted answer stands in for the
 * user, it matches friendly names without creating the window.
 */
#include "dialogs/RegFilterChooserDlg.h"

#include "common/PathTextHelpers.h"
#include "dialogs/OpenFileDlg.h"
#include "dialogs/ScriptAnswer.h"
#include "graph/FGFilter.h"
#include "graph/FakeFilterMapper.h"
#include "platform/com/objbase.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/modules/libloaderapi.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CRegFilterChooserDlg, CQMVThemeResizableDialog)

BEGIN_MESSAGE_MAP(CRegFilterChooserDlg, CQMVThemeResizableDialog)
ON_UPDATE_COMMAND_UI(IDOK, &CRegFilterChooserDlg::OnUpdateOk)
ON_BN_CLICKED(IDC_REG_FILTER_BROWSE, &CRegFilterChooserDlg::OnBrowse)
ON_NOTIFY(NM_DBLCLK, IDC_REG_FILTER_LIST, &CRegFilterChooserDlg::OnListDoubleClick)
ON_WM_SIZE()
END_MESSAGE_MAP()

namespace {

// The legacy filter category and the two further ones where outside
// filters register.
const GUID kChooserCategories[] = {
    CLSID_LegacyAmFilterCategory,
    {0xD990EE14, 0x776C, 0x4723, {0xBE, 0x46, 0x3D, 0xA2, 0xF5, 0x6F, 0x10, 0xB9}},
    {0xF3602B3F, 0x0592, 0x48DF, {0xA4, 0xCD, 0x67, 0x47, 0x21, 0xE7, 0xEB, 0xEB}},
};

constexpr int kLoadTypeMerit = 2;

// Answers false and leaves `text` alone when the property is missing or is not a string. The text
// is copied out before VariantClear frees the BSTR.
bool ReadBagText(IPropertyBag* bag, LPCOLESTR name, CString& text) {
  VARIANT value;
  VariantInit(&value);
  const bool read = SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR;
  if (read) text = value.bstrVal;
  VariantClear(&value);
  return read;
}

}  // namespace

// Reads everything from the filter's registration through its moniker; the record starts enabled,
// not temporary, and with both type lists equal.
std::unique_ptr<FilterOverride> RegisteredFilterOverride(IMoniker* moniker) {
  CFGFilterRegistry registered(moniker);
  auto record = std::make_unique<FilterOverride>();
  record->fDisabled = false;
  record->fTemporary = false;
  record->type = FilterOverride::REGISTERED;
  record->dispname = registered.GetDisplayName();
  record->name = registered.GetName();
  record->clsid = registered.GetCLSID();
  record->guids = registered.GetTypes();
  record->backup = registered.GetTypes();
  record->iLoadType = kLoadTypeMerit;
  // The low 16 bits are shifted away: a registered value of 0x12340000 is stored as 0x1234.
  record->dwMerit = static_cast<DWORD>(registered.GetMerit() >> 16);
  return record;
}

CRegFilterChooserDlg::CRegFilterChooserDlg(CWnd* parent, CAppSettings::FilterClassTest excluded)
    : CQMVThemeResizableDialog(IDD_REG_FILTER_CHOOSER, parent), m_excluded(excluded) {}

bool CRegFilterChooserDlg::Choose(CWnd* parent, CAppSettings::FilterClassTest excluded,
                                  std::vector<std::unique_ptr<FilterOverride>>& chosen) {
  CRegFilterChooserDlg dialog(parent, excluded);
  std::wstring answer;
  if (AnsweredWithoutShowing(L"Select Filter", L"", answer)) {
    // Unseen, OK has nothing selected: only a filter's name chooses.
    dialog.ListFilters();
    // The comparison ignores case, and the first match in enumeration order wins when several
    // filters share a name.
    for (size_t i = 0; i < dialog.m_monikers.size(); ++i) {
      ATL::CComPtr<IPropertyBag> bag;
      CString name;
      if (FAILED(dialog.m_monikers[i]->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                                     reinterpret_cast<void**>(&bag))) ||
          !ReadBagText(bag, L"FriendlyName", name) || name.CompareNoCase(answer.c_str()) != 0)
        continue;
      chosen.push_back(RegisteredFilterOverride(dialog.m_monikers[i]));
      return true;
    }
    // An answer that names no listed filter counts as cancelling, and `chosen` stays as it was.
    return false;
  }
  if (dialog.DoModal() != IDOK) return false;
  for (auto& record : dialog.m_filters) chosen.push_back(std::move(record));
  return true;
}

void CRegFilterChooserDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizableDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_REG_FILTER_LIST, m_filterList);
}

void CRegFilterChooserDlg::ListFilters() {
  for (const GUID& category : kChooserCategories) {
    ATL::CComPtr<ICreateDevEnum> devices;
    // A category that cannot be enumerated is skipped, so the others still fill the list.
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices))))
      continue;
    ATL::CComPtr<IEnumMoniker> monikers;
    // For an empty category the call answers S_FALSE, which SUCCEEDED would accept, and gives no
    // enumerator.
    if (devices->CreateClassEnumerator(category, &monikers, 0) != S_OK || !monikers) continue;
    // Next overwrites the pointer without releasing what it held, so each round ends with Release;
    // m_monikers holds its own reference by then.
    for (ATL::CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release())
      AddMonikerToList(moniker);
  }
}

void CRegFilterChooserDlg::AddMonikerToList(IMoniker* moniker) {
  ATL::CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag)
    return;
  CString name;
  if (!ReadBagText(bag, L"FriendlyName", name)) return;
  CString clsidText;
  // The exclusion test needs a class id: a filter whose CLSID text is missing or empty stays
  // listed.
  if (ReadBagText(bag, L"CLSID", clsidText) && !clsidText.IsEmpty() && m_excluded &&
      m_excluded(GuidFromString(clsidText)))
    return;
  m_monikers.emplace_back(moniker);
  // Choose also lists without a window; the moniker is then kept although there is no row to show
  // it.
  if (m_filterList.GetSafeHwnd()) {
    const int item = m_filterList.InsertItem(m_filterList.GetItemCount(), name);
    // The row carries the index of the moniker just added, so OnOK need not rely on row positions.
    if (item >= 0) m_filterList.SetItemData(item, m_monikers.size() - 1);
  }
}

BOOL CRegFilterChooserDlg::OnInitDialog() {
  CQMVThemeResizableDialog::OnInitDialog();
  // One column of names as wide as the list, which the themed list draws.
  CRect area;
  m_filterList.GetClientRect(&area);
  m_filterList.InsertColumn(0, L"", LVCFMT_LEFT, area.Width());
  ListFilters();
  InitLayout();
  const CRect window = [this] {
    CRect r;
    GetWindowRect(&r);
    return r;
  }();
  // The size the dialog opens with becomes the smallest one the user can drag it to.
  SetMinTrackSize(window.Size());
  if (IsThemedDrawingOn())
    m_filterList.SetExtendedStyle(m_filterList.GetExtendedStyle() & ~static_cast<DWORD>(LVS_EX_DOUBLEBUFFER));
  else
    m_filterList.SetExtendedStyle(m_filterList.GetExtendedStyle() | LVS_EX_DOUBLEBUFFER);
  ApplyTheme();
  return TRUE;
}

void CRegFilterChooserDlg::OnSize(UINT type, int cx, int cy) {
  CQMVThemeResizableDialog::OnSize(type, cx, cy);
  // WM_SIZE can arrive during creation, before DoDataExchange has attached the list.
  if (!m_filterList.GetSafeHwnd()) return;
  CRect area;
  m_filterList.GetClientRect(&area);
  m_filterList.SetColumnWidth(0, area.Width());
}

void CRegFilterChooserDlg::InitLayout() {
  AddAnchor(IDC_REG_FILTER_LIST, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDC_REG_FILTER_BROWSE, BOTTOM_LEFT);
  AddAnchor(IDOK, BOTTOM_RIGHT);
  AddAnchor(IDCANCEL, BOTTOM_RIGHT);
}

void CRegFilterChooserDlg::OnUpdateOk(CCmdUI* ui) { ui->Enable(m_filterList.GetSelectedCount() > 0); }

void CRegFilterChooserDlg::OnOK() {
  const int item = m_filterList.GetNextItem(-1, LVNI_SELECTED);
  if (item >= 0) {
    const size_t at = m_filterList.GetItemData(item);
    if (at < m_monikers.size()) m_filters.push_back(RegisteredFilterOverride(m_monikers[at]));
  }
  EndDialog(IDOK);
}

void CRegFilterChooserDlg::OnListDoubleClick(NMHDR*, LRESULT* result) {
  *result = 0;
  // A double-click on the empty part of the list can leave nothing selected, and must not close
  // the dialog.
  if (m_filterList.GetNextItem(-1, LVNI_SELECTED) >= 0) OnOK();
}

void CaptureLibraryFilters(const CString& path, std::vector<std::unique_ptr<FilterOverride>>& found) {
  // Only a library the loader can load; without the mapper's hooks nothing
  // can be captured.
  if (qmv::platform::FindModuleFile(path.GetString()).empty() || !AreFilterMapperHooksInstalled()) return;
  CFilterMapper2 mapper;
  mapper.RegisterFilterModule(path);
  for (auto& record : mapper.m_filters) found.push_back(std::move(record));
}

// OnBrowse goes through this virtual step, so a derived class can replace the running of the
// library's code.
void CRegFilterChooserDlg::CaptureFilters(const CString& path, std::vector<std::unique_ptr<FilterOverride>>& found) {
  CaptureLibraryFilters(path, found);
}

void CRegFilterChooserDlg::OnBrowse() {
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR,
                     L"DirectShow Filters (*.ax,*.dll)|*.ax;*.dll|", this, 0, TRUE);
  if (dialog.DoModal() != IDOK) return;
  CaptureFilters(GetFileDialogFirstPath(dialog), m_filters);
  EndDialog(IDOK);
}
