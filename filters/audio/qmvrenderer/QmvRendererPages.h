// The QMV audio renderer's two property pages: the settings page, which edits
// every setting through IQmvAudioRendererFilter, and the status page, which
// shows the device, the mode and the formats. What the pages hold and do is
// here: their controls, the enable rules, Reset and Apply, the tooltips and
// the status texts. Their windows stand on the player's internal page base
// (QmvRendererPageWindows.cpp).
#pragma once

#include <vector>

#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"

enum QmvRendererControl : int {
  IDC_QMVAR_DEVICE = 10000,
  IDC_QMVAR_MODE = 10001,
  IDC_QMVAR_METHOD = 10002,
  IDC_QMVAR_BUFFER = 10003,
  IDC_QMVAR_BITEXACT = 10004,
  IDC_QMVAR_SYSTEMLAYOUT = 10005,
  IDC_QMVAR_ALTCHECK = 10006,
  IDC_QMVAR_RELEASEIDLE = 10007,
  IDC_QMVAR_CROSSFEED = 10008,
  IDC_QMVAR_DUMMYCHANNELS = 10009,
  IDC_QMVAR_KEEPACTIVE = 10010,
  IDC_QMVAR_RESET = 10011,
};

// One control of a page: its id (0 for labels and groups), kind, text (a
// string resource), and place in 96-dpi units, scaled by the window's DPI.
struct QmvPageControl {
  int id;
  enum Kind { Label, DropDown, CheckBox, PushButton, ReadOnlyEdit, GroupBox } kind;
  UINT textId;  // 0: no text of its own
  int x, y, width, height;
};

// The controls in creation order.
const std::vector<QmvPageControl>& QmvSettingsPageControls();
const std::vector<QmvPageControl>& QmvStatusPageControls();
// The pages' string resources ("Settings", "Sound Device:", ...); empty for
// an unknown id.
const wchar_t* QmvRendererString(UINT id);
// The items of a drop-down list, with their values (list index or buffer ms).
struct QmvListItem {
  const wchar_t* text;
  int value;
};
std::vector<QmvListItem> QmvListItems(int id);

// What the settings page shows and what Apply stores.
class CQmvSettingsPageModel {
 public:
  std::vector<QmvAudioDevice> devices;  // the default entry first
  int device = -1;                      // the selected entry
  int mode = 0;                         // list index: 0 Shared, 1 Exclusive
  int method = 0;                       // 0 Event, 1 Push
  int bufferMs = 50;                    // 0 (Default), 50 or 100
  bool checked[7] = {};                 // controls 10004 to 10010

  // Fills the controls from the filter (the page's activation).
  void Load(IQmvAudioRendererFilter* filter, std::vector<QmvAudioDevice> list);
  bool IsChecked(int id) const { return checked[id - IDC_QMVAR_BITEXACT]; }
  // A click on a check box or a new mode, with the enable rules after it.
  void SetChecked(int id, bool value);
  void SelectMode(int index);
  bool IsEnabled(int id) const;
  void Reset();
  // Stores every setting in the filter and saves them.
  void Apply(IQmvAudioRendererFilter* filter);
  // The tooltip text of a control (empty when it has none).
  static const wchar_t* TooltipText(int id);

 private:
  void ApplyEnableRules();
  bool m_enabled[7] = {true, true, true, true, true, true, true};
};

// The status page's texts.
struct QmvStatusTexts {
  CStringW device, mode;
  CStringW inputFormat, inputRate, inputChannels;
  CStringW outputFormat, outputRate, outputChannels;
};
QmvStatusTexts QmvRendererStatus(IQmvAudioRendererFilter* filter);
// The three texts of a wave format: "24-bit [padded] Integer", "48000",
// "2.0 / 0x3".
void FormatWaveDescription(const WAVEFORMATEX* format, CStringW* formatText, CStringW* rateText,
                           CStringW* channelsText);

HRESULT CreateQmvRendererSettingsPage(IPropertyPage** page);
HRESULT CreateQmvRendererStatusPage(IPropertyPage** page);
