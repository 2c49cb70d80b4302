// SHFileOperationW on real files: copies, moves and renames with their
// collisions, deletes that go to the desktop's trash with their info files,
// declined confirmations, and the failures Windows reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "platform/base/errors.h"
#include "platform/shell/shellapi.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct FileOps : testing::Test {
  fs::path root = qmv::testing::MakeTestDir("fileops");
  fs::path trash;
  void SetUp() override {
    // Each test starts from the same few files and an empty trash.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
    fs::create_directories(root / "data" / "sub");
    std::ofstream(root / "data" / "a.txt") << "alpha";
    std::ofstream(root / "data" / "b.txt") << "bravo";
    std::ofstream(root / "data" / "sub" / "c.bin") << "charlie";
    fs::create_directories(root / "xdg");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    trash = root / "xdg" / "Trash";
    setenv("QMV_ANSWERS", "messagebox -> no", 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    unsetenv("QMV_ANSWERS");
  }
  // A list of paths, each ended by a null, the list by another.
  static std::wstring List(std::initializer_list<fs::path> paths) {
    std::wstring out;
    for (const fs::path& p : paths) {
      out += p.wstring();
      out.push_back(L'\0');
    }
    out.push_back(L'\0');
    return out;
  }
  int Run(UINT func, const std::wstring& from, const std::wstring& to, FILEOP_FLAGS flags,
          BOOL* aborted = nullptr) {
    SHFILEOPSTRUCTW op{};
    op.wFunc = func;
    op.pFrom = from.c_str();
    op.pTo = to.empty() ? nullptr : to.c_str();
    op.fFlags = flags;
    op.fAnyOperationsAborted = TRUE;
    int result = SHFileOperationW(&op);
    if (aborted) *aborted = op.fAnyOperationsAborted;
    return result;
  }
};

TEST_F(FileOps, DeleteWithUndoMovesItemsToTheTrashWithTheirInfo) {
  fs::path a = root / "data" / "a.txt", sub = root / "data" / "sub";
  ASSERT_EQ(Run(FO_DELETE, List({a, sub}), L"", FOF_ALLOWUNDO | FOF_NO_UI), 0);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(sub));
  EXPECT_EQ(Read(trash / "files" / "a.txt"), "alpha");
  EXPECT_EQ(Read(trash / "files" / "sub" / "c.bin"), "charlie");
  std::string info = Read(trash / "info" / "a.txt.trashinfo");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(info, m,
                               std::regex("\\[Trash Info\\]\nPath=(.*)\nDeletionDate=(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n")))
      << info;
  EXPECT_EQ(m[1].str(), fs::absolute(a).lexically_normal().string());
  EXPECT_TRUE(fs::exists(trash / "info" / "sub.trashinfo"));

  // The same name again, from elsewhere, with a character the info file
  // escapes: both stay, each with its own info file.
  fs::create_directories(root / "other dir");
  std::ofstream(root / "other dir" / "a.txt") << "again";
  ASSERT_EQ(Run(FO_DELETE, List({root / "other dir" / "a.txt"}), L"", FOF_ALLOWUNDO | FOF_NO_UI), 0);
  EXPECT_EQ(Read(trash / "files" / "a.txt"), "alpha");
  EXPECT_EQ(Read(trash / "files" / "a.2.txt"), "again");
  std::string second = Read(trash / "info" / "a.2.txt.trashinfo");
  EXPECT_NE(second.find("Path=" + (root / "other%20dir" / "a.txt").string() + "\n"), std::string::npos) << second;
}

TEST_F(FileOps, DeleteWithoutUndoRemovesAndWildcardsMatch) {
  ASSERT_EQ(Run(FO_DELETE, List({root / "data" / "*.txt"}), L"", FOF_NO_UI), 0);
  EXPECT_FALSE(fs::exists(root / "data" / "a.txt"));
  EXPECT_FALSE(fs::exists(root / "data" / "b.txt"));
  EXPECT_TRUE(fs::exists(root / "data" / "sub" / "c.bin"));
  EXPECT_FALSE(fs::exists(trash / "files"));
}

