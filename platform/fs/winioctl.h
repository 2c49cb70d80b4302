// Storage device control codes (DeviceIoControl) that the layer's drives
// answer.
#pragma once

#include "platform/fs/ioapiset.h"

#define IOCTL_STORAGE_BASE 0x0000002D
// Whether a medium is in the drive. The second form needs only
// FILE_READ_ATTRIBUTES on the handle.
#define IOCTL_STORAGE_CHECK_VERIFY 0x002D4800
#define IOCTL_STORAGE_CHECK_VERIFY2 0x002D0800
