// The per-user registry values that travel between the suite's deliverables:
// the settings programs write them, the matrix filters and the dedicated
// renderers read them when a stream starts or a device opens. Each key has one
// table below giving, for every value, its type, the default a reader takes
// when the value cannot be read, and what a reader accepts; writers and
// readers both go through these rows, so they cannot drift apart.
//
// Conventions: numbers are REG_DWORD (signed ones in two's complement), texts
// REG_SZ with the terminator counted. Readers use RegGetValueW restricted to
// the expected type under HKEY_CURRENT_USER and ask for no view; a value that
// is missing, of another type or longer than the reader's buffer takes the
// default. Writers of the renderer keys write every value into both views,
// the 32-bit one first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/registry/winreg.h"

namespace qmv::contract {

// How a reader turns a stored value into its meaning.
enum class Kind : std::uint8_t {
  Text,       // REG_SZ of at most `maxChars` characters
  Switch,     // REG_DWORD: non-zero is on
  SwitchOne,  // REG_DWORD: on only when exactly 1
  Number,     // REG_DWORD read as signed, accepted within [min, max]
  Choice,     // REG_DWORD, accepted when it is one of `choices`
};

struct Value {
  const wchar_t* name;
  Kind kind;
  // Numbers: the meaning of a missing or unreadable value.
  std::int32_t fallback = 0;
  // Number and Choice: the meaning of a readable value that is not accepted.
  std::int32_t outside = 0;
  std::int32_t min = 0;
  std::int32_t max = 0;
  std::array<std::int32_t, 3> choices = {};
  std::size_t choiceCount = 0;
  // Texts: the longest text a reader takes (its buffer less the terminator).
  std::size_t maxChars = 0;
};

constexpr Value TextValue(const wchar_t* name, std::size_t maxChars) {
  return Value{name, Kind::Text, 0, 0, 0, 0, {}, 0, maxChars};
}
constexpr Value SwitchValue(const wchar_t* name, bool fallback) { return Value{name, Kind::Switch, fallback ? 1 : 0}; }
constexpr Value SwitchOneValue(const wchar_t* name) { return Value{name, Kind::SwitchOne, 0}; }
constexpr Value NumberValue(const wchar_t* name, std::int32_t fallback, std::int32_t min, std::int32_t max,
                            std::int32_t outside) {
  return Value{name, Kind::Number, fallback, outside, min, max};
}
constexpr Value ChoiceValue(const wchar_t* name, std::int32_t fallback, std::array<std::int32_t, 3> choices,
                            std::size_t count) {
  return Value{name, Kind::Choice, fallback, fallback, 0, 0, choices, count};
}

// What a reader makes of a number value: `raw` is the stored REG_DWORD, or
// nothing when it could not be read. Switches give 0 or 1.
std::int32_t Interpret(const Value& value, std::optional<DWORD> raw);

// A REG_DWORD under HKEY_CURRENT_USER\`keyPath`; the RegGetValueW status.
LSTATUS ReadRawNumber(const wchar_t* keyPath, const wchar_t* name, DWORD* out);
// A REG_SZ within the value's length limit; the RegGetValueW status
// (ERROR_MORE_DATA for a longer text).
LSTATUS ReadRawText(const wchar_t* keyPath, const Value& value, std::wstring* out);

// The meaning of a number value under HKEY_CURRENT_USER\`keyPath`.
std::int32_t ReadNumber(const wchar_t* keyPath, const Value& value);
// A text value; nothing when it cannot be read.
std::optional<std::wstring> ReadText(const wchar_t* keyPath, const Value& value);

// Writers: a number as REG_DWORD (two's complement), a text as REG_SZ with
// its terminator counted.
LSTATUS WriteNumber(HKEY key, const Value& value, std::int32_t number);
LSTATUS WriteText(HKEY key, const Value& value, const std::wstring& text);
// Creates or opens HKEY_CURRENT_USER\`keyPath` for setting values, in the view
// `view` (0 for the process's own, KEY_WOW64_32KEY or KEY_WOW64_64KEY).
LSTATUS CreateForWriting(const wchar_t* keyPath, REGSAM view, HKEY* key);
// The two views the renderer keys are written to, in their order.
inline constexpr REGSAM kBothViews[] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};

