// Text helpers the application's tests share.
#pragma once

#include <string>

#include "platform/text/atlstr.h"

namespace qmv_app_test {

// A CString's characters as a std::wstring, for comparisons GoogleTest prints.
inline std::wstring Str(const CString& text) { return std::wstring(text.GetString(), text.GetLength()); }

}  // namespace qmv_app_test
