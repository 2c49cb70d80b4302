// A presenter for tests of the frame's subtitles: it draws nothing itself,
// gives the graph a null video renderer and lets the test read the provider
// it was handed; and the pixels a provider covers when it draws.
#pragma once

#include <atomic>
#include <vector>

#include "app/AppSettings.h"
#include "common/NullRenderers.h"
#include "graph/FGFilterVideoRenderer.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace playback_test {

constexpr REFERENCE_TIME kMs = 10000;
constexpr int kWidth = 320, kHeight = 240;

// A presenter that draws nothing itself: the graph gets a null video
// renderer from it, and the test reads what it was given to draw.
class TestPresenter : public CSubPicAllocatorPresenterImpl, public IVideoPresenterRendererMaker {
 public:
  TestPresenter(HWND window, HRESULT& hr) : CSubPicAllocatorPresenterImpl(window, hr, nullptr) {
    m_nativeVideoSize = SIZE{kWidth, kHeight};
    ++Alive();
  }
  ~TestPresenter() override { --Alive(); }
  // How many test presenters exist now.
  static std::atomic<int>& Alive() {
    static std::atomic<int> alive{0};
    return alive;
  }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IVideoPresenterRendererMaker))
      return GetInterface(static_cast<IVideoPresenterRendererMaker*>(this), ppv);
    return CSubPicAllocatorPresenterImpl::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP CreateRenderer(IUnknown** renderer) override {
    HRESULT hr = S_OK;
    auto* filter = new CNullVideoRenderer(nullptr, &hr);
    return filter->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(renderer));
  }
  STDMETHODIMP_(bool) Paint(bool) override { return true; }

  // The angles (radians) the frame last turned the picture by.
  std::vector<float> Angles() const { return {m_videoAngle[0], m_videoAngle[1], m_videoAngle[2]}; }
  std::vector<float> DefaultAngles() const {
    return {m_defaultVideoAngle[0], m_defaultVideoAngle[1], m_defaultVideoAngle[2]};
  }
  CComPtr<ISubPicProvider> Provider() {
    CAutoLock lock(&m_csSubPicProvider);
    return m_pSubPicProvider;
  }
};

inline HRESULT MakeTestPresenter(const CLSID&, HWND window, bool, bool, IUnknown** presenter) {
  HRESULT hr = S_OK;
  auto* made = new TestPresenter(window, hr);
  return made->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(presenter));
}

// The picture a provider draws at a time over a transparent one of the size
// given (premultiplied, alpha inverted: every pixel 0xFF000000 where it
// draws nothing); empty when it has nothing then.
inline std::vector<DWORD> RenderedPixels(ISubPicProvider* provider, REFERENCE_TIME at, int width = kWidth,
                                         int height = kHeight, double fps = 25.0) {
  if (!provider) return {};
  std::vector<DWORD> pixels(static_cast<size_t>(width) * height, 0xFF000000u);
  SubPicDesc picture;
  picture.w = width;
  picture.h = height;
  picture.bpp = 32;
  picture.pitch = width * 4;
  picture.bits = reinterpret_cast<BYTE*>(pixels.data());
  picture.videoRect = RECT{0, 0, width, height};
  RECT box{};
  if (!provider->GetStartPosition(at, fps)) return {};
  provider->Render(picture, at, fps, box);
  return pixels;
}

// How many pixels a provider covers when it draws at a time.
inline int CoveredPixels(ISubPicProvider* provider, REFERENCE_TIME at) {
  int covered = 0;
  for (DWORD p : RenderedPixels(provider, at)) covered += p != 0xFF000000u;
  return covered;
}

// The settings under which the frame draws subtitles through the test
// presenter, which the graph then makes.
inline void UseTestPresenter(CAppSettings& settings) {
  settings.DSVidRen = 6;  // a presenter of the player's own
  settings.SubtitleRenderer = 0;
  settings.EnableSubtitles = true;
  settings.DisableInternalSubtitles = false;
  SetVideoPresenterFactory(&MakeTestPresenter);
}

}  // namespace playback_test
