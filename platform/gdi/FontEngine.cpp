/*
 * Finds a font face for a name, opens it at a pixel size and supplies glyph metrics, bitmaps and
 * shaped runs. A name is looked up among the registered fonts, then in the substitute table and
 * fontconfig; OpenSizedFace turns the resulting source into a SizedFace shared by requests with
 * the same size and style. Glyphs are measured on first use and rendered when their pixels are
 * first asked for. Locks are taken in the order face, registry, FreeType library, and code that
 * adds a lock has to keep that order.
 */
#include "platform/gdi/FontEngine.h"

#include <hb-ft.h>
#include <hb.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <deque>
#include <cmath>
#include <cwctype>
#include <map>
#include <tuple>

#include "platform/base/utf.h"

namespace qmv::platform::gdi {
namespace {

// FreeType needs the opening and closing of faces on one library to be serialized. The mutex is
// leaked on purpose, so a face released during program exit can still lock it.
std::mutex& LibraryLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    FT_Init_FreeType(&lib);
    return lib;
  }();
  return library;
}

std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring Widen(const char* s) { return s ? qmv::platform::Utf8ToWide(s) : std::wstring(); }
std::string Narrow(const std::wstring& s) { return qmv::platform::WideToUtf8(s); }

// The Windows faces the suite names, and the installed families with the same
// metrics (or the nearest kind) that stand in for them, best first.
const std::map<std::wstring, std::vector<std::wstring>>& Substitutes() {
  // Keys are lower case because lookups pass the name through Lower first.
  static const std::map<std::wstring, std::vector<std::wstring>> table = {
      {L"arial", {L"Liberation Sans", L"DejaVu Sans"}},
      {L"helvetica", {L"Liberation Sans", L"DejaVu Sans"}},
      {L"segoe ui", {L"Liberation Sans", L"DejaVu Sans"}},
      {L"tahoma", {L"Liberation Sans", L"DejaVu Sans"}},
      {L"verdana", {L"DejaVu Sans", L"Liberation Sans"}},
      {L"microsoft sans serif", {L"Liberation Sans", L"DejaVu Sans"}},
      {L"ms sans serif", {L"Liberation Sans", L"DejaVu Sans"}},
      {L"ms shell dlg", {L"Liberation Sans", L"DejaVu Sans"}},
      {L"ms shell dlg 2", {L"Liberation Sans", L"DejaVu Sans"}},
      {L"system", {L"Liberation Sans", L"DejaVu Sans"}},
      {L"calibri", {L"Carlito", L"Liberation Sans", L"DejaVu Sans"}},
      {L"times new roman", {L"Liberation Serif", L"DejaVu Serif"}},
      {L"courier new", {L"Liberation Mono", L"DejaVu Sans Mono"}},
      {L"courier", {L"Liberation Mono", L"DejaVu Sans Mono"}},
      {L"lucida console", {L"Liberation Mono", L"DejaVu Sans Mono"}},
      {L"consolas", {L"Liberation Mono", L"DejaVu Sans Mono"}},
      {L"fixedsys", {L"Liberation Mono", L"DejaVu Sans Mono"}},
      {L"terminal", {L"Liberation Mono", L"DejaVu Sans Mono"}},
  };
  return table;
}

// An `owner` of 0 marks a font from a file; this is how UnregisterFontFile tells it from a memory
// font, so memory fonts need a nonzero owner.
struct Registered {
  FaceSource source;
  std::string path;
  std::uintptr_t owner = 0;
};

struct Registry {
  std::mutex lock;
  std::vector<Registered> fonts;
  // Remembers answers from fontconfig. Registered fonts are searched before this map and are not
  // stored in it, so registering or removing one needs no invalidation.
  std::map<std::tuple<std::wstring, int, bool, bool>, FaceSource> matches;
  // Weak pointers, so an entry does not keep a face open. An expired one is replaced when the same
  // face is opened again.
  std::map<std::tuple<std::string, int, int, int, bool, bool, bool>, std::weak_ptr<SizedFace>> sized;
  // The faces used last, kept open after their last font goes: a window that
  // makes its font on every paint (a control drawing a glyph, say) found the
  // face closed each time and opened and sized it again from its file.
  std::deque<std::shared_ptr<SizedFace>> recent;
};

