// The compiler worker's work: HLSL to a shader blob through glslang, and a
// blob's listing. Runs in the worker process only.
#pragma once

#include "platform/d3dcompiler/WorkerProtocol.h"

namespace qmv::platform::shader {

WorkerResponse CompileHlsl(const WorkerRequest& request);
WorkerResponse DisassembleBlob(const WorkerRequest& request);

}  // namespace qmv::platform::shader
