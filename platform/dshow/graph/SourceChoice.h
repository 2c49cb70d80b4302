// How the filter graph chooses the source filter for a file name or URL, as
// Windows does it for RenderFile and AddSourceFilter:
//
// 1. A protocol ("proto:..." with a protocol longer than one character, so
//    that "C:" is a drive): HKCR\<proto>\Extensions value named by the
//    extension, else HKCR\<proto> "Source Filter", else CLSID_URLReader.
//    The name is not opened.
// 2. Otherwise the file is opened (missing or unreadable: VFW_E_NOT_FOUND).
// 3. HKCR\Media Type\Extensions\<.ext> "Source Filter", with the optional
//    "Media Type" and "Subtype" values.
// 4. Check bytes: under HKCR\Media Type\{major}\{subtype}, every value other
//    than "Source Filter" holds one or more groups "offset,cb,mask,val"; a
//    value matches when all its groups match the file, and the first
//    matching value names that key's "Source Filter". A negative offset
//    counts back from the end of the file; an empty or short mask is padded
//    with F; val has exactly 2*cb hex digits.
// 5. Otherwise CLSID_AsyncReader with (MEDIATYPE_Stream, GUID_NULL).
#pragma once

#include <functional>

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/dshow/strmif.h"

namespace qmv::platform {

struct SourceFilterChoice {
  CLSID clsid{};
  GUID majortype{};  // GUID_NULL when the registry names none
  GUID subtype{};
};

// S_OK with the choice filled; E_POINTER for null arguments; VFW_E_NOT_FOUND
// for a local file that cannot be opened for reading.
HRESULT FindSourceFilter(LPCWSTR fileName, SourceFilterChoice* choice);

// One check-byte text ("0,4,,52494646" or several groups) against an open
// file handle; false for malformed text.
bool MatchesCheckBytes(HANDLE file, LPCWSTR checkBytes);
// The same over any byte source of `size` bytes: `read` fills `count` bytes
// from `position` and says whether it could.
bool MatchesCheckBytes(const std::function<bool(LONGLONG position, BYTE* buffer, DWORD count)>& read, LONGLONG size,
                       LPCWSTR checkBytes);

}  // namespace qmv::platform
