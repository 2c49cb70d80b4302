/*
 * Moves the settings of the LAV splitter, video and audio filters between a running filter, a
 * record in memory and the player's profile. ReadFromFilter and ApplyToFilter call the filter's
 * getters and setters one by one, while ReadFromProfile and WriteToProfile walk a shared entry
 * list with a reader or a writer as visitor. The reader takes a member's present value as the
 * default, so a record is filled from the filter before the profile is read over it. A new setting
 * needs a line in the getter, the setter and the entry list. ApplyToFilter also hands over the
 * shared property page callback.
 */
#include "graph/LavSettings.h"

#include <atomic>

#include "app/AppProfile.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"

namespace {

// The three filters share key names such as TrayIcon, so their sections must stay distinct or one
// filter's value would overwrite another's.
constexpr wchar_t kSplitterSection[] = L"Internal Filters\\LAVSplitter";
constexpr wchar_t kVideoSection[] = L"Internal Filters\\LAVVideo";
constexpr wchar_t kVideoFormatSection[] = L"Internal Filters\\LAVVideo\\OutputFormat";
constexpr wchar_t kVideoHwSection[] = L"Internal Filters\\LAVVideo\\HWAccel";
constexpr wchar_t kAudioSection[] = L"Internal Filters\\LAVAudio";

// The position is the LAVOutPixFmts value passed to the filter: entry 0, yv12, names
// pixelFormats[0]. Reordering the names would attach stored values to other formats.
constexpr const wchar_t* kPixelFormatKeys[LAVVideoSettings::kPixelFormats] = {
    L"yv12", L"nv12", L"yuy2", L"uyvy", L"ayuv", L"p010", L"p210", L"y410", L"p016",
    L"p216", L"y416", L"rgb32", L"rgb24", L"v210", L"v410", L"yv16", L"yv24", L"rgb48"};

// Hardware codec flags with a key of their own; 2 and 5 have none.
struct HwCodecKey {
  // Index into hwCodecs and also the LAVHWCodec value, so it must stay below kHwCodecs (10).
  int codec;
  const wchar_t* key;
};
// Flags 2 and 5 still travel between filter and record, but are never written to the profile, so
// they keep what the filter reported.
constexpr HwCodecKey kHwCodecKeys[] = {{0, L"h264"}, {1, L"vc1"}, {3, L"mpeg2"}, {4, L"mpeg4"},
                                       {6, L"hevc"}, {7, L"vp9"}, {8, L"h264mvc"}, {9, L"av1"}};

// Indexed by LAVBitstreamCodec value; each name is the tail of a profile key, so both order and
// spelling matter to stored settings.
constexpr const wchar_t* kBitstreamNames[LAVAudioSettings::kBitstreamCodecs] = {L"ac3", L"eac3", L"truehd", L"dts",
                                                                                  L"dtshd"};
// Indexed by LAVAudioSampleFormat value, with the same ties to stored keys.
constexpr const wchar_t* kSampleFormatNames[LAVAudioSettings::kSampleFormats] = {L"s16", L"s24", L"s32", L"u8",
                                                                                  L"fp32"};

// Codec entries the player always enables in the decoders it makes.
constexpr int kForcedVideoCodecs[] = {24, 45, 27, 29};
constexpr int kForcedAudioCodecs[] = {13, 14, 17};

// Device-index kinds of the two hardware acceleration APIs stored.
constexpr int kHwAccelDxva2 = 3;
constexpr int kHwAccelD3D11 = 5;

// Atomic, so it can be set on one thread while another applies a record. A filter gets the value
// present when its ApplyToFilter runs; a later change does not reach it from here.
std::atomic<LAVPropertyPageCallback> g_pageCallback{nullptr};

// A text from a getter: kept only when the getter gave one.
template <class Getter>
void ReadText(Getter getter, CStringW& field) {
  // The getter allocates the text with the COM allocator and the caller frees it. The field makes
  // its own copy first, and keeps its old value when the getter fails or gives null.
  LPWSTR text = nullptr;
  if (SUCCEEDED(getter(&text)) && text) field = text;
  if (text) CoTaskMemFree(text);
}

// One profile entry of a record: read into its member (the member's value
// is the default) or written from it. Integers of every kind are stored as int.
struct ProfileReader {
  template <class T>
  void operator()(LPCWSTR section, LPCWSTR key, T& field) const {
    // A missing key leaves the member as it was. DWORD members pass through int and back without
    // loss: 0xFFFFFFFF is handled as -1 and returns as 0xFFFFFFFF.
    field = static_cast<T>(AppGetProfileInt(section, key, static_cast<int>(field)));
  }
  // Being a non-template, this overload wins over the template for CStringW members, which could
  // not be cast to int.
  void operator()(LPCWSTR section, LPCWSTR key, CStringW& field) const {
    field = AppGetProfileString(section, key, field);
  }
};
struct ProfileWriter {
  template <class T>
  void operator()(LPCWSTR section, LPCWSTR key, const T& field) const {
    // BOOL, DWORD and int members all end up as one int entry, matching the cast back in
    // ProfileReader.
    AppWriteProfileInt(section, key, static_cast<int>(field));
  }
  void operator()(LPCWSTR section, LPCWSTR key, const CStringW& field) const {
    AppWriteProfileString(section, key, field);
  }
};

// Builds a key such as Bitstreaming_ac3. The result is a temporary that lives until the end of the
// full expression, long enough for the visitor call it is passed to.
CStringW Prefixed(LPCWSTR prefix, LPCWSTR name) {
  CStringW key(prefix);
  key += name;
  return key;
}

// The profile entries of each record, in the order they are stored: the one
// list both reading and writing go through.
template <class Settings, class Visit>
void SplitterEntries(Settings& s, Visit&& v) {
  // Settings is deduced as const when writing and non-const when reading, which lets one list
  // serve both visitors. Renaming a key here orphans the value users have stored under the old
  // one.
  const LPCWSTR sec = kSplitterSection;
  v(sec, L"TrayIcon", s.trayIcon);
  v(sec, L"prefAudioLangs", s.prefAudioLangs);
  v(sec, L"prefSubLangs", s.prefSubLangs);
  v(sec, L"subtitleAdvanced", s.subtitleAdvanced);
  v(sec, L"subtitleMode", s.subtitleMode);
  v(sec, L"PGSForcedStream", s.pgsForcedStream);
  v(sec, L"PGSOnlyForced", s.pgsOnlyForced);
  v(sec, L"vc1TimestampMode", s.vc1TimestampMode);
  v(sec, L"substreams", s.substreams);
  v(sec, L"MatroskaExternalSegments", s.matroskaExternalSegments);
  v(sec, L"StreamSwitchReselectSubs", s.streamSwitchReselectSubs);
  v(sec, L"StreamSwitchRemoveAudio", s.streamSwitchRemoveAudio);
  v(sec, L"PreferHighQualityAudio", s.preferHighQualityAudio);
  v(sec, L"ImpairedAudio", s.impairedAudio);
  // Holds the memory limit; the packet limit has the next key.
  v(sec, L"QueueMaxSize", s.queueMaxSize);
  v(sec, L"QueueMaxPackets", s.queueMaxPackets);
  v(sec, L"NetworkAnalysisDuration", s.networkAnalysisDuration);
}

template <class Settings, class Visit>
void VideoEntries(Settings& s, Visit&& v) {
  const LPCWSTR sec = kVideoSection;
  v(sec, L"TrayIcon", s.trayIcon);
  v(sec, L"StreamAR", s.streamAR);
  v(sec, L"NumThreads", s.numThreads);
  v(sec, L"DeintFieldOrder", s.deintFieldOrder);
  v(sec, L"DeintMode", s.deintMode);
  v(sec, L"RGBRange", s.rgbRange);
  v(sec, L"SWDeintMode", s.swDeintMode);
  v(sec, L"SWDeintOutput", s.swDeintOutput);
  v(sec, L"DitherMode", s.ditherMode);
  // These go to a section of their own, one key per format, so pixelFormats[5] is stored as p010.
  for (int i = 0; i < LAVVideoSettings::kPixelFormats; ++i)
    v(kVideoFormatSection, kPixelFormatKeys[i], s.pixelFormats[i]);
  v(kVideoHwSection, L"HWAccel", s.hwAccel);
  // Goes by k.codec, not by position in the table: mpeg2 is the third row but belongs to
  // hwCodecs[3].
  for (const HwCodecKey& k : kHwCodecKeys) v(kVideoHwSection, k.key, s.hwCodecs[k.codec]);
  v(kVideoHwSection, L"HWResFlags", s.hwResFlags);
  v(kVideoHwSection, L"HWDeintMode", s.hwDeintMode);
  v(kVideoHwSection, L"HWDeintOutput", s.hwDeintOutput);
  v(kVideoHwSection, L"HWAccelDeviceDXVA2", s.hwDeviceDxva2);
  // Each device index is stored with its Desc value, and the two are given back to the filter in
  // one call.
  v(kVideoHwSection, L"HWAccelDeviceDXVA2Desc", s.hwDeviceDxva2Desc);
  v(kVideoHwSection, L"HWAccelDeviceD3D11", s.hwDeviceD3D11);
  v(kVideoHwSection, L"HWAccelDeviceD3D11Desc", s.hwDeviceD3D11Desc);
  // The key's name differs from the member's; it is the entry under which hwDeintHQ is stored.
  v(kVideoHwSection, L"HWAccelCUVIDXVA", s.hwDeintHQ);
}

template <class Settings, class Visit>
void AudioEntries(Settings& s, Visit&& v) {
  const LPCWSTR sec = kAudioSection;
  v(sec, L"TrayIcon", s.trayIcon);
  v(sec, L"DRCEnabled", s.drcEnabled);
  v(sec, L"DRCLevel", s.drcLevel);
  v(sec, L"DTSHDFraming", s.dtsHdFraming);
  v(sec, L"BitstreamingFallback", s.bitstreamingFallback);
  v(sec, L"AutoAVSync", s.autoAVSync);
  v(sec, L"ExpandMono", s.expandMono);
  v(sec, L"Expand61", s.expand61);
  v(sec, L"OutputStandardLayout", s.outputStandardLayout);
  v(sec, L"Output51Legacy", s.output51Legacy);
  v(sec, L"Mixing", s.mixing);
  v(sec, L"MixingLayout", s.mixingLayout);
  v(sec, L"MixingFlags", s.mixingFlags);
  v(sec, L"MixingMode", s.mixingMode);
  v(sec, L"MixingCenterLevel", s.mixingCenterLevel);
  v(sec, L"MixingSurroundLevel", s.mixingSurroundLevel);
  v(sec, L"MixingLFELevel", s.mixingLFELevel);
  v(sec, L"AudioDelayEnabled", s.audioDelayEnabled);
  v(sec, L"AudioDelay", s.audioDelay);
  // Index 4 gives Bitstreaming_dtshd. The name table and the member array are both sized by
  // kBitstreamCodecs, so the loop stays inside both.
  for (int i = 0; i < LAVAudioSettings::kBitstreamCodecs; ++i)
    v(sec, Prefixed(L"Bitstreaming_", kBitstreamNames[i]), s.bitstreaming[i]);
  for (int i = 0; i < LAVAudioSettings::kSampleFormats; ++i)
    v(sec, Prefixed(L"SampleFormat_", kSampleFormatNames[i]), s.sampleFormats[i]);
  v(sec, L"SampleConvertDither", s.sampleConvertDither);
}

}  // namespace

