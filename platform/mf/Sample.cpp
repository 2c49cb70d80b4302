// Samples and buffers: memory buffers, buffers around Direct3D 9 surfaces,
// samples (video samples are tracked and carry a desired time), and the
// asynchronous results that hand objects to callbacks.
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/d3d9.h"
#include "platform/mf/Attributes.h"
#include "platform/mf/Work.h"
#include "platform/mf/evr.h"
#include "platform/mf/mfapi.h"

namespace qmv::platform::mf {

namespace {

// Makes the platform's buffers, samples and asynchronous results as reference-counted COM objects,
// and runs callbacks in queue order on one worker thread. A Direct3D surface is measured by its
// format, wrapped in a buffer and put into a video sample. When the last reference to a sample
// with an allocator goes, the sample is not deleted but wrapped in an asynchronous result and
// queued for that allocator's callback. One process-wide queue serves such returns and other
// queued callbacks, holding references to both callback and result until the call is over. An
// allocator is told once, so it must be set again for each further return.
class CAsyncResult final : public ComObject<IMFAsyncResult> {
 public:
  CAsyncResult(IUnknown* object, IUnknown* state) : m_object(object), m_state(state) {
    if (m_object) m_object->AddRef();
    if (m_state) m_state->AddRef();
  }
  ~CAsyncResult() override {
    if (m_object) m_object->Release();
    if (m_state) m_state->Release();
  }
  // E_POINTER has two meanings here: a null argument, or a result made without a state, in which
  // case *state has been set to null. On success the caller owns the added reference.
  STDMETHODIMP GetState(IUnknown** state) override {
    if (!state) return E_POINTER;
    *state = m_state;
    if (!m_state) return E_POINTER;  // no state was given
    m_state->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetStatus() override { return m_status; }
  STDMETHODIMP SetStatus(HRESULT status) override {
    m_status = status;
    return S_OK;
  }
  STDMETHODIMP GetObject(IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = m_object;
    if (!m_object) return E_POINTER;
    m_object->AddRef();
    return S_OK;
  }
  // The pointer is borrowed: it holds only while this result is alive and must not be released by
  // the caller.
  STDMETHODIMP_(IUnknown*) GetStateNoAddRef() override { return m_state; }

 private:
  IUnknown* m_object;
  IUnknown* m_state;
  // Atomic, so one thread can set the status while another reads it without a lock.
  std::atomic<HRESULT> m_status{S_OK};
};

// The storage gets its full size at construction and is never resized, so the pointer from Lock
// stays valid as long as the buffer lives. Lock neither counts nor excludes other callers, which
// is why Unlock has nothing to do.
class CMemoryBuffer final : public ComObject<IMFMediaBuffer> {
 public:
  explicit CMemoryBuffer(DWORD size) : m_bytes(size) {}
  STDMETHODIMP Lock(BYTE** bytes, DWORD* max, DWORD* current) override {
    if (!bytes) return E_POINTER;
    *bytes = m_bytes.data();
    if (max) *max = static_cast<DWORD>(m_bytes.size());
    if (current) *current = m_length;
    return S_OK;
  }
  STDMETHODIMP Unlock() override { return S_OK; }
  STDMETHODIMP GetCurrentLength(DWORD* length) override {
    if (!length) return E_POINTER;
    *length = m_length;
    return S_OK;
  }
  STDMETHODIMP SetCurrentLength(DWORD length) override {
    // The length may reach the capacity but not pass it: with 100 bytes, 100 is accepted and 101
    // refused, leaving the old length in place.
    if (length > m_bytes.size()) return E_INVALIDARG;
    m_length = length;
    return S_OK;
  }
  STDMETHODIMP GetMaxLength(DWORD* max) override {
    if (!max) return E_POINTER;
    *max = static_cast<DWORD>(m_bytes.size());
    return S_OK;
  }

