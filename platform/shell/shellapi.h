// Icons of files as the shell reads them: the icon groups of a module by their
// position in its resource directory (named groups first, then numbered ones
// in order), or by resource id when the index is negative.
#pragma once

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

#define ExtractIcon ExtractIconW
#define ExtractIconEx ExtractIconExW
