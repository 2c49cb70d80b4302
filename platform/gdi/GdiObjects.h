// The process-wide table of GDI objects. Handles carry an index and a generation,
// so a handle kept after DeleteObject never reaches a newer object in its slot.
#pragma once

#include <atomic>
#include <memory>

#include "platform/gdi/wingdi.h"

namespace qmv::platform::gdi {

class GdiObject {
 public:
  virtual ~GdiObject() = default;
  // OBJ_PEN, OBJ_BRUSH, ...
  virtual DWORD Type() const = 0;
  // GetObjectW for this kind: bytes written (or needed when buffer is null), 0 on failure.
  virtual int Describe(int size, void* buffer) const { return 0; }

  // Stock objects survive DeleteObject.
  bool stock = false;
  // How many DCs hold the object selected; a selected object cannot be deleted.
  std::atomic<int> selected{0};
};

HGDIOBJ InsertObject(std::shared_ptr<GdiObject> object);
// The object behind a handle, or null (with ERROR_INVALID_HANDLE set).
std::shared_ptr<GdiObject> LookupObject(HGDIOBJ handle);
bool RemoveObject(HGDIOBJ handle);

template <class T>
std::shared_ptr<T> LookupAs(HGDIOBJ handle) {
  auto object = LookupObject(handle);
  auto typed = std::dynamic_pointer_cast<T>(object);
  if (object && !typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}

}  // namespace qmv::platform::gdi
