// The player's registration with the shell in a private registry, and its
// desktop counterpart in private XDG folders, read back by the desktop's own
// xdg-mime.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include "app/AppProfile.h"
#include "app/Edition.h"
#include "dialogs/FileAssoc.h"
#include "platform/com/objbase.h"
#include "platform/fs/pathmap.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/testing/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Reads a string value, or the key's default value when name is null. A missing key, a missing
// value and a value too long for the buffer all give nullopt, while a value that exists but is
// empty gives L"". The tests of NoRecentDocs depend on that difference. typeOut is written only on
// success.
std::optional<std::wstring> ReadValue(HKEY root, const std::wstring& path, const wchar_t* name,
                                      DWORD* typeOut = nullptr) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  WCHAR buffer[1024];
  // The registry counts the size in bytes, not in characters.
  DWORD size = sizeof(buffer);
  DWORD type = 0;
  const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  if (typeOut) *typeOut = type;
  return std::wstring(buffer);
}

// Tells whether the key itself is there, whatever values it has. A key without a default value
// would look missing to ReadValue.
bool KeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

using qmv::testing::WriteAll;
using qmv::testing::ReadAll;

// Gives each test its own folder tree, a program file and a CFileAssoc that writes to private
// desktop folders. Registry entries carry the program's Windows path and desktop entries its POSIX
// path, so both forms are kept.
class FileAssocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The folder is named after the running test, so that tests do not find each other's files.
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_root = qmv::testing::MakeTestDir(name);
    // A program file the desktop can find, with the icon library beside it.
    m_program = m_root / "bin" / "qmv-senq";
    WriteAll(m_program, "#!/bin/sh\nexit 0\n");
    // The execute permission matters because desktop tools pass over an entry whose program cannot
    // be run.
    chmod(m_program.c_str(), 0755);
    fs::copy_file(QMV_ICON_LIBRARY, m_root / "bin" / "qmv-senq-icons.dll");
    m_programWin = qmv::platform::PosixPathToWindows(m_program.string());

    m_folders.dataHome = m_root / "data";
    m_folders.configHome = m_root / "config";
    m_folders.dataDirs = {m_root / "share"};
    // Each line is weight:type:pattern. This is where the desktop side gets the MIME type of an
    // extension: .mpg and .mpeg share video/mpeg, which later tests use to check that a type
    // outlives one of its extensions.
    WriteAll(m_root / "share/mime/globs2",
             "50:audio/flac:*.flac\n50:video/mpeg:*.mpg\n50:video/mpeg:*.mpeg\n50:video/x-matroska:*.mkv\n"
             "50:application/x-object:*.o\n");
    m_assoc = std::make_unique<CFileAssoc>(CString(m_programWin.c_str()));
    // Must come before the first registration, or the desktop entries would not go to the test's
    // folders.
    m_assoc->SetDesktopFolders(m_folders);
  }
  void TearDown() override {
    // The object goes while COM is still initialised; CoUninitialize then balances the
    // CoInitializeEx in SetUp.
    m_assoc.reset();
    CoUninitialize();
  }

  // The prefix is spelled out instead of asking GetProgID, so a changed ProgID makes the tests
  // fail. It is the main edition's prefix, whichever edition is selected.
  std::wstring ProgKey(const wchar_t* ext) { return std::wstring(L"qmvsenq64") + ext; }
  std::wstring Quoted() { return L"\"" + m_programWin + L"\""; }

  // What the desktop's xdg-mime names as the default for the MIME type.
  std::string QueryDefault(const std::string& mimeType) {
    const char* path = std::getenv("PATH");
    // env -i drops the caller's environment, so the answer depends on the test's folders alone.
    // The missing XDG_CONFIG_DIRS folder keeps the system's defaults out, and X-Generic keeps
    // xdg-mime from handing the question to a particular desktop's tool. The paths stand in single
    // quotes, so they must not contain one. Error output joins the answer, to be shown when a test
    // fails.
    const std::string command = "env -i PATH='" + std::string(path ? path : "/usr/bin:/bin") + "' HOME='" +
                                (m_root / "home").string() + "' XDG_DATA_HOME='" + m_folders.dataHome.string() +
                                "' XDG_CONFIG_HOME='" + m_folders.configHome.string() + "' XDG_DATA_DIRS='" +
                                m_folders.dataDirs[0].string() +
                                "' XDG_CONFIG_DIRS=/nonexistent XDG_CURRENT_DESKTOP=X-Generic xdg-mime query default " +
                                mimeType + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "<no pipe>";
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe)) out += buffer;
    // pclose has to run before the result is judged, since it delivers the exit status. A failure
    // comes back as text, which no expected entry name equals, while an empty string means that
    // the type has no default.
    const int status = pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return status == 0 ? out : "<xdg-mime failed: " + out + ">";
  }

  fs::path m_root;
  fs::path m_program;
  std::wstring m_programWin;
  // Handed to every further CFileAssoc that registers something in these tests, so that the copies
  // meet in the same desktop folders.
  desktop::Folders m_folders;
  std::unique_ptr<CFileAssoc> m_assoc;
};

