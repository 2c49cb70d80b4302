// The audio probe over virtual endpoints joined to a virtual machine's
// audio devices.
#include "survey/gearcensus/AudioProbe.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"
#include "platform/devices/setupapi.h"
#include "platform/devices/tests/VirtualDevices.h"

using namespace qmv::platform::devices::testing;

namespace {

// The instance ids of the media devices: the HD Audio codec, then the USB
// headset's interface.
std::vector<std::string> AudioMediaNodes() {
  std::vector<std::string> ids;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA data{};
  // SetupAPI uses the size field to check the structure's version and refuses the call if it is
  // not set.
  data.cbSize = sizeof data;
  // The enumeration returns false past the last device, which ends the loop. The order of the ids
  // is the enumeration order, and the tests rely on it to tell codec from headset.
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    wchar_t id[200];
    if (SetupDiGetDeviceInstanceIdW(set, &data, id, 200, nullptr)) ids.push_back(qmv::platform::WideToUtf8(id));
  }
  SetupDiDestroyDeviceInfoList(set);
  return ids;
}

// The tests create and query audio endpoints through COM, so each one runs between a matching
// CoInitializeEx and CoUninitialize on its own thread.
class AudioProbeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

// Joins endpoints to devices by instance id. Two endpoints share the headset's node to show that
// identity and driver come from the device while type and transport can differ; the last one names
// no node and so gets neither identity nor driver details.
TEST_F(AudioProbeTest, EndpointsOnTheirAdapters) {
  MachineTree tree;
  AddStandardDevices(tree);
  const auto nodes = AudioMediaNodes();
  ASSERT_EQ(nodes.size(), 2u);
  const std::string codec = nodes[0], headset = nodes[1];
  // The node ids are taken from the enumeration above, so the text stays right if the instance ids
  // of the standard devices change.
  ASSERT_EQ(qmv::platform::audio::AddVirtualEndpoints(
                "[endpoint]\nid = probe.headset\nform_factor = 5\nadapter = Logitech G35 Headset\n"
                "adapter_node = " + headset + "\n"
                "[endpoint]\nid = probe.spdif\nform_factor = 8\nadapter = Logitech G35 Headset\n"
                "adapter_node = " + headset + "\n"
                "[endpoint]\nid = probe.hda\nform_factor = 1\nchannels = 6\nadapter = High Definition Audio Device\n"
                "adapter_node = " + codec + "\n"
                "[endpoint]\nid = probe.loose\nform_factor = 3\nadapter = Loose Adapter\n"),
            S_OK);
  struct Case {
    const wchar_t* id;
    std::string expected;
  };
  // Identity numbers are the hex ids in decimal: 0x046D is 1133, 0x0A87 is 2695 and 0x0112 is 274.
  // Form factors 5 and 3 both give headphones, 1 gives speakers, and 8 gives digital with
  // transport spdif even though the bus is usb. The masks have one bit per channel: 3 for two
  // channels, 63 for six. An id that matches no endpoint gives the untouched defaults.
  const Case cases[] = {
      {L"probe.headset",
       R"({"hardwareBus":"usb","vendorId":1133,"deviceId":2695,"subsystemId":null,"revision":274,"interfaceId":0,)"
       R"("functionId":null,"model":"Logitech G35 Headset","driverDeviceName":"Logitech G35 Headset",)"
       R"("driverProvider":"snd_usb_audio","driverVersion":"6.1.0-test","endpointType":"headphones","transport":"usb",)"
       R"("channels":2,"speakerMask":3,"probeStatus":"ok"})"},
      {L"probe.spdif",
       R"({"hardwareBus":"usb","vendorId":1133,"deviceId":2695,"subsystemId":null,"revision":274,"interfaceId":0,)"
       R"("functionId":null,"model":"Logitech G35 Headset","driverDeviceName":"Logitech G35 Headset",)"
       R"("driverProvider":"snd_usb_audio","driverVersion":"6.1.0-test","endpointType":"digital","transport":"spdif",)"
       R"("channels":2,"speakerMask":3,"probeStatus":"ok"})"},
      // A generic adapter name: driver details, but no identity.
      {L"probe.hda",
       R"({"hardwareBus":null,"vendorId":null,"deviceId":null,"subsystemId":null,"revision":null,"interfaceId":null,)"
       R"("functionId":null,"model":"High Definition Audio Device","driverDeviceName":"Realtek ALC897",)"
       R"("driverProvider":"snd_hda_codec_realtek","driverVersion":"6.1.0-test","endpointType":"speakers",)"
       R"("transport":"unknown","channels":6,"speakerMask":63,"probeStatus":"ok"})"},
      {L"probe.loose",
       R"({"hardwareBus":null,"vendorId":null,"deviceId":null,"subsystemId":null,"revision":null,"interfaceId":null,)"
       R"("functionId":null,"model":"Loose Adapter","driverDeviceName":null,"driverProvider":null,"driverVersion":null,)"
       R"("endpointType":"headphones","transport":"unknown","channels":2,"speakerMask":3,"probeStatus":"ok"})"},
      {L"probe.absent", gearcensus::AudioSection().dump()},
  };
  // Comparing whole dumps also fixes the order of the keys, not just their values.
  for (const Case& c : cases)
    EXPECT_EQ(gearcensus::ProbeAudioEndpoint(c.id).dump(), c.expected) << qmv::platform::WideToUtf8(c.id);
  // Without an id, the default endpoint for multimedia.
  ASSERT_EQ(qmv::platform::audio::SetDefaultAudioEndpoint(L"probe.spdif"), S_OK);
  // Only one of the endpoints added here has transport spdif, so this key alone shows that the
  // default was followed.
  EXPECT_EQ(gearcensus::ProbeAudioEndpoint(L"")["transport"], "spdif");
}

