#include "video/d3d9/PresenterFactory.h"

#include <mutex>

#include "platform/com/ComObject.h"
#include "platform/dshow/pininterposition.h"
#include "platform/user/winuser.h"
#include "video/d3d9/D3DNames.h"
#include "video/evr/EVRAllocatorPresenter.h"
#include "video/sync/SyncAllocatorPresenter.h"
#include "video/vmr9/VMR9AllocatorPresenter.h"
#include "video/wrappers/MadVRAllocatorPresenter.h"
#include "video/wrappers/QMVVRAllocatorPresenter.h"

std::atomic<REFERENCE_TIME> g_rtSegmentStart{0};
std::atomic<double> g_dSegmentRate{1.0};
std::atomic<bool> g_frameSetsSubtitleTime{false};
std::atomic<bool> g_subtitleFromFile{false};
std::atomic<bool> g_mediaHasNoDuration{false};

namespace DSObjects {

namespace {

// One hook on one renderer pin. The pin holds the interposer and releases it
// when the hook is removed or the pin goes; the interposer then clears the
// hook's record, so a record that stands always names a living pin.
struct PinHook {
  std::mutex lock;
  IRendererPinInterposition* interposition = nullptr;  // no reference: the pin's, alive while installed
  DWORD cookie = 0;
  IRendererPinInterposer* interposer = nullptr;  // no reference: the pin holds it
};

PinHook g_segmentHook;
PinHook g_receiveHook;

class CPinHookInterposer final : public qmv::platform::ComObject<IRendererPinInterposer> {
 public:
  CPinHookInterposer(PinHook& hook, IPin* pin, bool recordSegments)
      : m_hook(hook), m_pin(pin), m_recordSegments(recordSegments) {}
  ~CPinHookInterposer() override {
    std::lock_guard guard(m_hook.lock);
    if (m_hook.interposer == this) {
      m_hook.interposer = nullptr;
      m_hook.interposition = nullptr;
      m_hook.cookie = 0;
    }
  }
  STDMETHODIMP OnReceiveConnection(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP OnNewSegment(IPin* pin, REFERENCE_TIME start, REFERENCE_TIME, double rate) override {
    if (m_recordSegments && pin == m_pin) {
      g_rtSegmentStart = start;
      g_dSegmentRate = rate;
    }
    return S_OK;
  }
  STDMETHODIMP OnReceive(IPin*, IMediaSample*) override { return S_OK; }

 private:
  PinHook& m_hook;
  IPin* m_pin;  // compared only
  bool m_recordSegments;
};

bool Install(PinHook& hook, IPin* pin, bool recordSegments) {
  if (!pin) return false;
  IRendererPinInterposition* interposition = nullptr;
  if (FAILED(pin->QueryInterface(__uuidof(IRendererPinInterposition), reinterpret_cast<void**>(&interposition))) ||
      !interposition)
    return false;
  bool installed = false;
  {
    std::unique_lock guard(hook.lock);
    if (!hook.interposer) {
      if (recordSegments) {
        g_dSegmentRate = 1.0;
        g_rtSegmentStart = 0;
      }
      auto* interposer = new CPinHookInterposer(hook, pin, recordSegments);
      DWORD cookie = 0;
      if (SUCCEEDED(interposition->AddInterposer(interposer, &cookie))) {
        hook.interposer = interposer;
        hook.interposition = interposition;
        hook.cookie = cookie;
        installed = true;
      }
      guard.unlock();
      interposer->Release();  // the pin's reference remains when it took it
    }
  }
  // The pin's reference is the filter's: holding it would keep the renderer.
  interposition->Release();
  return installed;
}

void Remove(PinHook& hook) {
  IRendererPinInterposition* interposition = nullptr;
  DWORD cookie = 0;
  {
    std::lock_guard guard(hook.lock);
    if (!hook.interposer) return;
    interposition = hook.interposition;
    cookie = hook.cookie;
    hook.interposer = nullptr;
    hook.interposition = nullptr;
    hook.cookie = 0;
  }
  // Outside the lock: the pin releases the interposer, whose end takes it.
  interposition->RemoveInterposer(cookie);
}

void ShowBox(HWND hWnd, const CString& text, const wchar_t* title, UINT icon) {
  MessageBoxW(hWnd, text.GetString(), title, icon);
}

}  // namespace

bool HookNewSegment(IPin* pin) { return Install(g_segmentHook, pin, true); }
void UnhookNewSegment() { Remove(g_segmentHook); }
bool HookReceive(IPin* pin) { return Install(g_receiveHook, pin, false); }
void UnhookReceive() { Remove(g_receiveHook); }

namespace {

// Makes a presenter with `make` (which fills the result and the error text):
// a failure is shown in an error box with the collected text and the code's
// name and the presenter let go; remarks of a presenter that was made are
// shown as a warning and it is kept.
template <typename Make>
HRESULT MakePresenter(HWND hWnd, const wchar_t* errorTitle, const wchar_t* warningTitle,
                      ISubPicAllocatorPresenter3** ppAP, Make make) {
  CString error;
  HRESULT hr = E_FAIL;
  auto* presenter = make(hr, error);
  if (!presenter) return E_OUTOFMEMORY;
  presenter->NonDelegatingAddRef();
  if (FAILED(hr)) {
    error += L"\n";
    error += GetD3DErrorText(hr);
    ShowBox(hWnd, error, errorTitle, MB_ICONERROR);
    presenter->NonDelegatingRelease();
    return hr;
  }
  if (!error.IsEmpty()) ShowBox(hWnd, error, warningTitle, MB_ICONWARNING);
  *ppAP = static_cast<ISubPicAllocatorPresenter3*>(presenter);
  return S_OK;
}

// The wrappers of outside renderers: only the window is checked here; the
// renderer itself is made by CreateRenderer.
template <class Wrapper>
HRESULT MakeWrapper(HWND hWnd, ISubPicAllocatorPresenter3** ppAP) {
  return MakePresenter(hWnd, L"Error creating DX9 allocation presenter", L"Warning creating DX9 allocation presenter",
                       ppAP, [&](HRESULT& hr, CString& error) -> Wrapper* {
                         return new (std::nothrow) Wrapper(hWnd, hr, error);
                       });
}

}  // namespace

HRESULT CreateAllocatorPresenter(const CLSID& clsid, HWND hWnd, bool bFullscreen, ISubPicAllocatorPresenter3** ppAP) {
  if (!ppAP) return E_POINTER;
  *ppAP = nullptr;
  if (clsid == CLSID_QmvVRAllocatorPresenter) return MakeWrapper<CQMVVRAllocatorPresenter>(hWnd, ppAP);
  if (clsid == CLSID_madVRAllocatorPresenter) return MakeWrapper<CmadVRAllocatorPresenter>(hWnd, ppAP);
  if (clsid == CLSID_DXRAllocatorPresenter) return MakeWrapper<CDXRAllocatorPresenter>(hWnd, ppAP);
  if (clsid != CLSID_VMR9AllocatorPresenter) return E_FAIL;
  return MakePresenter(hWnd, L"Error creating DX9 allocation presenter", L"Warning creating DX9 allocation presenter",
                       ppAP, [&](HRESULT& hr, CString& error) -> CDX9AllocatorPresenter* {
                         return new (std::nothrow) CVMR9AllocatorPresenter(hWnd, bFullscreen, hr, error);
                       });
}

HRESULT CreateEVRCustomPresenter(const CLSID& clsid, HWND hWnd, bool bFullscreen, ISubPicAllocatorPresenter3** ppAP,
                                 bool bIsPreview) {
  if (!ppAP) return E_POINTER;
  *ppAP = nullptr;
  if (clsid != CLSID_EVRAllocatorPresenter) return E_FAIL;
  return MakePresenter(hWnd, L"Error creating EVR Custom renderer", L"Warning creating EVR Custom renderer", ppAP,
                       [&](HRESULT& hr, CString& error) -> CDX9AllocatorPresenter* {
                         return new (std::nothrow) CEVRAllocatorPresenter(hWnd, bFullscreen, hr, error, bIsPreview);
                       });
}

HRESULT CreateVideoPresenter(const CLSID& clsid, HWND videoWindow, bool fullscreen, bool preview,
                             IUnknown** presenter) {
  if (!presenter) return E_POINTER;
  *presenter = nullptr;
  ISubPicAllocatorPresenter3* made = nullptr;
  HRESULT hr;
  if (clsid == CLSID_EVRAllocatorPresenter)
    hr = CreateEVRCustomPresenter(clsid, videoWindow, fullscreen, &made, preview);
  else if (clsid == CLSID_SyncAllocatorPresenter)
    hr = PelkSync::CreateEVRSyncPresenter(clsid, videoWindow, fullscreen, &made);
  else
    hr = CreateAllocatorPresenter(clsid, videoWindow, fullscreen, &made);
  if (FAILED(hr)) return hr;
  *presenter = made;  // the interface derives from IUnknown; its reference passes on
  return hr;
}

}  // namespace DSObjects

HRESULT PelkSync::CreateEVRSyncPresenter(REFCLSID clsid, HWND hWnd, bool bFullscreen,
                                         ISubPicAllocatorPresenter3** ppAP) {
  if (!ppAP) return E_POINTER;
  *ppAP = nullptr;
  if (clsid != CLSID_SyncAllocatorPresenter) return E_FAIL;
  return DSObjects::MakePresenter(hWnd, L"Error creating EVR Sync", L"Warning creating EVR Sync", ppAP,
                                  [&](HRESULT& hr, CString& error) -> DSObjects::CDX9AllocatorPresenter* {
                                    return new (std::nothrow) CSyncAP(hWnd, bFullscreen, hr, error);
                                  });
}
