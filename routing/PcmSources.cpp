/*
 * Serves 16-bit stereo 44.1 kHz PCM in pieces of up to 0.2 s from a CD track or a WAVE file. Each
 * constructor checks its input and passes the byte count to SetLength, which turns it into
 * duration and stop time. FillFrame goes the other way: it turns the inherited position and stop
 * times into byte offsets, limits the piece to what is left and reads it. It keeps no read
 * position of its own, so a seek needs only a new m_rtPosition.
 */
#include "routing/PcmSources.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"

namespace {

constexpr LONGLONG kUnits = 10000000;  // 100 ns units per second
constexpr LONGLONG kRate = 44100;
constexpr LONGLONG kFrameBytes = 4;  // 16-bit stereo
constexpr LONGLONG kSectorBytes = 2352;
constexpr LONGLONG kCdHeaderBytes = 44;  // the CD stream's WAVE header

// The sample nearest to a time. A time written for sample n (n x 10^7 /
// 44100, cut to whole units) is a fraction of a unit short of it; cutting
// again would land on n - 1, so a CUE index point or a sector start would
// begin one sample (or one sector) early.
LONGLONG NearestSampleBytes(REFERENCE_TIME t) {
  if (t <= 0) return 0;
  // Far beyond any disc or WAVE file (years): the end of everything.
  if (t > LONGLONG(1) << 50) return LONGLONG(1) << 52;
  // Sample 1 lies at 226.76 units and is written as 226. 226 x 44100 is 9966600, which plain
  // division would cut to 0; with the added half it gives 1, so byte 4.
  return (t * kRate + kUnits / 2) / kUnits * kFrameBytes;
}

// Put together byte by byte, so neither the host's byte order nor the alignment of `p` matters.
// The casts come before the shifts to keep the top byte out of a sign bit.
uint32_t Le32(const BYTE* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }

// The byte count of the next sample: at most 0.2 s, the buffer, and what is
// left before the end and the stop, in whole frames.
long SampleByteCount(LONGLONG position, LONGLONG end, long bufferBytes) {
  // With 10 bytes left the count is 8; with fewer than 4 it is 0, which the callers report as the
  // end. They make sure that `position` is below `end`.
  const LONGLONG count = std::min<LONGLONG>({end - position, LONGLONG(bufferBytes), kPcmSourceSampleBytes});
  return long(count - count % kFrameBytes);
}

}  // namespace

// ------------------------------------------------------------ shared

HRESULT QuorPcmStreamBase::GetMediaType(CMediaType* type) {
  if (!type) return E_POINTER;
  type->InitMediaType();
  type->majortype = MEDIATYPE_Audio;
  type->subtype = MEDIASUBTYPE_PCM;
  type->bFixedSizeSamples = TRUE;
  type->bTemporalCompression = FALSE;
  type->lSampleSize = 4;
  type->formattype = FORMAT_WaveFormatEx;
  auto* wfe = reinterpret_cast<WAVEFORMATEX*>(type->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfe) return E_OUTOFMEMORY;
  std::memset(wfe, 0, sizeof(WAVEFORMATEX));
  wfe->wFormatTag = WAVE_FORMAT_PCM;
  wfe->nChannels = 2;
  wfe->nSamplesPerSec = 44100;
  wfe->nAvgBytesPerSec = 176400;
  wfe->nBlockAlign = 4;
  wfe->wBitsPerSample = 16;
  wfe->cbSize = 0;
  return S_OK;
}

HRESULT QuorPcmStreamBase::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  if (!alloc || !props) return E_POINTER;
  props->cBuffers = std::max<LONG>(props->cBuffers, 3);
  props->cbBuffer = std::max<LONG>(props->cbBuffer, kPcmSourceSampleBytes);
  props->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant less than asked. A smaller buffer could not hold the 0.2 s that the
  // frame time promises for each sample.
  return actual.cbBuffer < kPcmSourceSampleBytes ? E_FAIL : S_OK;
}

void QuorPcmStreamBase::SetLength(LONGLONG pcmBytes) {
  CAutoLock lock(&m_cSharedState);
  m_AvgTimePerFrame = kPcmSourceFrameTime;
  // Whole frames first: 35280 bytes are 8820 samples and give 2000000 units. Other lengths are cut
  // to whole units, and the rounding in NearestSampleBytes brings StopBytes back to the exact end.
  m_rtDuration = m_rtStop = pcmBytes / kFrameBytes * kUnits / kRate;
}

LONGLONG QuorPcmStreamBase::PositionBytes() const { return NearestSampleBytes(m_rtPosition); }

LONGLONG QuorPcmStreamBase::StopBytes() const { return NearestSampleBytes(m_rtStop); }

// ------------------------------------------------------------ CD track

QuorCddaPcmStream::QuorCddaPcmStream(LPCWSTR path, CSource* source, HRESULT* phr)
    : QuorPcmStreamBase(L"Quor-CDDA PCM stream", source, phr) {
  const LONGLONG total = m_cdda.Load(path) ? m_cdda.Size() : 0;
  // A failed Load leaves 0 and is refused here too. The 44 header bytes are a multiple of 4, so
  // testing the total also tests the sound for whole frames.
  if (total <= kCdHeaderBytes || total % 4 != 0 || m_cdda.IsDTS()) {
    if (phr) *phr = VFW_E_INVALID_FILE_FORMAT;
    return;
  }
  m_pcmBytes = total - kCdHeaderBytes;
  SetLength(m_pcmBytes);
}