// The endpoints name no adapter node, so the results turn on the reported mix format alone.
TEST_F(AudioProbeTest, UnusualMixFormats) {
  MachineTree tree;
  ASSERT_EQ(qmv::platform::audio::AddVirtualEndpoints(
                "[endpoint]\nid = probe.plain\nchannels = 6\nmix_report = plain\n"
                "[endpoint]\nid = probe.zero\nchannels = 2\nmix_report = zero_channels\n"),
            S_OK);
  struct Case {
    const wchar_t* id;
    const char* channels;
    const char* mask;
    const char* status;
  };
  // Not extensible: no mask. No channels: no channel count and a failed
  // probe, yet the mask is kept.
  const Case cases[] = {{L"probe.plain", "6", "null", "\"ok\""}, {L"probe.zero", "null", "3", "\"failed\""}};
  // The expected columns are JSON text, which is why a string status carries its own quotes and a
  // missing number reads null.
  for (const Case& c : cases) {
    const gearcensus::Document audio = gearcensus::ProbeAudioEndpoint(c.id);
    EXPECT_EQ(audio["channels"].dump(), c.channels);
    EXPECT_EQ(audio["speakerMask"].dump(), c.mask);
    EXPECT_EQ(audio["probeStatus"].dump(), c.status);
  }
}

// With an empty adapter name and no endpoint name, the model falls back to the description. A
// missing form factor gives the type unknown but does not stop the channel count from being read.
TEST_F(AudioProbeTest, EndpointWithoutFormFactorOrNames) {
  MachineTree tree;
  ASSERT_EQ(qmv::platform::audio::AddVirtualEndpoints(
                "[endpoint]\nid = probe.bare\nadapter =\ndescription = Speakers\nomit = form_factor, name\n"),
            S_OK);
  const gearcensus::Document audio = gearcensus::ProbeAudioEndpoint(L"probe.bare");
  EXPECT_EQ(audio["model"], "Speakers");
  EXPECT_EQ(audio["endpointType"], "unknown");
  EXPECT_EQ(audio["channels"], 2);
}

}  // namespace
