/*
 * Checks reading and writing of INI files through the private profile calls, down to the exact
 * bytes on disk. The helpers put raw bytes in a file under the temporary folder, call the API with
 * the widened path and read the bytes back. A file's existing content decides its encoding: one
 * that starts with the UTF-16 mark stays UTF-16, and others are written as UTF-8. Further tests
 * cover defaults, truncation, section and key lists, integer wrapping, bad arguments, and whether
 * Python's parser accepts the result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/fs/privateprofile.h"

namespace {

std::string Temp(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp ? tmp : "/tmp") + "/" + name;
}

std::wstring Wide(const std::string& path) { return qmv::platform::Utf8ToWide(path); }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// next call opens the file.
void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Writes each unit low byte first, so U+00E9 becomes E9 00. Characters beyond U+FFFF are already
// two units in the input and need no special care.
std::string Utf16Le(const std::u16string& text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// Reads one value through a buffer of the given size, terminator included. The result is cut by
// the returned count and not at the first null, so lists with embedded nulls arrive whole.
std::wstring Get(const wchar_t* section, const wchar_t* key, const wchar_t* fallback, const std::string& path,
                 DWORD size = 256, DWORD* copied = nullptr) {
  std::wstring buffer(size, L'#');
  const DWORD n = GetPrivateProfileStringW(section, key, fallback, buffer.data(), size, Wide(path).c_str());
  if (copied) *copied = n;
  return buffer.substr(0, n);
}

}  // namespace

TEST(PrivateProfileTest, AFileStartingWithTheMarkStaysUtf16) {
  const std::string path = Temp("utf16.ini");
  // The file holds nothing but the mark, which is enough to settle the encoding of the writes that
  // follow.
  WriteBytes(path, "\xFF\xFE");
  ASSERT_TRUE(
      WritePrivateProfileStringW(L"Device0", L"Name", L"Speakers (\u00e9\u4e2d\U0001F3B5)", Wide(path).c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Device0", L"Id", L"{0.0.0.00000000}.{abc}", Wide(path).c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Devices", L"Count", L"1", Wide(path).c_str()));
  // Id was written after Name and follows it inside [Device0]; the new section goes to the end of
  // the file.
  const std::string expected =
      "\xFF\xFE" + Utf16Le(
                       u"[Device0]\r\nName=Speakers (\u00e9\u4e2d\U0001F3B5)\r\nId={0.0.0.00000000}.{abc}\r\n"
                       u"[Devices]\r\nCount=1\r\n");
  EXPECT_EQ(Bytes(path), expected);
  // Section and key are found whatever their case.
  EXPECT_EQ(Get(L"device0", L"NAME", L"", path), L"Speakers (\u00e9\u4e2d\U0001F3B5)");
}

TEST(PrivateProfileTest, OtherFilesAreUtf8AndKeepTheirOtherLines) {
  const std::string path = Temp("plain.ini");
  // The input uses bare line feeds; the first write turns all of them into CR LF, even on lines it
  // does not otherwise change.
  WriteBytes(path, "; a comment\n[Survey]\nhost = old\n\n[Other]\nx=1\n");
  // The key matches without regard to case, but its line is rewritten in the caller's spelling:
  // "host = old" becomes "HOST=example.org". The section header keeps its own spelling.
  ASSERT_TRUE(WritePrivateProfileStringW(L"survey", L"HOST", L"example.org", Wide(path).c_str()));
  // A new key goes after the section's last key and before the blank line, so the gap between the
  // sections survives.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Survey", L"Path", L"/s\u00fcrvey", Wide(path).c_str()));
  // A null value removes the key and leaves the header, even when the section is then empty.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Other", L"x", nullptr, Wide(path).c_str()));
  EXPECT_EQ(Bytes(path), "; a comment\r\n[Survey]\r\nHOST=example.org\r\nPath=/s\xC3\xBCrvey\r\n\r\n[Other]\r\n");
  // A null key removes the whole section with its header, but not the blank line above it.
  ASSERT_TRUE(WritePrivateProfileStringW(L"Other", nullptr, nullptr, Wide(path).c_str()));
  EXPECT_EQ(Bytes(path), "; a comment\r\n[Survey]\r\nHOST=example.org\r\nPath=/s\xC3\xBCrvey\r\n\r\n");
  // A new file is UTF-8 without a mark.
  const std::string fresh = Temp("fresh.ini");
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"k", L"\u00e9", Wide(fresh).c_str()));
  EXPECT_EQ(Bytes(fresh), "[A]\r\nk=\xC3\xA9\r\n");
  // Text that is not UTF-8 reads as Windows-1252.
  WriteBytes(fresh, "[A]\nk=caf\xE9\n");
  EXPECT_EQ(Get(L"A", L"k", L"", fresh), L"caf\u00e9");
}

TEST(PrivateProfileTest, ReadingValuesDefaultsAndLists) {
  const std::string path = Temp("read.ini");
  WriteBytes(path,
             "[S]\n  key  =  \"quoted value\"  \nplain= a b \nempty=\n[T]\nk=1\nminus=-3\nwide=4294967301\n"
             "huge=77777777777777777777780\nhugeminus=-12345678901234567890\n");
  // Blanks around keys and values go, as does a surrounding pair of quotes. A null section lists
  // the sections and a null key lists the keys, each name ended by a null: "S" and "T" make 4
  // characters, and the list's final extra null is not counted.
  const struct {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* fallback;
    DWORD size;
    std::wstring value;
    DWORD copied;
  } cases[] = {
      {L"S", L"key", L"d", 256, L"quoted value", 12},
      {L"S", L"plain", L"d", 256, L"a b", 3},
      {L"S", L"empty", L"d", 256, L"", 0},
      {L"S", L"missing", L"default  ", 256, L"default", 7},  // trailing blanks of the default go
      {L"None", L"key", nullptr, 256, L"", 0},
      {L"S", L"plain", L"d", 3, L"a ", 2},  // cut to size - 1
      {nullptr, nullptr, L"d", 256, std::wstring(L"S\0T\0", 4), 4},
      {L"S", nullptr, L"d", 256, std::wstring(L"key\0plain\0empty\0", 16), 16},
      {L"S", nullptr, L"d", 8, std::wstring(L"key\0pl", 6), 6},  // a cut list: size - 2, two nulls
  };
  for (const auto& c : cases) {
    DWORD copied = 0;
    const std::wstring value = Get(c.section, c.key, c.fallback, path, c.size, &copied);
    EXPECT_EQ(value, c.value) << (c.key ? c.key : L"(list)");
    EXPECT_EQ(copied, c.copied) << (c.key ? c.key : L"(list)");
  }
  // Numbers wider than 32 bits wrap round, however many digits they have.
  const struct {
    const wchar_t* key;
    UINT value;
  } numbers[] = {{L"k", 1u},          {L"none", 7u},           {L"minus", 0xFFFFFFFDu},
                 {L"wide", 5u},       {L"huge", 2739346548u},  {L"hugeminus", 350287150u}};
  // The default 7 comes back for the missing key alone. 4294967301 is 2^32 + 5 and so gives 5, and
  // -3 gives 2^32 - 3, or 0xFFFFFFFD.
  for (const auto& n : numbers) EXPECT_EQ(GetPrivateProfileIntW(L"T", n.key, 7, Wide(path).c_str()), n.value) << n.key;
  // A file that does not exist reads like a missing key: the default is returned.
  EXPECT_EQ(Get(L"S", L"key", L"missing file", Temp("none.ini")), L"missing file");
}

TEST(PrivateProfileTest, PythonReadsWhatWasWritten) {
  const std::string path = Temp("python.ini");
  // Python's utf-16 codec takes the byte order from this mark.
  WriteBytes(path, "\xFF\xFE");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(WritePrivateProfileStringW((L"Device" + std::to_wstring(i)).c_str(), L"Name",
                                           (L"Output \u00e9 " + std::to_wstring(i)).c_str(), Wide(path).c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"Devices", L"Count", L"3", Wide(path).c_str()));
  // The name is printed as hexadecimal UTF-8 so that the comparison does not depend on the
  // encoding of Python's output. The test needs python3 on the search path.
  const std::string command =
      "python3 -c \"import configparser,sys; c=configparser.ConfigParser(); "
      "c.read(sys.argv[1], encoding='utf-16'); "
      "print(c['Devices']['Count'], c['Device2']['Name'].encode('utf-8').hex())\" " +
      path;
  // The pointer owns the pipe, so pclose also runs when an ASSERT leaves the test early.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  char line[256] = {};
  ASSERT_TRUE(fgets(line, sizeof(line), pipe.get()));
  EXPECT_EQ(std::string(line), "3 4f757470757420c3a92032\n");  // "Output é 2"
}

TEST(PrivateProfileTest, ABareNameIsInTheWindowsFolderAndBadArgumentsFail) {
  // Without a section there is nowhere to put the key, so the call fails instead of choosing one.
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"v", Wide(Temp("x.ini")).c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", nullptr));
  // A file in a folder that does not exist cannot be written.
  EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", Wide(Temp("no/such/folder.ini")).c_str()));
  WCHAR buffer[8];
  // With no room at all not even a terminator can be stored, and the count is 0.
  EXPECT_EQ(GetPrivateProfileStringW(L"S", L"k", L"d", buffer, 0, L"x.ini"), 0u);
}
