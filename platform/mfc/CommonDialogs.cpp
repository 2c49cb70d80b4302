// The framework's common dialogs over comdlg32.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/comdlg/shobjidl_dialogs.h"
#include "platform/mfc/afxdlgs.h"

// Wraps the system's file, colour, font and folder choosers as framework dialogs whose settings
// and results live in the structures comdlg32 uses. A file dialog has two forms, the COM item
// dialog and the older OPENFILENAME one, and m_ofn is the state they share. For the item dialog,
// DoModal copies m_ofn in, shows the dialog with an event sink attached, and copies the choice
// back in the older form's buffer layout. The path getters therefore read one format whichever
// form ran. Controls are added and options set before DoModal, results read after it or from
// OnFileNameOK.
IMPLEMENT_DYNAMIC(CCommonDialog, CDialog)
IMPLEMENT_DYNAMIC(CFileDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CColorDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFontDialog, CCommonDialog)
IMPLEMENT_DYNAMIC(CFolderPickerDialog, CFileDialog)

// What the item dialog tells the framework's dialog, handed to its virtual
// operations.
class CFileDialog::Events final : public IFileDialogEvents, public IFileDialogControlEvents {
 public:
  // Keeps a plain pointer to the dialog, which outlives the sink because DoModal creates the sink
  // as a local.
  explicit Events(CFileDialog* owner) : m_owner(owner) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // Each event interface has its own base subobject, so the cast decides which pointer is handed
    // out. IUnknown goes through IFileDialogEvents every time, since COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IFileDialogEvents)) {
      *ppv = static_cast<IFileDialogEvents*>(this);
    } else if (riid == __uuidof(IFileDialogControlEvents)) {
      *ppv = static_cast<IFileDialogControlEvents*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // No AddRef call is needed here, as the count is a constant and does not control the sink's
    // lifetime.
    return S_OK;
  }
  // Lives inside the dialog's DoModal.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  // The choice is copied into m_ofn before the virtual call, so that an override of OnFileNameOK
  // can already use GetPathName and the other getters. A nonzero answer from the override means
  // refusal: it becomes S_FALSE, which keeps the dialog open.
  STDMETHODIMP OnFileOk(IFileDialog*) override {
    m_owner->UpdateOFNFromShellDialog();
    return m_owner->OnFileNameOK() ? S_FALSE : S_OK;
  }
  STDMETHODIMP OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  STDMETHODIMP OnFolderChange(IFileDialog*) override {
    m_owner->OnFolderChange();
    return S_OK;
  }
  STDMETHODIMP OnSelectionChange(IFileDialog*) override { return S_OK; }
  STDMETHODIMP OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override { return S_OK; }
  // The new filter index is stored first, so an OnTypeChange override reads the current one from
  // m_ofn. If the query fails, the earlier index stays and the override is still called.
  STDMETHODIMP OnTypeChange(IFileDialog* dialog) override {
    UINT index = 0;
    if (SUCCEEDED(dialog->GetFileTypeIndex(&index))) m_owner->m_ofn.nFilterIndex = index;
    m_owner->OnTypeChange();
    return S_OK;
  }
  // The response argument is left as the dialog set it, so its own handling of an existing file
  // applies.
  STDMETHODIMP OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }
  STDMETHODIMP OnItemSelected(IFileDialogCustomize*, DWORD control, DWORD item) override {
    m_owner->OnItemSelected(control, item);
    return S_OK;
  }
  STDMETHODIMP OnButtonClicked(IFileDialogCustomize*, DWORD control) override {
    m_owner->OnButtonClicked(control);
    return S_OK;
  }
  STDMETHODIMP OnCheckButtonToggled(IFileDialogCustomize*, DWORD control, BOOL checked) override {
    m_owner->OnCheckButtonToggled(control, checked);
    return S_OK;
  }
  STDMETHODIMP OnControlActivating(IFileDialogCustomize*, DWORD control) override {
    m_owner->OnControlActivating(control);
    return S_OK;
  }

 private:
  CFileDialog* m_owner;
};

