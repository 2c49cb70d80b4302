// The item dialogs: created as COM classes, answered by the answer script,
// their results as shell items; folders picked; cancellation as Windows
// reports it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/audio/functiondiscoverykeys_devpkey.h"
#include "platform/com/objbase.h"
#include "platform/comdlg/commdlg.h"
#include "platform/comdlg/shobjidl_dialogs.h"
#include "platform/comdlg/tests/DialogDriver.h"
#include "platform/fs/fileapi.h"
#include "platform/testing/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// Each test creates an item dialog through COM, sets it up with options, a folder and names, then
// calls Show and compares the resulting shell items with paths under the fixture's own folder. No
// user is needed: Answers writes rules to a file named by the QMV_ANSWERS variable, so it has to
// run before Show. One test has its dialog really shown and drives it by window messages, and the
// last checks refusals without calling Show. COM is initialised in SetUp and left in TearDown, so
// each test releases its interfaces before it ends.
struct ItemDialogs : testing::Test {
  fs::path root = qmv::testing::MakeTestDir("music");
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The third name also creates the folder "sub", so the root holds two files and one subfolder,
    // which the folder tests count on.
    for (const char* name : {"a.flac", "b.flac", "sub/c.flac"}) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name) << "x";
    }
  }
  void TearDown() override { CoUninitialize(); }
  // Gives the expected path in the full form of GetFullPathNameW, so it can be compared with what
  // a shell item reports. An empty name is handled apart because root / "" would end in a
  // separator and no longer equal the folder's path.
  std::wstring Win(const std::string& relative = "") const {
    fs::path p = relative.empty() ? root : root / relative;
    wchar_t buffer[1024];
    DWORD n = GetFullPathNameW(p.wstring().c_str(), 1024, buffer, nullptr);
    return std::wstring(buffer, n);
  }
  // The unnamed stream is closed at the end of its statement, so the rules are on disk before the
  // variable points to them. The last argument of setenv overwrites the value left by an earlier
  // test.
  void Answers(const std::wstring& rules) {
    auto script = qmv::testing::MakeTestDir("answers") / "answers.txt";
    std::wofstream(script) << rules;
    setenv("QMV_ANSWERS", script.c_str(), 1);
  }
  // A null item or a failed call gives an empty string, so a comparison with a real path fails
  // instead of crashing. The text is copied before CoTaskMemFree gives back the caller's buffer.
  static std::wstring PathOf(IShellItem* item) {
    LPWSTR path = nullptr;
    if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return L"";
    std::wstring out = path;
    CoTaskMemFree(path);
    return out;
  }
  // A save dialog that starts in the test's folder.
  IFileSaveDialog* SaveDialogInTheFolder() {
    IFileSaveDialog* dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileSaveDialog),
                                reinterpret_cast<void**>(&dialog))))
      return nullptr;
    // The test drops its own reference right after SetFolder, so the dialog must hold on to
    // whatever it needs of the folder until Show.
    IShellItem* folder = Folder();
    dialog->SetFolder(folder);
    folder->Release();
    return dialog;
  }
  // Returns a reference the caller must release. The result code is not looked at; the pointer
  // starts as null so that a caller can test it.
  IShellItem* Folder() {
    IShellItem* item = nullptr;
    SHCreateItemFromParsingName(Win().c_str(), nullptr, __uuidof(IShellItem), reinterpret_cast<void**>(&item));
    return item;
  }
};

