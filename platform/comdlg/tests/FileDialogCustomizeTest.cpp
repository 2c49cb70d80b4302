// A program's own controls in the item dialogs: what they hold, what the
// program hears when they are worked (by the answer script or by a user of
// the shown dialog), and the windows they get while the dialog is shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <sstream>

#include "platform/com/objbase.h"
#include "platform/comdlg/shobjidl_dialogs.h"
#include "platform/comdlg/tests/DialogDriver.h"
#include "platform/fs/fileapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/dialogs/tests/DialogTestUtil.h"

namespace {

namespace fs = std::filesystem;
using qmv::testing::Driver;

// The controls' numbers also appear as plain digits in the answer scripts, the expected events and
// the expected log lines, so "33210=off" there is kSubfolders. Changing a number here means
// changing those strings too.
constexpr DWORD kSubfolders = 33210, kQualityGroup = 57417, kQuality = 11060, kEncodingGroup = 33448,
                kEncoding = 11000, kLayout = 33446, kRows = 33195, kPush = 500, kHiddenGroup = 57646,
                kHiddenCheck = 14212;

// What the program heard, in order, and what it read while the choice was
// being made.
struct Events final : IFileDialogEvents, IFileDialogControlEvents {
  // Each callback adds one short text, for example "item 11000=1" for item 1 of control 11000, so
  // a whole session can be compared as a list.
  std::vector<std::wstring> heard;
  std::wstring qualityAtFileOk;
  std::wstring resultAtFileOk;
  HWND windowAtFolderChange = nullptr;
  // When set, OnFileOk turns the choice down.
  bool refuse = false;
  ULONG refs = 1;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // Both base interfaces derive from IUnknown, so the cast has to go through one of them. The
    // same one is used each time, because COM requires an object to give the same IUnknown pointer
    // on every request.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IFileDialogEvents)) {
      *ppv = static_cast<IFileDialogEvents*>(this);
    } else if (riid == __uuidof(IFileDialogControlEvents)) {
      *ppv = static_cast<IFileDialogControlEvents*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // A pointer handed out counts as a reference the caller must release. The unknown interface
    // above leaves early with a null pointer and no reference.
    ++refs;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Counts but does not delete: the object is a member of the test fixture and lives as long as it
  // does.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }

  // Reads the quality box and the chosen file from the dialog itself while the choice is still
  // open, the way a program would before deciding. Both texts are allocated for the caller and
  // freed here.
  STDMETHODIMP OnFileOk(IFileDialog* dialog) override {
    heard.push_back(L"fileok");
    IFileDialogCustomize* custom = nullptr;
    if (SUCCEEDED(dialog->QueryInterface(__uuidof(IFileDialogCustomize), reinterpret_cast<void**>(&custom)))) {
      WCHAR* text = nullptr;
      if (SUCCEEDED(custom->GetEditBoxText(kQuality, &text))) {
        qualityAtFileOk = text;
        CoTaskMemFree(text);
      }
      custom->Release();
    }
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item))) {
      LPWSTR path = nullptr;
      // This form of the name is the bare file name, so the test expects "a.flac" and not a path.
      item->GetDisplayName(SIGDN_NORMALDISPLAY, &path);
      resultAtFileOk = path;
      CoTaskMemFree(path);
      item->Release();
    }
    // S_FALSE refuses the choice, while S_OK lets the dialog finish.
    return refuse ? S_FALSE : S_OK;
  }
  STDMETHODIMP OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
  STDMETHODIMP OnFolderChange(IFileDialog* dialog) override {
    heard.push_back(L"folder");
    IOleWindow* window = nullptr;
    if (SUCCEEDED(dialog->QueryInterface(__uuidof(IOleWindow), reinterpret_cast<void**>(&window)))) {
      // Records the dialog's window at a moment when it is shown; the test only needs it to be
      // non-null.
      window->GetWindow(&windowAtFolderChange);
      window->Release();
    }
    return S_OK;
  }
  STDMETHODIMP OnSelectionChange(IFileDialog*) override { return S_OK; }
  STDMETHODIMP OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override { return S_OK; }
  STDMETHODIMP OnTypeChange(IFileDialog* dialog) override {
    UINT index = 0;
    // File types count from one, so choosing the second type is heard as "type 2".
    dialog->GetFileTypeIndex(&index);
    heard.push_back(L"type " + std::to_wstring(index));
    return S_OK;
  }
  STDMETHODIMP OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }
  STDMETHODIMP OnItemSelected(IFileDialogCustomize*, DWORD control, DWORD item) override {
    heard.push_back(L"item " + std::to_wstring(control) + L"=" + std::to_wstring(item));
    return S_OK;
  }
  STDMETHODIMP OnButtonClicked(IFileDialogCustomize*, DWORD control) override {
    heard.push_back(L"click " + std::to_wstring(control));
    return S_OK;
  }
  STDMETHODIMP OnCheckButtonToggled(IFileDialogCustomize*, DWORD control, BOOL checked) override {
    heard.push_back(L"check " + std::to_wstring(control) + (checked ? L"=on" : L"=off"));
    return S_OK;
  }
  STDMETHODIMP OnControlActivating(IFileDialogCustomize*, DWORD) override { return S_OK; }
};

