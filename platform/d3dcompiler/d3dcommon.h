// Types shared by the Direct3D compiler and runtimes: the byte buffer that
// carries compiled code and message text, and the compiler's defines and
// include handler.
#pragma once

#include "platform/com/unknwn.h"

DECLARE_INTERFACE_IID_(ID3D10Blob, IUnknown, "8BA5FB08-5195-40E2-AC58-0D989C3A0102") {
  STDMETHOD_(LPVOID, GetBufferPointer)() PURE;
  STDMETHOD_(SIZE_T, GetBufferSize)() PURE;
};
using ID3DBlob = ID3D10Blob;
using LPD3D10BLOB = ID3D10Blob*;
using LPD3DBLOB = ID3DBlob*;

struct D3D_SHADER_MACRO {
  LPCSTR Name;
  LPCSTR Definition;
};
using LPD3D_SHADER_MACRO = D3D_SHADER_MACRO*;

enum D3D_INCLUDE_TYPE { D3D_INCLUDE_LOCAL = 0, D3D_INCLUDE_SYSTEM = 1 };

// Not a COM interface: the compiler calls it and never counts references.
struct ID3DInclude {
  virtual HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData,
                                         LPCVOID* ppData, UINT* pBytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close(LPCVOID pData) = 0;
};
using LPD3DINCLUDE = ID3DInclude*;
