// The windows of the QMV audio renderer's two property pages, on the
// player's internal page base: the settings page's controls bound to the
// settings model, and the status page's texts.
#include "filters/internal/propertypages/ThemeInternalPropertyPageWnd.h"
// (after the framework)
#include <memory>
#include <vector>

#include "filters/audio/qmvrenderer/QmvRendererPages.h"
#include "filters/internal/propertypages/PinInfo.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeCombo.h"
#include "theme/ThemeEdit.h"
#include "theme/ThemeStatic.h"

namespace {


// Makes the controls of a table, scaled from 96 DPI to the page's DPI.
void CreateControls(CWnd* page, int dpiX, int dpiY, const std::vector<QmvPageControl>& table, CFont* font,
                    std::vector<std::unique_ptr<CWnd>>& made) {
  for (const QmvPageControl& c : table) {
    // Table entries hold a position and a size, while CreateEx takes a rectangle of corners: x 10
    // with width 320 gives a right edge of 330. For a combo box the height includes the dropped
    // list, hence the 200 in its entries.
    RECT rect{c.x, c.y, c.x + c.width, c.y + c.height};
    ScaleSizeForDpi(dpiX, dpiY, rect);
    const wchar_t* text = c.textId ? QmvRendererString(c.textId) : L"";
    // Entries with id 0 are never looked up again. They share 0xFFFF, so a search for one of the
    // real ids cannot land on them.
    const UINT id = c.id ? static_cast<UINT>(c.id) : 0xFFFF;
    DWORD style = WS_CHILD | WS_VISIBLE;
    const wchar_t* cls = L"Static";
    DWORD exStyle = 0;
    // Each control in the toolkit's themed class of its kind.
    std::unique_ptr<CWnd> control;
    switch (c.kind) {
      case QmvPageControl::Label:
        control = std::make_unique<CQMVThemeStatic>();
        break;
      case QmvPageControl::DropDown:
        cls = L"ComboBox";
        // Only the device list can be longer than its drop-down.
        style |= WS_TABSTOP | CBS_DROPDOWNLIST | (c.id == IDC_QMVAR_DEVICE ? WS_VSCROLL : 0);
        control = std::make_unique<CQMVThemeComboBox>();
        break;
      case QmvPageControl::CheckBox:
        cls = L"Button";
        style |= WS_TABSTOP | BS_AUTOCHECKBOX;
        control = std::make_unique<CQMVThemeRadioOrCheck>();
        break;
      case QmvPageControl::PushButton:
        cls = L"Button";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        control = std::make_unique<CQMVThemeButton>();
        break;
      case QmvPageControl::ReadOnlyEdit:
        cls = L"Edit";
        style |= WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL;
        control = std::make_unique<CQMVThemeEdit>();
        break;
      case QmvPageControl::GroupBox:
        cls = L"Button";
        style |= BS_GROUPBOX;
        control = std::make_unique<CQMVThemeGroupBox>();
        break;
    }
    // Only a control whose window was made is kept. The vector then owns the C++ object, which has
    // to outlive its window because MFC dispatches the window's messages through it.
    if (control->CreateEx(exStyle, cls, text, style, rect, page, id)) {
      control->SetFont(font, FALSE);
      made.push_back(std::move(control));
    }
  }
}

// What both pages share: the renderer they show and the controls they made.
class CQmvRendererPageWnd : public CQMVThemeInternalPropertyPageWnd {
 public:
  // Keeps the first object that is a QMV audio renderer.
  bool OnConnect(const std::list<CComPtr<IUnknown>>& objects) override {
    // The pointer has to be empty before its address goes to QueryInterface, which would overwrite
    // a held reference without releasing it.
    m_filter.Release();
    for (const auto& object : objects)
      if (object && SUCCEEDED(object->QueryInterface(IID_PPV_ARGS(&m_filter)))) return true;
    return false;
  }
  // After this the filter is null, which the model's Load and Apply and the status page's
  // UpdateStatus each check for.
  void OnDisconnect() override { m_filter.Release(); }

 protected:
  CComPtr<IQmvAudioRendererFilter> m_filter;
  std::vector<std::unique_ptr<CWnd>> m_controls;
};

// Edits live in the controls and m_model, and reach the filter only in OnApply. The mode list,
// three of the check boxes and the reset button can change what is enabled or shown, so they are
// handled at once. Each follows the same path: ReadControls, change the model, ShowModel.
class CQmvAudioRendererSettingsWnd final : public CQmvRendererPageWnd {
 public:
  static LPCWSTR GetWindowTitle() { return QmvRendererString(7000); }
  static CSize GetWindowSize() { return CSize(340, 231); }

