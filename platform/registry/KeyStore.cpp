// The registry on disk.
//
// Layout
//   <root>/HKEY_CURRENT_USER, <root>/HKEY_LOCAL_MACHINE, <root>/HKEY_USERS are
//   the hives; every key is a folder, and its subkeys are the folders inside it.
//   A subkey's folder name is its name folded to upper case and escaped (see
//   EncodeKeyFileName), so one stat finds a key whatever case the caller uses,
//   and no key folder name starts with '.'. Each key folder holds:
//     .key          the key's record (below)
//     .log          the key's journal: value changes made since the record
//     .tmp-*        a record being written
//     .new-*        a subkey being created
//     .del-*        a subkey being deleted
//   Readers ignore the last three; a crash can leave them behind, and the next
//   process to lock the folder removes them.
//
// The record (.key), little-endian:
//   0  "QMVK"           magic
//   4  u32 1            format version
//   8  u64 id           random, fixed when the key is created
//   16 u64 generation   changes with every write of this file
//   24 u32 flags        1 = volatile
//   28 u32 0
//   32 u64 last write   FILETIME
//   40 16 bytes         boot id of a volatile key (zero otherwise)
//   56 text name, text class, u32 value count, then per value:
//        text name, u32 type, u32 byte count, bytes (exactly as the caller gave them)
//   end u32 FNV-1a of everything before it
//   where text = u32 count of characters, then each character as a u32.
//
// The journal (.log), little-endian:
//   0  "QMVJ", u32 1, u64 id, u64 generation of the record it follows,
//   24 u32 FNV-1a of the 24 bytes before it, u32 0
//   32 entries: u32 entry size (all of it), u32 kind (1 = set, 2 = delete,
//        3 = a subkey was created or deleted),
//        u64 last write, text name, and for a set u32 type, u32 byte count,
//        bytes; then u32 FNV-1a of the entry's bytes before it.
//
// Rules
// - Setting or deleting one value appends an entry to the journal; every other
//   change writes a new record to a temporary file in the key's folder and
//   renames it over .key, then removes the journal the record now holds. A
//   reader, or a crashed process, therefore sees the old state or the new one,
//   never a part: an entry cut short by a crash fails its checksum and is
//   ignored, and cut away by the next writer. A journal whose head names
//   another generation than the record's is left from a rewrite that crashed
//   before removing it, and is ignored too. Appending instead of replacing
//   matters: a settings save writes hundreds of values, and on ext4 every
//   rename over an existing file starts writing the file out at once. The
//   journal is folded into a fresh record once it outgrows the record.
// - Like the Windows registry, changes reach the disk lazily: nothing is synced
//   per write, and RegFlushKey syncs a key when a caller needs it on the
//   platter. A key is created like a record: a folder .new-* holding its record
//   is renamed to its final name. A deleted key is first renamed to .del-* and
//   then removed.
// - Read-modify-write of a key happens under an exclusive flock on the key's
//   folder; creating or deleting a subkey holds the parent's lock (and the
//   child's, parent first). Two processes writing the same key therefore never
//   lose each other's changes.
// - Readers keep the parsed state and compare the (id, generation) pair at the
//   head of .key, and the inode and size of both files, on every call, so
//   another process's change is seen at its next call for the price of a small
//   read. Readers take no lock: one that finds the record replaced while it
//   read the journal reads both again. Creating or deleting a subkey bumps the
//   parent's generation, which keeps cached subkey lists honest.
// - <root>/.changes holds the registry's change count (a u64 at offset 0, the
//   file a page long), mapped shared by every process and moved on by every
//   holder of a key's lock before it changes anything. A writer that finds it
//   where its own last change of the key left it appends without looking at
//   the key's files (see ChangeCounter).
// - A volatile key carries the boot id; after a restart it counts as absent and
//   is removed when a key of the same name is created.
// - RegFlushKey syncs both files and the folders, which makes the renames
//   themselves durable.
#include "platform/registry/KeyStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/errors.h"
#include "platform/registry/KeyName.h"

static_assert(std::endian::native == std::endian::little, "the record is written in host order");

namespace qmv::platform::registry {

const RegValue* KeyRecord::FindValue(std::wstring_view valueName) const {
  for (const auto& v : values)
    if (NamesEqual(v.name, valueName)) return &v;
  return nullptr;
}

namespace {

constexpr char kRecordFile[] = ".key";
constexpr char kLogFile[] = ".log";
constexpr char kMagic[4] = {'Q', 'M', 'V', 'K'};
constexpr char kLogMagic[4] = {'Q', 'M', 'V', 'J'};
constexpr std::size_t kLogHeaderSize = 32;
constexpr std::uint32_t kLogSet = 1;
constexpr std::uint32_t kLogDelete = 2;
constexpr std::uint32_t kLogTouch = 3;  // a subkey came or went: only the generation moves
// A journal is folded into the record once it is larger than the record, or
// than this for small keys: readers then never parse much more than the
// record's own size, and the rewrite costs as much as the appends before it.
constexpr std::uint64_t kMinFoldSize = 16 * 1024;
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 56;
// A key's record, all its values together. Far above what any settings need,
// and low enough that a stray large file in the registry folder is refused by
// its size instead of read.
constexpr std::uint64_t kMaxRecordSize = 64ull << 20;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }
  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

 private:
  int m_fd;
};

// A key's file held open by the cache. While it is open its inode cannot be
// reused, so finding that inode at the file's path again proves the path
// still names this very file: records are only ever replaced by rename, and a
// journal only grows until it is removed. That spares reading the record's
// head on every call, and opening the journal for every append. A bounded
// number of files is held; keys beyond that take the slower checks.
constexpr int kMaxPinnedFiles = 192;
std::atomic<int> g_pinnedFiles{0};

// Closing the last descriptor of a file that was replaced or removed frees it
// there and then, which on a busy ext4 journal can take milliseconds; the
// caller whose change made the file old need not wait for that, so held files
// and folders are closed by a thread of their own. A held record still counts
// against the bound until it is closed. Only the process that started the
// thread uses it: a child made by fork (or clone, as death tests do) has no
// such thread and may have copied its mutex in any state, so it closes at
// once. (Never destroyed: the thread may be closing files as the process exits.)
struct Closer {
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::pair<int, bool>> pending;  // descriptor, and whether it was a held record or journal
  std::atomic<pid_t> owner{0};                // the process whose thread closes them; -1: none could start
};
Closer& TheCloser() {
  static Closer* closer = new Closer;
  return *closer;
}

void CloseHeld(const std::vector<std::pair<int, bool>>& files) {
  for (const auto& [fd, pinned] : files) {
    ::close(fd);
    if (pinned) g_pinnedFiles.fetch_sub(1);
  }
}

