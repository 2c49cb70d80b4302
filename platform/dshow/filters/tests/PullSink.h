// Test doubles for the reader's tests: a pull-mode sink filter whose input pin
// takes IAsyncReader from the pin it connects to (or, configured so, never
// asks for it), and a media sample whose completion can be held back so that
// requests stay queued for as long as a test needs.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/uuids.h"
#include "platform/threads/threads.h"

namespace qmv::platform::dshow::testing {

// The byte at `position` of every file the tests write.
inline BYTE PatternByte(LONGLONG position) { return static_cast<BYTE>((position * 7 + position / 251) & 0xFF); }

inline void WritePatternFile(const std::filesystem::path& path, size_t size) {
  std::vector<char> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(PatternByte(static_cast<LONGLONG>(i)));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// True when `count` bytes at `data` are the file's bytes from `position`.
inline bool MatchesPattern(const BYTE* data, LONGLONG position, LONG count) {
  for (LONG i = 0; i < count; ++i) {
    if (data[i] != PatternByte(position + i)) return false;
  }
  return true;
}

class CPullSinkFilter;

class CPullSinkPin : public CBasePin {
 public:
  CPullSinkPin(CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr)
      : CBasePin(L"pull sink pin", pFilter, pLock, phr, L"In", PINDIR_INPUT) {}
  ~CPullSinkPin() override { Reset(); }

  HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE; }
  HRESULT CompleteConnect(IPin* pReceivePin) override {
    if (!m_bAskForReader) return S_OK;
    HRESULT hr = pReceivePin->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&m_pReader));
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES props = m_request;
    return m_pReader->RequestAllocator(nullptr, &props, &m_pAllocator);
  }
  HRESULT BreakConnect() override {
    Reset();
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }

  void Reset() {
    SafeRelease(m_pReader);
    SafeRelease(m_pAllocator);
  }

  bool m_bAskForReader = true;
  ALLOCATOR_PROPERTIES m_request{4, 4096, 1, 0};
  IAsyncReader* m_pReader = nullptr;
  IMemAllocator* m_pAllocator = nullptr;
};

class CPullSinkFilter : public CBaseFilter {
 public:
  CPullSinkFilter() : CBaseFilter(L"pull sink", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, &m_hr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  CPullSinkPin* Pin() { return &m_pin; }

 private:
  CCritSec m_lock;
  HRESULT m_hr = S_OK;
  CPullSinkPin m_pin;
};

// A sample over memory of its own. With a gate, the first SetActualDataLength
// (the reader's worker completing a read into it) signals `entered` and
// blocks until `release` is set.
class CGateSample : public IMediaSample {
 public:
  explicit CGateSample(LONG size, bool gated = false) : m_buffer(static_cast<size_t>(size)), m_gated(gated) {
    m_entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_backToOne = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  virtual ~CGateSample() {
    CloseHandle(m_entered);
    CloseHandle(m_release);
    CloseHandle(m_backToOne);
  }

  void SetRange(LONGLONG position, LONGLONG end) {
    m_start = position * UNITS;
    m_stop = end * UNITS;
    m_timeSet = true;
  }
  HANDLE Entered() const { return m_entered; }
  // Set whenever a Release leaves only the test's own reference.
  HANDLE BackToOne() const { return m_backToOne; }
  void Open() { SetEvent(m_release); }
  LONG Refs() const { return m_cRef; }
  BYTE* Data() { return m_buffer.data(); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMediaSample)) return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
  // Owned by the test: never deleted through Release.
  STDMETHODIMP_(ULONG) Release() override {
    LONG left = --m_cRef;
    if (left == 1) SetEvent(m_backToOne);
    return static_cast<ULONG>(left);
  }

  STDMETHODIMP GetPointer(BYTE** ppBuffer) override {
    *ppBuffer = m_buffer.data();
    return S_OK;
  }
  STDMETHODIMP_(LONG) GetSize() override { return static_cast<LONG>(m_buffer.size()); }
  STDMETHODIMP GetTime(REFERENCE_TIME* pStart, REFERENCE_TIME* pEnd) override {
    if (!m_timeSet) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pStart = m_start;
    *pEnd = m_stop;
    return S_OK;
  }
  STDMETHODIMP SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP IsSyncPoint() override { return S_FALSE; }
  STDMETHODIMP SetSyncPoint(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP IsPreroll() override { return S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP_(LONG) GetActualDataLength() override { return m_actual; }
  STDMETHODIMP SetActualDataLength(LONG length) override {
    m_actual = length;
    if (m_gated) {
      m_gated = false;
      SetEvent(m_entered);
      WaitForSingleObject(m_release, INFINITE);
    }
    return S_OK;
  }
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE**) override { return S_FALSE; }
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
  STDMETHODIMP SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

 private:
  std::vector<BYTE> m_buffer;
  bool m_gated;
  HANDLE m_entered;
  HANDLE m_release;
  HANDLE m_backToOne;
  std::atomic<LONG> m_cRef{1};
  std::atomic<LONG> m_actual{-1};
  REFERENCE_TIME m_start = 0;
  REFERENCE_TIME m_stop = 0;
  bool m_timeSet = false;
};

}  // namespace qmv::platform::dshow::testing
