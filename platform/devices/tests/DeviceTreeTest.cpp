// The device tree: Windows-shaped ids from a virtual machine's sysfs, the
// configuration manager's calls and SetupAPI's class sets; this machine's
// PCI functions against lspci.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/devices/DeviceTree.h"
#include "platform/devices/setupapi.h"
#include "platform/devices/tests/VirtualDevices.h"

using namespace qmv::platform::devices::testing;

namespace {

// Asks for the size first and then for the text. A missing property does not give CR_BUFFER_SMALL,
// so it returns early with an empty string and its code in result.
std::wstring StringProperty(DEVINST node, const DEVPROPKEY& key, CONFIGRET* result = nullptr) {
  DEVPROPTYPE type = 0;
  ULONG size = 0;
  CONFIGRET cr = CM_Get_DevNode_PropertyW(node, &key, &type, nullptr, &size, 0);
  if (cr != CR_BUFFER_SMALL) {
    if (result) *result = cr;
    return {};
  }
  // The size is in bytes, so it is divided to get characters. The extra zeroed element keeps the
  // text terminated in any case.
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 1);
  cr = CM_Get_DevNode_PropertyW(node, &key, &type, reinterpret_cast<PBYTE>(buffer.data()), &size, 0);
  if (result) *result = cr;
  if (cr != CR_SUCCESS) return {};
  EXPECT_EQ(type, DEVPROP_TYPE_STRING);
  return buffer.data();
}

std::vector<std::wstring> HardwareIds(DEVINST node) {
  DEVPROPTYPE type = 0;
  ULONG size = 0;
  EXPECT_EQ(CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_HardwareIds, &type, nullptr, &size, 0), CR_BUFFER_SMALL);
  std::vector<WCHAR> buffer(size / sizeof(WCHAR) + 2);
  EXPECT_EQ(CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_HardwareIds, &type,
                                     reinterpret_cast<PBYTE>(buffer.data()), &size, 0),
            CR_SUCCESS);
  EXPECT_EQ(type, DEVPROP_TYPE_STRING_LIST);
  std::vector<std::wstring> ids;
  // Each step moves past one id and its terminator, and the empty string that closes the list ends
  // the loop.
  for (const WCHAR* p = buffer.data(); *p; p += ids.back().size() + 1) ids.emplace_back(p);
  return ids;
}

// CM_Get_Device_IDW leaves out the terminator when an id fills the buffer, so the conversion on
// return relies on ids shorter than 200 characters.
std::wstring DeviceId(DEVINST node) {
  WCHAR buffer[MAX_DEVICE_ID_LEN];
  EXPECT_EQ(CM_Get_Device_IDW(node, buffer, MAX_DEVICE_ID_LEN, 0), CR_SUCCESS);
  return buffer;
}

// The instance ids of a class's present devices.
std::vector<std::wstring> ClassMembers(const GUID& classGuid) {
  std::vector<std::wstring> ids;
  HDEVINFO set = SetupDiGetClassDevsW(&classGuid, nullptr, nullptr, DIGCF_PRESENT);
  EXPECT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA data{};
  // Without this size the first enumeration call would fail and the loop would end at once.
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    WCHAR id[MAX_DEVICE_ID_LEN];
    EXPECT_TRUE(SetupDiGetDeviceInstanceIdW(set, &data, id, MAX_DEVICE_ID_LEN, nullptr));
    EXPECT_TRUE(data.ClassGuid == classGuid);
    ids.push_back(id);
  }
  // The loop stops on any failure, so the error code is what shows that the end of the list was
  // reached. It is read before the set is destroyed, ahead of any call that might change it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);
  return ids;
}

// On failure the expectation reports it and 0 is returned, a number DevInstOf never gives out.
DEVINST Parent(DEVINST node) {
  DEVINST parent = 0;
  EXPECT_EQ(CM_Get_Parent(&parent, node, 0), CR_SUCCESS);
  return parent;
}

