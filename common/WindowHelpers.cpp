/*
 * Wraps system calls for windows and dialogs: reading interface fonts, noting an installed face,
 * filling the clipboard, sizing a check box and revealing a file. The functions share no state.
 * Clipboard memory is freed here unless the system accepts it.
 */
#include "common/WindowHelpers.h"

#include <cstring>

#include "platform/atl/atldef.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/process/globalmem.h"
#include "platform/shell/shobjidl.h"

namespace {

// The member pointer picks which font of the metrics is copied, so both public getters share one
// query and one failure path.
void GetNonClientFont(LOGFONTW* font, LOGFONTW NONCLIENTMETRICSW::*which) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    *font = metrics.*which;
  else
    std::memset(font, 0, sizeof *font);
}

}  // namespace

void GetMessageFont(LOGFONTW* font) { GetNonClientFont(font, &NONCLIENTMETRICSW::lfMessageFont); }

void GetStatusFont(LOGFONTW* font) { GetNonClientFont(font, &NONCLIENTMETRICSW::lfStatusFont); }

int CALLBACK FontExistsEnumProc(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM flag) {
  *reinterpret_cast<LPARAM*>(flag) = 1;
  // Non-zero lets the enumeration go on; further matches just store the same 1.
  return 1;
}

bool CopyTextToClipboard(bool clipboardOpen, const CString& text) {
  if (!clipboardOpen) return false;
  // The terminator is counted too: "abc" takes four WCHARs.
  SIZE_T bytes = (static_cast<SIZE_T>(text.GetLength()) + 1) * sizeof(WCHAR);
  // SetClipboardData requires movable memory.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  if (void* target = GlobalLock(memory)) {
    std::memcpy(target, text.GetString(), bytes);
    GlobalUnlock(memory);
  } else {
    GlobalFree(memory);
    return false;
  }
  if (EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory)) return true;  // the system owns it now
  GlobalFree(memory);
  return false;
}

void FitCheckBoxWidthToText(HWND button) {
  if (!button) return;
  int length = GetWindowTextLengthW(button);
  CString caption;
  GetWindowTextW(button, caption.GetBufferSetLength(length + 1), length + 1);
  caption.ReleaseBuffer();

  HDC dc = GetDC(button);
  // A fresh DC does not carry the control's font, so without this the caption would be measured in
  // the wrong one.
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32W(dc, caption, caption.GetLength(), &extent);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, oldFont);
  ReleaseDC(button, dc);

  int width = extent.cx + GetSystemMetrics(SM_CXMENUCHECK) + GetSystemMetrics(SM_CXEDGE) + metrics.tmAveCharWidth;
  RECT rect{};
  GetWindowRect(button, &rect);
  HWND owner = GetWindow(button, GW_OWNER);
  // GetWindowRect gives screen coordinates but MoveWindow wants the parent's; the two points are
  // the rectangle's corners.
  MapWindowPoints(HWND_DESKTOP, owner ? owner : GetParent(button), reinterpret_cast<LPPOINT>(&rect), 2);
  MoveWindow(button, rect.left, rect.top, width, rect.bottom - rect.top, TRUE);
}

bool ShowFileInExplorer(const CString& path) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // The thread already runs in the other mode; joining it gives CoUninitialize a successful call
  // to balance.
  if (hr == RPC_E_CHANGED_MODE) hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) AtlThrow(hr);
  bool shown = false;
  PIDLIST_ABSOLUTE item = nullptr;
  if (!path.IsEmpty() && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES &&
      SHParseDisplayName(path, nullptr, &item, 0, nullptr) == S_OK) {
    shown = SUCCEEDED(SHOpenFolderAndSelectItems(item, 0, nullptr, 0));
    ILFree(item);
  }
  CoUninitialize();
  return shown;
}
