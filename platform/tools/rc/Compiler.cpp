// Statements of a resource script and the binary layouts they compile to.
#include "platform/tools/rc/Compiler.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace qmv::rc {
namespace {

// Styles the statements imply. These are the compiler's own rules, so they are
// spelled out here rather than taken from the headers a script includes.
constexpr uint32_t kWsPopup = 0x80000000u, kWsChild = 0x40000000u, kWsVisible = 0x10000000u;
constexpr uint32_t kWsCaption = 0x00C00000u, kWsBorder = 0x00800000u, kWsSysMenu = 0x00080000u;
constexpr uint32_t kWsGroup = 0x00020000u, kWsTabStop = 0x00010000u;
// Dialog sets this bit when FONT is given, and tests the same bit to decide whether the font
// fields follow the caption.
constexpr uint32_t kDsSetFont = 0x40u;
// The predefined class ordinals of dialog templates. A control of one of these classes stores its
// number in place of a class name.
constexpr uint16_t kClassButton = 0x80, kClassEdit = 0x81, kClassStatic = 0x82, kClassListBox = 0x83,
                   kClassScrollBar = 0x84, kClassComboBox = 0x85;

// Menu item flags of the classic template.
constexpr uint32_t kMfGrayed = 0x1, kMfDisabled = 0x2, kMfChecked = 0x8, kMfPopup = 0x10, kMfMenuBarBreak = 0x20,
                   kMfMenuBreak = 0x40, kMfEnd = 0x80, kMfHelp = 0x4000;
// Used for extended menus alone; a classic separator is an item whose flags, id and text are all
// empty.
constexpr uint32_t kMftSeparator = 0x800;

// One row describes a control keyword: what the template gets by default and which operands
// Control() has to read for it.
struct ControlKind {
  const char* keyword;
  uint16_t classAtom;  // 0 for CONTROL, whose class is given
  uint32_t style;      // besides WS_CHILD | WS_VISIBLE
  // Text controls start with their text and NoText ones go straight to the id. Icon has a text but
  // may leave out its size. Control names its class and style between the id and the position.
  enum Shape { Text, NoText, Icon, Control } shape;
};

// Dialog() looks keywords up here, so a new control statement needs only a row as long as it fits
// one of the four shapes.
constexpr ControlKind kControls[] = {
    {"CONTROL", 0, 0, ControlKind::Control},
    {"LTEXT", kClassStatic, 0x0 | kWsGroup, ControlKind::Text},
    {"RTEXT", kClassStatic, 0x2 | kWsGroup, ControlKind::Text},
    {"CTEXT", kClassStatic, 0x1 | kWsGroup, ControlKind::Text},
    {"PUSHBUTTON", kClassButton, 0x0 | kWsTabStop, ControlKind::Text},
    {"DEFPUSHBUTTON", kClassButton, 0x1 | kWsTabStop, ControlKind::Text},
    {"PUSHBOX", kClassButton, 0xA | kWsTabStop, ControlKind::Text},
    {"CHECKBOX", kClassButton, 0x2 | kWsTabStop, ControlKind::Text},
    {"AUTOCHECKBOX", kClassButton, 0x3 | kWsTabStop, ControlKind::Text},
    {"RADIOBUTTON", kClassButton, 0x4 | kWsTabStop, ControlKind::Text},
    {"STATE3", kClassButton, 0x5 | kWsTabStop, ControlKind::Text},
    {"AUTO3STATE", kClassButton, 0x6 | kWsTabStop, ControlKind::Text},
    {"GROUPBOX", kClassButton, 0x7, ControlKind::Text},
    {"AUTORADIOBUTTON", kClassButton, 0x9 | kWsTabStop, ControlKind::Text},
    {"EDITTEXT", kClassEdit, kWsBorder | kWsTabStop, ControlKind::NoText},
    {"COMBOBOX", kClassComboBox, 0x1 | kWsTabStop, ControlKind::NoText},
    {"LISTBOX", kClassListBox, 0x1 | kWsBorder, ControlKind::NoText},
    {"SCROLLBAR", kClassScrollBar, 0x0, ControlKind::NoText},
    {"ICON", kClassStatic, 0x3, ControlKind::Icon},
};

// The words MemoryFlags() accepts. Their effect is coded there, so a word added here alone would
// be consumed without changing anything.
const char* const kMemoryFlags[] = {"PRELOAD", "LOADONCALL", "FIXED",  "MOVEABLE", "DISCARDABLE",
                                    "PURE",    "IMPURE",     "SHARED", "NONSHARED"};

// The result of an expression. isLong records an L on any operand and decides whether DataBlock()
// and VersionBlock() write four bytes or two.
struct Value {
  uint32_t value = 0;
  bool isLong = false;
};

// An item of either menu format. type, state and helpId are filled for MENUEX alone, flags for the
// classic MENU alone; a default-constructed item is already a classic separator.
struct MenuItem {
  bool popup = false;
  std::u16string text;
  uint32_t id = 0, type = 0, state = 0, helpId = 0, flags = 0;
  std::vector<MenuItem> children;
};

// A parsed control, kept until all have been read, because the dialog header stores their count
// ahead of the first one.
struct DialogControl {
  uint32_t style = 0, exStyle = 0, helpId = 0, id = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  ResId cls;
  ResId text;
  std::vector<uint8_t> data;
};

// Widens unit by unit without decoding, which suits the bare names it is used on.
std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Joins surrogate pairs before encoding: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
// written as four bytes. A surrogate without its partner falls through and is encoded alone in
// three bytes.
std::string Utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    // The length test comes before s[i + 1] is read, so a high surrogate at the very end is not
    // paired. When a pair is found, the increment of i also consumes its low half.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      // For example 0xE9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits
      // 0x29 into the second.
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // For example 0x20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// A one-pass recursive-descent compiler. Run() calls Statement() until the input ends; each
// statement parses its operands, builds its bytes and hands them to Add(). String tables are the
// exception: they collect in m_strings and become resources after the last statement. An instance
// serves one script, since Run() moves the results out.
class Compiler {
 public:
  // The input is held by reference and read again when files are resolved, so it must outlive the
  // compiler.
  explicit Compiler(const CompileInput& input)
      : m_lex(input.preprocessed, input.mainFile), m_input(input), m_language(input.defaultLanguage) {}

  CompileOutput Run();

 private:
  // Expressions.
  Value Expr();
  Value AndExpr();
  Value AddExpr();
  Value MulExpr();
  Value Unary();
  uint32_t Style(uint32_t start);
  int16_t Coordinate();
  bool StartsExpression() const;
  // Commas between operands are optional. A negative operand still needs the one before it: "10
  // -5" is a single expression with the value 5, while "10, -5" is two.
  void SkipComma() { m_lex.Accept(","); }

