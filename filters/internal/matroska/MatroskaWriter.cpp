/*
 * Serializes a tree of EBML elements to an IStream in two passes: GetSize works out how many bytes
 * an element takes, then Write emits ID, length and payload based on that number, so the two must
 * agree byte for byte. Plain masters get both by walking Children(), whose order is the order in
 * the stream; elements with repeated entries add their lists by hand. A value that is unset or
 * empty has size 0 and writes nothing, so it also drops out of its parent's length. Nothing here
 * seeks, and a failed HRESULT ends the element being written.
 */
#include "filters/internal/matroska/MatroskaWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"

namespace MatroskaWriter {

namespace {

// Counts the bytes up to the highest non-zero one: 0x100 gives 2. Zero gives 0, which callers that
// need at least one byte must handle themselves.
int SignificantBytes(QWORD value) {
  int n = 0;
  for (; value; value >>= 8) ++n;
  return n;
}

// IDs are kept with their width marker included, so the byte count of the number is also the ID's
// width. For 0x1A45DFA3 that is 4, and setting the marker leaves the first byte at 0x1A.
HRESULT WriteEbmlId(IStream* pStream, DWORD id) {
  int k = SignificantBytes(id);
  BYTE b[4];
  for (int i = 0; i < k; ++i) b[i] = static_cast<BYTE>(id >> (8 * (k - 1 - i)));
  // The first byte carries the width marker; for every ID used it is there
  // already.
  if (k > 0) b[0] = static_cast<BYTE>((1 << (8 - k)) | (b[0] & ((1 << (8 - k)) - 1)));
  return WriteBytes(pStream, b, static_cast<ULONG>(k));
}

// Emits only the low `width` bytes, highest first, and drops the rest; width must not exceed 8,
// the size of the buffer.
HRESULT WriteBigEndian(IStream* pStream, QWORD value, int width) {
  BYTE b[8];
  for (int i = 0; i < width; ++i) b[i] = static_cast<BYTE>(value >> (8 * (width - 1 - i)));
  return WriteBytes(pStream, b, static_cast<ULONG>(width));
}

}  // namespace

HRESULT WriteBytes(IStream* pStream, const void* data, ULONG size) {
  if (size == 0) return S_OK;
  ULONG written = 0;
  HRESULT hr = pStream->Write(data, size, &written);
  // A stream may report success after a short write. That has to become a failure, or everything
  // that follows would sit at the wrong offset.
  if (SUCCEEDED(hr) && written != size) hr = STG_E_MEDIUMFULL;
  return hr;
}

// ------------------------------------------------------------ CID

QWORD CID::GetSize(bool) { return 0; }
HRESULT CID::Write(IStream*) { return S_OK; }

int CID::IdWidth() const { return SignificantBytes(m_id); }

// The payload passed in excludes the header. A 4-byte ID with 200 bytes of payload needs 4 + 2 =
// 6, because 200 no longer fits a one-byte length.
QWORD CID::HeaderSize(QWORD payload) const { return static_cast<QWORD>(IdWidth() + CLength::Width(payload)); }

HRESULT CID::WriteId(IStream* pStream) const { return WriteEbmlId(pStream, m_id); }

HRESULT CID::WriteHeader(IStream* pStream, QWORD payload) const {
  HRESULT hr = WriteId(pStream);
  if (FAILED(hr)) return hr;
  return CLength(payload).Write(pStream);
}

// ------------------------------------------------------------ CLength

int CLength::Width(QWORD len) {
  // A length of n bytes has 7n value bits, and the pattern of all ones is reserved for "unknown
  // size", hence the - 1: 126 takes one byte, 127 already takes two.
  for (int n = 1; n < 8; ++n)
    if (len < (1ULL << (7 * n)) - 1) return n;
  return 8;
}

QWORD CLength::GetSize(bool) { return static_cast<QWORD>(Width(m_len)); }

HRESULT CLength::Write(IStream* pStream) { return WriteWidth(pStream, Width(m_len)); }

// Puts the marker bit just above the 7 * width value bits, so 5 becomes 85 in one byte or 40 05 in
// two. The width may be larger than needed but never smaller than Width(m_len), or length bits
// would run into the marker.
HRESULT CLength::WriteWidth(IStream* pStream, int width) const {
  QWORD value = m_len | (1ULL << (7 * width));
  return WriteBigEndian(pStream, value, width);
}

// ------------------------------------------------------------ values

QWORD CUInt::GetSize(bool withHeader) {
  if (!m_fSet) return 0;
  // A value set to 0 still gets one payload byte; only an unset one is left out.
  QWORD payload = static_cast<QWORD>(std::max(1, SignificantBytes(m_val)));
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT CUInt::Write(IStream* pStream) {
  if (!m_fSet) return S_OK;
  QWORD payload = GetSize(false);
  HRESULT hr = WriteHeader(pStream, payload);
  return FAILED(hr) ? hr : WriteBigEndian(pStream, m_val, static_cast<int>(payload));
}

namespace {
// Finds the shortest two's complement form, which needs room for the sign: 127 and -128 fit one
// byte, 128 needs two.
int SignedWidth(INT64 value) {
  for (int n = 1; n < 8; ++n) {
    INT64 limit = 1LL << (8 * n - 1);
    if (value >= -limit && value < limit) return n;
  }
  return 8;
}
}  // namespace

QWORD CInt::GetSize(bool withHeader) {
  if (!m_fSet) return 0;
  QWORD payload = static_cast<QWORD>(SignedWidth(m_val));
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT CInt::Write(IStream* pStream) {
  if (!m_fSet) return S_OK;
  QWORD payload = GetSize(false);
  HRESULT hr = WriteHeader(pStream, payload);
  // Cutting off the upper bytes keeps the sign, since SignedWidth made sure they only repeat it:
  // -2 is written as FE.
  return FAILED(hr) ? hr : WriteBigEndian(pStream, static_cast<QWORD>(m_val), static_cast<int>(payload));
}

QWORD CFloat::GetSize(bool withHeader) {
  if (!m_fSet) return 0;
  // The payload is four bytes whatever the value, so a set element can be rewritten in place with
  // another number.
  return withHeader ? HeaderSize(4) + 4 : 4;
}

HRESULT CFloat::Write(IStream* pStream) {
  if (!m_fSet) return S_OK;
  HRESULT hr = WriteHeader(pStream, 4);
  if (FAILED(hr)) return hr;
  UINT32 bits = 0;
  // Takes the bit pattern, not the converted number, so that the bytes can go out big-endian: 1.0
  // becomes 3F 80 00 00.
  std::memcpy(&bits, &m_val, 4);
  return WriteBigEndian(pStream, bits, 4);
}

QWORD CANSI::GetSize(bool withHeader) {
  QWORD payload = m_text.size();
  if (payload == 0) return 0;
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT CANSI::Write(IStream* pStream) {
  if (m_text.empty()) return S_OK;
  HRESULT hr = WriteHeader(pStream, m_text.size());
  return FAILED(hr) ? hr : WriteBytes(pStream, m_text.data(), static_cast<ULONG>(m_text.size()));
}

QWORD CUTF8::GetSize(bool withHeader) {
  // The length counts UTF-8 bytes, not wide characters: "é" is one character but two bytes. Write
  // repeats the same conversion, which keeps the two in step.
  QWORD payload = qmv::platform::WideToUtf8(std::wstring_view(m_text.GetString(), m_text.GetLength())).size();
  if (payload == 0) return 0;
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT CUTF8::Write(IStream* pStream) {
  std::string utf8 = qmv::platform::WideToUtf8(std::wstring_view(m_text.GetString(), m_text.GetLength()));
  if (utf8.empty()) return S_OK;
  HRESULT hr = WriteHeader(pStream, utf8.size());
  return FAILED(hr) ? hr : WriteBytes(pStream, utf8.data(), static_cast<ULONG>(utf8.size()));
}

CBinary& CBinary::operator=(const char* text) {
  // Stores the terminating zero as well, so "abc" becomes 4 bytes and even an empty string yields
  // a one-byte element. The pointer must not be null.
  m_data.assign(text, text + std::strlen(text) + 1);
  return *this;
}

QWORD CBinary::GetSize(bool withHeader) {
  QWORD payload = m_data.size();
  if (payload == 0) return 0;
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT CBinary::Write(IStream* pStream) {
  if (m_data.empty()) return S_OK;
  HRESULT hr = WriteHeader(pStream, m_data.size());
  return FAILED(hr) ? hr : WriteBytes(pStream, m_data.data(), static_cast<ULONG>(m_data.size()));
}

// ------------------------------------------------------------ masters

QWORD CMaster::GetSize(bool withHeader) {
  QWORD payload = 0;
  for (CID* child : Children()) payload += child->GetSize(true);
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT CMaster::Write(IStream* pStream) {
  // The length goes out before any child is written, so the children must not change until Write
  // returns. A master whose children are all unset is still written, with length 0.
  HRESULT hr = WriteHeader(pStream, GetSize(false));
  for (CID* child : Children()) {
    if (FAILED(hr)) break;
    hr = child->Write(pStream);
  }
  return hr;
}

EBML::EBML() : CMaster(0x1A45DFA3) {}

std::vector<CID*> EBML::Children() {
  return {&EBMLVersion, &EBMLReadVersion, &EBMLMaxIDLength, &EBMLMaxSizeLength,
          &DocType,     &DocTypeVersion,  &DocTypeReadVersion};
}

Info::Info() : CMaster(0x1549A966) {}

std::vector<CID*> Info::Children() {
  return {&SegmentUID, &PrevUID,  &NextUID,  &SegmentFilename, &PrevFilename, &NextFilename,
          &TimeCodeScale, &Duration, &DateUTC, &Title,      &MuxingApp,    &WritingApp};
}

// Covers just the header, a 4-byte ID plus the 8-byte length; the contents are written separately
// and are not counted.
QWORD Segment::GetSize(bool withHeader) { return withHeader ? 12 : 0; }

HRESULT Segment::Write(IStream* pStream) {
  HRESULT hr = WriteId(pStream);
  // Marker bit followed by 56 one bits: the reserved pattern that CLength::Width keeps clear of
  // for real lengths.
  static const BYTE unknown[8] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return FAILED(hr) ? hr : WriteBytes(pStream, unknown, 8);
}

std::vector<CID*> Video::Children() {
  return {&FlagInterlaced, &StereoMode,      &PixelWidth,  &PixelHeight, &DisplayWidth, &DisplayHeight,
          &DisplayUnit,    &AspectRatioType, &ColourSpace, &GammaValue,  &FramePerSec};
}

std::vector<CID*> Audio::Children() {
  return {&SamplingFrequency, &OutputSamplingFrequency, &Channels, &ChannelPositions, &BitDepth};
}

// Copies member by member on top of a default-constructed entry. A new member has to be added here
// as well as in Children(), or copies silently keep its default.
TrackEntry::TrackEntry(const TrackEntry& other) : TrackEntry() {
  TrackNumber = other.TrackNumber;
  TrackUID = other.TrackUID;
  TrackType = other.TrackType;
  FlagEnabled = other.FlagEnabled;
  FlagDefault = other.FlagDefault;
  FlagLacing = other.FlagLacing;
  MinCache = other.MinCache;
  MaxCache = other.MaxCache;
  Name = other.Name;
  Language = other.Language;
  CodecID = other.CodecID;
  CodecPrivate = other.CodecPrivate;
  CodecName = other.CodecName;
  CodecSettings = other.CodecSettings;
  CodecInfoURL = other.CodecInfoURL;
  CodecDownloadURL = other.CodecDownloadURL;
  CodecDecodeAll = other.CodecDecodeAll;
  TrackOverlay = other.TrackOverlay;
  DefaultDuration = other.DefaultDuration;
  DescType = other.DescType;
  v = other.v;
  a = other.a;
}

std::vector<CID*> TrackEntry::Children() {
  std::vector<CID*> children = {&TrackNumber,  &TrackUID,     &TrackType,     &FlagEnabled,  &FlagDefault,
                                &FlagLacing,   &MinCache,     &MaxCache,      &Name,         &Language,
                                &CodecID,      &CodecPrivate, &CodecName,     &CodecSettings, &CodecInfoURL,
                                &CodecDownloadURL, &CodecDecodeAll, &TrackOverlay, &DefaultDuration};
  // DescType decides which of the two sub-masters is written; the other may hold values but stays
  // out of both size and output.
  if (DescType == DescVideo) children.push_back(&v);
  if (DescType == DescAudio) children.push_back(&a);
  return children;
}

QWORD Track::GetSize(bool withHeader) {
  QWORD payload = TrackEntries.GetSize();
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT Track::Write(IStream* pStream) {
  HRESULT hr = WriteHeader(pStream, TrackEntries.GetSize());
  return FAILED(hr) ? hr : TrackEntries.Write(pStream);
}

QWORD CBlock::GetSize(bool withHeader) {
  // Ahead of the frame data come the track number, a 2-byte time code and one flags byte. With a
  // one-byte track number, a 1000-byte frame makes a payload of 1004.
  QWORD payload = TrackNumber.GetSize() + 2 + 1;
  for (auto& frame : BlockData) payload += frame->m_data.size();
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT CBlock::Write(IStream* pStream) {
  HRESULT hr = WriteHeader(pStream, GetSize(false));
  if (SUCCEEDED(hr)) hr = TrackNumber.Write(pStream);
  if (SUCCEEDED(hr)) {
    // The flags byte of zero means no lacing, so a reader takes everything after it as a single
    // frame; the BlockData entries are simply joined.
    BYTE head[3] = {static_cast<BYTE>(TimeCode >> 8), static_cast<BYTE>(TimeCode), 0x00};
    hr = WriteBytes(pStream, head, 3);
  }
  for (auto& frame : BlockData) {
    if (FAILED(hr)) break;
    hr = WriteBytes(pStream, frame->m_data.data(), static_cast<ULONG>(frame->m_data.size()));
  }
  return hr;
}

// Block comes last, so the duration and references precede the data they describe.
std::vector<CID*> BlockGroup::Children() {
  return {&BlockDuration, &ReferencePriority, &ReferenceBlock, &ReferenceVirtual, &CodecState, &Block};
}

std::vector<CID*> Cluster::Children() { return {&TimeCode, &Position, &PrevSize}; }

QWORD Cluster::GetSize(bool withHeader) {
  // The base class counts just the fields in Children(); the block groups live in a separate list
  // and must be added here and written after them.
  QWORD payload = CMaster::GetSize(false) + BlockGroups.GetSize();
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT Cluster::Write(IStream* pStream) {
  HRESULT hr = WriteHeader(pStream, GetSize(false));
  for (CID* child : Children()) {
    if (FAILED(hr)) return hr;
    hr = child->Write(pStream);
  }
  return FAILED(hr) ? hr : BlockGroups.Write(pStream);
}

std::vector<CID*> CueTrackPosition::Children() {
  return {&CueTrack, &CueClusterPosition, &CueBlockNumber, &CueCodecState};
}

// The track positions are not listed here, so GetSize and Write are overridden to handle them
// after the time.
std::vector<CID*> CuePoint::Children() { return {&CueTime}; }

QWORD CuePoint::GetSize(bool withHeader) {
  QWORD payload = CueTime.GetSize(true) + CueTrackPositions.GetSize();
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT CuePoint::Write(IStream* pStream) {
  HRESULT hr = WriteHeader(pStream, GetSize(false));
  if (SUCCEEDED(hr)) hr = CueTime.Write(pStream);
  return FAILED(hr) ? hr : CueTrackPositions.Write(pStream);
}

QWORD Cue::GetSize(bool withHeader) {
  QWORD payload = CuePoints.GetSize();
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT Cue::Write(IStream* pStream) {
  HRESULT hr = WriteHeader(pStream, CuePoints.GetSize());
  return FAILED(hr) ? hr : CuePoints.Write(pStream);
}

QWORD SeekID::GetSize(bool withHeader) {
  // The payload is the target's ID in its raw bytes, marker included, not an EBML number:
  // 0x1549A966 takes 4 bytes.
  QWORD payload = static_cast<QWORD>(SignificantBytes(m_target));
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT SeekID::Write(IStream* pStream) {
  HRESULT hr = WriteHeader(pStream, GetSize(false));
  return FAILED(hr) ? hr : WriteEbmlId(pStream, m_target);
}

std::vector<CID*> SeekHead::Children() { return {&ID, &Position}; }

QWORD Seek::GetSize(bool withHeader) {
  QWORD payload = SeekHeads.GetSize();
  return withHeader ? HeaderSize(payload) + payload : payload;
}

HRESULT Seek::Write(IStream* pStream) {
  HRESULT hr = WriteHeader(pStream, SeekHeads.GetSize());
  return FAILED(hr) ? hr : SeekHeads.Write(pStream);
}

// Pads the length field so that the index can fill a reserved space exactly. A single leftover
// byte cannot hold a Void, which needs an ID and a length, but one extra length byte uses it up.
// GetSize assumes the shortest length, so the caller must account for the difference.
HRESULT Seek::WriteWithLengthWidth(IStream* pStream, int width) {
  HRESULT hr = WriteId(pStream);
  if (SUCCEEDED(hr)) hr = CLength(SeekHeads.GetSize()).WriteWidth(pStream, width);
  return FAILED(hr) ? hr : SeekHeads.Write(pStream);
}

// Written as an empty master: a header with length 0.
QWORD Tags::GetSize(bool withHeader) { return withHeader ? HeaderSize(0) : 0; }

HRESULT Tags::Write(IStream* pStream) { return WriteHeader(pStream, 0); }

QWORD Void::GetSize(bool withHeader) { return withHeader ? HeaderSize(m_len) + m_len : m_len; }

HRESULT Void::Write(IStream* pStream) { return WriteWithLengthWidth(pStream, CLength::Width(m_len)); }

// Makes total sizes reachable that the shortest length skips. With a one-byte ID, 126 bytes of
// filler give 128 in total and 127 give 130; a 2-byte length on 126 gives 129.
HRESULT Void::WriteWithLengthWidth(IStream* pStream, int width) {
  HRESULT hr = WriteId(pStream);
  if (SUCCEEDED(hr)) hr = CLength(m_len).WriteWidth(pStream, width);
  BYTE filler[64];
  std::memset(filler, 0x80, sizeof(filler));
  for (QWORD left = m_len; SUCCEEDED(hr) && left > 0;) {
    // Writes the filler in pieces of at most 64 bytes, so 150 goes out as 64, 64 and 22.
    ULONG n = static_cast<ULONG>(std::min<QWORD>(left, sizeof(filler)));
    hr = WriteBytes(pStream, filler, n);
    left -= n;
  }
  return hr;
}

}  // namespace MatroskaWriter
