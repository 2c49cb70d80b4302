// Small controls of the player's windows: numeric edits, the colour swatch
// button, the link text, the status label, the volume slider and the drag
// outline of docking panels.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/mfc/afxcmn.h"
#include "theme/Dpi.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeToolTip.h"
#include "theme/ThemeUtil.h"

// ---- Numeric edits: only the characters of a number are typed in ----

class CQMVThemeFloatEdit : public CQMVThemeEdit {
  DECLARE_DYNAMIC(CQMVThemeFloatEdit)
 public:
  float m_minimum = 0;
  float m_maximum = 0;
  void SetValue(double value);
  // The text's value clamped to [minimum, maximum] (0 when it is no number).
  double GetValue();

 protected:
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeIntEdit : public CQMVThemeEdit {
  DECLARE_DYNAMIC(CQMVThemeIntEdit)
 protected:
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeHexEdit : public CQMVThemeEdit {
  DECLARE_DYNAMIC(CQMVThemeHexEdit)
 public:
  void SetValue(DWORD value);

 protected:
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

class CQMVThemeDynamicEdit : public CQMVThemeEdit {
  DECLARE_DYNAMIC(CQMVThemeDynamicEdit)
 public:
  bool m_freeText = false;
  int m_minimum = 0;

 protected:
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  DECLARE_MESSAGE_MAP()
};

// ---- Colour button ----

class CColorButton : public CButton {
  DECLARE_DYNAMIC(CColorButton)
 public:
  CColorButton();
  ~CColorButton() override = default;

  COLORREF m_color = 0;
  void DrawItem(LPDRAWITEMSTRUCT item);

 protected:
  afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

 private:
  bool m_pensCreated = false;
  HCURSOR m_cursor = nullptr;
  CPen m_innerPen, m_outerPen, m_focusPen;
};

// ---- Link text ----

// Opens a link target that the link checked (http or https); the program
// installs it. False when it could not be opened.
using LinkOpener = std::function<bool(const CString& target)>;
void SetLinkOpener(LinkOpener opener);

class CStaticLink : public CStatic {
  DECLARE_DYNAMIC(CStaticLink)
 public:
  explicit CStaticLink(LPCTSTR target = nullptr, bool deleteOnDestroy = false);
  ~CStaticLink() override = default;

  CString m_target;
  COLORREF m_linkColor = RGB(0, 0, 0xFF);
  CFont m_underlined;
  bool m_deleteOnDestroy = false;
  // Whether the target may be opened: only web addresses are.
  static bool IsOpenableTarget(const CString& target);

 protected:
  void PostNcDestroy() override;
  afx_msg HBRUSH CtlColor(CDC* dc, UINT type);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  afx_msg LRESULT OnNcHitTest(CPoint point);
  DECLARE_MESSAGE_MAP()
};

// The link text in the theme: drawn from the control's top-left corner in
// the link colour (the disabled colour when disabled), over the parent's
// background.
class CQMVThemeStaticLink : public CStaticLink, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemeStaticLink)
 public:
  explicit CQMVThemeStaticLink(LPCTSTR text = nullptr) : CStaticLink(text) { m_linkColor = RGB(0, 0, 0xFF); }
  ~CQMVThemeStaticLink() override = default;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH CtlColor(CDC* dc, UINT type);
  afx_msg void OnEnable(BOOL enable);
  DECLARE_MESSAGE_MAP()
};

// The Windows link control, taking the colours of the DC it paints on.
class CQMVThemeLinkCtrl : public CLinkCtrl {
  DECLARE_DYNAMIC(CQMVThemeLinkCtrl)
 public:
  CQMVThemeLinkCtrl() = default;
  ~CQMVThemeLinkCtrl() override = default;

 protected:
  void PreSubclassWindow() override;
  afx_msg HBRUSH CtlColor(CDC* dc, UINT type);
  DECLARE_MESSAGE_MAP()
};

// ---- Status label ----

class CStatusLabel : public CStatic {
  DECLARE_DYNAMIC(CStatusLabel)
 public:
  CStatusLabel(const WindowDpiScale& scale, bool rightAligned, bool ellipsis);
  ~CStatusLabel() override = default;

  void ScaleFont(const WindowDpiScale& scale);
  void DrawItem(LPDRAWITEMSTRUCT item);
  BOOL PreTranslateMessage(MSG* message) override;

  bool m_rightAligned;
  bool m_ellipsis;
  CFont m_font;

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};

// ---- Volume slider ----

class CVolumeCtrl : public CSliderCtrl {
  DECLARE_DYNAMIC(CVolumeCtrl)
 public:
  explicit CVolumeCtrl(bool customDrawing = true);
  ~CVolumeCtrl() override = default;

  // Sets the position and tells the parent as a thumb release would.
  void SetPosAndNotify(int position);
  void PageUp();
  void PageDown();
  // The channel the themed slider fills, in client coordinates.
  CRect GetChannelRect();

  bool m_customDrawing;
  bool m_dragging = false;
  bool m_hot = false;
  bool m_themed = false;
  bool m_showPercentage = true;
  CQMVThemeToolTipCtrl m_toolTip;

 protected:
  afx_msg LRESULT OnThemeChanged(WPARAM wParam, LPARAM lParam);
  afx_msg void OnCustomDraw(tagNMHDR* header, LRESULT* result);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnMouseLeave();
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void HScroll(UINT code, UINT position);
  afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  afx_msg BOOL OnNeedText(UINT id, tagNMHDR* header, LRESULT* result);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateHot(CPoint point);
  void UpdateDrag(CPoint point);
  bool ThemedPainting() const { return m_customDrawing && m_themed; }
};

// ---- Drag outline of docking panels ----

class CDragRectWnd : public CWnd {
 public:
  CDragRectWnd() = default;
  ~CDragRectWnd() override;

  // Makes the window when there is none and takes a new snapshot of the
  // desktop; false when the window cannot be made.
  bool CreateWindowIfNeeded();
  // Shows the outline of the rectangle (screen coordinates), cx by cy thick:
  // the inverted desktop pixels, all of them (solid) or every other one.
  void ShowDragRect(const CRect& rect, CSize thickness, bool solid);
  void HideDragRect();

  // The outline's premultiplied 0xAARRGGBB pixel at (x, y) of the outline
  // bitmap (0 when there is none there).
  std::uint32_t OutlinePixel(int x, int y) const;

 private:
  void FreeSnapshot();
  void FreeOutline();

  HBITMAP m_snapshot = nullptr;
  std::uint32_t* m_snapshotBits = nullptr;
  CRect m_snapshotRect;
  HDC m_outlineDc = nullptr;
  HBITMAP m_outline = nullptr;
  HGDIOBJ m_outlineOld = nullptr;
  std::uint32_t* m_outlineBits = nullptr;
  CSize m_outlineSize;
  CSize m_outlineThickness;
};
