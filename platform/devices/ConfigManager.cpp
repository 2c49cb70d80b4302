// CM_* and SetupDi* calls over the device tree.
#include <cstring>
#include <cwctype>
#include <mutex>
#include <optional>
#include <set>

#include "platform/devices/DeviceTree.h"
#include "platform/devices/setupapi.h"

using qmv::platform::devices::Device;

namespace {

// Ids are compared without regard to case, with both sides folded here. DevInstOf folds its key
// the same way, so the two must stay in step.
std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Each lookup scans sysfs again, so the answer reflects the devices present now. The result is a
// copy, because the scanned list dies when the function returns.
std::optional<Device> FindById(const std::wstring& id) {
  const std::wstring wanted = Upper(id);
  for (Device& d : qmv::platform::devices::ScanDevices())
    if (Upper(d.instanceId) == wanted) return d;
  return std::nullopt;
}

// The number is first turned into an id through the process-wide table, then the id is looked for
// in a new scan. Numbers outlive their devices, so a known number can still give nullopt here.
std::optional<Device> FindByDevInst(DEVINST devInst) {
  std::wstring id;
  if (!qmv::platform::devices::InstanceIdOf(devInst, &id)) return std::nullopt;
  return FindById(id);
}

// The pid has to be compared too: DeviceDesc (pid 2) and HardwareIds (pid 3) share one fmtid and
// differ in nothing else.
bool operator==(const DEVPROPKEY& a, const DEVPROPKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

// Supports the usual two calls: the first with a null buffer to learn the size, the second to
// fetch the data. The caller must have checked that size and outType are not null.
CONFIGRET Deliver(DEVPROPTYPE type, const void* data, ULONG bytes, DEVPROPTYPE* outType, PBYTE buffer, PULONG size) {
  // The same variable carries the room in and the need out, so the room is saved before it is
  // overwritten.
  const ULONG room = *size;
  // The type and the size needed are reported also when the buffer is short.
  *size = bytes;
  *outType = type;
  if (!buffer || room < bytes) return CR_BUFFER_SMALL;
  std::memcpy(buffer, data, bytes);
  return CR_SUCCESS;
}

// The size is in bytes and counts the terminator: "nouveau" has 7 characters, so with a 4-byte
// WCHAR it needs (7 + 1) * 4 = 32 bytes.
CONFIGRET DeliverString(const std::wstring& text, DEVPROPTYPE* outType, PBYTE buffer, PULONG size) {
  return Deliver(DEVPROP_TYPE_STRING, text.c_str(), static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR)), outType,
                 buffer, size);
}

// A snapshot taken when the set is made. Later changes to the machine do not shift its indexes
// during an enumeration.
struct InfoSet {
  std::vector<Device> devices;
};
std::mutex g_setsLock;
std::set<InfoSet*> g_sets;

// The handle is searched for by its pointer value and not dereferenced first, so a value that is
// no live set ends in ERROR_INVALID_HANDLE.
InfoSet* LookupSet(HDEVINFO set) {
  std::lock_guard lock(g_setsLock);
  auto it = g_sets.find(static_cast<InfoSet*>(set));
  if (it == g_sets.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return *it;
}

}  // namespace

CONFIGRET CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags) {
  if (!pdnDevInst) return CR_INVALID_POINTER;
  if (ulFlags & ~0x7u) return CR_INVALID_FLAG;
  const std::wstring id = pDeviceID && *pDeviceID ? pDeviceID : L"HTREE\\ROOT\\0";
  // The limit counts the terminator, so the longest id accepted has 199 characters.
  if (id.size() >= MAX_DEVICE_ID_LEN) return CR_INVALID_DEVICE_ID;
  const auto device = FindById(id);
  if (!device) return CR_NO_SUCH_DEVNODE;
  *pdnDevInst = qmv::platform::devices::DevInstOf(device->instanceId);
  return CR_SUCCESS;
}

// CR_INVALID_DEVNODE means the given number leads to no present device; CR_NO_SUCH_DEVNODE means
// the device is there but is the root, which has no parent.
CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  if (!pdnDevInst) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  const auto device = FindByDevInst(dnDevInst);
  if (!device) return CR_INVALID_DEVNODE;
  if (device->parentId.empty()) return CR_NO_SUCH_DEVNODE;
  *pdnDevInst = qmv::platform::devices::DevInstOf(device->parentId);
  return CR_SUCCESS;
}

