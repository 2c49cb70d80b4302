#include "graph/LavSettings.h"

#include <atomic>

#include "app/AppProfile.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"

namespace {

constexpr wchar_t kSplitterSection[] = L"Internal Filters\\LAVSplitter";
constexpr wchar_t kVideoSection[] = L"Internal Filters\\LAVVideo";
constexpr wchar_t kVideoFormatSection[] = L"Internal Filters\\LAVVideo\\OutputFormat";
constexpr wchar_t kVideoHwSection[] = L"Internal Filters\\LAVVideo\\HWAccel";
constexpr wchar_t kAudioSection[] = L"Internal Filters\\LAVAudio";

constexpr const wchar_t* kPixelFormatKeys[LAVVideoSettings::kPixelFormats] = {
    L"yv12", L"nv12", L"yuy2", L"uyvy", L"ayuv", L"p010", L"p210", L"y410", L"p016",
    L"p216", L"y416", L"rgb32", L"rgb24", L"v210", L"v410", L"yv16", L"yv24", L"rgb48"};

// Hardware codec flags with a key of their own; 2 and 5 have none.
struct HwCodecKey {
  int codec;
  const wchar_t* key;
};
constexpr HwCodecKey kHwCodecKeys[] = {{0, L"h264"}, {1, L"vc1"}, {3, L"mpeg2"}, {4, L"mpeg4"},
                                       {6, L"hevc"}, {7, L"vp9"}, {8, L"h264mvc"}, {9, L"av1"}};

constexpr const wchar_t* kBitstreamNames[LAVAudioSettings::kBitstreamCodecs] = {L"ac3", L"eac3", L"truehd", L"dts",
                                                                                  L"dtshd"};
constexpr const wchar_t* kSampleFormatNames[LAVAudioSettings::kSampleFormats] = {L"s16", L"s24", L"s32", L"u8",
                                                                                  L"fp32"};

// Codec entries the player always enables in the decoders it makes.
constexpr int kForcedVideoCodecs[] = {24, 45, 27, 29};
constexpr int kForcedAudioCodecs[] = {13, 14, 17};

// Device-index kinds of the two hardware acceleration APIs stored.
constexpr int kHwAccelDxva2 = 3;
constexpr int kHwAccelD3D11 = 5;

std::atomic<LAVPropertyPageCallback> g_pageCallback{nullptr};

// A text from a getter: kept only when the getter gave one.
template <class Getter>
void ReadText(Getter getter, CStringW& field) {
  LPWSTR text = nullptr;
  if (SUCCEEDED(getter(&text)) && text) field = text;
  if (text) CoTaskMemFree(text);
}

// Profile integers of every kind of field, with the field's value as default.
template <class T>
void ReadInt(LPCWSTR section, LPCWSTR key, T& field) {
  field = static_cast<T>(AppGetProfileInt(section, key, static_cast<int>(field)));
}
template <class T>
void WriteInt(LPCWSTR section, LPCWSTR key, T value) {
  AppWriteProfileInt(section, key, static_cast<int>(value));
}
void ReadText(LPCWSTR section, LPCWSTR key, CStringW& field) { field = AppGetProfileString(section, key, field); }

CStringW Prefixed(LPCWSTR prefix, LPCWSTR name) {
  CStringW key(prefix);
  key += name;
  return key;
}

}  // namespace

void SetLavPropertyPageCallback(LAVPropertyPageCallback callback) { g_pageCallback.store(callback); }

// ---------------------------------------------------------------- splitter

bool LAVSplitterSettings::ReadFromFilter(ILAVFSettings* s) {
  if (!s) return false;
  trayIcon = s->GetTrayIcon();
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
  queueMaxSize = s->GetMaxQueueMemSize();
  queueMaxPackets = s->GetMaxQueueSize();
  networkAnalysisDuration = s->GetNetworkStreamAnalysisDuration();
  return true;
}

void LAVSplitterSettings::ReadFromProfile() {
  const LPCWSTR sec = kSplitterSection;
  ReadInt(sec, L"TrayIcon", trayIcon);
  ReadText(sec, L"prefAudioLangs", prefAudioLangs);
  ReadText(sec, L"prefSubLangs", prefSubLangs);
  ReadText(sec, L"subtitleAdvanced", subtitleAdvanced);
  ReadInt(sec, L"subtitleMode", subtitleMode);
  ReadInt(sec, L"PGSForcedStream", pgsForcedStream);
  ReadInt(sec, L"PGSOnlyForced", pgsOnlyForced);
  ReadInt(sec, L"vc1TimestampMode", vc1TimestampMode);
  ReadInt(sec, L"substreams", substreams);
  ReadInt(sec, L"MatroskaExternalSegments", matroskaExternalSegments);
  ReadInt(sec, L"StreamSwitchReselectSubs", streamSwitchReselectSubs);
  ReadInt(sec, L"StreamSwitchRemoveAudio", streamSwitchRemoveAudio);
  ReadInt(sec, L"PreferHighQualityAudio", preferHighQualityAudio);
  ReadInt(sec, L"ImpairedAudio", impairedAudio);
  ReadInt(sec, L"QueueMaxSize", queueMaxSize);
  ReadInt(sec, L"QueueMaxPackets", queueMaxPackets);
  ReadInt(sec, L"NetworkAnalysisDuration", networkAnalysisDuration);
}

