/*
 * Answers DirectSound device enumeration from the process's endpoint list. The caller's callback
 * first gets the primary device under a null GUID, then each active render endpoint with its name,
 * its id as the module text and a GUID hashed from that id. A static initialiser registers the
 * function as an export of the built-in dsound.dll module.
 */
#include <string>

#include "platform/audio/Endpoint.h"
#include "platform/audio/dsound.h"
#include "platform/modules/libloaderapi.h"

namespace qmv::platform::audio {
namespace {

// A GUID made from the endpoint id, so that one endpoint keeps one GUID
// across runs: two FNV-1a hashes of its characters.
GUID GuidOfEndpoint(const std::wstring& id) {
  auto hash = [&](uint64_t basis) {
    uint64_t h = basis;
    for (wchar_t c : id) {
      h ^= static_cast<uint32_t>(c);
      h *= 0x100000001B3ull;
    }
    return h;
  };
  const uint64_t high = hash(0xCBF29CE484222325ull), low = hash(0x84222325CBF29CE4ull);
  GUID guid{};
  guid.Data1 = static_cast<uint32_t>(high >> 32);
  guid.Data2 = static_cast<uint16_t>(high >> 16);
  // The version digit is forced to 5, so low bits 0xABCD become 0x5BCD; Data4 gets the matching
  // variant bits below.
  guid.Data3 = static_cast<uint16_t>((high & 0x0FFF) | 0x5000);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = static_cast<BYTE>(low >> (56 - 8 * i));
  guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
  return guid;
}

const bool kRegistered = [] {
  RegisterBuiltinModule(L"dsound.dll", {{"DirectSoundEnumerateW", reinterpret_cast<FARPROC>(&DirectSoundEnumerateW)}});
  return true;
}();

}  // namespace
}  // namespace qmv::platform::audio

HRESULT WINAPI DirectSoundEnumerateW(LPDSENUMCALLBACKW callback, LPVOID context) {
  using namespace qmv::platform::audio;
  if (!callback) return E_INVALIDARG;
  if (!callback(nullptr, L"Primary Sound Driver", L"", context)) return DS_OK;
  for (const auto& endpoint : EndpointList::Instance().List(eRender, DEVICE_STATE_ACTIVE)) {
    GUID guid = GuidOfEndpoint(endpoint->Id());
    const std::wstring name = endpoint->FriendlyName();
    // The GUID and the name live for one round only, so a callback must copy what it keeps. A
    // FALSE answer ends the enumeration, still with DS_OK.
    if (!callback(&guid, name.c_str(), endpoint->Id().c_str(), context)) break;
  }
  return DS_OK;
}
