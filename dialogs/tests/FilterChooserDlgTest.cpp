// The options' choosers of outside filters: "Select Filter" listing the
// filters registered with the system (not the excluded classes, and those
// without a class too) and making the record of the chosen one or of a
// browsed library's filters; "Select Media Type" choosing a candidate by its
// name in any letter case or a typed GUID.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/AppHooks.h"
#include "common/MediaTypeNames.h"
#include "common/PathTextHelpers.h"
#include "dialogs/RegFilterChooserDlg.h"
#include "dialogs/SelectMediaTypeDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "graph/tests/modules/RegistrationModule.h"
#include "platform/com/objbase.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"

namespace {

using namespace qmv::dialogs_test;

// These identifiers differ in the last byte alone: 01 to 03 are registered with a class, and 04 in
// the key below is the entry without one.
const GUID kAlpha = {0x5D1A0001, 0x11AA, 0x4BBB, {0x80, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x01}};
const GUID kBeta = {0x5D1A0001, 0x11AA, 0x4BBB, {0x80, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x02}};
const GUID kRendererLike = {0x5D1A0001, 0x11AA, 0x4BBB, {0x80, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x03}};
const wchar_t kNoClassInstance[] =
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{5D1A0001-11AA-4BBB-8000-001122334404}";

// Handed to the chooser as its test for classes to leave out. It refuses one of the three
// registered filters, so a list that ignored it would show one name too many.
bool ExcludedForTest(REFCLSID clsid) { return clsid == kRendererLike; }

class FilterChooserDlgTest : public PlayerDialogTest {
 protected:
  // Registers the filters for real, through the filter mapper and the registry, so each test sees
  // them among those already on the system. COM has to be started before the mapper can be
  // created.
  void SetUp() override {
    PlayerDialogTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                           reinterpret_cast<void**>(&mapper))));
    // Each entry is a major type with its subtype. The pin below points to this array and gives
    // its length, 2.
    const REGPINTYPES in[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
    const REGFILTERPINS2 pins[] = {{0, 1, 2, in, 0, nullptr, nullptr}};
    REGFILTER2 filter{};
    // The version says which form of pin description the structure holds. 2 stands for
    // REGFILTERPINS2, so rgPins2 is the member to fill.
    filter.dwVersion = 2;
    // Slightly above MERIT_NORMAL, 0x00600000, so a record with this value must have read it from
    // the registration and not used the usual one.
    filter.dwMerit = 0x00600010;
    filter.cPins2 = 1;
    filter.rgPins2 = pins;
    for (const auto& [clsid, name] : {std::pair{kAlpha, L"Alpha Test Decoder"}, std::pair{kBeta, L"Beta Test Splitter"},
                                      std::pair{kRendererLike, L"Renderer-like Test Filter"}})
      ASSERT_EQ(mapper->RegisterFilter(clsid, name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &filter), S_OK);
    // A registration that names no class is listed all the same.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kNoClassInstance, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // An array, not a pointer, so that sizeof gives the whole text in bytes with its terminator,
    // as REG_SZ data needs.
    const wchar_t name[] = L"Classless Test Filter";
    RegSetValueExW(key, L"FriendlyName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name), sizeof(name));
    RegCloseKey(key);
  }
  // The registrations outlive the test object, so they are removed here or later tests would list
  // them. The mapper is released after its last use and before COM is closed, and the base fixture
  // goes last.
  void TearDown() override {
    for (const GUID& clsid : {kAlpha, kBeta, kRendererLike})
      mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, clsid);
    // Removes the key together with whatever is below it.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kNoClassInstance);
    mapper->Release();
    CoUninitialize();
    PlayerDialogTest::TearDown();
  }
  // The listed names of this test's filters, in list order.
  static std::vector<std::wstring> OwnNames(CRegFilterChooserDlg& shown) {
    std::vector<std::wstring> names;
    // The system's own filters are in the list too and vary between machines, so only names
    // containing "Test" are kept.
    for (int i = 0; i < shown.m_filterList.GetItemCount(); ++i) {
      const std::wstring name(shown.m_filterList.GetItemText(i, 0));
      if (name.find(L"Test") != std::wstring::npos) names.push_back(name);
    }
    return names;
  }
  // Gives the index of the first row with exactly this name, or -1 if the name isn't listed.
  static int Row(CRegFilterChooserDlg& shown, const wchar_t* name) {
    for (int i = 0; i < shown.m_filterList.GetItemCount(); ++i)
      if (shown.m_filterList.GetItemText(i, 0) == name) return i;
    return -1;
  }
  IFilterMapper2* mapper = nullptr;
};

