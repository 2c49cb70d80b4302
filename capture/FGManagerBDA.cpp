/*
 * Builds a graph that receives digital television through the platform's BDA filters, tunes it and
 * switches its streams. RenderFile chains provider, tuner, receiver where needed, and
 * demultiplexer; CreateMicrosoftDemux then makes the demultiplexer's pins and what follows them.
 * The m_streams table, keyed by stream code, ties each pin to its PID map, the filter behind it
 * and the PID now mapped; tuning, scanning and stream selection work through it, so the graph has
 * to be built first. The media types point to process-wide format blocks, so what is written to a
 * block shows in its type.
 */
#include "capture/FGManagerBDA.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "capture/BdaLog.h"
#include "common/GraphHelpers.h"
#include "common/LanguageCodes.h"
#include "common/NullRenderers.h"
#include "graph/FGFilterInternal.h"
#include "graph/NullRendererFilters.h"
#include "platform/bda/bda.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"

namespace {

// The player's subtitle major type.
const GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
// The first field is the text HEVC read as a little-endian number, the same 0x43564548 that
// FourCC('H', 'E', 'V', 'C') gives below.
const GUID kHevcSubtype = {0x43564548, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kAdtsSubtype = {0x00001600, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kLatmSubtype = {0x000001FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kMpeg2AudDecoder = {0x4A2286E0, 0x7BEF, 0x11CE, {0x9B, 0xD9, 0x00, 0x00, 0xE2, 0x02, 0x59, 0x9C}};
const GUID kAcmWrapper = {0x6A08CF80, 0x0E18, 0x11CF, {0xA2, 0x4D, 0x00, 0x20, 0xAF, 0xD7, 0x97, 0x67}};

// The first character lands in the lowest byte: 'H' 0x48, '2' 0x32, '6' 0x36 and '4' 0x34 give
// 0x34363248. The BYTE casts keep a negative char from spreading its sign into the higher bytes.
constexpr DWORD FourCC(char a, char b, char c, char d) {
  return DWORD(BYTE(a)) | DWORD(BYTE(b)) << 8 | DWORD(BYTE(c)) << 16 | DWORD(BYTE(d)) << 24;
}

// The three video format blocks are process-wide and rewritten from the
// channel before a video pin is created or retyped.
VIDEOINFOHEADER2 g_mpeg2Format = [] {
  // Starting values for a 720x576 picture. AvgTimePerFrame counts units of 100 ns, so 400000 is 40
  // ms, or 25 frames a second. They stand until UpdateVideoFormat overwrites them.
  VIDEOINFOHEADER2 v{};
  v.rcSource = {0, 0, 720, 576};
  v.AvgTimePerFrame = 400000;
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = 720;
  v.bmiHeader.biHeight = 576;
  return v;
}();
// Gives H.264 and HEVC the same starting size; the frame time stays 0 until UpdateVideoFormat sets
// it from a channel.
VIDEOINFOHEADER2 MakeCodedFormat(DWORD fourcc) {
  VIDEOINFOHEADER2 v{};
  v.bmiHeader.biSize = 40;
  v.bmiHeader.biWidth = 720;
  v.bmiHeader.biHeight = 576;
  v.bmiHeader.biPlanes = 1;
  v.bmiHeader.biCompression = fourcc;
  return v;
}
VIDEOINFOHEADER2 g_h264Format = MakeCodedFormat(FourCC('H', '2', '6', '4'));
VIDEOINFOHEADER2 g_hevcFormat = MakeCodedFormat(FourCC('H', 'E', 'V', 'C'));

// MPEG audio: a 40-byte MPEG-1 wave format.
BYTE g_mpaFormat[40] = {};
BYTE g_ac3Format[18] = {};
BYTE g_aacFormat[20] = {};
BYTE g_subtitleFormat[520] = {};

// The low byte goes first, so the blocks can be filled at byte offsets whatever the alignment of
// the address.
void Put16(BYTE* p, WORD v) {
  p[0] = BYTE(v);
  p[1] = BYTE(v >> 8);
}
void Put32(BYTE* p, DWORD v) {
  Put16(p, WORD(v));
  Put16(p + 2, WORD(v >> 16));
}
// Writes the 18 bytes of a WAVEFORMATEX. The last field, extra, counts the bytes that follow them,
// so an array's size has to be 18 plus extra: 18 + 22 = 40 for MPEG audio, 18 + 0 for AC-3 and 18
// + 2 = 20 for AAC.
void WaveHeader(BYTE* p, WORD tag, WORD channels, DWORD rate, DWORD bytesPerSecond, WORD align, WORD bits, WORD extra) {
  Put16(p, tag);
  Put16(p + 2, channels);
  Put32(p + 4, rate);
  Put32(p + 8, bytesPerSecond);
  Put16(p + 12, align);
  Put16(p + 14, bits);
  Put16(p + 16, extra);
}
// The lambda runs during static initialisation and fills the three audio blocks; the bool's own
// value carries nothing.
const bool g_audioFormatsMade = [] {
  WaveHeader(g_mpaFormat, 0x0050, 2, 48000, 32000, 1, 0, 22);
  Put16(g_mpaFormat + 18, 2);       // head layer
  // In bits, the same rate as the header's 32000 bytes a second: 32000 * 8 = 256000.
  Put32(g_mpaFormat + 20, 256000);  // head bit rate
  Put16(g_mpaFormat + 24, 1);       // head mode
  Put16(g_mpaFormat + 26, 1);       // mode extension
  Put16(g_mpaFormat + 28, 1);       // emphasis
  Put16(g_mpaFormat + 30, 0x16);    // head flags
  WaveHeader(g_ac3Format, 0x2000, 6, 48000, 24000, 768, 0, 0);
  WaveHeader(g_aacFormat, 0x00FF, 2, 48000, 16078, 686, 0, 2);
  g_aacFormat[18] = 0x11;
  g_aacFormat[19] = 0x90;
  return true;
}();

// The type borrows the block by address instead of copying it. A later UpdateVideoFormat therefore
// shows through the type at once, and pbFormat must not be freed, since it points to a static
// object.
AM_MEDIA_TYPE VideoType(const GUID& subtype, VIDEOINFOHEADER2* format) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = subtype;
  mt.bTemporalCompression = TRUE;
  mt.formattype = FORMAT_VideoInfo2;
  mt.cbFormat = sizeof(VIDEOINFOHEADER2);
  mt.pbFormat = reinterpret_cast<BYTE*>(format);
  return mt;
}
// Borrows its block in the same way; size has to be that of the whole array, extra bytes included.
AM_MEDIA_TYPE AudioType(const GUID& subtype, BYTE* format, ULONG size) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = subtype;
  mt.bFixedSizeSamples = TRUE;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.cbFormat = size;
  mt.pbFormat = format;
  return mt;
}
// Section streams have no format block, so cbFormat and pbFormat keep the zeros of the
// initialiser.
AM_MEDIA_TYPE SectionType(const GUID& subtype) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_MPEG2_SECTIONS;
  mt.subtype = subtype;
  mt.bFixedSizeSamples = TRUE;
  mt.formattype = FORMAT_None;
  return mt;
}

AM_MEDIA_TYPE g_mpeg2Type = VideoType(MEDIASUBTYPE_MPEG2_VIDEO, &g_mpeg2Format);
AM_MEDIA_TYPE g_h264Type = VideoType(MEDIASUBTYPE_H264, &g_h264Format);
AM_MEDIA_TYPE g_hevcType = VideoType(kHevcSubtype, &g_hevcFormat);
AM_MEDIA_TYPE g_mpaType = AudioType(MEDIASUBTYPE_MPEG2_AUDIO, g_mpaFormat, sizeof g_mpaFormat);
AM_MEDIA_TYPE g_ac3Type = AudioType(MEDIASUBTYPE_DOLBY_AC3, g_ac3Format, sizeof g_ac3Format);
// Shares the AC-3 wave block and differs only in subtype, so a change to g_ac3Format alters both
// types.
AM_MEDIA_TYPE g_eac3Type = AudioType(MEDIASUBTYPE_DOLBY_DDPLUS, g_ac3Format, sizeof g_ac3Format);
AM_MEDIA_TYPE g_adtsType = AudioType(kAdtsSubtype, g_aacFormat, sizeof g_aacFormat);
AM_MEDIA_TYPE g_latmType = AudioType(kLatmSubtype, g_aacFormat, sizeof g_aacFormat);
AM_MEDIA_TYPE g_psiType = SectionType(MEDIASUBTYPE_MPEG2DATA);
AM_MEDIA_TYPE g_dvbSiType = SectionType(MEDIASUBTYPE_DVB_SI);
AM_MEDIA_TYPE g_atscSiType = SectionType(MEDIASUBTYPE_ATSC_SI);
AM_MEDIA_TYPE g_subtitleType = [] {
  AM_MEDIA_TYPE mt{};
  mt.majortype = kSubtitleMajor;
  mt.subtype = MEDIASUBTYPE_DVB_SUBTITLES;
  mt.formattype = FORMAT_None;
  mt.cbFormat = sizeof g_subtitleFormat;
  mt.pbFormat = g_subtitleFormat;
  return mt;
}();

bool IsVideoCode(int code) { return code == kBdaMpeg2Video || code == kBdaH264 || code == kBdaHevc; }
// The 255 that DefaultAudioType gives for a channel without sound fails this test as well as
// IsVideoCode, so such a code gets no pin and no media type.
bool IsAudioCode(int code) {
  return code == kBdaMpegAudio || code == kBdaAc3 || code == kBdaEac3 || code == kBdaAdts || code == kBdaLatm;
}

void UpdateVideoFormat(VIDEOINFOHEADER2& v, const DigitalChannel& channel) {
  // Frame times in units of 100 ns, indexed by the channel's rate code: code 3 is 400000, which is
  // 25 frames a second. A code outside 1 to 8 gives 0, an unknown frame time.
  static const REFERENCE_TIME kFrameTimes[] = {0, 417084, 416667, 400000, 333667, 333333, 200000, 166834, 166667};
  const int rate = channel.frameRateCode;
  v.AvgTimePerFrame = rate >= 1 && rate <= 8 ? kFrameTimes[rate] : 0;
  v.dwInterlaceFlags = rate >= 3 && rate <= 5 ? 0x81 : 0;
  // 16:9 holds for aspect code 3 and for codes the switch does not know.
  DWORD x = 16, y = 9;
  switch (channel.aspectCode) {
    case 1:
      x = y = 1;
      break;
    case 2:
      x = 4, y = 3;
      break;
    case 4:
      x = 221, y = 100;
      break;
    default:
      break;
  }
  v.dwPictAspectRatioX = x;
  v.dwPictAspectRatioY = y;
  const DWORD height = channel.height ? channel.height : 576;
  // The width is derived from the height and the aspect ratio, not taken from the channel. With
  // 576 lines, 16:9 gives 16 * 576 / 9 = 1024 and 4:3 gives 768; 221:100 with 1080 lines gives
  // 2386, the fraction being cut off. The multiplication comes first so that the integer division
  // loses as little as possible.
  const DWORD width = x * height / y;
  v.bmiHeader.biHeight = static_cast<LONG>(height);
  v.bmiHeader.biWidth = static_cast<LONG>(width);
  v.rcSource = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  v.rcTarget = {0, 0, 0, 0};
}

// A type other than H.264 or HEVC falls to the MPEG-2 block, the same fallback SetChannelInternal
// uses when it retypes the pin.
void UpdateVideoFormatOf(int videoType, const DigitalChannel& channel) {
  UpdateVideoFormat(videoType == kBdaH264   ? g_h264Format
                    : videoType == kBdaHevc ? g_hevcFormat
                                            : g_mpeg2Format,
                    channel);
}

// Looks for the channel's own index, not its position in the list. The pointer leads into the
// settings' list and holds only while that list is unchanged, which is why SetChannel and Enable
// work on a copy.
const DigitalChannel* FindChannel(int index) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return nullptr;
  for (const auto& channel : settings->m_DVBChannels)
    if (channel.index == index) return &channel;
  return nullptr;
}

