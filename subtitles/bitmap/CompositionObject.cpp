/*
 * Decodes the run-length-coded pixels of one subtitle bitmap and paints them as solid runs
 * straight onto a SubPicDesc. Pixel data and palette are stored first; a PGS or DVB render call
 * then walks the codes, turning each into a length and a colour index for FillRun, which looks the
 * colour up and draws one line segment. PGS data is read byte by byte from the object's own
 * buffer, while DVB data comes through the caller's CBitReader, whose position carries over from
 * one field to the next.
 */
#include "subtitles/bitmap/CompositionObject.h"

#include <climits>
#include <cstring>

#include "subtitles/subpic/SubtitleColorConversion.h"

// Bits past the end come out as zeros and do not move m_bit, so a cut-off code still gives a value
// and AtEnd() turns true. With only the bits 11 left, Read(4) gives 1100, that is 12.
unsigned CBitReader::Read(int bits) {
  unsigned value = 0;
  for (int i = 0; i < bits; ++i) {
    unsigned bit = 0;
    if ((m_bit >> 3) < m_size) {
      bit = (m_data[m_bit >> 3] >> (7 - (m_bit & 7))) & 1u;
      ++m_bit;
    }
    value = (value << 1) | bit;
  }
  return value;
}

// Counts from the byte that holds the current bit, so the rest of a part-read byte is passed over
// too: at bit 11, SkipBytes(2) goes to bit 24. The step is cut to the bytes left.
void CBitReader::SkipBytes(size_t n) {
  const size_t left = m_size - std::min(m_size, m_bit >> 3);
  m_bit = ((m_bit >> 3) + std::min(n, left)) << 3;
}

CompositionObject::CompositionObject() { Reset(); }

void CompositionObject::Reset() {
  objectId = 0;
  windowId = 0;
  cropped = false;
  forced = false;
  version = 0;
  horizontalPosition = verticalPosition = width = height = 0;
  cropHorizontalPosition = cropVerticalPosition = cropWidth = cropHeight = 0;
  m_data.clear();
  m_data.shrink_to_fit();
  m_dataFilled = 0;
  m_colorCount = 0;
  std::memset(m_colors, 0, sizeof(m_colors));
}

void CompositionObject::SetPalette(int count, const BYTE* entries, int matrix) {
  // Stored ahead of the check, so an empty palette sets the count to 0 and RenderPgs draws
  // nothing, though the old colours stay in the table.
  m_colorCount = count;
  if (count <= 0 || !entries) return;
  const SubtitleColorConversion* state = GetSubtitleColorConversion();
  const bool fullIn = state->range.load() == 2;
  const bool tvOut = state->tvLevelsOut.load();
  using Converter = DWORD (*)(int, int, int);
  // [matrix][full-range input][limited-range output]
  static constexpr Converter kConverters[3][2][2] = {
      {{YCbCr601TvToRgbPc, YCbCr601TvToRgbTv}, {YCbCr601PcToRgbPc, YCbCr601PcToRgbTv}},
      {{YCbCr709TvToRgbPc, YCbCr709TvToRgbTv}, {YCbCr709PcToRgbPc, YCbCr709PcToRgbTv}},
      {{YCbCr2020TvToRgbPc, YCbCr2020TvToRgbTv}, {YCbCr2020PcToRgbPc, YCbCr2020PcToRgbTv}},
  };
  const int m = matrix == 2 ? 1 : matrix == 3 ? 2 : 0;
  const Converter convert = kConverters[m][fullIn ? 1 : 0][tvOut ? 1 : 0];
  for (int i = 0; i < count && i < 256; ++i) {
    const BYTE* e = entries + i * 5;
    // Entries are stored as id, Y, Cr, Cb, opacity.
    m_colors[e[0]] = (static_cast<DWORD>(e[4]) << 24) | (convert(e[1], e[3], e[2]) & 0xFFFFFF);
  }
}

void CompositionObject::SetRleData(const BYTE* data, size_t filled, size_t size) {
  // The old pixels go before the arguments are checked, so a refused call leaves no stale bitmap.
  m_data.clear();
  m_data.shrink_to_fit();
  m_dataFilled = 0;
  if (size == 0 || filled > size || (filled && !data)) return;
  m_data.assign(size, 0);
  if (filled) std::memcpy(m_data.data(), data, filled);
  m_dataFilled = filled;
}

void CompositionObject::AppendRleData(const BYTE* data, size_t size) {
  // m_dataFilled never exceeds the buffer size, so the subtraction cannot wrap. With 1000 bytes
  // expected and 600 filled, 400 more fit and 401 are dropped whole.
  if (!data || size > m_data.size() - m_dataFilled) return;
  if (size) std::memcpy(m_data.data() + m_dataFilled, data, size);
  m_dataFilled += size;
}

void CompositionObject::FillRun(const SubPicDesc& target, int64_t x, int y, int length, int color) const {
  // x is 64-bit so that callers can add up long runs without overflow; the test against target.w
  // comes before the cast to int.
  if (length <= 0 || x < 0 || x >= target.w || y < 0 || y >= target.h) return;
  FillSolidRect(target, static_cast<int>(x), y, length, m_colors[color & 0xFF]);
}

