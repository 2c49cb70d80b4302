// The process's list of ASIO drivers: the virtual ones of the description and
// one per ALSA hardware device, their class objects and their listing under
// HKLM\SOFTWARE\ASIO.
#include "platform/audio/AsioDrivers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/audio/AsioDriver.h"
#include "platform/audio/DescriptionText.h"
#include "platform/base/utf.h"
#include "platform/com/comclasses.h"
#include "platform/registry/KeyRefreshers.h"
#include "platform/registry/winreg.h"

namespace qmv::platform::audio {

// The ALSA side (AsioAlsa.cpp).
void AppendAlsaAsioDrivers(std::vector<AsioDriverSpec>* specs);
bool AlsaAsioDriverSpec(int card, int device, AsioDriverSpec* spec);
AsioDriver::Probe AlsaAsioProbe(int card, int device);
AsioDriver::OutputFactory AlsaAsioOutput(int card, int device);
bool AlsaAsioDevice(const AsioDriverSpec& spec, int* card, int* device);

namespace {

// Used both to write the listing and to name the key whose readers trigger it, so the two stay on
// the same path.
constexpr wchar_t kAsioKey[] = L"SOFTWARE\\ASIO";
// Which entries under SOFTWARE\ASIO the layer wrote, so that it can take them
// back when their drivers are gone.
constexpr wchar_t kListedKey[] = L"Software\\QMV\\Audio";
constexpr wchar_t kListedValue[] = L"ListedAsioDrivers";

// A class identifier from a name: the same in every process for one name.
CLSID DerivedClsid(const std::string& text) {
  // Two running hashes over the same bytes fill the 128 bits between them: a supplies Data1 to
  // Data3 and b supplies Data4. Changing either constant or the order of the steps gives every
  // driver whose identifier is derived a new one, and identifiers that hosts have stored would no
  // longer match.
  std::uint64_t a = 1469598103934665603ull, b = 0x9E3779B97F4A7C15ull;
  for (unsigned char c : text) {
    a = (a ^ c) * 1099511628211ull;
    b = (b ^ c) * 0x100000001B3ull + 0x2545F4914F6CDD1Dull;
  }
  CLSID clsid{};
  clsid.Data1 = static_cast<DWORD>(a >> 32);
  clsid.Data2 = static_cast<WORD>(a >> 16);
  // The low twelve bits of a are kept and the top nibble is forced to 5, so low bits of 0xABCD
  // become 0x5BCD.
  clsid.Data3 = static_cast<WORD>((a & 0x0FFF) | 0x5000);  // a name-based identifier
  for (int i = 0; i < 8; ++i) clsid.Data4[i] = static_cast<BYTE>(b >> (56 - 8 * i));
  // The two top bits become binary 10, the variant mark of a standard identifier: 0xFF turns into
  // 0xBF and 0x00 into 0x80. This has to follow the loop, which writes the whole byte.
  clsid.Data4[0] = static_cast<BYTE>((clsid.Data4[0] & 0x3F) | 0x80);
  return clsid;
}

// The virtual output: records every half at the driver's pace.
class VirtualOutput final : public AsioOutput {
 public:
  ASIOError Open(double, bool, const std::vector<LONG>&, const std::vector<ASIOSampleType>&, LONG) override {
    return ASE_OK;
  }
  // False would mean that the device is gone, so a virtual output never ends the stream from its
  // side. It does not wait either.
  bool Play(const std::vector<const BYTE*>&) override { return true; }
  void Close() override {}
};

// A set record marks a virtual driver: RegisterDriverClass chooses the output by it and looks at
// card and device only when it is null.
struct DriverEntry {
  AsioDriverSpec spec;
  std::shared_ptr<VirtualAsioRecord> record;  // virtual drivers only
  int card = -1, device = -1;                 // ALSA drivers only
};

// The names are matched exactly in lower case, so the caller lowers the text first. An unknown
// name leaves the result as it was.
bool ParseType(const std::string& text, ASIOSampleType* type) {
  static const std::map<std::string, ASIOSampleType> kTypes = {
      {"int16msb", ASIOSTInt16MSB},     {"int24msb", ASIOSTInt24MSB},     {"int32msb", ASIOSTInt32MSB},
      {"float32msb", ASIOSTFloat32MSB}, {"float64msb", ASIOSTFloat64MSB}, {"int32msb16", ASIOSTInt32MSB16},
      {"int32msb18", ASIOSTInt32MSB18}, {"int32msb20", ASIOSTInt32MSB20}, {"int32msb24", ASIOSTInt32MSB24},
      {"int16lsb", ASIOSTInt16LSB},     {"int24lsb", ASIOSTInt24LSB},     {"int32lsb", ASIOSTInt32LSB},
      {"float32lsb", ASIOSTFloat32LSB}, {"float64lsb", ASIOSTFloat64LSB}, {"int32lsb16", ASIOSTInt32LSB16},
      {"int32lsb18", ASIOSTInt32LSB18}, {"int32lsb20", ASIOSTInt32LSB20}, {"int32lsb24", ASIOSTInt32LSB24}};
  auto it = kTypes.find(text);
  if (it == kTypes.end()) return false;
  *type = it->second;
  return true;
}

// Adds its bit to the mask rather than replacing it, so one call per list item collects them all.
bool ParseRefusal(const std::string& text, unsigned* refusal) {
  static const std::map<std::string, unsigned> kRefusals = {{"init", kRefuseInit},
                                                            {"can_rate", kRefuseCanRate},
                                                            {"set_rate", kRefuseSetRate},
                                                            {"get_rate", kRefuseGetRate},
                                                            {"channels", kRefuseChannels},
                                                            {"channel_info", kRefuseChannelInfo},
                                                            {"buffer_size", kRefuseBufferSize},
                                                            {"create_buffers", kRefuseCreateBuffers},
                                                            {"half_buffer", kRefuseHalfBuffer},
                                                            {"start", kRefuseStart},
                                                            {"stop", kRefuseStop},
                                                            {"latencies", kRefuseLatencies},
                                                            {"io_format", kRefuseIoFormat},
                                                            {"dsd", kRefuseDsd},
                                                            {"output_ready", kRefuseOutputReady}};
  auto it = kRefusals.find(text);
  if (it == kRefusals.end()) return false;
  *refusal |= it->second;
  return true;
}

// Replaces the defaults rather than adding to them. Zero, anything above 100000000 and an empty
// list are refused; a failure can leave the vector partly filled, which does no harm because the
// caller then drops the whole description.
bool ParseRates(const std::string& value, std::vector<double>* rates) {
  rates->clear();
  unsigned long long n = 0;
  for (const std::string& item : SplitList(value)) {
    if (!ParseNumber(item, &n) || n == 0 || n > 100000000) return false;
    rates->push_back(static_cast<double>(n));
  }
  return !rates->empty();
}

// Applies one `key = value` line; false with a reason.
bool ApplyKey(AsioDriverSpec& s, const std::string& key, const std::string& value, std::string* error) {
  unsigned long long n = 0;
  // Leaves the parsed value in n for the branch that called it. The returns here and below use the
  // comma operator: the message is assigned first, then false is the result.
  auto number = [&](unsigned long long max) {
    if (!ParseNumber(value, &n) || n > max) return *error = "bad number for " + key + ": " + value, false;
    return true;
  };
  if (key == "name") {
    // The length is counted in UTF-8 bytes, before the conversion to wide characters. Sixteen
    // letters of two bytes each make 32 and are refused.
    if (value.empty() || value.size() > 31) return *error = "a name of 1 to 31 characters", false;
    s.name = Utf8ToWide(value);
  } else if (key == "clsid") {
    std::wstring text = Utf8ToWide(value);
    if (FAILED(CLSIDFromString(text.c_str(), &s.clsid))) return *error = "bad clsid: " + value, false;
  } else if (key == "description") {
    s.description = Utf8ToWide(value);
  } else if (key == "outputs" || key == "inputs") {
    // Both counts may go up to 64, but only inputs may be 0: FinishSpec sizes the type list by the
    // outputs.
    if (!number(64) || (key == "outputs" && n == 0)) return *error = "bad " + key + ": " + value, false;
    (key == "outputs" ? s.outputs : s.inputs) = static_cast<LONG>(n);
  } else if (key == "types") {
    // A later types line replaces an earlier one. Whether the number of types fits the outputs is
    // left to FinishSpec, because the outputs line may still follow.
    s.types.clear();
    for (const std::string& item : SplitList(Lower(value))) {
      ASIOSampleType type = 0;
      if (!ParseType(item, &type)) return *error = "bad sample type: " + item, false;
      s.types.push_back(type);
    }
  } else if (key == "rates" || key == "dsd_rates") {
    if (!ParseRates(value, key == "rates" ? &s.rates : &s.dsdRates)) return *error = "bad " + key + ": " + value, false;
  } else if (key == "dsd") {
    const std::string v = Lower(value);
    if (v == "none")
      s.dsdType = -1;
    else if (v == "msb")
      s.dsdType = ASIOSTDSDInt8MSB1;
    else if (v == "lsb")
      s.dsdType = ASIOSTDSDInt8LSB1;
    else
      return *error = "bad dsd: " + value, false;
  } else if (key == "buffer") {
    std::vector<std::string> parts = SplitList(value);
    if (parts.size() != 4) return *error = "buffer needs minimum, maximum, preferred and granularity", false;
    // Signed parsing, since the granularity may be -1, which an unsigned number could not hold.
    long long v[4];
    for (int i = 0; i < 4; ++i) {
      char* end = nullptr;
      v[i] = std::strtoll(parts[i].c_str(), &end, 10);
      // Text left over after the digits, as in 64x, makes the value bad.
      if (!end || *end) return *error = "bad buffer: " + value, false;
    }
    // Keeps 1 <= minimum <= preferred <= maximum <= 1048576, so the three sizes fit a LONG. The
    // default 64 4096 512 -1 passes; 64 4096 32 -1 fails because 32 is below the minimum. The
    // granularity takes no part in the comparison.
    if (v[0] < 1 || v[1] < v[0] || v[2] < v[0] || v[2] > v[1] || v[1] > 1048576) {
      return *error = "bad buffer sizes: " + value, false;
    }
    s.minSize = static_cast<LONG>(v[0]);
    s.maxSize = static_cast<LONG>(v[1]);
    s.preferredSize = static_cast<LONG>(v[2]);
    s.granularity = static_cast<LONG>(v[3]);
  } else if (key == "latency") {
    std::vector<std::string> parts = SplitList(value);
    unsigned long long in = 0, out = 0;
    // The count is tested first, so the items are only read when there are exactly two of them.
    if (parts.size() != 2 || !ParseNumber(parts[0], &in) || !ParseNumber(parts[1], &out) || in > 1048576 ||
        out > 1048576) {
      return *error = "bad latency: " + value, false;
    }
    s.inputLatency = static_cast<LONG>(in);
    s.outputLatency = static_cast<LONG>(out);
  } else if (key == "clock") {
    const std::string v = Lower(value);
    if (v != "fast" && v != "realtime") return *error = "bad clock: " + value, false;
    s.realtime = v == "realtime";
  } else if (key == "rate") {
    if (!number(100000000) || n == 0) return false;
    s.startRate = static_cast<double>(n);
  } else if (key == "output_ready" || key == "record") {
    if (!number(1)) return false;
    (key == "record" ? s.record : s.outputReady) = n != 0;
  } else if (key == "rate_change_after") {
    std::vector<std::string> parts = SplitList(value);
    unsigned long long rate = 0;
    // The second item is optional. "100 48000" stores 100 and 48000, while "100" alone stores a
    // rate of 0, which stands for no rate given; for that reason a written 0 is refused.
    if (parts.empty() || parts.size() > 2 || !ParseNumber(parts[0], &n) || n == 0 ||
        (parts.size() == 2 && (!ParseNumber(parts[1], &rate) || rate == 0))) {
      return *error = "bad rate_change_after: " + value, false;
    }
    s.rateChangeAfter = n;
    s.rateChangeTo = static_cast<double>(rate);
  } else if (key == "reset_after") {
    // Any 64-bit count is accepted except 0, which is the field's default when no reset is asked
    // for.
    if (!number(~0ull) || n == 0) return *error = "bad reset_after: " + value, false;
    s.resetAfter = n;
  } else if (key == "refuse") {
    // Several refuse lines add up, unlike types and rates, where the last line wins.
    for (const std::string& item : SplitList(Lower(value))) {
      if (!ParseRefusal(item, &s.refusals)) return *error = "unknown refusal: " + item, false;
    }
  } else {
    return *error = "unknown key: " + key, false;
  }
  return true;
}

// Fills in and checks what depends on more than one key. It runs once the whole block has been
// read, so the keys may come in any order.
bool FinishSpec(AsioDriverSpec& s, std::string* error) {
  if (s.name.empty()) return *error = "a driver without name", false;
  // Needs the name, so the check above must come first. The prefix is part of the hashed text and
  // must stay as it is for the identifiers to stay the same. A clsid written as all zeros counts
  // as missing.
  if (s.clsid == GUID_NULL) s.clsid = DerivedClsid("qmv-virtual-asio:" + WideToUtf8(s.name));
  if (s.description.empty()) s.description = s.name;
  if (s.types.empty()) s.types.push_back(ASIOSTInt32LSB);
  if (s.types.size() != 1 && s.types.size() != static_cast<size_t>(s.outputs)) {
    return *error = "types names one type or one per output", false;
  }
  // Leaves exactly one type per output. With four outputs and the single type int16lsb the list
  // grows to four int16lsb; a list that already has one per output is unchanged.
  s.types.resize(s.outputs, s.types.back());
  // A start rate of 0 means that none was given and skips the check.
  if (s.startRate > 0 && std::find(s.rates.begin(), s.rates.end(), s.startRate) == s.rates.end()) {
    return *error = "rate is not among the rates", false;
  }
  return true;
}

// Whether this thread holds the list's lock: the registry it writes then must
// not list the drivers again (see the refresher below).
thread_local bool t_holdingList = false;

// Takes the list's lock and marks the thread as its holder for the same span. The flag is set
// after the lock is taken and cleared before it is released, as the destructor body runs before
// the members are destroyed. It is a plain flag over a mutex that is not recursive, so one thread
// must not nest two of these.
class Holding {
 public:
  explicit Holding(std::mutex& lock) : m_guard(lock) { t_holdingList = true; }
  ~Holding() { t_holdingList = false; }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;

