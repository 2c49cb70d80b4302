#include "platform/d3dcompiler/DiskCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/base/privatefolder.h"
#include "platform/d3dcompiler/PutWord.h"
#include "platform/d3dcompiler/ShaderBinary.h"

namespace qmv::platform::shader {
namespace {

using qmv::platform::IsPrivateFolder;
using qmv::platform::MakePrivateFolder;
using qmv::platform::OpenPrivateFile;

// An entry file: "QHC1", the key (length, bytes), the encoded answer
// (length, bytes), then the FNV-1a checksum of everything before it.
// Integers little-endian. Nothing may follow.
constexpr std::uint32_t kEntryMagic = 0x31434851;  // "QHC1"
// Raised whenever the worker's answers change meaning.
constexpr char kAnswerFormat[] = "qmv-hlsl-1";
constexpr const char* kEntrySuffix = ".qsc";
// A presenter compiles a handful of shaders and a user's files a few more;
// past this many entries the ones used longest ago go.
constexpr std::size_t kMaxEntries = 256;
constexpr std::size_t kMaxEntryBytes = 32u << 20;

std::uint64_t Fnv1a(const std::string& bytes) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

void PutQuad(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

bool TakeWord(const std::string& bytes, std::size_t* at, std::uint32_t* value) {
  if (bytes.size() - *at < 4) return false;
  *value = 0;
  for (int i = 0; i < 4; ++i)
    *value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[*at + i])) << (8 * i);
  *at += 4;
  return true;
}

bool TakeField(const std::string& bytes, std::size_t* at, std::string* field) {
  std::uint32_t length = 0;
  if (!TakeWord(bytes, at, &length) || length > bytes.size() - *at) return false;
  field->assign(bytes, *at, length);
  *at += length;
  return true;
}

// A folder of ours that nobody else may enter or write: made when missing,
// narrowed when ours and too open, refused when it is someone else's or a
// link.
bool PrivateFolder(const std::string& path) {
  if (MakePrivateFolder(path)) return true;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  return ::chmod(path.c_str(), 0700) == 0 && IsPrivateFolder(path);
}

bool ReadEntryFile(const std::string& path, std::string* bytes) {
  const int fd = OpenPrivateFile(path, O_RDONLY);
  if (fd < 0) return false;
  struct stat info {};
  // Only a file nobody else could have written.
  bool ok = ::fstat(fd, &info) == 0 && (info.st_mode & 022) == 0 &&
            static_cast<std::uint64_t>(info.st_size) <= kMaxEntryBytes;
  if (ok) {
    bytes->resize(static_cast<std::size_t>(info.st_size));
    std::size_t at = 0;
    while (ok && at < bytes->size()) {
      const ssize_t got = ::read(fd, bytes->data() + at, bytes->size() - at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0)
        ok = false;
      else
        at += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  return ok;
}

bool WriteAll(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    at += static_cast<std::size_t>(put);
  }
  return true;
}

// Drops the entries used longest ago while there are more than kMaxEntries.
void Prune(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::pair<std::int64_t, std::string>> entries;
  const std::string suffix = kEntrySuffix;
  while (const dirent* found = ::readdir(dir)) {
    const std::string name = found->d_name;
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    entries.emplace_back(static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, name);
  }
  ::closedir(dir);
  if (entries.size() <= kMaxEntries) return;
  std::sort(entries.begin(), entries.end());
  for (std::size_t i = 0; i + kMaxEntries < entries.size(); ++i) ::unlink((folder + "/" + entries[i].second).c_str());
}

}  // namespace

std::string CompilerIdentity(const std::string& workerPath) {
  struct stat info {};
  if (::stat(workerPath.c_str(), &info) != 0) return std::string();
  char text[160];
  std::snprintf(text, sizeof text, "%s %llu %llu %lld %lld.%09ld", kAnswerFormat,
                static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino),
                static_cast<long long>(info.st_size), static_cast<long long>(info.st_mtim.tv_sec),
                static_cast<long>(info.st_mtim.tv_nsec));
  return workerPath + '\0' + text;
}