TEST_F(FileAssocTest, RegistersAnExtensionAsTheShellReadsIt) {
  // The three flags are: register or take off, add the enqueue verb to the context menu, and set
  // an icon for the file type.
  ASSERT_TRUE(m_assoc->Register(L".flac", L"FLAC audio", true, true, true));

  const std::wstring prog = ProgKey(L".flac");
  const std::wstring appIcon = Quoted() + L",0";
  const struct {
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
  } values[] = {
      {prog, nullptr, L"FLAC audio"},
      {prog + L"\\shell\\open", nullptr, L"Play with QMV-SENQ"},
      {prog + L"\\shell\\open", L"MultiSelectModel", L"Player"},
      {prog + L"\\shell\\open", L"Icon", appIcon},
      {prog + L"\\shell\\open\\command", nullptr, Quoted() + L" \"%1\""},
      {prog + L"\\shell\\open\\DropTarget", L"Clsid", L"{A70CC4D7-0AD6-54A3-995E-10B29BA18695}"},
      {prog + L"\\shell\\enqueue", nullptr, L"Add to QMV-SENQ Playlist"},
      {prog + L"\\shell\\enqueue", L"Icon", appIcon},
      {prog + L"\\shell\\enqueue", L"MultiSelectModel", L"Player"},
      {prog + L"\\shell\\enqueue\\command", nullptr, Quoted() + L" /add \"%1\""},
      {prog + L"\\shell\\enqueue\\DropTarget", L"Clsid", L"{C0C63050-1491-5398-AF4A-BCC07C776E00}"},
      {L"CLSID\\{A70CC4D7-0AD6-54A3-995E-10B29BA18695}", nullptr, L"QMV-SENQ Play"},
      {L"CLSID\\{A70CC4D7-0AD6-54A3-995E-10B29BA18695}\\LocalServer32", nullptr, Quoted()},
      {L"CLSID\\{C0C63050-1491-5398-AF4A-BCC07C776E00}", nullptr, L"QMV-SENQ Add to playlist"},
      {L"CLSID\\{C0C63050-1491-5398-AF4A-BCC07C776E00}\\LocalServer32", nullptr, Quoted()},
  };
  for (const auto& v : values) {
    // Starts as 0, which is not REG_SZ, so a value that could not be read fails the type check
    // too.
    DWORD type = 0;
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, v.key, v.name, &type), v.data) << v.key.size();
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  }
  // Default Programs finds the ProgID through this list, so the extension has to point at the same
  // key that holds the verbs.
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, L"Software\\Clients\\Media\\QMV-SENQ\\Capabilities\\FileAssociations", L".flac"),
            prog);
  // The icon library knows FLAC files: its icon, by the library's index.
  const auto icon = ReadValue(HKEY_CLASSES_ROOT, prog + L"\\DefaultIcon", nullptr);
  ASSERT_TRUE(icon);
  const std::wstring library = L"\"" + std::wstring(m_assoc->GetIconLibPath().GetString()) + L"\",";
  // Compares the quoted library path and the comma but not the index after it, which is the
  // library's own matter.
  EXPECT_EQ(icon->substr(0, library.size()), library);
  // The value is not written by default; it takes a call of SetNoRecentDocs.
  EXPECT_FALSE(ReadValue(HKEY_CLASSES_ROOT, prog, L"NoRecentDocs"));
  EXPECT_TRUE(m_assoc->IsRegistered(L".flac"));
  EXPECT_TRUE(m_assoc->HasFileContextMenuEntries(L".flac"));

  // Without context menu or icons the enqueue verb and the icon go.
  ASSERT_TRUE(m_assoc->Register(L".flac", L"FLAC audio", true, false, false));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, prog + L"\\shell\\enqueue"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, prog + L"\\DefaultIcon"));
  EXPECT_TRUE(m_assoc->IsRegistered(L".flac"));

  // With the first flag false the whole ProgID key goes, subkeys included, and so does the entry
  // in the capabilities list.
  ASSERT_TRUE(m_assoc->Register(L".flac", L"FLAC audio", false, false, false));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, prog));
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, L"Software\\Clients\\Media\\QMV-SENQ\\Capabilities\\FileAssociations",
                         L".flac"));
  EXPECT_FALSE(m_assoc->IsRegistered(L".flac"));
  // Unregistering what was never registered succeeds and changes nothing.
  EXPECT_TRUE(m_assoc->Register(L".xyz", L"", false, false, false));
}

TEST_F(FileAssocTest, AnUnknownExtensionGetsTheProgramsIcon) {
  // The icon library has no icon for this extension, so the type gets icon 0 of the program
  // itself, though an icon was asked for and the library is there.
  ASSERT_TRUE(m_assoc->Register(L".zzz9", L"Something", true, false, true));
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ProgKey(L".zzz9") + L"\\DefaultIcon", nullptr), Quoted() + L",0");
}

