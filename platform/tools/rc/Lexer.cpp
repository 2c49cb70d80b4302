/*
 * Turns the preprocessed script into a list of tokens in one pass, then serves them to the parser
 * through a cursor that looks ahead and steps forward. The constructor does all the lexing, so
 * text faults are thrown there, before any token is read. Line markers steer the pass: they set
 * the file and line stamped on each token and decide whether the lines after them are lexed or
 * skipped. Errors from either stage go through Fail, which turns a token's stamp back into a file
 * name and line.
 */
#include "platform/tools/rc/Lexer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qmv::rc {
namespace {

// Windows-1252's characters at 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Statements count only in resource scripts; what headers (with or without an
// extension, such as <cstdint>) and the preprocessor's own pseudo-files hold
// besides their directives is skipped.
bool IsScriptFile(const std::string& name) {
  // A dot counts only after the last slash, so "res.rc/defs" has no extension.
  auto dot = name.find_last_of('.');
  auto slash = name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  std::string ext = name.substr(dot + 1);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == "rc" || ext == "rc2" || ext == "rct" || ext == "dlg";
}

bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

// Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
// and 0xDE00.
void AppendUtf16(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

// One character of the script's text at `i`; false for bytes that are not
// text in the code page.
bool DecodeChar(const std::string& s, size_t& i, int codePage, uint32_t& cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    ++i;
    return true;
  }
  if (codePage == 1252) {
    cp = c < 0xA0 ? kCp1252High[c - 0x80] : c;
    ++i;
    return true;
  }
  // The lead byte tells how many continuation bytes follow; 0x80 to 0xBF cannot lead and gives -1.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0 || c >= 0xF8 || i + extra >= s.size()) return false;
  // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes.
  // E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
  cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (t & 0x3F);
  }
  static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, such as C0 80 for zero, along with surrogates and values past
  // Unicode's end.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += extra + 1;
  return true;
}

}  // namespace

Lexer::Lexer(const std::string& text, const std::string& mainFile) {
  // The main file must take index 0 before Tokenize runs, since index 0 is exempt from skipping
  // whatever its extension.
  m_files.push_back(mainFile);
  Tokenize(text);
  // The closing End token keeps the list from being empty, which Peek and Next rely on, and
  // borrows the last token's position so that errors at the end point at real text.
  Token end;
  end.kind = TokenKind::End;
  end.line = m_tokens.empty() ? 1 : m_tokens.back().line;
  end.file = m_tokens.empty() ? 0 : m_tokens.back().file;
  m_tokens.push_back(end);
}

// Names are only ever appended, so an index already stored in a token stays valid.
int Lexer::FileIndex(const std::string& name) {
  auto it = std::find(m_files.begin(), m_files.end(), name);
  if (it != m_files.end()) return static_cast<int>(it - m_files.begin());
  m_files.push_back(name);
  return static_cast<int>(m_files.size() - 1);
}

void Lexer::Tokenize(const std::string& text) {
  int file = 0;
  int line = 1;
  bool skipping = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string current = text.substr(start, end - start);
    if (!current.empty() && current.back() == '\r') current.pop_back();
    start = end + 1;

    size_t first = current.find_first_not_of(" \t");
    if (first != std::string::npos && current[first] == '#') {
      // "# 12 "file" flags" is a line marker; "#pragma" passes through.
      size_t p = current.find_first_not_of(" \t", first + 1);
      if (p != std::string::npos && std::isdigit(static_cast<unsigned char>(current[p]))) {
        int number = std::atoi(current.c_str() + p);
        size_t q1 = current.find('"', p);
        size_t q2 = q1 == std::string::npos ? q1 : current.find('"', q1 + 1);
        if (q1 != std::string::npos && q2 != std::string::npos) {
          std::string name = current.substr(q1 + 1, q2 - q1 - 1);
          file = FileIndex(name);
          // Decided anew at each marker that names a file, so lexing resumes when the preprocessor
          // returns from a header to the script.
          skipping = file != 0 && !IsScriptFile(name);
        }
        // The marker numbers the line after it, hence the `continue` past the increment below.
        line = number;
        continue;
      }
      if (current.compare(p == std::string::npos ? 0 : p, 6, "pragma") == 0 && !skipping) {
        auto cp = current.find("code_page");
        if (cp != std::string::npos) {
          auto open = current.find('(', cp);
          if (open != std::string::npos) {
            int page = std::atoi(current.c_str() + open + 1);
            if (page != 65001 && page != 1252) {
              Token at;
              at.line = line;
              at.file = file;
              Fail(at, "code page " + std::to_string(page) + " is not supported (use 65001 or 1252)");
            }
            // Takes effect from the next line on, because each line is decoded as it is reached.
            m_codePage = page;
          }
        }
      }
      ++line;
      continue;
    }
    if (!skipping) LexLine(current, line, file);
    ++line;
  }
}

void Lexer::LexLine(const std::string& s, int lineNumber, int file) {
  size_t i = 0;
  auto make = [&](TokenKind kind) {
    Token t;
    t.kind = kind;
    t.line = lineNumber;
    t.file = file;
    return t;
  };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') break;  // left by the preprocessor only in odd cases
    bool wide = false;
    // Has to come before the name test, which would otherwise take the L as a name of its own.
    if ((c == 'L' || c == 'l') && i + 1 < s.size() && s[i + 1] == '"') {
      wide = true;
      ++i;
      c = '"';
    }
    if (c == '"') {
      Token t = make(TokenKind::String);
      t.wide = wide;
      ++i;
      for (;;) {
        // Strings cannot span lines, as LexLine sees one line at a time.
        if (i >= s.size()) Fail(t, "string not terminated on its line");
        char ch = s[i];
        if (ch == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {  // "" stands for one quote
            t.str.push_back(u'"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (ch == '\\' && i + 1 < s.size()) {
          char e = s[i + 1];
          i += 2;
          switch (e) {
            case 'n':
              t.str.push_back(u'\n');
              break;
            case 'r':
              t.str.push_back(u'\r');
              break;
            case 't':
              t.str.push_back(u'\t');
              break;
            case 'a':
              t.str.push_back(u'\a');
              break;
            case 'b':
              t.str.push_back(u'\b');
              break;
            case 'f':
              t.str.push_back(u'\f');
              break;
            case 'v':
              t.str.push_back(u'\v');
              break;
            case '\\':
              t.str.push_back(u'\\');
              break;
            case '"':
              t.str.push_back(u'"');
              break;
            case '\'':
              t.str.push_back(u'\'');
              break;
            case 'x':
            case 'X': {
              uint32_t v = 0;
              int digits = 0;
              // The digit limit follows the string's width: L"\x20AC" is the single unit 0x20AC,
              // while "\x20AC" is 0x20 followed by the letters A and C.
              while (i < s.size() && digits < (wide ? 4 : 2) && std::isxdigit(static_cast<unsigned char>(s[i]))) {
                char h = s[i++];
                v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                                                                                               : (h | 0x20) - 'a' + 10);
                ++digits;
              }
              t.str.push_back(static_cast<char16_t>(v));
              break;
            }
            default:
              if (e >= '0' && e <= '7') {
                uint32_t v = static_cast<uint32_t>(e - '0');
                int digits = 1;
                // Takes at most three octal digits, so "\1012" is 'A' (octal 101) and then '2'.
                while (i < s.size() && digits < 3 && s[i] >= '0' && s[i] <= '7') {
                  v = v * 8 + static_cast<uint32_t>(s[i++] - '0');
                  ++digits;
                }
                t.str.push_back(static_cast<char16_t>(v));
              } else {
                // Unknown escapes keep both characters, as the compiler does.
                t.str.push_back(u'\\');
                t.str.push_back(static_cast<char16_t>(static_cast<unsigned char>(e)));
              }
          }
          continue;
        }
        // `i` is advanced by DecodeChar, by as many bytes as the character takes.
        uint32_t cp = 0;
        if (!DecodeChar(s, i, m_codePage, cp)) Fail(t, "the string is not valid text in the script's code page");
        AppendUtf16(t.str, cp);
      }
      m_tokens.push_back(std::move(t));
      continue;
    }
    if (std::isdigit(c)) {
      Token t = make(TokenKind::Number);
      uint64_t v = 0;
      size_t begin = i;
      if (c == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        if (i >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i]))) Fail(t, "bad hexadecimal number");
        while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
          char h = s[i++];
          v = (v << 4) |
              static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
          // Values are kept to their low 32 bits, so extra leading digits drop out instead of
          // failing; the decimal branch does the same, and 4294967297 becomes 1.
          v &= 0xFFFFFFFFull;
        }
      } else {
        // A leading zero does not mean octal here: 010 is ten.
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
          v = (v * 10 + static_cast<uint64_t>(s[i++] - '0')) & 0xFFFFFFFFull;
        }
      }
      // U suffixes are accepted and leave no trace but in the token's text; only L sets a flag.
      while (i < s.size() && std::strchr("lLuU", s[i])) {
        if (s[i] == 'l' || s[i] == 'L') t.isLong = true;
        ++i;
      }
      // Stops 12ab from being split into a number and a name; the message quotes up to the first
      // bad character, '12a'.
      if (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i])))
        Fail(t, "bad number '" + s.substr(begin, i - begin + 1) + "'");
      t.value = static_cast<uint32_t>(v);
      t.text = s.substr(begin, i - begin);
      m_tokens.push_back(std::move(t));
      continue;
    }
    if (IsNameStart(c)) {
      Token t = make(TokenKind::Name);
      size_t begin = i;
      while (i < s.size() && IsNameChar(static_cast<unsigned char>(s[i]))) ++i;
      t.text = s.substr(begin, i - begin);
      m_tokens.push_back(std::move(t));
      continue;
    }
    // Signs and operators are single tokens, so -1 arrives as '-' and then 1, for the parser to
    // combine.
    if (std::strchr(",|&~+-*/(){}", c)) {
      Token t = make(TokenKind::Punct);
      t.text = std::string(1, static_cast<char>(c));
      ++i;
      m_tokens.push_back(std::move(t));
      continue;
    }
    Token t = make(TokenKind::Punct);
    Fail(t, std::string("unexpected character '") + static_cast<char>(c) + "'");
  }
}