TEST(DeviceTreeTest, VirtualMachineDevicesTakeWindowsIds) {
  MachineTree tree;
  AddStandardDevices(tree);

  const auto display = ClassMembers(GUID_DEVCLASS_DISPLAY);
  ASSERT_EQ(display.size(), 1u);
  // rfind with position 0 tests for a prefix. The part after the last backslash holds a hash of
  // the kernel's name, so the test does not spell it out.
  EXPECT_EQ(display[0].rfind(L"PCI\\VEN_10DE&DEV_2504&SUBSYS_87F41043&REV_A1\\", 0), 0u) << display[0];

  DEVINST gpu = 0;
  // The call takes a non-const WCHAR pointer, so the id needs a copy that can be changed.
  std::wstring gpuId = display[0];
  ASSERT_EQ(CM_Locate_DevNodeW(&gpu, gpuId.data(), CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
  EXPECT_EQ(DeviceId(gpu), gpuId);
  // Comparing vectors checks the order too: the most specific id has to come first.
  EXPECT_EQ(HardwareIds(gpu), (std::vector<std::wstring>{
                                  L"PCI\\VEN_10DE&DEV_2504&SUBSYS_87F41043&REV_A1",
                                  L"PCI\\VEN_10DE&DEV_2504&SUBSYS_87F41043",
                                  L"PCI\\VEN_10DE&DEV_2504&REV_A1",
                                  L"PCI\\VEN_10DE&DEV_2504",
                                  L"PCI\\VEN_10DE&DEV_2504&CC_030000",
                                  L"PCI\\VEN_10DE&DEV_2504&CC_0300",
                              }));
  EXPECT_EQ(StringProperty(gpu, DEVPKEY_Device_DriverProvider), L"nouveau");
  EXPECT_EQ(StringProperty(gpu, DEVPKEY_Device_DriverVersion), L"6.1.0-test");
  EXPECT_EQ(StringProperty(gpu, DEVPKEY_Device_InstanceId), gpuId);
  // The two agree only because a driver is bound; without one the driver description would be
  // missing.
  EXPECT_EQ(StringProperty(gpu, DEVPKEY_Device_DriverDesc), StringProperty(gpu, DEVPKEY_Device_DeviceDesc));

  const auto media = ClassMembers(GUID_DEVCLASS_MEDIA);
  // The indexes below rely on scan order, which puts HD Audio codecs before USB interfaces. The
  // USB device itself is in the USB class and so is not counted here.
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0].rfind(L"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0897&SUBSYS_1043874F&REV_1001\\", 0), 0u) << media[0];
  EXPECT_EQ(media[1].rfind(L"USB\\VID_046D&PID_0A87&MI_00\\", 0), 0u) << media[1];

  // The codec hangs below its controller, the interface below its device,
  // which is known by its serial number.
  DEVINST codec = 0, controller = 0, headset = 0;
  std::wstring codecId = media[0], headsetId = media[1];
  ASSERT_EQ(CM_Locate_DevNodeW(&codec, codecId.data(), 0), CR_SUCCESS);
  controller = Parent(codec);
  EXPECT_EQ(DeviceId(controller).rfind(L"PCI\\VEN_8086&DEV_7AD0&", 0), 0u);
  EXPECT_EQ(StringProperty(controller, DEVPKEY_Device_DriverProvider), L"snd_hda_intel");
  EXPECT_EQ(StringProperty(codec, DEVPKEY_Device_DeviceDesc), L"Realtek ALC897");
  ASSERT_EQ(CM_Locate_DevNodeW(&headset, headsetId.data(), 0), CR_SUCCESS);
  EXPECT_EQ(HardwareIds(headset), (std::vector<std::wstring>{L"USB\\VID_046D&PID_0A87&REV_0112&MI_00",
                                                             L"USB\\VID_046D&PID_0A87&MI_00"}));
  EXPECT_EQ(StringProperty(headset, DEVPKEY_Device_DriverProvider), L"snd_usb_audio");
  const DEVINST usbDevice = Parent(headset);
  // Can be compared in full, because the serial number takes the place of the generated part.
  EXPECT_EQ(DeviceId(usbDevice), L"USB\\VID_046D&PID_0A87\\SN-0042XYZ");
  EXPECT_EQ(StringProperty(usbDevice, DEVPKEY_Device_DeviceDesc), L"Logitech G35 Headset");
  EXPECT_EQ(DeviceId(Parent(usbDevice)).rfind(L"PCI\\VEN_8086&DEV_7AE0&", 0), 0u);

  DEVINST root = 0;
  ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, 0), CR_SUCCESS);
  EXPECT_EQ(DeviceId(root), L"HTREE\\ROOT\\0");
  // Numbers can be compared directly, since the same instance id gets the same number for as long
  // as the process runs.
  EXPECT_EQ(Parent(gpu), root);
  DEVINST none = 0;
  EXPECT_EQ(CM_Get_Parent(&none, root, 0), CR_NO_SUCH_DEVNODE);
}

