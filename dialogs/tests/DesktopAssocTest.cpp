// The desktop's side of the associations: MIME types found by extension in
// the shared MIME database, the user's MIME lists edited without losing what
// others put there, and the desktop entry written whole.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "dialogs/DesktopAssoc.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestFiles.h"

namespace {

namespace fs = std::filesystem;

using qmv::testing::ReadAll;
using qmv::testing::WriteAll;

// Builds paths under a test directory of the given name, so the lists and entries of the user
// running the tests stay out of play. Each test passes its own name to keep their files apart.
desktop::Folders MakeFolders(const std::string& name) {
  const fs::path root = qmv::testing::MakeTestDir(name);
  desktop::Folders folders;
  folders.dataHome = root / "data";
  folders.configHome = root / "config";
  folders.dataDirs = {root / "share1", root / "share2"};
  return folders;
}

TEST(DesktopAssoc, FindsMimeTypesByExactExtensionHeaviestFirst) {
  const desktop::Folders folders = MakeFolders("globs");
  // A line reads weight, type, pattern and optional flags. The type of weight 60 stands after the
  // one of weight 50 for the same pattern, so the order expected below must come from the weights.
  // README* is no extension pattern, and cs makes *.CSX case-sensitive.
  WriteAll(folders.dataDirs[0] / "mime/globs2",
           "# comment\n50:audio/flac:*.flac\n60:audio/x-flac:*.flac\n50:video/mp2t:*.ts\n"
           "50:text/x-readme:README*\n50:video/x-case:*.CSX:cs\n");
  // The second directory repeats audio/flac, which must still be given once, and is the only one
  // to know .ogg.
  WriteAll(folders.dataDirs[1] / "mime/globs2", "50:audio/flac:*.flac\n40:audio/x-ogg:*.ogg\n");

  // .FLAC finds the types of *.flac because case is ignored without the cs flag, while .csx misses
  // *.CSX. An extension without its dot, or a dot alone, finds nothing.
  const struct {
    const char* extension;
    std::vector<std::string> types;
  } cases[] = {
      {".flac", {"audio/x-flac", "audio/flac"}},
      {".FLAC", {"audio/x-flac", "audio/flac"}},
      {".ogg", {"audio/x-ogg"}},
      {".ts", {"video/mp2t"}},
      {".CSX", {"video/x-case"}},
      {".csx", {}},
      {".readme", {}},
      {"flac", {}},
      {".", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktop::MimeTypesForExtension(folders, c.extension), c.types) << c.extension;
}

TEST(DesktopAssoc, TakesOnlyMediaTypes) {
  // The part before the slash does not settle it: application/ogg counts as media,
  // application/x-object does not.
  const struct {
    const char* type;
    bool media;
  } cases[] = {
      {"audio/flac", true},         {"video/mp2t", true},         {"application/ogg", true},
      {"application/x-object", false}, {"text/x-mpl2", false},    {"application/x-apple-systemprofiler+xml", false},
      {"inode/directory", false},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::IsMediaMimeType(c.type), c.media) << c.type;
}

TEST(DesktopAssoc, PutsTheEntryFirstAndTakesItOutAgainKeepingTheRest) {
  const desktop::Folders folders = MakeFolders("lists");
  const fs::path list = folders.configHome / "mimeapps.list";
  // Another program already holds audio/flac in two lists, and our entry stands among the removed
  // associations of video/mpeg. Neither may be lost by the edits that follow.
  WriteAll(list,
           "[Added Associations]\naudio/flac=other.desktop;\n\n[Default Applications]\naudio/flac=other.desktop;\n"
           "text/plain=editor.desktop;\n\n[Removed Associations]\nvideo/mpeg=qmv-senq.desktop;\n");

  // audio/flac has a line to be put in front of, while video/mpeg has none in this list and needs
  // a new one.
  ASSERT_TRUE(desktop::AddToMimeList(folders, desktop::MimeList::Default, "audio/flac", desktop::kDesktopId));
  ASSERT_TRUE(desktop::AddToMimeList(folders, desktop::MimeList::Default, "video/mpeg", desktop::kDesktopId));
  ASSERT_TRUE(desktop::AddToMimeList(folders, desktop::MimeList::Added, "audio/flac", desktop::kDesktopId));
  // Adding twice keeps one mention.
  ASSERT_TRUE(desktop::AddToMimeList(folders, desktop::MimeList::Default, "audio/flac", desktop::kDesktopId));
  EXPECT_EQ(desktop::ReadMimeList(folders, desktop::MimeList::Default, "audio/flac"),
            (std::vector<std::string>{"qmv-senq.desktop", "other.desktop"}));
  EXPECT_EQ(desktop::ReadMimeList(folders, desktop::MimeList::Default, "video/mpeg"),
            (std::vector<std::string>{"qmv-senq.desktop"}));
  // audio/flac is now in both the default and the added list but is reported once.
  EXPECT_EQ(desktop::MimeTypesListing(folders, desktop::kDesktopId),
            (std::vector<std::string>{"audio/flac", "video/mpeg"}));

  // Undoes each addition in its own list. The line for video/mpeg has to vanish with its last
  // entry, or the text compared below would keep an empty one.
  ASSERT_TRUE(desktop::RemoveFromMimeList(folders, desktop::MimeList::Default, "audio/flac", desktop::kDesktopId));
  ASSERT_TRUE(desktop::RemoveFromMimeList(folders, desktop::MimeList::Default, "video/mpeg", desktop::kDesktopId));
  ASSERT_TRUE(desktop::RemoveFromMimeList(folders, desktop::MimeList::Added, "audio/flac", desktop::kDesktopId));
  // The file reads as it did, the removed-associations list included.
  EXPECT_EQ(ReadAll(list),
            "[Added Associations]\naudio/flac=other.desktop;\n\n[Default Applications]\naudio/flac=other.desktop;\n"
            "text/plain=editor.desktop;\n\n[Removed Associations]\nvideo/mpeg=qmv-senq.desktop;\n");
  // The removed associations still name our entry for video/mpeg, so this also shows that they do
  // not count as a listing.
  EXPECT_TRUE(desktop::MimeTypesListing(folders, desktop::kDesktopId).empty());
}

TEST(DesktopAssoc, MakesTheListsWhereThereWereNone) {
  const desktop::Folders folders = MakeFolders("nolists");
  // The test creates neither the config directory nor the file beforehand; adding has to make
  // both.
  ASSERT_TRUE(desktop::AddToMimeList(folders, desktop::MimeList::Added, "inode/directory", desktop::kDesktopId));
  EXPECT_EQ(ReadAll(folders.configHome / "mimeapps.list"),
            "[Added Associations]\ninode/directory=qmv-senq.desktop;\n");
  // Taking out what is not there changes nothing.
  ASSERT_TRUE(desktop::RemoveFromMimeList(folders, desktop::MimeList::Default, "audio/flac", desktop::kDesktopId));
  // Removal reports success and does not leave an empty default section behind.
  EXPECT_EQ(ReadAll(folders.configHome / "mimeapps.list"),
            "[Added Associations]\ninode/directory=qmv-senq.desktop;\n");
}

TEST(DesktopAssoc, WritesAnEntryThatRunsTheProgramWithItsFilesAndAddsToThePlaylist) {
  const desktop::Folders folders = MakeFolders("entry");
  // The program's path holds a space, which forces the quotes expected in both Exec lines.
  desktop::EntryTexts texts{"/opt/qmv suite/qmv-senq", "Zold Player SENQ", "Plays media", "Add to QMV-SENQ Playlist"};
  ASSERT_TRUE(desktop::WriteDesktopEntry(folders, texts, {"audio/flac", "inode/directory"}));
  // The whole text is compared, so the order of the keys counts too. %F stays outside the quotes,
  // where the desktop replaces it with the chosen files.
  EXPECT_EQ(ReadAll(folders.dataHome / "applications/qmv-senq.desktop"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Zold Player SENQ\nComment=Plays media\n"
            "Exec=\"/opt/qmv suite/qmv-senq\" %F\nTerminal=false\nCategories=AudioVideo;Player;\n"
            "MimeType=audio/flac;inode/directory;\nActions=enqueue;\n\n[Desktop Action enqueue]\n"
            "Name=Add to QMV-SENQ Playlist\nExec=\"/opt/qmv suite/qmv-senq\" /add %F\n");
  // The MimeType line ends with a semicolon, and reading it back must not yield an empty third
  // type.
  EXPECT_EQ(desktop::ReadDesktopEntryMimeTypes(folders), (std::vector<std::string>{"audio/flac", "inode/directory"}));
  ASSERT_TRUE(desktop::RemoveDesktopEntry(folders));
  EXPECT_FALSE(desktop::DesktopEntryExists(folders));
}

TEST(DesktopAssoc, QuotesExecArgumentsThatNeedIt) {
  // A space, a quote, a dollar or a backslash brings quotes around the argument, and the last
  // three also get a backslash in front. A percent sign is doubled instead, since it would start a
  // field code, and needs no quotes by itself.
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"/usr/bin/qmv-senq", "/usr/bin/qmv-senq"},
      {"/a b/p", "\"/a b/p\""},
      {"/a\"b/$p", "\"/a\\\"b/\\$p\""},
      {"/100%/p", "/100%%/p"},
      {"/a\\b", "\"/a\\\\b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::QuoteExecArgument(c.argument), c.quoted) << c.argument;
}

}  // namespace
