// The data protection functions of crypt32: CryptProtectData seals a block of
// data so that only the same user (with the same optional entropy) can open it
// again with CryptUnprotectData. Blobs are AES-256-GCM under a per-user master
// key that lives in the user's private configuration folder ("protect" below
// the suite's folder, 0700, the key file 0600); a key file that is a link, is
// not the user's or is open to anyone else is refused, never used or replaced.
//
// The blob carries the description in the clear (as Windows does) and is
// authenticated whole: a changed byte, another entropy or another user's key
// fails with ERROR_INVALID_DATA or NTE_BAD_KEY_STATE. Output blocks and
// descriptions are LocalAlloc'ed; free them with LocalFree.
#pragma once

#include <string>

#include "platform/base/errors.h"
#include "platform/base/types.h"

typedef struct _CRYPTOAPI_BLOB {
  DWORD cbData;
  BYTE* pbData;
} CRYPT_INTEGER_BLOB, *PCRYPT_INTEGER_BLOB, DATA_BLOB, *PDATA_BLOB, CRYPT_DATA_BLOB, *PCRYPT_DATA_BLOB;

typedef struct _CRYPTPROTECT_PROMPTSTRUCT {
  DWORD cbSize;
  DWORD dwPromptFlags;
  HWND hwndApp;
  LPCWSTR szPrompt;
} CRYPTPROTECT_PROMPTSTRUCT, *PCRYPTPROTECT_PROMPTSTRUCT;

#define CRYPTPROTECT_PROMPT_ON_UNPROTECT 0x1
#define CRYPTPROTECT_PROMPT_ON_PROTECT 0x2

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4
#define CRYPTPROTECT_CRED_SYNC 0x8
#define CRYPTPROTECT_AUDIT 0x10
#define CRYPTPROTECT_NO_RECOVERY 0x20
#define CRYPTPROTECT_VERIFY_PROTECTION 0x40

#ifndef ERROR_PASSWORD_RESTRICTION
#define ERROR_PASSWORD_RESTRICTION 1325L
#endif
#ifndef NTE_BAD_KEY_STATE
#define NTE_BAD_KEY_STATE (static_cast<HRESULT>(0x8009000BL))
#endif
#ifndef NTE_PROVIDER_DLL_FAIL
#define NTE_PROVIDER_DLL_FAIL (static_cast<HRESULT>(0x8009001DL))
#endif

// Flags: CRYPTPROTECT_UI_FORBIDDEN and CRYPTPROTECT_NO_RECOVERY are taken;
// CRYPTPROTECT_LOCAL_MACHINE, CRYPTPROTECT_AUDIT and CRYPTPROTECT_CRED_SYNC
// fail with ERROR_NOT_SUPPORTED. A prompt is never shown: a prompt structure
// asking for one fails with ERROR_PASSWORD_RESTRICTION under
// CRYPTPROTECT_UI_FORBIDDEN, with ERROR_NOT_SUPPORTED otherwise.
BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                      CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);

// Flags: CRYPTPROTECT_UI_FORBIDDEN and CRYPTPROTECT_VERIFY_PROTECTION (a
// blob here never needs new protection, so nothing more is reported).
BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy, PVOID pvReserved,
                        CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags, DATA_BLOB* pDataOut);

namespace qmv::platform {

// Where the calling user's master key is kept.
std::string DataProtectionKeyPath();

}  // namespace qmv::platform
