// FindResource, LoadResource and friends, LoadStringW, and resources read from
// module files on disk.
#include "platform/resources/resourceapi.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/resources/ResourceImage.h"
#include "platform/resources/ResourceIndex.h"
#include "platform/text/atlstr.h"
#include "platform/text/nls.h"

using namespace qmv::platform::resources;

namespace {

// A resource handle is the address of its index entry; loading it gives the
// address of its data, which lasts as long as the module.
const Entry* EntryOf(HMODULE module, HRSRC resource) {
  // Callers get null with the last error set, both for a bad handle and for a module without an
  // index.
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  Index* index = IndexOf(module);
  if (!index) return nullptr;
  const auto* entry = reinterpret_cast<const Entry*>(resource);
  // A handle counts only if its address falls within this module's entries, so one taken from
  // another module's index is refused before it is dereferenced. IndexOf runs first because the
  // range comes from the current index.
  if (index->entries.empty() || entry < index->entries.data() ||
      entry >= index->entries.data() + index->entries.size()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return entry;
}

// The length is in UTF-16 units, so 2 * units bytes must be readable. Building each unit from two
// bytes, low byte first, means the source needs no alignment: 41 00 gives U+0041.
std::wstring Widen(const BYTE* utf16, size_t units) {
  std::u16string text(units, u'\0');
  for (size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(utf16[2 * i] | (utf16[2 * i + 1] << 8));
  return qmv::platform::Utf16ToWide(text);
}

// The sixteen strings of a string-table block; entries that run past the
// block's data end it.
std::array<std::wstring, 16> DecodeStringBlock(const Entry& entry) {
  // All sixteen strings start empty, so those after an early break, like ids with a zero length,
  // read as empty.
  std::array<std::wstring, 16> strings;
  size_t at = 0;
  for (auto& s : strings) {
    // The length check below keeps the offset within the block, so this subtraction does not wrap.
    // At the exact end the difference is 0 and the loop stops.
    if (entry.size - at < 2 || at > entry.size) break;
    // A string is a 16-bit length followed by that many units, without a terminator. For 02 00 48
    // 00 69 00 the length is 2, the text is "Hi" and the offset moves from 0 to 2 to 6.
    size_t length = entry.data[at] | (entry.data[at + 1] << 8);
    at += 2;
    if (length > (entry.size - at) / 2) break;
    s = Widen(entry.data + at, length);
    at += length * 2;
  }
  return strings;
}

}  // namespace

// Both arguments become keys before the module is looked up, so a bad argument is reported as such
// even for an unknown module. Ordinal 0 looks like a null pointer and is refused too. The handle
// returned points into the index's entry vector, which must therefore not grow or move once
// handles are out; IndexOf fills it once, before returning it.
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  Key typeKey, nameKey;
  if (!type || !name || !KeyFromArgument(type, typeKey) || !KeyFromArgument(name, nameKey)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Index* index = IndexOf(module);
  if (!index) return nullptr;
  return reinterpret_cast<HRSRC>(const_cast<Entry*>(Find(*index, typeKey, nameKey, language)));
}

// Name comes before type here, the reverse of FindResourceExW. The neutral language makes Find try
// the user's UI language and then its fallbacks.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return FindResourceExW(module, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
}

// Hands out the address inside the module's own stream, without a copy, so there is nothing for
// the caller to release.
HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  const Entry* entry = EntryOf(module, resource);
  return entry ? const_cast<BYTE*>(entry->data) : nullptr;
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  const Entry* entry = EntryOf(module, resource);
  return entry ? entry->size : 0;
}

BOOL FreeResource(HGLOBAL) { return FALSE; }  // resources are never freed; Windows answers FALSE too

