// Device contexts: creation, attributes, coordinate spaces, object selection,
// SaveDC/RestoreDC, and the surface DCs the window manager builds windows on.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "platform/gdi/DisplayProfiles.h"
#include "platform/gdi/Objects.h"
#include "platform/gdi/Path.h"
#include "platform/gdi/Scan.h"

namespace qmv::platform::gdi {

// ---- Surfaces ----

namespace {
// The limit is inclusive: a 16384 x 16384 surface at 4 bytes a pixel is exactly 1 << 30 bytes and
// still passes the `>` tests below.
constexpr std::uint64_t kMaxSurfaceBytes = 1ull << 30;
}

// Checks nothing itself: Create and Wrap validate the geometry before they call it. `owner` keeps
// the memory behind `bits` alive for as long as the surface exists.
Surface::Surface(int width, int height, int stride, std::uint8_t* bits, std::shared_ptr<void> owner)
    : m_width(width), m_height(height), m_stride(stride), m_bits(bits), m_owner(std::move(owner)) {}

// The pixels go with m_owner: its deleter runs when the last reference to the memory is dropped,
// which may be later than this.
Surface::~Surface() = default;

// Makes a zero-filled surface whose rows follow each other without padding. Null means a bad size,
// one over the limit, or no memory, so callers have to test the result.
std::shared_ptr<Surface> Surface::Create(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  // Widened before multiplying, so that a huge size is measured rather than wrapped: 40000 x 40000
  // x 4 is 6.4 billion, which does not fit in 32 bits.
  std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (bytes > kMaxSurfaceBytes) return nullptr;
  auto* memory = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1));
  if (!memory) return nullptr;
  // The memory came from calloc, so it has to go back through free rather than the default delete.
  std::shared_ptr<void> owner(memory, [](void* p) { std::free(p); });
  return std::shared_ptr<Surface>(new Surface(width, height, width * 4, memory, std::move(owner)));
}

std::shared_ptr<Surface> Surface::Wrap(int width, int height, int stride, std::uint8_t* bits,
                                       std::shared_ptr<void> owner) {
  // The rows must hold `width` 4-byte pixels, and padding after them is allowed. A negative stride
  // fails the same test, so rows run downwards from `bits`.
  if (width <= 0 || height <= 0 || !bits || stride < width * 4 ||
      static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(height) > kMaxSurfaceBytes) {
    return nullptr;
  }
  return std::shared_ptr<Surface>(new Surface(width, height, stride, bits, std::move(owner)));
}

// ---- The display ----

namespace {

// The one display of the process. `lock` guards both other fields; `surface` stays null until
// GetDisplaySurface first needs it, and SetDisplayInfo drops it again when the size changes.
struct Display {
  std::mutex lock;
  DisplayInfo info;
  std::shared_ptr<Surface> surface;
};

Display& TheDisplay() {
  // The static initializer runs once even if several threads arrive together. The object is never
  // deleted, so code that runs during static destruction can still reach it.
  static Display* display = [] {
    auto* d = new Display;
    if (const char* size = std::getenv("QMV_DISPLAY_SIZE")) {
      int w = 0, h = 0;
      // Both numbers have to be read: "1920x1080" gives 2 matches, while "1920" gives 1 and leaves
      // the default size alone.
      if (std::sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 16384 && h <= 16384) {
        d->info.width = w;
        d->info.height = h;
      }
    }
    if (const char* dpi = std::getenv("QMV_DISPLAY_DPI")) {
      int v = std::atoi(dpi);
      // atoi yields 0 for text that is no number, and the lower bound turns that away along with
      // unusable values.
      if (v >= 48 && v <= 960) d->info.dpi = v;
    }
    return d;
  }();
  return *display;
}

}  // namespace

DisplayInfo GetDisplayInfo() {
  auto& d = TheDisplay();
  std::lock_guard guard(d.lock);
  return d.info;
}

void SetDisplayInfo(const DisplayInfo& info) {
  auto& d = TheDisplay();
  std::lock_guard guard(d.lock);
  d.info = info;
  // Only a change of size drops the surface; a new dpi keeps the pixels. DCs that already hold the
  // old surface go on drawing to it, since they share its ownership.
  if (d.surface && (d.surface->Width() != info.width || d.surface->Height() != info.height)) d.surface.reset();
}

namespace {
// Atomic because it is set and read without a lock. Null means that no lookup has been installed.
std::atomic<DisplayProfileLookup> g_displayProfileLookup{nullptr};
}  // namespace

void SetDisplayProfileLookup(DisplayProfileLookup lookup) { g_displayProfileLookup = lookup; }

DisplayProfileLookup GetDisplayProfileLookup() { return g_displayProfileLookup.load(); }

std::shared_ptr<Surface> GetDisplaySurface() {
  auto& d = TheDisplay();
  std::lock_guard guard(d.lock);
  // If Create fails the pointer stays null, so the caller gets null and the next call tries again.
  if (!d.surface) d.surface = Surface::Create(d.info.width, d.info.height);
  return d.surface;
}

// ---- DC objects ----

DcObject::~DcObject() = default;

DcRef LookupDc(HDC hdc) { return DcRef(LookupAs<DcObject>(reinterpret_cast<HGDIOBJ>(hdc))); }

namespace {
// The one order in which a thread takes more than one DC's lock.
bool TakenBefore(const std::shared_ptr<DcObject>& a, const std::shared_ptr<DcObject>& b) {
  // std::less orders unrelated pointers consistently, which the built-in < does not promise. Both
  // LookupDcPair and HoldDCs rely on this one order to keep from deadlocking against each other.
  return std::less<const DcObject*>()(a.get(), b.get());
}
}  // namespace

