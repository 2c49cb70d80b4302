// Command identifiers of the main window's menus and the keys bound to them.
// The menu scripts (MainFrmMenus.rc) carry the same numbers.
#pragma once

#include "platform/base/types.h"

// Menu resources.
constexpr UINT IDR_MAINFRAME = 128;  // the menu bar
constexpr UINT IDR_POPUP = 130;      // the short context menu
constexpr UINT IDR_POPUPMAIN = 133;  // the whole menu tree as one popup

// File menu.
constexpr UINT ID_FILE_OPENMEDIA = 800;  // "&Open File/URL..."
constexpr UINT ID_FILE_SAVE_COPY = 805;
constexpr UINT ID_FILE_SAVE_IMAGE = 806;
constexpr UINT ID_FILE_SAVE_THUMBNAILS = 808;
constexpr UINT ID_FILE_LOAD_SUBTITLE = 809;
constexpr UINT ID_FILE_SAVE_SUBTITLE = 810;
constexpr UINT ID_FILE_SUBTITLES_DOWNLOAD = 812;  // "&Download Subtitles..."
constexpr UINT ID_FILE_PROPERTIES = 814;
constexpr UINT ID_VIEW_OPTIONS = 815;
constexpr UINT ID_FILE_OPENQUICK = 969;  // "&Quick Open File..."
constexpr UINT ID_FILE_REOPEN = 976;
constexpr UINT ID_FILE_OPENDIRECTORY = 33208;
constexpr UINT ID_FILE_OPENDISC = 32774;  // "O&pen Disc": hangs its run-time popup
constexpr UINT ID_RECENT_FILES = 33281;   // "Recent &Files": hangs its run-time popup
constexpr UINT ID_RECENT_FILES_CLEAR = 33282;  // "&Clear list"
constexpr UINT ID_RECENT_FILES_SHOW = 33285;   // "&Show history..."
constexpr UINT ID_RECENT_FILE_START = 34000;   // history entry k is 34000 + k
constexpr UINT ID_RECENT_FILE_END = 34999;
constexpr UINT ID_FILE_OPEN_LOCATION = 20066;

// View menu.
constexpr UINT ID_VIEW_ZOOM_50 = 832;
constexpr UINT ID_VIEW_ZOOM_100 = 833;
constexpr UINT ID_VIEW_ZOOM_200 = 834;
constexpr UINT ID_VIEW_ZOOM_AUTOFIT = 968;
constexpr UINT ID_VIEW_VF_HALF = 835;  // first item of "Video &Frame"
constexpr UINT ID_VIEW_VF_ZOOM2 = 842;
constexpr UINT ID_PANSCAN_MOVEUPLEFT = 872;  // Video Frame Up/Left; then Up/Right, Down/Left, Down/Right
constexpr UINT ID_PANSCAN_MOVEUPRIGHT = 873;
constexpr UINT ID_PANSCAN_MOVEDOWNLEFT = 874;
constexpr UINT ID_PANSCAN_MOVEDOWNRIGHT = 875;
constexpr UINT ID_PANSCAN_ROTATEXP = 877;  // Video Frame Rotate X+; 878-882 the other rotations
constexpr UINT ID_PANSCAN_ROTATEYP = 879;
constexpr UINT ID_PANSCAN_ROTATEZM = 882;
constexpr UINT ID_PANSCAN_ROTATEZ = 997;          // the next quarter turn clockwise
constexpr UINT ID_PANSCAN_ROTATEZ_STEP = 1000;    // Rotate Z+ (2 degrees)
constexpr UINT ID_PANNSCAN_PRESETS_START = 4100;  // pan-and-scan preset i is 4100 + i
constexpr UINT ID_PANNSCAN_PRESETS_END = 4199;
constexpr UINT ID_VIEW_VF_SWITCHZOOM = 813;
constexpr UINT ID_VIEW_VF_SWITCHZOOM_CYCLE = 843;  // "Video Frame Switch Zoom"
constexpr UINT ID_VIEW_VF_COMPMONDESKARDIFF = 845;
constexpr UINT ID_ASPECTRATIO_START = 850;  // first item of "&Aspect Ratio"
constexpr UINT ID_ASPECTRATIO_SAR = 856;    // "Assume &square pixels (SAR)"
constexpr UINT ID_ASPECTRATIO_NEXT = 859;
constexpr UINT ID_VIEW_INCSIZE = 862;
constexpr UINT ID_VIEW_CAPTIONMENU = 817;      // "Caption&&Menu"
constexpr UINT ID_VIEW_PRESETS_MINIMAL = 827;  // "&Minimal"
constexpr UINT ID_VIEW_PRESETS_COMPACT = 828;  // "&Compact"
constexpr UINT ID_VIEW_PRESETS_NORMAL = 829;   // "&Normal"
constexpr UINT ID_VIEW_PRESETS_CUSTOM = 33463; // "C&ustom"
constexpr UINT ID_VIEW_FULLSCREEN_SECONDARY = 831;  // full screen without a display-mode change
constexpr UINT ID_ONTOP_DEFAULT = 883;
constexpr UINT ID_ONTOP_ALWAYS = 884;
constexpr UINT ID_ONTOP_WHILEPLAYING = 885;
constexpr UINT ID_ONTOP_WHILEPLAYINGVIDEO = 886;

