// The resource compiler's own rules: the .res container, the styles the
// statements imply, errors with their places, and preprocessing through the
// program. What the statements compile to is checked field by field by the
// resource tests (platform/resources/tests), which load a compiled script back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/tools/rc/Compiler.h"

namespace {

using qmv::rc::CompileError;
using qmv::rc::Resource;

// Compiles text as if it were already preprocessed, under the name test.rc. A script error leaves
// here as a CompileError.
std::vector<Resource> CompileText(const std::string& text) {
  qmv::rc::CompileInput input;
  input.preprocessed = text;
  input.mainFile = "test.rc";
  return qmv::rc::Compile(input).resources;
}

// Reads a little-endian number. The top byte is widened before its shift, because a byte of 0x80
// or more shifted by 24 does not fit an int. The caller must make sure that four bytes exist at
// the offset.
uint32_t Dword(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(ResFile, EmptyEntryFirstThenAlignedHeadersWithUpperCaseNames) {
  // One resource has a string for both name and type, the other an ordinal for both, so both forms
  // of a header are read back.
  auto resources = CompileText("lowerName myType BEGIN 1 END\n7 RCDATA BEGIN \"abc\" END\n");
  auto res = qmv::rc::WriteResFile(resources);
  // The empty entry: no data, a 32-byte header of ordinals 0.
  ASSERT_GE(res.size(), 32u);
  EXPECT_EQ(Dword(res, 0), 0u);
  EXPECT_EQ(Dword(res, 4), 32u);
  EXPECT_EQ(Dword(res, 8), 0x0000FFFFu);
  EXPECT_EQ(Dword(res, 12), 0x0000FFFFu);
  // Then "MYTYPE"/"LOWERNAME" with two data bytes, padded to four.
  size_t at = 32;
  EXPECT_EQ(Dword(res, at), 2u);
  // The second number of an entry is its header's size, which varies with the length of the names.
  uint32_t header = Dword(res, at + 4);
  EXPECT_EQ(header % 4, 0u);
  std::u16string type, name;
  size_t p = at + 8;
  // Stops on the zero unit that ends the type; the next loop starts two bytes further on, at the
  // name.
  for (; res[p] | res[p + 1]; p += 2) type.push_back(static_cast<char16_t>(res[p] | (res[p + 1] << 8)));
  for (p += 2; res[p] | res[p + 1]; p += 2) name.push_back(static_cast<char16_t>(res[p] | (res[p + 1] << 8)));
  EXPECT_EQ(type, u"MYTYPE");
  EXPECT_EQ(name, u"LOWERNAME");
  EXPECT_EQ(res[at + header], 1);  // the data follows the header
  at += header + 4;                // two bytes of data, two of padding
  // Three bytes for "abc": a string in raw data gets no terminator.
  EXPECT_EQ(Dword(res, at), 3u);
  // An ordinal is 0xFFFF and then the number, so read as one little-endian value the number, here
  // 10, is in the upper half.
  EXPECT_EQ(Dword(res, at + 8), 0x000AFFFFu);  // RT_RCDATA
  EXPECT_EQ(Dword(res, at + 12), 0x0007FFFFu);
  // With ordinals the header is 32 bytes: 8 for the sizes, 4 each for type and name, 16 for the
  // fixed fields. The three data bytes are padded to four.
  EXPECT_EQ(res.size(), at + 32 + 4);
}

TEST(Dialogs, StylesTheStatementsImply) {
  auto dialogStyle = [](const std::string& text) {
    auto r = CompileText(text);
    // A dialog template begins with its style.
    return Dword(r.at(0).data, 0);
  };
  constexpr uint32_t kPopup = 0x80000000u, kBorder = 0x00800000u, kSysMenu = 0x00080000u, kCaption = 0x00C00000u;
  // Without a STYLE statement the dialog gets these three bits, and CAPTION adds its own.
  EXPECT_EQ(dialogStyle("1 DIALOG 0,0,10,10 BEGIN END"), kPopup | kBorder | kSysMenu);
  EXPECT_EQ(dialogStyle("1 DIALOG 0,0,10,10 CAPTION \"t\" BEGIN END"), kPopup | kBorder | kSysMenu | kCaption);
  // A STYLE statement replaces the default bits, while FONT still adds 0x40.
  EXPECT_EQ(dialogStyle("1 DIALOG 0,0,10,10 STYLE 0x40000000 FONT 8, \"f\" BEGIN END"), 0x40000040u);

  // A control's style: WS_CHILD | WS_VISIBLE and the statement's own, then the
  // given terms in order, NOT taking bits away.
  auto controlStyle = [](const std::string& control) {
    // STYLE 0 without a FONT keeps the font fields out of the template, so the offset below holds
    // for each control.
    auto r = CompileText("1 DIALOG 0,0,10,10 STYLE 0 BEGIN\n" + control + "\nEND");
    const auto& d = r.at(0).data;
    // The fixed part is 18 bytes: style 4, extended style 4, control count 2, four coordinates 8.
    // Three empty 16-bit fields bring it to 24, which is already a multiple of four, and the first
    // control starts there with its style.
    size_t at = 18 + 2 + 2 + 2;  // header, no menu, no class, empty title
    at = (at + 3) & ~size_t{3};
    return Dword(d, at);
  };
  // For example RTEXT is 0x50000000 for child and visible, 0x00020000 for the group bit and 2 for
  // right alignment. NOT also clears implied bits: CTEXT loses its group bit and EDITTEXT its
  // border, 0x00800000.
  struct Case {
    const char* control;
    uint32_t style;
  } cases[] = {
      {"CONTROL \"\", 1, \"Button\", 0x3, 0, 0, 10, 10", 0x50000003u},
      {"CONTROL \"\", 1, \"Button\", 0x3 | NOT 0x10000000, 0, 0, 10, 10", 0x40000003u},
      {"RTEXT \"r\", 1, 0, 0, 10, 10", 0x50020002u},
      {"CTEXT \"c\", 1, 0, 0, 10, 10, NOT 0x00020000", 0x50000001u},
      {"GROUPBOX \"g\", 1, 0, 0, 10, 10", 0x50000007u},
      {"RADIOBUTTON \"r\", 1, 0, 0, 10, 10", 0x50010004u},
      {"AUTORADIOBUTTON \"r\", 1, 0, 0, 10, 10", 0x50010009u},
      {"STATE3 \"s\", 1, 0, 0, 10, 10", 0x50010005u},
      {"AUTO3STATE \"s\", 1, 0, 0, 10, 10", 0x50010006u},
      {"CHECKBOX \"c\", 1, 0, 0, 10, 10", 0x50010002u},
      {"PUSHBOX \"p\", 1, 0, 0, 10, 10", 0x5001000Au},
      {"COMBOBOX 1, 0, 0, 10, 10, 0x3", 0x50010003u},
      {"SCROLLBAR 1, 0, 0, 10, 10, 0x1", 0x50000001u},
      {"EDITTEXT 1, 0, 0, 10, 10, 0x4 | NOT 0x00800000", 0x50010004u},
  };
  for (const auto& c : cases) EXPECT_EQ(controlStyle(c.control), c.style) << c.control;
}

TEST(Errors, SayWhatAndWhere) {
  struct Case {
    const char* script;
    const char* message;  // "line: text"
  } cases[] = {
      {"1 DIALOG 0,0,10,10\nBEGIN\n  FOO 1, 2\nEND", "test.rc:3: error: unknown control 'FOO'"},
      {"STRINGTABLE\nBEGIN\n 1 \"a\"\n 1 \"b\"\nEND", "test.rc:4: error: string 1 is defined twice"},
      {"1 ACCELERATORS\nBEGIN\n \"ab\", 1\nEND", "test.rc:3: error: an accelerator's key is one character"},
      {"1 ACCELERATORS BEGIN \"^C\", 1, VIRTKEY END", "test.rc:1: error: a '^' key cannot be VIRTKEY"},
      {"1 ACCELERATORS BEGIN \"a\", 1, SHIFT END", "test.rc:1: error: SHIFT and CONTROL need VIRTKEY"},
      {"1 MENU\nBEGIN\n MENUITEM \"x\", ID_MISSING\nEND", "test.rc:3: error: undefined symbol 'ID_MISSING'"},
      {"1 RCDATA\nBEGIN \"abc\nEND", "test.rc:2: error: string not terminated on its line"},
      {"1 ICON \"missing.ico\"", "test.rc:1: error: file 'missing.ico' not found"},
      {"1 RCDATA BEGIN 1 END\n1 RCDATA BEGIN 2 END", "is defined twice for one type and language"},
      {"1 RCDATA BEGIN 12ab END", "test.rc:1: error: bad number '12a'"},
      {"1 DIALOG 0, 0, 70000, 10 BEGIN END", "test.rc:1: error: coordinate out of range"},
      {"1 RCDATA BEGIN \"\xC3\x28\" END", "test.rc:1: error: the string is not valid text"},
      {"1 MENU BEGIN MENUITEM \"x\", 1", "menu has no END"},
      {"1 RCDATA BEGIN 1 / 0 END", "division by zero"},
      {"#pragma code_page(932)\n", "code page 932 is not supported"},
  };
  for (const auto& c : cases) {
    try {
      CompileText(c.script);
      // Reached only when the script compiled, which is itself a failure here.
      ADD_FAILURE() << "no error for: " << c.script;
    } catch (const CompileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Scripts, LanguagesAndLineMarkers) {
  // Lines a header contributes are skipped; statements of the script count,
  // and messages name the file the preprocessor says a line came from.
  auto r = CompileText(
      "# 1 \"main.rc\"\n"
      "# 1 \"defs.h\" 1\n"
      "struct NotAStatement { int x; };\n"
      "# 3 \"main.rc\" 2\n"
      "LANGUAGE 7, 1\n"
      "5 RCDATA BEGIN 1 END\n"
      "6 RCDATA LANGUAGE 9, 1 BEGIN 2 END\n");
  ASSERT_EQ(r.size(), 2u);
  // A language is the primary number plus the sublanguage shifted left by ten: 7 + (1 << 10) =
  // 0x0407. The LANGUAGE inside the second resource overrides the script's setting for that
  // resource.
  EXPECT_EQ(r[0].language, 0x0407);
  EXPECT_EQ(r[1].language, 0x0409);
  try {
    CompileText("# 1 \"main.rc\"\n# 1 \"more.rc2\" 1\n\n\nbroken\n");
    ADD_FAILURE();
  } catch (const CompileError& e) {
    EXPECT_NE(std::string(e.what()).find("more.rc2:3:"), std::string::npos) << e.what();
  }
}

// Runs the built program on files in a new directory for each test, so that arguments,
// preprocessing and output are covered as well.
class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/qmv-rc-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
    std::vector<char> buffer(base.begin(), base.end());
    buffer.push_back('\0');
    ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
    m_dir = buffer.data();
  }
  // The temporary stream is closed at the end of the statement, so the file is complete before Run
  // starts the program.
  void Write(const std::string& name, const std::string& text) { std::ofstream(m_dir + "/" + name) << text; }
  // Returns the program's exit code, or -1 when the shell did not exit normally. Standard error
  // goes through a file to be compared.
  int Run(const std::string& script, std::string& messages) {
    std::string command = std::string(QMV_RC_PROGRAM) + " --cpp " + QMV_RC_PREPROCESSOR + " -I " + QMV_SOURCE_ROOT +
                          " --depfile " + m_dir + "/out.d -o " + m_dir + "/out.res " + m_dir + "/" + script + " 2>" +
                          m_dir + "/messages";
    int status = std::system(command.c_str());
    std::ifstream in(m_dir + "/messages");
    messages.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string m_dir;
};

TEST_F(Program, PreprocessesWithTheCodesHeaders) {
  // The struct and the static_assert would be errors as resource statements; the test passes only
  // if they are skipped while the macros still expand.
  Write("ids.h",
        "#pragma once\n#define IDR_TABLE 42\n#define VALUE (WM_USER + 3)\n"
        "#include <cstdint>\nstruct Ignored { std::uint32_t x; };\nstatic_assert(sizeof(int) == 4);\n");
  Write("data.bin", "xyz");
  Write("main.rc",
        "#include \"platform/user/winuser_defs.h\"\n#include \"ids.h\"\n"
        "#ifdef RC_INVOKED\nIDR_TABLE RCDATA BEGIN VALUE END\n#endif\n"
        "7 RCDATA \"data.bin\"\n");
  std::string messages;
  ASSERT_EQ(Run("main.rc", messages), 0) << messages;
  std::ifstream in(m_dir + "/out.res", std::ios::binary);
  std::vector<uint8_t> res((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The empty entry of 32 bytes, then two headers of 32, each with its data padded to four: 104 in
  // all.
  ASSERT_GE(res.size(), 32u + 32 + 4 + 32 + 4);
  // The name is 12 bytes into the header, after the two sizes and the type; 42 is 0x2A.
  EXPECT_EQ(Dword(res, 32 + 12), 0x002AFFFFu);  // named 42
  EXPECT_EQ(res[64], 0x03);                     // WM_USER + 3 = 0x403
  EXPECT_EQ(res[65], 0x04);
  // The first resource's data is at 64 and takes four bytes with padding; the next header takes 32
  // more, so "xyz" starts at 100.
  EXPECT_EQ(res[64 + 4 + 32], 'x');
  // The build's dependencies: the headers and the file the script read.
  std::ifstream dep(m_dir + "/out.d");
  std::string deps((std::istreambuf_iterator<char>(dep)), std::istreambuf_iterator<char>());
  EXPECT_NE(deps.find("ids.h"), std::string::npos) << deps;
  // The preprocessor never sees data.bin as an include, so its name can only come from the rule
  // the program extends.
  EXPECT_NE(deps.find("data.bin"), std::string::npos) << deps;
}

TEST_F(Program, FailsWithTheMessage) {
  Write("bad.rc", "\n\n1 DIALOG 0, 0, 10, 10\nBEGIN\n  NOSUCH\nEND\n");
  std::string messages;
  EXPECT_EQ(Run("bad.rc", messages), 1);
  EXPECT_NE(messages.find("bad.rc:5: error: unknown control 'NOSUCH'"), std::string::npos) << messages;
  EXPECT_NE(access((m_dir + "/out.res").c_str(), F_OK), 0);  // nothing half-written is left
}

}  // namespace