constexpr std::size_t kRecentFacesKept = 16;

// Marks `face` used now; the registry's lock is held.
void KeepRecent(Registry& registry, const std::shared_ptr<SizedFace>& face) {
  auto& recent = registry.recent;
  if (!recent.empty() && recent.front() == face) return;
  // Moves the face to the front without leaving a second copy, so one face cannot fill several
  // places.
  recent.erase(std::remove(recent.begin(), recent.end(), face), recent.end());
  recent.push_front(face);
  // Dropping the oldest may release its last reference and run ~SizedFace, which takes the library
  // lock while the registry lock is held. Nothing may therefore take the registry lock while
  // holding the library lock.
  if (recent.size() > kRecentFacesKept) recent.pop_back();
}

Registry& TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

// Faces in a font file or block, as registered entries.
std::vector<FaceSource> ReadFaces(const std::string& path, std::shared_ptr<const std::vector<std::uint8_t>> memory) {
  std::vector<FaceSource> out;
  std::lock_guard guard(LibraryLock());
  // A collection file holds several faces, and `num_faces` is known only after one is opened. An
  // unreadable file fails at index 0 and gives an empty list.
  for (FT_Long index = 0;; ++index) {
    FT_Face face = nullptr;
    FT_Error error =
        memory ? FT_New_Memory_Face(Library(), memory->data(), static_cast<FT_Long>(memory->size()), index, &face)
               : FT_New_Face(Library(), path.c_str(), index, &face);
    if (error) break;
    FaceSource source;
    source.path = path;
    source.index = static_cast<int>(index);
    // FreeType reads from the block instead of copying it, so the source shares ownership to keep
    // it alive.
    source.memory = memory;
    source.family = Widen(face->family_name);
    source.bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    source.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    FT_Long count = face->num_faces;
    FT_Done_Face(face);
    // A face without a family name could not be found by name, so it is dropped.
    if (!source.family.empty()) out.push_back(std::move(source));
    if (index + 1 >= count) break;
  }
  return out;
}

bool FindRegistered(Registry& registry, const std::wstring& family, int weight, bool italic, FaceSource& out) {
  std::wstring key = Lower(family);
  int best = -1;
  for (const auto& r : registry.fonts) {
    if (Lower(r.source.family) != key) continue;
    // Weight counts more than slant: for a bold italic request a bold upright face scores 2 and a
    // regular italic one 1. A family match scoring 0 is still accepted, and on a tie the font
    // registered first wins.
    int score = ((weight >= FW_SEMIBOLD) == r.source.bold ? 2 : 0) + (italic == r.source.italic ? 1 : 0);
    if (score > best) {
      best = score;
      out = r.source;
    }
  }
  return best >= 0;
}

// Fontconfig returns its nearest font even for an unknown family, so `exactFamily` rejects a
// result with another name. `needChar` is only a preference, and callers must check that the face
// has the character. `out` may have been overwritten even when the result is false.
bool FontconfigMatch(const std::wstring& family, int weight, bool italic, bool exactFamily, FaceSource& out,
                     char32_t needChar = 0, bool monospaced = false) {
  FcPattern* pattern = FcPatternCreate();
  // Fontconfig copies the string, so the temporary from Narrow may end with this statement.
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(Narrow(family).c_str()));
  if (monospaced) FcPatternAddInteger(pattern, FC_SPACING, FC_MONO);
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : FW_NORMAL));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  if (needChar) {
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, needChar);
    FcPatternAddCharSet(pattern, FC_CHARSET, set);
    FcCharSetDestroy(set);
  }
  // FcFontMatch expects both substitution steps to have run on the pattern.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  FcChar8* file = nullptr;
  FcChar8* name = nullptr;
  int index = 0, w = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, spacing = FC_PROPORTIONAL;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  FcPatternGetString(match, FC_FAMILY, 0, &name);
  FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
  // Spacing ranks below the family in fontconfig's match, so a fixed-pitch
  // request can come back proportional when no monospaced face is installed.
  if (monospaced && spacing != FC_MONO) ok = false;
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
  FcPatternGetInteger(match, FC_SLANT, 0, &slant);
  if (ok) {
    // `file` and `name` belong to `match`, so they are copied before it is destroyed.
    out.path = reinterpret_cast<const char*>(file);
    out.index = index;
    out.family = Widen(reinterpret_cast<const char*>(name));
    out.bold = w >= FC_WEIGHT_DEMIBOLD;
    out.italic = slant != FC_SLANT_ROMAN;
    if (exactFamily && Lower(out.family) != Lower(family)) ok = false;
  }
  FcPatternDestroy(match);
  return ok;
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Returns the first candidate that is really installed. A name outside the table, or one with no
// candidate installed, comes back unchanged.
std::wstring SubstituteFamily(const std::wstring& face) {
  auto it = Substitutes().find(Lower(face));
  if (it == Substitutes().end()) return face;
  for (const auto& candidate : it->second) {
    FaceSource probe;
    if (FontconfigMatch(candidate, FW_NORMAL, false, true, probe)) return probe.family;
  }
  return face;
}

