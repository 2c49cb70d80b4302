// The Subtitle misc page over providers of the test's own: the settings it
// shows and stores, the download options that follow the automatic box,
// the providers' accounts (never kept in the clear), order and enable
// checks, the settings text kept whole for any user name, and a language
// fetch that does not hold the sheet when it hangs.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include "online/SubtitlesProvider.h"
#include "options/OptionsHost.h"
#include "options/OptionsIds.h"
#include "options/PPageSubMisc.h"
#include "options/tests/OptionsTestUtil.h"
#include "platform/comctl/commctrl.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace qmv::options_test;
using qmv::online::SubtitleProviderList;
using qmv::online::SubtitlesInfo;
using qmv::online::SubtitlesProvider;

// Answers Languages only once released when it is held.
struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = true;
  int answered = 0;
  void Wait() {
    std::unique_lock guard(lock);
    opened.wait(guard, [this] { return open; });
    ++answered;
  }
  int Answered() {
    std::lock_guard guard(lock);
    return answered;
  }
  void Open() {
    {
      std::lock_guard guard(lock);
      open = true;
    }
    opened.notify_all();
  }
};

class FakeProvider : public SubtitlesProvider {
 public:
  FakeProvider(SubtitleProviderList* list, std::string name, std::set<std::string> languages, Gate& gate)
      : SubtitlesProvider(list), m_name(std::move(name)), m_languages(std::move(languages)), m_gate(gate) {}
  std::string Name() const override { return m_name; }
  std::string DisplayName() const override { return m_name + " service"; }
  std::string Url() const override { return "https://" + m_name + ".example"; }
  const std::set<std::string>& Languages() const override {
    m_gate.Wait();
    return m_languages;
  }
  bool Flags(int mask) const override { return (mask & ~1) == 0; }
  int Icon() const override { return 0; }
  int Search(SubtitlesInfo&, qmv::online::ISubtitlesResults&) override { return 0; }
  int Download(SubtitlesInfo&) override { return 0; }
  int Login(const std::string& user, const std::string& password) override {
    logins.emplace_back(user, password);
    return password == "right" ? 0 : 2;
  }
  int LogOut() override {
    ++logOuts;
    return 0;
  }
  int Hash(SubtitlesInfo&) override { return 0; }
  std::string UserAgent() const override { return "test"; }
  bool NeedsLogin() override { return true; }

  std::vector<std::pair<std::string, std::string>> logins;
  int logOuts = 0;

 private:
  std::string m_name;
  std::set<std::string> m_languages;
  Gate& m_gate;
};

// The main window's side of the providers: while the list waits for work
// on its providers it lets this thread take what they send, which here is
// the moment the hanging fetch is released.
class FakeHost : public qmv::online::ISubtitlesHost {
 public:
  explicit FakeHost(Gate& gate) : m_gate(gate) {}
  CComPtr<IFileSourceFilter> FileSource() override { return nullptr; }
  std::wstring CurrentFileName() override { return {}; }
  qmv::online::SubtitlesSettings Settings() override { return {}; }
  void ShowError(const std::wstring&) override {}
  void ProcessSentMessages(DWORD) override {
    ++pumps;
    m_gate.Open();
  }
  std::atomic<int> pumps{0};

 private:
  Gate& m_gate;
};

class TestSubMiscPage : public CPPageSubMisc {
 public:
  std::function<bool(CString&, CString&)> prompt;

 protected:
  bool PromptCredentials(const CString& url, CString& user, CString& password) override {
    return prompt ? prompt(user, password) : CPPageSubMisc::PromptCredentials(url, user, password);
  }
};

class PPageSubMiscTest : public PageTest<TestSubMiscPage> {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    list = std::make_unique<SubtitleProviderList>(&host);
    auto open = std::make_shared<FakeProvider>(list.get(), "OpenSubtitles2", std::set<std::string>{"en", "fr"}, gate);
    auto other = std::make_shared<FakeProvider>(list.get(), "podnapisi", std::set<std::string>{}, gate);
    first = open.get();
    second = other.get();
    list->Providers = {open, other};
    GetOptionsFrameHooks().subtitleProviders = [this] { return list.get(); };
  }
  void TearDown() override {
    gate.Open();
    PageTest::TearDown();
    list.reset();
    unsetenv("QMV_ANSWERS");
  }
  int RowOf(const SubtitlesProvider* provider) {
    for (int row = 0; row < page.m_list.GetItemCount(); ++row)
      if (page.ProviderOf(row) == provider) return row;
    return -1;
  }
  Gate gate;
  FakeHost host{gate};
  std::unique_ptr<SubtitleProviderList> list;
  FakeProvider* first = nullptr;
  FakeProvider* second = nullptr;
};

