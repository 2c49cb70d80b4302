// The External Filters page: the rows made from the settings' overrides and
// what they say about missing filters, the details of the selected one
// (load type, merit, media types), reordering and Apply storing the list in
// the profile, a dropped library loaded only when the user agrees, the
// script filters' runtimes looked for without loading them, and the classes
// that never become overrides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/MediaTypeNames.h"
#include "common/PathTextHelpers.h"
#include "options/OptionsIds.h"
#include "options/PPageExternalFilters.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/com/objbase.h"
#include "platform/dshow/strmif.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::options_test;
namespace fs = std::filesystem;

// Media types are kept as flat pairs of major type and subtype. The first two constants are used
// as major types, the last two as subtypes of audio.
const GUID kVideo = GuidFromString(L"{73646976-0000-0010-8000-00AA00389B71}");
const GUID kAudio = GuidFromString(L"{73647561-0000-0010-8000-00AA00389B71}");
const GUID kPcm = GuidFromString(L"{00000001-0000-0010-8000-00AA00389B71}");
const GUID kMp3 = GuidFromString(L"{00000055-0000-0010-8000-00AA00389B71}");

// Replaces the steps that would open a dialog or load a filter library. Tests queue the answers
// beforehand and read afterwards what the page asked for.
class TestExternalFiltersPage : public CPPageExternalFilters {
 public:
  std::deque<GUID> typeAnswers;
  std::vector<CString> captured;
  std::vector<std::unique_ptr<FilterOverride>> captureResult;
  int propertiesShown = 0;

 protected:
  // Answers are used up from the front, one per question. An empty queue means the user cancelled.
  bool ChooseMediaType(const std::vector<GUID>&, GUID& chosen) override {
    if (typeAnswers.empty()) return false;
    chosen = typeAnswers.front();
    typeAnswers.pop_front();
    return true;
  }
  // Notes the path, then hands over the prepared records, whose ownership moves to the page. The
  // clear drops the emptied pointers, so a second capture finds nothing unless the test fills the
  // list again.
  void CaptureFilters(const CString& path, std::vector<std::unique_ptr<FilterOverride>>& found) override {
    captured.push_back(path);
    for (auto& record : captureResult) found.push_back(std::move(record));
    captureResult.clear();
  }
  void ShowFilterProperties(const FilterOverride&) override { ++propertiesShown; }
};

// Makes an override for a filter file. The class id is the one the class table below lists as
// neither renderer nor placed filter, so nothing refuses it; the merit is the value the merit test
// expects to see as 00600000.
std::unique_ptr<FilterOverride> FileOverride(const CString& name, const CString& path) {
  auto filter = std::make_unique<FilterOverride>();
  filter->type = FilterOverride::EXTERNAL;
  filter->name = name;
  filter->path = path;
  filter->clsid = GuidFromString(L"{12345678-1234-1234-1234-123456789ABC}");
  filter->dwMerit = 0x00600000;
  return filter;
}

// Gives each test a directory of its own, named after the test, with one file that exists but is
// not a library. That is enough for a row to count as found, while the path is kept in Windows
// form as the settings hold it.
class PPageExternalFiltersTest : public PageTest<TestExternalFiltersPage> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root = qmv::testing::MakeTestDir("extfilters-" + name);
    present = root / "present.ax";
    std::ofstream(present) << "not a library";
    presentWin = qmv::platform::PosixPathToWindows(present.string()).c_str();
  }
  // Environment variables outlive a test within the same process, so a left-over answer or runtime
  // path would steer the next one.
  void TearDown() override {
    PageTest::TearDown();
    unsetenv("QMV_ANSWERS");
    unsetenv("VSSCRIPT_PATH");
  }
  // The idle pass after the selection lets the buttons take the state that fits the new row before
  // a test looks at them or clicks them.
  void Select(int row) {
    SelectListItem(page.m_filters.m_hWnd, row);
    Idle(page);
  }
  fs::path root, present;
  CString presentWin;
};

