// What D3DCompile and D3DDisassemble send the compiler worker on its
// standard input and read back from its standard output: length-prefixed
// fields, little-endian. The worker reads its whole request before it
// writes, so one side never waits on the other's full pipe.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qmv::platform::shader {

enum class WorkerOp : std::uint32_t { Compile = 1, Disassemble = 2 };

struct WorkerRequest {
  WorkerOp op = WorkerOp::Compile;
  std::string source;  // HLSL text, or the blob to list
  std::string sourceName;
  std::string entryPoint;
  std::string target;
  std::uint32_t flags1 = 0;
  std::uint32_t flags2 = 0;
  std::vector<std::pair<std::string, std::string>> defines;
  std::string comments;  // listing only
};

struct WorkerResponse {
  std::uint32_t hr = 0;
  std::string payload;   // code blob or listing text
  std::string messages;  // errors and warnings
};

std::string EncodeRequest(const WorkerRequest& request);
bool DecodeRequest(const std::string& bytes, WorkerRequest* request);
std::string EncodeResponse(const WorkerResponse& response);
bool DecodeResponse(const std::string& bytes, WorkerResponse* response);

}  // namespace qmv::platform::shader