// The default audio stream's type: 255 for a channel without sound.
int DefaultAudioType(const DigitalChannel& channel) {
  if (channel.defaultAudio < 0 || channel.defaultAudio >= DigitalChannel::kMaxStreams) return 255;
  return channel.audio[static_cast<size_t>(channel.defaultAudio)].type;
}
// PID 0 stands for no default audio stream, under the same bounds check that makes
// DefaultAudioType return 255.
ULONG DefaultAudioPid(const DigitalChannel& channel) {
  if (channel.defaultAudio < 0 || channel.defaultAudio >= DigitalChannel::kMaxStreams) return 0;
  return channel.audio[static_cast<size_t>(channel.defaultAudio)].pid;
}

// A device's "FriendlyName", empty when it has none.
CStringW MonikerFriendlyName(IMoniker* moniker) {
  CComPtr<IPropertyBag> bag;
  VARIANT v;
  VariantInit(&v);
  CStringW friendly;
  if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag))) &&
      SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
    friendly = v.bstrVal;
  // Frees the string that Read may have left in the variant, after it was copied into friendly.
  VariantClear(&v);
  return friendly;
}

// The stream table's rows in the order its hash map holds them.
constexpr int kBuildOrder[] = {17, 0, 1, 2, 3, 4, 5, 128, 129, 130, 131, 16};

}  // namespace

void ShowBdaError(LPCWSTR text) {
  const CAppSettings* settings = AfxGetAppSettings();
  // A scan started from the command line shows no box, because a modal message would hold the run
  // until somebody closed it. Without settings the box is shown.
  if (settings && (settings->commandLineFlags & CLF_DVBSCAN)) return;
  CWnd* main = AfxGetMainWnd();
  MessageBoxW(main ? main->GetSafeHwnd() : nullptr, text, L"BDA Error", MB_ICONERROR);
}

// ------------------------------------------------------------------ BdaStream

void BdaStream::AttachPin(IPin* pin) {
  // Has to be called after the pin is connected: the filter is taken from the pin at the other
  // end. When nothing is connected, the row keeps the filter it had.
  pidMap.Release();
  if (pin) pin->QueryInterface(IID_PPV_ARGS(&pidMap));
  CComPtr<IPin> connected;
  if (pidMap && pin && SUCCEEDED(pin->ConnectedTo(&connected)) && connected) {
    filter.Release();
    filter = GetPinFilter(connected);
  }
}

// Gives the pin one PID in place of those it carried. Moving from PID 100 to 200, the enumeration
// finds 100, unmaps it, and 200 is mapped with the row's content kind. Without a PID map, as in a
// row whose pin was not built, it fails and leaves mappedPid alone.
HRESULT BdaStream::MapPid(ULONG pid) {
  if (!pidMap) return E_UNEXPECTED;
  CComPtr<IEnumPIDMap> list;
  if (SUCCEEDED(pidMap->EnumPIDMap(&list)) && list) {
    PID_MAP maps[8];
    ULONG got = 0;
    list->Next(8, maps, &got);
    for (ULONG i = 0; i < got && i < 8; ++i) pidMap->UnmapPID(1, &maps[i].ulPID);
  }
  // A mappedPid of 0 means that nothing is mapped; UnmapAllStreams, Info and Enable rely on that.
  mappedPid = pid;
  return pidMap->MapPID(1, &pid, content);
}

// ------------------------------------------------------------------ manager

