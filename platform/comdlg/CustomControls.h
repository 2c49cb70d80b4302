// The controls a program adds to an item dialog (IFileDialogCustomize): what
// each holds, and, while the dialog is shown, its windows. The windows nest
// as on Windows: "DUIViewWndClassName" > "DirectUIHWND" > one
// "FloatNotifySink" per row, holding the row's label and controls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/comdlg/shobjidl_dialogs.h"

namespace qmv::platform::comdlg {

class CustomControls {
 public:
  enum class Kind { kMenu, kPushButton, kComboBox, kRadioList, kCheckButton, kEditBox, kSeparator, kText, kGroup };

  // What the program hears when a user (or an answer) works a control.
  struct Listener {
    std::function<void(DWORD control, DWORD item)> itemSelected;
    std::function<void(DWORD control)> buttonClicked;
    std::function<void(DWORD control, BOOL checked)> checkToggled;
  };

  explicit CustomControls(Listener listener) : m_listener(std::move(listener)) {}
  CustomControls(const CustomControls&) = delete;
  CustomControls& operator=(const CustomControls&) = delete;
  ~CustomControls();

  // Adding: E_INVALIDARG for an id already used, E_UNEXPECTED once shown.
  HRESULT Add(Kind kind, DWORD id, LPCWSTR label, LPCWSTR text = nullptr, BOOL checked = FALSE);
  HRESULT StartGroup(DWORD id, LPCWSTR label);
  HRESULT EndGroup();
  HRESULT MakeProminent(DWORD id);
  HRESULT SetLabel(DWORD id, LPCWSTR label);
  HRESULT GetState(DWORD id, CDCONTROLSTATEF* state) const;
  HRESULT SetState(DWORD id, CDCONTROLSTATEF state);
  HRESULT GetText(DWORD id, std::wstring* text) const;
  HRESULT SetText(DWORD id, LPCWSTR text);
  HRESULT GetChecked(DWORD id, BOOL* checked) const;
  HRESULT SetChecked(DWORD id, BOOL checked);
  HRESULT AddItem(DWORD id, DWORD item, LPCWSTR label);
  HRESULT RemoveItem(DWORD id, DWORD item);
  HRESULT RemoveAllItems(DWORD id);
  HRESULT GetItemState(DWORD id, DWORD item, CDCONTROLSTATEF* state) const;
  HRESULT SetItemState(DWORD id, DWORD item, CDCONTROLSTATEF state);
  HRESULT SetItemText(DWORD id, DWORD item, LPCWSTR label);
  HRESULT GetSelected(DWORD id, DWORD* item) const;
  HRESULT SetSelected(DWORD id, DWORD item);

  // Rows the shown dialog gives them (a group or a lone control each; the
  // prominent one first).
  int Rows() const;
  // Makes the windows under the shown dialog in `area`; Destroy forgets them.
  void Create(HWND dialog, const RECT& area);
  void Destroy();
  // The outermost window ("DUIViewWndClassName"), null when not shown.
  HWND View() const { return m_view; }

  // "id=value, ..." applied as a user would; the reason when one cannot be.
  std::wstring ApplySettings(const std::wstring& settings);
  // Every control with a value, "id=value, ..." in the order added.
  std::wstring Describe() const;

 private:
  struct Item {
    DWORD id;
    std::wstring label;
    CDCONTROLSTATEF state = CDCS_ENABLEDVISIBLE;
    HWND window = nullptr;  // a radio button
  };
  struct Control {
    Kind kind = Kind::kText;
    DWORD id = 0;
    std::wstring label;
    std::wstring text;
    BOOL checked = FALSE;
    CDCONTROLSTATEF state = CDCS_ENABLEDVISIBLE;
    std::vector<Item> items;
    bool selected = false;
    DWORD selection = 0;
    DWORD group = 0;
    bool inGroup = false;
    bool prominent = false;
    HWND window = nullptr;
    HWND sink = nullptr;  // the row it sits in
  };

  Control* Find(DWORD id);
  const Control* Find(DWORD id) const;
  Item* FindItem(Control& c, DWORD item);
  std::vector<std::vector<Control*>> Layout();
  void Sync(Control& c);
  void SelectItem(Control& c, DWORD item, bool notify);
  static LRESULT CALLBACK SinkProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Command(HWND from, WORD code);
  void ShowMenu(Control& c);

  Listener m_listener;
  std::vector<Control> m_controls;
  bool m_grouping = false;
  DWORD m_group = 0;
  HWND m_view = nullptr;
  HWND m_host = nullptr;  // "DirectUIHWND"
};

}  // namespace qmv::platform::comdlg
