// The virtual capture devices: the test-pattern camera and the microphone
// that plays a WAV file, each a capture source in its device category.
//
// The camera offers each of its formats at each of its sizes, its rates as
// the frame-interval range (the first rate is the default); frame n carries
// the times [n, n+1) frame intervals and the media times n, n+1, and its
// number is drawn into the picture (TestPattern.h).
//
// The camcorder offers its file's DV frames alone, as an interleaved stream
// with the first frame's DVINFO; frame n carries the times [n, n+1) frame
// times and shows frame n of the file, from the first again after the last.
//
// The microphone offers the file's own format alone, in buffers of 50 ms
// (or the size suggested through IAMBufferNegotiation), and plays the file
// over and over as long as the graph runs, as a microphone never ends.
#pragma once

#include "platform/capture/VirtualDevices.h"
#include "platform/dshow/strmif.h"

namespace qmv::platform::capture {

// {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A701}
DEFINE_GUID(CLSID_QmvTestPatternCamera, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x01);
// {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A702}
DEFINE_GUID(CLSID_QmvWavMicrophone, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x02);

// {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A704}
DEFINE_GUID(CLSID_QmvDvCamcorder, 0x6C1B9A52, 0x4E7D, 0x4F0B, 0x9A, 0x63, 0x2E, 0x8D, 0x51, 0xC0, 0xA7, 0x04);

// The property-bag value of a virtual device's moniker that holds its
// description (the text of the environment variable).
inline constexpr wchar_t kVirtualDescriptionValue[] = L"QMVDescription";

// The class factories' functions (CoCreateInstance): a camera with the
// default description, a microphone without a file until its bag is loaded.
HRESULT CreateTestPatternCameraObject(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateWavMicrophoneObject(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateDvCamcorderObject(IUnknown* outer, REFIID riid, void** ppv);

// A device made from a description directly.
HRESULT CreateTestPatternCamera(const CameraDescription& camera, IBaseFilter** ppFilter);
HRESULT CreateWavMicrophone(const MicrophoneDescription& microphone, IBaseFilter** ppFilter);
// A camcorder from a description with its file.
HRESULT CreateDvCamcorder(const CameraDescription& camcorder, IBaseFilter** ppFilter);

}  // namespace qmv::platform::capture
