/*
 * Turns the settings' text into lists of shader paths and back, finds and reads the files, and
 * follows edits to the chains in use. Selecting a preset ends in ShaderCurrentPreset::SetLists,
 * which stores both chains, calls UpdateWatchList and then fires an event. UpdateWatchList keeps
 * one pending directory read per folder; its completion filters the changed names, starts the next
 * read and calls OnFilesChanged. The names collect there until the timer runs
 * ReportPendingChanges, which picks one event by the chains they belong to. Changes that arrive
 * before SetTimer has supplied a timer are dropped.
 */
#include "video/shaders/ShaderFiles.h"

#include <algorithm>
#include <cstring>

#include "common/PathUtils.h"
#include "platform/fs/fileapi.h"
#include "platform/shell/shlwapi.h"

namespace {

constexpr DWORD kMaxShaderFileBytes = 0x400000;
constexpr DWORD kChangeBufferBytes = 0x4000;

// Digits compare as numbers, so shader2 sorts before shader10.
struct LogicalLess {
  bool operator()(const CString& a, const CString& b) const { return StrCmpLogicalW(a, b) < 0; }
};

bool IsFile(const CString& path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

CString WithoutExtensionText(const CString& path) {
  CString copy = path;
  copy.Replace(L".hlsl", L"");
  return copy;
}

}  // namespace

CString GetShadersFolder() { return CombinePath(GetParentFolder(GetModuleFilePath()), L"Shaders"); }

bool IsInShadersFolder(const CString& path) { return PathIsPrefixW(GetShadersFolder(), path) != FALSE; }

// The size limit is tested before the buffer is allocated, which also keeps the length within
// ReadFile's DWORD and CStringA's int. Shared write access lets a file be read while an editor
// holds it open.
CStringA ReadFileToStringA(const CString& path) {
  CStringA text;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return text;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart <= kMaxShaderFileBytes) {
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file needs no read; a short read yields an empty text, not a truncated shader.
    if (bytes.empty() ||
        (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size()))
      text = CStringA(bytes.data(), static_cast<int>(bytes.size()));
  }
  CloseHandle(file);
  return text;
}

// For "a.hlsl;;b.hlsl" (length 14) the pieces start at 0, 7 and 8; the empty one at 7 is skipped,
// and start then becomes 15, which ends the loop.
ShaderList ParseShaderList(const CString& text, const CString& shadersFolder) {
  ShaderList list;
  int start = 0;
  while (start <= text.GetLength()) {
    int end = text.Find(L';', start);
    if (end < 0) end = text.GetLength();
    const CString piece = text.Mid(start, end - start);
    if (!piece.IsEmpty()) list.push_back(PathIsRelativeW(piece) ? CombinePath(shadersFolder, piece) : piece);
    start = end + 1;
  }
  return list;
}

ShaderList ParseShaderList(const CString& text) { return ParseShaderList(text, GetShadersFolder()); }

CString SerializeShaderList(const ShaderList& list, const CString& shadersFolder) {
  CString text;
  for (const CString& entry : list) {
    if (!text.IsEmpty()) text += L';';
    // Relative inside the folder, unless that form would read back as
    // another path (the folder itself with its separator).
    const CString relative = PathIsPrefixW(shadersFolder, entry) ? MakeRelativePath(shadersFolder, entry) : CString();
    // Tests the short form with the same CombinePath that ParseShaderList applies. An entry
    // outside the folder has an empty relative path and is stored in full.
    const bool same = !relative.IsEmpty() && CombinePath(shadersFolder, relative).CompareNoCase(entry) == 0;
    text += same ? relative : entry;
  }
  return text;
}

CString SerializeShaderList(const ShaderList& list) { return SerializeShaderList(list, GetShadersFolder()); }

// With blur_pass1.hlsl to blur_pass3.hlsl on disk, the first entry becomes those three in order.
// The first missing number ends the set, so a pass 5 after a gap at 4 is not taken, and a missing
// pass 1 leaves nothing of the entry.
ShaderList ExpandShaderPasses(const ShaderList& list) {
  ShaderList expanded;
  for (const CString& entry : list) {
    CString base = WithoutExtensionText(entry);
    if (base.GetLength() >= 6 && base.Right(6) == L"_pass1") {
      base.Replace(L"_pass1", L"");
      for (int n = 1;; ++n) {
        CString pass;
        pass.Format(L"%s_pass%d.hlsl", base.GetString(), n);
        if (!IsFile(pass)) break;
        expanded.push_back(pass);
      }
    } else {
      // Single shaders pass through without a check that the file exists.
      expanded.push_back(entry);
    }
  }
  return expanded;
}

