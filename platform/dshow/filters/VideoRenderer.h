// The system's Video Renderer (CLSID_VideoRenderer; CLSID_VideoRendererDefault
// makes it too, as no other renderer stands behind that class here). It
// draws each picture with GDI into its own window, which IVideoWindow places
// (a top-level "ActiveMovie Window", or a child of the application's window)
// and IBasicVideo crops and positions the picture in.
//
// Pictures are converted and scaled to the destination rectangle by
// libswscale (bicubic) and drawn unscaled, so GDI never stretches them. The
// last picture is kept, so the window repaints itself (a resize, an
// uncovered area) without a new sample, and GetCurrentImage answers from it.
//
// Scheduling: a picture is drawn when the graph's clock reaches its start
// time; one that comes late is drawn at once, and one later than a frame
// (and at least 30 ms) is dropped, though never more than seven in a row, so
// a slow machine still sees the picture move, nor the first after a start.
//
// Threads: the window lives on the renderer's own thread, which only serves
// its messages; pictures are drawn from the streaming thread. The image lock
// (m_imageLock) is taken last and never held across a call that waits for a
// window's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/filters/VideoFrames.h"
#include "platform/gdi/wingdi.h"

namespace qmv::platform::dshow {

// What becomes of a picture that arrives `lateness` after its start time
// (negative: early).
enum class FrameDecision { Wait, DrawNow, Drop };
FrameDecision DecideFrame(REFERENCE_TIME lateness, REFERENCE_TIME frameDuration, int droppedInARow);

class CVideoRenderer : public CBaseRenderer, public IVideoWindow, public IBasicVideo2, public IQualProp {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CVideoRenderer(LPUNKNOWN unk, HRESULT* phr);
  ~CVideoRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT ShouldDrawSampleNow(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  void OnReceiveFirstSample(IMediaSample* sample) override;
  HRESULT OnStartStreaming() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // IDispatch (of IVideoWindow and IBasicVideo): no type information.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  // IVideoWindow
  STDMETHODIMP put_Caption(BSTR caption) override;
  STDMETHODIMP get_Caption(BSTR* caption) override;
  STDMETHODIMP put_WindowStyle(LONG style) override;
  STDMETHODIMP get_WindowStyle(LONG* style) override;
  STDMETHODIMP put_WindowStyleEx(LONG style) override;
  STDMETHODIMP get_WindowStyleEx(LONG* style) override;
  STDMETHODIMP put_AutoShow(LONG autoShow) override;
  STDMETHODIMP get_AutoShow(LONG* autoShow) override;
  STDMETHODIMP put_WindowState(LONG state) override;
  STDMETHODIMP get_WindowState(LONG* state) override;
  STDMETHODIMP put_BackgroundPalette(LONG palette) override;
  STDMETHODIMP get_BackgroundPalette(LONG* palette) override;
  STDMETHODIMP put_Visible(LONG visible) override;
  STDMETHODIMP get_Visible(LONG* visible) override;
  STDMETHODIMP put_Left(LONG left) override;
  STDMETHODIMP get_Left(LONG* left) override;
  STDMETHODIMP put_Width(LONG width) override;
  STDMETHODIMP get_Width(LONG* width) override;
  STDMETHODIMP put_Top(LONG top) override;
  STDMETHODIMP get_Top(LONG* top) override;
  STDMETHODIMP put_Height(LONG height) override;
  STDMETHODIMP get_Height(LONG* height) override;
  STDMETHODIMP put_Owner(OAHWND owner) override;
  STDMETHODIMP get_Owner(OAHWND* owner) override;
  STDMETHODIMP put_MessageDrain(OAHWND drain) override;
  STDMETHODIMP get_MessageDrain(OAHWND* drain) override;
  STDMETHODIMP get_BorderColor(LONG* color) override;
  STDMETHODIMP put_BorderColor(LONG color) override;
  STDMETHODIMP get_FullScreenMode(LONG* mode) override;
  STDMETHODIMP put_FullScreenMode(LONG mode) override;
  STDMETHODIMP SetWindowForeground(LONG focus) override;
  STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, LONG msg, LONG_PTR wParam, LONG_PTR lParam) override;
  STDMETHODIMP SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
  STDMETHODIMP GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP GetMinIdealImageSize(LONG* width, LONG* height) override;
  STDMETHODIMP GetMaxIdealImageSize(LONG* width, LONG* height) override;
  STDMETHODIMP GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP HideCursor(LONG hide) override;
  STDMETHODIMP IsCursorHidden(LONG* hidden) override;