 private:
  std::lock_guard<std::mutex> m_guard;
};

// The one list of the process. Public methods take the lock through Holding and work on entries
// loaded on first use; private methods expect the lock to be held already and must not call the
// public ones, which would lock again.
class DriverList {
 public:
  static DriverList& Instance() {
    // Never deleted, so calls that arrive while the process's static objects are being destroyed
    // still find a valid list.
    static auto* list = new DriverList();
    return *list;
  }

  std::vector<AsioDriverInfo> List() {
    Holding lock(m_lock);
    EnsureLoadedLocked();
    std::vector<AsioDriverInfo> infos;
    for (const auto& e : m_entries) infos.push_back({e.spec.name, e.spec.clsid, e.spec.description});
    return infos;
  }

  // Also drops drivers that Add put in, unless the description or the ALSA listing yields them
  // again.
  void Reload() {
    Holding lock(m_lock);
    LoadLocked();
  }

  bool Knows(REFCLSID clsid) {
    Holding lock(m_lock);
    EnsureLoadedLocked();
    return Find(clsid) != nullptr;
  }

  // All or nothing: every new entry is compared with the earlier new ones and with the whole list
  // before the first is registered, so a clash in the last one leaves the list untouched. Loading
  // first matters, as a later first load would clear what was added here.
  HRESULT Add(std::vector<DriverEntry> entries) {
    Holding lock(m_lock);
    EnsureLoadedLocked();
    for (size_t i = 0; i < entries.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (entries[j].spec.clsid == entries[i].spec.clsid || entries[j].spec.name == entries[i].spec.name) {
          return E_INVALIDARG;
        }
      }
      for (const auto& e : m_entries) {
        if (e.spec.clsid == entries[i].spec.clsid || e.spec.name == entries[i].spec.name) return E_INVALIDARG;
      }
    }
    for (auto& e : entries) {
      // Has to come before the move, which empties the entry.
      RegisterDriverClass(e);
      m_entries.push_back(std::move(e));
    }
    WriteListingLocked();
    return S_OK;
  }

