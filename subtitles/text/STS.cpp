/*
 * Keeps the subtitle entries, the named styles that they refer to, and a sorted list of time
 * segments that do not overlap and hold indices into the entries. Add cuts and extends the
 * segments in place for one new entry, while CreateSegments rebuilds them all and is needed after
 * entries are moved or retimed directly. SearchSegment finds what shows at a given time by binary
 * search over that list. The styles map owns its styles, and an entry's style also decides the
 * character set in which its byte-coded text is read.
 */
#include "subtitles/text/STS.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwctype>
#include <utility>
#include <vector>

#include "platform/fs/fileapi.h"
#include "subtitles/text/SsaText.h"
#include "subtitles/text/WebVtt.h"

const SubtitleExtension SubtitleExtensions[13] = {
    {TYPE_SRT, L"srt"}, {TYPE_SUB, L"sub"}, {TYPE_SMI, L"smi"}, {TYPE_PSB, L"psb"}, {TYPE_SSA, L"ssa"},
    {TYPE_ASS, L"ass"}, {TYPE_IDX, L"idx"}, {TYPE_USF, L"usf"}, {TYPE_XSS, L"xss"}, {TYPE_TXT, L"txt"},
    {TYPE_RT, L"rt"},   {TYPE_SUP, L"sup"}, {TYPE_VTT, L"vtt"},
};

bool STSEntryReadOrderLess(const STSEntry& a, const STSEntry& b) { return a.readOrder < b.readOrder; }