// Follows four overrides, one for each kind of row text, from the settings to the list and back
// through Apply to the profile.
TEST_F(PPageExternalFiltersTest, RowsSayWhatIsMissingAndApplyStoresTheList) {
  auto found = FileOverride(L"Found", presentWin);
  auto missing = FileOverride(L"Missing", L"C:\\nowhere\\missing.ax");
  missing->fDisabled = true;
  auto temporary = FileOverride(L"Temporary", presentWin);
  temporary->fTemporary = true;
  auto registered = std::make_unique<FilterOverride>();
  registered->type = FilterOverride::REGISTERED;
  registered->name = L"Gone";
  // The display name points to a class nobody registered, which makes the row say "not
  // registered"; for a file it is the path that is checked.
  registered->dispname = L"@device:sw:{083863F1-70DE-11D0-BD40-00A0C911CE86}\\{AAAAAAAA-1234-1234-1234-123456789ABC}";
  // The loop goes over pointers because the elements of an initializer list are const, and a
  // unique_ptr cannot be moved out of a const element.
  for (auto* f : {&found, &missing, &temporary, &registered}) settings().m_filters.push_back(std::move(*f));
  Open();
  ASSERT_EQ(page.m_filters.GetItemCount(), 4);
  EXPECT_EQ(ListText(page.m_filters.m_hWnd, 0, 0), L"Found");
  EXPECT_EQ(ListText(page.m_filters.m_hWnd, 1, 0), L"Missing <not found!>");
  EXPECT_EQ(ListText(page.m_filters.m_hWnd, 2, 0), L"Temporary <temporary>");
  EXPECT_EQ(ListText(page.m_filters.m_hWnd, 3, 0), L"Gone <not registered>");
  EXPECT_TRUE(ListRowChecked(page.m_filters, 0));
  EXPECT_FALSE(ListRowChecked(page.m_filters, 1));
  EXPECT_EQ(page.HintOf(0), presentWin);
  EXPECT_EQ(page.HintOf(3), CString(L"Registered filter"));

  // Found is unchecked, Missing is checked, and Missing then moves up from row 1 to row 0. Apply
  // has to carry both the new order and the check marks, which are the reverse of fDisabled.
  SetListRowChecked(page.m_filters, 0, false);
  SetListRowChecked(page.m_filters, 1, true);
  Select(1);
  Click(page, IDC_EF_UP);
  Press(sheet, PSBTN_APPLYNOW);
  // The settings in memory keep all four, the temporary one included; only the reloaded profile
  // below is down to three.
  ASSERT_EQ(settings().m_filters.size(), 4u);
  EXPECT_EQ(settings().m_filters[0]->name, CString(L"Missing"));
  EXPECT_FALSE(settings().m_filters[0]->fDisabled);
  EXPECT_TRUE(settings().m_filters[1]->fDisabled);
  // The temporary one is never written.
  auto reloaded = Reloaded();
  ASSERT_EQ(reloaded->m_filters.size(), 3u);
  EXPECT_EQ(reloaded->m_filters[0]->name, CString(L"Missing"));
  EXPECT_EQ(reloaded->m_filters[1]->name, CString(L"Found"));
  EXPECT_TRUE(reloaded->m_filters[1]->fDisabled);
}

// Load type and merit belong to the selected override. The first filter is edited, then the second
// is selected to show that nothing carries over.
TEST_F(PPageExternalFiltersTest, TheSelectedFiltersLoadTypeAndMerit) {
  settings().m_filters.push_back(FileOverride(L"First", presentWin));
  settings().m_filters.push_back(FileOverride(L"Second", presentWin));
  Open();
  Idle(page);
  EXPECT_FALSE(Enabled(page, IDC_EF_REMOVE));
  Select(0);
  // The first of two rows can only move down; the last, selected further on, can only move up.
  EXPECT_FALSE(Enabled(page, IDC_EF_UP));
  EXPECT_TRUE(Enabled(page, IDC_EF_DOWN));
  EXPECT_FALSE(Enabled(page, IDC_EF_BLOCK));  // a filter file cannot be blocked
  EXPECT_FALSE(Enabled(page, IDC_EF_MERIT));
  EXPECT_EQ(Text(page, IDC_EF_MERIT), L"00600000");
  Click(page, IDC_EF_SET_MERIT);
  Idle(page);
  EXPECT_TRUE(Enabled(page, IDC_EF_MERIT));
  // The field is read as hexadecimal. Text that is no number leaves the record's merit at
  // 0x00600000.
  SetText(page, IDC_EF_MERIT, L"zz");
  EXPECT_EQ(page.GetSelectedOverride()->dwMerit, 0x00600000u);
  // The value has its top bit set, so it comes back whole only if it is handled as an unsigned
  // 32-bit number.
  SetText(page, IDC_EF_MERIT, L"ff800001");
  Select(1);
  EXPECT_FALSE(Enabled(page, IDC_EF_DOWN));
  Press(sheet, PSBTN_APPLYNOW);
  auto reloaded = Reloaded();
  EXPECT_EQ(reloaded->m_filters[0]->iLoadType, 2);
  EXPECT_EQ(reloaded->m_filters[0]->dwMerit, 0xff800001u);
  // The second filter was only selected, so its load type stays 0 while the first one's became 2.
  EXPECT_EQ(reloaded->m_filters[1]->iLoadType, 0);
}

