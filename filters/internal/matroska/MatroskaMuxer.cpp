/*
 * Merges timed samples from several inputs into one Matroska file, written to the stream behind
 * the output pin. Each input turns its media type into a track entry and its samples into block
 * groups on a bounded queue; a worker thread, started by Pause, takes them in time order and
 * groups them into clusters. The worker writes the header, a reserved gap and the info element
 * first, then tracks, clusters, cues and tags, and finally seeks back to put the index in the gap
 * and rewrite the info. Stop ends the worker before it clears the queues.
 */
#include "filters/internal/matroska/MatroskaMuxer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>

#include "common/GraphHelpers.h"
#include "common/MediaTypeNames.h"
#include "common/SubtitleInfo.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

using namespace MatroskaWriter;

namespace {

constexpr GUID kSubtypeDirac = {0x64726376, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kSubtypeUtf8 = {0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
constexpr GUID kSubtypeSsa = {0x3020560F, 0x255A, 0x4DDC, {0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A}};
constexpr GUID kSubtypeAss = {0x326444F7, 0x686F, 0x47FF, {0xA4, 0xB2, 0xC8, 0xC9, 0x63, 0x07, 0xB4, 0xC2}};
constexpr GUID kSubtypeUsf = {0xB753B29A, 0x0A96, 0x45BE, {0x98, 0x5F, 0x68, 0x35, 0x1D, 0x9C, 0xAB, 0x90}};
constexpr GUID kSubtypeVobSub = {0xF7239E31, 0x9599, 0x4E43, {0x8D, 0xD5, 0xFB, 0xAF, 0x75, 0xCF, 0x37, 0xF1}};

// These are Matroska's own track type codes and go into the file, so they cannot be renumbered.
constexpr int kTrackVideo = 1, kTrackAudio = 2, kTrackSubtitle = 17;

bool IsRealAudioSubtype(const GUID& subtype) {
  // The cast to a five-character array holds only for names of exactly four characters plus the
  // terminator; an entry of another length would break it.
  for (const char* fcc : {"14_4", "28_8", "ATRC", "COOK", "DNET", "SIPR"})
    if (subtype == FourCCGuid(*reinterpret_cast<const char(*)[5]>(fcc))) return true;
  return false;
}

// 2 (three packets), the Xiph lacing of the first two sizes, the packets.
std::vector<BYTE> XiphLacedHeaders(const std::vector<std::vector<BYTE>>& packets) {
  std::vector<BYTE> out{2};
  for (size_t i = 0; i < 2; ++i) {
    // A size is written as bytes of 255 and a final byte below 255: 600 becomes 255, 255, 90, and
    // 255 becomes 255, 0. The third size is not stored, since that packet takes whatever remains.
    for (size_t n = packets[i].size();; n -= 255) {
      out.push_back(static_cast<BYTE>(std::min<size_t>(n, 255)));
      if (n < 255) break;
    }
  }
  for (const auto& p : packets) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Reads byte by byte, so p needs no alignment, but four bytes must be there. The top byte is
// widened before the shift to keep it out of an int's sign bit.
UINT32 Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<UINT32>(p[3]) << 24); }

// A failed write of the file ends it: raised as its HRESULT.
void Check(HRESULT hr) {
  // ThreadProc and MuxFile catch the HRESULT and report it as EC_ERRORABORT, so this and the two
  // helpers below belong inside their try blocks.
  if (FAILED(hr)) throw hr;
}

UINT64 StreamPosition(IStream* pStream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER pos{};
  Check(pStream->Seek(zero, STREAM_SEEK_CUR, &pos));
  return pos.QuadPart;
}

void SeekStream(IStream* pStream, UINT64 position) {
  LARGE_INTEGER move{};
  move.QuadPart = static_cast<LONGLONG>(position);
  Check(pStream->Seek(move, STREAM_SEEK_SET, nullptr));
}

}  // namespace

// ------------------------------------------------------------ input pin

CMatroskaMuxerInputPin::CMatroskaMuxerInputPin(LPCWSTR pName, CMatroskaMuxerFilter* pFilter, CCritSec* pLock,
                                               HRESULT* phr)
    : CBaseInputPin(L"CMatroskaMuxerInputPin", pFilter, pLock, phr, pName), m_pMuxer(pFilter) {}

CMatroskaMuxerInputPin::~CMatroskaMuxerInputPin() = default;

STDMETHODIMP CMatroskaMuxerInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Ownership of the block passes to the caller, and the freed place lets a Receive that waits on a
// full queue go on. An empty queue gives null.
std::unique_ptr<BlockGroup> CMatroskaMuxerInputPin::PopBlock() {
  CAutoLock lock(&m_csQueue);
  if (m_blocks.empty()) return nullptr;
  std::unique_ptr<BlockGroup> b = std::move(m_blocks.front());
  m_blocks.pop_front();
  return b;
}

// The major type decides which formats are taken, and wave audio must also match its own format
// tag or a RealAudio subtype. Text returns early because it comes without a format block, which
// the last test demands.
HRESULT CMatroskaMuxerInputPin::CheckMediaType(const CMediaType* pmt) {
  const GUID& major = pmt->majortype;
  const GUID& sub = pmt->subtype;
  const GUID& format = pmt->formattype;
  bool ok = false;
  if (major == MEDIATYPE_Video)
    ok = format == FORMAT_VideoInfo || format == FORMAT_VideoInfo2 ||
         (sub == kSubtypeDirac && format == kFormatTypeDiracVideo);
  else if (major == MEDIATYPE_Audio)
    ok = (format == FORMAT_WaveFormatEx && pmt->pbFormat && pmt->cbFormat >= sizeof(WORD) &&
          (sub == TagGuid(reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat)->wFormatTag) ||
           IsRealAudioSubtype(sub))) ||
         (sub == kSubtypeVorbisDeprecated && format == kFormatTypeVorbis) ||
         (sub == kSubtypeVorbis && format == kFormatTypeVorbis2);
  else if (major == MEDIATYPE_Text)
    return sub == GUID_NULL && format == FORMAT_None ? S_OK : E_INVALIDARG;
  else if (major == kMediaTypeSubtitle)
    ok = format == kFormatTypeSubtitleInfo;
  // Only a non-empty block is asked for here; BuildTrackEntry checks the sizes and can still fail
  // the connection.
  if (!ok || !pmt->pbFormat || pmt->cbFormat == 0) return E_INVALIDARG;
  return S_OK;
}

