// ActiveX hosting: CWnd::CreateControl activates a control in place in its own
// child window, InvokeHelper/GetProperty/SetProperty reach its IDispatch with
// the arguments in order, and destroying the window deactivates and closes it.
#include <gtest/gtest.h>

#include "platform/mfc/afxole.h"
#include "platform/mfc/tests/TestOleControl.h"

namespace qmv::mfc_test {
namespace {

// The two ids differ only in their last byte. The second is never registered, so creating it must
// fail.
DEFINE_GUID(CLSID_TestHostedControl, 0x5E7A1B20, 0x4C3D, 0x4E5F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x01);
DEFINE_GUID(CLSID_NotRegistered, 0x5E7A1B20, 0x4C3D, 0x4E5F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x02);

// A control with one method (LONG, BSTR) -> LONG, one LONG property, one
// boolean method and one method that fails.
class CCalcControl : public CTestOleControl {
 public:
  LONG value = 5;
  std::wstring lastText;

  // Automation passes arguments in reverse: rgvarg[0] is the last one. For Add(number, text) the
  // text is therefore at index 0 and the number at index 1.
  HRESULT OnInvoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override {
    switch (id) {
      case 1:  // Add(number, text): number + length of text
        // The count is checked before rgvarg is read, so a call without arguments ends here and
        // never touches the array.
        if (flags != DISPATCH_METHOD || params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        if (params->rgvarg[1].vt != VT_I4 || params->rgvarg[0].vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
        lastText = params->rgvarg[0].bstrVal;
        // A caller that wants no return value may pass null; the text is still recorded.
        if (result) {
          result->vt = VT_I4;
          result->lVal = params->rgvarg[1].lVal + static_cast<LONG>(lastText.size());
        }
        return S_OK;
      case 2:  // Value
        if (flags == DISPATCH_PROPERTYGET) {
          if (!result) return E_POINTER;
          result->vt = VT_I4;
          result->lVal = value;
          return S_OK;
        }
        // A property put carries its new value as a single argument named DISPID_PROPERTYPUT. Any
        // other shape is refused and leaves value unchanged.
        if (flags == DISPATCH_PROPERTYPUT && params->cArgs == 1 && params->cNamedArgs == 1 &&
            params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT && params->rgvarg[0].vt == VT_I4) {
          value = params->rgvarg[0].lVal;
          return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
      case 3:  // IsBig() as a VARIANT_BOOL
        if (!result) return E_POINTER;
        result->vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so a caller that expects a BOOL needs the value converted.
        result->boolVal = value > 100 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
};

class OleControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Other tests of this program may have started OLE on the thread already.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // Passing the address of m_last lets the registration report each control it makes, which
    // gives the tests access to the object behind the host window.
    CTestOleControl::Register<CCalcControl>(CLSID_TestHostedControl, &m_last);
    ASSERT_TRUE(m_parent.CreateEx(0, AfxRegisterWndClass(0), L"host", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                  nullptr));
  }
  void TearDown() override {
    // The window goes first, while the class is still registered and COM is still running.
    m_parent.DestroyWindow();
    qmv::platform::UnregisterBuiltinClass(CLSID_TestHostedControl);
    // This pairs with the CoInitializeEx in SetUp. That call also counts when it returns S_FALSE
    // because COM was already running on the thread.
    CoUninitialize();
  }

  CWnd m_parent;
  // This pointer holds no reference. It is valid only while the host, or a test's own AddRef,
  // keeps the control alive.
  CCalcControl* m_last = nullptr;
};

TEST_F(OleControlTest, AControlIsActivatedInItsOwnChildWindowAndGoesWithIt) {
  // The counter is compared with its value at the start, so the test does not depend on it being
  // zero.
  const int alive = CTestOleControl::s_alive;
  {
    CWnd host;
    ASSERT_TRUE(host.CreateControl(CLSID_TestHostedControl, L"calc", WS_CHILD | WS_VISIBLE, CRect(10, 20, 110, 70),
                                   &m_parent, 42));
    ASSERT_NE(nullptr, m_last);
    CCalcControl& control = *m_last;
    EXPECT_EQ(control.hwnd, host.m_hWnd);
    EXPECT_EQ(m_parent.m_hWnd, ::GetParent(host.m_hWnd));
    EXPECT_EQ(m_parent.m_hWnd, control.siteWindow);
    EXPECT_EQ(42, ::GetDlgCtrlID(host.m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(host.m_hWnd));
    CString text;
    host.GetWindowText(text);
    EXPECT_EQ(CString(L"calc"), text);
    CRect placed;
    host.GetWindowRect(&placed);
    // GetWindowRect answers in screen coordinates, while CreateControl was given coordinates
    // relative to the parent, so they are converted before comparing.
    m_parent.ScreenToClient(&placed);
    EXPECT_EQ(CRect(10, 20, 110, 70), placed);
    EXPECT_EQ(&host, CWnd::FromHandlePermanent(host.m_hWnd));
    // The control has more than one IUnknown base, so the cast goes through IOleObject to name
    // one. Pointers from different bases would not compare equal.
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IOleObject*>(&control)), host.GetControlUnknown());
    // The site comes before the verb, because the control asks it for the parent window while it
    // activates. Verb -5 is OLEIVERB_INPLACEACTIVATE.
    EXPECT_EQ((std::vector<std::string>{"SetClientSite", "DoVerb -5", "SetObjectRects"}), control.calls);
    EXPECT_EQ(alive + 1, CTestOleControl::s_alive);

    // The handle is saved because DestroyWindow clears m_hWnd, and the old value is needed to
    // check that the window is gone.
    const HWND hwnd = host.m_hWnd;
    EXPECT_TRUE(host.DestroyWindow());
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(nullptr, host.m_hWnd);
    EXPECT_EQ(nullptr, host.GetControlUnknown());
  }
  // Deactivated, closed without saving, site taken back, released.
  EXPECT_EQ(alive, CTestOleControl::s_alive);
}

TEST_F(OleControlTest, TheCallsOfTheContainerEndTheControlsLifeInOrder) {
  CWnd host;
  ASSERT_TRUE(host.CreateControl(CLSID_TestHostedControl, nullptr, WS_CHILD, CRect(0, 0, 10, 10), &m_parent, 1));
  EXPECT_FALSE(::IsWindowVisible(host.m_hWnd));  // not asked to be visible
  // The extra reference keeps the control alive after the host lets go, so its call list can still
  // be read. The Release at the end gives it back.
  m_last->AddRef();
  CCalcControl* control = m_last;
  host.DestroyWindow();
  // Deactivation comes first, then closing, and the site is removed last. The 1 after Close is
  // OLECLOSE_NOSAVE.
  EXPECT_EQ((std::vector<std::string>{"SetClientSite", "DoVerb -5", "SetObjectRects", "InPlaceDeactivate", "Close 1",
                                      "SetClientSite null"}),
            control->calls);
  static_cast<IOleObject*>(control)->Release();
}

TEST_F(OleControlTest, AControlWhoseParentWentFirstIsReleasedWithItsObject) {
  const int alive = CTestOleControl::s_alive;
  {
    CWnd host;
    ASSERT_TRUE(host.CreateControl(CLSID_TestHostedControl, nullptr, WS_CHILD, CRect(0, 0, 10, 10), &m_parent, 1));
    // Destroying the parent also destroys the child window, so the host loses its handle without a
    // DestroyWindow of its own. The count is checked only after the host object has left its
    // scope.
    m_parent.DestroyWindow();
    EXPECT_EQ(nullptr, host.m_hWnd);
  }
  EXPECT_EQ(alive, CTestOleControl::s_alive);
}

TEST_F(OleControlTest, AnUnregisteredClassOrAMissingParentCreatesNothing) {
  CWnd host;
  EXPECT_FALSE(host.CreateControl(CLSID_NotRegistered, L"x", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &m_parent, 1));
  EXPECT_EQ(nullptr, host.m_hWnd);
  EXPECT_EQ(nullptr, host.GetControlUnknown());
  // The parent must have no child left, so a failed creation may not leave an empty host window
  // behind.
  EXPECT_EQ(nullptr, ::GetWindow(m_parent.m_hWnd, GW_CHILD));
  const int alive = CTestOleControl::s_alive;
  EXPECT_FALSE(host.CreateControl(CLSID_TestHostedControl, L"x", WS_CHILD, CRect(0, 0, 10, 10), nullptr, 1));
  EXPECT_EQ(alive, CTestOleControl::s_alive);  // the control made for nothing is gone again
}

TEST_F(OleControlTest, AutomationReachesTheControlWithItsArgumentsAndResults) {
  CWnd host;
  ASSERT_TRUE(host.CreateControl(CLSID_TestHostedControl, nullptr, WS_CHILD, CRect(0, 0, 10, 10), &m_parent, 1));
  // The VTS_ macros are string literals that join into one zero-ended list with a byte for each
  // argument, in call order.
  static const BYTE addParams[] = VTS_I4 VTS_BSTR;
  LONG sum = 0;
  // The arguments pass through an ellipsis, where nothing converts them to the listed types, so
  // the number is written as LONG. The result is 40 plus the two characters of "ab".
  host.InvokeHelper(1, DISPATCH_METHOD, VT_I4, &sum, addParams, LONG{40}, L"ab");
  EXPECT_EQ(42, sum);
  EXPECT_EQ(L"ab", m_last->lastText);
  // A result asked for in another type is converted.
  double asDouble = 0;
  // The control answers with a VT_I4 of 1 + 3 = 4, which must arrive here as the double 4.0.
  host.InvokeHelper(1, DISPATCH_METHOD, VT_R8, &asDouble, addParams, LONG{1}, L"xyz");
  EXPECT_EQ(4.0, asDouble);

  LONG value = 0;
  host.GetProperty(2, VT_I4, &value);
  EXPECT_EQ(5, value);
  host.SetProperty(2, VT_I4, LONG{250});
  EXPECT_EQ(250, m_last->value);
  BOOL big = FALSE;
  // The value is 250 by now, so the control answers VARIANT_TRUE (-1). The caller must see TRUE
  // (1).
  host.InvokeHelper(3, DISPATCH_METHOD, VT_BOOL, &big, nullptr);
  EXPECT_EQ(TRUE, big);

  struct Failure {
    const char* what;
    DISPID id;
    WORD flags;
    SCODE expected;
  };
  const Failure failures[] = {
      {"unknown member", 9, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND},
      {"wrong argument count", 1, DISPATCH_METHOD, DISP_E_BADPARAMCOUNT},
  };
  for (const Failure& f : failures) {
    // Starting from S_OK makes a call that throws nothing fail the comparison, since each expected
    // code is an error.
    SCODE seen = S_OK;
    try {
      host.InvokeHelper(f.id, f.flags, VT_EMPTY, nullptr, nullptr);
    } catch (COleDispatchException* e) {
      seen = e->m_scError;
      e->Delete();
    }
    EXPECT_EQ(f.expected, seen) << f.what;
  }
  CWnd plain;
  SCODE seen = S_OK;
  try {
    plain.InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
  } catch (COleDispatchException* e) {
    seen = e->m_scError;
    e->Delete();
  }
  EXPECT_EQ(E_NOINTERFACE, seen);  // a window without a control
}

}  // namespace
}  // namespace qmv::mfc_test