void CloseLater(int fd, bool pinned) {
  Closer& closer = TheCloser();
  const pid_t self = ::getpid();
  pid_t owner = 0;
  if (closer.owner.compare_exchange_strong(owner, self)) {
    try {
      std::thread([&closer] {
        std::unique_lock wait(closer.mutex);
        for (;;) {
          closer.wake.wait(wait, [&] { return !closer.pending.empty(); });
          const auto files = std::move(closer.pending);
          closer.pending.clear();
          wait.unlock();
          CloseHeld(files);
          wait.lock();
        }
      }).detach();
      owner = self;
    } catch (const std::system_error&) {
      closer.owner.store(-1);
      owner = -1;
      std::vector<std::pair<int, bool>> queued;
      {
        std::lock_guard lock(closer.mutex);
        queued.swap(closer.pending);
      }
      CloseHeld(queued);
    }
  }
  if (owner != self) {
    CloseHeld({{fd, pinned}});
    return;
  }
  std::lock_guard lock(closer.mutex);
  closer.pending.emplace_back(fd, pinned);
  closer.wake.notify_one();
}

struct PinnedFile {
  int fd;
  dev_t dev;
  ino_t inode;
  ~PinnedFile() { CloseLater(fd, true); }
};

// Takes over `fd` (a file whose identity `st` gives); null when too many
// files are held already, the file then being closed with `fd`.
std::shared_ptr<PinnedFile> Pin(Fd& fd, const struct stat& st) {
  if (!fd.valid() || g_pinnedFiles.fetch_add(1) >= kMaxPinnedFiles) {
    if (fd.valid()) g_pinnedFiles.fetch_sub(1);
    return nullptr;
  }
  return std::shared_ptr<PinnedFile>(new PinnedFile{fd.release(), st.st_dev, st.st_ino});
}

bool IsPinned(const std::shared_ptr<PinnedFile>& pin, const struct stat& st) {
  return pin && pin->inode == st.st_ino && pin->dev == st.st_dev;
}

LONG StatusFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

std::uint64_t RandomId() {
  std::uint64_t v = 0;
  if (getrandom(&v, sizeof v, 0) == static_cast<ssize_t>(sizeof v) && v != 0) return v;
  static std::mutex m;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(m);
  return engine() | 1;
}

std::string RandomSuffix() {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%d-%016llx", static_cast<int>(getpid()),
                static_cast<unsigned long long>(RandomId()));
  return buf;
}

const std::array<unsigned char, 16>& CurrentBootId() {
  static const std::array<unsigned char, 16> id = [] {
    std::array<unsigned char, 16> out{};
    if (FILE* f = std::fopen("/proc/sys/kernel/random/boot_id", "r")) {
      char text[64] = {};
      if (std::fgets(text, sizeof text, f)) {
        std::size_t n = 0;
        for (const char* p = text; *p && n < 32; ++p) {
          int digit = -1;
          if (*p >= '0' && *p <= '9') digit = *p - '0';
          if (*p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
          if (digit < 0) continue;
          out[n / 2] = static_cast<unsigned char>(out[n / 2] | (digit << ((n % 2) ? 0 : 4)));
          ++n;
        }
      }
      std::fclose(f);
    }
    return out;
  }();
  return id;
}

std::uint64_t NowFileTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

std::uint32_t Fnv1a(const BYTE* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 16777619u;
  }
  return h;
}

// ---- Serialisation ----

class Writer {
 public:
  void U32(std::uint32_t v) { Raw(&v, 4); }
  void U64(std::uint64_t v) { Raw(&v, 8); }
  void Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const BYTE*>(p);
    m_bytes.insert(m_bytes.end(), b, b + n);
  }
  void Text(std::wstring_view s) {
    static_assert(sizeof(wchar_t) == 4);
    U32(static_cast<std::uint32_t>(s.size()));
    Raw(s.data(), s.size() * 4);
  }
  void Reserve(std::size_t n) { m_bytes.reserve(n); }
  std::vector<BYTE>& bytes() { return m_bytes; }

 private:
  std::vector<BYTE> m_bytes;
};

class Reader {
 public:
  Reader(const BYTE* p, std::size_t n) : m_p(p), m_n(n) {}
  bool U32(std::uint32_t& v) { return Raw(&v, 4); }
  bool U64(std::uint64_t& v) { return Raw(&v, 8); }
  bool Raw(void* out, std::size_t n) {
    if (m_n - m_pos < n) return false;
    std::memcpy(out, m_p + m_pos, n);
    m_pos += n;
    return true;
  }
  bool Text(std::wstring& s) {
    std::uint32_t count = 0;
    if (!U32(count) || (m_n - m_pos) / 4 < count) return false;
    s.resize(count);
    return Raw(s.data(), std::size_t{count} * 4);
  }
  bool Bytes(std::vector<BYTE>& out) {
    std::uint32_t count = 0;
    if (!U32(count) || m_n - m_pos < count) return false;
    out.assign(m_p + m_pos, m_p + m_pos + count);
    m_pos += count;
    return true;
  }
  std::size_t remaining() const { return m_n - m_pos; }

 private:
  const BYTE* m_p;
  std::size_t m_n;
  std::size_t m_pos = 0;
};

std::size_t SerializedSize(const KeyRecord& r) {
  std::size_t size = kHeaderSize + 8 + (r.name.size() + r.className.size()) * 4 + 4 + 4;
  for (const auto& v : r.values) size += 12 + v.name.size() * 4 + v.data.size();
  return size;
}

std::vector<BYTE> Serialize(const KeyRecord& r) {
  Writer w;
  w.Reserve(SerializedSize(r));
  w.Raw(kMagic, 4);
  w.U32(kVersion);
  w.U64(r.id);
  w.U64(r.generation);
  w.U32(r.isVolatile ? 1u : 0u);
  w.U32(0);
  w.U64(r.lastWrite);
  w.Raw(r.bootId.data(), r.bootId.size());
  w.Text(r.name);
  w.Text(r.className);
  w.U32(static_cast<std::uint32_t>(r.values.size()));
  for (const auto& v : r.values) {
    w.Text(v.name);
    w.U32(v.type);
    w.U32(static_cast<std::uint32_t>(v.data.size()));
    w.Raw(v.data.data(), v.data.size());
  }
  w.U32(Fnv1a(w.bytes().data(), w.bytes().size()));
  return std::move(w.bytes());
}