// Prepares m_ofn for both forms, whichever is used in the end. Strings that m_ofn points to are
// first copied into members, because the structure holds bare pointers that must stay valid until
// DoModal has finished.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd, DWORD dwSize, BOOL bVistaStyle)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog), m_bVistaStyle(bVistaStyle) {
  (void)dwSize;
  m_ofn.lStructSize = sizeof m_ofn;
  // The result buffer is the object's own, and nMaxFile gives its size in characters, not bytes. A
  // caller wanting many files can point lpstrFile and nMaxFile at a larger buffer before DoModal.
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = MAX_PATH;
  m_ofn.lpstrFileTitle = m_szFileTitle;
  m_ofn.nMaxFileTitle = 64;
  // The older form's hook is the framework's, as the notifications reach
  // this object through it.
  m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLEHOOK;
  m_ofn.lpfnHook = &CFileDialog::HookProc;
  if (lpszDefExt) {
    m_strDefExt = lpszDefExt;
    m_ofn.lpstrDefExt = m_strDefExt;
  }
  if (lpszFileName) ::wcsncpy(m_szFileName, lpszFileName, MAX_PATH - 1);
  if (lpszFilter) {
    // The framework's '|' separators become the nulls comdlg32 reads.
    m_strFilter = lpszFilter;
    LPWSTR p = m_strFilter.GetBuffer();
    // The loop ends at the string's own terminator, since a replaced separator is stepped over
    // before the next test. "Text|*.txt||" becomes Text, null, *.txt, null, null.
    for (LPWSTR q = p; *q; ++q) {
      if (*q == L'|') *q = L'\0';
    }
    // The length is passed explicitly because the text now has nulls inside it. Measuring it again
    // would stop at the first one and keep just the first filter's name.
    m_strFilter.ReleaseBufferSetLength(m_strFilter.GetLength());
    m_ofn.lpstrFilter = m_strFilter;
  }
  if (m_bVistaStyle) {
    // The item dialog exists from the start, so that the program can add its
    // controls before DoModal. Without COM the older form runs.
    const CLSID& kind = bOpenFileDialog ? CLSID_FileOpenDialog : CLSID_FileSaveDialog;
    if (FAILED(::CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileDialog),
                                  reinterpret_cast<void**>(&m_pIFileDialog)))) {
      m_pIFileDialog = nullptr;
      // DoModal tests this flag, so clearing it sends the call to GetOpenFileNameW or
      // GetSaveFileNameW.
      m_bVistaStyle = FALSE;
    } else if (FAILED(m_pIFileDialog->QueryInterface(__uuidof(IFileDialogCustomize),
                                                     reinterpret_cast<void**>(&m_pIFileDialogCustomize)))) {
      // The dialog still works without this interface; the customisation calls then return
      // E_UNEXPECTED.
      m_pIFileDialogCustomize = nullptr;
    }
  }
}

// Both pointers are references this object owns, taken in the constructor. The getters hand out
// additional references, which their callers release themselves.
CFileDialog::~CFileDialog() {
  if (m_pIFileDialogCustomize) m_pIFileDialogCustomize->Release();
  if (m_pIFileDialog) m_pIFileDialog->Release();
}

namespace {

// The OPENFILENAME flags that have an item-dialog option of the same value.
constexpr DWORD kSharedOptionBits = FOS_OVERWRITEPROMPT | FOS_NOCHANGEDIR | FOS_NOVALIDATE | FOS_ALLOWMULTISELECT |
                                    FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_CREATEPROMPT | FOS_SHAREAWARE |
                                    FOS_NOREADONLYRETURN | FOS_NOTESTFILECREATE | FOS_NODEREFERENCELINKS |
                                    FOS_DONTADDTORECENT | FOS_FORCESHOWHIDDEN;

// Returns what follows the last separator of either kind. Without one, both searches give -1, so
// Mid starts at 0 and the whole string is the name.
CString NamePart(const CString& path) {
  int slash = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
  return path.Mid(slash + 1);
}

}  // namespace

