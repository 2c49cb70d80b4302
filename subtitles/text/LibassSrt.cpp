/*
 * Turns SubRip text into Advanced SubStation Alpha lines and feeds them to a libass track.
 * ReadSrtTrack drives the work: it sends the header built from the default style, splits the text
 * into lines, gathers each cue, converts its bytes when they are not UTF-8, rewrites its markup
 * and sends one "Dialogue" line. The header must go in first, because the cue lines refer to its
 * "Default" style and follow its field order. The helpers keep no state between calls; what they
 * need comes in through the style and the text.
 */
#include "subtitles/text/LibassSrt.h"

#include <ass/ass.h>

#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/TextUtils.h"
#include "platform/text/nls.h"
#include "subtitles/text/STS.h"
#include "subtitles/text/TextFile.h"

namespace {

// The value is kept as RRGGBB digits, the order SubRip uses; ColorBlock turns it round for the
// script.
struct SrtColorName {
  const char* name;
  const char* rgb;
};

// The colour names SubRip files use, matched in lower case only.
const SrtColorName kSrtColors[] = {
    {"aqua", "00FFFF"},      {"azure", "F0FFFF"},   {"beige", "F5F5DC"},      {"black", "000000"},
    {"blue", "0000FF"},      {"brown", "A52A2A"},   {"chartreuse", "7FFF00"}, {"chocolate", "D2691E"},
    {"coral", "FF7F50"},     {"crimson", "DC143C"}, {"cyan", "00FFFF"},       {"fuchsia", "FF00FF"},
    {"gold", "FFD700"},      {"gray", "808080"},    {"green", "008000"},      {"grey", "808080"},
    {"indigo", "4B0082"},    {"ivory", "FFFFF0"},   {"khaki", "F0E68C"},      {"lavender", "E6E6FA"},
    {"lime", "00FF00"},      {"linen", "FAF0E6"},   {"magenta", "FF00FF"},    {"maroon", "800000"},
    {"navy", "000080"},      {"olive", "808000"},   {"orange", "FFA500"},     {"orchid", "DA70D6"},
    {"pink", "FFC0CB"},      {"plum", "DDA0DD"},    {"purple", "800080"},     {"red", "FF0000"},
    {"salmon", "FA8072"},    {"sienna", "A0522D"},  {"silver", "C0C0C0"},     {"snow", "FFFAFA"},
    {"tan", "D2B48C"},       {"teal", "008080"},    {"thistle", "D8BFD8"},    {"tomato", "FF6347"},
    {"turquoise", "40E0D0"}, {"violet", "EE82EE"},  {"white", "FFFFFF"},      {"yellow", "FFFF00"},
};

// These tests cover ASCII alone and ignore the locale, so the bytes of a multi-byte UTF-8
// character are not taken for part of a tag.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The cast to unsigned char matters: std::tolower is undefined for the negative values that bytes
// above 127 have where char is signed.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A tag name: a letter, then letters, digits and underscores.
std::string ReadTagName(const char*& p, const char* end) {
  std::string name;
  // An empty name leaves the cursor where it was, so the caller can tell "no tag here" from a tag
  // it does not know.
  if (p >= end || !IsLetter(*p)) return name;
  while (p < end && (IsLetter(*p) || IsDigit(*p) || *p == '_')) name += *p++;
  return Lower(name);
}

// Builds a colour override from a name or hex digits. For example "red" becomes FF0000, then
// 0000FF after the swap, and the result is {\c&H0000FF&}.
std::string ColorBlock(std::string value) {
  bool named = false;
  for (const auto& entry : kSrtColors) {
    if (value == entry.name) {
      value = entry.rgb;
      named = true;
      break;
    }
  }
  if (!named) {
    char* numberEnd = nullptr;
    const unsigned long number = std::strtoul(value.c_str(), &numberEnd, 16);
    // strtoul gives 0 both for text without hex digits and for a real zero. The literal 000000 is
    // the one zero kept as black; other such values fall back to white.
    if (number == 0 && value != "000000") value = "FFFFFF";
  }
  // RRGGBB to the script's BBGGRR; a shorter value has no pairs to swap.
  if (value.size() >= 6) {
    // Exchanging the first and third pair is enough, as green stays in the middle: FF8000 becomes
    // 0080FF.
    std::swap(value[0], value[4]);
    std::swap(value[1], value[5]);
  }
  return "{\\c&H" + value + "&}";
}

}  // namespace

