// Audio written as a WAV file: the audio passes through unchanged, each
// sample stamped with the byte range it takes in the file (after a gap the
// size of the header), and at the stop the RIFF header is written into the
// gap through the downstream pin's IStream.
#pragma once

#include "platform/dshow/baseclasses/transfrm.h"

DEFINE_GUID(CLSID_WavDest, 0x8685214E, 0x4D32, 0x4058, 0xBE, 0x04, 0xD0, 0x11, 0x04, 0xF0, 0x0B, 0x0C);

class CWavDestOutputPin : public CTransformOutputPin {
 public:
  CWavDestOutputPin(CTransformFilter* pFilter, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
};

class CWavDestFilter : public CTransformFilter {
 public:
  CWavDestFilter(LPUNKNOWN pUnk, HRESULT* phr);

  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

  ULONG DataBytes() const { return m_cbWavData; }
  ULONG HeaderBytes() const { return m_cbHeader; }

 private:
  ULONG m_cbWavData = 0;
  ULONG m_cbHeader = 0;
};