TEST_F(FileAssocTest, RegistersTheApplicationAsADefaultProgramsClient) {
  // RegisteredApplications holds a path relative to HKEY_LOCAL_MACHINE, and the capabilities key
  // it names holds the texts read below.
  ASSERT_TRUE(m_assoc->RegisterApp());
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", L"QMV-SENQ"),
            L"Software\\Clients\\Media\\QMV-SENQ\\Capabilities");
  const std::wstring caps = L"Software\\Clients\\Media\\QMV-SENQ\\Capabilities";
  DWORD type = 0;
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, caps, L"ApplicationName", &type), L"Zold Player SENQ");
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, caps, L"ApplicationIcon"), Quoted() + L",0");
  const auto description = ReadValue(HKEY_LOCAL_MACHINE, caps, L"ApplicationDescription");
  ASSERT_TRUE(description);
  // A search from position 0 backwards can match only at the start, so this checks the beginning
  // of the text and leaves the rest open.
  EXPECT_EQ(description->rfind(L"QMV-SENQ is an extremely light-weight", 0), 0u);
}

TEST_F(FileAssocTest, CategoriesRegisterEveryExtensionAndReportTheirState) {
  // The uneven blanks are deliberate: the list must give three extensions and no empty one. An
  // empty one would show up as a ProgID for "." alone, which is checked further down.
  CMediaFormatCategory video(L"mpeg", L"MPEG video", L"mpg  mpeg   mkv");
  CMediaFormatCategory archive(L"rar", L"RAR archive", L"rar", false, false);
  // A category built with these two false flags is refused as a whole: the call fails and leaves
  // no ProgID behind.
  EXPECT_FALSE(m_assoc->RegisterFormat(archive, true, false, false));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ProgKey(L".rar")));

  EXPECT_EQ(m_assoc->GetFormatRegistrationState(video), CFileAssoc::AssocState::None);
  ASSERT_TRUE(m_assoc->Register(L".mpg", L"MPEG video", true, true, false));
  // One of three extensions is registered, so the category is neither None nor All. The context
  // menu state is counted the same way, but by the enqueue verbs.
  EXPECT_EQ(m_assoc->GetFormatRegistrationState(video), CFileAssoc::AssocState::Some);
  EXPECT_EQ(m_assoc->GetFormatContextMenuState(video), CFileAssoc::AssocState::Some);
  ASSERT_TRUE(m_assoc->RegisterFormat(video, true, false, false));
  EXPECT_EQ(m_assoc->GetFormatRegistrationState(video), CFileAssoc::AssocState::All);
  // .mpg had its enqueue verb from the single registration above; registering the category without
  // context menus took it off again.
  EXPECT_EQ(m_assoc->GetFormatContextMenuState(video), CFileAssoc::AssocState::None);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ProgKey(L".")));

  // A ProgID of another copy of the program (another path) is not the player's.
  {
    // Both copies use the same ProgID, so this overwrites the command under the .mkv key with the
    // other program's path. The key still exists afterwards, and ownership can be told only by the
    // path in it.
    CFileAssoc other(L"Z:\\elsewhere\\qmv-senq");
    other.SetDesktopFolders(m_folders);
    ASSERT_TRUE(other.Register(L".mkv", L"Matroska", true, false, false));
  }
  std::vector<CString> exts;
  ASSERT_TRUE(m_assoc->GetAssociatedExtensions(exts));
  std::vector<std::wstring> names;
  for (const auto& e : exts) names.emplace_back(e.GetString());
  // .mkv is missing although its ProgID exists, because its command starts the other program. The
  // category therefore drops from All to Some.
  EXPECT_EQ(names, (std::vector<std::wstring>{L".mpeg", L".mpg"}));
  EXPECT_EQ(m_assoc->GetFormatRegistrationState(video), CFileAssoc::AssocState::Some);
}

TEST_F(FileAssocTest, NoRecentDocsFollowsTheFlagOnEveryAssociatedExtension) {
  ASSERT_TRUE(m_assoc->Register(L".mpg", L"MPEG", true, false, false));
  // The second flag decides whether extensions already registered are changed too. With false,
  // .mpg stays as it is and the setting takes effect on later registrations, such as .mkv below.
  m_assoc->SetNoRecentDocs(true, false);
  EXPECT_FALSE(ReadValue(HKEY_CLASSES_ROOT, ProgKey(L".mpg"), L"NoRecentDocs"));
  ASSERT_TRUE(m_assoc->Register(L".mkv", L"MKV", true, false, false));
  // The value is empty and works by being there, so L"" means set and nullopt means not set.
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ProgKey(L".mkv"), L"NoRecentDocs"), L"");
  // With the second flag true the value is taken off .mkv at once, and the next call puts it on
  // both extensions without registering them again.
  m_assoc->SetNoRecentDocs(false, true);
  EXPECT_FALSE(ReadValue(HKEY_CLASSES_ROOT, ProgKey(L".mkv"), L"NoRecentDocs"));
  m_assoc->SetNoRecentDocs(true, true);
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ProgKey(L".mpg"), L"NoRecentDocs"), L"");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ProgKey(L".mkv"), L"NoRecentDocs"), L"");
}

