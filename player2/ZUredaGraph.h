// The second player's one graph recipe: every file through the ZUreda source
// filter, each audio pin straight to the system's DirectSound renderer, each
// video pin through the Color Space Converter into the VMR-9 renderless
// renderer with the player's own presenter. A failed step stops the build and
// is shown to the user in a box that names it.
#pragma once

#include "graph/FGManager.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

namespace qmv::player2 {

// Builds the recipe for `file` into `graph` (the manager's inner graph):
// S_OK when at least one output pin was rendered; the video renderer's
// descriptor and presenter stay with `manager`.
HRESULT BuildZUredaGraph(CFGManager& manager, IGraphBuilder* graph, LPCWSTR file);

// Connects `output` directly to a free input pin of `filter`: each of the
// output's media types in turn, then without a type. Each refused attempt
// adds a line to `diagnostic`. VFW_E_CANNOT_CONNECT when the filter has no
// free input pin.
HRESULT ConnectOutputToFilter(IGraphBuilder* graph, IPin* output, IBaseFilter* filter, CStringW& diagnostic);

// "<step> failed: 0x<result>\r\n<details>" to the debugger output and in a
// box owned by `owner`; returns `result`.
HRESULT ShowConnectionDiagnostic(HWND owner, LPCWSTR step, HRESULT result, const CStringW& details);

// Installs the recipe into the graph managers.
void InstallZUredaGraphRecipe();

}  // namespace qmv::player2
