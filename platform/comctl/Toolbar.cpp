// The toolbar: buttons with images from an image list and optional text,
// separators, check and check-group buttons, dropdown buttons (TBN_DROPDOWN)
// and hidden ones, laid out left to right. A click that ends on its button
// sends WM_COMMAND with the button's command to the parent.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/comctl/ControlBase.h"
#include "platform/comctl/Controls.h"

namespace qmv::platform::comctl {

namespace {

// Messages arrive in Proc, which edits m_buttons and asks for a repaint. Nothing about positions
// is stored: Paint, HitTest, Drop and the rectangle queries each call Layout afresh, so what is
// drawn and what is clicked agree without a cache to invalidate. A mouse press leaves an index in
// m_pressed or m_dragging, and the release reads it back to choose between ButtonUp and Drop.
class Toolbar : public Control {
 public:
  Toolbar(HWND hwnd, const CREATESTRUCTW*) : Control(hwnd, L"Toolbar") {}

  // Buttons are named in two ways, and mixing them up changes the wrong one. Deleting, moving,
  // TB_GETBUTTON and TB_GETITEMRECT take a position in m_buttons, while the state messages and
  // TB_GETRECT take a command that IndexOf turns into a position. Messages without a case go to
  // Control::Proc.
  LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case TB_BUTTONSTRUCTSIZE:
        return 0;
      case TB_ADDBUTTONSW:
        return Insert(Count(), static_cast<int>(wParam), reinterpret_cast<LPCTBBUTTON>(lParam));
      case TB_INSERTBUTTONW:
        return Insert(static_cast<int>(wParam), 1, reinterpret_cast<LPCTBBUTTON>(lParam));
      case TB_DELETEBUTTON: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count()) return FALSE;
        m_buttons.erase(m_buttons.begin() + index);
        Changed();
        return TRUE;
      }
      case TB_BUTTONCOUNT:
        return Count();
      case TB_GETBUTTON: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count() || !lParam) return FALSE;
        *reinterpret_cast<TBBUTTON*>(lParam) = m_buttons[static_cast<size_t>(index)].button;
        return TRUE;
      }
      case TB_COMMANDTOINDEX:
        return IndexOf(static_cast<int>(wParam));
      case TB_ENABLEBUTTON:
        return Flag(static_cast<int>(wParam), TBSTATE_ENABLED, LOWORD(lParam) != 0);
      case TB_CHECKBUTTON:
        return Flag(static_cast<int>(wParam), TBSTATE_CHECKED, LOWORD(lParam) != 0);
      case TB_PRESSBUTTON:
        return Flag(static_cast<int>(wParam), TBSTATE_PRESSED, LOWORD(lParam) != 0);
      case TB_HIDEBUTTON:
        return Flag(static_cast<int>(wParam), TBSTATE_HIDDEN, LOWORD(lParam) != 0);
      case TB_INDETERMINATE:
        return Flag(static_cast<int>(wParam), TBSTATE_INDETERMINATE, LOWORD(lParam) != 0);
      case TB_ISBUTTONENABLED:
        return (StateOf(static_cast<int>(wParam)) & TBSTATE_ENABLED) != 0;
      case TB_ISBUTTONCHECKED:
        return (StateOf(static_cast<int>(wParam)) & TBSTATE_CHECKED) != 0;
      case TB_ISBUTTONPRESSED:
        return (StateOf(static_cast<int>(wParam)) & TBSTATE_PRESSED) != 0;
      case TB_ISBUTTONHIDDEN:
        return (StateOf(static_cast<int>(wParam)) & TBSTATE_HIDDEN) != 0;
      // An unknown command gives -1 here, so it can be told from a button whose state byte is 0.
      // The TB_ISBUTTON queries go through StateOf, which gives 0 for both.
      case TB_GETSTATE: {
        int index = IndexOf(static_cast<int>(wParam));
        return index < 0 ? -1 : m_buttons[static_cast<size_t>(index)].button.fsState;
      }
      case TB_SETSTATE: {
        int index = IndexOf(static_cast<int>(wParam));
        if (index < 0) return FALSE;
        // Replaces the whole state byte, unlike Flag, which touches one bit. A caller that leaves
        // out TBSTATE_ENABLED therefore disables the button.
        m_buttons[static_cast<size_t>(index)].button.fsState = static_cast<BYTE>(LOWORD(lParam));
        Changed();
        return TRUE;
      }
      case TB_GETITEMRECT: {
        int index = static_cast<int>(wParam);
        if (index < 0 || index >= Count() || !lParam) return FALSE;
        // A hidden button has no item rectangle to report. TB_GETRECT does answer for one, with
        // the zero-width rectangle that Layout gives it.
        if (m_buttons[static_cast<size_t>(index)].button.fsState & TBSTATE_HIDDEN) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = Layout()[static_cast<size_t>(index)];
        return TRUE;
      }
      case TB_GETRECT: {
        int index = IndexOf(static_cast<int>(wParam));
        if (index < 0 || !lParam) return FALSE;
        *reinterpret_cast<RECT*>(lParam) = Layout()[static_cast<size_t>(index)];
        return TRUE;
      }
      case TB_SETIMAGELIST: {
        // The old handle goes back to the caller and is not destroyed here. The caller keeps
        // ownership of both lists, and a list must outlive its use by the toolbar.
        HIMAGELIST previous = m_images;
        m_images = reinterpret_cast<HIMAGELIST>(lParam);
        Changed();
        return reinterpret_cast<LRESULT>(previous);
      }
      case TB_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(m_images);
      case TB_SETDISABLEDIMAGELIST: {
        HIMAGELIST previous = m_disabledImages;
        m_disabledImages = reinterpret_cast<HIMAGELIST>(lParam);
        Changed();
        return reinterpret_cast<LRESULT>(previous);
      }
      case TB_GETDISABLEDIMAGELIST:
        return reinterpret_cast<LRESULT>(m_disabledImages);
      case TB_GETBUTTONINFOW:
        return GetInfo(static_cast<int>(wParam), reinterpret_cast<TBBUTTONINFOW*>(lParam));
      case TB_SETBUTTONINFOW:
        return SetInfo(static_cast<int>(wParam), reinterpret_cast<const TBBUTTONINFOW*>(lParam));
      case TB_CUSTOMIZE:
        CustomizeToolbar(m_hwnd);
        return 0;
      case TB_MOVEBUTTON: {
        int from = static_cast<int>(wParam), to = static_cast<int>(lParam);
        if (from < 0 || from >= Count() || to < 0 || to >= Count()) return FALSE;
        // The copy must be taken before the erase. The button ends up at index `to` in the
        // finished order: moving 0 to 2 in A B C D leaves B C D after the erase, and then B C A D.
        Button moved = m_buttons[static_cast<size_t>(from)];
        m_buttons.erase(m_buttons.begin() + from);
        m_buttons.insert(m_buttons.begin() + to, moved);
        Changed();
        return TRUE;
      }
      case TB_SETBUTTONSIZE:
        // A width of zero or less makes ButtonSize go back to computing the size from the image
        // and text.
        m_buttonSize = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        Changed();
        return TRUE;
      case TB_GETBUTTONSIZE: {
        SIZE size = ButtonSize();
        return MAKELONG(size.cx, size.cy);
      }
      case TB_SETBITMAPSIZE:
        m_bitmapSize = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        Changed();
        return TRUE;
      case TB_AUTOSIZE:
        Place();
        return 0;
      case TB_SETTOOLTIPS:
        m_tooltips = reinterpret_cast<HWND>(wParam);
        return 0;
      case TB_GETTOOLTIPS:
        return reinterpret_cast<LRESULT>(m_tooltips);
      case TB_SETEXTENDEDSTYLE: {
        DWORD previous = m_exStyle;
        m_exStyle = static_cast<DWORD>(lParam);
        Changed();
        return previous;
      }
      case TB_GETEXTENDEDSTYLE:
        return m_exStyle;
      case TB_GETHOTITEM:
        return m_hot;
      case TB_SETHOTITEM: {
        int previous = m_hot;
        // The index is not range-checked, which is harmless because m_hot is only compared with
        // other indexes and never used to reach into m_buttons. An index with no button simply
        // highlights nothing.
        m_hot = static_cast<int>(wParam);
        Redraw();
        return previous;
      }
      case WM_SIZE:
        return 0;
      case WM_LBUTTONDBLCLK:
        // A double click off the buttons opens the customise dialog.
        if ((Style() & CCS_ADJUSTABLE) && HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) < 0) {
          CustomizeToolbar(m_hwnd);
          return 0;
        }
        // The second press of a quick pair arrives as a double click instead of WM_LBUTTONDOWN, so
        // it is handled as an ordinary press. Otherwise every other click in a fast series would
        // be lost.
        return ButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      case WM_LBUTTONDOWN:
        return ButtonDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      case WM_LBUTTONUP:
        if (m_dragging >= 0) return Drop(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return ButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      case WM_MOUSEMOVE: {
        int hot = HitTest(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        // Acting only on a change avoids a repaint for each mouse move. TME_LEAVE tracking ends
        // once WM_MOUSELEAVE has been sent, so it is requested again here when the pointer comes
        // back onto a button.
        if (hot != m_hot) {
          m_hot = hot;
          TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, m_hwnd, 0};
          TrackMouseEvent(&track);
          Redraw();
        }
        return 0;
      }
      case WM_MOUSELEAVE:
        m_hot = -1;
        Redraw();
        return 0;
      // Comes when another window takes the capture, which cancels the press or drag without a
      // command. It also comes from the toolbar's own ReleaseCapture, so ButtonUp and Drop copy
      // their index to a local before releasing.
      case WM_CAPTURECHANGED:
        m_pressed = -1;
        m_dragging = -1;
        Redraw();
        return 0;
    }
    return Control::Proc(msg, wParam, lParam);
  }

 protected:
  // Runs the custom-draw stages in order: erase, whole bar, each visible button, and then the
  // closing stage. The parent's answer at each stage decides whether the default drawing happens
  // and which later notifications are sent.
  void Paint(HDC hdc) override {
    RECT client;
    GetClientRect(m_hwnd, &client);
    NMTBCUSTOMDRAW cd = DrawColours();
    // TBSTYLE_CUSTOMERASE lets the parent erase (or add to the erasing) first.
    LRESULT erase = (Style() & TBSTYLE_CUSTOMERASE) ? CustomDraw(cd.nmcd, CDDS_PREERASE, hdc, client) : CDRF_DODEFAULT;
    if (!(erase & CDRF_SKIPDEFAULT)) {
      if (Style() & TBSTYLE_TRANSPARENT)
        DrawThemeParentBackground(m_hwnd, hdc, &client);
      else
        FillSolid(hdc, client, GetSysColor(COLOR_BTNFACE));
    }
    if (erase & CDRF_NOTIFYPOSTERASE) CustomDraw(cd.nmcd, CDDS_POSTERASE, hdc, client);
    // Starts again from the system colours, so changes the parent made during the erase stage do
    // not carry over into painting.
    cd = DrawColours();
    LRESULT pre = CustomDraw(cd.nmcd, CDDS_PREPAINT, hdc, client);
    // The parent has drawn the bar itself, so neither the buttons nor the CDDS_POSTPAINT
    // notification follow.
    if (pre & CDRF_SKIPDEFAULT) return;
    auto rects = Layout();
    for (int i = 0; i < Count(); ++i) {
      const TBBUTTON& b = m_buttons[static_cast<size_t>(i)].button;
      if (b.fsState & TBSTATE_HIDDEN) continue;
      RECT r = rects[static_cast<size_t>(i)];
      bool enabled = (b.fsState & TBSTATE_ENABLED) != 0;
      UINT state = (enabled ? 0 : CDIS_DISABLED) | ((b.fsState & TBSTATE_CHECKED) ? CDIS_CHECKED : 0) |
                   (i == m_hot ? CDIS_HOT : 0) | ((b.fsState & TBSTATE_PRESSED) || i == m_pressed ? CDIS_SELECTED : 0);
      // Each button gets a fresh set of colours, so a colour the parent changes for one button
      // does not leak into the next.
      NMTBCUSTOMDRAW item = DrawColours();
      item.rcText = r;
      LRESULT answer = (pre & CDRF_NOTIFYITEMDRAW)
                           ? CustomDraw(item.nmcd, CDDS_ITEMPREPAINT, hdc, r, static_cast<DWORD_PTR>(b.idCommand),
                                        state, static_cast<LPARAM>(b.dwData))
                           : CDRF_DODEFAULT;
      // The item structure is passed on after the notification, so DrawButton sees the colours as
      // the parent left them, together with the TBCDRF_ bits in the answer.
      if (!(answer & CDRF_SKIPDEFAULT)) DrawButton(hdc, i, r, item, answer);
      if (answer & CDRF_NOTIFYPOSTPAINT)
        CustomDraw(item.nmcd, CDDS_ITEMPOSTPAINT, hdc, r, static_cast<DWORD_PTR>(b.idCommand), state,
                   static_cast<LPARAM>(b.dwData));
    }
    if (pre & CDRF_NOTIFYPOSTPAINT) CustomDraw(cd.nmcd, CDDS_POSTPAINT, hdc, client);
  }

 private:
  struct Button {
    TBBUTTON button;
    std::wstring text;
    int width = 0;  // TBIF_SIZE: the button's own width
  };

  // The colours a custom-draw parent may read or change.
  NMTBCUSTOMDRAW DrawColours() const {
    // DrawButton reads only clrText and clrHighlightHotTrack from this set. Changing another
    // colour in a notification has no effect on the default drawing.
    NMTBCUSTOMDRAW cd{};
    cd.clrText = GetSysColor(COLOR_BTNTEXT);
    cd.clrMark = GetSysColor(COLOR_HIGHLIGHT);
    cd.clrTextHighlight = GetSysColor(COLOR_HIGHLIGHTTEXT);
    cd.clrBtnFace = GetSysColor(COLOR_BTNFACE);
    cd.clrBtnHighlight = GetSysColor(COLOR_BTNHIGHLIGHT);
    cd.clrHighlightHotTrack = GetSysColor(COLOR_HOTLIGHT);
    cd.nStringBkMode = TRANSPARENT;
    cd.nHLStringBkMode = OPAQUE;
    return cd;
  }

  // TBIF_BYINDEX names the button by its index, else by its command.
  int Find(int id, DWORD mask) const {
    if (mask & TBIF_BYINDEX) return id >= 0 && id < Count() ? id : -1;
    return IndexOf(id);
  }

  // Returns the button's index, or -1 for a null pointer, a wrong cbSize or an unknown button.
  // Only the fields selected in dwMask are written.
  LRESULT GetInfo(int id, TBBUTTONINFOW* info) const {
    if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return -1;
    int index = Find(id, info->dwMask);
    if (index < 0) return -1;
    const Button& button = m_buttons[static_cast<size_t>(index)];
    const TBBUTTON& b = button.button;
    if (info->dwMask & TBIF_COMMAND) info->idCommand = b.idCommand;
    if (info->dwMask & TBIF_IMAGE) info->iImage = b.iBitmap;
    if (info->dwMask & TBIF_STATE) info->fsState = b.fsState;
    if (info->dwMask & TBIF_STYLE) info->fsStyle = b.fsStyle;
    if (info->dwMask & TBIF_LPARAM) info->lParam = b.dwData;
    if (info->dwMask & TBIF_SIZE) {
      // The width set by the caller wins. Without one, the laid-out width is reported, which is 0
      // while the button is hidden.
      RECT r = Layout()[static_cast<size_t>(index)];
      info->cx = static_cast<WORD>(button.width > 0 ? button.width : r.right - r.left);
    }
    if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
      // One place is held back for the terminator, because wstring::copy does not write one. With
      // cchText 3, the text "Open" comes back as "Op" and a zero.
      size_t n = std::min(button.text.size(), static_cast<size_t>(info->cchText - 1));
      button.text.copy(info->pszText, n);
      info->pszText[n] = 0;
    }
    return index;
  }

  // The button is looked up before any field is written, so TBIF_COMMAND can change the very
  // command that was used to find it.
  BOOL SetInfo(int id, const TBBUTTONINFOW* info) {
    if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return FALSE;
    int index = Find(id, info->dwMask);
    if (index < 0) return FALSE;
    Button& button = m_buttons[static_cast<size_t>(index)];
    TBBUTTON& b = button.button;
    if (info->dwMask & TBIF_COMMAND) b.idCommand = info->idCommand;
    if (info->dwMask & TBIF_IMAGE) b.iBitmap = info->iImage;
    if (info->dwMask & TBIF_STATE) b.fsState = info->fsState;
    if (info->dwMask & TBIF_STYLE) b.fsStyle = info->fsStyle;
    if (info->dwMask & TBIF_LPARAM) b.dwData = info->lParam;
    // Zero removes the button's own width and lets Layout compute it again.
    if (info->dwMask & TBIF_SIZE) button.width = info->cx;
    if (info->dwMask & TBIF_TEXT)
      button.text = info->pszText && info->pszText != LPSTR_TEXTCALLBACKW ? info->pszText : L"";
    Changed();
    return TRUE;
  }

  int Count() const { return static_cast<int>(m_buttons.size()); }
  // The first match wins if two buttons share a command. Separators are passed over, so one that
  // carries the same number cannot stand in for a real button.
  int IndexOf(int command) const {
    for (int i = 0; i < Count(); ++i)
      if (m_buttons[static_cast<size_t>(i)].button.idCommand == command &&
          !(m_buttons[static_cast<size_t>(i)].button.fsStyle & BTNS_SEP))
        return i;
    return -1;
  }
  BYTE StateOf(int command) const {
    int index = IndexOf(command);
    return index < 0 ? 0 : m_buttons[static_cast<size_t>(index)].button.fsState;
  }
  // Sets or clears one state bit and leaves the others as they were. Returns FALSE when no button
  // has the command.
  BOOL Flag(int command, BYTE flag, bool on) {
    int index = IndexOf(command);
    if (index < 0) return FALSE;
    BYTE& state = m_buttons[static_cast<size_t>(index)].button.fsState;
    state = on ? (state | flag) : (state & ~flag);
    Changed();
    return TRUE;
  }
  void Changed() { Redraw(); }

  // The image list's icon size comes first, then the size from TB_SETBITMAPSIZE, then a scaled 16
  // by 15.
  SIZE BitmapSize() const {
    int cx = 0, cy = 0;
    if (m_images && ImageList_GetIconSize(m_images, &cx, &cy)) return {cx, cy};
    return m_bitmapSize.cx > 0 ? m_bitmapSize : SIZE{Scale(16), Scale(15)};
  }
  bool HasText() const {
    for (const auto& b : m_buttons)
      if (!b.text.empty()) return true;
    return false;
  }
  // The size is shared by the whole bar. One button with text makes every button taller, unless
  // TBSTYLE_LIST puts the text beside the image. Where Scale leaves numbers as they are, a 16 by
  // 15 image gives 24 by 22.
  SIZE ButtonSize() const {
    if (m_buttonSize.cx > 0) return m_buttonSize;
    SIZE image = BitmapSize();
    SIZE size{image.cx + Scale(8), image.cy + Scale(7)};
    if (HasText() && !(Style() & TBSTYLE_LIST)) size.cy += TextHeight() + Scale(2);
    return size;
  }

  // Returns one rectangle for each entry in m_buttons, separators and hidden buttons included, so
  // callers can use the same index in both. With 24-pixel buttons, a button, an 8-pixel separator,
  // a hidden button and another button span 0 to 24, 24 to 32, 32 to 32 and 32 to 56.
  std::vector<RECT> Layout() const {
    std::vector<RECT> rects;
    SIZE size = ButtonSize();
    int x = 0, y = (Style() & CCS_NODIVIDER) ? 0 : Scale(2);
    HDC dc = GetDC(m_hwnd);
    // The text must be measured in the control's own font, or the widths would not fit what is
    // drawn. The old font is put back before the DC is released.
    HGDIOBJ old = SelectObject(dc, Font());
    for (const auto& b : m_buttons) {
      int width = size.cx;
      if (b.button.fsStyle & BTNS_SEP)
        width = b.button.iBitmap > 0 ? b.button.iBitmap : Scale(8);
      else {
        if (!b.text.empty()) {
          SIZE text{};
          GetTextExtentPoint32W(dc, b.text.c_str(), static_cast<int>(b.text.size()), &text);
          // The list figure matches DrawButton: 4 before the image, 4 between image and text, and
          // 6 to spare. A 16-pixel image with 40 pixels of text needs 70, while text under the
          // image needs only 52.
          int needed = (Style() & TBSTYLE_LIST) ? BitmapSize().cx + text.cx + Scale(14) : text.cx + Scale(12);
          if ((b.button.fsStyle & BTNS_AUTOSIZE) || needed > width) width = std::max(width, needed);
        }
        // The arrow's room is added after the text has been measured. The same Scale(14) is used
        // by ButtonDown to recognise a click on the arrow and by DrawButton to split the face, so
        // the three must change together.
        if ((b.button.fsStyle & BTNS_DROPDOWN) && (m_exStyle & TBSTYLE_EX_DRAWDDARROWS)) width += Scale(14);
        // Comes after the text and arrow sums and replaces them, so a width set by the caller has
        // to leave room for the arrow itself.
        if (b.width > 0) width = b.width;
      }
      // Comes last so that it overrides each width above. The button keeps its entry but takes no
      // space.
      if (b.button.fsState & TBSTATE_HIDDEN) width = 0;
      rects.push_back({x, y, x + width, y + size.cy});
      x += width;
    }
    SelectObject(dc, old);
    ReleaseDC(m_hwnd, dc);
    return rects;
  }

  // Gives the index of the button under a client point, or -1. Separators count as empty space, so
  // a double click on one can open the customise dialog. Disabled buttons are still found, and
  // ButtonDown turns them away.
  int HitTest(int x, int y) const {
    auto rects = Layout();
    for (int i = 0; i < Count(); ++i) {
      const TBBUTTON& b = m_buttons[static_cast<size_t>(i)].button;
      if ((b.fsStyle & BTNS_SEP) || (b.fsState & TBSTATE_HIDDEN)) continue;
      if (PtInRect(&rects[static_cast<size_t>(i)], POINT{x, y})) return i;
    }
    return -1;
  }

  LRESULT Insert(int at, int count, LPCTBBUTTON buttons) {
    if (!buttons || count <= 0) return FALSE;
    // A position past the end appends, and a negative one inserts at the front.
    at = std::clamp(at, 0, Count());
    for (int i = 0; i < count; ++i) {
      Button b{buttons[i], L""};
      // iString is either a string's address or an index into strings the toolbar keeps (none kept here).
      if (b.button.iString && !IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(b.button.iString)) && b.button.iString != -1)
        b.text = reinterpret_cast<LPCWSTR>(b.button.iString);
      // Adding i keeps the caller's order. Inserting two buttons at 1 puts them at 1 and 2.
      m_buttons.insert(m_buttons.begin() + at + i, b);
    }
    Changed();
    return TRUE;
  }

  // Fits the bar to the parent's client width, along its top or bottom edge. It runs on
  // TB_AUTOSIZE, and does nothing without a parent or with CCS_NORESIZE.
  void Place() {
    HWND parent = GetParent(m_hwnd);
    if (!parent || (Style() & CCS_NORESIZE)) return;
    RECT client;
    GetClientRect(parent, &client);
    // The first Scale(2) is the gap above the buttons and must match the starting y in Layout. The
    // second is the margin below them. A 22-pixel button gives 26 with the divider and 24 without
    // it.
    int height = ButtonSize().cy + ((Style() & CCS_NODIVIDER) ? 0 : Scale(2)) + Scale(2);
    // CCS_BOTTOM shares a bit with CCS_TOP, so the whole mask is compared. A plain nonzero test
    // would send a top-aligned bar to the bottom.
    int y = (Style() & CCS_BOTTOM) == CCS_BOTTOM ? client.bottom - height : 0;
    SetWindowPos(m_hwnd, nullptr, 0, y, client.right, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // Decides what a press starts: a drag, a dropdown or an ordinary click. The drag test comes
  // before the enabled test, so a disabled button can still be rearranged.
  LRESULT ButtonDown(int x, int y) {
    int index = HitTest(x, y);
    if (index < 0) return 0;
    // Shift (or Alt with TBSTYLE_ALTDRAG) picks a button up to move it along
    // the bar or, dropped off it, to take it away.
    bool drag = (Style() & TBSTYLE_ALTDRAG) ? GetKeyState(VK_MENU) < 0 : GetKeyState(VK_SHIFT) < 0;
    if ((Style() & CCS_ADJUSTABLE) && drag) {
      m_dragging = index;
      // Capture brings the release here even when the pointer has left the window, which Drop
      // needs in order to notice a button dropped off the bar.
      SetCapture(m_hwnd);
      return 0;
    }
    Button& b = m_buttons[static_cast<size_t>(index)];
    if (!(b.button.fsState & TBSTATE_ENABLED)) return 0;
    auto rects = Layout();
    RECT r = rects[static_cast<size_t>(index)];
    bool arrowPart = (m_exStyle & TBSTYLE_EX_DRAWDDARROWS) && x >= r.right - Scale(14);
    // Without drawn arrows, a BTNS_DROPDOWN button opens wherever it is pressed. With them, only
    // the arrow part opens it and the rest acts as a normal button.
    if ((b.button.fsStyle & BTNS_WHOLEDROPDOWN) ||
        ((b.button.fsStyle & BTNS_DROPDOWN) && (arrowPart || !(m_exStyle & TBSTYLE_EX_DRAWDDARROWS)))) {
      NMTOOLBARW nm{};
      nm.iItem = b.button.idCommand;
      nm.tbButton = b.button;
      nm.rcButton = r;
      Notify(TBN_DROPDOWN, &nm.hdr);
      // Leaves before m_pressed is set or the mouse captured, so the release that follows sends no
      // WM_COMMAND for a dropdown.
      return 0;
    }
    m_pressed = index;
    SetCapture(m_hwnd);
    Redraw();
    return 0;
  }

  LRESULT ButtonUp(int x, int y) {
    // Saved first because ReleaseCapture brings in WM_CAPTURECHANGED, which resets m_pressed.
    int index = m_pressed;
    if (index < 0) return 0;
    m_pressed = -1;
    ReleaseCapture();
    // Letting go anywhere else cancels the click. The match also proves that the index still
    // exists, since HitTest only returns current buttons.
    if (HitTest(x, y) == index) {
      TBBUTTON& b = m_buttons[static_cast<size_t>(index)].button;
      if (b.fsStyle & BTNS_CHECK) {
        if ((b.fsStyle & BTNS_GROUP) == BTNS_GROUP) {
          // One of the neighbouring group buttons is checked at a time.
          int first = index, last = index;
          while (first > 0 &&
                 (m_buttons[static_cast<size_t>(first - 1)].button.fsStyle & BTNS_CHECKGROUP) == BTNS_CHECKGROUP)
            --first;
          while (last + 1 < Count() &&
                 (m_buttons[static_cast<size_t>(last + 1)].button.fsStyle & BTNS_CHECKGROUP) == BTNS_CHECKGROUP)
            ++last;
          for (int i = first; i <= last; ++i) m_buttons[static_cast<size_t>(i)].button.fsState &= ~TBSTATE_CHECKED;
          b.fsState |= TBSTATE_CHECKED;
        } else {
          b.fsState ^= TBSTATE_CHECKED;
        }
      }
      // Sent after the check state has changed, so a parent that asks for the state while handling
      // the command gets the new one.
      SendMessageW(Parent(), WM_COMMAND, MAKEWPARAM(b.idCommand, BN_CLICKED), reinterpret_cast<LPARAM>(m_hwnd));
    }
    Redraw();
    return 0;
  }

  // `cd` and `answer` are what the custom-draw parent left for this button.
  // The end of a drag: a new place on the bar, or off the bar, as the parent allows.
  LRESULT Drop(int x, int y) {
    int from = m_dragging;
    m_dragging = -1;
    ReleaseCapture();
    // The index dates from the press, and buttons may have been deleted during the drag.
    if (from < 0 || from >= Count()) return 0;
    RECT client;
    GetClientRect(m_hwnd, &client);
    NMTOOLBARW nm{};
    nm.tbButton = m_buttons[static_cast<size_t>(from)].button;
    if (!PtInRect(&client, POINT{x, y})) {
      nm.iItem = from;
      if (!Notify(TBN_QUERYDELETE, &nm.hdr)) return 0;
      m_buttons.erase(m_buttons.begin() + from);
    } else {
      auto rects = Layout();
      // The target is the first button with some width whose right edge lies beyond x, so hidden
      // ones are passed over. A drop to the right of them all keeps the last index. Only x counts,
      // since the point is already known to be inside the client area.
      int to = Count() - 1;
      for (int i = 0; i < Count(); ++i)
        if (x < rects[static_cast<size_t>(i)].right &&
            rects[static_cast<size_t>(i)].right > rects[static_cast<size_t>(i)].left) {
          to = i;
          break;
        }
      if (to == from) return 0;
      nm.iItem = to;
      if (!Notify(TBN_QUERYINSERT, &nm.hdr)) return 0;
      // Same order as in TB_MOVEBUTTON: copy, erase, insert, so that the button finishes at index
      // `to`.
      Button moved = m_buttons[static_cast<size_t>(from)];
      m_buttons.erase(m_buttons.begin() + from);
      m_buttons.insert(m_buttons.begin() + to, moved);
    }
    NMHDR changed{};
    // Reached only when the parent agreed and the order really changed. A refusal, or a drop on
    // the button's own place, returns earlier.
    Notify(TBN_TOOLBARCHANGE, &changed);
    Changed();
    return 0;
  }

  void DrawButton(HDC hdc, int index, RECT r, const NMTBCUSTOMDRAW& cd, LRESULT answer) {
    const Button& button = m_buttons[static_cast<size_t>(index)];
    const TBBUTTON& b = button.button;
    if (b.fsStyle & BTNS_SEP) {
      if (Theme()) DrawThemeBackground(Theme(), hdc, TP_SEPARATOR, TS_NORMAL, &r, nullptr);
      return;
    }
    bool enabled = (b.fsState & TBSTATE_ENABLED) != 0;
    bool checked = (b.fsState & TBSTATE_CHECKED) != 0;
    bool pressed = (b.fsState & TBSTATE_PRESSED) || index == m_pressed;
    // The order sets the priority: disabled beats pressed, pressed beats checked, and hot shows
    // only when none of the others apply, except that a checked button has a hot look of its own.
    int state = !enabled         ? TS_DISABLED
                : pressed        ? TS_PRESSED
                : checked        ? (index == m_hot ? TS_HOTCHECKED : TS_CHECKED)
                : index == m_hot ? TS_HOT
                                 : TS_NORMAL;
    int part = (b.fsStyle & BTNS_DROPDOWN)
                   ? ((m_exStyle & TBSTYLE_EX_DRAWDDARROWS) ? TP_SPLITBUTTON : TP_DROPDOWNBUTTON)
                   : TP_BUTTON;
    // For a split button, the face leaves out the arrow strip, so the image and text are placed in
    // the main part only.
    RECT face = r;
    if (part == TP_SPLITBUTTON) face.right -= Scale(14);
    bool background = !(answer & TBCDRF_NOBACKGROUND);
    if (background && (answer & TBCDRF_HILITEHOTTRACK) && state == TS_HOT) {
      FillSolid(hdc, face, cd.clrHighlightHotTrack);
    } else if (!background || (answer & TBCDRF_NOEDGES)) {
      // The parent drew the face (or wants it flat).
    } else if (Theme()) {
      DrawThemeBackground(Theme(), hdc, part, state, &face, nullptr);
      if (part == TP_SPLITBUTTON) {
        RECT arrow{face.right, r.top, r.right, r.bottom};
        DrawThemeBackground(Theme(), hdc, TP_SPLITBUTTONDROPDOWN, state, &arrow, nullptr);
      }
    } else if (state != TS_NORMAL && state != TS_DISABLED) {
      DrawEdge(hdc, &face, pressed || checked ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
    }
    SIZE image = BitmapSize();
    bool list = (Style() & TBSTYLE_LIST) != 0;
    // The image is centred in the face unless the text sits beside it. A 16-pixel image in a face
    // from 0 to 24 starts at 4.
    int ix = list ? face.left + Scale(4) : (face.left + face.right - image.cx) / 2;
    int iy = list || button.text.empty() ? (r.top + r.bottom - image.cy) / 2 : r.top + Scale(3);
    // The text rectangle below is derived from ix or iy, so this one-pixel shift moves the text
    // along with the image.
    if (pressed && !(answer & TBCDRF_NOOFFSET)) ++ix, ++iy;
    // A disabled button takes its image from the disabled list, or fades the
    // normal one halfway into the face colour.
    bool ownDisabled =
        !enabled && m_disabledImages && b.iBitmap >= 0 && b.iBitmap < ImageList_GetImageCount(m_disabledImages);
    HIMAGELIST images = ownDisabled ? m_disabledImages : m_images;
    bool blend = (!enabled && !ownDisabled) || (answer & TBCDRF_BLENDICON);
    if (images && b.iBitmap >= 0)
      ImageList_DrawEx(images, b.iBitmap, hdc, ix, iy, 0, 0, CLR_NONE, GetSysColor(COLOR_BTNFACE),
                       ILD_TRANSPARENT | (blend ? ILD_BLEND50 : 0));
    if (!button.text.empty()) {
      RECT text = list ? RECT{ix + image.cx + Scale(4), r.top, face.right, r.bottom}
                       : RECT{face.left, iy + image.cy + Scale(1), face.right, r.bottom};
      SetBkMode(hdc, TRANSPARENT);
      SetTextColor(hdc, enabled ? cd.clrText : GetSysColor(COLOR_GRAYTEXT));
      DrawTextW(hdc, button.text.c_str(), -1, &text,
                (list ? DT_LEFT | DT_VCENTER : DT_CENTER | DT_TOP) | DT_SINGLELINE | DT_END_ELLIPSIS |
                    ((b.fsStyle & BTNS_NOPREFIX) ? DT_NOPREFIX : 0));
    }
  }

  std::vector<Button> m_buttons;
  HIMAGELIST m_images = nullptr, m_disabledImages = nullptr;
  HWND m_tooltips = nullptr;
  SIZE m_buttonSize{0, 0}, m_bitmapSize{0, 0};
  DWORD m_exStyle = 0;
  // Indexes into m_buttons, with -1 for none. They are not adjusted when buttons are inserted,
  // deleted or moved.
  int m_hot = -1, m_pressed = -1, m_dragging = -1;
};

}  // namespace

// Toolbar sits in an unnamed namespace, so other files cannot name it and reach it through this
// registration under TOOLBARCLASSNAMEW.
void RegisterToolbar() { RegisterControlClass(TOOLBARCLASSNAMEW, &Make<Toolbar>); }

}  // namespace qmv::platform::comctl
