// What the common dialogs share: the error CommDlgExtendedError reports.
#pragma once

#include "platform/comdlg/commdlg.h"

namespace qmv::platform::comdlg {

// The calling thread's last common-dialog error (0 when the user cancelled).
void SetExtendedError(DWORD error);

}  // namespace qmv::platform::comdlg
