/*
 * Hands the caller's bytes to the platform's copying memory stream.
 */
#include "platform/com/MemoryStream.h"
#include "platform/shell/shlwapi.h"

IStream* SHCreateMemStream(const BYTE* pInit, UINT cbInit) {
  return qmv::platform::CreateCopyingMemoryStream(pInit, cbInit);
}
