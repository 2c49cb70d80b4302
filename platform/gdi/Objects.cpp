// Stock objects, brushes and pens, and the calls common to every object kind:
// SelectObject, DeleteObject, GetObjectW, GetObjectType, GetCurrentObject.
#include "platform/gdi/Objects.h"

#include <array>
#include <cstring>
#include <mutex>

namespace qmv::platform::gdi {

// GetObjectW's answer for a brush. A null buffer asks only for the size, and a buffer that is too
// short gets 0 with nothing written.
int BrushObject::Describe(int size, void* buffer) const {
  if (!buffer) return sizeof(LOGBRUSH);
  if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
  LOGBRUSH out = log;
  // The DC_BRUSH object is shared by the DCs and no DC is known here, so it reports white rather
  // than a DC's dcBrushColor.
  if (dcBrush) out.lbColor = RGB(255, 255, 255);
  std::memcpy(buffer, &out, sizeof out);
  return sizeof(LOGBRUSH);
}

int PenObject::Describe(int size, void* buffer) const {
  if (extended) {
    // Counted from the offset of elpStyleEntry because the struct already declares one entry.
    // Three user styles need that offset plus 12 bytes, and none need the offset alone.
    int needed = static_cast<int>(offsetof(EXTLOGPEN, elpStyleEntry) + sizeof(DWORD) * userStyle.size());
    if (!buffer) return needed;
    if (size < needed) return 0;
    EXTLOGPEN pen{};
    pen.elpPenStyle = style;
    pen.elpWidth = static_cast<DWORD>(width);
    pen.elpBrushStyle = brush.lbStyle;
    pen.elpColor = brush.lbColor;
    pen.elpHatch = brush.lbHatch;
    pen.elpNumEntries = static_cast<DWORD>(userStyle.size());
    // Only the fixed head is copied. Copying the whole struct would write past `needed` when there
    // are no style entries.
    std::memcpy(buffer, &pen, offsetof(EXTLOGPEN, elpStyleEntry));
    if (!userStyle.empty()) {
      std::memcpy(static_cast<std::uint8_t*>(buffer) + offsetof(EXTLOGPEN, elpStyleEntry), userStyle.data(),
                  sizeof(DWORD) * userStyle.size());
    }
    return needed;
  }
  if (!buffer) return sizeof(LOGPEN);
  if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
  // LOGPEN keeps the width in the x of a POINT. DC_PEN reports black, as no DC is known here.
  LOGPEN pen{style, POINT{width, 0}, dcPen ? RGB(0, 0, 0) : color};
  std::memcpy(buffer, &pen, sizeof pen);
  return sizeof(LOGPEN);
}

namespace {

// The 8 x 8 hatch patterns, one byte per row, the leftmost pixel in the top bit.
constexpr std::uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00},  // HS_HORIZONTAL
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x10, 0x10, 0x10, 0xFF, 0x10, 0x10, 0x10, 0x10},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// Indices that StockObject doesn't fill, 9 and 15 (DEFAULT_PALETTE), stay null and so read as
// invalid.
struct StockTable {
  std::once_flag once;
  std::array<HGDIOBJ, 21> objects{};  // the documented indices, then the default bitmap
};

// The table is never freed, so static destructors running at exit can still use it.
StockTable& Stock() {
  static auto* table = new StockTable;
  return *table;
}

// The stock flag makes DeleteObject report success without removing the object, and lets a stock
// bitmap be in several memory DCs at once.
HGDIOBJ MakeStock(std::shared_ptr<GdiObject> object) {
  object->stock = true;
  return InsertObject(std::move(object));
}

// With `dc` set, BrushPaint ignores `color` and takes the DC's dcBrushColor.
HGDIOBJ StockBrush(UINT style, COLORREF color, bool dc = false) {
  auto brush = std::make_shared<BrushObject>();
  brush->log = LOGBRUSH{style, color, 0};
  brush->dcBrush = dc;
  return MakeStock(brush);
}

HGDIOBJ StockPen(UINT style, COLORREF color, bool dc = false) {
  auto pen = std::make_shared<PenObject>();
  pen->style = style;
  pen->width = 1;
  pen->color = color;
  pen->dcPen = dc;
  return MakeStock(pen);
}

}  // namespace