// Fills the entry that CompleteConnect has just created, so m_pTE must be set. Each branch checks
// the size of the format block before reading past its fixed part, and a failure is passed on as
// the result of the connection.
HRESULT CMatroskaMuxerInputPin::BuildTrackEntry(const CMediaType& mt) {
  TrackEntry& te = *m_pTE;
  const BYTE* fmt = mt.pbFormat;
  const ULONG size = mt.cbFormat;
  if (mt.majortype == MEDIATYPE_Video) {
    te.TrackType = kTrackVideo;
    const BITMAPINFOHEADER* bih = nullptr;
    REFERENCE_TIME avgTimePerFrame = 0;
    bool vih2 = false;
    // A FOURCC subtype keeps its characters in Data1, lowest byte first, so bits 16 to 23 are the
    // third one. For RV40 that is '4', which makes the codec name V_REAL/RV40.
    DWORD fourcc = mt.subtype.Data1;
    char third = static_cast<char>((fourcc >> 16) & 0xFF);
    bool isRv = mt.subtype == FourCCGuid("RV20") || mt.subtype == FourCCGuid("RV30") ||
                mt.subtype == FourCCGuid("RV40") ||
                (mt.subtype == FourCCGuid("RV10") && mt.formattype == FORMAT_VideoInfo);
    if (isRv) {
      std::string codec = "V_REAL/RV00";
      codec[9] = third;
      te.CodecID = codec.c_str();
      // 88 and 112 are the sizes of VIDEOINFOHEADER and VIDEOINFOHEADER2, so the private data is
      // what follows them. The VFW branches start 40 bytes earlier, at 48 and 72, because there
      // the bitmap header itself belongs to the private data.
      size_t from = mt.formattype == FORMAT_VideoInfo ? 88 : mt.formattype == FORMAT_VideoInfo2 ? 112 : 0;
      if (from == 0) return E_FAIL;
      if (size > from) te.CodecPrivate = std::vector<BYTE>(fmt + from, fmt + size);
    } else if (mt.formattype == FORMAT_VideoInfo) {
      te.CodecID = "V_MS/VFW/FOURCC";
      if (size < 88) return E_FAIL;
      te.CodecPrivate = std::vector<BYTE>(fmt + 48, fmt + size);
    } else if (mt.formattype == FORMAT_VideoInfo2) {
      te.CodecID = "V_MS/VFW/FOURCC";
      if (size < 112) return E_FAIL;
      te.CodecPrivate = std::vector<BYTE>(fmt + 72, fmt + size);
    } else if (mt.formattype == kFormatTypeDiracVideo) {
      te.CodecID = "V_DIRAC";
      if (size < 116) return E_FAIL;
      // The stated length is cut to what the block really holds: a block of 130 bytes that claims
      // 40 yields 14.
      UINT32 len = std::min<UINT32>(Le32(fmt + 112), size - 116);
      te.CodecPrivate = std::vector<BYTE>(fmt + 116, fmt + 116 + len);
    } else {
      return E_FAIL;
    }
    if (mt.formattype == FORMAT_VideoInfo) {
      if (size < 88) return E_FAIL;
      const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(fmt);
      bih = &vih->bmiHeader;
      avgTimePerFrame = vih->AvgTimePerFrame;
    } else {
      if (size < 112) return E_FAIL;
      const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(fmt);
      bih = &vih->bmiHeader;
      avgTimePerFrame = vih->AvgTimePerFrame;
      // Dirac blocks are read through the same structure, but their aspect fields are not copied
      // to the display size.
      vih2 = mt.formattype == FORMAT_VideoInfo2;
      if (vih2) {
        te.v.DisplayWidth = vih->dwPictAspectRatioX;
        te.v.DisplayHeight = vih->dwPictAspectRatioY;
      }
    }
    // Frame time is in 100 ns units and the file wants nanoseconds: 400000 becomes 40000000, which
    // is 25 frames per second.
    te.DefaultDuration = static_cast<UINT64>(avgTimePerFrame) * 100;
    te.v.PixelWidth = static_cast<UINT64>(bih->biWidth);
    // A negative height marks a top-down bitmap, not a size, so the sign is dropped.
    te.v.PixelHeight = static_cast<UINT64>(std::abs(bih->biHeight));
    if (avgTimePerFrame > 0) te.v.FramePerSec = static_cast<float>(10000000.0 / avgTimePerFrame);
    te.DescType = TrackEntry::DescVideo;
    return S_OK;
  }

  if (mt.majortype == MEDIATYPE_Audio) {
    te.TrackType = kTrackAudio;
    te.DescType = TrackEntry::DescAudio;
    if (mt.formattype == FORMAT_WaveFormatEx) {
      if (size < 16) return E_FAIL;
      const auto* wfe = reinterpret_cast<const WAVEFORMATEX*>(fmt);
      // A 16-byte block ends before cbSize, so the field is read only when the full 18-byte
      // structure is present; otherwise the extra data counts as empty.
      WORD cbSize = size >= sizeof(WAVEFORMATEX) ? wfe->cbSize : 0;
      te.a.SamplingFrequency = static_cast<float>(wfe->nSamplesPerSec);
      te.a.Channels = wfe->nChannels;
      te.a.BitDepth = wfe->wBitsPerSample;
      if (wfe->wFormatTag == WAVE_FORMAT_RAW_AAC1 && size >= 20) {
        // The bytes after the wave header hold five bits of object type, four of rate index and
        // four of channel count. 0x12 0x10 reads as object type 2, index 4 and 2 channels, and
        // this channel count replaces the header's.
        BYTE b18 = fmt[18], b19 = fmt[19];
        int objectType = b18 >> 3;
        int index = ((b18 & 7) << 1) | (b19 >> 7);
        te.a.Channels = (b19 >> 3) & 15;
        if (cbSize < 5) {
          te.CodecID = objectType == 2   ? "A_AAC/MPEG2/LC"
                       : objectType == 3 ? "A_AAC/MPEG2/SSR"
                       : objectType == 4 ? "A_AAC/MPEG4/LTP"
                       : objectType == 5 ? "A_AAC/MPEG4/LC/SBR"
                                         : "A_AAC/MPEG2/MAIN";
        } else {
          te.CodecID = "A_AAC/MPEG4/LC/SBR";
          // A lower index means a higher rate in the AAC table. If the extension's index is below
          // the core's, the header's rate is taken as the output rate and the core runs at half of
          // it: 48000 gives 48000 out and 24000 sampling.
          int extIndex = size > 22 ? (fmt[22] >> 3) & 15 : index;
          if (extIndex < index) {
            te.a.OutputSamplingFrequency = static_cast<float>(wfe->nSamplesPerSec);
            te.a.SamplingFrequency = static_cast<float>(wfe->nSamplesPerSec / 2);
          }
        }
      } else if (wfe->wFormatTag == 0x2000) {
        te.CodecID = "A_AC3";
      } else if (wfe->wFormatTag == 0x2001) {
        te.CodecID = "A_DTS";
      } else if (wfe->wFormatTag == 0xF1AC) {
        te.CodecID = "A_FLAC";
        // The private data is taken only if all cbSize bytes lie inside the block; otherwise the
        // track goes without it.
        if (cbSize > 0 && size >= sizeof(WAVEFORMATEX) + cbSize)
          te.CodecPrivate = std::vector<BYTE>(fmt + 18, fmt + 18 + cbSize);
      } else if (IsRealAudioSubtype(mt.subtype)) {
        DWORD f = mt.subtype.Data1;
        char codec[16];
        std::snprintf(codec, sizeof(codec), "A_REAL/%c%c%c%c", static_cast<char>(f), static_cast<char>(f >> 8),
                      static_cast<char>(f >> 16), static_cast<char>(f >> 24));
        te.CodecID = codec;
        size_t from = 18 + cbSize;
        if (size > from) te.CodecPrivate = std::vector<BYTE>(fmt + from, fmt + size);
      } else if (wfe->wFormatTag == WAVE_FORMAT_PCM) {
        te.CodecID = "A_PCM/INT/LIT";
      } else {
        te.CodecID = "A_MS/ACM";
        // The codec name here covers any wave format, so the whole header is stored: its format
        // tag is what tells a reader which codec is meant.
        te.CodecPrivate = std::vector<BYTE>(fmt, fmt + size);
      }
      return S_OK;
    }
    if (mt.formattype == kFormatTypeVorbis) {
      // This format carries no header packets. They arrive as the first three samples, and Receive
      // builds CodecPrivate from them.
      if (size < 8) return E_FAIL;
      te.CodecID = "A_VORBIS";
      te.a.SamplingFrequency = static_cast<float>(Le32(fmt + 4));
      te.a.Channels = static_cast<UINT64>(fmt[0] | (fmt[1] << 8));
      return S_OK;
    }
    if (mt.formattype == kFormatTypeVorbis2) {
      if (size < 24) return E_FAIL;
      te.CodecID = "A_VORBIS";
      te.a.SamplingFrequency = static_cast<float>(Le32(fmt + 4));
      te.a.Channels = Le32(fmt);
      te.a.BitDepth = Le32(fmt + 8);
      std::vector<std::vector<BYTE>> headers;
      // Three header sizes stand at offsets 12, 16 and 20, and the headers follow from 24 without
      // gaps. Sizes 30, 50 and 4000 start at 24, 54 and 104; one that runs past the block fails
      // the connection.
      size_t pos = 24;
      for (int i = 0; i < 3; ++i) {
        UINT32 n = Le32(fmt + 12 + 4 * i);
        if (pos + n > size) return E_FAIL;
        headers.emplace_back(fmt + pos, fmt + pos + n);
        pos += n;
      }
      te.CodecPrivate = XiphLacedHeaders(headers);
      return S_OK;
    }
    return E_FAIL;
  }

  if (mt.majortype == MEDIATYPE_Text) {
    te.TrackType = kTrackSubtitle;
    if (mt.formattype != FORMAT_None) return E_FAIL;
    te.CodecID = "S_TEXT/ASCII";
    return S_OK;
  }

  if (mt.majortype == kMediaTypeSubtitle) {
    te.TrackType = kTrackSubtitle;
    const char* codec = mt.subtype == kSubtypeUtf8     ? "S_TEXT/UTF8"
                        : mt.subtype == kSubtypeSsa    ? "S_TEXT/SSA"
                        : mt.subtype == kSubtypeAss    ? "S_TEXT/ASS"
                        : mt.subtype == kSubtypeUsf    ? "S_TEXT/USF"
                        : mt.subtype == kSubtypeVobSub ? "S_VOBSUB"
                                                       : nullptr;
    if (!codec) return E_FAIL;
    te.CodecID = codec;
    if (size >= sizeof(DWORD)) {
      DWORD offset = reinterpret_cast<const SUBTITLEINFO*>(fmt)->dwOffset;
      // An offset of zero or beyond the block leaves the private data empty, yet the track is
      // still accepted.
      if (offset > 0 && offset < size) te.CodecPrivate = std::vector<BYTE>(fmt + offset, fmt + size);
    }
    return S_OK;
  }
  return E_FAIL;
}