 private:
  std::vector<BYTE> m_bytes;
  // Starts at zero whatever the capacity, so a writer has to call SetCurrentLength before readers
  // see any data.
  DWORD m_length = 0;
};

// Rows of a surface's planes as they lie in a lock: the luma rows, then the
// chroma rows (NV12 and P010 interleaved at the full pitch, YV12 as two
// planes at half the pitch).
struct SurfaceLayout {
  UINT rowBytes = 0;  // bytes of a luma row without padding
  UINT height = 0;
  enum { Packed, NV12Like, YV12 } planes = Packed;
};

// Fills in the row size and plane arrangement for the formats it knows and returns false for
// others. A 1920-pixel row is 1920 bytes in NV12 and YV12, 3840 in P010 and YUY2, and 7680 in the
// 32-bit RGB formats. Formats that leave planes alone keep the default, Packed, and so have no
// chroma rows.
bool LayoutOf(const D3DSURFACE_DESC& desc, SurfaceLayout* layout) {
  layout->height = desc.Height;
  switch (static_cast<DWORD>(desc.Format)) {
    case MAKEFOURCC('N', 'V', '1', '2'):
      layout->rowBytes = desc.Width;
      layout->planes = SurfaceLayout::NV12Like;
      return true;
    case MAKEFOURCC('P', '0', '1', '0'):
    case MAKEFOURCC('P', '0', '1', '6'):
      layout->rowBytes = desc.Width * 2;
      layout->planes = SurfaceLayout::NV12Like;
      return true;
    case MAKEFOURCC('Y', 'V', '1', '2'):
      layout->rowBytes = desc.Width;
      layout->planes = SurfaceLayout::YV12;
      return true;
    case MAKEFOURCC('Y', 'U', 'Y', '2'):
    case MAKEFOURCC('U', 'Y', 'V', 'Y'):
      layout->rowBytes = desc.Width * 2;
      return true;
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A2R10G10B10:
      layout->rowBytes = desc.Width * 4;
      return true;
    default: return false;
  }
}

// Visits each row of the planes: (offset in the lock, offset packed, bytes).
template <class F>
void ForEachRow(const SurfaceLayout& layout, LONG pitch, F&& row) {
  // Runs on from plane to plane without a gap, while the offset in the lock is worked out anew
  // from the pitch for each row.
  std::size_t packed = 0;
  for (UINT y = 0; y < layout.height; ++y, packed += layout.rowBytes)
    row(static_cast<std::size_t>(y) * pitch, packed, layout.rowBytes);
  // Chroma begins after height full pitches, padding included: 1080 rows at a pitch of 2048 put it
  // at byte 2211840.
  const std::size_t chromaStart = static_cast<std::size_t>(layout.height) * pitch;
  if (layout.planes == SurfaceLayout::NV12Like) {
    // Half the rows, rounded up, so an odd height keeps its last chroma row: 5 luma rows have 3
    // chroma rows.
    for (UINT y = 0; y < (layout.height + 1) / 2; ++y, packed += layout.rowBytes)
      row(chromaStart + static_cast<std::size_t>(y) * pitch, packed, layout.rowBytes);
  } else if (layout.planes == SurfaceLayout::YV12) {
    const UINT rows = (layout.height + 1) / 2;
    const UINT bytes = (layout.rowBytes + 1) / 2;
    // Both chroma planes are walked as one run of rows at half the pitch. For 1920x1080 at a pitch
    // of 2048 there are 2 * 540 rows of 960 bytes, 1024 apart, and the second plane starts at row
    // 540, byte 2211840 + 552960 = 2764800.
    for (UINT y = 0; y < 2 * rows; ++y, packed += bytes)
      row(chromaStart + static_cast<std::size_t>(y) * (pitch / 2), packed, bytes);
  }
}

// Adds up the bytes of the visited rows and ignores their offsets, so the pitch passed in does not
// affect the sum. NV12 at 1920x1080 gives 1920 * 1080 + 1920 * 540 = 3110400; YV12 of that size
// gives the same.
DWORD PackedLength(const SurfaceLayout& layout) {
  DWORD length = 0;
  ForEachRow(layout, static_cast<LONG>(layout.rowBytes), [&](std::size_t, std::size_t, UINT bytes) { length += bytes; });
  return length;
}

// A buffer around a Direct3D 9 surface: locking it locks the surface, the
// 2-D view gives the surface's own pitch, and MR_BUFFER_SERVICE gives the
// surface itself.
class CSurfaceBuffer final : public ComObject<IMFMediaBuffer, IMF2DBuffer, IMFGetService> {
 public:
  CSurfaceBuffer(IDirect3DSurface9* surface, const SurfaceLayout& layout)
      : m_surface(surface), m_layout(layout), m_length(PackedLength(layout)) {
    m_surface->AddRef();
  }
  ~CSurfaceBuffer() override {
    // However many locks are outstanding, LockRect was called only once, so one UnlockRect
    // balances it.
    if (m_locks) m_surface->UnlockRect();
    m_surface->Release();
  }