// Carries m_ofn over to the item dialog just before it is shown, so changes made to m_ofn after
// construction still count.
void CFileDialog::ApplyOFNToShellDialog() {
  if (!m_pIFileDialog) return;
  IFileDialog* dialog = m_pIFileDialog;
  // The filter's name and pattern pairs.
  std::vector<COMDLG_FILTERSPEC> specs;
  // Walks null-separated name and pattern pairs until an empty name ends the list. The specs point
  // into the filter text without copying it, so that text must stay put until SetFileTypes
  // returns.
  for (LPCWSTR p = m_ofn.lpstrFilter; p && *p;) {
    LPCWSTR name = p;
    p += ::wcslen(p) + 1;
    // A last name without a pattern matches all files; p then stays on the null and the loop ends.
    LPCWSTR pattern = *p ? p : L"*.*";
    if (*p) p += ::wcslen(p) + 1;
    specs.push_back({name, pattern});
  }
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  // Filter indexes count from 1 in both forms, so the 0 of an untouched structure becomes the
  // first filter.
  dialog->SetFileTypeIndex(m_ofn.nFilterIndex ? m_ofn.nFilterIndex : 1);
  // The mask is needed because other bits differ in meaning between the two forms: OFN_ENABLEHOOK,
  // which the constructor sets, has the value of FOS_PICKFOLDERS. FOS_FORCEFILESYSTEM limits the
  // choice to items with a file system path, which the copy back asks for.
  dialog->SetOptions((m_ofn.Flags & kSharedOptionBits) | FOS_FORCEFILESYSTEM | m_dwExtraOptions);
  if (m_ofn.lpstrTitle) dialog->SetTitle(m_ofn.lpstrTitle);
  if (m_ofn.lpstrDefExt) dialog->SetDefaultExtension(m_ofn.lpstrDefExt);
  // The first folder: the one given, else the one of the proposed name.
  CString name = m_ofn.lpstrFile ? m_ofn.lpstrFile : L"";
  CString folder = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : L"";
  CString leaf = NamePart(name);
  // Unequal lengths mean that the proposed name has a folder part. For "C:\d\a.txt" the lengths
  // are 10 and 5, so the folder is the first 5 characters, "C:\d\"; a bare "a.txt" gives none.
  if (folder.IsEmpty() && leaf.GetLength() != name.GetLength())
    folder = name.Left(name.GetLength() - leaf.GetLength());
  if (!folder.IsEmpty()) {
    IShellItem* item = nullptr;
    // A folder that cannot be resolved is skipped, and the dialog opens where it would by itself.
    if (SUCCEEDED(
            ::SHCreateItemFromParsingName(folder, nullptr, __uuidof(IShellItem), reinterpret_cast<void**>(&item)))) {
      dialog->SetFolder(item);
      item->Release();
    }
  }
  // Just the leaf is proposed, since the folder part has been dealt with above.
  dialog->SetFileName(leaf);
}