TEST_F(FileOps, ADeclinedConfirmationChangesNothing) {
  BOOL aborted = FALSE;
  EXPECT_EQ(Run(FO_DELETE, List({root / "data" / "a.txt"}), L"", FOF_ALLOWUNDO, &aborted), ERROR_CANCELLED);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(Read(root / "data" / "a.txt"), "alpha");
  // A copy over an existing file asks too; declined, the target keeps its bytes.
  fs::create_directories(root / "out");
  std::ofstream(root / "out" / "a.txt") << "old";
  EXPECT_EQ(Run(FO_COPY, List({root / "data" / "a.txt"}), List({root / "out"}), 0, &aborted), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(Read(root / "out" / "a.txt"), "old");
}

TEST_F(FileOps, CopyMoveAndRenameReachTheirTargets) {
  fs::path out = root / "out";
  // Several sources into a folder that does not exist yet.
  ASSERT_EQ(Run(FO_COPY, List({root / "data" / "a.txt", root / "data" / "sub"}), List({out}), FOF_NO_UI), 0);
  EXPECT_EQ(Read(out / "a.txt"), "alpha");
  EXPECT_EQ(Read(out / "sub" / "c.bin"), "charlie");
  EXPECT_TRUE(fs::exists(root / "data" / "a.txt"));
  // One source to a file name; then over it, replacing.
  ASSERT_EQ(Run(FO_COPY, List({root / "data" / "b.txt"}), List({out / "copy.txt"}), FOF_NO_UI), 0);
  EXPECT_EQ(Read(out / "copy.txt"), "bravo");
  ASSERT_EQ(Run(FO_COPY, List({root / "data" / "a.txt"}), List({out / "copy.txt"}), FOF_NO_UI), 0);
  EXPECT_EQ(Read(out / "copy.txt"), "alpha");
  // Onto itself: a new name with the flag, the old failure without it.
  ASSERT_EQ(Run(FO_COPY, List({out / "a.txt"}), List({out / "a.txt"}), FOF_NO_UI | FOF_RENAMEONCOLLISION), 0);
  EXPECT_EQ(Read(out / "a - Copy.txt"), "alpha");
  EXPECT_EQ(Run(FO_COPY, List({out / "a.txt"}), List({out / "a.txt"}), FOF_NO_UI), 0x71);
  // Each source to its own destination.
  ASSERT_EQ(Run(FO_MOVE, List({root / "data" / "a.txt", root / "data" / "b.txt"}), List({out / "x", out / "y"}),
                FOF_NO_UI | FOF_MULTIDESTFILES),
            0);
  EXPECT_EQ(Read(out / "x"), "alpha");
  EXPECT_EQ(Read(out / "y"), "bravo");
  EXPECT_FALSE(fs::exists(root / "data" / "a.txt"));
  // A bare name renames in place; an existing name is refused.
  ASSERT_EQ(Run(FO_RENAME, List({out / "x"}), List({L"z.txt"}), FOF_NO_UI), 0);
  EXPECT_EQ(Read(out / "z.txt"), "alpha");
  EXPECT_EQ(Run(FO_RENAME, List({out / "z.txt"}), List({out / "y"}), FOF_NO_UI), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read(out / "y"), "bravo");
  // A folder into itself.
  EXPECT_EQ(Run(FO_MOVE, List({root / "data" / "sub"}), List({root / "data" / "sub" / "inner"}), FOF_NO_UI), 0x76);
  EXPECT_TRUE(fs::exists(root / "data" / "sub" / "c.bin"));
}

TEST_F(FileOps, BadRequestsFailAndTouchNothing) {
  EXPECT_EQ(SHFileOperationW(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Run(9, List({root / "data" / "a.txt"}), L"", FOF_NO_UI), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Run(FO_DELETE, List({root / "data" / "missing.txt", root / "data" / "a.txt"}), L"", FOF_NO_UI),
            ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(fs::exists(root / "data" / "a.txt"));
  EXPECT_EQ(Run(FO_COPY, List({root / "data" / "a.txt"}), L"", FOF_NO_UI), 0x7C);
  EXPECT_EQ(Run(FO_COPY, List({root / "data" / "a.txt"}), List({root / "out"}), FOF_NO_UI | FOF_WANTMAPPINGHANDLE),
            ERROR_NOT_SUPPORTED);
  EXPECT_FALSE(fs::exists(root / "out"));
}

}  // namespace