// Goes from the most specific source to the least, stopping at the first hit. The registry lock is
// held throughout, so these fontconfig queries run one at a time.
FaceSource MatchFace(const std::wstring& face, int weight, bool italic, bool fixedPitch) {
  auto& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  FaceSource out;
  if (FindRegistered(registry, face, weight, italic, out)) return out;
  // Weights fall into two groups, so 300 and 500 share an entry and 600 and 700 another.
  auto key = std::make_tuple(Lower(face), weight >= FW_SEMIBOLD ? 700 : 400, italic, fixedPitch);
  if (auto it = registry.matches.find(key); it != registry.matches.end()) return it->second;
  bool found = false;
  auto sub = Substitutes().find(Lower(face));
  if (sub != Substitutes().end()) {
    for (const auto& candidate : sub->second) {
      if ((found = FontconfigMatch(candidate, weight, italic, true, out))) break;
    }
  }
  if (!found && !face.empty()) found = FontconfigMatch(face, weight, italic, true, out);
  // A fixed-pitch request without a face it names gets a monospaced face, as
  // the Windows mapper weighs pitch before anything else once the name fails:
  // the one that stands in for Courier New, else any that fontconfig has.
  if (!found && fixedPitch) {
    for (const auto& candidate : Substitutes().at(L"courier new")) {
      if ((found = FontconfigMatch(candidate, weight, italic, true, out))) break;
    }
    // "monospace" is a generic alias, so the family name is not compared; the spacing check
    // decides instead.
    if (!found) found = FontconfigMatch(L"monospace", weight, italic, false, out, 0, true);
  }
  // Anything else gets the default sans face, as Windows maps an unknown name.
  if (!found) found = FontconfigMatch(L"Liberation Sans", weight, italic, false, out);
  // With no family in the pattern, fontconfig may pick whichever scalable face it prefers.
  if (!found) FontconfigMatch(L"", weight, italic, false, out);
  registry.matches[key] = out;
  return out;
}

// The file is read before the registry lock is taken, so lookups do not wait for it. Returns the
// number of faces added, 0 for an unreadable file. Registering a path twice adds its faces twice.
int RegisterFontFile(const std::string& path) {
  auto faces = ReadFaces(path, nullptr);
  auto& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  for (auto& f : faces) registry.fonts.push_back(Registered{f, path, 0});
  return static_cast<int>(faces.size());
}

// The faces share ownership of `data`, and `owner` is the handle that later removes them together.
int RegisterFontMemory(std::shared_ptr<const std::vector<std::uint8_t>> data, std::uintptr_t owner) {
  auto faces = ReadFaces(std::string(), data);
  auto& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  for (auto& f : faces) registry.fonts.push_back(Registered{f, std::string(), owner});
  return static_cast<int>(faces.size());
}

// Removes all entries for the path at once, however often it was registered. Faces already open
// keep their own copy of the source and go on working.
bool UnregisterFontFile(const std::string& path) {
  auto& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  auto before = registry.fonts.size();
  std::erase_if(registry.fonts, [&](const Registered& r) { return r.owner == 0 && r.path == path; });
  return registry.fonts.size() != before;
}