// Works through the folders without recursion: each waits as a search pattern in a sorted set, the
// smallest is taken next, and subfolders found on the way join the set.
ShaderList ListShadersIn(const CString& shadersFolder) {
  ShaderList result;
  std::set<CString, LogicalLess> patterns{CombinePath(shadersFolder, L"*.*")};
  while (!patterns.empty()) {
    // A copy, because the erase destroys the element it is read from.
    const CString pattern = *patterns.begin();
    patterns.erase(patterns.begin());
    const CString folder = GetParentFolder(pattern);
    // Orders one folder's files before they are appended, as FindNextFileW promises no order.
    std::set<CString, LogicalLess> listed;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const CString name = found.cFileName;
        // Following these two entries would search the same folders without end.
        if (name == L"." || name == L"..") continue;
        const CString path = CombinePath(folder, name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          patterns.insert(CombinePath(path, L"*.*"));
          continue;
        }
        if (name.GetLength() < 5 || name.Right(5).CompareNoCase(L".hlsl") != 0) continue;
        const CString stem = WithoutExtensionText(path);
        // Lists blur.hlsl and blur_pass1.hlsl but not blur_pass2.hlsl, which ExpandShaderPasses
        // finds from the first pass.
        if (stem.Find(L"_pass") >= 0 && !(stem.GetLength() >= 6 && stem.Right(6) == L"_pass1")) continue;
        listed.insert(path);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
    result.insert(result.end(), listed.begin(), listed.end());
  }
  return result;
}

ShaderList ListAvailableShaders() { return ListShadersIn(GetShadersFolder()); }

// Order counts, case does not. The sizes are compared first because std::equal would otherwise
// read past the end of a shorter b.
bool ShaderListsEqual(const ShaderList& a, const ShaderList& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](const CString& x, const CString& y) { return x.CompareNoCase(y) == 0; });
}

// ------------------------------------------------------------ watching folders

struct FileChangeNotifier::StateItem {
  CString folder;
  NoCasePathSet fileNames;
  HANDLE directory = INVALID_HANDLE_VALUE;
  // ReadDirectoryChangesW requires DWORD alignment and may write here until the read completes.
  alignas(DWORD) BYTE buffer[kChangeBufferBytes];
  OVERLAPPED overlapped{};
  // This cycle lasts until OnReadCompleted moves the pointer out; without it, erasing the item
  // from m_watched would free a buffer the system still uses.
  std::shared_ptr<StateItem> pendingSelf;  // kept while a read is pending
  // Null before the first read has started and after Drop; a completion that finds it null just
  // releases the item.
  FileChangeNotifier* owner = nullptr;
  ~StateItem() {
    if (directory != INVALID_HANDLE_VALUE) CloseHandle(directory);
  }
};

FileChangeNotifier::~FileChangeNotifier() {
  for (auto& [folder, item] : m_watched) Drop(*item);
}

void FileChangeNotifier::Drop(StateItem& item) {
  // The read's completion still runs and finds no owner; it lets the item go.
  CancelIoEx(item.directory, &item.overlapped);
  item.owner = nullptr;
}

bool FileChangeNotifier::StartRead(const std::shared_ptr<StateItem>& item) {
  item->overlapped = OVERLAPPED{};
  // With a completion routine the system leaves hEvent to the caller, so it carries the item's
  // address to OnReadCompleted.
  item->overlapped.hEvent = reinterpret_cast<HANDLE>(item.get());
  if (!ReadDirectoryChangesW(item->directory, item->buffer, kChangeBufferBytes, FALSE,
                             FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &item->overlapped,
                             &FileChangeNotifier::OnReadCompleted))
    return false;
  // Set after the call has succeeded, so a failed start leaves no item holding itself. The
  // completion cannot come in between, as it needs an alertable wait on this thread.
  item->pendingSelf = item;
  return true;
}

