/*
 * Packs the caller's entries into one authentication buffer, hands it to the system's credential
 * dialog and unpacks what comes back. The three functions are looked up at run time, so a missing
 * library or function becomes an error code instead of a failed program start. The caller's
 * strings are assigned only after a successful unpack, and the buffers and password copies are
 * wiped before they are released.
 */
#include "dialogs/CredentialPrompt.h"

#include <vector>

#include "platform/com/objbase.h"
#include "platform/comdlg/wincred.h"
#include "platform/modules/libloaderapi.h"

namespace {

// One function of the credential library, the library held while it is used.
template <class Function>
class CredUiFunction {
 public:
  // m_function stays null when the library or the name is not found, so callers test Get().
  CredUiFunction(LPCWSTR library, const char* name) : m_module(LoadLibraryW(library)) {
    if (m_module) m_function = reinterpret_cast<Function>(GetProcAddress(m_module, name));
  }
  ~CredUiFunction() {
    if (m_module) FreeLibrary(m_module);
  }
  // A copy would call FreeLibrary a second time for one LoadLibraryW.
  CredUiFunction(const CredUiFunction&) = delete;
  CredUiFunction& operator=(const CredUiFunction&) = delete;
  Function Get() const { return m_function; }

 private:
  HMODULE m_module;
  Function m_function = nullptr;
};

void Wipe(void* data, size_t size) {
  // Writes through volatile must be carried out, so the compiler cannot drop them as dead stores
  // before the free.
  volatile BYTE* p = static_cast<volatile BYTE*>(data);
  while (size--) *p++ = 0;
}

void WipeAndFree(void* buffer, size_t size) {
  if (!buffer) return;
  Wipe(buffer, size);
  CoTaskMemFree(buffer);
}

template <class T>
void WipeVector(std::vector<T>& buffer) {
  Wipe(buffer.data(), buffer.size() * sizeof(T));
}

// A writable copy including the terminator, hence the + 1, as the pack function takes non-const
// strings.
std::vector<wchar_t> Chars(const CString& text) {
  return std::vector<wchar_t>(text.GetString(), text.GetString() + text.GetLength() + 1);
}

}  // namespace

DWORD PromptForCredentials(HWND parent, const CString& caption, const CString& message, CString& domain,
                           CString& userName, CString& password) {
  return PromptForCredentialsFrom(L"CREDUI.DLL", parent, caption, message, domain, userName, password);
}

DWORD PromptForCredentialsFrom(LPCWSTR library, HWND parent, const CString& caption, const CString& message,
                               CString& domain, CString& userName, CString& password) {
  CredUiFunction<PFN_CredPackAuthenticationBufferW> pack(library, "CredPackAuthenticationBufferW");
  CredUiFunction<PFN_CredUIPromptForWindowsCredentialsW> prompt(library, "CredUIPromptForWindowsCredentialsW");
  CredUiFunction<PFN_CredUnPackAuthenticationBufferW> unpack(library, "CredUnPackAuthenticationBufferW");
  if (!pack.Get() || !prompt.Get() || !unpack.Get()) return ERROR_CALL_NOT_IMPLEMENTED;

  const CString shownMessage = message.Left(CREDUI_MAX_MESSAGE_LENGTH);
  const CString shownCaption = caption.Left(CREDUI_MAX_CAPTION_LENGTH);
  // The structure holds only pointers, so the two shortened strings must be locals that outlive
  // the dialog.
  CREDUI_INFOW info{sizeof(CREDUI_INFOW), parent, shownMessage, shownCaption, nullptr};

  BYTE* in = nullptr;
  DWORD inSize = 0;
  if (!userName.IsEmpty()) {
    std::vector<wchar_t> user = Chars(userName), secret = Chars(password);
    DWORD size = 0;
    // The first call has no buffer: it is expected to fail with ERROR_INSUFFICIENT_BUFFER and
    // report the size the second call needs.
    pack.Get()(0, user.data(), secret.data(), nullptr, &size);
    if (size && GetLastError() == ERROR_INSUFFICIENT_BUFFER) in = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (in && pack.Get()(0, user.data(), secret.data(), in, &size)) {
      inSize = size;
    } else {
      // Without the packed entries the dialog would open empty: say why instead.
      const DWORD error = in ? GetLastError() : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
      // The error was read before this, as the wiping and freeing calls could replace it.
      WipeVector(secret);
      WipeAndFree(in, size);
      return error ? error : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    }
    WipeVector(secret);
  }

  ULONG package = 0;
  void* out = nullptr;
  ULONG outSize = 0;
  DWORD result = prompt.Get()(&info, 0, &package, in, inSize, &out, &outSize, nullptr,
                              CREDUIWIN_GENERIC | CREDUIWIN_ENUMERATE_CURRENT_USER);
  if (result == ERROR_SUCCESS) {
    std::vector<wchar_t> user(514), domainText(32768), secret(257);
    DWORD userLength = static_cast<DWORD>(user.size()), domainLength = static_cast<DWORD>(domainText.size()),
          secretLength = static_cast<DWORD>(secret.size());
    if (unpack.Get()(0, out, outSize, user.data(), &userLength, domainText.data(), &domainLength, secret.data(),
                     &secretLength)) {
      // Ends each buffer for certain, so the assignments below cannot read past the vectors.
      user.back() = domainText.back() = secret.back() = 0;
      userName = user.data();
      domain = domainText.data();
      password = secret.data();
    } else {
      // Entries that cannot be read are no confirmation.
      result = GetLastError();
      if (result == ERROR_SUCCESS) result = static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    }
    WipeVector(secret);
  }
  // A cancelled dialog ends here too; WipeAndFree skips a buffer that was never made.
  WipeAndFree(in, inSize);
  WipeAndFree(out, outSize);
  return result;
}
