// An edit with a push button in its frame, and the hotkey field built on it
// with the texts of key combinations.
#pragma once

#include "platform/mfc/afxwin.h"

// Posted to the edit itself when its frame button is clicked.
constexpr UINT kEditButtonClicked = WM_APP + 842;

class CEditWithButton : public CEdit {
  DECLARE_DYNAMIC(CEditWithButton)
 public:
  CEditWithButton() = default;
  ~CEditWithButton() override = default;

  CString m_buttonText;
  int m_topBorder = 0, m_bottomBorder = 0, m_leftBorder = 0, m_rightBorder = 0;
  int m_buttonWidth = 0;
  bool m_pressed = false;
  bool m_capturing = false;
  bool m_hot = false;

  // The button's rectangle in screen coordinates.
  CRect ButtonRect() const;
  // PBS_DISABLED 4, PBS_PRESSED 3, PBS_HOT 2 or PBS_NORMAL 1.
  int ButtonState() const;

 protected:
  virtual void OnLeftClick();
  virtual void DrawButton(CRect rect);
  virtual void DrawButtonContent(CDC* dc, CRect rect, void* theme);
  virtual int CalculateButtonWidth();

  void PreSubclassWindow() override;
  afx_msg LRESULT OnRecalcFrame(WPARAM wParam, LPARAM lParam);
  afx_msg void OnNcCalcSize(BOOL validRects, NCCALCSIZE_PARAMS* params);
  afx_msg void OnNcPaint();
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg void OnNcLButtonDown(UINT hitTest, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnNcMouseMove(UINT hitTest, CPoint point);
  afx_msg void OnNcMouseLeave();
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnEnable(BOOL enable);
  afx_msg LRESULT OnSetReadOnly(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

  void RecalcFrame();
};

// Modifier bits of the hotkey field.
enum HotkeyModifier { kHotkeyAlt = 1, kHotkeyCtrl = 2, kHotkeyShift = 4 };

class CWinHotkeyCtrl : public CEditWithButton {
  DECLARE_DYNAMIC(CWinHotkeyCtrl)
 public:
  CWinHotkeyCtrl();
  ~CWinHotkeyCtrl() override;

  void UpdateText();
  // The Apply, Clear and Cancel menu at a screen point.
  void ShowHotkeyMenu(CPoint point);
  // The control whose keyboard hook is in, or null.
  static CWinHotkeyCtrl* HookOwner();

  int m_key = 0;
  int m_savedKey = 0;
  int m_modifiers = 0;
  int m_releasedModifiers = 0;
  int m_savedModifiers = 0;
  bool m_keyHeld = false;

 protected:
  void PreSubclassWindow() override;
  void DrawButton(CRect rect) override;
  afx_msg LRESULT OnHookKey(WPARAM key, LPARAM up);
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);
  afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  afx_msg void OnSetFocus(CWnd* old);
  afx_msg void OnKillFocus(CWnd* next);
  afx_msg void OnContextMenu(CWnd* window, CPoint point);
  afx_msg void OnDestroy();
  afx_msg LRESULT OnButtonClicked(WPARAM wParam, LPARAM lParam);
  afx_msg void OnDrawItem(int id, LPDRAWITEMSTRUCT item);
  afx_msg void OnMeasureItem(int id, LPMEASUREITEMSTRUCT item);
  DECLARE_MESSAGE_MAP()

 private:
  static LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam);
  static void RemoveHook();
};

// The text of a key with accelerator flags (FCONTROL, FALT, FSHIFT).
bool FormatHotkeyText(UINT key, BYTE flags, CString& text);
// The text of a key with global hot-key modifiers (MOD_CONTROL, MOD_ALT, MOD_SHIFT).
bool FormatGlobalHotkeyText(UINT key, UINT modifiers, CString& text);
// The name of a virtual key.
LPCWSTR HotkeyKeyName(UINT key);