// Holds one dialog with its customization interface and the listener attached to it. The tests
// write a script with Answers, build the dialog with Make, and read the controls back through the
// small helpers at the end. The dialog and its interfaces start out null, so a test that never
// calls Make is also torn down properly.
struct Customize : testing::Test {
  fs::path root = qmv::testing::MakeTestDir("custom");
  fs::path log;
  IFileDialog* dialog = nullptr;
  IFileDialogCustomize* custom = nullptr;
  Events events;
  DWORD cookie = 0;

  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const char* name : {"a.flac", "sub/c.flac"}) {
      fs::create_directories((root / name).parent_path());
      std::ofstream(root / name) << "x";
    }
  }
  // The listener is detached before the dialog is released, and COM is closed last, when no
  // interface is held any more. A cookie of 0 means nothing was attached.
  void TearDown() override {
    if (custom) custom->Release();
    if (dialog) {
      if (cookie) dialog->Unadvise(cookie);
      dialog->Release();
    }
    CoUninitialize();
  }
  void Answers(const std::wstring& rules) {
    auto dir = qmv::testing::MakeTestDir("custom-answers");
    std::wofstream(dir / "answers.txt") << rules;
    setenv("QMV_ANSWERS", (dir / "answers.txt").c_str(), 1);
    log = dir / "answers.log";
    // A test may call this several times and look for a text in the log, so the lines of an
    // earlier call must not remain.
    fs::remove(log);
    setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  }
  std::string Log() const {
    std::ifstream in(log, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // An open dialog on the test folder with the player's kinds of controls:
  // a ticked check, a quality group with its edit box, a prominent encoding
  // group with a combo box, a layout group with a text and a radio list, a
  // push button, and a hidden group with a check inside.
  void Make(const CLSID& kind = CLSID_FileOpenDialog) {
    ASSERT_EQ(CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileDialog),
                               reinterpret_cast<void**>(&dialog)),
              S_OK);
    ASSERT_EQ(dialog->QueryInterface(__uuidof(IFileDialogCustomize), reinterpret_cast<void**>(&custom)), S_OK);
    IShellItem* folder = nullptr;
    ASSERT_EQ(SHCreateItemFromParsingName(root.wstring().c_str(), nullptr, __uuidof(IShellItem),
                                          reinterpret_cast<void**>(&folder)),
              S_OK);
    dialog->SetFolder(folder);
    folder->Release();
    dialog->SetTitle(L"Custom");
    ASSERT_EQ(custom->AddCheckButton(kSubfolders, L"Include subdirectories", TRUE), S_OK);
    ASSERT_EQ(custom->StartVisualGroup(kQualityGroup, L"Quality (%):"), S_OK);
    ASSERT_EQ(custom->AddEditBox(kQuality, L"90"), S_OK);
    ASSERT_EQ(custom->EndVisualGroup(), S_OK);
    ASSERT_EQ(custom->StartVisualGroup(kEncodingGroup, L"Encoding:"), S_OK);
    ASSERT_EQ(custom->AddComboBox(kEncoding), S_OK);
    for (auto [id, text] : {std::pair<DWORD, LPCWSTR>{0, L"Automatic"}, {4, L"ANSI"}, {1, L"UTF-8"}})
      ASSERT_EQ(custom->AddControlItem(kEncoding, id, text), S_OK);
    // Selects by the item's number and not by its position: 4 is "ANSI", the second of the three.
    ASSERT_EQ(custom->SetSelectedControlItem(kEncoding, 4), S_OK);
    ASSERT_EQ(custom->EndVisualGroup(), S_OK);
    ASSERT_EQ(custom->MakeProminent(kEncodingGroup), S_OK);
    ASSERT_EQ(custom->StartVisualGroup(kLayout, L"Layout"), S_OK);
    ASSERT_EQ(custom->AddText(kRows, L"Rows:"), S_OK);
    ASSERT_EQ(custom->AddRadioButtonList(600), S_OK);
    ASSERT_EQ(custom->AddControlItem(600, 1, L"One"), S_OK);
    ASSERT_EQ(custom->AddControlItem(600, 2, L"Two"), S_OK);
    ASSERT_EQ(custom->EndVisualGroup(), S_OK);
    ASSERT_EQ(custom->AddPushButton(kPush, L"Defaults"), S_OK);
    // The group has an empty label and is made inactive below. That state also covers the check
    // inside it, which the refusal test relies on.
    ASSERT_EQ(custom->StartVisualGroup(kHiddenGroup, L""), S_OK);
    ASSERT_EQ(custom->AddCheckButton(kHiddenCheck, L"Include Subtitles", FALSE), S_OK);
    ASSERT_EQ(custom->EndVisualGroup(), S_OK);
    ASSERT_EQ(custom->SetControlState(kHiddenGroup, CDCS_INACTIVE), S_OK);
    // Attached last, so the listener hears nothing of the setting up.
    ASSERT_EQ(dialog->Advise(&events, &cookie), S_OK);
  }
  BOOL Checked(DWORD id) {
    // Neither TRUE nor FALSE, so a failed read cannot pass for a real state.
    BOOL on = -1;
    EXPECT_EQ(custom->GetCheckButtonState(id, &on), S_OK);
    return on;
  }
  // "(none)" stands for a control that gives no text, which keeps it apart from an empty box.
  std::wstring Text(DWORD id) {
    WCHAR* text = nullptr;
    if (FAILED(custom->GetEditBoxText(id, &text))) return L"(none)";
    std::wstring out = text;
    CoTaskMemFree(text);
    return out;
  }
  DWORD Selected(DWORD id) {
    // A number no item here uses, returned when nothing is selected.
    DWORD item = 999;
    custom->GetSelectedControlItem(id, &item);
    return item;
  }
};

