// Where a DVD graph sends the navigator's subpictures: the decoder that
// turns them into what the player's presenter draws over the video. Its pin
// gathers the packets of each subpicture unit and takes the navigator's
// palette, the highlight of a menu's selected button and whether the
// subpictures show (AM_KSPROPSETID_DvdSubPic through IKsPropertySet); the
// units are drawn with the palette, and the pixels inside the highlight with
// its colours and contrasts. The end of their stream is reported as a
// renderer reports it, so that the disc's end completes the graph.
#pragma once

#include <vector>

#include "graph/FGFilterInternal.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/dvdmedia.h"
#include "subtitles/subpic/SubPicInterfaces.h"

class CVobSubStream;

// {838E5B75-941D-4685-A9B0-AEF7371B78B1}
inline constexpr CLSID CLSID_DvdSubpictureSink = {
    0x838E5B75, 0x941D, 0x4685, {0xA9, 0xB0, 0xAE, 0xF7, 0x37, 0x1B, 0x78, 0xB1}};

// What the player asks the decoder for: the provider to hand its presenter.
DECLARE_INTERFACE_IID_(IDvdSubpictureSink, IUnknown, "6F3A2C1E-8B4D-4E7A-9C15-2D7E0B9A4F61") {
  STDMETHOD(GetSubPicProvider)(ISubPicProvider * *ppProvider) PURE;
};

class CDvdSubpictureSink : public CBaseFilter, public CCritSec, public IDvdSubpictureSink {
 public:
  CDvdSubpictureSink(LPUNKNOWN pUnk, HRESULT* phr);
  ~CDvdSubpictureSink() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP GetSubPicProvider(ISubPicProvider** ppProvider) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

 private:
  class CInputPin : public CBaseInputPin, public IKsPropertySet {
   public:
    CInputPin(CDvdSubpictureSink* filter, HRESULT* phr);
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    STDMETHODIMP EndOfStream() override;
    // IKsPropertySet: AM_KSPROPSETID_DvdSubPic, set only.
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD size) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD size,
                     DWORD* returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

   private:
    CDvdSubpictureSink* m_sink;
  };

  // The packets of the unit being gathered go in; a whole unit goes to the
  // provider.
  void AddPacket(const BYTE* data, size_t size, bool hasTime, REFERENCE_TIME start);
  void Flush();
  void SetPalette(const AM_PROPERTY_SPPAL& palette);
  void SetHighlight(const AM_PROPERTY_SPHLI& highlight);
  void SetShown(bool shown);

  std::unique_ptr<CInputPin> m_pInput;
  // The provider's lock, which the presenter's queue holds while it draws.
  CCritSec m_subtitleLock;
  CComPtr<ISubPicProvider> m_provider;
  CVobSubStream* m_stream = nullptr;  // held by m_provider
  std::vector<BYTE> m_unit;
  REFERENCE_TIME m_unitStart = 0;
  bool m_shown = true;
};

template <>
inline const CLSID& InternalFilterTraits<CDvdSubpictureSink>::Clsid() {
  return CLSID_DvdSubpictureSink;
}
