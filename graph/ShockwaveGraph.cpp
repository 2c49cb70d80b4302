/*
 * Plays a Flash movie by turning graph calls into automation calls on an ActiveX control, which
 * sits in a child window of an outer frame window. RenderFile loads the movie and holds it still,
 * and Run, Pause and Stop then drive it. m_fs records the state that was asked for, and GetState
 * and SetPositions reconcile it with what the control is really doing. Control failures arrive as
 * exceptions, which the interface methods turn into result codes through ControlCall. Volume goes
 * to the audio session the constructor found, or else to the wave-out device.
 */
#include "graph/ShockwaveGraph.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/mmdeviceapi.h"
#include "platform/audio/mmeapi.h"
#include "platform/dshow/uuids.h"

namespace DSObjects {

namespace {

// The control's dispatch identifiers.
constexpr DISPID kLoadMovie = 0x8E;
constexpr DISPID kPlay = 0x70;
constexpr DISPID kStop = 0x71;
constexpr DISPID kIsPlaying = 0x81;
constexpr DISPID kReadyState = -525;
constexpr DISPID kTotalFrames = 0x7C;
constexpr DISPID kFrameNum = 0x6B;
constexpr DISPID kQuality = 0x69;
constexpr DISPID kScaleMode = 0x78;
constexpr DISPID kPercentLoaded = 0x82;

constexpr LONG kLoaded = 4;  // ReadyState once the movie is completely loaded
constexpr LONG kSilence = -10000;
// Half the level is 4000 * log10(0.5), about -1204, and a tenth is -4000. Both volume methods
// share this scale, so a value set can be read back.
constexpr double kPerDecade = 4000.0;  // hundredths of a decibel per factor of ten, as the player maps it

// Runs an operation on the control: a failing control gives E_FAIL.
template <class Operation>
HRESULT ControlCall(Operation&& operation) {
  // MFC reports a failed automation call by throwing a CException pointer. It must not leave a COM
  // method, whose callers expect an HRESULT, and the catcher has to free it with Delete.
  // Exceptions of other types pass through.
  try {
    return operation();
  } catch (CException* e) {
    e->Delete();
    return E_FAIL;
  }
}

}  // namespace

CShockwaveGraph::CShockwaveGraph(HWND hParent, HRESULT& hr) {
  hr = S_OK;
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  // Both windows start with no size; SetWindowPosition and SetDestinationPosition give them one.
  // The outer window is made first because it is the control's parent.
  if (!m_wndWindowFrame.Create(nullptr, nullptr, style, CRect(0, 0, 0, 0), CWnd::FromHandle(hParent), 0)) {
    hr = E_FAIL;
    return;
  }
  if (!m_wndDestFrame.Create(nullptr, nullptr, style, CRect(0, 0, 0, 0), &m_wndWindowFrame, 0)) {
    hr = E_FAIL;
    return;
  }
  // The movie's sound goes through the default endpoint's session; without
  // one the wave-out volume stands in.
  CComPtr<IMMDeviceEnumerator> enumerator;
  CComPtr<IMMDevice> device;
  CComPtr<IAudioSessionManager> sessions;
  CComPtr<ISimpleAudioVolume> volume;
  // Each step needs the pointer from the one before, so the chain stops at the first failure. That
  // leaves m_pSimpleVolume null but hr at S_OK: a missing session does not fail the graph. The
  // null session identifier selects the process's default session.
  if (SUCCEEDED(CoCreateInstance(CLSID_MMDeviceEnumerator, nullptr, CLSCTX_INPROC_SERVER, IID_IMMDeviceEnumerator,
                                 reinterpret_cast<void**>(&enumerator))) &&
      SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)) &&
      SUCCEEDED(device->Activate(IID_IAudioSessionManager, CLSCTX_INPROC_SERVER, nullptr,
                                 reinterpret_cast<void**>(&sessions))) &&
      SUCCEEDED(sessions->GetSimpleAudioVolume(nullptr, FALSE, &volume)) && volume) {
    m_pSimpleVolume = volume;
    float level = 1.0f;
    // If the level cannot be read, the member keeps 1.0, and that is what the destructor sets.
    if (SUCCEEDED(m_pSimpleVolume->GetMasterVolume(&level))) m_fInitialVolume = level;
  }
}

CShockwaveGraph::~CShockwaveGraph() {
  // The child goes before its parent, the reverse of their creation.
  m_wndDestFrame.DestroyWindow();
  m_wndWindowFrame.DestroyWindow();
  if (m_pSimpleVolume) {
    // The session can outlive this graph, so the level found at the start is put back after any
    // put_Volume calls.
    m_pSimpleVolume->SetMasterVolume(m_fInitialVolume, nullptr);
    m_pSimpleVolume.Release();
  }
}

// The control's operations.

LONG CShockwaveGraph::GetLongProperty(DISPID property) {
  LONG value = 0;
  m_wndDestFrame.GetProperty(property, VT_I4, &value);
  return value;
}

