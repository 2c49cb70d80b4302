// Windows scalar types, handles and calling-convention words, as the code above
// the platform layer expects them. Sizes follow the Windows x64 data model
// (LONG and DWORD are 32 bits even though long is 64 bits on Linux), and WCHAR
// is wchar_t, which is 32 bits here: nothing may assume a two-byte WCHAR.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define CONST const
#define VOID void

#ifndef TRUE
// BOOL is a plain int and Windows functions may answer any non-zero value for true, so compare
// with FALSE rather than with TRUE.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Counts characters, including the terminating null, not bytes.
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

#ifndef UNICODE
// Serves code that tests the macro; TCHAR below is WCHAR whether or not it was defined before.
#define UNICODE 1
#endif
#ifndef _UNICODE
#define _UNICODE 1
#endif

using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using CHAR = char;
using CCHAR = char;
using WORD = std::uint16_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using INT = int;
using UINT = unsigned int;
using BOOL = int;
using BOOLEAN = BYTE;
using FLOAT = float;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORDLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using UINT64 = std::uint64_t;
using INT64 = std::int64_t;
using UINT32 = std::uint32_t;
using INT32 = std::int32_t;
using UINT16 = std::uint16_t;
using INT16 = std::int16_t;
using UINT8 = std::uint8_t;
using INT8 = std::int8_t;
using LONG64 = std::int64_t;
using ULONG64 = std::uint64_t;

using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = ULONG_PTR;
using SIZE_T = ULONG_PTR;
using SSIZE_T = LONG_PTR;

using WCHAR = wchar_t;
using TCHAR = WCHAR;
using OLECHAR = WCHAR;
using LPSTR = CHAR*;
using LPCSTR = const CHAR*;
using PSTR = CHAR*;
using PCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PWCHAR = WCHAR*;
using LPTSTR = TCHAR*;
using LPCTSTR = const TCHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using PULONG = ULONG*;
using LPWORD = WORD*;
using PBOOL = BOOL*;
using LPBOOL = BOOL*;
using PUINT = UINT*;
using LPINT = int*;

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using LCID = DWORD;
using LANGID = WORD;
using LCTYPE = DWORD;
using ATOM = WORD;
using COLORREF = DWORD;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using ACCESS_MASK = DWORD;
using REGSAM = ACCESS_MASK;

// Handles are opaque pointers; each kind is a distinct pointer type so that
// overloads and mistakes are caught by the compiler as on Windows.
using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
// The struct exists only to make the pointer type distinct and is not meant to be dereferenced. An
// HWND therefore does not convert to an HDC, yet either converts to HANDLE, which is void*.
// Aliases such as HMODULE and HCURSOR stay the same type as their source, so no overload can tell
// them apart.
#define QMV_DECLARE_HANDLE(name) \
  struct name##__ {              \
    int unused;                  \
  };                             \
  using name = name##__*
QMV_DECLARE_HANDLE(HKEY);
QMV_DECLARE_HANDLE(HWND);
QMV_DECLARE_HANDLE(HINSTANCE);
QMV_DECLARE_HANDLE(HDC);
QMV_DECLARE_HANDLE(HMENU);
QMV_DECLARE_HANDLE(HICON);
QMV_DECLARE_HANDLE(HMONITOR);
QMV_DECLARE_HANDLE(HACCEL);
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using PHKEY = HKEY*;

// Not null, so a test for null misses it; the cast also keeps it out of constant expressions.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// The halves overlay QuadPart and rely on a little-endian machine: 0x100000002 reads as LowPart 2
// and HighPart 1. HighPart is signed and carries the sign of the whole.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  };
  // The same bytes again under a name, for code that writes `u.LowPart`.
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER, *PLARGE_INTEGER;

// Suits joining the halves of a FILETIME. Copy them one by one rather than casting the pointer,
// since a FILETIME is only 4-byte aligned and this union needs 8.
typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  };
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// 100-nanosecond intervals since 1601-01-01 UTC.
typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *PFILETIME, *LPFILETIME;

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  // Counted from 0 for Sunday, whereas wMonth counts from 1 for January.
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

// Laid out like POINT but a separate type, so one does not convert to the other without a copy of
// the members.
typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagRECT {
  LONG left;
  LONG top;
  // By Windows convention right and bottom lie just outside the rectangle, so the width is right -
  // left with nothing added.
  LONG right;
  LONG bottom;
} RECT, *PRECT, *LPRECT;
using LPCRECT = const RECT*;

typedef struct _SECURITY_ATTRIBUTES {
  // Callers set this to the size of the struct, which is 24 here because padding follows it and
  // the last member.
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// LOWORD(0x12345678) is 0x5678 and HIWORD gives 0x1234. The results are unsigned, so a packed
// coordinate of -1 reads as 65535 unless cast to SHORT. The static_cast rejects pointers at
// compile time.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// The low part comes first: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) \
  (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
// The high half is widened to DWORD before the shift; a WORD would be promoted to signed int, and
// 0x8000 or more would reach its sign bit.
#define MAKELONG(a, b) \
  (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))

// The primary language fills the low 10 bits and the sublanguage those above: MAKELANGID(0x09,
// 0x01) is 0x0409.
#define MAKELANGID(p, s) (static_cast<WORD>((static_cast<WORD>(s) << 10) | static_cast<WORD>(p)))
#define PRIMARYLANGID(lgid) (static_cast<WORD>(lgid) & 0x3ff)
#define SUBLANGID(lgid) (static_cast<WORD>(lgid) >> 10)
// The sort order sits above the 16 bits of the language, so LANGIDFROMLCID gets the language back
// by plain truncation.
#define MAKELCID(lgid, srtid) \
  (static_cast<DWORD>((static_cast<DWORD>(static_cast<WORD>(srtid)) << 16) | static_cast<DWORD>(static_cast<WORD>(lgid))))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))

// For true arrays only: given a WCHAR pointer it compiles and yields 8 / 4 = 2, whatever the
// buffer's length.
#define _countof(a) (sizeof(a) / sizeof((a)[0]))
#define UNREFERENCED_PARAMETER(p) ((void)(p))

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONGLONG) == 8);
// A MAX_PATH buffer thus takes 1040 bytes, not 520, and two-byte text from a file or a Windows
// format has to be converted, not copied.
static_assert(sizeof(WCHAR) == 4, "WCHAR is wchar_t, 32 bits on this platform");
