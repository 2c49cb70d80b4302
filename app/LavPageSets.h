// What the start-up's /configlavsplitter, /configlavaudio and /configlavvideo
// switches need of the graph side: each LAV filter's property pages shown on
// their own, the values the user sets stored. The player program installs
// the graph's; until then nothing is shown.
#pragma once

#include "platform/user/winuser.h"

enum class LavPageSet { Splitter, Audio, Video };

using LavPageSetOpener = void (*)(LavPageSet set, HWND parent);

// Null takes the opener away again.
void SetLavPageSetOpener(LavPageSetOpener opener);
void OpenLavPageSet(LavPageSet set, HWND parent);
