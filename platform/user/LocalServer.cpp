// Class objects served to the user's other processes (CLSCTX_LOCAL_SERVER),
// and their proxies in those processes.
//
// A class object registered for a local server gets a hidden top-level window
// on the registering thread, of class "QmvComLocalServer" and named by the
// class identifier. The desktop publishes it, so another process finds it by
// that name, and the calls it carries as WM_COPYDATA arrive on the
// registering thread between its messages, as COM delivers calls to a
// single-threaded apartment. The bridge between processes only lets the
// user's own processes send to it.
//
// What the shell asks of a local server is carried: the class factory's
// CreateInstance for IDropTarget, and the target's calls. The data object of
// DragEnter and Drop travels as the file list it renders (CF_HDROP) and is
// rebuilt as a data object of those files on the server's side; a data object
// without files is rebuilt without that format. Other interfaces have no
// proxy here: E_NOINTERFACE.
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/ole2.h"
#include "platform/com/oleidl.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/DragSession.h"
#include "platform/user/shellapi.h"
#include "platform/user/winuser.h"

// A namespace of its own: unity builds put this file beside the others.
namespace qmv::platform::user::local_server {
namespace {

constexpr const wchar_t* kServerClass = L"QmvComLocalServer";
// How long a started server has to register its class object, as COM waits.
constexpr DWORD kStartLimitMs = 30000;
constexpr DWORD kStartPollMs = 20;
// A call whose server stops answering (it hangs or died) fails.
constexpr UINT kCallLimitMs = 30000;

enum Call : ULONG_PTR { kCreate = 1, kDragEnter, kDragOver, kDragLeave, kDrop, kRelease };

// A call's fixed part; the dropped names follow, each ended by a null.
struct Request {
  std::uint64_t object;
  std::uint32_t keys;
  std::int32_t x, y;
  std::uint32_t effect;
  std::int32_t files;  // -1: the data object renders no files
};

// The answer: the call's HRESULT, and the effect or the new object's number.
LRESULT Reply(HRESULT hr, std::uint32_t value = 0) {
  return static_cast<LRESULT>((static_cast<std::uint64_t>(value) << 32) | static_cast<std::uint32_t>(hr));
}
HRESULT ReplyResult(LRESULT reply) { return static_cast<HRESULT>(static_cast<std::uint32_t>(reply)); }
std::uint32_t ReplyValue(LRESULT reply) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(reply) >> 32); }

std::wstring ClassName(REFCLSID clsid) {
  wchar_t text[40] = L"";
  StringFromGUID2(clsid, text, 40);
  return text;
}

// ---- The server's side ----

struct ServerState {
  std::mutex lock;
  std::map<DWORD, HWND> windows;  // by registration cookie
  std::map<std::uint64_t, IDropTarget*> targets;
  std::uint32_t nextTarget = 1;
};

ServerState& Server() {
  static auto* state = new ServerState;
  return *state;
}

IDropTarget* TargetOf(std::uint64_t object) {
  ServerState& state = Server();
  std::lock_guard guard(state.lock);
  auto it = state.targets.find(object);
  return it == state.targets.end() ? nullptr : it->second;
}

HRESULT CreateTarget(HWND window, std::uint32_t* object) {
  IUnknown* registered = RegisteredClassObject(static_cast<DWORD>(GetWindowLongPtrW(window, GWLP_USERDATA)));
  if (!registered) return CO_E_OBJNOTREG;
  IClassFactory* factory = nullptr;
  HRESULT hr = registered->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
  registered->Release();
  if (FAILED(hr)) return hr;
  IDropTarget* target = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IDropTarget, reinterpret_cast<void**>(&target));
  factory->Release();
  if (FAILED(hr)) return hr;
  ServerState& state = Server();
  std::lock_guard guard(state.lock);
  *object = state.nextTarget++;
  state.targets[*object] = target;
  return S_OK;
}

