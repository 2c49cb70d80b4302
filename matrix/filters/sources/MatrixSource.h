// The push-source frame the three matrix sources (ALAC, FLAC, WAV) share: a
// filter with one output pin that reads and decodes its own file, runs the
// stereo samples through the MatrixEngine and the MusicOutputStage and
// delivers 5.1 float PCM, one packet per media sample.
//
// Each source supplies its file reader as a MatrixSourceMedia and a
// MatrixSourceTraits record (names, class identifier, log words); everything
// else (Load, the mode control, seeking, delivery, logs) is here.
//
// Locks, always taken in this order: the filter lock (CSource's state lock),
// the seeking lock (positions stored by the seeking object), the stream lock
// (packet positions, decoder, engine and counters while the worker runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matrix/codecs/IngressDecoder.h"
#include "matrix/engine/Hdcd.h"
#include "matrix/engine/MatrixEngine.h"
#include "matrix/engine/MusicOutputStage.h"
#include "matrix/filters/common/CompareLog.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/dshow/baseclasses/ctlutil.h"
#include "platform/dshow/baseclasses/source.h"

namespace quormatrix {

// A parsed file as the stream sees it: packets on a time base of ticks.
class MatrixSourceMedia {
 public:
  virtual ~MatrixSourceMedia() = default;

  virtual std::uint32_t SampleRate() const = 0;
  virtual std::uint16_t Channels() const = 0;
  virtual std::uint16_t BitsPerSample() const = 0;
  // Ticks per second, and the length in ticks of the packets known so far.
  virtual std::uint32_t TimeBase() const = 0;
  virtual std::uint64_t TotalTicks() const = 0;

  // A reader may go on finding packets after Load, on a thread of its own:
  // PacketCount and TotalTicks then cover those found so far, and these wait
  // for more.
  virtual bool IndexComplete() const { return true; }
  // Until packet `index` is known or every packet is; false when the file has
  // no such packet.
  virtual bool WaitForPacket(std::size_t index) { return index < PacketCount(); }
  // Until the packets known reach past `tick`, or every packet is known.
  virtual void WaitForTick(std::uint64_t) {}
  virtual void WaitForIndex() {}
  // S_OK, or the failure that ended the search for packets early.
  virtual HRESULT IndexResult() const { return S_OK; }

  virtual std::size_t PacketCount() const = 0;
  virtual std::uint64_t PacketStart(std::size_t index) const = 0;
  virtual std::uint64_t PacketDuration(std::size_t index) const = 0;
  // The frames a packet must decode to; 0 when the container does not say.
  virtual std::uint32_t PacketFrames(std::size_t index) const = 0;
  // The packet holding `tick` (below TotalTicks).
  virtual std::size_t FindPacket(std::uint64_t tick) const = 0;
  // The most frames one packet can deliver: the size of each media sample.
  virtual std::uint64_t LargestPacketFrames() const = 0;

  // The ingress codec kind and its configuration; -1 when packets are PCM
  // as read.
  virtual int DecoderKind() const { return -1; }
  virtual const std::vector<std::uint8_t>* DecoderConfig() const { return nullptr; }

  // The packet's bytes, in `scratch` or in place; S_OK or the failure.
  virtual HRESULT ReadPacket(std::size_t index, std::vector<std::uint8_t>& scratch, const std::uint8_t*& data,
                             std::size_t& size) = 0;
};

struct MatrixSourceTraits {
  const wchar_t* objectName;
  const wchar_t* streamObjectName;
  const wchar_t* seekingObjectName;
  const CLSID* clsid;
  // Path word of the settings line and of the input, HDCD and stage compare
  // points; null when the source keeps only the PCM point and writes no
  // settings line.
  const char* pathWord;
  const char* pcmPathWord;
  const wchar_t* segmentLogFile;
  // The ALAC source counts packets whose time-table duration disagrees with
  // their decoded frames and logs the count.
  bool timingLog;
  // The reader is handed the wide name rather than its ANSI form.
  bool wideNameToReader;
};

class QuorMatrixSource;
class QuorMatrixSourceStream;

// IMediaSeeking on the pin: positions in 100-ns units, rate 1.0 only.
//
// While the file is still being indexed its duration is not known: the stop
// position stands at MAX_TIME (the end, wherever it turns out to be), and a
// question about the duration or the stop waits for the index.
class QuorMatrixSourceSeeking : public CSourceSeeking {
 public:
  QuorMatrixSourceSeeking(const wchar_t* name, IPin* owner, CCritSec* lock, QuorMatrixSourceStream* stream);
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;

  // Under the seeking lock.
  void SetPositions(REFERENCE_TIME duration);
  void SetPositionsUntilIndexed();
  bool DurationPending() const { return m_durationPending; }
  void SettleDuration(REFERENCE_TIME duration);
  REFERENCE_TIME Start() const { return m_rtStart; }
  REFERENCE_TIME Stop() const { return m_rtStop; }

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override;
  HRESULT ChangeRate() override;

 private:
  QuorMatrixSourceStream* m_stream;
  bool m_durationPending = false;
};

class QuorMatrixSourceStream : public CSourceStream {
 public:
  static constexpr std::uint32_t kMaxPacketFrames = 65536;
  static constexpr std::uint64_t kMaxDurationSeconds = 922337203685ull;
  // An end packet that is the file's last, wherever the file ends.
  static constexpr std::size_t kToTheEnd = static_cast<std::size_t>(-1);

