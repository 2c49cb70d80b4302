// The second player's ZUreda source module: the RuntimeManifest's checks, the
// two folders in their order, the user's box when neither holds a usable set,
// and the library kept once loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/PathUtils.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"
#include "player2/ZUredaModuleLoader.h"

namespace qmv::player2 {
namespace {

namespace fs = std::filesystem;

// Names that belong to the five families without being the system's
// libraries, which a test process may have loaded from elsewhere.
const std::vector<std::string> kFamilyStandIns = {"libavformat_t.so.1", "libavcodec_t.so.1", "libavutil_t.so.1",
                                                  "libswscale_t.so.1", "libswresample_t.so.1"};

// The temporary stream is flushed and closed when the statement ends, so the loader sees the whole
// file as soon as this returns. Existing content is replaced, which lets a test rewrite one
// manifest case after case.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that can't be opened reads as an empty string, with no error raised. Binary mode keeps
// the bytes exactly as they were written.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The end string follows the last name too: two names give "a\nb\n". A case that needs an
// unterminated last line has to cut that final character off itself.
std::string Lines(const std::vector<std::string>& names, const char* end = "\n") {
  std::string text;
  for (const std::string& name : names) text += name + end;
  return text;
}

CString Folder(const fs::path& path) { return CString(path.wstring().c_str()); }

// Each test builds its folders under its own m_root and hands them to the loader. The message box
// is answered through the environment, so the tests run unattended, and the log shows whether a
// box came up and what it said.
class ZUredaModuleLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = qmv::testing::MakeTestDir("zureda-loader");
    m_log = m_root / "answers.log";
    // Both variables have to be in place before a test can cause a box. The log lies inside the
    // test directory and does not exist until something is answered, so its absence means that no
    // box was shown.
    setenv("QMV_ANSWERS", "messagebox -> ok", 1);
    setenv("QMV_ANSWERS_LOG", m_log.c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  }
  void TearDown() override {
    // A test's local CComPtr objects are destroyed when its body ends, before TearDown runs, so
    // their interfaces are released while COM is still initialised.
    CoUninitialize();
    unsetenv("QMV_ANSWERS");
    unsetenv("QMV_ANSWERS_LOG");
  }

  // A folder holding the stand-ins of the five families.
  fs::path StandInFolder(const std::string& name) {
    const fs::path folder = m_root / name;
    fs::create_directories(folder);
    // Empty files are enough here because the manifest check wants the listed files to be present
    // and does not load them.
    for (const std::string& library : kFamilyStandIns) WriteFile(folder / library, "");
    return folder;
  }

  // A folder laid out as the build lays out QuorFilters: the filter library,
  // its manifest and the ZUreda libraries it names, linked to the real ones.
  void LayOutRealModule(const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path built = fs::path(QMV_ZUREDA_AX).parent_path();
    fs::create_symlink(QMV_ZUREDA_AX, folder / "QMV-ZUreda-Source.ax");
    fs::copy_file(built / "QMV-ZUreda-Source.runtime", folder / "QMV-ZUreda-Source.runtime");
    std::istringstream manifest(ReadFile(built / "QMV-ZUreda-Source.runtime"));
    // Each line is used as a file name as it stands, so the built manifest needs plain LF endings
    // and no duplicates: a trailing CR would name a file that isn't there, and a second link of
    // the same name would throw. The canonical path makes each link point straight at the final
    // file, even where the built name is itself a link.
    for (std::string line; std::getline(manifest, line);)
      fs::create_symlink(fs::canonical(built / line), folder / line);
  }

  std::string Answers() { return ReadFile(m_log); }

