// Media Foundation transforms: the contract of a processing stage (the EVR's
// mixer is one) with input and output streams, their types and the calls
// that move samples through it.
#pragma once

#include "platform/mf/mfobjects.h"

// Filled in by the transform to tell the caller what input it needs. The sizes depend on the
// chosen media types, so ask again after a type change.
typedef struct _MFT_INPUT_STREAM_INFO {
  LONGLONG hnsMaxLatency;
  DWORD dwFlags;
  DWORD cbSize;
  DWORD cbMaxLookahead;
  DWORD cbAlignment;
} MFT_INPUT_STREAM_INFO;

typedef struct _MFT_OUTPUT_STREAM_INFO {
  DWORD dwFlags;
  DWORD cbSize;
  DWORD cbAlignment;
} MFT_OUTPUT_STREAM_INFO;

// One element per output stream in a ProcessOutput call. The caller fills in dwStreamID and,
// unless the transform provides its own samples, pSample. Afterwards the caller releases pEvents
// if the transform set it.
typedef struct _MFT_OUTPUT_DATA_BUFFER {
  DWORD dwStreamID;
  IMFSample* pSample;
  DWORD dwStatus;
  IMFCollection* pEvents;
} MFT_OUTPUT_DATA_BUFFER, *PMFT_OUTPUT_DATA_BUFFER;

// Commands ask the transform to act, while the NOTIFY values announce what the caller is about to
// do or has done. FLUSH discards the samples held inside, whereas DRAIN asks for output to be made
// from them, so the two are not interchangeable at the end of a stream.
typedef enum _MFT_MESSAGE_TYPE {
  MFT_MESSAGE_COMMAND_FLUSH = 0,
  MFT_MESSAGE_COMMAND_DRAIN = 0x1,
  // For this message the ulParam of ProcessMessage is a pointer to the device manager, or zero to
  // take it away.
  MFT_MESSAGE_SET_D3D_MANAGER = 0x2,
  MFT_MESSAGE_DROP_SAMPLES = 0x3,
  MFT_MESSAGE_COMMAND_TICK = 0x4,
  MFT_MESSAGE_NOTIFY_BEGIN_STREAMING = 0x10000000,
  MFT_MESSAGE_NOTIFY_END_STREAMING = 0x10000001,
  MFT_MESSAGE_NOTIFY_END_OF_STREAM = 0x10000002,
  MFT_MESSAGE_NOTIFY_START_OF_STREAM = 0x10000003,
  MFT_MESSAGE_COMMAND_MARKER = 0x20000000
} MFT_MESSAGE_TYPE;

// SetInputType/SetOutputType
#define MFT_SET_TYPE_TEST_ONLY 0x00000001u
// GetInputStatus
#define MFT_INPUT_STATUS_ACCEPT_DATA 0x00000001u
// GetOutputStatus
#define MFT_OUTPUT_STATUS_SAMPLE_READY 0x00000001u
// MFT_OUTPUT_STREAM_INFO::dwFlags
#define MFT_OUTPUT_STREAM_WHOLE_SAMPLES 0x00000001u
#define MFT_OUTPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER 0x00000002u
#define MFT_OUTPUT_STREAM_FIXED_SAMPLE_SIZE 0x00000004u
// With this flag the transform allocates the output samples, and the caller leaves pSample null in
// MFT_OUTPUT_DATA_BUFFER.
#define MFT_OUTPUT_STREAM_PROVIDES_SAMPLES 0x00000100u
// MFT_INPUT_STREAM_INFO::dwFlags
#define MFT_INPUT_STREAM_WHOLE_SAMPLES 0x00000001u
#define MFT_INPUT_STREAM_SINGLE_SAMPLE_PER_BUFFER 0x00000002u
#define MFT_INPUT_STREAM_FIXED_SAMPLE_SIZE 0x00000004u
// Tells the caller that the transform takes no reference on its input samples, so the caller must
// not reuse one while the transform still works with it.
#define MFT_INPUT_STREAM_DOES_NOT_ADDREF 0x00000100u
// MFT_OUTPUT_DATA_BUFFER::dwStatus
#define MFT_OUTPUT_DATA_BUFFER_INCOMPLETE 0x01000000u
#define MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE 0x00000100u
#define MFT_OUTPUT_DATA_BUFFER_STREAM_END 0x00000200u
// Has the bits of FORMAT_CHANGE and STREAM_END together (0x100 | 0x200), so a plain bit test for
// either of those also succeeds on this value. Compare for equality with NO_SAMPLE first.
#define MFT_OUTPUT_DATA_BUFFER_NO_SAMPLE 0x00000300u

