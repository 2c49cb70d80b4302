// The splitter (input pin on an upstream IAsyncReader) and the splitter
// source (IFileSourceFilter, and URLs): one output pin per kind of stream
// (video, audio, subtitles), each carrying the stream chosen for it, which
// IAMStreamSelect switches while the graph runs.
//
// Threads: one demuxing thread reads packets and queues them on the pins;
// each output pin delivers its queue on a thread of its own, so a renderer
// that holds one pin (a paused video renderer) never starves another.
//
// Locks, in the order they are taken: the filter lock (state, seeking,
// stream choice), then each pin's queue lock (a leaf).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/objidl.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/qnetwork.h"
#include "platform/lav/LavDemuxer.h"
#include "platform/lav/LavFormats.h"
#include "platform/lav/LavTrayIcon.h"
#include "platform/lav/lavfilters.h"

namespace qmv::lav {

class CLAVSplitter;

struct SplitterSettings {
  BOOL trayIcon = FALSE;
  std::wstring prefAudioLangs, prefSubLangs, subtitleAdvanced;
  LAVSubtitleMode subtitleMode = LAVSubtitleMode_Default;
  BOOL pgsForcedStream = TRUE, pgsOnlyForced = FALSE;
  int vc1TimestampMode = 2;
  BOOL substreams = TRUE, matroskaExternalSegments = TRUE, streamSwitchReselectSubs = FALSE,
       streamSwitchRemoveAudio = FALSE, preferHighQualityAudio = TRUE, impairedAudio = FALSE;
  DWORD queueMaxMemMB = 256, queueMaxPackets = 350, networkAnalysisMs = 1000;
};

class CLavOutputPin : public CBaseOutputPin {
 public:
  CLavOutputPin(CLAVSplitter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, AVMediaType kind);
  ~CLavOutputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

  AVMediaType Kind() const { return m_kind; }
  // The stream this pin carries (a libav index, -1 for none) and its types.
  int Stream() const { return m_stream; }
  void SetStream(int stream, std::vector<CMediaType> types);
  bool IsActiveStream(int stream) const { return stream >= 0 && stream == m_stream; }
  // Blu-ray subtitles with only their forced captions (the "Forced
  // Subtitles" choice); set while the queue is flushed.
  void SetForcedOnly(bool forced) { m_forcedOnly = forced; }
  bool ForcedOnly() const { return m_forcedOnly; }

  // Demuxing thread: queue one packet (blocks while the queue is full), or
  // the end of the stream. False when the pin is stopping or flushing.
  bool Queue(Packet&& packet, const std::atomic<bool>& abort);
  void QueueEndOfStream();
  bool QueueEmpty();
  bool QueueFull();
  // Flush: drop what is queued and wait until nothing is being delivered.
  void BeginFlushQueue();
  void EndFlushQueue();
  void Wake();

  // Starts a new segment downstream; `stop` is where it ends, counted from
  // its start.
  // atEnd: the stop is the file's end, where a packet of no length may
  // still start.
  HRESULT NewSegment(REFERENCE_TIME stop, double rate, bool atEnd);

  REFERENCE_TIME LastDelivered() const { return m_lastStart.load(); }
  std::size_t QueuedBytes() const { return m_queuedBytes.load(); }

 private:
  void DeliveryLoop();
  HRESULT DeliverPacket(const Packet& packet);

