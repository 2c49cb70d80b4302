// DVB subtitles (ETSI EN 300 743) of an embedded stream: PES payloads
// gathered into a segment buffer, pages of regions, colour tables and
// objects composed from the segments, drawn region by region.
#pragma once

#include <memory>
#include <vector>

#include "subtitles/bitmap/CompositionObject.h"
#include "subtitles/bitmap/RLECodedSubtitle.h"

// One region shown by a page and the place of its top left corner. Size, depth and content are
// kept apart in DvbRegion, found by regionId, so a region can move without being defined again.
struct DvbRegionPlacement {
  uint8_t regionId = 0;
  uint16_t horizontalAddress = 0;
  uint16_t verticalAddress = 0;
};

// One use of an object inside a region; positions count from the region's own top left corner, not
// from the screen.
struct DvbObjectPlacement {
  uint16_t objectId = 0;
  uint8_t objectType = 0;
  uint8_t providerFlag = 0;
  uint16_t horizontalPosition = 0;
  uint16_t verticalPosition = 0;
  uint8_t foregroundPixelCode = 0;
  uint8_t backgroundPixelCode = 0;
};

struct DvbRegion {
  uint8_t id = 0;
  uint8_t version = 0;
  uint8_t fillFlag = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t levelOfCompatibility = 0;
  uint8_t depth = 0;
  uint8_t clutId = 0;
  // One background code for each region depth of 8, 4 and 2 bits; fillFlag asks for the region to
  // be filled with the one that fits its depth.
  uint8_t pixelCode8 = 0;
  uint8_t pixelCode4 = 0;
  uint8_t pixelCode2 = 0;
  std::vector<DvbObjectPlacement> objects;
};

struct DvbClut {
  uint8_t id = 0;
  uint8_t version = 0;
  uint16_t entryCount = 0;
  // Packed records of five bytes, so record 3 starts at byte 15. The id comes from the record's
  // first byte, not from its place in the array.
  BYTE entries[256 * 5] = {};  // entry id, Y, Cr, Cb, alpha
};

// A page is move-only because it owns its objects and colour tables through unique_ptr; the
// virtual destructor of the base frees them when the item is deleted through a base pointer.
struct DvbPage : RLEDisplayItem {
  uint8_t pageTimeOut = 0;
  uint8_t pageVersion = 0;
  uint8_t pageState = 0;
  std::vector<DvbRegionPlacement> regionPlacements;
  std::vector<DvbRegion> regions;
  std::vector<std::unique_ptr<CompositionObject>> objects;
  std::vector<std::unique_ptr<DvbClut>> cluts;
};

struct DvbDisplayDefinition {
  uint8_t version = 0;
  uint8_t windowFlag = 0;
  // 720 by 576 is the display the standard assumes for a stream that sends no display definition.
  int16_t width = 720;
  int16_t height = 576;
  int16_t horizontalMin = 0;
  int16_t horizontalMax = 0;
  int16_t verticalMin = 0;
  int16_t verticalMax = 0;
};

class CDVBSub : public CRLECodedSubtitle {
 public:
  CDVBSub(CCritSec* pLock, const std::wstring& name, LCID lcid);
  ~CDVBSub() override;

  HRESULT ParseSample(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, const BYTE* data, int size) override;
  void EndOfStream() override;
  void Reset() override;

  STDMETHODIMP_(bool) IsAnimated(POSITION) override { return false; }
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) override;
  STDMETHODIMP GetTextureSize(POSITION pos, SIZE& MaxTextureSize, SIZE& VirtualSize, POINT& VirtualTopLeft) override;
  STDMETHODIMP GetRelativeTo(POSITION pos, RelativeTo& relativeTo) override;

  const DvbDisplayDefinition& DisplayDefinition() const { return m_display; }
  // For tests: the page under composition, if any.
  const DvbPage* CurrentPage() const { return m_current.get(); }
  size_t BufferCapacity() const { return m_buffer.size(); }

 private:
  // A handler's result and how many body bytes it read.
  struct Handled {
    HRESULT hr;
    size_t read;
  };
  HRESULT AppendPayload(const BYTE* data, size_t size);
  Handled ReadPageComposition(REFERENCE_TIME rt, const BYTE* body, size_t length);
  Handled ReadRegionComposition(const BYTE* body, size_t length);
  Handled ReadClutDefinition(const BYTE* body, size_t length);
  Handled ReadObjectData(const BYTE* body, size_t length);
  Handled ReadDisplayDefinition(const BYTE* body, size_t length);
  void CommitCurrentPage(REFERENCE_TIME bound);
  void ResetLocked();

  std::vector<BYTE> m_buffer;  // its size is the capacity
  // m_buffer.size() tells nothing about the fill, so the unread bytes have to be told from these
  // two positions.
  size_t m_readPos = 0;
  size_t m_writePos = 0;
  std::unique_ptr<DvbPage> m_current;
  DvbDisplayDefinition m_display;
};
