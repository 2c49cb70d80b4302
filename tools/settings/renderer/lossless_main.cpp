/*
 * Starts the shared renderer settings program in its lossless form and returns its exit code to
 * the system.
 */
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"
#include "tools/settings/renderer/RendererSettings.h"

int main() {
  return qmv::settings::RendererSettingsMain(qmv::settings::RendererProgram::Lossless, GetModuleHandleW(nullptr),
                                             SW_SHOWDEFAULT);
}