// Turns the item dialog's result into the older form's buffer and offsets. It runs from OnFileOk
// while the dialog is still open, and again from DoModal after Show, which also covers a failed
// Advise.
void CFileDialog::UpdateOFNFromShellDialog() {
  if (!m_pIFileDialog) return;
  std::vector<CString> paths;
  auto add = [&paths](IShellItem* item) {
    LPWSTR path = nullptr;
    // The path is allocated by the shell item, so it is copied and then freed with CoTaskMemFree.
    // Items without a file system path are left out.
    if (item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      paths.emplace_back(path);
      ::CoTaskMemFree(path);
    }
  };
  IFileOpenDialog* open = GetIFileOpenDialog();
  // GetIFileOpenDialog returns null for a save dialog, which has a single result; an open dialog
  // is asked for its whole selection. The reference it returns is released below.
  if (open) {
    IShellItemArray* items = nullptr;
    DWORD count = 0;
    if (SUCCEEDED(open->GetResults(&items)) && SUCCEEDED(items->GetCount(&count))) {
      for (DWORD i = 0; i < count; ++i) {
        IShellItem* item = nullptr;
        if (SUCCEEDED(items->GetItemAt(i, &item))) {
          add(item);
          item->Release();
        }
      }
    }
    if (items) items->Release();
    open->Release();
  } else {
    IShellItem* item = nullptr;
    if (SUCCEEDED(m_pIFileDialog->GetResult(&item))) {
      add(item);
      item->Release();
    }
  }
  UINT index = 0;
  if (SUCCEEDED(m_pIFileDialog->GetFileTypeIndex(&index))) m_ofn.nFilterIndex = index;
  // With nothing usable to copy, the file buffer keeps its content, though the filter index has
  // already been updated.
  if (paths.empty() || !m_ofn.lpstrFile) return;
  // One path; or the folder, then each name, every one ended by a null and
  // the list by a second one, as the older form writes them.
  std::wstring out;
  WORD offset = 0;
  if (paths.size() == 1) {
    out = static_cast<LPCWSTR>(paths[0]);
    // The offset is where the leaf begins: "C:\d\a.txt" has 10 characters and a leaf of 5, so it
    // is 5. The character before it is a separator, which tells the getters that there is one
    // file.
    offset = static_cast<WORD>(out.size() - static_cast<size_t>(NamePart(paths[0]).GetLength()));
  } else {
    CString first = paths[0];
    // The extra 1 drops the separator before the name. "C:\d\a.txt" and "C:\d\b.txt" give the
    // folder "C:\d", a null, then a.txt and b.txt each with a null. The offset is 5 and the
    // character before it is that null, the mark of a multiple selection.
    CString folder = first.Left(first.GetLength() - NamePart(first).GetLength() - 1);
    out = static_cast<LPCWSTR>(folder);
    out.push_back(L'\0');
    offset = static_cast<WORD>(out.size());
    for (const CString& p : paths) {
      out += static_cast<LPCWSTR>(NamePart(p));
      out.push_back(L'\0');
    }
  }
  // Ends the single path, or adds the second null that closes a list. It comes before the size
  // test so that the terminator is counted too.
  out.push_back(L'\0');
  if (out.size() > m_ofn.nMaxFile) return;
  std::copy(out.begin(), out.end(), m_ofn.lpstrFile);
  m_ofn.nFileOffset = offset;
  CString leaf = NamePart(paths[0]);
  int dot = leaf.ReverseFind(L'.');
  // Points just past the last dot: with offset 5 and the dot at 1 in "a.txt", the extension starts
  // at 7. It is 0 for a name without a dot and for several files.
  m_ofn.nFileExtension = paths.size() == 1 && dot >= 0 ? static_cast<WORD>(offset + dot + 1) : 0;
  if (m_ofn.lpstrFileTitle && m_ofn.nMaxFileTitle) {
    ::wcsncpy(m_ofn.lpstrFileTitle, leaf, m_ofn.nMaxFileTitle - 1);
    // wcsncpy adds no null when it cuts a long name short, so the last element is set here.
    m_ofn.lpstrFileTitle[m_ofn.nMaxFileTitle - 1] = 0;
  }
}

namespace {

// The older form's dialog about to start on this thread: its hook becomes
// that object's window.
thread_local CFileDialog* t_startingFileDialog = nullptr;

}  // namespace

// Ties the older form's window to its object. comdlg32 passes the OPENFILENAME as lParam of
// WM_INITDIALOG, and comparing it with the waiting object's m_ofn keeps another dialog from being
// taken for this one.
UINT_PTR CALLBACK CFileDialog::HookProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return 0;  // the object's window procedure has the rest
  CFileDialog* dialog = t_startingFileDialog;
  if (!dialog || reinterpret_cast<OPENFILENAMEW*>(lParam) != &dialog->m_ofn) return 0;
  // Cleared before any of the object's code runs, so that a dialog started from OnInitDialog does
  // not find this one still waiting.
  t_startingFileDialog = nullptr;
  if (!dialog->SubclassWindow(hWnd)) return 0;
  return dialog->OnInitDialog();
}

