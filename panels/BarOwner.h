// What the bars along the bottom of the main window ask of it: the options
// they draw by, the playback services a seek needs, and the state of the
// window they sit in. The main window answers; tests answer with a stand-in.
#pragma once

#include "panels/BarLayout.h"
#include "platform/base/types.h"
#include "platform/dshow/reftime.h"
#include "platform/text/atlstr.h"

class CWnd;
struct IFilterGraph;

// The tool bar's settings, read at every use.
struct ToolBarOptions {
  int volume = 100;             // "Volume", 0..100
  bool mute = false;            // "Mute"
  int volumeStep = 5;           // "VolumeStep"
  bool loop = false;            // "Loop"
  bool shuffle = false;         // "ShufflePlaylistItems"
  int defaultToolbarSize = 24;  // base size of the button images
  int alignment = 0;            // "ToolbarAlignment": 0 left, 1 centre, 2 right
  int toolbarType = 0;          // "ToolbarType": 0 built-in images
  int actions[4] = {};          // "ToolbarAction1".."4": left-click commands of the custom buttons
  int rightActions[4] = {};     // "ToolbarRightAction1".."4"
};

// The time display options the status bar's click and menu switch.
enum class TimeDisplayOption { RemainingTime, HighPrecision, ShowPercentage };

class IBarOwner {
 public:
  virtual ~IBarOwner() = default;

  // The window the bars belong to (seeks and window moves are posted to it).
  virtual CWnd* BarMainWindow() = 0;
  virtual BarOptions BarSettings() const = 0;
  // The main window's DPI (x and y) that the bars scale by.
  virtual int BarDpiX() const = 0;
  virtual int BarDpiY() const = 0;

  virtual bool IsFullScreenMode() const = 0;
  virtual bool IsMainWindowMaximized() const = 0;
  // The graph is running (a drag may pause it).
  virtual bool IsGraphRunning() = 0;
  virtual void PauseForSeekDrag() = 0;
  virtual void ResumeAfterSeekDrag() = 0;
  // The duration of what is loaded, 0 when nothing is.
  virtual REFERENCE_TIME LoadedDuration() const = 0;
  // The key frame nearest to `position` between `low` and `high`; false
  // when none is known.
  virtual bool FindKeyFrame(REFERENCE_TIME position, REFERENCE_TIME low, REFERENCE_TIME high,
                            REFERENCE_TIME* keyFrame) = 0;
  // The A and B marks of the repeat, when the current media shows them.
  virtual bool GetABMarks(bool* aSet, REFERENCE_TIME* a, bool* bSet, REFERENCE_TIME* b) const = 0;
  // The status bar's time text, which the seek bar may show at its end.
  virtual CString StatusTimeText() const = 0;
  // Switches a time display option and lets every time display redraw.
  virtual void ToggleTimeDisplay(TimeDisplayOption option) = 0;
  // The view refresh after the seek bar lost its drag to no window.
  virtual void RefreshViewAfterDrag() = 0;

  // The tool bar's settings and what it writes back.
  virtual ToolBarOptions ToolBarSettings() const = 0;
  virtual void SetMuteSetting(bool mute) = 0;
  virtual void SetVolumeSetting(int volume) = 0;
  // The user's image set was not found: the built-in one from now on.
  virtual void ResetToolbarImageSet() = 0;
  // Media is loaded and its entry may take or leave the matrix route.
  virtual bool CanSwitchMatrixRoute() const = 0;
  virtual void SetMatrixModeForCurrentItem(int mode) = 0;
  virtual bool IsPlaylistVisible() const = 0;
  // How the open media counts its position: the seek bar's tool tip shows
  // times or frames by it.
  virtual bars::TimeFormatKind SeekTimeFormat() const { return bars::TimeFormatKind::Media; }
  // The name the key-binding table gives a command; empty when it has none.
  virtual CString ToolBarCommandName(UINT command) const {
    (void)command;
    return CString();
  }
  // The graph of the open media with a reference for the caller, or null
  // when none is open (the second player's Dialogue Boost reaches its filters).
  virtual IFilterGraph* AcquireGraph() { return nullptr; }
  // The bar is the lowest one shown along the main window's bottom.
  virtual bool IsLowestBottomBar(const CWnd* bar) const {
    (void)bar;
    return false;
  }
};
