// Finding class objects: registered class objects, the built-in class table and
// in-process servers named under HKCR\CLSID, and unloading idle servers.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "platform/com/ComRuntime.h"
#include "platform/com/cocapture.h"
#include "platform/com/comclasses.h"
#include "platform/com/objbase.h"
#include "platform/modules/libloaderapi.h"

namespace qmv::platform {
namespace {

// The class factory the layer puts in front of a built-in creator.
class CBuiltinClassFactory final : public IClassFactory {
 public:
  // Takes the creator by value, so a factory already handed out keeps working after its class is
  // replaced or unregistered.
  explicit CBuiltinClassFactory(ComObjectCreator create) : m_create(std::move(create)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG refs = --m_refs;
    if (refs == 0) delete this;
    return refs;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object may be asked only for IUnknown. The check is repeated here for callers
    // that got the factory from CoGetClassObject and so never passed through CoCreateInstance.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return m_create(outer, riid, ppv);
  }
  // Nothing needs pinning: built-in classes have no entry in the server table, so
  // CoFreeUnusedLibraries cannot unload them.
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  ~CBuiltinClassFactory() = default;
  // Starts at one for whoever creates the factory. RegisterBuiltinClass drops that reference after
  // QueryInterface, so a factory asked for an unsupported interface is deleted at once.
  std::atomic<ULONG> m_refs{1};
  ComObjectCreator m_create;
};

// One CoRegisterClassObject call. The entry owns a reference on object until CoRevokeClassObject
// releases it; used is set only on single-use entries.
struct Registration {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
  DWORD context;
  DWORD flags;
  bool suspended;
  bool used;
};

// A loaded in-process server. Each entry owns one module reference, however many activations it
// has served; idleSince has a meaning only while idle is true.
struct Server {
  HMODULE module = nullptr;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
  bool idle = false;
  std::chrono::steady_clock::time_point idleSince;
};

// lock guards everything here except servers, which belongs to serverLock. An activation nested in
// DllGetClassObject takes serverLock first and lock second, so code holding lock must not go on to
// take serverLock.
struct ClassTables {
  std::mutex lock;
  std::map<CLSID, ComClassObjectGetter> builtins;
  std::vector<ComClassResolver> resolvers;
  std::vector<Registration> registrations;
  DWORD nextCookie = 1;
  // Loading and unloading servers is serialised apart from the tables, so that
  // a server's DllGetClassObject may itself activate other classes.
  std::recursive_mutex serverLock;
  std::map<std::string, Server> servers;  // by POSIX path
};

// Allocated on first use and never freed, so code that still runs during process exit finds the
// tables intact.
ClassTables& Tables() {
  static auto* tables = new ClassTables;
  return *tables;
}

// Its pointers are null until SetLocalServerBridge is called, so test each one before calling
// through it.
LocalServerBridge& Bridge() {
  static LocalServerBridge bridge;
  return bridge;
}

// The registered class object for the class, with a reference for the caller.
IUnknown* FindRegistration(REFCLSID clsid, DWORD context) {
  auto& tables = Tables();
  std::lock_guard guard(tables.lock);
  for (auto& entry : tables.registrations) {
    // One shared context bit is enough: a request for in-process or local servers (1 | 4 = 5)
    // matches an entry registered with 4 alone.
    if (entry.clsid != clsid || entry.suspended || !(entry.context & context)) continue;
    // REGCLS_SINGLEUSE is zero, so it shows only as the absence of both multiple-use flags.
    // Testing and setting used under the lock keeps two threads from taking the same object.
    if ((entry.flags & REGCLS_MULTIPLEUSE) == 0 && (entry.flags & REGCLS_MULTI_SEPARATE) == 0) {
      if (entry.used) continue;  // a single-use object serves one connection
      entry.used = true;
    }
    // The reference is taken while the lock is held; otherwise a concurrent CoRevokeClassObject
    // could release the last one first.
    entry.object->AddRef();
    return entry.object;
  }
  return nullptr;
}

// Gives REGDB_E_CLASSNOTREG when no InprocServer32 path is found, which lets CoGetClassObject try
// its remaining sources.
HRESULT FromInprocServer(REFCLSID clsid, REFIID riid, void** ppv) {
  std::wstring path;
  if (!ReadClassesRootString(L"CLSID\\" + GuidToText(clsid) + L"\\InprocServer32", path) || path.empty())
    return REGDB_E_CLASSNOTREG;
  auto& tables = Tables();
  // Held from the load through DllGetClassObject, so that CoFreeUnusedLibrariesEx on another
  // thread cannot unload the module in between.
  std::lock_guard guard(tables.serverLock);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return GetLastError() == ERROR_MOD_NOT_FOUND ? CO_E_DLLNOTFOUND : CO_E_ERRORINDLL;
  // Keyed by the loaded module's path, not the registry text, so several classes served by one
  // file share an entry.
  std::string key = ModulePosixPath(module);
  auto it = tables.servers.find(key);
  if (it != tables.servers.end()) {
    FreeLibrary(module);  // the table holds the one reference it needs
  } else {
    Server server;
    server.module = module;
    server.getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
    server.canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
    // Only DllGetClassObject is required. A server without DllCanUnloadNow is accepted, but stays
    // loaded for good.
    if (!server.getClassObject) {
      FreeLibrary(module);
      return CO_E_ERRORINDLL;
    }
    it = tables.servers.emplace(key, server).first;
  }
  // A new activation ends any idle spell, so the unload delay has to run again from the start.
  it->second.idle = false;
  return it->second.getClassObject(clsid, riid, ppv);
}

}  // namespace

void RegisterBuiltinClass(REFCLSID clsid, ComObjectCreator create) {
  // Runs once per request, so each caller of CoGetClassObject gets a fresh factory with its own
  // copy of the creator.
  RegisterBuiltinClassObject(clsid, [create = std::move(create)](REFIID riid, void** ppv) -> HRESULT {
    auto* factory = new CBuiltinClassFactory(create);
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  });
}

void RegisterBuiltinClassObject(REFCLSID clsid, ComClassObjectGetter getClassObject) {
  auto& tables = Tables();
  std::lock_guard guard(tables.lock);
  // Registering a class again replaces the earlier getter.
  tables.builtins[clsid] = std::move(getClassObject);
}

bool UnregisterBuiltinClass(REFCLSID clsid) {
  auto& tables = Tables();
  std::lock_guard guard(tables.lock);
  return tables.builtins.erase(clsid) > 0;
}

void SetLocalServerBridge(const LocalServerBridge& bridge) { Bridge() = bridge; }

// Looks at the cookie alone: unlike FindRegistration, it also finds suspended entries and
// single-use ones already taken.
IUnknown* RegisteredClassObject(DWORD cookie) {
  auto& tables = Tables();
  std::lock_guard guard(tables.lock);
  for (auto& entry : tables.registrations) {
    if (entry.cookie != cookie) continue;
    entry.object->AddRef();
    return entry.object;
  }
  return nullptr;
}

void RegisterBuiltinClassResolver(ComClassResolver resolve) {
  auto& tables = Tables();
  std::lock_guard guard(tables.lock);
  tables.resolvers.push_back(std::move(resolve));
}

}  // namespace qmv::platform

