// QuorMatrixFilter: the Quor-Matrix PCM transform. Turns any stereo PCM
// stream (16- or 24-bit integer, or 32-bit float, 8000..384000 Hz) into 5.1
// float through the matrix engine, decoding HDCD on 16-bit 44.1 kHz input.
// It reads Software\Quor-Matrix at every stream start; a host overrides the
// mode and bass management through IQuorMatrixControl, and those overrides
// win for the rest of the filter's life. Each stream writes a start line and
// a stop report to Quor-Matrix-DirectShow.log in the temporary folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "matrix/engine/Hdcd.h"
#include "matrix/engine/MatrixEngine.h"
#include "matrix/engine/MusicOutputStage.h"
#include "matrix/filters/common/CompareLog.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/dshow/baseclasses/streams.h"

class QuorMatrixFilter : public CTransformFilter, public IQuorMatrixControl {
 public:
  // What the filter takes from its input pin's media type.
  struct InputFormat {
    WORD channels = 0;
    WORD bitsPerSample = 0;
    WORD validBits = 0;
    WORD blockAlign = 0;
    WORD formatTag = 0;  // 1 integer PCM, 3 float (also for extensible formats)
    DWORD sampleRate = 0;
  };

  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CTransformFilter
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* mediaType) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;

  // IQuorMatrixControl
  STDMETHODIMP SetMode(UINT mode) override;
  STDMETHODIMP SetEngineFlag(BOOL enable) override;
  STDMETHODIMP SetBassManagement(BOOL enable, UINT crossoverHz, float trimDb, BOOL redirectFronts,
                                 BOOL redirectSurrounds) override;

  // Stereo, 8000..384000 Hz, integer 16/24 or float 32 with a consistent block
  // align and byte rate; extensible formats by their sub-format.
  static bool ParseInputFormat(const AM_MEDIA_TYPE* type, InputFormat* format);
  // The 5.1 float output type for `rate`.
  static HRESULT BuildOutputType(DWORD rate, CMediaType* type);

  // Appends to Quor-Matrix-DirectShow.log; failures are ignored.
  static void WriteMatrixDirectShowLog(const std::string& text);

 private:
  explicit QuorMatrixFilter(LPUNKNOWN outer);

  bool ConvertToStereoFloat(const BYTE* data, std::size_t frames, bool discontinuity);
  void ResetStatistics();
  // The stop report: the bass line and the STREAM STOP block, the mode's
  // analysis lines and the HDCD block.
  void WriteStopReport();
  void WriteStartLine();

  quormatrix::MatrixEngine m_engine{48000};
  quormatrix::MusicOutputStage m_music;
  quormatrix::HdcdDetector m_hdcd;
  bool m_hdcdEnabled = true;
  bool m_hdcdEligible = false;
  bool m_hdcdActive = false;

  std::atomic<std::uint8_t> m_requestedMode{0};
  std::atomic<bool> m_hostSetMode{false};
  bool m_hostSetBass = false;

  InputFormat m_format;
  std::vector<float> m_stereo;
  std::vector<std::int16_t> m_pcm16;

  // Stream statistics for the stop report.
  std::uint64_t m_frames = 0;
  DWORD m_inputRate = 0;
  std::uint8_t m_firstMode = 0;
  std::uint8_t m_lastMode = 0;
  bool m_firstBlockSeen = false;
  double m_sumSquares[quormatrix::kMatrixOutputChannels] = {};
  double m_peak[quormatrix::kMatrixOutputChannels] = {};
  std::uint64_t m_nonFinite = 0;

  // The "reference" compare point: the output as delivered.
  quormatrix::CompareLog m_reference;
};
