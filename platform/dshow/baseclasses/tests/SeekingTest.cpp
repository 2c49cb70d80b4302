// Seeking a source while paused: flush, new segment and restart of its
// worker, then the renderer's position and end of stream.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "TestFilters.h"

using namespace dshowtest;

namespace {

class SeekingToneStream;

// Positions and argument checks come from CSourceSeeking; this class adds the duration and turns a
// new start into a restart of the stream. The stop begins at the full duration.
class ToneSeeking : public CSourceSeeking {
 public:
  // A null stream is acceptable as long as no new start is applied, since only ChangeStart follows
  // the pointer.
  ToneSeeking(LPUNKNOWN owner, CCritSec* lock, SeekingToneStream* stream, REFERENCE_TIME duration)
      : CSourceSeeking(L"Tone seeking", owner, nullptr, lock), m_stream(stream) {
    m_rtDuration = duration;
    m_rtStop = duration;
  }
  HRESULT ChangeStart() override;
  // A new stop does not disturb the worker, which ends by its sample count. Downstream hears of
  // the stop with the next new segment that Restart delivers.
  HRESULT ChangeStop() override { return S_OK; }
  // Only normal speed is accepted, because the sample times and the rate given to the new segment
  // assume 1.0.
  HRESULT ChangeRate() override { return m_dRateSeeking == 1.0 ? S_OK : E_INVALIDARG; }
  REFERENCE_TIME Start() const { return m_rtStart; }
  REFERENCE_TIME Stop() const { return m_rtStop; }

 private:
  // Not owned: the stream holds this object as a member and so outlives it.
  SeekingToneStream* m_stream;
};

class SeekingToneStream : public ToneStream {
 public:
  // The pin is passed as the seeking object's owner, by way of IPin to pick one IUnknown among its
  // bases. The duration is samples times frames over the rate: 150 * 100 * UNITS / 10000 is
  // 15,000,000, or 1.5 s. The cast keeps the product in 64 bits from the first multiplication.
  SeekingToneStream(HRESULT* phr, ToneSource* parent, int count, int samplesPer, DWORD rate)
      : ToneStream(phr, parent, count, samplesPer, rate),
        m_seeking(static_cast<IPin*>(this), &m_seekLock, this,
                  static_cast<REFERENCE_TIME>(count) * samplesPer * UNITS / rate) {}

  // The seeking object is asked through its non-delegating side, since its ordinary QueryInterface
  // would come back to this pin and loop. References taken on the interface count on the pin.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IMediaSeeking)) return m_seeking.NonDelegatingQueryInterface(riid, ppv);
    return ToneStream::NonDelegatingQueryInterface(riid, ppv);
  }

  HRESULT Restart() {
    REFERENCE_TIME start = m_seeking.Start();
    // Turns a time into a sample index, rounding down: 13,000,000 * 10000 / UNITS / 100 is 130. A
    // time inside a sample selects that whole sample.
    int frame = static_cast<int>(start * m_rate / UNITS / m_samplesPer);
    // Without a worker there is nothing to flush; OnThreadCreate picks up the index when the
    // thread starts.
    if (!ThreadExists()) {
      m_restartAt = frame;
      return S_OK;
    }
    // Flush first: it frees a worker blocked downstream so it can take the Stop.
    DeliverBeginFlush();
    // Stop returns once the worker has left its loop, so the two indexes below can be changed
    // without it reading them midway.
    ToneStream::Stop();
    m_restartAt = frame;
    // The thread itself survives the stop, so OnThreadCreate does not run again and m_next has to
    // be set here.
    m_next = frame;
    // The flush must end before downstream takes data again, and the new segment must arrive
    // before the first sample that belongs to it.
    DeliverEndFlush();
    DeliverNewSegment(start, m_seeking.Stop(), 1.0);
    return ToneStream::Run();
  }

  // Declared before m_seeking, which keeps its address, so the lock is built first and destroyed
  // last.
  CCritSec m_seekLock;
  ToneSeeking m_seeking;
};

HRESULT ToneSeeking::ChangeStart() { return m_stream->Restart(); }

class SeekingToneSource : public ToneSource {
 public:
  SeekingToneSource() : ToneSource(0, 1) {
    // Replace the plain stream with a seekable one: 150 samples of 10 ms.
    delete Stream();
    // The new stream adds itself to the source and becomes pin 0 in place of the deleted one. The
    // source owns it from then on.
    HRESULT hr = S_OK;
    m_seekStream = new SeekingToneStream(&hr, this, 150, 100, 10000);
  }
  SeekingToneStream* m_seekStream;
};

