// CAppSettings: the player's settings model. One object, made by the
// application object at start-up, filled from the profile by LoadSettings and
// written back by SaveSettings. Every persisted value is a public member named
// after its profile value (the "Volume" value lives in `Volume`); the lists
// the values refer to sit beside them.
#pragma once

#include <climits>
#include <map>
#include <memory>
#include <vector>

#include "app/KeyBindings.h"
#include "app/MediaFormats.h"
#include "app/MediaHistory.h"
#include "app/RecentFileList.h"
#include "app/RemoteControl.h"
#include "capture/DigitalChannel.h"
#include "platform/atl/atltypes.h"
#include "platform/base/types.h"
#include "platform/com/atlbase.h"
#include "platform/text/atlstr.h"

namespace PlacidAudioRenderer {
struct ISettings;
}

#define QMV_KIND_B bool
#define QMV_KIND_I int
#define QMV_KIND_W WORD
#define QMV_KIND_S CString

// The renderer values held in a record of their own (the presenters take it
// whole).
struct VideoRendererSettings {
#define QMV_RECORD_VALUE(kind, name, def) QMV_KIND_##kind name = def;
#define QMV_MODEL_VALUE(kind, name, def)
#include "app/AppRendererValues.h"
#undef QMV_RECORD_VALUE
#undef QMV_MODEL_VALUE
  double CycleDelta = 0.0012;
  double TargetSyncOffset = 12.0;
  double ControlLimit = 2.0;
  // The compiled-shader cache: the settings folder's "ShaderCache" subfolder.
  CString ShaderCachePath;
};

// Mouse actions: command identifiers of the key-binding table, 0 for none.
struct MouseCommands {
  UINT normal = 0;  // plain
  UINT ctrl = 0;    // with Ctrl held
  UINT shift = 0;   // with Shift held
  UINT rbtn = 0;    // with the right button held
  bool operator==(const MouseCommands&) const = default;
};

// One full-screen display-mode rule.
struct AutoChangeMode {
  bool bChecked = false;
  double dFrameRateStart = 0;  // frames per second
  double dFrameRateStop = 0;
  int msAudioDelay = 0;
  struct DisplayMode {
    bool bValid = false;  // not stored; the load sets it
    int bpp = 0;
    int freq = 0;
    int width = 0;
    int height = 0;
    DWORD dwDisplayFlags = 0;
    bool operator==(const DisplayMode&) const = default;
  } dm;
  bool operator==(const AutoChangeMode&) const = default;
};

struct AutoChangeFullscreenMode {
  bool bEnabled = false;                  // "Enable"
  std::vector<AutoChangeMode> modes;
  bool bApplyDefaultModeAtFSExit = false; // "ApplyDefaultModeAtFSExit"
  bool bRestoreResAfterProgExit = true;   // "RestoreResAfterExit"
  int uDelay = 0;                         // "Delay"
};

// One external filter override: an outside DirectShow filter added to graph
// building, blocked, or given another merit and media types.
struct FilterOverride {
  enum { REGISTERED = 0, EXTERNAL = 1 };
  bool fDisabled = false;
  bool fTemporary = false;  // lives only in memory; never written
  int type = EXTERNAL;
  CString dispname;
  CString path;
  CString name;
  CLSID clsid{};
  std::vector<GUID> guids;     // media types in use: major type, subtype, ...
  std::vector<GUID> backup;    // media types the filter declared
  int iLoadType = 0;
  DWORD dwMerit = 0;
};

// The two internal filter tables: value name and default per filter.
struct InternalFilterKey {
  LPCWSTR name;
  bool defaultOn;
};
constexpr size_t kSourceFilterCount = 33;
constexpr size_t kDecoderFilterCount = 54;
extern const InternalFilterKey kSourceFilterKeys[kSourceFilterCount];
extern const InternalFilterKey kDecoderFilterKeys[kDecoderFilterCount];

// The speaker-to-channel matrix: row = input channels - 1, column = output
// speaker, value = mask of the input channels mixed to that speaker.
constexpr int kSpeakerMatrixSize = 18;
using SpeakerToChannelMatrix = DWORD[kSpeakerMatrixSize][kSpeakerMatrixSize];

// A shader preset: its pre-resize and post-resize lists in shader list text.
struct ShaderPreset {
  CString preResize;
  CString postResize;
  bool operator==(const ShaderPreset&) const = default;
};

