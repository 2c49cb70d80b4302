// Rendering a time: the segment's entries by layer, their timed effects,
// placement away from each other, and the shadows, outlines and bodies of
// their lines painted into the subpicture.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <tuple>
#include <vector>

#include "subtitles/render/RTS.h"
#include "subtitles/render/Words.h"
#include "subtitles/subpic/SubtitleColorConversion.h"

namespace {

// In timing mode 1 the value is a frame number, turned into 100 ns units: frame 50 at 25 fps gives
// 20000000, or two seconds. Other modes hold such units already.
REFERENCE_TIME ToTime(STSTime t, int timingMode, double fps) {
  return timingMode == 1 ? static_cast<REFERENCE_TIME>(std::llround(t * 10000000.0 / fps)) : t;
}

bool LeftAligned(int alignment) { return alignment == 1 || alignment == 4 || alignment == 7; }
bool Centred(int alignment) { return alignment == 2 || alignment == 5 || alignment == 8; }

void Unite(CRect& box, const CRect& r) {
  // An empty result must not stretch the box towards its coordinates.
  if (r.IsRectEmpty()) return;
  if (box.IsRectEmpty())
    box = r;
  else
    box.UnionRect(box, r);
}

}  // namespace

STDMETHODIMP_(bool) CRenderedTextSubtitle::IsAnimated(POSITION pos) {
  if (libass.IsActive()) return false;
  // The position is the segment index plus one, which leaves null free to mean no segment.
  const ptrdiff_t i = reinterpret_cast<ptrdiff_t>(pos) - 1;
  if (i < 0 || i >= static_cast<ptrdiff_t>(segments.GetCount())) return false;
  CAutoLock lock(&m_renderLock);
  const STSSegment& segment = segments[static_cast<size_t>(i)];
  for (size_t k = 0; k < segment.subs.GetCount(); ++k) {
    // The answer depends on the tags, so entries that are not yet built get built here.
    const CSubtitle* sub = GetSubtitle(segment.subs[k]);
    if (sub && sub->isAnimated) return true;
  }
  return false;
}

STDMETHODIMP CRenderedTextSubtitle::Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) {
  CAutoLock lock(&m_renderLock);
  // Out of memory half-way counts as no subtitle at this time: nothing of
  // what was drawn is in the box.
  try {
    return RenderLocked(spd, rt, fps, bbox);
  } catch (const std::bad_alloc&) {
    bbox = RECT{0, 0, 0, 0};
    return E_OUTOFMEMORY;
  }
}

