/*
 * Runs the matrix settings program and returns its exit code.
 */
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"
#include "tools/settings/matrix/MatrixSettings.h"

int main() { return qmv::settings::MatrixSettingsMain(GetModuleHandleW(nullptr), SW_SHOWDEFAULT); }