CFGManagerBDA::CFGManagerBDA(HWND videoWindow) : CFGManagerPlayer(L"CFGManagerBDA", L"", videoWindow) {
  qmv::platform::bda::RegisterBdaFilters();
  BdaLog("CFGManagerBDA::CFGManagerBDA", L"---------------------------------------------------------------->");
  BdaLog("CFGManagerBDA::CFGManagerBDA", L"Starting session...");
  CAppSettings* settings = AfxGetAppSettings();
  // The rebuild mode decides which pins CreateMicrosoftDemux makes and which channel changes
  // SetChannel can carry out in this graph. It is read once, so a changed setting takes effect
  // with the next manager.
  m_rebuildMode = settings ? settings->RebuildFilterGraph : 2;
  const DigitalChannel* current = CurrentChannel();
  // 0, 1 and 5 are the codes of MPEG-2, H.264 and HEVC. The format block gets the channel's size
  // and rate before a pin is created from it.
  if (current && (current->videoType == 0 || current->videoType == 1 || current->videoType == 5))
    UpdateVideoFormatOf(current->videoType, *current);

  // An ATSC tuner says so in its name.
  if (settings) {
    CComPtr<ICreateDevEnum> devices;
    CComPtr<IEnumMoniker> list;
    if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices))) &&
        devices->CreateClassEnumerator(KSCATEGORY_BDA_NETWORK_TUNER, &list, 0) == S_OK) {
      CComPtr<IMoniker> moniker;
      while (list->Next(1, &moniker, nullptr) == S_OK) {
        LPOLESTR name = nullptr;
        if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name)) && name) {
          // Both tests have to hold: the device is the tuner chosen in the settings, compared by
          // display name, and its friendly name contains ATSC. Another ATSC device in the system
          // changes nothing.
          if (settings->BDATuner == name && MonikerFriendlyName(moniker).Find(L"ATSC") >= 0) m_atsc = true;
          CoTaskMemFree(name);
        }
        moniker.Release();
      }
    }
  }
  // Comes after the search above, because m_atsc selects the section type that goes into the
  // table.
  BuildStreamTable();
  m_currentVideoType = current ? current->videoType : 0;
  // Without a current channel the graph is prepared for MPEG-2 video (code 0) and MPEG audio.
  m_currentAudioType = current ? DefaultAudioType(*current) : kBdaMpegAudio;
  m_noVideo = false;

  // Filters graph building never puts into a reception graph.
  const CLSID blocked[] = {{0x18C16B08, 0x6497, 0x420E, {0xAD, 0x14, 0x22, 0xD2, 0x1C, 0x2C, 0xEA, 0xB7}},
                           {0x008BAC12, 0xFBAF, 0x497B, {0x96, 0x70, 0xBC, 0x6F, 0x6F, 0xBA, 0xE2, 0xC4}},
                           {0x0B0EFF97, 0xC750, 0x462C, {0x94, 0x88, 0xB1, 0x0E, 0x7D, 0x87, 0xF1, 0xA6}},
                           kMpeg2AudDecoder,
                           kAcmWrapper,
                           {0x9DC15360, 0x914C, 0x46B8, {0xB9, 0xDF, 0xBF, 0xE6, 0x7F, 0xD3, 0x6C, 0x6A}}};
  for (const CLSID& clsid : blocked) m_transform.push_back(std::make_unique<CFGFilterRegistry>(clsid, 0x2000000000ull));
  // The second edition has no decoder tables: a broadcast's streams are
  // decoded as a disc's are, and its subtitles end where the main player's
  // tables end them when nothing shows them.
  if (InstalledFileGraphRecipe()) {
    AddSecondEditionDecoders({{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO},
                              {MEDIATYPE_Video, MEDIASUBTYPE_H264},
                              {MEDIATYPE_Video, kHevcSubtype}},
                             {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO},
                              {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3},
                              {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_DDPLUS},
                              {MEDIATYPE_Audio, kAdtsSubtype},
                              {MEDIATYPE_Audio, kLatmSubtype}});
    auto subtitles = std::make_unique<CFGFilterInternal<CNullTextRenderer>>(L"NullTextRenderer", kMeritDoUse);
    subtitles->AddMediaTypePair(kSubtitleMajor, MEDIASUBTYPE_DVB_SUBTITLES);
    m_transform.push_back(std::move(subtitles));
  }
  BdaLog("CFGManagerBDA::CFGManagerBDA", L"CFGManagerBDA object created.");
}

CFGManagerBDA::~CFGManagerBDA() {
  // The rows hold references to pin interfaces and filters; they are dropped here, while the base
  // part of the manager still exists.
  m_streams.clear();
  BdaLog("CFGManagerBDA::~CFGManagerBDA", L"CFGManagerBDA object destroyed.");
  BdaLog("CFGManagerBDA::~CFGManagerBDA", L"<----------------------------------------------------------------\n\n");
  m_demux.Release();
  m_streams.clear();
  m_deviceControl.Release();
  m_frequencyFilter.Release();
  m_rfStatistics.Release();
  m_demodulator.Release();
  m_demodStatistics.Release();
  m_autoDemodulate.Release();
}

void CFGManagerBDA::BuildStreamTable() {
  struct Row {
    int code;
    LPCWSTR pin;
    const AM_MEDIA_TYPE* type;
    bool findExisting;
    MEDIA_SAMPLE_CONTENT content;
  };
  // The pin names double as keys: SetChannelInternal and SwitchStream retype a pin by its name, so
  // names have to stay unique. A row with findExisting takes over a free pin of its type if the
  // demultiplexer already has one. Only the PSI row is mapped as MEDIA_MPEG2_PSI.
  const AM_MEDIA_TYPE* si = m_atsc ? &g_atscSiType : &g_dvbSiType;
  const Row rows[] = {{kBdaMpeg2Video, L"mpv", &g_mpeg2Type, false, MEDIA_ELEMENTARY_STREAM},
                      {kBdaH264, L"h264", &g_h264Type, false, MEDIA_ELEMENTARY_STREAM},
                      {kBdaHevc, L"HEVC", &g_hevcType, false, MEDIA_ELEMENTARY_STREAM},
                      {kBdaMpegAudio, L"mpa", &g_mpaType, false, MEDIA_ELEMENTARY_STREAM},
                      {kBdaAc3, L"ac3", &g_ac3Type, false, MEDIA_ELEMENTARY_STREAM},
                      {kBdaEac3, L"eac3", &g_eac3Type, false, MEDIA_ELEMENTARY_STREAM},
                      {kBdaAdts, L"adts", &g_adtsType, false, MEDIA_ELEMENTARY_STREAM},
                      {kBdaLatm, L"latm", &g_latmType, false, MEDIA_ELEMENTARY_STREAM},
                      {kBdaPsi, L"psi", &g_psiType, true, MEDIA_MPEG2_PSI},
                      {kBdaTif, L"tif", si, true, MEDIA_ELEMENTARY_STREAM},
                      {kBdaEpg, L"epg", si, false, MEDIA_ELEMENTARY_STREAM},
                      {kBdaSubtitles, L"sub", &g_subtitleType, false, MEDIA_ELEMENTARY_STREAM}};
  // Only the fixed part of a row is set here; AttachPin and MapPid fill in the PID map, the filter
  // and the mapped PID later.
  for (const Row& row : rows) {
    BdaStream& s = m_streams[row.code];
    s.pinName = row.pin;
    s.mediaType = row.type;
    s.findExisting = row.findExisting;
    s.content = row.content;
  }
}

// Looked up afresh at each call from LastChannel, so it is null when the settings are missing or
// no channel has that index.
const DigitalChannel* CFGManagerBDA::CurrentChannel() const {
  const CAppSettings* settings = AfxGetAppSettings();
  return settings ? FindChannel(settings->LastChannel) : nullptr;
}

// Adds the tuner and stream selection interfaces to those of the player's graph manager; other
// requests go to the base class.
STDMETHODIMP CFGManagerBDA::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IBDATuner)) return GetInterface(static_cast<IBDATuner*>(this), ppv);
  if (riid == __uuidof(IAMStreamSelect)) return GetInterface(static_cast<IAMStreamSelect*>(this), ppv);
  return CFGManagerPlayer::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CFGManagerBDA::ConnectDirect(IPin* pPinOut, IPin* pPinIn, const AM_MEDIA_TYPE* pmt) {
  // Straight to the base: the demultiplexer's pins are this manager's own.
  return CFGManager::ConnectDirect(pPinOut, pPinIn, pmt);
}

HRESULT CFGManagerBDA::AddKsFilterByFriendlyName(IBaseFilter** filter, REFCLSID category, LPCWSTR name) {
  return AddKsFilter(filter, category, name, false);
}

HRESULT CFGManagerBDA::AddKsFilterByDisplayName(IBaseFilter** filter, REFCLSID category, LPCWSTR displayName) {
  return AddKsFilter(filter, category, displayName, true);
}

