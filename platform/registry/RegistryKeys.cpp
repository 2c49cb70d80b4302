// Keys: create, open, close, delete, enumerate, describe and flush. The store
// beneath is described in KeyStore.cpp.
#include <algorithm>
#include <cstring>

#include "platform/registry/Capture.h"
#include "platform/registry/KeyHandles.h"
#include "platform/registry/KeyName.h"
#include "platform/registry/KeyRefreshers.h"
#include "platform/registry/MountedDevices.h"
#include "platform/registry/winreg.h"

using namespace qmv::platform::registry;

namespace {

// Carries out the registry calls on keys, for plain keys and for the merged class view alike. A
// call turns the handle into a KeyTarget and, where it takes a subkey name, splits that into
// parts. A plain target is then walked through the store from its KeyRef; a merged one is only a
// class path, whose user and machine halves are looked up afresh by each call. Create and open
// wrap the outcome in a new handle with its normalized access. While the thread captures
// registrations, calls that would write can be answered before the handle is resolved.
KeyPath Joined(const KeyPath& a, const KeyPath& b) {
  KeyPath out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Goes down one CreateChild per part, so missing levels on the way are made too, with the same
// volatility. Only the last part gets the class name. createdLast is overwritten at each step and
// so ends up speaking for the last part alone: with Software present and Classes new, it ends
// true. With no parts, out is simply the starting key and createdLast is false.
LONG CreateChain(KeyRef from, const KeyPath& parts, bool isVolatile, std::wstring_view className, KeyRef& out,
                 bool& createdLast) {
  createdLast = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    KeyRef next;
    const bool last = i + 1 == parts.size();
    if (LONG status = CreateChild(from, parts[i], isVolatile, last ? className : L"", next, createdLast);
        status != ERROR_SUCCESS)
      return status;
    from = std::move(next);
  }
  // Set only after every level succeeded; on a failure out keeps its old value, while levels
  // already made are not taken back.
  out = std::move(from);
  return ERROR_SUCCESS;
}

// Makes Software\Classes when it is absent, never volatile, even if the key about to go beneath it
// is.
LONG OpenMachineClasses(KeyRef& out) {
  KeyRef machine;
  if (LONG status = OpenHive("HKEY_LOCAL_MACHINE", L"HKEY_LOCAL_MACHINE", machine); status != ERROR_SUCCESS)
    return status;
  bool created = false;
  return CreateChain(machine, {L"Software", L"Classes"}, false, L"", out, created);
}

// The older RegOpenKeyW and RegCreateKeyW hand back the caller's own handle
// when no subkey is named.
LONG SameHandle(HKEY hKey, PHKEY result) {
  // Resolved only to reject a bad handle. No second handle is made, so for a key that is not
  // predefined, closing the result also closes the caller's own handle.
  KeyTarget target;
  if (LONG status = ResolveKey(hKey, target); status != ERROR_SUCCESS) return status;
  *result = hKey;
  return ERROR_SUCCESS;
}

// The side of a merged key that a delete acts on: the per-user one when it
// holds the key, so deleting it uncovers the machine's key as on Windows.
LONG ClassSideHolding(const KeyPath& path, KeyRef& parent, bool& found) {
  // A key that neither half holds is reported as ERROR_SUCCESS with found false, which leaves the
  // choice of error code to the caller.
  found = false;
  ClassSides sides;
  if (LONG status = ResolveClassSides(path, sides); status != ERROR_SUCCESS) return status;
  if (!sides.hasUser && !sides.hasMachine) return ERROR_SUCCESS;
  ClassSides parentSides;
  // Needs a path of at least one part; RegDeleteKeyExW turns away the empty path before it calls.
  const KeyPath parentPath(path.begin(), path.end() - 1);
  if (LONG status = ResolveClassSides(parentPath, parentSides); status != ERROR_SUCCESS) return status;
  parent = sides.hasUser ? parentSides.user : parentSides.machine;
  found = true;
  return ERROR_SUCCESS;
}

// Empties a key but keeps the key itself: each child goes with its whole subtree, then the values.
// If a child cannot be deleted, the values are still there.
LONG ClearKey(const KeyRef& key) {
  std::shared_ptr<const ChildList> children;
  if (LONG status = ListChildren(key, children); status != ERROR_SUCCESS) return status;
  for (const auto& child : *children) {
    LONG status = DeleteChild(key, child.name, true);
    // The list was taken beforehand, so a child may have been deleted by someone else in the
    // meantime. That is the wanted outcome, not a failure.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  }
  return UpdateKey(key, [](KeyRecord& record) {
    record.values.clear();
    return ERROR_SUCCESS;
  });
}

}  // namespace

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  // The disposition is not written on this path, and the subkey name is not looked at.
  if (Capturing()) return GiveCaptureKey(phkResult);
  if (!phkResult || !lpSubKey) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (dwOptions & (REG_OPTION_CREATE_LINK | REG_OPTION_OPEN_LINK)) return ERROR_NOT_SUPPORTED;
  KeyTarget parent;
  if (LONG status = ResolveKey(hKey, parent); status != ERROR_SUCCESS) return status;
  KeyPath parts;
  if (LONG status = SplitKeyPath(lpSubKey, parts); status != ERROR_SUCCESS) return status;
  const bool isVolatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
  const std::wstring className = lpClass ? lpClass : L"";
  const REGSAM access = NormalizeAccess(samDesired);

