// The DVD Navigator's control and information interfaces, in the order of
// their published declarations. The structures that only travel by pointer
// are declared as incomplete types until something reads them.
#pragma once

#include "platform/base/types.h"
#include "platform/com/unknwn.h"
#include "platform/dshow/reftime.h"

// {9B8C4620-2C1A-11D0-8493-00A02438AD48}
DEFINE_GUID(CLSID_DVDNavigator, 0x9B8C4620, 0x2C1A, 0x11D0, 0x84, 0x93, 0x00, 0xA0, 0x24, 0x38, 0xAD, 0x48);

// Consecutive numbers, not bits: 3 is an option of its own and not 1 and 2 together. SetOption
// therefore takes one at a time.
enum DVD_OPTION_FLAG : int {
  DVD_ResetOnStop = 1,
  DVD_NotifyParentalLevelChange = 2,
  DVD_HMSF_TimeCodeEvents = 3,
  DVD_AudioDuringFFwdRew = 4,
  DVD_EnableNonblockingAPIs = 5,
  // Here the BOOL argument of SetOption carries a number rather than a truth value, as it does for
  // the read burst size and period: 4 asks for 4 MB.
  DVD_CacheSizeInMB = 6,
  DVD_EnablePortableBookmarks = 7,
  DVD_EnableExtendedCopyProtectErrors = 8,
  DVD_NotifyPositionChange = 9,
  DVD_IncreaseOutputControl = 10,
  DVD_EnableStreaming = 11,
  DVD_EnableESOutput = 12,
  DVD_EnableTitleLength = 13,
  DVD_DisableStillThrottle = 14,
  DVD_EnableLoggingEvents = 15,
  DVD_MaxReadBurstInKB = 16,
  DVD_ReadBurstPeriodInMS = 17,
  DVD_RestartDisc = 18,
  DVD_EnableCC = 19,
};

// Numbering starts at 2, so the value cannot serve directly as a zero-based index.
enum DVD_MENU_ID : int { DVD_MENU_Title = 2, DVD_MENU_Root = 3, DVD_MENU_Subpicture = 4, DVD_MENU_Audio = 5,
                         DVD_MENU_Angle = 6, DVD_MENU_Chapter = 7 };
enum DVD_RELATIVE_BUTTON : int { DVD_Relative_Upper = 1, DVD_Relative_Lower = 2, DVD_Relative_Left = 3,
                                 DVD_Relative_Right = 4 };
enum DVD_AUDIO_LANG_EXT : int { DVD_AUD_EXT_NotSpecified = 0 };
enum DVD_SUBPICTURE_LANG_EXT : int { DVD_SP_EXT_NotSpecified = 0 };
// The part of the disc being played. Many navigator calls are valid only in certain domains, so a
// caller checks this before treating a refusal as a failure.
enum DVD_DOMAIN : int {
  DVD_DOMAIN_FirstPlay = 1,
  DVD_DOMAIN_VideoManagerMenu = 2,
  DVD_DOMAIN_VideoTitleSetMenu = 3,
  DVD_DOMAIN_Title = 4,
  DVD_DOMAIN_Stop = 5,
};
enum DVD_DISC_SIDE : int { DVD_SIDE_A = 1, DVD_SIDE_B = 2 };
// Declared without enumerators. The fixed int base makes the type complete, so its size is known
// and values can be stored and passed.
enum DVD_TextCharSet : int;
enum DVD_TextStringType : int;

// How a command waits and reports (dwFlags of the IDvdControl2 calls).
enum DVD_CMD_FLAGS : int {
  // These are bits and may be combined: flushing and sending events together is 1 + 2 = 3.
  DVD_CMD_FLAG_None = 0,
  DVD_CMD_FLAG_Flush = 1,
  DVD_CMD_FLAG_SendEvents = 2,
  // Makes the call itself wait until the command has finished, so it should not be used on a
  // thread that has to stay responsive.
  DVD_CMD_FLAG_Block = 4,
  DVD_CMD_FLAG_StartWhenRendered = 8,
  DVD_CMD_FLAG_EndAfterRendered = 16,
};