void LAVSplitterSettings::WriteToProfile() const {
  const LPCWSTR sec = kSplitterSection;
  WriteInt(sec, L"TrayIcon", trayIcon);
  AppWriteProfileString(sec, L"prefAudioLangs", prefAudioLangs);
  AppWriteProfileString(sec, L"prefSubLangs", prefSubLangs);
  AppWriteProfileString(sec, L"subtitleAdvanced", subtitleAdvanced);
  WriteInt(sec, L"subtitleMode", subtitleMode);
  WriteInt(sec, L"PGSForcedStream", pgsForcedStream);
  WriteInt(sec, L"PGSOnlyForced", pgsOnlyForced);
  WriteInt(sec, L"vc1TimestampMode", vc1TimestampMode);
  WriteInt(sec, L"substreams", substreams);
  WriteInt(sec, L"MatroskaExternalSegments", matroskaExternalSegments);
  WriteInt(sec, L"StreamSwitchReselectSubs", streamSwitchReselectSubs);
  WriteInt(sec, L"StreamSwitchRemoveAudio", streamSwitchRemoveAudio);
  WriteInt(sec, L"PreferHighQualityAudio", preferHighQualityAudio);
  WriteInt(sec, L"ImpairedAudio", impairedAudio);
  WriteInt(sec, L"QueueMaxSize", queueMaxSize);
  WriteInt(sec, L"QueueMaxPackets", queueMaxPackets);
  WriteInt(sec, L"NetworkAnalysisDuration", networkAnalysisDuration);
}

bool LAVSplitterSettings::ApplyToFilter(ILAVFSettings* s) const {
  if (!s) return false;
  s->SetTrayIcon(trayIcon);
  s->SetPreferredLanguages(prefAudioLangs);
  s->SetPreferredSubtitleLanguages(prefSubLangs);
  s->SetAdvancedSubtitleConfig(subtitleAdvanced);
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
  s->SetMaxQueueMemSize(queueMaxSize);
  s->SetMaxQueueSize(queueMaxPackets);
  s->SetNetworkStreamAnalysisDuration(networkAnalysisDuration);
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
  for (int i = 0; i < kPixelFormats; ++i) pixelFormats[i] = s->GetPixelFormat(static_cast<LAVOutPixFmts>(i));
  hwAccel = s->GetHWAccel();
  for (int i = 0; i < kHwCodecs; ++i) hwCodecs[i] = s->GetHWAccelCodec(static_cast<LAVHWCodec>(i));
  hwResFlags = s->GetHWAccelResolutionFlags();
  hwDeintMode = s->GetHWAccelDeintMode();
  hwDeintOutput = s->GetHWAccelDeintOutput();
  hwDeviceDxva2 = s->GetHWAccelDeviceIndex(static_cast<LAVHWAccel>(kHwAccelDxva2), &hwDeviceDxva2Desc);
  hwDeviceD3D11 = s->GetHWAccelDeviceIndex(static_cast<LAVHWAccel>(kHwAccelD3D11), &hwDeviceD3D11Desc);
  hwDeintHQ = s->GetHWAccelDeintHQ();
  return true;
}

void LAVVideoSettings::ReadFromProfile() {
  const LPCWSTR sec = kVideoSection;
  ReadInt(sec, L"TrayIcon", trayIcon);
  ReadInt(sec, L"StreamAR", streamAR);
  ReadInt(sec, L"NumThreads", numThreads);
  ReadInt(sec, L"DeintFieldOrder", deintFieldOrder);
  ReadInt(sec, L"DeintMode", deintMode);
  ReadInt(sec, L"RGBRange", rgbRange);
  ReadInt(sec, L"SWDeintMode", swDeintMode);
  ReadInt(sec, L"SWDeintOutput", swDeintOutput);
  ReadInt(sec, L"DitherMode", ditherMode);
  for (int i = 0; i < kPixelFormats; ++i) ReadInt(kVideoFormatSection, kPixelFormatKeys[i], pixelFormats[i]);
  // Hardware acceleration stays off whatever is stored.
  hwAccel = 0;
  for (const HwCodecKey& k : kHwCodecKeys) ReadInt(kVideoHwSection, k.key, hwCodecs[k.codec]);
  ReadInt(kVideoHwSection, L"HWResFlags", hwResFlags);
  ReadInt(kVideoHwSection, L"HWDeintMode", hwDeintMode);
  ReadInt(kVideoHwSection, L"HWDeintOutput", hwDeintOutput);
  ReadInt(kVideoHwSection, L"HWAccelDeviceDXVA2", hwDeviceDxva2);
  ReadInt(kVideoHwSection, L"HWAccelDeviceDXVA2Desc", hwDeviceDxva2Desc);
  ReadInt(kVideoHwSection, L"HWAccelDeviceD3D11", hwDeviceD3D11);
  ReadInt(kVideoHwSection, L"HWAccelDeviceD3D11Desc", hwDeviceD3D11Desc);
  ReadInt(kVideoHwSection, L"HWAccelCUVIDXVA", hwDeintHQ);
}

