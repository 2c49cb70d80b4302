// The CRT's wide file-opening functions with Windows semantics. The streams are
// glibc FILE objects, so the code above uses fread, fwrite, fgetws, fputws,
// fseek, ftell, fflush and fclose on them as usual.
//
// - Modes "r", "w", "a", "r+", "w+", "a+", with "b" or "t" (text is the
//   default, as with the CRT's default _fmode), "x" (fail when the file
//   exists), "N", "S", "R", "T", "c", "n" (accepted) and "D" (delete the file
//   when the stream closes).
// - Text streams turn "\n" into "\r\n" on the way to the disk and "\r\n" into
//   "\n" on the way back; Ctrl+Z ends a narrow text stream on input.
// - ",ccs=UNICODE", ",ccs=UTF-16LE" and ",ccs=UTF-8" make a wide stream: use
//   the wide functions (fputws, fgetws, fwprintf, fgetwc, ...). New files get a
//   byte-order mark (FF FE or EF BB BF). On input a BOM decides the encoding;
//   without one, ccs=UNICODE reads 8-bit text (each byte one character) and the
//   other two read their own encoding. Narrow functions on such a stream fail,
//   as the CRT refuses them too.
// - Share flags are enforced with the same locks as CreateFileW.
#pragma once

#include <cstdio>

#include "platform/base/types.h"

#ifndef _SH_DENYRW
#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40
#define _SH_SECURE 0x80
#endif

typedef int errno_t;

// Failures return null with errno set (ENOENT, EACCES for a sharing violation
// or denied access, EEXIST, EINVAL for a bad mode).
FILE* _wfopen(const wchar_t* filename, const wchar_t* mode);
FILE* _wfsopen(const wchar_t* filename, const wchar_t* mode, int shflag);
// Opens with _SH_SECURE: readers share with readers, writers share with no one.
errno_t _wfopen_s(FILE** pFile, const wchar_t* filename, const wchar_t* mode);

// 64-bit stream positions.
int _fseeki64(FILE* stream, long long offset, int origin);
long long _ftelli64(FILE* stream);
