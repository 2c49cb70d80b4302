// Input delivered to the window manager as a display delivers it, and the
// helpers tests use to drive windows. All of it goes the way SendInput does:
// low-level hooks, routing by position, capture and focus, the queues.
#pragma once

#include <string>

#include "platform/user/winuser.h"

namespace qmv::platform::user {

// A key press or release. `vk` 0 takes the key from `scan`; `unicode` types
// that character (VK_PACKET). `injected` marks it for low-level hooks as
// SendInput's input is marked. False when a low-level hook swallowed it.
bool InjectKey(UINT vk, UINT scan, bool up, bool extended, bool injected, ULONG_PTR extra, WCHAR unicode);
// Mouse input with SendInput's MOUSEEVENTF_ flags and meaning of dx, dy, data.
bool InjectMouse(LONG dx, LONG dy, DWORD data, DWORD flags, bool injected, ULONG_PTR extra);

// Test helpers on top of SendInput.
void MoveMouseTo(POINT screen);
// Presses and releases a button (0 left, 1 right, 2 middle) at a screen point.
void ClickAt(POINT screen, int button = 0);
// The screen point of a client point of a window.
POINT ClientPointToScreen(HWND hwnd, int x, int y);
void PressKey(UINT vk);
void TypeText(const std::wstring& text);

// HID devices for raw input: a virtual device with its ids and top-level
// collection, and a report it sends (delivered as WM_INPUT to the windows
// registered for its usage page and usage). QMV_VIRTUAL_HID lists devices a
// process starts with: "vendor:product:usagepage:usage" in hexadecimal,
// separated by ';'. Windows registered with RIDEV_DEVNOTIFY get
// WM_INPUT_DEVICE_CHANGE: GIDC_ARRIVAL for the devices attached when they
// register, then GIDC_ARRIVAL and GIDC_REMOVAL as devices come and go.
// The system's hidraw devices are made the same way (HidRaw.h). Besides
// them the raw-input device list always holds the desktop's keyboard and
// mouse, whose input (InjectKey, InjectMouse, SendInput) goes as WM_INPUT
// to the registrations of page 1 usages 6 and 2; they cannot be removed.
HANDLE AddVirtualHidDevice(DWORD vendorId, DWORD productId, USHORT usagePage, USHORT usage);
void RemoveVirtualHidDevice(HANDLE device);
// False when the device is unknown or nobody takes its input.
bool SendHidReport(HANDLE device, const BYTE* report, DWORD size);

}  // namespace qmv::platform::user
