// The shell link object over link files written here from the published
// format of shell link files, and over symbolic links.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/ShellLinkFile.h"
#include "platform/shell/shobjidl.h"
#include "platform/shell/tests/ShellLinkFiles.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using qmv::platform::ParseShellLinkFile;
using qmv::platform::ShellLinkFile;
using qmv::testing::shelllink::LinkFile;
using qmv::testing::shelllink::LinkSpec;

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before a
  // test loads the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a COM apartment and a folder for its links. Drive mappings are environment
// variables and outlast a test, so a test that depends on one sets it itself.
class ShellLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    dir = qmv::testing::MakeTestDir("shell-link");
  }
  void TearDown() override { CoUninitialize(); }

  // Loads and resolves the link as a folder list does; the path, or the
  // HRESULT of the step that failed.
  struct Outcome {
    // The steps start as failures, so a step that was not reached can't pass for a success.
    HRESULT load = E_FAIL, resolve = E_FAIL, path = E_FAIL;
    std::wstring target;
  };
  // Runs Load, Resolve and GetPath in that order. A failed Load ends it, but a failed Resolve
  // doesn't, so path and target are filled in even for a missing target.
  static Outcome Follow(const std::wstring& link) {
    Outcome o;
    CComPtr<IShellLinkW> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&shellLink)))) return o;
    CComQIPtr<IPersistFile> file(shellLink);
    o.load = file->Load(link.c_str(), 0);
    if (FAILED(o.load)) return o;
    // SLR_NO_UI makes a missing target come back as an error instead of a dialog that would wait
    // for a user.
    o.resolve = shellLink->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH);
    // The x shows whether GetPath wrote to the buffer: an untouched one would give the target "x",
    // not an empty string.
    WCHAR buffer[MAX_PATH] = {L'x'};
    o.path = shellLink->GetPath(buffer, MAX_PATH, nullptr, 0);
    o.target = buffer;
    return o;
  }

  // Writing the same name again replaces the file, so a test can reuse one name. The result is the
  // Windows form of the path, as Load expects it.
  std::wstring Write(const std::string& name, const LinkSpec& spec) {
    WriteFile(dir / name, LinkFile(spec));
    return Windows(dir / name);
  }
  static std::wstring Windows(const fs::path& p) { return qmv::platform::PosixPathToWindows(p.string()); }

  fs::path dir;
};