namespace {

// Frame number to 100 ns, halves away from zero.
STSTime FramesToTime(STSTime frames, double fps) {
  // At 25 fps frame 50 becomes 20000000, which is 2 s. fps must not be zero.
  return static_cast<STSTime>(std::llround(static_cast<double>(frames) * 10000000.0 / fps));
}

void InsertSegment(CAtlArray<STSSegment>& segments, int at, STSTime start, STSTime end, int entry) {
  STSSegment segment(start, end);
  segment.subs.Add(entry);
  segments.InsertAt(static_cast<size_t>(at), segment);
}

// Index of the first segment that starts at or after `start`.
size_t FirstSegmentFrom(const CAtlArray<STSSegment>& segments, STSTime start) {
  size_t lo = 0, hi = segments.GetCount();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (segments[mid].start < start)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

CSimpleTextSubtitle::CSimpleTextSubtitle() = default;

CSimpleTextSubtitle::~CSimpleTextSubtitle() {
  // Called directly rather than through the slot: a derived renderer is gone.
  CSimpleTextSubtitle::Empty();
  libass.Unload();
}

void CSimpleTextSubtitle::Empty() {
  // Fonts a file brought go with its text.
  for (HANDLE font : m_embeddedFonts) RemoveFontMemResourceEx(font);
  // Forgetting the handles keeps a second call, such as the destructor's, from removing the same
  // fonts again.
  m_embeddedFonts.clear();
  if (!m_downloadedCopy.IsEmpty()) {
    DeleteFileW(m_downloadedCopy);
    m_downloadedCopy.Empty();
  }
  storageRes = playRes = layoutRes = CSize(0, 0);
  styles.Free();
  segments.RemoveAll();
  RemoveAll();
}

// Embedded fonts and the downloaded file stay with `other`; if both documents held them, both
// would release them.
void CSimpleTextSubtitle::Copy(const CSimpleTextSubtitle& other) {
  if (&other == this) return;
  Empty();
  name = other.name;
  timingMode = other.timingMode;
  path = other.path;
  subtitleType = other.subtitleType;
  provider = other.provider;
  storageRes = other.storageRes;
  playRes = other.playRes;
  layoutRes = other.layoutRes;
  wrapStyle = other.wrapStyle;
  collisions = other.collisions;
  scaledBorderAndShadow = other.scaledBorderAndShadow;
  scriptScaledBorderAndShadow = other.scriptScaledBorderAndShadow;
  encoding = other.encoding;
  defaultStyleGenerated = other.defaultStyleGenerated;
  hearingImpaired = other.hearingImpaired;
  CopyStyles(other.styles);
  for (size_t i = 0; i < other.segments.GetCount(); ++i) segments.Add(other.segments[i]);
  // The base class Add is used because the segments are already copied, and this class's Add would
  // merge each entry into them again. Keeping the order keeps the indices in the segments valid.
  for (size_t i = 0; i < other.GetCount(); ++i) CAtlArray<STSEntry>::Add(other[i]);
  if (libass.active) libass.LoadFile(subtitleType);
}

void CSimpleTextSubtitle::KeepEmbeddedFont(HANDLE font) {
  if (font) m_embeddedFonts.push_back(font);
}

STSEntry& CSimpleTextSubtitle::Entry(int i) {
  if (i < 0 || static_cast<size_t>(i) >= GetCount()) AtlThrow(E_INVALIDARG);
  return GetAt(static_cast<size_t>(i));
}

void CSimpleTextSubtitle::Add(CString text, bool isUnicode, STSTime start, STSTime end, CString style,
                              const CString& actor, const CString& effect, const CRect& marginRect, int layer,
                              int readOrder) {
  text.Trim();
  if (text.IsEmpty() || end < start) return;
  if (subtitleType == TYPE_VTT) {
    // Cues of a WebVTT stream arrive with their markup and settings.
    const CString settings = ExtractWebVttCueSettings(text);
    ConvertWebVttCueText(text, settings, WebVttClassMap());
    if (text.IsEmpty()) return;
  }
  text.Remove(L'\r');
  text.Replace(L"\n", L"\\N");
  if (style.IsEmpty()) style = L"Default";
  style.TrimLeft(L'*');
  if (readOrder < 0) readOrder = static_cast<int>(GetCount());
  if (start == end) return;

  const int n = static_cast<int>(GetCount());
  STSEntry entry;
  entry.text = text;
  entry.isUnicode = isUnicode;
  entry.style = style;
  entry.actor = actor;
  entry.effect = effect;
  entry.marginRect = marginRect;
  entry.layer = layer;
  entry.start = start;
  entry.end = end;
  entry.readOrder = readOrder;

  if (segments.IsEmpty()) {
    CAtlArray<STSEntry>::Add(entry);
    InsertSegment(segments, 0, start, end, n);
    return;
  }

  int i = static_cast<int>(FirstSegmentFrom(segments, start));
  if (subtitleType == TYPE_VTT && static_cast<size_t>(i) < segments.GetCount() &&
      segments[static_cast<size_t>(i)].start == start && segments[static_cast<size_t>(i)].end == end) {
    return;  // WebVTT files repeat cues; the first one wins
  }
  CAtlArray<STSEntry>::Add(entry);

  // InsertAt can move the array, so seg looks the element up afresh on each use instead of holding
  // a reference.
  auto seg = [this](int k) -> STSSegment& { return segments[static_cast<size_t>(k)]; };
  auto count = [this] { return static_cast<int>(segments.GetCount()); };

  // The previous segment runs past the new start and is cut there. Adding [4, 15) to [0, 10)
  // leaves [0, 4) with the old entries and puts [4, 10) at i, where the loop below adds the new
  // entry; the last step then appends [10, 15).
  if (i > 0 && seg(i - 1).end > start) {
    STSSegment head(seg(i - 1).start, start);
    head.subs.Copy(seg(i - 1).subs);
    seg(i - 1).start = start;
    segments.InsertAt(static_cast<size_t>(i - 1), head);
  } else if (i < count() && start < seg(i).start) {
    // The start falls in a gap, so the entry shows alone until the next segment or its own end.
    InsertSegment(segments, i, start, std::min(end, seg(i).start), n);
    ++i;
  }

  // The largest value means that no gap is seen before the first segment visited.
  STSTime lastEnd = INT64_MAX;
  for (; i < count(); ++i) {
    if (end <= seg(i).start) break;
    if (lastEnd < seg(i).start) {
      // A gap between segments that the new entry covers.
      const STSTime gapEnd = seg(i).start;
      InsertSegment(segments, i, lastEnd, gapEnd, n);
      lastEnd = gapEnd;
      continue;
    }
    if (end < seg(i).end) {
      // The part past the new end keeps the old entries, so it is split off before n is listed,
      // and the next round stops at it. The insertion must also come before the reference to subs
      // is taken.
      STSSegment tail(end, seg(i).end);
      tail.subs.Copy(seg(i).subs);
      seg(i).end = end;
      segments.InsertAt(static_cast<size_t>(i + 1), tail);
    }
    CAtlArray<int>& subs = seg(i).subs;
    const size_t listed = subs.GetCount();
    // A segment lists its entries in rising readOrder, with equal ones in order of arrival.
    if (listed == 0 || GetAt(static_cast<size_t>(subs[listed - 1])).readOrder <= readOrder) {
      subs.Add(n);
    } else {
      size_t at = 0;
      while (at < listed && GetAt(static_cast<size_t>(subs[at])).readOrder <= readOrder) ++at;
      subs.InsertAt(at, n);
    }
    lastEnd = seg(i).end;
  }
  // Covers what remains after the last segment reached. The max matters when that segment ended
  // before the start: with [0, 5) and a new [20, 25) the addition begins at 20, not 5.
  if (i > 0 && seg(i - 1).end < end) InsertSegment(segments, i, std::max(start, seg(i - 1).end), end, n);
}

// Each start counts +1 and each end -1, and the running sum tells how many entries are open
// between two edges. Entries [0, 10) and [4, 15) give [0, 4), [4, 10) and [10, 15).
void CSimpleTextSubtitle::CreateSegments() {
  segments.RemoveAll();
  struct Edge {
    STSTime time;
    int delta;
  };
  std::vector<Edge> edges;
  edges.reserve(GetCount() * 2);
  for (size_t k = 0; k < GetCount(); ++k) {
    const STSEntry& e = GetAt(k);
    // An entry that ends before it starts would close a stretch it never
    // opened and hide the entries around it; it shows nowhere.
    if (e.end <= e.start) continue;
    edges.push_back({e.start, 1});
    edges.push_back({e.end, -1});
  }
  // Edges at equal times may come in either order, since a segment is made only when the time
  // moves on, after all edges of that moment are counted.
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.time < b.time; });
  int open = 0;
  for (size_t k = 0; k + 1 < edges.size(); ++k) {
    open += edges[k].delta;
    if (edges[k].time != edges[k + 1].time && open > 0) segments.Add(STSSegment(edges[k].time, edges[k + 1].time));
  }
  const size_t n = segments.GetCount();
  for (size_t k = 0; k < GetCount(); ++k) {
    const STSEntry& e = GetAt(k);
    if (e.end <= e.start) continue;
    // The start and end of each entry kept here are segment boundaries, so a segment lies fully
    // inside or outside it. The list follows array position, while Add's follows readOrder; they
    // agree when the array is sorted by readOrder.
    for (size_t j = FirstSegmentFrom(segments, e.start); j < n && segments[j].end <= e.end; ++j)
      segments[j].subs.Add(static_cast<int>(k));
  }
  OnChanged();
}