// Binds the first device whose name equals the wanted one exactly and adds it to the graph.
// Whichever name is compared, the filter enters the graph under its friendly name. When no device
// matches, the result is VFW_E_NOT_FOUND; when the match cannot be bound or added, its own error
// is returned and the search does not go on.
HRESULT CFGManagerBDA::AddKsFilter(IBaseFilter** filter, REFCLSID category, LPCWSTR wanted, bool byDisplayName) {
  CComPtr<ICreateDevEnum> devices;
  CComPtr<IEnumMoniker> list;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices))) ||
      devices->CreateClassEnumerator(category, &list, 0) != S_OK)
    return VFW_E_NOT_FOUND;
  CComPtr<IMoniker> moniker;
  while (list->Next(1, &moniker, nullptr) == S_OK) {
    const CStringW friendly = MonikerFriendlyName(moniker);
    CStringW compared = friendly;
    if (byDisplayName) {
      LPOLESTR name = nullptr;
      // Emptied first, so a device whose display name cannot be read is not compared by its
      // friendly name instead.
      compared.Empty();
      if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name)) && name) compared = name;
      CoTaskMemFree(name);
    }
    if (compared == wanted) {
      HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(filter));
      if (SUCCEEDED(hr)) hr = AddFilter(*filter, friendly);
      return hr;
    }
    // Releases the device before Next writes a new pointer into the same variable.
    moniker.Release();
  }
  return VFW_E_NOT_FOUND;
}

// Tries each free output pin of the first filter with each free input pin of the second and stops
// at the first pair that ConnectDirect joins. No media type is given, so the two pins agree on one
// themselves, and no other filter is put between them.
HRESULT CFGManagerBDA::ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream) {
  if (!upstream || !downstream) return VFW_E_CANNOT_CONNECT;
  CComPtr<IEnumPins> outs;
  if (FAILED(upstream->EnumPins(&outs))) return VFW_E_CANNOT_CONNECT;
  CComPtr<IPin> out;
  while (outs->Next(1, &out, nullptr) == S_OK) {
    if (PinHasDirection(out, PINDIR_OUTPUT) == S_OK && PinIsConnected(out) != S_OK) {
      CComPtr<IEnumPins> ins;
      if (SUCCEEDED(downstream->EnumPins(&ins))) {
        CComPtr<IPin> in;
        while (ins->Next(1, &in, nullptr) == S_OK) {
          if (PinHasDirection(in, PINDIR_INPUT) == S_OK && PinIsConnected(in) != S_OK &&
              SUCCEEDED(ConnectDirect(out, in, nullptr)))
            return S_OK;
          // Emptied before Next writes to it again, which keeps the reference of the pin just
          // tried from being lost.
          in.Release();
        }
      }
    }
    out.Release();
  }
  return VFW_E_CANNOT_CONNECT;
}

template <class I>
static HRESULT FindTopologyControlNode(IBaseFilter* filter, I** node) {
  // Searches the device's internal topology for the first node type that lists interface I, then
  // asks that node's control object for it. At most 32 node types with 32 interfaces each are
  // looked at, the size of the arrays. A node whose interfaces cannot be read is passed over, but
  // a matching node that cannot be created ends the search with its error.
  CComQIPtr<IBDA_Topology> topology(filter);
  if (!topology) return E_NOINTERFACE;
  ULONG types[32], count = 0;
  HRESULT hr = topology->GetNodeTypes(&count, 32, types);
  if (FAILED(hr)) return hr;
  for (ULONG i = 0; i < count && i < 32; ++i) {
    GUID interfaces[32];
    ULONG n = 0;
    if (FAILED(topology->GetNodeInterfaces(types[i], &n, 32, interfaces))) continue;
    for (ULONG k = 0; k < n && k < 32; ++k) {
      if (interfaces[k] != __uuidof(I)) continue;
      CComPtr<IUnknown> unknown;
      // The pair 0 and 1 names the input and output pin between which the node is looked for.
      hr = topology->GetControlNode(0, 1, types[i], &unknown);
      if (FAILED(hr)) return hr;
      return unknown->QueryInterface(IID_PPV_ARGS(node));
    }
  }
  return E_NOINTERFACE;
}

// Ignores both of its arguments: what to receive comes from the tuner, receiver and channel in the
// settings. The steps follow the signal, since each filter has to be in the graph before the next
// can be connected to it.
STDMETHODIMP CFGManagerBDA::RenderFile(LPCWSTR, LPCWSTR) {
  static const char* const kSource = "CFGManagerBDA::RenderFile";
  const CAppSettings* settings = AfxGetAppSettings();
  const CStringW tunerName = settings ? CStringW(settings->BDATuner) : CStringW();
  const CStringW receiverName = settings ? CStringW(settings->BDAReceiver) : CStringW();
  BdaLog(kSource, L"Creating BDA filters...");
  CComPtr<IBaseFilter> provider, tuner, receiver;
  HRESULT hr = AddKsFilterByFriendlyName(&provider, KSCATEGORY_BDA_NETWORK_PROVIDER, L"Microsoft Network Provider");
  if (FAILED(hr)) {
    BdaLog(kSource, L"Network provider creation: 0x%08x\n", hr);
    return hr;
  }
  hr = AddKsFilterByDisplayName(&tuner, KSCATEGORY_BDA_NETWORK_TUNER, tunerName);
  if (FAILED(hr)) {
    ShowBdaError(L"Could not create the tuner.");
    BdaLog(kSource, L"Network tuner creation: 0x%08x", hr);
    return hr;
  }
  hr = ConnectFilters(provider, tuner);
  if (FAILED(hr)) {
    ShowBdaError(L"Could not connect the tuner.");
    BdaLog(kSource, L"Network <-> Tuner: 0x%08x", hr);
    return hr;
  }
  // Members are released before they are passed by address, so that building a second time does
  // not leak the interfaces of the first.
  m_deviceControl.Release();
  tuner->QueryInterface(IID_PPV_ARGS(&m_deviceControl));
  m_frequencyFilter.Release();
  // The frequency filter is required, since SetFrequency cannot tune without it.
  hr = FindTopologyControlNode(tuner, &m_frequencyFilter);
  if (FAILED(hr)) {
    ShowBdaError(L"IBDA_FrequencyFilter topology failed.");
    BdaLog(kSource, L"IBDA_FrequencyFilter topology failed.");
    return hr;
  }
  m_rfStatistics.Release();
  m_frequencyFilter->QueryInterface(IID_PPV_ARGS(&m_rfStatistics));
  m_demodulator.Release();
  // The demodulator node is optional: a failure is only logged, and SetFrequency then leaves out
  // the symbol rate.
  hr = FindTopologyControlNode(tuner, &m_demodulator);
  if (FAILED(hr)) BdaLog(kSource, L"IBDA_DigitalDemodulator topology failed. Result 0x%08x", hr);
  m_demodStatistics.Release();
  if (m_demodulator) m_demodulator->QueryInterface(IID_PPV_ARGS(&m_demodStatistics));
  // One source of signal statistics is enough. If only one node offers them, its interface is put
  // into both members below, so GetStats can expect both to be set.
  if (!m_rfStatistics && !m_demodStatistics) {
    ShowBdaError(L"No statistics interface available.");
    BdaLog(kSource, L"Not statistics interface available.");
    return E_NOINTERFACE;
  }
  if (!m_rfStatistics) {
    BdaLog(kSource, L"No statistics interface on the RF node --> using the statistics from the demodulator node only.");
    m_rfStatistics = m_demodStatistics;
  } else if (!m_demodStatistics) {
    BdaLog(kSource, L"No statistics interface on the demodulator node --> using the statistics from the RF node only.");
    m_demodStatistics = m_rfStatistics;
  }
  m_autoDemodulate.Release();
  // Also optional: whether the node is missing or refuses to switch, building goes on.
  if (SUCCEEDED(FindTopologyControlNode(tuner, &m_autoDemodulate))) {
    hr = m_autoDemodulate->put_AutoDemodulate();
    if (SUCCEEDED(hr))
      BdaLog(kSource, L"Auto Demulate is on.");
    else
      BdaLog(kSource, L"Auto Demulate could not be switched: 0x%08x.", hr);
  } else {
    BdaLog(kSource, L"AutoDemulate topology not found.");
  }
  m_demux.Release();
  hr = CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_demux));
  if (FAILED(hr)) {
    ShowBdaError(L"Could not create the demultiplexer.");
    return hr;
  }
  hr = AddFilter(m_demux, L"MPEG-2 Demultiplexer");
  if (FAILED(hr)) return hr;
  // The direct connection is tried first. Only a tuner that does not fit the demultiplexer gets
  // the receiver from the settings in between, so a receiver is not needed for devices that
  // combine both.
  if (SUCCEEDED(ConnectFilters(tuner, m_demux))) {
    BdaLog(kSource, L"Network -> Receiver connected.");
    return CreateMicrosoftDemux(m_demux);
  }
  hr = AddKsFilterByDisplayName(&receiver, KSCATEGORY_BDA_RECEIVER_COMPONENT, receiverName);
  if (FAILED(hr)) {
    ShowBdaError(L"Could not create the receiver.");
    return hr;
  }
  hr = ConnectFilters(tuner, receiver);
  if (FAILED(hr)) {
    ShowBdaError(L"Could not connect the tuner and the receiver.");
    return hr;
  }
  hr = ConnectFilters(receiver, m_demux);
  if (FAILED(hr)) {
    ShowBdaError(L"Could not create the demultiplexer.");
    return hr;
  }
  BdaLog(kSource, L"Network -> Tuner -> Receiver connected.");
  return CreateMicrosoftDemux(m_demux);
}

