/*
 * Turns PGS segments into timed display sets and draws the one that covers a given time.
 * ParseSample cuts the byte stream into segments, and ReadSegment hands each finished one to its
 * parser. Palettes and object definitions stay in tables of the decoder; a presentation segment
 * opens m_current, and the end segment copies the needed palette and pictures into it and moves it
 * to the display list. A set stays open-ended until the next presentation segment gives it a stop.
 * The file variant feeds the same parser from a thread, so m_csCritSec guards this state.
 */
#include "subtitles/bitmap/PGSSub.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/fileapi.h"
#include "subtitles/bitmap/BigEndian.h"
#include "subtitles/text/SubtitleSearch.h"

namespace {

constexpr uint16_t kPalette = 0x14, kObject = 0x15, kPresentation = 0x16, kEndOfDisplaySet = 0x80;

unsigned Be24(const BYTE* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }

}  // namespace

CPGSSub::CPGSSub(CCritSec* pLock, const std::wstring& name, LCID lcid)
    : CRLECodedSubtitle(pLock, (name.empty() || name == L"Unknown") ? L"PGS Embedded Subtitle" : name, lcid),
      m_palettes(new PgsPalette[256]) {
  for (auto& object : m_objects) object = std::make_unique<CompositionObject>();
}

CPGSSub::~CPGSSub() { Reset(); }

void CPGSSub::ClearObjects() {
  for (auto& object : m_objects) object->Reset();
}

void CPGSSub::Reset() {
  CAutoLock lock(&m_csCritSec);
  // The parse position goes back to between segments; a half-read header or body from before a
  // seek would otherwise swallow the first bytes after it.
  m_currentSegment = kNoSegment;
  m_headerFilled = 0;
  m_skipLeft = 0;
  m_current.reset();
  ClearDisplayList();
  ClearObjects();
}

HRESULT CPGSSub::ParseSample(REFERENCE_TIME rtStart, REFERENCE_TIME, const BYTE* data, int size) {
  CheckPointer(data, E_POINTER);
  CAutoLock lock(&m_csCritSec);
  const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
  size_t pos = 0;
  while (pos < n) {
    // A skipped body may be longer than the sample: with 500 bytes to skip and 200 left, 300 carry
    // over to the next call.
    if (m_skipLeft) {
      const size_t k = std::min(m_skipLeft, n - pos);
      pos += k;
      m_skipLeft -= k;
      continue;
    }
    if (m_currentSegment == kNoSegment) {
      // A header may be cut by the end of the sample; its rest comes first
      // in the next one.
      while (m_headerFilled < 3 && pos < n) m_header[m_headerFilled++] = data[pos++];
      if (m_headerFilled < 3) break;
      m_headerFilled = 0;
      const uint16_t type = m_header[0];
      const size_t length = Be16(m_header + 1);
      switch (type) {
        case kPalette:
        case kObject:
        case kPresentation:
        case kEndOfDisplaySet:
          m_currentSegment = type;
          // The buffer only grows, so m_segmentExpected and not its size marks the end of the
          // body.
          if (m_segment.size() < length) m_segment.assign(length, 0);
          m_segmentFilled = 0;
          m_segmentExpected = length;
          m_segmentStart = rtStart;
          break;
        case 0x17:
        case 0x18:
        case 0x81:
        case 0x82:
          m_skipLeft = length;
          continue;
        default:
          return VFW_E_SAMPLE_REJECTED;
      }
    }
    // k may be 0. An end segment with length 0 still gets through to the check below and is
    // handled at once, even as the last bytes of the sample.
    const size_t k = std::min(m_segmentExpected - m_segmentFilled, n - pos);
    if (k) std::memcpy(m_segment.data() + m_segmentFilled, data + pos, k);
    m_segmentFilled += k;
    pos += k;
    if (m_segmentFilled >= m_segmentExpected) {
      const uint16_t type = m_currentSegment;
      m_currentSegment = kNoSegment;
      ReadSegment(type, m_segment.data(), m_segmentExpected);
    }
  }
  return S_OK;
}

void CPGSSub::ReadSegment(uint16_t type, const BYTE* body, size_t length) {
  switch (type) {
    case kPalette:
      ParsePalette(body, length);
      break;
    case kObject:
      ParseObject(body, length);
      break;
    case kPresentation:
      ParsePresentationComposition(m_segmentStart, body, length);
      break;
    case kEndOfDisplaySet:
      EndOfDisplaySet();
      break;
    default:
      break;
  }
}

void CPGSSub::ParsePalette(const BYTE* b, size_t length) {
  // Two bytes of id and version, then whole records of five: 12 bytes hold 2 entries, while 13 are
  // refused and the old palette stays.
  if (length < 2 || (length - 2) % 5) return;
  PgsPalette& palette = m_palettes[b[0]];
  palette.paletteId = b[0];
  palette.version = b[1];
  palette.entryCount = static_cast<uint16_t>(std::min<size_t>((length - 2) / 5, 256));
  std::memcpy(palette.entries, b + 2, palette.entryCount * 5);
}

