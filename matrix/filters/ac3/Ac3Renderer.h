// Ac3Renderer: renders the matrix filters' 5.1 float output as AC-3 inside
// IEC 61937 bursts on an S/PDIF or HDMI endpoint opened in WASAPI exclusive
// mode, for a Dolby Digital receiver to decode.
//
// Threads: DoRenderSample and the end-of-stream drain run on the upstream
// streaming thread; Run, Pause, Stop and the flushes on the graph's thread.
// The atomic drop flag is raised by the control side before it takes any
// lock, so a streaming thread polling for endpoint space leaves within about
// a millisecond. The encoder objects are guarded by their own lock because
// the drain runs outside the filter lock.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "matrix/filters/ac3/Iec61937Packer.h"
#include "matrix/filters/common/MatrixClasses.h"
#include "platform/audio/audioclient.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/streams.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace qmv::matrix {

// Appends "pid=<process id> <message>" and CR LF, as UTF-8, to the renderer's
// log in the temporary folder. A line that cannot be written is dropped.
void WriteAc3RendererLog(const std::wstring& message);

// The format handed to WASAPI: 2 channels of 16 bits at 48 kHz carrying
// IEC 61937 Dolby Digital.
WAVEFORMATEXTENSIBLE Ac3EndpointFormat();

class Ac3Renderer : public CBaseRenderer {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  Ac3Renderer(LPUNKNOWN outer, HRESULT* phr);
  ~Ac3Renderer() override;

  CBasePin* GetPin(int n) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT BreakConnect() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  // The endpoint paces the stream: samples are encoded as they arrive.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // Called by the input pin at the end of the stream, outside the filter
  // lock: pads and drains the resampler and the encoder, sends the last
  // bursts and waits (bounded, cancelled by stop, pause or flush) until the
  // endpoint has played them. S_FALSE when cancelled.
  HRESULT DrainAtEndOfStream();

  // Raised before the pin takes the filter lock for a flush.
  void RaiseDrop() { m_drop = true; }

 private:
  HRESULT OpenEncoder();
  void CloseEncoder();
  HRESULT OpenEndpoint();
  void CloseEndpoint();
  HRESULT EncodeAndRender(const float* frames, UINT32 count);
  // Moves `count` converted samples from the planar buffers into the encoder
  // frame, encoding every completed frame.
  HRESULT FillEncoderFrame(UINT32 count);
  // Sends the frame (or, with null, the end of the stream) and renders every
  // packet the encoder gives back.
  HRESULT EncodeFrame(AVFrame* frame);
  HRESULT RenderBurst(const BYTE* frame, size_t length);
  HRESULT FailAndStop(HRESULT error);
  void StopAndResetClient();
  void RecreateEncoder();

  WAVEFORMATEXTENSIBLE m_inputFormat{};
  DWORD m_inputRate = 0;

  CComPtr<IAudioClient> m_client;
  CComPtr<IAudioRenderClient> m_renderClient;
  UINT32 m_bufferFrames = 0;
  std::atomic<bool> m_started{false};

  CCritSec m_codecLock;
  AVCodecContext* m_encoder = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  SwrContext* m_resampler = nullptr;
  UINT32 m_fill = 0;
  // Samples placed into encoder frames since the encoder was opened.
  UINT64 m_samplesQueued = 0;
  // The resampler's planar output, one buffer per channel.
  std::vector<float> m_planarStore[6];
  float* m_planar[6] = {};

  UINT32 m_bitrateKbps = 640;
  std::atomic<bool> m_drop{true};
  std::atomic<bool> m_resumePending{false};
};

}  // namespace qmv::matrix