// True for DirectShow audio device names and the default DirectSound device.
bool IsDirectSoundRendererName(const CString& name);

// Command-line flags (CAppSettings::commandLineFlags).
enum : ULONGLONG {
  CLF_OPEN = 0x1,
  CLF_PLAY = 0x2,
  CLF_CLOSE = 0x4,
  CLF_STANDBY = 0x8,
  CLF_HIBERNATE = 0x10,
  CLF_SHUTDOWN = 0x20,
  CLF_LOGOFF = 0x40,
  CLF_LOCK = 0x80,
  CLF_MONITOROFF = 0x100,
  CLF_PLAYNEXT = 0x200,
  CLF_AFTERPLAYBACK_MASK = 0x7FC,
  CLF_FULLSCREEN = 0x800,
  CLF_NEW = 0x1000,
  CLF_HELP = 0x2000,
  CLF_DVD = 0x4000,
  CLF_CD = 0x8000,
  CLF_DEVICE = 0x10000,
  CLF_ADD = 0x20000,
  CLF_RANDOMIZE = 0x40000,
  CLF_MINIMIZED = 0x80000,
  CLF_REGVID = 0x100000,
  CLF_REGAUD = 0x200000,
  CLF_REGPL = 0x400000,
  CLF_UNREGALL = 0x800000,
  CLF_ICONSASSOC = 0x1000000,
  CLF_STARTVALID = 0x2000000,
  CLF_NOFOCUS = 0x4000000,
  CLF_FIXEDSIZE = 0x8000000,
  CLF_MONITOR = 0x10000000,
  CLF_D3DFULLSCREEN = 0x20000000,
  CLF_ADMINOPTION = 0x40000000,
  CLF_SLAVE = 0x80000000,
  CLF_RESET = 0x200000000,
  CLF_VIEWPRESET_MINIMAL = 0x400000000,
  CLF_VIEWPRESET_COMPACT = 0x800000000,
  CLF_VIEWPRESET_NORMAL = 0x1000000000,
  CLF_VIEWPRESET_CUSTOM = 0x2000000000,
  CLF_CONFIGLAVSPLITTER = 0x4000000000,
  CLF_CONFIGLAVAUDIO = 0x8000000000,
  CLF_CONFIGLAVVIDEO = 0x10000000000,
  CLF_MUTE = 0x20000000000,
  CLF_VOLUME = 0x40000000000,
  CLF_THUMBNAILS = 0x80000000000,
  CLF_DVBSCAN = 0x100000000000,
  CLF_UNRECOGNIZEDSWITCH = 0x200000000000,
  CLF_EMBEDDING = 0x400000000000,
};

// Command-line text helpers: "h:mm:ss.fff" and shorter forms to
// milliseconds (texts under four characters give 0), and a file argument
// made absolute when it names something that exists.
LONGLONG ParseTimeToMilliseconds(const CString& text);
CString ResolveCommandLinePath(const CString& name);
// Makes the arguments naming existing files relative to the current folder
// absolute, as the first parse does, so that a later parse of the same
// arguments (the player's own hand-over, after start-up moves the current
// folder to the program's) names the same files.
void AbsoluteCommandLineFiles(std::vector<CString>& args);

class CAppSettings {
 public:
  // The profile layout this program writes; older layouts are upgraded.
  static constexpr int kSettingsVersion = 9;

  // Values as the tables give them; no profile access.
  CAppSettings();
  ~CAppSettings();
  CAppSettings(const CAppSettings&) = delete;
  CAppSettings& operator=(const CAppSettings&) = delete;

  // Rewrites values left by older releases into their current forms, by the
  // stored "SettingsVersion"; profiles of the current version are left alone.
  void UpgradeSettings();
  // Fills the model once; later calls do nothing.
  void LoadSettings();
  // Completes the last upgrade step on the loaded model and stamps the
  // profile with the current version.
  void StoreSettingsVersion();
  // Writes the model and flushes the stores; nothing before the load. The
  // full-history flag is set only when the history store moves.
  void SaveSettings(bool writeFullHistory = false);

  void LoadExternalFilters(std::vector<std::unique_ptr<FilterOverride>>& filters);
  void SaveExternalFilters(const std::vector<std::unique_ptr<FilterOverride>>& filters);
  void SaveExternalFilters() { SaveExternalFilters(m_filters); }
  void SaveSettingsAutoChangeFullScreenMode();

