// Kernel32's FormatMessageW: the system's texts for error codes (the common
// Win32 errors and COM results, in English, as Windows words them) and
// message strings of the caller's, with inserts.
//
// Messages come from FORMAT_MESSAGE_FROM_SYSTEM (an HRESULT of the Win32
// facility finds its Win32 code's text) or FORMAT_MESSAGE_FROM_STRING; this
// layer's modules carry no message tables, so FORMAT_MESSAGE_FROM_HMODULE
// finds nothing unless the system is searched too. Inserts: %1 to %99, with
// an optional printf format between exclamation marks (%1!d!, %2!08lx!; the
// default is !s!), taken from a va_list or, with
// FORMAT_MESSAGE_ARGUMENT_ARRAY, from an array of DWORD_PTR; %0 ends the
// message without its line end, %n is a line end, %% %. %! and %space stand
// for themselves, %t for a tab. FORMAT_MESSAGE_MAX_WIDTH_MASK drops the
// message's own line ends and keeps those of %n.
#pragma once

#include <cstdarg>

#include "platform/base/errors.h"
#include "platform/base/types.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#endif
#ifndef LANG_ENGLISH
#define LANG_ENGLISH 0x09
#endif
#ifndef SUBLANG_DEFAULT
#define SUBLANG_DEFAULT 0x01
#endif
#ifndef LANG_USER_DEFAULT
#define LANG_USER_DEFAULT 0x0400
#endif
#ifndef LANG_SYSTEM_DEFAULT
#define LANG_SYSTEM_DEFAULT 0x0800
#endif
#ifndef ERROR_MR_MID_NOT_FOUND
#define ERROR_MR_MID_NOT_FOUND 317L
#endif
#ifndef ERROR_RESOURCE_LANG_NOT_FOUND
#define ERROR_RESOURCE_LANG_NOT_FOUND 1815L
#endif

// The number of characters stored, without the terminating null; 0 on
// failure with the reason from GetLastError. With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is an LPWSTR* that receives a
// LocalAlloc'ed text (at least nSize characters) for LocalFree.
DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId, LPWSTR lpBuffer,
                     DWORD nSize, va_list* Arguments);
#define FormatMessage FormatMessageW