TEST_F(Customize, AnswersSetTheControlsAsAUserWouldAndTheProgramReadsThemBack) {
  // The quotes keep the comma in "75, max" from ending the value. An item may be given by its
  // label, as UTF-8 is here, or by its number, as the 2 of the radio list is.
  Answers(L"open title=Custom -> a.flac {33210=off, 11060=\"75, max\", 11000=UTF-8, 600=2, 500=click}\n");
  Make();
  ASSERT_EQ(dialog->Show(nullptr), S_OK);
  EXPECT_EQ(Checked(kSubfolders), FALSE);
  EXPECT_EQ(Text(kQuality), L"75, max");
  EXPECT_EQ(Selected(kEncoding), 1u);
  EXPECT_EQ(Selected(600), 2u);
  EXPECT_EQ(Checked(kHiddenCheck), FALSE);
  // Each change as a user makes it, then the choice; the program read the
  // box and the chosen file while deciding.
  EXPECT_EQ(events.heard, (std::vector<std::wstring>{L"check 33210=off", L"item 11000=1", L"item 600=2",
                                                     L"click 500", L"fileok"}));
  // The box reports no event of its own when its text changes, so its new value is checked through
  // what the program read in OnFileOk.
  EXPECT_EQ(events.qualityAtFileOk, L"75, max");
  EXPECT_EQ(events.resultAtFileOk, L"a.flac");
  // The record shows the controls as the program left them.
  EXPECT_NE(Log().find("a.flac {33210=off, 11060=\"75, max\", 11000=1, 600=2, 14212=off}\trule"), std::string::npos)
      << Log();
}

