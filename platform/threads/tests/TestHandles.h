// A handle that closes itself, for the tests.
#pragma once

#include "platform/base/handles.h"

namespace qmv::threads_test {

// Owns one HANDLE and closes it on destruction, so a failed assertion that leaves a test early
// does not leak it. Null alone counts as empty. Moves go through Release, which empties the
// source, so the handle has one owner at a time.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() { Reset(); }
  // Declaring the moves removes the implicit copies, which would close one handle twice.
  Handle(Handle&& other) noexcept : m_handle(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    // Without this check a self-move would close the handle and leave the object empty.
    if (this != &other) {
      Reset();
      m_handle = other.Release();
    }
    return *this;
  }
  HANDLE get() const { return m_handle; }
  operator HANDLE() const { return m_handle; }
  explicit operator bool() const { return m_handle != nullptr; }
  HANDLE Release() {
    HANDLE handle = m_handle;
    m_handle = nullptr;
    return handle;
  }
  void Reset() {
    if (m_handle) CloseHandle(m_handle);
    m_handle = nullptr;
  }

 private:
  HANDLE m_handle = nullptr;
};

}  // namespace qmv::threads_test