// Play menu.
constexpr UINT ID_PLAY_FRAMESTEP = 891;         // "Fra&me Step"
constexpr UINT ID_PLAY_FRAMESTEP_BACK = 892;
constexpr UINT ID_PLAY_SEEKKEYBACKWARD = 897;
constexpr UINT ID_PLAY_SEEKKEYFORWARD = 898;
constexpr UINT ID_PLAY_SEEKBACKWARDSMALL = 899;
constexpr UINT ID_PLAY_SEEKFORWARDSMALL = 900;
constexpr UINT ID_PLAY_SEEKBACKWARDMED = 901;
constexpr UINT ID_PLAY_SEEKFORWARDMED = 902;
constexpr UINT ID_PLAY_SEEKBACKWARDLARGE = 903;
constexpr UINT ID_PLAY_SEEKFORWARDLARGE = 904;
constexpr UINT ID_PLAY_AUDIODELAY_PLUS = 905;
constexpr UINT ID_PLAY_AUDIODELAY_MINUS = 906;
constexpr UINT ID_PLAY_SEEKBEGIN = 996;
constexpr UINT ID_PLAY_DECRATE = 894;              // "&Decrease Rate"
constexpr UINT ID_PLAY_INCRATE = 895;              // "&Increase Rate"
constexpr UINT ID_PLAY_RESETRATE = 896;            // "R&eset Rate"
constexpr UINT ID_PLAY_PLAYBACKRATE_START = 5000;  // rate presets 5001-5028
constexpr UINT ID_PLAY_PLAYBACKRATE_END = 5029;
constexpr UINT ID_PLAY_PLAYBACKRATE_FIRST = 5001;  // first item of "&Playback Rate"
constexpr UINT ID_FILTERS = 977;                   // "&Filters": hangs its run-time popup
constexpr UINT ID_AUDIOS = 978;                    // "&Audio Track"
constexpr UINT ID_SUBTITLES = 979;                 // "Su&btitle Track"
constexpr UINT ID_VIDEO_STREAMS = 980;             // "Vide&o Track" / "Video Ang&le"
constexpr UINT ID_SUBTITLES_SECONDARY = 981;       // "Secondary Subtitle Track"
constexpr UINT ID_FILE_LOAD_SECONDARY_SUBTITLE = 982;  // "Load Subtitles..." of the secondary track

