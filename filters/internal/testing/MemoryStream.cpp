/*
 * Keeps a byte stream in memory and offers it through the input pin of a small sink filter. A
 * multiplexer under test queries the connected pin for IStream and writes there; the test then
 * reads the result with Bytes() and the count of ends of stream. One mutex guards the data and the
 * single position that Read, Write and Seek share, so each call is atomic, but a Seek followed by
 * a Write is not.
 */
#include "filters/internal/testing/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace qmvtest {

DEFINE_GUID(CLSID_TestStreamSink, 0x5AB1E5A1, 0x0004, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x51, 0x4E);

STDMETHODIMP CMemoryIStream::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IStream) || riid == __uuidof(ISequentialStream)) {
    *ppv = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMemoryIStream::Release() {
  ULONG left = --m_ref;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP CMemoryIStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  std::lock_guard lock(m_mutex);
  size_t n = m_pos < m_data.size() ? std::min<size_t>(cb, m_data.size() - m_pos) : 0;
  std::memcpy(pv, m_data.data() + m_pos, n);
  m_pos += n;
  if (pcbRead) *pcbRead = static_cast<ULONG>(n);
  return n == cb ? S_OK : S_FALSE;
}

STDMETHODIMP CMemoryIStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  std::lock_guard lock(m_mutex);
  // A refused write stores nothing: with failBeyond 100 and the position at 96, 8 bytes would end
  // at 104 and fail, while 4 end at exactly 100 and pass. A negative limit turns the check off.
  if (failBeyond >= 0 && static_cast<LONGLONG>(m_pos + cb) > failBeyond) {
    if (pcbWritten) *pcbWritten = 0;
    return STG_E_MEDIUMFULL;
  }
  // After a Seek past the end, resize fills the gap with zeros.
  if (m_pos + cb > m_data.size()) m_data.resize(m_pos + cb);
  std::memcpy(m_data.data() + m_pos, pv, cb);
  m_pos += cb;
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

STDMETHODIMP CMemoryIStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) {
  std::lock_guard lock(m_mutex);
  LONGLONG base = origin == STREAM_SEEK_SET ? 0
                  : origin == STREAM_SEEK_CUR ? static_cast<LONGLONG>(m_pos)
                                              : static_cast<LONGLONG>(m_data.size());
  LONGLONG target = base + move.QuadPart;
  if (target < 0) return STG_E_INVALIDFUNCTION;
  m_pos = static_cast<size_t>(target);
  if (newPos) newPos->QuadPart = m_pos;
  return S_OK;
}

STDMETHODIMP CMemoryIStream::SetSize(ULARGE_INTEGER size) {
  std::lock_guard lock(m_mutex);
  // The position stays put, even when the data shrinks below it.
  m_data.resize(static_cast<size_t>(size.QuadPart));
  return S_OK;
}

STDMETHODIMP CMemoryIStream::Stat(STATSTG* stat, DWORD) {
  std::lock_guard lock(m_mutex);
  std::memset(stat, 0, sizeof(*stat));
  stat->type = STGTY_STREAM;
  stat->cbSize.QuadPart = m_data.size();
  return S_OK;
}

std::vector<BYTE> CMemoryIStream::Bytes() {
  std::lock_guard lock(m_mutex);
  return m_data;
}

CStreamSinkPin::CStreamSinkPin(CStreamSinkFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(L"stream sink pin", filter, lock, phr, L"In"), m_sink(filter) {}

STDMETHODIMP CStreamSinkPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // The caller gets the stream's own COM identity, and its reference counts on the stream, not on
  // the pin or filter.
  if (riid == __uuidof(IStream)) return m_sink->m_stream->QueryInterface(riid, ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CStreamSinkPin::EndOfStream() {
  ++m_sink->m_eos;
  return S_OK;
}

CStreamSinkFilter::CStreamSinkFilter()
    : CBaseFilter(L"stream sink", nullptr, &m_lock, CLSID_TestStreamSink), m_pin(this, &m_lock, nullptr) {
  // Attach takes over the reference that m_ref starts with; an assignment would add a second one
  // and leak the stream.
  m_stream.Attach(new CMemoryIStream);
}

}  // namespace qmvtest
