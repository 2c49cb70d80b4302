// One bitmap object of a PGS or DVB display set: where it goes, its
// run-length-coded pixels and the colour table they index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "subtitles/subpic/Rasterizer.h"

// Reads bits most significant first; reading past the end gives zeros and
// leaves the reader at the end.
class CBitReader {
 public:
  CBitReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}

  unsigned Read(int bits);
  void AlignToByte() { m_bit = (m_bit + 7) & ~size_t{7}; }
  void SkipBytes(size_t n);
  size_t BytePosition() const { return m_bit >> 3; }
  size_t Size() const { return m_size; }
  bool AtEnd() const { return (m_bit >> 3) >= m_size; }

 private:
  const BYTE* m_data;
  size_t m_size;
  size_t m_bit = 0;
};

class CompositionObject : public Rasterizer {
 public:
  CompositionObject();
  CompositionObject(const CompositionObject& other) = default;
  CompositionObject& operator=(const CompositionObject& other) = default;
  ~CompositionObject() override = default;

  // Back to the state after construction: no position, no pixels, no colours.
  void Reset();

  // `entries` holds `count` records of five bytes: entry id, Y, Cr, Cb and
  // opacity; `matrix` picks the YCbCr matrix (2 BT.709, 3 BT.2020, else
  // BT.601). Entries not named keep their colour.
  void SetPalette(int count, const BYTE* entries, int matrix);

  // A new pixel buffer of `size` bytes (zero-filled) starting with `filled`
  // bytes of `data`; an inconsistent pair leaves the object without pixels.
  void SetRleData(const BYTE* data, size_t filled, size_t size);
  // A later fragment; dropped when it does not fit the buffer.
  void AppendRleData(const BYTE* data, size_t size);

  bool HasRleData() const { return !m_data.empty(); }
  const std::vector<BYTE>& RleData() const { return m_data; }
  size_t RleDataFilled() const { return m_dataFilled; }
  int ColorCount() const { return m_colorCount; }
  DWORD Color(int index) const { return m_colors[index & 0xFF]; }

  // Blu-ray run-length data drawn at the object's position.
  void RenderPgs(const SubPicDesc& target) const;
  // One field of DVB pixel data (every second line from y), `length` bytes
  // of sub-blocks from the reader's position.
  void RenderDvbField(const SubPicDesc& target, CBitReader& reader, int16_t x, int16_t y, uint16_t length) const;

  uint16_t objectId = 0;
  uint8_t windowId = 0;
  bool cropped = false;
  bool forced = false;
  uint8_t version = 0;
  int horizontalPosition = 0;
  int verticalPosition = 0;
  int width = 0;
  int height = 0;
  int cropHorizontalPosition = 0;
  int cropVerticalPosition = 0;
  int cropWidth = 0;
  int cropHeight = 0;

 private:
  void FillRun(const SubPicDesc& target, int64_t x, int y, int length, int color) const;
  void DvbTwoBitString(const SubPicDesc& target, CBitReader& reader, int64_t& x, int y) const;
  void DvbFourBitString(const SubPicDesc& target, CBitReader& reader, int64_t& x, int y) const;
  void DvbEightBitString(const SubPicDesc& target, CBitReader& reader, int64_t& x, int y, int64_t lineEnd) const;

  std::vector<BYTE> m_data;  // its size is the expected size of the pixel data
  size_t m_dataFilled = 0;
  int m_colorCount = 0;
  DWORD m_colors[256] = {};
};
