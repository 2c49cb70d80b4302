/*
 * Offers the system's registered encoders in a combo box and hands the chosen one to a capture
 * dialog. Enumerate fills m_entries and the control together, and each item's data is the index of
 * its entry, with -1 for the fixed first item; the other methods go from selection to entry
 * through that index. Filters are bound from their monikers late: when a stored choice is restored
 * or when the properties are shown. TakeEncoder passes on whatever is bound by then and stores the
 * choice, so Enumerate has to run before it.
 */
#include "capture/EncoderList.h"

#include "app/AppProfile.h"
#include "common/ComboBoxHelpers.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/com/olectl.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/uuids.h"
#include "platform/user/winuser.h"

namespace {

// What kind of filter a moniker names, as its display name begins.
CString KindPrefix(const CString& displayName) {
  // Compared in lower case, and only at position 0, so the case of the display name does not
  // matter and a match further inside does not count.
  CString lower = displayName;
  lower.MakeLower();
  if (lower.Find(L"@device:dmo:") == 0) return L"(DMO) ";
  if (lower.Find(L"@device:sw:") == 0) return L"(DS) ";
  if (lower.Find(L"@device:cm:") == 0) return L"(VfW) ";
  return L"";
}

// Fails as a whole when either name cannot be read, and Enumerate then leaves the device out. The
// display name may already be set on failure.
bool ReadMoniker(IMoniker* moniker, CString& displayName, CString& friendlyName) {
  LPOLESTR name = nullptr;
  if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return false;
  displayName = name;
  // GetDisplayName hands over memory of the COM task allocator, which the caller has to free.
  CoTaskMemFree(name);
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag))) || !bag)
    return false;
  VARIANT value;
  VariantInit(&value);
  const bool read = SUCCEEDED(bag->Read(L"FriendlyName", &value, nullptr)) && value.vt == VT_BSTR;
  if (read) friendlyName = value.bstrVal;
  VariantClear(&value);
  return read;
}

}  // namespace

CString EncoderChoiceSection(REFGUID category) {
  // A GUID in braces takes 38 characters and the terminating null makes 39, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(category, text, 40);
  return CString(L"Capture\\") + text;
}

void CEncoderList::Enumerate(HWND list, REFGUID category) {
  // Old entries and old items go together, because item data left from an earlier run would index
  // the wrong entries.
  m_entries.clear();
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  EnableWindow(list, FALSE);
  const LRESULT first = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Uncompressed"));
  SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(first), kUncompressed);

  CComPtr<ICreateDevEnum> devices;
  CComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and no enumerator, which SUCCEEDED would let through; hence
  // the test for S_OK.
  if (SUCCEEDED(devices.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER)) &&
      devices->CreateClassEnumerator(category, &monikers, 0) == S_OK && monikers) {
    for (;;) {
      CComPtr<IMoniker> moniker;
      if (monikers->Next(1, &moniker, nullptr) != S_OK || !moniker) break;
      EncoderEntry entry;
      CString friendlyName;
      if (!ReadMoniker(moniker, entry.displayName, friendlyName)) continue;
      entry.moniker = moniker;
      entry.label = KindPrefix(entry.displayName) + friendlyName;
      m_entries.push_back(entry);
      const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.label.GetString()));
      // The index is stored with the item, so finding an entry does not depend on where the
      // control placed its string.
      SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(m_entries.size() - 1));
    }
  }
  // With "Uncompressed" alone there is nothing to choose, so the control stays disabled.
  EnableWindow(list, SendMessageW(list, CB_GETCOUNT, 0, 0) > 1);
  FitComboDropDownWidth(list);
  RestoreChoice(list, category);
}

void CEncoderList::RestoreChoice(HWND list, REFGUID category) {
  SendMessageW(list, CB_SETCURSEL, 0, 0);
  if (category == GUID_NULL) return;
  const CString stored = AppGetProfileString(EncoderChoiceSection(category), L"DisplayName", L"");
  const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const LPARAM data = SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
    // Skips "Uncompressed", whose data is -1, before the value is used as an index.
    if (data < 0 || static_cast<std::size_t>(data) >= m_entries.size()) continue;
    EncoderEntry& entry = m_entries[static_cast<std::size_t>(data)];
    if (entry.displayName != stored) continue;
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    // A filter that cannot be made leaves the entry without one: the
    // recording then has no encoder.
    if (!entry.filter)
      entry.moniker->BindToObject(nullptr, nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&entry.filter));
    return;
  }
}

