// The player's filter graph: the system filter graph, aggregated, with the
// player's own graph building in place of the system's: descriptor lists,
// source selection and the connect core.
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "graph/FGFilter.h"
#include "graph/FGFilterList.h"
#include "platform/base/types.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/combase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/baseclasses/wxutil.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

DECLARE_INTERFACE_IID_(IGraphBuilder2, IFilterGraph2, "165BE9D6-0929-4363-9BA3-580D735AA0F6") {
  // S_OK when the pin has the direction, S_FALSE when not, E_FAIL when it
  // cannot be read.
  STDMETHOD(PinHasDirection)(IPin * pPin, PIN_DIRECTION dir) PURE;
  STDMETHOD(PinIsConnected)(IPin * pPin) PURE;
  STDMETHOD(ConnectPinToFilter)(IPin * pPinOut, IBaseFilter * pBF) PURE;
  // Connects (and renders, without an input pin) the filter's free outputs.
  STDMETHOD(ConnectFilterToPin)(IBaseFilter * pBF, IPin * pPinIn) PURE;
  STDMETHOD(ConnectPinToFilterDirect)(IPin * pPinOut, IBaseFilter * pBF, const AM_MEDIA_TYPE* pmt) PURE;
  // Takes out everything downstream of a filter or an output pin.
  STDMETHOD(RemoveDownstream)(IUnknown * pUnk) PURE;
  STDMETHOD(FindFilterInterface)(REFIID iid, void** ppv, BOOL bRemove) PURE;
  STDMETHOD(RegisterInRot)() PURE;
  STDMETHOD(RevokeFromRot)() PURE;

 protected:
  ~IGraphBuilder2() = default;
};

// The output pins that no filter would take, with the path that led to each.
DECLARE_INTERFACE_IID_(IGraphBuilderDeadEnd, IUnknown, "43CDA93D-6A4E-4A07-BD3E-49D161073EE7") {
  STDMETHOD_(size_t, GetDeadEndCount)() PURE;
  STDMETHOD(GetDeadEnd)(int iIndex, std::vector<CStringW>& path, std::vector<CMediaType>& mts) PURE;

 protected:
  ~IGraphBuilderDeadEnd() = default;
};

// Whether the file's bytes match a signature text: groups of offset (negative
// from the end), length, mask and value, comma-separated.
bool MatchesByteSignature(HANDLE file, const CStringW& signature);

// The suite's lossless decoder and renderer (modules of the QuorFilters folder).
inline constexpr CLSID kQuorLosslessDecoder = {0x6E1E6B71, 0x4668, 0x4632, {0x91, 0xF8, 0x50, 0xE3, 0x19, 0xDA, 0x9B, 0x30}};
inline constexpr CLSID kQuorLosslessRenderer = {0xF9E9C463, 0x58BF, 0x4F70, {0xB2, 0xC7, 0x11, 0x08, 0xBD, 0xA6, 0x43, 0xB1}};
// The remote desktop's audio redirection filter, blocked in every graph.
inline constexpr CLSID kRdpRedirection = {0xAB9D6472, 0x752F, 0x43F6, {0xB2, 0x9E, 0x61, 0x20, 0x7B, 0xDA, 0x8E, 0x06}};

// The matrix route decision for a file whose source takes a matrix mode
// before it loads: true, with the decided mode's registry word, when the
// file has a native matrix source and the matrix is asked for. The audio
// routing installs it; without it no mode is set.
using MatrixModeDecider = bool (*)(const CStringW& companionPath, const CStringW& file, int cueTrack,
                                   CStringW* modeWord);
void SetMatrixModeDecider(MatrixModeDecider decider);

class CFGManager;

// A fixed way to build a file's graph, which replaces the source search and
// the merit-ordered connection of RenderFile for every graph manager but the
// DVD one. Called under the manager's graph lock. The second edition installs
// its recipe; with one installed the managers carry no filter tables,
// AddSourceFilter and AddSourceFilterForMoniker are not offered, and the
// descriptors the recipe makes are kept with KeepDescriptor.
using FileGraphRecipe = HRESULT (*)(CFGManager& manager, IGraphBuilder* graph, LPCWSTR file);
void SetFileGraphRecipe(FileGraphRecipe recipe);
FileGraphRecipe InstalledFileGraphRecipe();

struct GraphPathStep {
  CLSID clsid = GUID_NULL;
  CStringW filter;
  CStringW pin;
};
using GraphPath = std::vector<GraphPathStep>;

struct DeadEndRecord {
  GraphPath path;
  std::vector<CMediaType> mts;
};

