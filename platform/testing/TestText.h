#pragma once

#include <cstddef>
#include <string>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// Values as text for comparisons GoogleTest prints. Written once here so
// that the test files using them can share a unity group.
namespace qmv::testing {

inline std::wstring W(const CStringW& text) {
  return std::wstring(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

inline std::string A(const CStringA& text) {
  return std::string(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

// Rectangles compare as text so that a failure shows them.
inline std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

}  // namespace qmv::testing
