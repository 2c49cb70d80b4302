/*
 * Turns HTML-like timed markup into subtitle entries. ReadRealText joins the file's lines into one
 * string, and Parse eats tags and text runs from its front until nothing is left. What has been
 * gathered is rendered to a line when a time tag arrives, because only then is the previous
 * interval complete, and once more at the end. Lines collect in document.lines and are then added
 * to the subtitle in 100 ns units. Parse does not reset document, so each input needs a fresh
 * parser.
 */
#include "subtitles/text/RealText.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <cwctype>

#include "platform/text/SmallText.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/SsaText.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

using qmv::text::Lower;

void SkipBlanks(const std::wstring& s, size_t& i) {
  while (i < s.size() && IsBlank(s[i])) ++i;
}

}  // namespace

// On true, i rests on the '/' or '>' that ended the attributes, and ReadTag relies on that. On
// false, attributes may hold the pairs read so far. A repeated name keeps its last value.
bool CRealTextParser::ReadAttributes(const std::wstring& text, size_t& i,
                                     std::map<std::wstring, std::wstring>& attributes) {
  for (;;) {
    SkipBlanks(text, i);
    if (i >= text.size()) return false;
    if (text[i] == L'/' || text[i] == L'>') return true;
    const size_t nameStart = i;
    while (i < text.size() && !IsBlank(text[i]) && text[i] != L'=') ++i;
    if (i >= text.size()) return false;
    const std::wstring name = Lower(text.substr(nameStart, i - nameStart));
    SkipBlanks(text, i);
    if (i >= text.size()) return false;
    if (text[i] != L'=') {
      // A lenient parser skips stray words before the equals sign: in `a b="1"` the name stays a
      // and its value is 1.
      if (!lenient) return false;
      i = text.find(L'=', i);
      if (i == std::wstring::npos) return false;
    }
    ++i;
    SkipBlanks(text, i);
    bool quoted = false;
    if (i < text.size() && (text[i] == L'\'' || text[i] == L'"')) {
      quoted = true;
      ++i;
    }
    SkipBlanks(text, i);
    if (i >= text.size()) return false;
    const size_t valueStart = i;
    while (i < text.size() && text[i] != L'/' && text[i] != L'>' &&
           (quoted ? text[i] != L'"' && text[i] != L'\'' : text[i] != L' ' && text[i] != L'\t'))
      ++i;
    if (i >= text.size()) return false;
    attributes[name] = text.substr(valueStart, i - valueStart);
    SkipBlanks(text, i);
    if (i >= text.size()) return false;
    if (text[i] == L'\'' || text[i] == L'"') ++i;
    SkipBlanks(text, i);
    if (i >= text.size()) return false;
  }
}

// Removes the tag from the front of text on success only; on false text is unchanged. <br/> comes
// out as both open and close, </b> as close only.
bool CRealTextParser::ReadTag(std::wstring& text, RealTextTag& tag) {
  tag = RealTextTag();
  if (text.size() < 2 || text[0] != L'<') return false;
  if (text[1] == L'!') {
    const size_t close = text.find(L'>', 1);
    if (close == std::wstring::npos || close + 1 == text.size()) return false;
    tag.isComment = true;
    tag.name = text.substr(1, close - 1);
    text.erase(0, close + 1);
    return true;
  }
  size_t i = 1;
  SkipBlanks(text, i);
  if (i < text.size() && text[i] == L'/') {
    tag.isClose = true;
    ++i;
  } else {
    tag.isOpen = true;
  }
  const size_t nameStart = i;
  while (i < text.size() && !IsBlank(text[i]) && text[i] != L'/' && text[i] != L'>') ++i;
  if (i >= text.size()) return false;
  tag.name = Lower(text.substr(nameStart, i - nameStart));
  if (!ReadAttributes(text, i, tag.attributes)) return false;
  if (text[i] == L'/') {
    tag.isClose = true;
    ++i;
    if (i >= text.size()) return false;
  }
  if (text[i] == L'>') {
    text.erase(0, i + 1);
    return true;
  }
  if (!lenient) return false;
  const size_t close = text.find(L'>');
  if (close == std::wstring::npos) return false;
  text.erase(0, close + 1);
  return true;
}

