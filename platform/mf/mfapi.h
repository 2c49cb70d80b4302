// Media Foundation's platform functions (mfplat.dll), the media-type
// attribute keys, major types and video subtypes, and the inline helpers
// that pack sizes and ratios into 64-bit attributes.
#pragma once

#include "platform/base/fourcc.h"
#include "platform/mf/mfidl.h"

// Gives the vocabulary for describing video formats and the platform calls that create the objects
// carrying them. A media type is an attribute store: keys defined here name its entries, and the
// major type and subtype values fill two of them. Sizes and ratios need two numbers under one key,
// so the inline helpers pack them into one 64-bit value, and setters and getters must agree on
// which half is which. The size and ratio helpers all go through the same pair of pack and unpack
// functions. The three getters with a default turn a failed read into a fallback value. Platform
// calls belong between startup and shutdown.
struct _AMMediaType;
typedef struct _AMMediaType AM_MEDIA_TYPE;

#define MF_SDK_VERSION 0x0002
#define MF_API_VERSION 0x0070
// SDK version in the high 16 bits, API version in the low 16: (0x0002 << 16) | 0x0070 =
// 0x00020070. This is the value to pass to MFStartup.
#define MF_VERSION ((MF_SDK_VERSION << 16) | MF_API_VERSION)
#define MFSTARTUP_NOSOCKET 0x1
// Lite is the same flag as no-socket, so code can't tell the two apart.
#define MFSTARTUP_LITE MFSTARTUP_NOSOCKET
#define MFSTARTUP_FULL 0

