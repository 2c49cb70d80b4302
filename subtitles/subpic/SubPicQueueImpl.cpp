/*
 * Chooses the subpicture to show at a video time, in two ways. The threaded queue renders ahead in
 * rounds: its thread holds the source, draws each piece into the allocator's static subpicture,
 * copies it to a dynamic one and appends that to m_queue, from which a lookup moves entries into
 * m_pSubPic. The other queue renders during the lookup itself and caches one subpicture. Where
 * both mutexes are needed, m_mutexQueue is taken before m_mutexSubpic, and the source record is
 * fetched with neither held.
 */
#include "subtitles/subpic/SubPicQueueImpl.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <new>

#include "platform/threads/processthreadsapi.h"

namespace {

// What GetStop answers for an item without an end.
constexpr REFERENCE_TIME kNoEnd = INT64_MAX;

// The rate is a percentage of the frame rate, the result is in 100 ns units. At 25 fps, rate 100
// gives 400000 (40 ms) and rate 50 gives 800000 (80 ms).
REFERENCE_TIME TimePerAnimationStep(int rate, double fps) { return std::llround(10000000.0 / (rate * fps / 100.0)); }

}  // namespace

// --- CSubPicQueueImpl ---

HRESULT CSubPicQueueImpl::SubPicProviderWithSharedLock::LockRound() {
  // The mutex stays held while the source's lock is awaited, so a lookup arriving meanwhile waits
  // here and then joins the round.
  std::lock_guard<std::mutex> lock(m_mutex);
  const HRESULT hr = m_provider->Lock();
  if (SUCCEEDED(hr)) m_round = true;
  return hr;
}

void CSubPicQueueImpl::SubPicProviderWithSharedLock::UnlockRound() {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Lookups that joined the round read the source under this thread's lock, so it may not be given
  // up until the last has left. The wait releases m_mutex, which UnlockLookup needs to count down.
  m_lookupsDone.wait(lock, [this] { return m_lookups == 0; });
  // Cleared under the same mutex as the unlock, so the next lookup sees no round and takes the
  // source's lock itself.
  m_round = false;
  m_provider->Unlock();
}

// Lets a lookup read the source during a render round instead of waiting for the round to end. The
// value put in shared must be passed back to UnlockLookup on the same record.
HRESULT CSubPicQueueImpl::SubPicProviderWithSharedLock::LockLookup(bool* shared) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *shared = m_round;
  if (m_round) {
    ++m_lookups;
    return S_OK;
  }
  return m_provider->Lock();
}