TEST(Seeking, SeekWhilePausedFlushesRestartsAndEndsOnTheNewSegment) {
  IReferenceClock* clock = nullptr;
  HRESULT hr = S_OK;
  CSystemClock::CreateInstance(nullptr, &hr)
      ->NonDelegatingQueryInterface(__uuidof(IReferenceClock), reinterpret_cast<void**>(&clock));

  Owned<SeekingToneSource> source(new SeekingToneSource());
  Owned<RecordingRenderer> renderer(new RecordingRenderer());
  EventGraph graph;
  source->JoinFilterGraph(&graph, L"source");
  renderer->JoinFilterGraph(&graph, L"renderer");
  source->SetSyncSource(clock);
  renderer->SetSyncSource(clock);
  ASSERT_EQ(source->GetPin(0)->Connect(renderer->GetPin(0), nullptr), S_OK);

  IMediaSeeking* seeking = nullptr;
  ASSERT_EQ(renderer->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void**>(&seeking)), S_OK);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK) << "the renderer passes seeking upstream";
  EXPECT_EQ(duration, 15 * UNITS / 10);
  LONGLONG position = 0;
  EXPECT_EQ(seeking->GetCurrentPosition(&position), E_NOTIMPL) << "nothing shown yet, and the source cannot tell";

  // The renderer pauses first and answers S_FALSE because it has no sample yet. Pausing the source
  // starts the worker, whose first sample completes the renderer's pause, and GetState waits for
  // that.
  ASSERT_EQ(renderer->Pause(), S_FALSE);
  ASSERT_EQ(source->Pause(), S_OK);
  FILTER_STATE state;
  ASSERT_EQ(renderer->GetState(5000, &state), S_OK);

  LONGLONG target = 13 * UNITS / 10;
  ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr,
                                  AM_SEEKING_NoPositioning),
            S_OK);
  EXPECT_EQ(target, 13 * UNITS / 10);
  ASSERT_EQ(renderer->GetState(5000, &state), S_OK) << "the new segment's first sample completes the pause";
  EXPECT_EQ(renderer->Input()->CurrentStartTime(), 13 * UNITS / 10);

  REFERENCE_TIME now = 0;
  // Both filters get the same start time, so that their stream times agree.
  clock->GetTime(&now);
  ASSERT_EQ(renderer->Run(now), S_OK);
  ASSERT_EQ(source->Run(now), S_OK);
  ASSERT_TRUE(graph.WaitFor(EC_COMPLETE, 1, 10000));

  auto renders = renderer->Renders();
  // Samples 130 to 149 remain. The sample held during the first pause is not among them, because
  // the flush discarded it before it was rendered.
  ASSERT_EQ(renders.size(), 20u) << "1.3 s to 1.5 s in 10 ms samples";
  // Sample times restart at zero with the segment; the 1.3 s offset is carried by the segment's
  // start alone.
  EXPECT_EQ(renders[0].start, 0);
  EXPECT_EQ(renders[0].data[0], static_cast<SHORT>((130 * 100) % 1000));
  EXPECT_EQ(seeking->GetCurrentPosition(&position), S_OK);
  EXPECT_EQ(position, 15 * UNITS / 10) << "at the end of the stream the position is its stop";

  REFTIME seconds = 0;
  IMediaPosition* mp = nullptr;
  ASSERT_EQ(renderer->QueryInterface(__uuidof(IMediaPosition), reinterpret_cast<void**>(&mp)), S_OK);
  EXPECT_EQ(mp->get_Duration(&seconds), S_OK);
  EXPECT_DOUBLE_EQ(seconds, 1.5);
  mp->Release();

  // Downstream stops first, which frees a worker blocked in the renderer before the source waits
  // for that worker.
  ASSERT_EQ(renderer->Stop(), S_OK);
  ASSERT_EQ(source->Stop(), S_OK);
  seeking->Release();
  renderer->GetPin(0)->Disconnect();
  source->GetPin(0)->Disconnect();
  // The graph is declared after the filters and so is destroyed before them; they must let go of
  // it here.
  source->JoinFilterGraph(nullptr, nullptr);
  renderer->JoinFilterGraph(nullptr, nullptr);
  source->SetSyncSource(nullptr);
  renderer->SetSyncSource(nullptr);
  clock->Release();
}

