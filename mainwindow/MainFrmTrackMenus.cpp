// The main window's track and filter menus: each time a menu that holds
// "&Filters", "&Audio Track", "Su&btitle Track", "Secondary Subtitle Track" or
// "Vide&o Track" opens, that popup is filled afresh from the graph, one id per
// thing from the range reserved for the popup; the commands of those ranges
// map an id back to the filter or stream by its offset in the range.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "common/TextUtils.h"
#include "mainwindow/MainFrm.h"
#include "options/OptionsIds.h"
#include "panels/OSD.h"
#include "platform/com/olectl.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/process/globalmem.h"
#include "platform/text/nls.h"
#include "platform/user/winuser.h"
#include "playback/GraphWalk.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/subpic/SubPicInterfaces.h"

namespace {

// The CD-audio and CUE+WAV sources name themselves after the disc or file;
// the menu names them by what they are.
constexpr GUID kCddaPcmSource = {0x5D47B9A1, 0x5A07, 0x477A, {0x9E, 0x78, 0x70, 0xE8, 0xC9, 0xA9, 0x6B, 0x10}};
constexpr GUID kCueWavPcmSource = {0x7B21D743, 0x0D12, 0x4BBF, {0x9F, 0x71, 0xCE, 0xDC, 0x7A, 0x63, 0xA2, 0x04}};
// Plumbing the user never chose: the text pass-through filter, its null
// text renderer and the system's script-command renderer.
constexpr GUID kHiddenFilters[] = {
    {0xE2BA9B7B, 0xB65D, 0x4804, {0xAC, 0xB2, 0x89, 0xC3, 0xE5, 0x55, 0x11, 0xDB}},
    {0x655D7613, 0xC26C, 0x4A25, {0xBB, 0xBD, 0x3C, 0x9C, 0x51, 0x61, 0x22, 0xCC}},
    {0x48025243, 0x2D39, 0x11CE, {0x87, 0x5D, 0x00, 0x60, 0x8C, 0xB7, 0x80, 0x66}},
};

// Removes every item; submenus the popup owns go with their items when
// `destroySubmenus`, else they are only unhooked.
void EmptyPopup(HMENU popup, bool destroySubmenus) {
  // A null popup is accepted, so callers can empty first and test the handle afterwards.
  if (!popup) return;
  // A themed popup lets go of its items' records and submenu wrappers too.
  if (CQMVThemeMenu* themed = CQMVThemeMenu::FromThemedHandle(popup)) {
    // Item 0 is taken away until the call fails, since the rest move up after each removal; no
    // count has to be kept.
    if (destroySubmenus) {
      while (themed->DeleteMenu(0, MF_BYPOSITION)) {
      }
    } else {
      while (themed->RemoveMenu(0, MF_BYPOSITION)) {
      }
    }
    return;
  }
  // DeleteMenu destroys a submenu along with its item, while RemoveMenu leaves the submenu's
  // handle valid for whoever owns it.
  if (destroySubmenus) {
    while (::DeleteMenu(popup, 0, MF_BYPOSITION)) {
    }
  } else {
    while (::RemoveMenu(popup, 0, MF_BYPOSITION)) {
    }
  }
}

// Appends an item with a cleaned label (" " when nothing is left of it); a
// default item becomes the popup's default.
void AppendLabelled(HMENU menu, UINT flags, UINT_PTR id, const CStringW& text, int maxLength = 256) {
  CStringW label = MakeMenuLabel(text, maxLength);
  if (label.IsEmpty()) label = L" ";
  ::AppendMenuW(menu, flags & ~MF_DEFAULT, id, label.GetString());
  // FALSE makes the call find the item by command id instead of position, so the id must be unique
  // within the popup.
  if (flags & MF_DEFAULT) ::SetMenuDefaultItem(menu, static_cast<UINT>(id), FALSE);
}

// A stream label with the part after its tab kept as it is.
CStringW LabelWithTail(const CStringW& name, const CStringW& tail) {
  // Only the name goes through the cleaning here; the tail is joined afterwards with its tab,
  // which Windows menus use to start a second column.
  CStringW label = MakeMenuLabel(name, 256);
  if (label.IsEmpty()) label = L" ";
  if (!tail.IsEmpty()) label += L"\t" + tail;
  return label;
}

CStringW EnglishLanguageName(LCID lcid) {
  // Both 0 and -1 count as "no language"; the empty result tells callers to leave the language
  // out.
  if (lcid == 0 || lcid == static_cast<LCID>(-1)) return CStringW();
  CString text;
  GetLocaleInfoText(lcid, LOCALE_SENGLANGUAGE, text);
  return text;
}

CStringW FilterName(IBaseFilter* filter) {
  FILTER_INFO info{};
  // A null filter gives an empty name. ShowFilterPropertySheet relies on that when its object
  // turns out to be a pin.
  if (!filter || FAILED(filter->QueryFilterInfo(&info))) return CStringW();
  // QueryFilterInfo adds a reference to the graph it reports; without this release the graph could
  // not be destroyed.
  if (info.pGraph) info.pGraph->Release();
  return info.achName;
}

CStringW PinName(IPin* pin) {
  PIN_INFO info{};
  if (!pin || FAILED(pin->QueryPinInfo(&info))) return CStringW();
  // The pin's filter comes back with an added reference too, so it is given up once the name is at
  // hand.
  if (info.pFilter) info.pFilter->Release();
  return info.achName;
}

// The media type on the filter's first input pin, when connected.
bool FirstInputType(IBaseFilter* filter, AM_MEDIA_TYPE* type) {
  // The first input pin settles the answer: if it is not connected the result is false, and later
  // inputs are not tried. On success the caller owns the format block and pUnk inside the type and
  // must free both.
  for (const ATL::CComPtr<IPin>& pin : playback::FilterPins(filter)) {
    PIN_DIRECTION direction = PINDIR_OUTPUT;
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) continue;
    return SUCCEEDED(pin->ConnectionMediaType(type));
  }
  return false;
}

