// The web interface's door into the main window: the server thread asks for
// copies of the player's state and hands over changes, and both run on the
// window's own thread through its message queue, so that the server never
// touches the window's fields or its graph.
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/KeyBindings.h"
#include "app/VendrakeApp.h"
#include "capture/DigitalChannel.h"
#include "mainwindow/MainFrm.h"
#include "online/SealedText.h"
#include "platform/fs/knownfolders.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "webserver/WebServer.h"

namespace {

// A call to run on the window's thread, owned by the message that carries it.
using WindowCall = std::function<void()>;

// What a waiting caller asked: the answer, or nothing when the window did
// not run the call within the wait (it then skips the call if it comes to it).
template <class T>
struct WindowAnswer {
  std::mutex lock;
  bool abandoned = false;
  bool answered = false;
  T value{};
};

// The picture shown now as a BITMAPINFOHEADER and its rows, from the
// frame's presenter; empty without a loaded video or a picture.
std::vector<BYTE> VideoFrameDib(CMainFrame& frame) {
  std::vector<BYTE> dib;
  if (frame.GetLoadState() != MediaLoadState::Loaded || frame.m_fAudioOnly) return dib;
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = frame.GetPresenter();
  DWORD size = 0;
  // A picture larger than the web would ever send is not taken.
  if (!presenter || FAILED(presenter->GetDIB(nullptr, &size)) || size < sizeof(BITMAPINFOHEADER) || size > (256u << 20))
    return dib;
  dib.resize(size);
  if (FAILED(presenter->GetDIB(dib.data(), &size)) || size < sizeof(BITMAPINFOHEADER) || size > dib.size())
    dib.clear();
  else
    dib.resize(size);
  return dib;
}

class CFrameWebPlayer : public IWebPlayer {
 public:
  explicit CFrameWebPlayer(CMainFrame* frame) : m_window(frame->GetSafeHwnd()), m_frame(frame) {}

  WebPlayerState Snapshot() override {
    return Ask<WebPlayerState>([frame = m_frame] { return frame->MakeWebSnapshot(); });
  }
  void SendCommand(UINT id) override {
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(m_window, WM_COMMAND, id, 0, SMTO_ABORTIFHUNG, kWaitMs, &result);
  }
  void PostCommand(UINT id) override { ::PostMessageW(m_window, WM_COMMAND, id, 0); }
  void SeekTo(int64_t position) override {
    Post([frame = m_frame, position] {
      if (frame->GetLoadState() == MediaLoadState::Loaded) frame->SeekToPosition(position, true);
    });
  }
  void SetVolume(int level) override {
    Post([frame = m_frame, level] { frame->SetVolumeControl(level); });
  }
  bool PlayPlaylistEntry(int index) override {
    return Ask<bool>([frame = m_frame, index] {
      if (index < 0 || static_cast<size_t>(index) >= frame->Playlist().GetCount()) return false;
      if (!frame->Playlist().SetCurrentIndex(static_cast<size_t>(index))) return false;
      frame->PostMessage(CMainFrame::WM_REOPEN);
      return true;
    });
  }
  void HandOver(const std::vector<std::wstring>& arguments) override {
    std::vector<CString> args;
    for (const std::wstring& a : arguments) args.emplace_back(a.c_str());
    Post([frame = m_frame, args] { frame->QueueCommandLine(args, false); });
  }
  bool GetVideoFrame(WebVideoFrame& frame) override {
    frame.dib = Ask<std::vector<BYTE>>([f = m_frame] { return VideoFrameDib(*f); });
    return !frame.dib.empty();
  }
  std::wstring FileTypeDescription(const std::wstring& path) override {
    return Ask<std::wstring>([path] {
      CAppSettings* s = AfxGetAppSettings();
      const size_t dot = path.rfind(L'.');
      if (!s || dot == std::wstring::npos) return std::wstring();
      const CMediaFormatCategory* category = s->m_Formats.FindCategoryByExt(CString(path.substr(dot + 1).c_str()));
      return category ? std::wstring(category->description.GetString()) : std::wstring();
    });
  }
  std::vector<WebCommandName> Commands() override {
    return Ask<std::vector<WebCommandName>>([] {
      std::vector<WebCommandName> commands;
      const CAppSettings* s = AfxGetAppSettings();
      if (!s) return commands;
      for (const wmcmd& command : s->wmcmds) {
        CString name;
        if (command.nameStringId && name.LoadString(command.nameStringId) && !name.IsEmpty())
          commands.push_back({command.cmd, name.GetString()});
      }
      return commands;
    });
  }
  // The user's channel list, read on the window's thread (a scan may be
  // filling it).
  std::string DvbChannelsJson() override {
    return Ask<std::string>([] {
      const CAppSettings* settings = AfxGetAppSettings();
      return std::string(
          DigitalChannelListToJson(settings ? settings->m_DVBChannels : std::vector<DigitalChannel>{}).GetString());
    });
  }
  bool HasDvbChannel(int prefixNumber) override {
    return Ask<bool>([prefixNumber] {
      const CAppSettings* settings = AfxGetAppSettings();
      if (!settings) return false;
      return std::any_of(settings->m_DVBChannels.begin(), settings->m_DVBChannels.end(),
                         [prefixNumber](const DigitalChannel& channel) { return channel.index == prefixNumber; });
    });
  }

