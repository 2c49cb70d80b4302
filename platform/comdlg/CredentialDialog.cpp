// credui.dll's credential dialog and its packed buffers. A packed buffer is
// this layer's own layout (programs treat it as opaque): a mark, the user
// name's and the password's lengths in characters, then both texts without
// terminators.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/com/objbase.h"
#include "platform/comdlg/CommonDialogs.h"
#include "platform/comdlg/wincred.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/dialogs/DialogTemplateWriter.h"
#include "platform/user/dialogs/answers.h"

namespace qmv::platform::comdlg {
namespace {

constexpr DWORD kPackedMark = 0x43564D51;  // "QMVC"
constexpr int kCredUser = 1001, kCredPassword = 1002, kCredMessage = 1003;

// Three DWORDs without padding, 12 bytes in all. The lengths count characters, not bytes, and
// leave out terminators, so the texts may be empty.
struct PackedHeader {
  DWORD mark;
  DWORD userLength;
  DWORD passwordLength;
};

// Overwrites what held a password before it is let go.
void WipeBytes(void* data, size_t size) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // not read again.
  volatile BYTE* p = static_cast<volatile BYTE*>(data);
  while (size--) *p++ = 0;
}

// Overwrites first and clears second: clear() sets the length to 0, after which there would be
// nothing left to count.
void WipeText(std::wstring& text) {
  WipeBytes(text.data(), text.size() * sizeof(wchar_t));
  text.clear();
}

// The two texts of a packed buffer; false for anything this layer did not pack.
bool ReadPacked(const void* buffer, DWORD size, std::wstring& user, std::wstring& password) {
  // The size must cover the header before the subtraction below, which would otherwise wrap
  // around.
  if (!buffer || size < sizeof(PackedHeader)) return false;
  PackedHeader header;
  // Copied out because the caller's buffer need not be aligned for DWORDs.
  std::memcpy(&header, buffer, sizeof header);
  const size_t texts = static_cast<size_t>(header.userLength) + header.passwordLength;
  // The character count is compared with a quotient first, so the multiplication in the next test
  // cannot overflow. The sizes must then match exactly; trailing bytes are refused too. On failure
  // both output strings stay as they were.
  if (header.mark != kPackedMark || texts > (size - sizeof header) / sizeof(wchar_t) ||
      sizeof header + texts * sizeof(wchar_t) != size)
    return false;
  const auto* chars = reinterpret_cast<const BYTE*>(buffer) + sizeof header;
  user.resize(header.userLength);
  std::memcpy(user.data(), chars, header.userLength * sizeof(wchar_t));
  password.resize(header.passwordLength);
  std::memcpy(password.data(), chars + header.userLength * sizeof(wchar_t), header.passwordLength * sizeof(wchar_t));
  return true;
}

// Must agree with WritePacked and with the exact size test in ReadPacked. For "bob" and "pw" with
// two-byte characters it is 12 + 5 * 2 = 22 bytes.
DWORD PackedSize(const std::wstring& user, const std::wstring& password) {
  return static_cast<DWORD>(sizeof(PackedHeader) + (user.size() + password.size()) * sizeof(wchar_t));
}

// The caller provides at least PackedSize bytes. Copying bytes lets `out` have any alignment.
void WritePacked(BYTE* out, const std::wstring& user, const std::wstring& password) {
  const PackedHeader header{kPackedMark, static_cast<DWORD>(user.size()), static_cast<DWORD>(password.size())};
  std::memcpy(out, &header, sizeof header);
  std::memcpy(out + sizeof header, user.data(), user.size() * sizeof(wchar_t));
  std::memcpy(out + sizeof header + user.size() * sizeof(wchar_t), password.data(), password.size() * sizeof(wchar_t));
}

// Copies the text with its terminator when the buffer holds it; otherwise
// tells the length needed.
bool CopyCredentialText(const std::wstring& text, LPWSTR out, DWORD* capacity) {
  // Counts the terminator, so "bob" needs 4 and an empty text 1. `capacity` must not be null; it
  // receives this count on success as well as on failure.
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!out || *capacity < needed) {
    *capacity = needed;
    return false;
  }
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  *capacity = needed;
  return true;
}

