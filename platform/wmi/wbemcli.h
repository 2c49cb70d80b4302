// WMI's client interfaces: an in-process locator on the namespace
// "ROOT\CIMV2" that answers WQL queries of the form
//   SELECT name[, name...] | * FROM class [WHERE name = 'value']
// from the machine's facts. Classes: Win32_Processor (one row per processor
// package), Win32_VideoController and Win32_PnPSignedDriver (from the device
// tree). 32-bit unsigned properties come as VT_I4 (their CIM type stays
// CIM_UINT32), as WMI's own do.
//
// QMV_WMI_ROW_DELAY_MS delays every row by that many milliseconds after the
// one before it (from the query's start), as a slow service would.
#pragma once

#include "platform/com/oaidl.h"
#include "platform/com/objbase.h"
#include "platform/com/unknwn.h"

// Get and Next report a property's type through this, apart from the VARIANT's own vt. A
// CIM_UINT32 property with the value 4000000000 arrives as VT_I4 holding -294967296, so the reader
// has to cast the value to unsigned before using it.
typedef long CIMTYPE;
// From CIM_EMPTY to CIM_UINT64 the numbers equal the VARIANT type codes of the same kind: 3 is
// VT_I4, 8 is VT_BSTR, 19 is VT_UI4. That match does not make them interchangeable, since the vt a
// value is delivered in can differ from its CIM type.
enum tag_CIMTYPE_ENUMERATION {
  CIM_ILLEGAL = 0xfff,
  CIM_EMPTY = 0,
  CIM_SINT16 = 2,
  CIM_SINT32 = 3,
  CIM_REAL32 = 4,
  CIM_REAL64 = 5,
  CIM_STRING = 8,
  CIM_BOOLEAN = 11,
  // Shares its number with VT_UNKNOWN: an embedded object travels as an IUnknown pointer.
  CIM_OBJECT = 13,
  CIM_SINT8 = 16,
  CIM_UINT8 = 17,
  CIM_UINT16 = 18,
  CIM_UINT32 = 19,
  CIM_SINT64 = 20,
  CIM_UINT64 = 21,
  // Has no VARIANT code of its own; WMI passes date and time values as text in a VT_BSTR.
  CIM_DATETIME = 101,
};

// These are combined with a bitwise or: returning immediately and forward-only together make 0x30.
// WBEM_FLAG_RETURN_WBEM_COMPLETE is zero, so it can't be tested with a mask; it is simply the
// absence of 0x10.
enum tag_WBEM_GENERIC_FLAG_TYPE {
  WBEM_FLAG_RETURN_IMMEDIATELY = 0x10,
  WBEM_FLAG_RETURN_WBEM_COMPLETE = 0,
  WBEM_FLAG_FORWARD_ONLY = 0x20,
};

// Where long has 32 bits the cast gives -1; where it has 64 bits the value stays 4294967295.
// Compare a timeout with WBEM_INFINITE only after both have the same type.
enum tag_WBEM_TIMEOUT_TYPE { WBEM_NO_WAIT = 0, WBEM_INFINITE = static_cast<long>(0xFFFFFFFF) };

#define WBEM_S_NO_ERROR QMV_HR(0)
// This and WBEM_S_TIMEDOUT have the top bit clear, so SUCCEEDED is true for both. A loop over Next
// that tests only SUCCEEDED would not notice the end of the rows; it must also look at the exact
// code or at the number of objects returned.
#define WBEM_S_FALSE QMV_HR(1)
#define WBEM_S_TIMEDOUT QMV_HR(0x40004)
// The failure codes from here on have the top bit set, which is what FAILED tests; 0x8004 in the
// upper half marks an interface-specific error.
#define WBEM_E_FAILED QMV_HR(0x80041001)
#define WBEM_E_NOT_FOUND QMV_HR(0x80041002)
#define WBEM_E_INVALID_PARAMETER QMV_HR(0x80041008)
#define WBEM_E_NOT_SUPPORTED QMV_HR(0x8004100C)
#define WBEM_E_INVALID_NAMESPACE QMV_HR(0x8004100E)
#define WBEM_E_INVALID_CLASS QMV_HR(0x80041010)
#define WBEM_E_INVALID_QUERY QMV_HR(0x80041017)
// Concerns the query language argument, whereas WBEM_E_INVALID_QUERY concerns the text of the
// query itself.
#define WBEM_E_INVALID_QUERY_TYPE QMV_HR(0x80041018)

// These names are enough for pointers in the signatures below. A type that stays incomplete can be
// passed along, usually as null, but no method can be called through it.
struct IWbemContext;
struct IWbemCallResult;
struct IWbemObjectSink;
struct IWbemQualifierSet;
struct IWbemServices;
struct IEnumWbemClassObject;

