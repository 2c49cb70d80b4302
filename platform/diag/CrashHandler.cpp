// The unhandled-exception filter over fatal signals and std::terminate, and
// the crash report written before the filter runs. Everything between the
// signal and the filter call is async-signal-safe: fixed buffers, write(2),
// /proc/self/maps read with read(2), and libunwind's local unwinder, which
// is safe in a signal handler.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "platform/base/threadstart.h"
#include "platform/base/utf.h"
#include "platform/diag/Unwinder.h"
#include "platform/diag/dbghelp.h"
#include "platform/diag/errhandlingapi.h"
#include "platform/fs/pathmap.h"
#include "platform/threads/processthreadsapi.h"

namespace qmv::platform::diag {

// Turns a fatal signal, a call to std::terminate or a RaiseException call into a Windows-style
// exception record and context, writes a text report and asks the installed filter what happens
// next. The three entry points meet in Dispatch, which runs WriteReport before the filter and
// returns true when execution should resume. Reports look addresses up in a snapshot of the memory
// maps, kept in static buffers that ReadMaps must fill first. SetUnhandledExceptionFilter prepares
// the unwinder, the report folder and the alternate stack before it hooks the signals; a null
// filter unhooks them again.
const Unwinder& GetUnwinder() {
  static const Unwinder unwinder = [] {
    Unwinder u;
    // The handle is not closed, so the function pointers stay valid for the life of the process.
    // Without the library the static keeps an Unwinder with no functions set, and a report then
    // has an empty frame list.
    void* library = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
    if (!library) return u;
    // The _UL prefix selects libunwind's local-only variant for x86-64, which walks this process's
    // own stack. init_local2 is needed rather than init_local because it takes the flag that marks
    // a signal frame.
    u.initLocal2 = reinterpret_cast<decltype(u.initLocal2)>(dlsym(library, "_ULx86_64_init_local2"));
    u.step = reinterpret_cast<decltype(u.step)>(dlsym(library, "_ULx86_64_step"));
    u.getReg = reinterpret_cast<decltype(u.getReg)>(dlsym(library, "_ULx86_64_get_reg"));
    return u;
  }();
  return unwinder;
}

void ContextFromUcontext(const ucontext_t& uc, CONTEXT& context) {
  // Clears the fields that are not filled below, so the filter does not see leftover stack bytes
  // in them.
  std::memset(&context, 0, sizeof(context));
  const greg_t* g = uc.uc_mcontext.gregs;
  context.ContextFlags = CONTEXT_FULL;
  context.Rax = static_cast<DWORD64>(g[REG_RAX]);
  context.Rcx = static_cast<DWORD64>(g[REG_RCX]);
  context.Rdx = static_cast<DWORD64>(g[REG_RDX]);
  context.Rbx = static_cast<DWORD64>(g[REG_RBX]);
  context.Rsp = static_cast<DWORD64>(g[REG_RSP]);
  context.Rbp = static_cast<DWORD64>(g[REG_RBP]);
  context.Rsi = static_cast<DWORD64>(g[REG_RSI]);
  context.Rdi = static_cast<DWORD64>(g[REG_RDI]);
  context.R8 = static_cast<DWORD64>(g[REG_R8]);
  context.R9 = static_cast<DWORD64>(g[REG_R9]);
  context.R10 = static_cast<DWORD64>(g[REG_R10]);
  context.R11 = static_cast<DWORD64>(g[REG_R11]);
  context.R12 = static_cast<DWORD64>(g[REG_R12]);
  context.R13 = static_cast<DWORD64>(g[REG_R13]);
  context.R14 = static_cast<DWORD64>(g[REG_R14]);
  context.R15 = static_cast<DWORD64>(g[REG_R15]);
  context.Rip = static_cast<DWORD64>(g[REG_RIP]);
  context.EFlags = static_cast<DWORD>(g[REG_EFL]);
  // The kernel packs 16-bit selectors into one register slot: CS lowest, then GS, then FS. For
  // 0x002B000000000033 this gives SegCs 0x33, SegGs 0 and SegFs 0; the top 16 bits are not used.
  context.SegCs = static_cast<WORD>(g[REG_CSGSFS] & 0xFFFF);
  context.SegGs = static_cast<WORD>((g[REG_CSGSFS] >> 16) & 0xFFFF);
  context.SegFs = static_cast<WORD>((g[REG_CSGSFS] >> 32) & 0xFFFF);
  // The pointer can be null when no floating-point state was saved; FltSave and MxCsr then stay
  // zero. The assertion guards the raw copy, which relies on both structures having the same size.
  if (uc.uc_mcontext.fpregs) {
    static_assert(sizeof(*uc.uc_mcontext.fpregs) == sizeof(XMM_SAVE_AREA32));
    std::memcpy(&context.FltSave, uc.uc_mcontext.fpregs, sizeof(XMM_SAVE_AREA32));
    context.MxCsr = context.FltSave.MxCsr;
  }
}

// Writes back the general registers, the instruction pointer and the flags. Segment and
// floating-point changes that a filter makes in the CONTEXT are not carried over; the ucontext
// keeps what it had.
void UcontextFromContext(const CONTEXT& context, ucontext_t& uc) {
  greg_t* g = uc.uc_mcontext.gregs;
  g[REG_RAX] = static_cast<greg_t>(context.Rax);
  g[REG_RCX] = static_cast<greg_t>(context.Rcx);
  g[REG_RDX] = static_cast<greg_t>(context.Rdx);
  g[REG_RBX] = static_cast<greg_t>(context.Rbx);
  g[REG_RSP] = static_cast<greg_t>(context.Rsp);
  g[REG_RBP] = static_cast<greg_t>(context.Rbp);
  g[REG_RSI] = static_cast<greg_t>(context.Rsi);
  g[REG_RDI] = static_cast<greg_t>(context.Rdi);
  g[REG_R8] = static_cast<greg_t>(context.R8);
  g[REG_R9] = static_cast<greg_t>(context.R9);
  g[REG_R10] = static_cast<greg_t>(context.R10);
  g[REG_R11] = static_cast<greg_t>(context.R11);
  g[REG_R12] = static_cast<greg_t>(context.R12);
  g[REG_R13] = static_cast<greg_t>(context.R13);
  g[REG_R14] = static_cast<greg_t>(context.R14);
  g[REG_R15] = static_cast<greg_t>(context.R15);
  g[REG_RIP] = static_cast<greg_t>(context.Rip);
  g[REG_EFL] = static_cast<greg_t>(context.EFlags);
}

}  // namespace qmv::platform::diag

