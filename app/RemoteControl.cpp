/*
 * Turns remote-control input into command numbers by two paths that both search a binding table
 * and take the first match. Socket bytes go from OnReceive through the line splitter to OnCommand,
 * and a parsed line goes on to ExecuteCommand, which sends the command itself. For raw input,
 * RegisterRemoteInputDevices chooses a decoder, the decoder reduces a packet to a code, and
 * CommandOfRemoteCode finds its command. The client's state, address and window share one
 * recursive lock.
 */
#include "app/RemoteControl.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

constexpr int kReceiveSize = 255;
constexpr DWORD kReceiverVendor = 1137;
constexpr DWORD kReceiverProduct = 1559;

// A button name that is a command identifier: decimal digits only, 16 bits.
bool ReadCommandNumber(const CStringA& name, WORD* number) {
  // Five digits keep the sum at 99999 or less, far from overflow, so the 16-bit test below can
  // judge it: "65535" is accepted and "65536" refused.
  if (name.IsEmpty() || name.GetLength() > 5) return false;
  unsigned value = 0;
  for (int i = 0; i < name.GetLength(); ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 0xFFFF) return false;
  *number = static_cast<WORD>(value);
  return true;
}

// The whole raw input of a handle, or nothing.
std::vector<BYTE> ReadRawInput(HRAWINPUT input) {
  UINT size = 0;
  // Without a buffer the call only reports the size needed; the second call must then deliver
  // exactly that many bytes, or the packet is dropped.
  if (GetRawInputData(input, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0 || size == 0) return {};
  std::vector<BYTE> data(size);
  if (GetRawInputData(input, RID_INPUT, data.data(), &size, sizeof(RAWINPUTHEADER)) != size) return {};
  return data;
}

// The result points into `data` and lives no longer than that vector. Both the report size the
// packet declares and the bytes actually present must cover `minimumReport`, so a caller may read
// report bytes 0 to minimumReport - 1.
const RAWINPUT* AsRawHid(const std::vector<BYTE>& data, DWORD minimumReport) {
  const size_t header = offsetof(RAWINPUT, data.hid.bRawData);
  if (data.size() < header) return nullptr;
  const auto* raw = reinterpret_cast<const RAWINPUT*>(data.data());
  if (raw->header.dwType != RIM_TYPEHID || raw->data.hid.dwSizeHid < minimumReport) return nullptr;
  if (data.size() < header + minimumReport) return nullptr;
  return raw;
}

}  // namespace

CRemoteCtrlClient::CRemoteCtrlClient(const std::vector<wmcmd>* bindings) : m_bindings(bindings) {}

void CRemoteCtrlClient::SetHWND(CWnd* window) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_window = window;
}

int CRemoteCtrlClient::GetStatus() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_status;
}

CString CRemoteCtrlClient::GetAddress() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_address;
}

void CRemoteCtrlClient::Connect(const CString& address) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // A repeated request for the current address must not break a live or pending connection; after
  // a disconnect the same address connects again.
  if (m_status != kDisconnected && m_address == address) return;
  m_status = kConnecting;
  // Part of a line left over from the old connection must not join the first bytes of the new one.
  m_lines.Reset();
  Close();
  m_address = address;
  const int colon = address.Find(L':');
  CString host = colon < 0 ? address : address.Left(colon);
  host.TrimRight(L':');
  const UINT port = colon < 0 ? 0 : static_cast<UINT>(wcstoul(address.Mid(colon + 1).GetString(), nullptr, 10));
  // WSAEWOULDBLOCK is the normal answer of a non-blocking connect: the state stays kConnecting
  // until OnConnect reports the outcome.
  if (!Create(0, SOCK_STREAM, kAllEvents) || (!CAsyncSocket::Connect(host, port) && GetLastError() != WSAEWOULDBLOCK)) {
    m_status = kDisconnected;
  }
}

void CRemoteCtrlClient::Disconnect() {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (m_hSocket != INVALID_SOCKET) ShutDown(both);
  Close();
  m_status = kDisconnected;
}

void CRemoteCtrlClient::OnConnect(int errorCode) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_status = errorCode == 0 ? kConnected : kDisconnected;
}

void CRemoteCtrlClient::OnClose(int) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  // Just the state changes here; the socket is closed by the next Connect to be carried out or by
  // Disconnect.
  m_status = kDisconnected;
}

void CRemoteCtrlClient::OnReceive(int errorCode) {
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  if (errorCode != 0 || !m_window) return;
  char buffer[kReceiveSize];
  // One read per notification is enough, because bytes left in the socket after it raise another
  // one.
  const int received = Receive(buffer, kReceiveSize);
  if (received <= 0) return;
  // A receive may hold several lines or part of one: each whole line is one
  // command.
  for (const std::string& line : m_lines.Add(buffer, static_cast<size_t>(received))) OnCommand(line.c_str());
}

void CRemoteCtrlClient::ExecuteCommand(CStringA name, int repeat) {
  name.Trim();
  if (name.IsEmpty() || !m_bindings) return;
  name.Replace(' ', '_');
  WORD number = 0;
  const bool isNumber = ReadCommandNumber(name, &number);
  for (const wmcmd& binding : *m_bindings) {
    const int count = binding.remoteRepeatCount;
    // A count of 0 fires for the first press alone (repeat 0). A count of 4 fires at repeats 0, 4
    // and 8 and skips those between.
    const bool candidate = (repeat == 0 && count == 0) || (count > 0 && repeat % count == 0);
    if (!candidate) continue;
    if (binding.remoteName.CompareNoCase(name) == 0 || (isNumber && binding.cmd == number)) {
      // OnReceive already holds this lock when a received line leads here, which is why the mutex
      // has to be recursive.
      std::lock_guard<std::recursive_mutex> guard(m_lock);
      if (m_window) m_window->SendMessage(WM_COMMAND, binding.cmd, 0);
      return;
    }
  }
}

