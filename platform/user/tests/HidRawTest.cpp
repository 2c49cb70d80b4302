// HID devices read from hidraw nodes: report descriptors, and reports that
// reach the registered window as raw input. The nodes are stand-ins (a
// socket pair keeps each report apart, as a hidraw node does, and the
// device's ioctl answers come from a table); a receiver made through
// /dev/uhid is read where the kernel offers one.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <linux/uhid.h>
#include <sys/socket.h>
#include <unistd.h>
// The kernel's input headers name their switch count as the window manager
// names its last show command.
#undef SW_MAX

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/HidRaw.h"
#include "platform/user/tests/HidRawStandIn.h"
#include "platform/user/winuser.h"

namespace {

using qmv::platform::user::HidCollection;
using qmv::platform::user::HidRawAccess;
using qmv::platform::user::ParseHidReportDescriptor;
using qmv::testing::PumpUntil;
using qmv::testing::StandInFolder;

// A consumer-control receiver: report 1, one 16-bit usage.
const std::vector<BYTE> kConsumerControl = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15,
                                            0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03,
                                            0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0};
// A vendor collection without report ids: four bytes in, two out.
const std::vector<BYTE> kVendorNoIds = {0x06, 0xBC, 0xFF, 0x09, 0x88, 0xA1, 0x01, 0x75, 0x08,
                                        0x95, 0x04, 0x81, 0x02, 0x95, 0x02, 0x91, 0x02, 0xC0};

// Each table row is one descriptor with the result the parser should give. The expected inputBits
// map goes from report id to the bits of input in that report, with key 0 where the descriptor has
// no ids.
TEST(HidDescriptors, CollectionsUsagesAndInputReportLengths) {
  // A keyboard (report 1, 8 bytes) and a consumer control (report 2, 2 bytes)
  // in one descriptor, with a physical collection nested in the second.
  const std::vector<BYTE> keyboardAndConsumer = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95,
                                                 0x08, 0x81, 0x00, 0xC0, 0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85,
                                                 0x02, 0xA1, 0x00, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0, 0xC0};
  // A usage that names its own page; a long item before it is passed over.
  const std::vector<BYTE> extendedUsage = {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x05, 0x01, 0x0B, 0x01, 0x00, 0x0C,
                                           0x00, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x03, 0x81, 0x00, 0xC0};
  // Push keeps the report size for after the pop.
  const std::vector<BYTE> pushAndPop = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0xA4, 0x75,
                                        0x01, 0x95, 0x08, 0x81, 0x00, 0xB4, 0x95, 0x02, 0x81, 0x00, 0xC0};
  // The first 21 bytes end on the 0x95 prefix, whose data byte is gone. The report id item at
  // offset 6 has been read by then, so ids are expected, but the input item never comes and the
  // collection has no lengths.
  std::vector<BYTE> truncated(kConsumerControl.begin(), kConsumerControl.begin() + 21);  // inside the count item
  std::vector<BYTE> popWithoutPush = kVendorNoIds;
  // Offset 7 is just after the collection opens and before its report size. The collection is
  // therefore still expected in the result, without any input bits.
  popWithoutPush.insert(popWithoutPush.begin() + 7, 0xB4);
  // 0xFFFFFFFF bits of 0xFFFFFFFF reports: more than any report holds.
  const std::vector<BYTE> huge = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x00, 0x95, 0x01, 0x81, 0x00, 0xC0};
  // The 8-bit input after the zero id must not be counted under key 0, where it would look like a
  // report of a device without ids.
  const std::vector<BYTE> reportIdZero = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x00,
                                          0x75, 0x08, 0x95, 0x01, 0x81, 0x00, 0xC0};
  // More top-level collections than any device has: the first ones are read.
  std::vector<BYTE> manyCollections = {0x05, 0x0C};
  // Each round adds a usage, an opening and an end. The usage page stands once at the front
  // because it is a global item and carries over, while a usage is local and is used up by the
  // collection it names.
  for (int i = 0; i < 70; ++i) manyCollections.insert(manyCollections.end(), {0x09, 0x01, 0xA1, 0x01, 0xC0});
  // What each of the collections kept from manyCollections should look like: the page and usage
  // are read, and no input was declared.
  const HidCollection empty{0x0C, 0x01, {}};
  // The name goes into the trace of a failure; the other fields are compared one by one with the
  // parser's result.
  struct Case {
    const char* what;
    std::vector<BYTE> descriptor;
    bool reportIds;
    std::vector<HidCollection> collections;
  };
  // The lengths are size times count, summed for each report. Two collections: 8 x 8 = 64 bits for
  // report 1 and 16 x 1 = 16 for report 2, the nested collection counting towards its top-level
  // one. Push and pop: 1 x 8 bits, then the restored size 8 x 2, make 24. Extended usage:
  // 0x000C0001 carries page 0x0C, which wins over the page 1 set before it, and 8 x 3 bits follow.
  const Case cases[] = {
      {"consumer control", kConsumerControl, true, {{0x0C, 0x01, {{1, 16}}}}},
      {"no report ids; output reports not counted", kVendorNoIds, false, {{0xFFBC, 0x88, {{0, 32}}}}},
      {"two collections", keyboardAndConsumer, true, {{0x01, 0x06, {{1, 64}}}, {0x0C, 0x01, {{2, 16}}}}},
      {"extended usage after a long item", extendedUsage, false, {{0x0C, 0x01, {{0, 24}}}}},
      {"push and pop", pushAndPop, false, {{0xFF00, 0x01, {{0, 24}}}}},
      {"cut inside an item", truncated, true, {{0x0C, 0x01, {}}}},
      {"pop without push ends the reading", popWithoutPush, false, {{0xFFBC, 0x88, {}}}},
      {"a report too long to be one", huge, false, {{0x0C, 0x01, {}}}},
      {"report id 0 is not an id", reportIdZero, false, {{0x0C, 0x01, {}}}},
      {"nothing", {}, false, {}},
      {"seventy collections", manyCollections, false, std::vector<HidCollection>(64, empty)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = ParseHidReportDescriptor(c.descriptor.data(), c.descriptor.size());
    EXPECT_EQ(parsed.reportIds, c.reportIds);
    // Stops this test on a different count, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(parsed.collections.size(), c.collections.size());
    for (size_t i = 0; i < c.collections.size(); ++i) {
      EXPECT_EQ(parsed.collections[i].usagePage, c.collections[i].usagePage) << i;
      EXPECT_EQ(parsed.collections[i].usage, c.collections[i].usage) << i;
      EXPECT_EQ(parsed.collections[i].inputBits, c.collections[i].inputBits) << i;
    }
  }
}