TEST_F(FilterChooserDlgTest, RegisteredFiltersAreListedAndTheChosenOneBecomesARecord) {
  Scripted<CRegFilterChooserDlg> dialog(nullptr, &ExcludedForTest);
  std::vector<std::wstring> names;
  // Starts as true, so the check after the dialog fails if the script never ran.
  bool okBeforeSelection = true;
  dialog.script = [&](CRegFilterChooserDlg& shown) {
    names = OwnNames(shown);
    // The state of OK is brought up to date in the idle handling, which this message triggers.
    // Without it the button would still show the state from before the selection.
    shown.SendMessage(WM_KICKIDLE);
    okBeforeSelection = Enabled(shown, IDOK);
    shown.m_filterList.SetItemState(Row(shown, L"Beta Test Splitter"), LVIS_SELECTED, LVIS_SELECTED);
    shown.SendMessage(WM_KICKIDLE);
    EXPECT_TRUE(Enabled(shown, IDOK));
    Click(shown, IDOK);
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // The classless entry is there and the excluded one isn't.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Alpha Test Decoder", L"Beta Test Splitter", L"Classless Test Filter"}));
  EXPECT_FALSE(okBeforeSelection);
  ASSERT_EQ(dialog.m_filters.size(), 1u);
  const FilterOverride& record = *dialog.m_filters[0];
  EXPECT_EQ(record.type, static_cast<int>(FilterOverride::REGISTERED));
  EXPECT_FALSE(record.fDisabled);
  EXPECT_FALSE(record.fTemporary);
  EXPECT_EQ(record.name, CString(L"Beta Test Splitter"));
  EXPECT_EQ(record.clsid, kBeta);
  // The display name is made of the category's class and then the filter's own, both in braces.
  EXPECT_EQ(record.dispname, CString(L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\"
                                     L"{5D1A0001-11AA-4BBB-8000-001122334402}"));
  EXPECT_EQ(record.iLoadType, 2);
  EXPECT_EQ(record.dwMerit, 0x00600010u);
  // The pairs are flattened into one list of major type, subtype, major type, subtype, so two
  // media types make four entries. The backup starts out equal to it.
  const std::vector<GUID> types = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM, MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT};
  EXPECT_EQ(record.guids, types);
  EXPECT_EQ(record.backup, types);
}