const Token& Lexer::Peek(size_t ahead) const {
  // Looking past the end yields the End token, however far ahead.
  size_t at = std::min(m_pos + ahead, m_tokens.size() - 1);
  return m_tokens[at];
}

// Returns a copy and never steps beyond End, so repeated calls there keep returning it.
Token Lexer::Next() {
  Token t = m_tokens[m_pos];
  if (m_pos + 1 < m_tokens.size()) ++m_pos;
  return t;
}

// `keyword` must be given in upper case, since only the token's letters are folded. Strings and
// numbers never match, so a quoted "BEGIN" is not taken for the keyword.
bool Lexer::IsKeyword(const Token& token, const char* keyword) const {
  if (token.kind == TokenKind::Punct) {
    // BEGIN and END may be written as braces.
    if (!std::strcmp(keyword, "BEGIN")) return token.text == "{";
    if (!std::strcmp(keyword, "END")) return token.text == "}";
    return token.text == keyword;
  }
  if (token.kind != TokenKind::Name || token.text.size() != std::strlen(keyword)) return false;
  for (size_t i = 0; i < token.text.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(token.text[i])) != keyword[i]) return false;
  return true;
}

// Consumes the token only on a match, so callers can try alternatives in turn.
bool Lexer::Accept(const char* punctOrKeyword) {
  if (!IsKeyword(Peek(), punctOrKeyword)) return false;
  Next();
  return true;
}

void Lexer::Expect(const char* punctOrKeyword) {
  if (!Accept(punctOrKeyword)) {
    const Token& t = Peek();
    std::string got = t.kind == TokenKind::End ? "the end of the script" : "'" + t.text + "'";
    // A string's contents are in `str`, not `text`, so it is described rather than quoted.
    if (t.kind == TokenKind::String) got = "a string";
    Fail(t, std::string("expected '") + punctOrKeyword + "', found " + got);
  }
}

std::string Lexer::Where(const Token& at) const {
  // The index is checked so that a token with an odd file number still gives a message.
  const std::string& name = at.file >= 0 && static_cast<size_t>(at.file) < m_files.size() ? m_files[at.file] : "?";
  return name + ":" + std::to_string(at.line);
}

// Does not return: callers such as LexLine rely on the throw to leave their loops.
void Lexer::Fail(const Token& at, const std::string& message) const {
  throw CompileError(Where(at) + ": error: " + message);
}

}  // namespace qmv::rc
