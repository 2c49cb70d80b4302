// The module loader: LoadLibrary and friends over dlopen, dladdr and
// dl_iterate_phdr, with reference counts kept as Windows keeps them.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/base/apihook.h"
#include "platform/base/handles.h"
#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/ntsection.h"
#include "platform/resources/ResourceImage.h"

namespace qmv::platform {
namespace {

// Modules are found, loaded, counted and released here through one LoaderState behind a lock. A
// handle is a builtin's anchor address, a library's mapping base, or a data view's address with
// its low bit set, and most functions first sort out which kind they were given. LoadLibraryExW
// resolves a name to a file, wraps it in a section and maps it through NtMapViewOfSection, ending
// in dlopen for images and mmap for data; FreeLibrary goes back through NtUnmapViewOfSection. A
// failed load leaves its reason in t_loadError for the calling thread, beside the Windows error
// code.
thread_local std::string t_loadError;

// However often a module is loaded, dl stands for a single dlopen reference; refs counts the
// loads. A pinned module stays open even when refs reaches zero.
struct LoadedLibrary {
  void* dl = nullptr;
  std::string path;
  long refs = 0;
  bool pinned = false;
};

// Keyed by the handle, not by the view: the two differ in the lowest bit.
struct DataFile {
  void* view = nullptr;
  size_t size = 0;
  std::string path;
  long refs = 0;
};

struct BuiltinModule {
  std::wstring name;  // lower case, with its extension
  // Named exports are stored under their name, unnamed ones under "#" and the ordinal, such as
  // "#17".
  std::map<std::string, FARPROC> exports;
  // The handle is the address of this block: distinct and stable for the process.
  alignas(16) char anchor[16] = {};
};

// A file opened for mapping, and a data view of one.
struct FileSection {
  std::string path;
  // Chooses the way of mapping: true loads the file as a library, false maps its bytes read-only.
  bool image = false;
  off_t size = 0;
};
// The size is kept because munmap needs the length, and address lookups need the end of the view.
struct DataView {
  std::string path;
  size_t size = 0;
};

struct LoaderState {
  // Recursive because loading takes it again in the section calls, and because library
  // initialisers run by dlopen on the same thread may load further modules.
  std::recursive_mutex lock;
  std::map<ULONG_PTR, FileSection> sections;
  // Section handles are plain counter values that index the table, not addresses to follow.
  ULONG_PTR nextSection = 0x5EC0;
  std::map<ULONG_PTR, DataView> views;
  // Keyed by the mapping base, which is also the HMODULE handed out.
  std::map<ULONG_PTR, LoadedLibrary> libraries;
  std::map<ULONG_PTR, DataFile> dataFiles;
  std::vector<std::unique_ptr<BuiltinModule>> builtins;
  // Unset and empty differ: unset keeps the current directory in the search, while an empty string
  // removes it and adds nothing.
  std::optional<std::wstring> dllDirectory;
};

// Built on first use, because the builtin modules at the end are registered during static
// initialisation, before main.
LoaderState& State() {
  // Never destroyed: libraries may be freed from static destructors.
  static auto* state = new LoaderState;
  return *state;
}

std::string LowerAscii(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::wstring LowerWide(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

// The colon counts too, so a name with a drive letter is treated as a path.
bool HasSeparator(std::wstring_view name) { return name.find_first_of(L"\\/:") != std::wstring_view::npos; }

// Windows appends ".dll" to a bare module name without an extension; a trailing
// dot says "no extension" and is dropped.
std::wstring WithDefaultExtension(std::wstring_view name) {
  std::wstring out(name);
  if (!out.empty() && out.back() == L'.') {
    out.pop_back();
    return out;
  }
  auto slash = out.find_last_of(L"\\/");
  auto dot = out.find_last_of(L'.');
  // A dot ahead of the last slash belongs to a folder. "foo" and "a.b\foo" gain ".dll", while
  // "foo.so.1" already has an extension and stays.
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) out += L".dll";
  return out;
}

std::string BaseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Falls back to the path as given when it cannot be resolved, for instance when the file is
// missing.
std::string RealPath(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string out(resolved);
  // realpath allocated this buffer with malloc, so it is released here after copying.
  std::free(resolved);
  return out;
}

std::string ProgramPath() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // readlink neither terminates nor reports truncation, so a completely filled buffer may be cut
    // short and is tried again at twice the size.
    if (static_cast<size_t>(n) < buffer.size()) return buffer.substr(0, static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramDirectory() {
  std::string path = ProgramPath();
  auto slash = path.find_last_of('/');
  // A program directly under the root keeps its slash: "/prog" gives "/", not an empty string.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The object's file is mapped from offset 0 on: that is its header, and its
// HMODULE.
ULONG_PTR BaseOfObject(const dl_phdr_info& info, const ElfW(Phdr) & firstLoad) {
  // Steps back from the first segment to where file offset 0 lies, then rounds down to a 4 KiB
  // page. With dlpi_addr 0, p_vaddr 0x401000 and p_offset 0x1000 the base is 0x400000.
  return (info.dlpi_addr + firstLoad.p_vaddr - firstLoad.p_offset) & ~static_cast<ULONG_PTR>(0xFFF);
}

// The mapping base of the object holding `address`, which is its HMODULE.
// Found from the objects' load segments: dladdr would also search the
// object's symbols for the nearest one, which costs a walk of its whole
// symbol table on every call (a crash report asks once per stack frame).
ULONG_PTR BaseOfAddress(const void* address, std::string* path = nullptr) {
  if (!address) return 0;
  // The callback is a plain C function pointer and can capture nothing, so input and results
  // travel through this struct.
  struct Search {
    ULONG_PTR target;
    ULONG_PTR base = 0;
    const char* name = nullptr;
  } search{reinterpret_cast<ULONG_PTR>(address)};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        const ElfW(Phdr)* first = nullptr;
        bool inside = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          // The first load segment gives the base, even when the address lies in a later one.
          if (!first) first = &ph;
          ULONG_PTR start = info->dlpi_addr + ph.p_vaddr;
          // The address must fall inside a segment; a gap between two segments of an object does
          // not count as part of it.
          if (s->target >= start && s->target < start + ph.p_memsz) inside = true;
        }
        if (!inside || !first) return 0;
        s->base = BaseOfObject(*info, *first);
        s->name = info->dlpi_name;
        // A nonzero result stops the walk, since an address belongs to one object.
        return 1;
      },
      &search);
  if (!search.base) return 0;
  if (path) {
    if (search.name && *search.name) {
      *path = search.name;
    } else {
      // The program itself has no name in the list; the loader knows it.
      Dl_info info{};
      if (::dladdr(address, &info) != 0 && info.dli_fname) *path = info.dli_fname;
    }
  }
  return search.base;
}

ULONG_PTR BaseOfHandle(void* dl) {
  link_map* map = nullptr;
  if (::dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
  // l_ld points at the object's dynamic section, which is mapped memory inside it, so the segment
  // search leads to its base. l_addr would be the load offset, which is not the base for objects
  // linked at a fixed address.
  return BaseOfAddress(map->l_ld);
}

struct ObjectInfo {
  ULONG_PTR base = 0;
  std::string path;  // as the dynamic linker knows it; empty for the program
  bool isProgram = false;
};

// Every object mapped in the process, the program first.
std::vector<ObjectInfo> MappedObjects() {
  std::vector<ObjectInfo> objects;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto& list = *static_cast<std::vector<ObjectInfo>*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
          ObjectInfo object;
          object.base = BaseOfObject(*info, info->dlpi_phdr[i]);
          // The walk reports the program first, so an empty list identifies it.
          object.isProgram = list.empty();
          object.path = object.isProgram ? ProgramPath() : std::string(info->dlpi_name ? info->dlpi_name : "");
          // A nameless object other than the program is left out, as it could be neither matched
          // by name nor reopened by path.
          if (object.base && (object.isProgram || !object.path.empty())) list.push_back(std::move(object));
          // One entry per object: the first load segment is enough to work out the base.
          break;
        }
        return 0;
      },
      &objects);
  return objects;
}

