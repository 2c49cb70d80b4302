// WebVTT: the reader and the cue-text conversion that embedded WebVTT
// streams share. Only colours (text and box) from classes, italic, bold,
// underline, horizontal alignment and six entities are understood.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/text/atlstr.h"

class CSimpleTextSubtitle;
class CTextFile;

struct WebVttClassStyle {
  std::wstring color;       // as written: a keyword or hexadecimal RGB; empty for none
  std::wstring background;  // the same for the box colour
  bool tagsInForce = false;
};
using WebVttClassMap = std::map<std::wstring, WebVttClassStyle>;

bool ReadWebVtt(CTextFile* file, CSimpleTextSubtitle& sts, int charset);
// Reads the rules of a STYLE block into the map; `line` is left holding the
// line that ended the block.
void ParseWebVttStyleBlock(CTextFile* file, WebVttClassMap& classes, CString& line);
// The value of a colour property in a CSS declaration block; empty when absent.
std::wstring FindCssColorProperty(const std::wstring& block, const std::wstring& name);
// Converts one cue text line in place to SSA markup.
void ConvertWebVttCueText(CString& text, const CString& settings, WebVttClassMap classes);
// Takes a leading cue identifier and cue-settings line off an embedded cue.
CString ExtractWebVttCueSettings(CString& text);
// The built-in colour classes.
WebVttClassMap WebVttBuiltInClasses();