// Each case writes its own a.lnk into the test's folder and follows it. As the link lies directly
// in dir, a relative path such as near\sub has to come out as dir/near/sub.
TEST_F(ShellLinkTest, LinksToFoldersResolveThroughTheDriveMapping) {
  // Drive C: and the UNC root are folders of the test.
  fs::create_directories(dir / "c" / "Music" / "Für Elise");
  // The targets have to exist, because Resolve answers ERROR_FILE_NOT_FOUND for a path that is not
  // there.
  fs::create_directories(dir / "c" / "Music" / "Album");
  fs::create_directories(dir / "unc" / "server" / "share" / "dir");
  fs::create_directories(dir / "near" / "sub");
  // With these set, C:\Music\Album stands for c/Music/Album below dir, and \\server\share\dir for
  // unc/server/share/dir. They must be set before the first link is followed.
  setenv("QMV_DRIVE_C", (dir / "c").c_str(), 1);
  setenv("QMV_UNC_ROOT", (dir / "unc").c_str(), 1);
  setenv("QMV_LNK_MUSIC", "C:\\Music", 1);

  struct Case {
    const char* name;
    LinkSpec spec;
    std::wstring target;
  };
  // Starts from a default LinkSpec and applies the case's changes, so a table row names only the
  // fields it is about.
  auto spec = [](auto change) {
    LinkSpec s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"local path in the system code page", spec([](LinkSpec& s) { s.localBase = "C:\\Music\\", s.suffix = "Album"; }),
       L"C:\\Music\\Album"},
      {"local path with its Unicode form", spec([](LinkSpec& s) {
         // The code page form holds a question mark in place of the ü. Only a reader that prefers
         // the Unicode form arrives at the existing folder.
         s.localBase = "C:\\Music\\F?r Elise", s.localBaseUnicode = L"C:\\Music\\F\u00FCr Elise";
       }),
       L"C:\\Music\\F\u00FCr Elise"},
      {"network share and suffix", spec([](LinkSpec& s) { s.share = "\\\\server\\share", s.suffix = "dir"; }),
       L"\\\\server\\share\\dir"},
      {"item IDs, strings and a path together", spec([](LinkSpec& s) {
         // One item: its size 5, low byte first and counting itself, then three bytes of data. The
         // reader must step over it to reach the link info.
         s.idList = {5, 0, 0x1F, 0x50, 0x00};
         s.localBase = "C:\\Music\\Album";
         s.name = L"My album", s.workingDir = L"C:\\Music", s.arguments = L"/play";
       }),
       L"C:\\Music\\Album"},
      {"environment variables", spec([](LinkSpec& s) { s.environmentTarget = L"%QMV_LNK_MUSIC%\\Album"; }),
       L"C:\\Music\\Album"},
      {"a relative path alone, from the link's folder", spec([](LinkSpec& s) { s.relativePath = L".\\near\\sub"; }),
       Windows(dir / "near" / "sub")},
      {"a link whose target moved with it (found by its relative path)",
       spec([](LinkSpec& s) { s.localBase = "C:\\Elsewhere\\sub", s.relativePath = L"near\\sub"; }),
       Windows(dir / "near" / "sub")},
      {"link info that is to be ignored", spec([](LinkSpec& s) {
         // The ignored block still lies between header and strings, so its size must be used to
         // skip it. The relative path after it is stored in single bytes here.
         s.localBase = "C:\\Nowhere", s.forceNoLinkInfo = true, s.relativePath = L"near\\sub";
         s.unicodeStrings = false;
       }),
       Windows(dir / "near" / "sub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = Follow(Write("a.lnk", c.spec));
    EXPECT_EQ(S_OK, o.load);
    EXPECT_EQ(S_OK, o.resolve);
    EXPECT_EQ(S_OK, o.path);
    EXPECT_EQ(c.target, o.target);
  }
}

TEST_F(ShellLinkTest, BrokenAndForeignFilesFail) {
  // C: is the test's folder itself, which has no entry named Gone. The link is well formed, so it
  // is Resolve that fails and not Load.
  setenv("QMV_DRIVE_C", dir.c_str(), 1);
  LinkSpec missing;
  missing.localBase = "C:\\Gone";
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Follow(Write("gone.lnk", missing)).resolve);

  const std::vector<std::uint8_t> good = LinkFile(missing);
  std::vector<std::uint8_t> otherClass = good;
  // Byte 4 is the first of the class ID, after the four-byte header size. The rest of the file
  // stays valid, so the class alone is the reason for refusal.
  otherClass[4] ^= 0xFF;
  WriteFile(dir / "class.lnk", otherClass);
  EXPECT_EQ(E_FAIL, Follow(Windows(dir / "class.lnk")).load);
  // Ten bytes of text, far short of the 0x4C bytes a link's header takes.
  WriteFile(dir / "text.lnk", {'[', 'I', 'n', 't', 'e', 'r', 'n', 'e', 't', ']'});
  EXPECT_EQ(E_FAIL, Follow(Windows(dir / "text.lnk")).load);
  // An absent file is told apart from an unreadable one: Load gives ERROR_FILE_NOT_FOUND here and
  // E_FAIL above.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Follow(Windows(dir / "none.lnk")).load);

  // A link to something that is not a file loads and resolves, and has no path.
  LinkSpec items;
  items.idList = {5, 0, 0x1F, 0x50, 0x00};
  const Outcome o = Follow(Write("items.lnk", items));
  EXPECT_EQ(S_OK, o.resolve);
  // S_FALSE passes a SUCCEEDED check, so callers have to compare with S_OK or look for an empty
  // path.
  EXPECT_EQ(S_FALSE, o.path);
  EXPECT_EQ(L"", o.target);
}

// Fills in the item list, link info in both forms, two strings and the environment block, so that
// the cuts fall inside each of these kinds of part.
TEST_F(ShellLinkTest, ALinkFileCutShortIsNotRead) {
  LinkSpec spec;
  spec.idList = {5, 0, 0x1F, 0x50, 0x00};
  spec.localBase = "C:\\Music\\", spec.suffix = "Album", spec.localBaseUnicode = L"C:\\Music\\";
  spec.suffixUnicode = L"Album";
  spec.name = L"name";
  spec.relativePath = L"..\\x";
  spec.environmentTarget = L"%X%";
  const std::vector<std::uint8_t> bytes = LinkFile(spec);
  ShellLinkFile link;
  ASSERT_TRUE(ParseShellLinkFile(bytes.data(), bytes.size(), link));
  // The parser joins base and suffix itself: "C:\Music\" and "Album" become one path.
  EXPECT_EQ(L"C:\\Music\\Album", link.localPath);
  EXPECT_EQ(L"..\\x", link.relativePath);
  // Parsing keeps the variable as written; it is expanded only when the link is followed.
  EXPECT_EQ(L"%X%", link.environmentTarget);
  // Every cut before the extra data leaves out a part the flags promise; a cut
  // inside the environment block leaves a block longer than the file.
  const std::size_t extraData = bytes.size() - 4 - 0x314;
  // The file is 998 bytes: header 76, item list 9, link info 101, two strings of 10, environment
  // block 788 and terminal block 4. The loop therefore tries the sizes 0 to 993.
  for (std::size_t size = 0; size < bytes.size() - 4; ++size) {
    // At 206 bytes the file ends cleanly after the strings, with no partial block behind them, so
    // this size is left out of the check.
    if (size == extraData) continue;
    EXPECT_FALSE(ParseShellLinkFile(bytes.data(), size, link)) << size;
  }
  // The terminal block may be missing.
  EXPECT_TRUE(ParseShellLinkFile(bytes.data(), bytes.size() - 4, link));
}

