/*
 * Finds the playback module, loads it once for the process and creates source filters from it. Two
 * folders are tried in order, and in each the manifest must pass before the module is loaded: its
 * entries must be well formed, present on disk, not in conflict with a library already loaded, and
 * cover five library families. The module must then yield a class factory, or it is unloaded and
 * the next folder is tried. Later calls reuse the loaded module and go straight to creating a
 * filter. One lock guards all of this.
 */
#include "player2/ZUredaModuleLoader.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "common/PathUtils.h"
#include "platform/base/utf.h"
#include "platform/com/unknwn.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"

namespace qmv::player2 {
namespace {

// {7D4B6568-AF43-4DCF-90DA-6184A4181DB9}, "QMV ZUreda Source".
constexpr GUID kZUredaSourceClsid = {0x7D4B6568, 0xAF43, 0x4DCF, {0x90, 0xDA, 0x61, 0x84, 0xA4, 0x18, 0x1D, 0xB9}};
constexpr wchar_t kModuleName[] = L"QMV-ZUreda-Source.ax";
constexpr wchar_t kManifestName[] = L"QMV-ZUreda-Source.runtime";
constexpr DWORD kModuleNameBuffer = 32768;

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);

// Taken for a whole call, box included; never recursive.
std::mutex g_loaderLock;
// Read and written under g_loaderLock. Once a module has yielded its factory the handle is kept,
// so the folders are not searched again.
HMODULE g_module = nullptr;

// The values index both the name table in FamilyOf and the flags in CheckRuntimeManifest, so their
// order must match the table; kFamilies is the count.
enum Family { kAvformat, kAvcodec, kAvutil, kSwscale, kSwresample, kFamilies };

// substr shortens the count to what is there, so a text shorter than the prefix just compares
// unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The family a library name belongs to, or -1. Names are compared exactly:
// "AVFORMAT-63" is no avformat.
int FamilyOf(std::string_view entry) {
  static constexpr std::string_view kNames[kFamilies] = {"avformat", "avcodec", "avutil", "swscale", "swresample"};
  for (int family = 0; family < kFamilies; ++family) {
    const std::string_view name = kNames[family];
    // Two spellings count: "avcodec-59.so" by its dash and "libavcodec.so.59" by its "lib" both
    // give 1. The dash form keeps a longer word that merely begins with the name from matching.
    if (StartsWith(entry, std::string(name) + "-") || StartsWith(entry, std::string("lib") + std::string(name)))
      return family;
  }
  return -1;
}

// ASCII only, and no slash, backslash or colon: an entry is a bare file name, looked up in the
// manifest's own folder.
bool IsEntryCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '+' || c == '-';
}

// The file's real name on disk, symbolic links followed; empty when it has none.
std::string RealFile(const std::wstring& windowsPath) {
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(windowsPath, posix)) return {};
  // With a null buffer realpath allocates the result itself, hence the free below.
  char* resolved = ::realpath(posix.c_str(), nullptr);
  if (!resolved) return {};
  std::string out(resolved);
  std::free(resolved);
  return out;
}

bool IsFile(const CString& path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The manifest's bytes; false when it cannot be opened or read.
bool ReadManifest(const CString& path, std::string* text, bool* readError) {
  *readError = false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    // A failed read is told apart from a failed open: the function still returns true with what it
    // got, and the flag later makes the manifest count as incomplete.
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      *readError = true;
      break;
    }
    if (got == 0) break;
    text->append(buffer, got);
  }
  CloseHandle(file);
  return true;
}

// A loaded library of the entry's name that is another file than the one in
// the folder, or whose file cannot be told.
bool ConflictsWithLoaded(const CString& folder, const std::string& entry) {
  const std::wstring name = qmv::platform::Utf8ToWide(entry);
  HMODULE loaded = GetModuleHandleW(name.c_str());
  if (!loaded) return false;
  std::vector<wchar_t> buffer(kModuleNameBuffer);
  const DWORD length = GetModuleFileNameW(loaded, buffer.data(), kModuleNameBuffer);
  // A length equal to the buffer size means the path was cut off. Such a path cannot be compared,
  // so it is taken as a conflict.
  if (length == 0 || length >= kModuleNameBuffer) return true;
  CString listed;
  CombinePathInto(listed, folder, CString(name.c_str()));
  const std::string loadedFile = RealFile(std::wstring(buffer.data(), length));
  // Real paths are compared, so two links to one file are no conflict. An empty name for the
  // loaded file is tested first, or two unresolved paths would compare equal.
  return loadedFile.empty() || loadedFile != RealFile(listed.GetString());
}

}  // namespace

bool IsValidManifestEntry(std::string_view entry) {
  if (entry.size() < 5) return false;
  for (char c : entry)
    if (!IsEntryCharacter(c)) return false;
  // A shared object's name: something, ".so", then nothing or ".<digits>"
  // groups ("libavcodec.so.59", "libfoo.so.1.2.3").
  const size_t so = entry.find(".so");
  // The first ".so" decides, and something must stand before it; whatever follows has to be
  // version groups.
  if (so == std::string_view::npos || so == 0) return false;
  std::string_view version = entry.substr(so + 3);
  while (!version.empty()) {
    // Each round takes off one group: ".1.2.3" becomes ".2.3", then ".3", then nothing. A lone dot
    // or a letter after the suffix is refused.
    if (version[0] != '.' || version.size() < 2) return false;
    size_t digits = 1;
    while (digits < version.size() && version[digits] >= '0' && version[digits] <= '9') ++digits;
    if (digits == 1) return false;
    version.remove_prefix(digits);
  }
  return true;
}

