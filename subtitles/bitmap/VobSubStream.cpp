/*
 * Keeps the timed DVD subpicture units of one stream and draws the unit due at a given time. Open
 * fills the inherited display settings from a text header, and Add checks each incoming unit and
 * appends it to a list ordered by start time. The position methods walk that list for the caller;
 * Render finds the unit for a time, decodes it into the inherited image when the cached one no
 * longer fits, and has RenderImage draw it. Changes to the packets, palette or highlight are made
 * under m_packetLock and must invalidate the image when it could go stale.
 */
#include "subtitles/bitmap/VobSubStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/com/objbase.h"
#include "subtitles/bitmap/BigEndian.h"
#include "subtitles/bitmap/RLECodedSubtitle.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace {

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Cuts at the separator into at most maxPieces pieces; the last piece keeps the rest, separators
// included. Empty text still gives one empty piece, so callers may read element 0 without a check.
std::vector<std::string> Split(const std::string& text, char separator, size_t maxPieces) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (pieces.size() + 1 < maxPieces) {
    const size_t next = text.find(separator, at);
    if (next == std::string::npos) break;
    pieces.push_back(text.substr(at, next - at));
    at = next + 1;
  }
  pieces.push_back(text.substr(at));
  return pieces;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < text.size();) {
    at = text.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    // The last word has no blank after it, so npos is clamped to the text's end.
    const size_t end = std::min(text.find_first_of(" \t", at), text.size());
    pieces.push_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

// Turns a list position into the number kept in image.entry, so a cached picture can be matched to
// its packet. Positions can be reused after a removal, which is why removing packets must also
// invalidate the image.
size_t Identity(POSITION pos) { return static_cast<size_t>(reinterpret_cast<uintptr_t>(pos)); }

}  // namespace

CVobSubStream::CVobSubStream(CCritSec* pLock) : CSubPicProviderImpl(pLock) {}

CVobSubStream::~CVobSubStream() {
  CAutoLock lock(&m_packetLock);
  while (!m_packets.IsEmpty()) delete m_packets.RemoveHead();
}

STDMETHODIMP CVobSubStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IPersist) || riid == __uuidof(ISubStream))
    return GetInterface(static_cast<ISubStream*>(this), ppv);
  return CSubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

// Reads "key: value" lines. Lines without a colon and unknown keys are skipped, and a setting
// whose key is absent keeps its earlier value. The header needs no terminating zero because length
// bounds the copy.
void CVobSubStream::Open(const CString& name, const BYTE* header, size_t length) {
  CAutoLock lock(&m_packetLock);
  m_name = name;
  const std::string text = header ? std::string(reinterpret_cast<const char*>(header), length) : std::string();
  for (const std::string& rawLine : Split(text, '\n', static_cast<size_t>(-1))) {
    const std::string line = Trim(rawLine);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
    const char* v = value.c_str();
    int a = 0, b = 0;
    if (key == "size") {
      if (std::sscanf(v, "%dx %d", &a, &b) == 2) size = CSize(a, b);
    } else if (key == "org") {
      if (std::sscanf(v, "%d, %d", &a, &b) == 2) org = CPoint(a, b);
    } else if (key == "scale") {
      if (std::sscanf(v, "%d%%, %d%%", &a, &b) == 2) {
        scaleX = a;
        scaleY = b;
      }
    } else if (key == "alpha") {
      if (std::sscanf(v, "%d%%", &a) == 1) alpha = a;
    } else if (key == "smooth") {
      smooth = value == "1" || value == "ON" ? 1 : value == "2" || value == "OLD" ? 2 : 0;
    } else if (key == "align") {
      std::vector<std::string> pieces = SplitBlanks(value);
      // Drops the filler word of the four-word form: "ON at LEFT TOP" becomes ON, LEFT, TOP, which
      // gives alignHor 0 and alignVer 0.
      if (pieces.size() == 4) pieces.erase(pieces.begin() + 1);
      if (pieces.size() == 3) {
        align = pieces[0] == "ON";
        alignHor = pieces[1] == "LEFT" ? 0 : pieces[1] == "CENTER" ? 1 : pieces[1] == "RIGHT" ? 2 : 1;
        alignVer = pieces[2] == "TOP" ? 0 : pieces[2] == "CENTER" ? 1 : 2;
      }
    } else if (key == "fade in/out") {
      if (std::sscanf(v, "%d, %d", &a, &b) == 2) {
        fadeIn = a;
        fadeOut = b;
      }
    } else if (key == "time offset") {
      timeOffset = static_cast<int>(std::strtol(v, nullptr, 10));
    } else if (key == "forced subs") {
      onlyForced = value == "1" || value == "ON";
    } else if (key == "palette") {
      // Entries are hexadecimal and need no trimming, since strtol skips leading blanks. A list
      // shorter than 16 leaves the remaining palette entries as they were.
      const auto items = Split(value, ',', 16);
      for (size_t i = 0; i < items.size() && i < 16; ++i)
        dvdPalette[i] = static_cast<uint32_t>(std::strtol(items[i].c_str(), nullptr, 16));
    } else if (key == "custom colors") {
      // The limit of three keeps the commas between the colours inside the last piece, which is
      // split again below.
      const auto items = Split(value, ',', 3);
      customPalette = Trim(items[0]) == "ON";
      if (items.size() != 3) continue;
      int mask = 1;
      const auto tridx = Split(Trim(items[1]), ':', 2);
      if (tridx.size() == 2 && Trim(tridx[0]) == "tridx") {
        char c[4] = {0, 0, 0, 0};
        if (std::sscanf(Trim(tridx[1]).c_str(), "%c%c%c%c", &c[0], &c[1], &c[2], &c[3]) == 4)
          mask |= (c[1] == '1' ? 2 : 0) | (c[2] == '1' ? 4 : 0) | (c[3] == '1' ? 8 : 0);
      }
      const auto colors = Split(Trim(items[2]), ':', 2);
      if (colors.size() == 2 && Trim(colors[0]) == "colors") {
        uint32_t c[4] = {0, 0, 0, 0};
        const auto values = Split(colors[1], ',', 4);
        for (size_t i = 0; i < values.size() && i < 4; ++i)
          c[i] = static_cast<uint32_t>(std::strtol(Trim(values[i]).c_str(), nullptr, 16));
        SetCustomPalette(c, mask);
      }
    }
  }
}

