// The graphics probe with fake capability testers on a virtual machine.
#include "survey/gearcensus/GraphicsProbe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/devices/setupapi.h"
#include "platform/devices/tests/VirtualDevices.h"
#include "platform/sysinfo/DeviceNames.h"
#include "platform/testing/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace qmv::platform::devices::testing;

namespace {

// A folder holding "Shadecheck.exe" that runs `body` (a shell script).
fs::path FakeTester(const std::string& name, const std::string& body) {
  const fs::path dir = qmv::testing::MakeTestDir("tester-" + name);
  const fs::path tester = dir / "Shadecheck.exe";
  // The temporary stream is destroyed at the end of the statement, so the script is complete and
  // closed before its permissions change and before a test runs it.
  std::ofstream(tester) << "#!/bin/sh\n" << body << "\n";
  // The owner's execute bit is what lets a script with a "#!" line be started like a program.
  fs::permissions(tester, fs::perms::owner_all);
  return dir;
}

// Single quotes make the shell take everything between them literally, except a single quote
// itself. That one closes the string, adds an escaped quote and opens the string again: it's
// becomes 'it'\''s'.
std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The JSON is printf's argument and not its format, so percent signs and backslashes in it come
// out unchanged and no newline is added.
std::string PrintJson(const nlohmann::json& value) { return "printf '%s' " + Quote(value.dump()); }

// Looked up by vendor and device id, so the expectations follow whatever names database is in use.
// In decimal the ids are 4318 and 9476, the numbers the documents below must show.
std::string GpuName() { return qmv::platform::machine::PciDeviceName(0x10de, 0x2504); }

// The cast to unsigned char matters: std::tolower is undefined for a negative value other than
// EOF, which a plain char above 0x7F may become.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Each case runs a real script and checks whether its output is accepted. Only a single JSON
// object whose "success" is the boolean true gets through; the text "true", an array or trailing
// words do not.
TEST(GraphicsProbeTest, TesterOutputs) {
  struct Case {
    const char* what;
    std::string body;
    bool result;
    uint32_t deadlineMs;
  };
  // Three bodies need care. The standard error case sends half of the object to each stream, so it
  // parses only if both arrive in order in one pipe. The 20000 spaces would be legal before JSON,
  // so the refusal there is about size. The last one prints a good answer but never exits, and
  // "exec" turns the shell itself into sleep, so no child is left when that process is ended.
  const Case cases[] = {
      {"success", PrintJson({{"success", true}, {"gpu", "X"}, {"d3d11", true}}), true, 8000},
      {"standard error goes to the same pipe",
       "printf '{\"success\":true,' >&2; printf '\"gpu\":\"X\"}'", true, 8000},
      {"success false", PrintJson({{"success", false}, {"gpu", "X"}}), false, 8000},
      {"success missing", PrintJson({{"gpu", "X"}}), false, 8000},
      {"success as text", PrintJson({{"success", "true"}, {"gpu", "X"}}), false, 8000},
      {"trailing text", PrintJson({{"success", true}}) + "; echo ' done'", false, 8000},
      {"no JSON", "echo hello", false, 8000},
      {"an array", "printf '[true]'", false, 8000},
      {"20000 bytes", "head -c 20000 /dev/zero | tr '\\0' ' '; printf '{\"success\":true}'", false, 8000},
      {"never ends", PrintJson({{"success", true}}) + "; exec sleep 600", false, 300},
  };
  for (const Case& c : cases) {
    const fs::path dir = FakeTester(c.what, c.body);
    const gearcensus::Document result = gearcensus::RunCapabilityTester(dir.wstring(), c.deadlineMs);
    // The rejected cases only have to give something that is not an object; the dump shows what
    // came back instead.
    EXPECT_EQ(result.is_object(), c.result) << c.what << ": " << result.dump();
    if (c.result) {
      EXPECT_EQ(result["gpu"], "X") << c.what;
    }
  }
  // A folder without the tester must give null exactly, and the call uses the default deadline.
  EXPECT_TRUE(gearcensus::RunCapabilityTester(qmv::testing::MakeTestDir("no-tester").wstring()).is_null());
}

// The sections are compared as dumped text, so the order of the members and every explicit null
// count as well as the values.
TEST(GraphicsProbeTest, SectionFromTesterAdapterAndDriver) {
  MachineTree tree;
  AddStandardDevices(tree);
  // With an empty name the expected texts would prove nothing about which adapter was matched.
  ASSERT_FALSE(GpuName().empty());
  // Default-constructed and not opened through OpenWmiConnection, so what the section holds must
  // come from the tester, the adapter and the driver.
  const gearcensus::WmiConnection noWmi;
  struct Case {
    const char* what;
    gearcensus::Document tester;
    std::string expected;
  };
  const std::string adapter = GpuName();
  // These are decimal forms of hexadecimal ids: 2280919107 is 0x87F41043, the subsystem's device
  // id in the high half and its vendor id in the low half, and 161 is 0xA1. The next test passes
  // the same ids to AddPci.
  const std::string withNumbers = R"("vendorId":4318,"deviceId":9476,"subsystemId":2280919107,"revision":161,)";
  const std::string driver = R"("driverProvider":"nouveau","driverVersion":"6.1.0-test","driverDate":null,)";
  // The first case shows that names match without regard to case and the adapter's spelling wins,
  // that the text "yes" counts as unknown (null), and that false stays false. The second loses the
  // capabilities but keeps the adapter's data. In the third the tester's name stands, and no other
  // adapter's numbers are borrowed for it.
  const Case cases[] = {
      {"tester names the adapter in other case",
       {{"success", true}, {"gpu", Lower(adapter)}, {"d3d11", true}, {"hevc10", "yes"}, {"av1", false}},
       R"({"model":")" + adapter + R"(","driverDeviceName":")" + adapter + "\"," + withNumbers + driver +
           R"("probeStatus":"ok","capabilities":{"d3d11":true,"dxva":null,"h264":null,"hevc":null,"hevc10":null,)"
           R"("av1":false,"vp9":null,"vp910":null,"vc1":null,"h264mvc":null,"cuvidPossible":null,"quickSyncPossible":null}})"},
      {"no tester result: the first hardware adapter",
       nullptr,
       R"({"model":")" + adapter + R"(","driverDeviceName":")" + adapter + "\"," + withNumbers + driver +
           R"("probeStatus":"failed","capabilities":{"d3d11":null,"dxva":null,"h264":null,"hevc":null,"hevc10":null,)"
           R"("av1":null,"vp9":null,"vp910":null,"vc1":null,"h264mvc":null,"cuvidPossible":null,"quickSyncPossible":null}})"},
      {"tester names a GPU no adapter reports",
       {{"success", true}, {"gpu", "Imaginary GPU 9000"}},
       R"({"model":"Imaginary GPU 9000","driverDeviceName":null,"vendorId":null,"deviceId":null,"subsystemId":null,)"
       R"("revision":null,"driverProvider":null,"driverVersion":null,"driverDate":null,"probeStatus":"ok",)"
       R"("capabilities":{"d3d11":null,"dxva":null,"h264":null,"hevc":null,"hevc10":null,)"
       R"("av1":null,"vp9":null,"vp910":null,"vc1":null,"h264mvc":null,"cuvidPossible":null,"quickSyncPossible":null}})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(gearcensus::ProbeGpuWith(noWmi, c.tester).dump(), c.expected) << c.what;
}

// The adapter has no driver here, so its name has to come over WMI, while the driver's own version
// and provider stay null.
TEST(GraphicsProbeTest, WithoutADriverWmiNamesTheController) {
  MachineTree tree;
  AddPci(tree, "0000:01:00.0", 0x10de, 0x2504, 0x1043, 0x87f4, 0xa1, 0x030000);  // no driver bound
  // COM has to be initialised on this thread before the WMI connection is opened.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    // The inner block ends the connection's lifetime before CoUninitialize runs; COM interfaces
    // must not be released after that call.
    const gearcensus::WmiConnection wmi = gearcensus::OpenWmiConnection();
    const gearcensus::Document gpu = gearcensus::ProbeGpuWith(wmi, nullptr);
    EXPECT_EQ(gpu["vendorId"], 4318);
    EXPECT_EQ(gpu["driverDeviceName"], GpuName());
    EXPECT_TRUE(gpu["driverVersion"].is_null());
    EXPECT_TRUE(gpu["driverProvider"].is_null());
  }
  CoUninitialize();
}

