// A registry key's journal (.log) as another process, a crash or a hostile
// user may leave it behind a sound record: the input is the journal's entries,
// put behind a head that names the record, each entry's checksum mended where
// its declared size fits (so that mutations reach the fields behind it). The
// key is read whole, then a value is set (which folds or extends the journal)
// and must read back as set.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "fuzz/RegistrySupport.h"

namespace {

struct Key {
  std::string folder;
  std::vector<std::uint8_t> record;  // the record as the registry wrote it
};

// HKEY_CURRENT_USER\FUZZJ as the registry itself makes it.
const Key& SoundKey() {
  static const Key key = [] {
    Key made;
    made.folder = qmv::fuzz::RegistryRoot() + "/HKEY_CURRENT_USER/FUZZJ";
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"FUZZJ", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
      abort();
    RegCloseKey(handle);
    const DWORD seven = 7;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"FUZZJ", L"Seven", REG_DWORD, &seven, sizeof(seven));
    std::ifstream in(made.folder + "/.key", std::ios::binary);
    made.record.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (made.record.size() < 24) abort();
    return made;
  }();
  return key;
}

// Moves the registry's change count on, as any process does before it changes
// a key: the registry would otherwise take the files for those it left.
void CountChange() {
  std::fstream count(qmv::fuzz::RegistryRoot() + "/.changes", std::ios::binary | std::ios::in | std::ios::out);
  std::uint64_t value = 0;
  if (!count.read(reinterpret_cast<char*>(&value), sizeof(value))) abort();
  ++value;
  count.seekp(0);
  if (!count.write(reinterpret_cast<const char*>(&value), sizeof(value))) abort();
}

void PutFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // A new file each time: the registry keeps parsed state by file identity.
  const std::string temp = qmv::fuzz::WriteInputFile("next", bytes.data(), bytes.size());
  std::filesystem::rename(temp, path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Key& key = SoundKey();
  std::vector<std::uint8_t> journal{'Q', 'M', 'V', 'J'};
  qmv::fuzz::PutLe32(journal, 1);
  // The record's id and generation.
  journal.insert(journal.end(), key.record.begin() + 8, key.record.begin() + 24);
  qmv::fuzz::PutLe32(journal, qmv::fuzz::RegistryChecksum(journal.data(), journal.size()));
  qmv::fuzz::PutLe32(journal, 0);
  const std::size_t entries = journal.size();
  journal.insert(journal.end(), data, data + size);
  for (std::size_t at = entries; at + 8 <= journal.size();) {
    std::uint32_t length = 0;
    std::memcpy(&length, journal.data() + at, 4);
    if (length < 8 || length > journal.size() - at) break;
    const std::uint32_t sum = qmv::fuzz::RegistryChecksum(journal.data() + at, length - 4);
    std::memcpy(journal.data() + at + length - 4, &sum, 4);
    at += length;
  }
  CountChange();
  std::filesystem::remove(key.folder + "/.log");
  PutFile(key.folder + "/.key", key.record);
  PutFile(key.folder + "/.log", journal);

  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"FUZZJ", 0, KEY_READ | KEY_SET_VALUE, &handle) != ERROR_SUCCESS) abort();
  qmv::fuzz::ReadWholeKey(handle);
  // Whatever the journal held, a change made now is kept.
  const DWORD set = static_cast<DWORD>(size);
  if (RegSetValueExW(handle, L"Fuzz", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&set), sizeof(set)) != ERROR_SUCCESS)
    abort();
  DWORD got = 0, type = 0, length = sizeof(got);
  if (RegQueryValueExW(handle, L"Fuzz", nullptr, &type, reinterpret_cast<BYTE*>(&got), &length) != ERROR_SUCCESS ||
      type != REG_DWORD || got != set)
    abort();
  RegCloseKey(handle);
  return 0;
}

namespace {

// One journal entry, its checksum left for the target to mend.
std::string Entry(std::uint32_t kind, const std::wstring& name, std::uint32_t type, const std::string& bytes) {
  std::vector<std::uint8_t> body;
  qmv::fuzz::PutLe32(body, 0);
  qmv::fuzz::PutLe32(body, kind);
  qmv::fuzz::PutLe32(body, 0x5E0C0000u);  // last write, low and high
  qmv::fuzz::PutLe32(body, 0x01DA0000u);
  qmv::fuzz::PutLe32(body, static_cast<std::uint32_t>(name.size()));
  for (wchar_t c : name) qmv::fuzz::PutLe32(body, static_cast<std::uint32_t>(c));
  if (kind == 1) {
    qmv::fuzz::PutLe32(body, type);
    qmv::fuzz::PutLe32(body, static_cast<std::uint32_t>(bytes.size()));
    body.insert(body.end(), bytes.begin(), bytes.end());
  }
  qmv::fuzz::PutLe32(body, 0);
  const std::uint32_t length = static_cast<std::uint32_t>(body.size());
  std::memcpy(body.data(), &length, 4);
  return std::string(body.begin(), body.end());
}

}  // namespace

std::vector<std::string> FuzzSeeds() {
  const std::string text("t\0e\0x\0t\0\0\0", 10);
  const std::string dword("\x2A\0\0\0", 4);
  return {
      Entry(1, L"Name", 1, text),
      Entry(1, L"", 1, text) + Entry(1, L"Count", 4, dword) + Entry(2, L"Seven", 0, ""),
      Entry(1, L"List", 7, std::string("a\0b\0\0\0\0\0", 8)) + Entry(3, L"", 0, "") + Entry(2, L"List", 0, ""),
      // An entry cut short, as a crash leaves it.
      Entry(1, L"Big", 3, std::string(40, 'x')) + Entry(1, L"Cut", 4, dword).substr(0, 20),
  };
}
