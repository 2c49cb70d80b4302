// RealText: HTML-like markup in a "window" element whose "time" tags cut the
// running text into timed lines.
#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CSimpleTextSubtitle;
class CTextFile;

struct RealTextTag {
  std::wstring name;  // a tag's lower-cased name, a comment's text, or a text run
  bool isOpen = false;
  bool isClose = false;
  bool isComment = false;
  bool isText = false;
  std::map<std::wstring, std::wstring> attributes;
};

struct RealTextDocument {
  RealTextTag window;
  bool center = false;
  std::map<std::pair<int, int>, std::wstring> lines;  // {start, end} in ms
};

class CRealTextParser {
 public:
  virtual ~CRealTextParser() = default;

  bool Parse(std::wstring text);
  bool ReadTag(std::wstring& text, RealTextTag& tag);
  bool ReadTextRun(std::wstring& text, RealTextTag& tag);
  bool ReadAttributes(const std::wstring& text, size_t& position, std::map<std::wstring, std::wstring>& attributes);
  static int TimeFromString(const std::wstring& text);
  std::wstring RenderLine(const std::list<RealTextTag>& tags) const;

  RealTextDocument document;
  bool skipFontTags = false;
  bool skipFontSize = false;
  bool skipFontColor = false;
  bool skipFontFace = false;
  bool skipBoldItalic = false;
  int minFontSize = 14;
  int maxFontSize = 25;
  int defaultDurationMs = 4000;
  bool lenient = true;
};

bool ReadRealText(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