// Makes a pin for each stream the rebuild mode asks for, connects it onwards and records the
// result in its row. The first failure ends the work and is returned, leaving the rows after it
// without a pin.
HRESULT CFGManagerBDA::CreateMicrosoftDemux(IBaseFilter* demux) {
  static const char* const kSource = "CFGManagerBDA::CreateMicrosoftDemux";
  CComQIPtr<IMpeg2Demultiplexer> pins(demux);
  if (!pins) return E_NOINTERFACE;
  BdaLog(kSource, L"Receiver -> Demux connected.");
  const DigitalChannel* current = CurrentChannel();
  std::vector<int> audioKinds;
  // Mode 2 builds only the audio kinds the current channel carries; the other modes, or a missing
  // channel, get all five. A channel with two AC-3 streams lists that kind twice, which does no
  // harm because the list is only searched.
  if (m_rebuildMode == 2 && current) {
    for (int i = 0; i < current->audioCount && i < DigitalChannel::kMaxStreams; ++i)
      if (IsAudioCode(current->audio[static_cast<size_t>(i)].type))
        audioKinds.push_back(current->audio[size_t(i)].type);
  } else {
    audioKinds = {kBdaMpegAudio, kBdaAc3, kBdaEac3, kBdaAdts, kBdaLatm};
  }
  for (int code : kBuildOrder) {
    auto row = m_streams.find(code);
    if (row == m_streams.end()) continue;
    BdaStream& s = row->second;
    // Mode 0 builds all three video pins, the other modes only the current video type. For an
    // H.264 channel with AC-3 sound in mode 2 this gives one video pin, one audio pin, and the
    // PSI, TIF and subtitle pins.
    bool build = false;
    if (IsVideoCode(code))
      build = m_rebuildMode == 0 || code == m_currentVideoType;
    else if (IsAudioCode(code))
      build = std::find(audioKinds.begin(), audioKinds.end(), code) != audioKinds.end();
    else
      build = code == kBdaPsi || code == kBdaTif || code == kBdaSubtitles;
    if (!build) continue;
    CComPtr<IPin> pin;
    if (s.findExisting) pin = FindUnconnectedOutputPinByMediaType(demux, s.mediaType);
    if (!pin) {
      HRESULT hr = pins->CreateOutputPin(const_cast<AM_MEDIA_TYPE*>(s.mediaType), const_cast<LPWSTR>(s.pinName), &pin);
      if (FAILED(hr)) return hr;
    }
    if (IsVideoCode(code) || IsAudioCode(code)) {
      // Only the current video and audio type are completed in the graph. Pins of other types get
      // a filter but no renderer, and SwitchStream can later put that filter in front of the
      // renderer in use.
      const bool render = code == m_currentVideoType || code == m_currentAudioType;
      HRESULT hr = ConnectInternal(pin, nullptr, render);
      if (FAILED(hr)) return hr;
      if (render)
        BdaLog(kSource, L"Graph completed for stream type %d.", code);
      else
        BdaLog(kSource, L"Filter connected to Demux for media type %d.", code);
    } else if (code == kBdaSubtitles) {
      HRESULT hr = ConnectInternal(pin, nullptr, false);
      if (FAILED(hr)) return hr;
      // The player's subtitle pass-through is the frame's: without a main
      // frame to put it in, the pin stays on the filter it found.
      BdaLog(kSource, L"DVB_SUB Filter connection failed. Error 0x%08x.", E_NOINTERFACE);
    } else {
      HRESULT hr = ConnectInternal(pin, nullptr, false);
      if (FAILED(hr)) return hr;
      BdaLog(kSource, L"Filter connected to Demux for media type %d.", code);
    }
    // Only now is the pin connected, and AttachPin needs that to find the filter at its other end.
    s.AttachPin(pin);
  }
  BdaLog(kSource, L"CreateMicrosoftDemux succeeded.\n");
  return S_OK;
}

// ------------------------------------------------------------------ tuning

STDMETHODIMP CFGManagerBDA::SetChannel(int index) {
  static const char* const kSource = "CFGManagerBDA::SetChannel";
  // S_OK means the channel is tuned in the present graph. S_FALSE means it was only recorded as
  // the current one, because this graph lacks the pins it may need. A failure leaves LastChannel
  // and the current types as they were.
  CAppSettings* settings = AfxGetAppSettings();
  const DigitalChannel* channel = FindChannel(index);
  BdaLog(kSource, L"Start SetChannel %d.", index);
  if (!channel || !settings) return E_INVALIDARG;
  // Both channels must have sound or both must have none, with 255 marking none. Going from a
  // channel with sound to a silent one gives S_FALSE in each mode.
  const bool sameAudioPresence = (DefaultAudioType(*channel) == 255) == (m_currentAudioType == 255);
  bool modeAllows = false;
  // The modes mirror what CreateMicrosoftDemux built: mode 0 has all video pins and allows each
  // channel, mode 1 has one video type and allows channels of that type, and mode 2 was built for
  // one channel and allows only that.
  switch (m_rebuildMode) {
    case 0:
      modeAllows = true;
      break;
    case 1:
      modeAllows = channel->videoType == m_currentVideoType;
      break;
    case 2:
      modeAllows = index == settings->LastChannel;
      break;
    default:
      break;
  }
  if (!sameAudioPresence || !modeAllows) {
    settings->LastChannel = index;
    return S_FALSE;
  }
  const DigitalChannel copy = *channel;  // the list may change while we tune
  HRESULT hr = SetChannelInternal(copy);
  if (FAILED(hr)) {
    BdaLog(kSource, L"SetChannel %d failed. Result: 0x%08x.\n", index, hr);
    return hr;
  }
  settings->LastChannel = index;
  // Updated after the tuning, because SetChannelInternal reads both members as the types it is
  // switching from.
  m_currentVideoType = copy.videoType;
  m_currentAudioType = DefaultAudioType(copy);
  BdaLog(kSource, L"SetChannel %d successful.\n", index);
  return hr;
}

