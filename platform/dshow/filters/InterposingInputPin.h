// The input pin of the Video Mixing Renderer 9 and the Enhanced Video
// Renderer: a renderer pin with the renderer's own name ("VMR Input0",
// "EVR Input0") that lets registered interposers see connections, segments
// and samples before the renderer does (IRendererPinInterposition).
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/pininterposition.h"

namespace qmv::platform::dshow {

// The mapper's entry of a video renderer with one such pin: in the legacy
// filter category, taking any video, at MERIT_DO_NOT_USE, so that it is made
// only by those who ask for it by name, never by intelligent connect.
void RegisterVideoRendererEntry(REFCLSID clsid, LPCWSTR name, LPCWSTR pinName);

class CInterposingInputPin : public CRendererInputPin, public IRendererPinInterposition {
 public:
  CInterposingInputPin(CBaseRenderer* renderer, HRESULT* phr, LPCWSTR name);
  ~CInterposingInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP QueryId(LPWSTR* id) override { return AMGetWideString(Name(), id); }
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  // Answered from a copy under the pin's own lock, not the filter lock: the
  // renderer calls its presenter with its streaming lock held, and a
  // presenter that asks for the type there would otherwise wait for a Run or
  // Pause that holds the filter lock while it waits for the streaming lock.
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;

  // IRendererPinInterposition
  STDMETHODIMP AddInterposer(IRendererPinInterposer* interposer, DWORD* cookie) override;
  STDMETHODIMP RemoveInterposer(DWORD cookie) override;

 private:
  // The interposers as they stand, each with a reference the caller releases.
  std::vector<IRendererPinInterposer*> Snapshot();
  static void ReleaseAll(std::vector<IRendererPinInterposer*>& list);

  std::mutex m_typeLock;
  CMediaType m_typeCopy;
  bool m_typeKnown = false;

  std::mutex m_interposerLock;
  std::vector<std::pair<DWORD, IRendererPinInterposer*>> m_interposers;
  DWORD m_nextCookie = 1;
};

}  // namespace qmv::platform::dshow