TEST_F(PPageSubMiscTest, TheSettingsAndTheDownloadOptions) {
  Open();
  EXPECT_TRUE(Checked(page, IDC_SM_PREFER_FORCED));
  EXPECT_EQ(Text(page, IDC_SM_PATHS), L".;.\\subtitles;.\\subs");
  for (int id : {IDC_SM_HEARING_IMPAIRED, IDC_SM_EXCLUDE_LABEL, IDC_SM_EXCLUDE}) EXPECT_FALSE(Enabled(page, id)) << id;
  Click(page, IDC_SM_AUTO_DOWNLOAD);
  for (int id : {IDC_SM_HEARING_IMPAIRED, IDC_SM_EXCLUDE_LABEL, IDC_SM_EXCLUDE}) EXPECT_TRUE(Enabled(page, id)) << id;
  SetText(page, IDC_SM_LANGUAGES, L"eng fre");
  SetText(page, IDC_SM_PATHS, L".\\mine");
  Press(sheet, PSBTN_APPLYNOW);
  // Reset puts the default paths back, and the other fields as last read.
  SetText(page, IDC_SM_LANGUAGES, L"ger");
  Click(page, IDC_SM_RESET_PATHS);
  EXPECT_EQ(Text(page, IDC_SM_LANGUAGES), L"eng fre");
  EXPECT_EQ(Text(page, IDC_SM_PATHS), L".;.\\subtitles;.\\subs");
  Click(page, IDC_SM_HEARING_IMPAIRED);
  SetText(page, IDC_SM_EXCLUDE, L"private|work");
  Press(sheet, PSBTN_APPLYNOW);
  auto reloaded = Reloaded();
  EXPECT_TRUE(reloaded->AutoDownloadSubtitles);
  EXPECT_TRUE(reloaded->PreferHearingImpairedSubtitles);
  EXPECT_EQ(reloaded->SubtitlesLanguageOrder, CString(L"eng fre"));
  EXPECT_EQ(reloaded->SubtitlePaths, CString(L".;.\\subtitles;.\\subs"));
  EXPECT_EQ(reloaded->AutoDownloadSubtitlesExclude, CString(L"private|work"));
}

TEST_F(PPageSubMiscTest, TheProvidersRowsAndTheirLanguages) {
  Open();
  ASSERT_EQ(page.m_list.GetItemCount(), 2);
  EXPECT_EQ(ListText(page.m_list.m_hWnd, 0, 0), L"OpenSubtitles2 service");
  EXPECT_EQ(ListText(page.m_list.m_hWnd, 1, 1), L"");
  // The fetch's message fills the column.
  page.WaitForLanguages();
  Pump();
  EXPECT_EQ(ListText(page.m_list.m_hWnd, 0, 2), L"en,fr");
  EXPECT_EQ(ListText(page.m_list.m_hWnd, 1, 2), L"ERROR: Internet connection could not be established.");
}

TEST_F(PPageSubMiscTest, AccountsOrderAndChecks) {
  second->enabled = 1;
  Open();
  const int podnapisi = RowOf(second);
  // A wrong password clears the account; the password is never kept in the clear.
  page.prompt = [](CString& user, CString& password) {
    user = L"Zoë";
    password = L"wrong";
    return true;
  };
  page.RunProviderCommand(podnapisi, ID_SM_SETUP);
  EXPECT_TRUE(second->userName.empty());
  EXPECT_EQ(ListText(page.m_list.m_hWnd, podnapisi, 1), L"");
  EXPECT_FALSE(page.ProviderCommandEnabled(podnapisi, ID_SM_RESET));
  page.prompt = [](CString& user, CString& password) {
    user = L"Zoë";
    password = L"right";
    return true;
  };
  page.RunProviderCommand(podnapisi, ID_SM_SETUP);
  EXPECT_EQ(second->userName, "Zo\xc3\xab");
  EXPECT_EQ(ListText(page.m_list.m_hWnd, podnapisi, 1), L"Zoë");
  EXPECT_NE(second->GetStoredPassword(false), "right");
  EXPECT_EQ(second->GetStoredPassword(true), "right");
  EXPECT_TRUE(page.ProviderCommandEnabled(podnapisi, ID_SM_RESET));
  // A user name that would split the settings text is refused.
  setenv("QMV_ANSWERS", "messagebox -> ok", 1);
  page.prompt = [](CString& user, CString& password) {
    user = L"a|b>c";
    password = L"right";
    return true;
  };
  page.RunProviderCommand(podnapisi, ID_SM_SETUP);
  EXPECT_EQ(second->userName, "Zo\xc3\xab");

  EXPECT_FALSE(page.ProviderCommandEnabled(RowOf(first), ID_SM_MOVE_UP));
  page.RunProviderCommand(podnapisi, ID_SM_MOVE_UP);
  EXPECT_EQ(list->Providers[0].get(), second);
  EXPECT_EQ(page.ProviderOf(0), second);

  SetListRowChecked(page.m_list, RowOf(second), false);
  Press(sheet, PSBTN_APPLYNOW);
  EXPECT_EQ(second->enabled, 0);
  const CString text = Reloaded()->SubtitlesProviders;
  EXPECT_EQ(text.Find(L"<|podnapisi|Zoë|"), 0) << CStringA(text).GetString();
  EXPECT_LT(text.Find(L"right"), 0);
}

