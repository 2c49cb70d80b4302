// The process-wide table of kernel-object handles. Every object that Windows
// hands out as a HANDLE and closes with CloseHandle (files, events, mutexes,
// semaphores, threads, processes, find handles, ...) derives from KernelObject
// and is entered here; the table keeps it alive until its last handle is closed.
#pragma once

#include <memory>
#include <typeinfo>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace qmv::platform {

class WaitableObject;

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // A short word for diagnostics ("file", "event", ...).
  virtual const char* KindName() const = 0;
  // The object as one a thread can wait on, or null: every wait asks, and a
  // virtual call is much cheaper than a cast to a base class.
  virtual WaitableObject* Waitable() noexcept { return nullptr; }
};

// Enters the object and returns its new handle (never null, never
// INVALID_HANDLE_VALUE, a multiple of four as on Windows).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// The object behind a handle as a `T`, or null with ERROR_INVALID_HANDLE set
// when there is none or it is of another kind.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  std::shared_ptr<KernelObject> object = LookupHandle(handle);
  if (!object) return nullptr;
  // Asked for its own kind, as event and file calls are, the object is known
  // by its type alone; a base class needs the full cast.
  KernelObject& base = *object;
  T* typed = typeid(base) == typeid(T) ? static_cast<T*>(&base) : dynamic_cast<T*>(&base);
  if (!typed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return std::shared_ptr<T>(std::move(object), typed);  // the one reference, not a second
}

// Removes the handle; false when it was not in the table.
bool RemoveHandle(HANDLE handle);

}  // namespace qmv::platform

BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, LPHANDLE targetHandle,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);
#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

// Pseudo handles of the calling process and thread.
HANDLE GetCurrentProcess();
