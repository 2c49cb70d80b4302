#include "app/ProfileStore.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Edition.h"
#include "common/ProgramPath.h"
#include "common/TextUtils.h"
#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"
#include "platform/text/SmallText.h"
#include "platform/text/nls.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"

namespace {

constexpr wchar_t kIniHeader[] = L"; QMV-SENQ";
constexpr wchar_t kMediaHistory[] = L"MediaHistory";

// Several instances of the player share the INI file and guard it with share
// modes only; an open that meets another instance's handle waits 100 ms and
// tries again, 20 attempts in all.
constexpr int kOpenAttempts = 20;
constexpr DWORD kRetryDelayMs = 100;
constexpr ULONGLONG kRefreshQuietMs = 100;

constexpr REGSAM kRootAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

LPCWSTR Text(LPCWSTR text) { return text ? text : L""; }

using qmv::text::LowerAscii;

int CompareNoCase(std::wstring_view left, std::wstring_view right) {
  const size_t common = std::min(left.size(), right.size());
  for (size_t i = 0; i < common; ++i) {
    const wchar_t a = LowerAscii(left[i]);
    const wchar_t b = LowerAscii(right[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (left.size() == right.size()) return 0;
  return left.size() < right.size() ? -1 : 1;
}

std::wstring_view View(const CString& text) { return {text.GetString(), static_cast<size_t>(text.GetLength())}; }

bool FileExists(LPCWSTR path) {
  if (!path || !*path) return false;
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HANDLE OpenWithRetry(LPCWSTR path, DWORD access, DWORD share, DWORD disposition) {
  for (int attempt = 1;; ++attempt) {
    HANDLE file = CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == kOpenAttempts) return INVALID_HANDLE_VALUE;
    Sleep(kRetryDelayMs);
  }
}

// Closes a file handle when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : m_handle(handle) {}
  ~FileHandle() { Close(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return m_handle; }
  void Close() {
    if (IsValid()) CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle;
};

// Closes a registry key when it goes out of scope.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (m_key) RegCloseKey(m_key);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  PHKEY Out() { return &m_key; }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// --- Numbers as text ---

// The run time's signed 32-bit decimal conversion: leading white space and a
// sign, digits up to the first other character, saturation at the limits.
struct ParsedInt {
  int value = 0;
  size_t digits = 0;     // digits taken; 0 means no conversion
  size_t end = 0;        // where the conversion stopped
  bool saturated = false;
};

ParsedInt ParseInt32Prefix(std::wstring_view text) {
  ParsedInt parsed;
  size_t i = 0;
  while (i < text.size() && (text[i] == L' ' || (text[i] >= L'\t' && text[i] <= L'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  long long magnitude = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++parsed.digits) {
    magnitude = magnitude * 10 + (text[i] - L'0');
    if (magnitude > limit) {
      magnitude = limit;
      parsed.saturated = true;
    }
  }
  if (parsed.digits == 0) return parsed;
  parsed.end = i;
  parsed.value = static_cast<int>(negative ? -magnitude : magnitude);
  return parsed;
}

bool TextToInt(const CString& text, int* value) {
  const ParsedInt parsed = ParseInt32Prefix(View(text));
  if (parsed.digits == 0) return false;
  *value = parsed.value;
  return true;
}

// True when the whole text is one decimal number that fits in 32 bits, so that
// storing it as an integer and reading it back gives the same number; a number
// out of range stays text rather than become the limit.
bool IsWholeInt32(const CString& text, int* value) {
  const ParsedInt parsed = ParseInt32Prefix(View(text));
  if (parsed.digits == 0 || parsed.saturated || parsed.end != static_cast<size_t>(text.GetLength())) return false;
  *value = parsed.value;
  return true;
}

// --- The INI text format ---
//
// Lines are "[section]" and "name=value"; a name ends at its first "=", a
// section at its first "]", and a line starting with "[" or ";" is a header or
// a comment. Text that would break that shape (a line break anywhere, "=" or a
// leading "[" or ";" in a name, "]" in a section name, an empty name) is written
// in an escaped form: the control character ESC (U+001B) first, then the text
// with each troublesome character as "\" and two hex digits ("\0A" for a line
// feed, "\5C" for the backslash itself). Nothing the player stores in plain text
// begins with a control character, so a plain value never starts with ESC and
// every file written without escapes reads exactly as before; a text that does
// begin with ESC is escaped itself, so everything round-trips.
constexpr wchar_t kEscapeMark = L'\x1B';

enum class IniPart { Section, Name, Value };

bool IsSpecial(wchar_t c, IniPart part) {
  switch (c) {
    case L'\r':
    case L'\n':
    case L'\\':
    case kEscapeMark:
      return true;
    case L']':
      return part == IniPart::Section;
    case L'=':
      return part == IniPart::Name;
    default:
      return false;
  }
}

bool NeedsEscape(std::wstring_view text, IniPart part) {
  if (text.empty()) return part != IniPart::Value;
  if (text.front() == kEscapeMark) return true;
  if (part == IniPart::Name && (text.front() == L'[' || text.front() == L';')) return true;
  for (wchar_t c : text) {
    if (c == L'\r' || c == L'\n') return true;
    if ((part == IniPart::Section && c == L']') || (part == IniPart::Name && c == L'=')) return true;
  }
  return false;
}

void AppendIniText(std::wstring& out, std::wstring_view text, IniPart part) {
  if (!NeedsEscape(text, part)) {
    out += text;
    return;
  }
  static constexpr wchar_t kHex[] = L"0123456789ABCDEF";
  out += kEscapeMark;
  for (wchar_t c : text) {
    if (IsSpecial(c, part)) {
      out += L'\\';
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Turns an escaped text back into what was stored, in place: the decoded
// text is never longer than its escaped form.
void UnescapeIniText(CString& text) {
  const int length = text.GetLength();
  if (length == 0 || text[0] != kEscapeMark) return;
  wchar_t* chars = text.GetBuffer();
  int out = 0;
  for (int i = 1; i < length; ++i) {
    if (chars[i] == L'\\' && i + 2 < length && HexDigit(chars[i + 1]) >= 0 && HexDigit(chars[i + 2]) >= 0) {
      chars[out++] = static_cast<wchar_t>(HexDigit(chars[i + 1]) * 16 + HexDigit(chars[i + 2]));
      i += 2;
    } else {
      chars[out++] = chars[i];
    }
  }
  text.ReleaseBufferSetLength(out);
}

// The text of an INI file, read in place from its bytes: UTF-8 or UTF-16LE
// after their byte-order marks; without a mark UTF-8 when the bytes are
// well-formed UTF-8 (plain ASCII reads the same either way) and as
// Windows-1252 otherwise, the platform's reading of legacy 8-bit text. Lines
// are found on the bytes (the characters that shape the file are ASCII, which
// no multi-byte sequence contains) and only names and values are decoded,
// straight into the strings that keep them, so that loading costs little more
// than the file and the text it holds.
class IniFileText {
 public:
  explicit IniFileText(std::string_view bytes) : m_bytes(bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
      m_bytes.remove_prefix(3);
    } else if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") {
      m_bytes.remove_prefix(2);
      m_bytes.remove_suffix(m_bytes.size() % 2);
      m_encoding = Encoding::Utf16;
    } else if (!qmv::platform::IsValidUtf8(bytes)) {
      m_encoding = Encoding::Windows1252;
    }
  }

  // Positions count code units: bytes, or UTF-16 units.
  size_t Size() const { return m_encoding == Encoding::Utf16 ? m_bytes.size() / 2 : m_bytes.size(); }
  unsigned Unit(size_t at) const {
    if (m_encoding != Encoding::Utf16) return static_cast<unsigned char>(m_bytes[at]);
    return static_cast<unsigned char>(m_bytes[2 * at]) | static_cast<unsigned char>(m_bytes[2 * at + 1]) << 8;
  }
  // The first `unit` in [from, to), or `to`.
  size_t Find(unsigned unit, size_t from, size_t to) const {
    while (from < to && Unit(from) != unit) ++from;
    return from;
  }

  // The text of units [from, to), escapes undone: measured, then decoded
  // into place, a slice at a time either way.
  CString Text(size_t from, size_t to) const {
    size_t length = 0;
    ForEachSlice(from, to, [&length](std::wstring_view slice) { length += slice.size(); });
    CString text;
    wchar_t* out = text.GetBufferSetLength(static_cast<int>(length));
    ForEachSlice(from, to, [&out](std::wstring_view slice) { out = std::copy(slice.begin(), slice.end(), out); });
    UnescapeIniText(text);
    return text;
  }

 private:
  enum class Encoding { Utf8, Utf16, Windows1252 };

  // Decodes units [from, to) in slices of at most 64 K units that never split
  // a character, so that a long text is never held twice.
  template <class Fn>
  void ForEachSlice(size_t from, size_t to, Fn&& take) const {
    constexpr size_t kSlice = 1 << 16;
    while (from < to) {
      size_t end = std::min(to, from + kSlice);
      if (m_encoding == Encoding::Utf8) {
        // Ends before a lead byte or ASCII; a sequence is at most four bytes.
        for (int back = 0; back < 3 && end < to && (Unit(end) & 0xC0) == 0x80; ++back) --end;
        take(std::wstring_view(qmv::platform::Utf8ToWide(m_bytes.substr(from, end - from))));
      } else if (m_encoding == Encoding::Utf16) {
        if (end < to && Unit(end) >= 0xDC00 && Unit(end) <= 0xDFFF) --end;  // a pair stays together
        std::u16string units(end - from, u'\0');
        for (size_t i = from; i < end; ++i) units[i - from] = static_cast<char16_t>(Unit(i));
        take(std::wstring_view(qmv::platform::Utf16ToWide(units)));
      } else {
        const int count = static_cast<int>(end - from);
        std::wstring chars(end - from, L'\0');
        chars.resize(MultiByteToWideChar(1252, 0, m_bytes.data() + from, count, chars.data(), count));
        take(std::wstring_view(chars));
      }
      from = end;
    }
  }

  std::string_view m_bytes;
  Encoding m_encoding = Encoding::Utf8;
};

void ParseIniText(const IniFileText& text, SectionMap* sections) {
  CString current;
  bool haveSection = false;
  const size_t size = text.Size();
  for (size_t next = 0; next < size;) {
    const size_t begin = next;
    size_t end = text.Find(L'\n', begin, size);
    next = end + 1;
    if (end > begin && text.Unit(end - 1) == L'\r') --end;
    if (end == begin) continue;
    if (text.Unit(begin) == L'[') {
      const size_t close = text.Find(L']', begin + 1, end);
      if (close != end) {
        current = text.Text(begin + 1, close);
        haveSection = close > begin + 1;
      }
      continue;
    }
    if (text.Unit(begin) == L';') continue;
    const size_t equals = text.Find(L'=', begin, end);
    if (equals == end || !haveSection || equals == begin) continue;
    (*sections)[current][text.Text(begin, equals)] = text.Text(equals + 1, end);
  }
}

std::string BuildIniFile(const SectionMap& sections) {
  std::wstring text = kIniHeader;
  text += L"\r\n";
  for (const auto& [section, values] : sections) {
    text += L'[';
    AppendIniText(text, View(section), IniPart::Section);
    text += L"]\r\n";
    for (const auto& [name, value] : values) {
      AppendIniText(text, View(name), IniPart::Name);
      text += L'=';
      AppendIniText(text, View(value), IniPart::Value);
      text += L"\r\n";
    }
  }
  return "\xEF\xBB\xBF" + qmv::platform::WideToUtf8(text);
}

bool ReadWholeFile(HANDLE file, std::string* bytes) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0 || size.QuadPart > (1ll << 30)) return false;
  bytes->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1u << 20));
    if (!ReadFile(file, bytes->data() + done, want, &got, nullptr)) return false;
    if (got == 0) break;
    done += got;
  }
  bytes->resize(done);
  return true;
}

bool WriteWholeFile(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(file, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

int Base64Value(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return c - L'A';
  if (c >= L'a' && c <= L'z') return c - L'a' + 26;
  if (c >= L'0' && c <= L'9') return c - L'0' + 52;
  if (c == L'+') return 62;
  return 63;  // "/" and, as stored profiles expect, every character outside the alphabet
}

bool SectionIsWithin(const CString& name, std::wstring_view section) {
  const std::wstring_view candidate = View(name);
  if (candidate.size() < section.size() || CompareNoCase(candidate.substr(0, section.size()), section) != 0) {
    return false;
  }
  return candidate.size() == section.size() || candidate[section.size()] == L'\\';
}

}  // namespace

// --- Names and binary text ---

bool ProfileNameLess::operator()(const CString& left, const CString& right) const {
  return CompareNoCase(View(left), View(right)) < 0;
}

bool ProfileNamesEqual(LPCWSTR left, LPCWSTR right) { return CompareNoCase(Text(left), Text(right)) == 0; }

std::vector<BYTE> DecodeBase64Setting(LPCWSTR text) {
  const std::wstring_view in = Text(text);
  std::vector<BYTE> out;
  out.reserve(in.size() * 3 / 4 + 1);
  for (size_t i = 0; i < in.size(); i += 4) {
    const int c0 = Base64Value(in[i]);
    const int c1 = i + 1 < in.size() ? Base64Value(in[i + 1]) : 63;
    out.push_back(static_cast<BYTE>((c0 << 2) | (c1 >> 4)));
    if (i + 2 >= in.size()) continue;
    if (in[i + 2] == L'=') break;
    const int c2 = Base64Value(in[i + 2]);
    out.push_back(static_cast<BYTE>(((c1 << 4) | (c2 >> 2)) & 0xFF));
    if (i + 3 >= in.size()) continue;
    if (in[i + 3] == L'=') break;
    const int c3 = Base64Value(in[i + 3]);
    out.push_back(static_cast<BYTE>(((c2 << 6) | c3) & 0xFF));
  }
  return out;
}

bool DecodeBinarySettingText(LPCWSTR text, BYTE** data, UINT* bytes) {
  *data = nullptr;
  *bytes = 0;
  const std::wstring_view in = Text(text);
  std::vector<BYTE> decoded;
  if (in.substr(0, 4) == L"b64:") {
    decoded = DecodeBase64Setting(in.data() + 4);
  } else {
    if (in.empty() || in.size() % 2 != 0) return false;
    for (wchar_t c : in) {
      if (c < L'A' || c > L'P') return false;
    }
    decoded.resize(in.size() / 2);
    for (size_t k = 0; k < decoded.size(); ++k) {
      decoded[k] = static_cast<BYTE>((in[2 * k] - L'A') + 16 * (in[2 * k + 1] - L'A'));
    }
  }
  if (decoded.empty()) return false;
  *data = new BYTE[decoded.size()];
  std::copy(decoded.begin(), decoded.end(), *data);
  *bytes = static_cast<UINT>(decoded.size());
  return true;
}

CString EncodeBinarySettingText(const BYTE* data, UINT bytes) {
  std::wstring text(static_cast<size_t>(bytes) * 2, L'A');
  for (UINT i = 0; i < bytes; ++i) {
    text[2 * i] = static_cast<wchar_t>(L'A' + (data[i] & 0x0F));
    text[2 * i + 1] = static_cast<wchar_t>(L'A' + (data[i] >> 4));
  }
  return CString(text.data(), static_cast<int>(text.size()));
}

// --- Construction and location ---

CString ReplaceProgramExtension(const CString& programPath, LPCWSTR extension) {
  if (programPath.IsEmpty()) return programPath;
  // Only a "." inside the file name starts the extension; a program without
  // one (as programs on this system usually are) gets the new extension
  // appended rather than a path cut inside one of its folder names.
  CString path = programPath;
  const int dot = path.ReverseFind(L'.');
  const int separator = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  if (dot > separator) path.Truncate(dot);
  path += Text(extension);
  return path;
}

CString ProfileStore::IniFilePath() { return ReplaceProgramExtension(QueryProgramFilePath(), L".ini"); }

namespace {
LPCWSTR EditionRegistryKeyPath() { return CurrentEdition().userKeyPath; }
}  // namespace

ProfileStore::ProfileStore() {
  // The second edition keeps its settings in the registry only, whatever
  // lies beside the program, and opens its key at once; a key that cannot be
  // opened now is opened on demand.
  if (CurrentEdition().registryOnly) {
    m_useRegistry = true;
    OpenRegistryKey();
    return;
  }
  const CString candidate = IniFilePath();
  if (FileExists(candidate)) {
    m_iniPath = candidate;
  } else {
    m_useRegistry = true;
  }
}

ProfileStore::ProfileStore(LPCWSTR iniPath) : m_iniPath(Text(iniPath)) {}

ProfileStore::~ProfileStore() { CloseRegistryKey(); }

CString ProfileStore::GetRegistryKeyPath() const {
  std::lock_guard lock(m_mutex);
  return m_useRegistry ? CString(EditionRegistryKeyPath()) : CString();
}

bool ProfileStore::IsRegistry() const {
  std::lock_guard lock(m_mutex);
  return m_useRegistry;
}

CString ProfileStore::GetIniPath() const {
  std::lock_guard lock(m_mutex);
  return m_iniPath;
}

LONG ProfileStore::OpenRegistryKey() {
  if (m_rootKey) return ERROR_SUCCESS;
  return RegCreateKeyExW(HKEY_CURRENT_USER, EditionRegistryKeyPath(), 0, nullptr, REG_OPTION_NON_VOLATILE, kRootAccess,
                         nullptr, &m_rootKey, nullptr);
}

LONG ProfileStore::OpenSectionKey(LPCWSTR section, REGSAM access, PHKEY key) {
  const LONG result = OpenRegistryKey();
  if (result != ERROR_SUCCESS) return result;
  return RegOpenKeyExW(m_rootKey, Text(section), 0, access, key);
}

void ProfileStore::CloseRegistryKey() {
  CloseSectionKeys();
  if (m_rootKey) RegCloseKey(m_rootKey);
  m_rootKey = nullptr;
}

void ProfileStore::CloseSectionKeys() {
  for (const auto& [section, key] : m_sectionKeys) RegCloseKey(key);
  m_sectionKeys.clear();
}

// --- INI file ---

bool ProfileStore::LoadIni(LPCWSTR path, SectionMap* sections) {
  if (!FileExists(path)) return false;
  std::string bytes;
  {
    // Others may read at the same time, but no writer may change the file
    // while it is read.
    FileHandle file(OpenWithRetry(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    if (!file.IsValid() || !ReadWholeFile(file.Get(), &bytes)) return false;
  }
  SectionMap fresh;
  ParseIniText(IniFileText(bytes), &fresh);
  sections->swap(fresh);
  return true;
}

std::string ProfileStore::IniFileBytes(const SectionMap& sections) { return BuildIniFile(sections); }

void ProfileStore::RefreshIni() {
  std::lock_guard lock(m_mutex);
  if (m_loadFailed) return;
  const ULONGLONG now = GetTickCount64();
  if (!m_loaded || (!m_dirty && now - m_lastRefreshTick >= kRefreshQuietMs)) {
    if (FileExists(m_iniPath)) {
      SectionMap fresh;
      if (LoadIni(m_iniPath, &fresh)) {
        m_sections.swap(fresh);
        m_loaded = true;
      } else if (!m_loaded) {
        m_loadFailed = true;
      }
    } else {
      m_loaded = true;
    }
  }
  m_lastRefreshTick = GetTickCount64();
}

bool ProfileStore::WriteIniFile() const {
  const std::string bytes = BuildIniFile(m_sections);
  // The live file is held against readers and writers (of this and of other
  // instances) for the whole write, as an exclusive open would; it shares only
  // the right to delete, so that the new text, prepared in a file of its own
  // beside it, can replace it in one step while it is still held. A crash at
  // any moment leaves either the old profile or the new one.
  FileHandle live(OpenWithRetry(m_iniPath, GENERIC_WRITE, FILE_SHARE_DELETE, OPEN_ALWAYS));
  if (!live.IsValid()) return false;

  // One name for every writer: only the holder of the live file gets here, and
  // a file left by a crash is simply reused.
  const CString temp = m_iniPath + L".tmp";
  FileHandle file(OpenWithRetry(temp, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, CREATE_ALWAYS));
  if (!file.IsValid()) return false;
  bool written = WriteWholeFile(file.Get(), bytes) && FlushFileBuffers(file.Get());
  for (int attempt = 1; written; ++attempt) {
    if (MoveFileExW(temp, m_iniPath, MOVEFILE_REPLACE_EXISTING)) return true;
    if (GetLastError() != ERROR_SHARING_VIOLATION || attempt == kOpenAttempts) break;
    Sleep(kRetryDelayMs);
  }
  file.Close();
  DeleteFileW(temp);
  return false;
}

bool ProfileStore::FlushLocked(bool force) {
  if (m_useRegistry) {
    // The registry writes as it goes; a flush ends the run of writes.
    CloseSectionKeys();
    return true;
  }
  if (!force && !m_dirty) return true;
  // A file the store could not read is never overwritten.
  if (m_loadFailed) return false;
  if (!WriteIniFile()) return false;
  m_dirty = false;
  return true;
}

bool ProfileStore::Flush(bool force) {
  std::lock_guard lock(m_mutex);
  return FlushLocked(force);
}

bool ProfileStore::ReadIniText(LPCWSTR section, LPCWSTR name, CString* text) {
  RefreshIni();
  const auto found = m_sections.find(Text(section));
  if (found == m_sections.end()) return false;
  const auto value = found->second.find(Text(name));
  if (value == found->second.end()) return false;
  *text = value->second;
  return true;
}

bool ProfileStore::WriteIniText(LPCWSTR section, LPCWSTR name, const CString& text) {
  RefreshIni();
  ValueMap& values = m_sections[Text(section)];
  const auto [entry, created] = values.try_emplace(Text(name));
  // A new value is a change even when its text is empty.
  if (created || View(entry->second) != View(text)) {
    entry->second = text;
    m_dirty = true;
  }
  return true;
}

// --- Reads ---

// The key of a section, kept open for later reads and writes; with `create`
// the section is made when missing.
LONG ProfileStore::SectionKey(LPCWSTR section, bool create, HKEY* key) {
  if (const auto found = m_sectionKeys.find(Text(section)); found != m_sectionKeys.end()) {
    *key = found->second;
    return ERROR_SUCCESS;
  }
  LONG result = OpenRegistryKey();
  if (result != ERROR_SUCCESS) return result;
  // Settings use a few dozen sections; the history store one per file.
  if (m_sectionKeys.size() >= 64) CloseSectionKeys();
  result = create ? RegCreateKeyExW(m_rootKey, Text(section), 0, nullptr, REG_OPTION_NON_VOLATILE, kRootAccess,
                                    nullptr, key, nullptr)
                  : RegOpenKeyExW(m_rootKey, Text(section), 0, kRootAccess, key);
  if (result == ERROR_SUCCESS) m_sectionKeys.emplace(Text(section), *key);
  return result;
}

void ProfileStore::DropSectionKey(LPCWSTR section) {
  const auto found = m_sectionKeys.find(Text(section));
  if (found == m_sectionKeys.end()) return;
  RegCloseKey(found->second);
  m_sectionKeys.erase(found);
}

// A kept key whose section was deleted since (by this instance or another)
// answers ERROR_KEY_DELETED; the section is then looked up, or made, again.
LONG ProfileStore::QueryRegistryValue(LPCWSTR section, LPCWSTR name, DWORD* type, std::vector<BYTE>* data) {
  LONG result = ERROR_KEY_DELETED;
  for (int attempt = 0; attempt < 2 && result == ERROR_KEY_DELETED; ++attempt) {
    HKEY key = nullptr;
    if ((result = SectionKey(section, false, &key)) != ERROR_SUCCESS) return result;
    data->resize(64);
    for (;;) {
      DWORD size = static_cast<DWORD>(data->size());
      result = RegQueryValueExW(key, Text(name), nullptr, type, data->data(), &size);
      // The value may grow between two reads; the answer is the size now.
      if (result == ERROR_MORE_DATA) {
        data->resize(size);
        continue;
      }
      if (result == ERROR_SUCCESS) data->resize(size);
      break;
    }
    if (result == ERROR_KEY_DELETED) DropSectionKey(section);
  }
  return result;
}

bool ProfileStore::GetInt(LPCWSTR section, LPCWSTR name, int* value) {
  std::lock_guard lock(m_mutex);
  if (!value) return false;
  if (m_useRegistry) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (QueryRegistryValue(section, name, &type, &data) != ERROR_SUCCESS || type != REG_DWORD ||
        data.size() != sizeof(DWORD)) {
      return false;
    }
    DWORD number = 0;
    std::memcpy(&number, data.data(), sizeof(number));
    *value = static_cast<int>(number);
    return true;
  }
  CString text;
  return ReadIniText(section, name, &text) && TextToInt(text, value);
}

bool ProfileStore::GetString(LPCWSTR section, LPCWSTR name, CString* value) {
  std::lock_guard lock(m_mutex);
  if (!value) return false;
  if (!m_useRegistry) return ReadIniText(section, name, value);
  DWORD type = 0;
  std::vector<BYTE> data;
  if (QueryRegistryValue(section, name, &type, &data) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  if (data.empty()) {
    value->Empty();
    return true;
  }
  // Whole characters, the last one the terminator.
  const size_t chars = data.size() / sizeof(WCHAR);
  if (data.size() % sizeof(WCHAR) != 0) return false;
  std::wstring buffer(chars, L'\0');
  std::memcpy(buffer.data(), data.data(), data.size());
  if (buffer.back() != L'\0') return false;
  *value = CString(buffer.data(), static_cast<int>(chars - 1));
  return true;
}

bool ProfileStore::GetBinary(LPCWSTR section, LPCWSTR name, BYTE** data, UINT* bytes) {
  std::lock_guard lock(m_mutex);
  if (!data || !bytes) return false;
  *data = nullptr;
  *bytes = 0;
  if (!m_useRegistry) {
    CString text;
    ReadIniText(section, name, &text);
    return DecodeBinarySettingText(text, data, bytes);
  }
  DWORD type = 0;
  std::vector<BYTE> value;
  if (QueryRegistryValue(section, name, &type, &value) != ERROR_SUCCESS || type != REG_BINARY || value.empty())
    return false;
  std::unique_ptr<BYTE[]> buffer(new BYTE[value.size()]);
  std::memcpy(buffer.get(), value.data(), value.size());
  *data = buffer.release();
  *bytes = static_cast<UINT>(value.size());
  return true;
}

bool ProfileStore::ValueExists(LPCWSTR section, LPCWSTR name) {
  std::lock_guard lock(m_mutex);
  if (!m_useRegistry) {
    CString ignored;
    return ReadIniText(section, name, &ignored);
  }
  DWORD type = 0;
  std::vector<BYTE> data;
  return QueryRegistryValue(section, name, &type, &data) == ERROR_SUCCESS;
}

// --- Writes ---

// Sets a value, creating its section when needed.
LONG ProfileStore::SetRegistryValue(LPCWSTR section, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  LONG result = ERROR_KEY_DELETED;
  for (int attempt = 0; attempt < 2 && result == ERROR_KEY_DELETED; ++attempt) {
    HKEY key = nullptr;
    if ((result = SectionKey(section, true, &key)) != ERROR_SUCCESS) return result;
    result = RegSetValueExW(key, Text(name), 0, type, data, size);
    if (result == ERROR_KEY_DELETED) DropSectionKey(section);
  }
  return result;
}

bool ProfileStore::WriteInt(LPCWSTR section, LPCWSTR name, int value) {
  std::lock_guard lock(m_mutex);
  if (!m_useRegistry) {
    CString text;
    text.Format(L"%d", value);
    return WriteIniText(section, name, text);
  }
  const DWORD data = static_cast<DWORD>(value);
  return SetRegistryValue(section, name, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof(data)) == ERROR_SUCCESS;
}

bool ProfileStore::WriteString(LPCWSTR section, LPCWSTR name, LPCWSTR value) {
  std::lock_guard lock(m_mutex);
  if (!value) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  if (!m_useRegistry) return WriteIniText(section, name, value);
  const size_t length = std::wstring_view(value).size();
  return SetRegistryValue(section, name, REG_SZ, reinterpret_cast<const BYTE*>(value),
                          static_cast<DWORD>((length + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

bool ProfileStore::WriteBinary(LPCWSTR section, LPCWSTR name, const BYTE* data, UINT bytes) {
  std::lock_guard lock(m_mutex);
  if (!data && bytes != 0) return false;
  if (!m_useRegistry) {
    if (bytes == 0) return false;
    return WriteIniText(section, name, EncodeBinarySettingText(data, bytes));
  }
  return SetRegistryValue(section, name, REG_BINARY, data, bytes) == ERROR_SUCCESS;
}

// --- Listings ---

namespace {

enum class RegList { Values, SubKeys };

void ListRegistryNames(HKEY key, RegList what, std::vector<CString>* names) {
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return;
  }
  const DWORD count = what == RegList::Values ? values : subKeys;
  const DWORD longest = what == RegList::Values ? maxValueName : maxSubKey;
  std::wstring buffer(static_cast<size_t>(longest) + 1, L'\0');
  for (DWORD index = 0; index < count; ++index) {
    DWORD length = longest + 1;
    const LONG result =
        what == RegList::Values
            ? RegEnumValueW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr)
            : RegEnumKeyExW(key, index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_SUCCESS) names->emplace_back(buffer.data(), static_cast<int>(length));
  }
}

}  // namespace

void ProfileStore::EnumValues(LPCWSTR section, std::vector<CString>* names) {
  std::lock_guard lock(m_mutex);
  if (!names) return;
  names->clear();
  if (!m_useRegistry) {
    RefreshIni();
    const auto found = m_sections.find(Text(section));
    if (found == m_sections.end()) return;
    for (const auto& [name, value] : found->second) names->push_back(name);
    return;
  }
  RegKey key;
  if (OpenSectionKey(section, KEY_READ, key.Out()) != ERROR_SUCCESS) return;
  ListRegistryNames(key.Get(), RegList::Values, names);
}

void ProfileStore::EnumSubsections(LPCWSTR section, std::vector<CString>* names) {
  std::lock_guard lock(m_mutex);
  if (!names) return;
  names->clear();
  if (!m_useRegistry) {
    RefreshIni();
    CString prefix = Text(section);
    prefix += L'\\';
    for (const auto& [name, values] : m_sections) {
      if (!StartsWithNoCase(name, prefix)) continue;
      const CString rest = name.Mid(prefix.GetLength());
      if (!rest.IsEmpty() && rest.Find(L'\\') < 0) names->push_back(rest);
    }
    return;
  }
  RegKey key;
  if (OpenSectionKey(section, KEY_READ, key.Out()) != ERROR_SUCCESS) return;
  ListRegistryNames(key.Get(), RegList::SubKeys, names);
}

void ProfileStore::ListSections(std::vector<CString>* names) {
  std::lock_guard lock(m_mutex);
  if (!names) return;
  names->clear();
  if (!m_useRegistry) {
    RefreshIni();
    for (const auto& [name, values] : m_sections) {
      const int separator = name.Find(L'\\');
      const CString top = separator < 0 ? name : name.Left(separator);
      if (top.IsEmpty() || (!names->empty() && ProfileNamesEqual(names->back(), top))) continue;
      names->push_back(top);
    }
    return;
  }
  if (OpenRegistryKey() != ERROR_SUCCESS) return;
  ListRegistryNames(m_rootKey, RegList::SubKeys, names);
}

// --- Deletions ---

bool ProfileStore::DeleteValue(LPCWSTR section, LPCWSTR name) {
  std::lock_guard lock(m_mutex);
  if (!m_useRegistry) {
    RefreshIni();
    const auto found = m_sections.find(Text(section));
    if (found == m_sections.end() || found->second.erase(Text(name)) == 0) return false;
    m_dirty = true;
    return true;
  }
  RegKey key;
  if (OpenSectionKey(section, KEY_WRITE, key.Out()) != ERROR_SUCCESS) return false;
  return RegDeleteValueW(key.Get(), Text(name)) == ERROR_SUCCESS;
}

bool ProfileStore::DeleteSection(LPCWSTR section) {
  std::lock_guard lock(m_mutex);
  // An empty name would address the whole profile.
  if (!section || !*section) return false;
  if (!m_useRegistry) {
    RefreshIni();
    bool removed = false;
    for (auto it = m_sections.begin(); it != m_sections.end();) {
      if (SectionIsWithin(it->first, section)) {
        it = m_sections.erase(it);
        removed = true;
      } else {
        ++it;
      }
    }
    if (removed) m_dirty = true;
    return removed;
  }
  if (OpenRegistryKey() != ERROR_SUCCESS) return false;
  CloseSectionKeys();
  return RegDeleteTreeW(m_rootKey, section) == ERROR_SUCCESS;
}

void ProfileStore::Clear() {
  std::lock_guard lock(m_mutex);
  if (m_useRegistry) {
    CloseSectionKeys();
    if (OpenRegistryKey() == ERROR_SUCCESS) RegDeleteTreeW(m_rootKey, nullptr);
    return;
  }
  // A file the store could not read is left alone, as it is by every flush.
  if (!m_loadFailed && FileExists(m_iniPath)) {
    FileHandle file(OpenWithRetry(m_iniPath, GENERIC_WRITE, 0, OPEN_EXISTING));
    if (file.IsValid()) {
      LARGE_INTEGER start{};
      if (SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN)) SetEndOfFile(file.Get());
    }
  }
  m_sections.clear();
  m_dirty = false;
}

// --- Copies and moves ---

void ProfileStore::ReadRegistryTree(LPCWSTR section, SectionMap* tree) {
  if (OpenRegistryKey() != ERROR_SUCCESS) return;
  std::vector<CString> pending{CString(Text(section))};
  while (!pending.empty()) {
    const CString path = pending.back();
    pending.pop_back();
    RegKey key;
    if (OpenSectionKey(path, KEY_READ, key.Out()) != ERROR_SUCCESS) continue;
    std::vector<CString> names;
    ListRegistryNames(key.Get(), RegList::Values, &names);
    ValueMap values;
    for (const CString& name : names) {
      CString text;
      int number = 0;
      if (GetString(path, name, &text)) {
        values[name] = text;
      } else if (GetInt(path, name, &number)) {
        values[name].Format(L"%d", number);
      }
    }
    if (!values.empty()) (*tree)[path] = std::move(values);
    std::vector<CString> children;
    ListRegistryNames(key.Get(), RegList::SubKeys, &children);
    for (const CString& child : children) pending.push_back(path + L"\\" + child);
  }
}

void ProfileStore::ReadSectionTree(LPCWSTR section, SectionMap* tree) {
  std::lock_guard lock(m_mutex);
  if (!tree) return;
  if (m_useRegistry) {
    ReadRegistryTree(section, tree);
    return;
  }
  RefreshIni();
  for (const auto& [name, values] : m_sections) {
    if (SectionIsWithin(name, Text(section))) (*tree)[name] = values;
  }
}

void ProfileStore::WriteSectionTree(const SectionMap& tree) {
  std::lock_guard lock(m_mutex);
  for (const auto& [section, values] : tree) {
    for (const auto& [name, value] : values) {
      int number = 0;
      if (m_useRegistry && IsWholeInt32(value, &number)) {
        WriteInt(section, name, number);
      } else {
        WriteString(section, name, value);
      }
    }
  }
}

void ProfileStore::MoveMediaHistoryTo(ProfileStore& destination) {
  std::lock_guard lock(m_mutex);
  if (m_useRegistry || &destination == this) return;
  RefreshIni();
  bool moved = false;
  for (auto it = m_sections.begin(); it != m_sections.end();) {
    if (!SectionIsWithin(it->first, kMediaHistory)) {
      ++it;
      continue;
    }
    for (const auto& [name, value] : it->second) destination.WriteString(it->first, name, value);
    it = m_sections.erase(it);
    moved = true;
  }
  if (moved) m_dirty = true;
}

bool ProfileStore::ChangeLocation(bool toIni, bool keepRegistryCopy) {
  std::lock_guard lock(m_mutex);
  if (toIni) {
    if (!m_useRegistry && !m_iniPath.IsEmpty()) return true;
    if (CurrentEdition().registryOnly) return false;
    const CString path = IniFilePath();
    if (path.IsEmpty()) return false;
    const bool existed = FileExists(path);
    if (!existed) {
      FileHandle created(CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!created.IsValid()) return false;
    }
    const bool wasRegistry = m_useRegistry;
    const CString previousPath = m_iniPath;
    m_useRegistry = false;
    m_iniPath = path;
    m_loadFailed = false;
    // The registry copy goes only once the file holds the settings: a switch
    // that fails half-way must not lose them.
    if (!FlushLocked(true)) {
      m_useRegistry = wasRegistry;
      m_iniPath = previousPath;
      // A file left behind would put the next start in INI mode.
      if (!existed) DeleteFileW(path);
      return false;
    }
    m_loaded = true;
    m_lastRefreshTick = GetTickCount64();
    if (wasRegistry && OpenRegistryKey() == ERROR_SUCCESS && !keepRegistryCopy) RegDeleteTreeW(m_rootKey, nullptr);
    CloseRegistryKey();
    return true;
  }

  if (m_useRegistry) return true;
  RefreshIni();
  // The key is opened before the file goes, so that a registry that cannot be
  // used leaves the settings in their file.
  if (OpenRegistryKey() != ERROR_SUCCESS) return false;
  if (FileExists(m_iniPath) && !DeleteFileW(m_iniPath)) {
    CloseRegistryKey();
    return false;
  }
  m_useRegistry = true;
  m_iniPath.Empty();
  m_dirty = false;
  return true;
}