// Builds the whole object list anew, so it reflects libraries loaded or closed since the last
// call.
std::optional<ObjectInfo> FindMappedObject(ULONG_PTR base) {
  for (auto& object : MappedObjects())
    if (object.base == base) return object;
  return std::nullopt;
}

ULONG_PTR ProgramBase() {
  // The program is mapped once and never moves; finding it walks every
  // mapped object, which resource lookups with a null module would repeat.
  static const ULONG_PTR base = [] {
    auto objects = MappedObjects();
    return objects.empty() ? ULONG_PTR{0} : objects.front().base;
  }();
  return base;
}

// A path cannot name a builtin. Otherwise case and a missing extension do not matter: "NTDLL"
// becomes "ntdll.dll". The caller holds the loader's lock.
BuiltinModule* FindBuiltin(std::wstring_view name) {
  if (HasSeparator(name)) return nullptr;
  std::wstring wanted = LowerWide(WithDefaultExtension(name));
  for (auto& builtin : State().builtins)
    if (builtin->name == wanted) return builtin.get();
  return nullptr;
}

BuiltinModule* BuiltinFromHandle(HMODULE module) {
  for (auto& builtin : State().builtins)
    if (reinterpret_cast<HMODULE>(builtin->anchor) == module) return builtin.get();
  return nullptr;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a library counts as a file; a folder does not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the file is an image of any class or machine: what may be opened
// for its resources alone.
bool IsElfImage(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[SELFMAG] = {};
  const ssize_t n = ::read(fd, magic, sizeof magic);
  ::close(fd);
  // A file shorter than the magic number is no image either.
  return n == static_cast<ssize_t>(sizeof magic) && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
}

// True when the file is a shared object this process could map: an ELF image of
// our class and machine. Anything else is "not a valid application".
bool IsLoadableElf(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ElfW(Ehdr) header{};
  ssize_t n = ::read(fd, &header, sizeof header);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return false;
  const unsigned char ourClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if defined(__x86_64__)
  const unsigned ourMachine = EM_X86_64;
#elif defined(__aarch64__)
  const unsigned ourMachine = EM_AARCH64;
#elif defined(__i386__)
  const unsigned ourMachine = EM_386;
#else
  // On other processors the machine check compares the header with itself and lets any value
  // through; class and type still have to fit.
  const unsigned ourMachine = header.e_machine;
#endif
  // ET_DYN is required, which keeps object files and fixed-address executables from reaching
  // dlopen.
  return header.e_ident[EI_CLASS] == ourClass && header.e_machine == ourMachine && header.e_type == ET_DYN;
}

// The folders searched for a bare module name, in the order Windows searches
// them (the program's folder, the DLL directory, the current directory).
std::vector<std::string> SearchFolders(DWORD flags) {
  std::vector<std::string> folders;
  auto& state = State();
  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR is absent because it needs a name with a path, and such names
  // do not come through this search.
  const DWORD searchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                            LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  // Naming any search flag replaces the default search with just the folders asked for.
  const bool restricted = (flags & searchFlags) != 0;
  if (!restricted || (flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)))
    folders.push_back(ProgramDirectory());
  if (state.dllDirectory && !state.dllDirectory->empty() &&
      (!restricted || (flags & (LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)))) {
    std::string folder;
    // A directory that cannot be translated to a local path is skipped without failing the load.
    if (WindowsPathToPosix(*state.dllDirectory, folder)) folders.push_back(folder);
  }
  // SetDllDirectoryW with any value takes the current directory out of the search.
  if (!restricted && !state.dllDirectory) folders.push_back(".");
  return folders;
}

