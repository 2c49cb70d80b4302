/*
 * Holds the texts, control tables and list items of the two property pages, the model behind the
 * settings page and the wording of the status page. The model is a working copy: Load fills it
 * from the filter, the page edits it, and Apply writes it back and saves. Whatever changes the
 * mode or a check box that others depend on ends in ApplyEnableRules, which works out afresh which
 * boxes can be used. The status functions only read the filter and turn its state into strings.
 */
#include "filters/audio/qmvrenderer/QmvRendererPages.h"

#include <bit>

#include "filters/audio/qmvrenderer/QmvRendererFormats.h"
#include "platform/dshow/baseclasses/combase.h"

namespace {

struct StringEntry {
  UINT id;
  const wchar_t* text;
};

// Every text is a literal, so the pointers QmvRendererString hands out stay valid for good; the
// tooltips depend on that.
const StringEntry kStrings[] = {
    {7000, L"Settings"},
    {57700, L"Reset"},
    {57701, L"WASAPI mode:"},
    {57702, L"Exclusive"},
    {57703, L"Shared"},
    {57704, L"Allow bit-exact output"},
    {57705, L"Use system layout channels"},
    {57706, L"Sound Device:"},
    {57707, L"Release device when idle"},
    {57708, L"Enable stereo crossfeed (for headphones)"},
    {57709, L"Device buffer:"},
    {57710, L"Alternative check of supported format"},
    {57711, L"Status"},
    {57712, L"Device:"},
    {57713, L"Mode:"},
    {57714, L"Input"},
    {57715, L"Output"},
    {57716, L"Format:"},
    {57717, L"Sample rate:"},
    {57718, L"Channels"},
    {57719, L"WASAPI method:"},
    {57720, L"Don't fill channels when upmixing"},
    {57721, L"Keep audio device active when paused"},
    {57722,
     L"If possible, the audio will be sent out in its original format.\nOtherwise, the format specified in the system "
     L"settings will be used."},
    {57723, L"The renderer will try to initialize the device skipping some checks."},
    {57724, L"The renderer will send inaudible noise to the device."},
    {57725, L"Default"},
};

// One text line of a row.
constexpr int kRow = 15;

}  // namespace

const wchar_t* QmvRendererString(UINT id) {
  for (const StringEntry& entry : kStrings)
    if (entry.id == id) return entry.text;
  // An unknown id gives an empty string and not null, so callers can pass the result straight on.
  return L"";
}

const std::vector<QmvPageControl>& QmvSettingsPageControls() {
  using C = QmvPageControl;
  // Each entry is id, kind, text id, x, y, width and height at 96 DPI. Id 0 marks a control
  // nothing looks up, and text id 0 one that starts without text. The check boxes are 20 apart,
  // from 140 to 260, so a new one also moves the reset button at 280.
  static const std::vector<QmvPageControl> controls = {
      {0, C::Label, 57706, 10, 10, 320, kRow},
      {IDC_QMVAR_DEVICE, C::DropDown, 0, 10, 30, 320, 200},
      {0, C::Label, 57701, 10, 65, 200, kRow},
      {IDC_QMVAR_MODE, C::DropDown, 0, 210, 61, 120, 200},
      {0, C::Label, 57719, 10, 90, 200, kRow},
      {IDC_QMVAR_METHOD, C::DropDown, 0, 210, 86, 120, 200},
      {0, C::Label, 57709, 10, 115, 200, kRow},
      {IDC_QMVAR_BUFFER, C::DropDown, 0, 210, 111, 120, 200},
      // Every check box as wide as the page's rows, so that no text is cut.
      {IDC_QMVAR_BITEXACT, C::CheckBox, 57704, 10, 140, 320, kRow},
      {IDC_QMVAR_SYSTEMLAYOUT, C::CheckBox, 57705, 10, 160, 320, kRow},
      {IDC_QMVAR_ALTCHECK, C::CheckBox, 57710, 10, 180, 320, kRow},
      {IDC_QMVAR_RELEASEIDLE, C::CheckBox, 57707, 10, 200, 320, kRow},
      {IDC_QMVAR_CROSSFEED, C::CheckBox, 57708, 10, 220, 320, kRow},
      {IDC_QMVAR_DUMMYCHANNELS, C::CheckBox, 57720, 10, 240, 320, kRow},
      {IDC_QMVAR_KEEPACTIVE, C::CheckBox, 57721, 10, 260, 320, kRow},
      {IDC_QMVAR_RESET, C::PushButton, 57700, 250, 280, 80, 23},
  };
  return controls;
}

