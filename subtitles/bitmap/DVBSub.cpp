/*
 * Turns a DVB subtitle stream into timed pages and draws the page due at a given time. Payloads
 * are gathered in m_buffer and cut into segments; a page composition opens m_current, and the
 * region, CLUT and object segments after it fill that page in, so they are refused while no page
 * is open. A finished page moves to m_displayList when the next page composition arrives, at an
 * end-of-display-set with a later time, or at the end of the stream. Render joins regions, CLUTs
 * and objects by their ids and leaves the pixel decoding to CompositionObject. Parsing, reset and
 * drawing share this state under m_csCritSec.
 */
#include "subtitles/bitmap/DVBSub.h"

#include <algorithm>
#include <cstring>

namespace {

// The segment buffer holds at most this much of one PES payload.
constexpr size_t kMaxBuffer = 81920;
constexpr size_t kGrowStep = 4096;

enum : uint8_t {
  kPageComposition = 0x10,
  kRegionComposition = 0x11,
  kClutDefinition = 0x12,
  kObjectData = 0x13,
  kDisplayDefinition = 0x14,
  kDvbEndOfDisplaySet = 0x80,
};

}  // namespace

CDVBSub::CDVBSub(CCritSec* pLock, const std::wstring& name, LCID lcid) : CRLECodedSubtitle(pLock, name, lcid) {}

CDVBSub::~CDVBSub() { Reset(); }

// The caller holds m_csCritSec. The display definition and the chosen colour matrix are not
// touched, so they outlive a reset.
void CDVBSub::ResetLocked() {
  m_readPos = m_writePos = 0;
  m_current.reset();
  ClearDisplayList();
}

void CDVBSub::Reset() {
  CAutoLock lock(&m_csCritSec);
  ResetLocked();
}

void CDVBSub::EndOfStream() {
  CAutoLock lock(&m_csCritSec);
  // No further page composition will come to push the last page into the list.
  CommitCurrentPage(kInvalidTime);
}

HRESULT CDVBSub::ParseSample(REFERENCE_TIME rtStart, REFERENCE_TIME, const BYTE* data, int size) {
  CheckPointer(data, E_POINTER);
  CAutoLock lock(&m_csCritSec);
  size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  // A PES packet of private stream 1 has its header taken off here; other input is used as bare
  // payload with the caller's rtStart.
  if (n >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == 0xBD) {
    if (n < 9) return E_FAIL;
    CBitReader r(data + 6, n - 6);
    if (r.Read(2) != 2) return E_FAIL;
    r.Read(6);  // scrambling, priority, alignment, copyright, original
    const bool hasPts = r.Read(1), hasDts = r.Read(1);
    r.Read(6);
    // The payload follows the optional fields, whatever they are.
    const size_t payload = 9 + static_cast<size_t>(r.Read(8));
    if (payload > n) return E_FAIL;
    if (hasPts) {
      // The time stamp takes five bytes after the nine fixed ones.
      if (payload < 14) return E_FAIL;
      if (r.Read(4) != (hasDts ? 3u : 2u)) return E_FAIL;
      uint64_t pts = r.Read(3);
      if (!r.Read(1)) return E_FAIL;
      pts = (pts << 15) | r.Read(15);
      if (!r.Read(1)) return E_FAIL;
      pts = (pts << 15) | r.Read(15);
      if (!r.Read(1)) return E_FAIL;
      // From the 90 kHz clock to 100 ns units: 90000 becomes 10000000, one second. Multiplying
      // first keeps the precision, and a 33-bit value leaves ample room in 64 bits.
      rtStart = static_cast<REFERENCE_TIME>(pts * 10000 / 90);
    }
    data += payload;
    n -= payload;
  }
  const HRESULT appended = AppendPayload(data, n);
  if (appended != S_OK) return appended;

  const BYTE* p = m_buffer.data() + m_readPos;
  const size_t held = m_writePos - m_readPos;
  size_t pos = 0, last = 0;
  HRESULT hr = S_OK;
  // A segment has a six-byte header: sync byte, type, two bytes passed over here, and the body
  // length. Bytes before a sync byte are skipped. If a body is not complete, last still points at
  // its header, so the segment stays buffered for the next payload: with 20 bytes held and a first
  // segment of 14, a second one announcing 10 body bytes gives S_FALSE and m_readPos moves by 14.
  while (held - pos >= 6) {
    if (p[pos] != 0x0F) {
      last = ++pos;
      continue;
    }
    const uint8_t type = p[pos + 1];
    const size_t length = (p[pos + 4] << 8) | p[pos + 5];
    if (held - pos - 6 < length) {
      hr = S_FALSE;
      break;
    }
    // Each whole segment sets the result anew, and of the handlers only the page composition's
    // result is passed on to the caller.
    hr = S_OK;
    const BYTE* body = p + pos + 6;
    Handled handled{S_OK, 0};
    switch (type) {
      case kPageComposition: {
        handled = ReadPageComposition(rtStart, body, length);
        hr = handled.hr;
        break;
      }
      case kRegionComposition:
        handled = ReadRegionComposition(body, length);
        break;
      case kClutDefinition:
        handled = ReadClutDefinition(body, length);
        break;
      case kObjectData:
        handled = ReadObjectData(body, length);
        break;
      case kDisplayDefinition:
        handled = ReadDisplayDefinition(body, length);
        break;
      case kDvbEndOfDisplaySet:
        // A marker with the page's own time leaves the page open; a later one closes it and ends
        // its display at that time.
        if (m_current && m_current->start < rtStart) CommitCurrentPage(rtStart);
        break;
      default:
        break;
    }
    // What a handler left of the body is scanned for sync bytes like stuffing.
    pos += 6 + std::min(handled.read, length);
    last = pos;
  }
  m_readPos += last;
  return hr;
}

