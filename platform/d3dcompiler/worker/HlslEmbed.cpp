// Compiles HLSL files at build time into a C++ header of shader blobs, for
// the shaders a library carries inside itself (the Direct3D device's own
// vertex stage, fixed-function stage and conversions).
//   qmv-hlsl-embed OUTPUT.h NAME PROFILE FILE [NAME PROFILE FILE ...]
// Each blob becomes `alignas(4) inline constexpr unsigned char NAME[]`.
// A compile error stops the build with the compiler's message.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/d3dcompiler/worker/HlslCompiler.h"

using namespace qmv::platform::shader;

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 2) % 3 != 0) {
    std::fprintf(stderr, "usage: %s OUTPUT.h NAME PROFILE FILE [NAME PROFILE FILE ...]\n", argv[0]);
    return 2;
  }
  std::ostringstream header;
  header << "// Made by qmv-hlsl-embed from HLSL files; do not edit.\n#pragma once\n\n";
  for (int i = 2; i + 2 < argc; i += 3) {
    std::ifstream file(argv[i + 2], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i + 2]);
      return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    WorkerRequest request;
    request.source = text.str();
    request.sourceName = argv[i + 2];
    request.entryPoint = "main";
    request.target = argv[i + 1];
    const WorkerResponse response = CompileHlsl(request);
    if (response.hr != 0) {
      std::fprintf(stderr, "%s\n", response.messages.c_str());
      return 1;
    }
    header << "alignas(4) inline constexpr unsigned char " << argv[i] << "[] = {";
    for (std::size_t at = 0; at < response.payload.size(); ++at)
      header << (at % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(static_cast<unsigned char>(response.payload[at]))
             << ",";
    header << "\n};\n\n";
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << header.str();
  return out ? 0 : 1;
}

// glslang keeps its tables until the process ends.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
