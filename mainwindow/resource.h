// Command identifiers of the main window's menus, tool bar and keys.
#pragma once

#include "mainwindow/resource_menus.h"
#include "platform/base/types.h"

constexpr UINT ID_FILE_CLOSEMEDIA = 803;       // "&Close"
constexpr UINT ID_FILE_CLOSE_AND_RESTORE = 804;
constexpr UINT ID_FILE_EXIT = 816;             // "E&xit"
constexpr UINT ID_VIEW_FULLSCREEN = 830;
constexpr UINT ID_PLAY_PLAY = 887;
constexpr UINT ID_PLAY_PAUSE = 888;
constexpr UINT ID_PLAY_PLAYPAUSE = 889;
constexpr UINT ID_PLAY_STOP = 890;
constexpr UINT ID_NAVIGATE_SKIPFORWARDFILE = 920;  // next file
constexpr UINT ID_NAVIGATE_SKIPBACK = 921;         // "Previous"
constexpr UINT ID_NAVIGATE_SKIPFORWARD = 922;      // "Next"
constexpr UINT ID_STATUS_TEXT_PANE = 12026;    // the status bar's text pane
constexpr UINT ID_PLAYER_MATRIX = 5037;        // the tool bar's Matrix button
constexpr UINT ID_VIEW_LYRICS_PANEL = 33470;   // "&Lyrics panel"
constexpr UINT ID_FILE_LOAD_LYRICS = 33471;    // "Load l&yrics..."
constexpr UINT ID_FILE_RELOAD_LYRICS = 33472;  // "Reload local lyrics"
constexpr UINT ID_VIEW_EQUALIZER = 33473;      // "&Equalizer..."

// Texts of the open pipeline's string table.
constexpr UINT IDS_AG_OUT_OF_MEMORY = 33081;
constexpr UINT IDS_MAINFRM_80 = 33084;  // "Failed to create the filter graph object"
constexpr UINT IDS_MAINFRM_81 = 33085;  // "Invalid argument"
constexpr UINT IDS_MAINFRM_82 = 33091;  // "Cannot render the file"
constexpr UINT IDS_AG_ABORTED = 33109;  // "Aborted"
constexpr UINT IDS_CLOSED = 14164;      // "Closed"
constexpr UINT IDS_MAINFRM_INTERFACES = 41373;  // "Failed to query the needed interfaces for playback"
constexpr UINT IDS_MAINFRM_NOTIFY = 41374;      // "Could not set target window for graph notification"