// Carries values both ways: the texts to start with go in, and what the user entered comes back on
// OK.
struct CredentialPrompt {
  std::wstring message;
  std::wstring user;
  std::wstring password;
};

// One character more than the length makes room for the terminator GetDlgItemTextW writes. The
// string is then cut to the count really copied, which drops it again.
std::wstring DialogText(HWND dialog, int id) {
  const int length = GetWindowTextLengthW(GetDlgItem(dialog, id));
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetDlgItemTextW(dialog, id, text.data(), length + 1)));
  return text;
}

INT_PTR CALLBACK CredentialProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* prompt = reinterpret_cast<CredentialPrompt*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG:
      prompt = reinterpret_cast<CredentialPrompt*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      SetDlgItemTextW(dialog, kCredMessage, prompt->message.c_str());
      SetDlgItemTextW(dialog, kCredUser, prompt->user.c_str());
      SetDlgItemTextW(dialog, kCredPassword, prompt->password.c_str());
      // The edit field holds the password from here on, so this copy is not kept while the dialog
      // is open. After a cancel the prompt's password is therefore empty.
      WipeText(prompt->password);
      // EM_LIMITTEXT restricts what the user types, not the text the program has just set.
      SendDlgItemMessageW(dialog, kCredUser, EM_LIMITTEXT, CREDUI_MAX_USERNAME_LENGTH, 0);
      SendDlgItemMessageW(dialog, kCredPassword, EM_LIMITTEXT, CREDUI_MAX_PASSWORD_LENGTH, 0);
      return TRUE;
    case WM_COMMAND:
      if (!prompt) return FALSE;
      if (LOWORD(wParam) == IDOK) {
        // Read before EndDialog, while the fields still exist; WM_DESTROY blanks the password
        // field.
        prompt->user = DialogText(dialog, kCredUser);
        prompt->password = DialogText(dialog, kCredPassword);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // The field's own copy goes with the window: blank it first.
      SetDlgItemTextW(dialog, kCredPassword, L"");
      return FALSE;
    default:
      return FALSE;
  }
}

// Shows the dialog; false when the user cancelled. -1 from the dialog
// manager fails the prompt.
DWORD ShowCredentialDialog(HWND owner, const std::wstring& caption, CredentialPrompt& prompt) {
  // The result is a Windows error code: ERROR_SUCCESS for OK, ERROR_CANCELLED for any other button
  // result. The dialog is modal, so passing the address of the caller's `prompt` is enough.
  qmv::platform::user::dialogs::DialogTemplateWriter t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER,
                                                       0, 0, 230, 110, caption);
  t.Add(0x82, L"", kCredMessage, SS_LEFT | SS_NOPREFIX, 7, 7, 216, 32)
      .Add(0x82, L"&User name:", -1, SS_LEFT, 7, 44, 60, 9)
      .Add(0x81, L"", kCredUser, ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, 70, 42, 153, 13, WS_EX_CLIENTEDGE)
      .Add(0x82, L"&Password:", -1, SS_LEFT, 7, 62, 60, 9)
      .Add(0x81, L"", kCredPassword, ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP, 70, 60, 153, 13, WS_EX_CLIENTEDGE)
      .Add(0x80, L"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 119, 89, 50, 14)
      .Add(0x80, L"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 173, 89, 50, 14);
  const INT_PTR result =
      DialogBoxIndirectParamW(nullptr, t.Get(), owner, CredentialProc, reinterpret_cast<LPARAM>(&prompt));
  // A last error of 0 would read as success to the caller, so a fixed code stands in for it.
  if (result == -1) return GetLastError() ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_HANDLE);
  return result == IDOK ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_CANCELLED);
}