TEST_F(PPageExternalFiltersTest, TheMediaTypeTree) {
  auto filter = FileOverride(L"Typed", presentWin);
  // These are two pairs, audio with PCM and audio with MP3. The backup on the next line holds one
  // pair, video with the zero GUID, which stands for any subtype.
  filter->guids = {kAudio, kPcm, kAudio, kMp3};
  filter->backup = {kVideo, GUID{}};
  settings().m_filters.push_back(std::move(filter));
  Open();
  Select(0);
  CTreeCtrl& tree = page.m_types;
  HTREEITEM audio = tree.GetRootItem();
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(tree.GetNextSiblingItem(audio), nullptr);  // both pairs under one major type
  EXPECT_NE(tree.GetNextSiblingItem(tree.GetChildItem(audio)), nullptr);

  setenv("QMV_ANSWERS", "messagebox -> ok", 1);
  // Only a major type is queued. For audio nothing is added, since pairs with that type exist; for
  // video the list grows from four GUIDs to six, with the zero GUID as subtype.
  page.typeAnswers = {kAudio};
  Click(page, IDC_EF_ADD_TYPE);
  EXPECT_EQ(page.GetSelectedOverride()->guids.size(), 4u);  // already in the list
  page.typeAnswers = {kVideo};
  Click(page, IDC_EF_ADD_TYPE);
  EXPECT_EQ(page.GetSelectedOverride()->guids, (std::vector<GUID>{kAudio, kPcm, kAudio, kMp3, kVideo, GUID{}}));

  // Deleting the last subtype of a major type leaves it with any subtype.
  audio = tree.GetRootItem();
  tree.SelectItem(tree.GetChildItem(audio));
  Idle(page);
  Click(page, IDC_EF_DELETE_TYPE);
  // The root is fetched again because the page may have rebuilt the tree after the deletion, and
  // an old item handle must not be relied on.
  audio = tree.GetRootItem();
  tree.SelectItem(tree.GetChildItem(audio));
  Idle(page);
  Click(page, IDC_EF_DELETE_TYPE);
  // The first deletion leaves one audio pair. The second does not remove that pair but sets its
  // subtype to the zero GUID, and the video pair is untouched.
  EXPECT_EQ(page.GetSelectedOverride()->guids, (std::vector<GUID>{kAudio, GUID{}, kVideo, GUID{}}));
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(Reloaded()->m_filters[0]->guids, (std::vector<GUID>{kAudio, GUID{}, kVideo, GUID{}}));

  // Reset replaces the edited list by the backup, so both the audio pair and the changes just
  // applied are gone from the record.
  Click(page, IDC_EF_RESET_TYPES);
  EXPECT_EQ(page.GetSelectedOverride()->guids, (std::vector<GUID>{kVideo, GUID{}}));
  EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), DescribeGuid(kVideo));
}

// The first drop is answered with no, the second with yes. Only the second may reach
// CaptureFilters, which is where a library would be loaded.
TEST_F(PPageExternalFiltersTest, ADroppedLibraryIsLoadedOnlyWhenTheUserAgrees) {
  Open();
  auto video = std::make_unique<FilterOverride>();
  video->name = L"Some renderer";
  // The class id of the EVR, a video renderer, which the page must turn away even when a capture
  // finds it.
  video->clsid = GuidFromString(L"{FA10746C-9B63-4B6C-BC49-FC300EA5F256}");
  auto decoder = FileOverride(L"Captured decoder", presentWin);
  setenv("QMV_ANSWERS", "messagebox -> no", 1);
  // One path exists and the other does not. After the refusal neither has been captured and the
  // list is still empty.
  page.OnDropAccepted({presentWin, CString(L"C:\\nowhere\\gone.ax")}, DROPEFFECT_COPY);
  EXPECT_TRUE(page.captured.empty());
  EXPECT_EQ(page.m_filters.GetItemCount(), 0);

  page.captureResult.push_back(std::move(video));
  page.captureResult.push_back(std::move(decoder));
  setenv("QMV_ANSWERS", "messagebox -> yes", 1);
  page.OnDropAccepted({presentWin}, DROPEFFECT_COPY);
  ASSERT_EQ(page.captured.size(), 1u);
  // The video renderer is refused, the decoder comes in selected.
  ASSERT_EQ(page.m_filters.GetItemCount(), 1);
  EXPECT_EQ(ListText(page.m_filters.m_hWnd, 0, 0), L"Captured decoder");
  EXPECT_EQ(page.GetSelectedOverride()->name, CString(L"Captured decoder"));
  // Taking in a dropped filter counts as a change, so Apply becomes available.
  EXPECT_TRUE(ApplyEnabled(sheet));
}

