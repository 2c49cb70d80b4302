// The subtitle inputs of the open media and which of them is shown: the
// splitter's subtitle streams (through text pass-through filters) and the
// subtitle files loaded beside them, the primary and the secondary
// subtitle, the provider the presenter draws, the track choice after an
// open and the reports of what is shown.
//
// The subtitle lock guards the inputs, the primary and the secondary; the
// subtitle queue's thread reads the providers under the same lock, so calls
// into the presenter are made after it is left.
#include <algorithm>
#include <list>
#include <utility>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/FontInstaller.h"
#include "common/LanguageCodes.h"
#include "graph/FGManager.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/StreamExtraction.h"
#include "online/SubtitlesDownload.h"
#include "online/YtDlp.h"
#include "panels/OSD.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/lav/lavfilters.h"
#include "platform/process/globalmem.h"
#include "playback/GraphWalk.h"
#include "playback/PreferredTracks.h"
#include "subtitles/bitmap/PGSSub.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/bitmap/VobSubFile.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/DualSubPicProvider.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "subtitles/subpic/SubtitleFilterControl.h"
#include "subtitles/text/StyleString.h"
#include "subtitles/text/SubtitleSearch.h"

// Holds the subtitle state behind the frame's methods and is also the host that the pass-through
// filters call back into. The accessors hand out the live list and pointers to live members, not
// copies, so a caller has to keep the lock for as long as it uses what it got.
struct FrameSubtitles : public ISubtitleInputHost {
  explicit FrameSubtitles(CMainFrame& owner) : frame(owner) {}

  CMainFrame& frame;
  CCritSec lock;
  // The order of this list defines the track numbers: tracks are counted through the streams of
  // one input after another. With 3 streams in the first input and 2 in the second, track 4 is the
  // second input's stream 1.
  std::list<SubtitleInput> inputs;
  // The streams loaded from files: a stream found here is not the splitter's.
  std::vector<CComPtr<ISubStream>> fileStreams;
  // The input the external subtitles start with (the first file loaded).
  CComPtr<ISubStream> firstFileSubtitle;
  // The two do not name the same stream: SelectSubtitle clears a secondary that becomes primary,
  // and SwitchSubtitle refuses the primary.
  SubtitleInput primary, secondary;  // a null provider: none
  // Set by SelectSubtitle from fileStreams and passed on with the provider to
  // HandSubtitleToSubresync.
  bool primaryIsFile = false;
  // A language code, "Disabled" after subtitles are switched off, or empty when the language is
  // unknown.
  CStringW languageText;
  // A track wanted ahead of the next choice, -1 for none. SetSubtitleTrackIndex uses it up: it is
  // reset there even when it lies outside the tracks present.
  int savedTrackIndex = -1;
  // Collects the fonts of the loaded files' folders; ForgetSubtitles uninstalls them together.
  CFontInstaller fonts;

  // ISubtitleInputHost: what the pass-through filters ask of the frame.
  CCritSec* SubtitleLock() override { return &lock; }
  std::list<SubtitleInput>& SubtitleInputs() override { return inputs; }
  const SubtitleInput* CurrentSubtitle() override { return primary.provider ? &primary : nullptr; }
  const SubtitleInput* CurrentSecondarySubtitle() override { return secondary.provider ? &secondary : nullptr; }
  void SelectSubtitle(const SubtitleInput& input, bool keepLanguage) override {
    frame.SelectSubtitle(input, keepLanguage);
  }
  void SwitchSubtitle(const SubtitleInput& input) override { frame.SwitchSubtitle(input); }
  bool HasSubtitlePresenter() override { return Presenter() != nullptr; }
  void InvalidateSubtitles(REFERENCE_TIME start) override {
    // The local pointer holds a reference for the length of the call, and no presenter simply
    // means nothing to invalidate.
    if (CComPtr<ISubPicAllocatorPresenter3> p = Presenter()) p->Invalidate(start);
  }

  // The frame's own presenter: subtitles hold no reference of their own.
  CComPtr<ISubPicAllocatorPresenter3> Presenter() { return frame.GetPresenter(); }
  // Compares object identity, not content: the same file loaded twice makes two different streams.
  bool IsFileStream(ISubStream* stream) const {
    return std::any_of(fileStreams.begin(), fileStreams.end(),
                       [&](const CComPtr<ISubStream>& s) { return s == stream; });
  }
};

// The struct is defined in this source file, so code elsewhere creates it, reaches its lock and
// deletes it through these free functions without knowing its members.
FrameSubtitles* NewFrameSubtitles(CMainFrame* frame) { return new FrameSubtitles(*frame); }

CCritSec* FrameSubtitlesLock(FrameSubtitles* subtitles) { return subtitles ? &subtitles->lock : nullptr; }
void FrameSubtitlesDelete::operator()(FrameSubtitles* subtitles) const { delete subtitles; }
// Dereferenced without a test, so the object has to exist before a subtitle method runs. Returning
// a mutable reference from a const method lets the const queries take the lock.
FrameSubtitles& CMainFrame::Subtitles() const { return *m_pSubtitles; }