const std::vector<QmvPageControl>& QmvStatusPageControls() {
  using C = QmvPageControl;
  // The entries with ids 1 to 8 start empty and are filled by number from the status window, so
  // ids and their meaning must change together. The output column is the input column moved right
  // by 200: 10 becomes 210 and 88 becomes 288.
  static const std::vector<QmvPageControl> controls = {
      {0, C::Label, 57712, 10, 10, 70, kRow},          {1, C::ReadOnlyEdit, 0, 80, 10, 280, kRow},
      {0, C::Label, 57713, 10, 30, 70, kRow},          {2, C::ReadOnlyEdit, 0, 80, 30, 280, kRow},
      {0, C::GroupBox, 57714, 5, 50, 195, 80},         {0, C::GroupBox, 57715, 205, 50, 195, 80},
      {0, C::Label, 57716, 10, 70, 78, kRow},          {3, C::Label, 0, 88, 70, 110, kRow},
      {0, C::Label, 57717, 10, 90, 78, kRow},          {4, C::Label, 0, 88, 90, 110, kRow},
      {0, C::Label, 57718, 10, 110, 78, kRow},         {5, C::Label, 0, 88, 110, 110, kRow},
      {0, C::Label, 57716, 210, 70, 78, kRow},         {6, C::Label, 0, 288, 70, 110, kRow},
      {0, C::Label, 57717, 210, 90, 78, kRow},         {7, C::Label, 0, 288, 90, 110, kRow},
      {0, C::Label, 57718, 210, 110, 78, kRow},        {8, C::Label, 0, 288, 110, 110, kRow},
  };
  return controls;
}

std::vector<QmvListItem> QmvListItems(int id) {
  // For mode and method the value must equal the item's position, because the page passes the
  // selected index on as the value. The buffer list is free of this, as its values are
  // milliseconds read from the item data.
  switch (id) {
    case IDC_QMVAR_MODE:
      return {{QmvRendererString(57703), 0}, {QmvRendererString(57702), 1}};
    case IDC_QMVAR_METHOD:
      return {{L"Event", 0}, {L"Push", 1}};
    case IDC_QMVAR_BUFFER:
      return {{QmvRendererString(57725), 0}, {L"50 ms", 50}, {L"100 ms", 100}};
    default:
      return {};
  }
}

// ------------------------------------------------------------ settings page

void CQmvSettingsPageModel::Load(IQmvAudioRendererFilter* filter, std::vector<QmvAudioDevice> list) {
  devices = std::move(list);
  // Starts at the first device, or at -1 when there is none; Apply then sets no device.
  device = devices.empty() ? -1 : 0;
  if (filter) {
    CStringW id, name;
    filter->GetDeviceId(id, name);
    int byId = -1, byName = -1;
    for (int i = 0; i < static_cast<int>(devices.size()); ++i) {
      // The first match wins, so of two devices with the same name the earlier one is taken.
      if (byId < 0 && devices[i].id == id) byId = i;
      if (byName < 0 && devices[i].name == name) byName = i;
    }
    // The id decides. The name helps only when an id was saved but no listed device has it, as
    // when a device has come back under a new id. If neither matches, the first device stays
    // selected.
    if (byId >= 0)
      device = byId;
    else if (!id.IsEmpty() && byName >= 0)
      device = byName;
    mode = filter->GetWasapiMode();
    method = filter->GetWasapiMethod();
    bufferMs = filter->GetBufferDuration();
    // Slots are counted from IDC_QMVAR_BITEXACT, so this one is slot 0. SetChecked and the page's
    // ReadControls use the same offset.
    checked[IDC_QMVAR_BITEXACT - IDC_QMVAR_BITEXACT] = filter->GetBitExactOutput();
    checked[IDC_QMVAR_SYSTEMLAYOUT - IDC_QMVAR_BITEXACT] = filter->GetSystemLayoutChannels();
    checked[IDC_QMVAR_ALTCHECK - IDC_QMVAR_BITEXACT] = filter->GetAltCheckFormat();
    checked[IDC_QMVAR_RELEASEIDLE - IDC_QMVAR_BITEXACT] = filter->GetReleaseDeviceIdle();
    checked[IDC_QMVAR_CROSSFEED - IDC_QMVAR_BITEXACT] = filter->GetCrossFeed();
    checked[IDC_QMVAR_DUMMYCHANNELS - IDC_QMVAR_BITEXACT] = filter->GetDummyChannels();
    checked[IDC_QMVAR_KEEPACTIVE - IDC_QMVAR_BITEXACT] = filter->GetPauseKeepActive();
  }
  // Runs without a filter too, so the enabled flags always fit the values the model holds.
  ApplyEnableRules();
}

