// The graph managers the player opens files with. CFGManagerCustom fills the
// descriptor lists from the fixed filter tables, blocks for a preview graph
// and the user's external filters, and adjusts some filters as they join the
// graph; CFGManagerPlayer adds the filters that present the media: the Audio
// Switcher, the video renderer the settings name and the audio renderer with
// its fallbacks, and guards two kinds of upstream pins in ConnectDirect.
#pragma once

#include <utility>
#include <vector>

#include "graph/FGManager.h"

// 64-bit merits the tables use.
inline constexpr UINT64 kMeritAboveDShow = MERIT64_ABOVE_DSHOW;           // 0x1000000000000
inline constexpr UINT64 kMeritSuitePair = MERIT64_ABOVE_DSHOW + 0x100;    // 0x1000000000100
inline constexpr UINT64 kMeritLavDecoderFallback = 0x2000020005;
inline constexpr UINT64 kMeritDoUse = MERIT64_DO_USE;                     // 0x2000010000
inline constexpr UINT64 kMeritBlock = MERIT64_DO_NOT_USE;                 // 0x2000000000

class CFGManagerCustom;

// The rows other parts of the player add to the tables: those that depend on
// the opened file (the routed sources), and the suite's decoder and renderer
// pairs and blocks. The audio routing installs them; without them those rows
// are absent.
struct SuiteTableBuilders {
  void (*routedSources)(CFGManagerCustom& manager) = nullptr;
  void (*suitePairs)(CFGManagerCustom& manager) = nullptr;
  void (*suiteBlocks)(CFGManagerCustom& manager) = nullptr;
};
void SetSuiteTableBuilders(const SuiteTableBuilders& builders);

// What the suite's audio chains in the connect core need of the audio
// routing: its equalizer filter and the test that tells its private filter
// descriptors. The audio routing installs them; without them the equalizer
// is never inserted and the priority pass finds nothing to prefer.
struct SuiteChainServices {
  // A new equalizer filter with one reference.
  HRESULT (*createEqualizer)(IBaseFilter** filter) = nullptr;
  // The equalizer's own input-type check.
  HRESULT (*equalizerAcceptsType)(IBaseFilter* equalizer, const AM_MEDIA_TYPE* type) = nullptr;
  // True for a descriptor of a private module of the QuorFilters folder.
  bool (*isPrivateFilter)(const CFGFilter* descriptor) = nullptr;
  // Whether both lossless modules (decoder and renderer) are present.
  bool (*losslessPairPresent)() = nullptr;
  // Creates the lossless decoder or renderer from its module: for the CUE/WAV
  // chain straight from the file (`cueWay`), else through its descriptor.
  HRESULT (*createLossless)(const CLSID& clsid, bool cueWay, IBaseFilter** filter, ExtraInterfaces& extra) = nullptr;
  // The stored matrix route of a CD track path: false when the matrix is off;
  // else its track, the transform's mode number and the mode's word.
  bool (*resolveCdRoute)(const CStringW& path, UINT* track, UINT* transformMode, const char** modeWord) = nullptr;
  // Whether the matrix output goes to the AC-3 renderer (else WASAPI).
  bool (*ac3Output)() = nullptr;
};
void SetSuiteChainServices(const SuiteChainServices& services);

class CFGManagerCustom : public CFGManager {
 public:
  CFGManagerCustom(LPCTSTR name, LPCWSTR mediaPath = L"", HWND videoWindow = nullptr, bool preview = false,
                   bool capture = false, LPCWSTR companionPath = nullptr, int cueTrack = 0);

  STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;

  // The lists, for the builders of other parts and for inspection.
  std::list<std::unique_ptr<CFGFilter>>& SourceList() { return m_source; }
  std::list<std::unique_ptr<CFGFilter>>& TransformList() { return m_transform; }
  std::list<std::unique_ptr<CFGFilter>>& OverrideList() { return m_override; }
  bool IsPreview() const { return m_preview; }
  bool IsCapture() const { return m_capture; }
  const CStringW& MediaPath() const { return m_mediaPath; }
  const CStringW& CompanionPath() const { return m_companionPath; }
  int CueTrack() const { return m_cueTrack; }

 protected:
  bool ConnectSuiteChains(IPin* pPinOut, bool cdaMedia, HRESULT& result) override;
  // The equalizer behind a pin whose every type it takes; false when the pin
  // is left for the next step.
  bool InsertEqualizer(IPin* pPinOut, HRESULT& result);
  // The CUE+WAV source straight to the lossless pair, nothing else.
  HRESULT ConnectCueWavChain(IPin* pPinOut);
  // A CD track to the matrix or the lossless pair; false to go on.
  bool ConnectCdTrackChains(IPin* pPinOut, HRESULT& result);
  // Output pin -> first -> second, cleaned up after a failure.
  HRESULT ConnectChain(IPin* pPinOut, IBaseFilter* first, LPCWSTR firstName, IBaseFilter* second, LPCWSTR secondName);
  // The suite's private filters of the transform list, before any other.
  bool ConnectPriorityFilters(IPin* pPinOut, bool cdaMedia, HRESULT& result);

  void BuildSourceTable(bool preview);
  void BuildSplitterTable(bool preview);
  void BuildRoutedSourceTable();
  void BuildVideoDecoderTable(bool preview);
  void BuildAudioDecoderTable();
  void BuildSubtitleFilterTable(bool preview);
  void BuildBlockedFilterTable();
  void AddExternalFilterOverrides();
};

class CFGManagerPlayer : public CFGManagerCustom {
 public:
  CFGManagerPlayer(LPCTSTR name, LPCWSTR mediaPath = L"", HWND videoWindow = nullptr, bool preview = false,
                   bool capture = false, LPCWSTR companionPath = nullptr, int cueTrack = 0);

  STDMETHODIMP ConnectDirect(IPin* pPinOut, IPin* pPinIn, const AM_MEDIA_TYPE* pmt) override;

 protected:
  void AddVideoRenderer();
  void AddPreviewVideoRenderer();
  void AddAudioRenderer();
  // The second edition's files never meet a decoder (its source decodes
  // them) and its tables are empty: a disc or a broadcast brings its own,
  // the player's LAV copy for the given stream types and the renderers that
  // edition plays everything with.
  void AddSecondEditionDecoders(const std::vector<std::pair<GUID, GUID>>& videoTypes,
                                const std::vector<std::pair<GUID, GUID>>& audioTypes);

  HWND m_vrWindow;
};

// The manager for capture devices: a playback manager marked as a capture
// manager (video renderer choice, no renderer-failure dialogs) that adds the
// player's deinterlacer when "CaptureDeinterlace" is on.
class CFGManagerCapture : public CFGManagerPlayer {
 public:
  explicit CFGManagerCapture(HWND videoWindow);
};

// The manager for DVDs: its source is always the system's DVD Navigator,
// pointed at the disc's video folder, whose pins are rendered through the
// connection core (in both editions).
class CFGManagerDVD : public CFGManagerPlayer {
 public:
  CFGManagerDVD(LPCTSTR name, LPCWSTR dvdPath, HWND videoWindow);

  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
};
