/*
 * Extends the common file dialog with folder selection, filtering of the listed items by
 * extension, and one way to read the chosen paths. The constructor lends the dialog a name buffer
 * and a first folder; while it is up, OnNotify answers the include questions from the current
 * filter's mask. Afterwards GetFileDialogResultPaths asks the shell's dialog object if there is
 * one and falls back to parsing the name buffer. The buffer belongs to the dialog object, so the
 * paths must be read before that is destroyed.
 */
#include "dialogs/OpenFileDlg.h"

#include <cwchar>
#include <string>
#include <string_view>

#include "platform/com/objbase.h"
#include "platform/modules/versionhelpers.h"
#include "platform/shell/shlwapi.h"
#include "platform/shell/shobjidl.h"

IMPLEMENT_DYNAMIC(COpenFileDlg, CFileDialog)

bool COpenFileDlg::s_allowDirSelection = false;

COpenFileDlg::COpenFileDlg(std::vector<CString>& masks, bool allowDirSelection, LPCTSTR, LPCTSTR fileName,
                           DWORD flags, LPCTSTR filter, CWnd* parent)
    : CFileDialog(TRUE, nullptr, fileName, flags | OFN_NOVALIDATE, filter, parent, 0, TRUE), m_masks(masks) {
  s_allowDirSelection = allowDirSelection;

  const std::wstring proposed = fileName ? fileName : L"";
  // PathRemoveFileSpecW cuts the text in place and so needs a writable, terminated copy:
  // "C:\Clips\a.mkv" becomes "C:\Clips".
  std::vector<wchar_t> folder(proposed.begin(), proposed.end());
  folder.push_back(0);
  ::PathRemoveFileSpecW(folder.data());
  m_defaultFolder = folder.data();
  if (!m_defaultFolder.IsEmpty() && ::PathFileExistsW(m_defaultFolder)) m_ofn.lpstrInitialDir = m_defaultFolder;

  m_nameBuffer = new wchar_t[kNameBufferSize];
  m_nameBuffer[0] = 0;
  // The proposed name is the name field's text and names the first folder.
  if (fileName) {
    ::wcsncpy(m_nameBuffer, fileName, kNameBufferSize - 1);
    // wcsncpy writes no terminator when the name fills the whole count.
    m_nameBuffer[kNameBufferSize - 1] = 0;
  }
  m_ofn.lpstrFile = m_nameBuffer;
  m_ofn.nMaxFile = kNameBufferSize;
}

COpenFileDlg::~COpenFileDlg() { delete[] m_nameBuffer; }

INT_PTR COpenFileDlg::DoModal() {
  const INT_PTR result = CFileDialog::DoModal();
  // A folder chosen in the older form comes back as the folder followed by
  // "*.*": the buffer keeps the folder with its backslash and no names.
  if (result == IDOK && s_allowDirSelection && !m_pIFileDialog) {
    if (LPWSTR any = ::wcsstr(m_nameBuffer, L"*.*")) {
      // For "C:\Clips\*.*" the position is 9: elements 9 and 10 become zero, and
      // ParseMultiSelectBuffer then reads the single path "C:\Clips\".
      const size_t at = static_cast<size_t>(any - m_nameBuffer);
      m_nameBuffer[at] = 0;
      if (at + 1 < kNameBufferSize) m_nameBuffer[at + 1] = 0;
    }
  }
  return result;
}

BOOL COpenFileDlg::FilterIncludeItem(LPCWSTR path, bool& include) const {
  const CString name = path ? path : L"";
  const int dot = name.ReverseFind(L'.');
  const int slash = std::max(name.ReverseFind(L'\\'), name.ReverseFind(L'/'));
  // FALSE leaves the item undecided, as for a name without an extension. In "C:\a.b\name" the last
  // dot belongs to a folder, so it does not count.
  if (dot < 0 || dot < slash) return FALSE;
  // nFilterIndex counts from 1; 0 is taken as the first entry. An index beyond the masks gives an
  // empty mask, which matches no extension.
  const size_t entry = m_ofn.nFilterIndex ? m_ofn.nFilterIndex - 1 : 0;
  const MaskEndings& mask = EndingsOf(entry < m_masks.size() ? m_masks[entry] : CString());
  CString extension = name.Mid(dot);
  // Only the extension is lower-cased, so the masks must be written in lower case to match.
  extension.MakeLower();
  extension += L";";
  // The extension holds one dot, its first character: the mask holds its text
  // exactly when it is one of the mask's texts from a dot to a ';' with no
  // dot between.
  include = mask.everything || mask.endings.contains(std::wstring_view(extension.GetString(), extension.GetLength()));
  return TRUE;
}