HRESULT CDVBSub::AppendPayload(const BYTE* data, size_t size) {
  // These three bytes open a new run of segments, so anything left of the previous one is dropped.
  // Other payloads continue the buffered data and are ignored with S_FALSE when there is none.
  if (size >= 3 && data[0] == 0x20 && data[1] == 0x00 && data[2] == 0x0F) {
    m_readPos = m_writePos = 0;
  } else if (m_writePos == 0) {
    return S_FALSE;
  }
  if (m_writePos + size > m_buffer.size()) {
    if (m_writePos + size > kMaxBuffer) {
      ResetLocked();
      return E_INVALIDARG;
    }
    // Grows by at least one step to save reallocations: 100 bytes more in a full buffer of 5000
    // make it 9096.
    m_buffer.resize(std::max(m_writePos + size, m_buffer.size() + kGrowStep));
  }
  if (size) std::memcpy(m_buffer.data() + m_writePos, data, size);
  m_writePos += size;
  return S_OK;
}

void CDVBSub::CommitCurrentPage(REFERENCE_TIME bound) {
  if (!m_current) return;
  // A page from 2 s to 7 s is cut to 4 s by a bound of 4 s, while a bound of 9 s leaves it alone.
  if (m_current->start < bound && m_current->stop > bound) m_current->stop = bound;
  // The list takes over the page, and m_current is null afterwards.
  m_displayList.AddTail(m_current.release());
}

