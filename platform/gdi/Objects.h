// The GDI object kinds behind the handles: bitmaps, brushes, pens and device
// contexts with their drawing state.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/gdi/Raster.h"
#include "platform/gdi/surface.h"

namespace qmv::platform::gdi {

class DcObject;

class BitmapObject : public GdiObject {
 public:
  DWORD Type() const override { return OBJ_BITMAP; }
  int Describe(int size, void* buffer) const override;

  // A bitmap of `bpp` (1, 8, 16, 24 or 32) bits per pixel, zeroed; null when
  // too large.
  static std::shared_ptr<BitmapObject> Create(int width, int height, int bpp, bool dib, bool topDown);

  PixelView View() const;
  std::uint8_t* MemoryBits() const;  // first row in memory order (the bottom row of a bottom-up DIB)

  int width = 0;
  int height = 0;
  int bpp = 32;
  int stride = 0;  // bytes per row in memory, DWORD-aligned
  bool dib = false;
  bool topDown = true;
  std::uint32_t palette[2] = {0x000000, 0xFFFFFF};
  // 8 bpp: the colour table (0x00RRGGBB) and the entries it has.
  std::array<std::uint32_t, 256> colorTable{};
  int colorCount = 0;
  bool rgb565 = false;                    // 16 bpp: 5-6-5 rather than 5-5-5
  BITMAPINFOHEADER header{};              // as given to CreateDIBSection
  std::shared_ptr<Surface> surface;       // the storage of 32-bpp top-down bitmaps
  std::shared_ptr<std::uint8_t> storage;  // the storage of the others
  // The memory DC holding the bitmap selected (a bitmap is in one DC at most).
  DcObject* selectedInto = nullptr;
};

// What a BITMAPINFO says of the pixels it describes: the colour table of an
// 8-bit DIB and the channel layout of a 16-bit one.
struct DibFormat {
  std::array<std::uint32_t, 256> colors{};  // 0x00RRGGBB
  int colorCount = 0;
  bool rgb565 = false;
};
// True for the DIBs the layer draws: 1, 8, 24 or 32 bits BI_RGB; 16 bits BI_RGB
// (5-5-5) or BI_BITFIELDS with the 5-5-5 or 5-6-5 masks; 32 bits BI_BITFIELDS
// with the 8-8-8 masks. An 8-bit table holds biClrUsed entries (256 when 0).
bool ReadDibFormat(const BITMAPINFO* info, DibFormat& format);

class BrushObject : public GdiObject {
 public:
  DWORD Type() const override { return OBJ_BRUSH; }
  int Describe(int size, void* buffer) const override;

  LOGBRUSH log{};
  // Pattern brushes: the 8 x 8 pattern; a monochrome one takes the DC's text
  // (bit 0) and background (bit 1) colours when it is used.
  bool monoPattern = false;
  std::uint32_t pattern[64] = {};  // 0x00RRGGBB, or bits 0/1 when monochrome
  HBITMAP patternBitmap = nullptr;
  bool dcBrush = false;  // DC_BRUSH: the DC's brush colour
};

class PenObject : public GdiObject {
 public:
  DWORD Type() const override { return extended ? OBJ_EXTPEN : OBJ_PEN; }
  int Describe(int size, void* buffer) const override;

  UINT style = PS_SOLID;  // the whole style word (type, caps, joins, dash style)
  int width = 1;          // logical width
  COLORREF color = 0;
  bool extended = false;
  bool dcPen = false;  // DC_PEN: the DC's pen colour
  LOGBRUSH brush{};    // extended pens
  std::vector<DWORD> userStyle;
};

// The attributes a DC saves with SaveDC and restores with RestoreDC.
struct DcState {
  COLORREF bkColor = RGB(255, 255, 255);
  COLORREF textColor = RGB(0, 0, 0);
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int polyFillMode = ALTERNATE;
  int graphicsMode = GM_COMPATIBLE;
  // Logical to page space, before the window and viewport mapping.
  XFORM world{1, 0, 0, 1, 0, 0};
  bool WorldIsIdentity() const {
    return world.eM11 == 1 && world.eM12 == 0 && world.eM21 == 0 && world.eM22 == 1 && world.eDx == 0 && world.eDy == 0;
  }
  // The transform keeps rectangles upright (no turn or shear).
  bool WorldKeepsAxes() const { return world.eM12 == 0 && world.eM21 == 0; }
  int mapMode = MM_TEXT;
  POINT windowOrg{};
  POINT viewportOrg{};
  SIZE windowExt{1, 1};
  SIZE viewportExt{1, 1};
  DWORD layout = 0;
  POINT brushOrg{};
  POINT position{};
  COLORREF dcBrushColor = RGB(255, 255, 255);
  COLORREF dcPenColor = RGB(0, 0, 0);
  HGDIOBJ pen = nullptr;
  HGDIOBJ brush = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;
  std::shared_ptr<PenObject> penObject;
  std::shared_ptr<BrushObject> brushObject;
  std::shared_ptr<GdiObject> fontObject;
  std::shared_ptr<BitmapObject> bitmapObject;
  // The application's clip region in device coordinates relative to the DC origin.
  std::optional<Region> clip;
  // Text attributes.
  UINT textAlign = 0;
  int charExtra = 0;
};

class DcObject : public GdiObject {
 public:
  enum class Kind { Memory, Surface, Display, Information };
  explicit DcObject(Kind k) : kind(k) {}
  ~DcObject() override;
  DWORD Type() const override { return kind == Kind::Memory ? OBJ_MEMDC : OBJ_DC; }

