#include "platform/lav/LavSplitter.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/sidedata.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/lav/LavMediaTypes.h"
#include "platform/lav/LavPageIds.h"
#include "platform/text/nls.h"

extern "C" {
#include <libavutil/display.h>
}

namespace qmv::lav {
namespace {

constexpr int kEndOfStream = -2;

HRESULT CopyText(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return S_OK;
}

// ISO 639-2 codes of the languages the player's menus know best, to their
// two-letter names, from which the locale id is found.
LCID LcidOfLanguage(const std::string& code) {
  if (code.empty()) return 0;
  static const struct {
    const char* three;
    const char* two;
  } kCodes[] = {{"eng", "en"}, {"fre", "fr"}, {"fra", "fr"}, {"ger", "de"}, {"deu", "de"}, {"spa", "es"},
                {"ita", "it"}, {"jpn", "ja"}, {"chi", "zh"}, {"zho", "zh"}, {"rus", "ru"}, {"por", "pt"},
                {"dut", "nl"}, {"nld", "nl"}, {"swe", "sv"}, {"nor", "no"}, {"nob", "nb"}, {"dan", "da"},
                {"fin", "fi"}, {"pol", "pl"}, {"kor", "ko"}, {"ara", "ar"}, {"heb", "he"}, {"hin", "hi"},
                {"tur", "tr"}, {"gre", "el"}, {"ell", "el"}, {"cze", "cs"}, {"ces", "cs"}, {"hun", "hu"},
                {"ukr", "uk"}, {"rum", "ro"}, {"ron", "ro"}, {"bul", "bg"}, {"hrv", "hr"}, {"srp", "sr"},
                {"slo", "sk"}, {"slk", "sk"}, {"slv", "sl"}, {"tha", "th"}, {"vie", "vi"}, {"ind", "id"}};
  std::string two = code.size() == 2 ? code : std::string();
  for (const auto& c : kCodes)
    if (code == c.three) two = c.two;
  if (two.empty()) return 0;
  return LocaleNameToLCID(qmv::platform::Utf8ToWide(two).c_str(), 0);
}

// Comma, semicolon or blank separated language codes, lower-cased.
std::vector<std::string> LanguageList(const std::wstring& text) {
  std::vector<std::string> out;
  std::string cur;
  for (wchar_t ch : text + L",") {
    if (ch == L',' || ch == L';' || ch == L' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(std::towlower(ch)));
    }
  }
  return out;
}

std::wstring Widen(const std::string& s) { return qmv::platform::Utf8ToWide(s); }

// A PGS display set (segments of a type byte, a 16-bit size and the data)
// with only its forced captions: each presentation composition keeps the
// objects marked forced, and one with none left clears the screen. What
// does not parse goes on as it came.
void KeepForcedPgsObjects(std::vector<std::uint8_t>& data) {
  constexpr std::uint8_t kComposition = 0x16, kCropped = 0x80, kForced = 0x40;
  constexpr std::size_t kHeader = 11;  // size, frame rate, number, state, palette, object count
  std::vector<std::uint8_t> out;
  out.reserve(data.size());
  std::size_t at = 0;
  while (at + 3 <= data.size()) {
    const std::size_t size = std::size_t{data[at + 1]} << 8 | data[at + 2];
    if (at + 3 + size > data.size()) break;
    const std::uint8_t* p = data.data() + at + 3;
    if (data[at] != kComposition || size < kHeader) {
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                 data.begin() + static_cast<std::ptrdiff_t>(at + 3 + size));
      at += 3 + size;
      continue;
    }
    std::vector<std::uint8_t> kept(p, p + kHeader);
    std::uint8_t count = 0;
    std::size_t offset = kHeader;
    for (int i = 0; i < p[kHeader - 1]; ++i) {
      if (offset + 8 > size) break;
      const std::size_t length = (p[offset + 3] & kCropped) ? 16 : 8;
      if (offset + length > size) break;
      if (p[offset + 3] & kForced) {
        kept.insert(kept.end(), p + offset, p + offset + length);
        ++count;
      }
      offset += length;
    }
    kept[kHeader - 1] = count;
    out.push_back(kComposition);
    out.push_back(static_cast<std::uint8_t>(kept.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(kept.size()));
    out.insert(out.end(), kept.begin(), kept.end());
    at += 3 + size;
  }
  out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
  data = std::move(out);
}

}  // namespace

// ------------------------------------------------------------------ input pin

class CLAVSplitter::CLavInputPin : public CBaseInputPin {
 public:
  CLavInputPin(CLAVSplitter* filter, CCritSec* lock, HRESULT* phr)
      : CBaseInputPin(L"LAV Splitter input", filter, lock, phr, L"Input"), m_splitter(filter) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    return IsEqualGUID(*mt->Type(), MEDIATYPE_Stream) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckConnect(IPin* pin) override {
    HRESULT hr = CBaseInputPin::CheckConnect(pin);
    if (FAILED(hr)) return hr;
    CComPtr<IAsyncReader> reader;
    return SUCCEEDED(pin->QueryInterface(IID_PPV_ARGS(&reader))) && reader ? S_OK : E_NOINTERFACE;
  }
  HRESULT CompleteConnect(IPin* pin) override {
    HRESULT hr = CBaseInputPin::CompleteConnect(pin);
    if (FAILED(hr)) return hr;
    CComPtr<IAsyncReader> reader;
    hr = pin->QueryInterface(IID_PPV_ARGS(&reader));
    if (FAILED(hr)) return hr;
    return m_splitter->OpenReader(reader);
  }
  HRESULT BreakConnect() override {
    m_splitter->CloseDemuxer();
    return CBaseInputPin::BreakConnect();
  }
  STDMETHODIMP Receive(IMediaSample*) override { return E_NOTIMPL; }

 private:
  CLAVSplitter* m_splitter;
};

// ------------------------------------------------------------------ output pin

CLavOutputPin::CLavOutputPin(CLAVSplitter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, AVMediaType kind)
    : CBaseOutputPin(L"LAV Splitter output", filter, lock, phr, name), m_splitter(filter), m_kind(kind) {}

CLavOutputPin::~CLavOutputPin() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_exit = true;
  }
  m_cv.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

STDMETHODIMP CLavOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // Seeking any pin seeks the splitter.
  if (riid == IID_IMediaSeeking) return m_splitter->NonDelegatingQueryInterface(riid, ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

void CLavOutputPin::SetStream(int stream, std::vector<CMediaType> types) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_typeChanged = m_stream >= 0 && stream != m_stream;
  m_stream = stream;
  if (!types.empty()) m_types = std::move(types);
}

HRESULT CLavOutputPin::CheckMediaType(const CMediaType* mt) {
  for (const auto& t : m_types)
    if (t == *mt) return S_OK;
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CLavOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (static_cast<std::size_t>(position) >= m_types.size()) return VFW_S_NO_MORE_ITEMS;
  *mt = m_types[static_cast<std::size_t>(position)];
  return S_OK;
}