TEST_F(FileAssocTest, TheDesktopOpensAssociatedTypesWithThePlayerAndGetsItsDefaultBackAfter) {
  // Another player was the user's choice for FLAC files.
  WriteAll(m_folders.dataHome / "applications/other.desktop",
           "[Desktop Entry]\nType=Application\nName=Other\nExec=true %F\nMimeType=audio/flac;\n");
  WriteAll(m_folders.configHome / "mimeapps.list", "[Default Applications]\naudio/flac=other.desktop;\n");
  // Makes sure the private folders work before the player is registered; otherwise the later
  // answers would prove nothing.
  ASSERT_EQ(QueryDefault("audio/flac"), "other.desktop");

  CMediaFormatCategory audio(L"flac", L"FLAC", L"flac", true);
  // The o stands for .o, which the type list maps to application/x-object. It is here to show that
  // this type is left out of the desktop registration.
  CMediaFormatCategory video(L"mpeg", L"MPEG video", L"mpg mpeg o");
  ASSERT_TRUE(m_assoc->RegisterFormat(audio, true, true, false));
  ASSERT_TRUE(m_assoc->RegisterFormat(video, true, false, false));
  EXPECT_EQ(QueryDefault("audio/flac"), "qmv-senq.desktop");
  EXPECT_EQ(QueryDefault("video/mpeg"), "qmv-senq.desktop");
  const std::string entry = ReadAll(m_folders.dataHome / "applications/qmv-senq.desktop");
  EXPECT_NE(entry.find("Exec=" + m_program.string() + " %F\n"), std::string::npos) << entry;
  // .mpg and .mpeg lead to the same type, which is listed once. The object type would have to
  // appear between these two or after them, so the exact line also shows its absence.
  EXPECT_NE(entry.find("MimeType=audio/flac;video/mpeg;\n"), std::string::npos) << entry;
  // Object files share an extension but stay with whatever opens them.
  EXPECT_EQ(ReadAll(m_folders.configHome / "mimeapps.list").find("application/x-object"), std::string::npos);

  // .mpeg goes but .mpg still has the type.
  ASSERT_TRUE(m_assoc->Register(L".mpeg", L"", false, false, false));
  // A type is given up only with the last registered extension that maps to it; .mpg still holds
  // video/mpeg.
  EXPECT_EQ(desktop::ReadMimeList(m_folders, desktop::MimeList::Default, "video/mpeg"),
            (std::vector<std::string>{"qmv-senq.desktop"}));

  ASSERT_TRUE(m_assoc->RegisterFormat(audio, false, false, false));
  ASSERT_TRUE(m_assoc->RegisterFormat(video, false, false, false));
  // The player had been put before the earlier choice without erasing it, so taking the player off
  // brings other.desktop back. video/mpeg had no default before and has none now.
  EXPECT_EQ(QueryDefault("audio/flac"), "other.desktop");
  EXPECT_EQ(QueryDefault("video/mpeg"), "");
  // With no type left the entry file is removed, and the list returns to its first text character
  // for character, with no empty sections left over.
  EXPECT_FALSE(fs::exists(m_folders.dataHome / "applications/qmv-senq.desktop"));
  EXPECT_EQ(ReadAll(m_folders.configHome / "mimeapps.list"), "[Default Applications]\naudio/flac=other.desktop;\n");
}

TEST_F(FileAssocTest, AutoPlayHandlersAreWrittenFoundAndTakenOff) {
  // There is no handler with number 4: the call fails before anything is written, as the missing
  // ProgID shows.
  EXPECT_FALSE(m_assoc->RegisterAutoPlay(4, true));
  EXPECT_FALSE(m_assoc->IsAutoPlayRegistered(4));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"QMVSENQ.Autorun"));

  // Number 2 is the audio CD handler. The registration has two halves: the command under the
  // ProgID, and a handler key that leads to it by InvokeProgID and InvokeVerb.
  ASSERT_TRUE(m_assoc->RegisterAutoPlay(2, true));
  const std::wstring handler =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\Handlers\\QMVPlayCDAudioOnArrival";
  const std::wstring events =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\EventHandlers\\PlayCDAudioOnArrival";
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, L"QMVSENQ.Autorun\\Shell\\PlayCDAudio\\Command", nullptr),
            Quoted() + L" %1 /cd");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, handler, L"Action"), L"Play Audio CD");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, handler, L"Provider"), L"QMV-SENQ");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, handler, L"InvokeProgID"), L"QMVSENQ.Autorun");
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, handler, L"InvokeVerb"), L"PlayCDAudio");
  // Here the program path stands without quotes, unlike in the DefaultIcon of a file type.
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, handler, L"DefaultIcon"), m_programWin + L",0");
  // The event lists its handlers by value name, so the data is empty and the value's existence is
  // what counts.
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, events, L"QMVPlayCDAudioOnArrival"), L"");
  EXPECT_TRUE(m_assoc->IsAutoPlayRegistered(2));
  EXPECT_FALSE(m_assoc->IsAutoPlayRegistered(3));
  // The desktop counterpart of the handler is a content type for inserted media, taken over as
  // default like a file type.
  EXPECT_EQ(QueryDefault("x-content/audio-cdda"), "qmv-senq.desktop");

  // Another copy of the program does not count its command as its own.
  CFileAssoc other(L"Z:\\elsewhere\\qmv-senq");
  other.SetDesktopFolders(m_folders);
  EXPECT_FALSE(other.IsAutoPlayRegistered(2));

  // Taking the handler off leaves its description and its command in the registry, so neither of
  // these keys by itself tells whether the handler is active.
  ASSERT_TRUE(m_assoc->RegisterAutoPlay(2, false));
  EXPECT_FALSE(m_assoc->IsAutoPlayRegistered(2));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, handler));
  EXPECT_TRUE(ReadValue(HKEY_CLASSES_ROOT, L"QMVSENQ.Autorun\\Shell\\PlayCDAudio\\Command", nullptr));
  EXPECT_EQ(QueryDefault("x-content/audio-cdda"), "");
}

