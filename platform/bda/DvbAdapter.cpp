/*
 * Receives a broadcast multiplex as 188-byte transport packets, either from a Linux DVB device or
 * from files that stand for frequencies. ListDvbAdapters finds what can be opened and gives each
 * entry a path. OpenDvbAdapter turns such a path back into an adapter, telling the two kinds apart
 * by the "virtual:" prefix. The caller then tunes, and from there on reads packets and asks for
 * signal figures; before a successful tuning, Read returns 0. In both adapters a mutex guards the
 * tuning state, and the longer waits release it or run without it, so a new Tune can get in while
 * a Read is waiting.
 */
#include "platform/bda/DvbAdapter.h"

#include <fcntl.h>
#include <libdvbv5/dvb-demux.h>
#include <libdvbv5/dvb-fe.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/base/utf.h"

namespace qmv::platform::bda {

namespace {

constexpr size_t kPacket = 188;
constexpr wchar_t kVirtualPrefix[] = L"virtual:";

// ------------------------------------------------------------ virtual adapter

class VirtualAdapter : public DvbAdapter {
 public:
  // The description is kept for the adapter's lifetime and not changed afterwards, because m_tuned
  // points into its frequency list.
  explicit VirtualAdapter(VirtualDescription description) : m_description(std::move(description)) {}

  HRESULT Tune(ULONG frequency, ULONG, ULONG) override {
    std::lock_guard lock(m_mutex);
    // Closing a stream that is not open sets its fail bit, and a previous file may have left the
    // end-of-file bit; clear() removes both before the next open.
    m_file.close();
    m_file.clear();
    m_tuned = nullptr;
    // The loop runs to the end, so when a frequency is listed twice the last entry counts.
    for (const auto& f : m_description.frequencies)
      if (f.frequency == frequency) m_tuned = &f;
    // An entry marked as not present keeps its strength and quality figures for Signal but opens
    // no file, so Read returns 0 for it. A file that cannot be opened makes the frequency look
    // like one without a broadcast.
    if (m_tuned && m_tuned->present) {
      m_file.open(m_tuned->file, std::ios::binary);
      if (!m_file) m_tuned = nullptr;
    }
    // Dropping the pacing makes the next clock reference the new match to the present time. The
    // changed generation together with the notification ends a Read that is still waiting on
    // behalf of the old frequency.
    m_pacing = false;
    ++m_generation;
    m_tuned_cv.notify_all();
    return S_OK;  // a frequency nothing is broadcast on tunes, without a signal
  }

  bool TakeRestart() override {
    std::lock_guard lock(m_mutex);
    // Reading the flag also clears it, so one restart is reported once.
    return std::exchange(m_restart, false);
  }

  DvbSignal Signal() override {
    std::lock_guard lock(m_mutex);
    DvbSignal s;
    if (!m_tuned) return s;
    s.present = m_tuned->present;
    // An absent signal is never reported as locked, whatever the description says.
    s.locked = m_tuned->present && m_tuned->locked;
    s.strength = m_tuned->strength;
    s.quality = m_tuned->quality;
    return s;
  }

  // Reads whole packets from the file, holds them back until their clock time has come, and
  // rewinds at the end. Runs under the lock except while it sleeps or waits.
  size_t Read(BYTE* buffer, size_t size, DWORD waitMs) override {
    std::unique_lock lock(m_mutex);
    if (!m_tuned || !m_tuned->locked || !m_file.is_open()) {
      // The lock is released before the sleep so that Tune and Signal are not held up. The short
      // sleep, at most 20 ms, keeps a caller that reads in a loop from spinning.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(waitMs, 20)));
      return 0;
    }
    // Rounds down to whole packets: a request for 1000 bytes reads 940, which is five packets.
    size = size / kPacket * kPacket;
    m_file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(size));
    size_t got = static_cast<size_t>(m_file.gcount()) / kPacket * kPacket;
    // A short read means the end of the file. The bytes read so far are still returned, and the
    // restart flag tells that the read after this one begins a new pass. The clock match is
    // dropped as well, since the references jump back to their first value.
    if (got < size) {
      // A broadcast never ends: the file starts again.
      m_file.clear();
      m_file.seekg(0);
      m_pacing = false;
      m_restart = true;
    }
    if (got && m_tuned->paced) {
      const auto wait = PaceDelay(buffer, got);
      if (wait.count() > 0) {
        // A tuning ends the wait at once; what was read for a frequency no
        // longer tuned is not handed out.
        const unsigned generation = m_generation;
        // The wait releases the mutex, which lets Tune in. The predicate compares generations, so
        // a wakeup without a new tuning does not end the wait.
        if (m_tuned_cv.wait_for(lock, std::min(wait, std::chrono::milliseconds(200)),
                                [&] { return generation != m_generation; }))
          return 0;
      }
    }
    return got;
  }

