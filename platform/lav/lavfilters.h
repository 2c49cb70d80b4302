// The splitter and decoder filters of the "LAVFilters" folder: their class
// identifiers and the settings and status interfaces the player drives them
// through. The filters themselves live in LAVSplitter.ax, LAVVideo.ax and
// LAVAudio.ax beside this header's users; nothing here needs linking.
//
// Getters of plain values return the value; getters of texts return an
// HRESULT and a CoTaskMemAlloc'd text the caller frees. Setters answer S_OK,
// or E_INVALIDARG for a value out of range (the value is then not stored).
#pragma once

#include "platform/com/unknwn.h"
#include "platform/dshow/strmif.h"

// Class identifiers of the four filter kinds.
DEFINE_GUID(CLSID_LAVSplitter, 0x171252A0, 0x8820, 0x4AFE, 0x9D, 0xF8, 0x5C, 0x92, 0xB2, 0xD6, 0x6B, 0x04);
DEFINE_GUID(CLSID_LAVSplitterSource, 0xB98D13E7, 0x55DB, 0x4385, 0xA3, 0x3D, 0x09, 0xFD, 0x1B, 0xA2, 0x63, 0x38);
DEFINE_GUID(CLSID_LAVVideo, 0xEE30215D, 0x164F, 0x4A92, 0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F);
DEFINE_GUID(CLSID_LAVAudio, 0xE8E73B6B, 0x4CB3, 0x44A4, 0xBE, 0x99, 0x4F, 0x7B, 0xCB, 0x96, 0xE4, 0x91);

// Media subtypes the splitter publishes beside the system's own.
// Any codec without a subtype of its own: the format block is a
// LAVCodecTagFormat naming the codec by its libavcodec name.
DEFINE_GUID(MEDIASUBTYPE_LAV_CODEC, 0x45B52184, 0x2310, 0x40A5, 0x9B, 0x42, 0x4A, 0x46, 0x1F, 0x7C, 0x32, 0x05);
DEFINE_GUID(FORMAT_LAVCodecTag, 0x52B30E28, 0x32D5, 0x40B2, 0x92, 0x4D, 0xF4, 0x81, 0xAC, 0xAB, 0xBF, 0xA5);

// ------------------------------------------------------------------ splitter

enum LAVSubtitleMode {
  LAVSubtitleMode_NoSubs = 0,
  LAVSubtitleMode_ForcedOnly = 1,
  LAVSubtitleMode_Default = 2,
  LAVSubtitleMode_Advanced = 3,
};

// The function the player gives a filter to show its property pages.
typedef HRESULT(STDMETHODCALLTYPE* LAVPropertyPageCallback)(IUnknown* filter);