VOID WINAPI FileChangeNotifier::OnReadCompleted(DWORD, DWORD, LPOVERLAPPED overlapped) {
  auto* raw = reinterpret_cast<StateItem*>(overlapped->hEvent);
  // The local pointer keeps the item alive to the end of this function and, if it was dropped,
  // frees it there.
  std::shared_ptr<StateItem> item = std::move(raw->pendingSelf);
  if (!item || !item->owner) return;
  NoCasePathSet changed;
  DWORD bytes = 0;
  const bool read = GetOverlappedResult(item->directory, &item->overlapped, &bytes, FALSE) != FALSE;
  if (read && bytes > 0) {
    for (DWORD at = 0; at + sizeof(FILE_NOTIFY_INFORMATION) <= bytes;) {
      const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(item->buffer + at);
      if (record->Action == FILE_ACTION_MODIFIED || record->Action == FILE_ACTION_RENAMED_NEW_NAME) {
        // The name has no terminating zero and its length is in bytes: 18 bytes are the 9
        // characters of blur.hlsl.
        const CString name(record->FileName, static_cast<int>(record->FileNameLength / sizeof(WCHAR)));
        if (item->fileNames.count(name)) changed.insert(CombinePath(item->folder, name));
      }
      if (record->NextEntryOffset == 0) break;
      at += record->NextEntryOffset;
    }
  } else if (read || GetLastError() == ERROR_MORE_DATA || GetLastError() == ERROR_NOTIFY_ENUM_DIR) {
    // More changed than the buffer held: any watched file may have.
    for (const CString& name : item->fileNames) changed.insert(CombinePath(item->folder, name));
  } else {
    return;  // watched again at the next UpdateWatchList
  }
  FileChangeNotifier* owner = item->owner;
  // Reuses the buffer, so it must follow the loop over the records. If it fails, pendingSelf stays
  // empty and the next UpdateWatchList opens the folder again.
  StartRead(item);
  if (!changed.empty()) owner->OnFilesChanged(changed);
}

