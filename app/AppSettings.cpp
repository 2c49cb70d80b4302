/*
 * Holds the player's settings in memory and moves them to and from the profile. Tables in included
 * headers are expanded several times under different macro definitions, so one entry yields
 * construction, load and save code. UpgradeSettings converts older layouts within the profile and
 * belongs before LoadSettings, which reads the values, repairs those out of range, applies the
 * ones the edition fixes and hands results to the theme and subtitle code. StoreSettingsVersion
 * belongs after the load, as it changes filter switches the load fills. SaveSettings does nothing
 * until a load has finished.
 */
#include "app/AppSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <stdexcept>

#include "app/AppProfile.h"
#include "app/VendrakeApp.h"
#include "common/ComModules.h"
#include "common/PathTextHelpers.h"
#include "common/WindowHelpers.h"
#include "filters/audio/placid/Settings.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"
#include "platform/threads/processthreadsapi.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "theme/ThemeSettings.h"

#define QMV_KIND_B bool
#define QMV_KIND_I int
#define QMV_KIND_W WORD
#define QMV_KIND_S CString

namespace {

constexpr LPCWSTR kSettings = L"Settings";
constexpr LPCWSTR kFullScreenSection = L"Settings\\FullscreenAutoChangeMode";
constexpr LPCWSTR kPnSSection = L"Settings\\PnSPresets";
constexpr LPCWSTR kShadersSection = L"Shaders";
constexpr LPCWSTR kShaderPresetsSection = L"Shaders\\Presets";
constexpr LPCWSTR kDvbSection = L"DVBConfiguration2";
constexpr LPCWSTR kDvbOldSection = L"DVBConfiguration";
constexpr LPCWSTR kFiltersSection = L"Internal Filters";
constexpr LPCWSTR kToolbarSection = L"Toolbars\\PlayerToolBar";
constexpr LPCWSTR kOverrideSection = L"Filters\\x64";
constexpr LPCWSTR kMouseSection = L"Mouse";
// The second edition's built-in logo picture.
constexpr int kSecondEditionLogo = 24050;

constexpr GUID kSubFilterClsid = {0x9852A670, 0xF845, 0x491B, {0x9B, 0xE6, 0xEB, 0xD8, 0x41, 0xB8, 0xA6, 0x13}};
constexpr GUID kSubConsumerClsid = {0x2DFCB782, 0xEC20, 0x4A7C, {0xB5, 0x30, 0x45, 0x77, 0xAD, 0xB3, 0x3F, 0x21}};

// Null until SetRendererOrWriterTest supplies one; LoadExternalFilters then skips the overrides
// whose class it reports.
CAppSettings::FilterClassTest g_rendererOrWriterTest = nullptr;

int ReadInt(LPCWSTR section, LPCWSTR name, int def) { return AppGetProfileInt(section, name, def); }
// Booleans are stored as integers, and any nonzero value reads as true.
bool ReadBool(LPCWSTR section, LPCWSTR name, bool def) { return AppGetProfileInt(section, name, def ? 1 : 0) != 0; }
CString ReadString(LPCWSTR section, LPCWSTR name, LPCWSTR def) { return AppGetProfileString(section, name, def); }
void WriteInt(LPCWSTR section, LPCWSTR name, int value) { AppWriteProfileInt(section, name, value); }
void WriteBool(LPCWSTR section, LPCWSTR name, bool value) { AppWriteProfileInt(section, name, value ? 1 : 0); }
void WriteString(LPCWSTR section, LPCWSTR name, const CString& value) {
  AppWriteProfileString(section, name, value.GetString());
}

// Reads a binary value of exactly `size` bytes into `out`; false otherwise.
bool ReadExactBinary(LPCWSTR section, LPCWSTR name, void* out, UINT size) {
  BYTE* data = nullptr;
  UINT bytes = 0;
  // A value of another size is refused rather than partly copied, so out keeps what it held and a
  // default set beforehand survives. The buffer is freed in either case; deleting null does
  // nothing.
  const bool ok = AppGetProfileBinary(section, name, &data, &bytes) && bytes == size;
  if (ok) std::memcpy(out, data, size);
  delete[] data;
  return ok;
}

// The per-kind profile access of the value tables.
void Read(LPCWSTR section, LPCWSTR name, bool def, bool& out) { out = ReadBool(section, name, def); }
void Read(LPCWSTR section, LPCWSTR name, int def, int& out) { out = ReadInt(section, name, def); }
// The member's type picks the overload, since a non-const reference binds only to its own type. A
// table value of a new type therefore needs its own Read and Write. Here only the low 16 bits are
// kept, so a stored -1 reads as 65535.
void Read(LPCWSTR section, LPCWSTR name, int def, WORD& out) { out = static_cast<WORD>(ReadInt(section, name, def)); }
void Read(LPCWSTR section, LPCWSTR name, LPCWSTR def, CString& out) { out = ReadString(section, name, def); }
void Write(LPCWSTR section, LPCWSTR name, bool value) { WriteBool(section, name, value); }
void Write(LPCWSTR section, LPCWSTR name, int value) { WriteInt(section, name, value); }
void Write(LPCWSTR section, LPCWSTR name, WORD value) { WriteInt(section, name, value); }
void Write(LPCWSTR section, LPCWSTR name, const CString& value) { WriteString(section, name, value); }

template <typename T, typename D>
void Construct(T& member, D def) {
  member = static_cast<T>(def);
}
void Construct(CString& member, LPCWSTR) { member.Empty(); }  // the load supplies string defaults

CString FormatMouse(const MouseCommands& m) {
  CString text;
  text.Format(L"%u;%u;%u;%u", m.normal, m.ctrl, m.shift, m.rbtn);
  return text;
}

// All four numbers are needed: with 830;0;0 the scan yields three and m keeps what it held. A
// missing value reads as empty text and has the same outcome.
void ParseMouse(LPCWSTR name, MouseCommands& m) {
  const CString text = ReadString(kMouseSection, name, L"");
  UINT a = 0, b = 0, c = 0, d = 0;
  if (swscanf(text.GetString(), L"%u;%u;%u;%u", &a, &b, &c, &d) == 4) m = {a, b, c, d};
}

void ParseMouse(LPCWSTR name, UINT& command) {
  const CString text = ReadString(kMouseSection, name, L"");
  UINT value = 0;
  if (swscanf(text.GetString(), L"%u", &value) == 1) command = value;
}

// The braced form takes 38 characters and a terminator, well inside the buffer. A failure gives
// the zero GUID's text, so the stored field keeps its form.
CString GuidText(const GUID& guid) {
  WCHAR buffer[128] = {};
  if (!StringFromGUID2(guid, buffer, 127)) StringFromGUID2(GUID{}, buffer, 127);
  return CString(buffer);
}

CString OverrideSection(unsigned index) {
  CString section;
  section.Format(L"%s\\%04u", kOverrideSection, index);
  return section;
}

CString ModeSection(size_t index) {
  CString section;
  section.Format(L"%s\\Mode%zu", kFullScreenSection, index);
  return section;
}

CString IndexName(LPCWSTR format, size_t index) {
  CString name;
  name.Format(format, index);
  return name;
}

// Rates go into integer values as millionths: 23.976 becomes 23976000. Rounding matters, as the
// product may fall just below the whole number and truncation would lose one.
long long RoundRate(double rate) { return std::llround(rate * 1000000.0); }

// EVR: with it the player's own presenter is the default video renderer.
bool DefaultVideoRendererIsEvr() { return IsClsidRegistered(CLSID_EnhancedVideoRenderer); }

}  // namespace