TEST_F(PPageExternalFiltersTest, ScriptRuntimesAreLookedForWithoutLoadingThem) {
  auto script = FileOverride(L"Script", presentWin);
  // This class id makes the page treat the override as a script filter and look for its runtime
  // before showing properties.
  script->clsid = GuidFromString(L"{3AB7506B-FC4A-4144-8EE3-A97FAB4F9CB3}");
  settings().m_filters.push_back(std::move(script));
  Open();
  Select(0);
  setenv("QMV_ANSWERS", "messagebox -> ok", 1);
  // The path names no existing file, so the properties are not shown, and the queued ok answers
  // any message box.
  setenv("VSSCRIPT_PATH", "C:\\nowhere\\vsscript.dll", 1);
  page.OnFilterProperties();
  EXPECT_EQ(page.propertiesShown, 0);
  // A file that is no library at all is enough: it is not loaded.
  setenv("VSSCRIPT_PATH", CStringA(presentWin).GetString(), 1);
  page.OnFilterProperties();
  EXPECT_EQ(page.propertiesShown, 1);
}

// Checks the two class tests side by side. Both renderers in the table are also placed filters,
// but the writer and the splitter are placed without being renderers, so the two answers cannot be
// merged into one.
TEST(ExternalFilterClasses, RenderersAndPlacedFiltersNeverBecomeOverrides) {
  struct Case {
    const wchar_t* clsid;
    bool renderer, placed;
  } cases[] = {
      {L"{FA10746C-9B63-4B6C-BC49-FC300EA5F256}", true, true},    // EVR
      {L"{C1F400A4-3F08-11D3-9F0B-006008039E37}", true, true},    // Null Renderer
      {L"{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}", false, true},   // File Writer
      {L"{B98D13E7-55DB-4385-A33D-09FD1BA26338}", false, true},   // the player's splitter
      {L"{12345678-1234-1234-1234-123456789ABC}", false, false},  // anything else
  };
  for (const Case& c : cases) {
    const GUID clsid = GuidFromString(c.clsid);
    EXPECT_EQ(IsVideoRendererClsid(clsid), c.renderer) << CStringA(c.clsid).GetString();
    EXPECT_EQ(IsRendererOrWriterFilter(clsid), c.placed) << CStringA(c.clsid).GetString();
  }
}

// Registers a real filter with the filter mapper, picks it in the chooser and checks that its
// class and media types end up in the new override.
TEST_F(PPageExternalFiltersTest, AddFilterTakesTheRegisteredFilterTheChooserGives) {
  // The fixture does not initialise COM, so this test does it itself and ends with the matching
  // CoUninitialize.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IFilterMapper2* mapper = nullptr;
  ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                         reinterpret_cast<void**>(&mapper))));
  const GUID decoder = GuidFromString(L"{5D1A0003-11AA-4BBB-8000-001122334401}");
  // The single input type of the test decoder. It is the pair expected in the override's guids at
  // the end.
  const REGPINTYPES in[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
  const REGFILTERPINS2 pins[] = {{0, 1, 1, in, 0, nullptr, nullptr}};
  REGFILTER2 filter{};
  // Version 2 tells the mapper to read the REGFILTERPINS2 array set below.
  filter.dwVersion = 2;
  filter.dwMerit = MERIT_NORMAL;
  filter.cPins2 = 1;
  filter.rgPins2 = pins;
  ASSERT_EQ(
      mapper->RegisterFilter(decoder, L"Page Test Decoder", nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &filter),
      S_OK);
  Open();
  // The system's Video Renderer is never offered; the test decoder is.
  for (const char* name : {"Video Renderer", "Page Test Decoder"}) {
    // The answer picks the chooser's entry by its name. The first name is not on offer, so that
    // round adds nothing, and the single row afterwards comes from the second.
    setenv("QMV_ANSWERS", (std::string("messagebox title=\"Select Filter\" -> ") + name).c_str(), 1);
    Click(page, IDC_EF_ADD);
  }
  ASSERT_EQ(page.m_filters.GetItemCount(), 1);
  EXPECT_EQ(ListText(page.m_filters.m_hWnd, 0, 0), L"Page Test Decoder");
  Press(sheet, PSBTN_APPLYNOW);
  ASSERT_EQ(settings().m_filters.size(), 1u);
  EXPECT_EQ(settings().m_filters[0]->type, static_cast<int>(FilterOverride::REGISTERED));
  EXPECT_EQ(settings().m_filters[0]->clsid, decoder);
  EXPECT_EQ(settings().m_filters[0]->guids, (std::vector<GUID>{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}));
  // The registration would outlive the test, so it is removed while the mapper is still held; the
  // mapper is released before COM is shut down.
  mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, decoder);
  mapper->Release();
  CoUninitialize();
}

TEST_F(PPageExternalFiltersTest, PicturesOfThePage) {
  // One file that exists and one that does not, so the pictures show both an ordinary row and one
  // marked as not found.
  settings().m_filters.push_back(FileOverride(L"Some decoder", presentWin));
  settings().m_filters.push_back(FileOverride(L"Missing splitter", L"C:\\nowhere\\missing.ax"));
  PicturesOfPage([] { return std::make_unique<CPPageExternalFilters>(); }, "externalfilters");
}

}  // namespace
