// The framework's window layer: command targets and message maps, CCmdUI,
// CWnd over user32, threads and the application object, the GDI wrappers,
// and the module and thread state behind AfxGetApp and friends. This is what
// a framework program includes.
#pragma once

#include "platform/atl/atltypes.h"
#include "platform/com/dispatch.h"
#include "platform/gdi/wingdi.h"
#include "platform/mfc/core/afx.h"
#include "platform/mfc/core/afxcoll.h"
#include "platform/registry/winreg.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"

// These forward declarations let the earlier classes name later ones in pointers and signatures. A
// body that reads a member of such a class has to wait until that class is complete, which is why
// Handle, Hdc and Hwnd are declared near the top and get their bodies after CDC and CWnd.
class CCmdTarget;
class CCmdUI;
class CFile;
class COleControlSite;
class CWnd;
class CWinThread;
class CWinApp;
class CDC;
class CMenu;
class CScrollBar;
class CListBox;
class CFrameWnd;
class CDataExchange;
struct tagDRAWITEMSTRUCT;
struct tagMEASUREITEMSTRUCT;
struct tagDELETEITEMSTRUCT;
struct tagCOMPAREITEMSTRUCT;
struct tagTOOLINFOW;

class CGdiObject;
#include "platform/mfc/afxmsg_.h"

namespace qmv::mfc {
// Framework callers ask a null wrapper for its handle (pWnd->GetSafeHwnd());
// the pointer is hidden from the optimiser so that the test stays.
inline bool IsNullThis(const void* p) {
  // The empty asm emits no instruction, but it marks p as both read and written, so the compiler
  // has to treat the value as unknown. Without it the compiler may assume that `this` is non-null,
  // fold the comparison to false, and let GetSafeHwnd read m_hWnd through a null pointer.
  asm("" : "+r"(p));
  return p == nullptr;
}
// The handle of a wrapper that may be null; the framework's own code uses
// these rather than calling members through null.
inline HWND Hwnd(const CWnd* pWnd);
// Gives null for a null wrapper, so an optional argument can go straight to Win32:
// SetFont(nullptr) sends WM_SETFONT with wParam 0, and SelectClipRgn(nullptr) passes a null
// region, which removes the clipping.
inline HGDIOBJ Handle(const CGdiObject* pObject);
// Yields the output handle m_hDC, not m_hAttribDC. The blits use it for their source DC.
inline HDC Hdc(const CDC* pDC);
}  // namespace qmv::mfc

// Window ids the framework gives its own children.
#define AFX_IDW_PANE_FIRST 0xE900
#define AFX_IDW_PANE_LAST 0xE9FF
// The two scroll bar ranges start 16 apart (0xEA00 and 0xEA10), and the size box follows 16 after
// the second. A window can therefore have up to 16 bars of a direction before an id runs into the
// next range.
#define AFX_IDW_HSCROLL_FIRST 0xEA00
#define AFX_IDW_VSCROLL_FIRST 0xEA10
#define AFX_IDW_SIZE_BOX 0xEA20
#define AFX_IDW_PANE_SAVE 0xEA21

// Standard commands the framework itself handles or routes.
#define ID_APP_EXIT 0xE141
#define ID_APP_ABOUT 0xE140
#define ID_HELP 0xE146
#define AFX_IDS_APP_TITLE 0xE000
#define AFX_IDS_IDLEMESSAGE 0xE001

// ---------------------------------------------------------------------------
// Commands and message maps.

struct AFX_CMDHANDLERINFO {
  // A member function pointer is of use only with an object of its class, so the target and the
  // handler found for a command travel together.
  CCmdTarget* pTarget;
  AFX_PMSG pmf;
};

// What OnCmdMsg gets as pExtra for a WM_NOTIFY.
struct AFX_NOTIFY {
  // A notification gives two answers by different ways: the handler writes its reply through
  // pResult, while the BOOL of OnCmdMsg says whether anyone handled it. A handled notification may
  // well have the reply 0, so the two must not be mixed up.
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

// Base of whatever can receive commands: CWnd and CWinThread derive from it, so windows, threads
// and the application share one routing call, OnCmdMsg. The search begins at the virtual
// GetMessageMap, which lets the map of the most derived class be seen first even when the caller
// holds a base pointer.
class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
 public:
  CCmdTarget() = default;

  // Looks for a handler of command nID (or of a control's or notification's
  // code, or of the CCmdUI update request) in this object's message map and
  // its bases and calls it; TRUE when one took it. Windows override it to
  // route further (a frame to its view and the application).
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  // The count and the cursor to put back are kept in ThreadState (nWaitCursorCount,
  // hcurWaitCursorRestore), so they are per thread. A Begin without its End would leave the count
  // raised for whatever runs next on that thread.
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

 protected:
  // The static function names the map of this exact class and serves as the link a derived map
  // follows to its base. The virtual one below answers for the real type of the object and is
  // where a search starts.
  static const AFX_MSGMAP* PASCAL GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;

  // CWnd and CWinThread derive from this class, yet C++ does not let them call a protected member
  // through a plain CCmdTarget pointer. Friendship does, so they and CCmdUI can read the map of an
  // arbitrary target.
  friend class CWnd;
  friend class CWinThread;
  friend class CCmdUI;
};

// Calls one message-map entry's command handler with the arguments of its kind.
BOOL AFXAPI AfxDispatchCmdMsg(CCmdTarget* pTarget, UINT nID, int nCode, AFX_PMSG pfn, void* pExtra, UINT_PTR nSig,
                              AFX_CMDHANDLERINFO* pHandlerInfo);
// The first entry of `lpEntry` (one map, not its bases) for the message,
// code and id, or null.
const AFX_MSGMAP_ENTRY* AFXAPI AfxFindMessageEntry(const AFX_MSGMAP_ENTRY* lpEntry, UINT nMsg, UINT nCode, UINT nID);

// One menu item, tool bar button, status pane or dialog control asked for its
// state: handlers of ON_UPDATE_COMMAND_UI call Enable, SetCheck, SetRadio and
// SetText, which change whatever user-interface object this is.
class CCmdUI {
 public:
  CCmdUI() = default;
  virtual ~CCmdUI() = default;

  UINT m_nID = 0;
  // Position of the item in m_pMenu, counted from 0. The menu helpers find the item by this index
  // and not by m_nID, so it must stay right while items are added or removed around it.
  UINT m_nIndex = 0;
  // Null when the request is not about a menu item; m_pOther then names the window of the control
  // or bar concerned.
  CMenu* m_pMenu = nullptr;
  CMenu* m_pSubMenu = nullptr;
  CWnd* m_pOther = nullptr;
  CMenu* m_pParentMenu = nullptr;
  BOOL m_bEnableChanged = FALSE;
  // ContinueRouting sets this and does not clear it. A CCmdUI that is reused for another item
  // needs it FALSE again, or the next handler would seem to have asked for further routing too.
  BOOL m_bContinueRouting = FALSE;
  // Upper bound of m_nIndex in the menu or bar being walked: with 5 items the index runs from 0 to
  // 4.
  UINT m_nIndexMax = 0;

  // The four calls are virtual so that a bar can pass its own CCmdUI class and turn them into
  // changes of a button or a pane. An update handler should use these calls and not the menu
  // directly, since one handler may serve a menu item and a button.
  virtual void Enable(BOOL bOn = TRUE);
  // An int and not a BOOL, because 2 means indeterminate beside 0 for unchecked and 1 for checked.
  virtual void SetCheck(int nCheck = 1);
  virtual void SetRadio(BOOL bOn = TRUE);
  virtual void SetText(LPCTSTR lpszText);
  // Lets the request go on to the next command target after this handler.
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  // Routes the request through pTarget; with no handler found and
  // bDisableIfNoHndler, the item is disabled. TRUE when a handler ran.
  BOOL DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
};

// Runs the target's update handlers for each item of a popup menu that opens:
// separators skipped; a submenu item by its submenu's first item, disabled
// for want of a handler with `bDisableSubmenus`; every other item with
// `bDisableItems` (system commands never); items a handler removed are
// stepped over. Frames and dialogs call it from OnInitMenuPopup.
void AFXAPI AfxUpdatePopupMenu(CCmdTarget* pTarget, CMenu* pMenu, CMenu* pParentMenu, BOOL bDisableSubmenus,
                               BOOL bDisableItems);

// Handed to the wait-cursor and similar helpers; only a marker here.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  void Restore();
};

// ---------------------------------------------------------------------------
// GDI wrappers.

class CGdiObject : public CObject {
  // DYNCREATE lets an object be made from its CRuntimeClass, which needs the default constructor
  // below. The pen, brush, font, bitmap and region classes use DYNAMIC, which gives the run-time
  // type but no creation by class.
  DECLARE_DYNCREATE(CGdiObject)
 public:
  CGdiObject() = default;
  // A wrapper owns the handle it still holds when it is destroyed. That is why
  // HandleMap::DeleteTemp takes the handle out of a temporary wrapper before deleting it, and why
  // a caller that wants the GDI object to live on must call Detach first.
  ~CGdiObject() override;

  // Change it through Attach and Detach. A handle written here directly does not enter the
  // thread's handle map, so FromHandle would make a second, temporary wrapper for it.
  HGDIOBJ m_hObject = nullptr;
  operator HGDIOBJ() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hObject; }
  HGDIOBJ GetSafeHandle() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hObject; }

  // A wrapper for any handle: the permanent one attached to it, else a
  // temporary one that lives until the thread is next idle.
  static CGdiObject* PASCAL FromHandle(HGDIOBJ hObject);
  // Ends the life of the pointers that FromHandle made up to now, so such a pointer must not be
  // kept in a member or across a return to the message loop. HandleMap::DeleteTemp moves the map
  // aside first, so that wrappers that remove themselves while dying do not disturb the iteration.
  static void PASCAL DeleteTempMap();
  // The Create functions of the derived classes pass the result of the GDI call straight in and
  // return what Attach returns. A null from a failed GDI call arrives here too, and this result is
  // how the caller learns of the failure.
  BOOL Attach(HGDIOBJ hObject);
  // Hands the GDI object over to the caller, who then has to delete it.
  HGDIOBJ Detach();
  // GDI does not delete a pen, brush, font or bitmap that is still selected into a device context.
  // Select the old object back first.
  BOOL DeleteObject();
  // nCount is in bytes and the result is the number of bytes written, 0 on failure. The typed
  // getters (GetLogPen, GetLogBrush, GetLogFont, GetBitmap) are this call with the size of their
  // structure, so their result is a size and not a flag.
  int GetObject(int nCount, LPVOID lpObject) const { return ::GetObjectW(m_hObject, nCount, lpObject); }
  UINT GetObjectType() const { return static_cast<UINT>(::GetObjectType(m_hObject)); }
  // Stock objects belong to the system, and GDI takes a DeleteObject on one without harm, so the
  // wrapper can be destroyed like one with a handle of its own.
  BOOL CreateStockObject(int nIndex) { return Attach(::GetStockObject(nIndex)); }
  // Compares handles, not wrappers: two objects around the same handle are equal, and so are two
  // empty ones.
  BOOL operator==(const CGdiObject& obj) const { return obj.m_hObject == m_hObject; }
  BOOL operator!=(const CGdiObject& obj) const { return obj.m_hObject != m_hObject; }
};

// Adds no data to CGdiObject. FromHandle casts the wrapper it gets for the handle without checking
// its type, so the caller has to know that the handle is a pen; the brush, font, bitmap and region
// classes work the same way.
class CPen : public CGdiObject {
  DECLARE_DYNAMIC(CPen)
 public:
  CPen() = default;
  // Throw CResourceException when the pen cannot be made.
  CPen(int nPenStyle, int nWidth, COLORREF crColor);
  // The LOGBRUSH form makes an extended pen. nStyleCount and lpStyle describe the dashes of a
  // PS_USERSTYLE pen; for other styles they stay 0 and null, as the defaults have it.
  CPen(int nPenStyle, int nWidth, const LOGBRUSH* pLogBrush, int nStyleCount = 0, const DWORD* lpStyle = nullptr);
  static CPen* PASCAL FromHandle(HPEN hPen) { return static_cast<CPen*>(CGdiObject::FromHandle(hPen)); }
  operator HPEN() const { return static_cast<HPEN>(GetSafeHandle()); }
  BOOL CreatePen(int nPenStyle, int nWidth, COLORREF crColor) {
    return Attach(::CreatePen(nPenStyle, nWidth, crColor));
  }
  BOOL CreatePen(int nPenStyle, int nWidth, const LOGBRUSH* pLogBrush, int nStyleCount = 0,
                 const DWORD* lpStyle = nullptr) {
    return Attach(::ExtCreatePen(nPenStyle, nWidth, pLogBrush, nStyleCount, lpStyle));
  }
  BOOL CreatePenIndirect(LPLOGPEN lpLogPen) { return Attach(::CreatePenIndirect(lpLogPen)); }
  // Fits pens made from a style, width and colour. A pen made by ExtCreatePen is described by an
  // EXTLOGPEN, so ask GetExtLogPen for that one.
  int GetLogPen(LOGPEN* pLogPen) { return GetObject(sizeof(LOGPEN), pLogPen); }
  int GetExtLogPen(EXTLOGPEN* pLogPen) { return GetObject(sizeof(EXTLOGPEN), pLogPen); }
};

class CBrush : public CGdiObject {
  DECLARE_DYNAMIC(CBrush)
 public:
  CBrush() = default;
  // Throw CResourceException when the brush cannot be made.
  explicit CBrush(COLORREF crColor);
  CBrush(int nIndex, COLORREF crColor);
  static CBrush* PASCAL FromHandle(HBRUSH hBrush) { return static_cast<CBrush*>(CGdiObject::FromHandle(hBrush)); }
  operator HBRUSH() const { return static_cast<HBRUSH>(GetSafeHandle()); }
  BOOL CreateSolidBrush(COLORREF crColor) { return Attach(::CreateSolidBrush(crColor)); }
  BOOL CreateHatchBrush(int nIndex, COLORREF crColor) { return Attach(::CreateHatchBrush(nIndex, crColor)); }
  BOOL CreateBrushIndirect(const LOGBRUSH* lpLogBrush) { return Attach(::CreateBrushIndirect(lpLogBrush)); }
  // The `class` keyword in the parameter declares CBitmap on the spot, as it is defined further
  // down. The body needs the bitmap's handle and so cannot stand here.
  BOOL CreatePatternBrush(class CBitmap* pBitmap);
  BOOL CreateSysColorBrush(int nIndex) { return Attach(::GetSysColorBrush(nIndex)); }
  int GetLogBrush(LOGBRUSH* pLogBrush) { return GetObject(sizeof(LOGBRUSH), pLogBrush); }
};

class CFont : public CGdiObject {
  DECLARE_DYNAMIC(CFont)
 public:
  static CFont* PASCAL FromHandle(HFONT hFont) { return static_cast<CFont*>(CGdiObject::FromHandle(hFont)); }
  operator HFONT() const { return static_cast<HFONT>(GetSafeHandle()); }
  BOOL CreateFontIndirect(const LOGFONTW* lpLogFont) { return Attach(::CreateFontIndirectW(lpLogFont)); }
  BOOL CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                  BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                  BYTE nQuality, BYTE nPitchAndFamily, LPCTSTR lpszFacename);
  // nPointSize in tenths of a point, at the resolution of pDC (the screen
  // when null).
  BOOL CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC = nullptr);
  // Here lfHeight is read in tenths of a point, unlike in CreateFontIndirect. A value of 120 means
  // 12 points, which at 96 dots per inch is 12 * 96 / 72 = 16 pixels.
  BOOL CreatePointFontIndirect(const LOGFONTW* lpLogFont, CDC* pDC = nullptr);
  int GetLogFont(LOGFONTW* pLogFont) { return GetObject(sizeof(LOGFONTW), pLogFont); }
};

