// Message boxes: dialogs built from the message, its buttons and its icon.
#include "platform/user/dialogs/DialogInternal.h"

BOOL MessageBeep(UINT) {
  // No sound device is a display's business here; the beep is heard by no one.
  return TRUE;
}