void CSubPicQueueImpl::SubPicProviderWithSharedLock::UnlockLookup(bool shared) {
  // This path must not take m_mutex: LockRound may be holding it while it waits for the very
  // source lock released here, and both threads would hang.
  if (!shared) {
    m_provider->Unlock();
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (--m_lookups == 0) m_lookupsDone.notify_all();
}

CSubPicQueueImpl::CSubPicQueueImpl(const SubPicQueueSettings& settings, ISubPicAllocator* pAllocator, HRESULT* phr)
    : CUnknown(L"CSubPicQueueImpl", nullptr),
      m_rtTimePerSubFrame(TimePerAnimationStep(settings.nAnimationRate, 25.0)),
      m_settings(settings),
      m_pAllocator(pAllocator) {
  if (phr) *phr = S_OK;
  if (!m_pAllocator && phr) *phr = E_FAIL;
}

CSubPicQueueImpl::~CSubPicQueueImpl() = default;

STDMETHODIMP CSubPicQueueImpl::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(ISubPicQueue)) return GetInterface(static_cast<ISubPicQueue*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSubPicQueueImpl::SetSubPicProvider(ISubPicProvider* pSubPicProvider) {
  // Still held when Invalidate takes the queue mutex below, so code holding the queue mutex must
  // not ask for the provider.
  CAutoLock lock(&m_csSubPicProvider);
  if (m_pSubPicProviderWithSharedLock && m_pSubPicProviderWithSharedLock->Provider() != pSubPicProvider) {
    // Passes once through the old source's lock, so that a round in progress ends first.
    bool shared = false;
    if (SUCCEEDED(m_pSubPicProviderWithSharedLock->LockLookup(&shared)))
      m_pSubPicProviderWithSharedLock->UnlockLookup(shared);
  }
  m_pSubPicProviderWithSharedLock =
      pSubPicProvider ? std::make_shared<SubPicProviderWithSharedLock>(pSubPicProvider) : nullptr;
  // With -1, each cached or queued picture that stops at 0 or later is dropped, since it came from
  // the previous source.
  Invalidate(-1);
  return S_OK;
}

STDMETHODIMP CSubPicQueueImpl::GetSubPicProvider(ISubPicProvider** pSubPicProvider) {
  if (!pSubPicProvider) return E_POINTER;
  CAutoLock lock(&m_csSubPicProvider);
  if (!m_pSubPicProviderWithSharedLock) return E_FAIL;
  *pSubPicProvider = m_pSubPicProviderWithSharedLock->Provider();
  (*pSubPicProvider)->AddRef();
  return S_OK;
}

// Hands out shared ownership, so a round or lookup can unlock the record it locked even if
// SetSubPicProvider has replaced it in between.
std::shared_ptr<CSubPicQueueImpl::SubPicProviderWithSharedLock> CSubPicQueueImpl::ProviderRecord() {
  CAutoLock lock(&m_csSubPicProvider);
  return m_pSubPicProviderWithSharedLock;
}

STDMETHODIMP CSubPicQueueImpl::SetFPS(double fps) {
  m_fps = fps;
  return S_OK;
}

STDMETHODIMP CSubPicQueueImpl::SetTime(REFERENCE_TIME rtNow) {
  m_rtNow = rtNow;
  return S_OK;
}

// Draws one piece for the interval from rtStart to rtStop and stamps it with those times. It does
// not lock the source itself; that is left to the caller.
HRESULT CSubPicQueueImpl::RenderTo(ISubPic* pSubPic, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double fps,
                                   bool bIsAnimated) {
  CComPtr<ISubPicProvider> provider;
  if (FAILED(GetSubPicProvider(&provider)) || !provider) return E_FAIL;
  HRESULT hr = pSubPic->ClearDirtyRect();
  SubPicDesc spd;
  if (SUCCEEDED(hr)) hr = pSubPic->Lock(spd);
  if (FAILED(hr)) return hr;
  // An animated piece is drawn as it looks at its midpoint. A still one is drawn at a percentage
  // of its duration, where the -1 keeps 100 percent inside the exclusive stop: for 0 to 1000, 100
  // gives 999 and 50 gives 500.
  const REFERENCE_TIME rtRender =
      bIsAnimated
          ? (rtStart + rtStop) / 2
          : rtStart +
                std::llround(static_cast<double>((rtStop - rtStart - 1) * m_settings.nRenderAtWhenAnimationIsDisabled) /
                             100.0);
  RECT bbox{0, 0, 0, 0};
  // A script that asks more memory than there is (a hostile border or
  // blur) shows no subtitle for this time; the queue's thread goes on.
  try {
    hr = provider->Render(spd, rtRender, fps, bbox);
  } catch (const std::bad_alloc&) {
    bbox = RECT{0, 0, 0, 0};
    hr = E_OUTOFMEMORY;
  }
  // Reached after a failed render too, because the successful Lock above has to be paired with
  // Unlock.
  pSubPic->SetStart(rtStart);
  pSubPic->SetStop(rtStop);
  pSubPic->Unlock(&bbox);
  return hr;
}

// --- CSubPicQueue ---

CSubPicQueue::CSubPicQueue(const SubPicQueueSettings& settings, ISubPicAllocator* pAllocator, HRESULT* phr)
    : CSubPicQueueImpl(settings, pAllocator, phr) {
  // A failed or refused construction leaves m_thread unstarted, which is why the destructor tests
  // joinable.
  if (phr && FAILED(*phr)) return;
  if (m_settings.nSize < 1) {
    if (phr) *phr = E_INVALIDARG;
    return;
  }
  // Started last, when the members the thread reads have been constructed.
  m_thread = std::thread([this] { ThreadProc(); });
}

CSubPicQueue::~CSubPicQueue() {
  // Set before anything is woken, so that both waits of the render thread find their exit
  // condition true.
  m_bExitThread = true;
  SetSubPicProvider(nullptr);
  if (m_thread.joinable()) {
    Wake();
    m_condQueueFull.notify_all();
    m_thread.join();
  }
  // Comes after the join, since the render thread draws into the static subpicture until it ends.
  if (m_pAllocator) m_pAllocator->FreeStatic();
  m_queue.clear();
  m_pSubPic.Release();
}

void CSubPicQueue::Wake() {
  {
    std::lock_guard<std::mutex> lock(m_runMutex);
    // The flag remembers a wake that arrives while the thread is busy rendering; a bare
    // notification would be lost then.
    m_runSignalled = true;
  }
  m_runCondition.notify_one();
}

STDMETHODIMP CSubPicQueue::SetFPS(double fps) {
  CSubPicQueueImpl::SetFPS(fps);
  // The thread copies both step lengths and the rate at the start of a round, so a change takes
  // effect with the round that follows.
  m_rtTimePerFrame = std::llround(10000000.0 / fps);
  m_rtTimePerSubFrame = TimePerAnimationStep(m_settings.nAnimationRate, fps);
  Wake();
  return S_OK;
}

STDMETHODIMP CSubPicQueue::SetTime(REFERENCE_TIME rtNow) {
  CSubPicQueueImpl::SetTime(rtNow);
  // Invalidate sets this to -1, which switches off the backward test until a new time has been
  // stored. With 400000 per frame, going from 10000000 to 9700000 is tolerated, while 9600000
  // counts as a jump.
  const REFERENCE_TIME last = m_rtNowLast;
  // Playback jumped back: what was rendered ahead is for the wrong time.
  if (last >= 0 && last - rtNow >= m_rtTimePerFrame) Invalidate(rtNow);
  m_rtNowLast = m_rtNow.load();
  Wake();
  return S_OK;
}

// Drops what is shown or queued beyond rtInvalidate and makes the render thread resume from there.
// Pictures that stop at or before that time are kept.
STDMETHODIMP CSubPicQueue::Invalidate(REFERENCE_TIME rtInvalidate) {
  {
    std::lock_guard<std::mutex> queueLock(m_mutexQueue);
    // Tells EnqueueSubPic to refuse a piece that was being rendered while this ran, and ends its
    // wait for room.
    m_bInvalidate = true;
    m_rtInvalidate = rtInvalidate;
    m_rtNowLast = -1;
    {
      std::lock_guard<std::mutex> subpicLock(m_mutexSubpic);
      if (m_pSubPic && rtInvalidate < m_pSubPic->GetStop()) m_pSubPic.Release();
    }
    while (!m_queue.empty() && m_queue.back()->GetStop() > rtInvalidate) m_queue.pop_back();
    // Rendering starts no earlier than m_rtNow, so the clock must be moved back for the dropped
    // span to be rendered again. A negative time becomes 0.
    if (rtInvalidate < m_rtNow) m_rtNow = std::max<REFERENCE_TIME>(rtInvalidate, 0);
  }
  // The render thread may be waiting in either of two places: for room in the queue or for its
  // next round.
  m_condQueueFull.notify_all();
  Wake();
  return S_OK;
}

// Has three outcomes. True means queued, with pSubPic emptied; false with pSubPic still set means
// the queue is full; false with pSubPic empty means an invalidation made the piece obsolete.
bool CSubPicQueue::EnqueueSubPic(CComPtr<ISubPic>& pSubPic, bool bBlocking) {
  std::unique_lock<std::mutex> lock(m_mutexQueue);
  if (bBlocking) {
    m_condQueueFull.wait(lock, [this] {
      return m_queue.size() < static_cast<size_t>(m_settings.nSize) || m_bExitThread || m_bInvalidate;
    });
  }
  if (m_queue.size() >= static_cast<size_t>(m_settings.nSize)) return false;
  // A piece that ends by the invalidated time is still valid and goes on to be queued.
  if (m_bInvalidate && pSubPic->GetStop() > m_rtInvalidate) {
    pSubPic.Release();
    return false;
  }
  m_queue.push_back(pSubPic);
  // A lookup may be waiting for a piece that covers its time.
  m_condQueueReady.notify_all();
  pSubPic.Release();
  return true;
}

// Runs rounds until the queue is destroyed. Each round locks the source, finds where rendering
// left off, walks the items and queues pieces until the queue is full, the items run out or they
// lie too far ahead.
void CSubPicQueue::ThreadProc() {
  SetThreadName(static_cast<DWORD>(-1), "Subtitle Renderer Thread");
  SetThreadPriority(GetCurrentThread(),
                    m_settings.bDisableSubtitleAnimation ? THREAD_PRIORITY_LOWEST : THREAD_PRIORITY_ABOVE_NORMAL);
  bool wait = false;
  while (!m_bExitThread) {
    if (wait) {
      std::unique_lock<std::mutex> lock(m_runMutex);
      m_runCondition.wait(lock, [this] { return m_runSignalled || m_bExitThread; });
      m_runSignalled = false;
      if (m_bExitThread) break;
    }
    wait = false;
    auto record = ProviderRecord();
    // Without a source, or when it cannot be locked, there is nothing to do until SetTime, SetFPS
    // or Invalidate wakes the thread.
    if (!record || FAILED(record->LockRound())) {
      wait = true;
      continue;
    }
    ISubPicProvider* provider = record->Provider();
    // Copied once, so that all pieces of a round are cut with the same step lengths.
    const double fps = m_fps;
    const REFERENCE_TIME rtTimePerFrame = m_rtTimePerFrame;
    const REFERENCE_TIME rtTimePerSubFrame = m_rtTimePerSubFrame;
    // Cleared before the queue is read. An earlier invalidation has its trimming reflected in what
    // is read below, and a later one sets the flag again and stops the stale piece in
    // EnqueueSubPic.
    m_bInvalidate = false;
    REFERENCE_TIME rtStartRendering;
    {
      // Rendering goes on after the last queued subpicture, or after the one
      // a lookup took from the queue and shows: that one is not rendered again.
      std::lock_guard<std::mutex> lock(m_mutexQueue);
      if (!m_queue.empty()) {
        rtStartRendering = m_queue.back()->GetStop();
      } else {
        std::lock_guard<std::mutex> subpicLock(m_mutexSubpic);
        rtStartRendering = m_pSubPic ? m_pSubPic->GetStop() : -1;
      }
    }
    // If playback has overtaken the queue, the missed part is skipped rather than rendered late.
    rtStartRendering = std::max<REFERENCE_TIME>(rtStartRendering, m_rtNow);
    CComPtr<ISubPic> pending;  // a finished subpicture the full list had no room for
    bool stopWalking = false;
    POSITION pos = provider->GetStartPosition(rtStartRendering, fps);
    if (!pos) wait = true;
    for (; pos && !m_bExitThread && !stopWalking; pos = provider->GetNext(pos)) {
      const REFERENCE_TIME rtStart = provider->GetStart(pos, fps);
      const REFERENCE_TIME rtStop = provider->GetStop(pos, fps);
      if (rtStart - m_rtNow >= 600000000) {  // a minute ahead is far enough
        wait = true;
        break;
      }
      // Starts inside the item when part of it is already queued or past. For an item from 100 to
      // 900 with rendering done up to 400 and a clock at 250, this gives 400.
      REFERENCE_TIME rtCurrent = std::max({rtStart, rtStartRendering, m_rtNow.load()});
      if (rtCurrent > rtStop) continue;
      const bool animated = provider->IsAnimated(pos) && !m_settings.bDisableSubtitleAnimation;
      // Usually one pass for a still item and one pass per animation step otherwise. The breaks
      // inside leave this item; the walk then goes on to the next one unless stopWalking is set.
      while (rtCurrent < rtStop && !m_bExitThread) {
        SIZE maxTextureSize, virtualSize;
        POINT virtualTopLeft;
        const HRESULT hrTexture = provider->GetTextureSize(pos, maxTextureSize, virtualSize, virtualTopLeft);
        if (SUCCEEDED(hrTexture)) {
          // The allocator must know the size before GetStatic is asked for a picture to draw into.
          m_pAllocator->SetMaxTextureSize(maxTextureSize);
          m_pAllocator->SetCurSize(maxTextureSize);
        }
        CComPtr<ISubPic> pStatic;
        if (FAILED(m_pAllocator->GetStatic(&pStatic))) break;
        // An item without an end is cut into pieces of one frame, which go on until the queue is
        // full or a step fails.
        const REFERENCE_TIME rtStopReal = rtStop == kNoEnd ? rtCurrent + rtTimePerFrame : rtStop;
        HRESULT hr;
        REFERENCE_TIME rtNext;
        if (!animated) {
          hr = RenderTo(pStatic, rtStart, rtStopReal, fps, false);
          pStatic->SetSegmentStart(-1);
          pStatic->SetSegmentStop(-1);
          rtNext = rtStopReal;
        } else {
          // A piece is valid for three quarters of its step, though the next begins a full step
          // later. With a step of 400000, the piece at 0 is valid until 300000 and the next starts
          // at 400000; a lookup at 350000 finds the first expired and takes the second, if it is
          // queued.
          const REFERENCE_TIME rtEnd = std::min(rtStopReal, rtCurrent + rtTimePerSubFrame * 3 / 4);
          hr = RenderTo(pStatic, rtCurrent, rtEnd, fps, true);
          // The segment spans the item, so a lookup may go on showing this step when the following
          // one is not ready.
          pStatic->SetSegmentStart(rtStart);
          pStatic->SetSegmentStop(std::max(rtCurrent + rtTimePerFrame, rtStopReal));
          rtNext = std::min(rtCurrent + rtTimePerSubFrame, rtStopReal);
        }
        if (FAILED(hr)) break;
        CComPtr<ISubPic> pDynamic;
        // The static picture is drawn over for the next piece, so the queue gets a copy.
        if (FAILED(m_pAllocator->AllocDynamic(&pDynamic)) || FAILED(pStatic->CopyTo(pDynamic))) break;
        // Has to follow CopyTo, which would overwrite the virtual texture with that of the static
        // picture.
        if (SUCCEEDED(hrTexture)) pDynamic->SetVirtualTextureSize(virtualSize, virtualTopLeft);
        RelativeTo relativeTo;
        if (SUCCEEDED(provider->GetRelativeTo(pos, relativeTo))) pDynamic->SetRelativeTo(relativeTo);
        // Does not wait for room, because the source is still locked here and would stay so until
        // playback freed a slot.
        if (!EnqueueSubPic(pDynamic, false)) {
          pending = pDynamic;  // still held when the list was full; null when an invalidation dropped it
          stopWalking = true;
          break;
        }
        // Steps that playback has passed during rendering are left out.
        rtCurrent = std::max(rtNext, m_rtNow.load());
      }
    }
    // The source is released before the blocking enqueue, so others can lock it while this thread
    // waits for room.
    record->UnlockRound();
    if (pending) EnqueueSubPic(pending, true);
  }
}

STDMETHODIMP_(bool) CSubPicQueue::LookupSubPic(REFERENCE_TIME rtNow, ISubPic** ppSubPic) {
  return LookupSubPic(rtNow, false, ppSubPic);
}

// Tries the current subpicture, then the queue, and if allowed waits once for the render thread.
// The caller receives its own reference.
STDMETHODIMP_(bool) CSubPicQueue::LookupSubPic(REFERENCE_TIME rtNow, bool bAdviseBlocking, ISubPic** ppSubPic) {
  if (!ppSubPic) return false;
  CComPtr<ISubPic> out;
  {
    std::lock_guard<std::mutex> lock(m_mutexSubpic);
    if (m_pSubPic) {
      const REFERENCE_TIME segmentStart = m_pSubPic->GetSegmentStart();
      const REFERENCE_TIME segmentStop = m_pSubPic->GetSegmentStop();
      if (rtNow >= segmentStart) {
        if (rtNow < segmentStop) {
          if (m_pSubPic->GetStart() <= rtNow && rtNow < m_pSubPic->GetStop()) {
            *ppSubPic = m_pSubPic;
            (*ppSubPic)->AddRef();
            return true;
          }
          // Within the item but outside this step's own interval: kept as a fallback in case the
          // queue has nothing better.
          out = m_pSubPic;
        } else {
          m_pSubPic.Release();
        }
      }
    }
  }
  // Permits a single wait. It is cleared before waiting, so the loop makes at most two passes.
  bool mayBlock = bAdviseBlocking || !m_settings.bAllowDroppingSubpic;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_mutexQueue);
      while (!m_queue.empty()) {
        // Not a counted reference: the queue keeps the entry alive, so it must be assigned to out
        // before pop_front.
        ISubPic* entry = m_queue.front();
        const REFERENCE_TIME segmentStart = entry->GetSegmentStart();
        const REFERENCE_TIME segmentStop = entry->GetSegmentStop();
        // Entries are queued in time order, so if the front one is still to come, no later one
        // needs a look.
        if (rtNow < segmentStart) break;
        if (rtNow >= segmentStop) {
          m_queue.pop_front();
          continue;
        }
        // The time falls in the gap before this step. A candidate that is still valid is
        // preferred; otherwise this step is shown slightly early.
        if (rtNow < entry->GetStart()) {
          if (out && out->GetStop() > rtNow) break;
          out = entry;
          m_queue.pop_front();
          break;
        }
        if (rtNow < entry->GetStop()) {
          out = entry;
          m_queue.pop_front();
          break;
        }
        out = entry;  // past its own interval: a candidate, keep looking
        m_queue.pop_front();
      }
      // The taken one becomes the current one while the queue is still held,
      // so the render thread finds it in one place or the other and does not
      // render it again.
      if (out) {
        std::lock_guard<std::mutex> subpicLock(m_mutexSubpic);
        m_pSubPic = out;
      }
    }
    // Entries may have been taken or discarded, so the render thread may have room for its pending
    // piece.
    m_condQueueFull.notify_all();
    if (out) break;
    if (!mayBlock) return false;
    mayBlock = false;
    auto record = ProviderRecord();
    bool shared = false;
    // Joins a round in progress, so asking the source about its items does not have to wait for
    // rendering to finish.
    if (!record || FAILED(record->LockLookup(&shared))) return false;
    bool covered = false;
    {
      ISubPicProvider* provider = record->Provider();
      const double fps = m_fps;
      // Waiting makes sense just when some item covers rtNow; in a pause between subtitles the
      // lookup returns without delay.
      for (POSITION pos = provider->GetStartPosition(rtNow, fps); pos; pos = provider->GetNext(pos)) {
        if (provider->GetStart(pos, fps) <= rtNow && rtNow < provider->GetStop(pos, fps)) {
          covered = true;
          break;
        }
        if (provider->GetStart(pos, fps) > rtNow) break;
      }
    }
    // Released before the wait, as the render thread cannot end its round or begin another while
    // this lookup holds on to the source.
    record->UnlockLookup(shared);
    if (!covered) return false;
    std::unique_lock<std::mutex> lock(m_mutexQueue);
    // Bounded to 250 ms so that slow rendering cannot hold up the caller for long. Whatever ended
    // the wait, the second pass searches the queue again.
    m_condQueueReady.wait_for(lock, std::chrono::milliseconds(250), [&] {
      return m_queue.size() >= static_cast<size_t>(m_settings.nSize) ||
             (!m_queue.empty() && m_queue.back()->GetStop() > rtNow);
    });
  }
  *ppSubPic = out.Detach();
  return true;
}

