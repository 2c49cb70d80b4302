/*
 * Turns an HKEY into the hive key or merged classes key it stands for, and reads, lists and picks
 * write targets through it. ResolveKey fills a KeyTarget: for an ordinary key it carries the key
 * itself, for a merged one only the path below Software\Classes. ReadView, WriteKeyOf and ListView
 * hand that path to ResolveClassSides on each call, so they do not rely on which halves existed
 * when the handle was opened. NewKeyHandle goes the other way and stores a target behind a new
 * handle.
 */
#include "platform/registry/KeyHandles.h"

#include <algorithm>

#include "platform/registry/KeyName.h"

namespace qmv::platform::registry {

namespace {

const KeyPath& ClassesPrefix() {
  static const KeyPath prefix{L"Software", L"Classes"};
  return prefix;
}

// Goes down from the starting key one part at a time through CreateChild. The result is set only
// when the whole path succeeded; a failure midway does not undo the earlier steps.
LONG CreatePath(KeyRef from, const KeyPath& parts, KeyRef& out) {
  for (const auto& part : parts) {
    KeyRef next;
    bool created = false;
    if (LONG status = CreateChild(from, part, false, L"", next, created); status != ERROR_SUCCESS) return status;
    from = std::move(next);
  }
  out = std::move(from);
  return ERROR_SUCCESS;
}

// The classes root gets no key, just the merged flag and an empty classPath; the other roots open
// their hive at once. A value in the predefined range that has no branch here gives
// ERROR_NOT_SUPPORTED.
LONG OpenPredefined(HKEY hKey, KeyTarget& out) {
  out.predefined = true;
  out.access = KEY_ALL_ACCESS;
  if (hKey == HKEY_CLASSES_ROOT) {
    out.merged = true;
    return ERROR_SUCCESS;
  }
  if (hKey == HKEY_CURRENT_USER) return OpenHive("HKEY_CURRENT_USER", L"HKEY_CURRENT_USER", out.key);
  if (hKey == HKEY_LOCAL_MACHINE) return OpenHive("HKEY_LOCAL_MACHINE", L"HKEY_LOCAL_MACHINE", out.key);
  if (hKey == HKEY_USERS) return OpenHive("HKEY_USERS", L"HKEY_USERS", out.key);
  if (hKey == HKEY_CURRENT_CONFIG) {
    // Windows links this root to the current hardware profile of the machine hive.
    KeyRef machine;
    if (LONG status = OpenHive("HKEY_LOCAL_MACHINE", L"HKEY_LOCAL_MACHINE", machine); status != ERROR_SUCCESS)
      return status;
    return CreatePath(machine, {L"SYSTEM", L"CurrentControlSet", L"Hardware Profiles", L"Current"}, out.key);
  }
  return ERROR_NOT_SUPPORTED;
}

// Predefined handles are 32-bit values sign-extended to pointer size, so in a 64-bit process
// 0x80000000 becomes 0xFFFFFFFF80000000. Without the casts through LONG the range would miss them.
bool IsPredefinedValue(HKEY hKey) {
  const auto v = reinterpret_cast<ULONG_PTR>(hKey);
  return v >= static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(0x80000000))) &&
         v <= static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(0x800000FF)));
}

}  // namespace

// MAXIMUM_ALLOWED counts as KEY_ALL_ACCESS. The generic bits are cleared once expanded, and
// KEY_WOW64_RES with them, as it selects a registry view and grants no right.
REGSAM NormalizeAccess(REGSAM sam) {
  if (sam & GENERIC_READ) sam |= KEY_READ;
  if (sam & GENERIC_WRITE) sam |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) sam |= KEY_EXECUTE;
  if (sam & (GENERIC_ALL | MAXIMUM_ALLOWED)) sam |= KEY_ALL_ACCESS;
  return sam & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED | KEY_WOW64_RES);
}

LONG ResolveKey(HKEY hKey, KeyTarget& out) {
  out = KeyTarget{};
  if (!hKey) return ERROR_INVALID_HANDLE;
  // Predefined values are constants, not handles made by NewKeyHandle, so they are settled before
  // the lookup.
  if (IsPredefinedValue(hKey)) return OpenPredefined(hKey, out);
  auto object = LookupHandleAs<KeyObject>(reinterpret_cast<HANDLE>(hKey));
  if (!object) return ERROR_INVALID_HANDLE;
  out.access = object->access;
  out.merged = object->merged;
  out.key = object->key;
  out.classPath = object->classPath;
  return ERROR_SUCCESS;
}

