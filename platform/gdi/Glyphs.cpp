// Glyph outlines and bitmaps (GetGlyphOutlineW), font files and tables
// (GetFontData), outline metrics, kerning pairs, font enumeration and the fonts a
// process registers for itself.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/gdi/Text.h"
#include "platform/modules/libloaderapi.h"

using namespace qmv::platform::gdi;

namespace {

FT_Face Ft(SizedFace& face) { return static_cast<FT_Face>(face.FreeTypeFace()); }

// Multiplying by 1024 turns 64ths into 65536ths: 96 (1.5 pixels) becomes 0x18000, so value 1 and
// fract 0x8000. The fraction counts upward for negatives too: -32 (-0.5) gives value -1 and fract
// 0x8000.
FIXED ToFixed(FT_Pos v26_6) {
  LONG v = static_cast<LONG>(v26_6 * 1024);  // 26.6 to 16.16
  FIXED f;
  f.value = static_cast<short>(v >> 16);
  f.fract = static_cast<WORD>(v & 0xFFFF);
  return f;
}

// The signed whole part and the unsigned fraction simply add up: value -1 with fract 0x8000 gives
// -32768, which is -0.5.
FT_Fixed FromFixed(FIXED f) { return static_cast<FT_Fixed>(f.value) * 65536 + f.fract; }

// Builds the TTPOLYGONHEADER/TTPOLYCURVE records of an outline.
struct NativeWriter {
  // Set for GGO_BEZIER, where ConicTo rewrites quadratic segments as cubic ones.
  bool cubic = false;
  // Open records are remembered as offsets into this buffer, not as pointers, because each append
  // may move it.
  std::vector<std::uint8_t> bytes;
  std::size_t header = 0;  // offset of the open contour's header
  std::size_t curve = 0;   // offset of the open curve record, 0 for none
  WORD curveType = 0;
  // The pen position, needed as the start point when a quadratic segment is converted.
  FT_Vector last{};

  // Appends the point first and locates the record afterwards, since the insert may reallocate.
  // Curve must have opened a record before; with curve still 0 the count would be written into the
  // first contour's header.
  void Point(FT_Vector p) {
    POINTFX fx{ToFixed(p.x), ToFixed(p.y)};
    auto* b = reinterpret_cast<std::uint8_t*>(&fx);
    bytes.insert(bytes.end(), b, b + sizeof fx);
    auto* record = reinterpret_cast<TTPOLYCURVE*>(bytes.data() + curve);
    record->cpfx = static_cast<WORD>(record->cpfx + 1);
    last = p;
  }
  // Lines and cubics extend an open record of the same type, so three LineTo calls in a row give
  // one record with cpfx 3. Each quadratic segment opens its own record, holding its control point
  // and end point.
  void Curve(WORD type) {
    if (curve && curveType == type && type != TT_PRIM_QSPLINE) return;
    curve = bytes.size();
    curveType = type;
    // Reserves only the fixed part in front of apfx; Point appends the array entries behind it.
    bytes.resize(bytes.size() + offsetof(TTPOLYCURVE, apfx));
    auto* record = reinterpret_cast<TTPOLYCURVE*>(bytes.data() + curve);
    record->wType = type;
    record->cpfx = 0;
  }
  // Fills in cb, which is unknown until the contour is complete; it counts the header and all
  // records after it. MoveTo calls this for the previous contour, so the last one needs a call
  // after the decomposition.
  void Close() {
    if (bytes.size() > header && header < bytes.size()) {
      auto* h = reinterpret_cast<TTPOLYGONHEADER*>(bytes.data() + header);
      h->cb = static_cast<DWORD>(bytes.size() - header);
    }
  }
  static int MoveTo(const FT_Vector* to, void* user) {
    auto* w = static_cast<NativeWriter*>(user);
    if (!w->bytes.empty()) w->Close();
    w->header = w->bytes.size();
    TTPOLYGONHEADER h{0, TT_POLYGON_TYPE, {ToFixed(to->x), ToFixed(to->y)}};
    auto* b = reinterpret_cast<std::uint8_t*>(&h);
    w->bytes.insert(w->bytes.end(), b, b + sizeof h);
    // With no record open, the first segment here cannot extend a record of the previous contour.
    w->curve = 0;
    w->last = *to;
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    auto* w = static_cast<NativeWriter*>(user);
    w->Curve(TT_PRIM_LINE);
    w->Point(*to);
    return 0;
  }
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* w = static_cast<NativeWriter*>(user);
    if (w->cubic) {
      // Each cubic control point lies two thirds of the way from an end point to the quadratic
      // control point. For x running from 0 to 60 with control 30, c1 is 20 and c2 is 40.
      FT_Vector p0 = w->last;
      FT_Vector c1{p0.x + 2 * (control->x - p0.x) / 3, p0.y + 2 * (control->y - p0.y) / 3};
      FT_Vector c2{to->x + 2 * (control->x - to->x) / 3, to->y + 2 * (control->y - to->y) / 3};
      return CubicTo(&c1, &c2, to, user);
    }
    w->Curve(TT_PRIM_QSPLINE);
    w->Point(*control);
    w->Point(*to);
    return 0;
  }
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* w = static_cast<NativeWriter*>(user);
    w->Curve(TT_PRIM_CSPLINE);
    w->Point(*c1);
    w->Point(*c2);
    w->Point(*to);
    return 0;
  }
};