  // IBasicVideo2
  STDMETHODIMP get_AvgTimePerFrame(REFTIME* time) override;
  STDMETHODIMP get_BitRate(LONG* rate) override;
  STDMETHODIMP get_BitErrorRate(LONG* rate) override;
  STDMETHODIMP get_VideoWidth(LONG* width) override;
  STDMETHODIMP get_VideoHeight(LONG* height) override;
  STDMETHODIMP put_SourceLeft(LONG value) override;
  STDMETHODIMP get_SourceLeft(LONG* value) override;
  STDMETHODIMP put_SourceWidth(LONG value) override;
  STDMETHODIMP get_SourceWidth(LONG* value) override;
  STDMETHODIMP put_SourceTop(LONG value) override;
  STDMETHODIMP get_SourceTop(LONG* value) override;
  STDMETHODIMP put_SourceHeight(LONG value) override;
  STDMETHODIMP get_SourceHeight(LONG* value) override;
  STDMETHODIMP put_DestinationLeft(LONG value) override;
  STDMETHODIMP get_DestinationLeft(LONG* value) override;
  STDMETHODIMP put_DestinationWidth(LONG value) override;
  STDMETHODIMP get_DestinationWidth(LONG* value) override;
  STDMETHODIMP put_DestinationTop(LONG value) override;
  STDMETHODIMP get_DestinationTop(LONG* value) override;
  STDMETHODIMP put_DestinationHeight(LONG value) override;
  STDMETHODIMP get_DestinationHeight(LONG* value) override;
  STDMETHODIMP SetSourcePosition(LONG left, LONG top, LONG width, LONG height) override;
  STDMETHODIMP GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP SetDefaultSourcePosition() override;
  STDMETHODIMP SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) override;
  STDMETHODIMP GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP SetDefaultDestinationPosition() override;
  STDMETHODIMP GetVideoSize(LONG* width, LONG* height) override;
  STDMETHODIMP GetVideoPaletteEntries(LONG start, LONG entries, LONG* retrieved, LONG* palette) override;
  STDMETHODIMP GetCurrentImage(LONG* bufferSize, LONG* image) override;
  STDMETHODIMP IsUsingDefaultSource() override;
  STDMETHODIMP IsUsingDefaultDestination() override;
  STDMETHODIMP GetPreferredAspectRatio(LONG* x, LONG* y) override;

  // IQualProp
  STDMETHODIMP get_FramesDroppedInRenderer(int* frames) override;
  STDMETHODIMP get_FramesDrawn(int* frames) override;
  STDMETHODIMP get_AvgFrameRate(int* rate) override;
  STDMETHODIMP get_Jitter(int* jitter) override;
  STDMETHODIMP get_AvgSyncOffset(int* offset) override;
  STDMETHODIMP get_DevSyncOffset(int* deviation) override;

  // The renderer's window (for tests and the window procedure).
  HWND Window() const { return m_hwnd.load(); }

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  static DWORD WINAPI WindowThreadProc(LPVOID param);
  LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool StartWindowThread();
  void StopWindowThread();

  // With m_imageLock held: the picture at the destination size, converted
  // from the kept frame when it is not yet; false without a picture.
  bool PrepareScaledLocked();
  // Draws the picture and the border around it on `dc` (client coordinates);
  // m_imageLock held.
  void PaintLocked(HDC dc, const RECT& client);
  void DrawNow();
  void KeepFrame(IMediaSample* sample);
  void ShowIfAutoShow();
  bool Connected();
  HRESULT CheckConnected();
  RECT ClientRect() const;
  HRESULT SetSource(const RECT& rect);
  HRESULT SetDestination(const RECT& rect);
  // One edge of the source or destination rectangle: the IBasicVideo
  // single-edge getters and setters all come through these.
  HRESULT PutSourceEdge(int edge, LONG value);
  HRESULT PutDestinationEdge(int edge, LONG value);
  HRESULT GetSourceEdge(int edge, LONG* value);
  HRESULT GetDestinationEdge(int edge, LONG* value);

  std::atomic<HWND> m_hwnd{nullptr};
  HANDLE m_windowThread = nullptr;
  HANDLE m_windowReady = nullptr;

  // Under m_imageLock.
  CCritSec m_imageLock;
  VideoFrameFormat m_format{};
  bool m_haveFormat = false;
  std::vector<BYTE> m_frame;  // the last picture as it came
  bool m_haveFrame = false;
  CVideoFrameConverter m_converter;
  std::vector<std::uint8_t> m_scaled;  // the last picture at the destination size
  bool m_scaledValid = false;
  RECT m_source{}, m_destination{};
  bool m_defaultSource = true, m_defaultDestination = true;
  COLORREF m_borderColor = RGB(0, 0, 0);

  std::atomic<HWND> m_owner{nullptr}, m_drain{nullptr};
  std::atomic<bool> m_autoShow{true}, m_cursorHidden{false}, m_backgroundPalette{false};

  // Figures of IQualProp (streaming thread, read anywhere).
  std::atomic<int> m_framesDrawn{0}, m_framesDropped{0}, m_droppedInARow{0};
  std::atomic<REFERENCE_TIME> m_firstDrawnClock{-1}, m_lastDrawnClock{-1};
  std::atomic<LONGLONG> m_offsetSumMs{0}, m_offsetSquaresMs{0};
  std::atomic<int> m_offsetCount{0};
  std::atomic<REFERENCE_TIME> m_lastLateness{0};
  std::atomic<LONGLONG> m_jitterSumMs{0};
};

// Writes the renderer's entry among the mapper's filters ("Video Renderer",
// taking any video), so intelligent connection ends a video stream in it.
void RegisterVideoRendererEntries();

}  // namespace qmv::platform::dshow