void LAVVideoSettings::WriteToProfile() const {
  const LPCWSTR sec = kVideoSection;
  WriteInt(sec, L"TrayIcon", trayIcon);
  WriteInt(sec, L"StreamAR", streamAR);
  WriteInt(sec, L"NumThreads", numThreads);
  WriteInt(sec, L"DeintFieldOrder", deintFieldOrder);
  WriteInt(sec, L"DeintMode", deintMode);
  WriteInt(sec, L"RGBRange", rgbRange);
  WriteInt(sec, L"SWDeintMode", swDeintMode);
  WriteInt(sec, L"SWDeintOutput", swDeintOutput);
  WriteInt(sec, L"DitherMode", ditherMode);
  for (int i = 0; i < kPixelFormats; ++i) WriteInt(kVideoFormatSection, kPixelFormatKeys[i], pixelFormats[i]);
  WriteInt(kVideoHwSection, L"HWAccel", hwAccel);
  for (const HwCodecKey& k : kHwCodecKeys) WriteInt(kVideoHwSection, k.key, hwCodecs[k.codec]);
  WriteInt(kVideoHwSection, L"HWResFlags", hwResFlags);
  WriteInt(kVideoHwSection, L"HWDeintMode", hwDeintMode);
  WriteInt(kVideoHwSection, L"HWDeintOutput", hwDeintOutput);
  WriteInt(kVideoHwSection, L"HWAccelDeviceDXVA2", hwDeviceDxva2);
  WriteInt(kVideoHwSection, L"HWAccelDeviceDXVA2Desc", hwDeviceDxva2Desc);
  WriteInt(kVideoHwSection, L"HWAccelDeviceD3D11", hwDeviceD3D11);
  WriteInt(kVideoHwSection, L"HWAccelDeviceD3D11Desc", hwDeviceD3D11Desc);
  WriteInt(kVideoHwSection, L"HWAccelCUVIDXVA", hwDeintHQ);
}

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
  s->SetHWAccel(static_cast<LAVHWAccel>(0));
  for (int i = 0; i < kHwCodecs; ++i) s->SetHWAccelCodec(static_cast<LAVHWCodec>(i), hwCodecs[i]);
  s->SetHWAccelResolutionFlags(hwResFlags);
  s->SetHWAccelDeintMode(static_cast<LAVDeintMode>(hwDeintMode));
  s->SetHWAccelDeintOutput(static_cast<LAVDeintOutput>(hwDeintOutput));
  s->SetHWAccelDeviceIndex(static_cast<LAVHWAccel>(kHwAccelDxva2), hwDeviceDxva2, hwDeviceDxva2Desc);
  s->SetHWAccelDeviceIndex(static_cast<LAVHWAccel>(kHwAccelD3D11), hwDeviceD3D11, hwDeviceD3D11Desc);
  s->SetHWAccelDeintHQ(hwDeintHQ);
  for (int codec : kForcedVideoCodecs) s->SetFormatConfiguration(static_cast<LAVVideoCodec>(codec), TRUE);
  ATL::CComQIPtr<ILAVVideoHostCallback> host = s;
  if (host) host->SetPropertyPageCallback(g_pageCallback.load());
  if (gpuDevice != kLavNoGpuDevice) s->SetGPUDeviceIndex(gpuDevice);
  return true;
}

// ----------------------------------------------------------- audio decoder

bool LAVAudioSettings::ReadFromFilter(ILAVAudioSettings* s) {
  if (!s) return false;
  trayIcon = s->GetTrayIcon();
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
  s->GetMixingLevels(&mixingCenterLevel, &mixingSurroundLevel, &mixingLFELevel);
  s->GetAudioDelay(&audioDelayEnabled, &audioDelay);
  for (int i = 0; i < kBitstreamCodecs; ++i) bitstreaming[i] = s->GetBitstreamConfig(static_cast<LAVBitstreamCodec>(i));
  for (int i = 0; i < kSampleFormats; ++i) sampleFormats[i] = s->GetSampleFormat(static_cast<LAVAudioSampleFormat>(i));
  sampleConvertDither = s->GetSampleConvertDithering();
  return true;
}