// The position is the index into SrcFilters, while the profile stores by name. Reordering this
// table leaves stored values readable but changes which switch each index stands for.
const InternalFilterKey kSourceFilterKeys[kSourceFilterCount] = {
    {L"SRC_AC3", true},       {L"SRC_ASF", false},     {L"SRC_AVI", true},      {L"SRC_AVS", true},
    {L"SRC_DTS", true},       {L"SRC_FLAC", true},     {L"SRC_FLIC", true},     {L"SRC_FLV", true},
    {L"SRC_GIF", true},       {L"SRC_HTTP", true},     {L"SRC_MATROSKA", true}, {L"SRC_MISC", true},
    {L"SRC_MMS", true},       {L"SRC_MP4", true},      {L"SRC_MPA", true},      {L"SRC_MPEG", true},
    {L"SRC_MPEGTS", true},    {L"SRC_OGG", true},      {L"SRC_REALMEDIA", true}, {L"SRC_RTMP", true},
    {L"SRC_RTP", true},       {L"SRC_RTSP", true},     {L"SRC_UDP", true},      {L"SRC_WTV", true},
    {L"SRC_APE", true},       {L"SRC_CDDA", true},     {L"SRC_CDXA", true},     {L"SRC_DSM", true},
    {L"SRC_RFS", true},       {L"SRC_VTS", true},      {L"SRC_QUORMOD", true},  {L"SRC_QUORAPE", true},
    {L"SRC_QUORDSD", true},
};

// Pairs with TraFilters by position in the same way.
const InternalFilterKey kDecoderFilterKeys[kDecoderFilterCount] = {
    {L"TRA_MPEG1", true},     {L"TRA_MPEG2", true},       {L"TRA_RV", true},          {L"TRA_RA", true},
    {L"TRA_MPA", true},       {L"TRA_DTS", true},         {L"TRA_LPCM", true},        {L"TRA_AC3", true},
    {L"TRA_AAC", true},       {L"TRA_ALAC", true},        {L"TRA_ALS", true},         {L"TRA_PS2AUD", true},
    {L"TRA_VORBIS", true},    {L"TRA_FLAC", true},        {L"TRA_NELLY", true},       {L"TRA_AMR", true},
    {L"TRA_OPUS", true},      {L"TRA_WMA", false},        {L"TRA_WMAPRO", false},     {L"TRA_WMALL", false},
    {L"TRA_G726", true},      {L"TRA_G729", true},        {L"TRA_AC4", true},         {L"TRA_OTHERAUDIO", true},
    {L"TRA_PCM", true},       {L"TRA_H264", true},        {L"TRA_HEVC", true},        {L"TRA_VVC", true},
    {L"TRA_AV1", true},       {L"TRA_VC1", true},         {L"TRA_FLV4", true},        {L"TRA_VP356", true},
    {L"TRA_VP8", true},       {L"TRA_VP9", true},         {L"TRA_XVID", true},        {L"TRA_DIVX", true},
    {L"TRA_MSMPEG4", true},   {L"TRA_WMV", false},        {L"TRA_SVQ3", true},        {L"TRA_H263", true},
    {L"TRA_THEORA", true},    {L"TRA_AMVV", true},        {L"TRA_MJPEG", true},       {L"TRA_INDEO", true},
    {L"TRA_SCREEN", true},    {L"TRA_FLIC", true},        {L"TRA_MSVIDEO", true},     {L"TRA_V210_V410", false},
    {L"TRA_PRORES", true},    {L"TRA_DNXHD", true},       {L"TRA_CFHD", true},        {L"TRA_OTHERVIDEO", true},
    {L"TRA_QUORLOSSLESS", true}, {L"TRA_QUORLOSSY", true},
};

void CAppSettings::SetRendererOrWriterTest(FilterClassTest test) { g_rendererOrWriterTest = test; }

// Row n spreads the bits 1 to 1 << n over its columns: row 2 is 1, 2, 4 and then zeros. The first
// row puts its one bit into two columns. Rows 3 and 4 are replaced to leave gaps: plain filling
// would give row 3 the values 1, 2, 4, 8 in columns 0 to 3, while its table puts 4 and 8 in
// columns 4 and 5.
void CAppSettings::BuildDefaultSpeakerMatrix(SpeakerToChannelMatrix& matrix) {
  std::memset(matrix, 0, sizeof(SpeakerToChannelMatrix));
  for (int row = 0; row < kSpeakerMatrixSize; ++row)
    for (int column = 0; column <= row; ++column) matrix[row][column] = 1u << column;
  matrix[0][0] = 1;
  matrix[0][1] = 1;
  const DWORD four[] = {1, 2, 0, 0, 4, 8};
  const DWORD five[] = {1, 2, 4, 0, 8, 16};
  for (int column = 0; column < kSpeakerMatrixSize; ++column) {
    matrix[3][column] = column < 6 ? four[column] : 0;
    matrix[4][column] = column < 6 ? five[column] : 0;
  }
}

// Runs the three value tables for the built-in values, then makes the audio renderer's settings
// object. It throws when that object or its interface cannot be had, so a constructed CAppSettings
// has m_pPlacidSettings set.
CAppSettings::CAppSettings() {
#define QMV_VALUE(kind, name, section, def) Construct(name, def);
#include "app/AppSettingsValues.h"
#undef QMV_VALUE
#define QMV_RECORD_VALUE(kind, name, def)
#define QMV_MODEL_VALUE(kind, name, def) Construct(name, def);
#include "app/AppRendererValues.h"
#undef QMV_RECORD_VALUE
#undef QMV_MODEL_VALUE
#define QMV_DVB_VALUE(kind, name, def) Construct(name, def);
#include "app/AppDvbValues.h"
#undef QMV_DVB_VALUE
  // Values built differently from their load defaults; the load always
  // decides them before anything reads them.
  OSDSize = 0;
  UseSearchInFolder = false;
  DisableInternalSubtitles = true;
  SPCSize2 = 10;
  RebuildFilterGraph = 1;
  StopFilterGraph = 1;
  InterfaceLanguage = 0xFFFF;
  if (IsSecondEdition()) {
    Priority = NORMAL_PRIORITY_CLASS;
    RememberWindowPos = false;
    RememberWindowSize = false;
    LastWindowRect = CRect(100, 100, 500, 400);
    // Set here because the load skips HistoryInAppData in this edition and keeps the constructed
    // value.
    HistoryInAppData = true;
  }

  CComPtr<IUnknown> unknown;
  const HRESULT hr = PlacidAudioRenderer::NewSettings(&unknown);
  if (FAILED(hr)) throw std::runtime_error("the audio renderer's settings object could not be made");
  if (!unknown) throw std::runtime_error("the audio renderer's settings factory returned no object");
  // The outcome is judged by the pointer on the next line, not by the returned HRESULT. The local
  // smart pointer gives up the factory's reference on leaving; this call obtains a separate one.
  unknown->QueryInterface(__uuidof(PlacidAudioRenderer::ISettings), reinterpret_cast<void**>(&m_pPlacidSettings));
  if (!m_pPlacidSettings) throw std::runtime_error("the audio renderer's settings object has no settings interface");
}

CAppSettings::~CAppSettings() {
  if (hAccel) DestroyAcceleratorTable(hAccel);
}

namespace {

// The second edition has no cinema output: these values are neither read nor
// written there.
bool IsCinemaSetting(LPCWSTR name) { return wcsncmp(name, L"Cinema", 6) == 0; }

// Its load leaves these to their constructed values.
bool SecondEditionSkipsLoad(LPCWSTR name) { return IsCinemaSetting(name) || wcscmp(name, L"HistoryInAppData") == 0; }

// The filters of the suite's audio chain, which the second edition has not.
bool IsSuiteAudioFilter(LPCWSTR name) {
  return wcsncmp(name, L"SRC_QUOR", 8) == 0 || wcsncmp(name, L"TRA_QUOR", 8) == 0;
}

}  // namespace

