// The audio layer's COM objects use the layer's shared base.
#pragma once

#include "platform/com/ComObject.h"

namespace qmv::platform::audio {
using qmv::platform::ComObject;
using qmv::platform::HandOut;
}  // namespace qmv::platform::audio