TEST_F(FilterChooserDlgTest, DoubleClickingEmptySpaceChoosesNothing) {
  Scripted<CRegFilterChooserDlg> dialog(nullptr, &ExcludedForTest);
  bool open = false;
  dialog.script = [&](CRegFilterChooserDlg& shown) {
    // The notification is sent by hand with its plain header, which carries no row or position.
    // What gets chosen therefore depends on the list's selection.
    NMHDR header{shown.m_filterList.m_hWnd, IDC_REG_FILTER_LIST, static_cast<UINT>(NM_DBLCLK)};
    shown.SendMessage(WM_NOTIFY, IDC_REG_FILTER_LIST, reinterpret_cast<LPARAM>(&header));
    // ContinueModal stays true until the dialog has been told to end, which shows that the first
    // double click had no effect.
    open = shown.ContinueModal() != FALSE;
    shown.m_filterList.SetItemState(Row(shown, L"Alpha Test Decoder"), LVIS_SELECTED, LVIS_SELECTED);
    // The same message again, now with a row selected, closes the dialog with OK.
    shown.SendMessage(WM_NOTIFY, IDC_REG_FILTER_LIST, reinterpret_cast<LPARAM>(&header));
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(open);
  ASSERT_EQ(dialog.m_filters.size(), 1u);
  EXPECT_EQ(dialog.m_filters[0]->clsid, kAlpha);
}

TEST_F(FilterChooserDlgTest, ABrowsedLibraryGivesEveryFilterItRegisters) {
  const GUID a = {0x5D1A0002, 0x11AA, 0x4BBB, {0x80, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x01}};
  const GUID b = {0x5D1A0002, 0x11AA, 0x4BBB, {0x80, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x02}};
  const GUID c = {0x5D1A0002, 0x11AA, 0x4BBB, {0x80, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x03}};
  const CString library = qmv::platform::PosixPathToWindows(QMV_REGISTRATION_MODULE).c_str();
  const CString empty = qmv::platform::PosixPathToWindows(QMV_NO_REGISTER_MODULE).c_str();
  // Held for the test, so that the plan is still there when the capture
  // loads the library again.
  HMODULE module = LoadLibraryW(library);
  ASSERT_NE(module, nullptr);
  // The module exports this function by name. It tells the module which filters to register, so
  // the call must come before the chooser browses to the library.
  auto setPlan = reinterpret_cast<RegistrationModuleSetPlanFn>(GetProcAddress(module, "QmvRegistrationModuleSetPlan"));
  ASSERT_NE(setPlan, nullptr);
  RegistrationModulePlan plan;
  plan.filterA = a;
  plan.filterB = b;
  plan.filterC = c;
  plan.nameC = L"Capture Test C";
  setPlan(&plan);
  app->InstallHooks();
  struct Case {
    CString path;
    // The second library registers nothing, and browsing to it still ends the dialog with OK, only
    // with no records.
    std::vector<GUID> found;
  } cases[] = {{library, {a, b, c}}, {empty, {}}};
  for (const Case& k : cases) {
    // Queued before the dialog opens, since the Browse click asks for a file at once.
    Answer("open -> " + std::string(CStringA(k.path)));
    Scripted<CRegFilterChooserDlg> dialog(nullptr, &ExcludedForTest);
    // No click on OK follows: a successful browse ends the dialog by itself.
    dialog.script = [&](CRegFilterChooserDlg& shown) { Click(shown, IDC_REG_FILTER_BROWSE); };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    std::vector<GUID> found;
    for (const auto& record : dialog.m_filters) {
      found.push_back(record->clsid);
      EXPECT_EQ(record->type, static_cast<int>(FilterOverride::EXTERNAL));
    }
    // The vectors are compared whole, so the order a, b, c counts as well as the number of
    // filters.
    EXPECT_EQ(found, k.found) << CStringA(k.path).GetString();
  }
  // A cancelled file dialog leaves the chooser open.
  Answer("open -> cancel");
  Scripted<CRegFilterChooserDlg> dialog(nullptr, &ExcludedForTest);
  bool open = false;
  dialog.script = [&](CRegFilterChooserDlg& shown) {
    Click(shown, IDC_REG_FILTER_BROWSE);
    open = shown.ContinueModal() != FALSE;
    // The dialog is still waiting after the cancelled browse, so the script has to close it.
    Click(shown, IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(open);
  EXPECT_TRUE(dialog.m_filters.empty());
  RemoveAppHooks();
  FreeLibrary(module);
}

TEST_F(FilterChooserDlgTest, TheAnswerScriptChoosesAListedFilterByName) {
  // A listed name matches in any letter case. An excluded filter can't be picked even by its exact
  // name, and "ok" with nothing selected chooses nothing.
  const struct {
    const char* answer;
    bool chosen;
  } cases[] = {{"alpha test decoder", true}, {"Renderer-like Test Filter", false}, {"ok", false}, {"cancel", false}};
  for (const auto& c : cases) {
    Answer(std::string("messagebox title=\"Select Filter\" -> ") + c.answer);
    std::vector<std::unique_ptr<FilterOverride>> chosen;
    // The vector is filled only on success, so it must stay empty for each refused answer.
    EXPECT_EQ(CRegFilterChooserDlg::Choose(nullptr, &ExcludedForTest, chosen), c.chosen) << c.answer;
    EXPECT_EQ(chosen.size(), c.chosen ? 1u : 0u) << c.answer;
    if (c.chosen) EXPECT_EQ(chosen[0]->clsid, kAlpha);
  }
}

TEST_F(FilterChooserDlgTest, Looks) {
  SaveModalLooks("regfilterchooser", [&](const std::function<void(HWND)>& shoot) {
    Scripted<CRegFilterChooserDlg> dialog(nullptr, &ExcludedForTest);
    dialog.script = [&](CRegFilterChooserDlg& up) {
      // Selects whichever filter comes first, so the picture shows a highlighted row.
      up.m_filterList.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
      ShootAndEnd(up, shoot);
    };
    dialog.DoModal();
  });
}

// --- Select Media Type ---

class SelectMediaTypeTest : public PlayerDialogTest {
 protected:
  // The order gives the indexes in the combo box: Video 0, Audio 1, Stream 2.
  const std::vector<GUID> candidates{MEDIATYPE_Video, MEDIATYPE_Audio, MEDIATYPE_Stream};
  // Not among the candidates, so it can only be entered as text. Its 16 bytes all differ, so a
  // swapped byte would be noticed.
  const GUID kTyped = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}};
};

TEST_F(SelectMediaTypeTest, TypingAListedNameInOtherLettersSelectsItAndKeepsTheCaret) {
  const CString audio = DescribeGuid(MEDIATYPE_Audio);
  CString typed = audio;
  typed.MakeUpper();
  // If the name had no small letters, both spellings would be equal and the test would prove
  // nothing.
  ASSERT_NE(typed, audio);
  Scripted<CSelectMediaType> dialog(candidates, GUID_NULL);
  int selected = -1;
  DWORD caret = 0;
  dialog.script = [&](CSelectMediaType& shown) {
    EXPECT_EQ(Text(shown, IDC_SELECT_MEDIA_TYPE_COMBO), std::wstring(GuidToBracedText(GUID_NULL)));
    EXPECT_EQ(shown.m_comboBox.GetCount(), 3);
    shown.m_comboBox.SetWindowText(typed);
    // Equal start and end put the caret after the third character with nothing selected.
    shown.m_comboBox.SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(3, 3));
    // Setting the text from code doesn't raise this notification, so it is sent as typing would
    // send it.
    shown.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SELECT_MEDIA_TYPE_COMBO, CBN_EDITCHANGE),
                      reinterpret_cast<LPARAM>(shown.m_comboBox.m_hWnd));
    selected = shown.m_comboBox.GetCurSel();
    DWORD end = 0;
    // Selecting an entry in a combo box replaces the text and its selection, so the caret stays at
    // 3 only if the handler puts it back.
    shown.m_comboBox.SendMessage(CB_GETEDITSEL, reinterpret_cast<WPARAM>(&caret), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(end, caret);
    shown.SendMessage(WM_KICKIDLE);
    Click(shown, IDOK);
    // If OK was disabled the click did nothing, and without this the modal loop would not end.
    if (shown.ContinueModal()) shown.EndDialog(IDCANCEL);  // never left waiting
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(caret, 3u);
  EXPECT_EQ(dialog.m_guid, MEDIATYPE_Audio);
}

