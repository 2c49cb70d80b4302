// Windows.UI.ViewManagement.UISettings: the user's text size and the system's
// accent colours (see roapi.h for where its values come from).
#pragma once

#include "platform/winrt/roapi.h"

#define RuntimeClass_Windows_UI_ViewManagement_UISettings L"Windows.UI.ViewManagement.UISettings"

namespace ABI::Windows::UI {

// One byte for each channel, alpha first. A stored DWORD of 0xFF0078D4 comes out as A=FF, R=00,
// G=78, B=D4.
struct Color {
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

namespace ViewManagement {

// The numbers matter beyond the ABI: the accent colour, 5, is read from the registry value Color5,
// so renumbering would detach stored colours from their names.
enum UIColorType {
  UIColorType_Background = 0,
  UIColorType_Foreground = 1,
  UIColorType_AccentDark3 = 2,
  UIColorType_AccentDark2 = 3,
  UIColorType_AccentDark1 = 4,
  UIColorType_Accent = 5,
  UIColorType_AccentLight1 = 6,
  UIColorType_AccentLight2 = 7,
  UIColorType_AccentLight3 = 8,
  UIColorType_Complement = 9,
};

// The order of the methods fixes their vtable slots, so the event methods have to stay declared in
// place.
DECLARE_INTERFACE_IID_(IUISettings2, IInspectable, "BAD82401-2721-44F9-BB91-2BB228BE442F") {
  STDMETHOD(get_TextScaleFactor)(double* value) PURE;
  STDMETHOD(add_TextScaleFactorChanged)(IUnknown * handler, INT64 * token) PURE;
  STDMETHOD(remove_TextScaleFactorChanged)(INT64 token) PURE;

 protected:
  // Protected and not virtual: callers cannot delete through the interface and have to use
  // Release.
  ~IUISettings2() = default;
};

DECLARE_INTERFACE_IID_(IUISettings3, IInspectable, "03021BE4-5254-4781-8194-5168F7D06D7B") {
  STDMETHOD(GetColorValue)(UIColorType desiredColor, Color * value) PURE;
  STDMETHOD(add_ColorValuesChanged)(IUnknown * handler, INT64 * token) PURE;
  STDMETHOD(remove_ColorValuesChanged)(INT64 token) PURE;

 protected:
  ~IUISettings3() = default;
};

}  // namespace ViewManagement
}  // namespace ABI::Windows::UI