INT_PTR CFileDialog::DoModal() {
  m_ofn.hwndOwner = CWnd::GetSafeOwner_(qmv::mfc::Hwnd(m_pParentWnd), nullptr);
  if (!m_bVistaStyle || !m_pIFileDialog) {
    // The hook is a static function without an object, so the thread-local names the one starting.
    // The earlier value is put back afterwards, which lets one file dialog start within another.
    CFileDialog* outer = t_startingFileDialog;
    t_startingFileDialog = this;
    BOOL bResult = m_bOpenFileDialog ? ::GetOpenFileNameW(&m_ofn) : ::GetSaveFileNameW(&m_ofn);
    t_startingFileDialog = outer;
    return bResult ? IDOK : IDCANCEL;
  }
  // Must precede Show, as the item dialog knows nothing of m_ofn by itself.
  ApplyOFNToShellDialog();
  Events events(this);
  DWORD cookie = 0;
  bool advised = SUCCEEDED(m_pIFileDialog->Advise(&events, &cookie));
  HRESULT hr = m_pIFileDialog->Show(m_ofn.hwndOwner);
  // The sink is a local of this function, so the dialog has to let go of it before the return.
  if (advised) m_pIFileDialog->Unadvise(cookie);
  // Cancelling also arrives as a failed HRESULT, so a cancel and an error both give IDCANCEL and
  // skip the copy back.
  if (FAILED(hr)) return IDCANCEL;
  UpdateOFNFromShellDialog();
  return IDOK;
}

// Returns a new reference that the caller must release, or null for a save dialog, the older form
// or a failed query.
IFileOpenDialog* CFileDialog::GetIFileOpenDialog() {
  IFileOpenDialog* out = nullptr;
  if (m_pIFileDialog && m_bOpenFileDialog)
    m_pIFileDialog->QueryInterface(__uuidof(IFileOpenDialog), reinterpret_cast<void**>(&out));
  return out;
}

IFileSaveDialog* CFileDialog::GetIFileSaveDialog() {
  IFileSaveDialog* out = nullptr;
  if (m_pIFileDialog && !m_bOpenFileDialog)
    m_pIFileDialog->QueryInterface(__uuidof(IFileSaveDialog), reinterpret_cast<void**>(&out));
  return out;
}

// Adds a reference for the caller, who must release it; null when there is no customisation
// interface.
IFileDialogCustomize* CFileDialog::GetIFileDialogCustomize() {
  if (m_pIFileDialogCustomize) m_pIFileDialogCustomize->AddRef();
  return m_pIFileDialogCustomize;
}

// FALSE accepts the chosen name. An override returns nonzero to keep the dialog open, in both
// forms.
BOOL CFileDialog::OnFileNameOK() { return FALSE; }
void CFileDialog::OnFolderChange() {}
void CFileDialog::OnTypeChange() {}
void CFileDialog::OnInitDone() {}
void CFileDialog::OnFileNameChange() {}
// OFN_SHAREWARN asks the older dialog to show its usual sharing warning.
UINT CFileDialog::OnShareViolation(LPCTSTR) { return OFN_SHAREWARN; }

// Serves the older form, where events come as WM_NOTIFY; the item dialog reaches the same virtual
// functions through Events. The code can be read before the kind is known, because the
// notification header is the structure's first member.
BOOL CFileDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // The message map first (ON_NOTIFY entries), then the dialog's events.
  if (CCommonDialog::OnNotify(wParam, lParam, pResult)) return TRUE;
  const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lParam);
  switch (notify->hdr.code) {
    case CDN_INITDONE:
      OnInitDone();
      return TRUE;
    case CDN_SELCHANGE:
      OnFileNameChange();
      return TRUE;
    case CDN_FOLDERCHANGE:
      OnFolderChange();
      return TRUE;
    case CDN_TYPECHANGE:
      OnTypeChange();
      return TRUE;
    case CDN_FILEOK:
      *pResult = OnFileNameOK();
      return TRUE;
    case CDN_SHAREVIOLATION:
      *pResult = static_cast<LRESULT>(OnShareViolation(notify->pszFile));
      return TRUE;
    default:
      return FALSE;
  }
}

// WM_NOTIFY is handled apart because its answer must also be stored in the window, while other
// messages take the base class's path.
LRESULT CFileDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_NOTIFY) return CCommonDialog::WindowProc(message, wParam, lParam);
  LRESULT result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) {
    // An item nobody here decided on is listed by the dialog's own rules
    // (its file type), as are all items when no one asks.
    result = reinterpret_cast<const NMHDR*>(lParam)->code == CDN_INCLUDEITEM ? TRUE
                                                                              : DefWindowProc(message, wParam, lParam);
  }
  // The dialog reads a hook's answer where a dialog procedure leaves it.
  ::SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
  return result;
}
void CFileDialog::OnItemSelected(DWORD, DWORD) {}
void CFileDialog::OnButtonClicked(DWORD) {}
void CFileDialog::OnCheckButtonToggled(DWORD, BOOL) {}
void CFileDialog::OnControlActivating(DWORD) {}

