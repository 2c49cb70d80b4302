// The LAV splitter and decoders as the player uses them: loaded from the
// "LAVFilters" folder beside the program (or from the registered copy when
// that one is missing or too old), created by class identifier from those
// files, switched to run-time configuration and given the player's own copy
// of their settings.
#pragma once

#include <functional>
#include <vector>

#include "graph/FGFilter.h"
#include "platform/lav/lavfilters.h"

enum class LavFilterKind : int { Splitter = 0, SplitterSource = 1, VideoDecoder = 2, AudioDecoder = 3 };

class CFGFilterLAV : public CFGFilterFile {
 public:
  // The oldest usable version is 0.77.0.0.
  static constexpr UINT64 kMinimumVersion = 0x0000004CFFFFFFFFull;

  // The kind's file in the program's "LAVFilters" folder, else the registered
  // copy, when usable; empty when neither is.
  static CStringW GetFilterPath(LavFilterKind kind);
  static bool IsVersionSupported(const CStringW& path);
  // A new descriptor of the kind (null for an unknown kind), even when no
  // usable file exists: its Create then fails.
  static CFGFilterLAV* CreateFilter(LavFilterKind kind, UINT64 merit = MERIT64_DO_USE, bool fallback = false,
                                    bool preview = false);
  // Whether a descriptor made this filter; `kind` (optional) becomes its kind,
  // or -1 when its class is none of the four.
  static bool IsLoadedInternally(IBaseFilter* filter, int* kind = nullptr);
  // Forgets every filter made so far (a new playback graph starts).
  static void ClearInternalInstances();
  // The lowest file version of the kind (-1: splitter and both decoders),
  // with " - " and the highest when they differ; empty when none is found.
  static CStringW GetVersionText(int kind = -1);
  // The compiler that built LAV's libavutil, as the About box names it.
  static CStringW GetAvutilConfiguration();
  // What a libavutil configuration text says about its compiler.
  static CStringW CompilerFromAvutilConfiguration(const char* configuration);
  // Given to every LAV filter the player makes; shows the filter's pages on
  // the main window's thread.
  static HRESULT STDMETHODCALLTYPE PropertyPageCallback(IUnknown* filter);

  bool IsPreview() const { return m_preview; }

 protected:
  CFGFilterLAV(const CLSID& clsid, const CStringW& path, const CStringW& name, UINT64 merit, bool preview);
  // Steps every kind shares: create from the file, check the version, find
  // the settings interface and switch it to run-time configuration.
  template <class Settings>
  HRESULT CreateWithSettings(IBaseFilter** ppBF, ATL::CComPtr<IBaseFilter>& filter, ATL::CComPtr<Settings>& settings);
  static void AddInternalInstance(IBaseFilter* filter);

  bool m_preview;
};

class CFGFilterLAVSplitterBase : public CFGFilterLAV {
 public:
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) override;
  // Formats to switch on ("*" first: keep the filter's own choice) and off.
  std::vector<CStringA> m_enabledFormats, m_disabledFormats;

 protected:
  using CFGFilterLAV::CFGFilterLAV;
};

class CFGFilterLAVSplitter : public CFGFilterLAVSplitterBase {
 public:
  CFGFilterLAVSplitter(const CStringW& path, UINT64 merit = MERIT64_DO_USE, bool preview = false,
                       const CStringW& name = L"LAV Splitter (internal)");
  static void ShowPropertyPages(HWND parent);
};

class CFGFilterLAVSplitterSource : public CFGFilterLAVSplitterBase {
 public:
  CFGFilterLAVSplitterSource(const CStringW& path, UINT64 merit = MERIT64_DO_USE, bool preview = false,
                             const CStringW& name = L"LAV Splitter Source (internal)");
};

class CFGFilterLAVVideo : public CFGFilterLAV {
 public:
  CFGFilterLAVVideo(const CStringW& path, UINT64 merit = MERIT64_DO_USE, bool preview = false,
                    const CStringW& name = L"LAV Video Decoder (internal)");
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) override;
  static void ShowPropertyPages(HWND parent);
};

class CFGFilterLAVAudio : public CFGFilterLAV {
 public:
  CFGFilterLAVAudio(const CStringW& path, UINT64 merit = MERIT64_DO_USE, bool preview = false,
                    const CStringW& name = L"LAV Audio Decoder (internal)");
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces& extra) override;
  static void ShowPropertyPages(HWND parent);
};

// Shows a filter's property pages in a sheet owned by `parent`: all of them
// but the one at `leaveOut` (0xFFFFFFFF: none), with a "Pin Info" page when
// asked. Returns false when no sheet was shown (it would have held one page
// or none). The player's property sheet installs itself here; without it
// nothing is shown.
using LavPropertySheetHost = std::function<bool(IUnknown* filter, HWND parent, UINT leaveOut, bool pinInfo)>;
void SetLavPropertySheetHost(LavPropertySheetHost host);

// The GPU the user named for the video decoder (kLavNoGpuDevice: none).
void SetLavGpuDeviceIndex(DWORD index);
