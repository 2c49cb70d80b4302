// Frame stepping (IVideoFrameStep). The graph finds a renderer that can step
// (its IKsPropertySet answers AM_KSPROPSETID_FrameStep), asks it to show a
// number of frames and runs the graph. When the renderer says the step is
// complete (EC_STEP_COMPLETE), the graph pauses and only then hands the
// event to the application, which so finds the graph paused on the frame
// stepped to. A cancelled step (EC_STEP_COMPLETE with TRUE) changes no state
// and the event goes on as it came.
//
// The event comes on the renderer's thread, which must not wait for the
// graph: the pause runs on a thread of the graph's own ("Frame step"), one a
// step, joined before the next state change or step and when the graph goes.
#include "platform/dshow/evcode.h"
#include "platform/dshow/graph/FilterGraphImpl.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"

CComPtr<IKsPropertySet> CFilterGraph::FindStepper(IUnknown* object, DWORD property) {
  auto canStep = [&](IUnknown* candidate) {
    CComPtr<IKsPropertySet> set;
    if (!candidate || FAILED(candidate->QueryInterface(IID_PPV_ARGS(&set))) || !set ||
        set->Set(AM_KSPROPSETID_FrameStep, property, nullptr, 0, nullptr, 0) != S_OK)
      set.Release();
    return set;
  };
  if (object) return canStep(object);
  for (auto& filter : RenderersFirst())
    if (IsRenderer(filter))
      if (CComPtr<IKsPropertySet> set = canStep(filter)) return set;
  return nullptr;
}

void CFilterGraph::JoinStepPause() {
  std::thread pause;
  {
    std::lock_guard<std::mutex> lock(m_stepLock);
    pause = std::move(m_stepPause);
  }
  if (pause.joinable()) pause.join();
}

STDMETHODIMP CFilterGraph::Step(DWORD dwFrames, IUnknown* pStepObject) {
  if (dwFrames == 0) return E_INVALIDARG;
  JoinStepPause();
  CAutoLock lock(&m_graphLock);
  CComPtr<IKsPropertySet> stepper =
      FindStepper(pStepObject, dwFrames > 1 ? AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE : AM_PROPERTY_FRAMESTEP_CANSTEP);
  if (!stepper) return VFW_E_FRAME_STEP_UNSUPPORTED;
  {
    // Before the renderer hears of it: the step may complete at once.
    std::lock_guard<std::mutex> guard(m_stepLock);
    m_stepping = true;
    m_stepper = stepper;
  }
  AM_FRAMESTEP_STEP step{dwFrames};
  HRESULT hr = stepper->Set(AM_KSPROPSETID_FrameStep, AM_PROPERTY_FRAMESTEP_STEP, nullptr, 0, &step, sizeof step);
  if (SUCCEEDED(hr) && m_state != State_Running) hr = ChangeState(State_Running);
  if (FAILED(hr)) {
    std::lock_guard<std::mutex> guard(m_stepLock);
    m_stepping = false;
    m_stepper.Release();
    return hr;
  }
  return S_OK;
}

STDMETHODIMP CFilterGraph::CanStep(long bMultiple, IUnknown* pStepObject) {
  CAutoLock lock(&m_graphLock);
  return FindStepper(pStepObject, bMultiple ? AM_PROPERTY_FRAMESTEP_CANSTEPMULTIPLE : AM_PROPERTY_FRAMESTEP_CANSTEP)
             ? S_OK
             : S_FALSE;
}

STDMETHODIMP CFilterGraph::CancelStep() {
  CComPtr<IKsPropertySet> stepper;
  {
    std::lock_guard<std::mutex> guard(m_stepLock);
    if (!m_stepping) return S_OK;
    stepper = m_stepper;
  }
  // The renderer answers with EC_STEP_COMPLETE (TRUE), which goes on as it
  // comes; the graph keeps its state.
  const HRESULT hr = stepper->Set(AM_KSPROPSETID_FrameStep, AM_PROPERTY_FRAMESTEP_CANCEL, nullptr, 0, nullptr, 0);
  std::lock_guard<std::mutex> guard(m_stepLock);
  m_stepping = false;
  m_stepper.Release();
  return hr;
}

bool CFilterGraph::StepCompleted(LONG_PTR cancelled) {
  std::lock_guard<std::mutex> guard(m_stepLock);
  if (!m_stepping) return false;
  m_stepping = false;
  m_stepper.Release();
  if (cancelled) return false;
  // Step and the state changes join the last one first, so there is none.
  if (m_stepPause.joinable()) return false;
  m_stepPause = std::thread([this] {
    SetThreadName(GetCurrentThreadId(), "Frame step");
    {
      CAutoLock lock(&m_graphLock);
      if (m_state == State_Running) ChangeState(State_Paused);
    }
    m_events.Deliver(EC_STEP_COMPLETE, FALSE, 0);
  });
  return true;
}
