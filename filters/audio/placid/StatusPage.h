// Two small COM faces of the PlacidAR renderer: the "Status" property page
// (built once from a dialog template that shows the endpoint, mode, buffer,
// clock slaving, formats and active processors) and the renderer's
// IBasicAudio, which turns volume and balance in hundredths of a decibel into
// the linear factors the DSP chain applies.
#pragma once

// The page base first: its user headers name the page interface's
// TranslateAccelerator.
#include "platform/dshow/baseclasses/cprop.h"
// (after the page base)
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filters/audio/placid/DeviceManager.h"
#include "platform/com/ocidl.h"
#include "platform/dshow/baseclasses/ctlutil.h"

namespace PlacidAudioRenderer {

// {7EEEDEC8-8B8E-4220-AF12-08BC0CE844F0}
inline constexpr CLSID CLSID_PlacidStatusPage = {
    0x7EEEDEC8, 0x8B8E, 0x4220, {0xAF, 0x12, 0x08, 0xBC, 0x0C, 0xE8, 0x44, 0xF0}};

DECLARE_INTERFACE_IID_(IStatusPageData, IUnknown, "361657BC-CC1E-420A-BE7B-21C34E3D9F76") {
  STDMETHOD(GetPageData)(BOOL fitText, std::vector<BYTE> * data) PURE;

 protected:
  ~IStatusPageData() = default;
};

// What the page shows, taken under the filter's and the core's locks.
struct StatusSnapshot {
  SharedWaveFormat inputFormat;
  std::shared_ptr<AudioDeviceBackend> backend;
  std::vector<std::wstring> processors;
  bool externalClock = false;
  bool live = false;
  bool guidedReclock = false;
};

// "PCM-16", "Float", "AC3/DTS", "TrueHD", ... or "Unknown".
std::wstring FormatText(const WAVEFORMATEX& format);
// The ten (label, value) rows of the page.
std::vector<std::pair<std::wstring, std::wstring>> StatusRows(const StatusSnapshot& snapshot);
// The page's dialog template (DLGTEMPLATE with DLGITEMTEMPLATE items). With
// `fitText` the value column is as wide as the adapter and endpoint names
// need (at least 130 dialog units); otherwise 200.
std::vector<BYTE> BuildStatusTemplate(const StatusSnapshot& snapshot, bool fitText);

class MyPropertyPage final : public CTemplatePropertyPage {
 public:
  explicit MyPropertyPage(std::vector<BYTE> dialogTemplate);

  STDMETHODIMP SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
  STDMETHODIMP IsPageDirty() override { return S_FALSE; }
  STDMETHODIMP Apply() override { return S_OK; }

  const std::vector<BYTE>& Template() const { return m_template; }

 protected:
  std::vector<BYTE> PageTemplate() const override { return m_template; }

 private:
  std::vector<BYTE> m_template;
};

class MyBasicAudio final : public CBasicAudio {
 public:
  // The factors live in the core; this object writes them.
  MyBasicAudio(LPUNKNOWN owner, std::atomic<float>* volume, std::atomic<float>* balance);

  STDMETHODIMP put_Volume(LONG lVolume) override;
  STDMETHODIMP get_Volume(LONG* plVolume) override;
  STDMETHODIMP put_Balance(LONG lBalance) override;
  STDMETHODIMP get_Balance(LONG* plBalance) override;

 private:
  std::atomic<float>* m_volume;
  std::atomic<float>* m_balance;
};

}  // namespace PlacidAudioRenderer