DECLARE_INTERFACE_IID_(ILAVFSettings, IUnknown, "774A919D-EA95-4A87-8A1E-F48ABE8499C7") {
  // In run-time configuration the filter neither reads nor writes the
  // user's stored settings: it starts from its defaults and keeps what it is
  // told for its own lifetime.
  STDMETHOD(SetRuntimeConfig)(BOOL bRuntimeConfig) PURE;

  STDMETHOD_(BOOL, GetTrayIcon)() PURE;
  STDMETHOD(SetTrayIcon)(BOOL bEnabled) PURE;
  // Comma separated ISO 639 codes, most wanted first.
  STDMETHOD(GetPreferredLanguages)(LPWSTR * ppLanguages) PURE;
  STDMETHOD(SetPreferredLanguages)(LPCWSTR pLanguages) PURE;
  STDMETHOD(GetPreferredSubtitleLanguages)(LPWSTR * ppLanguages) PURE;
  STDMETHOD(SetPreferredSubtitleLanguages)(LPCWSTR pLanguages) PURE;
  // "audio:subtitle" pairs with flags; used in LAVSubtitleMode_Advanced.
  STDMETHOD(GetAdvancedSubtitleConfig)(LPWSTR * ppAdvancedConfig) PURE;
  STDMETHOD(SetAdvancedSubtitleConfig)(LPCWSTR pAdvancedConfig) PURE;
  STDMETHOD_(LAVSubtitleMode, GetSubtitleMode)() PURE;
  STDMETHOD(SetSubtitleMode)(LAVSubtitleMode mode) PURE;
  STDMETHOD_(BOOL, GetPGSForcedStream)() PURE;
  STDMETHOD(SetPGSForcedStream)(BOOL bFlag) PURE;
  STDMETHOD_(BOOL, GetPGSOnlyForced)() PURE;
  STDMETHOD(SetPGSOnlyForced)(BOOL bForced) PURE;
  STDMETHOD_(int, GetVC1TimestampMode)() PURE;
  STDMETHOD(SetVC1TimestampMode)(int iMode) PURE;
  STDMETHOD_(BOOL, GetSubstreamsEnabled)() PURE;
  STDMETHOD(SetSubstreamsEnabled)(BOOL bSubStreams) PURE;
  STDMETHOD_(BOOL, GetLoadMatroskaExternalSegments)() PURE;
  STDMETHOD(SetLoadMatroskaExternalSegments)(BOOL bEnabled) PURE;
  STDMETHOD_(BOOL, GetStreamSwitchReselectSubtitles)() PURE;
  STDMETHOD(SetStreamSwitchReselectSubtitles)(BOOL bEnabled) PURE;
  STDMETHOD_(BOOL, GetStreamSwitchRemoveAudio)() PURE;
  STDMETHOD(SetStreamSwitchRemoveAudio)(BOOL bEnabled) PURE;
  STDMETHOD_(BOOL, GetPreferHighQualityAudioStreams)() PURE;
  STDMETHOD(SetPreferHighQualityAudioStreams)(BOOL bEnabled) PURE;
  STDMETHOD_(BOOL, GetUseAudioForHearingVisuallyImpaired)() PURE;
  STDMETHOD(SetUseAudioForHearingVisuallyImpaired)(BOOL bEnabled) PURE;
  // Megabytes all output queues together may hold.
  STDMETHOD_(DWORD, GetMaxQueueMemSize)() PURE;
  STDMETHOD(SetMaxQueueMemSize)(DWORD dwMaxSize) PURE;
  // Packets one output queue may hold.
  STDMETHOD_(DWORD, GetMaxQueueSize)() PURE;
  STDMETHOD(SetMaxQueueSize)(DWORD dwMaxSize) PURE;
  // Milliseconds of a network stream read to find its streams.
  STDMETHOD_(DWORD, GetNetworkStreamAnalysisDuration)() PURE;
  STDMETHOD(SetNetworkStreamAnalysisDuration)(DWORD dwDuration) PURE;

  // The container formats the splitter knows, as an array of narrow names;
  // the array and each name are CoTaskMemAlloc'd.
  STDMETHOD(GetFormats)(LPSTR * *formats, UINT * nFormats) PURE;
  STDMETHOD_(BOOL, IsFormatEnabled)(LPCSTR strFormat) PURE;
  STDMETHOD(SetFormatEnabled)(LPCSTR strFormat, BOOL bEnabled) PURE;

 protected:
  ~ILAVFSettings() = default;
};

// Loads a network stream with the HTTP user agent and referrer to send.
DECLARE_INTERFACE_IID_(ILAVSplitterURLSource, IUnknown, "C8FF17F9-5365-4F32-8AD5-6C550342C2F7") {
  STDMETHOD(LoadURL)(LPCOLESTR pszURL, LPCOLESTR pszUserAgent, LPCOLESTR pszReferrer) PURE;

 protected:
  ~ILAVSplitterURLSource() = default;
};

// Where the player hands each filter its property-page callback.
DECLARE_INTERFACE_IID_(ILAVSplitterHostCallback, IUnknown, "77C1027F-BF53-458F-82CE-9DD88A2C300B") {
  STDMETHOD(SetPropertyPageCallback)(LAVPropertyPageCallback callback) PURE;

 protected:
  ~ILAVSplitterHostCallback() = default;
};

// --------------------------------------------------------------- video decoder