 private:
  // Delivers the file at the rate of its programme clock references: the
  // first reference read after a tuning is matched to now.
  std::chrono::milliseconds PaceDelay(const BYTE* data, size_t size) {
    for (size_t at = 0; at + kPacket <= size; at += kPacket) {
      const BYTE* p = data + at;
      // A clock reference needs the sync byte, the adaptation field flag, a field of at least 7
      // bytes (flags and six reference bytes) and the PCR flag. Other packets say nothing about
      // time.
      if (p[0] != 0x47 || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10)) continue;
      const unsigned pid = ((p[1] & 0x1F) << 8) | p[2];
      // Puts the 33-bit base together, counted at 90 kHz; its lowest bit is the top bit of byte
      // 10. The 27 MHz extension is left out, as waiting in milliseconds needs no finer value.
      const uint64_t base = (uint64_t(p[6]) << 25) | (uint64_t(p[7]) << 17) | (uint64_t(p[8]) << 9) |
                            (uint64_t(p[9]) << 1) | (p[10] >> 7);
      const auto now = std::chrono::steady_clock::now();
      // A reference that cannot be compared with the match is not waited for: another PID, a value
      // that went backwards or one more than an hour ahead. It becomes the new match instead, so a
      // jump in the file causes no long stall.
      if (!m_pacing || pid != m_pcrPid || base < m_pcrStart || base - m_pcrStart > 90000ull * 3600) {
        m_pacing = true;
        m_pcrPid = pid;
        m_pcrStart = base;
        m_clockStart = now;
        continue;
      }
      // 90 kHz ticks times 100/9 are microseconds: 9000 ticks give 100000, so that reference is
      // due 100 ms after the match.
      const auto due = m_clockStart + std::chrono::microseconds((base - m_pcrStart) * 100 / 9);
      if (due > now) return std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
    }
    return std::chrono::milliseconds(0);
  }

  VirtualDescription m_description;
  std::mutex m_mutex;
  std::condition_variable m_tuned_cv;
  // Points into m_description.frequencies; null while nothing is received.
  const VirtualFrequency* m_tuned = nullptr;
  std::ifstream m_file;
  bool m_pacing = false;
  bool m_restart = false;
  // Counts tunings, so that a waiting Read can tell that the frequency changed under it.
  unsigned m_generation = 0;
  unsigned m_pcrPid = 0;
  uint64_t m_pcrStart = 0;
  std::chrono::steady_clock::time_point m_clockStart;
};

// ------------------------------------------------------------ Linux DVB device

class LinuxAdapter : public DvbAdapter {
 public:
  // Takes ownership of the frontend handle, which the destructor closes after the stream.
  LinuxAdapter(int adapter, dvb_v5_fe_parms* frontend) : m_adapter(adapter), m_frontend(frontend) {}
  ~LinuxAdapter() override {
    CloseStream();
    dvb_fe_close(m_frontend);
  }

