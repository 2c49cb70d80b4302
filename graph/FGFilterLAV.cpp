/*
 * Finds a usable LAV file for each kind, loads the filter straight from it and hands it out
 * already configured. CreateFilter settles the path and class early; the descriptor's later Create
 * goes through CreateWithSettings, then applies preview limits or the stored profile, and records
 * the instance. That record is how PropertyPageCallback tells the player's own filters from
 * others, so it is made before the filter is handed out. Values changed on the pages go to the
 * profile, where the next Create picks them up. The instance list, sheet host and GPU index are
 * process-wide, each behind its own lock or atomic.
 */
#include "graph/FGFilterLAV.h"

#include "app/Edition.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "common/ComModules.h"
#include "common/PathUtils.h"
#include "common/SystemHelpers.h"
#include "graph/LavSettings.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxwin.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"

namespace {

struct KindInfo {
  const wchar_t* file;
  const CLSID* clsid;
};

// The enum value is the row number, so the rows must stay in enum order: 2 gives LAVVideo.ax. A
// number outside 0 to 3, such as a raw -1 cast to the enum, gives null instead of a read past the
// table.
const KindInfo* InfoOf(LavFilterKind kind) {
  static const KindInfo kKinds[] = {
      {L"LAVSplitter.ax", &CLSID_LAVSplitter},
      {L"LAVSplitter.ax", &CLSID_LAVSplitterSource},
      {L"LAVVideo.ax", &CLSID_LAVVideo},
      {L"LAVAudio.ax", &CLSID_LAVAudio},
  };
  int index = static_cast<int>(kind);
  return index >= 0 && index < 4 ? &kKinds[index] : nullptr;
}

std::mutex g_instancesLock;
// The pointers carry no reference, so they serve for comparison only and must not be called
// through. Both this list and its changes need g_instancesLock held.
std::vector<IBaseFilter*>& Instances() {
  static std::vector<IBaseFilter*> instances;
  return instances;
}

std::mutex g_hostLock;
// Built on first use, so it can be set during start-up whatever the order of static construction.
// Callers hold g_hostLock.
LavPropertySheetHost& SheetHost() {
  static LavPropertySheetHost host;
  return host;
}

// Read when a video decoder is created; a change does not reach decoders that already exist.
std::atomic<DWORD> g_gpuDevice{kLavNoGpuDevice};
// The property pages are on screen (the main window's handler calls again
// for pages asked for from other threads only while none are).
std::atomic<bool> g_pagesShown{false};

// The host is copied under the lock and called outside it, since a sheet can stay open for long
// and the lock would block SetLavPropertySheetHost meanwhile. With no host installed the copy is
// empty and the result is false.
bool ShowSheet(IUnknown* filter, HWND parent, UINT leaveOut, bool pinInfo) {
  LavPropertySheetHost host;
  {
    std::lock_guard<std::mutex> lock(g_hostLock);
    host = SheetHost();
  }
  return host && host(filter, parent, leaveOut, pinInfo);
}

// The folder of the program's own LAV copy.
CStringW OwnLavFolder() { return CombinePath(GetExecutablePath(false), L"LAVFilters"); }

// Makes a filter of the kind through a descriptor, shows its pages (all but
// the one at index 1) and stores what the user set.
template <class Settings, class Interface>
void ShowStandAlonePages(LavFilterKind kind, HWND parent) {
  // The filter made here joins no graph. It is a non-preview one, so Create has already gone
  // through the profile and the pages open on the player's settings.
  std::unique_ptr<CFGFilterLAV> descriptor(CFGFilterLAV::CreateFilter(kind, MERIT64_DO_USE));
  if (!descriptor) return;
  ATL::CComPtr<IBaseFilter> filter;
  ExtraInterfaces extra;
  if (FAILED(descriptor->Create(&filter, extra)) || !filter) return;
  ATL::CComQIPtr<ISpecifyPropertyPages> pages = filter.p;
  if (pages) ShowSheet(filter, parent, 1, false);
  // Whatever closed the sheet, the filter's values are the user's now.
  ATL::CComQIPtr<Interface> settingsInterface = filter.p;
  Settings settings;
  // If the filter's values cannot be read, the profile stays as it was.
  if (settings.ReadFromFilter(settingsInterface)) settings.WriteToProfile();
}

}  // namespace