namespace {

CAppSettings* Settings() { return AfxGetAppSettings(); }

// Missing settings count as enabled here, while RememberTracks treats them as a no, because the
// history it writes to is part of the settings.
bool SubtitlesEnabled() {
  const CAppSettings* settings = Settings();
  return !settings || settings->EnableSubtitles;
}

bool RememberTracks() {
  const CAppSettings* settings = Settings();
  return settings && settings->KeepHistory && settings->RememberTrackSelection;
}

// The ISO 639-2 code of a language, empty when unknown.
CStringW LanguageCode(LCID lcid) {
  // Zero and -1 both stand for "no language" and must not reach the lookup.
  if (lcid == 0 || lcid == static_cast<LCID>(-1)) return CStringW();
  return CStringW(Iso6392FromLcid(lcid));
}

// The subtitle streams of one input: a splitter's entries of group 2, or the
// stream object's own streams.
struct InputStream {
  CStringW name;
  LCID lcid = 0;
  bool enabled = false;
  LONG selectorIndex = -1;  // the entry in the splitter's selector, -1 for the stream's own
  // The selector's own flags, 0 for a stream object's entries; SetSubtitleTrackIndex reads the
  // exclusive bit from them.
  DWORD flags = 0;
};

// Gives the tracks of one input in the order used for numbering. The index functions call it for
// counting as well as for names, so its order and its length have to agree from one call to the
// next.
std::vector<InputStream> StreamsOf(const SubtitleInput& input) {
  std::vector<InputStream> streams;
  // A source filter with a stream selector is asked before the provider. The pass-through provider
  // carries the one text stream it is fed, whereas the splitter knows the tracks that can be
  // switched to.
  if (ATL::CComQIPtr<IAMStreamSelect> selector = input.sourceFilter) {
    LONG index = 0;
    for (const playback::SelectorEntry& entry : playback::SelectorEntries(selector, false)) {
      if (entry.group == 2) streams.push_back({entry.name, entry.lcid, entry.Enabled(), index, entry.flags});
      // Counts the entries of other groups too, since Enable expects the position in the
      // selector's list. With a video, an audio and two subtitle entries, the subtitles get 2 and
      // 3.
      ++index;
    }
    return streams;
  }
  if (!input.provider) return streams;
  const int count = input.provider->GetStreamCount();
  const int current = input.provider->GetStream();
  for (int i = 0; i < count; ++i) {
    InputStream stream;
    WCHAR* name = nullptr;
    // The name is allocated for the caller and freed after copying. A stream whose information
    // cannot be read is still added, nameless, so that positions keep matching the provider's
    // stream numbers.
    if (SUCCEEDED(input.provider->GetStreamInfo(i, &name, &stream.lcid)) && name) {
      stream.name = name;
      ::CoTaskMemFree(name);
    }
    stream.enabled = i == current;
    streams.push_back(stream);
  }
  return streams;
}

// This class check is what makes the casts to CRenderedTextSubtitle elsewhere valid; a cast
// without it could treat a bitmap subtitle as text. A null stream is no text subtitle.
bool IsTextSubtitle(ISubStream* stream) {
  CLSID clsid{};
  return stream && SUCCEEDED(stream->GetClassID(&clsid)) && clsid == CLSID_RenderedTextSubtitle;
}

// Private fonts of the subtitle's folder: every TrueType or OpenType file of
// its "fonts" subfolder.
void InstallSubtitleFonts(const CStringW& subtitlePath, CFontInstaller& fonts) {
  // Either separator may end the folder, and the one found is reused: "D:/films/a.srt" leads to
  // "D:/films/fonts/". A bare file name has no folder to look in.
  const int slash = std::max(subtitlePath.ReverseFind(L'\\'), subtitlePath.ReverseFind(L'/'));
  if (slash < 0) return;
  const wchar_t separator = subtitlePath[slash];
  const CStringW folder = subtitlePath.Left(slash + 1) + L"fonts" + separator;
  // A missing "fonts" folder is the ordinary case and ends the search without an error.
  const DWORD attributes = ::GetFileAttributesW(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  WIN32_FIND_DATAW found{};
  // The pattern lets through other three-letter extensions with a t in the middle, so the
  // extension is compared again in the loop.
  HANDLE find = ::FindFirstFileW(folder + L"*.?t?", &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    // In a do-while loop, continue goes to the condition, so the next file is still fetched.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    CStringW name = found.cFileName;
    // The shortened name serves the extension test alone; the font is installed under the full
    // name found.
    if (const int query = name.Find(L'?'); query >= 0) name = name.Left(query);
    const int dot = name.ReverseFind(L'.');
    const CStringW extension = dot >= 0 ? name.Mid(dot) : CStringW();
    if (extension.CompareNoCase(L".ttf") == 0 || extension.CompareNoCase(L".otf") == 0 ||
        extension.CompareNoCase(L".ttc") == 0)
      fonts.InstallFontFile(folder + found.cFileName);
  } while (::FindNextFileW(find, &found));
  ::FindClose(find);
}

CStringW ExtensionOf(const CStringW& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  const int dot = path.ReverseFind(L'.');
  // A dot in a folder name is no extension: "/a.b/movie" gives an empty string, "/a.b/movie.SRT"
  // gives ".srt". With neither dot nor slash both positions are -1, which also ends here.
  if (dot <= slash) return CStringW();
  CStringW extension = path.Mid(dot);
  extension.MakeLower();
  return extension;
}

}  // namespace

// ------------------------------------------------------------ presenter

// ------------------------------------------------------------ loading

void CMainFrame::EnsureTextPassThruFilters() {
  // Can be called before each load: filters are inserted just when the graph holds none, as a
  // second round would splice another filter into the same links.
  const CAppSettings* settings = Settings();
  if (m_playbackMode != PlaybackMode::File || (settings && settings->DisableInternalSubtitles)) return;
  bool hasPassThru = false;
  {
    // The graph lock covers the search and is left before the insertion, which takes it again and
    // then stops and reconnects the graph.
    std::lock_guard graphGuard(m_graphLock);
    for (const auto& filter : playback::GraphFilters(m_pGB))
      if (playback::FilterClass(filter) == CLSID_TextPassThruFilter) hasPassThru = true;
  }
  if (!hasPassThru) InsertTextPassThruFilters();
}

// Tries the parsers in turn, VobSub, text, then PGS, and keeps the first that opens the file and
// finds at least one stream. The result is added to the inputs but not selected; a caller that
// wants it shown uses the copy in out. False means no parser accepted the file, and the inputs are
// unchanged by it.
bool CMainFrame::LoadSubtitleFile(const CStringW& path, SubtitleInput* out, bool autoLoad) {
  FrameSubtitles& subs = Subtitles();
  CAppSettings* settings = Settings();
  if (path.IsEmpty()) return false;
  // Done before the file is added, so the splitter's streams come first in the list and keep the
  // lower track numbers.
  EnsureTextPassThruFilters();

  const CStringW extension = ExtensionOf(path);
  // Outside file playback there is no media file name to pass on, so the parsers get an empty one.
  const CStringW mediaFile = m_playbackMode == PlaybackMode::File ? GetCurrentFileName() : CStringW();
  CComPtr<ISubStream> stream;
  // VobSub first for its index file (and a .sub the user chose: an
  // auto-loaded .sub beside a VobSub index is the index's packets).
  if (extension == L".idx" || (!autoLoad && extension == L".sub")) {
    auto* vobsub = new CVobSubFile(&subs.lock);
    // The smart pointer owns the new object from here on; if opening fails, leaving the block
    // frees it.
    CComPtr<ISubStream> candidate(static_cast<ISubStream*>(vobsub));
    if (vobsub->Open(path) && vobsub->GetStreamCount() > 0) stream = candidate;
  }
  // A .sub that was no VobSub gets its second chance here as text. An index and a .sup hold no
  // text, so they skip this parser.
  if (!stream && extension != L".idx" && extension != L".sup") {
    auto* text = new CRenderedTextSubtitle(&subs.lock);
    CComPtr<ISubStream> candidate(static_cast<ISubStream*>(text));
    if (text->Open(path, CStringW(), mediaFile) && text->GetStreamCount() > 0) stream = candidate;
  }
  // The last attempt takes whatever is left, whatever its extension, so a file with an odd name
  // can still be recognised by its content.
  if (!stream) {
    auto* pgs = new CPGSSubFile(&subs.lock);
    CComPtr<ISubStream> candidate(static_cast<ISubStream*>(pgs));
    if (pgs->Open(path.GetString(), L"PGS External Subtitle", mediaFile.GetString()) && pgs->GetStreamCount() > 0)
      stream = candidate;
  }
  if (!stream) return false;

  SubtitleInput input;
  input.provider = stream;
  {
    // Both lists change under one hold of the lock. Otherwise another thread could find the input
    // while IsFileStream still denies that it came from a file.
    CAutoLock guard(&subs.lock);
    subs.fileStreams.push_back(stream);
    subs.inputs.push_back(input);
    // Set once, by the first file: SelectPreferredSubtitleTrack counts the inputs from this one
    // onward as external.
    if (!subs.firstFileSubtitle) subs.firstFileSubtitle = stream;
  }
  InstallSubtitleFonts(path, subs.fonts);
  if (out) *out = input;
  // A file loaded automatically would be found again at the next open, so just an explicit load is
  // recorded. The playlist entry takes the same path once.
  if (!autoLoad) {
    if (m_pCurrentEntry) {
      auto& list = m_pCurrentEntry->subtitleFileNames;
      if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
    }
    if (settings && settings->KeepHistory) settings->m_mediaHistory.AddSubtitleToCurrent(path);
  }
  return true;
}

// Finds a subtitle filter in the graph that draws in place of the frame's presenter. Null when
// there is no graph, no settings, no such filter, or when the presenter does the drawing.
ATL::CComPtr<ISubtitleFilterControl> CMainFrame::OutsideSubtitleFilter() const {
  // {9852A670-F845-491B-9BE6-EBD841B8A613} and {2DFCB782-EC20-4A7C-B530-4577ADB33F21}
  static constexpr CLSID kSubtitleFilters[] = {
      {0x9852A670, 0xF845, 0x491B, {0x9B, 0xE6, 0xEB, 0xD8, 0x41, 0xB8, 0xA6, 0x13}},
      {0x2DFCB782, 0xEC20, 0x4A7C, {0xB5, 0x30, 0x45, 0x77, 0xAD, 0xB3, 0x3F, 0x21}}};
  const CAppSettings* settings = AfxGetAppSettings();
  if (!m_pGB || !settings) return nullptr;
  // The same test lets LoadRequestSubtitles load for the presenter, so a subtitle goes to one of
  // the two renderers and not to both.
  if (settings->SubtitleRenderer == 0 && CAppSettings::SubtitleRendererSupportsVideoRenderer(0, settings->DSVidRen))
    return nullptr;
  ATL::CComPtr<ISubtitleFilterControl> found;
  // The loop runs to the end without a break, which is how the last match wins.
  for (const auto& filter : playback::GraphFilters(m_pGB)) {
    const CLSID clsid = playback::FilterClass(filter);
    if (std::find(std::begin(kSubtitleFilters), std::end(kSubtitleFilters), clsid) == std::end(kSubtitleFilters))
      continue;
    // A later filter of the two classes stands for an earlier one.
    if (ATL::CComQIPtr<ISubtitleFilterControl> control = filter.p) found = control;
  }
  return found;
}

bool CMainFrame::GiveSubtitleToOutsideFilter(ISubtitleFilterControl* filter, const CStringW& path) {
  // A filter that refuses the file keeps its language and visibility untouched, and the caller
  // learns of it from the false.
  if (!filter || FAILED(filter->SetFileName(path.GetString()))) return false;
  filter->SelectLanguage(0);
  // Hidden and shown again: the filter draws the new file at once.
  filter->SetHideSubtitles(true);
  filter->SetHideSubtitles(false);
  return true;
}

// Loads one subtitle track of a web page when its language is among the preferred ones. The text
// comes from the track's address or from data already at hand, and the stream joins the inputs
// unselected, so the choice stays with SelectSubtitleTrackAfterOpen.
bool CMainFrame::LoadExtractedSubtitle(const FrameStreamSubtitle& track) {
  const CAppSettings* settings = Settings();
  if (!settings || settings->YDLSubsPreference.IsEmpty()) return false;
  const std::vector<std::string> wanted =
      qmv::online::SubtitleLanguagePieces(std::wstring(settings->YDLSubsPreference.GetString()));
  const std::string language = qmv::platform::WideToUtf8(track.language.GetString());
  // A preference matches as a prefix: "en" accepts "en-US", but "en-US" does not accept a plain
  // "en".
  if (std::none_of(wanted.begin(), wanted.end(),
                   [&](const std::string& piece) { return language.compare(0, piece.size(), piece) == 0; }))
    return false;
  EnsureTextPassThruFilters();

  auto* text = new CRenderedTextSubtitle(&Subtitles().lock);
  CComPtr<ISubStream> stream(static_cast<ISubStream*>(text));
  const CString name = track.automatic ? track.language + L"[Automatic]" : track.language;
  bool opened = false;
  if (!track.url.IsEmpty()) {
    // The page's own track, from the site: anything but a whole answer is no
    // subtitle.
    std::string body;
    DWORD status = 0;
    // The size is checked against INT_MAX because OpenData takes an int length; a larger body
    // would be narrowed to a wrong number.
    if (FAILED(qmv::online::DownloadUrlToString(qmv::platform::WideToUtf8(track.url.GetString()), {}, body, status)) ||
        status != 200 || body.size() > static_cast<size_t>(INT_MAX))
      return false;
    // The format name follows from the address when the track gives none.
    const CString ext =
        track.ext.IsEmpty() ? CString(mainwindow::ExtensionOfUrl(track.url.GetString()).c_str()) : CString(track.ext);
    opened = text->OpenData(reinterpret_cast<const BYTE*>(body.data()), static_cast<int>(body.size()), DEFAULT_CHARSET,
                            L"YoutubeDL", track.language, ext);
  } else if (!track.data.IsEmpty()) {
    opened = text->OpenText(track.data, L"YoutubeDL", track.language, track.ext);
  }
  // A track with neither address nor data ends here too, since opened is still false.
  if (!opened || text->GetStreamCount() <= 0) return false;
  // Named before it joins the inputs, where other threads can read it.
  text->name = name;
  AddSubtitleStream(stream, false);
  return true;
}

// ------------------------------------------------------------ pass-through filters

HRESULT CMainFrame::InsertSubtitlePassThru(IBaseFilter* source, IPin* output, IPin* downstream) {
  (void)source;
  // The lock is held just long enough to take a reference. The local pointer then keeps the graph
  // alive while the pins are reconnected without the lock.
  ATL::CComPtr<IGraphBuilder> graph;
  {
    std::lock_guard graphGuard(m_graphLock);
    graph = m_pGB;
  }
  if (!graph || !output || !downstream) return E_POINTER;
  FrameSubtitles& subs = Subtitles();
  auto* filter = new CTextPassThruFilter(&subs);
  CComPtr<IBaseFilter> passThru(filter);
  CStringW name;
  // The object's address makes the name differ between the filters of one graph.
  name.Format(L"TextPassThru%p", static_cast<void*>(filter));
  HRESULT hr = graph->AddFilter(passThru, name);
  if (FAILED(hr)) return hr;

  // Pins cannot be reconnected in a running graph, so its state is noted, the graph stopped, and
  // the state put back at the end.
  OAFilterState state = State_Stopped;
  ATL::CComQIPtr<IMediaControl> control(graph);
  if (control) control->GetState(0, &state);
  if (state != State_Stopped && control) control->Stop();

  // Both ends are taken apart, since a connection is kept by each of its two pins.
  output->Disconnect();
  downstream->Disconnect();
  ATL::CComPtr<IPin> passIn, passOut;
  filter->Input()->NonDelegatingQueryInterface(IID_IPin, reinterpret_cast<void**>(&passIn));
  filter->Output()->NonDelegatingQueryInterface(IID_IPin, reinterpret_cast<void**>(&passOut));
  // ConnectDirect joins exactly these pins. An intelligent connection could bring further filters
  // in between.
  hr = graph->ConnectDirect(output, passIn, nullptr);
  if (SUCCEEDED(hr)) hr = graph->ConnectDirect(passOut, downstream, nullptr);
  if (SUCCEEDED(hr)) {
    SubtitleInput input;
    input.provider = CComQIPtr<ISubStream>(passThru);
    // The source filter marks the input as the splitter's. StreamsOf reads the tracks from it, and
    // RemoveLoadedSubtitles spares inputs that have one.
    input.sourceFilter = playback::PinOwner(output);
    CAutoLock guard(&subs.lock);
    if (input.provider) subs.inputs.push_back(input);
  } else {
    // The stream keeps its former way.
    output->Disconnect();
    // Either connection may have failed, so the four pins are cleared, whatever state they are in,
    // before the old link is made again.
    passIn->Disconnect();
    passOut->Disconnect();
    downstream->Disconnect();
    graph->RemoveFilter(passThru);
    graph->ConnectDirect(output, downstream, nullptr);
  }
  // Runs after success and failure alike. A graph that was stopped before the call stays stopped.
  if (control) {
    if (state == State_Running)
      control->Run();
    else if (state == State_Paused)
      control->Pause();
  }
  // After a failed insertion this is still the error of the connection, not the outcome of
  // restoring the old link.
  return hr;
}

void CMainFrame::InsertTextPassThruFilters() {
  ATL::CComPtr<IGraphBuilder> graph;
  {
    std::lock_guard graphGuard(m_graphLock);
    graph = m_pGB;
  }
  struct Link {
    ATL::CComPtr<IBaseFilter> filter;
    ATL::CComPtr<IPin> output, downstream;
  };
  // Links are collected first and spliced afterwards, because splicing changes the filters and
  // connections that the loops walk through. The smart pointers keep the collected pins and
  // filters alive in between.
  std::vector<Link> links;
  for (const auto& filter : playback::GraphFilters(graph)) {
    std::vector<ATL::CComPtr<IPin>> outputs;
    for (const auto& pin : playback::FilterPins(filter)) {
      PIN_DIRECTION direction;
      if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) outputs.push_back(pin);
    }
    // Two outputs or more are taken as the sign of a splitter. A filter with a single text output
    // is left alone.
    if (outputs.size() < 2) continue;
    for (const auto& pin : outputs) {
      ATL::CComPtr<IPin> connected;
      if (FAILED(pin->ConnectedTo(&connected)) || !connected) continue;
      AM_MEDIA_TYPE type{};
      // The media type carries allocated memory, so the comparison is stored first and the type
      // freed before the next step.
      if (FAILED(pin->ConnectionMediaType(&type))) continue;
      const bool text = type.majortype == MEDIATYPE_Text || type.majortype == MEDIATYPE_Subtitle;
      FreeMediaType(type);
      if (text) links.push_back({filter, pin, connected});
    }
  }
  // The result is not examined: a link that cannot be spliced does not keep the others from being
  // tried.
  for (const Link& link : links) InsertSubtitlePassThru(link.filter, link.output, link.downstream);
}

