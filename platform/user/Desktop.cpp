#include "platform/user/Desktop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/base/privatefolder.h"
#include "platform/base/utf.h"

namespace qmv::platform::user {
namespace {

std::string MakeFolder() {
  std::string folder;
  if (const char* own = std::getenv("QMV_DESKTOP_DIR"); own && *own) {
    // The caller's own choice is used as given.
    folder = own;
    mkdir(folder.c_str(), 0700);
  } else {
    // Whoever made the folder can plant links in it to the user's files and
    // read the window list: a folder someone else made, or one open to others,
    // is passed over.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') {
      folder = PrivateFolderUnder(runtime, "qmv-desktop");
    } else {
      folder = PrivateFolderUnder("/tmp", "qmv-desktop-" + std::to_string(getuid()));
    }
    if (folder.empty()) return folder;
  }
  mkdir((folder + "/windows").c_str(), 0700);
  mkdir((folder + "/peers").c_str(), 0700);
  return folder;
}

// A file held under an exclusive lock for the life of the object.
class LockedFile {
 public:
  explicit LockedFile(const std::string& path) {
    m_fd = OpenPrivateFile(path, O_RDWR | O_CREAT);
    if (m_fd >= 0) flock(m_fd, LOCK_EX);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile() {
    if (m_fd >= 0) close(m_fd);  // closing drops the lock
  }
  int fd() const { return m_fd; }
  std::string ReadAll() const { return ReadFrom(0); }
  std::string ReadFrom(off_t offset) const {
    std::string text;
    lseek(m_fd, offset, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  bool Append(const std::string& text) const {
    lseek(m_fd, 0, SEEK_END);
    return write(m_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }

 protected:
  int m_fd = -1;
};

// The atom table's file, locked. The table is rewritten by renaming a new file
// over it, so a process that waited for the lock on the file it opened before
// the rename opens the current one again.
class TableFile : public LockedFile {
 public:
  explicit TableFile(std::string path) : LockedFile(path), m_path(std::move(path)) {
    for (int attempt = 0; attempt < 100 && m_fd >= 0; ++attempt) {
      struct stat held{}, named{};
      if (fstat(m_fd, &held) == 0 && stat(m_path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
          held.st_dev == named.st_dev) {
        return;
      }
      close(m_fd);
      m_fd = OpenPrivateFile(m_path, O_RDWR | O_CREAT);
      if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
  }
  const std::string& path() const { return m_path; }
  // The file renamed over the table (opened and locked by the caller) is the
  // one held from now on; closing the old one lets its waiters find it.
  void Adopt(int fd) {
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
  }

 private:
  std::string m_path;
};

std::wstring Fold(const std::wstring& name) {
  std::wstring folded = name;
  for (auto& c : folded) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return folded;
}

constexpr size_t kTableSize = 0x4000;

// The table on disk is a journal of lines, replayed in order. A line that
// does not begin with the record mark is a permanent name in the next new
// slot (registered messages and clipboard formats; every line of tables
// written before class names could be released reads this way). Records:
//   mark "K" tab slot tab name          the slot holds a permanent name
//   mark "C" tab slot tab owner tab name the slot holds a class name and
//                                        owner (a process) holds it too
//   mark "R" tab slot tab owner          owner no longer holds the slot
//   mark "F"                            a free slot (kept by rewrites)
// Slots are hex numbers from 0; a slot one past the last adds a slot. An
// owner is "pid.start", the start being the process's start time from
// /proc, so that a reused pid does not keep a dead process's names alive.
constexpr char kMark = '\x01';

struct Slot {
  std::wstring name;
  bool permanent = false;
  std::vector<std::string> owners;  // processes holding a class name
  bool Free() const { return !permanent && owners.empty(); }
};

struct AtomCache {
  std::mutex lock;
  std::vector<Slot> slots;
  std::unordered_map<std::wstring, size_t> byName;  // folded name -> slot
  // How much of which file has been replayed.
  dev_t device = 0;
  ino_t inode = 0;
  off_t replayed = 0;
  size_t records = 0;  // lines replayed, to know when the journal wants rewriting
  // This process: its owner name and how many of its classes use each slot.
  pid_t pid = 0;
  std::string self;
  std::unordered_map<size_t, int> held;
};

AtomCache& Atoms() {
  static auto* cache = new AtomCache;
  return *cache;
}

// The start time (clock ticks since boot) of a process, empty when it is gone.
std::string StartTime(pid_t pid, bool* gone) {
  *gone = false;
  int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *gone = errno == ENOENT || errno == ESRCH;
    return {};
  }
  char buffer[1024];
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) {
    *gone = true;  // a process ending as we look
    return {};
  }
  std::string text(buffer, static_cast<size_t>(n));
  // Fields after the command name (which may hold spaces and parentheses):
  // the state is field 3, the start time field 22.
  size_t at = text.rfind(')');
  if (at == std::string::npos) return {};
  int field = 2;
  size_t pos = at + 1;
  while (pos < text.size() && field < 22) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    if (++field == 22) break;
    while (pos < text.size() && text[pos] != ' ') ++pos;
  }
  size_t stop = text.find(' ', pos);
  return text.substr(pos, stop == std::string::npos ? std::string::npos : stop - pos);
}

bool OwnerAlive(const std::string& owner) {
  size_t dot = owner.find('.');
  if (dot == std::string::npos) return false;
  char* endp = nullptr;
  long pid = std::strtol(owner.c_str(), &endp, 10);
  if (endp != owner.c_str() + dot || pid <= 0) return false;
  bool gone = false;
  std::string start = StartTime(static_cast<pid_t>(pid), &gone);
  if (gone) return false;
  // Unreadable but present: taken as alive, so its names are never handed on.
  return start.empty() || start == owner.substr(dot + 1);
}

// The calling process's owner name; a forked child gets its own and holds
// none of its parent's slots.
const std::string& Self(AtomCache& cache) {
  pid_t pid = getpid();
  if (cache.pid != pid) {
    bool gone = false;
    cache.pid = pid;
    cache.self = std::to_string(pid) + "." + StartTime(pid, &gone);
    cache.held.clear();
  }
  return cache.self;
}

void Forget(AtomCache& cache, size_t slot) {
  auto it = cache.byName.find(Fold(cache.slots[slot].name));
  if (it != cache.byName.end() && it->second == slot) cache.byName.erase(it);
}

// Puts `name` in `slot` (one past the last adds it); false for a slot out of range.
bool Place(AtomCache& cache, size_t slot, const std::wstring& name) {
  if (slot > cache.slots.size() || slot >= kTableSize) return false;
  if (slot == cache.slots.size()) {
    cache.slots.emplace_back();
  } else if (Fold(cache.slots[slot].name) != Fold(name)) {
    Forget(cache, slot);
    cache.slots[slot] = Slot{};
  }
  cache.slots[slot].name = name;
  cache.byName[Fold(name)] = slot;
  return true;
}

std::vector<std::string> Split(const std::string& line, size_t parts) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < parts) {
    size_t tab = line.find('\t', start);
    if (tab == std::string::npos) break;
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  fields.push_back(line.substr(start));
  return fields;
}

bool ParseSlot(const std::string& text, size_t* slot) {
  if (text.empty() || text.size() > 8) return false;
  char* endp = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &endp, 16);
  if (*endp) return false;
  *slot = value;
  return true;
}

void Replay(AtomCache& cache, const std::string& line) {
  ++cache.records;
  if (line.empty() || line[0] != kMark) {
    size_t slot = cache.slots.size();
    if (Place(cache, slot, Utf8ToWide(line))) cache.slots[slot].permanent = true;
    return;
  }
  auto fields = Split(line.substr(1), 4);
  const std::string& kind = fields[0];
  size_t slot = 0;
  if (kind == "F" && fields.size() == 1) {
    if (cache.slots.size() < kTableSize) cache.slots.emplace_back();
  } else if (kind == "K" && fields.size() >= 3 && ParseSlot(fields[1], &slot)) {
    auto parts = Split(line.substr(1), 3);
    if (Place(cache, slot, Utf8ToWide(parts[2]))) {
      cache.slots[slot].permanent = true;
      cache.slots[slot].owners.clear();
    }
  } else if (kind == "C" && fields.size() == 4 && ParseSlot(fields[1], &slot)) {
    if (slot < cache.slots.size() && cache.slots[slot].permanent) return;
    if (!Place(cache, slot, Utf8ToWide(fields[3]))) return;
    auto& owners = cache.slots[slot].owners;
    if (std::find(owners.begin(), owners.end(), fields[2]) == owners.end()) owners.push_back(fields[2]);
  } else if (kind == "R" && fields.size() >= 3 && ParseSlot(fields[1], &slot) && slot < cache.slots.size()) {
    auto parts = Split(line.substr(1), 3);
    auto& owners = cache.slots[slot].owners;
    owners.erase(std::remove(owners.begin(), owners.end(), parts[2]), owners.end());
  }
  // Anything else is a record this version does not know; it is skipped.
}

// Brings the cache up to the file (file lock and cache lock held): replays
// what was appended since the last look, or all of it when the file was
// rewritten. A last line without its end is a crashed writer's and goes.
void Sync(AtomCache& cache, const TableFile& file) {
  struct stat info{};
  if (fstat(file.fd(), &info) != 0) return;
  if (info.st_ino != cache.inode || info.st_dev != cache.device || info.st_size < cache.replayed) {
    cache.slots.clear();
    cache.byName.clear();
    cache.inode = info.st_ino;
    cache.device = info.st_dev;
    cache.replayed = 0;
    cache.records = 0;
  }
  std::string text = file.ReadFrom(cache.replayed);
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    Replay(cache, text.substr(start, end - start));
  }
  cache.replayed += static_cast<off_t>(start);
  if (start < text.size()) {
    // Should the cut fail, the line stays and the next look tries again.
    [[maybe_unused]] int cut = ftruncate(file.fd(), cache.replayed);
  }
}

bool Write(AtomCache& cache, const TableFile& file, const std::string& line) {
  if (!file.Append(line + "\n")) {
    // A short write leaves a line without its end, which the next look drops.
    return false;
  }
  Replay(cache, line);
  cache.replayed += static_cast<off_t>(line.size() + 1);
  return true;
}

std::string SlotText(size_t slot) {
  char text[16];
  std::snprintf(text, sizeof text, "%zx", slot);
  return text;
}

std::string PermanentLine(size_t slot, const AtomCache& cache, const std::wstring& name) {
  std::string utf8 = WideToUtf8(name);
  if (slot == cache.slots.size() && (utf8.empty() || utf8[0] != kMark)) return utf8;
  return std::string(1, kMark) + "K\t" + SlotText(slot) + "\t" + utf8;
}

// Writes the table anew from the cache, without the records that no longer
// count, and renames it over the old one.
void Rewrite(AtomCache& cache, TableFile& file) {
  std::string text;
  size_t lines = 0;
  size_t last = cache.slots.size();
  while (last > 0 && cache.slots[last - 1].Free()) --last;
  for (size_t slot = 0; slot < last; ++slot) {
    const Slot& entry = cache.slots[slot];
    if (entry.permanent) {
      std::string utf8 = WideToUtf8(entry.name);
      if (!utf8.empty() && utf8[0] == kMark) {
        text += std::string(1, kMark) + "K\t" + SlotText(slot) + "\t" + utf8 + "\n";
      } else {
        text += utf8 + "\n";
      }
      ++lines;
    } else if (entry.owners.empty()) {
      text += std::string(1, kMark) + "F\n";
      ++lines;
    } else {
      for (const auto& owner : entry.owners) {
        text += std::string(1, kMark) + "C\t" + SlotText(slot) + "\t" + owner + "\t" + WideToUtf8(entry.name) + "\n";
        ++lines;
      }
    }
  }
  std::string temporary = file.path() + ".new";
  // Made anew under the table's lock: a leftover of a process that ended
  // midway goes first.
  unlink(temporary.c_str());
  int fd = OpenPrivateFile(temporary, O_RDWR | O_CREAT | O_EXCL);
  if (fd < 0) return;
  // Locked before it has its name, so whoever opens it by name waits for us.
  bool written = flock(fd, LOCK_EX) == 0 &&
                 write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  struct stat info{};
  written = written && fstat(fd, &info) == 0;
  if (!written || rename(temporary.c_str(), file.path().c_str()) != 0) {
    close(fd);
    unlink(temporary.c_str());
    return;
  }
  file.Adopt(fd);
  // The rewritten file is the cache's from now on; free slots keep no name in it.
  for (size_t slot = 0; slot < cache.slots.size(); ++slot) {
    if (!cache.slots[slot].Free()) continue;
    Forget(cache, slot);
    cache.slots[slot].name.clear();
  }
  cache.slots.resize(last);
  cache.inode = info.st_ino;
  cache.device = info.st_dev;
  cache.replayed = static_cast<off_t>(text.size());
  cache.records = lines;
}

// Records beyond the table's own that make the journal worth rewriting:
// registrations and releases of the same names pile up as processes come and go.
constexpr size_t kJournalSlack = 4096;

bool JournalLong(const AtomCache& cache) { return cache.records > 2 * cache.slots.size() + kJournalSlack; }

// Drops the owners that have ended (file and cache locks held), rewriting the
// table when any had or the journal has grown long.
void Sweep(AtomCache& cache, TableFile& file) {
  std::unordered_map<std::string, bool> alive;
  alive[Self(cache)] = true;
  bool dropped = false;
  for (auto& slot : cache.slots) {
    auto& owners = slot.owners;
    for (auto it = owners.begin(); it != owners.end();) {
      auto [known, fresh] = alive.try_emplace(*it, false);
      if (fresh) known->second = OwnerAlive(*it);
      if (known->second) {
        ++it;
      } else {
        it = owners.erase(it);
        dropped = true;
      }
    }
  }
  if (dropped || JournalLong(cache)) Rewrite(cache, file);
}

// The lowest slot no live process holds, or one past the last.
size_t FreeSlot(AtomCache& cache, TableFile& file) {
  Sweep(cache, file);
  for (size_t slot = 0; slot < cache.slots.size(); ++slot) {
    if (cache.slots[slot].Free()) return slot;
  }
  return cache.slots.size();
}

std::wstring NameOf(const AtomCache& cache, size_t slot) {
  if (slot >= cache.slots.size() || cache.slots[slot].Free()) return {};
  return cache.slots[slot].name;
}

}  // namespace