// Items of the run-time track and filter popups: the offset in a range is
// the index of the thing in the list the popup was built from.
constexpr UINT ID_FILTERS_COPY_LIST = 1999;           // "&Copy filters list to clipboard"
constexpr UINT ID_FILTERS_PROPERTIES_FIRST = 2000;    // property pages of filters and pins
constexpr UINT ID_FILTERS_PROPERTIES_LAST = 2099;
constexpr UINT ID_FILTERS_STREAMS_FIRST = 2100;       // streams of the filters' selectors
constexpr UINT ID_FILTERS_STREAMS_LAST = 2199;
constexpr UINT ID_AUDIO_SUBITEM_FIRST = 2200;
constexpr UINT ID_AUDIO_SUBITEM_LAST = 2299;
constexpr UINT ID_SUBTITLES_SUBITEM_FIRST = 2300;
constexpr UINT ID_SUBTITLES_SUBITEM_LAST = 2399;
constexpr UINT ID_SECONDARY_SUBTITLE_OFF = 2500;  // "Disabled"; 2501 + k the k-th candidate
constexpr UINT ID_SECONDARY_SUBTITLE_LAST = 2599;
// The keyboard's track commands (no menu items).
constexpr UINT ID_BOSS = 944;
constexpr UINT ID_STREAM_AUDIO_NEXT = 952;
constexpr UINT ID_STREAM_AUDIO_PREV = 953;
constexpr UINT ID_STREAM_SUB_NEXT = 954;
constexpr UINT ID_STREAM_SUB_PREV = 955;
constexpr UINT ID_STREAM_SUB_ONOFF = 956;
constexpr UINT ID_SUBTITLES_AUTOCOPY = 958;
// Volume, the audio switcher and the colour controls.
constexpr UINT ID_VOLUME_UP = 907;
constexpr UINT ID_VOLUME_DOWN = 908;
constexpr UINT ID_VOLUME_MUTE = 909;
constexpr UINT ID_VOLUME_BOOST_INC = 970;
constexpr UINT ID_VOLUME_BOOST_DEC = 971;
constexpr UINT ID_VOLUME_BOOST_MIN = 972;
constexpr UINT ID_VOLUME_BOOST_MAX = 973;
constexpr UINT ID_COLOR_BRIGHTNESS_INC = 984;  // .. 991 in up/down pairs
constexpr UINT ID_COLOR_RESET = 992;
constexpr UINT ID_CUSTOM_CHANNEL_MAPPING = 993;
constexpr UINT ID_NORMALIZE = 994;
constexpr UINT ID_REGAIN_VOLUME = 995;
// The View menu's remaining switches.
constexpr UINT ID_PLAYLIST_TOGGLE_SHUFFLE = 5030;
constexpr UINT ID_VIEW_ZOOM_AUTOFIT_LARGER = 4900;
constexpr UINT ID_VIEW_SYNCHRONIZEVIDEO = 33408;
constexpr UINT ID_VIEW_SYNCHRONIZEDISPLAY = 33409;
constexpr UINT ID_VIEW_SYNCHRONIZENEAREST = 33410;
constexpr UINT ID_VIEW_D3DFULLSCREEN = 32779;
constexpr UINT ID_VIDEO_STREAMS_SUBITEM_FIRST = 2400;
constexpr UINT ID_VIDEO_STREAMS_SUBITEM_LAST = 2499;