bool UnregisterFontMemory(std::uintptr_t owner) {
  auto& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  auto before = registry.fonts.size();
  std::erase_if(registry.fonts, [&](const Registered& r) { return r.owner == owner; });
  return registry.fonts.size() != before;
}

// Registered faces come first, then the scalable ones fontconfig knows. A family that is in both
// appears in both parts.
std::vector<FaceSource> ListFaces() {
  std::vector<FaceSource> out;
  {
    auto& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    for (const auto& r : registry.fonts) out.push_back(r.source);
  }
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* set = FcFontList(nullptr, pattern, objects);
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8 *family = nullptr, *file = nullptr;
      int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
      // Without a family or file the entry could be neither named nor opened.
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch ||
          FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) {
        continue;
      }
      FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
      FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
      FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
      FaceSource source;
      source.path = reinterpret_cast<const char*>(file);
      source.index = index;
      source.family = Widen(reinterpret_cast<const char*>(family));
      source.bold = weight >= FC_WEIGHT_DEMIBOLD;
      source.italic = slant != FC_SLANT_ROMAN;
      out.push_back(std::move(source));
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return out;
}

// Returns the shared face for this source, size and style, opening it if needed, or null when
// FreeType cannot open it. Failures are not cached, so a later call tries again.
std::shared_ptr<SizedFace> OpenSizedFace(const FaceSource& source, int ppem, int xppem, bool embolden, bool oblique,
                                         bool antialiased) {
  ppem = std::clamp(ppem, 1, 16384);
  xppem = std::clamp(xppem, 1, 16384);
  auto& registry = TheRegistry();
  // A memory font has no path, so the address of its block identifies it. An open face holds the
  // block through `m_source`, so the address cannot be reused while the entry is live.
  auto key = std::make_tuple(
      source.memory ? "mem:" + std::to_string(reinterpret_cast<std::uintptr_t>(source.memory.get())) : source.path,
      source.index, ppem, xppem, embolden, oblique, antialiased);
  {
    std::lock_guard guard(registry.lock);
    if (auto it = registry.sized.find(key); it != registry.sized.end()) {
      if (auto face = it->second.lock()) {
        KeepRecent(registry, face);
        return face;
      }
    }
  }
  auto sized = std::shared_ptr<SizedFace>(new SizedFace);
  sized->m_source = source;
  sized->m_embolden = embolden;
  sized->m_oblique = oblique;
  sized->m_antialiased = antialiased;
  FT_Face face = nullptr;
  {
    std::lock_guard guard(LibraryLock());
    FT_Error error = source.memory
                         ? FT_New_Memory_Face(Library(), source.memory->data(),
                                              static_cast<FT_Long>(source.memory->size()), source.index, &face)
                         : FT_New_Face(Library(), source.path.c_str(), source.index, &face);
    if (error || !face) return nullptr;
  }
  sized->m_face = face;
  // FreeType takes the width first. The two sizes differ for a stretched font, hence the separate
  // `scale` and `xscale` below.
  FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(xppem), static_cast<FT_UInt>(ppem));
  FaceMetrics& m = sized->m_metrics;
  m.ppem = ppem;
  // A face without scalable outlines reports 0 units, which would make the scales divide by zero.
  m.unitsPerEm = face->units_per_EM ? face->units_per_EM : 2048;
  m.scale = static_cast<double>(ppem) / m.unitsPerEm;
  m.xscale = static_cast<double>(xppem) / m.unitsPerEm;
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  int winAscent = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
  // FreeType's descender is negative below the baseline, so it is negated. Once OS/2 gives either
  // value its descent is used, even if that is 0.
  int winDescent = os2 && (os2->usWinAscent || os2->usWinDescent) ? os2->usWinDescent : -face->descender;
  m.ascent = Round(winAscent * m.scale);
  m.descent = Round(winDescent * m.scale);
  // The part of the cell beyond the em: ascent 15 and descent 4 at 16 pixels leave 3.
  m.internalLeading = std::max(0, m.ascent + m.descent - ppem);
  if (hhea) {
    // The line gap less what the OS/2 cell already adds over the hhea one: with a gap of 100, an
    // OS/2 height of 2300 and hhea 1800 and -450, 50 units remain. A negative result becomes 0.
    double gap = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
    m.externalLeading = std::max(0, Round(gap * m.scale));
    m.maxCharWidth = Round(hhea->advance_Width_Max * m.xscale);
  }
  m.aveCharWidth = os2 ? Round(os2->xAvgCharWidth * m.xscale) : Round(m.maxCharWidth / 2.0);
  m.fixedPitch = FT_IS_FIXED_WIDTH(face);
  if (post) {
    // The font counts upwards from the baseline and this metric downwards, hence the sign change.
    // At least one pixel keeps the underline off the baseline at small sizes.
    m.underlinePosition = std::max(1, Round(-post->underlinePosition * m.scale));
    m.underlineThickness = std::max(1, Round(post->underlineThickness * m.scale));
  } else {
    m.underlinePosition = std::max(1, m.descent / 2);
  }
  if (os2) {
    m.strikeoutPosition = Round(os2->yStrikeoutPosition * m.scale);
    m.strikeoutThickness = std::max(1, Round(os2->yStrikeoutSize * m.scale));
    m.firstChar = os2->usFirstCharIndex;
    m.lastChar = os2->usLastCharIndex;
  } else {
    m.strikeoutPosition = m.ascent / 3;
  }
  std::lock_guard guard(registry.lock);
  // The registry was unlocked while the file was opened, so two threads may both get here with the
  // same key. The later one takes the entry, and the earlier face stays valid for its holder.
  registry.sized[key] = sized;
  KeepRecent(registry, sized);
  return sized;
}

