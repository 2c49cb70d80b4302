// Asking the user for a user name and password through the system's
// credential dialog, pre-filled with what the caller has. The password lives
// only in the caller's strings and in temporary buffers that are wiped.
#pragma once

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// 0 when the user confirmed: the three strings then hold the entries (the
// domain may come back empty). Otherwise the dialog's error (1223 when the
// user cancelled, an unpacking failure's own code) with the strings
// unchanged, or 120 when the credential library or one of its functions is
// missing. At most the first 128 characters of the caption and 1024 of the
// message are shown.
DWORD PromptForCredentials(HWND parent, const CString& caption, const CString& message, CString& domain,
                           CString& userName, CString& password);

// The same over another library of the same three functions (tests).
DWORD PromptForCredentialsFrom(LPCWSTR library, HWND parent, const CString& caption, const CString& message,
                               CString& domain, CString& userName, CString& password);