// ------------------------------------------------------------ selection

const SubtitleInput* CMainFrame::FindSubtitleInput(int& index, bool relative) {
  // On entry index is a track number, or a step when relative; on success it becomes the stream
  // number inside the returned input. The pointer leads into the live list, so
  // SetSubtitleTrackIndex copies the input before it leaves the lock.
  FrameSubtitles& subs = Subtitles();
  // SetSubtitleTrackIndex already holds this lock, and GetSelectedSubtitleIndex takes it once more
  // below; a critical section allows that on the same thread.
  CAutoLock guard(&subs.lock);
  int total = 0;
  for (const SubtitleInput& input : subs.inputs) total += static_cast<int>(StreamsOf(input).size());
  if (total == 0) return nullptr;
  int target = index;
  if (relative) {
    const int current = GetSelectedSubtitleIndex();
    // Wraps at both ends. With 5 tracks, a step of 1 from track 4 gives 0, and -1 from track 0
    // gives -1, which becomes 4. With none selected, 1 leads to the first track, -1 to the last,
    // and 0 to the first.
    target = ((current < 0 ? (index > 0 ? -1 : 0) : current) + index) % total;
    if (target < 0) target += total;
  }
  if (target < 0 || target >= total) return nullptr;
  for (const SubtitleInput& input : subs.inputs) {
    const int count = static_cast<int>(StreamsOf(input).size());
    // Walks the inputs by subtracting their counts. With inputs of 3 and 2 streams, target 4 fails
    // the first test, becomes 1 and is found as stream 1 of the second input.
    if (target < count) {
      index = target;
      return &input;
    }
    target -= count;
  }
  return nullptr;
}

