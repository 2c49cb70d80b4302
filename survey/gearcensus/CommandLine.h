// Gearcensus's command line and exit codes.
#pragma once

#include <string>
#include <vector>

namespace gearcensus {

// The process exit codes the installer reads.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoCom = 3;
constexpr int kExitWatchdog = 20;

// Whether any argument, the program's own path included, is `name` exactly.
bool HasArgument(const std::vector<std::wstring>& arguments, const std::wstring& name);
// The argument after the first `name` among arguments 1 to count - 2,
// whatever it is (it may itself start with "--"); empty when `name` is
// missing or last.
std::wstring ArgumentValue(const std::vector<std::wstring>& arguments, const std::wstring& name);

}  // namespace gearcensus