// A window that keeps the raw input it gets and the devices it hears of.
struct InputWindow {
  // These lists are static because the window procedure has no object to write to, so all windows
  // of this type share them. An entry is empty when the input could not be read.
  static inline std::vector<std::vector<BYTE>> reports;  // the report bytes of each WM_INPUT
  // Gets an entry only when the input's data was read, so it can be shorter than reports.
  static inline std::vector<DWORD> types;
  // The message's wParam (arrival or removal) and the device handle from its lParam.
  static inline std::vector<std::pair<WPARAM, HANDLE>> changes;
  // Runs parallel to changes: ChangesHere uses one index for both, so clear the two together
  // before relying on it.
  static inline std::vector<HWND> changedWindows;  // the window of each change
  // Lies in the range above WM_APP, which the system leaves to applications, so no system message
  // can be taken for it.
  static constexpr UINT kMarker = WM_APP + 0x51;
  static inline std::vector<HWND> markers;

  // Only records, then hands the message on. The tests read the lists after pumping messages.
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INPUT) {
      UINT size = 0;
      const auto input = reinterpret_cast<HRAWINPUT>(lParam);
      std::vector<BYTE> data;
      // The call without a buffer returns 0 and gives the size needed; the second returns the
      // bytes copied. If that differs from the size, the data is dropped so that nothing half read
      // is looked at below.
      if (GetRawInputData(input, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) == 0 && size > 0) {
        data.resize(size);
        if (GetRawInputData(input, RID_INPUT, data.data(), &size, sizeof(RAWINPUTHEADER)) != size) data.clear();
      }
      std::vector<BYTE> report;
      // The fixed fields before bRawData have to be there before dwSizeHid and dwCount can be
      // read.
      if (data.size() >= offsetof(RAWINPUT, data.hid.bRawData)) {
        const auto* raw = reinterpret_cast<const RAWINPUT*>(data.data());
        types.push_back(raw->header.dwType);
        const BYTE* bytes = raw->data.hid.bRawData;
        // A message can carry several reports of equal size back to back, so the length is size
        // times count. One consumer-control report gives 3 x 1 bytes.
        report.assign(bytes, bytes + raw->data.hid.dwSizeHid * raw->data.hid.dwCount);
      }
      // Pushed even when empty, so that a failed read shows up as a wrong entry in the comparisons
      // instead of as a missing message.
      reports.push_back(report);
    }
    if (msg == WM_INPUT_DEVICE_CHANGE) {
      changes.emplace_back(wParam, reinterpret_cast<HANDLE>(lParam));
      changedWindows.push_back(hwnd);
    }
    if (msg == kMarker) markers.push_back(hwnd);
    // WM_INPUT has to reach the default procedure too, which does the system's cleanup for it.
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  InputWindow() {
    // The class is registered once for the process and its atom kept, because registering the same
    // name a second time fails.
    static const ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &Proc;
      wc.lpszClassName = L"QmvHidRawInputWindow";
      return RegisterClassW(&wc);
    }();
    // The window is created without WS_VISIBLE, so it never needs to be in the foreground;
    // Register asks for background input for that reason.
    hwnd = CreateWindowExW(0, MAKEINTATOM(atom), L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                           nullptr);
    // Drops what earlier tests left in the shared lists. A second window clears them for the first
    // as well, so create all windows before anything is to be recorded.
    reports.clear();
    types.clear();
    changes.clear();
    changedWindows.clear();
    markers.clear();
  }
  // Handles every message posted to the window so far.
  void HandlePosted() const {
    // The marker is queued behind the messages already posted, and posted messages come out in
    // order. Once this window's marker has been seen, the earlier ones have been handled, which
    // lets a test show that nothing came without waiting for a timeout.
    markers.clear();
    ASSERT_TRUE(PostMessageW(hwnd, kMarker, 0, 0));
    ASSERT_TRUE(PumpUntil([&] { return std::find(markers.begin(), markers.end(), hwnd) != markers.end(); }));
  }
  // The devices announced to this window, in handle order.
  std::vector<std::pair<WPARAM, HANDLE>> ChangesHere() const {
    std::vector<std::pair<WPARAM, HANDLE>> out;
    for (size_t i = 0; i < changes.size(); ++i) {
      if (changedWindows[i] == hwnd) out.push_back(changes[i]);
    }
    // Pairs compare by code first and then by handle. ArrivalsOf sorts the same way, so the order
    // of the announcements does not matter to a comparison.
    std::sort(out.begin(), out.end());
    return out;
  }
  ~InputWindow() { DestroyWindow(hwnd); }
  // Registers for a collection, to hear of input in the background and of
  // devices coming and going.
  void Register(USHORT page, USHORT usage) {
    // Both flags matter: RIDEV_INPUTSINK brings reports while another window is in front, and
    // RIDEV_DEVNOTIFY brings WM_INPUT_DEVICE_CHANGE.
    RAWINPUTDEVICE r{page, usage, RIDEV_INPUTSINK | RIDEV_DEVNOTIFY, hwnd};
    ASSERT_TRUE(RegisterRawInputDevices(&r, 1, sizeof r));
    // Reached only when the registration succeeded, because ASSERT_TRUE leaves the method
    // otherwise; Unregister then withdraws just what was granted.
    registered.push_back(r);
  }
  void Unregister() {
    for (RAWINPUTDEVICE r : registered) {
      // A removal must name no target window, or the call is refused. The loop works on copies, so
      // the kept records stay as they were registered.
      r.dwFlags = RIDEV_REMOVE;
      r.hwndTarget = nullptr;
      RegisterRawInputDevices(&r, 1, sizeof r);
    }
  }
  HWND hwnd;
  std::vector<RAWINPUTDEVICE> registered;
};