// A null buffer or a size of 0 asks for the byte count. A buffer that is too small gets GDI_ERROR
// and stays untouched, so there is no partial copy.
DWORD CopyOut(const std::vector<std::uint8_t>& data, DWORD size, LPVOID buffer) {
  if (!buffer || size == 0) return static_cast<DWORD>(data.size());
  if (size < data.size()) return GDI_ERROR;
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return static_cast<DWORD>(data.size());
}

}  // namespace

// Loads the outline, transforms it, derives the metrics from its box and then emits outline
// records or bitmap rows. The face lock is held to the end because the outline sits in the face's
// one glyph slot and is changed in place. The metrics are stored before the buffer is looked at,
// so size queries receive them too.
DWORD GetGlyphOutlineW(HDC hdc, UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                       const MAT2* matrix) {
  auto dc = LookupDc(hdc);
  if (!dc || !metrics || !matrix) return GDI_ERROR;
  auto face = DcFace(*dc);
  if (!face) return GDI_ERROR;
  // Strips the two modifier bits, so that the range check and the switch see the plain format
  // number.
  UINT kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
  if (kind > GGO_GRAY8_BITMAP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  std::lock_guard guard(face->Lock());
  FT_Face ft = Ft(*face);
  // A character this face lacks yields index 0, the face's missing-glyph shape; no fallback face
  // is tried here.
  FT_UInt index = (format & GGO_GLYPH_INDEX) ? ch : FT_Get_Char_Index(ft, ch);
  // Embedded bitmaps are turned off because everything below works on an outline.
  FT_Int32 flags = FT_LOAD_NO_BITMAP | ((format & GGO_UNHINTED) ? FT_LOAD_NO_HINTING : FT_LOAD_DEFAULT);
  if (FT_Load_Glyph(ft, index, flags) != 0 || ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return GDI_ERROR;
  FT_Outline& outline = ft->glyph->outline;
  // FT_Matrix lists its members as xx, xy, yx, yy, so eM21 comes second: the new x is eM11 * x +
  // eM21 * y.
  FT_Matrix m{FromFixed(matrix->eM11), FromFixed(matrix->eM21), FromFixed(matrix->eM12), FromFixed(matrix->eM22)};
  bool identity = m.xx == 0x10000 && m.yy == 0x10000 && m.xy == 0 && m.yx == 0;
  FT_Vector advance = ft->glyph->advance;
  if (!identity) {
    FT_Outline_Transform(&outline, &m);
    FT_Vector_Transform(&advance, &m);
  }
  FT_BBox box;
  FT_Outline_Get_CBox(&outline, &box);
  // Widens the box to whole pixels in 26.6 units: the mask rounds down, and adding 63 first rounds
  // up. An xMin of -10 and an xMax of 70 become -64 and 128, a box 3 pixels wide.
  box.xMin &= ~63;
  box.yMin &= ~63;
  box.xMax = (box.xMax + 63) & ~63;
  box.yMax = (box.yMax + 63) & ~63;
  GLYPHMETRICS gm{};
  bool empty = outline.n_points == 0 || box.xMax <= box.xMin || box.yMax <= box.yMin;
  // A glyph without ink, such as a space, reports a 1 by 1 box at the origin, while its advance
  // below stays the real one.
  gm.gmBlackBoxX = empty ? 1 : static_cast<UINT>((box.xMax - box.xMin) >> 6);
  gm.gmBlackBoxY = empty ? 1 : static_cast<UINT>((box.yMax - box.yMin) >> 6);
  gm.gmptGlyphOrigin = empty ? POINT{0, 0} : POINT{static_cast<LONG>(box.xMin >> 6), static_cast<LONG>(box.yMax >> 6)};
  gm.gmCellIncX = static_cast<short>((advance.x + 32) >> 6);
  // Outline coordinates grow upward and this increment is reported growing downward, hence the
  // sign.
  gm.gmCellIncY = static_cast<short>(-((advance.y + 32) >> 6));
  *metrics = gm;
  switch (kind) {
    case GGO_METRICS:
      return 0;
    case GGO_NATIVE:
    case GGO_BEZIER: {
      NativeWriter writer;
      writer.cubic = kind == GGO_BEZIER;
      FT_Outline_Funcs funcs{
          &NativeWriter::MoveTo, &NativeWriter::LineTo, &NativeWriter::ConicTo, &NativeWriter::CubicTo, 0, 0};
      if (FT_Outline_Decompose(&outline, &funcs, &writer) != 0) return GDI_ERROR;
      // FreeType signals no end of the last contour, so its size is filled in here. An outline
      // without contours leaves no bytes, and the result is 0.
      if (!writer.bytes.empty()) writer.Close();
      return CopyOut(writer.bytes, size, buffer);
    }
    default: {
      // Bitmaps: rows DWORD-aligned; GGO_BITMAP one bit per pixel, the grey
      // formats one byte per pixel with 5, 17 or 65 levels.
      if (empty) return 0;
      int w = static_cast<int>(gm.gmBlackBoxX), h = static_cast<int>(gm.gmBlackBoxY);
      bool mono = kind == GGO_BITMAP;
      // A glyph 33 pixels wide takes 8 bytes per row at one bit per pixel and 36 in the grey
      // formats.
      int pitch = mono ? ((w + 31) / 32) * 4 : ((w + 3) / 4) * 4;
      std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * h);
      // A size query ends here, before any rendering is done.
      if (!buffer || size == 0) return static_cast<DWORD>(out.size());
      // Starts zeroed, because FreeType draws into the given bitmap without clearing it.
      std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h);
      FT_Bitmap bitmap;
      FT_Bitmap_Init(&bitmap);
      bitmap.rows = static_cast<unsigned>(h);
      bitmap.width = static_cast<unsigned>(w);
      // A positive pitch puts the top row first in memory, the same order the output rows use.
      bitmap.pitch = w;
      bitmap.buffer = grey.data();
      bitmap.num_grays = 256;
      bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
      // Moves the box's lower left corner to the bitmap's origin; ink at negative coordinates
      // would otherwise be clipped.
      FT_Outline_Translate(&outline, -box.xMin, -box.yMin);
      if (FT_Outline_Get_Bitmap(ft->glyph->library, &outline, &bitmap) != 0) return GDI_ERROR;
      // This is the highest pixel value, one less than the number of grey levels.
      int levels = kind == GGO_GRAY2_BITMAP ? 4 : kind == GGO_GRAY4_BITMAP ? 16 : 64;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          std::uint32_t v = grey[static_cast<std::size_t>(y) * w + x];
          if (mono) {
            // Half coverage or more sets the pixel, leftmost in the highest bit: x = 10 sets 0x20
            // in the row's second byte.
            if (v >= 128)
              out[static_cast<std::size_t>(y) * pitch + (x >> 3)] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
          } else {
            // Scales 0..255 to 0..levels with rounding: for levels 4, 128 gives (512 + 127) / 255
            // = 2 and 255 gives 4.
            out[static_cast<std::size_t>(y) * pitch + x] = static_cast<std::uint8_t>((v * levels + 127) / 255);
          }
        }
      }
      return CopyOut(out, size, buffer);
    }
  }
}

