// The format block of the player's subtitle media types: where the codec's
// header text starts inside the block, the language and a track name. The
// block travels between filters as Windows lays it out, so the name is kept
// in 16-bit (UTF-16) units whatever the size of WCHAR.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

#pragma pack(push, 1)
struct SUBTITLEINFO {
  DWORD dwOffset;        // of the header text, from the start of the block
  CHAR IsoLang[4];       // ISO 639-2, zero-terminated
  WORD TrackName[256];   // UTF-16, zero-terminated
};
#pragma pack(pop)

static_assert(sizeof(SUBTITLEINFO) == 520);
static_assert(offsetof(SUBTITLEINFO, TrackName) == 8);