BOOL EnumResourceTypesW(HMODULE module, ENUMRESTYPEPROCW proc, LONG_PTR param) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Index* index = IndexOf(module);
  if (!index) return FALSE;
  // Types are gathered first, in order of appearance, so that the callback sees each one once
  // however many resources share it.
  std::vector<Key> seen;
  for (const auto& e : index->entries)
    if (std::find(seen.begin(), seen.end(), e.type) == seen.end()) seen.push_back(e.type);
  for (const auto& type : seen) {
    // The text lives for one round of the loop, so a callback that wants to keep a type name must
    // copy it.
    std::wstring text = KeyText(type);
    LPWSTR arg = type.isName ? text.data() : MAKEINTRESOURCEW(type.ordinal);
    if (!proc(module, arg, param)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL EnumResourceNamesW(HMODULE module, LPCWSTR type, ENUMRESNAMEPROCW proc, LONG_PTR param) {
  Key typeKey;
  if (!proc || !type || !KeyFromArgument(type, typeKey)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Index* index = IndexOf(module);
  if (!index) return FALSE;
  std::vector<Key> names;
  for (const auto& e : index->entries)
    if (e.type == typeKey && std::find(names.begin(), names.end(), e.name) == names.end()) names.push_back(e.name);
  // Having no names means that no entry has this type, hence the type error and not the name
  // error.
  if (names.empty()) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  // Windows lists named resources before numbered ones, each kind in order.
  std::stable_sort(names.begin(), names.end(), [](const Key& a, const Key& b) {
    if (a.isName != b.isName) return a.isName;
    return a.isName ? a.name < b.name : a.ordinal < b.ordinal;
  });
  // Must outlive the loop, since typeArg points into it when the type is named.
  std::wstring typeText = KeyText(typeKey);
  LPCWSTR typeArg = typeKey.isName ? typeText.c_str() : MAKEINTRESOURCEW(typeKey.ordinal);
  for (const auto& name : names) {
    std::wstring text = KeyText(name);
    LPWSTR arg = name.isName ? text.data() : MAKEINTRESOURCEW(name.ordinal);
    if (!proc(module, typeArg, arg, param)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc, LONG_PTR param) {
  Key typeKey, nameKey;
  if (!proc || !type || !name || !KeyFromArgument(type, typeKey) || !KeyFromArgument(name, nameKey)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Index* index = IndexOf(module);
  if (!index) return FALSE;
  bool any = false;
  // Nothing is merged here: each matching entry stands for one language. The callback receives the
  // caller's own type and name pointers.
  for (const auto& e : index->entries) {
    if (!(e.type == typeKey) || !(e.name == nameKey)) continue;
    any = true;
    if (!proc(module, type, name, e.language, param)) {
      SetLastError(ERROR_RESOURCE_ENUM_USER_STOP);
      return FALSE;
    }
  }
  if (!any) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return any ? TRUE : FALSE;
}

// Works in two ways: with bufferMax 0 it stores a pointer to the text through buffer and returns
// the length; otherwise it copies as much as fits and terminates it.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (!buffer || bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Index* index = IndexOf(instance);
  if (!index) return 0;
  // Strings are stored in blocks of sixteen under type 6, with block names counted from 1. Id 1000
  // is in block (1000 >> 4) + 1 = 63, at position 1000 & 15 = 8.
  Key type{false, 6, {}}, name{false, static_cast<WORD>((id >> 4) + 1), {}};
  const Entry* entry = Find(*index, type, name, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
  if (!entry) {
    // With bufferMax 0 the buffer is a pointer slot and stays untouched, so such a caller should
    // set it to null beforehand, as the string loader below does.
    if (bufferMax > 0) buffer[0] = L'\0';
    return 0;
  }
  if (bufferMax == 0) {
    // The caller keeps a pointer into the table: it gets the table's WCHAR
    // form, made once and kept with the index.
    std::lock_guard guard(index->stringsLock);
    // Decoded once, under the lock, and then kept: replacing the array would invalidate pointers
    // already handed out.
    if (!entry->strings) entry->strings = std::make_unique<std::array<std::wstring, 16>>(DecodeStringBlock(*entry));
    const std::wstring& s = (*entry->strings)[id & 15];
    *reinterpret_cast<LPCWSTR*>(buffer) = s.c_str();
    return static_cast<int>(s.size());
  }
  std::wstring s = DecodeStringBlock(*entry)[id & 15];
  // bufferMax is at least 1 here, so the subtraction stays non-negative. "Hello" with bufferMax 4
  // copies 3 characters, adds the terminator and returns 3.
  size_t copied = std::min(s.size(), static_cast<size_t>(bufferMax - 1));
  std::memcpy(buffer, s.data(), copied * sizeof(wchar_t));
  buffer[copied] = L'\0';
  // An empty string cannot be told from an id the block does not define, so both give 0 and this
  // error.
  if (s.empty()) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return static_cast<int>(copied);
}

namespace qmv::platform {

bool ReadFileResource(const std::string& posixPath, WORD type, std::vector<BYTE>& out) {
  int fd = ::open(posixPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // An empty file is turned away here, since mmap refuses a length of 0.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return false;
  }
  size_t size = static_cast<size_t>(st.st_size);
  // The mapping outlives the descriptor, which can therefore be closed straight away on both
  // outcomes.
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return false;
  size_t streamSize = 0;
  const BYTE* stream = FindResourceStream(static_cast<const BYTE*>(view), size, &streamSize);
  bool found = false;
  if (stream) {
    // A local index bypasses the shared cache, because its entries point into a view that is
    // unmapped before returning. For the same reason the match is copied out first.
    Index index;
    BuildIndex(stream, streamSize, index);
    for (const auto& e : index.entries) {
      if (!e.type.isName && e.type.ordinal == type) {
        out.assign(e.data, e.data + e.size);
        found = true;
        break;
      }
    }
  }
  ::munmap(view, size);
  return found;
}

}  // namespace qmv::platform

namespace {

// Atomic because the source may be replaced while another thread loads a string. It is
// constant-initialised, so it is ready before the installer below runs. While it is null, a load
// without a module goes to the program.
std::atomic<qmv::platform::StringModuleSource> g_stringModuleSource{nullptr};

// CString::LoadString, CString::Format with a string id and the framework's
// prompts and titles load their texts through this; an empty string counts as
// missing, as it does for CString on Windows.
const bool kStringLoaderInstalled = [] {
  // Runs during static initialisation; the bool exists to trigger it.
  qmv::platform::SetStringResourceLoader([](HINSTANCE instance, UINT id, std::wstring& text) {
    if (!instance)
      if (qmv::platform::StringModuleSource source = g_stringModuleSource.load()) instance = source();
    LPCWSTR pointer = nullptr;
    // Size 0 selects the pointer form, so the address of the pointer is passed as the buffer. The
    // text is then taken by length, whatever its size, with no truncation.
    int length = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&pointer), 0);
    if (length <= 0 || !pointer) return false;
    text.assign(pointer, static_cast<size_t>(length));
    return true;
  });
  return true;
}();

}  // namespace

void qmv::platform::SetStringModuleSource(StringModuleSource source) { g_stringModuleSource.store(source); }
