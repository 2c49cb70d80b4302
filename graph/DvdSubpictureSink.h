// Where a DVD graph sends the navigator's subpictures while nothing in it
// draws them: the samples are taken and dropped, and the end of their
// stream is reported as a renderer reports it, so that the disc's end
// completes the graph.
#pragma once

#include "graph/FGFilterInternal.h"
#include "platform/dshow/baseclasses/amfilter.h"

// {838E5B75-941D-4685-A9B0-AEF7371B78B1}
inline constexpr CLSID CLSID_DvdSubpictureSink = {
    0x838E5B75, 0x941D, 0x4685, {0xA9, 0xB0, 0xAE, 0xF7, 0x37, 0x1B, 0x78, 0xB1}};

class CDvdSubpictureSink : public CBaseFilter, public CCritSec {
 public:
  CDvdSubpictureSink(LPUNKNOWN pUnk, HRESULT* phr);
  ~CDvdSubpictureSink() override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

 private:
  class CInputPin : public CBaseInputPin {
   public:
    CInputPin(CDvdSubpictureSink* filter, HRESULT* phr);
    HRESULT CheckMediaType(const CMediaType* mt) override;
    STDMETHODIMP EndOfStream() override;
  };
  std::unique_ptr<CInputPin> m_pInput;
};

template <>
inline const CLSID& InternalFilterTraits<CDvdSubpictureSink>::Clsid() {
  return CLSID_DvdSubpictureSink;
}
