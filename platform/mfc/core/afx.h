// The framework's root: CObject and its run-time classes (the DYNAMIC,
// DYNCREATE and SERIAL declarations, IsKindOf, dynamic creation by class or
// by name), and the exception classes with the AfxThrow functions. The
// framework throws exceptions as pointers: catch `CException*` (or a derived
// pointer) and call Delete() on it.
#pragma once

#include "platform/atl/atldef.h"
#include "platform/atl/atltime.h"
#include "platform/base/types.h"
#include "platform/text/atlstr.h"

#ifndef PASCAL
#define PASCAL
#endif
#ifndef AFXAPI
#define AFXAPI
#endif
#ifndef AFX_CDECL
#define AFX_CDECL
#endif
#ifndef AFX_NOVTABLE
#define AFX_NOVTABLE
#endif
#ifndef ASSERT
#define ASSERT(f) ((void)0)
#endif
#ifndef VERIFY
#define VERIFY(f) ((void)(f))
#endif
#ifndef ASSERT_VALID
#define ASSERT_VALID(pOb) ((void)0)
#endif
#ifndef ASSERT_KINDOF
#define ASSERT_KINDOF(class_name, object) ((void)0)
#endif
#ifndef TRACE
#define TRACE(...) ((void)0)
#endif
#ifndef ENSURE
#define ENSURE(cond)                            \
  do {                                          \
    if (!(cond)) AfxThrowInvalidArgException(); \
  } while (0)
#endif
#ifndef ENSURE_ARG
#define ENSURE_ARG(cond) ENSURE(cond)
#endif

class CObject;
class CArchive;
struct CRuntimeClass;

// One run-time class per class that declares one: its name, size, schema
// (0xFFFF unless serialisable), how to create one and its base.
struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;
  CObject*(PASCAL* m_pfnCreateObject)();
  CRuntimeClass* m_pBaseClass;
  CRuntimeClass* m_pNextClass;

  // A new object, or null for a class without dynamic creation (or when
  // memory runs out).
  CObject* CreateObject();
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

  // Classes made with IMPLEMENT_DYNCREATE or IMPLEMENT_SERIAL, found by name.
  static CRuntimeClass* PASCAL FromName(LPCSTR lpszClassName);
  static CRuntimeClass* PASCAL FromName(LPCWSTR lpszClassName);
  static CObject* PASCAL CreateObject(LPCSTR lpszClassName);
  static CObject* PASCAL CreateObject(LPCWSTR lpszClassName);
};

// Enters a class into the list FromName searches; made by the IMPLEMENT
// macros as a static object.
struct AFX_CLASSINIT {
  explicit AFX_CLASSINIT(CRuntimeClass* pNewClass);
  CRuntimeClass* m_pClass;
  AFX_CLASSINIT* m_pNext;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)       \
 public:                                  \
  static CRuntimeClass class##class_name; \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* PASCAL CreateObject();

#define DECLARE_SERIAL(class_name) \
  DECLARE_DYNCREATE(class_name)    \
  friend CArchive& AFXAPI operator>>(CArchive& ar, class_name*& pOb);

#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                            \
  CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class class_name),       wSchema,  \
                                                 pfnNew,      RUNTIME_CLASS(base_class_name), nullptr}; \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                                \
  CObject* PASCAL class_name::CreateObject() { return new class_name; }                 \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject) \
  static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                           \
  CObject* PASCAL class_name::CreateObject() { return new class_name; }                  \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject) \
  static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));              \
  CArchive& AFXAPI operator>>(CArchive& ar, class_name*& pOb) {                          \
    pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));            \
    return ar;                                                                           \
  }

// Base of the framework's classes. Objects are not copyable.
class CObject {
 public:
  static CRuntimeClass classCObject;
  virtual CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;

  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  BOOL IsSerializable() const;
  virtual void Serialize(CArchive& ar);

 protected:
  CObject() noexcept = default;