  // The window is going: nothing more reaches it.
  void Detach() { m_window = nullptr; }

 private:
  static constexpr UINT kWaitMs = 5000;

  // Runs `ask` on the window's thread and waits for its answer; a default
  // value when the window is gone or did not answer in time.
  template <class T>
  T Ask(std::function<T()> ask) {
    const HWND window = m_window;
    if (!window) return T{};
    auto answer = std::make_shared<WindowAnswer<T>>();
    auto* call = new WindowCall([answer, ask = std::move(ask)] {
      std::lock_guard lock(answer->lock);
      if (answer->abandoned) return;
      answer->value = ask();
      answer->answered = true;
    });
    DWORD_PTR result = 0;
    // A call the window never came to stays with its message (a window
    // going away may drop it): it is not freed here, where it might still run.
    ::SendMessageTimeoutW(window, CMainFrame::WM_WEBCALL, 1, reinterpret_cast<LPARAM>(call), SMTO_ABORTIFHUNG, kWaitMs,
                          &result);
    std::lock_guard lock(answer->lock);
    answer->abandoned = true;
    return answer->answered ? answer->value : T{};
  }
  void Post(WindowCall call) {
    const HWND window = m_window;
    if (!window) return;
    auto* owned = new WindowCall(std::move(call));
    if (!::PostMessageW(window, CMainFrame::WM_WEBCALL, 1, reinterpret_cast<LPARAM>(owned))) delete owned;
  }

  std::atomic<HWND> m_window;
  CMainFrame* m_frame;
};

}  // namespace

LRESULT CMainFrame::OnWebCall(WPARAM, LPARAM call) {
  std::unique_ptr<std::function<void()>> function(reinterpret_cast<std::function<void()>*>(call));
  if (function && !m_bFrameClosing) (*function)();
  return 1;
}

WebPlayerState CMainFrame::MakeWebSnapshot() {
  WebPlayerState state;
  const MediaLoadState load = GetLoadState();
  state.loaded = load == MediaLoadState::Loaded;
  state.mediaState = state.loaded ? GetMediaState() : -1;
  if (state.loaded) {
    state.position = GetPlaybackPosition();
    state.duration = GetDuration();
  }
  if (const CAppSettings* s = AfxGetAppSettings()) {
    state.volume = s->Volume;
    state.muted = s->Mute;
  }
  state.rate = m_playbackRate;
  CString title;
  GetWindowText(title);
  state.title = title.GetString();
  state.displayName = GetCurrentFileDisplayName().GetString();
  state.currentFile = GetCurrentFileName().GetString();
  CStringW subtitle;
  state.subtitles.active = state.loaded ? CurrentSubtitleTrackIndex(&subtitle) : -1;
  state.subtitleTrackName = subtitle.GetString();
  unsigned id = 0;
  for (const CStringW& name : state.loaded ? GetSubtitleTrackNames() : std::vector<CStringW>())
    state.subtitles.tracks.push_back({name.GetString(), id++});
  IFramePlaylist& playlist = Playlist();
  for (size_t i = 0; i < playlist.GetCount(); ++i) {
    FramePlaylistEntry entry;
    playlist.GetEntry(i, &entry);
    state.playlist.push_back({playlist.GetLabel(i).GetString(), entry.duration});
  }
  state.playlistActive = playlist.CurrentIndex();
  state.playbackKind = static_cast<int>(m_playbackMode);
  return state;
}

