// The standard control classes exist once this library is loaded, as they do
// in every Windows process that loads user32.
#include "platform/user/controls/ControlsInternal.h"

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
  }
} g_registration;

}  // namespace
}  // namespace qmv::platform::user::controls