 public:
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

// The object as pointer to `pClass` when it is one, else null.
CObject* AFXAPI AfxDynamicDownCast(CRuntimeClass* pClass, CObject* pObject);
#define DYNAMIC_DOWNCAST(class_name, object) \
  (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), (object))))
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

// Exceptions.

class CException : public CObject {
  DECLARE_DYNAMIC(CException)
 public:
  explicit CException(BOOL bAutoDelete = TRUE) noexcept : m_bAutoDelete(bAutoDelete) {}
  ~CException() override = default;

  // Frees an exception that was thrown (allocated with new); static ones stay.
  void Delete();
  // The message for the user in lpszError (cut to nMaxError characters);
  // FALSE when there is none.
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const;
  virtual BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr);
  // Shows the message in a framework message box; nMessageID (a string
  // resource) stands in when there is no message.
  virtual int ReportError(UINT nType = 0x30 /* MB_ICONEXCLAMATION */, UINT nMessageID = 0);

  BOOL m_bAutoDelete;
};

// An exception whose message is a fixed text (or a string resource).
class CSimpleException : public CException {
  DECLARE_DYNAMIC(CSimpleException)
 public:
  explicit CSimpleException(BOOL bAutoDelete = TRUE) noexcept : CException(bAutoDelete) {}
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const override;
  using CException::GetErrorMessage;

 protected:
  CSimpleException(LPCWSTR message, BOOL bAutoDelete) noexcept : CException(bAutoDelete), m_message(message) {}
  LPCWSTR m_message = nullptr;
  UINT m_nResourceID = 0;
};

class CMemoryException : public CSimpleException {
  DECLARE_DYNAMIC(CMemoryException)
 public:
  CMemoryException() noexcept;
  explicit CMemoryException(BOOL bAutoDelete) noexcept;
};

class CNotSupportedException : public CSimpleException {
  DECLARE_DYNAMIC(CNotSupportedException)
 public:
  CNotSupportedException() noexcept;
  explicit CNotSupportedException(BOOL bAutoDelete) noexcept;
};

class CInvalidArgException : public CSimpleException {
  DECLARE_DYNAMIC(CInvalidArgException)
 public:
  CInvalidArgException() noexcept;
  explicit CInvalidArgException(BOOL bAutoDelete) noexcept;
};

class CResourceException : public CSimpleException {
  DECLARE_DYNAMIC(CResourceException)
 public:
  CResourceException() noexcept;
  explicit CResourceException(BOOL bAutoDelete) noexcept;
};

// Thrown after the user was already told (a failed DDV check): catchers stay
// silent.
class CUserException : public CSimpleException {
  DECLARE_DYNAMIC(CUserException)
 public:
  CUserException() noexcept;
  explicit CUserException(BOOL bAutoDelete) noexcept;
};

[[noreturn]] void AFXAPI AfxThrowMemoryException();
[[noreturn]] void AFXAPI AfxThrowNotSupportedException();
[[noreturn]] void AFXAPI AfxThrowInvalidArgException();
[[noreturn]] void AFXAPI AfxThrowResourceException();
[[noreturn]] void AFXAPI AfxThrowUserException();

// The framework's old exception macros over C++ exceptions. A CATCH block
// gets the pointer; END_CATCH frees it unless the block threw again.
#define TRY try
#define CATCH(class_name, e) catch (class_name * e)
#define AND_CATCH(class_name, e) catch (class_name * e)
#define END_CATCH
#define CATCH_ALL(e) catch (CException * e)
#define AND_CATCH_ALL(e) catch (CException * e)
#define END_CATCH_ALL
#define THROW(e) throw e
#define THROW_LAST() throw

namespace qmv::mfc {

// Where CException::ReportError shows its text (the framework's message box
// once the window layer is loaded); returns the button chosen.
using ExceptionReporter = int (*)(LPCWSTR text, UINT type);
void SetExceptionReporter(ExceptionReporter reporter);

}  // namespace qmv::mfc
