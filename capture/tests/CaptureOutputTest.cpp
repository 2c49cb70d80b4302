/*
 * Checks how a capture file gets its name: the container's number and the extension are turned
 * into each other, a time mark in the name is filled in, and a stored name that cannot be used is
 * replaced by a default. The conversions work on text alone. The last test also touches the disk,
 * the documents folder under HOME and the selected edition, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Edition.h"
#include "capture/CaptureOutput.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/knownfolders.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// Copies by the string's own length, so a stray null inside a name would show up as a difference.
std::wstring OutputName(const CString& s) {
  return std::wstring(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

TEST(CaptureOutput, TheChosenContainerReplacesTheNamesOwnExtension) {
  struct Case {
    const wchar_t* name;
    int format;
    const wchar_t* result;
  } cases[] = {
      {L"Z:\\rec\\x_[time].avi", 2, L"Z:\\rec\\x_[time].mkv"},
      {L"Z:\\rec\\x_[time].AVI", 0, L"Z:\\rec\\x_[time].AVI"},
      // A longer extension goes whole (not clip..mkv), a missing one is added
      // (the name is not cut), and a dot in a folder is no extension.
      {L"Z:\\rec\\clip.mpeg", 2, L"Z:\\rec\\clip.mkv"},
      {L"Z:\\rec\\clip", 3, L"Z:\\rec\\clip.dsm"},
      {L"Z:\\my.videos\\clip", 1, L"Z:\\my.videos\\clip.ogm"},
      {L"clip.avi", 7, L"clip.avi"},
  };
  // With format 2, clip.mpeg loses all of its extension and becomes clip.mkv. Format 0 leaves .AVI
  // in capitals, since it already names that container, and the unknown number 7 changes nothing.
  for (const auto& c : cases) EXPECT_EQ(OutputName(ApplyCaptureFormat(c.name, c.format)), c.result) << c.name;
}

TEST(CaptureOutput, ABrowsedPathNamesItsContainer) {
  EXPECT_EQ(CaptureFormatOfPath(L"Z:\\v\\clip.dsm"), 3);
  EXPECT_EQ(CaptureFormatOfPath(L"Z:\\v\\clip.MKV"), 2);
  EXPECT_EQ(CaptureFormatOfPath(L"Z:\\v\\clip.mp4"), -1);
  // The last dot stands in a folder's name here, so the path names no container and gives -1, as
  // an unknown extension does.
  EXPECT_EQ(CaptureFormatOfPath(L"Z:\\v.avi\\clip"), -1);
  EXPECT_EQ(OutputName(CaptureFormatExtension(0)), L".avi");
  EXPECT_EQ(OutputName(CaptureFormatExtension(4)), L"");
}

TEST(CaptureOutput, TheTimeGoesIntoTheNameAndTheWavSitsBesideIt) {
  // The expected text holds an hour of the day, so the time zone is fixed first; otherwise it
  // would depend on the machine.
  setenv("TZ", "UTC0", 1);
  tzset();
  const time_t first = 1797714000;  // 2026-12-19 21:00:00
  const CString a = CaptureFileNameAt(L"Z:\\rec\\x_[time].avi", first);
  const CString b = CaptureFileNameAt(L"Z:\\rec\\x_[time].avi", first + 1);
  EXPECT_EQ(OutputName(a), L"Z:\\rec\\x_2026-12-19_21-00-00.avi");
  EXPECT_NE(OutputName(a), OutputName(b));
  EXPECT_EQ(OutputName(CaptureFileNameAt(L"[time]-[time]", first)), L"2026-12-19_21-00-00-2026-12-19_21-00-00");
  EXPECT_EQ(OutputName(CaptureAudioFileName(a)), L"Z:\\rec\\x_2026-12-19_21-00-00.wav");
  EXPECT_EQ(OutputName(CaptureAudioFileName(L"noext")), L"");
}

TEST(CaptureOutput, AStoredNameInAFolderThatIsGoneBecomesTheDefault) {
  const std::filesystem::path kept = qmv::testing::MakeTestDir("capture-out");
  const CString keptName = qmv::platform::PosixPathToWindows((kept / "mine_[time].mkv").string()).c_str();
  EXPECT_EQ(OutputName(SettleCaptureFileName(keptName, L"qmv-senq")), OutputName(keptName));

  // Without a documents folder the name goes to the current folder.
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  wchar_t documents[MAX_PATH] = {};
  // The lookup fails while the folder does not exist. That case is checked first, because creating
  // Documents below ends it for the rest of the run.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) {
    EXPECT_EQ(OutputName(SettleCaptureFileName(L"", L"qmv-senq")),
              std::wstring(current) + L"\\qmv-senq_capture_[time].avi");
    std::filesystem::create_directories(std::filesystem::path(std::getenv("HOME")) / "Documents");
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)));
  }
  const std::wstring expected = std::wstring(documents) + L"\\QMV-SENQ Capture\\qmv-senq_capture_[time].avi";
  for (const wchar_t* stored : {L"", L"nofolder.avi", L"Z:\\no\\such\\folder\\x.avi"})
    EXPECT_EQ(OutputName(SettleCaptureFileName(stored, L"qmv-senq")), expected) << stored;
  // Settling the name must also have created the default folder.
  const DWORD attributes = GetFileAttributesW((std::wstring(documents) + L"\\QMV-SENQ Capture").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);

  // QMV-ZUreda's default folder carries the player core's name.
  SelectEdition(SecondEdition());
  const std::wstring second = OutputName(SettleCaptureFileName(L"", L"QMV-ZUreda"));
  // The edition is shared state, so it is put back before any assertion can leave the test.
  SelectEdition(MainEdition());
  EXPECT_EQ(second, std::wstring(documents) + L"\\QMV-KX Capture\\QMV-ZUreda_capture_[time].avi");
  const DWORD made = GetFileAttributesW((std::wstring(documents) + L"\\QMV-KX Capture").c_str());
  ASSERT_NE(made, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(made & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace
