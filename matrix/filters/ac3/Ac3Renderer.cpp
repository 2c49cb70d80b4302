/*
 * Takes 5.1 float PCM from a DirectShow graph, encodes it to AC-3 and plays it as IEC 61937 bursts
 * through a WASAPI endpoint opened in exclusive mode. A sample goes from DoRenderSample through
 * the resampler into 1536-sample encoder frames, and each finished packet is wrapped and written
 * by RenderBurst, which waits for room. The codec lock covers the encoder and is held during that
 * wait, so state changes raise m_drop before asking for the lock; otherwise they would block
 * behind the streaming thread. Flush, stop and resume rebuild the encoder so that no old audio is
 * left in it.
 */
#include "matrix/filters/ac3/Ac3Renderer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include "matrix/filters/common/MatrixLog.h"
#include "matrix/filters/common/MatrixSettings.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/com/objbase.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/process/processenv.h"
#include "platform/threads/synchapi.h"

namespace qmv::matrix {

namespace {

constexpr DWORD kEndpointRate = 48000;
constexpr UINT32 kFrameSamples = 1536;
constexpr UINT32 kChunkFrames = 1024;
// Must hold what one chunk turns into: 1024 frames at 44100 Hz become about 1115 at 48000 Hz, with
// room left for samples the resampler held back.
constexpr UINT32 kPlanarSamples = 2048;
// Front left, right and centre, LFE and the two side speakers, which matches the "5.1(side)"
// layout given to the encoder and resampler.
constexpr DWORD kInputChannelMask = 0x60F;
constexpr REFERENCE_TIME kBufferDuration = 640000;  // 64 ms: room for one 32 ms burst and the next
constexpr const char* kLayout = "5.1(side)";

}  // namespace

void WriteAc3RendererLog(const std::wstring& message) {
  quormatrix::AppendMatrixLogWide(quormatrix::kAc3RendererLogFile, quormatrix::kAc3RendererLogFolderBound,
                                  L"pid=" + std::to_wstring(GetCurrentProcessId()) + L" " + message + L"\r\n");
}

// Describes the compressed stream in the shape of its carrier, 16-bit stereo at 48000 Hz: 4 bytes
// a frame and 192000 bytes a second. The subformat is what tells the device that the payload is
// Dolby Digital and not PCM. cbSize counts the 22 bytes that follow the basic WAVEFORMATEX.
WAVEFORMATEXTENSIBLE Ac3EndpointFormat() {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = 2;
  f.Format.nSamplesPerSec = kEndpointRate;
  f.Format.nAvgBytesPerSec = kEndpointRate * 4;
  f.Format.nBlockAlign = 4;
  f.Format.wBitsPerSample = 16;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = 16;
  f.dwChannelMask = 0x3;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
  return f;
}

// ------------------------------------------------------------ input pin

namespace {

// The renderer's pin: a flush must stop a streaming thread that waits for
// endpoint space before the pin takes the filter lock that thread holds, and
// the end of the stream drains the encoder before completion is reported.
class Ac3InputPin : public CRendererInputPin {
 public:
  Ac3InputPin(Ac3Renderer* renderer, HRESULT* phr) : CRendererInputPin(renderer, phr, L"In"), m_ac3(renderer) {}

  STDMETHODIMP BeginFlush() override {
    m_ac3->RaiseDrop();
    return CRendererInputPin::BeginFlush();
  }

  STDMETHODIMP EndOfStream() override {
    {
      // The interface lock covers only the state check. The drain can last over a second, and a
      // stop or flush must be able to get in meanwhile.
      CAutoLock lock(m_ac3->GetInterfaceLock());
      HRESULT hr = CheckStreaming();
      if (hr != S_OK) return hr;
    }
    m_ac3->DrainAtEndOfStream();
    return CRendererInputPin::EndOfStream();
  }

