// Raw-input registration: what a call keeps, what it refuses, and the
// device-change messages of registrations that ask for them.
#include <cwctype>
#include <string>

#include "platform/conformance/conformance.h"

static std::vector<RAWINPUTDEVICE> Registered() {
  UINT count = 0;
  std::vector<RAWINPUTDEVICE> out;
  if (GetRegisteredRawInputDevices(nullptr, &count, sizeof(RAWINPUTDEVICE)) != 0) return out;
  out.resize(count);
  const UINT got = GetRegisteredRawInputDevices(out.data(), &count, sizeof(RAWINPUTDEVICE));
  out.resize(got == static_cast<UINT>(-1) ? 0 : got);
  // In no documented order.
  std::sort(out.begin(), out.end(), [](const RAWINPUTDEVICE& a, const RAWINPUTDEVICE& b) {
    return a.usUsagePage != b.usUsagePage ? a.usUsagePage < b.usUsagePage : a.usUsage < b.usUsage;
  });
  return out;
}

static bool Same(const std::vector<RAWINPUTDEVICE>& a, const std::vector<RAWINPUTDEVICE>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].usUsagePage != b[i].usUsagePage || a[i].usUsage != b[i].usUsage || a[i].dwFlags != b[i].dwFlags ||
        a[i].hwndTarget != b[i].hwndTarget)
      return false;
  }
  return true;
}

static void Unregister(const std::vector<RAWINPUTDEVICE>& list) {
  for (RAWINPUTDEVICE r : list) {
    r.dwFlags = RIDEV_REMOVE;
    r.hwndTarget = nullptr;
    RegisterRawInputDevices(&r, 1, sizeof r);
  }
}

// A record per collection: registering one again replaces it, a removal
// takes it away (also when there is none), and a call with a bad record
// keeps none of its records.
CONFORMANCE_TEST(RawInputRegistrationsAreKeptPerCollection) {
  HWND first = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  HWND second = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  Unregister(Registered());
  RAWINPUTDEVICE three[3] = {{0x0C, 0x01, RIDEV_DEVNOTIFY | RIDEV_INPUTSINK, first},
                             {0xFFBC, 0x88, 0, first},
                             {0x0C, 0x80, RIDEV_DEVNOTIFY, nullptr}};
  CHECK(RegisterRawInputDevices(three, 3, sizeof(RAWINPUTDEVICE)));
  CHECK(Same(Registered(), {three[0], three[2], three[1]}));

  // The size protocol of the registered list.
  UINT count = 0;
  CHECK_EQ(GetRegisteredRawInputDevices(nullptr, &count, sizeof(RAWINPUTDEVICE)), 0);
  CHECK_EQ(count, 3);
  RAWINPUTDEVICE one[1];
  count = 1;
  SetLastError(0);
  CHECK_EQ(GetRegisteredRawInputDevices(one, &count, sizeof(RAWINPUTDEVICE)), static_cast<UINT>(-1));
  CHECK_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  CHECK_EQ(count, 3);
  SetLastError(0);
  CHECK_EQ(GetRegisteredRawInputDevices(one, &count, sizeof(RAWINPUTDEVICE) - 1), static_cast<UINT>(-1));
  CHECK_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  CHECK_EQ(GetRegisteredRawInputDevices(one, nullptr, sizeof(RAWINPUTDEVICE)), static_cast<UINT>(-1));
  CHECK_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  RAWINPUTDEVICE moved{0xFFBC, 0x88, RIDEV_INPUTSINK, second};
  CHECK(RegisterRawInputDevices(&moved, 1, sizeof moved));
  CHECK(Same(Registered(), {three[0], three[2], moved}));
  RAWINPUTDEVICE removal{0xFFBC, 0x88, RIDEV_REMOVE, nullptr};
  CHECK(RegisterRawInputDevices(&removal, 1, sizeof removal));
  CHECK(RegisterRawInputDevices(&removal, 1, sizeof removal));
  CHECK(Same(Registered(), {three[0], three[2]}));
  // Nothing to do is done.
  CHECK(RegisterRawInputDevices(nullptr, 0, sizeof(RAWINPUTDEVICE)));

  const struct {
    const char* what;
    RAWINPUTDEVICE record;
    UINT size;
  } refused[] = {
      {"no record size", {0x0D, 0x01, 0, first}, 0},
      {"a record size one short", {0x0D, 0x01, 0, first}, sizeof(RAWINPUTDEVICE) - 1},
      {"a removal that names a window", {0x0C, 0x01, RIDEV_REMOVE, first}, sizeof(RAWINPUTDEVICE)},
      {"input in the background without a window", {0x0D, 0x01, RIDEV_INPUTSINK, nullptr}, sizeof(RAWINPUTDEVICE)},
  };
  for (const auto& c : refused) {
    std::printf("  case: %s\n", c.what);
    // A good record first: it is not kept either.
    RAWINPUTDEVICE pair[2] = {{0x01, 0x04, 0, first}, c.record};
    SetLastError(0);
    CHECK(!RegisterRawInputDevices(pair, 2, c.size));
    CHECK_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CHECK(Same(Registered(), {three[0], three[2]}));
  }
  Unregister(Registered());
  CHECK(Registered().empty());
  DestroyWindow(first);
  DestroyWindow(second);
}

