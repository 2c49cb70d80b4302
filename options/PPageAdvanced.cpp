/*
 * Fills a two-column list with the player's less common settings under bold headings and edits the
 * selected one through the controls that fit its kind. OnInitDialog creates a row object for each
 * setting; the list item carries only an id, and m_hiddenOptions maps that id to the object.
 * Selecting an item records it in m_lastSelectedItem and loads its editor, whose handlers change
 * the row object and end in FinishChange. Live settings get the edited values when OnApply runs,
 * which then trims the history, announces theme changes and calls the main window's hooks.
 */
#include "options/PPageAdvanced.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "app/VendrakeApp.h"
#include "online/SealedText.h"
#include "online/SubtitlesProvider.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "platform/base/utf.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPPageAdvanced, CQMVThemePPageBase)

BEGIN_MESSAGE_MAP(CPPageAdvanced, CQMVThemePPageBase)
ON_BN_CLICKED(IDC_ADV_DEFAULT, &CPPageAdvanced::OnBnClickedDefault)
ON_UPDATE_COMMAND_UI(IDC_ADV_DEFAULT, &CPPageAdvanced::OnUpdateDefault)
ON_NOTIFY(NM_DBLCLK, IDC_ADV_LIST, &CPPageAdvanced::OnNMDblclk)
ON_NOTIFY(NM_CUSTOMDRAW, IDC_ADV_LIST, &CPPageAdvanced::OnNMCustomdraw)
ON_NOTIFY(LVN_GETINFOTIPW, IDC_ADV_LIST, &CPPageAdvanced::OnLvnGetInfoTip)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_ADV_LIST, &CPPageAdvanced::OnLvnItemchanged)
ON_BN_CLICKED(IDC_ADV_TRUE, &CPPageAdvanced::OnBnClickedTrue)
ON_BN_CLICKED(IDC_ADV_FALSE, &CPPageAdvanced::OnBnClickedFalse)
ON_CBN_SELCHANGE(IDC_ADV_COMBO, &CPPageAdvanced::OnCbnSelchange)
ON_EN_CHANGE(IDC_ADV_EDIT, &CPPageAdvanced::OnEnChangeEdit)
END_MESSAGE_MAP()

