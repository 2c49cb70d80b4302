// Data a program stores on a resource under a GUID (SetPrivateData): bytes
// copied, or an interface held with a count (D3DSPD_IUNKNOWN).
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/d3d9/d3d9.h"

#define D3DSPD_IUNKNOWN 0x00000001L

namespace qmv::platform::d3d9 {

// Each GUID has at most one entry, and an entry is an interface when object is set and bytes
// otherwise. Copying is off because two copies would release the same counts.
class CPrivateData {
 public:
  CPrivateData() = default;
  CPrivateData(const CPrivateData&) = delete;
  CPrivateData& operator=(const CPrivateData&) = delete;
  ~CPrivateData() {
    for (auto& [guid, entry] : m_entries)
      if (entry.object) entry.object->Release();
  }

  // Checks the input and takes the new count before the old entry is freed, so a refused call
  // leaves the old data in place and storing the same interface again can't drop its last count.
  HRESULT Set(REFGUID guid, const void* data, DWORD size, DWORD flags) {
    if (!data && size > 0) return D3DERR_INVALIDCALL;
    Entry entry;
    if (flags & D3DSPD_IUNKNOWN) {
      if (size != sizeof(IUnknown*)) return D3DERR_INVALIDCALL;
      std::memcpy(&entry.object, data, sizeof entry.object);
      if (!entry.object) return D3DERR_INVALIDCALL;
      entry.object->AddRef();
    } else {
      entry.bytes.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    }
    std::lock_guard guard(m_lock);
    // Free takes m_lock again on this thread, which is why the mutex is recursive; its
    // D3DERR_NOTFOUND for a new GUID doesn't matter here.
    Free(guid);
    m_entries[guid] = std::move(entry);
    return D3D_OK;
  }

  // With no buffer it only reports the size; with one too small it reports the size needed and
  // D3DERR_MOREDATA, copying nothing.
  HRESULT Get(REFGUID guid, void* data, DWORD* size) {
    if (!size) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    const auto found = m_entries.find(guid);
    if (found == m_entries.end()) return D3DERR_NOTFOUND;
    const Entry& entry = found->second;
    const DWORD needed = entry.object ? static_cast<DWORD>(sizeof(IUnknown*)) : static_cast<DWORD>(entry.bytes.size());
    if (!data) {
      *size = needed;
      return D3D_OK;
    }
    if (*size < needed) {
      *size = needed;
      return D3DERR_MOREDATA;
    }
    if (entry.object) {
      // The caller gets a count of its own and must release it.
      entry.object->AddRef();
      std::memcpy(data, &entry.object, sizeof entry.object);
    } else if (needed > 0) {
      std::memcpy(data, entry.bytes.data(), needed);
    }
    *size = needed;
    return D3D_OK;
  }

  HRESULT Free(REFGUID guid) {
    std::lock_guard guard(m_lock);
    const auto found = m_entries.find(guid);
    if (found == m_entries.end()) return D3DERR_NOTFOUND;
    if (found->second.object) found->second.object->Release();
    m_entries.erase(found);
    return D3D_OK;
  }

 private:
  struct Entry {
    std::vector<std::uint8_t> bytes;
    IUnknown* object = nullptr;
  };
  std::recursive_mutex m_lock;
  std::map<GUID, Entry> m_entries;
};

}  // namespace qmv::platform::d3d9
