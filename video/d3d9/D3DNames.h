// The names the presenters give Direct3D results and surface formats in
// their messages and statistics.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/text/atlstr.h"

namespace DSObjects {

// The symbolic name of a Direct3D result; other codes as "0x%08lx " and the
// system's message for them.
CString GetD3DErrorText(HRESULT hr);
// The format's name without "D3DFMT_"; "Unknown" for anything else.
const wchar_t* GetD3DFormatName(D3DFORMAT format);

}  // namespace DSObjects
