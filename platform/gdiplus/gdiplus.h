// GDI+: the Graphics, Pen, SolidBrush, GraphicsPath, Image and Bitmap classes,
// start-up, the image encoders and saving, with Windows' names, enumerations
// and values. Anti-aliased drawing runs on Cairo (see docs/architecture.md).
#pragma once

#include <memory>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/gdi/wingdi.h"

// Only pointers to it appear here, in Image::Save, so a forward declaration is enough.
struct IStream;

namespace Gdiplus {

using REAL = float;
using ARGB = DWORD;
using PixelFormat = INT;
using GraphicsState = UINT;

// Ok is 0, so a Status tested as a condition is true on failure. Callers compare against Ok or
// return the value on unchanged.
enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};
using GpStatus = Status;

// A default-constructed input already asks for version 1, so callers need not fill anything in
// before passing it to GdiplusStartup.
struct GdiplusStartupInput {
  UINT32 GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};
struct GdiplusStartupOutput {
  void* NotificationHook = nullptr;
  void* NotificationUnhook = nullptr;
};
// Must succeed before other GDI+ calls. The token it writes belongs to this start-up and has to be
// kept for the matching GdiplusShutdown.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Takes the token by value. Objects of the classes below should be gone by then, so keep them in a
// scope that ends earlier.
void GdiplusShutdown(ULONG_PTR token);

// Pixel formats (documented values).
constexpr PixelFormat PixelFormatIndexed = 0x00010000;
// The flags start at bit 16, which leaves bits 8 to 15 for the bits per pixel and bits 0 to 7 for
// the format's own index. The formats below are built by or-ing the three parts together.
constexpr PixelFormat PixelFormatGDI = 0x00020000;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
constexpr PixelFormat PixelFormatCanonical = 0x00200000;
// Worked out: 8, plus 24 << 8 (0x1800), plus the GDI flag gives 0x21808.
constexpr PixelFormat PixelFormat24bppRGB = 8 | (24 << 8) | PixelFormatGDI;
constexpr PixelFormat PixelFormat32bppRGB = 9 | (32 << 8) | PixelFormatGDI;
// Worked out: 10 | 0x2000 | 0x40000 | 0x20000 | 0x200000 is 0x26200A. The alpha here is straight:
// the colour channels are not scaled by it.
constexpr PixelFormat PixelFormat32bppARGB = 10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical;
// The extra PAlpha flag tells this format from the one above: its colour channels are already
// multiplied by alpha, so copying pixels between the two needs a conversion although both take 32
// bits.
constexpr PixelFormat PixelFormat32bppPARGB = 11 | (32 << 8) | PixelFormatAlpha | PixelFormatPAlpha | PixelFormatGDI;
// Gives bits, not bytes, so divide by 8 before computing a stride. For 0x26200A the shift leaves
// 0x2620 and the mask 0x20, which is 32.
inline UINT GetPixelFormatSize(PixelFormat format) { return (format >> 8) & 0xFF; }