HRESULT CMatroskaMuxerInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;

  // The upstream filter is asked for its duration first, and the pin itself only if the filter
  // cannot seek. If neither answers, the duration stays 0 and ThreadProc sizes its reserve without
  // it.
  CComQIPtr<IMediaSeeking> seeking(GetPinFilter(pReceivePin));
  if (!seeking) seeking = pReceivePin;
  m_rtDur = 0;
  if (seeking) seeking->GetDuration(&m_rtDur);

  m_pTE = std::make_unique<TrackEntry>();
  m_pTE->TrackUID = m_pMuxer->NewTrackUid(this);
  m_pTE->MinCache = 1;
  m_pTE->MaxCache = 1;
  m_pTE->TrackNumber = m_pMuxer->TrackNumberOf(this);
  hr = BuildTrackEntry(m_mt);
  if (FAILED(hr)) return hr;
  // Reached only when the track entry is complete, so a refused type does not add another pin.
  m_pMuxer->EnsureFreeInputPin();
  return S_OK;
}

HRESULT CMatroskaMuxerInputPin::BreakConnect() {
  if (m_pAllocator) {
    HRESULT hr = m_pAllocator->Decommit();
    if (FAILED(hr)) return hr;
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  // MuxFile passes over a pin that has no track entry.
  m_pTE.reset();
  return CBaseInputPin::BreakConnect();
}

HRESULT CMatroskaMuxerInputPin::Active() {
  m_fActive = true;
  // -1 stands for no previous sample, so the first block of a run refers to nothing from the run
  // before.
  m_rtLastStart = m_rtLastStop = -1;
  CAutoLock lock(&m_csQueue);
  m_fEndOfStreamReceived = false;
  return S_OK;
}

HRESULT CMatroskaMuxerInputPin::Inactive() {
  // A Receive that waits for room in a full queue sees this flag and returns S_FALSE instead of
  // waiting on.
  m_fActive = false;
  // The queue is left for the muxing thread to write out; the filter's Stop
  // empties it once that thread has ended.
  return CBaseInputPin::Inactive();
}

// The Vorbis headers go as well, so that the next run collects its three packets afresh.
void CMatroskaMuxerInputPin::ClearQueue() {
  CAutoLock lock(&m_csQueue);
  m_blocks.clear();
  m_rgbVorbisHdr.clear();
}

STDMETHODIMP CMatroskaMuxerInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  // Shares the lock with Receive, so the segment cannot change while a sample is being handled.
  CAutoLock lock(&m_csReceive);
  return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

STDMETHODIMP CMatroskaMuxerInputPin::Receive(IMediaSample* pSample) {
  {
    CAutoLock lock(&m_csQueue);
    if (m_fEndOfStreamReceived) return S_FALSE;
  }
  CAutoLock lock(&m_csReceive);
  // A full queue holds the upstream thread here, which bounds memory when one input runs ahead.
  // The queue lock is dropped before each sleep, or PopBlock could never make room.
  for (;;) {
    if (!m_fActive) return S_FALSE;
    {
      CAutoLock queueLock(&m_csQueue);
      if (m_blocks.size() < MaxQueuedBlocks) break;
    }
    Sleep(1);
  }

  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (FAILED(hr)) return hr;

  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  long len = pSample->GetActualDataLength();
  REFERENCE_TIME start = -1, stop = -1;
  hr = pSample->GetTime(&start, &stop);
  // The worker orders blocks by time, so a sample without both times cannot be placed and the
  // graph is told to abort.
  if (FAILED(hr) || start == -1 || stop == -1) {
    m_pMuxer->NotifyEvent(EC_ERRORABORT, VFW_E_SAMPLE_TIME_NOT_SET, 0);
    return VFW_E_SAMPLE_TIME_NOT_SET;
  }

  // Header packets go to the track entry and not to the queue. Outside a drain, the worker writes
  // the tracks only once each audio and video input still running has a block queued, so the
  // private data is complete by then.
  if (m_mt.subtype == kSubtypeVorbisDeprecated && m_rgbVorbisHdr.size() < 3) {
    m_rgbVorbisHdr.emplace_back(data, data + len);
    if (m_rgbVorbisHdr.size() == 3 && m_pTE) m_pTE->CodecPrivate = XiphLacedHeaders(m_rgbVorbisHdr);
    return S_OK;
  }

  // PCM and MP3 samples are marked as sync points whatever upstream says, so they are not made to
  // depend on an earlier block merely for a missing flag.
  if (m_mt.formattype == FORMAT_WaveFormatEx && m_mt.pbFormat && m_mt.cbFormat >= sizeof(WORD)) {
    WORD tag = reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat)->wFormatTag;
    if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_MPEGLAYER3) pSample->SetSyncPoint(TRUE);
  }

  auto group = std::make_unique<BlockGroup>();
  // A sample that is no sync point refers back to the previous one by a distance in milliseconds:
  // 400000 before 800000 gives -40. Without a previous sample there is no reference, and MuxFile
  // takes a reference of 0 as a possible cue point.
  if ((pSample->IsSyncPoint() != S_OK || start == m_rtLastStart) && m_rtLastStart >= 0) {
    double delta = static_cast<double>(m_rtLastStart - start) / 10000;
    group->ReferenceBlock = static_cast<INT64>(std::round(delta));
  }
  group->Block.TrackNumber = CLength(m_pMuxer->TrackNumberOf(this));
  // Adding half a unit rounds to the nearest millisecond: 404999 becomes 40 and 405000 becomes 41.
  group->Block.TimeCode = (start + 5000) / 10000;
  group->Block.TimeCodeStop = (stop + 5000) / 10000;
  // The start of the next subtitle does not tell when this one ends, so the block carries its own
  // duration.
  if (m_pTE && m_pTE->TrackType.Value() == kTrackSubtitle)
    group->BlockDuration = static_cast<UINT64>((stop - start + 5000) / 10000);
  auto frame = std::make_unique<CBinary>(0);
  // The bytes are copied because the sample's buffer goes back to its allocator for reuse. The
  // maximum keeps a negative length from producing a reversed range.
  frame->m_data.assign(data, data + std::max(len, 0L));
  group->Block.BlockData.push_back(std::move(frame));

  {
    CAutoLock queueLock(&m_csQueue);
    m_blocks.push_back(std::move(group));
    m_rtLastStart = start;
    m_rtLastStop = stop;
  }
  // The worker is woken after the queue lock is released, so it does not run straight into that
  // lock.
  m_pMuxer->BlockQueued();
  return S_OK;
}

