// IDispatch and the few automation types its methods take. The automation
// interfaces of DirectShow (IMediaControl, IBasicAudio, ...) derive from it;
// our objects answer the type-information calls with E_NOTIMPL, since nothing
// here drives them through late binding.
#pragma once

#include "platform/com/oaidl.h"
#include "platform/com/unknwn.h"

using DISPID = LONG;
using MEMBERID = DISPID;

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)

// Single bits, so a caller can combine them: 0x1 | 0x2 = 0x3 asks for a method or a property read.
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISP_E_UNKNOWNINTERFACE QMV_HR(0x80020001)
#define DISP_E_MEMBERNOTFOUND QMV_HR(0x80020003)
#define DISP_E_UNKNOWNNAME QMV_HR(0x80020006)
#define DISP_E_BADPARAMCOUNT QMV_HR(0x8002000E)
#define DISP_E_EXCEPTION QMV_HR(0x80020009)
#define DISP_E_BADINDEX QMV_HR(0x8002000B)

// Arguments are stored last first: for a call with (a, b), rgvarg[0] is b and rgvarg[1] is a.
// cArgs includes the named ones.
typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // Names the struct by its tag because the typedef EXCEPINFO does not exist until the declaration
  // ends.
  HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

struct ITypeInfo;

// The order of the methods fixes their vtable slots. After IUnknown's three and these four, a
// derived interface's first method has index 7, so nothing may be inserted or moved.
DECLARE_INTERFACE_IID_(IDispatch, IUnknown, "00020400-0000-0000-C000-000000000046") {
  STDMETHOD(GetTypeInfoCount)(UINT * pctinfo) PURE;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo * *ppTInfo) PURE;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR * rgszNames, UINT cNames, LCID lcid, DISPID * rgDispId) PURE;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS * pDispParams,
                    VARIANT * pVarResult, EXCEPINFO * pExcepInfo, UINT * puArgErr) PURE;

 protected:
  // Protected and not virtual: deleting through an IDispatch pointer does not compile, objects go
  // through Release, and the vtable gains no extra slots.
  ~IDispatch() = default;
};
using LPDISPATCH = IDispatch*;

// Must stay equal to the identifier string in the interface declaration above.
DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