void CQmvSettingsPageModel::SetChecked(int id, bool value) {
  // Ids outside the check box range would index past the array, so they are ignored.
  if (id < IDC_QMVAR_BITEXACT || id > IDC_QMVAR_KEEPACTIVE) return;
  checked[id - IDC_QMVAR_BITEXACT] = value;
  // Only these three boxes decide whether another can be used.
  if (id == IDC_QMVAR_BITEXACT || id == IDC_QMVAR_RELEASEIDLE || id == IDC_QMVAR_KEEPACTIVE) ApplyEnableRules();
}

void CQmvSettingsPageModel::SelectMode(int index) {
  mode = index;
  ApplyEnableRules();
}

bool CQmvSettingsPageModel::IsEnabled(int id) const {
  // The rules cover check boxes only; any other control counts as enabled.
  if (id < IDC_QMVAR_BITEXACT || id > IDC_QMVAR_KEEPACTIVE) return true;
  return m_enabled[id - IDC_QMVAR_BITEXACT];
}

void CQmvSettingsPageModel::ApplyEnableRules() {
  auto& e = m_enabled;
  const int base = IDC_QMVAR_BITEXACT;
  // Bit-exact output can be chosen only in exclusive mode, value 1. This has to be set before the
  // next line reads it.
  e[IDC_QMVAR_BITEXACT - base] = mode == 1;
  // A tick alone is not enough. In shared mode a ticked bit-exact box keeps its tick but is
  // disabled, so the two boxes that depend on it are disabled as well; back in exclusive mode all
  // three can be used again.
  const bool bitExact = e[IDC_QMVAR_BITEXACT - base] && IsChecked(IDC_QMVAR_BITEXACT);
  e[IDC_QMVAR_SYSTEMLAYOUT - base] = bitExact;
  e[IDC_QMVAR_ALTCHECK - base] = bitExact;
  // Releasing the device when idle and keeping it active when paused exclude each other: ticking
  // one disables the other, and with neither ticked both can be chosen.
  e[IDC_QMVAR_KEEPACTIVE - base] = !IsChecked(IDC_QMVAR_RELEASEIDLE);
  e[IDC_QMVAR_RELEASEIDLE - base] = !IsChecked(IDC_QMVAR_KEEPACTIVE);
}

// Changes the model only; the filter keeps its settings until Apply. The chosen device is not
// touched.
void CQmvSettingsPageModel::Reset() {
  mode = 0;
  method = 0;
  bufferMs = 50;
  // In slot order from IDC_QMVAR_BITEXACT. Bit-exact output comes out ticked but disabled, since
  // the mode is now shared.
  const bool defaults[7] = {true, true, false, false, false, true, false};
  for (int i = 0; i < 7; ++i) checked[i] = defaults[i];
  ApplyEnableRules();
}

void CQmvSettingsPageModel::Apply(IQmvAudioRendererFilter* filter) {
  if (!filter) return;
  filter->SetWasapiMode(mode);
  filter->SetWasapiMethod(method);
  filter->SetBufferDuration(bufferMs);
  // Disabled boxes are written as well, so their ticks are kept for when they can be used again.
  filter->SetBitExactOutput(IsChecked(IDC_QMVAR_BITEXACT));
  filter->SetSystemLayoutChannels(IsChecked(IDC_QMVAR_SYSTEMLAYOUT));
  filter->SetAltCheckFormat(IsChecked(IDC_QMVAR_ALTCHECK));
  filter->SetReleaseDeviceIdle(IsChecked(IDC_QMVAR_RELEASEIDLE));
  filter->SetCrossFeed(IsChecked(IDC_QMVAR_CROSSFEED));
  filter->SetDummyChannels(IsChecked(IDC_QMVAR_DUMMYCHANNELS));
  filter->SetPauseKeepActive(IsChecked(IDC_QMVAR_KEEPACTIVE));
  // Skips the device when the list was empty or nothing was selected, which leaves the filter's
  // own choice in place.
  if (device >= 0 && device < static_cast<int>(devices.size()))
    filter->SetDeviceId(devices[device].id, devices[device].name);
  // Comes last so that it follows all the setters.
  filter->SaveSettings();
}

