// How the main window names what plays: the display name and the title of the
// current media, the "Live" title of capture and television, the hardware
// decoder line of the statistics, and whether the open file may be retried
// through the recovery source.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "common/ProgramPath.h"
#include "common/TextUtils.h"
#include "mainwindow/MainFrm.h"
#include "platform/dshow/qnetwork.h"
#include "platform/fs/fileapi.h"
#include "platform/lav/lavfilters.h"
#include "playback/FramePlaylist.h"
#include "playback/GraphWalk.h"

namespace {

// What LAV Video calls its decoders, as the statistics name them.
struct DecoderName {
  const wchar_t* reported;
  const wchar_t* shown;
};
constexpr DecoderName kDecoderNames[] = {
    {L"dxva2n", L"DXVA2 Native"},
    {L"dxva2cb", L"DXVA2 Copy-back"},
    {L"dxva2cb direct", L"DXVA2 Copy-back (Direct)"},
    {L"cuvid", L"NVIDIA CUVID"},
    {L"quicksync", L"Intel QuickSync"},
    {L"d3d11 cb direct", L"D3D11 Copy-back (Direct)"},
    {L"d3d11 cb", L"D3D11 Copy-back"},
    {L"d3d11 native", L"D3D11 Native"},
    {L"msdk mvc hw", L"Intel H.264 (MVC 3D)"},
};

}  // namespace

CStringW CMainFrame::HardwareDecoderLine(const wchar_t* reported, bool found, bool* hardware) {
  *hardware = false;
  if (!found) return L"H/W Decoder  : None / Unknown";
  const CStringW name = reported ? reported : L"";
  if (name.IsEmpty() || name == L"avcodec" || name == L"wmv9 mft" || name == L"msdk mvc") return L"H/W Decoder  : None";
  *hardware = true;
  CStringW shown = name;
  for (const DecoderName& entry : kDecoderNames)
    if (name == entry.reported) shown = entry.shown;
  return L"H/W Decoder  : " + shown;
}

void CMainFrame::UpdateHardwareDecoderInfo() {
  ATL::CComQIPtr<ILAVVideoStatus> status;
  {
    std::lock_guard lock(m_graphLock);
    for (const auto& filter : playback::GraphFilters(m_pGB))
      if (playback::FilterClass(filter) == CLSID_LAVVideo) status = filter;
  }
  bool hardware = false;
  m_hardwareDecoderLine =
      HardwareDecoderLine(status ? status->GetActiveDecoderName() : nullptr, status != nullptr, &hardware);
  m_statusInputs.hardwareDecoding = hardware;
}

CStringW CMainFrame::GetCurrentFileDisplayName() const {
  if (!m_pCurrentEntry || m_pCurrentEntry->fileNames.empty()) return CStringW();
  CStringW name = m_pCurrentEntry->fileNames.front();
  // The source knows the file it really reads (a playlist entry may name a link).
  {
    std::lock_guard lock(m_graphLock);
    for (const auto& filter : playback::GraphFilters(m_pGB)) {
      ATL::CComQIPtr<IFileSourceFilter> source(filter);
      LPOLESTR current = nullptr;
      if (source && SUCCEEDED(source->GetCurFile(&current, nullptr)) && current) {
        name = current;
        ::CoTaskMemFree(current);
        break;
      }
    }
  }
  if (IsUrl(name)) name = ShortenUrlForDisplay(name, 100, true);
  return FileNameFromPathOrUrl(name);
}

CStringW CMainFrame::GetMediaTitle(bool useMetadata) const {
  if (useMetadata) {
    std::lock_guard lock(m_graphLock);
    for (const auto& filter : playback::GraphFilters(m_pGB)) {
      ATL::CComQIPtr<IAMMediaContent> content(filter);
      BSTR text = nullptr;
      if (!content || FAILED(content->get_Title(&text))) continue;
      CStringW title = playback::TakeBstr(text);
      title.Trim();
      if (!title.IsEmpty()) return title;
    }
  }
  // The playlist's label of the entry (a playlist file's title, say).
  if (useMetadata && m_pCurrentEntry && !m_pCurrentEntry->fileNames.empty()) {
    IFramePlaylist& playlist = const_cast<CMainFrame*>(this)->Playlist();
    if (const int current = playlist.CurrentIndex(); current >= 0)
      return playlist.GetLabel(static_cast<size_t>(current));
  }
  return CStringW();
}

CStringW CMainFrame::GetLiveTitle() const {
  // Capture devices are not named here yet; television names its channel
  // and programme once one is tuned.
  if (m_playbackMode == PlaybackMode::DigitalTv)
    if (const CStringW tuned = GetDvbLiveDescription(); !tuned.IsEmpty()) return L"Live | " + tuned;
  return m_playbackMode == PlaybackMode::Capture ? CStringW(L"Live") : CStringW(L"Live | DVB");
}

bool CMainFrame::IsRecoveryRetryAvailable() const {
  if (m_bOpenInProgress) return false;
  const MediaLoadState state = GetLoadState();
  if (state != MediaLoadState::Closed && !(state == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::File))
    return false;
  const CStringW& path = m_lastOpenedFile;
  if (path.IsEmpty() || IsUrl(path)) return false;
  const DWORD attributes = ::GetFileAttributesW(path.GetString());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void CMainFrame::OnUpdateRecoveryRetry(CCmdUI* pCmdUI) { pCmdUI->Enable(IsRecoveryRetryAvailable()); }
