// The process's list of endpoints, the default endpoints and the
// notification clients.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/audio/DescriptionText.h"
#include "platform/audio/Endpoint.h"
#include "platform/base/utf.h"
#include "platform/registry/winreg.h"

namespace qmv::platform::audio {

// Takes the endpoint for one stream. An exclusive stream needs it unused; a shared one only needs
// that no exclusive stream holds it. With two shared streams open, a third shared one gets S_OK
// and an exclusive one AUDCLNT_E_DEVICE_IN_USE. Each success is to be paired with one Release.
HRESULT Endpoint::Acquire(bool exclusive) {
  std::lock_guard<std::mutex> lock(m_useLock);
  if (m_exclusiveHeld || (exclusive && m_sharedStreams > 0)) return AUDCLNT_E_DEVICE_IN_USE;
  if (exclusive)
    m_exclusiveHeld = true;
  else
    ++m_sharedStreams;
  return S_OK;
}

void Endpoint::Release(bool exclusive) {
  std::lock_guard<std::mutex> lock(m_useLock);
  // The flag decides which kind of use is given back, so it must be the one passed to Acquire. The
  // shared count stops at zero.
  if (exclusive)
    m_exclusiveHeld = false;
  else if (m_sharedStreams > 0)
    --m_sharedStreams;
}

EndpointList& EndpointList::Instance() {
  static EndpointList* list = new EndpointList();  // lives as long as the process's streams
  return *list;
}

// The caller must hold m_lock, as for the other methods named Locked; the mutex is not recursive,
// so none of them may take it again.
void EndpointList::EnsureLoadedLocked() {
  if (!m_loaded) LoadLocked();
}

// Rebuilds the whole list: described endpoints first, ALSA endpoints after them, and a fallback
// when no render default can be found. It runs at first use and on Reload, sends no notifications
// and leaves the registered clients alone.
void EndpointList::LoadLocked() {
  // Others may still hold the old endpoints through shared pointers. The mark makes Alive answer
  // false for them although their state may still be active.
  for (auto& endpoint : m_endpoints) endpoint->MarkRemoved();
  m_endpoints.clear();
  m_defaultRender.clear();
  m_defaultCapture.clear();
  for (auto& flow : m_roleDefault)
    for (auto& id : flow) id.clear();
  // Set before the description is read, so one that does not parse is reported once and not read
  // again until Reload.
  m_loaded = true;

  std::vector<bool> defaults;
  std::string text, folder, origin;
  if (ReadDescriptionText("QMV_AUDIO_ENDPOINTS", L"EndpointsFile", L"Endpoints", &text, &folder, &origin)) {
    std::string error;
    if (!ParseVirtualEndpoints(text, folder, &m_endpoints, &defaults, &error)) {
      // A broken description must not silence the player: it is reported and
      // the machine's own endpoints are used.
      std::fprintf(stderr, "qmv audio: %s: %s\n", origin.c_str(), error.c_str());
      m_endpoints.clear();
      defaults.clear();
    }
  }
  // The flags run parallel to the described endpoints, which stand at the front of the list. When
  // several of one flow are marked, the last one wins.
  for (size_t i = 0; i < defaults.size(); ++i) {
    if (!defaults[i]) continue;
    (m_endpoints[i]->Flow() == eRender ? m_defaultRender : m_defaultCapture) = m_endpoints[i]->Id();
  }
  for (auto& endpoint : m_endpoints) {
    // DefaultRoles is a bit mask: console and communications together give (1 << 0) | (1 << 2) =
    // 5, so slots 0 and 2 take the id and the multimedia slot is left as it was.
    for (int role = 0; role < ERole_enum_count; ++role)
      if (endpoint->DefaultRoles() & (1u << role))
        m_roleDefault[endpoint->Flow() == eRender ? 0 : 1][role] = endpoint->Id();
  }
  // Everything before this index comes from the description, everything after it from ALSA. The
  // choice of the render default below relies on that order.
  const size_t virtualCount = m_endpoints.size();
  AppendAlsaEndpoints(&m_endpoints);

  auto firstActive = [&](EDataFlow flow, size_t from, size_t to) -> std::wstring {
    for (size_t i = from; i < to && i < m_endpoints.size(); ++i) {
      if (m_endpoints[i]->Flow() == flow && m_endpoints[i]->Alive()) return m_endpoints[i]->Id();
    }
    return {};
  };
  // A described default stands. Otherwise hardware goes before virtual endpoints: with two
  // described and three ALSA endpoints, indexes 2 to 4 are searched first, then 0 and 1.
  if (m_defaultRender.empty()) m_defaultRender = firstActive(eRender, virtualCount, m_endpoints.size());
  if (m_defaultRender.empty()) m_defaultRender = firstActive(eRender, 0, virtualCount);
  // Still empty means that no render endpoint is active, so one is made; after a load there is a
  // render default id in every case.
  if (m_defaultRender.empty()) {
    m_endpoints.push_back(MakeFallbackEndpoint());
    m_defaultRender = m_endpoints.back()->Id();
  }
  // Capture gets no fallback: without an active capture endpoint the id stays empty. Here the
  // search runs in list order, so described endpoints come before ALSA ones.
  if (m_defaultCapture.empty()) m_defaultCapture = firstActive(eCapture, 0, m_endpoints.size());
}

template <class F>
void EndpointList::Notify(F call) {
  // The clients are called from a copy with m_lock released, because a callback may call back into
  // the list and would deadlock on the mutex. The extra reference keeps a client alive if it is
  // unregistered meanwhile; it can still get the call already under way.
  std::vector<IMMNotificationClient*> clients;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    clients = m_clients;
    for (auto* client : clients) client->AddRef();
  }
  for (auto* client : clients) {
    call(client);
    client->Release();
  }
}

