// Outside input that becomes player commands: button presses from a WinLIRC
// server over TCP, HID raw input from remote-control receivers, and the
// keyboard's media and browser keys as global hot keys. Each ends as a
// WM_COMMAND of a key binding sent to the main window.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/KeyBindings.h"
#include "app/WinLircLines.h"
#include "platform/mfc/afxsock.h"
#include "platform/mfc/afxwin.h"

// A TCP client of a remote-control server. Its socket notifications arrive
// on the UI thread; the lock keeps Connect safe against a notification in
// progress and orders the commands sent.
class CRemoteCtrlClient : public CAsyncSocket {
 public:
  enum State { kDisconnected = 0, kConnected = 1, kConnecting = 2 };

  // `bindings` is the command table searched for buttons; it outlives this.
  explicit CRemoteCtrlClient(const std::vector<wmcmd>* bindings);

  // The window the commands go to (none while null).
  void SetHWND(CWnd* window);
  // Connects to "host:port" unless already connected or connecting there.
  void Connect(const CString& address);
  // Shuts the connection down both ways and closes the socket.
  void Disconnect();
  // Sends the command of the first binding that the button name (or its
  // number) and the repeat count select.
  void ExecuteCommand(CStringA name, int repeat);

  int GetStatus();
  CString GetAddress();

 protected:
  void OnReceive(int errorCode) override;
  void OnConnect(int errorCode) override;
  void OnClose(int errorCode) override;
  // One received line, without its line end.
  virtual void OnCommand(const CStringA& text) = 0;

 private:
  const std::vector<wmcmd>* m_bindings;
  std::recursive_mutex m_lock;
  CWnd* m_window = nullptr;
  int m_status = kDisconnected;
  CString m_address;
  // Received bytes become commands only as whole lines.
  CWinLircLineSplitter m_lines;
};

// WinLIRC's lines: key code, repeat count (hexadecimal), button name, remote.
class CWinLircClient : public CRemoteCtrlClient {
 public:
  using CRemoteCtrlClient::CRemoteCtrlClient;
  void OnCommand(const CStringA& text) override;
};

// Raw-input decoders: the 32-bit code of a remote-control packet, 0 for none.
using RemoteCodeDecoder = UINT (*)(int inputCode, HRAWINPUT input);
UINT GetGenericRemoteCode(int inputCode, HRAWINPUT input);
// The Media Center receiver with vendor 0x0471 and product 0x0617.
UINT GetReceiverRemoteCode(int inputCode, HRAWINPUT input);

// The virtual key of a WM_APPCOMMAND code that is taken as a global hot key,
// 0 for others.
UINT VirtualKeyOfAppCommand(UINT appCommand);

// Registers the remote-control raw-input collections for `window` and, with
// `useGlobalMedia`, the hot keys of the bindings' app commands. Returns the
// decoder to use (the receiver's when one is present, else `current`);
// `registered` (optional) receives the three collections.
RemoteCodeDecoder RegisterRemoteInputDevices(HWND window, const std::vector<wmcmd>& bindings, bool useGlobalMedia,
                                             RemoteCodeDecoder current, RAWINPUTDEVICE* registered = nullptr);

// The command of the binding whose app command is `code`; 0 when none.
WORD CommandOfRemoteCode(const std::vector<wmcmd>& bindings, UINT code);
