// The remote-control API: a client program names its window with /slave on
// the player's own start-up command line; from then on the player reports
// to that window and takes commands from it, as WM_COPYDATA texts and as
// the registered integer message.
//
// Reports are sent with a time-out: a client that hangs or goes must not
// hold up the player's window thread.
#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/SystemHelpers.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/StreamExtraction.h"
#include "panels/OSD.h"
#include "panels/PlayerStatusBar.h"
#include "panels/PlayerToolBar.h"
#include "platform/base/winbase.h"
#include "platform/dshow/strmif.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "playback/RemoteApiArguments.h"

// Windows gives the same number to every program that registers this string. Registration can fail
// with 0, so the number is tested before each post.
const UINT CMainFrame::s_apiIntegerMessage = ::RegisterWindowMessageW(L"QMV-SENQ API Integer Message");

namespace {

// Commands of the client (dwData of its WM_COPYDATA).
enum : ULONG_PTR {
  kCmdOpen = 0xA0000000,
  kCmdStop = 0xA0000001,
  kCmdClose = 0xA0000002,
  kCmdPlayPause = 0xA0000003,
  kCmdPlay = 0xA0000004,
  kCmdPause = 0xA0000005,
  kCmdAdd = 0xA0001000,
  kCmdClearPlaylist = 0xA0001001,
  kCmdStartPlaylist = 0xA0001002,
  kCmdSetPosition = 0xA0002000,
  kCmdSetAudioDelay = 0xA0002001,
  kCmdSetSubtitleDelay = 0xA0002002,
  kCmdSetAudioTrack = 0xA0002004,
  kCmdSetSubtitleTrack = 0xA0002005,
  kCmdGetSubtitleTracks = 0xA0003000,
  kCmdGetAudioTracks = 0xA0003001,
  kCmdGetNowPlaying = 0xA0003002,
  kCmdGetPlaylist = 0xA0003003,
  kCmdGetCurrentPosition = 0xA0003004,
  kCmdJump = 0xA0003005,
  kCmdGetVersion = 0xA0003006,
  kCmdGetAudioTrack = 0xA0003007,
  kCmdGetSubtitleTrack = 0xA0003008,
  kCmdGetVolume = 0xA0003009,
  kCmdGetMute = 0xA000300A,
  kCmdSetVolume = 0xA0003010,
  kCmdSetMute = 0xA0003011,
  kCmdFullscreen = 0xA0004000,
  kCmdStepForward = 0xA0004001,
  kCmdStepBackward = 0xA0004002,
  kCmdVolumeUp = 0xA0004003,
  kCmdVolumeDown = 0xA0004004,
  kCmdShaderToggle = 0xA0004005,
  kCmdCloseApp = 0xA0004006,
  kCmdSetRate = 0xA0004008,
  kCmdOsdMessage = 0xA0005000,
  kCmdStatusText = 0xA0005001,
};

// Notifications to the client.
enum : UINT {
  kNotifyConnected = 0x50000000,
  kNotifyLoadState = 0x50000001,
  kNotifyPlayState = 0x50000002,
  kNotifyNowPlaying = 0x50000003,
  kNotifySubtitleTracks = 0x50000004,
  kNotifyAudioTracks = 0x50000005,
  kNotifyPlaylist = 0x50000006,
  kNotifyCurrentPosition = 0x50000007,
  kNotifyEndOfPlayback = 0x50000009,
  kNotifyVersion = 0x5000000A,
  kNotifyClosing = 0x5000000B,
  kNotifyAudioTrack = 0x5000000C,
  kNotifySubtitleTrack = 0x5000000D,
  kNotifyVolume = 0x5000000E,
  kNotifyMute = 0x5000000F,
};

// Each report may hold the window thread this long, in milliseconds; a now-playing report with
// both track lists sends three in a row.
constexpr UINT kReportTimeoutMs = 500;

// The integer kind of a notification that has one, 0 otherwise.
int IntegerKindOf(UINT id) {
  // The kind travels in the top byte of the message value. A result of 0 makes
  // SendApiIntegerNotification fall back to text.
  switch (id) {
    case kNotifyLoadState:
      return 8;
    case kNotifyPlayState:
      return 9;
    case kNotifyAudioTrack:
      return 10;
    case kNotifySubtitleTrack:
      return 11;
    case kNotifyVolume:
      return 2;
    case kNotifyMute:
      return 3;
    default:
      return 0;
  }
}

// The command an integer kind of the client stands for, 0 for none.
ULONG_PTR CommandOfIntegerKind(int kind) {
  // Kind 1 is missing here because OnApiIntegerMessage handles it before asking. Commands without
  // a kind, such as opening a file or showing an OSD text, can come only as WM_COPYDATA.
  switch (kind) {
    case 4:
      return kCmdSetVolume;
    case 5:
      return kCmdSetMute;
    case 6:
      return kCmdGetVolume;
    case 7:
      return kCmdGetMute;
    case 20:
      return kCmdStop;
    case 21:
      return kCmdClose;
    case 22:
      return kCmdPlayPause;
    case 23:
      return kCmdPlay;
    case 24:
      return kCmdPause;
    case 25:
      return kCmdClearPlaylist;
    case 26:
      return kCmdStartPlaylist;
    case 27:
      return kCmdFullscreen;
    case 28:
      return kCmdStepForward;
    case 29:
      return kCmdStepBackward;
    case 30:
      return kCmdVolumeUp;
    case 31:
      return kCmdVolumeDown;
    case 32:
      return kCmdShaderToggle;
    case 33:
      return kCmdCloseApp;
    case 40:
      return kCmdSetAudioTrack;
    case 41:
      return kCmdSetSubtitleTrack;
    case 42:
      return kCmdJump;
    case 43:
      return kCmdSetAudioDelay;
    case 44:
      return kCmdSetSubtitleDelay;
    case 50:
      return kCmdGetAudioTrack;
    case 51:
      return kCmdGetSubtitleTrack;
    default:
      return 0;
  }
}

// A list element with its "|" escaped.
CStringW Escaped(CStringW text) {
  // A name "a|b" goes out as "a\|b", so the client can tell it from two list elements.
  text.Replace(L"|", L"\\|");
  return text;
}

// The 24-bit signed value of an integer message.
int SignedValue(LPARAM lParam) {
  // Bit 23 is the sign: 0xFFFFFF gives 16777215 - 16777216 = -1. Values run from -8388608 to
  // 8388607.
  const int value = static_cast<int>(lParam & 0xFFFFFF);
  return (value & 0x800000) ? value - 0x1000000 : value;
}

}  // namespace

