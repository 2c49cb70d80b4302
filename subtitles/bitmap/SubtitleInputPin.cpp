/*
 * Queues subtitle samples and decodes them on a worker thread into the provider that matches the
 * connected media type. CompleteConnect builds one provider, for text, VobSub, PGS or DVB. Receive
 * copies each usable sample with its absolute times into m_queue, and WorkerLoop passes it through
 * DecodeSample under the subtitle lock and reports the earliest changed time. Header changes and
 * the end of the stream travel through the same queue, so they keep their place among the samples.
 * Where both are held, the subtitle lock is taken before the queue mutex.
 */
#include "subtitles/bitmap/SubtitleInputPin.h"

#include <ass/ass.h>

#include <cstring>

#include "common/GraphHelpers.h"
#include "common/LanguageCodes.h"
#include "platform/base/utf.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/threads/processthreadsapi.h"
#include "subtitles/bitmap/DVBSub.h"
#include "subtitles/bitmap/PGSSub.h"
#include "subtitles/bitmap/VobSubStream.h"
#include "subtitles/render/RTS.h"
#include "subtitles/text/TextFile.h"

namespace {

constexpr GUID kTextSubtypeBase = {0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr size_t kInfoSize = sizeof(SUBTITLEINFO);

bool IsTextSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_UTF8 || subtype == MEDIASUBTYPE_SSA || subtype == MEDIASUBTYPE_ASS ||
         subtype == MEDIASUBTYPE_ASS2 || subtype == MEDIASUBTYPE_WEBVTT;
}

bool IsSsaSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_SSA || subtype == MEDIASUBTYPE_ASS || subtype == MEDIASUBTYPE_ASS2;
}

// The stream header of a SUBTITLEINFO block: a block shorter than the record
// has none, and the header must start inside the block, after the record.
bool HeaderOf(const BYTE* format, size_t length, size_t& offset) {
  if (!format || length < kInfoSize) return false;
  // The first four bytes of the block are the header's offset; they are copied out because the
  // block need not be aligned. An offset equal to the length passes and means an empty header.
  DWORD at;
  std::memcpy(&at, format, sizeof at);
  if (at < kInfoSize || at > length) return false;
  offset = at;
  return true;
}

uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

CString Utf16Text(const BYTE* p, size_t units) {
  std::wstring text;
  std::u16string utf16;
  for (size_t i = 0; i < units; ++i) {
    const char16_t unit = static_cast<char16_t>(Le16(p + 2 * i));
    // A zero unit ends the text early, so padding after a short name is dropped.
    if (!unit) break;
    utf16.push_back(unit);
  }
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A surrogate pair becomes one code point: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. A half without its partner is passed on as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    text.push_back(static_cast<wchar_t>(c));
  }
  return CString(text.c_str());
}

CString BytesUpToNul(const BYTE* p, size_t n) {
  const size_t length = strnlen(reinterpret_cast<const char*>(p), n);
  return ByteStringToWide(CStringA(std::string(reinterpret_cast<const char*>(p), length).c_str()));
}

CString FromUtf8(const std::vector<BYTE>& data) {
  return CString(
      qmv::platform::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())).c_str());
}

}  // namespace

CSubtitleInputPin::CSubtitleInputPin(CBaseFilter* filter, CCritSec* filterLock, CCritSec* subtitleLock, HRESULT* phr)
    : CBaseInputPin(L"CSubtitleInputPin", filter, filterLock, phr, L"Input"), m_subtitleLock(subtitleLock) {
  m_bCanReconnectWhenActive = true;
  m_worker = std::thread(&CSubtitleInputPin::WorkerLoop, this);
}

CSubtitleInputPin::~CSubtitleInputPin() {
  {
    // Set under the mutex, or the worker could check its condition, miss both the flag and the
    // notification, and sleep forever. The join then has to come before the provider goes.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_stopDecoding = true;
    m_exit = true;
  }
  m_queueCondition.notify_all();
  if (m_worker.joinable()) m_worker.join();
  m_queue.clear();
  ReleaseProvider();
}

void CSubtitleInputPin::ReleaseProvider() {
  // The player may keep the stream after the pin lets it go, and render it
  // after this graph is gone: the libass bridge's weak links into the graph
  // go with the connection.
  if (m_rts) {
    CAutoLock subtitleLock(m_subtitleLock);
    m_rts->libass.SetFilterGraph(nullptr);
  }
  // m_rts, m_vobsub and m_rle are plain pointers to the object m_provider holds, so they are
  // cleared along with the reference.
  m_provider.Release();
  m_rts = nullptr;
  m_vobsub = nullptr;
  m_rle = nullptr;
}

