// The document's link to libass. When the player's settings hand SubStation
// Alpha or SubRip subtitles to libass, the bridge owns one libass library,
// renderer and track, fills the track from the document's file, a stream's
// codec private data or sample by sample, keeps the user's and the document's
// style edits in force through libass style overrides, and renders into
// subpictures. The bridge has no lock: its callers hold the provider lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/atl/atltypes.h"
#include "platform/base/types.h"
#include "platform/dshow/reftime.h"
#include "platform/text/atlstr.h"

struct ass_library;
struct ass_renderer;
struct ass_track;
struct ass_image;
struct SubPicDesc;
struct IFilterGraph;
struct IBaseFilter;
struct IPin;
struct STSStyle;
class CSimpleTextSubtitle;
class CSTSStyleMap;

class LibassBridge {
 public:
  explicit LibassBridge(CSimpleTextSubtitle& document);
  LibassBridge(const LibassBridge&) = delete;
  LibassBridge& operator=(const LibassBridge&) = delete;
  ~LibassBridge();

  bool IsActive() const { return active; }
  // Fresh library, renderer and empty track; the document's styles are
  // remembered as they are now.
  void Reset();
  // Inactive; the libass objects are freed.
  void Unload();
  // Loads the document's file: kind 0 as SubRip, any other as SSA/ASS.
  bool LoadFile(int kind);
  // A stream's codec private data (kind not 0) or SubRip text in memory.
  bool LoadData(const BYTE* data, size_t size, int kind);
  // One SubRip sample of an embedded stream; times in 100 ns.
  void FeedSample(const BYTE* data, size_t size, REFERENCE_TIME start, REFERENCE_TIME stop);
  // Brings the track in line with the document's style edits and the user's
  // default style.
  void ApplyStyleOverrides();
  // Remembers the graph of a filter, once. The graph and the pin the font
  // search starts from are weak links: the pin that set them and the graph's
  // owner clear them with SetFilterGraph(nullptr) before the graph goes.
  void SetFilter(IBaseFilter* filter);
  void SetFilterGraph(IFilterGraph* graph);

  // Renders the time (100 ns) into a 32-bit subpicture. E_POINTER when not
  // active, E_INVALIDARG for another depth, E_FAIL when libass has nothing at
  // that time. The placement area goes to layoutSize and layoutRect.
  HRESULT Render(REFERENCE_TIME time, const SubPicDesc& spd, RECT& changed, CSize& layoutSize, CRect& layoutRect);

  bool enabled = false;  // the input pin's stream is one libass renders
  bool active = false;   // a track is loaded and libass renders the document

  // The raw libass objects, for the input pin that hands SSA/ASS chunks to
  // the track itself.
  ass_track* Track() const { return m_track; }
  ass_library* Library() const { return m_library; }
  ass_renderer* Renderer() const { return m_renderer; }
  IFilterGraph* FilterGraph() const { return m_graph; }
  IPin* SearchPin() const { return m_searchPin; }
  // How many times the images of libass were composited; an unchanged frame
  // is copied from the last composite.
  unsigned BlendCount() const { return m_blendCount; }

 private:
  bool RenderFrame(long long ms, const SubPicDesc& spd);
  void BlendImages(const ass_image* images);
  void LoadEmbeddedFonts();
  void SetFonts();
  CRect PlacementArea(const SubPicDesc& spd) const;

  bool m_fontsLoaded = false;
  std::string m_scriptData;
  IFilterGraph* m_graph = nullptr;  // weak, see SetFilter
  ass_library* m_library = nullptr;
  ass_renderer* m_renderer = nullptr;
  ass_track* m_track = nullptr;
  CSimpleTextSubtitle* m_document;
  IPin* m_searchPin = nullptr;  // weak, see SetFilter
  std::vector<std::uint32_t> m_pixelBuffer;
  CRect m_dirtyRect{0, 0, 0, 0};
  CRect m_bufferRect{0, 0, 0, 0};
  CRect m_frameRect{0, 0, 0, 0};
  CRect m_areaRect{0, 0, 0, 0};  // the placement area of the last composite
  bool m_defaultOverrideApplied = false;
  bool m_allOverrideApplied = false;
  CSTSStyleMap* m_styleSnapshot;
  bool m_hasStyleOverrides = false;
  unsigned m_blendCount = 0;
};

// Override lines for libass, one "[Style.]Field=value" line per member; with
// a base only the members that differ from it.
void BuildStyleOverrides(const STSStyle* base, const STSStyle& style, const CString* name,
                         std::vector<std::string>& lines);

// Composites one coverage row of a libass image into 32-bit pixels of the
// subpicture convention (premultiplied colour, inverse alpha). `color` is
// libass's RRGGBBAA. The vector form gives the same pixels as the scalar one.
void BlendLibassRowScalar(std::uint32_t* pixels, const BYTE* coverage, int count, std::uint32_t color);
void BlendLibassRow(std::uint32_t* pixels, const BYTE* coverage, int count, std::uint32_t color);