// The compression or format tag of what a system decompressor takes in.
CStringW DecoderInputSuffix(IBaseFilter* filter, const CLSID& clsid) {
  // Only the AVI decompressor and the ACM wrapper get a suffix. These general-purpose filters
  // carry the same name whatever codec they run, so the input format is what tells two of them
  // apart.
  const bool avi = clsid == CLSID_AVIDec;
  if (!avi && clsid != CLSID_ACMWrapper) return CStringW();
  AM_MEDIA_TYPE type{};
  if (!FirstInputType(filter, &type)) return CStringW();
  CStringW suffix;
  // Format type, pointer and size are all checked before the cast, because the block's layout is
  // known only from them.
  if (avi && type.formattype == FORMAT_VideoInfo && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const DWORD compression = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader.biCompression;
    switch (compression) {
      case 0:
        suffix = L" (RGB)";
        break;
      case 1:
        suffix = L" (RLE8)";
        break;
      case 2:
        suffix = L" (RLE4)";
        break;
      case 3:
        suffix = L" (BITF)";
        break;
      default:
        // A FOURCC keeps its first character in the lowest byte: 0x34363248 yields 0x48, 0x32,
        // 0x36, 0x34 and so prints as " (H264)".
        suffix.Format(L" (%c%c%c%c)", static_cast<wchar_t>(compression & 0xFF),
                      static_cast<wchar_t>((compression >> 8) & 0xFF), static_cast<wchar_t>((compression >> 16) & 0xFF),
                      static_cast<wchar_t>((compression >> 24) & 0xFF));
    }
  } else if (!avi && type.formattype == FORMAT_WaveFormatEx && type.pbFormat &&
             type.cbFormat >= sizeof(WAVEFORMATEX) - sizeof(WORD)) {
    // The size test asks for 16 bytes instead of the full 18, so a format block without the
    // trailing cbSize field is accepted as well. A tag of 0x55 prints as " (0x0055)".
    suffix.Format(L" (0x%04x)", reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat)->wFormatTag);
  }
  ::CoTaskMemFree(type.pbFormat);
  // ConnectionMediaType gave this function its own copy, so the format block and pUnk are released
  // whichever branch ran, including when no suffix was made.
  if (type.pUnk) type.pUnk->Release();
  return suffix;
}

bool HasPropertyPages(IUnknown* object) {
  // Supporting the interface is not enough: the object must also report at least one page. The
  // list is fetched just for its count and freed again, as GetPages allocates it for the caller.
  ATL::CComQIPtr<ISpecifyPropertyPages> pages(object);
  CAUUID list{};
  if (!pages || FAILED(pages->GetPages(&list))) return false;
  const bool any = list.cElems > 0;
  ::CoTaskMemFree(list.pElems);
  return any;
}

// A stream name a selector handed over, which it freed with the task allocator.
CStringW TakeStreamName(WCHAR* name) {
  // Ownership passes in here: the text is copied and the block freed, so the caller's pointer must
  // not be used afterwards. A null name gives an empty string.
  CStringW text;
  if (name) {
    text = name;
    ::CoTaskMemFree(name);
  }
  return text;
}

// Whether an id of a range still fits in it.
bool Fits(UINT id, UINT last) { return id <= last; }

}  // namespace

// ------------------------------------------------------------ stream selection

std::vector<ATL::CComQIPtr<IAMStreamSelect>> CMainFrame::StreamSelectSources() const {
  std::vector<ATL::CComQIPtr<IAMStreamSelect>> sources;
  // The lock covers only the gathering. The returned pointers hold their own references, so
  // callers can go on using the sources after the lock is gone.
  std::lock_guard lock(m_graphLock);
  if (!m_pGB) return sources;
  // The graph manager answers for television graphs; files are the splitters'.
  sources.emplace_back(m_pGB);
  playback::StreamSelectors selectors = playback::FindStreamSelectors(m_pGB);
  // Any entry may be null, the graph's own included, so callers test each one. The order matters
  // too: they take the first source that has streams of the wanted group.
  sources.push_back(selectors.splitter);
  sources.push_back(selectors.secondSplitter);
  return sources;
}

