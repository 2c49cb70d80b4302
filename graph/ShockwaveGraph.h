// The Flash pseudo-graph: plays a Flash movie through the Shockwave Flash
// ActiveX control while answering the graph interfaces the playback pipeline
// drives every file with. Positions and durations are in movie frames.
#pragma once

#include "graph/BaseGraph.h"
#include "graph/ShockwaveFlash.h"
#include "panels/PlayerWindow.h"
#include "platform/audio/audiopolicy.h"

namespace DSObjects {

class CShockwaveGraph : public CBaseGraph {
 public:
  // hr is S_OK, or E_FAIL when the player window or the control (not
  // installed) could not be made; the creator then discards the object.
  CShockwaveGraph(HWND hParent, HRESULT& hr);
  ~CShockwaveGraph() override;

  // IGraphBuilder
  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  // IMediaControl
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP GetState(LONG msTimeout, OAFilterState* pfs) override;
  // IMediaSeeking
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  // IVideoWindow
  STDMETHODIMP put_Visible(LONG Visible) override;
  STDMETHODIMP get_Visible(LONG* pVisible) override;
  STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
  // IBasicVideo
  STDMETHODIMP SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
  STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
  // IBasicAudio
  STDMETHODIMP put_Volume(LONG lVolume) override;
  STDMETHODIMP get_Volume(LONG* plVolume) override;
  // IAMOpenProgress
  STDMETHODIMP QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent) override;
  // IGraphEngine
  STDMETHODIMP_(int) GetEngine() override { return 3; }

 private:
  // The control's operations; each throws when the control fails.
  void LoadMovie(LONG layer, LPCWSTR url);
  void Play();
  void StopMovie();
  BOOL IsPlaying();
  LONG GetReadyState();
  LONG GetTotalFrames();
  LONG GetFrameNum();
  void SetFrameNum(LONG frame);
  void SetQuality(LONG quality);
  LONG GetScaleMode();
  LONG PercentLoaded();
  LONG GetLongProperty(DISPID property);
  // 0, or what `read` gives once the movie is completely loaded.
  HRESULT ReadOnceLoaded(LONGLONG* pValue, LONG (CShockwaveGraph::*read)());

  CPlayerWindow m_wndWindowFrame;
  CShockwaveFlash m_wndDestFrame;
  OAFilterState m_fs = State_Stopped;
  CComPtr<ISimpleAudioVolume> m_pSimpleVolume;
  float m_fInitialVolume = 1.0f;
};

}  // namespace DSObjects
