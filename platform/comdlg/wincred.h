// The credential dialog of the credential UI (credui.dll): asking the user
// for a user name and password, and the packed form that carries them in and
// out. Programs find the three functions by name in "credui.dll" at run time.
// The packed buffers hold the password in the clear: their owners wipe them
// before freeing them (CoTaskMemFree). In runs without a display, and
// whenever a rule matches, the answer script answers the dialog
// ("credentials" rules): the record names the user, never the password.
#pragma once

#include "platform/user/winuser.h"

typedef struct _CREDUI_INFOW {
  DWORD cbSize;
  HWND hwndParent;
  PCWSTR pszMessageText;
  PCWSTR pszCaptionText;
  HBITMAP hbmBanner;
} CREDUI_INFOW, *PCREDUI_INFOW;

#define CREDUI_MAX_MESSAGE_LENGTH 1024
#define CREDUI_MAX_CAPTION_LENGTH 128
#define CREDUI_MAX_USERNAME_LENGTH 513
#define CREDUI_MAX_PASSWORD_LENGTH 256
#define CREDUI_MAX_DOMAIN_TARGET_LENGTH 337

// CredUIPromptForWindowsCredentialsW's flags.
#define CREDUIWIN_GENERIC 0x00000001
#define CREDUIWIN_CHECKBOX 0x00000002
#define CREDUIWIN_AUTHPACKAGE_ONLY 0x00000010
#define CREDUIWIN_IN_CRED_ONLY 0x00000020
#define CREDUIWIN_ENUMERATE_ADMINS 0x00000100
#define CREDUIWIN_ENUMERATE_CURRENT_USER 0x00000200
#define CREDUIWIN_SECURE_PROMPT 0x00001000
#define CREDUIWIN_PACK_32_WOW 0x10000000

// CredPackAuthenticationBufferW's and CredUnPackAuthenticationBufferW's flags.
#define CRED_PACK_PROTECTED_CREDENTIALS 0x1
#define CRED_PACK_WOW_BUFFER 0x2
#define CRED_PACK_GENERIC_CREDENTIALS 0x4
#define CRED_PACK_ID_PROVIDER_CREDENTIALS 0x8

BOOL CredPackAuthenticationBufferW(DWORD dwFlags, LPWSTR pszUserName, LPWSTR pszPassword, PBYTE pPackedCredentials,
                                   DWORD* pcbPackedCredentials);
BOOL CredUnPackAuthenticationBufferW(DWORD dwFlags, PVOID pAuthBuffer, DWORD cbAuthBuffer, LPWSTR pszUserName,
                                     DWORD* pcchMaxUserName, LPWSTR pszDomainName, DWORD* pcchMaxDomainName,
                                     LPWSTR pszPassword, DWORD* pcchMaxPassword);
DWORD CredUIPromptForWindowsCredentialsW(PCREDUI_INFOW pUiInfo, DWORD dwAuthError, ULONG* pulAuthPackage,
                                         LPCVOID pvInAuthBuffer, ULONG ulInAuthBufferSize, LPVOID* ppvOutAuthBuffer,
                                         ULONG* pulOutAuthBufferSize, BOOL* pfSave, DWORD dwFlags);

using PFN_CredPackAuthenticationBufferW = decltype(&CredPackAuthenticationBufferW);
using PFN_CredUnPackAuthenticationBufferW = decltype(&CredUnPackAuthenticationBufferW);
using PFN_CredUIPromptForWindowsCredentialsW = decltype(&CredUIPromptForWindowsCredentialsW);
