// GUIDs as text, new GUIDs, and ProgIDs.
#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "platform/com/ComRuntime.h"
#include "platform/com/objbase.h"

namespace qmv::platform {

std::wstring GuidToText(REFGUID g) {
  // Two braces, 32 digits and four hyphens make 38 characters, plus the NUL.
  wchar_t text[39];
  std::swprintf(text, 39, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool ParseBracedGuid(const wchar_t* text, GUID& guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}: exactly 38 characters.
  if (!text || std::wcslen(text) != 38 || text[0] != L'{' || text[37] != L'}') return false;
  // Passes the 36 characters between the braces; what follows them is the closing brace, not a
  // NUL.
  return qmv::TryParseGuid36(text + 1, guid);
}

}  // namespace qmv::platform

using namespace qmv::platform;

namespace {

// The copy, NUL included, is the caller's to free with CoTaskMemFree.
HRESULT TaskString(const std::wstring& text, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  std::wmemcpy(*out, text.c_str(), text.size() + 1);
  return S_OK;
}

}  // namespace

HRESULT CoCreateGuid(GUID* pguid) {
  if (!pguid) return E_INVALIDARG;
  GUID guid;
  auto* bytes = reinterpret_cast<unsigned char*>(&guid);
  size_t got = 0;
  // getrandom may be interrupted or return fewer bytes than asked, so the loop continues from got
  // until all 16 are filled.
  while (got < sizeof guid) {
    ssize_t n = getrandom(bytes + got, sizeof guid - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    }
    got += static_cast<size_t>(n);
  }
  // A random (version 4) GUID of the RFC 4122 variant.
  guid.Data3 = static_cast<WORD>((guid.Data3 & 0x0FFF) | 0x4000);
  // Six fixed bits leave 122 random ones: a byte of 0xFF becomes 0xBF here, just as a Data3 of
  // 0xABCD became 0x4BCD.
  guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
  *pguid = guid;
  return S_OK;
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  std::wstring text = GuidToText(rguid);
  // The count includes the NUL: success returns 39, while a buffer of 38 is left untouched and
  // gives 0.
  if (!lpsz || cchMax < static_cast<int>(text.size() + 1)) return 0;
  std::wmemcpy(lpsz, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size() + 1);
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return TaskString(GuidToText(rclsid), lplpsz); }

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return TaskString(GuidToText(rclsid), lplpsz); }

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  *pclsid = GUID_NULL;
  // Null text succeeds with the null GUID, whereas empty text is an error.
  if (!lpsz) return S_OK;
  // Text that opens with a brace is never looked up as a ProgID, even when it fails to parse.
  if (lpsz[0] == L'{') return ParseBracedGuid(lpsz, *pclsid) ? S_OK : CO_E_CLASSSTRING;
  if (!lpsz[0]) return CO_E_CLASSSTRING;
  // Any other text is a ProgID.
  std::wstring text;
  if (!ReadClassesRootString(std::wstring(lpsz) + L"\\CLSID", text)) return REGDB_E_CLASSNOTREG;
  return ParseBracedGuid(text.c_str(), *pclsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (!lpiid) return E_INVALIDARG;
  *lpiid = GUID_NULL;
  if (!lpsz) return S_OK;
  // Only the braced form is accepted, with no registry lookup, and bad text gives E_INVALIDARG
  // rather than CO_E_CLASSSTRING.
  return ParseBracedGuid(lpsz, *lpiid) ? S_OK : E_INVALIDARG;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  *lpclsid = GUID_NULL;
  std::wstring text;
  // An unknown ProgID gives CO_E_CLASSSTRING here, where CLSIDFromString answers
  // REGDB_E_CLASSNOTREG. Braced text gets no special treatment and is looked up like any other
  // name.
  if (!*lpszProgID || !ReadClassesRootString(std::wstring(lpszProgID) + L"\\CLSID", text)) return CO_E_CLASSSTRING;
  return ParseBracedGuid(text.c_str(), *lpclsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (!lplpszProgID) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::wstring text;
  // An empty ProgID value counts as none, so success always yields some text.
  if (!ReadClassesRootString(L"CLSID\\" + GuidToText(clsid) + L"\\ProgID", text) || text.empty())
    return REGDB_E_CLASSNOTREG;
  return TaskString(text, lplpszProgID);
}