// Finds both DCs before locking either, then locks the one at the lower address first. The result
// keeps the caller's order: if `second` lies lower it is locked first but still returned second.
// The same DC given twice is locked twice by this thread, which its recursive mutex allows.
std::pair<DcRef, DcRef> LookupDcPair(HDC first, HDC second) {
  auto a = LookupAs<DcObject>(reinterpret_cast<HGDIOBJ>(first));
  auto b = second ? LookupAs<DcObject>(reinterpret_cast<HGDIOBJ>(second)) : nullptr;
  if (a && b && TakenBefore(b, a)) {
    DcRef lockedFirst(std::move(b));
    return {DcRef(std::move(a)), std::move(lockedFirst)};
  }
  // Braced initializers run in order: `first` is locked before `second`.
  return {DcRef(std::move(a)), DcRef(std::move(b))};
}

// Locks a whole set of DCs until the last copy of the returned pointer goes. That has to happen on
// the calling thread, because a mutex must be unlocked by the thread that locked it.
std::shared_ptr<void> HoldDCs(const std::vector<HDC>& dcs) {
  struct Held {
    std::vector<std::shared_ptr<DcObject>> dcs;
    std::vector<std::unique_lock<std::recursive_mutex>> locks;  // released before the DCs
  };
  auto held = std::make_shared<Held>();
  // Handles that name no DC are passed over without an error.
  for (HDC hdc : dcs)
    if (auto dc = std::dynamic_pointer_cast<DcObject>(LookupObject(reinterpret_cast<HGDIOBJ>(hdc))))
      held->dcs.push_back(std::move(dc));
  // Sorting gives the common lock order and also brings repeated DCs side by side, which
  // std::unique needs to find them.
  std::sort(held->dcs.begin(), held->dcs.end(), TakenBefore);
  held->dcs.erase(std::unique(held->dcs.begin(), held->dcs.end()), held->dcs.end());
  // Locking starts only now, with the list sorted and free of repeats.
  for (auto& dc : held->dcs) held->locks.emplace_back(dc->lock);
  return held;
}

// Describes the pixels the DC draws on right now. It is built afresh on each call, so a newly
// selected bitmap or replaced surface shows at once. Without pixels the view is the default one,
// and callers must test Valid() before touching it.
PixelView DcObject::Target() const {
  switch (kind) {
    case Kind::Memory:
      return state.bitmapObject ? state.bitmapObject->View() : PixelView{};
    case Kind::Surface:
    case Kind::Display: {
      PixelView view;
      if (!surface) return view;
      view.row0 = surface->Bits();
      view.pitch = surface->Stride();
      view.width = surface->Width();
      view.height = surface->Height();
      view.bpp = 32;
      return view;
    }
    // An information DC has no pixels, so PatBlt on it succeeds without drawing while GetPixel
    // reports CLR_INVALID.
    case Kind::Information:
      break;
  }
  return PixelView{};
}

// The area drawing may touch, in target pixels: the target's bounds, cut by the visible region and
// then by the application's clip. The result is cached, so whatever changes the origin, the
// visible region, the surface, the bitmap or the clip must call InvalidateClip, or drawing goes on
// with the old area.
const Region& DcObject::EffectiveClip() {
  if (m_clipValid) return m_clip;
  PixelView view = Target();
  Region clip(RECT{0, 0, view.width, view.height});
  if (visible) clip = Region::Combine(clip, *visible, RGN_AND);
  if (state.clip) {
    // The stored clip is relative to the DC's origin, so a copy is moved onto the target: with
    // origin.x at 100, a clip starting at 10 starts at 110. Moving the stored one would shift it
    // again at every rebuild.
    Region app = *state.clip;
    app.Offset(origin.x, origin.y);
    clip = Region::Combine(clip, app, RGN_AND);
  }
  m_clip = std::move(clip);
  m_clipValid = true;
  return m_clip;
}

// The width that right-to-left mirroring turns about. A surface DC uses the size it was given, or
// else what lies right of its origin: on an 800 pixel surface with origin.x at 200, that is 600.
int DcObject::DeviceWidth() const {
  if (kind == Kind::Surface && deviceSize.cx > 0) return deviceSize.cx;
  PixelView view = Target();
  return view.width - (kind == Kind::Surface ? origin.x : 0);
}

namespace {

// Rounds a * b / c to nearest, halves away from zero, as MulDiv does.
long long ScaleRound(long long a, long long b, long long c) {
  // A zero divisor leaves the value unscaled instead of faulting.
  if (c == 0) return a;
  long long n = a * b;
  long long q = n / c, r = n % c;
  // Division truncates towards zero, so the remainder decides whether to step one further out: 5 *
  // 1 / 2 gives 2 remainder 1 and becomes 3, and -5 becomes -3. The direction comes from the
  // operands because q may be 0 and carry no sign, as for -1 * 1 / 2, which becomes -1.
  if (2 * std::llabs(r) >= std::llabs(c)) q += ((n < 0) != (c < 0)) ? -1 : 1;
  return q;
}

}  // namespace

POINT DcObject::ToDevice(int x, int y) const { return ToDeviceMirrored(x, y, true); }

// Takes a point through the world transform, then window to viewport, then the mirror, without
// rounding. The result is relative to the DC's origin; callers that want target pixels add it
// themselves.
void DcObject::ToDeviceExact(double x, double y, double& dx, double& dy) const {
  const auto& s = state;
  const XFORM& w = s.world;
  const double px = x * w.eM11 + y * w.eM21 + w.eDx, py = x * w.eM12 + y * w.eM22 + w.eDy;
  dx = (px - s.windowOrg.x) * s.viewportExt.cx / s.windowExt.cx + s.viewportOrg.x;
  dy = (py - s.windowOrg.y) * s.viewportExt.cy / s.windowExt.cy + s.viewportOrg.y;
  // Counts pixels from the right edge, hence the -1: at a width of 100, pixel 0 becomes 99 and 99
  // becomes 0.
  if (s.layout & LAYOUT_RTL) dx = DeviceWidth() - 1 - dx;
}

