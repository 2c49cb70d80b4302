// The renderer's diagnostic log, "Quor-Matrix-Renderer.log" in the user's
// temporary folder, through the matrix libraries' shared log writer: a line
// that cannot be written is dropped without a word.
#pragma once

#include <string>

namespace qmv::matrix {

// Appends "[date time] pid=N <text>\r\n" as UTF-8.
void WriteMatrixRendererLog(const std::wstring& text);

}  // namespace qmv::matrix