// Media-type attribute keys.
DEFINE_GUID(MF_MT_MAJOR_TYPE, 0x48EBA18E, 0xF8C9, 0x4687, 0xBF, 0x11, 0x0A, 0x74, 0xC9, 0xF9, 0x6A, 0x8F);
DEFINE_GUID(MF_MT_SUBTYPE, 0xF7E34C9A, 0x42E8, 0x4714, 0xB7, 0x4B, 0xCB, 0x29, 0xD7, 0x2C, 0x35, 0xE5);
DEFINE_GUID(MF_MT_ALL_SAMPLES_INDEPENDENT, 0xC9173739, 0x5E56, 0x461C, 0xB7, 0x13, 0x46, 0xFB, 0x99, 0x5C, 0xB9, 0x5F);
DEFINE_GUID(MF_MT_FIXED_SIZE_SAMPLES, 0xB8EBEFAF, 0xB718, 0x4E04, 0xB0, 0xA9, 0x11, 0x67, 0x75, 0xE3, 0x32, 0x1B);
DEFINE_GUID(MF_MT_COMPRESSED, 0x3AFD0CEE, 0x18F2, 0x4BA5, 0xA1, 0x10, 0x8B, 0xEA, 0x50, 0x2E, 0x1F, 0x92);
DEFINE_GUID(MF_MT_SAMPLE_SIZE, 0xDAD3AB78, 0x1990, 0x408B, 0xBC, 0xE2, 0xEB, 0xA6, 0x73, 0xDA, 0xCC, 0x10);
DEFINE_GUID(MF_MT_AM_FORMAT_TYPE, 0x73D1072D, 0x1870, 0x4174, 0xA0, 0x63, 0x29, 0xFF, 0x4F, 0xF6, 0xC1, 0x1E);
DEFINE_GUID(MF_MT_USER_DATA, 0xB6BC765F, 0x4C3B, 0x40A4, 0xBD, 0x51, 0x25, 0x35, 0xB6, 0x6F, 0xE0, 0x9D);
// Width in the high half, height in the low half; use MFSetAttributeSize and MFGetAttributeSize
// rather than packing by hand.
DEFINE_GUID(MF_MT_FRAME_SIZE, 0x1652C33D, 0xD6B2, 0x4012, 0xB8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xA3, 0x7D);
// A ratio, numerator in the high half, so 30000/1001 is kept exactly instead of as a rounded
// 29.97.
DEFINE_GUID(MF_MT_FRAME_RATE, 0xC459A2E8, 0x3D2C, 0x4E44, 0xB1, 0x32, 0xFE, 0xE5, 0x15, 0x6C, 0x7B, 0xB0);
// The shape of one pixel, not of the picture: 720x576 with 16:15 pixels is shown at 768x576, which
// is 4:3.
DEFINE_GUID(MF_MT_PIXEL_ASPECT_RATIO, 0xC6376A1E, 0x8D0A, 0x4027, 0xBE, 0x45, 0x6D, 0x9A, 0x0A, 0xD3, 0x9B, 0xB6);
DEFINE_GUID(MF_MT_INTERLACE_MODE, 0xE2724BB8, 0xE676, 0x4806, 0xB4, 0xB2, 0xA8, 0xD6, 0xEF, 0xB4, 0x4C, 0xCD);
// The aperture keys hold a blob with an MFVideoArea, not a packed integer, so the size helpers
// below don't apply to them.
DEFINE_GUID(MF_MT_GEOMETRIC_APERTURE, 0x66758743, 0x7E5F, 0x400D, 0x98, 0x0A, 0xAA, 0x85, 0x96, 0xC8, 0x56, 0x96);
DEFINE_GUID(MF_MT_MINIMUM_DISPLAY_APERTURE, 0xD7388766, 0x18FE, 0x48C6, 0xA1, 0x77, 0xEE, 0x89, 0x48, 0x67, 0xC8, 0xC4);
DEFINE_GUID(MF_MT_PAN_SCAN_APERTURE, 0x79614DDE, 0x9187, 0x48FB, 0xB8, 0xC7, 0x4D, 0x52, 0x68, 0x9D, 0xE6, 0x49);
DEFINE_GUID(MF_MT_PAN_SCAN_ENABLED, 0x4B7F6BC3, 0x8B13, 0x40B2, 0xA9, 0x93, 0xAB, 0xF6, 0x30, 0xB8, 0x20, 0x4E);
// Stored as a UINT32 but holds a signed number, negative for bottom-up images: -7680 is stored as
// 0xFFFFE200. Cast it back to a signed 32-bit type before using it.
DEFINE_GUID(MF_MT_DEFAULT_STRIDE, 0x644B4E48, 0x1E02, 0x4516, 0xB0, 0xEB, 0xC0, 0x1C, 0xA9, 0xD4, 0x9A, 0xC6);
DEFINE_GUID(MF_MT_AVG_BITRATE, 0x20332624, 0xFB0D, 0x4D9E, 0xBD, 0x0D, 0xCB, 0xF6, 0x78, 0x6C, 0x10, 0x2E);
DEFINE_GUID(MF_MT_VIDEO_NOMINAL_RANGE, 0xC21B8EE5, 0xB956, 0x4071, 0x8D, 0xAF, 0x32, 0x5E, 0xDF, 0x5C, 0xAB, 0x11);
DEFINE_GUID(MF_MT_VIDEO_LIGHTING, 0x53A0529C, 0x890B, 0x4216, 0x8B, 0xF9, 0x59, 0x93, 0x67, 0xAD, 0x6D, 0x20);
DEFINE_GUID(MF_MT_VIDEO_PRIMARIES, 0xDBFBE4D7, 0x0740, 0x4EE0, 0x81, 0x92, 0x85, 0x0A, 0xB0, 0xE2, 0x19, 0x35);
DEFINE_GUID(MF_MT_TRANSFER_FUNCTION, 0x5FB0FCE9, 0xBE5C, 0x4935, 0xA8, 0x11, 0xEC, 0x83, 0x8F, 0x8E, 0xED, 0x93);
DEFINE_GUID(MF_MT_YUV_MATRIX, 0x3E23D450, 0x2C75, 0x4D25, 0xA0, 0x0E, 0xB9, 0x16, 0x70, 0xD1, 0x23, 0x27);
DEFINE_GUID(MF_MT_VIDEO_CHROMA_SITING, 0x65DF2370, 0xC773, 0x4C33, 0xAA, 0x64, 0x84, 0x3E, 0x06, 0x8E, 0xFB, 0x0C);

// Sample attributes the video pipeline reads.
DEFINE_GUID(MFSampleExtension_CleanPoint, 0x9CDF01D8, 0xA0F0, 0x43BA, 0xB0, 0x77, 0xEA, 0xA0, 0x6C, 0xBD, 0x72, 0x8A);
// Differs from the clean-point key only in the last digit of the first field (D9 against D8), so
// compare the whole GUID.
DEFINE_GUID(MFSampleExtension_Discontinuity, 0x9CDF01D9, 0xA0F0, 0x43BA, 0xB0, 0x77, 0xEA, 0xA0, 0x6C, 0xBD, 0x72, 0x8A);
DEFINE_GUID(MFSampleExtension_Interlaced, 0xB1D5830A, 0xDEB8, 0x40E3, 0x90, 0xFA, 0x38, 0x99, 0x43, 0x71, 0x64, 0x61);
DEFINE_GUID(MFSampleExtension_BottomFieldFirst, 0x941CE0A3, 0x6AE3, 0x4DDA, 0x9A, 0x08, 0xA6, 0x42, 0x98, 0x34, 0x06, 0x17);
DEFINE_GUID(MFSampleExtension_RepeatFirstField, 0x304D257C, 0x7493, 0x4FBD, 0xB1, 0x49, 0x92, 0x28, 0xDE, 0x8D, 0x9A, 0x99);
DEFINE_GUID(MFSampleExtension_SingleField, 0x9D85F816, 0x658B, 0x455A, 0xBD, 0xE0, 0x9F, 0xA7, 0xE1, 0x5A, 0xB8, 0xF9);

