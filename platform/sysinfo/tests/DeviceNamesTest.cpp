/*
 * Checks the device names against three sources: small database files named by the environment
 * variables, lspci on the running machine, and text handed straight to DeviceNameDatabase. The
 * free functions keep their databases for the life of the process, so the first test sets the
 * variables before its first lookup. The last test builds a new database for each layout and
 * shares no state with the others.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "platform/sysinfo/DeviceNames.h"
#include "platform/testing/TestEnvironment.h"

using namespace qmv::platform::machine;

// The databases are read once per process: the small ones in a process of
// their own, so that the other tests read the machine's.
TEST(DeviceNamesTest, NamesFromSmallDatabases) {
  QMV_TEST_IN_OWN_PROCESS();
  const std::string folder = std::getenv("TMPDIR");
  // The temporary stream is destroyed at the end of the statement, so the file is flushed and
  // closed before a lookup opens it.
  std::ofstream(folder + "/pci.ids") << "# a comment\n"
                                        "1234  Vendor One\n"
                                        "\t0001  Device A\n"
                                        "\t\tabcd 0002  Subsystem B of A\n"
                                        "\t0002  Device B  [with brackets]\n"
                                        "abcd  Vendor Two\n"
                                        "C 00  Unclassified device\n"
                                        "\t00  Non-VGA unclassified device\n"
                                        "ffff  Not a vendor after the classes\n";
  std::ofstream(folder + "/usb.ids") << "046d  Logitech, Inc.\n"
                                        "\t0a44  Headset H390 (USB)\n"
                                        "\t\t01  an interface\n"
                                        "C 00  (Defined at Interface level)\n";
  setenv("QMV_PCI_IDS", (folder + "/pci.ids").c_str(), 1);
  setenv("QMV_USB_IDS", (folder + "/usb.ids").c_str(), 1);
  EXPECT_EQ(PciVendorName(0x1234), "Vendor One");
  EXPECT_EQ(PciVendorName(0xABCD), "Vendor Two");
  // The line for ffff follows "C 00", where reading stops.
  EXPECT_EQ(PciVendorName(0xFFFF), "");
  EXPECT_EQ(PciDeviceName(0x1234, 0x0001), "Device A");
  EXPECT_EQ(PciDeviceName(0x1234, 0x0002), "Device B  [with brackets]");
  // Device 0001 exists only under vendor 1234; the key includes the vendor, so the same id under
  // another one finds nothing.
  EXPECT_EQ(PciDeviceName(0xABCD, 0x0001), "");
  EXPECT_EQ(PciSubsystemName(0x1234, 0x0001, 0xABCD, 0x0002), "Subsystem B of A");
  EXPECT_EQ(PciSubsystemName(0x1234, 0x0001, 0x1234, 0x0001), "Device A");  // the device itself
  // With no entry of its own and ids that differ from the device's, the subsystem stays unnamed.
  EXPECT_EQ(PciSubsystemName(0x1234, 0x0001, 0xABCD, 0x0003), "");
  EXPECT_EQ(UsbVendorName(0x046D), "Logitech, Inc.");
  EXPECT_EQ(UsbProductName(0x046D, 0x0A44), "Headset H390 (USB)");
  // The interface line with id 01 must not be taken for a product.
  EXPECT_EQ(UsbProductName(0x046D, 0x0001), "");
}

// This machine's PCI devices as lspci names them.
TEST(DeviceNamesTest, ThisMachineAsLspciNamesIt) {
  // The -vmm option prints one block for each device and -nn adds the numeric ids. popen succeeds
  // even when lspci is missing, because the shell itself starts; the text is then empty and the
  // test is skipped.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen("LC_ALL=C lspci -vmmnn 2>/dev/null", "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string text;
  char line[1024];
  while (fgets(line, sizeof(line), pipe.get())) text += line;
  // Blocks of "Key:\tName [id]" lines.
  std::istringstream blocks(text + "\n");
  std::map<std::string, std::pair<std::string, unsigned>> fields;
  int compared = 0;
  // Compares one finished block with our lookups. Blocks without both a vendor and a device are
  // passed over and not counted.
  auto check = [&] {
    if (!fields.count("Vendor") || !fields.count("Device")) return;
    const auto [vendorName, vendor] = fields["Vendor"];
    const auto [deviceName, device] = fields["Device"];
    EXPECT_EQ(PciVendorName(static_cast<uint16_t>(vendor)), vendorName);
    // lspci says "Device" for a device the database does not name.
    const std::string ours = PciDeviceName(static_cast<uint16_t>(vendor), static_cast<uint16_t>(device));
    EXPECT_EQ(ours.empty() ? "Device" : ours, deviceName) << vendor << ":" << device;
    if (fields.count("SVendor") && fields.count("SDevice")) {
      const auto [subName, sub] = fields["SDevice"];
      const std::string ourSub =
          PciSubsystemName(static_cast<uint16_t>(vendor), static_cast<uint16_t>(device),
                           static_cast<uint16_t>(fields["SVendor"].second), static_cast<uint16_t>(sub));
      EXPECT_EQ(ourSub.empty() ? "Device" : ourSub, subName);
    }
    ++compared;
  };
  std::string row;
  while (std::getline(blocks, row)) {
    // The newline added to the text gives the last block a closing blank line too. A further blank
    // line finds `fields` empty, and check returns at once.
    if (row.empty()) {
      check();
      fields.clear();
      continue;
    }
    const auto colon = row.find(":\t");
    // Searched from the right because names may hold brackets themselves: in "Device B [with
    // brackets] [0002]" only the last pair is the id. Rows without an id, such as the slot, are
    // skipped.
    const auto open = row.rfind(" [");
    if (colon == std::string::npos || open == std::string::npos || open < colon) continue;
    // For "Vendor:\tVendor One [1234]" the colon is at 6 and the bracket's blank at 18, so the
    // name is the 10 characters from 8. strtoul stops at the closing bracket.
    fields[row.substr(0, colon)] = {row.substr(colon + 2, open - colon - 2),
                                    static_cast<unsigned>(std::strtoul(row.c_str() + open + 2, nullptr, 16))};
  }
  if (compared == 0) GTEST_SKIP() << "lspci lists no devices here";
}

// Text in hand is read as the files are, in either layout.
TEST(DeviceNamesTest, ADatabaseReadFromText) {
  // Carriage returns must not end up in the names. The malformed lines must add nothing: "zz01" is
  // not hex, "0001 00" has a second id that is too short, and "12345" ends the vendor above it, so
  // device 0003 has no vendor to go under.
  const std::string text =
      "1234  Vendor One\r\n"
      "\t0001  Device A\r\n"
      "\t\tabcd 0002  Subsystem B of A\r\n"
      "\tzz01  not a device\n"
      "\t\t0001 00  short subsystem line\n"
      "12345 Not a vendor: five digits\n"
      "\t0003  Under no vendor\n"
      "abcd\tVendor Two\n"
      "C 00  Unclassified device\n"
      "ffff  Not a vendor after the classes\n";
  // Both layouts must give the same vendors and devices; only the subsystem level differs.
  for (const bool pci : {true, false}) {
    SCOPED_TRACE(pci ? "pci" : "usb");
    std::istringstream in(text);
    const DeviceNameDatabase db(in, pci);
    struct Case {
      uint16_t vendor, device;
      const char* name;
    } const devices[] = {{0x1234, 0x0001, "Device A"}, {0x1234, 0x0003, ""}, {0xABCD, 0x0001, ""}};
    for (const Case& c : devices) EXPECT_EQ(db.DeviceName(c.vendor, c.device), c.name) << c.device;
    EXPECT_EQ(db.VendorName(0x1234), "Vendor One");
    EXPECT_EQ(db.VendorName(0xABCD), "Vendor Two");
    EXPECT_EQ(db.VendorName(0xFFFF), "");
    // Only PCI has a subsystem level, and not the device itself.
    EXPECT_EQ(db.SubsystemName(0x1234, 0x0001, 0xABCD, 0x0002), pci ? "Subsystem B of A" : "");
    // The fallback to the device's name belongs to PciSubsystemName; the class reports only
    // entries that were listed.
    EXPECT_EQ(db.SubsystemName(0x1234, 0x0001, 0x1234, 0x0001), "");
  }
  // An empty stream ends the read loop at once, and even id 0 then has no name.
  std::istringstream empty;
  EXPECT_EQ(DeviceNameDatabase(empty, true).VendorName(0), "");
}
