/*
 * Looks up words of the split command line by exact, case-sensitive comparison.
 */
#include "survey/gearcensus/CommandLine.h"

#include <algorithm>

namespace gearcensus {

bool HasArgument(const std::vector<std::wstring>& arguments, const std::wstring& name) {
  return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

std::wstring ArgumentValue(const std::vector<std::wstring>& arguments, const std::wstring& name) {
  // Written as i + 1 < size() because size() - 1 would wrap round for an empty list.
  for (size_t i = 1; i + 1 < arguments.size(); ++i)
    if (arguments[i] == name) return arguments[i + 1];
  return {};
}

}  // namespace gearcensus
