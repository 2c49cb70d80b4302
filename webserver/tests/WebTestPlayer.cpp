/*
 * Stands in for a player behind one mutex: the server's calls are recorded and answered from
 * values the test has set. Seeks, volume changes and accepted playlist picks also change the held
 * state, so a later Snapshot shows them, while commands and handovers are only recorded. Readers
 * get copies, which stay valid while other threads go on calling.
 */
#include "webserver/tests/WebTestPlayer.h"

#include <cwctype>

WebPlayerState CWebTestPlayer::Snapshot() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_state;
}

void CWebTestPlayer::SendCommand(UINT id) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_sent.push_back(id);
}

void CWebTestPlayer::PostCommand(UINT id) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_posted.push_back(id);
}

void CWebTestPlayer::SeekTo(int64_t position) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_seeks.push_back(position);
  // The seek lands at once, as a paused graph's does.
  m_state.position = position;
}

void CWebTestPlayer::SetVolume(int level) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The level is recorded and stored as given, without clamping, so a test sees exactly what was
  // asked for.
  m_volumes.push_back(level);
  m_state.volume = level;
}

bool CWebTestPlayer::PlayPlaylistEntry(int index) {
  std::lock_guard<std::mutex> lock(m_lock);
  // With three entries, 0 to 2 are accepted; -1 and 3 return false and leave neither a record nor
  // a state change. The check and the update share one lock, so SetState can't swap the playlist
  // in between.
  if (index < 0 || index >= static_cast<int>(m_state.playlist.size())) return false;
  m_picks.push_back(index);
  m_state.playlistActive = index;
  return true;
}

void CWebTestPlayer::HandOver(const std::vector<std::wstring>& arguments) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_handOvers.push_back(arguments);
}

bool CWebTestPlayer::GetVideoFrame(WebVideoFrame& frame) {
  std::lock_guard<std::mutex> lock(m_lock);
  // An empty buffer means there is no picture, and the caller's frame is left untouched. Otherwise
  // m_frame is kept, so repeated calls serve the same picture until SetFrame replaces it.
  if (m_frame.empty()) return false;
  frame.dib = m_frame;
  return true;
}

std::wstring CWebTestPlayer::FileTypeDescription(const std::wstring& path) {
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || path.find_first_of(L"\\/", dot) != std::wstring::npos) return L"";
  std::wstring ext = path.substr(dot + 1);
  for (wchar_t& c : ext) c = static_cast<wchar_t>(std::towupper(c));
  return ext + L" <file>";
}

std::vector<WebCommandName> CWebTestPlayer::Commands() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_commands;
}

std::string CWebTestPlayer::DvbChannelsJson() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_dvbJson;
}

bool CWebTestPlayer::HasDvbChannel(int prefixNumber) {
  std::lock_guard<std::mutex> lock(m_lock);
  // The answer comes from the number list alone; the JSON text is not consulted, so a test must
  // keep the two in step.
  for (int n : m_dvbNumbers)
    if (n == prefixNumber) return true;
  return false;
}

void CWebTestPlayer::SetState(const WebPlayerState& state) {
  std::lock_guard<std::mutex> lock(m_lock);
  // Replaces the whole state, including a position, volume or active entry set by earlier calls;
  // the recorded calls stay.
  m_state = state;
}

void CWebTestPlayer::SetFrame(std::vector<BYTE> dib) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_frame = std::move(dib);
}

void CWebTestPlayer::SetCommands(std::vector<WebCommandName> commands) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_commands = std::move(commands);
}

void CWebTestPlayer::SetDvb(std::string json, std::vector<int> prefixNumbers) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_dvbJson = std::move(json);
  m_dvbNumbers = std::move(prefixNumbers);
}

WebPlayerState CWebTestPlayer::PlayingState() {
  WebPlayerState s;
  s.loaded = true;
  s.mediaState = 2;
  // Times count 10,000,000 units to the second: 900000000 is 90 seconds and 6000000000 is 600.
  s.position = 900000000;
  s.duration = 6000000000;
  s.volume = 80;
  s.rate = 1.0;
  s.title = L"clip.mkv - QMV-SENQ";
  s.displayName = L"clip.mkv";
  s.currentFile = L"Z:\\media\\clip.mkv";
  s.version = L"1.2.3.4";
  s.playlist = {{L"one", 1230000}, {L"two", 0}, {L"three", 50000000}};
  s.playlistActive = 0;
  s.playbackKind = 1;
  return s;
}

// This and the readers below return every call so far in order of arrival; nothing clears the
// records, so they grow for the life of the object.
std::vector<UINT> CWebTestPlayer::Sent() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_sent;
}
std::vector<UINT> CWebTestPlayer::Posted() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_posted;
}
std::vector<int64_t> CWebTestPlayer::Seeks() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_seeks;
}
std::vector<int> CWebTestPlayer::Volumes() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_volumes;
}
std::vector<int> CWebTestPlayer::Picks() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_picks;
}
std::vector<std::vector<std::wstring>> CWebTestPlayer::HandOvers() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_handOvers;
}