STDMETHODIMP CMatroskaMuxerInputPin::EndOfStream() {
  {
    CAutoLock lock(&m_csQueue);
    // Blocks already queued stay valid; the worker drops the input only when this flag is set and
    // its queue is empty.
    m_fEndOfStreamReceived = true;
  }
  m_pMuxer->BlockQueued();
  return S_OK;
}

// ------------------------------------------------------------ output pin

CMatroskaMuxerOutputPin::CMatroskaMuxerOutputPin(LPCWSTR pName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CStreamOutputPin(L"CMatroskaMuxerOutputPin", pName, pFilter, pLock, phr, MEDIASUBTYPE_Matroska) {}

// ------------------------------------------------------------ filter

CMatroskaMuxerFilter::CMatroskaMuxerFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(L"CMatroskaMuxerFilter", pUnk, this, CLSID_MatroskaMuxer) {
  if (phr) *phr = S_OK;
  m_pOutput = std::make_unique<CMatroskaMuxerOutputPin>(L"Output", this, this, phr);
  EnsureFreeInputPin();
}

CMatroskaMuxerFilter::~CMatroskaMuxerFilter() {
  CAutoLock lock(this);
  // The worker uses the pins through raw pointers, so it must have ended before the members are
  // destroyed.
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    Close();
  }
}