LRESULT Serve(HWND window, const COPYDATASTRUCT& data) {
  Request request{};
  if (data.cbData < sizeof request) return Reply(E_INVALIDARG);
  std::memcpy(&request, data.lpData, sizeof request);
  if (data.dwData == kCreate) {
    std::uint32_t object = 0;
    const HRESULT hr = CreateTarget(window, &object);
    return Reply(hr, object);
  }
  IDropTarget* target = TargetOf(request.object);
  if (!target) return Reply(RPC_E_DISCONNECTED);
  if (data.dwData == kRelease) {
    {
      ServerState& state = Server();
      std::lock_guard guard(state.lock);
      state.targets.erase(request.object);
    }
    target->Release();
    return Reply(S_OK);
  }
  if (data.dwData == kDragLeave) return Reply(target->DragLeave());
  const POINTL point{request.x, request.y};
  DWORD effect = request.effect;
  if (data.dwData == kDragOver) {
    const HRESULT hr = target->DragOver(request.keys, point, &effect);
    return Reply(hr, effect);
  }
  if (data.dwData != kDragEnter && data.dwData != kDrop) return Reply(E_INVALIDARG);
  std::vector<std::wstring> files;
  const auto* names = reinterpret_cast<const wchar_t*>(static_cast<const BYTE*>(data.lpData) + sizeof request);
  const size_t chars = (data.cbData - sizeof request) / sizeof(wchar_t);
  for (size_t at = 0; at < chars && static_cast<std::int32_t>(files.size()) < request.files;) {
    const size_t end = std::wstring_view(names + at, chars - at).find(L'\0');
    if (end == std::wstring_view::npos) break;
    files.emplace_back(names + at, end);
    at += end + 1;
  }
  IDataObject* dropped = nullptr;
  const HRESULT made = request.files < 0 ? CreateDataObject(&dropped) : CreateFileDataObject(files, &dropped);
  if (FAILED(made)) return Reply(made);
  const HRESULT hr = data.dwData == kDrop ? target->Drop(dropped, request.keys, point, &effect)
                                          : target->DragEnter(dropped, request.keys, point, &effect);
  dropped->Release();
  return Reply(hr, effect);
}

LRESULT CALLBACK ServerProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA && lParam) return Serve(window, *reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  return DefWindowProcW(window, msg, wParam, lParam);
}

void Publish(REFCLSID clsid, DWORD cookie) {
  static const ATOM atom = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ServerProc;
    wc.lpszClassName = kServerClass;
    return RegisterClassExW(&wc);
  }();
  if (!atom) return;
  HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kServerClass, ClassName(clsid).c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, nullptr, nullptr);
  if (!window) return;
  SetWindowLongPtrW(window, GWLP_USERDATA, static_cast<LONG_PTR>(cookie));
  ServerState& state = Server();
  std::lock_guard guard(state.lock);
  state.windows[cookie] = window;
}

void Revoke(DWORD cookie) {
  HWND window = nullptr;
  {
    ServerState& state = Server();
    std::lock_guard guard(state.lock);
    auto it = state.windows.find(cookie);
    if (it == state.windows.end()) return;
    window = it->second;
    state.windows.erase(it);
  }
  // Only its own thread destroys a window; another one asks it to close.
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
    DestroyWindow(window);
  else
    PostMessageW(window, WM_CLOSE, 0, 0);
}

// ---- The client's side ----

// One call to the server: false when it could not be made or answered.
bool Send(HWND server, Call call, const Request& request, const std::vector<std::wstring>* files, LRESULT* reply) {
  std::vector<BYTE> bytes(sizeof request);
  std::memcpy(bytes.data(), &request, sizeof request);
  if (files) {
    for (const std::wstring& name : *files) {
      const auto* chars = reinterpret_cast<const BYTE*>(name.c_str());
      bytes.insert(bytes.end(), chars, chars + (name.size() + 1) * sizeof(wchar_t));
    }
  }
  COPYDATASTRUCT data{call, static_cast<DWORD>(bytes.size()), bytes.data()};
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(server, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                           SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, kCallLimitMs, &result))
    return false;
  *reply = static_cast<LRESULT>(result);
  return true;
}

// The files a data object renders, or false when it renders none.
bool DroppedFiles(IDataObject* data, std::vector<std::wstring>& files) {
  if (!data) return false;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return false;
  auto drop = static_cast<HDROP>(medium.hGlobal);
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::wstring name(DragQueryFileW(drop, i, nullptr, 0), L'\0');
    DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size() + 1));
    files.push_back(std::move(name));
  }
  ReleaseStgMedium(&medium);
  return true;
}