  // Answers null for an unknown name and also for an ALSA driver, which has no record. The shared
  // pointer keeps the record alive for the caller even if the list is reloaded meanwhile.
  std::shared_ptr<VirtualAsioRecord> Record(const std::wstring& name) {
    Holding lock(m_lock);
    EnsureLoadedLocked();
    for (const auto& e : m_entries) {
      if (e.spec.name == name) return e.record;
    }
    return nullptr;
  }

 private:
  DriverEntry* Find(REFCLSID clsid) {
    for (auto& e : m_entries) {
      if (e.spec.clsid == clsid) return &e;
    }
    return nullptr;
  }

  void EnsureLoadedLocked() {
    if (!m_loaded) LoadLocked();
  }

  void LoadLocked() {
    // The old class identifiers are known only from the entries, so the classes are unregistered
    // before the list is cleared.
    for (const auto& e : m_entries) UnregisterBuiltinClass(e.spec.clsid);
    m_entries.clear();
    m_loaded = true;
    std::string text, folder, origin, error;
    std::vector<AsioDriverSpec> specs;
    if (ReadDescriptionText("QMV_ASIO_DRIVERS", L"AsioDriversFile", L"AsioDrivers", &text, &folder, &origin)) {
      if (!ParseAsioDriverDescription(text, &specs, &error)) {
        // An unreadable description costs all its virtual drivers, not just the faulty one, but
        // the ALSA devices below are still listed.
        std::fprintf(stderr, "qmv audio: %s: %s\n", origin.c_str(), error.c_str());
        specs.clear();
      }
    }
    for (auto& spec : specs) {
      DriverEntry entry;
      entry.spec = std::move(spec);
      entry.record = std::make_shared<VirtualAsioRecord>();
      m_entries.push_back(std::move(entry));
    }
    std::vector<AsioDriverSpec> alsa;
    AppendAlsaAsioDrivers(&alsa);
    for (auto& spec : alsa) {
      DriverEntry entry;
      entry.spec = std::move(spec);
      AlsaAsioDevice(entry.spec, &entry.card, &entry.device);
      // A virtual driver of the same name or class wins.
      bool taken = false;
      for (const auto& e : m_entries) taken |= e.spec.clsid == entry.spec.clsid || e.spec.name == entry.spec.name;
      if (!taken) m_entries.push_back(std::move(entry));
    }
    // Registered only once the list is settled, so an ALSA driver that lost to a virtual one gets
    // no class from here.
    for (const auto& e : m_entries) RegisterDriverClass(e);
    WriteListingLocked();
  }

