// The credential prompt: the system's dialog opened empty or pre-filled, the
// caption cut to 128 characters, the entries returned on OK, the caller's
// strings kept on Cancel or on a failure of the credential library, and the
// password never in what the answer script records.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dialogs/CredentialPrompt.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/com/objbase.h"
#include "platform/comdlg/tests/DialogDriver.h"
#include "platform/comdlg/wincred.h"
#include "platform/modules/libloaderapi.h"

namespace {

using namespace qmv::dialogs_test;
using qmv::testing::Driver;

// The steps find the two entries in the shown dialog by these ids, so they must stay equal to the
// ids the dialog gives its controls.
constexpr int kUserField = 1001, kPasswordField = 1002;

// The buffer starts zeroed, so a control that cannot be read gives an empty string. Text longer
// than 299 characters is cut.
std::wstring FieldText(HWND dialog, int id) {
  wchar_t text[300] = {};
  GetDlgItemTextW(dialog, id, text, 300);
  return text;
}

class CredentialPromptTest : public DialogTest {};

TEST_F(CredentialPromptTest, TheDialogOpensEmptyOrWithTheCallersEntriesAndGivesWhatWasTyped) {
  Answer("credentials -> show");
  struct Case {
    const wchar_t* user;
    const wchar_t* password;
  } cases[] = {{L"", L""}, {L"alice", L"0ld-s3cret"}};
  for (const Case& c : cases) {
    // The domain starts with text so that the check for an empty one below proves the call cleared
    // it, and not that it was empty all along.
    CString domain = L"untouched", user = c.user, password = c.password;
    // A value that neither case expects: if the step never ran, even the case with empty entries
    // would fail.
    std::wstring shownUser = L"?", shownPassword = L"?";
    Driver driver;
    driver.title = L"Enter website credentials";
    // The entries are read before they are overwritten, and the click on OK comes last because it
    // ends the dialog.
    driver.steps = {[&](HWND d) {
      shownUser = FieldText(d, kUserField);
      shownPassword = FieldText(d, kPasswordField);
      SetDlgItemTextW(d, kUserField, L"bob");
      SetDlgItemTextW(d, kPasswordField, L"n3w-s3cret");
      SendDlgItemMessageW(d, IDOK, BM_CLICK, 0, 0);
    }};
    // The prompt does not return until its dialog closes, so the call is handed to the driver,
    // whose step works the dialog in the meantime.
    const DWORD result = driver.Run([&] {
      return PromptForCredentials(nullptr, L"Enter website credentials", L"Connect to: https://example.org", domain,
                                  user, password);
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(shownUser, c.user);
    EXPECT_EQ(shownPassword, c.password);
    EXPECT_EQ(user, CString(L"bob"));
    EXPECT_EQ(password, CString(L"n3w-s3cret"));
    EXPECT_EQ(domain, CString(L""));
  }
  // Nothing of either password reached the record.
  for (const std::wstring& asked : Asked("credentials")) {
    // Both passwords end in the same letters, the old 0ld-s3cret and the typed n3w-s3cret, so one
    // search covers the two.
    EXPECT_EQ(asked.find(L"s3cret"), std::wstring::npos) << asked;
  }
}

TEST_F(CredentialPromptTest, ALongCaptionShowsItsFirst128Characters) {
  Answer("credentials -> show");
  const CString caption(L'C', 200);
  CString domain, user = L"alice", password = L"pw";
  std::wstring title;
  Driver driver;
  // The caption has 200 characters, and the driver is given the title as it looks after the cut,
  // 128 of them.
  driver.title = std::wstring(128, L'C');
  driver.steps = {[&](HWND d) {
    // Room for the whole 200 characters, so a caption left uncut would be read in full and fail
    // the comparison instead of being shortened by the buffer.
    wchar_t text[300] = {};
    GetWindowTextW(d, text, 300);
    title = text;
    SendDlgItemMessageW(d, IDCANCEL, BM_CLICK, 0, 0);
  }};
  const DWORD result =
      driver.Run([&] { return PromptForCredentials(nullptr, caption, L"message", domain, user, password); });
  EXPECT_EQ(title, std::wstring(128, L'C'));
  // Cancel: 1223 and the caller's strings as they were.
  EXPECT_EQ(result, static_cast<DWORD>(ERROR_CANCELLED));
  EXPECT_EQ(user, CString(L"alice"));
  EXPECT_EQ(password, CString(L"pw"));
  EXPECT_EQ(domain, CString(L""));
}

TEST_F(CredentialPromptTest, TheAnswerScriptLogsInWithoutThePasswordInItsRecord) {
  // The rule names the dialog by its title and answers with user and password parted by a colon,
  // so no window needs driving here.
  Answer("credentials title=\"Enter website credentials\" -> carol:Tr0ub4dor");
  CString domain, user = L"alice", password = L"0ld-pw";
  EXPECT_EQ(PromptForCredentials(nullptr, L"Enter website credentials", L"Connect", domain, user, password), 0u);
  EXPECT_EQ(user, CString(L"carol"));
  EXPECT_EQ(password, CString(L"Tr0ub4dor"));
  const std::vector<std::wstring> asked = Asked("credentials");
  ASSERT_FALSE(asked.empty());
  // The recorded text is the message with the user name it was opened with in brackets: Connect
  // and alice give Connect [alice].
  EXPECT_EQ(asked.back(), L"Connect [alice]");
  std::stringstream logged;
  // The log is read raw because Asked gives back the text column alone, while a password could
  // also slip into the answer column.
  logged << std::ifstream(folder / "answers.log").rdbuf();
  const std::string record = logged.str();
  EXPECT_NE(record.find("carol (password given)"), std::string::npos) << record;
  EXPECT_EQ(record.find("Tr0ub4dor"), std::string::npos) << record;
  EXPECT_EQ(record.find("0ld-pw"), std::string::npos) << record;
}

// A credential library whose prompt succeeds with entries its unpacking
// refuses, and one without the unpacking function.
BOOL WINAPI FakePack(DWORD, LPWSTR, LPWSTR, PBYTE packed, DWORD* size) {
  // Follows the library's habit of two calls: the first, without a buffer, fails and tells the
  // size, 4 bytes, and the second succeeds. Nothing is written to the buffer, since FakePrompt
  // ignores what it is given.
  if (!packed || *size < 4) {
    *size = 4;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}
// Reports success at once without a window. The block comes from CoTaskMemAlloc because the real
// function's caller releases it with CoTaskMemFree; its bytes stay unset, as FakeUnpack never
// reads them.
DWORD WINAPI FakePrompt(PCREDUI_INFOW, DWORD, ULONG*, LPCVOID, ULONG, LPVOID* out, ULONG* outSize, BOOL*, DWORD) {
  *out = CoTaskMemAlloc(8);
  *outSize = 8;
  return ERROR_SUCCESS;
}
// Refuses with an error other than ERROR_INSUFFICIENT_BUFFER, so the refusal cannot be taken for a
// request for larger buffers. The same code is what the test expects to get back.
BOOL WINAPI FakeUnpack(DWORD, PVOID, DWORD, LPWSTR, DWORD*, LPWSTR, DWORD*, LPWSTR, DWORD*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

TEST_F(CredentialPromptTest, FailuresOfTheCredentialLibraryAreReturnedAndChangeNothing) {
  // The whole set of functions is there, so the prompt gets as far as unpacking and fails only at
  // that step.
  qmv::platform::RegisterBuiltinModule(L"qmvtestcredui-unpackfails.dll",
                                       {{"CredPackAuthenticationBufferW", reinterpret_cast<FARPROC>(&FakePack)},
                                        {"CredUIPromptForWindowsCredentialsW", reinterpret_cast<FARPROC>(&FakePrompt)},
                                        {"CredUnPackAuthenticationBufferW", reinterpret_cast<FARPROC>(&FakeUnpack)}});
  // Same set without the unpacking function, which tells a function that is absent from one that
  // fails.
  qmv::platform::RegisterBuiltinModule(
      L"qmvtestcredui-nounpack.dll", {{"CredPackAuthenticationBufferW", reinterpret_cast<FARPROC>(&FakePack)},
                                      {"CredUIPromptForWindowsCredentialsW", reinterpret_cast<FARPROC>(&FakePrompt)}});
  // An absent function and an absent library give the same code; the last name is deliberately not
  // registered above. A failing function's own error is passed on instead.
  const struct {
    const wchar_t* library;
    DWORD result;
  } cases[] = {{L"qmvtestcredui-unpackfails.dll", ERROR_NOT_SUPPORTED},
               {L"qmvtestcredui-nounpack.dll", ERROR_CALL_NOT_IMPLEMENTED},
               {L"qmvtestcredui-missing.dll", ERROR_CALL_NOT_IMPLEMENTED}};
  for (const auto& c : cases) {
    // All three strings start non-empty so that any of them being cleared is noticed, the domain
    // too, which a successful prompt empties.
    CString domain = L"d", user = L"alice", password = L"pw";
    EXPECT_EQ(PromptForCredentialsFrom(c.library, nullptr, L"Caption", L"Message", domain, user, password), c.result);
    EXPECT_EQ(user, CString(L"alice"));
    EXPECT_EQ(password, CString(L"pw"));
    EXPECT_EQ(domain, CString(L"d"));
  }
}

}  // namespace
