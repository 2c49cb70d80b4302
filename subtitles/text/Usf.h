// USF (Universal Subtitle Format) files: an XML document read through the DOM
// into a model of metadata, styles, effects and texts, which then fills a
// subtitle document with styles and entries carrying override blocks.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "platform/com/atlbase.h"
#include "platform/xml/msxml.h"

class CSimpleTextSubtitle;
class CTextFile;

struct USFMetadata {
  std::wstring title, date, comment, authorName, authorEmail, authorUrl, languageCode, languageText, languageExtCode,
      languageExtText;
};
struct USFFontAttributes {
  std::wstring face, size, color, backColor, outlineColor, shadowColor, weight, italic, underline, alpha, outlineLevel,
      shadowLevel, wrap;
};
struct USFPlacement {
  std::wstring alignment, relativeTo, horizontalMargin, verticalMargin, rotateZ, rotateX, rotateY;
};
struct USFStyle {
  std::wstring name;  // a keyframe's position
  USFFontAttributes font;
  USFPlacement placement;
};
using USFKeyframe = USFStyle;
struct USFEffect {
  std::wstring name;
  std::list<std::unique_ptr<USFKeyframe>> keyframes;
};
struct USFText {
  int start = 0, stop = 0;  // ms
  std::wstring effect, style, text;
  USFPlacement placement;
};

class CUSFSubtitles {
 public:
  virtual ~CUSFSubtitles() = default;
  // True when the file parsed and holds a "usfsubtitles" element.
  bool LoadFile(const std::wstring& path);
  bool FillDocument(CSimpleTextSubtitle& sts) const;

  USFMetadata metadata;
  std::list<std::unique_ptr<USFStyle>> styles;
  std::list<std::unique_ptr<USFEffect>> effects;
  std::list<std::unique_ptr<USFText>> texts;

 private:
  bool FindRoot(IXMLDOMNode* node);
  void ParseMetadata(IXMLDOMNode* node);
  void ParseStyle(IXMLDOMNode* node, USFStyle& style);
  void ParseEffect(IXMLDOMNode* node, USFEffect& effect);
  void ParseSubtitle(IXMLDOMNode* node, int start, int stop);
  std::wstring ConvertMarkup(IXMLDOMNode* node);
};

bool ReadUsf(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
