// The framework's OLE pieces that frames use: the data object a drag
// carries, seen through COleDataObject, and COleDropTarget, whose virtual
// operations hear a drag over the window it is registered for.
#pragma once

#include "platform/com/ole2.h"
#include "platform/mfc/afxwin.h"

typedef DWORD DROPEFFECT;

// Starts OLE on the calling thread (drag and drop, the clipboard).
BOOL AFXAPI AfxOleInit();

// Lets the program's windows and dialogs host OLE controls. Windows here can
// host them (CWnd::CreateControl) without further set-up, so there is
// nothing to switch on; the call is where a program asks for it.
class COccManager;
void AFXAPI AfxEnableControlContainer(COccManager* manager = nullptr);

class COleDataObject {
 public:
  COleDataObject() = default;
  ~COleDataObject() { Release(); }
  COleDataObject(const COleDataObject&) = delete;
  COleDataObject& operator=(const COleDataObject&) = delete;

  void Attach(LPDATAOBJECT lpDataObject, BOOL bAutoRelease = TRUE);
  LPDATAOBJECT Detach();
  void Release();
  LPDATAOBJECT GetIDataObject(BOOL bAddRef);

  // Formats are asked for as content in global memory unless lpFormatEtc
  // says otherwise.
  BOOL IsDataAvailable(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc = nullptr);
  BOOL GetData(CLIPFORMAT cfFormat, LPSTGMEDIUM lpStgMedium, LPFORMATETC lpFormatEtc = nullptr);
  // The data in global memory the caller owns (a copy when the object keeps
  // its own), or null.
  HGLOBAL GetGlobalData(CLIPFORMAT cfFormat, LPFORMATETC lpFormatEtc = nullptr);
  void BeginEnumFormats();
  BOOL GetNextFormat(LPFORMATETC lpFormatEtc);

  LPDATAOBJECT m_lpDataObject = nullptr;
  BOOL m_bAutoRelease = TRUE;

 private:
  IEnumFORMATETC* m_lpEnumerator = nullptr;
};

class COleDropTarget : public CCmdTarget {
  DECLARE_DYNAMIC(COleDropTarget)
 public:
  COleDropTarget();
  ~COleDropTarget() override;

  // RegisterDragDrop for the window (OLE must be started on its thread).
  BOOL Register(CWnd* pWnd);
  virtual void Revoke();

  // Points are in the window's client coordinates. The standard answers:
  // no effect, no drop, and OnDropEx -1 (OnDrop decides).
  virtual DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
  virtual DROPEFFECT OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point);
  virtual BOOL OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point);
  virtual DROPEFFECT OnDropEx(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropDefault, DROPEFFECT dropList,
                              CPoint point);
  virtual void OnDragLeave(CWnd* pWnd);

  HWND m_hWnd = nullptr;

 protected:
  // The IDropTarget OLE calls; it lives as long as the target object.
  class XDropTarget : public IDropTarget {
   public:
    COleDropTarget* m_pThis = nullptr;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP DragEnter(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHODIMP DragOver(DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
    STDMETHODIMP DragLeave() override;
    STDMETHODIMP Drop(IDataObject* pDataObj, DWORD grfKeyState, POINTL pt, DWORD* pdwEffect) override;
  } m_xDropTarget;
  friend class XDropTarget;

  CPoint ClientPoint(POINTL pt) const;
  LPDATAOBJECT m_lpDataObject = nullptr;  // the drag's, while it is over the window
  DROPEFFECT m_dropEffectCurrent = DROPEFFECT_NONE;
};

// ---------------------------------------------------------------------------
// Automation of hosted ActiveX controls (CWnd::InvokeHelper and friends).

// Argument codes for InvokeHelper's parameter string, one per argument.
#define VTS_NONE ""
#define VTS_I2 "\x02"
#define VTS_I4 "\x03"
#define VTS_R4 "\x04"
#define VTS_R8 "\x05"
#define VTS_BSTR "\x08"
#define VTS_DISPATCH "\x09"
#define VTS_BOOL "\x0B"
#define VTS_VARIANT "\x0C"
#define VTS_UNKNOWN "\x0D"

// A failed OLE call.
class COleException : public CException {
  DECLARE_DYNAMIC(COleException)
 public:
  explicit COleException(SCODE sc = E_FAIL) : m_sc(sc) {}
  SCODE m_sc;
};

// A failed automation call: the control's error code and its description.
class COleDispatchException : public CException {
  DECLARE_DYNAMIC(COleDispatchException)
 public:
  COleDispatchException(SCODE scError, LPCTSTR lpszDescription = nullptr)
      : m_scError(scError), m_strDescription(lpszDescription ? lpszDescription : L"") {}
  WORD m_wCode = 0;
  SCODE m_scError;
  CString m_strDescription;
};