void CWinLircClient::OnCommand(const CStringA& text) {
  std::string button;
  int repeat = 0;
  if (ParseWinLircLine(std::string_view(text.GetString(), static_cast<size_t>(text.GetLength())), &button, &repeat))
    ExecuteCommand(button.c_str(), repeat);
}

UINT GetGenericRemoteCode(int, HRAWINPUT input) {
  const std::vector<BYTE> data = ReadRawInput(input);
  const RAWINPUT* raw = AsRawHid(data, 3);
  if (!raw) return 0;
  const BYTE* report = raw->data.hid.bRawData;
  // Report bytes 0x5C and 0x00 at places 1 and 2 give 0x1005C. The added bit 16 keeps a code from
  // being 0, which means no code, and apart from the small app-command numbers that bindings hold
  // in the same field.
  return 0x10000 | (static_cast<UINT>(report[2]) << 8) | report[1];
}

UINT GetReceiverRemoteCode(int, HRAWINPUT input) {
  const std::vector<BYTE> data = ReadRawInput(input);
  if (data.size() <= 21) return 0;
  const RAWINPUT* raw = AsRawHid(data, 22);
  if (!raw) return 0;
  const BYTE* report = raw->data.hid.bRawData;
  if (report[21] != 1) return 0;
  // The codes have the same form as those of GetGenericRemoteCode, so the same bindings serve
  // either decoder: button 10 gives 0x100B6. A button not listed gives 0.
  static constexpr struct {
    BYTE button;
    UINT code;
  } kButtons[] = {{2, 0x1005C},  {5, 0x1005B},  {10, 0x100B6}, {34, 0x1008D}, {38, 0x10048},
                  {51, 0x10209}, {54, 0x10046}, {69, 0x1005D}, {70, 0x1005E}, {74, 0x100B5}};
  for (const auto& b : kButtons) {
    if (b.button == report[20]) return b.code;
  }
  return 0;
}

UINT VirtualKeyOfAppCommand(UINT appCommand) {
  // Indexed by the app command: 8 gives 0xAD. Entries 0 and 15 are 0 and so take no hot key, as do
  // numbers above 18.
  static constexpr UINT kKeys[] = {0,    0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE,
                                   0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0,    0xB5, 0xB6, 0xB7};
  return appCommand < std::size(kKeys) ? kKeys[appCommand] : 0;
}

RemoteCodeDecoder RegisterRemoteInputDevices(HWND window, const std::vector<wmcmd>& bindings, bool useGlobalMedia,
                                             RemoteCodeDecoder current, RAWINPUTDEVICE* registered) {
  // The first entry is a default that a receiver found below replaces with its own usage page and
  // usage; the other two stay as they are.
  RAWINPUTDEVICE devices[3] = {{0xFFBC, 0x88, 0, window}, {0x0C, 0x01, 0, window}, {0x0C, 0x80, 0, window}};
  UINT count = 0;
  if (GetRawInputDeviceList(nullptr, &count, sizeof(RAWINPUTDEVICELIST)) != 0 || count == 0) return current;
  std::vector<RAWINPUTDEVICELIST> list(count);
  const UINT listed = GetRawInputDeviceList(list.data(), &count, sizeof(RAWINPUTDEVICELIST));
  if (listed == static_cast<UINT>(-1) || listed == 0) return current;
  RemoteCodeDecoder decoder = current;
  for (UINT i = 0; i < listed; ++i) {
    RID_DEVICE_INFO info{};
    // The structure's size has to be filled in before the call, or Windows refuses the query.
    info.cbSize = sizeof info;
    UINT size = sizeof info;
    if (GetRawInputDeviceInfoW(list[i].hDevice, RIDI_DEVICEINFO, &info, &size) == static_cast<UINT>(-1)) continue;
    if (info.dwType != RIM_TYPEHID || info.hid.dwVendorId != kReceiverVendor ||
        info.hid.dwProductId != kReceiverProduct)
      continue;
    devices[0].usUsagePage = info.hid.usUsagePage;
    devices[0].usUsage = info.hid.usUsage;
    decoder = &GetReceiverRemoteCode;
  }
  RegisterRawInputDevices(devices, 3, sizeof(RAWINPUTDEVICE));
  if (registered) std::copy(devices, devices + 3, registered);
  if (useGlobalMedia) {
    for (const wmcmd& binding : bindings) {
      if (const UINT key = VirtualKeyOfAppCommand(binding.appCommand))
        RegisterHotKey(window, static_cast<int>(binding.appCommand), 0, key);
    }
  }
  return decoder;
}

WORD CommandOfRemoteCode(const std::vector<wmcmd>& bindings, UINT code) {
  // Without this test, a packet that decoded to nothing would match a binding whose app command is
  // 0.
  if (code == 0) return 0;
  for (const wmcmd& binding : bindings) {
    if (binding.appCommand == code) return binding.cmd;
  }
  return 0;
}