// The user operations a disc may prohibit (IDvdInfo2::GetCurrentUOPS, the
// bits of EC_DVD_VALID_UOPS_CHANGE).
enum VALID_UOP_FLAG : int {
  // A set bit means the operation is forbidden at the moment. A mask of 0x00080008 therefore rules
  // out Stop and Pause_On and leaves the rest allowed. The answer changes during playback, so it
  // must not be cached without watching the event.
  UOP_FLAG_Play_Title_Or_AtTime = 0x00000001,
  UOP_FLAG_Play_Chapter = 0x00000002,
  UOP_FLAG_Play_Title = 0x00000004,
  UOP_FLAG_Stop = 0x00000008,
  UOP_FLAG_ReturnFromSubMenu = 0x00000010,
  UOP_FLAG_Play_Chapter_Or_AtTime = 0x00000020,
  UOP_FLAG_PlayPrev_Or_Replay_Chapter = 0x00000040,
  UOP_FLAG_PlayNext_Chapter = 0x00000080,
  UOP_FLAG_Play_Forwards = 0x00000100,
  UOP_FLAG_Play_Backwards = 0x00000200,
  UOP_FLAG_ShowMenu_Title = 0x00000400,
  UOP_FLAG_ShowMenu_Root = 0x00000800,
  UOP_FLAG_ShowMenu_SubPic = 0x00001000,
  UOP_FLAG_ShowMenu_Audio = 0x00002000,
  UOP_FLAG_ShowMenu_Angle = 0x00004000,
  UOP_FLAG_ShowMenu_Chapter = 0x00008000,
  UOP_FLAG_Resume = 0x00010000,
  UOP_FLAG_Select_Or_Activate_Button = 0x00020000,
  UOP_FLAG_Still_Off = 0x00040000,
  UOP_FLAG_Pause_On = 0x00080000,
  UOP_FLAG_Select_Audio_Stream = 0x00100000,
  UOP_FLAG_Select_SubPic_Stream = 0x00200000,
  UOP_FLAG_Select_Angle = 0x00400000,
  UOP_FLAG_Select_Karaoke_Audio_Presentation_Mode = 0x00800000,
  UOP_FLAG_Select_Video_Mode_Preference = 0x01000000,
};

// Bits that qualify a time code. Drop-frame counting at 30 frames is 2 + 4 = 6; the frame field
// cannot be converted to time without the rate bit.
enum DVD_TIMECODE_FLAGS : int {
  DVD_TC_FLAG_25fps = 1,
  DVD_TC_FLAG_30fps = 2,
  DVD_TC_FLAG_DropFrame = 4,
  DVD_TC_FLAG_Interpolated = 8,
};

// The error codes of EC_DVD_ERROR's first parameter.
enum DVD_ERROR : int {
  // An enumeration, not a mask: compare with equality, since 3 is one error and not 1 and 2
  // together.
  DVD_ERROR_Unexpected = 1,
  DVD_ERROR_CopyProtectFail = 2,
  DVD_ERROR_InvalidDVD1_0Disc = 3,
  DVD_ERROR_InvalidDiscRegion = 4,
  DVD_ERROR_LowParentalLevel = 5,
  DVD_ERROR_MacrovisionFail = 6,
  DVD_ERROR_IncompatibleSystemAndDecoderRegions = 7,
  DVD_ERROR_IncompatibleDiscAndDecoderRegions = 8,
};

typedef struct tagDVD_PLAYBACK_LOCATION2 {
  ULONG TitleNum;
  ULONG ChapterNum;
  DVD_HMSF_TIMECODE TimeCode;
  // A combination of DVD_TIMECODE_FLAGS that tells how to read the frame field of TimeCode.
  ULONG TimeCodeFlags;
} DVD_PLAYBACK_LOCATION2;
// Three 4-byte ULONGs and a time code packed into 4 bytes make 16. The check stops the build if
// ULONG becomes 64 bits wide or the time code grows, either of which would break the binary
// layout.
static_assert(sizeof(DVD_PLAYBACK_LOCATION2) == 16);

enum DVD_AUDIO_APPMODE : int { DVD_AudioMode_None = 0, DVD_AudioMode_Karaoke = 1, DVD_AudioMode_Surround = 2,
                               DVD_AudioMode_Other = 3 };
enum DVD_AUDIO_FORMAT : int {
  DVD_AudioFormat_AC3 = 0,
  DVD_AudioFormat_MPEG1 = 1,
  DVD_AudioFormat_MPEG1_DRC = 2,
  DVD_AudioFormat_MPEG2 = 3,
  DVD_AudioFormat_MPEG2_DRC = 4,
  DVD_AudioFormat_LPCM = 5,
  DVD_AudioFormat_DTS = 6,
  DVD_AudioFormat_SDDS = 7,
  DVD_AudioFormat_Other = 8,
};

