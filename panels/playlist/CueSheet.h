// CUE sheets, read two ways with two grammars that deliberately differ: as a
// playlist (one entry per distinct FILE, case-sensitive keywords at the start
// of a line) and as an album (one record per audio track, keywords in any
// case, strict limits that refuse a broken or hostile sheet whole).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "panels/playlist/Playlist.h"
#include "platform/text/atlstr.h"

struct CueAlbumTrack {
  int fileIndex = 0;    // FILE block, counted from 0
  int trackNumber = 0;  // 1 to 9999
  int64_t start = 0;    // INDEX 01 in 100-ns units
  CString label;        // title (or "Track N") and " - " performer
};

// Blanks, line ends and U+FEFF off both ends, then one pair of outer quotes.
CString TrimCueValue(const CString& text);

// mm:ss:ff with ff frames of 1/75 s below 75, milliseconds from 75 to 999;
// only blanks may follow. False leaves `start` as it was.
bool ParseCueTime(const CString& text, int64_t& start);

// The album's tracks in sheet order; empty for a sheet it refuses.
std::vector<CueAlbumTrack> ReadCueAlbumTracks(const CString& text);

// The number before the full stop that starts an album-track label ("07.
// Song" gives 7); 0 when there is none, it is 0 or it exceeds 9999.
int ParseLeadingTrackNumber(const CString& text);

// The playlist reader's FILE line; false for data files and broken lines.
bool ParseCueFileLine(const CString& line, CString& fileName);

// The whole text of a local sheet for the album reader, each line ended by a
// line feed; empty when it cannot be read or grows beyond 1,048,576 characters.
CString ReadCueSheetText(const CString& path);

// The playlist entries of a sheet (local path or URL), labelled and numbered,
// with `cover` as their cover when it is not empty. `coverFor` finds a cover
// for the sheet's path (may be empty). False when the sheet cannot be read.
bool ReadCueSheetEntries(const CString& path, std::vector<CPlaylistItem>& entries,
                         const std::function<CString(const CString& sheetPath)>& coverFor = {});

// The track of `fileIndex` whose start is the latest not after `position`
// (a negative position counts as 0; on equal starts the later record); 0 when
// there is none.
int FindCueTrackAt(const std::vector<CueAlbumTrack>& tracks, int fileIndex, int64_t position);
