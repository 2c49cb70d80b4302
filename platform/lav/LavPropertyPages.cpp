// The fields of the three filters' pages and the page classes.
#include "platform/lav/LavPropertyPages.h"

#include <iterator>

#include "platform/lav/lavfilters.h"

namespace qmv::lav {
namespace {

// Builds the rows of three settings pages as PageField values whose closures call straight into a
// filter's COM settings interface. The helper templates each turn a getter and a setter into one
// field, the three functions that return vectors put the fields in page order, and CPage ties such
// a function to the interface it needs. Values travel as int, and only list fields use the item
// argument. No setting is cached here: each read and write goes to the filter. The closures hold
// the raw interface pointer without a reference, so they must not be called after the interface is
// released.
template <class I>
PageField Check(I* s, const wchar_t* label, BOOL (STDMETHODCALLTYPE I::*get)(), HRESULT (STDMETHODCALLTYPE I::*set)(BOOL)) {
  PageField f{PageField::Check, label};
  f.get = [s, get](int) { return (s->*get)() ? 1 : 0; };
  // Any nonzero value becomes exactly TRUE, so the setter sees just the two BOOL values.
  f.set = [s, set](int, int value) { return (s->*set)(value ? TRUE : FALSE); };
  return f;
}

// Carries a DWORD setting through the int that PageField uses.
template <class I>
PageField Number(I* s, const wchar_t* label, DWORD (STDMETHODCALLTYPE I::*get)(),
                 HRESULT (STDMETHODCALLTYPE I::*set)(DWORD)) {
  PageField f{PageField::Number, label};
  f.get = [s, get](int) { return static_cast<int>((s->*get)()); };
  // A negative entry is refused before the cast, which would otherwise wrap it: -1 would reach the
  // filter as 4294967295.
  f.set = [s, set](int, int value) { return value < 0 ? E_INVALIDARG : (s->*set)(static_cast<DWORD>(value)); };
  return f;
}

// A choice over an enumeration numbered from 0 in the order of `items`.
template <class I, class E>
PageField Choice(I* s, const wchar_t* label, std::vector<std::wstring> items, E (STDMETHODCALLTYPE I::*get)(),
                 HRESULT (STDMETHODCALLTYPE I::*set)(E)) {
  // The value is both the enumerator and the index into `items`. With the subtitle modes below, a
  // getter result of 2 selects "Default", so inserting or reordering a label changes which
  // enumerator is written.
  PageField f{PageField::Choice, label, std::move(items)};
  f.get = [s, get](int) { return static_cast<int>((s->*get)()); };
  f.set = [s, set](int, int value) { return (s->*set)(static_cast<E>(value)); };
  return f;
}

// A text the filter hands out in task memory.
template <class I>
PageField Text(I* s, const wchar_t* label, HRESULT (STDMETHODCALLTYPE I::*get)(LPWSTR*),
               HRESULT (STDMETHODCALLTYPE I::*set)(LPCWSTR)) {
  PageField f{PageField::Text, label};
  // The getter allocates the string and this closure owns it. It is copied into `out` before being
  // freed, and a failed call or a null string reads as empty text.
  f.getText = [s, get] {
    LPWSTR text = nullptr;
    std::wstring out;
    if (SUCCEEDED((s->*get)(&text)) && text) out = text;
    // Runs on the failure path too; CoTaskMemFree accepts null, so no test is needed.
    CoTaskMemFree(text);
    return out;
  };
  // The pointer given to the setter is valid only while `text` lives, which covers the call
  // itself.
  f.setText = [s, set](const std::wstring& text) { return (s->*set)(text.c_str()); };
  return f;
}

// A list of switches over an enumeration numbered from 0 in the order of `items`.
template <class I, class E>
PageField Switches(I* s, const wchar_t* label, std::vector<std::wstring> items, BOOL (STDMETHODCALLTYPE I::*get)(E),
                   HRESULT (STDMETHODCALLTYPE I::*set)(E, BOOL)) {
  PageField f{PageField::List, label, std::move(items)};
  // The row number is cast straight to the enumerator, so row 0 asks for enumerator 0. The labels
  // must therefore follow the enumeration without gaps.
  f.get = [s, get](int item) { return (s->*get)(static_cast<E>(item)) ? 1 : 0; };
  f.set = [s, set](int item, int value) { return (s->*set)(static_cast<E>(item), value ? TRUE : FALSE); };
  return f;
}

// One half of a setting kept as a switch and a number together (dynamic
// range compression and its level, the delay and its length): a check box
// for the switch or a number, the other half written back as it is.
template <class I>
PageField Pair(I* s, const wchar_t* label, bool flag, HRESULT (STDMETHODCALLTYPE I::*get)(BOOL*, int*),
               HRESULT (STDMETHODCALLTYPE I::*set)(BOOL, int)) {
  PageField f{flag ? PageField::Check : PageField::Number, label};
  // One getter call fetches both halves, and `flag`, fixed when the field was built, picks the
  // half to show.
  f.get = [s, get, flag](int) {
    BOOL on = FALSE;
    int value = 0;
    (s->*get)(&on, &value);
    return flag ? (on ? 1 : 0) : value;
  };
  // The pair is read again at each write instead of being captured once, so two fields over the
  // same setting don't undo each other. With the switch off and the number 40, entering 60 writes
  // (FALSE, 60); ticking the box afterwards writes (TRUE, 60).
  f.set = [s, get, set, flag](int, int value) {
    BOOL on = FALSE;
    int number = 0;
    (s->*get)(&on, &number);
    return flag ? (s->*set)(value ? TRUE : FALSE, number) : (s->*set)(on, value);
  };
  return f;
}

// One page class serves all three filters: the template argument selects the interface and the
// function pointer supplies the fields.
template <class I>
class CPage final : public CLavSettingsPage {
 public:
  CPage(LPCWSTR title, LPUNKNOWN outer, std::vector<PageField> (*fields)(IUnknown*))
      : CLavSettingsPage(title, __uuidof(I), outer), m_fields(fields) {}