namespace {
// The children of a node in tree order.
std::vector<Device> Children(const std::wstring& parentId) {
  std::vector<Device> children;
  // Scan order is kept, and both CM_Get_Child and CM_Get_Sibling rely on it to walk the same
  // sequence.
  for (Device& d : qmv::platform::devices::ScanDevices())
    if (Upper(d.parentId) == Upper(parentId)) children.push_back(d);
  return children;
}
}  // namespace

// Gives the first child only. A caller reaches the others by passing the result to CM_Get_Sibling
// until that returns CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  if (!pdnDevInst) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  const auto device = FindByDevInst(dnDevInst);
  if (!device) return CR_INVALID_DEVNODE;
  const auto children = Children(device->instanceId);
  if (children.empty()) return CR_NO_SUCH_DEVNODE;
  *pdnDevInst = qmv::platform::devices::DevInstOf(children.front().instanceId);
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags) {
  if (!pdnDevInst) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  const auto device = FindByDevInst(dnDevInst);
  if (!device) return CR_INVALID_DEVNODE;
  if (device->parentId.empty()) return CR_NO_SUCH_DEVNODE;
  const auto siblings = Children(device->parentId);
  // With children A, B, C, asking for B gives C, and asking for C falls out of the loop. Writing
  // the bound as i + 1 < size avoids size - 1, which would wrap round for an empty list.
  for (size_t i = 0; i + 1 < siblings.size(); ++i)
    if (Upper(siblings[i].instanceId) == Upper(device->instanceId)) {
      *pdnDevInst = qmv::platform::devices::DevInstOf(siblings[i + 1].instanceId);
      return CR_SUCCESS;
    }
  return CR_NO_SUCH_DEVNODE;
}