// The customisation calls: the item dialog's, or E_UNEXPECTED in the older form.
#define QMV_CUSTOMIZE(call) return m_pIFileDialogCustomize ? m_pIFileDialogCustomize->call : E_UNEXPECTED

HRESULT CFileDialog::AddMenu(DWORD id, const CString& label) { QMV_CUSTOMIZE(AddMenu(id, label)); }
HRESULT CFileDialog::AddPushButton(DWORD id, const CString& label) { QMV_CUSTOMIZE(AddPushButton(id, label)); }
HRESULT CFileDialog::AddComboBox(DWORD id) { QMV_CUSTOMIZE(AddComboBox(id)); }
HRESULT CFileDialog::AddRadioButtonList(DWORD id) { QMV_CUSTOMIZE(AddRadioButtonList(id)); }
HRESULT CFileDialog::AddCheckButton(DWORD id, const CString& label, BOOL checked) {
  QMV_CUSTOMIZE(AddCheckButton(id, label, checked));
}
HRESULT CFileDialog::AddEditBox(DWORD id, const CString& text) { QMV_CUSTOMIZE(AddEditBox(id, text)); }
HRESULT CFileDialog::AddSeparator(DWORD id) { QMV_CUSTOMIZE(AddSeparator(id)); }
HRESULT CFileDialog::AddText(DWORD id, const CString& text) { QMV_CUSTOMIZE(AddText(id, text)); }
HRESULT CFileDialog::SetControlLabel(DWORD id, const CString& label) { QMV_CUSTOMIZE(SetControlLabel(id, label)); }
// When E_UNEXPECTED comes back, state has not been written, so callers must look at the result
// first. The same goes for the other getters built on this macro.
HRESULT CFileDialog::GetControlState(DWORD id, CDCONTROLSTATEF& state) { QMV_CUSTOMIZE(GetControlState(id, &state)); }
HRESULT CFileDialog::SetControlState(DWORD id, CDCONTROLSTATEF state) { QMV_CUSTOMIZE(SetControlState(id, state)); }
HRESULT CFileDialog::GetEditBoxText(DWORD id, CString& text) {
  if (!m_pIFileDialogCustomize) return E_UNEXPECTED;
  WCHAR* value = nullptr;
  HRESULT hr = m_pIFileDialogCustomize->GetEditBoxText(id, &value);
  if (SUCCEEDED(hr)) {
    // The text changes just on success, and a null value reads as empty. The dialog allocated the
    // string, so it is freed here after the copy.
    text = value ? value : L"";
    ::CoTaskMemFree(value);
  }
  return hr;
}
HRESULT CFileDialog::SetEditBoxText(DWORD id, const CString& text) { QMV_CUSTOMIZE(SetEditBoxText(id, text)); }
HRESULT CFileDialog::GetCheckButtonState(DWORD id, BOOL& checked) { QMV_CUSTOMIZE(GetCheckButtonState(id, &checked)); }
HRESULT CFileDialog::SetCheckButtonState(DWORD id, BOOL checked) { QMV_CUSTOMIZE(SetCheckButtonState(id, checked)); }
HRESULT CFileDialog::AddControlItem(DWORD id, DWORD item, const CString& label) {
  QMV_CUSTOMIZE(AddControlItem(id, item, label));
}
HRESULT CFileDialog::RemoveControlItem(DWORD id, DWORD item) { QMV_CUSTOMIZE(RemoveControlItem(id, item)); }
HRESULT CFileDialog::GetControlItemState(DWORD id, DWORD item, CDCONTROLSTATEF& state) {
  QMV_CUSTOMIZE(GetControlItemState(id, item, &state));
}
HRESULT CFileDialog::SetControlItemState(DWORD id, DWORD item, CDCONTROLSTATEF state) {
  QMV_CUSTOMIZE(SetControlItemState(id, item, state));
}
HRESULT CFileDialog::GetSelectedControlItem(DWORD id, DWORD& item) { QMV_CUSTOMIZE(GetSelectedControlItem(id, &item)); }
HRESULT CFileDialog::SetSelectedControlItem(DWORD id, DWORD item) { QMV_CUSTOMIZE(SetSelectedControlItem(id, item)); }
HRESULT CFileDialog::StartVisualGroup(DWORD id, const CString& label) { QMV_CUSTOMIZE(StartVisualGroup(id, label)); }
HRESULT CFileDialog::EndVisualGroup() { QMV_CUSTOMIZE(EndVisualGroup()); }
HRESULT CFileDialog::MakeProminent(DWORD id) { QMV_CUSTOMIZE(MakeProminent(id)); }
HRESULT CFileDialog::SetControlItemText(DWORD id, DWORD item, const CString& label) {
  QMV_CUSTOMIZE(SetControlItemText(id, item, label));
}

