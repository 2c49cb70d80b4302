/*
 * Turns one DVD subtitle unit into a 32-bit picture and draws it, scaled, into a subtitle frame; a
 * table of language names serves the stream lists. Decoding reads the control sequence first,
 * which yields the rectangle, the colour slots and the offsets of the two fields, then expands the
 * run-length lines into a first buffer and crops the visible part into a second. Pixels and
 * rectangle describe each other, so they must change together. Rendering takes that rectangle
 * through the user's scale and alignment to frame coordinates and resamples the pixels there, so
 * it needs a decoded image.
 */
#include "subtitles/bitmap/VobSubImage.h"

#include <algorithm>
#include <cstring>

#include "platform/base/winbase.h"
#include "platform/com/objbase.h"
#include "subtitles/bitmap/BigEndian.h"
#include "subtitles/subpic/SubPicInterfaces.h"

// Packs two letters into one number with the first letter in the high byte, so 'e', 'n' gives
// 0x656E.
#define VSL(a, b) static_cast<uint16_t>((a) << 8 | (b))
// The first row doubles as the answer for unknown codes and must stay first. Hebrew, Yiddish and
// Indonesian are listed under two codes each, so a name does not lead back to a single code. A
// count larger than the list would leave zeroed rows at the end, and these would match code 0.
const VobSubLanguageRow VobSubLanguageTable[144] = {
    {VSL('-', '-'), "(Not detected)"},
    {VSL('c', 'c'), "Closed Caption"},
    {VSL('a', 'a'), "Afar"},
    {VSL('a', 'b'), "Abkhazian"},
    {VSL('a', 'f'), "Afrikaans"},
    {VSL('a', 'm'), "Amharic"},
    {VSL('a', 'r'), "Arabic"},
    {VSL('a', 's'), "Assamese"},
    {VSL('a', 'y'), "Aymara"},
    {VSL('a', 'z'), "Azerbaijani"},
    {VSL('b', 'a'), "Bashkir"},
    {VSL('b', 'e'), "Byelorussian"},
    {VSL('b', 'g'), "Bulgarian"},
    {VSL('b', 'h'), "Bihari"},
    {VSL('b', 'i'), "Bislama"},
    {VSL('b', 'n'), "Bengali; Bangla"},
    {VSL('b', 'o'), "Tibetan"},
    {VSL('b', 'r'), "Breton"},
    {VSL('c', 'a'), "Catalan"},
    {VSL('c', 'o'), "Corsican"},
    {VSL('c', 's'), "Czech"},
    {VSL('c', 'y'), "Welsh"},
    {VSL('d', 'a'), "Dansk"},
    {VSL('d', 'e'), "Deutsch"},
    {VSL('d', 'z'), "Bhutani"},
    {VSL('e', 'l'), "Greek"},
    {VSL('e', 'n'), "English"},
    {VSL('e', 'o'), "Esperanto"},
    {VSL('e', 's'), "Espanol"},
    {VSL('e', 't'), "Estonian"},
    {VSL('e', 'u'), "Basque"},
    {VSL('f', 'a'), "Persian"},
    {VSL('f', 'i'), "Finnish"},
    {VSL('f', 'j'), "Fiji"},
    {VSL('f', 'o'), "Faroese"},
    {VSL('f', 'r'), "Francais"},
    {VSL('f', 'y'), "Frisian"},
    {VSL('g', 'a'), "Irish"},
    {VSL('g', 'd'), "Scots Gaelic"},
    {VSL('g', 'l'), "Galician"},
    {VSL('g', 'n'), "Guarani"},
    {VSL('g', 'u'), "Gujarati"},
    {VSL('h', 'a'), "Hausa"},
    {VSL('h', 'e'), "Hebrew"},
    {VSL('h', 'i'), "Hindi"},
    {VSL('h', 'r'), "Hrvatski"},
    {VSL('h', 'u'), "Hungarian"},
    {VSL('h', 'y'), "Armenian"},
    {VSL('i', 'a'), "Interlingua"},
    {VSL('i', 'd'), "Indonesian"},
    {VSL('i', 'e'), "Interlingue"},
    {VSL('i', 'k'), "Inupiak"},
    {VSL('i', 'n'), "Indonesian"},
    {VSL('i', 's'), "Islenska"},
    {VSL('i', 't'), "Italiano"},
    {VSL('i', 'u'), "Inuktitut"},
    {VSL('i', 'w'), "Hebrew"},
    {VSL('j', 'a'), "Japanese"},
    {VSL('j', 'i'), "Yiddish"},
    {VSL('j', 'w'), "Javanese"},
    {VSL('k', 'a'), "Georgian"},
    {VSL('k', 'k'), "Kazakh"},
    {VSL('k', 'l'), "Greenlandic"},
    {VSL('k', 'm'), "Cambodian"},
    {VSL('k', 'n'), "Kannada"},
    {VSL('k', 'o'), "Korean"},
    {VSL('k', 's'), "Kashmiri"},
    {VSL('k', 'u'), "Kurdish"},
    {VSL('k', 'y'), "Kirghiz"},
    {VSL('l', 'a'), "Latin"},
    {VSL('l', 'n'), "Lingala"},
    {VSL('l', 'o'), "Laothian"},
    {VSL('l', 't'), "Lithuanian"},
    {VSL('l', 'v'), "Latvian, Lettish"},
    {VSL('m', 'g'), "Malagasy"},
    {VSL('m', 'i'), "Maori"},
    {VSL('m', 'k'), "Macedonian"},
    {VSL('m', 'l'), "Malayalam"},
    {VSL('m', 'n'), "Mongolian"},
    {VSL('m', 'o'), "Moldavian"},
    {VSL('m', 'r'), "Marathi"},
    {VSL('m', 's'), "Malay"},
    {VSL('m', 't'), "Maltese"},
    {VSL('m', 'y'), "Burmese"},
    {VSL('n', 'a'), "Nauru"},
    {VSL('n', 'e'), "Nepali"},
    {VSL('n', 'l'), "Nederlands"},
    {VSL('n', 'o'), "Norsk"},
    {VSL('o', 'c'), "Occitan"},
    {VSL('o', 'm'), "(Afan) Oromo"},
    {VSL('o', 'r'), "Oriya"},
    {VSL('p', 'a'), "Punjabi"},
    {VSL('p', 'l'), "Polish"},
    {VSL('p', 's'), "Pashto, Pushto"},
    {VSL('p', 't'), "Portugues"},
    {VSL('q', 'u'), "Quechua"},
    {VSL('r', 'm'), "Rhaeto-Romance"},
    {VSL('r', 'n'), "Kirundi"},
    {VSL('r', 'o'), "Romanian"},
    {VSL('r', 'u'), "Russian"},
    {VSL('r', 'w'), "Kinyarwanda"},
    {VSL('s', 'a'), "Sanskrit"},
    {VSL('s', 'd'), "Sindhi"},
    {VSL('s', 'g'), "Sangho"},
    {VSL('s', 'h'), "Serbo-Croatian"},
    {VSL('s', 'i'), "Sinhalese"},
    {VSL('s', 'k'), "Slovak"},
    {VSL('s', 'l'), "Slovenian"},
    {VSL('s', 'm'), "Samoan"},
    {VSL('s', 'n'), "Shona"},
    {VSL('s', 'o'), "Somali"},
    {VSL('s', 'q'), "Albanian"},
    {VSL('s', 'r'), "Serbian"},
    {VSL('s', 's'), "Siswati"},
    {VSL('s', 't'), "Sesotho"},
    {VSL('s', 'u'), "Sundanese"},
    {VSL('s', 'v'), "Svenska"},
    {VSL('s', 'w'), "Swahili"},
    {VSL('t', 'a'), "Tamil"},
    {VSL('t', 'e'), "Telugu"},
    {VSL('t', 'g'), "Tajik"},
    {VSL('t', 'h'), "Thai"},
    {VSL('t', 'i'), "Tigrinya"},
    {VSL('t', 'k'), "Turkmen"},
    {VSL('t', 'l'), "Tagalog"},
    {VSL('t', 'n'), "Setswana"},
    {VSL('t', 'o'), "Tonga"},
    {VSL('t', 'r'), "Turkish"},
    {VSL('t', 's'), "Tsonga"},
    {VSL('t', 't'), "Tatar"},
    {VSL('t', 'w'), "Twi"},
    {VSL('u', 'g'), "Uighur"},
    {VSL('u', 'k'), "Ukrainian"},
    {VSL('u', 'r'), "Urdu"},
    {VSL('u', 'z'), "Uzbek"},
    {VSL('v', 'i'), "Vietnamese"},
    {VSL('v', 'o'), "Volapuk"},
    {VSL('w', 'o'), "Wolof"},
    {VSL('x', 'h'), "Xhosa"},
    {VSL('y', 'i'), "Yiddish"},
    {VSL('y', 'o'), "Yoruba"},
    {VSL('z', 'a'), "Zhuang"},
    {VSL('z', 'h'), "Chinese"},
    {VSL('z', 'u'), "Zulu"},
};
#undef VSL