  // IMFMediaBuffer: a contiguous view, which the surface's lock is when its
  // pitch is the row length.
  STDMETHODIMP Lock(BYTE** bytes, DWORD* max, DWORD* current) override {
    if (!bytes) return E_POINTER;
    std::lock_guard guard(m_lock);
    HRESULT hr = LockSurface();
    if (FAILED(hr)) return hr;
    // With a pitch of 2048 and rows of 1920 bytes the lock has 128 bytes of padding per row, which
    // a contiguous view must not show. With equal values the surface's own memory is handed out
    // and no copy is made.
    if (static_cast<UINT>(m_pitch) != m_layout.rowBytes) {
      // Padded rows: the caller gets a packed copy, written back on Unlock.
      m_copy.resize(m_length);
      ForEachRow(m_layout, m_pitch, [&](std::size_t at, std::size_t packed, UINT n) {
        std::memcpy(m_copy.data() + packed, m_bits + at, n);
      });
      *bytes = m_copy.data();
    } else {
      *bytes = m_bits;
    }
    ++m_contiguousLocks;
    if (max) *max = m_length;
    if (current) *current = m_length;
    return S_OK;
  }
  STDMETHODIMP Unlock() override {
    std::lock_guard guard(m_lock);
    if (!m_contiguousLocks) return E_INVALIDARG;  // not locked with Lock
    // Only the last Unlock writes back. A non-empty m_copy is the sign that Lock packed the rows.
    // This has to come before UnlockSurface, which may clear m_bits and end the surface's lock.
    if (--m_contiguousLocks == 0 && !m_copy.empty()) {
      ForEachRow(m_layout, m_pitch, [&](std::size_t at, std::size_t packed, UINT n) {
        std::memcpy(m_bits + at, m_copy.data() + packed, n);
      });
      // Leaves the copy empty, so that a later Lock that needs no packing is not followed by a
      // write-back of old rows.
      m_copy.clear();
    }
    return UnlockSurface();
  }
  STDMETHODIMP GetCurrentLength(DWORD* length) override {
    if (!length) return E_POINTER;
    *length = m_length;
    return S_OK;
  }
  // Checks the length but does not keep it: the current length of a surface buffer is always its
  // full packed length.
  STDMETHODIMP SetCurrentLength(DWORD length) override { return length > m_length ? E_INVALIDARG : S_OK; }
  STDMETHODIMP GetMaxLength(DWORD* max) override {
    if (!max) return E_POINTER;
    *max = m_length;
    return S_OK;
  }

  // IMF2DBuffer
  STDMETHODIMP Lock2D(BYTE** scanline0, LONG* pitch) override {
    if (!scanline0 || !pitch) return E_POINTER;
    std::lock_guard guard(m_lock);
    HRESULT hr = LockSurface();
    if (FAILED(hr)) return hr;
    *scanline0 = m_bits;
    *pitch = m_pitch;
    return S_OK;
  }
  STDMETHODIMP Unlock2D() override {
    std::lock_guard guard(m_lock);
    // m_locks counts both kinds of lock, so the excess over m_contiguousLocks is what Lock2D took.
    // After one Lock and one Lock2D the counts are 2 and 1: the first Unlock2D passes, a second
    // finds 1 and 1 and is refused.
    if (m_locks <= m_contiguousLocks) return E_INVALIDARG;  // not locked with Lock2D
    return UnlockSurface();
  }
  STDMETHODIMP GetScanline0AndPitch(BYTE** scanline0, LONG* pitch) override {
    if (!scanline0 || !pitch) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_locks) return E_INVALIDARG;  // only while locked
    *scanline0 = m_bits;
    *pitch = m_pitch;
    return S_OK;
  }
  // Answers no even when the pitch equals the row length; callers wanting packed rows use Lock or
  // the two copy methods.
  STDMETHODIMP IsContiguousFormat(BOOL* contiguous) override {
    if (!contiguous) return E_POINTER;
    *contiguous = FALSE;
    return S_OK;
  }
  STDMETHODIMP GetContiguousLength(DWORD* length) override { return GetCurrentLength(length); }
  // Writes packed rows without padding, whatever the pitch. It takes its own count on the
  // surface's lock, so it works both with and without a lock already held, and leaves such a lock
  // in place.
  STDMETHODIMP ContiguousCopyTo(BYTE* dest, DWORD size) override {
    if (!dest) return E_POINTER;
    if (size < m_length) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    HRESULT hr = LockSurface();
    if (FAILED(hr)) return hr;
    ForEachRow(m_layout, m_pitch, [&](std::size_t at, std::size_t packed, UINT n) {
      std::memcpy(dest + packed, m_bits + at, n);
    });
    return UnlockSurface();
  }
  STDMETHODIMP ContiguousCopyFrom(const BYTE* source, DWORD size) override {
    if (!source) return E_POINTER;
    if (size < m_length) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    HRESULT hr = LockSurface();
    if (FAILED(hr)) return hr;
    ForEachRow(m_layout, m_pitch, [&](std::size_t at, std::size_t packed, UINT n) {
      std::memcpy(m_bits + at, source + packed, n);
    });
    return UnlockSurface();
  }