// Types are agreed on before samples flow: set the input and output types, then alternate
// ProcessInput and ProcessOutput. MF_E_NOTACCEPTING from the first means output must be collected,
// and MF_E_TRANSFORM_NEED_MORE_INPUT from the second means input is missing; both steer the loop
// and are not failures.
DECLARE_INTERFACE_IID_(IMFTransform, IUnknown, "BF94C121-5B05-4E6F-8000-BA598961414D") {
  STDMETHOD(GetStreamLimits)
  (DWORD * pdwInputMinimum, DWORD * pdwInputMaximum, DWORD * pdwOutputMinimum, DWORD * pdwOutputMaximum) PURE;
  STDMETHOD(GetStreamCount)(DWORD * pcInputStreams, DWORD * pcOutputStreams) PURE;
  // E_NOTIMPL is a valid answer and means that the stream IDs are simply 0, 1, 2 and so on.
  STDMETHOD(GetStreamIDs)
  (DWORD dwInputIDArraySize, DWORD * pdwInputIDs, DWORD dwOutputIDArraySize, DWORD * pdwOutputIDs) PURE;
  STDMETHOD(GetInputStreamInfo)(DWORD dwInputStreamID, MFT_INPUT_STREAM_INFO * pStreamInfo) PURE;
  STDMETHOD(GetOutputStreamInfo)(DWORD dwOutputStreamID, MFT_OUTPUT_STREAM_INFO * pStreamInfo) PURE;
  STDMETHOD(GetAttributes)(IMFAttributes * *pAttributes) PURE;
  STDMETHOD(GetInputStreamAttributes)(DWORD dwInputStreamID, IMFAttributes * *pAttributes) PURE;
  STDMETHOD(GetOutputStreamAttributes)(DWORD dwOutputStreamID, IMFAttributes * *pAttributes) PURE;
  STDMETHOD(DeleteInputStream)(DWORD dwStreamID) PURE;
  STDMETHOD(AddInputStreams)(DWORD cStreams, DWORD * adwStreamIDs) PURE;
  STDMETHOD(GetInputAvailableType)(DWORD dwInputStreamID, DWORD dwTypeIndex, IMFMediaType * *ppType) PURE;
  // Call with a rising index until MF_E_NO_MORE_TYPES. Many transforms cannot list output types
  // until the input type is set.
  STDMETHOD(GetOutputAvailableType)(DWORD dwOutputStreamID, DWORD dwTypeIndex, IMFMediaType * *ppType) PURE;
  // With MFT_SET_TYPE_TEST_ONLY the type is checked but not set, so the current type stays. A null
  // type without that flag clears the current one.
  STDMETHOD(SetInputType)(DWORD dwInputStreamID, IMFMediaType * pType, DWORD dwFlags) PURE;
  STDMETHOD(SetOutputType)(DWORD dwOutputStreamID, IMFMediaType * pType, DWORD dwFlags) PURE;
  STDMETHOD(GetInputCurrentType)(DWORD dwInputStreamID, IMFMediaType * *ppType) PURE;
  STDMETHOD(GetOutputCurrentType)(DWORD dwOutputStreamID, IMFMediaType * *ppType) PURE;
  STDMETHOD(GetInputStatus)(DWORD dwInputStreamID, DWORD * pdwFlags) PURE;
  STDMETHOD(GetOutputStatus)(DWORD * pdwFlags) PURE;
  STDMETHOD(SetOutputBounds)(LONGLONG hnsLowerBound, LONGLONG hnsUpperBound) PURE;
  STDMETHOD(ProcessEvent)(DWORD dwInputStreamID, IMFMediaEvent * pEvent) PURE;
  STDMETHOD(ProcessMessage)(MFT_MESSAGE_TYPE eMessage, ULONG_PTR ulParam) PURE;
  STDMETHOD(ProcessInput)(DWORD dwInputStreamID, IMFSample * pSample, DWORD dwFlags) PURE;
  STDMETHOD(ProcessOutput)
  (DWORD dwFlags, DWORD cOutputBufferCount, MFT_OUTPUT_DATA_BUFFER * pOutputSamples, DWORD * pdwStatus) PURE;

 protected:
  ~IMFTransform() = default;
};