// The HID devices listed now, with their ids and collections.
std::vector<std::pair<HANDLE, RID_DEVICE_INFO_HID>> HidDevices() {
  UINT count = 0;
  std::vector<std::pair<HANDLE, RID_DEVICE_INFO_HID>> out;
  // With no buffer the call only gives the count. On any failure here or below the result is an
  // empty list, which FindDevice turns into null.
  if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) != 0) return out;
  std::vector<RAWINPUTDEVICELIST> list(count);
  const UINT listed = GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST));
  if (listed == static_cast<UINT>(-1)) return out;
  // Goes by the number actually filled in, not by the count asked for before, as a device may have
  // gone between the two calls.
  for (UINT i = 0; i < listed; ++i) {
    RID_DEVICE_INFO info{};
    // The structure's size has to be set before the call, which checks it.
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    // Mice and keyboards are passed over, and so is a device whose details can no longer be had.
    if (list[i].dwType == RIM_TYPEHID &&
        GetRawInputDeviceInfoW(list[i].hDevice, RIDI_DEVICEINFO, &info, &size) == sizeof info)
      out.emplace_back(list[i].hDevice, info.hid);
  }
  return out;
}

// Gives the first match, or null if there is none. The tests use null both for a device not there
// yet and for one that has gone, so it can serve as the condition of PumpUntil.
HANDLE FindDevice(USHORT vendor, USHORT product, USHORT page) {
  for (const auto& [handle, hid] : HidDevices()) {
    if (hid.dwVendorId == vendor && hid.dwProductId == product && hid.usUsagePage == page) return handle;
  }
  return nullptr;
}

