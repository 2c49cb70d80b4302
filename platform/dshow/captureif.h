// The capture interfaces: the pin categories and property set a capture pin
// answers, the stream-side controls of capture and compressor pins (dropped
// frames, buffer negotiation, crossbar routing, the analogue tuner, the Video
// for Windows dialogs, audio input mixing) and the capture graph builder.
#pragma once

#include "platform/dshow/ksmedia.h"
#include "platform/dshow/streamconfig.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"

// What a pin is for, read through IKsPropertySet (AMPROPSETID_Pin,
// AMPROPERTY_PIN_CATEGORY).
DEFINE_GUID(AMPROPSETID_Pin, 0x9B00F101, 0x1567, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
// These four categories differ only in the last digit of the first field, 1 to 4, so a comparison
// has to cover the whole GUID.
DEFINE_GUID(PIN_CATEGORY_CAPTURE, 0xFB6C4281, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
DEFINE_GUID(PIN_CATEGORY_PREVIEW, 0xFB6C4282, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
DEFINE_GUID(PIN_CATEGORY_ANALOGVIDEOIN, 0xFB6C4283, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
DEFINE_GUID(PIN_CATEGORY_VBI, 0xFB6C4284, 0x0353, 0x11D1, 0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
// FindInterface's search directions.
DEFINE_GUID(LOOK_UPSTREAM_ONLY, 0xAC798BE0, 0x98E3, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
// Passed to FindInterface in place of a pin category; the first field differs from the upstream
// GUID by one.
DEFINE_GUID(LOOK_DOWNSTREAM_ONLY, 0xAC798BE1, 0x98E3, 0x11D1, 0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
DEFINE_GUID(CLSID_CaptureGraphBuilder2, 0xBF87B6E1, 0x8C27, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
DEFINE_GUID(CLSID_AviDest, 0xE2510970, 0xF137, 0x11CE, 0x8B, 0x67, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
// The DV Splitter and the DV Video Decoder, for a camcorder's stream.
DEFINE_GUID(CLSID_DVSplitter, 0x4EB31670, 0x9FC6, 0x11CF, 0xAF, 0x6E, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42);
DEFINE_GUID(CLSID_DVVideoCodec, 0xB1B77C00, 0xC3E4, 0x11CF, 0xAF, 0x79, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42);

// The property number within AMPROPSETID_Pin; the value read back is one of the category GUIDs, so
// the buffer must hold 16 bytes.
#define AMPROPERTY_PIN_CATEGORY 0

DECLARE_INTERFACE_IID_(IAMDroppedFrames, IUnknown, "C6E13344-30AC-11D0-A18C-00A0C9118956") {
  STDMETHOD(GetNumDropped)(long* plDropped) PURE;
  STDMETHOD(GetNumNotDropped)(long* plNotDropped) PURE;
  // lSize counts array elements, not bytes. Only the first *plNumCopied entries are filled, so a
  // reader stops there even when the array is larger.
  STDMETHOD(GetDroppedInfo)(long lSize, long* plArray, long* plNumCopied) PURE;
  STDMETHOD(GetAverageFrameSize)(long* plAverageSize) PURE;

 protected:
  // Protected and non-virtual, here and in the interfaces below: callers end their use with
  // Release, a delete through the interface pointer does not compile, and no vtable slot is added.
  ~IAMDroppedFrames() = default;
};

DECLARE_INTERFACE_IID_(IAMBufferNegotiation, IUnknown, "56ED71A0-AF5F-11D0-B3F0-00AA003761C5") {
  // Has to come before the pin is connected, because the allocator is settled during connection. A
  // negative member states no preference.
  STDMETHOD(SuggestAllocatorProperties)(const ALLOCATOR_PROPERTIES* pprop) PURE;
  // Meaningful once the pin is connected; the result may differ from what was suggested, since the
  // other pin has its say.
  STDMETHOD(GetAllocatorProperties)(ALLOCATOR_PROPERTIES * pprop) PURE;

 protected:
  ~IAMBufferNegotiation() = default;
};

// Physical connector types a crossbar reports (audio types from 0x1000).
enum PhysicalConnectorType {
  // The unnumbered names count on from here, so PhysConn_Video_Black is 15. Inserting a name in
  // the middle would shift the values drivers report.
  PhysConn_Video_Tuner = 1,
  PhysConn_Video_Composite,
  PhysConn_Video_SVideo,
  PhysConn_Video_RGB,
  PhysConn_Video_YRYBY,
  PhysConn_Video_SerialDigital,
  PhysConn_Video_ParallelDigital,
  PhysConn_Video_SCSI,
  PhysConn_Video_AUX,
  PhysConn_Video_1394,
  PhysConn_Video_USB,
  PhysConn_Video_VideoDecoder,
  PhysConn_Video_VideoEncoder,
  PhysConn_Video_SCART,
  PhysConn_Video_Black,
  // Restarts the count for audio, ending with the audio decoder at 0x1009. A type of 0x1000 or
  // more is therefore an audio connector.
  PhysConn_Audio_Tuner = 0x1000,
  PhysConn_Audio_Line,
  PhysConn_Audio_Mic,
  PhysConn_Audio_AESDigital,
  PhysConn_Audio_SPDIFDigital,
  PhysConn_Audio_SCSI,
  PhysConn_Audio_AUX,
  PhysConn_Audio_1394,
  PhysConn_Audio_USB,
  PhysConn_Audio_AudioDecoder,
};

DECLARE_INTERFACE_IID_(IAMCrossbar, IUnknown, "C6E13380-30AC-11D0-A18C-00A0C9118956") {
  // The output count comes first here, as the output index does in the routing calls. Indices are
  // zero-based on each side.
  STDMETHOD(get_PinCounts)(long* OutputPinCount, long* InputPinCount) PURE;
  // A refusal is S_FALSE, which SUCCEEDED accepts, so compare the result with S_OK.
  STDMETHOD(CanRoute)(long OutputPinIndex, long InputPinIndex) PURE;
  STDMETHOD(Route)(long OutputPinIndex, long InputPinIndex) PURE;
  STDMETHOD(get_IsRoutedTo)(long OutputPinIndex, long* InputPinIndex) PURE;
  // IsInputPin picks the range PinIndex counts in: input 0 and output 0 are different pins.
  // PinIndexRelated ties a video pin to the audio pin that belongs with it.
  STDMETHOD(get_CrossbarPinInfo)(BOOL IsInputPin, long PinIndex, long* PinIndexRelated, long* PhysicalType) PURE;

 protected:
  ~IAMCrossbar() = default;
};

// The modes are separate bits so that GetAvailableModes can return several in one long: TV and FM
// radio together give 3. put_Mode takes a single one.
enum AMTunerModeType {
  AMTUNER_MODE_DEFAULT = 0,
  AMTUNER_MODE_TV = 1,
  AMTUNER_MODE_FM_RADIO = 2,
  AMTUNER_MODE_AM_RADIO = 4,
  AMTUNER_MODE_DSS = 8
};
enum TunerInputType { TunerInputCable = 0, TunerInputAntenna = 1 };
enum AMTunerEventType { AMTUNER_EVENT_CHANGED = 1 };

// Implemented by the application and handed to the tuner, which calls OnEvent on it.
DECLARE_INTERFACE_IID_(IAMTunerNotification, IUnknown, "211A8760-03AC-11D1-8D13-00AA00BD8339") {
  STDMETHOD(OnEvent)(AMTunerEventType Event) PURE;

 protected:
  ~IAMTunerNotification() = default;
};

DECLARE_INTERFACE_IID_(IAMTuner, IUnknown, "211A8761-03AC-11D1-8D13-00AA00BD8339") {
  // A subchannel of -1 asks for the default one, which is what an ordinary analogue channel needs.
  STDMETHOD(put_Channel)(long lChannel, long lVideoSubChannel, long lAudioSubChannel) PURE;
  STDMETHOD(get_Channel)(long* plChannel, long* plVideoSubChannel, long* plAudioSubChannel) PURE;
  STDMETHOD(ChannelMinMax)(long* lChannelMin, long* lChannelMax) PURE;
  STDMETHOD(put_CountryCode)(long lCountryCode) PURE;
  STDMETHOD(get_CountryCode)(long* plCountryCode) PURE;
  STDMETHOD(put_TuningSpace)(long lTuningSpace) PURE;
  STDMETHOD(get_TuningSpace)(long* plTuningSpace) PURE;
  STDMETHOD(Logon)(HANDLE hCurrentUser) PURE;
  STDMETHOD(Logout)() PURE;
  // Besides absent (0) and present (1) the answer can be -1, for a tuner that cannot measure its
  // signal; do not treat every nonzero value as a station found.
  STDMETHOD(SignalPresent)(long* plSignalStrength) PURE;
  STDMETHOD(put_Mode)(AMTunerModeType lMode) PURE;
  STDMETHOD(get_Mode)(AMTunerModeType * plMode) PURE;
  STDMETHOD(GetAvailableModes)(long* plModes) PURE;
  // lEvents is a mask of AMTunerEventType values. Unregister with the same pointer before the
  // callback object goes away.
  STDMETHOD(RegisterNotificationCallBack)(IAMTunerNotification * pNotify, long lEvents) PURE;
  STDMETHOD(UnRegisterNotificationCallBack)(IAMTunerNotification * pNotify) PURE;

 protected:
  ~IAMTuner() = default;
};

// Extends IAMTuner, so its methods follow the inherited ones in the vtable and their order is part
// of the binary contract.
DECLARE_INTERFACE_IID_(IAMTVTuner, IAMTuner, "211A8766-03AC-11D1-8D13-00AA00BD8339") {
  STDMETHOD(get_AvailableTVFormats)(long* lAnalogVideoStandard) PURE;
  STDMETHOD(get_TVFormat)(long* plAnalogVideoStandard) PURE;
  // A successful return does not mean a station was found: plFoundSignal says that. StoreAutoTune
  // then keeps the fine tuning that was found.
  STDMETHOD(AutoTune)(long lChannel, long* plFoundSignal) PURE;
  STDMETHOD(StoreAutoTune)() PURE;
  STDMETHOD(get_NumInputConnections)(long* plNumInputConnections) PURE;
  // Sets cable or antenna for one input by index; put_ConnectInput is the call that chooses which
  // input is in use.
  STDMETHOD(put_InputType)(long lIndex, TunerInputType InputType) PURE;
  STDMETHOD(get_InputType)(long lIndex, TunerInputType* pInputType) PURE;
  STDMETHOD(put_ConnectInput)(long lIndex) PURE;
  STDMETHOD(get_ConnectInput)(long* plIndex) PURE;
  STDMETHOD(get_VideoFrequency)(long* lFreq) PURE;
  STDMETHOD(get_AudioFrequency)(long* lFreq) PURE;

 protected:
  ~IAMTVTuner() = default;
};

enum VfwCaptureDialogs { VfwCaptureDialog_Source = 1, VfwCaptureDialog_Format = 2, VfwCaptureDialog_Display = 4 };
// The two Query values ask through ShowDialog whether a dialog exists, without opening it.
enum VfwCompressDialogs {
  VfwCompressDialog_Config = 1,
  VfwCompressDialog_About = 2,
  VfwCompressDialog_QueryConfig = 4,
  VfwCompressDialog_QueryAbout = 8
};

DECLARE_INTERFACE_IID_(IAMVfwCaptureDialogs, IUnknown, "D8D715A0-6E5E-11D0-B3F0-00AA003761C5") {
  STDMETHOD(HasDialog)(int iDialog) PURE;
  STDMETHOD(ShowDialog)(int iDialog, HWND hwnd) PURE;
  STDMETHOD(SendDriverMessage)(int iDialog, int uMsg, long dw1, long dw2) PURE;

 protected:
  ~IAMVfwCaptureDialogs() = default;
};

DECLARE_INTERFACE_IID_(IAMVfwCompressDialogs, IUnknown, "D8D715A3-6E5E-11D0-B3F0-00AA003761C5") {
  STDMETHOD(ShowDialog)(int iDialog, HWND hwnd) PURE;
  // With a null pState only the needed size is returned, so a caller asks once for the size and
  // again with a buffer.
  STDMETHOD(GetState)(LPVOID pState, int* pcbState) PURE;
  STDMETHOD(SetState)(LPVOID pState, int cbState) PURE;
  STDMETHOD(SendDriverMessage)(int uMsg, long dw1, long dw2) PURE;

 protected:
  ~IAMVfwCompressDialogs() = default;
};

// Offered by the capture filter for the whole mix and by its input pins for one input each, so the
// object queried decides what a setting affects.
DECLARE_INTERFACE_IID_(IAMAudioInputMixer, IUnknown, "54C39221-8380-11D0-B3F0-00AA003761C5") {
  STDMETHOD(put_Enable)(BOOL fEnable) PURE;
  STDMETHOD(get_Enable)(BOOL * pfEnable) PURE;
  STDMETHOD(put_Mono)(BOOL fMono) PURE;
  STDMETHOD(get_Mono)(BOOL * pfMono) PURE;
  STDMETHOD(put_MixLevel)(double Level) PURE;
  STDMETHOD(get_MixLevel)(double* pLevel) PURE;
  // Runs from -1.0 (left) through 0.0 (centre) to 1.0 (right), whereas the mix level runs from 0.0
  // to 1.0.
  STDMETHOD(put_Pan)(double Pan) PURE;
  STDMETHOD(get_Pan)(double* pPan) PURE;
  STDMETHOD(put_Loudness)(BOOL fLoudness) PURE;
  STDMETHOD(get_Loudness)(BOOL * pfLoudness) PURE;
  STDMETHOD(put_Treble)(double Treble) PURE;
  STDMETHOD(get_Treble)(double* pTreble) PURE;
  // One number describes a symmetric range in decibels: 6.0 means put_Treble accepts -6.0 to 6.0.
  // Bass works the same way.
  STDMETHOD(get_TrebleRange)(double* pRange) PURE;
  STDMETHOD(put_Bass)(double Bass) PURE;
  STDMETHOD(get_Bass)(double* pBass) PURE;
  STDMETHOD(get_BassRange)(double* pRange) PURE;

 protected:
  ~IAMAudioInputMixer() = default;
};

DECLARE_INTERFACE_IID_(IAMCopyCaptureFileProgress, IUnknown, "670D1D20-A068-11D0-B3F0-00AA003761C5") {
  // iProgress is a percentage. Returning S_FALSE cancels the copy, so an implementation returns
  // S_OK to let it go on.
  STDMETHOD(Progress)(int iProgress) PURE;

 protected:
  ~IAMCopyCaptureFileProgress() = default;
};

DECLARE_INTERFACE_IID_(ICaptureGraphBuilder2, IUnknown, "93E5A4E0-2D50-11D2-ABFA-00A0C9C6E38D") {
  // Comes before the building calls, so that the builder works on the application's own graph.
  STDMETHOD(SetFiltergraph)(IGraphBuilder * pfg) PURE;
  STDMETHOD(GetFiltergraph)(IGraphBuilder * *ppfg) PURE;
  // Returns the multiplexer in ppf, which is then passed to RenderStream as pfRenderer. The caller
  // releases both returned interfaces.
  STDMETHOD(SetOutputFileName)(const GUID* pType, LPCOLESTR lpstrFile, IBaseFilter** ppf, IFileSinkFilter** pSink) PURE;
  STDMETHOD(FindInterface)(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid, void** ppint) PURE;
  // A null pfRenderer picks a default renderer for the stream. Capture and preview are rendered by
  // separate calls with different categories.
  STDMETHOD(RenderStream)
  (const GUID* pCategory, const GUID* pType, IUnknown* pSource, IBaseFilter* pfCompressor, IBaseFilter* pfRenderer)
      PURE;
  // Times are in 100-nanosecond units, so 2 seconds is 20,000,000. The cookies come back in the
  // stream control events and tell which request took effect.
  STDMETHOD(ControlStream)
  (const GUID* pCategory, const GUID* pType, IBaseFilter* pFilter, REFERENCE_TIME* pstart, REFERENCE_TIME* pstop,
   WORD wStartCookie, WORD wStopCookie) PURE;
  // Reserves the file's space beforehand, so that the disk need not extend it during capture;
  // existing contents are lost.
  STDMETHOD(AllocCapFile)(LPCOLESTR lpstr, DWORDLONG dwlSize) PURE;
  STDMETHOD(CopyCaptureFile)
  (LPOLESTR lpwstrOld, LPOLESTR lpwstrNew, int fAllowEscAbort, IAMCopyCaptureFileProgress* pCallback) PURE;
  // num is a zero-based index among the pins that match the other criteria, not among all pins.
  // The caller releases the returned pin.
  STDMETHOD(FindPin)
  (IUnknown * pSource, PIN_DIRECTION pindir, const GUID* pCategory, const GUID* pType, BOOL fUnconnected, int num,
   IPin** ppPin) PURE;

 protected:
  ~ICaptureGraphBuilder2() = default;
};
