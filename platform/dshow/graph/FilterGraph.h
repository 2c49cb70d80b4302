// The system filter graph: CLSID_FilterGraph and CLSID_FilterGraphNoThread.
//
// Both classes are built-in COM classes of the platform layer. A static
// registrar in FilterGraph.cpp makes them creatable (and aggregatable) through
// CoCreateInstance as soon as this library is loaded; RegisterFilterGraphClasses
// does the same explicitly, for a program that wants to be sure the library is
// loaded and registered before its first CoCreateInstance.
//
// Threads. On Windows, CLSID_FilterGraph hands graph-changing calls to a
// "plug-in distributor" thread that owns a hidden window, and
// CLSID_FilterGraphNoThread runs them on the caller. Nothing here owns windows
// yet, so both classes run every call on the caller's thread: they differ
// only in their class identifier.
//
// Notification windows. SetNotifyWindow stores the window, message and
// instance data as given; each queued event posts the message to the window
// (wParam 0, lParam the instance data). A hook set with SetGraphNotifyHook
// takes the posts instead: tests use it to see what would have been posted.
#pragma once

#include <functional>

#include "platform/dshow/control.h"

namespace qmv::platform {

// Registers CLSID_FilterGraph, CLSID_FilterGraphNoThread and
// CLSID_SeekingPassThru (SeekingPassThru.cpp) as built-in classes.
// Idempotent; the library's load has already done it once.
void RegisterFilterGraphClasses();

// Called with (window, message, instance data) for every event the graph
// queues while a notification window is set and notification is not
// disabled, instead of the posted message. Called on the thread that
// raised the event, without any graph lock held. An empty function removes
// the hook.
using GraphNotifyHook = std::function<void(OAHWND hwnd, LONG msg, LONG_PTR instanceData)>;
void SetGraphNotifyHook(GraphNotifyHook hook);

// Creates the seeking pass-through object a filter aggregates: ISeekingPassThru
// (Init), then IMediaSeeking and IMediaPosition passed to the pin upstream of
// the pin given to Init.
HRESULT CreateSeekingPassThru(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace qmv::platform
