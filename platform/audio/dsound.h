// DirectSound's device enumeration (dsound.dll): the primary device first
// (a null GUID, "Primary Sound Driver"), then every active render endpoint
// with a GUID that stays the same for its endpoint id, its friendly name as
// the description and its endpoint id as the module. The built-in module
// "dsound.dll" exports DirectSoundEnumerateW.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/types.h"

#define DS_OK S_OK

typedef BOOL(CALLBACK* LPDSENUMCALLBACKW)(LPGUID guid, LPCWSTR description, LPCWSTR module, LPVOID context);

HRESULT WINAPI DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context);