// Binary callers find methods by position, so their order is part of the contract. IUnknown takes
// slots 0 to 2, GetQualifierSet is 3 and Get is 4; inserting, removing or reordering a line shifts
// the ones after it.
DECLARE_INTERFACE_IID_(IWbemClassObject, IUnknown, "DC12A681-737F-11CF-884D-00AA004B2E24") {
  STDMETHOD(GetQualifierSet)(IWbemQualifierSet * *ppQualSet) PURE;
  // The caller owns what comes back in pVal and must call VariantClear on it, since a string is an
  // allocated BSTR. In a loop that means clearing before each reuse, because the old content is
  // overwritten, not freed.
  STDMETHOD(Get)(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType, LONG* plFlavor) PURE;
  STDMETHOD(Put)(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE Type) PURE;
  STDMETHOD(Delete)(LPCWSTR wszName) PURE;
  // The names come back as a SAFEARRAY of BSTRs that the caller destroys.
  STDMETHOD(GetNames)(LPCWSTR wszQualifierName, LONG lFlags, VARIANT* pQualifierVal, SAFEARRAY** pNames) PURE;
  // Starts a walk that Next continues and EndEnumeration closes. No handle is returned, so the
  // position belongs to the object and one object carries one walk at a time.
  STDMETHOD(BeginEnumeration)(LONG lEnumFlags) PURE;
  STDMETHOD(Next)(LONG lFlags, BSTR * strName, VARIANT * pVal, CIMTYPE * pType, LONG * plFlavor) PURE;
  STDMETHOD(EndEnumeration)() PURE;
  STDMETHOD(GetPropertyQualifierSet)(LPCWSTR wszProperty, IWbemQualifierSet * *ppQualSet) PURE;
  STDMETHOD(Clone)(IWbemClassObject * *ppCopy) PURE;
  STDMETHOD(GetObjectText)(LONG lFlags, BSTR * pstrObjectText) PURE;
  STDMETHOD(SpawnDerivedClass)(LONG lFlags, IWbemClassObject * *ppNewClass) PURE;
  STDMETHOD(SpawnInstance)(LONG lFlags, IWbemClassObject * *ppNewInstance) PURE;
  STDMETHOD(CompareTo)(LONG lFlags, IWbemClassObject * pCompareTo) PURE;
  STDMETHOD(GetPropertyOrigin)(LPCWSTR wszName, BSTR * pstrClassName) PURE;
  STDMETHOD(InheritsFrom)(LPCWSTR strAncestor) PURE;
  STDMETHOD(GetMethod)(LPCWSTR wszName, LONG lFlags, IWbemClassObject * *ppInSignature,
                       IWbemClassObject * *ppOutSignature) PURE;
  STDMETHOD(PutMethod)(LPCWSTR wszName, LONG lFlags, IWbemClassObject * pInSignature,
                       IWbemClassObject * pOutSignature) PURE;
  STDMETHOD(DeleteMethod)(LPCWSTR wszName) PURE;
  STDMETHOD(BeginMethodEnumeration)(LONG lEnumFlags) PURE;
  STDMETHOD(NextMethod)(LONG lFlags, BSTR * pstrName, IWbemClassObject * *ppInSignature,
                        IWbemClassObject * *ppOutSignature) PURE;
  STDMETHOD(EndMethodEnumeration)() PURE;
  STDMETHOD(GetMethodQualifierSet)(LPCWSTR wszMethod, IWbemQualifierSet * *ppQualSet) PURE;
  STDMETHOD(GetMethodOrigin)(LPCWSTR wszMethodName, BSTR * pstrClassName) PURE;
};

DECLARE_INTERFACE_IID_(IEnumWbemClassObject, IUnknown, "027947E1-D731-11CE-A357-000000000001") {
  STDMETHOD(Reset)() PURE;
  // apObjects needs room for uCount pointers, and the caller releases each one it receives. Asking
  // for 10 when 3 are left gives 3 in puReturned with WBEM_S_FALSE. lTimeout is in milliseconds:
  // with a row delay of 500 the third row is due about 1500 ms after the query began, so a shorter
  // wait can end in WBEM_S_TIMEDOUT.
  STDMETHOD(Next)(LONG lTimeout, ULONG uCount, IWbemClassObject * *apObjects, ULONG * puReturned) PURE;
  STDMETHOD(NextAsync)(ULONG uCount, IWbemObjectSink * pSink) PURE;
  STDMETHOD(Clone)(IEnumWbemClassObject * *ppEnum) PURE;
  STDMETHOD(Skip)(LONG lTimeout, ULONG nCount) PURE;
};