// Callers pass group 0 for video, 1 for audio and 2 for subtitles. The result is the id of the
// last marked stream, or -1 when none is marked or no source lists the group.
int CMainFrame::AppendStreamSelectItems(HMENU menu, UINT firstId, DWORD group) {
  for (const ATL::CComQIPtr<IAMStreamSelect>& source : StreamSelectSources()) {
    if (!source) continue;
    UINT id = firstId;
    int enabled = -1;
    for (const playback::SelectorEntry& entry : playback::SelectorEntries(source, false)) {
      // Skipped entries take no id, so the ids stay consecutive. SelectStreamByMenuIndex must skip
      // by the same test, or a menu offset would lead to another stream.
      if (entry.group != group || entry.name.IsEmpty()) continue;
      CStringW tail;
      if (group == 2) tail = EnglishLanguageName(entry.lcid);
      // Any non-zero flag earns the check mark, whether the stream is merely enabled or plays
      // exclusively.
      const UINT flags = MF_STRING | MF_ENABLED | (entry.flags ? MF_CHECKED : 0);
      ::AppendMenuW(menu, flags, id, LabelWithTail(entry.name, tail).GetString());
      if (entry.flags) enabled = static_cast<int>(id);
      ++id;
    }
    // The first source that lists the group supplies the whole menu.
    if (id != firstId) return enabled;
  }
  return -1;
}

bool CMainFrame::SelectStreamByMenuIndex(int index, DWORD group) {
  for (const ATL::CComQIPtr<IAMStreamSelect>& source : StreamSelectSources()) {
    if (!source) continue;
    const std::vector<playback::SelectorEntry> entries = playback::SelectorEntries(source, false);
    int counted = 0;
    bool enabled = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      // Two numberings run side by side here: `counted` follows the menu offsets, while `i` is the
      // source's own stream number, which Enable needs. With entries video, audio, unnamed audio,
      // audio, menu index 1 of group 1 is reached at i = 3. Entries must therefore match the
      // source's streams one to one.
      if (entries[i].group != group || entries[i].name.IsEmpty()) continue;
      if (counted == index && SUCCEEDED(source->Enable(static_cast<long>(i), AMSTREAMSELECTENABLE_ENABLE))) {
        enabled = true;
        if (group != 0) break;
      }
      ++counted;
    }
    if (counted == 0) continue;
    // A new video stream may be another format.
    if (enabled && group == 0 && counted > 1) DetectVideoFormatName();
    return enabled;
  }
  return false;
}

// ------------------------------------------------------------ popups