  QuorMatrixSourceStream(HRESULT* phr, QuorMatrixSource* filter, const MatrixSourceTraits& traits);
  ~QuorMatrixSourceStream() override;

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Opens the decoder, captures the settings and positions the stream at the
  // start of a freshly loaded file.
  HRESULT PrepareStream(MatrixSourceMedia* media, std::uint8_t mode);
  // Called by the seeking object after it stored new positions.
  HRESULT ApplySeekChange(bool startChanged);
  // Waits until the file is indexed and settles the seeking object's duration.
  void SettleDuration();

  // What a stream has done since its file was loaded.
  struct Counters {
    std::uint64_t framesDelivered = 0;
    std::uint64_t nonFiniteSamples = 0;
    std::uint64_t timingMismatches = 0;
    std::uint64_t firstMismatchPacket = 0;
    std::uint32_t firstMismatchFrames = 0;
    std::uint32_t firstMismatchDuration = 0;
    bool hdcdEligible = false;
    bool hdcdActive = false;
    bool musicOn = false;
    std::uint8_t mode = 0;
  };
  Counters GetCounters();

  // The ticks a REFERENCE_TIME falls on, and back, for a time base `ts`.
  static std::uint64_t ReferenceTimeToTicks(REFERENCE_TIME t, std::uint32_t ts);
  static REFERENCE_TIME TicksToReferenceTime(std::uint64_t ticks, std::uint32_t ts);

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadDestroy() override;
  HRESULT OnThreadStartPlay() override;
  HRESULT GetMediaType(CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 private:
  bool ReadSettings(std::uint8_t mode);
  bool Ready() const;
  HRESULT Reposition();
  void RecomputeEnd();
  void ResetProcessing();
  HRESULT ConvertToFloat(const std::uint8_t* pcm, std::uint32_t frames);
  void WriteStopLogs();

  const MatrixSourceTraits& m_traits;
  CCritSec m_seekLock;
  CCritSec m_streamLock;
  QuorMatrixSourceSeeking m_seeking;

  MatrixSourceMedia* m_media = nullptr;
  std::size_t m_nextPacket = 0;
  std::size_t m_endPacket = 0;
  REFERENCE_TIME m_segmentStart = 0;
  bool m_discontinuity = true;

  IngressDecoder m_decoder;
  std::vector<std::uint8_t> m_pcm;
  std::vector<std::uint8_t> m_packet;
  MatrixEngine m_engine{44100};
  MusicOutputStage m_music;
  HdcdDetector m_hdcd;
  bool m_hdcdActive = false;
  CompareLog m_pcmCompare, m_inputCompare, m_hdcdCompare, m_matrixCompare, m_finalCompare;
  std::vector<float> m_stereo;
  std::vector<std::int32_t> m_hdcdPair;

  // Settings captured at Load.
  bool m_hdcdEligible = false;
  bool m_musicOn = false;
  int m_rearGainDb = 3;
  bool m_headroomOn = true;
  std::uint8_t m_mode = 0;
  bool m_configured = false;

  Counters m_counters;
};

class QuorMatrixSource : public CSource, public IFileSourceFilter, public IQuorMatrixModeControl {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;
  // IQuorMatrixModeControl
  STDMETHODIMP SetMode(LPCWSTR mode) override;
  STDMETHODIMP GetMode(LPWSTR buffer, UINT bufferLength) override;

  // The mode the next Load captures: the host's, else the registry's `Mode`.
  std::uint8_t CurrentMode();
  QuorMatrixSourceStream* Stream() const { return m_stream; }
  const MatrixSourceTraits& Traits() const { return m_traits; }

  // SetMode's reading of a mode word; nothing for a word it refuses.
  static std::optional<std::uint8_t> ModeFromHostWord(const wchar_t* word);

 protected:
  QuorMatrixSource(const MatrixSourceTraits& traits, HRESULT* phr);
  ~QuorMatrixSource() override;

  // Builds the pin; false when it cannot be allocated.
  bool CreateStream();
  // Parses the file into fresh media: S_OK, or ERROR_INVALID_DATA as an
  // HRESULT (the filter keeps its previous file).
  virtual HRESULT ParseFile(const std::wstring& wideName, const std::string& ansiName,
                            std::unique_ptr<MatrixSourceMedia>& media) = 0;

 private:
  const MatrixSourceTraits& m_traits;
  QuorMatrixSourceStream* m_stream = nullptr;
  std::unique_ptr<MatrixSourceMedia> m_media;
  std::wstring m_fileName;
  bool m_hostModeSet = false;
  std::uint8_t m_hostMode = 0;
};

// Creates a source of type T, refusing aggregation.
template <class T>
CUnknown* CreateMatrixSource(LPUNKNOWN outer, HRESULT* phr) {
  if (outer) {
    if (phr) *phr = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  HRESULT hr = S_OK;
  T* filter = new (std::nothrow) T(&hr);
  if (!filter) {
    if (phr) *phr = E_OUTOFMEMORY;
    return nullptr;
  }
  if (phr) *phr = hr;
  return filter;
}

}  // namespace quormatrix
