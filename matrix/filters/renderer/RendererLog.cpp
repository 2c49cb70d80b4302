/*
 * Prefixes a text with timestamp and process id, which tells apart the lines of several processes,
 * ends it with CR LF and passes it to the shared log writer.
 */
#include "matrix/filters/renderer/RendererLog.h"

#include "matrix/filters/common/MatrixLog.h"
#include "platform/base/utf.h"
#include "platform/process/processenv.h"

namespace qmv::matrix {

void WriteMatrixRendererLog(const std::wstring& text) {
  std::wstring line = qmv::platform::Utf8ToWide(quormatrix::MatrixLogTimestamp());
  line += L" pid=" + std::to_wstring(static_cast<unsigned long>(GetCurrentProcessId())) + L" " + text + L"\r\n";
  quormatrix::AppendMatrixLogWide(quormatrix::kRendererLogFile, quormatrix::kRendererLogFolderBound, line);
}

}  // namespace qmv::matrix