// Codecs of the video decoder, for Get/SetFormatConfiguration.
enum LAVVideoCodec {
  Codec_VideoH264,
  Codec_VideoVC1,
  Codec_VideoMPEG1,
  Codec_VideoMPEG2,
  Codec_VideoMPEG4,
  Codec_VideoMSMPEG4,
  Codec_VideoVP8,
  Codec_VideoWMV3,
  Codec_VideoWMV12,
  Codec_VideoMJPEG,
  Codec_VideoTheora,
  Codec_VideoFLV1,
  Codec_VideoVP6,
  Codec_VideoSVQ,
  Codec_VideoH261,
  Codec_VideoH263,
  Codec_VideoIndeo,
  Codec_VideoTSCC,
  Codec_VideoFraps,
  Codec_VideoHuffYUV,
  Codec_VideoQTRle,
  Codec_VideoDV,
  Codec_VideoBink,
  Codec_VideoSmacker,
  Codec_VideoRV12,
  Codec_VideoRV34,
  Codec_VideoLagarith,
  Codec_VideoCinepak,
  Codec_VideoCamstudio,
  Codec_VideoQPEG,
  Codec_VideoZLIB,
  Codec_VideoQTRpza,
  Codec_VideoPNG,
  Codec_VideoMSRLE,
  Codec_VideoProRes,
  Codec_VideoUtVideo,
  Codec_VideoDirac,
  Codec_VideoDNxHD,
  Codec_VideoMSVideo1,
  Codec_Video8BPS,
  Codec_VideoLOCO,
  Codec_VideoZMBV,
  Codec_VideoVCR1,
  Codec_VideoSnow,
  Codec_VideoFFV1,
  Codec_VideoV210,
  Codec_VideoHEVC,
  Codec_VideoVP9,
  Codec_VideoAV1,
  Codec_VideoCFHD,
  Codec_VideoVVC,
  Codec_VideoAPV,
  Codec_VideoWebP,
  Codec_VideoGIF,
  Codec_VideoNB
};

// Output pixel formats, numbered as the player's profile keys them.
enum LAVOutPixFmts {
  LAVOutPixFmt_YV12,
  LAVOutPixFmt_NV12,
  LAVOutPixFmt_YUY2,
  LAVOutPixFmt_UYVY,
  LAVOutPixFmt_AYUV,
  LAVOutPixFmt_P010,
  LAVOutPixFmt_P210,
  LAVOutPixFmt_Y410,
  LAVOutPixFmt_P016,
  LAVOutPixFmt_P216,
  LAVOutPixFmt_Y416,
  LAVOutPixFmt_RGB32,
  LAVOutPixFmt_RGB24,
  LAVOutPixFmt_v210,
  LAVOutPixFmt_v410,
  LAVOutPixFmt_YV16,
  LAVOutPixFmt_YV24,
  LAVOutPixFmt_RGB48,
  LAVOutPixFmt_NB
};

enum LAVHWAccel {
  HWAccel_None = 0,
  HWAccel_CUDA,
  HWAccel_QuickSync,
  HWAccel_DXVA2CopyBack,
  HWAccel_DXVA2Native,
  HWAccel_D3D11,
  HWAccel_NB
};

enum LAVHWCodec {
  HWCodec_H264 = 0,
  HWCodec_VC1,
  HWCodec_WMV3,
  HWCodec_MPEG2,
  HWCodec_MPEG4,
  HWCodec_MPEG2DVD,
  HWCodec_HEVC,
  HWCodec_VP9,
  HWCodec_H264MVC,
  HWCodec_AV1,
  HWCodec_NB
};

enum LAVDeintFieldOrder { DeintFieldOrder_Auto, DeintFieldOrder_TopFieldFirst, DeintFieldOrder_BottomFieldFirst };
enum LAVDeintMode { DeintMode_Auto, DeintMode_Aggressive, DeintMode_Force, DeintMode_Disable };
enum LAVSWDeintModes {
  SWDeintMode_None,
  SWDeintMode_YADIF,
  SWDeintMode_W3FDIF_Simple,
  SWDeintMode_W3FDIF_Complex,
  SWDeintMode_BWDIF
};
enum LAVDeintOutput { DeintOutput_FramePerField, DeintOutput_FramePer2Field };
enum LAVDitherMode { LAVDither_Ordered, LAVDither_Random };
enum LAVHWResFlag { LAVHWResFlag_SD = 1, LAVHWResFlag_HD = 2, LAVHWResFlag_UHD = 4 };

