// The standard control classes exist once this library is loaded, as they do
// in every Windows process that loads user32.
#include "platform/modules/libloaderapi.h"
#include "platform/resources/ResourceImage.h"
#include "platform/user/controls/ControlsInternal.h"

// The .res stream of the built-in comctl32.dll (EditMenu.rc).
extern "C" const unsigned char qmv_comctl32_resources_begin[];
extern "C" const unsigned char qmv_comctl32_resources_end[];

namespace qmv::platform::user::controls {

void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterScrollBarClass();
void RegisterListBoxClasses();
void RegisterComboBoxClass();

namespace {

struct Registration {
  Registration() {
    RegisterButtonClass();
    RegisterStaticClass();
    RegisterEditClass();
    RegisterScrollBarClass();
    RegisterListBoxClasses();
    RegisterComboBoxClass();
    // Version 6 edits take their context menu from comctl32.dll, which
    // programs find loaded (GetModuleHandle) without loading it.
    RegisterBuiltinModule(L"comctl32.dll", {});
    RegisterBuiltinResources(GetModuleHandleW(L"comctl32.dll"), qmv_comctl32_resources_begin,
                             static_cast<size_t>(qmv_comctl32_resources_end - qmv_comctl32_resources_begin));
  }
} g_registration;

}  // namespace
}  // namespace qmv::platform::user::controls