  static void RegisterDriverClass(const DriverEntry& entry) {
    // The factory owns a copy, because entries move when the vector grows and vanish on a reload.
    // The copied shared pointer still refers to the same record, so all instances of a virtual
    // class write to one place.
    DriverEntry copy = entry;
    RegisterBuiltinClass(entry.spec.clsid, [copy](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
      if (outer) return CLASS_E_NOAGGREGATION;
      AsioDriver* driver = nullptr;
      if (copy.record) {
        driver = new AsioDriver(
            copy.spec, nullptr, [](const AsioDriverSpec&) { return std::make_unique<VirtualOutput>(); }, copy.record);
      } else {
        driver = new AsioDriver(copy.spec, AlsaAsioProbe(copy.card, copy.device),
                                AlsaAsioOutput(copy.card, copy.device), nullptr);
      }
      // The new driver starts with one reference. A successful query adds the caller's own, and
      // the release then drops the first; after a failed query that release destroys the driver.
      HRESULT hr = driver->QueryInterface(riid, ppv);
      driver->Release();
      return hr;
    });
  }

  // SOFTWARE\ASIO as the drivers' installers would have left it.
  void WriteListingLocked() {
    std::vector<std::wstring> previous;
    ReadListed(&previous);
    std::vector<std::wstring> now;
    for (const auto& e : m_entries) {
      HKEY key = nullptr;
      const std::wstring path = std::wstring(kAsioKey) + L"\\" + e.spec.name;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
          ERROR_SUCCESS) {
        // A name whose key could not be created is left out of the new record.
        continue;
      }
      WCHAR clsid[64] = {};
      StringFromGUID2(e.spec.clsid, clsid, 64);
      SetStringIfChanged(key, L"CLSID", clsid);
      SetStringIfChanged(key, L"Description", e.spec.description);
      RegCloseKey(key);
      now.push_back(e.spec.name);
    }
    for (const auto& name : previous) {
      if (std::find(now.begin(), now.end(), name) == now.end()) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kAsioKey) + L"\\" + name).c_str());
      }
    }
    // The comparison includes the order, so the same names in another order are written again.
    if (now == previous) return;
    std::wstring multi;
    for (const auto& name : now) multi += name + L'\0';
    // A multi-string ends with an empty string: B and C are stored as B, zero, C, zero, zero, and
    // the size written below counts both closing zeros.
    multi += L'\0';
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kListedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      RegSetValueExW(key, kListedValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                     static_cast<DWORD>(multi.size() * sizeof(WCHAR)));
      RegCloseKey(key);
    }
  }

  // Every process lists the drivers again: the registry is written only
  // where the listing changed.
  static void SetStringIfChanged(HKEY key, const wchar_t* name, const std::wstring& value) {
    WCHAR current[256] = {};
    DWORD bytes = sizeof current;
    if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, current, &bytes) == ERROR_SUCCESS &&
        value == current) {
      return;
    }
    // The size includes the terminating zero: a value of two characters is written as three.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
  }

  // Asks for the size first, then reads. If either call fails the names stay empty, and the caller
  // then has nothing to delete.
  static void ReadListed(std::vector<std::wstring>* names) {
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kListedKey, kListedValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
      return;
    }
    // One character more than the value needs, and zero, so the scan below finds an end even if
    // the stored data lacks its terminator.
    std::wstring buffer(bytes / sizeof(WCHAR) + 1, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kListedKey, kListedValue, RRF_RT_REG_MULTI_SZ, nullptr, buffer.data(),
                     &bytes) != ERROR_SUCCESS) {
      return;
    }
    size_t start = 0;
    // For A, zero, B, zero, zero the starts are 0, 2 and 4; the zero at 4 is the empty string that
    // ends the list.
    while (start < buffer.size() && buffer[start]) {
      size_t end = buffer.find(L'\0', start);
      names->push_back(buffer.substr(start, end - start));
      start = end + 1;
    }
  }

  std::mutex m_lock;
  bool m_loaded = false;
  std::vector<DriverEntry> m_entries;
};