// The media devices' instance ids: the HD Audio codec, then the headset's
// USB interface.
std::vector<std::string> MediaNodes() {
  std::vector<std::string> ids;
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_MEDIA, nullptr, nullptr, DIGCF_PRESENT);
  SP_DEVINFO_DATA data{};
  // SetupAPI checks cbSize to learn the structure's version, so it must be set before the first
  // enumeration call.
  data.cbSize = sizeof data;
  // SetupDiEnumDeviceInfo returns FALSE once the index passes the last device, which ends the
  // loop.
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
    wchar_t id[200];
    if (SetupDiGetDeviceInstanceIdW(set, &data, id, 200, nullptr)) ids.push_back(qmv::platform::WideToUtf8(id));
  }
  SetupDiDestroyDeviceInfoList(set);
  return ids;
}

// The program copied beside a fake tester, on a virtual machine with a
// virtual audio endpoint: the document has the tester's capabilities, the
// adapter's and the headset's numbers, the generic names' numbers withheld,
// and no serial number or instance id anywhere.
TEST(GraphicsProbeTest, ProgramBesideAFakeTester) {
  MachineTree tree;
  AddStandardDevices(tree);
  // The arguments multiply out to the processor counts expected at the end: 2 x 4 = 8 physical
  // cores, and 8 x 2 = 16 logical processors.
  tree.Write("/proc/cpuinfo", qmv::platform::machine::testing::CpuInfo(2, 4, 2));
  const auto media = MediaNodes();
  // media[1] becomes the endpoint's adapter node below, so the test stops here if the list is not
  // exactly two long.
  ASSERT_EQ(media.size(), 2u);
  struct Case {
    const char* what;
    bool testerSucceeds;
    std::string gpuName;  // how the device names database names the GPU
    std::string adapter;
    // Holds JSON text as dump() writes it, so one column can express a number, a quoted string or
    // null.
    const char* gpuVendor;
    const char* audioBus;
  };
  // In the second case the tester still prints "d3d11": true, but with "success": false, so the
  // document must show null for it. Both names are generic there, and the GPU's vendor id and the
  // audio bus must be null too.
  const Case cases[] = {
      {"named devices", true, GpuName(), "Logitech G35 Headset", "4318", "\"usb\""},
      {"generic names", false, "Microsoft Basic Display Adapter", "USB Audio Device", "null", "null"},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path dir = FakeTester("program" + std::to_string(index++),
                                    PrintJson({{"success", c.testerSucceeds}, {"gpu", c.gpuName}, {"d3d11", true},
                                               {"h264", true}}));
    // The pci.ids layout is a vendor line followed by its device lines, each indented by one tab.
    // This entry decides what name the program finds for device 10de:2504.
    std::ofstream(dir / "pci.ids") << "10de  NVIDIA Corporation\n\t2504  " << c.gpuName << "\n";
    fs::copy_file(GEARCENSUS_PROGRAM, dir / "Gearcensus", fs::copy_options::overwrite_existing);
    std::ofstream(dir / "endpoints.txt") << "[endpoint]\nid = survey.headset\ndefault = 1\nform_factor = 5\n"
                                         << "adapter = " << c.adapter << "\nadapter_node = " << media[1] << "\n";
    const fs::path out = dir / "survey.json";
    // Variables set in front of a command apply to that command alone, so nothing has to be
    // restored in the test process.
    const std::string command = "QMV_AUDIO_ENDPOINTS=" + Quote((dir / "endpoints.txt").string()) +
                                " QMV_PCI_IDS=" + Quote((dir / "pci.ids").string()) + " " +
                                (dir / "Gearcensus").string() + " --collect --out " + Quote(out.string());
    const int status = std::system(command.c_str());
    // WEXITSTATUS means something only for a process that exited by itself, so a death by signal
    // is ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    ASSERT_EQ(WEXITSTATUS(status), 0) << c.what;
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json document = nlohmann::json::parse(text.str());
    EXPECT_EQ(document["gpu"]["capabilities"]["d3d11"].dump(), c.testerSucceeds ? "true" : "null") << c.what;
    EXPECT_EQ(document["gpu"]["model"], c.gpuName) << c.what;
    EXPECT_EQ(document["gpu"]["driverProvider"], "nouveau") << c.what;
    EXPECT_EQ(document["gpu"]["vendorId"].dump(), c.gpuVendor) << c.what;
    EXPECT_EQ(document["audio"]["hardwareBus"].dump(), c.audioBus) << c.what;
    EXPECT_EQ(document["audio"]["transport"], "usb") << c.what;
    EXPECT_EQ(document["audio"]["endpointType"], "headphones") << c.what;
    EXPECT_EQ(document["cpu"]["physicalCores"], 8) << c.what;
    EXPECT_EQ(document["cpu"]["logicalProcessors"], 16) << c.what;
    // The search runs over the raw file text, where JSON writes a backslash as two. The literal
    // "PCI\\\\" is PCI followed by two backslashes, which is how an instance id starting with PCI
    // and one backslash would appear.
    for (const char* secret : {"SN-0042XYZ", "survey.headset", "\\\\3&", "\\\\6&", "PCI\\\\", "USB\\\\", "MMDEVAPI"})
      EXPECT_EQ(text.str().find(secret), std::string::npos) << c.what << ": " << secret;
  }
}

}  // namespace