TEST(DeviceTreeTest, CallsFailAsDocumented) {
  MachineTree tree;
  AddStandardDevices(tree);
  DEVINST node = 0;
  std::wstring missing = L"PCI\\VEN_1234&DEV_5678\\0";
  EXPECT_EQ(CM_Locate_DevNodeW(&node, missing.data(), 0), CR_NO_SUCH_DEVNODE);
  EXPECT_EQ(CM_Locate_DevNodeW(nullptr, nullptr, 0), CR_INVALID_POINTER);
  // Far above any number handed out so far, so the lookup fails before the devices are scanned.
  EXPECT_EQ(CM_Get_Parent(&node, 0xFFFFFF, 0), CR_INVALID_DEVNODE);

  const auto display = ClassMembers(GUID_DEVCLASS_DISPLAY);
  ASSERT_EQ(display.size(), 1u);
  std::wstring id = display[0];
  ASSERT_EQ(CM_Locate_DevNodeW(&node, id.data(), 0), CR_SUCCESS);
  // Sizes are bytes of 4-byte WCHARs, terminator included.
  DEVPROPTYPE type = 0;
  // Three bytes do not hold even one WCHAR. The call must leave the buffer alone and replace the 3
  // with the size needed.
  ULONG size = 3;
  BYTE small[3];
  EXPECT_EQ(CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_InstanceId, &type, small, &size, 0), CR_BUFFER_SMALL);
  EXPECT_EQ(size, (id.size() + 1) * sizeof(WCHAR));
  EXPECT_EQ(type, DEVPROP_TYPE_STRING);
  EXPECT_EQ(CM_Get_DevNode_PropertyW(node, &DEVPKEY_Device_Manufacturer, &type, nullptr, nullptr, 0),
            CR_INVALID_POINTER);
  // Shares its fmtid with the device description, so the call finds nothing only if the pid is
  // compared as well.
  const DEVPROPKEY unknown = {DEVPKEY_Device_DeviceDesc.fmtid, 9999};
  size = 0;
  EXPECT_EQ(CM_Get_DevNode_PropertyW(node, &unknown, &type, nullptr, &size, 0), CR_NO_SUCH_VALUE);
  WCHAR shortBuffer[8];
  EXPECT_EQ(CM_Get_Device_IDW(node, shortBuffer, 8, 0), CR_BUFFER_SMALL);
  ULONG length = 0;
  EXPECT_EQ(CM_Get_Device_ID_Size(&length, node, 0), CR_SUCCESS);
  // This length excludes the terminator, whereas the property size above includes it.
  EXPECT_EQ(length, id.size());

  // A device without a driver has no driver texts.
  AddPci(tree, "0000:02:00.0", 0x1234, 0x1111, 0, 0, 1, 0x030000);
  // The tree was changed after the earlier calls, and the new card shows up because every new set
  // scans again. There are now two display devices, so the right one is picked by its vendor.
  std::wstring bare = L"";
  for (const auto& member : ClassMembers(GUID_DEVCLASS_DISPLAY))
    if (member.find(L"VEN_1234") != std::wstring::npos) bare = member;
  ASSERT_FALSE(bare.empty());
  ASSERT_EQ(CM_Locate_DevNodeW(&node, bare.data(), 0), CR_SUCCESS);
  // The empty string alone does not tell a missing property from an empty one, so the code is
  // checked as well.
  CONFIGRET cr = CR_SUCCESS;
  EXPECT_EQ(StringProperty(node, DEVPKEY_Device_DriverVersion, &cr), L"");
  EXPECT_EQ(cr, CR_NO_SUCH_VALUE);

  // Cleared so that an error left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  // The handle is checked before the data pointer, which is why the null pointer does not decide
  // the error.
  EXPECT_FALSE(SetupDiEnumDeviceInfo(reinterpret_cast<HDEVINFO>(0x1234), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // No class is given and DIGCF_ALLCLASSES is not set, so there is nothing to select by.
  EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
}

// Covers three outcomes: card 0 points at a PCI controller and yields its codec, card 1 points at
// a USB interface and yields that, and card 2 has no link and yields an empty string.
TEST(DeviceTreeTest, SoundCardsHangOnTheirAudioNodes) {
  MachineTree tree;
  AddStandardDevices(tree);
  // Three steps up from /sys/class/sound/card0 lead to /sys, so the link resolves to the path the
  // scan records for the controller.
  tree.Link("/sys/class/sound/card0/device", "../../../devices/pci0000:00/0000:00:1f.3");
  tree.Link("/sys/class/sound/card1/device", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0");
  EXPECT_EQ(qmv::platform::devices::SoundCardNode(0).rfind(L"HDAUDIO\\FUNC_01&VEN_10EC&DEV_0897&", 0), 0u);
  EXPECT_EQ(qmv::platform::devices::SoundCardNode(1).rfind(L"USB\\VID_046D&PID_0A87&MI_00\\", 0), 0u);
  EXPECT_EQ(qmv::platform::devices::SoundCardNode(2), L"");
}

// This machine: the PCI functions and display devices lspci lists.
TEST(DeviceTreeTest, ThisMachineAgreesWithLspci) {
  // popen starts a shell and so can succeed even where lspci is not installed; the exit status
  // from pclose shows that later, and the test is then skipped.
  FILE* p = popen("lspci -n 2>/dev/null", "r");
  ASSERT_NE(p, nullptr);
  // Sets ignore order and fold repeats, so several functions with the same vendor and device count
  // once on both sides.
  std::set<std::wstring> expected, display;
  char line[512];
  while (fgets(line, sizeof line, p)) {
    char slot[32];
    unsigned cls = 0, vendor = 0, device = 0;
    // Expects a slot, a class, then vendor:device, as in "01:00.0 0300: 10de:2504". Lines that do
    // not yield all four values are passed over.
    if (std::sscanf(line, "%31s %x: %x:%x", slot, &cls, &vendor, &device) != 4) continue;
    wchar_t id[64];
    std::swprintf(id, 64, L"PCI\\VEN_%04X&DEV_%04X", vendor, device);
    expected.insert(id);
    // lspci prints the class without the programming interface, so the shift is 8 here where
    // IsDisplay needs 16.
    if ((cls >> 8) == 0x03) display.insert(id);
  }
  const int status = pclose(p);
  if (status != 0 || expected.empty()) GTEST_SKIP() << "lspci lists nothing here";
  std::set<std::wstring> found, foundDisplay;
  // A null class is accepted only together with DIGCF_ALLCLASSES.
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    WCHAR id[MAX_DEVICE_ID_LEN];
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set, &data, id, MAX_DEVICE_ID_LEN, nullptr));
    const std::wstring text = id;
    if (text.rfind(L"PCI\\", 0) != 0) continue;
    // "PCI\VEN_10DE&DEV_2504" is 21 characters long, which cuts the id down to the form built from
    // lspci's output.
    const std::wstring head = text.substr(0, 21);
    found.insert(head);
    if (data.ClassGuid == GUID_DEVCLASS_DISPLAY) foundDisplay.insert(head);
  }
  SetupDiDestroyDeviceInfoList(set);
  EXPECT_EQ(found, expected);
  EXPECT_EQ(foundDisplay, display);
}

}  // namespace