void CMainFrame::SetupFiltersSubMenu() {
  HMENU popup = m_dynamicMenus[kMenuFilters].GetSafeHmenu();
  // The filters' submenus were made here and go with their items.
  EmptyPopup(popup, true);
  // Both vectors are indexed by id offset, so they are cleared together with the items; a command
  // arriving for an old id then finds no target.
  m_propertyPageTargets.clear();
  m_streamSelectTargets.clear();
  if (!popup || !IsLoaded(*this)) return;
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  {
    // The graph is locked just long enough to copy the filter list. The copied pointers keep the
    // filters alive while the slower queries below run unlocked.
    std::lock_guard lock(m_graphLock);
    if (!m_pGB) return;
    filters = playback::GraphFilters(m_pGB);
  }
  // Both counters run on across all filters and are never restarted. At each step an id minus the
  // start of its range must equal the index of its entry in the matching vector.
  UINT pageId = ID_FILTERS_PROPERTIES_FIRST;
  UINT streamId = ID_FILTERS_STREAMS_FIRST;
  for (const ATL::CComPtr<IBaseFilter>& filter : filters) {
    const CLSID clsid = playback::FilterClass(filter);
    if (std::find(std::begin(kHiddenFilters), std::end(kHiddenFilters), clsid) != std::end(kHiddenFilters)) continue;
    // Once the page ids are used up the remaining filters are left out, as each filter needs at
    // least one id for its own pages.
    if (!Fits(pageId, ID_FILTERS_PROPERTIES_LAST)) break;
    const CStringW name = FilterName(filter);
    CStringW label = MakeMenuLabel(name, 43);
    // QMV-ZUreda has neither of the player's own audio sources and lists a
    // filter exactly as the graph names it, an unnamed one with an empty entry.
    if (!IsSecondEdition()) {
      if (clsid == kCddaPcmSource) {
        label = L"Quor-CDDA PCM Source";
      } else if (clsid == kCueWavPcmSource) {
        label = L"Quor-CUE WAV PCM Source";
      } else if (label.IsEmpty()) {
        label = L"Unnamed DirectShow Filter";
      }
    }
    // The suffix is added after the label was shortened, so the limit of 43 cannot cut it off.
    label += DecoderInputSuffix(filter, clsid);

    HMENU sub = ::CreatePopupMenu();
    // Counts the page ids this filter uses: one for itself and one for each pin with pages. A
    // filter with two such pins starting at id p uses p, p + 1 and p + 2, and the next filter
    // starts at p + 3.
    UINT added = 0;
    ::AppendMenuW(sub, MF_STRING | MF_ENABLED, pageId + added++, L"&Properties...");
    // Each target is pushed together with its id; pushing without adding an item, or the reverse,
    // would shift every later properties command to the wrong object.
    m_propertyPageTargets.emplace_back(filter.p);
    for (const ATL::CComPtr<IPin>& pin : playback::FilterPins(filter)) {
      // A pin without pages is passed over before it takes an id or an entry, so neither sequence
      // gets a gap.
      if (!Fits(pageId + added, ID_FILTERS_PROPERTIES_LAST) || !HasPropertyPages(pin)) continue;
      m_propertyPageTargets.emplace_back(pin.p);
      ::AppendMenuW(sub, MF_STRING | MF_ENABLED, pageId + added++,
                    (MakeMenuLabel(PinName(pin), 256) + L" (pin) properties...").GetString());
    }

    ATL::CComQIPtr<IAMStreamSelect> select(filter);
    DWORD count = 0;
    const bool streams = select && SUCCEEDED(select->Count(&count)) && count > 0;
    if (streams) {
      ::AppendMenuW(sub, MF_SEPARATOR, 0, nullptr);
      // One group of streams after another, a separator between them; the
      // stream a group plays exclusively carries the radio mark.
      DWORD group = 0;
      // These are positions in the submenu, not ids, and -1 means none yet. Streams that could not
      // be read use up ids without getting an item, so ids and positions drift apart.
      int groupFirst = -1, groupSelected = -1;
      // This must run before the next separator is appended, because the last item is taken as the
      // end of the group. With "Properties" at 0, a separator at 1 and three streams at 2 to 4,
      // the item count is 5 and the range becomes 2 to 4. A group without an exclusive stream gets
      // no radio mark.
      auto closeGroup = [&] {
        if (groupFirst >= 0 && groupSelected >= 0)
          ::CheckMenuRadioItem(sub, static_cast<UINT>(groupFirst), static_cast<UINT>(::GetMenuItemCount(sub) - 1),
                               static_cast<UINT>(groupSelected), MF_BYPOSITION);
      };
      for (DWORD i = 0; i < count; ++i) {
        // Every stream takes an id and an entry, read or not, so that id
        // 2100 + k and entry k belong together.
        m_streamSelectTargets.push_back(select);
        const UINT id = streamId++;
        DWORD flags = 0, streamGroup = 0;
        LCID lcid = 0;
        WCHAR* streamName = nullptr;
        if (FAILED(select->Info(static_cast<long>(i), nullptr, &flags, &lcid, &streamGroup, &streamName, nullptr,
                                nullptr)))
          continue;
        // The name is taken before the range check so that it is freed even when the stream gets
        // no item.
        const CStringW text = TakeStreamName(streamName);
        if (!Fits(id, ID_FILTERS_STREAMS_LAST)) continue;
        // The test on groupFirst keeps a separator from appearing ahead of the first group,
        // whatever number that group has.
        if (streamGroup != group && groupFirst >= 0) {
          closeGroup();
          ::AppendMenuW(sub, MF_SEPARATOR, 0, nullptr);
          groupFirst = -1;
          groupSelected = -1;
        }
        group = streamGroup;
        const int position = ::GetMenuItemCount(sub);
        if (groupFirst < 0) groupFirst = position;
        UINT itemFlags = MF_STRING | MF_ENABLED;
        // Exclusive streams are only remembered here, since the radio mark needs the whole group's
        // range. Streams that are enabled alongside others get an ordinary check mark at once.
        if (flags & AMSTREAMSELECTINFO_EXCLUSIVE) {
          groupSelected = position;
        } else if (flags & AMSTREAMSELECTINFO_ENABLED) {
          itemFlags |= MF_CHECKED;
        }
        CStringW itemLabel = text.IsEmpty() ? CStringW() : MakeMenuLabel(text, 256);
        // The number shown is the stream's index inside the filter, counted from 0 across all
        // groups.
        if (text.IsEmpty()) itemLabel.Format(L"Unknown Stream %lu", static_cast<unsigned long>(i));
        ::AppendMenuW(sub, itemFlags, id, itemLabel.GetString());
      }
      closeGroup();
    }

    // A submenu that was never attached has no owner, so it is destroyed by hand; once appended to
    // the popup it belongs to the popup.
    if (added == 1 && !streams) {
      // Only its own pages: the filter is a plain item.
      ::DestroyMenu(sub);
      ::AppendMenuW(popup, MF_STRING | MF_ENABLED, pageId, label.GetString());
    } else {
      // A filter whose pins have pages but that selects no streams stays
      // enabled too: each of its items opens pages.
      ::AppendMenuW(popup, MF_POPUP | MF_ENABLED, reinterpret_cast<UINT_PTR>(sub), label.GetString());
    }
    // Moved on only now, because the plain item above still needs pageId as the filter's own id.
    pageId += added;
  }
  // This comes last because the number of filter items decides it: with no filter listed, the copy
  // command and its separator are left out.
  if (::GetMenuItemCount(popup) > 0) {
    ::InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING | MF_ENABLED, ID_FILTERS_COPY_LIST,
                  L"&Copy filters list to clipboard");
    ::InsertMenuW(popup, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  }
}