// Counts the streams of the inputs before the primary and adds the position of its enabled stream.
// The result is -1 without a primary, when the primary is not listed, or when none of its streams
// is enabled.
int CMainFrame::GetSelectedSubtitleIndex() const {
  FrameSubtitles& subs = Subtitles();
  CAutoLock guard(&subs.lock);
  if (!subs.primary.provider) return -1;
  int before = 0;
  for (const SubtitleInput& input : subs.inputs) {
    const std::vector<InputStream> streams = StreamsOf(input);
    if (input.provider == subs.primary.provider) {
      for (size_t i = 0; i < streams.size(); ++i)
        if (streams[i].enabled) return before + static_cast<int>(i);
      return -1;
    }
    before += static_cast<int>(streams.size());
  }
  return -1;
}

// Turns a track number or a step into an input and a stream, switches the splitter or the stream
// object to it, and lets SelectSubtitle show it. False means nothing was changed on screen: no
// presenter, a closing file or no such track.
bool CMainFrame::SetSubtitleTrackIndex(int index, bool relative, bool osd) {
  FrameSubtitles& subs = Subtitles();
  if (!subs.Presenter() || GetLoadState() == MediaLoadState::Closing) return false;

  SubtitleInput input;
  int stream = -1;
  {
    CAutoLock guard(&subs.lock);
    // A saved track goes before the arguments, once. If it lies beyond the present tracks, the
    // stream stays -1 and the index asked for is looked up below.
    if (subs.savedTrackIndex >= 0) {
      int remaining = subs.savedTrackIndex;
      subs.savedTrackIndex = -1;
      for (const SubtitleInput& candidate : subs.inputs) {
        const int count = static_cast<int>(StreamsOf(candidate).size());
        if (remaining < count) {
          input = candidate;
          stream = remaining;
          break;
        }
        remaining -= count;
      }
    }
    if (stream < 0) {
      int found = index;
      const SubtitleInput* match = FindSubtitleInput(found, relative);
      if (!match) return false;
      // Copied while the lock is held, as the list element may be gone once it is released.
      input = *match;
      stream = found;
    }
  }

  CStringW name;
  bool named = false;
  if (ATL::CComQIPtr<IAMStreamSelect> selector = input.sourceFilter) {
    const std::vector<InputStream> streams = StreamsOf(input);
    if (stream < static_cast<int>(streams.size())) {
      const InputStream& chosen = streams[static_cast<size_t>(stream)];
      name = chosen.name;
      named = true;
      {
        // The lock is left again before the selector is called, because the splitter works under a
        // lock of its own.
        CAutoLock guard(&subs.lock);
        subs.languageText = SubtitlesEnabled() ? LanguageCode(chosen.lcid) : CStringW();
      }
      // The exclusive flag says that this entry is already the one enabled, so switching to it
      // again is skipped.
      if (!(chosen.flags & AMSTREAMSELECTINFO_EXCLUSIVE))
        selector->Enable(chosen.selectorIndex, AMSTREAMSELECTENABLE_ENABLE);
    }
    // The pass-through filter behind a splitter track carries a single stream; the number found
    // above belonged to the splitter's list.
    stream = 0;
  }
  {
    CAutoLock guard(&subs.lock);
    if (input.provider) input.provider->SetStream(stream);
  }
  // The language is kept because this method sets it itself: above for a splitter's track, below
  // for the others.
  SelectSubtitle(input, true);
  // Reached by inputs without a selector, whose name and language come from the stream object.
  if (!named && input.provider) {
    WCHAR* text = nullptr;
    LCID lcid = 0;
    if (SUCCEEDED(input.provider->GetStreamInfo(0, &text, &lcid)) && text) {
      name = text;
      ::CoTaskMemFree(text);
    }
    CAutoLock guard(&subs.lock);
    subs.languageText = SubtitlesEnabled() ? LanguageCode(lcid) : CStringW();
  }
  if (osd && !name.IsEmpty()) {
    if (COSD* display = GetOsd()) display->DisplayMessage(COSD::kTopLeft, L"Subtitle: " + name, 5000);
  }
  // The selected index is read back after the switch, because the history stores the number across
  // all inputs, while stream is now local to one.
  if (RememberTracks())
    if (CAppSettings* settings = Settings())
      settings->m_mediaHistory.SetCurrentSubtitleTrack(GetSelectedSubtitleIndex());
  return true;
}

// Makes an input the primary subtitle, or none when its provider is null. The state changes under
// the lock; styles, colours and the presenter follow after it is left, so that the presenter is
// given a provider that is already set up.
void CMainFrame::SelectSubtitle(const SubtitleInput& input, bool keepLanguage) {
  FrameSubtitles& subs = Subtitles();
  CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  // Another subtitle starts at its own size and height.
  ResetSubtitlePositionAndSize(false);
  bool detach = false;
  {
    CAutoLock guard(&subs.lock);
    // The caller's copy may be older than the list. A stream that has been removed since is
    // refused, and the present primary stays.
    if (input.provider && std::none_of(subs.inputs.begin(), subs.inputs.end(),
                                       [&](const SubtitleInput& s) { return s.provider == input.provider; }))
      return;
    // Noted under the lock and acted on later: the presenter drops the former provider before the
    // new one is handed over. Selecting the same stream again skips that step.
    detach = subs.primary.provider && subs.primary.provider != input.provider;
    subs.primary = input;
    // One stream is not drawn twice, so a secondary that becomes the primary gives up its former
    // place.
    if (subs.secondary.provider == input.provider) subs.secondary = SubtitleInput{};
    if (!keepLanguage) {
      subs.languageText.Empty();
      if (SubtitlesEnabled() && input.provider) {
        WCHAR* name = nullptr;
        LCID lcid = 0;
        // The name is requested along with the language and freed unused.
        if (SUCCEEDED(input.provider->GetStreamInfo(0, &name, &lcid)) && name) ::CoTaskMemFree(name);
        subs.languageText = LanguageCode(lcid);
      }
    }
    subs.primaryIsFile = subs.IsFileStream(input.provider);
  }
  // The player's styles for the subtitle from its first picture on.
  if (input.provider) ApplySubtitleRenderSettings(input.provider, false);
  HandSubtitleToSubresync(input.provider, subs.primaryIsFile);
  UpdateSubtitleColorInfo();
  if (presenter) {
    if (detach) presenter->SetSubPicProvider(nullptr);
    // The provider is built rather than taken from the input, because it may combine a secondary
    // subtitle or be replaced while subtitles are disabled.
    presenter->SetSubPicProvider(ShownSubPicProvider());
    presenter->Invalidate(-1);
  }
  if (RememberTracks())
    if (CAppSettings* settings = Settings())
      settings->m_mediaHistory.SetCurrentSubtitleTrack(GetSelectedSubtitleIndex());
}

// Brings the player's settings to a text stream. False means the stream is not text and nothing
// was changed, which spares callers a needless redraw.
bool CMainFrame::ApplySubtitleRenderSettings(ISubStream* stream, bool secondary) {
  if (!IsTextSubtitle(stream)) return false;
  auto* text = static_cast<CRenderedTextSubtitle*>(stream);
  const CAppSettings* settings = Settings();
  STSStyle style;
  const CString stored = settings ? settings->SPDefaultStyle : CString();
  StyleFromString(style, stored);
  // No style stored: placed as the subtitle's own kind asks.
  if (stored.IsEmpty()) style.relativeTo = 2;
  CAutoLock guard(&Subtitles().lock);
  // A generated default style is replaced whole. A "Default" the subtitle brought itself keeps its
  // look and takes over at most the player's placement reference.
  if (text->defaultStyleGenerated) {
    // A subtitle without a "Default" of its own follows the player's.
    text->SetDefaultStyle(style);
  } else if (STSStyle own; text->GetStyleByName(L"Default", own)) {
    // The value 2 leaves the reference to the subtitle, so the player's choice fills in where the
    // player names one and the subtitle does not.
    if (own.relativeTo == 2 && style.relativeTo != 2) own.relativeTo = style.relativeTo;
    text->SetDefaultStyle(own);
  }
  text->SetStyleOverride(settings && settings->OverrideDefaultStyle, settings && settings->OverrideAllStyles, style);
  if (settings) text->rendererSettings.openTypeLangHint = settings->OpenTypeLangHint.Left(3);
  // The Subtitles page's placement for the main subtitle; a second subtitle
  // is always placed, from the top, at its own height.
  if (settings) {
    text->subtitleSizeFactor = settings->subtitleSizeFactor;
    // True for a second subtitle whatever the setting says; left at its own place it could cover
    // the primary.
    text->placementOverride = secondary || settings->SPOverridePlacement;
    text->placementX = settings->SPHorPos;
    text->placementY = secondary ? settings->SecondarySubVerPos : settings->SPVerPos;
    text->placementTop = secondary;
  }
  // Comes last and under the same lock, so that what is rendered next starts from the complete set
  // of values.
  text->ResetRenderState();
  return true;
}

void CMainFrame::ReapplySubtitleStyles() {
  CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  if (!presenter) return;
  CComPtr<ISubStream> primary, secondary;
  {
    // Just the references are copied here; ApplySubtitleRenderSettings takes the lock itself when
    // it writes.
    CAutoLock guard(&Subtitles().lock);
    primary = Subtitles().primary.provider;
    secondary = Subtitles().secondary.provider;
  }
  bool applied = primary && ApplySubtitleRenderSettings(primary, false);
  // The call stands in its own condition, so the secondary gets its styles even when the primary
  // has already set applied.
  if (secondary && ApplySubtitleRenderSettings(secondary, true)) applied = true;
  if (applied) presenter->Invalidate(-1);
}

// Accepts a text stream from a file that is not the primary at present. The answer depends on the
// current primary, so SwitchSubtitle asks under the same lock under which it stores the input.
bool CMainFrame::CanBeSecondarySubtitle(const SubtitleInput& input) const {
  FrameSubtitles& subs = Subtitles();
  CAutoLock guard(&subs.lock);
  return input.provider && !input.sourceFilter && subs.IsFileStream(input.provider) && IsTextSubtitle(input.provider) &&
         input.provider != subs.primary.provider;
}

void CMainFrame::SwitchSubtitle(const SubtitleInput& input) {
  FrameSubtitles& subs = Subtitles();
  CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  {
    CAutoLock guard(&subs.lock);
    // A null provider passes and clears the secondary; an unsuitable one leaves the present
    // secondary in place.
    if (input.provider && !CanBeSecondarySubtitle(input)) return;
    subs.secondary = input;
  }
  // The flag gives the stream its own height, counted from the top, in place of the primary's.
  if (input.provider) ApplySubtitleRenderSettings(input.provider, true);
  UpdateSubtitleColorInfo();
  if (presenter) {
    presenter->SetSubPicProvider(ShownSubPicProvider());
    presenter->Invalidate(-1);
  }
}

ATL::CComPtr<ISubPicProvider> CMainFrame::ShownSubPicProvider() {
  // Switching subtitles off hides the inputs but not a disc's own subpictures. Without a disc the
  // query yields null and the presenter draws nothing.
  if (SubtitlesEnabled()) return BuildSubPicProvider();
  return ATL::CComQIPtr<ISubPicProvider>(m_pDvdSubpictures);
}

// Chooses what is drawn in this order: both subtitles combined, the one present, then a disc's
// subpictures, else null. The lock keeps primary and secondary from changing between the two
// reads.
ATL::CComPtr<ISubPicProvider> CMainFrame::BuildSubPicProvider() {
  FrameSubtitles& subs = Subtitles();
  CAutoLock guard(&subs.lock);
  CComQIPtr<ISubPicProvider> primary(subs.primary.provider);
  CComQIPtr<ISubPicProvider> secondary(subs.secondary.provider);
  ATL::CComPtr<ISubPicProvider> result;
  if (primary && secondary) {
    auto* dual = new CDualSubPicProvider(primary, secondary);
    // The query takes the first reference to the new object, so result owns it and releasing the
    // result frees it.
    dual->NonDelegatingQueryInterface(__uuidof(ISubPicProvider), reinterpret_cast<void**>(&result));
  } else if (primary) {
    result = primary;
  } else if (secondary) {
    result = secondary;
  } else if (CComQIPtr<ISubPicProvider> disc = m_pDvdSubpictures) {
    // A disc without subtitle files draws its own subpictures.
    result = disc;
  }
  return result;
}

void CMainFrame::UpdateSubtitleColorInfo() {
  FrameSubtitles& subs = Subtitles();
  CComPtr<ISubPicAllocatorPresenter3> presenter = subs.Presenter();
  if (GetLoadState() != MediaLoadState::Loaded || !presenter) return;
  // The presenter is asked before the subtitle lock is taken. A presenter without these options
  // leaves an empty matrix and the range 0 to 255.
  CComQIPtr<ISubRenderOptions> options(presenter);
  CStringW matrix;
  int black = 0, white = 255;
  if (options) {
    LPWSTR text = nullptr;
    int chars = 0;
    if (SUCCEEDED(options->GetString("yuvMatrix", &text, &chars)) && text) {
      matrix = text;
      ::LocalFree(text);
    }
    int levels = 0;
    if (SUCCEEDED(options->GetInt("supportedLevels", &levels)) && levels == 3) {
      black = 16;
      white = 235;
    }
  }
  // Repeated at each selection, because a newly chosen stream has not been told these values yet.
  CAutoLock guard(&subs.lock);
  if (subs.primary.provider) subs.primary.provider->SetSourceTargetInfo(matrix, black, white);
  if (subs.secondary.provider) subs.secondary.provider->SetSourceTargetInfo(matrix, black, white);
}

void CMainFrame::ToggleSubtitles(bool osd) {
  FrameSubtitles& subs = Subtitles();
  CComPtr<ISubPicAllocatorPresenter3> presenter = subs.Presenter();
  CAppSettings* settings = Settings();
  if (!presenter || !settings) return;
  // Flipped before anything else, as ShownSubPicProvider and the track choice below both read the
  // setting.
  settings->EnableSubtitles = !settings->EnableSubtitles;
  if (settings->EnableSubtitles) {
    // A relative step of 0 chooses the current track again, or the first when none is selected,
    // and also hands the provider to the presenter. Hence the early return.
    SetSubtitleTrackIndex(0, true, osd);
    return;
  }
  presenter->SetSubPicProvider(ShownSubPicProvider());
  presenter->Invalidate(-1);
  {
    CAutoLock guard(&subs.lock);
    // Stands until the next track choice writes a language over it.
    subs.languageText = L"Disabled";
  }
  if (osd)
    if (COSD* display = GetOsd()) display->DisplayMessage(COSD::kTopLeft, L"Subtitle: off", 5000);
}

// ------------------------------------------------------------ reports

int CMainFrame::CurrentSubtitleTrackIndex(CStringW* name) const {
  if (GetLoadState() != MediaLoadState::Loaded) return -1;
  FrameSubtitles& subs = Subtitles();
  std::list<SubtitleInput> inputs;
  CComPtr<ISubStream> primary;
  // Tells the two ways apart: with a presenter and loaded inputs the answer comes from the inputs,
  // otherwise straight from the splitter in the graph.
  bool drawn = GetPresenter() != nullptr;
  {
    CAutoLock guard(&subs.lock);
    drawn = drawn && !subs.inputs.empty();
    if (drawn) {
      // The copy holds references, so the streams outlive a removal that happens while they are
      // being read.
      inputs = subs.inputs;
      primary = subs.primary.provider;
    }
  }
  // The stream lists are read outside the subtitle lock: a splitter answers
  // them under its own lock, which its streaming thread holds while it waits
  // for the subtitle lock.
  if (drawn) {
    if (!primary) return -1;
    int before = 0;
    for (const SubtitleInput& input : inputs) {
      const std::vector<InputStream> streams = StreamsOf(input);
      if (input.provider == primary) {
        for (size_t i = 0; i < streams.size(); ++i)
          if (streams[i].enabled) {
            if (name) *name = streams[i].name;
            return before + static_cast<int>(i);
          }
        return -1;
      }
      before += static_cast<int>(streams.size());
    }
    return -1;
  }
  playback::StreamSelectors selectors;
  {
    // Held just to find the selectors; the entries are then read without the graph lock.
    std::lock_guard graphGuard(m_graphLock);
    selectors = playback::FindStreamSelectors(m_pGB);
  }
  int position = 0;
  for (const playback::SelectorEntry& entry : playback::SelectorEntries(selectors.splitter, false)) {
    // Other groups are not counted: for video, audio and two subtitle entries with the last
    // enabled, the result is 1.
    if (entry.group != 2) continue;
    if (entry.Enabled()) {
      if (name) *name = entry.name;
      return position;
    }
    ++position;
  }
  return -1;
}

std::vector<CStringW> CMainFrame::GetSubtitleTrackNames() const {
  FrameSubtitles& subs = Subtitles();
  // Walks the inputs in the same order as CurrentSubtitleTrackIndex, so an index counted through
  // the inputs fits this list.
  std::list<SubtitleInput> inputs;
  {
    CAutoLock guard(&subs.lock);
    inputs = subs.inputs;
  }
  // Outside the subtitle lock, as above.
  std::vector<CStringW> names;
  for (const SubtitleInput& input : inputs)
    for (const InputStream& stream : StreamsOf(input)) names.push_back(stream.name);
  return names;
}

CStringW CMainFrame::GetSubtitleLanguageText() const {
  CAutoLock guard(&Subtitles().lock);
  return Subtitles().languageText;
}

// Drops the subtitles of the file being closed. savedTrackIndex is not touched, so a track stored
// for a later choice outlasts this call.
void CMainFrame::ForgetSubtitles() {
  FrameSubtitles& subs = Subtitles();
  {
    CAutoLock guard(&subs.lock);
    subs.primary = SubtitleInput{};
    subs.secondary = SubtitleInput{};
    subs.inputs.clear();
    subs.fileStreams.clear();
    subs.firstFileSubtitle.Release();
    subs.primaryIsFile = false;
    subs.languageText.Empty();
  }
  // The presenter lives on with the graph until the frame lets it go: it
  // draws nothing more of these.
  if (CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) presenter->SetSubPicProvider(nullptr);
  // Comes after the streams are released and the presenter has let go of its provider, when the
  // fonts are no longer needed for drawing them.
  subs.fonts.UninstallAll();
}

CCritSec* CMainFrame::SubtitleProviderLock() const { return &Subtitles().lock; }

// Registers a ready stream as if it came from a file: it has no source filter, so it can become a
// secondary and goes with RemoveLoadedSubtitles.
SubtitleInput CMainFrame::AddSubtitleStream(ISubStream* stream, bool select) {
  FrameSubtitles& subs = Subtitles();
  SubtitleInput input;
  input.provider = stream;
  {
    CAutoLock guard(&subs.lock);
    subs.fileStreams.push_back(input.provider);
    subs.inputs.push_back(input);
    if (!subs.firstFileSubtitle) subs.firstFileSubtitle = input.provider;
  }
  // Selected after it is registered, because SelectSubtitle refuses a provider that is not among
  // the inputs.
  if (select) SelectSubtitle(input);
  return input;
}

SubtitleInput CMainFrame::CurrentSubtitleInput() const {
  // Returns a copy that holds its own reference; its provider is null when nothing is selected.
  CAutoLock guard(&Subtitles().lock);
  return Subtitles().primary;
}

