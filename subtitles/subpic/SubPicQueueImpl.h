// Subpicture queues between one subtitle source and one video presenter. The
// threaded queue renders ahead on "Subtitle Renderer Thread" into a bounded
// list; the unthreaded one renders on demand into one cached subpicture.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "subtitles/subpic/SubPicInterfaces.h"

// The player's queue settings, copied into the queue at construction.
struct SubPicQueueSettings {
  int nSize = 0;        // finished subpictures the threaded queue holds
  int nMaxResX = 2560;  // for the presenter that makes the queue
  int nMaxResY = 1440;
  bool bDisableSubtitleAnimation = false;
  int nRenderAtWhenAnimationIsDisabled = 50;  // percent into a subtitle's interval
  int nAnimationRate = 100;                   // percent of the video frame rate
  bool bAllowDroppingSubpic = true;
};

class CSubPicQueueImpl : public CUnknown, public ISubPicQueue {
 public:
  CSubPicQueueImpl(const SubPicQueueSettings& settings, ISubPicAllocator* pAllocator, HRESULT* phr);
  ~CSubPicQueueImpl() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetSubPicProvider(ISubPicProvider* pSubPicProvider) override;
  STDMETHODIMP GetSubPicProvider(ISubPicProvider** pSubPicProvider) override;
  STDMETHODIMP SetFPS(double fps) override;
  STDMETHODIMP SetTime(REFERENCE_TIME rtNow) override;

 protected:
  // The render thread holds the source's lock for a whole round of
  // rendering; a lookup meanwhile shares that hold instead of waiting for the
  // round, and the round lets the lock go only once those lookups are done.
  // The lock belongs to the thread that took it and only that thread can let
  // it go: a lookup while no round runs takes it itself.
  class SubPicProviderWithSharedLock {
   public:
    explicit SubPicProviderWithSharedLock(ISubPicProvider* provider) : m_provider(provider) {}
    HRESULT LockRound();
    void UnlockRound();
    // `shared` tells UnlockLookup whether the lookup shared a round's hold.
    HRESULT LockLookup(bool* shared);
    void UnlockLookup(bool shared);
    ISubPicProvider* Provider() const { return m_provider; }

   private:
    std::mutex m_mutex;
    std::condition_variable m_lookupsDone;
    bool m_round = false;
    int m_lookups = 0;  // lookups sharing the round's hold
    CComPtr<ISubPicProvider> m_provider;
  };

  HRESULT RenderTo(ISubPic* pSubPic, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, double fps, bool bIsAnimated);
  std::shared_ptr<SubPicProviderWithSharedLock> ProviderRecord();

  CCritSec m_csSubPicProvider;
  std::shared_ptr<SubPicProviderWithSharedLock> m_pSubPicProviderWithSharedLock;
  // Written by the presenter's thread, read by the render thread.
  std::atomic<double> m_fps{25.0};
  std::atomic<REFERENCE_TIME> m_rtTimePerFrame{400000};
  std::atomic<REFERENCE_TIME> m_rtTimePerSubFrame;
  std::atomic<REFERENCE_TIME> m_rtNow{0};
  const SubPicQueueSettings m_settings;
  CComPtr<ISubPicAllocator> m_pAllocator;
};

class CSubPicQueue : public CSubPicQueueImpl {
 public:
  CSubPicQueue(const SubPicQueueSettings& settings, ISubPicAllocator* pAllocator, HRESULT* phr);
  ~CSubPicQueue() override;

  STDMETHODIMP SetFPS(double fps) override;
  STDMETHODIMP SetTime(REFERENCE_TIME rtNow) override;
  STDMETHODIMP Invalidate(REFERENCE_TIME rtInvalidate = -1) override;
  STDMETHODIMP_(bool) LookupSubPic(REFERENCE_TIME rtNow, bool bAdviseBlocking, ISubPic** ppSubPic) override;
  STDMETHODIMP_(bool) LookupSubPic(REFERENCE_TIME rtNow, ISubPic** ppSubPic) override;
  STDMETHODIMP GetStats(int nSubPic, REFERENCE_TIME& rtStart, REFERENCE_TIME& rtStop) override;
  STDMETHODIMP GetStats(int& nSubPics, REFERENCE_TIME& rtNow, REFERENCE_TIME& rtStart, REFERENCE_TIME& rtStop) override;

 private:
  bool EnqueueSubPic(CComPtr<ISubPic>& pSubPic, bool bBlocking);
  void ThreadProc();
  void Wake();

  std::atomic<bool> m_bExitThread{false};
  CComPtr<ISubPic> m_pSubPic;  // what the last lookup returned
  std::deque<CComPtr<ISubPic>> m_queue;
  std::mutex m_mutexSubpic;
  std::mutex m_mutexQueue;
  std::condition_variable m_condQueueFull;   // the list gained room
  std::condition_variable m_condQueueReady;  // a subpicture was added
  std::mutex m_runMutex;
  std::condition_variable m_runCondition;
  bool m_runSignalled = false;  // the run event (auto-reset)
  std::atomic<REFERENCE_TIME> m_rtNowLast{-1};
  std::atomic<bool> m_bInvalidate{false};
  std::atomic<REFERENCE_TIME> m_rtInvalidate{0};
  std::thread m_thread;
};

class CSubPicQueueNoThread : public CSubPicQueueImpl {
 public:
  CSubPicQueueNoThread(const SubPicQueueSettings& settings, ISubPicAllocator* pAllocator, HRESULT* phr);
  ~CSubPicQueueNoThread() override;

  STDMETHODIMP SetFPS(double fps) override;
  STDMETHODIMP Invalidate(REFERENCE_TIME rtInvalidate = -1) override;
  STDMETHODIMP_(bool) LookupSubPic(REFERENCE_TIME rtNow, bool bAdviseBlocking, ISubPic** ppSubPic) override;
  STDMETHODIMP_(bool) LookupSubPic(REFERENCE_TIME rtNow, ISubPic** ppSubPic) override;
  STDMETHODIMP GetStats(int nSubPic, REFERENCE_TIME& rtStart, REFERENCE_TIME& rtStop) override;
  STDMETHODIMP GetStats(int& nSubPics, REFERENCE_TIME& rtNow, REFERENCE_TIME& rtStart, REFERENCE_TIME& rtStop) override;

 protected:
  CCritSec m_csLock;
  CComPtr<ISubPic> m_pSubPic;
};
