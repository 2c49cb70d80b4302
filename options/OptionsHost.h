// What the options pages ask of the running main window when they apply:
// the main window fills these in while it lives; a page calls only what is
// set, so the pages work (and are tested) without it.
#pragma once

#include <functional>

#include "platform/text/atlstr.h"

class CPlayerToolBar;

namespace qmv::online {
class SubtitleProviderList;
}

struct OptionsFrameHooks {
  // Shows or removes the notification-area icon.
  std::function<void(bool shown)> showTrayIcon;
  // Refreshes a group of the main window's controls (0: the volume step
  // of the tool bar, 2: art view and media title, 4: window title, 6:
  // auto-hidden controls).
  std::function<void(int code)> updateControlState;
  // Sets the main window's volume control (which applies it) and balance.
  std::function<void(int volume)> setVolume;
  std::function<void(int balance)> setBalance;
  // Shows the text on the on-screen display for the time (ms) in the font
  // (size in points, face name), as the OSD shows a message.
  std::function<void(const CString& text, int milliseconds, int size, const CString& face)> showOsdMessage;
  // Lays out the status bar again and refreshes the seek bar's time text and
  // picture after what they show changed.
  std::function<void()> refreshBars;
  // Has the position timer take the period the settings and what shows ask
  // for now (TimeRefreshInterval changed).
  std::function<void()> updatePositionTimer;
  // The seek preview's width (percent of the screen) the main window keeps.
  std::function<void(int percent)> setSeekPreviewSize;
  // Creates the task bar's thumbnail buttons (true) or refreshes them (false).
  std::function<void(bool create)> thumbnailToolbar;
  // Applies the subtitle placement and aspect settings to the playing
  // subtitles and repaints the video (without forcing a new frame).
  std::function<void()> reapplySubtitleLayout;
  // Gives the playing subtitles the settings' default style again and
  // repaints the video (without forcing a new frame).
  std::function<void()> reapplySubtitleStyles;
  // Lays the main window out again (the tool bar's size or images changed).
  std::function<void()> recalcLayout;
  // Has the tool bar place its controls again (its alignment changed).
  std::function<void()> arrangeToolbar;
  // Turns the closed captions of the open graph's Line 21 decoder on or off.
  std::function<void(bool on)> setClosedCaptions;
  // The main window's online subtitle providers (null without them).
  std::function<qmv::online::SubtitleProviderList*()> subtitleProviders;
  // The main window's tool bar (null without one).
  std::function<CPlayerToolBar*()> toolBar;
  // Runs the custom view preset again when it is the one in force.
  std::function<void()> reapplyCustomViewPreset;
  // Gives the playing media's audio switcher the boost (percent) at once.
  std::function<void(int percent)> setAudioBoost;
  // Starts the web server from the settings when it is to run and none runs
  // (a running one first when `restart`), or stops it.
  std::function<void(bool run, bool restart)> applyWebServer;
  // Gives a running web server the settings it reads at each request (its
  // secret, its folders); starts none.
  std::function<void()> refreshWebServer;
};

OptionsFrameHooks& GetOptionsFrameHooks();

// Ends the options sheet that ShowOptions runs now as its Cancel button does,
// and what it would open again after it: its opener is closing. False when
// no sheet is up.
bool CancelOptionsSheet();
