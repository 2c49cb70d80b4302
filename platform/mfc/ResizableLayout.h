// Anchored layout: each child keeps its distance from a point of its parent's
// client area given in percent of the area's size, one point for its
// top-left corner and one for its bottom-right. TOP_LEFT with BOTTOM_RIGHT
// stretches a control with its parent; BOTTOM_RIGHT alone moves it with the
// bottom-right corner.
#pragma once

#include <vector>

#include "platform/mfc/ResizableMsgSupport.h"
#include "platform/mfc/afxwin.h"

struct ANCHOR {
  int cx = 0;  // percent of the parent's width
  int cy = 0;  // percent of the parent's height
  constexpr ANCHOR() = default;
  constexpr ANCHOR(int x, int y) : cx(x), cy(y) {}
  constexpr bool operator==(const ANCHOR&) const = default;
};

inline constexpr ANCHOR TOP_LEFT(0, 0);
inline constexpr ANCHOR TOP_CENTER(50, 0);
inline constexpr ANCHOR TOP_RIGHT(100, 0);
inline constexpr ANCHOR MIDDLE_LEFT(0, 50);
inline constexpr ANCHOR MIDDLE_CENTER(50, 50);
inline constexpr ANCHOR MIDDLE_RIGHT(100, 50);
inline constexpr ANCHOR BOTTOM_LEFT(0, 100);
inline constexpr ANCHOR BOTTOM_CENTER(50, 100);
inline constexpr ANCHOR BOTTOM_RIGHT(100, 100);
// The bottom-right corner follows the same point as the top-left one: the
// control keeps its size.
inline constexpr ANCHOR NOANCHOR(-1, -1);

// One anchored child, or a callback slot that names its child at each layout.
struct LAYOUTINFO {
  HWND hWnd = nullptr;
  UINT_PTR nCallbackID = 0;
  CString sWndClass;
  ANCHOR anchorTL;
  SIZE marginTL{};
  ANCHOR anchorBR;
  SIZE marginBR{};
  RESIZEPROPERTIES properties{};
};

class CResizableLayout {
 public:
  virtual ~CResizableLayout() = default;

  // The window whose client area the children follow.
  virtual CWnd* GetResizableWnd() const = 0;
  // The area the anchors measure: the client rectangle unless overridden.
  virtual void GetTotalClientRect(LPRECT lpRect) const;

  void AddAnchor(HWND hWnd, ANCHOR anchorTL, ANCHOR anchorBR = NOANCHOR);
  void AddAnchor(UINT nID, ANCHOR anchorTL, ANCHOR anchorBR = NOANCHOR);
  // Every child not anchored yet.
  void AddAllOtherAnchors(ANCHOR anchorTL = TOP_LEFT, ANCHOR anchorBR = NOANCHOR);
  // A slot whose child and margins ArrangeLayoutCallback supplies at each layout.
  UINT_PTR AddAnchorCallback();
  BOOL RemoveAnchor(HWND hWnd);
  BOOL RemoveAnchor(UINT nID);
  void RemoveAllAnchors();
  int GetAnchorCount() const { return static_cast<int>(m_layout.size()); }
  BOOL HasAnchor(HWND hWnd) const;

  // Moves every anchored child to where its anchors put it now.
  void ArrangeLayout() const;
  // Where the child's anchors put it inside rectParent (client coordinates).
  BOOL GetAnchorPosition(HWND hWnd, const CRect& rectParent, CRect& rectChild) const;
  void CalcNewChildPosition(const LAYOUTINFO& layout, const CRect& rectParent, CRect& rectChild) const;

  // The client area less the children that paint their whole rectangle,
  // so that erasing the parent does not flicker under them.
  void GetClippingRegion(CRgn* pRegion) const;
  void ClipChildren(CDC* pDC, BOOL bUndo) const;

  // Makes a window resizable (a sizing border) keeping its client size.
  static void MakeResizable(CWnd* pWnd);

 protected:
  // Called for callback slots: set layout.hWnd, the anchors and margins;
  // FALSE skips the slot this time.
  virtual BOOL ArrangeLayoutCallback(LAYOUTINFO& layout) const;
  virtual BOOL LikesClipping(const LAYOUTINFO& layout) const;
  virtual BOOL NeedsRefresh(const LAYOUTINFO& layout, const CRect& rectOld, const CRect& rectNew) const;
  void InitResizeProperties(LAYOUTINFO& layout) const;
  // The margins of a child at anchors in the current client area.
  void SetMargins(LAYOUTINFO& layout, const CRect& rectChild, const CRect& rectParent) const;

 private:
  std::vector<LAYOUTINFO> m_layout;
  UINT_PTR m_nNextCallbackID = 1;
};
