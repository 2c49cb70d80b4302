// Tokens of a preprocessed resource script.
//
// The input is the preprocessor's output with its line markers. As the Windows
// resource compiler does, only lines that come from resource scripts count:
// everything a header (.h, .c, ...) contributes besides its directives is
// skipped, so that a script can include the same headers as the C++ code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qmv::rc {

// An error in a script, reported as "file:line: message".
class CompileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TokenKind { End, Name, Number, String, Punct };

struct Token {
  TokenKind kind = TokenKind::End;
  std::string text;     // a name or punctuation as written
  uint32_t value = 0;   // a number's value
  bool isLong = false;  // a number written with an L suffix
  std::u16string str;   // a string's text, escapes resolved
  bool wide = false;    // a string written L"..."
  int line = 0;
  int file = 0;  // index into Lexer::Files()
};

class Lexer {
 public:
  // `text` is preprocessed; `mainFile` names the script for messages until the
  // first line marker says otherwise.
  Lexer(const std::string& text, const std::string& mainFile);

  const Token& Peek(size_t ahead = 0) const;
  Token Next();
  bool AtEnd() const { return Peek().kind == TokenKind::End; }

  // True (and the token consumed) when the next token is the punctuation or the
  // keyword given; keywords compare without regard to case, as the compiler's do.
  bool Accept(const char* punctOrKeyword);
  void Expect(const char* punctOrKeyword);
  bool IsKeyword(const Token& token, const char* keyword) const;

  [[noreturn]] void Fail(const Token& at, const std::string& message) const;
  std::string Where(const Token& at) const;
  const std::vector<std::string>& Files() const { return m_files; }
  // The code page named by the last #pragma code_page, 65001 by default.
  int CodePage() const { return m_codePage; }

 private:
  void Tokenize(const std::string& text);
  void LexLine(const std::string& line, int lineNumber, int file);
  int FileIndex(const std::string& name);

  std::vector<std::string> m_files;
  std::vector<Token> m_tokens;
  size_t m_pos = 0;
  int m_codePage = 65001;
};

}  // namespace qmv::rc