#undef QMV_CUSTOMIZE

CString CFileDialog::GetPathName() const {
  // A null just before nFileOffset marks the folder-and-names layout. The test for an offset above
  // 0 comes first so that index -1 is not read.
  if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.nFileOffset > 0 &&
      m_ofn.lpstrFile[m_ofn.nFileOffset - 1] == L'\0') {
    // Several files: the first one's path.
    POSITION pos = GetStartPosition();
    return GetNextPathName(pos);
  }
  return m_ofn.lpstrFile;
}

CString CFileDialog::GetFileName() const {
  CString path = GetPathName();
  int slash = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
  return path.Mid(slash + 1);
}

// Gives the extension without its dot: "a.tar.gz" yields "gz", and a name without a dot an empty
// string.
CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(L'.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}

// Cuts at the last dot, so "a.tar.gz" yields "a.tar"; a name without a dot is returned whole.
CString CFileDialog::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(L'.');
  return dot < 0 ? name : name.Left(dot);
}

// The separator is not included: "C:\d\a.txt" yields "C:\d". A path without any separator gives an
// empty string.
CString CFileDialog::GetFolderPath() const {
  CString path = GetPathName();
  int slash = std::max(path.ReverseFind(L'/'), path.ReverseFind(L'\\'));
  return slash < 0 ? CString() : path.Left(slash);
}

// The position is a pointer into the file buffer itself, so it is good just as long as that buffer
// is neither rewritten nor replaced. An empty buffer gives null, which means no files.
POSITION CFileDialog::GetStartPosition() const {
  return m_ofn.lpstrFile[0] ? reinterpret_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

CString CFileDialog::GetNextPathName(POSITION& pos) const {
  // One file: the buffer holds its path. Several: the folder, then each
  // name, every one ended by a null and the list by a second one.
  auto* p = reinterpret_cast<LPCWSTR>(pos);
  if (!p) return CString();
  bool several =
      (m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.nFileOffset > 0 && m_ofn.lpstrFile[m_ofn.nFileOffset - 1] == L'\0';
  if (!several) {
    pos = nullptr;
    return p;
  }
  CString folder = m_ofn.lpstrFile;
  // The start position points at the folder, so the first call steps over it and its null. With
  // "C:\d" that is 4 + 1 characters, landing on the first name; later calls already begin at a
  // name.
  if (p == m_ofn.lpstrFile) p += folder.GetLength() + 1;
  CString name = p;
  p += name.GetLength() + 1;
  // After the last name p stands on the list's second null, so pos becomes null and the caller's
  // loop ends.
  pos = *p ? reinterpret_cast<POSITION>(const_cast<LPWSTR>(p)) : nullptr;
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'/' && folder[folder.GetLength() - 1] != L'\\') {
    // The names join the folder with the separator its own form uses, so
    // that a Windows path stays one.
    folder += folder.Find(L'\\') >= 0 ? L'\\' : L'/';
  }
  return folder + name;
}

// Colours.

COLORREF* PASCAL CColorDialog::GetSavedCustomColors() {
  // One array serves every colour dialog in the program, so custom colours defined in one appear
  // in the next until the process ends. ChooseColorW requires room for exactly 16.
  static COLORREF colors[16] = {};
  return colors;
}

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd) : CCommonDialog(pParentWnd) {
  m_cc.lStructSize = sizeof m_cc;
  m_cc.lpCustColors = GetSavedCustomColors();
  m_cc.Flags = dwFlags;
  m_cc.rgbResult = clrInit;
  // Zero is black, the colour the dialog starts with anyway, so the flag can be left out for it.
  if (clrInit) m_cc.Flags |= CC_RGBINIT;
}