  // Reads (write false) or writes the video renderer group.
  void ExchangeRendererSettings(bool write);
  // Windows's dark application mode and accent-colour title bars.
  void ReadSystemThemeState();
  // Switches the themed toolkit from the theme values and the system state.
  void ApplyThemeMode();
  // Hands the subtitle buffer, animation and libass values to the video
  // presenters; the load calls it, and so does whatever applies a change.
  void ApplySubPicPresenterSettings() const;

  bool IsInitialised() const { return m_initialised; }
  // Nothing is saved any more in this run (the settings are being reset).
  void StopSaving() { m_savingStopped = true; }
  bool SavingStopped() const { return m_savingStopped; }

  // The media history's filters and stores.
  bool IsExcludedFromHistory(const CString& path) const;
  // Keep the `count` newest sub-sections of "MediaHistory" ("PlaylistHistory").
  void PruneMediaHistory(size_t count);
  void PrunePlaylistHistory(size_t count);
  void WritePlaylistPosition(const CString& playlistPath, int position);
  int ReadPlaylistPosition(const CString& playlistPath);
  // Empties the media history (and its stores), the recent dubs and the
  // taskbar's jump list.
  void ClearRecentFiles();

  // Effective choices made from the settings and the system.
  int GetEffectiveSubtitleRenderer() const;
  static bool SubtitleRendererSupportsVideoRenderer(int subtitleRenderer, int videoRenderer);
  static bool IsVideoRendererAvailable(int videoRenderer);
  bool IsCinemaDisplaySeparate() const;
  CString GetEffectiveAudioRenderer() const;

  // Favourites: 0 files, 1 DVDs, 2 devices; any other kind is no list.
  void ReadFavorites(int kind, std::vector<CString>& favorites) const;
  void WriteFavorites(int kind, const std::vector<CString>& favorites);
  void AddFavorite(int kind, const CString& entry);

  // Turns the arguments (without the program name, quotes stripped) into the
  // command-line state below.
  void ParseCommandLine(const std::vector<CString>& args);
  void ParseDvdPosition(const CString& text);

  // Classifies outside filters the override reader must drop (video
  // renderers, writers, multiplexers, encoders); the options dialog installs
  // its test, until then no class is dropped.
  using FilterClassTest = bool (*)(REFCLSID clsid);
  // Whether the edition has the "Internal Filters" switch of that name: the
  // second edition has none for the suite's audio filters.
  static bool HasInternalFilterSwitch(LPCWSTR name);
  static void SetRendererOrWriterTest(FilterClassTest test);

  // The built-in speaker-to-channel matrix.
  static void BuildDefaultSpeakerMatrix(SpeakerToChannelMatrix& matrix);

#define QMV_VALUE(kind, name, section, def) QMV_KIND_##kind name{};
#include "app/AppSettingsValues.h"
#undef QMV_VALUE
#define QMV_RECORD_VALUE(kind, name, def)
#define QMV_MODEL_VALUE(kind, name, def) QMV_KIND_##kind name{};
#include "app/AppRendererValues.h"
#undef QMV_RECORD_VALUE
#undef QMV_MODEL_VALUE
#define QMV_DVB_VALUE(kind, name, def) QMV_KIND_##kind name{};
#include "app/AppDvbValues.h"
#undef QMV_DVB_VALUE

  // Command-line state: replaced by each parse except where marked kept.
  ULONGLONG commandLineFlags = 0;
  std::vector<CString> commandLineFiles;
  std::vector<CString> commandLineDubs;
  std::vector<CString> commandLineSubtitles;
  std::vector<CString> commandLineFilters;
  LONGLONG commandLineDubDelay = 0;  // 100-ns units
  LONGLONG commandLineStart = 0;
  LONGLONG commandLineABStart = 0;
  LONGLONG commandLineABEnd = 0;
  ULONG commandLineDvdTitle = 0;
  ULONG commandLineDvdChapter = 0;
  struct DvdTime {
    BYTE hours = 0, minutes = 0, seconds = 0, frames = 0;
  } commandLineDvdTime;
  int commandLineFixedWidth = 0;
  int commandLineFixedHeight = 0;
  int commandLineFixedX = INT_MIN;
  int commandLineFixedY = INT_MIN;
  int commandLineMonitor = 0;
  bool commandLineDebug = false;  // kept
  int commandLineOptionsPage = 0;
  CString commandLinePnSPreset;
  HWND commandLineSlaveWindow = nullptr;  // kept
  int commandLineHwGpu = -1;              // kept; negative: not given
  int commandLineVolume = 0;              // kept
  int commandLineWebPort = -1;            // kept
  UINT commandLineDvbScanStart = 0;       // kHz
  UINT commandLineDvbScanEnd = 0;
  UINT commandLineDvbBandwidth = 0;
  UINT commandLineDvbSymbolRate = 0;
  CString commandLineDvbScanOut;
  bool commandLineDvbScanSave = false;