  // IMFGetService
  STDMETHODIMP GetService(REFGUID service, REFIID riid, LPVOID* ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (service != MR_BUFFER_SERVICE) return MF_E_UNSUPPORTED_SERVICE;
    // The caller gets whichever interface the surface itself answers for, with a reference of its
    // own.
    return m_surface->QueryInterface(riid, ppv);
  }

 private:
  // Only the step from zero to one calls LockRect, for the whole surface; further locks share the
  // same bits and pitch. A failure leaves the count unchanged, so callers must not unlock after
  // it. Callers hold m_lock.
  HRESULT LockSurface() {
    if (m_locks == 0) {
      D3DLOCKED_RECT locked{};
      HRESULT hr = m_surface->LockRect(&locked, nullptr, 0);
      if (FAILED(hr)) return hr;
      m_bits = static_cast<BYTE*>(locked.pBits);
      m_pitch = locked.Pitch;
    }
    ++m_locks;
    return S_OK;
  }
  HRESULT UnlockSurface() {
    if (m_locks == 0) return E_INVALIDARG;
    if (--m_locks == 0) {
      m_bits = nullptr;
      return m_surface->UnlockRect();
    }
    return S_OK;
  }

  std::recursive_mutex m_lock;
  IDirect3DSurface9* m_surface;
  const SurfaceLayout m_layout;
  // Fixed at construction, so the length methods read it without taking m_lock.
  const DWORD m_length;
  unsigned m_locks = 0;
  unsigned m_contiguousLocks = 0;
  BYTE* m_bits = nullptr;
  LONG m_pitch = 0;
  std::vector<BYTE> m_copy;
};

// Keeps its own reference count in place of a plain one, because the last Release may have to
// revive the sample for its allocator. m_trackLock guards that count and the allocator; m_lock
// guards the buffers, times and durations.
class CSample : public ComObject<IMFSample, IMFTrackedSample, IMFDesiredSample> {
 public:
  explicit CSample(bool video) : m_video(video) {}
  // No allocator is left to release here, since Release deletes the sample only once m_allocator
  // is null.
  ~CSample() override { RemoveAllBuffers(); }

  QMV_MF_FORWARD_ATTRIBUTES(m_store)

