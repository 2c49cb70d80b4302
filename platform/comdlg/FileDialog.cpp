// GetOpenFileNameW and GetSaveFileNameW: the answer script's answer, or a
// dialog that browses the file system through the drive mapping.
#include <algorithm>
#include <cwctype>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comdlg/CommonDialogs.h"
#include "platform/fs/fileapi.h"
#include "platform/shell/shobjidl.h"
#include "platform/text/crt_format.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"
#include "platform/user/dialogs/answers.h"

namespace qmv::platform::comdlg {
namespace {

using user::AnswerKind;
using user::AnswerQuery;

// One row of the file type list. The name is what the user sees, and the patterns decide which
// files Fill lists while that row is chosen. Filter numbers count from 1, as nFilterIndex does, so
// filter 1 sits at index 0 of the vector.
struct Filter {
  std::wstring name;
  std::vector<std::wstring> patterns;
};

// "Name\0*.a;*.b\0Name\0*.*\0\0".
std::vector<Filter> ParseFilters(LPCWSTR filter) {
  std::vector<Filter> out;
  // Each pass takes a name and the pattern string behind it. An empty string where a name should
  // start ends the list, and a null filter gives no passes. "Text\0*.txt;*.md\0\0" makes one
  // filter, Text, with the patterns *.txt and *.md.
  while (filter && *filter) {
    Filter f;
    f.name = filter;
    filter += f.name.size() + 1;
    std::wstring patterns = *filter ? filter : L"*.*";
    // Steps only over a string that was really there. When the list ends right after a name, "*.*"
    // is made up above, and adding its four characters here would move the pointer past the end of
    // the list.
    if (*filter) filter += patterns.size() + 1;
    size_t start = 0;
    // The bound is inclusive so that the last piece is handled like the others. For "*.a;*.b",
    // seven characters, the pieces start at 0 and 4, then start becomes 8 and the loop ends. Empty
    // pieces, as from ";;", are dropped.
    while (start <= patterns.size()) {
      size_t end = patterns.find(L';', start);
      if (end == std::wstring::npos) end = patterns.size();
      std::wstring p = patterns.substr(start, end - start);
      if (!p.empty()) f.patterns.push_back(p);
      start = end + 1;
    }
    out.push_back(f);
  }
  // The vector must not be empty: Fill takes size() - 1 as its highest index, and RunFileDialog
  // clamps the filter number between 1 and size().
  if (out.empty()) out.push_back(Filter{L"", {L"*"}});
  return out;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Gives the part before the last separator, without that separator unless it is the leading one.
// "C:\a\b" gives "C:\a", "\a" gives "\", and a bare name gives an empty string. "\" gives itself,
// which is how Fill knows that there is no parent to offer.
std::wstring DirectoryOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"" : path.substr(0, slash == 0 ? 1 : slash);
}

// Gives the part after the last separator: "C:\a\b.txt" gives "b.txt", a bare name gives itself,
// and a path that ends in a separator gives an empty string.
std::wstring NameOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring Join(const std::wstring& dir, const std::wstring& name) {
  if (dir.empty()) return name;
  return IsSeparator(dir.back()) ? dir + name : dir + L"\\" + name;
}

// A path that starts with a separator or has a colon as its second character stands on its own;
// any other is placed under base. "b.txt" with base "C:\a" becomes "C:\a\b.txt". With an empty
// base, GetFullPathNameW resolves a relative path against the current directory.
std::wstring FullPath(const std::wstring& path, const std::wstring& base) {
  bool absolute = !path.empty() && (IsSeparator(path[0]) || (path.size() > 1 && path[1] == L':'));
  std::wstring joined = absolute || base.empty() ? path : Join(base, path);
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetFullPathNameW(joined.c_str(), MAX_PATH * 4, buffer, nullptr);
  // GetFullPathNameW returns 0 when it fails and the needed size when the buffer is too small. In
  // both cases the joined path is passed on as it is.
  return n && n < MAX_PATH * 4 ? std::wstring(buffer, n) : joined;
}

bool IsDirectory(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  // The comparison has to come first: INVALID_FILE_ATTRIBUTES has every bit set, so a missing path
  // would otherwise pass as a directory.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// This is not the opposite of IsDirectory: a path that does not exist is neither, and both return
// false for it.
bool IsFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// A dot counts only in the last part of the path, but anywhere in it. "C:\a.b\c" has no extension
// here, while ".profile" and "name." have one, so Refusal adds no default extension to those two.
bool HasExtension(const std::wstring& name) { return NameOf(name).find(L'.') != std::wstring::npos; }

// What one call asks for, used by the scripted answer and by the dialog alike. ofn is the caller's
// structure, not owned here, and results are written back through it. extras may be null, so it is
// tested before use.
struct Request {
  OPENFILENAMEW* ofn;
  bool save;
  std::vector<Filter> filters;
  bool folders = false;  // choosing a folder, not files
  FileDialogExtras* extras = nullptr;
};

// The caller's own title wins unless it is null or empty, and choosing a folder is tested before
// saving. The same text serves as the dialog's caption, the caption of its message boxes and part
// of the query for a scripted answer.
std::wstring TitleOf(const Request& r) {
  if (r.ofn->lpstrTitle && *r.ofn->lpstrTitle) return r.ofn->lpstrTitle;
  return r.folders ? L"Select Folder" : r.save ? L"Save As" : L"Open";
}

// Checks the chosen files against the flags; the reason when refused.
std::wstring Refusal(const Request& r, std::vector<std::wstring>& paths) {
  // paths is changed as well as checked. Saving "report" with a default extension of "txt" turns
  // it into "report.txt" in the caller's vector, so the replace question and WriteResult later see
  // the final name.
  DWORD flags = r.ofn->Flags;
  if (r.folders) {
    for (const auto& path : paths) {
      if (!IsDirectory(path)) return L"no such folder";
    }
    return L"";
  }
  for (auto& path : paths) {
    // The extension goes on before the checks below, so that they test the name that will be
    // handed out.
    if (r.save && r.ofn->lpstrDefExt && *r.ofn->lpstrDefExt && !HasExtension(path))
      path += std::wstring(L".") + r.ofn->lpstrDefExt;
    if (IsDirectory(path)) return L"is a folder";
    // OFN_FILEMUSTEXIST asks for the folder too. This test stands before the one for the file, so
    // a missing folder is reported as such. Accept picks its message by comparing the reason with
    // "no such file", so that wording must match on both sides.
    if ((flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsDirectory(DirectoryOf(path))) return L"no such folder";
    if (!r.save && (flags & OFN_FILEMUSTEXIST) && !IsFile(path)) return L"no such file";
  }
  return L"";
}

// Asks before replacing a file, as OFN_OVERWRITEPROMPT wants; No is the default.
bool MayReplace(const Request& r, HWND owner, const std::wstring& path) {
  // There is nothing to ask when opening, when the caller did not set the flag, or when the name
  // is new. Otherwise only IDYES lets the save go on; any other result of the box counts as No.
  if (!r.save || !(r.ofn->Flags & OFN_OVERWRITEPROMPT) || !IsFile(path)) return true;
  std::wstring text = NameOf(path) + L" already exists.\nDo you want to replace it?";
  std::wstring caption = L"Confirm " + TitleOf(r);
  return MessageBoxW(owner, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

// Writes the choice into the caller's structure: one path, or for several
// files the folder and the names, each ended by a null, then one more.
bool WriteResult(const Request& r, const std::vector<std::wstring>& paths, DWORD filterIndex) {
  // paths must hold at least one entry, since paths[0] is read below. Both callers make sure of
  // that first.
  OPENFILENAMEW* ofn = r.ofn;
  std::wstring out;
  WORD offset = 0, extension = 0;
  if (paths.size() == 1) {
    out = paths[0];
    std::wstring name = NameOf(out);
    // Offsets count characters from the start of the buffer. In "C:\a\b.txt" the name starts at 5
    // and the extension, after its dot, at 7. A name without a dot leaves the extension at 0.
    offset = static_cast<WORD>(out.size() - name.size());
    size_t dot = name.rfind(L'.');
    extension = dot == std::wstring::npos ? 0 : static_cast<WORD>(offset + dot + 1);
    out.push_back(L'\0');
  } else {
    // The folder comes from the first path and is written once. "C:\a\b.txt" and "C:\a\c.txt"
    // become "C:\a", "b.txt" and "c.txt", each ended by a null, and the offset is 5, where the
    // first name starts. The extension stays 0.
    std::wstring dir = DirectoryOf(paths[0]);
    out = dir;
    out.push_back(L'\0');
    offset = static_cast<WORD>(dir.size() + 1);
    for (const auto& p : paths) {
      out += NameOf(p);
      out.push_back(L'\0');
    }
  }
  out.push_back(L'\0');
  // The closing null was added in both cases but counts only for several files. For the single
  // path "C:\a\b.txt" out holds 12 characters, of which 11 are needed: the ten of the path and one
  // null.
  size_t needed = paths.size() == 1 ? out.size() - 1 : out.size();
  // The size is tested before anything is stored. When the buffer is too small, the offsets, the
  // filter number, the title and the current directory stay as they were.
  if (!ofn->lpstrFile || needed > ofn->nMaxFile) {
    // The first characters of the buffer say how many it needs.
    if (ofn->lpstrFile && ofn->nMaxFile >= 1)
      ofn->lpstrFile[0] = static_cast<wchar_t>(std::min<size_t>(needed, 0xFFFF));
    SetExtendedError(FNERR_BUFFERTOOSMALL);
    return false;
  }
  std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(needed), ofn->lpstrFile);
  ofn->nFileOffset = offset;
  ofn->nFileExtension = extension;
  ofn->nFilterIndex = filterIndex;
  // The test for a zero size protects the subtraction below: nMaxFileTitle is unsigned, and 0 - 1
  // would wrap to a huge count. A name that is too long is cut so that its null still fits.
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
    std::wstring title = NameOf(paths[0]);
    size_t n = std::min<size_t>(title.size(), ofn->nMaxFileTitle - 1);
    title.copy(ofn->lpstrFileTitle, n);
    ofn->lpstrFileTitle[n] = 0;
  }
  // extension is non-zero only for a single path with a dot in its name. It points just behind the
  // dot, so it compares directly with lpstrDefExt, ignoring case: "a.log" with a default of "txt"
  // sets the flag, "a.TXT" does not.
  if (ofn->lpstrFile && r.save && r.ofn->lpstrDefExt && extension &&
      _wcsicmp(ofn->lpstrFile + extension, ofn->lpstrDefExt) != 0)
    ofn->Flags |= OFN_EXTENSIONDIFFERENT;
  if (!(ofn->Flags & OFN_NOCHANGEDIR)) SetCurrentDirectoryW(DirectoryOf(paths[0]).c_str());
  SetExtendedError(0);
  return true;
}

// Splits a scripted answer at each bar: "a.mkv|b.mkv" gives two names. Empty pieces are dropped,
// so an empty answer gives no names at all, which RunFileDialog refuses as "no file".
std::vector<std::wstring> SplitAnswer(const std::wstring& answer) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= answer.size()) {
    size_t end = answer.find(L'|', start);
    if (end == std::wstring::npos) end = answer.size();
    std::wstring piece = answer.substr(start, end - start);
    if (!piece.empty()) out.push_back(piece);
    start = end + 1;
  }
  return out;
}

// Tries the caller's folder, then the folder of the file name the caller passed in, then the
// current directory. The first two are used only if they exist. The result is the dialog's first
// folder and the base for relative names in a scripted answer.
std::wstring InitialDirectory(const Request& r) {
  if (r.ofn->lpstrInitialDir && *r.ofn->lpstrInitialDir && IsDirectory(r.ofn->lpstrInitialDir))
    return FullPath(r.ofn->lpstrInitialDir, L"");
  if (r.ofn->lpstrFile && *r.ofn->lpstrFile) {
    std::wstring dir = DirectoryOf(r.ofn->lpstrFile);
    if (!dir.empty() && IsDirectory(dir)) return FullPath(dir, L"");
  }
  wchar_t cwd[MAX_PATH * 4];
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
  return n ? std::wstring(cwd, n) : L"\\";
}

// ---- The dialog ----

// Where the rows of a program's own controls start, and their height, in
// dialog units.
constexpr int kExtrasTop = 174;
constexpr int kExtrasRow = 16;

// One row of the list. The name is kept plain; Fill adds the square brackets around folders only
// to the text it shows.
struct Entry {
  std::wstring name;
  bool folder;
};

// The state of one open dialog. It lives on RunFileDialog's stack and is reached through
// DWLP_USER, which holds because the modal call returns before the object goes away.
struct Browser {
  Request* request;
  HWND hook = nullptr;  // the Explorer-style hook's child dialog
  std::wstring folder;
  // In the same order as the rows of the list box, so that a row number is also an index here.
  // Whatever changes one has to change the other.
  std::vector<Entry> entries;
  DWORD filterIndex = 1;
  std::wstring typedPattern;  // a wildcard the user typed replaces the filter
  bool ok = false;
};

// A dialog procedure's answer to a message that wants one.
INT_PTR SetDlgMsgResult(HWND dialog, LRESULT result) {
  // A dialog procedure's return value only says whether the message was handled. What SendMessageW
  // gives back to the sender is read from DWLP_MSGRESULT, so both have to be set.
  SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
  return TRUE;
}

// A filter's patterns, folded to lower case once for a whole folder. A
// program's media filter can hold hundreds of "*.ext" patterns: those are
// looked up by the endings of a name from each of its dots, the few others
// matched one by one.
class Patterns {
 public:
  // Sorts the patterns into three groups. "*.TXT" is kept as the ending ".txt" and "*.tar.gz" as
  // ".tar.gz", while "*.t?t" and "read*" need real matching and go to m_others.
  explicit Patterns(const std::vector<std::wstring>& patterns) {
    for (const auto& p : patterns) {
      // "*.*" means every file, with or without an extension, as on Windows.
      if (p == L"*.*")
        m_everything = true;
      else if (p.size() > 2 && p[0] == L'*' && p[1] == L'.' && p.find_first_of(L"*?", 1) == std::wstring::npos)
        m_endings.insert(Folded(p.substr(1)));
      else
        m_others.push_back(Folded(p));
    }
  }