// The length leaves out the terminator, so a caller who wants a terminated string must allocate
// one character more.
CONFIGRET CM_Get_Device_ID_Size(PULONG pulLen, DEVINST dnDevInst, ULONG ulFlags) {
  if (!pulLen) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  std::wstring id;
  if (!qmv::platform::devices::InstanceIdOf(dnDevInst, &id)) return CR_INVALID_DEVNODE;
  *pulLen = static_cast<ULONG>(id.size());
  return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags) {
  if (!Buffer || BufferLen == 0) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  std::wstring id;
  if (!qmv::platform::devices::InstanceIdOf(dnDevInst, &id)) return CR_INVALID_DEVNODE;
  // As much as fits; the terminator only when there is room for it.
  const size_t n = std::min<size_t>(id.size(), BufferLen);
  std::wmemcpy(Buffer, id.c_str(), n);
  if (n < BufferLen) Buffer[n] = 0;
  return id.size() > BufferLen ? CR_BUFFER_SMALL : CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_PropertyW(DEVINST dnDevInst, const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                                   PBYTE PropertyBuffer, PULONG PropertyBufferSize, ULONG ulFlags) {
  if (!PropertyKey || !PropertyType || !PropertyBufferSize) return CR_INVALID_POINTER;
  if (ulFlags) return CR_INVALID_FLAG;
  const auto device = FindByDevInst(dnDevInst);
  if (!device) return CR_INVALID_DEVNODE;
  const DEVPROPKEY& key = *PropertyKey;
  // An empty text counts as a missing property, not as an empty string: the caller gets the empty
  // type, size 0 and CR_NO_SUCH_VALUE.
  auto text = [&](const std::wstring& value) -> CONFIGRET {
    if (value.empty()) {
      *PropertyType = DEVPROP_TYPE_EMPTY;
      *PropertyBufferSize = 0;
      return CR_NO_SUCH_VALUE;
    }
    return DeliverString(value, PropertyType, PropertyBuffer, PropertyBufferSize);
  };
  if (key == DEVPKEY_Device_InstanceId) return text(device->instanceId);
  if (key == DEVPKEY_Device_DeviceDesc) return text(device->deviceDesc);
  if (key == DEVPKEY_Device_Manufacturer) return text(device->manufacturer);
  // ReadDriver leaves the driver name empty when nothing is bound, and that alone decides whether
  // the driver texts exist.
  const bool bound = !device->driver.empty();
  if (key == DEVPKEY_Device_DriverDesc) return text(bound ? device->deviceDesc : L"");
  if (key == DEVPKEY_Device_DriverProvider || key == DEVPKEY_Device_Service) return text(device->driver);
  if (key == DEVPKEY_Device_DriverVersion) return text(bound ? device->driverVersion : L"");
  if (key == DEVPKEY_Device_ClassGuid)
    return Deliver(DEVPROP_TYPE_GUID, &device->classGuid, sizeof(GUID), PropertyType, PropertyBuffer,
                   PropertyBufferSize);
  // The list is a run of terminated strings closed by one more terminator. The ids "AB" and "C"
  // become AB, 0, C, 0, 0: six characters, or 24 bytes.
  if (key == DEVPKEY_Device_HardwareIds) {
    if (device->hardwareIds.empty()) return text(L"");
    std::wstring list;
    for (const std::wstring& id : device->hardwareIds) list += id + L'\0';
    list += L'\0';
    return Deliver(DEVPROP_TYPE_STRING_LIST, list.data(), static_cast<ULONG>(list.size() * sizeof(WCHAR)),
                   PropertyType, PropertyBuffer, PropertyBufferSize);
  }
  *PropertyType = DEVPROP_TYPE_EMPTY;
  *PropertyBufferSize = 0;
  return CR_NO_SUCH_VALUE;
}

HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND, DWORD Flags) {
  if (Flags & DIGCF_DEVICEINTERFACE) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  // This check is what allows ClassGuid to be dereferenced in the loop below: without
  // DIGCF_ALLCLASSES it cannot be null there.
  if (!ClassGuid && !(Flags & DIGCF_ALLCLASSES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto* set = new InfoSet;
  const std::wstring enumerator = Enumerator ? Upper(Enumerator) : L"";
  for (Device& d : qmv::platform::devices::ScanDevices()) {
    if (d.parentId.empty()) continue;  // the root is no member of a class
    if (!(Flags & DIGCF_ALLCLASSES) && !(d.classGuid == *ClassGuid)) continue;
    // The backslash is part of the prefix, so an enumerator "USB" takes ids that begin with "USB\"
    // but not those of a longer name that merely starts with USB.
    if (!enumerator.empty() && Upper(d.instanceId).rfind(enumerator + L"\\", 0) != 0) continue;
    set->devices.push_back(d);
  }
  // From here on the handle is known to LookupSet. The caller owns the set and must hand it to
  // SetupDiDestroyDeviceInfoList.
  std::lock_guard lock(g_setsLock);
  g_sets.insert(set);
  return set;
}

// Callers raise MemberIndex from 0 until the call fails with ERROR_NO_MORE_ITEMS. They must set
// cbSize beforehand, or the call is refused.
BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex, PSP_DEVINFO_DATA DeviceInfoData) {
  InfoSet* set = LookupSet(DeviceInfoSet);
  if (!set) return FALSE;
  if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (MemberIndex >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  const Device& d = set->devices[MemberIndex];
  DeviceInfoData->ClassGuid = d.classGuid;
  DeviceInfoData->DevInst = qmv::platform::devices::DevInstOf(d.instanceId);
  DeviceInfoData->Reserved = MemberIndex;
  return TRUE;
}

// The set is only checked for being live; the id itself comes from the DevInst in DeviceInfoData.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, PWSTR DeviceInstanceId,
                                 DWORD DeviceInstanceIdSize, PDWORD RequiredSize) {
  InfoSet* set = LookupSet(DeviceInfoSet);
  if (!set) return FALSE;
  if (!DeviceInfoData || DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::wstring id;
  if (!qmv::platform::devices::InstanceIdOf(DeviceInfoData->DevInst, &id)) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  // Reported before the buffer is checked, so a call with a null buffer can ask for the size. It
  // counts characters with the terminator, unlike the byte sizes of CM_Get_DevNode_PropertyW.
  if (RequiredSize) *RequiredSize = static_cast<DWORD>(id.size() + 1);
  if (!DeviceInstanceId || DeviceInstanceIdSize < id.size() + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::wmemcpy(DeviceInstanceId, id.c_str(), id.size() + 1);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet) {
  InfoSet* set = nullptr;
  {
    std::lock_guard lock(g_setsLock);
    auto it = g_sets.find(static_cast<InfoSet*>(DeviceInfoSet));
    if (it == g_sets.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    set = *it;
    // The set leaves the table while the lock is held, so later lookups no longer find it, and it
    // is freed after the lock is released.
    g_sets.erase(it);
  }
  delete set;
  return TRUE;
}