// A sheet that is already open goes on with the host it copied.
void SetLavPropertySheetHost(LavPropertySheetHost host) {
  std::lock_guard<std::mutex> lock(g_hostLock);
  SheetHost() = std::move(host);
}

void SetLavGpuDeviceIndex(DWORD index) { g_gpuDevice.store(index); }

// Each descriptor passes the same function, so repeating the call changes nothing.
CFGFilterLAV::CFGFilterLAV(const CLSID& clsid, const CStringW& path, const CStringW& name, UINT64 merit, bool preview)
    : CFGFilterFile(clsid, path, name, merit), m_preview(preview) {
  // Every filter made from the player's copy calls back into the player.
  SetLavPropertyPageCallback(&CFGFilterLAV::PropertyPageCallback);
}

// The program's own copy wins whenever it is new enough, even if the registered one is newer. The
// result is empty, not an error, when neither passes.
CStringW CFGFilterLAV::GetFilterPath(LavFilterKind kind) {
  const KindInfo* info = InfoOf(kind);
  if (!info) return CStringW();
  CStringW path = CombinePath(OwnLavFolder(), info->file);
  if (IsVersionSupported(path)) return path;
  // Both splitter kinds live in the splitter's registered file.
  const CLSID& registered = kind == LavFilterKind::SplitterSource ? CLSID_LAVSplitter : *info->clsid;
  path = GetClsidServerPath(registered);
  if (!path.IsEmpty() && IsVersionSupported(path)) return path;
  return CStringW();
}

bool CFGFilterLAV::IsVersionSupported(const CStringW& path) {
  return !path.IsEmpty() && GetFileVersion64(path) > kMinimumVersion;
}

// The path is looked up now and kept, so a file installed later needs a new descriptor. The caller
// owns the result. `fallback` changes only the name, not the merit: CFGFilterList refuses a second
// descriptor with the same class and name, and the suffix lets a normal and a low-merit entry
// stand side by side.
CFGFilterLAV* CFGFilterLAV::CreateFilter(LavFilterKind kind, UINT64 merit, bool fallback, bool preview) {
  CStringW suffix = fallback ? L" (low merit)" : L"";
  switch (kind) {
    case LavFilterKind::Splitter:
      return new CFGFilterLAVSplitter(GetFilterPath(kind), merit, preview, L"LAV Splitter (internal)" + suffix);
    case LavFilterKind::SplitterSource:
      return new CFGFilterLAVSplitterSource(GetFilterPath(kind), merit, preview,
                                            L"LAV Splitter Source (internal)" + suffix);
    case LavFilterKind::VideoDecoder:
      return new CFGFilterLAVVideo(GetFilterPath(kind), merit, preview, L"LAV Video Decoder (internal)" + suffix);
    case LavFilterKind::AudioDecoder:
      return new CFGFilterLAVAudio(GetFilterPath(kind), merit, preview, L"LAV Audio Decoder (internal)" + suffix);
  }
  return nullptr;
}

void CFGFilterLAV::AddInternalInstance(IBaseFilter* filter) {
  std::lock_guard<std::mutex> lock(g_instancesLock);
  Instances().push_back(filter);
}

// A filter that is still alive is no longer recognised after this: its property page request then
// ends in E_UNEXPECTED.
void CFGFilterLAV::ClearInternalInstances() {
  std::lock_guard<std::mutex> lock(g_instancesLock);
  Instances().clear();
}

// The match is by address, so the caller must pass the filter's IBaseFilter pointer, the one that
// was recorded. The lock is released before GetClassID, so no filter code runs while it is held.
bool CFGFilterLAV::IsLoadedInternally(IBaseFilter* filter, int* kind) {
  {
    std::lock_guard<std::mutex> lock(g_instancesLock);
    const auto& list = Instances();
    if (!filter || std::find(list.begin(), list.end(), filter) == list.end()) return false;
  }
  if (kind) {
    *kind = -1;
    CLSID clsid = GUID_NULL;
    // `kind` stays -1 when the filter cannot name its class, yet the result is still true.
    if (SUCCEEDED(filter->GetClassID(&clsid))) {
      for (int k = 0; k < 4; ++k)
        if (clsid == *InfoOf(static_cast<LavFilterKind>(k))->clsid) *kind = k;
    }
  }
  return true;
}

