// The entry of a framework program: the application object (a static of
// the program) exists by now; AfxWinMain runs it.
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/processenv.h"

namespace qmv::mfc {
LPWSTR CommandTail(LPWSTR commandLine);
}

int main() {
  return AfxWinMain(::GetModuleHandleW(nullptr), nullptr, qmv::mfc::CommandTail(::GetCommandLineW()), SW_SHOWDEFAULT);
}
