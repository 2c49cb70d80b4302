#include "platform/user/Desktop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/utf.h"

namespace qmv::platform::user {
namespace {

std::string MakeFolder() {
  std::string folder;
  if (const char* own = std::getenv("QMV_DESKTOP_DIR"); own && *own) {
    folder = own;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    folder = std::string(runtime) + "/qmv-desktop";
  } else {
    folder = "/tmp/qmv-desktop-" + std::to_string(getuid());
  }
  mkdir(folder.c_str(), 0700);
  mkdir((folder + "/windows").c_str(), 0700);
  mkdir((folder + "/peers").c_str(), 0700);
  return folder;
}

// A file held under an exclusive lock for the life of the object.
class LockedFile {
 public:
  explicit LockedFile(const std::string& path) {
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  ~LockedFile() {
    if (m_fd >= 0) close(m_fd);  // closing drops the lock
  }
  int fd() const { return m_fd; }
  std::string ReadAll() const {
    std::string text;
    lseek(m_fd, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  bool Append(const std::string& text) const {
    lseek(m_fd, 0, SEEK_END);
    return write(m_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 private:
  int m_fd = -1;
};

std::wstring Fold(const std::wstring& name) {
  std::wstring folded = name;
  for (auto& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return folded;
}

struct AtomCache {
  std::mutex lock;
  std::unordered_map<std::wstring, UINT> byName;  // folded
  std::vector<std::wstring> names;                // as first registered, by index
};

AtomCache& Atoms() {
  static auto* cache = new AtomCache;
  return *cache;
}

// Re-reads the table (file lock held) into the cache (cache lock held).
void LoadAtoms(AtomCache& cache, const LockedFile& file) {
  std::string text = file.ReadAll();
  cache.names.clear();
  cache.byName.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written by a crashed writer
    std::wstring name = Utf8ToWide(text.substr(start, end - start));
    auto number = static_cast<UINT>(0xC000 + cache.names.size());
    cache.byName.emplace(Fold(name), number);
    cache.names.push_back(std::move(name));
    start = end + 1;
  }
}

}  // namespace

const std::string& DesktopFolder() {
  static const std::string* folder = new std::string(MakeFolder());
  return *folder;
}

DWORD NextHandleBlock() {
  LockedFile file(DesktopFolder() + "/handle-blocks");
  DWORD block = 0;
  if (file.fd() >= 0) {
    std::string text = file.ReadAll();
    block = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
  }
  // Block 1 holds the desktop window's handle; blocks wrap after 32767 processes.
  if (block < 2 || block > 0x7FFF) block = 2;
  if (file.fd() >= 0) {
    std::string next = std::to_string(block + 1 > 0x7FFF ? 2 : block + 1);
    if (ftruncate(file.fd(), 0) == 0) file.Append(next);
  } else {
    // No shared folder: still unique within the process.
    static DWORD local = 2;
    block = local++;
  }
  return block;
}

UINT SharedAtom(const std::wstring& name) {
  auto& cache = Atoms();
  std::lock_guard guard(cache.lock);
  const std::wstring folded = Fold(name);
  if (auto it = cache.byName.find(folded); it != cache.byName.end()) return it->second;
  LockedFile file(DesktopFolder() + "/atoms");
  if (file.fd() < 0) return 0;
  LoadAtoms(cache, file);
  if (auto it = cache.byName.find(folded); it != cache.byName.end()) return it->second;
  if (cache.names.size() >= 0x4000) return 0;
  if (!file.Append(WideToUtf8(name) + "\n")) return 0;
  auto number = static_cast<UINT>(0xC000 + cache.names.size());
  cache.byName.emplace(folded, number);
  cache.names.push_back(name);
  return number;
}

std::wstring SharedAtomName(UINT atom) {
  if (atom < 0xC000 || atom > 0xFFFF) return {};
  auto& cache = Atoms();
  std::lock_guard guard(cache.lock);
  size_t index = atom - 0xC000;
  if (index >= cache.names.size()) {
    LockedFile file(DesktopFolder() + "/atoms");
    if (file.fd() < 0) return {};
    LoadAtoms(cache, file);
  }
  return index < cache.names.size() ? cache.names[index] : std::wstring();
}

}  // namespace qmv::platform::user