SizedFace::~SizedFace() {
  // The shaper holds its own reference to the FreeType face. Dropping it first leaves the real
  // closing to FT_Done_Face below, under the library lock.
  if (m_shaper) hb_font_destroy(static_cast<hb_font_t*>(m_shaper));
  if (m_face) {
    // The guard must end before the members are destroyed: `m_fallbacks` may release the last
    // reference to another face, whose destructor takes this same lock.
    std::lock_guard guard(LibraryLock());
    FT_Done_Face(static_cast<FT_Face>(m_face));
  }
}

// Used both for loading glyphs and by the shaper, so that measured and shaped advances come from
// the same hinting.
int SizedFace::LoadFlags() const { return m_antialiased ? FT_LOAD_DEFAULT : (FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO); }

bool SizedFace::HasChar(char32_t c) {
  std::lock_guard guard(m_lock);
  return FT_Get_Char_Index(static_cast<FT_Face>(m_face), c) != 0;
}

// The caller must hold `m_lock` and finish with the glyph slot before releasing it, as FreeType
// has one slot per face and the next load overwrites it.
bool SizedFace::Load(unsigned index, bool embolden, bool oblique) {
  auto face = static_cast<FT_Face>(m_face);
  if (FT_Load_Glyph(face, index, LoadFlags()) != 0) return false;
  if (embolden) FT_GlyphSlot_Embolden(face->glyph);
  if (oblique) FT_GlyphSlot_Oblique(face->glyph);
  return true;
}

// Runs on the face that contains the glyph, while `owner` is the face that was asked and supplies
// the synthetic bold and slant. They differ for a fallback glyph, and `g->face` records where to
// render it.
std::unique_ptr<GlyphImage> SizedFace::Measure(unsigned index, const SizedFace& owner) {
  auto g = std::make_unique<GlyphImage>();
  g->index = index;
  g->face = this;
  // The advance comes from the loaded (hinted) outline: no pixels are made
  // until the glyph is drawn, which keeps measuring large fonts cheap.
  if (Load(index, owner.m_embolden, owner.m_oblique)) {
    FT_GlyphSlot slot = static_cast<FT_Face>(m_face)->glyph;
    // Rounds from 1/64 pixels: 470 gives 502 >> 6 = 7, and 490 gives 522 >> 6 = 8.
    g->advance = static_cast<int>((slot->advance.x + 32) >> 6);
    // Emboldening and slanting change the outline after that box was set.
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && !owner.m_embolden && !owner.m_oblique) {
      g->boxKnown = true;
      g->boxLeft = slot->bitmap_left;
      g->boxWidth = static_cast<int>(slot->bitmap.width);
    }
  }
  return g;
}

