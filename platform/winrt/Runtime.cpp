/*
 * Implements runtime strings and the activation of one runtime class, UISettings, whose answers
 * come from values under a per-user registry key. A string handle is a pointer to a small record,
 * and a null handle stands for the empty string, so the string functions test for null before they
 * look inside. Activation turns the handle into a class name, compares it with the supported name,
 * checks that its key exists and returns a new object holding one reference. The object caches no
 * settings: each getter goes back to the registry.
 */
#include <atomic>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "platform/registry/winreg.h"
#include "platform/winrt/roapi.h"
#include "platform/winrt/windows.ui.viewmanagement.h"

namespace {

// Both kinds of string start with this; a reference lives in the caller's
// header, an owned string on the heap with its text after it.
struct StringData {
  // 1 for a heap block that WindowsDeleteString must free, 0 for a record inside the caller's
  // header, which it must leave alone.
  UINT32 owned;
  UINT32 length;
  const WCHAR* text;
};
// The record is built in place in the caller's header, so growing it past three pointers would
// overwrite the caller's memory. With 8-byte pointers it takes 4 + 4 + 8 = 16 of 24 bytes.
static_assert(sizeof(StringData) <= sizeof(HSTRING_HEADER));

StringData* Data(HSTRING string) { return reinterpret_cast<StringData*>(string); }

const WCHAR kEmpty[] = L"";

const WCHAR kClassesKey[] = L"Software\\QMV\\Platform\\WinRT\\";

std::wstring ClassKey(const std::wstring& className) { return kClassesKey + className; }

using ABI::Windows::UI::Color;
using ABI::Windows::UI::ViewManagement::IUISettings2;
using ABI::Windows::UI::ViewManagement::IUISettings3;
using ABI::Windows::UI::ViewManagement::UIColorType;

// UISettings over its registry description, read at each call so that a test
// or a user may change it while the program runs.
class UISettings final : public IUISettings2, public IUISettings3 {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    // The object has two interface bases, so IUnknown and IInspectable are both answered through
    // IUISettings2. COM identity requires the same IUnknown pointer from every query.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) || iid == __uuidof(IUISettings2)) {
      *object = static_cast<IUISettings2*>(this);
    } else if (iid == __uuidof(IUISettings3)) {
      *object = static_cast<IUISettings3*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because refs_ no longer exists after the delete.
    ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }
  STDMETHODIMP GetIids(ULONG* count, IID** iids) override {
    if (!count || !iids) return E_POINTER;
    *count = 0;
    *iids = nullptr;
    return S_OK;
  }
  STDMETHODIMP GetRuntimeClassName(HSTRING* name) override {
    if (!name) return E_POINTER;
    const WCHAR* text = RuntimeClass_Windows_UI_ViewManagement_UISettings;
    return WindowsCreateString(text, static_cast<UINT32>(wcslen(text)), name);
  }
  STDMETHODIMP GetTrustLevel(TrustLevel* level) override {
    if (!level) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

  STDMETHODIMP get_TextScaleFactor(double* value) override {
    if (!value) return E_POINTER;
    *value = 1.0;
    WCHAR text[64] = {};
    // The size is in bytes, not characters. A text that does not fit makes the read fail, which
    // leaves the factor at 1.0.
    DWORD size = sizeof(text);
    if (RegGetValueW(HKEY_CURRENT_USER, Key().c_str(), L"TextScaleFactor", RRF_RT_REG_SZ, nullptr, text, &size) ==
        ERROR_SUCCESS) {
      WCHAR* end = nullptr;
      double parsed = wcstod(text, &end);
      // Text without a leading number leaves end at text, and zero or negative factors are
      // refused; both keep 1.0. "1.5" gives 1.5.
      if (end != text && parsed > 0) *value = parsed;
    }
    return S_OK;
  }
  STDMETHODIMP add_TextScaleFactorChanged(IUnknown*, INT64* token) override { return NoEvents(token); }
  STDMETHODIMP remove_TextScaleFactorChanged(INT64) override { return S_OK; }

  STDMETHODIMP GetColorValue(UIColorType type, Color* value) override {
    if (!value) return E_POINTER;
    DWORD argb = 0;
    DWORD size = sizeof(argb);
    std::wstring name = L"Color" + std::to_wstring(static_cast<int>(type));
    // Unlike the text scale there is no default: a missing value or one of another type fails and
    // leaves *value untouched. For 0xFF336699 the bytes go out as 0xFF, 0x33, 0x66, 0x99.
    if (RegGetValueW(HKEY_CURRENT_USER, Key().c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &argb, &size) !=
        ERROR_SUCCESS)
      return E_INVALIDARG;
    *value = Color{static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8),
                   static_cast<BYTE>(argb)};
    return S_OK;
  }
  STDMETHODIMP add_ColorValuesChanged(IUnknown*, INT64* token) override { return NoEvents(token); }
  STDMETHODIMP remove_ColorValuesChanged(INT64) override { return S_OK; }