STDMETHODIMP CMatroskaMuxerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == __uuidof(IMatroskaMuxer)) return GetInterface(static_cast<IMatroskaMuxer*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Keeps at least one unconnected input, so another track can always be added. Pins are appended
// and held by pointer, so growing the list moves neither their addresses nor their numbers.
void CMatroskaMuxerFilter::EnsureFreeInputPin() {
  CAutoLock lock(this);
  for (auto& pin : m_pInputs)
    if (!pin->IsConnected()) return;
  CStringW name;
  name.Format(L"Track %u", static_cast<unsigned>(m_pInputs.size() + 1));
  HRESULT hr = S_OK;
  m_pInputs.push_back(std::make_unique<CMatroskaMuxerInputPin>(name, this, this, &hr));
  // Tells pin enumerators already handed out that their list is stale.
  IncrementPinVersion();
}

// The number is the pin's place in the list plus one, which leaves 0 to mean a pin that is not in
// it. The track entry and each block must get the same number, so the order of m_pInputs must not
// change.
DWORD CMatroskaMuxerFilter::TrackNumberOf(const CMatroskaMuxerInputPin* pin) {
  for (size_t i = 0; i < m_pInputs.size(); ++i)
    if (m_pInputs[i].get() == pin) return static_cast<DWORD>(i + 1);
  return 0;
}

// Draws random values until one is neither zero nor used by another input. The generator is shared
// by all filter instances, hence the lock of its own; forPin is skipped so that a pin's own entry
// does not count as a clash.
UINT64 CMatroskaMuxerFilter::NewTrackUid(const CMatroskaMuxerInputPin* forPin) {
  static std::mt19937_64 generator{std::random_device{}()};
  static CCritSec generatorLock;
  CAutoLock lock(&generatorLock);
  for (;;) {
    UINT64 uid = generator();
    if (uid == 0) continue;
    bool used = std::any_of(m_pInputs.begin(), m_pInputs.end(),
                            [&](const auto& pin) { return pin.get() != forPin && pin->TrackUid() == uid; });
    if (!used) return uid;
  }
}

int CMatroskaMuxerFilter::GetPinCount() { return static_cast<int>(m_pInputs.size()) + 1; }

CBasePin* CMatroskaMuxerFilter::GetPin(int n) {
  CAutoLock lock(this);
  if (n >= 0 && n < static_cast<int>(m_pInputs.size())) return m_pInputs[static_cast<size_t>(n)].get();
  // The output comes after the inputs, so its index rises by one with each input added.
  if (n == static_cast<int>(m_pInputs.size())) return m_pOutput.get();
  return nullptr;
}

// The order matters: the base class first makes the pins inactive, so no new blocks are let in,
// then the worker writes out what is queued and finishes the file. CallWorker waits for that,
// because the request is answered only after MuxFile returns.
STDMETHODIMP CMatroskaMuxerFilter::Stop() {
  CAutoLock lock(this);
  HRESULT hr = CBaseFilter::Stop();
  if (FAILED(hr)) return hr;
  m_streamingState = State_Stopped;
  if (ThreadExists()) {
    CallWorker(CMD_EXIT);
    Close();
  }
  for (auto& pin : m_pInputs) pin->ClearQueue();
  return hr;
}

STDMETHODIMP CMatroskaMuxerFilter::Pause() {
  CAutoLock lock(this);
  // Taken before the base class changes the state. Only a pause from stopped starts a worker; one
  // from running leaves the present worker waiting in MuxFile.
  FILTER_STATE previous = m_State;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  m_streamingState = State_Paused;
  // The call returns when the worker answers, which is after it has written the header, the
  // reserve and the first info element.
  if (previous == State_Stopped && Create()) CallWorker(CMD_RUN);
  return hr;
}

STDMETHODIMP CMatroskaMuxerFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(this);
  HRESULT hr = CBaseFilter::Run(tStart);
  if (SUCCEEDED(hr)) m_streamingState = State_Running;
  return hr;
}