// Index 0 is the entry that will be shown first. Both times are -1 when the index is out of range.
STDMETHODIMP CSubPicQueue::GetStats(int nSubPic, REFERENCE_TIME& rtStart, REFERENCE_TIME& rtStop) {
  std::lock_guard<std::mutex> lock(m_mutexQueue);
  rtStart = rtStop = -1;
  if (nSubPic < 0 || static_cast<size_t>(nSubPic) >= m_queue.size()) return E_INVALIDARG;
  rtStart = m_queue[static_cast<size_t>(nSubPic)]->GetStart();
  rtStop = m_queue[static_cast<size_t>(nSubPic)]->GetStop();
  return S_OK;
}

// Reports the start of the first entry and the stop of the last, or 0 for both when the queue is
// empty.
STDMETHODIMP CSubPicQueue::GetStats(int& nSubPics, REFERENCE_TIME& rtNow, REFERENCE_TIME& rtStart,
                                    REFERENCE_TIME& rtStop) {
  std::lock_guard<std::mutex> lock(m_mutexQueue);
  nSubPics = static_cast<int>(m_queue.size());
  rtNow = m_rtNow;
  rtStart = m_queue.empty() ? 0 : m_queue.front()->GetStart();
  rtStop = m_queue.empty() ? 0 : m_queue.back()->GetStop();
  return S_OK;
}