// Obtains the whole file (table 0) or one table, then serves the requested window of it the same
// way for both. A null buffer returns the bytes left after offset: for a 100 byte table and offset
// 90 that is 10, and a larger size still copies just 10.
DWORD GetFontData(HDC hdc, DWORD table, DWORD offset, PVOID buffer, DWORD size) {
  auto dc = LookupDc(hdc);
  if (!dc) return GDI_ERROR;
  auto face = DcFace(*dc);
  if (!face) return GDI_ERROR;
  std::vector<std::uint8_t> data;
  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  if (table == 0) {
    const FaceSource& source = face->Source();
    if (source.memory) {
      // Uses the registered data in place; a non-null bytes later tells that data was not filled.
      bytes = source.memory->data();
      count = source.memory->size();
    } else {
      // The whole file in one read: callers ask for a font's data each time
      // they make a font, and fonts are hundreds of kilobytes.
      std::ifstream in(source.path, std::ios::binary | std::ios::ate);
      // The stream opens at its end, so its position is the length. A failed open counts as -1;
      // like an empty file it leaves data empty, which ends in GDI_ERROR.
      const std::streamoff length = in ? static_cast<std::streamoff>(in.tellg()) : -1;
      if (length > 0 && static_cast<std::uint64_t>(length) <= 0xFFFFFFFFu) {
        data.resize(static_cast<std::size_t>(length));
        in.seekg(0);
        // A short read discards everything, so a partial file is not passed off as the font.
        if (!in.read(reinterpret_cast<char*>(data.data()), length)) data.clear();
      }
    }
  } else {
    // The tag's bytes in file order, as a little-endian DWORD.
    FT_ULong tag = ((table & 0xFF) << 24) | ((table & 0xFF00) << 8) | ((table >> 8) & 0xFF00) | (table >> 24);
    // The DWORD 0x64616568 has now become the tag 0x68656164, "head". The first load below passes
    // length 0 to learn the table's size, the second fetches the bytes.
    std::lock_guard guard(face->Lock());
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(Ft(*face), tag, 0, nullptr, &length) != 0) return GDI_ERROR;
    data.resize(length);
    if (length && FT_Load_Sfnt_Table(Ft(*face), tag, 0, data.data(), &length) != 0) return GDI_ERROR;
  }
  if (!bytes) {
    bytes = data.data();
    count = data.size();
  }
  // An offset equal to count passes and yields 0 bytes; refusing larger ones keeps the subtraction
  // below from wrapping.
  if (count == 0 || count > 0xFFFFFFFFu || offset > count) return GDI_ERROR;
  DWORD available = static_cast<DWORD>(count) - offset;
  if (!buffer) return available;
  DWORD n = std::min(available, size);
  std::memcpy(buffer, bytes + offset, n);
  return n;
}