  bool Match(const std::wstring& name) const {
    if (m_everything) return true;
    const std::wstring folded = Folded(name);
    // Tries the rest of the name from each dot on: for "a.tar.gz" first ".tar.gz", then ".gz". The
    // cost depends on the dots in the name, not on the number of patterns, and an ending with two
    // dots is still found.
    for (size_t dot = folded.find(L'.'); dot != std::wstring::npos; dot = folded.find(L'.', dot + 1)) {
      if (m_endings.contains(std::wstring_view(folded).substr(dot))) return true;
    }
    for (const auto& p : m_others) {
      if (user::MatchesPattern(p, folded)) return true;
    }
    return false;
  }

 private:
  static std::wstring Folded(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
  }

  bool m_everything = false;
  // The transparent comparison std::less<> lets Match look up a string_view, so no string is built
  // for each dot it tries.
  std::set<std::wstring, std::less<>> m_endings;
  std::vector<std::wstring> m_others;
};

// Tells the hook's dialog of an event; its DWLP_MSGRESULT is the answer.
LRESULT NotifyHook(HWND dialog, Browser& b, UINT code, LPWSTR file = nullptr) {
  // Without a hook dialog the answer is 0. Accept takes that as no objection to CDN_FILEOK, and
  // SharedEnough takes it as a wish for the usual warning.
  if (!b.hook || !IsWindow(b.hook)) return 0;
  OFNOTIFYW notify{};
  notify.hdr.hwndFrom = dialog;
  notify.hdr.idFrom = 0;
  notify.hdr.code = code;
  notify.lpOFN = b.request->ofn;
  notify.pszFile = file;
  // Cleared first, so that a hook which sets no result answers 0 and not whatever it left there
  // after an earlier message.
  SetWindowLongPtrW(b.hook, DWLP_MSGRESULT, 0);
  SendMessageW(b.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  // The hook's dialog may have been destroyed while it handled the message, so the window is
  // tested again before it is read.
  return IsWindow(b.hook) ? GetWindowLongPtrW(b.hook, DWLP_MSGRESULT) : 0;
}

// Copies text into a caller's buffer as the CDM_ messages do: the length
// needed with its terminator, the text only when it fits.
LRESULT Answer(const std::wstring& text, WPARAM room, LPARAM buffer) {
  // room counts characters with the null: a text of four needs a room of at least 5, and 5 is
  // returned either way. A text that does not fit is not cut; the buffer is left untouched, so a
  // caller can ask for the length first.
  if (buffer && room > text.size()) {
    text.copy(reinterpret_cast<LPWSTR>(buffer), text.size());
    reinterpret_cast<LPWSTR>(buffer)[text.size()] = 0;
  }
  return static_cast<LRESULT>(text.size() + 1);
}

// Asks the hook whether an item is listed (OFN_ENABLEINCLUDENOTIFY): CDN_INCLUDEITEM
// with the item's identifier list; a non-zero answer lists it.
bool HookIncludes(HWND dialog, Browser& b, const std::wstring& name) {
  if (!(b.request->ofn->Flags & OFN_ENABLEINCLUDENOTIFY) || !b.hook || !IsWindow(b.hook)) return true;
  // The item was just listed: its list is made without reading the disk again.
  PIDLIST_ABSOLUTE item = SHSimpleIDListFromPath(Join(b.folder, name).c_str());
  // An item whose identifier list cannot be made stays listed, since there is nothing to ask the
  // hook about.
  if (!item) return true;
  OFNOTIFYEXW notify{};
  notify.hdr.hwndFrom = dialog;
  notify.hdr.code = CDN_INCLUDEITEM;
  notify.lpOFN = b.request->ofn;
  notify.pidl = item;
  SetWindowLongPtrW(b.hook, DWLP_MSGRESULT, 0);
  SendMessageW(b.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  // Zero means leave it out, and the slot was cleared above, so a hook that sets no result for
  // CDN_INCLUDEITEM hides the files. Fill ignores this answer for folders.
  const bool included = IsWindow(b.hook) && GetWindowLongPtrW(b.hook, DWLP_MSGRESULT) != 0;
  // The identifier list lives only for the length of the message, so a hook that wants to keep it
  // has to copy it.
  ILFree(item);
  return included;
}

// Rebuilds entries and the list box from b.folder: it reads the folder, applies the filter, asks
// the hook, sorts, then adds the rows. It runs for the first listing, for each folder opened, for
// a typed wildcard and for a change of file type.
void Fill(HWND dialog, Browser& b) {
  b.entries.clear();
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Join(b.folder, L"*").c_str(), &data);
  std::vector<Entry> folders, files;
  const Filter& filter =
      b.request->filters[std::min<size_t>(b.filterIndex ? b.filterIndex - 1 : 0, b.request->filters.size() - 1)];
  // A typed wildcard replaces the chosen filter's whole pattern list instead of narrowing it.
  const Patterns patterns(b.typedPattern.empty() ? filter.patterns : std::vector<std::wstring>{b.typedPattern});
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      // In a do-while loop, continue jumps to the condition, so a skipped entry still moves
      // FindNextFileW on to the next one.
      if (name == L"." || name == L"..") continue;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !(b.request->ofn->Flags & OFN_FORCESHOWHIDDEN)) continue;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        folders.push_back({name, true});
      else if (!b.request->folders && patterns.Match(name))  // a folder picker shows folders only
        files.push_back({name, false});
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // The hook hears of every item; folders are listed whatever it answers, as
  // file system folders always are, so that the user can still browse.
  for (const Entry& e : folders) HookIncludes(dialog, b, e.name);
  // Files pass the filter first, so the hook is asked only about those that would otherwise be
  // listed.
  std::erase_if(files, [&](const Entry& e) { return !HookIncludes(dialog, b, e.name); });
  auto byName = [](const Entry& a, const Entry& c) { return _wcsicmp(a.name.c_str(), c.name.c_str()) < 0; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  // The parent row is added after sorting, so it stays on top, and it never reaches the hook. "\"
  // gets no such row, because DirectoryOf returns it unchanged.
  if (DirectoryOf(b.folder) != b.folder && !b.folder.empty()) b.entries.push_back({L"..", true});
  b.entries.insert(b.entries.end(), folders.begin(), folders.end());
  b.entries.insert(b.entries.end(), files.begin(), files.end());
  HWND list = GetDlgItem(dialog, lst1);
  // Drawing is off while the rows are replaced, so a long folder does not repaint row by row.
  // InvalidateRect below then paints the finished list once.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const auto& e : b.entries) {
    std::wstring shown = e.folder ? L"[" + e.name + L"]" : e.name;
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  SetDlgItemTextW(dialog, stc1, b.folder.c_str());
}

// A relative folder is taken from the one shown now. The list is filled before the hook and the
// program's controls hear of the change, so both find the new folder's contents in place.
void Open(HWND dialog, Browser& b, const std::wstring& folder) {
  b.folder = FullPath(folder, b.folder);
  Fill(dialog, b);
  NotifyHook(dialog, b, CDN_FOLDERCHANGE);
  if (b.request->extras) b.request->extras->FolderChanged(b.folder);
}

// The names typed in the name field: one, or several in quotes.
std::vector<std::wstring> TypedNames(const std::wstring& text) {
  std::vector<std::wstring> names;
  // Without quotes the whole text is one name, spaces included, so my file.txt needs no quoting.
  if (text.find(L'"') == std::wstring::npos) {
    if (!text.empty()) names.push_back(text);
    return names;
  }
  size_t pos = 0;
  // Takes what stands between pairs of quotes and ignores the text between the pairs: "a.txt" "b
  // c.txt" gives two names. pos moves past the closing quote so that it is not read as the next
  // opening one, and a last quote without a partner ends the search.
  while ((pos = text.find(L'"', pos)) != std::wstring::npos) {
    size_t end = text.find(L'"', pos + 1);
    if (end == std::wstring::npos) break;
    if (end > pos + 1) names.push_back(text.substr(pos + 1, end - pos - 1));
    pos = end + 1;
  }
  return names;
}

// A file some other handle holds without letting others read it.
bool InUse(const std::wstring& path) {
  // Sharing everything means this open can only clash with what another handle denies.
  // OPEN_EXISTING creates nothing, so a new name typed for saving fails as not found and does not
  // count as in use.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  CloseHandle(file);
  return false;
}

// A chosen file that is in use is the hook's to decide (CDN_SHAREVIOLATION),
// unless the program said it copes (OFN_SHAREAWARE): returned as it is,
// refused quietly, or refused with the warning the user reads.
bool SharedEnough(const Request& request, HWND dialog, Browser& b, const std::vector<std::wstring>& paths) {
  if (request.ofn->Flags & OFN_SHAREAWARE) return true;
  for (const std::wstring& path : paths) {
    if (!InUse(path)) continue;
    // The notification takes a writable pointer, so the hook gets a copy and the path that was
    // checked stays as it is.
    std::wstring file = path;
    const LRESULT answer = NotifyHook(dialog, b, CDN_SHAREVIOLATION, file.data());
    // The hook accepts this file in spite of the clash; the remaining files are still tested.
    if (answer == OFN_SHAREFALLTHROUGH) continue;
    if (answer != OFN_SHARENOWARN) {
      const std::wstring text =
          path.substr(path.find_last_of(L"\\/") + 1) +
          L"\nThis file is in use.\nEnter a new name or close the file that's open in another program.";
      MessageBoxW(dialog, text.c_str(), TitleOf(request).c_str(), MB_OK | MB_ICONWARNING);
    }
    return false;
  }
  return true;
}

// Runs for the OK button and for a double click on a file. A return without EndDialog leaves the
// dialog open for another try. The checks on the names come first, then the question to the user,
// then the program's own say, and the caller's structure is written last.
void Accept(HWND dialog, Browser& b) {
  wchar_t buffer[MAX_PATH * 4];
  GetDlgItemTextW(dialog, edt1, buffer, MAX_PATH * 4);
  std::vector<std::wstring> names = TypedNames(buffer);
  if (b.request->folders) {
    // A folder dialog chooses the folder named, or the one it shows.
    std::wstring chosen = names.empty() ? b.folder : FullPath(names[0], b.folder);
    if (!IsDirectory(chosen)) {
      MessageBoxW(dialog, L"Path does not exist.\nCheck the path and try again.", TitleOf(*b.request).c_str(),
                  MB_OK | MB_ICONWARNING);
      return;
    }
    if (b.request->extras && !b.request->extras->FileOk({chosen}, b.filterIndex)) return;
    b.ok = WriteResult(*b.request, {chosen}, b.filterIndex);
    EndDialog(dialog, b.ok ? IDOK : IDCANCEL);
    return;
  }
  if (names.empty()) return;
  if (names.size() == 1) {
    std::wstring path = FullPath(names[0], b.folder);
    // A single name that is a folder is opened, not returned, and the field is emptied so that the
    // folder's name is not taken for a file on the next OK.
    if (IsDirectory(path)) {
      Open(dialog, b, path);
      SetDlgItemTextW(dialog, edt1, L"");
      return;
    }
    // A typed wildcard such as *.txt filters the listing instead of naming a file. It stays in
    // force in other folders until a file type is picked, which clears it.
    if (names[0].find_first_of(L"*?") != std::wstring::npos) {
      b.typedPattern = names[0];
      Fill(dialog, b);
      return;
    }
  }
  if (names.size() > 1 && !(b.request->ofn->Flags & OFN_ALLOWMULTISELECT)) return;
  std::vector<std::wstring> paths;
  for (const auto& n : names) paths.push_back(FullPath(n, b.folder));
  std::wstring why = Refusal(*b.request, paths);
  if (!why.empty()) {
    std::wstring text = names[0] + L"\n" +
                        (why == L"no such file" ? L"File not found.\nCheck the file name and try again."
                                                : L"Path does not exist.\nCheck the path and try again.");
    MessageBoxW(dialog, text.c_str(), TitleOf(*b.request).c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  // A file in use is sorted out before the replace question, so the user is not asked to confirm
  // replacing a file that is then refused.
  if (!SharedEnough(*b.request, dialog, b, paths)) return;
  if (!MayReplace(*b.request, dialog, paths[0])) return;
  // The program may keep the dialog open.
  if (b.request->extras && !b.request->extras->FileOk(paths, b.filterIndex)) return;
  // The result is written before CDN_FILEOK because the hook reads the choice from the caller's
  // structure, which the notification points to.
  b.ok = WriteResult(*b.request, paths, b.filterIndex);
  // The hook may still refuse the choice.
  if (b.ok && NotifyHook(dialog, b, CDN_FILEOK)) {
    // Without this reset a later Cancel would still be reported as a choice, since RunFileDialog
    // looks at ok after the dialog has closed.
    b.ok = false;
    return;
  }
  EndDialog(dialog, b.ok ? IDOK : IDCANCEL);
}

void SelectionToName(HWND dialog, Browser& b) {
  HWND list = GetDlgItem(dialog, lst1);
  std::vector<int> chosen;
  if (b.request->ofn->Flags & OFN_ALLOWMULTISELECT) {
    int items[256];
    LRESULT n = SendMessageW(list, LB_GETSELITEMS, 256, reinterpret_cast<LPARAM>(items));
    // An error from the list box is negative and counts as nothing selected.
    chosen.assign(items, items + std::max<LRESULT>(n, 0));
  } else {
    LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (sel >= 0) chosen.push_back(static_cast<int>(sel));
  }
  std::wstring text;
  int files = 0;
  for (int i : chosen) {
    if (i < 0 || static_cast<size_t>(i) >= b.entries.size() || b.entries[static_cast<size_t>(i)].folder) continue;
    ++files;
    text += (text.empty() ? L"" : L" ") + (L"\"" + b.entries[static_cast<size_t>(i)].name + L"\"");
  }
  // A single file loses its quotes: "a.txt" with them is seven characters, of which the middle
  // five stay. Several names keep theirs, which is the form TypedNames splits again.
  if (files == 1) text = text.substr(1, text.size() - 2);
  // Selecting only folders leaves the field alone, so a name typed before is kept.
  if (files) SetDlgItemTextW(dialog, edt1, text.c_str());
}

INT_PTR CALLBACK BrowserProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the pointer, and some messages reach a dialog before that.
  auto* b = reinterpret_cast<Browser*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      b = reinterpret_cast<Browser*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetWindowTextW(dialog, TitleOf(*b->request).c_str());
      HWND types = GetDlgItem(dialog, cmb1);
      for (const auto& f : b->request->filters)
        SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
      SendMessageW(types, CB_SETCURSEL, b->filterIndex - 1, 0);
      if (b->request->ofn->lpstrFile && *b->request->ofn->lpstrFile)
        SetDlgItemTextW(dialog, edt1, NameOf(b->request->ofn->lpstrFile).c_str());
      OPENFILENAMEW* ofn = b->request->ofn;
      // The hook exists before the first listing, so that it can choose its items.
      if ((ofn->Flags & OFN_ENABLEHOOK) && (ofn->Flags & OFN_EXPLORER) && ofn->lpfnHook) {
        // The hook's own dialog, empty unless a template is ever given, as a child of this one.
        user::dialogs::DialogTemplateWriter child(DS_CONTROL | WS_CHILD | WS_VISIBLE | DS_3DLOOK, 0, 0, 0, 0);
        b->hook = CreateDialogIndirectParamW(ofn->hInstance, child.Get(), dialog,
                                             reinterpret_cast<DLGPROC>(ofn->lpfnHook), reinterpret_cast<LPARAM>(ofn));
      }
      Fill(dialog, *b);
      if (b->hook) NotifyHook(dialog, *b, CDN_INITDONE);
      if (FileDialogExtras* extras = b->request->extras) {
        // The program's controls go in rows under the file type.
        RECT area{7, kExtrasTop, 293, kExtrasTop + kExtrasRow * extras->Rows()};
        // Turns dialog units into pixels for the dialog's font, so Created gets its area in client
        // pixels.
        MapDialogRect(dialog, &area);
        extras->Created(dialog, area);
        // The first folder shown counts as a change, as the program expects.
        extras->FolderChanged(b->folder);
      }
      return TRUE;
    }
    case WM_DESTROY:
      if (b && b->request->extras) b->request->extras->Destroyed();
      return FALSE;
    case CDM_GETSPEC: {
      wchar_t text[MAX_PATH * 4];
      GetDlgItemTextW(dialog, edt1, text, MAX_PATH * 4);
      return SetDlgMsgResult(dialog, Answer(text, wParam, lParam));
    }
    case CDM_GETFILEPATH: {
      wchar_t text[MAX_PATH * 4];
      GetDlgItemTextW(dialog, edt1, text, MAX_PATH * 4);
      // An empty field answers with the folder itself. With "a.txt" typed in "C:\x" the answer is
      // "C:\x\a.txt".
      return SetDlgMsgResult(dialog, Answer(*text ? FullPath(text, b->folder) : b->folder, wParam, lParam));
    }
    case CDM_GETFOLDERPATH:
      return SetDlgMsgResult(dialog, Answer(b->folder, wParam, lParam));
    case CDM_SETCONTROLTEXT:
      // The file name field answers as cmb13 and edt1 alike.
      SetDlgItemTextW(dialog, static_cast<int>(wParam) == cmb13 ? edt1 : static_cast<int>(wParam),
                      reinterpret_cast<LPCWSTR>(lParam));
      return TRUE;
    case CDM_HIDECONTROL:
      ShowWindow(GetDlgItem(dialog, static_cast<int>(wParam)), SW_HIDE);
      return TRUE;
    case CDM_SETDEFEXT:
      // Kept by the caller's structure; the dialog reads it when it accepts.
      return TRUE;
    case WM_COMMAND:
      if (!b) return FALSE;
      switch (LOWORD(wParam)) {
        case IDOK:
          Accept(dialog, *b);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, IDCANCEL);
          return TRUE;
        case lst1:
          // The name field is filled before the hook is told, so a hook that answers by sending
          // CDM_GETSPEC or CDM_GETFILEPATH reads the new selection.
          if (HIWORD(wParam) == LBN_SELCHANGE) {
            SelectionToName(dialog, *b);
            NotifyHook(dialog, *b, CDN_SELCHANGE);
          } else if (HIWORD(wParam) == LBN_DBLCLK) {
            LRESULT sel = SendDlgItemMessageW(dialog, lst1, LB_GETCARETINDEX, 0, 0);
            if (sel >= 0 && static_cast<size_t>(sel) < b->entries.size()) {
              // Open refills entries, which leaves this reference dangling. The new path is built
              // before the call, and e must not be used after it.
              const Entry& e = b->entries[static_cast<size_t>(sel)];
              if (e.folder) {
                Open(dialog, *b, e.name == L".." ? DirectoryOf(b->folder) : Join(b->folder, e.name));
                // In a folder dialog an empty field stands for the folder shown, so a name left
                // there would make OK choose something else.
                if (b->request->folders) SetDlgItemTextW(dialog, edt1, L"");
              } else {
                SelectionToName(dialog, *b);
                Accept(dialog, *b);
              }
            }
          }
          return TRUE;
        case cmb1:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            b->filterIndex = static_cast<DWORD>(SendDlgItemMessageW(dialog, cmb1, CB_GETCURSEL, 0, 0)) + 1;
            // The hook reads the new type there, as it is asked about the
            // new listing's items and told of the change.
            b->request->ofn->nFilterIndex = b->filterIndex;
            b->typedPattern.clear();
            Fill(dialog, *b);
            NotifyHook(dialog, *b, CDN_TYPECHANGE);
            if (b->request->extras) b->request->extras->TypeChanged(b->filterIndex);
          }
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

}  // namespace

// An answer's paths and, in braces after them, settings for the program's
// controls: "a.mkv|b.mkv {33210=off, 11060=75}".
void SplitSettings(const std::wstring& answer, std::wstring* paths, std::wstring* settings) {
  // The last opening brace counts, and only if the text also ends in a closing one. "a {x=1}"
  // gives the path "a" and the settings "x=1", with the space before the brace removed; "a{1}.mkv"
  // is a path as a whole.
  size_t open = answer.rfind(L'{');
  if (open == std::wstring::npos || answer.empty() || answer.back() != L'}') {
    *paths = answer;
    settings->clear();
    return;
  }
  *settings = answer.substr(open + 1, answer.size() - open - 2);
  *paths = answer.substr(0, open);
  while (!paths->empty() && paths->back() == L' ') paths->pop_back();
}

BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save, bool pickFolders, FileDialogExtras* extras) {
  // Two sizes are accepted: the full structure and the shorter form that ends just before
  // pvReserved.
  if (!ofn || (ofn->lStructSize != sizeof(OPENFILENAMEW) && ofn->lStructSize != offsetof(OPENFILENAMEW, pvReserved))) {
    SetExtendedError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!ofn->lpstrFile) {
    SetExtendedError(CDERR_INITIALIZATION);
    return FALSE;
  }
  Request r{ofn, save, ParseFilters(ofn->lpstrFilter), pickFolders, extras};
  // A filter number of 0 becomes 1, and 5 with three filters becomes 3. ParseFilters gives at
  // least one filter, so the upper bound is never below the lower one.
  DWORD filterIndex =
      std::clamp<DWORD>(ofn->nFilterIndex ? ofn->nFilterIndex : 1, 1, static_cast<DWORD>(r.filters.size()));
  AnswerQuery query{pickFolders ? AnswerKind::kFolder
                    : save      ? AnswerKind::kSave
                                : AnswerKind::kOpen,
                    TitleOf(r), ofn->lpstrFile};
  user::Answer answer = user::FindAnswer(query);
  // A rule that is found and does not ask to be shown answers without a window. Without a rule and
  // with nobody to ask, the call is cancelled further down. Otherwise, a rule that asks to be
  // shown included, the dialog opens.
  if (answer.found && !answer.show) {
    if (user::MatchesPattern(L"cancel", answer.value)) {
      user::RecordAnswer(query, L"cancel", "rule");
      SetExtendedError(0);
      return FALSE;
    }
    std::wstring chosen, settings;
    SplitSettings(answer.value, &chosen, &settings);
    std::vector<std::wstring> paths;
    std::wstring base = InitialDirectory(r);
    for (const auto& p : SplitAnswer(chosen)) paths.push_back(FullPath(p, base));
    // Surplus files in an answer are cut to the first one when the caller takes a single file,
    // instead of refusing the whole answer.
    if (paths.size() > 1 && !(ofn->Flags & OFN_ALLOWMULTISELECT)) paths.resize(1);
    // From here on each step runs only while why is empty, so the first reason is the one
    // recorded. Settings are applied before FileOk, so that the program judges the choice with its
    // controls already set.
    std::wstring why = paths.empty() ? L"no file" : Refusal(r, paths);
    if (why.empty() && !settings.empty()) why = extras ? extras->ApplySettings(settings) : L"no controls to set";
    if (why.empty() && !MayReplace(r, ofn->hwndOwner, paths[0])) why = L"not replaced";
    if (why.empty() && extras && !extras->FileOk(paths, filterIndex)) why = L"the program kept the dialog open";
    if (!why.empty()) {
      // An answer the dialog would not accept cancels it, and says why.
      user::RecordAnswer(query, answer.value + L" (refused: " + why + L")", "rule");
      SetExtendedError(0);
      return FALSE;
    }
    bool written = WriteResult(r, paths, filterIndex);
    std::wstring said;
    for (const auto& p : paths) said += (said.empty() ? L"" : L"|") + p;
    // The controls as the program left them, so that a run can read them back.
    if (extras && extras->Rows()) said += L" {" + extras->Describe() + L"}";
    user::RecordAnswer(query, said, "rule");
    return written;
  }
  if (!answer.found && user::NobodyToAsk()) {
    user::RecordAnswer(query, L"cancel", "default");
    SetExtendedError(0);
    return FALSE;
  }

  Browser b;
  b.request = &r;
  b.folder = InitialDirectory(r);
  b.filterIndex = filterIndex;
  int extraRows = extras ? extras->Rows() : 0;
  // With two rows of extra controls the height is 174 + 32 + 4 = 210 dialog units; without extra
  // controls it is 190.
  auto height = static_cast<short>(extraRows ? kExtrasTop + kExtrasRow * extraRows + 4 : 190);
  user::dialogs::DialogTemplateWriter t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER, 0, 0, 300,
                                        height, TitleOf(r));
  // LBS_SORT must stay out: the list box would then order the rows itself, and row numbers would
  // no longer match Browser::entries.
  DWORD listStyle = LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT |
                    ((ofn->Flags & OFN_ALLOWMULTISELECT) ? LBS_EXTENDEDSEL : 0);
  // The order of the Add calls is the tab order. Each label stands right before its control, so
  // that the label's underlined letter moves the focus there.
  t.Add(0x82, L"Look in:", stc2, SS_LEFT, 7, 9, 40, 8)
      .Add(0x82, L"", stc1, SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX, 50, 9, 243, 8)
      .Add(0x83, L"", lst1, listStyle, 7, 22, 286, 110, WS_EX_CLIENTEDGE)
      .Add(0x82, L"File &name:", stc3, SS_LEFT, 7, 141, 50, 8)
      .Add(0x81, L"", edt1, ES_AUTOHSCROLL | WS_TABSTOP, 60, 139, 170, 12, WS_EX_CLIENTEDGE)
      .Add(0x82, L"Files of &type:", stc2 + 10, SS_LEFT, 7, 157, 50, 8)
      .Add(0x85, L"", cmb1, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 60, 155, 170, 100)
      .Add(0x80,
           pickFolders ? L"&Select"
           : save      ? L"&Save"
                       : L"&Open",
           IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 240, 138, 53, 14)
      .Add(0x80, L"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 240, 155, 53, 14);
  INT_PTR result =
      DialogBoxIndirectParamW(ofn->hInstance, t.Get(), ofn->hwndOwner, BrowserProc, reinterpret_cast<LPARAM>(&b));
  if (result == -1) {
    SetExtendedError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  if (!b.ok) {
    if (result != IDOK) SetExtendedError(0);
    user::RecordAnswer(query, L"cancel", "user");
    return FALSE;
  }
  std::wstring said = ofn->lpstrFile;
  if (extraRows) said += L" {" + extras->Describe() + L"}";
  user::RecordAnswer(query, said, "user");
  return TRUE;
}

}  // namespace qmv::platform::comdlg

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return qmv::platform::comdlg::RunFileDialog(ofn, false, false); }

BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return qmv::platform::comdlg::RunFileDialog(ofn, true, false); }
