// Process-wide tables of the player that other parts look things up in:
// registered window messages, play rates, the tool bar's buttons, stream URL
// lists, release-name patterns, archive member extensions and conversion
// constants. Each is made once, on first use, and lives until exit.
#pragma once

#include <map>
#include <regex>
#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// Registered window messages.
UINT TaskbarCreatedMessage();        // "TaskbarCreated"
UINT NotifyIconMessage();            // "MYWM_NOTIFYICON"
UINT TaskbarButtonCreatedMessage();  // "TaskbarButtonCreated"
UINT ApiIntegerMessage();            // "QMV-SENQ API Integer Message"

// The outside LAV filters' file names.
extern const wchar_t kLavSplitterFile[];
extern const wchar_t kLavVideoFile[];
extern const wchar_t kLavAudioFile[];

// Play rates by menu command (5001 to 5014); the short table holds six.
const std::map<UINT, float>& PlayRates();
const std::map<UINT, float>& ShortPlayRates();

// Whether a URL names a page of a known video-sharing or streaming site.
bool IsStreamingSiteUrl(const CString& url);
// Fragments of URLs that the stream extractor must not be given.
const std::vector<CString>& StreamExtractionExclusions();

struct ToolbarButtonRecord {
  WORD command = 0;
  int style = 0;      // 0 button, 1 separator, 2 check box, 6 check group
  int image = -1;     // in the button image set; -1 none
  UINT tooltip = 0;   // string id; 0 the command's own string
  int placement = 0;  // 0 customisable, 1 fixed at the start, 2 fixed at the end
  UINT pressedTooltip = 0;
  CString text;
};
// The tool bar's buttons by command; the tool bar fills in the texts.
std::map<WORD, ToolbarButtonRecord>& ToolbarButtons();

// The eight release-name patterns (ECMAScript, case-insensitive, UTF-8).
enum ReleaseNamePattern {
  kPatternFullName,
  kPatternTitleYearEpisode,
  kPatternSeasonEpisode,
  kPatternDisc,
  kPatternHearingImpaired,
  kPatternSubtitleSite,
  kPatternSeparators,
  kPatternFullNameLookAhead,
};
const std::vector<std::regex>& ReleaseNamePatterns();
// The text of a pattern, as compiled.
const std::vector<std::string>& ReleaseNamePatternTexts();

// "Unable to load MediaInfo.dll", for the playlist and for the file properties.
extern const wchar_t kMediaInfoMissingPlaylist[];
extern const wchar_t kMediaInfoMissingProperties[];

// Playable members of archives, by extension.
const std::vector<CString>& ArchiveMemberExtensions();

// YUV conversion factors times 65536, rounded.
struct YuvFactors {
  int yFromBlue, yFromGreen, yFromRed, uScale, vScale, blueFromU, greenFromU, greenFromV, redFromV, yScale, halfYScale;
};
const YuvFactors& YuvConversionFactors();

// The multimedia class scheduler's calls from avrt.dll; null where missing.
using AvSetMmThreadCharacteristicsFn = HANDLE(WINAPI*)(LPCWSTR task, LPDWORD index);
using AvRevertMmThreadCharacteristicsFn = BOOL(WINAPI*)(HANDLE handle);
AvSetMmThreadCharacteristicsFn AvSetMmThreadCharacteristicsEntry();
AvRevertMmThreadCharacteristicsFn AvRevertMmThreadCharacteristicsEntry();

// Vectors of the sample-format converters.
struct alignas(16) FloatLanes {
  float lane[4];
};
struct SampleConversionConstants {
  FloatLanes twoPow31, twoPowMinus31, minusOne, justBelowOne;
  alignas(16) long long shiftCount[2];
  FloatLanes twoPow15, minusOneAgain, scale32767, zero;
};
const SampleConversionConstants& SampleConversion();