// Order matters here: old PIDs are unmapped, decoders switched, the graph started, the frequency
// set, the decoders flushed, and only then the new PIDs mapped. Decoders thus get no data of the
// new channel before they are flushed. A failed switch is only logged, a failed tuning ends the
// method.
HRESULT CFGManagerBDA::SetChannelInternal(const DigitalChannel& channel) {
  static const char* const kSource = "CFGManagerBDA::SetChannelInternal";
  const CAppSettings* settings = AfxGetAppSettings();
  const int stopMode = settings ? settings->StopFilterGraph : 2;
  UnmapAllStreams();
  // Stop mode 2 stops the graph for each change and mode 1 only when the video chain is switched
  // below. In other modes it runs on unless SwitchStream has to stop it.
  if (stopMode == 2 && GetState() != State_Stopped) ChangeState(State_Stopped);
  bool comingFromRadio = false;
  if (channel.videoPid) {
    // The block is rewritten before the pin is retyped, since the media type passed below points
    // to it.
    UpdateVideoFormatOf(channel.videoType, channel);
    CComQIPtr<IMpeg2Demultiplexer> pins(m_demux);
    const int kind = channel.videoType == kBdaH264   ? kBdaH264
                     : channel.videoType == kBdaHevc ? kBdaHevc
                                                     : kBdaMpeg2Video;
    if (pins)
      pins->SetOutputPinMediaType(const_cast<LPWSTR>(m_streams[kind].pinName),
                                  const_cast<AM_MEDIA_TYPE*>(m_streams[kind].mediaType));
    // A stopped graph goes through the switch even when the type is unchanged: the same decoder is
    // then disconnected from the renderer and connected again.
    if (channel.videoType != m_currentVideoType || GetState() == State_Stopped) {
      if (stopMode == 1 && GetState() != State_Stopped) ChangeState(State_Stopped);
      HRESULT hr = SwitchStream(m_currentVideoType, channel.videoType);
      if (FAILED(hr)) BdaLog(kSource, L"Video switchStream failed. Result: 0x%08x", hr);
    }
    // m_noVideo is still set if the channel before this one had no video; the wait at the end
    // depends on it.
    comingFromRadio = m_noVideo;
  } else {
    m_noVideo = true;
  }
  const int audioType = DefaultAudioType(channel);
  if (m_currentAudioType != audioType) {
    HRESULT hr = SwitchStream(m_currentAudioType, audioType);
    if (FAILED(hr)) BdaLog(kSource, L"Audio switchStream failed. Result: 0x%08x", hr);
  }
  // Stop mode or a retry in SwitchStream may have stopped the graph; it has to run again before
  // tuning.
  if (GetState() == State_Stopped) ChangeState(State_Running);
  HRESULT hr = SetFrequency(channel.frequency, channel.bandwidth, channel.symbolRate);
  if (FAILED(hr)) return hr;
  FlushDecoders(channel.videoType, audioType);
  if (channel.videoPid) m_streams[channel.videoType].MapPid(channel.videoPid);
  // The result returned is that of the last mapping tried: the subtitles' if one is mapped below,
  // else the audio's. The video mapping's result is not looked at.
  hr = m_streams[audioType].MapPid(DefaultAudioPid(channel));
  // A default of -1, or one equal to subtitleCount, means no subtitles, and the pin then stays
  // unmapped.
  if (channel.subtitleCount > 0 && channel.defaultSubtitle != -1 && channel.defaultSubtitle != channel.subtitleCount &&
      channel.defaultSubtitle >= 0 && channel.defaultSubtitle < DigitalChannel::kMaxStreams)
    hr = m_streams[kBdaSubtitles].MapPid(channel.subtitles[static_cast<size_t>(channel.defaultSubtitle)].pid);
  BdaLog(kSource, L"Stream maps:");
  BdaLog(kSource, L"Mapped PID MPEG-2: %u, Mapped PID H.264: %u, Mapped PID HEVC: %u.", m_streams[0].mappedPid,
         m_streams[1].mappedPid, m_streams[5].mappedPid);
  BdaLog(
      kSource,
      L"Mapped PID MPA: %u, Mapped PID AC3: %u, Mapped PID EAC3: %u, Mapped PID AAC-ADTS: %u, Mapped PID AAC-LATM: %u.",
      m_streams[2].mappedPid, m_streams[3].mappedPid, m_streams[4].mappedPid, m_streams[16].mappedPid,
      m_streams[17].mappedPid);
  BdaLog(kSource, L"Mapped PID Subtitles: %u.", m_streams[131].mappedPid);
  // When video returns after a channel without it, the method holds the caller for
  // m_videoReturnWait milliseconds, with the PIDs already mapped.
  if (comingFromRadio) {
    m_noVideo = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(m_videoReturnWait));
  }
  return hr;
}

// Covers the video, audio and subtitle rows; the section pins keep their mappings. It stops at the
// first error, so rows after that one stay mapped.
HRESULT CFGManagerBDA::UnmapAllStreams() {
  HRESULT hr = S_OK;
  for (int code : {0, 1, 5, 2, 3, 4, 16, 17, 131}) {
    BdaStream& s = m_streams[code];
    if (!s.mappedPid) continue;
    if (!s.pidMap) return E_UNEXPECTED;
    ULONG pid = s.mappedPid;
    // Cleared before the call, so a PID that fails to unmap is not tried again next time.
    s.mappedPid = 0;
    hr = s.pidMap->UnmapPID(1, &pid);
    if (FAILED(hr)) return hr;
  }
  return hr;
}

// Discards what the subtitle, audio and video filters still hold from the old stream and starts a
// new segment at time 0. The result is that of the last filter flushed, or S_OK when there was
// none.
HRESULT CFGManagerBDA::FlushDecoders(int videoType, int audioType) {
  HRESULT hr = S_OK;
  for (int code : {static_cast<int>(kBdaSubtitles), audioType, videoType}) {
    // Uses find instead of the index operator, so an audio type of 255 adds no row to the table.
    auto row = m_streams.find(code);
    if (row == m_streams.end() || !row->second.filter) continue;
    IPin* in = GetFirstPinOfDirection(row->second.filter, PINDIR_INPUT);
    if (!in) continue;
    // The flush goes straight to the filter's input pin, not through the demultiplexer, so the
    // other streams are left alone.
    in->BeginFlush();
    in->EndFlush();
    hr = in->NewSegment(0, 0x7FFFFFFF, 1.0);
  }
  return hr;
}

// Puts the new type's decoder in front of the renderer that the old type's decoder feeds. The
// renderer is found through the old decoder's output, so that decoder must still be connected. A
// type without a filter, such as 255, ends with E_POINTER before anything is disconnected.
HRESULT CFGManagerBDA::SwitchStream(int oldType, int newType) {
  static const char* const kSource = "CFGManagerBDA::SwitchStream";
  HRESULT hr = S_OK;
  IBaseFilter* oldDecoder = m_streams[oldType].filter;
  IBaseFilter* newDecoder = m_streams[newType].filter;
  IPin* oldOut = oldDecoder ? GetFirstPinOfDirection(oldDecoder, PINDIR_OUTPUT) : nullptr;
  if (!oldOut || !newDecoder) {
    hr = E_POINTER;
    BdaLog(kSource, L"SwitchStream - Stream type: %d. Result: 0x%08x", newType, hr);
    return hr;
  }
  CComPtr<IPin> rendererIn;
  if (FAILED(oldOut->ConnectedTo(&rendererIn)) || !rendererIn) return E_UNEXPECTED;
  IPin* newOut = GetFirstPinOfDirection(newDecoder, PINDIR_OUTPUT);
  if (!IsVideoCode(newType) && GetState() != State_Stopped) {
    CComQIPtr<IMpeg2Demultiplexer> pins(m_demux);
    // The audio test matters because 255 also gets past the check for video above.
    if (pins && IsAudioCode(newType))
      pins->SetOutputPinMediaType(const_cast<LPWSTR>(m_streams[newType].pinName),
                                  const_cast<AM_MEDIA_TYPE*>(m_streams[newType].mediaType));
  }
  // No pin of the platform reconnects while data flows: the chains are
  // swapped through the graph.
  BdaLog(kSource, L"Dynamic pin interface not supported.");
  // Each step is tried in the present state first; if it fails while the graph is not stopped, the
  // graph is stopped and the step is tried once more. The graph is not restarted here:
  // SetChannelInternal and Enable do that.
  auto retry = [&](auto call) {
    HRESULT r = call();
    if (FAILED(r) && GetState() != State_Stopped) {
      ChangeState(State_Stopped);
      r = call();
    }
    return r;
  };
  // Disconnect works on one pin only, so both ends of the connection have to be taken apart before
  // either can be used again.
  hr = retry([&] { return Disconnect(oldOut); });
  if (SUCCEEDED(hr)) hr = retry([&] { return Disconnect(rendererIn); });
  if (SUCCEEDED(hr)) {
    // Joined directly, with no filter inserted, so the renderer has to accept the new decoder's
    // output as it is.
    hr = retry([&] { return newOut ? ConnectDirect(newOut, rendererIn, nullptr) : E_POINTER; });
    if (FAILED(hr)) hr = E_UNEXPECTED;
  }
  BdaLog(kSource, L"SwitchStream - Stream type: %d. Result: 0x%08x", newType, hr);
  return hr;
}

// Waits up to 500 ms for a change of state in progress. Without a control interface the graph
// counts as stopped.
FILTER_STATE CFGManagerBDA::GetState() {
  CComQIPtr<IMediaControl> control(static_cast<IGraphBuilder2*>(this));
  OAFilterState state = State_Stopped;
  if (control) control->GetState(500, &state);
  return static_cast<FILTER_STATE>(state);
}