TEST_F(FileAssocTest, FolderVerbsAreWrittenFoundAndTakenOffOnce) {
  // A file manager that already opens folders. The player must not displace it when the folder
  // verbs are registered.
  WriteAll(m_folders.dataHome / "applications/files.desktop",
           "[Desktop Entry]\nType=Application\nName=Files\nExec=true %U\nMimeType=inode/directory;\n");
  WriteAll(m_folders.configHome / "mimeapps.list", "[Default Applications]\ninode/directory=files.desktop;\n");
  ASSERT_TRUE(m_assoc->RegisterFolderVerbs(true));
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, L"Directory\\shell\\qmvsenq64.play\\command", nullptr), Quoted() + L" \"%1\"");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, L"Directory\\shell\\qmvsenq64.enqueue\\command", nullptr),
            Quoted() + L" /add \"%1\"");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, L"Directory\\shell\\qmvsenq64.enqueue", nullptr), L"Add to QMV-SENQ Playlist");
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, L"Directory\\shell\\qmvsenq64.play\\DropTarget", L"Clsid"),
            L"{A70CC4D7-0AD6-54A3-995E-10B29BA18695}");
  EXPECT_TRUE(m_assoc->HasFolderVerbs());
  // Folders get the player among their applications, not as their default.
  EXPECT_NE(ReadAll(m_folders.configHome / "mimeapps.list").find("[Added Associations]\ninode/directory=qmv-senq.desktop;"),
            std::string::npos);
  EXPECT_EQ(QueryDefault("inode/directory"), "files.desktop");
  CFileAssoc other(L"Z:\\elsewhere\\qmv-senq");
  EXPECT_FALSE(other.HasFolderVerbs());

  EXPECT_TRUE(m_assoc->RegisterFolderVerbs(false));
  EXPECT_FALSE(m_assoc->HasFolderVerbs());
  // A second removal finds nothing and reports false, unlike Register, which returns true when
  // asked to take off an extension that was never registered.
  EXPECT_FALSE(m_assoc->RegisterFolderVerbs(false));
  EXPECT_FALSE(fs::exists(m_folders.dataHome / "applications/qmv-senq.desktop"));
  EXPECT_EQ(ReadAll(m_folders.configHome / "mimeapps.list"), "[Default Applications]\ninode/directory=files.desktop;\n");
}