// Asked by COM for a class nobody else answers: the drivers are listed then.
const bool g_resolverRegistered = [] {
  // Only the hook is installed at program start; the list is loaded by the first question. Loading
  // registers the classes, so when the answer is true the class is already in place.
  RegisterBuiltinClassResolver([](REFCLSID clsid) { return DriverList::Instance().Knows(clsid); });
  return true;
}();

// A program that reads SOFTWARE\ASIO to offer the installed drivers (as ASIO
// hosts do) finds the layer's drivers there, listed before its read.
const bool g_listingRefresherRegistered = [] {
  registry::RegisterMachineKeyRefresher(kAsioKey, [] {
    // Writing the listing touches this same key while the lock is held, and listing again on that
    // thread would lock the mutex a second time. The flag is per thread, so another thread still
    // goes in, waits for the lock and reads a finished listing. The returned list is not needed,
    // only the loading.
    if (!t_holdingList) DriverList::Instance().List();
  });
  return true;
}();

}  // namespace

// Collects the drivers in a local vector and appends them only when the whole text is good, so the
// caller's list is unchanged on failure.
bool ParseAsioDriverDescription(const std::string& text, std::vector<AsioDriverSpec>* specs, std::string* error) {
  std::vector<AsioDriverSpec> parsed;
  AsioDriverSpec current;
  bool open = false;
  // Closes the driver block being read. It does nothing before the first header, when there is no
  // block yet.
  auto finish = [&] {
    if (!open) return true;
    if (!FinishSpec(current, error)) return false;
    parsed.push_back(current);
    return true;
  };
  bool ok = ForEachDescriptionLine(
      text, "[driver]",
      [&] {
        if (!finish()) return false;
        // Back to the defaults, so that no key carries over from the driver before.
        current = AsioDriverSpec{};
        open = true;
        return true;
      },
      [&](const std::string& key, const std::string& value) { return ApplyKey(current, key, value, error); }, error);
  // The last block has no header after it to close it, so it is finished here, and only if reading
  // went well, which keeps the first error message.
  if (!ok || !finish()) return false;
  specs->insert(specs->end(), parsed.begin(), parsed.end());
  return true;
}