LONG ResolveKeyFor(HKEY hKey, REGSAM needed, KeyTarget& out) {
  if (LONG status = ResolveKey(hKey, out); status != ERROR_SUCCESS) return status;
  return Allows(out, needed) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

LONG CopyName(std::wstring_view name, LPWSTR buffer, LPDWORD capacity) {
  // A name of 5 characters needs a capacity of 6. With 5 the call fails before the buffer or the
  // capacity is touched; on success the capacity becomes 5, without the terminator.
  if (*capacity <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = L'\0';
  *capacity = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

HKEY NewKeyHandle(const KeyTarget& target, REGSAM access) {
  auto object = std::make_shared<KeyObject>();
  // The rights come from the parameter, not from target.access, so the caller decides what the new
  // handle may do.
  object->access = access;
  object->merged = target.merged;
  object->key = target.key;
  object->classPath = target.classPath;
  return reinterpret_cast<HKEY>(InsertHandle(std::move(object)));
}

LONG SplitKeyPath(LPCWSTR subKey, KeyPath& parts) {
  parts.clear();
  if (!subKey || !*subKey) return ERROR_SUCCESS;
  if (*subKey == L'\\') return ERROR_BAD_PATHNAME;
  std::wstring_view rest(subKey);
  while (!rest.empty()) {
    const auto cut = rest.find(L'\\');
    const auto part = rest.substr(0, cut);
    if (part.size() > QMV_REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
    // Empty parts are skipped, so doubled or trailing backslashes add no part to the path.
    if (!part.empty()) parts.emplace_back(part);
    if (cut == std::wstring_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return ERROR_SUCCESS;
}

LONG WalkKey(KeyRef from, const KeyPath& parts, KeyRef& out) { return OpenDescendant(from, parts, true, out); }

// A missing half is no error: its flag stays false and the call still succeeds, so callers test
// both flags before using a key. A status other than ERROR_FILE_NOT_FOUND ends the search.
LONG ResolveClassSides(const KeyPath& path, ClassSides& out) {
  out = ClassSides{};
  KeyPath full = ClassesPrefix();
  full.insert(full.end(), path.begin(), path.end());
  struct Half {
    const char* hive;
    const wchar_t* displayName;
    bool* has;
    KeyRef* key;
  };
  for (const Half& half : {Half{"HKEY_CURRENT_USER", L"HKEY_CURRENT_USER", &out.hasUser, &out.user},
                           Half{"HKEY_LOCAL_MACHINE", L"HKEY_LOCAL_MACHINE", &out.hasMachine, &out.machine}}) {
    KeyRef root;
    if (LONG status = OpenHive(half.hive, half.displayName, root); status != ERROR_SUCCESS) return status;
    // The hive was read just now: only the key at the end is looked up.
    LONG status = OpenDescendant(root, full, false, *half.key);
    if (status == ERROR_SUCCESS) {
      *half.has = true;
    } else if (status != ERROR_FILE_NOT_FOUND) {
      return status;
    }
  }
  return ERROR_SUCCESS;
}

LONG ReadView(const KeyTarget& target, KeyView& out) {
  out = KeyView{};
  if (!target.merged) return ReadKey(target.key, out.primary);
  ClassSides sides;
  if (LONG status = ResolveClassSides(target.classPath, sides); status != ERROR_SUCCESS) return status;
  if (sides.hasUser) {
    if (LONG status = ReadKey(sides.user, out.primary); status != ERROR_SUCCESS) return status;
  }
  if (sides.hasMachine) {
    // The machine record becomes the primary one when no per-user record was read, so secondary is
    // set only when both halves exist.
    auto& slot = out.primary ? out.secondary : out.primary;
    if (LONG status = ReadKey(sides.machine, slot); status != ERROR_SUCCESS) return status;
  }
  if (!out.primary) {
    // A path below the root that neither hive holds no longer names a key, and the read fails.
    if (!target.classPath.empty()) return ERROR_KEY_DELETED;
    out.primary = std::make_shared<const KeyRecord>();  // the classes root before anything is registered
  }
  return ERROR_SUCCESS;
}

LONG WriteKeyOf(const KeyTarget& target, KeyRef& out) {
  if (!target.merged) {
    out = target.key;
    return ERROR_SUCCESS;
  }
  ClassSides sides;
  if (LONG status = ResolveClassSides(target.classPath, sides); status != ERROR_SUCCESS) return status;
  if (sides.hasUser) {
    out = sides.user;
  } else if (sides.hasMachine) {
    out = sides.machine;
  } else if (target.classPath.empty()) {
    // Only the root of the view is created on demand, in the machine hive. A deeper key missing
    // from both halves is not brought back by a write.
    KeyRef machine;
    if (LONG status = OpenHive("HKEY_LOCAL_MACHINE", L"HKEY_LOCAL_MACHINE", machine); status != ERROR_SUCCESS)
      return status;
    return CreatePath(machine, ClassesPrefix(), out);
  } else {
    return ERROR_KEY_DELETED;
  }
  return ERROR_SUCCESS;
}

LONG ListView(const KeyTarget& target, std::shared_ptr<const ChildList>& out) {
  if (!target.merged) return ListChildren(target.key, out);
  ClassSides sides;
  if (LONG status = ResolveClassSides(target.classPath, sides); status != ERROR_SUCCESS) return status;
  if (!sides.hasUser && !sides.hasMachine) {
    if (!target.classPath.empty()) return ERROR_KEY_DELETED;
    out = std::make_shared<const ChildList>();
    return ERROR_SUCCESS;
  }
  std::shared_ptr<const ChildList> user, machine;
  if (sides.hasUser) {
    if (LONG status = ListChildren(sides.user, user); status != ERROR_SUCCESS) return status;
  }
  if (sides.hasMachine) {
    if (LONG status = ListChildren(sides.machine, machine); status != ERROR_SUCCESS) return status;
  }
  // With a single half there is nothing to merge, and its list is shared, not copied.
  if (!user || !machine) {
    out = user ? user : machine;
    return ERROR_SUCCESS;
  }
  auto merged = std::make_shared<ChildList>();
  // set_union needs both lists sorted by this same order, and for equal names it takes the element
  // of the first list: user A, C with machine a, B gives the user's A, then B and C.
  auto less = [](const ChildKey& a, const ChildKey& b) { return CompareNames(a.name, b.name) < 0; };
  // The per-user key wins where both halves hold a subkey of the same name.
  std::set_union(user->begin(), user->end(), machine->begin(), machine->end(), std::back_inserter(*merged), less);
  out = std::move(merged);
  return ERROR_SUCCESS;
}

}  // namespace qmv::platform::registry