// Follows reports from node to window, then has devices come and go while the folder is being
// watched.
TEST(HidRaw, ReportsOfTheNodesReachTheRegisteredWindow) {
  InputWindow window;
  StandInFolder nodes;
  nodes.Add("hidraw0", {0x8086, 0x0001, kConsumerControl});
  nodes.Add("hidraw1", {0x0471, 0x0617, kVendorNoIds});
  // Its ioctl answers are as good as those of the others; only its file name keeps it from being
  // read.
  nodes.Add("notahidnode", {0x1111, 0x2222, kConsumerControl});
  nodes.Watch();
  // Ids above 0x7FFF come through whole.
  ASSERT_NE(FindDevice(0x8086, 0x0001, 0x0C), nullptr);
  // Looked up without pumping first: the nodes present when Watch is called must be listed by the
  // time it returns.
  ASSERT_NE(FindDevice(0x0471, 0x0617, 0xFFBC), nullptr);
  EXPECT_EQ(FindDevice(0x1111, 0x2222, 0x0C), nullptr);
  window.Register(0x0C, 0x01);
  window.Register(0xFFBC, 0x88);

  const struct {
    const char* what;
    const char* node;
    std::vector<BYTE> sent;
    std::vector<BYTE> delivered;  // empty: nothing
  } cases[] = {
      {"a consumer-control report", "hidraw0", {0x01, 0xCD, 0x00}, {0x01, 0xCD, 0x00}},
      {"a short report", "hidraw0", {0x01, 0xCD}, {}},
      {"a longer one is cut to its length", "hidraw0", {0x01, 0xE9, 0x00, 0x7F}, {0x01, 0xE9, 0x00}},
      {"an id the descriptor has not", "hidraw0", {0x07, 0xCD, 0x00}, {}},
      {"without report ids the id is 0", "hidraw1", {0x11, 0x22, 0x33, 0x44}, {0x00, 0x11, 0x22, 0x33, 0x44}},
      {"a short one without ids", "hidraw1", {0x11, 0x22, 0x33}, {}},
  };
  // A good report of the same node after each shows the one before has been
  // read (nodes are read in no particular order).
  const std::map<std::string, std::pair<std::vector<BYTE>, std::vector<BYTE>>> good = {
      {"hidraw0", {{0x01, 0xB5, 0x00}, {0x01, 0xB5, 0x00}}},
      {"hidraw1", {{0xAA, 0xBB, 0xCC, 0xDD}, {0x00, 0xAA, 0xBB, 0xCC, 0xDD}}}};
  // Lengths follow from the descriptors. Report 1 is an id byte plus 16 bits, 3 bytes in all, so 2
  // bytes are dropped and 4 are cut to 3. The vendor device sends 32 bits, 4 bytes, which arrive
  // as 5 with a 0 put in front.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InputWindow::reports.clear();
    nodes.Send(c.node, c.sent);
    const auto& [sent, delivered] = good.at(c.node);
    nodes.Send(c.node, sent);
    // Waits for the good report to be the latest, then the whole list is compared. After a dropped
    // report the list holds the good one alone; after a delivered one it holds both in order.
    ASSERT_TRUE(PumpUntil([&] { return !InputWindow::reports.empty() && InputWindow::reports.back() == delivered; }));
    std::vector<std::vector<BYTE>> expected;
    if (!c.delivered.empty()) expected.push_back(c.delivered);
    expected.push_back(delivered);
    EXPECT_EQ(InputWindow::reports, expected);
  }
  // Compares with a list of the same length, so it says that every recorded type is HID whatever
  // their number.
  EXPECT_EQ(InputWindow::types, std::vector<DWORD>(InputWindow::types.size(), RIM_TYPEHID));

  // A node that comes later is read; one that goes, or whose device goes, is not.
  InputWindow::changes.clear();
  // Add puts the ioctl answers in the table before it creates the file, so the node can be opened
  // as soon as the reader sees it.
  nodes.Add("hidraw2", {0x045E, 0x0002, kConsumerControl});
  ASSERT_TRUE(PumpUntil([] { return !InputWindow::changes.empty(); }));
  // The handle is looked up after the announcement, as the device has none to find before it is
  // listed.
  HANDLE arrived = FindDevice(0x045E, 0x0002, 0x0C);
  ASSERT_NE(arrived, nullptr);
  EXPECT_EQ(InputWindow::changes.front(), std::make_pair(WPARAM{GIDC_ARRIVAL}, arrived));
  InputWindow::reports.clear();
  nodes.Send("hidraw2", {0x01, 0xCD, 0x00});
  ASSERT_TRUE(PumpUntil([] { return !InputWindow::reports.empty(); }));
  EXPECT_EQ(InputWindow::reports.front(), (std::vector<BYTE>{0x01, 0xCD, 0x00}));

  // Taken while the devices are still listed; afterwards FindDevice gives null, and the removal
  // messages are recognised by these handles.
  HANDLE unplugged = FindDevice(0x8086, 0x0001, 0x0C);
  HANDLE deleted = FindDevice(0x0471, 0x0617, 0xFFBC);
  InputWindow::changes.clear();
  // Two ways of going: here the device's end closes while the node file stays, and next the file
  // goes while the socket pair stays open.
  nodes.Unplug("hidraw0");
  std::filesystem::remove(nodes.folder / "hidraw1");
  // The two removals may come in either order, so each is searched for below instead of compared
  // by position.
  ASSERT_TRUE(PumpUntil([] { return InputWindow::changes.size() >= 2; }));
  EXPECT_EQ(FindDevice(0x8086, 0x0001, 0x0C), nullptr);
  EXPECT_EQ(FindDevice(0x0471, 0x0617, 0xFFBC), nullptr);
  for (HANDLE gone : {unplugged, deleted}) {
    EXPECT_NE(
        std::find(InputWindow::changes.begin(), InputWindow::changes.end(), std::make_pair(WPARAM{GIDC_REMOVAL}, gone)),
        InputWindow::changes.end());
  }
  EXPECT_NE(FindDevice(0x045E, 0x0002, 0x0C), nullptr);
  window.Unregister();
}

