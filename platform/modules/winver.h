// Version records of programs and libraries.
//
// Our own programs and libraries carry their version record as a VERSIONINFO
// resource of their resource script (cmake/QmvResources.cmake), or, without
// one, in an ELF section of their file (the build adds it with
// qmv_version_info() from cmake/QmvVersionInfo.cmake). The functions here read that record from the file
// on disk, so the module need not be loaded, and present it as Windows presents a
// version resource: a fixed 52-byte VS_FIXEDFILEINFO at "\", the language and
// code page pairs at "\VarFileInfo\Translation", and text values at
// "\StringFileInfo\<lang><codepage>\<name>". The block GetFileVersionInfoW fills
// is opaque; read it only through VerQueryValueW, which returns pointers into it.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu

#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VS_FF_PATCHED 0x00000004u
#define VS_FF_PRIVATEBUILD 0x00000008u
#define VS_FF_INFOINFERRED 0x00000010u
#define VS_FF_SPECIALBUILD 0x00000020u

#define VOS_UNKNOWN 0x00000000u
#define VOS_NT 0x00040000u
#define VOS__WINDOWS32 0x00000004u
#define VOS_NT_WINDOWS32 0x00040004u

#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u
#define VFT_DRV 0x00000003u
#define VFT_FONT 0x00000004u
#define VFT_VXD 0x00000005u
#define VFT_STATIC_LIB 0x00000007u
#define VFT2_UNKNOWN 0x00000000u

#define FILE_VER_GET_LOCALISED 0x01
#define FILE_VER_GET_NEUTRAL 0x02
#define FILE_VER_GET_PREFETCHED 0x04

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
DWORD GetFileVersionInfoSizeExW(DWORD flags, LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoExW(DWORD flags, LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);