DECLARE_INTERFACE_IID_(ILAVVideoSettings, IUnknown, "FA40D6E9-4D38-4761-ADD2-71A9EC5FD32F") {
  STDMETHOD(SetRuntimeConfig)(BOOL bRuntimeConfig) PURE;

  STDMETHOD_(BOOL, GetTrayIcon)() PURE;
  STDMETHOD(SetTrayIcon)(BOOL bEnabled) PURE;
  // 0: ignore the stream's aspect ratio, 1: use it, 2: use it unless the
  // codec's own differs.
  STDMETHOD_(DWORD, GetStreamAR)() PURE;
  STDMETHOD(SetStreamAR)(DWORD bStreamAR) PURE;
  // 0: as many decoding threads as processors (at most 16).
  STDMETHOD_(DWORD, GetNumThreads)() PURE;
  STDMETHOD(SetNumThreads)(DWORD dwNum) PURE;
  STDMETHOD_(LAVDeintFieldOrder, GetDeintFieldOrder)() PURE;
  STDMETHOD(SetDeintFieldOrder)(LAVDeintFieldOrder fieldOrder) PURE;
  STDMETHOD_(LAVDeintMode, GetDeinterlacingMode)() PURE;
  STDMETHOD(SetDeinterlacingMode)(LAVDeintMode deintMode) PURE;
  // 0: as the input, 1: limited (16-235), 2: full (0-255).
  STDMETHOD_(DWORD, GetRGBOutputRange)() PURE;
  STDMETHOD(SetRGBOutputRange)(DWORD dwRange) PURE;
  STDMETHOD_(LAVSWDeintModes, GetSWDeintMode)() PURE;
  STDMETHOD(SetSWDeintMode)(LAVSWDeintModes deintMode) PURE;
  STDMETHOD_(LAVDeintOutput, GetSWDeintOutput)() PURE;
  STDMETHOD(SetSWDeintOutput)(LAVDeintOutput deintOutput) PURE;
  STDMETHOD_(LAVDitherMode, GetDitherMode)() PURE;
  STDMETHOD(SetDitherMode)(LAVDitherMode ditherMode) PURE;
  STDMETHOD_(BOOL, GetPixelFormat)(LAVOutPixFmts pixFmt) PURE;
  STDMETHOD(SetPixelFormat)(LAVOutPixFmts pixFmt, BOOL bEnabled) PURE;
  STDMETHOD_(LAVHWAccel, GetHWAccel)() PURE;
  STDMETHOD(SetHWAccel)(LAVHWAccel hwAccel) PURE;
  STDMETHOD_(BOOL, GetHWAccelCodec)(LAVHWCodec hwAccelCodec) PURE;
  STDMETHOD(SetHWAccelCodec)(LAVHWCodec hwAccelCodec, BOOL bEnabled) PURE;
  STDMETHOD_(DWORD, GetHWAccelResolutionFlags)() PURE;
  STDMETHOD(SetHWAccelResolutionFlags)(DWORD dwResFlags) PURE;
  STDMETHOD_(LAVDeintMode, GetHWAccelDeintMode)() PURE;
  STDMETHOD(SetHWAccelDeintMode)(LAVDeintMode deintMode) PURE;
  STDMETHOD_(LAVDeintOutput, GetHWAccelDeintOutput)() PURE;
  STDMETHOD(SetHWAccelDeintOutput)(LAVDeintOutput deintOutput) PURE;
  STDMETHOD_(BOOL, GetHWAccelDeintHQ)() PURE;
  STDMETHOD(SetHWAccelDeintHQ)(BOOL bHQ) PURE;
  // The device chosen for an acceleration kind (0xFFFFFFFF: automatic) and
  // the identifier of that device.
  STDMETHOD_(DWORD, GetHWAccelDeviceIndex)(LAVHWAccel hwAccel, DWORD * pdwDeviceIdentifier) PURE;
  STDMETHOD(SetHWAccelDeviceIndex)(LAVHWAccel hwAccel, DWORD dwIndex, DWORD dwDeviceIdentifier) PURE;

  STDMETHOD_(BOOL, GetFormatConfiguration)(LAVVideoCodec vCodec) PURE;
  STDMETHOD(SetFormatConfiguration)(LAVVideoCodec vCodec, BOOL bEnabled) PURE;
  // Hardware acceleration on this machine: 0 when the kind is not available,
  // and the devices it could use.
  STDMETHOD_(DWORD, CheckHWAccelSupport)(LAVHWAccel hwAccel) PURE;
  STDMETHOD_(DWORD, GetHWAccelNumDevices)(LAVHWAccel hwAccel) PURE;
  STDMETHOD(SetGPUDeviceIndex)(DWORD dwDevice) PURE;

 protected:
  ~ILAVVideoSettings() = default;
};

