// The user's pixel-shader chains on the player's own presenter: the chains
// the settings name, their files watched through the shader selection, the
// 50 ms report of a saved file run by the window's timer pool, and the
// chains handed to the presenter whenever they or their files change or a
// new presenter comes.
#include <algorithm>
#include <map>
#include <memory>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "panels/WindowTimers.h"
#include "platform/base/debugapi.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "video/shaders/ShaderCompiler.h"
#include "video/shaders/ShaderFiles.h"

namespace {

// The one-shot timer of kind 3 of the frame's pool.
class FrameShaderTimer : public ShaderChangeTimer {
 public:
  explicit FrameShaderTimer(CMainFrame& frame) : m_frame(frame) {}
  bool Start(std::function<void()> callback, unsigned milliseconds) override {
    TimerPool* pool = m_frame.GetTimerPool();
    return pool && pool->Subscribe(CMainFrame::kShaderChangeReport, std::move(callback), milliseconds);
  }
  void Stop() override {
    if (TimerPool* pool = m_frame.GetTimerPool()) pool->Unsubscribe(CMainFrame::kShaderChangeReport);
  }

 private:
  CMainFrame& m_frame;
};

// What the status line says of a shader that could not be used: its file
// and the compiler's first complaint.
CStringW ShaderFailureText(const CString& file, const CStringA& source) {
  CStringW reason = L"the file cannot be read";
  if (!source.IsEmpty()) {
    DSObjects::ShaderCompiler compiler(nullptr, true);
    CStringA errors;
    compiler.CompileShader(source, "main", "ps_3_0", 0, nullptr, nullptr, &errors);
    const int end = errors.Find('\n');
    reason = CStringW(end >= 0 ? errors.Left(end) : errors);
    if (reason.IsEmpty()) reason = L"the presenter refused it";
  }
  const int slash = std::max(file.ReverseFind(L'\\'), file.ReverseFind(L'/'));
  return L"Shader " + file.Mid(slash + 1) + L" not used: " + reason;
}

}  // namespace

struct FrameShaders {
  explicit FrameShaders(CMainFrame& frame) : timer(frame) {}
  FrameShaderTimer timer;
  ShaderSelection::ShaderPresetSelection selection;
  EventSubscriber events;
  ShaderSelection::ShaderCurrentPreset& Chains() { return selection.Current(); }
};

void FrameShadersDelete::operator()(FrameShaders* shaders) const { delete shaders; }

void CMainFrame::LoadShaderChains() {
  if (!m_pShaders) {
    m_pShaders.reset(new FrameShaders(*this));
    m_pShaders->Chains().SetTimer(&m_pShaders->timer);
    GetAppEventRouter().Subscribe(m_pShaders->events,
                                  {QmvEvent::PreResizeShadersChanged, QmvEvent::PostResizeShadersChanged,
                                   QmvEvent::ShaderSelectionChanged},
                                  [this](QmvEvent) { ApplyShaders(); });
  }
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  // The chains the settings hold; the stored presets; the last preset, when
  // it is one of them, made current as the preset commands do.
  ShaderSelection::ShaderPresetSelection& selection = m_pShaders->selection;
  selection.ClearCurrentPresetName();
  selection.Current().SetLists(ParseShaderList(settings->PreResize), ParseShaderList(settings->PostResize));
  std::map<CString, ShaderSelection::ShaderPreset> presets;
  for (const auto& [name, preset] : settings->m_Shaders)
    presets[name] = {ParseShaderList(preset.preResize), ParseShaderList(preset.postResize)};
  selection.SetPresets(presets);
  if (!settings->LastPreset.IsEmpty()) selection.SelectPreset(settings->LastPreset);
}

void CMainFrame::StepShaderPreset(bool next) {
  if (!m_pShaders) return;
  ShaderSelection::ShaderPresetSelection& selection = m_pShaders->selection;
  if (!(next ? selection.SelectNextPreset() : selection.SelectPreviousPreset())) return;
  // The settings keep the chains in use and the preset they came from.
  if (CAppSettings* settings = AfxGetAppSettings()) {
    settings->PreResize = SerializeShaderList(selection.Current().PreResize());
    settings->PostResize = SerializeShaderList(selection.Current().PostResize());
    settings->LastPreset = selection.CurrentPresetName();
  }
  if (selection.CurrentPresetName().IsEmpty()) return;
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, L"Shader preset: " + selection.CurrentPresetName(), 5000);
}

void CMainFrame::OnNextShaderPreset() { StepShaderPreset(true); }

void CMainFrame::OnPrevShaderPreset() { StepShaderPreset(false); }

void CMainFrame::ApplyShaders() {
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  if (!presenter || !m_pShaders) return;
  const CAppSettings* settings = AfxGetAppSettings();
  CStringW failure;
  const auto apply = [&](const ShaderList& chain, bool screenSpace, bool enabled) {
    presenter->SetPixelShader2(nullptr, nullptr, screenSpace);
    if (!enabled) return;
    for (const CString& file : ExpandShaderPasses(chain)) {
      const CStringA source = ReadFileToStringA(file);
      const HRESULT hr = source.IsEmpty() ? E_FAIL : presenter->SetPixelShader2(source, nullptr, screenSpace);
      if (FAILED(hr)) {
        const CStringW text = ShaderFailureText(file, source);
        ::OutputDebugStringW(text + L"\n");
        if (failure.IsEmpty()) failure = text;
      }
    }
  };
  apply(m_pShaders->Chains().PreResize(), false, !settings || settings->PreSizeShadersEnabled);
  apply(m_pShaders->Chains().PostResize(), true, !settings || settings->PostSizeShadersEnabled);
  if (!failure.IsEmpty()) ShowStatusMessage(failure, 5000);
  RepaintVideo();
}
