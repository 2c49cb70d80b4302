/*
 * Answers questions about an object's class and creates objects by class name. IsKindOf follows
 * the base links from class to class, while FromName searches a global list that AFX_CLASSINIT
 * objects join as they are constructed. Creating by name takes the lock just for the search; the
 * class's creator runs after its release.
 */
#include <cstring>
#include <mutex>

#include "platform/base/utf.h"
#include "platform/mfc/core/afx.h"

namespace {

// The classes FromName can find, newest first. Libraries loaded later add
// theirs while other threads may be looking, hence the lock.
std::mutex& ClassListLock() {
  // Built on first use, because static AFX_CLASSINIT objects in other source files may be
  // constructed before this file's own statics.
  static std::mutex lock;
  return lock;
}
AFX_CLASSINIT* g_classList = nullptr;

}  // namespace

// The null base ends the walk in IsDerivedFrom.
CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const { return pClass && GetRuntimeClass()->IsDerivedFrom(pClass); }

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

void CObject::Serialize(CArchive&) {}

CObject* AFXAPI AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject) {
  return pObject && pObject->IsKindOf(pClass) ? pObject : nullptr;
}

CObject* CRuntimeClass::CreateObject() {
  if (!m_pfnCreateObject) return nullptr;
  // Running out of memory and framework exceptions both become null; other exceptions pass through
  // to the caller.
  try {
    return m_pfnCreateObject();
  } catch (CException* e) {
    e->Delete();
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass) {
    if (c == pBaseClass) return TRUE;
  }
  return FALSE;
}

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* pNewClass) : m_pClass(pNewClass), m_pNext(nullptr) {
  std::lock_guard<std::mutex> guard(ClassListLock());
  // The list links the entry itself, so an entry must outlive the lookups.
  m_pNext = g_classList;
  g_classList = this;
}

CRuntimeClass* PASCAL CRuntimeClass::FromName(LPCSTR lpszClassName) {
  if (!lpszClassName) return nullptr;
  std::lock_guard<std::mutex> guard(ClassListLock());
  for (AFX_CLASSINIT* entry = g_classList; entry; entry = entry->m_pNext) {
    // With two classes of the same name, the one registered last is found.
    if (std::strcmp(entry->m_pClass->m_lpszClassName, lpszClassName) == 0) return entry->m_pClass;
  }
  return nullptr;
}

CRuntimeClass* PASCAL CRuntimeClass::FromName(LPCWSTR lpszClassName) {
  if (!lpszClassName) return nullptr;
  return FromName(qmv::platform::WideToUtf8(lpszClassName).c_str());
}

CObject* PASCAL CRuntimeClass::CreateObject(LPCSTR lpszClassName) {
  CRuntimeClass* pClass = FromName(lpszClassName);
  return pClass ? pClass->CreateObject() : nullptr;
}

CObject* PASCAL CRuntimeClass::CreateObject(LPCWSTR lpszClassName) {
  CRuntimeClass* pClass = FromName(lpszClassName);
  return pClass ? pClass->CreateObject() : nullptr;
}