// Every record of a body is read only when the whole record lies inside it.
CDVBSub::Handled CDVBSub::ReadPageComposition(REFERENCE_TIME rt, const BYTE* body, size_t length) {
  if (rt == kInvalidTime) return {S_OK, 0};
  if (m_current) CommitCurrentPage(rt);
  // Pages still showing at rt end there, so that the new page replaces them. The walk goes back
  // from the newest and stops at the first page already over by then.
  for (POSITION pos = m_displayList.GetTailPosition(); pos;) {
    RLEDisplayItem* page = m_displayList.GetPrev(pos);
    if (page->stop <= rt) break;
    page->stop = rt;
  }
  auto page = std::make_unique<DvbPage>();
  CBitReader r(body, length);
  page->pageTimeOut = static_cast<uint8_t>(r.Read(8));
  page->pageVersion = static_cast<uint8_t>(r.Read(4));
  page->pageState = static_cast<uint8_t>(r.Read(2));
  r.Read(2);
  size_t read = std::min<size_t>(2, length);
  while (length >= read + 6) {
    DvbRegionPlacement placement;
    placement.regionId = static_cast<uint8_t>(r.Read(8));
    r.Read(8);
    placement.horizontalAddress = static_cast<uint16_t>(r.Read(16));
    placement.verticalAddress = static_cast<uint16_t>(r.Read(16));
    page->regionPlacements.push_back(placement);
    read += 6;
  }
  // A length of 15 holds two placements, 2 + 12 = 14, and one stray byte, so the whole body is
  // dropped. No page is open then, and the segments that follow are refused until the next page
  // composition.
  if (length != 2 + 6 * page->regionPlacements.size()) return {E_UNEXPECTED, length};
  page->start = rt;
  // The time-out is in seconds.
  page->stop = rt + static_cast<REFERENCE_TIME>(page->pageTimeOut) * 10000000;
  // States 1 and 2 start an empty page. State 0 sends changes only, so it begins with the previous
  // page's regions, objects and CLUTs, and is dropped when there is no previous page. Objects and
  // CLUTs are copied in depth because later segments overwrite them while the previous page may
  // still be on display.
  switch (page->pageState) {
    case 1:
    case 2:
      m_current = std::move(page);
      break;
    case 0:
      if (m_displayList.IsEmpty()) break;
      {
        const auto* previous = static_cast<const DvbPage*>(m_displayList.GetTail());
        page->regions = previous->regions;
        for (const auto& object : previous->objects)
          page->objects.push_back(std::make_unique<CompositionObject>(*object));
        for (const auto& clut : previous->cluts) page->cluts.push_back(std::make_unique<DvbClut>(*clut));
        m_current = std::move(page);
      }
      break;
    default:
      break;
  }
  return {S_OK, read};
}

CDVBSub::Handled CDVBSub::ReadRegionComposition(const BYTE* body, size_t length) {
  if (!m_current) return {E_POINTER, 0};
  if (length < 1) return {E_UNEXPECTED, 0};
  auto it = std::find_if(m_current->regions.begin(), m_current->regions.end(),
                         [id = body[0]](const DvbRegion& region) { return region.id == id; });
  if (it == m_current->regions.end()) it = m_current->regions.insert(m_current->regions.end(), DvbRegion{});
  DvbRegion& region = *it;
  CBitReader r(body, length);
  region.id = static_cast<uint8_t>(r.Read(8));
  region.version = static_cast<uint8_t>(r.Read(4));
  region.fillFlag = static_cast<uint8_t>(r.Read(1));
  r.Read(3);
  region.width = static_cast<uint16_t>(r.Read(16));
  region.height = static_cast<uint16_t>(r.Read(16));
  region.levelOfCompatibility = static_cast<uint8_t>(r.Read(3));
  region.depth = static_cast<uint8_t>(r.Read(3));
  r.Read(2);
  region.clutId = static_cast<uint8_t>(r.Read(8));
  region.pixelCode8 = static_cast<uint8_t>(r.Read(8));
  region.pixelCode4 = static_cast<uint8_t>(r.Read(4));
  region.pixelCode2 = static_cast<uint8_t>(r.Read(2));
  r.Read(2);
  // A body shorter than the ten fixed bytes reads its missing fields as zeros and ends in
  // E_UNEXPECTED, since expected starts at 10.
  size_t read = std::min<size_t>(10, length), expected = 10;
  while (length >= read + 6) {
    // The type is looked up ahead of the reader because types 1 and 2 add two pixel code bytes,
    // and the record's size must be known before it is read.
    const unsigned type = body[read + 2] >> 6;
    const size_t size = (type == 1 || type == 2) ? 8 : 6;
    if (length < read + size) break;
    DvbObjectPlacement placement;
    placement.objectId = static_cast<uint16_t>(r.Read(16));
    placement.objectType = static_cast<uint8_t>(r.Read(2));
    placement.providerFlag = static_cast<uint8_t>(r.Read(2));
    placement.horizontalPosition = static_cast<uint16_t>(r.Read(12));
    r.Read(4);
    placement.verticalPosition = static_cast<uint16_t>(r.Read(12));
    if (size == 8) {
      placement.foregroundPixelCode = static_cast<uint8_t>(r.Read(8));
      placement.backgroundPixelCode = static_cast<uint8_t>(r.Read(8));
    }
    region.objects.push_back(placement);
    read += size;
    expected += size;
  }
  return {length == expected ? S_OK : E_UNEXPECTED, read};
}

