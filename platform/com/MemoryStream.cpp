#include "platform/com/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/objbase.h"
#include "platform/process/globalmem.h"

namespace qmv::platform {
namespace {

// Both kinds of stream keep their sizes within 32 bits, as Windows' do.
constexpr ULONGLONG kMaxSize = 0xFFFFFFFFull;

// The bytes a stream and its clones share, behind one lock that also guards
// each stream's position.
class Store {
 public:
  virtual ~Store() = default;
  std::mutex mutex;
  virtual ULONGLONG Size() const = 0;
  // Makes the data `size` bytes long, added bytes zero. `exact` asks for no
  // spare room, as an explicit SetSize does; growth by writing may keep some.
  virtual bool Resize(ULONGLONG size, bool exact) = 0;
  // The first byte, valid until Unlock.
  virtual BYTE* Lock() = 0;
  virtual void Unlock() = 0;
};

class BufferStore final : public Store {
 public:
  ULONGLONG Size() const override { return m_bytes.size(); }
  bool Resize(ULONGLONG size, bool) override {
    try {
      m_bytes.resize(static_cast<size_t>(size));
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  BYTE* Lock() override { return m_bytes.data(); }
  void Unlock() override {}

 private:
  std::vector<BYTE> m_bytes;
};

class GlobalStore final : public Store {
 public:
  explicit GlobalStore(HGLOBAL block) : m_block(block), m_size(GlobalSize(block)) {}
  ~GlobalStore() override {
    if (m_deleteOnRelease) GlobalFree(m_block);
  }
  ULONGLONG Size() const override { return m_size; }
  bool Resize(ULONGLONG size, bool exact) override {
    const ULONGLONG capacity = GlobalSize(m_block);
    if (size > capacity || (exact && size != capacity)) {
      // Doubling keeps a run of small writes from copying the block each time.
      const ULONGLONG wanted = exact ? size : std::min(kMaxSize, std::max(size, capacity * 2));
      HGLOBAL grown = GlobalReAlloc(m_block, static_cast<SIZE_T>(wanted), GMEM_MOVEABLE);
      if (!grown) return false;
      m_block = grown;
    }
    if (size > m_size) {
      BYTE* bytes = Lock();
      std::memset(bytes + m_size, 0, static_cast<size_t>(size - m_size));
      Unlock();
    }
    m_size = size;
    return true;
  }
  BYTE* Lock() override { return static_cast<BYTE*>(GlobalLock(m_block)); }
  void Unlock() override { GlobalUnlock(m_block); }
  HGLOBAL Block() const { return m_block; }
  void DeleteOnRelease() { m_deleteOnRelease = true; }

 private:
  HGLOBAL m_block;
  ULONGLONG m_size;
  bool m_deleteOnRelease = false;
};

// A global block's stream is always in direct mode, where Revert has nothing
// to undo, and it takes no region locks, so unlocking one has nothing to do;
// SHCreateMemStream's implements neither.
enum class Kind { GlobalBlock, Buffer };

class MemoryStream final : public ComObject<IStream> {
 public:
  MemoryStream(std::shared_ptr<Store> store, Kind kind, ULONGLONG position = 0)
      : m_store(std::move(store)), m_kind(kind), m_position(position) {}

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(m_store->mutex);
    const ULONGLONG size = m_store->Size();
    const ULONG n = m_position < size ? static_cast<ULONG>(std::min<ULONGLONG>(cb, size - m_position)) : 0;
    if (n) {
      std::memcpy(pv, m_store->Lock() + m_position, n);
      m_store->Unlock();
    }
    m_position += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (cb == 0) return S_OK;
    std::lock_guard lock(m_store->mutex);
    const ULONGLONG end = m_position + cb;
    if (m_position > kMaxSize || end > kMaxSize) return STG_E_MEDIUMFULL;
    if (end > m_store->Size() && !m_store->Resize(end, false)) return STG_E_MEDIUMFULL;
    std::memcpy(m_store->Lock() + m_position, pv, cb);
    m_store->Unlock();
    m_position = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override {
    std::lock_guard lock(m_store->mutex);
    LONGLONG base = 0;
    switch (dwOrigin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(m_position);
        break;
      case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(m_store->Size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // A position before the start is refused; one past the end is kept, and
    // the stream grows only when something is written there.
    LONGLONG target = 0;
    if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    m_position = static_cast<ULONGLONG>(target);
    if (plibNewPosition) plibNewPosition->QuadPart = m_position;
    return S_OK;
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override {
    if (libNewSize.QuadPart > kMaxSize) return STG_E_INVALIDFUNCTION;
    std::lock_guard lock(m_store->mutex);
    return m_store->Resize(libNewSize.QuadPart, true) ? S_OK : STG_E_MEDIUMFULL;
  }

  STDMETHODIMP CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!pstm) return STG_E_INVALIDPOINTER;
    // In pieces, writing outside the lock: the target may be this stream or
    // one of its clones, which share the lock.
    std::vector<BYTE> piece;
    ULONGLONG left = cb.QuadPart, read = 0, written = 0;
    HRESULT hr = S_OK;
    while (left > 0) {
      {
        std::lock_guard lock(m_store->mutex);
        const ULONGLONG size = m_store->Size();
        const ULONGLONG n = m_position < size ? std::min<ULONGLONG>({left, size - m_position, 64 * 1024}) : 0;
        if (n == 0) break;
        piece.resize(static_cast<size_t>(n));
        std::memcpy(piece.data(), m_store->Lock() + m_position, piece.size());
        m_store->Unlock();
        m_position += n;
      }
      read += piece.size();
      left -= piece.size();
      ULONG done = 0;
      hr = pstm->Write(piece.data(), static_cast<ULONG>(piece.size()), &done);
      written += done;
      if (FAILED(hr)) break;
      if (done < piece.size()) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
    }
    if (pcbRead) pcbRead->QuadPart = read;
    if (pcbWritten) pcbWritten->QuadPart = written;
    return hr;
  }

  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return m_kind == Kind::GlobalBlock ? S_OK : STG_E_INVALIDFUNCTION; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return m_kind == Kind::GlobalBlock ? S_OK : STG_E_INVALIDFUNCTION;
  }

  STDMETHODIMP Stat(STATSTG* pstatstg, DWORD) override {
    if (!pstatstg) return STG_E_INVALIDPOINTER;
    std::lock_guard lock(m_store->mutex);
    *pstatstg = STATSTG{};
    // A memory stream has no name, times or locks to report.
    pstatstg->type = STGTY_STREAM;
    pstatstg->cbSize.QuadPart = m_store->Size();
    return S_OK;
  }

  STDMETHODIMP Clone(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    ULONGLONG position;
    {
      std::lock_guard lock(m_store->mutex);
      position = m_position;
    }
    *ppstm = new (std::nothrow) MemoryStream(m_store, m_kind, position);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
  }

  // The block under a stream on a global block; null for other streams.
  HGLOBAL Block() {
    std::lock_guard lock(m_store->mutex);
    auto* global = dynamic_cast<GlobalStore*>(m_store.get());
    return global ? global->Block() : nullptr;
  }

 protected:
  void* Find(REFIID riid) override {
    if (riid == __uuidof(ISequentialStream)) return static_cast<ISequentialStream*>(this);
    return ComObject::Find(riid);
  }

 private:
  std::shared_ptr<Store> m_store;
  const Kind m_kind;
  ULONGLONG m_position;  // guarded by the store's lock
};

}  // namespace

IStream* CreateCopyingMemoryStream(const BYTE* bytes, size_t size) {
  if (!bytes) size = 0;
  if (size > kMaxSize) return nullptr;
  try {
    auto store = std::make_shared<BufferStore>();
    if (!store->Resize(size, true)) return nullptr;
    if (size) std::memcpy(store->Lock(), bytes, size);
    return new MemoryStream(std::move(store), Kind::Buffer);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace qmv::platform

using qmv::platform::GlobalStore;
using qmv::platform::MemoryStream;

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  bool owned = false;
  if (!hGlobal) {
    hGlobal = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, 0);
    if (!hGlobal) return E_OUTOFMEMORY;
    owned = true;
  } else {
    // A handle that names no block would fail every later call.
    SetLastError(NO_ERROR);
    if (GlobalSize(hGlobal) == 0 && GetLastError() == ERROR_INVALID_HANDLE) return E_INVALIDARG;
  }
  try {
    auto store = std::make_shared<GlobalStore>(hGlobal);
    *ppstm = new MemoryStream(store, qmv::platform::Kind::GlobalBlock);
    // Only now, so that a failure leaves the caller's block alone.
    if (fDeleteOnRelease) store->DeleteOnRelease();
    return S_OK;
  } catch (const std::bad_alloc&) {
    if (owned) GlobalFree(hGlobal);
    return E_OUTOFMEMORY;
  }
}

HRESULT GetHGlobalFromStream(IStream* pstm, HGLOBAL* phglobal) {
  if (!phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  auto* stream = dynamic_cast<MemoryStream*>(pstm);
  HGLOBAL block = stream ? stream->Block() : nullptr;
  if (!block) return E_INVALIDARG;
  *phglobal = block;
  return S_OK;
}