 private:
  Ac3Renderer* m_ac3;
};

}  // namespace

// ------------------------------------------------------------ filter

CUnknown* WINAPI Ac3Renderer::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) Ac3Renderer(outer, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

Ac3Renderer::Ac3Renderer(LPUNKNOWN outer, HRESULT* phr)
    : CBaseRenderer(CLSID_QuorMatrixAc3Renderer, nullptr, outer, phr) {
  // m_planar holds the six plane pointers in the form swr_convert expects. They point into the
  // vectors, so resizing one of those would leave its pointer dangling.
  for (int ch = 0; ch < 6; ++ch) {
    m_planarStore[ch].assign(kPlanarSamples, 0.0f);
    m_planar[ch] = m_planarStore[ch].data();
  }
}

Ac3Renderer::~Ac3Renderer() {
  // Raised before the close calls take the codec lock, so that a thread waiting for endpoint space
  // gives up and releases it.
  m_drop = true;
  CloseEndpoint();
  CloseEncoder();
}

// Creates the pin on first request, so that the graph gets Ac3InputPin with its flush and
// end-of-stream handling in place of the base class's own pin. Any index but 0 yields null, as
// does a failed construction.
CBasePin* Ac3Renderer::GetPin(int n) {
  CAutoLock lock(&m_InterfaceLock);
  if (n != 0) return nullptr;
  if (!m_pInputPin) {
    HRESULT hr = S_OK;
    m_pInputPin = new (std::nothrow) Ac3InputPin(this, &hr);
    if (m_pInputPin && FAILED(hr)) {
      delete m_pInputPin;
      m_pInputPin = nullptr;
    }
  }
  return m_pInputPin;
}

// Accepts a single layout, 32-bit float in six channels at 44100 or 48000 Hz, and checks that the
// derived fields agree: 24 bytes a frame, and 1058400 bytes a second at 44100 Hz. The sample path
// relies on this when it divides lengths by 24 and reads the data as floats.
HRESULT Ac3Renderer::CheckMediaType(const CMediaType* type) {
  // The size check has to come before the copy below, which reads a full WAVEFORMATEXTENSIBLE.
  if (!type || type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat ||
      type->cbFormat < sizeof(WAVEFORMATEXTENSIBLE))
    return VFW_E_TYPE_NOT_ACCEPTED;
  WAVEFORMATEXTENSIBLE f{};
  std::memcpy(&f, type->pbFormat, sizeof(f));
  DWORD rate = f.Format.nSamplesPerSec;
  bool ok = f.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && f.Format.cbSize >= 22 && f.Format.nChannels == 6 &&
            f.Format.wBitsPerSample == 32 && f.Samples.wValidBitsPerSample == 32 && f.Format.nBlockAlign == 24 &&
            f.dwChannelMask == kInputChannelMask && f.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT &&
            (rate == 44100 || rate == 48000) && f.Format.nAvgBytesPerSec == rate * 24;
  return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT Ac3Renderer::SetMediaType(const CMediaType* type) {
  HRESULT hr = CheckMediaType(type);
  if (FAILED(hr)) return hr;
  std::memcpy(&m_inputFormat, type->pbFormat, sizeof(m_inputFormat));
  // Has to be set before OpenEncoder, which configures the resampler from it.
  m_inputRate = m_inputFormat.Format.nSamplesPerSec;
  hr = OpenEncoder();
  if (FAILED(hr)) return hr;
  // Opening the device here makes the connection itself fail when the endpoint is unset or refuses
  // the format, instead of playback failing later.
  hr = OpenEndpoint();
  if (FAILED(hr)) {
    CloseEncoder();
    CloseEndpoint();
    return hr;
  }
  WriteAc3RendererLog(L"OPEN 5.1 float PCM -> AC-3 -> IEC61937; experimental renderer");
  return S_OK;
}

HRESULT Ac3Renderer::BreakConnect() {
  m_drop = true;
  CloseEndpoint();
  CloseEncoder();
  return CBaseRenderer::BreakConnect();
}

void Ac3Renderer::StopAndResetClient() {
  // Not while an end-of-stream drain is between GetBuffer and ReleaseBuffer.
  CAutoLock lock(&m_codecLock);
  if (m_client) {
    // WASAPI resets only a stopped stream, so Stop comes first. Reset then discards the bursts
    // still queued.
    m_client->Stop();
    m_client->Reset();
  }
  m_started = false;
}

void Ac3Renderer::RecreateEncoder() {
  // Without an accepted media type there is nothing to rebuild. If reopening fails, the encoder
  // stays null and the next sample reports the error through DoRenderSample.
  if (m_inputRate) OpenEncoder();
}

HRESULT Ac3Renderer::BeginFlush() {
  m_drop = true;
  // The flush itself clears the endpoint and the encoder, so a later Run has no stale audio to
  // remove.
  m_resumePending = false;
  HRESULT hr = CBaseRenderer::BeginFlush();
  StopAndResetClient();
  // The partly filled frame and the encoder's delay line belong to the
  // audio being flushed.
  RecreateEncoder();
  return hr;
}

HRESULT Ac3Renderer::EndFlush() {
  HRESULT hr = CBaseRenderer::EndFlush();
  // Only a running graph goes back to writing at once; otherwise the flag stays up until Run
  // lowers it.
  m_drop = m_State != State_Running;
  return hr;
}

STDMETHODIMP Ac3Renderer::Stop() {
  m_drop = true;
  m_resumePending = false;
  HRESULT hr = CBaseRenderer::Stop();
  StopAndResetClient();
  RecreateEncoder();
  return hr;
}

STDMETHODIMP Ac3Renderer::Pause() {
  // Read before the base class changes m_State. Only a pause from running can leave bursts queued,
  // so only that case asks Run for a reset.
  bool wasRunning = m_State == State_Running;
  m_drop = true;
  HRESULT hr = CBaseRenderer::Pause();
  {
    CAutoLock lock(&m_codecLock);
    if (m_client) m_client->Stop();
    m_started = false;
  }
  if (SUCCEEDED(hr) && wasRunning) {
    m_resumePending = true;
    WriteAc3RendererLog(L"PAUSE: queued AC-3 will be cleared on resume");
  }
  return hr;
}

STDMETHODIMP Ac3Renderer::Run(REFERENCE_TIME start) {
  if (m_resumePending) {
    // Bursts queued before the pause would play stale audio: start from the
    // next burst with a clean endpoint and encoder.
    CAutoLock lock(&m_codecLock);
    if (m_client) {
      HRESULT hr = m_client->Stop();
      if (FAILED(hr)) {
        WriteAc3RendererLog(L"RESUME: WASAPI Stop failed");
        m_resumePending = false;
        return FailAndStop(hr);
      }
      hr = m_client->Reset();
      if (FAILED(hr)) {
        WriteAc3RendererLog(L"RESUME: WASAPI Reset failed");
        m_resumePending = false;
        return FailAndStop(hr);
      }
    }
    m_started = false;
    HRESULT hr = OpenEncoder();
    if (FAILED(hr)) {
      WriteAc3RendererLog(L"RESUME: encoder reset failed");
      m_resumePending = false;
      return FailAndStop(hr);
    }
    WriteAc3RendererLog(L"RESUME: WASAPI queue and AC-3 encoder reset; awaiting next burst");
    m_resumePending = false;
  }
  // Lowered before the base class starts streaming, since a sample released by that call would
  // otherwise find the flag up and be dropped.
  m_drop = false;
  HRESULT hr = CBaseRenderer::Run(start);
  if (FAILED(hr)) m_drop = true;
  return hr;
}

// ------------------------------------------------------------ encoder

void Ac3Renderer::CloseEncoder() {
  CAutoLock lock(&m_codecLock);
  if (m_packet) av_packet_free(&m_packet);
  if (m_frame) av_frame_free(&m_frame);
  if (m_encoder) avcodec_free_context(&m_encoder);
  if (m_resampler) swr_free(&m_resampler);
  m_fill = 0;
  m_samplesQueued = 0;
}

// Builds encoder, frame, packet and resampler anew, and on failure leaves all of them closed. It
// takes the codec lock again inside CloseEncoder, so that lock has to be recursive. The bitrate is
// read on each call, so a changed setting takes effect at the next flush, stop or resume.
HRESULT Ac3Renderer::OpenEncoder() {
  CAutoLock lock(&m_codecLock);
  CloseEncoder();
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AC3);
  if (!codec) return E_FAIL;
  m_encoder = avcodec_alloc_context3(codec);
  if (!m_encoder) return E_OUTOFMEMORY;

  m_bitrateKbps = static_cast<DWORD>(
      qmv::contract::ReadNumber(qmv::contract::matrix::kPath, qmv::contract::matrix::kAc3BitrateKbps));
  m_encoder->bit_rate = static_cast<int64_t>(m_bitrateKbps) * 1000;
  m_encoder->sample_rate = kEndpointRate;
  m_encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_encoder->time_base = AVRational{1, static_cast<int>(kEndpointRate)};
  if (av_channel_layout_from_string(&m_encoder->ch_layout, kLayout) < 0 ||
      avcodec_open2(m_encoder, codec, nullptr) < 0) {
    CloseEncoder();
    return E_FAIL;
  }

  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  if (!m_frame || !m_packet) {
    CloseEncoder();
    return E_OUTOFMEMORY;
  }
  m_frame->format = m_encoder->sample_fmt;
  m_frame->sample_rate = m_encoder->sample_rate;
  // Format, layout and sample count must be set before av_frame_get_buffer, which sizes the planes
  // from them.
  m_frame->nb_samples = kFrameSamples;
  if (av_channel_layout_copy(&m_frame->ch_layout, &m_encoder->ch_layout) < 0 || av_frame_get_buffer(m_frame, 0) < 0) {
    CloseEncoder();
    return E_OUTOFMEMORY;
  }

  AVChannelLayout layout{};
  av_channel_layout_from_string(&layout, kLayout);
  // Both sides use the same layout, so the resampler only separates the interleaved channels and
  // converts the rate. An input rate of 0 falls back to 48000.
  int result = swr_alloc_set_opts2(&m_resampler, &layout, AV_SAMPLE_FMT_FLTP, kEndpointRate, &layout, AV_SAMPLE_FMT_FLT,
                                   static_cast<int>(m_inputRate ? m_inputRate : kEndpointRate), 0, nullptr);
  av_channel_layout_uninit(&layout);
  if (result < 0 || !m_resampler || swr_init(m_resampler) < 0) {
    CloseEncoder();
    return E_FAIL;
  }
  return S_OK;
}

// Sends one frame, or null to start draining, then collects packets until the encoder wants more
// input or has ended. S_FALSE means output was dropped: the remaining packets are still taken out,
// but no longer rendered.
HRESULT Ac3Renderer::EncodeFrame(AVFrame* frame) {
  if (frame) frame->pts = AV_NOPTS_VALUE;
  if (avcodec_send_frame(m_encoder, frame) < 0) return E_FAIL;
  HRESULT result = S_OK;
  for (;;) {
    int got = avcodec_receive_packet(m_encoder, m_packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
    if (got < 0) return E_FAIL;
    HRESULT hr = result == S_OK ? RenderBurst(m_packet->data, static_cast<size_t>(m_packet->size)) : S_FALSE;
    av_packet_unref(m_packet);
    if (FAILED(hr)) return hr;
    if (hr == S_FALSE) result = S_FALSE;
  }
  return result;
}

// Spreads planar samples over fixed encoder frames and keeps the remainder for the next call. With
// m_fill at 1000 and 1115 new samples, 536 complete the current frame, which is encoded, and 579
// start the next one.
HRESULT Ac3Renderer::FillEncoderFrame(UINT32 count) {
  UINT32 taken = 0;
  while (taken < count) {
    // The encoder may still hold a reference to the buffer sent last, so a new frame first makes
    // sure it has its own.
    if (m_fill == 0 && av_frame_make_writable(m_frame) < 0) return E_FAIL;
    UINT32 n = std::min(count - taken, kFrameSamples - m_fill);
    for (int ch = 0; ch < 6; ++ch) {
      auto* plane = reinterpret_cast<float*>(m_frame->extended_data[ch]);
      std::memcpy(plane + m_fill, m_planar[ch] + taken, n * sizeof(float));
    }
    m_fill += n;
    taken += n;
    m_samplesQueued += n;
    if (m_fill == kFrameSamples) {
      m_fill = 0;
      HRESULT hr = EncodeFrame(m_frame);
      if (hr != S_OK) return hr;
    }
  }
  return S_OK;
}

// Holds the codec lock for the whole call, including any wait for endpoint space. S_FALSE from a
// dropped burst ends the call early and leaves the rest of the sample unused.
HRESULT Ac3Renderer::EncodeAndRender(const float* frames, UINT32 count) {
  CAutoLock lock(&m_codecLock);
  if (!m_encoder || !m_resampler) return E_UNEXPECTED;
  UINT32 done = 0;
  while (done < count) {
    UINT32 chunk = std::min(kChunkFrames, count - done);
    const auto* in = reinterpret_cast<const uint8_t*>(frames + static_cast<size_t>(done) * 6);
    int got =
        swr_convert(m_resampler, reinterpret_cast<uint8_t**>(m_planar), kPlanarSamples, &in, static_cast<int>(chunk));
    if (got < 0) return E_FAIL;
    HRESULT hr = FillEncoderFrame(static_cast<UINT32>(got));
    if (hr != S_OK) return hr;
    done += chunk;
  }
  return S_OK;
}

HRESULT Ac3Renderer::DrainAtEndOfStream() {
  // Held throughout: this runs outside the filter lock, and a stop, flush or
  // disconnection must not pull the encoder or the client away meanwhile
  // (they raise the drop flag first, so the wait below ends at once).
  CAutoLock lock(&m_codecLock);
  {
    if (!m_encoder || !m_resampler) return S_FALSE;
    // The resampler holds back its filter delay until told the input ended.
    for (;;) {
      int got = swr_convert(m_resampler, reinterpret_cast<uint8_t**>(m_planar), kPlanarSamples, nullptr, 0);
      if (got < 0) return FailAndStop(E_FAIL);
      if (got == 0) break;
      HRESULT hr = FillEncoderFrame(static_cast<UINT32>(got));
      if (FAILED(hr)) return FailAndStop(hr);
      if (hr == S_FALSE) return S_FALSE;
    }
    // A stream that brought no audio leaves nothing to send.
    if (m_samplesQueued == 0) return S_OK;
    // The encoder delays its output by its initial padding: feed silence
    // until the last real sample has left it and the last frame is whole.
    UINT64 needed = m_samplesQueued + static_cast<UINT64>(std::max(0, m_encoder->initial_padding));
    // Rounds up to whole frames: 2000 samples and a padding of 256 need 2256, so the target is
    // 3072 and 1072 samples of silence follow. Ending on a multiple of 1536 leaves no partly
    // filled frame behind.
    UINT64 target = (needed + kFrameSamples - 1) / kFrameSamples * kFrameSamples;
    for (int ch = 0; ch < 6; ++ch) std::fill(m_planar[ch], m_planar[ch] + kPlanarSamples, 0.0f);
    while (m_samplesQueued < target) {
      UINT32 n = static_cast<UINT32>(std::min<UINT64>(kPlanarSamples, target - m_samplesQueued));
      HRESULT hr = FillEncoderFrame(n);
      if (FAILED(hr)) return FailAndStop(hr);
      if (hr == S_FALSE) return S_FALSE;
    }
    HRESULT hr = EncodeFrame(nullptr);
    if (FAILED(hr)) return FailAndStop(hr);
    // A drained encoder takes no more frames; a later stream needs a new one.
    HRESULT reopened = OpenEncoder();
    if (FAILED(reopened)) return FailAndStop(reopened);
    if (hr == S_FALSE) return S_FALSE;
  }

  // Completion means the listener has heard the end: wait until the endpoint
  // has played what is queued. Bounded by several buffer lengths, since a
  // device that stops consuming must not hold the graph forever.
  if (!m_client || !m_started) return S_OK;
  // For a buffer of 3072 frames this allows 1000 + 256 ms.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000) +
                  std::chrono::milliseconds(4 * m_bufferFrames * 1000 / kEndpointRate);
  while (!m_drop) {
    UINT32 queued = 0;
    // A device that no longer answers counts as finished, so a failed query ends the wait as well.
    if (FAILED(m_client->GetCurrentPadding(&queued)) || queued == 0) return S_OK;
    if (std::chrono::steady_clock::now() > deadline) return S_OK;
    Sleep(1);
  }
  return S_FALSE;
}

// ------------------------------------------------------------ endpoint

void Ac3Renderer::CloseEndpoint() {
  CAutoLock lock(&m_codecLock);
  if (m_client) m_client->Stop();
  m_renderClient.Release();
  m_client.Release();
  m_bufferFrames = 0;
  m_started = false;
}

// Publishes the client, render client and buffer size only after every step has succeeded, so a
// failed open leaves the members as CloseEndpoint cleared them. The device must be named
// explicitly in the settings; there is no fallback to a default endpoint.
HRESULT Ac3Renderer::OpenEndpoint() {
  CloseEndpoint();
  // The value holds up to 2048 bytes of UTF-16 text with its terminator.
  std::wstring id =
      qmv::contract::ReadText(qmv::contract::matrix::kPath, qmv::contract::matrix::kAc3EndpointId).value_or(L"");
  if (id.empty()) {
    WriteAc3RendererLog(L"AC3EndpointId unset: select an explicit S/PDIF endpoint in HKCU\\Software\\Quor-Matrix");
    return E_INVALIDARG;
  }
  CComPtr<IMMDeviceEnumerator> enumerator;
  HRESULT hr = CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&enumerator));
  if (FAILED(hr)) return hr;
  CComPtr<IMMDevice> device;
  hr = enumerator->GetDevice(id.c_str(), &device);
  if (FAILED(hr)) return hr;
  CComPtr<IAudioClient> client;
  hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&client));
  if (FAILED(hr)) return hr;

  WAVEFORMATEXTENSIBLE format = Ac3EndpointFormat();
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(&format);
  hr = client->IsFormatSupported(AUDCLNT_SHAREMODE_EXCLUSIVE, wfx, nullptr);
  if (hr != S_OK) {
    WriteAc3RendererLog(L"Endpoint rejected IEC61937 Dolby Digital exclusive format");
    return hr == S_FALSE || SUCCEEDED(hr) ? AUDCLNT_E_UNSUPPORTED_FORMAT : hr;
  }
  hr = client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, kBufferDuration, kBufferDuration, wfx, nullptr);
  // WASAPI then reports the nearest aligned size through GetBufferSize, but the client that
  // refused cannot be initialised again, so a new one is activated with that duration.
  if (hr == AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED) {
    UINT32 frames = 0;
    hr = client->GetBufferSize(&frames);
    if (FAILED(hr)) return hr;
    client.Release();
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_INPROC_SERVER, nullptr, reinterpret_cast<void**>(&client));
    if (FAILED(hr)) return hr;
    // Converts frames to 100 ns units, rounding up so that the duration does not fall short of the
    // aligned size: 3080 frames give 641667.
    REFERENCE_TIME aligned =
        static_cast<REFERENCE_TIME>((static_cast<UINT64>(frames) * 10000000ULL + kEndpointRate - 1) / kEndpointRate);
    hr = client->Initialize(AUDCLNT_SHAREMODE_EXCLUSIVE, 0, aligned, aligned, wfx, nullptr);
  }
  if (FAILED(hr)) return hr;
  UINT32 frames = 0;
  hr = client->GetBufferSize(&frames);
  if (FAILED(hr)) return hr;
  // RenderBurst waits until a whole burst fits, which a smaller buffer could never offer.
  if (frames < kIec61937BurstFrames) return AUDCLNT_E_BUFFER_TOO_LARGE;
  CComPtr<IAudioRenderClient> render;
  hr = client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render));
  if (FAILED(hr)) return hr;
  m_client = client;
  m_renderClient = render;
  m_bufferFrames = frames;
  m_started = false;
  return S_OK;
}

