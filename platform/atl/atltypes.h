// ATL's point, size and rectangle classes over POINT, SIZE and RECT. Header
// only: the arithmetic follows user32's rectangle functions (an empty
// rectangle has no width or no height; an intersection or union that is empty
// comes back as all zeros).
#pragma once

#include "platform/base/types.h"

// CPoint's operators name these as return types before either class is defined. The bodies that
// need the complete types stand at the end of the header.
class CSize;
class CRect;

// Adds no data and no virtual functions to POINT. CRect::TopLeft and BottomRight view pairs of
// edges as a CPoint, so a member added here would break them.
class CPoint : public tagPOINT {
 public:
  CPoint() noexcept : tagPOINT{0, 0} {}
  CPoint(int initX, int initY) noexcept : tagPOINT{initX, initY} {}
  CPoint(POINT initPt) noexcept : tagPOINT(initPt) {}
  CPoint(SIZE initSize) noexcept : tagPOINT{initSize.cx, initSize.cy} {}
  // From a message's packed coordinates: x in the low word, y in the high
  // word, both signed.
  explicit CPoint(LPARAM dwPoint) noexcept
      : tagPOINT{static_cast<short>(dwPoint & 0xFFFF), static_cast<short>((dwPoint >> 16) & 0xFFFF)} {}

  void Offset(int xOffset, int yOffset) noexcept {
    x += xOffset;
    y += yOffset;
  }
  void Offset(POINT point) noexcept { Offset(point.x, point.y); }
  void Offset(SIZE size) noexcept { Offset(size.cx, size.cy); }
  void SetPoint(int X, int Y) noexcept {
    x = X;
    y = Y;
  }

  bool operator==(POINT point) const noexcept { return x == point.x && y == point.y; }
  bool operator!=(POINT point) const noexcept { return !(*this == point); }
  void operator+=(SIZE size) noexcept { Offset(size); }
  // Subtraction goes through Offset with both parts negated, so moving a point in place has a
  // single implementation.
  void operator-=(SIZE size) noexcept { Offset(-size.cx, -size.cy); }
  void operator+=(POINT point) noexcept { Offset(point); }
  void operator-=(POINT point) noexcept { Offset(-point.x, -point.y); }
  CPoint operator+(SIZE size) const noexcept { return CPoint(x + size.cx, y + size.cy); }
  CPoint operator+(POINT point) const noexcept { return CPoint(x + point.x, y + point.y); }
  // The difference of two points is a size, while a point less a size is again a point. The
  // argument's type picks the overload.
  inline CSize operator-(POINT point) const noexcept;
  CPoint operator-(SIZE size) const noexcept { return CPoint(x - size.cx, y - size.cy); }
  CPoint operator-() const noexcept { return CPoint(-x, -y); }
  inline CRect operator+(const RECT* rect) const noexcept;
  inline CRect operator-(const RECT* rect) const noexcept;
};

// A width and height pair with no rule on sign: differences and negation can leave either part
// negative.
class CSize : public tagSIZE {
 public:
  CSize() noexcept : tagSIZE{0, 0} {}
  CSize(int initCX, int initCY) noexcept : tagSIZE{initCX, initCY} {}
  CSize(SIZE initSize) noexcept : tagSIZE(initSize) {}
  CSize(POINT initPt) noexcept : tagSIZE{initPt.x, initPt.y} {}
  // Width in the low word and height in the high word, each sign-extended: 0xFFFF0005 gives cx 5
  // and cy -1. It is explicit so that a plain number does not turn into a size unasked.
  explicit CSize(DWORD dwSize) noexcept
      : tagSIZE{static_cast<short>(dwSize & 0xFFFF), static_cast<short>((dwSize >> 16) & 0xFFFF)} {}

  void SetSize(int CX, int CY) noexcept {
    cx = CX;
    cy = CY;
  }
  bool operator==(SIZE size) const noexcept { return cx == size.cx && cy == size.cy; }
  bool operator!=(SIZE size) const noexcept { return !(*this == size); }
  void operator+=(SIZE size) noexcept {
    cx += size.cx;
    cy += size.cy;
  }
  void operator-=(SIZE size) noexcept {
    cx -= size.cx;
    cy -= size.cy;
  }
  CSize operator+(SIZE size) const noexcept { return CSize(cx + size.cx, cy + size.cy); }
  CSize operator-(SIZE size) const noexcept { return CSize(cx - size.cx, cy - size.cy); }
  CSize operator-() const noexcept { return CSize(-cx, -cy); }
  CPoint operator+(POINT point) const noexcept { return CPoint(cx + point.x, cy + point.y); }
  CPoint operator-(POINT point) const noexcept { return CPoint(cx - point.x, cy - point.y); }
  inline CRect operator+(const RECT* rect) const noexcept;
  inline CRect operator-(const RECT* rect) const noexcept;
};

