// System metrics and colours at a DPI, and the non-client model they give:
// the frame, caption and menu bar around a client area, and hit testing.
#include <algorithm>

#include "platform/user/Monitors.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {
namespace {

}  // namespace

// Index 0 for `dpi` is not an error: it is read as the default screen DPI. Fixed sizes are design
// values at that default, put through Scale, while screen, work area and virtual screen sizes come
// from the monitor list in pixels and are not scaled. The three rectangles are fetched for
// whatever index is asked, and each fetch takes the monitor lock, so a caller must not hold that
// lock.
int MetricForDpi(int index, UINT dpi) {
  if (dpi == 0) dpi = USER_DEFAULT_SCREEN_DPI;
  RECT primary = PrimaryMonitorRect();
  RECT work = PrimaryWorkArea();
  RECT virt = VirtualScreenRect();
  switch (index) {
    case SM_CXSCREEN:
      return primary.right - primary.left;
    case SM_CYSCREEN:
      return primary.bottom - primary.top;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
      return Scale(17, dpi);
    case SM_CYCAPTION:
      return Scale(23, dpi);
    case SM_CXBORDER:
    case SM_CYBORDER:
    // These thin borders stay one pixel at every DPI, so they bypass Scale.
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER:
      return 1;
    case SM_CXFIXEDFRAME:
    case SM_CYFIXEDFRAME:
      return Scale(3, dpi);
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return Scale(32, dpi);
    case SM_CYMENU:
      return Scale(20, dpi);
    case SM_CXFULLSCREEN:
      return work.right - work.left;
    case SM_CYFULLSCREEN:
      // The client height of a maximised window without a menu: the work area less a caption. The
      // 23 has to stay equal to SM_CYCAPTION above. A work area 1040 high with a caption of 23
      // gives 1017.
      return work.bottom - work.top - Scale(23, dpi);
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_SAMEDISPLAYFORMAT:
      return 1;
    case SM_CXMIN:
    case SM_CXMINTRACK:
      return Scale(136, dpi);
    case SM_CYMIN:
    case SM_CYMINTRACK:
      return Scale(39, dpi);
    case SM_CXSIZE:
      return Scale(36, dpi);
    case SM_CYSIZE:
      return Scale(22, dpi);
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME:
      return Scale(4, dpi);
    case SM_CXPADDEDBORDER:
      return Scale(4, dpi);
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG:
      return Scale(4, dpi);
    case SM_CXICONSPACING:
    case SM_CYICONSPACING:
      return Scale(75, dpi);
    case SM_CMOUSEBUTTONS:
      return 5;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return Scale(2, dpi);
    case SM_CXMINSPACING:
      return Scale(160, dpi);
    case SM_CYMINSPACING:
      return Scale(28, dpi);
    case SM_CXSMICON:
    case SM_CYSMICON:
      return Scale(16, dpi);
    case SM_CYSMCAPTION:
      return Scale(23, dpi);
    case SM_CXSMSIZE:
    case SM_CYSMSIZE:
      return Scale(22, dpi);
    case SM_CXMENUSIZE:
    case SM_CYMENUSIZE:
      return Scale(19, dpi);
    case SM_CXMINIMIZED:
      return Scale(160, dpi);
    case SM_CYMINIMIZED:
      return Scale(28, dpi);
    case SM_CXMAXTRACK:
      // The whole virtual screen plus a sizing frame on both sides and 4 pixels more. With 1920
      // across and a frame of 8 that is 1920 + 16 + 4 = 1940.
      return virt.right - virt.left + 2 * Scale(8, dpi) + 4;
    case SM_CYMAXTRACK:
      return virt.bottom - virt.top + 2 * Scale(8, dpi) + 4;
    case SM_CXMAXIMIZED:
      // A maximised window's frame hangs over the work area on both sides. The 8 is the size
      // frame's 4 plus the padded border's 4, so changing either of those means changing this too.
      return work.right - work.left + 2 * Scale(8, dpi);
    case SM_CYMAXIMIZED:
      return work.bottom - work.top + 2 * Scale(8, dpi);
    case SM_CXMENUCHECK:
    case SM_CYMENUCHECK:
      return Scale(15, dpi);
    case SM_XVIRTUALSCREEN:
      // Negative when a monitor lies left of the origin.
      return virt.left;
    case SM_YVIRTUALSCREEN:
      return virt.top;
    case SM_CXVIRTUALSCREEN:
      return virt.right - virt.left;
    case SM_CYVIRTUALSCREEN:
      return virt.bottom - virt.top;
    case SM_CMONITORS:
      return static_cast<int>(MonitorCount());
    case SM_SWAPBUTTON:
    case SM_DEBUG:
    case SM_NETWORK:
    case SM_CLEANBOOT:
    case SM_SHOWSOUNDS:
    case SM_MENUDROPALIGNMENT:
    case SM_REMOTESESSION:
    case SM_CYKANJIWINDOW:
    case SM_ARRANGE:
    // The named cases above answer 0 on purpose; an unknown index gives the same 0, and no error
    // is set.
    default:
      return 0;
  }
}

// The widths of the frame around the client area of a window with these
// styles: left, top, right, bottom (the caption and menu included in top).
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menu, UINT dpi) {
  // The frame kinds exclude one another, and the widest wins. WS_CAPTION contains WS_DLGFRAME, so
  // a captioned window without WS_THICKFRAME takes the fixed frame.
  int edge = 0;
  if (style & WS_THICKFRAME) {
    edge += MetricForDpi(SM_CXSIZEFRAME, dpi) + MetricForDpi(SM_CXPADDEDBORDER, dpi);
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    edge += MetricForDpi(SM_CXFIXEDFRAME, dpi);
  } else if (style & WS_BORDER) {
    edge += MetricForDpi(SM_CXBORDER, dpi);
  }
  // The client and static edges lie inside the frame, so they add to it and to each other.
  if (exStyle & WS_EX_CLIENTEDGE) edge += MetricForDpi(SM_CXEDGE, dpi);
  if (exStyle & WS_EX_STATICEDGE) edge += MetricForDpi(SM_CXBORDER, dpi);
  RECT insets{edge, edge, edge, edge};
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME; both must be set, or a plain bordered
  // window would be given a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    insets.top += (exStyle & WS_EX_TOOLWINDOW) ? MetricForDpi(SM_CYSMCAPTION, dpi) : MetricForDpi(SM_CYCAPTION, dpi);
  }
  // Room for one row of menu; a menu bar that wraps needs more than this.
  if (menu) insets.top += MetricForDpi(SM_CYMENU, dpi);
  return insets;
}

}  // namespace qmv::platform::user

using namespace qmv::platform::user;

int GetSystemMetricsForDpi(int index, UINT dpi) { return MetricForDpi(index, dpi); }

int GetSystemMetrics(int index) { return MetricForDpi(index, SystemDpi()); }

UINT GetDpiForSystem() { return SystemDpi(); }

// Turns a client rectangle into the window rectangle around it, in place. With insets of 8 and a
// top of 8 + 23 + 20 = 51, the client area 0,0,800,600 becomes -8,-51,808,608.
BOOL AdjustWindowRectExForDpi(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle, UINT dpi) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT insets = NonClientInsets(style, exStyle, menu != FALSE, dpi);
  rect->left -= insets.left;
  rect->top -= insets.top;
  rect->right += insets.right;
  rect->bottom += insets.bottom;
  return TRUE;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  // SystemDpi is the primary monitor's DPI, so a window meant for another monitor needs the ForDpi
  // form.
  return AdjustWindowRectExForDpi(rect, style, menu, exStyle, SystemDpi());
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }
