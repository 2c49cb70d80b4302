// Pictures of what plays: the frame on screen taken from whichever renderer
// shows it, the subtitles drawn onto it when asked, written as BMP, JPEG or
// PNG from the save dialog or straight into the snapshot folder; and the
// Open Directory command, which makes a folder the playlist.
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <list>
#include <vector>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "common/PathTextHelpers.h"
#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "dialogs/SaveFileDialogs.h"
#include "graph/FGManager.h"
#include "graph/ShockwaveGraph.h"
#include "mainwindow/ImageFiles.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/SnapshotNames.h"
#include "mainwindow/resource_menus.h"
#include "panels/OSD.h"
#include "panels/PlayerToolBar.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/fs/fileapi.h"
#include "platform/mf/evr.h"
#include "platform/mfc/afxole.h"
#include "platform/shell/shlwapi.h"
#include "playback/FramePlaylist.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "subtitles/subpic/SubPicInterfaces.h"
#include "theme/ThemeSettings.h"

namespace {

constexpr wchar_t kSnapshotFilterNotUsed[] = L"";

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path must be
// ruled out before the bit is tested. An empty path fails the same way and counts as no folder.
bool IsFolder(const CStringW& path) {
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The dialog's first filter entry for the stored format: BMP 1, JPG 2, PNG 3.
DWORD FilterIndexForExtension(const CStringW& extension) {
  // The comparison ignores case, so ".JPG" gives 2. An extension other than these two, or none at
  // all, falls to the PNG entry, the same default that TakeChosenFormat uses for an index outside
  // 1 and 2.
  CStringW lower = extension;
  lower.MakeLower();
  if (lower == L".bmp") return 1;
  if (lower == L".jpg") return 2;
  return 3;
}

// The format the user chose becomes the stored one (and, for JPEG, the quality).
void TakeChosenFormat(CAppSettings& settings, DWORD filterIndex, int quality) {
  if (filterIndex == 1) {
    settings.SnapshotExt = L".bmp";
  } else if (filterIndex == 2) {
    settings.SnapshotExt = L".jpg";
    // The quality is stored only with JPEG, so choosing BMP or PNG leaves the last JPEG quality as
    // it was.
    settings.JpegQuality = quality;
  } else {
    settings.SnapshotExt = L".png";
  }
}

// Cuts at the last separator of either kind and drops the separator itself: "D:\Pics\a.png" gives
// "D:\Pics". A bare file name gives an empty string, which OnCommandLineThumbnails tests for.
CStringW FolderOfPath(const CStringW& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  return slash < 0 ? CStringW() : path.Left(slash);
}

// A cached state of -1 means nothing is known, and only then is the graph asked. The timeout of 0
// keeps the call from waiting for a state change still under way. Without a control interface, or
// when the call fails, the answer is -1 again, which matches none of the states the callers
// compare with.
int GraphNowOrCached(int cached, IMediaControl* control) {
  if (cached != -1) return cached;
  OAFilterState state = -1;
  if (!control || FAILED(control->GetState(0, &state))) return -1;
  return static_cast<int>(state);
}

// The EVR's display control, for renderers other than the player's own presenter.
ATL::CComPtr<IMFVideoDisplayControl> EvrDisplayControl(IGraphBuilder* graph) {
  // Two steps lead to the control: a filter in the graph that offers IMFGetService, then that
  // filter's render service. If either fails, the pointer stays null, and the callers use that as
  // their test for trying the next source.
  ATL::CComPtr<IMFVideoDisplayControl> display;
  ATL::CComPtr<IMFGetService> services;
  if (ATL::CComQIPtr<IGraphBuilder2> builder = graph)
    builder->FindFilterInterface(__uuidof(IMFGetService), reinterpret_cast<void**>(&services), FALSE);
  if (services)
    services->GetService(MR_VIDEO_RENDER_SERVICE, __uuidof(IMFVideoDisplayControl), reinterpret_cast<void**>(&display));
  return display;
}

// The three ways a renderer hands out its picture as a packed DIB. Each asks
// the size first where the call allows it; a picture of no bytes is E_ABORT.
HRESULT PresenterImage(ISubPicAllocatorPresenter3* presenter, std::vector<BYTE>& dib) {
  DWORD size = 0;
  // A null buffer asks only for the size. The second call fills the buffer, which is emptied again
  // on failure so that no half-written picture is taken for a good one.
  HRESULT hr = presenter->GetDIB(nullptr, &size);
  if (SUCCEEDED(hr) && size == 0) return E_ABORT;
  if (FAILED(hr)) return hr;
  dib.resize(size);
  hr = presenter->GetDIB(dib.data(), &size);
  if (FAILED(hr)) dib.clear();
  return hr;
}

HRESULT DisplayControlImage(IMFVideoDisplayControl* display, std::vector<BYTE>& dib) {
  BITMAPINFOHEADER header{};
  // The caller must fill in biSize before GetCurrentImage; the call fills in the rest of the
  // header.
  header.biSize = sizeof header;
  BYTE* pixels = nullptr;
  DWORD bytes = 0;
  LONGLONG time = 0;
  HRESULT hr = display->GetCurrentImage(&header, &pixels, &bytes, &time);
  if (SUCCEEDED(hr) && pixels && bytes > 0) {
    // The pixels come back apart from their header, so the two are joined here into one block,
    // header first, the layout the other two sources already deliver.
    dib.resize(sizeof header + bytes);
    std::memcpy(dib.data(), &header, sizeof header);
    std::memcpy(dib.data() + sizeof header, pixels, bytes);
  } else if (SUCCEEDED(hr)) {
    hr = E_ABORT;
  }
  // The pixel block is allocated by the callee and owned by this function, so it is freed on every
  // path on which one was handed out, the E_ABORT path included.
  if (pixels) ::CoTaskMemFree(pixels);
  return hr;
}

HRESULT BasicVideoImage(IBasicVideo* basic, std::vector<BYTE>& dib) {
  LONG size = 0;
  // IBasicVideo follows the same two-call pattern: a null buffer returns the size needed, in bytes
  // and with the header counted in.
  HRESULT hr = basic->GetCurrentImage(&size, nullptr);
  if (SUCCEEDED(hr) && size <= 0) return E_ABORT;
  if (FAILED(hr)) return hr;
  dib.resize(static_cast<size_t>(size));
  hr = basic->GetCurrentImage(&size, reinterpret_cast<LONG*>(dib.data()));
  if (FAILED(hr)) dib.clear();
  return hr;
}

// A line for the user of a command-line run that is no failure of the run.
void ConsoleLineKeepingExitCode(CVendrakeApp* app, const wchar_t* line) {
  if (!app) return;
  // The exit code is read before the line is written and put back after it, so whatever
  // WriteToConsole does to it is undone.
  const int code = app->m_exitCode;
  app->WriteToConsole(line);
  app->m_exitCode = code;
}

// The format must hold exactly one placeholder for an unsigned value, here %08x; the cast makes
// the negative failure codes match it.
CStringW HresultText(const wchar_t* format, HRESULT hr) {
  CStringW text;
  text.Format(format, static_cast<unsigned>(hr));
  return text;
}

}  // namespace

CWnd* CMainFrame::GetModalParent() {
  const CAppSettings* settings = AfxGetAppSettings();
  // Dialogs are owned by the full-screen window only while it exists as a real window and the
  // renderer setting allows GUI over it; otherwise the frame owns them.
  if (m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd() && settings &&
      settings->m_rendererSettings.VMRFullscreenGUISupport)
    return m_pFullscreenWnd;
  return this;
}

bool CMainFrame::CanSaveImages() {
  ATL::CComPtr<IGraphBuilder> graph;
  {
    // The lock is held just long enough to copy the pointer. The copy holds a reference of its
    // own, so the graph stays alive while the message box below is open, without the lock being
    // held through it.
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
  }
  if (graph && dynamic_cast<DSObjects::CShockwaveGraph*>(graph.p)) {
    AfxMessageBox(L"The \"Save Image\" and \"Save Thumbnails\" functions do not work for Shockwave files.",
                  MB_ICONWARNING | MB_OK);
    return false;
  }
  const CAppSettings* settings = AfxGetAppSettings();
  // The refusal follows the stored renderer setting, not the graph now open, which is why the
  // message asks for the file to be reopened after the change.
  if (settings && settings->DSVidRen == 2) {
    AfxMessageBox(
        L"The \"Save Image\" and \"Save Thumbnails\" functions do not work with the Overlay Mixer video "
        L"renderer.\nChange the video renderer in QMV's output options and reopen the file.",
        MB_ICONWARNING | MB_OK);
    return false;
  }
  return true;
}

// Gathers what the name may be built from and leaves the building to
// mainwindow::MakeSnapshotFileName, which gets plain values and needs no window. The result is a
// name without a folder; the callers put the folder in front.
CStringW CMainFrame::MakeSnapshotFileName(bool thumbnails) {
  const CAppSettings* settings = AfxGetAppSettings();
  mainwindow::SnapshotNameInputs in;
  in.displayName = GetCurrentFileDisplayName().GetString();
  if (settings) {
    in.keepVideoExtension = settings->SnapshotKeepVideoExtension;
    in.saveImagePosition = settings->SaveImagePosition;
    in.saveImageCurrentTime = settings->SaveImageCurrentTime;
    in.snapshotExt = settings->SnapshotExt.GetString();
  }
  FramePlaylistEntry entry;
  // With no current entry the entry fields keep their defaults. Only the first file of an entry
  // with several is passed on.
  if (Playlist().GetCurrent(&entry)) {
    in.entryLabel = entry.label.GetString();
    in.entryHasFiles = !entry.fileNames.empty();
    if (!entry.fileNames.empty()) in.entryFile = entry.fileNames.front().GetString();
  }
  in.mediaTitle = GetMediaTitle(true).GetString();
  in.seekBarEnabled = m_timeDisplay.hasDuration;
  in.position = m_timeDisplay.position;
  in.duration = m_timeDisplay.duration;
  switch (m_playbackMode) {
    case PlaybackMode::File:
      in.playbackMode = mainwindow::kPlaybackFile;
      break;
    case PlaybackMode::Dvd:
      in.playbackMode = mainwindow::kPlaybackDvd;
      break;
    case PlaybackMode::DigitalTv:
      in.playbackMode = mainwindow::kPlaybackDigitalTv;
      break;
    default:
      // Modes other than file, DVD and digital TV are passed as 0.
      in.playbackMode = 0;
      break;
  }
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &in.localTime);
  return CStringW(mainwindow::MakeSnapshotFileName(in, thumbnails).c_str());
}

bool CMainFrame::SnapshotSubtitlesPossible() const {
  const CAppSettings* settings = AfxGetAppSettings();
  // Subtitles can be drawn into the picture only with renderer 0, and only when that one works
  // with the chosen video renderer. The answer is both offered to the save dialog and combined
  // with the user's SnapshotSubtitles setting before SaveImage is called.
  return settings && settings->EnableSubtitles && settings->SubtitleRenderer == 0 &&
         CAppSettings::SubtitleRendererSupportsVideoRenderer(0, settings->DSVidRen);
}

// ------------------------------------------------------------ grabbing

int CMainFrame::GraphStateForGrab() {
  // Returns the state from before a possible pause. The callers read the state themselves first,
  // to refuse a stopped graph, and later hand that earlier value to ResumeAfterGrab.
  const int state = GraphNowOrCached(m_cachedState, m_pMC);
  // The player's presenter hands out the picture it shows while playing;
  // other renderers are held still for it.
  if (state == State_Running && !GetPresenter()) Pause();
  return state;
}

void CMainFrame::ResumeAfterGrab(int before) {
  // Only a graph that ran before the grab is started again, and only if it is no longer running.
  // With the player's presenter nothing was paused, so no second Run is sent.
  if (before != State_Running) return;
  if (GraphNowOrCached(m_cachedState, m_pMC) != State_Running && m_pMC) {
    m_pMC->Run();
    // The graph was started directly here, so the cached state is updated by hand; otherwise the
    // next GraphNowOrCached could answer with the old state.
    m_cachedState = State_Running;
  }
}

// Grabs one frame for the thumbnail sheet and reports errors in a message box, unless silent is
// set. On every failure dib is left empty and the result is false. GrabVideoImage does the similar
// job for single pictures but returns an HRESULT and an error text.
bool CMainFrame::GetVideoFrameDib(std::vector<BYTE>& dib, bool silent) {
  dib.clear();
  if (GetLoadState() != MediaLoadState::Loaded || m_fAudioOnly) return false;
  const int before = GraphNowOrCached(m_cachedState, m_pMC);
  // A stopped graph is turned down before anything is paused, so this early return has nothing to
  // undo.
  if (before != State_Paused && before != State_Running) return false;
  GraphStateForGrab();
  CStringW error;
  HRESULT hr = E_FAIL;
  ATL::CComPtr<IGraphBuilder> graph;
  ATL::CComQIPtr<IBasicVideo> basic;
  {
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
    basic = m_pBV;
  }
  // A source that answers with no picture fails the grab with the code it gave.
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
    hr = PresenterImage(presenter, dib);
    // E_ABORT stands for a successful call that delivered no picture, so the message shows the
    // code the source itself gave, 00000000, not the one put in its place.
    if (FAILED(hr)) error = HresultText(L"GetDIB failed, hr = %08x", hr == E_ABORT ? S_OK : hr);
  } else if (ATL::CComPtr<IMFVideoDisplayControl> display = EvrDisplayControl(graph)) {
    hr = DisplayControlImage(display, dib);
    if (FAILED(hr)) error = HresultText(L"GetCurrentImage failed, hr = %08x", hr == E_ABORT ? S_OK : hr);
  } else if (basic) {
    hr = BasicVideoImage(basic, dib);
    if (FAILED(hr)) error = HresultText(L"GetCurrentImage failed, hr = %08x", hr == E_ABORT ? S_OK : hr);
  }
  if (!error.IsEmpty() && !silent) AfxMessageBox(error, MB_OK);
  ResumeAfterGrab(before);
  // The size test also catches the case in which none of the three sources existed: error is empty
  // then, but so is dib.
  if (!error.IsEmpty() || dib.size() < sizeof(BITMAPINFOHEADER)) {
    dib.clear();
    return false;
  }
  return true;
}

// Tries the player's presenter, then IBasicVideo, then GetCurrentImage. The refusals at the top
// return E_ABORT and leave error empty, and so does no other failure path, since each of those
// fills it in.
HRESULT CMainFrame::GrabVideoImage(std::vector<BYTE>& dib, CStringW& error) {
  error.Empty();
  dib.clear();
  if (GetLoadState() != MediaLoadState::Loaded || m_fAudioOnly) return E_ABORT;
  const int before = GraphNowOrCached(m_cachedState, m_pMC);
  if (before != State_Paused && before != State_Running) return E_ABORT;
  GraphStateForGrab();
  ATL::CComQIPtr<IBasicVideo> basic;
  {
    std::lock_guard lock(m_graphLock);
    basic = m_pBV;
  }
  HRESULT hr = S_OK;
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
    hr = PresenterImage(presenter, dib);
    if (FAILED(hr)) error = HresultText(L"ISubPicAllocatorPresenter3::GetDIB() failed, 0x%08x", hr);
  } else if (basic) {
    hr = BasicVideoImage(basic, dib);
    // E_NOINTERFACE means the renderer offers IBasicVideo but cannot give a picture through it.
    // The grab then goes on to GetCurrentImage, which can reach the EVR display control.
    if (hr == E_NOINTERFACE) {
      hr = GetCurrentImage(dib, error);
    } else if (FAILED(hr)) {
      error = HresultText(L"IBasicVideo::GetCurrentImage() failed, 0x%08x", hr);
    }
  } else {
    hr = GetCurrentImage(dib, error);
    // Here it means that no source was found at all, so the general text from GetCurrentImage is
    // replaced by a plainer one and the code becomes E_POINTER.
    if (hr == E_NOINTERFACE) {
      error = L"Interface not found!";
      hr = E_POINTER;
    }
  }
  // Playback resumes before the result is looked at, so a failed grab does not leave the film
  // standing still.
  ResumeAfterGrab(before);
  if (FAILED(hr)) dib.clear();
  return hr;
}

HRESULT CMainFrame::GetCurrentImage(std::vector<BYTE>& dib, CStringW& error) {
  error.Empty();
  dib.clear();
  ATL::CComPtr<IGraphBuilder> graph;
  {
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
  }
  // This start value is what the caller sees when there is neither a presenter nor a display
  // control. GrabVideoImage tests for exactly this code.
  HRESULT hr = E_NOINTERFACE;
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
    LPVOID image = nullptr;
    hr = presenter->GetDisplayedImage(&image);
    if (SUCCEEDED(hr) && image) {
      const auto* header = static_cast<const BITMAPINFOHEADER*>(image);
      const BYTE* bytes = static_cast<const BYTE*>(image);
      // The presenter gives no length, so it is worked out from the picture's own header: the
      // header's size plus biSizeImage. The copy has to be made before the block is freed in the
      // next statement.
      dib.assign(bytes, bytes + sizeof(BITMAPINFOHEADER) + header->biSizeImage);
      ::LocalFree(image);
    } else if (SUCCEEDED(hr)) {
      hr = E_ABORT;
    }
  } else if (ATL::CComPtr<IMFVideoDisplayControl> display = EvrDisplayControl(graph)) {
    hr = DisplayControlImage(display, dib);
  }
  // Outside renderers' own frame grabbers are not among the renderers this
  // player can make here, so there is no third source.
  if (FAILED(hr)) error = HresultText(L"CMainFrame::GetCurrentImage() failed, 0x%08x", hr);
  return hr;
}

// Blends the subtitles of the current moment into a 32-bit picture, in place. S_FALSE is a success
// code meaning there was nothing to draw; a failure comes back before the first pixel is changed,
// so the picture stays usable either way.
HRESULT CMainFrame::RenderSubtitlesOnDib(std::vector<BYTE>& dib) {
  if (dib.size() < sizeof(BITMAPINFOHEADER)) return E_FAIL;
  BITMAPINFOHEADER header;
  // The header is copied out, not read through a cast pointer, because a byte buffer carries no
  // promise of alignment for the type.
  std::memcpy(&header, dib.data(), sizeof header);
  const int width = header.biWidth, height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  // Checks that the buffer really holds width x height pixels of four bytes, since the loops below
  // index it without further tests. Rows of 32-bit pixels need no padding, so width * 4 is the
  // whole stride.
  if (header.biBitCount != 32 || width <= 0 || height <= 0 ||
      dib.size() < header.biSize + static_cast<size_t>(width) * height * 4)
    return E_FAIL;
  const SubtitleInput current = CurrentSubtitleInput();
  ATL::CComQIPtr<ISubPicProvider> provider(current.provider.p);
  if (!provider) return S_FALSE;
  REFERENCE_TIME time = GetPlaybackPosition();
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  const int delay = presenter ? presenter->GetSubtitleDelay() : 0;
  // The delay is in milliseconds and the time in units of 100 ns, hence the factor 10000. With a
  // delay of 500 ms at position 0.3 s the shifted time would be -0.2 s, so nothing is drawn.
  if (delay > 0 && time < REFERENCE_TIME{delay} * 10000) return S_FALSE;
  time -= REFERENCE_TIME{delay} * 10000;
  const double fps = presenter ? presenter->GetFPS() : 25.0;

  // The subtitles are drawn into a clear picture of the frame's size,
  // premultiplied with the inverted alpha of the subpicture convention.
  std::vector<DWORD> picture(static_cast<size_t>(width) * height, 0xFF000000u);
  SubPicDesc spd;
  spd.type = MSP_RGB32;
  spd.w = width;
  spd.h = height;
  spd.bpp = 32;
  spd.pitch = width * 4;
  spd.bits = reinterpret_cast<BYTE*>(picture.data());
  spd.videoRect = RECT{0, 0, width, height};
  RECT box{};
  HRESULT hr;
  {
    // The provider is used under the lock it shares with the rest of the player. The lock is
    // released before the blending, which touches only local data.
    CAutoLock guard(SubtitleProviderLock());
    hr = provider->Render(spd, time, fps > 0 ? fps : 25.0, box);
  }
  if (FAILED(hr)) return hr;
  BYTE* rows = dib.data() + header.biSize;
  for (int y = 0; y < height; ++y) {
    // Row y of the picture is the top-down row y of the frame.
    BYTE* row = rows + static_cast<size_t>(header.biHeight < 0 ? y : height - 1 - y) * width * 4;
    const DWORD* source = picture.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      const DWORD s = source[x];
      // The top byte says how much of the video stays: 0xFF means no subtitle here, and the pixel
      // is skipped. With 0x80, a video value of 200 and a subtitle value of 60, the result is (200
      // * 128 >> 8) + 60 = 160. The subtitle colour is already multiplied by its own alpha, so it
      // is simply added, and the sum is capped at 255.
      const unsigned keep = s >> 24;
      if (keep == 0xFF) continue;
      BYTE* p = row + x * 4;
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<BYTE>(std::min(255u, (p[c] * keep >> 8) + ((s >> (8 * c)) & 0xFF)));
    }
  }
  return S_OK;
}

// ------------------------------------------------------------ saving

bool CMainFrame::SaveDibAsImage(const CStringW& path, const std::vector<BYTE>& dib) {
  const CAppSettings* settings = AfxGetAppSettings();
  CString target = path;
  // The adjusted form of the path is used only for writing the file; the status line below shows
  // the path as the caller gave it.
  PrepareLongPath(target);
  if (!mainwindow::SaveDibAsImage(target.GetString(), dib.data(), dib.size(), settings ? settings->JpegQuality : 90)) {
    AfxMessageBox(L"Cannot create file", MB_ICONWARNING | MB_OK);
    return false;
  }
  CStringW shown = path;
  shown.Replace(L"\\\\", L"\\");
  ShowStatusMessage(shown, 3000);
  return true;
}

void CMainFrame::SaveImage(const CStringW& path, bool withSubtitles) {
  std::vector<BYTE> dib;
  CStringW error;
  const HRESULT hr = GrabVideoImage(dib, error);
  // The result of the drawing is not looked at: if the subtitles cannot be drawn, the picture is
  // saved without them.
  if (SUCCEEDED(hr) && withSubtitles && GetPresenter()) RenderSubtitlesOnDib(dib);
  COSD* osd = GetOsd();
  if (FAILED(hr)) {
    if (osd) osd->DisplayMessage(COSD::kTopLeft, error, 3000);
    return;
  }
  // SaveDibAsImage puts up its own message box on failure, so only success is announced here.
  if (SaveDibAsImage(path, dib) && osd) osd->DisplayMessage(COSD::kTopLeft, L"Image saved successfully", 3000);
}

// ------------------------------------------------------------ commands

void CMainFrame::OnUpdateFileSaveImage(CCmdUI* pCmdUI) {
  const int state = GraphNowOrCached(m_cachedState, m_pMC);
  // The command is open under the same conditions that GrabVideoImage checks again when it runs,
  // so the two must be changed together.
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly &&
                 (state == State_Paused || state == State_Running));
}

// The part shared by the image and the thumbnail commands: preselects the stored format, runs the
// dialog, then stores the format and folder chosen. On false, path is unchanged and the caller
// must save nothing.
bool CMainFrame::RunSnapshotDialog(CSaveImageDialog& dialog, CStringW& path) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return false;
  dialog.m_ofn.nFilterIndex = FilterIndexForExtension(settings->SnapshotExt);
  INT_PTR result;
  {
    Scope modal(*this);
    result = dialog.DoModal();
  }
  if (result != IDOK) return false;
  // This must come before the path is built below, because SnapshotPathForFormat is given the
  // extension that is stored here.
  TakeChosenFormat(*settings, dialog.m_ofn.nFilterIndex, dialog.m_quality);
  // The name's extension follows the format chosen; nothing is saved when
  // it cannot.
  const std::wstring chosen =
      mainwindow::SnapshotPathForFormat(dialog.GetPathName().GetString(), settings->SnapshotExt.GetString());
  if (chosen.empty()) return false;
  path = chosen.c_str();
  // The chosen folder is remembered, so OnFileSaveImageAuto writes there next time without asking.
  settings->SnapshotPath = FolderOfPath(path);
  return true;
}

void CMainFrame::OnFileSaveImage() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !CanSaveImages()) return;
  CStringW path = MakeSnapshotFileName(false);
  // The stored folder is offered only if it still exists; otherwise the dialog opens with the bare
  // file name.
  if (!settings->SnapshotPath.IsEmpty() && IsFolder(settings->SnapshotPath)) {
    CString joined;
    CombinePathInto(joined, settings->SnapshotPath, path);
    path = joined;
  }
  const bool subtitles = SnapshotSubtitlesPossible();
  CSaveImageDialog dialog(settings->JpegQuality, settings->SnapshotExt, path, kSnapshotFilterNotUsed, GetModalParent(),
                          subtitles);
  CStringW final;
  if (!RunSnapshotDialog(dialog, final)) return;
  SaveImage(final, subtitles && settings->SnapshotSubtitles);
}

void CMainFrame::OnFileSaveImageAuto() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  // Without a usable folder the command turns into the one with the dialog. This test comes before
  // CanSaveImages because OnFileSaveImage makes that check itself, and the user would otherwise
  // see its message twice.
  if (!IsFolder(settings->SnapshotPath)) {
    OnFileSaveImage();
    return;
  }
  if (!CanSaveImages()) return;
  CStringW path = settings->SnapshotPath;
  if (path.IsEmpty() || (path[path.GetLength() - 1] != L'\\' && path[path.GetLength() - 1] != L'/')) path += L"\\";
  path += MakeSnapshotFileName(false);
  SaveImage(path, SnapshotSubtitlesPossible() && settings->SnapshotSubtitles);
}

void CMainFrame::OnUpdateFileSaveThumbnails(CCmdUI* pCmdUI) {
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly && m_playbackMode == PlaybackMode::File);
}

void CMainFrame::OnFileSaveThumbnails() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !CanSaveImages()) return;
  CString path;
  CombinePathInto(path, settings->SnapshotPath, MakeSnapshotFileName(true));
  CSaveThumbnailsDialog dialog(settings->JpegQuality, settings->ThumbRows, settings->ThumbCols, settings->ThumbWidth,
                               settings->SnapshotExt, path, kSnapshotFilterNotUsed, GetModalParent());
  CStringW final;
  if (!RunSnapshotDialog(dialog, final)) return;
  // The dialog's numbers are brought into range before they are stored. SaveThumbnails reads its
  // layout from the settings, not from arguments, so they have to be stored before the call.
  settings->ThumbRows = std::clamp(dialog.m_rows, 1, 40);
  settings->ThumbCols = std::clamp(dialog.m_columns, 1, 16);
  settings->ThumbWidth = std::clamp(dialog.m_width, 256, 3840);
  SaveThumbnails(final);
}

// Writes the sheet beside the media file, with no save dialog. A missing entry or an unusable path
// prints a line and leaves the exit code alone; only a failed SaveThumbnails sets it to 1.
void CMainFrame::OnCommandLineThumbnails() {
  CVendrakeApp* app = AfxGetVendrakeApp();
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !CanSaveImages()) return;
  FramePlaylistEntry entry;
  if (!Playlist().GetCurrent(&entry) || entry.fileNames.empty() || entry.fileNames.front().IsEmpty()) {
    ConsoleLineKeepingExitCode(app, L"no file to take thumbnails of");
    return;
  }
  const CStringW folder = FolderOfPath(entry.fileNames.front());
  CString path;
  // An entry that is a bare name has no folder, so path stays empty and is turned down by the test
  // for an absolute path below.
  if (!folder.IsEmpty()) CombinePathInto(path, folder, MakeSnapshotFileName(true));
  settings->ThumbRows = std::clamp(settings->ThumbRows, 1, 40);
  settings->ThumbCols = std::clamp(settings->ThumbCols, 1, 16);
  settings->ThumbWidth = std::clamp(settings->ThumbWidth, 256, 3840);
  const bool absolute =
      path.GetLength() > 0 && (path[0] == L'\\' || path[0] == L'/' || (path.GetLength() > 2 && path[1] == L':'));
  if (!absolute) {
    ConsoleLineKeepingExitCode(app, L"thumbnail output path could not be resolved");
    return;
  }
  if (!SaveThumbnails(path) && app) app->m_exitCode = 1;
}

void CMainFrame::OnFileOpenDirectory() {
  const MediaLoadState state = GetLoadState();
  CPlayerPlaylistBar* panel = GetPlaylistBar();
  // The command works only with nothing open or with a file fully loaded, never halfway through
  // opening or closing, because it ends by asking for a reopen.
  if ((state != MediaLoadState::Closed && state != MediaLoadState::Loaded) || !panel || !panel->GetSafeHwnd()) return;
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  const CString start = WithTrailingBackslash(settings->LastFileOpenDirPath);
  QMVFolderPickerDialog dialog(start.IsEmpty() ? nullptr : start.GetString(), OFN_PATHMUSTEXIST, GetModalParent());
  dialog.m_ofn.lpstrTitle = L"Select Directory";
  constexpr DWORD kIncludeSubfolders = 33210;
  // The same number adds the check box and reads it back further down. The box starts ticked,
  // which agrees with the default used when it could not be added.
  const bool offered = SUCCEEDED(dialog.AddCheckButton(kIncludeSubfolders, L"Include subdirectories", TRUE));
  INT_PTR result;
  {
    Scope modal(*this);
    result = dialog.DoModal();
  }
  if (result != IDOK) return;
  // Without the item dialog there is no box to untick: the folders below come too.
  BOOL recursive = TRUE;
  if (offered) dialog.GetCheckButtonState(kIncludeSubfolders, recursive);
  CString folder = dialog.GetPathName();
  if (IsShortcutFile(folder)) {
    const CString target = ResolveShortcut(folder);
    // A shortcut is followed only if it leads to an existing folder; otherwise the picked path is
    // kept as it is.
    if (!target.IsEmpty() && IsFolder(target)) folder = target;
  }
  AddTrailingBackslash(folder);
  settings->LastFileOpenDirPath = folder;
  std::list<CString> folders;
  if (recursive) CollectSubfoldersRecursive(folder, folders);
  // The chosen folder comes first and the folders below it follow, each with its trailing
  // backslash, so its own files lead the playlist request.
  std::vector<CString> names{folder};
  for (CString& below : folders) {
    AddTrailingBackslash(below);
    names.push_back(below);
  }
  panel->Open(names, true);
  // The message is posted, not sent, so the reopening starts only after this handler has returned.
  PostMessage(WM_REOPEN, 0);
}

bool CMainFrame::AskPlaylistSavePath(CString& path, int& filter, int& encoding) {
  // "Automatic" is first offered: each format's own encoding.
  CSaveTextFileDialog dialog(0, nullptr, nullptr, PlaylistSaveFilter(), GetModalParent());
  INT_PTR result;
  {
    Scope modal(*this);
    result = dialog.DoModal();
  }
  if (result != IDOK) return false;
  // The outputs are written only after OK; on cancel the caller's values are untouched.
  path = dialog.GetPathName();
  filter = static_cast<int>(dialog.m_ofn.nFilterIndex);
  encoding = dialog.m_encoding;
  return !path.IsEmpty();
}

// ------------------------------------------------------------ thumbnail sheets

