// Icons of files as the shell reads them: the icon groups of a module by their
// position in its resource directory (named groups first, then numbered ones
// in order), or by resource id when the index is negative.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/types.h"

// Answers the number of icon groups when `index` is (UINT)-1; NULL when the
// file has no group at that position.
HICON ExtractIconW(HINSTANCE instance, LPCWSTR file, UINT index);
// Large (SM_CXICON) and small (SM_CXSMICON) icons of `count` groups from
// `index`; the number of groups extracted, or the file's count of groups when
// `index` is -1 and both arrays are null.
UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT count);
// `count` icons of `cx` × `cy` from `index` on (with a second size in the high
// words, two icons per group); the number of icons made, the number of groups
// when `icons` is null, and (UINT)-1 when the file cannot be read.
UINT PrivateExtractIconsW(LPCWSTR file, int index, int cx, int cy, HICON* icons, UINT* ids, UINT count, UINT flags);

// Tells the shell of a change it may cache. No shell here caches file types,
// icons or folders, so there is nobody to tell; the call returns at once.
#define SHCNE_ASSOCCHANGED 0x08000000L
#define SHCNE_UPDATEDIR 0x00001000L
#define SHCNF_IDLIST 0x0000
#define SHCNF_PATHW 0x0005
void SHChangeNotify(LONG eventId, UINT flags, LPCVOID item1, LPCVOID item2);

#define ExtractIcon ExtractIconW
#define ExtractIconEx ExtractIconExW

// ---- Opening files and links ----
// "open" (or no verb) hands a file or an http, https, mailto or file link to
// the desktop's opener: the program QMV_SHELL_OPENER names, else xdg-open
// where a display is present. Programs are not run this way, and no other
// verb is offered: "runas" ends as if the user declined the elevation
// (ERROR_CANCELLED), others find no association (ERROR_NO_ASSOCIATION).
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32

#define SEE_MASK_DEFAULT 0x00000000
#define SEE_MASK_CLASSNAME 0x00000001
#define SEE_MASK_CLASSKEY 0x00000003
#define SEE_MASK_IDLIST 0x00000004
#define SEE_MASK_INVOKEIDLIST 0x0000000C
#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SEE_MASK_CONNECTNETDRV 0x00000080
#define SEE_MASK_NOASYNC 0x00000100
#define SEE_MASK_FLAG_DDEWAIT SEE_MASK_NOASYNC
#define SEE_MASK_DOENVSUBST 0x00000200
#define SEE_MASK_FLAG_NO_UI 0x00000400
#define SEE_MASK_UNICODE 0x00004000
#define SEE_MASK_NO_CONSOLE 0x00008000
#define SEE_MASK_NOZONECHECKS 0x00800000

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;
  void* lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  union {
    HANDLE hIcon;
    HANDLE hMonitor;
  };
  HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

// Opens a document or link through the desktop's opener, or starts a program
// (an executable binary, or an executable script starting with "#!") with the
// parameters split by the Windows command-line rules into its argument vector
// (no shell reads them) in the folder `directory`. "open" (or no verb) and
// "runas" are the verbs: there is no elevation here, so "runas" starts the
// program as the same user. Greater than 32 when the file was taken, else an
// SE_ERR_ value (ERROR_BAD_FORMAT for a program that cannot be run).
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show);
// With SEE_MASK_NOCLOSEPROCESS, hProcess is the started program's process, or
// the opener's (the caller closes it).
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
// File operations: copy, move, delete (to the trash with FOF_ALLOWUNDO) and
// rename, over lists of paths each ended by a null, the list by another.
#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

#define FOF_MULTIDESTFILES 0x0001
#define FOF_CONFIRMMOUSE 0x0002
#define FOF_SILENT 0x0004
#define FOF_RENAMEONCOLLISION 0x0008
#define FOF_NOCONFIRMATION 0x0010
#define FOF_WANTMAPPINGHANDLE 0x0020
#define FOF_ALLOWUNDO 0x0040
#define FOF_FILESONLY 0x0080
#define FOF_SIMPLEPROGRESS 0x0100
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400
#define FOF_NOCOPYSECURITYATTRIBS 0x0800
#define FOF_NORECURSION 0x1000
#define FOF_NO_CONNECTED_ELEMENTS 0x2000
#define FOF_WANTNUKEWARNING 0x4000
#define FOF_NORECURSEREPARSE 0x8000
#define FOF_NO_UI (FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR)