void CShockwaveGraph::LoadMovie(LONG layer, LPCWSTR url) {
  // One byte code per argument, in order: the layer, then the address. InvokeHelper reads its
  // variable arguments by this list, so the two must be changed together.
  static const BYTE params[] = VTS_I4 VTS_BSTR;
  m_wndDestFrame.InvokeHelper(kLoadMovie, DISPATCH_METHOD, VT_EMPTY, nullptr, params, layer, url);
}
void CShockwaveGraph::Play() { m_wndDestFrame.InvokeHelper(kPlay, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
void CShockwaveGraph::StopMovie() {
  m_wndDestFrame.InvokeHelper(kStop, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
}
BOOL CShockwaveGraph::IsPlaying() {
  BOOL playing = FALSE;
  // For VT_BOOL, InvokeHelper writes a BOOL, not the two-byte automation type, so the result
  // variable has to be a BOOL.
  m_wndDestFrame.InvokeHelper(kIsPlaying, DISPATCH_METHOD, VT_BOOL, &playing, nullptr);
  return playing;
}
LONG CShockwaveGraph::GetReadyState() { return GetLongProperty(kReadyState); }
LONG CShockwaveGraph::GetTotalFrames() { return GetLongProperty(kTotalFrames); }
LONG CShockwaveGraph::GetFrameNum() { return GetLongProperty(kFrameNum); }
void CShockwaveGraph::SetFrameNum(LONG frame) { m_wndDestFrame.SetProperty(kFrameNum, VT_I4, frame); }
void CShockwaveGraph::SetQuality(LONG quality) { m_wndDestFrame.SetProperty(kQuality, VT_I4, quality); }
LONG CShockwaveGraph::GetScaleMode() { return GetLongProperty(kScaleMode); }
LONG CShockwaveGraph::PercentLoaded() {
  LONG value = 0;
  m_wndDestFrame.InvokeHelper(kPercentLoaded, DISPATCH_METHOD, VT_I4, &value, nullptr);
  return value;
}

// IGraphBuilder

STDMETHODIMP CShockwaveGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR) {
  return ControlCall([&] {
    LoadMovie(0, lpcwstrFile ? lpcwstrFile : L"");
    // Keeps the loaded movie from playing before Run, in line with m_fs, which starts as stopped.
    StopMovie();
    return S_OK;
  });
}

// IMediaControl

STDMETHODIMP CShockwaveGraph::Run() {
  return ControlCall([&] {
    // The value is not used, but a control that cannot answer makes Run return E_FAIL before m_fs
    // changes.
    GetScaleMode();
    if (m_fs != State_Running) Play();
    // Set after Play, so a control that throws leaves the earlier state in place.
    m_fs = State_Running;
    m_wndWindowFrame.EnableWindow(TRUE);
    return S_OK;
  });
}

STDMETHODIMP CShockwaveGraph::Pause() {
  return ControlCall([&] {
    // From the stopped state there is nothing to halt, and only m_fs changes.
    if (m_fs == State_Running) StopMovie();
    m_fs = State_Paused;
    return S_OK;
  });
}

STDMETHODIMP CShockwaveGraph::Stop() {
  return ControlCall([&] {
    StopMovie();
    m_fs = State_Stopped;
    return S_OK;
  });
}

STDMETHODIMP CShockwaveGraph::GetState(LONG, OAFilterState* pfs) {
  return ControlCall([&] {
    // A movie that ended on its own reads as stopped.
    const BOOL playing = IsPlaying();
    // A stopped graph whose control is playing becomes running, and the reverse. A paused state is
    // left alone whatever the control reports.
    if (playing && m_fs == State_Stopped) {
      m_fs = State_Running;
    } else if (!playing && m_fs == State_Running) {
      m_fs = State_Stopped;
    }
    // Checked late, so m_fs is brought up to date even when the caller passes null.
    if (!pfs) return E_POINTER;
    *pfs = m_fs;
    return S_OK;
  });
}

// IMediaSeeking

STDMETHODIMP CShockwaveGraph::IsFormatSupported(const GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  return *pFormat == TIME_FORMAT_FRAME ? S_OK : S_FALSE;
}

STDMETHODIMP CShockwaveGraph::GetTimeFormat(GUID* pFormat) {
  if (!pFormat) return E_POINTER;
  *pFormat = TIME_FORMAT_FRAME;
  return S_OK;
}

// The member pointer selects which frame figure to read. Before loading is complete the result is
// 0 with S_OK, which a caller cannot tell from a real 0; if the control fails, the output is left
// untouched.
HRESULT CShockwaveGraph::ReadOnceLoaded(LONGLONG* pValue, LONG (CShockwaveGraph::*read)()) {
  if (!pValue) return E_POINTER;
  return ControlCall([&] {
    // Frames are known only once the movie is completely loaded.
    LONGLONG value = 0;
    if (GetReadyState() >= kLoaded) value = (this->*read)();
    *pValue = value;
    return S_OK;
  });
}

STDMETHODIMP CShockwaveGraph::GetDuration(LONGLONG* pDuration) {
  return ReadOnceLoaded(pDuration, &CShockwaveGraph::GetTotalFrames);
}

STDMETHODIMP CShockwaveGraph::GetCurrentPosition(LONGLONG* pCurrent) {
  return ReadOnceLoaded(pCurrent, &CShockwaveGraph::GetFrameNum);
}

STDMETHODIMP CShockwaveGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG*, DWORD) {
  // Positions are frame numbers and must be flagged absolute. The stop position and its flags are
  // ignored.
  if (!(dwCurrentFlags & AM_SEEKING_AbsolutePositioning)) return E_INVALIDARG;
  if (!pCurrent) return E_POINTER;
  return ControlCall([&] {
    SetFrameNum(static_cast<LONG>(*pCurrent));
    // Playback is matched to m_fs after the jump: a paused movie that is playing after a seek to
    // frame 50 is stopped again, and a running one that halted is restarted.
    if (m_fs == State_Running && !IsPlaying()) {
      Play();
    } else if ((m_fs == State_Stopped || m_fs == State_Paused) && IsPlaying()) {
      StopMovie();
    }
    SetQuality(1);
    return S_OK;
  });
}

// IVideoWindow

STDMETHODIMP CShockwaveGraph::put_Visible(LONG Visible) {
  // Only OATRUE, which is -1, shows the window; any other value, 1 included, hides it.
  if (::IsWindow(m_wndDestFrame.m_hWnd)) m_wndDestFrame.ShowWindow(Visible == OATRUE ? SW_SHOWNORMAL : SW_HIDE);
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::get_Visible(LONG* pVisible) {
  if (!pVisible) return E_POINTER;
  *pVisible = ::IsWindowVisible(m_wndDestFrame.m_hWnd) ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  if (::IsWindow(m_wndWindowFrame.m_hWnd)) m_wndWindowFrame.MoveWindow(Left, Top, Width, Height, TRUE);
  return S_OK;
}

// IBasicVideo

STDMETHODIMP CShockwaveGraph::SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  // As a child window it is placed relative to the outer frame's client area, not to the player's
  // window.
  if (::IsWindow(m_wndDestFrame.m_hWnd)) m_wndDestFrame.MoveWindow(Left, Top, Width, Height, TRUE);
  return S_OK;
}

// A fixed 4:3 size, whatever movie is loaded.
STDMETHODIMP CShockwaveGraph::GetVideoSize(LONG* pWidth, LONG* pHeight) {
  if (!pWidth || !pHeight) return E_POINTER;
  *pWidth = 480;
  *pHeight = 360;
  return S_OK;
}

// IBasicAudio

STDMETHODIMP CShockwaveGraph::put_Volume(LONG lVolume) {
  if (m_pSimpleVolume) {
    float level = 0.0f;
    // Values of 0 and above give full level, and -10000 and below give silence. In between, -2000
    // gives 10^-0.5, about 0.316.
    if (lVolume >= 0) {
      level = 1.0f;
    } else if (lVolume > kSilence) {
      level = static_cast<float>(std::pow(10.0, lVolume / kPerDecade));
    }
    return m_pSimpleVolume->SetMasterVolume(level, nullptr);
  }
  const int percent = lVolume <= kSilence ? 0 : static_cast<int>(std::pow(10.0, lVolume / kPerDecade) * 100);
  // For -2000 the whole percentage is 31, which gives 20316. The cap matters at 100 percent, where
  // 65536 would no longer fit the 16 bits of one channel and would spill into the other.
  const DWORD channel = std::min<DWORD>(static_cast<DWORD>(percent) * 65536 / 100, 0xFFFF);
  // The low word is the left channel and the high word the right, so both get the same level.
  waveOutSetVolume(nullptr, channel | (channel << 16));
  return S_OK;
}

STDMETHODIMP CShockwaveGraph::get_Volume(LONG* plVolume) {
  if (!plVolume) return E_POINTER;
  if (m_pSimpleVolume) {
    // A level of 0 has no logarithm and is reported as silence; 0.5 reads as -1204.
    float level = 0.0f;
    HRESULT hr = m_pSimpleVolume->GetMasterVolume(&level);
    if (FAILED(hr)) return hr;
    *plVolume = level == 0.0f ? kSilence : static_cast<LONG>(kPerDecade * std::log10(level));
    return S_OK;
  }
  // The louder of the two channels, as a percentage of full scale.
  DWORD channels = 0;
  waveOutGetVolume(nullptr, &channels);
  const DWORD louder = std::max(channels & 0xFFFF, channels >> 16);
  // The 20316 written for -2000 reads back as about 31 percent and so as -2034: the whole
  // percentage used when setting loses a little.
  const double percent = louder * 100.0 / 65535.0;
  *plVolume = percent <= 0 ? kSilence : std::min<LONG>(0, static_cast<LONG>(kPerDecade * std::log10(percent / 100)));
  return S_OK;
}

// IAMOpenProgress

STDMETHODIMP CShockwaveGraph::QueryProgress(LONGLONG* pllTotal, LONGLONG* pllCurrent) {
  if (!pllTotal || !pllCurrent) return E_POINTER;
  // The total is set to 100, so the current value is the control's percentage. If the control
  // fails, neither output is written.
  return ControlCall([&] {
    *pllCurrent = PercentLoaded();
    *pllTotal = 100;
    return S_OK;
  });
}

}  // namespace DSObjects