// At most one field is filled. Both are empty when a name with a path leads to no file.
struct Resolved {
  std::string path;    // a file that exists, or empty
  std::string system;  // a bare name left to the dynamic linker's own search
};

Resolved ResolveModuleFile(std::wstring_view name, DWORD flags) {
  Resolved out;
  // A name with a path is taken literally: no folder search and no added extension.
  if (HasSeparator(name)) {
    std::string posix;
    if (WindowsPathToPosix(name, posix) && FileExists(posix)) out.path = posix;
    return out;
  }
  std::string file = WideToUtf8(WithDefaultExtension(name));
  for (auto& folder : SearchFolders(flags)) {
    std::string candidate = folder + "/" + file;
    if (FileExists(candidate)) {
      out.path = candidate;
      return out;
    }
  }
  // The dynamic linker gets the name as the caller wrote it, without ".dll", so "libfoo.so.1" can
  // be found among the system libraries.
  out.system = WideToUtf8(name);
  return out;
}

// Returns a null handle so that callers can report and leave in one statement.
HMODULE Fail(DWORD error, std::string why) {
  t_loadError = std::move(why);
  SetLastError(error);
  return nullptr;
}

HMODULE LoadDataFile(std::wstring_view name, DWORD flags) {
  Resolved file = ResolveModuleFile(name, flags);
  // A name that only the dynamic linker could find is not enough here, since mapping data needs an
  // actual file.
  if (file.path.empty())
    return Fail(ERROR_MOD_NOT_FOUND, WideToUtf8(name) + ": no such module file");
  // A file that is no image has no resources to find: mapping it anyway would
  // hand out a module that answers nothing.
  if (!IsElfImage(file.path)) return Fail(ERROR_BAD_EXE_FORMAT, file.path + ": not an image");
  HANDLE section = CreateFileSection(file.path, false);
  if (!section) return Fail(ERROR_ACCESS_DENIED, file.path + ": " + std::strerror(errno));
  PVOID view = nullptr;
  SIZE_T viewSize = 0;
  const NTSTATUS mapped =
      NtMapViewOfSection(section, GetCurrentProcess(), &view, 0, 0, nullptr, &viewSize, 1, 0, PAGE_READONLY);
  // The view does not depend on the section, so it is closed at once, before the result is judged,
  // and no failure path leaves it behind.
  CloseFileSection(section);
  if (mapped < 0 || !view) return Fail(ERROR_BAD_EXE_FORMAT, file.path + ": cannot be mapped");
  const size_t size = viewSize;
  auto& state = State();
  std::lock_guard guard(state.lock);
  // A view starts on a page boundary, so its lowest bit is free to mark the handle as a data file;
  // a view at 0x7f1000 becomes handle 0x7f1001. LDR_IS_DATAFILE recognises the mark.
  ULONG_PTR handle = reinterpret_cast<ULONG_PTR>(view) | 1;
  auto& entry = state.dataFiles[handle];
  entry.view = view;
  entry.size = size;
  entry.path = RealPath(file.path);
  // A data load maps its own view and so gets its own entry, which starts with one reference.
  entry.refs = 1;
  RegisterResourceDataFile(reinterpret_cast<HMODULE>(handle), view, size);
  t_loadError.clear();
  return reinterpret_cast<HMODULE>(handle);
}

