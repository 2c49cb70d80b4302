// The item dialogs (IFileOpenDialog, IFileSaveDialog) over the file dialog,
// and shell items for file system paths.
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/comclasses.h"
#include "platform/com/objbase.h"
#include "platform/comdlg/CommonDialogs.h"
#include "platform/comdlg/CustomControls.h"
#include "platform/comdlg/shobjidl_dialogs.h"
#include "platform/fs/fileapi.h"
#include "platform/text/crt_format.h"

namespace qmv::platform::comdlg {
namespace {

// Copies text and its terminating null into memory from CoTaskMemAlloc, so the receiver must
// release it with CoTaskMemFree. On failure *out is left untouched; a caller that needs it null on
// error must clear it first, as GetEditBoxText does.
HRESULT CopyOut(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  *out = copy;
  return S_OK;
}

// Cuts the last component off a path, accepting either slash. A root keeps its slash: "C:\a" gives
// "C:\" and "\a" gives "\", while "C:\a\b" gives "C:\a". A bare name has no parent and gives an
// empty string.
std::wstring ParentOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return L"";
  if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

// A shell item that is nothing but a path string. The constructor does not check that the path
// exists, so an item can stand for a file that is still to be saved.
class ShellItem final : public ComObject<IShellItem> {
 public:
  explicit ShellItem(std::wstring path) : m_path(std::move(path)) {}
  const std::wstring& Path() const { return m_path; }

  STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetParent(IShellItem** ppsi) override {
    if (!ppsi) return E_POINTER;
    std::wstring parent = ParentOf(m_path);
    *ppsi = nullptr;
    // ParentOf returns a root unchanged ("C:\" gives "C:\"), so the comparison is what ends a
    // caller's walk up the tree; without it GetParent would hand out the same root forever.
    if (parent.empty() || parent == m_path) return MK_E_NOOBJECT;
    *ppsi = new (std::nothrow) ShellItem(parent);
    // The new object's first reference passes to the caller, so no AddRef is needed here. The
    // other methods that create items hand them over the same way.
    return *ppsi ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP GetDisplayName(SIGDN sigdn, LPWSTR* name) override {
    switch (sigdn) {
      case SIGDN_FILESYSPATH:
      case SIGDN_DESKTOPABSOLUTEPARSING:
      case SIGDN_DESKTOPABSOLUTEEDITING:
        return CopyOut(m_path, name);
      case SIGDN_NORMALDISPLAY:
      case SIGDN_PARENTRELATIVE:
      case SIGDN_PARENTRELATIVEPARSING:
      case SIGDN_PARENTRELATIVEEDITING:
      // The relative names all reduce to the last component. For "C:\a\b.txt" that is "b.txt"; for
      // a path ending in a slash, such as "C:\", nothing follows the slash, so the whole path is
      // returned instead of an empty name.
      case SIGDN_PARENTRELATIVEFORADDRESSBAR: {
        size_t slash = m_path.find_last_of(L"\\/");
        std::wstring leaf =
            slash == std::wstring::npos || slash + 1 == m_path.size() ? m_path : m_path.substr(slash + 1);
        return CopyOut(leaf, name);
      }
      case SIGDN_URL:
        return CopyOut(L"file:///" + m_path, name);
    }
    return E_INVALIDARG;
  }
  STDMETHODIMP GetAttributes(SFGAOF mask, SFGAOF* attributes) override {
    if (!attributes) return E_POINTER;
    DWORD a = GetFileAttributesW(m_path.c_str());
    // The path is looked up on disk at each call, so the answer follows the file system. A path
    // that cannot be queried still reports SFGAO_FILESYSTEM, just not the folder bits.
    SFGAOF have = SFGAO_FILESYSTEM;
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) have |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
    *attributes = have & mask;
    // S_OK means every requested bit is present. Asking an ordinary file for SFGAO_FOLDER |
    // SFGAO_FILESYSTEM stores only SFGAO_FILESYSTEM and returns S_FALSE, which still passes
    // SUCCEEDED, so callers must look at the bits.
    return *attributes == mask ? S_OK : S_FALSE;
  }
  // Orders by path text without regard to case; the hint is ignored and the disk is not consulted.
  // Two spellings of one file, such as a relative and a full path, therefore compare as different.
  // S_FALSE means "not equal", not an error.
  STDMETHODIMP Compare(IShellItem* other, SICHINTF, int* order) override {
    if (!other || !order) return E_POINTER;
    LPWSTR path = nullptr;
    HRESULT hr = other->GetDisplayName(SIGDN_FILESYSPATH, &path);
    if (FAILED(hr)) return hr;
    *order = _wcsicmp(m_path.c_str(), path);
    CoTaskMemFree(path);
    return *order == 0 ? S_OK : S_FALSE;
  }

