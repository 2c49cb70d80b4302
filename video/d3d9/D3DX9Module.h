// The D3DX library the presenters draw text, lines and converted pictures
// with, loaded once for the whole program; null when it is missing.
#pragma once

#include "platform/modules/libloaderapi.h"

namespace DSObjects {

HMODULE GetD3DX9Module();
// Its file name, "d3dx9_43.dll".
const wchar_t* D3DX9ModuleName();

}  // namespace DSObjects
