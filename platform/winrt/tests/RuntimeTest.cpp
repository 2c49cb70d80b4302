/*
 * Exercises the WinRT string calls and the activation of UISettings through the ABI interfaces.
 * The settings come from registry values under HKEY_CURRENT_USER, so a test first writes a value,
 * then activates the class and reads the value back through an interface. Activate is the shared
 * path to an instance. The tests share that registry key, and the one that expects no UISettings
 * class stands before the one that describes it.
 */
#include <gtest/gtest.h>

#include <cwchar>

#include "platform/registry/winreg.h"
#include "platform/winrt/roapi.h"
#include "platform/winrt/windows.ui.viewmanagement.h"

namespace {

using ABI::Windows::UI::Color;
using namespace ABI::Windows::UI::ViewManagement;

// The values below this key describe the class; the last test writes TextScaleFactor and Color5
// here.
const wchar_t kKey[] = L"Software\\QMV\\Platform\\WinRT\\Windows.UI.ViewManagement.UISettings";

// Wraps the class name in a string reference, which allocates nothing: header and text have to
// outlive the activation call, and both do. There is nothing to delete afterwards.
HRESULT Activate(IInspectable** instance) {
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  const wchar_t* text = RuntimeClass_Windows_UI_ViewManagement_UISettings;
  HRESULT hr = WindowsCreateStringReference(text, static_cast<UINT32>(wcslen(text)), &header, &name);
  if (FAILED(hr)) return hr;
  return RoActivateInstance(name, instance);
}

TEST(WinRtStrings, ReferencesAndCopiesKeepTheirText) {
  HSTRING_HEADER header;
  HSTRING reference = nullptr;
  ASSERT_EQ(S_OK, WindowsCreateStringReference(L"abc", 3, &header, &reference));
  UINT32 length = 0;
  EXPECT_STREQ(L"abc", WindowsGetStringRawBuffer(reference, &length));
  EXPECT_EQ(3u, length);
  // A reference must end where it says.
  EXPECT_EQ(E_INVALIDARG, WindowsCreateStringReference(L"abcd", 3, &header, &reference));

  // Changing the source after the call shows that WindowsCreateString took its own copy, unlike a
  // reference.
  wchar_t source[] = L"copy";
  HSTRING copy = nullptr;
  ASSERT_EQ(S_OK, WindowsCreateString(source, 4, &copy));
  source[0] = L'X';
  EXPECT_STREQ(L"copy", WindowsGetStringRawBuffer(copy, nullptr));
  EXPECT_EQ(4u, WindowsGetStringLen(copy));
  EXPECT_EQ(S_OK, WindowsDeleteString(copy));

  // Starts from a non-null handle so that the null seen below must have been written by the call:
  // an empty string is the null handle, and it still reads as L"" with length 0.
  HSTRING empty = reinterpret_cast<HSTRING>(1);
  ASSERT_EQ(S_OK, WindowsCreateString(L"", 0, &empty));
  EXPECT_EQ(nullptr, empty);
  EXPECT_STREQ(L"", WindowsGetStringRawBuffer(empty, &length));
  EXPECT_EQ(0u, length);
}

TEST(WinRtActivation, UndescribedClassesAreNotRegistered) {
  // Starts non-null to prove that a failed activation clears the pointer.
  IInspectable* instance = reinterpret_cast<IInspectable*>(1);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, Activate(&instance));
  EXPECT_EQ(nullptr, instance);

  HSTRING_HEADER header;
  HSTRING other = nullptr;
  ASSERT_EQ(S_OK, WindowsCreateStringReference(L"Windows.UI.Other", 16, &header, &other));
  // Only the classes the layer knows can be described.
  DWORD one = 1;
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\QMV\\Platform\\WinRT\\Windows.UI.Other",
                                           L"Present", REG_DWORD, &one, sizeof(one)));
  EXPECT_EQ(REGDB_E_CLASSNOTREG, RoActivateInstance(other, &instance));
}

TEST(WinRtActivation, UISettingsAnswersFromItsDescription) {
  const wchar_t scale[] = L"1.25";
  // The size is in bytes and counts the terminator: five wide characters for "1.25".
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"TextScaleFactor", REG_SZ, scale, sizeof(scale)));
  // One byte per channel from the top: FF is alpha, 00 red, 78 green and D4 blue, as checked
  // below.
  DWORD accent = 0xFF0078D4;
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Color5", REG_DWORD, &accent, sizeof(accent)));

  IInspectable* instance = nullptr;
  ASSERT_EQ(S_OK, Activate(&instance));
  IUISettings2* settings2 = nullptr;
  IUISettings3* settings3 = nullptr;
  ASSERT_EQ(S_OK, instance->QueryInterface(&settings2));
  ASSERT_EQ(S_OK, instance->QueryInterface(&settings3));
  double factor = 0;
  EXPECT_EQ(S_OK, settings2->get_TextScaleFactor(&factor));
  EXPECT_DOUBLE_EQ(1.25, factor);
  Color color{};
  EXPECT_EQ(S_OK, settings3->GetColorValue(UIColorType_Accent, &color));
  EXPECT_EQ(0xFF, color.A);
  EXPECT_EQ(0x00, color.R);
  EXPECT_EQ(0x78, color.G);
  EXPECT_EQ(0xD4, color.B);
  // Only Color5 was written, so a colour without a value has to fail rather than return a default.
  EXPECT_NE(S_OK, settings3->GetColorValue(UIColorType_AccentDark3, &color));
  HSTRING name = nullptr;
  EXPECT_EQ(S_OK, instance->GetRuntimeClassName(&name));
  EXPECT_STREQ(RuntimeClass_Windows_UI_ViewManagement_UISettings, WindowsGetStringRawBuffer(name, nullptr));
  WindowsDeleteString(name);
  settings3->Release();
  settings2->Release();
  // Zero proves that both interface references taken above were counted on the same object and
  // given back.
  EXPECT_EQ(0u, instance->Release());
}

}  // namespace
