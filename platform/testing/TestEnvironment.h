// What the shared test main sets up for every test process.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace qmv::testing {

// The process's private folder; QMV_REGISTRY_DIR, HOME, the XDG folders and
// TMPDIR all point below it.
const std::filesystem::path& TestRoot();

// A fresh (created if needed) folder below TestRoot()/work.
std::filesystem::path MakeTestDir(const std::string& name);

// Runs a shell command and returns what it wrote (standard output; add
// "2>&1" for both); `status` gets pclose's answer.
inline std::string RunAndCapture(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  *status = pclose(pipe);
  return output;
}

}  // namespace qmv::testing
