/*
 * Builds the hashed keys of the renderer's caches and recycles clip-mask buffers. A key's
 * constructor folds fields into one number, and comparison checks that number before the fields,
 * so equal keys have equal hashes, as unordered_map requires. Keys nest: text dimensions go into
 * the word shape, and the shape into the overlay.
 */
#include "subtitles/render/RenderCaches.h"

#include <cstdlib>
#include <new>

#include "subtitles/render/Words.h"

namespace {

// Going through int matters for negative values, as converting a negative double straight to
// unsigned is undefined. The fraction is dropped: 20.2 and 20.7 both fold in as 20, and only the
// field comparison tells them apart.
std::uint32_t D(double v) { return static_cast<std::uint32_t>(static_cast<int>(v)); }

}  // namespace

std::uint32_t TextHash(const wchar_t* text, int length) {
  std::uint32_t h = 0;
  for (int i = 0; i < length; ++i) h = h * 33 + static_cast<std::uint16_t>(text[i]);
  return h;
}

// Text and style are copied, so later changes to the caller's objects do not reach the key. Only
// font fields are hashed and compared; styles that differ elsewhere, in blur for example, share
// one measurement.
TextDimsCacheKey::TextDimsCacheKey(const CString& t, const STSStyle& s)
    : text(t.GetString(), static_cast<size_t>(t.GetLength())), style(std::make_shared<const STSStyle>(s)) {
  std::uint32_t h = TextHash(t.GetString(), t.GetLength());
  h = FoldHash(h, static_cast<std::uint32_t>(s.charSet));
  h = FoldHash(h, TextHash(s.fontName.GetString(), s.fontName.GetLength()));
  h = FoldHash(h, D(s.fontSize));
  h = FoldHash(h, D(s.fontSpacing));
  h = FoldHash(h, static_cast<std::uint32_t>(s.fontWeight));
  h = FoldHash(h, static_cast<std::uint32_t>(s.italic));
  h = FoldHash(h, static_cast<std::uint32_t>(s.underline));
  h = FoldHash(h, static_cast<std::uint32_t>(s.strikeOut));
  hash = h;
}

bool TextDimsCacheKey::operator==(const TextDimsCacheKey& o) const {
  if (hash != o.hash || text != o.text) return false;
  const STSStyle &a = *style, &b = *o.style;
  return a.charSet == b.charSet && a.fontName == b.fontName && Close(a.fontSize, b.fontSize) &&
         Close(a.fontSpacing, b.fontSpacing) && a.fontWeight == b.fontWeight && a.italic == b.italic &&
         a.underline == b.underline && a.strikeOut == b.strikeOut;
}

PolygonPathCacheKey::PolygonPathCacheKey(const CString& drawing, double sx, double sy)
    : text(drawing.GetString(), static_cast<size_t>(drawing.GetLength())), scaleX(sx), scaleY(sy) {
  std::uint32_t h = TextHash(drawing.GetString(), drawing.GetLength());
  // Scales are multiplied up so that their fractions survive the truncation: 1.25 folds in as
  // 1250000.
  h = FoldHash(h, D(sx * 1000000));
  hash = FoldHash(h, D(sy * 1000000));
}

WordShapeCacheKey::WordShapeCacheKey(const CWord& word, POINT position, POINT origin)
    : dims(word.text, word.style),
      scaleX(word.scaleX),
      scaleY(word.scaleY),
      offset{origin.x - position.x, origin.y - position.y} {
  const STSStyle& s = word.style;
  std::uint32_t h = dims.hash;
  h = FoldHash(h, D(scaleX * 1000000));
  h = FoldHash(h, D(scaleY * 1000000));
  for (double v : {s.fontScaleX, s.fontScaleY, s.angleX, s.angleY, s.angleZ, s.shiftX, s.shiftY}) h = FoldHash(h, D(v));
  h = FoldHash(h, static_cast<std::uint32_t>((offset.y << 16) + offset.x));
  h = FoldHash(h, static_cast<std::uint32_t>(s.borderStyle));
  h = FoldHash(h, D(s.outlineWidthX));
  hash = FoldHash(h, D(s.outlineWidthY));
}

bool WordShapeCacheKey::operator==(const WordShapeCacheKey& o) const {
  if (hash != o.hash || !(dims == o.dims)) return false;
  const STSStyle &a = *dims.style, &b = *o.dims.style;
  return Close(scaleX, o.scaleX) && Close(scaleY, o.scaleY) && Close(a.fontScaleX, b.fontScaleX) &&
         Close(a.fontScaleY, b.fontScaleY) && Close(a.angleX, b.angleX) && Close(a.angleY, b.angleY) &&
         Close(a.angleZ, b.angleZ) && Close(a.shiftX, b.shiftX) && Close(a.shiftY, b.shiftY) &&
         offset.x == o.offset.x && offset.y == o.offset.y && a.borderStyle == b.borderStyle &&
         Close(a.outlineWidthX, b.outlineWidthX) && Close(a.outlineWidthY, b.outlineWidthY);
}