 private:
  std::wstring m_path;
};

// A fixed list of paths taken by value. Later changes to the dialog's results do not reach an
// array already given out.
class ShellItemArray final : public ComObject<IShellItemArray> {
 public:
  explicit ShellItemArray(std::vector<std::wstring> paths) : m_paths(std::move(paths)) {}

  STDMETHODIMP BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetPropertyStore(DWORD, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetPropertyDescriptionList(const PROPERTYKEY*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetAttributes(SIATTRIBFLAGS, SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCount(DWORD* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<DWORD>(m_paths.size());
    return S_OK;
  }
  // Builds a fresh item at each call, so asking twice for one index gives two distinct objects.
  // Tell items apart with Compare, not by pointer.
  STDMETHODIMP GetItemAt(DWORD index, IShellItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (index >= m_paths.size()) return E_INVALIDARG;
    *item = new (std::nothrow) ShellItem(m_paths[index]);
    return *item ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP EnumItems(IEnumShellItems** e) override {
    if (e) *e = nullptr;
    return E_NOTIMPL;
  }

 private:
  std::vector<std::wstring> m_paths;
};

// Reads an item's path through its interface, so it also works for items that are not ShellItem. A
// null item or one without a file system path gives an empty string, which the setters below store
// as "no folder" or "no name".
std::wstring PathOf(IShellItem* item) {
  std::wstring out;
  LPWSTR path = nullptr;
  if (item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
    out = path;
    CoTaskMemFree(path);
  }
  return out;
}

// One object answers both dialogs; the open one gives IFileOpenDialog, the
// save one IFileSaveDialog. The program's own controls and its event
// handlers ride along into the file dialog as its extras.
class ItemDialog final : public ComObject<IFileOpenDialog, IFileSaveDialog, IFileDialogCustomize, IOleWindow>,
                         private FileDialogExtras {
 public:
  // The listener's three callbacks capture this and forward control events to the advised
  // handlers. They pass the dialog as the IFileDialogCustomize the events expect, so a handler can
  // query or change controls from inside its callback.
  explicit ItemDialog(bool save)
      : m_save(save),
        m_controls(CustomControls::Listener{
            [this](DWORD control, DWORD item) {
              ForEachControlSink([&](IFileDialogControlEvents* e) { e->OnItemSelected(this, control, item); });
            },
            [this](DWORD control) {
              ForEachControlSink([&](IFileDialogControlEvents* e) { e->OnButtonClicked(this, control); });
            },
            [this](DWORD control, BOOL checked) {
              ForEachControlSink([&](IFileDialogControlEvents* e) { e->OnCheckButtonToggled(this, control, checked); });
            }}) {
    // These defaults hold until SetOptions, which replaces the whole set. A program that wants to
    // add one flag must read them with GetOptions first and combine.
    m_options = save ? (FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR)
                     : (FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_NOCHANGEDIR);
  }
  ~ItemDialog() override {
    // Handlers that were never unadvised still hold the reference taken in Advise; it is given
    // back here.
    for (auto& [cookie, events] : m_events) events->Release();
  }

  // Turns the stored settings into an OPENFILENAMEW, runs the dialog modally and unpacks its
  // buffer into m_results. While RunFileDialog runs, the dialog calls back through the
  // FileDialogExtras methods below, so handlers and getters may be entered before this returns.
  STDMETHODIMP Show(HWND owner) override {
    // The filters as one string of name and pattern pairs.
    std::wstring filter;
    // One filter named "Text" with "*.txt" becomes Text, null, *.txt, null, and the last push_back
    // adds the second null that ends the list. push_back is needed because appending a literal
    // would stop at its null.
    for (const auto& f : m_filters) {
      filter += f.first;
      filter.push_back(L'\0');
      filter += f.second;
      filter.push_back(L'\0');
    }
    filter.push_back(L'\0');
    std::vector<wchar_t> buffer(65536, L'\0');
    std::wstring initial = m_fileName;
    // A bare file name is joined to the folder, so "b.txt" with folder "C:\a" starts as
    // "C:\a\b.txt". A name that already has a slash is taken as a path and left alone.
    if (!m_folder.empty() && !initial.empty() && initial.find_first_of(L"\\/") == std::wstring::npos)
      initial = m_folder + (m_folder.back() == L'\\' || m_folder.back() == L'/' ? L"" : L"\\") + initial;
    // The copy is cut one short of the buffer, which was filled with nulls, so the text always
    // ends in a null.
    initial.copy(buffer.data(), std::min(initial.size(), buffer.size() - 1));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = m_filters.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = m_typeIndex;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = m_folder.empty() ? nullptr : m_folder.c_str();
    ofn.lpstrTitle = m_title.empty() ? nullptr : m_title.c_str();
    // The option bits the two kinds share have the same values.
    ofn.Flags = OFN_EXPLORER | (m_options & (FOS_OVERWRITEPROMPT | FOS_NOCHANGEDIR | FOS_ALLOWMULTISELECT |
                                             FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_CREATEPROMPT | FOS_SHAREAWARE |
                                             FOS_NOREADONLYRETURN | FOS_FORCESHOWHIDDEN));
    // A folder pick is a single choice and its target is not a file, so these two flags are
    // dropped even if the program set them.
    if (m_options & FOS_PICKFOLDERS) ofn.Flags &= ~static_cast<DWORD>(OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
    ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
    // Emptied before the run so that an earlier choice is not reported by GetResult while the new
    // dialog is open or after it is cancelled.
    m_results.clear();
    m_shown = true;
    BOOL chosen = RunFileDialog(&ofn, m_save, (m_options & FOS_PICKFOLDERS) != 0, this);
    m_shown = false;
    m_window = nullptr;
    if (!chosen) {
      // A zero extended error means the user cancelled, which programs expect as ERROR_CANCELLED;
      // any other value means the dialog itself failed.
      DWORD error = CommDlgExtendedError();
      return error ? E_FAIL : HRESULT_FROM_WIN32(ERROR_CANCELLED);
    }
    // One path, or the folder and the names after it: several only when the
    // name offset points past the folder's null, as the dialog documents it.
    // What follows one path's null is whatever the buffer held before.
    m_results.clear();
    std::wstring first(buffer.data());
    // For "C:\a", null, "x.txt", null, "y.txt", null, null the offset is 5 and buffer[4] is null,
    // so there are several. For the single path "C:\a\x.txt" the offset is also 5, but buffer[4]
    // is a backslash. The test for an offset above 0 keeps the index from wrapping.
    const bool several = (ofn.Flags & OFN_ALLOWMULTISELECT) && ofn.nFileOffset > 0 && ofn.nFileOffset < buffer.size() &&
                         buffer[ofn.nFileOffset - 1] == L'\0';
    if (!several) {
      m_results.push_back(first);
    } else {
      // Steps from name to name until the empty one that ends the list. In the example above this
      // yields "C:\a\x.txt" and "C:\a\y.txt".
      for (const wchar_t* next = buffer.data() + ofn.nFileOffset; *next; next += std::wcslen(next) + 1)
        m_results.push_back(first + L"\\" + next);
    }
    // Keeps the filter the user ended on, so GetFileTypeIndex reports it and a second Show starts
    // with it.
    m_typeIndex = ofn.nFilterIndex;
    return S_OK;
  }

  STDMETHODIMP SetFileTypes(UINT count, const COMDLG_FILTERSPEC* specs) override {
    if (!specs && count) return E_INVALIDARG;
    if (!m_filters.empty()) return E_UNEXPECTED;  // once only, as documented
    // A null name becomes an empty string and a null pattern becomes "*". A call with count 0 adds
    // nothing and so does not use up the one permitted call.
    for (UINT i = 0; i < count; ++i)
      m_filters.emplace_back(specs[i].pszName ? specs[i].pszName : L"", specs[i].pszSpec ? specs[i].pszSpec : L"*");
    return S_OK;
  }
  STDMETHODIMP SetFileTypeIndex(UINT index) override {
    // Filter indexes count from 1. In OPENFILENAMEW, 0 selects the custom filter, which this
    // dialog does not supply, so 0 is turned into the first filter.
    m_typeIndex = index ? index : 1;
    return S_OK;
  }
  STDMETHODIMP GetFileTypeIndex(UINT* index) override {
    if (!index) return E_POINTER;
    *index = m_typeIndex;
    return S_OK;
  }
  // Takes a reference on the handler, held until Unadvise or the destructor. Cookies count up from
  // 1 and are not reused when a handler leaves, so an old cookie does not hit a newer handler.
  // Advising the same handler twice makes two entries, each called and each removed by its own
  // cookie.
  STDMETHODIMP Advise(IFileDialogEvents* events, DWORD* cookie) override {
    if (!events || !cookie) return E_INVALIDARG;
    events->AddRef();
    *cookie = ++m_lastCookie;
    m_events.emplace_back(*cookie, events);
    return S_OK;
  }
  STDMETHODIMP Unadvise(DWORD cookie) override {
    for (auto it = m_events.begin(); it != m_events.end(); ++it) {
      if (it->first == cookie) {
        IFileDialogEvents* events = it->second;
        // The entry leaves the list before Release, since Release can run the handler's
        // destructor, and that code may call back into this object. Erasing invalidates the
        // iterator, so the method returns without continuing the loop.
        m_events.erase(it);
        events->Release();
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  STDMETHODIMP SetOptions(FILEOPENDIALOGOPTIONS options) override {
    m_options = options;
    return S_OK;
  }
  STDMETHODIMP GetOptions(FILEOPENDIALOGOPTIONS* options) override {
    if (!options) return E_POINTER;
    *options = m_options;
    return S_OK;
  }
  STDMETHODIMP SetDefaultFolder(IShellItem* item) override {
    if (!item) return E_INVALIDARG;
    // The default only fills a gap: after SetFolder, or an earlier default, it changes nothing.
    // SetFolder always overwrites, so the folder it sets wins in either order.
    if (m_folder.empty()) m_folder = PathOf(item);
    return S_OK;
  }
  STDMETHODIMP SetFolder(IShellItem* item) override {
    if (!item) return E_INVALIDARG;
    m_folder = PathOf(item);
    return S_OK;
  }
  STDMETHODIMP GetFolder(IShellItem** item) override {
    if (!item) return E_POINTER;
    // While shown: the folder the dialog shows.
    const std::wstring& folder = m_shown && !m_currentFolder.empty() ? m_currentFolder : m_folder;
    *item = folder.empty() ? nullptr : new (std::nothrow) ShellItem(folder);
    return *item ? S_OK : E_FAIL;
  }
  // The selection is known here only through m_results, so this succeeds from FileOk onwards and
  // only for a single path. Before that, GetResult answers E_UNEXPECTED.
  STDMETHODIMP GetCurrentSelection(IShellItem** item) override { return GetResult(item); }
  STDMETHODIMP SetFileName(LPCWSTR name) override {
    m_fileName = name ? name : L"";
    return S_OK;
  }
  STDMETHODIMP GetFileName(LPWSTR* name) override {
    // Once there is a choice its last component wins over the name set by the program: with
    // "C:\a\b.txt" chosen this returns "b.txt". With several files only the first is reported.
    if (!m_results.empty()) {
      size_t slash = m_results[0].find_last_of(L"\\/");
      return CopyOut(slash == std::wstring::npos ? m_results[0] : m_results[0].substr(slash + 1), name);
    }
    return CopyOut(m_fileName, name);
  }
  STDMETHODIMP SetTitle(LPCWSTR title) override {
    m_title = title ? title : L"";
    return S_OK;
  }
  // The dialog shown here has Windows' own labels and no places bar, keeps no
  // state per client and cannot be closed from outside: these say so rather
  // than succeed without an effect.
  STDMETHODIMP SetOkButtonLabel(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP SetFileNameLabel(LPCWSTR) override { return E_NOTIMPL; }
  // Needs exactly one path. With none, or with several from a multiple selection, it returns
  // E_UNEXPECTED; GetResults serves any count above zero.
  STDMETHODIMP GetResult(IShellItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (m_results.size() != 1) return E_UNEXPECTED;
    *item = new (std::nothrow) ShellItem(m_results[0]);
    return *item ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP AddPlace(IShellItem*, FDAP) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultExtension(LPCWSTR extension) override {
    m_defaultExtension = extension ? extension : L"";
    // lpstrDefExt takes the extension without its dot, so ".txt" is stored as "txt".
    if (!m_defaultExtension.empty() && m_defaultExtension[0] == L'.') m_defaultExtension.erase(0, 1);
    return S_OK;
  }
  STDMETHODIMP Close(HRESULT) override { return E_NOTIMPL; }
  STDMETHODIMP SetClientGuid(REFGUID) override { return E_NOTIMPL; }
  STDMETHODIMP ClearClientData() override { return E_NOTIMPL; }
  STDMETHODIMP SetFilter(IShellItemFilter*) override { return E_NOTIMPL; }

  // IFileOpenDialog.
  STDMETHODIMP GetResults(IShellItemArray** items) override {
    if (!items) return E_POINTER;
    *items = nullptr;
    if (m_results.empty()) return E_UNEXPECTED;
    *items = new (std::nothrow) ShellItemArray(m_results);
    return *items ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP GetSelectedItems(IShellItemArray** items) override { return GetResults(items); }

  // IFileSaveDialog.
  STDMETHODIMP SetSaveAsItem(IShellItem* item) override {
    if (!item) return E_INVALIDARG;
    std::wstring path = PathOf(item);
    size_t slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
      m_folder = path.substr(0, slash);
      m_fileName = path.substr(slash + 1);
    } else {
      m_fileName = path;
    }
    return S_OK;
  }
  STDMETHODIMP SetProperties(IPropertyStore*) override { return E_NOTIMPL; }
  STDMETHODIMP SetCollectedProperties(IPropertyDescriptionList*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetProperties(IPropertyStore** store) override {
    if (store) *store = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP ApplyProperties(IShellItem*, IPropertyStore*, HWND, IFileOperationProgressSink*) override {
    return E_NOTIMPL;
  }

  // IFileDialogCustomize.
  using Kind = CustomControls::Kind;
  // Has no kind of its own: the drop-down is added as a menu with an empty label, and its entries
  // come through AddControlItem like those of other lists.
  STDMETHODIMP EnableOpenDropDown(DWORD id) override { return m_controls.Add(Kind::kMenu, id, L""); }
  STDMETHODIMP AddMenu(DWORD id, LPCWSTR label) override { return m_controls.Add(Kind::kMenu, id, label); }
  STDMETHODIMP AddPushButton(DWORD id, LPCWSTR label) override { return m_controls.Add(Kind::kPushButton, id, label); }
  STDMETHODIMP AddComboBox(DWORD id) override { return m_controls.Add(Kind::kComboBox, id, L""); }
  STDMETHODIMP AddRadioButtonList(DWORD id) override { return m_controls.Add(Kind::kRadioList, id, L""); }
  STDMETHODIMP AddCheckButton(DWORD id, LPCWSTR label, BOOL checked) override {
    return m_controls.Add(Kind::kCheckButton, id, label, nullptr, checked);
  }
  // Edit boxes and static texts pass their string as the control's text and leave the label empty,
  // whereas buttons and menus pass it as the label.
  STDMETHODIMP AddEditBox(DWORD id, LPCWSTR text) override { return m_controls.Add(Kind::kEditBox, id, L"", text); }
  STDMETHODIMP AddSeparator(DWORD id) override { return m_controls.Add(Kind::kSeparator, id, L""); }
  STDMETHODIMP AddText(DWORD id, LPCWSTR text) override { return m_controls.Add(Kind::kText, id, L"", text); }
  STDMETHODIMP SetControlLabel(DWORD id, LPCWSTR label) override { return m_controls.SetLabel(id, label); }
  STDMETHODIMP GetControlState(DWORD id, CDCONTROLSTATEF* state) override { return m_controls.GetState(id, state); }
  STDMETHODIMP SetControlState(DWORD id, CDCONTROLSTATEF state) override { return m_controls.SetState(id, state); }
  STDMETHODIMP GetEditBoxText(DWORD id, WCHAR** text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    std::wstring value;
    HRESULT hr = m_controls.GetText(id, &value);
    return FAILED(hr) ? hr : CopyOut(value, text);
  }
  STDMETHODIMP SetEditBoxText(DWORD id, LPCWSTR text) override { return m_controls.SetText(id, text); }
  STDMETHODIMP GetCheckButtonState(DWORD id, BOOL* checked) override { return m_controls.GetChecked(id, checked); }
  STDMETHODIMP SetCheckButtonState(DWORD id, BOOL checked) override { return m_controls.SetChecked(id, checked); }
  STDMETHODIMP AddControlItem(DWORD id, DWORD item, LPCWSTR label) override {
    return m_controls.AddItem(id, item, label);
  }
  STDMETHODIMP RemoveControlItem(DWORD id, DWORD item) override { return m_controls.RemoveItem(id, item); }
  STDMETHODIMP RemoveAllControlItems(DWORD id) override { return m_controls.RemoveAllItems(id); }
  STDMETHODIMP GetControlItemState(DWORD id, DWORD item, CDCONTROLSTATEF* state) override {
    return m_controls.GetItemState(id, item, state);
  }
  STDMETHODIMP SetControlItemState(DWORD id, DWORD item, CDCONTROLSTATEF state) override {
    return m_controls.SetItemState(id, item, state);
  }
  STDMETHODIMP GetSelectedControlItem(DWORD id, DWORD* item) override { return m_controls.GetSelected(id, item); }
  STDMETHODIMP SetSelectedControlItem(DWORD id, DWORD item) override { return m_controls.SetSelected(id, item); }
  STDMETHODIMP StartVisualGroup(DWORD id, LPCWSTR label) override { return m_controls.StartGroup(id, label); }
  STDMETHODIMP EndVisualGroup() override { return m_controls.EndGroup(); }
  STDMETHODIMP MakeProminent(DWORD id) override { return m_controls.MakeProminent(id); }
  STDMETHODIMP SetControlItemText(DWORD id, DWORD item, LPCWSTR label) override {
    return m_controls.SetItemText(id, item, label);
  }

  // IOleWindow: the dialog's window while it is shown.
  STDMETHODIMP GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = m_window;
    return m_window ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

 private:
  // The object contains IFileDialog twice, once under each dialog interface, so a direct cast
  // would be ambiguous. Handlers get the one belonging to the dialog's own kind.
  IFileDialog* Self() {
    return m_save ? static_cast<IFileDialog*>(static_cast<IFileSaveDialog*>(this))
                  : static_cast<IFileDialog*>(static_cast<IFileOpenDialog*>(this));
  }
  // Each handler in turn; a copy, since a handler may unadvise.
  template <class F>
  void ForEachEvents(F f) {
    // The dialog holds itself for the round, since a handler may drop the program's last reference
    // to it. Each handler in the copy is held too, so one that is unadvised midway stays alive and
    // is still called; one advised midway waits for the next event.
    AddRef();
    auto events = m_events;
    for (auto& [cookie, e] : events) e->AddRef();
    for (auto& [cookie, e] : events) f(e);
    for (auto& [cookie, e] : events) e->Release();
    Release();
  }
  template <class F>
  void ForEachControlSink(F f) {
    ForEachEvents([&](IFileDialogEvents* e) {
      IFileDialogControlEvents* control = nullptr;
      // Handling control events is optional: a handler that does not offer the interface is
      // skipped. The reference from QueryInterface lasts just for the call.
      if (SUCCEEDED(e->QueryInterface(__uuidof(IFileDialogControlEvents), reinterpret_cast<void**>(&control)))) {
        f(control);
        control->Release();
      }
    });
  }

  // FileDialogExtras: what the file dialog tells the program.
  int Rows() const override { return m_controls.Rows(); }
  void Created(HWND dialog, const RECT& area) override {
    // The window is stored before the controls are created, so GetWindow already works for
    // anything that runs during their creation.
    m_window = dialog;
    m_controls.Create(dialog, area);
  }
  void Destroyed() override { m_controls.Destroy(); }
  void FolderChanged(const std::wstring& folder) override {
    // Stored before the handlers run, so that GetFolder called from OnFolderChange returns the new
    // folder. TypeChanged keeps the same order for GetFileTypeIndex.
    m_currentFolder = folder;
    ForEachEvents([&](IFileDialogEvents* e) { e->OnFolderChange(Self()); });
  }
  void TypeChanged(DWORD filterIndex) override {
    m_typeIndex = filterIndex;
    ForEachEvents([&](IFileDialogEvents* e) { e->OnTypeChange(Self()); });
  }
  // Asks the handlers in the order they were advised whether the choice may stand; returning false
  // tells the file dialog it was refused.
  bool FileOk(const std::vector<std::wstring>& paths, DWORD filterIndex) override {
    // The program sees the choice (GetResult) while it decides.
    m_results = paths;
    m_typeIndex = filterIndex;
    bool accepted = true;
    ForEachEvents([&](IFileDialogEvents* e) {
      // Only S_FALSE refuses; other codes, E_NOTIMPL included, let the choice pass. After the
      // first refusal the remaining handlers are not asked.
      if (accepted && e->OnFileOk(Self()) == S_FALSE) accepted = false;
    });
    // A refused choice must not linger, or GetResult would report it while the dialog stays open.
    if (!accepted) m_results.clear();
    return accepted;
  }
  std::wstring ApplySettings(const std::wstring& settings) override { return m_controls.ApplySettings(settings); }
  std::wstring Describe() const override { return m_controls.Describe(); }

  // The dialog's own kind answers for the interfaces both kinds share; the
  // other kind's interface is not given.
  void* Find(REFIID riid) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IModalWindow) || riid == __uuidof(IFileDialog)) {
      return m_save ? static_cast<void*>(static_cast<IFileSaveDialog*>(this))
                    : static_cast<void*>(static_cast<IFileOpenDialog*>(this));
    }
    if (riid == __uuidof(IFileOpenDialog) || riid == __uuidof(IFileSaveDialog)) {
      // A save dialog asked for IFileOpenDialog gives true != false and so null, although the C++
      // object does implement it. This lets a program find out which kind it holds.
      if (m_save != (riid == __uuidof(IFileSaveDialog))) return nullptr;
    }
    return ComObject::Find(riid);
  }

  bool m_save;
  FILEOPENDIALOGOPTIONS m_options;
  std::vector<std::pair<std::wstring, std::wstring>> m_filters;
  // Counts from 1, and is updated by the program, by TypeChanged and FileOk during the run, and by
  // Show at the end.
  UINT m_typeIndex = 1;
  std::wstring m_folder;
  std::wstring m_fileName;
  std::wstring m_title;
  std::wstring m_defaultExtension;
  // Full paths of the current choice: filled by FileOk for the handlers, then rebuilt by Show from
  // the buffer. Empty means nothing has been chosen.
  std::vector<std::wstring> m_results;
  // Cookie and handler pairs in the order advised; each entry owns one reference.
  std::vector<std::pair<DWORD, IFileDialogEvents*>> m_events;
  DWORD m_lastCookie = 0;
  CustomControls m_controls;
  bool m_shown = false;
  HWND m_window = nullptr;
  // The folder last reported by the dialog. It counts only while m_shown is set; otherwise
  // GetFolder answers with m_folder, which browsing does not change.
  std::wstring m_currentFolder;
};

template <bool Save>
HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* dialog = new (std::nothrow) ItemDialog(Save);
  if (!dialog) return E_OUTOFMEMORY;
  HRESULT hr = dialog->QueryInterface(riid, ppv);
  // Drops the creation reference. If QueryInterface succeeded the caller's reference keeps the
  // dialog alive; if it failed, this destroys it. The cast picks one of the several interface
  // bases.
  static_cast<IFileOpenDialog*>(dialog)->Release();
  return hr;
}

// Registers both classes during static initialisation, so no start-up call is needed; the bool
// exists only to make the lambda run.
[[maybe_unused]] const bool g_registered = [] {
  RegisterBuiltinClass(CLSID_FileOpenDialog, Create<false>);
  RegisterBuiltinClass(CLSID_FileSaveDialog, Create<true>);
  return true;
}();

}  // namespace

// Takes the path as given, with no check or expansion; SHCreateItemFromParsingName does both
// before calling it. The creation reference is released after the query, as in Create.
HRESULT MakeShellItem(const std::wstring& fullPath, REFIID riid, void** ppv) {
  auto* item = new (std::nothrow) ShellItem(fullPath);
  if (!item) return E_OUTOFMEMORY;
  HRESULT hr = item->QueryInterface(riid, ppv);
  item->Release();
  return hr;
}

}  // namespace qmv::platform::comdlg

HRESULT SHCreateItemFromParsingName(PCWSTR path, IBindCtx*, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!path || !*path) return E_INVALIDARG;
  wchar_t full[4096];
  DWORD n = GetFullPathNameW(path, 4096, full, nullptr);
  // On success n is the length without the null. If the buffer is too small, n is the size needed
  // and full holds no usable path, so 4096 or more is refused along with 0.
  if (!n || n >= 4096) return E_INVALIDARG;
  // Items made by this route must exist on disk when they are created.
  if (GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  return qmv::platform::comdlg::MakeShellItem(std::wstring(full, n), riid, ppv);
}