void CMainFrame::RemoveLoadedSubtitles() {
  FrameSubtitles& subs = Subtitles();
  // The primary is dropped first, even when it belongs to the splitter, so afterwards no primary
  // is selected and the caller has to choose one.
  SelectSubtitle(SubtitleInput{});
  {
    CAutoLock guard(&subs.lock);
    // Inputs without a source filter are the loaded ones; the splitter's stay.
    subs.inputs.remove_if([](const SubtitleInput& input) { return !input.sourceFilter; });
    if (subs.secondary.provider && !subs.secondary.sourceFilter) subs.secondary = SubtitleInput{};
    subs.fileStreams.clear();
    subs.firstFileSubtitle.Release();
    subs.primaryIsFile = false;
  }
  if (CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
    // Handed over again because the selection above ran while a loaded secondary was still set and
    // could be part of that provider.
    presenter->SetSubPicProvider(ShownSubPicProvider());
    presenter->Invalidate(-1);
  }
}

void CMainFrame::SetSavedSubtitleTrackIndex(int index) {
  CAutoLock guard(&Subtitles().lock);
  Subtitles().savedTrackIndex = index;
}

// ------------------------------------------------------------ the preferred track

int CMainFrame::SelectPreferredSubtitleTrack() {
  // Builds one entry per track, in track order, and lets ChooseSubtitleStream score them. Because
  // no track is left out, the position it returns serves directly as an index for
  // SetSubtitleTrackIndex.
  FrameSubtitles& subs = Subtitles();
  CAppSettings* settings = Settings();
  const bool allowOverriding = settings && settings->AllowOverridingExternalSplitterSubtitleChoice;
  std::vector<playback::SubtitleStreamEntry> entries;
  {
    CAutoLock guard(&subs.lock);
    bool external = false;
    for (const SubtitleInput& input : subs.inputs) {
      // Stays true once set: with a splitter input followed by two files, the values are false,
      // true, true.
      if (input.provider && input.provider == subs.firstFileSubtitle) external = true;
      bool mayOverride = allowOverriding;
      ATL::CComQIPtr<IAMStreamSelect> selector = input.sourceFilter;
      const CLSID clsid = playback::FilterClass(input.sourceFilter);
      // For this splitter the general setting gives way to its own configuration, read below.
      if (selector && (clsid == CLSID_LAVSplitter || clsid == CLSID_LAVSplitterSource)) {
        mayOverride = true;
        if (ATL::CComQIPtr<ILAVFSettings> lav = input.sourceFilter) {
          // A text the splitter hands over, freed here: whether it says something.
          auto nonEmpty = [](HRESULT hr, LPWSTR& text) {
            // Evaluated before the text is freed. The pointer is then cleared, so it cannot be
            // freed twice.
            const bool some = SUCCEEDED(hr) && text && text[0];
            if (text) ::CoTaskMemFree(text);
            text = nullptr;
            return some;
          };
          const LAVSubtitleMode mode = lav->GetSubtitleMode();
          LPWSTR text = nullptr;
          // In these modes the splitter's restriction is deliberate, so its choice stands.
          if (mode == LAVSubtitleMode_NoSubs || mode == LAVSubtitleMode_ForcedOnly) {
            mayOverride = false;
          } else if (mode == LAVSubtitleMode_Default) {
            // Languages configured in the splitter mean it has already chosen by preference. An
            // empty list leaves the choice to the player.
            const HRESULT hr = lav->GetPreferredSubtitleLanguages(&text);
            mayOverride = !nonEmpty(hr, text);
          } else if (mode == LAVSubtitleMode_Advanced) {
            const HRESULT hr = lav->GetAdvancedSubtitleConfig(&text);
            mayOverride = !nonEmpty(hr, text);
          }
        }
      }
      for (const InputStream& stream : StreamsOf(input)) {
        playback::SubtitleStreamEntry entry;
        entry.name = stream.name.GetString();
        entry.lcid = stream.lcid;
        entry.external = external;
        if (selector) {
          entry.enabled = stream.enabled;
          // Splitter tracks that may not be chosen are still listed, unscored, to keep the
          // positions aligned.
          entry.scored = stream.enabled || mayOverride;
        } else {
          entry.enabled = false;
        }
        entries.push_back(entry);
      }
    }
  }
  playback::SubtitleScoring scoring;
  if (settings) {
    scoring.preferForcedDefault = settings->PreferForcedDefaultSubtitles;
    scoring.prioritizeExternal = settings->PrioritizeExternalSubtitles;
  }
  const std::wstring order = settings ? std::wstring(settings->SubtitlesLanguageOrder.GetString()) : std::wstring();
  return playback::ChooseSubtitleStream(entries, order, scoring);
}

// ------------------------------------------------------------ subtitle files beside the media

std::vector<CStringW> CMainFrame::FindCompanionSubtitles(const CStringW& mediaFile) {
  std::vector<CStringW> files;
  const CAppSettings* settings = Settings();
  if (mediaFile.IsEmpty() || !settings) return files;
  // Files are searched for just when the frame's own renderer would draw them, the condition
  // LoadRequestSubtitles uses too.
  if (settings->SubtitleRenderer != 0 || !CAppSettings::SubtitleRendererSupportsVideoRenderer(0, settings->DSVidRen))
    return files;
  std::vector<CString> folders;
  CStringW paths = settings->SubtitlePaths;
  int start = 0;
  // Tokenize sets start to -1 when the list is used up, which ends the loop; empty parts are
  // skipped.
  for (CStringW part = paths.Tokenize(L";", start); start >= 0; part = paths.Tokenize(L";", start))
    if (!part.IsEmpty()) folders.push_back(part);
  CStringW own = mediaFile;
  own.Replace(L'\\', L'/');
  // Adds a folder named like the media: "/films/Movie.mkv" gives "Movie". A name that starts with
  // its last dot is kept whole.
  own = own.Mid(own.ReverseFind(L'/') + 1);
  if (const int dot = own.ReverseFind(L'.'); dot > 0) own = own.Left(dot);
  folders.push_back(own);
  std::vector<CString> found;
  // The search works on the system's own path form.
  CStringW media = mediaFile;
  if (media.Left(1) == L"/")
    media = qmv::platform::PosixPathToWindows(std::string(CStringA(media).GetString())).c_str();
  FindSubtitleFiles(media, folders, found);
  // The first spelling of a path stays and later ones that differ just in case are dropped,
  // keeping the order of the search.
  for (const CString& file : found)
    if (std::none_of(files.begin(), files.end(), [&](const CStringW& f) { return f.CompareNoCase(file) == 0; }))
      files.push_back(file);
  return files;
}

// ------------------------------------------------------------ open steps

void CMainFrame::LoadRequestSubtitles(const OpenFileData& request) {
  // Fills the inputs for a newly opened file but selects nothing; SelectSubtitleTrackAfterOpen
  // does that. The order of the steps gives the track numbers: the splitter's streams, the
  // request's files, then the page's tracks.
  CAppSettings* settings = Settings();
  if (!GetPresenter() || !settings || settings->SubtitleRenderer != 0 ||
      !CAppSettings::SubtitleRendererSupportsVideoRenderer(0, settings->DSVidRen) || m_fAudioOnly)
    return;
  if (m_playbackMode == PlaybackMode::File) InsertTextPassThruFilters();
  FrameSubtitles& subs = Subtitles();
  if (settings->DisableInternalSubtitles) {
    CAutoLock guard(&subs.lock);
    // Takes the splitter's inputs out of the list while their filters stay in the graph. With this
    // setting on, EnsureTextPassThruFilters does not add new ones later.
    subs.inputs.remove_if([](const SubtitleInput& input) { return input.sourceFilter != nullptr; });
  }
  // The request's files were found beside the media or kept by its playlist
  // entry: they are not added to the entry or the history again.
  for (const CStringW& path : request.subtitleFileNames) LoadSubtitleFile(path, nullptr, true);
  // The page's own subtitle tracks, for an entry the extractor made.
  if (m_pCurrentEntry && !m_pCurrentEntry->pageUrl.IsEmpty() && !settings->YDLSubsPreference.IsEmpty()) {
    // Machine-made captions need the user's consent; LoadExtractedSubtitle then still checks the
    // language.
    for (const FrameStreamSubtitle& track : m_pCurrentEntry->streamSubtitles)
      if (!track.automatic || settings->UseAutomaticCaptions) LoadExtractedSubtitle(track);
  }
}

