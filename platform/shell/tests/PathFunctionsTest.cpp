/*
 * Runs the path text functions over tables of inputs and expected results, checking the text left
 * behind and, where callers rely on them, the returned pointer or BOOL. No test creates the files
 * it names. Functions that edit in place get a fresh MAX_PATH buffer for each row, through
 * PathBuffer and often ExpectInPlace, while those with a separate destination write to a local
 * array. The long rows sit around the limit of 259 characters plus the null, where a refused call
 * either leaves the path as it was or empties the destination, depending on the function.
 */
#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "platform/shell/shlwapi.h"

namespace {

// A MAX_PATH buffer holding the text, as callers of these functions keep one.
struct PathBuffer {
  // The '#' filling makes a lost terminator show up as extra text in Text(). Up to 259 characters
  // fit. A longer text is reported with ADD_FAILURE, because ASSERT macros cannot return from a
  // constructor, and the buffer is left empty but terminated so the call under test can still run.
  explicit PathBuffer(const std::wstring& text) {
    buffer.assign(MAX_PATH, L'#');
    if (text.size() >= MAX_PATH) {
      ADD_FAILURE() << "a text of " << text.size() << " characters does not fit a MAX_PATH buffer";
      buffer[0] = L'\0';
      return;
    }
    text.copy(buffer.data(), text.size());
    buffer[text.size()] = L'\0';
  }
  std::wstring Text() const { return std::wstring(buffer.data()); }
  std::vector<wchar_t> buffer;
  wchar_t* data() { return buffer.data(); }
};

struct InOut {
  const wchar_t* in;
  const wchar_t* out;
};

// The extension starts at the last dot of the last component, so the dot in "C:\a.dir\file" does
// not count. A space after the dot means there is no extension, yet a lone final dot is one.
TEST(PathFindExtensionW, PointsAtTheExtensionOrTheEnd) {
  const InOut cases[] = {
      {L"C:\\a\\file.txt", L".txt"},   {L"C:\\a.dir\\file", L""},     {L"file.tar.gz", L".gz"},
      {L"C:\\a\\.hidden", L".hidden"}, {L"name.with space", L""},     {L"name.", L"."},
      {L"/home/u/a.flac", L".flac"},   {L"/home/u.d/readme", L""},    {L"", L""},
  };
  for (const auto& c : cases) {
    LPWSTR ext = PathFindExtensionW(c.in);
    EXPECT_EQ(std::wstring(ext), c.out) << c.in;
    // The result must point into the input itself. For "file.tar.gz" that is 11 - 3 = index 8;
    // without an extension it is the terminating null.
    EXPECT_EQ(ext, c.in + std::wstring(c.in).size() - std::wstring(c.out).size()) << c.in;
  }
  EXPECT_EQ(PathFindExtensionW(nullptr), nullptr);
}

// A trailing backslash stays with the component before it, giving "dir2\", and a drive's colon
// separates as a backslash does. A bare root comes back whole.
TEST(PathFindFileNameW, LastComponent) {
  const InOut cases[] = {
      {L"C:\\dir\\file.txt", L"file.txt"}, {L"C:\\dir1\\dir2\\", L"dir2\\"}, {L"file", L"file"},
      {L"C:file", L"file"},                {L"/a/b", L"b"},                   {L"C:\\", L"C:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::wstring(PathFindFileNameW(c.in)), c.out) << c.in;
}

TEST(PathStripPathW, KeepsOnlyTheLastComponent) {
  const InOut cases[] = {{L"C:\\dir\\file.txt", L"file.txt"}, {L"c:\\dir1\\dir2\\", L"dir2\\"}, {L"plain", L"plain"}};
  for (const auto& c : cases) {
    PathBuffer b(c.in);
    PathStripPathW(b.data());
    EXPECT_EQ(b.Text(), c.out) << c.in;
  }
}

// A function that changes a path in place and reports with a BOOL.
struct InPlaceCase {
  const wchar_t* in;
  const wchar_t* out;
  BOOL result;
};

// Taking the array by reference lets N be deduced, so no row count can go stale. Result and text
// are checked separately because FALSE does not always mean unchanged: PathStripToRootW empties
// "dir\file" and still returns FALSE.
template <std::size_t N>
void ExpectInPlace(BOOL (*function)(LPWSTR), const InPlaceCase (&cases)[N]) {
  for (const auto& c : cases) {
    PathBuffer b(c.in);
    EXPECT_EQ(function(b.data()), c.result) << c.in;
    EXPECT_EQ(b.Text(), c.out) << c.in;
  }
}

// TRUE means something was cut. The backslash before the last component goes too, unless it
// belongs to the root: "C:\dir\file" becomes "C:\dir", but "C:\file" becomes "C:\". A trailing
// backslash is cut by itself, and a server with its share counts as a root.
TEST(PathRemoveFileSpecW, RemovesTheLastComponentButNeverTheRoot) {
  const InPlaceCase cases[] = {
      {L"C:\\dir\\file", L"C:\\dir", TRUE},
      {L"C:\\file", L"C:\\", TRUE},
      {L"C:\\", L"C:\\", FALSE},
      {L"C:\\a\\b\\", L"C:\\a\\b", TRUE},
      {L"\\file", L"\\", TRUE},
      {L"file", L"", TRUE},
      {L"", L"", FALSE},
      {L"\\\\server\\share\\file", L"\\\\server\\share", TRUE},
      {L"\\\\server\\share", L"\\\\server\\share", FALSE},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\", TRUE},
      {L"/home/u", L"/home", TRUE},
  };
  ExpectInPlace(PathRemoveFileSpecW, cases);
}

TEST(PathStripToRootW, LeavesTheRoot) {
  const InPlaceCase cases[] = {
      {L"C:\\dir\\file", L"C:\\", TRUE},
      {L"\\\\server\\share\\dir\\f", L"\\\\server\\share", TRUE},
      {L"\\dir\\f", L"\\", TRUE},
      {L"/home/u/a.flac", L"/", TRUE},
      {L"dir\\file", L"", FALSE},
      {L"\\\\?\\D:\\x\\y", L"\\\\?\\D:\\", TRUE},
  };
  ExpectInPlace(PathStripToRootW, cases);
}

TEST(PathRemoveBackslashW, RemovesOneUnlessRoot) {
  struct Case {
    const wchar_t* in;
    const wchar_t* out;
    // Where the returned pointer lands: on the spot of the removed backslash, or on the last
    // character if nothing was removed. "C:\dir\" has its backslash at 6, which becomes the
    // terminator; "C:\dir" gives 5, its final letter.
    int returnedIndex;
  } cases[] = {
      {L"C:\\dir\\", L"C:\\dir", 6},
      {L"C:\\dir", L"C:\\dir", 5},
      {L"C:\\", L"C:\\", 2},
      {L"\\", L"\\", 0},
      {L"\\\\server\\share\\", L"\\\\server\\share", 14},
  };
  for (const auto& c : cases) {
    PathBuffer b(c.in);
    LPWSTR p = PathRemoveBackslashW(b.data());
    EXPECT_EQ(b.Text(), c.out) << c.in;
    EXPECT_EQ(p - b.data(), c.returnedIndex) << c.in;
  }
  // Empty text has no last character, so the start of the buffer is returned.
  PathBuffer empty(L"");
  EXPECT_EQ(PathRemoveBackslashW(empty.data()), empty.data());
}

TEST(PathRemoveExtensionW, CutsAtTheExtension) {
  const InOut cases[] = {{L"C:\\a\\b.txt", L"C:\\a\\b"}, {L"C:\\a.d\\b", L"C:\\a.d\\b"}, {L"x.tar.gz", L"x.tar"}};
  for (const auto& c : cases) {
    PathBuffer b(c.in);
    PathRemoveExtensionW(b.data());
    EXPECT_EQ(b.Text(), c.out) << c.in;
  }
}

TEST(PathSkipRootW, PointsPastTheRoot) {
  const InOut cases[] = {{L"C:\\a\\b", L"a\\b"}, {L"\\\\server\\share\\x", L"x"}, {L"\\a", L"a"}, {L"C:\\", L""}};
  for (const auto& c : cases) EXPECT_EQ(std::wstring(PathSkipRootW(c.in)), c.out) << c.in;
  // Null says there is no root at all, unlike "C:\", which gives a pointer to the empty text after
  // its root.
  EXPECT_EQ(PathSkipRootW(L"a\\b"), nullptr);
}

TEST(PathTests, ClassifyText) {
  struct Case {
    const wchar_t* path;
    BOOL relative, root, unc, url;
  } cases[] = {
      {L"C:\\", FALSE, TRUE, FALSE, FALSE},
      {L"C:", FALSE, FALSE, FALSE, FALSE},
      {L"C:\\a", FALSE, FALSE, FALSE, FALSE},
      {L"\\", FALSE, TRUE, FALSE, FALSE},
      {L"/", FALSE, TRUE, FALSE, FALSE},
      {L"a\\b", TRUE, FALSE, FALSE, FALSE},
      {L"", TRUE, FALSE, FALSE, FALSE},
      {L"\\\\server", FALSE, TRUE, TRUE, FALSE},
      {L"\\\\server\\share", FALSE, TRUE, TRUE, FALSE},
      {L"\\\\server\\share\\x", FALSE, FALSE, TRUE, FALSE},
      {L"\\\\?\\UNC\\server\\share", FALSE, TRUE, TRUE, FALSE},
      {L"\\\\?\\C:\\x", FALSE, FALSE, FALSE, FALSE},
      {L"\\\\?\\C:\\", FALSE, TRUE, FALSE, FALSE},
      {L"http://host/a.mp3", TRUE, FALSE, FALSE, TRUE},
      {L"file:///C:/a", TRUE, FALSE, FALSE, TRUE},
      {L"mms://h", TRUE, FALSE, FALSE, TRUE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathIsRelativeW(c.path), c.relative) << c.path;
    EXPECT_EQ(PathIsRootW(c.path), c.root) << c.path;
    EXPECT_EQ(PathIsUNCW(c.path), c.unc) << c.path;
    EXPECT_EQ(PathIsURLW(c.path), c.url) << c.path;
  }
  EXPECT_FALSE(PathIsURLW(nullptr));
}

// "*.*" matches even a name without a dot, and blanks after a semicolon are skipped. "abcabd"
// against "*abd" needs the star to try again: the match begun at index 0 fails on the c, and the
// one at index 3 succeeds.
TEST(PathMatchSpecW, WildcardsIgnoringCaseAndLists) {
  struct Case {
    const wchar_t* file;
    const wchar_t* spec;
    BOOL match;
  } cases[] = {
      {L"song.MP3", L"*.mp3", TRUE},   {L"song.mp3", L"*.flac", FALSE},       {L"noext", L"*.*", TRUE},
      {L"a1.txt", L"a?.txt", TRUE},    {L"a12.txt", L"a?.txt", FALSE},        {L"x.ogg", L"*.mp3; *.ogg", TRUE},
      {L"x.wav", L"*.mp3;*.ogg", FALSE}, {L"abcabd", L"*abd", TRUE},          {L"", L"*", TRUE},
  };
  for (const auto& c : cases) EXPECT_EQ(PathMatchSpecW(c.file, c.spec), c.match) << c.file << L" " << c.spec;
}

// A prefix has to end where a component ends, so "C:\a" is no prefix of "C:\ab". Its own trailing
// backslash and the case of letters make no difference.
TEST(PathIsPrefixW, WholeComponentsOnly) {
  struct Case {
    const wchar_t* prefix;
    const wchar_t* path;
    BOOL result;
  } cases[] = {
      {L"C:\\a", L"C:\\a\\b", TRUE},  {L"C:\\a\\", L"C:\\a\\b", TRUE}, {L"C:\\a", L"C:\\ab", FALSE},
      {L"C:\\", L"C:\\x", TRUE},      {L"D:\\", L"C:\\x", FALSE},      {L"c:\\A", L"C:\\a\\b", TRUE},
      {L"C:\\a\\b\\c", L"C:\\a\\b", FALSE},
  };
  for (const auto& c : cases) EXPECT_EQ(PathIsPrefixW(c.prefix, c.path), c.result) << c.prefix << L" " << c.path;
}

// A single lower-case letter anywhere keeps the whole path as it is. When the path does change,
// the drive letter changes with it.
TEST(PathMakePrettyW, LowerCasesOnlyAllUpperCasePaths) {
  const InPlaceCase cases[] = {
      {L"C:\\MUSIC\\A.FLAC", L"c:\\music\\a.flac", TRUE},
      {L"C:\\Music\\A.FLAC", L"C:\\Music\\A.FLAC", FALSE},
      {L"", L"", FALSE},
  };
  ExpectInPlace(PathMakePrettyW, cases);
}

// Empty text succeeds but gains no backslash, which would have turned it into a root. A path
// already ending in one is a success too.
TEST(PathAddBackslashW, AppendsWithinMaxPath) {
  struct Case {
    std::wstring in;
    std::wstring out;
    bool ok;
  } cases[] = {
      {L"C:\\a", L"C:\\a\\", true},
      {L"C:\\a\\", L"C:\\a\\", true},
      {L"", L"", true},
      {L"C:\\" + std::wstring(255, L'x'), L"C:\\" + std::wstring(255, L'x') + L"\\", true},  // 258 -> 259
      {L"C:\\" + std::wstring(256, L'x'), L"C:\\" + std::wstring(256, L'x'), false},         // 259 -> would be 260
  };
  for (const auto& c : cases) {
    PathBuffer b(c.in);
    LPWSTR end = PathAddBackslashW(b.data());
    EXPECT_EQ(end != nullptr, c.ok) << c.in.size();
    if (end) {
      // On success the pointer is at the new terminating null, index 5 for "C:\a\", so a caller
      // can go on appending there.
      EXPECT_EQ(end, b.data() + c.out.size());
    }
    EXPECT_EQ(b.Text(), c.out);
  }
}

TEST(PathAddExtensionW, AddsOnlyWhenThereIsNone) {
  struct Case {
    const wchar_t* in;
    // Null stands for ".exe".
    const wchar_t* ext;
    const wchar_t* out;
    BOOL result;
  } cases[] = {
      {L"C:\\a\\prog", nullptr, L"C:\\a\\prog.exe", TRUE},
      {L"C:\\a\\prog", L".txt", L"C:\\a\\prog.txt", TRUE},
      {L"C:\\a\\prog.dat", L".txt", L"C:\\a\\prog.dat", FALSE},
      {L"C:\\a.d\\prog", L".txt", L"C:\\a.d\\prog.txt", TRUE},
  };
  for (const auto& c : cases) {
    PathBuffer b(c.in);
    EXPECT_EQ(PathAddExtensionW(b.data(), c.ext), c.result) << c.in;
    EXPECT_EQ(b.Text(), c.out) << c.in;
  }
  PathBuffer full(std::wstring(257, L'x'));
  // 257 + 4 = 261 characters would pass the limit of 259, so the call is refused and the name
  // stays whole.
  EXPECT_FALSE(PathAddExtensionW(full.data(), L".abc"));
  EXPECT_EQ(full.Text(), std::wstring(257, L'x'));
}

// The new length has to be checked before the old extension is cut. 255 + 4 = 259 characters fit,
// but ".mkva" would make 260, and the refused path still has its ".txt".
TEST(PathRenameExtensionW, ReplacesOrAdds) {
  struct Case {
    std::wstring in;
    const wchar_t* ext;
    std::wstring out;
    BOOL result;
  } cases[] = {
      {L"C:\\a\\b.txt", L".doc", L"C:\\a\\b.doc", TRUE},
      {L"C:\\a\\b", L".doc", L"C:\\a\\b.doc", TRUE},
      {std::wstring(250, L'x') + L".txt", L".mkv", std::wstring(250, L'x') + L".mkv", TRUE},
      {std::wstring(255, L'x') + L".txt", L".mkva", std::wstring(255, L'x') + L".txt", FALSE},
  };
  for (const auto& c : cases) {
    PathBuffer b(c.in);
    EXPECT_EQ(PathRenameExtensionW(b.data(), c.ext), c.result) << c.in;
    EXPECT_EQ(b.Text(), c.out);
  }
}

// Each ".." removes the component before it but stops at the root, so "C:\..\..\x" is "C:\x". A
// relative path has no such stop: in "a\..\..\b" the first ".." removes the a and the second is
// kept. A trailing backslash survives, doubled ones become one, and empty text becomes "\".
TEST(PathCanonicalizeW, RemovesDotsWithinRoots) {
  const InOut cases[] = {
      {L"A:\\name_1\\.\\name_2\\..\\name_3", L"A:\\name_1\\name_3"},
      {L"A:\\name_1\\..\\name_2\\.\\name_3", L"A:\\name_2\\name_3"},
      {L"A:\\name_1\\.\\name_2\\.\\name_3\\..\\name_4\\..", L"A:\\name_1\\name_2"},
      {L"C:\\a\\.\\b", L"C:\\a\\b"},
      {L"C:\\a\\b\\..\\c", L"C:\\a\\c"},
      {L"C:\\..\\..\\x", L"C:\\x"},
      {L"C:\\a\\b\\..", L"C:\\a"},
      {L"C:\\a\\b\\..\\", L"C:\\a\\"},
      {L"C:\\a\\", L"C:\\a\\"},
      {L"C:\\a\\.", L"C:\\a"},
      {L"C:\\..", L"C:\\"},
      {L"\\\\server\\share\\..\\x", L"\\\\server\\share\\x"},
      {L"\\a\\..\\b", L"\\b"},
      {L"a\\..\\..\\b", L"..\\b"},
      {L"C:\\a\\\\b", L"C:\\a\\b"},
      {L"/home/u/../v", L"/home/v"},
      {L"", L"\\"},
  };
  for (const auto& c : cases) {
    wchar_t out[MAX_PATH];
    EXPECT_TRUE(PathCanonicalizeW(out, c.in)) << c.in;
    EXPECT_EQ(std::wstring(out), c.out) << c.in;
  }
}

TEST(PathCanonicalizeW, FailsBeyondMaxPath) {
  // Starts with text in it to show that a refused call empties the destination.
  wchar_t out[MAX_PATH] = L"junk";
  std::wstring longPath = L"C:\\" + std::wstring(260, L'a');
  EXPECT_FALSE(PathCanonicalizeW(out, longPath.c_str()));
  EXPECT_EQ(std::wstring(out), L"");
  // Shorter after canonicalising is still refused: the input must fit first.
  std::wstring shrinking = L"C:\\" + std::wstring(255, L'a') + L"\\..\\b";
  // The input is 3 + 255 + 5 = 263 characters, though its result would be just "C:\b".
  EXPECT_FALSE(PathCanonicalizeW(out, shrinking.c_str()));
  EXPECT_FALSE(PathCanonicalizeW(nullptr, L"C:\\"));
}

// A second part with its own drive or server replaces the first. One starting with a single
// backslash keeps only the first part's root, so "C:\a\b" and "\x" give "C:\x". An empty or null
// second part leaves the first.
TEST(PathCombineW, JoinsAndCanonicalises) {
  struct Case {
    const wchar_t* dir;
    const wchar_t* file;
    const wchar_t* out;
  } cases[] = {
      {L"C:\\a", L"b", L"C:\\a\\b"},
      {L"C:\\a\\", L"b", L"C:\\a\\b"},
      {L"C:\\a", L"..\\b", L"C:\\b"},
      {L"C:\\a\\b", L"\\x", L"C:\\x"},
      {L"\\\\srv\\sh\\a", L"\\x", L"\\\\srv\\sh\\x"},
      {L"C:\\a", L"D:\\x", L"D:\\x"},
      {L"C:\\a", L"\\\\srv\\sh\\x", L"\\\\srv\\sh\\x"},
      {L"C:\\a", L"", L"C:\\a"},
      {L"", L"b\\c", L"b\\c"},
      {L"C:\\a", nullptr, L"C:\\a"},
      {nullptr, L"C:\\b", L"C:\\b"},
  };
  for (const auto& c : cases) {
    wchar_t out[MAX_PATH];
    EXPECT_EQ(PathCombineW(out, c.dir, c.file), out);
    EXPECT_EQ(std::wstring(out), c.out) << (c.dir ? c.dir : L"null") << L" + " << (c.file ? c.file : L"null");
  }
}

TEST(PathCombineW, FailsWithAnEmptyResult) {
  wchar_t out[MAX_PATH] = L"junk";
  EXPECT_EQ(PathCombineW(out, nullptr, nullptr), nullptr);
  EXPECT_EQ(std::wstring(out), L"");
  std::wstring dir = L"C:\\" + std::wstring(200, L'a');
  std::wstring file = std::wstring(100, L'b');
  // The failure above emptied the buffer, so it is filled again to show that this one clears it
  // too. The joined length would be 203 + 1 + 100 = 304.
  wcscpy(out, L"junk");
  EXPECT_EQ(PathCombineW(out, dir.c_str(), file.c_str()), nullptr);
  EXPECT_EQ(std::wstring(out), L"");
  // The destination may be the first part, as callers often pass it.
  wchar_t same[MAX_PATH] = L"C:\\a\\b";
  EXPECT_EQ(PathCombineW(same, same, L"..\\c"), same);
  EXPECT_EQ(std::wstring(same), L"C:\\a\\c");
}

// A leading backslash on the added part does not go back to the root as it does in PathCombineW:
// "C:\a" and "\b" give "C:\a\b". A server path still replaces everything.
TEST(PathAppendW, AppendsRelativeParts) {
  struct Case {
    const wchar_t* path;
    const wchar_t* more;
    const wchar_t* out;
  } cases[] = {
      {L"C:\\a", L"b", L"C:\\a\\b"},
      {L"C:\\a", L"\\b", L"C:\\a\\b"},
      {L"C:\\a", L"\\\\srv\\sh", L"\\\\srv\\sh"},
      {L"C:\\a\\b", L"..\\c", L"C:\\a\\c"},
      {L"", L"b", L"b"},
  };
  for (const auto& c : cases) {
    PathBuffer b(c.path);
    EXPECT_TRUE(PathAppendW(b.data(), c.more)) << c.path;
    EXPECT_EQ(b.Text(), c.out) << c.path << L" + " << c.more;
  }
  std::wstring longDir = L"C:\\" + std::wstring(250, L'a');
  PathBuffer tooLong(longDir);
  // At 253 characters only 6 more fit, and the separator takes one of them. The path survives the
  // refusal here, whereas PathCombineW empties its destination.
  EXPECT_FALSE(PathAppendW(tooLong.data(), L"bbbbbbbbbbbbbbb"));
  EXPECT_EQ(tooLong.Text(), longDir);
}

// There is one ".." for each component of the starting folder beyond the common part: "C:\a\b\c"
// and "C:\x" share only the root, which takes three. A target below the starting folder gets ".\"
// instead. Components are compared without regard to case.
TEST(PathRelativePathToW, BuildsDotDotPaths) {
  struct Case {
    const wchar_t* from;
    // With FILE_ATTRIBUTE_DIRECTORY the path is itself the starting folder. With 0 it is a file
    // and its last component is dropped first, so "C:\a\b\list.m3u" starts from "C:\a\b" and gives
    // the same result as the row before it.
    DWORD fromAttr;
    const wchar_t* to;
    const wchar_t* out;
  } cases[] = {
      {L"C:\\a", FILE_ATTRIBUTE_DIRECTORY, L"C:\\a\\b.txt", L".\\b.txt"},
      {L"C:\\a\\b", FILE_ATTRIBUTE_DIRECTORY, L"C:\\a\\c\\d.txt", L"..\\c\\d.txt"},
      {L"C:\\a\\b\\list.m3u", 0, L"C:\\a\\c\\d.txt", L"..\\c\\d.txt"},
      {L"C:\\a\\b\\c", FILE_ATTRIBUTE_DIRECTORY, L"C:\\x", L"..\\..\\..\\x"},
      {L"C:\\Music", FILE_ATTRIBUTE_DIRECTORY, L"c:\\music\\a.flac", L".\\a.flac"},
      {L"\\\\srv\\sh\\a", FILE_ATTRIBUTE_DIRECTORY, L"\\\\srv\\sh\\b\\f", L"..\\b\\f"},
      {L"C:\\FolderA\\FolderB\\FolderC", FILE_ATTRIBUTE_DIRECTORY, L"C:\\FolderA\\FolderD\\FolderE",
       L"..\\..\\FolderD\\FolderE"},
  };
  for (const auto& c : cases) {
    wchar_t out[MAX_PATH];
    EXPECT_TRUE(PathRelativePathToW(out, c.from, c.fromAttr, c.to, 0)) << c.from << L" -> " << c.to;
    EXPECT_EQ(std::wstring(out), c.out) << c.from << L" -> " << c.to;
  }
  wchar_t out[MAX_PATH] = L"junk";
  // No relative path leads from one drive to another, so the call fails and leaves empty text.
  EXPECT_FALSE(PathRelativePathToW(out, L"C:\\a", FILE_ATTRIBUTE_DIRECTORY, L"D:\\a\\b", 0));
  EXPECT_EQ(std::wstring(out), L"");
}

// Quotes are added only when there is a space, and taken away only as a pair: an opening quote
// alone stays.
TEST(PathQuoteSpaces, QuotesAndUnquotes) {
  const InPlaceCase quote[] = {
      {L"C:\\my music\\a.flac", L"\"C:\\my music\\a.flac\"", TRUE},
      {L"C:\\music", L"C:\\music", FALSE},
  };
  ExpectInPlace(PathQuoteSpacesW, quote);
  const InPlaceCase unquote[] = {
      {L"\"C:\\my music\\a.flac\"", L"C:\\my music\\a.flac", TRUE},
      {L"C:\\music", L"C:\\music", FALSE},
      {L"\"C:\\a", L"\"C:\\a", FALSE},
  };
  ExpectInPlace(PathUnquoteSpacesW, unquote);
}

TEST(PathCompactPathExW, FitsWithAnEllipsis) {
  struct Case {
    const wchar_t* in;
    // Counts the terminating null, so 20 allows 19 characters: "C:\pa" (5), "..." (3) and
    // "\sample.txt" (11). When the file name alone is too long, the folders go and the name is
    // cut, as in "averyver...", 11 characters for 12.
    UINT max;
    const wchar_t* out;
  } cases[] = {
      {L"C:\\short.txt", 40, L"C:\\short.txt"},
      {L"C:\\path1\\path2\\sample.txt", 20, L"C:\\pa...\\sample.txt"},
      {L"My Filename", 10, L"My Fil..."},
      {L"C:\\dir\\averyveryverylongname.txt", 12, L"averyver..."},
  };
  for (const auto& c : cases) {
    wchar_t out[64];
    EXPECT_TRUE(PathCompactPathExW(out, c.in, c.max, 0)) << c.in;
    EXPECT_EQ(std::wstring(out), c.out) << c.in;
    EXPECT_LT(std::wstring(out).size(), c.max);
  }
  wchar_t out[8];
  // One character would fit in 8, so it is the nonzero last argument that is refused.
  EXPECT_FALSE(PathCompactPathExW(out, L"x", 8, 1));
}

// By width: in a fixed-pitch font every character is as wide as another, so
// the cases read as character counts.
TEST(PathCompactPathW, FitsThePixelWidthWithAnEllipsis) {
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                           ANTIALIASED_QUALITY, FIXED_PITCH, L"Courier New");
  HGDIOBJ old = SelectObject(dc, font);
  // The width of one character turns each row's count into pixels. At zero every row would ask for
  // no width at all, so the test stops there.
  SIZE one{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, L"M", 1, &one));
  ASSERT_GT(one.cx, 0);
  struct Case {
    const wchar_t* in;
    // Has no place for a null, unlike the limit of PathCompactPathExW: 19 here gives the text that
    // 20 gives there. With room for two characters even the ellipsis is cut.
    UINT chars;
    const wchar_t* out;
  } cases[] = {
      {L"C:\\short.txt", 40, L"C:\\short.txt"},
      {L"C:\\path1\\path2\\sample.txt", 19, L"C:\\pa...\\sample.txt"},
      {L"C:\\path1\\path2\\sample.txt", 14, L"...\\sample.txt"},
      {L"My Filename", 9, L"My Fil..."},
      {L"C:\\dir\\averyveryverylongname.txt", 11, L"averyver..."},
      {L"C:\\dir\\name.txt", 2, L".."},
  };
  for (const auto& c : cases) {
    wchar_t path[64];
    std::wcscpy(path, c.in);
    UINT dx = c.chars * static_cast<UINT>(one.cx);
    EXPECT_TRUE(PathCompactPathW(dc, path, dx)) << c.in;
    EXPECT_EQ(std::wstring(path), c.out) << c.in;
    SIZE size{};
    GetTextExtentPoint32W(dc, path, static_cast<int>(std::wcslen(path)), &size);
    EXPECT_LE(size.cx, static_cast<LONG>(dx)) << c.in;
  }
  EXPECT_FALSE(PathCompactPathW(dc, nullptr, 100));
  // A font must not be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
}

}  // namespace