// Hands out a copy from the COM task allocator, which the caller has to release with
// CoTaskMemFree. On failure *ppName is null.
HRESULT CopyStreamName(const CString& name, WCHAR** ppName) {
  // The extra character is the terminating zero, which the copy below takes along from the string.
  const size_t bytes = (static_cast<size_t>(name.GetLength()) + 1) * sizeof(WCHAR);
  *ppName = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
  if (!*ppName) return E_OUTOFMEMORY;
  std::memcpy(*ppName, name.GetString(), bytes);
  return S_OK;
}

// Linear search; a code that is not listed, 0 included, gets the "(Not detected)" row, so the
// result can be used without a check.
const VobSubLanguageRow& FindVobSubLanguage(uint16_t code) {
  for (const auto& row : VobSubLanguageTable) {
    if (row.code == code) return row;
  }
  return VobSubLanguageTable[0];
}

// ---------------------------------------------------------------- decoding

uint32_t DvdYCrCbToRgb(BYTE y, BYTE crByte, BYTE cbByte) {
  // Video-range luma is widened to full range: 16 becomes 0 and 235 becomes 255, while values
  // outside that range are clamped. The chroma bytes are centred on 128, so 128 in both gives a
  // pure grey. The top byte of the result stays 0, as opacity comes from the contrast values of
  // the unit.
  const int yy = std::clamp((y - 16) * 255 / 219, 0, 255);
  const double cr = crByte - 128, cb = cbByte - 128;
  auto clamp = [](double v) { return static_cast<uint32_t>(std::clamp(static_cast<int>(v), 0, 255)); };
  const uint32_t r = clamp(yy + 1.4022 * cr), g = clamp(yy - 0.3456 * cb - 0.7145 * cr), b = clamp(yy + 1.771 * cb);
  return r << 16 | g << 8 | b;
}

