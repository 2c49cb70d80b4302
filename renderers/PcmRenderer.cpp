// The renderer object, its state changes, the sample path and the drain.
#include "renderers/PcmRenderer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"
#include "renderers/FloatConversion.h"
#include "renderers/GapTrace.h"
#include "renderers/SamplePacking.h"

namespace quor {
namespace {

// Plays an audio stream by pushing each block to an ASIO driver or a WASAPI client as it arrives,
// and holds back the end-of-stream notice until the device has played out. SetMediaType fixes the
// input format and opens the device; DoRenderSample then checks and converts each block and hands
// it to one back end. WASAPI data passes through m_pending, where m_pendingOffset marks how far
// the device has got, so a write cut short can resume later. Run clears m_outputHeld; Pause, Stop,
// BeginFlush and errors set it, and the waiting loops here then return S_FALSE.
constexpr DWORD kNoProgressMs = 2000;

// The signed difference survives the wrap of the 32-bit tick count. With a start 500 ms before the
// wrap, the deadline is 1500; a plain comparison would call it passed at once, while here the
// difference is -2000 and turns positive at tick 1501.
bool PastDeadline(DWORD deadline) { return static_cast<LONG>(GetTickCount() - deadline) > 0; }

}  // namespace

CUnknown* WINAPI PcmRenderer::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* renderer = new (std::nothrow) PcmRenderer(outer, phr);
  // The nothrow new yields null instead of throwing across the COM boundary, so the failure has to
  // be reported through phr, which the caller may have left null.
  if (!renderer && phr) *phr = E_OUTOFMEMORY;
  return renderer;
}

PcmRenderer::PcmRenderer(LPUNKNOWN outer, HRESULT* phr)
    : CBaseRenderer(*g_rendererBuild.filterClsid, g_rendererBuild.filterName, outer, phr), m_audioControl(GetOwner()) {}

PcmRenderer::~PcmRenderer() { CloseDevice(); }