void CompositionObject::RenderPgs(const SubPicDesc& target) const {
  if (m_data.empty() || m_colorCount == 0) return;
  const BYTE* d = m_data.data();
  const size_t size = m_data.size();
  size_t i = 0;
  int64_t x = horizontalPosition;
  int y = verticalPosition;
  const int64_t yEnd = static_cast<int64_t>(verticalPosition) + height;
  // Bytes not yet filled are zeros, which pair up as end-of-line codes, so a missing tail only
  // moves y towards yEnd.
  while (y < yEnd && i < size) {
    int color = d[i++];
    int length = 1;
    if (color == 0) {
      if (i >= size) break;
      // The low six bits are the length, 0x40 adds a second length byte and 0x80 a colour byte. 00
      // C1 2C 05 gives the length (1 << 8) | 0x2C = 300 in colour 5.
      const BYTE flags = d[i++];
      length = flags & 0x3F;
      if (flags & 0x40) {
        if (i >= size) break;
        length = (length << 8) | d[i++];
      }
      if (flags & 0x80) {
        if (i >= size) break;
        color = d[i++];
      }
      if (length == 0) {  // end of line
        x = horizontalPosition;
        ++y;
        continue;
      }
    }
    if (color != 0xFF) FillRun(target, x, y, length, color);
    x += length;
  }
}

// The pixel code strings of ETSI EN 300 743; every code indexes the colour
// table directly. Each loop ends at the end-of-string code or the data's end.
void CompositionObject::DvbTwoBitString(const SubPicDesc& target, CBitReader& r, int64_t& x, int y) const {
  while (!r.AtEnd()) {
    int length = 1, color = static_cast<int>(r.Read(2));
    if (color == 0) {
      if (r.Read(1)) {
        // Bits 00 1 101 10 are a run of 3 + 5 = 8 pixels in colour 2.
        length = 3 + static_cast<int>(r.Read(3));
        color = static_cast<int>(r.Read(2));
      } else if (r.Read(1)) {
        length = 1;
      } else {
        switch (r.Read(2)) {
          case 0:
            // The next sub-block type starts on a byte boundary.
            r.AlignToByte();
            return;
          case 1:
            length = 2;
            break;
          case 2:
            length = 12 + static_cast<int>(r.Read(4));
            color = static_cast<int>(r.Read(2));
            break;
          default:
            length = 29 + static_cast<int>(r.Read(8));
            color = static_cast<int>(r.Read(2));
            break;
        }
      }
    }
    FillRun(target, x, y, length, color);
    x += length;
  }
}

void CompositionObject::DvbFourBitString(const SubPicDesc& target, CBitReader& r, int64_t& x, int y) const {
  while (!r.AtEnd()) {
    int length = 1, color = static_cast<int>(r.Read(4));
    if (color == 0) {
      if (r.Read(1) == 0) {
        const int run = static_cast<int>(r.Read(3));
        if (run == 0) {
          r.AlignToByte();
          return;
        }
        length = run + 2;
      } else if (r.Read(1) == 0) {
        length = 4 + static_cast<int>(r.Read(2));
        color = static_cast<int>(r.Read(4));
      } else {
        switch (r.Read(2)) {
          case 0:
            length = 1;
            break;
          case 1:
            length = 2;
            break;
          case 2:
            // Bits 0000 1 1 10 0101 0011 are a run of 9 + 5 = 14 pixels in colour 3.
            length = 9 + static_cast<int>(r.Read(4));
            color = static_cast<int>(r.Read(4));
            break;
          default:
            length = 25 + static_cast<int>(r.Read(8));
            color = static_cast<int>(r.Read(4));
            break;
        }
      }
    }
    FillRun(target, x, y, length, color);
    x += length;
  }
}

// An 8-bit string also ends when its line is full: libavcodec's encoder ends
// such lines with a single zero byte instead of the two-byte end code (the
// byte left is then read as an unknown data type and passed over).
void CompositionObject::DvbEightBitString(const SubPicDesc& target, CBitReader& r, int64_t& x, int y,
                                          int64_t lineEnd) const {
  while (!r.AtEnd() && x < lineEnd) {
    int length = 1, color = static_cast<int>(r.Read(8));
    if (color == 0) {
      if (r.Read(1) == 0) {
        length = static_cast<int>(r.Read(7));
        if (length == 0) {
          r.AlignToByte();
          return;
        }
      } else {
        length = static_cast<int>(r.Read(7));
        color = static_cast<int>(r.Read(8));
      }
    }
    FillRun(target, x, y, length, color);
    x += length;
  }
}

void CompositionObject::RenderDvbField(const SubPicDesc& target, CBitReader& reader, int16_t x0, int16_t y0,
                                       uint16_t length) const {
  const size_t end = std::min(reader.Size(), reader.BytePosition() + length);
  int64_t x = x0;
  int y = y0;
  while (reader.BytePosition() < end) {
    switch (reader.Read(8)) {
      case 0x10:
        DvbTwoBitString(target, reader, x, y);
        break;
      case 0x11:
        DvbFourBitString(target, reader, x, y);
        break;
      case 0x12:
        // Without a known width the string has no line end and stops only at its end code or the
        // data's end.
        DvbEightBitString(target, reader, x, y, width > 0 ? x0 + int64_t{width} : INT64_MAX);
        break;
      case 0x20:
        // These sub-blocks carry 2, 4 or 16 bytes that must be stepped over, or their contents
        // would be taken for sub-block types.
        reader.SkipBytes(2);
        break;
      case 0x21:
        reader.SkipBytes(4);
        break;
      case 0x22:
        reader.SkipBytes(16);
        break;
      case 0xF0:
        // A field holds every second line: from y0 = 100 it draws 100, 102, 104, and the other
        // field, started at 101, fills the gaps.
        y += 2;
        x = x0;
        break;
      default:
        break;
    }
  }
}
