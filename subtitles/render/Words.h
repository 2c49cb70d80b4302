// The words a text subtitle is made of, the lines they are broken into and
// the subtitle that places them. Every word is a rasterizer: it captures its
// path (text outline or drawing), scan-converts, widens and rasterizes it,
// and a line painter blends it into the subpicture.
//
// Units: path units are 1/64 output pixel (fonts are made 64 times as large
// as they are drawn), layout units 1/8 pixel (widths, ascents, positions,
// outline widths), clip sizes and masks whole pixels.
#pragma once

#include <memory>
#include <vector>

#include "platform/atl/atltypes.h"
#include "subtitles/render/RenderCaches.h"
#include "subtitles/render/SubtitleEffects.h"
#include "subtitles/subpic/Rasterizer.h"
#include "subtitles/text/STS.h"

class CRenderedTextSubtitle;

// A GDI font for a style whose size is already in path units.
class CMyFont {
 public:
  explicit CMyFont(const STSStyle& style);
  ~CMyFont();
  CMyFont(const CMyFont&) = delete;
  CMyFont& operator=(const CMyFont&) = delete;
  HFONT Handle() const { return m_font; }
  int ascent = 0, descent = 0;  // layout units

 private:
  HFONT m_font = nullptr;
};

inline constexpr POINT kNoPosition{2147483647, 2147483647};

class CPolygon;

class CWord : public Rasterizer {
 public:
  CWord(const STSStyle& style, const CString& text, int karaokeKind, int karaokeFrom, int karaokeTo, double scaleX,
        double scaleY, RenderCaches& caches);
  ~CWord() override;

  virtual bool CreatePath() = 0;
  virtual CWord* Copy() const = 0;
  virtual bool Append(const CWord& next);
  // Text words merge only into text words.
  virtual bool IsText() const { return false; }

  // Brings the overlay up to date for a drawing position and transform
  // origin (layout units). With `picture` (pixels), only what can show in it
  // is worked out for a shape reaching far beyond it.
  void Paint(POINT position, POINT origin, const RECT* picture = nullptr);
  bool BuildOpaqueBox();

  bool drawn = false;
  POINT lastPosition = kNoPosition;
  RenderCaches& caches;
  double scaleX, scaleY;
  CString text;
  bool isWhiteSpace = false;
  bool isLineBreak = false;
  STSStyle style;
  std::unique_ptr<CPolygon> opaqueBox;
  int karaokeKind, karaokeFrom, karaokeTo;
  int width = 0, ascent = 0, descent = 0;

 protected:
  void CopyStateTo(CWord& copy) const;
  void Transform(POINT origin);
  void ScaleOnly();
};

class CText : public CWord {
 public:
  CText(const STSStyle& style, const CString& text, int karaokeKind, int karaokeFrom, int karaokeTo, double scaleX,
        double scaleY, RenderCaches& caches);
  bool CreatePath() override;
  CWord* Copy() const override;
  bool Append(const CWord& next) override;
  bool IsText() const override { return true; }

  CRenderedTextSubtitle* renderer = nullptr;

 protected:
  bool GlyphPath(HDC dc, double spacing);

 private:
  bool CreateFontPath();
};

class CPolygon : public CWord {
 public:
  CPolygon(const STSStyle& style, const CString& drawing, int karaokeKind, int karaokeFrom, int karaokeTo,
           double scaleX, double scaleY, int baselineOffset, RenderCaches& caches);
  bool CreatePath() override;
  CWord* Copy() const override;
  bool Append(const CWord&) override { return false; }

  int baselineOffset;
  std::shared_ptr<CPolygonPath> path;

 protected:
  void SetMetrics();
};

class CClipper : public CPolygon {
 public:
  CClipper(const CString& drawing, CSize size, double scaleX, double scaleY, bool inverse, POINT offset,
           RenderCaches& caches);
  CWord* Copy() const override;
  // The mask of the drawing over `size`, 0 hidden to 64 shown; empty when
  // nothing of it is visible.
  static AlphaMaskPtr BuildAlphaMask(const std::shared_ptr<CClipper>& self);

  CSize size;
  bool inverse;
  POINT offset;
  AlphaMaskPtr alphaMask;
  SubtitleEffect effect;
  int effectKind = -1;
};

class CLine;

// One text word standing for a whole line, so that the line gets one box.
class CLineBG : public CText {
 public:
  using CText::CText;
  CWord* Copy() const override { return nullptr; }
  static std::shared_ptr<CLineBG> FromLine(const CLine& line, RenderCaches& caches);
  CRect PaintBox(const SubPicDesc& spd, const CRect& clip, const BYTE* alphaMask, POINT position, POINT origin,
                 long long time, int fadeAlpha);
};

class CLine {
 public:
  ~CLine();
  std::vector<CWord*> words;  // owned
  int width = 0, ascent = 0, descent = 0;
  int borderX = 0, borderY = 0, topOffset = 0;

  CRect PaintShadow(const SubPicDesc& spd, const CRect& clip, const BYTE* alphaMask, POINT position, POINT origin,
                    long long time, int fadeAlpha);
  CRect PaintOutline(const SubPicDesc& spd, const CRect& clip, const BYTE* alphaMask, POINT position, POINT origin,
                     long long time, int fadeAlpha);
  CRect PaintBody(const SubPicDesc& spd, const CRect& clip, const BYTE* alphaMask, POINT position, POINT origin,
                  long long time, int fadeAlpha);
};

// ARGB (opacity on top) of a style colour reference and transparency,
// adapted to the video.
DWORD SubtitleArgb(COLORREF color, int alpha);

class CSubtitle : public SubtitleEffects {
 public:
  explicit CSubtitle(RenderCaches& caches) : caches(caches) {}
  virtual ~CSubtitle();
  virtual void Empty();

  void LayOutLines(CSize size, const CRect& margins);
  bool CreateEffectClipper(CSize size);

  RenderCaches& caches;
  std::vector<std::unique_ptr<CLine>> lines;
  int alignment = 0;
  bool rebuildEachTime = false;
  int relativeTo = 0;
  std::vector<std::unique_ptr<CWord>> words;
  std::shared_ptr<CClipper> clipper;
  CRect rect{0, 0, 0, 0};
  CRect clipRect{0, 0, 0, 0};
  bool clipInverse = false;
  int topBorder = 0, bottomBorder = 0;
  double targetScaleX = 1.0, targetScaleY = 1.0, scriptScaleX = 1.0, scriptScaleY = 1.0;
  bool separateBoxLines = false;
};