namespace {

// Item data that marks a heading. It is stored through DWORD_PTR and compared after a cast back to
// int, so it survives as -1 in 64-bit builds too; no setting's id may have this value.
constexpr int kHeading = -1;

CString LoadText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

CString NumberText(int value) {
  CString text;
  text.Format(L"%d", value);
  return text;
}

// A whole signed decimal number and nothing else.
bool ParseInt(const CString& text, int& value) {
  // On failure the output value is left as it was, so callers may use it only after a true result.
  if (text.IsEmpty()) return false;
  wchar_t* end = nullptr;
  // wcstoll sets errno only when it fails and never clears it, so an older error would otherwise
  // look like an overflow of this number.
  errno = 0;
  // Parsing into long long leaves room to detect values too large for int: 3000000000 parses
  // without error here and is refused by the range test below. "12a" stops at the letter, so *end
  // is not 0, and text without digits is refused as well.
  const long long parsed = std::wcstoll(text.GetString(), &end, 10);
  if (errno != 0 || !end || *end != 0 || end == text.GetString()) return false;
  // wcstoll skips leading white space, so " 5" would pass the tests above; a trailing space has
  // already failed on *end.
  if (std::iswspace(static_cast<wint_t>(text[0]))) return false;
  if (parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

// Registers m_events as a sender of ThemeChanged, the event OnApply fires when one of the theme
// rows has changed.
CPPageAdvanced::CPPageAdvanced() : CQMVThemePPageBase(IDD_PPAGEADVANCED, IDD_PPAGEADVANCED) {
  GetAppEventRouter().RegisterSender(m_events, {QmvEvent::ThemeChanged});
}

// Only the controls are bound here. No setting's value travels through the data exchange, so the
// UpdateData calls in the handlers leave the row objects alone.
void CPPageAdvanced::DoDataExchange(CDataExchange* dx) {
  CQMVThemePPageBase::DoDataExchange(dx);
  DDX_Control(dx, IDC_ADV_LIST, m_list);
  DDX_Control(dx, IDC_ADV_COMBO, m_comboBox);
  DDX_Control(dx, IDC_ADV_SPIN, m_spinButton);
  DDX_Control(dx, IDC_ADV_EDIT, m_dynamicEdit);
}

// A textId of 0 gives the fixed heading "yt-dlp" instead of a resource string. Headings get no
// entry in m_hiddenOptions, and RowOfItem returns null for them, which is how the handlers tell
// them from settings.
void CPPageAdvanced::AddHeading(UINT textId) {
  const int item = m_list.InsertItem(m_list.GetItemCount(), textId ? LoadText(textId) : CString(L"yt-dlp"));
  m_list.SetItemData(item, static_cast<DWORD_PTR>(kHeading));
  m_list.SetRowBold(item, true);
}

// Gives the value the row object holds now, which can differ from the live setting until Apply.
// True and False use the captions read in OnInitDialog, so those must be loaded before the first
// row is added. A secret yields just the mask, or nothing when none is stored; a row of any other
// kind gives empty text.
CString CPPageAdvanced::ValueText(const SettingsBase& row) const {
  if (auto b = dynamic_cast<const SettingsBool*>(&row)) return b->GetValue() ? m_strTrue : m_strFalse;
  if (auto c = dynamic_cast<const SettingsCombo*>(&row)) {
    const int index = c->GetValue();
    // A stored index past the list (a hand-edited profile) shows as its number.
    return index >= 0 && index < static_cast<int>(c->GetList().size()) ? c->GetList()[static_cast<size_t>(index)]
                                                                       : NumberText(index);
  }
  if (auto i = dynamic_cast<const SettingsInt*>(&row)) return NumberText(i->GetValue());
  if (auto s = dynamic_cast<const SettingsCString*>(&row)) return s->GetValue();
  if (auto secret = dynamic_cast<const SettingsSecret*>(&row)) return secret->HasValue() ? kMaskedSecret : L"";
  return {};
}

// Appends the setting to the end of the list. The id must be unique: a second row with the same id
// would replace the first in the map, and both list items would then edit one object. The pointer
// is moved last because the lines before it still read the row.
void CPPageAdvanced::AddRow(int id, std::shared_ptr<SettingsBase> row) {
  const int item = m_list.InsertItem(m_list.GetItemCount(), row->GetName());
  m_list.SetItemText(item, 1, ValueText(*row));
  m_list.SetRowBold(item, !row->IsDefault());
  m_list.SetItemData(item, static_cast<DWORD_PTR>(id));
  m_hiddenOptions[id] = std::move(row);
}

// Adds the headings and rows in the order they appear in the list, since both are appended. Each
// row is tied to a field of s and later applied without arguments, so s has to outlive the rows.
// The small helpers reorder the arguments for the row classes' constructors.
void CPPageAdvanced::InitSettings(CAppSettings& s) {
  auto addBool = [&](int id, LPCWSTR name, bool& live, bool def, LPCWSTR tip) {
    AddRow(id, std::make_shared<SettingsBool>(name, tip, def, live));
  };
  auto addInt = [&](int id, LPCWSTR name, int& live, int def, int lo, int hi, LPCWSTR tip) {
    // A stored value outside the row's range is taken back to the default
    // at once, in the live settings too.
    if (live < lo || live > hi) live = def;
    AddRow(id, std::make_shared<SettingsInt>(name, tip, def, live, std::make_pair(lo, hi)));
  };
  // No default is passed for a choice; FitValueColumn takes the first entry, index 0, as the
  // default when it decides which texts are bold. A stored index is not checked against the list
  // here, and ValueText copes with one outside it.
  auto addCombo = [&](int id, LPCWSTR name, int& live, std::vector<CString> items, LPCWSTR tip) {
    AddRow(id, std::make_shared<SettingsCombo>(name, tip, live, std::move(items)));
  };
  // Text rows have an empty string as their default, so any text at all makes the row bold.
  auto addString = [&](int id, LPCWSTR name, CString& live, LPCWSTR tip) {
    AddRow(id, std::make_shared<SettingsCString>(name, tip, CString(), live));
  };
  const wchar_t* scoreTip =
      L"Threshold value for subtitles score which are going to be automatically downloaded. Higher values means that "
      L"more accurately matched subtitles will be loaded, lower values could result in incorrect subtitles being "
      L"loaded, but there is no one perfect value. Pick one that works best for you.";

  AddHeading(IDS_ADV_GROUP_UI);
  addBool(kFullscreenSeparateControls, L"FullscreenSeparateControls", s.FullscreenSeparateControls, true,
          L"Keep main window controls visible on current monitor when going fullscreen on another monitor.");
  addInt(kFullscreenDelay, L"FullscreenDelay", s.FullscreenDelay, 0, 0, 500,
         L"Delay before showing fullscreen video, to prevent visual glitches.");
  addInt(kOSDTransparency, L"OSDTransparency", s.OSDTransparency, 64, 0, 160, L"");
  addInt(kOSDBorder, L"OSDBorder", s.OSDBorder, 1, 0, 3, L"");
  addBool(kShowVolumePercentage, L"ShowVolumePercentage", s.ShowVolumePercentage, true,
          L"Show percentage value on volume slider (in modern theme)");
  addBool(kTimeOnSeekBarLeft, L"TimeOnSeekBarLeft", s.TimeOnSeekBarLeft, false,
          L"Show the time on the left side of the seekbar instead of the right side");
  addCombo(kStartupPreset, L"StartupPreset", s.StartupPreset,
           {L"Remember last", L"View Minimal", L"View Compact", L"View Normal", L"View Custom"},
           L"View preset to apply at startup");
  addBool(kAlwaysUseShortMenu, L"AlwaysUseShortMenu", s.AlwaysUseShortMenu, false,
          L"Player Menu shortcuts and right-click show compact menu -- even when main menu is hidden.");
  // Build 22000 is the first Windows 11. On older systems the row does not exist, so Apply leaves
  // the stored choice untouched and OnApply sees no change in it.
  if (ThemeWindowsVersionAtLeast(10, 0, 22000))
    addBool(kWin11NativeMenus, L"Win11NativeMenus", s.Win11NativeMenus, false,
            L"Use native Windows 11 menus instead of the modern theme's own menus. The menu bar stays themed.");
  addCombo(kModernThemeStyle, L"ModernThemeStyle", s.ModernThemeStyle,
           {L"Follow Windows version", L"Windows 10", L"Windows 11"},
           L"Which Windows version the modern theme's colors are based on.");
  addInt(kMouseLeftUpDelay, L"MouseLeftUpDelay", s.MouseLeftUpDelay, 0, 0, 1000,
         L"Maximum delay in milliseconds of mouse LeftUp event when clicking on the video.");
  addInt(kCoverArtSizeLimit, L"CoverArtSizeLimit", s.CoverArtSizeLimit, 600, 0, INT_MAX,
         L"Maximum size (NxNpx) of a cover-art loaded in the audio only mode.");
  addBool(kOpenRecordingPanelWhenOpeningDevice, L"OpenRecordingPanelWhenOpeningDevice",
          s.OpenRecordingPanelWhenOpeningDevice, true,
          L"Show the recording settings dialog automatically when opening a device.");
  addBool(kConfirmFileDelete, L"ConfirmFileDelete", s.ConfirmFileDelete, true,
          L"Show confirmation prompt before deleting file");

  AddHeading(IDS_ADV_GROUP_PLAYBACK);
  addBool(kLoopFolderOnPlayNextFile, L"LoopFolderOnPlayNextFile", s.LoopFolderOnPlayNextFile, false,
          L"Loop back to first file in folder after playing the last file.");
  addBool(kNextFileInFolderSortByDate, L"NextFileInFolderSortByDate", s.NextFileInFolderSortByDate, false,
          L"Sort files by creation time instead of file name when skipping to the next/previous file in a folder.");
  addBool(kLockNoPause, L"LockNoPause", s.LockNoPause, false, L"Do not pause playback when locking the screen.");
  addBool(kPreventDisplaySleep, L"PreventDisplaySleep", s.PreventDisplaySleep, true,
          L"Disable screen saver and monitor sleep mode during video playback.");
  // The lower bound is -1 because that value has a meaning of its own, apart from 0. The upper
  // bound of 1440 minutes is one day.
  addInt(kReloadAfterLongPause, L"ReloadAfterLongPause", s.ReloadAfterLongPause, 0, -1, 1440,
         L"Reload video file before resuming playback if it was paused for more than X minutes. Use 0 to disable "
         L"automatic file reload after pause. Use -1 to also disable reload after hibernate/sleep.");
  addBool(kAllowInaccurateFastseek, L"AllowInaccurateFastseek", s.AllowInaccurateFastseek, false,
          L"When enabled, fast seek (to keyframe) has a maximum inaccuracy of 20 seconds. When disabled, a smaller "
          L"inaccuracy is allowed when deciding between a fast and a normal seek. For example 30% of jump size.");
  addInt(kStillVideoDuration, L"StillVideoDuration", s.StillVideoDuration, 10, 0, 86400,
         L"Display duration in seconds for images rendered by \"Generate Still Video\" and \"QMV Image Source\" "
         L"filters. Use 0 for infinite.");
  addInt(kTimeRefreshInterval, L"TimeRefreshInterval", s.TimeRefreshInterval, 100, 40, 500,
         L"Refresh interval (in milliseconds) of time in status bar");
  addInt(kRedirectOpenToAppendThreshold, L"RedirectOpenToAppendThreshold", s.RedirectOpenToAppendThreshold, 1000, 250,
         5000,
         L"If a file is opened within this amount of milliseconds after a previous file, then it will be appended to "
         L"playlist instead of replacing that previous file. This redirection is required for properly handling "
         L"opening of a selection of files in Explorer. A too short threshold can result in only a part of your "
         L"selection being added to playlist.");
  addBool(kPauseWhileDraggingSeekbar, L"PauseWhileDraggingSeekbar", s.PauseWhileDraggingSeekbar, true,
          L"Pause playback while dragging the seekbar.");
  addBool(kBlockSubweave, L"BlockSubweave", s.BlockSubweave, true,
          L"Prevent external subtitle renderer to be loaded when internal is in use.");
  addBool(kBlockRDP, L"BlockRDP", s.BlockRDP, true, L"Block use of RDP Redirection Filter");
  addBool(kCaptureDeinterlace, L"CaptureDeinterlace", s.CaptureDeinterlace, false,
          L"Insert deinterlace filter (blend) in capture mode");
  addBool(kUseMediainfoLoadFileDuration, L"UseMediainfoLoadFileDuration", s.UseMediainfoLoadFileDuration, false,
          L"Load file duration when adding items to playlist (uses MediaInfo and results may vary)");

  AddHeading(IDS_ADV_GROUP_HISTORY);
  // Lowering this number takes effect on Apply: OnApply cuts the loaded history to it and prunes
  // the stored one, and 0 empties both.
  addInt(kRecentFilesNumber, L"RecentFilesNumber", s.RecentFilesNumber, 100, 0, 1000,
         L"Maximum number of files shown in the \"Recent files\" menu and for which the position is potentially "
         L"saved.");
  // OnApply reads the history again when this changes to a value above 0; a change to 0 needs no
  // such pass because it turns the age limit off.
  addInt(kHistoryMaxAgeDays, L"HistoryMaxAgeDays", s.HistoryMaxAgeDays, 365, 0, 10000,
         L"Automatically remove entries older than this number of days from the recent files history. Set to 0 to "
         L"disable age-based cleanup.");
  addInt(kRememberPosForLongerThan, L"RememberPosForLongerThan", s.RememberPosForLongerThan, 5, 0, INT_MAX,
         L"Remember file position only for files longer than N minutes.");
  addBool(kRememberPosForAudioFiles, L"RememberPosForAudioFiles", s.RememberPosForAudioFiles, true,
          L"Remember file position also for audio files.");
  addBool(kRememberExternalPlaylistPos, L"RememberExternalPlaylistPos", s.RememberExternalPlaylistPos, true,
          L"Remember playback position in local M3U and QMVPL playlist files.");
  addBool(kRememberTrackSelection, L"RememberTrackSelection", s.RememberTrackSelection, true,
          L"Remember the selected audio and subtitle track (when file history is enabled).");
  addBool(kUseTitleInRecentFileList, L"UseTitleInRecentFileList", s.UseTitleInRecentFileList, true,
          L"Use title in recent file list.");
  addBool(kHistoryInAppData, L"HistoryInAppData", s.HistoryInAppData, false,
          L"Store the history file and the saved playlist in %APPDATA%\\QMV-SENQ instead of the player folder, when "
          L"settings are stored in an INI file. This also happens automatically when the player folder is not "
          L"writable. Requires restart.");
  addString(kHistoryExcludeFilter, L"HistoryExcludeFilter", s.HistoryExcludeFilter,
            LoadText(IDS_ADV_HISTORY_EXCLUDE_TIP));

  AddHeading(IDS_ADV_GROUP_SUBTITLES);
  addInt(kSecondarySubVerPos, L"SecondarySubVerPos", s.SecondarySubVerPos, 8, 0, 95,
         L"Vertical position for secondary subtitle. Percentage offset from top.");
  addBool(kAddLanguageCodeWhenSaveSubtitles, L"AddLanguageCodeWhenSaveSubtitles", s.AddLanguageCodeWhenSaveSubtitles,
          false,
          L"When save the subtitles file, the language code (if available) text will be added to suggested file "
          L"name by default.");
  // The row's name and the field differ here: this one edits RenderSRTUsingLibass. The download
  // command line further down likewise edits YDLCommandLine.
  addBool(kUseLibassForSRT, L"UseLibassForSRT", s.RenderSRTUsingLibass, false,
          L"Use libass (instead of standard renderer) for SRT subtitles. NOT recommended.");
  addBool(kUseFreetype, L"UseFreetype", s.UseFreetype, false,
          L"Use FreeType for subtitle rendering.  Enables support for per-language glyphs.");
  addInt(kAutoDownloadScoreMovies, L"AutoDownloadScoreMovies", s.AutoDownloadScoreMovies, 22, 10, 30, scoreTip);
  addInt(kAutoDownloadScoreSeries, L"AutoDownloadScoreSeries", s.AutoDownloadScoreSeries, 24, 10, 30, scoreTip);

  AddHeading(IDS_ADV_GROUP_SCREENSHOTS);
  addBool(kSaveImagePosition, L"SaveImagePosition", s.SaveImagePosition, true, L"Include video position in filename");
  addBool(kSaveImageCurrentTime, L"SaveImageCurrentTime", s.SaveImageCurrentTime, false,
          L"Include current time in filename");
  addBool(kSnapshotSubtitles, L"SnapshotSubtitles", s.SnapshotSubtitles, true, L"Render subtitles onto screenshots");
  addBool(kSnapshotKeepVideoExtension, L"SnapshotKeepVideoExtension", s.SnapshotKeepVideoExtension, true,
          L"Keep video file extension as part of screenshot filenames (e.g., file.mkv.png)");

  AddHeading(0);
  addBool(kUseYDL, L"UseYDL", s.UseYDL, true,
          L"Process HTTP(s) URLs with Youtube-DL (if available). There is an internal whitelist/blacklist for URLs "
          L"that are always/never processed.");
  addInt(kYDLMaxHeight, L"YDLMaxHeight", s.YDLMaxHeight, 1440, 0, INT_MAX,
         L"Can be used to limit the video resolution that is chosen by Youtube-DL by the given height. Value 0 means "
         L"it will choose the highest resolution available.");
  addInt(kYDLVideoFormat, L"YDLVideoFormat", s.YDLVideoFormat, 0, 0, 8,
         L"Preferred video format for stream that is selected from Youtube-DL results.\n0: Automatic\n1: H.264 "
         L"30fps\n2: H.264 60fps\n3: VP9 30fps\n4: VP9 60fps\n5: VP9 Profile2 30fps\n6: VP9 Profile2 60fps\n7: AV1 "
         L"30fps\n8: AV1 60fps");
  addInt(kYDLAudioFormat, L"YDLAudioFormat", s.YDLAudioFormat, 0, 0, 2,
         L"Preferred audio format for stream that is selected from Youtube-DL results. Only applies if audio stream "
         L"is separate from video stream.\n0: Automatic\n1: AAC\n2: OPUS");
  addBool(kYDLAudioOnly, L"YDLAudioOnly", s.YDLAudioOnly, false,
          L"Instructs Youtube-DL to prefer an audio-only stream (if available)");
  addString(kYDLExePath, L"YDLExePath", s.YDLExePath,
            L"Full path of the yt-dlp (or youtube-dl) executable.\nJust the filename is enough in case it is located "
            L"in same folder as QMV-SENQ.\nLeave empty to use default filename: yt-dlp.exe");
  addString(kYDLCommandLineForDownloadOnly, L"YDLCommandLineForDownloadOnly", s.YDLCommandLine,
            L"Command line parameters for downloading (\"save a copy\") with yt-dlp.exe (or youtube-dl.exe)\n"
            L"Examples:\n-f best[height<=1080]\n-f bestvideo+bestaudio\n-o \"C:\\downloads\\%(title)s.%(ext)s\"");
  addString(kYDLSubsPreference, L"YDLSubsPreference", s.YDLSubsPreference,
            L"The language preference for loading subtitle streams extracted by Youtube-DL.\nIf empty, no subtitles "
            L"are loaded.\nUse ISO639-1 two letter language code(s).\nExample: en de es pl zh ja nl");
  addBool(kUseAutomaticCaptions, L"UseAutomaticCaptions", s.UseAutomaticCaptions, false,
          L"Use automatic generated captions from Youtube. Note: this can cause a small delay when loading the "
          L"stream.");
  // The online subtitle service's key, kept sealed for this user.
  AddRow(kOpenSubtitlesApiKey,
         std::make_shared<SettingsSecret>(
             L"OpenSubtitlesApiKey",
             L"The application key of the online subtitle service (opensubtitles.com). It is stored sealed for this "
             L"user and never shown; type a new one to replace it, Default forgets it.",
             s.OpenSubtitlesApiKey, [](const CString& key) {
               // The row is given its sealing step as a function, so each secret can be sealed in
               // its own way: this key is handed over as UTF-8, the web interface's secret below
               // as wide text. Both come back as text that fits the settings field.
               return CString(qmv::online::SealServiceKey(qmv::platform::WideToUtf8(key.GetString())).c_str());
             }));
  // The web interface's door for other computers, and what its file browser
  // may show.
  AddRow(kWebServerSecret,
         std::make_shared<SettingsSecret>(
             L"WebServerSecret",
             L"The secret other computers give (as the password, any user name) to use the web interface once it "
             L"is no longer limited to this computer; without one they are refused. It is stored sealed for this "
             L"user and never shown; type a new one to replace it, Default forgets it.",
             s.WebServerSecret,
             [](const CString& secret) { return CString(qmv::online::SealWebSecret(secret.GetString()).c_str()); }));
  addString(kWebBrowseRoots, L"WebBrowseRoots", s.WebBrowseRoots,
            L"The folders the web interface's file browser shows, separated by \";\"; nothing outside them is listed "
            L"or opened.\nIf empty, your Music and Videos folders.");

  AddHeading(IDS_ADV_GROUP_MISC);
  // The upper bound 31 is all five loggers together, 1+2+4+8+16. A value of 5, for example, turns
  // on General and yt-dlp processing.
  addInt(kDebugLogMask, L"DebugLogMask", s.DebugLogMask, 0, 0, 31,
         L"Enables logging to file (requires restart).\nThis option is for debugging purposes only and should not be "
         L"enabled during normal use!\nLogs are saved in folder: %appdata%\\QMV-SENQ\nValue to set is the sum of the "
         L"loggers that you want to enable:\n1: General\n2: Graph builder\n4: yt-dlp processing\n8: Subtitle "
         L"search\n16: DVB scanning");
}

// The order matters: the bold font must exist before the value column is measured, the columns
// before rows are added, the editor's rectangle must be taken before the spin button is attached,
// and the True and False captions read before InitSettings writes values into the list.
BOOL CPPageAdvanced::OnInitDialog() {
  CQMVThemePPageBase::OnInitDialog();
  // Copies the list's font and changes only the weight, so changed rows and headings match the
  // others in face and size.
  LOGFONTW font{};
  if (CFont* listFont = m_list.GetFont()) listFont->GetLogFont(&font);
  font.lfWeight = FW_BOLD;
  m_fontBold.CreateFontIndirect(&font);

  // Painting of the whole page stays off while the rows are added and measured. The Invalidate
  // after it is turned on again is needed because nothing drawn in between reached the screen.
  SetRedraw(FALSE);
  // SetExtendedStyle replaces the whole set of extended styles, so the present ones are read and
  // combined each time. Without LVS_EX_INFOTIP the list would not ask for the tooltips that
  // OnLvnGetInfoTip supplies.
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_INFOTIP);
  if (IsThemedDrawingOn()) {
    m_list.m_fullRowHighlight = true;
    m_list.SetExtendedStyle((m_list.GetExtendedStyle() & ~static_cast<DWORD>(LVS_EX_DOUBLEBUFFER)) |
                            LVS_EX_FULLROWSELECT);
  } else {
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
  }
  // Lets the list come back to this page for its custom colors, which GetCustomTextColors supplies
  // for the headings.
  m_list.m_custom = this;
  m_list.InsertColumn(0, LoadText(IDS_ADV_NAME));
  m_list.InsertColumn(1, LoadText(IDS_ADV_VALUE));
  // An empty column of no width. LVSCW_AUTOSIZE_USEHEADER stretches the last column over the rest
  // of the list, so this one keeps the value column from being last and lets it be sized by its
  // contents.
  m_list.InsertColumn(2, L"", LVCFMT_LEFT, 0);

  // The edit's full rectangle, in the page's client coordinates as MoveWindow needs them. It is
  // taken before SetBuddy, because an up-down control that aligns itself to its buddy narrows it.
  m_dynamicEdit.GetWindowRect(&m_editorRect);
  ScreenToClient(&m_editorRect);
  m_spinButton.SetBuddy(&m_dynamicEdit);
  HideEditors();
  // The captions of the two buttons double as the list's text for true and false, so the list
  // follows the language of the dialog.
  GetDlgItemText(IDC_ADV_TRUE, m_strTrue);
  GetDlgItemText(IDC_ADV_FALSE, m_strFalse);

  if (CAppSettings* settings = AfxGetAppSettings()) InitSettings(*settings);
  FitValueColumn();

  // Sized only now because the automatic width is measured from the rows already in the list.
  m_list.SetColumnWidth(0, LVSCW_AUTOSIZE_USEHEADER);
  m_list.SetColumnWidth(2, 0);
  SetRedraw(TRUE);
  Invalidate();
  return TRUE;
}

// Used at the start and whenever a heading is selected, when there is no value to edit.
void CPPageAdvanced::HideEditors() {
  for (int id : {IDC_ADV_EDIT, IDC_ADV_COMBO, IDC_ADV_TRUE, IDC_ADV_FALSE, IDC_ADV_DEFAULT, IDC_ADV_SPIN})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
}

// Makes the value column wide enough for what the rows can show later, so that editing a value
// does not cut it off. Each row is given its widest possible text for a moment, the list sizes the
// column, and the real texts go back. Needs the rows and m_fontBold in place.
void CPPageAdvanced::FitValueColumn() {
  m_list.SetRedraw(FALSE);
  struct Saved {
    int item;
    CString text;
    bool bold;
  };
  std::vector<Saved> saved;
  CClientDC dc(&m_list);
  CFont* listFont = m_list.GetFont();
  auto widthOf = [&](const CString& text, bool bold) {
    // Changed values are drawn bold and are wider, so they are measured with that font, or with
    // the list's own when the bold one could not be created. The old font must be selected back
    // before the DC is released.
    CFont* old = dc.SelectObject(bold && m_fontBold.GetSafeHandle() ? &m_fontBold : listFont);
    const int width = dc.GetTextExtent(text).cx;
    dc.SelectObject(old);
    return width;
  };
  for (int item = 0; item < m_list.GetItemCount(); ++item) {
    auto row = RowOfItem(item);
    if (!row) continue;
    saved.push_back({item, m_list.GetItemText(item, 1), !row->IsDefault()});
    std::vector<std::pair<CString, bool>> candidates;
    if (auto b = std::dynamic_pointer_cast<SettingsBool>(row)) {
      // The value that is not the default is the one drawn bold: with a default of true, "True" is
      // measured in the normal font and "False" in bold.
      candidates = {{m_strTrue, !b->GetDefault()}, {m_strFalse, b->GetDefault()}};
    } else if (auto c = std::dynamic_pointer_cast<SettingsCombo>(row)) {
      for (size_t i = 0; i < c->GetList().size(); ++i) candidates.push_back({c->GetList()[i], i != 0});
    } else if (auto n = std::dynamic_pointer_cast<SettingsInt>(row)) {
      // The two ends are enough, since no number between them has more characters than the longer
      // end. For 0 to 500 the column must hold a bold "500".
      candidates = {{NumberText(n->GetRange().first), n->GetRange().first != n->GetDefault()},
                    {NumberText(n->GetRange().second), n->GetRange().second != n->GetDefault()}};
    } else if (auto s = std::dynamic_pointer_cast<SettingsCString>(row)) {
      // Free text has no widest value, so only the present one counts; a longer one typed later
      // does not widen the column.
      candidates = {{s->GetValue(), !s->IsDefault()}};
    } else if (std::dynamic_pointer_cast<SettingsSecret>(row)) {
      candidates = {{kMaskedSecret, true}};
    }
    // Starting below zero lets even an empty text with a width of 0 be taken. On a tie the earlier
    // candidate stays.
    int best = -1;
    std::pair<CString, bool> widest;
    for (const auto& candidate : candidates) {
      const int width = widthOf(candidate.first, candidate.second);
      if (width > best) best = width, widest = candidate;
    }
    m_list.SetItemText(item, 1, widest.first);
    m_list.SetRowBold(item, widest.second);
  }
  m_list.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
  // The width is read while the widest texts are still in the list and set again as a fixed number
  // after the real ones are back.
  const int width = m_list.GetColumnWidth(1);
  for (const Saved& s : saved) {
    m_list.SetItemText(s.item, 1, s.text);
    m_list.SetRowBold(s.item, s.bold);
  }
  m_list.SetColumnWidth(1, width);
  m_list.SetRedraw(TRUE);
}

// Must run after the list has received its font for the new DPI, since the bold font is copied
// from it. The old bold font is deleted first because a CFont that still owns a handle cannot take
// another. Row height and column width then follow from the new fonts.
void CPPageAdvanced::RefreshAfterDpiChange() {
  m_fontBold.DeleteObject();
  LOGFONTW font{};
  if (CFont* listFont = m_list.GetFont()) listFont->GetLogFont(&font);
  font.lfWeight = FW_BOLD;
  m_fontBold.CreateFontIndirect(&font);
  m_list.RefreshRowHeight();
  FitValueColumn();
}

// Returns null for -1 and any other index outside the list, for headings, and for an id without a
// row. A dynamic_pointer_cast of null is null too, so the handlers can cast the result directly
// and test once.
std::shared_ptr<SettingsBase> CPPageAdvanced::RowOfItem(int item) const {
  if (item < 0 || item >= m_list.GetItemCount()) return nullptr;
  const int id = static_cast<int>(m_list.GetItemData(item));
  if (id == kHeading) return nullptr;
  auto found = m_hiddenOptions.find(id);
  return found == m_hiddenOptions.end() ? nullptr : found->second;
}

// Guards the editor handlers: the editors hold the value of m_lastSelectedItem, and a change
// counts only while the list's selection mark is on that same item. If row 5 was edited and the
// mark has moved to a heading at 0, m_lastSelectedItem is still 5 and the change is ignored. The
// mark is -1 when there is none.
bool CPPageAdvanced::EditedItemIsSelection() const {
  const int mark = static_cast<int>(::SendMessageW(m_list.m_hWnd, LVM_GETSELECTIONMARK, 0, 0));
  return mark >= 0 && mark == m_lastSelectedItem;
}

// The common end of every edit; the row object must already hold the new value, as the text and
// the bold state are both read from it. With markModified false the list is refreshed but the page
// is not marked as changed.
void CPPageAdvanced::FinishChange(int item, const SettingsBase& row, bool markModified) {
  m_list.SetItemText(item, 1, ValueText(row));
  m_list.SetRowBold(item, !row.IsDefault());
  UpdateData(FALSE);
  m_list.SendMessage(LVM_UPDATE, static_cast<WPARAM>(item), 0);
  if (markModified) SetModified();
}

// Both buttons are set, so one is always checked and the other not. CheckDlgButton sends no click
// notification, so this does not run OnBnClickedTrue or OnBnClickedFalse.
void CPPageAdvanced::SetBoolEditor(bool value) {
  CheckDlgButton(IDC_ADV_TRUE, value ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_ADV_FALSE, value ? BST_UNCHECKED : BST_CHECKED);
}

void CPPageAdvanced::OnLvnItemchanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* change = reinterpret_cast<NMLISTVIEW*>(header);
  // The list also sends this for the item that loses the selection and for changes of focus; only
  // an item that is now selected may load the editors.
  if (!(change->uChanged & LVIF_STATE) || !(change->uNewState & LVIS_SELECTED)) return;
  auto row = RowOfItem(change->iItem);
  // A heading leaves m_lastSelectedItem at the former row; EditedItemIsSelection then keeps late
  // editor messages from changing that row.
  if (!row) {
    HideEditors();
    return;
  }
  // Has to be set before the editors are filled: SetWindowText sends EN_CHANGE at once, and
  // OnEnChangeEdit looks up the row by this index.
  m_lastSelectedItem = change->iItem;
  GetDlgItem(IDC_ADV_DEFAULT)->ShowWindow(SW_SHOW);
  auto show = [this](int id, bool shown) { GetDlgItem(id)->ShowWindow(shown ? SW_SHOW : SW_HIDE); };
  if (auto b = std::dynamic_pointer_cast<SettingsBool>(row)) {
    show(IDC_ADV_EDIT, false), show(IDC_ADV_COMBO, false), show(IDC_ADV_SPIN, false);
    SetBoolEditor(b->GetValue());
    show(IDC_ADV_TRUE, true), show(IDC_ADV_FALSE, true);
  } else if (auto c = std::dynamic_pointer_cast<SettingsCombo>(row)) {
    show(IDC_ADV_EDIT, false), show(IDC_ADV_TRUE, false), show(IDC_ADV_FALSE, false), show(IDC_ADV_SPIN, false);
    m_comboBox.ResetContent();
    for (const CString& text : c->GetList()) m_comboBox.AddString(text);
    // An index outside the list leaves the combo box without a selection, while the list shows the
    // number. Setting the selection from code sends no CBN_SELCHANGE, so this does not count as an
    // edit.
    m_comboBox.SetCurSel(c->GetValue());
    show(IDC_ADV_COMBO, true);
  } else if (auto n = std::dynamic_pointer_cast<SettingsInt>(row)) {
    show(IDC_ADV_COMBO, false), show(IDC_ADV_TRUE, false), show(IDC_ADV_FALSE, false);
    m_dynamicEdit.m_freeText = false;
    m_dynamicEdit.m_minimum = n->GetRange().first;
    // A text or secret row shown earlier has detached the spin button. The edit first gets its
    // full rectangle back, because attaching an aligned up-down control narrows it again; without
    // this it would keep the wrong width.
    if (!m_spinButton.GetBuddy()) {
      m_dynamicEdit.MoveWindow(&m_editorRect);
      m_spinButton.SetBuddy(&m_dynamicEdit);
    }
    // The range goes before the position, since the control limits a position to its range. With 0
    // to 3 still set from OSDBorder, a value of 100 would turn into 3.
    m_spinButton.SetRange32(n->GetRange().first, n->GetRange().second);
    m_spinButton.SetPos32(n->GetValue());
    show(IDC_ADV_SPIN, true), show(IDC_ADV_EDIT, true);
  } else if (auto s = std::dynamic_pointer_cast<SettingsCString>(row)) {
    show(IDC_ADV_COMBO, false), show(IDC_ADV_TRUE, false), show(IDC_ADV_FALSE, false);
    // Takes away the Default button shown earlier for every kind of row; clearing the edit brings
    // a text row to its default as well.
    show(IDC_ADV_DEFAULT, false), show(IDC_ADV_SPIN, false);
    m_dynamicEdit.m_freeText = true;
    // This sends EN_CHANGE, but the text equals the row's value, so OnEnChangeEdit returns without
    // marking the page as changed.
    m_dynamicEdit.SetWindowText(s->GetValue());
    // Without a buddy the spin button no longer acts on the edit, and GetBuddy returning null
    // tells the number branch to attach it again.
    m_spinButton.SendMessage(UDM_SETBUDDY, 0, 0);
    show(IDC_ADV_EDIT, true);
  } else if (std::dynamic_pointer_cast<SettingsSecret>(row)) {
    // The stored secret is never put back into the edit: it starts empty,
    // and what is typed there is masked.
    show(IDC_ADV_COMBO, false), show(IDC_ADV_TRUE, false), show(IDC_ADV_FALSE, false), show(IDC_ADV_SPIN, false);
    m_dynamicEdit.m_freeText = true;
    m_spinButton.SendMessage(UDM_SETBUDDY, 0, 0);
    m_dynamicEdit.SetPasswordChar(L'*');
    m_dynamicEdit.SetWindowText(L"");
    show(IDC_ADV_EDIT, true);
    return;
  }
  // The edit is shared by numbers, text and secrets, so the masking left by a secret row is
  // removed here. The secret branch returns before this line to keep it.
  m_dynamicEdit.SetPasswordChar(0);
}

// A double click flips a true/false setting without going through the buttons. On the empty part
// of the list iItem is -1, and on headings and other kinds of rows the cast gives null, so nothing
// happens.
void CPPageAdvanced::OnNMDblclk(NMHDR* header, LRESULT* result) {
  *result = 0;
  const int item = reinterpret_cast<NMITEMACTIVATE*>(header)->iItem;
  auto b = std::dynamic_pointer_cast<SettingsBool>(RowOfItem(item));
  if (!b) return;
  b->SetValue(!b->GetValue());
  SetBoolEditor(b->GetValue());
  FinishChange(item, *b);
}

void CPPageAdvanced::OnBnClickedTrue() {
  if (!EditedItemIsSelection()) return;
  if (auto b = std::dynamic_pointer_cast<SettingsBool>(RowOfItem(m_lastSelectedItem))) {
    b->SetValue(true);
    FinishChange(m_lastSelectedItem, *b);
  }
}

void CPPageAdvanced::OnBnClickedFalse() {
  if (!EditedItemIsSelection()) return;
  if (auto b = std::dynamic_pointer_cast<SettingsBool>(RowOfItem(m_lastSelectedItem))) {
    b->SetValue(false);
    FinishChange(m_lastSelectedItem, *b);
  }
}

void CPPageAdvanced::OnCbnSelchange() {
  if (!EditedItemIsSelection()) return;
  auto c = std::dynamic_pointer_cast<SettingsCombo>(RowOfItem(m_lastSelectedItem));
  const int selected = m_comboBox.GetCurSel();
  // GetCurSel gives a negative value when nothing is selected, which must not be stored as an
  // index.
  if (!c || selected < 0) return;
  c->SetValue(selected);
  // The page is marked as changed only when the combo box is on screen, that is, when the choice
  // was made in it.
  FinishChange(m_lastSelectedItem, *c, m_comboBox.IsWindowVisible() != FALSE);
}

// Runs for typing and also for each SetWindowText in this page. The comparisons with the row's
// present value stop the page's own writes from being taken for edits.
void CPPageAdvanced::OnEnChangeEdit() {
  if (!EditedItemIsSelection()) return;
  UpdateData(TRUE);
  auto row = RowOfItem(m_lastSelectedItem);
  CString text;
  m_dynamicEdit.GetWindowText(text);
  if (std::dynamic_pointer_cast<SettingsCombo>(row)) return;
  if (auto n = std::dynamic_pointer_cast<SettingsInt>(row)) {
    int value = 0;
    // Text that is refused is replaced by the kept value, which runs this handler once more; that
    // second pass finds the value unchanged and returns. For a range of 40 to 500 holding 100,
    // "1000" goes back to "100". This ends only because the kept value is itself within the range,
    // which addInt ensures for the stored value.
    if (ParseInt(text, value) && value >= n->GetRange().first && value <= n->GetRange().second) {
      if (value == n->GetValue()) return;
      n->SetValue(value);
      FinishChange(m_lastSelectedItem, *n);
    } else {
      // Not a number of the row's range: the edit shows the value it keeps.
      m_dynamicEdit.SetWindowText(NumberText(n->GetValue()));
    }
  } else if (auto s = std::dynamic_pointer_cast<SettingsCString>(row)) {
    if (text == s->GetValue()) return;
    s->SetValue(text);
    FinishChange(m_lastSelectedItem, *s);
  } else if (auto secret = std::dynamic_pointer_cast<SettingsSecret>(row)) {
    // The text is handed over without a comparison, since the row does not give its secret back.
    // The list then shows the mask or nothing.
    secret->SetTyped(text);
    FinishChange(m_lastSelectedItem, *secret);
  }
}

// The row is reset before its editor is refilled, so the EN_CHANGE that SetWindowText sends for a
// number or a text finds the value already equal and stops there. FinishChange then updates the
// list once for every kind of row.
void CPPageAdvanced::OnBnClickedDefault() {
  if (!EditedItemIsSelection()) return;
  UpdateData(TRUE);
  auto row = RowOfItem(m_lastSelectedItem);
  if (!row) return;
  row->ResetDefault();
  if (auto b = std::dynamic_pointer_cast<SettingsBool>(row)) {
    SetBoolEditor(b->GetValue());
  } else if (auto c = std::dynamic_pointer_cast<SettingsCombo>(row)) {
    m_comboBox.SetCurSel(c->GetValue());
  } else if (auto n = std::dynamic_pointer_cast<SettingsInt>(row)) {
    m_dynamicEdit.SetWindowText(NumberText(n->GetValue()));
  } else if (auto s = std::dynamic_pointer_cast<SettingsCString>(row)) {
    m_dynamicEdit.SetWindowText(s->GetValue());
  } else if (std::dynamic_pointer_cast<SettingsSecret>(row)) {
    m_dynamicEdit.SetWindowText(L"");
  }
  FinishChange(m_lastSelectedItem, *row);
}

// Default is available only while the edited row is the selected one and its value differs from
// the default.
void CPPageAdvanced::OnUpdateDefault(CCmdUI* ui) {
  auto row = EditedItemIsSelection() ? RowOfItem(m_lastSelectedItem) : nullptr;
  ui->Enable(row && !row->IsDefault());
}

void CPPageAdvanced::OnLvnGetInfoTip(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
  auto row = RowOfItem(tip->iItem);
  if (!row || !tip->pszText || tip->cchTextMax <= 0) return;
  // The buffer belongs to the list and holds cchTextMax characters. wcsncpy writes no terminator
  // when the tip fills it, so one place is kept free and set to 0: with room for 80, at most 79
  // characters are copied and longer tips are cut.
  wcsncpy(tip->pszText, row->GetToolTip().GetString(), static_cast<size_t>(tip->cchTextMax) - 1);
  tip->pszText[tip->cchTextMax - 1] = 0;
}

// Colors are written for headings only. For other items the arguments stay as they came, and
// OnNMCustomdraw relies on that to see whether a color was given.
void CPPageAdvanced::GetCustomTextColors(int item, int, COLORREF& text, COLORREF& background, bool&) {
  if (item < 0 || item >= m_list.GetItemCount() || static_cast<int>(m_list.GetItemData(item)) != kHeading) return;
  if (IsThemedDrawingOn()) {
    text = ThemeColors.Text;
    background = ThemeColors.PropertySheetBackground;
  } else {
    text = ::GetSysColor(COLOR_BTNTEXT);
    background = ::GetSysColor(COLOR_BTNFACE);
  }
}

// Draws headings and changed rows for the unthemed list; with themed drawing on it leaves at once.
// The item stage arrives only because the first stage asks for it, and CDRF_NEWFONT tells the list
// that another font was selected into the DC.
void CPPageAdvanced::OnNMCustomdraw(NMHDR* header, LRESULT* result) {
  *result = CDRF_DODEFAULT;
  if (IsThemedDrawingOn()) return;
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
    *result = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
  } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
    const int item = static_cast<int>(draw->nmcd.dwItemSpec);
    if (static_cast<int>(draw->nmcd.lItemlParam) == kHeading) {
      bool selectionToo = false;
      // All bits set is no RGB color, whose top byte is 0, so it can stand for "not filled in"
      // when compared below.
      COLORREF text = static_cast<COLORREF>(-1), background = static_cast<COLORREF>(-1);
      GetCustomTextColors(item, 0, text, background, selectionToo);
      if (text != static_cast<COLORREF>(-1)) {
        draw->clrText = text;
        draw->clrTextBk = background;
        // Without the selected state the list paints the heading in the colors just set instead of
        // the highlight.
        draw->nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED);
      }
      ::SelectObject(draw->nmcd.hdc, m_fontBold.GetSafeHandle());
      *result = CDRF_NEWFONT;
    } else if (auto row = RowOfItem(item); row && !row->IsDefault()) {
      ::SelectObject(draw->nmcd.hdc, m_fontBold.GetSafeHandle());
      *result = CDRF_NEWFONT;
    }
  }
}

