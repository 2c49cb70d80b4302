// The names of snapshots and thumbnail sheets, and the file name a snapshot
// saved from the dialog ends with.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace mainwindow {

// Playback modes of the frame, as the snapshot names tell them apart.
constexpr int kPlaybackFile = 1;
constexpr int kPlaybackDvd = 2;
constexpr int kPlaybackDigitalTv = 4;

struct SnapshotNameInputs {
  std::wstring displayName;         // the current media's display name
  bool keepVideoExtension = false;  // SnapshotKeepVideoExtension
  std::wstring entryLabel;          // the playlist's current entry
  bool entryHasFiles = false;
  std::wstring entryFile;      // its file name, or page URL for stream pages
  std::wstring mediaTitle;     // the metadata title, when any
  bool seekBarEnabled = true;  // the media has a seekable range
  bool saveImagePosition = true;
  bool saveImageCurrentTime = false;
  int playbackMode = kPlaybackFile;
  std::wstring channelName;  // digital TV
  int64_t position = 0;      // 100-ns units
  int64_t duration = 0;
  std::wstring snapshotExt = L".jpg";
  std::tm localTime{};
};

// '_' for tab, line feed, carriage return and " * / : < > ? \ |.
std::wstring SanitizeFileName(std::wstring name);
// "hh.mm.ss.mmm" when the position or the duration reaches an hour, else
// "mm.ss.mmm"; empty outside files and DVDs.
std::wstring SnapshotPositionText(int playbackMode, int64_t position, int64_t duration);
// The file name (without folder) of a snapshot or, with `thumbnails`, of a
// thumbnail sheet.
std::wstring MakeSnapshotFileName(const SnapshotNameInputs& in, bool thumbnails);

// The path the dialog's choice is saved as: its extension follows the chosen
// format, an unknown one kept (lower-cased) before the format's.
std::wstring SnapshotPathForFormat(const std::wstring& path, const std::wstring& snapshotExt);

}  // namespace mainwindow