namespace {

// The file browser's folders: those the setting names, or the user's music
// and videos when it names none.
std::vector<std::wstring> BrowseRootsOf(const CString& setting) {
  std::vector<std::wstring> roots;
  int at = 0;
  for (CString part = setting.Tokenize(L";", at); at >= 0; part = setting.Tokenize(L";", at)) {
    part.Trim();
    if (!part.IsEmpty()) roots.emplace_back(part.GetString());
  }
  if (!roots.empty()) return roots;
  for (const int folder : {CSIDL_MYMUSIC, CSIDL_MYVIDEO}) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, folder, nullptr, 0, path)) && path[0]) roots.emplace_back(path);
  }
  return roots;
}

CWebServerSettings WebSettingsOf(const CAppSettings& s) {
  CWebServerSettings settings;
  settings.useCompression = s.WebServerUseCompression;
  settings.localhostOnly = s.WebServerLocalhostOnly;
  settings.enablePreview = s.WebUIEnablePreview;
  settings.printDebugInfo = s.WebServerPrintDebugIfo;
  settings.webRoot = s.WebRoot.GetString();
  settings.defIndex = s.WebDefIndex.GetString();
  settings.cgi = s.WebServerCGI.GetString();
  settings.secret = qmv::online::WebSecretFromSetting(s.WebServerSecret.GetString());
  settings.browseRoots = BrowseRootsOf(s.WebBrowseRoots);
  // The second player names itself to web clients and scripts by the player
  // core's name and version.
  if (IsSecondEdition()) {
    settings.serverName = L"QMV-KX";
    settings.version = L"9.1.0.0";
  }
  return settings;
}

}  // namespace

void CMainFrame::StartWebServer(int port) {
  StopWebServer();
  const CAppSettings* s = AfxGetAppSettings();
  if (!s || port <= 0 || !GetSafeHwnd()) return;
  const CWebServerSettings settings = WebSettingsOf(*s);
  auto player = std::make_shared<CFrameWebPlayer>(this);
  m_webPlayer = player;
  m_webServer = std::make_shared<CWebServer>(player.get(), port, settings);
}

void CMainFrame::StopWebServer() {
  if (auto* player = static_cast<CFrameWebPlayer*>(m_webPlayer.get())) player->Detach();
  // The server's thread ends before the player it asks goes.
  m_webServer.reset();
  m_webPlayer.reset();
}

void CMainFrame::ApplyWebServer(bool run, bool restart) {
  const CAppSettings* s = AfxGetAppSettings();
  if (!run || !s) {
    StopWebServer();
    return;
  }
  if (m_webServer && !restart) {
    // What needs no restart counts from the next request: a server the user
    // closes to this computer again is closed at once.
    m_webServer->UpdateSettings(WebSettingsOf(*s));
    return;
  }
  StartWebServer(s->WebServerPort);
}

void CMainFrame::RefreshWebServer() {
  const CAppSettings* s = AfxGetAppSettings();
  if (m_webServer && s) m_webServer->UpdateSettings(WebSettingsOf(*s));
}

void CMainFrame::StartWebServerFromCommandLine() {
  const CAppSettings* s = AfxGetAppSettings();
  if (!s) return;
  // A port given on the command line starts it there; none given, the
  // settings decide; 0 starts none.
  if (s->commandLineWebPort > 0)
    StartWebServer(s->commandLineWebPort);
  else if (s->commandLineWebPort < 0 && s->EnableWebServer)
    StartWebServer(s->WebServerPort);
}