WordOverlayCacheKey::WordOverlayCacheKey(const CWord& word, POINT position, POINT origin)
    : shape(word, position, origin),
      phase{position.x & 7, position.y & 7},
      boxBlur(word.style.blur),
      gaussianBlur(word.style.gaussianBlur) {
  std::uint32_t h = FoldHash(shape.hash, static_cast<std::uint32_t>((phase.y << 16) | phase.x));
  h = FoldHash(h, static_cast<std::uint32_t>(boxBlur));
  hash = FoldHash(h, D(gaussianBlur));
}

bool WordOverlayCacheKey::operator==(const WordOverlayCacheKey& o) const {
  return hash == o.hash && shape == o.shape && phase.x == o.phase.x && phase.y == o.phase.y &&
         boxBlur == o.boxBlur && Close(gaussianBlur, o.gaussianBlur);
}

// The clipper must not be null. The key refers to it instead of copying its fields, so those must
// not change while the key is cached, or the stored hash stops matching them.
AlphaMaskCacheKey::AlphaMaskCacheKey(const std::shared_ptr<CClipper>& c) : clipper(c) {
  std::uint32_t h = TextHash(c->text.GetString(), c->text.GetLength());
  h = FoldHash(h, c->inverse ? 1u : 0u);
  h = FoldHash(h, static_cast<std::uint32_t>(c->effectKind));
  h = FoldHash(h, static_cast<std::uint32_t>(c->size.cx));
  h = FoldHash(h, static_cast<std::uint32_t>(c->size.cy));
  h = FoldHash(h, D(c->scaleX * 1000000));
  h = FoldHash(h, D(c->scaleY * 1000000));
  for (int t : c->effect.times) h = FoldHash(h, static_cast<std::uint32_t>(t));
  hash = h;
}

bool AlphaMaskCacheKey::operator==(const AlphaMaskCacheKey& o) const {
  if (hash != o.hash) return false;
  if (clipper == o.clipper) return true;
  const CClipper &a = *clipper, &b = *o.clipper;
  if (a.text != b.text || !Close(a.scaleX, b.scaleX) || !Close(a.scaleY, b.scaleY) || a.size != b.size ||
      a.inverse != b.inverse || a.effectKind != b.effectKind || a.effect.kind != b.effect.kind)
    return false;
  for (int i = 0; i < 9; ++i)
    if (a.effect.params[i] != b.effect.params[i]) return false;
  for (int i = 0; i < 4; ++i)
    if (a.effect.times[i] != b.effect.times[i]) return false;
  return true;
}

MaskBufferPool::~MaskBufferPool() {
  for (auto& [buffer, capacity] : m_free) std::free(buffer);
}

// Takes the first free buffer that is large enough, not the best fit: with 100, 400 and 200 bytes
// free, a request for 150 gets the 400. The contents are not cleared.
AlphaMaskPtr MaskBufferPool::Take(size_t bytes) {
  BYTE* buffer = nullptr;
  size_t capacity = 0;
  for (auto it = m_free.begin(); it != m_free.end(); ++it) {
    if (it->second >= bytes) {
      buffer = it->first;
      capacity = it->second;
      m_free.erase(it);
      break;
    }
  }
  if (!buffer) {
    // malloc(0) may return null, which would look like a failure below.
    buffer = static_cast<BYTE*>(std::malloc(bytes ? bytes : 1));
    if (!buffer) throw std::bad_alloc();
    capacity = bytes;
  }
  // The weak pointer lets a mask outlive the pool: its deleter returns the buffer while the pool
  // exists and frees it otherwise. Buffers come back only if a shared_ptr owns the pool.
  std::weak_ptr<MaskBufferPool> pool = weak_from_this();
  return AlphaMaskPtr(new CAlphaMask{buffer, capacity}, [pool](CAlphaMask* mask) {
    if (const auto owner = pool.lock())
      owner->GiveBack(mask->buffer, mask->capacity);
    else
      std::free(mask->buffer);
    delete mask;
  });
}

void MaskBufferPool::GiveBack(BYTE* buffer, size_t capacity) {
  m_free.emplace_front(buffer, capacity);
  // The eleventh free buffer pushes out the one returned longest ago.
  if (m_free.size() > kCapacity) {
    std::free(m_free.back().first);
    m_free.pop_back();
  }
}