// ------------------------------------------------------------ client

HWND CMainFrame::GetApiClient() const {
  // The window kept in the settings is the whole connection state: null means no client, and the
  // reports and commands below then do nothing.
  const CAppSettings* settings = AfxGetAppSettings();
  return settings ? settings->commandLineSlaveWindow : nullptr;
}

void CMainFrame::ConnectApiClient() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  HWND client = settings->commandLineSlaveWindow;
  DWORD process = 0;
  // The client must be a window of a running process on this desktop; the
  // platform carries messages only between processes of this user.
  if (!client || !::IsWindow(client) || !::GetWindowThreadProcessId(client, &process) || !process) {
    // Clearing the handle turns off all later reports, since they ask GetApiClient first.
    settings->commandLineSlaveWindow = nullptr;
    return;
  }
  // The present volume and mute state are the baseline, so unforced reports start with the first
  // change after connecting.
  m_apiLastVolume = ApiVolumePosition();
  m_apiLastMute = ApiMuted() ? 1 : 0;
  // Reports go out as text until the client raises the level with integer kind 1.
  m_apiIntegerLevel = 0;
  CStringW handle;
  // The client learns the player's window from this decimal number and needs it to address its
  // commands.
  handle.Format(L"%lld", static_cast<long long>(reinterpret_cast<INT_PTR>(GetSafeHwnd())));
  SendApiNotification(kNotifyConnected, handle);
}

