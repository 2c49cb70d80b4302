/*
 * Builds the suggested name of a snapshot or thumbnail sheet, and fits the path picked in the
 * dialog to the chosen image format. A name grows in a set order: a base text, a suffix for the
 * playback mode with an optional position, replacement of characters a file name cannot hold, then
 * the time and the extension. The functions work only from their arguments and keep no state
 * between calls.
 */
#include "mainwindow/SnapshotNames.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "mainwindow/DropHandling.h"
#include "mainwindow/SaveCopy.h"
#include "platform/text/SmallText.h"

namespace mainwindow {

namespace {

using qmv::text::Lower;

}  // namespace

std::wstring SanitizeFileName(std::wstring name) {
  for (wchar_t& c : name) {
    // std::wcschr also finds the closing null of its string, so without the second test a null
    // character inside the name would become '_'.
    if (std::wcschr(L"\t\n\r\"*/:<>?\\|", c) && c != 0) c = L'_';
  }
  return name;
}

std::wstring SnapshotPositionText(int playbackMode, int64_t position, int64_t duration) {
  if (playbackMode != kPlaybackFile && playbackMode != kPlaybackDvd) return L"";
  const int64_t seconds = position / 10000000;
  const auto hours = static_cast<unsigned>(seconds / 3600);
  const auto minutes = static_cast<unsigned>(seconds / 60 % 60);
  const auto secs = static_cast<unsigned>(seconds % 60);
  const auto ms = static_cast<unsigned>(position / 10000 - seconds * 1000);
  const bool longMedia = hours != 0 || duration / 10000000 / 3600 != 0;
  wchar_t text[64];
  if (longMedia) {
    std::swprintf(text, 64, L"%02u.%02u.%02u.%03u", hours, minutes, secs, ms);
  } else {
    std::swprintf(text, 64, L"%02u.%02u.%03u", minutes, secs, ms);
  }
  return text;
}

std::wstring MakeSnapshotFileName(const SnapshotNameInputs& in, bool thumbnails) {
  std::wstring base = in.displayName;
  bool strip = !in.keepVideoExtension;
  if (IsPlaylistFile(in.displayName) && in.entryHasFiles) {
    base = in.entryLabel;
    // A label or title may hold a dot that starts no extension, so nothing is cut from it.
    strip = false;
  } else if (strip && IsUrl(in.entryFile) && !in.mediaTitle.empty()) {
    base = in.mediaTitle;
    strip = false;
  }
  if (strip) {
    const size_t dot = base.rfind(L'.');
    if (dot != std::wstring::npos) base.resize(dot);
  }
  // Without a seekable range there is no position worth naming; the time of
  // the save tells snapshots of a live stream apart.
  const bool position = in.seekBarEnabled && in.saveImagePosition;
  const bool dateTime = in.seekBarEnabled ? in.saveImageCurrentTime : true;

  std::wstring stem;
  bool timed = dateTime;
  switch (in.playbackMode) {
    case kPlaybackFile:
      if (thumbnails) {
        stem = base + L"_thumbs";
        timed = false;
      } else {
        stem = base + L"_snapshot";
        if (position) stem += L"_" + SnapshotPositionText(in.playbackMode, in.position, in.duration);
      }
      break;
    case kPlaybackDvd:
      stem = L"dvd_snapshot";
      if (position) stem += L"_" + SnapshotPositionText(in.playbackMode, in.position, in.duration);
      break;
    case kPlaybackDigitalTv:
      stem = in.channelName + L"_snapshot";
      break;
    default:
      stem = L"snapshot";
      break;
  }
  if (thumbnails) timed = false;
  // Cleaned before the time and extension are added; the time pattern brings in only digits, dots
  // and '_'.
  stem = SanitizeFileName(stem);
  if (timed) {
    wchar_t time[128];
    if (std::wcsftime(time, 128, L"%Y.%m.%d_%H.%M.%S", &in.localTime) == 0) time[0] = 0;
    return stem + L"_[" + time + L"]" + in.snapshotExt;
  }
  return stem + in.snapshotExt;
}

std::wstring SnapshotPathForFormat(const std::wstring& path, const std::wstring& snapshotExt) {
  const size_t slash = path.find_last_of(L"\\/");
  size_t dot = path.rfind(L'.');
  // A dot before the last slash belongs to a folder: C:\a.b\shot has no extension and becomes
  // C:\a.b\shot.jpg.
  if (dot != std::wstring::npos && slash != std::wstring::npos && dot < slash) dot = std::wstring::npos;
  const std::wstring ext = dot == std::wstring::npos ? L"" : Lower(path.substr(dot));
  if (ext == snapshotExt) return path;
  const std::wstring stem = dot == std::wstring::npos ? path : path.substr(0, dot);
  if (ext == L".bmp" || ext == L".jpg" || ext == L".png") return stem + snapshotExt;
  return stem + ext + snapshotExt;
}

}  // namespace mainwindow
