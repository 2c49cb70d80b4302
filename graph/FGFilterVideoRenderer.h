// The descriptor through which the playback graph manager offers the video
// renderer the settings chose: through a presenter factory of the video
// presenters, which makes the presenter and lets it make its renderer, or by
// plain co-creation of a system or outside renderer. For the EVR family and
// the VMR-9 presenter outside preview it also installs, once per process, a
// gate on the renderer's input pin that refuses 10- and 16-bit 4:2:0 video
// from any decoder other than LAV Video Decoder.
#pragma once

#include "platform/dshow/pininterposition.h"

#include "graph/FGFilter.h"
#include "platform/base/types.h"

// Class identifiers the renderer choice is made of.
DEFINE_GUID(CLSID_EVRAllocatorPresenter, 0x7612B889, 0xE070, 0x4BCC, 0xB8, 0x08, 0x91, 0xCB, 0x79, 0x41, 0x74, 0xAB);
DEFINE_GUID(CLSID_SyncAllocatorPresenter, 0xF9F62627, 0xE3EF, 0x4A2E, 0xB6, 0xC9, 0x5D, 0x4C, 0x0D, 0xC3, 0x32, 0x6B);
DEFINE_GUID(CLSID_QmvVRAllocatorPresenter, 0x28789E29, 0x5BDD, 0x4374, 0xAD, 0xEC, 0xAB, 0x2E, 0xB9, 0x21, 0x2C, 0x0D);
DEFINE_GUID(CLSID_madVRAllocatorPresenter, 0xC7ED3100, 0x9002, 0x4595, 0x9D, 0xCA, 0xB3, 0x0B, 0x30, 0x41, 0x34, 0x29);
DEFINE_GUID(CLSID_VMR9AllocatorPresenter, 0x4E4834FA, 0x22C2, 0x40E2, 0x94, 0x46, 0xF7, 0x7D, 0xD0, 0x5D, 0x24, 0x5E);
DEFINE_GUID(CLSID_DXRAllocatorPresenter, 0xB72EBDD4, 0x831D, 0x440F, 0xA6, 0x56, 0xB4, 0x8F, 0x54, 0x86, 0xCD, 0x82);
DEFINE_GUID(CLSID_QmvVideoRenderer, 0x71F080AA, 0x8661, 0x4093, 0xB1, 0x5E, 0x4F, 0x69, 0x03, 0xE7, 0x7D, 0x0A);

// The presenter interface as this descriptor uses it: its first own method
// makes the renderer.
DECLARE_INTERFACE_IID_(IVideoPresenterRendererMaker, IUnknown, "AD863F43-83F9-4B8E-962C-426F2BDBEAEF") {
  STDMETHOD(CreateRenderer)(IUnknown * *renderer) PURE;

 protected:
  ~IVideoPresenterRendererMaker() = default;
};

// Outside renderers' own set-up interfaces: one method each, called once.
DECLARE_INTERFACE_IID_(IQmvVRPresenterSetup, IUnknown, "79C92864-E293-445B-90C7-2816E0508790") {
  STDMETHOD(Setup)() PURE;

 protected:
  ~IQmvVRPresenterSetup() = default;
};
DECLARE_INTERFACE_IID_(IMadVRPresenterSetup, IUnknown, "9B517604-2D86-4FA2-A20C-ECF88301B010") {
  STDMETHOD(Setup)() PURE;

 protected:
  ~IMadVRPresenterSetup() = default;
};

// Makes the presenter of one of the six presenter classes and returns it
// with one reference; `fullscreen` is the main window's Direct3D full-screen
// state (false in preview). The video presenters install theirs; without
// one no presenter class can be created.
using VideoPresenterFactory = HRESULT (*)(const CLSID& clsid, HWND videoWindow, bool fullscreen, bool preview,
                                          IUnknown** presenter);
void SetVideoPresenterFactory(VideoPresenterFactory factory);
// Whether the main window's separate window is up for the Direct3D full
// screen: a presenter made now takes the screen. The main window installs it;
// without one the presenters are made windowed.
using D3DFullscreenQuery = bool (*)();
void SetD3DFullscreenQuery(D3DFullscreenQuery query);

class CFGFilterVideoRenderer : public CFGFilter {
 public:
  CFGFilterVideoRenderer(HWND videoWindow, const CLSID& clsid, const CStringW& name = L"",
                         UINT64 merit = MERIT64_DO_USE, bool preview = false);
  ~CFGFilterVideoRenderer() override;

  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) override;

  bool InstalledGate() const { return m_gateInstalled; }

 private:
  HRESULT CreateThroughPresenter(IBaseFilter** ppBF, ExtraInterfaces& extra);
  HRESULT CoCreateRenderer(IBaseFilter** ppBF, ExtraInterfaces& extra);
  void InstallGate(IBaseFilter* renderer);

  HWND m_videoWindow;
  bool m_gateInstalled = false;
  // Where the renderer's pin offers interposition, the gate is registered
  // there (this cookie) instead of being written into the pin's table.
  IRendererPinInterposition* m_interposition = nullptr;
  DWORD m_gateCookie = 0;
  bool m_preview;
};

// The routine the gate writes into a renderer's input-pin table in place of
// ReceiveConnection: a P010 or P016 connection is refused unless the
// connecting pin belongs to LAV Video Decoder; everything else goes to the
// replaced entry.
HRESULT STDMETHODCALLTYPE ReceiveConnectionGate(IPin* self, IPin* connector, const AM_MEDIA_TYPE* pmt);