// There are two layouts. With an audio switcher, the first id is "Options..." and stream i has the
// first id + 1 + i; without one, the splitter's tracks start at the first id itself.
// OnSelectAudioStream makes the same test to tell them apart.
void CMainFrame::SetupAudioSubMenu() {
  HMENU popup = m_dynamicMenus[kMenuAudio].GetSafeHmenu();
  // Submenus are only unhooked here, since this function creates none and so must not destroy any
  // it finds.
  EmptyPopup(popup, false);
  if (!popup || !IsLoaded(*this)) return;
  ATL::CComQIPtr<IAMStreamSelect> switcher;
  {
    // The interface pointer taken under the lock holds a reference, so the switcher can be queried
    // after the lock is released.
    std::lock_guard lock(m_graphLock);
    if (m_pGB) switcher = playback::FindStreamSelectors(m_pGB).audioSwitcher;
  }
  DWORD count = 0;
  if (switcher && SUCCEEDED(switcher->Count(&count)) && count > 0) {
    ::AppendMenuW(popup, MF_STRING | MF_ENABLED, ID_AUDIO_SUBITEM_FIRST, L"&Options...");
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    int selected = -1, listed = 0;
    for (DWORD i = 0; i < count && Fits(ID_AUDIO_SUBITEM_FIRST + 1 + i, ID_AUDIO_SUBITEM_LAST); ++i) {
      DWORD flags = 0;
      WCHAR* name = nullptr;
      // A stream that cannot be read ends the list.
      if (FAILED(switcher->Info(static_cast<long>(i), nullptr, &flags, nullptr, nullptr, &name, nullptr, nullptr)))
        break;
      // No stream is skipped in this list, so stream i sits at position 2 + i and the menu offset
      // maps straight back to the switcher's index.
      AppendLabelled(popup, MF_STRING | MF_ENABLED, ID_AUDIO_SUBITEM_FIRST + 1 + i, TakeStreamName(name));
      // If several streams carry flags, the last one listed gets the mark.
      if (flags) selected = static_cast<int>(i);
      ++listed;
    }
    // Position 0 is "Options..." and 1 the separator. With three streams and stream 1 selected,
    // the range is 2 to 4 and the mark goes to 3. When no stream reports itself active, the first
    // is marked.
    if (listed > 0)
      ::CheckMenuRadioItem(popup, 2, static_cast<UINT>(1 + listed), static_cast<UINT>(2 + std::max(selected, 0)),
                           MF_BYPOSITION);
    return;
  }
  if (m_playbackMode == PlaybackMode::File || m_playbackMode == PlaybackMode::DigitalTv)
    AppendStreamSelectItems(popup, ID_AUDIO_SUBITEM_FIRST, 1);
}

void CMainFrame::SetupSubtitlesSubMenu() {
  HMENU popup = m_dynamicMenus[kMenuSubtitles].GetSafeHmenu();
  EmptyPopup(popup, false);
  if (!popup || !IsLoaded(*this) || m_fAudioOnly) return;
  if (!HasSubtitleInputs()) {
    // Subtitles embedded in the file, listed by the splitter.
    if (m_playbackMode == PlaybackMode::File || m_playbackMode == PlaybackMode::DigitalTv)
      AppendStreamSelectItems(popup, ID_SUBTITLES_SUBITEM_FIRST, 2);
    return;
  }
  const CAppSettings* settings = AfxGetAppSettings();
  // Without settings, subtitles count as shown, so "Hide Subtitles" stays unchecked.
  const bool enabled = !settings || settings->EnableSubtitles;
  const bool text = IsPrimaryTextSubtitle();
  // The style commands are grayed for subtitles that are not text.
  const UINT styleFlags = MF_STRING | (text ? MF_ENABLED : MF_GRAYED);
  // The order of these items is a contract with OnSelectSubtitleStream: offsets 0 to 5 are
  // Options, Styles, Reload, Hide and the two overrides, and tracks begin at offset 6. An item
  // added or moved here needs the same change in that switch.
  UINT id = ID_SUBTITLES_SUBITEM_FIRST;
  ::AppendMenuW(popup, MF_STRING | MF_ENABLED, id++, L"&Options...");
  ::AppendMenuW(popup, styleFlags, id++, L"&Styles...");
  ::AppendMenuW(popup, MF_STRING | MF_ENABLED, id++, L"&Reload");
  ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(popup, MF_STRING | MF_ENABLED | (enabled ? 0 : MF_CHECKED), id++, L"&Hide Subtitles");
  ::AppendMenuW(popup, styleFlags | (settings && settings->OverrideDefaultStyle ? MF_CHECKED : 0), id++,
                L"Override Default Style");
  ::AppendMenuW(popup, styleFlags | (settings && settings->OverrideAllStyles ? MF_CHECKED : 0), id++,
                L"Override All Styles");
  ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  // The position is read from the menu because separators take a position but no id: the first
  // track stands at position 8 while its id offset is 6.
  const int first = ::GetMenuItemCount(popup);
  int listed = 0;
  for (const CStringW& name : GetSubtitleTrackNames()) {
    if (!Fits(id, ID_SUBTITLES_SUBITEM_LAST)) break;
    const int tab = name.Find(L'\t');
    AppendLabelled(popup, MF_STRING | MF_ENABLED, id++,
                   tab < 0 ? name : LabelWithTail(name.Left(tab), name.Mid(tab + 1)));
    // Counted separately from the names, as the id range may end before the list does.
    ++listed;
  }
  const int selected = CurrentSubtitleTrackIndex();
  // When the current track is none, or lies beyond those listed, no item is marked.
  if (selected >= 0 && selected < listed)
    ::CheckMenuRadioItem(popup, static_cast<UINT>(first), static_cast<UINT>(first + listed - 1),
                         static_cast<UINT>(first + selected), MF_BYPOSITION);
}