DECLARE_INTERFACE_IID_(ILAVVideoStatus, IUnknown, "1CC2385F-36FA-41B1-9942-5024CE0235DC") {
  // A static text naming the decoder in use ("avcodec"); not to be freed.
  STDMETHOD_(LPCWSTR, GetActiveDecoderName)() PURE;

 protected:
  ~ILAVVideoStatus() = default;
};

DECLARE_INTERFACE_IID_(ILAVVideoHostCallback, IUnknown, "F3BB90A3-B1CE-48C1-954C-3A506A33DE25") {
  STDMETHOD(SetPropertyPageCallback)(LAVPropertyPageCallback callback) PURE;

 protected:
  ~ILAVVideoHostCallback() = default;
};

// --------------------------------------------------------------- audio decoder

enum LAVAudioCodec {
  Codec_AAC,
  Codec_AC3,
  Codec_EAC3,
  Codec_DTS,
  Codec_MP2,
  Codec_MP3,
  Codec_TRUEHD,
  Codec_FLAC,
  Codec_VORBIS,
  Codec_LPCM,
  Codec_PCM,
  Codec_WAVPACK,
  Codec_TTA,
  Codec_WMA2,
  Codec_WMAPRO,
  Codec_Cook,
  Codec_RealAudio,
  Codec_WMALL,
  Codec_ALAC,
  Codec_Opus,
  Codec_AMR,
  Codec_Nellymoser,
  Codec_MSPCM,
  Codec_Truespeech,
  Codec_TAK,
  Codec_ATRAC,
  Codec_AC4,
  Codec_AudioNB
};

// Codecs the decoder can pass on as IEC 61937 bursts.
enum LAVBitstreamCodec {
  Bitstream_AC3,
  Bitstream_EAC3,
  Bitstream_TRUEHD,
  Bitstream_DTS,
  Bitstream_DTSHD,
  Bitstream_NB
};

// Output sample formats, numbered as the player's profile keys them.
enum LAVAudioSampleFormat {
  SampleFormat_16,
  SampleFormat_24,
  SampleFormat_32,
  SampleFormat_U8,
  SampleFormat_FP32,
  SampleFormat_Bitstream,
  SampleFormat_NB
};

enum LAVAudioMixingMode { MatrixEncoding_None, MatrixEncoding_Dolby, MatrixEncoding_DPLII, MatrixEncoding_NB };
enum LAVAudioMixingFlag {
  LAV_MIXING_FLAG_UNTOUCHED_STEREO = 0x0001,
  LAV_MIXING_FLAG_NORMALIZE_MATRIX = 0x0002,
  LAV_MIXING_FLAG_CLIP_PROTECTION = 0x0004,
};

