/*
 * Rewrites paths and converts text with free functions that keep no state between calls. Most
 * failures show as an empty text, GUID_NULL, false or an unchanged path instead of an exception.
 * ResolveProgramRelativePath relies on the path utilities for the program's folder and for
 * canonicalising, and those call PrepareLongPath in turn, so the two units depend on each other.
 * The UTF-8 and lower-casing conversions call the system twice, first to measure and then to fill
 * a buffer of that size.
 */
#include "common/PathTextHelpers.h"

#include <vector>

#include "common/PathUtils.h"
#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/shell/shlwapi.h"
#include "platform/text/nls.h"

namespace {

// Lower-case digits give -1, so the caller has to convert to upper case first; 'B' gives 11.
int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool IsRootedForPrefix(const CString& path) {
  // Only a drive path or a server path can carry \\?\: the prefix turns off
  // every rule that would make a relative or drive-relative path full.
  return path.Left(2) == L"\\\\" ||
         (path.GetLength() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'));
}

}  // namespace

void PrepareLongPath(CString& path, bool isLocal) {
  if (!isLocal && path.Find(L"://") >= 0) return;
  // A tilde after the first character may mark an 8.3 short name. This runs before the length test
  // because the expanded name can cross the limit.
  if (path.Find(L'~') >= 1) {
    constexpr DWORD kBuffer = 4096;
    std::vector<wchar_t> buffer(kBuffer);
    DWORD length = GetLongPathNameW(path, buffer.data(), kBuffer);
    // Zero means failure and a value of kBuffer or more means the buffer was too small; in both
    // cases the path stays as it was.
    if (length >= 1 && length < kBuffer) path = CString(buffer.data(), static_cast<int>(length));
  }
  if (path.GetLength() >= MAX_PATH && path.Left(4) != L"\\\\?\\" && IsRootedForPrefix(path)) {
    if (path.Left(2) == L"\\\\") {
      // Mid(1) keeps one of the two leading backslashes: \\srv\share\f becomes
      // \\?\UNC\srv\share\f.
      path = L"\\\\?\\UNC" + path.Mid(1);
    } else {
      path = L"\\\\?\\" + path;
    }
  }
}

bool ContainsWildcards(const CString& path) {
  if (path.Find(L'*') >= 0) return true;
  // The question mark of the prefix sits at index 2, so that single position is excused; in
  // \\?\C:\a?.txt the later one still counts.
  bool prefixed = path.Left(4) == L"\\\\?\\";
  for (int i = 0; i < path.GetLength(); ++i) {
    if (path[i] == L'?' && !(prefixed && i == 2)) return true;
  }
  return false;
}

CString ResolveProgramRelativePath(LPCWSTR pathText) {
  if (!pathText) return CString();
  CString path = pathText;
  path.Replace(L'/', L'\\');
  // A text of more than 260 characters is returned with only its slashes converted, neither
  // resolved nor canonicalised.
  if (path.GetLength() > MAX_PATH) return path;
  CString full;
  if (path.Left(2) == L"\\\\" || path.Find(L":\\") >= 0) {
    full = path;
  } else if (path.Left(1) == L"\\") {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    PathStripToRootW(program);
    CString root = program;
    root.TrimRight(L'\\');  // the path brings its own separator
    full = root + path;
  } else {
    CString folder = GetExecutablePath(false);
    AddTrailingBackslash(folder);
    full = folder + path;
  }
  CanonicalizePath(full);
  return full;
}

bool GetFileStatusSafe(LPCWSTR path, CFileStatus& status) {
  try {
    // MFC throws exceptions by pointer, so the handler must delete the object. Exceptions of other
    // types pass through to the caller.
    return CFile::GetStatus(path, status) != FALSE;
  } catch (CFileException* error) {
    error->Delete();
    return false;
  }
}

CString WithTrailingBackslash(const CString& path) {
  // The empty test comes first, because the second one would otherwise read index -1.
  if (path.IsEmpty() || path[path.GetLength() - 1] == L'\\') return path;
  return path + L'\\';
}

void HexTextToBytes(const CString& text, std::vector<BYTE>& bytes) {
  CString hex = text;
  hex.Trim();
  hex.MakeUpper();
  // The halving drops an odd last digit, so "ABC" gives the single byte 0xAB. A pair with one bad
  // digit stays 0 as a whole.
  bytes.assign(static_cast<std::size_t>(hex.GetLength() / 2), 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    int high = HexDigit(hex[static_cast<int>(2 * i)]);
    if (high < 0) return;
    int low = HexDigit(hex[static_cast<int>(2 * i + 1)]);
    if (low < 0) return;
    bytes[i] = static_cast<BYTE>(high * 16 + low);
  }
}

GUID GuidFromString(const CString& text) {
  // CLSIDFromString would also look a ProgID up; only the braced form is a GUID here.
  CLSID clsid = GUID_NULL;
  if (text.Left(1) != L"{" || FAILED(CLSIDFromString(text, &clsid))) return GUID_NULL;
  return clsid;
}

CStringW ConvertFromUtf8(const char* utf8) {
  if (!utf8) return CStringW();
  // With -1 as the input length the count includes the terminator: an empty text gives 1 and a
  // failure 0, and both return the empty text. The result is built without the terminator.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (length <= 1) return CStringW();
  std::vector<wchar_t> wide(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.data(), length);
  return CStringW(wide.data(), length - 1);
}

CStringA ConvertToUtf8(LPCWSTR text) {
  if (!text) return CStringA();
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return CStringA();
  std::vector<char> narrow(static_cast<std::size_t>(length));
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
  return CStringA(narrow.data(), length - 1);
}

CString FoldTextForSearch(const CString& text, LANGID primaryLanguage) {
  if (text.IsEmpty()) return text;
  wchar_t localeName[32] = {};
  LPCWSTR locale = LOCALE_NAME_USER_DEFAULT;
  // The sublanguage occupies the bits from 10 upwards, so 0x09 becomes 0x409. When no locale name
  // is found, the user's locale set above stays in force.
  if (LCIDToLocaleName(primaryLanguage | 0x400, localeName, 32, LOCALE_ALLOW_NEUTRAL_NAMES) > 0) locale = localeName;
  // Lower-casing may change the length (a dotted capital I outside Turkish).
  int length = text.GetLength();
  int lowerLength = LCMapStringEx(locale, LCMAP_LOWERCASE, text, length, nullptr, 0, nullptr, nullptr, 0);
  std::vector<wchar_t> lower(static_cast<std::size_t>(lowerLength > 0 ? lowerLength : 0));
  if (lowerLength > 0) {
    lowerLength = LCMapStringEx(locale, LCMAP_LOWERCASE, text, length, lower.data(), lowerLength, nullptr, nullptr, 0);
  }
  // If the system call fails, the string class's own lower-casing takes over, so the search still
  // has a text to work on.
  if (lowerLength <= 0) {
    CString fallback = text;
    fallback.MakeLower();
    lower.assign(fallback.GetString(), fallback.GetString() + fallback.GetLength());
    lowerLength = fallback.GetLength();
  }
  // Decomposition lengthens the text, so there is room for four units per character. If
  // NormalizeString reports an error, the folded text is empty.
  std::vector<wchar_t> decomposed(static_cast<std::size_t>(4 * lowerLength));
  int decomposedLength =
      NormalizeString(NormalizationKD, lower.data(), lowerLength, decomposed.data(), 4 * lowerLength);
  if (decomposedLength <= 0) return CString();
  std::vector<WORD> types(static_cast<std::size_t>(decomposedLength));
  if (!GetStringTypeW(CT_CTYPE3, decomposed.data(), decomposedLength, types.data())) return CString();
  CString folded;
  for (int i = 0; i < decomposedLength; ++i) {
    // An "ü" has become "u" plus U+0308 by now; the mark has the nonspacing flag and is dropped,
    // leaving "u".
    if (!(types[static_cast<std::size_t>(i)] & C3_NONSPACING)) folded += decomposed[static_cast<std::size_t>(i)];
  }
  return folded;
}