// Drops blanks before the run but keeps those after it. Blanks alone before a tag give a run with
// an empty name, which RenderLine does not count as text. A run must be followed by a tag, or the
// whole parse fails.
bool CRealTextParser::ReadTextRun(std::wstring& text, RealTextTag& tag) {
  size_t i = 0;
  SkipBlanks(text, i);
  if (i >= text.size()) return false;
  const size_t open = text.find(L'<', i);
  if (open == std::wstring::npos) return false;
  tag = RealTextTag();
  tag.isText = true;
  tag.name = text.substr(i, open - i);
  text.erase(0, open);
  return true;
}

// Reads the fields from right to left, raising the unit at each separator. If there is a
// separator, the last field is a fraction padded to three digits; otherwise the text is whole
// seconds. So "1:02.5" gives 500 + 2 * 1000 + 1 * 60000 = 62500 ms, and "7" gives 7000.
int CRealTextParser::TimeFromString(const std::wstring& text) {
  long long unit = text.find_first_of(L".:") != std::wstring::npos ? 1 : 1000;
  long long sum = 0;
  std::wstring group;
  auto value = [](const std::wstring& g) { return std::wcstoll(g.c_str(), nullptr, 10); };
  for (size_t k = text.size(); k-- > 0;) {
    const wchar_t c = text[k];
    if (c == L'.' || c == L':') {
      if (unit == 1 && group.size() < 3) group.append(3 - group.size(), L'0');
      sum = SaturatingMulAdd(sum, unit, value(group));
      // Many fields make the unit larger than any time: it stays there.
      if (unit == 1)
        unit = 1000;
      else if (__builtin_mul_overflow(unit, 60, &unit))
        unit = LLONG_MAX;
      group.clear();
    } else {
      group.insert(group.begin(), c);
    }
  }
  sum = SaturatingMulAdd(sum, unit, value(group));
  return static_cast<int>(std::clamp<long long>(sum, INT_MIN, INT_MAX));
}

std::wstring CRealTextParser::RenderLine(const std::list<RealTextTag>& tags) const {
  std::wstring line;
  bool anyText = false;
  for (const RealTextTag& tag : tags) {
    if (tag.isText) {
      line += tag.name;
      anyText |= !tag.name.empty();
    } else if (tag.name == L"br") {
      line += L"\n";
    } else if ((tag.name == L"b" || tag.name == L"i") && !skipBoldItalic) {
      line += tag.isOpen ? L"<" + tag.name + L">" : L"</" + tag.name + L">";
    } else if (tag.name == L"font" && !skipFontTags) {
      if (tag.isOpen) {
        line += L"<font";
        for (const auto& [name, value] : tag.attributes) {
          if ((name == L"size" && skipFontSize) || (name == L"color" && skipFontColor) ||
              (name == L"face" && skipFontFace))
            continue;
          // Only sizes that start with a digit are checked, so a relative one such as "+1" passes.
          // With the default limits 12 and 30 are dropped and 18 is kept.
          if (name == L"size" && !value.empty() && std::iswdigit(value[0])) {
            const long size = std::wcstol(value.c_str(), nullptr, 10);
            if ((size > 0 && size < minFontSize) || size > maxFontSize) continue;
          }
          line += L" " + name + L"=\"" + value + L"\"";
        }
        line += L">";
      }
      if (tag.isClose) line += L"</font>";
    }
  }
  // Markup without text gives an empty line, which Parse does not store.
  return anyText ? line : std::wstring();
}

