// Fonts on FreeType and fontconfig: matching a LOGFONTW to a font file through
// the Windows substitution table and the fonts the process registered, sizing it
// as GDI sizes fonts, and caching rendered glyphs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/GdiObjects.h"

namespace qmv::platform::gdi {

// Where a face comes from: a file, or memory registered by AddFontMemResourceEx.
struct FaceSource {
  std::string path;
  int index = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> memory;
  std::wstring family;  // the family name the face reports
  bool bold = false;
  bool italic = false;
};

class SizedFace;

// A glyph's pixels: rendered only when something draws it or asks for its ink box.
struct GlyphBitmap {
  int left = 0;    // bitmap offset right of the pen
  int top = 0;     // bitmap rows above the baseline
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> coverage;  // width * height, 0..255
};

// A glyph's layout metrics, taken from its outline without rendering it.
struct GlyphImage {
  unsigned index = 0;  // glyph index in its face
  int advance = 0;     // pixels
  bool fallback = false;
  // The box its pixels will have, when known without rendering (FreeType
  // presets it when it loads a plain outline).
  bool boxKnown = false;
  int boxLeft = 0, boxWidth = 0;
  SizedFace* face = nullptr;  // the face the index belongs to (a fallback face or the own one)
  mutable std::atomic<const GlyphBitmap*> bitmap{nullptr};
  mutable std::unique_ptr<GlyphBitmap> bitmapStore;
};

// Finds the face for a request: registered fonts by family name first, then the
// substitution table and fontconfig. Never fails while any font is installed.
// `fixedPitch` (FIXED_PITCH or FF_MODERN asked) picks a monospaced face when the
// name finds none.
FaceSource MatchFace(const std::wstring& face, int weight, bool italic, bool fixedPitch = false);
// A face opened at a pixel size: `ppem` pixels per em vertically, `xppem` across.
std::shared_ptr<SizedFace> OpenSizedFace(const FaceSource& source, int ppem, int xppem, bool embolden, bool oblique,
                                         bool antialiased);

// Registered fonts (AddFontResourceExW, AddFontMemResourceEx).
int RegisterFontFile(const std::string& path);
int RegisterFontMemory(std::shared_ptr<const std::vector<std::uint8_t>> data, std::uintptr_t owner);
bool UnregisterFontFile(const std::string& path);
bool UnregisterFontMemory(std::uintptr_t owner);
// Every family known: installed and registered.
std::vector<FaceSource> ListFaces();
// The font file's family name for a substitute name ("Arial" -> "Liberation Sans"),
// or the name itself.
std::wstring SubstituteFamily(const std::wstring& face);

struct FaceMetrics {
  int ppem = 0;
  int ascent = 0;   // tmAscent
  int descent = 0;  // tmDescent
  int internalLeading = 0;
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int unitsPerEm = 0;
  double scale = 0;   // pixels per font unit (vertical)
  double xscale = 0;  // pixels per font unit (horizontal)
  bool fixedPitch = false;
  int underlinePosition = 0;  // pixels below the baseline (positive down)
  int underlineThickness = 1;
  int strikeoutPosition = 0;  // pixels above the baseline
  int strikeoutThickness = 1;
  WCHAR firstChar = 0x20;
  WCHAR lastChar = 0xFFFC;
};

// A glyph placed by the shaper: its pen advance and its offset from the pen
// (x right, y up), in pixels; `cluster` is the index of the first character
// it stands for.
struct ShapedGlyph {
  const GlyphImage* glyph = nullptr;
  int advance = 0;
  int xOffset = 0;
  int yOffset = 0;
  std::size_t cluster = 0;
};

class SizedFace {
 public:
  ~SizedFace();
  const FaceMetrics& Metrics() const { return m_metrics; }
  const FaceSource& Source() const { return m_source; }
  // The glyph of a character (from a fallback face when this one lacks it),
  // measured once and kept. The reference stays valid as long as the face.
  const GlyphImage& Glyph(char32_t c);
  const GlyphImage& GlyphByIndex(unsigned index);
  // The glyph's pixels, rendered on first use and kept with the glyph.
  static const GlyphBitmap& Bitmap(const GlyphImage& glyph);
  // Raw access for outlines and font data; hold Lock() while using the face.
  void* FreeTypeFace() const { return m_face; }
  std::mutex& Lock() { return m_lock; }
  bool HasChar(char32_t c);
  int LoadFlags() const;
  // The face that draws a character: this one, or the fallback that has it
  // (this one again when none has).
  SizedFace* FaceFor(char32_t c);
  // Shapes text[start, start + length) as one run in one direction with this
  // face, the rest of `text` as context; glyphs in visual order.
  std::vector<ShapedGlyph> Shape(const char32_t* text, std::size_t count, std::size_t start, std::size_t length,
                                 bool rtl);

 private:
  friend std::shared_ptr<SizedFace> OpenSizedFace(const FaceSource&, int, int, bool, bool, bool);
  // Loads a glyph (emboldened or slanted as the font asks) into the face's slot.
  bool Load(unsigned index, bool embolden, bool oblique);
  std::unique_ptr<GlyphImage> Measure(unsigned index, const SizedFace& owner);
  SizedFace* FallbackFor(char32_t c);

  FaceSource m_source;
  void* m_face = nullptr;  // FT_Face
  void* m_shaper = nullptr;  // hb_font_t over m_face, made on first use
  FaceMetrics m_metrics;
  bool m_embolden = false;
  bool m_oblique = false;
  bool m_antialiased = true;
  std::mutex m_lock;
  // Glyphs of the ASCII characters, readable without the lock once set.
  std::atomic<const GlyphImage*> m_ascii[128] = {};
  std::unordered_map<char32_t, std::unique_ptr<GlyphImage>> m_chars;
  std::unordered_map<unsigned, std::unique_ptr<GlyphImage>> m_glyphs;
  std::unordered_map<std::string, std::shared_ptr<SizedFace>> m_fallbacks;
};

}  // namespace qmv::platform::gdi