// Counts a module just opened with dlopen as loaded once more (called with
// the loader's lock held): its base, or 0 (and closed again) when it has no
// mapping. `filePath` is the file it came from, empty for system libraries.
ULONG_PTR CountLoaded(void* dl, const std::string& filePath) {
  // Worked out while dl is still open, because the handle may be closed a few lines further on.
  const ULONG_PTR base = BaseOfHandle(dl);
  if (!base) {
    ::dlclose(dl);
    return 0;
  }
  auto& state = State();
  auto it = state.libraries.find(base);
  if (it != state.libraries.end()) {
    ::dlclose(dl);  // one dlopen reference per module; the count is ours
    ++it->second.refs;
  } else {
    auto& entry = state.libraries[base];
    entry.dl = dl;
    std::string path;
    BaseOfAddress(reinterpret_cast<void*>(base), &path);
    // The file that was asked for takes precedence; for system libraries the linker's own path is
    // used.
    entry.path = RealPath(filePath.empty() ? path : filePath);
    entry.refs = 1;
  }
  return base;
}

// Takes one more reference on a module that is mapped but not yet counted here
// (the program's own libraries), so that the table holds every counted module.
LoadedLibrary* AdoptMapped(ULONG_PTR base) {
  auto& state = State();
  auto it = state.libraries.find(base);
  if (it != state.libraries.end()) return &it->second;
  auto object = FindMappedObject(base);
  if (!object) return nullptr;
  // RTLD_NOLOAD returns a handle only if the object is already mapped, so nothing new is loaded. A
  // null name stands for the program itself.
  void* dl = ::dlopen(object->isProgram ? nullptr : object->path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!dl) return nullptr;
  auto& entry = state.libraries[base];
  entry.dl = dl;
  entry.path = RealPath(object->path);
  // The caller adds its own reference, so the entry starts at zero.
  entry.refs = 0;
  // Modules the program was linked with stay for its lifetime, as on Windows.
  entry.pinned = true;
  return &entry;
}

}  // namespace

// Belongs to the calling thread. A successful load clears it, and failed symbol or handle lookups
// do not touch it.
std::string GetLastModuleLoadError() { return t_loadError; }

// Registering a known name again adds to that module, and a symbol given twice takes the later
// address.
void RegisterBuiltinModule(std::wstring name, std::vector<std::pair<std::string, FARPROC>> exports) {
  auto& state = State();
  std::lock_guard guard(state.lock);
  BuiltinModule* module = FindBuiltin(name);
  if (!module) {
    state.builtins.push_back(std::make_unique<BuiltinModule>());
    module = state.builtins.back().get();
    module->name = LowerWide(WithDefaultExtension(name));
  }
  for (auto& [symbol, address] : exports) module->exports[symbol] = address;
}

// Searches as a plain load would. The result is empty for a library known only to the dynamic
// linker, since no file is located here.
std::string FindModuleFile(std::wstring_view name) {
  if (name.empty()) return {};
  std::lock_guard guard(State().lock);
  return ResolveModuleFile(name, 0).path;
}

std::string ModulePosixPath(HMODULE module) {
  auto& state = State();
  std::lock_guard guard(state.lock);
  ULONG_PTR base = reinterpret_cast<ULONG_PTR>(module);
  if (!module) return RealPath(ProgramPath());
  // Data files and builtins have no path to report, so GetModuleFileNameW fails for them with
  // ERROR_MOD_NOT_FOUND.
  if (LDR_IS_DATAFILE(module) || BuiltinFromHandle(module)) return {};
  auto it = state.libraries.find(base);
  if (it != state.libraries.end()) return it->second.path;
  // Libraries the program was linked with may not be in the table yet; the list of mapped objects
  // still knows them.
  auto object = FindMappedObject(base);
  return object ? RealPath(object->path) : std::string();
}

}  // namespace qmv::platform

