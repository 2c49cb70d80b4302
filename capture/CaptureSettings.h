// The capture panel's values in the profile's "Capture" section: read once
// when a capture dialog window first opens a device, written when that
// window goes (only when they were read), and the tuner channel kept per
// video device below "Capture".
#pragma once

#include "platform/text/atlstr.h"

struct CaptureSettings {
  int videoBuffers = 50;
  int audioBuffers = 50;
  bool recordVideo = true;
  bool recordAudio = true;
  int videoPreview = 1;  // 0, 1 or 2 (the three-state box's third state)
  int audioPreview = 1;
  int fileFormat = 0;  // 0 AVI, 1 Ogg Media, 2 Matroska, 3 DirectShow Media
  CString fileName;    // the pattern, "[time]" and all
  bool separateAudio = true;
};

// Reads VidBuffers, AudBuffers, VidOutput, AudOutput, VidPreview, AudPreview,
// FileFormat, FileName and SepAudio, in that order, with their defaults.
CaptureSettings LoadCaptureSettingsValues();
// Writes VidOutput, AudOutput, VidPreview, AudPreview, FileFormat, FileName and
// SepAudio (the buffer counts are written as they change).
void SaveCaptureSettingsValues(const CaptureSettings& settings);
// The buffer counts, written at each change of their edits, clamped to 0 or more.
void SaveCaptureBufferCounts(int videoBuffers, int audioBuffers);

// The tuner channel of a video device ("Capture\" + display name, "Channel");
// -1 when none is stored (the tuner keeps its channel).
int LoadCaptureChannel(const CString& displayName);
void SaveCaptureChannel(const CString& displayName, int channel);