bool Parse(const std::vector<BYTE>& bytes, KeyRecord& r) {
  if (bytes.size() < kHeaderSize + 4) return false;
  std::uint32_t stored = 0;
  std::memcpy(&stored, bytes.data() + bytes.size() - 4, 4);
  if (Fnv1a(bytes.data(), bytes.size() - 4) != stored) return false;
  Reader in(bytes.data(), bytes.size() - 4);
  char magic[4];
  std::uint32_t version = 0, flags = 0, reserved = 0, count = 0;
  if (!in.Raw(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
  if (!in.U32(version) || version != kVersion) return false;
  if (!in.U64(r.id) || !in.U64(r.generation) || !in.U32(flags) || !in.U32(reserved) || !in.U64(r.lastWrite) ||
      !in.Raw(r.bootId.data(), r.bootId.size()) || !in.Text(r.name) || !in.Text(r.className) || !in.U32(count))
    return false;
  r.isVolatile = (flags & 1u) != 0;
  // Each value needs at least 12 bytes, which bounds a corrupt count.
  if (count > in.remaining() / 12) return false;
  r.values.resize(count);
  for (auto& v : r.values) {
    if (!in.Text(v.name) || !in.U32(v.type) || !in.Bytes(v.data)) return false;
  }
  return in.remaining() == 0;
}

// ---- Cache of parsed records and subkey lists, per folder ----

struct ChildCacheEntry {
  std::uint64_t id = 0;
  std::uint64_t generation = 0;
  struct stat dirStat {};
  std::shared_ptr<const ChildList> list;
};

// A key's state as read from its two files, with what identifies them.
struct LoadedKey {
  std::shared_ptr<const KeyRecord> record;  // the record with the journal applied
  ino_t keyInode = 0;
  off_t keySize = 0;
  std::uint64_t baseGeneration = 0;  // the generation at the head of .key
  ino_t logInode = 0;                // 0 and 0 when there was no journal
  off_t logSize = 0;
  bool logApplies = false;    // the journal follows this record
  std::uint64_t logEnd = 0;   // where its last whole entry ends
  std::shared_ptr<PinnedFile> keyFile;    // .key, held open (may be null)
  std::shared_ptr<PinnedFile> logWriter;  // .log open for appending (may be null)
  // The registry's change count just after this process took the key's lock
  // for its own last change of it (0: not known), and which mapping of the
  // count that was. See ChangeCounter.
  std::uint64_t stamp = 0;
  std::uint64_t stampCounter = 0;
};

std::mutex g_cacheMutex;
std::unordered_map<std::string, LoadedKey> g_records;
std::unordered_map<std::string, ChildCacheEntry> g_children;

// Keeps a parsed state with the identity of the files it came from.
void Remember(const std::string& dir, const LoadedKey& loaded) {
  std::lock_guard lock(g_cacheMutex);
  g_records[dir] = loaded;
}

void Forget(const std::string& dir) {
  std::lock_guard lock(g_cacheMutex);
  g_records.erase(dir);
  g_children.erase(dir);
}

bool ReadAll(int fd, std::vector<BYTE>& out, std::size_t size) {
  out.resize(size);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::vector<BYTE>& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Applies one journal entry to a record; false, with the record unchanged,
// when the entry is not whole.
bool ApplyEntry(const BYTE* p, std::size_t n, KeyRecord& r) {
  Reader in(p, n);
  std::uint32_t size = 0, kind = 0;
  std::uint64_t lastWrite = 0;
  RegValue value;
  if (!in.U32(size) || !in.U32(kind) || !in.U64(lastWrite) || !in.Text(value.name)) return false;
  if (kind == kLogSet && (!in.U32(value.type) || !in.Bytes(value.data))) return false;
  if ((kind != kLogSet && kind != kLogDelete && kind != kLogTouch) || in.remaining() != 4) return false;
  if (kind == kLogTouch) {
    r.lastWrite = lastWrite;
    ++r.generation;
    return true;
  }
  auto it = std::find_if(r.values.begin(), r.values.end(),
                         [&](const RegValue& v) { return NamesEqual(v.name, value.name); });
  if (kind == kLogDelete) {
    if (it != r.values.end()) r.values.erase(it);
  } else if (it != r.values.end()) {
    it->type = value.type;
    it->data = std::move(value.data);
  } else {
    r.values.push_back(std::move(value));
  }
  r.lastWrite = lastWrite;
  ++r.generation;
  return true;
}

// Applies the journal `bytes` to the record it follows. `applies` says whether
// it follows this record at all; `end` is where its last whole entry ends.
void ApplyLog(const std::vector<BYTE>& bytes, std::uint64_t baseGeneration, KeyRecord& r, bool& applies,
              std::uint64_t& end) {
  applies = false;
  end = 0;
  if (bytes.size() < kLogHeaderSize || std::memcmp(bytes.data(), kLogMagic, 4) != 0) return;
  std::uint32_t version = 0, check = 0;
  std::uint64_t id = 0, generation = 0;
  std::memcpy(&version, bytes.data() + 4, 4);
  std::memcpy(&id, bytes.data() + 8, 8);
  std::memcpy(&generation, bytes.data() + 16, 8);
  std::memcpy(&check, bytes.data() + 24, 4);
  if (version != kVersion || check != Fnv1a(bytes.data(), 24) || id != r.id || generation != baseGeneration) return;
  applies = true;
  std::size_t pos = kLogHeaderSize;
  while (bytes.size() - pos >= 8) {
    std::uint32_t size = 0, stored = 0;
    std::memcpy(&size, bytes.data() + pos, 4);
    if (size < 24 || size > bytes.size() - pos) break;
    std::memcpy(&stored, bytes.data() + pos + size - 4, 4);
    if (Fnv1a(bytes.data() + pos, size - 4) != stored) break;
    if (!ApplyEntry(bytes.data() + pos, size, r)) break;
    pos += size;
  }
  end = pos;
}

std::vector<BYTE> SerializeEntry(std::uint32_t kind, std::wstring_view name, DWORD type, const std::vector<BYTE>* data,
                                 std::uint64_t lastWrite) {
  Writer w;
  w.Reserve(32 + name.size() * 4 + (data ? data->size() : 0));
  w.U32(0);
  w.U32(kind);
  w.U64(lastWrite);
  w.Text(name);
  if (kind == kLogSet) {
    w.U32(type);
    w.U32(static_cast<std::uint32_t>(data->size()));
    w.Raw(data->data(), data->size());
  }
  const auto size = static_cast<std::uint32_t>(w.bytes().size() + 4);
  std::memcpy(w.bytes().data(), &size, 4);
  w.U32(Fnv1a(w.bytes().data(), w.bytes().size()));
  return std::move(w.bytes());
}

// Opens a file of the key's folder for reading. Non-blocking, so that a FIFO
// put in place of a file cannot hold the open; only a regular file of a size a
// record can have is read at all.
// `at` is the key's folder when the caller holds it open, AT_FDCWD otherwise.
LONG OpenForReading(int at, const std::string& path, Fd& fd, struct stat& st) {
  fd.reset(::openat(at, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return StatusFromErrno(errno);
  if (::fstat(fd.get(), &st) != 0) return StatusFromErrno(errno);
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxRecordSize) return ERROR_REGISTRY_CORRUPT;
  return ERROR_SUCCESS;
}

// Loads the state of the key in `dir`. `stale` is set for a volatile key left
// from an earlier boot, which is reported as not found. A writer holding the
// folder open passes it as `dirFd`, which spares walking the path each time.
LONG LoadKey(const std::string& dir, LoadedKey& out, bool* stale = nullptr, int dirFd = -1) {
  if (stale) *stale = false;
  const int at = dirFd >= 0 ? dirFd : AT_FDCWD;
  const std::string recordPath = dirFd >= 0 ? std::string(kRecordFile) : dir + "/" + kRecordFile;
  const std::string logPath = dirFd >= 0 ? std::string(kLogFile) : dir + "/" + kLogFile;
  // A writer folding the journal can replace the record between the two
  // reads; a reader that sees that reads again. Writers hold the key's lock
  // while they fold, so this ends quickly.
  for (int attempt = 0;; ++attempt) {
    // The record the cache holds open is still the one at the path: its
    // head is known, and only the journal can have changed.
    struct stat atPath {};
    if (::fstatat(at, recordPath.c_str(), &atPath, 0) == 0) {
      std::lock_guard lock(g_cacheMutex);
      auto it = g_records.find(dir);
      if (it != g_records.end() && IsPinned(it->second.keyFile, atPath) && it->second.keySize == atPath.st_size) {
        const LoadedKey& c = it->second;
        struct stat logStat {};
        if (::fstatat(at, logPath.c_str(), &logStat, 0) != 0) logStat = {};
        const bool logSettled = c.logInode == 0 || (c.logApplies && c.logEnd == static_cast<std::uint64_t>(c.logSize));
        if (c.logInode == logStat.st_ino && c.logSize == logStat.st_size && logSettled) {
          out = c;
          return ERROR_SUCCESS;
        }
      }
    }
    Fd fd;
    struct stat st {};
    if (LONG status = OpenForReading(at, recordPath, fd, st); status != ERROR_SUCCESS) return status;
    BYTE head[24];
    ssize_t n = ::pread(fd.get(), head, sizeof head, 0);
    if (n != static_cast<ssize_t>(sizeof head) || std::memcmp(head, kMagic, 4) != 0) return ERROR_REGISTRY_CORRUPT;
    std::uint64_t id = 0, generation = 0;
    std::memcpy(&id, head + 8, 8);
    std::memcpy(&generation, head + 16, 8);
    // A journal only grows while its record stands (a new one comes with a
    // new record generation), so its inode and size tell whether it changed.
    struct stat logStat {};
    if (::fstatat(at, logPath.c_str(), &logStat, 0) != 0) logStat = {};
    {
      std::lock_guard lock(g_cacheMutex);
      auto it = g_records.find(dir);
      if (it != g_records.end()) {
        const LoadedKey& c = it->second;
        // A journal with a part entry at its end, or one that does not follow
        // the record, is replaced in place by the next writer (cut, or made
        // anew), which its size alone would not show: it is always read.
        const bool logSettled = c.logInode == 0 || (c.logApplies && c.logEnd == static_cast<std::uint64_t>(c.logSize));
        if (c.record->id == id && c.baseGeneration == generation && c.keyInode == st.st_ino &&
            c.keySize == st.st_size && c.logInode == logStat.st_ino && c.logSize == logStat.st_size && logSettled) {
          out = c;
          return ERROR_SUCCESS;
        }
      }
    }
    Fd logFd;
    LONG logStatus = OpenForReading(at, logPath, logFd, logStat);
    if (logStatus == ERROR_FILE_NOT_FOUND) {
      logStat = {};
    } else if (logStatus != ERROR_SUCCESS) {
      return logStatus;
    }
    std::vector<BYTE> bytes;
    if (!ReadAll(fd.get(), bytes, static_cast<std::size_t>(st.st_size))) return ERROR_REGISTRY_IO_FAILED;
    auto record = std::make_shared<KeyRecord>();
    if (!Parse(bytes, *record)) return ERROR_REGISTRY_CORRUPT;
    if (record->isVolatile && record->bootId != CurrentBootId()) {
      if (stale) *stale = true;
      return ERROR_FILE_NOT_FOUND;
    }
    LoadedKey loaded;
    loaded.keyInode = st.st_ino;
    loaded.keySize = st.st_size;
    loaded.baseGeneration = record->generation;
    if (logFd.valid()) {
      // Read up to the size seen above: entries appended since are not yet
      // counted, and the cache compares that size.
      if (!ReadAll(logFd.get(), bytes, static_cast<std::size_t>(logStat.st_size))) return ERROR_REGISTRY_IO_FAILED;
      loaded.logInode = logStat.st_ino;
      loaded.logSize = logStat.st_size;
      ApplyLog(bytes, loaded.baseGeneration, *record, loaded.logApplies, loaded.logEnd);
    }
    struct stat now {};
    if (::fstatat(at, recordPath.c_str(), &now, 0) == 0 && now.st_ino != st.st_ino && attempt < 100) continue;
    loaded.keyFile = Pin(fd, st);
    loaded.record = std::move(record);
    Remember(dir, loaded);
    out = std::move(loaded);
    return ERROR_SUCCESS;
  }
}

LONG LoadRecord(const std::string& dir, std::shared_ptr<const KeyRecord>& out, bool* stale = nullptr) {
  LoadedKey loaded;
  const LONG status = LoadKey(dir, loaded, stale);
  if (status == ERROR_SUCCESS) out = std::move(loaded.record);
  return status;
}

// Writes a record into the folder open as `dirFd` (whose path is `dir`) by
// temporary file and rename, and drops the journal the record now holds.
LONG WriteRecord(int dirFd, const std::string& dir, const KeyRecord& record) {
  // Refused rather than written: a record this large could not be read back.
  if (SerializedSize(record) > kMaxRecordSize) return ERROR_NOT_ENOUGH_MEMORY;
  const auto bytes = Serialize(record);
  const std::string temp = ".tmp-" + RandomSuffix();
  Fd fd(::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.valid()) return StatusFromErrno(errno);
  struct stat written {};
  // Blocks allocated now, not at write-back: ext4 starts writing out a file
  // whose blocks are still to be allocated when it is renamed over another,
  // and the rename then waits for the disk.
  (void)::fallocate(fd.get(), 0, 0, static_cast<off_t>(bytes.size()));
  if (!WriteAll(fd.get(), bytes) || ::fstat(fd.get(), &written) != 0 ||
      ::renameat(dirFd, temp.c_str(), dirFd, kRecordFile) != 0) {
    const LONG status = StatusFromErrno(errno);
    ::unlinkat(dirFd, temp.c_str(), 0);
    return status;
  }
  // Should this fail, the journal names the old generation and is ignored.
  ::unlinkat(dirFd, kLogFile, 0);
  LoadedKey loaded;
  loaded.keyFile = Pin(fd, written);
  loaded.record = std::make_shared<KeyRecord>(record);
  loaded.keyInode = written.st_ino;
  loaded.keySize = written.st_size;
  loaded.baseGeneration = record.generation;
  Remember(dir, loaded);
  return ERROR_SUCCESS;
}

bool WriteAllAt(int fd, const std::vector<BYTE>& data, off_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Appends `entry` (which turns `current` into `next`) to the key's journal,
// starting a journal when the key has none that follows its record. Called
// with the key's lock held.
LONG AppendToLog(int dirFd, const std::string& dir, const LoadedKey& current, std::shared_ptr<const KeyRecord> next,
                 const std::vector<BYTE>& entry) {
  LoadedKey loaded = current;
  loaded.record = std::move(next);
  loaded.logApplies = true;
  if (current.logApplies) {
    // The journal loaded under the lock is the one held open for appending,
    // or it is opened (and held) now.
    std::shared_ptr<PinnedFile> writer = current.logWriter;
    Fd opened;
    int logFd = -1;
    if (writer && writer->inode == current.logInode) {
      logFd = writer->fd;
    } else {
      opened.reset(::openat(dirFd, kLogFile, O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
      if (!opened.valid()) return StatusFromErrno(errno);
      struct stat st {};
      if (::fstat(opened.get(), &st) != 0) return StatusFromErrno(errno);
      if (st.st_ino != current.logInode) {
        Forget(dir);
        return ERROR_REGISTRY_IO_FAILED;  // cannot happen while the lock is held
      }
      logFd = opened.get();
      writer = Pin(opened, st);
      if (writer) logFd = writer->fd;
    }
    const auto end = static_cast<off_t>(current.logEnd);
    // What lies past the last whole entry is a crashed writer's part entry.
    if (current.logSize > end && ::ftruncate(logFd, end) != 0) return StatusFromErrno(errno);
    if (!WriteAllAt(logFd, entry, end)) {
      const LONG status = StatusFromErrno(errno);
      if (::ftruncate(logFd, end) != 0) {
        // The part entry fails its checksum; the next writer cuts it away.
      }
      Forget(dir);
      return status;
    }
    loaded.logWriter = std::move(writer);
    loaded.logSize = end + static_cast<off_t>(entry.size());
    loaded.logEnd = static_cast<std::uint64_t>(loaded.logSize);
  } else {
    ::unlinkat(dirFd, kLogFile, 0);
    Writer w;
    w.Reserve(kLogHeaderSize + entry.size());
    w.Raw(kLogMagic, 4);
    w.U32(kVersion);
    w.U64(loaded.record->id);
    w.U64(current.baseGeneration);
    w.U32(Fnv1a(w.bytes().data(), w.bytes().size()));
    w.U32(0);
    w.Raw(entry.data(), entry.size());
    Fd log(::openat(dirFd, kLogFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!log.valid()) return StatusFromErrno(errno);
    struct stat st {};
    if (!WriteAll(log.get(), w.bytes()) || ::fstat(log.get(), &st) != 0) {
      const LONG status = StatusFromErrno(errno);
      ::unlinkat(dirFd, kLogFile, 0);
      Forget(dir);
      return status;
    }
    loaded.logInode = st.st_ino;
    loaded.logSize = st.st_size;
    loaded.logEnd = static_cast<std::uint64_t>(st.st_size);
    loaded.logWriter = Pin(log, st);
  }
  Remember(dir, loaded);
  return ERROR_SUCCESS;
}

// Removes what crashed writers left in a folder. Every temporary entry in a
// key's folder is made and removed while its lock is held, so whatever the
// holder of the lock finds is left over.
void SweepLeftovers(int dirFd, const std::string& dir) {
  const int listFd = ::dup(dirFd);
  if (listFd < 0) return;
  DIR* d = ::fdopendir(listFd);
  if (!d) {
    ::close(listFd);
    return;
  }
  ::rewinddir(d);
  std::vector<std::string> leftovers;
  while (dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.starts_with(".tmp-") || name.starts_with(".new-") || name.starts_with(".del-"))
      leftovers.emplace_back(name);
  }
  ::closedir(d);
  for (const auto& name : leftovers) {
    if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
      std::error_code ignored;
      std::filesystem::remove_all(dir + "/" + name, ignored);
    }
  }
}

// Leftovers come only from crashed writers, so a process sweeps a folder the
// first time it locks it to change it, not on every change: reading a folder
// of many subkeys on every subkey made or deleted cost more than the change.
std::unordered_set<std::string> g_sweptFolders;

bool FirstLockOf(const std::string& dir, const struct stat& folder) {
  std::lock_guard lock(g_cacheMutex);
  return g_sweptFolders.insert(dir + "\n" + std::to_string(folder.st_ino) + ":" + std::to_string(folder.st_dev)).second;
}

// The registry's change count: a number in a file of the registry's folder,
// mapped shared by every process, which every holder of a key's lock moves
// on as it takes the lock, before it changes anything. A process that finds
// the count where its own last change of a key left it therefore knows that
// nobody has locked any key since, so the key's files, and the folder at its
// path, are as it left them: it appends its next change without looking at
// them again. A writer that dies while holding a lock has moved the count
// already. The file is looked at (one stat) on every lock, so a registry
// folder removed and made again is never taken for the one mapped.
constexpr char kCounterFile[] = ".changes";
constexpr std::size_t kCounterSize = 4096;

struct ChangeCounter {
  std::uint64_t serial = 0;  // tells this mapping from earlier ones in this process
  std::atomic<std::uint64_t>* value = nullptr;
  dev_t dev = 0;
  ino_t inode = 0;
  ~ChangeCounter() {
    if (value) ::munmap(value, kCounterSize);
  }
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the count is shared between processes");

std::unordered_map<std::string, std::shared_ptr<ChangeCounter>> g_counters;  // by registry folder
std::atomic<std::uint64_t> g_counterSerial{0};

// The change count of the registry holding the key folder `dir`; null when it
// cannot be had (the lock then only ever takes the slower checks).
std::shared_ptr<ChangeCounter> CounterFor(const std::string& dir) {
  const std::string root = RegistryRoot();
  if (dir.size() <= root.size() || dir.compare(0, root.size(), root) != 0 || dir[root.size()] != '/') return nullptr;
  const std::string path = root + "/" + kCounterFile;
  struct stat st {};
  const bool present = ::stat(path.c_str(), &st) == 0;
  {
    std::lock_guard lock(g_cacheMutex);
    auto it = g_counters.find(root);
    if (it != g_counters.end() && present && it->second->inode == st.st_ino && it->second->dev == st.st_dev)
      return it->second;
  }
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600));
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  // Made longer only, never shorter: every process maps the same page.
  if (static_cast<std::uint64_t>(st.st_size) < kCounterSize && ::ftruncate(fd.get(), kCounterSize) != 0)
    return nullptr;
  void* page = ::mmap(nullptr, kCounterSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (page == MAP_FAILED) return nullptr;
  auto counter = std::make_shared<ChangeCounter>();
  counter->serial = g_counterSerial.fetch_add(1) + 1;
  counter->value = static_cast<std::atomic<std::uint64_t>*>(page);
  counter->dev = st.st_dev;
  counter->inode = st.st_ino;
  std::lock_guard lock(g_cacheMutex);
  g_counters[root] = counter;
  return counter;
}

// The cached state of the key in `dir` when this process's own last change of
// it is the last change of anything (`before` is the count as this lock found
// it), so that it needs no look at the files.
bool StampHolds(const std::string& dir, std::uint64_t counter, std::uint64_t before, LoadedKey* out) {
  if (counter == 0 || before == 0) return false;
  std::lock_guard lock(g_cacheMutex);
  auto it = g_records.find(dir);
  if (it == g_records.end() || it->second.stampCounter != counter || it->second.stamp != before) return false;
  if (out) *out = it->second;
  return true;
}

void Stamp(const std::string& dir, std::uint64_t counter, std::uint64_t stamp) {
  std::lock_guard lock(g_cacheMutex);
  auto it = g_records.find(dir);
  if (it == g_records.end()) return;
  it->second.stampCounter = stamp ? counter : 0;
  it->second.stamp = stamp;
}

// Folders of keys this process changes, held open so that locking one costs
// no open and close. A flock belongs to the open file, which threads of the
// process share, so threads take the folder's mutex first; a child made by
// fork shares the open files too, so it never uses its parent's (the
// generation moves in the child). A bounded number is held.
struct HeldFolder {
  int fd;
  dev_t dev;
  ino_t inode;
  unsigned generation;
  std::mutex threads;
  ~HeldFolder() { CloseLater(fd, false); }
};
constexpr size_t kMaxHeldFolders = 64;
std::atomic<unsigned> g_forkGeneration{0};
std::unordered_map<std::string, std::shared_ptr<HeldFolder>> g_heldFolders;

const bool kForkHandler = [] {
  pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1); });
  return true;
}();

// An exclusive lock on a key's folder, which also proves the folder is still
// the one at that path (a deleted key's folder is renamed away first).
class DirLock {
 public:
  // `sweep` clears what crashed writers left; appending to the journal leaves
  // it to the next rewrite of the record, which saves reading the folder.
  LONG Acquire(const std::string& dir, bool sweep = true) {
    const unsigned generation = g_forkGeneration.load();
    m_counter = CounterFor(dir);
    {
      std::lock_guard cache(g_cacheMutex);
      auto it = g_heldFolders.find(dir);
      if (it != g_heldFolders.end() && it->second->generation == generation) m_held = it->second;
    }
    if (m_held) {
      // The folder held open is still the one at the path, or a new key took
      // its place and the path is opened afresh.
      m_threads = std::unique_lock(m_held->threads);
      if (LONG status = Flock(m_held->fd); status != ERROR_SUCCESS) return status;
      Count();
      if (!sweep && StampHolds(dir, counter(), before(), nullptr)) {
        // Nothing has been locked since this process last changed the key,
        // so no folder has been moved or removed either.
        m_fd = m_held->fd;
        return ERROR_SUCCESS;
      }
      struct stat atPath {};
      if (::stat(dir.c_str(), &atPath) == 0 && atPath.st_ino == m_held->inode && atPath.st_dev == m_held->dev) {
        m_fd = m_held->fd;
        return Swept(dir, atPath, sweep);
      }
      Release();
      std::lock_guard cache(g_cacheMutex);
      g_heldFolders.erase(dir);
    }
    Fd opened(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.valid()) return errno == ENOENT || errno == ENOTDIR ? ERROR_KEY_DELETED : StatusFromErrno(errno);
    struct stat held {};
    if (::fstat(opened.get(), &held) != 0) return StatusFromErrno(errno);
    auto folder =
        std::shared_ptr<HeldFolder>(new HeldFolder{opened.release(), held.st_dev, held.st_ino, generation, {}});
    m_held = folder;
    m_threads = std::unique_lock(m_held->threads);
    if (LONG status = Flock(m_held->fd); status != ERROR_SUCCESS) return status;
    Count();
    m_fd = m_held->fd;
    struct stat atPath {};
    if (::stat(dir.c_str(), &atPath) != 0 || held.st_ino != atPath.st_ino || held.st_dev != atPath.st_dev)
      return ERROR_KEY_DELETED;
    {
      std::lock_guard cache(g_cacheMutex);
      if (g_heldFolders.size() >= kMaxHeldFolders) g_heldFolders.erase(g_heldFolders.begin());
      g_heldFolders[dir] = folder;
    }
    return Swept(dir, held, sweep);
  }
  ~DirLock() { Release(); }
  int fd() const { return m_fd; }
  // The change count as this lock found it, and as it left it on taking the
  // lock; 0 and 0 without a count.
  std::uint64_t before() const { return m_counted ? m_before : 0; }
  std::uint64_t stamp() const { return m_counted ? m_before + 1 : 0; }
  std::uint64_t counter() const { return m_counted ? m_counter->serial : 0; }

 private:
  LONG Flock(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return StatusFromErrno(errno);
    }
    m_flocked = true;
    return ERROR_SUCCESS;
  }
  // Moves the count on, once per lock, with the lock held and before any change.
  void Count() {
    if (m_counter && !m_counted) {
      m_before = m_counter->value->fetch_add(1);
      m_counted = m_before + 1 != 0;  // a count that wrapped round is never trusted
    }
  }
  LONG Swept(const std::string& dir, const struct stat& folder, bool sweep) {
    if (sweep && FirstLockOf(dir, folder)) SweepLeftovers(m_fd, dir);
    return ERROR_SUCCESS;
  }
  void Release() {
    if (m_held && m_flocked) ::flock(m_held->fd, LOCK_UN);
    m_flocked = false;
    if (m_threads.owns_lock()) m_threads.unlock();
    m_threads = {};
    m_held.reset();
    m_fd = -1;
  }

  std::shared_ptr<HeldFolder> m_held;
  std::unique_lock<std::mutex> m_threads;
  bool m_flocked = false;
  int m_fd = -1;
  std::shared_ptr<ChangeCounter> m_counter;
  std::uint64_t m_before = 0;
  bool m_counted = false;
};

// Loads the key under its lock and checks it is the key the reference names.
LONG LoadLocked(const KeyRef& key, std::shared_ptr<const KeyRecord>& out) {
  LONG status = LoadRecord(key.dir, out);
  if (status == ERROR_FILE_NOT_FOUND || (status == ERROR_SUCCESS && out->id != key.id)) return ERROR_KEY_DELETED;
  return status;
}

LONG LoadKeyLocked(const KeyRef& key, int dirFd, LoadedKey& out) {
  LONG status = LoadKey(key.dir, out, nullptr, dirFd);
  if (status == ERROR_FILE_NOT_FOUND || (status == ERROR_SUCCESS && out.record->id != key.id)) return ERROR_KEY_DELETED;
  return status;
}

// Commits one change of a key whose lock is held: an entry in its journal, or a
// new record when the journal has outgrown the record. `kind` is kLogSet
// (with `data`), kLogDelete or kLogTouch.
LONG ChangeLocked(int dirFd, const std::string& dir, LoadedKey current, std::uint32_t kind, std::wstring_view name,
                  DWORD type, std::vector<BYTE>* data) {
  // The new state is built from the cached one. When nobody else holds that
  // (no reader in this process is looking at it) it is taken over instead of
  // copied: a key of the player's settings holds hundreds of values.
  std::shared_ptr<KeyRecord> next;
  {
    std::lock_guard cacheLock(g_cacheMutex);
    g_records.erase(dir);
    if (current.record.use_count() == 1) {
      // Every cached record was made as a KeyRecord, never as a const one.
      next = std::const_pointer_cast<KeyRecord>(std::move(current.record));
    }
  }
  if (!next) next = std::make_shared<KeyRecord>(*current.record);
  auto it = kind == kLogTouch ? next->values.end()
                              : std::find_if(next->values.begin(), next->values.end(),
                                             [&](const RegValue& v) { return NamesEqual(v.name, name); });
  // Nothing is changed on disk before this point; a failure leaves the
  // dropped cache entry to be read again.
  if (kind == kLogDelete && it == next->values.end()) return ERROR_FILE_NOT_FOUND;
  next->lastWrite = NowFileTime();
  ++next->generation;
  const std::vector<BYTE> entry = SerializeEntry(kind, name, type, data, next->lastWrite);
  if (kind == kLogSet) {
    if (it != next->values.end()) {
      it->type = type;
      it->data = std::move(*data);
    } else {
      next->values.push_back({std::wstring(name), type, std::move(*data)});
    }
  } else if (kind == kLogDelete) {
    next->values.erase(it);
  }
  const std::size_t recordSize = SerializedSize(*next);
  if (recordSize > kMaxRecordSize) return ERROR_NOT_ENOUGH_MEMORY;
  const std::uint64_t logSize = (current.logApplies ? current.logEnd : kLogHeaderSize) + entry.size();
  if (logSize > std::max<std::uint64_t>(kMinFoldSize, recordSize)) {
    SweepLeftovers(dirFd, dir);
    return WriteRecord(dirFd, dir, *next);
  }
  return AppendToLog(dirFd, dir, current, std::move(next), entry);
}

LONG ChangeValue(const KeyRef& key, std::wstring_view name, DWORD type, std::vector<BYTE>* data) {
  DirLock lock;
  if (LONG status = lock.Acquire(key.dir, false); status != ERROR_SUCCESS) return status;
  LoadedKey current;
  if (!StampHolds(key.dir, lock.counter(), lock.before(), &current) || current.record->id != key.id) {
    current = {};
    if (LONG status = LoadKeyLocked(key, lock.fd(), current); status != ERROR_SUCCESS) return status;
  }
  const LONG status =
      ChangeLocked(lock.fd(), key.dir, std::move(current), data ? kLogSet : kLogDelete, name, type, data);
  if (status == ERROR_SUCCESS) Stamp(key.dir, lock.counter(), lock.stamp());
  return status;
}

// Moves the generation of a key whose lock is held, after one of its subkeys
// came or went.
LONG BumpGeneration(int dirFd, const std::string& dir) {
  LoadedKey current;
  if (LONG status = LoadKey(dir, current, nullptr, dirFd); status != ERROR_SUCCESS) return status;
  return ChangeLocked(dirFd, dir, std::move(current), kLogTouch, {}, 0, nullptr);
}

bool HasLiveChild(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::shared_ptr<const KeyRecord> child;
    if (LoadRecord(dir + "/" + e->d_name, child) == ERROR_SUCCESS) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Moves a folder out of the way under `parentDir` and removes it.
LONG Discard(int parentFd, const std::string& parentDir, const std::string& name) {
  const std::string grave = ".del-" + RandomSuffix();
  if (::renameat(parentFd, name.c_str(), parentFd, grave.c_str()) != 0) return StatusFromErrno(errno);
  Forget(parentDir + "/" + name);
  std::error_code ignored;
  std::filesystem::remove_all(parentDir + "/" + grave, ignored);
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryRoot() {
  if (const char* dir = std::getenv("QMV_REGISTRY_DIR"); dir && *dir) return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/qmv-suite/registry";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  return home + "/.config/qmv-suite/registry";
}

LONG OpenHive(const char* folderName, std::wstring_view displayName, KeyRef& out) {
  const std::string dir = RegistryRoot() + "/" + folderName;
  std::shared_ptr<const KeyRecord> record;
  if (LoadRecord(dir, record) == ERROR_SUCCESS) {
    out = {dir, record->id};
    return ERROR_SUCCESS;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return StatusFromErrno(ec.value());
  DirLock lock;
  if (LONG status = lock.Acquire(dir); status != ERROR_SUCCESS) return status;
  LONG status = LoadRecord(dir, record);
  if (status == ERROR_FILE_NOT_FOUND) {
    KeyRecord fresh;
    fresh.id = RandomId();
    fresh.generation = RandomId();
    fresh.lastWrite = NowFileTime();
    fresh.name = displayName;
    status = WriteRecord(lock.fd(), dir, fresh);
    if (status == ERROR_SUCCESS) status = LoadRecord(dir, record);
  }
  if (status != ERROR_SUCCESS) return status;
  out = {dir, record->id};
  return ERROR_SUCCESS;
}

LONG ReadKey(const KeyRef& key, std::shared_ptr<const KeyRecord>& out) { return LoadLocked(key, out); }

LONG OpenChild(const KeyRef& parent, std::wstring_view name, KeyRef& out) {
  std::shared_ptr<const KeyRecord> parentRecord;
  if (LONG status = LoadLocked(parent, parentRecord); status != ERROR_SUCCESS) return status;
  const std::string dir = parent.dir + "/" + EncodeKeyFileName(name);
  std::shared_ptr<const KeyRecord> record;
  LONG status = LoadRecord(dir, record);
  if (status != ERROR_SUCCESS) return status;
  out = {dir, record->id};
  return ERROR_SUCCESS;
}

LONG OpenDescendant(const KeyRef& from, const std::vector<std::wstring>& names, bool checkFrom, KeyRef& out) {
  if (names.empty()) {
    out = from;
    return ERROR_SUCCESS;
  }
  if (checkFrom) {
    std::shared_ptr<const KeyRecord> fromRecord;
    if (LONG status = LoadLocked(from, fromRecord); status != ERROR_SUCCESS) return status;
  }
  // A key's folder lies inside its parent's, so finding the key's record at
  // the joined path proves every key on the way exists; a missing level is
  // ENOENT or ENOTDIR, which is "not found" as for the key itself. (Only a
  // volatile key can hold a volatile one, so a key left from an earlier boot
  // is found stale at the end as on the way.)
  std::string dir = from.dir;
  for (const auto& name : names) {
    dir += '/';
    dir += EncodeKeyFileName(name);
  }
  std::shared_ptr<const KeyRecord> record;
  if (LONG status = LoadRecord(dir, record); status != ERROR_SUCCESS) return status;
  out = {std::move(dir), record->id};
  return ERROR_SUCCESS;
}

LONG CreateChild(const KeyRef& parent, std::wstring_view name, bool isVolatile, std::wstring_view className,
                 KeyRef& out, bool& created) {
  created = false;
  LONG status = OpenChild(parent, name, out);
  if (status != ERROR_FILE_NOT_FOUND) return status;

  DirLock lock;
  if ((status = lock.Acquire(parent.dir)) != ERROR_SUCCESS) return status;
  std::shared_ptr<const KeyRecord> parentRecord;
  if ((status = LoadLocked(parent, parentRecord)) != ERROR_SUCCESS) return status;

  const std::string fileName = EncodeKeyFileName(name);
  const std::string dir = parent.dir + "/" + fileName;
  std::shared_ptr<const KeyRecord> existing;
  bool stale = false;
  status = LoadRecord(dir, existing, &stale);
  if (status == ERROR_SUCCESS) {  // created by someone else meanwhile
    out = {dir, existing->id};
    return ERROR_SUCCESS;
  }
  // A damaged key is reported, never replaced: its subkeys may still be whole.
  if (status != ERROR_FILE_NOT_FOUND) return status;
  if (parentRecord->isVolatile && !isVolatile) return ERROR_CHILD_MUST_BE_VOLATILE;
  struct stat st {};
  if (::fstatat(lock.fd(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // A volatile key from an earlier boot, or a folder without a record.
    if ((status = Discard(lock.fd(), parent.dir, fileName)) != ERROR_SUCCESS) return status;
  }

  KeyRecord record;
  record.id = RandomId();
  record.generation = RandomId();
  record.isVolatile = isVolatile;
  if (isVolatile) record.bootId = CurrentBootId();
  record.lastWrite = NowFileTime();
  record.name = name;
  record.className = className;

  const std::string temp = ".new-" + RandomSuffix();
  if (::mkdirat(lock.fd(), temp.c_str(), 0700) != 0) return StatusFromErrno(errno);
  const std::string tempDir = parent.dir + "/" + temp;
  {
    Fd tempFd(::open(tempDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    status = tempFd.valid() ? WriteRecord(tempFd.get(), tempDir, record) : StatusFromErrno(errno);
    if (status == ERROR_SUCCESS && ::renameat(lock.fd(), temp.c_str(), lock.fd(), fileName.c_str()) != 0)
      status = StatusFromErrno(errno);
  }
  Forget(tempDir);
  if (status != ERROR_SUCCESS) {
    std::error_code ignored;
    std::filesystem::remove_all(tempDir, ignored);
    return status;
  }
  if ((status = BumpGeneration(lock.fd(), parent.dir)) != ERROR_SUCCESS) return status;
  out = {dir, record.id};
  created = true;
  return ERROR_SUCCESS;
}

LONG ListChildren(const KeyRef& key, std::shared_ptr<const ChildList>& out) {
  std::shared_ptr<const KeyRecord> record;
  if (LONG status = LoadLocked(key, record); status != ERROR_SUCCESS) return status;
  struct stat dirStat {};
  if (::stat(key.dir.c_str(), &dirStat) != 0) return ERROR_KEY_DELETED;
  auto same = [&](const struct stat& a) {
    return a.st_ino == dirStat.st_ino && a.st_nlink == dirStat.st_nlink &&
           a.st_mtim.tv_sec == dirStat.st_mtim.tv_sec && a.st_mtim.tv_nsec == dirStat.st_mtim.tv_nsec;
  };
  {
    std::lock_guard lock(g_cacheMutex);
    auto it = g_children.find(key.dir);
    if (it != g_children.end() && it->second.id == record->id && it->second.generation == record->generation &&
        same(it->second.dirStat)) {
      out = it->second.list;
      return ERROR_SUCCESS;
    }
  }
  DIR* d = ::opendir(key.dir.c_str());
  if (!d) return errno == ENOENT ? ERROR_KEY_DELETED : StatusFromErrno(errno);
  auto list = std::make_shared<ChildList>();
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string childDir = key.dir + "/" + e->d_name;
    std::shared_ptr<const KeyRecord> child;
    if (LoadRecord(childDir, child) == ERROR_SUCCESS) list->push_back({child->name, std::move(childDir), child->id});
  }
  ::closedir(d);
  std::sort(list->begin(), list->end(),
            [](const ChildKey& a, const ChildKey& b) { return CompareNames(a.name, b.name) < 0; });
  {
    std::lock_guard lock(g_cacheMutex);
    g_children[key.dir] = {record->id, record->generation, dirStat, list};
  }
  out = std::move(list);
  return ERROR_SUCCESS;
}

LONG UpdateKey(const KeyRef& key, const std::function<LONG(KeyRecord&)>& change) {
  DirLock lock;
  if (LONG status = lock.Acquire(key.dir); status != ERROR_SUCCESS) return status;
  std::shared_ptr<const KeyRecord> current;
  if (LONG status = LoadLocked(key, current); status != ERROR_SUCCESS) return status;
  KeyRecord next = *current;
  if (LONG status = change(next); status != ERROR_SUCCESS) return status;
  next.generation = current->generation + 1;
  next.lastWrite = NowFileTime();
  return WriteRecord(lock.fd(), key.dir, next);
}

LONG SetValue(const KeyRef& key, std::wstring_view name, DWORD type, std::vector<BYTE> data) {
  return ChangeValue(key, name, type, &data);
}

LONG DeleteValue(const KeyRef& key, std::wstring_view name) { return ChangeValue(key, name, 0, nullptr); }

LONG DeleteChild(const KeyRef& parent, std::wstring_view name, bool wholeTree) {
  DirLock parentLock;
  LONG status = parentLock.Acquire(parent.dir);
  if (status != ERROR_SUCCESS) return status;
  std::shared_ptr<const KeyRecord> parentRecord;
  if ((status = LoadLocked(parent, parentRecord)) != ERROR_SUCCESS) return status;
  const std::string fileName = EncodeKeyFileName(name);
  const std::string dir = parent.dir + "/" + fileName;
  std::shared_ptr<const KeyRecord> record;
  // A damaged key can still be deleted, which is the way to be rid of it.
  status = LoadRecord(dir, record);
  if (status != ERROR_SUCCESS && status != ERROR_REGISTRY_CORRUPT) return status;
  {
    DirLock childLock;
    if ((status = childLock.Acquire(dir, false)) != ERROR_SUCCESS)
      return status == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : status;
    if (!wholeTree && HasLiveChild(dir)) return ERROR_ACCESS_DENIED;
    const std::string grave = ".del-" + RandomSuffix();
    if (::renameat(parentLock.fd(), fileName.c_str(), parentLock.fd(), grave.c_str()) != 0)
      return StatusFromErrno(errno);
    status = BumpGeneration(parentLock.fd(), parent.dir);
    std::error_code ignored;
    std::filesystem::remove_all(parent.dir + "/" + grave, ignored);
  }
  {
    // Cached entries below the deleted key would only waste memory.
    std::lock_guard lock(g_cacheMutex);
    const std::string prefix = dir + "/";
    std::erase_if(g_records, [&](const auto& e) { return e.first == dir || e.first.starts_with(prefix); });
    std::erase_if(g_children, [&](const auto& e) { return e.first == dir || e.first.starts_with(prefix); });
  }
  return status;
}

LONG OpenParent(const KeyRef& key, KeyRef& parent, std::wstring& name) {
  std::shared_ptr<const KeyRecord> record;
  if (LONG status = LoadLocked(key, record); status != ERROR_SUCCESS) return status;
  const std::string parentDir = key.dir.substr(0, key.dir.rfind('/'));
  std::shared_ptr<const KeyRecord> parentRecord;
  if (parentDir == RegistryRoot() || LoadRecord(parentDir, parentRecord) != ERROR_SUCCESS) return ERROR_ACCESS_DENIED;
  parent = {parentDir, parentRecord->id};
  name = record->name;
  return ERROR_SUCCESS;
}

LONG FlushKey(const KeyRef& key) {
  std::shared_ptr<const KeyRecord> record;
  if (LONG status = LoadLocked(key, record); status != ERROR_SUCCESS) return status;
  const std::string parentDir = key.dir.substr(0, key.dir.rfind('/'));
  for (const std::string& path : {key.dir + "/" + kRecordFile, key.dir + "/" + kLogFile, key.dir, parentDir}) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid() && errno == ENOENT && path.ends_with(kLogFile)) continue;
    if (!fd.valid() || ::fsync(fd.get()) != 0) return ERROR_REGISTRY_IO_FAILED;
  }
  return ERROR_SUCCESS;
}

}  // namespace qmv::platform::registry