// Affects only records applied afterwards. Null is accepted and is passed on to the filters as it
// is.
void SetLavPropertyPageCallback(LAVPropertyPageCallback callback) { g_pageCallback.store(callback); }

// ---------------------------------------------------------------- splitter

bool LAVSplitterSettings::ReadFromFilter(ILAVFSettings* s) {
  // With no filter the record is left untouched, so its defaults or earlier values still stand.
  if (!s) return false;
  trayIcon = s->GetTrayIcon();
  // The three texts keep their old value if their getter fails, unlike the plain values below,
  // which are overwritten in any case.
  ReadText([s](LPWSTR* p) { return s->GetPreferredLanguages(p); }, prefAudioLangs);
  ReadText([s](LPWSTR* p) { return s->GetPreferredSubtitleLanguages(p); }, prefSubLangs);
  ReadText([s](LPWSTR* p) { return s->GetAdvancedSubtitleConfig(p); }, subtitleAdvanced);
  subtitleMode = s->GetSubtitleMode();
  pgsForcedStream = s->GetPGSForcedStream();
  pgsOnlyForced = s->GetPGSOnlyForced();
  vc1TimestampMode = s->GetVC1TimestampMode();
  substreams = s->GetSubstreamsEnabled();
  matroskaExternalSegments = s->GetLoadMatroskaExternalSegments();
  streamSwitchReselectSubs = s->GetStreamSwitchReselectSubtitles();
  streamSwitchRemoveAudio = s->GetStreamSwitchRemoveAudio();
  preferHighQualityAudio = s->GetPreferHighQualityAudioStreams();
  impairedAudio = s->GetUseAudioForHearingVisuallyImpaired();
  // The names cross over here: GetMaxQueueMemSize fills queueMaxSize, while GetMaxQueueSize fills
  // queueMaxPackets. ApplyToFilter pairs them the same way.
  queueMaxSize = s->GetMaxQueueMemSize();
  queueMaxPackets = s->GetMaxQueueSize();
  networkAnalysisDuration = s->GetNetworkStreamAnalysisDuration();
  return true;
}