using namespace qmv::platform;

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags) {
  // The reserved argument must be null, as on Windows.
  if (!fileName || !*fileName || reserved) return Fail(ERROR_INVALID_PARAMETER, "invalid parameter");
  const DWORD searchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                            LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                            LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  const DWORD known = DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE | LOAD_WITH_ALTERED_SEARCH_PATH |
                      LOAD_IGNORE_CODE_AUTHZ_LEVEL | LOAD_LIBRARY_AS_IMAGE_RESOURCE |
                      LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | searchFlags;
  if (flags & ~known) return Fail(ERROR_INVALID_PARAMETER, "unknown load flags");
  if ((flags & LOAD_WITH_ALTERED_SEARCH_PATH) && (flags & searchFlags))
    return Fail(ERROR_INVALID_PARAMETER, "altered search path cannot be combined with search flags");
  std::wstring_view name(fileName);
  if ((flags & LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR) && !HasSeparator(name))
    return Fail(ERROR_INVALID_PARAMETER, "the folder of the library must be given with its path");
  // Mapping an image without running its initialisers has no dlopen equivalent.
  if (flags & DONT_RESOLVE_DLL_REFERENCES) return Fail(ERROR_NOT_SUPPORTED, "references are always resolved");

  auto& state = State();
  std::lock_guard guard(state.lock);
  // Builtins come before any file of the same name, even when data-file flags are given. They are
  // not counted, so FreeLibrary has nothing to undo for them.
  if (auto* builtin = FindBuiltin(name)) {
    t_loadError.clear();
    return reinterpret_cast<HMODULE>(builtin->anchor);
  }
  if (flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE))
    return LoadDataFile(name, flags);

  Resolved file = ResolveModuleFile(name, flags);
  void* dl = nullptr;
  if (!file.path.empty()) {
    // Checked before dlopen so that a wrong file type reports ERROR_BAD_EXE_FORMAT and stays
    // distinct from a failing dependency.
    if (!IsLoadableElf(file.path))
      return Fail(ERROR_BAD_EXE_FORMAT, file.path + ": not a shared object for this machine");
    // Every image is mapped through its section, so that a replacement of
    // NtMapViewOfSection sees (and may refuse) it.
    HANDLE section = CreateFileSection(file.path, true);
    if (!section) return Fail(ERROR_ACCESS_DENIED, file.path + ": " + std::strerror(errno));
    PVOID mappedBase = nullptr;
    SIZE_T viewSize = 0;
    const NTSTATUS mapped = NtMapViewOfSection(section, GetCurrentProcess(), &mappedBase, 0, 0, nullptr, &viewSize, 1,
                                               0, PAGE_EXECUTE_WRITECOPY);
    // Closed before the status is looked at, so that the failure returns below do not leave it in
    // the table.
    CloseFileSection(section);
    // The file is there and is an image: what failed is a dependency or its
    // initialisation, which callers must be able to tell from a missing file.
    if (mapped == STATUS_INVALID_IMAGE_FORMAT) return Fail(ERROR_DLL_INIT_FAILED, t_loadError);
    if (mapped < 0) return Fail(ERROR_GEN_FAILURE, file.path + ": the mapping was refused");
    t_loadError.clear();
    // Returns here without calling CountLoaded, because the mapping already counted this load; a
    // second count would keep the library open after the matching FreeLibrary.
    return reinterpret_cast<HMODULE>(mappedBase);
  } else if (!file.system.empty()) {
    // Only a bare name with no file in the searched folders gets here, and its failure means the
    // module was not found.
    dl = ::dlopen(file.system.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
      const char* why = ::dlerror();
      return Fail(ERROR_MOD_NOT_FOUND, why ? why : file.system + ": not found");
    }
  } else {
    return Fail(ERROR_MOD_NOT_FOUND, WideToUtf8(name) + ": no such module file");
  }

  const ULONG_PTR base = CountLoaded(dl, file.path);
  if (!base) return Fail(ERROR_DLL_INIT_FAILED, "the loaded object has no mapping");
  t_loadError.clear();
  return reinterpret_cast<HMODULE>(base);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto& state = State();
  std::unique_lock guard(state.lock);
  ULONG_PTR key = reinterpret_cast<ULONG_PTR>(module);
  if (LDR_IS_DATAFILE(module)) {
    auto it = state.dataFiles.find(key);
    if (it == state.dataFiles.end()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    if (--it->second.refs == 0) {
      // The resource lookup has to forget the view before its memory is unmapped.
      UnregisterResourceDataFile(module);
      NtUnmapViewOfSection(GetCurrentProcess(), it->second.view);
      state.dataFiles.erase(it);
    }
    return TRUE;
  }
  if (BuiltinFromHandle(module)) return TRUE;
  if (state.libraries.find(key) == state.libraries.end()) {
    // Mapped but not counted by the loader, so there is no reference to give back and the call
    // still succeeds.
    if (FindMappedObject(key)) return TRUE;  // linked at start-up: stays mapped
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // The count goes down in there, and the library is closed when it reaches zero.
  NtUnmapViewOfSection(GetCurrentProcess(), module);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (!procName) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  auto& state = State();
  std::lock_guard guard(state.lock);
  // A value below 0x10000 is an ordinal in the place of a pointer. It has to be recognised before
  // anything reads procName as text.
  if (IS_INTRESOURCE(procName)) {
    // ELF libraries export names only; built-in modules register their
    // unnamed exports as "#<ordinal>".
    auto* builtin = BuiltinFromHandle(module);
    if (builtin) {
      auto it = builtin->exports.find("#" + std::to_string(reinterpret_cast<ULONG_PTR>(procName)));
      if (it != builtin->exports.end()) return it->second;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (LDR_IS_DATAFILE(module)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (auto* builtin = BuiltinFromHandle(module)) {
    auto it = builtin->exports.find(procName);
    if (it != builtin->exports.end()) return it->second;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // A null module means the program itself.
  ULONG_PTR base = module ? reinterpret_cast<ULONG_PTR>(module) : ProgramBase();
  void* dl = nullptr;
  bool temporary = false;
  auto it = state.libraries.find(base);
  if (it != state.libraries.end()) {
    dl = it->second.dl;
  } else if (auto object = FindMappedObject(base)) {
    dl = ::dlopen(object->isProgram ? nullptr : object->path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    // This handle was opened just for the lookup and takes no place in the table, so it is closed
    // again after dlsym.
    temporary = dl != nullptr;
  }
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* symbol = ::dlsym(dl, procName);
  // The symbol's address stays usable because the object was mapped before this handle was opened
  // and is held by that earlier reference.
  if (temporary) ::dlclose(dl);
  // dlsym also searches the module's dependencies; GetProcAddress sees only the
  // module's own exports.
  if (!symbol || BaseOfAddress(symbol) != base) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

// Looks up a module that is already present and takes no reference, so the result must not be
// freed on account of this call.
HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (!moduleName) return reinterpret_cast<HMODULE>(ProgramBase());
  std::wstring_view name(moduleName);
  auto& state = State();
  std::lock_guard guard(state.lock);
  if (auto* builtin = FindBuiltin(name)) return reinterpret_cast<HMODULE>(builtin->anchor);
  auto objects = MappedObjects();
  if (HasSeparator(name)) {
    std::string posix;
    if (WindowsPathToPosix(name, posix)) {
      // Both sides are resolved, so a module loaded through a symbolic link is found by its real
      // path and the other way round.
      std::string wanted = RealPath(posix);
      for (auto& object : objects)
        if (RealPath(object.path) == wanted) return reinterpret_cast<HMODULE>(object.base);
    }
  } else {
    std::string exact = LowerAscii(WideToUtf8(name));
    std::string withExtension = LowerAscii(WideToUtf8(WithDefaultExtension(name)));
    for (auto& object : objects) {
      std::string file = LowerAscii(BaseName(object.path));
      // Programs and libraries here often have no extension at all.
      bool bare = file.find('.') == std::string::npos;
      // "Player" is compared as "player.dll" with any file, and as "player" with files that have
      // no dot. A file "player.so" therefore matches neither. The program is listed first and wins
      // when names are equal.
      if (file == withExtension || (bare && file == exact)) return reinterpret_cast<HMODULE>(object.base);
    }
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  const DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  // Pinning changes how a module is held, so it cannot be combined with the request to leave the
  // count alone.
  if (!module || (flags & ~known) ||
      ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) && (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT))) {
    if (module) *module = nullptr;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  HMODULE found = nullptr;
  if (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
    // With this flag moduleName is not text but any address inside the wanted module.
    found = reinterpret_cast<HMODULE>(BaseOfAddress(moduleName));
    if (!found) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
  } else {
    found = GetModuleHandleW(moduleName);
    if (!found) return FALSE;
  }
  // Builtins live as long as the process and carry no count.
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && !BuiltinFromHandle(found)) {
    auto& state = State();
    std::lock_guard guard(state.lock);
    // Modules the program was linked with enter the table here. When one cannot be adopted, the
    // handle is still returned without a reference.
    if (auto* entry = AdoptMapped(reinterpret_cast<ULONG_PTR>(found))) {
      ++entry->refs;
      if (flags & GET_MODULE_HANDLE_EX_FLAG_PIN) entry->pinned = true;
    }
  }
  *module = found;
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::string posix = ModulePosixPath(module);
  if (posix.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::wstring path = PosixPathToWindows(posix);
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Strictly less, to leave room for the terminator: a path of 10 characters needs a size of 11.
  if (path.size() < size) {
    std::wmemcpy(fileName, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
  }
  // Too small: filled and terminated, and the size comes back to say so.
  std::wmemcpy(fileName, path.c_str(), size - 1);
  // A path of 10 characters in a buffer of 5 yields 4 characters and the terminator, and returns
  // 5.
  fileName[size - 1] = L'\0';
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

BOOL SetDllDirectoryW(LPCWSTR pathName) {
  auto& state = State();
  std::lock_guard guard(state.lock);
  // Null restores the default search with the current directory; an empty string is stored and
  // keeps that directory out.
  if (pathName)
    state.dllDirectory = std::wstring(pathName);
  else
    state.dllDirectory.reset();
  return TRUE;
}

DWORD GetDllDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  auto& state = State();
  std::lock_guard guard(state.lock);
  std::wstring value = state.dllDirectory.value_or(L"");
  // The two results count differently. For a value of 4 characters, a buffer of 4 returns 5, the
  // space needed with the terminator, while a buffer of 5 is filled and returns 4.
  if (!buffer || bufferLength <= value.size()) return static_cast<DWORD>(value.size() + 1);
  std::wmemcpy(buffer, value.c_str(), value.size() + 1);
  return static_cast<DWORD>(value.size());
}

BOOL DisableThreadLibraryCalls(HMODULE module) {
  // No per-thread notifications are ever sent to libraries here.
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// ---- Sections ----

namespace qmv::platform {

HANDLE CreateFileSection(const std::string& path, bool image) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto& state = State();
  std::lock_guard guard(state.lock);
  const ULONG_PTR handle = state.nextSection;
  state.nextSection += 4;
  // Nothing is opened yet. The path is opened when the section is mapped, and the size recorded
  // now is the length a data view will get.
  state.sections[handle] = FileSection{path, image, st.st_size};
  return reinterpret_cast<HANDLE>(handle);
}

void CloseFileSection(HANDLE section) {
  auto& state = State();
  std::lock_guard guard(state.lock);
  // Views and libraries already made from the section stay; an unknown handle is ignored.
  state.sections.erase(reinterpret_cast<ULONG_PTR>(section));
}

}  // namespace qmv::platform

namespace {

// The unnamed parameters have no effect here: a data section is mapped whole, from its start and
// read-only.
NTSTATUS UnhookedNtMapViewOfSection(HANDLE section, HANDLE process, PVOID* baseAddress, ULONG_PTR, SIZE_T,
                                    PLARGE_INTEGER, PSIZE_T viewSize, DWORD, ULONG, ULONG) {
  if (!baseAddress || !viewSize) return STATUS_INVALID_PARAMETER;
  if (process != GetCurrentProcess()) return STATUS_NOT_SUPPORTED;
  auto& state = State();
  std::lock_guard guard(state.lock);
  auto found = state.sections.find(reinterpret_cast<ULONG_PTR>(section));
  if (found == state.sections.end()) return STATUS_INVALID_HANDLE;
  // A copy, because dlopen below may run library code that changes the section table and ends the
  // life of the entry.
  const FileSection file = found->second;
  if (!file.image) {
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return STATUS_UNSUCCESSFUL;
    const size_t size = static_cast<size_t>(file.size);
    // mmap refuses a length of zero, so an empty file goes straight to the failure result.
    void* view = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (view == MAP_FAILED) return STATUS_UNSUCCESSFUL;
    state.views[reinterpret_cast<ULONG_PTR>(view)] = DataView{file.path, size};
    *baseAddress = view;
    *viewSize = size;
    return STATUS_SUCCESS;
  }
  // RTLD_NOW makes missing symbols fail here and not at some later call.
  void* dl = ::dlopen(file.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* why = ::dlerror();
    // LoadLibraryExW picks this text up when it turns the status into its own error.
    t_loadError = why ? why : file.path + ": cannot be loaded";
    return STATUS_INVALID_IMAGE_FORMAT;
  }
  // The reference is counted here, so an image mapped directly through the section calls is
  // released by NtUnmapViewOfSection like any other.
  const ULONG_PTR base = CountLoaded(dl, file.path);
  if (!base) {
    t_loadError = "the loaded object has no mapping";
    return STATUS_INVALID_IMAGE_FORMAT;
  }
  *baseAddress = reinterpret_cast<PVOID>(base);
  *viewSize = static_cast<SIZE_T>(file.size);
  return STATUS_SUCCESS;
}

QMV_API_HOOK_SLOT(g_ntMapViewOfSectionSlot, NtMapViewOfSection, UnhookedNtMapViewOfSection);

constexpr NTSTATUS kStatusNotMappedView = static_cast<NTSTATUS>(0xC0000019L);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);

// The value itself is of no use; initialising it registers these functions before main, so that
// GetProcAddress can hand them out by name.
const bool kSectionExports = [] {
  RegisterBuiltinModule(L"ntdll.dll", {{"NtMapViewOfSection", reinterpret_cast<FARPROC>(&NtMapViewOfSection)},
                                       {"NtUnmapViewOfSection", reinterpret_cast<FARPROC>(&NtUnmapViewOfSection)},
                                       {"NtQuerySection", reinterpret_cast<FARPROC>(&NtQuerySection)}});
  RegisterBuiltinModule(L"kernel32.dll",
                        {{"K32GetMappedFileNameW", reinterpret_cast<FARPROC>(&K32GetMappedFileNameW)}});
  return true;
}();

}  // namespace

NTSTATUS NtMapViewOfSection(HANDLE section, HANDLE process, PVOID* baseAddress, ULONG_PTR zeroBits, SIZE_T commitSize,
                            PLARGE_INTEGER sectionOffset, PSIZE_T viewSize, DWORD inheritDisposition,
                            ULONG allocationType, ULONG win32Protect) {
  // Goes through the slot, so a replacement receives the full argument list, including the values
  // the built-in version ignores.
  return g_ntMapViewOfSectionSlot(section, process, baseAddress, zeroBits, commitSize, sectionOffset, viewSize,
                                  inheritDisposition, allocationType, win32Protect);
}

NTSTATUS NtUnmapViewOfSection(HANDLE process, PVOID baseAddress) {
  if (process != GetCurrentProcess()) return STATUS_NOT_SUPPORTED;
  auto& state = State();
  std::unique_lock guard(state.lock);
  const auto key = reinterpret_cast<ULONG_PTR>(baseAddress);
  // Data views are looked up first. The address is the view itself, without the mark that a
  // data-file handle carries.
  if (auto view = state.views.find(key); view != state.views.end()) {
    ::munmap(baseAddress, view->second.size);
    state.views.erase(view);
    return STATUS_SUCCESS;
  }
  auto it = state.libraries.find(key);
  if (it == state.libraries.end()) return kStatusNotMappedView;
  // An adopted module can stand at zero references, and this keeps the count from going below
  // that.
  if (it->second.refs > 0) --it->second.refs;
  if (it->second.refs == 0 && !it->second.pinned) {
    void* dl = it->second.dl;
    // Erased before dlclose, because the library's own cleanup code may call back into the loader
    // and must find the entry gone.
    state.libraries.erase(it);
    ::dlclose(dl);
  }
  return STATUS_SUCCESS;
}

NTSTATUS NtQuerySection(HANDLE section, SECTION_INFORMATION_CLASS informationClass, PVOID information, SIZE_T length,
                        PSIZE_T returnedLength) {
  if (informationClass != SectionBasicInformation) return kStatusInvalidInfoClass;
  if (!information || length < sizeof(SECTION_BASIC_INFORMATION)) return STATUS_INFO_LENGTH_MISMATCH;
  auto& state = State();
  std::lock_guard guard(state.lock);
  auto it = state.sections.find(reinterpret_cast<ULONG_PTR>(section));
  if (it == state.sections.end()) return STATUS_INVALID_HANDLE;
  SECTION_BASIC_INFORMATION basic{};
  basic.AllocationAttributes = it->second.image ? SEC_IMAGE : SEC_COMMIT;
  // For an image this is likewise the size of the file, not the space it takes in memory.
  basic.MaximumSize.QuadPart = it->second.size;
  // Copied as bytes, so the caller's buffer needs no particular alignment.
  std::memcpy(information, &basic, sizeof basic);
  if (returnedLength) *returnedLength = sizeof basic;
  return STATUS_SUCCESS;
}

DWORD K32GetMappedFileNameW(HANDLE process, LPVOID address, LPWSTR fileName, DWORD size) {
  if (process != GetCurrentProcess() || !fileName || size == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& state = State();
  std::string path;
  {
    std::lock_guard guard(state.lock);
    const auto at = reinterpret_cast<ULONG_PTR>(address);
    for (const auto& [base, view] : state.views) {
      // Any address within a data view is accepted, the end excluded.
      if (at >= base && at < base + view.size) path = view.path;
    }
    if (path.empty()) {
      // A library is matched by its base alone; an address further inside it is not found.
      if (auto it = state.libraries.find(at); it != state.libraries.end()) path = it->second.path;
    }
  }
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring name = PosixPathToWindows(RealPath(path));
  // A longer name is cut without an error. With size 5, four characters and the terminator are
  // written and 4 is returned.
  const DWORD copied = static_cast<DWORD>(std::min<size_t>(name.size(), size - 1));
  std::copy(name.begin(), name.begin() + copied, fileName);
  fileName[copied] = L'\0';
  return copied;
}