// Undoes ToDeviceExact step by step in the opposite order: mirror, viewport to window, world
// transform.
void DcObject::DeviceToLogicalExact(double x, double y, double& lx, double& ly) const {
  const auto& s = state;
  if (s.layout & LAYOUT_RTL) x = DeviceWidth() - 1 - x;
  const double px = (x - s.viewportOrg.x) * s.windowExt.cx / s.viewportExt.cx + s.windowOrg.x;
  const double py = (y - s.viewportOrg.y) * s.windowExt.cy / s.viewportExt.cy + s.windowOrg.y;
  const XFORM& w = s.world;
  // Not zero, because SetWorldTransform and ModifyWorldTransform refuse a transform whose
  // determinant is.
  const double det = static_cast<double>(w.eM11) * w.eM22 - static_cast<double>(w.eM12) * w.eM21;
  const double ux = px - w.eDx, uy = py - w.eDy;
  // Multiplies by the inverse of the 2x2 part. With eM11 = 2 and eM22 = 3 the determinant is 6,
  // and ux = 10 gives 10 * 3 / 6 = 5.
  lx = (ux * w.eM22 - uy * w.eM21) / det;
  ly = (uy * w.eM11 - ux * w.eM12) / det;
}

// With `mirror` false the result is the position before right-to-left mirroring, which
// ToTargetRect needs so that it can mirror whole pixel ranges.
POINT DcObject::ToDeviceMirrored(int x, int y, bool mirror) const {
  const auto& s = state;
  if (!s.WorldIsIdentity()) {
    // Through the world transform: rounded once, at the end, to the pixel.
    double dx = 0, dy = 0;
    ToDeviceExact(x, y, dx, dy);
    // ToDeviceExact has already mirrored, and mirroring a second time restores the value: w - 1 -
    // (w - 1 - dx) is dx.
    if (!mirror && (s.layout & LAYOUT_RTL)) dx = DeviceWidth() - 1 - dx;
    return POINT{static_cast<LONG>(std::lround(dx)), static_cast<LONG>(std::lround(dy))};
  }
  // Without a world transform the whole path is integer arithmetic. The subtraction is done in
  // long long so that extreme coordinates cannot overflow. With extents 2540 and 960, x = 254
  // gives 254 * 960 / 2540 = 96.
  long long dx =
      ScaleRound(static_cast<long long>(x) - s.windowOrg.x, s.viewportExt.cx, s.windowExt.cx) + s.viewportOrg.x;
  long long dy =
      ScaleRound(static_cast<long long>(y) - s.windowOrg.y, s.viewportExt.cy, s.windowExt.cy) + s.viewportOrg.y;
  if (mirror && (s.layout & LAYOUT_RTL)) dx = DeviceWidth() - 1 - dx;
  return POINT{static_cast<LONG>(dx), static_cast<LONG>(dy)};
}

// The inverse of ToDevice, but rounded, so a round trip need not return the same point: at two
// logical units to a pixel, 3 maps to 2 and 2 maps back to 4.
POINT DcObject::DeviceToLogical(int x, int y) const {
  const auto& s = state;
  if (!s.WorldIsIdentity()) {
    double lx = 0, ly = 0;
    DeviceToLogicalExact(x, y, lx, ly);
    return POINT{static_cast<LONG>(std::lround(lx)), static_cast<LONG>(std::lround(ly))};
  }
  long long dx = x;
  if (s.layout & LAYOUT_RTL) dx = DeviceWidth() - 1 - dx;
  // The extents change places compared with ToDeviceMirrored, and the origins are taken off and
  // put on in the opposite order.
  long long lx = ScaleRound(dx - s.viewportOrg.x, s.windowExt.cx, s.viewportExt.cx) + s.windowOrg.x;
  long long ly =
      ScaleRound(static_cast<long long>(y) - s.viewportOrg.y, s.windowExt.cy, s.viewportExt.cy) + s.windowOrg.y;
  return POINT{static_cast<LONG>(lx), static_cast<LONG>(ly)};
}

// Pixels per logical unit along the logical x axis, always without a sign. It measures the length
// of the transformed unit vector, so a quarter turn (eM11 = 0, eM12 = 1) still counts as 1.
double DcObject::ScaleX() const {
  return std::hypot(state.world.eM11, state.world.eM12) *
         std::fabs(static_cast<double>(state.viewportExt.cx) / static_cast<double>(state.windowExt.cx));
}
// As ScaleX, for the second row of the transform. Dropping the sign matters in the fixed mapping
// modes, whose viewport height is negative.
double DcObject::ScaleY() const {
  return std::hypot(state.world.eM21, state.world.eM22) *
         std::fabs(static_cast<double>(state.viewportExt.cy) / static_cast<double>(state.windowExt.cy));
}

// The origin is added after the mirror, which works within the DC's own width rather than the
// surface's.
POINT DcObject::ToTarget(int x, int y) const {
  POINT p = ToDevice(x, y);
  return POINT{p.x + origin.x, p.y + origin.y};
}

// Two opposite corners describe the result only while the world transform keeps the axes, so
// callers test WorldKeepsAxes() and use TargetCoverage or a polygon otherwise.
RECT DcObject::ToTargetRect(const RECT& logical) const {
  // Map the corners without the mirror, then mirror the pixel range as a whole,
  // so that a rectangle covers the same pixels whichever way it is read.
  POINT a = ToDeviceMirrored(logical.left, logical.top, false);
  POINT b = ToDeviceMirrored(logical.right, logical.bottom, false);
  // Negative sizes and axes that run the other way swap the corners; min and max put them back in
  // order.
  RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  if (state.layout & LAYOUT_RTL) {
    int w = DeviceWidth();
    // Right and bottom edges are exclusive, so there is no -1 here: at w = 100, the range 10 to 30
    // becomes 70 to 90, still 20 pixels. Mirroring its corners as points would give 69 to 89, one
    // pixel off.
    r = RECT{w - r.right, r.top, w - r.left, r.bottom};
  }
  r.left += origin.x;
  r.right += origin.x;
  r.top += origin.y;
  r.bottom += origin.y;
  return r;
}