// Groups the wanted files by folder, matches the groups with the folders already watched, and
// opens what remains.
void FileChangeNotifier::UpdateWatchList() {
  std::map<CString, NoCasePathSet, NoCaseLess> wanted;
  for (const CString& path : GetWatchedFiles()) wanted[GetParentFolder(path)].insert(GetLastPathComponent(path));
  for (auto it = m_watched.begin(); it != m_watched.end();) {
    auto found = wanted.find(it->first);
    // An empty pendingSelf means that reading has stopped. Such an item is dropped while its
    // folder stays in wanted, so the loop below replaces it.
    if (found != wanted.end() && it->second->pendingSelf) {
      it->second->fileNames = found->second;
      wanted.erase(found);
      ++it;
    } else {
      Drop(*it->second);
      it = m_watched.erase(it);
    }
  }
  for (auto& [folder, names] : wanted) {
    auto item = std::make_shared<StateItem>();
    item->folder = folder;
    item->fileNames = names;
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS, and the completion
    // routine needs the overlapped flag.
    item->directory = CreateFileW(folder, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    // The item's destructor closes any opened handle; the folder stays unwatched until a later
    // call tries again.
    if (item->directory == INVALID_HANDLE_VALUE || !StartRead(item)) continue;
    item->owner = this;
    m_watched.emplace_back(folder, item);
  }
}

// ------------------------------------------------------------ the chains in use

namespace ShaderSelection {

ShaderCurrentPreset::ShaderCurrentPreset() {
  GetAppEventRouter().RegisterSender(
      m_eventClient,
      {QmvEvent::PreResizeShadersChanged, QmvEvent::PostResizeShadersChanged, QmvEvent::ShaderSelectionChanged});
}

ShaderCurrentPreset::~ShaderCurrentPreset() {
  // The timer's callback holds this object's address and must not run after it is gone.
  if (m_timer) m_timer->Stop();
  m_eventClient.DisconnectAll();
}

void ShaderCurrentPreset::SetTimer(ShaderChangeTimer* timer) {
  if (m_timer && m_timer != timer) m_timer->Stop();
  m_timer = timer;
}

// A file used in both chains appears once, and its change is later found in both lists.
NoCasePathSet ShaderCurrentPreset::GetWatchedFiles() {
  NoCasePathSet files(m_preResizeShaders.begin(), m_preResizeShaders.end());
  files.insert(m_postResizeShaders.begin(), m_postResizeShaders.end());
  return files;
}

void ShaderCurrentPreset::OnFilesChanged(const NoCasePathSet& files) {
  if (files.empty() || !m_timer) return;
  m_pendingChanges.insert(files.begin(), files.end());
  // A file saved in several writes is reported once, after the last.
  m_timer->Start([this] { ReportPendingChanges(); }, kReportDelayMs);
}

// Files that have left both chains since they changed cause no event.
void ShaderCurrentPreset::ReportPendingChanges() {
  if (m_pendingChanges.empty()) return;
  auto inList = [&](const ShaderList& list) {
    return std::any_of(list.begin(), list.end(), [&](const CString& entry) { return m_pendingChanges.count(entry); });
  };
  const bool pre = inList(m_preResizeShaders), post = inList(m_postResizeShaders);
  // Cleared before the event is fired, so changes noted from then on belong to the next report.
  m_pendingChanges.clear();
  if (pre && post)
    m_eventClient.Fire(QmvEvent::ShaderSelectionChanged);
  else if (pre)
    m_eventClient.Fire(QmvEvent::PreResizeShadersChanged);
  else if (post)
    m_eventClient.Fire(QmvEvent::PostResizeShadersChanged);
}

// Either argument may be the object's own list, which is then left as it is.
void ShaderCurrentPreset::SetLists(const ShaderList& preResize, const ShaderList& postResize) {
  if (&preResize != &m_preResizeShaders) m_preResizeShaders = preResize;
  if (&postResize != &m_postResizeShaders) m_postResizeShaders = postResize;
  UpdateWatchList();
  m_eventClient.Fire(QmvEvent::ShaderSelectionChanged);
}

// ------------------------------------------------------------ presets

void ShaderPresetSelection::MakeCurrent(std::map<CString, ShaderPreset>::const_iterator preset) {
  // The name stays empty while SetLists runs, so the old name is never paired with the new chains.
  m_currentPresetName.Empty();
  m_current.SetLists(preset->second.preResize, preset->second.postResize);
  m_currentPresetName = preset->first;
}

bool ShaderPresetSelection::SelectPreset(const CString& name) {
  auto found = m_presets.find(name);
  if (found == m_presets.end()) return false;
  MakeCurrent(found);
  return true;
}

// Goes by name order and wraps: with A, B and C, the one after C is A. With no current name it
// starts at the first.
bool ShaderPresetSelection::SelectNextPreset() {
  if (m_presets.empty()) return false;
  if (m_currentPresetName.IsEmpty()) {
    MakeCurrent(m_presets.begin());
    return true;
  }
  auto found = m_presets.find(m_currentPresetName);
  if (found == m_presets.end()) return false;
  ++found;
  MakeCurrent(found == m_presets.end() ? m_presets.begin() : found);
  return true;
}

bool ShaderPresetSelection::SelectPreviousPreset() {
  if (m_presets.empty()) return false;
  if (m_currentPresetName.IsEmpty()) {
    MakeCurrent(m_presets.begin());
    return true;
  }
  auto found = m_presets.find(m_currentPresetName);
  if (found == m_presets.end()) return false;
  // std::prev must not be applied to begin(), so the first preset wraps to the last.
  MakeCurrent(found == m_presets.begin() ? std::prev(m_presets.end()) : std::prev(found));
  return true;
}

// Leaves the chains in use alone and only settles which name fits them. The current name survives
// if its preset still has the same lists; otherwise the first preset in name order with equal
// lists gives its name, or the name stays empty.
void ShaderPresetSelection::SetPresets(const std::map<CString, ShaderPreset>& presets) {
  m_presets = presets;
  if (!m_currentPresetName.IsEmpty()) {
    auto found = m_presets.find(m_currentPresetName);
    if (found == m_presets.end() || !ShaderListsEqual(found->second.preResize, m_current.PreResize()) ||
        !ShaderListsEqual(found->second.postResize, m_current.PostResize()))
      m_currentPresetName.Empty();
  }
  if (m_currentPresetName.IsEmpty()) {
    for (const auto& [name, preset] : m_presets)
      if (ShaderListsEqual(preset.preResize, m_current.PreResize()) &&
          ShaderListsEqual(preset.postResize, m_current.PostResize())) {
        m_currentPresetName = name;
        break;
      }
  }
}

}  // namespace ShaderSelection