void CMainFrame::SetupSecondarySubtitleSubMenu() {
  HMENU popup = m_dynamicMenus[kMenuSecondarySubtitles].GetSafeHmenu();
  EmptyPopup(popup, false);
  if (!popup || !IsLoaded(*this) || m_fAudioOnly || !HasSubtitlePresenter()) return;
  int selected = -1;
  const std::vector<SubtitleInput> candidates = GetSecondarySubtitleCandidates(&selected);
  // This id belongs to "Disabled". Candidates use the ids after it, raised before each use, so the
  // first candidate has this id + 1 and the range check above each item looks at id + 1 as well.
  UINT id = ID_SECONDARY_SUBTITLE_OFF;
  int listed = 0;
  for (const SubtitleInput& input : candidates) {
    if (!Fits(id + 1, ID_SECONDARY_SUBTITLE_LAST)) break;
    // "Disabled" is added with the first candidate, so with none the popup holds only the load
    // command.
    if (listed == 0) {
      ::AppendMenuW(popup, MF_STRING | MF_ENABLED, id, L"Disabled");
      ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    }
    CStringW name;
    WCHAR* text = nullptr;
    // Only stream 0 of each provider is asked for a name. A missing provider, a failed call or a
    // null text leaves the name empty for the fallback below.
    if (input.provider && SUCCEEDED(input.provider->GetStreamInfo(0, &text, nullptr)) && text) {
      name = text;
      ::CoTaskMemFree(text);
    }
    if (name.IsEmpty()) name = L"Unknown Stream";
    const int tab = name.Find(L'\t');
    AppendLabelled(popup, MF_STRING | MF_ENABLED, ++id,
                   tab < 0 ? name : LabelWithTail(name.Left(tab), name.Mid(tab + 1)));
    ++listed;
  }
  if (listed > 0) {
    // "Disabled" is at position 0, the separator at 1 and the candidates from 2 on. Candidate 1 is
    // thus marked at position 3, and a selection of none, or one that was not listed, marks
    // "Disabled".
    const int mark = selected >= 0 && selected < listed ? 2 + selected : 0;
    ::CheckMenuRadioItem(popup, 0, static_cast<UINT>(1 + listed), static_cast<UINT>(mark), MF_BYPOSITION);
    ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  }
  ::AppendMenuW(popup, MF_STRING | MF_ENABLED, ID_FILE_LOAD_SECONDARY_SUBTITLE, L"Load Subtitles...");
}

void CMainFrame::SetupVideoStreamsSubMenu() {
  HMENU popup = m_dynamicMenus[kMenuVideo].GetSafeHmenu();
  EmptyPopup(popup, false);
  if (!popup || !IsLoaded(*this)) return;
  if (m_playbackMode == PlaybackMode::File) AppendStreamSelectItems(popup, ID_VIDEO_STREAMS_SUBITEM_FIRST, 0);
}

// ------------------------------------------------------------ track cycling

CStringW CMainFrame::FormatStreamSwitchMessage(const CStringW& streamName, LCID lcid, DWORD group) {
  CStringW name = streamName;
  // The tab that parts columns in a menu means nothing in an on-screen message.
  name.Replace(L"\t", L" - ");
  const CStringW language = EnglishLanguageName(lcid);
  if (!language.IsEmpty()) {
    CStringW lowerName = name, lowerLanguage = language;
    lowerName.MakeLower();
    lowerLanguage.MakeLower();
    // The language is added only when the name does not already hold it, whatever the case: "Track
    // 1" becomes "Track 1 (English)", while "ENGLISH 5.1" stays as it is.
    if (lowerName.Find(lowerLanguage) < 0) name += L" (" + language + L")";
  }
  if (group == 1) {
    // A leading type mark would repeat the word put in front, so "A: English" becomes "Audio:
    // English"; Trim removes the space left behind.
    if (name.Left(2) == L"A:") name = name.Mid(2);
    return L"Audio: " + name.Trim();
  }
  if (group == 2) {
    if (name.Left(2) == L"S:") name = name.Mid(2);
    return L"Subtitle: " + name.Trim();
  }
  // Other groups have no message text; CycleStream asks only for groups 1 and 2.
  return CStringW();
}

