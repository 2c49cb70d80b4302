// Turns what the user opens, drops or types into playlist entries: the
// dispatcher that resolves shortcuts, wildcards, folders and redirects and
// hands each name to the reader of its kind (own list files, CUE sheets, M3U
// and M3U8 lists, Blu-ray indexes), or adds it as one plain entry.
#pragma once

#include <set>
#include <vector>

#include "panels/playlist/PlaylistCore.h"
#include "platform/text/atlstr.h"

class IPlaylistLoaderHost {
 public:
  virtual ~IPlaylistLoaderHost() = default;
  // The content type of a name; PLS, ASX and RAM answers fill `redirects`.
  virtual CString DetectPlaylistContent(const CString& name, std::vector<CString>& redirects) = 0;
  // Addresses the stream extractor opens as pages.
  virtual bool IsStreamingSiteUrl(const CString& url) = 0;
  // The media files a pattern matches, in the folder listing's order.
  virtual std::vector<CString> CollectMediaFiles(const CString& pattern, bool recursive) = 0;
  // An image beside a media file or list with its name (empty none).
  virtual CString FindCoverArtForMedia(const CString& path) = 0;
  // An album image in a folder (cover, folder, front; empty none).
  virtual CString FindCoverArtFile(const CString& folder) = 0;
  // The list file just read, or a URL, which forgets the remembered one.
  virtual void RememberPlaylistPath(const CString& path) = 0;
  // Blu-ray indexes are read while the MPEG readers are on.
  virtual bool ReadsBdmvPlaylists() = 0;
  // Appends the disc's main playlist; false when none was found.
  virtual bool ParseBdmvPlaylist(const CString& indexPath) = 0;
};

class CPlaylistLoader {
 public:
  // Lists nest at most this deep: redirects and M3U lists alike.
  static constexpr int kMaxDepth = 5;

  CPlaylistLoader(CPlaylistCore& core, IPlaylistLoaderHost& host) : core(core), host(host) {}

  void ParsePlaylist(std::vector<CString> names, const std::vector<CString>* subtitles, int depth,
                     const CString& label = CString(), CString pageUrl = CString(),
                     const CString& userAgent = CString(), const CString& cuePath = CString(),
                     const std::vector<StreamSubtitleTrack>* tracks = nullptr);
  void ParseLocation(const CString& name, const std::vector<CString>* subtitles, int depth);
  // True when a location was taken; `openAsStream` is set (never cleared)
  // for HLS lists and unreachable network lists.
  bool ParseM3uPlaylist(const CString& path, bool& openAsStream, int depth = 0);
  bool ParseCueSheet(const CString& path);
  bool AddMatchingFiles(const CString& pattern, bool recursive, bool insert);
  bool AddFolder(CString folder, bool insert);

 private:
  bool ReadM3u(const CString& path, bool& openAsStream, int depth, std::set<CString>& visited);

  CPlaylistCore& core;
  IPlaylistLoaderHost& host;
  // The lists being read, so that a list naming itself is not read again.
  std::set<CString> openLists;
};