// Once rendered, a bitmap is returned without locking. The first caller renders it under the lock
// of the face that holds the glyph, which for a fallback is not the face asked. A glyph that fails
// to render gets an empty bitmap and is not tried again.
const GlyphBitmap& SizedFace::Bitmap(const GlyphImage& glyph) {
  if (const GlyphBitmap* ready = glyph.bitmap.load(std::memory_order_acquire)) return *ready;
  SizedFace& self = *glyph.face;
  std::lock_guard guard(self.m_lock);
  // Another thread may have rendered the glyph while this one waited for the lock.
  if (const GlyphBitmap* ready = glyph.bitmap.load(std::memory_order_relaxed)) return *ready;
  auto b = std::make_unique<GlyphBitmap>();
  auto face = static_cast<FT_Face>(self.m_face);
  if (self.Load(glyph.index, self.m_embolden, self.m_oblique) &&
      FT_Render_Glyph(face->glyph, self.m_antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    b->left = slot->bitmap_left;
    b->top = slot->bitmap_top;
    b->width = static_cast<int>(bitmap.width);
    b->height = static_cast<int>(bitmap.rows);
    b->coverage.resize(static_cast<std::size_t>(b->width) * b->height);
    for (int y = 0; y < b->height; ++y) {
      // Steps by `pitch` because rows can be padded beyond the width.
      const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
      for (int x = 0; x < b->width; ++x) {
        // Monochrome rows pack eight pixels to a byte, leftmost in the highest bit: x = 10 is byte
        // 1 shifted right by 5. The bit becomes 0 or 255, so both modes store the same kind of
        // coverage.
        std::uint8_t v =
            bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x];
        b->coverage[static_cast<std::size_t>(y) * b->width + x] = v;
      }
    }
  }
  glyph.bitmapStore = std::move(b);
  // Published after the bitmap is complete, so a reader that sees the pointer also sees the
  // pixels.
  glyph.bitmap.store(glyph.bitmapStore.get(), std::memory_order_release);
  return *glyph.bitmapStore;
}

// The caller holds `m_lock`, which guards `m_fallbacks`. The face returned may still lack the
// character, so callers look it up again.
SizedFace* SizedFace::FallbackFor(char32_t c) {
  FaceSource source;
  if (!FontconfigMatch(L"", m_metrics.ascent ? FW_NORMAL : FW_NORMAL, false, false, source, c)) return nullptr;
  // Returning this same face would make the callers lock `m_lock` twice and hang.
  if (source.path == m_source.path && source.index == m_source.index) return nullptr;
  std::string key = source.path + "#" + std::to_string(source.index);
  auto it = m_fallbacks.find(key);
  if (it == m_fallbacks.end()) {
    auto face = static_cast<FT_Face>(m_face);
    int xppem = face->size ? face->size->metrics.x_ppem : m_metrics.ppem;
    // Opened at the same size and style, so its glyphs match their neighbours. A null result is
    // kept too, so a file that cannot be opened is not tried for every character.
    it = m_fallbacks.emplace(key, OpenSizedFace(source, m_metrics.ppem, xppem, m_embolden, m_oblique, m_antialiased))
             .first;
  }
  return it->second.get();
}

// ASCII characters are served without locking once cached; others go through `m_chars`. References
// stay valid as the map grows because it holds pointers to the images.
const GlyphImage& SizedFace::Glyph(char32_t c) {
  if (c < 128) {
    if (const GlyphImage* cached = m_ascii[c].load(std::memory_order_acquire)) return *cached;
  }
  std::lock_guard guard(m_lock);
  if (auto it = m_chars.find(c); it != m_chars.end()) return *it->second;
  auto face = static_cast<FT_Face>(m_face);
  unsigned index = FT_Get_Char_Index(face, c);
  std::unique_ptr<GlyphImage> image;
  // Control characters do not look for a fallback. If no other face has the character either,
  // glyph 0 of this face, its missing-glyph shape, is measured.
  if (index == 0 && c >= 0x20) {
    if (SizedFace* other = FallbackFor(c)) {
      std::lock_guard otherGuard(other->m_lock);
      unsigned otherIndex = FT_Get_Char_Index(static_cast<FT_Face>(other->m_face), c);
      if (otherIndex) {
        image = other->Measure(otherIndex, *this);
        image->fallback = true;
      }
    }
  }
  if (!image) image = Measure(index, *this);
  const GlyphImage& stored = *m_chars.emplace(c, std::move(image)).first->second;
  if (c < 128) m_ascii[c].store(&stored, std::memory_order_release);
  return stored;
}