 private:
  // Private, so that outside code has to end the object's life through Release.
  ~UISettings() = default;
  static std::wstring Key() { return ClassKey(RuntimeClass_Windows_UI_ViewManagement_UISettings); }
  // No change is ever reported: the description has no change notification.
  static HRESULT NoEvents(INT64* token) {
    if (!token) return E_POINTER;
    *token = 0;
    return S_OK;
  }
  // Starts at 1 for the creator, which is why RoActivateInstance does not call AddRef.
  std::atomic<ULONG> refs_{1};
};

bool ClassDescribed(const std::wstring& className) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, ClassKey(className).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

HRESULT WindowsCreateStringReference(PCWSTR source, UINT32 length, HSTRING_HEADER* header, HSTRING* string) {
  if (!string || !header) return E_INVALIDARG;
  *string = nullptr;
  if (!source && length) return E_POINTER;
  // Reads one character past the counted text, so the caller's buffer must extend at least that
  // far.
  if (length && source[length] != 0) return E_INVALIDARG;
  if (!length) return S_OK;
  auto* data = new (header) StringData{0, length, source};
  *string = reinterpret_cast<HSTRING>(data);
  return S_OK;
}

HRESULT WindowsCreateString(PCNZWCH source, UINT32 length, HSTRING* string) {
  if (!string) return E_INVALIDARG;
  *string = nullptr;
  if (!source && length) return E_POINTER;
  if (!length) return S_OK;
  // Record and text share one block, so a single delete frees both. The extra character holds the
  // terminator, which the source need not have.
  void* block = ::operator new(sizeof(StringData) + (length + 1) * sizeof(WCHAR), std::nothrow);
  if (!block) return E_OUTOFMEMORY;
  auto* text = reinterpret_cast<WCHAR*>(static_cast<BYTE*>(block) + sizeof(StringData));
  std::memcpy(text, source, length * sizeof(WCHAR));
  text[length] = 0;
  *string = reinterpret_cast<HSTRING>(new (block) StringData{1, length, text});
  return S_OK;
}

HRESULT WindowsDeleteString(HSTRING string) {
  if (string && Data(string)->owned) ::operator delete(Data(string));
  return S_OK;
}

PCWSTR WindowsGetStringRawBuffer(HSTRING string, UINT32* length) {
  if (length) *length = string ? Data(string)->length : 0;
  return string ? Data(string)->text : kEmpty;
}

UINT32 WindowsGetStringLen(HSTRING string) { return string ? Data(string)->length : 0; }

HRESULT RoActivateInstance(HSTRING activatableClassId, IInspectable** instance) {
  if (!instance) return E_POINTER;
  *instance = nullptr;
  UINT32 length = 0;
  PCWSTR name = WindowsGetStringRawBuffer(activatableClassId, &length);
  // A null handle yields length 0 here and so ends as E_INVALIDARG, not as an unregistered class.
  std::wstring className(name, length);
  if (className.empty()) return E_INVALIDARG;
  if (className != RuntimeClass_Windows_UI_ViewManagement_UISettings || !ClassDescribed(className))
    return REGDB_E_CLASSNOTREG;
  *instance = static_cast<IUISettings2*>(new UISettings);
  return S_OK;
}