// The macro turns each table entry into one Read, with the member's name serving as the profile
// key. Renaming a member therefore loses its stored value.
void CAppSettings::LoadPlainValues() {
  const bool second = IsSecondEdition();
#define QMV_VALUE(kind, name, section, def) \
  if (!second || !SecondEditionSkipsLoad(L## #name)) Read(section, L## #name, def, name);
#include "app/AppSettingsValues.h"
#undef QMV_VALUE
  if (second) {
    // Other defaults for the window's place and the process's priority.
    Priority = ReadInt(kSettings, L"Priority", NORMAL_PRIORITY_CLASS);
    RememberWindowPos = ReadBool(kSettings, L"RememberWindowPos", false);
    RememberWindowSize = ReadBool(kSettings, L"RememberWindowSize", false);
  }
}

// Only the cinema values are left out in the second edition; HistoryInAppData is written there
// even though its load does not read it.
void CAppSettings::SavePlainValues() {
  const bool second = IsSecondEdition();
#define QMV_VALUE(kind, name, section, def) \
  if (!second || !IsCinemaSetting(L## #name)) Write(section, L## #name, name);
#include "app/AppSettingsValues.h"
#undef QMV_VALUE
}

// Record values live in m_rendererSettings and model values are members of this class, but both
// kinds share the Settings section, so their names must not clash. Three eight-byte values bypass
// the table and are stored as raw bytes.
void CAppSettings::ExchangeRendererSettings(bool write) {
  VideoRendererSettings& r = m_rendererSettings;
  if (write) {
#define QMV_RECORD_VALUE(kind, name, def) Write(kSettings, L## #name, r.name);
#define QMV_MODEL_VALUE(kind, name, def) Write(kSettings, L## #name, name);
#include "app/AppRendererValues.h"
#undef QMV_RECORD_VALUE
#undef QMV_MODEL_VALUE
    AppWriteProfileBinary(kSettings, L"CycleDelta", reinterpret_cast<const BYTE*>(&r.CycleDelta), 8);
    AppWriteProfileBinary(kSettings, L"TargetSyncOffset", reinterpret_cast<const BYTE*>(&r.TargetSyncOffset), 8);
    AppWriteProfileBinary(kSettings, L"ControlLimit", reinterpret_cast<const BYTE*>(&r.ControlLimit), 8);
    return;
  }
#define QMV_RECORD_VALUE(kind, name, def) Read(kSettings, L## #name, def, r.name);
#define QMV_MODEL_VALUE(kind, name, def) Read(kSettings, L## #name, def, name);
#include "app/AppRendererValues.h"
#undef QMV_RECORD_VALUE
#undef QMV_MODEL_VALUE
  // A missing or wrongly sized value leaves the member as it was.
  ReadExactBinary(kSettings, L"CycleDelta", &r.CycleDelta, 8);
  ReadExactBinary(kSettings, L"TargetSyncOffset", &r.TargetSyncOffset, 8);
  ReadExactBinary(kSettings, L"ControlLimit", &r.ControlLimit, 8);
  // One side that is too small replaces both: 1920 by 400 becomes 2560 by 1440.
  if (SPCMaxResX < 600 || SPCMaxResY < 480) {
    SPCMaxResX = 2560;
    SPCMaxResY = 1440;
  }
  iStereo3DMode = 0;
  dSubtitleAnimationSpeed = 1.0;
}

void CAppSettings::ReadSystemThemeState() {
  ::ReadSystemThemeState();
  // The qualified call above is the free function; without the qualifier the method would call
  // itself. Its results are copied from ThemeApp, and ApplyThemeMode later hands these copies
  // back.
  bWindows10DarkThemeActive = ThemeApp().darkApps;
  bWindows10AccentColorsEnabled = ThemeApp().colorPrevalence;
}

// The shared theme records have to be filled before the free ApplyThemeMode is called. The dark
// flag is read back afterwards, so that the member follows whatever value that call left.
void CAppSettings::ApplyThemeMode() {
  ThemeSettingsValues& theme = ThemeSettings();
  theme.qmvTheme = QMVTheme;
  theme.modernThemeMode = ModernThemeMode;
  theme.modernThemeStyle = ModernThemeStyle;
  theme.win11NativeMenus = Win11NativeMenus;
  ThemeApp().darkApps = bWindows10DarkThemeActive;
  ThemeApp().colorPrevalence = bWindows10AccentColorsEnabled;
  ::ApplyThemeMode();
  bWindows10DarkThemeActive = ThemeApp().darkApps;
}

void CAppSettings::ApplySubPicPresenterSettings() const {
  // The run-time values (subtitle offset, version text) stay as they are.
  SubPicPresenterSettings s = GetSubPicPresenterSettings();
  // Only the listed fields are replaced in a copy of the current record, which is then handed back
  // whole. LoadSettings calls this after ApplyForcedValues, because that can change
  // RenderSSAUsingLibass.
  s.queue.nSize = SPCSize2;
  s.queue.nMaxResX = SPCMaxResX;
  s.queue.nMaxResY = SPCMaxResY;
  s.queue.bDisableSubtitleAnimation = DisableSubtitleAnimation;
  s.queue.nRenderAtWhenAnimationIsDisabled = RenderAtWhenSubtitleAnimationIsDisabled;
  s.queue.nAnimationRate = SubtitleAnimationRate;
  s.queue.bAllowDroppingSubpic = AllowDroppingSubpic;
  s.renderSSAUsingLibass = RenderSSAUsingLibass;
  s.renderSRTUsingLibass = RenderSRTUsingLibass;
  s.evrOutputRange = m_rendererSettings.EVROutputRange;
  SetSubPicPresenterSettings(s);
}

void CAppSettings::LoadMouse() {
  ParseMouse(L"ButtonLeft", ButtonLeft);
  ParseMouse(L"ButtonLeftDblClick", ButtonLeftDblClick);
  ParseMouse(L"ButtonRight", ButtonRight);
  ParseMouse(L"ButtonMiddle", ButtonMiddle);
  ParseMouse(L"ButtonX1", ButtonX1);
  ParseMouse(L"ButtonX2", ButtonX2);
  ParseMouse(L"WheelUp", WheelUp);
  ParseMouse(L"WheelDown", WheelDown);
  ParseMouse(L"WheelLeft", WheelLeft);
  ParseMouse(L"WheelRight", WheelRight);
  // Just three left-button commands are accepted: a stored 900 turns into 889, while 0, 830 and
  // 889 stay.
  if (ButtonLeft != 0 && ButtonLeft != 830 && ButtonLeft != 889) ButtonLeft = 889;
}

// The first three values are single numbers and the others use the four-part form, matching the
// two ParseMouse overloads. Changing a member's type means changing how it is written here.
void CAppSettings::SaveMouse() {
  CString text;
  text.Format(L"%u", ButtonLeft);
  WriteString(kMouseSection, L"ButtonLeft", text);
  text.Format(L"%u", ButtonLeftDblClick);
  WriteString(kMouseSection, L"ButtonLeftDblClick", text);
  text.Format(L"%u", ButtonRight);
  WriteString(kMouseSection, L"ButtonRight", text);
  WriteString(kMouseSection, L"ButtonMiddle", FormatMouse(ButtonMiddle));
  WriteString(kMouseSection, L"ButtonX1", FormatMouse(ButtonX1));
  WriteString(kMouseSection, L"ButtonX2", FormatMouse(ButtonX2));
  WriteString(kMouseSection, L"WheelUp", FormatMouse(WheelUp));
  WriteString(kMouseSection, L"WheelDown", FormatMouse(WheelDown));
  WriteString(kMouseSection, L"WheelLeft", FormatMouse(WheelLeft));
  WriteString(kMouseSection, L"WheelRight", FormatMouse(WheelRight));
}

// Rules are numbered from Mode0 without gaps. A missing Checked reads as -1, which differs from
// the 0 and 1 the save writes, and ends the list there.
void CAppSettings::LoadAutoChangeFullScreenMode() {
  AutoChangeFullscreenMode& fs = autoChangeFSMode;
  fs.bEnabled = ReadBool(kFullScreenSection, L"Enable", false);
  fs.bApplyDefaultModeAtFSExit = ReadBool(kFullScreenSection, L"ApplyDefaultModeAtFSExit", false);
  fs.bRestoreResAfterProgExit = ReadBool(kFullScreenSection, L"RestoreResAfterExit", true);
  fs.uDelay = ReadInt(kFullScreenSection, L"Delay", 0);
  fs.modes.clear();
  for (size_t n = 0;; ++n) {
    const CString section = ModeSection(n);
    const int checked = ReadInt(section, L"Checked", -1);
    if (checked == -1) break;
    AutoChangeMode mode;
    mode.bChecked = checked != 0;
    // Stored in millionths: 23976000 divided by 1000000.0 gives 23.976.
    mode.dFrameRateStart = static_cast<UINT>(ReadInt(section, L"FrameRateStart", 0)) / 1000000.0;
    mode.dFrameRateStop = static_cast<UINT>(ReadInt(section, L"FrameRateStop", 0)) / 1000000.0;
    // A rule stored without its own delay takes the general audio shift while that is enabled, so
    // both of those settings must be loaded before this.
    mode.msAudioDelay = ReadInt(section, L"AudioDelay", EnableAudioTimeShift ? AudioTimeShift : 0);
    mode.dm.bValid = true;
    mode.dm.bpp = ReadInt(section, L"BPP", 0);
    mode.dm.freq = ReadInt(section, L"Freq", 0);
    mode.dm.width = ReadInt(section, L"SizeX", 0);
    mode.dm.height = ReadInt(section, L"SizeY", 0);
    mode.dm.dwDisplayFlags = static_cast<DWORD>(ReadInt(section, L"Flags", 0));
    fs.modes.push_back(mode);
  }
}

// Old rules are removed before the new ones are written. Otherwise a list cut from five rules to
// three would leave Mode3 and Mode4 to be read again.
void CAppSettings::SaveSettingsAutoChangeFullScreenMode() {
  for (size_t n = 0;; ++n) {
    const CString section = ModeSection(n);
    if (!AppProfileValueExists(section, L"Checked")) break;
    AppWriteProfileString(section, nullptr, nullptr);
  }
  AppWriteProfileString(kFullScreenSection, nullptr, nullptr);
  const AutoChangeFullscreenMode& fs = autoChangeFSMode;
  WriteBool(kFullScreenSection, L"Enable", fs.bEnabled);
  WriteBool(kFullScreenSection, L"ApplyDefaultModeAtFSExit", fs.bApplyDefaultModeAtFSExit);
  WriteBool(kFullScreenSection, L"RestoreResAfterExit", fs.bRestoreResAfterProgExit);
  WriteInt(kFullScreenSection, L"Delay", fs.uDelay);
  for (size_t n = 0; n < fs.modes.size(); ++n) {
    const AutoChangeMode& mode = fs.modes[n];
    const CString section = ModeSection(n);
    WriteBool(section, L"Checked", mode.bChecked);
    WriteInt(section, L"FrameRateStart", static_cast<int>(RoundRate(mode.dFrameRateStart)));
    WriteInt(section, L"FrameRateStop", static_cast<int>(RoundRate(mode.dFrameRateStop)));
    WriteInt(section, L"AudioDelay", mode.msAudioDelay);
    WriteInt(section, L"BPP", mode.dm.bpp);
    WriteInt(section, L"Freq", mode.dm.freq);
    WriteInt(section, L"SizeX", mode.dm.width);
    WriteInt(section, L"SizeY", mode.dm.height);
    WriteInt(section, L"Flags", static_cast<int>(mode.dm.dwDisplayFlags));
  }
}

// Reads sections 0000, 0001 and on until one has no known SourceType; a missing section reads as
// -1 and so ends the list. Overrides picked out by the renderer-or-writer test are skipped without
// ending it.
void CAppSettings::LoadExternalFilters(std::vector<std::unique_ptr<FilterOverride>>& filters) {
  for (unsigned i = 0;; ++i) {
    const CString section = OverrideSection(i);
    auto f = std::make_unique<FilterOverride>();
    // The profile stores Enabled while the member is its opposite, and a missing value means
    // disabled.
    f->fDisabled = ReadInt(section, L"Enabled", 0) == 0;
    const int type = ReadInt(section, L"SourceType", -1);
    if (type == FilterOverride::REGISTERED) {
      f->type = FilterOverride::REGISTERED;
      f->dispname = ReadString(section, L"DisplayName", L"");
      f->name = ReadString(section, L"Name", L"");
      CString clsid = ReadString(section, L"CLSID", L"");
      // An entry without a CLSID can still yield one: a display name of 88 characters that starts
      // with @ is taken to end in a braced GUID, which is 38 characters long.
      if (clsid.IsEmpty() && f->dispname.GetLength() == 88 && f->dispname[0] == L'@') clsid = f->dispname.Right(38);
      if (clsid.GetLength() == 38) f->clsid = GuidFromString(clsid);
    } else if (type == FilterOverride::EXTERNAL) {
      f->type = FilterOverride::EXTERNAL;
      f->path = ReadString(section, L"Path", L"");
      f->name = ReadString(section, L"Name", L"");
      f->clsid = GuidFromString(ReadString(section, L"CLSID", L""));
    } else {
      AppWriteProfileString(section, nullptr, nullptr);
      break;
    }
    if (g_rendererOrWriterTest && g_rendererOrWriterTest(f->clsid)) continue;
    // Both GUID lists end at the first empty text: org0000, org0001 and on, then the same with
    // mod.
    for (unsigned n = 0;; ++n) {
      const CString text = ReadString(section, IndexName(L"org%04u", n), L"");
      if (text.IsEmpty()) break;
      f->backup.push_back(GuidFromString(text));
    }
    for (unsigned n = 0;; ++n) {
      const CString text = ReadString(section, IndexName(L"mod%04u", n), L"");
      if (text.IsEmpty()) break;
      f->guids.push_back(GuidFromString(text));
    }
    f->iLoadType = ReadInt(section, L"LoadType", -1);
    // A missing or negative load type ends the reading, and the override built so far is dropped
    // with f.
    if (f->iLoadType < 0) break;
    f->dwMerit = static_cast<DWORD>(ReadInt(section, L"Merit", 0x200001));
    filters.push_back(std::move(f));
  }
}

void CAppSettings::SaveExternalFilters(const std::vector<std::unique_ptr<FilterOverride>>& filters) {
  // Every old override section goes, not only those before the first gap: a
  // section left behind a gap would come back as an override the user
  // removed once the list grows over it again.
  for (const CString& sub : AppGetProfileSubsections(kOverrideSection)) AppDeleteProfileSubsection(kOverrideSection, sub);
  // Counts only what is written, so a temporary override leaves no gap at which the load would
  // stop.
  unsigned index = 0;
  for (const auto& f : filters) {
    if (f->fTemporary) continue;
    const CString section = OverrideSection(index++);
    WriteInt(section, L"SourceType", f->type);
    WriteBool(section, L"Enabled", !f->fDisabled);
    WriteString(section, L"Name", f->name);
    WriteString(section, L"CLSID", GuidText(f->clsid));
    if (f->type == FilterOverride::REGISTERED) {
      WriteString(section, L"DisplayName", f->dispname);
    } else {
      WriteString(section, L"Path", f->path);
    }
    for (size_t n = 0; n < f->backup.size(); ++n)
      WriteString(section, IndexName(L"org%04zu", n), GuidText(f->backup[n]));
    for (size_t n = 0; n < f->guids.size(); ++n)
      WriteString(section, IndexName(L"mod%04zu", n), GuidText(f->guids[n]));
    WriteInt(section, L"LoadType", f->iLoadType);
    WriteInt(section, L"Merit", static_cast<int>(f->dwMerit));
  }
}

// Reads Preset0 to Preset98 at most and stops at the first empty one. If none is stored the five
// built-in presets are used, and SaveSettings writes those out like the user's own.
void CAppSettings::LoadPanScanPresets() {
  m_pnspresets.clear();
  for (int i = 0; i < 99; ++i) {
    const CString text = ReadString(kPnSSection, IndexName(L"Preset%d", static_cast<size_t>(i)), L"");
    if (text.IsEmpty()) break;
    m_pnspresets.push_back(text);
  }
  if (!m_pnspresets.empty()) return;
  CString preset;
  // Four numbers with three decimals follow the name: 4.0 / 3 is written as 1.333, so this preset
  // ends in 0.500,0.500,1.000,1.333.
  preset.Format(L"Scale to 16:9 TV,%.3f,%.3f,%.3f,%.3f", 0.5, 0.5, 1.0, 4.0 / 3);
  m_pnspresets.push_back(preset);
  preset.Format(L"Zoom to Widescreen,%.3f,%.3f,%.3f,%.3f", 0.5, 0.5, 4.0 / 3, 4.0 / 3);
  m_pnspresets.push_back(preset);
  preset.Format(L"Zoom to Ultra-Widescreen,%.3f,%.3f,%.3f,%.3f", 0.5, 0.5, 1.7625, 1.7625);
  m_pnspresets.push_back(preset);
  m_pnspresets.push_back(L"3D SBS > 2D,1.0,0.5,2.0,1.0");
  m_pnspresets.push_back(L"3D TB  > 2D,0.5,1.0,1.0,2.0");
}

// Three values make one preset: 0 holds its name, PreResize0 and PostResize0 its lists. When a
// name is stored twice the later lists win, because the entry is overwritten.
void CAppSettings::LoadShaders() {
  m_Shaders.clear();
  for (size_t i = 0;; ++i) {
    const CString index = IndexName(L"%zu", i);
    const CString name = ReadString(kShaderPresetsSection, index, L"");
    if (name.IsEmpty()) break;
    ShaderPreset preset;
    preset.preResize = ReadString(kShaderPresetsSection, CString(L"PreResize") + index, L"");
    preset.postResize = ReadString(kShaderPresetsSection, CString(L"PostResize") + index, L"");
    m_Shaders[name] = preset;
  }
  LastPreset.Empty();
  const CString last = ReadString(kShadersSection, L"LastPreset", L"");
  auto found = m_Shaders.find(last);
  // A remembered preset replaces the two current shader lists with its own. If it no longer
  // exists, those lists stay and LastPreset remains empty.
  if (!last.IsEmpty() && found != m_Shaders.end()) {
    PreResize = found->second.preResize;
    PostResize = found->second.postResize;
    LastPreset = last;
  }
}

void CAppSettings::SaveShaders() {
  // The list values themselves are plain values of the table.
  AppWriteProfileString(kShaderPresetsSection, nullptr, nullptr);
  // Numbers are given afresh from 0 without gaps, since the load stops at the first missing name.
  size_t n = 0;
  for (const auto& [name, preset] : m_Shaders) {
    const CString index = IndexName(L"%zu", n++);
    WriteString(kShaderPresetsSection, index, name);
    WriteString(kShaderPresetsSection, CString(L"PreResize") + index, preset.preResize);
    WriteString(kShaderPresetsSection, CString(L"PostResize") + index, preset.postResize);
  }
  WriteString(kShadersSection, L"LastPreset", LastPreset);
}

void CAppSettings::LoadDvb() {
  // A symbol rate in the newer section marks it as written. SaveDvb puts every table value there,
  // so the older section serves only until the first save. A default of -1 tells an absent rate
  // from a stored 0.
  const LPCWSTR section = ReadInt(kDvbSection, L"BDASymbolRate", -1) != -1 ? kDvbSection : kDvbOldSection;
#define QMV_DVB_VALUE(kind, name, def) Read(section, L## #name, def, name);
#include "app/AppDvbValues.h"
#undef QMV_DVB_VALUE
  m_DVBChannels.clear();
  // Built after the table pass, since FromString is given the bandwidth and symbol rate just read.
  const DigitalChannel::OlderLineSettings older{BDABandWidth, BDASymbolRate};
  for (size_t i = 0;; ++i) {
    const CString line = ReadString(section, IndexName(L"%zu", i), L"");
    if (line.IsEmpty()) break;
    // A line this version cannot read is left out; the others still load.
    DigitalChannel channel;
    if (channel.FromString(line, older)) m_DVBChannels.push_back(channel);
  }
}

void CAppSettings::SaveDvb() {
  // The section is emptied first, or channels beyond the new count would return on the next load.
  AppWriteProfileString(kDvbSection, nullptr, nullptr);
#define QMV_DVB_VALUE(kind, name, def) Write(kDvbSection, L## #name, name);
#include "app/AppDvbValues.h"
#undef QMV_DVB_VALUE
  for (size_t i = 0; i < m_DVBChannels.size(); ++i)
    WriteString(kDvbSection, IndexName(L"%zu", i), m_DVBChannels[i].ToString());
}

// True for every name in the main edition, and false in the second one for the suite's audio
// filters. Loading and saving both ask this, so such a switch is neither taken from the profile
// nor overwritten there.
bool CAppSettings::HasInternalFilterSwitch(LPCWSTR name) { return !IsSecondEdition() || !IsSuiteAudioFilter(name); }

namespace {

// A switch the edition has not keeps its default, whatever the profile holds.
bool ReadInternalFilterSwitch(const InternalFilterKey& key) {
  return CAppSettings::HasInternalFilterSwitch(key.name) ? ReadBool(kFiltersSection, key.name, key.defaultOn)
                                                         : key.defaultOn;
}

}  // namespace

void CAppSettings::LoadInternalFilters() {
  for (size_t i = 0; i < kSourceFilterCount; ++i) SrcFilters[i] = ReadInternalFilterSwitch(kSourceFilterKeys[i]);
  for (size_t i = 0; i < kDecoderFilterCount; ++i) TraFilters[i] = ReadInternalFilterSwitch(kDecoderFilterKeys[i]);
}

void CAppSettings::SaveInternalFilters() {
  for (size_t i = 0; i < kSourceFilterCount; ++i)
    if (HasInternalFilterSwitch(kSourceFilterKeys[i].name))
      WriteBool(kFiltersSection, kSourceFilterKeys[i].name, SrcFilters[i]);
  for (size_t i = 0; i < kDecoderFilterCount; ++i)
    if (HasInternalFilterSwitch(kDecoderFilterKeys[i].name))
      WriteBool(kFiltersSection, kDecoderFilterKeys[i].name, TraFilters[i]);
}

// Runs late in LoadSettings so that it wins over the stored values; called earlier, it would be
// overwritten by them. The second edition returns halfway, so the assignments after its block
// apply to the main player only.
void CAppSettings::ApplyForcedValues() {
  if (IsSecondEdition()) {
    // The second edition's graph always ends in the VMR-9 renderless
    // presenter and the system's audio renderer, with the internal subtitle
    // renderer and its own logo.
    DSVidRen = 6;
    AudioRendererType.Empty();
    EnableAudioSwitcher = false;
    D3DFullScreen = false;
    UseTimeTooltip = false;
    HistoryInAppData = true;
    if (CVendrakeApp* app = AfxGetVendrakeApp()) app->m_historyLocation = 1;
    UpdaterAutoCheck = 0;
    SubtitleRenderer = 0;
    LogoID2 = kSecondEditionLogo;
    LogoExt = false;
    LogoFile.Empty();
    return;
  }
  // The main player does not let the user change these.
  DSVidRen = 11;
  D3DFullScreen = false;
  CinemaOutput = false;
  CinemaExclusiveAudio = false;
  RememberWindowSize = true;
  RememberWindowPos = true;
  // Overrides the zoom LoadSettings has just read. While the flag stays off, SaveSettings removes
  // PanScanZoom from the profile.
  bRememberZoomLevel = false;
  dZoomX = 1.0;
  dZoomY = 1.0;
  EnableCoverArt = true;
  RenderSSAUsingLibass = true;
  PreSizeShadersEnabled = false;
  PostSizeShadersEnabled = false;
  UpdaterAutoCheck = 0;
  autoChangeFSMode.bEnabled = false;
  autoChangeFSMode.bApplyDefaultModeAtFSExit = false;
  autoChangeFSMode.bRestoreResAfterProgExit = false;
}

// Works once per object; calls after a finished load return at the first line. Order matters:
// values are read, brought into range, then forced, and only then passed to the theme and subtitle
// code. m_initialised is set at the very end, and that is what first lets SaveSettings write.
void CAppSettings::LoadSettings() {
  if (m_initialised) return;

  // The built-in commands come first because MergeUserCommands later lays the user's changes over
  // them.
  wmcmds = BuildDefaultCommandList();
  LoadPlainValues();  // the stored interface language included
  // The cast turns negative values into very large ones, so one comparison covers both ends: 80
  // and -1 both become 75. The same kind of test is used for several values below.
  if (static_cast<UINT>(SpeedStep) > 75) SpeedStep = 75;
  ExchangeRendererSettings(false);

  // Read apart from the tables because the default depends on whether EVR is registered: 11 with
  // it, 6 without.
  DSVidRen = ReadInt(kSettings, L"DSVidRen", DefaultVideoRendererIsEvr() ? 11 : 6);

  AudioRendererType = ReadString(kSettings, L"AudioRendererType", L"");
  // In the main edition a name that is not a DirectSound device is replaced. A missing value is
  // empty and so gets the same renderer.
  if (!IsSecondEdition() && !IsDirectSoundRendererName(AudioRendererType)) AudioRendererType = L"QMV Audio Renderer";

  // An older single factor serves as the default for both limits; without one they are 40 and 80.
  const int legacyFit = ReadInt(kSettings, L"AutoFitFactor", 0);
  AutoFitFactorMin = ReadInt(kSettings, L"AutoFitFactorMin", legacyFit ? legacyFit : 40);
  AutoFitFactorMax = ReadInt(kSettings, L"AutoFitFactorMax", legacyFit ? legacyFit : 80);
  // Crossed limits collapse onto the smaller: 90 and 60 give 60 and 60. The maximum is worked out
  // from the adjusted minimum, so 10 and 20 both end at 25.
  AutoFitFactorMin = std::max(25, std::min(AutoFitFactorMin, AutoFitFactorMax));
  AutoFitFactorMax = std::min(100, std::max(AutoFitFactorMin, AutoFitFactorMax));

  LoadMouse();

  if (static_cast<UINT>(TimeOnSeekBar) > 2) TimeOnSeekBar = 0;
  CustomPresetControlState &= 0x1F;
  if (static_cast<UINT>(CustomPresetCaption) > 3) CustomPresetCaption = 1;
  if (static_cast<UINT>(StartupPreset) > 4) StartupPreset = 0;
  LOGFONTW messageFont{};
  GetMessageFont(&messageFont);
  OSDFont = ReadString(kSettings, L"OSDFont", messageFont.lfFaceName);
  // A LOGFONTW face name holds 32 characters with its terminator, so 31 is the longest name
  // accepted.
  if (OSDFont.IsEmpty() || OSDFont.GetLength() >= 32) OSDFont = messageFont.lfFaceName;

  LoadAutoChangeFullScreenMode();

  const CString zoom = ReadString(kSettings, L"PanScanZoom", L"");
  double zoomX = 0, zoomY = 0;
  // Both numbers must be present and in range, or both fall back to 1.0. A stored 2.000,6.000 is
  // dropped as a whole, not half used.
  if (swscanf(zoom.GetString(), L"%lf,%lf", &zoomX, &zoomY) == 2 && zoomX >= 0.196 && zoomX <= 5.0 &&
      zoomY >= 0.196 && zoomY <= 5.0) {
    dZoomX = zoomX;
    dZoomY = zoomY;
    bRememberZoomLevel = true;
  } else {
    dZoomX = dZoomY = 1.0;
    bRememberZoomLevel = false;
  }

  // Brought to 0 before the cast to size_t below, where -1 would turn into a huge limit.
  if (RecentFilesNumber < 1) RecentFilesNumber = 0;
  if (HistoryMaxAgeDays < 1) HistoryMaxAgeDays = 0;
  {
    // The history's own lock is held over the whole change, so other users of that lock see the
    // limit, the entries and the counter change together.
    std::lock_guard lock(m_mediaHistory.Lock());
    m_mediaHistory.maxSize = static_cast<size_t>(RecentFilesNumber);
    if (m_mediaHistory.entries.size() > m_mediaHistory.maxSize) {
      m_mediaHistory.entries.resize(m_mediaHistory.maxSize);
      PruneMediaHistory(m_mediaHistory.maxSize);
      PrunePlaylistHistory(m_mediaHistory.maxSize);
      ++m_mediaHistory.changeCounter;
    }
    m_mediaHistory.entries.shrink_to_fit();
    if (m_mediaHistory.maxSize == 0) m_mediaHistory.currentKey.Empty();
  }

  RECT rect{};
  LastWindowRectStored = ReadExactBinary(kSettings, L"LastWindowRect", &rect, sizeof(rect));
  if (LastWindowRectStored) LastWindowRect = rect;
  // Narrower than 250 or lower than 80 is refused: {0, 0, 200, 300} is 200 wide and gives way to
  // the edition's default. The flag then says that no stored rectangle is in use.
  if (LastWindowRect.right - LastWindowRect.left < 250 || LastWindowRect.bottom - LastWindowRect.top < 80) {
    LastWindowRect = IsSecondEdition() ? CRect(100, 100, 500, 400) : CRect(100, 100, 900, 820);
    LastWindowRectStored = false;
  }

  OpenTypeLangHint = CStringA(ReadString(kSettings, L"OpenTypeLangHint", L""));
  if (CVendrakeApp* app = AfxGetVendrakeApp()) app->m_historyLocation = HistoryInAppData ? 1 : 0;

  if (static_cast<UINT>(SecondarySubVerPos) > 100) SecondarySubVerPos = 8;
  if (SubDelayInterval < 10) SubDelayInterval = 500;

  ReadSystemThemeState();
  if (ModernSeekbarHeight < 8 || ModernSeekbarHeight > 64) ModernSeekbarHeight = 16;
  if (static_cast<UINT>(ModernThemeStyle) > 2) ModernThemeStyle = 0;
  if (static_cast<UINT>(FullscreenDelay) > 500) FullscreenDelay = 0;
  if (static_cast<UINT>(VerticalAlignVideo) >= 3) VerticalAlignVideo = 0;

  // The stored matrix counts only at its full size; otherwise the default one is built.
  if (!ReadExactBinary(kSettings, L"SpeakerToChannelMapping", SpeakerToChannelMapping, sizeof(SpeakerToChannelMapping)))
    BuildDefaultSpeakerMatrix(SpeakerToChannelMapping);
  ReplayGainMode = std::clamp(ReplayGainMode, 0, 2);
  ReplayGainPreamp = std::clamp(ReplayGainPreamp, -15, 15);

  m_filters.clear();
  LoadExternalFilters(m_filters);
  LoadPanScanPresets();
  // The accelerator table is made from the merged commands, so the merge comes first. An earlier
  // table is destroyed before its handle is overwritten.
  MergeUserCommands(wmcmds);
  if (hAccel) DestroyAcceleratorTable(hAccel);
  hAccel = CreateCommandAccelerators(wmcmds);
  m_Formats.BuildTable(false);
  LoadInternalFilters();

  SetPriorityClass(GetCurrentProcess(), static_cast<DWORD>(Priority));

  {
    WCHAR pictures[1024] = {};
    // One character less than the buffer is offered, so the zeroed last one terminates a value
    // that was stored without a terminator.
    DWORD size = sizeof(pictures) - sizeof(WCHAR);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
      DWORD type = 0;
      // After a failure or another value type the text is emptied, and SnapshotPath then defaults
      // to an empty string.
      if (RegQueryValueExW(key, L"My Pictures", nullptr, &type, reinterpret_cast<BYTE*>(pictures), &size) !=
              ERROR_SUCCESS ||
          (type != REG_SZ && type != REG_EXPAND_SZ))
        pictures[0] = 0;
      RegCloseKey(key);
    }
    SnapshotPath = ReadString(kSettings, L"SnapshotPath", pictures);
  }

  LoadShaders();
  SeekPreviewSize = std::clamp(SeekPreviewSize, 5, 40);
  LoadDvb();

  if (RememberPosForLongerThan < 0) RememberPosForLongerThan = 5;
  if (UpdaterDelay < 1) UpdaterDelay = 1;
  if (JpegQuality < 20 || JpegQuality > 100) JpegQuality = 90;
  // A stored renderer 3 is translated to 0 with libass turned on.
  if (SubtitleRenderer == 3) {
    SubtitleRenderer = 0;
    RenderSSAUsingLibass = true;
  }

  DefaultToolbarSize = ReadInt(kToolbarSection, L"DefaultToolbarSize", 0);
  // A size below 16, which includes a missing value, falls back to the one under Settings and then
  // to 24.
  if (DefaultToolbarSize < 16) DefaultToolbarSize = ReadInt(kSettings, L"DefaultToolbarSize", 24);

  PlacidAudioRenderer::LoadSettingsFromProfile(m_pPlacidSettings);

  ApplyForcedValues();
  ApplyThemeMode();
  ApplySubPicPresenterSettings();
  m_initialised = true;
}

void CAppSettings::SaveSettings(bool writeFullHistory) {
  // Saving before the load has finished would write construction values over the user's settings.
  if (!m_initialised || m_savingStopped) return;

  SavePlainValues();
  if (CVendrakeApp* app = AfxGetVendrakeApp()) app->m_historyLocation = HistoryInAppData ? 1 : 0;
  // The single older factor is dropped, as the two limits written next take its place.
  AppWriteProfileString(kSettings, L"AutoFitFactor", nullptr);
  WriteInt(kSettings, L"AutoFitFactorMin", AutoFitFactorMin);
  WriteInt(kSettings, L"AutoFitFactorMax", AutoFitFactorMax);
  WriteInt(kSettings, L"DSVidRen", DSVidRen);
  WriteString(kSettings, L"AudioRendererType", AudioRendererType);
  WriteString(kSettings, L"OSDFont", OSDFont);
  WriteString(kSettings, L"SnapshotPath", SnapshotPath);
  WriteString(kSettings, L"OpenTypeLangHint", CString(OpenTypeLangHint));
  WriteInt(kToolbarSection, L"DefaultToolbarSize", DefaultToolbarSize);

  SaveSettingsAutoChangeFullScreenMode();

  if (RememberWindowSize || RememberWindowPos) {
    // Copied into a plain RECT, so the stored bytes have the 16-byte layout that LoadSettings asks
    // for.
    const RECT rect = LastWindowRect;
    AppWriteProfileBinary(kSettings, L"LastWindowRect", reinterpret_cast<const BYTE*>(&rect), sizeof(rect));
  }
  if (bRememberZoomLevel) {
    CString zoom;
    zoom.Format(L"%.3f,%.3f", dZoomX, dZoomY);
    WriteString(kSettings, L"PanScanZoom", zoom);
  } else {
    AppWriteProfileString(kSettings, L"PanScanZoom", nullptr);
  }

  ExchangeRendererSettings(true);
  AppWriteProfileBinary(kSettings, L"SpeakerToChannelMapping", reinterpret_cast<const BYTE*>(SpeakerToChannelMapping),
                        sizeof(SpeakerToChannelMapping));
  SaveMouse();
  SaveDvb();

  // Cleared first, so a shortened list leaves no higher-numbered presets behind.
  AppWriteProfileString(kPnSSection, nullptr, nullptr);
  for (size_t i = 0; i < m_pnspresets.size(); ++i)
    WriteString(kPnSSection, IndexName(L"Preset%zu", i), m_pnspresets[i]);

  SaveUserCommands(wmcmds);
  m_Formats.BuildTable(true);
  SaveInternalFilters();
  SaveShaders();
  PlacidAudioRenderer::SaveSettingsToProfile(m_pPlacidSettings);

  if (KeepHistory && writeFullHistory) m_mediaHistory.SaveMediaHistory();
  // The flush comes last, so it covers the writes made above.
  AppFlushProfiles(true);
}

// A profile at 8, the number UpgradeSettings leaves, gets every filter switch turned on. That
// happens in memory only; the profile receives the switches with the next save. Running this
// before the upgrade would raise the number and make the upgrade return early.
void CAppSettings::StoreSettingsVersion() {
  const UINT version = static_cast<UINT>(ReadInt(kSettings, L"SettingsVersion", 0));
  if (version >= static_cast<UINT>(kSettingsVersion)) return;
  if (version == 8) {
    std::fill(std::begin(SrcFilters), std::end(SrcFilters), true);
    std::fill(std::begin(TraFilters), std::end(TraFilters), true);
  }
  WriteInt(kSettings, L"SettingsVersion", kSettingsVersion);
}

bool IsDirectSoundRendererName(const CString& name) {
  static const wchar_t kDefault[] =
      L"@device:cm:{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}\\Default DirectSound Device";
  // Accepts any name with the 11-character device prefix, or the one default device, both without
  // regard to case.
  return (name.GetLength() >= 11 && name.Left(11).CompareNoCase(L"@device:ds:") == 0) ||
         name.CompareNoCase(kDefault) == 0;
}

// The upgrade's full-screen rule conversion and the rest of the older
// layouts.
namespace {

#pragma pack(push, 1)
// Layout of one rule in the old binary value. Packing is required: 8 + 8 + 1 + 1 + 5 * 4 + 1 makes
// 39 bytes only without padding, and the assert below guards that.
struct LegacyRule {
  double rateStart;
  double rateStop;
  BYTE checked;
  BYTE valid;
  INT32 width;
  INT32 height;
  INT32 bpp;
  INT32 freq;
  INT32 flags;
  BYTE inUse;
};
#pragma pack(pop)
static_assert(sizeof(LegacyRule) == 39);
// One flag byte, 30 rules of 39 bytes and a closing flag byte: 1 + 1170 + 1 = 1172.
constexpr UINT kLegacyFullscreenSize = 1172;

// Copies only what exists, so a missing old value leaves the new name to its default. The old
// value stays in the profile.
void CopyIntIfPresent(LPCWSTR fromSection, LPCWSTR from, LPCWSTR toSection, LPCWSTR to) {
  if (AppProfileValueExists(fromSection, from)) WriteInt(toSection, to, ReadInt(fromSection, from, 0));
}

void CopyStringIfPresent(LPCWSTR fromSection, LPCWSTR from, LPCWSTR toSection, LPCWSTR to) {
  if (AppProfileValueExists(fromSection, from)) WriteString(toSection, to, ReadString(fromSection, from, L""));
}

}  // namespace

void CAppSettings::UpgradeSettings() {
  const UINT version = static_cast<UINT>(ReadInt(kSettings, L"SettingsVersion", 0));
  if (version >= static_cast<UINT>(kSettingsVersion)) return;
  // Each older layout enters at the step of its own number (0 at the first)
  // and runs through to the end; 1 and 5 have nothing to change.
  const bool entered = version == 0 || version == 2 || version == 3 || version == 4 || version == 6 || version == 7;
  const UINT entry = version == 0 ? 1 : version;
  // Version 6 has entry 6, so steps 6 and 7 run; version 0 enters at 1 and runs them all.
  auto runs = [&](UINT step) { return entered && step >= entry; };

  if (runs(1)) {
    int boost = ReadInt(kSettings, L"AudioBoost", -1);
    if (boost == -1) {
      double db = wcstod(ReadString(kSettings, L"AudioBoost", L"0").GetString(), nullptr);
      if (db < 0 || db > 10) db = 0;
      // Decibels become a percentage above unity gain: 6 dB is a factor of 1.995, which rounds to
      // 200 percent, and taking off 100 stores 100.
      boost = static_cast<int>(std::trunc(std::pow(10.0, db / 20) * 100 + 0.5)) - 100;
    }
    if (static_cast<UINT>(boost) > 300) boost = 300;
    WriteInt(kSettings, L"AudioBoost", boost);

    CopyIntIfPresent(kSettings, L"Remember DVD Pos", kSettings, L"RememberDVDPos");
    CopyIntIfPresent(kSettings, L"Remember File Pos", kSettings, L"RememberFilePos");
    CopyIntIfPresent(kSettings, L"Show OSD", kSettings, L"ShowOSD");
    CopyStringIfPresent(kSettings, L"Shaders List", kSettings, L"ShadersList");
    CopyIntIfPresent(kSettings, L"OSD_Size", kSettings, L"OSDSize");
    CopyStringIfPresent(kSettings, L"OSD_Font", kSettings, L"OSDFont");
    CopyIntIfPresent(kSettings, L"gotoluf", kSettings, L"GoToLastUsed");
    CopyIntIfPresent(kSettings, L"fps", kSettings, L"GoToFPS");

    // The tuner values go to the older section, from which LoadDvb reads as long as the newer one
    // has no symbol rate.
    const LPCWSTR oldDvb = L"DVB configuration";
    CopyStringIfPresent(oldDvb, L"BDATuner", kDvbOldSection, L"BDATuner");
    CopyStringIfPresent(oldDvb, L"BDAReceiver", kDvbOldSection, L"BDAReceiver");
    for (LPCWSTR name : {L"BDAScanFreqStart", L"BDAScanFreqEnd", L"BDABandWidth", L"BDAUseOffset", L"BDAOffset",
                         L"BDAIgnoreEncryptedChannels", L"LastChannel", L"RebuildFilterGraph", L"StopFilterGraph"})
      CopyIntIfPresent(oldDvb, name, kDvbOldSection, name);
    for (size_t i = 0;; ++i) {
      const CString name = IndexName(L"%zu", i);
      const CString line = ReadString(oldDvb, name, L"");
      if (line.IsEmpty()) break;
      WriteString(kDvbOldSection, name, line);
    }
  }

  // Both old values must exist. Controls switched off become hidden with no policy written, and a
  // negative timeout keeps them shown. A timeout of 0 gives policy 1 with delay 0, and 3 gives
  // policy 2 with delay 3000.
  if (runs(2) && AppProfileValueExists(kSettings, L"FullScreenCtrls") &&
      AppProfileValueExists(kSettings, L"FullScreenCtrlsTimeOut")) {
    if (ReadInt(kSettings, L"FullScreenCtrls", 0) == 0) {
      WriteInt(kSettings, L"HideFullscreenControls", 1);
    } else {
      const int timeout = ReadInt(kSettings, L"FullScreenCtrlsTimeOut", 0);
      if (timeout < 0) {
        WriteInt(kSettings, L"HideFullscreenControls", 0);
      } else {
        WriteInt(kSettings, L"HideFullscreenControls", 1);
        WriteInt(kSettings, L"HideFullscreenControlsPolicy", timeout ? 2 : 1);
        WriteInt(kSettings, L"HideFullscreenControlsDelay", timeout * 1000);
      }
    }
  }

  if (runs(3)) {
    AutoChangeFullscreenMode& fs = autoChangeFSMode;
    fs.modes.clear();
    BYTE* data = nullptr;
    UINT bytes = 0;
    bool kept = false;
    // Only the exact size is decoded, as the offsets below rely on it.
    if (AppGetProfileBinary(kSettings, L"FullscreenRes", &data, &bytes) && bytes == kLegacyFullscreenSize) {
      fs.bEnabled = data[0] != 0;
      fs.bApplyDefaultModeAtFSExit = data[1171] != 0;
      for (int i = 0; i < 30; ++i) {
        LegacyRule rule;
        // Rule i starts after the first flag byte at 1 + 39 * i, so the last one, 29, begins at
        // 1132 and ends just before the closing flag at 1171. Copying avoids reading doubles from
        // unaligned places.
        std::memcpy(&rule, data + 1 + 39 * i, sizeof(rule));
        if (!rule.inUse || rule.rateStart < 0 || rule.rateStart > 126 || rule.rateStop < 0 || rule.rateStop > 126 ||
            !rule.valid || rule.bpp != 32 || rule.width < 640 || rule.width > 9999 || rule.height < 380 ||
            rule.height > 9999 || rule.freq < 1 || rule.freq > 999)
          continue;
        AutoChangeMode mode;
        mode.bChecked = rule.checked != 0;
        mode.dFrameRateStart = rule.rateStart;
        mode.dFrameRateStop = rule.rateStop;
        mode.msAudioDelay = 0;
        mode.dm = {true, 32, rule.freq, rule.width, rule.height, static_cast<DWORD>(rule.flags) & 2};
        fs.modes.push_back(mode);
      }
      // The converted list is kept only if its first rule has both rates at 0; otherwise the modes
      // are cleared and the two flags switched off.
      kept = !fs.modes.empty() && fs.modes.front().dFrameRateStart == 0 && fs.modes.front().dFrameRateStop == 0;
    }
    delete[] data;
    if (!kept) {
      fs.bEnabled = false;
      fs.bApplyDefaultModeAtFSExit = false;
      fs.modes.clear();
    }
    fs.bRestoreResAfterProgExit = ReadBool(kSettings, L"RestoreResAfterExit", true);
    fs.uDelay = ReadInt(kSettings, L"FullscreenResDelay", 0);
    // Stored in the new layout, where LoadAutoChangeFullScreenMode finds it during the load.
    SaveSettingsAutoChangeFullScreenMode();
  }

  // The old value allowed animation and the new one disables it, so the meaning is turned round: 1
  // becomes 0. A missing value counts as allowed.
  if (runs(4))
    WriteInt(kSettings, L"DisableSubtitleAnimation", ReadInt(kSettings, L"SPCAllowAnimationWhenBuffering", 1) == 0);

  if (runs(6)) {
    int renderer = 0;
    // With AutoloadSubtitles on, the result is 0. Otherwise the first registered class gives 1,
    // and the second, together with one of the listed video renderers, takes precedence with 2.
    if (ReadInt(kSettings, L"AutoloadSubtitles", 1) == 0) {
      renderer = IsClsidRegistered(kSubFilterClsid) ? 1 : 0;
      const int video = ReadInt(kSettings, L"DSVidRen", DefaultVideoRendererIsEvr() ? 11 : 6);
      if (IsClsidRegistered(kSubConsumerClsid) &&
          (video == 6 || video == 11 || video == 12 || video == 13 || video == 14))
        renderer = 2;
    }
    WriteInt(kSettings, L"SubtitleRenderer", renderer);
  }

  if (runs(7)) {
    const int video = ReadInt(kSettings, L"DSVidRen", 0);
    if (video == 3) WriteInt(kSettings, L"DSVidRen", 0);
    if (video == 5) WriteInt(kSettings, L"DSVidRen", 6);
  }

  // StoreSettingsVersion looks for exactly 8 before it writes the current number, so a different
  // value here would bypass its filter switch step.
  WriteInt(kSettings, L"SettingsVersion", 8);
}