class CBitmap : public CGdiObject {
  DECLARE_DYNAMIC(CBitmap)
 public:
  static CBitmap* PASCAL FromHandle(HBITMAP hBitmap) { return static_cast<CBitmap*>(CGdiObject::FromHandle(hBitmap)); }
  operator HBITMAP() const { return static_cast<HBITMAP>(GetSafeHandle()); }
  BOOL CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits) {
    return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
  }
  // The bitmap takes the colour format of what is selected in pDC. A new memory DC holds a 1 by 1
  // monochrome bitmap, so passing that DC gives a monochrome bitmap; pass the screen or window DC
  // to get colour.
  BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
  int GetBitmap(BITMAP* pBitMap) { return GetObject(sizeof(BITMAP), pBitMap); }
  DWORD GetBitmapBits(DWORD dwCount, LPVOID lpBits) const {
    return static_cast<DWORD>(::GetBitmapBits(static_cast<HBITMAP>(m_hObject), dwCount, lpBits));
  }
  DWORD SetBitmapBits(DWORD dwCount, const void* lpBits) {
    return static_cast<DWORD>(::SetBitmapBits(static_cast<HBITMAP>(m_hObject), dwCount, lpBits));
  }
  // This is the size a program has stored with the bitmap, in tenths of a millimetre, and it is 0
  // by 0 when none was set. The size in pixels comes from GetBitmap.
  CSize GetBitmapDimension() const;
};

class CRgn : public CGdiObject {
  DECLARE_DYNAMIC(CRgn)
 public:
  static CRgn* PASCAL FromHandle(HRGN hRgn) { return static_cast<CRgn*>(CGdiObject::FromHandle(hRgn)); }
  operator HRGN() const { return static_cast<HRGN>(GetSafeHandle()); }
  BOOL CreateRectRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateRectRgn(x1, y1, x2, y2)); }
  BOOL CreateRectRgnIndirect(LPCRECT lpRect) { return Attach(::CreateRectRgnIndirect(lpRect)); }
  BOOL CreateEllipticRgn(int x1, int y1, int x2, int y2) { return Attach(::CreateEllipticRgn(x1, y1, x2, y2)); }
  BOOL CreateEllipticRgnIndirect(LPCRECT lpRect) { return Attach(::CreateEllipticRgnIndirect(lpRect)); }
  BOOL CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3) {
    return Attach(::CreateRoundRectRgn(x1, y1, x2, y2, x3, y3));
  }
  BOOL CreatePolygonRgn(const POINT* lpPoints, int nCount, int nMode) {
    return Attach(::CreatePolygonRgn(lpPoints, nCount, nMode));
  }
  // Takes the finished path of pDC, so BeginPath, the drawing and EndPath must come first. The
  // conversion uses the path up; for a second region it has to be built again.
  BOOL CreateFromPath(CDC* pDC);
  // Reshapes the region this object already holds, so a Create call has to come first. No new
  // handle is made.
  void SetRectRgn(int x1, int y1, int x2, int y2) { ::SetRectRgn(static_cast<HRGN>(m_hObject), x1, y1, x2, y2); }
  void SetRectRgn(LPCRECT lpRect) { SetRectRgn(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom); }
  // The result goes into this object's own region, which must exist beforehand even if it is
  // empty. This object may also be one of the sources. The int is the kind of region that came
  // out, with ERROR (0) for failure and NULLREGION for an empty result, so an empty intersection
  // is not an error.
  int CombineRgn(const CRgn* pRgn1, const CRgn* pRgn2, int nCombineMode) {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(qmv::mfc::Handle(pRgn1)),
                        static_cast<HRGN>(qmv::mfc::Handle(pRgn2)), nCombineMode);
  }
  // RGN_COPY reads the first source alone, hence the null second one. As with CombineRgn, the
  // destination region has to exist already.
  int CopyRgn(const CRgn* pRgnSrc) {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(qmv::mfc::Handle(pRgnSrc)), nullptr, RGN_COPY);
  }
  BOOL EqualRgn(const CRgn* pRgn) const {
    return ::EqualRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(qmv::mfc::Handle(pRgn)));
  }
  int OffsetRgn(int x, int y) { return ::OffsetRgn(static_cast<HRGN>(m_hObject), x, y); }
  int OffsetRgn(POINT point) { return OffsetRgn(point.x, point.y); }
  int GetRgnBox(LPRECT lpRect) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), lpRect); }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }
  BOOL PtInRegion(POINT point) const { return PtInRegion(point.x, point.y); }
  BOOL RectInRegion(LPCRECT lpRect) const { return ::RectInRegion(static_cast<HRGN>(m_hObject), lpRect); }
  // Note the swap: Win32 takes the size before the buffer. With a null buffer the call returns the
  // number of bytes needed, so it is usually made twice.
  int GetRegionData(LPRGNDATA lpRgnData, int nCount) const {
    return static_cast<int>(::GetRegionData(static_cast<HRGN>(m_hObject), static_cast<DWORD>(nCount), lpRgnData));
  }
};

// A device context. m_hDC takes the drawing, m_hAttribDC answers questions
// (both the same handle except for print previews, which this layer lacks).
class CDC : public CObject {
  DECLARE_DYNCREATE(CDC)
 public:
  CDC() = default;
  // For a DC this object created. CPaintDC, CClientDC and CWindowDC have destructors of their own
  // because a DC borrowed from a window has to be ended or released, not deleted.
  ~CDC() override;

