// Image lists belong to the common controls, a library above the buttons;
// the common controls hand the buttons their image-list calls when they
// load. Until then a button given an image list keeps it but draws none.
#pragma once

#include "platform/user/winuser.h"

namespace qmv::platform::user::controls {

struct ImageListCalls {
  int (*count)(HIMAGELIST list);
  BOOL (*size)(HIMAGELIST list, int* cx, int* cy);
  BOOL (*draw)(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
};

// `calls` must outlive every button (a static table).
void SetButtonImageListCalls(const ImageListCalls* calls);

}  // namespace qmv::platform::user::controls