std::vector<std::shared_ptr<Endpoint>>::iterator EndpointList::FindLocked(const std::wstring& id) {
  return std::find_if(m_endpoints.begin(), m_endpoints.end(), [&](auto& e) { return e->Id() == id; });
}

// Takes the first active endpoint in list order. The old holder must already be erased or
// inactive, or it could be picked again. With none left the stored id and the answer are empty,
// which NotifyRole hands to clients as a null id.
std::wstring EndpointList::PickDefaultLocked(EDataFlow flow) {
  std::wstring& current = flow == eRender ? m_defaultRender : m_defaultCapture;
  current.clear();
  for (auto& endpoint : m_endpoints) {
    if (endpoint->Flow() == flow && endpoint->Alive()) {
      current = endpoint->Id();
      break;
    }
  }
  return current;
}

void EndpointList::NotifyDefault(EDataFlow flow, const std::wstring& id) {
  // A flow's default stands for all three roles, so each client gets three calls.
  for (ERole role : {eConsole, eMultimedia, eCommunications}) NotifyRole(flow, role, id);
}

void EndpointList::NotifyRole(EDataFlow flow, ERole role, const std::wstring& id) {
  Notify([&](IMMNotificationClient* client) {
    client->OnDefaultDeviceChanged(flow, role, id.empty() ? nullptr : id.c_str());
  });
}

std::vector<ERole> EndpointList::DropRoleDefaultsLocked(EDataFlow flow, const std::wstring& id) {
  std::vector<ERole> dropped;
  for (int role = 0; role < ERole_enum_count; ++role) {
    std::wstring& holder = m_roleDefault[flow == eRender ? 0 : 1][role];
    // An emptied slot makes the role follow the flow's default again. The caller announces the
    // returned roles once the lock is released.
    if (!holder.empty() && holder == id) {
      holder.clear();
      dropped.push_back(static_cast<ERole>(role));
    }
  }
  return dropped;
}

std::vector<std::shared_ptr<Endpoint>> EndpointList::List(EDataFlow flow, DWORD stateMask) {
  std::lock_guard<std::mutex> lock(m_lock);
  EnsureLoadedLocked();
  std::vector<std::shared_ptr<Endpoint>> found;
  for (auto& endpoint : m_endpoints) {
    // The mask may combine several states, and an endpoint matches when its own state bit is among
    // them.
    if ((flow == eAll || endpoint->Flow() == flow) && (endpoint->State() & stateMask)) found.push_back(endpoint);
  }
  return found;
}

std::shared_ptr<Endpoint> EndpointList::Find(const std::wstring& id) {
  std::lock_guard<std::mutex> lock(m_lock);
  EnsureLoadedLocked();
  auto it = FindLocked(id);
  return it == m_endpoints.end() ? nullptr : *it;
}

std::shared_ptr<Endpoint> EndpointList::Default(EDataFlow flow) {
  std::lock_guard<std::mutex> lock(m_lock);
  EnsureLoadedLocked();
  const std::wstring& id = flow == eRender ? m_defaultRender : m_defaultCapture;
  for (auto& endpoint : m_endpoints) {
    if (endpoint->Id() == id && endpoint->Alive()) return endpoint;
  }
  return nullptr;
}