  bool OnActivate() override {
    CInternalPropertyPageWnd::OnActivate();
    std::vector<QmvAudioDevice> devices;
    EnumerateAudioDevices(nullptr, &devices, nullptr, true);
    // The model takes the device list before the controls exist. The combo box is filled from the
    // model below, and ShowModel can select something only once the lists have their items.
    m_model.Load(m_filter, std::move(devices));
    CreateControls(this, m_dpiX, m_dpiY, QmvSettingsPageControls(), &m_font, m_controls);

    CComboBox* list = Combo(IDC_QMVAR_DEVICE);
    // The list is made without CBS_SORT, so an item's index is also its index in m_model.devices.
    // ShowModel, ReadControls and Apply rely on that.
    for (const QmvAudioDevice& device : m_model.devices) list->AddString(device.name);
    for (int id : {IDC_QMVAR_MODE, IDC_QMVAR_METHOD, IDC_QMVAR_BUFFER})
      for (const QmvListItem& item : QmvListItems(id)) {
        const int index = Combo(id)->AddString(item.text);
        // The item carries its value because index and value can differ: "100 ms" is the buffer
        // list's third item, index 2, but stands for 100.
        Combo(id)->SetItemData(index, static_cast<DWORD_PTR>(item.value));
      }
    ShowModel();
    // The page's window class shows the arrow (it is registered without a cursor).
    ::SetClassLongPtrW(m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorW(nullptr, IDC_ARROW)));

    // Tooltips for the three settings that need a word of explanation.
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, m_hWnd,
                                nullptr, nullptr, nullptr);
    if (m_tooltip) {
      for (int id : {IDC_QMVAR_BITEXACT, IDC_QMVAR_ALTCHECK, IDC_QMVAR_KEEPACTIVE}) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the
        // tooltip see the control's mouse messages without the page relaying them.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = m_hWnd;
        tool.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(m_hWnd, id));
        // No text is stored here. The tooltip asks for it with TTN_GETDISPINFOW, which OnWndMsg
        // answers.
        tool.lpszText = LPSTR_TEXTCALLBACKW;
        ::SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      }
      // Wide enough that only the texts' own line breaks break them.
      ::SendMessageW(m_tooltip, TTM_SETMAXTIPWIDTH, 0, 32767);
    }
    return true;
  }

  bool OnApply() override {
    // Changes to the device, method, buffer and the remaining check boxes have no handler of their
    // own, so the model learns of them only here or at the next handled change.
    ReadControls();
    m_model.Apply(m_filter);
    return true;
  }

 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
    if (message == WM_COMMAND) {
      const int id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      if (id == IDC_QMVAR_MODE && code == CBN_SELCHANGE) {
        // ShowModel rewrites every control from the model. Without this read first, a device or
        // buffer picked but not yet applied would jump back to its old value.
        ReadControls();
        m_model.SelectMode(Combo(id)->GetCurSel());
        ShowModel();
      } else if ((id == IDC_QMVAR_BITEXACT || id == IDC_QMVAR_RELEASEIDLE || id == IDC_QMVAR_KEEPACTIVE) &&
                 code == BN_CLICKED) {
        ReadControls();
        // BS_AUTOCHECKBOX has already flipped the box when BN_CLICKED arrives, so this is the new
        // state. ReadControls has stored it too, but only SetChecked works out again what is
        // enabled.
        m_model.SetChecked(id, IsDlgButtonChecked(id) == BST_CHECKED);
        ShowModel();
      } else if (id == IDC_QMVAR_RESET && code == BN_CLICKED) {
        // Reset leaves the device alone, so the read keeps the one now selected in the list.
        ReadControls();
        m_model.Reset();
        ShowModel();
      }
    } else if (message == WM_NOTIFY) {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
        // With TTF_IDISHWND the sender's idFrom is the control's window handle, which is turned
        // back into its id here.
        const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom));
        // The tooltip keeps using this pointer after the handler returns. That works because
        // TooltipText returns string literals, not a temporary buffer.
        info->lpszText = const_cast<LPWSTR>(CQmvSettingsPageModel::TooltipText(id));
        if (pResult) *pResult = 0;
        return TRUE;
      }
    } else if (message == WM_SETCURSOR && reinterpret_cast<HWND>(wParam) == ::GetDlgItem(m_hWnd, IDC_QMVAR_DEVICE)) {
      // The device list shows a hand; the rest of the page the arrow.
      ::SetCursor(LoadCursorW(nullptr, IDC_HAND));
      if (pResult) *pResult = TRUE;
      return TRUE;
    }
    // Handled WM_COMMAND messages come through here as well, so the base still sees the changes.
    return CQMVThemeInternalPropertyPageWnd::OnWndMsg(message, wParam, lParam, pResult);
  }

 private:
  CComboBox* Combo(int id) { return static_cast<CComboBox*>(GetDlgItem(id)); }

  // The model into the controls, with what is enabled.
  void ShowModel() {
    // With no devices the index is -1, which clears the selection.
    Combo(IDC_QMVAR_DEVICE)->SetCurSel(m_model.device);
    Combo(IDC_QMVAR_MODE)->SetCurSel(m_model.mode);
    Combo(IDC_QMVAR_METHOD)->SetCurSel(m_model.method);
    CComboBox* buffer = Combo(IDC_QMVAR_BUFFER);
    // Selected by value, not by index. A duration that is not in the list leaves the selection as
    // it was.
    for (int i = 0; i < buffer->GetCount(); ++i)
      if (static_cast<int>(buffer->GetItemData(i)) == m_model.bufferMs) buffer->SetCurSel(i);
    // The check box ids must stay consecutive from IDC_QMVAR_BITEXACT to IDC_QMVAR_KEEPACTIVE:
    // this loop, ReadControls and the model's arrays all count through them.
    for (int id = IDC_QMVAR_BITEXACT; id <= IDC_QMVAR_KEEPACTIVE; ++id) {
      // Setting the state from code sends no BN_CLICKED, so ShowModel does not set off the
      // handlers that call it.
      CheckDlgButton(id, m_model.IsChecked(id) ? BST_CHECKED : BST_UNCHECKED);
      ::EnableWindow(::GetDlgItem(m_hWnd, id), m_model.IsEnabled(id));
    }
  }

  // The controls into the model.
  void ReadControls() {
    m_model.device = Combo(IDC_QMVAR_DEVICE)->GetCurSel();
    // GetCurSel gives -1 when nothing is selected, which becomes 0, the first item. Mode and
    // method need no item data, as their values equal their indices.
    m_model.mode = std::max(0, Combo(IDC_QMVAR_MODE)->GetCurSel());
    m_model.method = std::max(0, Combo(IDC_QMVAR_METHOD)->GetCurSel());
    const int buffer = Combo(IDC_QMVAR_BUFFER)->GetCurSel();
    // Without a selection the model keeps its duration, so a value the list does not offer
    // survives reading and applying.
    if (buffer >= 0) m_model.bufferMs = static_cast<int>(Combo(IDC_QMVAR_BUFFER)->GetItemData(buffer));
    for (int id = IDC_QMVAR_BITEXACT; id <= IDC_QMVAR_KEEPACTIVE; ++id)
      m_model.checked[id - IDC_QMVAR_BITEXACT] = IsDlgButtonChecked(id) == BST_CHECKED;
  }

  CQmvSettingsPageModel m_model;
  HWND m_tooltip = nullptr;
};

