// The capture devices of the video and audio input categories
// (CLSID_VideoInputDeviceCategory, CLSID_AudioInputDeviceCategory). Loading
// the library makes their filters creatable and sets the categories' class
// managers: each enumeration brings the categories' devices up to date with
// the virtual devices the environment describes (VirtualDevices.h). A device
// that went away, or a virtual one no longer described, leaves its category.
#pragma once

namespace qmv::platform::capture {

// Writes the categories' devices now (the class managers call these).
void RegisterVideoInputDevices();
void RegisterAudioInputDevices();

// Makes sure the library is loaded and its classes registered (for a program
// that names no other function of the library).
void EnsureCaptureFilters();

}  // namespace qmv::platform::capture