// ------------------------------------------------------- Software\Quor-Matrix
namespace matrix {
inline constexpr wchar_t kPath[] = L"Software\\Quor-Matrix";
inline constexpr Value kMode = TextValue(L"Mode", 63);
inline constexpr Value kOutputRenderer = TextValue(L"OutputRenderer", 31);
inline constexpr Value kWasapiEndpointId = TextValue(L"WASAPIEndpointId", 1023);
inline constexpr Value kBitPerfectPcm = SwitchValue(L"BitPerfectPCM", true);
inline constexpr Value kAc3EndpointId = TextValue(L"AC3EndpointId", 1023);
inline constexpr Value kAc3BitrateKbps = ChoiceValue(L"AC3BitrateKbps", 640, {448, 640}, 2);
inline constexpr Value kRearGainDb = NumberValue(L"RearGainDb", 3, -3, 3, 3);
inline constexpr Value kDefaultHeadroomEnabled = SwitchValue(L"DefaultHeadroomEnabled", true);
inline constexpr Value kMusicOutputEnabled = SwitchOneValue(L"MusicOutputEnabled");
inline constexpr Value kDolbySurroundMusic = SwitchOneValue(L"DolbySurroundMusic");
inline constexpr Value kSubwooferEnabled = SwitchValue(L"SubwooferEnabled", false);
inline constexpr Value kSubwooferCrossoverHz = ChoiceValue(L"SubwooferCrossoverHz", 120, {80, 100, 120}, 3);
inline constexpr Value kSubwooferTrimDb = NumberValue(L"SubwooferTrimDb", 0, -12, 0, 0);
inline constexpr Value kHdcdEnabled = SwitchValue(L"HDCDEnabled", true);
inline constexpr Value kPcmCompareEnabled = SwitchOneValue(L"PCMCompareEnabled");

inline constexpr const Value* kTable[] = {&kMode,
                                          &kOutputRenderer,
                                          &kWasapiEndpointId,
                                          &kBitPerfectPcm,
                                          &kAc3EndpointId,
                                          &kAc3BitrateKbps,
                                          &kRearGainDb,
                                          &kDefaultHeadroomEnabled,
                                          &kMusicOutputEnabled,
                                          &kDolbySurroundMusic,
                                          &kSubwooferEnabled,
                                          &kSubwooferCrossoverHz,
                                          &kSubwooferTrimDb,
                                          &kHdcdEnabled,
                                          &kPcmCompareEnabled};

// The mode words the settings program writes, in the order of its list.
inline constexpr const wchar_t* kModeWords[] = {L"bypass", L"surround", L"pl1", L"pl2", L"sq", L"qs"};

// What the matrix sources and the transform read when streaming starts.
struct StreamSettings {
  std::wstring modeWord;  // empty when `Mode` cannot be read
  int rearGainDb = 3;
  bool headroom = true;
  bool musicOutput = false;
  bool subwoofer = false;
  int crossoverHz = 120;
  int subwooferTrimDb = 0;
  bool hdcd = true;
  // The stored numbers before interpretation, for the stage log.
  DWORD rawSubwoofer = 0;
  DWORD rawCrossover = 120;
  DWORD rawTrim = 0;
  DWORD rawHdcd = 1;
};
StreamSettings ReadStreamSettings();

// `MusicOutputEnabled`, or its older name when it is missing.
bool ReadMusicOutput();
}  // namespace matrix

