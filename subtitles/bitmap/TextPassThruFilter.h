// The filter the main window puts behind a splitter's subtitle output: its
// input is the subtitle input pin, so the stream becomes a provider the main
// window can select and render, and its output passes every sample, segment,
// end of stream and flush on unchanged. A reconnection of the input swaps the
// provider inside the main window's subtitle inputs, keeping its place and
// selection.
#pragma once

#include <list>

#include "subtitles/bitmap/SubtitleInputPin.h"

inline constexpr GUID CLSID_TextPassThruFilter = {
    0xE2BA9B7B, 0xB65D, 0x4804, {0xAC, 0xB2, 0x89, 0xC3, 0xE5, 0x55, 0x11, 0xDB}};

// One subtitle input of the main window: a provider and the filter it came
// from.
struct SubtitleInput {
  CComPtr<ISubStream> provider;
  CComPtr<IBaseFilter> sourceFilter;
};

// What the filter needs of the main window.
class ISubtitleInputHost {
 public:
  virtual ~ISubtitleInputHost() = default;
  virtual CCritSec* SubtitleLock() = 0;
  virtual std::list<SubtitleInput>& SubtitleInputs() = 0;
  // The current and the secondary subtitle input, or null.
  virtual const SubtitleInput* CurrentSubtitle() = 0;
  virtual const SubtitleInput* CurrentSecondarySubtitle() = 0;
  virtual void SelectSubtitle(const SubtitleInput& input, bool apply) = 0;
  virtual void SwitchSubtitle(const SubtitleInput& input) = 0;
  // Whether a video presenter with subtitle support is there.
  virtual bool HasSubtitlePresenter() = 0;
  // The presenter renders its subtitles again from rtStart.
  virtual void InvalidateSubtitles(REFERENCE_TIME rtStart) = 0;
};

class CTextPassThruFilter;

class CTextPassThruInputPin : public CSubtitleInputPin {
 public:
  CTextPassThruInputPin(CTextPassThruFilter* filter, CCritSec* filterLock, CCritSec* subtitleLock, HRESULT* phr);
  ~CTextPassThruInputPin() override;

  HRESULT CompleteConnect(IPin* receivePin) override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

 protected:
  void AddSubStream(ISubStream* provider) override;
  void RemoveSubStream(ISubStream* provider) override;
  void InvalidateSubtitle(REFERENCE_TIME rtStart, ISubStream* provider) override;

 private:
  CTextPassThruFilter* m_filter;
  CComPtr<ISubStream> m_oldProvider;
};

class CTextPassThruOutputPin : public CBaseOutputPin {
 public:
  CTextPassThruOutputPin(CTextPassThruFilter* filter, CCritSec* filterLock, HRESULT* phr);

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

 private:
  CTextPassThruFilter* m_filter;
};

class CTextPassThruFilter : public CBaseFilter {
 public:
  explicit CTextPassThruFilter(ISubtitleInputHost* host);
  ~CTextPassThruFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;

  CTextPassThruInputPin* Input() const { return m_input; }
  CTextPassThruOutputPin* Output() const { return m_output; }
  ISubtitleInputHost* Host() const { return m_host; }

 private:
  friend class CTextPassThruInputPin;
  friend class CTextPassThruOutputPin;
  CCritSec m_lock;
  CTextPassThruInputPin* m_input = nullptr;
  CTextPassThruOutputPin* m_output = nullptr;
  ISubtitleInputHost* m_host;
};
