/*
 * Checks the path helpers first as plain text, by taking paths apart, joining them, canonicalising
 * them and finding their roots, and then against a real directory tree. FolderOfLength supplies
 * paths on both sides of the 260-character limit, where the helpers pass from the short rules to
 * the long ones. The FolderTree fixture builds a small tree for each of its tests, and Win turns
 * the POSIX paths of that tree into the Windows form the helpers take. Output strings are often
 * preset with other text, which shows whether a failed call clears its output or leaves it alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

#include "common/PathUtils.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/tests/ShellLinkFiles.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestText.h"

namespace {

// A folder path of exactly `length` characters: C:\ then components of up to
// nine letters.
std::wstring FolderOfLength(std::size_t length) {
  // For 258, "C:" takes 2 characters, 25 components of ten characters (a backslash and nine
  // letters) reach 252, and the last round adds a backslash and five letters. A length of 2 or
  // less gives just "C:".
  std::wstring path = L"C:";
  while (path.size() < length) {
    std::size_t room = length - path.size();
    // A backslash in the last free place would leave a trailing separator, which several helpers
    // treat specially. A letter lengthens the last component instead: 253 is the 252-character
    // path plus z.
    if (room == 1) {
      path += L'z';
      break;
    }
    path += L'\\';
    path += std::wstring(std::min<std::size_t>(9, room - 1), L'd');
  }
  return path;
}

using qmv::testing::W;

struct InOut {
  const wchar_t* in;
  const wchar_t* out;
};

TEST(PathParts, LastComponentParentAndTitle) {
  struct Case {
    const wchar_t* path;
    const wchar_t* last;
    const wchar_t* parent;
    const wchar_t* title;
  } cases[] = {
      {L"C:\\a\\b\\", L"b", L"C:\\a", L"b"},     {L"C:\\a\\b.flac", L"b.flac", L"C:\\a", L"b"},
      {L"C:\\a.d\\b", L"b", L"C:\\a.d", L"b"},   {L"C:\\file.txt", L"file.txt", L"C:\\", L"file"},
      {L"b.tar.gz", L"b.tar.gz", L"", L"b.tar"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetLastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(GetParentFolder(c.path), c.parent) << c.path;
    EXPECT_EQ(GetFileTitle(c.path), c.title) << c.path;
  }
  // Taking apart works at any length.
  std::wstring folder = FolderOfLength(300);
  std::wstring file = folder + L"\\track.flac";
  EXPECT_EQ(W(GetParentFolder(file.c_str())), folder);
  EXPECT_EQ(GetLastPathComponent(file.c_str()), L"track.flac");
  EXPECT_EQ(GetFileTitle(file.c_str()), L"track");
  EXPECT_EQ(W(GetParentFolder((folder + L"\\sub\\").c_str())), folder);
}

// For .rar files a volume suffix goes together with the extension, whatever its case, so
// movie.part01.rar becomes movie rather than movie.part01. A dot in a folder name is no extension,
// and a name that ends in a bare dot is left as it is.
TEST(RemoveFileExtension, OneExtensionOrARarPart) {
  const InOut cases[] = {
      {L"movie.part01.rar", L"movie"},
      {L"movie.PART2.RAR", L"movie"},
      {L"a.mkv", L"a"},
      {L"dir.x\\file", L"dir.x\\file"},
      {L"name.", L"name."},
      {L"C:\\v\\a.b.mkv", L"C:\\v\\a.b"},
      {L"x.rar", L"x"},
      {L"noext", L"noext"},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveFileExtension(c.in), c.out) << c.in;
}

// Trailing separators are skipped before the last component is taken, and a text of nothing but
// separators comes back unchanged. Escapes are decoded as UTF-8 for URLs: %C3%A9 is two bytes but
// one character.
TEST(FileNameFromPathOrUrl, LastComponentOfPathsAndUrls) {
  const InOut cases[] = {
      {L"http://host/music/dir/", L"dir"},
      {L"C:\\folder\\\\", L"folder"},
      {L"///", L"///"},
      {L"http://host/a%20b.mp3", L"a b.mp3"},
      {L"http://host/caf%C3%A9.mp3", L"caf\u00e9.mp3"},
      {L"C:\\music\\a%20b.mp3", L"a%20b.mp3"},  // not a URL: no unescaping
      {L"plain", L"plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameFromPathOrUrl(c.in), c.out) << c.in;
}

// Quotes are stripped from both ends however many there are, while a quote further inside stays.
// In file names each forbidden character becomes one underscore, so the length is kept; accents,
// brackets and spaces pass through.
TEST(PathText, TrimQuotesAndSafeFileNames) {
  EXPECT_EQ(TrimQuotes(L"\"\"a \"b\"\""), L"a \"b");
  EXPECT_EQ(TrimQuotes(L"plain"), L"plain");
  EXPECT_EQ(MakeSafeFileName(L"a\tb\nc\rd\"e*f/g:h<i>j?k\\l|m.n"), L"a_b_c_d_e_f_g_h_i_j_k_l_m.n");
  EXPECT_EQ(MakeSafeFileName(L"Caf\u00e9 [1] (2).mp3"), L"Caf\u00e9 [1] (2).mp3");
}

// The expected value comes from the kernel's link to the running program, so the test holds
// wherever the binary lies. With false the file name is cut off together with the backslash before
// it.
TEST(ProgramLocation, FolderAndFile) {
  std::wstring own = qmv::platform::PosixPathToWindows(std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(W(GetModuleFilePath()), own);
  EXPECT_EQ(W(GetExecutablePath(true)), own);
  EXPECT_EQ(W(GetExecutablePath(false)), own.substr(0, own.rfind(L'\\')));
}

// A second part that starts with a single backslash goes to the root of the first, so C:\a\b and
// \x give C:\x. AppendToPath differs here: it treats such a part as relative.
TEST(CombinePath, ShortAndLongJoins) {
  EXPECT_EQ(CombinePath(L"C:\\a", L"..\\b"), L"C:\\b");
  EXPECT_EQ(CombinePath(L"C:\\a", L"b\\.\\c"), L"C:\\a\\b\\c");
  EXPECT_EQ(CombinePath(L"C:\\a\\b", L"\\x"), L"C:\\x");
  std::wstring longFolder = FolderOfLength(300);
  // The parent is worked out by cutting at the last backslash, which is what one ".." must remove
  // from a path too long for the short rules.
  std::wstring parent = longFolder.substr(0, longFolder.rfind(L'\\'));
  EXPECT_EQ(W(CombinePath(longFolder.c_str(), L"..\\b")), parent + L"\\b");
  EXPECT_EQ(W(CombinePath(longFolder.c_str(), L"x")), longFolder + L"\\x");
  // The short parts give a result too long for the shell: the long rules join them.
  std::wstring first = FolderOfLength(200);
  // Neither part is near the limit, but 200 characters, a backslash and 100 more make 301. The
  // choice of rules therefore has to depend on the joined length and not on the inputs alone.
  std::wstring second(100, L'f');
  EXPECT_EQ(W(CombinePath(first.c_str(), second.c_str())), first + L"\\" + second);
  // Parts that cannot be joined give the empty text.
  EXPECT_EQ(CombinePath(FolderOfLength(300).c_str(), L"a\\*\\b"), L"");
  // The old content must be replaced, not appended to.
  CString out = L"junk";
  CombinePathInto(out, L"C:\\a", L"b");
  EXPECT_EQ(out, L"C:\\a\\b");
}

// The leading backslash of the added part is dropped, so \b lands below C:\a instead of at the
// root of the drive. The path is changed in place, which is why the long path is set again before
// each further call.
TEST(AppendToPath, ShortAndLong) {
  CString path = L"C:\\a";
  EXPECT_TRUE(AppendToPath(path, L"\\b"));
  EXPECT_EQ(path, L"C:\\a\\b");
  std::wstring longFolder = FolderOfLength(280);
  CString longPath = longFolder.c_str();
  EXPECT_TRUE(AppendToPath(longPath, L"\\\\srv\\sh\\x"));  // a server path is not made relative
  EXPECT_EQ(W(longPath), L"\\\\srv\\sh\\x");
  longPath = longFolder.c_str();
  EXPECT_TRUE(AppendToPath(longPath, L"\\sub\\file"));
  EXPECT_EQ(W(longPath), longFolder + L"\\sub\\file");
  longPath = longFolder.c_str();
  // On failure the path is emptied rather than kept. A caller that still needs the old text has to
  // copy it first; CombineLongPath, in contrast, leaves its output alone.
  EXPECT_FALSE(AppendToPath(longPath, L"bad?name"));
  EXPECT_EQ(longPath, L"");
}

// In the short example the "." disappears and ".." cancels b, which leaves C:\a\c.
TEST(CanonicalizePath, SwitchesToLongRulesAt260) {
  CString path = L"C:\\a\\.\\b\\..\\c";
  CanonicalizePath(path);
  EXPECT_EQ(path, L"C:\\a\\c");
  for (std::size_t length : {258u, 259u, 260u, 300u}) {
    // The three characters taken off here come back as "\..", so the input has exactly the wanted
    // length, and the result must be the folder without its last component. The lengths 258 and
    // 259 still fit a MAX_PATH buffer with its terminator; 260 and 300 do not.
    std::wstring folder = FolderOfLength(length - 3);
    CString p = (folder + L"\\..").c_str();
    ASSERT_EQ(static_cast<std::size_t>(p.GetLength()), length);
    CanonicalizePath(p);
    EXPECT_EQ(W(p), folder.substr(0, folder.rfind(L'\\'))) << length;
  }
  // A component that is a single space is refused by the long rules, and the refusal shows as an
  // empty path because this helper returns no status.
  CString bad = (FolderOfLength(280) + L"\\ \\x").c_str();
  CanonicalizePath(bad);
  EXPECT_EQ(bad, L"");
  // The first ".." removes x and the second finds nothing left to remove, so the path stays at the
  // root of the drive and ends as C:\y.
  CString shortPath = L"C:\\x\\..\\..\\y";
  CanonicalizeShortPath(shortPath);
  EXPECT_EQ(shortPath, L"C:\\y");
}

TEST(AddTrailingBackslash, AnyLength) {
  // At 259 the added backslash brings the path to 260 characters, so the limit is crossed by the
  // call itself.
  for (std::size_t length : {10u, 258u, 259u, 300u}) {
    std::wstring folder = FolderOfLength(length);
    CString p = folder.c_str();
    AddTrailingBackslash(p);
    EXPECT_EQ(W(p), folder + L"\\") << length;
    // A second call must change nothing, so callers need not check for a backslash beforehand.
    AddTrailingBackslash(p);
    EXPECT_EQ(W(p), folder + L"\\") << length;
  }
}

// Adding gives way to an extension that is already there and reports false, while replacing
// overwrites it, or appends one when there is none. The 258-character row grows to 262 with .mkv,
// which crosses the limit during the call.
TEST(Extensions, AddDefaultAndReplace) {
  struct Case {
    std::wstring path;
    const wchar_t* ext;
    bool added;
    std::wstring afterAdd;
    std::wstring afterReplace;
  } cases[] = {
      {L"C:\\a\\prog", L".exe", true, L"C:\\a\\prog.exe", L"C:\\a\\prog.exe"},
      {L"C:\\a\\prog.dat", L".exe", false, L"C:\\a\\prog.dat", L"C:\\a\\prog.exe"},
      {FolderOfLength(258), L".mkv", true, FolderOfLength(258) + L".mkv", FolderOfLength(258) + L".mkv"},
      {FolderOfLength(300) + L"\\f.avi", L".mkv", false, FolderOfLength(300) + L"\\f.avi",
       FolderOfLength(300) + L"\\f.mkv"},
      {FolderOfLength(300) + L"\\f", L".mkv", true, FolderOfLength(300) + L"\\f.mkv", FolderOfLength(300) + L"\\f.mkv"},
  };
  for (const auto& c : cases) {
    CString p = c.path.c_str();
    EXPECT_EQ(AddDefaultExtension(p, c.ext), c.added) << c.path.size();
    EXPECT_EQ(W(p), c.afterAdd);
    // Replacing starts from a fresh copy, because the first call may already have added the
    // extension.
    CString q = c.path.c_str();
    EXPECT_TRUE(ReplaceFileExtension(q, c.ext)) << c.path.size();
    EXPECT_EQ(W(q), c.afterReplace);
  }
  // Without a second argument the extension is .exe.
  CString defaulted = L"C:\\tool";
  EXPECT_TRUE(AddDefaultExtension(defaulted));
  EXPECT_EQ(defaulted, L"C:\\tool.exe");
}

// From C:\music\lists one step up reaches the common folder C:\music, hence ..\a\b.flac. Two
// drives have no common folder, so the target comes back whole and the flag is false. A target
// below the folder starts with ".\", and the flag may be left out.
TEST(MakeRelativePath, RelativeOrTargetUnchanged) {
  bool relative = false;
  EXPECT_EQ(MakeRelativePath(L"C:\\music\\lists", L"C:\\music\\a\\b.flac", &relative), L"..\\a\\b.flac");
  EXPECT_TRUE(relative);
  EXPECT_EQ(MakeRelativePath(L"C:\\music", L"D:\\b.flac", &relative), L"D:\\b.flac");
  EXPECT_FALSE(relative);
  EXPECT_EQ(MakeRelativePath(L"C:\\music", L"C:\\music\\b.flac"), L".\\b.flac");
}

// A positive result counts the root with the backslash after it, even where the path has none:
// "C:" gives 3. For a share the returned text lacks that backslash, so \\server\share is 14
// characters long but gives 15. A path without a root gives 0, and a malformed or unsupported one
// gives -1, such as a drive without a separator before the name, a server without a share, or a
// volume GUID.
TEST(GetPathRoot, Forms) {
  struct Case {
    const wchar_t* path;
    int result;
    const wchar_t* root;
  } cases[] = {
      {L"C:", 3, L"C:\\"},
      {L"C:\\", 3, L"C:\\"},
      {L"c:\\x\\y", 3, L"c:\\"},
      {L"C:x", -1, L""},
      {L"1:\\x", -1, L""},
      {L"\\\\?\\C:\\x", 7, L"\\\\?\\C:\\"},
      {L"\\\\?\\C:", 7, L"\\\\?\\C:\\"},
      {L"\\\\?\\C:x", -1, L""},
      {L"\\\\?\\C", -1, L""},
      {L"\\\\?\\Volume{0b1d7a0e-0000-0000-0000-100000000000}\\x", -1, L""},
      {L"\\\\server", -1, L""},
      {L"\\\\server\\share", 15, L"\\\\server\\share"},
      {L"\\\\server\\share\\x", 15, L"\\\\server\\share"},
      {L"\\\\server\\\\x", -1, L""},
      {L"\\\\.\\pipe", -1, L""},
      {L"\\\\srv\\*", -1, L""},
      {L"\\\\?\\UNC\\server\\share\\x", 21, L"\\\\?\\UNC\\server\\share"},
      {L"\\\\?\\unc\\server\\share", 21, L"\\\\?\\unc\\server\\share"},
      {L"\\x", 1, L"\\"},
      {L"dir\\file", 0, L""},
      {L"", 0, L""},
  };
  for (const auto& c : cases) {
    // The preset text shows that the root is cleared for the results 0 and -1 as well.
    CString root = L"junk";
    EXPECT_EQ(GetPathRoot(c.path, root), c.result) << c.path;
    EXPECT_EQ(root, c.root) << c.path;
  }
}

// A component is invalid when it is empty, consists of nothing but dots and spaces, or holds a
// wildcard. Dots and spaces beside other characters are accepted, so "a." and " a " pass.
TEST(IsInvalidPathComponent, DotsSpacesAndWildcards) {
  struct Case {
    const wchar_t* component;
    bool invalid;
  } cases[] = {{L"", true},  {L".", true},  {L"..", true},  {L" ", true},   {L". .", true}, {L"a?", true},
               {L"*", true}, {L"a", false}, {L".a", false}, {L"a.", false}, {L" a ", false}};
  for (const auto& c : cases) EXPECT_EQ(IsInvalidPathComponent(c.component), c.invalid) << c.component;
}

// A ".." at a drive, share or backslash root is dropped, so C:\..\x becomes C:\x. A relative path
// has no root to stop at: a\..\..\b fails, and so does a\.., which would leave nothing. Forward
// slashes turn into backslashes, doubled separators collapse, and a trailing backslash survives.
TEST(CanonicalizeLongPath, Rules) {
  struct Case {
    const wchar_t* path;
    bool ok;
    const wchar_t* result;
  } cases[] = {
      {L"\\\\server\\share\\..\\x", true, L"\\\\server\\share\\x"},
      {L"a\\..\\..\\b", false, L""},
      {L"C:\\a\\ \\b", false, L""},
      {L"C:\\a\\b\\", true, L"C:\\a\\b\\"},
      {L"C:/a/./b", true, L"C:\\a\\b"},
      {L"C:\\a\\\\b", true, L"C:\\a\\b"},
      {L"C:\\..\\x", true, L"C:\\x"},
      {L"C:\\a\\..", true, L"C:\\"},
      {L"a\\..", false, L""},
      {L"\\\\?\\C:\\a\\..\\b", true, L"\\\\?\\C:\\b"},
      {L"C:x", false, L""},
      {L"\\a\\..\\..\\b", true, L"\\b"},
      {L"rel\\a\\..\\b", true, L"rel\\b"},
      {L"\\\\server\\share\\", true, L"\\\\server\\share\\"},
  };
  for (const auto& c : cases) {
    // A failed call must leave the output as it was, so the expected text on failure is the preset
    // one.
    CString result = L"unchanged";
    EXPECT_EQ(CanonicalizeLongPath(c.path, result), c.ok) << c.path;
    EXPECT_EQ(result, c.ok ? c.result : L"unchanged") << c.path;
  }
}

// An empty part yields the other one, and a file part with its own drive or server replaces the
// folder. A part that starts with one backslash needs a root to attach to: \\srv\sh\a supplies
// \\srv\sh, while rel\a has none and the call fails. The joined text is canonicalised too, so C:\a
// with ..\..\b ends as C:\b.
TEST(CombineLongPath, Rules) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* file;
    bool ok;
    const wchar_t* result;
  } cases[] = {
      {L"C:\\a", L"", true, L"C:\\a"},
      {L"", L"b\\c", true, L"b\\c"},
      {L"C:\\a", L"D:\\x", true, L"D:\\x"},
      {L"C:\\a", L"\\\\srv\\sh\\x", true, L"\\\\srv\\sh\\x"},
      {L"C:\\a\\b", L"\\x", true, L"C:\\x"},
      {L"C:/a/b", L"\\x", true, L"C:\\x"},
      {L"\\\\srv\\sh\\a", L"\\x", true, L"\\\\srv\\sh\\x"},
      {L"rel\\a", L"\\x", false, L""},
      {L"C:\\a\\", L"b", true, L"C:\\a\\b"},
      {L"C:\\a", L"..\\..\\b", true, L"C:\\b"},
      {L"C:\\a", L"b\\?", false, L""},
  };
  for (const auto& c : cases) {
    CString result = L"unchanged";
    EXPECT_EQ(CombineLongPath(c.folder, c.file, result), c.ok) << c.folder << L" + " << c.file;
    EXPECT_EQ(result, c.ok ? c.result : L"unchanged") << c.folder << L" + " << c.file;
  }
}

// The last extension decides, without regard to case. A name of just "lnk" has no dot and
// therefore no extension.
TEST(Shortcuts, RecognisedByTheirExtension) {
  EXPECT_TRUE(IsShortcutFile(L"C:\\x\\Music.LNK"));
  EXPECT_TRUE(IsShortcutFile(L"a.lnk"));
  EXPECT_FALSE(IsShortcutFile(L"a.lnk.mp3"));
  EXPECT_FALSE(IsShortcutFile(L"lnk"));
}

// The folder itself does not count as inside, with or without a trailing backslash, and the match
// has to end at a separator, which keeps musicbox out of music. An empty folder contains nothing.
TEST(IsPathInsideFolder, StrictlyBelowAfterCanonicalising) {
  struct Case {
    const wchar_t* path;
    const wchar_t* folder;
    bool inside;
  } cases[] = {
      // Names are case-sensitive here: only the drive letter folds.
      {L"C:\\music\\a.flac", L"C:\\Music\\", false},
      {L"c:\\music\\a.flac", L"C:\\music\\", true},
      {L"C:\\music\\sub\\a.flac", L"C:\\music", true},
      {L"C:\\music", L"C:\\music", false},
      {L"C:\\music\\", L"C:\\music", false},
      {L"C:\\music\\\\a.flac", L"C:\\music", false},
      {L"C:\\musicbox\\a.flac", L"C:\\music", false},
      {L"C:\\x", L"", false},
      // Traversal: the text starts with the folder, the file does not lie in it.
      {L"C:\\web\\..\\secret.txt", L"C:\\web", false},
      {L"C:\\web\\a\\..\\..\\secret.txt", L"C:\\web", false},
      {L"C:\\web\\..", L"C:\\web", false},
      {L"C:\\web\\.\\..\\x", L"C:\\web", false},
      {L"C:\\web/../x", L"C:\\web", false},
      {L"C:\\web\\a\\..\\b.html", L"C:\\web", true},
      {L"C:\\web\\.\\b.html", L"C:\\web", true},
      {L"C:\\web\\a", L"C:\\web\\..\\web", false},  // a folder that is not canonical text
      {L"C:\\web\\*", L"C:\\web", false},
      {L"C:\\x", L"C:\\", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsPathInsideFolder(c.path, c.folder), c.inside) << c.path << L" in " << c.folder;
}

// Gives each test the folders a, a\a1 and b with the files a\file.flac and top.flac under root_,
// in a directory named after the test. COM is started before the tree is built and released in
// TearDown.
class FolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shortcuts are read by the shell's link object, a COM class.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    root_ = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "a" / "a1");
    std::filesystem::create_directories(root_ / "b");
    std::ofstream(root_ / "a" / "file.flac") << "x";
    std::ofstream(root_ / "top.flac") << "x";
  }
  void TearDown() override { CoUninitialize(); }
  std::wstring Win(const std::filesystem::path& p) { return qmv::platform::PosixPathToWindows(p.string()); }
  std::filesystem::path root_;
};

TEST_F(FolderTree, CollectsFoldersDepthFirst) {
  // The entry already in the list must survive at the front, because results are appended. With it
  // the count is four: keep, a, a1 and b; the two files are not listed.
  std::list<CString> list = {L"keep"};
  CollectSubfoldersRecursive(Win(root_).c_str(), list);
  std::vector<std::wstring> got;
  for (const auto& s : list) got.push_back(W(s));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], L"keep");
  // Enumeration order is the file system's; depth first means a1 follows a.
  std::vector<std::wstring> rest(got.begin() + 1, got.end());
  // Gives the position in the three collected paths, or 3 when the path is absent, so a result
  // below 3 proves that it was found.
  auto at = [&](const std::wstring& p) { return std::find(rest.begin(), rest.end(), p) - rest.begin(); };
  std::wstring a = Win(root_ / "a"), a1 = Win(root_ / "a" / "a1"), b = Win(root_ / "b");
  ASSERT_LT(at(a), 3);
  ASSERT_LT(at(b), 3);
  EXPECT_EQ(at(a1), at(a) + 1);
}

// Below the folder by name and by where the name leads: a link inside it
// that points elsewhere leads out; names compare as the file system's do.
TEST_F(FolderTree, APathIsInsideAFolderWhereItsLinksLead) {
  // By text, everything under a\out lies below a, but the link leads to b. The second link leads
  // to a\a1 and so stays inside. The x.flac files behind both links do not exist, so the links
  // have to be resolved without the final file.
  std::filesystem::create_directory_symlink(root_ / "b", root_ / "a" / "out");
  std::filesystem::create_directory_symlink(root_ / "a" / "a1", root_ / "a" / "in");
  std::wstring lowerDrive = Win(root_ / "a" / "file.flac");
  // Only the drive letter changes case here, since the names after it are compared exactly.
  lowerDrive[0] = static_cast<wchar_t>(std::towlower(lowerDrive[0]));
  struct Case {
    const char* what;
    std::wstring path;
    bool inside;
  } cases[] = {
      {"a file in it", Win(root_ / "a" / "file.flac"), true},
      {"a file not made yet", Win(root_ / "a" / "new.flac"), true},
      {"through a link to a folder inside", Win(root_ / "a" / "in" / "x.flac"), true},
      {"through a link to a folder outside", Win(root_ / "a" / "out" / "x.flac"), false},
      {"the link out itself", Win(root_ / "a" / "out"), false},
      {"another case of the folder's name", Win(root_ / "A" / "file.flac"), false},
      {"the drive letter in lower case", lowerDrive, true},
  };
  const CString folder = Win(root_ / "a").c_str();
  for (const Case& c : cases) EXPECT_EQ(IsPathInsideFolder(c.path.c_str(), folder), c.inside) << c.what;
}

TEST_F(FolderTree, LinkLoopsAreListedNotEntered) {
  // The link points back to the parent of b, so entering it would reach b and the link again
  // without end.
  std::filesystem::create_directory_symlink(root_, root_ / "b" / "loop");
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(Win(root_ / "b" / "loop").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  // A link to a folder carries both attributes. The reparse bit tells it apart from a real folder,
  // and the attribute query has to agree with the search.
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_NE(GetFileAttributesW(Win(root_ / "b" / "loop").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  std::list<CString> list;
  CollectSubfoldersRecursive(Win(root_ / "b").c_str(), list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(W(list.front()), Win(root_ / "b" / "loop"));
}

TEST_F(FolderTree, DeepFoldersGetTheLongPathPrefix) {
  std::filesystem::path deep = root_ / "b";
  std::vector<std::wstring> expected;
  for (int level = 0; level < 5; ++level) {
    // Each level adds a backslash and 60 letters. Five levels add 305 characters, so the deepest
    // path passes 260 however short the test directory is.
    deep /= std::string(60, static_cast<char>('p' + level));
    expected.push_back(Win(deep));
  }
  std::filesystem::create_directories(deep);
  std::list<CString> list;
  CollectSubfoldersRecursive(Win(root_ / "b").c_str(), list);
  ASSERT_EQ(list.size(), expected.size());
  auto it = list.begin();
  for (const std::wstring& path : expected) {
    // Below 260 characters a path stays as it is; from 260 on it carries \\?\.
    EXPECT_EQ(W(*it++), path.size() < MAX_PATH ? path : L"\\\\?\\" + path);
  }
  // Guards the test itself: without a path of at least 260 characters the prefix would not have
  // been exercised.
  EXPECT_GE(expected.back().size(), static_cast<std::size_t>(MAX_PATH));
}

TEST_F(FolderTree, MissingFolderAddsNothing) {
  std::list<CString> list;
  CollectSubfoldersRecursive(Win(root_ / "missing").c_str(), list);
  EXPECT_TRUE(list.empty());
}

// New entries go directly behind the folder they came from, so the order of the list is kept. A
// plain file, a shortcut that cannot be resolved and a folder without subfolders stay in place
// with nothing after them.
TEST_F(FolderTree, ExpandFolderListInsertsAfterEachFolder) {
  std::list<CString> list = {Win(root_ / "top.flac").c_str(), Win(root_ / "a").c_str(), L"C:\\broken.lnk",
                             Win(root_ / "b").c_str()};
  ExpandFolderList(list);
  std::vector<std::wstring> got;
  for (const auto& s : list) got.push_back(W(s));
  std::vector<std::wstring> expected = {Win(root_ / "top.flac"), Win(root_ / "a"), Win(root_ / "a" / "a1"),
                                        L"C:\\broken.lnk", Win(root_ / "b")};
  EXPECT_EQ(got, expected);
}

TEST_F(FolderTree, ShortcutsAndSymbolicLinksToFoldersAreFollowed) {
  // A shortcut to folder a on drive C:, written as Windows writes them; one to
  // a folder that is gone; and a symbolic link to a, named as a shortcut.
  setenv("QMV_DRIVE_C", root_.c_str(), 1);
  qmv::testing::shelllink::LinkSpec toA;
  // The target is the base followed by the suffix: "C:\" and "a" give C:\a.
  toA.localBase = "C:\\", toA.suffix = "a";
  // The link bytes are copied into a string so that the stream can write them at once, zero bytes
  // included. Binary mode keeps them unchanged.
  std::ofstream(root_ / "music.lnk", std::ios::binary) << [&] {
    const auto bytes = qmv::testing::shelllink::LinkFile(toA);
    return std::string(bytes.begin(), bytes.end());
  }();
  qmv::testing::shelllink::LinkSpec gone;
  gone.localBase = "C:\\gone";
  std::ofstream(root_ / "gone.lnk", std::ios::binary) << [&] {
    const auto bytes = qmv::testing::shelllink::LinkFile(gone);
    return std::string(bytes.begin(), bytes.end());
  }();
  std::filesystem::create_directory_symlink(root_ / "a", root_ / "link.lnk");

  EXPECT_EQ(W(ResolveShortcut(Win(root_ / "music.lnk").c_str())), L"C:\\a");
  // The symbolic link resolves to the folder's own path, whereas the shortcut above gives the C:
  // spelling stored in it. The subfolders listed further down keep the same difference.
  EXPECT_EQ(W(ResolveShortcut(Win(root_ / "link.lnk").c_str())), Win(root_ / "a"));
  EXPECT_EQ(W(ResolveShortcut(Win(root_ / "gone.lnk").c_str())), L"");
  EXPECT_EQ(W(ResolveShortcut(L"C:\\missing.lnk")), L"");

  std::list<CString> list = {Win(root_ / "music.lnk").c_str(), Win(root_ / "gone.lnk").c_str(),
                             Win(root_ / "link.lnk").c_str()};
  ExpandFolderList(list);
  std::vector<std::wstring> got;
  for (const auto& s : list) got.push_back(W(s));
  // Each shortcut stays, followed by the folders below its target.
  const std::vector<std::wstring> expected = {Win(root_ / "music.lnk"), L"C:\\a\\a1", Win(root_ / "gone.lnk"),
                                              Win(root_ / "link.lnk"), Win(root_ / "a" / "a1")};
  EXPECT_EQ(got, expected);
}

}  // namespace
