/*
 * Gathers the resources carried by the graph's filters when the page is built, lists them by name
 * and type, and lets the user save one or view it in the browser. The item data of a row is the
 * index into m_resources, and SelectedResource follows it back for both actions. The vector must
 * therefore keep its order once OnInitDialog has filled the list. Viewing passes only a token in a
 * local address, so it depends on the program's web server being enabled.
 */
#include "dialogs/PPageFileInfoRes.h"

#include <algorithm>

#include "app/AppSettings.h"
#include "app/FileTypes.h"
#include "app/VendrakeApp.h"
#include "common/TextUtils.h"
#include "dialogs/PPageFileInfo.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/mfc/afxmsg_.h"
#include "platform/shell/shellapi.h"
#include "theme/Dpi.h"
#include "theme/ThemeSettings.h"

namespace {

constexpr UINT IDS_RESOURCE_NAME = 41441;
constexpr UINT IDS_RESOURCE_MIME = 41442;
constexpr UINT IDS_RESOURCE_NEEDS_WEB_SERVER = 41443;

// The name part of a path or address: what follows the last separator,
// trailing '/' dropped.
CString NamePart(CString name) {
  name.TrimRight(L'/');
  const int separator = std::max(name.ReverseFind(L'/'), name.ReverseFind(L'\\'));
  // The second test keeps a name that ends in a backslash whole, where a cut would leave it empty.
  if (separator >= 0 && separator < name.GetLength() - 1) name = name.Mid(separator + 1);
  return name;
}

}  // namespace

IMPLEMENT_DYNAMIC(CPPageFileInfoRes, CQMVThemeResizablePropertyPage)

BEGIN_MESSAGE_MAP(CPPageFileInfoRes, CQMVThemeResizablePropertyPage)
ON_BN_CLICKED(IDC_FILEINFO_SAVE_RESOURCE, &CPPageFileInfoRes::SaveResource)
ON_UPDATE_COMMAND_UI(IDC_FILEINFO_SAVE_RESOURCE, &CPPageFileInfoRes::OnUpdateSaveResource)
ON_NOTIFY(NM_DBLCLK, IDC_FILEINFO_RESOURCES, &CPPageFileInfoRes::OpenResourceInBrowser)
ON_MESSAGE(WM_KICKIDLE, &CPPageFileInfoRes::OnKickIdle)
END_MESSAGE_MAP()

CPPageFileInfoRes::CPPageFileInfoRes(const CString& path, IFilterGraph* graph, IFileSourceFilter* fileSource)
    : CQMVThemeResizablePropertyPage(IDD_FILEPROPRES), m_fileName(path) {
  if (fileSource) {
    LPOLESTR current = nullptr;
    if (SUCCEEDED(fileSource->GetCurFile(&current, nullptr)) && current) m_fileName = current;
    CoTaskMemFree(current);
  }
  m_fileName = NamePart(m_fileName);
  // The test uses the original path, because NamePart has already removed the scheme from
  // m_fileName by which an address is known.
  m_topLine = IsUrl(path) ? UnescapeUrlText(ShortenUrlForDisplay(m_fileName, 100, false), false) : m_fileName;

  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return;
  for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    CComQIPtr<IDSMResourceBag> bag(filter);
    if (!bag) continue;
    for (DWORD i = 0; i < bag->GetResourceCount(); ++i) {
      // All pointers are reset for each resource, so the calls below can free them after a failed
      // GetResource too. The texts are BSTRs and the data is task memory, hence the two ways of
      // freeing.
      BSTR name = nullptr, desc = nullptr, mime = nullptr;
      BYTE* data = nullptr;
      DWORD length = 0;
      if (SUCCEEDED(bag->GetResource(i, &name, &desc, &mime, &data, &length, nullptr)))
        m_resources.emplace_back(name, desc, mime, data, static_cast<int>(length));
      CoTaskMemFree(data);
      SysFreeString(name);
      SysFreeString(desc);
      SysFreeString(mime);
    }
  }
}

// The page owns the icon, as the static control only displays it; it is null when the dialog was
// never created.
CPPageFileInfoRes::~CPPageFileInfoRes() {
  if (m_hIcon) DestroyIcon(m_hIcon);
}

void CPPageFileInfoRes::DoDataExchange(CDataExchange* dx) {
  CQMVThemeResizablePropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_FILEINFO_ICON, m_icon);
  DDX_Text(dx, IDC_FILEINFO_TOPLINE, m_topLine);
  DDX_Control(dx, IDC_FILEINFO_RESOURCES, m_list);
}

BOOL CPPageFileInfoRes::OnInitDialog() {
  CQMVThemeResizablePropertyPage::OnInitDialog();
  // The controls are bound first so that the icon and the list can be filled.
  UpdateData(FALSE);
  if ((m_hIcon = LoadFileTypeIcon(m_fileName)) != nullptr) m_icon.SetIcon(m_hIcon);

  if (IsThemedDrawingOn()) m_list.m_fullRowHighlight = true;
  // The existing styles are read and kept, as the call replaces the whole set.
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  // The widths are for 96 DPI; a larger screen gets them in proportion.
  const WindowDpiScale dpi = WindowDpiScale::ForWindow(m_hWnd);
  CString title;
  title.LoadString(IDS_RESOURCE_NAME);
  // At 192 DPI, twice the base, the width of 187 becomes 374.
  m_list.InsertColumn(0, title, LVCFMT_LEFT, dpi.ScaleX(187));
  title.LoadString(IDS_RESOURCE_MIME);
  m_list.InsertColumn(1, title, LVCFMT_LEFT, dpi.ScaleX(127));
  for (size_t i = 0; i < m_resources.size(); ++i) {
    // The row number returned by the list is used for the further calls. The index is stored with
    // the row, so the link to the resource does not rest on the row's position.
    const int row = m_list.InsertItem(m_list.GetItemCount(), m_resources[i].name);
    m_list.SetItemText(row, 1, m_resources[i].mime);
    m_list.SetItemData(row, i);
  }

  AddAnchor(IDC_FILEINFO_TOPLINE, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_FILEINFO_LINE, TOP_LEFT, TOP_RIGHT);
  AddAnchor(IDC_FILEINFO_RESOURCES, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(IDC_FILEINFO_ICON, TOP_LEFT);
  AddAnchor(IDC_FILEINFO_SAVE_RESOURCE, BOTTOM_LEFT);
  UpdateData(FALSE);
  return TRUE;
}

BOOL CPPageFileInfoRes::OnSetActive() {
  const BOOL result = CQMVThemeResizablePropertyPage::OnSetActive();
  OnFileInfoPageActive(this);
  return result;
}

// A dialog has no frame window that refreshes its command states. This idle message of the modal
// loop does it instead, and without it OnUpdateSaveResource would not run and the Save button
// would not follow the selection.
LRESULT CPPageFileInfoRes::OnKickIdle(WPARAM, LPARAM) {
  UpdateDialogControls(this, FALSE);
  return 0;
}

// The list reports -1 when it has no selection mark, which gives null, as does an index beyond the
// vector. The pointer leads into m_resources and is valid only while the vector is unchanged.
const CDSMResource* CPPageFileInfoRes::SelectedResource() {
  const int row = static_cast<int>(m_list.SendMessage(LVM_GETSELECTIONMARK));
  if (row < 0) return nullptr;
  const DWORD_PTR index = m_list.GetItemData(row);
  return index < m_resources.size() ? &m_resources[index] : nullptr;
}

void CPPageFileInfoRes::SaveResource() {
  const CDSMResource* resource = SelectedResource();
  if (!resource) return;
  // The resource's own name is proposed. The dialog asks before an existing file is replaced and
  // leaves the program's current directory alone.
  CFileDialog dialog(FALSE, nullptr, resource->name,
                     OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_ENABLESIZING,
                     L"All files|*.*||", this, 0, TRUE);
  if (dialog.DoModal() != IDOK) return;
  // CREATE_ALWAYS empties an existing file, which the user has agreed to in the dialog. The file
  // is not shared while it is being written.
  HANDLE file =
      ::CreateFileW(dialog.GetPathName(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  // A resource without data skips the write and leaves an empty file.
  if (!resource->data.empty())
    ::WriteFile(file, resource->data.data(), static_cast<DWORD>(resource->data.size()), &written, nullptr);
  ::CloseHandle(file);
}

void CPPageFileInfoRes::OnUpdateSaveResource(CCmdUI* cmd) { cmd->Enable(m_list.GetSelectedCount() > 0); }

// The token is written in hexadecimal, so 255 appears as "ff".
CString CPPageFileInfoRes::ResourceAddress(int port, const CDSMResource& resource) {
  CString address;
  address.Format(L"http://localhost:%d/viewres.html?id=%llx", port, DSMResourceRegistry::TokenOf(&resource));
  return address;
}

void CPPageFileInfoRes::OpenResourceInBrowser(NMHDR*, LRESULT* result) {
  *result = 0;
  const CDSMResource* resource = SelectedResource();
  if (!resource) return;
  const CAppSettings& settings = *AfxGetAppSettings();
  // Without the web server nothing would answer the address, so the user gets a message and no
  // browser is started.
  if (!settings.EnableWebServer) {
    AfxMessageBox(IDS_RESOURCE_NEEDS_WEB_SERVER, MB_ICONINFORMATION);
    return;
  }
  ::ShellExecuteW(nullptr, L"open", ResourceAddress(settings.WebServerPort, *resource), nullptr, nullptr,
                  SW_SHOWDEFAULT);
}
