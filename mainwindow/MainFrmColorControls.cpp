// The video's brightness, contrast, hue and saturation: the renderer's own
// colour controls (the VMR-9 mixer's ProcAmp or the EVR mixer's video
// processor), the colour commands and the "Color controls" window.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "dialogs/ColorControlsDlg.h"
#include "graph/FGManager.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/resource_menus.h"
#include "platform/dshow/vmr9.h"
#include "platform/dxva2/dxva2api.h"
#include "platform/mf/evr9.h"

namespace {

// The renderer's colour-control interfaces kept by the graph manager.
struct ColorControlTargets {
  ATL::CComPtr<IVMRMixerControl9> vmr;
  ATL::CComPtr<IMFVideoProcessor> evr;
};

// Looked up anew for each use and not kept, so the interfaces are those of the graph's present
// renderer. Both stay null when it offers neither, and callers take that as no colour control.
ColorControlTargets FindColorControlTargets(IGraphBuilder* graph) {
  ColorControlTargets targets;
  ATL::CComQIPtr<IGraphBuilder2> builder(graph);
  if (!builder) return targets;
  builder->FindFilterInterface(IID_IVMRMixerControl9, reinterpret_cast<void**>(&targets.vmr), FALSE);
  builder->FindFilterInterface(IID_IMFVideoProcessor, reinterpret_cast<void**>(&targets.evr), FALSE);
  return targets;
}

// A factor around 1.0 in percent (-100 is 0.0) as 16.16 fixed point.
DXVA2_Fixed32 FixedFromPercent(int value) {
  // For 25 the sum is 125, giving Value 1 and Fraction 16384, which is 1.25. The value must not be
  // below -100, or the remainder turns negative.
  const int whole = value + 100;
  DXVA2_Fixed32 fixed{};
  fixed.Value = static_cast<SHORT>(whole / 100);
  // Adding 50 rounds to the nearest step: 33 gives 21627, where plain division would give 21626.
  // The largest remainder, 99, gives 64881 and still fits 16 bits.
  fixed.Fraction = static_cast<USHORT>(((whole % 100) * 65536 + 50) / 100);
  return fixed;
}

DXVA2_Fixed32 FixedFromInt(int value) {
  DXVA2_Fixed32 fixed{};
  fixed.Value = static_cast<SHORT>(value);
  return fixed;
}

// The order here is shared by the range tables, the flag bits (1 shifted by the index), the
// command IDs and the text formats, so a change has to be made in all of them. The index must be 0
// to 3.
int* ColorSetting(CAppSettings& settings, int index) {
  int* values[4] = {&settings.VideoBrightness, &settings.VideoContrast, &settings.VideoHue, &settings.VideoSaturation};
  return values[index];
}

}  // namespace

// Fetches the four ranges from the renderer into the application's tables. It has to succeed
// before ApplyColorControls is of use, since that clamps to the application's ranges. False means
// there is no graph, no colour control or a range that can't be read.
bool CMainFrame::ReadColorControlRanges() {
  CVendrakeApp* app = AfxGetVendrakeApp();
  ATL::CComPtr<IGraphBuilder> graph;
  {
    // The lock covers only the copy of the pointer. The copy holds its own reference, so the graph
    // stays alive while the renderer is asked outside the lock.
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
  }
  if (!app || !graph) return false;
  const ColorControlTargets targets = FindColorControlTargets(graph);
  if (targets.vmr) {
    // Collected locally first, so that a failure at the third property, say, doesn't leave the
    // application's table half new.
    Vmr9ColorRange ranges[4];
    for (int i = 0; i < 4; ++i) {
      // The structure carries its own size and the one property asked for: 1, 2, 4 and 8 for
      // indexes 0 to 3.
      VMR9ProcAmpControlRange range{sizeof range, DWORD{1} << i};
      if (FAILED(targets.vmr->GetProcAmpControlRange(0, &range))) return false;
      ranges[i] = {sizeof(VMR9ProcAmpControl), range.dwProperty, range.MinValue, range.MaxValue,
                   range.DefaultValue,         range.StepSize};
    }
    std::copy(std::begin(ranges), std::end(ranges), app->m_vmr9ColorControl);
    app->UpdateColorControlRanges(false);
    return true;
  }
  if (targets.evr) {
    EvrColorRange ranges[4];
    // Converts by position, with the fraction first and the whole part second.
    const auto take = [](const DXVA2_Fixed32& fixed) { return Fixed32{fixed.Fraction, fixed.Value}; };
    for (int i = 0; i < 4; ++i) {
      DXVA2_ValueRange range{};
      if (FAILED(targets.evr->GetProcAmpRange(DWORD{1} << i, &range))) return false;
      ranges[i] = {take(range.MinValue), take(range.MaxValue), take(range.DefaultValue), take(range.StepSize)};
    }
    std::copy(std::begin(ranges), std::end(ranges), app->m_evrColorControl);
    app->UpdateColorControlRanges(true);
    return true;
  }
  return false;
}

void CMainFrame::RestoreColorControls() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !ReadColorControlRanges()) return;
  // The settings go in by reference, so a stored value outside this renderer's range is corrected
  // in the settings as well.
  ApplyColorControls(CColorControlsDlg::kAll, settings->VideoBrightness, settings->VideoContrast, settings->VideoHue,
                     settings->VideoSaturation);
}

