// Hardware ids, driver details and generic names.
#include "survey/gearcensus/DeviceIdentity.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/devices/setupapi.h"
#include "platform/devices/tests/VirtualDevices.h"

using namespace qmv::platform::devices::testing;

namespace {

// Each id must parse as a whole: one bad field gives null, not a partial identity. The dumps also
// fix the key order, which in these cases follows the order of the fields in the id.
TEST(DeviceIdentityTest, HardwareIds) {
  struct Case {
    const char* id;
    const char* identity;  // the dump, or "null"
  };
  // Case does not matter, and values are hex: 0x1234 is 4660 and 0xA1 is 161. A class code of four
  // or six digits is accepted but not stored; one of two digits is refused. A PCI revision of
  // three digits, a field foreign to the bus, a repeated or empty field, a trailing instance part,
  // a non-hex digit or a missing device id each refuse the id, as does an HDAUDIO id without its
  // function.
  const Case cases[] = {
      {R"(pci\ven_1234&dev_5678&subsys_8765abcd&rev_a1)",
       R"({"hardwareBus":"pci","vendorId":4660,"deviceId":22136,"subsystemId":2271587277,"revision":161})"},
      {R"(HDAUDIO\FUNC_01&VEN_10EC&DEV_0897&SUBSYS_1043874F&REV_1001)",
       R"({"hardwareBus":"hdaudio","functionId":1,"vendorId":4332,"deviceId":2199,"subsystemId":272861007,"revision":4097})"},
      {R"(USB\VID_046D&PID_0A87&REV_0112&MI_00)",
       R"({"hardwareBus":"usb","vendorId":1133,"deviceId":2695,"revision":274,"interfaceId":0})"},
      {R"(PCI\VEN_1234&DEV_5678&CC_0300)", R"({"hardwareBus":"pci","vendorId":4660,"deviceId":22136})"},
      {R"(PCI\VEN_1234&DEV_5678&CC_030000)", R"({"hardwareBus":"pci","vendorId":4660,"deviceId":22136})"},
      {R"(PCI\VEN_1234&DEV_5678&CC_03)", "null"},
      {R"(PCI\VEN_1234&DEV_5678&REV_0A1)", "null"},
      {R"(USB\VID_046D&PID_0A87&SUBSYS_12345678)", "null"},
      {R"(USB\VID_046D&PID_0A87&CC_0300)", "null"},
      {R"(HDAUDIO\VEN_10EC&DEV_0897)", "null"},
      {R"(HDAUDIO\FUNC_01&VEN_10EC&DEV_0897)",
       R"({"hardwareBus":"hdaudio","functionId":1,"vendorId":4332,"deviceId":2199})"},
      {R"(PCI\VEN_1234&DEV_5678&VEN_1234)", "null"},
      {R"(PCI\VEN_1234&DEV_5678&)", "null"},
      {R"(PCI\VEN_1234&&DEV_5678)", "null"},
      {R"(PCI\VEN_1234&DEV_5678\3&11583659&0&08)", "null"},
      {R"(PCI\VEN_12G4&DEV_5678)", "null"},
      {R"(PCI\VEN_1234)", "null"},
      {R"(ACPI\VEN_1234&DEV_5678)", "null"},
      {R"(PCI\)", "null"},
      {"PCI", "null"},
      {"PCI\\VEN_1234&DEV_5678&SUBSYS_\xC3\xA9", "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(gearcensus::ParseHardwareId(c.id).dump(), c.identity) << c.id;
  // This id has 22 + 110 = 132 characters and ends in an unknown field; the valid fields before it
  // do not save it.
  EXPECT_TRUE(gearcensus::ParseHardwareId("PCI\\VEN_1234&DEV_5678&" + std::string(110, 'X')).is_null());
}

// Each value is tried against both kinds, since the lists differ: "Speakers" is generic only for
// audio, the basic display adapter only for graphics.
TEST(DeviceIdentityTest, GenericNames) {
  struct Case {
    gearcensus::Document value;
    bool audio, graphics;
  };
  // Values that are not strings count as generic for both kinds, like empty text. A leading number
  // is ignored only when a dash and a space follow it, so "12- Speakers" is generic and
  // "3-Speakers" is not.
  const Case cases[] = {
      {"  High   Definition\tAudio Device ", true, false},
      {"3- USB Audio Device", true, false},
      {"12- Speakers", true, false},
      {"Speakers", true, false},
      {"Microsoft Basic Display Adapter", false, true},
      {"UNKNOWN", true, true},
      {"", true, true},
      {"   ", true, true},
      {nullptr, true, true},
      {42, true, true},
      {"Realtek ALC897", false, false},
      {"NVIDIA GeForce RTX 3060", false, false},
      {"3-Speakers", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gearcensus::IsGenericDeviceName(c.value, gearcensus::DeviceKind::Audio), c.audio) << c.value.dump();
    EXPECT_EQ(gearcensus::IsGenericDeviceName(c.value, gearcensus::DeviceKind::Graphics), c.graphics)
        << c.value.dump();
  }
  // Names are lower-cased, trimmed, and have each run of white space made one space. The flag
  // drops the number prefix; "2- " keeps its "2-" because, once trimmed, it no longer has the
  // space that marks a prefix.
  EXPECT_EQ(gearcensus::NormaliseDeviceName("  A\t\tB \r\nC  ", false), "a b c");
  EXPECT_EQ(gearcensus::NormaliseDeviceName("2- Speakers", true), "speakers");
  EXPECT_EQ(gearcensus::NormaliseDeviceName("2- ", true), "2-");
}

// The order matters: the identity is copied first, then the model is set, and only then does the
// check on the model wipe the numbers.
TEST(DeviceIdentityTest, GenericModelLosesTheNumbers) {
  gearcensus::Document audio = gearcensus::AudioSection();
  gearcensus::CopyDeviceIdentity(audio, gearcensus::ParseHardwareId(R"(USB\VID_046D&PID_0A87&REV_0112&MI_00)"));
  audio["model"] = "USB Audio Device";
  gearcensus::ClearIdentityIfGeneric(audio, gearcensus::DeviceKind::Audio);
  for (const char* key : {"hardwareBus", "vendorId", "deviceId", "subsystemId", "revision", "interfaceId", "functionId"})
    EXPECT_TRUE(audio[key].is_null()) << key;

  gearcensus::Document gpu = gearcensus::GpuSection();
  gpu["model"] = "NVIDIA GeForce RTX 3060";
  gpu["vendorId"] = 4318;
  gearcensus::ClearIdentityIfGeneric(gpu, gearcensus::DeviceKind::Graphics);
  EXPECT_EQ(gpu["vendorId"], 4318);
  // A section without the key is treated like one with a generic name, so the vendor id that
  // survived the first call is now cleared.
  gpu.erase("model");
  gearcensus::ClearIdentityIfGeneric(gpu, gearcensus::DeviceKind::Graphics);
  EXPECT_TRUE(gpu["vendorId"].is_null());
}

// Finds the present device at this position in its class, or 0 when there are fewer. The DEVINST
// names the device node itself, so it stays usable after the set is destroyed.
DEVINST Locate(const GUID& classGuid, size_t index) {
  HDEVINFO set = SetupDiGetClassDevsW(&classGuid, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  const bool found = SetupDiEnumDeviceInfo(set, static_cast<DWORD>(index), &data);
  SetupDiDestroyDeviceInfoList(set);
  return found ? data.DevInst : 0;
}

// The three nodes cover one bus each, and the same three id layouts as the parser cases above.
TEST(DeviceIdentityTest, NodesOfAVirtualMachine) {
  MachineTree tree;
  AddStandardDevices(tree);
  const DEVINST gpu = Locate(GUID_DEVCLASS_DISPLAY, 0);
  const DEVINST codec = Locate(GUID_DEVCLASS_MEDIA, 0);
  const DEVINST headset = Locate(GUID_DEVCLASS_MEDIA, 1);
  ASSERT_TRUE(gpu && codec && headset);
  EXPECT_EQ(gearcensus::BestHardwareIdentity(gpu).dump(),
            R"({"hardwareBus":"pci","vendorId":4318,"deviceId":9476,"subsystemId":2280919107,"revision":161})");
  EXPECT_EQ(gearcensus::BestHardwareIdentity(codec).dump(),
            R"({"hardwareBus":"hdaudio","functionId":1,"vendorId":4332,"deviceId":2199,"subsystemId":272861007,"revision":4097})");
  // Four fields against three: the id with the revision wins.
  EXPECT_EQ(gearcensus::BestHardwareIdentity(headset).dump(),
            R"({"hardwareBus":"usb","vendorId":1133,"deviceId":2695,"revision":274,"interfaceId":0})");
  // Starting from an empty object shows exactly which keys the call adds, and in which order.
  gearcensus::Document details = gearcensus::Document::object();
  gearcensus::ReadDriverDetails(headset, details);
  EXPECT_EQ(details.dump(),
            R"({"driverDeviceName":"Logitech G35 Headset","driverProvider":"snd_usb_audio","driverVersion":"6.1.0-test"})");
}

}  // namespace
