// The configuration manager's device tree over sysfs (below the machine root
// of platform/sysinfo, so tests describe machines as small trees).
//
// Devices: PCI functions, HD Audio codecs (their audio function) and USB
// devices with their interfaces. Instance ids and hardware ids take
// Windows' shape (PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx\...,
// HDAUDIO\FUNC_01&VEN_...&DEV_...&SUBSYS_...&REV_xxxx\...,
// USB\VID_xxxx&PID_xxxx&MI_xx\...). The driver is the bound kernel module.
// Property sizes are in bytes; a WCHAR is 4 bytes here.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/windows_base.h"

typedef DWORD DEVINST;
typedef DEVINST DEVNODE;
typedef DEVINST* PDEVINST;
typedef WCHAR* DEVINSTID_W;
typedef DWORD CONFIGRET;
typedef ULONG DEVPROPTYPE;
typedef DEVPROPTYPE* PDEVPROPTYPE;

struct DEVPROPKEY {
  GUID fmtid;
  ULONG pid;
};

constexpr CONFIGRET CR_SUCCESS = 0x00;
constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
constexpr CONFIGRET CR_INVALID_DEVICE_ID = 0x1E;
constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;
constexpr CONFIGRET CR_NO_SUCH_VALUE = 0x25;
constexpr CONFIGRET CR_INVALID_PROPERTY = 0x35;

constexpr ULONG CM_LOCATE_DEVNODE_NORMAL = 0;
constexpr ULONG CM_LOCATE_DEVNODE_PHANTOM = 1;
constexpr ULONG MAX_DEVICE_ID_LEN = 200;

constexpr DEVPROPTYPE DEVPROP_TYPE_EMPTY = 0x00;
constexpr DEVPROPTYPE DEVPROP_TYPE_UINT32 = 0x07;
constexpr DEVPROPTYPE DEVPROP_TYPE_GUID = 0x0D;
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING = 0x12;
constexpr DEVPROPTYPE DEVPROP_TYPEMOD_LIST = 0x2000;
constexpr DEVPROPTYPE DEVPROP_TYPE_STRING_LIST = DEVPROP_TYPE_STRING | DEVPROP_TYPEMOD_LIST;

inline constexpr DEVPROPKEY DEVPKEY_Device_DeviceDesc = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 2};
inline constexpr DEVPROPKEY DEVPKEY_Device_HardwareIds = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 3};
inline constexpr DEVPROPKEY DEVPKEY_Device_Service = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 6};
inline constexpr DEVPROPKEY DEVPKEY_Device_ClassGuid = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 10};
inline constexpr DEVPROPKEY DEVPKEY_Device_Manufacturer = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 13};
inline constexpr DEVPROPKEY DEVPKEY_Device_DriverVersion = {
    {0xa8b865dd, 0x2e3d, 0x4094, {0xad, 0x97, 0xe5, 0x93, 0xa7, 0x0c, 0x75, 0xd6}}, 3};
inline constexpr DEVPROPKEY DEVPKEY_Device_DriverDesc = {
    {0xa8b865dd, 0x2e3d, 0x4094, {0xad, 0x97, 0xe5, 0x93, 0xa7, 0x0c, 0x75, 0xd6}}, 4};
inline constexpr DEVPROPKEY DEVPKEY_Device_DriverProvider = {
    {0xa8b865dd, 0x2e3d, 0x4094, {0xad, 0x97, 0xe5, 0x93, 0xa7, 0x0c, 0x75, 0xd6}}, 9};
inline constexpr DEVPROPKEY DEVPKEY_Device_InstanceId = {
    {0x78c34fc8, 0x104a, 0x4aca, {0x9e, 0xa4, 0x52, 0x4d, 0x52, 0x99, 0x6e, 0x57}}, 256};

// The device setup classes the layer sorts devices into.
DEFINE_GUID(GUID_DEVCLASS_DISPLAY, 0x4d36e968, 0xe325, 0x11ce, 0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18);
DEFINE_GUID(GUID_DEVCLASS_MEDIA, 0x4d36e96c, 0xe325, 0x11ce, 0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18);
DEFINE_GUID(GUID_DEVCLASS_USB, 0x36fc9e60, 0xc465, 0x11cf, 0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(GUID_DEVCLASS_SYSTEM, 0x4d36e97d, 0xe325, 0x11ce, 0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18);

// A null or empty id locates the root of the tree.
CONFIGRET CM_Locate_DevNodeW(PDEVINST pdnDevInst, DEVINSTID_W pDeviceID, ULONG ulFlags);
CONFIGRET CM_Get_Parent(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_Child(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_Sibling(PDEVINST pdnDevInst, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_Device_ID_Size(PULONG pulLen, DEVINST dnDevInst, ULONG ulFlags);
CONFIGRET CM_Get_Device_IDW(DEVINST dnDevInst, PWSTR Buffer, ULONG BufferLen, ULONG ulFlags);
CONFIGRET CM_Get_DevNode_PropertyW(DEVINST dnDevInst, const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                                   PBYTE PropertyBuffer, PULONG PropertyBufferSize, ULONG ulFlags);