TEST_F(PPageSubMiscTest, TheCredentialPromptAsksForTheServiceAndKeepsThePasswordOutOfItsRecord) {
  const auto dir = qmv::testing::MakeTestDir("submisc-credentials");
  const std::string log = (dir / "answers.log").string();
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  Open();
  const int podnapisi = RowOf(second);
  setenv("QMV_ANSWERS", "credentials title=\"Enter website credentials\" -> zoe:right", 1);
  page.RunProviderCommand(podnapisi, ID_SM_SETUP);
  EXPECT_EQ(second->userName, "zoe");
  ASSERT_FALSE(second->logins.empty());
  EXPECT_EQ(second->logins.back(), (std::pair<std::string, std::string>{"zoe", "right"}));
  EXPECT_EQ(ListText(page.m_list.m_hWnd, podnapisi, 1), L"zoe");
  // The second time the prompt starts from the account; a cancel keeps it.
  setenv("QMV_ANSWERS", "credentials -> cancel", 1);
  page.RunProviderCommand(podnapisi, ID_SM_SETUP);
  EXPECT_EQ(second->userName, "zoe");
  EXPECT_EQ(second->GetStoredPassword(true), "right");
  unsetenv("QMV_ANSWERS_LOG");
  std::stringstream logged;
  logged << std::ifstream(log).rdbuf();
  EXPECT_EQ(logged.str(),
            "credentials\tEnter website credentials\tEnter your credentials to connect to: https://podnapisi.example"
            "\tzoe (password given)\trule\n"
            "credentials\tEnter website credentials\tEnter your credentials to connect to: https://podnapisi.example"
            " [zoe]\tcancel\trule\n");
}

TEST_F(PPageSubMiscTest, CheckingTheServiceWithoutAnAccountOffersTheLogin) {
  Open();
  const int row = RowOf(first);
  // Cancel: used without a login, the row stays checked.
  setenv("QMV_ANSWERS", "messagebox -> cancel", 1);
  SetListRowChecked(page.m_list, row, true);
  Pump();
  EXPECT_TRUE(ListRowChecked(page.m_list, row));
  SetListRowChecked(page.m_list, row, false);
  // OK and a failing login: the row is unchecked again.
  setenv("QMV_ANSWERS", "messagebox -> ok", 1);
  page.prompt = [](CString& user, CString& password) {
    user = L"someone";
    password = L"wrong";
    return true;
  };
  SetListRowChecked(page.m_list, row, true);
  Pump();
  EXPECT_FALSE(ListRowChecked(page.m_list, row));
  EXPECT_TRUE(first->userName.empty());
}

TEST_F(PPageSubMiscTest, AHangingLanguageFetchDoesNotHoldTheSheet) {
  gate.open = false;
  page.m_languageWait = std::chrono::milliseconds(0);
  Open();
  EXPECT_EQ(ListText(page.m_list.m_hWnd, 0, 2), L"Fetching supported languages...");
  // Closing does not wait for the fetch...
  sheet.DestroyWindow();
  EXPECT_EQ(page.m_hWnd, nullptr);
  EXPECT_EQ(gate.Answered(), 0);
  // ...which the providers' owner took over: letting go of the providers
  // waits for it to end, taking what the fetch's thread sends meanwhile.
  list.reset();
  EXPECT_GT(host.pumps, 0);
  EXPECT_EQ(gate.Answered(), 2);
}

TEST_F(PPageSubMiscTest, PicturesOfThePage) {
  PicturesOfPage([] { return std::make_unique<CPPageSubMisc>(); }, "submisc");
}

}  // namespace