CStringW CFGFilterLAV::GetVersionText(int kind) {
  std::vector<LavFilterKind> kinds;
  if (kind == -1) {
    kinds = {LavFilterKind::Splitter, LavFilterKind::VideoDecoder, LavFilterKind::AudioDecoder};
  } else if (InfoOf(static_cast<LavFilterKind>(kind))) {
    kinds = {static_cast<LavFilterKind>(kind)};
  }
  UINT64 lowest = 0, highest = 0;
  for (LavFilterKind k : kinds) {
    CStringW path = GetFilterPath(k);
    UINT64 version = path.IsEmpty() ? 0 : GetFileVersion64(path);
    // Zero means no version was found; skipping it lets `lowest` use zero for "nothing yet".
    if (!version) continue;
    if (!lowest || version < lowest) lowest = version;
    highest = std::max(highest, version);
  }
  if (!lowest) return CStringW();
  auto text = [](UINT64 v) {
    CStringW t;
    t.Format(L"%lu.%lu.%lu.%lu", static_cast<unsigned long>(v >> 48), static_cast<unsigned long>((v >> 32) & 0xFFFF),
             static_cast<unsigned long>((v >> 16) & 0xFFFF), static_cast<unsigned long>(v & 0xFFFF));
    return t;
  };
  CStringW result = text(lowest);
  if (highest != lowest) result += L" - " + text(highest);
  return result;
}

// The first match wins, so a text naming both clang and the msvc toolchain is reported as Clang.
// An unknown compiler gives an empty text.
CStringW CFGFilterLAV::CompilerFromAvutilConfiguration(const char* configuration) {
  if (!configuration) return CStringW();
  if (strstr(configuration, "--cc='clang") || strstr(configuration, "--cc=clang")) return L"Clang (Visual Studio)";
  if (strstr(configuration, "--toolchain=msvc")) return L"Visual C++";
  if (strstr(configuration, "mingw32")) return L"MinGW-w64 GCC";
  return CStringW();
}