namespace {

// The corners of a logical rectangle on the target, in order round it.
PointList TargetCorners(const DcObject& dc, const RECT& r) {
  PointList corners;
  for (auto [x, y] : {std::pair{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}) {
    double dx = 0, dy = 0;
    // The corners stay unrounded, so rectangles that share an edge get the same edge, and the scan
    // decides which pixels belong to which side.
    dc.ToDeviceExact(x, y, dx, dy);
    corners.push_back(PointF{dx + dc.origin.x, dy + dc.origin.y});
  }
  return corners;
}

}  // namespace

// The target pixels a logical rectangle covers under any world transform. A turned one becomes a
// four-cornered polygon, scanned within the target's bounds.
Region DcObject::TargetCoverage(const RECT& logical) const {
  if (state.WorldKeepsAxes()) return Region(ToTargetRect(logical));
  const PixelView view = Target();
  return ScanPolygons({TargetCorners(*this, logical)}, WINDING, RECT{0, 0, view.width, view.height});
}

// Carries a region from logical space to the target by the cheapest way that is exact: a plain
// shift, a mapping of its rectangles, or a scan of them as polygons.
Region DcObject::TargetRegion(const Region& logical) const {
  const auto& s = state;
  if (s.WorldIsIdentity() && !(s.layout & LAYOUT_RTL) && s.windowExt.cx == s.viewportExt.cx &&
      s.windowExt.cy == s.viewportExt.cy) {
    Region moved = logical;
    // At equal extents and without a mirror the mapping is a pure shift, so where (0, 0) lands
    // gives the window, viewport and DC origins in one step.
    const POINT zero = ToTarget(0, 0);
    moved.Offset(zero.x, zero.y);
    return moved;
  }
  if (s.WorldKeepsAxes()) {
    // Neighbouring rectangles share their mapped edges, so the mapped ones
    // still tile the region without gaps or overlaps.
    Region mapped;
    for (const RECT& r : logical.Rects()) mapped = Region::Combine(mapped, Region(ToTargetRect(r)), RGN_OR);
    return mapped;
  }
  std::vector<PointList> polygons;
  // All rectangles go into a single scan. Their corners are listed in the same order, so they wind
  // the same way and add up under WINDING instead of cancelling.
  for (const RECT& r : logical.Rects()) polygons.push_back(TargetCorners(*this, r));
  const PixelView view = Target();
  return ScanPolygons(polygons, WINDING, RECT{0, 0, view.width, view.height});
}

// ---- Selection bookkeeping: only the current state counts as selected ----

namespace {

template <class T>
void Hold(const std::shared_ptr<T>& object, int delta) {
  // Null stands for nothing selected. `selected` counts the DCs whose current state uses the
  // object; SaveDC copies a state without counting it.
  if (object) object->selected += delta;
}

}  // namespace

// Gives up the counts but leaves the pointers in `state`, so the caller must replace the state
// afterwards. Calling it twice for one state would count down twice.
void DcObject::Unselect() {
  Hold(state.penObject, -1);
  Hold(state.brushObject, -1);
  Hold(state.fontObject, -1);
  if (state.bitmapObject) {
    state.bitmapObject->selected -= 1;
    // Cleared only if the bitmap names this DC, so that another DC's claim to it survives.
    if (state.bitmapObject->selectedInto == this) state.bitmapObject->selectedInto = nullptr;
  }
}

// The counterpart of Unselect, called once the new state is in place.
void DcObject::Reselect() {
  Hold(state.penObject, 1);
  Hold(state.brushObject, 1);
  Hold(state.fontObject, 1);
  if (state.bitmapObject) {
    state.bitmapObject->selected += 1;
    // A stock bitmap may sit in many DCs at once, so it is never tied to one of them. For others
    // selectedInto is what RestoreDC consults.
    if (!state.bitmapObject->stock) state.bitmapObject->selectedInto = this;
  }
  // The new state may bring another bitmap size or application clip, and the cached area depends
  // on both.
  InvalidateClip();
}

}  // namespace qmv::platform::gdi

using namespace qmv::platform::gdi;

// ---- Creation and deletion ----