std::string ShaderDiskCacheFolder() {
  std::string base;
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
    base = std::string(home) + "/.cache";
  } else {
    return std::string();
  }
  return base + "/qmv/shaders";
}

std::string ShaderDiskCacheFile(const std::string& key) {
  const std::string folder = ShaderDiskCacheFolder();
  if (folder.empty()) return folder;
  char name[32];
  std::snprintf(name, sizeof name, "/%016llx%s", static_cast<unsigned long long>(Fnv1a(key)), kEntrySuffix);
  return folder + name;
}

std::string EncodeCacheEntry(const std::string& key, const WorkerResponse& response) {
  std::string bytes;
  PutWord(bytes, kEntryMagic);
  PutWord(bytes, static_cast<std::uint32_t>(key.size()));
  bytes += key;
  const std::string answer = EncodeResponse(response);
  PutWord(bytes, static_cast<std::uint32_t>(answer.size()));
  bytes += answer;
  PutQuad(bytes, Fnv1a(bytes));
  return bytes;
}

bool DecodeCacheEntry(const std::string& bytes, std::string* key, WorkerResponse* response) {
  std::size_t at = 0;
  std::uint32_t magic = 0;
  std::string answer;
  if (!TakeWord(bytes, &at, &magic) || magic != kEntryMagic || !TakeField(bytes, &at, key) ||
      !TakeField(bytes, &at, &answer) || bytes.size() - at != 8)
    return false;
  std::uint64_t checksum = 0;
  for (int i = 0; i < 8; ++i)
    checksum |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  ShaderBinary binary;
  return checksum == Fnv1a(bytes.substr(0, at)) && DecodeResponse(answer, response) &&
         static_cast<std::int32_t>(response->hr) >= 0 &&
         ReadShaderBinary(response->payload.data(), response->payload.size(), &binary);
}

bool FindCompiledOnDisk(const std::string& key, WorkerResponse* response) {
  const std::string path = ShaderDiskCacheFile(key);
  std::string bytes, storedKey;
  if (path.empty() || !ReadEntryFile(path, &bytes)) return false;
  WorkerResponse found;
  if (!DecodeCacheEntry(bytes, &storedKey, &found)) {
    ::unlink(path.c_str());  // damaged or not ours: compiled again and written afresh
    return false;
  }
  if (storedKey != key) return false;  // another request of the same name; the next keep replaces it
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);  // used now: pruned last
  *response = std::move(found);
  return true;
}

void KeepCompiledOnDisk(const std::string& key, const WorkerResponse& response) {
  ShaderBinary binary;
  if (static_cast<std::int32_t>(response.hr) < 0 ||
      !ReadShaderBinary(response.payload.data(), response.payload.size(), &binary))
    return;
  const std::string folder = ShaderDiskCacheFolder();
  if (folder.empty()) return;
  // Each level is made private as it is made; the cache folder itself must be.
  const std::string qmv = folder.substr(0, folder.rfind('/'));
  const std::string base = qmv.substr(0, qmv.rfind('/'));
  if (::access(base.c_str(), F_OK) != 0 && ::mkdir(base.c_str(), 0700) != 0) return;
  if (::mkdir(qmv.c_str(), 0700) != 0 && errno != EEXIST) return;
  if (!PrivateFolder(folder)) return;

  const std::string bytes = EncodeCacheEntry(key, response);
  if (bytes.size() > kMaxEntryBytes) return;

  // Written aside and renamed over, so that another process reading the
  // entry meanwhile sees the old one or the new one, never half of one.
  std::string temporary = folder + "/.entry-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return;
  const bool written = WriteAll(fd, bytes);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), ShaderDiskCacheFile(key).c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  Prune(folder);
}

}  // namespace qmv::platform::shader