// Major types.
DEFINE_GUID(MFMediaType_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
// Shares every field after the first with the video type and with the subtypes below; only the
// first 32 bits tell them apart.
DEFINE_GUID(MFMediaType_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// The representation of a media type as an MFVIDEOFORMAT.
DEFINE_GUID(FORMAT_MFVideoFormat, 0xAED4AB2D, 0x7326, 0x43CB, 0x94, 0x64, 0xC8, 0x79, 0xCA, 0xB9, 0xC4, 0x3D);

// Video subtypes: a FourCC or a Direct3D format number in the first 32 bits
// of the base GUID.
#define DEFINE_MEDIATYPE_GUID(name, format) \
  DEFINE_GUID(name, format, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71)
// The base has zero in the first field; each subtype below replaces only that field, so a format
// number can be read back from Data1.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_Base, 0x00000000);
// RGB32 and ARGB32 both take 32 bits a pixel but are different GUIDs; a comparison with one
// doesn't match the other, and only ARGB32 carries alpha.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_RGB32, 22);   // D3DFMT_X8R8G8B8
DEFINE_MEDIATYPE_GUID(MFVideoFormat_ARGB32, 21);  // D3DFMT_A8R8G8B8
DEFINE_MEDIATYPE_GUID(MFVideoFormat_RGB24, 20);   // D3DFMT_R8G8B8
DEFINE_MEDIATYPE_GUID(MFVideoFormat_RGB565, 23);  // D3DFMT_R5G6B5
DEFINE_MEDIATYPE_GUID(MFVideoFormat_RGB555, 24);  // D3DFMT_X1R5G5B5
DEFINE_MEDIATYPE_GUID(MFVideoFormat_A2R10G10B10, 31);
DEFINE_MEDIATYPE_GUID(MFVideoFormat_AYUV, MAKEFOURCC('A', 'Y', 'U', 'V'));
// The first character lands in the lowest byte, so NV12 gives 0x3231564E in the first field.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_NV12, MAKEFOURCC('N', 'V', '1', '2'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_YV12, MAKEFOURCC('Y', 'V', '1', '2'));
// I420 stores the U plane before the V plane, YV12 the reverse; treating one as the other swaps
// the colours.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_I420, MAKEFOURCC('I', '4', '2', '0'));
// The same memory layout as I420 under another FourCC, so code that accepts one has to name the
// other too.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_IYUV, MAKEFOURCC('I', 'Y', 'U', 'V'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_UYVY, MAKEFOURCC('U', 'Y', 'V', 'Y'));
// Laid out like NV12 but with 16-bit words; the 10 bits sit at the top of each word, so a sample
// value is the word shifted right by 6.
DEFINE_MEDIATYPE_GUID(MFVideoFormat_P010, MAKEFOURCC('P', '0', '1', '0'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_P016, MAKEFOURCC('P', '0', '1', '6'));
DEFINE_MEDIATYPE_GUID(MFVideoFormat_H264, MAKEFOURCC('H', '2', '6', '4'));

extern "C" {
// Each successful call needs its own MFShutdown, since the platform counts them.
HRESULT WINAPI MFStartup(ULONG Version, DWORD dwFlags);
HRESULT WINAPI MFShutdown();

// cInitialSize is only a starting allocation; the store grows when more attributes are set.
HRESULT WINAPI MFCreateAttributes(IMFAttributes** ppMFAttributes, UINT32 cInitialSize);
HRESULT WINAPI MFCreateMediaType(IMFMediaType** ppMFType);
// A video media type with the major type video and the given subtype.
HRESULT WINAPI MFCreateVideoMediaTypeFromSubtype(const GUID* pAMSubtype, IMFVideoMediaType** ppIVideoMediaType);
// Fills `pMFType` from a DirectShow media type (FORMAT_VideoInfo/VideoInfo2).
HRESULT WINAPI MFInitMediaTypeFromAMMediaType(IMFMediaType* pMFType, const AM_MEDIA_TYPE* pAMType);

HRESULT WINAPI MFCreateSample(IMFSample** ppIMFSample);
// cbMaxLength is the capacity. The current length starts at 0, so whoever fills the buffer must
// also set its length, or readers see it as empty.
HRESULT WINAPI MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer);
// The result ties the callback to a state object of the caller's choice, which the callback can
// get back from it when it runs.
HRESULT WINAPI MFCreateAsyncResult(IUnknown* punkObject, IMFAsyncCallback* pCallback, IUnknown* punkState,
                                   IMFAsyncResult** ppAsyncResult);

// The system's clock in 100-ns units.
MFTIME WINAPI MFGetSystemTime();
// a * b / c, rounded to the nearest, without overflowing the product.
LONGLONG WINAPI MFllMulDiv(LONGLONG a, LONGLONG b, LONGLONG c, LONGLONG d);
// The result is in 100-ns units: 25/1 gives 400000, and 30000/1001 gives 333667, already rounded.
// Adding up rounded durations drifts, so keep the ratio for long spans.
HRESULT WINAPI MFFrameRateToAverageTimePerFrame(UINT32 unNumerator, UINT32 unDenominator,
                                                UINT64* punAverageTimePerFrame);
HRESULT WINAPI MFAverageTimePerFrameToFrameRate(UINT64 unAverageTimePerFrame, UINT32* punNumerator,
                                                UINT32* punDenominator);
}

// The cast must come before the shift, because shifting a 32-bit value by 32 is undefined. 1920
// and 1080 give 0x0000078000000438.
inline UINT64 Pack2UINT32AsUINT64(UINT32 unHigh, UINT32 unLow) {
  return (static_cast<UINT64>(unHigh) << 32) | unLow;
}
// The reverse of the packing: the shift brings down the high half, and the narrowing cast drops it
// for the low one. Both pointers are written without a check, so neither may be null.
inline void Unpack2UINT32AsUINT64(UINT64 unPacked, UINT32* punHigh, UINT32* punLow) {
  *punHigh = static_cast<UINT32>(unPacked >> 32);
  *punLow = static_cast<UINT32>(unPacked);
}
// Writes both numbers in a single call, so a reader of the store never finds a new width beside an
// old height.
inline HRESULT MFSetAttribute2UINT32asUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unHigh32,
                                             UINT32 unLow32) {
  return pAttributes->SetUINT64(guidKey, Pack2UINT32AsUINT64(unHigh32, unLow32));
}
inline HRESULT MFGetAttribute2UINT32asUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punHigh32,
                                             UINT32* punLow32) {
  UINT64 packed = 0;
  HRESULT hr = pAttributes->GetUINT64(guidKey, &packed);
  // Unpacks only after a successful read; on failure the caller's variables keep what they held,
  // so they can be preset with defaults or must not be used.
  if (SUCCEEDED(hr)) Unpack2UINT32AsUINT64(packed, punHigh32, punLow32);
  return hr;
}
// Width goes in the high half; swapping the arguments still compiles and gives a transposed
// picture size.
inline HRESULT MFSetAttributeSize(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unWidth, UINT32 unHeight) {
  return MFSetAttribute2UINT32asUINT64(pAttributes, guidKey, unWidth, unHeight);
}
inline HRESULT MFGetAttributeSize(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punWidth, UINT32* punHeight) {
  return MFGetAttribute2UINT32asUINT64(pAttributes, guidKey, punWidth, punHeight);
}
// The ratio is stored as given, neither reduced nor checked: 50/2 and 25/1 become different 64-bit
// values, though they mean the same rate.
inline HRESULT MFSetAttributeRatio(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unNumerator,
                                   UINT32 unDenominator) {
  return MFSetAttribute2UINT32asUINT64(pAttributes, guidKey, unNumerator, unDenominator);
}
// A successful read doesn't promise a nonzero denominator, so test it before dividing.
inline HRESULT MFGetAttributeRatio(IMFAttributes* pAttributes, REFGUID guidKey, UINT32* punNumerator,
                                   UINT32* punDenominator) {
  return MFGetAttribute2UINT32asUINT64(pAttributes, guidKey, punNumerator, punDenominator);
}
// Every failure gives the default, whether the key is absent or holds another type. Where that
// difference matters, call GetUINT32 and look at its result.
inline UINT32 MFGetAttributeUINT32(IMFAttributes* pAttributes, REFGUID guidKey, UINT32 unDefault) {
  UINT32 value = 0;
  return SUCCEEDED(pAttributes->GetUINT32(guidKey, &value)) ? value : unDefault;
}
// For a packed key the default has to be packed too: a fallback ratio of 1:1 is
// Pack2UINT32AsUINT64(1, 1), not 1.
inline UINT64 MFGetAttributeUINT64(IMFAttributes* pAttributes, REFGUID guidKey, UINT64 unDefault) {
  UINT64 value = 0;
  return SUCCEEDED(pAttributes->GetUINT64(guidKey, &value)) ? value : unDefault;
}
// Reads only values stored as doubles; nothing is converted, so an integer under the key yields
// the default.
inline double MFGetAttributeDouble(IMFAttributes* pAttributes, REFGUID guidKey, double fDefault) {
  double value = 0;
  return SUCCEEDED(pAttributes->GetDouble(guidKey, &value)) ? value : fDefault;
}
