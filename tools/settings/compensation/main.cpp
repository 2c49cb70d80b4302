/*
 * Runs the compensation settings program and returns its exit code.
 */
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"
#include "tools/settings/compensation/CompensationSettings.h"

int main() { return qmv::settings::CompensationMain(GetModuleHandleW(nullptr), SW_SHOWDEFAULT); }