  // Names and options.
  ResId NameOrOrdinal(const char* what);
  ResId TextOrOrdinal();
  // The attributes a resource carries besides type, name and data. The statement supplies the
  // default flags, and the words that follow adjust them.
  struct Options {
    uint16_t memoryFlags;
    uint16_t language;
    uint32_t version = 0, characteristics = 0;
  };
  void MemoryFlags(Options& options);
  bool CommonOption(Options& options);
  // The language is the one in force at the start of the statement; version and characteristics
  // stay 0 unless an option sets them.
  Options DefaultOptions(uint16_t memoryFlags) const { return Options{memoryFlags, m_language}; }
  void Add(ResId type, ResId name, const Options& options, std::vector<uint8_t> data);

  // Statements.
  void Statement();
  void StringTable();
  void Accelerators(const ResId& name);
  void Menu(const ResId& name, bool extended);
  std::vector<MenuItem> MenuItems(bool extended);
  void WriteMenuItems(Bytes& out, const std::vector<MenuItem>& items, bool extended);
  void Dialog(const ResId& name, bool extended);
  DialogControl Control(const ControlKind& kind, bool extended);
  void VersionInfo(const ResId& name);
  void VersionBlock(Bytes& out, bool isRoot);
  void IconOrCursor(const ResId& name, bool cursor);
  void FileOrData(const ResId& type, const ResId& name, uint16_t memoryFlags);
  void Toolbar(const ResId& name);
  std::vector<uint8_t> DataBlock();
  std::string ResolveFile(const Token& at, const std::u16string& name);

