// The caches one text renderer keeps so that repeated words, drawings,
// borders and clip shapes are measured, scan-converted and rasterized once:
// bounded least-recently-used maps whose keys carry their own hash, and a
// small pool of clip-mask buffers.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "subtitles/render/PolygonPath.h"
#include "subtitles/render/SSATag.h"
#include "subtitles/subpic/Rasterizer.h"
#include "subtitles/text/STS.h"

// h = h * 33 + u over the UTF-16 code units.
std::uint32_t TextHash(const wchar_t* text, int length);
inline std::uint32_t FoldHash(std::uint32_t h, std::uint32_t v) { return h * 33 + v; }
// Doubles count as equal this close.
inline bool Close(double a, double b) { return (a > b ? a - b : b - a) < 1e-6; }

template <typename Key, typename Value>
class CRenderingCache {
 public:
  explicit CRenderingCache(size_t capacity) : m_capacity(capacity) {}

  bool Lookup(const Key& key, Value& out) {
    const auto found = m_index.find(key);
    if (found == m_index.end()) return false;
    m_order.splice(m_order.begin(), m_order, found->second);
    out = found->second->second;
    return true;
  }
  void SetAt(const Key& key, const Value& value) {
    const auto found = m_index.find(key);
    if (found != m_index.end()) {
      m_order.splice(m_order.begin(), m_order, found->second);
      found->second->second = value;
      return;
    }
    if (m_order.size() >= m_capacity && !m_order.empty()) {
      m_index.erase(m_order.back().first);
      m_order.pop_back();
    }
    m_order.emplace_front(key, value);
    m_index.emplace(key, m_order.begin());
  }
  size_t Count() const { return m_order.size(); }

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const { return k.hash; }
  };
  using Entry = std::pair<Key, Value>;
  size_t m_capacity;
  std::list<Entry> m_order;  // most recent first
  std::unordered_map<Key, typename std::list<Entry>::iterator, KeyHash> m_index;
};

struct TextDimsCacheKey {
  TextDimsCacheKey(const CString& text, const STSStyle& style);
  bool operator==(const TextDimsCacheKey& other) const;
  std::wstring text;
  std::shared_ptr<const STSStyle> style;
  std::uint32_t hash = 0;
};

struct TextDims {
  int ascent = 0, descent = 0, width = 0;
};

// A word's outline as its font draws it, before any turn, scale or shift:
// the same for every frame of a word whose shape changes only by those.
struct TextPath {
  std::vector<BYTE> types;
  std::vector<POINT> points;
};

struct PolygonPathCacheKey {
  PolygonPathCacheKey(const CString& drawing, double scaleX, double scaleY);
  bool operator==(const PolygonPathCacheKey& other) const {
    return hash == other.hash && text == other.text && Close(scaleX, other.scaleX) && Close(scaleY, other.scaleY);
  }
  std::wstring text;
  double scaleX, scaleY;
  std::uint32_t hash = 0;
};

struct EllipseCacheKey {
  EllipseCacheKey(int rx, int ry) : rx(rx), ry(ry), packed((rx << 16) | (ry & 0xFFFF)), hash(packed) {}
  bool operator==(const EllipseCacheKey& o) const { return packed == o.packed && rx == o.rx && ry == o.ry; }
  int rx, ry, packed;
  std::uint32_t hash;
};

class CWord;

// The outline of a word: its text and style, scales, and where the
// transform origin lies relative to its position.
struct WordShapeCacheKey {
  explicit WordShapeCacheKey(const CWord& word, POINT position, POINT origin);
  bool operator==(const WordShapeCacheKey& other) const;
  TextDimsCacheKey dims;
  double scaleX, scaleY;
  POINT offset;
  std::uint32_t hash = 0;
};

// The coverage of a word: its outline key, the sub-pixel phase and the blur.
struct WordOverlayCacheKey {
  WordOverlayCacheKey(const CWord& word, POINT position, POINT origin);
  bool operator==(const WordOverlayCacheKey& other) const;
  WordShapeCacheKey shape;
  POINT phase;
  int boxBlur;
  double gaussianBlur;
  std::uint32_t hash = 0;
};

struct CAlphaMask {
  BYTE* buffer = nullptr;
  size_t capacity = 0;
};
using AlphaMaskPtr = std::shared_ptr<CAlphaMask>;

class CClipper;
struct AlphaMaskCacheKey {
  explicit AlphaMaskCacheKey(const std::shared_ptr<CClipper>& clipper);
  bool operator==(const AlphaMaskCacheKey& other) const;
  std::shared_ptr<CClipper> clipper;
  std::uint32_t hash = 0;
};

// Free mask buffers, most recently returned first; masks taken from it hand
// their buffer back when the last holder lets go.
class MaskBufferPool : public std::enable_shared_from_this<MaskBufferPool> {
 public:
  static constexpr size_t kCapacity = 10;
  ~MaskBufferPool();
  AlphaMaskPtr Take(size_t bytes);
  size_t FreeCount() const { return m_free.size(); }

 private:
  void GiveBack(BYTE* buffer, size_t capacity);
  std::list<std::pair<BYTE*, size_t>> m_free;
};

struct RenderCaches {
  RenderCaches() : maskPool(std::make_shared<MaskBufferPool>()) {}
  CRenderingCache<TextDimsCacheKey, TextDims> textDims{2048};
  CRenderingCache<TextDimsCacheKey, std::shared_ptr<const TextPath>> textPaths{256};
  CRenderingCache<PolygonPathCacheKey, std::shared_ptr<CPolygonPath>> polygons{2048};
  SSATagCache tags{2048};
  CRenderingCache<EllipseCacheKey, std::shared_ptr<CEllipse>> ellipses{64};
  CRenderingCache<WordShapeCacheKey, std::shared_ptr<COutlineData>> outlines{128};
  CRenderingCache<WordOverlayCacheKey, std::shared_ptr<COverlayData>> overlays{128};
  std::shared_ptr<MaskBufferPool> maskPool;
  CRenderingCache<AlphaMaskCacheKey, AlphaMaskPtr> masks{128};
};
