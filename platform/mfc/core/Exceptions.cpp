/*
 * Gives the framework's exceptions their message texts, a way to show them and the functions that
 * throw them. ReportError asks the virtual GetErrorMessage for a text, falls back to a string
 * resource and then to a fixed sentence, and passes the result to the installed reporter, or to
 * stderr while there is none. The exceptions with a fixed text share one lookup in
 * CSimpleException, which copies through CopyMessage.
 */
#include <atomic>
#include <cstdio>

#include "platform/base/utf.h"
#include "platform/mfc/core/afx.h"

namespace {

// Atomic because a reporter may be installed while another thread is reporting an error.
std::atomic<qmv::mfc::ExceptionReporter> g_reporter{nullptr};

// FALSE means there was no text or no buffer. A text that had to be cut still counts as TRUE.
BOOL CopyMessage(LPCWSTR text, LPTSTR lpszError, UINT nMaxError) {
  if (!lpszError || nMaxError == 0) return FALSE;
  if (!text) {
    lpszError[0] = 0;
    return FALSE;
  }
  UINT i = 0;
  // nMaxError includes the terminator: with 4, "Out of memory." becomes "Out" and the zero goes to
  // index 3.
  for (; i + 1 < nMaxError && text[i]; ++i) lpszError[i] = text[i];
  lpszError[i] = 0;
  return TRUE;
}

}  // namespace

namespace qmv::mfc {
void SetExceptionReporter(ExceptionReporter reporter) { g_reporter.store(reporter); }
}  // namespace qmv::mfc

// These classes get no creator and no AFX_CLASSINIT entry, so IsKindOf works on them but FromName
// does not find them.
IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CSimpleException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CSimpleException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CSimpleException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CSimpleException)
IMPLEMENT_DYNAMIC(CResourceException, CSimpleException)
IMPLEMENT_DYNAMIC(CUserException, CSimpleException)

void CException::Delete() {
  // The object may be gone after this, so a catcher must not touch the pointer again.
  if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (lpszError && nMaxError) lpszError[0] = 0;
  return FALSE;
}

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) {
  // The cast selects the const overload, which is dispatched virtually, so a derived class need
  // override just that one. Without the cast this would call itself endlessly.
  return static_cast<const CException*>(this)->GetErrorMessage(lpszError, nMaxError, pnHelpContext);
}

int CException::ReportError(UINT nType, UINT nMessageID) {
  wchar_t text[512];
  CString message;
  if (GetErrorMessage(text, 512)) {
    message = text;
  } else if (!nMessageID || !message.LoadString(nMessageID)) {
    message = L"No error message is available.";
  }
  // Loaded once, so the pointer tested is also the pointer called.
  if (auto reporter = g_reporter.load()) return reporter(message.GetString(), nType);
  std::fprintf(stderr, "%s\n", qmv::platform::WideToUtf8(message.GetString()).c_str());
  return 1;  // IDOK
}

// A string resource wins over m_message, which serves when the ID is 0 or the resource fails to
// load.
BOOL CSimpleException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (m_nResourceID) {
    CString text;
    if (text.LoadString(m_nResourceID)) return CopyMessage(text.GetString(), lpszError, nMaxError);
  }
  return CopyMessage(m_message, lpszError, nMaxError);
}

// m_message keeps just the pointer, so the text must outlive the exception; a literal does, and
// needs no allocation.
CMemoryException::CMemoryException() noexcept : CSimpleException(L"Out of memory.", TRUE) {}
CMemoryException::CMemoryException(BOOL bAutoDelete) noexcept : CSimpleException(L"Out of memory.", bAutoDelete) {}

CNotSupportedException::CNotSupportedException() noexcept
    : CSimpleException(L"An unsupported operation was attempted.", TRUE) {}
CNotSupportedException::CNotSupportedException(BOOL bAutoDelete) noexcept
    : CSimpleException(L"An unsupported operation was attempted.", bAutoDelete) {}

CInvalidArgException::CInvalidArgException() noexcept : CSimpleException(L"Encountered an improper argument.", TRUE) {}
CInvalidArgException::CInvalidArgException(BOOL bAutoDelete) noexcept
    : CSimpleException(L"Encountered an improper argument.", bAutoDelete) {}

CResourceException::CResourceException() noexcept : CSimpleException(L"A required resource was unavailable.", TRUE) {}
CResourceException::CResourceException(BOOL bAutoDelete) noexcept
    : CSimpleException(L"A required resource was unavailable.", bAutoDelete) {}

// With a null text GetErrorMessage returns FALSE, and ReportError turns to nMessageID.
CUserException::CUserException() noexcept : CSimpleException(nullptr, TRUE) {}
CUserException::CUserException(BOOL bAutoDelete) noexcept : CSimpleException(nullptr, bAutoDelete) {}

// Out of memory there may be no memory for an exception object: that one is a
// static that Delete() leaves alone. So are the others, which carry nothing of
// their own.
void AFXAPI AfxThrowMemoryException() {
  // Built on the first throw and shared by all threads.
  static CMemoryException instance(FALSE);
  throw &instance;
}

void AFXAPI AfxThrowNotSupportedException() {
  static CNotSupportedException instance(FALSE);
  throw &instance;
}

void AFXAPI AfxThrowInvalidArgException() {
  static CInvalidArgException instance(FALSE);
  throw &instance;
}

void AFXAPI AfxThrowResourceException() {
  static CResourceException instance(FALSE);
  throw &instance;
}

void AFXAPI AfxThrowUserException() {
  static CUserException instance(FALSE);
  throw &instance;
}
