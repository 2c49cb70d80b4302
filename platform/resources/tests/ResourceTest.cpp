// Resources compiled from TestResources.rc by the build, loaded back through
// the resource functions and compared field by field with what the script says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/modules/libloaderapi.h"
#include "platform/modules/winver.h"
#include "platform/resources/ResourceImage.h"
#include "platform/resources/ResourceIndex.h"
#include "platform/resources/resourceapi.h"
#include "platform/resources/tests/resource.h"
#include "platform/resources/winres.h"
#include "platform/text/atlstr.h"

namespace {

// Checks resources by reading them back as raw bytes and decoding them in the order the binary
// formats lay them down. Bytes runs find, load, lock and size into one copied vector, which is
// empty when the resource is missing. The template tests then walk that copy with a Reader, while
// the image tests compare it with the source files. String lookups depend on LANG, which belongs
// to the whole process, so a test that changes it has to set it back. The last test works below
// the resource functions, on the stream and its index.
std::vector<BYTE> Bytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  auto* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  return std::vector<BYTE>(data, data + SizeofResource(module, found));
}

// Reads a test input whole, in binary mode so that no byte is translated. A file that cannot be
// opened gives an empty vector.
std::vector<BYTE> FileBytes(const std::string& name) {
  std::ifstream in(std::string(QMV_RESOURCE_TEST_DATA) + "/" + name, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a binary template the way the loaders of menus and dialogs do.
class Reader {
 public:
  // Keeps a reference, not a copy, so the vector must outlive the Reader.
  explicit Reader(const std::vector<BYTE>& data) : m_data(data) {}
  // Takes the low byte first, as the formats are little-endian: bytes 0x34, 0x12 give 0x1234.
  // Assembling the value from bytes also avoids any alignment requirement on the data.
  WORD Word() {
    EXPECT_LE(m_at + 2, m_data.size());
    WORD v = static_cast<WORD>(m_data[m_at] | (m_data[m_at + 1] << 8));
    m_at += 2;
    return v;
  }
  DWORD Dword() {
    // The low word is read in a statement of its own because C++ does not fix the order in which
    // the operands of | are evaluated; both reads in one expression could swap the halves.
    DWORD low = Word();
    return low | (static_cast<DWORD>(Word()) << 16);
  }
  short Short() { return static_cast<short>(Word()); }
  // Collects UTF-16 units up to a zero word and consumes that word too, so the cursor ends on the
  // next field. An absent text is a single zero word and gives "".
  std::u16string Text() {
    std::u16string s;
    while (WORD c = Word()) s.push_back(static_cast<char16_t>(c));
    return s;
  }
  // An ordinal as "#n", a string as itself, nothing as "".
  std::u16string IdOrText() {
    // The word 0xFFFF announces an ordinal in the word after it: 0xFFFF, 130 becomes "#130". Peek
    // leaves the cursor in place, so for a string Text still sees the first character.
    if (Peek() == 0xFFFF) {
      Word();
      std::string n = "#" + std::to_string(Word());
      return std::u16string(n.begin(), n.end());
    }
    return Text();
  }
  WORD Peek() const { return static_cast<WORD>(m_data[m_at] | (m_data[m_at + 1] << 8)); }
  // Rounds the cursor up to a multiple of 4 counted from the start of the template: 34 becomes 36,
  // and 36 stays 36.
  void Align() { m_at = (m_at + 3) & ~size_t{3}; }
  size_t At() const { return m_at; }
  // Compares with >= because Align may move the cursor up to three bytes beyond data whose size is
  // not a multiple of 4.
  bool AtEnd() const { return m_at >= m_data.size(); }

 private:
  const std::vector<BYTE>& m_data;
  size_t m_at = 0;
};

// Builds the text from the returned length, so a string that is not found, with length 0, gives
// L"" without looking at the buffer.
std::wstring Load(HMODULE module, UINT id) {
  WCHAR buffer[128];
  int n = LoadStringW(module, id, buffer, 128);
  return std::wstring(buffer, static_cast<size_t>(n));
}

TEST(StringTables, LoadInTheUsersLanguageWithFallbacks) {
  setenv("LANG", "en_US.UTF-8", 1);
  EXPECT_EQ(Load(nullptr, IDS_HELLO), L"Hello");
  EXPECT_EQ(Load(nullptr, IDS_UMLAUTS), L"Größe\tüber \"quoted\" AA");
  EXPECT_EQ(Load(nullptr, IDS_SECOND_BLOCK), L"Second block");
  // A hole in a block is no string; a block only German has is still found.
  SetLastError(0);
  EXPECT_EQ(Load(nullptr, IDS_EMPTY_NEIGHBOUR), L"");
  EXPECT_EQ(Load(nullptr, IDS_GERMAN_ONLY), L"Nur deutsch");
  EXPECT_EQ(Load(nullptr, 4000), L"");

  // The language changes while the program runs, so the lookups below pass only if the user's
  // language is determined again after the change and not kept from the first call.
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(Load(nullptr, IDS_HELLO), L"Hallo");
  EXPECT_EQ(Load(nullptr, IDS_SECOND_BLOCK), L"Second block");  // German has no such block
  // Later tests expect the English "Hello", so the language must not stay German.
  setenv("LANG", "en_US.UTF-8", 1);
}

TEST(StringTables, BufferRules) {
  WCHAR small[4];
  // The buffer size counts the terminator: 4 characters leave room for 3 of "Hello", and the
  // result is the number copied, not the full length.
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, small, 4), 3);
  EXPECT_STREQ(small, L"Hel");
  LPCWSTR direct = nullptr;
  // With size 0 the buffer argument is really the address of a pointer, hence the cast. The 22
  // counts UTF-16 units, with the tab and both quotes as one each.
  EXPECT_EQ(LoadStringW(nullptr, IDS_UMLAUTS, reinterpret_cast<LPWSTR>(&direct), 0), 22);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(std::wstring(direct, 22), L"Größe\tüber \"quoted\" AA");
  // The pointer stays valid: a second call hands out the same text.
  LPCWSTR again = nullptr;
  LoadStringW(nullptr, IDS_UMLAUTS, reinterpret_cast<LPWSTR>(&again), 0);
  // Compares addresses, not text: a table converted afresh for each call would fail here even with
  // equal strings.
  EXPECT_EQ(again, direct);
  // A null buffer with a nonzero size has nowhere to put text, and the call reports 0.
  EXPECT_EQ(LoadStringW(nullptr, IDS_HELLO, nullptr, 10), 0);
}

