// The player's message box: a dialog built in code from the inputs of
// MessageBoxW (text, caption, MB_ flags) that returns the pressed button's
// identifier, and its themed variant in the palette's colours.
#pragma once

#include <vector>

#include "platform/mfc/afxwin.h"
#include "theme/ThemeUtil.h"

class CMessageBoxDialog : public CDialog {
  DECLARE_DYNAMIC(CMessageBoxDialog)
 public:
  CMessageBoxDialog(CWnd* parent, LPCWSTR text, LPCWSTR caption = nullptr, UINT style = MB_OK, UINT helpContext = 0);
  ~CMessageBoxDialog() override;

  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* message) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;

  // The band that holds the text, from the top of the client area.
  int GetMessageAreaHeight() const { return m_messageAreaHeight; }
  int GetDefaultButton() const { return m_defaultButton; }
  LPCWSTR GetCaption() const { return m_caption.GetString(); }
  int GetCancelButton() const { return m_cancelButton; }

 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // The dialog font: the system message font at the dialog's DPI.
  virtual bool CreateDialogFont(CFont& font);

 private:
  struct ButtonEntry {
    int id;
    CString text;
  };
  void AddButton(int id, UINT textId, bool isDefault, bool isCancel);
  void ApplyStyle();
  void CreateTextControl();
  void CreateButtons();
  void Layout();
  void EnsureDialogUnits();
  int X(int units);
  int Y(int units);

  int m_messageAreaHeight = 0;
  CString m_text;
  CString m_caption;
  UINT m_style;
  UINT m_helpContext;
  HICON m_icon = nullptr;
  std::vector<ButtonEntry> m_buttons;
  int m_defaultButton = -1;
  int m_cancelButton = -1;
  CStatic m_iconControl;
  CStatic m_textControl;
  CFont m_font;
  // The stock GUI font stands in when the message font cannot be made, so the
  // box always has its text and buttons and can always be closed.
  HFONT m_fontHandle = nullptr;
  CWnd* m_parent;
  int m_beepType = -1;
  SIZE m_unitScale{0, 0};
  SIZE m_iconSize{0, 0};
  SIZE m_textSize{0, 0};
  SIZE m_buttonSize{0, 0};
  std::vector<WORD> m_template;
};

// The message box in the theme's colours: the message band in the window
// background, the button band in the status bar's.
class CQMVThemeMsgBox : public CMessageBoxDialog, public CQMVThemeUtil {
  DECLARE_DYNAMIC(CQMVThemeMsgBox)
 public:
  using CMessageBoxDialog::CMessageBoxDialog;
  BOOL OnInitDialog() override;

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* window, UINT type);
  DECLARE_MESSAGE_MAP()

 private:
  CBrush m_background;
};

// The one call for a message box: themed while themed drawing is on, the
// system's otherwise; the arguments and result of MessageBoxW.
int ThemedMessageBox(CWnd* parent, LPCWSTR text, LPCWSTR caption, UINT style);
