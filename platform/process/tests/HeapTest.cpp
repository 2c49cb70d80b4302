// The heap option start-up sets.
#include <gtest/gtest.h>

#include "platform/process/heapapi.h"

namespace {

// The option takes no data: a null pointer with length 0 is accepted, an int with its size gives
// ERROR_INVALID_PARAMETER, and the other information class gives ERROR_NOT_SUPPORTED.
TEST(HeapOptions, TerminationOnCorruptionIsAcceptedAndRemembered) {
  int compatibility = 2;
  int some = 1;
  struct Case {
    HEAP_INFORMATION_CLASS informationClass;
    PVOID information;
    SIZE_T length;
    DWORD error;  // ERROR_SUCCESS when accepted
  };
  const Case cases[] = {
      {HeapCompatibilityInformation, &compatibility, sizeof compatibility, ERROR_NOT_SUPPORTED},
      {HeapEnableTerminationOnCorruption, &some, sizeof some, ERROR_INVALID_PARAMETER},
      {HeapEnableTerminationOnCorruption, nullptr, 0, ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    // The request outlasts the call and may have been made earlier in the process, so a refused
    // call is checked against the previous state, not against false.
    const bool requestedBefore = qmv::platform::HeapTerminationOnCorruptionRequested();
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(HeapSetInformation(nullptr, c.informationClass, c.information, c.length) != FALSE,
              c.error == ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(qmv::platform::HeapTerminationOnCorruptionRequested(), requestedBefore || c.error == ERROR_SUCCESS);
  }
}

}  // namespace