  // What the DC draws on, in surface (target) coordinates.
  PixelView Target() const;
  // The clip that drawing obeys, in target coordinates: the application's clip
  // moved by the origin, the visible region, and the target's bounds.
  const Region& EffectiveClip();
  void InvalidateClip() { m_clipValid = false; }

  // Logical to device (relative to the DC origin) and device to target.
  POINT ToDevice(int x, int y) const;
  POINT ToDeviceMirrored(int x, int y, bool mirror) const;
  POINT DeviceToLogical(int x, int y) const;
  // The same in floating point, before rounding (world transform included).
  void ToDeviceExact(double x, double y, double& dx, double& dy) const;
  void DeviceToLogicalExact(double x, double y, double& lx, double& ly) const;
  // Scale of a logical length in x and y (for pen widths and the like).
  double ScaleX() const;
  double ScaleY() const;
  // A logical rectangle to a normalised target rectangle (mirroring included).
  RECT ToTargetRect(const RECT& logical) const;
  // The target pixels a logical rectangle covers: that rectangle, or under a
  // world transform that turns or shears, the polygon of its corners.
  Region TargetCoverage(const RECT& logical) const;
  // The target pixels a region given in logical units covers: each of its
  // rectangles mapped as TargetCoverage maps one.
  Region TargetRegion(const Region& logical) const;
  POINT ToTarget(int x, int y) const;

  // Realised brush and pen for drawing at the current state.
  Paint BrushPaint() const;
  Paint BrushPaint(const BrushObject& brush) const;
  Paint PenPaint() const;
  // The width of the device's drawing area (for right-to-left mirroring).
  int DeviceWidth() const;
  // A mirrored layout turns bitmaps copied into it round, unless it keeps
  // their orientation.
  bool MirrorsBitmaps() const {
    return (state.layout & LAYOUT_RTL) && !(state.layout & LAYOUT_BITMAPORIENTATIONPRESERVED);
  }
  // Selection counts and the bitmap's owner follow the current state only.
  void Unselect();
  void Reselect();

  Kind kind;
  // The display device a display DC was made for, empty for the primary one.
  std::wstring device;
  DcState state;
  std::vector<DcState> saved;
  std::shared_ptr<Surface> surface;  // Kind::Surface
  POINT origin{};                    // Kind::Surface
  std::optional<Region> visible;     // Kind::Surface, target coordinates
  SIZE deviceSize{};                 // Kind::Surface; 0 = the surface right of the origin
  HWND window = nullptr;
  HGDIOBJ handle = nullptr;
  bool layoutBitmapFlag = false;  // SetLayout's NOMIRRORBITMAP
  // Held by every call that reads or changes the DC (see DcRef): the window
  // manager moves a window's DCs to a new surface when the window is resized,
  // from another thread than the one drawing.
  std::recursive_mutex lock;

 private:
  Region m_clip;
  bool m_clipValid = false;
};

// A DC in use: its lock is held as long as this lives, so the surface, origin
// and visible region it draws with stay as they were when the call began.
class DcRef {
 public:
  DcRef() = default;
  explicit DcRef(std::shared_ptr<DcObject> dc) : m_dc(std::move(dc)) {
    if (m_dc) m_lock = std::unique_lock(m_dc->lock);
  }
  DcObject* operator->() const { return m_dc.get(); }
  DcObject& operator*() const { return *m_dc; }
  DcObject* get() const { return m_dc.get(); }
  explicit operator bool() const { return m_dc != nullptr; }

 private:
  std::shared_ptr<DcObject> m_dc;
  std::unique_lock<std::recursive_mutex> m_lock;  // released before the reference
};

DcRef LookupDc(HDC hdc);
// Two DCs a call draws from and to, locked in one order whatever the order of
// the arguments, so that two threads blitting between the same two DCs in
// opposite directions never wait on each other. Either may be null.
std::pair<DcRef, DcRef> LookupDcPair(HDC first, HDC second);
// A memory DC holding a monochrome device bitmap, whose pixels blit as the
// destination's text and background colours.
inline bool IsMonoDdb(const DcObject& dc) {
  return dc.kind == DcObject::Kind::Memory && dc.state.bitmapObject && dc.state.bitmapObject->bpp == 1 &&
         !dc.state.bitmapObject->dib;
}
// A stock object by index (creating the table on first use); -1 is the 1 x 1
// monochrome bitmap every memory DC starts with.
HGDIOBJ StockObject(int index);
// A stock font object (SYSTEM_FONT, DEFAULT_GUI_FONT, ...); the face is matched on first use.
HGDIOBJ MakeStockFont(int index);

// A new 8 x 8 monochrome or colour pattern brush from a bitmap.
std::shared_ptr<BrushObject> MakeBrush(const LOGBRUSH& log);

// Region helpers shared by the region and clip calls.
std::shared_ptr<RegionObject> LookupRegion(HRGN region);
HRGN NewRegion(Region region);

}  // namespace qmv::platform::gdi