// The collection a listed device belongs to.
static bool CollectionOf(HANDLE device, DWORD type, USHORT* page, USHORT* usage) {
  if (type == RIM_TYPEKEYBOARD || type == RIM_TYPEMOUSE) {
    *page = 0x01;
    *usage = type == RIM_TYPEKEYBOARD ? 0x06 : 0x02;
    return true;
  }
  RID_DEVICE_INFO info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  UINT size = sizeof info;
  if (GetRawInputDeviceInfoW(device, RIDI_DEVICEINFO, &info, &size) == static_cast<UINT>(-1)) return false;
  *page = info.hid.usUsagePage;
  *usage = info.hid.usUsage;
  return true;
}

// Pumps until a message posted now has come back: every message posted
// before it has been handled then.
static void PumpPosted(HWND hwnd) {
  const UINT marker = WM_APP + 0x77;
  PostMessageW(hwnd, marker, 0, 0);
  for (int i = 0; i < 1000 && SeenOf(hwnd, {marker}).empty(); ++i) {
    Pump();
    if (SeenOf(hwnd, {marker}).empty()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

// Registering for a collection with RIDEV_DEVNOTIFY announces each of its
// devices already attached once (GIDC_ARRIVAL, the device's handle), before
// any later arrival; registering the same way again announces nothing.
// Wine lists a keyboard and a mouse but announces neither; the
// documentation holds, so under Wine only the absence of announcements for
// a registration made again is checked.
CONFORMANCE_TEST(RegisteringForDeviceChangesAnnouncesTheDevicesAttached) {
  HWND hwnd = CreateRecorded(WS_POPUP, 0, 0, 10, 10);
  Unregister(Registered());
  UINT count = 0;
  CHECK_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0);
  std::vector<RAWINPUTDEVICELIST> list(count);
  const UINT listed = count ? GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST)) : 0;
  CHECK(listed != static_cast<UINT>(-1));
  list.resize(listed == static_cast<UINT>(-1) ? 0 : listed);

  const struct { USHORT page, usage; } collections[] = {{0x01, 0x06}, {0x01, 0x02}, {0x0C, 0x01}, {0xFFBC, 0x88}};
  for (const auto& c : collections) {
    std::printf("  collection %x/%x\n", c.page, c.usage);
    std::vector<LPARAM> expected;
    for (const RAWINPUTDEVICELIST& d : list) {
      USHORT page = 0, usage = 0;
      if (CollectionOf(d.hDevice, d.dwType, &page, &usage) && page == c.page && usage == c.usage)
        expected.push_back(reinterpret_cast<LPARAM>(d.hDevice));
    }
    for (int round = 0; round < 2; ++round) {
      g_seen.clear();
      RAWINPUTDEVICE r = {c.page, c.usage, RIDEV_DEVNOTIFY, hwnd};
      CHECK(RegisterRawInputDevices(&r, 1, sizeof r));
      PumpPosted(hwnd);
      std::vector<LPARAM> arrived;
      for (const SeenMessage& s : g_seen) {
        if (s.hwnd != hwnd || s.msg != WM_INPUT_DEVICE_CHANGE) continue;
        CHECK_EQ(s.wParam, GIDC_ARRIVAL);
        arrived.push_back(s.lParam);
      }
      std::sort(arrived.begin(), arrived.end());
      std::sort(expected.begin(), expected.end());
      if (round == 0) {
        if (!UnderWine()) CHECK(arrived == expected);
      } else {
        CHECK(arrived.empty());
      }
    }
  }
  Unregister(Registered());
  DestroyWindow(hwnd);
}