// Runs the chained command blocks whose date is not later than t (ms), so the members end up as
// they stand at that time; a later block overrides what an earlier one set. Returns false for
// broken offsets, or when no command concerning display was met, for example when t lies before
// the first block. In both cases the rectangle is left empty, but other members may already have
// changed.
bool CVobSubImage::ParseControlSequence(const BYTE* unit, size_t size, size_t controlOffset, int t) {
  unsigned colorWord = 0, contrastWord = 0;
  int colorCommands = 0, contrastCommands = 0;
  bool displayCommand = false;
  size_t i = controlOffset;
  auto fail = [&] {
    rect.SetRectEmpty();
    return false;
  };
  for (;;) {
    // A block starts with a two-byte date and the two-byte offset of the next block; both must lie
    // inside the unit before they are read.
    if (i + 4 > size) return fail();
    // The date counts steps of 1024 ticks of a 90 kHz clock, and the result is in ms: a date of
    // 100 gives 102400 / 90 = 1137.
    currentTime = static_cast<int>(1024 * Be16(unit + i) / 90);
    const size_t next = Be16(unit + i + 2);
    if (next + 4 > size || next < controlOffset) return fail();
    // The date is stored before this test, so after the loop currentTime may be that of a block
    // whose commands were not run.
    if (currentTime > t) break;
    size_t k = i + 4;
    size_t end;
    for (;;) {
      if (k >= size) {
        end = k;
        break;
      }
      const BYTE command = unit[k];
      // Number of operand bytes behind the command byte. Commands without operands, and unknown
      // ones, count 0.
      const size_t n = command == 0x03 || command == 0x04 ? 2 : command == 0x05 ? 6 : command == 0x06 ? 4 : 0;
      // The last operand sits at k + n, so a command cut off by the end of the unit is dropped
      // rather than run on bytes beyond it.
      if (k + n >= size) {
        end = k;
        break;
      }
      const BYTE* p = unit + k + 1;
      k += 1 + n;
      bool blockEnds = false;
      switch (command) {
        case 0x00:
          forced = true;
          displayCommand = true;
          break;
        case 0x01:
          forced = false;
          displayCommand = true;
          break;
        case 0x02:
          // The stop command clears nothing here; it only records its date. A call with t before
          // that date leaves delay as it was.
          delay = currentTime;
          displayCommand = true;
          break;
        case 0x03:
          colorWord = Be16(p);
          ++colorCommands;
          break;
        case 0x04:
          contrastWord = Be16(p);
          ++contrastCommands;
          break;
        case 0x05:
          // Each axis packs two 12-bit numbers into three bytes, and the 1 is added because the
          // coded right and bottom are inclusive. Bytes 00 02 CF give left 0 and right 0x2CF + 1 =
          // 720; bytes 00 21 DF give top 2 and bottom 0x1DF + 1 = 480.
          rect = CRect(p[0] * 16 + (p[1] >> 4), p[3] * 16 + (p[4] >> 4), (p[1] & 0xF) * 256 + p[2] + 1,
                       (p[4] & 0xF) * 256 + p[5] + 1);
          displayCommand = true;
          break;
        case 0x06:
          fieldOffsets[0] = Be16(p);
          fieldOffsets[1] = Be16(p + 2);
          // The first field's data must end where the second's begins, and both must lie before
          // the control sequence, since Decode uses these offsets as the limits of its reading.
          if (fieldOffsets[0] > fieldOffsets[1] || fieldOffsets[1] > controlOffset) return fail();
          break;
        default:
          // The end marker and unknown commands both land here: the operand length of an unknown
          // command is not known, so the rest of the block cannot be parsed.
          blockEnds = true;
          break;
      }
      if (blockEnds) {
        end = k;
        break;
      }
    }
    // A last block points to itself, so its end lies past its next offset.
    if (end > next || end >= size) break;
    // Reaching this line means next >= end, and end lies beyond i, so the offset strictly grows
    // and a chain of blocks cannot loop forever.
    i = next;
  }
  // Each slot byte holds the palette index in the low nibble and the contrast in the high one,
  // with slot 0 taken from the lowest nibble of the words. Colour 0x3210 with contrast 0xFFF0
  // gives 0x00, 0xF1, 0xF2, 0xF3. Without a contrast command the contrast is 0, which is fully
  // transparent.
  for (int s = 0; s < 4; ++s)
    colorSlots[s] = static_cast<BYTE>(((colorWord >> (4 * s)) & 0xF) | (((contrastWord >> (4 * s)) & 0xF) << 4));
  // More than one colour or contrast command among the blocks run so far means the look changes
  // over time; a small t can therefore report false for a unit that changes later.
  animated = colorCommands > 1 || contrastCommands > 1;
  if (!displayCommand) {
    rect.SetRectEmpty();
    return false;
  }
  return true;
}