const wchar_t* CQmvSettingsPageModel::TooltipText(int id) {
  switch (id) {
    case IDC_QMVAR_BITEXACT:
      return QmvRendererString(57722);
    case IDC_QMVAR_ALTCHECK:
      return QmvRendererString(57723);
    case IDC_QMVAR_KEEPACTIVE:
      return QmvRendererString(57724);
    default:
      return L"";
  }
}

// ------------------------------------------------------------ status page

void FormatWaveDescription(const WAVEFORMATEX* format, CStringW* formatText, CStringW* rateText,
                           CStringW* channelsText) {
  // The format must not be null, as its size is read from it. A plain WAVEFORMATEX gives a null
  // ext, and the lines below then fall back on the format tag and a default speaker mask for the
  // channel count.
  const auto* ext = ExtensibleFormat(format, WaveFormatSize(format));
  const DWORD mask = ext ? ext->dwChannelMask : GetDefaultChannelMask(format->nChannels);
  const bool isFloat = ext ? ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
  // 24 valid bits in 32-bit samples read "24-bit [padded] Integer". Any other format shows its
  // container size.
  const bool padded = ext && !isFloat && ext->Samples.wValidBitsPerSample == 24 && format->wBitsPerSample == 32;
  formatText->Format(L"%u-bit %s%s", padded ? 24u : static_cast<unsigned>(format->wBitsPerSample),
                     padded ? L"[padded] " : L"", isFloat ? L"Float" : L"Integer");
  // Bit 0x8 of the mask is the low-frequency speaker. Six channels with mask 0x3F give "5.1 /
  // 0x3f", and two with mask 0x3 give "2.0 / 0x3".
  const unsigned lfe = (mask & 0x8) ? 1 : 0;
  channelsText->Format(L"%u.%u / 0x%x", format->nChannels - lfe, lfe, static_cast<unsigned>(mask));
  rateText->Format(L"%u", static_cast<unsigned>(format->nSamplesPerSec));
}

QmvStatusTexts QmvRendererStatus(IQmvAudioRendererFilter* filter) {
  QmvStatusTexts texts;
  if (!filter) return texts;
  texts.device = filter->GetCurrentDeviceName();
  const UINT mode = filter->GetMode();
  switch (mode) {
    case QMV_MODE_SHARED:
      texts.mode = L"WASAPI Shared";
      break;
    case QMV_MODE_EXCLUSIVE:
      texts.mode = L"WASAPI Exclusive";
      break;
    case QMV_MODE_BITSTREAM: {
      texts.mode = L"WASAPI Exclusive, Bitstream";
      static const wchar_t* const kTypes[] = {nullptr, L"AC-3", L"DTS", L"E-AC-3", L"TrueHD", L"DTS-HD"};
      const UINT type = filter->GetBitstreamType();
      // Keeps the index inside kTypes and off its null entry 0. Type 4 adds " [TrueHD]"; an
      // unknown type leaves the text without brackets.
      if (type >= 1 && type <= 5) {
        CStringW name;
        name.Format(L" [%s]", kTypes[type]);
        texts.mode += name;
      }
      break;
    }
    default:
      break;
  }
  // A mode the switch does not know has left the text empty, and it stays empty instead of showing
  // a lone method.
  if (!texts.mode.IsEmpty()) texts.mode += filter->GetWasapiMethod() == 1 ? L", Push" : L", Event";
  // A bitstream has no sample format to describe, so rates and channels stay empty on both sides.
  if (mode == QMV_MODE_BITSTREAM) {
    texts.inputFormat = texts.outputFormat = L"Bitstream";
    return texts;
  }
  WAVEFORMATEX *in = nullptr, *out = nullptr;
  // Both formats are needed: if either is missing, all six cells stay empty.
  if (SUCCEEDED(filter->GetFormats(&in, &out)) && in && out) {
    FormatWaveDescription(in, &texts.inputFormat, &texts.inputRate, &texts.inputChannels);
    FormatWaveDescription(out, &texts.outputFormat, &texts.outputRate, &texts.outputChannels);
  }
  return texts;
}
