// Samples and allocators: CMediaSample, CBaseAllocator and CMemAllocator.
//
// A committed allocator hands out its free samples; GetBuffer blocks while
// none is free (unless AM_GBF_NOWAIT) and fails with VFW_E_NOT_COMMITTED once
// the allocator is decommitted, waking every waiter. A sample returns to the
// free list when its last reference goes, so the steady state allocates
// nothing.
#pragma once

#include <vector>

#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "platform/dshow/sidedata.h"
#include "platform/dshow/strmif.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample2, public IMediaSampleSideData {
 public:
  CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr, LONG length = 0);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  HRESULT SetPointer(BYTE* ptr, LONG cBytes);
  STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
  STDMETHODIMP_(LONG) GetSize() override;
  STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  STDMETHODIMP IsSyncPoint() override;
  STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
  STDMETHODIMP IsPreroll() override;
  STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
  STDMETHODIMP_(LONG) GetActualDataLength() override;
  STDMETHODIMP SetActualDataLength(LONG length) override;
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  STDMETHODIMP IsDiscontinuity() override;
  STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
  STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;
  STDMETHODIMP SetSideData(REFGUID kind, const BYTE* data, DWORD size) override;
  STDMETHODIMP GetSideData(REFGUID kind, const BYTE** data, DWORD* size) override;

  enum {
    Sample_SyncPoint = 0x01,
    Sample_Preroll = 0x02,
    Sample_Discontinuity = 0x04,
    Sample_TypeChanged = 0x08,
    Sample_TimeValid = 0x10,
    Sample_MediaTimeValid = 0x20,
    Sample_TimeDiscontinuity = 0x40,
    Sample_StopValid = 0x100,
    Sample_ValidFlags = 0x1FF
  };

 protected:
  friend class CBaseAllocator;
  friend class CMemAllocator;

  DWORD m_dwFlags = 0;
  DWORD m_dwTypeSpecificFlags = 0;
  LPBYTE m_pBuffer;
  LONG m_lActual;
  LONG m_cbBuffer;
  CBaseAllocator* m_pAllocator;
  CMediaSample* m_pNext = nullptr;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONG m_MediaEnd = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
  DWORD m_dwStreamId = AM_STREAM_MEDIA;
  struct SideData {
    GUID kind;
    std::vector<BYTE> bytes;
  };
  // Rarely more than one kind; kept across uses so that a sample that
  // carries data on every use allocates only once.
  std::vector<SideData> m_sideData;

 public:
  std::atomic<LONG> m_cRef{0};
};

class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp, public CCritSec {
 public:
  CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE, BOOL fEnableReleaseCallback = FALSE);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                         DWORD dwFlags) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;
  STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* pNotify) override;
  STDMETHODIMP GetFreeCount(LONG* plBuffersFree) override;

  BOOL IsCommitted() const { return m_bCommitted; }

 protected:
  // An intrusive list through CMediaSample::m_pNext: adding and removing
  // never allocates.
  class CSampleList {
   public:
    int GetCount() const { return m_nOnList; }
    void Add(CMediaSample* pSample) {
      pSample->m_pNext = m_List;
      m_List = pSample;
      ++m_nOnList;
    }
    CMediaSample* RemoveHead() {
      CMediaSample* p = m_List;
      if (p) {
        m_List = p->m_pNext;
        --m_nOnList;
      }
      return p;
    }
    CMediaSample* Head() const { return m_List; }
    static CMediaSample* Next(CMediaSample* p) { return p->m_pNext; }

   private:
    CMediaSample* m_List = nullptr;
    int m_nOnList = 0;
  };

  // Frees the samples once all are back; called with the lock held.
  virtual void Free() = 0;
  // Makes the samples; S_FALSE when the properties did not change since.
  virtual HRESULT Alloc();
  void NotifySample();

  CSampleList m_lFree;
  HANDLE m_hSem = nullptr;
  LONG m_lWaiting = 0;
  LONG m_lCount = 0;
  LONG m_lAllocated = 0;
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  BOOL m_bChanged = FALSE;
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;
  IMemAllocatorNotifyCallbackTemp* m_pNotify = nullptr;
  BOOL m_fEnableReleaseCallback;
};

// Samples in one block of process memory.
class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CMemAllocator() override;

  static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

 protected:
  // Keeps the memory for the next Commit; ReallyFree gives it back.
  void Free() override {}
  void ReallyFree();
  HRESULT Alloc() override;

  LPBYTE m_pBuffer = nullptr;
};

// A new CMemAllocator, as CoCreateInstance(CLSID_MemoryAllocator) gives one.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);

// Asks an allocator for `request`, as an output pin's DecideBufferSize does,
// and checks what it agreed to: buffers smaller than asked for (and, with
// `countToo`, fewer of them) fail with E_FAIL; a refusal is passed on.
HRESULT SetAllocatorPropertiesChecked(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request, bool countToo = false);