TEST_F(ShellLinkTest, SymbolicLinksAreLinksToTheirDestination) {
  fs::create_directories(dir / "real" / "folder");
  fs::create_directory_symlink(dir / "real" / "folder", dir / "to-folder");
  // The destination is stored as plain "real" and counts from the folder that holds the link, not
  // from the current one.
  fs::create_directory_symlink("real", dir / "relative");
  // A symbolic link can be made without its destination. Such a link fails in Resolve, like a link
  // file whose target is gone.
  fs::create_symlink(dir / "gone", dir / "dangling");
  const Outcome absolute = Follow(Windows(dir / "to-folder"));
  EXPECT_EQ(S_OK, absolute.resolve);
  EXPECT_EQ(Windows(dir / "real" / "folder"), absolute.target);
  EXPECT_EQ(Windows(dir / "real"), Follow(Windows(dir / "relative")).target);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Follow(Windows(dir / "dangling")).resolve);
  // A plain folder is no link.
  EXPECT_TRUE(FAILED(Follow(Windows(dir / "real")).load));
}

TEST_F(ShellLinkTest, APathLongerThanTheBufferIsNotCut) {
  LinkSpec spec;
  // Three characters of drive and 300 letters make 303, more than the 260 of MAX_PATH.
  spec.localBase = "C:\\" + std::string(300, 'a');
  CComPtr<IShellLinkW> link;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&link)));
  // Resolve is left out on purpose: the target does not exist, and GetPath has to answer from the
  // loaded file alone.
  ASSERT_EQ(S_OK, CComQIPtr<IPersistFile>(link)->Load(Write("long.lnk", spec).c_str(), 0));
  WCHAR buffer[MAX_PATH] = {L'x'};
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), link->GetPath(buffer, MAX_PATH, nullptr, 0));
  // The buffer is emptied on failure, so a caller that ignores the result gets no shortened path
  // that might name something else.
  EXPECT_EQ(L'\0', buffer[0]);
  std::vector<WCHAR> big(400);
  WIN32_FIND_DATAW found{};
  EXPECT_EQ(S_OK, link->GetPath(big.data(), 400, &found, 0));
  EXPECT_EQ(303u, std::wstring(big.data()).size());
  // Nothing exists at this path, so the attributes can only come from the link's header, where
  // LinkFile puts 0x10.
  EXPECT_EQ(0x10u, found.dwFileAttributes);
  EXPECT_EQ(E_INVALIDARG, link->GetPath(nullptr, 10, nullptr, 0));
  CLSID clsid{};
  EXPECT_EQ(S_OK, CComQIPtr<IPersistFile>(link)->GetClassID(&clsid));
  EXPECT_EQ(CLSID_ShellLink, clsid);
}

}  // namespace