CStringW CFGFilterLAV::GetAvutilConfiguration() {
  // Only the program's own copy is looked at: a registered LAV may live
  // anywhere, and its folder's libraries are not loaded just for a text.
  CStringW folder = OwnLavFolder();
  WIN32_FIND_DATAW found{};
  // The wildcard stands for the part of the name that differs between releases; the first match is
  // taken.
  HANDLE search = FindFirstFileW(CombinePath(folder, L"avutil-lav-*.dll"), &found);
  if (search == INVALID_HANDLE_VALUE) return CStringW();
  FindClose(search);
  // A copy already in the process is used as it is. This call adds no reference, so such a module
  // must not be freed below.
  HMODULE module = GetModuleHandleW(found.cFileName);
  bool loadedHere = false;
  if (!module) {
    // The altered search path makes Windows look for the library's own dependencies in its folder
    // rather than in the program's.
    module = LoadLibraryExW(CombinePath(folder, found.cFileName), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return CStringW();
    loadedHere = true;
  }
  CStringW result;
  using ConfigurationFn = const char* (*)();
  // The configuration text lies inside the module, so it is turned into a string of our own before
  // the module may be unloaded.
  if (auto configuration = reinterpret_cast<ConfigurationFn>(GetProcAddress(module, "avutil_configuration")))
    result = CompilerFromAvutilConfiguration(configuration());
  if (loadedHere) FreeLibrary(module);
  return result;
}

HRESULT STDMETHODCALLTYPE CFGFilterLAV::PropertyPageCallback(IUnknown* filter) {
  if (!filter) return E_POINTER;
  CWnd* mainWnd = AfxGetMainWnd();
  HWND main = mainWnd ? mainWnd->GetSafeHwnd() : nullptr;
  if (main && GetWindowThreadProcessId(main, nullptr) != GetCurrentThreadId()) {
    // Windows are shown on the main window's thread only; its handler of
    // this message calls back here and drops the reference.
    filter->AddRef();
    // A posted message carries the reference with it; when posting fails nobody else would drop
    // it, so it is dropped here.
    if (!PostMessageW(main, WM_APP + 23, 0, reinterpret_cast<LPARAM>(filter))) filter->Release();
    return S_OK;
  }
  // The instance list holds IBaseFilter pointers, and an object's IUnknown may have another
  // address, so the pointer is converted before the lookup.
  ATL::CComQIPtr<IBaseFilter> baseFilter = filter;
  if (!IsLoadedInternally(baseFilter)) return E_UNEXPECTED;
  // Test and set in one step. An open sheet handles messages, so a second request can arrive on
  // this same thread; it returns at once instead of opening another sheet.
  if (g_pagesShown.exchange(true)) return S_OK;
  // The profile is written only when a sheet was really shown. The settings interface the filter
  // answers to decides which set of values is saved.
  if (ShowSheet(filter, main, 0xFFFFFFFF, true)) {
    if (ATL::CComQIPtr<ILAVFSettings> splitter = filter) {
      LAVSplitterSettings settings;
      if (settings.ReadFromFilter(splitter)) settings.WriteToProfile();
    } else if (ATL::CComQIPtr<ILAVVideoSettings> video = filter) {
      LAVVideoSettings settings;
      if (settings.ReadFromFilter(video)) settings.WriteToProfile();
    } else if (ATL::CComQIPtr<ILAVAudioSettings> audio = filter) {
      LAVAudioSettings settings;
      if (settings.ReadFromFilter(audio)) settings.WriteToProfile();
    }
  }
  // No return may be added between the exchange above and this line, or the pages could not be
  // opened again.
  g_pagesShown.store(false);
  return S_OK;
}

// `filter` and `settings` belong to the caller, whose smart pointers release them if a step fails.
// `ppBF` is only cleared here; each Create fills it as its last act.
template <class Settings>
HRESULT CFGFilterLAV::CreateWithSettings(IBaseFilter** ppBF, ATL::CComPtr<IBaseFilter>& filter,
                                         ATL::CComPtr<Settings>& settings) {
  if (!ppBF) return E_POINTER;
  *ppBF = nullptr;
  // No LAV filter joins the second edition's graphs: its descriptors fail
  // before anything is loaded, so nothing is left behind by a failure.
  if (IsSecondEdition()) return E_FAIL;
  HRESULT hr = LoadComObjectFromFile(m_path, m_clsid, __uuidof(IBaseFilter), reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) return hr;
  // CreateFilter makes descriptors even without a usable file, and a path can be passed in
  // directly, so the version is checked here too.
  if (!IsVersionSupported(m_path)) return E_FAIL;
  hr = filter->QueryInterface(__uuidof(Settings), reinterpret_cast<void**>(&settings));
  if (FAILED(hr) || !settings) return E_NOINTERFACE;
  // This puts the filter on defaults and keeps it from saving to its own registry settings. It
  // must come before the caller sets any value, because the switch would reset it.
  return settings->SetRuntimeConfig(TRUE);
}

HRESULT CFGFilterLAVSplitterBase::Create(IBaseFilter** ppBF, ExtraInterfaces& /*extra*/) {
  ATL::CComPtr<IBaseFilter> filter;
  ATL::CComPtr<ILAVFSettings> settings;
  HRESULT hr = CreateWithSettings(ppBF, filter, settings);
  if (FAILED(hr)) return hr;
  // A preview gets fixed queue limits and no subtitles, and its settings do not come from the
  // player's profile.
  if (m_preview) {
    settings->SetMaxQueueMemSize(20);
    settings->SetMaxQueueSize(50);
    settings->SetSubstreamsEnabled(FALSE);
    settings->SetSubtitleMode(LAVSubtitleMode_NoSubs);
  } else {
    LAVSplitterSettings values;
    // The filter's current values are read first, then the profile, then the outcome is applied.
    // If the first read fails, the filter keeps its run-time defaults.
    if (values.ReadFromFilter(settings)) {
      values.ReadFromProfile();
      values.ApplyToFilter(settings);
    }
  }
  // Without a leading "*" the enabled list is complete: {"mp4"} switches off what the filter
  // reports and then mp4 on again. An empty list therefore leaves all reported formats off.
  if (m_enabledFormats.empty() || m_enabledFormats.front() != "*") {
    LPSTR* formats = nullptr;
    UINT count = 0;
    if (SUCCEEDED(settings->GetFormats(&formats, &count)) && formats) {
      for (UINT i = 0; i < count; ++i) {
        settings->SetFormatEnabled(formats[i], FALSE);
        // The filter allocates each name and the array itself; both are the caller's to free.
        CoTaskMemFree(formats[i]);
      }
      CoTaskMemFree(formats);
    }
    for (const CStringA& name : m_enabledFormats) settings->SetFormatEnabled(name, TRUE);
  }
  // Applied last, so a format named in both lists ends up off.
  for (const CStringA& name : m_disabledFormats) settings->SetFormatEnabled(name, FALSE);
  // Reached only after success, so a failed creation is never listed. Detach then passes the one
  // reference to the caller.
  AddInternalInstance(filter);
  *ppBF = filter.Detach();
  return S_OK;
}

CFGFilterLAVSplitter::CFGFilterLAVSplitter(const CStringW& path, UINT64 merit, bool preview, const CStringW& name)
    : CFGFilterLAVSplitterBase(CLSID_LAVSplitter, path, name, merit, preview) {}

CFGFilterLAVSplitterSource::CFGFilterLAVSplitterSource(const CStringW& path, UINT64 merit, bool preview,
                                                       const CStringW& name)
    : CFGFilterLAVSplitterBase(CLSID_LAVSplitterSource, path, name, merit, preview) {}

CFGFilterLAVVideo::CFGFilterLAVVideo(const CStringW& path, UINT64 merit, bool preview, const CStringW& name)
    : CFGFilterLAV(CLSID_LAVVideo, path, name, merit, preview) {}

HRESULT CFGFilterLAVVideo::Create(IBaseFilter** ppBF, ExtraInterfaces& /*extra*/) {
  ATL::CComPtr<IBaseFilter> filter;
  ATL::CComPtr<ILAVVideoSettings> settings;
  HRESULT hr = CreateWithSettings(ppBF, filter, settings);
  if (FAILED(hr)) return hr;
  if (m_preview) {
    // The preview decoder is held to two threads and loses two output formats; the profile is left
    // alone.
    settings->SetNumThreads(2);
    settings->SetPixelFormat(static_cast<LAVOutPixFmts>(5), FALSE);
    settings->SetPixelFormat(static_cast<LAVOutPixFmts>(8), FALSE);
  } else {
    LAVVideoSettings values;
    if (values.ReadFromFilter(settings)) {
      values.ReadFromProfile();
      // The GPU index is taken at this moment, so SetLavGpuDeviceIndex must have run before the
      // decoder is created.
      values.ApplyToFilter(settings, g_gpuDevice.load());
    }
  }
  AddInternalInstance(filter);
  *ppBF = filter.Detach();
  return S_OK;
}

CFGFilterLAVAudio::CFGFilterLAVAudio(const CStringW& path, UINT64 merit, bool preview, const CStringW& name)
    : CFGFilterLAV(CLSID_LAVAudio, path, name, merit, preview) {}

HRESULT CFGFilterLAVAudio::Create(IBaseFilter** ppBF, ExtraInterfaces& /*extra*/) {
  ATL::CComPtr<IBaseFilter> filter;
  ATL::CComPtr<ILAVAudioSettings> settings;
  HRESULT hr = CreateWithSettings(ppBF, filter, settings);
  if (FAILED(hr)) return hr;
  // A preview keeps the defaults that the run-time switch left.
  if (!m_preview) {
    LAVAudioSettings values;
    if (values.ReadFromFilter(settings)) {
      values.ReadFromProfile();
      values.ApplyToFilter(settings);
    }
  }
  AddInternalInstance(filter);
  *ppBF = filter.Detach();
  return S_OK;
}

// Needs no playing graph: a temporary filter is made for the pages and released afterwards.
void CFGFilterLAVSplitter::ShowPropertyPages(HWND parent) {
  ShowStandAlonePages<LAVSplitterSettings, ILAVFSettings>(LavFilterKind::Splitter, parent);
}
void CFGFilterLAVVideo::ShowPropertyPages(HWND parent) {
  ShowStandAlonePages<LAVVideoSettings, ILAVVideoSettings>(LavFilterKind::VideoDecoder, parent);
}
void CFGFilterLAVAudio::ShowPropertyPages(HWND parent) {
  ShowStandAlonePages<LAVAudioSettings, ILAVAudioSettings>(LavFilterKind::AudioDecoder, parent);
}