void CEncoderList::SaveChoice(HWND list, REFGUID category) const {
  if (category == GUID_NULL) return;
  const CString section = EncoderChoiceSection(category);
  // The section is cleared first, so the early returns below leave no older choice behind.
  AppWriteProfileString(section, nullptr, nullptr);
  const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return;
  const LPARAM data = SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
  if (data < 0 || static_cast<std::size_t>(data) >= m_entries.size()) return;
  AppWriteProfileString(section, L"DisplayName", m_entries[static_cast<std::size_t>(data)].displayName);
}

// The pointer leads into m_entries and holds only until the next Enumerate.
EncoderEntry* CEncoderList::Selected(HWND list) {
  const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (at == CB_ERR) return nullptr;
  const LPARAM data = SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
  if (data < 0 || static_cast<std::size_t>(data) >= m_entries.size()) return nullptr;
  return &m_entries[static_cast<std::size_t>(data)];
}

namespace {

CComPtr<IPin> FirstOutputPin(IBaseFilter* filter) {
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  // The loop's Release empties the pointer before Next fills it again, so no pin reference is
  // lost.
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_OUTPUT) return pin;
  }
  return nullptr;
}

// Shared body of both TakeEncoder overloads; the type of the format array picks the matching
// LoadStreamFormats. It does not bind a filter: an entry without one gives a null encoder but
// still its moniker.
template <class FormatArray>
void TakeEntry(CEncoderList& encoders, HWND list, REFGUID category, FormatArray& formats, HWND typeList, HWND sizeList,
               CComPtr<IBaseFilter>& encoder, CComPtr<IMoniker>& moniker, CMediaType& chosen) {
  EncoderEntry* entry = encoders.Selected(list);
  encoder = entry ? entry->filter : nullptr;
  moniker = entry ? entry->moniker : nullptr;
  CComPtr<IAMStreamConfig> config;
  // A null encoder is fine here: FirstOutputPin then returns null and config stays empty.
  if (CComPtr<IPin> out = FirstOutputPin(encoder)) out->QueryInterface(&config);
  if (config) {
    LoadStreamFormats(config, formats, typeList, sizeList, chosen);
  } else {
    formats.RemoveAll();
    for (HWND control : {typeList, sizeList}) {
      SendMessageW(control, CB_RESETCONTENT, 0, 0);
      EnableWindow(control, FALSE);
    }
  }
  encoders.SaveChoice(list, category);
}

}  // namespace

int CEncoderList::ShowProperties(HWND list, HWND parent) {
  const LRESULT item = SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (item < 0) return -1;
  const LRESULT data = SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(item), 0);
  if (data < 0 || static_cast<std::size_t>(data) >= m_entries.size()) return -1;
  EncoderEntry& entry = m_entries[static_cast<std::size_t>(data)];
  if (!entry.filter && entry.moniker)
    entry.moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&entry.filter));
  // The index is returned even when the filter could not be made, so -1 means only that no encoder
  // is selected.
  if (!entry.filter) return static_cast<int>(data);
  // The encoder's own pages, in a frame captioned with its label; else its
  // Video for Windows configuration dialog.
  CComPtr<ISpecifyPropertyPages> specify;
  CAUUID pages{};
  if (SUCCEEDED(entry.filter->QueryInterface(&specify)) && SUCCEEDED(specify->GetPages(&pages))) {
    IUnknown* objects[] = {entry.filter.p};
    OleCreatePropertyFrame(parent, 0, 0, entry.label, 1, objects, pages.cElems, pages.pElems, 0, 0, nullptr);
    // GetPages allocates the page array for the caller, who frees it once the modal frame has
    // closed.
    CoTaskMemFree(pages.pElems);
    return static_cast<int>(data);
  }
  CComPtr<IAMVfwCompressDialogs> dialogs;
  // The dialog is queried first and shown only when the encoder answers S_OK, that is, when it has
  // one.
  if (SUCCEEDED(entry.filter->QueryInterface(&dialogs)) &&
      dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr) == S_OK)
    dialogs->ShowDialog(VfwCompressDialog_Config, parent);
  return static_cast<int>(data);
}

void CEncoderList::TakeEncoder(HWND list, REFGUID category, CVidFormatArray& formats, HWND typeList, HWND sizeList,
                               CComPtr<IBaseFilter>& encoder, CComPtr<IMoniker>& moniker, CMediaType& chosen) {
  TakeEntry(*this, list, category, formats, typeList, sizeList, encoder, moniker, chosen);
}

void CEncoderList::TakeEncoder(HWND list, REFGUID category, CAudFormatArray& formats, HWND typeList, HWND sizeList,
                               CComPtr<IBaseFilter>& encoder, CComPtr<IMoniker>& moniker, CMediaType& chosen) {
  TakeEntry(*this, list, category, formats, typeList, sizeList, encoder, moniker, chosen);
}