void LAVAudioSettings::ReadFromProfile() {
  const LPCWSTR sec = kAudioSection;
  ReadInt(sec, L"TrayIcon", trayIcon);
  ReadInt(sec, L"DRCEnabled", drcEnabled);
  ReadInt(sec, L"DRCLevel", drcLevel);
  ReadInt(sec, L"DTSHDFraming", dtsHdFraming);
  ReadInt(sec, L"BitstreamingFallback", bitstreamingFallback);
  ReadInt(sec, L"AutoAVSync", autoAVSync);
  ReadInt(sec, L"ExpandMono", expandMono);
  ReadInt(sec, L"Expand61", expand61);
  ReadInt(sec, L"OutputStandardLayout", outputStandardLayout);
  ReadInt(sec, L"Output51Legacy", output51Legacy);
  ReadInt(sec, L"Mixing", mixing);
  ReadInt(sec, L"MixingLayout", mixingLayout);
  ReadInt(sec, L"MixingFlags", mixingFlags);
  ReadInt(sec, L"MixingMode", mixingMode);
  ReadInt(sec, L"MixingCenterLevel", mixingCenterLevel);
  ReadInt(sec, L"MixingSurroundLevel", mixingSurroundLevel);
  ReadInt(sec, L"MixingLFELevel", mixingLFELevel);
  ReadInt(sec, L"AudioDelayEnabled", audioDelayEnabled);
  ReadInt(sec, L"AudioDelay", audioDelay);
  for (int i = 0; i < kBitstreamCodecs; ++i) ReadInt(sec, Prefixed(L"Bitstreaming_", kBitstreamNames[i]), bitstreaming[i]);
  for (int i = 0; i < kSampleFormats; ++i) ReadInt(sec, Prefixed(L"SampleFormat_", kSampleFormatNames[i]), sampleFormats[i]);
  ReadInt(sec, L"SampleConvertDither", sampleConvertDither);
}

void LAVAudioSettings::WriteToProfile() const {
  const LPCWSTR sec = kAudioSection;
  WriteInt(sec, L"TrayIcon", trayIcon);
  WriteInt(sec, L"DRCEnabled", drcEnabled);
  WriteInt(sec, L"DRCLevel", drcLevel);
  WriteInt(sec, L"DTSHDFraming", dtsHdFraming);
  WriteInt(sec, L"BitstreamingFallback", bitstreamingFallback);
  WriteInt(sec, L"AutoAVSync", autoAVSync);
  WriteInt(sec, L"ExpandMono", expandMono);
  WriteInt(sec, L"Expand61", expand61);
  WriteInt(sec, L"OutputStandardLayout", outputStandardLayout);
  WriteInt(sec, L"Output51Legacy", output51Legacy);
  WriteInt(sec, L"Mixing", mixing);
  WriteInt(sec, L"MixingLayout", mixingLayout);
  WriteInt(sec, L"MixingFlags", mixingFlags);
  WriteInt(sec, L"MixingMode", mixingMode);
  WriteInt(sec, L"MixingCenterLevel", mixingCenterLevel);
  WriteInt(sec, L"MixingSurroundLevel", mixingSurroundLevel);
  WriteInt(sec, L"MixingLFELevel", mixingLFELevel);
  WriteInt(sec, L"AudioDelayEnabled", audioDelayEnabled);
  WriteInt(sec, L"AudioDelay", audioDelay);
  for (int i = 0; i < kBitstreamCodecs; ++i) WriteInt(sec, Prefixed(L"Bitstreaming_", kBitstreamNames[i]), bitstreaming[i]);
  for (int i = 0; i < kSampleFormats; ++i) WriteInt(sec, Prefixed(L"SampleFormat_", kSampleFormatNames[i]), sampleFormats[i]);
  WriteInt(sec, L"SampleConvertDither", sampleConvertDither);
}

bool LAVAudioSettings::ApplyToFilter(ILAVAudioSettings* s) const {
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
  s->SetAudioDelay(audioDelayEnabled, audioDelay);
  for (int i = 0; i < kBitstreamCodecs; ++i) s->SetBitstreamConfig(static_cast<LAVBitstreamCodec>(i), bitstreaming[i]);
  for (int i = 0; i < kSampleFormats; ++i) s->SetSampleFormat(static_cast<LAVAudioSampleFormat>(i), sampleFormats[i]);
  s->SetSampleConvertDithering(sampleConvertDither);
  for (int codec : kForcedAudioCodecs) s->SetFormatConfiguration(static_cast<LAVAudioCodec>(codec), TRUE);
  ATL::CComQIPtr<ILAVAudioHostCallback> host = s;
  if (host) host->SetPropertyPageCallback(g_pageCallback.load());
  return true;
}