// Member order and natural alignment form the layout: AppModeData is one byte followed by three of
// padding, because the next enum is a 4-byte int. Reordering would break callers that share the
// structure.
typedef struct tagDVD_AudioAttributes {
  DVD_AUDIO_APPMODE AppMode;
  BYTE AppModeData;
  DVD_AUDIO_FORMAT AudioFormat;
  LCID Language;
  DVD_AUDIO_LANG_EXT LanguageExtension;
  // Says whether the matching entry of the title's multichannel array holds anything useful.
  BOOL fHasMultichannelInfo;
  // Sampling rate in hertz, for example 48000; bQuantization below is bits per sample, with 0 for
  // unknown.
  DWORD dwFrequency;
  BYTE bQuantization;
  BYTE bNumberOfChannels;
  DWORD dwReserved[2];
} DVD_AudioAttributes;

enum DVD_SUBPICTURE_TYPE : int { DVD_SPType_NotSpecified = 0, DVD_SPType_Language = 1, DVD_SPType_Other = 2 };
enum DVD_SUBPICTURE_CODING : int { DVD_SPCoding_RunLength = 0, DVD_SPCoding_Extended = 1,
                                   DVD_SPCoding_Other = 2 };

typedef struct tagDVD_SubpictureAttributes {
  DVD_SUBPICTURE_TYPE Type;
  DVD_SUBPICTURE_CODING CodingMode;
  LCID Language;
  DVD_SUBPICTURE_LANG_EXT LanguageExtension;
} DVD_SubpictureAttributes;

enum DVD_VIDEO_COMPRESSION : int { DVD_VideoCompression_Other = 0, DVD_VideoCompression_MPEG1 = 1,
                                   DVD_VideoCompression_MPEG2 = 2 };

// Describes the video as authored on the disc. The aspect pair is a ratio, such as 4 and 3, and is
// independent of the source resolution, such as 720 by 480.
typedef struct tagDVD_VideoAttributes {
  BOOL fPanscanPermitted;
  BOOL fLetterboxPermitted;
  ULONG ulAspectX;
  ULONG ulAspectY;
  // In hertz, 50 or 60, going with a frame height of 625 or 525 lines; the height counts the lines
  // of the television system, not the visible ones.
  ULONG ulFrameRate;
  ULONG ulFrameHeight;
  DVD_VIDEO_COMPRESSION Compression;
  BOOL fLine21Field1InGOP;
  BOOL fLine21Field2InGOP;
  ULONG ulSourceResolutionX;
  ULONG ulSourceResolutionY;
  BOOL fIsSourceLetterboxed;
  BOOL fIsFilmMode;
} DVD_VideoAttributes;

typedef struct tagDVD_MUA_MixingInfo {
  BOOL fMixTo0;
  BOOL fMixTo1;
  BOOL fMix0InPhase;
  BOOL fMix1InPhase;
  DWORD dwSpeakerPosition;
} DVD_MUA_MixingInfo;

// Mixing factors kept as base-2 logarithms: 0 stands for a factor of 1, and -1 for 0.5.
typedef struct tagDVD_MUA_Coeff {
  double log2_alpha;
  double log2_beta;
} DVD_MUA_Coeff;

// The two arrays run in parallel: Info[i] and Coeff[i] belong to the same channel.
typedef struct tagDVD_MultichannelAudioAttributes {
  DVD_MUA_MixingInfo Info[8];
  DVD_MUA_Coeff Coeff[8];
} DVD_MultichannelAudioAttributes;

// There is no value 2, so the numbers are not dense and should not index a table of three.
enum DVD_TITLE_APPMODE : int { DVD_AppMode_Not_Specified = 0, DVD_AppMode_Karaoke = 1, DVD_AppMode_Other = 3 };

struct DVD_MenuAttributes {
  // Index 0 stands for region 1, so region n is found at n - 1.
  BOOL fCompatibleRegion[8];
  DVD_VideoAttributes VideoAttributes;
  // AudioAttributes means something only when this is set; the subpicture flag below guards its
  // structure in the same way.
  BOOL fAudioPresent;
  DVD_AudioAttributes AudioAttributes;
  BOOL fSubpicturePresent;
  DVD_SubpictureAttributes SubpictureAttributes;
};

