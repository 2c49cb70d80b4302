// A renderer of the tests' own that accepts the matrix 5.1 float type and
// records every sample it is given, with its times, as fast as it comes.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/renbase.h"

namespace quormatrix::sourcetest {

DEFINE_GUID(CLSID_SourceTestRecorder, 0x6C1E4F10, 0x2B7A, 0x4D3E, 0x9A, 0x51, 0x0E, 0x37, 0x44, 0x8D, 0x21, 0x90);

class FloatRecorder : public CBaseRenderer {
 public:
  FloatRecorder();
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }

  struct Sample {
    REFERENCE_TIME start = 0, stop = 0;
    bool discontinuity = false;
    std::vector<float> data;
  };
  std::vector<Sample> Samples();
  std::vector<float> AllFloats();
  void Clear();
  IPin* In() { return GetPin(0); }

 private:
  std::mutex m_mutex;
  std::vector<Sample> m_samples;
};

}  // namespace quormatrix::sourcetest