CDVBSub::Handled CDVBSub::ReadClutDefinition(const BYTE* body, size_t length) {
  if (!m_current) return {E_POINTER, 0};
  if (length < 1) return {E_UNEXPECTED, 0};
  auto& cluts = m_current->cluts;
  auto it = std::find_if(cluts.begin(), cluts.end(), [id = body[0]](const auto& clut) { return clut->id == id; });
  if (it == cluts.end()) it = cluts.insert(cluts.end(), std::make_unique<DvbClut>());
  DvbClut& clut = **it;
  CBitReader r(body, length);
  clut.id = static_cast<uint8_t>(r.Read(8));
  clut.version = static_cast<uint8_t>(r.Read(4));
  r.Read(4);
  clut.entryCount = 0;
  size_t read = std::min<size_t>(2, length), expected = 2;
  while (length >= read + 2 && clut.entryCount < 256) {
    // The low bit of the second byte tells full 8-bit values (six bytes in all) from the packed 6,
    // 4, 4 and 2 bits (four bytes), which are scaled up: a packed transparency of 3 becomes 192
    // and the opacity 255 - 192 = 63.
    const size_t size = (body[read + 1] & 1) ? 6 : 4;
    if (length < read + size) break;
    BYTE* e = clut.entries + clut.entryCount * 5;
    e[0] = static_cast<BYTE>(r.Read(8));
    r.Read(7);
    int y, cr, cb, t;
    if (r.Read(1)) {
      y = static_cast<int>(r.Read(8));
      cr = static_cast<int>(r.Read(8));
      cb = static_cast<int>(r.Read(8));
      t = static_cast<int>(r.Read(8));
    } else {
      y = static_cast<int>(r.Read(6)) * 4;
      cr = static_cast<int>(r.Read(4)) * 16;
      cb = static_cast<int>(r.Read(4)) * 16;
      t = static_cast<int>(r.Read(2)) * 64;
    }
    int alpha = 255 - t;
    if (y == 0) cr = cb = alpha = 0;  // fully transparent
    e[1] = static_cast<BYTE>(y);
    e[2] = static_cast<BYTE>(cr);
    e[3] = static_cast<BYTE>(cb);
    e[4] = static_cast<BYTE>(alpha);
    ++clut.entryCount;
    read += size;
    expected += size;
  }
  return {length == expected ? S_OK : E_UNEXPECTED, read};
}

CDVBSub::Handled CDVBSub::ReadObjectData(const BYTE* body, size_t length) {
  if (!m_current) return {E_POINTER, 0};
  if (length < 3) return {E_UNEXPECTED, 0};
  auto& objects = m_current->objects;
  const uint16_t id = static_cast<uint16_t>((body[0] << 8) | body[1]);
  auto it = std::find_if(objects.begin(), objects.end(), [id](const auto& o) { return o->objectId == id; });
  if (it == objects.end()) it = objects.insert(objects.end(), std::make_unique<CompositionObject>());
  CompositionObject& object = **it;
  object.objectId = id;
  object.version = body[2] >> 4;
  const unsigned coding = (body[2] >> 2) & 3;
  // Only pixel-coded objects are supported. Another coding also removes an object of that id taken
  // over from the previous page, so no outdated bitmap is drawn; the reference is dead after the
  // erase.
  if (coding != 0) {
    objects.erase(it);
    return {E_NOTIMPL, 3};
  }
  if (length < 4) return {E_UNEXPECTED, 3};
  // The stored data starts with the two field lengths that Render reads first.
  object.SetRleData(body + 3, length - 3, length - 3);
  return {S_OK, length};
}

