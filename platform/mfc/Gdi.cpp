// The GDI wrappers: handle maps for device contexts and drawing objects, and
// the members that are more than one call.
#include <cstdlib>
#include <cwchar>

#include "platform/base/winbase.h"
#include "platform/mfc/afxstate_.h"

using qmv::mfc::GetThreadState;

// Wraps GDI handles in C++ objects, with one handle map for drawing objects and one for device
// contexts, both reached through GetThreadState(). Creating members pass the new handle to Attach,
// which refuses null, so a failed GDI call comes back as FALSE, or as a resource exception from a
// constructor. Detach takes the wrapper out of the map and hands the handle back; deletion goes
// through it. FromHandle wraps handles that came from elsewhere, and those wrappers must lose
// their handle before they are destroyed, because the destructors release whatever is still held.
IMPLEMENT_DYNCREATE(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNCREATE(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)
IMPLEMENT_DYNAMIC(CWindowDC, CDC)

// Drawing objects.

CGdiObject::~CGdiObject() { DeleteObject(); }

CGdiObject* PASCAL CGdiObject::FromHandle(HGDIOBJ hObject) {
  return GetThreadState().gdi.FromHandle(hObject, [](HGDIOBJ h) -> CGdiObject* {
    // A wrapper of the object's own kind, so that its members work.
    CGdiObject* p;
    switch (::GetObjectType(h)) {
      case OBJ_PEN:
      case OBJ_EXTPEN:
        p = new CPen;
        break;
      case OBJ_BRUSH:
        p = new CBrush;
        break;
      case OBJ_FONT:
        p = new CFont;
        break;
      case OBJ_BITMAP:
        p = new CBitmap;
        break;
      case OBJ_REGION:
        p = new CRgn;
        break;
      default:
        // Kinds without a case, such as palettes, and handles GDI does not recognise get the plain
        // base wrapper.
        p = new CGdiObject;
        break;
    }
    // Set directly, not through Attach, which would enter this wrapper in the map as a permanent
    // one.
    p->m_hObject = h;
    return p;
  });
}

void PASCAL CGdiObject::DeleteTempMap() {
  // With the handle cleared, ~CGdiObject finds nothing to delete, so the GDI object outlives its
  // temporary wrapper.
  GetThreadState().gdi.DeleteTemp([](CGdiObject* p) { p->m_hObject = nullptr; });
}

// Expects an empty wrapper: a handle already held is overwritten, not deleted.
BOOL CGdiObject::Attach(HGDIOBJ hObject) {
  if (!hObject) return FALSE;
  GetThreadState().gdi.SetPermanent(hObject, this);
  m_hObject = hObject;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ hObject = m_hObject;
  if (hObject) GetThreadState().gdi.RemoveHandle(hObject, this);
  m_hObject = nullptr;
  return hObject;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // Detach runs before the GDI call, so the map has dropped the handle by the time GDI is free to
  // reuse its value.
  return ::DeleteObject(Detach());
}

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor) {
  if (!Attach(::CreatePen(nPenStyle, nWidth, crColor))) AfxThrowResourceException();
}

CPen::CPen(int nPenStyle, int nWidth, const LOGBRUSH* pLogBrush, int nStyleCount, const DWORD* lpStyle) {
  if (!Attach(::ExtCreatePen(nPenStyle, nWidth, pLogBrush, nStyleCount, lpStyle))) AfxThrowResourceException();
}

CBrush::CBrush(COLORREF crColor) {
  if (!Attach(::CreateSolidBrush(crColor))) AfxThrowResourceException();
}

CBrush::CBrush(int nIndex, COLORREF crColor) {
  if (!Attach(::CreateHatchBrush(nIndex, crColor))) AfxThrowResourceException();
}

BOOL CBrush::CreatePatternBrush(CBitmap* pBitmap) {
  return Attach(::CreatePatternBrush(static_cast<HBITMAP>(qmv::mfc::Handle(pBitmap))));
}

