/*
 * Copies what the graph delivers into memory for a test to compare. DoRenderSample appends each
 * sample's times, discontinuity flag and floats, while Samples, AllFloats and Clear serve the
 * test; m_mutex guards the list between them, and both getters return copies.
 */
#include "FloatRecorder.h"

#include "matrix/filters/common/MatrixMediaType.h"

namespace quormatrix::sourcetest {

FloatRecorder::FloatRecorder() : CBaseRenderer(CLSID_SourceTestRecorder, L"Float recorder", nullptr, nullptr) {}

HRESULT FloatRecorder::CheckMediaType(const CMediaType* type) {
  return IsMatrixOutputType(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT FloatRecorder::DoRenderSample(IMediaSample* sample) {
  Sample s;
  sample->GetTime(&s.start, &s.stop);
  s.discontinuity = sample->IsDiscontinuity() == S_OK;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const auto* floats = reinterpret_cast<const float*>(data);
  // The length is in bytes: 4096 frames of six floats, 98304 bytes, give 24576 values.
  s.data.assign(floats, floats + sample->GetActualDataLength() / sizeof(float));
  std::lock_guard<std::mutex> lock(m_mutex);
  m_samples.push_back(std::move(s));
  return S_OK;
}

std::vector<FloatRecorder::Sample> FloatRecorder::Samples() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_samples;
}

std::vector<float> FloatRecorder::AllFloats() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<float> all;
  for (const Sample& s : m_samples) all.insert(all.end(), s.data.begin(), s.data.end());
  return all;
}

void FloatRecorder::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_samples.clear();
}

}  // namespace quormatrix::sourcetest