// Makes room for the picture and for its cropped copy, which has a border of one pixel on each
// side. Buffers that are large enough are reused with their old contents, so the users clear the
// part they need. On failure both are released and the recorded size is zero, which makes the next
// call allocate again.
bool CVobSubImage::AllocBuffers(int width, int height) {
  const int64_t w = width, h = height;
  const int64_t aw = allocSize.cx, ah = allocSize.cy;
  // Both products have to be compared, because the border weighs more on a flat shape: after
  // 100x100, a 1000x10 picture fits the first buffer (10000 pixels) but needs 1002 * 12 = 12024 in
  // the second, which has 102 * 102 = 10404.
  if (m_buffer1.empty() || w * h > aw * ah || (w + 2) * (h + 2) > (aw + 2) * (ah + 2)) {
    try {
      m_buffer1.assign(static_cast<size_t>(w * h), 0);
      m_buffer2.assign(static_cast<size_t>((w + 2) * (h + 2)), 0);
    } catch (...) {
      m_buffer1 = {};
      m_buffer2 = {};
      allocSize = CSize(0, 0);
      return false;
    }
    allocSize = CSize(width, height);
  }
  m_pixels = m_buffer1.data();
  return true;
}

// Clips a run to the rectangle before filling, as FillRun checks no bounds. Runs on lines below
// the rectangle are dropped here, which lets Decode go on reading surplus lines.
void CVobSubImage::DrawRun(CPoint point, int length, int slot) {
  int x = point.x;
  if (length <= 0 || x + length < rect.left || x >= rect.right || point.y < rect.top || point.y >= rect.bottom) return;
  if (x < rect.left) {
    length -= rect.left - x;
    x = rect.left;
  }
  length = std::min(length, static_cast<int>(rect.right - x));
  if (length <= 0) return;
  // Custom colours carry their own opacity, so the contrast of the unit and the highlight play no
  // part in this mode.
  if (customPalette) {
    FillRun(x, point.y, length, customColorsRef[slot]);
    return;
  }
  const uint32_t own = SlotColor(colorSlots[slot]);
  if (!highlight || point.y < highlight->rect.top || point.y >= highlight->rect.bottom) {
    FillRun(x, point.y, length, own);
    return;
  }
  // The part of the run inside the highlight takes the highlight's colours.
  const int end = x + length;
  // Clamping both edges to the run makes the three parts add up to its length in each case. A run
  // from 10 to 30 with a highlight from 15 to 20 splits into 5, 5 and 10 pixels; without overlap
  // the middle part and one outer part are empty, and FillRun skips them.
  const int from = std::clamp(static_cast<int>(highlight->rect.left), x, end);
  const int to = std::clamp(static_cast<int>(highlight->rect.right), from, end);
  FillRun(x, point.y, from - x, own);
  FillRun(from, point.y, to - from, SlotColor(highlight->colorSlots[slot]));
  FillRun(to, point.y, end - to, own);
}