class CDropTargetProxy final : public ComObject<IDropTarget> {
 public:
  CDropTargetProxy(HWND server, std::uint32_t object) : m_server(server), m_object(object) {}
  ~CDropTargetProxy() override {
    LRESULT reply = 0;
    Send(m_server, kRelease, Request{m_object, 0, 0, 0, 0, -1}, nullptr, &reply);
  }

  STDMETHODIMP DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    return WithData(kDragEnter, data, keys, point, effect);
  }
  STDMETHODIMP DragOver(DWORD keys, POINTL point, DWORD* effect) override {
    if (!effect) return E_POINTER;
    return Carry(kDragOver, Request{m_object, keys, point.x, point.y, *effect, -1}, nullptr, effect);
  }
  STDMETHODIMP DragLeave() override { return Carry(kDragLeave, Request{m_object, 0, 0, 0, 0, -1}, nullptr, nullptr); }
  STDMETHODIMP Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override {
    return WithData(kDrop, data, keys, point, effect);
  }

 private:
  HRESULT WithData(Call call, IDataObject* data, DWORD keys, POINTL point, DWORD* effect) {
    if (!effect) return E_POINTER;
    std::vector<std::wstring> files;
    const bool rendered = DroppedFiles(data, files);
    const Request request{m_object, keys,    point.x,
                          point.y,  *effect, rendered ? static_cast<std::int32_t>(files.size()) : -1};
    return Carry(call, request, &files, effect);
  }
  HRESULT Carry(Call call, const Request& request, const std::vector<std::wstring>* files, DWORD* effect) {
    LRESULT reply = 0;
    if (!Send(m_server, call, request, files, &reply)) return RPC_E_DISCONNECTED;
    if (effect) *effect = ReplyValue(reply);
    return ReplyResult(reply);
  }

  HWND m_server;
  std::uint32_t m_object;
};

class CClassFactoryProxy final : public ComObject<IClassFactory> {
 public:
  explicit CClassFactoryProxy(HWND server) : m_server(server) {}

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (riid != IID_IUnknown && riid != IID_IDropTarget) return E_NOINTERFACE;
    LRESULT reply = 0;
    if (!Send(m_server, kCreate, Request{0, 0, 0, 0, 0, -1}, nullptr, &reply)) return RPC_E_DISCONNECTED;
    if (FAILED(ReplyResult(reply))) return ReplyResult(reply);
    *ppv = static_cast<IDropTarget*>(new CDropTargetProxy(m_server, ReplyValue(reply)));
    return S_OK;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  HWND m_server;
};

// The server of the class: the one running, or the one its LocalServer32
// command starts (with "-Embedding", as COM starts local servers), once it
// has registered its class object.
HRESULT FindOrStartServer(REFCLSID clsid, HWND* server) {
  const std::wstring name = ClassName(clsid);
  if ((*server = FindWindowW(kServerClass, name.c_str()))) return S_OK;
  std::wstring command;
  if (!ReadClassesRootString(L"CLSID\\" + name + L"\\LocalServer32", command) || command.empty())
    return REGDB_E_CLASSNOTREG;
  command += L" -Embedding";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return CO_E_SERVER_EXEC_FAILURE;
  CloseHandle(process.hThread);
  bool ended = false;
  for (DWORD waited = 0; !(*server = FindWindowW(kServerClass, name.c_str())) && !ended && waited < kStartLimitMs;
       waited += kStartPollMs)
    ended = WaitForSingleObject(process.hProcess, kStartPollMs) == WAIT_OBJECT_0;
  CloseHandle(process.hProcess);
  return *server ? S_OK : CO_E_SERVER_EXEC_FAILURE;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
  HWND server = nullptr;
  const HRESULT hr = FindOrStartServer(clsid, &server);
  if (FAILED(hr)) return hr;
  *ppv = static_cast<IClassFactory*>(new CClassFactoryProxy(server));
  return S_OK;
}

[[maybe_unused]] const bool g_bridged = [] {
  SetLocalServerBridge({Publish, Revoke, GetClassObject});
  return true;
}();

}  // namespace
}  // namespace qmv::platform::user::local_server
