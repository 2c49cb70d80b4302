// The player's copies of the LAV settings: which values reach a freshly made
// filter, in which order, and what lands in the profile.
#include "graph/LavSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "platform/com/objbase.h"

namespace {

namespace fs = std::filesystem;

// A LAV filter's settings object that logs every setter and reports, for each
// getter, what a filter in run-time configuration would: a value of its own
// per name (and index), or one the test gives.
class FakeLavBase {
 public:
  // One text per setter call, in call order. The tests compare the whole list, so an extra,
  // missing or reordered call fails.
  std::vector<std::string> calls;
  // Overrides for the numeric getters, keyed by the plain name or by name#index, such as
  // "PixelFormat#5". This is the way to make a getter report 0, which Reported cannot produce.
  std::map<std::string, int> values;
  std::map<std::string, std::wstring> texts;  // text getters without an entry fail

  // Derives a repeatable value from 1 to 5 out of the name's character codes. For "HWAccel"
  // without an index the codes add up to 631, 7 * 0 adds nothing, 631 % 5 is 1, and the result is
  // 2. Index 0 adds 7 and gives 4. Two names can share a value, but neighbouring indexes of one
  // name differ.
  static int Reported(const std::string& name, int index) {
    int sum = 0;
    for (char c : name) sum += c;
    return (sum + 7 * (index + 1)) % 5 + 1;
  }
  // A negative index means the setting has no index and is looked up by its bare name. An entry in
  // values wins over the computed number.
  int Value(const std::string& name, int index) const {
    std::string key = index < 0 ? name : name + "#" + std::to_string(index);
    auto it = values.find(key);
    return it != values.end() ? it->second : Reported(name, index);
  }
  // The output is null when the getter fails. An entry holding an empty text is a success and
  // yields a string with just its terminator, which lets a test tell "empty" from "not available".
  HRESULT Text(const std::string& name, LPWSTR* out) {
    *out = nullptr;
    auto it = texts.find(name);
    if (it == texts.end()) return E_FAIL;
    // One more unit than the text has, for the terminator: "fin,swe" takes 8 wide characters. The
    // block comes from CoTaskMemAlloc because by COM convention the caller releases such a string
    // with CoTaskMemFree.
    size_t bytes = (it->second.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    memcpy(*out, it->second.c_str(), bytes);
    return S_OK;
  }
  template <class T>
  static std::string Arg(T v) {
    // Tested before the general pointer branch, since a wide string is a pointer too and would
    // otherwise be logged as "callback".
    if constexpr (std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t>) {
      std::string s;
      // Each character is cut down to a char, which is enough for the plain ASCII texts used here.
      // A null pointer and an empty text both come out as ''.
      for (const wchar_t* p = v; p && *p; ++p) s += static_cast<char>(*p);
      return "'" + s + "'";
    } else if constexpr (std::is_pointer_v<T>) {
      // An address changes from run to run, so the log notes just whether one was given.
      return v ? "callback" : "none";
    } else {
      // Enums, BOOL and DWORD go through one wide signed type, so they print as plain numbers. A
      // DWORD of 0xFFFFFFFF appears as 4294967295, not as -1.
      return std::to_string(static_cast<long long>(v));
    }
  }
  // Builds the form that Call produces for the expected lists, with commas and no spaces:
  // SetPixelFormat with 5 and 0 becomes "SetPixelFormat(5,0)". It reports S_OK, so the setters
  // that log look successful to the code under test.
  HRESULT Log(const char* name, std::initializer_list<std::string> args) {
    std::string call = std::string(name) + "(";
    bool first = true;
    for (const auto& a : args) {
      call += (first ? "" : ",") + a;
      first = false;
    }
    calls.push_back(call + ")");
    return S_OK;
  }
};

// One of LAV's settings objects with its host-callback interface.
template <class I, class Host>
class FakeLav : public I, public Host, public FakeLavBase {
 public:
  // The object has two interface bases, so each answer is cast to the matching one. IUnknown goes
  // through I, which gives one fixed identity pointer. The host interface is refused with a null
  // output when answersHost is off.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(I)) {
      *ppv = static_cast<I*>(this);
    } else if (riid == __uuidof(Host) && answersHost) {
      *ppv = static_cast<Host*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  // Fixed numbers instead of a real count: the fakes are local variables of the tests and end with
  // their scope, so Release must not delete them.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SetPropertyPageCallback(LAVPropertyPageCallback callback) override {
    return Log("SetPropertyPageCallback", {Arg(callback)});
  }
  // Logged like the other setters although no expected list contains it, so a call to it while
  // settings are read or applied makes the list comparison fail.
  STDMETHODIMP SetRuntimeConfig(BOOL a0) override { return Log("SetRuntimeConfig", {Arg(a0)}); }
  // Turned off by a test to act as a filter without the host interface; the property page callback
  // must then be missing from the log.
  bool answersHost = true;
};

// Getters take their answer from Value or Text under the method's name without "Get", and setters
// log theirs. A new pair has to use the same name in the getter and in the expected list, because
// R computes the number from that text.
class FakeSplitter : public FakeLav<ILAVFSettings, ILAVSplitterHostCallback> {
 public:
  STDMETHODIMP GetFormats(LPSTR**, UINT* n) override {
    *n = 0;
    return E_NOTIMPL;
  }
  STDMETHODIMP_(BOOL) IsFormatEnabled(LPCSTR) override { return FALSE; }
  // Refuses without logging, so a call to it does not show up in calls.
  STDMETHODIMP SetFormatEnabled(LPCSTR, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP_(BOOL) GetTrayIcon() override { return static_cast<BOOL>(Value("TrayIcon", -1)); }
  STDMETHODIMP SetTrayIcon(BOOL a0) override { return Log("SetTrayIcon", {Arg(a0)}); }
  // Fails unless the test puts "PreferredLanguages" into texts; the other two text getters work
  // the same way.
  STDMETHODIMP GetPreferredLanguages(LPWSTR* a0) override { return Text("PreferredLanguages", a0); }
  STDMETHODIMP SetPreferredLanguages(LPCWSTR a0) override { return Log("SetPreferredLanguages", {Arg(a0)}); }
  STDMETHODIMP GetPreferredSubtitleLanguages(LPWSTR* a0) override { return Text("PreferredSubtitleLanguages", a0); }
  STDMETHODIMP SetPreferredSubtitleLanguages(LPCWSTR a0) override { return Log("SetPreferredSubtitleLanguages", {Arg(a0)}); }
  STDMETHODIMP GetAdvancedSubtitleConfig(LPWSTR* a0) override { return Text("AdvancedSubtitleConfig", a0); }
  STDMETHODIMP SetAdvancedSubtitleConfig(LPCWSTR a0) override { return Log("SetAdvancedSubtitleConfig", {Arg(a0)}); }
  STDMETHODIMP_(LAVSubtitleMode) GetSubtitleMode() override { return static_cast<LAVSubtitleMode>(Value("SubtitleMode", -1)); }
  STDMETHODIMP SetSubtitleMode(LAVSubtitleMode a0) override { return Log("SetSubtitleMode", {Arg(a0)}); }
  // BOOL getters may report more than 1. This one gives 5 by default, and the raw number is
  // expected back in the setter, so squeezing it to TRUE on the way would be noticed.
  STDMETHODIMP_(BOOL) GetPGSForcedStream() override { return static_cast<BOOL>(Value("PGSForcedStream", -1)); }
  STDMETHODIMP SetPGSForcedStream(BOOL a0) override { return Log("SetPGSForcedStream", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetPGSOnlyForced() override { return static_cast<BOOL>(Value("PGSOnlyForced", -1)); }
  STDMETHODIMP SetPGSOnlyForced(BOOL a0) override { return Log("SetPGSOnlyForced", {Arg(a0)}); }
  STDMETHODIMP_(int) GetVC1TimestampMode() override { return static_cast<int>(Value("VC1TimestampMode", -1)); }
  STDMETHODIMP SetVC1TimestampMode(int a0) override { return Log("SetVC1TimestampMode", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetSubstreamsEnabled() override { return static_cast<BOOL>(Value("SubstreamsEnabled", -1)); }
  STDMETHODIMP SetSubstreamsEnabled(BOOL a0) override { return Log("SetSubstreamsEnabled", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetLoadMatroskaExternalSegments() override { return static_cast<BOOL>(Value("LoadMatroskaExternalSegments", -1)); }
  STDMETHODIMP SetLoadMatroskaExternalSegments(BOOL a0) override { return Log("SetLoadMatroskaExternalSegments", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetStreamSwitchReselectSubtitles() override { return static_cast<BOOL>(Value("StreamSwitchReselectSubtitles", -1)); }
  STDMETHODIMP SetStreamSwitchReselectSubtitles(BOOL a0) override { return Log("SetStreamSwitchReselectSubtitles", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetStreamSwitchRemoveAudio() override { return static_cast<BOOL>(Value("StreamSwitchRemoveAudio", -1)); }
  STDMETHODIMP SetStreamSwitchRemoveAudio(BOOL a0) override { return Log("SetStreamSwitchRemoveAudio", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetPreferHighQualityAudioStreams() override { return static_cast<BOOL>(Value("PreferHighQualityAudioStreams", -1)); }
  STDMETHODIMP SetPreferHighQualityAudioStreams(BOOL a0) override { return Log("SetPreferHighQualityAudioStreams", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetUseAudioForHearingVisuallyImpaired() override { return static_cast<BOOL>(Value("UseAudioForHearingVisuallyImpaired", -1)); }
  STDMETHODIMP SetUseAudioForHearingVisuallyImpaired(BOOL a0) override { return Log("SetUseAudioForHearingVisuallyImpaired", {Arg(a0)}); }
  STDMETHODIMP_(DWORD) GetMaxQueueMemSize() override { return static_cast<DWORD>(Value("MaxQueueMemSize", -1)); }
  STDMETHODIMP SetMaxQueueMemSize(DWORD a0) override { return Log("SetMaxQueueMemSize", {Arg(a0)}); }
  // Reports 3 by default while GetMaxQueueMemSize reports 5, so swapping the two queue limits
  // shows up in the log. In the profile this one is stored as QueueMaxPackets.
  STDMETHODIMP_(DWORD) GetMaxQueueSize() override { return static_cast<DWORD>(Value("MaxQueueSize", -1)); }
  STDMETHODIMP SetMaxQueueSize(DWORD a0) override { return Log("SetMaxQueueSize", {Arg(a0)}); }
  STDMETHODIMP_(DWORD) GetNetworkStreamAnalysisDuration() override { return static_cast<DWORD>(Value("NetworkStreamAnalysisDuration", -1)); }
  STDMETHODIMP SetNetworkStreamAnalysisDuration(DWORD a0) override { return Log("SetNetworkStreamAnalysisDuration", {Arg(a0)}); }
};

// Adds the settings that exist once per pixel format, codec or acceleration kind. Those getters
// pass the enum value as the index, so their numbers vary within one setting.
class FakeVideo : public FakeLav<ILAVVideoSettings, ILAVVideoHostCallback> {
 public:
  // Delivers two values at once, the index as the result and the id through a pointer that may be
  // null. Both are looked up by the acceleration kind, for example "HWAccelDeviceId#5".
  STDMETHODIMP_(DWORD) GetHWAccelDeviceIndex(LAVHWAccel kind, DWORD* id) override {
    if (id) *id = static_cast<DWORD>(Value("HWAccelDeviceId", kind));
    return static_cast<DWORD>(Value("HWAccelDeviceIndex", kind));
  }
  // Reports FALSE for every codec, so the SetFormatConfiguration calls with 1 that the tests
  // expect cannot be a copy of what the filter said.
  STDMETHODIMP_(BOOL) GetFormatConfiguration(LAVVideoCodec) override { return FALSE; }
  STDMETHODIMP_(DWORD) CheckHWAccelSupport(LAVHWAccel) override { return 0; }
  STDMETHODIMP_(DWORD) GetHWAccelNumDevices(LAVHWAccel) override { return 0; }
  STDMETHODIMP_(BOOL) GetTrayIcon() override { return static_cast<BOOL>(Value("TrayIcon", -1)); }
  STDMETHODIMP SetTrayIcon(BOOL a0) override { return Log("SetTrayIcon", {Arg(a0)}); }
  STDMETHODIMP_(DWORD) GetStreamAR() override { return static_cast<DWORD>(Value("StreamAR", -1)); }
  STDMETHODIMP SetStreamAR(DWORD a0) override { return Log("SetStreamAR", {Arg(a0)}); }
  STDMETHODIMP_(DWORD) GetNumThreads() override { return static_cast<DWORD>(Value("NumThreads", -1)); }
  STDMETHODIMP SetNumThreads(DWORD a0) override { return Log("SetNumThreads", {Arg(a0)}); }
  STDMETHODIMP_(LAVDeintFieldOrder) GetDeintFieldOrder() override { return static_cast<LAVDeintFieldOrder>(Value("DeintFieldOrder", -1)); }
  STDMETHODIMP SetDeintFieldOrder(LAVDeintFieldOrder a0) override { return Log("SetDeintFieldOrder", {Arg(a0)}); }
  STDMETHODIMP_(LAVDeintMode) GetDeinterlacingMode() override { return static_cast<LAVDeintMode>(Value("DeinterlacingMode", -1)); }
  STDMETHODIMP SetDeinterlacingMode(LAVDeintMode a0) override { return Log("SetDeinterlacingMode", {Arg(a0)}); }
  STDMETHODIMP_(DWORD) GetRGBOutputRange() override { return static_cast<DWORD>(Value("RGBOutputRange", -1)); }
  STDMETHODIMP SetRGBOutputRange(DWORD a0) override { return Log("SetRGBOutputRange", {Arg(a0)}); }
  STDMETHODIMP_(LAVSWDeintModes) GetSWDeintMode() override { return static_cast<LAVSWDeintModes>(Value("SWDeintMode", -1)); }
  STDMETHODIMP SetSWDeintMode(LAVSWDeintModes a0) override { return Log("SetSWDeintMode", {Arg(a0)}); }
  STDMETHODIMP_(LAVDeintOutput) GetSWDeintOutput() override { return static_cast<LAVDeintOutput>(Value("SWDeintOutput", -1)); }
  STDMETHODIMP SetSWDeintOutput(LAVDeintOutput a0) override { return Log("SetSWDeintOutput", {Arg(a0)}); }
  STDMETHODIMP_(LAVDitherMode) GetDitherMode() override { return static_cast<LAVDitherMode>(Value("DitherMode", -1)); }
  STDMETHODIMP SetDitherMode(LAVDitherMode a0) override { return Log("SetDitherMode", {Arg(a0)}); }
  // The format's enum value becomes the index: format 5 is looked up as "PixelFormat#5" and
  // reports 4 when the test gives no entry.
  STDMETHODIMP_(BOOL) GetPixelFormat(LAVOutPixFmts a0) override { return static_cast<BOOL>(Value("PixelFormat", static_cast<int>(a0))); }
  STDMETHODIMP SetPixelFormat(LAVOutPixFmts a0, BOOL a1) override { return Log("SetPixelFormat", {Arg(a0), Arg(a1)}); }
  STDMETHODIMP_(LAVHWAccel) GetHWAccel() override { return static_cast<LAVHWAccel>(Value("HWAccel", -1)); }
  STDMETHODIMP SetHWAccel(LAVHWAccel a0) override { return Log("SetHWAccel", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetHWAccelCodec(LAVHWCodec a0) override { return static_cast<BOOL>(Value("HWAccelCodec", static_cast<int>(a0))); }
  STDMETHODIMP SetHWAccelCodec(LAVHWCodec a0, BOOL a1) override { return Log("SetHWAccelCodec", {Arg(a0), Arg(a1)}); }
  STDMETHODIMP_(DWORD) GetHWAccelResolutionFlags() override { return static_cast<DWORD>(Value("HWAccelResolutionFlags", -1)); }
  STDMETHODIMP SetHWAccelResolutionFlags(DWORD a0) override { return Log("SetHWAccelResolutionFlags", {Arg(a0)}); }
  STDMETHODIMP_(LAVDeintMode) GetHWAccelDeintMode() override { return static_cast<LAVDeintMode>(Value("HWAccelDeintMode", -1)); }
  STDMETHODIMP SetHWAccelDeintMode(LAVDeintMode a0) override { return Log("SetHWAccelDeintMode", {Arg(a0)}); }
  STDMETHODIMP_(LAVDeintOutput) GetHWAccelDeintOutput() override { return static_cast<LAVDeintOutput>(Value("HWAccelDeintOutput", -1)); }
  STDMETHODIMP SetHWAccelDeintOutput(LAVDeintOutput a0) override { return Log("SetHWAccelDeintOutput", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetHWAccelDeintHQ() override { return static_cast<BOOL>(Value("HWAccelDeintHQ", -1)); }
  STDMETHODIMP SetHWAccelDeintHQ(BOOL a0) override { return Log("SetHWAccelDeintHQ", {Arg(a0)}); }
  // Kind, index and id are logged in this order, the same one ExpectedVideoCalls uses.
  STDMETHODIMP SetHWAccelDeviceIndex(LAVHWAccel a0, DWORD a1, DWORD a2) override { return Log("SetHWAccelDeviceIndex", {Arg(a0), Arg(a1), Arg(a2)}); }
  STDMETHODIMP SetFormatConfiguration(LAVVideoCodec a0, BOOL a1) override { return Log("SetFormatConfiguration", {Arg(a0), Arg(a1)}); }
  STDMETHODIMP SetGPUDeviceIndex(DWORD a0) override { return Log("SetGPUDeviceIndex", {Arg(a0)}); }
};

// Several audio settings travel in groups of two or three. Their getters use a separate name for
// each part, so the parts can be told apart in the log.
class FakeAudio : public FakeLav<ILAVAudioSettings, ILAVAudioHostCallback> {
 public:
  // The parts default to 1 and 2, so a straight copy logs "SetDRC(1,2)" and swapped arguments
  // would show.
  STDMETHODIMP GetDRC(BOOL* enabled, int* level) override {
    *enabled = Value("DRCEnabled", -1);
    *level = Value("DRCLevel", -1);
    return S_OK;
  }
  // The defaults are 5, 2 and 1, all different, which makes a mix-up of the three channels
  // visible.
  STDMETHODIMP GetMixingLevels(DWORD* c, DWORD* s, DWORD* l) override {
    *c = static_cast<DWORD>(Value("MixingCenter", -1));
    *s = static_cast<DWORD>(Value("MixingSurround", -1));
    *l = static_cast<DWORD>(Value("MixingLFE", -1));
    return S_OK;
  }
  STDMETHODIMP GetAudioDelay(BOOL* enabled, int* delay) override {
    *enabled = Value("AudioDelayEnabled", -1);
    *delay = Value("AudioDelay", -1);
    return S_OK;
  }
  // FALSE for every codec here too; the codecs the audio test expects to be switched on are not
  // taken from the filter.
  STDMETHODIMP_(BOOL) GetFormatConfiguration(LAVAudioCodec) override { return FALSE; }
  STDMETHODIMP_(BOOL) GetTrayIcon() override { return static_cast<BOOL>(Value("TrayIcon", -1)); }
  STDMETHODIMP SetTrayIcon(BOOL a0) override { return Log("SetTrayIcon", {Arg(a0)}); }
  STDMETHODIMP SetDRC(BOOL a0, int a1) override { return Log("SetDRC", {Arg(a0), Arg(a1)}); }
  STDMETHODIMP_(BOOL) GetDTSHDFraming() override { return static_cast<BOOL>(Value("DTSHDFraming", -1)); }
  STDMETHODIMP SetDTSHDFraming(BOOL a0) override { return Log("SetDTSHDFraming", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetBitstreamingFallback() override { return static_cast<BOOL>(Value("BitstreamingFallback", -1)); }
  STDMETHODIMP SetBitstreamingFallback(BOOL a0) override { return Log("SetBitstreamingFallback", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetAutoAVSync() override { return static_cast<BOOL>(Value("AutoAVSync", -1)); }
  STDMETHODIMP SetAutoAVSync(BOOL a0) override { return Log("SetAutoAVSync", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetExpandMono() override { return static_cast<BOOL>(Value("ExpandMono", -1)); }
  STDMETHODIMP SetExpandMono(BOOL a0) override { return Log("SetExpandMono", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetExpand61() override { return static_cast<BOOL>(Value("Expand61", -1)); }
  STDMETHODIMP SetExpand61(BOOL a0) override { return Log("SetExpand61", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetOutputStandardLayout() override { return static_cast<BOOL>(Value("OutputStandardLayout", -1)); }
  STDMETHODIMP SetOutputStandardLayout(BOOL a0) override { return Log("SetOutputStandardLayout", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetOutput51LegacyLayout() override { return static_cast<BOOL>(Value("Output51LegacyLayout", -1)); }
  STDMETHODIMP SetOutput51LegacyLayout(BOOL a0) override { return Log("SetOutput51LegacyLayout", {Arg(a0)}); }
  STDMETHODIMP_(BOOL) GetMixingEnabled() override { return static_cast<BOOL>(Value("MixingEnabled", -1)); }
  STDMETHODIMP SetMixingEnabled(BOOL a0) override { return Log("SetMixingEnabled", {Arg(a0)}); }
  STDMETHODIMP_(DWORD) GetMixingLayout() override { return static_cast<DWORD>(Value("MixingLayout", -1)); }
  STDMETHODIMP SetMixingLayout(DWORD a0) override { return Log("SetMixingLayout", {Arg(a0)}); }
  STDMETHODIMP_(DWORD) GetMixingFlags() override { return static_cast<DWORD>(Value("MixingFlags", -1)); }
  STDMETHODIMP SetMixingFlags(DWORD a0) override { return Log("SetMixingFlags", {Arg(a0)}); }
  STDMETHODIMP_(LAVAudioMixingMode) GetMixingMode() override { return static_cast<LAVAudioMixingMode>(Value("MixingMode", -1)); }
  STDMETHODIMP SetMixingMode(LAVAudioMixingMode a0) override { return Log("SetMixingMode", {Arg(a0)}); }
  STDMETHODIMP SetMixingLevels(DWORD a0, DWORD a1, DWORD a2) override { return Log("SetMixingLevels", {Arg(a0), Arg(a1), Arg(a2)}); }
  STDMETHODIMP SetAudioDelay(BOOL a0, int a1) override { return Log("SetAudioDelay", {Arg(a0), Arg(a1)}); }
  STDMETHODIMP_(BOOL) GetBitstreamConfig(LAVBitstreamCodec a0) override { return static_cast<BOOL>(Value("BitstreamConfig", static_cast<int>(a0))); }
  STDMETHODIMP SetBitstreamConfig(LAVBitstreamCodec a0, BOOL a1) override { return Log("SetBitstreamConfig", {Arg(a0), Arg(a1)}); }
  STDMETHODIMP_(BOOL) GetSampleFormat(LAVAudioSampleFormat a0) override { return static_cast<BOOL>(Value("SampleFormat", static_cast<int>(a0))); }
  STDMETHODIMP SetSampleFormat(LAVAudioSampleFormat a0, BOOL a1) override { return Log("SetSampleFormat", {Arg(a0), Arg(a1)}); }
  STDMETHODIMP_(BOOL) GetSampleConvertDithering() override { return static_cast<BOOL>(Value("SampleConvertDithering", -1)); }
  STDMETHODIMP SetSampleConvertDithering(BOOL a0) override { return Log("SetSampleConvertDithering", {Arg(a0)}); }
  STDMETHODIMP SetFormatConfiguration(LAVAudioCodec a0, BOOL a1) override { return Log("SetFormatConfiguration", {Arg(a0), Arg(a1)}); }
};

// Does nothing, because the tests do not run it. It just has to be a non-null address, so that the
// log says "callback" and not "none".
HRESULT STDMETHODCALLTYPE TestPageCallback(IUnknown*) { return S_OK; }

// The profile store and the property page callback are set for the whole process, not per object.
// The fixture therefore installs both before a test and takes both away afterwards.
class LavSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the file name keeps test processes that run at the same time from sharing
    // a profile. A leftover file is removed first so that each test begins without stored values.
    m_ini = fs::temp_directory_path() / ("qmv-lav-settings-" + std::to_string(::getpid()) + ".ini");
    fs::remove(m_ini);
    m_store = std::make_unique<ProfileStore>(m_ini.wstring().c_str());
    // The profile functions get a plain pointer while the fixture keeps ownership, so the store
    // has to live until TearDown takes the pointer back.
    SetAppProfileStore(m_store.get());
    SetLavPropertyPageCallback(&TestPageCallback);
  }
  void TearDown() override {
    SetLavPropertyPageCallback(nullptr);
    // Order matters: the global pointer is cleared before the store is destroyed, so it does not
    // dangle, and the file is removed last, when the store is gone.
    SetAppProfileStore(nullptr);
    m_store.reset();
    fs::remove(m_ini);
  }
  fs::path m_ini;
  std::unique_ptr<ProfileStore> m_store;
};

// Writes an expected call in the same form as FakeLavBase::Log, for numbers only. Calls with a
// text or a callback are spelled out by hand in the lists.
std::string Call(const char* name, std::initializer_list<long long> args) {
  std::string s = std::string(name) + "(";
  bool first = true;
  for (long long a : args) {
    s += (first ? "" : ",") + std::to_string(a);
    first = false;
  }
  return s + ")";
}

// The number a fake reports when the test has not overridden it. It does not look at values, so an
// overridden setting needs its number written out in the expected list.
int R(const char* name, int index = -1) { return FakeLavBase::Reported(name, index); }

// The calls a video decoder gets when nothing but `numThreads` (when not
// negative) is stored in the profile.
std::vector<std::string> ExpectedVideoCalls(int numThreads, DWORD gpu, bool host) {
  // The order of the entries is part of the expectation. A negative numThreads stands for "not
  // stored", and the filter's own number, 5, is expected back.
  std::vector<std::string> c = {
      Call("SetTrayIcon", {R("TrayIcon")}),
      Call("SetStreamAR", {R("StreamAR")}),
      Call("SetNumThreads", {numThreads >= 0 ? numThreads : R("NumThreads")}),
      Call("SetDeintFieldOrder", {R("DeintFieldOrder")}),
      Call("SetDeinterlacingMode", {R("DeinterlacingMode")}),
      Call("SetRGBOutputRange", {R("RGBOutputRange")}),
      Call("SetSWDeintMode", {R("SWDeintMode")}),
      Call("SetSWDeintOutput", {R("SWDeintOutput")}),
      Call("SetDitherMode", {R("DitherMode")}),
  };
  // Formats 0 to 17 are set one by one, whether the filter reported them as on or not.
  for (int i = 0; i < 18; ++i) c.push_back(Call("SetPixelFormat", {i, R("PixelFormat", i)}));
  // Zero in every case, although the fake reports 2 and one case also stores 2 in the profile.
  c.push_back(Call("SetHWAccel", {0}));
  for (int i = 0; i < 10; ++i) c.push_back(Call("SetHWAccelCodec", {i, R("HWAccelCodec", i)}));
  c.push_back(Call("SetHWAccelResolutionFlags", {R("HWAccelResolutionFlags")}));
  c.push_back(Call("SetHWAccelDeintMode", {R("HWAccelDeintMode")}));
  c.push_back(Call("SetHWAccelDeintOutput", {R("HWAccelDeintOutput")}));
  // Of the acceleration kinds, just 3 and 5 get a device; each is sent back with the index and id
  // the filter reported for it.
  c.push_back(Call("SetHWAccelDeviceIndex", {3, R("HWAccelDeviceIndex", 3), R("HWAccelDeviceId", 3)}));
  c.push_back(Call("SetHWAccelDeviceIndex", {5, R("HWAccelDeviceIndex", 5), R("HWAccelDeviceId", 5)}));
  c.push_back(Call("SetHWAccelDeintHQ", {R("HWAccelDeintHQ")}));
  // Switched on in exactly this order, with no regard to the profile or to the FALSE the fake
  // reports for them.
  for (int codec : {24, 45, 27, 29}) c.push_back(Call("SetFormatConfiguration", {codec, 1}));
  if (host) c.push_back("SetPropertyPageCallback(callback)");
  // Device 0 is a real choice and must be passed on, as the last case does; kLavNoGpuDevice is the
  // value that leaves the call out.
  if (gpu != kLavNoGpuDevice) c.push_back(Call("SetGPUDeviceIndex", {static_cast<long long>(gpu)}));
  return c;
}

// Runs the full path on one filter: read its values, lay the profile over them, apply the result.
// Since the same fake is used throughout, a setter called during the read would also appear in the
// compared list.
TEST_F(LavSettingsTest, AVideoDecoderKeepsItsOwnValuesExceptThoseStoredAndNeverAccelerates) {
  struct Case {
    const char* name;
    int storedThreads;   // -1: not stored
    int storedHwAccel;   // -1: not stored
    DWORD gpu;
    bool host;
  };
  const Case cases[] = {
      {"empty profile", -1, -1, kLavNoGpuDevice, true},
      {"only NumThreads stored", 4, -1, kLavNoGpuDevice, true},
      {"hardware acceleration stored", -1, 2, kLavNoGpuDevice, true},
      {"GPU named on the command line", -1, -1, 1, true},
      {"no host callback interface", 4, -1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what an earlier case stored. The third case relies on it: it expects the filter's 5
    // threads, not the 4 stored by the second.
    AppWriteProfileString(L"Internal Filters\\LAVVideo", nullptr, nullptr);
    if (c.storedThreads >= 0) AppWriteProfileInt(L"Internal Filters\\LAVVideo", L"NumThreads", c.storedThreads);
    if (c.storedHwAccel >= 0) AppWriteProfileInt(L"Internal Filters\\LAVVideo\\HWAccel", L"HWAccel", c.storedHwAccel);
    FakeVideo filter;
    filter.answersHost = c.host;
    LAVVideoSettings settings;
    // The filter has to be read before the profile. Settings without a stored key keep the
    // filter's value, and stored ones replace it; the other way round the filter would overwrite
    // the user's choices.
    ASSERT_TRUE(settings.ReadFromFilter(&filter));
    settings.ReadFromProfile();
    EXPECT_EQ(settings.hwAccel, 0);
    ASSERT_TRUE(settings.ApplyToFilter(&filter, c.gpu));
    // One comparison covers the values, their order and the absence of further calls.
    EXPECT_EQ(filter.calls, ExpectedVideoCalls(c.storedThreads, c.gpu, c.host));
  }
}

TEST_F(LavSettingsTest, ReadingAFilterBackStoresEveryKeyAndTheHardwareChoiceIsStoredButNotUsed) {
  FakeVideo filter;
  // Chosen to differ from the default of 2, so the 3 found in the profile later must come from
  // this filter.
  filter.values["HWAccel"] = 3;
  // The 0 here cannot be a computed default, so finding it under its key shows that this format
  // was stored.
  filter.values["PixelFormat#5"] = 0;
  filter.values["HWAccelCodec#8"] = 1;
  filter.values["HWAccelDeviceIndex#5"] = 2;
  filter.values["HWAccelDeviceId#5"] = 0x10DE;
  LAVVideoSettings read;
  ASSERT_TRUE(read.ReadFromFilter(&filter));
  // Nothing is read from the profile before this, so the acceleration still holds the filter's 3
  // and that is what gets stored.
  read.WriteToProfile();
  struct Stored {
    const wchar_t* section;
    const wchar_t* key;
    int value;
  };
  // Ties the indexes to their profile keys: pixel format 5 is p010 and 17 is rgb48, codec 8 is
  // h264mvc, and device kind 5 uses the D3D11 keys. HWAccelCUVIDXVA holds the HWAccelDeintHQ
  // setting, so this key cannot be guessed from the getter's name.
  const Stored stored[] = {
      {L"Internal Filters\\LAVVideo", L"NumThreads", R("NumThreads")},
      {L"Internal Filters\\LAVVideo\\OutputFormat", L"p010", 0},
      {L"Internal Filters\\LAVVideo\\OutputFormat", L"rgb48", R("PixelFormat", 17)},
      {L"Internal Filters\\LAVVideo\\HWAccel", L"HWAccel", 3},
      {L"Internal Filters\\LAVVideo\\HWAccel", L"h264mvc", 1},
      {L"Internal Filters\\LAVVideo\\HWAccel", L"HWAccelDeviceD3D11", 2},
      {L"Internal Filters\\LAVVideo\\HWAccel", L"HWAccelDeviceD3D11Desc", 0x10DE},
      {L"Internal Filters\\LAVVideo\\HWAccel", L"HWAccelCUVIDXVA", R("HWAccelDeintHQ")},
  };
  for (const Stored& s : stored) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(s.key)));
    EXPECT_TRUE(AppProfileValueExists(s.section, s.key));
    // The default is a number none of the rows expects, so a missing key cannot pass as a stored
    // value.
    EXPECT_EQ(AppGetProfileInt(s.section, s.key, -12345), s.value);
  }
  // Flags 2 and 5 have no key of their own.
  EXPECT_FALSE(AppProfileValueExists(L"Internal Filters\\LAVVideo\\HWAccel", L"2"));

  // The stored values come back into a decoder reporting other ones, except
  // the acceleration, which stays off.
  FakeVideo next;
  // Both overrides contradict the profile, which holds 5 threads and 0 for format 5. The checks
  // below can therefore pass only if the stored values win.
  next.values["NumThreads"] = 16;
  next.values["PixelFormat#5"] = 1;
  LAVVideoSettings reread;
  ASSERT_TRUE(reread.ReadFromFilter(&next));
  reread.ReadFromProfile();
  EXPECT_EQ(reread.numThreads, static_cast<DWORD>(R("NumThreads")));
  EXPECT_EQ(reread.pixelFormats[5], FALSE);
  EXPECT_EQ(reread.hwCodecs[8], TRUE);
  EXPECT_EQ(reread.hwDeviceD3D11Desc, 0x10DEu);
  // The profile holds 3 and this filter reports 2, yet the field ends up 0.
  EXPECT_EQ(reread.hwAccel, 0);
}

TEST_F(LavSettingsTest, AnAudioDecoderIsToldToBitstreamWhatTheProfileSays) {
  // The stored values oppose the filter's answers set below: codec 0 goes from 0 to 1 and sample
  // format 4 from 1 to 0. The third key replaces just the last of the three mixing levels.
  AppWriteProfileInt(L"Internal Filters\\LAVAudio", L"Bitstreaming_ac3", 1);
  AppWriteProfileInt(L"Internal Filters\\LAVAudio", L"SampleFormat_fp32", 0);
  AppWriteProfileInt(L"Internal Filters\\LAVAudio", L"MixingLFELevel", 7071);
  FakeAudio filter;
  filter.values["BitstreamConfig#0"] = 0;
  filter.values["SampleFormat#4"] = 1;
  LAVAudioSettings settings;
  ASSERT_TRUE(settings.ReadFromFilter(&filter));
  settings.ReadFromProfile();
  ASSERT_TRUE(settings.ApplyToFilter(&filter));
  // Three entries carry stored values: SetMixingLevels ends in 7071 after the filter's 5 and 2,
  // SetBitstreamConfig turns codec 0 on, and SetSampleFormat turns format 4 off. The other numbers
  // are the filter's own, apart from the three codecs switched on near the end.
  const std::vector<std::string> expected = {
      Call("SetTrayIcon", {R("TrayIcon")}),
      Call("SetDRC", {R("DRCEnabled"), R("DRCLevel")}),
      Call("SetDTSHDFraming", {R("DTSHDFraming")}),
      Call("SetBitstreamingFallback", {R("BitstreamingFallback")}),
      Call("SetAutoAVSync", {R("AutoAVSync")}),
      Call("SetExpandMono", {R("ExpandMono")}),
      Call("SetExpand61", {R("Expand61")}),
      Call("SetOutputStandardLayout", {R("OutputStandardLayout")}),
      Call("SetOutput51LegacyLayout", {R("Output51LegacyLayout")}),
      Call("SetMixingEnabled", {R("MixingEnabled")}),
      Call("SetMixingLayout", {R("MixingLayout")}),
      Call("SetMixingFlags", {R("MixingFlags")}),
      Call("SetMixingMode", {R("MixingMode")}),
      Call("SetMixingLevels", {R("MixingCenter"), R("MixingSurround"), 7071}),
      Call("SetAudioDelay", {R("AudioDelayEnabled"), R("AudioDelay")}),
      Call("SetBitstreamConfig", {0, 1}),
      Call("SetBitstreamConfig", {1, R("BitstreamConfig", 1)}),
      Call("SetBitstreamConfig", {2, R("BitstreamConfig", 2)}),
      Call("SetBitstreamConfig", {3, R("BitstreamConfig", 3)}),
      Call("SetBitstreamConfig", {4, R("BitstreamConfig", 4)}),
      Call("SetSampleFormat", {0, R("SampleFormat", 0)}),
      Call("SetSampleFormat", {1, R("SampleFormat", 1)}),
      Call("SetSampleFormat", {2, R("SampleFormat", 2)}),
      Call("SetSampleFormat", {3, R("SampleFormat", 3)}),
      Call("SetSampleFormat", {4, 0}),
      Call("SetSampleConvertDithering", {R("SampleConvertDithering")}),
      Call("SetFormatConfiguration", {13, 1}),
      Call("SetFormatConfiguration", {14, 1}),
      Call("SetFormatConfiguration", {17, 1}),
      "SetPropertyPageCallback(callback)",
  };
  EXPECT_EQ(filter.calls, expected);
}

TEST_F(LavSettingsTest, SplitterTextsRoundTripAndAFailingTextGetterKeepsTheField) {
  FakeSplitter filter;
  // The subtitle languages get no entry, so that getter fails, while the advanced config is
  // present but empty. The two cases must end differently.
  filter.texts["PreferredLanguages"] = L"fin,swe";
  filter.texts["AdvancedSubtitleConfig"] = L"";
  LAVSplitterSettings settings;
  // Set beforehand so that a failing getter can be seen to leave the field as it was; the empty
  // advanced config, by contrast, is a successful read.
  settings.prefSubLangs = L"kept";
  ASSERT_TRUE(settings.ReadFromFilter(&filter));
  EXPECT_EQ(settings.prefAudioLangs, L"fin,swe");
  EXPECT_EQ(settings.prefSubLangs, L"kept");
  EXPECT_EQ(settings.subtitleAdvanced, L"");
  settings.WriteToProfile();
  EXPECT_EQ(AppGetProfileString(L"Internal Filters\\LAVSplitter", L"prefAudioLangs", L"none"), L"fin,swe");
  EXPECT_EQ(AppGetProfileInt(L"Internal Filters\\LAVSplitter", L"QueueMaxPackets", -1), R("MaxQueueSize"));

  // Changes the profile between writing and rereading: "eng" replaces the "kept" that was just
  // stored, and 0 is a number the fake does not report by itself.
  AppWriteProfileString(L"Internal Filters\\LAVSplitter", L"prefSubLangs", L"eng");
  AppWriteProfileInt(L"Internal Filters\\LAVSplitter", L"substreams", 0);
  // Has no texts, so its three text getters fail and the languages applied below have to come from
  // the profile.
  FakeSplitter next;
  LAVSplitterSettings again;
  ASSERT_TRUE(again.ReadFromFilter(&next));
  again.ReadFromProfile();
  ASSERT_TRUE(again.ApplyToFilter(&next));
  // The first text was stored from the first filter, the second was edited in the profile, and the
  // empty one survived the round trip as an empty string. The numbers other than the stored 0 are
  // the same for both fakes, because they depend on the name alone.
  const std::vector<std::string> expected = {
      Call("SetTrayIcon", {R("TrayIcon")}),
      "SetPreferredLanguages('fin,swe')",
      "SetPreferredSubtitleLanguages('eng')",
      "SetAdvancedSubtitleConfig('')",
      Call("SetSubtitleMode", {R("SubtitleMode")}),
      Call("SetPGSForcedStream", {R("PGSForcedStream")}),
      Call("SetPGSOnlyForced", {R("PGSOnlyForced")}),
      Call("SetVC1TimestampMode", {R("VC1TimestampMode")}),
      Call("SetSubstreamsEnabled", {0}),
      Call("SetLoadMatroskaExternalSegments", {R("LoadMatroskaExternalSegments")}),
      Call("SetStreamSwitchReselectSubtitles", {R("StreamSwitchReselectSubtitles")}),
      Call("SetStreamSwitchRemoveAudio", {R("StreamSwitchRemoveAudio")}),
      Call("SetPreferHighQualityAudioStreams", {R("PreferHighQualityAudioStreams")}),
      Call("SetUseAudioForHearingVisuallyImpaired", {R("UseAudioForHearingVisuallyImpaired")}),
      Call("SetMaxQueueMemSize", {R("MaxQueueMemSize")}),
      Call("SetMaxQueueSize", {R("MaxQueueSize")}),
      Call("SetNetworkStreamAnalysisDuration", {R("NetworkStreamAnalysisDuration")}),
      "SetPropertyPageCallback(callback)",
  };
  EXPECT_EQ(next.calls, expected);
}

// A null filter has to be answered with false by reading and applying alike. EXPECT is used
// instead of ASSERT so that all six calls are tried even if one fails.
TEST_F(LavSettingsTest, WithoutAnInterfaceNothingIsReadOrApplied) {
  LAVSplitterSettings splitter;
  LAVVideoSettings video;
  LAVAudioSettings audio;
  EXPECT_FALSE(splitter.ReadFromFilter(nullptr));
  EXPECT_FALSE(splitter.ApplyToFilter(nullptr));
  EXPECT_FALSE(video.ReadFromFilter(nullptr));
  // A GPU index is given as well, which must not make a difference when there is no filter to
  // receive it.
  EXPECT_FALSE(video.ApplyToFilter(nullptr, 1));
  EXPECT_FALSE(audio.ReadFromFilter(nullptr));
  EXPECT_FALSE(audio.ApplyToFilter(nullptr));
}

}  // namespace
