// What an HKEY stands for: a key of a hive, or a key of the merged classes
// view (HKEY_CLASSES_ROOT), whose per-user half lies over the machine half.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/handles.h"
#include "platform/registry/KeyStore.h"
#include "platform/registry/winreg.h"

namespace qmv::platform::registry {

using KeyPath = std::vector<std::wstring>;

class KeyObject : public KernelObject {
 public:
  const char* KindName() const override { return "registry key"; }

  REGSAM access = 0;
  bool merged = false;
  KeyRef key;         // a key of a hive
  KeyPath classPath;  // merged: the path below Software\Classes
};

// An HKEY resolved for one call.
struct KeyTarget {
  REGSAM access = 0;
  bool predefined = false;
  bool merged = false;
  KeyRef key;
  KeyPath classPath;
};

// The two halves of a merged key; either may be absent.
struct ClassSides {
  bool hasUser = false;
  bool hasMachine = false;
  KeyRef user;
  KeyRef machine;
};

LONG ResolveKey(HKEY hKey, KeyTarget& out);
// ResolveKey, then ERROR_ACCESS_DENIED unless the handle was opened with `needed`.
LONG ResolveKeyFor(HKEY hKey, REGSAM needed, KeyTarget& out);
inline bool Allows(const KeyTarget& target, REGSAM needed) { return (target.access & needed) == needed; }

// Copies a name into a caller's buffer of `*capacity` characters (with room for
// the terminator) and stores its length, or fails with ERROR_MORE_DATA.
LONG CopyName(std::wstring_view name, LPWSTR buffer, LPDWORD capacity);
HKEY NewKeyHandle(const KeyTarget& target, REGSAM access);

// Generic rights folded into the key rights they stand for.
REGSAM NormalizeAccess(REGSAM sam);

// Splits "a\b\c"; a leading backslash is ERROR_BAD_PATHNAME and a name longer
// than a key name can be is ERROR_INVALID_PARAMETER. Null or empty gives no parts.
LONG SplitKeyPath(LPCWSTR subKey, KeyPath& parts);

LONG WalkKey(KeyRef from, const KeyPath& parts, KeyRef& out);
LONG ResolveClassSides(const KeyPath& path, ClassSides& out);

// The records a read sees: the primary one (the per-user half of a merged key
// when it exists) and, for a merged key, the machine half underneath.
struct KeyView {
  std::shared_ptr<const KeyRecord> primary;
  std::shared_ptr<const KeyRecord> secondary;
};
LONG ReadView(const KeyTarget& target, KeyView& out);

// The key a write goes to: the per-user half of a merged key when it exists,
// else the machine half (created for the root of the merged view).
LONG WriteKeyOf(const KeyTarget& target, KeyRef& out);

// The subkeys a read sees (both halves of a merged key, sorted, without duplicates).
LONG ListView(const KeyTarget& target, std::shared_ptr<const ChildList>& out);

}  // namespace qmv::platform::registry