HGDIOBJ StockObject(int index) {
  auto& table = Stock();
  // Threads that arrive during the first call wait here until the table is full. Nothing run
  // inside may call StockObject, since entering the same once_flag again would deadlock.
  std::call_once(table.once, [&] {
    auto& o = table.objects;
    o[WHITE_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255));
    o[LTGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(192, 192, 192));
    o[GRAY_BRUSH] = StockBrush(BS_SOLID, RGB(128, 128, 128));
    o[DKGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(64, 64, 64));
    o[BLACK_BRUSH] = StockBrush(BS_SOLID, RGB(0, 0, 0));
    o[NULL_BRUSH] = StockBrush(BS_NULL, 0);
    o[WHITE_PEN] = StockPen(PS_SOLID, RGB(255, 255, 255));
    o[BLACK_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
    o[NULL_PEN] = StockPen(PS_NULL, 0);
    o[DC_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255), true);
    o[DC_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0), true);
    for (int font : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT,
                     SYSTEM_FIXED_FONT, DEFAULT_GUI_FONT}) {
      o[static_cast<std::size_t>(font)] = MakeStockFont(font);
    }
    auto bitmap = BitmapObject::Create(1, 1, 1, false, true);
    o[20] = MakeStock(bitmap);
  });
  // Slot 20 is reached only through -1. Asking for 20 directly fails the range check below, as
  // DC_PEN is 19.
  if (index == -1) return table.objects[20];
  if (index < 0 || index > DC_PEN) return nullptr;
  return table.objects[static_cast<std::size_t>(index)];
}

// Builds a brush without giving it a handle, so that ExtCreatePen and PenPaint can use one for a
// moment. CreateBrushIndirect adds the handle.
std::shared_ptr<BrushObject> MakeBrush(const LOGBRUSH& log) {
  auto brush = std::make_shared<BrushObject>();
  brush->log = log;
  switch (log.lbStyle) {
    case BS_SOLID:
    case BS_NULL:
      // lbHatch means nothing for these styles. Clearing it keeps a caller's leftover value out of
      // what Describe returns.
      brush->log.lbHatch = 0;
      break;
    case BS_HATCHED: {
      // lbHatch is unsigned, so a negative hatch given to CreateHatchBrush arrives as a huge value
      // and fails here too, before it can index kHatches.
      if (log.lbHatch > HS_DIAGCROSS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      brush->monoPattern = true;
      for (int y = 0; y < 8; ++y) {
        // Row 1 of HS_FDIAGONAL is 0x40. At x = 1 it is shifted right by 6, which gives 1, so
        // pattern[9] is set.
        for (int x = 0; x < 8; ++x) brush->pattern[y * 8 + x] = (kHatches[log.lbHatch][y] >> (7 - x)) & 1;
      }
      break;
    }
    case BS_PATTERN: {
      auto bitmap = LookupAs<BitmapObject>(reinterpret_cast<HGDIOBJ>(log.lbHatch));
      if (!bitmap) return nullptr;
      brush->patternBitmap = reinterpret_cast<HBITMAP>(log.lbHatch);
      // A 1-bit DIB has colours of its own and is converted like a colour bitmap. Only a device
      // bitmap waits for the DC's colours.
      brush->monoPattern = bitmap->bpp == 1 && !bitmap->dib;
      PixelView view = bitmap->View();
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // The modulo repeats a bitmap smaller than 8 x 8: with width 3, x = 7 reads column 1. Of
          // a larger one only the top-left 8 x 8 pixels count.
          std::uint32_t v = view.Get(x % view.width, y % view.height);
          // The pixels are copied, so drawing into the bitmap later doesn't change the brush.
          brush->pattern[y * 8 + x] = brush->monoPattern ? v : view.ToRgb(v) & 0x00FFFFFF;
        }
      }
      brush->log.lbColor = 0;
      break;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
  return brush;
}

// Colours are looked up at each use, so a change of text, background or DC brush colour shows
// without a new brush.
Paint DcObject::BrushPaint(const BrushObject& brush) const {
  Paint paint;
  PixelView view = Target();
  // brushOrg is relative to the DC origin. Adding the origin keeps the pattern in step with the
  // drawing when the DC moves on its surface.
  paint.originX = state.brushOrg.x + origin.x;
  paint.originY = state.brushOrg.y + origin.y;
  switch (brush.log.lbStyle) {
    case BS_NULL:
      paint.none = true;
      return paint;
    case BS_SOLID:
      paint.color = ColorToPixel(brush.dcBrush ? state.dcBrushColor : brush.log.lbColor);
      return paint;
    case BS_HATCHED: {
      paint.solid = false;
      std::uint32_t fore = ColorToPixel(brush.log.lbColor), back = ColorToPixel(state.bkColor);
      paint.mask = 0;
      for (int i = 0; i < 64; ++i) {
        paint.pattern[i] = brush.pattern[i] ? fore : back;
        // A mask bit marks a pixel to paint. In transparent mode HS_HORIZONTAL sets bits 24 to 31
        // only, its row 3, and the gaps keep what was there.
        if (brush.pattern[i] || state.bkMode == OPAQUE) paint.mask |= 1ull << i;
      }
      return paint;
    }
    default: {
      paint.solid = false;
      for (int i = 0; i < 64; ++i) {
        // A monochrome pattern draws its 0 bits in the text colour, 1 bits in the background colour.
        paint.pattern[i] =
            brush.monoPattern ? ColorToPixel(brush.pattern[i] ? state.bkColor : state.textColor) : brush.pattern[i];
      }
      return paint;
    }
  }
  (void)view;
}

Paint DcObject::BrushPaint() const {
  if (!state.brushObject) {
    Paint none;
    none.none = true;
    return none;
  }
  return BrushPaint(*state.brushObject);
}

// The style word also carries type, caps and joins, so it is masked before each comparison.
Paint DcObject::PenPaint() const {
  Paint paint;
  const PenObject* pen = state.penObject.get();
  if (!pen || (pen->style & PS_STYLE_MASK) == PS_NULL) {
    paint.none = true;
    return paint;
  }
  if (pen->extended && (pen->style & PS_TYPE_MASK) == PS_GEOMETRIC) {
    // A geometric pen paints with its brush, rebuilt here on each use. If that gives null, the
    // pen's plain colour below is used.
    auto brush = MakeBrush(pen->brush);
    if (brush) return BrushPaint(*brush);
  }
  paint.color = ColorToPixel(pen->dcPen ? state.dcPenColor : pen->color);
  return paint;
}

}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

