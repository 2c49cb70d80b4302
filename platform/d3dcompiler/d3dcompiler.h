// The HLSL compiler (d3dcompiler_47.dll): HLSL pixel and vertex shaders are
// compiled to SPIR-V through glslang's HLSL front end, in a worker process
// so that a shader text that crashes the front end cannot take the program
// with it. The code blob is this system's own format (ShaderBinary.h), the
// one CreatePixelShader and CreateVertexShader take; error and warning
// messages read "name(line,column): error X3000: text" as Windows writes them.
#pragma once

#include "platform/d3dcompiler/d3dcommon.h"

#define D3DCOMPILE_DEBUG (1u << 0)
#define D3DCOMPILE_SKIP_VALIDATION (1u << 1)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1u << 2)
#define D3DCOMPILE_PACK_MATRIX_ROW_MAJOR (1u << 3)
#define D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR (1u << 4)
#define D3DCOMPILE_PARTIAL_PRECISION (1u << 5)
#define D3DCOMPILE_FORCE_VS_SOFTWARE_NO_OPT (1u << 6)
#define D3DCOMPILE_FORCE_PS_SOFTWARE_NO_OPT (1u << 7)
#define D3DCOMPILE_NO_PRESHADER (1u << 8)
#define D3DCOMPILE_AVOID_FLOW_CONTROL (1u << 9)
#define D3DCOMPILE_PREFER_FLOW_CONTROL (1u << 10)
#define D3DCOMPILE_ENABLE_STRICTNESS (1u << 11)
#define D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY (1u << 12)
#define D3DCOMPILE_IEEE_STRICTNESS (1u << 13)
#define D3DCOMPILE_OPTIMIZATION_LEVEL0 (1u << 14)
#define D3DCOMPILE_OPTIMIZATION_LEVEL1 0u
#define D3DCOMPILE_OPTIMIZATION_LEVEL2 ((1u << 14) | (1u << 15))
#define D3DCOMPILE_OPTIMIZATION_LEVEL3 (1u << 15)
#define D3DCOMPILE_WARNINGS_ARE_ERRORS (1u << 18)

#define D3D_DISASM_ENABLE_COLOR_CODE 0x00000001u
#define D3D_DISASM_ENABLE_DEFAULT_VALUE_PRINTS 0x00000002u
#define D3D_DISASM_ENABLE_INSTRUCTION_NUMBERING 0x00000004u
#define D3D_DISASM_ENABLE_INSTRUCTION_CYCLE 0x00000008u
#define D3D_DISASM_DISABLE_DEBUG_INFO 0x00000010u

// The include handler that opens files relative to the including file.
#define D3D_COMPILE_STANDARD_FILE_INCLUDE (reinterpret_cast<ID3DInclude*>(static_cast<UINT_PTR>(1)))

#define D3DCOMPILER_DLL_W L"d3dcompiler_47.dll"
#define D3DCOMPILER_DLL_A "d3dcompiler_47.dll"

extern "C" {
HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName, const D3D_SHADER_MACRO* pDefines,
                          ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2,
                          ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs);
HRESULT WINAPI D3DDisassemble(LPCVOID pSrcData, SIZE_T SrcDataSize, UINT Flags, LPCSTR szComments,
                              ID3DBlob** ppDisassembly);
HRESULT WINAPI D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob);
}

typedef HRESULT(WINAPI* pD3DCompile)(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pFileName,
                                     const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude, LPCSTR pEntrypoint,
                                     LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                                     ID3DBlob** ppErrorMsgs);
typedef HRESULT(WINAPI* pD3DDisassemble)(LPCVOID pSrcData, SIZE_T SrcDataSize, UINT Flags, LPCSTR szComments,
                                         ID3DBlob** ppDisassembly);
