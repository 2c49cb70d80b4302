// The file-kind predicates of the main window and the decisions of a drop:
// the drag-over answer, which dropped names load as subtitles, and which
// Blu-ray disc folder a dropped or opened path stands for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

// The extension of a path's file name, dot included; empty without one.
std::wstring PathExtension(const std::wstring& path);

bool IsImageExtension(const std::wstring& ext);
bool IsImageFile(const std::wstring& path);
// Playlist extensions match whatever their case: "LIST.M3U" is a playlist.
bool IsPlaylistExtension(const std::wstring& ext);
bool IsPlaylistFile(const std::wstring& path);
// Exact, lower-case: callers lower-case the extension first.
bool IsSubtitleExtension(const std::wstring& ext);

// The drag-over answer: 1 over the playlist panel, 0 over another window,
// else 7, or 17 (append) while Ctrl is held.
constexpr unsigned kDropAppend = 0x10;
unsigned DragOverEffect(bool overPlaylistPanel, bool overFrame, unsigned keyState);

// How a drop splits into subtitles loaded onto the playing media and the
// names that go to the playlist.
enum class SubtitleTarget { kNone, kInternal, kOutsideFilter };
struct DropPlan {
  std::vector<std::wstring> subtitlesToLoad;  // in order
  std::vector<std::wstring> media;            // the names left for the playlist
  bool subtitlesOnly = true;
};
DropPlan PlanDrop(const std::vector<std::wstring>& names, SubtitleTarget target);

// The text the status bar shows after a drop of subtitles only.
std::wstring SubtitleDropStatus(const std::wstring& lastName, bool anyLoaded);

// A Blu-ray candidate: a folder, a folder holding "BDMV", or a ".bdmv" file,
// normalised to the disc folder (with a trailing backslash). A folder named
// BDMV is dropped only as the last component, so a disc kept below another
// folder of that name keeps its path.
struct BlurayCandidate {
  std::wstring discFolder;
  bool bdmvFile = false;
};
std::optional<BlurayCandidate> FindBlurayCandidate(const std::wstring& path,
                                                   const std::function<bool(const std::wstring&)>& isDirectory);

// The playlist entry of a recognised disc: the main playlist when an internal
// MPEG splitter can read it, else the disc's index; none when a ".bdmv" file
// is better opened by the caller.
std::optional<std::wstring> BlurayEntry(const BlurayCandidate& disc, bool internalMpegSplitter,
                                        const std::wstring& mainPlaylist);

}  // namespace mainwindow