void CMainFrame::SelectSubtitleTrackAfterOpen() {
  if (!GetPresenter()) return;
  FrameSubtitles& subs = Subtitles();
  int saved;
  int total = 0;
  {
    CAutoLock guard(&subs.lock);
    saved = subs.savedTrackIndex;
    for (const SubtitleInput& input : subs.inputs) total += static_cast<int>(StreamsOf(input).size());
  }
  // A saved track counts if it exists among the present tracks. With 3 tracks, 2 is taken, while 3
  // or -1 leads to the scored choice.
  const int track = saved >= 0 && saved < total ? saved : SelectPreferredSubtitleTrack();
  if (track >= 0) SetSubtitleTrackIndex(track);
}

// ------------------------------------------------------------ secondary subtitle and menu questions

bool CMainFrame::IsSecondSubtitleCandidate(const SubtitleInput& input) const {
  // Besides refusing unsuitable inputs, this confirms the class that the cast below relies on.
  if (!CanBeSecondarySubtitle(input)) return false;
  // Only the plain kinds: styled ones would fight the primary's layout.
  const auto* text = static_cast<CRenderedTextSubtitle*>(static_cast<ISubStream*>(input.provider));
  switch (text->subtitleType) {
    case TYPE_SRT:
    case TYPE_SUB:
    case TYPE_SMI:
    case TYPE_PSB:
    case TYPE_TXT:
    case TYPE_RT:
    case TYPE_VTT:
      return true;
    default:
      return false;
  }
}

std::vector<SubtitleInput> CMainFrame::GetSecondarySubtitleCandidates(int* selected) const {
  FrameSubtitles& subs = Subtitles();
  CAutoLock guard(&subs.lock);
  std::vector<SubtitleInput> candidates;
  // Counts within the returned list, not among the tracks; -1 when no secondary is set or it is
  // not a candidate.
  if (selected) *selected = -1;
  for (const SubtitleInput& input : subs.inputs) {
    if (!IsSecondSubtitleCandidate(input)) continue;
    if (selected && subs.secondary.provider && input.provider == subs.secondary.provider)
      *selected = static_cast<int>(candidates.size());
    candidates.push_back(input);
  }
  return candidates;
}

bool CMainFrame::HasSubtitleInputs() const {
  CAutoLock guard(&Subtitles().lock);
  return !Subtitles().inputs.empty();
}

bool CMainFrame::IsPrimaryTextSubtitle() const {
  CAutoLock guard(&Subtitles().lock);
  return IsTextSubtitle(Subtitles().primary.provider);
}

void CMainFrame::ReloadSubtitleInputs() {
  FrameSubtitles& subs = Subtitles();
  {
    // Held during the reading, so the queue's thread does not draw from a stream that is being
    // replaced.
    CAutoLock guard(&subs.lock);
    for (const SubtitleInput& input : subs.inputs)
      if (input.provider) input.provider->Reload();
  }
  // The current track again, drawn from what was read.
  SetSubtitleTrackIndex(0, true);
}

// ------------------------------------------------------------ adjustment keys

void CMainFrame::OnSubtitleDelayStep(UINT nID) {
  const CAppSettings* settings = Settings();
  // Without settings the step is 500; the down key uses the same amount with a minus sign.
  const long step = settings ? settings->SubDelayInterval : 500;
  SetSubtitleDelay(nID == kSubtitleDelayDown ? -step : step, true);
}

void CMainFrame::OnMoveSubtitle(UINT nID) {
  CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  if (!presenter) return;
  // Down is further from the picture's top.
  SubPicPresenterSettings placed = GetSubPicPresenterSettings();
  placed.verticalSubtitleOffset += nID == kMoveSubtitleDown ? 2 : -2;
  SetSubPicPresenterSettings(placed);
  // A running graph shows the new position with its next frame, a paused one has to be painted.
  if (GetMediaState() != State_Running) presenter->Paint(false);
}

void CMainFrame::OnSubtitleTextSize(UINT nID) {
  CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  CAppSettings* settings = Settings();
  FrameSubtitles& subs = Subtitles();
  // Holds a reference of its own, so the stream stays valid after the lock is left.
  CComPtr<ISubStream> shown;
  {
    CAutoLock guard(&subs.lock);
    shown = subs.primary.provider;
  }
  if (!presenter || !settings || !shown) return;
  // Explained only where a message box can be seen.
  const bool fullScreen = m_fFullScreen || (m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd());
  if (!IsTextSubtitle(shown)) {
    if (!fullScreen)
      AfxMessageBox(L"Adjusting subtitle text size is not possible for image based subtitle formats.", MB_ICONERROR);
    return;
  }
  auto* text = static_cast<CRenderedTextSubtitle*>(shown.p);
  // A step is 0.05: 1.0 becomes 0.95 or 1.05. From 0.05 a smaller step would reach about 0 and is
  // raised back by the next line.
  settings->subtitleSizeFactor += nID == kSubtitleTextSmaller ? -0.05 : 0.05;
  // Never down to nothing: the smallest step still shows the text.
  settings->subtitleSizeFactor = std::max(settings->subtitleSizeFactor, 0.05);
  if (text->libass.IsActive() && !fullScreen)
    AfxMessageBox(L"Adjusting subtitle text size is not possible when using libass.", MB_ICONERROR);
  {
    // Factor and reset belong together under the lock, so the queue's thread does not render with
    // the new size and old cached state.
    CAutoLock guard(&subs.lock);
    text->subtitleSizeFactor = settings->subtitleSizeFactor;
    text->ResetRenderState();
  }
  presenter->Invalidate(-1);
  if (GetMediaState() != State_Running) presenter->Paint(false);
}

void CMainFrame::ResetSubtitlePositionAndSize(bool apply) {
  CAppSettings* settings = Settings();
  SubPicPresenterSettings placed = GetSubPicPresenterSettings();
  // Worked out before the values are overwritten, as afterwards nothing would tell whether a
  // redraw is needed.
  const bool unchanged = (!settings || settings->subtitleSizeFactor == 1.0) && placed.verticalSubtitleOffset == 0;
  if (settings) settings->subtitleSizeFactor = 1.0;
  placed.verticalSubtitleOffset = 0;
  SetSubPicPresenterSettings(placed);
  // SelectSubtitle passes false: it is about to style and redraw another subtitle, so the old one
  // needs no update. The stored values are reset in either case.
  if (unchanged || !apply) return;
  CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  if (!presenter) return;
  FrameSubtitles& subs = Subtitles();
  {
    CAutoLock guard(&subs.lock);
    // An image subtitle has no text size, and the cast below needs a text stream.
    if (!IsTextSubtitle(subs.primary.provider)) return;
    auto* text = static_cast<CRenderedTextSubtitle*>(subs.primary.provider.p);
    text->subtitleSizeFactor = 1.0;
    text->ResetRenderState();
  }
  presenter->Invalidate(-1);
  if (GetMediaState() != State_Running) presenter->Paint(false);
}
