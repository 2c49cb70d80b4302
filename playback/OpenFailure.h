// A failure of the graph-thread open, with the text the user reads; the
// open's branches throw it and the open catches it once.
#pragma once

#include "platform/text/atlstr.h"

struct OpenFailure {
  CStringW text;
};
