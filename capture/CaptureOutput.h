// The capture's output file: its name pattern with "[time]", the container
// chosen by index (0 AVI, 1 Ogg Media, 2 Matroska, 3 DirectShow Media) and
// the separate WAV file beside it.
#pragma once

#include <ctime>

#include "platform/text/atlstr.h"

// The extension of a container, with its dot: ".avi", ".ogm", ".mkv", ".dsm";
// empty for an index outside 0..3.
CString CaptureFormatExtension(int format);

// A stored name whose folder is gone (or that has none) becomes the default:
// "<documents>\QMV-SENQ Capture\<program>_capture_[time].avi", the folder made
// when missing; without a documents folder, the current folder. A name in an
// existing folder is kept.
CString SettleCaptureFileName(const CString& stored, const CString& programName);

// The name with the container's extension in place of its own; a name whose
// file part has no extension gets it appended.
CString ApplyCaptureFormat(const CString& name, int format);

// The container a browsed path names by its extension, or -1 (the path then
// gets the present container's extension appended by the caller).
int CaptureFormatOfPath(const CString& path);

// The pattern with every "[time]" made the local time as %Y-%m-%d_%H-%M-%S.
CString CaptureFileNameAt(const CString& pattern, time_t when);

// The WAV beside an output file: its name up to and with its last "." and
// "wav"; empty for a name without a ".".
CString CaptureAudioFileName(const CString& fileName);