using namespace qmv::platform::diag;

namespace {

// The index of a signal here is also its index in g_previous, so installing and removing must walk
// the same list.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr std::size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr std::size_t kAltStackSize = 1 << 20;  // the filter shows a message box and walks the stack
constexpr std::size_t kStackBytes = 64 * 1024;
// Bounds the walk, so runaway recursion or a damaged stack cannot fill the report with frames.
constexpr int kMaxFrames = 64;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
// Set by the first exception to reach Dispatch and cleared when the filter resumes execution. It
// is shared by the whole process, not kept per thread.
std::atomic<int> g_crashing{0};
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
bool g_installed = false;
// Empty means that no report is written. It holds at most 2047 characters plus the terminator, as
// both places that set it check the length first.
char g_folder[2048];
// Larger than g_folder so that the file name fits behind the longest folder: 2047 characters plus
// "/crash-", a 15-character time stamp, the process id and ".txt" stay below 2200.
char g_lastReport[2200];

// ---------------------------------------------------------------- report text

// Formats into a file descriptor or, with fd -1, into a text of fixed size.
class Writer {
 public:
  explicit Writer(int fd) : m_fd(fd) {}
  Writer(char* text, std::size_t size) : m_fd(-1), m_text(text), m_textSize(size) { m_text[0] = 0; }
  // Output sits in m_buffer until a flush, so a target text or file is complete once the Writer is
  // destroyed. Callers put it in a block of its own for that reason.
  ~Writer() { Flush(); }
  Writer& Text(const char* s) {
    while (*s) Char(*s++);
    return *this;
  }
  Writer& Char(char c) {
    if (m_used == sizeof(m_buffer)) Flush();
    m_buffer[m_used++] = c;
    return *this;
  }
  // Prints exactly `digits` upper-case digits behind "0x", dropping higher ones: 0x1234 with 2
  // digits gives 0x34. `digits` must not exceed 16, the size of the local array.
  Writer& Hex(std::uint64_t value, int digits = 16) {
    char out[16];
    for (int i = digits - 1; i >= 0; --i) {
      out[i] = "0123456789ABCDEF"[value & 15];
      value >>= 4;
    }
    Text("0x");
    for (int i = 0; i < digits; ++i) Char(out[i]);
    return *this;
  }
  // Like Hex but lower case and without a prefix, for raw dumps. `digits` counts hex digits, so
  // one byte takes 2.
  Writer& Bytes(std::uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) Char("0123456789abcdef"[(value >> (4 * i)) & 15]);
    return *this;
  }
  Writer& Dec(std::uint64_t value) {
    char out[24];
    int n = 0;
    // The loop body runs before the test so that zero prints as "0". Digits come out lowest first
    // and are written in reverse; the largest 64-bit value has 20, which fits the 24 characters.
    do {
      out[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    while (n) Char(out[--n]);
    return *this;
  }
  // Two digits with a leading zero; hundreds are dropped, so 7 gives "07" and 123 gives "23".
  Writer& Dec2(unsigned value) {
    return Char(static_cast<char>('0' + value / 10 % 10)).Char(static_cast<char>('0' + value % 10));
  }
  void Flush() {
    if (m_fd < 0) {
      // One byte is held back for the terminator. Text beyond the room left is dropped, so a fixed
      // text is cut short but stays terminated.
      std::size_t room = m_textSize - 1 - m_textUsed;
      std::size_t n = m_used < room ? m_used : room;
      std::memcpy(m_text + m_textUsed, m_buffer, n);
      m_textUsed += n;
      m_text[m_textUsed] = 0;
      m_used = 0;
      return;
    }
    std::size_t done = 0;
    // write may take fewer bytes than asked, hence the loop. On an error the rest of the buffer is
    // discarded, so a full disk shortens the report instead of hanging the handler.
    while (done < m_used) {
      ssize_t n = write(m_fd, m_buffer + done, m_used - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    m_used = 0;
  }

 private:
  int m_fd;
  char* m_text = nullptr;
  std::size_t m_textSize = 0, m_textUsed = 0;
  char m_buffer[4096];
  std::size_t m_used = 0;
};

// ---------------------------------------------------------------- the maps

struct Mapping {
  std::uint64_t start, end, offset;
  bool readable, executable;
  const char* path;  // into g_mapsText; "" for anonymous mappings
};

// Static because the handler must not allocate, and because these sizes would take up much of the
// alternate stack. The paths in g_maps point into this text, so both are valid only until the next
// ReadMaps.
char g_mapsText[512 * 1024];
Mapping g_maps[2048];
std::size_t g_mapCount = 0;

// Moves `p` to the first character that is not a lower-case hex digit, which lets ReadMaps step
// through a line field by field. With no digit at `p` the result is 0.
std::uint64_t ParseHex(const char*& p) {
  std::uint64_t v = 0;
  for (;; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9')
      v = v * 16 + static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + static_cast<unsigned>(c - 'a' + 10);
    else
      break;
  }
  return v;
}

void ReadMaps() {
  g_mapCount = 0;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::size_t used = 0;
  // /proc hands the file out in pieces, so one read is not enough. One byte stays free for the
  // terminator that the parser relies on to stop.
  while (used + 1 < sizeof(g_mapsText)) {
    ssize_t n = read(fd, g_mapsText + used, sizeof(g_mapsText) - 1 - used);
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  close(fd);
  g_mapsText[used] = 0;
  char* line = g_mapsText;
  while (*line && g_mapCount < sizeof(g_maps) / sizeof(g_maps[0])) {
    char* end = line;
    while (*end && *end != '\n') ++end;
    // Remembered before the newline is overwritten with a terminator. On a last line without a
    // newline, `line` must stay on the terminator so that the outer loop ends.
    bool more = *end != 0;
    *end = 0;
    const char* p = line;
    // A line such as "1000-3000 r-xp 00002000 08:01 77 /lib/a.so" gives start 0x1000, end 0x3000,
    // readable and executable, offset 0x2000 and path "/lib/a.so".
    Mapping m{};
    m.start = ParseHex(p);
    if (*p == '-') ++p;
    m.end = ParseHex(p);
    while (*p == ' ') ++p;
    m.readable = p[0] == 'r';
    m.executable = p[0] && p[1] && p[2] == 'x';
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
    m.offset = ParseHex(p);
    // device and inode, then the path
    for (int field = 0; field < 2; ++field) {
      while (*p == ' ') ++p;
      while (*p && *p != ' ') ++p;
    }
    while (*p == ' ') ++p;
    // The path runs to the end of the line, so spaces inside it are kept. For an anonymous mapping
    // this is the terminator itself, hence the empty string.
    m.path = p;
    g_maps[g_mapCount++] = m;
    line = more ? end + 1 : end;
  }
}

const Mapping* MappingOf(std::uint64_t address) {
  for (std::size_t i = 0; i < g_mapCount; ++i)
    if (address >= g_maps[i].start && address < g_maps[i].end) return &g_maps[i];
  return nullptr;
}

// A range may span several adjacent mappings. For 0x20 bytes at 0x1FF0 with a mapping ending at
// 0x2000, the first round covers 0x10 and the second looks up 0x2000. A gap or an unreadable part
// makes it false; size zero is true.
bool Readable(std::uint64_t address, std::uint64_t size) {
  while (size) {
    const Mapping* m = MappingOf(address);
    if (!m || !m->readable) return false;
    std::uint64_t here = m->end - address;
    if (here >= size) return true;
    address += here;
    size -= here;
  }
  return true;
}

// Raw reads of the process's memory (the stack, the modules' headers): the
// maps said the memory is there; what it holds is none of the sanitizers'
// business.
__attribute__((no_sanitize("address", "undefined"))) BYTE PeekByte(std::uint64_t address) {
  return *reinterpret_cast<const volatile BYTE*>(address);
}

template <class T>
__attribute__((no_sanitize("address", "undefined"))) T Peek(std::uint64_t address) {
  T value;
  // Copies byte by byte, so the address needs no alignment; volatile keeps the compiler from
  // merging or dropping the reads.
  auto* out = reinterpret_cast<volatile BYTE*>(&value);
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = PeekByte(address + i);
  return value;
}

bool SamePath(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// The load address of the file a mapping belongs to: its mapping at file
// offset 0.
const Mapping* ModuleOf(const Mapping* m) {
  // Names such as [stack] or [vdso] and anonymous memory have no file behind them and so count as
  // no module.
  if (!m || m->path[0] != '/') return nullptr;
  for (std::size_t i = 0; i < g_mapCount; ++i)
    if (g_maps[i].offset == 0 && SamePath(g_maps[i].path, m->path) && g_maps[i].start <= m->start) return &g_maps[i];
  return nullptr;
}

// The GNU build id of the ELF image mapped at `base`, read only where the
// maps say memory is readable.
void WriteBuildId(Writer& out, std::uint64_t base) {
  if (!Readable(base, sizeof(Elf64_Ehdr))) return;
  const auto header = Peek<Elf64_Ehdr>(base);
  // The program headers are read below as an array of Elf64_Phdr, which holds only when the file's
  // own entry size matches.
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_phentsize != sizeof(Elf64_Phdr)) return;
  std::uint64_t phdrs = base + header.e_phoff;
  if (!Readable(phdrs, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr))) return;
  std::uint64_t bias = base;
  for (int i = 0; i < header.e_phnum; ++i) {
    const auto ph = Peek<Elf64_Phdr>(phdrs + i * sizeof(Elf64_Phdr));
    if (ph.p_type == PT_LOAD) {
      // The bias is what must be added to an address in the file to get the address in memory. A
      // first segment at 0x400000 mapped at 0x400000 gives 0; one at 0 gives the base itself.
      bias = base - (ph.p_vaddr & ~std::uint64_t{0xFFF});
      break;
    }
  }
  for (int i = 0; i < header.e_phnum; ++i) {
    const auto ph = Peek<Elf64_Phdr>(phdrs + i * sizeof(Elf64_Phdr));
    if (ph.p_type != PT_NOTE) continue;
    std::uint64_t note = bias + ph.p_vaddr, end = note + ph.p_filesz;
    if (!Readable(note, ph.p_filesz)) continue;
    while (note + sizeof(Elf64_Nhdr) <= end) {
      const auto n = Peek<Elf64_Nhdr>(note);
      std::uint64_t name = note + sizeof(Elf64_Nhdr);
      // Name and descriptor are each padded to 4 bytes: a 5-byte name moves the descriptor 8 bytes
      // on. The sizes come from the mapped image, so `next` is checked against the end before
      // either is read.
      std::uint64_t desc = name + ((n.n_namesz + 3) & ~3u);
      std::uint64_t next = desc + ((n.n_descsz + 3) & ~3u);
      if (next > end) break;
      if (n.n_type == NT_GNU_BUILD_ID && n.n_namesz == 4 && Peek<std::uint32_t>(name) == 0x00554E47u /* "GNU" */) {
        out.Text(" build-id ");
        for (std::uint32_t b = 0; b < n.n_descsz; ++b) out.Bytes(PeekByte(desc + b), 2);
        return;
      }
      note = next;
    }
  }
}

void WriteLocation(Writer& out, std::uint64_t address) {
  const Mapping* module = ModuleOf(MappingOf(address));
  if (!module) {
    out.Text("[UNKNOWN]");
    return;
  }
  // Prints the offset without leading zeros. The highest set bit gives the digit count: 0x1234 has
  // bit 12 set, so 1 + 12 / 4 = 4 digits. The "| 1" keeps __builtin_clzll away from zero, for
  // which it is undefined, and gives one digit.
  out.Text(module->path)
      .Char('+')
      .Hex(address - module->start, 1 + (63 - __builtin_clzll((address - module->start) | 1)) / 4);
}

const char* AccessKind(ULONG_PTR kind) {
  switch (kind) {
    case 0:
      return "read";
    case 1:
      return "write";
    case 8:
      return "execute";
    default:
      return "[UNKNOWN]";
  }
}

// Civil date from days since 1970-01-01.
void UtcStamp(Writer& out, std::time_t now) {
  std::int64_t days = now / 86400, seconds = now % 86400;
  // Shifts the count to start at 0000-03-01. With years starting in March the leap day comes last,
  // so month lengths follow one formula. Day 0 becomes 719468: era 4, year of era 369, day of year
  // 306, which is 1 January.
  days += 719468;
  std::int64_t era = days / 146097;
  unsigned doe = static_cast<unsigned>(days - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  unsigned mp = (5 * doy + 2) / 153;
  unsigned day = doy - (153 * mp + 2) / 5 + 1;
  unsigned month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so day 0 goes from 1969 to 1970
  // here.
  if (month <= 2) ++year;
  out.Dec(static_cast<std::uint64_t>(year)).Dec2(month).Dec2(day).Char('-');
  out.Dec2(static_cast<unsigned>(seconds / 3600))
      .Dec2(static_cast<unsigned>(seconds / 60 % 60))
      .Dec2(static_cast<unsigned>(seconds % 60));
}

void WriteReport(const EXCEPTION_RECORD& record, const CONTEXT& context, int signal, int signalCode, ucontext_t* uc,
                 bool fromSignal) {
  if (!g_folder[0]) return;
  // The file name: <folder>/crash-<UTC time>-<pid>.txt
  char path[sizeof(g_lastReport)];
  {
    // `path` is filled when this Writer is destroyed at the end of the block, so it must not be
    // used inside it.
    Writer name(path, sizeof(path));
    name.Text(g_folder).Text("/crash-");
    UtcStamp(name, std::time(nullptr));
    name.Char('-').Dec(static_cast<std::uint64_t>(getpid())).Text(".txt");
  }
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  // Set once the file is open and before the filter runs, so a filter can ask LastCrashReportPath
  // for this report.
  std::memcpy(g_lastReport, path, sizeof(path));
  ReadMaps();
  {
    Writer out(fd);
    out.Text("Crash report\n");
    out.Text("Exception code: ").Hex(record.ExceptionCode, 8).Char('\n');
    if (fromSignal)
      out.Text("Signal: ")
          .Dec(static_cast<std::uint64_t>(signal))
          .Text(" code ")
          .Dec(static_cast<std::uint64_t>(static_cast<std::int64_t>(signalCode) & 0xFFFFFFFF))
          .Char('\n');
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
      out.Text("Access: ").Text(AccessKind(record.ExceptionInformation[0])).Char('\n');
      out.Text("Fault address: ").Hex(record.ExceptionInformation[1]).Char('\n');
    }
    out.Text("Exception address: ").Hex(reinterpret_cast<std::uint64_t>(record.ExceptionAddress)).Text(" ");
    WriteLocation(out, reinterpret_cast<std::uint64_t>(record.ExceptionAddress));
    out.Char('\n');
    out.Text("Thread: ").Dec(static_cast<std::uint64_t>(syscall(SYS_gettid))).Char('\n');
    out.Text("Registers:\n");
    struct {
      const char* name;
      DWORD64 value;
    } regs[] = {{"RAX", context.Rax}, {"RBX", context.Rbx},      {"RCX", context.Rcx}, {"RDX", context.Rdx},
                {"RSI", context.Rsi}, {"RDI", context.Rdi},      {"RBP", context.Rbp}, {"RSP", context.Rsp},
                {"R8", context.R8},   {"R9", context.R9},        {"R10", context.R10}, {"R11", context.R11},
                {"R12", context.R12}, {"R13", context.R13},      {"R14", context.R14}, {"R15", context.R15},
                {"RIP", context.Rip}, {"EFLAGS", context.EFlags}};
    for (const auto& r : regs) out.Text(r.name).Char('=').Hex(r.value).Char('\n');
    out.Text("Modules:\n");
    for (std::size_t i = 0; i < g_mapCount; ++i) {
      const Mapping& m = g_maps[i];
      if (m.offset != 0 || m.path[0] != '/') continue;
      bool first = true;
      // A file can be mapped at offset 0 more than once; only its first mapping is listed.
      // Searching the earlier entries avoids a set, which would allocate.
      for (std::size_t j = 0; j < i; ++j)
        if (g_maps[j].offset == 0 && SamePath(g_maps[j].path, m.path)) first = false;
      if (!first) continue;
      out.Hex(m.start).Char(' ').Text(m.path);
      WriteBuildId(out, m.start);
      out.Char('\n');
    }
    out.Text("Frames:\n");
    const Unwinder& unwinder = GetUnwinder();
    if (unwinder.Ready() && uc) {
      unw_cursor_t cursor;
      // The flag says that the first frame was interrupted by a signal, so its instruction pointer
      // is the exact instruction and not a return address. That matters when the unwind data is
      // looked up.
      if (unwinder.initLocal2(&cursor, reinterpret_cast<unw_context_t*>(uc), fromSignal ? UNW_INIT_SIGNAL_FRAME : 0) ==
          0) {
        for (int n = 0; n < kMaxFrames; ++n) {
          unw_word_t ip = 0;
          // An address of 0 is kept for the first frame, since a call through a null function
          // pointer crashes there; further up it marks the end.
          if (unwinder.getReg(&cursor, UNW_REG_IP, &ip) != 0 || (ip == 0 && n > 0)) break;
          out.Char('#').Dec(static_cast<std::uint64_t>(n)).Char(' ').Hex(ip).Char(' ');
          WriteLocation(out, ip);
          out.Char('\n');
          if (unwinder.step(&cursor) <= 0) break;
        }
      }
    }
    // A stack that overflowed has its pointer below the stack's memory (in
    // nothing mapped, or in a thread's guard page): the dump then starts
    // where the readable stack does.
    std::uint64_t sp = context.Rsp, limit = sp + kStackBytes;
    const Mapping* stack = MappingOf(sp);
    if (stack && !stack->readable) stack = nullptr;
    for (std::size_t i = 0; !stack && i < g_mapCount; ++i)
      if (g_maps[i].readable && g_maps[i].start > sp && g_maps[i].start < limit) stack = &g_maps[i];
    if (stack && stack->start > sp) sp = stack->start;
    // Ends at the mapping's end or at the 64 KiB limit, whichever is lower. With Rsp 0x7000 and
    // readable memory from 0x8000, the limit is 0x17000 and up to 0xF000 bytes are dumped from
    // 0x8000. No readable stack gives 0.
    std::uint64_t bytes = stack && stack->readable ? (stack->end < limit ? stack->end : limit) - sp : 0;
    out.Text("Stack from ").Hex(sp).Text(", ").Dec(bytes).Text(" bytes:\n");
    for (std::uint64_t at = 0; at < bytes; at += 16) {
      out.Hex(sp + at).Char(':');
      for (std::uint64_t b = at; b < at + 16 && b < bytes; ++b) out.Char(' ').Bytes(PeekByte(sp + b), 2);
      out.Char('\n');
    }
  }
  close(fd);
}

// What the filter decides, acted on. True: resume with the context.
bool Dispatch(EXCEPTION_RECORD& record, CONTEXT& context, int signal, int signalCode, ucontext_t* uc, bool fromSignal) {
  // Uses _exit, which runs no atexit handlers or destructors in the broken process. A parent sees
  // only the low 8 bits of the code.
  if (g_crashing.exchange(1) != 0) _exit(static_cast<int>(record.ExceptionCode));  // a fault while handling one
  WriteReport(record, context, signal, signalCode, uc, fromSignal);
  LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
  EXCEPTION_POINTERS pointers{&record, &context};
  LONG outcome = filter ? filter(&pointers) : EXCEPTION_CONTINUE_SEARCH;
  if (outcome == EXCEPTION_EXECUTE_HANDLER) _exit(static_cast<int>(record.ExceptionCode));
  if (outcome == EXCEPTION_CONTINUE_EXECUTION && !(record.ExceptionFlags & EXCEPTION_NONCONTINUABLE)) {
    // Cleared before resuming, so that a later exception is handled in full and not taken for a
    // nested one.
    g_crashing.store(0);
    return true;
  }
  return false;
}

// Maps the signal and its si_code to an exception code. `kind` is set only for an access violation
// and otherwise keeps the caller's value.
DWORD CodeOf(int signal, const siginfo_t* info, const ucontext_t* uc, ULONG_PTR& kind) {
  switch (signal) {
    case SIGSEGV: {
      auto fault = reinterpret_cast<std::uint64_t>(info->si_addr);
      auto sp = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
      // A fault next to the stack pointer is the stack running into its guard.
      if (info->si_code > 0 && (fault > sp ? fault - sp : sp - fault) <= 64 * 1024) return EXCEPTION_STACK_OVERFLOW;
      auto error = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
      // Bits of the x86 page-fault error code: 0x10 is an instruction fetch, 0x2 a write. The
      // fetch is tested first, and the results 8, 1 and 0 are those AccessKind names.
      kind = (error & 0x10) ? 8 : (error & 0x2) ? 1 : 0;
      return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
      return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                        : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
          return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
          return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
          return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
          return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
          return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB:
          return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default:
          return EXCEPTION_FLT_INVALID_OPERATION;
      }
    case SIGTRAP:
      return info->si_code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT;
    default:
      return STATUS_FATAL_APP_EXIT;
  }
}

// Restores the default action, not the handler found in g_previous, so what follows ends the
// process without coming back to OnSignal.
void PassOn(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void OnSignal(int signal, siginfo_t* info, void* raw) {
  auto* uc = static_cast<ucontext_t*>(raw);
  EXCEPTION_RECORD record{};
  CONTEXT context;
  ContextFromUcontext(*uc, context);
  ULONG_PTR kind = 0;
  record.ExceptionCode = CodeOf(signal, info, uc, kind);
  record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
    record.NumberParameters = 2;
    record.ExceptionInformation[0] = kind;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  }
  // abort() does not return to its caller, so a filter's wish to continue is refused in Dispatch.
  if (signal == SIGABRT) record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  if (Dispatch(record, context, signal, info->si_code, uc, true)) {
    // The kernel reloads the registers from this ucontext when the handler returns, so the program
    // goes on where the filter's context points.
    UcontextFromContext(context, *uc);
    return;
  }
  // Passed on: the signal's default action. A fault of the program comes
  // back when the instruction runs again; a sent signal is sent again.
  PassOn(signal);
  // Returning would not bring these back: a code of 0 or less means a process sent the signal, and
  // after a breakpoint the instruction pointer is already past it. The raised signal is blocked
  // while the handler runs and is delivered on return.
  if (info->si_code <= 0 || signal == SIGTRAP || signal == SIGABRT) raise(signal);
}

[[noreturn]] void OnTerminate() {
  ucontext_t uc;
  getcontext(&uc);
  EXCEPTION_RECORD record{};
  CONTEXT context;
  ContextFromUcontext(uc, context);
  record.ExceptionCode = 0xE06D7363u;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = __builtin_return_address(0);
  Dispatch(record, context, 0, 0, &uc, false);
  // Must come before abort(), whose SIGABRT would otherwise enter OnSignal and end in Dispatch's
  // check for a nested exception.
  PassOn(SIGABRT);
  std::abort();
}

// The alternate signal stack of one thread, freed when the thread ends.
class AltStack {
 public:
  void Install() {
    if (m_memory) return;
    stack_t current{};
    // A stack already installed is kept if it is large enough; a smaller one is replaced.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kAltStackSize)
      return;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, kAltStackSize);
      return;
    }
    // Set only after sigaltstack succeeded, so the destructor frees nothing that this object did
    // not install.
    m_memory = memory;
  }
  ~AltStack() {
    if (!m_memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // The stack is switched off before it is unmapped; a signal arriving in between would
    // otherwise run on freed memory.
    sigaltstack(&off, nullptr);
    munmap(m_memory, kAltStackSize);
  }

 private:
  void* m_memory = nullptr;
};

// The thread_local object ties the stack to the calling thread, so this must run on the thread
// that is to be protected. A second call on the same thread changes nothing.
void InstallAltStack() {
  thread_local AltStack stack;
  stack.Install();
}

void DefaultFolder() {
  // A folder set earlier through SetCrashReportFolder wins over the default.
  if (g_folder[0]) return;
  std::string data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    data = xdg;
  else if (const char* home = std::getenv("HOME"))
    data = std::string(home) + "/.local/share";
  else
    return;
  std::string folder = data + "/CrashDumps";
  // Creates just the last two levels; folders above them must exist. Failures are ignored here,
  // and a report then simply cannot be opened.
  mkdir(data.c_str(), 0700);
  mkdir(folder.c_str(), 0700);
  if (folder.size() < sizeof(g_folder)) std::memcpy(g_folder, folder.c_str(), folder.size() + 1);
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter) {
  // The filter is swapped before the handlers change, so a signal right after installation already
  // finds it. Replacing one filter by another touches nothing else.
  LPTOP_LEVEL_EXCEPTION_FILTER previous = g_filter.exchange(lpTopLevelExceptionFilter);
  if (lpTopLevelExceptionFilter && !g_installed) {
    // Opened now: neither may load anything once a crash is under way.
    GetUnwinder();
    qmv::platform::diag::RegisterDbgHelp();
    DefaultFolder();
    InstallAltStack();
    // Threads the layer starts from now on get theirs too, so that a stack
    // overflow on any of them is reported.
    qmv::platform::SetThreadStartHook(&InstallAltStack);
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      struct sigaction action {};
      action.sa_sigaction = &OnSignal;
      // SA_ONSTACK moves the handler to the alternate stack, without which a stack overflow could
      // not be handled. The empty mask lets a different fault inside the handler reach Dispatch,
      // while a repeat of the same signal is blocked and the kernel ends the process.
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      sigaction(kSignals[i], &action, &g_previous[i]);
    }
    g_previousTerminate = std::set_terminate(&OnTerminate);
    g_installed = true;
  } else if (!lpTopLevelExceptionFilter && g_installed) {
    // Puts back the handlers that were in place at installation. Alternate stacks already set up
    // stay until their threads end.
    for (std::size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previousTerminate);
    qmv::platform::SetThreadStartHook(nullptr);
    g_installed = false;
  }
  return previous;
}

namespace {

// Overlaid on the raw argument array of RaiseException, so the order and sizes of the fields must
// not change. With its padding it takes 24 bytes, or three arguments.
struct ThreadNameInfo {
  DWORD dwType;  // 0x1000
  LPCSTR szName;
  DWORD dwThreadID;  // -1: the calling thread
  DWORD dwFlags;
};

}  // namespace

VOID RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                    const ULONG_PTR* lpArguments) {
  if (dwExceptionCode == 0x406D1388u && lpArguments &&
      nNumberOfArguments * sizeof(ULONG_PTR) >= sizeof(ThreadNameInfo)) {
    ThreadNameInfo info;
    std::memcpy(&info, lpArguments, sizeof(info));
    if (info.dwType == 0x1000) SetThreadName(info.dwThreadID, info.szName);
    // A request to name a thread ends here: it writes no report and does not reach the filter,
    // even when dwType differs.
    return;
  }
  ucontext_t uc;
  getcontext(&uc);
  EXCEPTION_RECORD record{};
  CONTEXT context;
  ContextFromUcontext(uc, context);
  record.ExceptionCode = dwExceptionCode;
  record.ExceptionFlags = dwExceptionFlags & EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = __builtin_return_address(0);
  // The count is clamped to the record's array, which bounds the copy below.
  record.NumberParameters =
      nNumberOfArguments < EXCEPTION_MAXIMUM_PARAMETERS ? nNumberOfArguments : EXCEPTION_MAXIMUM_PARAMETERS;
  if (lpArguments) std::memcpy(record.ExceptionInformation, lpArguments, record.NumberParameters * sizeof(ULONG_PTR));
  // A filter that continues makes this an ordinary return to the caller; register changes in the
  // context are not applied here, unlike in OnSignal.
  if (Dispatch(record, context, 0, 0, &uc, false)) return;
  PassOn(SIGABRT);
  std::abort();
}

VOID RtlCaptureContext(PCONTEXT ContextRecord) {
  ucontext_t uc;
  getcontext(&uc);
  ContextFromUcontext(uc, *ContextRecord);
}

namespace qmv::platform {

void SetCrashReportFolder(const wchar_t* folder) {
  std::string posix;
  // A path that cannot be converted, or is empty, leaves the current folder as it is, as does one
  // that is too long below.
  if (!folder || !WindowsPathToPosix(folder, posix) || posix.empty()) return;
  while (posix.size() > 1 && posix.back() == '/') posix.pop_back();
  if (posix.size() >= sizeof(g_folder)) return;
  mkdir(posix.c_str(), 0700);
  std::memcpy(g_folder, posix.c_str(), posix.size() + 1);
}

// Empty until a report file has been opened. The pointer refers to a static buffer that the next
// report overwrites, so copy the text to keep it.
const char* LastCrashReportPath() { return g_lastReport; }

}  // namespace qmv::platform