  HDC m_hDC = nullptr;
  // GetDeviceCaps, GetTextColor, GetTextMetrics, DPtoLP and others read from this handle, while
  // the drawing and the setters go to m_hDC. An object with m_hDC alone would draw but get no
  // useful answer to those questions, so both must be set for normal use.
  HDC m_hAttribDC = nullptr;
  operator HDC() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hDC; }
  HDC GetSafeHdc() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hDC; }
  CWnd* GetWindow() const;

  static CDC* PASCAL FromHandle(HDC hDC);
  static void PASCAL DeleteTempMap();
  // Takes over hDC for both roles and makes this the wrapper that FromHandle finds. Detach undoes
  // it and leaves the caller responsible for the DC.
  BOOL Attach(HDC hDC);
  HDC Detach();
  // These four change one of the two handles and nothing else: the handle map is not touched, and
  // the old DC is neither released nor deleted.
  virtual void SetAttribDC(HDC hDC) { m_hAttribDC = hDC; }
  virtual void SetOutputDC(HDC hDC) { m_hDC = hDC; }
  virtual void ReleaseAttribDC() { m_hAttribDC = nullptr; }
  virtual void ReleaseOutputDC() { m_hDC = nullptr; }

  BOOL CreateDC(LPCTSTR lpszDriverName, LPCTSTR lpszDeviceName, LPCTSTR lpszOutput, const void* lpInitData);
  // An information context answers questions about a device but cannot be drawn on. It costs less
  // than CreateDC when just metrics or capabilities are wanted.
  BOOL CreateIC(LPCTSTR lpszDriverName, LPCTSTR lpszDeviceName, LPCTSTR lpszOutput, const void* lpInitData);
  // With a null pDC the memory DC matches the screen. It starts with a 1 by 1 monochrome bitmap,
  // so drawing has no useful effect until a bitmap of the right size is selected.
  BOOL CreateCompatibleDC(CDC* pDC);
  // Meant for a DC made by CreateDC, CreateIC or CreateCompatibleDC. One from CWnd::GetDC goes
  // back through CWnd::ReleaseDC.
  BOOL DeleteDC();
  // Returns the level saved, counted from 1, or 0 on failure. After two saves (levels 1 and 2),
  // RestoreDC(1) drops both and RestoreDC(-1) undoes just the last. Objects selected since the
  // save are replaced by the earlier ones as well.
  virtual int SaveDC() { return ::SaveDC(m_hDC); }
  virtual BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
  int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hAttribDC, nIndex); }

  // Objects. The old object comes back as a (possibly temporary) wrapper.
  CPen* SelectObject(CPen* pPen) { return static_cast<CPen*>(SelectGdiObject(m_hDC, qmv::mfc::Handle(pPen))); }
  // Keep the result and select it back before the new brush is destroyed, since GDI will not
  // delete a selected object. The returned wrapper may be a temporary one, so it is good for the
  // current handler and not for a member variable.
  CBrush* SelectObject(CBrush* pBrush) {
    return static_cast<CBrush*>(SelectGdiObject(m_hDC, qmv::mfc::Handle(pBrush)));
  }
  virtual CFont* SelectObject(CFont* pFont) {
    return static_cast<CFont*>(SelectGdiObject(m_hDC, qmv::mfc::Handle(pFont)));
  }
  CBitmap* SelectObject(CBitmap* pBitmap) {
    return static_cast<CBitmap*>(SelectGdiObject(m_hDC, qmv::mfc::Handle(pBitmap)));
  }
  // Regions are the odd case: GDI copies the region for clipping, so the CRgn is free to be
  // changed or destroyed at once. The int tells the kind of the new clipping region, not the old
  // object; a null pRgn removes the clipping.
  int SelectObject(CRgn* pRgn) { return ::SelectClipRgn(m_hDC, static_cast<HRGN>(qmv::mfc::Handle(pRgn))); }
  CGdiObject* SelectObject(CGdiObject* pObject) { return SelectGdiObject(m_hDC, qmv::mfc::Handle(pObject)); }
  // Works on raw handles and makes no wrapper, so the old object it returns stays usable after the
  // temporary wrappers have been deleted.
  HGDIOBJ SelectObject(HGDIOBJ hObject) { return ::SelectObject(m_hDC, hObject); }
  // Stock objects need no cleaning up, so selecting one is an easy way to free the pen, brush or
  // font in use before it is destroyed when the old object was not kept.
  virtual CGdiObject* SelectStockObject(int nIndex) {
    return CGdiObject::FromHandle(::SelectObject(m_hDC, ::GetStockObject(nIndex)));
  }
  CPen* GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }
  CBrush* GetCurrentBrush() const {
    return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH)));
  }
  CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
  CBitmap* GetCurrentBitmap() const {
    return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
  }

  // Attributes.
  COLORREF GetBkColor() const { return ::GetBkColor(m_hAttribDC); }
  // As with the other setters here, the previous value comes back, so that a drawing routine can
  // restore what it changed.
  virtual COLORREF SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
  int GetBkMode() const { return ::GetBkMode(m_hAttribDC); }
  int SetBkMode(int nBkMode) { return ::SetBkMode(m_hDC, nBkMode); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hAttribDC); }
  virtual COLORREF SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
  int GetROP2() const { return ::GetROP2(m_hAttribDC); }
  int SetROP2(int nDrawMode) { return ::SetROP2(m_hDC, nDrawMode); }
  // GDI asks for the brush origin to be set again after switching to HALFTONE, or brushes may come
  // out misaligned. SetBrushOrg below gives back the old origin for later restoring.
  int SetStretchBltMode(int nStretchMode) { return ::SetStretchBltMode(m_hDC, nStretchMode); }
  int GetPolyFillMode() const { return ::GetPolyFillMode(m_hAttribDC); }
  int SetPolyFillMode(int nPolyFillMode) { return ::SetPolyFillMode(m_hDC, nPolyFillMode); }
  // Has an effect just while the stock DC_BRUSH is selected or used; SetDCPenColor goes with
  // DC_PEN in the same way. The colour can then change from shape to shape without making new
  // objects.
  COLORREF SetDCBrushColor(COLORREF crColor) { return ::SetDCBrushColor(m_hDC, crColor); }
  COLORREF SetDCPenColor(COLORREF crColor) { return ::SetDCPenColor(m_hDC, crColor); }
  UINT SetTextAlign(UINT nFlags) { return ::SetTextAlign(m_hDC, nFlags); }
  UINT GetTextAlign() const { return ::GetTextAlign(m_hAttribDC); }
  DWORD SetLayout(DWORD dwLayout) { return ::SetLayout(m_hDC, dwLayout); }
  DWORD GetLayout() const { return ::GetLayout(m_hDC); }
  CPoint SetBrushOrg(int x, int y);
  CPoint SetBrushOrg(POINT point) { return SetBrushOrg(point.x, point.y); }
  int SetMapMode(int nMapMode) { return ::SetMapMode(m_hDC, nMapMode); }

  // Coordinates.
  CPoint GetViewportOrg() const;
  // Takes device units, while SetWindowOrg takes logical ones. It returns the previous origin and
  // is virtual, so the POINT overload below also reaches an override.
  virtual CPoint SetViewportOrg(int x, int y);
  CPoint SetViewportOrg(POINT point) { return SetViewportOrg(point.x, point.y); }
  virtual CPoint OffsetViewportOrg(int nWidth, int nHeight);
  CPoint GetWindowOrg() const;
  // Moves the drawing the opposite way to the viewport origin. In MM_TEXT a device coordinate is
  // logical - window origin + viewport origin: with the window origin at (0, 100) and the viewport
  // at (0, 0), logical y 130 lands on device y 30. Scrolling code can pass the scroll position
  // unchanged.
  CPoint SetWindowOrg(int x, int y);
  CPoint SetWindowOrg(POINT point) { return SetWindowOrg(point.x, point.y); }
  CPoint OffsetWindowOrg(int nWidth, int nHeight);
  void DPtoLP(LPPOINT lpPoints, int nCount = 1) const { ::DPtoLP(m_hAttribDC, lpPoints, nCount); }
  // A RECT is four LONGs in the order left, top, right, bottom, which is the layout of two POINTs.
  // Hence the cast and the count of 2; LPtoDP for a RECT relies on the same layout.
  void DPtoLP(LPRECT lpRect) const { ::DPtoLP(m_hAttribDC, reinterpret_cast<LPPOINT>(lpRect), 2); }
  void LPtoDP(LPPOINT lpPoints, int nCount = 1) const { ::LPtoDP(m_hAttribDC, lpPoints, nCount); }
  void LPtoDP(LPRECT lpRect) const { ::LPtoDP(m_hAttribDC, reinterpret_cast<LPPOINT>(lpRect), 2); }

  // Clipping.
  virtual int GetClipBox(LPRECT lpRect) const { return ::GetClipBox(m_hDC, lpRect); }
  int SelectClipRgn(CRgn* pRgn) { return ::SelectClipRgn(m_hDC, static_cast<HRGN>(qmv::mfc::Handle(pRgn))); }
  // With RGN_COPY a null region resets the clipping. The other modes combine pRgn with the current
  // clip region and need a real one.
  int SelectClipRgn(CRgn* pRgn, int nMode) {
    return ::ExtSelectClipRgn(m_hDC, static_cast<HRGN>(qmv::mfc::Handle(pRgn)), nMode);
  }
  int ExcludeClipRect(int x1, int y1, int x2, int y2) { return ::ExcludeClipRect(m_hDC, x1, y1, x2, y2); }
  int ExcludeClipRect(LPCRECT r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  int IntersectClipRect(int x1, int y1, int x2, int y2) { return ::IntersectClipRect(m_hDC, x1, y1, x2, y2); }
  int IntersectClipRect(LPCRECT r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
  BOOL RectVisible(LPCRECT lpRect) const { return ::RectVisible(m_hDC, lpRect); }

  // Lines and shapes.
  CPoint GetCurrentPosition() const;
  // Returns the position the pen had before, which allows a later MoveTo back. LineTo and the path
  // functions start from the position set here.
  CPoint MoveTo(int x, int y);
  CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
  // Draws up to the end point but leaves that pixel out. Lines joined in sequence thus do not
  // paint their shared pixel twice; the last one of an open figure may need an extra pixel.
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT point) { return LineTo(point.x, point.y); }
  BOOL Polyline(const POINT* lpPoints, int nCount) { return ::Polyline(m_hDC, lpPoints, nCount); }
  BOOL Polygon(const POINT* lpPoints, int nCount) { return ::Polygon(m_hDC, lpPoints, nCount); }
  // The first curve takes four points and each further one three more, so nCount must be 3n + 1:
  // 4, 7, 10 and so on.
  BOOL PolyBezier(const POINT* lpPoints, int nCount) {
    return ::PolyBezier(m_hDC, lpPoints, static_cast<DWORD>(nCount));
  }
  // Outlines with the current pen and fills with the current brush. Right and bottom are excluded:
  // Rectangle(0, 0, 10, 10) covers pixels 0 to 9 both ways in MM_TEXT.
  BOOL Rectangle(int x1, int y1, int x2, int y2) { return ::Rectangle(m_hDC, x1, y1, x2, y2); }
  BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int x1, int y1, int x2, int y2, int x3, int y3) { return ::RoundRect(m_hDC, x1, y1, x2, y2, x3, y3); }
  BOOL RoundRect(LPCRECT r, POINT point) {
    return ::RoundRect(m_hDC, r->left, r->top, r->right, r->bottom, point.x, point.y);
  }
  BOOL Ellipse(int x1, int y1, int x2, int y2) { return ::Ellipse(m_hDC, x1, y1, x2, y2); }
  BOOL Ellipse(LPCRECT r) { return ::Ellipse(m_hDC, r->left, r->top, r->right, r->bottom); }
  void FillRect(LPCRECT lpRect, CBrush* pBrush) {
    ::FillRect(m_hDC, lpRect, static_cast<HBRUSH>(qmv::mfc::Handle(pBrush)));
  }
  void FrameRect(LPCRECT lpRect, CBrush* pBrush) {
    ::FrameRect(m_hDC, lpRect, static_cast<HBRUSH>(qmv::mfc::Handle(pBrush)));
  }
  // Inverting the same rectangle a second time brings the old pixels back, which suits temporary
  // marks.
  void InvertRect(LPCRECT lpRect) { ::InvertRect(m_hDC, lpRect); }
  void FillSolidRect(LPCRECT lpRect, COLORREF clr);
  // Takes a width and a height where the LPCRECT form takes edges: the rectangle {10, 10, 30, 20}
  // is the call (10, 10, 20, 10, clr). Draw3dRect has the same pair of forms.
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
  void Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight);
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight);
  // The rectangle is not const, because with BF_ADJUST in nFlags it is shrunk to the area inside
  // the edge, ready for the contents.
  BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) { return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags); }
  // Drawn by XOR, so a second call with the same rectangle removes it. An odd number of calls
  // leaves a frame on the screen.
  void DrawFocusRect(LPCRECT lpRect) { ::DrawFocusRect(m_hDC, lpRect); }
  BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
  BOOL DrawIcon(POINT point, HICON hIcon) { return ::DrawIcon(m_hDC, point.x, point.y, hIcon); }
  BOOL FillRgn(CRgn* pRgn, CBrush* pBrush) {
    return ::FillRgn(m_hDC, static_cast<HRGN>(qmv::mfc::Handle(pRgn)), static_cast<HBRUSH>(qmv::mfc::Handle(pBrush)));
  }
  BOOL FrameRgn(CRgn* pRgn, CBrush* pBrush, int nWidth, int nHeight) {
    return ::FrameRgn(m_hDC, static_cast<HRGN>(qmv::mfc::Handle(pRgn)), static_cast<HBRUSH>(qmv::mfc::Handle(pBrush)),
                      nWidth, nHeight);
  }
  BOOL PaintRgn(CRgn* pRgn) { return ::PaintRgn(m_hDC, static_cast<HRGN>(qmv::mfc::Handle(pRgn))); }
  BOOL InvertRgn(CRgn* pRgn) { return ::InvertRgn(m_hDC, static_cast<HRGN>(qmv::mfc::Handle(pRgn))); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF GetPixel(POINT point) const { return ::GetPixel(m_hDC, point.x, point.y); }
  // Returns the colour really set, which can differ from crColor on a device with few colours.
  // SetPixelV tells just whether it worked.
  COLORREF SetPixel(int x, int y, COLORREF crColor) { return ::SetPixel(m_hDC, x, y, crColor); }
  COLORREF SetPixel(POINT point, COLORREF crColor) { return ::SetPixel(m_hDC, point.x, point.y, crColor); }
  BOOL SetPixelV(int x, int y, COLORREF crColor) { return ::SetPixelV(m_hDC, x, y, crColor); }
  // Drawing between BeginPath and EndPath is collected and not shown. FillPath, StrokePath,
  // StrokeAndFillPath and SelectClipPath then use the path up, so a shape that needs both an
  // outline and a filling takes StrokeAndFillPath; FillPath followed by StrokePath finds no path
  // left.
  BOOL BeginPath() { return ::BeginPath(m_hDC); }
  BOOL EndPath() { return ::EndPath(m_hDC); }
  BOOL AbortPath() { return ::AbortPath(m_hDC); }
  BOOL CloseFigure() { return ::CloseFigure(m_hDC); }
  BOOL FillPath() { return ::FillPath(m_hDC); }
  BOOL StrokePath() { return ::StrokePath(m_hDC); }
  BOOL StrokeAndFillPath() { return ::StrokeAndFillPath(m_hDC); }
  BOOL SelectClipPath(int nMode) { return ::SelectClipPath(m_hDC, nMode); }

  // Blits.
  BOOL PatBlt(int x, int y, int nWidth, int nHeight, DWORD dwRop) {
    return ::PatBlt(m_hDC, x, y, nWidth, nHeight, dwRop);
  }
  // pSrcDC may be null for a raster operation that reads no source, such as BLACKNESS. Hdc then
  // passes a null handle.
  BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop) {
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, qmv::mfc::Hdc(pSrcDC), xSrc, ySrc, dwRop);
  }
  // How pixels are dropped or blended when shrinking follows SetStretchBltMode of this DC, the
  // destination. A negative width or height mirrors the picture.
  BOOL StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth, int nSrcHeight,
                  DWORD dwRop) {
    return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, qmv::mfc::Hdc(pSrcDC), xSrc, ySrc, nSrcWidth, nSrcHeight, dwRop);
  }
  // With AC_SRC_ALPHA in the blend, the source must be a 32-bit bitmap whose colours are already
  // multiplied by their alpha. Pure red at alpha 128 is stored as red 255 * 128 / 255 = 128; left
  // at 255 it would come out too bright.
  BOOL AlphaBlend(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc, int ySrc, int nSrcWidth,
                  int nSrcHeight, BLENDFUNCTION blend) {
    return ::AlphaBlend(m_hDC, xDest, yDest, nDestWidth, nDestHeight, qmv::mfc::Hdc(pSrcDC), xSrc, ySrc, nSrcWidth,
                        nSrcHeight, blend);
  }
  BOOL TransparentBlt(int xDest, int yDest, int nDestWidth, int nDestHeight, CDC* pSrcDC, int xSrc, int ySrc,
                      int nSrcWidth, int nSrcHeight, UINT clrTransparent) {
    return ::TransparentBlt(m_hDC, xDest, yDest, nDestWidth, nDestHeight, qmv::mfc::Hdc(pSrcDC), xSrc, ySrc, nSrcWidth,
                            nSrcHeight, clrTransparent);
  }
  // pMesh points to GRADIENT_RECT or GRADIENT_TRIANGLE entries, as dwMode says, and their numbers
  // are indices into pVertices. Vertex colours have 16 bits a channel, so full 8-bit red 0xFF is
  // written as 0xFF00; plain 0x00FF would be nearly black.
  BOOL GradientFill(TRIVERTEX* pVertices, ULONG nVertices, void* pMesh, ULONG nMeshElements, DWORD dwMode) {
    return ::GradientFill(m_hDC, pVertices, nVertices, pMesh, nMeshElements, dwMode);
  }

  // Text.
  virtual BOOL TextOut(int x, int y, LPCTSTR lpszString, int nCount) {
    return ::TextOutW(m_hDC, x, y, lpszString, nCount);
  }
  // Forwards to the virtual overload, so a derived DC that overrides that one sees both calls. The
  // length comes from the string object, not from a search for the terminator.
  BOOL TextOut(int x, int y, const CString& str) { return TextOut(x, y, str, str.GetLength()); }
  // lpDxWidths gives the distance from one character to the next and needs nCount entries; null
  // means the font's own spacing. With ETO_OPAQUE, lpRect is filled with the background colour
  // even when nCount is 0.
  virtual BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCTSTR lpszString, UINT nCount,
                          LPINT lpDxWidths) {
    return ::ExtTextOutW(m_hDC, x, y, nOptions, lpRect, lpszString, nCount, lpDxWidths);
  }
  BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, const CString& str, LPINT lpDxWidths) {
    return ExtTextOut(x, y, nOptions, lpRect, str, static_cast<UINT>(str.GetLength()), lpDxWidths);
  }
  // nCount may be -1 for a null-terminated string. With DT_CALCRECT nothing is drawn and lpRect is
  // changed to the space needed, which is why the rectangle is not const.
  virtual int DrawText(LPCTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat) {
    return ::DrawTextW(m_hDC, lpszString, nCount, lpRect, nFormat);
  }
  int DrawText(const CString& str, LPRECT lpRect, UINT nFormat) {
    return DrawText(str, str.GetLength(), lpRect, nFormat);
  }
  // The text is not const because DT_MODIFYSTRING lets the call write the shortened text back, and
  // it can add up to four characters. The buffer needs that room beyond nCount.
  virtual int DrawTextEx(LPTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat, LPDRAWTEXTPARAMS lpDTParams) {
    return ::DrawTextExW(m_hDC, lpszString, nCount, lpRect, nFormat, lpDTParams);
  }
  // Measures in the font selected at this moment, so select the font before asking. The result is
  // in logical units.
  CSize GetTextExtent(LPCTSTR lpszString, int nCount) const;
  CSize GetTextExtent(const CString& str) const { return GetTextExtent(str, str.GetLength()); }
  CSize GetOutputTextExtent(const CString& str) const { return GetTextExtent(str); }
  BOOL GetTextMetrics(LPTEXTMETRICW lpMetrics) const { return ::GetTextMetricsW(m_hAttribDC, lpMetrics); }
  int GetTextFace(CString& rString) const;

 protected:
  // Common part of the typed SelectObject overloads. It returns the previously selected object as
  // a CGdiObject, and the overload casts that to its own class: the old object is of the same kind
  // as the new one, which is what lets the cast stand without a check.
  static CGdiObject* PASCAL SelectGdiObject(HDC hDC, HGDIOBJ h);
};

// The members of CDC above already call these two. An inline function may be used before its body
// as long as the body follows, and this is the first place where both classes are complete.
inline HGDIOBJ qmv::mfc::Handle(const CGdiObject* pObject) { return pObject ? pObject->m_hObject : nullptr; }
inline HDC qmv::mfc::Hdc(const CDC* pDC) { return pDC ? pDC->m_hDC : nullptr; }

// BeginPaint .. EndPaint on a window, for WM_PAINT handlers.
class CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
 public:
  // For use inside a WM_PAINT handler. BeginPaint also marks the window's update region as
  // painted; a handler that skipped it would get WM_PAINT again and again.
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;
  // Has to stay as BeginPaint filled it, since the matching EndPaint gets it back. rcPaint is the
  // part that needs painting, useful for skipping the rest.
  PAINTSTRUCT m_ps{};

 protected:
  // The window's handle, kept for the destructor. Keeping the CWnd pointer would tie this object
  // to a wrapper that may be a temporary one.
  HWND m_hWnd = nullptr;
};

// GetDC .. ReleaseDC on a window's client area (or the screen for null).
class CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
 public:
  // A DC from GetDC has to be released by the thread that got it, so keep this object as a local
  // variable and do not hand it to another thread.
  explicit CClientDC(CWnd* pWnd);
  ~CClientDC() override;

 protected:
  HWND m_hWnd = nullptr;
};

// GetWindowDC .. ReleaseDC: the whole window, frame included.
class CWindowDC : public CDC {
  DECLARE_DYNAMIC(CWindowDC)
 public:
  // Coordinates start at the upper left corner of the window, not of its client area, so (0, 0)
  // lies on the frame.
  explicit CWindowDC(CWnd* pWnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd = nullptr;
};

// ---------------------------------------------------------------------------
// Windows.

// What WM_CTLCOLOR handlers reflected to a control get.
struct AFX_CTLCOLOR {
  // Win32 sends a separate message for each control type, and nCtlType carries the type here. The
  // constants follow the message numbers: WM_CTLCOLOREDIT 0x0133 - WM_CTLCOLORMSGBOX 0x0132 = 1 =
  // CTLCOLOR_EDIT.
  HWND hWnd;
  HDC hDC;
  UINT nCtlType;
};

// CWnd::m_nFlags bits.
#define WF_TOOLTIPS 0x0001
// The values are listed out of numeric order, but each is a single bit of its own and together
// they fill 0x07FF. A new flag would start at 0x0800.
#define WF_TEMPHIDE 0x0002
#define WF_STAYDISABLED 0x0004
#define WF_MODALLOOP 0x0008
#define WF_CONTINUEMODAL 0x0010
#define WF_OLECTLCONTAINER 0x0100
#define WF_TRACKINGTOOLTIPS 0x0400
#define WF_STAYACTIVE 0x0020
#define WF_NOPOPMSG 0x0040
#define WF_MODALDISABLE 0x0080
#define WF_KEEPMINACTIVE 0x0200

// RunModalLoop flags.
#define MLF_NOIDLEMSG 0x0001
// The flags can be combined. The first two keep the loop from sending the owner WM_ENTERIDLE and
// the window WM_KICKIDLE, the last shows the window once the queue runs empty, so that it appears
// with its contents ready.
#define MLF_NOKICKIDLE 0x0002
#define MLF_SHOWONIDLE 0x0004

// RepositionBars modes.
#define reposDefault 0
// The default moves the windows. The query mode just reports the rectangle that would be left,
// through lpRectParam, and the extra mode takes lpRectParam as additional space to keep free
// around the pane.
#define reposQuery 1
#define reposExtra 2

// What the framework sends with WM_SIZEPARENT: the rectangle left for the
// pane, shrunk by every bar that takes its place, and the batch the bars
// move in.
struct AFX_SIZEPARENTPARAMS {
  // DeferWindowPos may return a new handle, so after a bar has added itself this field has to hold
  // the latest one. Null means that there is no batch.
  HDWP hDWP;
  // Bars take their share in turn, so the order in which they get the message decides the layout.
  // Starting from (0, 0, 800, 600), a tool bar 28 high on top makes top 28, then a status bar 20
  // high makes bottom 580, and the pane gets (0, 28, 800, 580).
  RECT rect;
  SIZE sizeTotal;
  BOOL bStretch;
};

// One object for one window. A message arrives at AfxWndProc, goes through AfxCallWndProc to
// WindowProc, then to OnWndMsg, which looks in the message maps and sends commands and
// notifications on to OnCommand and OnNotify; what nobody takes ends in DefWindowProc. Object and
// window have separate lives: the object may exist before the window is created and after it has
// gone, with m_hWnd null in between.
class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd() = default;
  // Stores the handle and nothing more: the object is not entered in the permanent map and the
  // window is not subclassed, so no messages come to it. HandleMap::RemoveHandle checks the owner
  // so that such an object can let go without evicting the attached one.
  explicit CWnd(HWND hWnd) : m_hWnd(hWnd) {}
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  // The owner set by SetOwner, for the framework's own notifications; Win32 has an owner relation
  // apart from this. When null, GetOwner falls back on the parent.
  HWND m_hWndOwner = nullptr;
  UINT m_nFlags = 0;
  // The window procedure that was in place before subclassing. Messages left unhandled go there,
  // which is what keeps a subclassed edit control or button working.
  WNDPROC m_pfnSuper = nullptr;
  // Carries the value given to EndModalLoop over to the return of RunModalLoop.
  int m_nModalResult = 0;