// A null subtype with the subtitle format counts as well; CompleteConnect then builds the PGS
// decoder for it.
bool CSubtitleInputPin::IsRLECodedSub(const CMediaType* mt) {
  return mt->majortype == MEDIATYPE_Subtitle &&
         (mt->subtype == MEDIASUBTYPE_HDMVSUB || mt->subtype == MEDIASUBTYPE_DVB_SUBTITLES ||
          (mt->subtype == GUID_NULL && mt->formattype == FORMAT_SubtitleInfo));
}

HRESULT CSubtitleInputPin::CheckMediaType(const CMediaType* mt) {
  if (mt->majortype == MEDIATYPE_Text && (mt->subtype == GUID_NULL || mt->subtype == kTextSubtypeBase)) return S_OK;
  if (mt->majortype != MEDIATYPE_Subtitle) return E_FAIL;
  if (IsTextSubtype(mt->subtype) || mt->subtype == MEDIASUBTYPE_VOBSUB || IsRLECodedSub(mt)) return S_OK;
  return E_FAIL;
}

HRESULT CSubtitleInputPin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receivePin);
  if (FAILED(hr)) return hr;
  // Samples and a provider of an earlier connection may still be there; both go before the new
  // type is read.
  InvalidateSamples();
  m_currentHeader.clear();
  ReleaseProvider();
  const CMediaType& mt = m_mt;

  if (mt.majortype == MEDIATYPE_Text) {
    auto* rts = new CRenderedTextSubtitle(m_subtitleLock);
    m_provider = static_cast<ISubStream*>(rts);
    m_rts = rts;
    rts->name = (receivePin ? QueryPinName(receivePin) : CStringW()) + L" (embedded)";
    rts->storageRes = rts->playRes = CSize(384, 288);
    rts->CreateDefaultStyle(1);
    AddSubStream(m_provider);
    return S_OK;
  }

  size_t headerOffset = 0;
  const bool hasHeader = mt.formattype == FORMAT_SubtitleInfo && HeaderOf(mt.pbFormat, mt.cbFormat, headerOffset);
  LCID lcid = 0;
  CString name;
  if (mt.formattype == FORMAT_SubtitleInfo && mt.pbFormat && mt.cbFormat >= kInfoSize) {
    SUBTITLEINFO info;
    std::memcpy(&info, mt.pbFormat, kInfoSize);
    char iso[5] = {};
    // Four bytes into five keeps the code terminated. It is tried as a three-letter language code
    // first, then as a two-letter one.
    std::memcpy(iso, info.IsoLang, 4);
    lcid = LcidFromIso6392(iso);
    if (!lcid) lcid = LcidFromIso6391(iso);
    name = LanguageNameFromCode(iso);
    CString track = Utf16Text(reinterpret_cast<const BYTE*>(info.TrackName), 256);
    track.Trim();
    if (!track.IsEmpty()) {
      if (!name.IsEmpty()) {
        // English with the track Commentary becomes "English, Commentary"; with the track (forced)
        // it becomes "English (forced)".
        if (track[0] != L'(' && track[0] != L'[') name += L",";
        name += L" ";
      }
      name += track;
    }
    if (name.IsEmpty()) name = L"Unknown";
  }
  name.Remove(static_cast<wchar_t>(0x19));
  name.Remove(static_cast<wchar_t>(0x18));
  const BYTE* header = hasHeader ? mt.pbFormat + headerOffset : nullptr;
  const size_t headerLength = hasHeader ? mt.cbFormat - headerOffset : 0;

  if (IsTextSubtype(mt.subtype)) {
    auto* rts = new CRenderedTextSubtitle(m_subtitleLock);
    m_provider = static_cast<ISubStream*>(rts);
    m_rts = rts;
    rts->subtitleType = mt.subtype == MEDIASUBTYPE_UTF8     ? TYPE_SRT
                        : mt.subtype == MEDIASUBTYPE_SSA    ? TYPE_SSA
                        : mt.subtype == MEDIASUBTYPE_WEBVTT ? TYPE_VTT
                                                            : TYPE_ASS;
    // SRT and SSA/ASS each follow their own setting; for WebVTT this is false.
    const bool libassOn = (rts->subtitleType == TYPE_SRT && rts->rendererSettings.renderSRTUsingLibass) ||
                          ((rts->subtitleType == TYPE_SSA || rts->subtitleType == TYPE_ASS) &&
                           rts->rendererSettings.renderSSAUsingLibass);
    rts->libass.enabled = libassOn;
    if (libassOn) rts->libass.SetFilter(m_pFilter);
    rts->name = name;
    rts->lcid = lcid;
    if (lcid) rts->languageName = LanguageNameFromLcid(lcid);
    rts->storageRes = rts->playRes = CSize(384, 288);
    rts->CreateDefaultStyle(1);
    if (hasHeader) {
      // Kept to compare with headers that come with later samples, so that only a changed one is
      // applied.
      if (IsSsaSubtype(mt.subtype)) m_currentHeader.assign(header, header + headerLength);
      if (headerLength > 0) {
        std::vector<BYTE> withMark;
        // The mark is put in front only where it is lacking, to show that the text is UTF-8.
        // libass gets the header bytes as they came.
        if (headerLength < 3 || std::memcmp(header, "\xEF\xBB\xBF", 3) != 0) withMark = {0xEF, 0xBB, 0xBF};
        withMark.insert(withMark.end(), header, header + headerLength);
        rts->OpenFromMemory(withMark.data(), static_cast<int>(withMark.size()), rts->name);
        if (libassOn) {
          const bool loaded = rts->libass.LoadData(header, headerLength, IsSsaSubtype(mt.subtype) ? 5 : 0);
          // libass stays enabled only if it took the header; otherwise the provider goes on with
          // what OpenFromMemory has just read.
          rts->libass.enabled = loaded && rts->libass.IsActive();
        }
      }
    }
  } else if (mt.subtype == MEDIASUBTYPE_VOBSUB) {
    auto* vobsub = new CVobSubStream(m_subtitleLock);
    m_provider = static_cast<ISubStream*>(vobsub);
    m_vobsub = vobsub;
    vobsub->Open(name, header, headerLength);
  } else if (IsRLECodedSub(&mt)) {
    CRLECodedSubtitle* rle;
    if (mt.subtype == MEDIASUBTYPE_DVB_SUBTITLES) {
      rle = new CDVBSub(m_subtitleLock,
                        (name.IsEmpty() || name == L"Unknown") ? L"DVB Embedded Subtitle" : name.GetString(), lcid);
    } else {
      rle = new CPGSSub(m_subtitleLock, name.GetString(), lcid);
    }
    m_provider = static_cast<ISubStream*>(rle);
    m_rle = rle;
  }
  if (!m_provider) return E_FAIL;
  AddSubStream(m_provider);
  return S_OK;
}

