// A GDI bitmap decoded from a picture file, from bytes in memory or from a
// "PNG" resource, through the one image loader the program uses.
#pragma once

#include <cstddef>

#include "platform/mfc/atlimage.h"
#include "platform/text/atlstr.h"

class CQMVPngImage : public CImage {
 public:
  // Each replaces the bitmap held; false (and none held) when nothing was
  // decoded.
  bool LoadFromFile(const CStringW& path);
  bool LoadFromBuffer(const BYTE* bytes, size_t length);
  // The "PNG" resource of that id, from the language resource module first,
  // then from the program.
  bool LoadFromResource(UINT id);
};