  static const CWnd wndTop;
  static const CWnd wndBottom;
  static const CWnd wndTopMost;
  static const CWnd wndNoTopMost;

  operator HWND() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hWnd; }
  HWND GetSafeHwnd() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hWnd; }
  // Two objects without a window compare equal, as both handles are null.
  BOOL operator==(const CWnd& wnd) const { return wnd.m_hWnd == m_hWnd; }
  BOOL operator!=(const CWnd& wnd) const { return wnd.m_hWnd != m_hWnd; }

  // The handle maps.
  static CWnd* PASCAL FromHandle(HWND hWnd);
  // Returns null when the program attached no object to the window, and makes no temporary one.
  // Use it to find out whether a window has a C++ object of its own; FromHandle cannot tell.
  static CWnd* PASCAL FromHandlePermanent(HWND hWnd);
  static void PASCAL DeleteTempMap();
  // Enters this object in the map but leaves the window procedure alone, so the message handlers
  // are not called. SubclassWindow is the call that brings the messages here.
  BOOL Attach(HWND hWndNew);
  HWND Detach();

  // Subclassing: the window's messages come through this object first.
  BOOL SubclassWindow(HWND hWnd);
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  // Puts the window procedure from m_pfnSuper back and detaches the object; the window itself goes
  // on existing. The handle is returned.
  HWND UnsubclassWindow();

  // Creation.
  virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                      UINT nID, void* pContext = nullptr);
  // nIDorHMenu is read by the window style: the control id of a child window, the menu of another
  // one. While the window is being made, ThreadState::pWndInit holds this object so that the
  // creation hook can attach it before the first message.
  virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                        int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
  virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
  // The window's last message leads to PostNcDestroy. In a class that deletes itself there, the
  // object no longer exists when this call returns, so do not touch its members afterwards.
  virtual BOOL DestroyWindow();

  // ActiveX controls: the control of class `clsid` is created, activated in
  // place in its own child window of pParentWnd, and this object becomes that
  // window. FALSE when the class is not registered or the control makes no
  // window. The control goes when the window is destroyed.
  BOOL CreateControl(REFCLSID clsid, LPCTSTR pszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID, CFile* pPersist = nullptr, BOOL bStorage = FALSE, BSTR bstrLicKey = nullptr);
  LPUNKNOWN GetControlUnknown();
  // Calls the control through its IDispatch. pbParamInfo is a string of VTS_
  // codes, one per argument that follows (VTS_BSTR arguments are LPCOLESTR,
  // VTS_BOOL ones BOOL). A failure throws a COleDispatchException (afxole.h).
  void AFX_CDECL InvokeHelper(DISPID dwDispID, WORD wFlags, VARTYPE vtRet, void* pvRet, const BYTE* pbParamInfo,
                              ...);
  // One value follows vtProp, of the C++ type that goes with it. The compiler cannot check
  // variable arguments, so a type that does not match vtProp is read wrongly.
  void AFX_CDECL SetProperty(DISPID dwDispID, VARTYPE vtProp, ...);
  // pvProp must point to storage of the type vtProp names, such as a long for VT_I4 or a CString
  // for VT_BSTR.
  void GetProperty(DISPID dwDispID, VARTYPE vtProp, void* pvProp) const;
  // Null for an ordinary window; set when the window is that of an ActiveX control.
  COleControlSite* m_pCtrlSite = nullptr;

  // Window state.
  DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) {
    return ModifyStyle(m_hWnd, dwRemove, dwAdd, nFlags);
  }
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0) {
    return ModifyStyleEx(m_hWnd, dwRemove, dwAdd, nFlags);
  }
  // The new style is (old & ~dwRemove) | dwAdd, so a bit named in both ends up set. FALSE means
  // that nothing had to change. A non-zero nFlags asks for a SetWindowPos with those flags, needed
  // when the frame must be redrawn, for example SWP_FRAMECHANGED.
  static BOOL PASCAL ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
  static BOOL PASCAL ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags);
  CWnd* GetOwner() const;
  void SetOwner(CWnd* pOwnerWnd) { m_hWndOwner = qmv::mfc::Hwnd(pOwnerWnd); }
  LONG_PTR GetWindowLongPtr(int nIndex) const { return ::GetWindowLongPtrW(m_hWnd, nIndex); }
  LONG_PTR SetWindowLongPtr(int nIndex, LONG_PTR value) { return ::SetWindowLongPtrW(m_hWnd, nIndex, value); }

  void SetWindowText(LPCTSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }
  // nMaxCount counts characters and includes the terminator: a buffer of 10 takes at most 9
  // characters of text, and longer text is cut.
  int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
    return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
  }
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
  // The window uses the font without owning it, so the CFont must live as long as the window shows
  // text with it. A null pFont puts the system font back.
  void SetFont(CFont* pFont, BOOL bRedraw = TRUE) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(qmv::mfc::Handle(pFont)), bRedraw);
  }
  CFont* GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT)));
  }
  // Returns the previous icon. The window does not take ownership of either one.
  HICON SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
  }
  HICON GetIcon(BOOL bBigIcon) const {
    return reinterpret_cast<HICON>(const_cast<CWnd*>(this)->SendMessage(WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL));
  }

  // Size and position.
  void GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
  void GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
  void ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
  void ClientToScreen(LPRECT lpRect) const;
  void ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
  void ScreenToClient(LPRECT lpRect) const;
  // A null pwndTo means the screen, so the points come out in screen coordinates.
  void MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const {
    ::MapWindowPoints(m_hWnd, qmv::mfc::Hwnd(pwndTo), lpPoint, nCount);
  }
  void MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const {
    ::MapWindowPoints(m_hWnd, qmv::mfc::Hwnd(pwndTo), reinterpret_cast<LPPOINT>(lpRect), 2);
  }
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
  }
  // Turns edges into a position and a size: {10, 20, 110, 70} becomes x 10, y 20, width 100,
  // height 50.
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE) {
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
  }
  BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, qmv::mfc::Hwnd(pWndInsertAfter), x, y, cx, cy, nFlags);
  }
  BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const { return ::GetWindowPlacement(m_hWnd, lpwndpl); }
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl) { return ::SetWindowPlacement(m_hWnd, lpwndpl); }
  virtual void CalcWindowRect(LPRECT lpClientRect, UINT nAdjustType = 0);
  void CenterWindow(CWnd* pAlternateOwner = nullptr);
  // After success the system owns hRgn, and the caller must neither use nor delete it. A region
  // held by a CRgn should be passed by Detach, or the wrapper would delete it later. GetWindowRgn
  // on the other hand copies into a region the caller has already made.
  int SetWindowRgn(HRGN hRgn, BOOL bRedraw) { return ::SetWindowRgn(m_hWnd, hRgn, bRedraw); }
  int GetWindowRgn(HRGN hRgn) const { return ::GetWindowRgn(m_hWnd, hRgn); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }

  // Visibility, painting and update.
  BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  // The result tells the state before: non-zero when the window was disabled. It is not a success
  // flag.
  BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
  void Invalidate(BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
  void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
  void InvalidateRgn(CRgn* pRgn, BOOL bErase = TRUE) {
    ::InvalidateRgn(m_hWnd, static_cast<HRGN>(qmv::mfc::Handle(pRgn)), bErase);
  }
  void ValidateRect(LPCRECT lpRect) { ::ValidateRect(m_hWnd, lpRect); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  // With the defaults the whole client area is erased and painted before the call returns. Without
  // RDW_UPDATENOW the painting waits until the queue has nothing more urgent.
  BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, CRgn* prgnUpdate = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return ::RedrawWindow(m_hWnd, lpRectUpdate, static_cast<HRGN>(qmv::mfc::Handle(prgnUpdate)), flags);
  }
  // After switching drawing back on, invalidate the window: changes made in the meantime are not
  // painted by themselves.
  void SetRedraw(BOOL bRedraw = TRUE) { SendMessage(WM_SETREDRAW, bRedraw, 0); }
  // Pair it with ReleaseDC on the same window. The wrapper is a temporary one, so the pointer is
  // of no use after the current message.
  CDC* GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
  CDC* GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
  int ReleaseDC(CDC* pDC) { return ::ReleaseDC(m_hWnd, qmv::mfc::Hdc(pDC)); }
  CDC* BeginPaint(LPPAINTSTRUCT lpPaint) { return CDC::FromHandle(::BeginPaint(m_hWnd, lpPaint)); }
  void EndPaint(LPPAINTSTRUCT lpPaint) { ::EndPaint(m_hWnd, lpPaint); }

  // Focus, activation, capture, timers.
  CWnd* SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
  // Knows about windows of the calling thread; when the focus is in another thread's window the
  // result is null. GetForegroundWindow looks across the whole desktop.
  static CWnd* PASCAL GetFocus() { return FromHandle(::GetFocus()); }
  CWnd* SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
  static CWnd* PASCAL GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
  BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
  static CWnd* PASCAL GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
  void BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
  CWnd* SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
  static CWnd* PASCAL GetCapture() { return FromHandle(::GetCapture()); }
  // Setting a timer with an id this window already uses replaces it and starts its interval anew.
  // With a null lpfnTimer the ticks arrive as WM_TIMER, for OnTimer.
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
  }
  BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

  // The window tree.
  CWnd* GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
  CWnd* SetParent(CWnd* pWndNewParent) { return FromHandle(::SetParent(m_hWnd, qmv::mfc::Hwnd(pWndNewParent))); }
  CWnd* GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }
  CWnd* GetNextWindow(UINT nFlag = GW_HWNDNEXT) const { return FromHandle(::GetWindow(m_hWnd, nFlag)); }
  CWnd* GetTopWindow() const { return FromHandle(::GetTopWindow(m_hWnd)); }
  CWnd* GetLastActivePopup() const { return FromHandle(::GetLastActivePopup(m_hWnd)); }
  // True for descendants at any depth, not just direct children, and false for the window itself.
  BOOL IsChild(const CWnd* pWnd) const { return ::IsChild(m_hWnd, qmv::mfc::Hwnd(pWnd)); }
  CWnd* GetTopLevelParent() const;
  CWnd* GetTopLevelOwner() const;
  CWnd* GetParentOwner() const;
  CFrameWnd* GetParentFrame() const;
  CFrameWnd* GetTopLevelFrame() const;
  static CWnd* PASCAL GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
  static CWnd* PASCAL FindWindow(LPCTSTR lpszClassName, LPCTSTR lpszWindowName) {
    return FromHandle(::FindWindowW(lpszClassName, lpszWindowName));
  }
  // The window a modal dialog or message box should belong to: the
  // top-level parent of pParent (or of the main window), which is given back
  // in *pWndTop when that is a different window.
  static CWnd* PASCAL GetSafeOwner(CWnd* pParent = nullptr, HWND* pWndTop = nullptr);
  static HWND PASCAL GetSafeOwner_(HWND hWnd, HWND* pWndTop);

  // Dialog items.
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  int SetDlgCtrlID(int nID) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, nID)); }
  CWnd* GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
  // Gives the plain handle and makes no temporary wrapper, which also lets the caller keep it
  // across messages.
  void GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }
  // When no control has this id the handle is null and the result is 0, which cannot be told from
  // a real reply of 0.
  LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(::GetDlgItem(m_hWnd, nID), message, wParam, lParam);
  }
  void SetDlgItemText(int nID, LPCTSTR lpszString) { ::SetWindowTextW(::GetDlgItem(m_hWnd, nID), lpszString); }
  int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const {
    return ::GetWindowTextW(::GetDlgItem(m_hWnd, nID), lpStr, nMaxCount);
  }
  int GetDlgItemText(int nID, CString& rString) const;
  // bSigned decides how the same 32 bits are written: 0xFFFFFFFF appears as -1 when signed and as
  // 4294967295 when not.
  void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
  // Without lpTrans an empty or unreadable text looks like a real 0. With bSigned, "-5" comes back
  // in a UINT and has to be cast to int.
  UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
  void CheckDlgButton(int nIDButton, UINT nCheck) { SendDlgItemMessage(nIDButton, BM_SETCHECK, nCheck, 0); }
  UINT IsDlgButtonChecked(int nIDButton) const {
    return static_cast<UINT>(::SendMessageW(::GetDlgItem(m_hWnd, nIDButton), BM_GETCHECK, 0, 0));
  }
  // Clears the buttons with ids from first to last and checks the one given, so the ids of a group
  // must be consecutive and contain no other control.
  void CheckRadioButton(int nIDFirstButton, int nIDLastButton, int nIDCheckButton);

  // Messages.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  // Returns before the message is handled. Data that lParam points to must therefore still exist
  // later, so do not pass the address of a local variable.
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::PostMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL SendNotifyMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendNotifyMessageW(m_hWnd, message, wParam, lParam);
  }
  // To every child (and with bDeep their children); bOnlyPerm skips children
  // without a permanent CWnd, which then see the message through their
  // CWnd's WindowProc without user32 in between.
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, BOOL bDeep = TRUE,
                                BOOL bOnlyPerm = FALSE) {
    SendMessageToDescendants(m_hWnd, message, wParam, lParam, bDeep, bOnlyPerm);
  }
  static void PASCAL SendMessageToDescendants(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep,
                                              BOOL bOnlyPerm);
  // Updates every child control's state through pTarget's
  // ON_UPDATE_COMMAND_UI handlers, by the control's id.
  void UpdateDialogControls(CCmdTarget* pTarget, BOOL bDisableIfNoHndler);
  // Lays the control bars with ids nIDFirst..nIDLast out around the pane
  // nIDLeftOver (see AFX_SIZEPARENTPARAMS).
  void RepositionBars(UINT nIDFirst, UINT nIDLast, UINT nIDLeftOver, UINT nFlag = reposDefault,
                      LPRECT lpRectParam = nullptr, LPCRECT lpRectClient = nullptr, BOOL bStretch = TRUE);

  // Modal loops (dialogs, tracking).
  virtual int RunModalLoop(DWORD dwFlags = 0);
  virtual BOOL ContinueModal();
  // Ends the loop and leaves the window in place; whoever ran the loop destroys it. It is called
  // from inside a handler, so RunModalLoop returns once that handler has finished.
  virtual void EndModalLoop(int nResult);

  // Data exchange with controls.
  virtual void DoDataExchange(CDataExchange* pDX);
  // TRUE reads the controls into the members, FALSE fills the controls from them. Call this and
  // not DoDataExchange: it sets up the CDataExchange and turns the exception thrown by Fail into a
  // FALSE result. After FALSE some members may hold new values and the later ones still the old.
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

  // Tool tips. A window that enables them shows the thread's tool tip for
  // what its OnToolHitTest finds under the pointer (by default its child
  // windows, whose texts it gives on TTN_NEEDTEXT); its PreTranslateMessage
  // hands the mouse messages to FilterToolTipMessage.
  BOOL EnableToolTips(BOOL bEnable = TRUE);
  // -1 means nothing under the point, which is also where ThreadState::nLastHit starts. Any other
  // value identifies the tool, and a change of value makes the tip move on.
  virtual INT_PTR OnToolHitTest(CPoint point, tagTOOLINFOW* pTI) const;
  // The thread has one tool tip window, shared by the windows that enable tips. The last window
  // and hit are kept in ThreadState, so this has to compare both before it decides that the
  // pointer has moved to a new tool.
  void FilterToolTipMessage(MSG* pMsg);
  // Takes a shown tip off the screen (bKeys: as a key press does).
  static void PASCAL CancelToolTips(BOOL bKeys = FALSE);

  // The message machinery.
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // Last chance to prepare before the object gets the window's messages. It also runs for controls
  // taken over by subclassing, for which OnCreate comes too late, so set-up needed in both cases
  // belongs here.
  virtual void PreSubclassWindow();
  // Sees messages taken from the queue by a message loop, not those sent directly. TRUE means used
  // up: the message is neither translated nor dispatched.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Entry point for the window's messages: OnWndMsg first, then DefWindowProc for what it did not
  // take. An override that handles a message by itself hides it from the message map.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // FALSE means not handled and leaves the rest to DefWindowProc. The reply travels in *pResult,
  // so a handler's answer of 0 still counts as handled.
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The very last call for a window, made when the handle is already gone. It is the place for
  // `delete this` in classes created with new, and nothing may use the object after that.
  virtual void PostNcDestroy();
  // The low word of wParam is the id, the high word the notification code, and lParam the
  // control's handle, or 0 for a menu or accelerator. 0x030003E9 with a handle is EN_CHANGE
  // (0x0300) from control 1001 (0x03E9).
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // The control's side of reflection: the parent got the message, and the control's object is
  // asked first. TRUE keeps it from the parent's own handlers.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  BOOL ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  // Sends the message being handled to the child's CWnd as a notification
  // for it (reflection); TRUE when the child took it.
  static BOOL PASCAL ReflectLastMsg(HWND hWndChild, LRESULT* pResult = nullptr);
  // Passes on the message recorded in ThreadState::lastSentMsg, so it makes sense just while the
  // parent is handling that message.
  BOOL SendChildNotifyLastMsg(LRESULT* pResult = nullptr);
  // Gives the address and not the value, as subclassing stores the old procedure through it. A
  // class can override it to keep the procedure in another place.
  virtual WNDPROC* GetSuperWndProcAddr() { return &m_pfnSuper; }
  // Offers pMsg to PreTranslateMessage of every window from its target up to
  // hWndStop.
  static BOOL PASCAL WalkPreTranslateTree(HWND hWndStop, MSG* pMsg);
  // Calls the previous window procedure with the message being handled.
  LRESULT Default();
  virtual void OnFinalRelease() {}

  // Message handlers; those not overridden pass the message on (Default).
 protected:
  // Returning -1 stops the creation, and CreateEx then fails. An override calls the base first, so
  // that the window is set up before it adds children.
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg BOOL OnNcCreate(LPCREATESTRUCT lpCreateStruct);
  // The children still exist at this point. By OnNcDestroy they are gone, and an override of that
  // one must call the base, as the base does the final detaching that leads to PostNcDestroy.
  afx_msg void OnDestroy();
  afx_msg void OnNcDestroy();
  afx_msg void OnClose();
  // An override has to make a CPaintDC even if it draws nothing, or the window stays invalid and
  // is asked to paint again.
  afx_msg void OnPaint();
  afx_msg void OnNcPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  // cx and cy are the size of the client area and are 0 when the window is minimised, so code that
  // divides by them or lays out children needs a check.
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnMove(int x, int y);
  afx_msg void OnSizing(UINT nSide, LPRECT lpRect);
  afx_msg void OnMoving(UINT nSide, LPRECT lpRect);
  afx_msg void OnEnterSizeMove();
  afx_msg void OnExitSizeMove();
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  afx_msg void OnWindowPosChanging(WINDOWPOS* lpwndpos);
  // The default handling of this message is what sends WM_SIZE and WM_MOVE. An override that does
  // not call the base keeps OnSize and OnMove from running.
  afx_msg void OnWindowPosChanged(WINDOWPOS* lpwndpos);
  afx_msg void OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
  afx_msg void OnStyleChanging(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
  afx_msg void OnNcCalcSize(BOOL bCalcValidRects, NCCALCSIZE_PARAMS* lpncsp);
  // The point is in screen coordinates, as for the other OnNc mouse handlers; OnMouseMove and the
  // button handlers get client coordinates.
  afx_msg LRESULT OnNcHitTest(CPoint point);
  afx_msg BOOL OnNcActivate(BOOL bActive);
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg void OnEnable(BOOL bEnable);
  afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
  afx_msg void OnActivateApp(BOOL bActive, DWORD dwThreadID);
  afx_msg int OnMouseActivate(CWnd* pDesktopWnd, UINT nHitTest, UINT message);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnCaptureChanged(CWnd* pWnd);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  // pos is in screen coordinates. It is (-1, -1) when the menu was asked for from the keyboard,
  // and the handler then has to choose a place.
  afx_msg void OnContextMenu(CWnd* pWnd, CPoint pos);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  // Windows uses the low four bits of nID for itself, so mask before comparing: 0xF012 & 0xFFF0 =
  // 0xF010, which is SC_MOVE.
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnSysKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnSysKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnSysChar(UINT nChar, UINT nRepCnt, UINT nFlags);
  afx_msg void OnHotKey(UINT nHotKeyId, UINT nKey1, UINT nKey2);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnRButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnRButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnRButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnMButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnMButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnMButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnXButtonDown(UINT nFlags, UINT nButton, CPoint point);
  afx_msg void OnXButtonUp(UINT nFlags, UINT nButton, CPoint point);
  afx_msg void OnXButtonDblClk(UINT nFlags, UINT nButton, CPoint point);
  // zDelta is in units of 120 per notch, negative towards the user: -240 is two notches down. Fine
  // wheels send smaller values, so add them up before dividing. pt is in screen coordinates,
  // unlike in OnMouseMove.
  afx_msg BOOL OnMouseWheel(UINT nFlags, short zDelta, CPoint pt);
  afx_msg void OnMouseHWheel(UINT nFlags, short zDelta, CPoint pt);
  // Comes just after a TrackMouseEvent request and once per request, so the request is usually
  // renewed on the next mouse move.
  afx_msg void OnMouseLeave();
  afx_msg void OnMouseHover(UINT nFlags, CPoint point);
  afx_msg void OnNcMouseMove(UINT nHitTest, CPoint point);
  afx_msg void OnNcMouseLeave();
  afx_msg void OnNcLButtonDown(UINT nHitTest, CPoint point);
  afx_msg void OnNcLButtonUp(UINT nHitTest, CPoint point);
  afx_msg void OnNcLButtonDblClk(UINT nHitTest, CPoint point);
  afx_msg void OnNcRButtonDown(UINT nHitTest, CPoint point);
  afx_msg void OnNcRButtonUp(UINT nHitTest, CPoint point);
  // pScrollBar is null for the window's own scroll bar. nPos is meaningful for thumb moves and was
  // carried in 16 bits, so a position above 65535 has to be read with GetScrollInfo.
  afx_msg void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  afx_msg void OnVScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
  // The control paints with the returned brush after this call has ended, so it must be kept in a
  // member or be a stock brush; a local CBrush would be deleted too early. Text colour and
  // background mode are set on pDC here.
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  afx_msg void OnDrawItem(int nIDCtl, tagDRAWITEMSTRUCT* lpDrawItemStruct);
  afx_msg void OnMeasureItem(int nIDCtl, tagMEASUREITEMSTRUCT* lpMeasureItemStruct);
  afx_msg void OnDeleteItem(int nIDCtl, tagDELETEITEMSTRUCT* lpDeleteItemStruct);
  afx_msg int OnCompareItem(int nIDCtl, tagCOMPAREITEMSTRUCT* lpCompareItemStruct);
  afx_msg int OnCharToItem(UINT nChar, CListBox* pListBox, UINT nIndex);
  afx_msg int OnVKeyToItem(UINT nKey, CListBox* pListBox, UINT nIndex);
  afx_msg void OnParentNotify(UINT message, LPARAM lParam);
  afx_msg void OnInitMenu(CMenu* pMenu);
  afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
  afx_msg void OnUnInitMenuPopup(CMenu* pPopupMenu, UINT nFlags);
  afx_msg void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hSysMenu);
  afx_msg LRESULT OnMenuChar(UINT nChar, UINT nFlags, CMenu* pMenu);
  afx_msg void OnEnterMenuLoop(BOOL bIsTrackPopupMenu);
  afx_msg void OnExitMenuLoop(BOOL bIsTrackPopupMenu);
  afx_msg void OnEnterIdle(UINT nWhy, CWnd* pWho);
  afx_msg UINT OnGetDlgCode();
  afx_msg void OnCancelMode();
  afx_msg void OnSettingChange(UINT uFlags, LPCTSTR lpszSection);
  afx_msg void OnSysColorChange();
  afx_msg void OnDisplayChange(UINT nImageDepth, int cxScreen, int cyScreen);
  afx_msg LRESULT OnDpiChanged(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnThemeChanged();
  afx_msg UINT OnPowerBroadcast(UINT nPowerEvent, LPARAM nEventData);
  afx_msg BOOL OnCopyData(CWnd* pWnd, COPYDATASTRUCT* pCopyDataStruct);
  afx_msg void OnAppCommand(CWnd* pWnd, UINT nCmd, UINT nDevice, UINT nKey);
  afx_msg void OnRawInput(UINT nInputCode, HRAWINPUT hRawInput);
  afx_msg void OnDropFiles(HANDLE hDropInfo);
  afx_msg BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
  // FALSE asks the system not to end the session. OnEndSession follows with the final decision, so
  // clean up there and not here.
  afx_msg BOOL OnQueryEndSession();
  afx_msg void OnEndSession(BOOL bEnding);
  afx_msg void OnChangeUIState(UINT nAction, UINT nUIElement);
  afx_msg void OnUpdateUIState(UINT nAction, UINT nUIElement);
  afx_msg UINT OnQueryUIState();
  afx_msg void OnSessionChange(UINT nSessionState, UINT nId);
  afx_msg void OnClipboardUpdate();
  afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);

 public:
  // The message being handled on this thread (for Default and reflection).
  static const MSG* PASCAL GetCurrentMessage();

 protected:
  // Called by AfxWndProc after WM_NCDESTROY: the window has gone.
  friend LRESULT AFXAPI AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
  friend class CWinThread;
  DECLARE_MESSAGE_MAP()
};