// Takes a unit only if its first two bytes, read big-endian, equal length and its control offset
// leaves at least four bytes. Render relies on this check when it reads both fields again from the
// stored copy. Times are in 100 ns units.
void CVobSubStream::Add(REFERENCE_TIME start, REFERENCE_TIME stop, const BYTE* data, size_t length) {
  if (!data || length <= 4 || Be16(data) != length) return;
  const size_t controlOffset = Be16(data + 2);
  if (length < controlOffset + 4) return;
  CVobSubImage parsed;
  parsed.delay = 0;
  // Parsing into a local image with kAllTimes covers the whole control sequence, and leaves the
  // cached picture untouched.
  if (!parsed.ParseControlSequence(data, length, controlOffset, CVobSubImage::kAllTimes)) return;
  auto* packet = new VobSubPacket;
  packet->start = start;
  // The unit's own duration, in milliseconds, wins over the caller's stop time: a delay of 2000
  // adds 20,000,000 units, or two seconds.
  packet->stop = parsed.delay > 0 ? start + parsed.delay * 10000 : stop;
  packet->animated = parsed.animated;
  packet->data.assign(data, data + length);
  CAutoLock lock(&m_packetLock);
  // A packet met again after a seek replaces the ones from its time on.
  while (!m_packets.IsEmpty() && m_packets.GetTail()->start >= start) {
    delete m_packets.RemoveTail();
    // The new packet may get the position of the one just freed, and the cached picture would then
    // pass for it.
    image.Invalidate();
  }
  // Cuts the previous packet short so that two never overlap: with one at 0 to 50, adding one at
  // 30 makes the first end at 30.
  if (!m_packets.IsEmpty() && m_packets.GetTail()->stop > start) m_packets.GetTail()->stop = start;
  m_packets.AddTail(packet);
}

void CVobSubStream::RemoveAll() {
  CAutoLock lock(&m_packetLock);
  while (!m_packets.IsEmpty()) delete m_packets.RemoveHead();
  image.Invalidate();
}

void CVobSubStream::SetDvdPalette(const uint32_t colors[16]) {
  CAutoLock lock(&m_packetLock);
  std::copy(colors, colors + 16, dvdPalette);
  image.Invalidate();
}

// Copies the highlight, so the caller's object need not outlive the call; null turns it off.
// Invalidating makes the next Render decode again with the new colours.
void CVobSubStream::SetHighlight(const VobSubHighlight* highlight) {
  CAutoLock lock(&m_packetLock);
  m_highlightOn = highlight != nullptr;
  if (highlight) m_highlight = *highlight;
  image.Invalidate();
}