// Assembles the structure and four trailing names in a local block, then copies what fits. A null
// otm returns the full size, and a size below the bare structure returns 0. A size in between gets
// the whole structure with the names cut off.
UINT GetOutlineTextMetricsW(HDC hdc, UINT size, LPOUTLINETEXTMETRICW otm) {
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  auto font = DcFont(*dc);
  auto face = font ? font->Face() : nullptr;
  if (!face) return 0;
  std::lock_guard guard(face->Lock());
  FT_Face ft = Ft(*face);
  std::wstring family = face->Source().family;
  std::wstring style = qmv::platform::Utf8ToWide(ft->style_name ? ft->style_name : "Regular");
  std::wstring full = family + L" " + style;
  // The order must match slots below: family, face, style, full name.
  std::vector<std::wstring> names{family, family, style, full};
  UINT needed = sizeof(OUTLINETEXTMETRICW);
  for (const auto& n : names) needed += static_cast<UINT>((n.size() + 1) * sizeof(WCHAR));
  if (!otm) return needed;
  if (size < sizeof(OUTLINETEXTMETRICW)) return 0;
  OUTLINETEXTMETRICW out{};
  out.otmSize = needed;
  TEXTMETRICW tm{};
  // The mutex is not recursive, so it is released in case GetTextMetricsW locks the same face. It
  // must be held again afterwards, because guard unlocks it on return.
  face->Lock().unlock();
  GetTextMetricsW(hdc, &tm);
  face->Lock().lock();
  out.otmTextMetrics = tm;
  const FaceMetrics& m = face->Metrics();
  // Converts font units to pixels: at a scale of 16 / 2048, 1434 units are 11.2 pixels and round
  // to 11.
  auto px = [&](double units) { return static_cast<int>(std::lround(units * m.scale)); };
  // A font may lack any of these tables; the fields filled from a missing one keep their zeros.
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(ft, FT_SFNT_POST));
  out.otmEMSquare = static_cast<UINT>(m.unitsPerEm);
  if (os2) {
    std::memcpy(&out.otmPanoseNumber, os2->panose, sizeof out.otmPanoseNumber);
    out.otmfsSelection = os2->fsSelection;
    out.otmfsType = os2->fsType;
    out.otmAscent = px(os2->sTypoAscender);
    out.otmDescent = px(os2->sTypoDescender);
    // The field is unsigned, so a negative gap becomes 0 instead of wrapping to a huge number.
    out.otmLineGap = static_cast<UINT>(std::max(0, px(os2->sTypoLineGap)));
    out.otmsCapEmHeight = static_cast<UINT>(std::max(0, px(os2->sCapHeight)));
    out.otmsXHeight = static_cast<UINT>(std::max(0, px(os2->sxHeight)));
    out.otmsStrikeoutSize = static_cast<UINT>(m.strikeoutThickness);
    out.otmsStrikeoutPosition = m.strikeoutPosition;
    out.otmptSubscriptSize = POINT{px(os2->ySubscriptXSize), px(os2->ySubscriptYSize)};
    out.otmptSubscriptOffset = POINT{px(os2->ySubscriptXOffset), px(os2->ySubscriptYOffset)};
    out.otmptSuperscriptSize = POINT{px(os2->ySuperscriptXSize), px(os2->ySuperscriptYSize)};
    out.otmptSuperscriptOffset = POINT{px(os2->ySuperscriptXOffset), px(os2->ySuperscriptYOffset)};
  }
  if (hhea) {
    out.otmMacAscent = px(hhea->Ascender);
    out.otmMacDescent = px(hhea->Descender);
    out.otmMacLineGap = static_cast<UINT>(std::max(0, px(hhea->Line_Gap)));
    out.otmsCharSlopeRise = hhea->caret_Slope_Rise;
    out.otmsCharSlopeRun = hhea->caret_Slope_Run;
  }
  if (post) {
    // The angle is stored as 16.16 degrees and reported in tenths: -12 degrees become -120.
    out.otmItalicAngle = static_cast<int>((post->italicAngle >> 16) * 10);
    out.otmsUnderscoreSize = m.underlineThickness;
    // FaceMetrics counts this distance downward from the baseline, the reported field upward.
    out.otmsUnderscorePosition = -m.underlinePosition;
  }
  out.otmrcFontBox = RECT{px(ft->bbox.xMin), px(ft->bbox.yMax), px(ft->bbox.xMax), px(ft->bbox.yMin)};
  out.otmusMinimumPPEM = 9;
  // The names follow the structure; the pointers hold their offsets, as on Windows.
  std::vector<std::uint8_t> bytes(needed);
  std::size_t at = sizeof(OUTLINETEXTMETRICW);
  PSTR* slots[] = {&out.otmpFamilyName, &out.otmpFaceName, &out.otmpStyleName, &out.otmpFullName};
  for (std::size_t i = 0; i < names.size(); ++i) {
    *slots[i] = reinterpret_cast<PSTR>(static_cast<std::uintptr_t>(at));
    std::memcpy(bytes.data() + at, names[i].c_str(), (names[i].size() + 1) * sizeof(WCHAR));
    at += (names[i].size() + 1) * sizeof(WCHAR);
  }
  // Copied after the loop, because the loop stores the name offsets in out.
  std::memcpy(bytes.data(), &out, sizeof out);
  std::memcpy(otm, bytes.data(), std::min<std::size_t>(size, needed));
  return std::min(size, needed);
}

