// The Windows Runtime's activation and strings, as far as the player uses them:
// HSTRING texts and RoActivateInstance of the runtime classes below.
//
// Runtime classes have no system behind them here; each is answered from a
// virtual description in the registry, under
//   HKEY_CURRENT_USER\Software\QMV\Platform\WinRT\<runtime class name>
// A class without its key is not registered: RoActivateInstance fails with
// REGDB_E_CLASSNOTREG and the caller takes its fallback, as on a system where
// the class is missing.
//
// Windows.UI.ViewManagement.UISettings (windows.ui.viewmanagement.h) reads:
//   "TextScaleFactor"   REG_SZ, a decimal number (1.0 when absent)
//   "Color<n>"          REG_DWORD 0xAARRGGBB, the colour of UIColorType n
//                       (GetColorValue fails for a colour not described)
#pragma once

#include "platform/base/types.h"
#include "platform/com/unknwn.h"

typedef struct HSTRING__* HSTRING;
typedef const WCHAR* PCNZWCH;

// The caller's storage of a string reference; its content is the layer's.
typedef struct HSTRING_HEADER {
  void* Reserved[3];
} HSTRING_HEADER;

// A string that refers to the caller's text (which must stay alive and be
// terminated at `length`); deleting it is not needed.
HRESULT WindowsCreateStringReference(PCWSTR source, UINT32 length, HSTRING_HEADER* header, HSTRING* string);
// A string that owns a copy of the text; null for an empty text.
HRESULT WindowsCreateString(PCNZWCH source, UINT32 length, HSTRING* string);
HRESULT WindowsDeleteString(HSTRING string);
PCWSTR WindowsGetStringRawBuffer(HSTRING string, UINT32* length);
UINT32 WindowsGetStringLen(HSTRING string);

enum TrustLevel { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

DECLARE_INTERFACE_IID_(IInspectable, IUnknown, "AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90") {
  STDMETHOD(GetIids)(ULONG * iidCount, IID * *iids) PURE;
  STDMETHOD(GetRuntimeClassName)(HSTRING * className) PURE;
  STDMETHOD(GetTrustLevel)(TrustLevel * trustLevel) PURE;

 protected:
  ~IInspectable() = default;
};

HRESULT RoActivateInstance(HSTRING activatableClassId, IInspectable** instance);
