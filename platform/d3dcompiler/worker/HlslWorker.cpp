// The compiler worker: one request on standard input, its answer on
// standard output. D3DCompile starts one per call, so a shader that crashes
// the front end ends this process only.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/d3dcompiler/worker/HlslCompiler.h"

using namespace qmv::platform::shader;

int main() {
  std::string input;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got < 0) return 2;
    if (got == 0) break;
    input.append(buffer, static_cast<std::size_t>(got));
  }
  WorkerRequest request;
  if (!DecodeRequest(input, &request)) return 2;
  const WorkerResponse response = request.op == WorkerOp::Compile ? CompileHlsl(request) : DisassembleBlob(request);
  const std::string output = EncodeResponse(response);
  for (std::size_t at = 0; at < output.size();) {
    const ssize_t put = ::write(1, output.data() + at, output.size() - at);
    if (put <= 0) return 2;
    at += static_cast<std::size_t>(put);
  }
  return 0;
}

// glslang keeps its tables until the process ends; a leak report at exit
// would turn a good answer into a failed run.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