TEST(StringTables, CStringLoadsTheProgramsStrings) {
  CString text;
  ASSERT_TRUE(text.LoadString(IDS_UMLAUTS));
  EXPECT_EQ(text, L"Größe\tüber \"quoted\" AA");
  EXPECT_TRUE(text.LoadString(nullptr, IDS_HELLO));
  EXPECT_EQ(text, L"Hello");
  EXPECT_FALSE(text.LoadString(IDS_HELLO + 1000));
}

TEST(FindResource, LanguagesTypesAndNames) {
  // FindResourceExW takes the type before the name, the reverse of FindResourceW. For strings the
  // name is the block number, id / 16 + 1, so block 1 holds ids 0 to 15.
  HRSRC german = FindResourceExW(nullptr, RT_STRING, MAKEINTRESOURCEW(1), MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN));
  ASSERT_NE(german, nullptr);
  auto* data = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, german)));
  // Entry 1 of the block: length 5, then "Hallo" in UTF-16.
  EXPECT_EQ(data[0] | (data[1] << 8), 0);  // string 0 is absent
  // Each string is a length word followed by that many UTF-16 units, without a terminator. Absent
  // string 0 takes just its zero length in bytes 0 and 1, so the length of string 1 is at byte 2
  // and its text starts at byte 4.
  EXPECT_EQ(data[2] | (data[3] << 8), 5);
  EXPECT_EQ(data[4], 'H');
  EXPECT_EQ(data[5], 0);

  struct Case {
    LPCWSTR type;
    LPCWSTR name;
    WORD language;
    DWORD error;
  } cases[] = {
      {RT_STRING, MAKEINTRESOURCEW(1), MAKELANGID(LANG_FRENCH, SUBLANG_FRENCH), ERROR_RESOURCE_LANG_NOT_FOUND},
      {RT_FONT, MAKEINTRESOURCEW(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {RT_MENU, MAKEINTRESOURCEW(999), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {L"NO_SUCH_TYPE", L"X", 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  // The type is judged before the name: the last case has neither, and the type error is expected.
  // French is asked for explicitly, so the fallback to other languages does not apply.
  for (const auto& c : cases) {
    // Clears the code so that one left by an earlier call cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(FindResourceExW(nullptr, c.type, c.name, c.language), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Names and types as strings compare without regard to case; "#303" is 303.
  EXPECT_EQ(Bytes(nullptr, L"png", MAKEINTRESOURCEW(IDR_LOGO)), FileBytes("logo.png"));
  EXPECT_EQ(Bytes(nullptr, L"PNG", L"#303"), FileBytes("logo.png"));
  EXPECT_EQ(Bytes(nullptr, L"svg", L"namedLogo"), FileBytes("logo.png"));
}

TEST(Menus, ClassicTemplate) {
  auto data = Bytes(nullptr, RT_MENU, MAKEINTRESOURCEW(IDR_MAIN_MENU));
  ASSERT_FALSE(data.empty());
  Reader r(data);
  EXPECT_EQ(r.Word(), 0);  // version
  EXPECT_EQ(r.Word(), 0);  // header size
  // An item is flags, id, text, but a popup has no id word: its text follows the flags directly
  // and its children come next. MF_END marks the last item of a level, so here "E&xit" closes the
  // File menu and "&Help" closes the menu bar.
  EXPECT_EQ(r.Word(), MF_POPUP);
  EXPECT_EQ(r.Text(), u"&File");
  EXPECT_EQ(r.Word(), 0);
  EXPECT_EQ(r.Word(), ID_FILE_OPEN);
  EXPECT_EQ(r.Text(), u"&Open...\tCtrl+O");
  EXPECT_EQ(r.Word(), 0);  // the separator: no flags, no id, no text
  EXPECT_EQ(r.Word(), 0);
  EXPECT_EQ(r.Text(), u"");
  EXPECT_EQ(r.Word(), MF_GRAYED | MF_END);
  EXPECT_EQ(r.Word(), ID_FILE_EXIT);
  EXPECT_EQ(r.Text(), u"E&xit");
  EXPECT_EQ(r.Word(), MF_CHECKED | MF_MENUBARBREAK);
  EXPECT_EQ(r.Word(), ID_VIEW_BIG);
  EXPECT_EQ(r.Text(), u"&Big");
  EXPECT_EQ(r.Word(), MF_POPUP | MF_HELP | MF_END);
  EXPECT_EQ(r.Text(), u"&Help");
  EXPECT_EQ(r.Word(), MF_END);
  EXPECT_EQ(r.Word(), ID_HELP_ABOUT);
  EXPECT_EQ(r.Text(), u"&About");
  // Proves that the reported size ends exactly with the last item, with no padding counted in.
  EXPECT_TRUE(r.AtEnd());
}

TEST(Menus, ExtendedTemplate) {
  auto data = Bytes(nullptr, RT_MENU, MAKEINTRESOURCEW(IDR_EX_MENU));
  ASSERT_FALSE(data.empty());
  Reader r(data);
  EXPECT_EQ(r.Word(), 1);
  // This offset counts from the end of its own field: 4 skips the help id read next, so the first
  // item starts at byte 8.
  EXPECT_EQ(r.Word(), 4);
  EXPECT_EQ(r.Dword(), 0u);
  struct Item {
    DWORD type, state, id;
    WORD flags;
    std::u16string text;
    DWORD helpId;
  } expected[] = {
      {MFT_STRING, MFS_ENABLED, 500, 0x81, u"&View", 77},
      {MFT_RADIOCHECK, MFS_CHECKED, ID_VIEW_BIG, 0, u"&Big", 0},
      {MFT_SEPARATOR, 0, 0, 0, u"", 0},
      {MFT_SEPARATOR, 0, 0, 0, u"", 0},
      {MFT_STRING, MFS_DEFAULT, ID_FILE_OPEN, 0x80, u"&Default", 0},
  };
  for (const auto& e : expected) {
    // Items start on 4-byte boundaries. "&View" starts at 8, its fixed fields end at 22 and its
    // text at 34; aligning gives 36, and the help id brings the next item to 40.
    ASSERT_EQ(r.At() % 4, 0u);
    EXPECT_EQ(r.Dword(), e.type);
    EXPECT_EQ(r.Dword(), e.state);
    EXPECT_EQ(r.Dword(), e.id);
    EXPECT_EQ(r.Word(), e.flags);
    EXPECT_EQ(r.Text(), e.text);
    r.Align();
    // Bit 0 of the flags marks a popup, which alone has a help id after its aligned text. Of the
    // expected items that is 0x81; 0x80 on "&Default" has the bit clear.
    if (e.flags & 1) {
      EXPECT_EQ(r.Dword(), e.helpId);
    }
  }
  EXPECT_TRUE(r.AtEnd());
}

TEST(Accelerators, Table) {
  auto data = Bytes(nullptr, RT_ACCELERATOR, MAKEINTRESOURCEW(IDR_ACCEL));
  // Four entries of 8 bytes: flags, key and command, then a padding word that the loop expects to
  // be 0.
  ASSERT_EQ(data.size(), 4u * 8);
  Reader r(data);
  // Without FVIRTKEY the key is a character code: a control character is its letter minus 0x40, so
  // Q is 0x51 - 0x40 = 0x11, and 'x' keeps its lower case. The last row alone carries 0x80, which
  // ends the table.
  const WORD expected[4][3] = {
      {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
      {0, 'Q' - 0x40, ID_FILE_EXIT},
      {FALT, 'x', ID_FILE_EXIT},
      {FVIRTKEY | FSHIFT | FNOINVERT | 0x80, 0x70, ID_HELP_ABOUT},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(r.Word(), e[0]);
    EXPECT_EQ(r.Word(), e[1]);
    EXPECT_EQ(r.Word(), e[2]);
    EXPECT_EQ(r.Word(), 0);
  }
}

// One expected control for both dialog formats. The id is a DWORD because the extended format
// stores 32 bits and the classic one 16, so a label without an id of its own is 0xFFFF in one and
// 0xFFFFFFFF in the other.
struct ExpectedItem {
  DWORD style, exStyle, helpId;
  short x, y, cx, cy;
  DWORD id;
  std::u16string cls, text;
};

TEST(Dialogs, ClassicTemplate) {
  auto data = Bytes(nullptr, RT_DIALOG, MAKEINTRESOURCEW(IDD_CLASSIC));
  ASSERT_FALSE(data.empty());
  Reader r(data);
  EXPECT_EQ(r.Dword(), static_cast<DWORD>(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT));
  EXPECT_EQ(r.Dword(), 0u);
  EXPECT_EQ(r.Word(), 5);
  EXPECT_EQ(r.Short(), 10);
  EXPECT_EQ(r.Short(), 20);
  EXPECT_EQ(r.Short(), 180);
  EXPECT_EQ(r.Short(), 90);
  EXPECT_EQ(r.IdOrText(), u"");  // menu
  EXPECT_EQ(r.IdOrText(), u"");  // class
  EXPECT_EQ(r.Text(), u"Classic");
  // Point size and typeface are present because the style contains DS_SETFONT; without that bit
  // the items would follow the title. The classic format has no weight or italic fields.
  EXPECT_EQ(r.Word(), 8);
  EXPECT_EQ(r.Text(), u"MS Shell Dlg");
  const DWORD base = WS_CHILD | WS_VISIBLE;
  const ExpectedItem items[] = {
      {base | SS_LEFT | WS_GROUP, 0, 0, 7, 9, 30, 8, 0xFFFF, u"#130", u"&Name:"},
      {base | ES_LEFT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, 0, 40, 7, 100, 14, IDC_NAME, u"#129", u""},
      {base | BS_AUTOCHECKBOX | WS_GROUP, 0, 0, 7, 30, 60, 10, IDC_OPTION, u"#128", u"&Option"},
      {base | BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0, 70, 70, 50, 14, IDOK, u"#128", u"OK"},
      {base | BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED, 0, 0, 124, 70, 50, 14, IDCANCEL, u"#128", u"Cancel"},
  };
  for (const auto& e : items) {
    // Aligning before each item, not after it, matches the layout: the header's text may end off a
    // boundary, and no padding is expected after the last item.
    r.Align();
    EXPECT_EQ(r.Dword(), e.style) << std::string(e.text.begin(), e.text.end());
    EXPECT_EQ(r.Dword(), e.exStyle);
    EXPECT_EQ(r.Short(), e.x);
    EXPECT_EQ(r.Short(), e.y);
    EXPECT_EQ(r.Short(), e.cx);
    EXPECT_EQ(r.Short(), e.cy);
    EXPECT_EQ(r.Word(), e.id);
    EXPECT_EQ(r.IdOrText(), e.cls);
    EXPECT_EQ(r.IdOrText(), e.text);
    EXPECT_EQ(r.Word(), 0);  // no creation data
  }
  EXPECT_TRUE(r.AtEnd());
}

TEST(Dialogs, ExtendedTemplate) {
  auto data = Bytes(nullptr, RT_DIALOG, MAKEINTRESOURCEW(IDD_EXTENDED));
  ASSERT_FALSE(data.empty());
  Reader r(data);
  EXPECT_EQ(r.Word(), 1);
  // A classic template begins with its style, so 0xFFFF in the second word is what tells an
  // extended template apart.
  EXPECT_EQ(r.Word(), 0xFFFF);
  EXPECT_EQ(r.Dword(), 4711u);
  EXPECT_EQ(r.Dword(), static_cast<DWORD>(WS_EX_TOOLWINDOW));
  EXPECT_EQ(r.Dword(), static_cast<DWORD>(DS_SHELLFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION));
  EXPECT_EQ(r.Word(), 5);
  EXPECT_EQ(r.Short(), 0);
  EXPECT_EQ(r.Short(), 0);
  EXPECT_EQ(r.Short(), 200);
  EXPECT_EQ(r.Short(), 100);
  EXPECT_EQ(r.IdOrText(), u"#128");
  EXPECT_EQ(r.IdOrText(), u"");
  EXPECT_EQ(r.Text(), u"Extended – ünïcode");
  // DS_SHELLFONT includes DS_SETFONT, so font fields follow here as well, with weight, italic and
  // character set added between size and typeface.
  EXPECT_EQ(r.Word(), 9);
  EXPECT_EQ(r.Word(), 400);
  EXPECT_EQ(r.Word(), 0x0101);  // italic 1, character set 1
  EXPECT_EQ(r.Text(), u"Segoe UI");
  const DWORD base = WS_CHILD | WS_VISIBLE;
  const ExpectedItem items[] = {
      {base | 0x0001 | WS_BORDER, WS_EX_CLIENTEDGE, 33, 7, 7, 186, 60, IDC_LIST, u"SysListView32", u""},
      {base | BS_AUTOCHECKBOX | WS_TABSTOP, 0, 0, 7, 70, 80, 10, IDC_OPTION, u"#128", u"Check"},
      {base | SS_ICON, 0, 0, 100, 70, 0, 0, 0xFFFFFFFF, u"#130", u"#300"},
      {base | LBS_SORT | LBS_NOTIFY | WS_BORDER, 0, 0, 7, 82, 40, 14, 1004, u"#131", u""},
      {base | SS_LEFT, 0, 0, 50, 82, 40, 10, 1005, u"#130", u"Data"},
  };
  for (const auto& e : items) {
    r.Align();
    // The extended item puts the help id first and the extended style before the style, the
    // reverse of the classic order.
    EXPECT_EQ(r.Dword(), e.helpId);
    EXPECT_EQ(r.Dword(), e.exStyle);
    EXPECT_EQ(r.Dword(), e.style);
    EXPECT_EQ(r.Short(), e.x);
    EXPECT_EQ(r.Short(), e.y);
    EXPECT_EQ(r.Short(), e.cx);
    EXPECT_EQ(r.Short(), e.cy);
    EXPECT_EQ(r.Dword(), e.id);
    EXPECT_EQ(r.IdOrText(), e.cls);
    EXPECT_EQ(r.IdOrText(), e.text);
    // The length of the creation data in bytes. Control 1005 has 6: the word 0x1234, then 'a',
    // 'b', 'c' and a zero byte, read as three words.
    WORD extra = r.Word();
    if (e.id == 1005) {
      ASSERT_EQ(extra, 6);
      EXPECT_EQ(r.Word(), 0x1234);
      EXPECT_EQ(r.Word(), 'a' | ('b' << 8));
      EXPECT_EQ(r.Word(), 'c');
    } else {
      EXPECT_EQ(extra, 0);
    }
  }
  EXPECT_TRUE(r.AtEnd());
}

TEST(IconsAndCursors, GroupsNameTheirImages) {
  auto ico = FileBytes("test.ico");
  auto group = Bytes(nullptr, RT_GROUP_ICON, MAKEINTRESOURCEW(IDI_APP));
  // The group has a 6-byte header and 14 bytes per image. An .ico directory entry takes 16,
  // because it ends in a 4-byte file offset where the group has a 2-byte resource id.
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  Reader r(group);
  EXPECT_EQ(r.Word(), 0);
  EXPECT_EQ(r.Word(), 1);
  EXPECT_EQ(r.Word(), 2);
  for (int i = 0; i < 2; ++i) {
    // Start of entry i in the .ico file: 6, then 22. The image's byte count is at +8 and its file
    // offset at +12.
    size_t e = 6 + 16 * i;
    DWORD bytes = ico[e + 8] | (ico[e + 9] << 8) | (ico[e + 10] << 16) | (ico[e + 11] << 24);
    DWORD offset = ico[e + 12] | (ico[e + 13] << 8) | (ico[e + 14] << 16) | (ico[e + 15] << 24);
    WORD wh = r.Word();
    EXPECT_EQ(wh, ico[e] | (ico[e + 1] << 8));  // width and height bytes
    r.Word();                                   // colours, reserved
    EXPECT_EQ(r.Word(), 1);                     // planes
    EXPECT_EQ(r.Word(), 32);                    // bits
    EXPECT_EQ(r.Dword(), bytes);
    WORD id = r.Word();
    std::vector<BYTE> image(ico.begin() + offset, ico.begin() + offset + bytes);
    // The image's id is taken from the group and not expected to be a fixed number; what counts is
    // that it leads to the same bytes as in the file.
    EXPECT_EQ(Bytes(nullptr, RT_ICON, MAKEINTRESOURCEW(id)), image);
  }

  auto cur = FileBytes("test.cur");
  auto cursorGroup = Bytes(nullptr, RT_GROUP_CURSOR, MAKEINTRESOURCEW(IDC_POINTER));
  ASSERT_EQ(cursorGroup.size(), 6u + 14);
  Reader c(cursorGroup);
  EXPECT_EQ(c.Word(), 0);
  EXPECT_EQ(c.Word(), 2);
  EXPECT_EQ(c.Word(), 1);
  // Cursor groups store width and height as whole words, where icon groups use a byte for each.
  EXPECT_EQ(c.Word(), 32);
  EXPECT_EQ(c.Word(), 64);  // the image's two halves
  EXPECT_EQ(c.Word(), 1);
  EXPECT_EQ(c.Word(), 32);
  DWORD size = c.Dword();
  WORD id = c.Word();
  auto image = Bytes(nullptr, RT_CURSOR, MAKEINTRESOURCEW(id));
  // The size in the group includes the 4 bytes of hot spot that precede the image in the resource.
  ASSERT_EQ(image.size(), size);
  EXPECT_EQ(image[0] | (image[1] << 8), 5);  // hot spot
  EXPECT_EQ(image[2] | (image[3] << 8), 9);
  // Skips the hot spot on the left and, on the right, the file's 6-byte header and single 16-byte
  // entry, 22 bytes in total.
  EXPECT_TRUE(std::equal(image.begin() + 4, image.end(), cur.begin() + 22));
}

TEST(Data, BitmapsFilesAndDataBlocks) {
  auto bmp = FileBytes("test.bmp");
  // A bitmap resource leaves out the 14-byte file header and starts with the information header.
  EXPECT_EQ(Bytes(nullptr, RT_BITMAP, MAKEINTRESOURCEW(IDB_SMALL)), std::vector<BYTE>(bmp.begin() + 14, bmp.end()));
  // Values are packed without alignment or terminators: 'x' starts at the odd offset 9, and the
  // block is 15 bytes long.
  const std::vector<BYTE> data = {1, 0, 2, 0, 0, 0, 'a', 'b', 'c', 'x', 0, 'y', 0, 0xFF, 0xFF};
  EXPECT_EQ(Bytes(nullptr, RT_RCDATA, MAKEINTRESOURCEW(IDR_DATA)), data);
}

TEST(Enumeration, TypesNamesAndLanguages) {
  std::vector<std::wstring> types;
  EnumResourceTypesW(
      nullptr,
      [](HMODULE, LPWSTR type, LONG_PTR param) -> BOOL {
        auto& out = *reinterpret_cast<std::vector<std::wstring>*>(param);
        // An ordinal arrives as a small number in the pointer, so it must be recognised before the
        // value is treated as a string; reading through it would crash.
        out.push_back(IS_INTRESOURCE(type) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(type)) : type);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&types));
  // Looks for these types among the results and does not compare the whole list, so further types
  // in the program do no harm.
  for (const wchar_t* t : {L"#6", L"#4", L"#9", L"#5", L"#14", L"#3", L"#12", L"#2", L"#10", L"#16", L"PNG", L"SVG"})
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t;

  std::vector<std::wstring> names;
  // The lambda captures nothing, as it must convert to a plain function pointer; the vector
  // travels through the LONG_PTR argument. Returning TRUE keeps the enumeration going.
  auto collect = [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
    auto& out = *reinterpret_cast<std::vector<std::wstring>*>(param);
    out.push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
    return TRUE;
  };
  ASSERT_TRUE(EnumResourceNamesW(nullptr, RT_MENU, collect, reinterpret_cast<LONG_PTR>(&names)));
  EXPECT_EQ(names, (std::vector<std::wstring>{L"#128", L"#129"}));
  names.clear();
  ASSERT_TRUE(EnumResourceNamesW(nullptr, L"Svg", collect, reinterpret_cast<LONG_PTR>(&names)));
  // The name comes back in upper case, the form in which keys are held, whatever case the caller
  // uses for the type.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"NAMEDLOGO"}));

  std::vector<WORD> languages;
  ASSERT_TRUE(EnumResourceLanguagesW(
      nullptr, RT_STRING, MAKEINTRESOURCEW(1),
      [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) -> BOOL {
        reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&languages)));
  // Sorted first so that the order of languages does not matter. A language id is the sublanguage
  // shifted left by 10 plus the primary language: German is 0x400 + 7 = 0x0407.
  std::sort(languages.begin(), languages.end());
  EXPECT_EQ(languages, (std::vector<WORD>{0x0407, 0x0409}));
}

TEST(VersionInfo, TheProgramsRecordIsItsVersionResource) {
  WCHAR path[4096];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, 4096), 0u);
  DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
  // Each DWORD packs two version parts, the higher one in the upper word, so MS and LS together
  // read 1.2.3.4.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(fixed->dwFileFlags, VS_FF_PRERELEASE);
  EXPECT_EQ(fixed->dwFileType, VFT_APP);
  LPWSTR text = nullptr;
  // The returned pointers lead into block, which must stay alive while they are used. The key
  // 040904b0 joins language 0x0409 and code page 0x04b0, or 1200, the same pair the Translation
  // value gives below.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\CompanyName", reinterpret_cast<LPVOID*>(&text),
                             &length));
  EXPECT_STREQ(text, L"QMV Test Café");
  WORD* translation = nullptr;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation), &length));
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1200);
}