std::shared_ptr<Endpoint> EndpointList::Default(EDataFlow flow, ERole role) {
  {
    // The block ends the lock before Default(flow) is called, since that takes the same mutex. A
    // role default that is unset or not alive falls through to the flow's default.
    std::lock_guard<std::mutex> lock(m_lock);
    EnsureLoadedLocked();
    const std::wstring& id = m_roleDefault[flow == eRender ? 0 : 1][role];
    for (auto& endpoint : m_endpoints) {
      if (!id.empty() && endpoint->Id() == id && endpoint->Alive()) return endpoint;
    }
  }
  return Default(flow);
}

HRESULT EndpointList::Add(std::vector<std::shared_ptr<Endpoint>> endpoints, const std::vector<bool>& makeDefault) {
  std::vector<std::pair<EDataFlow, std::wstring>> newDefaults;
  std::vector<std::shared_ptr<Endpoint>> roleDefaults;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    EnsureLoadedLocked();
    // All new ids are checked against the list and against each other before the first insertion,
    // so a refused call leaves the list as it was.
    for (size_t i = 0; i < endpoints.size(); ++i) {
      for (size_t j = 0; j < m_endpoints.size(); ++j) {
        if (m_endpoints[j]->Id() == endpoints[i]->Id()) return E_INVALIDARG;
      }
      for (size_t j = 0; j < i; ++j) {
        if (endpoints[j]->Id() == endpoints[i]->Id()) return E_INVALIDARG;
      }
    }
    for (size_t i = 0; i < endpoints.size(); ++i) {
      m_endpoints.push_back(endpoints[i]);
      // makeDefault may be shorter than the endpoints; a missing entry counts as false.
      if (i < makeDefault.size() && makeDefault[i]) {
        (endpoints[i]->Flow() == eRender ? m_defaultRender : m_defaultCapture) = endpoints[i]->Id();
        newDefaults.emplace_back(endpoints[i]->Flow(), endpoints[i]->Id());
      }
      if (endpoints[i]->DefaultRoles()) {
        for (int role = 0; role < ERole_enum_count; ++role)
          if (endpoints[i]->DefaultRoles() & (1u << role))
            m_roleDefault[endpoints[i]->Flow() == eRender ? 0 : 1][role] = endpoints[i]->Id();
        roleDefaults.push_back(endpoints[i]);
      }
    }
  }
  // Additions are announced before defaults, so a client has heard of an endpoint by the time it
  // is named as a default.
  for (auto& endpoint : endpoints) {
    Notify([&](IMMNotificationClient* client) { client->OnDeviceAdded(endpoint->Id().c_str()); });
  }
  for (auto& [flow, id] : newDefaults) NotifyDefault(flow, id);
  for (auto& endpoint : roleDefaults)
    for (int role = 0; role < ERole_enum_count; ++role)
      if (endpoint->DefaultRoles() & (1u << role))
        NotifyRole(endpoint->Flow(), static_cast<ERole>(role), endpoint->Id());
  return S_OK;
}

HRESULT EndpointList::Remove(const std::wstring& id) {
  EDataFlow flow = eRender;
  bool defaultChanged = false;
  std::wstring newDefault, flowDefault;
  std::vector<ERole> droppedRoles;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    EnsureLoadedLocked();
    auto it = FindLocked(id);
    if (it == m_endpoints.end()) return E_NOTFOUND;
    flow = (*it)->Flow();
    (*it)->MarkRemoved();
    m_endpoints.erase(it);
    std::wstring& current = flow == eRender ? m_defaultRender : m_defaultCapture;
    // The endpoint is already out of the list here, so the pick below cannot return it.
    if (current == id) {
      defaultChanged = true;
      newDefault = PickDefaultLocked(flow);
    }
    droppedRoles = DropRoleDefaultsLocked(flow, id);
    // Read after the pick: current refers to the member that PickDefaultLocked rewrites, so this
    // is the id the dropped roles now fall back to.
    flowDefault = current;
  }
  Notify([&](IMMNotificationClient* client) { client->OnDeviceRemoved(id.c_str()); });
  if (defaultChanged) NotifyDefault(flow, newDefault);
  for (ERole role : droppedRoles) NotifyRole(flow, role, flowDefault);
  return S_OK;
}