TEST_F(Customize, AnswersTheDialogWouldRefuseCancelIt) {
  struct Case {
    const wchar_t* settings;
    bool refuse;  // the program refuses the choice
    const char* why;
  } cases[] = {
      {L"{4711=on}", false, "no control 4711"},
      {L"{14212=on}", false, "control 14212 is not enabled"},  // inside the hidden group
      {L"{33210=maybe}", false, "check button: on or off"},
      {L"{11000=9}", false, "has no item 9"},
      {L"{33195=x}", false, "control 33195 cannot be set"},
      {L"{33210=off}", true, "the program kept the dialog open"},
  };
  // Each case gets a new dialog, so a setting from one cannot carry over into the next.
  for (const Case& c : cases) {
    Answers(std::wstring(L"open -> a.flac ") + c.settings + L"\n");
    events.refuse = c.refuse;
    events.heard.clear();
    Make();
    EXPECT_EQ(dialog->Show(nullptr), HRESULT_FROM_WIN32(ERROR_CANCELLED)) << c.why;
    EXPECT_NE(Log().find(std::string("(refused: ") + ""), std::string::npos);
    EXPECT_NE(Log().find(c.why), std::string::npos) << Log();
    IShellItem* item = nullptr;
    // After a refusal there is no result to fetch. E_UNEXPECTED also shows that the file named in
    // the script was not kept.
    EXPECT_EQ(dialog->GetResult(&item), E_UNEXPECTED) << c.why;
    // Refused before the choice, the program was not asked.
    EXPECT_EQ(std::count(events.heard.begin(), events.heard.end(), L"fileok"), c.refuse ? 1 : 0) << c.why;
    // The same steps as in TearDown, done here so that Make can build the next dialog. Clearing
    // the pointers and the cookie keeps TearDown from releasing the last one a second time.
    dialog->Unadvise(cookie);
    cookie = 0;
    custom->Release();
    custom = nullptr;
    dialog->Release();
    dialog = nullptr;
  }
}

