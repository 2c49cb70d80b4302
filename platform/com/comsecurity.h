// COM call security. Every call is in-process here, so there is no caller to
// authenticate: the process-wide settings are recorded once and proxy
// blankets are accepted for any interface.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"
#include "platform/com/unknwn.h"

#ifndef RPC_E_TOO_LATE
#define RPC_E_TOO_LATE QMV_HR(0x80010119)
#endif

constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_NONE = 1;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD RPC_C_AUTHN_NONE = 0;
constexpr DWORD RPC_C_AUTHN_WINNT = 10;
constexpr DWORD RPC_C_AUTHN_DEFAULT = 0xFFFFFFFF;
constexpr DWORD RPC_C_AUTHZ_NONE = 0;
constexpr DWORD EOAC_NONE = 0;
#define COLE_DEFAULT_PRINCIPAL (reinterpret_cast<OLECHAR*>(-1))
#define COLE_DEFAULT_AUTHINFO (reinterpret_cast<void*>(-1))

typedef struct tagSOLE_AUTHENTICATION_SERVICE SOLE_AUTHENTICATION_SERVICE;
typedef void* PSECURITY_DESCRIPTOR;

// S_OK the first time, RPC_E_TOO_LATE after.
HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR pSecDesc, LONG cAuthSvc, SOLE_AUTHENTICATION_SERVICE* asAuthSvc,
                             void* pReserved1, DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthList,
                             DWORD dwCapabilities, void* pReserved3);
// S_OK for any interface pointer; E_INVALIDARG for none.
HRESULT CoSetProxyBlanket(IUnknown* pProxy, DWORD dwAuthnSvc, DWORD dwAuthzSvc, OLECHAR* pServerPrincName,
                          DWORD dwAuthnLevel, DWORD dwImpLevel, void* pAuthInfo, DWORD dwCapabilities);