// The variable exists to run the registration during static initialization. It lists the three
// functions under the names a program would look up in credui.dll.
const bool kCredUiRegistered = [] {
  qmv::platform::RegisterBuiltinModule(
      L"credui.dll",
      {{"CredPackAuthenticationBufferW", reinterpret_cast<FARPROC>(&CredPackAuthenticationBufferW)},
       {"CredUnPackAuthenticationBufferW", reinterpret_cast<FARPROC>(&CredUnPackAuthenticationBufferW)},
       {"CredUIPromptForWindowsCredentialsW", reinterpret_cast<FARPROC>(&CredUIPromptForWindowsCredentialsW)}});
  return true;
}();

}  // namespace
}  // namespace qmv::platform::comdlg

using namespace qmv::platform::comdlg;

// Also answers size queries: a null or too small buffer fails with ERROR_INSUFFICIENT_BUFFER, but
// the needed byte count has been stored by then, so the caller can allocate and call again.
BOOL CredPackAuthenticationBufferW(DWORD dwFlags, LPWSTR pszUserName, LPWSTR pszPassword, PBYTE pPackedCredentials,
                                   DWORD* pcbPackedCredentials) {
  if (!pszUserName || !pszPassword || !pcbPackedCredentials) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwFlags & ~static_cast<DWORD>(CRED_PACK_GENERIC_CREDENTIALS)) {
    // Protected, WOW and identity-provider forms are not packed here.
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::wstring user = pszUserName, password = pszPassword;
  const DWORD needed = PackedSize(user, password);
  // Decided before the caller's size is overwritten with the needed one; afterwards the comparison
  // would always hold.
  const bool fits = pPackedCredentials && *pcbPackedCredentials >= needed;
  *pcbPackedCredentials = needed;
  if (fits) WritePacked(pPackedCredentials, user, password);
  // Comes before the check of `fits` so that both ways out wipe the local copy.
  WipeText(password);
  if (!fits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

BOOL CredUnPackAuthenticationBufferW(DWORD dwFlags, PVOID pAuthBuffer, DWORD cbAuthBuffer, LPWSTR pszUserName,
                                     DWORD* pcchMaxUserName, LPWSTR pszDomainName, DWORD* pcchMaxDomainName,
                                     LPWSTR pszPassword, DWORD* pcchMaxPassword) {
  // The domain is optional, but a domain buffer without its capacity could not be filled within
  // bounds.
  if (!pcchMaxUserName || !pcchMaxPassword || (pszDomainName && !pcchMaxDomainName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (dwFlags & ~static_cast<DWORD>(CRED_PACK_GENERIC_CREDENTIALS)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::wstring user, password;
  if (!ReadPacked(pAuthBuffer, cbAuthBuffer, user, password)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Generic credentials carry no domain of their own.
  DWORD domainCapacity = pcchMaxDomainName ? *pcchMaxDomainName : 1;
  // The copy is called before `&& ok` is evaluated in the later steps, so one short buffer does
  // not stop the others from reporting their lengths. A caller learns the sizes it needs from a
  // single failed call.
  bool ok = CopyCredentialText(user, pszUserName, pcchMaxUserName);
  if (pcchMaxDomainName) ok = CopyCredentialText(L"", pszDomainName, &domainCapacity) && ok;
  if (pcchMaxDomainName) *pcchMaxDomainName = domainCapacity;
  ok = CopyCredentialText(password, pszPassword, pcchMaxPassword) && ok;
  WipeText(password);
  if (!ok) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}

// The answer comes from a rule, from the default when nobody can be asked, or from the dialog. All
// three meet below, where success packs the texts into a new buffer, and the outcome is then
// recorded.
DWORD CredUIPromptForWindowsCredentialsW(PCREDUI_INFOW pUiInfo, DWORD, ULONG* pulAuthPackage, LPCVOID pvInAuthBuffer,
                                         ULONG ulInAuthBufferSize, LPVOID* ppvOutAuthBuffer,
                                         ULONG* pulOutAuthBufferSize, BOOL* pfSave, DWORD) {
  if (!pulAuthPackage || !ppvOutAuthBuffer || !pulOutAuthBufferSize ||
      (pUiInfo && pUiInfo->cbSize != sizeof(CREDUI_INFOW)))
    return ERROR_INVALID_PARAMETER;
  *ppvOutAuthBuffer = nullptr;
  *pulOutAuthBufferSize = 0;
  // The outputs are cleared before anything else can fail, so a caller that ignores the error
  // finds no stale buffer. The save choice is reported as off, since the dialog has no box for it.
  if (pfSave) *pfSave = FALSE;
  CredentialPrompt prompt;
  // An input buffer is optional, but one that ReadPacked refuses fails the call before anything is
  // asked or recorded.
  if (pvInAuthBuffer && !ReadPacked(pvInAuthBuffer, ulInAuthBufferSize, prompt.user, prompt.password))
    return ERROR_INVALID_PARAMETER;
  std::wstring caption = pUiInfo && pUiInfo->pszCaptionText ? pUiInfo->pszCaptionText : L"Windows Security";
  // The texts are cut to the documented limits before the query is built, so rules and records see
  // the same caption and message as the dialog.
  if (caption.size() > CREDUI_MAX_CAPTION_LENGTH) caption.resize(CREDUI_MAX_CAPTION_LENGTH);
  if (pUiInfo && pUiInfo->pszMessageText) prompt.message = pUiInfo->pszMessageText;
  if (prompt.message.size() > CREDUI_MAX_MESSAGE_LENGTH) prompt.message.resize(CREDUI_MAX_MESSAGE_LENGTH);

  namespace user = qmv::platform::user;
  // The record says who logs in, never with what.
  const user::AnswerQuery query{user::AnswerKind::kCredentials, caption,
                                prompt.message + (prompt.user.empty() ? L"" : L" [" + prompt.user + L"]")};
  const user::Answer answer = user::FindAnswer(query);
  // Starts as cancelled, so the default case and a rule without usable credentials need no
  // assignment of their own.
  DWORD result = ERROR_CANCELLED;
  const char* source = "user";
  if (answer.found && !answer.show) {
    source = "rule";
    // The first colon divides the value, so a password may contain more of them: "bob:a:b" gives
    // the user "bob" and the password "a:b". A value without a colon counts as a cancel.
    const size_t colon = answer.value.find(L':');
    if (answer.value != L"cancel" && colon != std::wstring::npos) {
      prompt.user = answer.value.substr(0, colon);
      WipeText(prompt.password);
      prompt.password = answer.value.substr(colon + 1);
      result = ERROR_SUCCESS;
    }
  } else if (!answer.found && user::NobodyToAsk()) {
    source = "default";
  } else {
    result = ShowCredentialDialog(pUiInfo ? pUiInfo->hwndParent : nullptr, caption, prompt);
  }
  if (result == ERROR_SUCCESS) {
    const DWORD size = PackedSize(prompt.user, prompt.password);
    // Comes from the COM task allocator, so the caller releases it with CoTaskMemFree. The size
    // reported with it is in bytes.
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!out) {
      // Changes the result before the record is written, so a failed allocation is not recorded as
      // a login.
      result = ERROR_NOT_ENOUGH_MEMORY;
    } else {
      WritePacked(out, prompt.user, prompt.password);
      *ppvOutAuthBuffer = out;
      *pulOutAuthBufferSize = size;
      *pulAuthPackage = 0;
    }
  }
  // Placed after packing, which still needs the password, and reached by success, cancel and
  // failure alike.
  WipeText(prompt.password);
  user::RecordAnswer(query, result == ERROR_SUCCESS ? prompt.user + L" (password given)" : L"cancel", source);
  return result;
}