void CPGSSub::ParseObject(const BYTE* b, size_t length) {
  if (length < 5) return;
  const unsigned id = Be16(b);
  if (id >= 64) return;
  CompositionObject& definition = *m_objects[id];
  definition.version = b[2];
  if (b[3] & 0x80) {
    // A first fragment carries an 11-byte header; the data length counts
    // width and height.
    if (length < 11) return;
    const size_t dataLength = Be24(b + 4);
    if (dataLength < 4) return;
    definition.width = static_cast<int>(Be16(b + 7));
    definition.height = static_cast<int>(Be16(b + 9));
    // With a data length of 104 the picture has 100 coded bytes in total; what this fragment lacks
    // is appended by later ones.
    definition.SetRleData(b + 11, length - 11, dataLength - 4);
  } else {
    definition.AppendRleData(b + 4, length - 4);
  }
}

void CPGSSub::ParsePresentationComposition(REFERENCE_TIME rtStart, const BYTE* b, size_t length) {
  if (rtStart == kInvalidTime) return;
  // A new presentation ends the set still showing, even when it brings no objects; that is how a
  // picture is taken off the screen.
  if (!m_displayList.IsEmpty()) {
    RLEDisplayItem* last = m_displayList.GetTail();
    if (last->stop == kOpenStop) last->stop = rtStart;
  }
  if (length <= 10) return;
  m_current = std::make_unique<PgsDisplaySet>();
  PgsDisplaySet& set = *m_current;
  set.start = rtStart;
  set.stop = kOpenStop;
  set.videoWidth = static_cast<uint16_t>(Be16(b));
  set.videoHeight = static_cast<uint16_t>(Be16(b + 2));
  set.frameRate = b[4];
  set.compositionNumber = static_cast<uint16_t>(Be16(b + 5));
  set.compositionState = b[7] >> 6;
  set.paletteUpdate = (b[8] & 0x80) != 0;
  // Until the end of the display set only this id counts; the palette itself is fetched then,
  // since its segment may come after this one.
  set.palette.paletteId = b[9];
  set.objectCount = b[10];
  size_t pos = 11;
  if (length - pos < 8u * set.objectCount) return;
  for (int i = 0; i < set.objectCount && length - pos >= 8; ++i) {
    auto object = std::make_unique<CompositionObject>();
    const unsigned id = Be16(b + pos);
    object->objectId = static_cast<uint16_t>(id);
    object->windowId = b[pos + 2];
    object->cropped = (b[pos + 3] & 0x80) != 0;
    object->forced = (b[pos + 3] & 0x40) != 0;
    const unsigned x = Be16(b + pos + 4), y = Be16(b + pos + 6);
    // A position with the top bit set would be negative as a signed value and is put at 0: 0x7FFF
    // stays 32767, 0x8000 becomes 0.
    object->horizontalPosition = x >= 0x8000 ? 0 : static_cast<int>(x);
    object->verticalPosition = y >= 0x8000 ? 0 : static_cast<int>(y);
    pos += 8;
    // An object with an id above 63 is still read to its end, crop fields included, so that the
    // next one starts at the right byte.
    bool accepted = id <= 63;
    if (object->cropped) {
      if (length - pos < 8) break;
      object->cropHorizontalPosition = static_cast<int>(Be16(b + pos));
      object->cropVerticalPosition = static_cast<int>(Be16(b + pos + 2));
      object->cropWidth = static_cast<int>(Be16(b + pos + 4));
      object->cropHeight = static_cast<int>(Be16(b + pos + 6));
      pos += 8;
    }
    if (accepted) set.objects.push_back(std::move(object));
  }
}

void CPGSSub::EndOfDisplaySet() {
  if (!m_current) return;
  // A set without objects has done its work by closing the previous one and is not listed.
  if (m_current->objectCount == 0) {
    m_current.reset();
    return;
  }
  // Copies, not references: a later palette or object with the same id must not alter a set
  // already listed. Definitions stay in the tables, so a later set can show them without their
  // being sent again.
  m_current->palette = m_palettes[m_current->palette.paletteId];
  for (auto& object : m_current->objects) {
    const CompositionObject& definition = *m_objects[object->objectId];
    if (!definition.HasRleData()) continue;
    object->width = definition.width;
    object->height = definition.height;
    object->SetRleData(definition.RleData().data(), definition.RleDataFilled(), definition.RleData().size());
  }
  m_displayList.AddTail(m_current.release());
}

STDMETHODIMP_(bool) CPGSSub::IsAnimated(POSITION pos) {
  CAutoLock lock(&m_csCritSec);
  const RLEDisplayItem* item = ItemAt(pos);
  return item && item->stop == kOpenStop;
}

STDMETHODIMP CPGSSub::GetTextureSize(POSITION pos, SIZE& MaxTextureSize, SIZE& VirtualSize, POINT& VirtualTopLeft) {
  CAutoLock lock(&m_csCritSec);
  const auto* set = static_cast<const PgsDisplaySet*>(ItemAt(pos));
  if (!set) return E_INVALIDARG;
  MaxTextureSize = VirtualSize = SIZE{set->videoWidth, set->videoHeight};
  VirtualTopLeft = POINT{0, 0};
  return S_OK;
}

