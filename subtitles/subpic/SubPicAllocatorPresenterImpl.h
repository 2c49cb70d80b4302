// The subtitle side of every video presenter: the subtitle source shown, its
// allocator and queue, the window and video rectangles, the subtitle delay,
// the frame rate and the rotation of the picture. A derived presenter adds
// the drawing (its renderer, Paint, its allocator and queue). Outside
// subtitle filters that render by themselves connect through the consumer
// interface and replace the source and queue while connected.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/atl/atltypes.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "platform/text/atlstr.h"
#include "subtitles/subpic/SubPicQueueImpl.h"
#include "subtitles/subpic/SubRenderIntf.h"

// The application settings the presenters read, and one they adjust while
// running. The application core replaces them when its settings load.
struct SubPicPresenterSettings {
  SubPicQueueSettings queue;       // nSize is "SPCSize2"; 0 means the unthreaded queue
  int verticalSubtitleOffset = 0;  // pixels, run time only
  bool renderSSAUsingLibass = false;
  bool renderSRTUsingLibass = false;
  int evrOutputRange = 0;    // 0: levels 0-255, 1: 16-235
  std::wstring versionText;  // the program's version, told to outside subtitle filters
};
SubPicPresenterSettings GetSubPicPresenterSettings();
void SetSubPicPresenterSettings(const SubPicPresenterSettings& settings);
// While a libass switch is on, subtitles are rendered on demand: a positive
// queue size of the running settings becomes 0 (the next presenter's queue).
void DropSubPicQueueAheadForLibass();

DECLARE_INTERFACE_IID_(ISubPicAllocatorPresenter3, IUnknown, "CF75B1F0-535C-4074-8869-B15F177F944E") {
  STDMETHOD(CreateRenderer)(THIS_ IUnknown * *ppRenderer) PURE;
  STDMETHOD_(SIZE, GetVideoSize)(THIS_ bool bCorrectAR) const PURE;
  STDMETHOD_(void, SetPosition)(THIS_ RECT w, RECT v) PURE;
  STDMETHOD_(bool, Paint)(THIS_ bool bAll) PURE;
  STDMETHOD_(void, SetTime)(THIS_ REFERENCE_TIME rtNow) PURE;
  STDMETHOD_(void, SetSubtitleDelay)(THIS_ int delayMs) PURE;
  STDMETHOD_(int, GetSubtitleDelay)(THIS) const PURE;
  STDMETHOD_(double, GetFPS)(THIS) const PURE;
  STDMETHOD_(void, SetSubPicProvider)(THIS_ ISubPicProvider * pSubPicProvider) PURE;
  STDMETHOD_(void, Invalidate)(THIS_ REFERENCE_TIME rtInvalidate = -1) PURE;
  STDMETHOD(GetDIB)(THIS_ BYTE * lpDib, DWORD * size) PURE;
  STDMETHOD(GetDisplayedImage)(THIS_ LPVOID * image) PURE;
  STDMETHOD(SetVideoAngle)(THIS_ float x, float y, float z) PURE;
  STDMETHOD(SetPixelShader)(THIS_ LPCSTR pSrcData, LPCSTR pTarget) PURE;
  STDMETHOD_(bool, ResetDevice)(THIS) PURE;
  STDMETHOD_(bool, DisplayChange)(THIS) PURE;
  STDMETHOD(GetPosition)(THIS_ RECT * w, RECT * v) PURE;
  STDMETHOD(SetVideoMediaType)(THIS_ CMediaType input) PURE;
  STDMETHOD(SetPixelShader2)(THIS_ LPCSTR pSrcData, LPCSTR pTarget, bool bScreenSpace) PURE;
  STDMETHOD_(SIZE, GetVisibleVideoSize)(THIS) const PURE;
  STDMETHOD_(bool, IsRendering)(THIS) PURE;
  STDMETHOD(ReservedA)(THIS) PURE;
  STDMETHOD(SetDefaultVideoAngle)(THIS_ float x, float y, float z) PURE;
  // A renderer that turns and flips the picture itself (degrees).
  STDMETHOD(SetRotation)(THIS_ int degrees) PURE;
  STDMETHOD_(int, GetRotation)(THIS) PURE;
  STDMETHOD(SetFlip)(THIS_ bool flip) PURE;
  STDMETHOD_(bool, GetFlip)(THIS) PURE;
  STDMETHOD(ReservedB)(THIS) PURE;
  // 9 or 11 for a renderer that takes shader lists by the two calls below.
  STDMETHOD_(int, GetRenderType)(THIS) PURE;
  STDMETHOD(ClearPixelShaders)(THIS_ int target) PURE;
  STDMETHOD(AddPixelShader)(THIS_ int target, LPCWSTR name, LPCSTR profile, LPCSTR source) PURE;
  STDMETHOD_(bool, ReservedC)(THIS) PURE;
  STDMETHOD_(bool, ToggleStats)(THIS) PURE;

 protected:
  ~ISubPicAllocatorPresenter3() = default;
};
// The earlier identity of the same interface, answered alike.
inline constexpr GUID IID_ISubPicAllocatorPresenterEarlier = {
    0x767AEBA8, 0xA084, 0x488A, {0x89, 0xC8, 0xF6, 0xB7, 0x4E, 0x53, 0xA9, 0x0F}};

