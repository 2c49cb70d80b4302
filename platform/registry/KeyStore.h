// The on-disk store under the registry API: one folder per key, holding one
// file with the key's name, class, flags and values. See KeyStore.cpp for the
// format and the rules that keep it consistent between processes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace qmv::platform::registry {

struct RegValue {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct KeyRecord {
  std::uint64_t id = 0;          // random, fixed at creation: tells a re-created key from the one a handle saw
  std::uint64_t generation = 0;  // changes with every write of the key or of its list of subkeys
  bool isVolatile = false;
  std::array<unsigned char, 16> bootId{};  // the boot a volatile key belongs to
  std::uint64_t lastWrite = 0;             // FILETIME as one number
  std::wstring name;
  std::wstring className;
  std::vector<RegValue> values;  // in the order they were first created

  const RegValue* FindValue(std::wstring_view name) const;
};

// A key as a handle sees it: its folder and the identity it had when opened.
struct KeyRef {
  std::string dir;
  std::uint64_t id = 0;
};

struct ChildKey {
  std::wstring name;
  std::string dir;
  std::uint64_t id = 0;

  KeyRef ref() const { return {dir, id}; }
};

using ChildList = std::vector<ChildKey>;

// The folder holding the hives: QMV_REGISTRY_DIR, else
// $XDG_CONFIG_HOME/qmv-suite/registry, else ~/.config/qmv-suite/registry.
std::string RegistryRoot();

// The root key of a hive (created on first use).
LONG OpenHive(const char* folderName, std::wstring_view displayName, KeyRef& out);

// The key's current contents; ERROR_KEY_DELETED when the key is gone or was
// replaced since the reference was taken.
LONG ReadKey(const KeyRef& key, std::shared_ptr<const KeyRecord>& out);

// ERROR_FILE_NOT_FOUND when the subkey does not exist.
LONG OpenChild(const KeyRef& parent, std::wstring_view name, KeyRef& out);

// Opens a key below `from` by its path of subkey names in one look-up of its
// folder instead of one per level. `checkFrom` asks whether `from` itself is
// still the key the reference names (ERROR_KEY_DELETED if not); a caller that
// has just opened `from` passes false. No names give `from` unchecked.
LONG OpenDescendant(const KeyRef& from, const std::vector<std::wstring>& names, bool checkFrom, KeyRef& out);

// Opens the subkey, creating it (atomically, visible complete or not at all)
// when it does not exist.
LONG CreateChild(const KeyRef& parent, std::wstring_view name, bool isVolatile, std::wstring_view className,
                 KeyRef& out, bool& created);

// Subkeys sorted as Windows enumerates them (by name, ignoring case).
LONG ListChildren(const KeyRef& key, std::shared_ptr<const ChildList>& out);

// Read-modify-write of one key under its lock. `change` returns ERROR_SUCCESS
// to have the new record written, anything else to leave the key unchanged.
LONG UpdateKey(const KeyRef& key, const std::function<LONG(KeyRecord&)>& change);

// Sets one value. A value of the same name (in any case) keeps its place and
// the case of its name. Changes of single values go to the key's journal,
// which costs an append instead of rewriting the whole record.
LONG SetValue(const KeyRef& key, std::wstring_view name, DWORD type, std::vector<BYTE> data);

// Removes one value; ERROR_FILE_NOT_FOUND when the key has none of that name.
LONG DeleteValue(const KeyRef& key, std::wstring_view name);

// Deletes a subkey. Without `wholeTree`, a subkey that has subkeys of its own
// is refused with ERROR_ACCESS_DENIED, as Windows does.
LONG DeleteChild(const KeyRef& parent, std::wstring_view name, bool wholeTree);

// The key's parent; ERROR_ACCESS_DENIED for the root of a hive, which cannot
// be deleted.
LONG OpenParent(const KeyRef& key, KeyRef& parent, std::wstring& name);

// Forces the key's files and folder entries to stable storage.
LONG FlushKey(const KeyRef& key);

}  // namespace qmv::platform::registry