HRESULT EndpointList::SetState(const std::wstring& id, DWORD state) {
  if (state != DEVICE_STATE_ACTIVE && state != DEVICE_STATE_DISABLED && state != DEVICE_STATE_NOTPRESENT &&
      state != DEVICE_STATE_UNPLUGGED) {
    return E_INVALIDARG;
  }
  EDataFlow flow = eRender;
  bool defaultChanged = false;
  std::wstring newDefault, flowDefault;
  std::vector<ERole> droppedRoles;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    EnsureLoadedLocked();
    auto it = FindLocked(id);
    if (it == m_endpoints.end()) return E_NOTFOUND;
    // Setting the state an endpoint already has is a success without notifications.
    if ((*it)->State() == state) return S_OK;
    (*it)->SetState(state);
    flow = (*it)->Flow();
    std::wstring& current = flow == eRender ? m_defaultRender : m_defaultCapture;
    // A default endpoint that goes away hands the role to the next active one;
    // one that comes back while there is none takes it.
    if ((current == id && state != DEVICE_STATE_ACTIVE) || (current.empty() && state == DEVICE_STATE_ACTIVE)) {
      defaultChanged = true;
      newDefault = PickDefaultLocked(flow);
    }
    // Only leaving the active state frees role defaults. They are not given back when the endpoint
    // becomes active again.
    if (state != DEVICE_STATE_ACTIVE) droppedRoles = DropRoleDefaultsLocked(flow, id);
    flowDefault = current;
  }
  Notify([&](IMMNotificationClient* client) { client->OnDeviceStateChanged(id.c_str(), state); });
  if (defaultChanged) NotifyDefault(flow, newDefault);
  for (ERole role : droppedRoles) NotifyRole(flow, role, flowDefault);
  return S_OK;
}

// The check both SetDefault methods share: an unknown id gives E_NOTFOUND, a known but inactive
// endpoint E_INVALIDARG. The flow is written only on success.
HRESULT EndpointList::AliveFlowLocked(const std::wstring& id, EDataFlow* flow) {
  EnsureLoadedLocked();
  auto it = FindLocked(id);
  if (it == m_endpoints.end()) return E_NOTFOUND;
  if (!(*it)->Alive()) return E_INVALIDARG;
  *flow = (*it)->Flow();
  return S_OK;
}

HRESULT EndpointList::SetDefault(const std::wstring& id) {
  EDataFlow flow = eRender;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (HRESULT hr = AliveFlowLocked(id, &flow); FAILED(hr)) return hr;
    std::wstring& current = flow == eRender ? m_defaultRender : m_defaultCapture;
    bool roleHeldElsewhere = false;
    for (auto& holder : m_roleDefault[flow == eRender ? 0 : 1]) {
      // The flow's default replaces the choices made for single roles. If this endpoint already
      // was the default but another one held communications, that role changes hands, so the early
      // return below must not skip the notification.
      roleHeldElsewhere |= !holder.empty() && holder != id;
      holder.clear();
    }
    if (current == id && !roleHeldElsewhere) return S_OK;
    current = id;
  }
  NotifyDefault(flow, id);
  return S_OK;
}

HRESULT EndpointList::SetDefault(const std::wstring& id, ERole role) {
  if (role < eConsole || role > eCommunications) return E_INVALIDARG;
  EDataFlow flow = eRender;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (HRESULT hr = AliveFlowLocked(id, &flow); FAILED(hr)) return hr;
    std::wstring& holder = m_roleDefault[flow == eRender ? 0 : 1][role];
    if (holder == id) return S_OK;
    holder = id;
  }
  NotifyRole(flow, role, id);
  return S_OK;
}

void EndpointList::Reload() {
  std::lock_guard<std::mutex> lock(m_lock);
  LoadLocked();
}

HRESULT EndpointList::Register(IMMNotificationClient* client) {
  if (!client) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_lock);
  // One reference is held per registration. A client registered twice is called twice and has to
  // be unregistered twice.
  client->AddRef();
  m_clients.push_back(client);
  return S_OK;
}

HRESULT EndpointList::Unregister(IMMNotificationClient* client) {
  if (!client) return E_POINTER;
  IMMNotificationClient* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = std::find(m_clients.begin(), m_clients.end(), client);
    if (it == m_clients.end()) return E_NOTFOUND;
    found = *it;
    m_clients.erase(it);
  }
  // Released outside the lock, because the last release may run the client's own code, which could
  // call into the list.
  found->Release();
  return S_OK;
}

}  // namespace qmv::platform::audio