std::vector<AsioDriverInfo> ListAsioDrivers() { return DriverList::Instance().List(); }

void ReloadAsioDrivers() { DriverList::Instance().Reload(); }

HRESULT AddVirtualAsioDrivers(const std::string& description) {
  std::vector<AsioDriverSpec> specs;
  std::string error;
  if (!ParseAsioDriverDescription(description, &specs, &error)) return E_INVALIDARG;
  std::vector<DriverEntry> entries;
  for (auto& spec : specs) {
    DriverEntry entry;
    entry.spec = std::move(spec);
    entry.record = std::make_shared<VirtualAsioRecord>();
    entries.push_back(std::move(entry));
  }
  return DriverList::Instance().Add(std::move(entries));
}

HRESULT AddAlsaAsioDriver(int card, int device, AsioDriverInfo* info) {
  DriverEntry entry;
  // Negative numbers are refused before ALSA is asked.
  if (card < 0 || device < 0 || !AlsaAsioDriverSpec(card, device, &entry.spec)) return E_INVALIDARG;
  entry.card = card;
  entry.device = device;
  // Copied before the entry is moved away. It is therefore filled in even when Add then refuses
  // the driver as already listed.
  if (info) *info = {entry.spec.name, entry.spec.clsid, entry.spec.description};
  std::vector<DriverEntry> entries;
  entries.push_back(std::move(entry));
  return DriverList::Instance().Add(std::move(entries));
}