  STDMETHODIMP_(ULONG) Release() override {
    std::unique_lock guard(m_trackLock);
    const ULONG left = --m_refs;
    if (left) return left;
    IMFAsyncCallback* allocator = m_allocator;
    if (!allocator) {
      // The mutex is a member, so it must be unlocked before the object that contains it is
      // deleted.
      guard.unlock();
      delete this;
      return 0;
    }
    // The last reference went while an allocator tracks the sample: the
    // sample lives on in the result handed to the allocator, once.
    m_allocator = nullptr;
    IUnknown* state = m_allocatorState;
    m_allocatorState = nullptr;
    // Revives the sample with one reference, owned by this call. The result's constructor raises
    // the count to 2 and the Release after it brings it back to 1, held by the result. m_trackLock
    // is let go first because both calls take it and it is not recursive.
    m_refs = 1;
    guard.unlock();
    auto* result = new (std::nothrow) CAsyncResult(static_cast<IMFSample*>(this), state);
    Release();  // the result holds the sample now (or, without one, it goes)
    if (result) {
      // Refused once the platform is shut down: the sample then goes with
      // the result.
      QueueInvoke(allocator, result);
      // The queue took its own reference if it accepted the result. If it refused, this is the
      // last one: the result goes, and its release of the sample finds no allocator and deletes
      // it, unless something else holds it.
      result->Release();
    }
    // Gives back the references SetAllocator took; a queued callback is kept alive by the queue's
    // own.
    allocator->Release();
    if (state) state->Release();
    return 0;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    std::lock_guard guard(m_trackLock);
    return ++m_refs;
  }

  STDMETHODIMP GetSampleFlags(DWORD* flags) override {
    if (!flags) return E_POINTER;
    *flags = m_flags;
    return S_OK;
  }
  STDMETHODIMP SetSampleFlags(DWORD flags) override {
    m_flags = flags;
    return S_OK;
  }
  STDMETHODIMP GetSampleTime(LONGLONG* time) override {
    if (!time) return E_POINTER;
    std::lock_guard guard(m_lock);
    // A flag, not a special value, marks a missing time, so zero and negative times are valid.
    if (!m_hasTime) return MF_E_NO_SAMPLE_TIMESTAMP;
    *time = m_time;
    return S_OK;
  }
  STDMETHODIMP SetSampleTime(LONGLONG time) override {
    std::lock_guard guard(m_lock);
    m_time = time;
    m_hasTime = true;
    return S_OK;
  }
  STDMETHODIMP GetSampleDuration(LONGLONG* duration) override {
    if (!duration) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_hasDuration) return MF_E_NO_SAMPLE_DURATION;
    *duration = m_duration;
    return S_OK;
  }
  STDMETHODIMP SetSampleDuration(LONGLONG duration) override {
    std::lock_guard guard(m_lock);
    m_duration = duration;
    m_hasDuration = true;
    return S_OK;
  }
  STDMETHODIMP GetBufferCount(DWORD* count) override {
    if (!count) return E_POINTER;
    std::lock_guard guard(m_lock);
    *count = static_cast<DWORD>(m_buffers.size());
    return S_OK;
  }
  STDMETHODIMP GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    std::lock_guard guard(m_lock);
    if (index >= m_buffers.size()) return E_INVALIDARG;
    *buffer = m_buffers[index];
    (*buffer)->AddRef();
    return S_OK;
  }
  // A single buffer is returned as it is, without a copy. Several are joined in order: parts with
  // 100 and 50 bytes of data become one buffer of 150. An empty sample gives E_UNEXPECTED.
  STDMETHODIMP ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override {
    if (!buffer) return E_POINTER;
    *buffer = nullptr;
    std::lock_guard guard(m_lock);
    if (m_buffers.empty()) return E_UNEXPECTED;
    if (m_buffers.size() == 1) {
      *buffer = m_buffers[0];
      (*buffer)->AddRef();
      return S_OK;
    }
    DWORD total = 0;
    HRESULT hr = GetTotalLength(&total);
    if (FAILED(hr)) return hr;
    IMFMediaBuffer* joined = nullptr;
    hr = MFCreateMemoryBuffer(total, &joined);
    if (SUCCEEDED(hr)) hr = CopyToBuffer(joined);
    // The parts are still in the sample at this point, so a failed join leaves it unchanged.
    if (FAILED(hr)) {
      if (joined) joined->Release();
      return hr;
    }
    // The sample keeps the joined buffer in place of its parts.
    RemoveAllBuffers();
    // The list takes over the reference from creation; the one added next belongs to the caller.
    m_buffers.push_back(joined);
    joined->AddRef();
    *buffer = joined;
    return S_OK;
  }
  STDMETHODIMP AddBuffer(IMFMediaBuffer* buffer) override {
    if (!buffer) return E_POINTER;
    std::lock_guard guard(m_lock);
    buffer->AddRef();
    m_buffers.push_back(buffer);
    return S_OK;
  }
  STDMETHODIMP RemoveBufferByIndex(DWORD index) override {
    std::lock_guard guard(m_lock);
    if (index >= m_buffers.size()) return E_INVALIDARG;
    m_buffers[index]->Release();
    m_buffers.erase(m_buffers.begin() + index);
    return S_OK;
  }
  STDMETHODIMP RemoveAllBuffers() override {
    std::lock_guard guard(m_lock);
    for (IMFMediaBuffer* b : m_buffers) b->Release();
    m_buffers.clear();
    return S_OK;
  }
  STDMETHODIMP GetTotalLength(DWORD* total) override {
    if (!total) return E_POINTER;
    std::lock_guard guard(m_lock);
    *total = 0;
    // Sums the data present, not the capacities, so a new memory buffer whose length was never set
    // adds nothing.
    for (IMFMediaBuffer* b : m_buffers) {
      DWORD length = 0;
      HRESULT hr = b->GetCurrentLength(&length);
      if (FAILED(hr)) return hr;
      *total += length;
    }
    return S_OK;
  }
  STDMETHODIMP CopyToBuffer(IMFMediaBuffer* dest) override {
    if (!dest) return E_POINTER;
    std::lock_guard guard(m_lock);
    DWORD total = 0;
    HRESULT hr = GetTotalLength(&total);
    if (FAILED(hr)) return hr;
    BYTE* out = nullptr;
    DWORD max = 0;
    hr = dest->Lock(&out, &max, nullptr);
    if (FAILED(hr)) return hr;
    // The size is checked before the first byte is copied, so a destination that is too small is
    // left untouched.
    if (max < total) {
      dest->Unlock();
      return MF_E_BUFFERTOOSMALL;
    }
    DWORD at = 0;
    for (IMFMediaBuffer* b : m_buffers) {
      BYTE* in = nullptr;
      DWORD length = 0;
      hr = b->Lock(&in, nullptr, &length);
      // Leaves the loop instead of returning, so that the destination is still unlocked below. Its
      // current length is then not updated.
      if (FAILED(hr)) break;
      std::memcpy(out + at, in, length);
      at += length;
      b->Unlock();
    }
    dest->Unlock();
    return SUCCEEDED(hr) ? dest->SetCurrentLength(total) : hr;
  }

