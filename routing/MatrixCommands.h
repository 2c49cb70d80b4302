// What the main window's Matrix button and its menu need: whether the matrix
// route can be offered for the playing item, turning a menu choice into the
// track override or the Audio CD store, and the status line's name of the
// sounding matrix mode.
#pragma once

#include "platform/base/guid.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

extern const CLSID CLSID_QuorMatrixPcmTransform;

// 1 ".flac", 2 ".wav", 3 ".m4a" (any case), else 0.
int NativeMatrixSourceKind(const CStringW& path);
// HKCR "CLSID\{...}\InprocServer32" names a file or folder that is there.
bool IsMatrixClassRegistered(const CLSID& clsid);
// The file's matrix source and the renderer "OutputRenderer" chooses are
// both registered.
bool IsMatrixRouteAvailableForFile(const CStringW& path);
// For the playlist entry's first file name: a CD track needs the transform
// and the renderer (the drive is not read), any other file its source and
// the renderer.
bool IsMatrixRouteAvailableForItem(const CStringW& fileName);

// The menu's selection codes: -1 auto (companion INI), 0 the button's click
// (toggle), 1 off, 2 stereo, 3 SQ, 4 QS, 5 Dolby Surround, 6 Pro Logic, 7 Pro
// Logic II.
//
// A CD track's choice goes to the Audio CD store; true when it was stored
// (the entry is then reopened). A click, an unknown code, a name that is no
// track, a disc with a data track or without the track do nothing.
bool ApplyCdMatrixChoice(const CStringW& trackPath, int code);
// A file's or CUE track's choice becomes the track override, taking the
// current route and mode from a matching override or else from the
// decision; -1 clears the override. True when the entry is to be reopened.
bool ApplyTrackMatrixChoice(const CStringW& companionPath, const CStringW& mediaPath, int cueTrack, int code);

// The status line's name of the matrix mode sounding in the graph, empty
// when no matrix source is in it.
CStringW MatrixModeDisplayName(IFilterGraph* graph);