BOOL CFont::CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight, BYTE bItalic,
                       BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet, BYTE nOutPrecision, BYTE nClipPrecision,
                       BYTE nQuality, BYTE nPitchAndFamily, LPCTSTR lpszFacename) {
  return Attach(::CreateFontW(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic, bUnderline, cStrikeOut,
                              nCharSet, nOutPrecision, nClipPrecision, nQuality, nPitchAndFamily, lpszFacename));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC) {
  LOGFONTW logFont{};
  logFont.lfCharSet = DEFAULT_CHARSET;
  logFont.lfHeight = nPointSize;
  // At most 31 characters are copied into the 32 of lfFaceName; the zeroed structure supplies the
  // terminator for a longer name.
  if (lpszFaceName) ::wcsncpy(logFont.lfFaceName, lpszFaceName, LF_FACESIZE - 1);
  return CreatePointFontIndirect(&logFont, pDC);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* lpLogFont, CDC* pDC) {
  // lfHeight in tenths of a point becomes a character height in pixels.
  HDC hDC = pDC ? pDC->m_hAttribDC : ::GetDC(nullptr);
  LOGFONTW logFont = *lpLogFont;
  // 720 is 72 points to the inch times ten. At 96 pixels per inch, 120 (12 points) gives 96 * 120
  // / 720 = 16 pixels.
  POINT pt{0, ::MulDiv(::GetDeviceCaps(hDC, LOGPIXELSY), logFont.lfHeight, 720)};
  ::DPtoLP(hDC, &pt, 1);
  // The origin is converted too, so that only a distance remains. With the viewport origin at y =
  // 50 in MM_TEXT, 16 becomes -34 and 0 becomes -50, still 16 apart.
  POINT ptOrg{0, 0};
  ::DPtoLP(hDC, &ptOrg, 1);
  // The absolute value covers mapping modes whose y axis points up. The minus sign asks for
  // character height, not cell height.
  logFont.lfHeight = -std::abs(pt.y - ptOrg.y);
  // Only the screen DC fetched here is released; the caller keeps its own.
  if (!pDC) ::ReleaseDC(nullptr, hDC);
  return CreateFontIndirect(&logFont);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight) {
  return Attach(::CreateCompatibleBitmap(qmv::mfc::Hdc(pDC), nWidth, nHeight));
}

CSize CBitmap::GetBitmapDimension() const {
  SIZE size{0, 0};
  ::GetBitmapDimensionEx(static_cast<HBITMAP>(m_hObject), &size);
  return size;
}

// The path must already be closed in the DC, and a successful conversion uses it up.
BOOL CRgn::CreateFromPath(CDC* pDC) { return Attach(::PathToRegion(qmv::mfc::Hdc(pDC))); }

// Device contexts.

CDC::~CDC() {
  // DeleteDC suits only created contexts. The paint, client and window classes detach in their own
  // destructors, so m_hDC is null here for them.
  if (m_hDC) ::DeleteDC(Detach());
}

CDC* PASCAL CDC::FromHandle(HDC hDC) {
  return GetThreadState().dcs.FromHandle(hDC, [](HDC h) {
    auto* p = new CDC;
    p->m_hDC = p->m_hAttribDC = h;
    return p;
  });
}

void PASCAL CDC::DeleteTempMap() {
  GetThreadState().dcs.DeleteTemp([](CDC* p) { p->m_hDC = p->m_hAttribDC = nullptr; });
}

BOOL CDC::Attach(HDC hDC) {
  if (!hDC) return FALSE;
  GetThreadState().dcs.SetPermanent(hDC, this);
  // Both handles start out the same: drawing and setting members use m_hDC, while the origin,
  // position and text queries read m_hAttribDC.
  m_hDC = m_hAttribDC = hDC;
  return TRUE;
}

HDC CDC::Detach() {
  HDC hDC = m_hDC;
  if (hDC) GetThreadState().dcs.RemoveHandle(hDC, this);
  m_hDC = m_hAttribDC = nullptr;
  return hDC;
}

CWnd* CDC::GetWindow() const { return CWnd::FromHandle(::WindowFromDC(m_hDC)); }

BOOL CDC::CreateDC(LPCTSTR lpszDriverName, LPCTSTR lpszDeviceName, LPCTSTR lpszOutput, const void* lpInitData) {
  return Attach(::CreateDCW(lpszDriverName, lpszDeviceName, lpszOutput, static_cast<const DEVMODEW*>(lpInitData)));
}