uint32_t CVobSubImage::SlotColor(BYTE slotValue) const {
  // The factor 17 spreads the contrast 0..15 evenly over the alpha range 0..255: 8 gives 136 and
  // 15 gives 255. The palette's own top byte is discarded.
  return (paletteRef[slotValue & 0xF] & 0x00FFFFFF) | (static_cast<uint32_t>((slotValue >> 4) * 17) << 24);
}

void CVobSubImage::FillRun(int x, int y, int length, uint32_t color) {
  if (length <= 0) return;
  // The row length is the current rectangle's width, so left, top and width must not change
  // between the first run and the crop.
  uint32_t* row = m_buffer1.data() + static_cast<size_t>(y - rect.top) * static_cast<size_t>(rect.Width());
  std::fill(row + (x - rect.left), row + (x - rect.left) + length, color);
}

// Expands the unit as it looks at time t. The palette pointers are stored, not copied; dvdPalette
// is indexed up to 15 and customColors up to 3. False means there is no picture to show. A picture
// whose pixels are all transparent still returns true.
bool CVobSubImage::Decode(const BYTE* unit, size_t size, size_t controlOffset, int t, bool useCustomPalette,
                          int transparent, const uint32_t* dvdPalette, const uint32_t* customColors) {
  if (!ParseControlSequence(unit, size, controlOffset, t)) return false;
  const int width = rect.Width(), height = rect.Height();
  if (width <= 0 || height <= 0) return false;
  if (!AllocBuffers(width, height)) return false;
  // The buffer may hold an earlier picture, and pixels that no run covers must come out
  // transparent.
  std::fill(m_buffer1.begin(), m_buffer1.begin() + static_cast<ptrdiff_t>(width) * height, 0u);
  m_pixels = m_buffer1.data();
  customPalette = useCustomPalette;
  transparentIndexes = transparent;
  paletteRef = dvdPalette;
  customColorsRef = customColors;
  currentField = 0;
  nibbleAligned = true;
  // The parser tests the offsets only when their command occurs. In a unit without that command
  // they are left from an earlier one and may not suit this control offset.
  if (!(fieldOffsets[0] <= fieldOffsets[1] && fieldOffsets[1] <= controlOffset)) return false;
  const size_t ends[2] = {fieldOffsets[1], controlOffset};
  size_t positions[2] = {fieldOffsets[0], fieldOffsets[1]};
  // Nibbles past the unit read as zero: a code cut by the end of the unit
  // cannot read beyond it.
  auto nibble = [&]() -> unsigned {
    // Each field has its own read position but they share the nibble state. That works because the
    // state is brought back to a byte boundary before the fields are swapped.
    size_t& pos = positions[currentField];
    const unsigned byte = pos < size ? unit[pos] : 0;
    if (nibbleAligned) {
      nibbleAligned = false;
      return byte >> 4;
    }
    nibbleAligned = true;
    ++pos;
    return byte & 0xF;
  };
  int x = rect.left, y = rect.top;
  while (positions[currentField] < ends[currentField]) {
    // A code takes one to four nibbles; a small value so far means another nibble follows. The low
    // two bits name the slot and the rest is the run length. Nibble 7 is 1 pixel of slot 3; 1 B
    // gives 0x1B, 6 pixels of slot 3; 0 4 1 gives 0x41, 16 pixels of slot 1.
    unsigned code = nibble();
    int nibbles = 1;
    if (code < 0x4) {
      code = code << 4 | nibble();
      ++nibbles;
      if (code < 0x10) {
        code = code << 4 | nibble();
        ++nibbles;
        if (code < 0x40) {
          code = code << 4 | nibble();
          ++nibbles;
        }
      }
    }
    bool lineEnds;
    if (nibbles < 4 || code >= 0x100) {
      const int run = static_cast<int>(code >> 2);
      DrawRun(CPoint(x, y), run, static_cast<int>(code & 3));
      x += run;
      lineEnds = x >= rect.right;
    } else {
      // A four-nibble code below 0x100 has no usable length and fills the rest of the line: 0 0 0
      // 2 paints slot 2 up to the right edge.
      DrawRun(CPoint(x, y), rect.right - x, static_cast<int>(code & 3));
      lineEnds = true;
    }
    if (lineEnds) {
      // Lines start on a byte boundary, so an unused low nibble is skipped. Without this the rest
      // of the field would be read half a byte off.
      if (!nibbleAligned) {
        nibbleAligned = true;
        ++positions[currentField];
      }
      x = rect.left;
      ++y;
      // The fields hold alternate lines, the first field starting with the top one. The loop stops
      // as soon as the field whose turn it is has no data left.
      currentField = 1 - currentField;
    }
  }
  // Here y is one past the last finished line, so a unit with fewer lines than its rectangle
  // promises is shortened. The width is untouched, which keeps the row length valid for the crop.
  rect.bottom = std::min<LONG>(y, rect.bottom);
  TrimToContent();
  return true;
}

