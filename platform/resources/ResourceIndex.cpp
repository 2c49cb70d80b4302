// Finding a module's .res stream (an ELF note of the mapped image, of a data
// file's view, or registered by a built-in module) and indexing it.
#include "platform/resources/ResourceIndex.h"

#include <elf.h>
#include <link.h>

#include <cstring>
#include <cwctype>
#include <map>

#include "platform/base/errors.h"
#include "platform/base/utf.h"
#include "platform/resources/ResourceImage.h"
#include "platform/resources/resourceapi.h"
#include "platform/text/nls.h"

namespace qmv::platform {
namespace resources {
namespace {

// The null is part of the name: an ELF note's name size counts it, so FindNote expects 4.
constexpr char kNoteName[4] = {'Q', 'M', 'V', '\0'};

// Copying with memcpy allows any alignment; the value is taken in host byte order.
DWORD Read32(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}
WORD Read16(const BYTE* p) {
  WORD v;
  std::memcpy(&v, p, 2);
  return v;
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }

// The descriptor of our note in a block of notes, or null.
const BYTE* FindNote(const BYTE* notes, size_t size, size_t* descSize) {
  size_t at = 0;
  // A note starts with 12 bytes: name size, descriptor size and type. Padding can carry the offset
  // past the end: with a 4-byte name and 2 data bytes in an 18-byte block it goes to 16 + 4 = 20.
  // The difference then wraps to a huge number, and the second test ends the loop.
  while (size - at >= 12 && at <= size) {
    DWORD nameSize = Read32(notes + at), dataSize = Read32(notes + at + 4), type = Read32(notes + at + 8);
    size_t name = at + 12;
    // Sizes are compared with what remains, not added to the offset, so a huge value cannot
    // overflow. A note that does not fit ends the search.
    if (nameSize > size - name) return nullptr;
    size_t desc = name + Align4(nameSize);
    if (desc > size || dataSize > size - desc) return nullptr;
    // Note segments hold notes from other producers too, such as build ids, so both type and name
    // must match.
    if (type == kResourceNoteType && nameSize == sizeof kNoteName &&
        std::memcmp(notes + name, kNoteName, sizeof kNoteName) == 0) {
      *descSize = dataSize;
      return notes + desc;
    }
    at = desc + Align4(dataSize);
  }
  return nullptr;
}

// What a handle was registered with. The bytes are referred to, not copied, so they must stay
// mapped while the entry is registered.
struct Registered {
  const BYTE* data = nullptr;
  size_t size = 0;
  bool isFileView = false;  // a whole ELF file, rather than a .res stream
};

// Shared by all threads and guarded by its lock. Both maps are keyed by the numeric value of the
// module handle.
struct Cache {
  std::mutex lock;
  std::map<ULONG_PTR, Registered> registered;
  std::map<ULONG_PTR, std::unique_ptr<Index>> indexes;
  // Indexes of streams that went away stay allocated, so that a resource
  // handle kept past its module's end is stale rather than dangling.
  std::vector<std::unique_ptr<Index>> retired;
};

// Allocated once and never deleted, so it remains usable while other static objects are being
// destroyed at exit.
Cache& TheCache() {
  static auto* cache = new Cache;
  return *cache;
}

// Carries the request into the dl_iterate_phdr callback and the result back out, since that
// callback takes a single data pointer.
struct MappedSearch {
  ULONG_PTR wanted = 0;  // 0: the program, the first object listed
  const BYTE* stream = nullptr;
  size_t size = 0;
  bool found = false;
};

// The .res stream of a mapped module, from its program headers.
bool StreamOfMapped(ULONG_PTR base, const BYTE** stream, size_t* size) {
  MappedSearch search;
  search.wanted = base;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto& s = *static_cast<MappedSearch*>(data);
        ULONG_PTR objectBase = 0;
        // A handle is compared with the address of the object's first loadable segment. For a
        // shared library p_vaddr is usually 0 and dlpi_addr gives the base; for a program linked
        // at a fixed address dlpi_addr is 0 and p_vaddr gives it.
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            objectBase = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            break;
          }
        }
        if (s.wanted && objectBase != s.wanted) return 0;
        // Set before the notes are searched, so that IndexOf can tell a module without resources
        // from a module that is not loaded.
        s.found = true;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_NOTE) continue;
          size_t descSize = 0;
          const BYTE* desc =
              FindNote(reinterpret_cast<const BYTE*>(info->dlpi_addr + ph.p_vaddr), ph.p_memsz, &descSize);
          if (desc) {
            s.stream = desc;
            s.size = descSize;
            break;
          }
        }
        // A non-zero result ends the iteration at the matching object.
        return 1;
      },
      &search);
  *stream = search.stream;
  *size = search.size;
  return search.found;
}

}  // namespace