HRESULT QuorCddaPcmStream::FillFrame(IMediaSample*, int, PBYTE out, long& length) {
  if (!out || length <= 3) return E_INVALIDARG;
  LONGLONG position = PositionBytes();
  // A full piece of 35280 bytes is exactly 15 sectors, so steady playback stays on sector starts.
  // A seek to byte 5000 begins at 4704.
  position -= position % kSectorBytes;  // whole sectors only
  const LONGLONG end = std::min(m_pcmBytes, StopBytes());
  if (position >= end) return S_FALSE;
  const long count = SampleByteCount(position, end, length);
  if (count == 0) return S_FALSE;
  HRESULT hr = m_cdda.SetPointer(position + kCdHeaderBytes);
  // A success code other than S_OK becomes E_FAIL, since S_FALSE from here would read as the end
  // of the stream.
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  DWORD read = 0;
  hr = m_cdda.Read(out, DWORD(count), TRUE, &read);
  if (FAILED(hr)) return hr;
  if (read != DWORD(count)) return E_FAIL;
  length = count;
  return S_OK;
}

// ------------------------------------------------------------ CUE album's WAVE file

QuorCueWavPcmStream::QuorCueWavPcmStream(LPCWSTR path, CSource* source, HRESULT* phr)
    : QuorPcmStreamBase(L"Quor-CUE WAV PCM stream", source, phr) {
  m_file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  // OpenWave runs only with a valid handle. If it refuses the file, the handle stays open until
  // the destructor closes it.
  if (m_file == INVALID_HANDLE_VALUE || !OpenWave()) {
    if (phr) *phr = VFW_E_INVALID_FILE_FORMAT;
    return;
  }
  SetLength(LONGLONG(m_dataSize));
}

QuorCueWavPcmStream::~QuorCueWavPcmStream() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

// Moves the file pointer shared by all reads of this stream, so calls must not overlap. A short
// read counts as failure.
bool QuorCueWavPcmStream::ReadAt(UINT64 offset, void* buffer, DWORD count) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(offset);
  if (!SetFilePointerEx(m_file, to, nullptr, FILE_BEGIN)) return false;
  DWORD read = 0;
  return ReadFile(m_file, buffer, count, &read, nullptr) && read == count;
}

bool QuorCueWavPcmStream::OpenWave() {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_file, &size) || size.QuadPart <= 43) return false;
  const UINT64 fileSize = UINT64(size.QuadPart);
  BYTE riff[12];
  if (!ReadAt(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;
  // The RIFF size leaves out its own 8-byte header. Taking the smaller value ignores bytes after
  // the RIFF block and keeps an overstated size within the file.
  const UINT64 limit = std::min<UINT64>(UINT64(Le32(riff + 4)) + 8, fileSize);
  // The loop below subtracts unsigned numbers: `at` starts at 12 and must never pass `limit`, or
  // the difference would wrap to a huge value.
  if (limit < 12) return false;

  bool haveFormat = false, haveData = false;
  UINT64 at = 12;
  while (limit - at > 7) {
    BYTE header[8];
    if (!ReadAt(at, header, 8)) return false;
    const UINT64 chunkSize = Le32(header + 4);
    if (limit - (at + 8) < chunkSize) return false;  // the chunk does not fit
    if (std::memcmp(header, "fmt ", 4) == 0) {
      BYTE fmt[16];
      if (chunkSize < 16 || !ReadAt(at + 8, fmt, 16)) return false;
      if (Le16(fmt) != WAVE_FORMAT_PCM || Le16(fmt + 2) != 2 || Le32(fmt + 4) != 44100 || Le32(fmt + 8) != 176400 ||
          Le16(fmt + 12) != 4 || Le16(fmt + 14) != 16)
        return false;
      // The format may come before or after the sound. Each "fmt " chunk is checked, but only the
      // first "data" chunk is used.
      haveFormat = true;
    } else if (std::memcmp(header, "data", 4) == 0 && !haveData) {
      m_dataOffset = at + 8;
      m_dataSize = chunkSize;
      haveData = true;
    }
    // Chunks start on even offsets: a 5-byte chunk takes 8 + 5 + 1 bytes. If only the pad byte of
    // the last chunk is absent, the walk ends without refusing the file.
    const UINT64 next = at + 8 + chunkSize + (chunkSize & 1);
    if (next > limit) break;
    at = next;
  }
  return haveFormat && haveData && m_dataSize != 0 && m_dataSize % 4 == 0;
}

// Unlike the CD stream, this one can start on any sample, so a CUE index inside a sector is met
// exactly.
HRESULT QuorCueWavPcmStream::FillFrame(IMediaSample*, int, PBYTE out, long& length) {
  if (m_file == INVALID_HANDLE_VALUE || !out || length <= 3) return E_INVALIDARG;
  const LONGLONG position = PositionBytes();
  const LONGLONG end = std::min(LONGLONG(m_dataSize), StopBytes());
  if (position >= end) return S_FALSE;
  const long count = SampleByteCount(position, end, length);
  if (count == 0) return S_FALSE;
  if (!ReadAt(m_dataOffset + UINT64(position), out, DWORD(count))) return E_FAIL;
  length = count;
  return S_OK;
}