CDVBSub::Handled CDVBSub::ReadDisplayDefinition(const BYTE* body, size_t length) {
  if (length < 1) return {E_UNEXPECTED, 0};
  CBitReader r(body, length);
  m_display.version = static_cast<uint8_t>(r.Read(4));
  m_display.windowFlag = static_cast<uint8_t>(r.Read(1));
  r.Read(3);
  size_t read = 1;
  if (length >= 5) {
    // The stream carries the size minus one: 719 means 720.
    m_display.width = static_cast<int16_t>(r.Read(16) + 1);
    m_display.height = static_cast<int16_t>(r.Read(16) + 1);
    read = 5;
    if (m_display.windowFlag && length >= 13) {
      m_display.horizontalMin = static_cast<int16_t>(r.Read(16));
      m_display.horizontalMax = static_cast<int16_t>(r.Read(16));
      m_display.verticalMin = static_cast<int16_t>(r.Read(16));
      m_display.verticalMax = static_cast<int16_t>(r.Read(16));
      read = 13;
    }
  }
  return {length == (m_display.windowFlag ? 13u : 5u) ? S_OK : E_UNEXPECTED, read};
}

STDMETHODIMP CDVBSub::Render(SubPicDesc& spd, REFERENCE_TIME rt, double, RECT& bbox) {
  CAutoLock lock(&m_csCritSec);
  DropItemsEndedBefore(rt);
  auto* page = static_cast<DvbPage*>(FindItemAt(rt));
  if (!page) return S_OK;
  // Zero means not yet chosen. Displays wider than 720 get BT.709, others BT.601, and the choice
  // then stays for later pages.
  if (m_sourceMatrix == 0) m_sourceMatrix = m_display.width > 720 ? 2 : 1;
  for (const DvbRegionPlacement& placement : page->regionPlacements) {
    const auto region = std::find_if(page->regions.begin(), page->regions.end(),
                                     [&](const DvbRegion& r) { return r.id == placement.regionId; });
    if (region == page->regions.end()) continue;
    const auto clut =
        std::find_if(page->cluts.begin(), page->cluts.end(), [&](const auto& c) { return c->id == region->clutId; });
    if (clut == page->cluts.end()) continue;
    for (const DvbObjectPlacement& op : region->objects) {
      const auto object = std::find_if(page->objects.begin(), page->objects.end(),
                                       [&](const auto& o) { return o->objectId == op.objectId; });
      if (object == page->objects.end()) continue;
      const auto x = static_cast<int16_t>(placement.horizontalAddress + op.horizontalPosition);
      const auto y = static_cast<int16_t>(placement.verticalAddress + op.verticalPosition);
      CompositionObject& o = **object;
      // Objects carry no size of their own; the region's width gives 8-bit strings their line end.
      o.width = region->width;
      o.height = region->height;
      // Converted at each draw, so a change of the output levels reaches pages already parsed.
      o.SetPalette((*clut)->entryCount, (*clut)->entries, m_sourceMatrix);
      if (!o.HasRleData()) continue;
      // Two 16-bit lengths come first, then the top field's data and the bottom field's. Both
      // calls share the reader, so the top field must be drawn first; the bottom one starts a line
      // lower.
      CBitReader reader(o.RleData().data(), o.RleData().size());
      const auto top = static_cast<uint16_t>(reader.Read(16)), bottom = static_cast<uint16_t>(reader.Read(16));
      o.RenderDvbField(spd, reader, x, y, top);
      o.RenderDvbField(spd, reader, x, static_cast<int16_t>(y + 1), bottom);
    }
  }
  bbox = RECT{0, 0, m_display.width, m_display.height};
  return S_OK;
}

STDMETHODIMP CDVBSub::GetTextureSize(POSITION, SIZE& MaxTextureSize, SIZE& VirtualSize, POINT& VirtualTopLeft) {
  // Render places objects in display coordinates, so both sizes are the whole display.
  MaxTextureSize = VirtualSize = SIZE{m_display.width, m_display.height};
  VirtualTopLeft = POINT{0, 0};
  return S_OK;
}

STDMETHODIMP CDVBSub::GetRelativeTo(POSITION, RelativeTo& relativeTo) {
  relativeTo = BEST_FIT;
  return S_OK;
}