HRESULT CSubtitleInputPin::BreakConnect() {
  InvalidateSamples();
  RemoveSubStream(m_provider);
  ReleaseProvider();
  return CBaseInputPin::BreakConnect();
}

STDMETHODIMP CSubtitleInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  // The base class refuses a pin that is already connected, so a change of format during playback
  // first undoes the old connection.
  if (m_Connected) {
    InvalidateSamples();
    RemoveSubStream(m_provider);
    ReleaseProvider();
    m_Connected->Release();
    m_Connected = nullptr;
  }
  return CBaseInputPin::ReceiveConnection(connector, mt);
}

void CSubtitleInputPin::InvalidateSamples() {
  // Raised before the mutex is asked for: the worker holds the mutex while it decodes a batch and
  // leaves its loop at the next check. Once the mutex is taken here no sample is being decoded,
  // and the flag can drop with the queue empty.
  m_stopDecoding = true;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
    m_stopDecoding = false;
  }
}

void CSubtitleInputPin::QueueSample(std::unique_ptr<SubtitleSample> sample) {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(std::move(sample));
  }
  m_queueCondition.notify_all();
}

STDMETHODIMP CSubtitleInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) {
  CAutoLock receiveLock(&m_receiveLock);
  InvalidateSamples();
  const GUID& subtype = m_mt.subtype;
  if (m_rts && (m_mt.majortype == MEDIATYPE_Text || IsTextSubtype(subtype))) {
    CAutoLock subtitleLock(m_subtitleLock);
    // WebVTT cues that came with the header stay, because no later sample would bring them again;
    // cues added from samples are cleared as in the other formats.
    if (!(m_rts->subtitleType == TYPE_VTT && !m_rts->cuesFromSamples)) {
      m_rts->RemoveAll();
      m_rts->CreateSegments();
      if (m_rts->libass.IsActive() && m_rts->libass.Track()) ass_flush_events(m_rts->libass.Track());
    }
  } else if (m_vobsub) {
    CAutoLock subtitleLock(m_subtitleLock);
    m_vobsub->RemoveAll();
  } else if (m_rle) {
    CAutoLock subtitleLock(m_subtitleLock);
    m_rle->Reset();
  }
  InvalidateSubtitle(tStart, m_provider);
  // Receive adds this to the sample times, which count from the segment start.
  m_segmentStart = tStart;
  return CBaseInputPin::NewSegment(tStart, tStop, rate);
}