// The four values are both input and output: those named in flags are clamped in place, so the
// caller sees what was applied. With flags 4 only the hue is clamped and set, though all four are
// passed to the renderer.
void CMainFrame::ApplyColorControls(DWORD flags, int& brightness, int& contrast, int& hue, int& saturation) {
  const CVendrakeApp* app = AfxGetVendrakeApp();
  ATL::CComPtr<IGraphBuilder> graph;
  {
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
  }
  if (!app || !graph) return;
  int* values[4] = {&brightness, &contrast, &hue, &saturation};
  for (int i = 0; i < 4; ++i) {
    if (!(flags & (DWORD{1} << i))) continue;
    // std::clamp needs a lower bound no higher than the upper one. The std::max keeps to that for
    // an inverted range, which then yields its minimum.
    const ColorControlRange& range = app->m_colorControl[i];
    *values[i] = std::clamp(*values[i], range.minimum, std::max(range.minimum, range.maximum));
  }
  const ColorControlTargets targets = FindColorControlTargets(graph);
  HRESULT hr = E_NOINTERFACE;
  if (targets.vmr) {
    // Brightness and hue go over unchanged, contrast and saturation as factors: 25 becomes 1.25, 0
    // becomes 1.0 and -100 becomes 0.
    VMR9ProcAmpControl control{sizeof control,
                               flags & CColorControlsDlg::kAll,
                               static_cast<float>(brightness),
                               static_cast<float>(contrast + 100) / 100,
                               static_cast<float>(hue),
                               static_cast<float>(saturation + 100) / 100};
    hr = targets.vmr->SetProcAmpControl(0, &control);
  } else if (targets.evr) {
    DXVA2_ProcAmpValues amp{FixedFromInt(brightness), FixedFromPercent(contrast), FixedFromInt(hue),
                            FixedFromPercent(saturation)};
    hr = targets.evr->SetProcAmpValues(flags & CColorControlsDlg::kAll, &amp);
  } else {
    return;
  }
  // A renderer that refuses its own minimum takes the next value up.
  if (FAILED(hr)) {
    if ((flags & CColorControlsDlg::kBrightness) && brightness == app->m_colorControl[0].minimum) ++brightness;
    if ((flags & CColorControlsDlg::kHue) && hue == app->m_colorControl[2].minimum) ++hue;
  }
}

void CMainFrame::OnColorControl(UINT nID) {
  CAppSettings* settings = AfxGetAppSettings();
  const CVendrakeApp* app = AfxGetVendrakeApp();
  // The ranges are read again for each command, so that a step or reset uses those of the current
  // renderer.
  if (!settings || !app || !ReadColorControlRanges()) {
    ShowOsdTopLeft(L"Color control is not supported");
    return;
  }
  if (nID == ID_COLOR_RESET) {
    for (int i = 0; i < 4; ++i) *ColorSetting(*settings, i) = app->m_colorControl[i].defaultValue;
    ApplyColorControls(CColorControlsDlg::kAll, settings->VideoBrightness, settings->VideoContrast, settings->VideoHue,
                       settings->VideoSaturation);
    ShowOsdTopLeft(L"Color settings restored");
  } else {
    // The command IDs run in pairs, up then down, in the order of ColorSetting. An offset of 5
    // gives index 2 and an odd remainder: hue down.
    const int index = static_cast<int>(nID - ID_COLOR_BRIGHTNESS_INC) / 2;
    const bool up = (nID - ID_COLOR_BRIGHTNESS_INC) % 2 == 0;
    int& value = *ColorSetting(*settings, index);
    // May step one past the end of the range. The call below clamps the setting through its
    // reference, so the text shown afterwards has the value within the range.
    value += up ? 1 : -1;
    ApplyColorControls(DWORD{1} << index, settings->VideoBrightness, settings->VideoContrast, settings->VideoHue,
                       settings->VideoSaturation);
    static const wchar_t* const kFormats[4] = {L"Brightness: %s", L"Contrast: %s", L"Hue: %s\u00B0", L"Saturation: %s"};
    CStringW text;
    text.Format(kFormats[index], FormatColorValue(value).GetString());
    ShowOsdTopLeft(text);
  }
  // An open window would otherwise go on showing the values from before the command.
  if (m_colorControlsDlg && m_colorControlsDlg->GetSafeHwnd()) m_colorControlsDlg->UpdateControls();
}

// As with the capture bar, the window goes while the dialog object is still whole.
void CMainFrame::ColorControlsDialogDelete::operator()(CColorControlsDlg* dialog) const {
  if (dialog && dialog->GetSafeHwnd()) dialog->DestroyWindow();
  delete dialog;
}

// Works as a toggle: a visible window is closed and deleted, a minimised one is restored, a hidden
// one is shown, and without one a new one is made.
void CMainFrame::OnColorControlsDialog() {
  // A window that was destroyed on its own leaves its object behind. It is dropped here so that
  // the command opens a new one.
  if (m_colorControlsDlg && !m_colorControlsDlg->GetSafeHwnd()) m_colorControlsDlg.reset();
  if (m_colorControlsDlg) {
    if (m_colorControlsDlg->IsWindowVisible()) {
      if (m_colorControlsDlg->IsIconic())
        m_colorControlsDlg->ShowWindow(SW_RESTORE);
      else
        m_colorControlsDlg.reset();
    } else {
      m_colorControlsDlg->ShowWindow(SW_SHOW);
    }
    return;
  }
  // The dialog changes colours through this callback, so its values get the same clamping as the
  // commands. The callback holds the frame's bare pointer, so the dialog must not outlive the
  // frame.
  m_colorControlsDlg.reset(new CColorControlsDlg(
      this, [this](DWORD flags, int& b, int& c, int& h, int& s) { ApplyColorControls(flags, b, c, h, s); }));
  // Without a window after construction the creation failed, and the object is dropped so the next
  // command can try again.
  if (m_colorControlsDlg->GetSafeHwnd())
    m_colorControlsDlg->ShowWindow(SW_SHOW);
  else
    m_colorControlsDlg.reset();
}