  // Stops the old stream, sets the frontend, then opens the demux and the dvr device. A failure on
  // the way closes what was opened, so Read finds no descriptor and returns 0.
  HRESULT Tune(ULONG frequency, ULONG bandwidth, ULONG symbolRate) override {
    std::lock_guard lock(m_mutex);
    CloseStream();
    // Satellite frontends take kHz, the others Hz.
    const bool satellite = m_frontend->current_sys == SYS_DVBS || m_frontend->current_sys == SYS_DVBS2;
    // The parameters come in kHz: 506000 is stored as 506000000 Hz for a terrestrial or cable
    // frontend and unchanged for a satellite one.
    dvb_fe_store_parm(m_frontend, DTV_FREQUENCY, satellite ? frequency : frequency * 1000);
    // A zero bandwidth or symbol rate leaves the value the frontend handle already holds.
    if (bandwidth) dvb_fe_store_parm(m_frontend, DTV_BANDWIDTH_HZ, bandwidth * 1000);
    if (symbolRate) dvb_fe_store_parm(m_frontend, DTV_SYMBOL_RATE, symbolRate * 1000);
    if (dvb_fe_set_parms(m_frontend) < 0) return E_FAIL;
    // The whole multiplex goes to the dvr device.
    m_demux = dvb_dmx_open(m_adapter, 0);
    if (m_demux < 0) return HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    // PID 0x2000 is the Linux demux's number for the full transport stream, and the TS tap output
    // sends it to the dvr device. The buffer of 4 << 20 bytes (4 MiB) bridges pauses between
    // reads.
    if (dvb_set_pesfilter(m_demux, 0x2000, DMX_PES_OTHER, DMX_OUT_TS_TAP, 4 << 20) < 0) {
      CloseStream();
      return E_FAIL;
    }
    const std::string dvr = "/dev/dvb/adapter" + std::to_string(m_adapter) + "/dvr0";
    m_dvr = ::open(dvr.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_dvr < 0) {
      CloseStream();
      return HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    }
    return S_OK;
  }

  DvbSignal Signal() override {
    std::lock_guard lock(m_mutex);
    DvbSignal s;
    // Refreshes the cached figures that the calls below pick from; when that fails, the result
    // says no signal.
    if (dvb_fe_get_stats(m_frontend) < 0) return s;
    uint32_t status = 0, strength = 0;
    dvb_fe_retrieve_stats(m_frontend, DTV_STATUS, &status);
    s.present = status & FE_HAS_SIGNAL;
    s.locked = status & FE_HAS_LOCK;
    if (dvb_fe_retrieve_stats(m_frontend, DTV_STAT_SIGNAL_STRENGTH, &strength) == 0)
      s.strength = static_cast<LONG>(strength);
    // The library grades quality in three steps, spread here over 0 to 100; an unknown grade
    // counts as 0.
    switch (dvb_fe_retrieve_quality(m_frontend, 0)) {
      case DVB_QUAL_POOR:
        s.quality = 33;
        break;
      case DVB_QUAL_OK:
        s.quality = 66;
        break;
      case DVB_QUAL_GOOD:
        s.quality = 100;
        break;
      default:
        s.quality = 0;
        break;
    }
    return s;
  }

  size_t Read(BYTE* buffer, size_t size, DWORD waitMs) override {
    int dvr;
    {
      // The descriptor is copied under the lock and polled without it, so a tuning need not wait
      // for the poll to end.
      std::lock_guard lock(m_mutex);
      dvr = m_dvr;
    }
    if (dvr < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(waitMs, 20)));
      return 0;
    }
    pollfd pfd{dvr, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(waitMs)) <= 0) return 0;
    std::lock_guard lock(m_mutex);
    // A tuning during the poll may have replaced the stream. Should the new one have got the same
    // descriptor number, the read below still goes to the current stream, and O_NONBLOCK keeps it
    // from blocking with the lock held.
    if (m_dvr != dvr) return 0;
    size = size / kPacket * kPacket;
    // The dvr device hands whole packets out; keep what is left of one.
    ssize_t got = ::read(m_dvr, buffer + m_carry.size(), size - m_carry.size());
    // Nothing read or an error leaves m_carry as it was for the next call.
    if (got <= 0) return 0;
    // The read left room at the front for the bytes kept from last time. With nothing carried, a
    // read of 1000 bytes returns 940 and keeps 60; the next read then starts at buffer + 60.
    std::copy(m_carry.begin(), m_carry.end(), buffer);
    size_t total = m_carry.size() + static_cast<size_t>(got);
    const size_t whole = total / kPacket * kPacket;
    m_carry.assign(buffer + whole, buffer + total);
    return whole;
  }

 private:
  // Can be called at any stage of opening, and repeatedly, because -1 marks what is not open. Tune
  // calls it with the lock held. The carried bytes go too: part of a packet of the old multiplex
  // must not be joined to the new one.
  void CloseStream() {
    if (m_dvr >= 0) ::close(m_dvr);
    if (m_demux >= 0) dvb_dmx_close(m_demux);
    m_dvr = m_demux = -1;
    m_carry.clear();
  }

  int m_adapter;
  dvb_v5_fe_parms* m_frontend;
  std::mutex m_mutex;
  int m_demux = -1;
  int m_dvr = -1;
  std::vector<BYTE> m_carry;
};

