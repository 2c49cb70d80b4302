// The virtual capture devices a user or a test asks for through the
// environment, beside the real ones found by enumeration:
//
//   QMV_VIRTUAL_CAMERA="name=Test Camera;sizes=640x480,1280x720;rates=30,15;formats=YUY2,RGB24"
//   QMV_VIRTUAL_MICROPHONE="name=Test Microphone;file=/path/to/sound.wav"
//
// Every key may be left out (QMV_VIRTUAL_CAMERA=1 gives the default camera);
// a microphone needs its file, and a value that is only a path names the file.
// Sizes are even, at least 64 x 48 and at most 7680 x 4320; rates are frames
// per second (decimals allowed, 1 to 240); formats are YUY2, RGB24 and I420.
//
// A camera may have the video inputs of a capture card, in a crossbar in
// front of it: "inputs=tuner,composite,svideo" (any of them, in the order
// given; a tuner input puts a TV tuner in front of the crossbar, with the
// channels "channels=2-69", the default). A microphone may have mixer lines:
// "lines=Microphone,Line In" (the first one on).
//
// A camera with a file is a DV camcorder: "name=Camcorder;file=/path/tape.dv"
// plays the standard-definition DV frames of the file (raw DV, as ffmpeg's
// "-f dv" writes it) over and over on an interleaved capture pin, at the
// frames' own rate; sizes, rates and formats are the file's, and it has no
// inputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/dshow/reftime.h"

namespace qmv::platform::capture {

inline constexpr wchar_t kVirtualCameraVariable[] = L"QMV_VIRTUAL_CAMERA";
inline constexpr wchar_t kVirtualMicrophoneVariable[] = L"QMV_VIRTUAL_MICROPHONE";

struct CameraSize {
  int width = 0;
  int height = 0;
};

struct CameraDescription {
  std::wstring name = L"QMV Test Pattern Camera";
  std::vector<CameraSize> sizes{{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
  std::vector<REFERENCE_TIME> intervals{333333, 400000, 666667};  // 30, 25 and 15 frames a second
  std::vector<GUID> subtypes;                                     // empty: YUY2, RGB24, I420
  // The crossbar's video inputs (PhysConn_Video_Tuner, _Composite, _SVideo);
  // empty: the camera has no crossbar.
  std::vector<long> inputs;
  long channelMin = 2, channelMax = 69;  // the tuner's channels
  std::wstring file;                     // a camcorder's DV file; empty: a test-pattern camera
};

struct MicrophoneDescription {
  std::wstring name = L"QMV WAV Microphone";
  std::wstring file;
  std::vector<std::wstring> lines;  // the mixer's input lines; empty: none
};

// Reads a description; false (and `error` says why) when a key or value is
// not understood. An empty text or "1" is the default.
bool ParseCameraDescription(std::wstring_view text, CameraDescription& camera, std::wstring* error = nullptr);
bool ParseMicrophoneDescription(std::wstring_view text, MicrophoneDescription& microphone,
                                std::wstring* error = nullptr);

// The subtypes a description offers, in order.
std::vector<GUID> CameraSubtypes(const CameraDescription& camera);

}  // namespace qmv::platform::capture