// Many operations come in pairs: the plain form hands its result back through an out pointer, the
// Async form delivers it to an IWbemObjectSink.
DECLARE_INTERFACE_IID_(IWbemServices, IUnknown, "9556DC99-828C-11CF-A37E-00AA003240C7") {
  STDMETHOD(OpenNamespace)(const BSTR strNamespace, LONG lFlags, IWbemContext* pCtx, IWbemServices** ppWorkingNamespace,
                           IWbemCallResult** ppResult) PURE;
  STDMETHOD(CancelAsyncCall)(IWbemObjectSink * pSink) PURE;
  STDMETHOD(QueryObjectSink)(LONG lFlags, IWbemObjectSink * *ppResponseHandler) PURE;
  STDMETHOD(GetObject)(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx, IWbemClassObject** ppObject,
                       IWbemCallResult** ppCallResult) PURE;
  STDMETHOD(GetObjectAsync)(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                            IWbemObjectSink* pResponseHandler) PURE;
  STDMETHOD(PutClass)(IWbemClassObject * pObject, LONG lFlags, IWbemContext * pCtx,
                      IWbemCallResult * *ppCallResult) PURE;
  STDMETHOD(PutClassAsync)(IWbemClassObject * pObject, LONG lFlags, IWbemContext * pCtx,
                           IWbemObjectSink * pResponseHandler) PURE;
  STDMETHOD(DeleteClass)(const BSTR strClass, LONG lFlags, IWbemContext* pCtx, IWbemCallResult** ppCallResult) PURE;
  STDMETHOD(DeleteClassAsync)(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                              IWbemObjectSink* pResponseHandler) PURE;
  STDMETHOD(CreateClassEnum)(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                             IEnumWbemClassObject** ppEnum) PURE;
  STDMETHOD(CreateClassEnumAsync)(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                  IWbemObjectSink* pResponseHandler) PURE;
  STDMETHOD(PutInstance)(IWbemClassObject * pInst, LONG lFlags, IWbemContext * pCtx,
                         IWbemCallResult * *ppCallResult) PURE;
  STDMETHOD(PutInstanceAsync)(IWbemClassObject * pInst, LONG lFlags, IWbemContext * pCtx,
                              IWbemObjectSink * pResponseHandler) PURE;
  STDMETHOD(DeleteInstance)(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                            IWbemCallResult** ppCallResult) PURE;
  STDMETHOD(DeleteInstanceAsync)(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                 IWbemObjectSink* pResponseHandler) PURE;
  STDMETHOD(CreateInstanceEnum)(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                IEnumWbemClassObject** ppEnum) PURE;
  STDMETHOD(CreateInstanceEnumAsync)(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                     IWbemObjectSink* pResponseHandler) PURE;
  // The language is the string "WQL". Both strings must be real BSTRs from SysAllocString, as a
  // plain literal lacks the length prefix; const here protects only the pointer, not the text.
  // With WBEM_FLAG_RETURN_IMMEDIATELY an error in the query may show up only at the first Next.
  STDMETHOD(ExecQuery)(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
                       IEnumWbemClassObject** ppEnum) PURE;
  STDMETHOD(ExecQueryAsync)(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags, IWbemContext* pCtx,
                            IWbemObjectSink* pResponseHandler) PURE;
  STDMETHOD(ExecNotificationQuery)(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                   IWbemContext* pCtx, IEnumWbemClassObject** ppEnum) PURE;
  STDMETHOD(ExecNotificationQueryAsync)(const BSTR strQueryLanguage, const BSTR strQuery, LONG lFlags,
                                        IWbemContext* pCtx, IWbemObjectSink* pResponseHandler) PURE;
  STDMETHOD(ExecMethod)(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags, IWbemContext* pCtx,
                        IWbemClassObject* pInParams, IWbemClassObject** ppOutParams,
                        IWbemCallResult** ppCallResult) PURE;
  STDMETHOD(ExecMethodAsync)(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags, IWbemContext* pCtx,
                             IWbemClassObject* pInParams, IWbemObjectSink* pResponseHandler) PURE;
};

DECLARE_INTERFACE_IID_(IWbemLocator, IUnknown, "DC12A687-737F-11CF-884D-00AA004B2E24") {
  // The first step of any session: the services pointer it yields is what ExecQuery is called on.
  // In a C++ literal the namespace's backslash is doubled.
  STDMETHOD(ConnectServer)(const BSTR strNetworkResource, const BSTR strUser, const BSTR strPassword,
                           const BSTR strLocale, LONG lSecurityFlags, const BSTR strAuthority, IWbemContext* pCtx,
                           IWbemServices** ppNamespace) PURE;
};

// The IIDs below repeat the strings in the interface declarations above and must stay equal to
// them. IID_IWbemLocator and IID_IWbemClassObject differ in a single digit, DC12A687 against
// DC12A681, so they are easily swapped.
DEFINE_GUID(CLSID_WbemLocator, 0x4590F811, 0x1D3A, 0x11D0, 0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);
DEFINE_GUID(IID_IWbemLocator, 0xDC12A687, 0x737F, 0x11CF, 0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);
DEFINE_GUID(IID_IWbemServices, 0x9556DC99, 0x828C, 0x11CF, 0xA3, 0x7E, 0x00, 0xAA, 0x00, 0x32, 0x40, 0xC7);
DEFINE_GUID(IID_IEnumWbemClassObject, 0x027947E1, 0xD731, 0x11CE, 0xA3, 0x57, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(IID_IWbemClassObject, 0xDC12A681, 0x737F, 0x11CF, 0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24);