// Wraps one AC-3 frame as an IEC 61937 burst and writes it whole, checking for space every
// millisecond. Returns S_FALSE without writing once m_drop is up, which is how a stop or flush
// ends the wait.
HRESULT Ac3Renderer::RenderBurst(const BYTE* frame, size_t length) {
  Iec61937Burst burst;
  std::string error;
  if (!Iec61937Packer::Pack(frame, length, &burst, &error)) return E_FAIL;
  for (;;) {
    if (m_drop) return S_FALSE;
    UINT32 queued = 0;
    HRESULT hr = m_client->GetCurrentPadding(&queued);
    if (FAILED(hr)) return hr;
    // The subtraction below is unsigned and would wrap to a huge free space.
    if (queued > m_bufferFrames) return E_UNEXPECTED;
    if (m_bufferFrames - queued >= kIec61937BurstFrames) {
      BYTE* data = nullptr;
      hr = m_renderClient->GetBuffer(kIec61937BurstFrames, &data);
      if (FAILED(hr)) return hr;
      std::memcpy(data, burst.data(), burst.size());
      hr = m_renderClient->ReleaseBuffer(kIec61937BurstFrames, 0);
      if (FAILED(hr)) return hr;
      // The device starts only once the first burst is in its buffer, so it has data from the
      // first period on.
      if (!m_started) {
        hr = m_client->Start();
        if (FAILED(hr)) return hr;
        m_started = true;
      }
      return S_OK;
    }
    Sleep(1);
  }
}