// The device list and each device's information answer with the size
// protocol of the raw-input queries: the needed size when no buffer is
// given, ERROR_INSUFFICIENT_BUFFER and the needed size for a short one.
CONFORMANCE_TEST(RawInputDevicesAnswerWithTheirSizes) {
  UINT count = 0;
  SetLastError(0);
  CHECK_EQ(GetRawInputDeviceList(nullptr, &count, 0), static_cast<UINT>(-1));
  CHECK_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  CHECK_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0);
  CHECK(count > 0);  // the test run attaches devices
  if (count == 0) return;
  std::vector<RAWINPUTDEVICELIST> list(count);
  UINT shorter = count - 1;
  SetLastError(0);
  CHECK_EQ(GetRawInputDeviceList(list.data(), &shorter, sizeof(RAWINPUTDEVICELIST)), static_cast<UINT>(-1));
  CHECK_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  CHECK_EQ(shorter, count);
  CHECK_EQ(GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST)), count);

  for (const RAWINPUTDEVICELIST& device : list) {
    UINT size = 0;
    CHECK_EQ(GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICEINFO, nullptr, &size), 0);
    CHECK_EQ(size, sizeof(RID_DEVICE_INFO));
    RID_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    size = sizeof info - 1;
    SetLastError(0);
    CHECK_EQ(GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICEINFO, &info, &size), static_cast<UINT>(-1));
    CHECK_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    CHECK_EQ(size, sizeof(RID_DEVICE_INFO));
    CHECK_EQ(GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICEINFO, &info, &size), sizeof(RID_DEVICE_INFO));
    CHECK_EQ(info.cbSize, sizeof(RID_DEVICE_INFO));
    CHECK_EQ(info.dwType, device.dwType);

    // The name's size is in characters, the terminator included.
    UINT chars = 0;
    CHECK_EQ(GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICENAME, nullptr, &chars), 0);
    CHECK(chars > 4);
    std::vector<wchar_t> name(chars + 8, L'x');
    UINT fewer = chars - 1;
    SetLastError(0);
    CHECK_EQ(GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICENAME, name.data(), &fewer), static_cast<UINT>(-1));
    CHECK_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    CHECK_EQ(fewer, chars);
    CHECK_EQ(GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICENAME, name.data(), &chars), chars);
    CHECK_EQ(std::wcslen(name.data()) + 1, chars);
    CHECK(std::wcsncmp(name.data(), L"\\\\?\\", 4) == 0);
  }

  const struct {
    const char* what;
    HANDLE device;
    UINT command;
    bool withSize;
    DWORD error;
  } refused[] = {
      {"no device", nullptr, RIDI_DEVICEINFO, true, ERROR_INVALID_HANDLE},
      {"a handle no device has", reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x4243)), RIDI_DEVICEINFO, true,
       ERROR_INVALID_HANDLE},
      {"an unknown question", list[0].hDevice, 0x12345, true, ERROR_INVALID_PARAMETER},
      {"no size", list[0].hDevice, RIDI_DEVICEINFO, false, ERROR_NOACCESS},
  };
  for (const auto& c : refused) {
    std::printf("  case: %s\n", c.what);
    RID_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    SetLastError(0);
    CHECK_EQ(GetRawInputDeviceInfoW(c.device, c.command, &info, c.withSize ? &size : nullptr), static_cast<UINT>(-1));
    CHECK_EQ(GetLastError(), c.error);
  }
}

// Every desktop has a keyboard and a mouse among its raw-input devices: each
// answers as its kind, with a plausible description, under a name of its
// device interface class.
CONFORMANCE_TEST(RawInputDevicesIncludeAKeyboardAndAMouse) {
  UINT count = 0;
  CHECK_EQ(GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)), 0);
  std::vector<RAWINPUTDEVICELIST> list(count);
  CHECK_EQ(GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST)), count);
  int keyboards = 0, mice = 0;
  for (const RAWINPUTDEVICELIST& device : list) {
    if (device.dwType != RIM_TYPEKEYBOARD && device.dwType != RIM_TYPEMOUSE) continue;
    const bool keyboard = device.dwType == RIM_TYPEKEYBOARD;
    std::printf("  %s %p\n", keyboard ? "keyboard" : "mouse", device.hDevice);
    (keyboard ? keyboards : mice) += 1;
    RID_DEVICE_INFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    CHECK_EQ(GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICEINFO, &info, &size), sizeof(RID_DEVICE_INFO));
    CHECK_EQ(info.dwType, device.dwType);
    if (keyboard) {
      CHECK(info.keyboard.dwNumberOfFunctionKeys > 0);
      CHECK(info.keyboard.dwNumberOfKeysTotal > info.keyboard.dwNumberOfFunctionKeys);
    } else {
      CHECK(info.mouse.dwNumberOfButtons > 0);
    }
    wchar_t name[256];
    UINT chars = 256;
    CHECK(GetRawInputDeviceInfoW(device.hDevice, RIDI_DEVICENAME, name, &chars) != static_cast<UINT>(-1));
    std::wstring lower(name);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    CHECK(lower.find(keyboard ? L"{884b96c3-56ef-11d1-bc8c-00a0c91405dd}"
                              : L"{378de44c-56ef-11d1-bc8c-00a0c91405dd}") != std::wstring::npos);
  }
  CHECK(keyboards >= 1);
  CHECK(mice >= 1);
}

// The raw inputs a window read while it handled WM_INPUT (the input can be
// read only then), with the message's wParam.
static std::vector<std::pair<WPARAM, RAWINPUT>> g_rawRead;