BOOL CDC::CreateIC(LPCTSTR lpszDriverName, LPCTSTR lpszDeviceName, LPCTSTR lpszOutput, const void* lpInitData) {
  return Attach(::CreateICW(lpszDriverName, lpszDeviceName, lpszOutput, static_cast<const DEVMODEW*>(lpInitData)));
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) { return Attach(::CreateCompatibleDC(qmv::mfc::Hdc(pDC))); }

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  return ::DeleteDC(Detach());
}

// Returns the wrapper of the object that was selected before, so the caller can select it back.
CGdiObject* PASCAL CDC::SelectGdiObject(HDC hDC, HGDIOBJ h) { return CGdiObject::FromHandle(::SelectObject(hDC, h)); }

CPoint CDC::SetBrushOrg(int x, int y) {
  // Receives the previous origin; zeroed, so a failed call yields (0, 0). The origin and position
  // members below follow the same pattern.
  POINT point{};
  ::SetBrushOrgEx(m_hDC, x, y, &point);
  return point;
}

CPoint CDC::GetViewportOrg() const {
  POINT point{};
  ::GetViewportOrgEx(m_hAttribDC, &point);
  return point;
}

CPoint CDC::SetViewportOrg(int x, int y) {
  POINT point{};
  ::SetViewportOrgEx(m_hDC, x, y, &point);
  return point;
}

CPoint CDC::OffsetViewportOrg(int nWidth, int nHeight) {
  POINT point{};
  ::OffsetViewportOrgEx(m_hDC, nWidth, nHeight, &point);
  return point;
}

CPoint CDC::GetWindowOrg() const {
  POINT point{};
  ::GetWindowOrgEx(m_hAttribDC, &point);
  return point;
}

CPoint CDC::SetWindowOrg(int x, int y) {
  POINT point{};
  ::SetWindowOrgEx(m_hDC, x, y, &point);
  return point;
}

CPoint CDC::OffsetWindowOrg(int nWidth, int nHeight) {
  POINT point{};
  ::OffsetWindowOrgEx(m_hDC, nWidth, nHeight, &point);
  return point;
}

CPoint CDC::GetCurrentPosition() const {
  POINT point{};
  ::GetCurrentPositionEx(m_hAttribDC, &point);
  return point;
}

CPoint CDC::MoveTo(int x, int y) {
  POINT point{};
  ::MoveToEx(m_hDC, x, y, &point);
  return point;
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr) {
  // An opaque, empty text run fills with the background colour and leaves
  // the selected brush alone.
  COLORREF old = ::SetBkColor(m_hDC, clr);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr) {
  RECT rect{x, y, x + cx, y + cy};
  FillSolidRect(&rect, clr);
}

void CDC::Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight) {
  Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, clrTopLeft,
             clrBottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight) {
  // The top and left lines stop one pixel short, leaving the top-right and bottom-left corners to
  // the other colour.
  FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
  FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
  // A width of -1 reaches back inside the rectangle: with x = 10 and cx = 20 it spans 30 to 29,
  // which is column 29, the last one. The bottom line does the same with its height.
  FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
  FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
}

CSize CDC::GetTextExtent(LPCTSTR lpszString, int nCount) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32W(m_hAttribDC, lpszString, nCount, &size);
  return size;
}

int CDC::GetTextFace(CString& rString) const {
  wchar_t face[LF_FACESIZE] = {};
  int n = ::GetTextFaceW(m_hAttribDC, LF_FACESIZE, face);
  rString = face;
  return n;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) {
  // pWnd is dereferenced directly and must not be null. If this throws, the destructor does not
  // run, so EndPaint is not called.
  if (!Attach(::BeginPaint(m_hWnd, &m_ps))) AfxThrowResourceException();
}

CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  // Leaves m_hDC null, so ~CDC does not call DeleteDC on a context that EndPaint has already given
  // back.
  Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(qmv::mfc::Hwnd(pWnd)) {
  if (!Attach(::GetDC(m_hWnd))) AfxThrowResourceException();
}

// Detach supplies the handle and empties the wrapper in one step, so ~CDC has nothing left to
// delete. m_hWnd is kept because the release must name the window the DC came from.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(qmv::mfc::Hwnd(pWnd)) {
  if (!Attach(::GetWindowDC(m_hWnd))) AfxThrowResourceException();
}

CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