bool CRealTextParser::Parse(std::wstring text) {
  std::list<RealTextTag> current, open;
  std::vector<int> starts, ends;
  bool pendingEnd = false;
  auto store = [&](std::pair<int, int> span, const std::wstring& line) {
    if (!line.empty()) document.lines[span] = line;
  };
  while (!text.empty()) {
    RealTextTag tag;
    if (text[0] == L'<') {
      if (!ReadTag(text, tag)) return false;
      if (tag.isComment) continue;
      if (tag.name == L"time") {
        auto attribute = [&](const wchar_t* name) {
          auto it = tag.attributes.find(name);
          return it == tag.attributes.end() ? std::wstring() : it->second;
        };
        // A missing attribute reads as 0. For end that means an open interval, closed by the next
        // time tag.
        const int start = TimeFromString(attribute(L"begin")), end = TimeFromString(attribute(L"end"));
        const std::wstring line = RenderLine(current);
        if (pendingEnd) {
          const int last = starts.back();
          // An open interval lasts until the next start: 5000 followed by 8000 gives 5000 to 8000.
          // If the next start is not later, the default 4000 ms applies and it ends at 9000.
          store(last < start ? std::pair{last, start} : std::pair{last, SaturatingAddMs(last, defaultDurationMs)},
                line);
          pendingEnd = false;
        } else if (!starts.empty() && !ends.empty()) {
          // ends gets no item for an open interval, so its last item pairs with the last start
          // only while pendingEnd is false.
          store({starts.back(), ends.back()}, line);
        } else if (starts.empty() && ends.empty() && document.lines.empty() && start > 0) {
          store({0, start}, line);
        }
        starts.push_back(start);
        if (end > 0)
          ends.push_back(end);
        else
          pendingEnd = true;
      } else if (tag.name == L"b" || tag.name == L"i" || tag.name == L"font") {
        if (tag.isOpen) open.push_back(tag);
        if (tag.isClose) {
          for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (it->name == tag.name) {
              // The base of a reverse iterator is one element further on, so this erases the match
              // itself, the most recently opened tag of that name.
              open.erase(std::next(it).base());
              break;
            }
          }
        }
        current.push_back(tag);
      } else if (tag.name == L"clear") {
        // The text goes but formatting still in effect stays, so the next line begins with its
        // open tags.
        current = open;
      } else if (tag.name == L"window") {
        if (tag.isOpen) document.window = tag;
      } else if (tag.name == L"center") {
        document.center = true;
      } else if (tag.name != L"required" && !tag.name.empty()) {
        current.push_back(tag);
      }
    } else {
      if (!ReadTextRun(text, tag)) return false;
      current.push_back(tag);
    }
  }
  // No time tag follows the last interval, so it is stored here.
  const std::wstring line = RenderLine(current);
  if (pendingEnd)
    store({starts.back(), SaturatingAddMs(starts.back(), defaultDurationMs)}, line);
  else if (!starts.empty() && !ends.empty())
    store({starts.back(), ends.back()}, line);
  return true;
}

bool ReadRealText(CTextFile* file, CSimpleTextSubtitle& sts, int /*charset*/) {
  std::wstring joined;
  CString line;
  bool first = true;
  while (file->ReadString(line)) {
    line.Trim();
    if (line.IsEmpty()) continue;
    if (first) {
      first = false;
      if (line.CompareNoCase(L"<window") < 0) return false;
    }
    // The break goes in front of each line so that nothing trails the final tag; blanks there
    // would make ReadTextRun fail.
    joined += L"\n";
    joined += line.GetString();
  }
  if (first) return false;
  CRealTextParser parser;
  if (!parser.Parse(joined)) return false;
  const bool unicode = file->IsUnicode();
  for (const auto& [span, text] : parser.document.lines) {
    // The cast comes before the multiplication because 300000 ms times 10000 already exceeds an
    // int.
    sts.Add(HtmlTagsToSsa(CString(text.c_str())), unicode, static_cast<STSTime>(span.first) * 10000,
            static_cast<STSTime>(span.second) * 10000);
  }
  return sts.GetCount() > 0;
}