class CFGManager : public CUnknown, public IGraphBuilder2, public IGraphBuilderDeadEnd, public CCritSec {
 public:
  CFGManager(LPCTSTR name, LPCWSTR mediaPath = L"", HWND videoWindow = nullptr, bool preview = false,
             bool capture = false, LPCWSTR companionPath = nullptr, int cueTrack = 0);
  ~CFGManager() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IFilterGraph
  STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
  STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
  STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
  STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
  STDMETHODIMP ConnectDirect(IPin* pPinOut, IPin* pPinIn, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Reconnect(IPin* ppin) override;
  STDMETHODIMP Disconnect(IPin* ppin) override;
  STDMETHODIMP SetDefaultSyncSource() override;
  // IGraphBuilder
  STDMETHODIMP Connect(IPin* pPinOut, IPin* pPinIn) override;
  STDMETHODIMP Render(IPin* pPinOut) override;
  STDMETHODIMP RenderFile(LPCWSTR lpcwstrFile, LPCWSTR lpcwstrPlayList) override;
  STDMETHODIMP AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) override;
  STDMETHODIMP SetLogFile(DWORD_PTR hFile) override;
  STDMETHODIMP Abort() override;
  STDMETHODIMP ShouldOperationContinue() override;
  // IFilterGraph2
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                         IBaseFilter** ppFilter) override;
  STDMETHODIMP ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) override;
  // IGraphBuilder2
  STDMETHODIMP PinHasDirection(IPin* pPin, PIN_DIRECTION dir) override;
  STDMETHODIMP PinIsConnected(IPin* pPin) override;
  STDMETHODIMP ConnectPinToFilter(IPin* pPinOut, IBaseFilter* pBF) override;
  STDMETHODIMP ConnectFilterToPin(IBaseFilter* pBF, IPin* pPinIn) override;
  STDMETHODIMP ConnectPinToFilterDirect(IPin* pPinOut, IBaseFilter* pBF, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP RemoveDownstream(IUnknown* pUnk) override;
  STDMETHODIMP FindFilterInterface(REFIID iid, void** ppv, BOOL bRemove) override;
  STDMETHODIMP RegisterInRot() override;
  STDMETHODIMP RevokeFromRot() override;
  // IGraphBuilderDeadEnd
  STDMETHODIMP_(size_t) GetDeadEndCount() override;
  STDMETHODIMP GetDeadEnd(int iIndex, std::vector<CStringW>& path, std::vector<CMediaType>& mts) override;

  // The window the manager was made for: the video window, owner of its boxes.
  HWND OwnerWindow() const { return m_videoWindow; }
  // A descriptor that lives as long as the manager (the transform list).
  void KeepDescriptor(std::unique_ptr<CFGFilter> descriptor) { m_transform.push_back(std::move(descriptor)); }

  void AddExtraInterface(IUnknown* owner, IUnknown* object);
  void AddExtraInterfaces(IUnknown* owner, const ExtraInterfaces& objects);
  // A video renderer just connected: its mixer is set to fill the window and
  // the mixer interfaces it offers are kept with the filter as owner.
  void AddVideoMixerInterfaces(IBaseFilter* filter, const ExtraInterfaces& extra);
  void ReleaseExtraInterfacesOf(IUnknown* filter);
  bool IsEqualizerUpstream(IPin* pPinOut);
  static UINT64 GetClsidServerFileVersion(LPCWSTR clsidText);

  // The candidate sources for a file or address, grouped by how they were
  // found; the caller holds the graph lock for the next two.
  HRESULT CollectSourceFilters(LPCWSTR fileName, CFGFilterList& list);
  HRESULT AddSourceFilterFromList(CFGFilter* descriptor, LPCWSTR fileName, LPCWSTR filterName, IBaseFilter** ppBF);
  // A registered filter with the merit its first entry in `list` carries.
  static CFGFilterRegistry* MakeRegistryDescriptor(const CLSID& clsid,
                                                   const std::list<std::unique_ptr<CFGFilter>>& list);

  bool ShouldAddNullVideoRenderer() const { return m_addNullVideoRenderer; }
  // Forgets what the script-runtime tests found (for tests).
  static void ResetScriptRuntimeTests();
  bool WasLavRefused() const { return m_lavRefused; }
  bool IsAborted() const { return m_aborted; }

  // The connect core behind Connect: from an output pin to the given input
  // pin, or, without one, to whatever renders it.
  HRESULT ConnectInternal(IPin* pPinOut, IPin* pPinIn, bool bContinueRender);

  CStringW m_userAgent;
  CStringW m_referrer;
  CStringW m_archiveMember;

 protected:
  // The suite's own chains for a pin without a given input pin. True when
  // they decided the outcome (`result`); false to go on with the generic
  // ways. The playback manager supplies them.
  virtual bool ConnectSuiteChains(IPin* pPinOut, bool cdaMedia, HRESULT& result);
  // For an outside script filter: true (the candidate is skipped, the user's
  // entry for it switched off) when its runtime is missing. Tested once per
  // process and runtime.
  bool ScriptRuntimeMissing(CFGFilter* candidate);

  // The forwarding target: the inner graph as IFilterGraph2, or null.
  IFilterGraph2* Inner();
  IGraphBuilder2* Self() { return static_cast<IGraphBuilder2*>(this); }
  // The video renderer the settings chose.
  static int ConfiguredVideoRenderer();

  ATL::CComPtr<IUnknown> m_inner;
  DWORD m_rotCookie = 0;
  std::atomic<bool> m_aborted{false};
  bool m_lavRefused = false;
  GraphPath m_streamPath;
  std::vector<std::unique_ptr<DeadEndRecord>> m_deadEnds;
  ATL::CComPtr<IFilterMapper2> m_mapper;
  struct ExtraEntry {
    ATL::CComPtr<IUnknown> object;
    ATL::CComPtr<IUnknown> owner;  // null when added without one
  };
  std::list<ExtraEntry> m_extra;
  std::list<std::unique_ptr<CFGFilter>> m_source, m_transform, m_override;
  bool m_addNullVideoRenderer = false;
  HWND m_videoWindow;
  bool m_preview;
  bool m_capture;
  CStringW m_mediaPath;
  CStringW m_companionPath;
  int m_cueTrack;

 private:
  IFilterGraph2* m_innerGraph = nullptr;  // not counted: part of our own identity
};