  Lexer m_lex;
  const CompileInput& m_input;
  // Changed by a LANGUAGE statement of its own, for the resources after it. A LANGUAGE inside a
  // resource goes to that resource's Options and leaves this alone.
  uint16_t m_language;
  std::vector<Resource> m_resources;
  // Paths of the files that were found, in order of use. A file named twice appears twice.
  std::vector<std::string> m_files;
  // String tables by language, then by block of sixteen.
  std::map<std::pair<uint16_t, uint16_t>, std::array<std::optional<std::u16string>, 16>> m_strings;
  // Has an entry for each key of m_strings, taken from the STRINGTABLE that first put a string in
  // that block.
  std::map<std::pair<uint16_t, uint16_t>, Options> m_stringOptions;
  // Where the search for a free image number starts. Icons and cursors are counted apart because
  // their images are resources of different types.
  uint16_t m_nextIconId = 1, m_nextCursorId = 1;
};

// A name does not count, even NOT, so callers can tell a bare name from a number by the next token
// alone.
bool Compiler::StartsExpression() const {
  const Token& t = m_lex.Peek();
  return t.kind == TokenKind::Number ||
         (t.kind == TokenKind::Punct && (t.text == "(" || t.text == "-" || t.text == "~" || t.text == "+"));
}

// The loosest binding level. Below it come '&', then '+' and '-', then '*' and '/', then the unary
// operators, each level calling the next tighter one: 1 | 2 + 4 * 2 is 1 | 10 = 11.
Value Compiler::Expr() {
  Value v = AndExpr();
  while (m_lex.Accept("|")) {
    Value r = AndExpr();
    v.value |= r.value;
    // One long operand makes the whole result long, and the other operators do the same: 1 | 2L
    // fills four bytes in a data block.
    v.isLong |= r.isLong;
  }
  return v;
}

Value Compiler::AndExpr() {
  Value v = AddExpr();
  while (m_lex.Accept("&")) {
    Value r = AddExpr();
    v.value &= r.value;
    v.isLong |= r.isLong;
  }
  return v;
}

Value Compiler::AddExpr() {
  Value v = MulExpr();
  for (;;) {
    if (m_lex.Accept("+")) {
      Value r = MulExpr();
      v.value += r.value;
      v.isLong |= r.isLong;
    } else if (m_lex.Peek().kind == TokenKind::Punct && m_lex.Peek().text == "-") {
      m_lex.Next();
      Value r = MulExpr();
      // Arithmetic is unsigned and wraps, so 1 - 2 is 0xFFFFFFFF. Coordinate() reads that back as
      // -1.
      v.value -= r.value;
      v.isLong |= r.isLong;
    } else {
      return v;
    }
  }
}

Value Compiler::MulExpr() {
  Value v = Unary();
  for (;;) {
    bool mul = m_lex.Peek().kind == TokenKind::Punct && m_lex.Peek().text == "*";
    bool div = m_lex.Peek().kind == TokenKind::Punct && m_lex.Peek().text == "/";
    if (!mul && !div) return v;
    Token op = m_lex.Next();
    Value r = Unary();
    // Checked before the division and reported at the operator, which is why that token was kept.
    if (div && r.value == 0) m_lex.Fail(op, "division by zero");
    // Products wrap at 32 bits, while division treats both sides as signed: -6 / 4 is -1, not a
    // huge unsigned quotient.
    v.value =
        mul ? v.value * r.value : static_cast<uint32_t>(static_cast<int32_t>(v.value) / static_cast<int32_t>(r.value));
    v.isLong |= r.isLong;
  }
}

// Calls itself for its operand, so signs can be stacked. A minus or complement keeps the operand's
// isLong.
Value Compiler::Unary() {
  const Token& t = m_lex.Peek();
  if (m_lex.Accept("-")) {
    Value v = Unary();
    v.value = 0u - v.value;
    return v;
  }
  if (m_lex.Accept("~") || m_lex.Accept("NOT")) {
    Value v = Unary();
    // In an ordinary expression NOT is the same as '~'. Style() takes a NOT at the start of a term
    // before it gets here and gives it another meaning: remove these bits.
    v.value = ~v.value;
    return v;
  }
  if (m_lex.Accept("+")) return Unary();
  if (m_lex.Accept("(")) {
    Value v = Expr();
    m_lex.Expect(")");
    return v;
  }
  if (t.kind == TokenKind::Number) {
    Token n = m_lex.Next();
    return Value{n.value, n.isLong};
  }
  // Expressions have no symbols of their own, so a name has no value here and is reported by its
  // spelling.
  if (t.kind == TokenKind::Name) m_lex.Fail(t, "undefined symbol '" + t.text + "'");
  // Fail must not return: there is no value to give back after this point. Other functions here
  // end the same way.
  m_lex.Fail(t, "expected a number");
}

// A style: terms joined by '|', each adding its bits, or removing them when
// written "NOT term", applied in order to the statement's own style.
uint32_t Compiler::Style(uint32_t start) {
  uint32_t style = start;
  // '|' separates the terms, so terms are read with parsers that stop in front of it. From
  // 0x50020000, "NOT 0x20000 | 0x1" first clears the group bit and then sets bit 0, giving
  // 0x50000001.
  do {
    if (m_lex.Accept("NOT"))
      style &= ~Unary().value;
    else
      style |= AndExpr().value;
  } while (m_lex.Accept("|"));
  return style;
}

// The template stores 16-bit signed positions. The test is made on the signed 32-bit value, so -1
// passes although it is held as 0xFFFFFFFF, and 40000 is refused.
int16_t Compiler::Coordinate() {
  const Token& at = m_lex.Peek();
  Value v = Expr();
  auto signedValue = static_cast<int32_t>(v.value);
  if (signedValue < -32768 || signedValue > 32767) m_lex.Fail(at, "coordinate out of range");
  return static_cast<int16_t>(signedValue);
}

// Accepts a bare name, a quoted string or a numeric expression, and serves for resource names,
// types and a dialog's menu. `what` only fills in the error messages.
ResId Compiler::NameOrOrdinal(const char* what) {
  const Token& t = m_lex.Peek();
  if (t.kind == TokenKind::Name) return ResId::Named(Ascii16(m_lex.Next().text));
  if (t.kind == TokenKind::String) return ResId::Named(m_lex.Next().str);
  if (StartsExpression()) {
    Value v = Expr();
    // Tested before the cast to 16 bits, where 65536 would turn into 0. Negative numbers are
    // refused here as well, being large when unsigned.
    if (v.value > 0xFFFF) m_lex.Fail(t, std::string(what) + " number out of range");
    return ResId::Ordinal(static_cast<uint16_t>(v.value));
  }
  m_lex.Fail(t, std::string("expected ") + what);
}

// Control and window texts: a string kept as written, or an ordinal.
ResId Compiler::TextOrOrdinal() {
  const Token& t = m_lex.Peek();
  if (t.kind == TokenKind::String) {
    ResId id;
    // Set for an empty string too, which keeps an empty text distinct from ordinal 0.
    id.isName = true;
    id.name = m_lex.Next().str;
    return id;
  }
  if (t.kind == TokenKind::Name) {
    ResId id;
    id.isName = true;
    id.name = Ascii16(m_lex.Next().text);
    return id;
  }
  // The low 16 bits are kept, so -1 gives the ordinal 0xFFFF.
  Value v = Expr();
  return ResId::Ordinal(static_cast<uint16_t>(v.value));
}

// Applies flag words one by one to the statement's default until another token appears; where two
// words touch the same bit, the later one wins. From 0x1030, FIXED gives 0x1020 and PRELOAD gives
// 0x1070.
void Compiler::MemoryFlags(Options& options) {
  for (;;) {
    const Token& t = m_lex.Peek();
    bool any = false;
    for (const char* flag : kMemoryFlags) {
      if (!m_lex.IsKeyword(t, flag)) continue;
      std::string f = flag;
      if (f == "PRELOAD") options.memoryFlags |= 0x40;
      if (f == "LOADONCALL") options.memoryFlags &= ~0x40;
      if (f == "FIXED") options.memoryFlags &= ~0x10;
      if (f == "MOVEABLE") options.memoryFlags |= 0x10;
      // Two bits: a discardable resource is made moveable as well.
      if (f == "DISCARDABLE") options.memoryFlags |= 0x1010;
      if (f == "PURE") options.memoryFlags |= 0x20;
      if (f == "IMPURE") options.memoryFlags &= ~0x20;
      // SHARED and PURE are the same bit, as are their opposites.
      if (f == "SHARED") options.memoryFlags |= 0x20;
      if (f == "NONSHARED") options.memoryFlags &= ~0x20;
      m_lex.Next();
      any = true;
      // The matched word has been consumed, so the outer loop starts over with the token after it.
      break;
    }
    if (!any) return;
  }
}

// LANGUAGE, VERSION and CHARACTERISTICS, which every resource may carry.
bool Compiler::CommonOption(Options& options) {
  if (m_lex.Accept("LANGUAGE")) {
    uint32_t primary = Expr().value;
    SkipComma();
    uint32_t sub = Expr().value;
    // The primary language takes the low ten bits and the sublanguage the bits above: LANGUAGE 9,
    // 1 gives (1 << 10) | 9 = 0x409.
    options.language = static_cast<uint16_t>((sub << 10) | (primary & 0x3FF));
    return true;
  }
  if (m_lex.Accept("VERSION")) {
    options.version = Expr().value;
    return true;
  }
  if (m_lex.Accept("CHARACTERISTICS")) {
    options.characteristics = Expr().value;
    return true;
  }
  // Nothing has been consumed at this point, so callers can loop until false and go on parsing at
  // the same token.
  return false;
}

// The common exit of the statements, where type, name and language together must be unique. The
// same name in another language is a separate resource.
void Compiler::Add(ResId type, ResId name, const Options& options, std::vector<uint8_t> data) {
  for (const auto& r : m_resources) {
    if (r.type == type && r.name == name && r.language == options.language) {
      std::string what = name.isName ? Utf8(name.name) : std::to_string(name.ordinal);
      // The location is that of the token after the resource, because its statement has already
      // been parsed when the clash shows.
      throw CompileError(m_lex.Where(m_lex.Peek()) + ": error: resource " + what +
                         " is defined twice for one type and language");
    }
  }
  Resource r;
  // The moves have to come after the loop above, which still compares type and name.
  r.type = std::move(type);
  r.name = std::move(name);
  r.language = options.language;
  r.memoryFlags = options.memoryFlags;
  r.version = options.version;
  r.characteristics = options.characteristics;
  r.data = std::move(data);
  m_resources.push_back(std::move(r));
}

// Turns the file name of a script into a path that exists and records it in m_files. Backslashes
// become slashes first, so "res\app.ico" named in src/app.rc is tried as src/res/app.ico.
std::string Compiler::ResolveFile(const Token& at, const std::u16string& name16) {
  std::string name = Utf8(name16);
  for (auto& c : name)
    if (c == '\\') c = '/';
  auto exists = [](const std::string& path) {
    struct stat st {};
    // Only regular files count; a directory of the same name is passed over and the search goes
    // on.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  auto dirOf = [](const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  };
  std::vector<std::string> candidates;
  // An absolute path is tried as it stands, with no search.
  if (!name.empty() && name[0] == '/') {
    candidates.push_back(name);
  } else {
    // The first hit wins: the directory of the file that holds the statement, then that of the
    // main script, then the include directories in their given order. at.file is an index into the
    // lexer's list of files.
    candidates.push_back(dirOf(m_lex.Files()[at.file]) + "/" + name);
    candidates.push_back(dirOf(m_input.mainFile) + "/" + name);
    for (const auto& dir : m_input.includeDirs) candidates.push_back(dir + "/" + name);
  }
  for (const auto& c : candidates) {
    if (exists(c)) {
      m_files.push_back(c);
      return c;
    }
  }
  m_lex.Fail(at, "file '" + name + "' not found");
}

// String blocks have to wait for the last statement, since several STRINGTABLEs may put strings
// into one block. They come out after the other resources, ordered by language and then block.
CompileOutput Compiler::Run() {
  while (!m_lex.AtEnd()) Statement();
  // The string tables become one resource per block of sixteen and language.
  for (auto& [key, strings] : m_strings) {
    Bytes out;
    for (auto& s : strings) {
      // The conditional makes a temporary, which the reference keeps alive to the end of the loop
      // body.
      const std::u16string& text = s ? *s : std::u16string();
      // All sixteen slots are written, an unused one as length 0, because a string is found by its
      // position in the block. Lengths count UTF-16 units, without a terminator.
      out.U16(static_cast<uint32_t>(text.size()));
      out.Text(text, false);
    }
    Resource r;
    r.type = ResId::Ordinal(kRtString);
    r.name = ResId::Ordinal(key.second);
    r.language = key.first;
    // StringTable() fills both maps together, so these lookups find an entry and do not create
    // one.
    r.memoryFlags = m_stringOptions[key].memoryFlags;
    r.version = m_stringOptions[key].version;
    r.characteristics = m_stringOptions[key].characteristics;
    r.data = std::move(out.Data());
    // Goes past Add() and its duplicate check: the map key already makes language and block
    // unique.
    m_resources.push_back(std::move(r));
  }
  return CompileOutput{std::move(m_resources), std::move(m_files)};
}

// LANGUAGE and STRINGTABLE stand alone and are tested before a name is read; the other statements
// are a name, a type and the operands of that type.
void Compiler::Statement() {
  const Token& t = m_lex.Peek();
  if (m_lex.Accept("LANGUAGE")) {
    uint32_t primary = Expr().value;
    SkipComma();
    uint32_t sub = Expr().value;
    m_language = static_cast<uint16_t>((sub << 10) | (primary & 0x3FF));
    return;
  }
  if (m_lex.IsKeyword(t, "STRINGTABLE")) {
    m_lex.Next();
    StringTable();
    return;
  }
  ResId name = NameOrOrdinal("a resource name");
  const Token& type = m_lex.Peek();
  if (type.kind == TokenKind::End) m_lex.Fail(type, "the statement has no resource type");
  // Only compares the type word without consuming it. Each branch settles what it needs from the
  // word and then calls Next().
  auto is = [&](const char* k) { return m_lex.IsKeyword(type, k); };
  if (is("ACCELERATORS")) {
    m_lex.Next();
    Accelerators(name);
  } else if (is("MENU") || is("MENUEX")) {
    bool extended = is("MENUEX");
    m_lex.Next();
    Menu(name, extended);
  } else if (is("DIALOG") || is("DIALOGEX")) {
    bool extended = is("DIALOGEX");
    m_lex.Next();
    Dialog(name, extended);
  } else if (is("VERSIONINFO")) {
    m_lex.Next();
    VersionInfo(name);
  } else if (is("ICON") || is("CURSOR")) {
    bool cursor = is("CURSOR");
    m_lex.Next();
    IconOrCursor(name, cursor);
  } else if (is("BITMAP")) {
    m_lex.Next();
    // The last argument is the default memory flags. A bitmap differs from the raw types below by
    // 0x1000, one of the bits DISCARDABLE sets.
    FileOrData(ResId::Ordinal(kRtBitmap), name, 0x1030);
  } else if (is("TOOLBAR")) {
    m_lex.Next();
    Toolbar(name);
  } else if (is("RCDATA") || is("HTML") || is("MESSAGETABLE") || is("FONT") || is("DLGINIT") || is("MANIFEST") ||
             is("ANICURSOR") || is("ANIICON")) {
    // ANIICON is what remains when the other tests fail, so a new keyword must be added both to
    // the condition above and to this chain.
    uint16_t ordinal = is("RCDATA")         ? kRtRcdata
                       : is("HTML")         ? kRtHtml
                       : is("MESSAGETABLE") ? kRtMessageTable
                       : is("FONT")         ? kRtFont
                       : is("DLGINIT")      ? kRtDlgInit
                       : is("MANIFEST")     ? kRtManifest
                       : is("ANICURSOR")    ? kRtAniCursor
                                            : kRtAniIcon;
    m_lex.Next();
    FileOrData(ResId::Ordinal(ordinal), name, 0x0030);
  } else if (type.kind == TokenKind::Name || type.kind == TokenKind::String || StartsExpression()) {
    // A type of the script's own, by name or number. A number is passed on as an ordinal, so
    // FileOrData() treats the bitmap type given by number like the word BITMAP.
    ResId custom = NameOrOrdinal("a resource type");
    FileOrData(custom, name, 0x0030);
  } else {
    m_lex.Fail(type, "expected a resource type");
  }
}

// Adds strings to m_strings under the table's language and the block of their id; the resources
// themselves are made in Run().
void Compiler::StringTable() {
  Options options = DefaultOptions(0x1030);
  MemoryFlags(options);
  while (CommonOption(options)) {
  }
  m_lex.Expect("BEGIN");
  while (!m_lex.Accept("END")) {
    const Token& at = m_lex.Peek();
    // Without this, input that ends early would be reported as a missing number instead of a
    // missing END.
    if (at.kind == TokenKind::End) m_lex.Fail(at, "STRINGTABLE has no END");
    uint32_t id = Expr().value;
    if (id > 0xFFFF) m_lex.Fail(at, "string id out of range");
    SkipComma();
    const Token& text = m_lex.Peek();
    if (text.kind != TokenKind::String) m_lex.Fail(text, "expected the string's text");
    std::u16string value = m_lex.Next().str;
    // Adjacent strings are one string.
    while (m_lex.Peek().kind == TokenKind::String) value += m_lex.Next().str;
    // Blocks are numbered from 1 and the low four bits of the id pick the slot: id 100 goes to
    // block (100 >> 4) + 1 = 7, slot 4.
    auto key = std::make_pair(options.language, static_cast<uint16_t>((id >> 4) + 1));
    auto& slot = m_strings[key][id & 15];
    // A slot counts as taken even when its string is empty. The same id under another language has
    // another key and does not clash.
    if (slot) m_lex.Fail(at, "string " + std::to_string(id) + " is defined twice");
    slot = std::move(value);
    // emplace leaves an existing entry alone, so a later table that adds to the same block does
    // not change its flags, version or characteristics.
    m_stringOptions.emplace(key, options);
  }
}

// Writes eight bytes per entry: flags, key, command id and a zero word of padding.
void Compiler::Accelerators(const ResId& name) {
  Options options = DefaultOptions(0x1030);
  MemoryFlags(options);
  while (CommonOption(options)) {
  }
  m_lex.Expect("BEGIN");
  Bytes out;
  size_t lastFlags = 0;
  bool any = false;
  while (!m_lex.Accept("END")) {
    const Token& at = m_lex.Peek();
    if (at.kind == TokenKind::End) m_lex.Fail(at, "ACCELERATORS has no END");
    uint32_t key = 0;
    bool fromString = false, control = false;
    if (at.kind == TokenKind::String) {
      std::u16string text = m_lex.Next().str;
      if (text.size() == 2 && text[0] == u'^') {
        char16_t c = text[1];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        // After folding to upper case, the range '@' to '_' maps to the control codes 0 to 31:
        // "^C" is 0x43 - 0x40 = 3.
        if (c < u'@' || c > u'_') m_lex.Fail(at, "'^' must be followed by a letter");
        key = c - 0x40;
        control = true;
      } else if (text.size() == 1) {
        key = text[0];
      } else {
        m_lex.Fail(at, "an accelerator's key is one character");
      }
      fromString = true;
    } else {
      key = Expr().value;
    }
    SkipComma();
    uint32_t id = Expr().value;
    uint32_t flags = 0;
    bool ascii = false;
    // Option words may follow with or without commas. The first token that is not a known option
    // ends the list and is left for the next entry.
    while (m_lex.Accept(",") || m_lex.Peek().kind == TokenKind::Name) {
      const Token& opt = m_lex.Peek();
      if (opt.kind != TokenKind::Name) break;
      if (m_lex.Accept("VIRTKEY"))
        flags |= 0x01;
      else if (m_lex.Accept("ASCII"))
        ascii = true;
      else if (m_lex.Accept("NOINVERT"))
        flags |= 0x02;
      else if (m_lex.Accept("SHIFT"))
        flags |= 0x04;
      else if (m_lex.Accept("CONTROL"))
        flags |= 0x08;
      else if (m_lex.Accept("ALT"))
        flags |= 0x10;
      else
        break;
    }
    // The checks wait until the options have been read, because VIRTKEY may come after the words
    // it conflicts with or enables. ALT is accepted without it.
    if ((flags & 0x01) && ascii) m_lex.Fail(at, "an accelerator cannot be both VIRTKEY and ASCII");
    if ((flags & 0x01) && control) m_lex.Fail(at, "a '^' key cannot be VIRTKEY");
    if (!(flags & 0x01) && (flags & (0x04 | 0x08))) m_lex.Fail(at, "SHIFT and CONTROL need VIRTKEY");
    // Virtual keys of letters are the upper-case letters.
    if ((flags & 0x01) && fromString && key >= 'a' && key <= 'z') key -= 'a' - 'A';
    // Remembers where this entry starts; which entry is the last is known only at END.
    lastFlags = out.Size();
    out.U16(flags);
    out.U16(key);
    out.U16(id);
    out.U16(0);
    any = true;
  }
  // Marks the last entry as the end of the table. The option bits stay below 0x20, so the one byte
  // read back at that offset, the low one, holds them all. An empty table has nothing to mark.
  if (any) out.Patch16(lastFlags, out.Data()[lastFlags] | 0x80);
  Add(ResId::Ordinal(kRtAccelerator), name, options, std::move(out.Data()));
}

void Compiler::Menu(const ResId& name, bool extended) {
  Options options = DefaultOptions(0x1030);
  MemoryFlags(options);
  while (CommonOption(options)) {
  }
  // The tree is read completely before writing, since an item's end mark depends on whether
  // another one follows it.
  std::vector<MenuItem> items = MenuItems(extended);
  Bytes out;
  if (extended) {
    // The extended header: version 1, the distance of 4 from the end of that field to the first
    // item, and a help id of 0 filling those four bytes. The classic header is two zero words.
    out.U16(1);
    out.U16(4);
    out.U32(0);
  } else {
    out.U16(0);
    out.U16(0);
  }
  WriteMenuItems(out, items, extended);
  Add(ResId::Ordinal(kRtMenu), name, options, std::move(out.Data()));
}

// Reads one BEGIN ... END level and calls itself for the body of each POPUP, so nesting in the
// script becomes nesting in MenuItem::children.
std::vector<MenuItem> Compiler::MenuItems(bool extended) {
  m_lex.Expect("BEGIN");
  std::vector<MenuItem> items;
  while (!m_lex.Accept("END")) {
    const Token& at = m_lex.Peek();
    MenuItem item;
    bool popup = m_lex.Accept("POPUP");
    if (!popup && !m_lex.Accept("MENUITEM")) m_lex.Fail(at, "expected MENUITEM, POPUP or END");
    item.popup = popup;
    if (!popup && m_lex.Accept("SEPARATOR")) {
      if (extended) item.type = kMftSeparator;
      items.push_back(std::move(item));
      continue;
    }
    const Token& text = m_lex.Peek();
    if (text.kind != TokenKind::String) m_lex.Fail(text, "expected the item's text");
    item.text = m_lex.Next().str;
    if (extended) {
      // MENUITEM "text" [, id [, type [, state]]]; POPUP adds [, helpID].
      uint32_t* fields[] = {&item.id, &item.type, &item.state, &item.helpId};
      size_t count = popup ? 4 : 3;
      for (size_t i = 0; i < count; ++i) {
        if (!m_lex.Accept(",")) break;
        // The comma that follows is left for the next round, which skips one field: "Open",,3
        // keeps id at 0 and sets type to 3.
        if (m_lex.Peek().kind == TokenKind::Punct && m_lex.Peek().text == ",") continue;  // left empty
        *fields[i] = Expr().value;
      }
    } else {
      if (!popup) {
        SkipComma();
        item.id = Expr().value;
      }
      // Classic option words, for popups as well as plain items, with commas optional. The first
      // other token ends the list.
      for (;;) {
        m_lex.Accept(",");
        if (m_lex.Accept("CHECKED"))
          item.flags |= kMfChecked;
        else if (m_lex.Accept("GRAYED"))
          item.flags |= kMfGrayed;
        else if (m_lex.Accept("INACTIVE"))
          item.flags |= kMfDisabled;
        else if (m_lex.Accept("MENUBARBREAK"))
          item.flags |= kMfMenuBarBreak;
        else if (m_lex.Accept("MENUBREAK"))
          item.flags |= kMfMenuBreak;
        else if (m_lex.Accept("HELP"))
          item.flags |= kMfHelp;
        else
          break;
      }
    }
    if (popup) item.children = MenuItems(extended);
    items.push_back(std::move(item));
    // An item must be followed by another one or by END, so the end of input here means END is
    // missing; the next round would give a less exact message.
    if (m_lex.AtEnd()) m_lex.Fail(m_lex.Peek(), "menu has no END");
  }
  return items;
}

// Writes items depth first, with the children right behind their popup. No count is stored: the
// last item of each level carries an end flag, and a reader relies on it to return to the level
// above.
void Compiler::WriteMenuItems(Bytes& out, const std::vector<MenuItem>& items, bool extended) {
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    bool last = i + 1 == items.size();
    if (extended) {
      // Extended items start on a four-byte boundary, and the odd length of the previous text can
      // leave the position off it.
      out.Align(4);
      out.U32(item.type);
      out.U32(item.state);
      out.U32(item.id);
      // In this format 0x01 marks a popup and 0x80 the last item of its level.
      out.U16((item.popup ? 0x01 : 0) | (last ? 0x80 : 0));
      out.Text(item.text);
      out.Align(4);
      if (item.popup) {
        out.U32(item.helpId);
        WriteMenuItems(out, item.children, true);
      }
    } else if (item.popup) {
      // A classic popup has no id field; its text follows the flags directly.
      out.U16(item.flags | kMfPopup | (last ? kMfEnd : 0));
      out.Text(item.text);
      WriteMenuItems(out, item.children, false);
    } else {
      out.U16(item.flags | (last ? kMfEnd : 0));
      out.U16(item.id);
      out.Text(item.text);
    }
  }
}

// Parses the whole statement first and writes the template afterwards, since the header depends on
// options that come in any order and on the number of controls.
void Compiler::Dialog(const ResId& name, bool extended) {
  Options options = DefaultOptions(0x1030);
  MemoryFlags(options);
  int16_t x = Coordinate();
  SkipComma();
  int16_t y = Coordinate();
  SkipComma();
  int16_t cx = Coordinate();
  SkipComma();
  int16_t cy = Coordinate();
  uint32_t helpId = 0;
  if (extended && m_lex.Accept(",")) helpId = Expr().value;

  // The style when the script gives none. A STYLE line starts again from 0 and replaces it.
  uint32_t style = kWsPopup | kWsBorder | kWsSysMenu, exStyle = 0;
  bool hasCaption = false, hasFont = false;
  std::u16string caption, face;
  ResId menu, cls;
  // The charset 1 is DEFAULT_CHARSET. Weight, italic and charset are written for DIALOGEX alone.
  uint32_t pointSize = 0, weight = 0, italic = 0, charset = 1;
  for (;;) {
    if (CommonOption(options)) continue;
    if (m_lex.Accept("STYLE")) {
      style = Style(0);
    } else if (m_lex.Accept("EXSTYLE")) {
      exStyle = Style(0);
    } else if (m_lex.Accept("CAPTION")) {
      const Token& t = m_lex.Peek();
      if (t.kind != TokenKind::String) m_lex.Fail(t, "expected the caption's text");
      caption = m_lex.Next().str;
      hasCaption = true;
    } else if (m_lex.Accept("CLASS")) {
      cls = TextOrOrdinal();
    } else if (m_lex.Accept("MENU")) {
      menu = NameOrOrdinal("a menu name");
    } else if (m_lex.Accept("FONT")) {
      pointSize = Expr().value;
      SkipComma();
      const Token& t = m_lex.Peek();
      if (t.kind != TokenKind::String) m_lex.Fail(t, "expected the font's face name");
      face = m_lex.Next().str;
      // The three extras are positional, so each is looked for only when the one before it was
      // given.
      if (m_lex.Accept(",")) {
        weight = Expr().value;
        if (m_lex.Accept(",")) {
          italic = Expr().value;
          if (m_lex.Accept(",")) charset = Expr().value;
        }
      }
      hasFont = true;
    } else {
      break;
    }
  }
  // Done after the loop, so that a STYLE line written after CAPTION or FONT cannot drop these
  // bits.
  if (hasCaption) style |= kWsCaption;
  if (hasFont) style |= kDsSetFont;

  std::vector<DialogControl> controls;
  m_lex.Expect("BEGIN");
  while (!m_lex.Accept("END")) {
    const Token& at = m_lex.Peek();
    const ControlKind* kind = nullptr;
    for (const auto& k : kControls)
      if (m_lex.IsKeyword(at, k.keyword)) kind = &k;
    if (!kind) m_lex.Fail(at, at.kind == TokenKind::End ? "dialog has no END" : "unknown control '" + at.text + "'");
    m_lex.Next();
    controls.push_back(Control(*kind, extended));
  }
  // The header holds the count in 16 bits.
  if (controls.size() > 0xFFFF) m_lex.Fail(m_lex.Peek(), "too many controls");

  Bytes out;
  if (extended) {
    // Version 1 followed by 0xFFFF is what marks an extended template. It also stores the two
    // styles in the opposite order to the classic one, here and in each control.
    out.U16(1);
    out.U16(0xFFFF);
    out.U32(helpId);
    out.U32(exStyle);
    out.U32(style);
  } else {
    out.U32(style);
    out.U32(exStyle);
  }
  out.U16(static_cast<uint32_t>(controls.size()));
  out.U16(static_cast<uint16_t>(x));
  out.U16(static_cast<uint16_t>(y));
  out.U16(static_cast<uint16_t>(cx));
  out.U16(static_cast<uint16_t>(cy));
  // A menu or class that was not given is still ordinal 0 and is written as a single zero word.
  if (menu.isName || menu.ordinal)
    out.Id(menu);
  else
    out.U16(0);
  if (cls.isName || cls.ordinal)
    out.Id(cls);
  else
    out.U16(0);
  out.Text(caption);
  // Tests the style rather than hasFont: a reader expects these fields whenever the bit is set,
  // even if the bit came from STYLE without a FONT line. Size 0 and an empty face are written
  // then.
  if (style & kDsSetFont) {
    out.U16(pointSize);
    if (extended) {
      out.U16(weight);
      out.U8(italic);
      out.U8(charset);
    }
    out.Text(face);
  }
  for (const auto& c : controls) {
    // Each control starts on a four-byte boundary; the variable-length texts before it can end
    // anywhere.
    out.Align(4);
    if (extended) {
      out.U32(c.helpId);
      out.U32(c.exStyle);
      out.U32(c.style);
    } else {
      out.U32(c.style);
      out.U32(c.exStyle);
    }
    out.U16(static_cast<uint16_t>(c.x));
    out.U16(static_cast<uint16_t>(c.y));
    out.U16(static_cast<uint16_t>(c.cx));
    out.U16(static_cast<uint16_t>(c.cy));
    // Ids are 32 bits wide in the extended format and 16 in the classic one.
    if (extended)
      out.U32(c.id);
    else
      out.U16(c.id);
    out.Id(c.cls);
    out.Id(c.text);
    if (extended) {
      out.U16(static_cast<uint32_t>(c.data.size()));
      out.Append(c.data);
    } else if (c.data.empty()) {
      out.U16(0);
    } else {
      // The count of the classic template includes the count itself.
      out.U16(static_cast<uint32_t>(c.data.size() + 2));
      out.Append(c.data);
    }
  }
  Add(ResId::Ordinal(kRtDialog), name, options, std::move(out.Data()));
}

// Reads the operands in the order the shape demands; Dialog() has already consumed the keyword. It
// writes nothing itself.
DialogControl Compiler::Control(const ControlKind& kind, bool extended) {
  DialogControl c;
  c.style = kWsChild | kWsVisible | kind.style;
  if (kind.shape == ControlKind::Text || kind.shape == ControlKind::Control || kind.shape == ControlKind::Icon) {
    c.text = TextOrOrdinal();
    SkipComma();
  } else {
    // Marked as a name so that the template gets an empty string and not an ordinal.
    c.text.isName = true;  // no text
  }
  const Token& idAt = m_lex.Peek();
  c.id = Expr().value;
  // Allows 0 to 65535 and also -32768 to -1, which appear here as 0xFFFF8000 and up. The mask
  // below then stores -1 as 0xFFFF.
  if (!extended && c.id > 0xFFFF && c.id < 0xFFFF8000u) m_lex.Fail(idAt, "control id out of range");
  if (!extended) c.id &= 0xFFFF;
  SkipComma();
  if (kind.shape == ControlKind::Control) {
    const Token& at = m_lex.Peek();
    if (at.kind == TokenKind::String || at.kind == TokenKind::Name) {
      std::u16string name = at.kind == TokenKind::String ? m_lex.Next().str : Ascii16(m_lex.Next().text);
      // Upper-cased for the comparison alone; a class that is not predefined keeps the spelling of
      // the script.
      std::string upper = Utf8(name);
      for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      static const std::pair<const char*, uint16_t> kAtoms[] = {
          {"BUTTON", kClassButton},   {"EDIT", kClassEdit},           {"STATIC", kClassStatic},
          {"LISTBOX", kClassListBox}, {"SCROLLBAR", kClassScrollBar}, {"COMBOBOX", kClassComboBox}};
      c.cls.isName = true;
      c.cls.name = name;
      // A predefined class is replaced by its ordinal whatever its case: "Button" becomes 0x80.
      for (auto& [atomName, atom] : kAtoms)
        if (upper == atomName) c.cls = ResId::Ordinal(atom);
    } else {
      c.cls = ResId::Ordinal(static_cast<uint16_t>(Expr().value));
    }
    SkipComma();
    // The script's terms work on top of child and visible, so NOT 0x10000000 turns 0x50000000 into
    // 0x40000000, a control that starts hidden.
    c.style = Style(c.style);
    SkipComma();
  } else {
    c.cls = ResId::Ordinal(kind.classAtom);
  }
  c.x = Coordinate();
  SkipComma();
  c.y = Coordinate();
  // Stays true except for an ICON without a size. Such an icon keeps cx and cy at 0 and can have
  // no style operands either.
  bool more = true;
  if (kind.shape == ControlKind::Icon) {
    // ICON text, id, x, y [, cx, cy [, style [, exstyle]]]
    more = m_lex.Accept(",");
    if (more) {
      c.cx = Coordinate();
      SkipComma();
      c.cy = Coordinate();
    }
  } else {
    SkipComma();
    c.cx = Coordinate();
    SkipComma();
    c.cy = Coordinate();
  }
  if (more && m_lex.Accept(",")) {
    // CONTROL gave its style before the position, so what follows the size is the extended style;
    // the other shapes have their style here first.
    if (kind.shape == ControlKind::Control) {
      c.exStyle = Style(0);
    } else {
      c.style = Style(c.style);
      if (m_lex.Accept(",")) c.exStyle = Style(0);
    }
    // The help id can be reached only when the style operand before it is present.
    if (extended && m_lex.Accept(",")) c.helpId = Expr().value;
  }
  // A BEGIN right behind a control opens its creation data. DataBlock() consumes the matching END,
  // so the loop in Dialog() does not take it for its own.
  if (extended && m_lex.IsKeyword(m_lex.Peek(), "BEGIN")) c.data = DataBlock();
  return c;
}

// VS_VERSIONINFO: nodes of {length, value length, type, key, value, children},
// each aligned to four bytes.
void Compiler::VersionInfo(const ResId& name) {
  Options options = DefaultOptions(0x0030);
  MemoryFlags(options);
  // The fixed block of thirteen double words: signature, structure version, file version at 2 and
  // 3, product version at 4 and 5, then flags mask, flags, system, type and subtype at 6 to 10.
  // The last two, the date, stay 0.
  uint32_t fixed[13] = {0xFEEF04BDu, 0x00010000u, 0, 0, 0, 0, 0x3F, 0, 0x40004u, 0, 0, 0, 0};
  for (;;) {
    if (CommonOption(options)) continue;
    // Packs up to four 16-bit parts into two double words: 1,2,3,4 gives 0x00010002 and
    // 0x00030004. Parts left out are 0.
    auto version = [&](int at) {
      uint32_t parts[4] = {0, 0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        if (i > 0 && !m_lex.Accept(",")) break;
        parts[i] = Expr().value & 0xFFFF;
      }
      fixed[at] = (parts[0] << 16) | parts[1];
      fixed[at + 1] = (parts[2] << 16) | parts[3];
    };
    if (m_lex.Accept("FILEVERSION"))
      version(2);
    else if (m_lex.Accept("PRODUCTVERSION"))
      version(4);
    else if (m_lex.Accept("FILEFLAGSMASK"))
      fixed[6] = Expr().value;
    else if (m_lex.Accept("FILEFLAGS"))
      fixed[7] = Expr().value;
    else if (m_lex.Accept("FILEOS"))
      fixed[8] = Expr().value;
    else if (m_lex.Accept("FILETYPE"))
      fixed[9] = Expr().value;
    else if (m_lex.Accept("FILESUBTYPE"))
      fixed[10] = Expr().value;
    else
      break;
  }
  Bytes out;
  out.U16(0);   // length, patched
  // Thirteen double words of four bytes each.
  out.U16(52);  // the fixed block
  out.U16(0);   // binary
  out.Text(u"VS_VERSION_INFO");
  out.Align(4);
  for (uint32_t v : fixed) out.U32(v);
  VersionBlock(out, true);
  // The root's length covers its children, so it can be filled in only after VersionBlock() has
  // written them.
  out.Patch16(0, static_cast<uint32_t>(out.Size()));
  Add(ResId::Ordinal(kRtVersion), name, options, std::move(out.Data()));
}

// Writes the nodes of one BEGIN ... END level and calls itself for a BLOCK. Each node gets a
// placeholder header whose lengths are patched once its content is out.
void Compiler::VersionBlock(Bytes& out, bool isRoot) {
  (void)isRoot;
  m_lex.Expect("BEGIN");
  while (!m_lex.Accept("END")) {
    const Token& at = m_lex.Peek();
    bool block = m_lex.Accept("BLOCK");
    if (!block && !m_lex.Accept("VALUE")) m_lex.Fail(at, "expected BLOCK, VALUE or END");
    const Token& keyToken = m_lex.Peek();
    if (keyToken.kind != TokenKind::String) m_lex.Fail(keyToken, "expected the key's name");
    std::u16string key = m_lex.Next().str;
    // Padding comes before the start is noted, so it counts in the parent's length but not in this
    // node's.
    out.Align(4);
    size_t start = out.Size();
    out.U16(0);
    out.U16(0);
    // A BLOCK is marked as text with a value length of 0. A VALUE starts as binary and is patched
    // when a string turns up.
    out.U16(block ? 1 : 0);
    out.Text(key);
    out.Align(4);
    if (block) {
      VersionBlock(out, false);
    } else {
      // Text values are counted in characters, with their terminator;
      // numbers are words (or double words with an L) counted in bytes.
      bool text = false;
      size_t valueStart = out.Size();
      uint32_t chars = 0;
      while (m_lex.Accept(",")) {
        const Token& v = m_lex.Peek();
        if (v.kind == TokenKind::String) {
          std::u16string s = m_lex.Next().str;
          out.Text(s, false);
          chars += static_cast<uint32_t>(s.size());
          text = true;
        } else {
          Value n = Expr();
          if (n.isLong)
            out.U32(n.value);
          else
            out.U16(n.value);
        }
      }
      if (text) {
        // One terminator closes the whole value, however many strings were joined, and it is
        // counted: "1.0" has a value length of 4.
        out.U16(0);
        ++chars;
        out.Patch16(start + 2, chars);
        out.Patch16(start + 4, 1);
      } else {
        // Two plain numbers such as 0x409, 1200 give 4 here; a VALUE with a key alone gives 0.
        out.Patch16(start + 2, static_cast<uint32_t>(out.Size() - valueStart));
      }
    }
    out.Patch16(start, static_cast<uint32_t>(out.Size() - start));
  }
}

// One icon or cursor file becomes several resources: each image under a number of its own, and a
// group under the script's name that refers to them.
void Compiler::IconOrCursor(const ResId& name, bool cursor) {
  Options options = DefaultOptions(0x1030);
  MemoryFlags(options);
  while (CommonOption(options)) {
  }
  const Token& at = m_lex.Peek();
  if (at.kind != TokenKind::String)
    m_lex.Fail(at, std::string("expected the ") + (cursor ? "cursor" : "icon") + " file's name");
  std::string path = ResolveFile(at, m_lex.Next().str);
  std::vector<std::vector<uint8_t>> images;
  std::vector<uint16_t> ids;
  std::vector<uint8_t> group;
  // A reference to the member counter, so the numbers skipped below stay skipped for the next
  // statement.
  uint16_t& next = cursor ? m_nextCursorId : m_nextIconId;
  // Image numbers are shared by every icon (or cursor) of the module.
  auto used = [&](uint16_t id) {
    // Languages are not compared: an image number in use under one language is passed over for all
    // of them.
    for (const auto& r : m_resources)
      if (!r.type.isName && r.type.ordinal == (cursor ? kRtCursor : kRtIcon) && !r.name.isName && r.name.ordinal == id)
        return true;
    return false;
  };
  while (used(next)) ++next;
  try {
    SplitIconFile(ReadWholeFile(path), cursor, next, images, ids, group);
  } catch (const std::runtime_error& e) {
    // Reading and splitting errors know nothing of the script, so they are reported again at the
    // file name's token.
    m_lex.Fail(at, path + ": " + e.what());
  }
  Options imageOptions = options;
  // Images keep the statement's language, version and characteristics but have fixed memory flags;
  // the flag words of the script apply to the group.
  imageOptions.memoryFlags = 0x1010;
  for (size_t i = 0; i < images.size(); ++i)
    Add(ResId::Ordinal(cursor ? kRtCursor : kRtIcon), ResId::Ordinal(ids[i]), imageOptions, std::move(images[i]));
  Add(ResId::Ordinal(cursor ? kRtGroupCursor : kRtGroupIcon), name, options, std::move(group));
}

// Serves the types whose data is taken from a file or spelled out between BEGIN and END. Apart
// from bitmaps, the bytes go into the resource unchanged.
void Compiler::FileOrData(const ResId& type, const ResId& name, uint16_t memoryFlags) {
  Options options = DefaultOptions(memoryFlags);
  MemoryFlags(options);
  while (CommonOption(options)) {
  }
  const Token& at = m_lex.Peek();
  std::vector<uint8_t> data;
  if (at.kind == TokenKind::String) {
    std::string path = ResolveFile(at, m_lex.Next().str);
    try {
      data = ReadWholeFile(path);
      // The type is compared by ordinal, after the file has been read, and the bitmap's contents
      // are replaced by what BitmapFromFile() makes of them.
      if (!type.isName && type.ordinal == kRtBitmap) data = BitmapFromFile(data);
    } catch (const std::runtime_error& e) {
      m_lex.Fail(at, path + ": " + e.what());
    }
  } else if (m_lex.IsKeyword(at, "BEGIN")) {
    if (!type.isName && type.ordinal == kRtBitmap) m_lex.Fail(at, "a bitmap is read from a file");
    data = DataBlock();
  } else {
    m_lex.Fail(at, "expected a file name or BEGIN");
  }
  Add(type, name, options, std::move(data));
}

// Writes version 1, the button size, the number of entries and one word for each of them.
void Compiler::Toolbar(const ResId& name) {
  Options options = DefaultOptions(0x1030);
  MemoryFlags(options);
  uint32_t width = Expr().value;
  SkipComma();
  uint32_t height = Expr().value;
  while (CommonOption(options)) {
  }
  std::vector<uint32_t> ids;
  m_lex.Expect("BEGIN");
  while (!m_lex.Accept("END")) {
    const Token& at = m_lex.Peek();
    if (m_lex.Accept("SEPARATOR")) {
      // A separator is stored as command id 0 and counts as an entry.
      ids.push_back(0);
    } else if (m_lex.Accept("BUTTON")) {
      ids.push_back(Expr().value);
    } else {
      m_lex.Fail(at, "expected BUTTON, SEPARATOR or END");
    }
  }
  Bytes out;
  out.U16(1);
  out.U16(width);
  out.U16(height);
  out.U16(static_cast<uint32_t>(ids.size()));
  for (uint32_t id : ids) out.U16(id);
  Add(ResId::Ordinal(kRtToolbar), name, options, std::move(out.Data()));
}

// BEGIN numbers and strings END: numbers are words, or double words when
// written with an L; narrow strings are their UTF-8 bytes, L"..." strings
// UTF-16; neither gets a terminator it does not spell.
std::vector<uint8_t> Compiler::DataBlock() {
  m_lex.Expect("BEGIN");
  Bytes out;
  while (!m_lex.Accept("END")) {
    const Token& at = m_lex.Peek();
    // Checked here so that input ending early is reported as a missing END and not as a bad
    // expression.
    if (at.kind == TokenKind::End) m_lex.Fail(at, "data has no END");
    if (at.kind == TokenKind::String) {
      Token s = m_lex.Next();
      if (s.wide) {
        out.Text(s.str, false);
      } else {
        for (char c : Utf8(s.str)) out.U8(static_cast<unsigned char>(c));
      }
    } else {
      Value v = Expr();
      // The size follows the L, not the value: 1, 2L gives 01 00 02 00 00 00.
      if (v.isLong)
        out.U32(v.value);
      else
        out.U16(v.value);
    }
    // The comma is optional, and one left before END does no harm.
    SkipComma();
  }
  return std::move(out.Data());
}

}  // namespace

// Each call has its own Compiler, so no numbering or language carries over between scripts. Errors
// leave as exceptions, so a partial result is not returned.
CompileOutput Compile(const CompileInput& input) { return Compiler(input).Run(); }

}  // namespace qmv::rc