HRESULT CFGManagerBDA::ChangeState(FILTER_STATE wanted) {
  static const char* const kSource = "CFGManagerBDA::ChangeState";
  CComQIPtr<IMediaControl> control(static_cast<IGraphBuilder2*>(this));
  if (!control) return E_NOINTERFACE;
  OAFilterState state = State_Stopped;
  HRESULT hr = control->GetState(500, &state);
  // Nothing is done when the state is already reached, so callers may ask for it without checking
  // first.
  if (state == wanted) return S_OK;
  switch (wanted) {
    case State_Stopped:
      hr = control->Stop();
      BdaLog(kSource, L"IMediaControl stop: 0x%08x.", hr);
      break;
    case State_Paused:
      BdaLog(kSource, L"IMediaControl pause.");
      hr = control->Pause();
      break;
    case State_Running:
      hr = control->Run();
      // Run may return before the graph is running; this waits up to 500 ms for it and reports
      // that result.
      if (SUCCEEDED(hr)) hr = control->GetState(500, &state);
      BdaLog(kSource, L"IMediaControl play: 0x%08x.", hr);
      break;
    default:
      return S_OK;
  }
  return hr;
}

STDMETHODIMP CFGManagerBDA::SetFrequency(ULONG frequency, ULONG bandwidth, ULONG symbolRate) {
  static const char* const kSource = "CFGManagerBDA::SetFrequency";
  BdaLog(kSource, L"Frequency %lu, Bandwidth %lu, SymbolRate %lu", frequency, bandwidth, symbolRate);
  if (!m_deviceControl || !m_frequencyFilter) return E_FAIL;
  // The settings between StartChanges and CommitChanges form one transaction: the device takes
  // them over together at the commit, after CheckChanges has accepted them.
  HRESULT hr = m_deviceControl->StartChanges();
  if (FAILED(hr)) {
    BdaLog(kSource, L"  SetFrequency StartChanges: 0x%08x\n", hr);
    return hr;
  }
  // Failures of the symbol rate, multiplier and bandwidth are logged and tuning goes on; from
  // put_Frequency onwards a failure ends the method.
  if (symbolRate && m_demodulator) {
    ULONG rate = symbolRate;
    hr = m_demodulator->put_SymbolRate(&rate);
    if (FAILED(hr)) BdaLog(kSource, L" SetFrequency put_SymbolRate: 0x%08x\n", hr);
  }
  // With a multiplier of 1000 the frequency is given in kHz: 474000 stands for 474 MHz.
  hr = m_frequencyFilter->put_FrequencyMultiplier(1000);
  if (FAILED(hr)) BdaLog(kSource, L"  SetFrequency put_FrequencyMultiplier: 0x%08x\n", hr);
  // The bandwidth also comes in kHz but is handed on in MHz, so 8000 becomes 8. The division drops
  // a fraction.
  hr = m_frequencyFilter->put_Bandwidth(bandwidth / 1000);
  if (FAILED(hr)) BdaLog(kSource, L"  SetFrequency put_Bandwidth: 0x%08x\n", hr);
  hr = m_frequencyFilter->put_Frequency(frequency);
  if (FAILED(hr)) {
    BdaLog(kSource, L"  SetFrequency put_Frequency: 0x%08x\n", hr);
    return hr;
  }
  hr = m_deviceControl->CheckChanges();
  if (FAILED(hr)) {
    BdaLog(kSource, L"  SetFrequency CheckChanges: 0x%08x\n", hr);
    return hr;
  }
  hr = m_deviceControl->CommitChanges();
  if (FAILED(hr)) {
    BdaLog(kSource, L"  SetFrequency CommitChanges: 0x%08x\n", hr);
    return hr;
  }
  ULONG state = BDA_CHANGES_COMPLETE;
  hr = m_deviceControl->GetChangeState(&state);
  // The tuner may finish after the commit. It is asked again every 50 ms, and after 50 waits,
  // about 2.5 seconds, the method gives up with VFW_E_TIMEOUT.
  for (int waits = 0; SUCCEEDED(hr) && state == BDA_CHANGES_PENDING; ++waits) {
    if (waits == 50) {
      BdaLog(kSource, L"changes pending (timeout error----)");
      return VFW_E_TIMEOUT;
    }
    BdaLog(kSource, L"changes pending, waiting for tuner...");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hr = m_deviceControl->GetChangeState(&state);
  }
  if (FAILED(hr)) {
    BdaLog(kSource, L"Frequency change failed. Result: 0x%08x.", hr);
    return hr;
  }
  BdaLog(kSource, L"Frequency changed: %lu / %lu.", frequency, bandwidth);
  return hr;
}

STDMETHODIMP CFGManagerBDA::GetStats(BOOLEAN& present, BOOLEAN& locked, LONG& strength, LONG& quality) {
  // RenderFile sets both members or neither, perhaps to the same interface. Presence and strength
  // are asked of the RF node first, lock and quality of the demodulator first, with the other node
  // as fallback. A value that neither can give ends the method, leaving the later ones unwritten.
  if (!m_rfStatistics || !m_demodStatistics) return E_UNEXPECTED;
  HRESULT hr = m_rfStatistics->get_SignalPresent(&present);
  if (FAILED(hr)) hr = m_demodStatistics->get_SignalPresent(&present);
  if (FAILED(hr)) return hr;
  hr = m_demodStatistics->get_SignalLocked(&locked);
  if (FAILED(hr)) hr = m_rfStatistics->get_SignalLocked(&locked);
  if (FAILED(hr)) return hr;
  hr = m_rfStatistics->get_SignalStrength(&strength);
  if (FAILED(hr)) hr = m_demodStatistics->get_SignalStrength(&strength);
  if (FAILED(hr)) return hr;
  hr = m_demodStatistics->get_SignalQuality(&quality);
  if (FAILED(hr)) hr = m_rfStatistics->get_SignalQuality(&quality);
  return hr;
}

STDMETHODIMP CFGManagerBDA::UpdatePSI(const DigitalChannel* channel, EITData& record) {
  if (!channel) return E_POINTER;
  // The tables are read through the filter connected to the PSI pin, which AttachPin recorded when
  // the graph was built.
  CComQIPtr<IMpeg2Data> sections(m_streams[kBdaPsi].filter);
  CMpeg2DataParser parser(sections);
  // A channel without now and next data gives S_FALSE and leaves the record untouched.
  if (!channel->nowNextFlag) return S_FALSE;
  return parser.ParseEIT(channel->sid, record);
}

STDMETHODIMP CFGManagerBDA::IsATSC(bool& atsc) {
  atsc = m_atsc;
  return S_OK;
}

// Reads the tables of the signal being received and reports its channels to the window. It does
// not tune: the three values are only passed to the parser, so the caller sets the frequency
// first.
STDMETHODIMP CFGManagerBDA::Scan(ULONG frequency, ULONG bandwidth, ULONG symbolRate, HWND window) {
  static const char* const kSource = "CFGManagerBDA::Scan";
  // A frequency or bandwidth of 0 scans nothing and only unmaps the streams.
  if (frequency == 0 || bandwidth == 0) {
    UnmapAllStreams();
    return S_OK;
  }
  CComQIPtr<IMpeg2Data> sections(m_streams[kBdaPsi].filter);
  CMpeg2DataParser parser(sections);
  BdaLog(kSource, L"Scanning frequency %u..........", frequency);
  HRESULT hr;
  if (m_atsc) {
    // 0xC9 is used unless ParseMGT succeeds and names another table.
    int tableId = 0xC9;
    int vct = -1;
    if (SUCCEEDED(parser.ParseMGT(vct)) && vct != -1) tableId = vct;
    hr = parser.ParseVCT(frequency, bandwidth, symbolRate, static_cast<TID>(tableId));
    if (FAILED(hr)) BdaLog(kSource, L"ParseVCT failed. Result: 0x%08x.", hr);
  } else {
    hr = parser.ParseSDT(frequency, bandwidth, symbolRate);
    if (FAILED(hr)) BdaLog(kSource, L"ParseSDT failed. Result: 0x%08x.", hr);
  }
  // Each table is read only if the one before succeeded, and the first failure becomes the result.
  if (SUCCEEDED(hr)) {
    hr = parser.ParsePAT();
    if (FAILED(hr)) BdaLog(kSource, L"ParsePAT failed. Result: 0x%08x.", hr);
    if (SUCCEEDED(hr)) {
      hr = parser.ParseNIT();
      if (FAILED(hr)) BdaLog(kSource, L"ParseNIT failed. Result: 0x%08x.", hr);
    }
  }
  // Runs after a failure too, so channels found before it are still reported. Those without a name
  // are left out.
  for (const auto& [sid, channel] : parser.Channels) {
    if (channel.name.IsEmpty()) continue;
    const CString line = channel.ToString();
    // SendMessageW returns only after the window has handled the message, so the local string
    // lives long enough. A receiver that needs it later has to copy it.
    SendMessageW(window, WM_APP_CHANNEL_FOUND, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(line)));
  }
  BdaLog(kSource, L"Scanning frequency %u done.", frequency);
  return hr;
}