// Any other text counts as true, an empty value and "No" with a capital included.
bool ParseBool(const std::string& value) { return value != "0" && value != "false" && value != "no"; }

}  // namespace

// Returns false, with `out` untouched, when the file cannot be opened. Otherwise `out` is reset to
// its defaults and filled line by line; words without '=' and unknown keys are passed over.
bool ReadVirtualDescription(const std::string& path, VirtualDescription& out) {
  std::ifstream in(path);
  if (!in) return false;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  out = {};
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string word;
    VirtualFrequency f;
    bool isFrequency = false;
    while (words >> word) {
      const auto eq = word.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      // For "name=QMV Virtual Tuner" the word holds "QMV" and the rest of the line " Virtual
      // Tuner", blank included. Later pairs on the line therefore belong to the name.
      if (key == "name") {
        // The name takes the rest of the line, blanks included.
        std::string rest;
        std::getline(words, rest);
        out.name = Utf8ToWide(value + rest);
        break;
      }
      if (key == "frequency") {
        isFrequency = true;
        f.frequency = static_cast<ULONG>(std::strtoul(value.c_str(), nullptr, 10));
      } else if (key == "file") {
        std::filesystem::path file(value);
        f.file = (file.is_relative() ? folder / file : file).string();
      } else if (key == "strength") {
        f.strength = std::atol(value.c_str());
      } else if (key == "quality") {
        f.quality = std::atol(value.c_str());
      } else if (key == "present") {
        f.present = ParseBool(value);
      } else if (key == "locked") {
        f.locked = ParseBool(value);
      } else if (key == "pace") {
        f.paced = ParseBool(value);
      }
    }
    // A value that is not a number reads as 0 and so drops the line.
    if (isFrequency && f.frequency) out.frequencies.push_back(f);
  }
  return true;
}

std::vector<DvbAdapterInfo> ListDvbAdapters() {
  std::vector<DvbAdapterInfo> list;
  // A description that cannot be read leaves the virtual adapter out of the list without failing
  // the listing.
  if (const char* described = std::getenv("QMV_VIRTUAL_DVB"); described && *described) {
    VirtualDescription description;
    if (ReadVirtualDescription(described, description))
      list.push_back({description.name, kVirtualPrefix + Utf8ToWide(described)});
  }
  std::error_code ec;
  for (int n = 0; n < 16; ++n) {
    const std::string folder = "/dev/dvb/adapter" + std::to_string(n);
    if (!std::filesystem::exists(folder + "/frontend0", ec)) continue;
    std::wstring name = L"DVB adapter " + std::to_wstring(n);
    // The frontend is opened just long enough to read its name. One that cannot be opened now, for
    // instance because it is in use, stays listed under the general name.
    if (dvb_v5_fe_parms* fe = dvb_fe_open(n, 0, 0, 0)) {
      if (fe->info.name[0]) name = Utf8ToWide(fe->info.name);
      dvb_fe_close(fe);
    }
    list.push_back({name, Utf8ToWide(folder)});
  }
  return list;
}

// On success `hr` is S_OK and the caller owns the adapter. The description is read again here, so
// changes to it since the listing take effect.
std::unique_ptr<DvbAdapter> OpenDvbAdapter(const std::wstring& path, HRESULT& hr) {
  hr = S_OK;
  if (path.rfind(kVirtualPrefix, 0) == 0) {
    VirtualDescription description;
    if (!ReadVirtualDescription(WideToUtf8(path.substr(std::wcslen(kVirtualPrefix))), description)) {
      hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    return std::make_unique<VirtualAdapter>(std::move(description));
  }
  const std::string folder = WideToUtf8(path);
  const auto at = folder.rfind("adapter");
  if (at == std::string::npos) {
    hr = E_INVALIDARG;
    return nullptr;
  }
  // Skips the seven letters of "adapter": "/dev/dvb/adapter3" gives 3.
  const int adapter = std::atoi(folder.c_str() + at + 7);
  dvb_v5_fe_parms* fe = dvb_fe_open(adapter, 0, 0, 0);
  if (!fe) {
    hr = HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    return nullptr;
  }
  return std::make_unique<LinuxAdapter>(adapter, fe);
}

}  // namespace qmv::platform::bda
