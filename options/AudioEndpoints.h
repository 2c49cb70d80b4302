// The system's active audio render endpoints, as the options pages offer
// them: (endpoint identifier, friendly name), in the enumerator's order.
// Endpoints whose identifier or name cannot be read are left out; none
// without an enumerator.
#pragma once

#include <utility>
#include <vector>

#include "platform/text/atlstr.h"

std::vector<std::pair<CString, CString>> ActiveAudioRenderEndpoints();