// The arrivals a window registered now for a collection should hear of:
// one for each device of the collection listed, in handle order.
std::vector<std::pair<WPARAM, HANDLE>> ArrivalsOf(std::initializer_list<std::pair<USHORT, USHORT>> collections) {
  // Built from the devices listed, not from the test's own nodes, so another listed device of the
  // same collection would be expected too.
  std::vector<std::pair<WPARAM, HANDLE>> out;
  for (const auto& [handle, hid] : HidDevices()) {
    for (const auto& [page, usage] : collections) {
      if (hid.usUsagePage == page && hid.usUsage == usage) out.emplace_back(GIDC_ARRIVAL, handle);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Two windows are needed because a collection is registered to one window at a time, and a step
// moves it from one to the other.
TEST(HidRaw, DevicesAttachedAtRegistrationAreAnnouncedOnce) {
  InputWindow first;
  InputWindow second;
  StandInFolder nodes;
  nodes.Add("hidraw0", {0x8086, 0x0001, kConsumerControl});
  nodes.Add("hidraw1", {0x045E, 0x0002, kConsumerControl});
  nodes.Add("hidraw2", {0x0471, 0x0617, kVendorNoIds});
  nodes.Watch();
  const HANDLE consumers[] = {FindDevice(0x8086, 0x0001, 0x0C), FindDevice(0x045E, 0x0002, 0x0C)};
  const HANDLE receiver = FindDevice(0x0471, 0x0617, 0xFFBC);
  ASSERT_NE(consumers[0], nullptr);
  ASSERT_NE(consumers[1], nullptr);
  ASSERT_NE(receiver, nullptr);
  const auto consumerArrivals = ArrivalsOf({{0x0C, 0x01}});
  // Makes sure the expected list really holds the test's devices; otherwise two empty lists could
  // agree in the steps below.
  for (HANDLE h : consumers) {
    EXPECT_NE(std::find(consumerArrivals.begin(), consumerArrivals.end(), std::make_pair(WPARAM{GIDC_ARRIVAL}, h)),
              consumerArrivals.end());
  }
  const auto bothArrivals = ArrivalsOf({{0x0C, 0x01}, {0xFFBC, 0x88}});
  using Changes = std::vector<std::pair<WPARAM, HANDLE>>;
  const HWND a = first.hwnd, b = second.hwnd;
  // Each step starts from the registrations the one before left, so their order counts. Arrivals
  // are due when a window begins to ask for changes: repeating the request gives none, while
  // dropping RIDEV_DEVNOTIFY in "input only" makes the next request announce them all again.
  const struct {
    const char* what;
    std::vector<RAWINPUTDEVICE> records;
    Changes toFirst, toSecond;
  } steps[] = {
      {"a first registration asking for changes",
       {{0x0C, 0x01, RIDEV_DEVNOTIFY | RIDEV_INPUTSINK, a}},
       consumerArrivals,
       {}},
      {"the same registration again", {{0x0C, 0x01, RIDEV_DEVNOTIFY | RIDEV_INPUTSINK, a}}, {}, {}},
      {"input only", {{0x0C, 0x01, RIDEV_INPUTSINK, a}}, {}, {}},
      {"changes asked for again", {{0x0C, 0x01, RIDEV_DEVNOTIFY, a}}, consumerArrivals, {}},
      {"another window takes the collection", {{0x0C, 0x01, RIDEV_DEVNOTIFY, b}}, {}, consumerArrivals},
      {"a collection no device has", {{0x0C, 0x80, RIDEV_DEVNOTIFY, a}}, {}, {}},
      {"a collection without asking for changes", {{0xFFBC, 0x88, RIDEV_INPUTSINK, b}}, {}, {}},
      {"two collections at once",
       {{0xFFBC, 0x88, RIDEV_DEVNOTIFY, a}, {0x0C, 0x01, RIDEV_DEVNOTIFY | RIDEV_INPUTSINK, a}},
       bothArrivals,
       {}},
      {"a removal", {{0x0C, 0x01, RIDEV_REMOVE, nullptr}}, {}, {}},
      {"a refused call", {{0x0C, 0x01, RIDEV_DEVNOTIFY, a}, {0x0C, 0x80, RIDEV_INPUTSINK, nullptr}}, {}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    InputWindow::changes.clear();
    InputWindow::changedWindows.clear();
    // The result is not checked, as the last step is meant to fail. One of its two records has
    // RIDEV_INPUTSINK without a window, and the valid one beside it must then announce nothing
    // either.
    RegisterRawInputDevices(step.records.data(), static_cast<UINT>(step.records.size()), sizeof(RAWINPUTDEVICE));
    // Both queues are emptied before either window is checked, so an announcement to the wrong
    // window is seen as well.
    first.HandlePosted();
    second.HandlePosted();
    EXPECT_EQ(first.ChangesHere(), step.toFirst);
    EXPECT_EQ(second.ChangesHere(), step.toSecond);
  }
  // Each announced device answers for itself.
  for (const auto& [code, handle] : bothArrivals) {
    RID_DEVICE_INFO info{};
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    ASSERT_EQ(GetRawInputDeviceInfoW(handle, RIDI_DEVICEINFO, &info, &size), static_cast<UINT>(sizeof info));
    EXPECT_TRUE((info.hid.usUsagePage == 0x0C && info.hid.usUsage == 0x01) ||
                (info.hid.usUsagePage == 0xFFBC && info.hid.usUsage == 0x88));
  }

  // A device attached later is announced once, as is one that goes.
  InputWindow::changes.clear();
  InputWindow::changedWindows.clear();
  // The first window still holds the vendor collection with RIDEV_DEVNOTIFY from the step with two
  // collections, so it is the one to hear of this device.
  nodes.Add("hidraw3", {0x1209, 0x0003, kVendorNoIds});
  ASSERT_TRUE(PumpUntil([] { return !InputWindow::changes.empty(); }));
  // Has to come before the unplugging, after which the handle can no longer be looked up.
  const HANDLE later = FindDevice(0x1209, 0x0003, 0xFFBC);
  ASSERT_NE(later, nullptr);
  nodes.Unplug("hidraw3");
  ASSERT_TRUE(PumpUntil([] { return InputWindow::changes.size() >= 2; }));
  // Brings in whatever is still queued after the first two changes, so that a second announcement
  // of either kind would fail the exact comparison.
  first.HandlePosted();
  EXPECT_EQ(InputWindow::changes, (Changes{{GIDC_ARRIVAL, later}, {GIDC_REMOVAL, later}}));
  EXPECT_EQ(InputWindow::changedWindows, (std::vector<HWND>{a, a}));
  // The collections the steps left registered; 0x0C/0x01 was already removed by one of them.
  RAWINPUTDEVICE left[] = {{0x0C, 0x80, RIDEV_REMOVE, nullptr}, {0xFFBC, 0x88, RIDEV_REMOVE, nullptr}};
  RegisterRawInputDevices(left, 2, sizeof(RAWINPUTDEVICE));
}

// The kernel's own path: a receiver made through /dev/uhid appears as a
// hidraw node, and its reports reach the window.
TEST(HidRaw, AReceiverMadeThroughUhidIsRead) {
  // Opening it usually takes special rights, so the test is skipped, not failed, where that does
  // not work.
  const int uhid = open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (uhid < 0)
    GTEST_SKIP() << "/dev/uhid cannot be opened (" << strerror(errno)
                 << "): no virtual receiver here; the stand-in nodes cover the reader";
  InputWindow window;
  // Watching begins before the device exists, so the reader has to notice a node that comes later.
  qmv::platform::user::WatchHidRawDevices("/dev", qmv::platform::user::SystemHidRawAccess());
  uhid_event event{};
  event.type = UHID_CREATE2;
  strcpy(reinterpret_cast<char*>(event.u.create2.name), "QMV test receiver");
  event.u.create2.rd_size = static_cast<__u16>(kConsumerControl.size());
  event.u.create2.bus = 3;
  event.u.create2.vendor = 0x1209;
  event.u.create2.product = 0x7A51;
  memcpy(event.u.create2.rd_data, kConsumerControl.data(), kConsumerControl.size());
  ASSERT_EQ(write(uhid, &event, sizeof event), static_cast<ssize_t>(sizeof event));
  HANDLE device = nullptr;
  // The node appears some time after the write returns, so the device is polled for, and its
  // handle kept, before the window registers.
  ASSERT_TRUE(PumpUntil([&] { return (device = FindDevice(0x1209, 0x7A51, 0x0C)) != nullptr; }));
  window.Register(0x0C, 0x01);

  // The event's payload is a union, so it is emptied before reuse; the creation data would
  // otherwise remain in the input event.
  event = uhid_event{};
  event.type = UHID_INPUT2;
  const BYTE report[] = {0x01, 0xCD, 0x00};
  event.u.input2.size = sizeof report;
  memcpy(event.u.input2.data, report, sizeof report);
  ASSERT_EQ(write(uhid, &event, sizeof event), static_cast<ssize_t>(sizeof event));
  ASSERT_TRUE(PumpUntil([] { return !InputWindow::reports.empty(); }));
  EXPECT_EQ(InputWindow::reports.front(), (std::vector<BYTE>{0x01, 0xCD, 0x00}));

  event = uhid_event{};
  event.type = UHID_DESTROY;
  ASSERT_EQ(write(uhid, &event, sizeof event), static_cast<ssize_t>(sizeof event));
  // An EXPECT, not an ASSERT, so that the closing and unregistering below happen even if the
  // device stays listed.
  EXPECT_TRUE(PumpUntil([] { return FindDevice(0x1209, 0x7A51, 0x0C) == nullptr; }));
  close(uhid);
  window.Unregister();
  // The other tests leave this to StandInFolder's destructor; there is no such folder here.
  qmv::platform::user::StopWatchingHidRawDevices();
}

}  // namespace