// QMV-ZUreda registers under names of its own, so that both players can be
// installed at once: its ProgIDs, folder verbs, drop targets, AutoPlay
// ProgID and application name never touch the main player's, and without
// its own icon library ("qmv-ffmpeg-icons.dll" is not delivered) a file
// type gets the program's icon.
TEST_F(FileAssocTest, TheSecondEditionRegistersBesideTheMainPlayerUnderItsOwnNames) {
  ASSERT_TRUE(m_assoc->Register(L".flac", L"FLAC audio", true, true, true));
  ASSERT_TRUE(m_assoc->RegisterAutoPlay(0, true));
  ASSERT_TRUE(m_assoc->RegisterApp());
  // Kept for the end of the test, where the same command must still be there after the second
  // edition is gone.
  const auto mainOpen = ReadValue(HKEY_CLASSES_ROOT, L"qmvsenq64.flac\\shell\\open\\command", nullptr);
  ASSERT_EQ(mainOpen, Quoted() + L" \"%1\"");

  // The selected edition is shared by the whole process. The destructor puts the main one back
  // even when a failed ASSERT leaves the test early, so that later tests do not run under the
  // wrong names.
  struct EditionBack {
    ~EditionBack() { SelectEdition(MainEdition()); }
  } back;
  // Has to come before the second object registers anything, since the names follow the selected
  // edition. Until the main edition is selected again, m_assoc must not be used: it would look for
  // its extensions under the second edition's ProgIDs.
  SelectEdition(SecondEdition());
  const fs::path program = m_root / "zureda" / "QMV-ZUreda";
  WriteAll(program, "#!/bin/sh\nexit 0\n");
  chmod(program.c_str(), 0755);
  const std::wstring programWin = qmv::platform::PosixPathToWindows(program.string());
  const std::wstring quoted = L"\"" + programWin + L"\"";
  CFileAssoc second{CString(programWin.c_str())};
  second.SetDesktopFolders(m_folders);
  // GetProgID is static and knows no program path, so the prefix can come only from the selected
  // edition.
  EXPECT_EQ(CFileAssoc::GetProgID(L".flac"), CString(L"vendrake64.flac"));
  ASSERT_TRUE(second.Register(L".flac", L"FLAC audio", true, true, true));
  ASSERT_TRUE(second.RegisterFolderVerbs(true));
  ASSERT_TRUE(second.RegisterAutoPlay(0, true));
  ASSERT_TRUE(second.RegisterApp());
  const std::wstring handler =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\AutoplayHandlers\\Handlers\\QMVPlayVideoFilesOnArrival";
  const std::wstring caps = L"Software\\Clients\\Media\\Zold Player\\Capabilities";
  const struct {
    HKEY root;
    std::wstring key;
    const wchar_t* name;
    std::wstring data;
  } values[] = {
      {HKEY_CLASSES_ROOT, L"vendrake64.flac\\shell\\open\\command", nullptr, quoted + L" \"%1\""},
      {HKEY_CLASSES_ROOT, L"vendrake64.flac\\shell\\enqueue\\command", nullptr, quoted + L" /add \"%1\""},
      {HKEY_CLASSES_ROOT, L"vendrake64.flac\\shell\\open\\DropTarget", L"Clsid",
       L"{97A8DFA8-4C28-4F94-B4B0-5E2EE02653FF}"},
      {HKEY_CLASSES_ROOT, L"vendrake64.flac\\shell\\enqueue\\DropTarget", L"Clsid",
       L"{7FDF201D-C5E2-4A23-9A0C-D74E895286CB}"},
      {HKEY_CLASSES_ROOT, L"vendrake64.flac\\DefaultIcon", nullptr, quoted + L",0"},
      {HKEY_CLASSES_ROOT, L"CLSID\\{97A8DFA8-4C28-4F94-B4B0-5E2EE02653FF}", nullptr, L"QMV-KX Play"},
      {HKEY_CLASSES_ROOT, L"CLSID\\{97A8DFA8-4C28-4F94-B4B0-5E2EE02653FF}\\LocalServer32", nullptr, quoted},
      {HKEY_CLASSES_ROOT, L"CLSID\\{7FDF201D-C5E2-4A23-9A0C-D74E895286CB}", nullptr, L"QMV-KX Add to playlist"},
      {HKEY_CLASSES_ROOT, L"Directory\\shell\\vendrake64.play\\command", nullptr, quoted + L" \"%1\""},
      {HKEY_CLASSES_ROOT, L"Directory\\shell\\vendrake64.enqueue\\command", nullptr, quoted + L" /add \"%1\""},
      {HKEY_CLASSES_ROOT, L"ZoldPlayer.Autorun\\Shell\\PlayVideoFiles\\Command", nullptr, quoted + L" %1"},
      {HKEY_LOCAL_MACHINE, handler, L"Provider", L"Zold Player"},
      {HKEY_LOCAL_MACHINE, handler, L"InvokeProgID", L"ZoldPlayer.Autorun"},
      {HKEY_LOCAL_MACHINE, caps + L"\\FileAssociations", L".flac", L"vendrake64.flac"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", L"Zold Player", caps},
      // The main player's registration stands as it was.
      {HKEY_CLASSES_ROOT, L"qmvsenq64.flac\\shell\\open\\command", nullptr, Quoted() + L" \"%1\""},
      {HKEY_CLASSES_ROOT, L"CLSID\\{A70CC4D7-0AD6-54A3-995E-10B29BA18695}", nullptr, L"QMV-SENQ Play"},
      {HKEY_CLASSES_ROOT, L"QMVSENQ.Autorun\\Shell\\PlayVideoFiles\\Command", nullptr, Quoted() + L" %1"},
      {HKEY_LOCAL_MACHINE, L"Software\\Clients\\Media\\QMV-SENQ\\Capabilities\\FileAssociations", L".flac",
       L"qmvsenq64.flac"},
      {HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", L"QMV-SENQ",
       L"Software\\Clients\\Media\\QMV-SENQ\\Capabilities"},
  };
  // The last rows read the main player's keys again, after the second edition has registered the
  // same extension and the same AutoPlay handler.
  for (const auto& v : values)
    EXPECT_EQ(ReadValue(v.root, v.key, v.name), v.data) << CStringA(v.key.c_str()).GetString();
  // On the desktop each player has its own entry, starting its own program;
  // the one registered last opens the type, the other stays behind it.
  const fs::path mainEntry = m_folders.dataHome / "applications/qmv-senq.desktop";
  const fs::path secondEntry = m_folders.dataHome / "applications/qmv-zureda.desktop";
  EXPECT_NE(ReadAll(mainEntry).find("Exec=" + m_program.string() + " %F\n"), std::string::npos) << ReadAll(mainEntry);
  EXPECT_NE(ReadAll(secondEntry).find("Exec=" + program.string() + " %F\n"), std::string::npos) << ReadAll(secondEntry);
  EXPECT_EQ(QueryDefault("audio/flac"), "qmv-zureda.desktop");
  // The latest registration goes to the front of the list and the earlier one stays behind it,
  // ready to become the default again when the first is removed.
  EXPECT_EQ(desktop::ReadMimeList(m_folders, desktop::MimeList::Default, "audio/flac"),
            (std::vector<std::string>{"qmv-zureda.desktop", "qmv-senq.desktop"}));
  EXPECT_TRUE(second.IsRegistered(L".flac"));
  EXPECT_TRUE(second.IsAutoPlayRegistered(0));
  EXPECT_TRUE(second.HasFolderVerbs());
  std::vector<CString> extensions;
  second.GetAssociatedExtensions(extensions);
  // The main player's .flac is registered too but does not appear twice: the search covers ProgIDs
  // with the selected edition's prefix.
  EXPECT_EQ(extensions, std::vector<CString>{CString(L".flac")});

  // Taking the second edition off leaves the main player registered.
  ASSERT_TRUE(second.Register(L".flac", L"FLAC audio", false, false, false));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"vendrake64.flac"));
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, L"qmvsenq64.flac\\shell\\open\\command", nullptr), mainOpen);
  ASSERT_TRUE(second.RegisterFolderVerbs(false));
  // The entry is gone once both the file type and the folder verbs are taken off. The AutoPlay
  // handler registered above is still on and does not keep it.
  EXPECT_FALSE(fs::exists(secondEntry));
  EXPECT_NE(ReadAll(mainEntry).find("MimeType=audio/flac;"), std::string::npos) << ReadAll(mainEntry);
  EXPECT_EQ(QueryDefault("audio/flac"), "qmv-senq.desktop");
  // Needed before the last check, because IsRegistered on the main player's object looks under the
  // selected edition's names. The guard's later call merely repeats it.
  SelectEdition(MainEdition());
  EXPECT_TRUE(m_assoc->IsRegistered(L".flac"));
}