  // IMFTrackedSample
  STDMETHODIMP SetAllocator(IMFAsyncCallback* allocator, IUnknown* state) override {
    if (!allocator) return E_POINTER;
    std::lock_guard guard(m_trackLock);
    // One allocator at a time. Release clears it when it hands the sample back, and only after
    // that can a new one be set.
    if (m_allocator) return MF_E_NOTACCEPTING;
    allocator->AddRef();
    if (state) state->AddRef();
    m_allocator = allocator;
    m_allocatorState = state;
    return S_OK;
  }

  // IMFDesiredSample
  STDMETHODIMP GetDesiredSampleTimeAndDuration(LONGLONG* time, LONGLONG* duration) override {
    if (!time || !duration) return E_POINTER;
    std::lock_guard guard(m_lock);
    if (!m_hasDesired) return MF_E_NOT_AVAILABLE;
    *time = m_desiredTime;
    *duration = m_desiredDuration;
    return S_OK;
  }
  STDMETHODIMP_(void) SetDesiredSampleTimeAndDuration(LONGLONG time, LONGLONG duration) override {
    std::lock_guard guard(m_lock);
    m_desiredTime = time;
    m_desiredDuration = duration;
    m_hasDesired = true;
  }
  STDMETHODIMP_(void) Clear() override {
    std::lock_guard guard(m_lock);
    m_hasDesired = false;
  }

 protected:
  void* Find(REFIID riid) override {
    // IMFAttributes is a base of IMFSample, so the pointer is reached through that interface.
    if (riid == __uuidof(IMFAttributes)) return static_cast<IMFAttributes*>(static_cast<IMFSample*>(this));
    // A sample made without the video flag does not offer tracking or a desired time, though the
    // class implements both.
    if (!m_video && (riid == __uuidof(IMFTrackedSample) || riid == __uuidof(IMFDesiredSample))) return nullptr;
    return ComObject::Find(riid);
  }

