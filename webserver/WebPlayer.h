// What the web server needs of the player. The main window implements it: the
// server thread never touches the window's fields or its graph's interfaces,
// it asks for a snapshot that the window makes on its own thread and hands
// changes to that thread through its message queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/types.h"

struct WebTrack {
  std::wstring name;
  unsigned id = 0;
};

struct WebTrackList {
  int active = -1;
  std::vector<WebTrack> tracks;
};

struct WebPlaylistEntry {
  std::wstring label;
  int64_t duration = 0;  // 100-ns units, 0 when unknown
};

struct WebCommandName {
  unsigned id = 0;
  std::wstring name;
};

// The player's state as one copy, made on the UI thread.
struct WebPlayerState {
  bool loaded = false;
  int mediaState = -1;  // -1 nothing loaded, 0 stopped, 1 paused, 2 running
  std::wstring stateText;
  int64_t position = 0;  // 100-ns units
  int64_t duration = 0;
  int volume = 0;
  bool muted = false;
  double rate = 1.0;
  std::wstring title;            // the main window's caption
  std::wstring displayName;      // what the player calls the current media
  std::wstring currentFile;      // first file name of the playlist's current entry
  int64_t sourceLength = 0;      // length the source reports, 0 when unknown
  std::wstring version;
  std::wstring audioTrackName;
  std::wstring subtitleTrackName;
  WebTrackList audio;
  WebTrackList subtitles;
  std::vector<WebPlaylistEntry> playlist;
  int playlistActive = -1;
  int playbackKind = 0;  // 4: digital TV
};

// One decoded video frame as a packed DIB: a BITMAPINFOHEADER and the rows.
struct WebVideoFrame {
  std::vector<BYTE> dib;
};

class IWebPlayer {
 public:
  virtual ~IWebPlayer() = default;
  // Made on the UI thread; every value is a copy.
  virtual WebPlayerState Snapshot() = 0;
  // Runs a command on the UI thread and waits for it (at most 5000 ms).
  virtual void SendCommand(UINT id) = 0;
  // Queues a command without waiting (the exit command).
  virtual void PostCommand(UINT id) = 0;
  virtual void SeekTo(int64_t position) = 0;
  virtual void SetVolume(int level) = 0;
  // Makes a playlist entry current and queues its open; false when out of range.
  virtual bool PlayPlaylistEntry(int index) = 0;
  // The command line of a second start of the player (file names and switches).
  virtual void HandOver(const std::vector<std::wstring>& arguments) = 0;
  virtual bool GetVideoFrame(WebVideoFrame& frame) = 0;
  // The type text the player shows for a file (its media-format category or
  // the registered description); empty when it knows none.
  virtual std::wstring FileTypeDescription(const std::wstring& path) = 0;
  virtual std::vector<WebCommandName> Commands() = 0;
  // Digital TV: the channel list as JSON, and a jump to a channel by its
  // prefix number (false when no channel has it).
  virtual std::string DvbChannelsJson() = 0;
  virtual bool HasDvbChannel(int prefixNumber) = 0;
};