struct DVD_TitleAttributes {
  // Both members share the same storage, so only one is valid. It holds the application mode
  // unless DVD_EnableTitleLength was set through SetOption, in which case it holds the length.
  union {
    DVD_TITLE_APPMODE AppMode;
    DVD_HMSF_TIMECODE TitleLength;
  };
  DVD_VideoAttributes VideoAttributes;
  // Only this many leading entries of the audio arrays are filled; with 2 streams, entries 0 and 1
  // are valid. The multichannel array uses the same index as AudioAttributes.
  ULONG ulNumberOfAudioStreams;
  DVD_AudioAttributes AudioAttributes[8];
  DVD_MultichannelAudioAttributes MultichannelAudioAttributes[8];
  // Limits the array below in the same way, up to its 32 entries.
  ULONG ulNumberOfSubpictureStreams;
  DVD_SubpictureAttributes SubpictureAttributes[32];
};

struct DVD_KaraokeAttributes;
struct DVD_DECODER_CAPS;
// The length is part of the array type, so the information calls take a pointer to the whole
// array: 24 words are 48 bytes here, and 16 general registers are 32.
typedef WORD SPRMARRAY[24];
typedef WORD GPRMARRAY[16];

// A command started by an IDvdControl2 call, for waiting on its start or end.
DECLARE_INTERFACE_IID_(IDvdCmd, IUnknown, "5A4A97E4-94EE-4A55-9751-74B5643AA27D") {
  STDMETHOD(WaitForStart)() PURE;
  // The result is that of the command itself, so a command that was cancelled or failed is
  // reported here although the call that started it succeeded.
  STDMETHOD(WaitForEnd)() PURE;

 protected:
  ~IDvdCmd() = default;
};

// A saved place on a disc (GetState, SetState); the object also offers
// IPersistMemory to be stored and loaded as bytes.
DECLARE_INTERFACE_IID_(IDvdState, IUnknown, "86303D6D-1C4A-4087-AB42-F711167048EF") {
  // Compare this with IDvdInfo2::GetDiscID before restoring a state, to tell whether it belongs to
  // the inserted disc.
  STDMETHOD(GetDiscID)(ULONGLONG* pullUniqueID) PURE;
  STDMETHOD(GetParentalLevel)(ULONG* pulParentalLevel) PURE;

 protected:
  ~IDvdState() = default;
};