// The worker looks at these flags once, at the first block of a file, so a later change has no
// effect on that file.
STDMETHODIMP CMatroskaMuxerFilter::SetTimeOffsetCorrection(bool fNegative, bool fPositive) {
  m_correctNegativeStart = fNegative;
  m_correctPositiveStart = fPositive;
  return S_OK;
}

// Writes all that precedes the tracks before it looks for a request, then serves commands until
// one other than CMD_RUN arrives.
DWORD CMatroskaMuxerFilter::ThreadProc() {
  ::SetThreadName(static_cast<DWORD>(-1), "CMatroskaMuxerFilter");
  CComQIPtr<IStream> pStream(m_pOutput->GetConnected());
  // Without a stream the thread still goes on to the request loop, because CallWorker would
  // otherwise wait forever for its answer.
  bool failed = !pStream;
  UINT64 segmentDataStart = 0, reservePosition = 0, reserveTotal = 0, infoPosition = 0;
  Info info;

  if (pStream) {
    try {
      REFERENCE_TIME duration = 0;
      GetDuration(&duration);
      LARGE_INTEGER zero{};
      pStream->Seek(zero, STREAM_SEEK_CUR, nullptr);
      Check(pStream->Seek(zero, STREAM_SEEK_SET, nullptr));
      // Cuts the stream to nothing, so that a longer file from before leaves no tail behind the
      // new one.
      Check(pStream->SetSize(ULARGE_INTEGER{}));

      EBML ebml;
      ebml.DocType.m_text = "matroska";
      ebml.DocTypeVersion = 1;
      ebml.DocTypeReadVersion = 1;
      Check(ebml.Write(pStream));
      Segment segment;
      Check(segment.Write(pStream));
      // Seek and cue positions in the file count from here, the first byte of the segment's
      // content, and not from the start of the file.
      segmentDataStart = StreamPosition(pStream);

      // Room for the index at 20 bytes per expected second, as clusters advance in steps of one
      // second, plus five entries for the other elements. 60 seconds reserve 65 * 20 = 1300 bytes;
      // an unknown duration is treated as a whole day.
      UINT64 reserve = duration >= 1 ? (static_cast<UINT64>(static_cast<double>(duration) / 10000000 + 0.5) + 5) * 20
                                     : (86400 + 5) * 20;
      reservePosition = StreamPosition(pStream);
      Check(Void(reserve).Write(pStream));
      // The space to refill is the whole element: one ID byte, the length field and the body. 1300
      // with a two-byte length makes 1303.
      reserveTotal = 1 + static_cast<UINT64>(CLength::Width(reserve)) + reserve;

      // MuxFile writes this element again at the same place with the final duration, so its size
      // must not change in between or it would run into the tracks.
      infoPosition = StreamPosition(pStream);
      info.Duration = static_cast<float>(static_cast<double>(duration) / 10000);
      // Matroska dates count nanoseconds from the start of 2001, which is 978307200 in Unix
      // seconds.
      info.DateUTC = (static_cast<INT64>(std::time(nullptr)) - 978307200LL) * 1000000000LL;
      info.MuxingApp.m_text = L"DirectShow Matroska Muxer";
      Check(info.Write(pStream));
    } catch (HRESULT hr) {
      // The loop below still answers requests but skips muxing. End of stream is sent from here,
      // since MuxFile will not run to send it.
      failed = true;
      NotifyEvent(EC_ERRORABORT, hr, 0);
      m_pOutput->DeliverEndOfStream();
    }
  }

  for (;;) {
    DWORD cmd = GetRequest();
    if (cmd != CMD_RUN) {
      Reply(S_OK);
      return 0;
    }
    // The answer goes out before muxing starts; after it, Pause would stay blocked for the length
    // of the whole file.
    Reply(S_OK);
    if (failed) continue;
    MuxFile(pStream, reservePosition, segmentDataStart, reserveTotal, infoPosition, info);
    failed = true;  // one file per thread: a second run has nothing to write into
  }
}

