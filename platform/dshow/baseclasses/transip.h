// CTransInPlaceFilter: a transform that works on the sample it receives and
// passes the same sample on. Upstream's allocator is handed to the
// downstream pin when that pin takes it; otherwise (or when a read-only
// allocator meets a filter that modifies data) each sample is copied into
// one of the output pin's own buffers first.
#pragma once

#include "platform/dshow/baseclasses/transfrm.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
 public:
  CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
 public:
  CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  IMemInputPin* ConnectedIMemInputPin() const { return m_pInputPin; }
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  void ReplaceAllocator(IMemAllocator* pAllocator) {
    pAllocator->AddRef();
    SafeRelease(m_pAllocator);
    m_pAllocator = pAllocator;
  }

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
 public:
  CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);

  CBasePin* GetPin(int n) override;

  virtual HRESULT Transform(IMediaSample* pSample) = 0;
  HRESULT CheckInputType(const CMediaType* mtIn) override = 0;

  // The output carries the input's type: there is nothing else to check.
  HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
  HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT Receive(IMediaSample* pSample) override;

  bool UsingDifferentAllocators() const;
  bool ModifiesData() const { return m_bModifiesData; }

 protected:
  friend class CTransInPlaceInputPin;
  friend class CTransInPlaceOutputPin;

  // Copies data and properties into a buffer of the output allocator.
  IMediaSample* Copy(IMediaSample* pSource);

  CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
  CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }

  bool m_bModifiesData;
};