// --- CSubPicQueueNoThread ---

CSubPicQueueNoThread::CSubPicQueueNoThread(const SubPicQueueSettings& settings, ISubPicAllocator* pAllocator,
                                           HRESULT* phr)
    : CSubPicQueueImpl(settings, pAllocator, phr) {
  // This variant has no list, so a size other than 0 is reported as an error.
  if (phr && SUCCEEDED(*phr) && m_settings.nSize != 0) *phr = E_INVALIDARG;
}

CSubPicQueueNoThread::~CSubPicQueueNoThread() {
  if (m_pAllocator) m_pAllocator->FreeStatic();
}

STDMETHODIMP CSubPicQueueNoThread::SetFPS(double fps) {
  CSubPicQueueImpl::SetFPS(fps);
  // At rate 100 the step is one unit, so an animated picture is valid for the exact time it was
  // drawn for and each new time renders afresh. At rate 50 and 25 fps, one picture serves 800000
  // units, or 80 ms.
  m_rtTimePerSubFrame = m_settings.nAnimationRate == 100 ? 1 : TimePerAnimationStep(m_settings.nAnimationRate, fps);
  return S_OK;
}

STDMETHODIMP CSubPicQueueNoThread::Invalidate(REFERENCE_TIME rtInvalidate) {
  CAutoLock lock(&m_csLock);
  if (m_pSubPic && rtInvalidate < m_pSubPic->GetStop()) m_pSubPic.Release();
  return S_OK;
}

