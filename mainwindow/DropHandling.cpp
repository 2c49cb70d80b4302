/*
 * Decides from path strings what dropped files are and what to do with them. PlanDrop sorts a drop
 * into media and subtitles, and SubtitleDropStatus words the outcome of the loading. For discs,
 * FindBlurayCandidate yields a folder that BlurayEntry turns into the path to open. The functions
 * share no state, and whether a folder exists is asked only through the caller's function.
 */
#include "mainwindow/DropHandling.h"

#include <algorithm>
#include <array>
#include <cwctype>

#include "platform/text/SmallText.h"

namespace mainwindow {

namespace {

using qmv::text::Lower;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The comparison is exact and the lists are in lower case with the dot, so callers must bring the
// value into that form.
template <size_t N>
bool Among(const std::wstring& value, const std::array<const wchar_t*, N>& list) {
  return std::any_of(list.begin(), list.end(), [&](const wchar_t* item) { return value == item; });
}

}  // namespace

std::wstring PathExtension(const std::wstring& path) {
  // Searching from the end finds the last dot and stops at a separator, so "a.b\file" has no
  // extension and "x.tar.gz" gives ".gz".
  for (size_t i = path.size(); i > 0; --i) {
    const wchar_t c = path[i - 1];
    if (IsSeparator(c)) break;
    if (c == L'.') return path.substr(i - 1);
  }
  return L"";
}

bool IsImageExtension(const std::wstring& ext) {
  static constexpr std::array<const wchar_t*, 11> kImages{L".jpg", L".jpeg", L".png",  L".gif",  L".bmp", L".tiff",
                                                          L".jpe", L".tga",  L".heic", L".avif", L".webp"};
  return Among(Lower(ext), kImages);
}

bool IsImageFile(const std::wstring& path) { return !path.empty() && IsImageExtension(PathExtension(path)); }

bool IsPlaylistExtension(const std::wstring& ext) {
  static constexpr std::array<const wchar_t*, 6> kPlaylists{L".m3u", L".m3u8", L".qmvpl", L".pls", L".cue", L".asx"};
  return Among(Lower(ext), kPlaylists);
}

bool IsPlaylistFile(const std::wstring& path) { return IsPlaylistExtension(PathExtension(path)); }

// Unlike the image and playlist checks this one does not lower its argument: ".SRT" is not found.
// PlanDrop lowers it first.
bool IsSubtitleExtension(const std::wstring& ext) {
  static constexpr std::array<const wchar_t*, 14> kSubtitles{L".srt",    L".ssa", L".ass", L".idx", L".sub",
                                                             L".webvtt", L".vtt", L".sup", L".smi", L".psb",
                                                             L".usf",    L".xss", L".rt",  L".txt"};
  return Among(ext, kSubtitles);
}

unsigned DragOverEffect(bool overPlaylistPanel, bool overFrame, unsigned keyState) {
  constexpr unsigned kCtrl = 8;
  // The playlist panel is asked first, so over it the Ctrl key makes no difference.
  if (overPlaylistPanel) return 1;
  if (!overFrame) return 0;
  return (keyState & kCtrl) ? (1 | kDropAppend) : 7;
}

// With the internal target, a.srt, b.mkv, c.srt loads a.srt, plays b.mkv and ignores c.srt. With
// the outside filter, a.srt, b.srt loads only b.srt. Under another target subtitles are neither
// loaded nor added to the media.
DropPlan PlanDrop(const std::vector<std::wstring>& names, SubtitleTarget target) {
  DropPlan plan;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::wstring& name = names[i];
    if (!IsSubtitleExtension(Lower(PathExtension(name)))) {
      plan.media.push_back(name);
      plan.subtitlesOnly = false;
      continue;
    }
    // Subtitles load only while the drop has held nothing else; the outside
    // filter takes one file, the last of an all-subtitle drop.
    if (!plan.subtitlesOnly) continue;
    if (target == SubtitleTarget::kInternal) {
      plan.subtitlesToLoad.push_back(name);
    } else if (target == SubtitleTarget::kOutsideFilter && i + 1 == names.size()) {
      plan.subtitlesToLoad.push_back(name);
    }
  }
  return plan;
}

std::wstring SubtitleDropStatus(const std::wstring& lastName, bool anyLoaded) {
  if (!anyLoaded) return L"Failed to load subtitle file";
  size_t cut = lastName.find_last_of(L"\\/");
  const std::wstring file = cut == std::wstring::npos ? lastName : lastName.substr(cut + 1);
  return file + L" loaded successfully";
}

namespace {

// Drops a last path component named BDMV (any case), keeping the separator
// before it; anything else stays as it is.
std::wstring WithoutLastBdmv(std::wstring folder) {
  while (!folder.empty() && IsSeparator(folder.back())) folder.pop_back();
  const size_t cut = folder.find_last_of(L"\\/");
  const std::wstring last = cut == std::wstring::npos ? folder : folder.substr(cut + 1);
  // A bare "BDMV" has no parent to fall back to and is kept. "D:\Film\bdmv\" becomes "D:\Film\";
  // either way the result ends in a separator, which BlurayEntry relies on.
  if (cut != std::wstring::npos && Lower(last) == L"bdmv") {
    folder.resize(cut + 1);
  } else {
    folder += L'\\';
  }
  return folder;
}

}  // namespace

std::optional<BlurayCandidate> FindBlurayCandidate(const std::wstring& path,
                                                   const std::function<bool(const std::wstring&)>& isDirectory) {
  if (path.empty()) return std::nullopt;
  // A .bdmv file is accepted by its name alone, without asking isDirectory.
  const bool bdmvFile = Lower(PathExtension(path)) == L".bdmv";
  std::wstring trimmed = path;
  while (trimmed.size() > 1 && IsSeparator(trimmed.back())) trimmed.pop_back();
  // The path counts if it is a folder as given or without its trailing separators, or if it holds
  // a BDMV folder.
  if (!bdmvFile && !isDirectory(path) && !isDirectory(trimmed) && !isDirectory(trimmed + L"\\BDMV")) {
    return std::nullopt;
  }
  BlurayCandidate disc;
  disc.bdmvFile = bdmvFile;
  if (bdmvFile) {
    const size_t cut = path.find_last_of(L"\\/");
    disc.discFolder = WithoutLastBdmv(cut == std::wstring::npos ? std::wstring() : path.substr(0, cut));
  } else {
    disc.discFolder = WithoutLastBdmv(path);
  }
  return disc;
}

std::optional<std::wstring> BlurayEntry(const BlurayCandidate& disc, bool internalMpegSplitter,
                                        const std::wstring& mainPlaylist) {
  // The internal splitter comes first, even for a .bdmv file, and gets the playlist as passed in.
  // Otherwise such a file gives nothing, and the folder "D:\Film\" gives
  // "D:\Film\BDMV\index.bdmv".
  if (internalMpegSplitter) return mainPlaylist;
  if (disc.bdmvFile) return std::nullopt;
  return disc.discFolder + L"BDMV\\index.bdmv";
}

}  // namespace mainwindow