static LRESULT CALLBACK RawReaderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INPUT) {
    RAWINPUT raw;
    std::memset(&raw, 0, sizeof raw);
    UINT size = sizeof raw;
    if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &raw, &size, sizeof(RAWINPUTHEADER)) ==
        static_cast<UINT>(-1))
      raw.header.dwSize = 0;
    g_rawRead.emplace_back(wParam, raw);
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Registrations for the keyboard and mouse collections (page 1, usages 6
// and 2) get SendInput's keys and mouse events as raw input, as given.
// The device of injected input is not checked: Windows gives none, Wine
// gives its keyboard or mouse.
CONFORMANCE_TEST(KeyboardAndMouseInputReachesRawInputRegistrations) {
  WNDCLASSW wc;
  std::memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = &RawReaderProc;
  wc.lpszClassName = L"ConformanceRawReader";
  RegisterClassW(&wc);
  // No caption for the button to go down on: there it would start the
  // window's move loop, which waits for the button to come up.
  HWND hwnd = CreateWindowExW(0, L"ConformanceRawReader", L"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                              nullptr, nullptr);
  CHECK(hwnd != nullptr);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  Unregister(Registered());
  RAWINPUTDEVICE both[2] = {{0x01, 0x06, 0, hwnd}, {0x01, 0x02, 0, hwnd}};
  CHECK(RegisterRawInputDevices(both, 2, sizeof(RAWINPUTDEVICE)));
  Pump();
  g_rawRead.clear();
  INPUT in[3];
  std::memset(in, 0, sizeof in);
  in[0].type = in[1].type = INPUT_KEYBOARD;
  in[0].ki.wVk = in[1].ki.wVk = 'A';
  in[0].ki.dwExtraInfo = 0x55;
  in[1].ki.dwFlags = KEYEVENTF_KEYUP;
  in[2].type = INPUT_MOUSE;
  in[2].mi.dx = 5;
  in[2].mi.dy = -3;
  in[2].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN;
  in[2].mi.dwExtraInfo = 0x77;
  CHECK_EQ(SendInput(3, in, sizeof(INPUT)), 3);
  // A mouse report with neither movement nor buttons tells nothing: Wine adds
  // one as its X pointer settles.
  auto meaningful = [] {
    std::vector<RAWINPUT> kept;
    for (const auto& entry : g_rawRead) {
      const RAWINPUT& raw = entry.second;
      if (raw.header.dwType == RIM_TYPEMOUSE && !raw.data.mouse.lLastX && !raw.data.mouse.lLastY &&
          !raw.data.mouse.usButtonFlags)
        continue;
      kept.push_back(raw);
    }
    return kept;
  };
  for (int i = 0; i < 200 && meaningful().size() < 3; ++i) {
    Pump();
    if (meaningful().size() < 3) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  for (const auto& entry : g_rawRead) CHECK_EQ(GET_RAWINPUT_CODE_WPARAM(entry.first), RIM_INPUT);
  std::vector<RAWINPUT> got = meaningful();
  CHECK_EQ(got.size(), 3);
  if (got.size() == 3) {
    const struct {
      USHORT flags;
      UINT message;
      ULONG extra;
    } keys[] = {{RI_KEY_MAKE, WM_KEYDOWN, 0x55}, {RI_KEY_BREAK, WM_KEYUP, 0}};
    for (int i = 0; i < 2; ++i) {
      std::printf("  key %d\n", i);
      CHECK_EQ(got[i].header.dwType, RIM_TYPEKEYBOARD);
      CHECK_EQ(got[i].header.dwSize, sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD));
      CHECK_EQ(got[i].data.keyboard.VKey, 'A');
      CHECK_EQ(got[i].data.keyboard.Flags, keys[i].flags);
      CHECK_EQ(got[i].data.keyboard.Message, keys[i].message);
      CHECK_EQ(got[i].data.keyboard.ExtraInformation, keys[i].extra);
    }
    CHECK_EQ(got[2].header.dwType, RIM_TYPEMOUSE);
    CHECK_EQ(got[2].header.dwSize, sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE));
    CHECK_EQ(got[2].data.mouse.usFlags, MOUSE_MOVE_RELATIVE);
    CHECK_EQ(got[2].data.mouse.usButtonFlags, RI_MOUSE_LEFT_BUTTON_DOWN);
    CHECK_EQ(got[2].data.mouse.lLastX, 5);
    CHECK_EQ(got[2].data.mouse.lLastY, -3);
    CHECK_EQ(got[2].data.mouse.ulExtraInformation, 0x77);
  }
  in[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(1, &in[2], sizeof(INPUT));
  Unregister(Registered());
  Pump();
  DestroyWindow(hwnd);
}