 protected:
  std::vector<PageField> MakeFields(IUnknown* settings) override { return m_fields(settings); }

 private:
  // Points to a free function, so there is nothing to own or release.
  std::vector<PageField> (*m_fields)(IUnknown*);
};

// Allocates a page without throwing. On exhaustion it returns null and reports E_OUTOFMEMORY if
// the caller passed `phr`; otherwise this function leaves `*phr` alone.
template <class I>
CUnknown* CreatePage(LPCWSTR title, LPUNKNOWN outer, HRESULT* phr, std::vector<PageField> (*fields)(IUnknown*)) {
  auto* page = new (std::nothrow) CPage<I>(title, outer, fields);
  if (!page && phr) *phr = E_OUTOFMEMORY;
  return page;
}

}  // namespace

// Lists the splitter's fixed settings first, then one switch per container format, whose names are
// known only by asking the filter at run time.
std::vector<PageField> SplitterPageFields(IUnknown* unknown) {
  using I = ILAVFSettings;
  // A plain downcast, not a QueryInterface: `unknown` must already be the ILAVFSettings pointer of
  // the object, not just any of its IUnknown pointers. The video and audio functions rely on the
  // same rule.
  auto* s = static_cast<I*>(unknown);
  std::vector<PageField> fields = {
      Check(s, L"Show the tray icon", &I::GetTrayIcon, &I::SetTrayIcon),
      Text(s, L"Audio languages", &I::GetPreferredLanguages, &I::SetPreferredLanguages),
      Text(s, L"Subtitle languages", &I::GetPreferredSubtitleLanguages, &I::SetPreferredSubtitleLanguages),
      Choice(s, L"Subtitles", {L"None", L"Forced only", L"Default", L"Advanced"}, &I::GetSubtitleMode,
             &I::SetSubtitleMode),
      Text(s, L"Advanced selection", &I::GetAdvancedSubtitleConfig, &I::SetAdvancedSubtitleConfig),
      Check(s, L"PGS: the forced subtitle stream", &I::GetPGSForcedStream, &I::SetPGSForcedStream),
      Check(s, L"PGS: forced subtitles only", &I::GetPGSOnlyForced, &I::SetPGSOnlyForced),
      Choice(s, L"VC-1 time stamps", {L"Off", L"On", L"Automatic"}, &I::GetVC1TimestampMode,
             &I::SetVC1TimestampMode),
      Check(s, L"Substreams (AC-3 in TrueHD)", &I::GetSubstreamsEnabled, &I::SetSubstreamsEnabled),
      Check(s, L"Matroska linked segments", &I::GetLoadMatroskaExternalSegments,
            &I::SetLoadMatroskaExternalSegments),
      Check(s, L"Choose subtitles again on an audio switch", &I::GetStreamSwitchReselectSubtitles,
            &I::SetStreamSwitchReselectSubtitles),
      Check(s, L"Remove the old audio on a switch", &I::GetStreamSwitchRemoveAudio, &I::SetStreamSwitchRemoveAudio),
      Check(s, L"Prefer high-quality audio streams", &I::GetPreferHighQualityAudioStreams,
            &I::SetPreferHighQualityAudioStreams),
      Check(s, L"Audio for the hearing or visually impaired", &I::GetUseAudioForHearingVisuallyImpaired,
            &I::SetUseAudioForHearingVisuallyImpaired),
      Number(s, L"Queue memory (MB)", &I::GetMaxQueueMemSize, &I::SetMaxQueueMemSize),
      Number(s, L"Queue length (packets)", &I::GetMaxQueueSize, &I::SetMaxQueueSize),
      Number(s, L"Network analysis (ms)", &I::GetNetworkStreamAnalysisDuration,
             &I::SetNetworkStreamAnalysisDuration),
  };
  // The container formats, by the names the splitter gives them.
  LPSTR* names = nullptr;
  UINT count = 0;
  PageField formats{PageField::List, L"Formats"};
  // The narrow names are kept beside the wide labels because the filter is addressed by narrow
  // name. Both vectors grow together, so a row number indexes either one.
  std::vector<std::string> narrow;
  // If the call fails, both vectors stay empty and the page gets a format list without rows.
  if (SUCCEEDED(s->GetFormats(&names, &count)) && names) {
    for (UINT i = 0; i < count; ++i) {
      // A null name still takes a slot as an empty string, which keeps rows and names aligned.
      narrow.emplace_back(names[i] ? names[i] : "");
      // Widens char by char without decoding, which is enough for ASCII names.
      formats.items.emplace_back(narrow.back().begin(), narrow.back().end());
      // Each name is a task memory block of its own, freed once both copies exist; the array that
      // held them is freed after the loop.
      CoTaskMemFree(names[i]);
    }
    CoTaskMemFree(names);
  }
  // The closures capture `narrow` by value, because the local vector is gone when the page calls
  // them. They must be created after the loop, or they would copy an empty list.
  formats.get = [s, narrow](int item) { return s->IsFormatEnabled(narrow[static_cast<size_t>(item)].c_str()) ? 1 : 0; };
  formats.set = [s, narrow](int item, int value) {
    return s->SetFormatEnabled(narrow[static_cast<size_t>(item)].c_str(), value ? TRUE : FALSE);
  };
  fields.push_back(std::move(formats));
  return fields;
}

// Builds the video decoder's page. The two tables become switch lists in which a label's position
// is the enumerator it controls.
std::vector<PageField> VideoPageFields(IUnknown* unknown) {
  using I = ILAVVideoSettings;
  auto* s = static_cast<I*>(unknown);
  // Must stay in the order of the output format enumeration: YV12 at index 0 switches enumerator
  // 0.
  static const wchar_t* const kPixelFormats[] = {
      L"YV12", L"NV12", L"YUY2", L"UYVY", L"AYUV",  L"P010",  L"P210", L"Y410", L"P016",
      L"P216", L"Y416", L"RGB32", L"RGB24", L"v210", L"v410", L"YV16", L"YV24", L"RGB48"};
  // Stops the build when the enumeration gains or loses an entry and the table does not. It
  // compares counts only, so a swapped pair of labels would still compile.
  static_assert(std::size(kPixelFormats) == LAVOutPixFmt_NB);
  static const wchar_t* const kCodecs[] = {
      L"H.264",    L"VC-1",     L"MPEG-1",  L"MPEG-2",    L"MPEG-4",    L"MS-MPEG-4", L"VP8",     L"WMV3",
      L"WMV1/2",   L"MJPEG",    L"Theora",  L"FLV1",      L"VP6",       L"SVQ",       L"H.261",   L"H.263",
      L"Indeo",    L"TSCC",     L"Fraps",   L"HuffYUV",   L"QuickTime RLE", L"DV",    L"Bink",    L"Smacker",
      L"RealVideo 1/2", L"RealVideo 3/4", L"Lagarith", L"Cinepak", L"CamStudio", L"QPEG", L"ZLIB", L"QuickTime RPZA",
      L"PNG",      L"MS RLE",   L"ProRes",  L"Ut Video",  L"Dirac",     L"DNxHD",     L"MS Video 1", L"8BPS",
      L"LOCO",     L"ZMBV",     L"VCR1",    L"Snow",      L"FFV1",      L"v210",      L"HEVC",    L"VP9",
      L"AV1",      L"CineForm", L"VVC",     L"APV",       L"WebP",      L"GIF"};
  // The same count check for the codec labels; their order has to be kept by hand.
  static_assert(std::size(kCodecs) == Codec_VideoNB);
  return {
      Check(s, L"Show the tray icon", &I::GetTrayIcon, &I::SetTrayIcon),
      Number(s, L"Threads (0: automatic)", &I::GetNumThreads, &I::SetNumThreads),
      Choice(s, L"Stream aspect ratio", {L"Ignore", L"Use", L"Unless the codec differs"}, &I::GetStreamAR,
             &I::SetStreamAR),
      Choice(s, L"RGB output range", {L"As the input", L"Limited (16-235)", L"Full (0-255)"}, &I::GetRGBOutputRange,
             &I::SetRGBOutputRange),
      Choice(s, L"Field order", {L"Automatic", L"Top field first", L"Bottom field first"}, &I::GetDeintFieldOrder,
             &I::SetDeintFieldOrder),
      Choice(s, L"Deinterlacing", {L"Automatic", L"Aggressive", L"Force", L"Disable"}, &I::GetDeinterlacingMode,
             &I::SetDeinterlacingMode),
      Choice(s, L"Software deinterlacer", {L"None", L"YADIF", L"W3FDIF (simple)", L"W3FDIF (complex)", L"BWDIF"},
             &I::GetSWDeintMode, &I::SetSWDeintMode),
      Choice(s, L"Deinterlacer output", {L"A frame per field", L"A frame per two fields"}, &I::GetSWDeintOutput,
             &I::SetSWDeintOutput),
      Choice(s, L"Dithering", {L"Ordered", L"Random"}, &I::GetDitherMode, &I::SetDitherMode),
      Switches(s, L"Output formats", std::vector<std::wstring>(std::begin(kPixelFormats), std::end(kPixelFormats)),
               &I::GetPixelFormat, &I::SetPixelFormat),
      Switches(s, L"Codecs", std::vector<std::wstring>(std::begin(kCodecs), std::end(kCodecs)),
               &I::GetFormatConfiguration, &I::SetFormatConfiguration),
  };
}

// Builds the audio decoder's page. Besides the plain settings, it unpacks three that don't map to
// one getter and setter per row: a channel mask, a word of flags and a triple of levels.
std::vector<PageField> AudioPageFields(IUnknown* unknown) {
  using I = ILAVAudioSettings;
  auto* s = static_cast<I*>(unknown);
  static const wchar_t* const kCodecs[] = {
      L"AAC",       L"AC-3",       L"E-AC-3",  L"DTS",       L"MP2",        L"MP3",  L"TrueHD",
      L"FLAC",      L"Vorbis",     L"LPCM",    L"PCM",       L"WavPack",    L"TTA",  L"WMA",
      L"WMA Pro",   L"Cook",       L"RealAudio", L"WMA Lossless", L"ALAC",  L"Opus", L"AMR",
      L"Nellymoser", L"MS PCM",    L"TrueSpeech", L"TAK",    L"ATRAC",      L"AC-4"};
  // Ties the number of labels to the codec enumeration; the order is again not checked.
  static_assert(std::size(kCodecs) == Codec_AudioNB);

  // The layouts to mix to, by channel mask.
  static const DWORD kLayouts[] = {0x4, 0x3, 0x33, 0x60F, 0x70F, 0x63F};
  // The labels run parallel to kLayouts, so an entry added to one needs its partner at the same
  // index in the other.
  PageField layout{PageField::Choice, L"Mix to", {L"Mono", L"Stereo", L"Quadraphonic", L"5.1", L"6.1", L"7.1"}};
  // Turns the mask back into a row: 0x60F is found at index 3, "5.1". A mask outside the table,
  // such as 0x3F, gives -1, meaning that no row matches.
  layout.get = [s](int) {
    const DWORD mask = s->GetMixingLayout();
    for (size_t i = 0; i < std::size(kLayouts); ++i)
      if (kLayouts[i] == mask) return static_cast<int>(i);
    return -1;
  };
  layout.set = [s](int, int value) {
    // The value indexes kLayouts, so anything outside 0 to 5 is rejected first, including the -1
    // that the getter can return.
    if (value < 0 || value >= static_cast<int>(std::size(kLayouts))) return E_INVALIDARG;
    return s->SetMixingLayout(kLayouts[value]);
  };
  // Makes a check box for one bit of the mixing flags. It captures only values, so the returned
  // field doesn't depend on this function's locals.
  auto flag = [s](const wchar_t* label, DWORD bit) {
    PageField f{PageField::Check, label};
    f.get = [s, bit](int) { return (s->GetMixingFlags() & bit) ? 1 : 0; };
    f.set = [s, bit](int, int value) {
      // Reads the current flags so that the other bits survive. With flags 5 and bit 2, ticking
      // writes 7 and clearing writes 5 again.
      const DWORD flags = s->GetMixingFlags();
      return s->SetMixingFlags(value ? (flags | bit) : (flags & ~bit));
    };
    return f;
  };
  // The three mixing levels, in ten-thousandths.
  auto level = [s](const wchar_t* label, int which) {
    PageField f{PageField::Number, label};
    f.get = [s, which](int) {
      DWORD levels[3] = {};
      s->GetMixingLevels(&levels[0], &levels[1], &levels[2]);
      return static_cast<int>(levels[which]);
    };
    f.set = [s, which](int, int value) {
      // Refused before anything is read, as the cast to DWORD would turn a negative level into a
      // huge one.
      if (value < 0) return E_INVALIDARG;
      DWORD levels[3] = {};
      // The setter takes all three levels at once, so the current ones are fetched and only the
      // chosen one is replaced. Editing the surround level passes the centre and LFE levels
      // through as read.
      s->GetMixingLevels(&levels[0], &levels[1], &levels[2]);
      levels[which] = static_cast<DWORD>(value);
      return s->SetMixingLevels(levels[0], levels[1], levels[2]);
    };
    return f;
  };

  // The order here is the order of the fields in the returned vector. Settings that share storage
  // appear as neighbouring rows, such as the compression switch and its level, both built over
  // GetDRC and SetDRC.
  return {
      Check(s, L"Show the tray icon", &I::GetTrayIcon, &I::SetTrayIcon),
      Pair(s, L"Dynamic range compression", true, &I::GetDRC, &I::SetDRC),
      Pair(s, L"Compression level (%)", false, &I::GetDRC, &I::SetDRC),
      Check(s, L"DTS-HD framing", &I::GetDTSHDFraming, &I::SetDTSHDFraming),
      Check(s, L"Decode when bitstreaming fails", &I::GetBitstreamingFallback, &I::SetBitstreamingFallback),
      Check(s, L"Correct the A/V sync automatically", &I::GetAutoAVSync, &I::SetAutoAVSync),
      Check(s, L"Mono as stereo", &I::GetExpandMono, &I::SetExpandMono),
      Check(s, L"6.1 as 7.1", &I::GetExpand61, &I::SetExpand61),
      Check(s, L"Standard channel layouts", &I::GetOutputStandardLayout, &I::SetOutputStandardLayout),
      Check(s, L"5.1 in the legacy layout", &I::GetOutput51LegacyLayout, &I::SetOutput51LegacyLayout),
      Check(s, L"Mix to another layout", &I::GetMixingEnabled, &I::SetMixingEnabled),
      layout,
      Choice(s, L"Matrix encoding", {L"None", L"Dolby Surround", L"Dolby Pro Logic II"}, &I::GetMixingMode,
             &I::SetMixingMode),
      flag(L"Leave stereo untouched", LAV_MIXING_FLAG_UNTOUCHED_STEREO),
      flag(L"Normalise the matrix", LAV_MIXING_FLAG_NORMALIZE_MATRIX),
      flag(L"Protect against clipping", LAV_MIXING_FLAG_CLIP_PROTECTION),
      level(L"Centre level (1/10000)", 0),
      level(L"Surround level (1/10000)", 1),
      level(L"LFE level (1/10000)", 2),
      Pair(s, L"Delay the audio", true, &I::GetAudioDelay, &I::SetAudioDelay),
      Pair(s, L"Delay (ms)", false, &I::GetAudioDelay, &I::SetAudioDelay),
      Check(s, L"Dither when converting", &I::GetSampleConvertDithering, &I::SetSampleConvertDithering),
      Switches(s, L"Bitstreaming", {L"AC-3", L"E-AC-3", L"TrueHD", L"DTS", L"DTS-HD"}, &I::GetBitstreamConfig,
               &I::SetBitstreamConfig),
      Switches(s, L"Output sample formats", {L"16-bit", L"24-bit", L"32-bit", L"8-bit", L"Float"},
               &I::GetSampleFormat, &I::SetSampleFormat),
      Switches(s, L"Codecs", std::vector<std::wstring>(std::begin(kCodecs), std::end(kCodecs)),
               &I::GetFormatConfiguration, &I::SetFormatConfiguration),
  };
}

// The array goes out in task memory, as COM expects: on success the caller owns `pElems` and frees
// it with CoTaskMemFree.
HRESULT SettingsPageList(REFCLSID page, CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!pages->pElems) {
    // Leaves a consistent empty list, a null pointer with a count of 0, for a caller that looks at
    // it despite the error.
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = 1;
  pages->pElems[0] = page;
  return S_OK;
}

// The template argument and the field function have to name the same interface, because the
// compiler can't check the cast behind the IUnknown parameter. This holds for the two factories
// below as well.
CUnknown* WINAPI CreateSplitterSettingsPage(LPUNKNOWN outer, HRESULT* phr) {
  return CreatePage<ILAVFSettings>(L"LAV Splitter", outer, phr, &SplitterPageFields);
}
CUnknown* WINAPI CreateVideoSettingsPage(LPUNKNOWN outer, HRESULT* phr) {
  return CreatePage<ILAVVideoSettings>(L"LAV Video", outer, phr, &VideoPageFields);
}
CUnknown* WINAPI CreateAudioSettingsPage(LPUNKNOWN outer, HRESULT* phr) {
  return CreatePage<ILAVAudioSettings>(L"LAV Audio", outer, phr, &AudioPageFields);
}

}  // namespace qmv::lav