// Parses the font's kern table directly and turns its glyph pairs into character pairs in pixels.
// A font without that table gives 0. A null pairs returns the total; otherwise at most count pairs
// are copied.
DWORD GetKerningPairsW(HDC hdc, DWORD count, LPKERNINGPAIR pairs) {
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  auto face = DcFace(*dc);
  if (!face) return 0;
  std::lock_guard guard(face->Lock());
  FT_Face ft = Ft(*face);
  FT_ULong length = 0;
  std::vector<KERNINGPAIR> found;
  if (FT_Load_Sfnt_Table(ft, TTAG_kern, 0, nullptr, &length) == 0 && length >= 4) {
    std::vector<std::uint8_t> kern(length);
    FT_Load_Sfnt_Table(ft, TTAG_kern, 0, kern.data(), &length);
    // Reads big-endian and yields 0 past the end, so a truncated table cannot cause a read outside
    // the buffer.
    auto u16 = [&](std::size_t at) { return at + 2 <= kern.size() ? (kern[at] << 8 | kern[at + 1]) : 0; };
    // Characters behind each glyph.
    std::map<FT_UInt, std::vector<WORD>> chars;
    FT_UInt gindex = 0;
    // A glyph index of 0 marks the end of the character map. Characters above 0xFFFF are left out
    // because a KERNINGPAIR holds 16-bit codes.
    for (FT_ULong c = FT_Get_First_Char(ft, &gindex); gindex != 0; c = FT_Get_Next_Char(ft, c, &gindex)) {
      if (c <= 0xFFFF) chars[gindex].push_back(static_cast<WORD>(c));
    }
    // The subtable count sits at offset 2 and the first subtable at 4. Each begins with 6 bytes:
    // version, length and coverage.
    std::size_t tables = static_cast<std::size_t>(u16(2)), at = 4;
    for (std::size_t t = 0; t < tables && at + 6 <= kern.size(); ++t) {
      std::size_t length16 = static_cast<std::size_t>(u16(at + 2));
      int coverage = u16(at + 4);
      // The high byte of coverage is the format and the lowest bit means horizontal; other
      // subtables are skipped.
      bool horizontalFormat0 = (coverage >> 8) == 0 && (coverage & 1);
      if (horizontalFormat0) {
        // The pair count is followed by three search fields, so the pairs start at 14. Each takes
        // 6 bytes: left glyph, right glyph, signed value.
        std::size_t n = static_cast<std::size_t>(u16(at + 6)), p = at + 14;
        for (std::size_t i = 0; i < n && p + 6 <= kern.size(); ++i, p += 6) {
          auto value = static_cast<std::int16_t>(u16(p + 4));
          int amount = static_cast<int>(std::lround(value * face->Metrics().xscale));
          // At 16 pixels for 2048 units, a value of -100 rounds to -1, while -40 rounds to 0 and
          // is dropped.
          if (amount == 0) continue;
          // Several characters may share a glyph: 2 on the left and 3 on the right give 6 pairs.
          // The inner lookup may add an empty entry, which in a std::map leaves the vector being
          // walked here valid.
          for (WORD a : chars[static_cast<FT_UInt>(u16(p))]) {
            for (WORD b : chars[static_cast<FT_UInt>(u16(p + 2))]) found.push_back(KERNINGPAIR{a, b, amount});
          }
        }
      }
      // Advances at least past the 6 header bytes, so a length of 0 does not read the same
      // subtable again.
      at += std::max<std::size_t>(length16, 6);
    }
  }
  if (!pairs) return static_cast<DWORD>(found.size());
  DWORD n = std::min<DWORD>(count, static_cast<DWORD>(found.size()));
  std::copy_n(found.begin(), n, pairs);
  return n;
}