HRESULT CLavOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  long size = 256 * 1024, count = 32;
  if (m_kind == AVMEDIA_TYPE_VIDEO) {
    long area = 0;
    if (!m_types.empty() && m_types[0].pbFormat && IsEqualGUID(m_types[0].formattype, FORMAT_VideoInfo2))
      area = reinterpret_cast<const VIDEOINFOHEADER2*>(m_types[0].pbFormat)->bmiHeader.biWidth *
             std::abs(reinterpret_cast<const VIDEOINFOHEADER2*>(m_types[0].pbFormat)->bmiHeader.biHeight);
    if (!m_types.empty() && m_types[0].pbFormat && IsEqualGUID(m_types[0].formattype, FORMAT_MPEG2Video))
      area = reinterpret_cast<const MPEG2VIDEOINFO*>(m_types[0].pbFormat)->hdr.bmiHeader.biWidth *
             std::abs(reinterpret_cast<const MPEG2VIDEOINFO*>(m_types[0].pbFormat)->hdr.bmiHeader.biHeight);
    size = std::max<long>(1 << 20, area * 3 / 2);
    count = 16;
  } else if (m_kind == AVMEDIA_TYPE_SUBTITLE) {
    size = 256 * 1024;
    count = 16;
  }
  props->cBuffers = std::max<long>(props->cBuffers, count);
  props->cbBuffer = std::max<long>(props->cbBuffer, size);
  if (props->cbAlign <= 0) props->cbAlign = 1;
  return SetAllocatorPropertiesChecked(alloc, props);
}

HRESULT CLavOutputPin::Active() {
  HRESULT hr = CBaseOutputPin::Active();
  if (FAILED(hr)) return hr;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_exit = false;
    m_flushing = false;
    m_failed = false;
    m_ended = false;
    m_discontinuity = true;
  }
  if (!m_thread.joinable()) m_thread = std::thread([this] { DeliveryLoop(); });
  return S_OK;
}

HRESULT CLavOutputPin::Inactive() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_exit = true;
  }
  m_cv.notify_all();
  // Decommitting wakes a thread waiting for a buffer.
  HRESULT hr = CBaseOutputPin::Inactive();
  if (m_thread.joinable()) m_thread.join();
  std::lock_guard<std::mutex> guard(m_mutex);
  m_queue.clear();
  m_queuedBytes = 0;
  return hr;
}

bool CLavOutputPin::QueueEmpty() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_queue.empty();
}

bool CLavOutputPin::QueueFull() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_queue.size() >= m_splitter->QueueLimitPackets();
}

bool CLavOutputPin::Queue(Packet&& packet, const std::atomic<bool>& abort) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // A full queue waits for the deliverer, unless another pin has nothing to
  // deliver: then this one may grow (to four times its limit), so that a
  // renderer waiting for that other pin is not kept waiting by this one.
  for (;;) {
    if (abort || m_exit || m_flushing) return false;
    const std::size_t limit = m_splitter->QueueLimitPackets();
    const bool full = m_queue.size() >= limit || m_splitter->TotalQueuedBytes() >= m_splitter->QueueLimitBytes();
    if (!full) break;
    if (m_queue.size() < 4 * limit && m_splitter->OthersStarving(this)) break;
    m_cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  m_queuedBytes += packet.data.size();
  m_queue.push_back(std::move(packet));
  m_cv.notify_all();
  return true;
}

void CLavOutputPin::QueueEndOfStream() {
  std::lock_guard<std::mutex> guard(m_mutex);
  Packet end;
  end.stream = kEndOfStream;
  m_queue.push_back(std::move(end));
  m_cv.notify_all();
}

void CLavOutputPin::Wake() { m_cv.notify_all(); }

void CLavOutputPin::BeginFlushQueue() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_flushing = true;
    m_queue.clear();
    m_queuedBytes = 0;
  }
  m_cv.notify_all();
  if (IsConnected()) DeliverBeginFlush();
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return !m_busy; });
  m_queue.clear();
  m_queuedBytes = 0;
}

void CLavOutputPin::EndFlushQueue() {
  if (IsConnected()) DeliverEndFlush();
  std::lock_guard<std::mutex> guard(m_mutex);
  m_flushing = false;
  m_failed = false;
  m_ended = false;
  m_discontinuity = true;
}

HRESULT CLavOutputPin::NewSegment(REFERENCE_TIME stop, double rate, bool atEnd) {
  m_stopAtEnd = atEnd;
  m_segmentStop = stop;
  return DeliverNewSegment(0, stop, rate);
}

void CLavOutputPin::DeliveryLoop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_cv.wait(lock, [this] { return m_exit || (!m_flushing && !m_queue.empty()); });
    if (m_exit) return;
    Packet packet = std::move(m_queue.front());
    m_queue.pop_front();
    m_queuedBytes -= std::min<std::size_t>(m_queuedBytes, packet.data.size());
    // A stop told while the stream flows (the end of an A-B repeat) also
    // holds for what the demuxer had queued before it was told: the stream
    // ends at the first key frame at or past it.
    bool endNow = false;
    const REFERENCE_TIME stop = m_segmentStop.load();
    if (!m_ended && packet.stream != kEndOfStream && packet.start != INT64_MIN && packet.keyFrame &&
        (packet.start > stop || (packet.start == stop && !m_stopAtEnd.load()))) {
      endNow = true;
    }
    const bool skip = m_ended;
    if (endNow || packet.stream == kEndOfStream) m_ended = true;
    m_busy = true;
    lock.unlock();
    m_cv.notify_all();
    if (skip) {
      // Past the segment's end: dropped.
    } else if (endNow || packet.stream == kEndOfStream) {
      DeliverEndOfStream();
    } else if (!m_failed) {
      HRESULT hr = DeliverPacket(packet);
      if (hr != S_OK) {
        lock.lock();
        // Refused downstream (stopping, flushing or an error): drop the rest
        // of this segment.
        m_failed = true;
        lock.unlock();
      }
    }
    lock.lock();
    m_busy = false;
    m_cv.notify_all();
  }
}

HRESULT CLavOutputPin::DeliverPacket(const Packet& packet) {
  IMediaSample* sample = nullptr;
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  if (static_cast<std::size_t>(sample->GetSize()) < packet.data.size()) {
    // Larger than any packet the allocator was sized for: drop it and say so
    // with a discontinuity on the next one.
    sample->Release();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_discontinuity = true;
    return S_OK;
  }
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  if (!packet.data.empty()) std::memcpy(buffer, packet.data.data(), packet.data.size());
  sample->SetActualDataLength(static_cast<long>(packet.data.size()));
  if (packet.start != INT64_MIN) {
    REFERENCE_TIME start = packet.start, stop = std::max(packet.stop, packet.start + 1);
    sample->SetTime(&start, &stop);
    m_lastStart = start;
  } else {
    sample->SetTime(nullptr, nullptr);
  }
  sample->SetSyncPoint(packet.keyFrame ? TRUE : FALSE);
  if (packet.skipStart != 0 || packet.skipEnd != 0) {
    // The decoder cuts the codec's priming and padding, so that tracks meet
    // without a gap; a sample without the platform's side data goes without.
    CComQIPtr<IMediaSampleSideData> side(sample);
    if (side) {
      BYTE skip[8];
      for (int i = 0; i < 4; ++i) {
        skip[i] = static_cast<BYTE>(packet.skipStart >> (8 * i));
        skip[4 + i] = static_cast<BYTE>(packet.skipEnd >> (8 * i));
      }
      side->SetSideData(SIDEDATA_SkipSamples, skip, sizeof skip);
    }
  }
  bool discontinuity = false, typeChanged = false;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    discontinuity = m_discontinuity;
    m_discontinuity = false;
    typeChanged = m_typeChanged;
    m_typeChanged = false;
  }
  sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
  if (typeChanged && !m_types.empty()) {
    // A switched stream: tell downstream of its format on the first sample.
    if (m_Connected && m_Connected->QueryAccept(&m_types[0]) == S_OK) {
      sample->SetMediaType(&m_types[0]);
      SetMediaType(&m_types[0]);
    }
  }
  hr = Deliver(sample);
  sample->Release();
  return hr;
}