TEST_F(Customize, EachControlAnswersForWhatItIs) {
  Make(CLSID_FileSaveDialog);
  CDCONTROLSTATEF state = CDCS_INACTIVE;
  BOOL on = FALSE;
  DWORD item = 0;
  WCHAR* text = nullptr;
  // The calls run while this table is being filled, from top to bottom, so the rows build on each
  // other. Group 700 is opened and the attempt at 701 fails inside it; the first EndVisualGroup
  // closes 700, and the second finds nothing open. The selected item 4 is likewise removed before
  // the selection is asked for. Rows must not be reordered.
  struct Case {
    const char* what;
    HRESULT got, want;
  } cases[] = {
      {"an id used twice", custom->AddCheckButton(kQuality, L"x", FALSE), E_INVALIDARG},
      {"a group inside a group",
       (custom->StartVisualGroup(700, L"a"), custom->StartVisualGroup(701, L"b")), E_UNEXPECTED},
      {"ending the group", custom->EndVisualGroup(), S_OK},
      {"ending no group", custom->EndVisualGroup(), E_UNEXPECTED},
      {"a check's state of an edit box", custom->GetCheckButtonState(kQuality, &on), E_INVALIDARG},
      {"an edit's text of a check", custom->GetEditBoxText(kSubfolders, &text), E_INVALIDARG},
      {"a selection where none was made", custom->GetSelectedControlItem(600, &item), E_FAIL},
      {"selecting a missing item", custom->SetSelectedControlItem(kEncoding, 77), E_INVALIDARG},
      {"an item twice", custom->AddControlItem(kEncoding, 4, L"again"), E_INVALIDARG},
      {"items of a check", custom->AddControlItem(kSubfolders, 1, L"x"), E_INVALIDARG},
      {"removing the selected item", custom->RemoveControlItem(kEncoding, 4), S_OK},
      {"the selection after it went", custom->GetSelectedControlItem(kEncoding, &item), E_FAIL},
      {"a missing control's state", custom->GetControlState(4711, &state), E_INVALIDARG},
      {"greying the check", custom->SetControlState(kSubfolders, CDCS_VISIBLE), S_OK},
      {"an item's state", custom->SetControlItemState(kEncoding, 1, CDCS_INACTIVE), S_OK},
  };
  // Only compares: by now all the calls in the table have been made, and the checks below see
  // their combined effect.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(custom->GetControlState(kSubfolders, &state), S_OK);
  EXPECT_EQ(state, CDCS_VISIBLE);
  EXPECT_EQ(custom->GetControlItemState(kEncoding, 1, &state), S_OK);
  EXPECT_EQ(state, CDCS_INACTIVE);
  EXPECT_EQ(custom->SetCheckButtonState(kSubfolders, FALSE), S_OK);
  EXPECT_EQ(Checked(kSubfolders), FALSE);
  EXPECT_EQ(custom->SetEditBoxText(kQuality, L"20"), S_OK);
  EXPECT_EQ(Text(kQuality), L"20");
  // Not shown: no window to give.
  IOleWindow* window = nullptr;
  ASSERT_EQ(dialog->QueryInterface(__uuidof(IOleWindow), reinterpret_cast<void**>(&window)), S_OK);
  // Starts as a non-null value to show that the failing call sets it to null itself.
  HWND hwnd = reinterpret_cast<HWND>(1);
  EXPECT_EQ(window->GetWindow(&hwnd), E_FAIL);
  EXPECT_EQ(hwnd, nullptr);
  window->Release();
  EXPECT_EQ(dialog->Unadvise(cookie + 100), E_INVALIDARG);
}

// The windows of the shown dialog, nested as programs that theme them
// expect; worked by a user, they tell the program as the script does.
HWND Child(HWND parent, LPCWSTR cls) { return FindWindowExW(parent, nullptr, cls, nullptr); }

// Direct children only, from the top of the window order down. The row checks below depend on that
// order.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> out;
  for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) out.push_back(w);
  return out;
}

std::wstring TextOf(HWND window) {
  wchar_t text[256] = L"";
  GetWindowTextW(window, text, 256);
  return text;
}

// Finds a control by its exact text among the direct children of the rows, and gives null when
// there is none. The first match wins, so the labels looked for should be unique.
HWND ByText(const std::vector<HWND>& sinks, const std::wstring& text) {
  for (HWND sink : sinks) {
    for (HWND w : Children(sink)) {
      if (TextOf(w) == text) return w;
    }
  }
  return nullptr;
}

HWND OfClass(HWND sink, LPCWSTR cls) { return FindWindowExW(sink, nullptr, cls, nullptr); }

class CustomizeShown : public Customize, public testing::WithParamInterface<int> {};

