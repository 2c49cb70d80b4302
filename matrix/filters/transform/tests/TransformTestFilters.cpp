/*
 * Supplies both ends of a test graph: a push source that plays prepared byte chunks, and a
 * renderer that keeps what reaches it. The stream sends one chunk per FillBuffer call, stamps it
 * with a time worked out from its frame count, and notes what downstream answered. The source's
 * mutex and condition variable serve both the hold and the delivery results, while the recorder
 * has its own lock and hands out copies. Holds and discontinuity marks have to be set before the
 * stream reaches their chunk.
 */
#include "TransformTestFilters.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "matrix/filters/common/MatrixMediaType.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"

namespace transformtest {

CMediaType StereoType(WORD formatTag, WORD bits, DWORD rate, bool extensible) {
  CMediaType type;
  type.SetType(&MEDIATYPE_Audio);
  type.SetSubtype(formatTag == WAVE_FORMAT_IEEE_FLOAT ? &MEDIASUBTYPE_IEEE_FLOAT : &MEDIASUBTYPE_PCM);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : formatTag;
  format.Format.nChannels = 2;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = bits;
  // For 24 bits this is 2 * 24 / 8 = 6 bytes a frame, and at 48000 Hz the next line gives 288000
  // bytes a second.
  format.Format.nBlockAlign = static_cast<WORD>(2 * bits / 8);
  format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
  if (extensible) {
    // The bytes that WAVEFORMATEXTENSIBLE adds after the 18 of WAVEFORMATEX.
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = bits;
    format.dwChannelMask = 3;
    format.SubFormat = formatTag == WAVE_FORMAT_IEEE_FLOAT ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
  }
  type.SetFormat(reinterpret_cast<BYTE*>(&format), extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX));
  type.SetSampleSize(format.Format.nBlockAlign);
  return type;
}

StereoSource::StereoSource(const CMediaType& type, std::vector<std::vector<BYTE>> chunks)
    : CSource(L"Stereo source", nullptr, CLSID_TestStereoSource), m_type(type), m_chunks(std::move(chunks)) {
  HRESULT hr = S_OK;
  // The CSourceStream constructor adds the pin to its CSource, which deletes it, so m_stream is
  // only a borrowed pointer.
  m_stream = new StereoStream(&hr, this);
}

void StereoSource::HoldBefore(std::size_t index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_holdAt = index;
  m_released = false;
}

void StereoSource::Unhold() {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The flag stays set, so releasing before the stream gets to the held chunk is not lost.
  m_released = true;
  m_cv.notify_all();
}

StereoStream::StereoStream(HRESULT* phr, StereoSource* parent)
    : CSourceStream(L"Stereo stream", phr, parent, L"Out"), m_source(parent) {}

HRESULT StereoStream::GetMediaType(CMediaType* type) { return type->Set(m_source->m_type); }

HRESULT StereoStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) {
  // Starting at 1 keeps the request above zero when there are no chunks or only empty ones.
  LONG largest = 1;
  for (const auto& chunk : m_source->m_chunks) largest = std::max<LONG>(largest, static_cast<LONG>(chunk.size()));
  ALLOCATOR_PROPERTIES request = *props;
  request.cBuffers = std::max<LONG>(request.cBuffers, 2);
  request.cbBuffer = std::max(request.cbBuffer, largest);
  request.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(&request, &actual);
  if (FAILED(hr)) return hr;
  // The allocator may grant less than was asked. FillBuffer copies whole chunks without checking
  // the size, so a smaller buffer has to fail here.
  return actual.cbBuffer >= largest ? S_OK : E_FAIL;
}

HRESULT StereoStream::FillBuffer(IMediaSample* sample) {
  // S_FALSE tells the CSourceStream loop that the stream has ended.
  if (m_next >= m_source->m_chunks.size()) return S_FALSE;
  {
    std::unique_lock<std::mutex> lock(m_source->m_mutex);
    if (m_next == m_source->m_holdAt) {
      // Waiting gives up the mutex, so Unhold can take it. Without an Unhold the streaming thread
      // stays here, and stopping the graph would wait for it.
      m_source->m_cv.wait(lock, [this] { return m_source->m_released; });
    }
  }
  const std::vector<BYTE>& chunk = m_source->m_chunks[m_next];
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  if (!chunk.empty()) std::memcpy(data, chunk.data(), chunk.size());
  sample->SetActualDataLength(static_cast<long>(chunk.size()));
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(m_source->m_type.Format());
  // Multiplied before dividing to keep precision: 480 frames at 48000 Hz give 100000 units, or 10
  // ms. The division truncates, so one frame at 44100 Hz gives 226.
  const REFERENCE_TIME duration =
      static_cast<REFERENCE_TIME>(chunk.size() / format->nBlockAlign) * UNITS / format->nSamplesPerSec;
  REFERENCE_TIME start = m_time, stop = m_time + duration;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(TRUE);
  const auto& marks = m_source->m_discontinuities;
  sample->SetDiscontinuity(std::find(marks.begin(), marks.end(), m_next) != marks.end());
  m_time = stop;
  ++m_next;
  return S_OK;
}

HRESULT StereoStream::Deliver(IMediaSample* sample) {
  // Called before the lock is taken, so a blocked receiver does not keep Unhold or DeliveryResults
  // waiting.
  const HRESULT hr = CSourceStream::Deliver(sample);
  std::lock_guard<std::mutex> lock(m_source->m_mutex);
  m_results.push_back(hr);
  m_source->m_cv.notify_all();
  return hr;
}

std::vector<HRESULT> StereoStream::DeliveryResults() {
  std::unique_lock<std::mutex> lock(m_source->m_mutex);
  // Waits for the first result only; later ones may still be on their way. After ten seconds
  // without any, the list comes back empty.
  m_source->m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return !m_results.empty(); });
  return m_results;
}

FloatRecorder::FloatRecorder() : CBaseRenderer(CLSID_TestFloatRecorder, L"Float recorder", nullptr, nullptr) {}

HRESULT FloatRecorder::CheckMediaType(const CMediaType* type) {
  return quormatrix::IsMatrixOutputType(type) ? S_OK : E_FAIL;
}

HRESULT FloatRecorder::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const long bytes = sample->GetActualDataLength();
  REFERENCE_TIME start = -1, stop = -1;
  sample->GetTime(&start, &stop);
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto* values = reinterpret_cast<const float*>(data);
  // The length is in bytes: 4800 bytes append 1200 floats, which is 200 frames of six channels.
  m_samples.insert(m_samples.end(), values, values + bytes / sizeof(float));
  m_starts.push_back(start);
  ++m_count;
  m_cv.notify_all();
  return S_OK;
}

std::vector<float> FloatRecorder::Samples() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_samples;
}

std::size_t FloatRecorder::SampleCount() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_count;
}

std::vector<REFERENCE_TIME> FloatRecorder::StartTimes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_starts;
}

bool FloatRecorder::WaitForSamples(std::size_t count) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Gives the condition's final value, so a timeout returns false unless enough samples have
  // arrived by then.
  return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= count; });
}

}  // namespace transformtest