// Interfaces that the base class does not know are answered here first. IBasicAudio comes from the
// member m_audioControl, which was built with this filter's owner, and not from a base of this
// class.
STDMETHODIMP PcmRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(ISpecifyPropertyPages)) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  if (riid == __uuidof(QuorPlaybackStatus)) return GetInterface(static_cast<QuorPlaybackStatus*>(this), ppv);
  if (riid == __uuidof(IBasicAudio)) return m_audioControl.NonDelegatingQueryInterface(riid, ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// The array is allocated with CoTaskMemAlloc because by COM convention the caller frees it. On
// failure the count is set to 0 so that nobody walks a null array.
STDMETHODIMP PcmRenderer::GetPages(CAUUID* pPages) {
  CheckPointer(pPages, E_POINTER);
  pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pPages->pElems) {
    pPages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pPages->cElems = 1;
  pPages->pElems[0] = *g_rendererBuild.pageClsid;
  return S_OK;
}

// This is the same check that SetMediaType makes, with the outputs left out, so a type accepted
// here is judged by the same rule when it is set.
HRESULT PcmRenderer::CheckMediaType(const CMediaType* pmt) {
  return CheckRendererType(pmt, g_rendererBuild.lossy, nullptr, nullptr, nullptr);
}

HRESULT PcmRenderer::SetMediaType(const CMediaType* pmt) {
  WAVEFORMATEXTENSIBLE normalised{};
  bool floatInput = false;
  Transport transport = Transport::Pcm;
  HRESULT hr = CheckRendererType(pmt, g_rendererBuild.lossy, &normalised, &floatInput, &transport);
  if (FAILED(hr)) return hr;
  // The transport flags and the input format must be in place before OpenDevice, which reads them
  // to choose the back end, the volume control and whether a fall-back is allowed.
  m_isNativeDsd = transport == Transport::NativeDsd;
  m_isDoP = transport == Transport::DoP;
  if (g_rendererBuild.lossy) m_floatInput = floatInput;
  m_inputFormat = normalised;
  GapTraceEvent(Source(), "input.format", Self(), normalised.Format.nSamplesPerSec, normalised.Format.nChannels);
  GapTraceEvent(Source(), "input.transport", Self(), static_cast<uint64_t>(transport),
                normalised.Format.wBitsPerSample);
  // This is a provisional value: the WASAPI opens replace it with the rate they settle on, which
  // is 44100 in compatibility mode, while an ASIO open leaves the input rate standing.
  m_deviceRate = normalised.Format.nSamplesPerSec;
  hr = OpenDevice();
  GapTraceEvent(Source(), "device.open.result", Self(), static_cast<uint32_t>(hr), m_deviceRate);
  if (FAILED(hr)) {
    m_playbackError.exchange(hr);
    return hr;
  }
  return S_OK;
}

HRESULT PcmRenderer::BreakConnect() {
  CloseDevice();
  return CBaseRenderer::BreakConnect();
}

// ------------------------------------------------------------ state changes

HRESULT PcmRenderer::GraphCarriesVideo(bool* video) {
  *video = false;
  if (!m_pGraph) return E_UNEXPECTED;
  IEnumFilters* filters = nullptr;
  HRESULT hr = m_pGraph->EnumFilters(&filters);
  if (FAILED(hr)) return hr;
  IUnknown* self = nullptr;
  // COM promises equal pointers for one object only for IUnknown, so the lossless build compares
  // identities obtained this way.
  QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
  IBaseFilter* filter = nullptr;
  while (!*video && SUCCEEDED(hr) && filters->Next(1, &filter, nullptr) == S_OK) {
    bool isSelf = false;
    if (g_rendererBuild.lossy) {
      isSelf = filter == static_cast<IBaseFilter*>(this);
    } else {
      IUnknown* identity = nullptr;
      if (SUCCEEDED(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) {
        isSelf = identity == self;
        identity->Release();
      }
    }
    CLSID clsid{};
    const bool exempt =
        !g_rendererBuild.lossy && SUCCEEDED(filter->GetClassID(&clsid)) && clsid == CLSID_QuorLosslessDecoder;
    IEnumPins* pins = nullptr;
    if (!isSelf && SUCCEEDED(hr = filter->EnumPins(&pins))) {
      IPin* pin = nullptr;
      while (!*video && SUCCEEDED(hr) && pins->Next(1, &pin, nullptr) == S_OK) {
        AM_MEDIA_TYPE connection{};
        HRESULT connected = pin->ConnectionMediaType(&connection);
        if (SUCCEEDED(connected)) {
          *video = connection.majortype == MEDIATYPE_Video;
          // The structure lies on the stack, so just its format block is freed; the enumerated
          // types further down are heap structures and need DeleteMediaType.
          FreeMediaType(connection);
        } else if (connected != VFW_E_NOT_CONNECTED) {
          hr = connected;
        } else if (!exempt) {
          // The direction starts as input, so a pin that cannot tell its direction is passed over
          // instead of having its types enumerated.
          PIN_DIRECTION direction = PINDIR_INPUT;
          pin->QueryDirection(&direction);
          IEnumMediaTypes* types = nullptr;
          if (direction == PINDIR_OUTPUT && SUCCEEDED(hr = pin->EnumMediaTypes(&types))) {
            AM_MEDIA_TYPE* type = nullptr;
            int count = 0;
            while (!*video && types->Next(1, &type, nullptr) == S_OK) {
              *video = type->majortype == MEDIATYPE_Video;
              DeleteMediaType(type);
              // This bounds an enumerator that does not end: the 257th type stops the walk with an
              // error, and Run then refuses to start.
              if (++count > 256) {
                hr = E_UNEXPECTED;
                break;
              }
            }
            types->Release();
          }
        }
        pin->Release();
      }
      pins->Release();
    }
    filter->Release();
  }
  if (self) self->Release();
  filters->Release();
  return hr;
}

// Starts whatever data is already queued and then lets the base class run. Failures before that
// point go through ReportStreamingError, which holds the output again.
STDMETHODIMP PcmRenderer::Run(REFERENCE_TIME tStart) {
  GapTraceEvent(Source(), "renderer.run.begin", Self());
  GapTraceSpan span(Source(), "renderer.run.end", Self());
  bool video = false;
  HRESULT hr = GraphCarriesVideo(&video);
  if (FAILED(hr)) return ReportStreamingError(hr);
  // These renderers play audio-only graphs.
  if (video) return ReportStreamingError(VFW_E_TYPE_NOT_ACCEPTED);
  // The flag has to be clear before the base class starts streaming, since a write or drain that
  // finds it set gives up with S_FALSE.
  m_outputHeld.exchange(false);
  {
    // The devices are opened and closed under the filter lock (a format
    // change reopens them on the streaming thread).
    CAutoLock lock(&m_InterfaceLock);
    // After a pause the ASIO queue may still hold frames, and these start the driver here. With an
    // empty queue the driver is left alone.
    if (m_asio && m_asio->QueuedFrames() > 0) {
      hr = m_asio->Start();
      if (FAILED(hr)) return ReportStreamingError(hr);
    }
    if (m_audioClient && !m_clientStarted) {
      // Data left from before a pause starts the client at once; an empty
      // buffer waits for the first write.
      UINT32 padding = 0;
      hr = m_audioClient->GetCurrentPadding(&padding);
      if (SUCCEEDED(hr) && padding > 0) {
        hr = m_audioClient->Start();
        if (SUCCEEDED(hr)) {
          m_clientStarted = true;
          GapTraceEvent(Source(), "wasapi.started", Self(), m_deviceRate, m_bufferFrames);
        }
      }
      if (FAILED(hr)) return ReportStreamingError(hr);
    }
  }
  hr = CBaseRenderer::Run(tStart);
  if (FAILED(hr)) {
    // The flag was cleared on the expectation of running, so a failed start must set it again.
    m_outputHeld.exchange(true);
  } else {
    m_playbackState.exchange(2);
  }
  return hr;
}

STDMETHODIMP PcmRenderer::Pause() {
  m_outputHeld.exchange(true);
  // The base class changes state before the device is touched. Its result is kept, and the device
  // is stopped even when that result is a failure.
  HRESULT hr = CBaseRenderer::Pause();
  {
    CAutoLock lock(&m_InterfaceLock);
    if (m_asio && m_asio->Started()) {
      if (!m_asio->StopDriver()) return ReportStreamingError(E_FAIL);
    }
    if (m_audioClient) {
      // Queued data stays for the next run.
      m_audioClient->Stop();
      // With the flag cleared, the next Run looks at the padding again and restarts the client if
      // frames remain.
      m_clientStarted = false;
    }
  }
  if (SUCCEEDED(hr)) m_playbackState.exchange(1);
  return hr;
}

// Drops everything queued for WASAPI and forgets the stream's history. Both callers hold the
// interface lock and have already stopped the ASIO driver, if there is one.
void PcmRenderer::ResetDeviceStream() {
  if (m_audioClient) {
    // WASAPI refuses to reset a running client, so Stop has to come first.
    m_audioClient->Stop();
    m_audioClient->Reset();
  }
  m_clientStarted = false;
  m_pending.clear();
  m_resampler.Reset();
  m_pendingOffset = 0;
  // The value -1 means that either DoP marker may come next, as data after a stop or flush need
  // not continue the old alternation.
  m_expectedDopMarker = -1;
}

STDMETHODIMP PcmRenderer::Stop() {
  m_traceFirstSample.exchange(true);
  m_traceFirstSubmit.exchange(true);
  GapTraceEvent(Source(), "renderer.stop.begin", Self());
  GapTraceSpan span(Source(), "renderer.stop.end", Self());
  m_outputHeld.exchange(true);
  HRESULT hr = CBaseRenderer::Stop();
  {
    CAutoLock lock(&m_InterfaceLock);
    if (m_asio) {
      HRESULT stopped = m_asio->Stop();
      // This return skips the reset and the change of m_playbackState, so the status does not
      // report stopped for a driver that failed to stop.
      if (FAILED(stopped)) return ReportStreamingError(stopped);
    }
    ResetDeviceStream();
  }
  if (SUCCEEDED(hr)) m_playbackState.exchange(0);
  return hr;
}

// Discards queued audio as Stop does but leaves m_playbackState alone, because a flush does not
// change the filter's state.
HRESULT PcmRenderer::BeginFlush() {
  m_traceFirstSample.exchange(true);
  m_traceFirstSubmit.exchange(true);
  m_outputHeld.exchange(true);
  HRESULT hr = CBaseRenderer::BeginFlush();
  CAutoLock lock(&m_InterfaceLock);
  if (m_asio) {
    HRESULT stopped = m_asio->Stop();
    if (FAILED(stopped)) return ReportStreamingError(stopped);
  }
  ResetDeviceStream();
  return hr;
}

HRESULT PcmRenderer::EndFlush() {
  // A flush that ends while paused or stopped leaves the output held, and the next Run releases
  // it.
  HRESULT hr = CBaseRenderer::EndFlush();
  // A flush while running (an upstream filter seeking on its own, with no Run
  // to follow) must let the output go again, or nothing would ever play.
  m_outputHeld.exchange(m_State != State_Running);
  return hr;
}

// ------------------------------------------------------------ sample path

HRESULT PcmRenderer::ReportStreamingError(HRESULT hr) {
  GapTraceEvent(Source(), "renderer.error", Self(), static_cast<uint32_t>(hr));
  m_playbackError.exchange(hr);
  m_outputHeld.exchange(true);
  if (m_audioClient) m_audioClient->Stop();
  // A driver that refuses to stop stays marked as started.
  if (m_asio && m_asio->Started()) m_asio->StopDriver();
  m_clientStarted = false;
  NotifyEvent(EC_ERRORABORT, hr, 0);
  return hr;
}

// Takes one block through its checks and conversion to the active back end. A block that fails a
// check here is rejected whole, before any of it reaches the device.
HRESULT PcmRenderer::DoRenderSample(IMediaSample* sample) {
  // The enabled test comes first so that the one-shot flag is not used up while tracing is off.
  if (GapTraceEnabled() && m_traceFirstSample.exchange(false)) {
    REFERENCE_TIME start = -1, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) start = -1;
    GapTraceEvent(Source(), "sample.first", Self(), static_cast<uint64_t>(start),
                  static_cast<uint64_t>(sample->GetActualDataLength()));
  }
  // A WASAPI client without its render client does not count as an open device, because there
  // would be nothing to write through.
  if (!m_asio && !(m_audioClient && m_renderClient)) return ReportStreamingError(E_UNEXPECTED);
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return ReportStreamingError(hr);
  AM_MEDIA_TYPE* announced = nullptr;
  // S_OK means that the sample carries a new type, which the receiver must free; an unchanged type
  // gives S_FALSE.
  if (sample->GetMediaType(&announced) == S_OK && announced) {
    if (!g_rendererBuild.lossy) {
      DeleteMediaType(announced);
      return ReportStreamingError(VFW_E_INVALIDMEDIATYPE);
    }
    // The lossy build follows a format change within the stream.
    CMediaType type(*announced);
    DeleteMediaType(announced);
    // This reopens the device and replaces m_inputFormat, so the block size and DoP checks below
    // apply the new format to this same sample.
    hr = SetMediaType(&type);
    if (FAILED(hr)) return ReportStreamingError(hr);
  }
  const long length = sample->GetActualDataLength();
  const WORD blockAlign = m_inputFormat.Format.nBlockAlign;
  // The zero test precedes the modulo to avoid a division by zero. With 6-byte frames, 996 bytes
  // pass, while 1000 leave a remainder of 4 and are rejected.
  if (length < 0 || blockAlign == 0 || length % blockAlign != 0 || length > sample->GetSize()) {
    return ReportStreamingError(VFW_E_INVALIDMEDIATYPE);
  }
  const uint8_t* bytes = data;
  size_t size = static_cast<size_t>(length);
  // The buffers used below may throw when they grow. The handlers turn that into an HRESULT, so no
  // exception passes through the base class to the upstream filter.
  try {
    if (g_rendererBuild.lossy && m_floatInput) {
      // In compatibility mode the samples keep 32 bits, since the resampler reduces them to the
      // device's width; otherwise they are converted straight to the device's valid bits. Each
      // 4-byte float becomes a 4-byte integer, so size stays right.
      const int precision = m_compatibilityMode ? 32 : m_deviceFormat.Samples.wValidBitsPerSample;
      ConvertFloatSamples(m_ditherState, reinterpret_cast<const float*>(data), size / 4, precision, m_floatBuffer);
      bytes = reinterpret_cast<const uint8_t*>(m_floatBuffer.data());
    }
    if (m_isDoP) {
      if (sample->IsDiscontinuity() == S_OK) m_expectedDopMarker = -1;
      // A step covers one stereo frame of two 3-byte samples, each with its marker in the top
      // byte. Both channels must carry the same marker, and it must alternate from frame to frame
      // and across blocks: after 0x05 only 0xFA is accepted, unless a discontinuity has cleared
      // the expectation.
      for (size_t at = 0; at < size; at += 6) {
        const uint8_t marker = bytes[at + 2];
        if ((marker != 0x05 && marker != 0xFA) || bytes[at + 5] != marker ||
            (m_expectedDopMarker != -1 && marker != m_expectedDopMarker)) {
          return ReportStreamingError(VFW_E_INVALIDMEDIATYPE);
        }
        m_expectedDopMarker = marker == 0x05 ? 0xFA : 0x05;
      }
    }
    if (m_asio) return RenderToAsio(bytes, size);
    return RenderToWasapi(bytes, size, sample->IsDiscontinuity() == S_OK);
  } catch (const std::bad_alloc&) {
    return ReportStreamingError(E_OUTOFMEMORY);
  } catch (const std::exception&) {
    return ReportStreamingError(E_FAIL);
  }
}

HRESULT PcmRenderer::RenderToAsio(const uint8_t* data, size_t bytes) {
  const unsigned container = m_inputFormat.Format.wBitsPerSample / 8;
  // PCM with fewer valid bits than its container has the unused bits at the bottom, such as the
  // low 4 of a 20-bit sample in 24 bits. Set bits there contradict the declared format. Native DSD
  // has no such padding.
  if (!m_isNativeDsd && !PaddingBitsAreZero(data, bytes, container, m_inputFormat.Samples.wValidBitsPerSample)) {
    return ReportStreamingError(VFW_E_INVALIDMEDIATYPE);
  }
  // IBasicAudio counts volume down from 0, which is full level, so at 0 and 0 the block goes to
  // the driver without being copied or scaled.
  if (m_audioControl.Enabled() && !m_isNativeDsd && (m_audioControl.Volume() != 0 || m_audioControl.Balance() != 0)) {
    // The scaling works in place, so it is done on a copy and the upstream filter's buffer stays
    // as it was.
    m_volumeCopy.assign(data, data + bytes);
    ApplyVolume(m_volumeCopy.data(), bytes, container, m_inputFormat.Samples.wValidBitsPerSample,
                m_inputFormat.Format.nChannels, m_audioControl.Volume(), m_audioControl.Balance());
    data = m_volumeCopy.data();
  }
  const bool traceSubmit = GapTraceEnabled() && m_traceFirstSubmit.exchange(false);
  if (traceSubmit)
    GapTraceEvent(Source(), "asio.first_submit.begin", Self(), bytes, m_inputFormat.Format.nSamplesPerSec);
  HRESULT hr = m_asio->Submit(data, bytes, m_outputHeld);
  if (traceSubmit) GapTraceEvent(Source(), "asio.first_submit.end", Self(), static_cast<uint32_t>(hr), bytes);
  if (FAILED(hr)) return ReportStreamingError(hr);
  return hr;
}

// Scales m_pending from the byte offset on, so callers pass the size from before they appended and
// no sample is scaled twice. DoP is left alone because scaling would destroy its markers and DSD
// bits.
void PcmRenderer::ApplyDeviceVolume(size_t from) {
  if (m_isDoP || from >= m_pending.size()) return;
  const bool enabled = m_audioControl.Enabled();
  ApplyVolume(m_pending.data() + from, m_pending.size() - from, m_deviceFormat.Format.wBitsPerSample / 8,
              m_deviceFormat.Samples.wValidBitsPerSample, m_deviceFormat.Format.nChannels,
              enabled ? m_audioControl.Volume() : 0, enabled ? m_audioControl.Balance() : 0);
}

HRESULT PcmRenderer::RenderToWasapi(const uint8_t* data, size_t bytes, bool discontinuity) {
  const unsigned inBytes = m_inputFormat.Format.wBitsPerSample / 8;
  const unsigned validBits = m_inputFormat.Samples.wValidBitsPerSample;
  // Padding matters when the device declares more valid bits than the input, as with 20-bit input
  // on a 24-bit device: the unused bits would then count as signal.
  if (!m_compatibilityMode && m_deviceFormat.Samples.wValidBitsPerSample > validBits &&
      !PaddingBitsAreZero(data, bytes, inBytes, validBits)) {
    return ReportStreamingError(VFW_E_INVALIDMEDIATYPE);
  }
  // What the device has taken goes; the rest stays in front of the new data.
  m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(m_pendingOffset));
  m_pendingOffset = 0;
  const size_t before = m_pending.size();
  if (m_compatibilityMode) {
    // After a break, the resampler's history belongs to audio that does not adjoin this block.
    if (discontinuity) m_resampler.Reset();
    m_resampler.Process(data, bytes, m_pending);
  } else if (!PackSamples(data, bytes, inBytes, m_deviceFormat.Format.wBitsPerSample / 8, m_pending)) {
    return ReportStreamingError(VFW_E_INVALIDMEDIATYPE);
  }
  ApplyDeviceVolume(before);
  return WritePendingToDevice();
}