TEST_F(ItemDialogs, OpenDialogGivesTheChosenFilesAsShellItems) {
  // The rule applies to an open dialog titled "Tracks", which is why SetTitle must come before
  // Show. The bar separates two answers, and both names are relative to the folder set below.
  Answers(L"open title=Tracks -> a.flac|b.flac\n");
  IFileOpenDialog* dialog = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                             reinterpret_cast<void**>(&dialog)),
            S_OK);
  // An open dialog must not pass itself off as a save dialog, although both share the IFileDialog
  // base.
  IFileSaveDialog* notSave = nullptr;
  EXPECT_EQ(dialog->QueryInterface(__uuidof(IFileSaveDialog), reinterpret_cast<void**>(&notSave)), E_NOINTERFACE);
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  EXPECT_TRUE(options & FOS_FILEMUSTEXIST);
  // The default options are read first and only added to, so FOS_FILEMUSTEXIST stays set. Multiple
  // selection is needed for an answer of two files.
  dialog->SetOptions(options | FOS_ALLOWMULTISELECT);
  const COMDLG_FILTERSPEC types[] = {{L"Audio", L"*.flac;*.wav"}, {L"All", L"*.*"}};
  EXPECT_EQ(dialog->SetFileTypes(2, types), S_OK);
  // The file types can be set only once per dialog; a second call is refused even with the same
  // list.
  EXPECT_EQ(dialog->SetFileTypes(2, types), E_UNEXPECTED);
  dialog->SetTitle(L"Tracks");
  IShellItem* folder = Folder();
  ASSERT_TRUE(folder);
  dialog->SetFolder(folder);
  folder->Release();
  ASSERT_EQ(dialog->Show(nullptr), S_OK);
  IShellItemArray* results = nullptr;
  ASSERT_EQ(dialog->GetResults(&results), S_OK);
  DWORD count = 0;
  results->GetCount(&count);
  ASSERT_EQ(count, 2u);
  // One property key for device stores and shell items alike: a set and a
  // number, as the shell lays it out.
  static_assert(sizeof(PROPERTYKEY) == 20 && offsetof(PROPERTYKEY, pid) == 16);
  // The pointer starts out non-null on purpose: finding it null afterwards proves that the refused
  // call cleared its output.
  void* descriptions = &count;
  EXPECT_EQ(results->GetPropertyDescriptionList(&PKEY_Device_FriendlyName, IID_IUnknown, &descriptions), E_NOTIMPL);
  EXPECT_EQ(descriptions, nullptr);
  IShellItem* second = nullptr;
  // Items keep the order of the answer, so index 1 is b.flac.
  ASSERT_EQ(results->GetItemAt(1, &second), S_OK);
  EXPECT_EQ(PathOf(second), Win("b.flac"));
  LPWSTR leaf = nullptr;
  ASSERT_EQ(second->GetDisplayName(SIGDN_NORMALDISPLAY, &leaf), S_OK);
  EXPECT_STREQ(leaf, L"b.flac");
  CoTaskMemFree(leaf);
  IShellItem* parent = nullptr;
  ASSERT_EQ(second->GetParent(&parent), S_OK);
  EXPECT_EQ(PathOf(parent), Win());
  SFGAOF attributes = 0;
  // S_OK here means that both requested attributes are present; a partial match would be reported
  // as S_FALSE.
  EXPECT_EQ(parent->GetAttributes(SFGAO_FOLDER | SFGAO_FILESYSTEM, &attributes), S_OK);
  parent->Release();
  second->Release();
  results->Release();
  IShellItem* one = nullptr;
  EXPECT_EQ(dialog->GetResult(&one), E_UNEXPECTED);  // two were chosen
  dialog->Release();
}

