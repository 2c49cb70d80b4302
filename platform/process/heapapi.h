// Heap options. The C run time's allocator already ends the process when it
// finds its heap damaged, so termination on corruption is what every heap
// here does; the option is accepted and remembered.
#pragma once

#include "platform/base/errors.h"
#include "platform/base/types.h"

typedef enum _HEAP_INFORMATION_CLASS {
  HeapCompatibilityInformation = 0,
  HeapEnableTerminationOnCorruption = 1,
  HeapOptimizeResources = 3,
} HEAP_INFORMATION_CLASS;

// HeapEnableTerminationOnCorruption takes no information (null, length 0)
// and applies to every heap of the process; other classes give
// ERROR_NOT_SUPPORTED.
BOOL HeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS informationClass, PVOID information, SIZE_T length);

namespace qmv::platform {
// Whether the program asked for termination on heap corruption.
bool HeapTerminationOnCorruptionRequested();
}  // namespace qmv::platform