// Copies pending frames into whatever room the device has, sleeping while it is full. S_OK means
// that m_pending is used up, S_FALSE that the output was held and the rest is still there.
HRESULT PcmRenderer::WritePendingToDevice() {
  const UINT32 blockAlign = m_deviceFormat.Format.nBlockAlign;
  if (m_pendingOffset >= m_pending.size() || blockAlign == 0) {
    m_pending.clear();
    m_pendingOffset = 0;
    return S_OK;
  }
  // The limit runs from the last progress, not from the start, so a long block may take more than
  // two seconds as long as the device keeps taking frames.
  DWORD deadline = GetTickCount() + kNoProgressMs;
  for (;;) {
    if (m_outputHeld.load()) return S_FALSE;
    UINT32 padding = 0;
    HRESULT hr = m_audioClient->GetCurrentPadding(&padding);
    if (FAILED(hr)) return ReportStreamingError(hr);
    // The unsigned subtraction below would wrap to a huge number if the padding exceeded the
    // buffer.
    if (padding > m_bufferFrames) return ReportStreamingError(E_UNEXPECTED);
    const UINT32 unwritten = static_cast<UINT32>((m_pending.size() - m_pendingOffset) / blockAlign);
    // With a buffer of 2205 frames, 2000 of them filled and 1000 waiting, 205 are written now and
    // 795 remain for later passes.
    const UINT32 n = std::min(unwritten, m_bufferFrames - padding);
    if (n > 0) {
      BYTE* buffer = nullptr;
      hr = m_renderClient->GetBuffer(n, &buffer);
      if (FAILED(hr)) return ReportStreamingError(hr);
      std::memcpy(buffer, m_pending.data() + m_pendingOffset, static_cast<size_t>(n) * blockAlign);
      hr = m_renderClient->ReleaseBuffer(n, 0);
      if (FAILED(hr)) return ReportStreamingError(hr);
      if (GapTraceEnabled() && m_traceFirstSubmit.exchange(false)) {
        GapTraceEvent(Source(), "wasapi.first_submit", Self(), padding, n);
      }
      m_pendingOffset += static_cast<size_t>(n) * blockAlign;
      deadline = GetTickCount() + kNoProgressMs;
      // The client starts after the first frames are in its buffer, so it does not begin by
      // playing an empty one.
      if (!m_clientStarted) {
        hr = m_audioClient->Start();
        if (FAILED(hr)) return ReportStreamingError(hr);
        m_clientStarted = true;
        GapTraceEvent(Source(), "wasapi.started", Self(), m_deviceRate, m_bufferFrames);
      }
    } else {
      if (PastDeadline(deadline)) return ReportStreamingError(HRESULT_FROM_WIN32(ERROR_TIMEOUT));
      Sleep(1);
    }
    // A remainder shorter than one frame could never be written, so it ends the loop and is
    // dropped.
    if (m_pendingOffset + blockAlign > m_pending.size()) {
      m_pending.clear();
      m_pendingOffset = 0;
      return S_OK;
    }
  }
}