STDMETHODIMP CSubtitleInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (FAILED(hr)) return hr;
  CAutoLock receiveLock(&m_receiveLock);
  if (IsSsaSubtype(m_mt.subtype)) {
    AM_MEDIA_TYPE* type = nullptr;
    // A sample carries a media type only when the format changes with it.
    if (sample->GetMediaType(&type) == S_OK && type) {
      size_t offset = 0;
      if (type->majortype == MEDIATYPE_Subtitle && type->formattype == FORMAT_SubtitleInfo &&
          type->cbFormat > kInfoSize && HeaderOf(type->pbFormat, type->cbFormat, offset) && offset < type->cbFormat) {
        std::vector<BYTE> header(type->pbFormat + offset, type->pbFormat + type->cbFormat);
        if (header != m_currentHeader) {
          m_currentHeader = header;
          auto record = std::make_unique<SubtitleSample>();
          record->isHeader = true;
          record->data = std::move(header);
          // Queued and not applied at once, so samples already waiting are still decoded with the
          // old header.
          QueueSample(std::move(record));
        }
      }
    }
    if (type) DeleteMediaType(type);
  }
  REFERENCE_TIME start = kInvalid, stop = kInvalid;
  hr = sample->GetTime(&start, &stop);
  if (hr == S_OK) {
    start += m_segmentStart;
    stop += m_segmentStart;
  } else if (hr == VFW_S_NO_STOP_TIME) {
    start += m_segmentStart;
    // GetTime fills in a stop of its own in this case, which must not pass for a real one.
    stop = kInvalid;
  } else if (hr == VFW_E_SAMPLE_TIME_NOT_SET) {
    start = stop = kInvalid;
  } else {
    return hr;
  }
  // Text and VobSub need both times. PGS and DVB data passes without them, since a sample may hold
  // only the continuation of a segment.
  if ((start == kInvalid || stop == kInvalid) && !IsRLECodedSub(&m_mt)) return S_OK;
  BYTE* data = nullptr;
  hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = sample->GetActualDataLength();
  if (!data || length <= 0) return S_OK;
  auto record = std::make_unique<SubtitleSample>();
  record->rtStart = start;
  record->rtStop = stop;
  // A copy, because the sample's buffer can be reused by the allocator after Receive.
  record->data.assign(data, data + length);
  QueueSample(std::move(record));
  return S_OK;
}

STDMETHODIMP CSubtitleInputPin::EndOfStream() {
  // A null record marks the end, so it is reached only after the samples before it.
  QueueSample(nullptr);
  return S_OK;
}

void CSubtitleInputPin::WorkerLoop() {
  SetThreadName(static_cast<DWORD>(-1), "Subtitle Input Pin Thread");
  for (;;) {
    std::unique_lock<std::mutex> lock(m_queueMutex);
    // While samples are being dropped the worker sleeps: the dropping side
    // empties the queue before it clears the flag.
    m_queueCondition.wait(lock, [this] { return m_exit || (!m_queue.empty() && !m_stopDecoding); });
    if (m_exit) return;
    lock.unlock();
    // The subtitle lock comes before the queue mutex.
    if (m_subtitleLock) m_subtitleLock->Lock();
    // The queue may have been emptied while the mutex was free, so the loop tests everything
    // again. The mutex then stays held during decoding, which is what InvalidateSamples waits on.
    lock.lock();
    REFERENCE_TIME invalidate = -1;
    while (!m_queue.empty() && !m_stopDecoding && !m_exit) {
      const std::unique_ptr<SubtitleSample>& front = m_queue.front();
      if (front) {
        const REFERENCE_TIME t = DecodeSample(*front);
        // Keeps the earliest time of the batch: results 50, -1 and 20 leave 20. A result of -1
        // means nothing to refresh.
        if (t >= 0 && (t < invalidate || invalidate < 0)) invalidate = t;
      } else if (m_rle && IsRLECodedSub(&m_mt)) {
        m_rle->EndOfStream();
      }
      m_queue.pop_front();
    }
    if (m_subtitleLock) m_subtitleLock->Unlock();
    if (invalidate >= 0) InvalidateSubtitle(invalidate, m_provider);
  }
}

