// The layer's stream over bytes in memory, shared by ole32's stream on a
// global memory block (CreateStreamOnHGlobal) and shlwapi's SHCreateMemStream,
// which differ only in where the bytes live and in what Revert answers.
#pragma once

#include <cstddef>

#include "platform/com/objidl.h"

namespace qmv::platform {

// A read/write stream holding a copy of `size` bytes at `bytes` (none when
// `bytes` is null), positioned at 0; null when memory runs out. Clones share
// the bytes; the stream and its clones may be used from any thread.
IStream* CreateCopyingMemoryStream(const BYTE* bytes, size_t size);

}  // namespace qmv::platform
