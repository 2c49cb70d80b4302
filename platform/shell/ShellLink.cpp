// CLSID_ShellLink: shell link files read through IPersistFile::Load and
// answered through IShellLinkW (GetPath and Resolve; the other methods and
// saving are not provided). A symbolic link of the file system loads as a
// link whose target is the link's destination.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/comclasses.h"
#include "platform/fs/pathmap.h"
#include "platform/process/processenv.h"
#include "platform/shell/ShellLinkFile.h"
#include "platform/shell/shobjidl.h"

namespace qmv::platform {
namespace {

// A shell link file is a few hundred bytes; anything far larger is not one.
constexpr DWORD kMaxLinkFileBytes = 1 << 20;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The folder part of a path, without its last separator; empty for a bare name.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

bool ReadLinkFile(const wchar_t* path, std::vector<std::uint8_t>& bytes, DWORD& error) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return false;
  }
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart <= kMaxLinkFileBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    ok = bytes.empty() ||
         (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) && got == bytes.size());
  }
  CloseHandle(file);
  error = ok ? ERROR_SUCCESS : ERROR_BAD_FORMAT;
  return ok;
}

// The destination of a symbolic link as a Windows path (followed to its end
// when it exists); false when the path is not a symbolic link.
bool SymbolicLinkTarget(const wchar_t* path, std::wstring& target) {
  std::string posix;
  struct stat st {};
  if (!WindowsPathToPosix(path, posix) || lstat(posix.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (char* real = realpath(posix.c_str(), nullptr)) {
    target = PosixPathToWindows(real);
    std::free(real);
    return true;
  }
  // A link to nothing: its text, taken from the link's folder.
  std::vector<char> text(PATH_MAX + 1);
  const ssize_t length = readlink(posix.c_str(), text.data(), text.size() - 1);
  if (length <= 0) return false;
  std::filesystem::path destination(std::string(text.data(), static_cast<std::size_t>(length)));
  if (destination.is_relative()) destination = std::filesystem::path(posix).parent_path() / destination;
  target = PosixPathToWindows(destination.lexically_normal().string());
  return true;
}

std::wstring ExpandEnvironment(const std::wstring& text) {
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::wstring out(needed, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), out.data(), needed);
  if (written == 0 || written > needed) return text;
  out.resize(written - 1);
  return out;
}

class ShellLink final : public IShellLinkW, public IPersistFile {
 public:
  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IShellLinkW)) {
      *ppv = static_cast<IShellLinkW*>(this);
    } else if (riid == __uuidof(IPersistFile) || riid == __uuidof(IPersist)) {
      *ppv = static_cast<IPersistFile*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // IPersist / IPersistFile
  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_ShellLink;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(LPCOLESTR pszFileName, DWORD) override {
    if (!pszFileName || !*pszFileName) return E_INVALIDARG;
    ShellLinkFile link;
    std::wstring symbolicTarget;
    std::vector<std::uint8_t> bytes;
    DWORD error = ERROR_SUCCESS;
    const bool read = ReadLinkFile(pszFileName, bytes, error);
    if (!(read && ParseShellLinkFile(bytes.data(), bytes.size(), link)) &&
        !SymbolicLinkTarget(pszFileName, symbolicTarget))
      return read || error == ERROR_BAD_FORMAT ? E_FAIL : HRESULT_FROM_WIN32(error);
    m_link = std::move(link);
    m_symbolicTarget = std::move(symbolicTarget);
    m_file = pszFileName;
    m_resolved.clear();
    m_loaded = true;
    return S_OK;
  }
  STDMETHODIMP Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

  // IShellLinkW
  STDMETHODIMP GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) override {
    if (!pszFile || cch <= 0) return E_INVALIDARG;
    pszFile[0] = L'\0';
    if (pfd) *pfd = WIN32_FIND_DATAW{};
    const std::wstring path = m_resolved.empty() ? Target(fFlags) : m_resolved;
    if (path.empty()) return S_FALSE;
    // A cut path would name another file: too small a buffer gets nothing.
    if (path.size() >= static_cast<std::size_t>(cch)) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    path.copy(pszFile, path.size());
    pszFile[path.size()] = L'\0';
    if (pfd) {
      pfd->dwFileAttributes = m_link.fileAttributes;
      const std::size_t cut = path.find_last_of(L"\\/");
      const std::wstring name = path.substr(cut == std::wstring::npos ? 0 : cut + 1).substr(0, MAX_PATH - 1);
      name.copy(pfd->cFileName, name.size());
    }
    return S_OK;
  }
  STDMETHODIMP Resolve(HWND, DWORD) override {
    if (!m_loaded) return E_FAIL;
    const std::wstring target = Target(0);
    // A link to something other than a file has nothing to find.
    if (target.empty() || Exists(target)) return S_OK;
    // A link moved together with its target finds it by its relative path.
    const std::wstring relative = Relative();
    if (!relative.empty() && Exists(relative)) {
      m_resolved = relative;
      return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  STDMETHODIMP GetIDList(PIDLIST_ABSOLUTE*) override { return E_NOTIMPL; }
  STDMETHODIMP SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
  STDMETHODIMP GetDescription(LPWSTR, int) override { return E_NOTIMPL; }
  STDMETHODIMP SetDescription(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP GetWorkingDirectory(LPWSTR, int) override { return E_NOTIMPL; }
  STDMETHODIMP SetWorkingDirectory(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP GetArguments(LPWSTR, int) override { return E_NOTIMPL; }
  STDMETHODIMP SetArguments(LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP GetHotkey(WORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetHotkey(WORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetShowCmd(int*) override { return E_NOTIMPL; }
  STDMETHODIMP SetShowCmd(int) override { return E_NOTIMPL; }
  STDMETHODIMP GetIconLocation(LPWSTR, int, int*) override { return E_NOTIMPL; }
  STDMETHODIMP SetIconLocation(LPCWSTR, int) override { return E_NOTIMPL; }
  STDMETHODIMP SetRelativePath(LPCWSTR, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetPath(LPCWSTR) override { return E_NOTIMPL; }

 private:
  ~ShellLink() = default;

  // The target as the link names it: its local or network path, else its
  // environment-variable form, else its path relative to the link file.
  std::wstring Target(DWORD flags) const {
    if (!m_symbolicTarget.empty()) return m_symbolicTarget;
    const bool network = !m_link.networkPath.empty() && ((flags & SLGP_UNCPRIORITY) || m_link.localPath.empty());
    if (network) return m_link.networkPath;
    if (!m_link.localPath.empty()) return m_link.localPath;
    if (!m_link.environmentTarget.empty())
      return (flags & SLGP_RAWPATH) ? m_link.environmentTarget : ExpandEnvironment(m_link.environmentTarget);
    return Relative();
  }

  // The relative path taken from the link file's folder, made absolute.
  std::wstring Relative() const {
    if (m_link.relativePath.empty()) return std::wstring();
    const std::wstring folder = FolderOf(m_file);
    const std::wstring joined = folder.empty() ? m_link.relativePath : folder + L'\\' + m_link.relativePath;
    std::wstring full;
    return GetFullWindowsPath(joined, full) ? full : joined;
  }

  std::atomic<ULONG> m_refs{1};
  bool m_loaded = false;
  std::wstring m_file;
  ShellLinkFile m_link;
  std::wstring m_symbolicTarget;
  std::wstring m_resolved;
};

[[maybe_unused]] const bool g_registered = [] {
  RegisterBuiltinClass(CLSID_ShellLink, [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* link = new (std::nothrow) ShellLink();
    if (!link) return E_OUTOFMEMORY;
    const HRESULT hr = link->QueryInterface(riid, ppv);
    link->Release();
    return hr;
  });
  return true;
}();

}  // namespace
}  // namespace qmv::platform