// The icon check, by the user's answer: what it stores, whether it runs the
// program's icon re-registration.
TEST_F(FileAssocTest, TheIconCheckStoresTheLibraryVersionOnlyOnceTheUserDecided) {
  auto lib = m_assoc->GetIconLib();
  ASSERT_TRUE(lib);
  // Read from the library itself, so the expected number follows whichever library was copied in.
  const int version = static_cast<int>(lib->GetIconLibVersion());
  lib.reset();

  // No counts as a decision and stores the version. None leaves it unstored, so the question can
  // come again. Yes starts one elevated run, and the version is stored only if that run succeeds:
  // a failed one leaves 0.
  const struct {
    CFileAssoc::IconAnswer answer;
    bool elevatedRunWorks;
    int storedAfter;
    int runs;
  } cases[] = {
      {CFileAssoc::IconAnswer::No, true, version, 0},
      {CFileAssoc::IconAnswer::None, true, 0, 0},
      {CFileAssoc::IconAnswer::Yes, false, 0, 1},
      {CFileAssoc::IconAnswer::Yes, true, version, 1},
  };
  // Nothing associated: no question, nothing stored.
  {
    int asked = 0;
    m_assoc->SetIsAdministrator([] { return false; });
    m_assoc->SetIconPrompt([&] {
      ++asked;
      return CFileAssoc::IconAnswer::No;
    });
    m_assoc->CheckIconsAssoc();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(AppProfileValueExists(L"Settings", L"IconLibVersion"));
  }
  ASSERT_TRUE(m_assoc->Register(L".flac", L"FLAC", true, false, false));
  for (const auto& c : cases) {
    // Writing null removes the stored version. Without this the version kept by the first case
    // would suppress the question in the next.
    AppWriteProfileString(L"Settings", L"IconLibVersion", nullptr);
    // With the icon key deleted first, finding it after the check proves that the elevated run
    // wrote it.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, (ProgKey(L".flac") + L"\\DefaultIcon").c_str());
    int asked = 0;
    int runs = 0;
    m_assoc->SetIconPrompt([&] {
      ++asked;
      return c.answer;
    });
    m_assoc->SetElevatedRun([&](const CString& program, const CString& parameters) {
      ++runs;
      EXPECT_EQ(std::wstring(program.GetString()), m_programWin);
      EXPECT_EQ(std::wstring(parameters.GetString()), L"/iconsassoc");
      // The elevated program re-registers the icons.
      if (c.elevatedRunWorks) {
        std::vector<CString> exts;
        m_assoc->GetAssociatedExtensions(exts);
        // The result of the re-registration serves as the result of the run, and that decides
        // whether the version is stored.
        return m_assoc->ReAssocIcons(exts);
      }
      return false;
    });
    m_assoc->CheckIconsAssocAsync();
    // The check runs asynchronously and the callbacks refer to this iteration's counters, so it
    // has to finish before they are read or go out of scope.
    m_assoc->WaitForIconCheck();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(AppGetProfileInt(L"Settings", L"IconLibVersion", 0), c.storedAfter);
    // True for the last case alone: the first two have no run, and in the third the run fails
    // before it touches the icons.
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, ProgKey(L".flac") + L"\\DefaultIcon"), c.runs && c.elevatedRunWorks);
  }
  // With the version stored the user is not asked again.
  int asked = 0;
  m_assoc->SetIconPrompt([&] {
    ++asked;
    return CFileAssoc::IconAnswer::Yes;
  });
  m_assoc->CheckIconsAssoc();
  EXPECT_EQ(asked, 0);

  // An administrator gets the icons at once.
  AppWriteProfileString(L"Settings", L"IconLibVersion", nullptr);
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (ProgKey(L".flac") + L"\\DefaultIcon").c_str());
  // An administrator needs neither the question nor an elevated run; the icons are registered
  // directly and the version is stored in the same call.
  m_assoc->SetIsAdministrator([] { return true; });
  m_assoc->CheckIconsAssoc();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(AppGetProfileInt(L"Settings", L"IconLibVersion", 0), version);
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ProgKey(L".flac") + L"\\DefaultIcon"));
}