 private:
  const bool m_video;
  AttributeStore m_store;
  // Recursive because ConvertToContiguousBuffer calls GetTotalLength, CopyToBuffer and
  // RemoveAllBuffers while holding it, and each takes it again.
  std::recursive_mutex m_lock;
  std::vector<IMFMediaBuffer*> m_buffers;
  DWORD m_flags = 0;
  LONGLONG m_time = 0, m_duration = 0;
  bool m_hasTime = false, m_hasDuration = false;
  LONGLONG m_desiredTime = 0, m_desiredDuration = 0;
  bool m_hasDesired = false;

  std::mutex m_trackLock;
  // The creator's reference, which is why NewSample hands the object out without an AddRef.
  ULONG m_refs = 1;
  IMFAsyncCallback* m_allocator = nullptr;
  IUnknown* m_allocatorState = nullptr;
};

// The worker that runs queued callbacks. Its thread starts with the first
// item and ends at MFShutdown (after running what was queued before it) and
// when the process ends; it is always joined, so no callback runs while the
// process takes its modules' objects down.
class CWorkQueue {
 public:
  // On success the queue holds a reference to both objects until the call is done. On failure it
  // has taken none, and the callback will not run for this item.
  HRESULT Push(IMFAsyncCallback* callback, IMFAsyncResult* result) {
    std::lock_guard guard(m_lock);
    if (m_state != State::kOpen) return MF_E_SHUTDOWN;
    // True for the first item and again after Shutdown has moved the old thread out. The new
    // worker waits on m_lock until this call returns, and then finds the item queued.
    if (!m_worker.joinable()) {
      try {
        m_worker = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        return E_OUTOFMEMORY;
      }
      // Registered once the first worker starts, after the objects of the
      // modules loaded so far were made: the process's end stops the worker
      // before it takes any of those down.
      static const bool ended = std::atexit([] { Instance().End(); }) == 0;
      (void)ended;
    }
    callback->AddRef();
    result->AddRef();
    m_items.emplace_back(callback, result);
    m_ready.notify_one();
    return S_OK;
  }

  // Takes nothing more, runs what is queued, and waits for the worker to
  // end; the next item starts a new worker.
  void Shutdown() {
    // Moved out of the member so that the join happens without m_lock, which the worker needs to
    // finish its items.
    std::thread worker;
    {
      std::lock_guard guard(m_lock);
      // A callback shutting the platform down cannot wait for itself.
      if (m_state != State::kOpen || !m_worker.joinable() || m_worker.get_id() == std::this_thread::get_id()) return;
      // From here Push refuses new items, including those from callbacks still being run, so the
      // queue is sure to run empty.
      m_state = State::kDraining;
      worker = std::move(m_worker);
      m_ready.notify_one();
    }
    worker.join();
    // Opened again only after the old worker has ended, so two workers never run side by side.
    std::lock_guard guard(m_lock);
    m_state = State::kOpen;
  }

  static CWorkQueue& Instance() {
    static CWorkQueue* queue = new CWorkQueue();  // never destroyed: the exit handler may still use it
    return *queue;
  }

 private:
  // kOpen takes and runs items, kDraining runs what is left but takes none, and kEnded does
  // neither.
  enum class State { kOpen, kDraining, kEnded };

  // The process is ending: as its threads would be ended, the worker runs
  // no further callback; the one running finishes first. What was queued
  // is left held, never invoked.
  void End() {
    std::thread worker;
    {
      std::lock_guard guard(m_lock);
      m_state = State::kEnded;
      // A callback that ends the process gets here on the worker itself, which cannot join itself.
      // During a Shutdown the member is already empty and there is nothing to take.
      if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) worker = std::move(m_worker);
      m_ready.notify_one();
    }
    if (worker.joinable()) worker.join();
  }

  void Run() {
    std::unique_lock guard(m_lock);
    for (;;) {
      m_ready.wait(guard, [&] { return !m_items.empty() || m_state != State::kOpen; });
      // An empty queue after the wait means the state is no longer kOpen, so draining is complete.
      // kEnded returns even with items left.
      if (m_state == State::kEnded || m_items.empty()) return;
      auto [callback, result] = m_items.front();
      m_items.pop_front();
      // Callbacks run without the lock because they may queue more work. The releases after them
      // need this too: one may drop a tracked sample's last reference, and that sample's Release
      // pushes a new item.
      guard.unlock();
      callback->Invoke(result);
      result->Release();
      callback->Release();
      guard.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<std::pair<IMFAsyncCallback*, IMFAsyncResult*>> m_items;
  std::thread m_worker;
  State m_state = State::kOpen;
};

}  // namespace

