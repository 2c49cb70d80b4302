/*
 * Merges the time lines of two subtitle providers into one list of segments and presents it as a
 * single provider. GetStartPosition reads both sources from a given time and rebuilds the list;
 * GetNext walks it, and the per-position queries look up a segment and pass its stored source
 * positions on. Render goes by time instead and lets both sources draw into the same picture. The
 * list is shared state under m_lock, and rebuilding it changes what earlier positions refer to.
 */
#include "subtitles/subpic/DualSubPicProvider.h"

#include <algorithm>

namespace {

// In units of 100 ns: 120 s * 10,000,000.
constexpr REFERENCE_TIME kHorizon = 1200000000;  // two minutes of time line are enough
constexpr size_t kMaxItems = 1024;

// Positions are list indexes plus one, because index 0 would otherwise look like the null position
// that ends a walk.
POSITION ToPosition(size_t index) { return reinterpret_cast<POSITION>(index + 1); }

}  // namespace

CDualSubPicProvider::CDualSubPicProvider(ISubPicProvider* primary, ISubPicProvider* secondary)
    : CUnknown(L"CDualSubPicProvider", nullptr), m_primary(primary), m_secondary(secondary) {}

STDMETHODIMP CDualSubPicProvider::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(ISubPicProvider)) return GetInterface(static_cast<ISubPicProvider*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Either both sources end up locked or neither: if the second lock fails, the first is undone.
STDMETHODIMP CDualSubPicProvider::Lock() {
  HRESULT hr = m_primary->Lock();
  if (FAILED(hr)) return hr;
  hr = m_secondary->Lock();
  if (FAILED(hr)) m_primary->Unlock();
  return hr;
}

STDMETHODIMP CDualSubPicProvider::Unlock() {
  m_secondary->Unlock();
  return m_primary->Unlock();
}

STDMETHODIMP_(POSITION) CDualSubPicProvider::GetStartPosition(REFERENCE_TIME rt, double fps) {
  CAutoLock lock(&m_lock);
  m_segments.clear();
  struct Item {
    REFERENCE_TIME start, stop;
    POSITION pos;
  };
  std::vector<Item> items[2];
  std::vector<REFERENCE_TIME> bounds;
  ISubPicProvider* sources[2] = {m_primary, m_secondary};
  for (int s = 0; s < 2; ++s) {
    for (POSITION pos = sources[s]->GetStartPosition(rt, fps); pos; pos = sources[s]->GetNext(pos)) {
      const REFERENCE_TIME start = sources[s]->GetStart(pos, fps);
      const REFERENCE_TIME stop = sources[s]->GetStop(pos, fps);
      if (start == rt && stop == rt + 1) {
        // A single-instant item (a still frame): one segment for that instant.
        Segment single{rt, rt + 1, nullptr, nullptr};
        POSITION* slots[2] = {&single.primary, &single.secondary};
        for (int k = 0; k < 2; ++k) {
          // Both sources are asked again, since the other one may have an ordinary item covering
          // rt. Items gathered so far are dropped.
          POSITION first = sources[k]->GetStartPosition(rt, fps);
          if (first && sources[k]->GetStart(first, fps) <= rt && sources[k]->GetStop(first, fps) > rt)
            *slots[k] = first;
        }
        m_segments.assign(1, single);
        return ToPosition(0);
      }
      // Items of zero or negative length would add bounds without ever being visible.
      if (start < stop) {
        items[s].push_back({start, stop, pos});
        bounds.push_back(start);
        bounds.push_back(stop);
      }
      // Tested after the item is stored, so the first item starting at or past the horizon is
      // still included.
      if (start - rt >= kHorizon || items[s].size() >= kMaxItems) break;
    }
  }
  // Between two neighbouring bounds nothing starts or stops. A primary item 0-10 and a secondary
  // item 5-15 give the bounds 0, 5, 10, 15 and the segments 0-5 (primary), 5-10 (both) and 10-15
  // (secondary).
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  for (size_t b = 0; b + 1 < bounds.size(); ++b) {
    const REFERENCE_TIME b1 = bounds[b], b2 = bounds[b + 1];
    // Stretches that ended by rt are skipped; the one containing rt keeps its real start, which
    // may lie before rt.
    if (b2 <= rt) continue;
    POSITION found[2] = {nullptr, nullptr};
    for (int s = 0; s < 2; ++s) {
      const Item* latest = nullptr;
      for (const Item& item : items[s]) {
        if (item.start <= b1 && (!latest || item.start >= latest->start)) latest = &item;
      }
      if (latest && latest->stop > b1) found[s] = latest->pos;
    }
    // A stretch with no item from either source makes no segment, so the list can have gaps in
    // time.
    if (found[0] || found[1]) m_segments.push_back({b1, b2, found[0], found[1]});
  }
  return m_segments.empty() ? nullptr : ToPosition(0);
}

// Copies the segment out under the lock, so callers can query the sources without holding it. A
// null position or one past the end gives false.
bool CDualSubPicProvider::SegmentAt(POSITION pos, Segment& out) {
  CAutoLock lock(&m_lock);
  const size_t index = reinterpret_cast<size_t>(pos);
  if (index < 1 || index > m_segments.size()) return false;
  out = m_segments[index - 1];
  return true;
}

STDMETHODIMP_(POSITION) CDualSubPicProvider::GetNext(POSITION pos) {
  CAutoLock lock(&m_lock);
  const size_t index = reinterpret_cast<size_t>(pos);
  // A position is already one more than its own index, so it is the index of the next segment:
  // with three segments, position 1 leads to 2 and position 3 to null.
  return index < m_segments.size() ? ToPosition(index) : nullptr;
}

STDMETHODIMP_(REFERENCE_TIME) CDualSubPicProvider::GetStart(POSITION pos, double) {
  Segment s;
  return SegmentAt(pos, s) ? s.start : 0;
}

STDMETHODIMP_(REFERENCE_TIME) CDualSubPicProvider::GetStop(POSITION pos, double) {
  Segment s;
  return SegmentAt(pos, s) ? s.stop : 0;
}

STDMETHODIMP_(bool) CDualSubPicProvider::IsAnimated(POSITION pos) {
  Segment s;
  if (!SegmentAt(pos, s)) return false;
  if (s.primary && m_primary->IsAnimated(s.primary)) return true;
  return s.secondary ? m_secondary->IsAnimated(s.secondary) : false;
}

// The secondary source draws after the primary, into the same buffer. If the primary fails, the
// secondary is not drawn and bbox stays untouched; if only the secondary fails, bbox holds the
// primary's box.
STDMETHODIMP CDualSubPicProvider::Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) {
  RECT primaryBox{0, 0, 0, 0};
  const HRESULT hrPrimary = m_primary->Render(spd, rt, fps, primaryBox);
  if (FAILED(hrPrimary)) return hrPrimary;
  RECT secondaryBox{0, 0, 0, 0};
  const HRESULT hrSecondary = m_secondary->Render(spd, rt, fps, secondaryBox);
  bbox = primaryBox;
  if (FAILED(hrSecondary)) return hrSecondary;
  const bool emptyPrimary = primaryBox.right <= primaryBox.left || primaryBox.bottom <= primaryBox.top;
  const bool emptySecondary = secondaryBox.right <= secondaryBox.left || secondaryBox.bottom <= secondaryBox.top;
  // An empty box is left out of the union, as its zeros would stretch the result to the origin.
  // 100,50-200,80 and 120,400-300,430 give 100,50-300,430.
  if (emptyPrimary) {
    bbox = secondaryBox;
  } else if (!emptySecondary) {
    bbox = RECT{std::min(primaryBox.left, secondaryBox.left), std::min(primaryBox.top, secondaryBox.top),
                std::max(primaryBox.right, secondaryBox.right), std::max(primaryBox.bottom, secondaryBox.bottom)};
  }
  return hrPrimary == S_OK || hrSecondary == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CDualSubPicProvider::GetTextureSize(POSITION pos, SIZE& MaxTextureSize, SIZE& VirtualSize,
                                                 POINT& VirtualTopLeft) {
  Segment s;
  if (!SegmentAt(pos, s)) return E_NOTIMPL;
  // The primary's answer wins; the secondary is asked only if the primary has no item here or
  // fails.
  if (s.primary && SUCCEEDED(m_primary->GetTextureSize(s.primary, MaxTextureSize, VirtualSize, VirtualTopLeft)))
    return S_OK;
  if (s.secondary) return m_secondary->GetTextureSize(s.secondary, MaxTextureSize, VirtualSize, VirtualTopLeft);
  return E_NOTIMPL;
}

STDMETHODIMP CDualSubPicProvider::GetRelativeTo(POSITION pos, RelativeTo& relativeTo) {
  Segment s;
  relativeTo = WINDOW;
  if (!SegmentAt(pos, s)) return S_OK;
  if (s.primary && SUCCEEDED(m_primary->GetRelativeTo(s.primary, relativeTo))) return S_OK;
  // The failed call may have changed the value, so the default is set again.
  if (s.secondary && FAILED(m_secondary->GetRelativeTo(s.secondary, relativeTo))) relativeTo = WINDOW;
  return S_OK;
}
