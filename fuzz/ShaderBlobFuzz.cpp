// What the shader compiler's callers take from outside: compiled-shader
// blobs (cache files, blobs handed to the runtimes) and the worker's
// messages, the entries of the compiled-shader cache on disk. The first
// byte chooses the reader. HLSL text itself is compiled
// in the worker process, where a crash costs only that run.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "platform/d3dcompiler/DiskCache.h"
#include "platform/d3dcompiler/ShaderBinary.h"
#include "platform/d3dcompiler/WorkerProtocol.h"

using namespace qmv::platform::shader;

namespace {

bool Same(const ShaderBinary& a, const ShaderBinary& b) {
  if (a.versionToken != b.versionToken || a.stage != b.stage || a.samplerMask != b.samplerMask ||
      a.constantBytes != b.constantBytes || a.entryPoint != b.entryPoint || a.spirv != b.spirv ||
      a.varyings.size() != b.varyings.size())
    return false;
  for (size_t i = 0; i < a.varyings.size(); ++i)
    if (a.varyings[i].direction != b.varyings[i].direction || a.varyings[i].location != b.varyings[i].location ||
        a.varyings[i].semantic != b.varyings[i].semantic)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      ShaderBinary binary;
      if (ReadShaderBinary(input.data(), input.size(), &binary)) {
        // What was read is written and read back the same.
        const std::vector<uint8_t> bytes = WriteShaderBinary(binary);
        ShaderBinary again;
        if (!ReadShaderBinary(bytes.data(), bytes.size(), &again) || !Same(binary, again)) abort();
      }
      break;
    }
    case 1: {
      WorkerRequest request;
      if (DecodeRequest(input, &request) && EncodeRequest(request) != input) abort();
      break;
    }
    case 2: {
      WorkerResponse response;
      if (DecodeResponse(input, &response) && EncodeResponse(response) != input) abort();
      break;
    }
    default: {
      std::string key;
      WorkerResponse response;
      if (DecodeCacheEntry(input, &key, &response) && EncodeCacheEntry(key, response) != input) abort();
      break;
    }
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  ShaderBinary binary;
  binary.versionToken = 0xFFFF0200;
  binary.samplerMask = 1;
  binary.constantBytes = 32;
  binary.entryPoint = "main";
  binary.varyings = {{0, 0, "TEXCOORD0"}, {1, 0, "COLOR0"}};
  binary.spirv = {0x07230203, 0x00010000, 0x0008000B, 20, 0, 0x00020011, 1};
  const std::vector<uint8_t> blob = WriteShaderBinary(binary);
  WorkerRequest request;
  request.source = "sampler s0 : register(s0);\nfloat4 main(float2 t : TEXCOORD0) : COLOR { return tex2D(s0, t); }\n";
  request.sourceName = "shader.hlsl";
  request.entryPoint = "main";
  request.target = "ps_2_0";
  request.defines = {{"QMV_KX_SHADER_PROFILE", "0"}};
  WorkerResponse response;
  response.hr = 0x80004005;
  response.messages = "shader.hlsl(3,27): error X3000: syntax error\n";
  WorkerResponse compiled;
  compiled.payload.assign(blob.begin(), blob.end());
  return {std::string("\x00", 1) + std::string(blob.begin(), blob.end()), "\x01" + EncodeRequest(request),
          "\x02" + EncodeResponse(response),
          "\x03" + EncodeCacheEntry(std::string("worker\0", 7) + EncodeRequest(request), compiled)};
}