// ------------------------------------------------------------ notifications

bool CMainFrame::SendApiNotification(UINT id, const CStringW& text) {
  HWND client = GetApiClient();
  if (!client) return false;
  // The buffer must outlive the send. WM_COPYDATA is sent rather than posted because the receiver
  // reads this memory during the call.
  std::vector<uint8_t> bytes = playback::ToUtf16Bytes(std::wstring(text.GetString()));
  COPYDATASTRUCT cds{id, static_cast<DWORD>(bytes.size()), bytes.data()};
  DWORD_PTR result = 0;
  return ::SendMessageTimeoutW(client, WM_COPYDATA, reinterpret_cast<WPARAM>(GetSafeHwnd()),
                               reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, kReportTimeoutMs,
                               &result) != 0;
}

void CMainFrame::SendApiIntegerNotification(UINT id, int value) {
  HWND client = GetApiClient();
  if (!client) return;
  // The integer form needs both a kind for the notification and a client that asked for it.
  // Otherwise the value goes as decimal text.
  if (const int kind = IntegerKindOf(id); kind != 0 && m_apiIntegerLevel > 0) {
    // Kind and value share 32 bits: audio track -1 (kind 10) becomes 0x0AFFFFFF. Posting does not
    // wait, so nothing tells whether the client took it.
    if (s_apiIntegerMessage)
      ::PostMessageW(client, s_apiIntegerMessage, reinterpret_cast<WPARAM>(GetSafeHwnd()),
                     static_cast<LPARAM>((static_cast<UINT>(kind) << 24) | (static_cast<UINT>(value) & 0xFFFFFF)));
    return;
  }
  CStringW text;
  text.Format(L"%d", value);
  SendApiNotification(id, text);
}

void CMainFrame::SendPlayStateToApi(int state) {
  if (!GetApiClient()) return;
  SendApiIntegerNotification(kNotifyPlayState, state);
  // The end of playback follows the state report, so the client knows the new state when it hears
  // of the end.
  if (m_bEndOfStream) SendApiNotification(kNotifyEndOfPlayback, CStringW());
}

void CMainFrame::SendNowPlaying(bool withTrackLists) {
  if (!GetApiClient() || GetLoadState() != MediaLoadState::Loaded) return;
  CStringW title, author, description, file, duration;
  // In other playback modes all fields stay empty, but the message still goes out with its four
  // separators.
  if (m_playbackMode == PlaybackMode::File) {
    for (const MediaInfoLine& line : GetMediaInfoLines()) {
      if (line.label == L"Title") title = line.value;
      if (line.label == L"Author") author = line.value;
      if (line.label == L"Description") description = line.value;
    }
    FramePlaylistEntry entry;
    if (Playlist().GetCurrent(&entry) && !entry.fileNames.empty()) {
      // The label the entry was given, else its first file.
      file = entry.label.IsEmpty() ? entry.fileNames.front() : entry.label;
      // Media times count 100-nanosecond units, so 905000000 becomes "90.500". Without a seeking
      // interface the length reads "0.000"; without a current playlist entry the field is empty.
      REFERENCE_TIME length = 0;
      if (m_pMS) m_pMS->GetDuration(&length);
      duration.Format(L"%.3f", static_cast<double>(length) / 10000000.0);
    }
  }
  CStringW text;
  text.Format(L"%ls|%ls|%ls|%ls|%ls", Escaped(title).GetString(), Escaped(author).GetString(),
              Escaped(description).GetString(), Escaped(file).GetString(), duration.GetString());
  SendApiNotification(kNotifyNowPlaying, text);
  // The lists come after the title report as separate notifications, subtitles first.
  if (withTrackLists) {
    SendSubtitleTrackList();
    SendAudioTrackList();
  }
}

