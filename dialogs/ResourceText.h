// A text of the program's string table, empty when it has none: one helper
// for the dialogs, which compile together.
#pragma once

#include "platform/text/atlstr.h"

inline CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}