// Without a prompt of the test's own the question is the system's task
// dialog (found in comctl32.dll at run time), answered here by the answer
// script with the texts the user would read (the instruction, then the
// content on the next line).
TEST_F(FileAssocTest, TheIconQuestionIsTheSystemsTaskDialog) {
  auto lib = m_assoc->GetIconLib();
  ASSERT_TRUE(lib);
  const int version = static_cast<int>(lib->GetIconLibVersion());
  lib.reset();
  ASSERT_TRUE(m_assoc->Register(L".flac", L"FLAC", true, false, false));
  m_assoc->SetIsAdministrator([] { return false; });
  // Passing null removes the test's prompt, so that the check falls back to the system dialog.
  m_assoc->SetIconPrompt(nullptr);
  const struct {
    const char* answer;
    int runs;
  } cases[] = {{"no", 0}, {"yes", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The rule gives title and text as a pattern: the star spans the words between the two parts,
    // and the question marks cover the end of the instruction and the line break. A dialog with
    // other wording would not match, so the test checks the texts as well.
    const std::string rule = std::string("messagebox title=\"New version of the icon library\" text=\"Do you want to "
                                         "reassociate the icons??This will fix the icons*refreshed.\" -> ") +
                             c.answer;
    setenv("QMV_ANSWERS", rule.c_str(), 1);
    AppWriteProfileString(L"Settings", L"IconLibVersion", nullptr);
    int runs = 0;
    m_assoc->SetElevatedRun([&](const CString&, const CString& parameters) {
      ++runs;
      EXPECT_EQ(std::wstring(parameters.GetString()), L"/iconsassoc");
      std::vector<CString> exts;
      m_assoc->GetAssociatedExtensions(exts);
      return m_assoc->ReAssocIcons(exts);
    });
    m_assoc->CheckIconsAssoc();
    EXPECT_EQ(runs, c.runs);
    // The version is stored in both cases, after no because the user decided and after yes because
    // the run succeeded. The number of runs is what tells them apart.
    EXPECT_EQ(AppGetProfileInt(L"Settings", L"IconLibVersion", 0), version);
  }
  // The environment belongs to the process, so the rule would otherwise remain in place for the
  // tests that follow.
  unsetenv("QMV_ANSWERS");
}

TEST_F(FileAssocTest, WithoutTheIconLibraryIconsFallBackAndNothingIsReassociated) {
  // Removed before the first use in this test. Registering still succeeds with an icon asked for,
  // and the type gets icon 0 of the program.
  fs::remove(m_root / "bin" / "qmv-senq-icons.dll");
  EXPECT_FALSE(m_assoc->GetIconLib());
  ASSERT_TRUE(m_assoc->Register(L".flac", L"FLAC", true, false, true));
  EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, ProgKey(L".flac") + L"\\DefaultIcon", nullptr), Quoted() + L",0");
  // The extension is registered, so the missing library is what makes this fail: there are no
  // icons to assign.
  EXPECT_FALSE(m_assoc->ReAssocIcons({CString(L".flac")}));
  CFileAssocSwitches switches(*m_assoc);
  // The 7 is an arbitrary start value. The missing library is reported through the result, and the
  // test makes no promise about the number afterwards.
  UINT version = 7;
  EXPECT_FALSE(switches.GetIconLibVersion(&version));
}

}  // namespace
