// DVD subpictures (VobSub): the display settings both VobSub providers share,
// the language table of their index files, and the decoder that turns one
// subpicture unit into a 32-bit picture and stretches it into a subpicture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/atl/atltypes.h"
#include "platform/base/types.h"
#include "platform/text/atlstr.h"

struct SubPicDesc;

// A task-memory copy of a stream name, as ISubStream::GetStreamInfo hands it out.
HRESULT CopyStreamName(const CString& name, WCHAR** ppName);

struct VobSubLanguageRow {
  uint16_t code;  // first letter in the high byte
  const char* name;
};
extern const VobSubLanguageRow VobSubLanguageTable[144];
// The row of the code, or row 0 ("--", "(Not detected)").
const VobSubLanguageRow& FindVobSubLanguage(uint16_t code);

// The palette entry of a disc (Y, Cr, Cb, video levels) as 0x00RRGGBB.
uint32_t DvdYCrCbToRgb(BYTE y, BYTE cr, BYTE cb);

// A menu's highlight: inside the rectangle the four kinds of pixel take
// these colour slots (palette index in the low nibble, contrast in the
// high one) instead of the unit's own.
struct VobSubHighlight {
  CRect rect{0, 0, 0, 0};
  BYTE colorSlots[4] = {0, 0, 0, 0};
};

// One decoded subpicture unit. Pixels are 0xAARRGGBB, alpha 255 opaque.
class CVobSubImage {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static constexpr int kAllTimes = 0x7FFFFFFF;

  // Walks the control blocks due by t (ms from the unit's start): display
  // area, colour slots, forced flag and duration. False for a malformed unit
  // or one without a display command.
  bool ParseControlSequence(const BYTE* unit, size_t size, size_t controlOffset, int t);
  // Parses, then decodes both fields' run-length codes and trims the picture
  // to its visible pixels.
  bool Decode(const BYTE* unit, size_t size, size_t controlOffset, int t, bool customPalette, int transparentIndexes,
              const uint32_t* dvdPalette, const uint32_t* customColors);
  bool AllocBuffers(int width, int height);
  void DrawRun(CPoint point, int length, int slot);
  // A slot's palette colour with its contrast as alpha.
  uint32_t SlotColor(BYTE slotValue) const;
  void FillRun(int x, int y, int length, uint32_t color);
  void TrimToContent();
  void Invalidate() { language = entry = kNone; }

  const uint32_t* Pixels() const { return m_pixels; }

  CSize allocSize{0, 0};
  size_t fieldOffsets[2] = {0, 0};
  size_t currentField = 0;
  bool customPalette = false;
  bool nibbleAligned = true;
  int transparentIndexes = 0;
  const uint32_t* paletteRef = nullptr;
  const uint32_t* customColorsRef = nullptr;
  const VobSubHighlight* highlight = nullptr;  // none when null
  size_t language = kNone;
  size_t entry = kNone;
  bool forced = false;
  bool animated = false;
  int currentTime = -1;
  int64_t start = 0;
  int64_t delay = 0;
  CRect rect{0, 0, 0, 0};
  BYTE colorSlots[4] = {0, 0, 0, 0};

 private:
  std::vector<uint32_t> m_buffer1, m_buffer2;
  const uint32_t* m_pixels = nullptr;
};

// The display settings of an index file or a stream header, and the cached
// picture drawn with them.
class CVobSubSettings {
 public:
  CVobSubSettings() { ResetSettings(); }
  virtual ~CVobSubSettings() = default;

  void ResetSettings();
  // Four colours 0x00RRGGBB and the mask of transparent ones; invalidates
  // the cached picture.
  void SetCustomPalette(const uint32_t colors[4], int mask);
  // Where the cached picture goes, in the coordinates of `size`.
  CRect GetDestRect() const;
  // Draws the cached picture scaled from `size` to the subpicture; S_FALSE
  // when nothing of it lies inside.
  HRESULT RenderImage(SubPicDesc& spd, RECT& bbox);

  CSize size{720, 480};
  int x = 0, y = 0;
  CPoint org{0, 0};
  int scaleX = 100, scaleY = 100;
  int alpha = 100;
  int smooth = 0;
  int fadeIn = 50, fadeOut = 50;
  bool align = false;
  int alignHor = 0, alignVer = 0;
  int timeOffset = 0;
  bool onlyForced = false;
  bool customPalette = false;
  int transparentIndexes = 0;
  uint32_t dvdPalette[16] = {};
  uint32_t customColors[4] = {};

  CVobSubImage image;
};

// Writes the picture stretched into d (clipped to the subpicture) with four
// bilinear samples per pixel, premultiplied, alpha inverted.
void StretchImage(SubPicDesc& spd, CRect d, const CVobSubImage& image);
