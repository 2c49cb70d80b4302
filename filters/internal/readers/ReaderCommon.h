// What the CD, CD-XA and DVD title-set readers share: the loaded name as
// GetCurFile hands it out, and the fixed name QueryFilterInfo reports.
#pragma once

#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

// A disc track as its reader sees it: a 44-byte RIFF header ahead of raw
// 2352-byte sectors, and a sector read this often before it counts as bad.
inline constexpr LONGLONG kTrackHeaderSize = 44;
inline constexpr UINT32 kRawSectorSize = 2352;
inline constexpr int kSectorReadAttempts = 3;

// A task-memory copy of the loaded name (E_POINTER for a null out pointer,
// E_OUTOFMEMORY when the copy cannot be made).
HRESULT CopyLoadedName(const CStringW& name, LPOLESTR* ppszFileName);
// The reader's fixed name (at most 127 characters kept) and its graph, with a
// reference, whatever name the reader was added with.
HRESULT FillFilterInfo(const wchar_t* name, IFilterGraph* graph, FILTER_INFO* pInfo);
