// What the filters need of their settings pages: the pages' class
// identifiers, their factories and the page list the filters hand out.
#pragma once

#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/strmif.h"

// {3A0C2E71-5D4B-4C19-9E8A-1F6B2D7C4A01}, ...02, ...03
DEFINE_GUID(CLSID_LAVSplitterSettingsPage, 0x3A0C2E71, 0x5D4B, 0x4C19, 0x9E, 0x8A, 0x1F, 0x6B, 0x2D, 0x7C, 0x4A, 0x01);
DEFINE_GUID(CLSID_LAVVideoSettingsPage, 0x3A0C2E71, 0x5D4B, 0x4C19, 0x9E, 0x8A, 0x1F, 0x6B, 0x2D, 0x7C, 0x4A, 0x02);
DEFINE_GUID(CLSID_LAVAudioSettingsPage, 0x3A0C2E71, 0x5D4B, 0x4C19, 0x9E, 0x8A, 0x1F, 0x6B, 0x2D, 0x7C, 0x4A, 0x03);

namespace qmv::lav {

// The one page of a filter, as ISpecifyPropertyPages::GetPages answers.
HRESULT SettingsPageList(REFCLSID page, CAUUID* pages);

// The three pages, each a COM class of its filter's library.
CUnknown* WINAPI CreateSplitterSettingsPage(LPUNKNOWN outer, HRESULT* phr);
CUnknown* WINAPI CreateVideoSettingsPage(LPUNKNOWN outer, HRESULT* phr);
CUnknown* WINAPI CreateAudioSettingsPage(LPUNKNOWN outer, HRESULT* phr);

}  // namespace qmv::lav