void CMainFrame::SendSubtitleTrackList() {
  if (!GetApiClient()) return;
  // The answer "-2" means no media is loaded and "-1" means there are no tracks; the audio list
  // uses the same two codes.
  if (GetLoadState() != MediaLoadState::Loaded) {
    SendApiNotification(kNotifySubtitleTracks, L"-2");
    return;
  }
  // The names come from the inputs' own lists, read outside the subtitle
  // lock: a splitter answers its stream list under its own lock, which its
  // streaming thread holds while it waits for the subtitle lock.
  const std::vector<CStringW> names = GetSubtitleTrackNames();
  if (names.empty()) {
    SendApiNotification(kNotifySubtitleTracks, L"-1");
    return;
  }
  CStringW text;
  for (const CStringW& name : names) {
    if (!text.IsEmpty()) text += L"|";
    text += Escaped(name);
  }
  const CAppSettings* settings = AfxGetAppSettings();
  // The last element is the selected track. Switched-off subtitles count as none selected, so two
  // tracks give "English|French|-1" whatever track is set.
  const int selected = (settings && settings->EnableSubtitles) ? CurrentSubtitleTrackIndex() : -1;
  CStringW tail;
  tail.Format(L"|%d", selected);
  SendApiNotification(kNotifySubtitleTracks, text + tail);
}

void CMainFrame::SendAudioTrackList() {
  if (!GetApiClient()) return;
  if (GetLoadState() != MediaLoadState::Loaded) {
    SendApiNotification(kNotifyAudioTracks, L"-2");
    return;
  }
  // The audio streams of the first selector that lists any, as the audio menu has them.
  for (const auto& select : StreamSelectSources()) {
    DWORD count = 0;
    // A selector that is missing or cannot give its count is passed over, and the next one is
    // tried.
    if (!select || FAILED(select->Count(&count))) continue;
    CStringW text;
    int listed = 0, enabled = -1;
    for (DWORD i = 0; i < count; ++i) {
      DWORD flags = 0, group = 0;
      WCHAR* name = nullptr;
      if (FAILED(select->Info(static_cast<long>(i), nullptr, &flags, nullptr, &group, &name, nullptr, nullptr)))
        return;  // nothing at all when a stream cannot be read
      const CStringW streamName = name ? CStringW(name) : CStringW();
      // Info hands over memory that the caller must free. Freeing it before the group test covers
      // the skipped streams too.
      if (name) ::CoTaskMemFree(name);
      // Only group 1 is listed, and `enabled` counts among the listed streams. If a selector has
      // one stream of another group and then two of group 1, with the last enabled, the index is
      // 1, not 2.
      if (group != 1) continue;
      // Testing the counter instead of the text keeps the separator after a first stream without a
      // name.
      if (listed > 0) text += L"|";
      text += Escaped(streamName);
      if (flags & (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE)) enabled = listed;
      ++listed;
    }
    // A selector without audio streams does not end the search; "-1" is sent only when none of
    // them lists any.
    if (listed == 0) continue;
    CStringW tail;
    tail.Format(L"|%d", enabled);
    SendApiNotification(kNotifyAudioTracks, text + tail);
    return;
  }
  SendApiNotification(kNotifyAudioTracks, L"-1");
}

void CMainFrame::SendPlaylist() {
  if (!GetApiClient()) return;
  IFramePlaylist& playlist = Playlist();
  CStringW text;
  bool any = false;
  for (size_t i = 0; i < playlist.GetCount(); ++i) {
    FramePlaylistEntry entry;
    // Device entries are left out, so a playlist holding nothing else is answered with "-1", like
    // an empty one.
    if (!playlist.GetEntry(i, &entry) || entry.device) continue;
    // An entry made of several files puts each of them into the list as its own element.
    for (const CStringW& name : entry.fileNames) {
      if (any) text += L"|";
      text += Escaped(name);
      any = true;
    }
  }
  if (!any) {
    SendApiNotification(kNotifyPlaylist, L"-1");
    return;
  }
  CStringW tail;
  tail.Format(L"|%d", playlist.CurrentIndex());
  SendApiNotification(kNotifyPlaylist, text + tail);
}