const std::string& DesktopFolder() {
  static const std::string* folder = new std::string(MakeFolder());
  return *folder;
}

std::string DesktopPath(const std::string& relative) {
  const std::string& folder = DesktopFolder();
  return folder.empty() ? std::string() : folder + "/" + relative;
}

DWORD NextHandleBlock() {
  LockedFile file(DesktopPath("handle-blocks"));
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

int NextCascadeSlot() {
  LockedFile file(DesktopFolder() + "/cascade");
  if (file.fd() < 0) {
    // No shared folder: the process's windows still cascade among themselves.
    static std::atomic<int> local{0};
    return local++ % 8;
  }
  std::string text = file.ReadAll();
  int slot = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
  if (slot < 0 || slot > 7) slot = 0;
  if (ftruncate(file.fd(), 0) == 0) file.Append(std::to_string((slot + 1) % 8));
  return slot;
}

namespace {

// A name is one line of the table: one with a line break would shift every
// number after it, in every process of the session.
bool Storable(const std::wstring& name) { return name.find_first_of(L"\r\n") == std::wstring::npos; }

}  // namespace

UINT SharedAtom(const std::wstring& name) {
  if (!Storable(name)) return 0;
  auto& cache = Atoms();
  std::lock_guard guard(cache.lock);
  const std::wstring folded = Fold(name);
  if (auto it = cache.byName.find(folded); it != cache.byName.end() && cache.slots[it->second].permanent) {
    return static_cast<UINT>(0xC000 + it->second);
  }
  TableFile file(DesktopPath("atoms"));
  if (file.fd() < 0) return 0;
  Sync(cache, file);
  size_t slot = 0;
  if (auto it = cache.byName.find(folded); it != cache.byName.end()) {
    slot = it->second;
    if (cache.slots[slot].permanent) return static_cast<UINT>(0xC000 + slot);
    // A class's name asked for as a message: the same number, kept from now on.
    if (!Write(cache, file, std::string(1, kMark) + "K\t" + SlotText(slot) + "\t" + WideToUtf8(cache.slots[slot].name))) {
      return 0;
    }
    return static_cast<UINT>(0xC000 + slot);
  }
  slot = FreeSlot(cache, file);
  if (slot >= kTableSize) return 0;
  if (!Write(cache, file, PermanentLine(slot, cache, name))) return 0;
  return static_cast<UINT>(0xC000 + slot);
}

UINT ClassAtom(const std::wstring& name) {
  if (!Storable(name)) return 0;
  auto& cache = Atoms();
  std::lock_guard guard(cache.lock);
  const std::string& self = Self(cache);
  const std::wstring folded = Fold(name);
  if (auto it = cache.byName.find(folded); it != cache.byName.end()) {
    size_t slot = it->second;
    if (cache.slots[slot].permanent) return static_cast<UINT>(0xC000 + slot);
    if (auto held = cache.held.find(slot); held != cache.held.end() && held->second > 0) {
      ++held->second;
      return static_cast<UINT>(0xC000 + slot);
    }
  }
  TableFile file(DesktopPath("atoms"));
  if (file.fd() < 0) return 0;
  Sync(cache, file);
  if (JournalLong(cache)) Sweep(cache, file);
  size_t slot = 0;
  std::wstring stored = name;
  if (auto it = cache.byName.find(folded); it != cache.byName.end()) {
    slot = it->second;
    if (cache.slots[slot].permanent) return static_cast<UINT>(0xC000 + slot);
    if (!cache.slots[slot].owners.empty()) stored = cache.slots[slot].name;  // as first registered
  } else {
    slot = FreeSlot(cache, file);
    if (slot >= kTableSize) return 0;
  }
  if (!Write(cache, file, std::string(1, kMark) + "C\t" + SlotText(slot) + "\t" + self + "\t" + WideToUtf8(stored))) {
    return 0;
  }
  cache.held[slot] = 1;
  return static_cast<UINT>(0xC000 + slot);
}

void ReleaseClassAtom(UINT atom) {
  if (atom < 0xC000 || atom > 0xFFFF) return;
  auto& cache = Atoms();
  std::lock_guard guard(cache.lock);
  const std::string& self = Self(cache);
  size_t slot = atom - 0xC000;
  auto held = cache.held.find(slot);
  if (held == cache.held.end()) return;
  if (--held->second > 0) return;
  cache.held.erase(held);
  TableFile file(DesktopPath("atoms"));
  if (file.fd() < 0) return;
  Sync(cache, file);
  Write(cache, file, std::string(1, kMark) + "R\t" + SlotText(slot) + "\t" + self);
}

std::wstring SharedAtomName(UINT atom) {
  if (atom < 0xC000 || atom > 0xFFFF) return {};
  auto& cache = Atoms();
  std::lock_guard guard(cache.lock);
  size_t slot = atom - 0xC000;
  // Permanent names and the process's own classes cannot change under it.
  if (slot < cache.slots.size() && (cache.slots[slot].permanent || cache.held.count(slot))) {
    return cache.slots[slot].name;
  }
  TableFile file(DesktopPath("atoms"));
  if (file.fd() < 0) return {};
  Sync(cache, file);
  return NameOf(cache, slot);
}

}  // namespace qmv::platform::user