// Crops to the box of pixels with nonzero alpha and adds a transparent border of one pixel, so
// that interpolation fades out at the edges. Content in columns 100..199 and rows 400..449 of a
// rectangle at the origin yields a 102x52 picture and the rectangle (99, 399, 201, 451).
void CVobSubImage::TrimToContent() {
  const int w = rect.Width(), h = rect.Height();
  int left = w, top = h, right = -1, bottom = -1;
  for (int yy = 0; yy < h; ++yy) {
    const uint32_t* row = m_buffer1.data() + static_cast<size_t>(yy) * static_cast<size_t>(w);
    for (int xx = 0; xx < w; ++xx) {
      if (row[xx] >> 24) {
        left = std::min(left, xx);
        right = std::max(right, xx);
        top = std::min(top, yy);
        bottom = std::max(bottom, yy);
      }
    }
  }
  // Nothing visible was found: the rectangle stays as it is and the pixels remain those of the
  // first buffer.
  if (right < 0) return;
  CRect r(left, top, std::min(right + 1, w), std::min(bottom + 1, h));
  const int rw = r.Width() + 2;
  // The crop is no larger than the decoded picture, for which AllocBuffers reserved the border
  // too, so it fits. Clearing it first supplies the transparent border.
  std::fill(m_buffer2.begin(), m_buffer2.begin() + static_cast<ptrdiff_t>(rw) * (r.Height() + 2), 0u);
  for (int yy = 0; yy < r.Height(); ++yy) {
    const uint32_t* from = m_buffer1.data() + static_cast<size_t>(r.top + yy) * static_cast<size_t>(w) + r.left;
    std::copy(from, from + r.Width(), m_buffer2.begin() + static_cast<ptrdiff_t>(yy + 1) * rw + 1);
  }
  m_pixels = m_buffer2.data();
  r.InflateRect(1, 1);
  // The box was measured relative to the old rectangle, so it is shifted back to the unit's
  // coordinates. Its left or top can become -1 through the border.
  r.OffsetRect(rect.left, rect.top);
  rect = r;
}

// ---------------------------------------------------------------- settings

