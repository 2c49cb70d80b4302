/*
 * Keeps one common-dialog error per thread, written by SetExtendedError and returned, without
 * clearing, by CommDlgExtendedError.
 */
#include "platform/comdlg/CommonDialogs.h"

namespace qmv::platform::comdlg {
namespace {
thread_local DWORD t_error = 0;
}  // namespace

void SetExtendedError(DWORD error) { t_error = error; }

}  // namespace qmv::platform::comdlg

DWORD CommDlgExtendedError() { return qmv::platform::comdlg::t_error; }
