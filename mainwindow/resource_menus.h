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
constexpr UINT ID_FILE_PROPERTIES = 814;
constexpr UINT ID_VIEW_OPTIONS = 815;
constexpr UINT ID_FILE_OPENQUICK = 969;  // "&Quick Open File..."
constexpr UINT ID_FILE_REOPEN = 976;
constexpr UINT ID_FILE_OPENDIRECTORY = 33208;
constexpr UINT ID_FILE_OPENDISC = 32774;  // "O&pen Disc": hangs its run-time popup
constexpr UINT ID_RECENT_FILES = 33281;   // "Recent &Files": hangs its run-time popup
constexpr UINT ID_FILE_OPEN_LOCATION = 20066;

// View menu.
constexpr UINT ID_VIEW_ZOOM_50 = 832;
constexpr UINT ID_VIEW_ZOOM_100 = 833;
constexpr UINT ID_VIEW_ZOOM_200 = 834;
constexpr UINT ID_VIEW_ZOOM_AUTOFIT = 968;
constexpr UINT ID_VIEW_VF_HALF = 835;  // first item of "Video &Frame"
constexpr UINT ID_VIEW_VF_ZOOM2 = 842;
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

// Navigate menu.
constexpr UINT ID_NAVIGATE_GOTO = 893;  // "&Go To..."
constexpr UINT ID_FAVORITES = 936;      // "F&avorites": hangs its run-time popup

// Context menus.
constexpr UINT ID_MENU_PLAYER_SHORT = 949;  // "Player Menu"
constexpr UINT ID_MENU_PLAYER_LONG = 950;   // "Player Menu (full)"
constexpr UINT ID_MENU_FILTERS = 951;       // "Filters Menu"
constexpr UINT ID_RECOVERY_RETRY = 57280;   // "Retry with Quor-Tessaroute"