// Call after ReadFromFilter: a key absent from the profile then keeps the filter's own value
// rather than the zero the record starts with.
void LAVSplitterSettings::ReadFromProfile() { SplitterEntries(*this, ProfileReader()); }

void LAVSplitterSettings::WriteToProfile() const { SplitterEntries(*this, ProfileWriter()); }

bool LAVSplitterSettings::ApplyToFilter(ILAVFSettings* s) const {
  // True means that a filter was there to receive the settings; the results of the individual
  // setters are not looked at.
  if (!s) return false;
  s->SetTrayIcon(trayIcon);
  s->SetPreferredLanguages(prefAudioLangs);
  s->SetPreferredSubtitleLanguages(prefSubLangs);
  s->SetAdvancedSubtitleConfig(subtitleAdvanced);
  // Modes are kept as plain int so the profile visitors can handle them, and become the filter's
  // enum type only here.
  s->SetSubtitleMode(static_cast<LAVSubtitleMode>(subtitleMode));
  s->SetPGSForcedStream(pgsForcedStream);
  s->SetPGSOnlyForced(pgsOnlyForced);
  s->SetVC1TimestampMode(vc1TimestampMode);
  s->SetSubstreamsEnabled(substreams);
  s->SetLoadMatroskaExternalSegments(matroskaExternalSegments);
  s->SetStreamSwitchReselectSubtitles(streamSwitchReselectSubs);
  s->SetStreamSwitchRemoveAudio(streamSwitchRemoveAudio);
  s->SetPreferHighQualityAudioStreams(preferHighQualityAudio);
  s->SetUseAudioForHearingVisuallyImpaired(impairedAudio);
  // Same pairing as in ReadFromFilter: memory limit first, then packet limit.
  s->SetMaxQueueMemSize(queueMaxSize);
  s->SetMaxQueueSize(queueMaxPackets);
  s->SetNetworkStreamAnalysisDuration(networkAnalysisDuration);
  // Queries the filter for the host interface. The pointer is null when the filter lacks it, and
  // then only the callback is skipped; the reference is released on return.
  ATL::CComQIPtr<ILAVSplitterHostCallback> host = s;
  if (host) host->SetPropertyPageCallback(g_pageCallback.load());
  return true;
}

