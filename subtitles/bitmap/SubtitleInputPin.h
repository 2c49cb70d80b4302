// The input pin through which an embedded subtitle stream reaches the
// player: on connection it makes the provider the stream's media type asks
// for (a text renderer, a VobSub stream, a PGS or DVB decoder) and announces
// it; while the graph runs the streaming thread only copies samples into a
// queue, and the pin's worker decodes them into the provider under the
// subtitle lock the provider shares with its renderer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/uuids.h"
#include "platform/lav/lavguids.h"
#include "subtitles/subpic/SubPicInterfaces.h"

DEFINE_GUID(MEDIASUBTYPE_ASS2, 0x370689E7, 0xB226, 0x4F67, 0x97, 0x8D, 0xF1, 0x0B, 0xC1, 0xA9, 0xC6, 0xAE);

class CRenderedTextSubtitle;
class CVobSubStream;
class CRLECodedSubtitle;

struct SubtitleSample {
  REFERENCE_TIME rtStart = 0;
  REFERENCE_TIME rtStop = 0;
  std::vector<BYTE> data;
  bool isHeader = false;
};

class CSubtitleInputPin : public CBaseInputPin {
 public:
  static constexpr REFERENCE_TIME kInvalid = static_cast<REFERENCE_TIME>(0x8000000000000000ULL);

  CSubtitleInputPin(CBaseFilter* filter, CCritSec* filterLock, CCritSec* subtitleLock, HRESULT* phr);
  ~CSubtitleInputPin() override;

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;

  ISubStream* GetSubStream() const { return m_provider; }
  static bool IsRLECodedSub(const CMediaType* mt);
  // Drops every queued sample, after the worker has finished the one it is
  // decoding.
  void InvalidateSamples();

 protected:
  virtual void AddSubStream(ISubStream* provider) = 0;
  virtual void RemoveSubStream(ISubStream* provider) = 0;
  virtual void InvalidateSubtitle(REFERENCE_TIME rtStart, ISubStream* provider) = 0;

  // Queues a sample (none: the end of the stream) for the worker.
  void QueueSample(std::unique_ptr<SubtitleSample> sample);
  // The record's start when it added text, else -1.
  REFERENCE_TIME DecodeSample(const SubtitleSample& sample);
  void ApplyNewHeader(const std::vector<BYTE>& header);

  CRenderedTextSubtitle* m_rts = nullptr;  // the provider, by its media type
  CVobSubStream* m_vobsub = nullptr;
  CRLECodedSubtitle* m_rle = nullptr;

 private:
  void WorkerLoop();
  void ReleaseProvider();

  CCritSec m_receiveLock;
  CCritSec* m_subtitleLock;
  CComPtr<ISubStream> m_provider;
  std::deque<std::unique_ptr<SubtitleSample>> m_queue;
  std::vector<BYTE> m_currentHeader;
  std::atomic<bool> m_stopDecoding{false};
  std::atomic<bool> m_exit{false};
  std::mutex m_queueMutex;
  std::condition_variable m_queueCondition;
  REFERENCE_TIME m_segmentStart = 0;
  std::thread m_worker;
};