TEST(LanguageModules, ResourcesOfAModuleLoadedAsData) {
  std::wstring path;
  // Widens the path one char at a time, which is right for ASCII paths.
  for (const char* p = QMV_LANGUAGE_MODULE; *p; ++p) path.push_back(static_cast<wchar_t>(*p));
  for (DWORD flags : {DWORD{LOAD_LIBRARY_AS_DATAFILE}, DWORD{LOAD_LIBRARY_AS_IMAGE_RESOURCE}, DWORD{0}}) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, flags);
    ASSERT_NE(module, nullptr) << flags;
    EXPECT_EQ(Load(module, IDS_HELLO), L"Hallo aus dem Sprachmodul") << flags;
    // The module has its own resources only.
    SetLastError(0);
    // The program itself has this menu, so finding it here would mean that the lookup had strayed
    // from the module to the program.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(IDR_MAIN_MENU), RT_MENU), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    ASSERT_TRUE(FreeLibrary(module));
    // Once a module loaded as data is freed, its handle must no longer name anything. The ordinary
    // load, with flags 0, is not held to this.
    if (flags) {
      SetLastError(0);
      EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
  }
}

// An index over any prefix or corruption of a stream never reaches outside it.
TEST(Robustness, DamagedStreamsStayInside) {
  std::string posix = QMV_LANGUAGE_MODULE;
  std::ifstream in(posix, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t streamSize = 0;
  const BYTE* stream = qmv::platform::FindResourceStream(file.data(), file.size(), &streamSize);
  ASSERT_NE(stream, nullptr);
  std::vector<BYTE> original(stream, stream + streamSize);
  qmv::platform::resources::Index full;
  qmv::platform::resources::BuildIndex(original.data(), original.size(), full);
  ASSERT_EQ(full.entries.size(), 1u);
  // Entries point into the indexed bytes and do not copy them, so the vector has to live as long
  // as its index. Data may end exactly at the end of the vector, and an index without entries
  // passes.
  auto inside = [](const qmv::platform::resources::Index& index, const std::vector<BYTE>& bytes) {
    for (const auto& e : index.entries)
      if (e.data < bytes.data() || e.data + e.size > bytes.data() + bytes.size()) return false;
    return true;
  };
  // Covers each shorter length, starting with the empty stream, and uses an exact-size copy so
  // that the prefix has its own end.
  for (size_t cut = 0; cut < original.size(); ++cut) {
    std::vector<BYTE> prefix(original.begin(), original.begin() + cut);
    qmv::platform::resources::Index index;
    qmv::platform::resources::BuildIndex(prefix.data(), prefix.size(), index);
    EXPECT_TRUE(inside(index, prefix)) << cut;
  }
  for (size_t at = 0; at < original.size(); ++at) {
    // Zero and large values make a size or length field that contains the byte too small or far
    // too big. Only the bounds are checked, since a changed data byte may leave the entry intact.
    for (BYTE value : {BYTE{0x00}, BYTE{0xFF}, BYTE{0x7F}}) {
      std::vector<BYTE> damaged = original;
      damaged[at] = value;
      qmv::platform::resources::Index index;
      qmv::platform::resources::BuildIndex(damaged.data(), damaged.size(), index);
      EXPECT_TRUE(inside(index, damaged)) << at;
    }
  }
  // A file that is no ELF image, or one cut inside its headers, has no stream.
  EXPECT_EQ(qmv::platform::FindResourceStream(file.data(), 64, &streamSize), nullptr);
  std::vector<BYTE> junk(4096, 0x41);
  EXPECT_EQ(qmv::platform::FindResourceStream(junk.data(), junk.size(), &streamSize), nullptr);
}

}  // namespace
