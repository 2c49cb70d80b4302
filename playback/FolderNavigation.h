// The media files of a folder as next/previous file steps through them.
#pragma once

#include <map>
#include <set>

#include "platform/base/types.h"
#include "platform/shell/shlwapi.h"
#include "platform/text/atlstr.h"

namespace playback {

// Full paths in the shell's natural order: case ignored, digits as numbers
// ("track2" before "Track10").
struct NaturalPathLess {
  bool operator()(const CStringW& a, const CStringW& b) const { return ::StrCmpLogicalW(a, b) < 0; }
};
using FolderFileSet = std::set<CStringW, NaturalPathLess>;

// Playlist files are never stepped onto; pictures step only to pictures.
bool IsPlaylistFileExtension(const CStringW& lowerExtension);
bool IsImageFileExtension(const CStringW& lowerExtension);

// Adds the candidates matching `searchPattern` (folder + "*.*", or a
// specific extension) to `files`, with their creation times when asked: media
// files the format table knows (only pictures when `referenceExtension`, the
// current entry's, is a picture's), and files of exactly the pattern's own
// extension. False when the pattern names no folder.
bool CollectFolderMediaFiles(const CStringW& searchPattern, FolderFileSet& files, bool recursive,
                             std::map<CStringW, ULONGLONG>* creationTimes, const CStringW& referenceExtension);

}  // namespace playback