typedef WORD FILEOP_FLAGS;
typedef const WCHAR* PCZZWSTR;

typedef struct _SHFILEOPSTRUCTW {
  HWND hwnd;
  UINT wFunc;
  PCZZWSTR pFrom;
  PCZZWSTR pTo;
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  PCWSTR lpszProgressTitle;
} SHFILEOPSTRUCTW, *LPSHFILEOPSTRUCTW;

// 0 on success; otherwise a Win32 error (ERROR_FILE_NOT_FOUND for a missing
// source, ERROR_CANCELLED when a confirmation was declined) or one of the
// older codes Windows keeps (0x71 same file, 0x76 destination inside the
// source, 0x7C bad list).
int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp);
#define SHFileOperation SHFileOperationW
typedef SHFILEOPSTRUCTW SHFILEOPSTRUCT;
typedef LPSHFILEOPSTRUCTW LPSHFILEOPSTRUCT;

// Whether the program runs with the system administrator's rights: here,
// as the superuser.
BOOL IsUserAnAdmin();

#define ShellExecute ShellExecuteW
#define ShellExecuteEx ShellExecuteExW
typedef SHELLEXECUTEINFOW SHELLEXECUTEINFO;

// ---- The notification area ----
// Icons are kept per process by their window and id (or GUID) and answer the
// calls as the shell does; their callback messages reach the window in the
// form of the icon's version. Where no desktop shows them they are recorded
// (qmv::platform::shell::NotifyIcons in NotifyIconArea.h).
#define NIM_ADD 0x00000000
#define NIM_MODIFY 0x00000001
#define NIM_DELETE 0x00000002
#define NIM_SETFOCUS 0x00000003
#define NIM_SETVERSION 0x00000004
#define NOTIFYICON_VERSION 3
#define NOTIFYICON_VERSION_4 4

#define NIF_MESSAGE 0x00000001
#define NIF_ICON 0x00000002
#define NIF_TIP 0x00000004
#define NIF_STATE 0x00000008
#define NIF_INFO 0x00000010
#define NIF_GUID 0x00000020
#define NIF_REALTIME 0x00000040
#define NIF_SHOWTIP 0x00000080

#define NIS_HIDDEN 0x00000001
#define NIS_SHAREDICON 0x00000002

#define NIIF_NONE 0x00000000
#define NIIF_INFO 0x00000001
#define NIIF_WARNING 0x00000002
#define NIIF_ERROR 0x00000003
#define NIIF_USER 0x00000004
#define NIIF_NOSOUND 0x00000010
#define NIIF_LARGE_ICON 0x00000020
#define NIIF_RESPECT_QUIET_TIME 0x00000080

#define NIN_SELECT (WM_USER + 0)
#define NINF_KEY 0x1
#define NIN_KEYSELECT (NIN_SELECT | NINF_KEY)
#define NIN_BALLOONSHOW (WM_USER + 2)
#define NIN_BALLOONHIDE (WM_USER + 3)
#define NIN_BALLOONTIMEOUT (WM_USER + 4)
#define NIN_BALLOONUSERCLICK (WM_USER + 5)
#define NIN_POPUPOPEN (WM_USER + 6)
#define NIN_POPUPCLOSE (WM_USER + 7)

typedef struct _NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;
    UINT uVersion;
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  GUID guidItem;
  HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;

BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);
#define Shell_NotifyIcon Shell_NotifyIconW
typedef NOTIFYICONDATAW NOTIFYICONDATA;

// ---- Recent documents ----
// The documents a program opened, newest first, one entry per path
// (qmv::platform::shell::RecentDocuments in NotifyIconArea.h); a null `pv`
// clears them. Item id lists are not offered (SHARD_PIDL is ignored).
#define SHARD_PIDL 0x00000001
#define SHARD_PATHA 0x00000002
#define SHARD_PATHW 0x00000003
void SHAddToRecentDocs(UINT uFlags, LPCVOID pv);