// Formats twice: the first pass measures, the second writes. A format error or an empty result
// gives an empty string.
std::string AssPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The measuring pass uses up its argument list, so it gets a copy and the writing pass still has
  // the original to read.
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (length > 0) {
    // vsnprintf also writes a terminating null, hence one extra character, which is cut off again
    // below.
    out.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(length));
  }
  va_end(args);
  return out;
}

std::string WideToAnsi(const wchar_t* text) {
  if (!text || !*text) return {};
  const int needed = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // With a length of -1 the count includes the terminating null, so 1 means there is no text and 0
  // means the conversion failed.
  if (needed <= 1) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), needed, nullptr, nullptr);
  out.resize(static_cast<size_t>(needed) - 1);
  return out;
}

// Goes through wide characters, since there is no direct conversion between two code pages.
// Lengths are passed explicitly, so no terminating null is counted or has to be removed.
// ReadSrtTrack takes an empty result as a sign to keep the original bytes.
std::string ConvertCodePageToUtf8(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int wideLength = MultiByteToWideChar(codePage, MB_PRECOMPOSED, text.data(), length, nullptr, 0);
  if (wideLength <= 0) return {};
  std::vector<wchar_t> wide(static_cast<size_t>(wideLength));
  MultiByteToWideChar(codePage, MB_PRECOMPOSED, text.data(), length, wide.data(), wideLength);
  const int utf8Length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (utf8Length <= 0) return {};
  std::string out(static_cast<size_t>(utf8Length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, out.data(), utf8Length, nullptr, nullptr);
  return out;
}

// Writes the script's fixed settings and its one style. Font size and margins are measured against
// the 384 by 288 script resolution set here, not in video pixels, so changing PlayResX or PlayResY
// rescales them all.
std::string BuildAssScriptHeader(const STSStyle& style, std::string_view languageHint) {
  std::string language;
  for (char c : languageHint) {
    if (c != ' ') language += c;
  }
  std::string header =
      "[Script Info]\n"
      "Title: QMV-KX generated file\n"
      "ScriptType: v4.00+\n"
      "WrapStyle: 0\n";
  header += AssPrintf("ScaledBorderAndShadow: %s\n", style.libassScaledBorderAndShadow ? "yes" : "no");
  header += AssPrintf("Kerning: %s\n", style.libassKerning ? "yes" : "no");
  header +=
      "YCbCr Matrix: TV.709\n"
      "PlayResX: 384\n"
      "PlayResY: 288\n";
  if (!languageHint.empty()) header += AssPrintf("Language: %s\n", language.c_str());
  header +=
      "[V4+ Styles]\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
      "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
      "MarginR, MarginV, Encoding\n";
  // The values must stay in the order of the Format line above. Bold is set for a weight of
  // exactly 700, border style 1 is written as 4 and others as 1, outline and shadow are divided by
  // 5, and the top margin serves as MarginV. Colours are printed as stored, since a COLORREF
  // already has the script's blue, green, red order.
  header +=
      AssPrintf("Style: Default,%s,%u,&H%X,&H%X,&H%X,&H%X,%u,%u,0,0,%lf,%lf,%lf,0,%u,%lf,%lf,%u,%u,%u,%u,0\n",
                WideToAnsi(style.fontName).c_str(), static_cast<unsigned>(std::lround(style.fontSize)),
                static_cast<unsigned>(style.colors[0]), static_cast<unsigned>(style.colors[1]),
                static_cast<unsigned>(style.colors[2]), static_cast<unsigned>(style.colors[3]),
                style.fontWeight == 700 ? 1u : 0u, style.italic ? 1u : 0u, style.fontScaleX, style.fontScaleY,
                style.fontSpacing, style.borderStyle == 1 ? 4u : 1u, style.outlineWidthX / 5, style.shadowDepthX / 5,
                static_cast<unsigned>(style.alignment), static_cast<unsigned>(style.marginRect.left),
                static_cast<unsigned>(style.marginRect.right), static_cast<unsigned>(style.marginRect.top));
  header +=
      "\n"
      "[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
      "\n";
  return header;
}

// Reads one name and value pair and leaves the cursor behind it. From ' color="#FF0000">' it
// returns "color" with the value FF0000 and stops at the '>', where the next call finds no name
// and so ends the caller's loop. The name keeps its case, so the caller lowers it.
std::string ParseFontAttribute(const char*& cursor, const char* end, std::string& value) {
  value.clear();
  const char* p = cursor;
  while (p < end && *p == ' ') ++p;
  std::string name;
  while (p < end && IsLetter(*p)) name += *p++;
  if (name.empty() || p >= end) {
    cursor = p;
    return {};
  }
  while (p < end && *p != '=') ++p;
  if (p < end) ++p;
  while (p < end && IsSpace(*p)) ++p;
  char quote = 0;
  if (p < end && (*p == '\'' || *p == '"')) {
    quote = *p++;
    while (p < end && IsSpace(*p)) ++p;
  }
  // Dropping the '#' leaves bare digits, the form ColorBlock expects.
  if (p < end && *p == '#') ++p;
  // A quoted value runs to the same kind of quote and may hold spaces, as in face="Times New
  // Roman". An unquoted one ends at the first character that is not a letter, digit or '#'.
  if (quote) {
    while (p < end && *p != quote) value += *p++;
    if (p < end) ++p;
  } else {
    while (p < end && (IsLetter(*p) || IsDigit(*p) || *p == '#')) value += *p++;
  }
  cursor = p;
  return name;
}

// Scans the text once and builds the result in a second string. Each branch moves the cursor past
// what it handled and continues, and what no branch claims is copied as it is. Override blocks
// already in SubStation Alpha form, such as {\an8}, therefore pass through, as their third
// character is not a colon.
void ConvertSrtTagsToAss(std::string& text, const STSStyle& style) {
  std::string out;
  out.reserve(text.size() + 16);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p;
    // Brace codes in the MicroDVD manner, a letter and a colon, as in {y:i}. A closed block is
    // consumed even if its letter is unknown; one without a closing brace is copied as plain text.
    if (c == '{' && end - p >= 3 && p[2] == ':') {
      const char* close = static_cast<const char*>(std::memchr(p + 3, '}', static_cast<size_t>(end - (p + 3))));
      if (close) {
        const char code = p[1];
        const std::string value(p + 3, close);
        p = close + 1;
        if (code == 'Y' || code == 'y') {
          size_t at = 0;
          if (at < value.size() && value[at] == 'i') {
            out += "{\\i1}";
            ++at;
          }
          if (at < value.size() && value[at] == 'b') {
            out += "{\\b1}";
            ++at;
          }
          if (at < value.size() && value[at] == 'u') out += "{\\u1}";
        } else if (code == 'C' || code == 'c') {
          // The six digits after '$' are copied without a swap, because MicroDVD colours already
          // have the script's blue, green, red order.
          if (value.size() >= 7 && value[0] == '$') out += "{\\c&H" + value.substr(1, 6) + "&}";
        } else if (code == 'F' || code == 'f') {
          out += "{\\fn" + value + "}";
        } else if (code == 'S' || code == 's') {
          const int size = std::atoi(value.c_str());
          // atoi gives 0 for text that is no number, and then the size is left alone.
          if (size != 0) out += AssPrintf("{\\fs%d}", size);
        }
        continue;
      }
    }
    if (c == '\n') {
      out += "\\N";
      ++p;
      continue;
    }
    // A soft \n becomes a hard \N too. With the header's WrapStyle 0 libass would show the soft
    // form as a space.
    if (c == '\\' && end - p >= 2 && (p[1] == 'n' || p[1] == 'N')) {
      out += "\\N";
      p += 2;
      continue;
    }
    if (c == '<' && end - p >= 2 && p[1] == '/') {
      const char* q = p + 2;
      while (q < end && *q == ' ') ++q;
      const std::string name = ReadTagName(q, end);
      if (name == "b" || name == "i" || name == "u" || name == "s") {
        out += "{\\" + name + "0}";
      } else if (name == "font") {
        // A closing font tag goes back to the default style's colour, face and size, not to those
        // of an enclosing font tag. \c without a value restores the style's colour.
        out += "{\\c}{\\fn" + WideToAnsi(style.fontName) + "}" + AssPrintf("{\\fs%ld}", std::lround(style.fontSize));
      }
      while (q < end && *q == ' ') ++q;
      if (q < end && *q == '>') ++q;
      p = q;
      continue;
    }
    if (c == '<') {
      const char* q = p + 1;
      while (q < end && *q == ' ') ++q;
      // A '<' counts as a tag only when a letter follows, spaces aside, so "2 < 3" keeps its sign.
      if (q < end && IsLetter(*q)) {
        const std::string name = ReadTagName(q, end);
        if (name == "br") {
          out += "\\N";
        } else if (name == "b" || name == "i" || name == "u" || name == "s") {
          out += "{\\" + name + "1}";
        } else if (name == "font") {
          std::string value;
          for (;;) {
            const std::string attribute = Lower(ParseFontAttribute(q, end, value));
            if (attribute.empty()) break;
            if (attribute == "face") {
              out += "{\\fn" + value + "}";
            } else if (attribute == "size") {
              char* numberEnd = nullptr;
              const double size = std::strtod(value.c_str(), &numberEnd);
              // A value that does not start with a number gives no override. Otherwise the size is
              // rounded: "17.6" gives \fs18.
              if (numberEnd != value.c_str()) out += AssPrintf("{\\fs%ld}", std::lround(size));
            } else if (attribute == "color") {
              out += ColorBlock(value);
            }
          }
        }
        // Whatever is left of the tag is skipped up to '>', which also makes unknown tags vanish.
        // Without a '>' the rest of the cue goes with it.
        const char* close = static_cast<const char*>(std::memchr(q, '>', static_cast<size_t>(end - q)));
        p = close ? close + 1 : end;
        continue;
      }
      out += c;
      ++p;
      continue;
    }
    // Stray carriage returns are dropped, as the line break itself has already become \N.
    if (c != '\r') out += c;
    ++p;
  }
  text.swap(out);
}

