// The audio renderers the player can be told to use: DirectShow audio
// renderer devices by their shown names, and the numbered list of the
// "/audiorenderer N" switch.
#pragma once

#include <map>
#include <memory>

#include "platform/text/atlstr.h"

// Orders texts by their UTF-16 code units, as the system's ordinal
// comparison does.
struct Utf16OrdinalLess {
  bool operator()(const CStringW& left, const CStringW& right) const;
};
using AudioRendererMap = std::map<CStringW, CStringW, Utf16OrdinalLess>;

// Shown name -> moniker display name, in ordinal order of the shown names;
// the first device that produces a name keeps it.
std::unique_ptr<AudioRendererMap> EnumerateAudioRenderers();

// Sets the command-line audio renderer override to entry N (from 1) of: the
// system default (empty text), "Internal Audio Renderer", "QMV Audio
// Renderer", the devices in shown-name order, "Null Audio Renderer (Any)" and
// "Null Audio Renderer (Uncompressed)". Any other N leaves it empty.
void SelectCommandLineAudioRenderer(int position);

// The override the command line chose; empty for none. The application
// object reads it when it builds the audio renderer.
CString& AudioRendererOverride();