HRESULT CRenderedTextSubtitle::RenderLocked(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) {
  if (spd.videoRect.right == 0) return S_FALSE;
  const HRESULT hr = libass.Render(rt, spd, bbox, m_size, m_videoRect);
  // E_POINTER is the one result that hands the work on to the painters below; any other is final.
  if (hr != E_POINTER) return hr;
  // The painters write 32-bit pixels: another depth would be written past
  // its rows.
  if (spd.bpp != 32) return E_INVALIDARG;
  const CRect video(spd.videoRect);
  if (video.Width() > 0) {
    const CSize size(spd.w * 8, spd.h * 8);
    const CRect video8(video.left * 8, video.top * 8, video.right * 8, video.bottom * 8);
    // Built subtitles hold scales, margins and clip edges worked out from these sizes, so a change
    // has to reset the state before any entry is fetched.
    if (size != m_size || video8 != m_videoRect) {
      ResetRenderState();
      m_size = size;
      m_videoRect = video8;
    }
  }
  int segmentIndex = 0;
  const STSSegment* segment = SearchSegment(rt, fps, &segmentIndex);
  if (!segment) return S_FALSE;

  // Drops entries that ended before this time. It is done before the loop below takes pointers
  // into the map; after a seek backwards GetSubtitle builds them again.
  for (auto it = m_subtitles.begin(); it != m_subtitles.end();) {
    if (ToTime(GetAt(static_cast<size_t>(it->first)).end, timingMode, fps) < rt)
      it = m_subtitles.erase(it);
    else
      ++it;
  }
  std::vector<int> entries;
  for (size_t k = 0; k < segment->subs.GetCount(); ++k) entries.push_back(segment->subs[k]);
  m_layout.Advance(segmentIndex, entries);

  std::vector<std::tuple<int, int, int>> order;  // layer, read order, entry
  for (int entry : entries) {
    const STSEntry& e = GetAt(static_cast<size_t>(entry));
    order.emplace_back(e.layer, e.readOrder, entry);
  }
  // Tuples compare from left to right, so lower layers are painted first and higher ones cover
  // them. Within a layer the read order decides.
  std::sort(order.begin(), order.end());

  const int pictureW = spd.w, pictureH = spd.h;
  CRect box(0, 0, 0, 0);
  for (const auto& [layer, readOrder, entry] : order) {
    const STSEntry& e = GetAt(static_cast<size_t>(entry));
    const REFERENCE_TIME start = ToTime(e.start, timingMode, fps), end = ToTime(e.end, timingMode, fps);
    // Times in milliseconds, as there are 10000 units of 100 ns in each. They are set before
    // GetSubtitle, which may build the entry anew for this very moment.
    entryTime = (rt - start) / 10000;
    entryDuration = (end - start) / 10000;
    CSubtitle* sub = GetSubtitle(entry);
    if (!sub) continue;
    // The placement below works on copies, so the cached subtitle keeps its laid-out rectangle for
    // the next call.
    CRect r = sub->rect;
    const CSize size = r.Size();
    CRect clip = sub->clipRect;
    AlphaMaskPtr mask = sub->clipper ? CClipper::BuildAlphaMask(sub->clipper) : nullptr;
    const bool toVideo = sub->relativeTo == 1;
    bool positioned = false, originSet = false;
    CPoint origin(0, 0);
    int fadeAlpha = 0;
    const int alignment = sub->alignment;

    if (const SubtitleEffect* move = sub->effects[EF_MOVE].get()) {
      long long t1 = move->times[0], t2 = move->times[1];
      if (t1 > t2) std::swap(t1, t2);
      // Absent or zero times stretch the move over the whole entry.
      if (t1 <= 0 && t2 <= 0) {
        t1 = 0;
        t2 = entryDuration;
      }
      const CPoint p1(move->params[0], move->params[1]), p2(move->params[2], move->params[3]);
      CPoint p = p1;
      // Once both tests have failed, the time lies strictly between t1 and t2, so the division
      // below cannot be by zero. From 500 to 1500 ms, a time of 750 gives 0.25, and x goes from
      // 800 to 1000 on its way to 1600.
      if (entryTime <= t1 || p1 == p2)
        p = p1;
      else if (entryTime >= t2)
        p = p2;
      else {
        const double f = static_cast<double>(entryTime - t1) / (t2 - t1);
        p = CPoint(p1.x + static_cast<LONG>((p2.x - p1.x) * f), p1.y + static_cast<LONG>((p2.y - p1.y) * f));
      }
      // The point is where the alignment's corner, edge middle or centre goes. With x 1000 and a
      // width of 400, the left edge is 1000, 800 or 600 for left, centred and right.
      const LONG left = LeftAligned(alignment) ? p.x : Centred(alignment) ? p.x - (size.cx + 1) / 2 : p.x - size.cx;
      const LONG top = alignment <= 3 ? p.y - size.cy : alignment <= 6 ? p.y - (size.cy + 1) / 2 : p.y;
      r = CRect(CPoint(left, top), size);
      if (toVideo) r.OffsetRect(m_videoRect.left, m_videoRect.top);
      positioned = true;
    }
    if (const SubtitleEffect* org = sub->effects[EF_ORG].get()) {
      origin = CPoint(org->params[0], org->params[1]);
      originSet = true;
    }
    if (const SubtitleEffect* fade = sub->effects[EF_FADE].get()) {
      const int a1 = fade->params[0], a2 = fade->params[1], a3 = fade->params[2];
      long long t1 = fade->times[0], t2 = fade->times[1], t3 = fade->times[2], t4 = fade->times[3];
      // The short form becomes real times: 200 in and 300 out of a 2000 ms entry give 0, 200, 1700
      // and 2000. At 100 ms the transparency is 255 - 127 = 128.
      if (t1 == -1 && t4 == -1) {
        t1 = 0;
        t3 = entryDuration - t3;
        t4 = entryDuration;
      }
      const long long t = entryTime;
      // The strict comparisons in rising order mean that a ramp is entered only if it has a
      // length, so neither division meets zero.
      if (t < t1)
        fadeAlpha = a1;
      else if (t < t2)
        fadeAlpha = a1 + static_cast<int>(static_cast<double>(a2 - a1) * (t - t1) / (t2 - t1));
      else if (t < t3)
        fadeAlpha = a2;
      else if (t < t4)
        fadeAlpha = a2 + static_cast<int>(static_cast<double>(a3 - a2) * (t - t3) / (t4 - t3));
      else
        fadeAlpha = a3;
    }
    if (const SubtitleEffect* banner = sub->effects[EF_BANNER].get()) {
      const int left = toVideo ? m_videoRect.left : 0, right = toVideo ? m_videoRect.right : m_size.cx;
      const int delay = std::max(1, banner->params[0]);
      // The delay is milliseconds per pixel: after 1000 ms a delay of 10 gives 800 eighths, or 100
      // pixels. The clamp leaves room in an int for the edge and width added next.
      const int travelled = static_cast<int>(std::clamp<long long>(entryTime * 8 / delay, INT_MIN / 2, INT_MAX / 2));
      r.left = banner->params[1] ? left + travelled - size.cx : right - travelled;
      r.right = r.left + size.cx;
      clip.IntersectRect(clip, CRect(left >> 3, clip.top, right >> 3, clip.bottom));
      positioned = true;
    }
    if (const SubtitleEffect* scroll = sub->effects[EF_SCROLL].get()) {
      const int top = scroll->params[0], bottom = scroll->params[1], delay = std::max(1, scroll->params[2]);
      const int travelled = static_cast<int>(std::clamp<long long>(entryTime * 8 / delay, INT_MIN / 2, INT_MAX / 2));
      // Scrolling down starts with the text just above the band, scrolling up with it just below.
      r.top = scroll->params[3] ? top + travelled - size.cy : bottom - travelled;
      r.bottom = r.top + size.cy;
      // Adding 4 rounds eighths to the nearest pixel, so 84 becomes 11.
      CRect bandRect(0, (top + 4) / 8, pictureW, (bottom + 4) / 8);
      if (toVideo) {
        r.OffsetRect(0, m_videoRect.top);
        bandRect.OffsetRect(0, m_videoRect.top / 8);
      }
      clip.IntersectRect(clip, bandRect);
      positioned = true;
    }
    // Avoiding other subtitles is for freely placed entries. Ones with a position, an origin or a
    // rebuild at each call stay where they are.
    if (!positioned && !originSet && !sub->rebuildEachTime)
      r = m_layout.AllocateRect(r, alignment, sub->topBorder, sub->bottomBorder, segmentIndex, entry, layer);

    const LONG anchorX = LeftAligned(alignment) ? r.left : Centred(alignment) ? (r.left + r.right) / 2 : r.right;
    // Without an explicit origin, rotation turns about the alignment point, for example the middle
    // of the bottom edge for alignment 2.
    if (!originSet)
      origin = CPoint(anchorX, alignment <= 3 ? r.bottom : alignment <= 6 ? (r.top + r.bottom) / 2 : r.top);

    std::vector<CRect> clips;
    if (sub->clipInverse) {
      // An inverse clip becomes the four areas around the rectangle: full-width strips above and
      // below, side pieces between them. They do not overlap, so translucent pixels are not
      // blended twice.
      clips = {CRect(0, 0, pictureW, clip.top), CRect(0, clip.top, clip.left, clip.bottom),
               CRect(clip.right, clip.top, pictureW, clip.bottom), CRect(0, clip.bottom, pictureW, pictureH)};
    } else {
      clips = {clip};
    }
    // The pointer borrows from mask, which has to live until the lines are painted.
    const BYTE* maskBits = mask ? mask->buffer : nullptr;
    const auto linePosition = [&](const CLine& line, int y) {
      const LONG x = LeftAligned(alignment) ? anchorX : Centred(alignment) ? anchorX - line.width / 2 : anchorX - line.width;
      return POINT{x, y};
    };
    const auto paintBack = [&](CLine& line, POINT p) {
      const auto background = CLineBG::FromLine(line, *m_caches);
      if (background) {
        const STSStyle& s = background->style;
        for (const CRect& c : clips) {
          if ((s.shadowDepthX != 0 || s.shadowDepthY != 0) && s.borderStyle == 1) {
            const POINT q{p.x + static_cast<LONG>(std::lround(s.shadowDepthX)),
                          p.y + static_cast<LONG>(std::lround(s.shadowDepthY))};
            // Style alpha counts transparency, so it is turned into opacity before the fade scales
            // it: 255 under a fade of 128 leaves 127. The colour call below takes transparency
            // again.
            int opacity = 255 - s.alpha[3];
            if (fadeAlpha > 0) opacity = opacity * (255 - fadeAlpha) / 255;
            background->Paint(q, origin);
            if (background->opaqueBox) {
              const DWORD sw[6] = {SubtitleArgb(s.colors[3], 255 - opacity), 0xFFFFFFFFu, 0, 0, 0, 0};
              Unite(box, CRect(background->opaqueBox->Draw(spd, c, maskBits, q.x, q.y, sw, true, false)));
            }
          }
          Unite(box, background->PaintBox(spd, c, maskBits, p, origin, entryTime, fadeAlpha));
        }
        return;
      }
      // The shadow is finished in all clip areas before the outline, which has to lie on top of
      // it.
      for (const CRect& c : clips) Unite(box, line.PaintShadow(spd, c, maskBits, p, origin, entryTime, fadeAlpha));
      for (const CRect& c : clips) Unite(box, line.PaintOutline(spd, c, maskBits, p, origin, entryTime, fadeAlpha));
    };
    const auto paintBody = [&](CLine& line, POINT p) {
      for (const CRect& c : clips) Unite(box, line.PaintBody(spd, c, maskBits, p, origin, entryTime, fadeAlpha));
    };
    // With several lines, all backgrounds, shadows and outlines go first and all bodies second. In
    // a single pass the outline of a lower line could cover the text above it.
    const bool twoPasses = sub->lines.size() >= 2;
    for (int pass = 0; pass < (twoPasses ? 2 : 1); ++pass) {
      int y = r.top;
      for (const auto& line : sub->lines) {
        // Both passes must advance y in the same way, or the bodies would not sit on their
        // outlines.
        y += line->topOffset;
        const POINT p = linePosition(*line, y);
        if (!twoPasses || pass == 0) paintBack(*line, p);
        if (!twoPasses || pass == 1) paintBody(*line, p);
        y += line->ascent + line->descent;
      }
    }
  }
  bbox = box;
  // Success means that something was really painted; entries that are fully clipped away count as
  // nothing to show.
  return !entries.empty() && !box.IsRectEmpty() ? S_OK : S_FALSE;
}