  fs::path m_root;
  fs::path m_log;
};

TEST(ManifestEntryTest, OnlySharedObjectNamesOfTheAllowedCharactersAreValid) {
  // The valid cases start with "lib", have a lower-case ".so" and end there or in dot-separated
  // groups of digits. The others each break the form in some way, for instance with an empty
  // group, a letter among the digits, a path separator or stray bytes at either end.
  struct Case {
    const char* entry;
    bool valid;
  } const cases[] = {
      {"libavformat.so.59", true},
      {"libavcodec.so.59.37.100", true},
      {"libfoo.so", true},
      {"libx264.so.164", true},
      {"lib+c-d_e.so.1", true},
      {"a.so", false},
      {"avformat-63.dll", false},
      {"libavformat.SO.59", false},
      {"libavformat.so.", false},
      {"libavformat.so.5a", false},
      {"libavformat.so..5", false},
      {".so.59", false},
      {" libavutil.so.57", false},
      {"libavutil.so.57\t", false},
      {"\xEF\xBB\xBFlibavutil.so.57", false},
      {"lib/avutil.so.57", false},
      {"", false},
      {"libavutil.so.57x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidManifestEntry(c.entry), c.valid) << c.entry;
}

TEST_F(ZUredaModuleLoaderTest, ManifestChecksGiveTheReasonOfTheFirstFailingEntry) {
  const fs::path folder = StandInFolder("checks");
  WriteFile(folder / "libextra.so.2", "");
  // Everything but libswresample_t.so.1, so a manifest made from this list lacks exactly one
  // family until a case adds that name.
  std::vector<std::string> four(kFamilyStandIns.begin(), kFamilyStandIns.end() - 1);
  // The entries field is the number of lines accepted before the check stopped. With a blank line
  // after four names it is 4; four names and libextra.so.2 twice give 6, and the missing family is
  // reported only after all six have passed. The missing-file case names just one family, yet
  // gives the missing file as its reason, since that is met first.
  struct Case {
    const char* what;
    std::string manifest;
    const wchar_t* error;
    int entries;
  } const cases[] = {
      {"the five, LF", Lines(kFamilyStandIns), L"", 5},
      {"the five, CRLF", Lines(kFamilyStandIns, "\r\n"), L"", 5},
      {"no line feed after the last", Lines(kFamilyStandIns).substr(0, Lines(kFamilyStandIns).size() - 1), L"", 5},
      {"others beside the five", Lines(kFamilyStandIns) + "libextra.so.2\n", L"", 6},
      {"duplicates count", Lines(four) + Lines(four) + "libswresample_t.so.1\n", L"", 9},
      {"a blank line", Lines(four) + "\n" + "libswresample_t.so.1\n", L"Invalid runtime manifest entry", 4},
      {"a byte-order mark", "\xEF\xBB\xBF" + Lines(kFamilyStandIns), L"Invalid runtime manifest entry", 0},
      {"a blank after a name", "libavformat_t.so.1 \n" + Lines(four), L"Invalid runtime manifest entry", 0},
      {"a Windows name", "avformat-63.dll\n" + Lines(kFamilyStandIns), L"Invalid runtime manifest entry", 0},
      {"four families and others", Lines(four) + "libextra.so.2\nlibextra.so.2\n", L"Incomplete runtime manifest", 6},
      {"a listed file missing", "libavformat_t.so.1\nlibswscale.so.404\n", L"Missing dependency: libswscale.so.404", 1},
      {"empty", "", L"Incomplete runtime manifest", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(folder / "QMV-ZUreda-Source.runtime", c.manifest);
    const ManifestCheck check = CheckRuntimeManifest(Folder(folder));
    EXPECT_STREQ(check.error.GetString(), c.error);
    EXPECT_EQ(check.entries, c.entries);
  }
  // A capitalised name that is there still belongs to no family.
  WriteFile(folder / "LIBSWRESAMPLE_T.so.1", "");
  // The file was created just above, so the reason can't be a missing dependency; what fails is
  // the case-sensitive match against the families.
  WriteFile(folder / "QMV-ZUreda-Source.runtime", Lines(four) + "LIBSWRESAMPLE_T.so.1\n");
  EXPECT_STREQ(CheckRuntimeManifest(Folder(folder)).error.GetString(), L"Incomplete runtime manifest");

  // An absent manifest has a reason of its own, unlike the empty one in the table, which counts as
  // incomplete.
  fs::remove(folder / "QMV-ZUreda-Source.runtime");
  EXPECT_STREQ(CheckRuntimeManifest(Folder(folder)).error.GetString(), L"Runtime manifest missing or unreadable");
}

// A library of a listed name that the process already loaded counts only when
// it is the folder's own file.
TEST_F(ZUredaModuleLoaderTest, ALibraryLoadedFromElsewhereConflicts) {
  const fs::path elsewhere = m_root / "elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file(QMV_PLAIN_LIBRARY, elsewhere / "libqmvshared.so.1");
  // The handle is held until both folders have been checked, because a conflict can arise only
  // while the library is loaded.
  HMODULE loaded = LoadLibraryW(Folder(elsewhere / "libqmvshared.so.1"));
  ASSERT_NE(loaded, nullptr);

  const fs::path copy = StandInFolder("copy");
  // The copy has the same name and the same bytes as the loaded library but is another file, so
  // this shows that identity decides and not content.
  fs::copy_file(QMV_PLAIN_LIBRARY, copy / "libqmvshared.so.1");
  WriteFile(copy / "QMV-ZUreda-Source.runtime", Lines(kFamilyStandIns) + "libqmvshared.so.1\n");
  EXPECT_STREQ(CheckRuntimeManifest(Folder(copy)).error.GetString(), L"Conflicting loaded DLL: libqmvshared.so.1");

  // The same file reached through a link is the loaded library.
  const fs::path linked = StandInFolder("linked");
  fs::create_symlink(elsewhere / "libqmvshared.so.1", linked / "libqmvshared.so.1");
  WriteFile(linked / "QMV-ZUreda-Source.runtime", Lines(kFamilyStandIns) + "libqmvshared.so.1\n");
  EXPECT_STREQ(CheckRuntimeManifest(Folder(linked)).error.GetString(), L"");
  FreeLibrary(loaded);
}

TEST_F(ZUredaModuleLoaderTest, NoUsableFolderShowsOneBoxWithEachFoldersReason) {
  const fs::path program = m_root / "program";
  fs::create_directories(program / "QuorFilters");
  // A non-null starting value proves that the loader itself clears the output on failure. The
  // pointer is never dereferenced.
  IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(LoadZUredaSourceModuleFrom(Folder(program), &filter, nullptr), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
  EXPECT_EQ(filter, nullptr);
  CString quor;
  CombinePathInto(quor, Folder(program), L"QuorFilters");
  const CString expected =
      L"A complete, architecture-matched ZUreda playback module could not be loaded.  Place "
      L"QMV-ZUreda-Source.ax, QMV-ZUreda-Source.runtime and their matching DLLs together in one "
      L"of:  " +
      quor + L": Runtime manifest missing or unreadable  " + Folder(program) +
      L": Runtime manifest missing or unreadable";
  // Comparing the whole log also proves that there was exactly one box. QuorFilters comes first in
  // its text because that folder is tried first.
  EXPECT_EQ(Answers(), "messagebox\tQMV-ZUreda\t" + std::string(CStringA(expected)) + "\tok\trule\n");

  // Nothing was kept: the next call looks again, and a damaged library and
  // one without the filter's class are told apart.
  const fs::path quorFolder = StandInFolder("program/QuorFilters");
  WriteFile(quorFolder / "QMV-ZUreda-Source.runtime", Lines(kFamilyStandIns));
  WriteFile(quorFolder / "QMV-ZUreda-Source.ax", "not a library");
  const fs::path programFolder = StandInFolder("program");
  WriteFile(programFolder / "QMV-ZUreda-Source.runtime", Lines(kFamilyStandIns));
  fs::copy_file(QMV_REFUSING_AX, programFolder / "QMV-ZUreda-Source.ax");
  // Removing the first box's entry leaves only the second call's answer to search.
  fs::remove(m_log);
  EXPECT_EQ(LoadZUredaSourceModuleFrom(Folder(program), &filter, nullptr), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
  const std::string answers = Answers();
  EXPECT_NE(answers.find(std::string(CStringA(quor)) + ": LoadLibraryEx failed (Win32 error 193)  "), std::string::npos)
      << answers;
  // The tab after the reason is the log's field separator, so this reason is the last thing in the
  // box's text, after the one for QuorFilters.
  EXPECT_NE(answers.find(std::string(CStringA(Folder(program))) + ": Playback module class factory unavailable\t"),
            std::string::npos)
      << answers;
  // The refused library was freed again.
  EXPECT_EQ(GetModuleHandleW(Folder(programFolder / "QMV-ZUreda-Source.ax")), nullptr);
  EXPECT_EQ(LoadZUredaSourceModuleFrom(Folder(program), nullptr, nullptr), E_POINTER);
}

TEST_F(ZUredaModuleLoaderTest, AFailingFirstFolderFallsBackQuietlyAndTheModuleIsKept) {
  const fs::path program = m_root / "program";
  const fs::path quor = StandInFolder("program/QuorFilters");
  // A valid manifest beside a damaged library takes the first folder past its check and makes it
  // fail at the load, after which the program folder is tried.
  WriteFile(quor / "QMV-ZUreda-Source.runtime", Lines(kFamilyStandIns));
  WriteFile(quor / "QMV-ZUreda-Source.ax", "damaged");
  LayOutRealModule(program);

  CComPtr<IBaseFilter> filter;
  // ASSERT stops the test here on failure, since the lines below call through the filter.
  ASSERT_EQ(LoadZUredaSourceModuleFrom(Folder(program), &filter, nullptr), S_OK);
  ASSERT_NE(filter, nullptr);
  CComQIPtr<IFileSourceFilter> source(filter);
  EXPECT_NE(source, nullptr);
  CLSID clsid{};
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  // The extra parentheses keep the commas inside the braces from being taken as separators between
  // macro arguments.
  EXPECT_EQ(clsid, (CLSID{0x7D4B6568, 0xAF43, 0x4DCF, {0x90, 0xDA, 0x61, 0x84, 0xA4, 0x18, 0x1D, 0xB9}}));
  EXPECT_FALSE(fs::exists(m_log)) << Answers();

  // Once loaded, the manifests are not read again.
  fs::remove(program / "QMV-ZUreda-Source.runtime");
  // With both manifests gone, a fresh search would fail in each folder and show the box. S_OK and
  // no log therefore mean that the loaded library was used again.
  fs::remove(quor / "QMV-ZUreda-Source.runtime");
  CComPtr<IBaseFilter> second;
  ASSERT_EQ(LoadZUredaSourceModuleFrom(Folder(program), &second, nullptr), S_OK);
  EXPECT_NE(second, nullptr);
  // The first filter is still held, so its address can't have been reused: the library is shared,
  // but each of the two calls made its own filter object.
  EXPECT_NE(second.p, filter.p);
  EXPECT_FALSE(fs::exists(m_log));
}

TEST_F(ZUredaModuleLoaderTest, TheQuorFiltersFolderWinsOverTheProgramFolder) {
  const fs::path program = m_root / "program";
  LayOutRealModule(program / "QuorFilters");
  // The program folder's set would be refused: only the first folder is used.
  const fs::path own = StandInFolder("program");
  // This set passes the manifest check, so the program folder is passed over because of the order
  // and not because its files are incomplete.
  WriteFile(own / "QMV-ZUreda-Source.runtime", Lines(kFamilyStandIns));
  fs::copy_file(QMV_REFUSING_AX, own / "QMV-ZUreda-Source.ax");
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(LoadZUredaSourceModuleFrom(Folder(program), &filter, nullptr), S_OK);
  EXPECT_NE(filter, nullptr);
  EXPECT_EQ(GetModuleHandleW(Folder(own / "QMV-ZUreda-Source.ax")), nullptr);
  EXPECT_FALSE(fs::exists(m_log));
}

}  // namespace
}  // namespace qmv::player2