TEST_F(SelectMediaTypeTest, OkWaitsForAListedTypeOrATypedGuidOtherThanNull) {
  const struct {
    CString text;
    // A chosen entry counts even when the text is no GUID, as with entry 2. Text alone must be a
    // GUID other than the null one, and an empty text is refused even after entry 0 was chosen.
    int select;  // -1: none
    bool enabled;
  } cases[] = {
      {GuidToBracedText(kTyped), -1, true},
      {L"not a guid", -1, false},
      {L"not a guid", 2, true},
      {GuidToBracedText(GUID_NULL), -1, false},
      {L"", 0, false},
  };
  for (const auto& c : cases) {
    Scripted<CSelectMediaType> dialog(candidates, MEDIATYPE_Video);
    // Starts as the opposite of what is expected, so a script that didn't run can't pass.
    bool enabled = !c.enabled;
    dialog.script = [&](CSelectMediaType& shown) {
      if (c.select >= 0) shown.m_comboBox.SetCurSel(c.select);
      shown.m_comboBox.SetWindowText(c.text);
      // Takes away the entry that the dialog selected for its initial type. Doing so also clears
      // the edit field, which is why the text is set once more below.
      if (c.select < 0) shown.m_comboBox.SendMessage(CB_SETCURSEL, static_cast<WPARAM>(-1));
      shown.m_comboBox.SetWindowText(c.text);
      shown.SendMessage(WM_KICKIDLE);
      enabled = Enabled(shown, IDOK);
      // Presses the button that can be pressed, so the dialog ends in both cases.
      Click(shown, enabled ? IDOK : IDCANCEL);
    };
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(enabled, c.enabled) << CStringA(c.text).GetString();
    EXPECT_EQ(result, c.enabled ? IDOK : IDCANCEL);
    // With an entry chosen the result is that candidate, otherwise the typed GUID.
    if (c.enabled) EXPECT_EQ(dialog.m_guid, c.select >= 0 ? candidates[static_cast<size_t>(c.select)] : kTyped);
  }
}