void CVobSubSettings::ResetSettings() {
  size = CSize(720, 480);
  x = y = 0;
  org = CPoint(0, 0);
  scaleX = scaleY = 100;
  alpha = 100;
  smooth = 0;
  fadeIn = fadeOut = 50;
  align = false;
  alignHor = alignVer = 0;
  timeOffset = 0;
  onlyForced = false;
  customPalette = false;
  transparentIndexes = 0;
  std::fill(std::begin(dvdPalette), std::end(dvdPalette), 0u);
  std::fill(std::begin(customColors), std::end(customColors), 0u);
}

// A set bit i in mask makes colour i fully transparent; the others become opaque, whatever their
// top byte was. Mask 1 hides slot 0 alone. Whether these colours are used is decided by
// customPalette, which is not changed here.
void CVobSubSettings::SetCustomPalette(const uint32_t colors[4], int mask) {
  transparentIndexes = mask & 15;
  for (int i = 0; i < 4; ++i) customColors[i] = (colors[i] & 0x00FFFFFF) | ((mask >> i) & 1 ? 0u : 0xFF000000u);
  // The colours are baked into the pixels while decoding, so the present picture no longer
  // matches.
  image.Invalidate();
}

// Gives the scaled rectangle in the coordinate space of size. With align set, the unit's own
// position is dropped and org becomes the anchor: its left edge, centre or right edge for alignHor
// 0, 1, 2, and likewise from top to bottom. Other values keep the scaled position on that axis.
CRect CVobSubSettings::GetDestRect() const {
  const CRect& r = image.rect;
  const int w = MulDiv(r.Width(), scaleX, 100), h = MulDiv(r.Height(), scaleY, 100);
  CRect d(MulDiv(r.left, scaleX, 100), MulDiv(r.top, scaleY, 100), MulDiv(r.right, scaleX, 100),
          MulDiv(r.bottom, scaleY, 100));
  if (align) {
    switch (alignHor) {
      case 0:
        d.left = 0, d.right = w;
        break;
      case 1:
        // Taking the remainder for the right side keeps odd widths whole: 101 becomes -50..51.
        d.left = -(w >> 1), d.right = w - (w >> 1);
        break;
      case 2:
        d.left = -w, d.right = 0;
        break;
      default:
        break;
    }
    switch (alignVer) {
      case 0:
        d.top = 0, d.bottom = h;
        break;
      case 1:
        d.top = -(h >> 1), d.bottom = h - (h >> 1);
        break;
      case 2:
        d.top = -h, d.bottom = 0;
        break;
      default:
        break;
    }
  }
  d.OffsetRect(org);
  return d;
}

// Maps the rectangle from size to the frame and draws it. bbox receives the part inside the frame,
// and S_FALSE tells that this part is empty.
HRESULT CVobSubSettings::RenderImage(SubPicDesc& spd, RECT& bbox) {
  CRect r = GetDestRect();
  r.left = MulDiv(r.left, spd.w, size.cx);
  r.right = MulDiv(r.right, spd.w, size.cx);
  r.top = MulDiv(r.top, spd.h, size.cy);
  r.bottom = MulDiv(r.bottom, spd.h, size.cy);
  // The rectangle is passed unclipped, because its full extent sets the scale and its overhang
  // tells where in the source to begin.
  StretchImage(spd, r, image);
  CRect box;
  box.IntersectRect(r, CRect(0, 0, spd.w, spd.h));
  bbox = box;
  return box.IsRectEmpty() ? S_FALSE : S_OK;
}