void CMainFrame::SendCurrentPosition(bool afterSeek) {
  if (!GetApiClient() || GetLoadState() != MediaLoadState::Loaded) return;
  CStringW text;
  if (m_playbackMode == PlaybackMode::File && m_pMS) {
    // If the position cannot be read, the text stays empty but the report still goes out, so a
    // request gets its answer.
    REFERENCE_TIME position = 0;
    if (SUCCEEDED(m_pMS->GetCurrentPosition(&position)))
      text.Format(L"%.3f", static_cast<double>(position) / 10000000.0);
  }
  // A report after a seek uses the next id, 0x50000008, which has no name in the list above.
  SendApiNotification(kNotifyCurrentPosition + (afterSeek ? 1 : 0), text);
}

int CMainFrame::ApiVolumePosition() const {
  // The slider comes before the setting here, by the same test ApiSetVolume uses, so a volume just
  // set is the one read back.
  if (CPlayerToolBar* tools = GetToolBar(); tools && tools->m_volume.GetSafeHwnd()) return tools->m_volume.GetPos();
  const CAppSettings* settings = AfxGetAppSettings();
  return settings ? settings->Volume : 0;
}

bool CMainFrame::ApiMuted() const {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings && settings->Mute;
}

void CMainFrame::SendVolumeState(bool force) {
  if (!GetApiClient()) return;
  const int volume = ApiVolumePosition();
  // Unforced calls report changes only; a client's question forces an answer even when nothing
  // changed.
  if (!force && volume == m_apiLastVolume) return;
  if (m_apiIntegerLevel > 0) {
    SendApiIntegerNotification(kNotifyVolume, volume);
    // A posted integer returns no result, so the value counts as reported at once.
    m_apiLastVolume = volume;
    return;
  }
  CStringW text;
  text.Format(L"%d", volume);
  // A client that did not take it hears it again at the next change.
  if (SendApiNotification(kNotifyVolume, text)) m_apiLastVolume = volume;
}

void CMainFrame::SendMuteState(bool force) {
  if (!GetApiClient()) return;
  const int mute = ApiMuted() ? 1 : 0;
  if (!force && mute == m_apiLastMute) return;
  if (m_apiIntegerLevel > 0) {
    SendApiIntegerNotification(kNotifyMute, mute);
    m_apiLastMute = mute;
    return;
  }
  // As with the volume, the remembered state moves on only when the client took the text, so a
  // lost report is not mistaken for a delivered one.
  if (SendApiNotification(kNotifyMute, mute ? L"1" : L"0")) m_apiLastMute = mute;
}

// ------------------------------------------------------------ commands

LRESULT CMainFrame::OnApiIntegerMessage(WPARAM wParam, LPARAM lParam) {
  HWND client = GetApiClient();
  // The sender puts its own window into wParam; messages naming any window but the connected
  // client are ignored.
  if (!client || reinterpret_cast<HWND>(wParam) != client) return 0;
  // The unsigned cast keeps a set top bit from spreading into the kind, which is thus 0 to 255.
  const int kind = static_cast<int>((static_cast<ULONG_PTR>(lParam) >> 24) & 0xFF);
  const int value = SignedValue(lParam);
  if (kind == 1) {
    // A level above 0 switches the reports that have a kind to integers, and 0 or less returns
    // them to text. The reply is kind 1 with value 1, whatever level was asked for.
    m_apiIntegerLevel = value;
    if (s_apiIntegerMessage)
      ::PostMessageW(client, s_apiIntegerMessage, reinterpret_cast<WPARAM>(GetSafeHwnd()), 0x01000001);
    return 0;
  }
  const ULONG_PTR command = CommandOfIntegerKind(kind);
  if (!command) return 0;
  // The value is rewritten as a text command so that both message forms run through
  // ProcessAPICommand. For example, 0x2AFFFFFB is kind 42 with value -5 and becomes a jump with
  // the text "-5".
  std::vector<uint8_t> bytes = playback::ToUtf16Bytes(std::to_wstring(value));
  COPYDATASTRUCT cds{command, static_cast<DWORD>(bytes.size()), bytes.data()};
  ProcessAPICommand(client, &cds);
  return 0;
}

