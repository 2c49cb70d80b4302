// The resources of one module, indexed from its .res stream.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace qmv::platform::resources {

// A type or name as a caller gives it: an ordinal or an upper-case string.
struct Key {
  bool isName = false;
  WORD ordinal = 0;
  std::u16string name;
  bool operator==(const Key& other) const {
    return isName == other.isName && (isName ? name == other.name : ordinal == other.ordinal);
  }
};

struct Entry {
  Key type;
  Key name;
  WORD language = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
  // A string table's strings as WCHAR text, made when LoadStringW first hands
  // out a pointer into the table.
  mutable std::unique_ptr<std::array<std::wstring, 16>> strings;
};

struct Index {
  const BYTE* stream = nullptr;
  size_t size = 0;
  std::vector<Entry> entries;
  std::mutex stringsLock;
};

// The index of a module's resources (the program's for null), or null with the
// last error set: ERROR_RESOURCE_DATA_NOT_FOUND when the module has none,
// ERROR_MOD_NOT_FOUND when the handle names no module.
Index* IndexOf(HMODULE module);

// Builds the index of a .res stream; entries that do not fit the stream end it.
void BuildIndex(const BYTE* stream, size_t size, Index& index);

// A caller's type or name: MAKEINTRESOURCE values, "#123" and strings.
bool KeyFromArgument(LPCWSTR argument, Key& key);
// The caller's form of a key for enumeration callbacks.
std::wstring KeyText(const Key& key);

// Finds a resource. With LANG_NEUTRAL the user's language and its neutral
// form are tried, then English, then any language; another language is
// matched exactly, then by its primary language. Sets the last error when
// nothing is found.
const Entry* Find(const Index& index, const Key& type, const Key& name, WORD language);

}  // namespace qmv::platform::resources