void CMatroskaMuxerFilter::MuxFile(IStream* pStream, UINT64 reservePosition, UINT64 segmentDataStart,
                                   UINT64 reserveTotal, UINT64 infoPosition, Info& info) {
  struct SeekEntry {
    DWORD id;
    UINT64 position;
  };
  std::vector<SeekEntry> seekEntries;
  // Positions for the index are gathered as the elements are written. This one comes first, and
  // the tracks are later inserted right behind it.
  seekEntries.push_back({0x1549A966, infoPosition - segmentDataStart});
  UINT64 tracksPosition = 0;

  Cluster cluster;
  cluster.TimeCode = 0;
  int blockNumber = 0;
  Cue cue;
  UINT64 lastCuePosition = static_cast<UINT64>(-1);
  INT64 lastCueTime = -1;
  UINT64 cueTrack = 1;
  bool tracksWritten = false;
  bool firstBlockSeen = false;
  INT64 timeOffset = 0;

  // The set of tracks is fixed here. Inputs leave the list as they end, and the loop finishes when
  // none is left.
  std::list<CMatroskaMuxerInputPin*> streams;
  for (auto& pin : m_pInputs)
    if (pin->IsConnected() && pin->GetTrackEntry()) streams.push_back(pin.get());

  auto relative = [&] { return StreamPosition(pStream) - segmentDataStart; };
  // The position is noted before the write, since it must name the cluster's start. An empty
  // cluster leaves neither bytes nor an index entry.
  auto writeCluster = [&] {
    if (cluster.BlockGroups.empty()) return;
    seekEntries.push_back({0x1F43B675, relative()});
    Check(cluster.Write(pStream));
    cluster.BlockGroups.clear();
  };

  try {
    HANDLE events[2] = {GetRequestHandle(), m_evBlock};
    // Stopped before every input ended (a live capture stops so): the blocks
    // the inputs already handed over still go into the file, in time order.
    bool draining = false;
    for (;;) {
      // This only looks at the request and leaves it pending; ThreadProc takes and answers it
      // after the file is finished.
      if (!draining && CheckRequest(nullptr)) draining = true;
      if (!draining && m_streamingState == State_Paused) {
        WaitForSingleObject(GetRequestHandle(), 10);
        continue;
      }

      CMatroskaMuxerInputPin* chosen = nullptr;
      INT64 earliest = 0;
      // Outside a drain, a block is written only when each running audio and video input has one
      // queued; otherwise a slow input could still deliver an earlier time. Subtitles are sparse
      // and are not waited for, but a queued one competes by time like the rest.
      int needed = 0, ready = 0;
      for (auto it = streams.begin(); it != streams.end();) {
        CMatroskaMuxerInputPin* pin = *it;
        CAutoLock lock(&pin->QueueLock());
        const BlockGroup* head = pin->HeadLocked();
        bool subtitle = pin->GetTrackEntry()->TrackType.Value() == kTrackSubtitle;
        // Both conditions are needed: an ended input may still hold blocks, and an empty queue may
        // just be late.
        if (!head && pin->EndOfStreamLocked()) {
          it = streams.erase(it);
          continue;
        }
        if (!subtitle) ++needed;
        if (head) {
          if (!subtitle) ++ready;
          if (!chosen || head->Block.TimeCode < earliest) {
            chosen = pin;
            earliest = head->Block.TimeCode;
          }
        }
        ++it;
      }
      if (streams.empty()) break;
      if (!chosen && draining) break;
      if (!chosen || (ready < needed && !draining)) {
        // Wakes on a request or a new block; the 10 ms limit makes the loop look again even if
        // neither event is signalled.
        WaitForMultipleObjects(2, events, FALSE, 10);
        continue;
      }

      // Tracks are written as late as possible, just before the first block, so that private data
      // collected from samples is in them. An input that ended without a block has already left
      // the list and gets no track.
      if (!tracksWritten) {
        Track tracks;
        for (CMatroskaMuxerInputPin* pin : streams)
          tracks.TrackEntries.push_back(std::make_unique<TrackEntry>(*pin->GetTrackEntry()));
        // Cue points follow the first video track, or track 1 if there is no video.
        cueTrack = 1;
        for (auto& te : tracks.TrackEntries) {
          if (te->TrackType.Value() == kTrackVideo) {
            cueTrack = te->TrackNumber.Value();
            break;
          }
        }
        tracksPosition = relative();
        Check(tracks.Write(pStream));
        tracksWritten = true;
      }

      std::unique_ptr<BlockGroup> group = chosen->PopBlock();
      if (!group) continue;
      CBlock& block = group->Block;
      // The first block's time can become the zero point for all tracks, which keeps them in step.
      // If it starts at 500 ms and positive correction is on, each block moves back by 500.
      if (!firstBlockSeen) {
        firstBlockSeen = true;
        if ((block.TimeCode < 0 && m_correctNegativeStart) || (block.TimeCode > 0 && m_correctPositiveStart))
          timeOffset = block.TimeCode;
      }
      block.TimeCode -= timeOffset;
      block.TimeCodeStop -= timeOffset;
      // A block's time is a signed 16-bit offset from its cluster, and no cluster lies before
      // zero, so anything earlier than this cannot be stored and is dropped.
      if (block.TimeCode < -32768) continue;

      INT64 clusterTime = static_cast<INT64>(cluster.TimeCode.Value());
      // Clusters start on whole seconds. From cluster 0, a block at 3500 steps through 1000 and
      // 2000 to 3000 and is stored as 500; the empty seconds between write nothing. A block at
      // exactly 1000 stays in cluster 0.
      while (clusterTime + 1000 < block.TimeCode) {
        writeCluster();
        clusterTime += 1000;
        cluster.TimeCode = static_cast<UINT64>(clusterTime);
        blockNumber = 0;
      }
      // A block too far before its cluster (a late subtitle) cannot carry a
      // 16-bit relative time: it opens a cluster of its own.
      if (block.TimeCode - clusterTime < -32768) {
        // With the cluster at 40000, a subtitle at 1234 lies 38766 back, so a new cluster at 1000
        // takes it as 234. Later blocks bring the cluster time forward again through the loop
        // above.
        writeCluster();
        // A cluster's time is unsigned: a block before zero goes in a
        // cluster at zero, its relative time negative.
        clusterTime =
            std::max<INT64>(0, static_cast<INT64>(std::floor(static_cast<double>(block.TimeCode) / 1000)) * 1000);
        cluster.TimeCode = static_cast<UINT64>(clusterTime);
        blockNumber = 0;
      }

      UINT64 track = block.TrackNumber.m_len;
      // Counts the cue track's blocks within the open cluster and starts over with each new one,
      // because a cue names a block by its number there.
      if (track == cueTrack) ++blockNumber;
      if (group->ReferenceBlock.Value() == 0 && track == cueTrack && block.TimeCode >= 0) {
        // The open cluster is still in memory, so the current stream position is where it will be
        // written.
        UINT64 position = relative();
        // Gives one cue per cluster, and a further one in the same cluster only if more than a
        // second has passed since the last.
        if (position != lastCuePosition || lastCueTime + 1000 < block.TimeCode) {
          auto point = std::make_unique<CuePoint>();
          point->CueTime = static_cast<UINT64>(block.TimeCode);
          auto ctp = std::make_unique<CueTrackPosition>();
          ctp->CueTrack = cueTrack;
          ctp->CueClusterPosition = position;
          if (!cluster.BlockGroups.empty()) ctp->CueBlockNumber = static_cast<UINT64>(blockNumber);
          point->CueTrackPositions.push_back(std::move(ctp));
          cue.CuePoints.push_back(std::move(point));
          lastCuePosition = position;
          lastCueTime = block.TimeCode;
        }
      }
      info.Duration = std::max(info.Duration.Value(), static_cast<float>(block.TimeCodeStop));
      // Kept in 100 ns units for GetCurrentPosition, with the start offset already taken out.
      m_rtCurrent = block.TimeCode * 10000;
      // Only now made relative to the cluster: the cue, the duration and the position above need
      // the time within the file.
      block.TimeCode -= clusterTime;
      cluster.BlockGroups.push_back(std::move(group));
    }

    // Finish the file.
    writeCluster();
    if (!cue.CuePoints.empty()) {
      seekEntries.push_back({0x1C53BB6B, relative()});
      Check(cue.Write(pStream));
    }
    seekEntries.push_back({0x1254C367, relative()});
    Check(Tags().Write(pStream));
    // Puts the tracks second, after the info and ahead of the clusters.
    if (tracksWritten) seekEntries.insert(seekEntries.begin() + 1, {0x1654AE6B, tracksPosition});

    auto makeIndex = [](const std::vector<SeekEntry>& entries) {
      auto index = std::make_unique<Seek>();
      for (const SeekEntry& e : entries) {
        auto sh = std::make_unique<SeekHead>();
        sh->ID.m_target = e.id;
        sh->Position = e.position;
        index->SeekHeads.push_back(std::move(sh));
      }
      return index;
    };
    std::unique_ptr<Seek> index = makeIndex(seekEntries);
    if (index->GetSize() > reserveTotal) {
      // More entries than the reserve holds: the full index goes to the end
      // of the file, and the reserve points at it and at the top-level
      // elements.
      UINT64 endIndex = relative();
      Check(index->Write(pStream));
      std::vector<SeekEntry> top;
      for (const SeekEntry& e : seekEntries)
        if (e.id != 0x1F43B675) top.push_back(e);
      top.push_back({0x114D9B74, endIndex});
      index = makeIndex(top);
      if (index->GetSize() > reserveTotal) Check(E_FAIL);
    }
    SeekStream(pStream, reservePosition);
    UINT64 indexSize = index->GetSize();
    // The index and a Void must fill the old reserve to the byte, so that a reader going from
    // element to element arrives exactly at the info.
    UINT64 gap = reserveTotal - indexSize;
    if (gap == 1) {
      // One byte cannot hold a Void: the index's length field takes it.
      Check(index->WriteWithLengthWidth(pStream, CLength::Width(index->SeekHeads.GetSize()) + 1));
    } else {
      Check(index->Write(pStream));
      if (gap >= 2) {
        int width = 1;
        // Picks a length width so that ID, length and body add up to the gap: 200 takes width 2
        // and a body of 197. The width is forced in the write because a gap of 129 leaves a body
        // of 126, whose length would also fit one byte and leave the Void a byte short.
        if (gap > 126) {
          for (int n = 1; n <= 7; ++n) {
            UINT64 low = (1ULL << (7 * n)) - 2, high = (1ULL << (7 * n + 7)) - 2;
            if (gap >= low && gap <= high) {
              width = n + 1;
              break;
            }
          }
        }
        Check(Void(gap - static_cast<UINT64>(width) - 1).WriteWithLengthWidth(pStream, width));
      }
    }

    REFERENCE_TIME current = m_rtCurrent;
    // The duration began as the inputs' estimate and could only grow, so an early stop leaves it
    // too long. If it is over a second away from the last block, that block's time plus 1 ms
    // replaces it: 60 s planned but stopped at 20 s gives 20001.
    if (std::llabs(current - static_cast<INT64>(info.Duration.Value()) * 10000) > 10000000)
      info.Duration = static_cast<float>(current / 10000 + 1);
    SeekStream(pStream, infoPosition);
    Check(info.Write(pStream));
    // The writer downstream may hold the last bytes in a buffer: they must
    // reach the file before the file is declared complete.
    Check(pStream->Commit(STGC_DEFAULT));
  } catch (HRESULT hr) {
    // The failure is reported and end of stream still follows, so downstream is not left waiting.
    NotifyEvent(EC_ERRORABORT, hr, 0);
  }
  m_pOutput->DeliverEndOfStream();
}

// ------------------------------------------------------------ IMediaSeeking

STDMETHODIMP CMatroskaMuxerFilter::GetCapabilities(DWORD* pCapabilities) {
  // Only the duration and the current position are offered; the caller cannot move the position.
  CheckPointer(pCapabilities, E_POINTER);
  *pCapabilities = AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos;
  return S_OK;
}

STDMETHODIMP CMatroskaMuxerFilter::GetDuration(LONGLONG* pDuration) {
  CheckPointer(pDuration, E_POINTER);
  *pDuration = 0;
  // The longest input counts. ThreadProc sizes the index reserve by this value, so it is wanted
  // before the first block arrives.
  for (auto& pin : m_pInputs) *pDuration = std::max(*pDuration, pin->GetDuration());
  return S_OK;
}

// Reports the start time of the block the worker handled last, not of the samples now arriving at
// the inputs.
STDMETHODIMP CMatroskaMuxerFilter::GetCurrentPosition(LONGLONG* pCurrent) {
  CheckPointer(pCurrent, E_POINTER);
  *pCurrent = m_rtCurrent;
  return S_OK;
}