bool VirtualAsioDriverState(const std::wstring& name, VirtualAsioState* state) {
  auto record = DriverList::Instance().Record(name);
  if (!record) return false;
  // The list's lock was released when Record returned, so only this record is locked during the
  // copy. The caller gets a snapshot that later switches do not change.
  std::lock_guard<std::mutex> lock(record->lock);
  *state = record->state;
  return true;
}

bool VirtualAsioDriverRecording(const std::wstring& name, VirtualAsioRecording* recording) {
  auto record = DriverList::Instance().Record(name);
  if (!record) return false;
  std::lock_guard<std::mutex> lock(record->lock);
  *recording = record->recording;
  return true;
}

bool ClearVirtualAsioDriverRecording(const std::wstring& name) {
  auto record = DriverList::Instance().Record(name);
  if (!record) return false;
  std::lock_guard<std::mutex> lock(record->lock);
  // Empties the recording only; the state, with its count of switches, carries on.
  record->recording = VirtualAsioRecording{};
  return true;
}

// The text is hashed as given, without the prefix that FinishSpec puts before a virtual driver's
// name, so a caller must pass the same full text each time to get the same identifier.
CLSID AsioClsidFromName(const std::string& identity) { return DerivedClsid(identity); }

}  // namespace qmv::platform::audio