// ------------------------------------------------------------ end of stream

HRESULT PcmRenderer::EndOfStream() {
  GapTraceEvent(Source(), "input.eos", Self());
  return CBaseRenderer::EndOfStream();
}

// Fills the given number of frames with silence. The caller must know that this much room is free.
HRESULT PcmRenderer::QueueSilenceTail(UINT32 frames) {
  BYTE* buffer = nullptr;
  HRESULT hr = m_renderClient->GetBuffer(frames, &buffer);
  if (FAILED(hr)) return hr;
  // The flag makes WASAPI treat the buffer as silence, so its contents need not be written.
  if (!m_isDoP) return m_renderClient->ReleaseBuffer(frames, AUDCLNT_BUFFERFLAGS_SILENT);
  // DoP silence: the DSD idle pattern with markers that go on alternating.
  const bool wide = m_deviceFormat.Format.wBitsPerSample == 32;
  const size_t sampleBytes = wide ? 4 : 3;
  int marker = m_expectedDopMarker == -1 ? 0x05 : m_expectedDopMarker;
  for (UINT32 f = 0; f < frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      BYTE* sample = buffer + (static_cast<size_t>(f) * 2 + c) * sampleBytes;
      // In a 32-bit container the 24 DoP bits occupy the upper three bytes, so the lowest byte is
      // zero and the pointer moves past it.
      if (wide) *sample++ = 0;
      sample[0] = 0x96;
      sample[1] = 0x96;
      sample[2] = static_cast<BYTE>(marker);
    }
    marker = marker == 0x05 ? 0xFA : 0x05;
  }
  hr = m_renderClient->ReleaseBuffer(frames, 0);
  // The alternation advances only once the device has accepted the frames.
  if (SUCCEEDED(hr)) m_expectedDopMarker = marker;
  return hr;
}

