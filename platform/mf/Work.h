// Asynchronous callbacks: one worker thread per process runs the callbacks
// that Media Foundation objects invoke later (a tracked sample coming back to
// its allocator), in the order they were queued.
#pragma once

#include "platform/mf/mfobjects.h"

namespace qmv::platform::mf {

// Queues `callback->Invoke(result)`; both are held until it has run.
void QueueInvoke(IMFAsyncCallback* callback, IMFAsyncResult* result);

}  // namespace qmv::platform::mf