  CLAVSplitter* m_splitter;
  AVMediaType m_kind;
  int m_stream = -1;
  std::vector<CMediaType> m_types;
  bool m_typeChanged = false;

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::deque<Packet> m_queue;  // stream -2 marks the end of the stream
  std::thread m_thread;
  bool m_exit = false, m_flushing = false, m_busy = false, m_failed = false, m_discontinuity = true;
  // The segment's stop was reached: what is still queued of it is dropped.
  bool m_ended = false;
  std::atomic<REFERENCE_TIME> m_segmentStop{INT64_MAX};
  std::atomic<bool> m_stopAtEnd{true};
  std::atomic<bool> m_forcedOnly{false};
  std::atomic<std::size_t> m_queuedBytes{0};
  std::atomic<REFERENCE_TIME> m_lastStart{0};
};

class CLAVSplitter : public CBaseFilter,
                     public IMediaSeeking,
                     public IAMStreamSelect,
                     public ILAVFSettings,
                     public IAMExtendedSeeking,
                     public IAMMediaContent,
                     public IKeyFrameInfo,
                     public IPropertyBag,
                     public ILAVSplitterHostCallback,
                     public ISpecifyPropertyPages {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CLAVSplitter(LPUNKNOWN unk, HRESULT* phr, REFCLSID clsid = CLSID_LAVSplitter, LPCWSTR name = L"LAV Splitter");
  ~CLAVSplitter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // In a graph, with the settings asking for it, the filter shows its tray icon.
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  // The settings page.
  STDMETHODIMP GetPages(CAUUID* pPages) override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* caps) override;
  STDMETHODIMP CheckCapabilities(DWORD* caps) override;
  STDMETHODIMP IsFormatSupported(const GUID* format) override;
  STDMETHODIMP QueryPreferredFormat(GUID* format) override;
  STDMETHODIMP GetTimeFormat(GUID* format) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override;
  STDMETHODIMP SetTimeFormat(const GUID* format) override;
  STDMETHODIMP GetDuration(LONGLONG* duration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* stop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override;
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  STDMETHODIMP SetRate(double rate) override;
  STDMETHODIMP GetRate(double* rate) override;
  STDMETHODIMP GetPreroll(LONGLONG* preroll) override;

  // IAMStreamSelect
  STDMETHODIMP Count(DWORD* streams) override;
  STDMETHODIMP Info(LONG index, AM_MEDIA_TYPE** mt, DWORD* flags, LCID* lcid, DWORD* group, LPWSTR* name,
                    IUnknown** object, IUnknown** unk) override;
  STDMETHODIMP Enable(LONG index, DWORD flags) override;

  // ILAVFSettings
  STDMETHODIMP SetRuntimeConfig(BOOL runtime) override;
  STDMETHODIMP_(BOOL) GetTrayIcon() override;
  STDMETHODIMP SetTrayIcon(BOOL enabled) override;
  STDMETHODIMP GetPreferredLanguages(LPWSTR* languages) override;
  STDMETHODIMP SetPreferredLanguages(LPCWSTR languages) override;
  STDMETHODIMP GetPreferredSubtitleLanguages(LPWSTR* languages) override;
  STDMETHODIMP SetPreferredSubtitleLanguages(LPCWSTR languages) override;
  STDMETHODIMP GetAdvancedSubtitleConfig(LPWSTR* config) override;
  STDMETHODIMP SetAdvancedSubtitleConfig(LPCWSTR config) override;
  STDMETHODIMP_(LAVSubtitleMode) GetSubtitleMode() override;
  STDMETHODIMP SetSubtitleMode(LAVSubtitleMode mode) override;
  STDMETHODIMP_(BOOL) GetPGSForcedStream() override;
  STDMETHODIMP SetPGSForcedStream(BOOL flag) override;
  STDMETHODIMP_(BOOL) GetPGSOnlyForced() override;
  STDMETHODIMP SetPGSOnlyForced(BOOL forced) override;
  STDMETHODIMP_(int) GetVC1TimestampMode() override;
  STDMETHODIMP SetVC1TimestampMode(int mode) override;
  STDMETHODIMP_(BOOL) GetSubstreamsEnabled() override;
  STDMETHODIMP SetSubstreamsEnabled(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetLoadMatroskaExternalSegments() override;
  STDMETHODIMP SetLoadMatroskaExternalSegments(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetStreamSwitchReselectSubtitles() override;
  STDMETHODIMP SetStreamSwitchReselectSubtitles(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetStreamSwitchRemoveAudio() override;
  STDMETHODIMP SetStreamSwitchRemoveAudio(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetPreferHighQualityAudioStreams() override;
  STDMETHODIMP SetPreferHighQualityAudioStreams(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetUseAudioForHearingVisuallyImpaired() override;
  STDMETHODIMP SetUseAudioForHearingVisuallyImpaired(BOOL enabled) override;
  STDMETHODIMP_(DWORD) GetMaxQueueMemSize() override;
  STDMETHODIMP SetMaxQueueMemSize(DWORD size) override;
  STDMETHODIMP_(DWORD) GetMaxQueueSize() override;
  STDMETHODIMP SetMaxQueueSize(DWORD size) override;
  STDMETHODIMP_(DWORD) GetNetworkStreamAnalysisDuration() override;
  STDMETHODIMP SetNetworkStreamAnalysisDuration(DWORD duration) override;
  STDMETHODIMP GetFormats(LPSTR** formats, UINT* count) override;
  STDMETHODIMP_(BOOL) IsFormatEnabled(LPCSTR format) override;
  STDMETHODIMP SetFormatEnabled(LPCSTR format, BOOL enabled) override;

  // IDispatch (of the two automation interfaces)
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  // IAMExtendedSeeking: the chapters as markers, numbered from 1
  STDMETHODIMP get_ExSeekCapabilities(LONG* caps) override;
  STDMETHODIMP get_MarkerCount(LONG* count) override;
  STDMETHODIMP get_CurrentMarker(LONG* marker) override;
  STDMETHODIMP GetMarkerTime(LONG marker, double* seconds) override;
  STDMETHODIMP GetMarkerName(LONG marker, BSTR* name) override;
  STDMETHODIMP put_PlaybackSpeed(double speed) override;
  STDMETHODIMP get_PlaybackSpeed(double* speed) override;

  // IAMMediaContent
  STDMETHODIMP get_AuthorName(BSTR* text) override;
  STDMETHODIMP get_Title(BSTR* text) override;
  STDMETHODIMP get_Rating(BSTR* text) override;
  STDMETHODIMP get_Description(BSTR* text) override;
  STDMETHODIMP get_Copyright(BSTR* text) override;
  STDMETHODIMP get_BaseURL(BSTR* text) override;
  STDMETHODIMP get_LogoURL(BSTR* text) override;
  STDMETHODIMP get_LogoIconURL(BSTR* text) override;
  STDMETHODIMP get_WatermarkURL(BSTR* text) override;
  STDMETHODIMP get_MoreInfoURL(BSTR* text) override;
  STDMETHODIMP get_MoreInfoBannerImage(BSTR* text) override;
  STDMETHODIMP get_MoreInfoBannerURL(BSTR* text) override;
  STDMETHODIMP get_MoreInfoText(BSTR* text) override;

  // IKeyFrameInfo
  STDMETHODIMP GetKeyFrameCount(UINT& count) override;
  STDMETHODIMP GetKeyFrames(const GUID* format, REFERENCE_TIME* times, UINT& count) override;

  // IPropertyBag: "rotation" and the replay-gain tags, as texts
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

  // ILAVSplitterHostCallback
  STDMETHODIMP SetPropertyPageCallback(LAVPropertyPageCallback callback) override;

  // Called by the pins.
  bool IsPrimaryPin(const CLavOutputPin* pin);
  bool OthersStarving(const CLavOutputPin* pin);
  std::size_t QueueLimitPackets() const { return m_settings.queueMaxPackets; }
  std::size_t QueueLimitBytes() const { return static_cast<std::size_t>(m_settings.queueMaxMemMB) << 20; }
  std::size_t TotalQueuedBytes();
  void NotifyError(HRESULT hr);
  CCritSec* Lock() { return &m_lock; }

 protected:
  // Opens the demuxer (already holding the input) and makes the pins.
  HRESULT CompleteOpen(std::unique_ptr<Demuxer> demuxer);
  void CloseDemuxer();
  FormatSet& Formats() { return m_formats; }
  const SplitterSettings& Settings() const { return m_settings; }
  HRESULT OpenReader(IAsyncReader* reader);

  CCritSec m_lock;
  class CLavInputPin;
  CLavInputPin* m_input = nullptr;

 private:
  struct Entry {
    int stream;
    DWORD group;
    bool forced = false;  // the "Forced Subtitles" choice, on this Blu-ray subtitle stream
  };
  std::vector<Entry> Entries() const;
  CLavOutputPin* PinOfKind(AVMediaType kind) const;
  int ChooseAudio() const;
  // The subtitle for the sound of audio stream `audio` (-1: none chosen).
  int ChooseSubtitle(int audio) const;
  // The Blu-ray subtitle stream whose forced captions the "Forced
  // Subtitles" choice shows: the one in the sound's language, else the
  // first; -1 when there is none.
  int ForcedPgsStream() const;
  std::wstring StreamName(const DemuxStream& s) const;
  // Flushes, runs `whileFlushed` (nothing is queued or being delivered then),
  // seeks and starts again.
  HRESULT Restart(REFERENCE_TIME start, bool keyFrameStart, REFERENCE_TIME* actual,
                  const std::function<void()>& whileFlushed = {});
  void StartDemux();
  void StopDemux();
  void DemuxLoop();
  HRESULT MetaText(const char* key, BSTR* text);
  static HRESULT NoText(BSTR* text);

  std::unique_ptr<Demuxer> m_demuxer;
  // The output pins, owned by the filter: a pin counts its references on the
  // filter, so it is deleted with the filter, never by a release. Pins of an
  // earlier file wait in m_retiredPins, since a caller may still hold one.
  std::vector<CLavOutputPin*> m_pins;
  std::vector<CLavOutputPin*> m_retiredPins;
  std::vector<DemuxStream> m_streams;
  SplitterSettings m_settings;
  LavTrayIconHolder m_trayIcon;
  FormatSet m_formats;
  BOOL m_runtimeConfig = FALSE;
  LAVPropertyPageCallback m_pageCallback = nullptr;

  REFERENCE_TIME m_start = 0, m_duration = 0;
  // Read by the demultiplexing thread at every packet: a new stop told while
  // the stream flows ends it there.
  std::atomic<REFERENCE_TIME> m_stop{0};
  double m_rate = 1.0;
  bool m_played = false;  // packets were read since the file was opened
  std::thread m_demuxThread;
  std::atomic<bool> m_stopDemux{false};
  std::deque<Packet> m_pending;
};

class CLAVSplitterSource : public CLAVSplitter, public IFileSourceFilter, public ILAVSplitterURLSource {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CLAVSplitterSource(LPUNKNOWN unk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR fileName, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* mt) override;
  // ILAVSplitterURLSource
  STDMETHODIMP LoadURL(LPCOLESTR url, LPCOLESTR userAgent, LPCOLESTR referrer) override;

 private:
  std::wstring m_fileName;
};

}  // namespace qmv::lav
