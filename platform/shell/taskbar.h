// The taskbar button of a window: progress, overlay icon, thumbnail toolbar
// and clip, through ITaskbarList3 (CLSID_TaskbarList). What a window asked
// for is recorded per window (TaskbarButtons below) for a display back end
// and for tests; clicks on thumbnail buttons reach the window as WM_COMMAND
// with THBN_CLICKED.
#pragma once

#include <string>
#include <vector>

#include "platform/com/objidl.h"
#include "platform/user/winuser.h"

DEFINE_GUID(CLSID_TaskbarList, 0x56FDF344, 0xFD6D, 0x11D0, 0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90);

typedef enum TBPFLAG {
  TBPF_NOPROGRESS = 0x0,
  TBPF_INDETERMINATE = 0x1,
  TBPF_NORMAL = 0x2,
  TBPF_ERROR = 0x4,
  TBPF_PAUSED = 0x8
} TBPFLAG;

typedef enum THUMBBUTTONMASK { THB_BITMAP = 0x1, THB_ICON = 0x2, THB_TOOLTIP = 0x4, THB_FLAGS = 0x8 } THUMBBUTTONMASK;

typedef enum THUMBBUTTONFLAGS {
  THBF_ENABLED = 0x0,
  THBF_DISABLED = 0x1,
  THBF_DISMISSONCLICK = 0x2,
  THBF_NOBACKGROUND = 0x4,
  THBF_HIDDEN = 0x8,
  THBF_NONINTERACTIVE = 0x10
} THUMBBUTTONFLAGS;

typedef struct THUMBBUTTON {
  THUMBBUTTONMASK dwMask;
  UINT iId;
  UINT iBitmap;
  HICON hIcon;
  WCHAR szTip[260];
  THUMBBUTTONFLAGS dwFlags;
} THUMBBUTTON, *LPTHUMBBUTTON;

#define THBN_CLICKED 0x1800

DECLARE_INTERFACE_IID_(ITaskbarList, IUnknown, "56FDF342-FD6D-11D0-958A-006097C9A090") {
  STDMETHOD(HrInit)() PURE;
  STDMETHOD(AddTab)(HWND hwnd) PURE;
  STDMETHOD(DeleteTab)(HWND hwnd) PURE;
  STDMETHOD(ActivateTab)(HWND hwnd) PURE;
  STDMETHOD(SetActiveAlt)(HWND hwnd) PURE;

 protected:
  ~ITaskbarList() = default;
};

DECLARE_INTERFACE_IID_(ITaskbarList2, ITaskbarList, "602D4995-B13A-429B-A66E-1935E44F4317") {
  STDMETHOD(MarkFullscreenWindow)(HWND hwnd, BOOL fFullscreen) PURE;

 protected:
  ~ITaskbarList2() = default;
};

DECLARE_INTERFACE_IID_(ITaskbarList3, ITaskbarList2, "EA1AFB91-9E28-4B86-90E9-9E9F8A5EEFAF") {
  STDMETHOD(SetProgressValue)(HWND hwnd, ULONGLONG ullCompleted, ULONGLONG ullTotal) PURE;
  STDMETHOD(SetProgressState)(HWND hwnd, TBPFLAG tbpFlags) PURE;
  STDMETHOD(RegisterTab)(HWND hwndTab, HWND hwndMDI) PURE;
  STDMETHOD(UnregisterTab)(HWND hwndTab) PURE;
  STDMETHOD(SetTabOrder)(HWND hwndTab, HWND hwndInsertBefore) PURE;
  STDMETHOD(SetTabActive)(HWND hwndTab, HWND hwndMDI, DWORD dwReserved) PURE;
  STDMETHOD(ThumbBarAddButtons)(HWND hwnd, UINT cButtons, LPTHUMBBUTTON pButton) PURE;
  STDMETHOD(ThumbBarUpdateButtons)(HWND hwnd, UINT cButtons, LPTHUMBBUTTON pButton) PURE;
  STDMETHOD(ThumbBarSetImageList)(HWND hwnd, HIMAGELIST himl) PURE;
  STDMETHOD(SetOverlayIcon)(HWND hwnd, HICON hIcon, LPCWSTR pszDescription) PURE;
  STDMETHOD(SetThumbnailTooltip)(HWND hwnd, LPCWSTR pszTip) PURE;
  STDMETHOD(SetThumbnailClip)(HWND hwnd, RECT * prcClip) PURE;

 protected:
  ~ITaskbarList3() = default;
};

namespace qmv::platform::shell {

struct ThumbButtonRecord {
  UINT id = 0;
  UINT bitmap = 0;
  HICON icon = nullptr;
  std::wstring tip;
  DWORD flags = THBF_ENABLED;
};

struct TaskbarButtonRecord {
  HWND hwnd = nullptr;
  TBPFLAG progressState = TBPF_NOPROGRESS;
  ULONGLONG completed = 0, total = 0;
  HICON overlay = nullptr;
  std::wstring overlayDescription;
  bool buttonsAdded = false;
  std::vector<ThumbButtonRecord> buttons;
  HIMAGELIST images = nullptr;
  std::wstring tooltip;
  bool clipped = false;
  RECT clip{};
  bool fullscreen = false;
};

// What the windows asked of their taskbar buttons; false when `hwnd` asked nothing.
bool TaskbarButton(HWND hwnd, TaskbarButtonRecord* out);
// The user clicks a thumbnail button: WM_COMMAND (THBN_CLICKED) reaches the
// window when the button is there, shown, enabled and interactive.
bool ClickThumbButton(HWND hwnd, UINT id);

}  // namespace qmv::platform::shell