HRESULT QueueInvoke(IMFAsyncCallback* callback, IMFAsyncResult* result) {
  return CWorkQueue::Instance().Push(callback, result);
}

void ShutdownWorkQueue() { CWorkQueue::Instance().Shutdown(); }

// Both arguments must be non-null; the exported callers check this. An object that is not a
// Direct3D 9 surface gives E_INVALIDARG, and a format LayoutOf does not know gives
// MF_E_INVALIDMEDIATYPE.
HRESULT NewSurfaceBuffer(IUnknown* surface, IMFMediaBuffer** buffer) {
  IDirect3DSurface9* d3d = nullptr;
  HRESULT hr = surface->QueryInterface(IID_PPV_ARGS(&d3d));
  if (FAILED(hr)) return E_INVALIDARG;
  D3DSURFACE_DESC desc{};
  SurfaceLayout layout;
  hr = d3d->GetDesc(&desc);
  if (SUCCEEDED(hr) && !LayoutOf(desc, &layout)) hr = MF_E_INVALIDMEDIATYPE;
  if (SUCCEEDED(hr)) {
    *buffer = new (std::nothrow) CSurfaceBuffer(d3d, layout);
    if (!*buffer) hr = E_OUTOFMEMORY;
  }
  // Drops only the reference from the query; the buffer added its own.
  d3d->Release();
  return hr;
}

HRESULT NewSample(bool video, IMFSample** sample) {
  *sample = new (std::nothrow) CSample(video);
  return *sample ? S_OK : E_OUTOFMEMORY;
}

}  // namespace qmv::platform::mf

using namespace qmv::platform::mf;

extern "C" HRESULT WINAPI MFCreateSample(IMFSample** ppIMFSample) {
  if (!ppIMFSample) return E_POINTER;
  return NewSample(false, ppIMFSample);
}

extern "C" HRESULT WINAPI MFCreateMemoryBuffer(DWORD cbMaxLength, IMFMediaBuffer** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = new (std::nothrow) CMemoryBuffer(cbMaxLength);
  return *ppBuffer ? S_OK : E_OUTOFMEMORY;
}

// The callback argument is ignored, as the result does not store one: QueueInvoke is given the
// callback separately. Object and state may both be null.
extern "C" HRESULT WINAPI MFCreateAsyncResult(IUnknown* punkObject, IMFAsyncCallback*, IUnknown* punkState,
                                              IMFAsyncResult** ppAsyncResult) {
  if (!ppAsyncResult) return E_POINTER;
  *ppAsyncResult = new (std::nothrow) CAsyncResult(punkObject, punkState);
  return *ppAsyncResult ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT WINAPI MFCreateDXSurfaceBuffer(REFIID riid, IUnknown* punkSurface, BOOL,
                                                  IMFMediaBuffer** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = nullptr;
  // Only the Direct3D 9 surface interface is accepted, and the BOOL has no effect.
  if (!punkSurface || riid != __uuidof(IDirect3DSurface9)) return E_INVALIDARG;
  return NewSurfaceBuffer(punkSurface, ppBuffer);
}

extern "C" HRESULT WINAPI MFCreateVideoSampleFromSurface(IUnknown* pUnkSurface, IMFSample** ppSample) {
  if (!ppSample) return E_POINTER;
  *ppSample = nullptr;
  IMFSample* sample = nullptr;
  HRESULT hr = NewSample(true, &sample);
  if (FAILED(hr)) return hr;
  // Without a surface the caller still gets a video sample, with no buffers in it.
  if (pUnkSurface) {
    IMFMediaBuffer* buffer = nullptr;
    hr = NewSurfaceBuffer(pUnkSurface, &buffer);
    if (SUCCEEDED(hr)) {
      hr = sample->AddBuffer(buffer);
      // AddBuffer took the sample's own reference, so the one from creation is no longer needed.
      buffer->Release();
    }
  }
  if (FAILED(hr)) {
    sample->Release();
    return hr;
  }
  *ppSample = sample;
  return S_OK;
}