namespace {

// The sheet's texts are subtitles drawn onto it: one renderer per call and
// drawing, all under a lock of the call's own.
struct SheetText {
  // The renderer is counted by reference: the AddRef here is matched by the Release in the
  // destructor, and copying is switched off so that the Release cannot happen twice. Both
  // resolutions are set to the sheet's size, so the coordinates in the text tags are plain sheet
  // pixels.
  explicit SheetText(CCritSec* lock, int width, int height) : text(new CRenderedTextSubtitle(lock)) {
    text->AddRef();
    text->CreateDefaultStyle(DEFAULT_CHARSET);
    text->playRes = CSize(width, height);
    text->storageRes = CSize(width, height);
  }
  ~SheetText() { text->Release(); }
  SheetText(const SheetText&) = delete;
  SheetText& operator=(const SheetText&) = delete;
  void Draw(SubPicDesc& sheet, REFERENCE_TIME time) {
    RECT box{};
    text->Render(sheet, time, 25.0, box);
  }
  CRenderedTextSubtitle* text;
};

void HoursMinutesSeconds(REFERENCE_TIME time, unsigned& hours, unsigned& minutes, unsigned& seconds) {
  // Times are in units of 100 ns, so 10000000 make a second. A negative time counts as zero. Hours
  // do not wrap at a day: 90000 seconds give 25:00:00. Fractions are cut off, which is why the
  // callers add half a second first.
  const REFERENCE_TIME total = std::max<REFERENCE_TIME>(time, 0) / 10000000;
  hours = static_cast<unsigned>(total / 3600);
  minutes = static_cast<unsigned>(total / 60 % 60);
  seconds = static_cast<unsigned>(total % 60);
}

// Turns both the white and the black text colour into one light grey for the dark background. It
// looks for these exact spellings, so a new text must write its colour tag the same way to be
// recoloured.
CStringW DarkText(CStringW text, bool dark) {
  if (dark) {
    text.Replace(L"\\1c&Hffffff", L"\\1c&Hc8c8c8");
    text.Replace(L"\\1c&H000000", L"\\1c&Hc8c8c8");
  }
  return text;
}

CStringW GroupedDigits(ULONGLONG value) {
  CStringW digits;
  digits.Format(L"%llu", value);
  CStringW grouped;
  for (int i = 0; i < digits.GetLength(); ++i) {
    // A comma goes in wherever the number of digits still to come is a multiple of three. For
    // 1234567 that is before the 2 and before the 5, giving 1,234,567; the test on i keeps a comma
    // from leading a number such as 123456.
    if (i > 0 && (digits.GetLength() - i) % 3 == 0) grouped += L',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

// Builds the sheet in one bottom-up 32-bit DIB: a shaded background, then a seek, a frame step and
// a grab for each cell, then the header texts, then the file. It works on the live graph, so the
// position and the volume are put back at the end. Size and layout come from the settings.
bool CMainFrame::SaveThumbnails(const CStringW& path) {
  ATL::CComQIPtr<IMediaEventEx> events;
  ATL::CComQIPtr<IVideoFrameStep> stepper;
  ATL::CComQIPtr<IBasicAudio> audio;
  ATL::CComQIPtr<IBasicVideo> basic;
  ATL::CComPtr<IGraphBuilder> graph;
  {
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
    events = m_pME;
    basic = m_pBV;
  }
  stepper = graph;
  audio = graph;
  if (!m_pMC || !m_pMS || m_playbackMode != PlaybackMode::File) return false;
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return false;
  const bool loaded = GetLoadState() == MediaLoadState::Loaded;
  const REFERENCE_TIME start = loaded ? m_timeDisplay.position : 0;
  const REFERENCE_TIME duration = loaded ? m_timeDisplay.duration : 0;
  if (duration <= 0) {
    AfxMessageBox(L"Cannot create thumbnails for files with no duration", MB_ICONWARNING | MB_OK);
    return false;
  }
  // The cached value is dropped before the state is asked for and then filled with the answer,
  // because the choice between seeking back and stopping at the end rests on it.
  m_cachedState = -1;
  const int before = loaded ? GetMediaState() : -1;
  m_cachedState = before;
  if (before != State_Paused) Pause();

  // The video's size and the shape it is shown in.
  CSize native, aspect;
  // The same order of sources as in GetVideoFrameDib, so that the size is asked of the renderer
  // the frames will come from.
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
    native = presenter->GetVideoSize(false);
    aspect = presenter->GetVideoSize(true);
  } else if (ATL::CComPtr<IMFVideoDisplayControl> display = EvrDisplayControl(graph)) {
    SIZE video{}, ratio{};
    display->GetNativeVideoSize(&video, &ratio);
    native = video;
    aspect = ratio;
  } else if (basic) {
    LONG w = 0, h = 0;
    basic->GetVideoSize(&w, &h);
    native = CSize(w, h);
    if (ATL::CComQIPtr<IBasicVideo2> basic2 = basic) {
      LONG x = 0, y = 0;
      if (SUCCEEDED(basic2->GetPreferredAspectRatio(&x, &y)) && x > 0 && y > 0) aspect = CSize(x, y);
    }
  }
  if (native.cx < 1 || native.cy < 1) {
    AfxMessageBox(L"Failed to get video frame size", MB_ICONWARNING | MB_OK);
    return false;
  }

  const int cols = std::clamp(settings->ThumbCols, 1, 16), rows = std::clamp(settings->ThumbRows, 1, 40);
  const int width = std::clamp(settings->ThumbWidth, 256, 3840);
  // The sizes grow with the sheet: a width of 1280 gives a font of 16 and a header of 80 pixels, a
  // width of 2560 gives 32 and 144.
  const int fontSize = static_cast<int>(width / 1280.0 * 16), header = fontSize * 4 + 16;
  // Keeps the height and works out the width from the display shape, so stored pixels that are not
  // square come out right: 720x576 shown at 16:9 becomes 1024x576.
  const CSize shown =
      aspect.cx >= 1 && aspect.cy >= 1 ? CSize(::MulDiv(native.cy, aspect.cx, aspect.cy), native.cy) : native;
  // The height lets each cell have about the shape of the video. At width 1280 with 4 columns, 4
  // rows and a 1920x1080 video it is 4 * 720 / 4 + 80 = 800. The 64-bit arithmetic keeps the
  // product of width and height from overflowing.
  const long long sheetHeight =
      shown.cx > 0 ? rows * ((static_cast<long long>(width) * shown.cy) / shown.cx) / cols + header : 0;
  std::vector<BYTE> sheet;
  const long long bytes = static_cast<long long>(width) * sheetHeight * 4;
  // The byte limit is the largest signed 32-bit number less the 40 bytes of the header, so the
  // whole buffer stays within that range. Nothing is allocated until both limits hold.
  if (sheetHeight < 1 || sheetHeight > 32767 || bytes >= 0x7FFFFFD7LL) {
    AfxMessageBox(L"Out of memory, go buy some more!", MB_ICONWARNING | MB_OK);
    return false;
  }
  const int height = static_cast<int>(sheetHeight);
  sheet.assign(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(bytes), 0);
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 32;
  info.biSizeImage = static_cast<DWORD>(bytes);
  std::memcpy(sheet.data(), &info, sizeof info);
  DWORD* pixels = reinterpret_cast<DWORD*>(sheet.data() + sizeof info);
  // Drawn top-down through a negative pitch from the last stored row.
  SubPicDesc spd;
  spd.type = MSP_RGB32;
  spd.w = width;
  spd.h = height;
  spd.bpp = 32;
  spd.pitch = -width * 4;
  spd.bits = reinterpret_cast<BYTE*>(pixels + static_cast<size_t>(height - 1) * width);
  spd.videoRect = RECT{0, 0, width, height};
  // Maps top-down coordinates to the bottom-up storage, so that y = 0 is the top line of the
  // picture and the last stored row.
  const auto at = [&](int x, int y) -> DWORD& { return pixels[static_cast<size_t>(height - 1 - y) * width + x]; };

  const bool dark = IsThemedDrawingOn() && settings->ModernThemeMode == 0;
  const int base = dark ? 0 : 224;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A soft grey slope, brighter towards the left and the bottom. In the light theme the
      // brightest value is 24 + 224 + 7 = 255, which just fits a byte; a higher base would spill
      // into the neighbouring channel when the next line copies the value to all three colours.
      const DWORD v = static_cast<DWORD>((width - x) * 24 / width + base + (y * 8) / height);
      at(x, y) = v * 0x010101u;
    }

  // Ten pixels are left over on the right and at the bottom, and each cell gives up ten more on
  // its left and top, so the gaps are even. For the 1280x800 sheet with 4x4 cells, a cell is
  // 317x177 and its picture 307x167.
  const int cellWidth = (width - 10) / cols, cellHeight = (height - header - 10) / rows;
  const int thumbWidth = cellWidth - 10, thumbHeight = cellHeight - 10;
  if (thumbWidth < 60 || thumbHeight < 20) {
    AfxMessageBox(
        L"The thumbnails would be too small, impossible to create the file.\n\nTry lowering the number of "
        L"thumbnails or increasing the total size.",
        MB_ICONWARNING | MB_OK);
    return false;
  }
  std::vector<BYTE> scaled;
  try {
    scaled.resize(static_cast<size_t>(thumbWidth) * thumbHeight * 4);
  } catch (const std::bad_alloc&) {
    AfxMessageBox(L"Out of memory, go buy some more!", MB_ICONWARNING | MB_OK);
    return false;
  }

  CPlayerToolBar* tools = GetToolBar();
  const long volume = tools ? tools->GetVolume() : 0;
  // DirectShow volume runs from -10000, silence, to 0, full, so the frame steps make no sound. The
  // level to return to comes from the toolbar and is 0 if there is none.
  if (audio) audio->put_Volume(-10000);
  const auto restoreVolume = [&] {
    if (audio) audio->put_Volume(volume);
  };

  CCritSec textLock;
  bool ok = true;
  const int count = cols * rows;
  // Dividing by one more than the count keeps the pictures off both the very start and the very
  // end: 16 pictures of a 17-minute film are taken at minutes 1 to 16.
  const REFERENCE_TIME step = duration / (count + 1);
  for (int i = 1; i <= count; ++i) {
    REFERENCE_TIME t = step * i;
    // Only when the pictures are at least 10 seconds apart is a nearby key frame looked for,
    // within a tenth of the spacing and at most 10 seconds either way. With 60 seconds between
    // pictures that is 6 seconds. If none is found, the exact time stays.
    if (step >= 100000000) {
      if (t < 0) t = 0;
      if (t <= duration) {
        const REFERENCE_TIME range = std::min<REFERENCE_TIME>(step / 10, 100000000);
        REFERENCE_TIME key = t;
        if (FindKeyFrame(t, std::max<REFERENCE_TIME>(t - range, 0), t + range, true, &key)) t = key;
      }
    }
    SeekToPosition(t, false);
    UpdateWindow();
    // The seek alone does not tell when the new frame is up. Stepping one frame makes the graph
    // report EC_STEP_COMPLETE, which the loop below waits for before the grab.
    if (!stepper || FAILED(stepper->Step(1, nullptr))) {
      restoreVolume();
      AfxMessageBox(L"Cannot frame-step, try a different video renderer.", MB_ICONWARNING | MB_OK);
      return false;
    }
    bool ended = false;
    HANDLE signal = nullptr;
    if (events && SUCCEEDED(events->GetEventHandle(reinterpret_cast<OAEVENT*>(&signal))) && signal) {
      // A signal may stand for other events, so the loop waits again, with a fresh 5 seconds,
      // until the step is reported. Each event fetched must have its parameters freed, and the
      // queue is emptied each time round.
      for (bool waiting = true; waiting;) {
        const DWORD waited = ::WaitForSingleObject(signal, 5000);
        if (waited == WAIT_OBJECT_0) {
          LONG code = 0;
          LONG_PTR first = 0, second = 0;
          while (SUCCEEDED(events->GetEvent(&code, &first, &second, 0))) {
            events->FreeEventParams(code, first, second);
            if (code == EC_STEP_COMPLETE) waiting = false;
          }
        } else if (waited == WAIT_TIMEOUT) {
          REFERENCE_TIME now = 0;
          // A step that never completes may mean the film is over. The loop over the cells then
          // ends with ok still true, and the sheet is saved with the pictures taken so far. Short
          // of the end, the grab is tried anyway.
          if (SUCCEEDED(m_pMS->GetCurrentPosition(&now)) && now >= duration) ended = true;
          waiting = false;
        } else {
          waiting = false;
        }
      }
    }
    if (ended) break;

    // Fills the sheet row by row. With 4 columns, picture 6 gives column 1 and row 1, which on the
    // 1280x800 example starts at x = 327, y = 267.
    const int col = (i - 1) % cols, row = (i - 1) / cols;
    const int x = cellWidth * col + 10, y = header + row * cellHeight + 10;
    // A new renderer for each cell: its texts vanish with it, so the drawing for one cell does not
    // repeat those of the cells before.
    SheetText cell(&textLock, width, height);
    auto* style = new STSStyle();
    style->fontName = L"Calibri";
    style->marginRect = CRect(0, 0, 0, 0);
    cell.text->AddStyle(L"thumbs", style);
    if (!dark) {
      CStringW frame;
      // A filled rectangle of the picture's size, drawn for its outline and blurred shadow. The
      // picture later covers its middle, leaving only the edge in view. The dark theme goes
      // without it.
      frame.Format(L"{\\an7\\1c&Hffffff&\\4a&Hb0&\\bord1\\shad4\\be1}{\\p1}m %d %d l %d %d %d %d %d %d{\\p}", x, y,
                   x + thumbWidth, y, x + thumbWidth, y + thumbHeight, x, y + thumbHeight);
      cell.text->Add(frame, true, 0, 10000, L"thumbs");
    }
    unsigned hh = 0, mm = 0, ss = 0;
    // Half a second is added to round to the nearest second: 59.6 s is shown as 00:01:00. The time
    // is that of the key frame if one was used.
    HoursMinutesSeconds(t + 5000000, hh, mm, ss);
    CStringW stamp;
    stamp.Format(L"{\\an3\\1c&Hffffff&\\3c&H000000&\\alpha&H80&\\fs%d\\b1\\bord2\\shad0\\pos(%d,%d)}%02u:%02u:%02u",
                 fontSize, x + thumbWidth - 5, y + thumbHeight - 3, hh, mm, ss);
    cell.text->Add(stamp, true, 10000, 20000, L"thumbs");
    // The two texts have separate time spans, so one renderer can draw them in two passes: the
    // rectangle at time 0 before the picture is copied in, the time stamp at 10000 after it.
    cell.Draw(spd, 0);

    std::vector<BYTE> grab;
    // GetVideoFrameDib reports its own failures here, so the loop only ends with ok set to false
    // and goes through the common clean-up at the bottom.
    if (!GetVideoFrameDib(grab, false)) {
      ok = false;
      break;
    }
    BITMAPINFOHEADER grabbed;
    std::memcpy(&grabbed, grab.data(), sizeof grabbed);
    if (grabbed.biBitCount != 32) {
      CStringW message;
      message.Format(L"Invalid image format, cannot create thumbnails out of %d bpp dibs.", grabbed.biBitCount);
      AfxMessageBox(message, MB_OK);
      ok = false;
      break;
    }
    const int gw = grabbed.biWidth, gh = std::abs(grabbed.biHeight);
    // The resizer reads gh rows of gw * 4 bytes without knowing the buffer's length, so that
    // length is checked here first.
    if (gw <= 0 || gh <= 0 || grab.size() < grabbed.biSize + static_cast<size_t>(gw) * gh * 4) {
      ok = false;
      break;
    }
    // The frame is stretched to the cell whatever its own proportions; the display shape was
    // already taken into account when the sheet's height was worked out.
    stbir_resize_uint8(grab.data() + grabbed.biSize, gw, gh, gw * 4, scaled.data(), thumbWidth, thumbHeight,
                       thumbWidth * 4, 4);
    for (int r = 0; r < thumbHeight; ++r) {
      // A bottom-up grab's first stored row is the bottom of the picture.
      const int from = grabbed.biHeight > 0 ? thumbHeight - 1 - r : r;
      std::memcpy(&at(x, y + r), scaled.data() + static_cast<size_t>(from) * thumbWidth * 4,
                  static_cast<size_t>(thumbWidth) * 4);
    }
    cell.Draw(spd, 10000);
  }

  if (ok) {
    SheetText top(&textLock, width, height);
    auto* style = new STSStyle();
    CFont messageFont;
    LOGFONTW face{};
    // The title and the facts use the theme's message font; if it cannot be had, the style keeps
    // its default font.
    if (CQMVThemeUtil::GetMetricFont(messageFont, this, kMessageFont) && messageFont.GetLogFont(&face))
      style->fontName = face.lfFaceName;
    // The large bottom margin confines the text to the header band above the pictures.
    style->marginRect = CRect(10, 10, 10, height - header - 5);
    top.text->AddStyle(L"thumbs", style);
    CStringW title;
    title.Format(L"{\\an9\\fs%d\\b1\\bord0\\shad0\\1c&Hffffff&}%s", header - 10, CurrentEdition().serviceName);
    top.text->Add(DarkText(title, dark), true, 0, 1, L"thumbs", L"", L"", CRect(0, 0, 0, 0), -1);

    FramePlaylistEntry entry;
    const bool hasEntry = Playlist().GetCurrent(&entry);
    const CStringW name = GetCurrentFileDisplayName();
    CStringW sizeLine;
    // A URL has no file to look up, so the size is left out. The line carries its own line break,
    // so when it is missing the facts below close up without a gap.
    if (hasEntry && !entry.fileNames.empty() && !IsUrl(entry.fileNames.front())) {
      CString file = entry.fileNames.front();
      PrepareLongPath(file);
      WIN32_FIND_DATAW found{};
      HANDLE find = ::FindFirstFileW(file, &found);
      if (find != INVALID_HANDLE_VALUE) {
        ::FindClose(find);
        const ULONGLONG size = (ULONGLONG{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
        wchar_t readable[65] = {};
        ::StrFormatByteSizeW(static_cast<LONGLONG>(size), readable, 65);
        sizeLine.Format(L"File Size: %s (%s bytes)\\N", readable, GroupedDigits(size).GetString());
      }
    }
    CStringW ratio;
    // The ratio is printed only if both of its numbers differ from the frame's: 16:9 on a 720x576
    // video gives "(16:9)", while a shape equal to the frame size prints nothing.
    if (aspect.cx > 0 && aspect.cy > 0 && aspect.cx != native.cx && aspect.cy != native.cy)
      ratio.Format(L"(%ld:%ld)", static_cast<long>(aspect.cx), static_cast<long>(aspect.cy));
    unsigned hh = 0, mm = 0, ss = 0;
    HoursMinutesSeconds(duration + 5000000, hh, mm, ss);
    CStringW facts;
    facts.Format(
        L"{\\an7\\1c&H000000&\\fs%d\\b0\\bord0\\shad0}File Name: %s\\N%sResolution: %dx%d %s\\NDuration: "
        L"%02d:%02d:%02d",
        fontSize, name.GetString(), sizeLine.GetString(), static_cast<int>(native.cx), static_cast<int>(native.cy),
        ratio.GetString(), static_cast<int>(hh), static_cast<int>(mm), static_cast<int>(ss));
    top.text->Add(DarkText(facts, dark), true, 0, 1, L"thumbs", L"", L"", CRect(0, 0, 0, 0), 0);
    top.Draw(spd, 0);
    // The finished sheet is a complete DIB with its header in front, so it goes through the same
    // writer as a single picture, which also reports a failure.
    ok = SaveDibAsImage(path, sheet);
  }

  // A failed or shortened run also comes through here, so the volume and the position are restored
  // before the result is returned.
  restoreVolume();
  if (before != State_Stopped) {
    SeekToPosition(start, false);
  } else {
    Stop();
  }
  if (!ok) return false;
  if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, L"Thumbnails saved successfully", 3000);
  return true;
}