class CSubPicAllocatorPresenterImpl : public CUnknown,
                                      public CCritSec,
                                      public ISubPicAllocatorPresenter3,
                                      public ISubRenderConsumer2 {
 public:
  CSubPicAllocatorPresenterImpl(HWND hWnd, HRESULT& hr, CString* _pError);
  ~CSubPicAllocatorPresenterImpl() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISubPicAllocatorPresenter3
  STDMETHODIMP_(SIZE) GetVideoSize(bool bCorrectAR) const override;
  STDMETHODIMP_(void) SetPosition(RECT w, RECT v) override;
  STDMETHODIMP_(void) SetTime(REFERENCE_TIME rtNow) override;
  STDMETHODIMP_(void) SetSubtitleDelay(int delayMs) override;
  STDMETHODIMP_(int) GetSubtitleDelay() const override;
  STDMETHODIMP_(double) GetFPS() const override;
  STDMETHODIMP_(void) SetSubPicProvider(ISubPicProvider* pSubPicProvider) override;
  STDMETHODIMP_(void) Invalidate(REFERENCE_TIME rtInvalidate = -1) override;
  STDMETHODIMP GetDIB(BYTE*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDisplayedImage(LPVOID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoAngle(float x, float y, float z) override;
  STDMETHODIMP SetPixelShader(LPCSTR, LPCSTR) override { return E_NOTIMPL; }
  STDMETHODIMP_(bool) ResetDevice() override { return false; }
  STDMETHODIMP_(bool) DisplayChange() override { return false; }
  STDMETHODIMP GetPosition(RECT* w, RECT* v) override;
  STDMETHODIMP SetVideoMediaType(CMediaType input) override;
  STDMETHODIMP SetPixelShader2(LPCSTR pSrcData, LPCSTR pTarget, bool bScreenSpace) override;
  STDMETHODIMP_(SIZE) GetVisibleVideoSize() const override { return m_nativeVideoSize; }
  STDMETHODIMP_(bool) IsRendering() override { return true; }
  STDMETHODIMP ReservedA() override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultVideoAngle(float x, float y, float z) override;
  STDMETHODIMP SetRotation(int) override { return E_NOTIMPL; }
  STDMETHODIMP_(int) GetRotation() override { return 0; }
  STDMETHODIMP SetFlip(bool) override { return E_NOTIMPL; }
  STDMETHODIMP_(bool) GetFlip() override { return false; }
  STDMETHODIMP ReservedB() override { return E_NOTIMPL; }
  STDMETHODIMP_(int) GetRenderType() override { return 0; }
  STDMETHODIMP ClearPixelShaders(int) override { return E_NOTIMPL; }
  STDMETHODIMP AddPixelShader(int, LPCWSTR, LPCSTR, LPCSTR) override { return E_NOTIMPL; }
  STDMETHODIMP_(bool) ReservedC() override { return false; }
  STDMETHODIMP_(bool) ToggleStats() override { return false; }

  // ISubRenderOptions
  STDMETHODIMP GetBool(LPCSTR field, bool* value) override;
  STDMETHODIMP GetInt(LPCSTR field, int* value) override;
  STDMETHODIMP GetSize(LPCSTR field, SIZE* value) override;
  STDMETHODIMP GetRect(LPCSTR field, RECT* value) override;
  STDMETHODIMP GetUlonglong(LPCSTR field, ULONGLONG* value) override;
  STDMETHODIMP GetDouble(LPCSTR field, double* value) override;
  STDMETHODIMP GetString(LPCSTR field, LPWSTR* value, int* chars) override;
  STDMETHODIMP GetBin(LPCSTR field, LPVOID* value, int* size) override;
  STDMETHODIMP SetBool(LPCSTR, bool) override { return E_INVALIDARG; }
  STDMETHODIMP SetInt(LPCSTR, int) override { return E_INVALIDARG; }
  STDMETHODIMP SetSize(LPCSTR, SIZE) override { return E_INVALIDARG; }
  STDMETHODIMP SetRect(LPCSTR, RECT) override { return E_INVALIDARG; }
  STDMETHODIMP SetUlonglong(LPCSTR, ULONGLONG) override { return E_INVALIDARG; }
  STDMETHODIMP SetDouble(LPCSTR, double) override { return E_INVALIDARG; }
  STDMETHODIMP SetString(LPCSTR, LPWSTR, int) override { return E_INVALIDARG; }
  STDMETHODIMP SetBin(LPCSTR, LPVOID, int) override { return E_INVALIDARG; }

  // ISubRenderConsumer2
  STDMETHODIMP GetMerit(ULONG* merit) override;
  STDMETHODIMP Connect(ISubRenderProvider* provider) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP DeliverFrame(REFERENCE_TIME start, REFERENCE_TIME stop, LPVOID context, ISubRenderFrame* frame) override;
  STDMETHODIMP Clear(REFERENCE_TIME clearNewerThan) override;

  // For the derived presenters.
  HRESULT AlphaBltSubPic(const CRect& windowRect, const CRect& videoRect, double videoStretchFactor = 1.0,
                         int xOffsetInPixels = 0);
  // Maps a rectangle through the rotation with perspective: four vertices of
  // x, y and w, in the order top-left, top-right, bottom-left, bottom-right.
  void TransformQuad(const RECT& rect, float vertices[4][3]) const;
  // A quarter turn squeezes the picture by the video's shape: when the
  // video's size or aspect has changed since the transform was built (the
  // turn often comes before the first frame's size), it is built again.
  void FitTransformToVideoSize();
  // A 32-bit locked surface to a bottom-up DIB (header then pixels), turned
  // by the default angle.
  struct SurfaceDesc {
    UINT width, height;
  };
  struct LockedSurface {
    int pitch;
    const BYTE* bits;
  };
  HRESULT CopyFrameToDIB(const SurfaceDesc& desc, const LockedSurface& locked, BYTE* dib) const;
  // The transform, row-major, as the thread that sets the angles sees it.
  const float (&Transform() const)[4][4] { return m_transform; }
  bool IsRotated() const { return m_rotated; }
  SIZE CurrentTextureSize() const { return m_curSubtitleTextureSize; }

 protected:
  // A derived presenter that is itself an IMFVideoPresenter says so.
  virtual bool OffersMediaFoundationPresenter() const { return false; }
  // Builds the transform from the angles and paints.
  void RebuildTransform();

  CCritSec m_csSubPicProvider;
  HWND m_hWnd;
  REFERENCE_TIME m_rtSubtitleDelay = 0;
  SIZE m_maxSubtitleTextureSize{};
  SIZE m_curSubtitleTextureSize{};
  SIZE m_nativeVideoSize{};
  SIZE m_aspectRatio{};
  CRect m_videoRect;
  CRect m_windowRect;
  bool m_bOtherTransform = false;  // the pending-paint flag
  REFERENCE_TIME m_rtNow = 0;
  double m_fps = 25.0;
  UINT m_refreshRate = 0;
  CMediaType m_inputMediaType;
  CComPtr<ISubPicProvider> m_pSubPicProvider;
  CComPtr<ISubPicAllocator> m_pAllocator;
  CComPtr<ISubPicQueue> m_pSubPicQueue;
  // The angles and the transform: set from the main window's thread, read
  // by the paints on the presenter's threads.
  mutable std::mutex m_transformLock;
  float m_defaultVideoAngle[3] = {0, 0, 0};
  float m_videoAngle[3] = {0, 0, 0};
  std::atomic<bool> m_rotated{false};
  float m_transform[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  SIZE m_transformVideoSize{};  // the video size the transform's squeeze was taken from

 private:
  void BuildTransformLocked();
};

// The size a presenter's subtitle texture can need: the largest monitor
// width and height when several monitors are shown, else the virtual screen.
SIZE GetLargestMonitorSize(SIZE fallback);