void CSubtitleInputPin::ApplyNewHeader(const std::vector<BYTE>& header) {
  if (!m_rts) return;
  if (m_rts->libass.IsActive()) {
    ass_process_codec_private(m_rts->libass.Track(), const_cast<char*>(reinterpret_cast<const char*>(header.data())),
                              static_cast<int>(header.size()));
    return;
  }
  std::vector<BYTE> withMark;
  if (header.size() < 3 || std::memcmp(header.data(), "\xEF\xBB\xBF", 3) != 0) withMark = {0xEF, 0xBB, 0xBF};
  withMark.insert(withMark.end(), header.begin(), header.end());
  CSimpleTextSubtitle temporary;
  if (!temporary.OpenFromMemory(withMark.data(), static_cast<int>(withMark.size()), m_rts->name)) return;
  POSITION pos = temporary.styles.GetStartPosition();
  while (pos) {
    const auto* pair = temporary.styles.GetNext(pos);
    // A Default style the parser made up itself is not in the header and must not replace the one
    // in use.
    if (pair->m_key == L"Default" && temporary.defaultStyleGenerated) continue;
    m_rts->AddStyle(pair->m_key, new STSStyle(*pair->m_value));
  }
}

// Runs on the worker with the subtitle lock and the queue mutex held. Returns the time from which
// pictures already made are out of date, or -1 when the worker has nothing to report.
REFERENCE_TIME CSubtitleInputPin::DecodeSample(const SubtitleSample& sample) {
  const std::vector<BYTE>& data = sample.data;
  if (data.empty()) return -1;
  if (sample.isHeader) {
    ApplyNewHeader(data);
    return -1;
  }
  const size_t n = data.size();
  const BYTE* p = data.data();
  if (m_mt.majortype == MEDIATYPE_Text) {
    if (!m_rts) return -1;
    bool added = false;
    if (n > 4 && std::memcmp(p, "TXB1", 4) == 0) {
      if (n < 9) return -1;
      // Records start after the mark and one more byte: a 16-bit tag, a 16-bit size and the
      // payload. Tags 0 and 2 set the name; 1 and 3 add a line, whose first 8 payload bytes are
      // start and stop in milliseconds, so 1500 becomes 15000000 units of 100 ns.
      for (size_t at = 5; at + 4 <= n;) {
        const uint16_t tag = Le16(p + at), size = Le16(p + at + 2);
        at += 4;
        // A record that claims more than is left ends the walk: with n = 20 and at = 9, size 11
        // fits and 12 does not.
        if (size > n - at) break;
        const BYTE* payload = p + at;
        if (tag == 0) {
          m_rts->name = BytesUpToNul(payload, size);
        } else if (tag == 1 && size >= 8) {
          m_rts->Add(BytesUpToNul(payload + 8, size - 8), false, static_cast<int32_t>(Le32(payload)) * 10000LL,
                     static_cast<int32_t>(Le32(payload + 4)) * 10000LL);
          added = true;
        } else if (tag == 2) {
          m_rts->name = Utf16Text(payload, size / 2);
        } else if (tag == 3 && size >= 8) {
          m_rts->Add(Utf16Text(payload + 8, (size - 8) / 2), true, static_cast<int32_t>(Le32(payload)) * 10000LL,
                     static_cast<int32_t>(Le32(payload + 4)) * 10000LL);
          added = true;
        }
        at += size;
      }
    } else if (n > 4 && std::memcmp(p, "TXB2", 4) == 0) {
      if (n < 11) return -1;
      // Like TXB1 but with a 32-bit size, so a record head takes 6 bytes and the shortest block 5
      // + 6 = 11. The payload of tag 4 is parsed as a whole subtitle document, not as a single
      // line.
      for (size_t at = 5; at + 6 <= n;) {
        const uint16_t tag = Le16(p + at);
        const uint32_t size = Le32(p + at + 2);
        at += 6;
        if (size > n - at) break;
        if (tag == 2) {
          m_rts->name = Utf16Text(p + at, size / 2);
        } else if (tag == 4) {
          m_rts->OpenFromMemory(p + at, static_cast<int>(size), m_rts->name);
          added = true;
        }
        at += size;
      }
    } else {
      if (n == 1 || p[0] == 0) return -1;
      std::string text;
      text.reserve(n);
      for (size_t i = 0; i < n; ++i) {
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') continue;
        text += static_cast<char>(p[i]);
      }
      CStringA bytes(text.c_str());
      bytes.Trim();
      if (!bytes.IsEmpty()) {
        m_rts->Add(ByteStringToWide(bytes), false, sample.rtStart, sample.rtStop);
        added = true;
      }
    }
    return added ? sample.rtStart : -1;
  }
  const GUID& subtype = m_mt.subtype;
  if (m_rts && (subtype == MEDIASUBTYPE_UTF8 || subtype == MEDIASUBTYPE_WEBVTT)) {
    if (m_rts->libass.IsActive()) {
      m_rts->libass.SetFilter(m_pFilter);
      m_rts->libass.FeedSample(p, n, sample.rtStart, sample.rtStop);
      return -1;
    }
    CString text = FromUtf8(data);
    text.Trim();
    if (text.IsEmpty()) return -1;
    // Tells NewSegment that the cues come again after a seek and may be cleared.
    if (subtype == MEDIASUBTYPE_WEBVTT) m_rts->cuesFromSamples = true;
    m_rts->Add(text, true, sample.rtStart, sample.rtStop);
    return sample.rtStart;
  }
  if (m_rts && IsSsaSubtype(subtype)) {
    if (m_rts->libass.IsActive()) {
      // libass wants milliseconds and a duration: 20000000 to 45000000 becomes start 2000 and
      // length 2500.
      ass_process_chunk(m_rts->libass.Track(), const_cast<char*>(reinterpret_cast<const char*>(p)), static_cast<int>(n),
                        sample.rtStart / 10000, (sample.rtStop - sample.rtStart) / 10000);
      return -1;
    }
    CString text = FromUtf8(data);
    text.Trim();
    if (text.IsEmpty()) return -1;
    const int fieldCount = m_rts->eventFormat == 0x7C1 ? 4 : subtype == MEDIASUBTYPE_ASS2 ? 10 : 9;
    std::vector<CString> fields;
    int at = 0;
    // Only the first fieldCount - 1 commas split, so commas in the text survive: with 4 fields,
    // "3,0,Default,Hi, you" gives the text "Hi, you".
    while (static_cast<int>(fields.size()) + 1 < fieldCount) {
      const int comma = text.Find(L',', at);
      if (comma < 0) break;
      fields.push_back(text.Mid(at, comma - at));
      at = comma + 1;
    }
    fields.push_back(text.Mid(at));
    if (static_cast<int>(fields.size()) != fieldCount) return -1;
    auto number = [](const CString& s) { return static_cast<int>(wcstol(s.GetString(), nullptr, 10)); };
    const int readOrder = number(fields[0]), layer = number(fields[1]);
    const CString style = fields[2];
    CString actor, effect, body;
    CRect margins(0, 0, 0, 0);
    if (fieldCount == 4) {
      body = fields[3];
    } else {
      actor = fields[3];
      margins.left = number(fields[4]);
      margins.right = number(fields[5]);
      // With 9 fields one vertical margin serves for top and bottom; with 10 the bottom has its
      // own, and effect and text move up by one.
      margins.top = margins.bottom = number(fields[6]);
      if (fieldCount == 10) margins.bottom = number(fields[7]);
      effect = fields[fieldCount - 2];
      body = fields[fieldCount - 1];
    }
    actor.Trim();
    effect.Trim();
    body.Trim();
    if (body.IsEmpty()) return -1;
    m_rts->Add(body, true, sample.rtStart, sample.rtStop, style, actor, effect, margins, layer, readOrder);
    return sample.rtStart;
  }
  if (m_vobsub) {
    m_vobsub->Add(sample.rtStart, sample.rtStop, p, n);
    return -1;
  }
  // A rejected sample does not stop the stream: the result is not used and the next sample is fed
  // as usual.
  if (m_rle) m_rle->ParseSample(sample.rtStart, sample.rtStop, p, static_cast<int>(n));
  return -1;
}
