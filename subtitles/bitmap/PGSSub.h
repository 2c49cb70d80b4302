// Blu-ray presentation graphics (PGS) subtitles: segments assembled from the
// samples of an embedded stream, or read from a .sup file by a thread of the
// provider's own, turned into timed display sets of composition objects.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "subtitles/bitmap/CompositionObject.h"
#include "subtitles/bitmap/RLECodedSubtitle.h"

struct PgsPalette {
  uint8_t paletteId = 0;
  uint8_t version = 0;
  uint16_t entryCount = 0;
  BYTE entries[256 * 5] = {};  // entry id, Y, Cr, Cb, opacity
};

struct PgsDisplaySet : RLEDisplayItem {
  uint16_t videoWidth = 0;
  uint16_t videoHeight = 0;
  uint8_t frameRate = 0;
  uint16_t compositionNumber = 0;
  uint8_t compositionState = 0;
  bool paletteUpdate = false;
  PgsPalette palette;
  uint8_t objectCount = 0;
  std::vector<std::unique_ptr<CompositionObject>> objects;
};

class CPGSSub : public CRLECodedSubtitle {
 public:
  CPGSSub(CCritSec* pLock, const std::wstring& name, LCID lcid);
  ~CPGSSub() override;

  HRESULT ParseSample(REFERENCE_TIME rtStart, REFERENCE_TIME rtStop, const BYTE* data, int size) override;
  void EndOfStream() override {}
  void Reset() override;

  STDMETHODIMP_(bool) IsAnimated(POSITION pos) override;
  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) override;
  STDMETHODIMP GetTextureSize(POSITION pos, SIZE& MaxTextureSize, SIZE& VirtualSize, POINT& VirtualTopLeft) override;
  STDMETHODIMP GetRelativeTo(POSITION pos, RelativeTo& relativeTo) override;

  // For tests: the object definition of an id (0 to 63).
  const CompositionObject& ObjectDefinition(int id) const { return *m_objects[id]; }

 protected:
  // Draws the display set showing at rt; the embedded stream first drops
  // display sets that ended long before it.
  HRESULT RenderAt(SubPicDesc& spd, REFERENCE_TIME rt, RECT& bbox, bool dropOld);

 private:
  enum : uint16_t { kNoSegment = 0xFFFF };
  void ReadSegment(uint16_t type, const BYTE* body, size_t length);
  void ParsePalette(const BYTE* body, size_t length);
  void ParseObject(const BYTE* body, size_t length);
  void ParsePresentationComposition(REFERENCE_TIME rtStart, const BYTE* body, size_t length);
  void EndOfDisplaySet();
  void ClearObjects();

  uint16_t m_currentSegment = kNoSegment;
  BYTE m_header[3] = {};  // a segment header cut by the end of a sample
  size_t m_headerFilled = 0;
  size_t m_skipLeft = 0;  // body bytes of a skipped segment still to come
  std::vector<BYTE> m_segment;
  size_t m_segmentFilled = 0;
  size_t m_segmentExpected = 0;
  REFERENCE_TIME m_segmentStart = 0;  // of the sample that began the segment
  std::unique_ptr<PgsDisplaySet> m_current;
  std::unique_ptr<PgsPalette[]> m_palettes;
  std::unique_ptr<CompositionObject> m_objects[64];
};

// A .sup file: records of "PG", a PTS and a DTS (90 kHz) and one segment.
class CPGSSubFile : public CPGSSub {
 public:
  explicit CPGSSubFile(CCritSec* pLock);
  ~CPGSSubFile() override;

  // Starts the reader thread when the file begins with "PG".
  bool Open(const std::wstring& path, const std::wstring& name, const std::wstring& videoName);
  // Waits for the reader thread to reach the end of the file (tests).
  void WaitForReader();

  STDMETHODIMP Render(SubPicDesc& spd, REFERENCE_TIME rt, double fps, RECT& bbox) override;
  STDMETHODIMP_(LPCWSTR) GetPath() override { return m_path.c_str(); }

 private:
  void ReadFile(std::wstring path);

  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::wstring m_path;
};