// ------------------------------------------------------------------ filter

CUnknown* WINAPI CLAVSplitter::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CLAVSplitter(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CLAVSplitter::CLAVSplitter(LPUNKNOWN unk, HRESULT* phr, REFCLSID clsid, LPCWSTR name)
    : CBaseFilter(name, unk, &m_lock, clsid) {
  if (IsEqualCLSID(clsid, CLSID_LAVSplitter)) m_input = new CLavInputPin(this, &m_lock, phr);
}

CLAVSplitter::~CLAVSplitter() {
  StopDemux();
  CloseDemuxer();
  for (auto* pin : m_retiredPins) delete pin;
  delete m_input;
}

STDMETHODIMP CLAVSplitter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_IAMStreamSelect) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  if (riid == __uuidof(ILAVFSettings)) return GetInterface(static_cast<ILAVFSettings*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == __uuidof(IAMExtendedSeeking)) return GetInterface(static_cast<IAMExtendedSeeking*>(this), ppv);
  if (riid == __uuidof(IAMMediaContent)) return GetInterface(static_cast<IAMMediaContent*>(this), ppv);
  if (riid == __uuidof(IKeyFrameInfo)) return GetInterface(static_cast<IKeyFrameInfo*>(this), ppv);
  if (riid == __uuidof(IPropertyBag)) return GetInterface(static_cast<IPropertyBag*>(this), ppv);
  if (riid == __uuidof(ILAVSplitterHostCallback))
    return GetInterface(static_cast<ILAVSplitterHostCallback*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CLAVSplitter::GetPages(CAUUID* pPages) { return SettingsPageList(CLSID_LAVSplitterSettingsPage, pPages); }

int CLAVSplitter::GetPinCount() {
  CAutoLock lock(&m_lock);
  return static_cast<int>(m_pins.size()) + (m_input ? 1 : 0);
}

CBasePin* CLAVSplitter::GetPin(int n) {
  CAutoLock lock(&m_lock);
  if (m_input) {
    if (n == 0) return m_input;
    --n;
  }
  if (n < 0 || static_cast<std::size_t>(n) >= m_pins.size()) return nullptr;
  return m_pins[static_cast<std::size_t>(n)];
}

HRESULT CLAVSplitter::OpenReader(IAsyncReader* reader) {
  auto demuxer = std::make_unique<Demuxer>();
  HRESULT hr = demuxer->OpenReader(reader, m_formats);
  if (FAILED(hr)) return hr;
  return CompleteOpen(std::move(demuxer));
}

void CLAVSplitter::CloseDemuxer() {
  CAutoLock lock(&m_lock);
  for (auto* pin : m_pins) {
    if (IPin* peer = pin->GetConnected()) {
      peer->Disconnect();
      pin->Disconnect();
    }
    m_retiredPins.push_back(pin);
  }
  m_pins.clear();
  m_streams.clear();
  m_pending.clear();
  m_demuxer.reset();
  IncrementPinVersion();
}

std::wstring CLAVSplitter::StreamName(const DemuxStream& s) const {
  std::wstring name = s.title;
  if (!s.language.empty()) name += (name.empty() ? L"" : L" ") + (L"[" + Widen(s.language) + L"]");
  const char* codec = avcodec_get_name(s.par->codec_id);
  std::wstring detail = Widen(codec ? codec : "unknown");
  if (s.kind == AVMEDIA_TYPE_AUDIO) {
    detail +=
        L", " + std::to_wstring(s.par->sample_rate) + L" Hz, " + std::to_wstring(s.par->ch_layout.nb_channels) + L" ch";
  } else if (s.kind == AVMEDIA_TYPE_VIDEO) {
    detail += L", " + std::to_wstring(s.par->width) + L"x" + std::to_wstring(s.par->height);
  }
  name += (name.empty() ? L"(" : L" (") + detail + L")";
  if (s.isDefault && s.forced)
    name += L" [default,forced]";
  else if (s.forced)
    name += L" [forced]";
  else if (s.isDefault)
    name += L" [default]";
  return name;
}

int CLAVSplitter::ChooseAudio() const {
  std::vector<const DemuxStream*> audio;
  for (const auto& s : m_streams)
    if (s.kind == AVMEDIA_TYPE_AUDIO) audio.push_back(&s);
  if (audio.empty()) return -1;
  auto score = [this](const DemuxStream& s) {
    int v = 0;
    const bool impaired = s.hearingImpaired || s.visualImpaired;
    if (impaired != static_cast<bool>(m_settings.impairedAudio)) v -= 1000;
    if (s.isDefault) v += 10;
    if (m_settings.preferHighQualityAudio) v += s.par->ch_layout.nb_channels;
    return v;
  };
  for (const auto& lang : LanguageList(m_settings.prefAudioLangs)) {
    const DemuxStream* best = nullptr;
    for (const auto* s : audio)
      if (s->language == lang && (!best || score(*s) > score(*best))) best = s;
    if (best) return best->index;
  }
  const DemuxStream* best = audio.front();
  for (const auto* s : audio)
    if (score(*s) > score(*best)) best = s;
  return best->index;
}

int CLAVSplitter::ChooseSubtitle(int audio) const {
  std::vector<const DemuxStream*> subs;
  std::string audioLanguage;
  for (const auto& s : m_streams) {
    if (s.kind == AVMEDIA_TYPE_SUBTITLE) subs.push_back(&s);
    if (s.index == audio) audioLanguage = s.language;
  }
  if (subs.empty() || m_settings.subtitleMode == LAVSubtitleMode_NoSubs) return -1;
  if (m_settings.subtitleMode == LAVSubtitleMode_Advanced) {
    // Rules "<audio>:<subtitle>[|<flags>]" tried in order: the first whose
    // audio language is the sound's ("*" any) and that finds a subtitle of
    // its language ("*" any) with its flags (d default, f forced, n neither,
    // h for the hearing impaired) chooses it; "off" chooses none.
    for (const auto& rule : LanguageList(m_settings.subtitleAdvanced)) {
      const auto colon = rule.find(':');
      if (colon == std::string::npos) continue;
      const auto bar = rule.find('|', colon);
      const std::string forAudio = rule.substr(0, colon);
      const std::string language = rule.substr(colon + 1, bar == std::string::npos ? std::string::npos : bar - colon - 1);
      const std::string flags = bar == std::string::npos ? std::string() : rule.substr(bar + 1);
      if (forAudio != "*" && forAudio != audioLanguage) continue;
      if (language == "off") return -1;
      for (const auto* s : subs) {
        if (language != "*" && s->language != language) continue;
        const bool fits = std::all_of(flags.begin(), flags.end(), [&](char flag) {
          switch (flag) {
            case 'd':
              return s->isDefault;
            case 'f':
              return s->forced;
            case 'n':
              return !s->isDefault && !s->forced;
            case 'h':
              return s->hearingImpaired;
            default:
              return true;
          }
        });
        if (fits) return s->index;
      }
    }
    return -1;
  }
  const auto langs = LanguageList(m_settings.prefSubLangs);
  auto pick = [&](auto accept) -> int {
    for (const auto& lang : langs)
      for (const auto* s : subs)
        if (s->language == lang && accept(*s)) return s->index;
    for (const auto* s : subs)
      if (accept(*s)) return s->index;
    return -1;
  };
  if (m_settings.subtitleMode == LAVSubtitleMode_ForcedOnly) return pick([](const DemuxStream& s) { return s.forced; });
  int chosen = pick([](const DemuxStream& s) { return s.forced || s.isDefault; });
  if (chosen < 0 && !langs.empty()) {
    for (const auto& lang : langs)
      for (const auto* s : subs)
        if (s->language == lang) return s->index;
  }
  return chosen;
}

HRESULT CLAVSplitter::CompleteOpen(std::unique_ptr<Demuxer> demuxer) {
  CAutoLock lock(&m_lock);
  m_demuxer = std::move(demuxer);
  m_played = false;
  m_streams = m_demuxer->Streams();
  m_duration = m_demuxer->Duration();
  m_start = 0;
  m_stop = m_duration;
  const int audio = ChooseAudio(), subtitle = ChooseSubtitle(audio);
  struct Kind {
    AVMediaType kind;
    const wchar_t* name;
  };
  const Kind kinds[] = {
      {AVMEDIA_TYPE_VIDEO, L"Video"}, {AVMEDIA_TYPE_AUDIO, L"Audio"}, {AVMEDIA_TYPE_SUBTITLE, L"Subtitle"}};
  for (const auto& k : kinds) {
    int chosen = -1;
    std::vector<CMediaType> types;
    for (const auto& s : m_streams) {
      if (s.kind != k.kind) continue;
      auto t = MediaTypesForStream(s.par, s.frameRate, {s.language, s.title});
      if (t.empty()) continue;
      const bool pick = k.kind == AVMEDIA_TYPE_AUDIO      ? s.index == audio
                        : k.kind == AVMEDIA_TYPE_SUBTITLE ? s.index == subtitle
                                                          : chosen < 0;
      // Without a chosen stream the pin still offers the first one's type.
      if (pick || types.empty()) types = std::move(t);
      if (pick) chosen = s.index;
    }
    if (types.empty()) continue;
    HRESULT hr = S_OK;
    auto* pin = new CLavOutputPin(this, &m_lock, &hr, k.name, k.kind);
    pin->SetStream(chosen, std::move(types));
    m_pins.push_back(pin);
  }
  IncrementPinVersion();
  if (m_pins.empty()) {
    m_demuxer.reset();
    return VFW_E_UNSUPPORTED_STREAM;
  }
  return S_OK;
}

CLavOutputPin* CLAVSplitter::PinOfKind(AVMediaType kind) const {
  for (auto* pin : m_pins)
    if (pin->Kind() == kind) return pin;
  return nullptr;
}

bool CLAVSplitter::IsPrimaryPin(const CLavOutputPin* pin) {
  for (auto* p : m_pins)
    if (p->IsConnected() && p->Kind() != AVMEDIA_TYPE_SUBTITLE) return p == pin;
  return true;
}

bool CLAVSplitter::OthersStarving(const CLavOutputPin* pin) {
  for (auto* p : m_pins)
    if (p != pin && p->IsConnected() && p->Stream() >= 0 && p->QueueEmpty()) return true;
  return false;
}

std::size_t CLAVSplitter::TotalQueuedBytes() {
  std::size_t total = 0;
  for (auto* p : m_pins) total += p->QueuedBytes();
  return total;
}

void CLAVSplitter::NotifyError(HRESULT hr) { NotifyEvent(EC_ERRORABORT, hr, 0); }

STDMETHODIMP CLAVSplitter::Pause() {
  CAutoLock lock(&m_lock);
  const bool starting = m_State == State_Stopped;
  if (starting && !m_demuxer) return VFW_E_NOT_CONNECTED;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  if (starting) {
    // Each run starts at the current position with a fresh segment.
    for (auto* pin : m_pins)
      if (pin->IsConnected()) pin->NewSegment(m_stop - m_start, m_rate, m_stop >= m_duration);
    // A fresh file plays from where it was opened: a seek to 0 would skip
    // packets some containers place before it (encoder priming).
    if (m_demuxer && (m_played || m_start != 0)) m_demuxer->Seek(m_start);
    m_played = true;
    m_pending.clear();
    StartDemux();
  }
  return S_OK;
}

STDMETHODIMP CLAVSplitter::Stop() {
  CAutoLock lock(&m_lock);
  StopDemux();
  return CBaseFilter::Stop();
}

void CLAVSplitter::StartDemux() {
  if (m_demuxThread.joinable() || !m_demuxer) return;
  m_stopDemux = false;
  m_demuxer->ClearAbort();
  m_demuxThread = std::thread([this] { DemuxLoop(); });
}

void CLAVSplitter::StopDemux() {
  m_stopDemux = true;
  if (m_demuxer) m_demuxer->Abort();
  for (auto* pin : m_pins) pin->Wake();
  if (m_demuxThread.joinable()) m_demuxThread.join();
}

void CLAVSplitter::DemuxLoop() {
  const REFERENCE_TIME segmentStart = m_start;
  std::vector<bool> ended(m_pins.size(), false);
  while (!m_stopDemux) {
    Packet packet;
    HRESULT hr = S_OK;
    if (!m_pending.empty()) {
      packet = std::move(m_pending.front());
      m_pending.pop_front();
    } else {
      hr = m_demuxer->Read(packet);
    }
    if (hr != S_OK) {
      // The end, or a read error (a truncated file ends where it breaks).
      for (auto* pin : m_pins)
        if (pin->IsConnected()) pin->QueueEndOfStream();
      return;
    }
    for (std::size_t i = 0; i < m_pins.size(); ++i) {
      CLavOutputPin* pin = m_pins[i];
      if (!pin->IsActiveStream(packet.stream) || !pin->IsConnected() || ended[i]) continue;
      if (packet.start != INT64_MIN) {
        // Past the stop position: this pin's stream is over. A packet of no
        // length at the very end (a subtitle stream's last clearing) is
        // still the file's.
        const REFERENCE_TIME segmentStop = m_stop;
        const bool past = packet.start > segmentStop || (packet.start == segmentStop && segmentStop < m_duration);
        if (segmentStop > 0 && past && packet.keyFrame) {
          ended[i] = true;
          pin->QueueEndOfStream();
          break;
        }
        packet.start -= segmentStart;
        packet.stop -= segmentStart;
      }
      if ((m_settings.pgsOnlyForced || pin->ForcedOnly()) && pin->Kind() == AVMEDIA_TYPE_SUBTITLE) {
        for (const auto& s : m_streams)
          if (s.index == packet.stream && s.par->codec_id == AV_CODEC_ID_HDMV_PGS_SUBTITLE)
            KeepForcedPgsObjects(packet.data);
      }
      pin->Queue(std::move(packet), m_stopDemux);
      break;
    }
    if (std::all_of(ended.begin(), ended.end(), [](bool e) { return e; }) && !ended.empty()) return;
  }
}

HRESULT CLAVSplitter::Restart(REFERENCE_TIME start, bool keyFrameStart, REFERENCE_TIME* actual,
                              const std::function<void()>& whileFlushed) {
  // Under the filter lock.
  const bool active = m_State != State_Stopped;
  if (active) {
    StopDemux();
    for (auto* pin : m_pins)
      if (pin->IsConnected()) pin->BeginFlushQueue();
  }
  m_pending.clear();
  if (whileFlushed) whileFlushed();
  HRESULT hr = m_demuxer ? m_demuxer->Seek(start) : E_UNEXPECTED;
  m_played = true;
  m_start = start;
  if (SUCCEEDED(hr) && keyFrameStart) {
    // Start the segment at the key frame the seek landed on: read up to the
    // first packet of the primary stream and keep what was read.
    int primary = -1;
    for (auto* pin : m_pins)
      if (pin->IsConnected() && pin->Kind() != AVMEDIA_TYPE_SUBTITLE) {
        primary = pin->Stream();
        break;
      }
    m_demuxer->ClearAbort();
    for (int i = 0; i < 10000 && primary >= 0; ++i) {
      Packet p;
      if (m_demuxer->Read(p) != S_OK) break;
      const bool found = p.stream == primary && p.start != INT64_MIN;
      if (found) m_start = std::max<REFERENCE_TIME>(0, p.start);
      m_pending.push_back(std::move(p));
      if (found) break;
    }
  }
  if (actual) *actual = m_start;
  if (active) {
    for (auto* pin : m_pins)
      if (pin->IsConnected()) {
        pin->EndFlushQueue();
        pin->NewSegment(m_stop - m_start, m_rate, m_stop >= m_duration);
      }
    StartDemux();
  }
  return hr;
}

// ------------------------------------------------------------------ IMediaSeeking

STDMETHODIMP CLAVSplitter::GetCapabilities(DWORD* caps) {
  CheckPointer(caps, E_POINTER);
  *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
          AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetCurrentPos;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::CheckCapabilities(DWORD* caps) {
  CheckPointer(caps, E_POINTER);
  DWORD have = 0;
  GetCapabilities(&have);
  const DWORD asked = *caps;
  *caps &= have;
  return *caps == asked ? S_OK : (*caps ? S_FALSE : E_FAIL);
}

STDMETHODIMP CLAVSplitter::IsFormatSupported(const GUID* format) {
  CheckPointer(format, E_POINTER);
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CLAVSplitter::QueryPreferredFormat(GUID* format) {
  CheckPointer(format, E_POINTER);
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

STDMETHODIMP CLAVSplitter::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

STDMETHODIMP CLAVSplitter::SetTimeFormat(const GUID* format) {
  CheckPointer(format, E_POINTER);
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CLAVSplitter::GetDuration(LONGLONG* duration) {
  CheckPointer(duration, E_POINTER);
  CAutoLock lock(&m_lock);
  *duration = m_duration;
  return m_demuxer ? S_OK : E_UNEXPECTED;
}

STDMETHODIMP CLAVSplitter::GetStopPosition(LONGLONG* stop) {
  CheckPointer(stop, E_POINTER);
  CAutoLock lock(&m_lock);
  *stop = m_stop;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::GetCurrentPosition(LONGLONG* current) {
  CheckPointer(current, E_POINTER);
  CAutoLock lock(&m_lock);
  REFERENCE_TIME last = 0;
  for (auto* pin : m_pins)
    if (pin->IsConnected() && pin->Kind() != AVMEDIA_TYPE_SUBTITLE) {
      last = pin->LastDelivered();
      break;
    }
  *current = m_start + last;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                             const GUID* sourceFormat) {
  CheckPointer(target, E_POINTER);
  const bool t = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME;
  const bool s = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME;
  if (!t || !s) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  CAutoLock lock(&m_lock);
  const DWORD curPos = currentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopPos = stopFlags & AM_SEEKING_PositioningBitsMask;
  if (curPos && !current) return E_POINTER;
  if (stopPos && !stop) return E_POINTER;
  REFERENCE_TIME newStart = m_start, newStop = m_stop;
  if (curPos == AM_SEEKING_AbsolutePositioning) newStart = *current;
  if (curPos == AM_SEEKING_RelativePositioning) newStart += *current;
  if (stopPos == AM_SEEKING_AbsolutePositioning) newStop = *stop;
  if (stopPos == AM_SEEKING_RelativePositioning) newStop += *stop;
  if (stopPos == AM_SEEKING_IncrementalPositioning) newStop = newStart + *stop;
  newStart = std::clamp<REFERENCE_TIME>(newStart, 0, std::max<REFERENCE_TIME>(m_duration, 0));
  if (newStop <= 0 || newStop > m_duration) newStop = m_duration;
  const bool stopChanged = newStop != m_stop;
  m_stop = newStop;
  if (!curPos) {
    if (stopChanged)
      for (auto* pin : m_pins)
        if (pin->IsConnected()) pin->NewSegment(m_stop - m_start, m_rate, m_stop >= m_duration);
    return S_OK;
  }
  // Every renderer passes the same seek up to one of our pins: the first
  // connected pin acts, the others only learn the positions.
  REFERENCE_TIME actual = newStart;
  HRESULT hr = Restart(newStart, (currentFlags & AM_SEEKING_SeekToKeyFrame) != 0, &actual);
  if (currentFlags & AM_SEEKING_ReturnTime) *current = actual;
  if (stop && (stopFlags & AM_SEEKING_ReturnTime)) *stop = m_stop;
  return hr;
}

STDMETHODIMP CLAVSplitter::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current) GetCurrentPosition(current);
  if (stop) GetStopPosition(stop);
  return S_OK;
}

STDMETHODIMP CLAVSplitter::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) {
    CAutoLock lock(&m_lock);
    *latest = m_duration;
  }
  return S_OK;
}

STDMETHODIMP CLAVSplitter::SetRate(double rate) { return rate == 1.0 ? S_OK : E_INVALIDARG; }

STDMETHODIMP CLAVSplitter::GetRate(double* rate) {
  CheckPointer(rate, E_POINTER);
  *rate = m_rate;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::GetPreroll(LONGLONG* preroll) {
  CheckPointer(preroll, E_POINTER);
  *preroll = 0;
  return S_OK;
}

// ------------------------------------------------------------------ IAMStreamSelect

std::vector<CLAVSplitter::Entry> CLAVSplitter::Entries() const {
  std::vector<Entry> entries;
  const std::pair<AVMediaType, DWORD> order[] = {
      {AVMEDIA_TYPE_VIDEO, 0}, {AVMEDIA_TYPE_AUDIO, 1}, {AVMEDIA_TYPE_SUBTITLE, 2}};
  for (const auto& [kind, group] : order) {
    if (!PinOfKind(kind)) continue;
    for (const auto& s : m_streams)
      if (s.kind == kind) entries.push_back({s.index, group});
  }
  if (m_settings.pgsForcedStream && PinOfKind(AVMEDIA_TYPE_SUBTITLE))
    if (const int forced = ForcedPgsStream(); forced >= 0) entries.push_back({forced, 2, true});
  return entries;
}

int CLAVSplitter::ForcedPgsStream() const {
  const CLavOutputPin* audioPin = PinOfKind(AVMEDIA_TYPE_AUDIO);
  std::string language;
  for (const auto& s : m_streams)
    if (audioPin && audioPin->IsActiveStream(s.index)) language = s.language;
  int first = -1;
  for (const auto& s : m_streams) {
    if (s.kind != AVMEDIA_TYPE_SUBTITLE || s.par->codec_id != AV_CODEC_ID_HDMV_PGS_SUBTITLE) continue;
    if (!language.empty() && s.language == language) return s.index;
    if (first < 0) first = s.index;
  }
  return first;
}

STDMETHODIMP CLAVSplitter::Count(DWORD* streams) {
  CheckPointer(streams, E_POINTER);
  CAutoLock lock(&m_lock);
  *streams = static_cast<DWORD>(Entries().size());
  return S_OK;
}

STDMETHODIMP CLAVSplitter::Info(LONG index, AM_MEDIA_TYPE** mt, DWORD* flags, LCID* lcid, DWORD* group, LPWSTR* name,
                                IUnknown** object, IUnknown** unk) {
  CAutoLock lock(&m_lock);
  const auto entries = Entries();
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return S_FALSE;
  const Entry& e = entries[static_cast<std::size_t>(index)];
  const DemuxStream* s = nullptr;
  for (const auto& st : m_streams)
    if (st.index == e.stream) s = &st;
  if (!s) return E_UNEXPECTED;
  CLavOutputPin* pin = PinOfKind(s->kind);
  if (mt) {
    auto types = MediaTypesForStream(s->par, s->frameRate, {s->language, s->title});
    *mt = types.empty() ? nullptr : CreateMediaType(&types[0]);
  }
  if (flags)
    *flags = pin && pin->IsActiveStream(e.stream) && pin->ForcedOnly() == e.forced
                 ? AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE
                 : 0;
  if (lcid) *lcid = LcidOfLanguage(s->language);
  if (group) *group = e.group;
  if (name) {
    HRESULT hr = CopyText(e.forced ? std::wstring(L"Forced Subtitles (auto)") : StreamName(*s), name);
    if (FAILED(hr)) return hr;
  }
  if (object) {
    *object = nullptr;
    if (pin) pin->NonDelegatingQueryInterface(IID_IPin, reinterpret_cast<void**>(object));
  }
  if (unk) *unk = nullptr;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::Enable(LONG index, DWORD flags) {
  CAutoLock lock(&m_lock);
  const auto entries = Entries();
  if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) return E_INVALIDARG;
  if (!(flags & AMSTREAMSELECTENABLE_ENABLE)) return E_NOTIMPL;
  const Entry& e = entries[static_cast<std::size_t>(index)];
  const DemuxStream* s = nullptr;
  for (const auto& st : m_streams)
    if (st.index == e.stream) s = &st;
  CLavOutputPin* pin = s ? PinOfKind(s->kind) : nullptr;
  if (!pin) return E_UNEXPECTED;
  if (pin->IsActiveStream(e.stream) && pin->ForcedOnly() == e.forced) return S_OK;
  auto types = MediaTypesForStream(s->par, s->frameRate, {s->language, s->title});
  if (types.empty()) return VFW_E_TYPE_NOT_ACCEPTED;
  // Another sound may want another subtitle: chosen again for it when the
  // settings ask.
  CLavOutputPin* subtitlePin = PinOfKind(AVMEDIA_TYPE_SUBTITLE);
  int subtitle = -1;
  std::vector<CMediaType> subtitleTypes;
  const bool reselect = s->kind == AVMEDIA_TYPE_AUDIO && m_settings.streamSwitchReselectSubs && subtitlePin;
  if (reselect) {
    subtitle = ChooseSubtitle(e.stream);
    for (const auto& st : m_streams)
      if (st.index == subtitle) subtitleTypes = MediaTypesForStream(st.par, st.frameRate, {st.language, st.title});
    if (subtitleTypes.empty()) subtitle = -1;
  }
  auto apply = [&] {
    pin->SetStream(e.stream, std::move(types));
    pin->SetForcedOnly(e.forced);
    if (s->kind == AVMEDIA_TYPE_AUDIO && subtitlePin && subtitlePin->ForcedOnly()) {
      // The forced captions follow the sound's language.
      const int forced = ForcedPgsStream();
      for (const auto& st : m_streams)
        if (st.index == forced && !subtitlePin->IsActiveStream(forced))
          subtitlePin->SetStream(forced, MediaTypesForStream(st.par, st.frameRate, {st.language, st.title}));
    } else if (reselect && !subtitlePin->IsActiveStream(subtitle)) {
      subtitlePin->SetStream(subtitle, std::move(subtitleTypes));
    }
  };
  // Continue the new stream from where playback is now.
  REFERENCE_TIME now = m_start;
  if (m_State != State_Stopped) GetCurrentPosition(&now);
  if (m_State == State_Stopped || !m_demuxer) {
    apply();
    return S_OK;
  }
  // Switch between the flush and the seek, so that no packet of the old
  // stream goes out after the new type.
  return Restart(now, false, nullptr, apply);
}

// ------------------------------------------------------------------ ILAVFSettings

STDMETHODIMP CLAVSplitter::SetRuntimeConfig(BOOL runtime) {
  m_runtimeConfig = runtime;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVSplitter::GetTrayIcon() { return m_settings.trayIcon; }
STDMETHODIMP CLAVSplitter::SetTrayIcon(BOOL enabled) {
  m_settings.trayIcon = enabled;
  m_trayIcon.Update(enabled && m_pGraph, this, L"LAV Splitter");
  return S_OK;
}
STDMETHODIMP CLAVSplitter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  const HRESULT hr = CBaseFilter::JoinFilterGraph(graph, name);
  m_trayIcon.Update(SUCCEEDED(hr) && graph && m_settings.trayIcon, this, L"LAV Splitter");
  return hr;
}
STDMETHODIMP CLAVSplitter::GetPreferredLanguages(LPWSTR* languages) {
  return CopyText(m_settings.prefAudioLangs, languages);
}
STDMETHODIMP CLAVSplitter::SetPreferredLanguages(LPCWSTR languages) {
  m_settings.prefAudioLangs = languages ? languages : L"";
  return S_OK;
}
STDMETHODIMP CLAVSplitter::GetPreferredSubtitleLanguages(LPWSTR* languages) {
  return CopyText(m_settings.prefSubLangs, languages);
}
STDMETHODIMP CLAVSplitter::SetPreferredSubtitleLanguages(LPCWSTR languages) {
  m_settings.prefSubLangs = languages ? languages : L"";
  return S_OK;
}
STDMETHODIMP CLAVSplitter::GetAdvancedSubtitleConfig(LPWSTR* config) {
  return CopyText(m_settings.subtitleAdvanced, config);
}
STDMETHODIMP CLAVSplitter::SetAdvancedSubtitleConfig(LPCWSTR config) {
  m_settings.subtitleAdvanced = config ? config : L"";
  return S_OK;
}
STDMETHODIMP_(LAVSubtitleMode) CLAVSplitter::GetSubtitleMode() { return m_settings.subtitleMode; }
STDMETHODIMP CLAVSplitter::SetSubtitleMode(LAVSubtitleMode mode) {
  if (mode < LAVSubtitleMode_NoSubs || mode > LAVSubtitleMode_Advanced) return E_INVALIDARG;
  m_settings.subtitleMode = mode;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVSplitter::GetPGSForcedStream() { return m_settings.pgsForcedStream; }
STDMETHODIMP CLAVSplitter::SetPGSForcedStream(BOOL flag) {
  m_settings.pgsForcedStream = flag;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVSplitter::GetPGSOnlyForced() { return m_settings.pgsOnlyForced; }
STDMETHODIMP CLAVSplitter::SetPGSOnlyForced(BOOL forced) {
  m_settings.pgsOnlyForced = forced;
  return S_OK;
}
STDMETHODIMP_(int) CLAVSplitter::GetVC1TimestampMode() { return m_settings.vc1TimestampMode; }
STDMETHODIMP CLAVSplitter::SetVC1TimestampMode(int mode) {
  if (mode < 0 || mode > 2) return E_INVALIDARG;
  m_settings.vc1TimestampMode = mode;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVSplitter::GetSubstreamsEnabled() { return m_settings.substreams; }
STDMETHODIMP CLAVSplitter::SetSubstreamsEnabled(BOOL enabled) {
  m_settings.substreams = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVSplitter::GetLoadMatroskaExternalSegments() { return m_settings.matroskaExternalSegments; }
STDMETHODIMP CLAVSplitter::SetLoadMatroskaExternalSegments(BOOL enabled) {
  m_settings.matroskaExternalSegments = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVSplitter::GetStreamSwitchReselectSubtitles() { return m_settings.streamSwitchReselectSubs; }
STDMETHODIMP CLAVSplitter::SetStreamSwitchReselectSubtitles(BOOL enabled) {
  m_settings.streamSwitchReselectSubs = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVSplitter::GetStreamSwitchRemoveAudio() { return m_settings.streamSwitchRemoveAudio; }
STDMETHODIMP CLAVSplitter::SetStreamSwitchRemoveAudio(BOOL enabled) {
  m_settings.streamSwitchRemoveAudio = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVSplitter::GetPreferHighQualityAudioStreams() { return m_settings.preferHighQualityAudio; }
STDMETHODIMP CLAVSplitter::SetPreferHighQualityAudioStreams(BOOL enabled) {
  m_settings.preferHighQualityAudio = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVSplitter::GetUseAudioForHearingVisuallyImpaired() { return m_settings.impairedAudio; }
STDMETHODIMP CLAVSplitter::SetUseAudioForHearingVisuallyImpaired(BOOL enabled) {
  m_settings.impairedAudio = enabled;
  return S_OK;
}
STDMETHODIMP_(DWORD) CLAVSplitter::GetMaxQueueMemSize() { return m_settings.queueMaxMemMB; }
STDMETHODIMP CLAVSplitter::SetMaxQueueMemSize(DWORD size) {
  if (size == 0 || size > 65536) return E_INVALIDARG;
  m_settings.queueMaxMemMB = size;
  return S_OK;
}
STDMETHODIMP_(DWORD) CLAVSplitter::GetMaxQueueSize() { return m_settings.queueMaxPackets; }
STDMETHODIMP CLAVSplitter::SetMaxQueueSize(DWORD size) {
  if (size == 0 || size > 1000000) return E_INVALIDARG;
  m_settings.queueMaxPackets = size;
  return S_OK;
}
STDMETHODIMP_(DWORD) CLAVSplitter::GetNetworkStreamAnalysisDuration() { return m_settings.networkAnalysisMs; }
STDMETHODIMP CLAVSplitter::SetNetworkStreamAnalysisDuration(DWORD duration) {
  m_settings.networkAnalysisMs = duration;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::GetFormats(LPSTR** formats, UINT* count) {
  CheckPointer(formats, E_POINTER);
  CheckPointer(count, E_POINTER);
  const auto& known = KnownFormats();
  *formats = static_cast<LPSTR*>(CoTaskMemAlloc(known.size() * sizeof(LPSTR)));
  if (!*formats) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < known.size(); ++i) {
    const std::size_t len = std::strlen(known[i].name) + 1;
    (*formats)[i] = static_cast<LPSTR>(CoTaskMemAlloc(len));
    if (!(*formats)[i]) {
      for (std::size_t j = 0; j < i; ++j) CoTaskMemFree((*formats)[j]);
      CoTaskMemFree(*formats);
      *formats = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy((*formats)[i], known[i].name, len);
  }
  *count = static_cast<UINT>(known.size());
  return S_OK;
}

STDMETHODIMP_(BOOL) CLAVSplitter::IsFormatEnabled(LPCSTR format) {
  return format && m_formats.IsKnown(format) && m_formats.IsEnabled(format);
}

STDMETHODIMP CLAVSplitter::SetFormatEnabled(LPCSTR format, BOOL enabled) {
  if (!format) return E_POINTER;
  return m_formats.SetEnabled(format, enabled != FALSE) ? S_OK : E_FAIL;
}

STDMETHODIMP CLAVSplitter::SetPropertyPageCallback(LAVPropertyPageCallback callback) {
  m_pageCallback = callback;
  return S_OK;
}

// ------------------------------------------------------------------ automation

STDMETHODIMP CLAVSplitter::GetTypeInfoCount(UINT* count) {
  CheckPointer(count, E_POINTER);
  *count = 0;
  return S_OK;
}
STDMETHODIMP CLAVSplitter::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP CLAVSplitter::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }
STDMETHODIMP CLAVSplitter::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP CLAVSplitter::get_ExSeekCapabilities(LONG* caps) {
  CheckPointer(caps, E_POINTER);
  CAutoLock lock(&m_lock);
  *caps = AM_EXSEEK_CANSEEK | AM_EXSEEK_CANSCAN;
  if (m_demuxer && !m_demuxer->Chapters().empty()) *caps |= AM_EXSEEK_MARKERSEEK;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::get_MarkerCount(LONG* count) {
  CheckPointer(count, E_POINTER);
  CAutoLock lock(&m_lock);
  *count = m_demuxer ? static_cast<LONG>(m_demuxer->Chapters().size()) : 0;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::get_CurrentMarker(LONG* marker) {
  CheckPointer(marker, E_POINTER);
  CAutoLock lock(&m_lock);
  if (!m_demuxer || m_demuxer->Chapters().empty()) return E_FAIL;
  REFERENCE_TIME now = 0;
  GetCurrentPosition(&now);
  const auto& chapters = m_demuxer->Chapters();
  LONG found = 1;
  for (std::size_t i = 0; i < chapters.size(); ++i)
    if (chapters[i].start <= now) found = static_cast<LONG>(i + 1);
  *marker = found;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::GetMarkerTime(LONG marker, double* seconds) {
  CheckPointer(seconds, E_POINTER);
  CAutoLock lock(&m_lock);
  if (!m_demuxer || marker < 1 || static_cast<std::size_t>(marker) > m_demuxer->Chapters().size()) return E_FAIL;
  *seconds = static_cast<double>(m_demuxer->Chapters()[static_cast<std::size_t>(marker - 1)].start) / 10000000.0;
  return S_OK;
}

STDMETHODIMP CLAVSplitter::GetMarkerName(LONG marker, BSTR* name) {
  CheckPointer(name, E_POINTER);
  CAutoLock lock(&m_lock);
  if (!m_demuxer || marker < 1 || static_cast<std::size_t>(marker) > m_demuxer->Chapters().size()) return E_FAIL;
  const auto& title = m_demuxer->Chapters()[static_cast<std::size_t>(marker - 1)].title;
  if (title.empty()) return E_FAIL;
  *name = SysAllocString(title.c_str());
  return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CLAVSplitter::put_PlaybackSpeed(double speed) { return speed == 1.0 ? S_OK : E_NOTIMPL; }

STDMETHODIMP CLAVSplitter::get_PlaybackSpeed(double* speed) {
  CheckPointer(speed, E_POINTER);
  *speed = 1.0;
  return S_OK;
}

HRESULT CLAVSplitter::NoText(BSTR* text) {
  CheckPointer(text, E_POINTER);
  *text = nullptr;
  return VFW_E_NOT_FOUND;
}

HRESULT CLAVSplitter::MetaText(const char* key, BSTR* text) {
  CheckPointer(text, E_POINTER);
  *text = nullptr;
  CAutoLock lock(&m_lock);
  if (!m_demuxer) return VFW_E_NOT_FOUND;
  const std::wstring value = m_demuxer->Metadata(key);
  if (value.empty()) return VFW_E_NOT_FOUND;
  *text = SysAllocString(value.c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CLAVSplitter::get_AuthorName(BSTR* text) {
  HRESULT hr = MetaText("artist", text);
  return hr == VFW_E_NOT_FOUND ? MetaText("author", text) : hr;
}
STDMETHODIMP CLAVSplitter::get_Title(BSTR* text) { return MetaText("title", text); }
STDMETHODIMP CLAVSplitter::get_Rating(BSTR* text) { return MetaText("rating", text); }
STDMETHODIMP CLAVSplitter::get_Description(BSTR* text) {
  HRESULT hr = MetaText("description", text);
  return hr == VFW_E_NOT_FOUND ? MetaText("comment", text) : hr;
}
STDMETHODIMP CLAVSplitter::get_Copyright(BSTR* text) { return MetaText("copyright", text); }
// Files carry none of the network-show texts below.
STDMETHODIMP CLAVSplitter::get_BaseURL(BSTR* text) { return NoText(text); }
STDMETHODIMP CLAVSplitter::get_LogoURL(BSTR* text) { return NoText(text); }
STDMETHODIMP CLAVSplitter::get_LogoIconURL(BSTR* text) { return NoText(text); }
STDMETHODIMP CLAVSplitter::get_WatermarkURL(BSTR* text) { return NoText(text); }
STDMETHODIMP CLAVSplitter::get_MoreInfoURL(BSTR* text) { return NoText(text); }
STDMETHODIMP CLAVSplitter::get_MoreInfoBannerImage(BSTR* text) { return NoText(text); }
STDMETHODIMP CLAVSplitter::get_MoreInfoBannerURL(BSTR* text) { return NoText(text); }
STDMETHODIMP CLAVSplitter::get_MoreInfoText(BSTR* text) { return NoText(text); }

// ------------------------------------------------------------------ IKeyFrameInfo

STDMETHODIMP CLAVSplitter::GetKeyFrameCount(UINT& count) {
  count = 0;
  REFERENCE_TIME* none = nullptr;
  return GetKeyFrames(&TIME_FORMAT_MEDIA_TIME, none, count);
}

STDMETHODIMP CLAVSplitter::GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT& count) {
  if (format && *format != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  std::vector<REFERENCE_TIME> frames;
  if (CLavOutputPin* video = PinOfKind(AVMEDIA_TYPE_VIDEO); video && m_demuxer)
    frames = m_demuxer->KeyFrames(video->Stream());
  if (frames.empty()) {
    if (!times) count = 0;
    return S_FALSE;
  }
  if (!times) {
    count = static_cast<UINT>(frames.size());
    return S_OK;
  }
  const UINT n = std::min<UINT>(count, static_cast<UINT>(frames.size()));
  std::copy(frames.begin(), frames.begin() + n, times);
  count = n;
  return S_OK;
}

// ------------------------------------------------------------------ IPropertyBag

STDMETHODIMP CLAVSplitter::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  CheckPointer(name, E_POINTER);
  CheckPointer(value, E_POINTER);
  CAutoLock lock(&m_lock);
  if (!m_demuxer) return E_FAIL;
  const std::string key = qmv::platform::WideToUtf8(name);
  std::wstring text;
  CLavOutputPin* video = PinOfKind(AVMEDIA_TYPE_VIDEO);
  if (key == "rotation") {
    if (!video) return E_FAIL;
    const int r = m_demuxer->Rotation(video->Stream());
    if (r == 0) return E_FAIL;
    text = std::to_wstring(r);
  } else if (key.rfind("replaygain_", 0) == 0) {
    text = m_demuxer->Metadata(key.c_str());
    if (text.empty()) {
      std::string upper = key;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
      text = m_demuxer->Metadata(upper.c_str());
    }
    if (text.empty())
      if (CLavOutputPin* audio = PinOfKind(AVMEDIA_TYPE_AUDIO))
        if (const char* tag = m_demuxer->TagOf(audio->Stream(), key.c_str())) text = Widen(tag);
  }
  if (text.empty()) return E_FAIL;
  VariantInit(value);
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocString(text.c_str());
  return value->bstrVal ? S_OK : E_OUTOFMEMORY;
}

// ------------------------------------------------------------------ source

CUnknown* WINAPI CLAVSplitterSource::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CLAVSplitterSource(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CLAVSplitterSource::CLAVSplitterSource(LPUNKNOWN unk, HRESULT* phr)
    : CLAVSplitter(unk, phr, CLSID_LAVSplitterSource, L"LAV Splitter Source") {}

STDMETHODIMP CLAVSplitterSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (riid == __uuidof(ILAVSplitterURLSource)) return GetInterface(static_cast<ILAVSplitterURLSource*>(this), ppv);
  return CLAVSplitter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CLAVSplitterSource::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  return LoadURL(fileName, nullptr, nullptr);
}

STDMETHODIMP CLAVSplitterSource::LoadURL(LPCOLESTR url, LPCOLESTR userAgent, LPCOLESTR referrer) {
  CheckPointer(url, E_POINTER);
  {
    CAutoLock lock(&m_lock);
    if (m_State != State_Stopped) return VFW_E_WRONG_STATE;
  }
  CloseDemuxer();
  auto demuxer = std::make_unique<Demuxer>();
  HRESULT hr = Demuxer::IsUrl(url) ? demuxer->OpenUrl(url, userAgent, referrer, Settings().networkAnalysisMs, Formats())
                                   : demuxer->OpenFile(url, Formats());
  if (FAILED(hr)) return hr;
  hr = CompleteOpen(std::move(demuxer));
  if (SUCCEEDED(hr)) m_fileName = url;
  return hr;
}

STDMETHODIMP CLAVSplitterSource::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) {
  CheckPointer(fileName, E_POINTER);
  *fileName = nullptr;
  if (mt) {
    std::memset(mt, 0, sizeof(*mt));
    mt->majortype = MEDIATYPE_Stream;
  }
  if (m_fileName.empty()) return S_OK;
  return CopyText(m_fileName, fileName);
}

}  // namespace qmv::lav