namespace {

// The last step of each creation function: once the object is in the table, other code can find it
// by its handle, so it has to be complete by then.
HDC Publish(const std::shared_ptr<DcObject>& dc) {
  HGDIOBJ handle = InsertObject(dc);
  dc->handle = handle;
  return reinterpret_cast<HDC>(handle);
}

// Meant for a newly made DC: it overwrites the selections without calling Unselect first, and
// Reselect then counts the new ones.
void SetDefaultObjects(DcObject& dc) {
  dc.state.pen = StockObject(BLACK_PEN);
  dc.state.penObject = LookupAs<PenObject>(dc.state.pen);
  dc.state.brush = StockObject(WHITE_BRUSH);
  dc.state.brushObject = LookupAs<BrushObject>(dc.state.brush);
  dc.state.font = StockObject(SYSTEM_FONT);
  // Looked up without a type, unlike the pen and brush, and left null if there is no stock font.
  dc.state.fontObject = dc.state.font ? LookupObject(dc.state.font) : nullptr;
  // Other kinds draw on a surface or on nothing, and leave the bitmap fields empty. Index -1 asks
  // for the bitmap a new memory DC starts with.
  if (dc.kind == DcObject::Kind::Memory) {
    dc.state.bitmap = StockObject(-1);
    dc.state.bitmapObject = LookupAs<BitmapObject>(dc.state.bitmap);
  }
  dc.Reselect();
}

bool IsDisplayName(LPCWSTR name) {
  if (!name) return false;
  std::wstring n(name);
  for (auto& c : n) c = static_cast<wchar_t>(std::towupper(c));
  // Case does not matter by now. The plain name has to match whole, while the device form may
  // carry a suffix: \\.\DISPLAY1 passes and DISPLAY1 does not.
  return n == L"DISPLAY" || n.rfind(L"\\\\.\\DISPLAY", 0) == 0;
}

HDC CreateDisplayLike(LPCWSTR driver, LPCWSTR device, const DEVMODEW* mode, DcObject::Kind kind) {
  // A mode is refused outright. The device name decides only when no driver is given; with a
  // driver, the driver has to be the display.
  if (mode || !(IsDisplayName(driver) || (!driver && IsDisplayName(device)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_shared<DcObject>(kind);
  // An information DC gets no surface, which is what leaves its Target() empty.
  if (kind == DcObject::Kind::Display) dc->surface = GetDisplaySurface();
  // "DISPLAY" alone is the whole screen, whose profile is the primary's.
  if (driver && device && IsDisplayName(device)) dc->device = device;
  // Without a driver the device name has already passed the test above, so it is taken as it is.
  if (!driver && device) dc->device = device;
  std::wstring upper = dc->device;
  for (auto& c : upper) c = static_cast<wchar_t>(std::towupper(c));
  if (upper == L"DISPLAY") dc->device.clear();
  SetDefaultObjects(*dc);
  return Publish(dc);
}

}  // namespace

HDC CreateCompatibleDC(HDC hdc) {
  // The DC given is only checked for existence; nothing is taken over from it. Null is accepted
  // too.
  if (hdc && !LookupDc(hdc)) return nullptr;
  auto dc = std::make_shared<DcObject>(DcObject::Kind::Memory);
  SetDefaultObjects(*dc);
  return Publish(dc);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode) {
  return CreateDisplayLike(driver, device, mode, DcObject::Kind::Display);
}

HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode) {
  return CreateDisplayLike(driver, device, mode, DcObject::Kind::Information);
}

BOOL DeleteDC(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  // Has to come before the state is cleared, since it finds the objects to release through it.
  dc->Unselect();
  // Clearing the state lets go of the selected objects now, even if someone else still holds a
  // reference to this DC.
  dc->state = DcState{};
  dc->saved.clear();
  ForgetPath(*dc);
  // The table's entry goes last; `dc` still refers to the object, so it outlives this call.
  RemoveObject(reinterpret_cast<HGDIOBJ>(hdc));
  return TRUE;
}

namespace qmv::platform::gdi {

HDC CreateSurfaceDC(std::shared_ptr<Surface> surface, POINT origin, HRGN visible) {
  if (!surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = std::make_shared<DcObject>(DcObject::Kind::Surface);
  dc->surface = std::move(surface);
  dc->origin = origin;
  if (visible) {
    auto region = LookupRegion(visible);
    // Nothing has been published yet, so the unfinished DC simply goes away with its pointer.
    if (!region) return nullptr;
    // The region itself is stored, not its handle, so the caller may change or delete the handle
    // afterwards.
    dc->visible = region->region;
  }
  SetDefaultObjects(*dc);
  return Publish(dc);
}

namespace {
// Limits the SetSurfaceDC functions to surface DCs. An empty result covers both an unknown handle
// and a DC of another kind.
DcRef LookupSurfaceDc(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (dc && dc->kind != DcObject::Kind::Surface) {
    SetLastError(ERROR_INVALID_HANDLE);
    return DcRef();
  }
  return dc;
}
}  // namespace

BOOL SetSurfaceDCOrigin(HDC hdc, POINT origin) {
  auto dc = LookupSurfaceDc(hdc);
  if (!dc) return FALSE;
  dc->origin = origin;
  // The application's clip moves with the origin, so the cached area no longer fits.
  dc->InvalidateClip();
  return TRUE;
}

BOOL SetSurfaceDCVisibleRegion(HDC hdc, HRGN visible) {
  auto dc = LookupSurfaceDc(hdc);
  if (!dc) return FALSE;
  if (visible) {
    auto region = LookupRegion(visible);
    // A bad handle leaves the previous visible region in force.
    if (!region) return FALSE;
    dc->visible = region->region;
  } else {
    // Without a visible region, only the surface's bounds and the application's clip limit
    // drawing.
    dc->visible.reset();
  }
  dc->InvalidateClip();
  return TRUE;
}

BOOL SetSurfaceDCSurface(HDC hdc, std::shared_ptr<Surface> surface) {
  auto dc = LookupSurfaceDc(hdc);
  if (!dc || !surface) return FALSE;
  dc->surface = std::move(surface);
  // The new surface may have another size, and the cached area was cut to the old one.
  dc->InvalidateClip();
  return TRUE;
}

BOOL SetSurfaceDCSize(HDC hdc, SIZE size) {
  auto dc = LookupSurfaceDc(hdc);
  if (!dc) return FALSE;
  // The cached clip is not touched: it is built from the surface's size, while deviceSize feeds
  // DeviceWidth and so the right-to-left mirror.
  dc->deviceSize = size;
  return TRUE;
}

std::shared_ptr<Surface> GetDCSurface(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc) return nullptr;
  // A memory DC has its pixels in the selected bitmap. The others return their own surface, which
  // is null for an information DC.
  if (dc->kind == DcObject::Kind::Memory) return dc->state.bitmapObject ? dc->state.bitmapObject->surface : nullptr;
  return dc->surface;
}

BOOL SetSurfaceDCWindow(HDC hdc, HWND window) {
  auto dc = LookupSurfaceDc(hdc);
  if (!dc) return FALSE;
  dc->window = window;
  return TRUE;
}

HWND GetSurfaceDCWindow(HDC hdc) {
  auto dc = LookupDc(hdc);
  return dc ? dc->window : nullptr;
}

}  // namespace qmv::platform::gdi

// ---- SaveDC / RestoreDC ----

int SaveDC(HDC hdc) {
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  // The copy shares the selected objects, which keeps them alive, but does not raise their
  // `selected` counts. Origin, visible region and device size are not part of the state and are
  // not saved.
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int savedDC) {
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  int depth = static_cast<int>(dc->saved.size());
  // Negative values count back from the newest: at depth 3, -1 is level 3, -3 is level 1, and -4
  // gives 0 and is refused. Positive ones are the numbers SaveDC returned.
  int level = savedDC < 0 ? depth + 1 + savedDC : savedDC;
  if (savedDC == 0 || level < 1 || level > depth) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Copied out before the resize below destroys the entry.
  DcState restored = dc->saved[level - 1];
  // A bitmap selected into another DC meanwhile stays where it is.
  if (restored.bitmapObject && restored.bitmapObject->selectedInto && restored.bitmapObject->selectedInto != dc.get()) {
    return FALSE;
  }
  // Drops the restored level and everything saved after it: restoring level 2 of 3 leaves one.
  dc->saved.resize(level - 1);
  // The old state's counts must be released before it is overwritten and the new ones taken after,
  // or the objects would keep wrong counts.
  dc->Unselect();
  dc->state = std::move(restored);
  dc->Reselect();
  return TRUE;
}

// ---- Attributes ----

namespace {

// Looks up the DC, keeps it for the duration of `f`, and returns what `f` returns. The type of
// `failure` fixes the result type, so the lambdas' results convert to it.
template <class T, class F>
T Attribute(HDC hdc, T failure, F&& f) {
  auto dc = LookupDc(hdc);
  if (!dc) return failure;
  return f(*dc);
}

}  // namespace

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  return Attribute(hdc, CLR_INVALID, [&](DcObject& dc) { return std::exchange(dc.state.bkColor, color); });
}
COLORREF GetBkColor(HDC hdc) {
  return Attribute(hdc, CLR_INVALID, [](DcObject& dc) { return dc.state.bkColor; });
}
COLORREF SetTextColor(HDC hdc, COLORREF color) {
  return Attribute(hdc, CLR_INVALID, [&](DcObject& dc) { return std::exchange(dc.state.textColor, color); });
}
COLORREF GetTextColor(HDC hdc) {
  return Attribute(hdc, CLR_INVALID, [](DcObject& dc) { return dc.state.textColor; });
}
// A refused mode changes nothing and returns 0, which is neither TRANSPARENT nor OPAQUE and so
// cannot be mistaken for an old mode.
int SetBkMode(HDC hdc, int mode) {
  return Attribute(hdc, 0, [&](DcObject& dc) {
    if (mode != TRANSPARENT && mode != OPAQUE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return std::exchange(dc.state.bkMode, mode);
  });
}
int GetBkMode(HDC hdc) {
  return Attribute(hdc, 0, [](DcObject& dc) { return dc.state.bkMode; });
}
int SetGraphicsMode(HDC hdc, int mode) {
  return Attribute(hdc, 0, [&](DcObject& dc) {
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The compatible mode has no world transform: it comes back only once the
    // transform is the identity again.
    if (mode == GM_COMPATIBLE && !dc.state.WorldIsIdentity()) return 0;
    return std::exchange(dc.state.graphicsMode, mode);
  });
}
int GetGraphicsMode(HDC hdc) {
  return Attribute(hdc, 0, [](DcObject& dc) { return dc.state.graphicsMode; });
}

namespace {

// `first` applied, then `second`.
XFORM Combined(const XFORM& a, const XFORM& b) {
  XFORM r;
  // Points are row vectors, so the left operand acts first. Doubling and then shifting by 10 takes
  // 3 to 16; the other way round eDx becomes 20 and 3 goes to 26.
  r.eM11 = a.eM11 * b.eM11 + a.eM12 * b.eM21;
  r.eM12 = a.eM11 * b.eM12 + a.eM12 * b.eM22;
  r.eM21 = a.eM21 * b.eM11 + a.eM22 * b.eM21;
  r.eM22 = a.eM21 * b.eM12 + a.eM22 * b.eM22;
  r.eDx = a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx;
  r.eDy = a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy;
  return r;
}

// A transform that flattens the plane has no inverse: device points could not
// be taken back to logical ones.
bool Invertible(const XFORM& x) {
  // The products are formed in double, which holds the product of two floats exactly, so rounding
  // cannot hide or invent a zero.
  return static_cast<double>(x.eM11) * x.eM22 - static_cast<double>(x.eM12) * x.eM21 != 0;
}

}  // namespace

BOOL SetWorldTransform(HDC hdc, const XFORM* xform) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    // Refused in the compatible mode, which SetGraphicsMode in turn allows only while the
    // transform is the identity.
    if (!xform || dc.state.graphicsMode != GM_ADVANCED || !Invertible(*xform)) return FALSE;
    dc.state.world = *xform;
    return TRUE;
  });
}

