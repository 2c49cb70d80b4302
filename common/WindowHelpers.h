// Helpers over the system's fonts, clipboard and controls that the player's
// windows and dialogs share.
#pragma once

#include "platform/base/types.h"
#include "platform/gdi/wingdi.h"
#include "platform/text/atlstr.h"
#include "platform/user/winuser.h"

// The system's message-box and status-bar fonts; all zero when the system
// cannot say.
void GetMessageFont(LOGFONTW* font);
void GetStatusFont(LOGFONTW* font);

// Font presence: enumerate the face with this procedure and a pointer-sized
// flag (LPARAM pointing to it) set to 0; the flag is non-zero afterwards when
// the face is installed.
int CALLBACK FontExistsEnumProc(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD type, LPARAM flag);

// Puts the text on the clipboard the caller opened (`clipboardOpen` says
// whether its OpenClipboard succeeded). The caller closes the clipboard.
bool CopyTextToClipboard(bool clipboardOpen, const CString& text);

// Makes a check box or radio button exactly as wide as its box and caption,
// keeping its position and height.
void FitCheckBoxWidthToText(HWND button);

// Opens the desktop's file manager on the file's folder with the file
// selected; false (and nothing shown) for an empty or missing path or when
// the shell cannot show it. COM is set up for the call on the calling thread,
// so any thread may call it; a thread where COM cannot start at all gets a
// CAtlException with the reason.
bool ShowFileInExplorer(const CString& path);