bool CMainFrame::CycleStream(DWORD group, bool forward) {
  for (const ATL::CComQIPtr<IAMStreamSelect>& source : StreamSelectSources()) {
    if (!source) continue;
    struct Stream {
      LONG index;
      CStringW name;
      LCID lcid;
      bool enabled;
    };
    std::vector<Stream> streams;
    LONG index = 0;
    for (const playback::SelectorEntry& entry : playback::SelectorEntries(source, false)) {
      // The index counts entries of every group, because Enable expects the source's own
      // numbering. Unnamed streams are kept here, so cycling can reach streams the menus leave
      // out.
      if (entry.group == group) streams.push_back({index, entry.name, entry.lcid, entry.Enabled()});
      ++index;
    }
    if (streams.empty()) continue;
    // The first source with streams of the group is the one that switches.
    const auto current = std::find_if(streams.begin(), streams.end(), [](const Stream& s) { return s.enabled; });
    // Without an enabled stream there is no starting point, so nothing is switched and later
    // sources are not tried.
    if (current == streams.end()) return false;
    const size_t count = streams.size();
    const size_t at = static_cast<size_t>(current - streams.begin());
    // Both directions wrap around: with three streams, forward from 2 gives 0 and backward from 0
    // gives (0 + 3 - 1) % 3 = 2. Adding count first keeps the unsigned value from going below
    // zero.
    const Stream& chosen = streams[forward ? (at + 1) % count : (at + count - 1) % count];
    if (FAILED(source->Enable(chosen.index, AMSTREAMSELECTENABLE_ENABLE))) return false;
    const CAppSettings* settings = AfxGetAppSettings();
    // With subtitles turned off the stream is still switched, but no message announces text that
    // is not shown.
    if (group == 1 || (group == 2 && (!settings || settings->EnableSubtitles)))
      if (COSD* osd = GetOsd())
        osd->DisplayMessage(COSD::kTopLeft, FormatStreamSwitchMessage(chosen.name, chosen.lcid, group), 5000);
    if (group == 1) UpdateAudioTrackInfo();
    return true;
  }
  return false;
}

// ------------------------------------------------------------ commands

void CMainFrame::OnSelectFilterStream(UINT nID) {
  // The subtraction is unsigned, so an id below the range turns into a huge index and fails the
  // size test too.
  const size_t index = nID - ID_FILTERS_STREAMS_FIRST;
  if (index >= m_streamSelectTargets.size()) return;
  // One filter's entries hold the same pointer, so walking back to the first of them gives the
  // stream number. With two entries of one filter followed by three of another, index 3 walks back
  // to 2 and enables stream 1.
  IAMStreamSelect* select = m_streamSelectTargets[index];
  // The stream's index inside its filter: entries of one filter sit together.
  size_t first = index;
  while (first > 0 && m_streamSelectTargets[first - 1] == select) --first;
  if (!select || FAILED(select->Enable(static_cast<long>(index - first), AMSTREAMSELECTENABLE_ENABLE))) {
    ::MessageBeep(static_cast<UINT>(-1));
    return;
  }
  // The chosen stream may be of any kind, so both the video format and the audio track details are
  // refreshed.
  DetectVideoFormatName();
  UpdateAudioTrackInfo();
}

void CMainFrame::OnSelectAudioStream(UINT nID) {
  const MediaLoadState state = GetLoadState();
  // A track may be chosen while the file is still loading, unlike in the subtitle and video
  // handlers, which need it loaded.
  if (state != MediaLoadState::Loaded && state != MediaLoadState::Loading) return;
  ATL::CComQIPtr<IAMStreamSelect> switcher;
  {
    std::lock_guard lock(m_graphLock);
    if (m_pGB) switcher = playback::FindStreamSelectors(m_pGB).audioSwitcher;
  }
  DWORD count = 0;
  if (switcher && SUCCEEDED(switcher->Count(&count)) && count > 0) {
    if (nID == ID_AUDIO_SUBITEM_FIRST) {
      // The first item is "Options...": the page of the audio switcher.
      ShowOptionsSheet(IDD_PPAGEAUDIOSWITCHER);
      return;
    }
    // One id is taken off for "Options...", so the second id of the range is stream 0.
    const DWORD stream = nID - ID_AUDIO_SUBITEM_FIRST - 1;
    if (stream >= count) return;
    // The ordinal, the texts, the history and the status bar follow.
    if (SUCCEEDED(switcher->Enable(static_cast<long>(stream), AMSTREAMSELECTENABLE_ENABLE))) UpdateAudioTrackInfo();
    return;
  }
  if (m_playbackMode == PlaybackMode::File &&
      SelectStreamByMenuIndex(static_cast<int>(nID - ID_AUDIO_SUBITEM_FIRST), 1))
    UpdateAudioTrackInfo();
}

void CMainFrame::OnSelectSubtitleStream(UINT nID) {
  if (!IsLoaded(*this) || m_playbackMode != PlaybackMode::File) return;
  const int index = static_cast<int>(nID - ID_SUBTITLES_SUBITEM_FIRST);
  // Without subtitle inputs the popup held the splitter's streams and no fixed commands, so the
  // offset is the stream's menu index.
  if (!HasSubtitleInputs()) {
    SelectStreamByMenuIndex(index, 2);
    return;
  }
  CAppSettings* settings = AfxGetAppSettings();
  switch (index) {
    case 0:
      ShowOptionsSheet(IDD_PPAGESUBTITLES);
      break;
    case 1:
      EditShownSubtitleStyles();
      break;
    case 2:
      ReloadSubtitleInputs();
      break;
    case 3:
      ToggleSubtitles(false);
      break;
    case 4:
    case 5:
      if (!settings) break;
      // The two overrides share the repaint below, which makes the new style show on the current
      // picture.
      if (index == 4)
        settings->OverrideDefaultStyle = !settings->OverrideDefaultStyle;
      else
        settings->OverrideAllStyles = !settings->OverrideAllStyles;
      RepaintVideo();
      break;
    default:
      // Choosing a track also turns subtitles on; otherwise a hidden track would be selected with
      // nothing to see.
      if (settings) settings->EnableSubtitles = true;
      // Six fixed commands come before the tracks, so offset 8 is track 2.
      SetSubtitleTrackIndex(index - 6);
      break;
  }
}