BOOL ModifyWorldTransform(HDC hdc, const XFORM* xform, DWORD mode) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    // The compatible mode has no world transform to change, not even to the
    // identity it already is.
    if (dc.state.graphicsMode != GM_ADVANCED) return FALSE;
    // `xform` is not looked at here, so it may be null.
    if (mode == MWT_IDENTITY) {
      dc.state.world = XFORM{1, 0, 0, 1, 0, 0};
      return TRUE;
    }
    if (!xform) return FALSE;
    XFORM result;
    // A left multiply applies `xform` before the current transform, a right multiply after it.
    if (mode == MWT_LEFTMULTIPLY)
      result = Combined(*xform, dc.state.world);
    else if (mode == MWT_RIGHTMULTIPLY)
      result = Combined(dc.state.world, *xform);
    else
      return FALSE;
    // Tested on the product before it is stored, so a refusal leaves the current transform as it
    // was.
    if (!Invertible(result)) return FALSE;
    dc.state.world = result;
    return TRUE;
  });
}

BOOL GetWorldTransform(HDC hdc, LPXFORM xform) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    if (!xform) return FALSE;
    *xform = dc.state.world;
    return TRUE;
  });
}

BOOL CombineTransform(LPXFORM result, const XFORM* first, const XFORM* second) {
  // `result` may be one of the inputs, because Combined finishes its answer before it is assigned.
  // Whether the result can be inverted is not tested here.
  if (!result || !first || !second) return FALSE;
  *result = Combined(*first, *second);
  return TRUE;
}
int SetROP2(HDC hdc, int rop2) {
  return Attribute(hdc, 0, [&](DcObject& dc) {
    if (rop2 < R2_BLACK || rop2 > R2_WHITE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // The mode takes effect in drawing calls such as SetPixel and PaintRgn, which turn it into a
    // ternary raster code when they run.
    return std::exchange(dc.state.rop2, rop2);
  });
}
int GetROP2(HDC hdc) {
  return Attribute(hdc, 0, [](DcObject& dc) { return dc.state.rop2; });
}
int SetStretchBltMode(HDC hdc, int mode) {
  return Attribute(hdc, 0, [&](DcObject& dc) {
    if (mode < BLACKONWHITE || mode > HALFTONE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return std::exchange(dc.state.stretchMode, mode);
  });
}
int GetStretchBltMode(HDC hdc) {
  return Attribute(hdc, 0, [](DcObject& dc) { return dc.state.stretchMode; });
}
int SetPolyFillMode(HDC hdc, int mode) {
  return Attribute(hdc, 0, [&](DcObject& dc) {
    if (mode != ALTERNATE && mode != WINDING) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return std::exchange(dc.state.polyFillMode, mode);
  });
}
int GetPolyFillMode(HDC hdc) {
  return Attribute(hdc, 0, [](DcObject& dc) { return dc.state.polyFillMode; });
}
COLORREF SetDCBrushColor(HDC hdc, COLORREF color) {
  return Attribute(hdc, CLR_INVALID, [&](DcObject& dc) { return std::exchange(dc.state.dcBrushColor, color); });
}
COLORREF GetDCBrushColor(HDC hdc) {
  return Attribute(hdc, CLR_INVALID, [](DcObject& dc) { return dc.state.dcBrushColor; });
}
COLORREF SetDCPenColor(HDC hdc, COLORREF color) {
  return Attribute(hdc, CLR_INVALID, [&](DcObject& dc) { return std::exchange(dc.state.dcPenColor, color); });
}
COLORREF GetDCPenColor(HDC hdc) {
  return Attribute(hdc, CLR_INVALID, [](DcObject& dc) { return dc.state.dcPenColor; });
}
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    if (previous) *previous = dc.state.brushOrg;
    dc.state.brushOrg = POINT{x, y};
    return TRUE;
  });
}
BOOL GetBrushOrgEx(HDC hdc, LPPOINT point) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    if (!point) return FALSE;
    *point = dc.state.brushOrg;
    return TRUE;
  });
}