// Shows the renderer's state and changes nothing in it. The texts are fetched on activation and
// again whenever the page's window position is about to change; there is no timer.
class CQmvAudioRendererStatusWnd final : public CQmvRendererPageWnd {
 public:
  static LPCWSTR GetWindowTitle() { return QmvRendererString(57711); }
  static CSize GetWindowSize() { return CSize(392, 143); }

  bool OnActivate() override {
    CInternalPropertyPageWnd::OnActivate();
    CreateControls(this, m_dpiX, m_dpiY, QmvStatusPageControls(), &m_font, m_controls);
    UpdateStatus();
    // Done after UpdateStatus, so that filling in the texts does not leave the page marked as
    // changed.
    m_fDirty = false;
    if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_CLEAN);
    return true;
  }

  void OnDeactivate() override {
    // The caret of both texts at their end.
    for (int id : {1, 2}) {
      const int length = ::GetWindowTextLengthW(::GetDlgItem(m_hWnd, id));
      SendDlgItemMessage(id, EM_SETSEL, length, length);
    }
  }

 protected:
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override {
    // This message can arrive before OnActivate has made the controls, so the first text, id 1, is
    // looked up before anything is written.
    if (message == WM_WINDOWPOSCHANGING && m_hWnd && ::GetDlgItem(m_hWnd, 1)) UpdateStatus();
    // The page only shows: its texts changing must not offer Apply, so the
    // base's dirty marking is skipped.
    if (ThemePageMessage(this, message, wParam, lParam, pResult)) return TRUE;
    return CWnd::OnWndMsg(message, wParam, lParam, pResult);
  }

 private:
  void UpdateStatus() {
    if (!m_filter) return;
    const QmvStatusTexts texts = QmvRendererStatus(m_filter);
    // The order must match ids 1 to 8 in QmvStatusPageControls: id 1 is the device, 3 the input
    // format, 8 the output channels. Texts left empty are written too, which clears what an
    // earlier state showed.
    const CStringW* cells[] = {&texts.device,     &texts.mode,         &texts.inputFormat,
                               &texts.inputRate,  &texts.inputChannels, &texts.outputFormat,
                               &texts.outputRate, &texts.outputChannels};
    for (int id = 1; id <= 8; ++id) SetDlgItemText(id, *cells[id - 1]);
  }
};

}  // namespace

HRESULT CreateQmvRendererSettingsPage(IPropertyPage** page) {
  return CreateInternalPropertyPage<CQmvAudioRendererSettingsWnd>(page);
}

HRESULT CreateQmvRendererStatusPage(IPropertyPage** page) {
  return CreateInternalPropertyPage<CQmvAudioRendererStatusWnd>(page);
}