using namespace qmv::platform;

// Tries the sources in a fixed order: registered objects, the built-in table, the registry's
// in-process server, the resolvers, then another process. A built-in class therefore hides a DLL
// registered under the same CLSID.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO*, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (!IsComUsableOnThisThread()) return CO_E_NOTINITIALIZED;
  if (IUnknown* registered = FindRegistration(rclsid, dwClsContext)) {
    // A registered object that lacks the interface ends the search with its own error; no other
    // source is tried.
    HRESULT hr = registered->QueryInterface(riid, ppv);
    registered->Release();
    return hr;
  }
  // Another process's server, when this one has none of the class.
  auto fromLocalServer = [&](HRESULT otherwise) {
    if (!(dwClsContext & CLSCTX_LOCAL_SERVER) || !Bridge().getClassObject) return otherwise;
    return Bridge().getClassObject(rclsid, riid, ppv);
  };
  if (!(dwClsContext & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return fromLocalServer(REGDB_E_CLASSNOTREG);
  // Returns a copy of the getter so that it runs after the lock is dropped. The mutex is not
  // recursive, so a getter that activated or registered a class under it would deadlock.
  auto findBuiltin = [&]() -> ComClassObjectGetter {
    auto& tables = Tables();
    std::lock_guard guard(tables.lock);
    auto it = tables.builtins.find(rclsid);
    return it != tables.builtins.end() ? it->second : ComClassObjectGetter();
  };
  if (ComClassObjectGetter builtin = findBuiltin()) return builtin(riid, ppv);
  HRESULT hr = FromInprocServer(rclsid, riid, ppv);
  // A DLL that is missing or fails to load is reported as such, and the resolvers and other
  // processes are not consulted.
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  std::vector<ComClassResolver> resolvers;
  {
    auto& tables = Tables();
    std::lock_guard guard(tables.lock);
    // Working on a copy keeps the loop valid even if a resolver adds another resolver.
    resolvers = tables.resolvers;
  }
  // Outside the lock: a resolver registers the classes it finds.
  for (const auto& resolve : resolvers) {
    if (!resolve(rclsid)) continue;
    // A resolver's word is checked against the table; if the class is still absent, the next
    // resolver gets its turn.
    if (ComClassObjectGetter builtin = findBuiltin()) return builtin(riid, ppv);
  }
  return hr == REGDB_E_CLASSNOTREG ? fromLocalServer(hr) : hr;
}

namespace {

thread_local CoCreateInstanceDetour t_createDetour;

}  // namespace

// Affects the calling thread only. The previous detour is returned so that callers can nest and
// put it back; one without a create function clears the setting, context included.
CoCreateInstanceDetour CoSetThreadCreateInstanceDetour(CoCreateInstanceDetour detour) {
  CoCreateInstanceDetour previous = t_createDetour;
  t_createDetour = detour.create ? detour : CoCreateInstanceDetour{};
  return previous;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  // A detour that wants normal activation must call CoCreateInstanceUndetoured, since
  // CoCreateInstance would lead straight back to it.
  if (t_createDetour.create) return t_createDetour.create(t_createDetour.context, rclsid, pUnkOuter, dwClsContext, riid, ppv);
  return CoCreateInstanceUndetoured(rclsid, pUnkOuter, dwClsContext, riid, ppv);
}

HRESULT CoCreateInstanceUndetoured(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // An aggregated object hands its inner IUnknown to the outer one; nothing
  // else can be asked for at creation.
  if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  factory->Release();
  // Wipes anything a failing factory left behind, so a failure always comes with a null pointer.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags, LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  *lpdwRegister = 0;
  if (!IsComUsableOnThisThread()) return CO_E_NOTINITIALIZED;
  if (dwClsContext & CLSCTX_REMOTE_SERVER) return E_INVALIDARG;
  DWORD context = dwClsContext;
  // A multiple-use local server is also the in-process server of its own process.
  if ((flags & REGCLS_MULTIPLEUSE) && (context & CLSCTX_LOCAL_SERVER)) context |= CLSCTX_INPROC_SERVER;
  auto& tables = Tables();
  std::unique_lock guard(tables.lock);
  pUnk->AddRef();
  DWORD cookie = tables.nextCookie++;
  // The suspended state is set in the same locked step, so no thread can activate the class before
  // CoResumeClassObjects.
  tables.registrations.push_back({cookie, rclsid, pUnk, context, flags, (flags & REGCLS_SUSPENDED) != 0, false});
  *lpdwRegister = cookie;
  guard.unlock();
  // Called after unlocking, because a bridge that fetches the object through RegisteredClassObject
  // takes the same lock.
  if ((dwClsContext & CLSCTX_LOCAL_SERVER) && Bridge().publish) Bridge().publish(rclsid, cookie);
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* released = nullptr;
  {
    auto& tables = Tables();
    std::lock_guard guard(tables.lock);
    for (auto it = tables.registrations.begin(); it != tables.registrations.end(); ++it) {
      if (it->cookie != dwRegister) continue;
      released = it->object;
      // Erasing the entry first stops new activations from finding the object; its reference lives
      // on in released.
      tables.registrations.erase(it);
      break;
    }
  }
  if (!released) return CO_E_OBJNOTREG;
  // Called for every revoked cookie, including those never published, so the bridge must accept
  // cookies it does not know.
  if (Bridge().revoke) Bridge().revoke(dwRegister);
  released->Release();  // outside the lock: it may run the object's destructor
  return S_OK;
}

HRESULT CoResumeClassObjects() {
  auto& tables = Tables();
  std::lock_guard guard(tables.lock);
  for (auto& entry : tables.registrations) entry.suspended = false;
  return S_OK;
}

void CoFreeUnusedLibraries() { CoFreeUnusedLibrariesEx(INFINITE, 0); }

// Nothing is timed in the background: servers are unloaded only during these calls. With the
// ten-minute delay, a call at minute 0 that finds a server idle starts its clock, one at minute 9
// keeps it and one at minute 10 unloads it. A delay of 0 unloads on the first call.
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD) {
  // INFINITE asks for the system's default delay, ten minutes.
  const auto delay = std::chrono::milliseconds(dwUnloadDelay == INFINITE ? 600000 : dwUnloadDelay);
  const auto now = std::chrono::steady_clock::now();
  auto& tables = Tables();
  std::lock_guard guard(tables.serverLock);
  for (auto it = tables.servers.begin(); it != tables.servers.end();) {
    Server& server = it->second;
    if (!server.canUnloadNow || server.canUnloadNow() != S_OK) {
      // A server that is busy again loses the idle time it had built up.
      server.idle = false;
      ++it;
      continue;
    }
    if (!server.idle) {
      server.idle = true;
      server.idleSince = now;
    }
    if (now - server.idleSince >= delay) {
      FreeLibrary(server.module);
      it = tables.servers.erase(it);
    } else {
      ++it;
    }
  }
}