void CMainFrame::ProcessAPICommand(HWND sender, const COPYDATASTRUCT* cds) {
  HWND client = GetApiClient();
  // Both message forms pass this test: without a connected client, or from another window, no
  // command is carried out.
  if (!cds || !client || sender != client) return;
  const MediaLoadState loadState = GetLoadState();
  const bool loaded = loadState == MediaLoadState::Loaded;
  const bool running = loaded && GetMediaState() == State_Running;
  // The argument is copied into a string first, because WM_COPYDATA memory belongs to the sender
  // and is valid only during the call.
  const CStringW text(playback::ApiArgumentText(cds->lpData, cds->cbData).c_str());
  switch (cds->dwData) {
    case kCmdOpen:
    case kCmdAdd:
      ApiOpenOrAdd(text, cds->dwData == kCmdAdd);
      break;
    case kCmdStop:
      StopPlayback(false);
      break;
    case kCmdClose:
      // Posted, so the close runs after this handler has returned and the client is not kept
      // waiting for it.
      PostMessage(WM_COMMAND, ID_FILE_CLOSEMEDIA);
      break;
    case kCmdPlayPause:
      OnPlayPlayPause();
      break;
    case kCmdPlay:
      // Play while already running and pause while not running are dropped, so a repeated command
      // does not disturb the playback.
      if (loaded && !running) PostMessage(WM_COMMAND, ID_PLAY_PLAY);
      break;
    case kCmdPause:
      if (running) PostMessage(WM_COMMAND, ID_PLAY_PAUSE);
      break;
    case kCmdClearPlaylist:
      Playlist().Clear();
      break;
    case kCmdStartPlaylist:
      if (running) Pause();
      PostMessage(WM_REOPEN);
      break;
    case kCmdSetPosition:
      if (loaded) ApiSetPosition(text);
      break;
    case kCmdSetAudioDelay:
      // Milliseconds become 100-nanosecond units: "250" gives 2500000. The cast comes before the
      // multiplication because `long` has 32 bits on Windows and 300000 * 10000 would overflow it.
      SetAudioDelay(static_cast<REFERENCE_TIME>(std::wcstol(text.GetString(), nullptr, 10)) * 10000);
      break;
    case kCmdSetSubtitleDelay:
      SetSubtitleDelay(std::wcstol(text.GetString(), nullptr, 10), false);
      break;
    case kCmdSetAudioTrack:
      SetAudioTrackIndex(static_cast<int>(std::wcstol(text.GetString(), nullptr, 10)));
      break;
    case kCmdSetSubtitleTrack: {
      CAppSettings* settings = AfxGetAppSettings();
      if (!loaded || !settings || !HasSubtitlePresenter()) break;
      const int index = static_cast<int>(std::wcstol(text.GetString(), nullptr, 10));
      // A negative index asks for subtitles off. The toggle is called only when the setting
      // differs from the request, and the setting is read again afterwards, so a track is selected
      // only while subtitles are on.
      if (settings->EnableSubtitles != (index >= 0)) ToggleSubtitles(false);
      if (settings->EnableSubtitles) SetSubtitleTrackIndex(index, false, false);
      break;
    }
    case kCmdGetSubtitleTracks:
      SendSubtitleTrackList();
      break;
    case kCmdGetAudioTracks:
      SendAudioTrackList();
      break;
    case kCmdGetNowPlaying:
      // A client's request also brings both track lists, as separate notifications.
      SendNowPlaying(true);
      break;
    case kCmdGetPlaylist:
      SendPlaylist();
      break;
    case kCmdGetCurrentPosition:
      SendCurrentPosition(false);
      break;
    case kCmdJump:
      JumpBySeconds(static_cast<int>(std::wcstol(text.GetString(), nullptr, 10)));
      break;
    case kCmdGetVersion: {
      WCHAR path[MAX_PATH] = {};
      ::GetModuleFileNameW(nullptr, path, MAX_PATH);
      SendApiNotification(kNotifyVersion, CStringW(GetFileVersionText(path)));
      break;
    }
    case kCmdGetAudioTrack:
      SendApiIntegerNotification(kNotifyAudioTrack, CurrentAudioTrackIndex());
      break;
    case kCmdGetSubtitleTrack:
      SendApiIntegerNotification(kNotifySubtitleTrack, CurrentSubtitleTrackIndex());
      break;
    case kCmdGetVolume:
      SendVolumeState(true);
      break;
    case kCmdGetMute:
      SendMuteState(true);
      break;
    case kCmdSetVolume: {
      unsigned long volume = 0;
      // The raw data is checked here instead of being read leniently with wcstol: anything that is
      // not a strict number, or is above 100, leaves the volume as it is.
      if (playback::StrictNumber(cds->lpData, cds->cbData, &volume) && volume <= 100)
        ApiSetVolume(static_cast<int>(volume));
      break;
    }
    case kCmdSetMute: {
      unsigned long mute = 0;
      // Only 0 and 1 are accepted; any other value leaves the mute state unchanged.
      if (playback::StrictNumber(cds->lpData, cds->cbData, &mute) && mute < 2) ApiSetMute(mute == 1);
      break;
    }
    case kCmdFullscreen:
      SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN);
      break;
    case kCmdStepForward:
      OnPlaySeek(ID_PLAY_SEEKFORWARDMED);
      break;
    case kCmdStepBackward:
      OnPlaySeek(ID_PLAY_SEEKBACKWARDMED);
      break;
    case kCmdVolumeUp:
    case kCmdVolumeDown:
      // The step is the slider's own page size, and without a tool bar window the command does
      // nothing.
      if (CPlayerToolBar* tools = GetToolBar(); tools && tools->m_volume.GetSafeHwnd()) {
        if (cds->dwData == kCmdVolumeUp)
          tools->m_volume.PageUp();
        else
          tools->m_volume.PageDown();
      }
      break;
    case kCmdCloseApp:
      // Posted, so the window is not closed while it is still handling the client's message.
      PostMessage(WM_CLOSE);
      break;
    case kCmdSetRate:
      SetPlaybackRate(std::wcstod(text.GetString(), nullptr));
      break;
    case kCmdOsdMessage: {
      playback::ApiOsdMessage message;
      // A message that cannot be parsed is dropped without a reply.
      if (!playback::ParseApiOsdMessage(cds->lpData, cds->cbData, &message)) break;
      if (COSD* osd = GetOsd())
        osd->DisplayMessage(message.position, CString(message.text.c_str()), message.durationMs);
      break;
    }
    case kCmdStatusText: {
      // The text passes two checks, first on the size and form of the data and then on its
      // characters; failing either shows nothing.
      std::vector<uint16_t> units;
      if (!::IsWindow(sender) || !playback::StrictUnits(cds->lpData, cds->cbData, 4, 1026, &units) ||
          !playback::AcceptableStatusText(units))
        break;
      ShowStatusMessage(CStringW(playback::FromUtf16Units(units).c_str()), 3000, true, true);
      break;
    }
    default:
      break;  // not a command of this player
  }
}