// ----------------------------------------------------------- video decoder

bool LAVVideoSettings::ReadFromFilter(ILAVVideoSettings* s) {
  if (!s) return false;
  trayIcon = s->GetTrayIcon();
  streamAR = s->GetStreamAR();
  numThreads = s->GetNumThreads();
  deintFieldOrder = s->GetDeintFieldOrder();
  deintMode = s->GetDeinterlacingMode();
  rgbRange = s->GetRGBOutputRange();
  swDeintMode = s->GetSWDeintMode();
  swDeintOutput = s->GetSWDeintOutput();
  ditherMode = s->GetDitherMode();
  // The loop index is used as the enum value, so kPixelFormats and the key table must follow the
  // enum's numbering from 0.
  for (int i = 0; i < kPixelFormats; ++i) pixelFormats[i] = s->GetPixelFormat(static_cast<LAVOutPixFmts>(i));
  hwAccel = s->GetHWAccel();
  // Reads all ten flags, including 2 and 5, which have no profile key.
  for (int i = 0; i < kHwCodecs; ++i) hwCodecs[i] = s->GetHWAccelCodec(static_cast<LAVHWCodec>(i));
  hwResFlags = s->GetHWAccelResolutionFlags();
  hwDeintMode = s->GetHWAccelDeintMode();
  hwDeintOutput = s->GetHWAccelDeintOutput();
  // One call yields two values: the index is returned and the Desc value is written through the
  // pointer.
  hwDeviceDxva2 = s->GetHWAccelDeviceIndex(static_cast<LAVHWAccel>(kHwAccelDxva2), &hwDeviceDxva2Desc);
  hwDeviceD3D11 = s->GetHWAccelDeviceIndex(static_cast<LAVHWAccel>(kHwAccelD3D11), &hwDeviceD3D11Desc);
  hwDeintHQ = s->GetHWAccelDeintHQ();
  return true;
}