// An existing path becomes an item list and comes back from it whole; what
// does not exist or is no path is refused, and a list of another kind gives
// no path.
TEST(ItemIdLists, APathGoesThroughAnItemListAndBack) {
  const fs::path dir = qmv::testing::MakeTestDir("item-lists");
  // The file must exist before its path is parsed, since a missing one is refused.
  std::ofstream(dir / "Song one.flac") << "x";
  const std::wstring file = qmv::platform::PosixPathToWindows((dir / "Song one.flac").string());
  const std::wstring folder = qmv::platform::PosixPathToWindows(dir.string());
  for (const std::wstring& path : {file, folder}) {
    PIDLIST_ABSOLUTE list = nullptr;
    // A junk start value, so the zero below shows that the call wrote to it.
    SFGAOF attributes = 7;
    ASSERT_EQ(SHParseDisplayName(path.c_str(), nullptr, &list, 0, &attributes), S_OK);
    ASSERT_TRUE(list);
    EXPECT_EQ(attributes, 0u);
    WCHAR back[MAX_PATH] = L"junk";
    EXPECT_TRUE(SHGetPathFromIDListW(list, back));
    EXPECT_EQ(std::wstring(back), path);
    // A successful call hands the list to the caller, who frees it; each pass makes a new one.
    ILFree(list);
  }
  // A relative name is taken from the current folder, ".." resolved.
  PIDLIST_ABSOLUTE list = nullptr;
  const std::wstring dotted = folder + L"\\sub\\..\\Song one.flac";
  // The folder is needed on disk: a POSIX lookup of "sub/.." fails when sub is missing.
  fs::create_directories(dir / "sub");
  ASSERT_EQ(SHParseDisplayName(dotted.c_str(), nullptr, &list, 0, nullptr), S_OK);
  WCHAR back[MAX_PATH];
  EXPECT_TRUE(SHGetPathFromIDListW(list, back));
  EXPECT_EQ(std::wstring(back), file);
  ILFree(list);

  // A pointer that must not survive: the failed call has to set it to null, or a caller could free
  // junk.
  list = reinterpret_cast<PIDLIST_ABSOLUTE>(1);
  EXPECT_EQ(SHParseDisplayName((folder + L"\\missing.flac").c_str(), nullptr, &list, 0, nullptr),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(list, nullptr);
  // Braces after "::" name an object of the shell's namespace, not a path, so the error differs
  // from that of a missing file.
  EXPECT_EQ(SHParseDisplayName(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", nullptr, &list, 0, nullptr), E_INVALIDARG);
  EXPECT_EQ(SHParseDisplayName(L"", nullptr, &list, 0, nullptr), E_INVALIDARG);
  // Another shell's item (a size and bytes of its own) and the empty list.
  const BYTE foreign[] = {6, 0, 'A', 'B', 'C', 'D', 0, 0};
  const BYTE empty[] = {0, 0};
  // The foreign item's size 6 covers itself and four letters, and a zero size ends the list. Both
  // lists are well formed, yet neither holds a path, and the junk in the buffer must be cleared.
  for (const BYTE* bytes : {foreign, empty}) {
    WCHAR none[MAX_PATH] = L"junk";
    EXPECT_FALSE(SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(bytes), none));
    EXPECT_EQ(none[0], L'\0');
  }
}

// Each successful call gives a newly allocated string that the caller frees with CoTaskMemFree.
TEST(ItemIdLists, StrRetToStrHandsBackEachKindOfName) {
  LPWSTR out = nullptr;
  STRRET wide{};
  wide.uType = STRRET_WSTR;
  // Room for five letters and the terminator. It must come from the COM allocator, because the
  // call frees it.
  wide.pOleStr = static_cast<LPWSTR>(CoTaskMemAlloc(6 * sizeof(WCHAR)));
  std::wmemcpy(wide.pOleStr, L"Music", 6);
  ASSERT_EQ(StrRetToStrW(&wide, nullptr, &out), S_OK);
  EXPECT_EQ(std::wstring(out), L"Music");
  EXPECT_EQ(wide.pOleStr, nullptr);  // freed by the call
  CoTaskMemFree(out);

  STRRET ansi{};
  ansi.uType = STRRET_CSTR;
  // The last two bytes are é in UTF-8, so narrow names are read as UTF-8 and five bytes become
  // four characters.
  std::strcpy(ansi.cStr, "Caf\xC3\xA9");
  ASSERT_EQ(StrRetToStrW(&ansi, nullptr, &out), S_OK);
  EXPECT_EQ(std::wstring(out), L"Caf\u00E9");
  CoTaskMemFree(out);

  // An offset into the item the folder was asked about.
  const BYTE item[] = {10, 0, 'x', 'y', 'N', 'a', 'm', 'e', 0, 0, 0, 0};
  STRRET offset{};
  offset.uType = STRRET_OFFSET;
  // Counted from the start of the item: two bytes of size and the letters x and y come first, so 4
  // lands on the N.
  offset.uOffset = 4;
  ASSERT_EQ(StrRetToStrW(&offset, reinterpret_cast<PCUITEMID_CHILD>(item), &out), S_OK);
  EXPECT_EQ(std::wstring(out), L"Name");
  CoTaskMemFree(out);
  // Without the item there is nothing to count the offset from.
  EXPECT_EQ(StrRetToStrW(&offset, nullptr, &out), E_INVALIDARG);

  STRRET odd{};
  odd.uType = 7;
  EXPECT_EQ(StrRetToStrW(&odd, nullptr, &out), E_INVALIDARG);
  // A refused call leaves null, not the pointer freed above.
  EXPECT_EQ(out, nullptr);
}
