// Sections and their views, as far as the loader maps files through them:
// LoadLibraryExW maps every image file it loads with NtMapViewOfSection (a
// hookable function: a replacement sees, and may refuse, every library the
// process loads), and data files as data sections. ntdll's functions are
// also found through GetProcAddress on "ntdll.dll", K32GetMappedFileNameW on
// "kernel32.dll".
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/modules/osversion.h"

using PSIZE_T = SIZE_T*;

#ifndef PAGE_READONLY
#define PAGE_READONLY 0x02
#endif
#ifndef PAGE_EXECUTE_WRITECOPY
#define PAGE_EXECUTE_WRITECOPY 0x80
#endif
#define SEC_IMAGE 0x01000000
#define SEC_COMMIT 0x08000000
#ifndef STATUS_UNSUCCESSFUL
#define STATUS_UNSUCCESSFUL (static_cast<NTSTATUS>(0xC0000001L))
#endif
#ifndef STATUS_INVALID_HANDLE
#define STATUS_INVALID_HANDLE (static_cast<NTSTATUS>(0xC0000008L))
#endif
#ifndef STATUS_INVALID_IMAGE_FORMAT
#define STATUS_INVALID_IMAGE_FORMAT (static_cast<NTSTATUS>(0xC000007BL))
#endif
#ifndef STATUS_NOT_SUPPORTED
#define STATUS_NOT_SUPPORTED (static_cast<NTSTATUS>(0xC00000BBL))
#endif
#ifndef STATUS_INFO_LENGTH_MISMATCH
#define STATUS_INFO_LENGTH_MISMATCH (static_cast<NTSTATUS>(0xC0000004L))
#endif

typedef enum _SECTION_INFORMATION_CLASS { SectionBasicInformation = 0 } SECTION_INFORMATION_CLASS;

typedef struct _SECTION_BASIC_INFORMATION {
  PVOID BaseAddress;
  ULONG AllocationAttributes;
  LARGE_INTEGER MaximumSize;
} SECTION_BASIC_INFORMATION, *PSECTION_BASIC_INFORMATION;
static_assert(sizeof(SECTION_BASIC_INFORMATION) == 24);

NTSTATUS NtMapViewOfSection(HANDLE section, HANDLE process, PVOID* baseAddress, ULONG_PTR zeroBits, SIZE_T commitSize,
                            PLARGE_INTEGER sectionOffset, PSIZE_T viewSize, DWORD inheritDisposition,
                            ULONG allocationType, ULONG win32Protect);
NTSTATUS NtUnmapViewOfSection(HANDLE process, PVOID baseAddress);
NTSTATUS NtQuerySection(HANDLE section, SECTION_INFORMATION_CLASS informationClass, PVOID information, SIZE_T length,
                        PSIZE_T returnedLength);
// The Windows path of the file mapped at `address` (in a view or a loaded
// image); 0 when nothing is mapped there.
DWORD K32GetMappedFileNameW(HANDLE process, LPVOID address, LPWSTR fileName, DWORD size);

namespace qmv::platform {

// A section of the file at a POSIX path (an image section, or a data section
// of the whole file); null when the file cannot be opened. The loader's own;
// closed with CloseFileSection.
HANDLE CreateFileSection(const std::string& path, bool image);
void CloseFileSection(HANDLE section);

}  // namespace qmv::platform