namespace {

// Samples at 16.16 fixed-point coordinates, which must lie inside the picture. Right and lower
// neighbours are held at the last column and row.
uint32_t SampleBilinear(int64_t x, int64_t y, const CVobSubImage& image) {
  const int64_t w = image.rect.Width(), h = image.rect.Height();
  const uint32_t* p = image.Pixels();
  const int64_t x1 = x >> 16, row1 = (y >> 16) * w;
  const int64_t x2 = std::min(x1 + 1, w - 1), row2 = std::min(row1 + w, (h - 1) * w);
  const uint32_t c11 = p[row1 + x1], c12 = p[row1 + x2], c21 = p[row2 + x1], c22 = p[row2 + x2];
  // 64 bits are needed because both weights can be 0x10000, whose product 2^32 does not fit in 32.
  const uint64_t u2 = static_cast<uint64_t>(x & 0xFFFF), v2 = static_cast<uint64_t>(y & 0xFFFF);
  const uint64_t u1 = 0x10000 - u2, v1 = 0x10000 - v2;
  // Each weight includes the pixel's alpha, so a transparent neighbour contributes no colour. The
  // four position weights sum to at most 0x10000; even 255 * 255 * 65536 stays below 2^32, so the
  // channel sums below fit in 32 bits.
  const uint32_t w11 = static_cast<uint32_t>((v1 * u1) >> 16) * (c11 >> 24);
  const uint32_t w12 = static_cast<uint32_t>((v1 * u2) >> 16) * (c12 >> 24);
  const uint32_t w21 = static_cast<uint32_t>((v2 * u1) >> 16) * (c21 >> 24);
  const uint32_t w22 = static_cast<uint32_t>((v2 * u2) >> 16) * (c22 >> 24);
  uint32_t out = ((w11 + w12 + w21 + w22) >> 16 & 0xFF) << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t channel = ((c11 >> shift) & 0xFF) * w11 + ((c12 >> shift) & 0xFF) * w12 +
                             ((c21 >> shift) & 0xFF) * w21 + ((c22 >> shift) & 0xFF) * w22;
    out |= ((channel >> 24) & 0xFF) << shift;
  }
  return out;
}

}  // namespace

void StretchImage(SubPicDesc& spd, CRect d, const CVobSubImage& image) {
  const CRect frame(0, 0, spd.w, spd.h);
  CRect visible;
  if (d.IsRectEmpty() || !visible.IntersectRect(d, frame) || !image.Pixels()) return;
  const int64_t sw = image.rect.Width(), sh = image.rect.Height();
  if (sw <= 0 || sh <= 0) return;
  // Measured before clipping; taken afterwards, the picture would be squeezed into its visible
  // part.
  const int64_t dw = d.Width(), dh = d.Height();
  // Half a step per axis, since each target pixel averages 2x2 samples. Going from 102 to 204
  // pixels gives hx = 16384, a quarter of a source pixel. Rounding down keeps the last sample
  // inside the source, which the sampler relies on.
  const int64_t hx = ((sw << 16) / dw) >> 1, hy = ((sh << 16) / dh) >> 1;
  int64_t sx0 = 0, sy = 0;
  if (d.left < 0) {
    // A target starting at -10 skips ten whole steps in the source, so the visible part keeps its
    // place in the picture.
    sx0 = -static_cast<int64_t>(d.left) * (hx << 1);
    d.left = 0;
  }
  if (d.top < 0) {
    sy = -static_cast<int64_t>(d.top) * (hy << 1);
    d.top = 0;
  }
  d.right = std::min<LONG>(d.right, spd.w);
  d.bottom = std::min<LONG>(d.bottom, spd.h);
  if (!visible.IntersectRect(d, frame)) return;
  for (int row = d.top; row < d.bottom; ++row, sy += hy << 1) {
    BYTE* out = spd.bits + static_cast<ptrdiff_t>(row) * spd.pitch + static_cast<ptrdiff_t>(d.left) * 4;
    int64_t sx = sx0;
    for (int col = d.left; col < d.right; ++col, sx += hx << 1, out += 4) {
      const uint32_t s[4] = {SampleBilinear(sx, sy, image), SampleBilinear(sx + hx, sy, image),
                             SampleBilinear(sx, sy + hy, image), SampleBilinear(sx + hx, sy + hy, image)};
      unsigned channel[4];
      for (int c = 0; c < 4; ++c)
        channel[c] = (((s[0] >> (8 * c)) & 0xFF) + ((s[1] >> (8 * c)) & 0xFF) + ((s[2] >> (8 * c)) & 0xFF) +
                      ((s[3] >> (8 * c)) & 0xFF)) >>
                     2;
      const unsigned a = channel[3];
      out[0] = static_cast<BYTE>(channel[0] * a >> 8);
      out[1] = static_cast<BYTE>(channel[1] * a >> 8);
      out[2] = static_cast<BYTE>(channel[2] * a >> 8);
      // The frame stores inverted alpha: 255 is transparent and 0 is opaque. The pixel is
      // overwritten, not blended with what the frame held.
      out[3] = static_cast<BYTE>(255 - a);
    }
  }
}
