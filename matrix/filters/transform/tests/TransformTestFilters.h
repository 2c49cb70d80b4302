// Filters of the tests' own around the transform: a source that pushes given
// stereo PCM chunks (optionally holding back at one chunk until released) and
// a renderer that records the 5.1 float frames it receives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/streams.h"

namespace transformtest {

DEFINE_GUID(CLSID_TestStereoSource, 0x5C1E0A11, 0x3D2B, 0x4F00, 0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x05, 0x01);
DEFINE_GUID(CLSID_TestFloatRecorder, 0x5C1E0A11, 0x3D2B, 0x4F00, 0x9A, 0x10, 0x00, 0x00, 0x00, 0x00, 0x05, 0x02);

// A stereo WAVEFORMATEX (or WAVEFORMATEXTENSIBLE) type.
CMediaType StereoType(WORD formatTag, WORD bits, DWORD rate, bool extensible = false);

class StereoStream;

class StereoSource : public CSource {
 public:
  StereoSource(const CMediaType& type, std::vector<std::vector<BYTE>> chunks);
  // FillBuffer waits before chunk `index` until Unhold() is called.
  void HoldBefore(std::size_t index);
  void Unhold();
  StereoStream* Stream() const { return m_stream; }
  // Chunk `index` goes out marked as a discontinuity (as after a seek).
  void MarkDiscontinuity(std::size_t index) { m_discontinuities.push_back(index); }

 private:
  friend class StereoStream;
  CMediaType m_type;
  std::vector<std::vector<BYTE>> m_chunks;
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::size_t m_holdAt = SIZE_MAX;
  std::vector<std::size_t> m_discontinuities;
  bool m_released = false;
  StereoStream* m_stream = nullptr;
};

class StereoStream : public CSourceStream {
 public:
  StereoStream(HRESULT* phr, StereoSource* parent);
  HRESULT FillBuffer(IMediaSample* sample) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(CMediaType* type) override;
  HRESULT Deliver(IMediaSample* sample) override;
  // What downstream answered to each delivered sample.
  std::vector<HRESULT> DeliveryResults();

 private:
  StereoSource* m_source;
  std::vector<HRESULT> m_results;
  std::size_t m_next = 0;
  REFERENCE_TIME m_time = 0;
};

class FloatRecorder : public CBaseRenderer {
 public:
  FloatRecorder();
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;

  std::vector<float> Samples();
  std::size_t SampleCount();
  // Waits (generously) until `count` media samples have arrived.
  bool WaitForSamples(std::size_t count);
  std::vector<REFERENCE_TIME> StartTimes();

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<float> m_samples;
  std::vector<REFERENCE_TIME> m_starts;
  std::size_t m_count = 0;
};

}  // namespace transformtest
