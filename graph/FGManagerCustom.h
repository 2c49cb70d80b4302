// The graph managers the player opens files with. CFGManagerCustom fills the
// descriptor lists from the fixed filter tables, blocks for a preview graph
// and the user's external filters, and adjusts some filters as they join the
// graph; CFGManagerPlayer adds the filters that present the media: the Audio
// Switcher, the video renderer the settings name and the audio renderer with
// its fallbacks, and guards two kinds of upstream pins in ConnectDirect.
#pragma once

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

  HWND m_vrWindow;
};