void CMainFrame::ApiOpenOrAdd(const CStringW& target, bool add) {
  // Adding to the playlist leaves the current playback running; only an open pauses it.
  if (!add && GetLoadState() == MediaLoadState::Loaded && GetMediaState() == State_Running) Pause();
  // A web page: its streams are what opens (or is added), once the
  // extractor found them.
  if (IsStreamExtractionUrl(target)) {
    // A successful extraction has done the opening or adding itself. A failed one stops with a
    // message for a known streaming site, leaving the playlist untouched; any other address goes
    // on below as an ordinary file name.
    if (OpenExtractedStreams(target, add)) return;
    if (mainwindow::IsStreamingSiteUrl(target.GetString())) {
      ShowStatusMessage(L"Failed to extract stream URL with yt-dlp/youtube-dl", 3000);
      return;
    }
  }
  FramePlaylistEntry entry;
  entry.fileNames.push_back(target);
  if (add) {
    Playlist().Append(entry);
    return;
  }
  // The new entry must be the only one and the current one before WM_REOPEN is handled.
  Playlist().Clear();
  Playlist().Append(entry);
  Playlist().SelectFirst();
  // Only a target ending in ".qmvpl", in any case, is kept as the playlist's file. Any other
  // target empties the path, so one from an earlier playlist does not linger.
  m_playlistFilePath =
      IsPlaylistFileName(target) && target.Right(6).CompareNoCase(L".qmvpl") == 0 ? target : CStringW();
  PostMessage(WM_REOPEN);
}