void LAVVideoSettings::ReadFromProfile() {
  // Also reads the HWAccel entry, which the assignment below then discards along with anything
  // ReadFromFilter had put there.
  VideoEntries(*this, ProfileReader());
  // Hardware acceleration stays off whatever is stored.
  hwAccel = 0;
}

// Writes hwAccel as the record holds it: 0 after ReadFromProfile, but the filter's own value after
// ReadFromFilter alone.
void LAVVideoSettings::WriteToProfile() const { VideoEntries(*this, ProfileWriter()); }

bool LAVVideoSettings::ApplyToFilter(ILAVVideoSettings* s, DWORD gpuDevice) const {
  if (!s) return false;
  s->SetTrayIcon(trayIcon);
  s->SetStreamAR(streamAR);
  s->SetNumThreads(numThreads);
  s->SetDeintFieldOrder(static_cast<LAVDeintFieldOrder>(deintFieldOrder));
  s->SetDeinterlacingMode(static_cast<LAVDeintMode>(deintMode));
  s->SetRGBOutputRange(rgbRange);
  s->SetSWDeintMode(static_cast<LAVSWDeintModes>(swDeintMode));
  s->SetSWDeintOutput(static_cast<LAVDeintOutput>(swDeintOutput));
  s->SetDitherMode(static_cast<LAVDitherMode>(ditherMode));
  for (int i = 0; i < kPixelFormats; ++i) s->SetPixelFormat(static_cast<LAVOutPixFmts>(i), pixelFormats[i]);
  // A literal 0 rather than hwAccel, because a record filled only by ReadFromFilter may hold
  // another value. The remaining hardware settings are still passed on.
  s->SetHWAccel(static_cast<LAVHWAccel>(0));
  for (int i = 0; i < kHwCodecs; ++i) s->SetHWAccelCodec(static_cast<LAVHWCodec>(i), hwCodecs[i]);
  s->SetHWAccelResolutionFlags(hwResFlags);
  s->SetHWAccelDeintMode(static_cast<LAVDeintMode>(hwDeintMode));
  s->SetHWAccelDeintOutput(static_cast<LAVDeintOutput>(hwDeintOutput));
  s->SetHWAccelDeviceIndex(static_cast<LAVHWAccel>(kHwAccelDxva2), hwDeviceDxva2, hwDeviceDxva2Desc);
  s->SetHWAccelDeviceIndex(static_cast<LAVHWAccel>(kHwAccelD3D11), hwDeviceD3D11, hwDeviceD3D11Desc);
  s->SetHWAccelDeintHQ(hwDeintHQ);
  // The record has no member for these, so no stored setting can turn them off.
  for (int codec : kForcedVideoCodecs) s->SetFormatConfiguration(static_cast<LAVVideoCodec>(codec), TRUE);
  ATL::CComQIPtr<ILAVVideoHostCallback> host = s;
  if (host) host->SetPropertyPageCallback(g_pageCallback.load());
  // Compared with the marker rather than with zero, so device 0 can be chosen. Without a choice
  // the filter's device index is not touched.
  if (gpuDevice != kLavNoGpuDevice) s->SetGPUDeviceIndex(gpuDevice);
  return true;
}