// Writes the edited values to the live settings and then brings everything that depends on them up
// to date. Without settings only the base class's part runs.
BOOL CPPageAdvanced::OnApply() {
  CAppSettings* settings = AfxGetAppSettings();
  if (settings) {
    // The old values must be read before the rows are applied, as the settings are overwritten in
    // place and the changes could not be detected afterwards.
    const int oldMaxAge = settings->HistoryMaxAgeDays;
    const int oldStyle = settings->ModernThemeStyle;
    const bool oldNativeMenus = settings->Win11NativeMenus;
    for (int item = 0; item < m_list.GetItemCount(); ++item)
      if (auto row = RowOfItem(item)) row->Apply();

    CMediaHistoryList& history = settings->m_mediaHistory;
    {
      // Held while the entries, the limit and the counter change together, so other users of the
      // lock do not see them half updated. The inner block releases it before ReadMediaHistory is
      // called.
      std::lock_guard lock(history.Lock());
      // A negative number cast to size_t would become an enormous limit, so it is raised to 0
      // first.
      const size_t limit = static_cast<size_t>(std::max(settings->RecentFilesNumber, 0));
      history.maxSize = limit;
      // Entries are cut from the end of the list, and the stored histories are pruned to the same
      // number. With 60 entries and a new limit of 20 the first 20 stay. The counter moves only
      // when something was really dropped.
      if (history.entries.size() > limit) {
        history.entries.resize(limit);
        settings->PruneMediaHistory(limit);
        settings->PrunePlaylistHistory(limit);
        ++history.changeCounter;
      }
      history.entries.shrink_to_fit();
      // With a limit of 0 no entry is left for the current key to refer to.
      if (limit == 0) history.currentKey.Empty();
    }
    // Needed only when an age limit is now in force and differs from the one before; 0 means no
    // limit.
    if (settings->HistoryMaxAgeDays != oldMaxAge && settings->HistoryMaxAgeDays > 0) history.ReadMediaHistory();
    if (settings->ModernThemeStyle != oldStyle || settings->Win11NativeMenus != oldNativeMenus)
      m_events.Fire(QmvEvent::ThemeChanged);
    // The rows of the controls' hiding and of the time display reach the
    // main window at once.
    const OptionsFrameHooks& frame = GetOptionsFrameHooks();
    // Any of these hooks may be empty, so each is tested before the call. They run after the rows
    // are applied, so the main window reads the new values.
    if (frame.updateControlState) frame.updateControlState(6);
    if (frame.updatePositionTimer) frame.updatePositionTimer();
    if (frame.refreshBars) frame.refreshBars();
    // The web interface's secret and folders count from its next request.
    if (frame.refreshWebServer) frame.refreshWebServer();
  }
  return CQMVThemePPageBase::OnApply();
}