// Placed after CWnd because it reads m_hWnd. The inline members of CWnd above already use it.
inline HWND qmv::mfc::Hwnd(const CWnd* pWnd) { return pWnd ? pWnd->m_hWnd : nullptr; }

// Moves (in lpLayout's batch when there is one) hWnd to lpRect, given in
// its parent's client coordinates; a window already there is left alone.
void AFXAPI AfxRepositionWindow(AFX_SIZEPARENTPARAMS* lpLayout, HWND hWnd, LPCRECT lpRect);

// The window procedure of every window with a permanent CWnd.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
WNDPROC AFXAPI AfxGetAfxWndProc();
// Records the message in ThreadState::lastSentMsg for Default and reflection, then calls
// WindowProc. A handler that sends another message comes through here again before the first call
// ends, so the earlier record has to be put back when the inner call returns.
LRESULT AFXAPI AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
// Creation hook: the next window this thread creates is attached to pWnd
// (and subclassed) as soon as it exists, before its first message.
void AFXAPI AfxHookWindowCreate(CWnd* pWnd);
// Goes with AfxHookWindowCreate around one creation. The result tells whether the hook got to
// attach the object; when the creation failed before that, pWndInit was still waiting.
BOOL AFXAPI AfxUnhookWindowCreate();

// Window classes. AfxRegisterWndClass makes (once) a class with these traits
// and gives back its name; the name stays valid for the life of the process.
LPCTSTR AFXAPI AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr, HBRUSH hbrBackground = nullptr,
                                   HICON hIcon = nullptr);
BOOL AFXAPI AfxRegisterClass(WNDCLASS* lpWndClass);
// The framework's own classes: plain windows, frames and views, control bars.
#define AFX_WND L"AfxWnd"
#define AFX_WNDFRAMEORVIEW L"AfxFrameOrView"
#define AFX_WNDCONTROLBAR L"AfxControlBar"
#define AFX_WNDMDIFRAME L"AfxMDIFrame"

// ---------------------------------------------------------------------------
// Menus.

class CMenu : public CObject {
  DECLARE_DYNCREATE(CMenu)
 public:
  CMenu() = default;
  // Destroys a menu it still holds. A menu that was set on a window belongs to that window, so
  // Detach it from the wrapper, or it would be destroyed twice.
  ~CMenu() override;