// Drains the active back end and then signals completion. S_FALSE from a held output leaves the
// end undelivered, so a later call can drain again.
HRESULT PcmRenderer::SendEndOfStream() {
  {
    CAutoLock lock(&m_RendererLock);
    // These tests cover an end that has not arrived, a stopped stream, a notice already given and
    // a sample still waiting to be rendered. The lock is released before the waits below.
    if (!m_bEOS || !m_bStreaming || m_bEOSDelivered || m_pMediaSample) return S_OK;
  }
  if (m_outputHeld.load()) return S_FALSE;
  GapTraceEvent(Source(), "drain.begin", Self());
  GapTraceSpan drainSpan(Source(), "drain.end", Self());
  if (m_asio) {
    GapTraceEvent(Source(), "asio.drain.begin", Self());
    GapTraceSpan asioSpan(Source(), "asio.drain.end", Self());
    HRESULT hr = m_asio->WaitDrained(m_outputHeld);
    if (FAILED(hr)) return ReportStreamingError(hr);
    if (hr != S_OK) return hr;
  } else if (m_audioClient && m_renderClient) {
    if (m_compatibilityMode && m_resampler.SourceRate() != m_resampler.TargetRate()) {
      m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(m_pendingOffset));
      m_pendingOffset = 0;
      const size_t before = m_pending.size();
      // The resampler still holds the last input when the rates differ. Its output joins m_pending
      // and is scaled like the rest before the final write.
      m_resampler.Flush(m_pending, true);
      ApplyDeviceVolume(before);
    }
    HRESULT hr = WritePendingToDevice();
    if (hr != S_OK) return hr;
    // Wait for the buffer to play out, with a silence tail behind the music so
    // that its last frames leave the device before it runs dry.
    const DWORD deadline = GetTickCount() + kNoProgressMs;
    UINT32 tail = 0;
    for (;;) {
      if (m_outputHeld.load()) return S_FALSE;
      UINT32 padding = 0;
      hr = m_audioClient->GetCurrentPadding(&padding);
      if (FAILED(hr)) return ReportStreamingError(hr);
      if (padding > m_bufferFrames) return ReportStreamingError(E_UNEXPECTED);
      // The tail lies behind the music, so the music is gone once no more than the tail remains.
      // With 1000 of 2205 frames filled, 1205 silent ones are added, and the wait ends when the
      // padding falls to 1205.
      if (padding == 0 || (tail > 0 && padding <= tail)) break;
      const UINT32 free = m_bufferFrames - padding;
      // The tail is queued once, when at least half the buffer is free. The lower limit of 1
      // prevents a request for zero frames with a tiny buffer.
      if (tail == 0 && !m_isNativeDsd && free >= std::max<UINT32>(1, m_bufferFrames / 2)) {
        hr = QueueSilenceTail(free);
        if (FAILED(hr)) return ReportStreamingError(hr);
        tail = free;
        GapTraceEvent(Source(), "tail.queued", Self(), tail, padding);
      }
      if (PastDeadline(deadline)) return ReportStreamingError(HRESULT_FROM_WIN32(ERROR_TIMEOUT));
      Sleep(1);
    }
  }
  // A state change may have come just as the drain ended, and the graph must not then be told that
  // the stream completed.
  if (m_outputHeld.load()) return S_FALSE;
  GapTraceEvent(Source(), "music.drained", Self());
  GapTraceEvent(Source(), "eos.notify.begin", Self());
  GapTraceSpan notifySpan(Source(), "eos.notify.end", Self());
  return NotifyEndOfStream();
}

}  // namespace quor