INT_PTR CColorDialog::DoModal() {
  m_cc.hwndOwner = CWnd::GetSafeOwner_(qmv::mfc::Hwnd(m_pParentWnd), nullptr);
  return ::ChooseColorW(&m_cc) ? IDOK : IDCANCEL;
}


// Fonts.

CFontDialog::CFontDialog(LPLOGFONTW lplfInitial, DWORD dwFlags, CDC* pdcPrinter, CWnd* pParentWnd)
    : CCommonDialog(pParentWnd) {
  m_cf.lStructSize = sizeof m_cf;
  m_cf.lpszStyle = m_szStyleName;
  m_cf.Flags = dwFlags;
  if (lplfInitial) {
    // The caller's font is copied, so the choice is written to m_lf and the caller's structure is
    // not changed.
    m_lf = *lplfInitial;
    m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
  }
  m_cf.lpLogFont = &m_lf;
  if (pdcPrinter) {
    // Just the handle is kept, so the printer's device context must still exist when DoModal runs.
    m_cf.hDC = pdcPrinter->GetSafeHdc();
    m_cf.Flags |= CF_PRINTERFONTS;
  }
}

INT_PTR CFontDialog::DoModal() {
  m_cf.hwndOwner = CWnd::GetSafeOwner_(qmv::mfc::Hwnd(m_pParentWnd), nullptr);
  return ::ChooseFontW(&m_cf) ? IDOK : IDCANCEL;
}

// While the dialog has a window, the font selected in it at that moment is fetched by message.
// Otherwise the answer is m_lf, which holds the initial font or the one ChooseFontW stored.
void CFontDialog::GetCurrentFont(LPLOGFONTW lplf) {
  if (!lplf) return;
  if (m_hWnd)
    ::SendMessageW(m_hWnd, WM_CHOOSEFONT_GETLOGFONT, 0, reinterpret_cast<LPARAM>(lplf));
  else
    *lplf = m_lf;
}

// The folder picker.

CFolderPickerDialog::CFolderPickerDialog(LPCTSTR lpszFolder, DWORD dwFlags, CWnd* pParentWnd, DWORD dwSize,
                                         BOOL fNonFileSystemFolders)
    : CFileDialog(TRUE, nullptr, nullptr, dwFlags, nullptr, pParentWnd, dwSize, TRUE) {
  // A folder is not a file, so the requirement shifts from an existing file to an existing path.
  // Both bits are among those ApplyOFNToShellDialog passes on.
  m_ofn.Flags &= ~static_cast<DWORD>(OFN_FILEMUSTEXIST);
  m_ofn.Flags |= OFN_PATHMUSTEXIST;
  // Kept apart from m_ofn.Flags, where the same bit means OFN_ENABLEHOOK; ApplyOFNToShellDialog
  // adds it after masking the flags.
  m_dwExtraOptions = FOS_PICKFOLDERS;
  (void)fNonFileSystemFolders;  // the file system is all the platform browses
  if (lpszFolder) {
    m_strInitialFolder = lpszFolder;
    m_ofn.lpstrInitialDir = m_strInitialFolder;
  }
}

// The text is held in a member because m_ofn stores a bare pointer to it. An empty or null title
// becomes a null pointer, for which ApplyOFNToShellDialog makes no SetTitle call.
void CFolderPickerDialog::SetTitle(LPCTSTR lpszTitle) {
  m_strTitle = lpszTitle ? lpszTitle : L"";
  m_ofn.lpstrTitle = m_strTitle.IsEmpty() ? nullptr : static_cast<LPCWSTR>(m_strTitle);
}