// Walks the stream record by record: two sizes, type, name, padding, 16 fixed bytes, then the
// data. Entries point into the stream, which must outlive any use of their data. A malformed
// record ends the walk, and the entries before it are kept.
void BuildIndex(const BYTE* stream, size_t size, Index& index) {
  index.stream = stream;
  index.size = size;
  size_t at = 0;
  while (size - at >= 8 && at < size) {
    DWORD dataSize = Read32(stream + at), headerSize = Read32(stream + at + 4);
    // The smallest header is 8 bytes of sizes, 4 each for an ordinal type and name, and 16 fixed
    // bytes: 32 in all. The remaining tests subtract step by step, so no sum can overflow.
    if (headerSize < 32 || headerSize > size - at || dataSize > size - at - headerSize) break;
    const BYTE* header = stream + at;
    size_t p = 8;
    // Reads a type or name at p and moves p past it. FF FF 06 00 is the ordinal 6 and takes p from
    // 8 to 12; anything not starting with FFFF is a null-terminated UTF-16 name. It fails if the
    // key would run past the header.
    auto readKey = [&](Key& key) {
      if (p + 2 > headerSize) return false;
      if (Read16(header + p) == 0xFFFF) {
        if (p + 4 > headerSize) return false;
        key.isName = false;
        key.ordinal = Read16(header + p + 2);
        p += 4;
        return true;
      }
      key.isName = true;
      for (;;) {
        if (p + 2 > headerSize) return false;
        WORD c = Read16(header + p);
        p += 2;
        if (!c) return true;
        key.name.push_back(static_cast<char16_t>(c));
      }
    };
    Entry entry;
    if (!readKey(entry.type) || !readKey(entry.name)) break;
    // Names can end off a 4-byte boundary: after an ordinal type, the name "AB" takes p from 12 to
    // 18, and the fixed fields start at 20.
    p = Align4(p);
    if (p + 16 > headerSize) break;
    // The language follows a 4-byte data version and 2 bytes of memory flags.
    entry.language = Read16(header + p + 6);
    entry.data = header + headerSize;
    entry.size = dataSize;
    // A .res stream opens with an empty record whose type is ordinal 0; it is no resource and is
    // left out.
    if (entry.type.isName || entry.type.ordinal != 0) index.entries.push_back(std::move(entry));
    size_t next = at + headerSize + dataSize;
    if (next > size) break;
    at = Align4(next);
  }
}

// Finds the module's stream on each call and reuses the cached index while address and size are
// unchanged. The pointer stays usable after the lock is released, because indexes are retired
// instead of freed.
Index* IndexOf(HMODULE module) {
  auto& cache = TheCache();
  std::lock_guard guard(cache.lock);
  auto key = reinterpret_cast<ULONG_PTR>(module);
  const BYTE* stream = nullptr;
  size_t size = 0;
  auto reg = cache.registered.find(key);
  // A registration takes precedence over the search through mapped objects.
  if (reg != cache.registered.end()) {
    if (reg->second.isFileView)
      stream = FindResourceStream(reg->second.data, reg->second.size, &size);
    else
      stream = reg->second.data, size = reg->second.size;
  } else if ((key & 1) || !StreamOfMapped(key, &stream, &size)) {  // an unknown data-file handle, or no module
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The module is known here but has no resources, which callers can tell from
  // ERROR_MOD_NOT_FOUND.
  if (!stream) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  auto& slot = cache.indexes[key];
  // A handle value may come back with another stream behind it. Moving the old index out leaves
  // the slot null, so the next test builds a new one.
  if (slot && (slot->stream != stream || slot->size != size)) cache.retired.push_back(std::move(slot));
  if (!slot) {
    slot = std::make_unique<Index>();
    BuildIndex(stream, size, *slot);
  }
  return slot.get();
}

// Accepts an ordinal packed in the pointer, "#123" text, or a name. False means malformed "#"
// text; setting the last error is left to the caller.
bool KeyFromArgument(LPCWSTR argument, Key& key) {
  // Must come first: an ordinal is not an address, and reading argument[0] would fault.
  if (IS_INTRESOURCE(argument)) {
    key.isName = false;
    key.ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(argument));
    return true;
  }
  if (argument[0] == L'#') {
    // "#123" names the ordinal 123.
    unsigned long value = 0;
    const wchar_t* p = argument + 1;
    if (!*p) return false;
    for (; *p; ++p) {
      if (*p < L'0' || *p > L'9') return false;
      value = value * 10 + static_cast<unsigned long>(*p - L'0');
      // Tested after each digit, so the value cannot pass 65535 * 10 + 9 and overflow, however
      // long the text. "#65536" is refused.
      if (value > 0xFFFF) return false;
    }
    key.isName = false;
    key.ordinal = static_cast<WORD>(value);
    return true;
  }
  std::wstring upper(argument);
  // Names are looked up in upper case, so L"icon" and L"ICON" give the same key.
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  key.isName = true;
  key.name = WideToUtf16(upper);
  return true;
}