STDMETHODIMP_(bool) CSubPicQueueNoThread::LookupSubPic(REFERENCE_TIME rtNow, ISubPic** ppSubPic) {
  return LookupSubPic(rtNow, true, ppSubPic);
}

// Answers from the cached picture while its interval covers rtNow; otherwise renders on the
// calling thread with the source locked. The blocking hint is ignored, as the rendering is
// finished before this returns.
STDMETHODIMP_(bool) CSubPicQueueNoThread::LookupSubPic(REFERENCE_TIME rtNow, bool, ISubPic** ppSubPic) {
  if (!ppSubPic) return false;
  CComPtr<ISubPic> cached;
  {
    CAutoLock lock(&m_csLock);
    cached = m_pSubPic;
  }
  // Detach passes on the reference taken by the local pointer; m_pSubPic keeps its own.
  if (cached && cached->GetStart() <= rtNow && rtNow < cached->GetStop()) {
    *ppSubPic = cached.Detach();
    return true;
  }
  CComPtr<ISubPicProvider> provider;
  if (FAILED(GetSubPicProvider(&provider)) || !provider || FAILED(provider->Lock())) return false;
  const double fps = m_fps;
  CComPtr<ISubPic> out;
  POSITION pos = provider->GetStartPosition(rtNow, fps);
  if (pos) {
    const REFERENCE_TIME rtStart = provider->GetStart(pos, fps);
    const REFERENCE_TIME rtStopItem = provider->GetStop(pos, fps);
    // An item without an end gets a stop just after rtNow, so the next distinct time renders it
    // again.
    const REFERENCE_TIME rtStop = rtStopItem == kNoEnd ? rtNow + 1 : rtStopItem;
    const bool animated = provider->IsAnimated(pos) && !m_settings.bDisableSubtitleAnimation;
    const REFERENCE_TIME from = animated ? rtNow : rtStart;
    const REFERENCE_TIME to = animated ? std::min(rtStop, rtNow + m_rtTimePerSubFrame.load()) : rtStop;
    // For a still item this rejects a position whose start is later than rtNow, for which there is
    // nothing to show yet.
    if (rtNow >= from && rtNow < to) {
      SIZE maxTextureSize, virtualSize;
      POINT virtualTopLeft;
      const HRESULT hrTexture = provider->GetTextureSize(pos, maxTextureSize, virtualSize, virtualTopLeft);
      bool reuse = false;
      if (SUCCEEDED(hrTexture)) {
        m_pAllocator->SetMaxTextureSize(maxTextureSize);
        m_pAllocator->SetCurSize(maxTextureSize);
        SIZE size{};
        // The old picture is drawn over if it is large enough in both directions: one of 1920x1080
        // serves a need of 1280x720, but not one of 1280x1200. If the source gave no size, any
        // cached picture will do.
        reuse = cached && SUCCEEDED(cached->GetMaxSize(&size)) && size.cx >= maxTextureSize.cx &&
                size.cy >= maxTextureSize.cy;
      } else {
        reuse = cached != nullptr;
      }
      if (!reuse) {
        CAutoLock lock(&m_csLock);
        // Released first so the allocator writes into an empty pointer. If allocation fails, the
        // cache is left empty and the next lookup tries again.
        m_pSubPic.Release();
        if (FAILED(m_pAllocator->AllocDynamic(&m_pSubPic))) {
          provider->Unlock();
          return false;
        }
        cached = m_pSubPic;
      }
      HRESULT hr;
      // A picture that can only be written is filled by copying from the static one, which is
      // where the source draws.
      if (m_pAllocator->IsDynamicWriteOnly()) {
        CComPtr<ISubPic> pStatic;
        hr = m_pAllocator->GetStatic(&pStatic);
        if (SUCCEEDED(hr)) hr = RenderTo(pStatic, from, to, fps, animated);
        if (SUCCEEDED(hr)) hr = pStatic->CopyTo(cached);
      } else {
        hr = RenderTo(cached, from, to, fps, animated);
      }
      // After a failed render or copy, out stays empty and the lookup reports no subtitle.
      if (SUCCEEDED(hr)) {
        out = cached;
        // Set after the copy, which carries over the static picture's virtual texture and leaves
        // the placement out.
        if (SUCCEEDED(hrTexture)) out->SetVirtualTextureSize(virtualSize, virtualTopLeft);
        RelativeTo relativeTo;
        if (SUCCEEDED(provider->GetRelativeTo(pos, relativeTo))) out->SetRelativeTo(relativeTo);
      }
    }
  }
  provider->Unlock();
  if (!out) return false;
  *ppSubPic = out.Detach();
  return true;
}

STDMETHODIMP CSubPicQueueNoThread::GetStats(int nSubPic, REFERENCE_TIME& rtStart, REFERENCE_TIME& rtStop) {
  CAutoLock lock(&m_csLock);
  rtStart = rtStop = -1;
  // There is at most one picture, so 0 is the sole valid index, and that only while something is
  // cached.
  if (nSubPic != 0 || !m_pSubPic) return E_INVALIDARG;
  rtStart = m_pSubPic->GetStart();
  rtStop = m_pSubPic->GetStop();
  return S_OK;
}

STDMETHODIMP CSubPicQueueNoThread::GetStats(int& nSubPics, REFERENCE_TIME& rtNow, REFERENCE_TIME& rtStart,
                                            REFERENCE_TIME& rtStop) {
  CAutoLock lock(&m_csLock);
  nSubPics = m_pSubPic ? 1 : 0;
  rtNow = m_rtNow;
  rtStart = m_pSubPic ? m_pSubPic->GetStart() : 0;
  rtStop = m_pSubPic ? m_pSubPic->GetStop() : 0;
  return S_OK;
}