// ---- Coordinate spaces ----

int SetMapMode(HDC hdc, int mode) {
  return Attribute(hdc, 0, [&](DcObject& dc) {
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    int old = dc.state.mapMode;
    dc.state.mapMode = mode;
    // Fixed modes set their extents from the device's size in millimetres.
    int dpi = GetDisplayInfo().dpi;
    // Ten inches' worth of units on one side and ten inches of pixels on the other. At 96 dpi
    // MM_TWIPS has 14400 against 960, so 1440 units make 96 pixels. The negative height makes y
    // grow upwards. The dpi is read once, so a later change of display does not reach a mode
    // already set.
    auto fixed = [&](int unitsPerInchTimes10) {
      dc.state.windowExt = SIZE{unitsPerInchTimes10, unitsPerInchTimes10};
      dc.state.viewportExt = SIZE{dpi * 10, -dpi * 10};
    };
    switch (mode) {
      case MM_TEXT:
        dc.state.windowExt = SIZE{1, 1};
        dc.state.viewportExt = SIZE{1, 1};
        break;
      case MM_LOMETRIC:
        fixed(2540);
        break;
      case MM_HIMETRIC:
        fixed(25400);
        break;
      case MM_LOENGLISH:
        fixed(1000);
        break;
      case MM_HIENGLISH:
        fixed(10000);
        break;
      case MM_TWIPS:
        fixed(14400);
        break;
      default:
        break;  // isotropic and anisotropic keep the current extents
    }
    return old;
  });
}
int GetMapMode(HDC hdc) {
  return Attribute(hdc, 0, [](DcObject& dc) { return dc.state.mapMode; });
}

namespace {

// Serves both origins through the member pointer. With `offset` set, x and y are added to the
// current value instead of replacing it.
BOOL SetPoint(HDC hdc, POINT DcState::*member, int x, int y, LPPOINT previous, bool offset) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    POINT& p = dc.state.*member;
    if (previous) *previous = p;
    p = offset ? POINT{p.x + x, p.y + y} : POINT{x, y};
    return TRUE;
  });
}

BOOL GetPoint(HDC hdc, POINT DcState::*member, LPPOINT point) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    if (!point) return FALSE;
    *point = dc.state.*member;
    return TRUE;
  });
}