const STSSegment* CSimpleTextSubtitle::SearchSegment(STSTime t, double fps, int* index, int* count) const {
  const int n = static_cast<int>(segments.GetCount());
  auto time = [&](STSTime v) -> STSTime {
    if (timingMode == 0) return v;
    if (timingMode == 1) return FramesToTime(v, fps);
    return 0;
  };
  auto startOf = [&](int k) { return time(segments[static_cast<size_t>(k)].start); };
  auto endOf = [&](int k) { return time(segments[static_cast<size_t>(k)].end); };
  if (count) *count = n;
  if (n >= 1) {
    if (startOf(n - 1) <= t && t < endOf(n - 1)) {
      if (index) *index = n - 1;
      return &segments[static_cast<size_t>(n - 1)];
    }
    if (endOf(n - 1) <= t) {
      if (index) *index = n;
      return nullptr;
    }
  }
  if (n >= 2) {
    if (t < startOf(0)) {
      if (index) *index = -1;
      return nullptr;
    }
    // found ends as the last segment starting at or before t; 0 is a valid first value because t
    // is not before segment 0. With [0, 5), [8, 12) and [20, 30), t = 6 gives index 0 and a null
    // result, as it lies in the gap.
    int lo = 0, hi = n - 1, found = 0;
    while (lo <= hi) {
      const int mid = lo + (hi - lo) / 2;
      const STSTime s = startOf(mid);
      if (s == t) {
        found = mid;
        break;
      }
      if (s < t) {
        found = mid;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (index) *index = found;
    const STSSegment& s = segments[static_cast<size_t>(found)];
    return !s.subs.IsEmpty() && t < endOf(found) ? &s : nullptr;
  }
  return nullptr;
}

void CSimpleTextSubtitle::ConvertToTimeBased(double fps) {
  if (timingMode == 0) return;
  for (size_t k = 0; k < GetCount(); ++k) {
    STSEntry& e = GetAt(k);
    e.start = FramesToTime(e.start, fps);
    e.end = FramesToTime(e.end, fps);
  }
  // Set before the rebuild, so that an OnChanged override already sees a time-based document.
  timingMode = 0;
  CreateSegments();
}

// May delete `style` at once when an equal one is stored, so callers must look it up by name
// afterwards and must not pass a pointer that the map already holds.
void CSimpleTextSubtitle::AddStyle(CString styleName, STSStyle* style) {
  if (styleName.IsEmpty()) styleName = L"Default";
  if (defaultStyleGenerated && styleName == L"Default") defaultStyleGenerated = false;
  auto* pair = styles.Lookup(styleName);
  if (!pair) {
    styles.SetAt(styleName, style);
    return;
  }
  STSStyle* stored = pair->m_value;
  if (*stored == *style) {
    delete style;
    return;
  }
  // Split "Name12" into "Name" and 12; the stored style moves to the next
  // free number.
  int digits = styleName.GetLength();
  while (digits > 0 && std::iswdigit(styleName[digits - 1])) --digits;
  const CString base = styleName.Left(digits);
  // The search begins one above the old number: "Name12" moves to "Name13" and "Name" to "Name2",
  // or to the next one free.
  long long counter = 1;
  if (digits < styleName.GetLength()) counter = std::wcstoll(styleName.Mid(digits).GetString(), nullptr, 10);
  CString newName;
  do {
    ++counter;
    newName.Format(L"%s%lld", base.GetString(), counter);
  } while (styles.Lookup(newName));
  styles.RemoveKey(styleName);
  styles.SetAt(newName, stored);
  // Entries added so far keep their look; later ones with this name get the new style.
  for (size_t k = 0; k < GetCount(); ++k) {
    if (GetAt(k).style == styleName) GetAt(k).style = newName;
  }
  styles.SetAt(styleName, style);
}

STSStyle* CSimpleTextSubtitle::CreateDefaultStyle(int charset) {
  auto* pair = styles.Lookup(CString(L"Default"));
  STSStyle* style;
  if (pair) {
    style = pair->m_value;
  } else {
    auto* made = new STSStyle(rendererSettings.defaultStyle);
    if (charset != 1) made->charSet = charset;
    AddStyle(L"Default", made);
    style = styles.Lookup(CString(L"Default"))->m_value;
    // Set after AddStyle, which clears a mark already set when "Default" is added.
    defaultStyleGenerated = true;
  }
  defaultStyle = *style;
  return style;
}

// An existing "Default" is overwritten in place, so pointers from GetEntryStyle stay valid.
// AddStyle would instead move a differing old one to a numbered name.
bool CSimpleTextSubtitle::SetDefaultStyle(const STSStyle& style) {
  if (auto* pair = styles.Lookup(CString(L"Default"))) {
    *pair->m_value = style;
  } else {
    styles.SetAt(CString(L"Default"), new STSStyle(style));
    defaultStyleGenerated = true;
  }
  if (style != rendererSettings.defaultStyle) {
    rendererSettings.defaultStyle = style;
    if (libass.active) libass.ApplyStyleOverrides();
  }
  return true;
}

void CSimpleTextSubtitle::ResetMissingStylesToDefault() {
  for (size_t k = 0; k < GetCount(); ++k) {
    if (!styles.Lookup(GetAt(k).style)) GetAt(k).style = L"Default";
  }
}

STSStyle* CSimpleTextSubtitle::GetEntryStyle(int i) {
  const STSEntry& e = Entry(i);
  if (auto* pair = styles.Lookup(e.style)) return pair->m_value;
  if (auto* pair = styles.Lookup(CString(L"Default"))) return pair->m_value;
  return nullptr;
}

// An automatic setting takes that of "Default"; if that is automatic too, SSA and ASS get 1 and
// other types 0. Callers here pass copies, so the stored styles stay automatic.
void CSimpleTextSubtitle::ResolveRelativeTo(STSStyle& style) {
  if (style.relativeTo != 2) return;
  auto* pair = styles.Lookup(CString(L"Default"));
  if (!pair) return;
  style.relativeTo = pair->m_value->relativeTo;
  if (style.relativeTo == 2) style.relativeTo = subtitleType == TYPE_SSA || subtitleType == TYPE_ASS ? 1 : 0;
}

bool CSimpleTextSubtitle::GetEntryStyleCopy(int i, STSStyle& out) {
  STSStyle* style = GetEntryStyle(i);
  if (!style) style = CreateDefaultStyle(1);
  if (!style) return false;
  out = *style;
  ResolveRelativeTo(out);
  return true;
}

bool CSimpleTextSubtitle::GetStyleByName(const CString& styleName, STSStyle& out) {
  auto* pair = styles.Lookup(styleName);
  if (!pair) return false;
  out = *pair->m_value;
  ResolveRelativeTo(out);
  return true;
}

bool CSimpleTextSubtitle::CopyStyles(const CSTSStyleMap& from) {
  // Freeing comes first, so `from` must not be this document's own map.
  styles.Free();
  POSITION pos = from.GetStartPosition();
  while (pos) {
    const auto* pair = from.GetNext(pos);
    AddStyle(pair->m_key, new STSStyle(*pair->m_value));
  }
  return true;
}

bool CSimpleTextSubtitle::CopyStylesTo(CSTSStyleMap& to) const {
  to.Free();
  POSITION pos = styles.GetStartPosition();
  while (pos) {
    const auto* pair = styles.GetNext(pos);
    to.SetAt(pair->m_key, new STSStyle(*pair->m_value));
  }
  return true;
}

int CSimpleTextSubtitle::EntryCharset(int i) {
  const STSStyle* style = GetEntryStyle(i);
  int charset = style ? style->charSet : 1;
  // The override replaces only 0 and 1: with overrideCharset 204, a style set to 1 is read as 204
  // and one set to 128 stays 128.
  if (overrideCharset > 0 && (charset == 0 || charset == 1)) charset = overrideCharset;
  return charset;
}

CString CSimpleTextSubtitle::GetEntryText(int i, bool keepTags) {
  const STSEntry& e = Entry(i);
  const int charset = EntryCharset(i);
  CString text = e.isUnicode ? e.text : SsaBytesToWide(e.text, charset);
  return keepTags ? text : StripSsaTags(text, true, charset);
}

CString CSimpleTextSubtitle::GetEntryTextBytes(int i, bool keepTags) {
  const STSEntry& e = Entry(i);
  const int charset = EntryCharset(i);
  CString text = e.isUnicode ? SsaWideToBytes(e.text, charset) : e.text;
  return keepTags ? text : StripSsaTags(text, false, charset);
}

void CSimpleTextSubtitle::SetEntryText(int i, const CString& source) {
  STSEntry& e = Entry(i);
  CString text = source;
  text.Replace(L"\n", L"\\N");
  // The text is stored in the form that isUnicode states, so flag and text still agree. Times do
  // not change, so the segments need no rebuild.
  e.text = e.isUnicode ? text : SsaWideToBytes(text, EntryCharset(i));
}

void CSimpleTextSubtitle::SetEntryUnicode(int i, bool isUnicode) {
  STSEntry& e = Entry(i);
  // Converting text that is already in the wanted form would garble it.
  if (e.isUnicode == isUnicode) return;
  const int charset = EntryCharset(i);
  e.text = isUnicode ? SsaBytesToWide(e.text, charset) : SsaWideToBytes(e.text, charset);
  e.isUnicode = isUnicode;
}
