// Source choice by protocol, extension and check bytes, from registry entries
// written by the test.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/graph/SourceChoice.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

using qmv::platform::FindSourceFilter;
using qmv::platform::MatchesCheckBytes;
using qmv::platform::SourceFilterChoice;

namespace {

// Each source has its own CLSID, so the one returned tells which registry rule made the choice.
const GUID kExtensionSource = {0x1A2B3C4D, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
const GUID kCheckSource = {0x1A2B3C4D, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 2}};
const GUID kProtocolSource = {0x1A2B3C4D, 0x0003, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 3}};
const GUID kProtocolExtSource = {0x1A2B3C4D, 0x0004, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 4}};
const GUID kMajor = {0x1A2B3C4D, 0x0010, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x10}};
const GUID kSub = {0x1A2B3C4D, 0x0011, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x11}};

std::wstring Text(const GUID& guid) {
  wchar_t text[40];
  // A GUID in braces takes 38 characters and a terminator, so 40 are enough.
  StringFromGUID2(guid, text, 40);
  return text;
}

void SetString(const std::wstring& key, LPCWSTR name, const std::wstring& value) {
  // The size is in bytes and includes the terminator. A failed ASSERT leaves only this helper;
  // SetUp goes on with its next call, though the test is marked as failed.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

std::wstring WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) {
  auto path = qmv::testing::MakeTestDir("sources") / name;
  // The temporary stream closes at the end of this statement, so the bytes are on disk before the
  // path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return qmv::platform::Utf8ToWide(path.string());
}

class SourceChoiceTest : public ::testing::Test {
 protected:
  // Builds one entry for each route to a source: by extension, by content, by protocol, and by
  // extension within a protocol. The extension and content entries share one media type, so in the
  // results only the CLSID tells them apart.
  void SetUp() override {
    SetString(L"Media Type\\Extensions\\.tone", L"Source Filter", Text(kExtensionSource));
    SetString(L"Media Type\\Extensions\\.tone", L"Media Type", Text(kMajor));
    SetString(L"Media Type\\Extensions\\.tone", L"Subtype", Text(kSub));
    std::wstring check = L"Media Type\\" + Text(kMajor) + L"\\" + Text(kSub);
    SetString(check, L"Source Filter", Text(kCheckSource));
    SetString(check, L"0", L"0,4,,544F4E45");  // "TONE" at the start
    SetString(L"tonecast", L"Source Filter", Text(kProtocolSource));
    SetString(L"tonecast\\Extensions", L".live", Text(kProtocolExtSource));
  }
};

// Files a and c hold RIFF bytes, so only their extension can select kExtensionSource; b has an
// unregistered extension, so only its TONE bytes can select kCheckSource. File d matches neither
// and falls back to the plain file reader with a stream type. The URL rows expect null types.
TEST_F(SourceChoiceTest, ChoosesAsWindowsDoes) {
  std::vector<unsigned char> tone = {'T', 'O', 'N', 'E', 1, 2, 3, 4};
  std::vector<unsigned char> other = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  struct Case {
    std::wstring name;
    CLSID clsid;
    GUID major;
    GUID sub;
  } cases[] = {
      {WriteFile("a.tone", other), kExtensionSource, kMajor, kSub},  // extension wins over content
      {WriteFile("b.bin", tone), kCheckSource, kMajor, kSub},        // check bytes
      {WriteFile("c.TONE", other), kExtensionSource, kMajor, kSub},  // extension case does not matter
      {WriteFile("d.bin", other), CLSID_AsyncReader, MEDIATYPE_Stream, GUID_NULL},
      {L"tonecast://host/stream", kProtocolSource, GUID_NULL, GUID_NULL},
      {L"tonecast://host/stream.live", kProtocolExtSource, GUID_NULL, GUID_NULL},
      {L"http://host/a.tone", CLSID_URLReader, GUID_NULL, GUID_NULL},  // no key for the protocol
  };
  for (const auto& c : cases) {
    SourceFilterChoice choice;
    // Choice is meaningful only on success, so a failure stops the test here, while the
    // comparisons below report every mismatch of a row.
    ASSERT_EQ(S_OK, FindSourceFilter(c.name.c_str(), &choice)) << qmv::platform::WideToUtf8(c.name);
    EXPECT_EQ(c.clsid, choice.clsid) << qmv::platform::WideToUtf8(c.name);
    EXPECT_EQ(c.major, choice.majortype) << qmv::platform::WideToUtf8(c.name);
    EXPECT_EQ(c.sub, choice.subtype) << qmv::platform::WideToUtf8(c.name);
  }
}

TEST_F(SourceChoiceTest, MissingLocalFileIsNotFound) {
  SourceFilterChoice choice;
  auto missing = qmv::testing::MakeTestDir("sources") / "missing.tone";
  // The .tone extension is registered, yet a file that does not exist must not yield its source.
  EXPECT_EQ(VFW_E_NOT_FOUND, FindSourceFilter(qmv::platform::Utf8ToWide(missing.string()).c_str(), &choice));
  EXPECT_EQ(E_POINTER, FindSourceFilter(nullptr, &choice));
}

// A group is offset, length, mask and value. The file has 10 bytes, so offset -4 means 6, where
// WAVE starts. With mask 0F the byte 10 becomes 00 and matches. At offset 8 only 56 45 remain, so
// the value 56450000 shows that missing bytes must not pass as zeros.
TEST(CheckBytesTest, MatchesGroupsMasksAndOffsets) {
  std::wstring path = WriteFile("check.bin", {'R', 'I', 'F', 'F', 0x10, 0x20, 'W', 'A', 'V', 'E'});
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  struct Case {
    const wchar_t* text;
    bool matches;
  } cases[] = {
      {L"0,4,,52494646", true},
      {L"0, 4, , 52494646", true},              // blanks around fields
      {L"0,4,,5249464", false},                 // odd digit count
      {L"0,4,,52494646,1", false},              // a trailing part
      {L"0,4,,52494646,6,4,,57415645", true},   // two groups, both match
      {L"0,4,,52494646,6,4,,57415600", false},  // the second does not
      {L"-4,4,,57415645", true},                // from the end
      {L"4,2,F0F0,1020", true},                 // masked
      {L"4,1,0F,00", true},                     // mask drops the high nibble
      {L"8,4,,56450000", false},                // beyond the end
      {L"0,4,,rifF", false},                    // not hex
      {L"", false},
  };
  // All rows share one handle, so a result must not depend on where the previous row left the file
  // position. EXPECT lets the loop finish and the handle be closed.
  for (const auto& c : cases)
    EXPECT_EQ(c.matches, MatchesCheckBytes(file, c.text)) << qmv::platform::WideToUtf8(c.text);
  CloseHandle(file);
}

}  // namespace