// Works through the lines in one pass: a line that is not a timing line, such as a cue number, is
// skipped, and a timing line takes the lines below it up to the next empty one as its cue.
ass_track* ReadSrtTrack(ass_track* track, std::string_view text, const STSStyle& style, std::string_view languageHint) {
  std::string header = BuildAssScriptHeader(style, languageHint);
  ass_process_data(track, header.data(), static_cast<int>(header.size()));

  // Lines without their ends; a CR before the LF belongs to the line end,
  // whether the text came from a file or from memory.
  std::vector<std::string_view> lines;
  for (size_t at = 0; at < text.size();) {
    size_t next = text.find('\n', at);
    if (next == std::string_view::npos) next = text.size();
    std::string_view line = text.substr(at, next - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = next + 1;
  }

  // Once a line fails the UTF-8 check this stays false, so that cue and the later ones are
  // converted from the style's code page. Cues sent before it are not revisited.
  bool valid = true;
  const int charSet = style.charSet;
  const std::string prefix = WideToAnsi(style.libassLinePrefix);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    if (valid) valid = IsValidUtf8(lines[i].data(), static_cast<int>(lines[i].size()));
    // sscanf needs a terminating null, which a view into the text does not have, hence the copy.
    const std::string timing(lines[i]);
    int h1, m1, s1, ms1, h2, m2, s2, ms2;
    // Comma and dot are both accepted before the milliseconds. The starred field is matched but
    // not stored or counted, so a full match gives 8.
    if (std::sscanf(timing.c_str(), "%d:%2d:%2d%*1[,.]%3d --> %d:%2d:%2d%*1[,.]%3d", &h1, &m1, &s1, &ms1, &h2, &m2, &s2,
                    &ms2) != 8)
      continue;
    std::string cue;
    // The inner loop moves the shared index on, so the outer loop resumes behind the cue's text
    // instead of reading it again.
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
      if (valid) valid = IsValidUtf8(lines[i].data(), static_cast<int>(lines[i].size()));
      if (!cue.empty()) cue += "\\N";
      cue += lines[i];
    }
    // Character set 0 names no particular code page here, so the bytes stay as they are. They also
    // stay when the conversion gives nothing.
    if (!valid && charSet != 0) {
      std::string converted = ConvertCodePageToUtf8(CodePageFromCharset(static_cast<UINT>(charSet)), cue);
      if (!converted.empty()) cue.swap(converted);
    }
    if (cue.empty()) continue;
    ConvertSrtTagsToAss(cue, style);
    // The fields follow the Events format line of the header. Script times have hundredths, so
    // milliseconds are cut, not rounded: 01:02:03,456 becomes 1:02:03.45. The blur tag and the
    // user's prefix come before the text so that they apply to the whole cue.
    std::string dialogue =
        AssPrintf("Dialogue: 0,%d:%02d:%02d.%02d,%d:%02d:%02d.%02d,Default,,0,0,0,,{\\blur%u}%s%s", h1, m1, s1,
                  ms1 / 10, h2, m2, s2, ms2 / 10, static_cast<unsigned>(style.blur), prefix.c_str(), cue.c_str());
    ass_process_data(track, dialogue.data(), static_cast<int>(dialogue.size()));
  }
  // Forced styles change the styles the track holds at that moment, so this has to come after the
  // header has been read.
  ass_process_force_style(track);
  return track;
}