// Empty for an ordinal key, so callers test isName before using the text.
std::wstring KeyText(const Key& key) { return Utf16ToWide(key.name); }

// A first pass finds out whether the type and the name exist at all, so that the error says which
// is missing; after that the languages are tried in order of preference.
const Entry* Find(const Index& index, const Key& type, const Key& name, WORD language) {
  bool typeSeen = false, nameSeen = false;
  const Entry* any = nullptr;
  auto match = [&](WORD wanted) -> const Entry* {
    for (const auto& e : index.entries)
      if (e.language == wanted && e.type == type && e.name == name) return &e;
    return nullptr;
  };
  for (const auto& e : index.entries) {
    if (!(e.type == type)) continue;
    typeSeen = true;
    if (!(e.name == name)) continue;
    nameSeen = true;
    if (!any) any = &e;
  }
  if (!typeSeen) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (!nameSeen) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  std::vector<WORD> order;
  // With a German UI (0x0407), a neutral request tries 0x0000, 0x0407, 0x0007, 0x0000, 0x0409 and
  // 0x0009, then settles for the first entry in any language. An explicit 0x0407 tries itself and
  // 0x0007, then fails.
  if (PRIMARYLANGID(language) == LANG_NEUTRAL) {
    order.push_back(language);
    WORD user = GetUserDefaultUILanguage();
    order.push_back(user);
    order.push_back(MAKELANGID(PRIMARYLANGID(user), SUBLANG_NEUTRAL));
    order.push_back(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
    order.push_back(0x0409);
    order.push_back(MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL));
  } else {
    order.push_back(language);
    order.push_back(MAKELANGID(PRIMARYLANGID(language), SUBLANG_NEUTRAL));
  }
  for (WORD l : order)
    if (const Entry* e = match(l)) return e;
  if (PRIMARYLANGID(language) == LANG_NEUTRAL) return any;
  SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
}

}  // namespace resources

// Uses file offsets (p_offset), because the image is laid out as on disk, unlike the loaded
// modules that StreamOfMapped reads by p_vaddr. The stream size is written on success only.
const BYTE* FindResourceStream(const BYTE* image, size_t size, size_t* streamSize) {
  if (!image || size < sizeof(ElfW(Ehdr)) || std::memcmp(image, ELFMAG, SELFMAG) != 0) return nullptr;
  ElfW(Ehdr) header;
  std::memcpy(&header, image, sizeof header);
  // ElfW picks the structures for this process's word size, so files of the other class are
  // refused. The table's extent is checked before any program header is read.
  if (header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phoff > size ||
      size_t{header.e_phnum} * sizeof(ElfW(Phdr)) > size - header.e_phoff)
    return nullptr;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) ph;
    std::memcpy(&ph, image + header.e_phoff + i * sizeof ph, sizeof ph);
    // A segment that reaches outside the image is skipped, and later ones are still searched.
    if (ph.p_type != PT_NOTE || ph.p_offset > size || ph.p_filesz > size - ph.p_offset) continue;
    if (const BYTE* desc = resources::FindNote(image + ph.p_offset, ph.p_filesz, streamSize)) return desc;
  }
  return nullptr;
}

// Records the view without looking inside; the stream is searched for when IndexOf first needs it.
// Registering a handle again replaces its view.
void RegisterResourceDataFile(HMODULE handle, const void* view, size_t size) {
  auto& cache = resources::TheCache();
  std::lock_guard guard(cache.lock);
  cache.registered[reinterpret_cast<ULONG_PTR>(handle)] = {static_cast<const BYTE*>(view), size, true};
}

void UnregisterResourceDataFile(HMODULE handle) {
  auto& cache = resources::TheCache();
  std::lock_guard guard(cache.lock);
  auto key = reinterpret_cast<ULONG_PTR>(handle);
  // Once this is gone, IndexOf answers ERROR_MOD_NOT_FOUND for a data-file handle, whose low bit
  // keeps it out of the search through mapped modules.
  cache.registered.erase(key);
  auto it = cache.indexes.find(key);
  if (it != cache.indexes.end()) {
    cache.retired.push_back(std::move(it->second));
    cache.indexes.erase(it);
  }
}

// Here the pointer is the .res stream itself, so IndexOf uses it directly without looking for an
// ELF note.
void RegisterBuiltinResources(HMODULE handle, const void* resStream, size_t size) {
  auto& cache = resources::TheCache();
  std::lock_guard guard(cache.lock);
  cache.registered[reinterpret_cast<ULONG_PTR>(handle)] = {static_cast<const BYTE*>(resStream), size, false};
}

}  // namespace qmv::platform