  HMENU m_hMenu = nullptr;
  operator HMENU() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hMenu; }
  HMENU GetSafeHmenu() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hMenu; }
  BOOL operator==(const CMenu& menu) const { return m_hMenu == menu.m_hMenu; }
  BOOL operator!=(const CMenu& menu) const { return m_hMenu != menu.m_hMenu; }

  static CMenu* PASCAL FromHandle(HMENU hMenu);
  static void PASCAL DeleteTempMap();
  BOOL Attach(HMENU hMenu);
  HMENU Detach();

  BOOL CreateMenu() { return Attach(::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
  BOOL LoadMenu(LPCTSTR lpszResourceName);
  BOOL LoadMenu(UINT nIDResource) { return LoadMenu(MAKEINTRESOURCEW(nIDResource)); }
  BOOL LoadMenuIndirect(const void* lpMenuTemplate) {
    return Attach(::LoadMenuIndirectW(static_cast<const MENUTEMPLATEW*>(lpMenuTemplate)));
  }
  // Submenus go with the menu that contains them. Wrappers from GetSubMenu then hold dead handles.
  BOOL DestroyMenu();

  // With MF_POPUP in nFlags, nIDNewItem is a menu handle cast to an integer, not a command id. The
  // popup then belongs to this menu, so a CMenu that made it should Detach it.
  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr) {
    return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr) {
    return ::InsertMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr) {
    return ::ModifyMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
  }
  // Takes a popup out of the menu but leaves it alive for later use; the caller then has to
  // destroy it. DeleteMenu destroys the popup as well.
  BOOL RemoveMenu(UINT nPosition, UINT nFlags) { return ::RemoveMenu(m_hMenu, nPosition, nFlags); }
  BOOL DeleteMenu(UINT nPosition, UINT nFlags) { return ::DeleteMenu(m_hMenu, nPosition, nFlags); }
  // Returns the item's earlier state. For an item that does not exist Win32 gives -1, which is
  // 0xFFFFFFFF after the cast. EnableMenuItem reports in the same way.
  UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
    return static_cast<UINT>(::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck));
  }
  BOOL CheckMenuRadioItem(UINT nIDFirst, UINT nIDLast, UINT nIDItem, UINT nFlags) {
    return ::CheckMenuRadioItem(m_hMenu, nIDFirst, nIDLast, nIDItem, nFlags);
  }
  UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
    return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
  }
  BOOL SetDefaultItem(UINT uItem, BOOL fByPos = FALSE) { return ::SetMenuDefaultItem(m_hMenu, uItem, fByPos); }
  // The last two arguments are passed in the opposite order to that of this function.
  UINT GetDefaultItem(UINT gmdiFlags, BOOL fByPos = FALSE) { return ::GetMenuDefaultItem(m_hMenu, fByPos, gmdiFlags); }
  UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
  // A separator gives 0 and an item that opens a submenu gives 0xFFFFFFFF, so check for both
  // before treating the result as a command.
  UINT GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }
  // For an item that opens a submenu, the low byte holds the flags and the next byte the number of
  // items in the submenu. 0xFFFFFFFF means that there is no such item.
  UINT GetMenuState(UINT nID, UINT nFlags) const { return ::GetMenuState(m_hMenu, nID, nFlags); }
  int GetMenuString(UINT nIDItem, LPTSTR lpString, int nMaxCount, UINT nFlags) const {
    return ::GetMenuStringW(m_hMenu, nIDItem, lpString, nMaxCount, nFlags);
  }
  int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
  // The caller fills cbSize and fMask before the call. To read text, dwTypeData and cch must
  // describe a buffer, and cch is overwritten with the length.
  BOOL GetMenuItemInfo(UINT uItem, LPMENUITEMINFOW lpMenuItemInfo, BOOL fByPos = FALSE) {
    return ::GetMenuItemInfoW(m_hMenu, uItem, fByPos, lpMenuItemInfo);
  }
  BOOL SetMenuItemInfo(UINT uItem, LPCMENUITEMINFOW lpMenuItemInfo, BOOL fByPos = FALSE) {
    return ::SetMenuItemInfoW(m_hMenu, uItem, fByPos, lpMenuItemInfo);
  }
  CMenu* GetSubMenu(int nPos) const { return FromHandle(::GetSubMenu(m_hMenu, nPos)); }
};

// ---------------------------------------------------------------------------
// Threads and the application.

typedef UINT(AFX_CDECL* AFX_THREADPROC)(LPVOID);

// The object for one thread of either kind. A worker has a function in m_pfnThreadProc; a
// user-interface thread has none and goes through InitInstance, Run and ExitInstance, with Run
// alternating between PumpMessage and OnIdle. The object and the system thread are separate
// things, and m_bAutoDelete decides whether the object goes when the thread ends.
class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread();
  CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam);
  ~CWinThread() override;

  // Starts the thread: a worker runs its function, a user-interface thread
  // InitInstance and then Run. Returns once the new thread is running.
  BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);

  // The window whose end normally ends the message loop too. The pointer is not cleared by
  // assignment elsewhere, so set it to a window that lives as long as the thread is meant to run.
  CWnd* m_pMainWnd = nullptr;
  CWnd* m_pActiveWnd = nullptr;
  // While TRUE, the object can disappear as soon as the thread ends, and with it m_hThread. To
  // wait for the thread, create it suspended, set this to FALSE, resume it, and delete the object
  // after the wait; setting it on a running thread may come too late.
  BOOL m_bAutoDelete = TRUE;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  // The message last taken from the queue. On a thread without a CWinThread object
  // ThreadState::msgCur does this job.
  MSG m_msgCur{};
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;

  operator HANDLE() const { return qmv::mfc::IsNullThis(this) ? nullptr : m_hThread; }
  int GetThreadPriority();
  BOOL SetThreadPriority(int nPriority);
  // Both return the suspend count before the call, with 0xFFFFFFFF for failure. A thread suspended
  // twice has to be resumed twice before it runs.
  DWORD SuspendThread();
  DWORD ResumeThread();
  // The message has no window, so it does not go through DispatchMessage to a window procedure;
  // ON_THREAD_MESSAGE handlers take it. The call fails while the target thread has no message
  // queue yet.
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
  }

  virtual CWnd* GetMainWnd();
  // FALSE means do not run: the loop is skipped and the thread goes on to ExitInstance.
  virtual BOOL InitInstance();
  // The message loop: pumps messages, and when the queue is empty calls
  // OnIdle with a growing count until it asks for no more.
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // FALSE when WM_QUIT was taken, which ends Run. Otherwise one message has been offered to
  // PreTranslateMessage and, if that did not take it, dispatched. It waits when the queue is
  // empty.
  virtual BOOL PumpMessage();
  // Non-zero asks for another call with lCount + 1, zero lets the thread sleep until the next
  // message. The temporary wrappers are deleted in this phase, and input waits while it runs, so
  // do long work in small pieces.
  virtual BOOL OnIdle(LONG lCount);
  // Decides whether a message starts a new round of idle work. It compares with
  // ThreadState::ptCursorLast and nMsgLast, because Windows also sends mouse moves without any
  // movement.
  virtual BOOL IsIdleMessage(MSG* pMsg);
  virtual int ExitInstance();
  virtual LRESULT ProcessWndProcException(CException* e, const MSG* pMsg);
  virtual BOOL ProcessMessageFilter(int code, LPMSG lpMsg);
  virtual void Delete();

  // Calls the ON_THREAD_MESSAGE handler of a message posted to the thread;
  // TRUE when there was one.
  BOOL DispatchThreadMessageEx(MSG* pMsg);

  void CommonConstruct();

 private:
  HANDLE m_hResume = nullptr;  // holds a new thread at its start
};

CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                                  UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                                  LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// pThreadClass must derive from CWinThread and be creatable by its class (DECLARE_DYNCREATE). With
// CREATE_SUSPENDED in either form, members can be set on the returned object before ResumeThread
// lets it start.
CWinThread* AFXAPI AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                                  UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                                  LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
// Ends the calling framework thread from anywhere inside it (a C++
// exception unwinds to the thread's entry).
[[noreturn]] void AFXAPI AfxEndThread(UINT nExitCode, BOOL bDelete = TRUE);
CWinThread* AFXAPI AfxGetThread();
BOOL AFXAPI AfxPumpMessage();
BOOL AFXAPI AfxIsIdleMessage(MSG* pMsg);
void AFXAPI AfxPostQuitMessage(int nExitCode);

// What a program asks for on its command line.
class CCommandLineInfo : public CObject {
 public:
  CCommandLineInfo();
  ~CCommandLineInfo() override = default;
  // One argument: bFlag when it began with '-' or '/' (which is then not in
  // pszParam); bLast for the last one.
  virtual void ParseParam(const TCHAR* pszParam, BOOL bFlag, BOOL bLast);

  BOOL m_bShowSplash;
  BOOL m_bRunEmbedded;
  BOOL m_bRunAutomated;
  BOOL m_bRegisterPerUser;
  enum {
    FileNew,
    FileOpen,
    FilePrint,
    FilePrintTo,
    FileDDE,
    AppRegister,
    AppUnregister,
    // -1 sets "do nothing" apart from FileNew, which is 0 and would be what a zeroed value means.
    FileNothing = -1
  } m_nShellCommand;
  CString m_strFileName;
  CString m_strPrinterName;
  CString m_strDriverName;
  CString m_strPortName;

 protected:
  // Flags arrive as narrow characters while file names keep TCHAR, so ParseParam converts a flag
  // before handing it over. Flags are plain ASCII; names need the full character set.
  void ParseParamFlag(const char* pszParam);
  void ParseParamNotFlag(const TCHAR* pszParam);
  // Settles the command once the last argument is known. A file name alone does not say what to do
  // with it, so the choice between a new file and opening the named one is made here.
  void ParseLast(BOOL bLast);
};

// The most recently used files, kept in the profile as "File1".."FileN"
// under one section.
class CRecentFileList {
 public:
  // lpszEntryFormat is a format with a number in it, such as "File%d". nStart is added to the
  // numbering, so that two lists can share a section.
  CRecentFileList(UINT nStart, LPCTSTR lpszSection, LPCTSTR lpszEntryFormat, int nSize, int nMaxDispLen = 30);
  virtual ~CRecentFileList();

  int GetSize() const { return m_nSize; }
  // There is no range check: nIndex must be from 0 to m_nSize - 1. An unused place is an empty
  // string.
  CString& operator[](int nIndex) { return m_arrNames[nIndex]; }
  virtual void Remove(int nIndex);
  // The newest file goes to the front. A path already in the list moves up and does not appear
  // twice; otherwise the oldest one drops out when the list is full.
  virtual void Add(LPCTSTR lpszPathName);
  virtual void ReadList();
  virtual void WriteList();

  int m_nSize;
  // Array of m_nSize strings, owned by the list.
  CString* m_arrNames;
  CString m_strSectionName;
  CString m_strEntryFormat;
  UINT m_nStart;
  int m_nMaxDisplayLength;
};

// The single application object, itself the CWinThread of the main thread. AfxWinMain drives it:
// set-up, InitInstance, Run, and the exit code. It also answers for the program's resources,
// profile settings and message boxes, and most of these calls are virtual so that a program can
// replace one of them.
class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(LPCTSTR lpszAppName = nullptr);
  ~CWinApp() override;

  HINSTANCE m_hInstance = nullptr;
  LPTSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;
  LPCTSTR m_pszAppName = nullptr;
  LPCTSTR m_pszRegistryKey = nullptr;
  LPCTSTR m_pszExeName = nullptr;
  LPCTSTR m_pszHelpFilePath = nullptr;
  LPCTSTR m_pszProfileName = nullptr;
  // Null until a list has been set up, so code that uses it has to check first.
  CRecentFileList* m_pRecentFileList = nullptr;
  // A failure code InitInstance may leave for the program's exit code.
  int m_nSafetyPoolSize = 0;

  virtual BOOL InitApplication();
  BOOL InitInstance() override;
  int ExitInstance() override;
  int Run() override;
  BOOL OnIdle(LONG lCount) override;
  LRESULT ProcessWndProcException(CException* e, const MSG* pMsg) override;

  // Resources of the resource module.
  HICON LoadIcon(LPCTSTR lpszResourceName) const;
  HICON LoadIcon(UINT nIDResource) const;
  // A null instance asks the system and not the module, so the name is one of the predefined IDI_
  // values. LoadStandardCursor does the same with IDC_ values.
  HICON LoadStandardIcon(LPCTSTR lpszIconName) const { return ::LoadIconW(nullptr, lpszIconName); }
  HCURSOR LoadCursor(LPCTSTR lpszResourceName) const;
  HCURSOR LoadCursor(UINT nIDResource) const;
  HCURSOR LoadStandardCursor(LPCTSTR lpszCursorName) const { return ::LoadCursorW(nullptr, lpszCursorName); }

  // The profile: under HKCU\Software\<registry key>\<application> once
  // SetRegistryKey named a key. Virtual so that an application can keep its
  // settings elsewhere.
  void SetRegistryKey(LPCTSTR lpszRegistryKey);
  void SetRegistryKey(UINT nIDRegistryKey);
  // The caller closes the key with RegCloseKey; the same goes for GetSectionKey.
  HKEY GetAppRegistryKey();
  HKEY GetSectionKey(LPCTSTR lpszSection);
  // nDefault comes back when the entry is missing, so a stored value equal to it cannot be told
  // from no value.
  virtual UINT GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault);
  virtual BOOL WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue);
  virtual CString GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszDefault = nullptr);
  // A null lpszValue removes the entry and a null lpszEntry the whole section, so an empty string
  // is what stores an empty value.
  virtual BOOL WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue);
  // *ppData is allocated with new[]; the caller deletes it.
  virtual BOOL GetProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE* ppData, UINT* pBytes);
  virtual BOOL WriteProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE pData, UINT nBytes);
  // With nMaxMRU 0 no recent file list is kept.
  void LoadStdProfileSettings(UINT nMaxMRU = 4);
  virtual void AddToRecentFileList(LPCTSTR lpszPathName);

  // Calls rCmdInfo.ParseParam for one argument after the other, without the program name. As that
  // is virtual, a derived CCommandLineInfo can add its own switches.
  void ParseCommandLine(CCommandLineInfo& rCmdInfo);
  virtual BOOL SaveAllModified();
  // Every framework message box of the program goes through here.
  virtual int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt);

  afx_msg void OnAppExit();

  // Sets the handles and names from the module (AfxWinInit).
  void SetCurrentHandles();

  DECLARE_MESSAGE_MAP()

 private:
  // Storage for the text behind the public LPCTSTR members. A pointer into a CString is good until
  // that string changes, so the string and its pointer have to be set together.
  CString m_strAppName, m_strExeName, m_strRegistryKey, m_strProfileName, m_strHelpPath;
};

// The application object of the process (or null before one exists).
CWinApp* AFXAPI AfxGetApp();
CWnd* AFXAPI AfxGetMainWnd();
HINSTANCE AFXAPI AfxGetInstanceHandle();
HINSTANCE AFXAPI AfxGetResourceHandle();
// Separate from the instance handle, so that texts, menus and dialogs can come from another
// module, a language library for example, while the code stays in the program.
void AFXAPI AfxSetResourceHandle(HINSTANCE hInstResource);
LPCTSTR AFXAPI AfxGetAppName();
// A message box through the application's DoMessageBox.
// The extended application object. Resource smart update keeps the
// framework's own bars and menus in step with the program's resources; the
// profile, idle and message-box behaviour are CWinApp's.
class CWinAppEx : public CWinApp {
  DECLARE_DYNAMIC(CWinAppEx)
 public:
  // Stores the flag and leaves the application name to CWinApp's default.
  explicit CWinAppEx(BOOL bResourceSmartUpdate = FALSE) : m_bResourceSmartUpdate(bResourceSmartUpdate) {}
  BOOL m_bResourceSmartUpdate;
};

int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// The default -1 stands for "use nIDPrompt as the help id", so a message has help under its own
// number unless another one is given.
int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = static_cast<UINT>(-1));

// Has to run before code that uses the application's handles, resources or command line.
// AfxWinMain does so for a normal program.
BOOL AFXAPI AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
void AFXAPI AfxWinTerm();
// The framework's program body: initialises, runs the application's
// InitInstance and message loop, and gives back the exit code.
int AFXAPI AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);

// The module's state: its application, instance and resource handles.
struct AFX_MODULE_STATE {
  CWinApp* m_pCurrentWinApp = nullptr;
  HINSTANCE m_hCurrentInstanceHandle = nullptr;
  HINSTANCE m_hCurrentResourceHandle = nullptr;
  LPCTSTR m_lpszCurrentAppName = nullptr;
};
AFX_MODULE_STATE* AFXAPI AfxGetModuleState();
AFX_MODULE_STATE* AFXAPI AfxGetStaticModuleState();
// One process-wide module here: the state needs no switching.
class AFX_MAINTAIN_STATE2 {
 public:
  // Ignores its argument and has no state to restore. It exists so that AFX_MANAGE_STATE compiles.
  explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE*) {}
};
// Declares a local named _ctlState, so it can stand once in a scope. The argument is still
// evaluated. The semicolon is part of the macro.
#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p);