const COpenFileDlg::MaskEndings& COpenFileDlg::EndingsOf(const CString& mask) const {
  // The last mask's endings are kept, because the question comes once per listed item while the
  // filter seldom changes. The returned reference shows new contents after a call with another
  // mask.
  if (m_endings.found && m_endings.mask == mask) return m_endings;
  m_endings.found = true;
  m_endings.mask = mask;
  const std::wstring text = std::wstring(mask.GetString(), mask.GetLength()) + L";";
  m_endings.everything = text.find(L"*.*") != std::wstring::npos;
  m_endings.endings.clear();
  // "*.avi;*.mkv" gains a final ';' above and yields ".avi;" and ".mkv;". The search for ends
  // stops at the next dot, so no ending spans two extensions.
  for (size_t from = text.find(L'.'); from != std::wstring::npos; from = text.find(L'.', from + 1)) {
    const size_t nextDot = text.find(L'.', from + 1);
    for (size_t end = text.find(L';', from + 1); end != std::wstring::npos && end < nextDot;
         end = text.find(L';', end + 1))
      m_endings.endings.insert(text.substr(from, end - from + 1));
  }
  return m_endings;
}

BOOL COpenFileDlg::FilterIncludeItem(const OFNOTIFYEXW& notify, LRESULT* result) const {
  wchar_t path[MAX_PATH] = {};
  // An item without a file system path becomes an empty name, which the other overload leaves
  // undecided.
  if (!notify.pidl || !::SHGetPathFromIDListW(static_cast<PCIDLIST_ABSOLUTE>(notify.pidl), path)) path[0] = 0;
  bool include = true;
  if (!FilterIncludeItem(path, include)) return FALSE;
  *result = include ? TRUE : FALSE;
  return TRUE;
}

BOOL COpenFileDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (CFileDialog::OnNotify(wParam, lParam, pResult)) return TRUE;
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  // CDN_INCLUDEITEM is sent only with OFN_ENABLEINCLUDENOTIFY among the dialog's flags. An
  // undecided item returns FALSE with *pResult untouched here.
  return header->code == CDN_INCLUDEITEM && FilterIncludeItem(*reinterpret_cast<const OFNOTIFYEXW*>(lParam), pResult);
}

// Paths are appended, and the buffer is parsed only while the list is empty, so callers pass an
// empty list.
bool GetFileDialogResultPaths(CFileDialog& dialog, std::vector<CString>& paths) {
  if (IFileOpenDialog* open = dialog.GetIFileOpenDialog()) {
    IShellItemArray* items = nullptr;
    DWORD count = 0;
    if (SUCCEEDED(open->GetResults(&items)) && SUCCEEDED(items->GetCount(&count))) {
      for (DWORD i = 0; i < count; ++i) {
        IShellItem* item = nullptr;
        if (FAILED(items->GetItemAt(i, &item))) continue;
        LPWSTR path = nullptr;
        // Items that are no file (virtual shell items) have no path.
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          paths.emplace_back(path);
          ::CoTaskMemFree(path);
        }
        item->Release();
      }
    }
    if (items) items->Release();
    open->Release();
  }
  if (paths.empty()) ParseMultiSelectBuffer(dialog.m_ofn.lpstrFile, dialog.m_ofn.nMaxFile, paths);
  return !paths.empty();
}

CString GetFileDialogFirstPath(CFileDialog& dialog) {
  std::vector<CString> paths;
  return GetFileDialogResultPaths(dialog, paths) ? paths.front() : CString();
}

// Several names come as the folder, then each name, all zero-terminated, with an empty name as the
// end: "C:\Clips", "a.mkv", "b.mkv" gives "C:\Clips\a.mkv" and "C:\Clips\b.mkv". A first text with
// nothing after it is a full path by itself.
void ParseMultiSelectBuffer(LPCWSTR buffer, DWORD capacity, std::vector<CString>& paths) {
  if (!buffer || capacity == 0 || !buffer[0]) return;
  const size_t firstLength = ::wcsnlen(buffer, capacity);
  // Without a terminator inside the capacity the first text was cut, and nothing is added.
  if (firstLength == capacity) return;
  size_t at = firstLength + 1;
  if (at >= capacity || !buffer[at]) {
    paths.emplace_back(buffer);
    return;
  }
  CString folder(buffer);
  // A drive's root such as "C:\" already ends in a backslash.
  if (folder.Right(1) != L"\\") folder += L'\\';
  while (at < capacity && buffer[at]) {
    const size_t length = ::wcsnlen(buffer + at, capacity - at);
    // A name that runs to the end of the buffer was cut: it names nothing.
    if (at + length == capacity) break;
    paths.push_back(folder + CString(buffer + at, static_cast<int>(length)));
    at += length + 1;
  }
}

bool IsWindows8OrLater() {
  // Version 6.2 is Windows 8; the system is asked once and the answer kept.
  static const bool later = IsWindowsVersionOrGreater(6, 2, 0);
  return later;
}
