// D3DCompile and D3DDisassemble hand their work to the compiler worker
// (worker/HlslWorker.cpp), a program beside this library, one run per call:
// glslang is not hardened against hostile text, and a shader file is
// outside input. QMV_HLSL_WORKER names another worker program.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/d3dcompiler/DiskCache.h"
#include "platform/d3dcompiler/ShaderBinary.h"
#include "platform/d3dcompiler/WorkerProtocol.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "platform/modules/libloaderapi.h"

// Turns shader source into bytecode blobs, and bytecode into text, behind the Direct3D compiler's
// C entry points. D3DCompile packs its arguments into a request, and the encoded request with the
// worker's identity forms the cache key. It tries the memory cache, then the disk cache, then a
// fresh worker process, and copies the answer into blobs the caller must release. D3DDisassemble
// goes straight to a worker. The memory cache is shared by all threads and guarded by its own
// lock; a static initialiser registers the entry points as a built-in module.
extern char** environ;

namespace {

using namespace qmv::platform::shader;

// Reference-counted byte buffer, born with one reference that belongs to whoever receives it. The
// bytes are never resized after construction, so the buffer pointer stays valid until the last
// Release.
class Blob final : public ID3D10Blob {
 public:
  explicit Blob(std::size_t size) : m_bytes(size) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(ID3D10Blob)) {
      *ppv = static_cast<ID3D10Blob*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is taken into a local because m_refs is gone once the object is deleted. The
    // decrement is atomic, so exactly one thread sees zero.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP_(LPVOID) GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
  STDMETHODIMP_(SIZE_T) GetBufferSize() override { return m_bytes.size(); }

 private:
  std::vector<unsigned char> m_bytes;
  std::atomic<ULONG> m_refs{1};
};

// With terminate set, the closing zero counts in the blob's size: a 5-byte message gives a 6-byte
// blob. Bytecode is copied without it, so its size stays exact.
ID3DBlob* MakeBlob(const std::string& bytes, bool terminate) {
  Blob* blob = new (std::nothrow) Blob(bytes.size() + (terminate ? 1 : 0));
  if (!blob) return nullptr;
  if (!bytes.empty()) std::memcpy(blob->GetBufferPointer(), bytes.data(), bytes.size());
  if (terminate) static_cast<char*>(blob->GetBufferPointer())[bytes.size()] = '\0';
  return blob;
}

// The environment variable wins if it is set and not empty. Otherwise dladdr names the library
// that holds D3DCompile and the worker is expected beside it: /opt/app/libx.so gives
// /opt/app/qmv-hlsl-worker. A library name without a slash gives the current folder.
std::string WorkerPath() {
  if (const char* path = std::getenv("QMV_HLSL_WORKER"); path && *path) return path;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&D3DCompile), &info) == 0 || !info.dli_fname) return "qmv-hlsl-worker";
  std::string folder = info.dli_fname;
  const std::size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  return folder + "/qmv-hlsl-worker";
}

// One worker run: the request goes in on a socket that is the worker's
// standard input and output, the answer comes back on it. False when the
// worker could not be started, died or answered nonsense.
bool RunWorker(const WorkerRequest& request, WorkerResponse* response) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both ends are close-on-exec, but the copies made by dup2 are not, so the worker inherits the
  // socket only as descriptors 0 and 1.
  posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  const std::string path = WorkerPath();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return false;
  }
  const std::string bytes = EncodeRequest(request);
  for (std::size_t at = 0; at < bytes.size();) {
    // MSG_NOSIGNAL turns a write to a dead worker into an error; otherwise SIGPIPE could end the
    // whole process. A send may take only part of the bytes, hence the running offset.
    const ssize_t put = ::send(ends[0], bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;  // the worker is gone; its exit status tells
    at += static_cast<std::size_t>(put);
  }
  ::shutdown(ends[0], SHUT_WR);
  std::string answer;
  char buffer[65536];
  // Reads until end of stream, which can arrive only because this process closed its copy of
  // ends[1] after the spawn. The write side was shut down first, so that the worker sees the end
  // of the request.
  for (;;) {
    const ssize_t got = ::recv(ends[0], buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  int status = 0;
  // Reaps the worker so that no zombie stays behind. An answer counts only after a normal exit
  // with status 0, even if its bytes arrived whole.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return DecodeResponse(answer, response);
}

// The worker's answers, by the worker and the whole request: a video
// presenter compiles the same few shaders every time a film opens, and each
// compile started a worker process, glslang's start-up included. Only
// answers the worker gave are kept, the last 64.
class CompileCache {
 public:
  bool Find(const std::string& key, WorkerResponse* response) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_answers.find(key);
    if (it == m_answers.end()) return false;
    *response = it->second;
    return true;
  }
  void Forget() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_answers.clear();
    m_order.clear();
  }
  void Keep(const std::string& key, const WorkerResponse& response) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Two threads may compile the same request at once; the first answer stays. Returning here
    // also keeps each key in m_order just once, in step with m_answers.
    if (!m_answers.emplace(key, response).second) return;
    m_order.push_back(key);
    // Evicts by age of insertion; a hit in Find does not renew an entry. The 65th key pushes out
    // the first.
    if (m_order.size() > kKept) {
      m_answers.erase(m_order.front());
      m_order.pop_front();
    }
  }

 private:
  static constexpr std::size_t kKept = 64;
  std::mutex m_lock;
  std::map<std::string, WorkerResponse> m_answers;
  std::deque<std::string> m_order;
};

CompileCache& Compiled() {
  static CompileCache* cache = new CompileCache;  // never destroyed: compiles may run while the process ends
  return *cache;
}