// Cached apart from `m_chars`, since an index has meaning only within this face, which also rules
// out a fallback.
const GlyphImage& SizedFace::GlyphByIndex(unsigned index) {
  std::lock_guard guard(m_lock);
  if (auto it = m_glyphs.find(index); it != m_glyphs.end()) return *it->second;
  auto image = Measure(index, *this);
  return *m_glyphs.emplace(index, std::move(image)).first->second;
}

// Chooses the face a character should be shaped with. If no fallback has it, this face is
// returned, so the result is not null.
SizedFace* SizedFace::FaceFor(char32_t c) {
  std::lock_guard guard(m_lock);
  if (c < 0x20 || FT_Get_Char_Index(static_cast<FT_Face>(m_face), c) != 0) return this;
  SizedFace* other = FallbackFor(c);
  if (!other) return this;
  std::lock_guard otherGuard(other->m_lock);
  return FT_Get_Char_Index(static_cast<FT_Face>(other->m_face), c) != 0 ? other : this;
}

// The whole text is passed along with the range to shape, so the shaper sees the neighbours that
// affect joining at the edges. Cluster values therefore count from the start of `text`, not from
// `start`.
std::vector<ShapedGlyph> SizedFace::Shape(const char32_t* text, std::size_t count, std::size_t start,
                                          std::size_t length, bool rtl) {
  struct Placed {
    unsigned index;
    std::size_t cluster;
    hb_position_t advance, xOffset, yOffset;
  };
  std::vector<Placed> placed;
  {
    // This scope has to close before the loop below, because GlyphByIndex takes the same lock.
    // That is why the results are copied into `placed`.
    std::lock_guard guard(m_lock);
    if (!m_shaper) {
      hb_font_t* font = hb_ft_font_create_referenced(static_cast<FT_Face>(m_face));
      // Advances as the glyphs are loaded for drawing (hinted alike).
      hb_ft_font_set_load_flags(font, LoadFlags());
      m_shaper = font;
    }
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text), static_cast<int>(count),
                        static_cast<unsigned>(start), static_cast<int>(length));
    hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    // Fills in only what is unset, such as the script, so the direction must be set first.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(static_cast<hb_font_t*>(m_shaper), buffer, nullptr, 0);
    unsigned n = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    placed.reserve(n);
    for (unsigned i = 0; i < n; ++i)
      placed.push_back({info[i].codepoint, info[i].cluster, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset});
    hb_buffer_destroy(buffer);
  }
  // Pen positions are rounded where they fall, not advance by advance, so a
  // long run does not drift from the shaper's own placement.
  std::vector<ShapedGlyph> out;
  out.reserve(placed.size());
  hb_position_t pen = 0;
  // Floor rather than truncation, so that negative offsets round the same way as positive ones.
  auto pixels = [](hb_position_t v) { return static_cast<int>(std::floor((v + 32) / 64.0)); };
  for (const Placed& p : placed) {
    ShapedGlyph g;
    g.glyph = &GlyphByIndex(p.index);
    // Three advances of 474 (about 7.4 pixels) put the pen at 7, 15 and 22, giving 7, 8 and 7;
    // rounding each alone would total 21.
    g.advance = pixels(pen + p.advance) - pixels(pen);
    g.xOffset = pixels(pen + p.xOffset) - pixels(pen);
    g.yOffset = pixels(p.yOffset);
    g.cluster = p.cluster;
    pen += p.advance;
    out.push_back(g);
  }
  return out;
}

}  // namespace qmv::platform::gdi
