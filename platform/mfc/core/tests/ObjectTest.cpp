/*
 * Checks run-time class information and the framework's exceptions on a small hierarchy of test
 * classes. The declaration macros give each class a link to its base, which kind tests and
 * downcasts follow, and the creatable ones can also be made by class or by name. The exception
 * tests throw through the AfxThrow functions, read the messages back, and route ReportError to a
 * function that records its arguments in globals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/mfc/core/afx.h"

namespace {

// Has class information but no dynamic creation, so IsKindOf works with it while CreateObject
// gives null and FromName does not find it.
class CShape : public CObject {
  DECLARE_DYNAMIC(CShape)
};
class CCircle : public CShape {
  DECLARE_DYNCREATE(CCircle)
 public:
  int m_radius = 4;
};
class CSquare : public CShape {
  DECLARE_DYNCREATE(CSquare)
};
// Its constructor throws, to show that CreateObject answers null instead of letting the exception
// out.
class CFailing : public CObject {
  DECLARE_DYNCREATE(CFailing)
 public:
  CFailing() { AfxThrowMemoryException(); }
};

// The second argument names the base, and IsKindOf climbs these links: CCircle to CShape to
// CObject. CSquare is a sibling of CCircle, so it is never met on that path.
IMPLEMENT_DYNAMIC(CShape, CObject)
IMPLEMENT_DYNCREATE(CCircle, CShape)
IMPLEMENT_DYNCREATE(CSquare, CShape)
IMPLEMENT_DYNCREATE(CFailing, CObject)

TEST(RuntimeClassTest, KindsFollowTheDeclaredBases) {
  CCircle circle;
  const CObject& object = circle;
  EXPECT_EQ(object.GetRuntimeClass(), RUNTIME_CLASS(CCircle));
  EXPECT_STREQ(object.GetRuntimeClass()->m_lpszClassName, "CCircle");
  EXPECT_EQ(object.GetRuntimeClass()->m_nObjectSize, static_cast<int>(sizeof(CCircle)));
  EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CCircle)));
  EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CShape)));
  EXPECT_TRUE(object.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(object.IsKindOf(RUNTIME_CLASS(CSquare)));
  EXPECT_FALSE(object.IsKindOf(nullptr));
  EXPECT_FALSE(object.IsSerializable());

  CObject* pObject = &circle;
  EXPECT_EQ(DYNAMIC_DOWNCAST(CShape, pObject), &circle);
  // The downcast gives null both for an object of another kind and for a null pointer, so callers
  // need one check.
  EXPECT_EQ(DYNAMIC_DOWNCAST(CSquare, pObject), nullptr);
  EXPECT_EQ(DYNAMIC_DOWNCAST(CSquare, static_cast<CObject*>(nullptr)), nullptr);
}

TEST(RuntimeClassTest, CreatesObjectsByClassAndByName) {
  CObject* made = RUNTIME_CLASS(CCircle)->CreateObject();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CCircle)));
  EXPECT_EQ(static_cast<CCircle*>(made)->m_radius, 4);
  // The caller owns what CreateObject returns.
  delete made;

  EXPECT_EQ(CRuntimeClass::FromName("CSquare"), RUNTIME_CLASS(CSquare));
  EXPECT_EQ(CRuntimeClass::FromName(L"CCircle"), RUNTIME_CLASS(CCircle));
  EXPECT_EQ(CRuntimeClass::FromName("CShape"), nullptr);  // no dynamic creation, not listed
  EXPECT_EQ(CRuntimeClass::FromName("CTriangle"), nullptr);
  CObject* byName = CRuntimeClass::CreateObject(L"CSquare");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->GetRuntimeClass(), RUNTIME_CLASS(CSquare));
  delete byName;

  EXPECT_EQ(RUNTIME_CLASS(CShape)->CreateObject(), nullptr);
  EXPECT_EQ(RUNTIME_CLASS(CFailing)->CreateObject(), nullptr);  // the constructor threw
}

TEST(ExceptionTest, ThrownFrameworkExceptionsAreCaughtAsCException) {
  // One row pairs a throwing function with the class and the message its exception must have.
  struct Case {
    void (*thrower)();
    CRuntimeClass* kind;
    const wchar_t* message;
  };
  const Case cases[] = {
      {AfxThrowMemoryException, RUNTIME_CLASS(CMemoryException), L"Out of memory."},
      {AfxThrowInvalidArgException, RUNTIME_CLASS(CInvalidArgException), L"Encountered an improper argument."},
      {AfxThrowNotSupportedException, RUNTIME_CLASS(CNotSupportedException),
       L"An unsupported operation was attempted."},
      {AfxThrowResourceException, RUNTIME_CLASS(CResourceException), L"A required resource was unavailable."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind->m_lpszClassName);
    try {
      c.thrower();
      // Reached only if the thrower returned without throwing.
      FAIL();
    } catch (CException* e) {
      EXPECT_TRUE(e->IsKindOf(c.kind));
      wchar_t text[64];
      EXPECT_TRUE(e->GetErrorMessage(text, 64));
      EXPECT_EQ(std::wstring(text), c.message);
      // The framework's shared instances survive Delete.
      EXPECT_FALSE(e->m_bAutoDelete);
      e->Delete();
      EXPECT_TRUE(e->IsKindOf(c.kind));
    }
  }
}

TEST(ExceptionTest, MessagesAreCutToTheBuffer) {
  CInvalidArgException e;
  wchar_t text[10];
  // Filled with a visible character so that a missing terminator would show up in the comparison.
  std::wmemset(text, L'#', 10);
  EXPECT_TRUE(e.GetErrorMessage(text, 10));
  // Ten cells hold nine characters and the terminator, which cuts the message after "Encounter".
  EXPECT_EQ(std::wstring(text), L"Encounter");
  CUserException user;
  // This exception has no message: the call returns false but still empties the buffer, so old
  // text is not mistaken for a new message.
  EXPECT_FALSE(user.GetErrorMessage(text, 10));
  EXPECT_EQ(text[0], L'\0');
}

std::wstring g_reported;
UINT g_reportedType;
// Stands in for the message box. The result 7 is simply a recognizable value, proving that
// ReportError hands back the reporter's answer.
int Report(LPCWSTR text, UINT type) {
  g_reported = text;
  g_reportedType = type;
  return 7;
}

TEST(ExceptionTest, ReportErrorGoesToTheInstalledReporter) {
  qmv::mfc::SetExceptionReporter(Report);
  CMemoryException* e = new CMemoryException();
  EXPECT_EQ(e->ReportError(0x10), 7);
  EXPECT_EQ(g_reported, L"Out of memory.");
  EXPECT_EQ(g_reportedType, 0x10u);
  e->Delete();
  CException plain;
  plain.ReportError();
  EXPECT_EQ(g_reported, L"No error message is available.");
  // The reporter is global, so it is removed here; otherwise later tests would still report into
  // g_reported.
  qmv::mfc::SetExceptionReporter(nullptr);
}

TEST(ExceptionTest, OldStyleMacrosCatchByKind) {
  int path = 0;
  // The first handler names an unrelated kind and must be passed over; path would be 1 if it had
  // taken the exception.
  TRY { AfxThrowNotSupportedException(); }
  CATCH(CMemoryException, e) { path = 1; }
  AND_CATCH(CNotSupportedException, e) {
    path = 2;
    e->Delete();
  }
  END_CATCH
  EXPECT_EQ(path, 2);
}

}  // namespace