// Without a face name, proc is called once per family; with one, once per bold and italic
// combination of that family. A 0 from proc stops the loop and is returned. If nothing matches,
// proc is not called and the result is 1.
int EnumFontFamiliesExW(HDC hdc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM param, DWORD flags) {
  if (!LookupDc(hdc) || !font || !proc) return 0;
  std::wstring wanted = font->lfFaceName;
  auto lower = [](std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
    return s;
  };
  std::set<std::wstring> seen;
  int result = 1;
  std::vector<FaceSource> faces = ListFaces();
  // A Windows face that is not installed but stands substituted ("Consolas" by
  // Liberation Mono) is answered under its own name with the substitute's
  // metrics: the face CreateFontIndirectW would give for that name.
  std::wstring family = wanted;
  if (!wanted.empty() &&
      std::none_of(faces.begin(), faces.end(), [&](const FaceSource& f) { return lower(f.family) == lower(wanted); })) {
    family = SubstituteFamily(wanted);
  }
  for (const FaceSource& source : faces) {
    if (!wanted.empty() && lower(source.family) != lower(family)) continue;
    // Without a name the key is the family alone, which folds its styles into one call. With a
    // name two letters are added, such as "bi" for bold italic or "rr" for regular.
    std::wstring key = lower(source.family) +
                       (wanted.empty() ? L"" : (source.bold ? L"b" : L"r") + std::wstring(source.italic ? L"i" : L"r"));
    if (!seen.insert(key).second) continue;
    // The reported metrics are those at 16 pixels per em, whatever height the request carries.
    auto sized = OpenSizedFace(source, 16, 16, false, false, true);
    if (!sized) continue;
    ENUMLOGFONTEXW elf{};
    LOGFONTW& lf = elf.elfLogFont;
    const FaceMetrics& m = sized->Metrics();
    lf.lfHeight = m.ascent + m.descent;
    lf.lfWidth = m.aveCharWidth;
    lf.lfWeight = source.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = source.italic ? 1 : 0;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = DRAFT_QUALITY;
    lf.lfPitchAndFamily = static_cast<BYTE>(m.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH);
    // After a substitution the callback sees the name that was asked for, not the substitute's.
    const std::wstring& name = family != wanted ? wanted : source.family;
    // Copies one character less than the field holds; the zeroed structure supplies the terminator
    // when a name is cut.
    std::wcsncpy(lf.lfFaceName, name.c_str(), LF_FACESIZE - 1);
    std::wcsncpy(elf.elfFullName, name.c_str(), LF_FULLFACESIZE - 1);
    std::wcsncpy(elf.elfStyle,
                 source.bold ? (source.italic ? L"Bold Italic" : L"Bold") : (source.italic ? L"Italic" : L"Regular"),
                 LF_FACESIZE - 1);
    std::wcsncpy(elf.elfScript, L"Western", LF_FACESIZE - 1);
    NEWTEXTMETRICEXW ntm{};
    ntm.ntmTm.tmHeight = m.ascent + m.descent;
    ntm.ntmTm.tmAscent = m.ascent;
    ntm.ntmTm.tmDescent = m.descent;
    ntm.ntmTm.tmInternalLeading = m.internalLeading;
    ntm.ntmTm.tmExternalLeading = m.externalLeading;
    ntm.ntmTm.tmAveCharWidth = m.aveCharWidth;
    ntm.ntmTm.tmMaxCharWidth = m.maxCharWidth;
    ntm.ntmTm.tmWeight = lf.lfWeight;
    ntm.ntmTm.tmItalic = lf.lfItalic ? 255 : 0;
    // GDI gives TMPF_FIXED_PITCH the reverse of its name: the bit is set for variable-pitch fonts.
    ntm.ntmTm.tmPitchAndFamily = static_cast<BYTE>((m.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE);
    ntm.ntmTm.tmCharSet = ANSI_CHARSET;
    ntm.ntmTm.ntmFlags = (source.bold ? NTM_BOLD : 0) | (source.italic ? NTM_ITALIC : 0) |
                         (!source.bold && !source.italic ? NTM_REGULAR : 0);
    ntm.ntmTm.ntmSizeEM = static_cast<UINT>(m.unitsPerEm);
    ntm.ntmTm.ntmCellHeight = static_cast<UINT>(m.ascent + m.descent);
    ntm.ntmTm.ntmAvgWidth = static_cast<UINT>(m.aveCharWidth);
    // NEWTEXTMETRICEXW begins with the fields of TEXTMETRICW, so its address can be passed as one;
    // TRUETYPE_FONTTYPE tells the callback that the longer form is there.
    result = proc(&elf.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&ntm), TRUETYPE_FONTTYPE, param);
    if (result == 0) break;
  }
  return result;
}