STDMETHODIMP CPGSSub::GetRelativeTo(POSITION, RelativeTo& relativeTo) {
  relativeTo = BEST_FIT;
  return S_OK;
}

STDMETHODIMP CPGSSub::Render(SubPicDesc& spd, REFERENCE_TIME rt, double, RECT& bbox) {
  return RenderAt(spd, rt, bbox, true);
}

HRESULT CPGSSub::RenderAt(SubPicDesc& spd, REFERENCE_TIME rt, RECT& bbox, bool dropOld) {
  CAutoLock lock(&m_csCritSec);
  if (dropOld) DropItemsEndedBefore(rt);
  bbox = RECT{0, 0, 0, 0};
  auto* set = static_cast<PgsDisplaySet*>(FindItemAt(rt));
  if (!set) return S_OK;
  // The automatic choice is made once, from the first set drawn, and then kept: width 720 gives
  // BT.601, 1920 gives BT.709.
  if (m_sourceMatrix == 0) m_sourceMatrix = set->videoWidth <= 720 ? 1 : 2;
  RECT box{INT_MAX, INT_MAX, 0, 0};
  bool drawn = false;
  for (auto& object : set->objects) {
    if (!object->HasRleData() || object->width <= 0 || object->height <= 0) continue;
    // An object that does not fit the target whole is left out rather than clipped; the sum is
    // made in 64 bits.
    if (static_cast<int64_t>(object->horizontalPosition) + object->width > spd.w ||
        static_cast<int64_t>(object->verticalPosition) + object->height > spd.h)
      continue;
    object->SetPalette(set->palette.entryCount, set->palette.entries, m_sourceMatrix);
    box.left = std::min<LONG>(box.left, object->horizontalPosition);
    box.top = std::min<LONG>(box.top, object->verticalPosition);
    box.right = std::max<LONG>(box.right, object->horizontalPosition + object->width);
    box.bottom = std::max<LONG>(box.bottom, object->verticalPosition + object->height);
    object->RenderPgs(spd);
    drawn = true;
  }
  if (drawn) bbox = box;
  return S_OK;
}

// ---- CPGSSubFile ----

CPGSSubFile::CPGSSubFile(CCritSec* pLock) : CPGSSub(pLock, L"PGS External Subtitle", 0) {}

CPGSSubFile::~CPGSSubFile() {
  // The thread calls into the base class, so it has to be over before the base destructor frees
  // lists and tables.
  m_stop = true;
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void CPGSSubFile::WaitForReader() {
  if (m_thread.joinable()) m_thread.join();
}

bool CPGSSubFile::Open(const std::wstring& path, const std::wstring& name, const std::wstring& videoName) {
  m_stop = true;
  // Assigning to a thread that is still joinable ends the process, so even a finished reader is
  // joined first.
  if (m_thread.joinable()) m_thread.join();
  m_stop = false;
  LCID lcid = 0;
  CString language;
  int hearingImpaired = 0;
  const CString derived =
      GuessSubtitleTrackName(CString(path.c_str()), CString(videoName.c_str()), lcid, language, hearingImpaired);
  m_name = name.empty() ? std::wstring(static_cast<LPCWSTR>(derived)) : name;
  m_lcid = lcid;
  m_path = path;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char magic[2] = {};
  DWORD read = 0;
  const bool isSup = ::ReadFile(file, magic, 2, &read, nullptr) && read == 2 && magic[0] == 'P' && magic[1] == 'G';
  CloseHandle(file);
  if (!isSup) return false;
  m_thread = std::thread(&CPGSSubFile::ReadFile, this, path);
  return true;
}

void CPGSSubFile::ReadFile(std::wstring path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::vector<BYTE> segment;
  while (!m_stop) {
    BYTE header[13];
    DWORD read = 0;
    if (!::ReadFile(file, header, sizeof(header), &read, nullptr) || read != sizeof(header)) break;
    if (header[0] != 'P' || header[1] != 'G') break;
    const DWORD length = Be16(header + 11);
    segment.resize(3 + length);
    // The record's last three header bytes are type and length, just the header ParseSample
    // expects in front of the body.
    std::memcpy(segment.data(), header + 10, 3);
    if (length && (!::ReadFile(file, segment.data() + 3, length, &read, nullptr) || read != length)) break;
    // 90 kHz ticks to 100 ns units, widened first: 90000 ticks * 1000 / 9 = 10000000, one second.
    const REFERENCE_TIME pts = static_cast<REFERENCE_TIME>(Be32(header + 2)) * 1000 / 9;
    const REFERENCE_TIME dts = static_cast<REFERENCE_TIME>(Be32(header + 6)) * 1000 / 9;
    ParseSample(pts, dts, segment.data(), static_cast<int>(segment.size()));
  }
  CloseHandle(file);
}

STDMETHODIMP CPGSSubFile::Render(SubPicDesc& spd, REFERENCE_TIME rt, double, RECT& bbox) {
  // Ended sets are kept: the file is read only once, so after a seek back nothing would bring them
  // again.
  return RenderAt(spd, rt, bbox, false);
}