// SmoothingModeAntiAlias8x4 shares the value 4 with SmoothingModeAntiAlias, so a switch cannot
// list both as cases.
enum SmoothingMode {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
  SmoothingModeAntiAlias8x4 = SmoothingModeAntiAlias,
  SmoothingModeAntiAlias8x8 = 5,
};
// Decides where whole coordinates lie. With PixelOffsetModeHalf they fall on pixel edges, so a
// rectangle from 0 to 8 covers exactly eight columns; with PixelOffsetModeNone they fall on pixel
// centres.
enum PixelOffsetMode {
  PixelOffsetModeInvalid = -1,
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};
enum InterpolationMode {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
// Bit 0x10 separates the anchors from the plain caps, which use 0 to 3.
enum LineCap {
  LineCapFlat = 0,
  LineCapSquare = 1,
  LineCapRound = 2,
  LineCapTriangle = 3,
  LineCapNoAnchor = 0x10,
  LineCapSquareAnchor = 0x11,
  LineCapRoundAnchor = 0x12,
  LineCapDiamondAnchor = 0x13,
  LineCapArrowAnchor = 0x14,
};
enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
// The value 1 is left out because there is no square dash cap; Round and Triangle keep the numbers
// they have in LineCap.
enum DashCap { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
enum DashStyle {
  DashStyleSolid = 0,
  DashStyleDash = 1,
  DashStyleDot = 2,
  DashStyleDashDot = 3,
  DashStyleDashDotDot = 4,
  DashStyleCustom = 5,
};
// Alternate is the even-odd rule, Winding the non-zero rule. Where two outlines drawn in the same
// direction overlap, Alternate leaves a hole and Winding fills it.
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum Unit {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
  UnitPoint = 3,
  UnitInch = 4,
  UnitDocument = 5,
  UnitMillimeter = 6
};
// The rotation is clockwise and comes before the flip. The value is the number of quarter turns,
// plus 4 for a mirror in X. The sixteen names stand for eight distinct results, which is why the
// rest are aliases: a flip in Y equals a half turn and a flip in X, 2 + 4 = 6. A switch can
// therefore use just one name of each pair.
enum RotateFlipType {
  RotateNoneFlipNone = 0,
  Rotate90FlipNone = 1,
  Rotate180FlipNone = 2,
  Rotate270FlipNone = 3,
  RotateNoneFlipX = 4,
  Rotate90FlipX = 5,
  Rotate180FlipX = 6,
  Rotate270FlipX = 7,
  RotateNoneFlipY = Rotate180FlipX,
  Rotate90FlipY = Rotate270FlipX,
  Rotate180FlipY = RotateNoneFlipX,
  Rotate270FlipY = Rotate90FlipX,
  RotateNoneFlipXY = Rotate180FlipNone,
  Rotate90FlipXY = Rotate270FlipNone,
  Rotate180FlipXY = RotateNoneFlipNone,
  Rotate270FlipXY = Rotate90FlipNone,
};
// These are bits to be combined, which is why LockBits takes them as a UINT rather than as this
// type.
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
// Tells the encoder how to read the memory behind EncoderParameter::Value, so it must agree with
// the real type there: Long goes with a 32-bit ULONG.
enum EncoderParameterValueType {
  EncoderParameterValueTypeByte = 1,
  EncoderParameterValueTypeASCII = 2,
  EncoderParameterValueTypeShort = 3,
  EncoderParameterValueTypeLong = 4,
  EncoderParameterValueTypeRational = 5,
};

struct Point {
  INT X = 0, Y = 0;
  Point() = default;
  Point(INT x, INT y) : X(x), Y(y) {}
};
struct PointF {
  REAL X = 0, Y = 0;
  PointF() = default;
  PointF(REAL x, REAL y) : X(x), Y(y) {}
};
// Holds a width and a height, not the right and bottom edges of a Win32 RECT, so the two cannot be
// copied field by field.
struct Rect {
  INT X = 0, Y = 0, Width = 0, Height = 0;
  Rect() = default;
  Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
};
struct RectF {
  REAL X = 0, Y = 0, Width = 0, Height = 0;
  RectF() = default;
  RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
};

// One 32-bit value with alpha in the top byte, then red, green and blue. COLORREF has red and blue
// the other way round and no alpha, so go through the two conversion methods and not through the
// integer constructor.
class Color {
 public:
  // The default is opaque black, not transparent: alpha starts at 255.
  Color() : m_argb(0xFF000000u) {}
  Color(BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : m_argb(MakeARGB(a, r, g, b)) {}
  // Not explicit, so any integer converts silently. A COLORREF passed here would compile, but give
  // swapped red and blue and an alpha of 0.
  Color(ARGB argb) : m_argb(argb) {}
  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    // The channels are widened to ARGB before the shift, since a BYTE promotes to a signed int and
    // 255 << 24 does not fit in one. Example: (255, 10, 20, 30) becomes 0xFF0A141E.
    return (static_cast<ARGB>(a) << 24) | (static_cast<ARGB>(r) << 16) | (static_cast<ARGB>(g) << 8) | b;
  }
  ARGB GetValue() const { return m_argb; }
  void SetValue(ARGB argb) { m_argb = argb; }
  BYTE GetA() const { return static_cast<BYTE>(m_argb >> 24); }
  // The cast to BYTE drops the alpha bits that are still above red after the shift, so no mask is
  // needed; green and blue work the same way.
  BYTE GetR() const { return static_cast<BYTE>(m_argb >> 16); }
  BYTE GetG() const { return static_cast<BYTE>(m_argb >> 8); }
  BYTE GetB() const { return static_cast<BYTE>(m_argb); }
  // Alpha is lost here, and SetFromCOLORREF puts 255 back, so a half-transparent colour does not
  // survive the round trip.
  COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }
  void SetFromCOLORREF(COLORREF c) { m_argb = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }

 private:
  ARGB m_argb;
};

// Describes the pixels between LockBits and UnlockBits. The same structure has to be passed to
// both calls.
struct BitmapData {
  UINT Width = 0;
  UINT Height = 0;
  // Bytes from the start of one row to the start of the next, padding included. It is signed
  // because a bottom-up image steps backwards through memory, so keep row arithmetic signed.
  INT Stride = 0;
  ::Gdiplus::PixelFormat PixelFormat = 0;
  // Address of the first pixel of the top row in the locked area; row y starts at Scan0 + y *
  // Stride.
  void* Scan0 = nullptr;
  UINT_PTR Reserved = 0;
};

// A plain record whose strings and signature tables are bare pointers. It frees nothing itself,
// and a copy points at the same text as the original.
struct ImageCodecInfo {
  // Names the encoder and is what Image::Save expects. FormatID below names the file format
  // instead and is not accepted in its place.
  CLSID Clsid;
  GUID FormatID;
  const WCHAR* CodecName;
  const WCHAR* DllName;
  const WCHAR* FormatDescription;
  const WCHAR* FilenameExtension;
  const WCHAR* MimeType;
  DWORD Flags;
  DWORD Version;
  DWORD SigCount;
  DWORD SigSize;
  const BYTE* SigPattern;
  const BYTE* SigMask;
};

// Value points at the caller's memory, which must stay alive until Save returns. NumberOfValues
// counts elements of the given type, not bytes.
struct EncoderParameter {
  GUID Guid;
  ULONG NumberOfValues;
  ULONG Type;
  void* Value;
};
// Parameter is declared with one element but stands for Count of them. For more than one, allocate
// extra room behind the structure.
struct EncoderParameters {
  UINT Count;
  EncoderParameter Parameter[1];
};

// {1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}
constexpr GUID EncoderQuality = {0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
// The three format ids differ just in the last byte of the first group (AB, AE, AF), so compare
// whole GUIDs.
constexpr GUID ImageFormatBMP = {0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID ImageFormatJPEG = {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr GUID ImageFormatPNG = {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// First of two steps: it reports how many encoders there are and how many bytes their list takes.
// Allocate size bytes, not count times the structure size.
Status GetImageEncodersSize(UINT* count, UINT* size);
// Pass the same count and size that GetImageEncodersSize gave, with a block of that many bytes
// aligned for ImageCodecInfo.
Status GetImageEncoders(UINT count, UINT size, ImageCodecInfo* encoders);

struct ImageData;
class Graphics;

class Image {
 public:
  // Virtual because images are held and deleted through Image pointers. It is defined out of line
  // because unique_ptr can destroy ImageData only where that type is complete.
  virtual ~Image();
  // Returns a new object that the caller deletes. Check GetLastStatus before using it.
  static Image* FromFile(const WCHAR* filename, BOOL useEmbeddedColorManagement = FALSE);
  UINT GetWidth();
  UINT GetHeight();
  PixelFormat GetPixelFormat();
  Status GetRawFormat(GUID* format);
  // Changes the image in place. A quarter turn swaps width and height: an 8 x 4 image becomes 4 x
  // 8, so sizes read earlier no longer hold.
  Status RotateFlip(RotateFlipType type);
  // The encoder id decides the format, not the file name's extension. Parameters are optional; the
  // JPEG quality runs from 0 to 100, and 101 gives InvalidParameter.
  Status Save(const WCHAR* filename, const CLSID* encoder, const EncoderParameters* params = nullptr);
  Status Save(IStream* stream, const CLSID* encoder, const EncoderParameters* params = nullptr);
  // Constructors cannot return a Status, so this is how a caller learns that loading or creating
  // the image failed.
  Status GetLastStatus();
  Image* Clone();

  // The layer's own view of the pixels.
  ImageData* Data() const { return m_data.get(); }

 protected:
  Image();
  // Const, together with the mutable m_lastStatus, so that const methods can record their outcome
  // too.
  Status SetStatus(Status status) const;
  std::unique_ptr<ImageData> m_data;
  mutable Status m_lastStatus = Ok;
};

class Bitmap : public Image {
 public:
  Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
  // Over the caller's pixels: drawing on the bitmap changes them, as on Windows.
  Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
  // A file that cannot be read still yields an object: its status is then not Ok and its width is
  // 0.
  explicit Bitmap(const WCHAR* filename, BOOL useIcm = FALSE);
  Bitmap(HBITMAP bitmap, HPALETTE palette);
  // Hides Image::FromFile so that callers get a Bitmap pointer without a cast.
  static Bitmap* FromFile(const WCHAR* filename, BOOL useIcm = FALSE);
  static Bitmap* FromHBITMAP(HBITMAP bitmap, HPALETTE palette);
  // Makes a new GDI bitmap that the caller releases with DeleteObject. The background colour goes
  // behind transparent pixels.
  Status GetHBITMAP(const Color& background, HBITMAP* bitmap);
  // A null rectangle means the whole image. Pair a successful call with UnlockBits, because pixels
  // changed in a converted copy get back to the bitmap only then.
  Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
  Status UnlockBits(BitmapData* data);
  Status GetPixel(INT x, INT y, Color* color);
  Status SetPixel(INT x, INT y, const Color& color);
};

// Reduced to a single colour: whatever a brush is, Argb is all that Pen below reads from it. A new
// kind of brush has to supply that method.
class Brush {
 public:
  virtual ~Brush() = default;
  virtual ARGB Argb() const = 0;
  Status GetLastStatus() const { return Ok; }
};

class SolidBrush : public Brush {
 public:
  explicit SolidBrush(const Color& color) : m_color(color) {}
  Status GetColor(Color* color) const {
    if (!color) return InvalidParameter;
    *color = m_color;
    return Ok;
  }
  Status SetColor(const Color& color) {
    m_color = color;
    return Ok;
  }
  ARGB Argb() const override { return m_color.GetValue(); }

 private:
  Color m_color;
};

// Holds stroke settings and draws nothing. The setters just store their argument and return Ok, so
// they do not report an unusable value.
class Pen {
 public:
  Pen(const Color& color, REAL width = 1.0f) : m_color(color), m_width(width) {}
  // The colour is read once, here. A later SetColor on the brush does not reach the pen, and the
  // brush may be destroyed. A null brush gives opaque black.
  Pen(const Brush* brush, REAL width = 1.0f) : m_color(brush ? brush->Argb() : 0xFF000000u), m_width(width) {}
  Status SetWidth(REAL width) {
    m_width = width;
    return Ok;
  }
  REAL GetWidth() const { return m_width; }
  Status SetColor(const Color& color) {
    m_color = color;
    return Ok;
  }
  Status GetColor(Color* color) const {
    if (!color) return InvalidParameter;
    *color = m_color;
    return Ok;
  }
  Status SetStartCap(LineCap cap) {
    m_startCap = cap;
    return Ok;
  }
  Status SetEndCap(LineCap cap) {
    m_endCap = cap;
    return Ok;
  }
  Status SetDashCap(DashCap cap) {
    m_dashCap = cap;
    return Ok;
  }
  Status SetLineCap(LineCap start, LineCap end, DashCap dash) {
    m_startCap = start;
    m_endCap = end;
    m_dashCap = dash;
    return Ok;
  }
  Status SetLineJoin(LineJoin join) {
    m_join = join;
    return Ok;
  }
  Status SetDashStyle(DashStyle style) {
    m_dash = style;
    return Ok;
  }
  LineCap GetStartCap() const { return m_startCap; }
  LineCap GetEndCap() const { return m_endCap; }
  DashCap GetDashCap() const { return m_dashCap; }
  LineJoin GetLineJoin() const { return m_join; }
  DashStyle GetDashStyle() const { return m_dash; }
  Status GetLastStatus() const { return Ok; }

 private:
  Color m_color;
  REAL m_width;
  LineCap m_startCap = LineCapFlat;
  LineCap m_endCap = LineCapFlat;
  DashCap m_dashCap = DashCapFlat;
  LineJoin m_join = LineJoinMiter;
  DashStyle m_dash = DashStyleSolid;
};

// Keeps the outline as two parallel lists, one of points and one of types, which must stay the
// same length. Entry i of one describes entry i of the other.
class GraphicsPath {
 public:
  explicit GraphicsPath(FillMode mode = FillModeAlternate) : m_fillMode(mode) {}
  Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
  // Lets calls with whole numbers pick an exact match. A call that mixes INT and REAL arguments
  // fits neither overload better and does not compile, so cast them alike.
  Status AddLine(INT x1, INT y1, INT x2, INT y2) {
    return AddLine(static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
  }
  Status AddLine(const PointF& a, const PointF& b) { return AddLine(a.X, a.Y, b.X, b.Y); }
  Status AddLines(const PointF* points, INT count);
  // The rectangle bounds the full ellipse, not just the arc. Angles are in degrees, clockwise from
  // the positive x axis because y grows downwards: 180 with a sweep of 180 is the upper half.
  Status AddArc(REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status AddArc(const RectF& rect, REAL startAngle, REAL sweepAngle) {
    return AddArc(rect.X, rect.Y, rect.Width, rect.Height, startAngle, sweepAngle);
  }
  // The first and last points are the ends of the curve; the middle two are controls that it
  // usually does not touch.
  Status AddBezier(REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
  Status AddBezier(const PointF& a, const PointF& b, const PointF& c, const PointF& d) {
    return AddBezier(a.X, a.Y, b.X, b.Y, c.X, c.Y, d.X, d.Y);
  }
  Status AddEllipse(REAL x, REAL y, REAL width, REAL height);
  Status AddRectangle(const RectF& rect);
  Status AddPolygon(const PointF* points, INT count);
  // Begins a new figure and leaves the previous one open, whereas CloseFigure first joins the last
  // point back to the start.
  Status StartFigure();
  Status CloseFigure();
  Status SetFillMode(FillMode mode) {
    m_fillMode = mode;
    return Ok;
  }
  FillMode GetFillMode() const { return m_fillMode; }
  INT GetPointCount() const { return static_cast<INT>(m_points.size()); }
  Status GetLastStatus() const { return Ok; }

  // Points and GDI+ point types (0 start, 1 line, 3 Bezier; 0x80 closes).
  const std::vector<PointF>& Points() const { return m_points; }
  const std::vector<BYTE>& Types() const { return m_types; }

 private:
  void Append(const PointF& p, BYTE type);
  std::vector<PointF> m_points;
  std::vector<BYTE> m_types;
  // Starts out true because an empty path has no figure to continue.
  bool m_newFigure = true;
  FillMode m_fillMode;
};

struct GraphicsData;

// Owns its drawing state through m_data, so copying is deleted. As in GDI+, the device context or
// image it draws on must outlive it.
class Graphics {
 public:
  explicit Graphics(HDC hdc);
  explicit Graphics(Image* image);
  // Out of line for the same reason as in Image: GraphicsData is incomplete here.
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  static Graphics* FromHDC(HDC hdc);
  static Graphics* FromImage(Image* image);

  Status SetSmoothingMode(SmoothingMode mode);
  SmoothingMode GetSmoothingMode() const;
  Status SetPixelOffsetMode(PixelOffsetMode mode);
  PixelOffsetMode GetPixelOffsetMode() const;
  Status SetInterpolationMode(InterpolationMode mode);
  Status Clear(const Color& color);
  Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
  Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2) {
    return DrawLine(pen, static_cast<REAL>(x1), static_cast<REAL>(y1), static_cast<REAL>(x2), static_cast<REAL>(y2));
  }
  Status DrawLine(const Pen* pen, const PointF& a, const PointF& b) { return DrawLine(pen, a.X, a.Y, b.X, b.Y); }
  Status DrawLines(const Pen* pen, const PointF* points, INT count);
  // The outline runs through x + width and y + height, so a one-pixel pen on whole coordinates
  // touches one more column and row than FillRectangle with the same numbers.
  Status DrawRectangle(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
  Status DrawRectangle(const Pen* pen, const Rect& r) {
    return DrawRectangle(pen, static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                         static_cast<REAL>(r.Height));
  }
  Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
  Status FillRectangle(const Brush* brush, const Rect& r) {
    return FillRectangle(brush, static_cast<REAL>(r.X), static_cast<REAL>(r.Y), static_cast<REAL>(r.Width),
                         static_cast<REAL>(r.Height));
  }
  Status DrawEllipse(const Pen* pen, REAL x, REAL y, REAL width, REAL height);
  Status FillEllipse(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
  Status DrawArc(const Pen* pen, REAL x, REAL y, REAL width, REAL height, REAL startAngle, REAL sweepAngle);
  Status DrawBezier(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3, REAL x4, REAL y4);
  Status DrawPolygon(const Pen* pen, const PointF* points, INT count);
  Status FillPolygon(const Brush* brush, const PointF* points, INT count, FillMode mode = FillModeAlternate);
  Status DrawPath(const Pen* pen, const GraphicsPath* path);
  // Takes the fill rule from the path itself, whereas FillPolygon takes it as an argument.
  Status FillPath(const Brush* brush, const GraphicsPath* path);
  Status DrawImage(Image* image, INT x, INT y);
  Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
  // Casts to REAL so that the call reaches the scaling overload; without the casts it would call
  // itself for ever.
  Status DrawImage(Image* image, INT x, INT y, INT width, INT height) {
    return DrawImage(image, static_cast<REAL>(x), static_cast<REAL>(y), static_cast<REAL>(width),
                     static_cast<REAL>(height));
  }
  Status DrawImage(Image* image, const Rect& r) { return DrawImage(image, r.X, r.Y, r.Width, r.Height); }
  Status Flush();
  Status GetLastStatus() const { return m_lastStatus; }

 private:
  Status Stroke(const Pen* pen, const GraphicsPath& path);
  Status Fill(const Brush* brush, const GraphicsPath& path);
  std::unique_ptr<GraphicsData> m_data;
  mutable Status m_lastStatus = Ok;
};

}  // namespace Gdiplus