void CMainFrame::OnSelectVideoStream(UINT nID) {
  if (!IsLoaded(*this) || m_playbackMode != PlaybackMode::File) return;
  SelectStreamByMenuIndex(static_cast<int>(nID - ID_VIDEO_STREAMS_SUBITEM_FIRST), 0);
}

void CMainFrame::OnFilterProperties(UINT nID) {
  const size_t index = nID - ID_FILTERS_PROPERTIES_FIRST;
  // The entry may be a filter or one of its pins; both are handed on as plain IUnknown and told
  // apart later.
  if (index < m_propertyPageTargets.size()) ShowFilterPropertySheet(m_propertyPageTargets[index]);
}

void CMainFrame::ShowFilterPropertySheet(IUnknown* object) {
  ATL::CComQIPtr<ISpecifyPropertyPages> pages(object);
  CAUUID list{};
  if (!pages || FAILED(pages->GetPages(&list))) return;
  if (list.cElems > 0) {
    // For a pin the query for IBaseFilter gives null and so an empty name, and the pin's own name
    // is used next.
    CStringW caption = FilterName(ATL::CComQIPtr<IBaseFilter>(object));
    if (caption.IsEmpty()) caption = PinName(ATL::CComQIPtr<IPin>(object));
    IUnknown* objects[] = {object};
    // It lives until the end of this block and so spans the property frame, which is modal and
    // returns only when closed.
    Scope modal(*this);
    ::OleCreatePropertyFrame(GetSafeHwnd(), 0, 0, caption.GetString(), 1, objects, list.cElems, list.pElems, 0, 0,
                             nullptr);
  }
  ::CoTaskMemFree(list.pElems);
}

CStringW CMainFrame::LoadedFiltersText() const {
  CStringW text = L"Filters currently loaded:\r\n";
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(m_graphLock);
    if (!m_pGB) return text + L"  (no active filter graph)\r\n";
    // The enumerator is not walked; it is requested only so that a failing graph can be reported
    // apart from one without filters.
    ATL::CComPtr<IEnumFilters> walk;
    if (FAILED(m_pGB->EnumFilters(&walk)) || !walk) return text + L"  (filter enumeration failed)\r\n";
    filters = playback::GraphFilters(m_pGB);
  }
  for (const ATL::CComPtr<IBaseFilter>& filter : filters) {
    CStringW name = FilterName(filter);
    name.Trim();
    CLSID clsid{};
    // The class is asked for directly because the text has to say when it is unavailable. Filters
    // hidden from the menu are not left out of this list.
    const bool hasClass = SUCCEEDED(filter->GetClassID(&clsid));
    // The CUE source gets its fixed name even when it has one of its own, while the CD source gets
    // it only when unnamed.
    if (hasClass && clsid == kCueWavPcmSource) {
      name = L"Quor-CUE WAV PCM Source";
    } else if (name.IsEmpty() && hasClass && clsid == kCddaPcmSource) {
      name = L"Quor-CDDA PCM Source";
    } else if (name.IsEmpty()) {
      if (hasClass) {
        // A GUID in text form takes 38 characters and a terminator, so 64 is ample.
        wchar_t guid[64] = {};
        ::StringFromGUID2(clsid, guid, 64);
        name.Format(L"Unnamed DirectShow Filter %s", guid);
      } else {
        name = L"Unnamed DirectShow Filter (CLSID unavailable)";
      }
    }
    CStringW line;
    line.Format(L"  - %s\r\n", name.GetString());
    text += line;
  }
  return text;
}

void CMainFrame::OnCopyFilterList() {
  // The text is built before the clipboard is opened, so other programs are not kept waiting while
  // the graph is read.
  const CStringW text = IsSecondEdition() ? FiltersMenuText() : LoadedFiltersText();
  if (!::OpenClipboard(GetSafeHwnd())) return;
  // CF_UNICODETEXT must end with a null character, hence the + 1: ten characters take 22 bytes.
  const size_t bytes = (static_cast<size_t>(text.GetLength()) + 1) * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  bool handedOver = false;
  if (memory) {
    if (void* data = ::GlobalLock(memory)) {
      memcpy(data, text.GetString(), bytes);
      ::GlobalUnlock(memory);
      // EmptyClipboard makes this window the owner, which must happen before data is set. Once
      // SetClipboardData succeeds the system owns the memory, and freeing it here would destroy
      // the clipboard's content; on any failure it is still ours to free.
      handedOver = ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    }
    if (!handedOver) ::GlobalFree(memory);
  }
  ::CloseClipboard();
}