// ---------------------------------------------------------------------------
// Frames and control bars.

class CControlBar;
class CDockBar;
class CDockContext;
class CDockState;
class CMiniDockFrameWnd;

// Control bar styles.
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
// The four alignment bits together, for a bar that may dock on any side; the single bits say where
// it is now.
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_BORDER_LEFT 0x0100L
#define CBRS_BORDER_TOP 0x0200L
#define CBRS_BORDER_RIGHT 0x0400L
#define CBRS_BORDER_BOTTOM 0x0800L
#define CBRS_BORDER_ANY 0x0F00L
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_FLOAT_MULTI 0x0040L
#define CBRS_BORDER_3D 0x0080L
#define CBRS_HIDE_INPLACE 0x0008L
#define CBRS_SIZE_DYNAMIC 0x0004L
#define CBRS_SIZE_FIXED 0x0002L
#define CBRS_FLOATING 0x0001L
// Lies above the low word, so CBRS_ALL is 0x0040FFFF: this bit plus the 16 lower ones. A mask of
// 0xFFFF would lose the gripper.
#define CBRS_GRIPPER 0x00400000L
#define CBRS_ORIENT_HORZ (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)
#define CBRS_ORIENT_VERT (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)
#define CBRS_ORIENT_ANY (CBRS_ORIENT_HORZ | CBRS_ORIENT_VERT)
#define CBRS_ALL 0x0040FFFFL
#define CBRS_NOALIGN 0x00000000L
// A bar has its border on the side that faces the middle of the frame: at the left that is the
// right edge, 0x1000 | 0x0400 = 0x1400.
#define CBRS_LEFT (CBRS_ALIGN_LEFT | CBRS_BORDER_RIGHT)
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_RIGHT (CBRS_ALIGN_RIGHT | CBRS_BORDER_LEFT)
#define CBRS_BOTTOM (CBRS_ALIGN_BOTTOM | CBRS_BORDER_TOP)

// The framework's bar ids.
#define AFX_IDW_CONTROLBAR_FIRST 0xE800
#define AFX_IDW_CONTROLBAR_LAST 0xE8FF
#define AFX_IDW_TOOLBAR 0xE800
#define AFX_IDW_STATUS_BAR 0xE801
#define AFX_IDW_PREVIEW_BAR 0xE802
#define AFX_IDW_RESIZE_BAR 0xE803
#define AFX_IDW_REBAR 0xE804
#define AFX_IDW_DIALOGBAR 0xE805
#define AFX_IDW_DOCKBAR_TOP 0xE81B
#define AFX_IDW_DOCKBAR_LEFT 0xE81C
#define AFX_IDW_DOCKBAR_RIGHT 0xE81D
#define AFX_IDW_DOCKBAR_BOTTOM 0xE81E
#define AFX_IDW_DOCKBAR_FLOAT 0xE81F
// Equal to the id of the tool bar itself (0xE800), as the next one is to that of the status bar.
// OnBarCheck can thus use the command id to find the bar it shows or hides.
#define ID_VIEW_TOOLBAR 0xE800
#define ID_VIEW_STATUS_BAR 0xE801

// CalcDynamicLayout modes.
#define LM_STRETCH 0x01
#define LM_HORZ 0x02
#define LM_MRUWIDTH 0x04
#define LM_HORZDOCK 0x08
#define LM_VERTDOCK 0x10
#define LM_LENGTHY 0x20
#define LM_COMMIT 0x40

// Menu bar visibility styles and states.
#define AFX_MBV_KEEPVISIBLE 0x01L
#define AFX_MBV_DISPLAYONFOCUS 0x02L
#define AFX_MBV_DISPLAYONF10 0x04L
#define AFX_MBS_VISIBLE 0x01L
#define AFX_MBS_HIDDEN 0x02L

// One of the low 16 style bits, which Windows leaves to the window class, so it can travel in
// dwStyle along with the WS_ bits.
#define FWS_ADDTOTITLE 0x00008000L

// A top-level window that arranges control bars around a pane and routes commands. Layout, title
// and menu changes are mostly noted in m_nIdleFlags and done when the thread is idle, so several
// requests in a row cost one pass. RecalcLayout then sends WM_SIZEPARENT to the bars and gives the
// rest to the pane.
class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  static const CRect rectDefault;
  CFrameWnd();
  ~CFrameWnd() override;

  BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr, LPCTSTR lpszMenuName = nullptr,
              DWORD dwExStyle = 0, void* pContext = nullptr);
  // The frame of resource nIDResource: its title (the first line of the
  // string), menu, accelerators and icon.
  virtual BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* pParentWnd = nullptr, void* pContext = nullptr);

  // Lays the bars and the pane out in the client area.
  virtual void RecalcLayout(BOOL bNotify = TRUE);
  virtual void ActivateFrame(int nCmdShow = -1);
  // The pane commands go to first (after the frame's focus), then the
  // frame, then the application.
  CWnd* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CWnd* pViewNew, BOOL bNotify = TRUE);
  virtual void SetMessageText(LPCTSTR lpszText);
  void SetMessageText(UINT nID);
  virtual CWnd* GetMessageBar();
  CWnd* GetDescendantWindow(UINT nID) const;

  // Control bars.
  void EnableDocking(DWORD dwDockStyle);
  // With nDockBarID 0 the bar goes to a side that its own dock style and the frame's both allow.
  // Frame and bar must both have had EnableDocking called.
  void DockControlBar(CControlBar* pBar, UINT nDockBarID = 0, LPCRECT lpRect = nullptr);
  void DockControlBar(CControlBar* pBar, CDockBar* pDockBar, LPCRECT lpRect = nullptr);
  void FloatControlBar(CControlBar* pBar, CPoint point, DWORD dwStyle = CBRS_ALIGN_TOP);
  // With bDelay the change waits for idle time, so that several bars can change with one new
  // layout.
  void ShowControlBar(CControlBar* pBar, BOOL bShow, BOOL bDelay);
  CControlBar* GetControlBar(UINT nID);
  void AddControlBar(CControlBar* pBar);
  void RemoveControlBar(CControlBar* pBar);
  void ReDockControlBar(CControlBar* pBar, CDockBar* pDockBar, LPCRECT lpRect = nullptr);
  // Bar positions and visibility in the profile, as CDockState keeps them.
  void SaveBarState(LPCTSTR lpszProfileName) const;
  void LoadBarState(LPCTSTR lpszProfileName);
  void GetDockState(CDockState& state) const;
  void SetDockState(const CDockState& state);
  // Just sets a flag for the next idle pass. RecalcLayout does the work at once.
  void DelayRecalcLayout(BOOL bNotify = TRUE);

  // The menu bar's visibility (AFX_MBV_*) and state (AFX_MBS_*).
  virtual void SetMenuBarVisibility(DWORD dwStyle);
  virtual DWORD GetMenuBarVisibility() const { return m_dwMenuBarVisibility; }
  virtual BOOL SetMenuBarState(DWORD dwState);
  virtual DWORD GetMenuBarState() const { return m_dwMenuBarState; }
  virtual BOOL OnShowMenuBar() { return TRUE; }
  virtual void OnHideMenuBar() {}
  HMENU GetMenuBarHandle() const { return m_hMenuDefault; }

  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // Deletes the object, so a frame has to be made with new and must not be a local variable or a
  // member.
  void PostNcDestroy() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  virtual HACCEL GetDefaultAccelerator() { return m_hAccelTable; }
  virtual BOOL OnCreateClient(LPCREATESTRUCT lpcs, void* pContext);

  HMENU m_hMenuDefault = nullptr;
  HACCEL m_hAccelTable = nullptr;
  // While TRUE, menu items without a handler are greyed. It is what the frame passes on as
  // bDisableItems of AfxUpdatePopupMenu.
  BOOL m_bAutoMenuEnable = TRUE;
  CRect m_rectBorder;
  CPtrList m_listControlBars;
  CRuntimeClass* m_pFloatingFrameClass = nullptr;
  UINT m_nIDHelp = 0;
  UINT m_nIdleFlags = 0;
  // Bits and not a sequence, so that several jobs can wait at the same time: idleTitle |
  // idleLayout is 10.
  enum IdleFlags { idleMenu = 1, idleTitle = 2, idleNotify = 4, idleLayout = 8 };
  // Moving windows during a layout brings size messages that ask for a layout again; this flag
  // stops the inner call.
  BOOL m_bInRecalcLayout = FALSE;
  CString m_strTitle;
  CWnd* m_pViewActive = nullptr;
  DWORD m_dwMenuBarVisibility = AFX_MBV_KEEPVISIBLE;
  DWORD m_dwMenuBarState = AFX_MBS_VISIBLE;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnDestroy();
  afx_msg void OnClose();
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
  afx_msg void OnMenuSelect(UINT nItemID, UINT nFlags, HMENU hSysMenu);
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetMessageString(WPARAM wParam, LPARAM lParam);
  afx_msg BOOL OnBarCheck(UINT nID);
  afx_msg void OnUpdateControlBarMenu(CCmdUI* pCmdUI);
  DECLARE_MESSAGE_MAP()

  friend class CControlBar;
  friend class CDockBar;
};

// A small frame with a tool-window caption; floating bars live in one.
class CMiniFrameWnd : public CFrameWnd {
  DECLARE_DYNCREATE(CMiniFrameWnd)
 public:
  BOOL Create(LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd = nullptr,
              UINT nID = 0);
  BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpClassName, LPCTSTR lpWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd = nullptr, UINT nID = 0);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

 protected:
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  DECLARE_MESSAGE_MAP()
};

// These are class-specific bits in the low word of the window style, so they do not clash with WS_
// bits but would with the FWS_ range of an ordinary frame if chosen carelessly.
#define MFS_SYNCACTIVE 0x00000100L
#define MFS_4THICKFRAME 0x00000200L
#define MFS_THICKFRAME 0x00000400L
#define MFS_MOVEFRAME 0x00000800L
#define MFS_BLOCKSYSMENU 0x00001000L

// A bar along a frame's side or floating: tool bars, status bars, dialog
// bars, docking panels.
class CControlBar : public CWnd {
  DECLARE_DYNAMIC(CControlBar)
 public:
  CControlBar();
  ~CControlBar() override;

  int GetCount() const;
  DWORD GetBarStyle() const { return m_dwStyle; }
  void SetBarStyle(DWORD dwStyle);
  void EnableDocking(DWORD dwDockStyle);
  CFrameWnd* GetDockingFrame() const;
  BOOL IsFloating() const;
  virtual BOOL IsVisible() const;
  virtual BOOL IsDockBar() const { return FALSE; }
  virtual CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz);
  // nMode holds LM_ bits, and nLength is a length to fit into or -1 when the mode alone decides.
  // LM_COMMIT makes the size permanent; without it the call is a question.
  virtual CSize CalcDynamicLayout(int nLength, DWORD nMode);
  // Updates the bar's items from pTarget's ON_UPDATE_COMMAND_UI handlers.
  virtual void OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) = 0;
  virtual void DelayShow(BOOL bShow);
  virtual void OnBarStyleChange(DWORD dwOldStyle, DWORD dwNewStyle);
  virtual void CalcInsideRect(CRect& rect, BOOL bHorz) const;
  virtual void DoPaint(CDC* pDC);
  virtual void DrawBorders(CDC* pDC, CRect& rect);
  virtual void DrawGripper(CDC* pDC, const CRect& rect);
  void SetBorders(int cxLeft = 0, int cyTop = 0, int cxRight = 0, int cyBottom = 0);
  // The CRect is used as four thicknesses, not as a rectangle: its Width() is right minus left
  // border and means nothing.
  CRect GetBorders() const { return CRect(m_cxLeftBorder, m_cyTopBorder, m_cxRightBorder, m_cyBottomBorder); }

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void PostNcDestroy() override;

  int m_cxLeftBorder = 0, m_cxRightBorder = 0;
  int m_cyTopBorder = 0, m_cyBottomBorder = 0;
  int m_cxDefaultGap = 2;
  UINT m_nMRUWidth = 32767;
  // FALSE, so a bar can be a member of its frame. Set it to TRUE for one made with new, which
  // PostNcDestroy then deletes.
  BOOL m_bAutoDelete = FALSE;
  UINT m_nStateFlags = 0;
  // Bits for m_nStateFlags. A delayed show or hide is noted here and carried out at idle time, so
  // a bar can be visible now and yet be about to go.
  enum StateFlags { delayHide = 1, delayShow = 2, tempHide = 4, statusSet = 8 };
  DWORD m_dwStyle = 0;
  DWORD m_dwDockStyle = 0;
  // The frame the bar belongs to for docking, while m_pDockBar is the strip it sits in at the
  // moment. The strip changes when the bar is moved or floated.
  CFrameWnd* m_pDockSite = nullptr;
  CDockBar* m_pDockBar = nullptr;
  CDockContext* m_pDockContext = nullptr;

 protected:
  // lParam points to AFX_SIZEPARENTPARAMS. The bar takes its share of rect, shrinks it for the
  // next one, and adds its move to the batch.
  afx_msg LRESULT OnSizeParent(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnIdleUpdateCmdUI(WPARAM wParam, LPARAM lParam);
  afx_msg void OnWindowPosChanging(WINDOWPOS* lpWndPos);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint pt);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint pt);
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

  friend class CFrameWnd;
  friend class CDockBar;
};

// ---------------------------------------------------------------------------
// Dialogs and data exchange.

// One UpdateData pass: to the controls, or from them with validation.
class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  // Holds a window handle in spite of its name. Fail sets the focus by it, so it must be the
  // control of the exchange in progress.
  HWND m_idLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;

  // The control with this id (and, for the failure, the last one touched).
  HWND PrepareCtrl(int nIDC);
  // As PrepareCtrl, and it notes that the control is an edit control, so that Fail can also select
  // the text the user has to correct.
  HWND PrepareEditCtrl(int nIDC);
  // The user was told what is wrong: focus goes back to the control and
  // the exchange ends with a CUserException.
  [[noreturn]] void Fail();
};

void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, UINT& value);  // DWORD too
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, long& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, float& value);
void AFXAPI DDX_Text(CDataExchange* pDX, int nIDC, double& value);
// The value is the check state: 0, 1, or 2 for indeterminate.
void AFXAPI DDX_Check(CDataExchange* pDX, int nIDC, int& value);
// nIDC is the first button of the group, and value is the position within it counted from 0. With
// the third button checked value is 2; with none it is -1.
void AFXAPI DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void AFXAPI DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index);
void AFXAPI DDX_LBString(CDataExchange* pDX, int nIDC, CString& value);
void AFXAPI DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index);
void AFXAPI DDX_CBString(CDataExchange* pDX, int nIDC, CString& value);
// Looks for the whole string in the list, where DDX_CBString is content with an entry that begins
// with it.
void AFXAPI DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value);
// Subclasses the control into rControl the first time.
void AFXAPI DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Call it directly after the DDX function for the same control. A failure sends the focus to the
// control touched last, so with another DDX call in between the user would be put in the wrong
// field.
void AFXAPI DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
void AFXAPI DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal);
void AFXAPI DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal);
void AFXAPI DDV_MinMaxDWord(CDataExchange* pDX, DWORD value, DWORD minVal, DWORD maxVal);
void AFXAPI DDV_MinMaxFloat(CDataExchange* pDX, float value, float minVal, float maxVal);
void AFXAPI DDV_MinMaxDouble(CDataExchange* pDX, double value, double minVal, double maxVal);
void AFXAPI DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