TEST_F(ItemDialogs, FoldersArePickedAndCancellingIsReported) {
  // The first word of a rule names the kind of dialog. The same open dialog object meets the
  // "folder" rule while FOS_PICKFOLDERS is set and the "open" rule once it is not.
  Answers(L"folder -> sub\nopen -> cancel\n");
  IFileOpenDialog* dialog = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                             reinterpret_cast<void**>(&dialog)),
            S_OK);
  dialog->SetOptions(FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  IShellItem* folder = Folder();
  // Only the default folder is set, never SetFolder, so the answer "sub" has to be resolved
  // against the default.
  dialog->SetDefaultFolder(folder);
  folder->Release();
  ASSERT_EQ(dialog->Show(nullptr), S_OK);
  IShellItem* chosen = nullptr;
  ASSERT_EQ(dialog->GetResult(&chosen), S_OK);
  EXPECT_EQ(PathOf(chosen), Win("sub"));
  chosen->Release();
  // Without FOS_PICKFOLDERS the "open" rule answers: cancelled.
  dialog->SetOptions(FOS_FILEMUSTEXIST);
  EXPECT_EQ(dialog->Show(nullptr), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  dialog->Release();
  IShellItem* missing = nullptr;
  EXPECT_EQ(
      SHCreateItemFromParsingName(L"/no/such/file", nullptr, __uuidof(IShellItem), reinterpret_cast<void**>(&missing)),
      HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Shown, the folder picker lists the folders to choose among, and no files.
TEST_F(ItemDialogs, TheShownFolderPickerListsFoldersOnly) {
  // This rule lets the dialog appear instead of answering it, which leaves the answer to the
  // driver below.
  Answers(L"folder -> show\n");
  IFileOpenDialog* dialog = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                             reinterpret_cast<void**>(&dialog)),
            S_OK);
  dialog->SetOptions(FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(L"Pick a folder");
  IShellItem* folder = Folder();
  dialog->SetFolder(folder);
  folder->Release();
  std::vector<std::wstring> listed;
  // The driver finds the dialog by its title, so this must match the text given to SetTitle. The
  // step captures by reference, and the list it fills outlives the call to Run.
  qmv::testing::Driver driver;
  driver.title = L"Pick a folder";
  driver.steps = {[&](HWND d) {
    HWND list = GetDlgItem(d, lst1);
    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t text[260] = {};
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      listed.push_back(text);
    }
    // Cancelling is what ends the modal Show; its result is then the cancelled code that Run
    // passes back.
    SendDlgItemMessageW(d, IDCANCEL, BM_CLICK, 0, 0);
  }};
  EXPECT_EQ(driver.Run([&] { return dialog->Show(nullptr); }), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  // The root holds a.flac, b.flac and sub, yet only the parent entry and sub may appear, in
  // brackets as list boxes show directories.
  EXPECT_EQ(listed, (std::vector<std::wstring>{L"[..]", L"[sub]"}));
  dialog->Release();
}

TEST_F(ItemDialogs, SaveDialogAddsTheDefaultExtension) {
  Answers(L"save -> playlist\n");
  IFileSaveDialog* dialog = SaveDialogInTheFolder();
  ASSERT_TRUE(dialog);
  // The extension is given with its dot and must not gain a second one: "playlist" becomes
  // "playlist.m3u".
  dialog->SetDefaultExtension(L".m3u");
  dialog->SetFileName(L"untitled");
  ASSERT_EQ(dialog->Show(nullptr), S_OK);
  IShellItem* chosen = nullptr;
  ASSERT_EQ(dialog->GetResult(&chosen), S_OK);
  EXPECT_EQ(PathOf(chosen), Win("playlist.m3u"));
  chosen->Release();
  LPWSTR name = nullptr;
  // After Show the file name is the chosen one with its extension added, no longer the proposed
  // "untitled".
  ASSERT_EQ(dialog->GetFileName(&name), S_OK);
  EXPECT_STREQ(name, L"playlist.m3u");
  CoTaskMemFree(name);
  dialog->Release();
}

// A chosen name shorter than the one proposed is the whole result: what was
// left of the proposed name behind it is no second file.
TEST_F(ItemDialogs, AShortAnswerToALongProposedNameIsTheOneResult) {
  Answers(L"save -> d.flac\n");
  IFileSaveDialog* dialog = SaveDialogInTheFolder();
  ASSERT_TRUE(dialog);
  // The proposal has 32 characters and the answer 6. Were the answer and its terminator written
  // over the start of the proposal, "longer_proposed_name.flac" would remain behind it and could
  // be read as another name of a multiple selection.
  dialog->SetFileName(L"a_much_longer_proposed_name.flac");
  ASSERT_EQ(dialog->Show(nullptr), S_OK);
  IShellItem* chosen = nullptr;
  ASSERT_EQ(dialog->GetResult(&chosen), S_OK);
  EXPECT_EQ(PathOf(chosen), Win("d.flac"));
  chosen->Release();
  dialog->Release();
}

// What the dialog cannot do is refused, not accepted and dropped.
TEST_F(ItemDialogs, CallsWithoutAnEffectHereAreRefused) {
  // No answer script is needed, since the dialog is never shown: the refusals must come from the
  // calls themselves.
  IFileOpenDialog* dialog = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileOpenDialog),
                             reinterpret_cast<void**>(&dialog)),
            S_OK);
  const GUID client = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(dialog->SetOkButtonLabel(L"Add"), E_NOTIMPL);
  EXPECT_EQ(dialog->SetFileNameLabel(L"Name"), E_NOTIMPL);
  EXPECT_EQ(dialog->AddPlace(nullptr, FDAP_TOP), E_NOTIMPL);
  EXPECT_EQ(dialog->SetClientGuid(client), E_NOTIMPL);
  EXPECT_EQ(dialog->ClearClientData(), E_NOTIMPL);
  EXPECT_EQ(dialog->Close(S_OK), E_NOTIMPL);
  // An item filter is no longer available since Windows 7.
  EXPECT_EQ(dialog->SetFilter(nullptr), E_NOTIMPL);
  dialog->Release();
}

}  // namespace