// ------------------------------------------------------------------ streams

STDMETHODIMP CFGManagerBDA::Count(DWORD* count) {
  if (!count) return E_POINTER;
  // Rows are numbered audio first, then subtitles, then one for "No subtitles" if there are any.
  // Two audio and three subtitle streams make 2 + 3 + 1 = 6 rows: 0 and 1, 2 to 4, and 5. Info and
  // Enable have to follow the same numbering.
  const DigitalChannel* channel = CurrentChannel();
  *count = 0;
  if (!channel) return S_OK;
  *count = static_cast<DWORD>(channel->audioCount + channel->subtitleCount + (channel->subtitleCount > 0 ? 1 : 0));
  return S_OK;
}

namespace {

// These are the stream types of the broadcast tables, not the codes of m_streams: 131 is Dolby
// TrueHD here but the subtitle row there. An unknown type gives an empty name.
const wchar_t* PesTypeName(int pesType) {
  switch (pesType) {
    case 1:
    case 3:
      return L"MPEG-1";
    case 2:
    case 4:
      return L"MPEG-2";
    case 27:
      return L"H264";
    case 36:
      return L"HEVC";
    case 128:
      return L"LPCM";
    case 129:
      return L"Dolby Digital";
    case 130:
      return L"DTS";
    case 131:
      return L"Dolby TrueHD";
    case 132:
      return L"Dolby Digital Plus";
    case 133:
      return L"DTS-HD High Resolution Audio";
    case 134:
      return L"DTS-HD Master Audio";
    case 144:
      return L"Presentation Graphics Stream";
    case 145:
      return L"Interactive Graphics Stream";
    case 146:
      return L"Subtitle";
    case 161:
      return L"Secondary Dolby Digital Plus";
    case 162:
      return L"Secondary DTS-HD High Resolution Audio";
    case 234:
      return L"VC-1";
    default:
      return L"";
  }
}

HRESULT TaskText(const CStringW& text, WCHAR** out) {
  // The terminating null is counted and copied too: "DTS" takes (3 + 1) * 2 = 8 bytes. The caller
  // frees the block with CoTaskMemFree.
  const size_t bytes = (static_cast<size_t>(text.GetLength()) + 1) * sizeof(WCHAR);
  *out = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, static_cast<LPCWSTR>(text), bytes);
  return S_OK;
}

}  // namespace

STDMETHODIMP CFGManagerBDA::Info(LONG index, AM_MEDIA_TYPE** mediaType, DWORD* flags, LCID* lcid, DWORD* group,
                                 WCHAR** name, IUnknown** object, IUnknown** unknown) {
  // Describes one row in the numbering of Count. With two audio and three subtitle streams, index
  // 3 is subtitles[3 - 2], the second one. Each output pointer may be null if the caller does not
  // want that value.
  const DigitalChannel* channel = CurrentChannel();
  if (!channel || index < 0) return E_INVALIDARG;
  const LONG audio = channel->audioCount, subtitles = channel->subtitleCount;
  const DigitalChannelStream* stream = nullptr;
  int referenceRow = 0;
  DWORD groupOf = 0;
  if (index < audio) {
    stream = &channel->audio[static_cast<size_t>(index)];
    // Names the table row whose mapped PID tells whether this stream is playing. For audio that is
    // the current type's row, whatever the stream's own type.
    referenceRow = m_currentAudioType;
    groupOf = 1;
  } else if (index >= 1 && index < audio + subtitles) {
    stream = &channel->subtitles[static_cast<size_t>(index - audio)];
    referenceRow = kBdaSubtitles;
    groupOf = 2;
  } else if (index >= 1 && index == audio + subtitles && subtitles > 0) {
    // The reverse of a normal row: selected while no subtitle PID is mapped.
    if (flags) *flags = m_streams[kBdaSubtitles].mappedPid ? 0 : 3;
    if (lcid) *lcid = 0xFFFFFFFF;
    if (group) *group = 2;
    if (name) return TaskText(L"No subtitles", name);
    return S_OK;
  } else {
    return E_INVALIDARG;
  }
  HRESULT hr = S_OK;
  if (mediaType) {
    // An unknown type makes the result E_FAIL, but the remaining values are still filled in. A
    // known one is returned as a new copy, which the caller has to free.
    auto row = m_streams.find(stream->type);
    if (row == m_streams.end() || !row->second.mediaType) {
      // Subtitle streams carry a type the table has no row for.
      *mediaType = nullptr;
      hr = E_FAIL;
    } else {
      *mediaType = CreateMediaType(row->second.mediaType);
    }
  }
  // Compared by PID, so two streams of the same type are told apart: 3 for the one mapped now, 0
  // for the rest.
  if (flags) *flags = m_streams[referenceRow].mappedPid == stream->pid ? 3 : 0;
  const CStringA language(stream->language);
  const LCID id = language.IsEmpty() ? 0 : LcidFromIso6392(language);
  if (lcid) *lcid = id;
  if (group) *group = groupOf;
  if (object) *object = nullptr;
  if (unknown) *unknown = nullptr;
  if (name) {
    CStringW text = PesTypeName(stream->pesType);
    // The language is spelled out only when no locale matches its code; otherwise the returned
    // LCID already tells it.
    if (!language.IsEmpty() && !id) text += L" [" + CStringW(LanguageNameFromIso6392(language)) + L"]";
    HRESULT named = TaskText(text, name);
    if (FAILED(named)) return named;
  }
  return hr;
}

// Switches to the row with this index, numbered as in Count; the flags argument is ignored.
// LastChannel and the channel's stored defaults are not changed.
STDMETHODIMP CFGManagerBDA::Enable(LONG index, DWORD) {
  const DigitalChannel* found = CurrentChannel();
  if (!found || index < 0) return E_INVALIDARG;
  const DigitalChannel channel = *found;
  const LONG audio = channel.audioCount, subtitles = channel.subtitleCount;
  const CAppSettings* settings = AfxGetAppSettings();
  if (index < audio) {
    const DigitalChannelStream& stream = channel.audio[static_cast<size_t>(index)];
    BdaStream& row = m_streams[stream.type];
    // The new type's own pin is unmapped before decoders are switched, so it delivers nothing
    // while they are.
    if (row.mappedPid && row.pidMap) {
      ULONG pid = row.mappedPid;
      row.mappedPid = 0;
      row.pidMap->UnmapPID(1, &pid);
    }
    // Remembered because stop mode 2 or a retry in SwitchStream may stop the graph; the state is
    // put back at the end.
    const FILTER_STATE state = GetState();
    // A stream of the current type keeps its decoder, and only the PID changes.
    if (stream.type != m_currentAudioType) {
      if (settings && settings->StopFilterGraph == 2 && state != State_Stopped) ChangeState(State_Stopped);
      SwitchStream(m_currentAudioType, stream.type);
      m_currentAudioType = stream.type;
      HRESULT hr = FlushDecoders(m_currentVideoType, stream.type);
      if (FAILED(hr)) return hr;
    }
    // Mapped after the switch and the flush, so that the new stream's first data is not thrown
    // away.
    m_streams[stream.type].MapPid(stream.pid);
    ChangeState(state);
    return S_OK;
  }
  if (index >= 1 && index < audio + subtitles) {
    // All subtitle streams share one pin, so MapPid replacing the old PID is the whole switch.
    m_streams[kBdaSubtitles].MapPid(channel.subtitles[static_cast<size_t>(index - audio)].pid);
    return S_OK;
  }
  if (index >= 1 && index == audio + subtitles && subtitles > 0) {
    BdaStream& row = m_streams[kBdaSubtitles];
    // With subtitles already off there is nothing to unmap, and the call is refused with
    // E_INVALIDARG.
    if (!row.mappedPid) return E_INVALIDARG;
    ULONG pid = row.mappedPid;
    row.mappedPid = 0;
    if (row.pidMap) row.pidMap->UnmapPID(1, &pid);
    return S_OK;
  }
  return E_INVALIDARG;
}
