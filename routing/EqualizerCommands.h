// What the main window does with the equalizer: pushes the current settings
// into every equalizer of its graph, and words the dialog's status line.
#pragma once

#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

// True when the open media is audio only and no pin of the graph is
// connected with a video type (a cover picture shown as video counts).
bool IsMusicGraph(IFilterGraph* graph, bool audioOnly);

// LoadEqualizerSettings (the dialog's unsaved settings while it is open)
// into every filter of the graph that has IQmvSenqEqualizer. Nothing
// without a graph.
void ApplyEqualizerSettings(IFilterGraph* graph, bool audioOnly);

// The equalizer dialog's status line for the graph and whether the media is
// loaded.
CStringW EqualizerStatusText(IFilterGraph* graph, bool loaded);