TEST_P(CustomizeShown, UsersWorkTheControlsOfTheShownDialog) {
  qmv::testing::UseOneMonitor(GetParam());
  Answers(L"open -> show\n");
  Make();
  const COMDLG_FILTERSPEC types[] = {{L"Audio", L"*.flac"}, {L"All", L"*.*"}};
  dialog->SetFileTypes(2, types);
  std::vector<std::wstring> rows;
  // Preset to the failing values, so a step that never ran cannot pass the checks.
  bool hiddenShown = true, hiddenCheckShown = true, relabelled = false;
  Driver driver;
  driver.title = L"Custom";
  bool look = std::getenv("QMV_LOOK_DPI") != nullptr;
  driver.png = look ? "/tmp/qmv-custom-" + std::to_string(GetParam()) + ".png"
                    : (qmv::testing::MakeTestDir("look") / "custom.png").string();
  driver.steps = {
      [&](HWND d) {
        // The rows lie two windows below the dialog. The class name then picks the rows out from
        // whatever else the host window holds.
        HWND view = Child(d, L"DUIViewWndClassName");
        HWND host = Child(view, L"DirectUIHWND");
        std::vector<HWND> sinks;
        for (HWND w : Children(host)) {
          wchar_t cls[64];
          GetClassNameW(w, cls, 64);
          if (std::wstring(cls) == L"FloatNotifySink") sinks.push_back(w);
        }
        // One row each: the prominent group first, then in the order added.
        for (HWND sink : sinks) rows.push_back(TextOf(GetWindow(sink, GW_CHILD)));
        HWND hiddenGroup = ByText(sinks, L"Include Subtitles");
        hiddenCheckShown = hiddenGroup && IsWindowVisible(hiddenGroup);
        // The hidden group was added last and is the sixth row. The count is tested first, so a
        // missing row does not lead to an index past the end.
        hiddenShown = sinks.size() == 6 && IsWindowVisible(GetWindow(sinks[5], GW_CHILD));
        SendMessageW(ByText(sinks, L"Include subdirectories"), BM_CLICK, 0, 0);
        // Row 2 is the quality group: the prominent encoding group is at 0 and the check at 1.
        SetWindowTextW(OfClass(sinks[2], L"Edit"), L"42");
        HWND combo = OfClass(sinks[0], L"ComboBox");
        SendMessageW(combo, CB_SETCURSEL, 2, 0);  // the third item: UTF-8
        // Setting the selection by message sends no notification, so it is sent by hand to the
        // combo box's parent, which is the row and not the dialog.
        SendMessageW(sinks[0], WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        SendMessageW(ByText(sinks, L"One"), BM_CLICK, 0, 0);
        // Labels change on the shown dialog, a text's being its text.
        custom->SetControlLabel(kRows, L"Columns:");
        custom->SetControlLabel(kPush, L"Reset");
        relabelled = ByText(sinks, L"Columns:") != nullptr && ByText(sinks, L"Reset") != nullptr;
        HWND types = GetDlgItem(d, 0x470);  // the file types box
        // The list counts from zero, while the program's file type index counts from one: entry 1
        // here is type 2 there.
        SendMessageW(types, CB_SETCURSEL, 1, 0);
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(0x470, CBN_SELCHANGE), reinterpret_cast<LPARAM>(types));
        SetDlgItemTextW(d, 0x480, L"a.flac");
        // The last act of the one step: OK closes the dialog, and Show returns S_OK.
        SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0);
      },
  };
  ASSERT_EQ(driver.Run([&] { return dialog->Show(nullptr); }), S_OK);
  EXPECT_EQ(rows, (std::vector<std::wstring>{L"Encoding:", L"Include subdirectories", L"Quality (%):", L"Layout",
                                             L"Defaults", L""}));
  EXPECT_FALSE(hiddenShown);
  EXPECT_FALSE(hiddenCheckShown);
  EXPECT_TRUE(relabelled);
  // Unlike the scripted run, the shown dialog first reports its folder. The edit box and the
  // changed labels add nothing to the list.
  EXPECT_EQ(events.heard, (std::vector<std::wstring>{L"folder", L"check 33210=off", L"item 11000=1",
                                                     L"item 600=1", L"type 2", L"fileok"}));
  EXPECT_NE(events.windowAtFolderChange, nullptr);
  EXPECT_EQ(Checked(kSubfolders), FALSE);
  EXPECT_EQ(Text(kQuality), L"42");
  EXPECT_EQ(events.qualityAtFileOk, L"42");
  EXPECT_EQ(Selected(kEncoding), 1u);
  UINT index = 0;
  dialog->GetFileTypeIndex(&index);
  EXPECT_EQ(index, 2u);
  EXPECT_TRUE(std::ifstream(driver.png).good());
}

INSTANTIATE_TEST_SUITE_P(Dpi, CustomizeShown, testing::Values(96, 192));

}  // namespace