// Many commands are queued and finish later, so success from them means accepted and not done.
// Where ppCmd returns an object, the caller owns a reference and releases it. The order of the
// methods fixes the vtable.
DECLARE_INTERFACE_IID_(IDvdControl2, IUnknown, "33BC7430-EEC0-11D2-8201-00A0C9D74842") {
  // Titles are numbered from 1, as are chapters, angles and buttons, while audio and subpicture
  // streams are numbered from 0.
  STDMETHOD(PlayTitle)(ULONG ulTitle, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayChapterInTitle)(ULONG ulTitle, ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayAtTimeInTitle)(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(ReturnFromSubmenu)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayAtTime)(DVD_HMSF_TIMECODE* pTime, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayChapter)(ULONG ulChapter, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayPrevChapter)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(ReplayChapter)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayNextChapter)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  // A multiplier of normal speed: 1.0 plays normally and 2.0 at double speed. Backward play also
  // takes a positive number, as the direction lies in the method.
  STDMETHOD(PlayForwards)(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayBackwards)(double dSpeed, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(ShowMenu)(DVD_MENU_ID MenuID, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  // Goes back from a menu to the saved place in the title. Leaving a pause is done by Pause with
  // FALSE instead.
  STDMETHOD(Resume)(DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SelectRelativeButton)(DVD_RELATIVE_BUTTON buttonDir) PURE;
  STDMETHOD(ActivateButton)() PURE;
  // Only highlights the button; ActivateButton then carries out its action.
  // SelectAndActivateButton does both in one call.
  STDMETHOD(SelectButton)(ULONG ulButton) PURE;
  STDMETHOD(SelectAndActivateButton)(ULONG ulButton) PURE;
  STDMETHOD(StillOff)() PURE;
  STDMETHOD(Pause)(BOOL bState) PURE;
  STDMETHOD(SelectAudioStream)(ULONG ulAudio, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SelectSubpictureStream)(ULONG ulSubPicture, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  // Shows or hides the subpictures without changing the selected stream, which is chosen by the
  // method above.
  STDMETHOD(SetSubpictureState)(BOOL bState, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SelectAngle)(ULONG ulAngle, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(SelectParentalLevel)(ULONG ulParentalLevel) PURE;
  // As a parameter the array is a pointer, so its length is not checked: the caller supplies two
  // letters of a country code, with no terminator.
  STDMETHOD(SelectParentalCountry)(BYTE bCountry[2]) PURE;
  STDMETHOD(SelectKaraokeAudioPresentationMode)(ULONG ulMode) PURE;
  STDMETHOD(SelectVideoModePreference)(ULONG ulPreferredDisplayMode) PURE;
  STDMETHOD(SetDVDDirectory)(LPCWSTR pszwPath) PURE;
  // The point is in the video window's client coordinates, so mouse positions can be passed on as
  // they arrive.
  STDMETHOD(ActivateAtPosition)(POINT point) PURE;
  STDMETHOD(SelectAtPosition)(POINT point) PURE;
  // ulChaptersToPlay is a count and not a last chapter: starting at chapter 3 with a count of 2
  // plays chapters 3 and 4.
  STDMETHOD(PlayChaptersAutoStop)(ULONG ulTitle, ULONG ulChapter, ULONG ulChaptersToPlay, DWORD dwFlags,
                                  IDvdCmd** ppCmd) PURE;
  // Answers the request a disc makes for a higher parental level, which is announced only when
  // DVD_NotifyParentalLevelChange is on.
  STDMETHOD(AcceptParentalLevelChange)(BOOL bAccept) PURE;
  STDMETHOD(SetOption)(DVD_OPTION_FLAG flag, BOOL fState) PURE;
  STDMETHOD(SetState)(IDvdState* pState, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  STDMETHOD(PlayPeriodInTitleAutoStop)(ULONG ulTitle, DVD_HMSF_TIMECODE* pStartTime, DVD_HMSF_TIMECODE* pEndTime,
                                       DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  // ulIndex runs from 0 to 15, the bounds of GPRMARRAY.
  STDMETHOD(SetGPRM)(ULONG ulIndex, WORD wValue, DWORD dwFlags, IDvdCmd** ppCmd) PURE;
  // The default languages can be set only while the navigator is in the stop domain, so they are
  // chosen before playback starts.
  STDMETHOD(SelectDefaultMenuLanguage)(LCID Language) PURE;
  STDMETHOD(SelectDefaultAudioLanguage)(LCID Language, DVD_AUDIO_LANG_EXT audioExtension) PURE;
  STDMETHOD(SelectDefaultSubpictureLanguage)(LCID Language, DVD_SUBPICTURE_LANG_EXT subpictureExtension) PURE;

 protected:
  ~IDvdControl2() = default;
};

DECLARE_INTERFACE_IID_(IDvdInfo2, IUnknown, "34151510-EEC0-11D2-8201-00A0C9D74842") {
  STDMETHOD(GetCurrentDomain)(DVD_DOMAIN* pDomain) PURE;
  STDMETHOD(GetCurrentLocation)(DVD_PLAYBACK_LOCATION2* pLocation) PURE;
  STDMETHOD(GetTotalTitleTime)(DVD_HMSF_TIMECODE* pTotalTime, ULONG* ulTimeCodeFlags) PURE;
  STDMETHOD(GetCurrentButton)(ULONG* pulButtonsAvailable, ULONG* pulCurrentButton) PURE;
  STDMETHOD(GetCurrentAngle)(ULONG* pulAnglesAvailable, ULONG* pulCurrentAngle) PURE;
  STDMETHOD(GetCurrentAudio)(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream) PURE;
  // A current stream is reported even when subpictures are hidden, so check pbIsDisabled before
  // assuming they are visible.
  STDMETHOD(GetCurrentSubpicture)(ULONG* pulStreamsAvailable, ULONG* pulCurrentStream, BOOL* pbIsDisabled) PURE;
  STDMETHOD(GetCurrentUOPS)(ULONG* pulUOPs) PURE;
  STDMETHOD(GetAllSPRMs)(SPRMARRAY* pRegisterArray) PURE;
  STDMETHOD(GetAllGPRMs)(GPRMARRAY* pRegisterArray) PURE;
  STDMETHOD(GetAudioLanguage)(ULONG ulStream, LCID* pLanguage) PURE;
  STDMETHOD(GetSubpictureLanguage)(ULONG ulStream, LCID* pLanguage) PURE;
  // Fills two structures for one title: the attributes of its menu and those of the title itself.
  STDMETHOD(GetTitleAttributes)(ULONG ulTitle, DVD_MenuAttributes* pMenu, DVD_TitleAttributes* pTitle) PURE;
  STDMETHOD(GetVMGAttributes)(DVD_MenuAttributes* pATR) PURE;
  STDMETHOD(GetCurrentVideoAttributes)(DVD_VideoAttributes* pATR) PURE;
  STDMETHOD(GetAudioAttributes)(ULONG ulStream, DVD_AudioAttributes* pATR) PURE;
  STDMETHOD(GetKaraokeAttributes)(ULONG ulStream, DVD_KaraokeAttributes* pAttributes) PURE;
  STDMETHOD(GetSubpictureAttributes)(ULONG ulStream, DVD_SubpictureAttributes* pATR) PURE;
  STDMETHOD(GetDVDVolumeInfo)(ULONG* pulNumOfVolumes, ULONG* pulVolume, DVD_DISC_SIDE* pSide, ULONG* pulNumOfTitles) PURE;
  STDMETHOD(GetDVDTextNumberOfLanguages)(ULONG* pulNumOfLangs) PURE;
  STDMETHOD(GetDVDTextLanguageInfo)(ULONG ulLangIndex, ULONG* pulNumOfStrings, LCID* pLangCode,
                                    DVD_TextCharSet* pbCharacterSet) PURE;
  // Returns the disc's bytes in its own character set, which GetDVDTextLanguageInfo names; the
  // Unicode variant converts them. Compare pulActualSize with the buffer size to size the buffer
  // properly.
  STDMETHOD(GetDVDTextStringAsNative)(ULONG ulLangIndex, ULONG ulStringIndex, BYTE* pbBuffer, ULONG ulMaxBufferSize,
                                      ULONG* pulActualSize, DVD_TextStringType* pType) PURE;
  STDMETHOD(GetDVDTextStringAsUnicode)(ULONG ulLangIndex, ULONG ulStringIndex, WCHAR* pchwBuffer,
                                       ULONG ulMaxBufferSize, ULONG* pulActualSize, DVD_TextStringType* pType) PURE;
  STDMETHOD(GetPlayerParentalLevel)(ULONG* pulParentalLevel, BYTE pbCountryCode[2]) PURE;
  STDMETHOD(GetNumberOfChapters)(ULONG ulTitle, ULONG* pulNumOfChapters) PURE;
  STDMETHOD(GetTitleParentalLevels)(ULONG ulTitle, ULONG* pulParentalLevels) PURE;
  STDMETHOD(GetDVDDirectory)(LPWSTR pszwPath, ULONG ulMaxSize, ULONG* pulActualSize) PURE;
  STDMETHOD(IsAudioStreamEnabled)(ULONG ulStreamNum, BOOL* pbEnabled) PURE;
  // A null path means the disc currently in use.
  STDMETHOD(GetDiscID)(LPCWSTR pszwPath, ULONGLONG* pullDiscID) PURE;
  // The returned object is a snapshot for IDvdControl2::SetState, and the caller releases it.
  STDMETHOD(GetState)(IDvdState** pStateData) PURE;
  STDMETHOD(GetMenuLanguages)(LCID* pLanguages, ULONG ulMaxLanguages, ULONG* pulActualLanguages) PURE;
  STDMETHOD(GetButtonAtPosition)(POINT point, ULONG* pulButtonIndex) PURE;
  // lParam1 of a command event is a token and not a pointer, so it has to be turned into an object
  // here before use; the caller releases the result.
  STDMETHOD(GetCmdFromEvent)(LONG_PTR lParam1, IDvdCmd** pCmdObj) PURE;
  STDMETHOD(GetDefaultMenuLanguage)(LCID* pLanguage) PURE;
  STDMETHOD(GetDefaultAudioLanguage)(LCID* pLanguage, DVD_AUDIO_LANG_EXT* pAudioExtension) PURE;
  STDMETHOD(GetDefaultSubpictureLanguage)(LCID* pLanguage, DVD_SUBPICTURE_LANG_EXT* pSubpictureExtension) PURE;
  STDMETHOD(GetDecoderCaps)(DVD_DECODER_CAPS* pCaps) PURE;
  STDMETHOD(GetButtonRect)(ULONG ulButton, RECT* pRect) PURE;
  STDMETHOD(IsSubpictureStreamEnabled)(ULONG ulStreamNum, BOOL* pbEnabled) PURE;

 protected:
  ~IDvdInfo2() = default;
};
