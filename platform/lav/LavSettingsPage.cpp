// The settings page shared by the three filters: a dialog laid out from the
// page's fields, loaded from the settings interface, marked dirty by the
// user's changes and written back by Apply.
#include "platform/lav/LavPropertyPages.h"

#include <algorithm>
#include <cwchar>

#include "platform/modules/libloaderapi.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"
#include "platform/user/winuser_dialogs.h"

namespace qmv::lav {
namespace {

using qmv::platform::user::dialogs::DialogTemplateWriter;

// Layout in dialog units.
constexpr short kMargin = 7, kRow = 14, kLeftWidth = 200, kLabelWidth = 95, kControlX = 105, kControlWidth = 102;
constexpr short kRightX = 216, kRightWidth = 130, kListHeight = 82, kListStep = 96;

constexpr WORD kButton = 0x80, kEdit = 0x81, kStatic = 0x82, kListBox = 0x83, kComboBox = 0x85;

int Count(const std::vector<PageField>& fields, bool lists) {
  return static_cast<int>(std::count_if(fields.begin(), fields.end(),
                                        [&](const PageField& f) { return (f.kind == PageField::List) == lists; }));
}

bool ParseNumber(const std::wstring& text, int* value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  const long parsed = std::wcstol(text.c_str(), &end, 10);
  if (!end || *end != L'\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  return text;
}

}  // namespace

CLavSettingsPage::CLavSettingsPage(LPCWSTR title, REFIID settings, LPUNKNOWN outer)
    : CTemplatePropertyPage(L"LAV settings page", outer, title), m_settingsIid(settings) {}

std::vector<BYTE> CLavSettingsPage::PageTemplate() const {
  const int left = Count(m_fields, false), lists = Count(m_fields, true);
  const short height = static_cast<short>(std::max(2 * kMargin + left * kRow, 2 * kMargin + lists * kListStep));
  DialogTemplateWriter writer(WS_CHILD | DS_CONTROL | DS_SETFONT, 0, 0, kRightX + kRightWidth + kMargin, height, L"",
                              L"MS Shell Dlg", 8, false, WS_EX_CONTROLPARENT);
  short y = kMargin, listY = kMargin;
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const PageField& f = m_fields[i];
    const DWORD id = static_cast<DWORD>(kFirstFieldId + i);
    const DWORD tab = WS_TABSTOP;
    switch (f.kind) {
      case PageField::Check:
        writer.Add(kButton, f.label, id, tab | BS_AUTOCHECKBOX, kMargin, y, kLeftWidth, 10);
        break;
      case PageField::Choice:
      case PageField::Number:
      case PageField::Text:
        writer.Add(kStatic, f.label + L":", 0xFFFF, SS_LEFT, kMargin, static_cast<short>(y + 2), kLabelWidth, 8);
        if (f.kind == PageField::Choice)
          writer.Add(kComboBox, L"", id, tab | CBS_DROPDOWNLIST | WS_VSCROLL, kControlX, y, kControlWidth, 100);
        else
          writer.Add(kEdit, L"", id, tab | WS_BORDER | ES_AUTOHSCROLL, kControlX, y, kControlWidth, 12);
        break;
      case PageField::List:
        writer.Add(kStatic, f.label + L":", 0xFFFF, SS_LEFT, kRightX, listY, kRightWidth, 8);
        writer.Add(kListBox, L"", id, tab | WS_BORDER | WS_VSCROLL | LBS_MULTIPLESEL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                   kRightX, static_cast<short>(listY + 10), kRightWidth, kListHeight);
        listY = static_cast<short>(listY + kListStep);
        continue;
    }
    y = static_cast<short>(y + kRow);
  }
  const auto* bytes = reinterpret_cast<const BYTE*>(writer.Get());
  // The writer's template ends with its last item; its size is what the
  // writer holds.
  std::vector<BYTE> out;
  out.assign(bytes, bytes + writer.Size());
  return out;
}

INT_PTR CLavSettingsPage::OnPageMessage(UINT msg, WPARAM wParam, LPARAM) {
  // A user's change marks the page dirty (not the page's own loading).
  switch (msg) {
    case WM_COMMAND: {
      if (m_loading) return FALSE;
      const int index = LOWORD(wParam) - kFirstFieldId;
      if (index < 0 || index >= static_cast<int>(m_fields.size())) return FALSE;
      const UINT code = HIWORD(wParam);
      const PageField::Kind kind = m_fields[static_cast<size_t>(index)].kind;
      const bool change = (kind == PageField::Check && code == BN_CLICKED) ||
                          (kind == PageField::Choice && code == CBN_SELCHANGE) ||
                          ((kind == PageField::Number || kind == PageField::Text) && code == EN_CHANGE) ||
                          (kind == PageField::List && code == LBN_SELCHANGE);
      if (change) SetDirty(true);
      return FALSE;
    }
  }
  return FALSE;
}

void CLavSettingsPage::SetDirty(bool dirty) {
  // The site hears of the first change, not of every keystroke.
  if (dirty && m_dirty) return;
  m_dirty = dirty;
  if (m_site) m_site->OnStatusChange(dirty ? PROPPAGESTATUS_DIRTY : PROPPAGESTATUS_CLEAN);
}

void CLavSettingsPage::Load() {
  if (!m_window) return;
  m_loading = true;
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const PageField& f = m_fields[i];
    HWND control = GetDlgItem(m_window, static_cast<int>(kFirstFieldId + i));
    switch (f.kind) {
      case PageField::Check:
        SendMessageW(control, BM_SETCHECK, f.get(0) ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      case PageField::Choice:
        SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(f.get(0)), 0);
        break;
      case PageField::Number:
        SetWindowTextW(control, std::to_wstring(f.get(0)).c_str());
        break;
      case PageField::Text:
        SetWindowTextW(control, f.getText().c_str());
        break;
      case PageField::List:
        for (size_t item = 0; item < f.items.size(); ++item)
          SendMessageW(control, LB_SETSEL, f.get(static_cast<int>(item)) ? TRUE : FALSE, static_cast<LPARAM>(item));
        break;
    }
  }
  m_loading = false;
}