std::string Where(LPCSTR sourceName) {
  return sourceName && *sourceName ? std::string(sourceName) + ": " : std::string();
}

}  // namespace

namespace qmv::platform::shader {
// Entries on disk stay, so the next identical compile may be answered from there without a worker.
void ForgetCompiledInMemory() { Compiled().Forget(); }
}  // namespace qmv::platform::shader

extern "C" HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                                     const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude, LPCSTR pEntrypoint,
                                     LPCSTR pTarget, UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                                     ID3DBlob** ppErrorMsgs) {
  // Cleared before any check, so a failing call never leaves the caller a stale pointer.
  if (ppCode) *ppCode = nullptr;
  if (ppErrorMsgs) *ppErrorMsgs = nullptr;
  if ((!pSrcData && SrcDataSize != 0) || !pTarget || !pEntrypoint) return E_INVALIDARG;
  WorkerRequest request;
  request.op = WorkerOp::Compile;
  if (SrcDataSize) request.source.assign(static_cast<const char*>(pSrcData), SrcDataSize);
  request.sourceName = pSourceName ? pSourceName : "";
  request.entryPoint = pEntrypoint;
  request.target = pTarget;
  request.flags1 = Flags1;
  request.flags2 = Flags2;
  // The list ends at the first entry with a null Name; a null Definition is passed on as empty
  // text.
  for (const D3D_SHADER_MACRO* define = pDefines; define && define->Name; ++define)
    request.defines.emplace_back(define->Name, define->Definition ? define->Definition : "");
  WorkerResponse response;
  const std::string worker = WorkerPath();
  // Without the worker's identity its answers are kept for this run only.
  const std::string identity = CompilerIdentity(worker);
  // The identity covers the worker file's size and modification time, so replacing the worker
  // makes old answers miss.
  const std::string key = (identity.empty() ? worker : identity) + '\0' + EncodeRequest(request);
  // Nothing to do on a hit: Find has already filled the response.
  if (Compiled().Find(key, &response)) {
  } else if (!identity.empty() && FindCompiledOnDisk(key, &response)) {
    Compiled().Keep(key, response);
  } else if (RunWorker(request, &response)) {
    // Compile errors reported by the worker are kept in memory too, while the disk cache takes
    // only successes. A worker that failed to answer reaches the last branch, where nothing is
    // kept, so the next call tries again.
    Compiled().Keep(key, response);
    if (!identity.empty()) KeepCompiledOnDisk(key, response);
  } else {
    response.hr = static_cast<std::uint32_t>(E_FAIL);
    response.payload.clear();
    response.messages = Where(pSourceName) + "error X3000: the shader compiler stopped on this shader\n";
  }
  const HRESULT hr = static_cast<HRESULT>(response.hr);
  // Messages are handed out before the result is examined, so warnings reach the caller on success
  // as well.
  if (ppErrorMsgs && !response.messages.empty()) {
    *ppErrorMsgs = MakeBlob(response.messages, true);
    if (!*ppErrorMsgs) return E_OUTOFMEMORY;
  }
  if (FAILED(hr)) return hr;
  if (ppCode) {
    *ppCode = MakeBlob(response.payload, false);
    if (!*ppCode) {
      // Takes the messages back, so that running out of memory here leaves both outputs null.
      if (ppErrorMsgs && *ppErrorMsgs) (*ppErrorMsgs)->Release(), *ppErrorMsgs = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

extern "C" HRESULT WINAPI D3DDisassemble(LPCVOID pSrcData, SIZE_T SrcDataSize, UINT Flags, LPCSTR szComments,
                                         ID3DBlob** ppDisassembly) {
  if (!ppDisassembly) return E_INVALIDARG;
  *ppDisassembly = nullptr;
  if (!pSrcData || SrcDataSize == 0) return E_INVALIDARG;
  // A blob that is not one of ours is refused here, before a worker starts.
  ShaderBinary binary;
  if (!ReadShaderBinary(pSrcData, SrcDataSize, &binary)) return E_FAIL;
  WorkerRequest request;
  request.op = WorkerOp::Disassemble;
  request.source.assign(static_cast<const char*>(pSrcData), SrcDataSize);
  request.flags1 = Flags;
  request.comments = szComments ? szComments : "";
  WorkerResponse response;
  // A failed run and a failure reported by the worker both become E_FAIL; the worker's messages
  // are dropped, as there is no output for them.
  if (!RunWorker(request, &response) || FAILED(static_cast<HRESULT>(response.hr))) return E_FAIL;
  *ppDisassembly = MakeBlob(response.payload, true);
  return *ppDisassembly ? S_OK : E_OUTOFMEMORY;
}

// The new buffer is zero-filled. Size 0 succeeds and gives a blob whose buffer pointer is null.
extern "C" HRESULT WINAPI D3DCreateBlob(SIZE_T Size, ID3DBlob** ppBlob) {
  if (!ppBlob) return E_INVALIDARG;
  *ppBlob = new (std::nothrow) Blob(Size);
  return *ppBlob ? S_OK : E_OUTOFMEMORY;
}

namespace {

// Erases the signature for the export table; a caller must cast back to the real type before
// calling.
template <typename F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

// The value is unused: its initialiser exists to run the registration when the library is loaded.
const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(D3DCOMPILER_DLL_W, {{"D3DCompile", Export(&D3DCompile)},
                                                           {"D3DDisassemble", Export(&D3DDisassemble)},
                                                           {"D3DCreateBlob", Export(&D3DCreateBlob)}});
  return true;
}();

}  // namespace