  KeyTarget result = parent;
  bool created = false;
  if (!parent.merged) {
    // The walk comes first so that an existing key opens without KEY_CREATE_SUB_KEY; that right is
    // asked for only when something must be made. The disposition then comes from CreateChain, not
    // from the failed walk.
    LONG status = WalkKey(parent.key, parts, result.key);
    if (status == ERROR_FILE_NOT_FOUND) {
      if (!Allows(parent, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      status = CreateChain(parent.key, parts, isVolatile, className, result.key, created);
    } else if (status == ERROR_SUCCESS && parts.empty()) {
      // With an empty subkey name the result is the handle's own key. It is read only to learn
      // whether it can still be reached; the record itself is not needed.
      std::shared_ptr<const KeyRecord> record;
      status = ReadKey(parent.key, record);
    }
    if (status != ERROR_SUCCESS) return status;
  } else {
    // A handle at CLSID with the subkey A\B gives the class path CLSID, A, B.
    result.classPath = Joined(parent.classPath, parts);
    ClassSides sides;
    if (LONG status = ResolveClassSides(result.classPath, sides); status != ERROR_SUCCESS) return status;
    // The empty class path is the root of the merged view and counts as present even when neither
    // half exists.
    if (!sides.hasUser && !sides.hasMachine && !result.classPath.empty()) {
      // New keys of the merged view go to the machine half, as on Windows.
      if (!Allows(parent, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      if (!parent.classPath.empty()) {
        // A handle below the root whose key is now in neither half refers to a deleted key.
        // Without this check CreateChain would quietly bring that key back as one of the missing
        // levels.
        ClassSides parentSides;
        if (LONG status = ResolveClassSides(parent.classPath, parentSides); status != ERROR_SUCCESS) return status;
        if (!parentSides.hasUser && !parentSides.hasMachine) return ERROR_KEY_DELETED;
      }
      // The new key's KeyRef is dropped because the merged handle is known by its class path, from
      // which later calls find the halves again.
      KeyRef classes, ignored;
      if (LONG status = OpenMachineClasses(classes); status != ERROR_SUCCESS) return status;
      if (LONG status = CreateChain(classes, result.classPath, isVolatile, className, ignored, created);
          status != ERROR_SUCCESS)
        return status;
    }
  }
  *phkResult = NewKeyHandle(result, access);
  if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// During a capture even an empty name yields the capture key, not the caller's own handle.
LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (Capturing()) return GiveCaptureKey(phkResult);
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!lpSubKey || !*lpSubKey) return SameHandle(hKey, phkResult);
  return RegCreateKeyExW(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, nullptr, phkResult,
                         nullptr);
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  // Only opens that ask to write are captured; an open for reading goes on to the real store.
  // MAXIMUM_ALLOWED by itself has neither of these bits, which is why RegOpenKeyW does its own
  // capture check before it calls here.
  if (Capturing() && (samDesired & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY))) return GiveCaptureKey(phkResult);
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  if (ulOptions & REG_OPTION_OPEN_LINK) return ERROR_NOT_SUPPORTED;
  KeyTarget parent;
  if (LONG status = ResolveKey(hKey, parent); status != ERROR_SUCCESS) return status;
  KeyPath parts;
  if (LONG status = SplitKeyPath(lpSubKey, parts); status != ERROR_SUCCESS) return status;
  // The record of mounted drives follows the drives present now.
  if (hKey == HKEY_LOCAL_MACHINE && IsMountedDevicesPath(parts)) RefreshMountedDevices();
  // So do the keys that libraries of the layer keep, such as the drivers' listing,
  // and the machine's class keys among them, seen through HKEY_CLASSES_ROOT.
  if (hKey == HKEY_LOCAL_MACHINE) RunMachineKeyRefreshers(parts);
  // The refreshers know the machine's path, so the class path gets the SOFTWARE\Classes prefix:
  // CLSID becomes SOFTWARE\Classes\CLSID. They must run before the lookups below, or a key they
  // are about to write would be reported as missing.
  if (parent.merged)
    RunMachineKeyRefreshers(Joined(KeyPath{L"SOFTWARE", L"Classes"}, Joined(parent.classPath, parts)));
  KeyTarget result = parent;
  if (!parent.merged) {
    if (LONG status = WalkKey(parent.key, parts, result.key); status != ERROR_SUCCESS) return status;
    // The record is not used; the read turns a key that cannot be read into an error now, before a
    // handle to it exists.
    std::shared_ptr<const KeyRecord> record;
    if (LONG status = ReadKey(result.key, record); status != ERROR_SUCCESS) return status;
  } else {
    result.classPath = Joined(parent.classPath, parts);
    ClassSides sides;
    if (LONG status = ResolveClassSides(result.classPath, sides); status != ERROR_SUCCESS) return status;
    // With no subkey named, the missing key is the one the handle stands for, hence
    // ERROR_KEY_DELETED. With a name, it is just a key that was not found.
    if (!sides.hasUser && !sides.hasMachine && !result.classPath.empty())
      return parts.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
  }
  *phkResult = NewKeyHandle(result, NormalizeAccess(samDesired));
  return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (Capturing()) return GiveCaptureKey(phkResult);
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (!lpSubKey || !*lpSubKey) return SameHandle(hKey, phkResult);
  return RegOpenKeyExW(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LSTATUS RegCloseKey(HKEY hKey) {
  // The capture key is one constant handed to every caller, so there is nothing to release.
  if (Capturing() && IsCaptureKey(hKey)) return ERROR_SUCCESS;
  KeyTarget target;
  // ERROR_NOT_SUPPORTED does not stop the close: the handle goes on to the predefined check and,
  // failing that, to removal.
  if (LONG status = ResolveKey(hKey, target); status != ERROR_SUCCESS && status != ERROR_NOT_SUPPORTED)
    return status;
  if (target.predefined) return ERROR_SUCCESS;
  return qmv::platform::RemoveHandle(reinterpret_cast<HANDLE>(hKey)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Deletes one key. Each way out passes false to DeleteChild where RegDeleteTreeW passes true, and
// that flag is what separates the two calls.
LSTATUS RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved) {
  if (Capturing() && IsCaptureWriteTarget(hKey)) return ERROR_SUCCESS;
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  KeyTarget target;
  if (LONG status = ResolveKey(hKey, target); status != ERROR_SUCCESS) return status;
  KeyPath parts;
  if (LONG status = SplitKeyPath(lpSubKey, parts); status != ERROR_SUCCESS) return status;
  if (target.merged) {
    const KeyPath full = Joined(target.classPath, parts);
    // An empty path here is the root of the merged view, which cannot be deleted.
    if (full.empty()) return ERROR_ACCESS_DENIED;
    KeyRef parent;
    bool found = false;
    if (LONG status = ClassSideHolding(full, parent, found); status != ERROR_SUCCESS) return status;
    if (!found) return parts.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
    // Only one half loses the key. If both held it, the machine's key shows through next, and a
    // second call is needed before the name is gone from the view.
    return DeleteChild(parent, full.back(), false);
  }
  if (parts.empty()) {
    // An empty name deletes the key the handle refers to.
    KeyRef parent;
    std::wstring name;
    // DeleteChild works from the parent, so the handle's key has to be turned into its parent and
    // its name there.
    if (LONG status = OpenParent(target.key, parent, name); status != ERROR_SUCCESS) return status;
    return DeleteChild(parent, name, false);
  }
  KeyRef parent;
  // The walk stops one level short: for A\B\C it opens A\B and then deletes C. With a single part
  // it has no level to go down and the parent is the handle's own key.
  if (LONG status = WalkKey(target.key, KeyPath(parts.begin(), parts.end() - 1), parent); status != ERROR_SUCCESS)
    return status;
  return DeleteChild(parent, parts.back(), false);
}

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) { return RegDeleteKeyExW(hKey, lpSubKey, 0, 0); }

// With a subkey name the key goes along with everything below it. With an empty name only the
// contents go, and the key and its handle remain.
LSTATUS RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  if (Capturing() && IsCaptureWriteTarget(hKey)) return ERROR_SUCCESS;
  KeyTarget target;
  if (LONG status = ResolveKey(hKey, target); status != ERROR_SUCCESS) return status;
  KeyPath parts;
  if (LONG status = SplitKeyPath(lpSubKey, parts); status != ERROR_SUCCESS) return status;
  if (parts.empty()) {
    // Emptying the key itself needs the rights to enumerate it and to delete its values.
    const REGSAM needed = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | (target.predefined ? 0 : KEY_SET_VALUE);
    // A predefined key is not asked for KEY_SET_VALUE, only for the two reading rights.
    if (!Allows(target, needed)) return ERROR_ACCESS_DENIED;
  }
  if (!target.merged) {
    KeyRef key;
    if (LONG status = WalkKey(target.key, parts, key); status != ERROR_SUCCESS) return status;
    if (parts.empty()) return ClearKey(key);
    KeyRef parent;
    std::wstring name;
    if (LONG status = OpenParent(key, parent, name); status != ERROR_SUCCESS) return status;
    return DeleteChild(parent, name, true);
  }
  // Through the merged view the tree goes from both halves, so that none of it
  // shows afterwards.
  const KeyPath full = Joined(target.classPath, parts);
  ClassSides sides;
  if (LONG status = ResolveClassSides(full, sides); status != ERROR_SUCCESS) return status;
  if (!sides.hasUser && !sides.hasMachine) {
    // The root of the merged view with no half behind it is merely empty, so there is nothing left
    // to do.
    if (full.empty()) return ERROR_SUCCESS;
    return parts.empty() ? ERROR_KEY_DELETED : ERROR_FILE_NOT_FOUND;
  }
  // The user half goes first. An error there returns before the machine half is touched, whereas
  // an error in the machine half leaves the user half already deleted.
  for (const auto& [has, key] : {std::pair{sides.hasUser, sides.user}, std::pair{sides.hasMachine, sides.machine}}) {
    if (!has) continue;
    LONG status;
    if (parts.empty()) {
      status = ClearKey(key);
    } else {
      // The parent is looked up from this half's own key, so the delete stays within that half.
      KeyRef parent;
      std::wstring name;
      status = OpenParent(key, parent, name);
      if (status == ERROR_SUCCESS) status = DeleteChild(parent, name, true);
    }
    if (status != ERROR_SUCCESS) return status;
  }
  return ERROR_SUCCESS;
}

// The list is fetched anew for each call and the index counts into that fresh list. Deleting while
// counting upward therefore skips keys: with A, B and C listed, deleting A after index 0 moves B
// to 0, and index 1 gives C.
LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (Capturing() && IsCaptureKey(hKey)) return ERROR_NO_MORE_ITEMS;
  if (!lpName || !lpcchName || lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  KeyTarget target;
  if (LONG status = ResolveKeyFor(hKey, KEY_ENUMERATE_SUB_KEYS, target); status != ERROR_SUCCESS) return status;
  std::shared_ptr<const ChildList> children;
  if (LONG status = ListView(target, children); status != ERROR_SUCCESS) return status;
  if (dwIndex >= children->size()) return ERROR_NO_MORE_ITEMS;
  const ChildKey& child = (*children)[dwIndex];
  // Stays null unless the class or the time is wanted, which saves a read per subkey. The uses
  // further down must remain under the same two conditions.
  std::shared_ptr<const KeyRecord> record;
  if (lpClass || lpftLastWriteTime) {
    // A subkey deleted since the list was taken ends the enumeration.
    if (ReadKey(child.ref(), record) != ERROR_SUCCESS) return ERROR_NO_MORE_ITEMS;
  }
  // A name buffer that is too short ends the call here, before class and time are written.
  if (LONG status = CopyName(child.name, lpName, lpcchName); status != ERROR_SUCCESS) return status;
  if (lpClass) {
    if (LONG status = CopyName(record->className, lpClass, lpcchClass); status != ERROR_SUCCESS) return status;
  } else if (lpcchClass) {
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime) {
    // The 64-bit time is split into halves: 0x0123456789ABCDEF gives low 0x89ABCDEF and high
    // 0x01234567.
    lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(record->lastWrite);
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(record->lastWrite >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  // RegEnumKeyExW takes a count it can write back to, so it gets a local copy; the caller of this
  // older form does not learn the length.
  DWORD capacity = cchName;
  return RegEnumKeyExW(hKey, dwIndex, lpName, &capacity, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  if (Capturing() && IsCaptureKey(hKey)) return ERROR_INVALID_HANDLE;
  if (lpReserved || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  KeyTarget target;
  if (LONG status = ResolveKeyFor(hKey, KEY_QUERY_VALUE, target); status != ERROR_SUCCESS) return status;
  KeyView view;
  if (LONG status = ReadView(target, view); status != ERROR_SUCCESS) return status;
  std::shared_ptr<const ChildList> children;
  if (LONG status = ListView(target, children); status != ERROR_SUCCESS) return status;

  if (lpClass) {
    // On a short class buffer the caller gets the length needed, without a terminator, and none of
    // the other outputs are filled in.
    if (LONG status = CopyName(view.primary->className, lpClass, lpcchClass); status != ERROR_SUCCESS) {
      *lpcchClass = static_cast<DWORD>(view.primary->className.size());
      return status;
    }
  } else if (lpcchClass) {
    *lpcchClass = static_cast<DWORD>(view.primary->className.size());
  }
  DWORD maxSubKey = 0, maxClass = 0;
  for (const auto& child : *children) {
    maxSubKey = std::max(maxSubKey, static_cast<DWORD>(child.name.size()));
    std::shared_ptr<const KeyRecord> record;
    // Class lengths cost one read per subkey, so they are gathered only on request. A subkey that
    // cannot be read is left out of this maximum but still counts in the number of subkeys and the
    // longest name.
    if (lpcbMaxClassLen && ReadKey(child.ref(), record) == ERROR_SUCCESS)
      maxClass = std::max(maxClass, static_cast<DWORD>(record->className.size()));
  }
  DWORD values = 0, maxName = 0, maxData = 0;
  // Values hidden by a same-named one in the record "over" are skipped, so the totals match what
  // RegEnumValueW lists. With a and b in the primary half and b and c in the secondary, the passes
  // add 2 and 1, giving 3. Names are measured in characters and data in bytes.
  auto count = [&](const KeyRecord& record, const KeyRecord* over) {
    for (const auto& value : record.values) {
      if (over && over->FindValue(value.name)) continue;
      ++values;
      maxName = std::max(maxName, static_cast<DWORD>(value.name.size()));
      maxData = std::max(maxData, static_cast<DWORD>(value.data.size()));
    }
  };
  count(*view.primary, nullptr);
  if (view.secondary) count(*view.secondary, view.primary.get());

  if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(children->size());
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = maxSubKey;
  if (lpcbMaxClassLen) *lpcbMaxClassLen = maxClass;
  if (lpcValues) *lpcValues = values;
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = maxName;
  if (lpcbMaxValueLen) *lpcbMaxValueLen = maxData;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;  // no security descriptors are kept
  // For a merged key this is the primary half's time alone; a later write to the secondary half
  // does not show.
  if (lpftLastWriteTime) {
    lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(view.primary->lastWrite);
    lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(view.primary->lastWrite >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY hKey) {
  if (Capturing() && IsCaptureKey(hKey)) return ERROR_SUCCESS;
  KeyTarget target;
  if (LONG status = ResolveKey(hKey, target); status != ERROR_SUCCESS) return status;
  // A merged key is flushed half by half, the user's first, and an error there leaves the machine
  // half unflushed. With neither half present the call succeeds.
  if (!target.merged) return FlushKey(target.key);
  ClassSides sides;
  if (LONG status = ResolveClassSides(target.classPath, sides); status != ERROR_SUCCESS) return status;
  if (sides.hasUser) {
    if (LONG status = FlushKey(sides.user); status != ERROR_SUCCESS) return status;
  }
  if (sides.hasMachine) return FlushKey(sides.machine);
  return ERROR_SUCCESS;
}
