// Where the art view puts the cover (or video) and the lyrics pane, which
// lyric line is current, which lines the pane shows and how the wheel
// scrolls them.
#pragma once

#include "panels/PanelGeometry.h"
#include "platform/base/types.h"
#include "routing/LyricsLoader.h"

using ArtViewRect = PanelRect;

struct ArtViewLayout {
  ArtViewRect art;
  ArtViewRect lyrics;
};

// A 16:9 box for the art (or video) at the top and, with lyrics shown, the
// pane below it taking at least 96 pixels or three tenths of the height.
ArtViewLayout ComputeArtViewLayout(int width, int height, bool lyricsShown);

// The timed line shown at `positionMs`, or -1: an LRC line stays current until
// the next starts, a SubRip cue until its own end.
int FindLyricLine(const LyricsDocument& lyrics, LONGLONG positionMs);

// The lines the pane lists: timed ones, else plain ones.
int LyricsLineCount(const LyricsDocument& lyrics);
// The first line of `visible` rows: the current line in the middle, moved by
// the scroll offset and kept within the list.
int FirstVisibleLyricLine(int count, int current, int visible, int scrollOffset);
// The scroll offset after a wheel turn of `delta` (120 a notch, three lines a
// notch, down scrolls on), kept within -count..count.
int ScrollLyricsByWheel(int scrollOffset, int delta, int count);

// The cover's box in an art area: the image scaled to fit a square 32 pixels
// smaller than the area's smaller side, centred; empty when it would vanish.
ArtViewRect CoverArtBox(const ArtViewRect& area, int imageWidth, int imageHeight);