void CMainFrame::ApiSetPosition(const CStringW& text) {
  const double seconds = std::wcstod(text.GetString(), nullptr);
  // The time is cut to whole milliseconds before scaling: "12.3456" gives 12345 ms, or 123450000
  // units.
  const REFERENCE_TIME position = static_cast<REFERENCE_TIME>(static_cast<LONGLONG>(seconds * 1000.0)) * 10000;
  if (m_fAudioOnly) {
    SeekToPositionThrottled(position, true);
  } else if (GetMediaState() == State_Running) {
    // Running video is paused around the seek and then resumed. Paused video stays paused, and
    // audio alone needs no pause.
    Pause();
    SeekToPositionThrottled(position, true);
    Play();
  } else {
    SeekToPositionThrottled(position, true);
  }
  if (CPlayerStatusBar* status = GetStatusBar()) ShowOsdMessage(CStringW(status->GetTimeText()), 2000);
}

void CMainFrame::JumpBySeconds(int seconds) {
  if (GetLoadState() != MediaLoadState::Loaded || m_playbackMode != PlaybackMode::File || !m_pMS) return;
  REFERENCE_TIME position = 0;
  if (FAILED(m_pMS->GetCurrentPosition(&position))) return;
  // From the whole second playing now; a jump before the start lands at the start.
  const LONGLONG target = std::max<LONGLONG>(0, position / 10000000 + seconds);
  // Sent rather than posted, so the pause is handled before the seek and the seek is requested
  // before play.
  if (!m_fAudioOnly) SendMessage(WM_COMMAND, ID_PLAY_PAUSE);
  SeekToPositionThrottled(target * 10000000, true);
  if (!m_fAudioOnly) {
    SendMessage(WM_COMMAND, ID_PLAY_PLAY);
    if (CPlayerStatusBar* status = GetStatusBar()) ShowOsdMessage(CStringW(status->GetTimeText()), 2000);
  }
}

void CMainFrame::ApiSetVolume(int volume) {
  CPlayerToolBar* tools = GetToolBar();
  if (tools && tools->m_volume.GetSafeHwnd()) {
    // A slider already at this volume is left alone, so repeating a command causes no
    // notification.
    if (tools->m_volume.GetPos() != volume) tools->m_volume.SetPosAndNotify(volume);
    return;
  }
  // Without a tool bar the setting is the volume.
  if (CAppSettings* settings = AfxGetAppSettings(); settings && settings->Volume != volume) {
    settings->Volume = volume;
    // No slider takes part here, so the report is made directly; ApiVolumePosition reads the
    // setting just stored.
    SendVolumeState(false);
  }
}

void CMainFrame::ApiSetMute(bool mute) {
  CAppSettings* settings = AfxGetAppSettings();
  // Asking for the present state ends here, without an OSD text or a report.
  if (!settings || settings->Mute == mute) return;
  // The new state must be in place before OnVolumeMute runs, since that only applies and reports
  // it.
  if (CPlayerToolBar* tools = GetToolBar(); tools && tools->GetSafeHwnd()) {
    tools->SetMute(mute);
  } else {
    settings->Mute = mute;
  }
  OnVolumeMute();
}

void CMainFrame::OnVolumeMute() {
  // The tool bar has set the mute state (and its button) already; the graph
  // plays at the slider's volume, or not at all, and the OSD says which.
  OnVolumeCommand();
  // Unforced, so the client hears of the mute state only if it differs from the last one reported.
  SendMuteState(false);
}
