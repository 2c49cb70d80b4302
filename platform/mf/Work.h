// Asynchronous callbacks: one worker thread per process runs the callbacks
// that Media Foundation objects invoke later (a tracked sample coming back to
// its allocator), in the order they were queued.
#pragma once

#include "platform/mf/mfobjects.h"

namespace qmv::platform::mf {

// Queues `callback->Invoke(result)`; both are held until it has run.
// MF_E_SHUTDOWN while the platform shuts down or the process ends (nothing
// is held then).
HRESULT QueueInvoke(IMFAsyncCallback* callback, IMFAsyncResult* result);

// Refuses new callbacks, runs those already queued and waits for the worker
// to end. Not from a callback (it returns at once there).
void ShutdownWorkQueue();

}  // namespace qmv::platform::mf