// Common exit for playback errors: ends any wait, stops the device and sends EC_ERRORABORT to the
// graph. It hands the error back so that callers can return it directly.
HRESULT Ac3Renderer::FailAndStop(HRESULT error) {
  WriteAc3RendererLog(L"AC-3 renderer error; stopping playback");
  m_drop = true;
  if (m_client) m_client->Stop();
  m_started = false;
  NotifyEvent(EC_ERRORABORT, error, 0);
  return error;
}

HRESULT Ac3Renderer::DoRenderSample(IMediaSample* sample) {
  if (!m_client || !m_renderClient) return FailAndStop(E_UNEXPECTED);
  {
    CAutoLock lock(&m_codecLock);
    if (!m_encoder || !m_resampler) return FailAndStop(E_UNEXPECTED);
  }
  AM_MEDIA_TYPE* changed = nullptr;
  if (sample->GetMediaType(&changed) == S_OK && changed) {
    // GetMediaType allocates the type it returns, so it is freed here. A format change in
    // mid-stream is refused, because encoder and resampler are set up for the connected type.
    DeleteMediaType(changed);
    return FailAndStop(VFW_E_INVALIDMEDIATYPE);
  }
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return FailAndStop(hr);
  long length = sample->GetActualDataLength();
  // Only whole 24-byte frames are accepted, since a partial one would shift the channels that
  // follow.
  if (length < 0 || length > sample->GetSize() || length % 24 != 0) return FailAndStop(VFW_E_INVALIDMEDIATYPE);
  hr = EncodeAndRender(reinterpret_cast<const float*>(data), static_cast<UINT32>(length / 24));
  // S_FALSE is not a failure: it reports audio dropped by a stop, pause or flush and is passed on
  // without stopping playback.
  if (FAILED(hr)) return FailAndStop(hr);
  return hr;
}

}  // namespace qmv::matrix