// Stops at the first bad entry and reports that one. An empty `error` means the folder passed;
// `entries` counts the lines accepted up to then.
ManifestCheck CheckRuntimeManifest(const CString& folder) {
  ManifestCheck check;
  CString manifestPath;
  CombinePathInto(manifestPath, folder, kManifestName);
  std::string text;
  bool readError = false;
  if (!ReadManifest(manifestPath, &text, &readError)) {
    check.error = L"Runtime manifest missing or unreadable";
    return check;
  }
  bool families[kFamilies] = {};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a newline still counts, while a newline at the very end adds no empty
    // line. An empty line elsewhere is refused as an invalid entry.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!IsValidManifestEntry(line)) {
      check.error = L"Invalid runtime manifest entry";
      return check;
    }
    const CString entry(qmv::platform::Utf8ToWide(line).c_str());
    CString file;
    CombinePathInto(file, folder, entry);
    if (!IsFile(file)) {
      check.error = L"Missing dependency: " + entry;
      return check;
    }
    if (ConflictsWithLoaded(folder, line)) {
      check.error = L"Conflicting loaded DLL: " + entry;
      return check;
    }
    if (const int family = FamilyOf(line); family >= 0) families[family] = true;
    ++check.entries;
  }
  // The count alone is not enough: five avcodec names make five entries but set one flag, so the
  // manifest stays incomplete.
  bool complete = !readError && check.entries >= 5;
  for (bool named : families) complete = complete && named;
  if (!complete) check.error = L"Incomplete runtime manifest";
  return check;
}

HRESULT LoadZUredaSourceModule(IBaseFilter** filter, HWND owner) {
  return LoadZUredaSourceModuleFrom(GetExecutablePath(false), filter, owner);
}

HRESULT LoadZUredaSourceModuleFrom(const CString& programFolder, IBaseFilter** filter, HWND owner) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  // Held until return, so a second thread waits and then finds the module loaded instead of
  // loading it again.
  std::lock_guard lock(g_loaderLock);
  if (!g_module) {
    CString diagnostics;
    CString folders[2];
    CombinePathInto(folders[0], programFolder, L"QuorFilters");
    folders[1] = programFolder;
    for (const CString& folder : folders) {
      CString modulePath;
      CombinePathInto(modulePath, folder, kModuleName);
      CString error = CheckRuntimeManifest(folder).error;
      if (error.IsEmpty()) {
        // The flags limit the search for the module's dependencies to its own folder and the
        // system folder, so copies in the current directory or on the path are not picked up.
        g_module = LoadLibraryExW(modulePath, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!g_module) error.Format(L"LoadLibraryEx failed (Win32 error %lu)", GetLastError());
      }
      if (g_module) {
        const auto getClassObject =
            reinterpret_cast<GetClassObjectFunction>(GetProcAddress(g_module, "DllGetClassObject"));
        IClassFactory* factory = nullptr;
        // A trial only: the factory is released at once, and a fresh one is asked for below, where
        // a module loaded by an earlier call arrives too.
        if (getClassObject &&
            SUCCEEDED(getClassObject(kZUredaSourceClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory))) &&
            factory) {
          factory->Release();
          break;
        }
        if (factory) factory->Release();
        error = L"Playback module class factory unavailable";
        // Unloaded and cleared, so that the next folder starts afresh and the test after the loop
        // sees that none worked.
        FreeLibrary(g_module);
        g_module = nullptr;
      }
      if (error.IsEmpty()) error = L"Incomplete runtime manifest";
      diagnostics += L"\r\n" + folder + L": " + error;
    }
    // The box comes once, after both folders failed, and lists the reason for each.
    if (!g_module) {
      const CString text =
          L"A complete, architecture-matched ZUreda playback module could not be loaded.\r\nPlace "
          L"QMV-ZUreda-Source.ax, QMV-ZUreda-Source.runtime and their matching DLLs together in one of:" +
          diagnostics;
      MessageBoxW(owner, text, L"QMV-ZUreda", MB_ICONERROR | MB_OK);
      return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    }
  }
  const auto getClassObject = reinterpret_cast<GetClassObjectFunction>(GetProcAddress(g_module, "DllGetClassObject"));
  if (!getClassObject) return HRESULT_FROM_WIN32(GetLastError());
  IClassFactory* factory = nullptr;
  HRESULT hr = getClassObject(kZUredaSourceClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr) && factory) {
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (FAILED(hr)) *filter = nullptr;
  }
  // Released whether or not an instance was made; a filter that was created belongs to the caller.
  if (factory) factory->Release();
  return hr;
}

}  // namespace qmv::player2
