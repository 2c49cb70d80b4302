// Private profile (INI) files: the sections, their keys and values of a file
// in any encoding, read through the profile calls, then one key written back.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/fs/privateprofile.h"

namespace {

// The double-null-terminated list the enumerating calls fill, split.
std::vector<std::wstring> SplitList(const std::vector<wchar_t>& buffer, DWORD length) {
  std::vector<std::wstring> items;
  std::wstring current;
  for (DWORD i = 0; i < length; ++i) {
    if (buffer[i] == 0) {
      if (!current.empty()) items.push_back(current);
      current.clear();
    } else {
      current.push_back(buffer[i]);
    }
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::wstring path = qmv::fuzz::WidePath(qmv::fuzz::WriteInputFile("input.ini", data, size));
  std::vector<wchar_t> buffer(4096);
  const DWORD sectionsLength =
      GetPrivateProfileStringW(nullptr, nullptr, L"", buffer.data(), DWORD(buffer.size()), path.c_str());
  const std::vector<std::wstring> sections = SplitList(buffer, sectionsLength);
  for (std::size_t s = 0; s < sections.size() && s < 8; ++s) {
    const DWORD keysLength = GetPrivateProfileStringW(sections[s].c_str(), nullptr, L"", buffer.data(),
                                                      DWORD(buffer.size()), path.c_str());
    const std::vector<std::wstring> keys = SplitList(buffer, keysLength);
    for (std::size_t k = 0; k < keys.size() && k < 8; ++k) {
      wchar_t small[8];
      GetPrivateProfileStringW(sections[s].c_str(), keys[k].c_str(), L"", small, 8, path.c_str());
      GetPrivateProfileIntW(sections[s].c_str(), keys[k].c_str(), -1, path.c_str());
    }
  }
  WritePrivateProfileStringW(L"Fuzz", L"Key", L"Value", path.c_str());
  return 0;
}