// Navigate menu.
constexpr UINT ID_NAVIGATE_GOTO = 893;  // "&Go To..."
constexpr UINT ID_NAVIGATE_SKIPBACKFILE = 919;  // "Previous File"
constexpr UINT ID_TUNER_SCAN = 974;  // "Tuner scan": the digital TV channel scan
// The disc's menus: title, root, subpicture, audio, angle and chapter, in
// the order of their menu ids (command id - 921).
constexpr UINT ID_NAVIGATE_TITLEMENU = 923;
constexpr UINT ID_NAVIGATE_CHAPTERMENU = 928;
// The disc menu's buttons: left, right, up, down, activate, back, leave.
constexpr UINT ID_NAVIGATE_MENU_LEFT = 929;
constexpr UINT ID_NAVIGATE_MENU_RIGHT = 930;
constexpr UINT ID_NAVIGATE_MENU_UP = 931;
constexpr UINT ID_NAVIGATE_MENU_DOWN = 932;
constexpr UINT ID_NAVIGATE_MENU_ACTIVATE = 933;
constexpr UINT ID_NAVIGATE_MENU_BACK = 934;
constexpr UINT ID_NAVIGATE_MENU_LEAVE = 935;
// Items of the navigation popups inserted after "&Go To...": chapters, then
// playlist entries, from one running id.
constexpr UINT ID_NAVIGATE_SUBITEM_START = 4300;
constexpr UINT ID_NAVIGATE_PLAYLIST_LAST = 4427;
constexpr UINT ID_NAVIGATE_SUBITEM_END = 4899;
// Repeat.
constexpr UINT ID_PLAY_REPEAT_FOREVER = 33449;        // "F&orever"
constexpr UINT ID_PLAY_REPEAT_ONEFILE = 33450;        // "&File"
constexpr UINT ID_PLAY_REPEAT_WHOLEPLAYLIST = 33451;  // "&Playlist"
// One-shot after-playback choices.
constexpr UINT ID_AFTERPLAYBACK_EXIT = 912;
constexpr UINT ID_AFTERPLAYBACK_STANDBY = 913;
constexpr UINT ID_AFTERPLAYBACK_HIBERNATE = 914;
constexpr UINT ID_AFTERPLAYBACK_SHUTDOWN = 915;
constexpr UINT ID_AFTERPLAYBACK_LOGOFF = 916;
constexpr UINT ID_AFTERPLAYBACK_LOCK = 917;
constexpr UINT ID_AFTERPLAYBACK_MONITOROFF = 918;
constexpr UINT ID_AFTERPLAYBACK_PLAYNEXT = 947;
constexpr UINT ID_AFTERPLAYBACK_DONOTHING = 948;
constexpr UINT ID_FAVORITES = 936;      // "F&avorites": hangs its run-time popup
constexpr UINT ID_FAVORITES_ORGANIZE = 937;   // "Organize Favorites..."
constexpr UINT ID_FAVORITES_ADD = 938;        // "&Add to Favorites..."
constexpr UINT ID_FAVORITES_QUICKADD = 975;   // "Quick add favorite" (a key binding only)
constexpr UINT ID_FAVORITES_FILE_START = 2800;  // file favourite n is 2800 + n
constexpr UINT ID_FAVORITES_FILE_END = 3799;
constexpr UINT ID_FAVORITES_DVD_START = 3800;   // DVD favourite n is 3800 + n
constexpr UINT ID_FAVORITES_DEVICE_START = 3900;
constexpr UINT ID_FAVORITES_DEVICE_END = 3999;

// Context menus.
constexpr UINT ID_MENU_PLAYER_SHORT = 949;  // "Player Menu"
constexpr UINT ID_MENU_PLAYER_LONG = 950;   // "Player Menu (full)"
constexpr UINT ID_MENU_FILTERS = 951;       // "Filters Menu"
constexpr UINT ID_RECOVERY_RETRY = 57280;   // "Retry with Quor-Tessaroute"
// The stored shader presets in name order.
constexpr UINT ID_SHADERS_PRESET_NEXT = 57382;  // "Next Shader Preset"
constexpr UINT ID_SHADERS_PRESET_PREV = 57384;  // "Prev Shader Preset"
constexpr UINT ID_VIEW_ZOOM_SUB = 33456;  // "Zoom Window -"
constexpr UINT ID_VIEW_ZOOM_ADD = 33457;  // "Zoom Window +"

// Help menu: web pages opened in the desktop's browser.
constexpr UINT ID_HELP_HOMEPAGE = 939;      // "&Home Page"
constexpr UINT ID_HELP_REPORT_ISSUE = 940;  // no menu item: the tracker's page for a new report
constexpr UINT ID_HELP_KNOWN_ISSUES = 942;  // no menu item: the tracker's list of known problems
