// The patterns of this reader are matched by hand rather than by std::regex,
// whose backtracking recursion overflows the stack on long subjects: a file
// must not be able to crash the player.
#include "subtitles/text/WebVtt.h"

#include <cwchar>
#include <cwctype>

#include "common/TextUtils.h"
#include "subtitles/text/Readers.h"
#include "subtitles/text/SsaText.h"

namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f' || c == L'\v'; }
// ASCII letters, digits and underscore, whatever the locale.
bool IsWord(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_';
}
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// Returns the size of the string when nothing but spaces is left, so callers must check the index
// before reading there.
size_t SkipSpaces(const std::wstring& s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// "::cue\s*\{([^}]*)\}": the declaration block of the last global rule.
bool FindGlobalRule(const std::wstring& css, std::wstring& block) {
  bool found = false;
  for (size_t at = css.find(L"::cue"); at != std::wstring::npos; at = css.find(L"::cue", at + 1)) {
    const size_t open = SkipSpaces(css, at + 5);
    // A selector rule "::cue(...)" fails here because of its '(', and is left to
    // FindSelectorRules.
    if (open >= css.size() || css[open] != L'{') continue;
    const size_t close = css.find(L'}', open + 1);
    if (close == std::wstring::npos) continue;
    block = css.substr(open + 1, close - open - 1);
    found = true;
    // The search goes on after the closing brace, and a later rule overwrites `block`.
    at = close;
  }
  return found;
}

// "::cue\(([^)]+)\)\s*\{([^}]*)\}": every selector rule, in order.
std::vector<std::pair<std::wstring, std::wstring>> FindSelectorRules(const std::wstring& css) {
  std::vector<std::pair<std::wstring, std::wstring>> rules;
  for (size_t at = css.find(L"::cue("); at != std::wstring::npos; at = css.find(L"::cue(", at + 1)) {
    const size_t close = css.find(L')', at + 6);
    // An unclosed or empty selector is passed over, and the search resumes just behind it.
    if (close == std::wstring::npos || close == at + 6) continue;
    const size_t open = SkipSpaces(css, close + 1);
    if (open >= css.size() || css[open] != L'{') continue;
    const size_t end = css.find(L'}', open + 1);
    if (end == std::wstring::npos) continue;
    rules.emplace_back(css.substr(at + 6, close - at - 6), css.substr(open + 1, end - open - 1));
    at = end;
  }
  return rules;
}

// Whether "<\d\d:\d\d:\d\d.\d\d\d>" starts at i; its length then.
size_t TimestampTag(const std::wstring& s, size_t i) {
  static const wchar_t kShape[] = L"<dd:dd:dd.ddd>";
  const size_t n = 14;
  if (i + n > s.size()) return 0;
  for (size_t k = 0; k < n; ++k) {
    const wchar_t want = kShape[k], c = s[i + k];
    // 'd' stands for a digit, and '.' accepts any character but a line break, as in a regular
    // expression. So a comma before the milliseconds matches too.
    if (want == L'd' ? !IsDigit(c) : want == L'.' ? (c == L'\n' || c == L'\r') : c != want) return 0;
  }
  return n;
}

// The length of the tag at i that step 4 of the conversion removes, or 0.
size_t RemovableTag(const std::wstring& s, size_t i, int pattern) {
  // Returns the first index from `from` on that `accept` refuses, or the size of the string.
  auto runTo = [&](size_t from, auto accept) {
    while (from < s.size() && accept(s[from])) ++from;
    return from;
  };
  auto startsWith = [&](const wchar_t* p) { return s.compare(i, std::wcslen(p), p) == 0; };
  switch (pattern) {
    case 0:
    case 1: {  // "<c[.\w\d]*>", "</c[.\w\d]*>"
      const wchar_t* head = pattern == 0 ? L"<c" : L"</c";
      if (!startsWith(head)) return 0;
      const size_t end = runTo(i + std::wcslen(head), [](wchar_t c) { return c == L'.' || IsWord(c); });
      // The run of dots and word characters must end right at '>'. "<c.red>" gives 7, while "<c
      // red>" gives 0.
      return end < s.size() && s[end] == L'>' ? end + 1 - i : 0;
    }
    case 2:
      return TimestampTag(s, i);
    case 3: {  // "<v[ .][^>]*>"
      // A blank or a dot must follow the "v", so a longer tag name starting with v is left alone.
      if (!startsWith(L"<v") || i + 2 >= s.size() || (s[i + 2] != L' ' && s[i + 2] != L'.')) return 0;
      const size_t end = s.find(L'>', i + 3);
      return end == std::wstring::npos ? 0 : end + 1 - i;
    }
    case 4:
      return startsWith(L"</v>") ? 4 : 0;
    case 5: {  // "<lang[^>]*>"
      if (!startsWith(L"<lang")) return 0;
      const size_t end = s.find(L'>', i + 5);
      return end == std::wstring::npos ? 0 : end + 1 - i;
    }
    default:
      return startsWith(L"</lang>") ? 7 : 0;
  }
}

std::wstring ColorOrBackground(const std::wstring& block, bool background) {
  if (!background) return FindCssColorProperty(block, L"color");
  // The specific property wins over the shorthand, which is read just when the former gives
  // nothing.
  std::wstring value = FindCssColorProperty(block, L"background-color");
  return value.empty() ? FindCssColorProperty(block, L"background") : value;
}

// Writes the colour blocks for a tag whose '>' is at `position`, or at the start of the text if it
// is negative, and records the colours on the stack. With `restoreOnly` the stack stays as it is,
// since the caller has already popped down to the outer entry.
void PushCueColor(std::vector<WebVttClassStyle>& stack, std::wstring& text, const std::wstring& color,
                  const std::wstring& background, long position, bool restoreOnly) {
  WebVttClassStyle inForce;
  // Colours count as in force only if the enclosing entry really wrote its blocks. When restoring,
  // nothing is assumed, so both colours of the outer entry are written again.
  if (!stack.empty() && !restoreOnly && stack.back().tagsInForce) inForce = stack.back();
  std::wstring blocks;
  if (!color.empty() && color != inForce.color) blocks += HtmlColorToSsaTag(color, L"c");
  if (!background.empty() && background != inForce.background) blocks += HtmlColorToSsaTag(background, L"3c");
  bool inserted = false;
  if (!blocks.empty()) {
    if (position < 0) {
      text.insert(0, blocks);
      // If another tag follows directly, no blocks are written here. The entry is stored as not in
      // force, so an opening tag that comes next writes the full colours itself.
      inserted = true;
    } else if (static_cast<size_t>(position) + 1 >= text.size() || text[static_cast<size_t>(position) + 1] != L'<') {
      text.insert(static_cast<size_t>(position) + 1, blocks);
      inserted = true;
    }
  }
  if (!restoreOnly) stack.push_back({color, background, inserted});
}

void ReplaceAll(std::wstring& s, const std::wstring& from, const std::wstring& to) {
  // Continues behind the replacement, so inserted text is not searched again and the loop ends
  // even if `to` contains `from`.
  for (size_t at = s.find(from); at != std::wstring::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// The preset classes: each colour name gives a text class such as ".red" and a background class
// such as ".bg_red". The keys keep the dot because class tokens are looked up with it.
WebVttClassMap WebVttBuiltInClasses() {
  static const std::pair<const wchar_t*, const wchar_t*> kColors[] = {
      {L"white", L"ffffff"},  {L"lime", L"00ff00"},    {L"cyan", L"00ffff"}, {L"red", L"ff0000"},
      {L"yellow", L"ffff00"}, {L"magenta", L"ff00ff"}, {L"blue", L"0000ff"}, {L"black", L"000000"}};
  WebVttClassMap map;
  for (const auto& [name, value] : kColors) {
    map[std::wstring(L".") + name] = {value, L"", false};
    map[std::wstring(L".bg_") + name] = {L"", value, false};
  }
  return map;
}

std::wstring FindCssColorProperty(const std::wstring& block, const std::wstring& name) {
  // "(^|;)\s*name\s*:\s*#?([a-zA-Z0-9]*)\s*;" first, then the rgb() form.
  for (int form = 0; form < 2; ++form) {
    // A property may start at the beginning of the block or after a ';'. This keeps "color" from
    // matching inside "background-color".
    for (size_t start = 0; start <= block.size(); start = block.find(L';', start) + 1) {
      size_t i = SkipSpaces(block, start);
      if (block.compare(i, name.size(), name) == 0) {
        i = SkipSpaces(block, i + name.size());
        if (i < block.size() && block[i] == L':') {
          i = SkipSpaces(block, i + 1);
          if (form == 0) {
            if (i < block.size() && block[i] == L'#') ++i;
            size_t end = i;
            while (end < block.size() && IsWord(block[end]) && block[end] != L'_') ++end;
            const size_t semicolon = SkipSpaces(block, end);
            // The value counts only if a ';' follows it. For "rgb(...)" this form stops at the '('
            // and the second form takes over.
            if (semicolon < block.size() && block[semicolon] == L';') return block.substr(i, end - i);
          } else if (block.compare(i, 3, L"rgb") == 0) {
            i = SkipSpaces(block, i + 3);
            long long rgb[3] = {};
            bool ok = i < block.size() && block[i] == L'(';
            ++i;
            for (int k = 0; k < 3 && ok; ++k) {
              i = SkipSpaces(block, i);
              const size_t digits = i;
              while (i < block.size() && IsDigit(block[i])) ++i;
              // Requires one to nine digits, which keeps the sum below well within 64 bits.
              ok = i > digits && i - digits < 10;
              if (ok) rgb[k] = std::wcstoll(block.substr(digits, i - digits).c_str(), nullptr, 10);
              i = SkipSpaces(block, i);
              ok = ok && i < block.size() && block[i] == (k < 2 ? L',' : L')');
              ++i;
            }
            i = SkipSpaces(block, i);
            if (ok && i < block.size() && block[i] == L';') {
              wchar_t hex[32];
              // Packs the three parts into one number: rgb(255, 128, 0) gives 16711680 + 32768 +
              // 0, written as "ff8000".
              std::swprintf(hex, 32, L"%llx", rgb[0] * 65536 + rgb[1] * 256 + rgb[2]);
              return hex;
            }
          }
        }
      }
      // Needed to end the scan: without another ';' the step would add 1 to npos, wrap to 0 and
      // start over.
      if (block.find(L';', start) == std::wstring::npos) break;
    }
  }
  return L"";
}

// Collects the style lines up to a blank line, a timing line or the end of the file. On return
// `line` holds the timing line that ended the block, which the caller must still handle, or is
// empty.
void ParseWebVttStyleBlock(CTextFile* file, WebVttClassMap& classes, CString& line) {
  std::wstring css;
  bool more;
  while ((more = file->ReadString(line) != FALSE)) {
    if (line.Find(L"-->") >= 0) {
      line.TrimRight();
      break;
    }
    if (line.IsEmpty()) break;
    // Lines are joined with a blank, so a rule may spread over several of them.
    css += L" ";
    css += line.GetString();
  }
  // At the end of the file the line is emptied, so the caller does not take stale text for a cue.
  if (!more) line.Empty();
  for (size_t open = css.find(L"/*"); open != std::wstring::npos; open = css.find(L"/*")) {
    const size_t close = css.find(L"*/", open + 2);
    // Comments go before the rules are searched, so a rule inside one has no effect. An unclosed
    // comment removes the rest.
    css.erase(open, close == std::wstring::npos ? std::wstring::npos : close + 2 - open);
  }
  if (css.empty()) return;
  std::wstring block;
  if (FindGlobalRule(css, block)) {
    const std::wstring color = ColorOrBackground(block, false), background = ColorOrBackground(block, true);
    // A rule without any colour is not stored, so it cannot wipe an earlier entry. One with a
    // colour replaces the entry as a whole, built-in classes included.
    if (!color.empty() || !background.empty()) classes[L"::cue"] = {color, background, false};
  }
  for (const auto& [selector, declarations] : FindSelectorRules(css)) {
    const std::wstring color = ColorOrBackground(declarations, false);
    const std::wstring background = ColorOrBackground(declarations, true);
    if (!color.empty() || !background.empty()) classes[selector] = {color, background, false};
  }
}

// Rewrites cue text in passes whose order matters: colours need the tags still in place, then the
// tags are converted or removed, and entities are decoded after that so that an escaped
// "&lt;i&gt;" stays visible text. `classes` is a copy, so the caller's map is unchanged.
void ConvertWebVttCueText(CString& cueText, const CString& settings, WebVttClassMap classes) {
  std::wstring text(cueText.GetString(), static_cast<size_t>(cueText.GetLength()));
  std::vector<WebVttClassStyle> stack;
  std::wstring color, background;
  if (auto it = classes.find(L"::cue"); it != classes.end()) {
    color = it->second.color;
    background = it->second.background;
    // The global rule becomes the bottom entry of the stack, and closing an inner tag falls back
    // to it.
    PushCueColor(stack, text, color, background, -1, false);
  }
  for (size_t open = text.find(L'<'); open != std::wstring::npos; open = text.find(L'<', open + 1)) {
    const size_t close = text.find(L'>', open + 1);
    if (close == std::wstring::npos) break;
    const std::wstring content = text.substr(open + 1, close - open - 1);
    if (!content.empty() && content[0] == L'/') {
      // Closing tags are not matched by name: each one pops the latest entry. That is why tags
      // without a colour, such as "<i>", are pushed too.
      if (!stack.empty()) stack.pop_back();
      if (!stack.empty()) {
        color = stack.back().color;
        background = stack.back().background;
        PushCueColor(stack, text, color, background, static_cast<long>(close), true);
      } else {
        // With no outer entry left, {\r} returns to the entry's style. It is left out when no text
        // follows.
        if (close + 1 < text.size()) text.insert(close + 1, L"{\\r}");
        color.clear();
        background.clear();
      }
    } else if (content.find(L'.') != std::wstring::npos) {
      // The tag name, then ".class" tokens.
      std::vector<std::wstring> tokens;
      for (size_t i = 0; i < content.size();) {
        size_t end = i + (content[i] == L'.' ? 1 : 0);
        while (end < content.size() && content[end] != L'.') ++end;
        // Tokens after the first keep their dot: "c.yellow.bg_blue" gives "c", ".yellow" and
        // ".bg_blue".
        if (end > i + (content[i] == L'.' ? 1 : 0)) tokens.push_back(content.substr(i, end - i));
        i = end == i ? i + 1 : end;
      }
      if (tokens.size() >= 2) {
        for (size_t k = 1; k < tokens.size(); ++k) {
          // A rule for the tag with the class, "c.yellow", goes before one for the class alone,
          // ".yellow". Later classes override earlier ones, but just in the colour they set, so
          // the example ends with ffff00 on 0000ff.
          auto it = classes.find(tokens[0] + tokens[k]);
          if (it == classes.end()) it = classes.find(tokens[k]);
          if (it == classes.end()) continue;
          if (!it->second.color.empty()) color = it->second.color;
          if (!it->second.background.empty()) background = it->second.background;
        }
      }
      PushCueColor(stack, text, color, background, static_cast<long>(close), false);
    } else {
      if (auto it = classes.find(content); it != classes.end()) {
        color = it->second.color;
        background = it->second.background;
      }
      // A tag without a rule is pushed with the colours current at that point, which its closing
      // tag then uncovers again.
      PushCueColor(stack, text, color, background, static_cast<long>(close), false);
    }
  }
  if (text.find(L'<') != std::wstring::npos) {
    static const wchar_t* const kTags[][2] = {{L"<i>", L"{\\i1}"}, {L"</i>", L"{\\i}"}, {L"<b>", L"{\\b1}"},
                                              {L"</b>", L"{\\b}"}, {L"<u>", L"{\\u1}"}, {L"</u>", L"{\\u}"}};
    for (const auto& tag : kTags) ReplaceAll(text, tag[0], tag[1]);
  }
  if (text.find(L'<') != std::wstring::npos) {
    for (int pattern = 0; pattern < 7; ++pattern) {
      // After a removal `i` stays put, because the following text has moved up to it. Otherwise it
      // steps past this '<'.
      for (size_t i = text.find(L'<'); i != std::wstring::npos; i = text.find(L'<', i)) {
        const size_t length = RemovableTag(text, i, pattern);
        if (length)
          text.erase(i, length);
        else
          ++i;
      }
    }
  }
  if (text.find(L'&') != std::wstring::npos) {
    // "&amp;" must be last: "&amp;lt;" then ends as the text "&lt;" and is not decoded twice.
    static const wchar_t* const kEntities[][2] = {{L"&lt;", L"<"}, {L"&gt;", L">"}, {L"&nbsp;", L"\\h"},
                                                  {L"&lrm;", L""}, {L"&rlm;", L""}, {L"&amp;", L"&"}};
    for (const auto& entity : kEntities) ReplaceAll(text, entity[0], entity[1]);
  }
  if (!settings.IsEmpty()) {
    const std::wstring s(settings.GetString());
    static const std::pair<const wchar_t*, const wchar_t*> kAlign[] = {{L"start", L"{\\an1}"},  {L"left", L"{\\an1}"},
                                                                       {L"center", L"{\\an2}"}, {L"middle", L"{\\an2}"},
                                                                       {L"end", L"{\\an3}"},    {L"right", L"{\\an3}"}};
    bool done = false;
    // The first align setting with a known word wins, and an unknown word lets the search go on.
    for (size_t at = s.find(L"align:"); at != std::wstring::npos && !done; at = s.find(L"align:", at + 1)) {
      for (const auto& [word, block] : kAlign) {
        if (s.compare(at + 6, std::wcslen(word), word) == 0) {
          // Goes in at the very start, ahead of colour blocks already there.
          text.insert(0, block);
          done = true;
          break;
        }
      }
    }
  }
  cueText = CString(text.c_str(), static_cast<int>(text.size()));
}

// Strips an optional number line and then a settings line from the front of `text`, and returns
// the settings. "12\r\nalign:start\r\nHi" returns "align:start" and leaves "Hi".
CString ExtractWebVttCueSettings(CString& text) {
  CString settings;
  int feed = text.Find(L'\n');
  if (feed < 0) return settings;
  const CString first = text.Left(feed);
  if (first.GetLength() >= 1 && first.GetLength() <= 5) {
    int number;
    wchar_t c;
    const int fields = std::swscanf(first.GetString(), L"%d%lc", &number, &c);
    // One field means the line is just a number; two are accepted if the extra character is the CR
    // before the line feed.
    if (fields == 1 || (fields == 2 && c == L'\r')) {
      text.Delete(0, feed + 1);
      feed = text.Find(L'\n');
      // The number was the last complete line, so what remains is text and there are no settings.
      if (feed < 0) return settings;
    }
  }
  for (const wchar_t* key : {L"align:", L"position:", L"vertical:", L"line:", L"size:"}) {
    // The key must stand at the very start; otherwise the line is cue text and stays.
    if (text.Find(key) != 0) continue;
    settings = text.Left(feed);
    settings.TrimRight(L'\r');
    text.Delete(0, feed + 1);
    break;
  }
  return settings;
}

// Returns false if the first line does not start with "WEBVTT" after any byte order marks.
// Otherwise the result is true, even when no cue is found.
bool ReadWebVtt(CTextFile* file, CSimpleTextSubtitle& sts, int /*charset*/) {
  CString line;
  if (!file->ReadString(line)) return false;
  TrimLeadingByteOrderMarks(line);
  if (line.Left(6) != L"WEBVTT") return false;
  WebVttClassMap classes = WebVttBuiltInClasses();
  bool cueSeen = false;
  CString previousText, previousTiming;
  const bool unicode = file->IsUnicode();
  bool haveLine = file->ReadString(line) != FALSE;
  while (haveLine) {
    line.TrimRight();
    // Style blocks are honoured until the first cue has been read.
    if (!cueSeen && (line == L"STYLE" || line == L"Style:")) {
      ParseWebVttStyleBlock(file, classes, line);
      // If a timing line ended the style block, control falls through and parses it as the first
      // cue.
      if (line.IsEmpty()) {
        haveLine = file->ReadString(line) != FALSE;
        continue;
      }
    }
    if (line.IsEmpty()) {
      haveLine = file->ReadString(line) != FALSE;
      continue;
    }
    // Each buffer can hold the whole line and its terminator, so no field scanned from it can be
    // too long.
    std::vector<wchar_t> a(static_cast<size_t>(line.GetLength()) + 1), b(a.size()), rest(a.size());
    // The third field takes the rest of the line, blanks included, as the cue settings.
    const int fields = std::swscanf(line.GetString(), L"%ls --> %ls %l[^\n]", a.data(), b.data(), rest.data());
    STSTime times[2];
    bool timing = fields >= 2;
    for (int k = 0; k < 2 && timing; ++k) {
      int v[4];
      wchar_t c1, c2, c3;
      const int n =
          std::swscanf(k == 0 ? a.data() : b.data(), L"%d%lc%d%lc%d%lc%d", &v[0], &c1, &v[1], &c2, &v[2], &c3, &v[3]);
      // A time that does not fit makes the cue malformed, which is skipped.
      if (n == 7)
        timing = ClockTimeToSTSTime(v[0], v[1], v[2], v[3], times[k]);
      else if (n == 5)
        timing = ClockTimeToSTSTime(0, v[0], v[1], v[2], times[k]);
      else
        timing = false;
    }
    // Cue identifiers, notes and malformed timings all end up here and are skipped line by line.
    if (!timing) {
      haveLine = file->ReadString(line) != FALSE;
      continue;
    }
    const CString settings = fields >= 3 ? CString(rest.data()) : CString();
    CString timingLine = line;
    timingLine.Trim();
    CString text;
    // Stays false if the file ends inside the cue, which stops the outer loop after this cue is
    // added.
    haveLine = false;
    while (file->ReadString(line)) {
      line.TrimRight();
      if (line.IsEmpty()) {
        haveLine = file->ReadString(line) != FALSE;
        break;
      }
      // Each line is converted separately, with an empty tag stack and the cue's settings applied
      // again.
      ConvertWebVttCueText(line, settings, classes);
      text += line + L"\n";
    }
    // A cue that repeats both the text and the timing line of the one before is dropped; a change
    // in either adds it.
    if (text != previousText || timingLine != previousTiming) {
      sts.Add(text, unicode, times[0], times[1]);
    }
    cueSeen = true;
    previousText = text;
    previousTiming = timingLine;
  }
  return true;
}