DECLARE_INTERFACE_IID_(ILAVAudioSettings, IUnknown, "4158A22B-6553-45D0-8069-24716F8FF171") {
  STDMETHOD(SetRuntimeConfig)(BOOL bRuntimeConfig) PURE;

  STDMETHOD_(BOOL, GetTrayIcon)() PURE;
  STDMETHOD(SetTrayIcon)(BOOL bEnabled) PURE;
  // Dynamic range compression of the codecs that carry it; level 0..100 %.
  STDMETHOD(GetDRC)(BOOL * pbDRCEnabled, int* piDRCLevel) PURE;
  STDMETHOD(SetDRC)(BOOL bDRCEnabled, int iDRCLevel) PURE;
  STDMETHOD_(BOOL, GetDTSHDFraming)() PURE;
  STDMETHOD(SetDTSHDFraming)(BOOL bHDFraming) PURE;
  STDMETHOD_(BOOL, GetBitstreamingFallback)() PURE;
  STDMETHOD(SetBitstreamingFallback)(BOOL bBitstreamingFallback) PURE;
  STDMETHOD_(BOOL, GetAutoAVSync)() PURE;
  STDMETHOD(SetAutoAVSync)(BOOL bAutoSync) PURE;
  STDMETHOD_(BOOL, GetExpandMono)() PURE;
  STDMETHOD(SetExpandMono)(BOOL bExpandMono) PURE;
  STDMETHOD_(BOOL, GetExpand61)() PURE;
  STDMETHOD(SetExpand61)(BOOL bExpand61) PURE;
  STDMETHOD_(BOOL, GetOutputStandardLayout)() PURE;
  STDMETHOD(SetOutputStandardLayout)(BOOL bStdLayout) PURE;
  STDMETHOD_(BOOL, GetOutput51LegacyLayout)() PURE;
  STDMETHOD(SetOutput51LegacyLayout)(BOOL b51Legacy) PURE;
  STDMETHOD_(BOOL, GetMixingEnabled)() PURE;
  STDMETHOD(SetMixingEnabled)(BOOL bEnabled) PURE;
  // A WAVEFORMATEXTENSIBLE channel mask.
  STDMETHOD_(DWORD, GetMixingLayout)() PURE;
  STDMETHOD(SetMixingLayout)(DWORD dwLayout) PURE;
  STDMETHOD_(DWORD, GetMixingFlags)() PURE;
  STDMETHOD(SetMixingFlags)(DWORD dwFlags) PURE;
  STDMETHOD_(LAVAudioMixingMode, GetMixingMode)() PURE;
  STDMETHOD(SetMixingMode)(LAVAudioMixingMode mixingMode) PURE;
  // Levels in hundredths (0..10000 for 0.0..1.0).
  STDMETHOD(GetMixingLevels)(DWORD * dwCenterLevel, DWORD * dwSurroundLevel, DWORD * dwLFELevel) PURE;
  STDMETHOD(SetMixingLevels)(DWORD dwCenterLevel, DWORD dwSurroundLevel, DWORD dwLFELevel) PURE;
  // Milliseconds; positive delays the sound.
  STDMETHOD(GetAudioDelay)(BOOL * pbEnabled, int* pDelay) PURE;
  STDMETHOD(SetAudioDelay)(BOOL bEnabled, int delay) PURE;
  STDMETHOD_(BOOL, GetBitstreamConfig)(LAVBitstreamCodec bsCodec) PURE;
  STDMETHOD(SetBitstreamConfig)(LAVBitstreamCodec bsCodec, BOOL bEnabled) PURE;
  STDMETHOD_(BOOL, GetSampleFormat)(LAVAudioSampleFormat format) PURE;
  STDMETHOD(SetSampleFormat)(LAVAudioSampleFormat format, BOOL bEnabled) PURE;
  STDMETHOD_(BOOL, GetSampleConvertDithering)() PURE;
  STDMETHOD(SetSampleConvertDithering)(BOOL bEnabled) PURE;

  STDMETHOD_(BOOL, GetFormatConfiguration)(LAVAudioCodec aCodec) PURE;
  STDMETHOD(SetFormatConfiguration)(LAVAudioCodec aCodec, BOOL bEnabled) PURE;

 protected:
  ~ILAVAudioSettings() = default;
};

DECLARE_INTERFACE_IID_(ILAVAudioHostCallback, IUnknown, "40A1D048-D41B-4D53-B737-FF9F99A245A0") {
  STDMETHOD(SetPropertyPageCallback)(LAVPropertyPageCallback callback) PURE;

 protected:
  ~ILAVAudioHostCallback() = default;
};

// The format block of MEDIASUBTYPE_LAV_CODEC: the codec's libavcodec name and
// its codec private data after the fixed part.
struct LAVCodecTagFormat {
  char codecName[32];
  DWORD sampleRate;
  DWORD channels;
  DWORD width;
  DWORD height;
  DWORD extraSize;
  // extraSize bytes follow.
};