  // The text size of the subtitle shown, a factor of its styles' sizes the
  // keys change for this run only (never stored).
  double subtitleSizeFactor = 1.0;

  // Values with forms of their own.
  int AutoFitFactorMin = 75;
  int AutoFitFactorMax = 75;
  int DSVidRen = 0;
  int DefaultToolbarSize = 24;  // section "Toolbars\PlayerToolBar"
  CRect LastWindowRect;
  bool LastWindowRectStored = false;  // the profile held a usable LastWindowRect
  CString OSDFont;
  CString AudioRendererType;
  CString SnapshotPath;
  CStringA OpenTypeLangHint;  // narrow text, written wide
  SpeakerToChannelMatrix SpeakerToChannelMapping{};
  UINT ButtonLeft = 889;
  UINT ButtonLeftDblClick = 830;
  UINT ButtonRight = 949;
  MouseCommands ButtonMiddle{0, 0, 0, 0};
  MouseCommands ButtonX1{921, 0, 0, 0};
  MouseCommands ButtonX2{922, 0, 0, 0};
  MouseCommands WheelUp{907, 904, 0, 904};
  MouseCommands WheelDown{908, 903, 0, 903};
  MouseCommands WheelLeft{0, 0, 0, 0};
  MouseCommands WheelRight{0, 0, 0, 0};
  // Beside the two click commands; neither stored nor read here.
  bool bMouseLeftClickOpenRecent = false;
  bool bMouseEasyMove = true;

  // Pan-and-scan: the zoom is remembered only while the load found a valid one.
  bool bRememberZoomLevel = false;
  double dZoomX = 1.0;
  double dZoomY = 1.0;
  std::vector<CString> m_pnspresets;

  VideoRendererSettings m_rendererSettings;
  // Not stored: reset on every read of the renderer group.
  int iStereo3DMode = 0;
  double dSubtitleAnimationSpeed = 1.0;

  AutoChangeFullscreenMode autoChangeFSMode;
  std::vector<std::unique_ptr<FilterOverride>> m_filters;

  // Internal filter switches, in the order of the key tables.
  bool SrcFilters[kSourceFilterCount]{};
  bool TraFilters[kDecoderFilterCount]{};

  CMediaHistoryList m_mediaHistory{this};
  CMediaFormats m_Formats;
  CRecentFileAndURLList MRUDub{this, 0, L"Recent Dub List", L"Dub%d", 20, 30};

  // The command table and the accelerator table made from it.
  std::vector<wmcmd> wmcmds;
  HACCEL hAccel = nullptr;
  // The WinLIRC client ("UseWinLirc", "WinLircAddr"); no main window until
  // start-up gives it one.
  CWinLircClient WinLircClient{&wmcmds};

  // The stored digital TV channels, in list order.
  std::vector<DigitalChannel> m_DVBChannels;

  // Shaders: named presets and the current one.
  std::map<CString, ShaderPreset> m_Shaders;
  CString LastPreset;

  // Windows state read by ReadSystemThemeState.
  bool bWindows10DarkThemeActive = false;
  bool bWindows10AccentColorsEnabled = false;

  CComPtr<PlacidAudioRenderer::ISettings> m_pPlacidSettings;

 private:
  void LoadPlainValues();
  void SavePlainValues();
  void LoadMouse();
  void SaveMouse();
  void LoadAutoChangeFullScreenMode();
  void LoadPanScanPresets();
  void LoadShaders();
  void SaveShaders();
  void LoadDvb();
  void SaveDvb();
  void LoadInternalFilters();
  void SaveInternalFilters();
  void ApplyForcedValues();

  bool m_initialised = false;
  bool m_savingStopped = false;
};

#undef QMV_KIND_B
#undef QMV_KIND_I
#undef QMV_KIND_W
#undef QMV_KIND_S
