// Scoped locking for critical sections, with the ATL and MFC class names the
// code above the layer uses: CComCriticalSection (explicit Init/Term),
// CComAutoCriticalSection (initialised for its lifetime), CComCritSecLock (a
// scoped lock over either), MFC's CCriticalSection with Lock/Unlock, and
// CSingleLock over it.
#pragma once

#include "platform/threads/synchapi.h"

class CComCriticalSection {
 public:
  CComCriticalSection() { m_sec = {}; }
  HRESULT Init() {
    InitializeCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Term() {
    DeleteCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Lock() {
    EnterCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Unlock() {
    LeaveCriticalSection(&m_sec);
    return S_OK;
  }

  CRITICAL_SECTION m_sec;
};

class CComAutoCriticalSection : public CComCriticalSection {
 public:
  CComAutoCriticalSection() { Init(); }
  ~CComAutoCriticalSection() { Term(); }
  CComAutoCriticalSection(const CComAutoCriticalSection&) = delete;
  CComAutoCriticalSection& operator=(const CComAutoCriticalSection&) = delete;
};

// Locks on construction unless told not to; unlocks on destruction if held.
template <class TLock>
class CComCritSecLock {
 public:
  explicit CComCritSecLock(TLock& cs, bool initialLock = true) : m_cs(cs) {
    if (initialLock) Lock();
  }
  ~CComCritSecLock() {
    if (m_locked) Unlock();
  }
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;
  HRESULT Lock() {
    HRESULT hr = m_cs.Lock();
    if (SUCCEEDED(hr)) m_locked = true;
    return hr;
  }
  void Unlock() {
    m_cs.Unlock();
    m_locked = false;
  }

 private:
  TLock& m_cs;
  bool m_locked = false;
};

// MFC's synchronisation object over a critical section.
class CCriticalSection {
 public:
  CCriticalSection() { InitializeCriticalSection(&m_sect); }
  virtual ~CCriticalSection() { DeleteCriticalSection(&m_sect); }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  operator CRITICAL_SECTION*() { return &m_sect; }
  BOOL Lock() {
    EnterCriticalSection(&m_sect);
    return TRUE;
  }
  // A critical section cannot time out; MFC ignores the timeout too.
  BOOL Lock(DWORD) { return Lock(); }
  BOOL Unlock() {
    LeaveCriticalSection(&m_sect);
    return TRUE;
  }

  CRITICAL_SECTION m_sect;
};

class CSingleLock {
 public:
  explicit CSingleLock(CCriticalSection* object, BOOL initialLock = FALSE) : m_object(object) {
    if (initialLock) Lock();
  }
  ~CSingleLock() { Unlock(); }
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  BOOL Lock(DWORD timeout = INFINITE) {
    if (!m_object || m_acquired) return FALSE;
    m_acquired = m_object->Lock(timeout);
    return m_acquired;
  }
  BOOL Unlock() {
    if (m_object && m_acquired) m_acquired = !m_object->Unlock();
    return !m_acquired;
  }
  BOOL IsLocked() const { return m_acquired; }

 private:
  CCriticalSection* m_object;
  BOOL m_acquired = FALSE;
};