// ---- Fonts registered by the process ----

int AddFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved) {
  if (!name || reserved || (flags & ~(FR_PRIVATE | FR_NOT_ENUM)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int added = RegisterFontFile(qmv::platform::WindowsPathToPosix(name));
  if (added == 0) SetLastError(ERROR_FILE_NOT_FOUND);
  return added;
}

int AddFontResourceW(LPCWSTR name) { return AddFontResourceExW(name, 0, nullptr); }

BOOL RemoveFontResourceExW(LPCWSTR name, DWORD flags, PVOID reserved) {
  if (!name || reserved) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Converts the name just as AddFontResourceExW does, so both calls pass the same path for the
  // same name.
  return UnregisterFontFile(qmv::platform::WindowsPathToPosix(name)) ? TRUE : FALSE;
}

BOOL RemoveFontResourceW(LPCWSTR name) { return RemoveFontResourceExW(name, 0, nullptr); }

// Registers a copy of the bytes, so the caller may free its buffer afterwards. The font count is
// written only on success.
HANDLE AddFontMemResourceEx(PVOID data, DWORD size, PVOID reserved, DWORD* fonts) {
  if (!data || size == 0 || reserved || !fonts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Counting from 1 keeps handles non-null: id 1 is returned as handle 16. The counter is atomic,
  // so concurrent calls get different ids.
  static std::atomic<std::uintptr_t> next{1};
  auto copy = std::make_shared<const std::vector<std::uint8_t>>(static_cast<std::uint8_t*>(data),
                                                                static_cast<std::uint8_t*>(data) + size);
  std::uintptr_t id = next.fetch_add(1);
  int added = RegisterFontMemory(copy, id);
  if (added == 0) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  *fonts = static_cast<DWORD>(added);
  return reinterpret_cast<HANDLE>(id << 4);
}

// Undoes the shift, so handle 16 gives id 1. Null and other values below 16 give id 0 and return
// FALSE without a lookup.
BOOL RemoveFontMemResourceEx(HANDLE handle) {
  auto id = reinterpret_cast<std::uintptr_t>(handle) >> 4;
  return id && UnregisterFontMemory(id) ? TRUE : FALSE;
}

namespace {

// gdi32.dll as a built-in module: callers that look the font functions up by
// name (LoadLibraryW, GetProcAddress) find these.
const bool kGdi32Registered = [] {
  // Runs during static initialisation, which is the sole purpose of the constant. The strings are
  // the names callers look up, and each must stay paired with a function of the signature they
  // expect, since the cast to FARPROC hides a mismatch.
  qmv::platform::RegisterBuiltinModule(
      L"gdi32.dll", {{"AddFontMemResourceEx", reinterpret_cast<FARPROC>(&AddFontMemResourceEx)},
                     {"RemoveFontMemResourceEx", reinterpret_cast<FARPROC>(&RemoveFontMemResourceEx)},
                     {"AddFontResourceExW", reinterpret_cast<FARPROC>(&AddFontResourceExW)},
                     {"RemoveFontResourceExW", reinterpret_cast<FARPROC>(&RemoveFontResourceExW)}});
  return true;
}();

}  // namespace