// ----------------------------------------------------------- audio decoder

bool LAVAudioSettings::ReadFromFilter(ILAVAudioSettings* s) {
  if (!s) return false;
  trayIcon = s->GetTrayIcon();
  // Fills the switch and the level together, just as SetDRC takes them.
  s->GetDRC(&drcEnabled, &drcLevel);
  dtsHdFraming = s->GetDTSHDFraming();
  bitstreamingFallback = s->GetBitstreamingFallback();
  autoAVSync = s->GetAutoAVSync();
  expandMono = s->GetExpandMono();
  expand61 = s->GetExpand61();
  outputStandardLayout = s->GetOutputStandardLayout();
  output51Legacy = s->GetOutput51LegacyLayout();
  mixing = s->GetMixingEnabled();
  mixingLayout = s->GetMixingLayout();
  mixingFlags = s->GetMixingFlags();
  mixingMode = s->GetMixingMode();
  // Order is centre, surround, LFE. All three are DWORD, so the compiler would not notice a swap;
  // SetMixingLevels below uses the same order.
  s->GetMixingLevels(&mixingCenterLevel, &mixingSurroundLevel, &mixingLFELevel);
  s->GetAudioDelay(&audioDelayEnabled, &audioDelay);
  for (int i = 0; i < kBitstreamCodecs; ++i) bitstreaming[i] = s->GetBitstreamConfig(static_cast<LAVBitstreamCodec>(i));
  for (int i = 0; i < kSampleFormats; ++i) sampleFormats[i] = s->GetSampleFormat(static_cast<LAVAudioSampleFormat>(i));
  sampleConvertDither = s->GetSampleConvertDithering();
  return true;
}

// As with the other records, the values already held serve as defaults for missing keys.
void LAVAudioSettings::ReadFromProfile() { AudioEntries(*this, ProfileReader()); }

void LAVAudioSettings::WriteToProfile() const { AudioEntries(*this, ProfileWriter()); }

bool LAVAudioSettings::ApplyToFilter(ILAVAudioSettings* s) const {
  // The result follows the same rule as for the splitter: false only when there is no filter.
  if (!s) return false;
  s->SetTrayIcon(trayIcon);
  s->SetDRC(drcEnabled, drcLevel);
  s->SetDTSHDFraming(dtsHdFraming);
  s->SetBitstreamingFallback(bitstreamingFallback);
  s->SetAutoAVSync(autoAVSync);
  s->SetExpandMono(expandMono);
  s->SetExpand61(expand61);
  s->SetOutputStandardLayout(outputStandardLayout);
  s->SetOutput51LegacyLayout(output51Legacy);
  s->SetMixingEnabled(mixing);
  s->SetMixingLayout(mixingLayout);
  s->SetMixingFlags(mixingFlags);
  s->SetMixingMode(static_cast<LAVAudioMixingMode>(mixingMode));
  s->SetMixingLevels(mixingCenterLevel, mixingSurroundLevel, mixingLFELevel);
  // BOOL is an int, so swapping these two arguments would compile; the switch comes first.
  s->SetAudioDelay(audioDelayEnabled, audioDelay);
  for (int i = 0; i < kBitstreamCodecs; ++i) s->SetBitstreamConfig(static_cast<LAVBitstreamCodec>(i), bitstreaming[i]);
  // Covers each format the record holds, by the same numbering as the key names.
  for (int i = 0; i < kSampleFormats; ++i) s->SetSampleFormat(static_cast<LAVAudioSampleFormat>(i), sampleFormats[i]);
  s->SetSampleConvertDithering(sampleConvertDither);
  // Enabled on every apply, whatever the filter was set to before.
  for (int codec : kForcedAudioCodecs) s->SetFormatConfiguration(static_cast<LAVAudioCodec>(codec), TRUE);
  ATL::CComQIPtr<ILAVAudioHostCallback> host = s;
  if (host) host->SetPropertyPageCallback(g_pageCallback.load());
  return true;
}
