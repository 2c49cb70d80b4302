// The JSON answers of the remote page: status with its track lists, the
// playlist and the command list.
#include <cstdio>

#include "webserver/WebServer.h"
#include "webserver/WebStateText.h"
#include "webserver/WebText.h"

namespace {

// A list that is still empty marks the first entry, so the comma goes in front of every later one
// and none trails at the end.
void AppendTrackJson(std::string& list, unsigned id, const std::wstring& name) {
  if (!list.empty()) list += ",";
  list += "{\"name\":" + JsonStringLiteral(name) + ",\"id\":" + std::to_string(id) + "}";
}

// The active value is a position in the tracks array, not a track id. A position outside the list
// is sent as -1: with three tracks, 2 stays 2 and 3 becomes -1.
std::string TrackListJson(const WebTrackList& tracks) {
  std::string list;
  for (const WebTrack& track : tracks.tracks) AppendTrackJson(list, track.id, track.name);
  const int active = tracks.active >= 0 && tracks.active < static_cast<int>(tracks.tracks.size()) ? tracks.active : -1;
  return "{\"active\":" + std::to_string(active) + ",\"tracks\":[" + list + "]}";
}

}  // namespace

// All player values come from one snapshot, so they describe the same moment. With nothing loaded
// the state is -1, both times are 0 and both track lists are empty, whatever the snapshot still
// holds in those fields.
bool CWebClientSocket::ServeStatusJson(std::string& header, std::string& body, std::string& mime) {
  const WebPlayerState state = m_player->Snapshot();
  const bool preview = m_server->Settings().enablePreview;
  char rate[64];
  // %g drops trailing zeros, so 1.0 is written as 1 and 1.25 stays 1.25.
  std::snprintf(rate, sizeof rate, "%g", state.rate);
  // A default list has active -1 and no tracks, which stands in for both lists while nothing is
  // loaded.
  const WebTrackList none;
  body = "{\"file\":" + JsonStringLiteral(state.displayName) + ",\"path\":" + JsonStringLiteral(state.currentFile) +
         ",\"state\":" + std::to_string(state.loaded ? state.mediaState : -1) +
         ",\"stateString\":" + JsonStringLiteral(FromUtf8(WebStateText(state))) +
         ",\"position\":" + std::to_string(Milliseconds(state.loaded ? state.position : 0)) +
         ",\"duration\":" + std::to_string(Milliseconds(state.loaded ? state.duration : 0)) +
         ",\"volume\":" + std::to_string(state.volume) + ",\"muted\":" + (state.muted ? "true" : "false") +
         ",\"rate\":" + rate + ",\"size\":" + JsonStringLiteral(GetSize(state)) +
         ",\"version\":" + JsonStringLiteral(state.version) + ",\"preview\":" + (preview ? "true" : "false") +
         ",\"audio\":" + TrackListJson(state.loaded ? state.audio : none) +
         ",\"subtitle\":" + TrackListJson(state.loaded ? state.subtitles : none) +
         ",\"token\":" + JsonStringLiteral(ByteStringToWide(m_server->Token())) + "}";
  mime = "application/json";
  return true;
}

// Each index is the entry's position counted from 0, the number ServeCommand expects in its index
// field for wm_command -3. An unknown duration stays 0.
bool CWebClientSocket::ServePlaylistJson(std::string& header, std::string& body, std::string& mime) {
  const WebPlayerState state = m_player->Snapshot();
  std::string items;
  int index = 0;
  for (const WebPlaylistEntry& entry : state.playlist) {
    if (!items.empty()) items += ",";
    items += "{\"index\":" + std::to_string(index++) + ",\"label\":" + JsonStringLiteral(entry.label) +
             ",\"duration\":" + std::to_string(Milliseconds(entry.duration)) + "}";
  }
  // The stored position is checked against the list of the same snapshot, so the page never gets
  // an active index without an item for it.
  const int active =
      state.playlistActive >= 0 && state.playlistActive < static_cast<int>(state.playlist.size()) ? state.playlistActive
                                                                                                   : -1;
  body = "{\"active\":" + std::to_string(active) + ",\"items\":[" + items + "]}";
  mime = "application/json";
  return true;
}

// The ids are the numbers a page posts back as wm_command; ServeIndex builds its option list from
// the same source.
bool CWebClientSocket::ServeCommandsJson(std::string& header, std::string& body, std::string& mime) {
  std::string list;
  for (const WebCommandName& command : m_player->Commands()) {
    if (!list.empty()) list += ",";
    list += "{\"id\":" + std::to_string(command.id) + ",\"name\":" + JsonStringLiteral(command.name) + "}";
  }
  body = "{\"commands\":[" + list + "]}";
  mime = "application/json";
  return true;
}