BOOL SetExtent(HDC hdc, SIZE DcState::*member, int x, int y, LPSIZE previous) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    if (previous) *previous = dc.state.*member;
    // The other modes own their extents: the call succeeds and changes nothing.
    if (dc.state.mapMode != MM_ISOTROPIC && dc.state.mapMode != MM_ANISOTROPIC) return TRUE;
    // Both extents serve as divisors, the window's towards the device and the viewport's on the
    // way back, so zero must never be stored.
    if (x == 0 || y == 0) return FALSE;
    dc.state.*member = SIZE{x, y};
    if (dc.state.mapMode == MM_ISOTROPIC) {
      // Keep one unit the same size in both directions: shrink the larger viewport extent.
      auto& we = dc.state.windowExt;
      auto& ve = dc.state.viewportExt;
      // Pixels per unit in each direction. With a window of 100 x 100 and a viewport of 400 x 200
      // these are 4 and 2, so the viewport's width shrinks to 200. The shrunk value replaces the
      // requested one, so a later window extent starts from it and the order of the calls matters.
      double sx = std::fabs(static_cast<double>(ve.cx) / we.cx), sy = std::fabs(static_cast<double>(ve.cy) / we.cy);
      if (sx > sy) {
        // copysign keeps the direction of the axis, which the absolute scales have lost.
        ve.cx = static_cast<LONG>(std::lround(std::copysign(sy * std::abs(we.cx), ve.cx)));
      } else if (sy > sx) {
        ve.cy = static_cast<LONG>(std::lround(std::copysign(sx * std::abs(we.cy), ve.cy)));
      }
    }
    return TRUE;
  });
}

BOOL GetExtent(HDC hdc, SIZE DcState::*member, LPSIZE size) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    if (!size) return FALSE;
    *size = dc.state.*member;
    return TRUE;
  });
}

}  // namespace

BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
  return SetPoint(hdc, &DcState::windowOrg, x, y, previous, false);
}
BOOL GetWindowOrgEx(HDC hdc, LPPOINT point) { return GetPoint(hdc, &DcState::windowOrg, point); }
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, LPPOINT previous) {
  return SetPoint(hdc, &DcState::windowOrg, dx, dy, previous, true);
}
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
  return SetPoint(hdc, &DcState::viewportOrg, x, y, previous, false);
}
BOOL GetViewportOrgEx(HDC hdc, LPPOINT point) { return GetPoint(hdc, &DcState::viewportOrg, point); }
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT previous) {
  return SetPoint(hdc, &DcState::viewportOrg, dx, dy, previous, true);
}
BOOL SetWindowExtEx(HDC hdc, int x, int y, LPSIZE previous) {
  return SetExtent(hdc, &DcState::windowExt, x, y, previous);
}
BOOL GetWindowExtEx(HDC hdc, LPSIZE size) { return GetExtent(hdc, &DcState::windowExt, size); }
BOOL SetViewportExtEx(HDC hdc, int x, int y, LPSIZE previous) {
  return SetExtent(hdc, &DcState::viewportExt, x, y, previous);
}
BOOL GetViewportExtEx(HDC hdc, LPSIZE size) { return GetExtent(hdc, &DcState::viewportExt, size); }

BOOL LPtoDP(HDC hdc, LPPOINT points, int count) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    if (!points && count > 0) return FALSE;
    // Converted in place, mirror included, but relative to the DC's origin: ToTarget adds that,
    // and GetDCOrgEx reports it.
    for (int i = 0; i < count; ++i) points[i] = dc.ToDevice(points[i].x, points[i].y);
    return TRUE;
  });
}

BOOL DPtoLP(HDC hdc, LPPOINT points, int count) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    if (!points && count > 0) return FALSE;
    for (int i = 0; i < count; ++i) points[i] = dc.DeviceToLogical(points[i].x, points[i].y);
    return TRUE;
  });
}

BOOL GetDCOrgEx(HDC hdc, LPPOINT point) {
  return Attribute(hdc, FALSE, [&](DcObject& dc) {
    if (!point) return FALSE;
    *point = dc.origin;
    return TRUE;
  });
}

DWORD SetLayout(HDC hdc, DWORD layout) {
  return Attribute(hdc, GDI_ERROR, [&](DcObject& dc) {
    DWORD old = dc.state.layout;
    // The bitmap flag is kept apart in layoutBitmapFlag, so neither GetLayout nor the old value
    // returned here contains it.
    dc.state.layout = layout & ~NOMIRRORBITMAP;
    dc.layoutBitmapFlag = (layout & NOMIRRORBITMAP) != 0;
    return old;
  });
}
DWORD GetLayout(HDC hdc) {
  return Attribute(hdc, GDI_ERROR, [](DcObject& dc) { return dc.state.layout; });
}

// ---- Capabilities ----

int GetDeviceCaps(HDC hdc, int index) {
  // The DC is only checked for existence. The answers describe the display whatever the DC's kind,
  // so a memory DC holding a monochrome bitmap still reports 32 bits.
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  DisplayInfo display = GetDisplayInfo();
  // There are 25.4 mm to an inch: 1920 pixels at 96 dpi are 508 mm.
  auto millimetres = [&](int pixels) { return static_cast<int>(std::lround(pixels * 25.4 / display.dpi)); };
  switch (index) {
    case DRIVERVERSION:
      return 0x4000;
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZSIZE:
      return millimetres(display.width);
    case VERTSIZE:
      return millimetres(display.height);
    case HORZRES:
    case DESKTOPHORZRES:
      return display.width;
    case VERTRES:
    case DESKTOPVERTRES:
      return display.height;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS:
      return -1;
    case NUMFONTS:
      return 0;
    case ASPECTX:
    case ASPECTY:
      return 36;
    case ASPECTXY:
      // The diagonal of the two aspects above: 36 times the square root of 2 is 50.9.
      return 51;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return display.dpi;
    case SIZEPALETTE:
    case NUMRESERVED:
      return 0;
    case COLORRES:
      return 24;
    case VREFRESH:
      return display.refreshHz;
    case BLTALIGNMENT:
      return 0;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case SHADEBLENDCAPS:
      return SB_CONST_ALPHA | SB_PIXEL_ALPHA | SB_PREMULT_ALPHA;
    case CLIPCAPS:
      return 1;
    case CURVECAPS:
      return 0xFF;
    case LINECAPS:
      return 0xFE;
    case POLYGONALCAPS:
      return 0xFF;
    case TEXTCAPS:
      return 0x7807;
    case COLORMGMTCAPS:
      return 0;
    default:
      return 0;
  }
}