TEST(Seeking, ATransformPassesSeekingUpstream) {
  Owned<SeekingToneSource> source(new SeekingToneSource());
  Owned<InvertFilter> invert(new InvertFilter());
  Owned<RecordingRenderer> renderer(new RecordingRenderer());
  // The source side is connected first, because the transform offers on its output the type its
  // input has agreed on.
  ASSERT_EQ(source->GetPin(0)->Connect(invert->GetPin(0), nullptr), S_OK);
  ASSERT_EQ(invert->GetPin(1)->Connect(renderer->GetPin(0), nullptr), S_OK);

  // Asked of the renderer, the transform's output pin forwards to the source's pin.
  IMediaSeeking* seeking = nullptr;
  ASSERT_EQ(renderer->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void**>(&seeking)), S_OK);
  LONGLONG duration = 0;
  ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 15 * UNITS / 10);
  LONGLONG target = 7 * UNITS / 10;
  ASSERT_EQ(seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  // Nothing is streaming, so Restart only stores the index, here 70, and the new start can be read
  // at once.
  EXPECT_EQ(source->m_seekStream->m_seeking.Start(), 7 * UNITS / 10);
  seeking->Release();

  // The output pin itself answers both positioning interfaces.
  IMediaPosition* position = nullptr;
  ASSERT_EQ(invert->GetPin(1)->QueryInterface(__uuidof(IMediaPosition), reinterpret_cast<void**>(&position)), S_OK);
  REFTIME seconds = 0;
  EXPECT_EQ(position->get_Duration(&seconds), S_OK);
  EXPECT_DOUBLE_EQ(seconds, 1.5);
  position->Release();

  // Disconnect acts only on the pin it is called on, so both ends of each connection are undone.
  renderer->GetPin(0)->Disconnect();
  invert->GetPin(1)->Disconnect();
  invert->GetPin(0)->Disconnect();
  source->GetPin(0)->Disconnect();
}

// A pin whose ConnectedTo, the way a filter lock held elsewhere would, needs
// another caller of the pass-through to get through first.
class ReentrantPin : public CBaseInputPin {
 public:
  ReentrantPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CBaseInputPin(L"Reentrant pin", filter, lock, phr, L"In") {}
  // Refusing every type keeps the pin unconnected, which is what the pass-through is to find.
  HRESULT CheckMediaType(const CMediaType*) override { return E_FAIL; }
  STDMETHODIMP ConnectedTo(IPin** pPin) override {
    // SetPin needs the pass-through's lock. Were that lock held during this call, the second
    // thread would block and the wait would time out with false instead of hanging. The async
    // policy matters: a deferred task would not run during wait_for.
    m_other = std::async(std::launch::async, [this] { m_passThru->SetPin(this); });
    m_otherGotThrough = m_other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    return CBasePin::ConnectedTo(pPin);
  }
  CPosPassThru* m_passThru = nullptr;
  std::future<void> m_other;  // outlives the call, so that a blocked caller is reported, not waited for
  bool m_otherGotThrough = false;
};

// The pass-through's own lock is a leaf: it is not held while the pin is
// asked for its peer, which takes the filter lock. (A renderer reports the end
// of its stream to the pass-through while holding that filter lock.)
TEST(Seeking, PassThroughAsksItsPinWithoutHoldingItsLock) {
  Owned<RecordingRenderer> filter(new RecordingRenderer());
  CCritSec lock;
  HRESULT hr = S_OK;
  ReentrantPin pin(filter.get(), &lock, &hr);
  CPosPassThru passThru(L"Pass-through", nullptr, &hr, &pin);
  ASSERT_EQ(hr, S_OK);
  // Set afterwards because each object needs the other: the pass-through takes the pin in its
  // constructor.
  pin.m_passThru = &passThru;
  LONGLONG duration = 0;
  EXPECT_EQ(passThru.GetDuration(&duration), E_NOTIMPL) << "the pin is not connected";
  // The second thread uses both the pin and the pass-through, so it must finish before they go out
  // of scope.
  pin.m_other.wait();
  EXPECT_TRUE(pin.m_otherGotThrough);
}

TEST(Seeking, SourceSeekingValidatesItsArguments) {
  CCritSec lock;
  ToneSeeking seeking(nullptr, &lock, nullptr, 10 * UNITS);
  LONGLONG stop = 5 * UNITS, start = 6 * UNITS;
  struct Case {
    const char* what;
    LONGLONG* current;
    DWORD currentFlags;
    LONGLONG* stopPos;
    DWORD stopFlags;
    HRESULT expected;
  };
  // The order counts: the first case moves the stop to 5 s, and only then does a start of 6 s lie
  // beyond it.
  const Case cases[] = {
      {"stop before start", &start, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning, S_OK},
      {"start after stop", &start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning, E_INVALIDARG},
      {"missing pointer", nullptr, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning, E_POINTER},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seeking.SetPositions(c.current, c.currentFlags, c.stopPos, c.stopFlags), c.expected) << c.what;
  }
  LONGLONG cur = -1, st = -1;
  seeking.GetPositions(&cur, &st);
  // The refused seeks left the start at zero, while the accepted stop was kept.
  EXPECT_EQ(cur, 0);
  EXPECT_EQ(st, 5 * UNITS);
  EXPECT_EQ(seeking.SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
  EXPECT_EQ(seeking.IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
  DWORD caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards;
  // S_FALSE means that only some of the requested capabilities exist, and the mask is cut down to
  // those.
  EXPECT_EQ(seeking.CheckCapabilities(&caps), S_FALSE);
  EXPECT_EQ(caps, static_cast<DWORD>(AM_SEEKING_CanSeekAbsolute));
  EXPECT_EQ(seeking.SetRate(0.0), E_INVALIDARG);
}

}  // namespace