void CLavSettingsPage::OnPageCreated() {
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const PageField& f = m_fields[i];
    HWND control = GetDlgItem(m_window, static_cast<int>(kFirstFieldId + i));
    const UINT add = f.kind == PageField::Choice ? CB_ADDSTRING : f.kind == PageField::List ? LB_ADDSTRING : 0;
    if (add)
      for (const std::wstring& item : f.items) SendMessageW(control, add, 0, reinterpret_cast<LPARAM>(item.c_str()));
  }
  Load();
}

STDMETHODIMP CLavSettingsPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count && !objects) return E_POINTER;
  if (m_window) return E_UNEXPECTED;
  m_fields.clear();
  m_settings.Release();
  m_dirty = false;
  for (ULONG i = 0; i < count; ++i) {
    CComPtr<IUnknown> settings;
    if (objects[i] && SUCCEEDED(objects[i]->QueryInterface(m_settingsIid, reinterpret_cast<void**>(&settings)))) {
      m_settings = settings;
      m_fields = MakeFields(m_settings);
      return S_OK;
    }
  }
  return count ? E_NOINTERFACE : S_OK;
}

STDMETHODIMP CLavSettingsPage::IsPageDirty() { return m_dirty ? S_OK : S_FALSE; }

STDMETHODIMP CLavSettingsPage::Apply() {
  if (!m_settings) return E_UNEXPECTED;
  if (!m_dirty || !m_window) return S_OK;
  // Every number is checked before anything is stored, so a typing error
  // stores nothing.
  std::vector<int> numbers(m_fields.size());
  for (size_t i = 0; i < m_fields.size(); ++i) {
    if (m_fields[i].kind != PageField::Number) continue;
    HWND control = GetDlgItem(m_window, static_cast<int>(kFirstFieldId + i));
    if (!ParseNumber(WindowText(control), &numbers[i])) return E_INVALIDARG;
  }
  HRESULT result = S_OK;
  auto keep = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  };
  for (size_t i = 0; i < m_fields.size(); ++i) {
    const PageField& f = m_fields[i];
    HWND control = GetDlgItem(m_window, static_cast<int>(kFirstFieldId + i));
    switch (f.kind) {
      case PageField::Check:
        keep(f.set(0, SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0));
        break;
      case PageField::Choice: {
        const int index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
        if (index >= 0) keep(f.set(0, index));
        break;
      }
      case PageField::Number:
        keep(f.set(0, numbers[i]));
        break;
      case PageField::Text:
        keep(f.setText(WindowText(control)));
        break;
      case PageField::List:
        for (size_t item = 0; item < f.items.size(); ++item) {
          const int selected = SendMessageW(control, LB_GETSEL, item, 0) > 0 ? 1 : 0;
          if (selected != (f.get(static_cast<int>(item)) ? 1 : 0)) keep(f.set(static_cast<int>(item), selected));
        }
        break;
    }
  }
  if (FAILED(result)) return result;
  // What the filter now holds (a value it adjusts reads back as stored).
  Load();
  SetDirty(false);
  return S_OK;
}

}  // namespace qmv::lav