// A window made from a dialog template. Create returns at once and leaves the dialog to the
// caller's message loop; DoModal runs a loop of its own until EndDialog and gives back the result.
// In both cases OnInitDialog runs when the controls exist, and that is the first moment at which
// they can be used.
class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog();
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Modeless.
  virtual BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  virtual BOOL CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = nullptr,
                              void* lpDialogInit = nullptr);
  // Modal, from the resource named at construction or InitModalIndirect's
  // template; runs the framework's modal loop (idle updates go on).
  virtual INT_PTR DoModal();
  // Stores the pointer for DoModal to use later, so the template has to stay in memory until
  // DoModal has returned.
  BOOL InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = nullptr, void* lpDialogInit = nullptr);
  void EndDialog(int nResult);
  // WM_NEXTDLGCTL with lParam 0 reads wParam as a direction, 0 for the next and 1 for the previous
  // control. GotoDlgCtrl passes lParam 1, which makes wParam a window handle.
  void NextDlgCtrl() const { const_cast<CDialog*>(this)->SendMessage(WM_NEXTDLGCTL, 0, 0); }
  void PrevDlgCtrl() const { const_cast<CDialog*>(this)->SendMessage(WM_NEXTDLGCTL, 1, 0); }
  void GotoDlgCtrl(CWnd* pWndCtrl) {
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(qmv::mfc::Hwnd(pWndCtrl)), 1);
  }
  // Changes which button Enter presses and keeps the thick border in step, which a plain style
  // change would not do.
  void SetDefID(UINT nID) { SendMessage(DM_SETDEFID, nID); }
  // Returns the whole reply: the id is in the low word, and the high word is DC_HASDEFID when
  // there is a default button.
  DWORD GetDefID() const { return static_cast<DWORD>(const_cast<CDialog*>(this)->SendMessage(DM_GETDEFID)); }
  void MapDialogRect(LPRECT lpRect) const { ::MapDialogRect(m_hWnd, lpRect); }

  // TRUE lets the dialog set the focus to its first control. Return FALSE after setting the focus
  // to another one, or that choice is undone.
  virtual BOOL OnInitDialog();
  virtual void OnSetFont(CFont* pFont) { (void)pFont; }
  // Saves by UpdateData and closes the dialog if that succeeded. It ends a modal loop; a modeless
  // dialog must override it, and OnCancel too, with DestroyWindow, or it is merely hidden.
  virtual void OnOK();
  virtual void OnCancel();
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

  LPCTSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;
  CWnd* m_pParentWnd = nullptr;
  // The window that GetSafeOwner gave back, kept from PreModal to PostModal, so that what was
  // changed for the dialog can be undone.
  HWND m_hWndTop = nullptr;

 protected:
  afx_msg LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);
  afx_msg void OnClose();
  DECLARE_MESSAGE_MAP()
  HWND PreModal();
  // Goes with PreModal and has to run also when creating the dialog failed, or the owner would be
  // left as PreModal set it.
  void PostModal();
  BOOL CreateDlgIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst);
};

// The extended dialog: a background colour or image of its own.
class CDialogEx : public CDialog {
  DECLARE_DYNAMIC(CDialogEx)
 public:
  CDialogEx() = default;
  explicit CDialogEx(UINT nIDTemplate, CWnd* pParent = nullptr) : CDialog(nIDTemplate, pParent) {}
  explicit CDialogEx(LPCTSTR lpszTemplateName, CWnd* pParent = nullptr) : CDialog(lpszTemplateName, pParent) {}
  void SetBackgroundColor(COLORREF color, BOOL bRepaint = TRUE);

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  // Returns the background brush for texts and similar controls as well, so that they do not show
  // as grey patches on the new colour. It must be m_brBkgr, which lives as long as the dialog.
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  DECLARE_MESSAGE_MAP()
  CBrush m_brBkgr;
};

// ---------------------------------------------------------------------------
// The standard controls.

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  // The default id 0xFFFF is the usual one for labels. Give a label its own id when it sends
  // notifications or is looked up by GetDlgItem.
  BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID = 0xFFFF) {
    // The qualified name is needed: this Create hides the one of CWnd, and the window class name
    // is what makes it this kind of control. The other controls do the same.
    return CWnd::Create(L"Static", lpszText, dwStyle, rect, pParentWnd, nID);
  }
  // Hides CWnd::SetIcon. This one sets the picture shown in the control, that one the icon of a
  // window. The previous icon is returned.
  HICON SetIcon(HICON hIcon) {
    return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(hIcon)));
  }
  HBITMAP SetBitmap(HBITMAP hBitmap) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
  }
};

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  BOOL Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(L"Button", lpszCaption, dwStyle, rect, pParentWnd, nID);
  }
  int GetCheck() const { return static_cast<int>(const_cast<CButton*>(this)->SendMessage(BM_GETCHECK)); }
  void SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck)); }
  UINT GetState() const { return static_cast<UINT>(const_cast<CButton*>(this)->SendMessage(BM_GETSTATE)); }
  void SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(bHighlight)); }
  // The button kind is in the class-specific low 16 bits; the upper half has the WS_ bits.
  UINT GetButtonStyle() const { return static_cast<UINT>(GetStyle() & 0xFFFF); }
  void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE) { SendMessage(BM_SETSTYLE, nStyle, bRedraw); }
  void Click() { SendMessage(BM_CLICK); }
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(L"Edit", nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // (0, -1) selects the whole text, and -1 as the start removes the selection. The caret may end
  // up outside the visible part, so it is scrolled into view unless bNoScroll forbids it.
  void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
    if (!bNoScroll) SendMessage(EM_SCROLLCARET);
  }
  // Goes through two DWORDs because the reply of EM_GETSEL has just 16 bits for a position. The
  // end is the position after the last selected character: the first three characters give 0 and
  // 3.
  void GetSel(int& nStartChar, int& nEndChar) const {
    DWORD start = 0, end = 0;
    const_cast<CEdit*>(this)->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    nStartChar = static_cast<int>(start);
    nEndChar = static_cast<int>(end);
  }
  void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE) {
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(bCanUndo), reinterpret_cast<LPARAM>(lpszNewText));
  }
  void SetLimitText(UINT nMax) { SendMessage(EM_SETLIMITTEXT, nMax); }
  // 0 stands for the largest limit, not for no text. The limit applies to typing and pasting;
  // SetWindowText can put in more.
  void LimitText(int nChars = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars)); }
  UINT GetLimitText() const { return static_cast<UINT>(const_cast<CEdit*>(this)->SendMessage(EM_GETLIMITTEXT)); }
  BOOL SetReadOnly(BOOL bReadOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, bReadOnly)); }
  BOOL GetModify() const { return static_cast<BOOL>(const_cast<CEdit*>(this)->SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL bModified = TRUE) { SendMessage(EM_SETMODIFY, static_cast<WPARAM>(bModified)); }
  int GetLineCount() const { return static_cast<int>(const_cast<CEdit*>(this)->SendMessage(EM_GETLINECOUNT)); }
  void SetPasswordChar(TCHAR ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
  BOOL SetCueBanner(LPCTSTR lpszText, BOOL fDrawIfFocused = FALSE) {
    return static_cast<BOOL>(
        SendMessage(EM_SETCUEBANNER, static_cast<WPARAM>(fDrawIfFocused), reinterpret_cast<LPARAM>(lpszText)));
  }
};

class CListBox : public CWnd {
  DECLARE_DYNAMIC(CListBox)
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(L"ListBox", nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetCount() const { return static_cast<int>(Send(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(Send(LB_GETCURSEL)); }
  // -1 removes the selection, and the reply is then LB_ERR (-1) although nothing went wrong. The
  // parent gets no selection message for a change made by this call.
  int SetCurSel(int nSelect) { return static_cast<int>(Send(LB_SETCURSEL, static_cast<WPARAM>(nSelect))); }
  int GetSel(int nIndex) const { return static_cast<int>(Send(LB_GETSEL, static_cast<WPARAM>(nIndex))); }
  // The message wants the flag in wParam and the index in lParam, the reverse of the arguments
  // here. It is for multiple-selection lists; index -1 means the whole list.
  int SetSel(int nIndex, BOOL bSelect = TRUE) {
    return static_cast<int>(Send(LB_SETSEL, static_cast<WPARAM>(bSelect), nIndex));
  }
  int GetSelCount() const { return static_cast<int>(Send(LB_GETSELCOUNT)); }
  // In a sorted list the new item can land anywhere, so use the returned index for SetItemData.
  // InsertString below keeps to the position given, sorted or not, and adds at the end for -1.
  int AddString(LPCTSTR lpszItem) {
    return static_cast<int>(Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszItem)));
  }
  int InsertString(int nIndex, LPCTSTR lpszItem) {
    return static_cast<int>(Send(LB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszItem)));
  }
  int DeleteString(UINT nIndex) { return static_cast<int>(Send(LB_DELETESTRING, nIndex)); }
  void ResetContent() { Send(LB_RESETCONTENT); }
  // The control does not know the size of the buffer, so it must hold GetTextLen(nIndex) + 1
  // characters.
  int GetText(int nIndex, LPTSTR lpszBuffer) const {
    return static_cast<int>(Send(LB_GETTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszBuffer)));
  }
  void GetText(int nIndex, CString& rString) const;
  int GetTextLen(int nIndex) const { return static_cast<int>(Send(LB_GETTEXTLEN, static_cast<WPARAM>(nIndex))); }
  // LB_ERR comes back for a bad index, which looks the same as stored data of -1.
  DWORD_PTR GetItemData(int nIndex) const {
    return static_cast<DWORD_PTR>(Send(LB_GETITEMDATA, static_cast<WPARAM>(nIndex)));
  }
  int SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return static_cast<int>(Send(LB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
  }
  // Finds an item that begins with lpszItem, while FindStringExact compares the whole text;
  // neither cares about case. The search starts after nStartAfter and wraps round, so -1 covers
  // the list from its first item.
  int FindString(int nStartAfter, LPCTSTR lpszItem) const {
    return static_cast<int>(Send(LB_FINDSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszItem)));
  }
  int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    return static_cast<int>(
        Send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart), reinterpret_cast<LPARAM>(lpszFind)));
  }
  int SelectString(int nStartAfter, LPCTSTR lpszItem) {
    return static_cast<int>(
        Send(LB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszItem)));
  }
  int GetTopIndex() const { return static_cast<int>(Send(LB_GETTOPINDEX)); }
  int SetTopIndex(int nIndex) { return static_cast<int>(Send(LB_SETTOPINDEX, static_cast<WPARAM>(nIndex))); }

 private:
  // A const way to SendMessageW. CWnd::SendMessage is not const, and other controls here need a
  // const_cast in their getters for that reason.
  LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
};

class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(L"ComboBox", nullptr, dwStyle, rect, pParentWnd, nID);
  }
  int GetCount() const { return static_cast<int>(Send(CB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(Send(CB_GETCURSEL)); }
  // -1 clears the selection and the text in the edit part. The parent is not told with
  // CBN_SELCHANGE, so update dependent controls yourself.
  int SetCurSel(int nSelect) { return static_cast<int>(Send(CB_SETCURSEL, static_cast<WPARAM>(nSelect))); }
  int AddString(LPCTSTR lpszString) {
    return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)));
  }
  int InsertString(int nIndex, LPCTSTR lpszString) {
    return static_cast<int>(Send(CB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszString)));
  }
  int DeleteString(UINT nIndex) { return static_cast<int>(Send(CB_DELETESTRING, nIndex)); }
  void ResetContent() { Send(CB_RESETCONTENT); }
  // As with the list box, the caller provides GetLBTextLen(nIndex) + 1 characters. It reads an
  // item of the list; the text being edited comes from GetWindowText.
  int GetLBText(int nIndex, LPTSTR lpszText) const {
    return static_cast<int>(Send(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszText)));
  }
  void GetLBText(int nIndex, CString& rString) const;
  int GetLBTextLen(int nIndex) const { return static_cast<int>(Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex))); }
  DWORD_PTR GetItemData(int nIndex) const {
    return static_cast<DWORD_PTR>(Send(CB_GETITEMDATA, static_cast<WPARAM>(nIndex)));
  }
  int SetItemData(int nIndex, DWORD_PTR dwItemData) {
    return static_cast<int>(Send(CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData)));
  }
  int FindString(int nStartAfter, LPCTSTR lpszString) const {
    return static_cast<int>(
        Send(CB_FINDSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszString)));
  }
  int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
    return static_cast<int>(
        Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart), reinterpret_cast<LPARAM>(lpszFind)));
  }
  int SelectString(int nStartAfter, LPCTSTR lpszString) {
    return static_cast<int>(
        Send(CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter), reinterpret_cast<LPARAM>(lpszString)));
  }
  BOOL LimitText(int nMaxChars) { return static_cast<BOOL>(Send(CB_LIMITTEXT, static_cast<WPARAM>(nMaxChars))); }
  void ShowDropDown(BOOL bShowIt = TRUE) { Send(CB_SHOWDROPDOWN, static_cast<WPARAM>(bShowIt)); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(Send(CB_GETDROPPEDSTATE)); }
  int SetDroppedWidth(UINT nWidth) { return static_cast<int>(Send(CB_SETDROPPEDWIDTH, nWidth)); }

 private:
  LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return ::SendMessageW(m_hWnd, msg, wParam, lParam);
  }
};

class CScrollBar : public CWnd {
  DECLARE_DYNAMIC(CScrollBar)
 public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    return CWnd::Create(L"ScrollBar", nullptr, dwStyle, rect, pParentWnd, nID);
  }
  // SB_CTL says that m_hWnd is itself the scroll bar. The SB_HORZ and SB_VERT values mean the bars
  // on the edge of a window and do not fit here.
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  int SetScrollPos(int nPos, BOOL bRedraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, nPos, bRedraw); }
  void GetScrollRange(LPINT lpMinPos, LPINT lpMaxPos) const { ::GetScrollRange(m_hWnd, SB_CTL, lpMinPos, lpMaxPos); }
  void SetScrollRange(int nMinPos, int nMaxPos, BOOL bRedraw = TRUE) {
    ::SetScrollRange(m_hWnd, SB_CTL, nMinPos, nMaxPos, bRedraw);
  }
  // The caller fills cbSize and fMask, unlike in GetScrollInfo below. The result is the position
  // of the thumb after the call, so 0 is a normal answer.
  BOOL SetScrollInfo(LPSCROLLINFO lpScrollInfo, BOOL bRedraw = TRUE) {
    return ::SetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo, bRedraw);
  }
  BOOL GetScrollInfo(LPSCROLLINFO lpScrollInfo, UINT nMask = SIF_ALL) {
    // Filled in here, so the caller passes just a structure. What nMask leaves out stays as it was
    // in the structure.
    lpScrollInfo->cbSize = sizeof(SCROLLINFO);
    lpScrollInfo->fMask = nMask;
    return ::GetScrollInfo(m_hWnd, SB_CTL, lpScrollInfo);
  }
};
