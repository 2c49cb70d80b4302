// What every control shares: its object kept in the window's extra bytes,
// notifications to the parent, custom-draw calls, the default font, and the
// visual-style handle reopened when the window's theme changes.
#pragma once

#include <functional>
#include <string>

#include "platform/comctl/commctrl.h"
#include "platform/uxtheme/uxtheme.h"

namespace qmv::platform::comctl {

class Control {
 public:
  Control(HWND hwnd, const wchar_t* themeClass);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  virtual LRESULT Proc(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND Hwnd() const { return m_hwnd; }
  DWORD Style() const { return m_paintDpi ? m_paintStyle : static_cast<DWORD>(GetWindowLongPtrW(m_hwnd, GWL_STYLE)); }
  HWND Parent() const;
  HTHEME Theme() const { return m_theme; }
  HFONT Font() const;
  UINT Dpi() const;
  int Scale(int value) const;

  // Sends WM_NOTIFY to the parent with the header filled in; the parent's answer.
  LRESULT Notify(UINT code, NMHDR* header) const;
  LRESULT Notify(UINT code) const;
  // One custom-draw call: stage, rectangle, item and its state.
  LRESULT CustomDraw(NMCUSTOMDRAW& draw, DWORD stage, HDC hdc, const RECT& rect, DWORD_PTR item = 0, UINT state = 0,
                     LPARAM itemParam = 0) const;
  void Redraw() const { InvalidateRect(m_hwnd, nullptr, TRUE); }
  // The height of a line of text in the control's font.
  int TextHeight() const;
  // True when the window was given an application name ("Explorer") with
  // SetWindowTheme: lists and trees then draw selection in the visual style.
  bool ExplorerLook() const;
  // Asks the parent to draw an owner-drawn item (WM_DRAWITEM).
  void SendDrawItem(UINT type, UINT item, UINT state, HDC hdc, const RECT& rect, ULONG_PTR data) const;

 protected:
  virtual void Paint(HDC hdc) = 0;
  void ReopenTheme();

  HWND m_hwnd;
  HFONT m_font = nullptr;
  bool m_redraw = true;

 private:
  std::wstring m_themeClass;
  HTHEME m_theme = nullptr;
  // While painting: the DPI and style, asked for at every scaled length and
  // every item; neither changes during a paint.
  UINT m_paintDpi = 0;
  DWORD m_paintStyle = 0;
  mutable HFONT m_heightFont = nullptr;
  mutable int m_textHeight = 0;
};

// An Edit control over an item's label: Enter or losing the focus ends it
// with the text, Esc ends it without (the callback gets null).
class LabelEdit {
 public:
  using Ended = std::function<void(const wchar_t* text)>;
  explicit LabelEdit(const Control& owner) : m_owner(owner) {}
  // Gone with its control: no one is left to tell.
  ~LabelEdit() {
    m_ended = nullptr;
    End(false);
  }
  HWND Begin(const RECT& rect, const std::wstring& text, Ended ended);
  void End(bool commit);
  HWND Hwnd() const { return m_edit; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR ref);
  const Control& m_owner;
  HWND m_edit = nullptr;
  Ended m_ended;
  bool m_ending = false;
};

// Case-insensitive order of two texts, as the controls sort their items.
int CompareNoCase(const std::wstring& a, const std::wstring& b);

// The message-box font of a DPI, shared by every control (never deleted).
HFONT DefaultFont(UINT dpi);
// Registers a control class whose objects are made by `make` on WM_NCCREATE.
using ControlFactory = Control* (*)(HWND hwnd, const CREATESTRUCTW* create);
void RegisterControlClass(const wchar_t* name, ControlFactory make, UINT classStyle = CS_DBLCLKS,
                          LPCWSTR cursor = nullptr);

template <typename T>
Control* Make(HWND hwnd, const CREATESTRUCTW* create) {
  return new T(hwnd, create);
}

// Fills a rectangle with a colour.
void FillSolid(HDC hdc, const RECT& rect, COLORREF color);
// Windows' default colours when a control is told CLR_DEFAULT.
inline COLORREF OrDefault(COLORREF color, int sysColor) { return color == CLR_DEFAULT ? GetSysColor(sysColor) : color; }

}  // namespace qmv::platform::comctl
