// GUIDs, IIDs and codes checked against their documented registry texts and
// values: a wrong digit here would make filters fail to find each other.
#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/dshow/dshow.h"

namespace {

// Formats a GUID through StringFromGUID2 so that the tests compare text instead of raw fields. The
// call writes braces and upper-case hex digits, so expected strings must use the same form or a
// correct GUID would still fail.
std::wstring Text(REFGUID guid) {
  // A GUID text is 38 characters with its braces and dashes, plus the terminator, which makes 39,
  // so 40 is enough. Zero filling leaves an empty string if the conversion writes nothing, and the
  // comparison then fails instead of reading garbage.
  wchar_t buffer[40] = {};
  StringFromGUID2(guid, buffer, 40);
  return buffer;
}

// One row of the GUID table. The name serves only to label a failure; the check itself uses the
// GUID and the text.
struct GuidCase {
  const char* name;
  GUID guid;
  const wchar_t* text;
};

// Each constant or interface id is turned into text and compared whole, so a swapped byte shows up
// as clearly as a wrong digit. The first three groups print as numbers: the YV12 row begins with
// 32315659 because 'Y' (0x59) is the lowest byte of the code and '2' (0x32) the highest.
TEST(DshowGuids, ValuesMatchDocumentedText) {
  const GuidCase cases[] = {
      {"MEDIATYPE_Video", MEDIATYPE_Video, L"{73646976-0000-0010-8000-00AA00389B71}"},
      {"MEDIATYPE_Audio", MEDIATYPE_Audio, L"{73647561-0000-0010-8000-00AA00389B71}"},
      {"MEDIATYPE_Stream", MEDIATYPE_Stream, L"{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
      {"MEDIASUBTYPE_PCM", MEDIASUBTYPE_PCM, L"{00000001-0000-0010-8000-00AA00389B71}"},
      {"MEDIASUBTYPE_RGB32", MEDIASUBTYPE_RGB32, L"{E436EB7E-524F-11CE-9F53-0020AF0BA770}"},
      {"MEDIASUBTYPE_YV12", MEDIASUBTYPE_YV12, L"{32315659-0000-0010-8000-00AA00389B71}"},
      {"MEDIASUBTYPE_DOLBY_AC3", MEDIASUBTYPE_DOLBY_AC3, L"{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}"},
      {"FORMAT_WaveFormatEx", FORMAT_WaveFormatEx, L"{05589F81-C356-11CE-BF01-00AA0055595A}"},
      {"FORMAT_VideoInfo2", FORMAT_VideoInfo2, L"{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"},
      {"FORMAT_MPEG2Video", FORMAT_MPEG2Video, L"{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}"},
      {"TIME_FORMAT_MEDIA_TIME", TIME_FORMAT_MEDIA_TIME, L"{7B785574-8C82-11CF-BC0C-00AA00AC74F6}"},
      {"CLSID_FilterGraph", CLSID_FilterGraph, L"{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
      {"CLSID_FilterMapper2", CLSID_FilterMapper2, L"{CDA42200-BD88-11D0-BD4E-00A0C911CE86}"},
      {"CLSID_SystemDeviceEnum", CLSID_SystemDeviceEnum, L"{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}"},
      {"CLSID_LegacyAmFilterCategory", CLSID_LegacyAmFilterCategory, L"{083863F1-70DE-11D0-BD40-00A0C911CE86}"},
      {"CLSID_AudioRendererCategory", CLSID_AudioRendererCategory, L"{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}"},
      {"CLSID_VideoInputDeviceCategory", CLSID_VideoInputDeviceCategory,
       L"{860BB310-5D01-11D0-BD3B-00A0C911CE86}"},
      {"KSDATAFORMAT_SUBTYPE_IEEE_FLOAT", KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, L"{00000003-0000-0010-8000-00AA00389B71}"},
      {"IID_IBaseFilter", __uuidof(IBaseFilter), L"{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
      {"IID_IPin", __uuidof(IPin), L"{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
      {"IID_IEnumMediaTypes", __uuidof(IEnumMediaTypes), L"{89C31040-846B-11CE-97D3-00AA0055595A}"},
      {"IID_IMemInputPin", __uuidof(IMemInputPin), L"{56A8689D-0AD4-11CE-B03A-0020AF0BA770}"},
      {"IID_IMediaSeeking", __uuidof(IMediaSeeking), L"{36B73880-C2C8-11CF-8B46-00805F6CEF60}"},
      {"IID_IFilterMapper2", __uuidof(IFilterMapper2), L"{B79BB0B0-33C1-11D1-ABE1-00A0C905F375}"},
      {"IID_IMediaControl", __uuidof(IMediaControl), L"{56A868B1-0AD4-11CE-B03A-0020AF0BA770}"},
      {"IID_IMediaEventEx", __uuidof(IMediaEventEx), L"{56A868C0-0AD4-11CE-B03A-0020AF0BA770}"},
      {"IID_IDispatch", __uuidof(IDispatch), L"{00020400-0000-0000-C000-000000000046}"},
      {"IID_IPropertyBag", __uuidof(IPropertyBag), L"{55272A00-42CB-11CE-8135-00AA004BB851}"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every wrong row, and the
  // streamed name tells which one it was.
  for (const auto& c : cases) EXPECT_EQ(Text(c.guid), std::wstring(c.text)) << c.name;
}

// Checks that a 32-bit code becomes the first GUID group while the rest stays
// 0000-0010-8000-00AA00389B71. Wave format tags go through the same function as four-character
// codes: tag 1 gives {00000001-0000-0010-8000-00AA00389B71}, the PCM subtype.
TEST(DshowGuids, FourCCSubtypesShareTheAudioVideoBase) {
  EXPECT_EQ(qmv::dshow::SubtypeFromFourCC(MAKEFOURCC('Y', 'V', '1', '2')), MEDIASUBTYPE_YV12);
  EXPECT_EQ(qmv::dshow::SubtypeFromFourCC(MAKEFOURCC('N', 'V', '1', '2')), MEDIASUBTYPE_NV12);
  EXPECT_EQ(qmv::dshow::SubtypeFromFourCC(WAVE_FORMAT_PCM), MEDIASUBTYPE_PCM);
  EXPECT_EQ(qmv::dshow::SubtypeFromFourCC(WAVE_FORMAT_IEEE_FLOAT), KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

// One row of the code table. Both numbers are long long, so signed result codes, flags and
// unsigned masks can share one table and compare without mixed signedness.
struct CodeCase {
  const char* name;
  long long actual;
  long long expected;
};

// The failure codes pass through uint32_t first because an HRESULT is signed and these have the
// top bit set. Widened directly, 0x80040209 would become 0xFFFFFFFF80040209 and miss the expected
// value. Success codes and flags are positive, so they need no cast.
TEST(DshowCodes, ValuesMatchDocumentedNumbers) {
  const CodeCase cases[] = {
      {"VFW_E_NOT_CONNECTED", static_cast<uint32_t>(VFW_E_NOT_CONNECTED), 0x80040209},
      {"VFW_E_WRONG_STATE", static_cast<uint32_t>(VFW_E_WRONG_STATE), 0x80040227},
      {"VFW_E_TYPE_NOT_ACCEPTED", static_cast<uint32_t>(VFW_E_TYPE_NOT_ACCEPTED), 0x8004022A},
      {"VFW_E_INVALID_FILE_FORMAT", static_cast<uint32_t>(VFW_E_INVALID_FILE_FORMAT), 0x8004022F},
      {"VFW_E_NOT_COMMITTED", static_cast<uint32_t>(VFW_E_NOT_COMMITTED), 0x80040211},
      {"VFW_E_TIMEOUT", static_cast<uint32_t>(VFW_E_TIMEOUT), 0x8004022E},
      {"VFW_S_STATE_INTERMEDIATE", VFW_S_STATE_INTERMEDIATE, 0x00040237},
      {"VFW_S_PARTIAL_RENDER", VFW_S_PARTIAL_RENDER, 0x00040242},
      {"EC_COMPLETE", EC_COMPLETE, 0x01},
      {"EC_ERRORABORT", EC_ERRORABORT, 0x03},
      {"EC_VIDEO_SIZE_CHANGED", EC_VIDEO_SIZE_CHANGED, 0x0A},
      {"EC_CLOCK_CHANGED", EC_CLOCK_CHANGED, 0x0D},
      {"EC_STATE_CHANGE", EC_STATE_CHANGE, 0x32},
      {"EC_USER", EC_USER, 0x8000},
      {"MERIT_NORMAL", MERIT_NORMAL, 0x600000},
      {"MERIT_DO_NOT_USE", MERIT_DO_NOT_USE, 0x200000},
      {"AM_SEEKING_CanDoSegments", AM_SEEKING_CanDoSegments, 0x80},
      {"AM_SEEKING_ReturnTime", AM_SEEKING_ReturnTime, 0x8},
      {"REG_PINFLAG_B_OUTPUT", REG_PINFLAG_B_OUTPUT, 0x8},
      {"SPEAKER_SIDE_RIGHT", SPEAKER_SIDE_RIGHT, 0x400},
      {"KSAUDIO_SPEAKER_5POINT1_SURROUND", KSAUDIO_SPEAKER_5POINT1_SURROUND, 0x60F},
      {"KSAUDIO_SPEAKER_7POINT1_SURROUND", KSAUDIO_SPEAKER_7POINT1_SURROUND, 0x63F},
      {"WAVE_FORMAT_EXTENSIBLE", WAVE_FORMAT_EXTENSIBLE, 0xFFFE},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
  // Success or failure depends on the sign bit alone. 0x00040242 is not zero but still counts as
  // success, so a caller that compares with S_OK would treat a partial render differently from one
  // that uses SUCCEEDED.
  EXPECT_TRUE(SUCCEEDED(VFW_S_PARTIAL_RENDER));
  EXPECT_TRUE(FAILED(VFW_E_WRONG_STATE));
}

}  // namespace