size_t CVobSubStream::PacketCount() {
  CAutoLock lock(&m_packetLock);
  return m_packets.GetCount();
}

// Searches back from the tail for the last packet started by rt. If that one has ended, the packet
// after it is returned: with packets at 0 to 10 and 20 to 30, time 15 gives the second and time 35
// gives null. A time before the first packet also gives null.
STDMETHODIMP_(POSITION) CVobSubStream::GetStartPosition(REFERENCE_TIME rt, double) {
  CAutoLock lock(&m_packetLock);
  for (POSITION pos = m_packets.GetTailPosition(); pos;) {
    const POSITION here = pos;
    const VobSubPacket* packet = m_packets.GetPrev(pos);
    if (packet->start <= rt) {
      if (rt < packet->stop) return here;
      POSITION next = here;
      m_packets.GetNext(next);
      return next;
    }
  }
  return nullptr;
}

STDMETHODIMP_(POSITION) CVobSubStream::GetNext(POSITION pos) {
  if (!pos) return nullptr;
  CAutoLock lock(&m_packetLock);
  // The list's GetNext moves pos itself and leaves it null after the tail, which ends the caller's
  // walk.
  m_packets.GetNext(pos);
  return pos;
}

// A position must still belong to this list; one kept across an Add or RemoveAll that deleted its
// packet may no longer be used.
STDMETHODIMP_(REFERENCE_TIME) CVobSubStream::GetStart(POSITION pos, double) {
  if (!pos) return kInvalidTime;
  CAutoLock lock(&m_packetLock);
  return m_packets.GetAt(pos)->start;
}

STDMETHODIMP_(REFERENCE_TIME) CVobSubStream::GetStop(POSITION pos, double) {
  if (!pos) return kInvalidTime;
  CAutoLock lock(&m_packetLock);
  return m_packets.GetAt(pos)->stop;
}

STDMETHODIMP_(bool) CVobSubStream::IsAnimated(POSITION pos) {
  if (!pos) return false;
  CAutoLock lock(&m_packetLock);
  return m_packets.GetAt(pos)->animated;
}

STDMETHODIMP CVobSubStream::Render(SubPicDesc& spd, REFERENCE_TIME rt, double, RECT& bbox) {
  if (spd.bpp != 32) return E_INVALIDARG;
  POSITION found = nullptr;
  for (POSITION pos = m_packets.GetTailPosition(); pos;) {
    const POSITION here = pos;
    const VobSubPacket* packet = m_packets.GetPrev(pos);
    if (packet->start <= rt && rt < packet->stop) {
      found = here;
      break;
    }
  }
  if (!found) return E_FAIL;
  const VobSubPacket& packet = *m_packets.GetAt(found);
  // Decodes again for a different packet, after an invalidation, or when an animated packet
  // reaches the time held in image.currentTime. With a start of 10,000,000 and a currentTime of
  // 500 ms, that is from 15,000,000 on.
  if (image.entry != Identity(found) ||
      (packet.animated && rt >= packet.start + static_cast<REFERENCE_TIME>(image.currentTime) * 10000)) {
    const BYTE* unit = packet.data.data();
    image.highlight = m_highlightOn ? &m_highlight : nullptr;
    // The decoder wants milliseconds from the unit's start, hence the division by 10000.
    if (!image.Decode(unit, Be16(unit), Be16(unit + 2), static_cast<int>((rt - packet.start) / 10000), customPalette,
                      transparentIndexes, dvdPalette, customColors)) {
      // A failed decode may have overwritten part of the old picture, so it must not be matched to
      // any packet afterwards.
      image.Invalidate();
      return E_FAIL;
    }
    image.entry = Identity(found);
  }
  return RenderImage(spd, bbox);
}

STDMETHODIMP CVobSubStream::GetRelativeTo(POSITION, RelativeTo& relativeTo) {
  relativeTo = VIDEO;
  return S_OK;
}

STDMETHODIMP CVobSubStream::GetClassID(CLSID* pClassID) {
  CheckPointer(pClassID, E_POINTER);
  *pClassID = CLSID_VobSubStream;
  return S_OK;
}

STDMETHODIMP CVobSubStream::GetStreamInfo(int, WCHAR** ppName, LCID* pLCID) {
  CAutoLock lock(&m_packetLock);
  if (ppName && FAILED(CopyStreamName(m_name, ppName))) return E_OUTOFMEMORY;
  if (pLCID) *pLCID = 0;
  return S_OK;
}