HGDIOBJ GetStockObject(int index) {
  // Negative indices stop here because StockObject would answer -1 with the internal default
  // bitmap.
  HGDIOBJ object = (index >= 0) ? StockObject(index) : nullptr;
  if (!object) SetLastError(ERROR_INVALID_PARAMETER);
  return object;
}

// The other brush calls come through here, so MakeBrush checks the arguments for them all.
HBRUSH CreateBrushIndirect(const LOGBRUSH* log) {
  if (!log) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto brush = MakeBrush(*log);
  return brush ? static_cast<HBRUSH>(InsertObject(brush)) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH log{BS_SOLID, color, 0};
  return CreateBrushIndirect(&log);
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH log{BS_HATCHED, color, static_cast<ULONG_PTR>(hatch)};
  return CreateBrushIndirect(&log);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  // The bitmap handle travels in lbHatch, where MakeBrush reads it back.
  LOGBRUSH log{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(bitmap)};
  return CreateBrushIndirect(&log);
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto pen = std::make_shared<PenObject>();
  pen->style = static_cast<UINT>(style);
  // Clamped before the test below reads it. A PS_DOT pen of width 3 is stored as PS_SOLID, and
  // GetObjectW reports it so.
  pen->width = width < 0 ? 0 : width;
  // Styled (dashed, dotted) cosmetic pens wider than one pixel draw solid.
  if (pen->width > 1 && style >= PS_DASH && style <= PS_DASHDOTDOT) pen->style = PS_SOLID;
  pen->color = color;
  return static_cast<HPEN>(InsertObject(pen));
}

HPEN CreatePenIndirect(const LOGPEN* log) {
  if (!log) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only the x of lopnWidth is the width; y is ignored.
  return CreatePen(static_cast<int>(log->lopnStyle), log->lopnWidth.x, log->lopnColor);
}

HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD styleCount, const DWORD* styles) {
  // Style entries must come with PS_USERSTYLE and only with it: PS_USERSTYLE with no entries
  // fails, and so does PS_SOLID with two. Cosmetic pens must be exactly 1 wide.
  if (!brush || ((style & PS_STYLE_MASK) == PS_USERSTYLE) != (styleCount > 0) || styleCount > 16 ||
      (styleCount && !styles) || ((style & PS_TYPE_MASK) == PS_COSMETIC && width != 1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A trial build, thrown away at once, that refuses a bad hatch or bitmap now rather than when
  // the pen draws.
  if (brush->lbStyle != BS_SOLID && brush->lbStyle != BS_NULL && !MakeBrush(*brush)) return nullptr;
  auto pen = std::make_shared<PenObject>();
  pen->extended = true;
  pen->style = style;
  pen->width = static_cast<int>(width);
  pen->color = brush->lbColor;
  pen->brush = *brush;
  // A null brush makes a null pen. The type, cap and join bits stay, and PenPaint then draws
  // nothing.
  if (brush->lbStyle == BS_NULL) pen->style = (style & ~PS_STYLE_MASK) | PS_NULL;
  // With no entries `styles` may be null, and the range is then empty.
  pen->userStyle.assign(styles, styles + styleCount);
  return static_cast<HPEN>(InsertObject(pen));
}

DWORD GetObjectType(HGDIOBJ handle) {
  auto object = LookupObject(handle);
  return object ? object->Type() : 0;
}

int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
  auto object = LookupObject(handle);
  if (!object) return 0;
  // A negative size is refused even when a null buffer asks only for the size.
  if (size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return object->Describe(size, buffer);
}

// A DC has one pen slot, so both pen types return it whichever kind is selected. OBJ_PAL gives
// null without setting an error.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  auto dc = LookupDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
      return dc->state.pen;
    case OBJ_BRUSH:
      return dc->state.brush;
    case OBJ_FONT:
      return dc->state.font;
    case OBJ_BITMAP:
      return dc->state.bitmap;
    case OBJ_PAL:
      return nullptr;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// Returns the handle that was selected before, except for a region, where the result is
// SelectClipRgn's code cast to a handle.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
  auto dc = LookupDc(hdc);
  if (!dc) return nullptr;
  auto object = LookupObject(handle);
  if (!object) return nullptr;
  // Moves the selection count that DeleteObject checks from the old object to the new one.
  // Selecting the same object again takes one off and adds one, so the count holds.
  auto swap = [&](HGDIOBJ& current, auto& currentObject, auto typed) -> HGDIOBJ {
    HGDIOBJ previous = current;
    if (currentObject) currentObject->selected -= 1;
    typed->selected += 1;
    current = handle;
    currentObject = typed;
    return previous;
  };
  switch (object->Type()) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
      return swap(dc->state.pen, dc->state.penObject, std::static_pointer_cast<PenObject>(object));
    case OBJ_BRUSH:
      return swap(dc->state.brush, dc->state.brushObject, std::static_pointer_cast<BrushObject>(object));
    case OBJ_FONT:
      return swap(dc->state.font, dc->state.fontObject, object);
    case OBJ_BITMAP: {
      auto bitmap = std::static_pointer_cast<BitmapObject>(object);
      // Bitmaps go only into memory DCs, and into one at a time. Choosing the bitmap this DC
      // already holds is allowed.
      if (dc->kind != DcObject::Kind::Memory || (bitmap->selectedInto && bitmap->selectedInto != dc.get())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
      }
      // The old owner is cleared before the new one is set. In the other order, selecting the same
      // bitmap again would leave it without an owner.
      if (dc->state.bitmapObject && dc->state.bitmapObject->selectedInto == dc.get()) {
        dc->state.bitmapObject->selectedInto = nullptr;
      }
      HGDIOBJ previous = swap(dc->state.bitmap, dc->state.bitmapObject, bitmap);
      if (!bitmap->stock) bitmap->selectedInto = dc.get();
      // The effective clip includes the target's bounds, which change with the bitmap.
      dc->InvalidateClip();
      return previous;
    }
    case OBJ_REGION:
      return reinterpret_cast<HGDIOBJ>(static_cast<LONG_PTR>(SelectClipRgn(hdc, static_cast<HRGN>(handle))));
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ handle) {
  auto object = LookupObject(handle);
  if (!object) return FALSE;
  // Deleting a stock object succeeds but does nothing, so its handle stays usable.
  if (object->stock) return TRUE;
  DWORD type = object->Type();
  if (type == OBJ_DC || type == OBJ_MEMDC) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // An object still selected stays alive; the call fails without setting an error.
  if (object->selected > 0) return FALSE;
  return RemoveObject(handle) ? TRUE : FALSE;
}