// ---------------------------------- Software\Quor-Lossless, Software\Quor-Lossy
namespace renderer {
inline constexpr wchar_t kLosslessPath[] = L"Software\\Quor-Lossless";
inline constexpr wchar_t kLossyPath[] = L"Software\\Quor-Lossy";

// Texts are read with an 8192-byte buffer.
inline constexpr std::size_t kTextChars = 8192 / sizeof(WCHAR) - 1;

// One output set: the stereo values serve streams of one or two channels,
// the multichannel values streams of three or more.
struct OutputSet {
  Value backend;  // 0 WASAPI, 1 ASIO
  Value deviceId;
  Value asioDriver;
  Value asioChannels;
  Value bitPerfect;
  const wchar_t* defaultChannels;  // what the settings programs show for no map
};
inline constexpr OutputSet kStereo = {
    ChoiceValue(L"StereoBackend", 0, {0, 1}, 2), TextValue(L"StereoDeviceId", kTextChars),
    TextValue(L"StereoAsioDriver", kTextChars),  TextValue(L"StereoAsioChannels", kTextChars),
    SwitchOneValue(L"StereoBitPerfect"),         L"0,1"};
inline constexpr OutputSet kMultichannel = {
    ChoiceValue(L"MultichannelBackend", 0, {0, 1}, 2), TextValue(L"MultichannelDeviceId", kTextChars),
    TextValue(L"MultichannelAsioDriver", kTextChars),  TextValue(L"MultichannelAsioChannels", kTextChars),
    SwitchOneValue(L"MultichannelBitPerfect"),         L"0,1,2,3,4,5"};
inline const OutputSet& SetFor(unsigned channels) { return channels <= 2 ? kStereo : kMultichannel; }

inline constexpr Value kStereoAsioNativeDsd = SwitchOneValue(L"StereoAsioNativeDsd");
inline constexpr Value kDecodeHdcd = SwitchValue(L"DecodeHDCD", false);
inline constexpr Value kAutoRouting = SwitchValue(L"AutoRouting", true);
inline constexpr Value kStrictSpeakerLayout = SwitchValue(L"StrictSpeakerLayout", false);

inline constexpr const Value* kTable[] = {&kStereo.backend,
                                          &kStereo.deviceId,
                                          &kStereo.asioDriver,
                                          &kStereo.asioChannels,
                                          &kStereo.bitPerfect,
                                          &kMultichannel.backend,
                                          &kMultichannel.deviceId,
                                          &kMultichannel.asioDriver,
                                          &kMultichannel.asioChannels,
                                          &kMultichannel.bitPerfect,
                                          &kStereoAsioNativeDsd,
                                          &kDecodeHdcd,
                                          &kAutoRouting,
                                          &kStrictSpeakerLayout};

// The renderer's reading of `…Backend`: 0 or 1; missing is 0; any other read
// failure and any other number give nothing (the open fails).
std::optional<DWORD> ReadBackend(const wchar_t* keyPath, const OutputSet& set);
// `…DeviceId`: missing is empty; any other read failure gives the status.
LSTATUS ReadDeviceId(const wchar_t* keyPath, const OutputSet& set, std::wstring* id);
// `StrictSpeakerLayout` as the renderer reads it: missing is off, any other
// read failure on.
bool ReadStrictSpeakerLayout(const wchar_t* keyPath);

// `<keyPath>\DoPDevices`: one number per WASAPI endpoint, named by its id;
// exactly 1 confirms that the DAC takes DoP.
inline constexpr wchar_t kDopDevicesSubkey[] = L"DoPDevices";
std::wstring DopDevicesPath(const wchar_t* keyPath);
bool ReadDopConfirmed(const wchar_t* keyPath, const std::wstring& endpointId);
}  // namespace renderer

// ------------------------------- Software\Quor-Lossy\Compensation\<codec>
namespace compensation {
inline constexpr const wchar_t* kCodecs[] = {L"MP3", L"AAC", L"Opus"};
std::wstring PathFor(const wchar_t* codec);
inline constexpr Value kEnabled = SwitchValue(L"Enabled", false);
// Shown as stored; only a save insists on the range.
inline constexpr Value kFrequencyHz = NumberValue(L"FrequencyHz", 18000, 1000, 24000, 0);
inline constexpr Value kGainHalfDb = NumberValue(L"GainHalfDb", 0, 0, 12, 12);
inline constexpr Value kHeadroom = SwitchValue(L"Headroom", true);
inline constexpr const Value* kTable[] = {&kEnabled, &kFrequencyHz, &kGainHalfDb, &kHeadroom};
}  // namespace compensation

// ------------------------------------------------------- Software\Quor-DSD-DS
namespace dsd {
inline constexpr wchar_t kPath[] = L"Software\\Quor-DSD-DS";
inline constexpr Value kDefaultOutputMode = SwitchOneValue(L"DefaultOutputMode");
inline constexpr Value kPreferredSacdArea = SwitchOneValue(L"PreferredSacdArea");
inline constexpr const Value* kTable[] = {&kDefaultOutputMode, &kPreferredSacdArea};
}  // namespace dsd

// ------------------------------------------ HKEY_LOCAL_MACHINE\SOFTWARE\ASIO
namespace asio {
inline constexpr wchar_t kPath[] = L"SOFTWARE\\ASIO";
struct Driver {
  std::wstring name;   // the subkey's name
  std::wstring clsid;  // its `CLSID` text
};
// The installed drivers in the key's enumeration order: each subkey whose
// `CLSID` reads as a text (512-byte buffer).
std::vector<Driver> ListDrivers();
// True when `clsid` is the `CLSID` text of an installed driver (compared
// without regard to case, as class identifiers are).
bool IsInstalledDriver(const std::wstring& clsid);
}  // namespace asio

}  // namespace qmv::contract