TEST_F(SelectMediaTypeTest, TheAnswerScriptTypesForTheUser) {
  // "ok" accepts the type passed in, which is Audio. "nothing" is neither a listed name nor a GUID
  // and counts as no choice, just like "cancel".
  const struct {
    std::string answer;
    bool chosen;
    GUID result;
  } cases[] = {
      {std::string(CStringA(DescribeGuid(MEDIATYPE_Stream)).MakeLower()), true, MEDIATYPE_Stream},
      {std::string(CStringA(GuidToBracedText(kTyped))), true, kTyped},
      {"ok", true, MEDIATYPE_Audio},
      {"nothing", false, GUID_NULL},
      {"cancel", false, GUID_NULL},
  };
  for (const auto& c : cases) {
    Answer("messagebox title=\"Select Media Type\" -> " + c.answer);
    // Goes in as the initial type and comes back as the chosen one. It is set afresh for each
    // answer so that one result doesn't become the next start.
    GUID chosen = MEDIATYPE_Audio;
    EXPECT_EQ(CSelectMediaType::Choose(candidates, chosen, nullptr), c.chosen) << c.answer;
    if (c.chosen) EXPECT_EQ(chosen, c.result) << c.answer;
  }
  // The recorded text of the last question is the GUID of the type that the dialog started with.
  EXPECT_EQ(MessageBoxes().back(), std::wstring(GuidToBracedText(MEDIATYPE_Audio)));
}

TEST_F(SelectMediaTypeTest, Looks) {
  SaveModalLooks("selectmediatype", [&](const std::function<void(HWND)>& shoot) {
    Scripted<CSelectMediaType> dialog(candidates, MEDIATYPE_Audio);
    // The helper also ends the dialog, so DoModal returns after the picture.
    dialog.script = [&](CSelectMediaType& up) { ShootAndEnd(up, shoot); };
    dialog.DoModal();
  });
}

}  // namespace
