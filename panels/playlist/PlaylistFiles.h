// Playlist files: the player's own format (".qmvpl"), the formats Save As
// exports (PLS, M3U, ASX), and the path joining the list readers share.
#pragma once

#include "panels/playlist/Playlist.h"
#include "platform/text/atlstr.h"

// Joins a location read from an M3U list or a CUE sheet to the list's base,
// which ends with its separator. Drive paths, UNC paths and URLs stay as they
// are; under a URL base every other name becomes part of that URL.
CString CombinePlaylistPath(const CString& base, const CString& name, bool baseIsUrl);

// A name from an own-format list made absolute against the list's folder;
// drive and UNC paths stay as they are.
CString MakeFullPlaylistPath(const CString& folder, const CString& name);

// Appends the entries of an own-format list (local path or URL) to the
// playlist, ordered by their entry numbers. True when at least one entry
// number was met with a known key, even if no entry could be kept. A list
// fetched from the network names only network addresses: local and share
// paths in it are dropped.
bool ReadQmvplPlaylist(CPlaylist& playlist, const CString& path);

// Whether every entry's paths lie below the target's folder, so that the
// list can name them relative to it.
bool CanSaveRelativePaths(const CPlaylist& playlist, const CString& path);

// Writes the whole playlist in the own format with the given text encoding
// (0 ASCII, 1 UTF-8, 2 UTF-16 LE, 3 UTF-16 BE, 4 ANSI). The list is written
// beside the target and put in its place only once every byte is written, so
// a failed or interrupted save leaves the previous list whole. Control
// characters in values become spaces: a line break in a title cannot add
// lines of its own. False when the file cannot be created or written.
bool SaveQmvplPlaylist(const CPlaylist& playlist, const CString& path, int encoding);

// Save As: filter 1 own format, 2 PLS, 3 M3U, 4 ASX.
enum PlaylistSaveFilter { kSaveQmvpl = 1, kSavePls = 2, kSaveM3u = 3, kSaveAsx = 4 };
// The encoding a Save As choice means: "Automatic" (0) is UTF-8 for the own
// format and M3U, ANSI for PLS and ASX.
int ResolvePlaylistSaveEncoding(int filter, int encoding);
// The filter's extension (".qmvpl", ".pls", ".m3u", ".asx"); empty for others.
CString PlaylistSaveExtension(int filter);
// Writes the file entries' first names in an export format (filters 2 to 4).
// False when the file cannot be created or written.
bool ExportPlaylist(const CPlaylist& playlist, const CString& path, int filter, int encoding);