// Edges are stored as given, never reordered, so a rectangle may be reversed with left beyond
// right. The right and bottom edges lie just outside the area. Emptiness, hit tests, intersection
// and union expect ordered edges, so call NormalizeRect first when corners can come in either
// order.
class CRect : public tagRECT {
 public:
  CRect() noexcept : tagRECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) noexcept : tagRECT{l, t, r, b} {}
  CRect(const RECT& srcRect) noexcept : tagRECT(srcRect) {}
  // The pointer is read at once and must not be null.
  CRect(LPCRECT lpSrcRect) noexcept : tagRECT(*lpSrcRect) {}
  // The far edges are position plus size: point (10, 20) with size (30, 40) gives 10, 20, 40, 60.
  CRect(POINT point, SIZE size) noexcept : tagRECT{point.x, point.y, point.x + size.cx, point.y + size.cy} {}
  CRect(POINT topLeft, POINT bottomRight) noexcept : tagRECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

  // Negative when the edges are reversed.
  int Width() const noexcept { return right - left; }
  int Height() const noexcept { return bottom - top; }
  CSize Size() const noexcept { return CSize(Width(), Height()); }
  // Views left and top in place as a CPoint, so writing through the reference moves that corner of
  // this rectangle. It depends on RECT's order of left, top, right, bottom.
  CPoint& TopLeft() noexcept { return *reinterpret_cast<CPoint*>(this); }
  // One CPoint further on lie right and bottom.
  CPoint& BottomRight() noexcept { return *(reinterpret_cast<CPoint*>(this) + 1); }
  const CPoint& TopLeft() const noexcept { return *reinterpret_cast<const CPoint*>(this); }
  const CPoint& BottomRight() const noexcept { return *(reinterpret_cast<const CPoint*>(this) + 1); }
  // Halves truncate toward zero: edges 0 and 5 give 2, edges -3 and 0 give -1.
  CPoint CenterPoint() const noexcept { return CPoint((left + right) / 2, (top + bottom) / 2); }
  void SwapLeftRight() noexcept { SwapLeftRight(this); }
  static void SwapLeftRight(LPRECT rect) noexcept {
    LONG temp = rect->left;
    rect->left = rect->right;
    rect->right = temp;
  }

  // Lets a CRect be passed where a RECT pointer is wanted. The callee works on this object itself,
  // so the pointer is good only as long as the rectangle lives.
  operator LPRECT() noexcept { return this; }
  operator LPCRECT() const noexcept { return this; }

  // Reversed edges count as empty too. 5, 5, 5, 5 is empty but not null, as IsRectNull wants four
  // zeros.
  BOOL IsRectEmpty() const noexcept { return left >= right || top >= bottom; }
  BOOL IsRectNull() const noexcept { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  BOOL PtInRect(POINT point) const noexcept {
    // Left and top are inside, right and bottom are not, so a point on the border shared by two
    // adjoining rectangles belongs to just one. Nothing is inside a reversed rectangle.
    return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
  }

  void SetRect(int x1, int y1, int x2, int y2) noexcept {
    left = x1;
    top = y1;
    right = x2;
    bottom = y2;
  }
  void SetRect(POINT topLeft, POINT bottomRight) noexcept {
    SetRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
  }
  void SetRectEmpty() noexcept { SetRect(0, 0, 0, 0); }
  // The cast selects RECT's plain assignment. Assigning to *this directly would call the operator=
  // below, which calls CopyRect again without end.
  void CopyRect(LPCRECT src) noexcept { *static_cast<RECT*>(this) = *src; }
  // Compares edges, not areas: two empty rectangles at different places are unequal.
  BOOL EqualRect(LPCRECT rect) const noexcept {
    return left == rect->left && top == rect->top && right == rect->right && bottom == rect->bottom;
  }

  // Both sides move, so the width grows by twice x: 10, 10, 20, 20 inflated by (2, 3) becomes 8,
  // 7, 22, 23. Negative amounts shrink, with no stop at zero, and can reverse the edges.
  void InflateRect(int x, int y) noexcept {
    left -= x;
    top -= y;
    right += x;
    bottom += y;
  }
  void InflateRect(SIZE size) noexcept { InflateRect(size.cx, size.cy); }
  // The argument is read as four margins, one for each side, not as an area.
  void InflateRect(LPCRECT rect) noexcept {
    left -= rect->left;
    top -= rect->top;
    right += rect->right;
    bottom += rect->bottom;
  }
  void InflateRect(int l, int t, int r, int b) noexcept {
    left -= l;
    top -= t;
    right += r;
    bottom += b;
  }
  void DeflateRect(int x, int y) noexcept { InflateRect(-x, -y); }
  void DeflateRect(SIZE size) noexcept { InflateRect(-size.cx, -size.cy); }
  void DeflateRect(LPCRECT rect) noexcept {
    left += rect->left;
    top += rect->top;
    right -= rect->right;
    bottom -= rect->bottom;
  }
  void DeflateRect(int l, int t, int r, int b) noexcept { InflateRect(-l, -t, -r, -b); }

  void OffsetRect(int x, int y) noexcept {
    left += x;
    right += x;
    top += y;
    bottom += y;
  }
  void OffsetRect(POINT point) noexcept { OffsetRect(point.x, point.y); }
  void OffsetRect(SIZE size) noexcept { OffsetRect(size.cx, size.cy); }
  void MoveToX(int x) noexcept {
    // The right edge has to come first, because Width still needs the old left. Moving 10..30 to 5
    // sets right to 25, then left to 5.
    right = Width() + x;
    left = x;
  }
  void MoveToY(int y) noexcept {
    // Same order as MoveToX: Height reads the old top.
    bottom = Height() + y;
    top = y;
  }
  void MoveToXY(int x, int y) noexcept {
    MoveToX(x);
    MoveToY(y);
  }
  void MoveToXY(POINT point) noexcept { MoveToXY(point.x, point.y); }
  // Each axis is put in order by itself: 30, 5, 10, 20 becomes 10, 5, 30, 20.
  void NormalizeRect() noexcept {
    if (left > right) SwapLeftRight();
    if (top > bottom) {
      LONG temp = top;
      top = bottom;
      bottom = temp;
    }
  }

  BOOL IntersectRect(LPCRECT a, LPCRECT b) noexcept {
    // Takes the inner edge on each side: 0, 0, 10, 10 with 5, 5, 20, 20 gives 5, 5, 10, 10.
    // Rectangles that only touch give equal edges and count as empty. Building the result apart
    // lets a or b be this rectangle.
    CRect result(a->left > b->left ? a->left : b->left, a->top > b->top ? a->top : b->top,
                 a->right < b->right ? a->right : b->right, a->bottom < b->bottom ? a->bottom : b->bottom);
    if (result.IsRectEmpty()) {
      SetRectEmpty();
      return FALSE;
    }
    *this = result;
    return TRUE;
  }
  BOOL UnionRect(LPCRECT a, LPCRECT b) noexcept {
    const bool emptyA = a->left >= a->right || a->top >= a->bottom;
    const bool emptyB = b->left >= b->right || b->top >= b->bottom;
    if (emptyA && emptyB) {
      SetRectEmpty();
      return FALSE;
    }
    // An empty operand is left out, or its edges would stretch the union, for instance to the
    // origin for an all-zero rectangle.
    if (emptyA) {
      CopyRect(b);
    } else if (emptyB) {
      CopyRect(a);
    } else {
      // The smallest rectangle around both, which may cover area in neither: 0, 0, 10, 10 with 20,
      // 5, 30, 15 gives 0, 0, 30, 15.
      SetRect(a->left < b->left ? a->left : b->left, a->top < b->top ? a->top : b->top,
              a->right > b->right ? a->right : b->right, a->bottom > b->bottom ? a->bottom : b->bottom);
    }
    return TRUE;
  }
  // a less b: only when b covers a whole side of a does a shrink.
  BOOL SubtractRect(LPCRECT a, LPCRECT b) noexcept {
    CRect result(a);
    if (result.IsRectEmpty()) {
      SetRectEmpty();
      return FALSE;
    }
    CRect cut;
    // Comparing a with the overlap rather than with b itself lets b reach past a's edges. Without
    // any overlap the result is a unchanged.
    if (cut.IntersectRect(a, b)) {
      // The overlap spans a's full width, so a strip can come off the top or bottom: 0, 0, 10, 10
      // less -5, -5, 20, 4 leaves 0, 4, 10, 10. A strip across the middle changes nothing, since
      // two pieces would remain.
      if (cut.left == result.left && cut.right == result.right) {
        if (cut.top == result.top) {
          result.top = cut.bottom;
        } else if (cut.bottom == result.bottom) {
          result.bottom = cut.top;
        }
      } else if (cut.top == result.top && cut.bottom == result.bottom) {
        if (cut.left == result.left) {
          result.left = cut.right;
        } else if (cut.right == result.right) {
          result.right = cut.left;
        }
      }
    }
    // Reached with an empty result when b covers all of a: top has then been moved down to bottom.
    if (result.IsRectEmpty()) {
      SetRectEmpty();
      return FALSE;
    }
    *this = result;
    return TRUE;
  }

  CRect MulDiv(int multiplier, int divisor) const noexcept {
    // Each edge as MulDiv scales it: rounded half away from zero, -1 for a
    // zero divisor.
    auto scale = [&](LONG v) -> LONG {
      if (divisor == 0) return -1;
      // The product is taken in 64 bits, as two 32-bit factors can overflow 32.
      long long product = static_cast<long long>(v) * multiplier;
      long long magnitude = product < 0 ? -product : product;
      long long div = divisor < 0 ? -static_cast<long long>(divisor) : divisor;
      // Adding half the divisor to the magnitude rounds halves away from zero: 5 * 1 / 2 gives (5
      // + 1) / 2 = 3, and -5 gives -3 once the sign is put back.
      long long quotient = (magnitude + div / 2) / div;
      return static_cast<LONG>(((product < 0) != (divisor < 0)) ? -quotient : quotient);
    };
    // Edges are rounded separately, so a small rectangle can vanish: edges 1 and 2 scaled by 1/2
    // both become 1.
    return CRect(scale(left), scale(top), scale(right), scale(bottom));
  }

  CRect& operator=(const RECT& src) noexcept {
    CopyRect(&src);
    return *this;
  }
  bool operator==(const RECT& rect) const noexcept { return EqualRect(&rect); }
  bool operator!=(const RECT& rect) const noexcept { return !EqualRect(&rect); }
  // The operand's type decides what += and -= do: a point or a size moves the rectangle, while a
  // rectangle pointer grows or shrinks it by margins.
  void operator+=(POINT point) noexcept { OffsetRect(point); }
  void operator+=(SIZE size) noexcept { OffsetRect(size); }
  void operator+=(LPCRECT rect) noexcept { InflateRect(rect); }
  void operator-=(POINT point) noexcept { OffsetRect(-point.x, -point.y); }
  void operator-=(SIZE size) noexcept { OffsetRect(-size.cx, -size.cy); }
  void operator-=(LPCRECT rect) noexcept { DeflateRect(rect); }
  // The BOOL result is dropped, so test IsRectEmpty afterwards to learn whether anything was left.
  void operator&=(const RECT& rect) noexcept {
    CRect a(*this);
    IntersectRect(&a, &rect);
  }
  // An empty left side is simply replaced, so a bounding box can be gathered starting from a
  // default CRect: 0, 0, 0, 0 joined with 5, 5, 9, 9 gives 5, 5, 9, 9.
  void operator|=(const RECT& rect) noexcept {
    CRect a(*this);
    UnionRect(&a, &rect);
  }
  CRect operator+(POINT point) const noexcept {
    CRect rect(*this);
    rect.OffsetRect(point);
    return rect;
  }
  CRect operator-(POINT point) const noexcept {
    CRect rect(*this);
    rect.OffsetRect(-point.x, -point.y);
    return rect;
  }
  CRect operator+(LPCRECT lpRect) const noexcept {
    CRect rect(*this);
    rect.InflateRect(lpRect);
    return rect;
  }
  CRect operator+(SIZE size) const noexcept {
    CRect rect(*this);
    rect.OffsetRect(size);
    return rect;
  }
  CRect operator-(SIZE size) const noexcept {
    CRect rect(*this);
    rect.OffsetRect(-size.cx, -size.cy);
    return rect;
  }
  CRect operator-(LPCRECT lpRect) const noexcept {
    CRect rect(*this);
    rect.DeflateRect(lpRect);
    return rect;
  }
  CRect operator&(const RECT& rect2) const noexcept {
    CRect rect;
    rect.IntersectRect(this, &rect2);
    return rect;
  }
  CRect operator|(const RECT& rect2) const noexcept {
    CRect rect;
    rect.UnionRect(this, &rect2);
    return rect;
  }
};

// Defined down here because the bodies need CSize and CRect complete.
inline CSize CPoint::operator-(POINT point) const noexcept { return CSize(x - point.x, y - point.y); }
inline CRect CPoint::operator+(const RECT* rect) const noexcept { return CRect(rect) + *this; }
// Despite the order of the operands, this moves a copy of the rectangle back by the point: (2, 3)
// less 10, 10, 20, 20 gives 8, 7, 18, 17.
inline CRect CPoint::operator-(const RECT* rect) const noexcept { return CRect(rect) - *this; }
inline CRect CSize::operator+(const RECT* rect) const noexcept { return CRect(rect) + *this; }
inline CRect CSize::operator-(const RECT* rect) const noexcept { return CRect(rect) - *this; }
